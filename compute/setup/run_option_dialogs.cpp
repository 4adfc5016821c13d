// The option dialogs of two runs: the energy an optimisation minimises and
// the transition-state search.
#include <algorithm>
#include <string>

#include "building/build_dialogs.h"
#include "command/change_delivery.h"
#include "command/ui_helpers.h"
#include "compute/options/option_state.h"
#include "compute/setup/setup_dialogs.h"
#include "compute/transition_endpoints.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/template_controls.h"

namespace compute {

namespace win = platform::win;
using protocol::wire::QuantumOptionRecord;

namespace {

constexpr int32_t kStateScfMp2 = 1;
constexpr int32_t kStateCi = 2;
constexpr int32_t kEigenvectorFollowing = 5;
constexpr int32_t kSynchronousTransit = 6;

// One static instance outlives the dialogs: state is set again at each opening, synchronous
// carries over to the next one, and missingEndpoints takes an outcome from the window procedure to
// RunTransitionSearchDialog.
struct RunDialogState {
  int32_t state = 0;            // the choice of the energy dialog
  bool synchronous = false;     // the search last chosen
  bool missingEndpoints = false;  // OK found no reactant and product
};

RunDialogState& RunOptionDialogsState() {
  static RunDialogState state;
  return state;
}


// ---- The energy to optimise ----------------------------------------------------------------------

bool Mp2Available() {
  return Options().abInitio.mp2 != 0 && Options().calculationMethod == kMethodAbInitio;
}

// Records the choice that OK will read and brings the buttons in line with it. The state must be 0
// to 2, since it is added to the id of the first button.
void ShowState(win::WindowHandle dialog, int32_t state) {
  RunOptionDialogsState().state = state;
  win::CheckRadioButton(dialog, kOptimizeScfButton, kOptimizeScfButton + 2, kOptimizeScfButton + state);
  // 4099 is the label of the number field; the two appear and vanish together, for the CI choice
  // alone.
  for (int id : {kCiStateNumber, 4099}) win::ShowDlgItem(dialog, id, state == kStateCi);
}

// The buttons change only the recorded state; the quantum record is not written before OK.
intptr_t StateProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  QuantumOptionRecord& q = Options().quantum;
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, kStateToOptimizeDialog);
    win::EnableDlgItem(dialog, kOptimizeScfButton + kStateScfMp2, Mp2Available());
    // The group has three buttons, so a stored value outside 0 to 2 is brought to the nearest end:
    // 5 opens as the CI state.
    int32_t state = std::clamp(q.stateToOptimize, 0, 2);
    // A stored SCF + MP2 that is unavailable now falls back to SCF, as its button is disabled. The
    // record still holds 1, so OK then stores 0 and announces the change.
    if (state == kStateScfMp2 && !Mp2Available()) state = 0;
    win::SetDlgItemText(dialog, kCiStateNumber, std::to_string(q.ciStateToOptimize));
    LimitDialogItemText(dialog, kCiStateNumber, 13);
    ShowState(dialog, state);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  if (id >= kOptimizeScfButton && id <= kOptimizeScfButton + 2) {
    ShowState(dialog, id - kOptimizeScfButton);
    return 1;
  }
  if (id == win::IDOK) {
    const int32_t state = RunOptionDialogsState().state;
    if (state == kStateCi) {
      long number = 0;
      // A refused entry, the limits being 0 and 20, leaves the dialog open and the record
      // untouched.
      if (!GetDialogItemLong(dialog, &number, kCiStateNumber, 0, 20)) return 1;
      QuantumOptionRecord copy = q;
      const int32_t method = Options().calculationMethod == kMethodSemiEmpirical ? Options().semiEmpiricalMethod : -1;
      RunConfigurationInteractionDialog(&copy, method);
      // Set after the nested dialog, so the number typed here stands whatever that dialog did to
      // the copy.
      copy.ciStateToOptimize = static_cast<int32_t>(number);
      q = copy;
      // A CI state needs a CI method: with kind 0 the dialog stays open and stateToOptimize keeps
      // its former value.
      if (q.ciKind == 0) {
        win::MessageBox(dialog, "No CI Method was Chosen", "Error", win::MB_OK | win::MB_ICONERROR);
        return 1;
      }
    }
    // OK on the same choice skips the notification.
    if (q.stateToOptimize != state) {
      q.stateToOptimize = state;
      NotifyStateVariableChanged(kItemStateToOptimize);
    }
    CloseBuildDialog(dialog, kStateToOptimizeDialog, win::IDOK);
    return 1;
  }
  if (id == win::IDCANCEL) {
    CloseBuildDialog(dialog, kStateToOptimizeDialog, win::IDCANCEL);
    return 1;
  }
  return 0;
}

