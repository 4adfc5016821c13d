// The normal-mode animation: while animate-vibrations is on, the atoms swing
// along the selected mode of the normal-mode store, `ir-animate-steps`
// frames per half swing with `ir-animate-amplitude` Å at the turning points,
// for `ir-animate-frame` cycles (0: until it is switched off or cancelled),
// and go back to where they were. The frames are paced by the redraw and the
// window messages pumped between them; the program is busy meanwhile.
#pragma once

#include <cstdint>
#include "compute/compute_namespace.h"

namespace compute {

struct ModeAnimation {
  int32_t animate = 0;       // animate-vibrations
  int32_t steps = 10;        // ir-animate-steps, at least 3
  int32_t cycles = 0;        // ir-animate-frame
  double amplitude = 0.5;    // ir-animate-amplitude, Å (the machine settings give 0.5 and 10)
  bool running = false;
  bool stop = false;
  bool settingsChanged = false;
  int32_t framesDrawn = 0;   // by the last animation
};
ModeAnimation& Animation();

// Switching animate-vibrations on posts this message to the main window,
// whose handler starts the animation: the statement or the dialog that
// switched it on ends first (OK closes the spectrum dialog at once).
inline constexpr uint32_t kMsgStartModeAnimation = 0x8006;

// Runs the animation until it ends; returns at once when one runs already.
// Raises 17136 when there is no normal mode.
void AnimateNormalMode();
bool IsModeAnimationRunning();
void StopModeAnimation();

void RegisterAnimationVariables();

}  // namespace compute
