/*
 * Adds two limit fields to the shared mode-choice dialog and keeps the mode picked in it for the
 * search that follows. Registration has to come first, since it supplies the template that the run
 * function names. Open then fills the fields, and Confirm checks both before it stores either
 * limit or the mode.
 */
#include "compute/runs/transition_state_dialog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "command/ui_helpers.h"
#include "compute/bands/normal_modes.h"
#include "compute/options/option_state.h"
#include "compute/runs/run_dialogs.h"
#include "core/molecule_ops.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"
#include "platform/text/format_text.h"

namespace compute {

namespace {

namespace win = platform::win;

int32_t& Chosen() {
  static int32_t mode = 0;
  return mode;
}

void Open(win::WindowHandle dialog) {
  win::SetDlgItemText(dialog, kTsRmsGradient, platform::FormatText("%.7g", Options().run.rmsGradient));
  // The proposal is 15 cycles per atom, capped at the largest value Confirm accepts: 10 atoms give
  // 150, while 2185 would give 32775 and show 32767.
  win::SetDlgItemInt(dialog, kTsMaxCycles, std::min(15 * CountAtomsInNode(GetWorkspace()), 32767));
}

bool Confirm(win::WindowHandle dialog, int32_t mode) {
  long cycles = 0;
  double rms = 0;
  if (!GetDialogItemLong(dialog, &cycles, kTsMaxCycles, 0, 32767)) return false;
  if (!GetDialogItemDouble(dialog, &rms, kTsRmsGradient, 0, 1e6, 2, true)) return false;
  // Both limits go into a copy, so they reach the options in one call.
  protocol::wire::MechanicsRunRecord run = Options().run;
  run.maxCycles = static_cast<int32_t>(cycles);
  run.rmsGradient = rms;
  ApplyMechanicsRunRecord(run);
  // Kept from 1, so 0 can mean that nothing has been chosen.
  Chosen() = mode + 1;
  return true;
}

}  // namespace

bool RunTransitionStateSearchDialog() {
  return bands::RunModeChoiceDialog(kTransitionStateDialog, Open, Confirm);
}

int32_t ChosenTransitionStateMode() { return Chosen(); }

void RegisterTransitionStateDialog() {
  bands::RegisterModeGraphClass();
  std::vector<win::ControlTemplate> fields;
  win::AddLabelledField(&fields, kTsRmsGradient, win::ControlKind::Edit, "Termination &RMS gradient:", 7, 0);
  win::AddLabelledField(&fields, kTsMaxCycles, win::ControlKind::Edit, "Maximum &cycles:", 8, 0);
  bands::RegisterModeChoiceTemplate(kTransitionStateDialog, "Transition State Search", fields);
  Chosen() = 0;
}

}  // namespace compute