// ---- The transition-state search ---------------------------------------------------------------

void ShowSearch(win::WindowHandle dialog, bool synchronous) {
  RunOptionDialogsState().synchronous = synchronous;
  win::CheckRadioButton(dialog, kEigenvectorButton, kSynchronousButton,
                        synchronous ? kSynchronousButton : kEigenvectorButton);
  // Ids 4354 to 4362 run without a gap over Linear, Quadratic and the termination items with their
  // labels, so one loop disables them all for eigenvector following. A control added inside this
  // range is switched too.
  for (int id = kLinearButton; id <= 4362; ++id) win::EnableDlgItem(dialog, id, synchronous);
}

// Checks everything before it writes, so a refused entry leaves the run record as it was. False
// means either a refused field with the dialog still open, or missing endpoints with the dialog
// already closed; in both cases the caller must not close it.
bool ApplySearch(win::WindowHandle dialog) {
  double gradient = 0;
  long cycles = 0;
  if (!GetDialogItemDouble(dialog, &gradient, kSearchRmsGradient, 0, 1000000, 2, true) ||
      !GetDialogItemLong(dialog, &cycles, kSearchMaxCycles, 0, 32767))
    return false;
  const bool synchronous = RunOptionDialogsState().synchronous;
  if (synchronous && !HaveTransitionEndpoints()) {
    // Raised once the dialog is closed: the command stops there.
    RunOptionDialogsState().missingEndpoints = true;
    // Ends as a cancel, so RunTransitionSearchDialog does not report OK for a search that cannot
    // start.
    CloseBuildDialog(dialog, kTransitionSearchDialog, win::IDCANCEL);
    return false;
  }
  auto& run = Options().run;
  run.rmsGradient = gradient;
  run.maxCycles = static_cast<int32_t>(cycles);
  run.calculationType = synchronous ? kSynchronousTransit : kEigenvectorFollowing;
  if (synchronous) Options().quantum.quadraticTransit = IsButtonChecked(dialog, kQuadraticButton) ? 1 : 0;
  return true;
}

intptr_t SearchProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, kTransitionSearchDialog);
    win::CheckRadioButton(dialog, kLinearButton, kQuadraticButton,
                          Options().quantum.quadraticTransit != 0 ? kQuadraticButton : kLinearButton);
    win::SetDlgItemText(dialog, kSearchRmsGradient, FormatShortNumber(Options().run.rmsGradient));
    // 15 cycles for each atom counted, held to the largest value ApplySearch accepts: 20 atoms
    // give 300, while 2185 would give 32775 and get 32767.
    const int32_t cycles = std::min(15 * CountAtoms(true), 32767);
    win::SetDlgItemText(dialog, kSearchMaxCycles, std::to_string(cycles));
    ShowSearch(dialog, RunOptionDialogsState().synchronous);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  const bool doubleClick = win::HighWord(w) == win::BN_DOUBLECLICKED;
  if (id == kEigenvectorButton || id == kSynchronousButton) {
    // Calls itself with IDOK in the low word and 0 in the high word, so the OK branch runs.
    // ShowSearch is not called first: OK takes the search already recorded.
    if (doubleClick) return SearchProc(dialog, message, win::IDOK, 0);
    ShowSearch(dialog, id == kSynchronousButton);
    return 1;
  }
  if (id == kLinearButton || id == kQuadraticButton) {
    if (doubleClick) return SearchProc(dialog, message, win::IDOK, 0);
    Options().quantum.quadraticTransit = id == kQuadraticButton ? 1 : 0;
    return 1;
  }
  if (id == win::IDOK) {
    if (ApplySearch(dialog)) CloseBuildDialog(dialog, kTransitionSearchDialog, win::IDOK);
    return 1;
  }
  if (id == win::IDCANCEL) {
    CloseBuildDialog(dialog, kTransitionSearchDialog, win::IDCANCEL);
    return 1;
  }
  return 0;
}

