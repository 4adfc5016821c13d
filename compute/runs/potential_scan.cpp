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
#include "compute/compute_state.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/named_selections.h"
#include "core/selections.h"
#include "core/status_line.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"

namespace {

namespace win = platform::win;

constexpr double kRadiansPerDegree = 0.017453292519943295;

enum Kind { kBond = 0, kAngle = 1, kTorsion = 2 };

struct Remembered {
  double initial = 0;
  double final = 0;
  double step = 0;
};

struct ScanMemory {
  Remembered oneCoordinate;
  Remembered surface[2];
  bool firstTime[2][3] = {{true, true, true}, {true, true, true}};
  double energyRange = 1000;
  PotentialChartHost* host = nullptr;
};
ScanMemory& M() {
  static ScanMemory memory;
  return memory;
}

Kind KindOfCount(size_t atoms) { return atoms == 2 ? kBond : (atoms == 3 ? kAngle : kTorsion); }

// The defaults of a coordinate from its current value.
Remembered Defaults(Kind kind, double v) {
  if (kind == kBond) return {v - 0.5 > 0.1 ? v - 0.5 : 0.5, v + 1.5, 0.1};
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
  Remembered r;
  const double low = kind == kBond ? 0.0001 : (kind == kAngle ? 0.0 : -360.0);
  const double high = kind == kBond ? 1000.0 : 360.0;
  if (!GetDialogItemDouble(dialog, &r.initial, first, low, high, 2, true)) return false;
  if (!GetDialogItemDouble(dialog, &r.final, last, r.initial, high, 2, true)) return false;
  const double stepLow = kind == kBond ? 0.0001 : 0.001;
  const double stepHigh = kind == kBond ? 100.0 : 360.0;
  if (!GetDialogItemDouble(dialog, &r.step, stepId, stepLow, stepHigh, 2, true)) return false;
  *out = r;
  return true;
}

void ReadEnergyRange(win::WindowHandle dialog) {
  double range = 0;
  if (GetDialogItemDouble(dialog, &range, kScanEnergyRangeField, 0.0001, 100000.0, 2, true)) M().energyRange = range;
}

// One single point at the current geometry: its energy, or a gap.
ScanPoint ComputePoint(double c1, double c2) {
  ScanPoint p{c1, c2, 0, true};
  if (RunSinglePoint()) {
    const ComputeState& s = Compute();
    p.energy = s.calculationMethod == 1 ? s.results.bindingEnergy : s.results.totalEnergy;
    p.failed = false;
  } else if (!Compute().scanStopped && !Compute().computationCancelled) {
    ShowStructureStatus(kStatusScanPointFailed, c1);
  }
  return p;
}

void RunOneCoordinateScan(Kind kind, const std::vector<AtomNode*>& atoms, const Remembered& r, double start) {
  PotentialScan& scan = ComputeRuns().scan;
  scan = {};
  scan.columns = 1;
  for (double value : ScanValues(r.initial, r.final, r.step)) {
    if (Compute().scanStopped) break;
    SetCoordinate(kind, value);
    SelectOnly({});
    RequestRedraw();
    scan.points.push_back(ComputePoint(value, 0));
    ++scan.rows;
    SelectOnly(atoms);
  }
  SetCoordinate(kind, start);
  scan.stopped = Compute().scanStopped;
}

win::DialogProc OneCoordinateProc(Kind kind, const std::vector<AtomNode*>& atoms) {
  return [kind, atoms](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    ScanMemory& m = M();
    if (message == win::WM_INITDIALOG) {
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
    if (!ReadCoordinate(dialog, kind, kScanInitialField, kScanFinalField, kScanStepField, &r)) return 1;
    ReadEnergyRange(dialog);
    m.oneCoordinate = r;
    m.firstTime[0][kind] = false;
    win::EndDialog(dialog, win::IDOK);
    return 1;
  };
}

void ScanCommand() {
  ComputeState& s = Compute();
  const std::vector<AtomNode*> atoms = SelectedAtoms(true);
  if (atoms.size() < 2 || atoms.size() > 4) return;
  const Kind kind = KindOfCount(atoms.size());
  s.scanStopped = false;
  const intptr_t answer =
      RunModalDialog(kind == kBond ? kBondScanDialog : kAngleScanDialog, OneCoordinateProc(kind, atoms), 0);
  if (answer != win::IDOK || s.scanStopped) {
    s.scanStopped = false;
    return;
  }
  const double start = MeasureSelection();
  RunCancelHandler previous = SetCancelHandler(CancelPotentialScan);
  struct Ending {
    RunCancelHandler previous;
    ~Ending() { SetCancelHandler(previous); }
  } ending{previous};
  RunOneCoordinateScan(kind, atoms, M().oneCoordinate, start);
  const bool stopped = s.scanStopped;
  s.scanStopped = false;
  if (!stopped && M().host != nullptr) M().host->ShowPotentialScan(ComputeRuns().scan, M().energyRange);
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
}

// The plot dialog shows a one-coordinate scan as a curve; a failed point is
// a gap in it.
class PlotDialogHost : public PotentialChartHost {
 public:
  void ShowPotentialScan(const PotentialScan& scan, double energyRange) override {
    if (scan.points.empty() || scan.columns != 1) return;
    charts::OneCoordinateSeries series;
    series.start = scan.points.front().coordinate1;
    series.end = scan.points.back().coordinate1;
    series.step = scan.points.size() > 1 ? (series.end - series.start) / static_cast<double>(scan.points.size() - 1)
                                         : 1.0;
    for (const ScanPoint& p : scan.points)
      series.values.push_back(p.failed ? std::numeric_limits<double>::quiet_NaN() : p.energy);
    series.outlierMargin = energyRange;
    charts::ShowOneCoordinatePlot(charts::PlotKind::Scan, series);
  }
};

}  // namespace

void SetPotentialChartHost(PotentialChartHost* host) { M().host = host; }

PotentialChartHost& PlotDialogChartHost() {
  static PlotDialogHost host;
  return host;
}

double ScanEndValue(double initial, double final, double step) {
  const double d = final - initial;
  const double n = std::trunc(std::abs(d) / step + 1);
  const double x = d / step + 1;
  return x - n >= 0.5 ? final + step : final;
}

std::vector<double> ScanValues(double initial, double final, double step) {
  std::vector<double> values;
  if (!(step > 0)) return values;
  const double end = ScanEndValue(initial, final, step);
  for (double value = initial; value <= end; value += step) values.push_back(value);
  return values;
}

void PotentialPlotCommand() { ScanCommand(); }

void ResetPotentialScans() {
  PotentialChartHost* host = M().host;
  M() = ScanMemory{};
  M().host = host;
}

void RegisterPotentialScans() {
  ResetPotentialScans();
  RegisterTemplates();
  RegisterMenuCommand({.id = kMenuComputePotential, .handler = [](int32_t) { PotentialPlotCommand(); }});
}
