// The ionic end forms of amino-acid chains: a free N end becomes NH3+ (the
// "+" template) and a free C end COO- (the "-" template), and back.
#pragma once

#include <cstdint>
#include "building/building_namespace.h"

namespace core { struct MoleculeNode; }
namespace core { struct ResidueNode; }

namespace building {

// Whether the residue's atom of that name (any spelling the template gives
// it) has only neighbours of the same residue.
bool IsTerminalAtomName(ResidueNode* residue, const char* name);

// Turns the molecule's N-terminal residue into its "+" form and its
// C-terminal residue into its "-" form (amino acids only). A hand-modified
// residue is skipped with warning 14480, a chain of one residue with warning
// 12576, a residue without the form's template with status 4272. Answers
// whether something changed.
bool MakeZwitterionOfMolecule(MoleculeNode* molecule);

// Make Zwitterion: every molecule that holds a selected atom (all of them
// when nothing is selected).
void MakeZwitterionCommand();
// Remove Ionic Ends: the "+" and "-" ends of those molecules go back to the
// neutral forms of the plain templates (warning 14496 for a residue changed
// by hand); residues without a template are passed over.
void RemoveIonicEndsCommand();

}  // namespace building
