// Building a stretch of a protein sequence as a peptide in the molecule
// workspace: each residue gets the backbone angles of its secondary-structure
// letter (strand extended, helix alpha, coil random) and is added by the
// command language's amino-acid chain builder, exactly as a script would.
#pragma once

#include <functional>
#include <string>

namespace sequence {

class Sequence;

// The three-letter residue name of a one-letter code ("Ala" for 'A'); empty
// for J, O, U, X and characters outside 'A'-'Z'.
std::string ResidueNameByLetter(char letter);

// Builds residues [first, end) of the sequence; the view is redrawn once.
// The results of the command lines are not checked.
void BuildPeptideFromSequence(const Sequence& sequence, int first, int end);
// The source of the coil angles' random numbers, 0 to 32767 (tests fix it;
// null puts the default generator back).
void SetPeptideRandomSource(std::function<int()> source);

}  // namespace sequence
