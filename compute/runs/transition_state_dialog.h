// The Transition State Search dialog (104): after an eigenvector-following
// search, the modes of its Hessian by number with their eigenvalues, the
// termination RMS gradient and the maximum cycles of the next search. OK
// keeps the chosen mode selected and the two limits in the options.
#pragma once

#include <cstdint>

inline constexpr int kTransitionStateDialog = 104;
inline constexpr int kTsModeNumber = 4097;
inline constexpr int kTsModeValue = 4098;
inline constexpr int kTsModeCount = 4099;
inline constexpr int kTsRmsGradient = 4151;
inline constexpr int kTsMaxCycles = 4154;

// True when the search was confirmed.
bool RunTransitionStateSearchDialog();
void RegisterTransitionStateDialog();
