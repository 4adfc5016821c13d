// The user's geometry constraints from the Build menu and the command
// language: the geometry about one atom, a bond length, a bond angle or a
// torsion, kept as exact (level 5) records that the builder and the clean-up
// honour. A later constraint on the same atoms replaces the earlier one.
#pragma once

#include "building/building_namespace.h"

namespace building {

inline constexpr int kConstrainGeometryDialog = 13;
inline constexpr int kConstrainAngleDialog = 14;
inline constexpr int kConstrainTorsionDialog = 15;
inline constexpr int kConstrainLengthDialog = 16;
// Geometry: 4096 + the geometry code (4096 computed .. 4102 octahedral).
// Length: 4096 computed, 4097 other, 4098 the value. Angle and torsion: 4096
// computed, 4097-4100 the presets, 4101 other, 4102 the value (degrees).
inline constexpr int kConstrainComputed = 4096;
inline constexpr int kConstrainLengthOther = 4097;
inline constexpr int kConstrainLengthField = 4098;
inline constexpr int kConstrainOther = 4101;
inline constexpr int kConstrainValueField = 4102;

// Start-up: the dialogs, the Build menu handlers and the constraint items.
void RegisterConstraintCommands();
// The remembered "Other" values back to 0 (tests).
void ResetConstraintCommands();

}  // namespace building
