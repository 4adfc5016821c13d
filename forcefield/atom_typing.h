// Type calculation: every atom gets the type of the first rule of its
// element, in the compiled rules of the current molecular-mechanics force
// field, whose predicates all hold.
#pragma once

#include <cstdint>
#include "forcefield/forcefield_namespace.h"

namespace core { struct AtomNode; }
namespace core { struct TreeNode; }

namespace forcefield {

// Ring flags written by typing (atom flags).
inline constexpr uint32_t kAtomInSixRing = 0x800;
inline constexpr uint32_t kAtomInFiveRing = 0x1000;

// Types every atom under `node` (every member when `node` is the current
// selection). With `markedOnly` only atoms that carry the mark flag are
// typed, and the mark is cleared on every visited atom. The rules of the
// current force field are selected first (loading or refreshing the compiled
// file); when there are none, 13376 is raised before any atom is touched.
void AssignAtomTypes(TreeNode* node, bool markedOnly);

// The same with the rules already selected (SelectTypeRules).
void AssignAtomTypesWithSelectedRules(TreeNode* node, bool markedOnly);

// Types one atom with the selected rules.
void AssignAtomType(AtomNode* atom);

// Sets the ring flags of one atom (five- and six-membered rings through it).
void MarkRingMembership(AtomNode* atom);

}  // namespace forcefield
