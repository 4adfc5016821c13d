/*
 * Steps one or two geometric coordinates through a range, computes a single point at each
 * geometry, stores the energies and hands a completed scan to a chart host. ScanCommand picks the
 * route: two to four selected atoms give the one-coordinate scan, an empty selection with a PLOT1
 * selection gives the surface scan. The dialog stores its values in the module's memory on OK, the
 * run reads them from there and afterwards puts the starting geometry back. The scanStopped flag
 * carries a Cancel to the scan loops, so both commands clear it before the dialog and when they
 * end.
 */
#include "compute/runs/potential_scan.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "building/atom_properties.h"
#include "building/bond_geometry.h"
#include "command/change_delivery.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "compute/charts/chart_plots.h"
#include "compute/compute_menu_rules.h"
#include "compute/compute_state.h"
#include "compute/engine_runs.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/named_selections.h"
#include "core/selections.h"
#include "core/status_line.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"
#include "protocol/catalogue.h"

namespace compute {

namespace {

namespace win = platform::win;

// SetBondAngle and SetBondTorsion take radians, while the dialogs, the remembered ranges and the
// stored points hold degrees.
constexpr double kRadiansPerDegree = 0.017453292519943295;

// The values also index the second dimension of ScanMemory::firstTime, so they must stay 0 to 2.
enum Kind { kBond = 0, kAngle = 1, kTorsion = 2 };

struct Remembered {
  double initial = 0;
  double final = 0;
  double step = 0;
};

struct ScanMemory {
  Remembered oneCoordinate;
  Remembered surface[2];
  // First index: 0 for the one-coordinate dialog, 1 for the surface dialog; second index: the
  // Kind. While an entry is true, that dialog proposes values derived from the geometry instead of
  // the remembered ones.
  bool firstTime[2][3] = {{true, true, true}, {true, true, true}};
  double energyRange = 1000;
  // Not owned. While it is null, a finished scan is stored but not drawn.
  PotentialChartHost* host = nullptr;
};
ScanMemory& PotentialScanModule() {
  static ScanMemory memory;
  return memory;
}

// Counts other than 2 and 3 come out as a torsion, so both callers refuse anything outside 2 to 4
// first.
Kind KindOfCount(size_t atoms) { return atoms == 2 ? kBond : (atoms == 3 ? kAngle : kTorsion); }

// The defaults of a coordinate from its current value.
Remembered Defaults(Kind kind, double v) {
  // A bond of 1.5 gives 1.0 to 3.0 by 0.1. For 0.55 the lower end would be 0.05, which is not
  // above 0.1, so it becomes 0.5.
  if (kind == kBond) return {v - 0.5 > 0.1 ? v - 0.5 : 0.5, v + 1.5, 0.1};
  // The value is cut toward zero to a multiple of ten, so the proposed range has round ends: an
  // angle of 109.5 gives 70 to 130, a torsion of -65 gives -120 to 0.
  const double g = std::trunc(v / 10) * 10;
  const double half = kind == kAngle ? 30 : 60;
  return {g - half, g + half, 10};
}

std::string Format(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

// Sets the coordinate of the selected atoms (Å or degrees).
void SetCoordinate(Kind kind, double value) {
  // The setters are given no atoms and work on the current selection, so the caller must have
  // selected the coordinate's atoms.
  if (kind == kBond) SetBondLength(value);
  else if (kind == kAngle) SetBondAngle(value * kRadiansPerDegree);
  else SetBondTorsion(value * kRadiansPerDegree);
}

void SelectOnly(const std::vector<AtomNode*>& atoms) {
  ClearSelection();
  for (AtomNode* a : atoms) SelectAtomInCurrentSelection(a);
  NotifySelectionChanged(0);
}

// Reads one coordinate's three fields by its kind's ranges; false keeps the
// dialog open.
bool ReadCoordinate(win::WindowHandle dialog, Kind kind, int first, int last, int stepId, Remembered* out) {
  // Filled field by field and handed over after the last check, so a refused field leaves *out
  // untouched.
  Remembered r;
  const double low = kind == kBond ? 0.0001 : (kind == kAngle ? 0.0 : -360.0);
  const double high = kind == kBond ? 1000.0 : 360.0;
  if (!GetDialogItemDouble(dialog, &r.initial, first, low, high, 2, true)) return false;
  // The initial value is the lower limit here, so scans run upward; equal ends are allowed and
  // give a single point.
  if (!GetDialogItemDouble(dialog, &r.final, last, r.initial, high, 2, true)) return false;
  // The positive lower limit matters: ScanValues returns no point at all for a step of zero.
  const double stepLow = kind == kBond ? 0.0001 : 0.001;
  const double stepHigh = kind == kBond ? 100.0 : 360.0;
  if (!GetDialogItemDouble(dialog, &r.step, stepId, stepLow, stepHigh, 2, true)) return false;
  *out = r;
  return true;
}

void ReadEnergyRange(win::WindowHandle dialog) {
  double range = 0;
  if (GetDialogItemDouble(dialog, &range, kScanEnergyRangeField, 0.0001, 100000.0, 2, true)) PotentialScanModule().energyRange = range;
}

// One single point at the current geometry: its energy, or a gap. A Cancel
// during the point (the run's own cancel action is installed then) stops the
// scan as well.
ScanPoint ComputePoint(double c1, double c2, bool surface) {
  ComputeState& s = Compute();
  // Starts out as a gap with energy 0 and becomes valid only after a run that ended normally.
  ScanPoint p{c1, c2, 0, true};
  // A point whose run the link ended is a gap; the scan goes on.
  bool ended = false;
  ErrorFrame frame;
  try {
    ended = RunSinglePoint();
  } catch (const NumberedError&) {
  }
  // A NumberedError from the run has been swallowed by now and left ended false, so one failing
  // geometry does not abort the scan; the frame is popped on both paths.
  PopErrorFrame(frame.errorFlag && IsLinkError(GetLastErrorId()) ? 1 : 0);
  if (ended) {
    p.energy = protocol::catalogue::ScansBindingEnergy(s.computedWith.calculationMethod) ? s.results.bindingEnergy
                                                                                         : s.results.totalEnergy;
    p.failed = false;
  } else if (s.computationCancelled) {
    // Both scans test this flag before the next geometry; the cancelled point itself is returned
    // as a gap.
    s.scanStopped = true;
  } else if (!s.scanStopped) {
    if (surface) ShowStructureStatus(kStatusSurfacePointFailed, c1, c2);
    else ShowStructureStatus(kStatusScanPointFailed, c1);
  }
  return p;
}

// The atoms must be selected on entry and are selected again on return. `start` has to be measured
// beforehand, because the loop overwrites the geometry.
void RunOneCoordinateScan(Kind kind, const std::vector<AtomNode*>& atoms, const Remembered& r, double start) {
  PotentialScan& scan = ComputeRuns().scan;
  scan = {};
  scan.columns = 1;
  scan.step1 = r.step;
  for (double value : ScanValues(r.initial, r.final, r.step)) {
    if (Compute().scanStopped) break;
    SetCoordinate(kind, value);
    // The point is computed with nothing selected. The atoms are selected again below because
    // SetCoordinate acts on the selection, also in the call that restores the start value.
    SelectOnly({});
    RequestRedraw();
    scan.points.push_back(ComputePoint(value, 0, false));
    ++scan.rows;
    SelectOnly(atoms);
  }
  SetCoordinate(kind, start);
  scan.stopped = Compute().scanStopped;
}

win::DialogProc OneCoordinateProc(Kind kind, const std::vector<AtomNode*>& atoms) {
  return [kind, atoms](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    ScanMemory& m = PotentialScanModule();
    if (message == win::WM_INITDIALOG) {
      // MeasureSelection fits here because the atoms to scan are still selected while the dialog
      // opens.
      if (m.firstTime[0][kind]) m.oneCoordinate = Defaults(kind, MeasureSelection());
      win::SetDlgItemText(dialog, kScanInitialField, Format(m.oneCoordinate.initial));
      win::SetDlgItemText(dialog, kScanFinalField, Format(m.oneCoordinate.final));
      win::SetDlgItemText(dialog, kScanStepField, Format(m.oneCoordinate.step));
      win::SetDlgItemText(dialog, kScanEnergyRangeField, Format(m.energyRange));
      return 1;
    }
    if (message != win::WM_COMMAND) return 0;
    const int id = static_cast<int>(win::LowWord(w));
    if (id == win::IDCANCEL) {
      Compute().scanStopped = true;
      win::EndDialog(dialog, 0);
      return 1;
    }
    if (id != win::IDOK) return 0;
    Remembered r;
    // Returning 1 without EndDialog marks the message as handled and keeps the dialog open for a
    // correction.
    if (!ReadCoordinate(dialog, kind, kScanInitialField, kScanFinalField, kScanStepField, &r)) return 1;
    ReadEnergyRange(dialog);
    m.oneCoordinate = r;
    // Cleared on OK only, so after a Cancel the next dialog again proposes values from the
    // geometry.
    m.firstTime[0][kind] = false;
    win::EndDialog(dialog, win::IDOK);
    return 1;
  };
}


// ---- The two-coordinate scan ------------------------------------------------------------------

constexpr const char* kFirstPlotName = "PLOT1";
constexpr const char* kSecondPlotName = "PLOT2";
// The controls of the second coordinate: disabled when there is no "PLOT2".
constexpr int kPlot2Caption = 4156;
// The labels have ids of their own so that EnablePlot2 can disable them along with their fields.
constexpr int kPlot2InitialLabel = 4157;
constexpr int kPlot2FinalLabel = 4158;
constexpr int kPlot2StepLabel = 4159;

// A coordinate of the surface scan: the atoms of its named selection, in
// the selection's order.
struct Coordinate {
  std::vector<AtomNode*> atoms;
  Kind kind = kBond;
  double start = 0;  // the value before the scan, put back at its end
};

// The atoms of a named selection, or none when it does not exist or does
// not name two to four atoms.
bool CollectCoordinate(const char* name, Coordinate* out) {
  NamedSelection* list = FindNamedSelection(name);
  if (list == nullptr) return false;
  // A missing name has returned before the selection is touched. From here on the current
  // selection serves as a workspace and is left empty; ScanCommand takes this path only when no
  // atoms are selected, so no selection is lost.
  ClearSelection();
  SelectNamedSelection(name);
  std::vector<AtomNode*> atoms = SelectedAtoms(true);
  ClearSelection();
  NotifySelectionChanged(0);
  if (atoms.size() < 2 || atoms.size() > 4) return false;
  out->atoms = std::move(atoms);
  out->kind = KindOfCount(out->atoms.size());
  out->start = MeasureAtomList(list);
  return true;
}

void SetCoordinateOf(const Coordinate& c, double value) {
  SelectOnly(c.atoms);
  SetCoordinate(c.kind, value);
}

struct SurfaceRequest {
  Coordinate first, second;
  bool haveSecond = false;
};

void EnablePlot2(win::WindowHandle dialog, bool on) {
  for (int id : {kPlot2Caption, kPlot2InitialLabel, kPlot2FinalLabel, kPlot2StepLabel, kScan2InitialField,
                 kScan2FinalField, kScan2StepField})
    win::EnableDlgItem(dialog, id, on);
}

win::DialogProc SurfaceProc(const SurfaceRequest& request) {
  return [request](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    ScanMemory& m = PotentialScanModule();
    const Coordinate* coordinates[2] = {&request.first, &request.second};
    const int fields[2][3] = {{kScanInitialField, kScanFinalField, kScanStepField},
                              {kScan2InitialField, kScan2FinalField, kScan2StepField}};
    const int used = request.haveSecond ? 2 : 1;
    if (message == win::WM_INITDIALOG) {
      for (int c = 0; c < used; ++c) {
        const Coordinate& k = *coordinates[c];
        if (m.firstTime[1][k.kind]) m.surface[c] = Defaults(k.kind, k.start);
        win::SetDlgItemText(dialog, fields[c][0], Format(m.surface[c].initial));
        win::SetDlgItemText(dialog, fields[c][1], Format(m.surface[c].final));
        win::SetDlgItemText(dialog, fields[c][2], Format(m.surface[c].step));
      }
      win::SetDlgItemText(dialog, kScanEnergyRangeField, Format(m.energyRange));
      EnablePlot2(dialog, request.haveSecond);
      return 1;
    }
    if (message != win::WM_COMMAND) return 0;
    const int id = static_cast<int>(win::LowWord(w));
    if (id == win::IDCANCEL) {
      Compute().scanStopped = true;
      win::EndDialog(dialog, 0);
      return 1;
    }
    if (id != win::IDOK) return 0;
    // Read into temporaries first, so a refused second coordinate or an unequal grid leaves the
    // remembered values unchanged.
    Remembered read[2];
    for (int c = 0; c < used; ++c)
      if (!ReadCoordinate(dialog, coordinates[c]->kind, fields[c][0], fields[c][1], fields[c][2], &read[c])) return 1;
    // The chart of a surface needs as many points on both coordinates: a
    // grid it cannot show is refused before any point is computed.
    if (used == 2) {
      const size_t n1 = ScanValues(read[0].initial, read[0].final, read[0].step).size();
      const size_t n2 = ScanValues(read[1].initial, read[1].final, read[1].step).size();
      // For example, 1 to 2 by 0.1 gives 11 values and 0 to 180 by 10 gives 19, so the warning
      // names both counts and the dialog stays open.
      if (n1 != n2) {
        ShowWarning(kErrUnequalPlotGrid, static_cast<int>(n1), static_cast<int>(n2));
        return 1;
      }
    }
    ReadEnergyRange(dialog);
    for (int c = 0; c < used; ++c) {
      m.surface[c] = read[c];
      m.firstTime[1][coordinates[c]->kind] = false;
    }
    win::EndDialog(dialog, win::IDOK);
    return 1;
  };
}

void RunSurfaceScan(const SurfaceRequest& request) {
  ComputeState& s = Compute();
  PotentialScan& scan = ComputeRuns().scan;
  scan = {};
  const std::vector<double> rows = ScanValues(PotentialScanModule().surface[0].initial, PotentialScanModule().surface[0].final, PotentialScanModule().surface[0].step);
  // The first coordinate forms the rows, the second the columns. Without PLOT2 a single column of
  // value 0 lets the same loops serve one coordinate.
  const std::vector<double> columns =
      request.haveSecond ? ScanValues(PotentialScanModule().surface[1].initial, PotentialScanModule().surface[1].final, PotentialScanModule().surface[1].step)
                         : std::vector<double>{0.0};
  scan.columns = static_cast<int32_t>(columns.size());
  scan.step1 = PotentialScanModule().surface[0].step;
  scan.step2 = request.haveSecond ? PotentialScanModule().surface[1].step : 0;
  for (double value1 : rows) {
    if (s.scanStopped) break;
    SetCoordinateOf(request.first, value1);
    for (double value2 : columns) {
      if (s.scanStopped) break;
      if (request.haveSecond) SetCoordinateOf(request.second, value2);
      SelectOnly({});
      RequestRedraw();
      // If a Cancel ends the third row of a 5-column grid after its second point, 12 points are
      // stored; gaps for columns 2, 3 and 4, counted from 0, bring them to 15.
      scan.points.push_back(ComputePoint(value1, value2, request.haveSecond));
    }
    // A row cut short by a Cancel is filled with gaps: the store stays a grid.
    while (scan.points.size() % columns.size() != 0)
      scan.points.push_back(ScanPoint{value1, columns[scan.points.size() % columns.size()], 0, true});
    ++scan.rows;
    // Put back before the next row, so each row moves the first coordinate with the second at its
    // starting value.
    if (request.haveSecond) SetCoordinateOf(request.second, request.second.start);
  }
  // Reached after a Cancel too, since the loops leave by break.
  SetCoordinateOf(request.first, request.first.start);
  SelectOnly({});
  scan.stopped = s.scanStopped;
}

void SurfaceScanCommand() {
  ComputeState& s = Compute();
  SurfaceRequest request;
  if (!CollectCoordinate(kFirstPlotName, &request.first)) return;
  request.haveSecond = CollectCoordinate(kSecondPlotName, &request.second);
  s.scanStopped = false;
  const intptr_t answer = RunModalDialog(kSurfaceScanDialog, SurfaceProc(request), 0);
  if (answer != win::IDOK || s.scanStopped) {
    s.scanStopped = false;
    return;
  }
  // The values as they are now are the ones put back.
  request.first.start = MeasureAtomList(FindNamedSelection(kFirstPlotName));
  if (request.haveSecond) request.second.start = MeasureAtomList(FindNamedSelection(kSecondPlotName));
  RunCancelHandler previous = SetCancelHandler(CancelPotentialScan);
  // The destructor reinstalls the former handler on every way out, including an exception from the
  // scan.
  struct Ending {
    RunCancelHandler previous;
    ~Ending() { SetCancelHandler(previous); }
  } ending{previous};
  RunSurfaceScan(request);
  const bool stopped = s.scanStopped;
  s.scanStopped = false;
  // A stopped scan stays in the store, marked as stopped, but is not drawn.
  if (stopped) return;
  if (!request.haveSecond) {
    // One coordinate only: the curve of the one-coordinate scan, whose
    // remembered range becomes this one.
    PotentialScanModule().oneCoordinate = PotentialScanModule().surface[0];
  }
  if (PotentialScanModule().host != nullptr) PotentialScanModule().host->ShowPotentialScan(ComputeRuns().scan, PotentialScanModule().energyRange);
}

void ScanCommand() {
  ComputeState& s = Compute();
  const std::vector<AtomNode*> atoms = SelectedAtoms(true);
  if (atoms.empty() && FindNamedSelection(kFirstPlotName) != nullptr) {
    SurfaceScanCommand();
    return;
  }
  if (atoms.size() < 2 || atoms.size() > 4) return;
  const Kind kind = KindOfCount(atoms.size());
  s.scanStopped = false;
  const intptr_t answer =
      RunModalDialog(kind == kBond ? kBondScanDialog : kAngleScanDialog, OneCoordinateProc(kind, atoms), 0);
  if (answer != win::IDOK || s.scanStopped) {
    s.scanStopped = false;
    return;
  }
  // Measured after the dialog and before the first change, while the atoms are still selected.
  const double start = MeasureSelection();
  RunCancelHandler previous = SetCancelHandler(CancelPotentialScan);
  struct Ending {
    RunCancelHandler previous;
    ~Ending() { SetCancelHandler(previous); }
  } ending{previous};
  RunOneCoordinateScan(kind, atoms, PotentialScanModule().oneCoordinate, start);
  const bool stopped = s.scanStopped;
  s.scanStopped = false;
  if (!stopped && PotentialScanModule().host != nullptr) PotentialScanModule().host->ShowPotentialScan(ComputeRuns().scan, PotentialScanModule().energyRange);
}

void RegisterTemplates() {
  const char* captions[] = {"Bond Length Potential", "Angle Potential"};
  const int numbers[] = {kBondScanDialog, kAngleScanDialog};
  for (int i = 0; i < 2; ++i) {
    win::DialogTemplate t{numbers[i], captions[i], {}};
    win::AddLabelledField(&t.controls, kScanInitialField, win::ControlKind::Edit, "&Initial value:", 0, 0);
    win::AddLabelledField(&t.controls, kScanFinalField, win::ControlKind::Edit, "&Final value:", 1, 0);
    win::AddLabelledField(&t.controls, kScanStepField, win::ControlKind::Edit, "&Step size:", 2, 0);
    win::AddLabelledField(&t.controls, kScanEnergyRangeField, win::ControlKind::Edit, "&Energy range:", 3, 0);
    t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 4, 0));
    t.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 4, 1));
    win::RegisterDialogTemplate(t);
  }
  win::DialogTemplate t{kSurfaceScanDialog, "Potential Energy Surface", {}};
  auto& c = t.controls;
  c.push_back(win::TemplateControl(0, win::ControlKind::StaticText, "Plot 1", 0, 0));
  win::AddLabelledField(&c, kScanInitialField, win::ControlKind::Edit, "&Initial value:", 1, 0);
  win::AddLabelledField(&c, kScanFinalField, win::ControlKind::Edit, "&Final value:", 2, 0);
  win::AddLabelledField(&c, kScanStepField, win::ControlKind::Edit, "&Step size:", 3, 0);
  // Built control by control because AddLabelledField takes no id for the label, and EnablePlot2
  // needs one.
  c.push_back(win::TemplateControl(kPlot2Caption, win::ControlKind::StaticText, "Plot 2", 0, 2));
  c.push_back(win::TemplateControl(kPlot2InitialLabel, win::ControlKind::StaticText, "I&nitial value:", 1, 2));
  c.push_back(win::TemplateControl(kScan2InitialField, win::ControlKind::Edit, "", 1, 3));
  c.push_back(win::TemplateControl(kPlot2FinalLabel, win::ControlKind::StaticText, "Fi&nal value:", 2, 2));
  c.push_back(win::TemplateControl(kScan2FinalField, win::ControlKind::Edit, "", 2, 3));
  c.push_back(win::TemplateControl(kPlot2StepLabel, win::ControlKind::StaticText, "S&tep size:", 3, 2));
  c.push_back(win::TemplateControl(kScan2StepField, win::ControlKind::Edit, "", 3, 3));
  win::AddLabelledField(&c, kScanEnergyRangeField, win::ControlKind::Edit, "&Energy range:", 4, 0);
  c.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 5, 0));
  c.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 5, 1));
  win::RegisterDialogTemplate(t);
}

