/*
 * Runs the dialogs for geometry optimization, for molecular dynamics, Langevin and Monte Carlo
 * runs, and for snapshot playback. Each works on a state struct that lives on the caller's stack
 * while the modal dialog is up; its procedure fills the fields, keeps the enabled controls in step
 * with the choices, and on OK checks the fields before the result goes to shared state.
 * ApplyMechanicsRunRecord is the common way of a confirmed run record into the live options and
 * announces the compared fields that changed. The templates must be registered before a dialog is
 * run.
 */
#include "compute/runs/run_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command/change_delivery.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/compute_state.h"
#include "compute/options/option_state.h"
#include "compute/runs/averages_window.h"
#include "compute/runs/compute_runs.h"
#include "compute/setup/setup_dialogs.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/settings_codecs.h"
#include "files/document_state.h"
#include "files/file_dialogs.h"
#include "files/kvn_records.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "platform/text/format_text.h"
#include "view/avi_recording.h"

namespace compute {

namespace {

namespace win = platform::win;
namespace wire = protocol::wire;
using win::ControlKind;

constexpr double kLimit = 1e10;

// Seven significant digits are shown, and OK reads the text back, so 0.123456789 left untouched
// comes back as 0.1234568.
void SetReal(win::WindowHandle dialog, int id, double v) { win::SetDlgItemText(dialog, id, platform::FormatText("%.7g", v)); }

// The value typed in a field, 0 when it is no number (for enabling only).
double Typed(win::WindowHandle dialog, int id) { return std::strtod(win::GetDlgItemText(dialog, id).c_str(), nullptr); }

// Both ends are included. The callers' ranges rely on consecutive ids: 4110 to 4112, for instance,
// run from the starting temperature's label to its unit.
void EnableItems(win::WindowHandle dialog, int first, int last, bool enable) {
  for (int id = first; id <= last; ++id) win::EnableDlgItem(dialog, id, enable);
}

bool Warn(win::WindowHandle dialog, int focus, int32_t id) {
  ShowWarning(id);
  FocusDialogItem(dialog, focus);
  return false;
}

int64_t RoundHalfAway(double v) { return static_cast<int64_t>(std::llround(v)); }

// A box counts only when all three sides are positive; a zero side means there is none.
bool HasPeriodicBox(const wire::MechanicsRunRecord& r) {
  return r.boxSize[0] > 0 && r.boxSize[1] > 0 && r.boxSize[2] > 0;
}

// Places label, field and unit in three neighbouring columns; a unitId of 0 leaves the unit out.
// The field is therefore the last or the last but one control added, which the playback template
// uses to change its kind.
void AddRow(win::DialogTemplate* t, int labelId, const char* label, int fieldId, int unitId, const char* unit,
            int row, int column = 0) {
  t->controls.push_back(win::TemplateControl(labelId, ControlKind::StaticText, label, row, column));
  t->controls.push_back(win::TemplateControl(fieldId, ControlKind::Edit, "", row, column + 1));
  if (unitId != 0) t->controls.push_back(win::TemplateControl(unitId, ControlKind::StaticText, unit, row, column + 2));
}

// ---- Dialog 17 ----------------------------------------------------------------------------------

struct OptimizationCopy {
  // A private copy of the options' record: clicks change it at once, the live options take it over
  // on OK, and a Cancel drops it.
  wire::MechanicsRunRecord run;
};

void OpenOptimization(win::WindowHandle dialog, OptimizationCopy& copy) {
  PlaceWindow(dialog, false, true, kOptimizationDialog);
  copy.run = Options().run;
  wire::MechanicsRunRecord& r = copy.run;
  const int32_t method = Options().calculationMethod;
  const bool mechanics = method == kMethodMechanics;
  // The block-diagonal optimizer is offered only for molecular mechanics with the force field
  // kForceFieldOrvel. A stored choice of 3 falls back to 2, Polak-Ribiere, which stays available.
  if (GetCurrentForceField() != kForceFieldOrvel || !mechanics) {
    win::EnableDlgItem(dialog, kOptimizerBlockDiagonal, false);
    win::EnableDlgItem(dialog, kBlockDiagonalNote, false);
    if (r.optimizer == 3) r.optimizer = 2;
  }
  if (mechanics) {
    // Eigenvector following (4) and conjugate directions (5) are not offered for molecular
    // mechanics, so a stored one also becomes 2.
    win::EnableDlgItem(dialog, kOptimizerEigenvector, false);
    win::EnableDlgItem(dialog, kOptimizerConjugate, false);
    if (r.optimizer == 4 || r.optimizer == 5) r.optimizer = 2;
  }
  // Out-of-range stored values are pulled in, since the radio button is found by adding the number
  // to kOptimizerFirst.
  r.optimizer = std::clamp(r.optimizer, 0, 5);
  std::string word;
  LoadListWord(&word, method, kCalculationMethodList, 0);
  win::SetWindowText(dialog, LoadResourceText(kOptimizationTitle) + " " + word);
  win::CheckRadioButton(dialog, kOptimizerFirst, kOptimizerConjugate, kOptimizerFirst + r.optimizer);
  win::EnableDlgItem(dialog, kOptimVariable, r.optimizer == 5 && !mechanics);
  // Periodic boundaries need molecular mechanics and a box. Clearing the flag in the copy, besides
  // disabling the button, makes OK store the vacuum choice.
  if (!(mechanics && HasPeriodicBox(r))) {
    r.periodicBoundaries = 0;
    win::EnableDlgItem(dialog, kOptimPeriodic, false);
  }
  win::CheckRadioButton(dialog, kOptimVacuo, kOptimPeriodic, r.periodicBoundaries ? kOptimPeriodic : kOptimVacuo);
  // The stored limit is replaced by a proposal of 15 cycles per atom: 100 atoms give 1500, and
  // from 2185 atoms on the cap of 32767, the field's own maximum, applies.
  r.maxCycles = std::min(15 * CountAtomsInNode(GetWorkspace()), 32767);
  SetReal(dialog, kOptimRmsGradient, r.rmsGradient);
  win::SetDlgItemInt(dialog, kOptimMaxCycles, r.maxCycles);
  win::SetDlgItemInt(dialog, kOptimRefresh, Compute().viewRefreshPeriod);
  LimitDialogItemText(dialog, kOptimRmsGradient, 13);
  LimitDialogItemText(dialog, kOptimMaxCycles, 6);
  LimitDialogItemText(dialog, kOptimRefresh, 6);
}

// All three fields are read before anything is changed, so a refusal leaves the copy and the live
// settings as they were.
bool ConfirmOptimization(win::WindowHandle dialog, OptimizationCopy& copy) {
  long refresh = 0, cycles = 0;
  double rms = 0;
  if (!GetDialogItemLong(dialog, &refresh, kOptimRefresh, 1, 32767)) return false;
  if (!GetDialogItemLong(dialog, &cycles, kOptimMaxCycles, 0, 32767)) return false;
  if (!GetDialogItemDouble(dialog, &rms, kOptimRmsGradient, 0, 100, 2, true)) return false;
  copy.run.maxCycles = static_cast<int32_t>(cycles);
  copy.run.rmsGradient = rms;
  int32_t& period = Compute().viewRefreshPeriod;
  // The refresh period belongs to the compute state and not to the run record, so it is stored and
  // announced separately, and only if it differs.
  if (period != refresh) {
    period = static_cast<int32_t>(refresh);
    NotifyStateVariableChanged(kItemScreenRefreshPeriod);
  }
  ApplyMechanicsRunRecord(copy.run);
  return true;
}

intptr_t OptimizationProc(OptimizationCopy& copy, win::WindowHandle dialog, uint32_t message, win::WParam w) {
  if (message == win::WM_INITDIALOG) {
    OpenOptimization(dialog, copy);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  const bool doubleClick = win::HighWord(w) == win::BN_DOUBLECLICKED;
  if (id >= kOptimizerFirst && id <= kOptimizerConjugate) {
    copy.run.optimizer = id - kOptimizerFirst;
    win::EnableDlgItem(dialog, kOptimVariable,
                       id == kOptimizerConjugate && Options().calculationMethod != kMethodMechanics);
  } else if (id == kOptimVacuo || id == kOptimPeriodic) {
    copy.run.periodicBoundaries = id == kOptimPeriodic ? 1 : 0;
  } else if (id == kOptimVariable) {
    ShowStateToOptimizeDialog();
    return 1;
  } else if (id == win::IDOK) {
    if (!ConfirmOptimization(dialog, copy)) return 1;
    PlaceWindow(dialog, false, false, kOptimizationDialog);
    win::EndDialog(dialog, win::IDOK);
    return 1;
  } else if (id == win::IDCANCEL) {
    PlaceWindow(dialog, false, false, kOptimizationDialog);
    win::EndDialog(dialog, win::IDCANCEL);
    return 1;
  } else {
    return 0;
  }
  // Only radio buttons get this far, the other ids having returned; a double click on one with an
  // id below kOptimVariable selects it and confirms the dialog.
  if (doubleClick && (id < kOptimVariable)) win::ClickDialogItem(dialog, win::IDOK);
  return 1;
}

// ---- Dialog 18 ----------------------------------------------------------------------------------

struct DynamicsDialog {
  // The run record of the command the dialog prepares.
  wire::MechanicsRunRecord& run;
  // The values the fields are filled from: the command's record, or the snapshot file's during
  // playback. ProceedDynamics starts from it, so `run` changes only on a confirmed run.
  wire::MechanicsRunRecord scratch;
  int32_t mode = 0;  // 0 none, 1 playback, 2 record
  // The low byte of the calculation type: 2 molecular dynamics, 7 Langevin dynamics, 8 Monte
  // Carlo.
  int32_t type = 2;
  bool haveFile = false;
};

bool MonteCarlo(const DynamicsDialog& d) { return d.type == 8; }

// Works on the text as typed, so the temperature fields follow each edit of the heat and cool
// times; text that is no number counts as 0. ProceedDynamics later asks which of these fields are
// enabled to decide what to read.
void EnableTemperatures(win::WindowHandle dialog, const DynamicsDialog& d) {
  const bool playback = d.mode == 1;
  const bool heat = Typed(dialog, kDynHeat) != 0;
  const bool cool = Typed(dialog, kDynCool) != 0;
  EnableItems(dialog, 4110, 4112, !playback && heat);
  EnableItems(dialog, 4116, 4118, !playback && cool);
  EnableItems(dialog, 4119, 4121, !playback && (heat || cool));
}

void EnableBath(win::WindowHandle dialog, const DynamicsDialog& d) {
  const bool on = d.mode != 1 && !MonteCarlo(d) && win::IsDlgButtonChecked(dialog, kDynConstantTemperature);
  EnableItems(dialog, 4126, 4128, on);
}

// Playback checked or not: the scratch record, the labels and the fields.
void PlaybackChanged(win::WindowHandle dialog, DynamicsDialog& d) {
  SnapshotState& st = ComputeRuns().snapshots;
  const bool playback = win::IsDlgButtonChecked(dialog, kDynPlayback) == win::BST_CHECKED;
  d.mode = playback ? 1 : 0;
  win::SetDlgItemText(dialog, kDynPeriodLabel, playback ? "Playback per&iod:" : "Data collect&ion period:");
  // The switch refills the fields from the other record, so values typed before it are dropped.
  if (playback) {
    d.scratch = st.run;
  } else {
    d.scratch = d.run;
  }
  // This enables or disables the whole block at once, so the finer rules for Monte Carlo, the box,
  // the temperatures and the bath have to come after it.
  EnableItems(dialog, 4096, 4129, !playback);
  if (MonteCarlo(d)) {
    win::EnableDlgItem(dialog, kDynRestart, false);
    EnableItems(dialog, 4125, 4128, false);
  }
  const wire::MechanicsRunRecord& r = d.scratch;
  win::CheckDlgButton(dialog, kDynRestart, r.restart ? 1 : 0);
  const int32_t method = Options().calculationMethod;
  const bool periodicAllowed = HasPeriodicBox(d.run) && method == kMethodMechanics;
  if (!periodicAllowed) {
    d.scratch.periodicBoundaries = 0;
    win::EnableDlgItem(dialog, kDynPeriodic, false);
  }
  win::CheckRadioButton(dialog, kDynVacuo, kDynPeriodic, d.scratch.periodicBoundaries ? kDynPeriodic : kDynVacuo);
  SetReal(dialog, kDynHeat, r.heatTime);
  SetReal(dialog, kDynRun, r.runTime);
  SetReal(dialog, kDynCool, r.coolTime);
  SetReal(dialog, kDynStep, r.timeStep);
  SetReal(dialog, kDynStarting, r.startingTemperature);
  SetReal(dialog, kDynSimulation, r.simulationTemperature);
  SetReal(dialog, kDynFinal, r.finalTemperature);
  SetReal(dialog, kDynTemperatureStep, r.temperatureStep);
  win::SetDlgItemInt(dialog, kDynPeriod, r.dataFrequency);
  SetReal(dialog, kDynBath, r.bathRelaxationTime);
  SetReal(dialog, kDynFriction, r.friction);
  win::CheckDlgButton(dialog, kDynConstantTemperature, r.constantTemperature ? 1 : 0);
  // Both calls read the controls, so they must follow the lines that fill them.
  EnableTemperatures(dialog, d);
  EnableBath(dialog, d);
}

void OpenDynamics(win::WindowHandle dialog, DynamicsDialog& d) {
  SnapshotState& st = ComputeRuns().snapshots;
  d.type = d.run.calculationType & 0xFF;
  d.scratch = d.run;
  // A record mode left from an earlier run is not carried over: a snapshot file has to be chosen
  // again for each run.
  d.mode = st.mode == 2 ? 0 : st.mode;
  PlaceWindow(dialog, false, true, kDynamicsOptionsDialog);
  const char* name = GetSnapshotFileName();
  bool sameType = false;
  // The order matters: the file is opened only when it has a name, and the frame count is read
  // only once it is open.
  d.haveFile = name != nullptr && name[0] != '\0' && OpenSnapshotPlayback() && st.header.frameCount > 0;
  if (!d.haveFile) {
    // A named file that cannot be opened or holds no frames is forgotten, so later dialogs do not
    // try it again.
    if (name != nullptr && name[0] != '\0') SetSnapshotFileName(nullptr);
    d.mode = 0;
    win::EnableDlgItem(dialog, kDynPlayback, false);
  } else {
    // Playback is offered only when the file was made by the same kind of run as the one being
    // prepared.
    sameType = (st.run.calculationType & 0xFF) == d.type;
    if (!sameType) win::EnableDlgItem(dialog, kDynPlayback, false);
  }
  // Must precede PlaybackChanged, which takes the mode from this check box.
  win::CheckDlgButton(dialog, kDynPlayback, d.mode == 1 && sameType ? 1 : 0);
  PlaybackChanged(dialog, d);
  const bool monteCarlo = MonteCarlo(d);
  // Every type but plain molecular dynamics (2) gets a seed.
  const bool seed = d.type != 2;
  win::EnableDlgItem(dialog, kDynSeedLabel, seed);
  win::EnableDlgItem(dialog, kDynSeed, seed);
  win::SetDlgItemInt(dialog, kDynRefresh, Compute().viewRefreshPeriod);
  EnableItems(dialog, kDynFriction, 4142, d.type == 7);
  // The field accepts -32768 to 32767, so a stored seed outside that range is replaced by a value
  // that passes.
  const int32_t shownSeed = d.scratch.randomSeed < -32768 || d.scratch.randomSeed > 32767 ? -1111
                                                                                          : d.scratch.randomSeed;
  win::SetDlgItemInt(dialog, kDynSeed, shownSeed);
  win::SetWindowText(dialog, d.type == 7   ? "Langevin Dynamics Options"
                             : monteCarlo ? "Monte Carlo Options"
                                          : "Molecular Dynamics Options");
  // Monte Carlo counts steps where dynamics has picoseconds, so the time units are blanked, and
  // the step size gives way to a max delta in Å.
  if (monteCarlo) {
    win::SetDlgItemText(dialog, kDynHeatLabel, "&Heat steps:");
    win::SetDlgItemText(dialog, kDynRunLabel, "Ru&n steps:");
    win::SetDlgItemText(dialog, kDynCoolLabel, "&Cool steps:");
    win::SetDlgItemText(dialog, kDynStepLabel, "&Max delta:");
    for (int unit : {4099, 4102, 4105}) win::SetDlgItemText(dialog, unit, "");
    win::SetDlgItemText(dialog, kDynStepUnit, "\xC3\x85");
    win::EnableDlgItem(dialog, kDynRestart, false);
  }
  win::EnableDlgItem(dialog, kDynConstantTemperature, !monteCarlo && d.mode != 1);
  for (int id : {kDynPeriod, kDynRefresh, kDynSeed}) LimitDialogItemText(dialog, id, 6);
  for (int id : {kDynHeat, kDynRun, kDynCool, kDynStep, kDynStarting, kDynSimulation, kDynFinal, kDynTemperatureStep,
                 kDynBath, kDynFriction})
    LimitDialogItemText(dialog, id, 13);
  FocusDialogItem(dialog, win::IDOK);
}

// The bounds of the temperature step; false when there is nothing to check.
bool TemperatureStepBounds(const wire::MechanicsRunRecord& r, double* lower, double* upper) {
  // The smallest step is the one that still covers the temperature difference in the time steps
  // available, the largest covers it at once. Heating from 0 to 300 in 1 ps by 0.1 ps has 10
  // steps, so 30 to 300; cooling back to 0 in 0.5 ps has 5 and raises the lower bound to 60.
  const bool heat = r.heatTime != 0, cool = r.coolTime != 0;
  if (!heat && !cool) return false;
  double lo = 0, hi = 0;
  if (heat) {
    // Subtracting 0.1 ignores a remainder of up to a tenth of a step, rounding noise included:
    // 10.05 counts as 10 steps, 10.2 as 11. The minimum of 1 avoids a division by zero.
    const double nHeat = std::max(1.0, std::ceil(r.heatTime / r.timeStep - 0.1));
    const double diff = std::fabs(r.simulationTemperature - r.startingTemperature);
    lo = diff / nHeat;
    hi = diff;
  }
  if (cool) {
    const double nCool = std::max(1.0, std::ceil(r.coolTime / r.timeStep - 0.1));
    const double diff = std::fabs(r.simulationTemperature - r.finalTemperature);
    lo = std::max(lo, diff / nCool);
    hi = std::max(hi, diff);
  }
  *lower = lo;
  *upper = std::max(hi, lo);
  return true;
}

bool ProceedDynamics(win::WindowHandle dialog, DynamicsDialog& d) {
  wire::MechanicsRunRecord r = d.scratch;
  const bool playback = d.mode == 1;
  if (!playback) {
    r.constantTemperature = win::IsDlgButtonChecked(dialog, kDynConstantTemperature) ? 1 : 0;
    if (MonteCarlo(d)) r.constantTemperature = 0;
    if (!GetDialogItemDouble(dialog, &r.runTime, kDynRun, 0, kLimit, 0, true)) return false;
    if (!GetDialogItemDouble(dialog, &r.coolTime, kDynCool, 0, kLimit, 0, true)) return false;
    if (!GetDialogItemDouble(dialog, &r.heatTime, kDynHeat, 0, kLimit, 0, true)) return false;
    // The three times are read first because their sum is the upper limit of the time step, and a
    // sum of 0 would leave nothing to run.
    const double total = r.heatTime + r.runTime + r.coolTime;
    if (total == 0) return Warn(dialog, kDynRun, kWarnDynamicsNoTime);
    if (!GetDialogItemDouble(dialog, &r.timeStep, kDynStep, 0, total, 2, true)) return false;
    // The number of steps must fit a 32-bit integer. A time step of 0 would make the quotient
    // infinite and is refused here as well.
    if (total / r.timeStep > 2147483647.0) return Warn(dialog, kDynStep, kWarnDynamicsTooManySteps);
    const bool startingOn = win::IsWindowEnabled(win::GetDlgItem(dialog, kDynStarting));
    const bool finalOn = win::IsWindowEnabled(win::GetDlgItem(dialog, kDynFinal));
    r.startingTemperature = 0;
    r.finalTemperature = 0;
    if (startingOn && !GetDialogItemDouble(dialog, &r.startingTemperature, kDynStarting, 0, kLimit, 0, true))
      return false;
    if (!GetDialogItemDouble(dialog, &r.simulationTemperature, kDynSimulation, 0, kLimit, 0, true)) return false;
    if (finalOn && !GetDialogItemDouble(dialog, &r.finalTemperature, kDynFinal, 0, kLimit, 0, true)) return false;
    // A heating phase needs two different temperatures: equal values would leave no difference to
    // spread over its steps.
    if (startingOn && r.startingTemperature == r.simulationTemperature)
      return Warn(dialog, kDynStarting, kWarnDynamicsSameStarting);
    if (finalOn && r.finalTemperature == r.simulationTemperature)
      return Warn(dialog, kDynSimulation, kWarnDynamicsSameFinal);
    r.temperatureStep = 0;
    if (win::IsWindowEnabled(win::GetDlgItem(dialog, kDynTemperatureStep)) &&
        !GetDialogItemDouble(dialog, &r.temperatureStep, kDynTemperatureStep, 0, kLimit, 2, true))
      return false;
    if (r.constantTemperature) {
      if (!GetDialogItemDouble(dialog, &r.bathRelaxationTime, kDynBath, 0, kLimit, 2, true)) return false;
      if (r.bathRelaxationTime < r.timeStep) return Warn(dialog, kDynBath, kWarnDynamicsBathShort);
    }
    r.restart = win::IsDlgButtonChecked(dialog, kDynRestart) && !MonteCarlo(d) ? 1 : 0;
    r.periodicBoundaries = win::IsDlgButtonChecked(dialog, kDynPeriodic) ? 1 : 0;
  }
  if (win::IsWindowEnabled(win::GetDlgItem(dialog, kDynFriction)) &&
      !GetDialogItemDouble(dialog, &r.friction, kDynFriction, 0, 1e6, 0, true))
    return false;
  if (win::IsWindowEnabled(win::GetDlgItem(dialog, kDynSeed))) {
    long seed = 0;
    if (!GetDialogItemLong(dialog, &seed, kDynSeed, -32768, 32767)) return false;
    r.randomSeed = static_cast<int32_t>(seed);
  }
  double lower = 0, upper = 0;
  // The temperature step is checked last, since its bounds need the accepted times, time step and
  // temperatures.
  if (!playback && TemperatureStepBounds(r, &lower, &upper) &&
      (r.temperatureStep < lower || r.temperatureStep > upper)) {
    ShowWarning(kWarnDynamicsTemperatureStep, lower, upper);
    FocusDialogItem(dialog, kDynTemperatureStep);
    return false;
  }
  SnapshotState& st = ComputeRuns().snapshots;
  // For a run the period may not exceed the number of time steps: 1.5 ps by 0.001 gives 1500. For
  // playback the limit is the last frame's index.
  const int64_t periods =
      playback ? st.header.frameCount - 1 : RoundHalfAway((r.heatTime + r.runTime + r.coolTime) / r.timeStep);
  long period = 0;
  unsigned long refresh = 0;
  if (!GetDialogItemLong(dialog, &period, kDynPeriod, 1, static_cast<long>(std::max<int64_t>(1, periods))))
    return false;
  if (!GetDialogItemULong(dialog, &refresh, kDynRefresh, 1, 32767)) return false;
  r.dataFrequency = static_cast<int32_t>(period);
  // From here on values are stored. Both periods have passed their checks, so no refusal can
  // follow and leave the state half changed.
  if (Compute().viewRefreshPeriod != static_cast<int32_t>(refresh)) {
    Compute().viewRefreshPeriod = static_cast<int32_t>(refresh);
    NotifyStateVariableChanged(kItemScreenRefreshPeriod);
  }
  // A recording chosen under Snapshots takes effect here, not when the file is picked.
  if (st.mode != d.mode) {
    st.mode = d.mode;
    NotifyStateVariableChanged(kItemDynamicsPlayback);
  }
  // Playback stores the record with the snapshots; the command's record and the options keep their
  // values.
  if (playback) {
    st.run = r;
    NotifyStateVariableChanged(kItemDynamicsPlaybackPeriod);
    return true;
  }
  // The run takes the record as it stands; the options keep everything but
  // what a Monte Carlo run borrows for its own step counts.
  r.calculationType = d.run.calculationType;
  d.run = r;
  wire::MechanicsRunRecord live = r;
  // For Monte Carlo these fields hold step counts and the max delta; in the options they would be
  // taken as times by the next dynamics run.
  if (MonteCarlo(d)) {
    const wire::MechanicsRunRecord& o = Options().run;
    live.heatTime = o.heatTime;
    live.runTime = o.runTime;
    live.coolTime = o.coolTime;
    live.timeStep = o.timeStep;
    live.constantTemperature = o.constantTemperature;
  }
  ApplyMechanicsRunRecord(live);
  return true;
}

// The options dialog whose caption names the snapshots while their file is chosen.
win::WindowHandle g_snapshotOwnerDialog = 0;

// The save dialog calls back with the caption alone, so the window has to come from the global,
// which is set just for that call.
void CaptionSnapshotOwnerDialog(const char* caption) { win::SetWindowText(g_snapshotOwnerDialog, caption); }

// The run's snapshot file, chosen in the snapshot save dialog (the native
// type, the velocities and the snapshot period, and a question before an
// existing file is replaced); the molecule writer leaves its dynamics record
// out meanwhile.
void ChooseRunSnapshotFile(win::WindowHandle dialog, DynamicsDialog& d) {
  const int32_t writesDynamics = GetWriteDynamicsRecord();
  SetWriteDynamicsRecord(0);
  g_snapshotOwnerDialog = dialog;
  std::string path;
  const bool chosen = ChooseSnapshotFile(&path, CaptionSnapshotOwnerDialog);
  g_snapshotOwnerDialog = 0;
  // Restored before the early return, so a cancelled choice puts the setting back too.
  SetWriteDynamicsRecord(writesDynamics);
  if (!chosen || path.empty()) return;
  // The file name is set at once, while the record mode waits in the dialog's data for Proceed.
  SetSnapshotFileName(path.c_str());
  d.mode = 2;
}

intptr_t DynamicsProc(DynamicsDialog& d, win::WindowHandle dialog, uint32_t message, win::WParam w) {
  if (message == win::WM_INITDIALOG) {
    OpenDynamics(dialog, d);
    return 0;  // the focus is set
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  switch (id) {
    case kDynPlayback: PlaybackChanged(dialog, d); return 1;
    case kDynHeat:
    case kDynCool: EnableTemperatures(dialog, d); return 1;
    case kDynVacuo:
    case kDynPeriodic:
      d.scratch.periodicBoundaries = id == kDynPeriodic ? 1 : 0;
      if (win::HighWord(w) == win::BN_DOUBLECLICKED) win::ClickDialogItem(dialog, win::IDOK);
      return 1;
    case kDynConstantTemperature:
      d.scratch.constantTemperature = win::IsDlgButtonChecked(dialog, id) ? 1 : 0;
      EnableBath(dialog, d);
      return 1;
    case kDynSnapshots:
      // The one button has two roles: during playback it opens the range and movie dialog,
      // otherwise it chooses the file to record to.
      if (d.mode == 1) RunPlaybackDialog();
      else ChooseRunSnapshotFile(dialog, d);
      return 1;
    case kDynAverages: RunAveragesDialog(d.type); return 1;
    case win::IDOK:
      if (!ProceedDynamics(dialog, d)) return 1;
      PlaceWindow(dialog, false, false, kDynamicsOptionsDialog);
      win::EndDialog(dialog, win::IDOK);
      return 1;
    case win::IDCANCEL:
      PlaceWindow(dialog, false, false, kDynamicsOptionsDialog);
      win::EndDialog(dialog, 0);
      return 1;
    default: return 0;
  }
}

// ---- Dialog 48 ----------------------------------------------------------------------------------

struct PlaybackDialog {
  // The factor between frame numbers and what the user types; it is kept positive and finite
  // because ConfirmPlayback divides by it.
  double perFrame = 1;  // time (or steps) per frame
  double endOfFile = 0;
};

void OpenPlayback(win::WindowHandle dialog, PlaybackDialog& p) {
  SnapshotState& st = ComputeRuns().snapshots;
  PlaceWindow(dialog, false, true, kPlaybackDialog);
  const int32_t type = st.run.calculationType & 0xFF;
  win::SetWindowText(dialog, type == 7   ? "Langevin Dynamics Playback"
                             : type == 8 ? "Monte Carlo Playback"
                                         : "Molecular Dynamics Playback");
  const char* name = GetSnapshotFileName();
  win::SetDlgItemText(dialog, kPlayFileName, name != nullptr ? name : "");
  // Frames count from 0, so 101 frames end at 100; an empty file gives 0.
  const int32_t last = std::max(0, st.header.frameCount - 1);
  win::SetDlgItemInt(dialog, kPlayLastFrame, last);
  if (type == 8) {
    p.perFrame = st.header.stepsPerFrame;
    win::SetDlgItemText(dialog, kPlayStepLabel, "Update period:");
    win::SetDlgItemText(dialog, kPlayStepUnit, "steps");
  } else {
    // With 10 steps per frame and a time step of 0.001 ps, a frame stands for 0.01 ps and 101
    // frames end at 1 ps.
    p.perFrame = st.header.stepsPerFrame * st.run.timeStep;
    win::SetDlgItemText(dialog, kPlayStepLabel, "Step size:");
    win::SetDlgItemText(dialog, kPlayStepUnit, "ps");
  }
  // A file without a step per frame is played by frame numbers.
  if (!(p.perFrame > 0) || !std::isfinite(p.perFrame)) p.perFrame = 1;
  p.endOfFile = last * p.perFrame;
  SetReal(dialog, kPlayStepPerFrame, p.perFrame);
  // The former start is kept and shown as a time, while the end goes back to the last frame at
  // each opening.
  SetReal(dialog, kPlayStart, st.playbackStart * p.perFrame);
  SetReal(dialog, kPlayEnd, p.endOfFile);
  st.playbackEnd = last;
  LimitDialogItemText(dialog, kPlayStart, 13);
  LimitDialogItemText(dialog, kPlayEnd, 13);
  win::CheckDlgButton(dialog, kPlayMovie, 0);
  EnableItems(dialog, 4107, 4111, false);
  win::SetDlgItemInt(dialog, kPlayFrameRate, GetAviFrameRate());
  win::SetDlgItemText(dialog, kPlayMovieName, GetAviFileName().empty() ? "dynamics.avi" : GetAviFileName());
  FocusDialogItem(dialog, win::IDOK);
}

bool ConfirmPlayback(win::WindowHandle dialog, PlaybackDialog& p) {
  SnapshotState& st = ComputeRuns().snapshots;
  double start = 0, end = 0;
  if (!GetDialogItemDouble(dialog, &start, kPlayStart, 0, p.endOfFile, 0, true)) return false;
  // The start is the lower limit, so the range cannot run backward.
  if (!GetDialogItemDouble(dialog, &end, kPlayEnd, start, p.endOfFile, 0, true)) return false;
  const bool movie = win::IsDlgButtonChecked(dialog, kPlayMovie) == win::BST_CHECKED;
  long rate = 0;
  std::string movieName;
  // Rate and name are checked only for a movie; a disabled field with a bad value does not block
  // playback.
  if (movie) {
    if (!GetDialogItemLong(dialog, &rate, kPlayFrameRate, 10, 60)) return false;
    movieName = win::GetDlgItemText(dialog, kPlayMovieName, 261);
    if (movieName.empty()) {
      ShowWarning(kWarnMovieNameMissing);
      FocusDialogItem(dialog, kPlayMovieName);
      return false;
    }
  }
  const int32_t last = std::max(0, st.header.frameCount - 1);
  // Times go back to the nearest frame: 0.254 at 0.01 per frame is 25.4 and gives 25. The clamp
  // keeps the result within the file.
  st.playbackStart = static_cast<int32_t>(std::clamp<int64_t>(RoundHalfAway(start / p.perFrame), 0, last));
  st.playbackEnd = static_cast<int32_t>(std::clamp<int64_t>(RoundHalfAway(end / p.perFrame), 0, last));
  NotifyStateVariableChanged(kItemDynamicsPlaybackStart);
  NotifyStateVariableChanged(kItemDynamicsPlaybackEnd);
  // Also called without a movie, which switches off a recording set by an earlier playback.
  SetAviRecording(movie ? 1 : 0);
  if (movie) {
    SetAviFrameRate(static_cast<int32_t>(rate));
    SetAviFileName(movieName);
  }
  return true;
}

intptr_t PlaybackProc(PlaybackDialog& p, win::WindowHandle dialog, uint32_t message, win::WParam w) {
  if (message == win::WM_INITDIALOG) {
    OpenPlayback(dialog, p);
    return 0;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  if (id == kPlayMovie) {
    EnableItems(dialog, 4107, 4111, win::IsDlgButtonChecked(dialog, kPlayMovie) == win::BST_CHECKED);
    return 1;
  }
  if (id == win::IDOK) {
    if (!ConfirmPlayback(dialog, p)) return 1;
    PlaceWindow(dialog, false, false, kPlaybackDialog);
    win::EndDialog(dialog, win::IDOK);
    return 1;
  }
  if (id == win::IDCANCEL) {
    PlaceWindow(dialog, false, false, kPlaybackDialog);
    win::EndDialog(dialog, win::IDCANCEL);
    return 1;
  }
  return 0;
}

// ---- Templates ----------------------------------------------------------------------------------

void RegisterRunDialogTemplates() {
  {
    win::DialogTemplate t{kOptimizationDialog, "Molecular Mechanics Optimization", {}};
    // The order is part of the data: a button's position here is the optimizer number stored in
    // the run record, from 0 for steepest descent to 5.
    const char* optimizers[] = {"&Steepest descent",  "&Fletcher-Reeves",       "&Polak-Ribiere",
                                "&Block-diagonal",    "&Eigenvector following", "&Conjugate Directions"};
    for (int i = 0; i < 6; ++i)
      t.controls.push_back(win::TemplateControl(kOptimizerFirst + i, ControlKind::RadioButton, optimizers[i], i, 0,
                                                i == 0));
    t.controls.push_back(win::TemplateControl(kBlockDiagonalNote, ControlKind::StaticText, "(Newton-Raphson)", 3, 1));
    AddRow(&t, 0, "&RMS gradient:", kOptimRmsGradient, 0, "", 6);
    AddRow(&t, 0, "&Maximum cycles:", kOptimMaxCycles, 0, "", 7);
    AddRow(&t, 0, "Screen &refresh period:", kOptimRefresh, 0, "", 8);
    t.controls.push_back(win::TemplateControl(kOptimVacuo, ControlKind::RadioButton, "In &vacuo", 9, 0, true));
    t.controls.push_back(
        win::TemplateControl(kOptimPeriodic, ControlKind::RadioButton, "&Periodic boundary conditions", 9, 1));
    t.controls.push_back(win::TemplateControl(kOptimVariable, ControlKind::Button, "Va&riable...", 5, 1));
    t.controls.push_back(win::TemplateControl(win::IDOK, ControlKind::DefaultButton, "OK", 10, 0));
    t.controls.push_back(win::TemplateControl(win::IDCANCEL, ControlKind::Button, "Cancel", 10, 1));
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kDynamicsOptionsDialog, "Molecular Dynamics Options", {}};
    AddRow(&t, kDynHeatLabel, "&Heat time:", kDynHeat, 4099, "ps", 0);
    AddRow(&t, kDynRunLabel, "Ru&n time:", kDynRun, 4102, "ps", 1);
    AddRow(&t, kDynCoolLabel, "&Cool time:", kDynCool, 4105, "ps", 2);
    AddRow(&t, kDynStepLabel, "&Step size:", kDynStep, kDynStepUnit, "ps", 3);
    AddRow(&t, 4110, "Startin&g temperature:", kDynStarting, 4112, "K", 0, 3);
    AddRow(&t, 4113, "Si&mulation temperature:", kDynSimulation, 4115, "K", 1, 3);
    AddRow(&t, 4116, "F&inal temperature:", kDynFinal, 4118, "K", 2, 3);
    AddRow(&t, 4119, "Temperature ste&p:", kDynTemperatureStep, 4121, "K", 3, 3);
    t.controls.push_back(win::TemplateControl(kDynVacuo, ControlKind::RadioButton, "In &vacuo", 4, 0, true));
    t.controls.push_back(
        win::TemplateControl(kDynPeriodic, ControlKind::RadioButton, "Periodic &boundary conditions", 4, 1));
    t.controls.push_back(
        win::TemplateControl(kDynConstantTemperature, ControlKind::CheckBox, "Constant temperat&ure", 5, 0));
    AddRow(&t, 4126, "Bath rela&xation time:", kDynBath, 4128, "ps", 5, 3);
    t.controls.push_back(win::TemplateControl(kDynRestart, ControlKind::CheckBox, "&Restart", 6, 0));
    AddRow(&t, kDynPeriodLabel, "Data collect&ion period:", kDynPeriod, 4132, "steps", 7);
    AddRow(&t, 4133, "Scr&een refresh period:", kDynRefresh, 4135, "steps", 8);
    AddRow(&t, 4140, "&Friction coefficient:", kDynFriction, 4141, "ps", 6, 3);
    // The exponent of the ps unit before it; as 4142 it lies at the end of the range enabled with
    // the friction field.
    t.controls.push_back(win::TemplateControl(4142, ControlKind::StaticText, "-1", 6, 6));
    AddRow(&t, kDynSeedLabel, "Ran&dom seed:", kDynSeed, 0, "", 7, 3);
    t.controls.push_back(win::TemplateControl(kDynPlayback, ControlKind::CheckBox, "Pla&yback", 9, 0));
    t.controls.push_back(win::TemplateControl(kDynSnapshots, ControlKind::Button, "&Snapshots...", 9, 1));
    t.controls.push_back(win::TemplateControl(kDynAverages, ControlKind::Button, "&Averages...", 9, 2));
    t.controls.push_back(win::TemplateControl(win::IDOK, ControlKind::DefaultButton, "&Proceed", 10, 0));
    t.controls.push_back(win::TemplateControl(win::IDCANCEL, ControlKind::Button, "Cancel", 10, 1));
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kPlaybackDialog, "Molecular Dynamics Playback", {}};
    AddRow(&t, 0, "Snapshot file:", kPlayFileName, 0, "", 0);
    // AddRow creates an edit field; without a unit it is the last control, and here it becomes
    // plain text that cannot be edited.
    t.controls.back().kind = ControlKind::StaticText;
    AddRow(&t, 0, "Last frame:", kPlayLastFrame, 0, "", 1);
    t.controls.back().kind = ControlKind::StaticText;
    AddRow(&t, kPlayStepLabel, "Step size:", kPlayStepPerFrame, kPlayStepUnit, "ps", 2);
    // Here the unit comes last, so the field is the one before it.
    t.controls[t.controls.size() - 2].kind = ControlKind::StaticText;
    AddRow(&t, 0, "&Start time:", kPlayStart, 4102, "ps", 3);
    AddRow(&t, 0, "&End time:", kPlayEnd, 4104, "ps", 4);
    t.controls.push_back(win::TemplateControl(kPlayMovie, ControlKind::CheckBox, "Create &Movie", 5, 0));
    AddRow(&t, 4107, "Movie &file:", kPlayMovieName, 0, "", 6);
    AddRow(&t, 4109, "F&rame rate:", kPlayFrameRate, 4111, "frames/s", 7);
    t.controls.push_back(win::TemplateControl(win::IDOK, ControlKind::DefaultButton, "OK", 8, 0));
    t.controls.push_back(win::TemplateControl(win::IDCANCEL, ControlKind::Button, "Cancel", 8, 1));
    win::RegisterDialogTemplate(t);
  }
}

}  // namespace

void ApplyMechanicsRunRecord(const wire::MechanicsRunRecord& record) {
  wire::MechanicsRunRecord& live = Options().run;
  const wire::MechanicsRunRecord old = live;
  // The caller's record may carry the type of its own command; the options' type is kept across
  // the copy.
  const int32_t type = live.calculationType;
  live = record;
  live.calculationType = type;
  const wire::MechanicsRunRecord& n = live;
  // All comparisons are made before the first notification, and the whole record is in place by
  // then, so a listener finds the new values together and cannot influence which changes are
  // announced.
  const std::pair<int32_t, bool> changes[] = {
      {kItemOptimAlgorithm, old.optimizer != n.optimizer},
      {kItemOptimMaxCycles, old.maxCycles != n.maxCycles},
      {kItemOptimConvergence, old.rmsGradient != n.rmsGradient},
      {kItemPeriodicBoundaryConditions, old.periodicBoundaries != n.periodicBoundaries},
      {kItemDynamicsConstantTemperature, old.constantTemperature != n.constantTemperature},
      {kItemDynamicsBathRelaxationTime, old.bathRelaxationTime != n.bathRelaxationTime},
      {kItemDynamicsRestart, old.restart != n.restart},
      {kItemDynamicsSeed, old.randomSeed != n.randomSeed},
      {kItemDynamicsFriction, old.friction != n.friction},
      {kItemDynamicsStartingTemperature, old.startingTemperature != n.startingTemperature},
      {kItemDynamicsSimulationTemperature, old.simulationTemperature != n.simulationTemperature},
      {kItemDynamicsFinalTemperature, old.finalTemperature != n.finalTemperature},
      {kItemDynamicsTemperatureStep, old.temperatureStep != n.temperatureStep},
      {kItemDynamicsHeatTime, old.heatTime != n.heatTime},
      {kItemDynamicsRunTime, old.runTime != n.runTime},
      {kItemDynamicsCoolTime, old.coolTime != n.coolTime},
      {kItemDynamicsTimeStep, old.timeStep != n.timeStep},
      {kItemDynamicsCollectionPeriod, old.dataFrequency != n.dataFrequency},
  };
  for (const auto& [item, changed] : changes)
    if (changed) NotifyStateVariableChanged(item);
}

bool RunOptimizationDialog() {
  // The copy may live on the stack and be captured by reference because the modal call returns
  // only after the dialog has closed.
  OptimizationCopy copy;
  return RunModalDialog(kOptimizationDialog,
                        [&copy](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
                          return OptimizationProc(copy, dialog, message, w);
                        },
                        0) == win::IDOK;
}

bool RunDynamicsOptionsDialog(wire::MechanicsRunRecord& run) {
  // d holds a reference to the caller's record; a confirmed run writes to it, a confirmed playback
  // leaves it alone although the result is true as well.
  DynamicsDialog d{run};
  return RunModalDialog(kDynamicsOptionsDialog,
                        [&d](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
                          return DynamicsProc(d, dialog, message, w);
                        },
                        0) == win::IDOK;
}

bool RunPlaybackDialog() {
  PlaybackDialog p;
  return RunModalDialog(kPlaybackDialog,
                        [&p](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
                          return PlaybackProc(p, dialog, message, w);
                        },
                        0) == win::IDOK;
}

void RegisterRunDialogs() { RegisterRunDialogTemplates(); }

}  // namespace compute
