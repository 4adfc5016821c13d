/*
 * Shows the result of the last polarizability run in a modal dialog that only reads it. The mean
 * and the tensor are copied from the shared run state into static texts once, as the dialog opens.
 * Registration lays out the template with the same row-major control ids that the dialog procedure
 * fills, so the two must change together.
 */
#include "compute/runs/polarizability_dialog.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "command/ui_helpers.h"
#include "compute/runs/compute_runs.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"

namespace compute {

namespace {

namespace win = platform::win;

std::string Shown(bool valid, double v) {
  // Without a valid result each cell reads na, so the zeros of a fresh state never pass for
  // computed values.
  if (!valid) return "na";
  char text[48];
  std::snprintf(text, sizeof text, "%.5f", std::fabs(v));
  return text;
}

intptr_t Proc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  if (message == win::WM_INITDIALOG) {
    PlaceWindow(dialog, false, true, kPolarizabilitiesDialog);
    const Polarizability& p = ComputeRuns().polarizability;
    win::SetDlgItemText(dialog, kPolarizabilityMean, Shown(p.valid, p.mean));
    // Row 1 (Y), column 2 (Z) goes to kPolarizabilityFirst + 5; the nine ids must stay
    // consecutive.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        win::SetDlgItemText(dialog, kPolarizabilityFirst + 3 * r + c,
                            Shown(p.valid, p.tensor[static_cast<size_t>(r)][static_cast<size_t>(c)]));
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  // Escape arrives as IDCANCEL too. Both ids just close the dialog, as nothing here can be edited.
  if (id != win::IDOK && id != win::IDCANCEL) return 0;
  PlaceWindow(dialog, false, false, kPolarizabilitiesDialog);
  win::EndDialog(dialog, id);
  return 1;
}

}  // namespace

void RunPolarizabilitiesDialog() { RunModalDialog(kPolarizabilitiesDialog, Proc, 0); }

void RegisterPolarizabilitiesDialog() {
  win::DialogTemplate t{kPolarizabilitiesDialog, "Polarizabilities", {}};
  win::AddLabelledField(&t.controls, kPolarizabilityMean, win::ControlKind::StaticText, "Mean (a.u.):", 0, 0);
  const char* axes[] = {"X", "Y", "Z"};
  for (int c = 0; c < 3; ++c)
    t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, axes[c], 1, 1 + c));
  // Grid rows 2 to 4 hold the tensor, below the mean in row 0 and the column heads in row 1.
  for (int r = 0; r < 3; ++r) {
    t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, axes[r], 2 + r, 0));
    for (int c = 0; c < 3; ++c)
      t.controls.push_back(
          win::TemplateControl(kPolarizabilityFirst + 3 * r + c, win::ControlKind::StaticText, "", 2 + r, 1 + c));
  }
  t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 5, 0));
  t.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 5, 1));
  win::RegisterDialogTemplate(t);
}

}  // namespace compute
