// The Transition State Search dialog (104): after the first look of an
// eigenvector-following search, the modes of its Hessian on the mode graph
// (picked by a click, the arrow keys or their number), with the termination
// RMS gradient and the maximum cycles of the search. OK keeps the chosen
// mode selected, for the search to climb, and the two limits in the options.
#pragma once

#include <cstdint>

#include "compute/bands/bands_module.h"
#include "compute/compute_namespace.h"

namespace compute {

inline constexpr int kTransitionStateDialog = 104;
inline constexpr int kTsModeNumber = bands::kBandLineNumber;
inline constexpr int kTsModeValue = bands::kBandPosition;
inline constexpr int kTsRmsGradient = 4151;
inline constexpr int kTsMaxCycles = 4154;

// True when the search was confirmed.
bool RunTransitionStateSearchDialog();
// The chosen mode of the last confirmed dialog, from 1 (0 before any).
int32_t ChosenTransitionStateMode();
void RegisterTransitionStateDialog();

}  // namespace compute