// The plot dialog shows a one-coordinate scan as a curve; a failed point is
// a gap in it.
class PlotDialogHost : public PotentialChartHost {
 public:
  void ShowPotentialScan(const PotentialScan& scan, double energyRange) override {
    if (scan.points.empty() || scan.columns < 1) return;
    if (scan.columns > 1) {
      ShowSurface(scan, energyRange);
      return;
    }
    charts::OneCoordinateSeries series;
    series.start = scan.points.front().coordinate1;
    series.end = scan.points.back().coordinate1;
    // The spacing is taken from the points: 0, 4, 8 and 12 give 12 / 3 = 4. A single point has
    // none, and 1.0 avoids a division by zero.
    series.step = scan.points.size() > 1 ? (series.end - series.start) / static_cast<double>(scan.points.size() - 1)
                                         : 1.0;
    // NaN marks a gap; the energy 0 stored with a failed point would look like a real value.
    for (const ScanPoint& p : scan.points)
      series.values.push_back(p.failed ? std::numeric_limits<double>::quiet_NaN() : p.energy);
    series.outlierMargin = energyRange;
    charts::ShowOneCoordinatePlot(charts::PlotKind::Scan, series);
  }

 private:
  static void ShowSurface(const PotentialScan& scan, double energyRange) {
    const auto columns = static_cast<size_t>(scan.columns);
    // Rows are found by division below, so a store that is not exactly rows times columns is not
    // drawn.
    if (scan.rows < 1 || scan.points.size() != static_cast<size_t>(scan.rows) * columns) return;
    charts::TwoCoordinateGrid grid;
    grid.start1 = scan.points.front().coordinate1;
    grid.end1 = scan.points.back().coordinate1;
    grid.step1 = scan.step1;
    grid.start2 = scan.points.front().coordinate2;
    grid.end2 = scan.points[columns - 1].coordinate2;
    grid.step2 = scan.step2;
    grid.values.assign(static_cast<size_t>(scan.rows), {});
    for (size_t i = 0; i < scan.points.size(); ++i) {
      const ScanPoint& p = scan.points[i];
      // With 5 columns, point 12 goes to row 12 / 5 = 2 and becomes its third value.
      grid.values[i / columns].push_back(p.failed ? std::numeric_limits<double>::quiet_NaN() : p.energy);
    }
    grid.outlierMargin = energyRange;
    charts::ShowTwoCoordinatePlot(grid, protocol::catalogue::IsQuantum(Compute().computedWith.calculationMethod));
  }
};

}  // namespace

