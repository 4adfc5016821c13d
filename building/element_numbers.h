// Atomic numbers of the elements the building rules name.
#pragma once

#include <cstdint>
#include "building/building_namespace.h"

namespace building {

inline constexpr int32_t kHydrogen = 1;
inline constexpr int32_t kCarbon = 6;
inline constexpr int32_t kNitrogen = 7;
inline constexpr int32_t kOxygen = 8;
inline constexpr int32_t kFluorine = 9;
inline constexpr int32_t kNeon = 10;
inline constexpr int32_t kSilicon = 14;
inline constexpr int32_t kPhosphorus = 15;
inline constexpr int32_t kSulfur = 16;
inline constexpr int32_t kChlorine = 17;
inline constexpr int32_t kBromine = 35;

}  // namespace building
