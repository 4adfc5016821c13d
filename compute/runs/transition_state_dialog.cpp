#include "compute/runs/transition_state_dialog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "command/ui_helpers.h"
#include "compute/options/option_state.h"
#include "compute/runs/run_dialogs.h"
#include "compute/spectra/normal_modes.h"
#include "core/molecule_ops.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"

namespace {

namespace win = platform::win;

std::string Format(const char* format, double v) {
  char text[48];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

void ShowMode(win::WindowHandle dialog) {
  bool ok = false;
  const long number = win::GetDlgItemInt(dialog, kTsModeNumber, &ok);
  const int32_t count = spectra::ModeCount();
  win::SetDlgItemText(dialog, kTsModeValue,
                      ok && number >= 1 && number <= count ? Format("%.2f", spectra::ModeAt(number - 1).frequency)
                                                           : std::string());
}

bool Confirm(win::WindowHandle dialog) {
  long mode = 0, cycles = 0;
  double rms = 0;
  if (!GetDialogItemLong(dialog, &mode, kTsModeNumber, 1, std::max(1, spectra::ModeCount()))) return false;
  if (!GetDialogItemLong(dialog, &cycles, kTsMaxCycles, 0, 32767)) return false;
  if (!GetDialogItemDouble(dialog, &rms, kTsRmsGradient, 0, 1e6, 2, true)) return false;
  if (spectra::ModeCount() > 0) spectra::SetSelectedSpectrumLine(spectra::kVibrationalLines, static_cast<int32_t>(mode - 1));
  engine::wire::MechanicsRunRecord run = Options().run;
  run.maxCycles = static_cast<int32_t>(cycles);
  run.rmsGradient = rms;
  ApplyMechanicsRunRecord(run);
  return true;
}

intptr_t Proc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  if (message == win::WM_INITDIALOG) {
    PlaceWindow(dialog, false, true, kTransitionStateDialog);
    const int32_t count = spectra::ModeCount();
    const int32_t selected = std::clamp(spectra::GetSelectedSpectrumLine(spectra::kVibrationalLines), 0,
                                        std::max(0, count - 1));
    win::SetDlgItemInt(dialog, kTsModeNumber, selected + 1);
    win::SetDlgItemInt(dialog, kTsModeCount, count);
    ShowMode(dialog);
    win::SetDlgItemText(dialog, kTsRmsGradient, Format("%.7g", Options().run.rmsGradient));
    win::SetDlgItemInt(dialog, kTsMaxCycles, std::min(15 * CountAtomsInNode(GetWorkspace()), 32767));
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  if (id == kTsModeNumber && win::HighWord(w) == win::EN_CHANGE) {
    ShowMode(dialog);
    return 1;
  }
  if (id == win::IDOK) {
    if (!Confirm(dialog)) return 1;
  } else if (id != win::IDCANCEL) {
    return 0;
  }
  PlaceWindow(dialog, false, false, kTransitionStateDialog);
  win::EndDialog(dialog, id);
  return 1;
}

}  // namespace

bool RunTransitionStateSearchDialog() { return RunModalDialog(kTransitionStateDialog, Proc, 0) == win::IDOK; }

void RegisterTransitionStateDialog() {
  win::DialogTemplate t{kTransitionStateDialog, "Transition State Search", {}};
  win::AddLabelledField(&t.controls, kTsModeNumber, win::ControlKind::Edit, "&Mode:", 0, 0);
  win::AddLabelledField(&t.controls, kTsModeCount, win::ControlKind::StaticText, "of", 0, 2);
  win::AddLabelledField(&t.controls, kTsModeValue, win::ControlKind::StaticText, "Eigenvalue:", 1, 0);
  win::AddLabelledField(&t.controls, kTsRmsGradient, win::ControlKind::Edit, "Termination &RMS gradient:", 2, 0);
  win::AddLabelledField(&t.controls, kTsMaxCycles, win::ControlKind::Edit, "Maximum &cycles:", 3, 0);
  t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 4, 0));
  t.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 4, 1));
  win::RegisterDialogTemplate(t);
}