void SetPotentialChartHost(PotentialChartHost* host) { PotentialScanModule().host = host; }

PotentialChartHost& PlotDialogChartHost() {
  static PlotDialogHost host;
  return host;
}

double ScanEndValue(double initial, double final, double step) {
  const double d = final - initial;
  // A range of whole steps stays whole although its quotient may come out a
  // hair below the integer (0.3 / 0.1).
  const double n = std::trunc(std::abs(d) / step + 1 + 1e-9);
  // x - n is the part of a step left over after the last whole one. From 0 to 10 by 4 it is 3.5 -
  // 3 = 0.5, so the end becomes 14 and the scan visits 0, 4, 8 and 12; by 3 it is about 0.33 and
  // the end stays 10.
  const double x = d / step + 1;
  return x - n >= 0.5 ? final + step : final;
}

std::vector<double> ScanValues(double initial, double final, double step) {
  std::vector<double> values;
  // The negated test also catches NaN. A zero or negative step would never get past the end, and
  // the loop would not finish.
  if (!(step > 0)) return values;
  const double end = ScanEndValue(initial, final, step);
  // Each value from its index: summed steps drift, and 0.9 + 0.1 + 0.1
  // would already lie past 1.1 and lose the last point.
  const double slack = step * 1e-9;
  for (int64_t i = 0;; ++i) {
    const double value = initial + static_cast<double>(i) * step;
    // The slack keeps a last value that rounding has put a hair above the end.
    if (value > end + slack) break;
    values.push_back(value);
  }
  return values;
}

void PotentialPlotCommand() { ScanCommand(); }

void ResetPotentialScans() {
  // The chart host is not a remembered value, so it is carried over the reset.
  PotentialChartHost* host = PotentialScanModule().host;
  PotentialScanModule() = ScanMemory{};
  PotentialScanModule().host = host;
}

void RegisterPotentialScans() {
  ResetPotentialScans();
  RegisterTemplates();
  RegisterMenuCommand({.id = kMenuComputePotential,
                       .caption = "Pote&ntial...",
                       .place = {MenuBarMenu::Compute, 1, 5},
                       .handler = [](int32_t) { PotentialPlotCommand(); },
                       .enabled = compute_menu::HasPotentialCoordinates});
}

}  // namespace compute