// The ids must fit the arithmetic of the procedures: StateProc subtracts 4096 to get the state,
// and ShowSearch loops over a range. Labels that are hidden or disabled need ids of their own for
// the same reason.
void RegisterRunOptionTemplates() {
  using win::ControlKind;
  using win::TemplateControl;
  win::DialogTemplate state{kStateToOptimizeDialog, "Variable to Optimize", {}};
  state.controls.push_back(TemplateControl(kOptimizeScfButton, ControlKind::RadioButton, "SCF", 0, 0, true));
  state.controls.push_back(TemplateControl(kOptimizeScfButton + 1, ControlKind::RadioButton, "SCF + MP2", 1, 0));
  state.controls.push_back(TemplateControl(kOptimizeScfButton + 2, ControlKind::RadioButton, "CI State", 2, 0));
  state.controls.push_back(TemplateControl(4099, ControlKind::StaticText, "&State:", 2, 1));
  state.controls.push_back(NumberField(kCiStateNumber, 2, 2));
  AddOkCancel(&state, 3);
  win::RegisterDialogTemplate(state);

  win::DialogTemplate search{kTransitionSearchDialog, "Transition State Search Options", {}};
  auto& c = search.controls;
  c.push_back(TemplateControl(kEigenvectorButton, ControlKind::RadioButton, "&Eigenvector following", 0, 0, true));
  c.push_back(TemplateControl(kSynchronousButton, ControlKind::RadioButton, "&Synchronous transit", 1, 0));
  c.push_back(TemplateControl(kLinearButton, ControlKind::RadioButton, "&Linear", 2, 1, true));
  c.push_back(TemplateControl(kQuadraticButton, ControlKind::RadioButton, "&Quadratic", 3, 1));
  c.push_back(TemplateControl(4356, ControlKind::GroupBox, "Termination Condition", 4, 0));
  c.push_back(TemplateControl(4357, ControlKind::StaticText, "&RMS gradient of", 5, 0));
  c.push_back(NumberField(kSearchRmsGradient, 5, 1));
  c.push_back(TemplateControl(4359, ControlKind::StaticText, "kcal/(\xC3\x85 mol)", 5, 2));
  c.push_back(TemplateControl(4360, ControlKind::StaticText, "&or", 6, 0));
  c.push_back(NumberField(kSearchMaxCycles, 6, 1));
  c.push_back(TemplateControl(4362, ControlKind::StaticText, "maximum cycles", 6, 2));
  AddOkCancel(&search, 3);
  win::RegisterDialogTemplate(search);
}

}  // namespace

void ShowStateToOptimizeDialog() { RunModalDialog(kStateToOptimizeDialog, StateProc, 0); }

bool RunTransitionSearchDialog() {
  // The flag is static, so without this reset a refusal in an earlier call would raise the error
  // again after a plain Cancel.
  RunOptionDialogsState().missingEndpoints = false;
  const bool ok = RunModalDialog(kTransitionSearchDialog, SearchProc, 0) == win::IDOK;
  if (RunOptionDialogsState().missingEndpoints) RaiseError(kErrNoTransitionEndpoints);
  return ok;
}

void RegisterRunOptionDialogs() { RegisterRunOptionTemplates(); }

}  // namespace compute
