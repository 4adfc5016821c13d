// Mutation: a residue of a chain turned into another residue of its kind in
// place. The backbone stays where it is; the side chain (or the base) is
// built again from the new template.
#pragma once

#include <cstdint>
#include "building/building_namespace.h"

namespace core { struct ResidueNode; }

namespace building {

// Whether the residue can be mutated: an amino acid with N, CA, C and O and a
// template, or a nucleotide with its nine backbone atoms and a template. A
// residue changed by hand is mutated after a warning box.
bool CheckMutableResidue(ResidueNode* residue);

// 0 L, 1 D: the handedness of CA (CB on the L side of N-CA-C, or no CB).
int32_t PresentIsomerOf(ResidueNode* residue);

// Mutates the residue into `nameOffset` (kind 1/3 amino acid, 2/4
// nucleotide) with the isomer `isomer` (amino acids). Answers 1 when the
// residue changed; warnings (12560, 13344, 13360) leave it untouched.
int32_t MutateResidue(ResidueNode* residue, uint32_t nameOffset, int32_t kind, int32_t isomer);

// The residue the selection holds, mutated into `name` with the chosen
// isomer; the residue is selected again. Same name and isomer: nothing to
// do (true).
bool MutateSelectedResidue(const char* name);
// The isomer Mutate builds (the dialog's choice; the present one at start).
void SetMutationIsomer(int32_t isomer);

// Dialog 25 "Mutate": the template names of the residue's kind and, for
// amino acids, the isomer to build.
inline constexpr int32_t kMutateDialog = 25;
inline constexpr int32_t kMutateList = 4096;
inline constexpr int32_t kMutateIsomerL = 4097;
inline constexpr int32_t kMutateIsomerD = 4098;
void RegisterMutateDialog();

// Mutate from the command language (`mutate NAME`) or the menu (no name:
// the dialog). Errors: 15008/15024 without one selected residue, 14448/14464
// for a residue that cannot be mutated, 15552 for a name that is no template
// of the residue's kind. The menu form opens the Mutate dialog.
void MutateCommand(int32_t item, const char* name);

}  // namespace building
