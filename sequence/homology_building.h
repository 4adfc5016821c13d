// Turning the protein of the molecule workspace into a model of another
// sequence: two aligned rows are walked column by column, residues that
// differ are mutated, residues missing from the target are deleted with the
// chain closed over them, and runs of residues missing from the structure are
// built from the residue templates and spliced into the chain. Every changed
// place becomes a named selection ("mutate%d", "delete%d", "loop%d").
#pragma once

#include <string>

namespace sequence {

// The residue template an inserted letter is built from ("GLY" for 'G');
// empty for the letters that have none (B, J, O, U, X, Z) and for anything
// that is no letter.
std::string TemplateNameByLetter(char letter);

// Edits the molecule in place along the structure row (the aligned residues
// of the molecule's own sequence) and the target row; '-' is a gap, letters
// are taken without regard to case. The workspace must hold exactly one
// molecule, whose chain (from its first residue with a known one-letter code)
// carries the structure row's residues, and every letter to be built must
// have a template: otherwise a box says why and nothing changes. The whole
// edit is one undo step; when a building service fails part-way the molecule
// is put back as it was and a box says so. The selection level is kept and
// the view is rebuilt once.
void BuildHomologyModel(const std::string& structureRow, const std::string& targetRow);

}  // namespace sequence
