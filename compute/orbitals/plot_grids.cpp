/*
 * Collects a computed 3-D grid sheet by sheet and turns finished grids into surfaces for both
 * renderers. The functions share one static GridState: a grid is allocated, filled by
 * StorePlotGridValues, then appended to the list or abandoned. Appending relinks the mesh list,
 * builds display lists for the newest grid and hands the same arrays to the software scene. The
 * Grids object offers this state to the view and the software renderer through two installed
 * roles.
 */
#include "compute/orbitals/plot_grids.h"

#include "compute/orbitals/orbital_plots.h"
#include "view/plotted_values.h"

#include <algorithm>
#include <cmath>
#include <list>

#include "compute/compute_state.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "softrender/marching_tetrahedra.h"
#include "softrender/plot_settings.h"
#include "softrender/soft_scene.h"
#include "view/display_state.h"
#include "view/mesh_buffers.h"
#include "view/view_roles.h"

namespace compute {

namespace {

struct GridState {
  std::list<PlotGrid> grids;  // oldest first
  std::unique_ptr<PlotGrid> started;
  // Values copied so far into each array of the started grid. They serve both as the next write
  // position and as the completeness test.
  size_t valuesWritten = 0, mappedWritten = 0;
  double minimum = 0, maximum = 0;
  bool firstValue = true;
  bool computing = false;
  bool clearArmed = true;
  PlotGridSheet newest;  // what the software renderer reads
};

GridState& G() {
  static GridState state;
  return state;
}

// The arrays of a grid by the table of graph kinds: the surface, the mapped
// colours (or none) and the scene's mapping flag.
struct Shown {
  const double* surface;
  const double* mapped;
  int32_t mapping;
};

// With mapping on, the density forms the surface and the potential colours it; with mapping off,
// the potential itself becomes the surface. Other graph kinds have no second array and show their
// values plain.
Shown ShownArrays(const PlotGrid& g) {
  if (g.graphKind != kPlotElectrostaticPotential || g.mappedValues.empty()) return {g.values.data(), nullptr, 0};
  if (GetPlotGridSettings().mappedIsosurface != 0) return {g.values.data(), g.mappedValues.data(), 1};
  return {g.mappedValues.data(), nullptr, 0};
}

void FreeMeshLists(PlotGrid& g) {
  for (int32_t* list : {&g.meshes.positiveList, &g.meshes.negativeList}) {
    if (*list > 0) CompileMeshList(static_cast<uint32_t>(*list));  // deletes it; the buffer is empty
    *list = -1;
  }
}

// The OpenGL meshes of the newest grid: one surface at the isovalue, or two
// at plus and minus its magnitude.
void BuildMeshes(PlotGrid& g) {
  const PlotGridSettings& p = GetPlotGridSettings();
  const Shown shown = ShownArrays(g);
  // With an isovalue of -0.05, a single level gives one surface at -0.05 in negativeList, while
  // two levels give +0.05 and -0.05, one list each.
  g.singleLevel = (p.surfaceFlag == 0 || shown.mapping) ? 1 : 0;
  const double iso = p.isoValue;
  auto surface = [&](double level) -> int32_t {
    ExtractIsosurface(shown.mapping, shown.surface, shown.mapped, g.pointsX, g.pointsY, g.pointsZ, level,
                      SinkFromAppender(AppendMeshTriangle));
    const uint32_t list = p.renderType >= kRenderShadedSurface ? CompileMeshList(0) : CompileMeshEdgeList(0);
    return list == 0 ? -1 : static_cast<int32_t>(list);
  };
  // Runs before surface() fills the mesh buffer, because deleting a list depends on that buffer
  // being empty. It also leaves both ids at -1, which is the final state when OpenGL is not in
  // use.
  FreeMeshLists(g);
  if (!IsOpenGlRendering()) return;
  if (g.singleLevel) {
    (iso >= 0 ? g.meshes.positiveList : g.meshes.negativeList) = surface(iso);
  } else {
    g.meshes.positiveList = surface(std::abs(iso));
    g.meshes.negativeList = surface(-std::abs(iso));
  }
}

void AttachNewest() {
  GridState& s = G();
  if (s.grids.empty()) {
    DetachGridFromSoftScene();
    return;
  }
  const PlotGrid& g = s.grids.back();
  const PlotGridSettings& p = GetPlotGridSettings();
  const Shown shown = ShownArrays(g);
  // NewestSheet hands out this copy. Its pointers lead into the newest grid's arrays, so it has to
  // be refreshed whenever the newest grid or the mapping switch changes.
  s.newest.values = shown.surface;
  s.newest.mappedValues = shown.mapped;
  s.newest.pointsX = g.pointsX;
  s.newest.pointsY = g.pointsY;
  s.newest.pointsZ = g.pointsZ;
  s.newest.origin = {g.origin[0], g.origin[1], g.origin[2]};
  s.newest.step = g.step;
  SoftSceneGrid grid;
  grid.values = shown.surface;
  grid.mappedValues = shown.mapped;
  grid.origin = s.newest.origin;
  grid.step = g.step;
  grid.pointsX = g.pointsX;
  grid.pointsY = g.pointsY;
  grid.pointsZ = g.pointsZ;
  AttachGridToSoftScene(grid, p.renderType, shown.mapping, p.isoValue);
}

// Walks from newest to oldest so that each entry can point at the one after it, which leaves the
// oldest as head. The raw links hold because std::list does not move its elements when it grows.
void RelinkMeshList() {
  GridState& s = G();
  PlotSheet* next = nullptr;
  for (auto it = s.grids.rbegin(); it != s.grids.rend(); ++it) {
    it->meshes.next = next;
    next = &it->meshes;
  }
  SetMeshListHead(s.grids.empty() ? nullptr : &s.grids.front().meshes);
}

void RebuildNewest() {
  GridState& s = G();
  if (s.grids.empty()) return;
  ErrorFrame frame;
  try {
    BuildMeshes(s.grids.back());
    AttachNewest();
  } catch (const NumberedError&) {
  }
  PopErrorFrame(0);
}

class Grids : public PlotGridSource, public PlottedGrids {
 public:
  const PlotGridSheet* NewestSheet() override { return G().grids.empty() ? nullptr : &G().newest; }
  bool Is3dPlot() override { return !G().grids.empty(); }
  double PlottedGridLargestMagnitude() override { return std::max(std::abs(G().minimum), std::abs(G().maximum)); }
  void RebuildIsosurfaceMeshes(int32_t) override { RebuildNewest(); }
  void AttachGridToIsosurfaceRenderer() override { AttachNewest(); }
  void ShowGridPlotChanged(int32_t) override {}
  int32_t PlotPropertyType() override { return Options().quantum.graphKind; }
  void ClearPlottedGrids() override { ::ClearPlottedGrids(); }
  bool HasPlot() override { return !G().grids.empty() || HasPlottedValues(); }
  void ClearContourPlot() override { ClearPlottedValues(); }
  Vector3 PlotReferencePoint() override { return GetPlotReferencePoint(); }
  void ShowPlottedOrbitalStatus() override { ::ShowPlottedOrbitalStatus(); }
  bool IsSurfaceShown() override { return !G().grids.empty() && GetPlotGridSettings().showIsosurface != 0; }
  ContourGridShape ContourGrid() override {
    const auto& q = Options().quantum;
    return {q.horizontalGrid, q.verticalGrid, q.contourCount};
  }
};

}  // namespace

void AllocatePlotGrid(int32_t graphKind) {
  GridState& s = G();
  const PlotGridSettings& p = GetPlotGridSettings();
  auto g = std::make_unique<PlotGrid>();
  g->pointsX = p.pointsX;
  g->pointsY = p.pointsY;
  g->pointsZ = p.pointsZ;
  g->origin[0] = p.origin.x, g->origin[1] = p.origin.y, g->origin[2] = p.origin.z;
  g->farCorner[0] = p.farCorner.x, g->farCorner[1] = p.farCorner.y, g->farCorner[2] = p.farCorner.z;
  g->step = p.gridStep;
  g->graphKind = graphKind;
  // Widened before multiplying: 2000 points a side make 8,000,000,000 values, more than 32 bits
  // can hold.
  const size_t n = size_t(g->pointsX) * g->pointsY * g->pointsZ;
  g->values.assign(n, 0.0);
  if (graphKind == kPlotElectrostaticPotential) g->mappedValues.assign(n, 0.0);
  g->meshes.pointsX = g->pointsX, g->meshes.pointsY = g->pointsY, g->meshes.pointsZ = g->pointsZ;
  g->meshes.originX = g->origin[0], g->meshes.farX = g->farCorner[0];
  g->meshes.originY = g->origin[1], g->meshes.originZ = g->origin[2];
  g->meshes.positiveList = g->meshes.negativeList = -1;
  s.started = std::move(g);
  s.valuesWritten = s.mappedWritten = 0;
  s.minimum = s.maximum = 0;
  s.firstValue = true;
}

void StorePlotGridValues(const double* sheet, bool mapped) {
  GridState& s = G();
  if (!s.started) RaiseError(kErrNoPlotGridStarted);
  PlotGrid& g = *s.started;
  const size_t n = size_t(g.pointsX) * g.pointsY;
  std::vector<double>& to = mapped ? g.mappedValues : g.values;
  size_t& written = mapped ? s.mappedWritten : s.valuesWritten;
  // For 3 x 4 x 5 points a sheet has 12 values and the array 60, so a sixth sheet is refused.
  // Mapped values for another graph kind are refused at once, as that array is empty.
  if (!sheet || written + n > to.size()) RaiseError(kErrNoPlotGridSheet);
  std::copy(sheet, sheet + n, to.begin() + static_cast<std::ptrdiff_t>(written));
  written += n;
  if (mapped) return;
  for (size_t i = 0; i < n; ++i) {
    // The first value replaces the 0 placeholders; otherwise a grid of values from 2 to 5 would
    // report a minimum of 0.
    if (s.firstValue) {
      s.minimum = s.maximum = sheet[i];
      s.firstValue = false;
    }
    s.minimum = std::min(s.minimum, sheet[i]);
    s.maximum = std::max(s.maximum, sheet[i]);
  }
}

bool AppendPlotGridSheet() {
  GridState& s = G();
  if (!s.started) return false;
  // A grid without a mapped array passes the second test as 0 == 0; an electrostatic one needs
  // both arrays full.
  const bool complete =
      s.valuesWritten == s.started->values.size() && s.mappedWritten == s.started->mappedValues.size();
  if (!complete) {
    AbandonPlotGrid();
    return false;
  }
  s.grids.push_back(std::move(*s.started));
  s.started.reset();
  s.valuesWritten = s.mappedWritten = 0;
  RelinkMeshList();
  RebuildNewest();
  return true;
}

void AbandonPlotGrid() {
  GridState& s = G();
  s.started.reset();
  s.valuesWritten = s.mappedWritten = 0;
}

void ClearPlottedGrids() {
  GridState& s = G();
  if (!s.clearArmed) {
    s.clearArmed = true;
    return;
  }
  GetPlotGridSettings().showIsosurface = 0;
  if (s.computing) return;
  // The view and the software scene were given raw pointers into the grids, so both let go before
  // the list is emptied. The value range is left as it was.
  DetachGridFromSoftScene();
  SetMeshListHead(nullptr);
  for (PlotGrid& g : s.grids) FreeMeshLists(g);
  s.grids.clear();
  s.started.reset();
  s.valuesWritten = s.mappedWritten = 0;
}

void SetGridClearArmed(bool armed) { G().clearArmed = armed; }
void SetGridComputing(bool computing) { G().computing = computing; }
bool HasPlottedGrids() { return !G().grids.empty(); }
const PlotGrid* NewestPlotGrid() { return G().grids.empty() ? nullptr : &G().grids.back(); }
double GetPlotGridMinimum() { return G().minimum; }
double GetPlotGridMaximum() { return G().maximum; }

void InstallPlotGridRoles() {
  // One object serves both roles. It is static so that its address stays valid after this function
  // returns.
  static Grids grids;
  PlotGridSourceRole().Install(&grids);
  PlottedGridsRole().Install(&grids);
}

void ResetPlotGrids() {
  GridState& s = G();
  // Both flags are set first, since ClearPlottedGrids would otherwise return early and leave the
  // grids in place.
  s.clearArmed = true;
  s.computing = false;
  ClearPlottedGrids();
  s.minimum = s.maximum = 0;
  s.firstValue = true;
}

}  // namespace compute
