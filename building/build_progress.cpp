/*
 * Lets a long build be cancelled from its own thread. CancellableBuild installs CancelBuild as the
 * cancel handler; BuildStep pumps messages, during which that handler may set a flag, and then
 * turns the flag into an error that unwinds the build. Scopes may nest, and the state they share
 * belongs to the outermost one.
 */
#include "building/build_progress.h"

#include <chrono>

#include "command/main_loop.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "lexory/ids.h"

namespace building {

namespace {

struct ProgressState {
  bool cancelled = false;
  int32_t busyBefore = 0;
  int32_t depth = 0;
  std::chrono::steady_clock::time_point lastPump{};
};

ProgressState& BuildProgressState() {
  static ProgressState state;
  return state;
}

void CancelBuild() { BuildProgressState().cancelled = true; }

constexpr std::chrono::milliseconds kPumpInterval{50};

}  // namespace

void BuildStep() {
  ProgressState& s = BuildProgressState();
  // Outside any CancellableBuild a step neither pumps nor raises, so shared code may call it
  // freely.
  if (s.depth == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - s.lastPump >= kPumpInterval) {
    s.lastPump = now;
    PumpMessages(4);
  }
  if (s.cancelled) {
    // Cleared before raising, or the next step would raise the same cancel again.
    s.cancelled = false;
    RaiseError(kErrBuildCancelled);
  }
}

CancellableBuild::CancellableBuild() : previous_(nullptr), outermost_(BuildProgressState().depth == 0) {
  ProgressState& s = BuildProgressState();
  if (outermost_) {
    s.cancelled = false;
    s.lastPump = std::chrono::steady_clock::now();
    previous_ = SetCancelHandler(CancelBuild);
    // The menus wait while messages are let through, all but Cancel.
    s.busyBefore = GetBusyState();
    // Menus that were already busy are left alone, here and in the destructor.
    if (s.busyBefore == 0) SetBusyMenuState(1);
  }
  ++s.depth;
}

CancellableBuild::~CancellableBuild() {
  ProgressState& s = BuildProgressState();
  --s.depth;
  if (outermost_) {
    SetCancelHandler(previous_);
    if (s.busyBefore == 0) SetBusyMenuState(0);
    s.cancelled = false;
  }
}

void ResetBuildProgress() { BuildProgressState() = ProgressState{}; }

}  // namespace building
