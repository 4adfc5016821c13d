// The conversion factors that the semiempirical methods share (CODATA 2018).
#pragma once

namespace engine::se {

inline constexpr double kBohrPerAngstrom = 1.0 / 0.529177210903;
inline constexpr double kEvPerHartree = 27.211386245988;
inline constexpr double kKcalPerEv = 23.060547830619;
inline constexpr double kDebyePerAu = 2.541746473;

}  // namespace engine::se
