// Build > Substitute Selected H: each selected hydrogen becomes the first
// heavy atom of a small group, the group's other atoms are made and bonded
// to it, and Model Build gives the new atoms their places and fills their
// valences (the rest of the structure stays where it is).
#pragma once

#include <cstdint>
#include "building/building_namespace.h"

namespace building {

// Group codes.
inline constexpr int32_t kGroupMethyl = 1;
inline constexpr int32_t kGroupVinyl = 2;
inline constexpr int32_t kGroupAcetylene = 3;
inline constexpr int32_t kGroupPhenyl = 4;
inline constexpr int32_t kGroupAlcohol = 5;
inline constexpr int32_t kGroupAmine = 6;
inline constexpr int32_t kGroupAmide = 7;
inline constexpr int32_t kGroupCarboxylicAcid = 8;
inline constexpr int32_t kGroupSulfoxide = 9;
inline constexpr int32_t kGroupSulfone = 10;

// The group of a menu command (0 for another command).
int32_t SubstituentOfMenuCommand(int32_t command);
// Converts every selected hydrogen into the group, then builds; the selection
// is cleared at the end.
void SubstituteHydrogenCommand(int32_t code);
// The group made in place of the hydrogens, without the build (tests of the
// construction).
void ConvertSelectedHydrogens(int32_t code);

void RegisterSubstituentCommands();

}  // namespace building
