#include "compute/runs/mode_animation.h"

#include <array>
#include <cmath>
#include <vector>

#include "command/change_delivery.h"
#include "command/main_loop.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/bands/normal_modes.h"
#include "compute/engine_atoms.h"
#include "compute/engine_runs.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "lexory/ids.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

namespace compute {

namespace {

ModeAnimation& A() { return Animation(); }

void Displace(const std::vector<AtomNode*>& atoms, int32_t mode, double factor) {
  for (AtomNode* a : atoms) {
    std::array<double, 3> d{};
    if (!bands::ModeDisplacement(a, mode, &d)) continue;
    a->point.x += factor * d[0];
    a->point.y += factor * d[1];
    a->point.z += factor * d[2];
  }
  UpdateAllCentresOfMass();
  AddChangeFlags(4, 1);
  RequestRedraw();
}

// One animation at the settings as they are; false when a setting changed
// and the animation goes on with the new ones.
bool RunModeAnimationCycle() {
  ModeAnimation& s = A();
  s.settingsChanged = false;
  const std::vector<AtomNode*> atoms = EngineAtoms(0);
  std::vector<std::array<double, 3>> reference;
  for (const AtomNode* a : atoms) reference.push_back({a->point.x, a->point.y, a->point.z});
  const int32_t mode = std::max(0, bands::GetSelectedSpectrumLine(bands::kVibrationalLines));
  double largest = 0;
  for (const AtomNode* a : atoms) {
    std::array<double, 3> d{};
    if (bands::ModeDisplacement(a, mode, &d)) largest = std::max(largest, std::hypot(d[0], d[1], d[2]));
  }
  const int32_t steps = std::max(3, s.steps);
  double factor = steps * largest > 0.00001 ? s.amplitude / (steps * largest) : 0;
  const int32_t middle = (steps + 1) / 2;
  int32_t position = middle, direction = 1, cycles = 0, frames = 0;
  while (!s.settingsChanged) {
    if (s.cycles != 0 && s.cycles < cycles) break;
    Displace(atoms, mode, factor);
    ++frames;
    ++s.framesDrawn;
    if (position == middle && direction == 1) ++cycles;
    if (position == 0 || position == steps) {
      factor = -factor;
      direction = -direction;
    }
    position += direction;
    PumpMessages(100);
    if (s.stop || s.animate == 0) break;
  }
  if (frames > 0) {
    for (size_t i = 0; i < atoms.size(); ++i) {
      atoms[i]->point.x = reference[i][0];
      atoms[i]->point.y = reference[i][1];
      atoms[i]->point.z = reference[i][2];
    }
    UpdateAllCentresOfMass();
    AddChangeFlags(4, 1);
  }
  RequestRedraw();
  return !s.settingsChanged;
}

void SettingChanged() {
  if (A().running) A().settingsChanged = true;
}

// Switching the animation on needs normal modes to move along: without
// them the switch is refused and stays off, so neither the script nor the
// kept setting of a later start meets the missing modes again.
void SetAnimate(int32_t item, int32_t value) {
  if (value != 0 && A().animate == 0 && !A().running && bands::ModeCount() == 0) RaiseError(kErrNoNormalModes);
  A().animate = value;
  NotifyStateVariableChanged(item);
  SettingChanged();
  if (value == 0 || A().running) return;
  const platform::win::WindowHandle main = GetMainWindowHandle();
  if (platform::win::IsWindow(main))
    platform::win::PostMessage(main, kMsgStartModeAnimation, 0, 0);
  else
    AnimateNormalMode();  // no window to start it from: here and now
}

void SetInteger(int32_t item, int32_t value) {
  (item == kItemIrAnimateSteps ? A().steps : A().cycles) = value;
  NotifyStateVariableChanged(item);
  SettingChanged();
}

void SetAmplitude(int32_t item, double value) {
  A().amplitude = value;
  NotifyStateVariableChanged(item);
  SettingChanged();
}

}  // namespace

ModeAnimation& Animation() {
  static ModeAnimation state;
  return state;
}

bool IsModeAnimationRunning() { return A().running; }

void StopModeAnimation() { A().stop = true; }

void AnimateNormalMode() {
  ModeAnimation& s = A();
  if (s.running) return;
  if (bands::ModeCount() == 0) RaiseError(kErrNoNormalModes);
  s.running = true;
  s.stop = false;
  s.framesDrawn = 0;
  struct Ending {
    CancelHandler previous;
    ~Ending() {
      // The moves are delivered while the animation still owns them, so the
      // modes it moved the atoms along stay.
      FlushChangeNotifications();
      SetBusyMenuState(0);
      SetCancelHandler(previous);
      SetComputationBusy(false);
      Animation().running = false;
    }
  } ending{SetCancelHandler(StopModeAnimation)};
  // The menus as for a running computation: Cancel stops the animation.
  SetBusyMenuState(1);
  SetComputationBusy(true);
  while (!RunModeAnimationCycle() && !s.stop && s.animate != 0) {
  }
}

void RegisterAnimationVariables() {
  constexpr uint16_t kOption = kItemVariable | kItemFactoryValue | kItemWritable;
  ModeAnimation& s = A();
  s = ModeAnimation{};
  bands::SetModeAnimationQuery([] { return Animation().running; });
  RegisterBooleanVariable(kItemAnimateVibrations, &s.animate, kOption, SetAnimate);
  RegisterIntegerVariable(kItemIrAnimateSteps, &s.steps, 3, {}, kOption, SetInteger);
  RegisterIntegerVariable(kItemIrAnimateFrame, &s.cycles, 0, {}, kOption, SetInteger);
  RegisterRealVariable(kItemIrAnimateAmplitude, &s.amplitude, 0, 10, kOption, 0, SetAmplitude);
}

}  // namespace compute
