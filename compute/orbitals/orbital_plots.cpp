/*
 * Evaluates a function of the electrons in space, either on a 3-D grid or on one plane, and passes
 * the values to the view. Each entry point checks the view and its source, the quantum module or
 * the Slater model, wraps that source as a SheetEvaluator and gives it to a shared driver. The
 * grid driver runs the evaluator on a worker and stores finished sheets on the calling thread,
 * while the plane driver calls it directly. The chosen function, the orbital and the plane are
 * kept in the quantum options, and contour values in a static state.
 */
#include "compute/orbitals/orbital_plots.h"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "command/main_loop.h"
#include "command/ui_helpers.h"
#include "command/change_delivery.h"
#include "command/state_variable_table.h"
#include "compute/compute_state.h"
#include "compute/options/option_state.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/plot_grids.h"
#include "compute/orbitals/quantum_module.h"
#include "compute/orbitals/slater_density.h"
#include "core/error_frames.h"
#include "core/selections.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "softrender/plot_grid_source.h"
#include "softrender/plot_settings.h"
#include "softrender/view_services.h"
#include "view/display_state.h"
#include "view/plotted_values.h"

namespace compute {

namespace {

// One flag shared by both threads, hence atomic. The worker reads it between sheets, so a stop
// takes effect once the sheet in progress is finished.
std::atomic<bool>& Stop() {
  static std::atomic<bool> stop{false};
  return stop;
}

}  // namespace

void CancelPlotGrid() {
  // Two flags are needed: this one ends the worker's loop, and computationCancelled makes the
  // driver treat the grid as stopped even if every sheet had already been stored.
  Stop() = true;
  Compute().computationCancelled = true;
}

bool CheckOrbitalPlotAllowed(bool contour) {
  if (IsStereo()) {
    ShowWarning(contour ? kWarnContourStereo : kWarnIsosurfaceStereo);
    return false;
  }
  if (IsPerspective()) {
    ShowWarning(contour ? kWarnContourPerspective : kWarnIsosurfacePerspective);
    return false;
  }
  return true;
}

// Answers 0 for functions that don't depend on an orbital. The sign carries the spin, so callers
// need no second value: beta orbital 3 becomes -3. The beta choice is ignored when the stored
// orbitals have only one spin set.
int32_t PlottedOrbitalNumber() {
  const auto& q = Options().quantum;
  if (q.graphKind != kPlotOrbital && q.graphKind != kPlotOrbitalSquared) return 0;
  const bool beta = q.betaOrbitals != 0 && StoredOrbitals().spins == 2;
  const int32_t number = GetOrbitalNumber(q.graphOrbitalKind, q.graphOrbitalNumber, beta);
  return beta ? -number : number;
}

int32_t ComputePlotGrid(int32_t graphKind, const SheetEvaluator& sheet) {
  ComputeState& s = Compute();
  protocol::wire::QuantumOptionRecord& q = Options().quantum;
  PlotGridSettings& p = GetPlotGridSettings();
  if (p.gridChosen == 0) SetDefaultGrid();
  ClearPlottedGrids();
  const int32_t nx = p.pointsX, ny = p.pointsY, nz = p.pointsZ;
  const double step = p.gridStep, x0 = p.origin.x, y0 = p.origin.y, z0 = p.origin.z;
  // The grid's size, origin and steps are copied into the quantum options, so these describe the
  // grid now being computed. The 3-D grid lies along the axes, with the same step in each
  // direction.
  q.horizontalGrid = nx;
  q.verticalGrid = ny;
  q.contourCount = nz;
  q.planeOrigin = {x0, y0, z0};
  q.horizontalStep = {step, 0, 0};
  q.verticalStep = {0, step, 0};

  const bool twoPasses = graphKind == kPlotElectrostaticPotential;
  // The potential needs every sheet twice, once for each function. With nz = 20 the progress range
  // is 40.
  const int32_t total = twoPasses ? 2 * nz : nz;
  DrawingProgress& progress = DrawingProgressRole().Get();
  progress.SetRange(total);
  progress.SetPosition(0);

  // Busy while the worker reads the module: the busy rules refuse the
  // commands that would change the system or the orbitals under it.
  const bool wasBusy = s.busy;
  s.busy = true;
  SetGridComputing(true);
  AllocatePlotGrid(graphKind);
  // Both flags must be cleared before the worker starts. The end of every run leaves Stop() set,
  // so without this the next worker would quit before its first sheet.
  s.computationCancelled = false;
  Stop() = false;
  CancelHandler previous = SetCancelHandler(CancelPlotGrid);

  // The sheets on a worker; each finished sheet waits in `done` for the
  // user-interface thread to store it.
  std::vector<std::vector<double>> sheets(total);
  std::atomic<int32_t> finished{0};
  std::atomic<bool> failed{false};
  std::thread worker([&] {
    const double stepA[3] = {step, 0, 0}, stepB[3] = {0, step, 0};
    for (int32_t i = 0; i < total && !Stop(); ++i) {
      // Sheets below nz belong to the potential, the rest to the density, and the remainder puts
      // both passes on the same heights. With nz = 20, sheet 25 is density at z0 + 5 * step.
      const bool mappedPass = twoPasses && i < nz;
      const int32_t kind = twoPasses ? (mappedPass ? kPlotElectrostaticPotential : kPlotTotalChargeDensity) : graphKind;
      const double origin[3] = {x0, y0, z0 + (i % nz) * step};
      sheets[i].assign(size_t(nx) * ny, 0.0);
      if (!sheet(origin, stepA, stepB, nx, ny, kind, sheets[i].data())) {
        failed = true;
        break;
      }
      // Published only after the sheet is completely written. The storing thread touches just the
      // sheets below this count, so it never sees a half-filled one.
      finished = i + 1;
    }
  });

  int32_t stored = 0;
  bool ok = true;
  ErrorFrame frame;
  try {
    while (stored < total) {
      // Read once per round; several sheets may have been finished since the last one, and the
      // inner loop stores all of them in order.
      const int32_t ready = finished;
      for (; stored < ready; ++stored) {
        StorePlotGridValues(sheets[stored].data(), twoPasses && stored < nz);
        // Swapping with an empty vector gives the memory back at once, whereas clear() would keep
        // the capacity. A large grid is thus not held twice for longer than needed.
        std::vector<double>().swap(sheets[stored]);
        progress.SetPosition(stored + 1);
      }
      if (stored == total || failed) break;
      // Handling messages here is what lets a cancel arrive during the computation, so both flags
      // are tested right afterwards. An error raised by a handler is caught below, so that the
      // worker is still joined.
      PumpMessages(10);
      if (Stop() || s.computationCancelled) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } catch (const NumberedError&) {
    ok = false;
  }
  // The order matters: the flag first, then the join, or an early exit would wait for all the
  // remaining sheets. Joining is required on every path here, because destroying a running
  // std::thread ends the program.
  Stop() = true;
  worker.join();
  PopErrorFrame(1);
  SetCancelHandler(previous);
  s.busy = wasBusy;

  // Success needs all of these together. A cancel that comes after the last sheet was stored still
  // drops the grid.
  ok = ok && !failed && stored == total && !s.computationCancelled;
  SetGridComputing(false);
  if (ok) {
    ok = AppendPlotGridSheet();
    // The grid is done: its "computing" line goes from the status line.
    ShowStatusLine("");
    if (ok) {
      p.showIsosurface = 1;
      RedrawPlot();
    }
  } else {
    AbandonPlotGrid();
    ShowStatusText(kMsgPlotGridStopped);
  }
  s.computationCancelled = false;
  progress.SetPosition(0);
  return ok ? 1 : 0;
}

int32_t ComputeOrbitalIsosurfaceGrid() {
  const QuantumModuleCalls* m = QuantumModule();
  if (!m || !HasStoredOrbitals() || !CheckOrbitalPlotAllowed(false)) return 0;
  // The module can be without orbitals although the record has them, for instance after an
  // occupancy was assigned. They are handed over again here, provided the basis sizes agree.
  if (!m->hasOrbitals()) {
    const OrbitalRecord& o = StoredOrbitals();
    if (m->basisCount() != o.basisFunctions ||
        !m->setOrbitals(o.OrbitalsPerSpin(), o.coefficients.data(), o.occupancies.data()))
      return 0;
  }
  ShowStatusText(kMsgComputingPlotGrid);
  const int32_t graphKind = Options().quantum.graphKind;
  // Resolved before the worker starts and captured by value. Messages handled during the
  // computation can't switch the orbital halfway through the grid.
  const int32_t orbital = PlottedOrbitalNumber();
  return ComputePlotGrid(graphKind, [m, orbital](const double o[3], const double a[3], const double b[3], int32_t nA,
                                                 int32_t nB, int32_t kind, double* out) {
    return m->evalSheet(o, a, b, nA, nB, kind, orbital, out) != 0;
  });
}

int32_t ComputeAtomicDensityIsosurfaceGrid() {
  if (!CheckOrbitalPlotAllowed(false)) return 0;
  ShowStatusText(kMsgComputingPlotGrid);
  const int32_t graphKind = Options().quantum.graphKind;
  // The Slater model is used here for the potential and the total density only; orbital kinds have
  // no meaning without orbitals.
  if (graphKind != kPlotElectrostaticPotential && graphKind != kPlotTotalChargeDensity) return 0;
  // A std::function must be copyable, and sharing the pointer lets its copies use one model
  // instead of duplicating it. The atoms are taken once, before the first sheet.
  auto model = std::make_shared<SlaterModel>(SlaterModel::FromWorkspace());
  return ComputePlotGrid(graphKind, [model](const double o[3], const double a[3], const double b[3], int32_t nA,
                                            int32_t nB, int32_t kind, double* out) {
    model->EvaluateSheet(o, a, b, nA, nB, kind, out);
    return true;
  });
}

// ---- Contour planes --------------------------------------------------------------------------

namespace {

struct ContourState {
  ContourPlotValues values;
  Vector3 reference{0, 0, 0};
};
ContourState& C() {
  static ContourState s;
  return s;
}

}  // namespace

ContourPlotValues& GetContourPlotValues() { return C().values; }

// The caller must copy the options before changing them. Comparing field by field means that only
// real changes are announced.
void AnnouncePlotChoices(const protocol::wire::QuantumOptionRecord& before) {
  const auto& now = Options().quantum;
  const std::pair<int32_t protocol::wire::QuantumOptionRecord::*, int32_t> fields[] = {
      {&protocol::wire::QuantumOptionRecord::graphKind, kItemGraphKind},
      {&protocol::wire::QuantumOptionRecord::graphOrbitalKind, kItemGraphOrbital},
      {&protocol::wire::QuantumOptionRecord::graphOrbitalNumber, kItemGraphOrbitalNumber},
      {&protocol::wire::QuantumOptionRecord::betaOrbitals, kItemGraphBetaOrbitals},
      {&protocol::wire::QuantumOptionRecord::horizontalGrid, kItemGraphHorizontalGrid},
      {&protocol::wire::QuantumOptionRecord::verticalGrid, kItemGraphVerticalGrid},
      {&protocol::wire::QuantumOptionRecord::contourCount, kItemGraphContours},
  };
  for (const auto& [field, item] : fields)
    if (now.*field != before.*field) NotifyStateVariableChanged(item);
}

void RegisterContourValueItems() {
  constexpr uint16_t kOption = kItemVariable | kItemFactoryValue | kItemWritable;
  // The items keep the addresses of these fields. That works because the state is a static object
  // and ResetContourPlotValues assigns into it without replacing it.
  ContourPlotValues& v = C().values;
  RegisterRealVariable(kItemGraphPlaneOffset, &v.planeOffset, -1e10, 1e10, kOption, 0);
  RegisterRealVariable(kItemGraphContourStart, &v.start, -1e10, 1e10, kOption, 0);
  RegisterRealVariable(kItemGraphContourIncrement, &v.increment, -1e10, 1e10, kOption, 0);
  RegisterLongBooleanVariable(kItemGraphContourStartSet, &v.startGiven, kOption);
  RegisterLongBooleanVariable(kItemGraphContourIncrementSet, &v.incrementGiven, kOption);
}
Vector3 GetPlotReferencePoint() { return C().reference; }
void ResetContourPlotValues() { C() = ContourState{}; }

void ComputeContourPlaneGeometry() {
  auto& q = Options().quantum;
  Vector3 centre{0, 0, 0};
  if (!GetSelectionCentreIfAny(&centre)) GetWorkspaceCentreOfMass(&centre);
  // Saved before the transformation below, so the reference point stays in workspace coordinates
  // while the local copy moves into view coordinates.
  C().reference = centre;
  const AffineMatrix& m = GetViewMatrix();
  TransformPoint(&centre, m);
  const ViewRect& r = GetViewRect();
  const double cx = GetViewCentreX(), cy = GetViewCentreY();
  // Three corners of the view rectangle, measured from the view centre and placed at the depth of
  // the chosen centre. Transformed back, they span a plane parallel to the screen.
  Vector3 tl{r.left - cx, r.top - cy, centre.z}, tr{r.right - cx, r.top - cy, centre.z},
      bl{r.left - cx, r.bottom - cy, centre.z}, offset{0, 0, -C().values.planeOffset}, zero{0, 0, 0};
  for (Vector3* v : {&tl, &tr, &bl, &offset, &zero}) InverseTransformPoint(v, m);
  // At least 2 points per direction keep the divisors below from being zero. Points include both
  // edges, so 5 points across a width of 10 are 10 / 4 = 2.5 apart.
  const int32_t nx = std::max(2, q.horizontalGrid), ny = std::max(2, q.verticalGrid);
  q.horizontalStep = {(tr.x - tl.x) / (nx - 1), (tr.y - tl.y) / (nx - 1), (tr.z - tl.z) / (nx - 1)};
  q.verticalStep = {(bl.x - tl.x) / (ny - 1), (bl.y - tl.y) / (ny - 1), (bl.z - tl.z) / (ny - 1)};
  q.planeOrigin = {tl.x + offset.x - zero.x, tl.y + offset.y - zero.y, tl.z + offset.z - zero.z};
}

int32_t ComputeContourPlane(int32_t graphKind, const SheetEvaluator& sheet) {
  ClearPlottedGrids();
  ClearPlottedValues();
  ComputeContourPlaneGeometry();
  const auto& q = Options().quantum;
  const int32_t nx = q.horizontalGrid, ny = q.verticalGrid;
  // The geometry only clamps its own copies, so the counts in the options are tested again here.
  // By now the earlier plots are gone, and a refusal leaves none.
  if (nx < 2 || ny < 2) return 0;
  std::vector<double> values(size_t(nx) * ny, 0.0);
  if (!sheet(q.planeOrigin.data(), q.horizontalStep.data(), q.verticalStep.data(), nx, ny, graphKind, values.data()))
    return 0;
  const ContourPlotValues& v = C().values;
  // A start or increment counts only when its switch is set; otherwise an empty optional is
  // passed. This keeps a given 0 apart from no value.
  SetPlottedValues(std::move(values), v.startGiven ? std::optional<double>(v.start) : std::nullopt,
                   v.incrementGiven ? std::optional<double>(v.increment) : std::nullopt);
  InvalidateView();
  return 1;
}

int32_t ComputeOrbitalContourPlane() {
  const QuantumModuleCalls* m = QuantumModule();
  if (!m || !HasStoredOrbitals() || !CheckOrbitalPlotAllowed(true)) return 0;
  if (!m->hasOrbitals()) {
    const OrbitalRecord& o = StoredOrbitals();
    if (m->basisCount() != o.basisFunctions ||
        !m->setOrbitals(o.OrbitalsPerSpin(), o.coefficients.data(), o.occupancies.data()))
      return 0;
  }
  const int32_t orbital = PlottedOrbitalNumber();
  return ComputeContourPlane(
      Options().quantum.graphKind,
      [m, orbital](const double o[3], const double a[3], const double b[3], int32_t nA, int32_t nB, int32_t kind,
                   double* out) { return m->evalSheet(o, a, b, nA, nB, kind, orbital, out) != 0; });
}

int32_t ComputeAtomicDensityContourPlane() {
  if (!CheckOrbitalPlotAllowed(true)) return 0;
  const int32_t graphKind = Options().quantum.graphKind;
  if (graphKind != kPlotElectrostaticPotential && graphKind != kPlotTotalChargeDensity) return 0;
  const SlaterModel model = SlaterModel::FromWorkspace();
  // A reference to the local model is enough here, because the plane is evaluated before this call
  // returns and no other thread is involved.
  return ComputeContourPlane(graphKind, [&model](const double o[3], const double a[3], const double b[3], int32_t nA,
                                                 int32_t nB, int32_t kind, double* out) {
    model.EvaluateSheet(o, a, b, nA, nB, kind, out);
    return true;
  });
}

void ShowPlottedOrbitalStatus() {
  const auto& q = Options().quantum;
  const OrbitalRecord& o = StoredOrbitals();
  const int32_t number = PlottedOrbitalNumber();
  const int32_t n = o.OrbitalsPerSpin();
  const bool beta = number < 0;
  const int32_t k = beta ? -number : number;
  // The range test is needed because a choice relative to the frontier orbitals can leave the
  // list: a lowest empty index of 3 with offset 4 gives number 8, too many for n = 5.
  if ((q.graphKind == kPlotOrbital || q.graphKind == kPlotOrbitalSquared) && k > 0 && k <= n) {
    // Beta energies follow the n alpha ones, and numbers start at 1. With n = 5, number -3 reads
    // index 5 + 3 - 1 = 7.
    const double energy = o.energies[static_cast<size_t>((beta ? n : 0) + k - 1)];
    ShowStatusText(beta ? kMsgPlottedBetaOrbital : kMsgPlottedAlphaOrbital, k, energy);
    return;
  }
  ShowStatusLine("");
}

}  // namespace compute
