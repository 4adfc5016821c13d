// Plot grid settings, their variables and the colour of a plotted value.
#include "softrender/plot_settings.h"

#include <algorithm>
#include <cmath>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/node_transforms.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "core/value_buffer.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_grid_source.h"
#include "softrender/scene_lists.h"
#include "softrender/soft_rounding.h"
#include "softrender/soft_scene.h"
#include "softrender/view_services.h"

namespace softrender {

namespace {

// A writable variable whose factory value stays when settings are restored.
constexpr uint16_t kPlotFlags = 0xE00;
// The mapped range: a writable scalar of two reals.
constexpr uint16_t kRangeFlags = 0x1E06;
// The bound given to the registrations of the step, the origin and the isovalue. The step and the
// isovalue may run from 0 up to it, the origin from minus this value to plus it.
constexpr double kLimit = 1e10;

// The one settings record. Being a function static it exists on first use and never moves, which
// RegisterPlotVariables needs because it hands out the addresses of its fields.
PlotGridSettings& P() {
  static PlotGridSettings settings;
  return settings;
}

// Switches are compared as truth values, so setting 5 where 1 is stored counts as no change and
// the callback returns without storing or announcing.
bool SameTruth(int32_t a, int32_t b) { return (a != 0) == (b != 0); }

// n points span n - 1 steps: 21 points at step 0.5 give an extent of 10. Run this after the step
// or a point count changes and before anything that derives a corner from the extents.
void UpdateExtents() {
  PlotGridSettings& p = P();
  p.extentX = p.gridStep * (p.pointsX - 1);
  p.extentY = p.gridStep * (p.pointsY - 1);
  p.extentZ = p.gridStep * (p.pointsZ - 1);
}

// The far corner follows the extents, so that every reader of the grid box
// (the OpenGL view derives the step from it) sees the same grid.
void UpdateFarCorner() {
  // The origin stays where it is, so a new step or point count stretches the grid away from that
  // corner instead of keeping its centre.
  PlotGridSettings& p = P();
  p.farCorner = {p.origin.x + p.extentX, p.origin.y + p.extentY, p.origin.z + p.extentZ};
}

Vector3 PositionOf(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

// The box of every atom of the workspace.
bool WorkspaceBox(Vector3* min, Vector3* max) {
  // The flag is still set after the walk only when no atom was met. The box is then zeroed and
  // false returned, so the caller never sees an unset corner.
  bool first = true;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w))
    ExtendBoundingBox(min, max, PositionOf(static_cast<AtomNode*>(node)), &first, 0.0);
  if (first) *min = *max = {0, 0, 0};
  return !first;
}

// The box of the shown atoms of the selection, or of the workspace when
// nothing is selected.
void SelectionBox(Vector3* min, Vector3* max) {
  TreeWalker w;
  if (CountSelectedAtoms(true) > 0)
    BeginWalk(&w, GetCurrentSelection(), kWalkListMembers, kMaskAtoms);
  else
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  GetBoundingBox(&w, min, max, false);
}

// The padded sizes of the box the default grid covers.
Vector3 PaddedSizes() {
  Vector3 min{0, 0, 0}, max{0, 0, 0};
  // With any mechanical atom present the whole workspace sets the size and the selection is
  // ignored. Otherwise the selection decides, if it holds atoms.
  if (GetMechanicalAtomCount() > 0)
    WorkspaceBox(&min, &max);
  else
    SelectionBox(&min, &max);
  auto pad = [](double low, double high) {
    double length = high - low;
    // Written as a negated test so that a NaN length also becomes 1. The least padded size is
    // therefore 4, which keeps the divisions in SetProportionalGrid away from zero. A length of 0
    // gives 1 + 3 = 4, 6 gives 9, and 10 gives 16.
    if (!(length > 1.0)) length = 1.0;
    return length + (length > 6.0 ? 6.0 : 3.0);
  };
  return {pad(min.x, max.x), pad(min.y, max.y), pad(min.z, max.z)};
}

// The mean spacing rounded to 1/200.
double FittedStep(const Vector3& s, int32_t nx, int32_t ny, int32_t nz) {
  // Each axis needs at least 2 points, or its division has a zero divisor; both callers see to
  // that. Sizes of 16, 8 and 4 over 42, 21 and 11 points give spacings of about 0.390, 0.4 and
  // 0.4, a mean of 0.397, and after rounding a step of 79 / 200 = 0.395.
  const double mean = (s.x / (nx - 1) + s.y / (ny - 1) + s.z / (nz - 1)) / 3.0;
  return RoundHalfAway(200.0 * mean) / 200.0;
}

// Places the grid around the centre of mass when there are mechanical atoms, else around the
// workspace centre, and marks the computed grid out of date. The extents must be current, because
// both corners are laid out from them.
void CentreDefaultGrid() {
  Vector3 centre{0, 0, 0};
  if (GetMechanicalAtomCount() > 0) {
    GetWorkspaceCentreOfMass(&centre);
  } else {
    double c[3] = {0, 0, 0};
    GetWorkspaceCentre(c);
    centre = {c[0], c[1], c[2]};
  }
  CenterGridAt(centre);
  P().plotGridValid = 0;
}

// Rounds before clamping, so 10.5 becomes 11, and a very thin axis that rounds to 0 or 1 still
// gets 2 points.
int32_t ClampPoints(double n) {
  return std::clamp(RoundHalfAway(n), kMinGridPoints, kMaxGridPoints);
}

// ---- Change callbacks ----------------------------------------------------------------

void OnShowIsosurfaceChanged(int32_t item, int32_t value) {
  // Leaving early on an unchanged switch avoids a needless announcement, redraw and call to the
  // grid source.
  if (SameTruth(P().showIsosurface, value)) return;
  P().showIsosurface = value;
  NotifyStateVariableChanged(item);
  RedrawPlot();
  PlotGridSourceRole()->ShowGridPlotChanged(value);
}

void OnGridQualityChanged(int32_t item, int32_t quality) {
  if (P().gridQuality == quality) return;
  P().gridQuality = quality;
  NotifyStateVariableChanged(item);
  // These counts must agree with the ones in SetDefaultGrid, which picks the grid again from the
  // stored quality. Every quality other than 1 and 2 gets 21 here.
  SetProportionalGrid(quality == 1 ? 36 : quality == 2 ? 51 : 21);
  P().plotGridValid = 0;
  P().gridChosen = 1;
}

void OnGridStepChanged(int32_t /*item*/, double step) {
  if (P().gridStep == step) return;
  // SetGridStep does the announcing, so this callback has no need of its item. The extents must
  // follow the new step before the far corner is taken from them.
  SetGridStep(step);
  UpdateExtents();
  UpdateFarCorner();
  P().plotGridValid = 0;
  P().gridChosen = 1;
}

// One callback serves the three axes, and the item tells which count changed. The setters store
// and announce; the extents and the far corner are left for this function to bring up to date.
void OnGridPointsChanged(int32_t item, int32_t n) {
  PlotGridSettings& p = P();
  switch (item) {
    case kItemIsosurfaceXPoints:
      if (p.pointsX == n) return;
      SetGridPointsX(item, n);
      break;
    case kItemIsosurfaceYPoints:
      if (p.pointsY == n) return;
      SetGridPointsY(item, n);
      break;
    default:
      if (p.pointsZ == n) return;
      SetGridPointsZ(item, n);
      break;
  }
  UpdateExtents();
  UpdateFarCorner();
  p.plotGridValid = 0;
}

void OnGridOriginChanged(int32_t item, double value) {
  PlotGridSettings& p = P();
  // Any item other than the X and Y origins is taken as Z, so this callback must be registered for
  // the three origin variables only.
  double* origin = item == kItemIsosurfaceXOrigin ? &p.origin.x : item == kItemIsosurfaceYOrigin ? &p.origin.y : &p.origin.z;
  if (*origin == value) return;
  *origin = value;
  NotifyStateVariableChanged(item);
  p.plotGridValid = 0;
  // The extents do not depend on the origin, so the box keeps its size and the far corner moves
  // along with the origin.
  UpdateFarCorner();
}

void OnIsoValueChanged(int32_t item, double value) {
  if (P().isoValue == value) return;
  RedrawPlot();
  MarkViewChanged(true);
  MarkSoftSceneDirty();
  // SetIsoValue stores without announcing, hence the separate notification. The meshes come last,
  // so that a rebuild reading the settings finds the new isovalue.
  SetIsoValue(value);
  NotifyStateVariableChanged(item);
  PlotGridSourceRole()->RebuildIsosurfaceMeshes(1);
}

void OnRenderTypeChanged(int32_t item, int32_t type) {
  if (P().renderType == type) return;
  RedrawPlot();
  MarkViewChanged(true);
  P().renderType = type;
  NotifyStateVariableChanged(item);
  PlotGridSourceRole()->RebuildIsosurfaceMeshes(1);
}

void OnTransparencyChanged(int32_t item, double transparency) {
  if (P().transparency == transparency) return;
  RedrawPlot();
  MarkViewChanged(true);
  P().transparency = transparency;
  // The opacity has no variable of its own and must be changed together with the transparency,
  // because BlendPixelSpan reads only the opacity. A transparency of 0.7 leaves 0.3.
  P().opacity = 1.0 - transparency;
  NotifyStateVariableChanged(item);
  PlotGridSourceRole()->RebuildIsosurfaceMeshes(1);
}

void OnHideMoleculeChanged(int32_t item, int32_t value) {
  if (SameTruth(P().hideMolecule, value)) return;
  RedrawPlot();
  P().hideMolecule = value;
  NotifyStateVariableChanged(item);
  MarkSoftSceneDirty();
}

void OnMappedIsosurfaceChanged(int32_t item, int32_t value) {
  if (SameTruth(P().mappedIsosurface, value)) return;
  RedrawPlot();
  P().mappedIsosurface = value;
  NotifyStateVariableChanged(item);
  PlotGridSourceRole()->AttachGridToIsosurfaceRenderer();
}

void OnShowLegendChanged(int32_t item, int32_t value) {
  if (SameTruth(P().showRangeLegend, value)) return;
  RedrawPlot();
  P().showRangeLegend = value;
  NotifyStateVariableChanged(item);
}

// Writes minimum, separator, maximum: the same order in which SetMappedRange reads them back.
void GetMappedRange(int32_t /*item*/, ValueBuffer* buffer) {
  AppendValueDouble(buffer, P().mappedRange[0]);
  AppendValueSeparator(buffer);
  AppendValueDouble(buffer, P().mappedRange[1]);
}

// The two values are stored only when nothing is left after them, so that a
// refused assignment changes nothing.
void SetMappedRange(int32_t item, ValueBuffer* arguments) {
  const bool opened = OpenArgumentList(arguments);
  RedrawPlot();
  const double minimum = ReadUnboundedDoubleArgument(item, arguments);
  SkipArgumentSeparator(arguments);
  const double maximum = ReadUnboundedDoubleArgument(item, arguments);
  // The stores below stand without an else, so keeping the old range on a refusal rests on
  // RaiseError not returning here.
  if (!EndArgumentList(arguments, opened)) RaiseError(kErrTextLeftOver, GetItemName(item).c_str());
  P().mappedRange[0] = minimum;
  P().mappedRange[1] = maximum;
  NotifyStateVariableChanged(item);
}

}  // namespace

// Writing through this reference announces nothing and marks nothing out of date; a caller that
// changes a field has to do both.
PlotGridSettings& GetPlotGridSettings() { return P(); }

int32_t GetGridPointsX() { return P().pointsX; }
int32_t GetGridPointsY() { return P().pointsY; }
int32_t GetGridPointsZ() { return P().pointsZ; }
double GetGridStep() { return P().gridStep; }
double GetIsoValue() { return P().isoValue; }
double GetGridOriginX() { return P().origin.x; }
double GetGridOriginY() { return P().origin.y; }
double GetGridOriginZ() { return P().origin.z; }
double GetGridMaxX() { return P().farCorner.x; }
double GetGridMaxY() { return P().farCorner.y; }
double GetGridMaxZ() { return P().farCorner.z; }
int32_t GetMapGridColumns() { return P().mapGridColumns; }
int32_t GetMapGridRows() { return P().mapGridRows; }
int32_t GetPlotSelector() { return 1; }
int32_t GetPlotSurfaceFlag() { return P().surfaceFlag; }
// Asked of the grid source on every call and not kept in the settings, so the default isovalue
// follows whatever is plotted at the moment.
int32_t GetPlotPropertyType() { return PlotGridSourceRole()->PlotPropertyType(); }

// A plain store. AutoSetIsoValue and OnIsoValueChanged both announce the variable themselves after
// calling it.
void SetIsoValue(double value) { P().isoValue = value; }
void SetMapGridColumns(int32_t columns) { P().mapGridColumns = columns; }
void SetMapGridRows(int32_t rows) { P().mapGridRows = rows; }
// Sets the extent alone. CenterGridAt then uses it for both corners, while a later change of step
// or points derives it anew and overwrites it.
void SetGridExtentX(double extent) { P().extentX = extent; }
void SetGridExtentY(double extent) { P().extentY = extent; }
void SetGridExtentZ(double extent) { P().extentZ = extent; }

// The extents and corners are not touched, so a caller that changes the step must run
// UpdateExtents and then renew the corners.
void SetGridStep(double step) {
  if (P().gridStep == step) return;
  P().gridStep = step;
  NotifyStateVariableChanged(kItemIsosurfaceGridStep);
}

void SetGridPointsX(int32_t /*ignored*/, int32_t n) {
  if (P().pointsX == n) return;
  P().pointsX = n;
  NotifyStateVariableChanged(kItemIsosurfaceXPoints);
}

void SetGridPointsY(int32_t /*ignored*/, int32_t n) {
  if (P().pointsY == n) return;
  P().pointsY = n;
  NotifyStateVariableChanged(kItemIsosurfaceYPoints);
}

void SetGridPointsZ(int32_t /*ignored*/, int32_t n) {
  if (P().pointsZ == n) return;
  P().pointsZ = n;
  NotifyStateVariableChanged(kItemIsosurfaceZPoints);
}

// Puts the corners half an extent to each side of the point: an extent of 10 around x = 2 runs
// from -3 to 7. The point is returned unchanged.
Vector3 CenterGridAt(const Vector3& point) {
  PlotGridSettings& p = P();
  p.origin = {point.x - p.extentX / 2.0, point.y - p.extentY / 2.0, point.z - p.extentZ / 2.0};
  p.farCorner = {point.x + p.extentX / 2.0, point.y + p.extentY / 2.0, point.z + p.extentZ / 2.0};
  return point;
}

// Shares the points out in proportion to the padded sizes, so that the spacing is about equal on
// every axis and the product of the three counts, before rounding and clamping, is n cubed. With n
// = 21 and sizes of 16, 8 and 4, the cube root is 2, which gives 42, 21 and 10.5 points, the last
// rounded to 11.
void SetProportionalGrid(int32_t n) {
  const Vector3 s = PaddedSizes();
  const double m0 = n * std::cbrt(s.x * s.x / (s.y * s.z));
  const double m1 = m0 * (s.y / s.x);
  const double m2 = m1 * (s.z / s.y);
  // Every axis keeps 2 to 128 points, so that a very long or flat system
  // neither overflows the grid limits nor leaves an axis of one point.
  const int32_t nx = ClampPoints(m0), ny = ClampPoints(m1), nz = ClampPoints(m2);
  // The step cannot round to zero here: the smallest spacing is 4 / 127, about 0.031, which rounds
  // to 6 / 200 = 0.03.
  SetGridStep(FittedStep(s, nx, ny, nz));
  SetGridPointsX(0, nx);
  SetGridPointsY(0, ny);
  SetGridPointsZ(0, nz);
  // Must come after the step and all three counts are set and before centring, which would
  // otherwise place the corners by the old extents. As the step is rounded, the extents only come
  // near the padded sizes: 41 steps of 0.395 make 16.195 for a size of 16.
  UpdateExtents();
  CentreDefaultGrid();
}

// The opposite way round to SetProportionalGrid: the point counts are kept and only the step is
// fitted to the padded box, after which the grid is centred again.
void FitGridStepToPoints() {
  const Vector3 s = PaddedSizes();
  PlotGridSettings& p = P();
  // Counts below 2 are raised for the division only; the stored counts stay as they are.
  const int32_t nx = std::max(p.pointsX, kMinGridPoints), ny = std::max(p.pointsY, kMinGridPoints),
                nz = std::max(p.pointsZ, kMinGridPoints);
  SetGridStep(FittedStep(s, nx, ny, nz));
  UpdateExtents();
  CentreDefaultGrid();
}

// Builds the grid for the stored quality. Quality 3 keeps the user's point counts, and a value
// outside 0 to 3 leaves the grid alone, though the mapped range is cleared in every case.
void SetDefaultGrid() {
  switch (P().gridQuality) {
    case 0: SetProportionalGrid(21); break;
    case 1: SetProportionalGrid(36); break;
    case 2: SetProportionalGrid(51); break;
    case 3: FitGridStepToPoints(); break;
    default: break;
  }
  PlotGridSourceRole()->SetGridFitsSelection(true);
  // Equal bounds stand for no range, and MapValueToColor answers black until a real one is set.
  P().mappedRange[0] = P().mappedRange[1] = 0.0;
  ResetStoredValueRange();
}

double GetDefaultIsoValue() {
  switch (GetPlotPropertyType()) {
    case kPlotTotalChargeDensity: return 0.01;
    case kPlotOrbitalSquared: return 0.0005;
    case kPlotTotalSpinDensity: return 0.001;
    default: return 0.05;
  }
}

// Takes a fraction of the largest magnitude in the plotted grid, rounded to 1/200. With the factor
// 0.1, a magnitude of 0.83 gives 0.083, then 16.6 rounded to 17, and so 0.085.
void AutoSetIsoValue() {
  const double m = std::fabs(PlotGridSourceRole()->PlottedGridLargestMagnitude());
  double v = 0.0;
  // An empty, infinite or NaN magnitude gives nothing to scale, so the default for the property is
  // used.
  if (m == 0.0 || !std::isfinite(m)) {
    v = GetDefaultIsoValue();
  } else {
    double factor = 0.1;
    switch (GetPlotPropertyType()) {
      case kPlotElectrostaticPotential: factor = 0.05; break;
      case kPlotOrbitalSquared: factor = 0.01; break;
      case kPlotTotalSpinDensity: factor = 0.02; break;
      default: break;
    }
    v = RoundHalfAway(m * factor * 200.0) / 200.0;
    // Rounded values are multiples of 0.005, so the lower test catches a value rounded down to 0:
    // a magnitude of 0.02 gives 0.002, then 0.4, then 0. A magnitude of 20 gives 2.0 and fails the
    // upper test.
    if (v < 0.0001 || v > 1.0) v = GetDefaultIsoValue();
  }
  SetIsoValue(v);
  NotifyStateVariableChanged(kItemIsosurfaceValue);
}

void ResetPlotSource() { P().plotGridValid = 0; }

void RedrawPlot() {
  SoftViewDrawingRole()->InvalidateView();
  RequestRedraw();
}

void ToggleShowIsosurface() {
  // Goes through the variable because a plain store into the field would neither announce the
  // change nor redraw.
  SetVariableFromBoolean(kItemShowIsosurface, GetBooleanVariable(kItemShowIsosurface) != 0 ? 0 : 1);
}

void RefreshPlotScene(int32_t selector) {
  PlotGridSourceRole()->RebuildIsosurfaceMeshes(selector);
  BuildSoftAtomTable();
}

// The variables are bound to the fields of the settings record, while the callbacks do the storing
// and the work that follows from it.
void RegisterPlotVariables() {
  PlotGridSettings& p = P();
  RegisterBooleanVariable(kItemShowIsosurface, &p.showIsosurface, kPlotFlags, OnShowIsosurfaceChanged);
  RegisterEnumVariable(kItemIsosurfaceKind, &p.gridQuality, 0, kPlotFlags, OnGridQualityChanged,
                       kIsosurfaceKindNames);
  RegisterRealVariable(kItemIsosurfaceGridStep, &p.gridStep, 0.0, kLimit, kPlotFlags, 0, OnGridStepChanged);
  RegisterIntegerVariable(kItemIsosurfaceXPoints, &p.pointsX, p.minimumPoints, p.maximumPoints, kPlotFlags,
                          OnGridPointsChanged);
  RegisterIntegerVariable(kItemIsosurfaceYPoints, &p.pointsY, p.minimumPoints, p.maximumPoints, kPlotFlags,
                          OnGridPointsChanged);
  RegisterIntegerVariable(kItemIsosurfaceZPoints, &p.pointsZ, p.minimumPoints, p.maximumPoints, kPlotFlags,
                          OnGridPointsChanged);
  RegisterRealVariable(kItemIsosurfaceXOrigin, &p.origin.x, -kLimit, kLimit, kPlotFlags, 0, OnGridOriginChanged);
  RegisterRealVariable(kItemIsosurfaceYOrigin, &p.origin.y, -kLimit, kLimit, kPlotFlags, 0, OnGridOriginChanged);
  RegisterRealVariable(kItemIsosurfaceZOrigin, &p.origin.z, -kLimit, kLimit, kPlotFlags, 0, OnGridOriginChanged);
  RegisterRealVariable(kItemIsosurfaceValue, &p.isoValue, 0.0, kLimit, kPlotFlags, 0, OnIsoValueChanged);
  RegisterEnumVariable(kItemIsosurfaceRendering, &p.renderType, 0, kPlotFlags, OnRenderTypeChanged,
                       kIsosurfaceRenderingNames);
  RegisterBooleanVariable(kItemIsosurfaceOptionA, &p.hideMolecule, kPlotFlags, OnHideMoleculeChanged);
  RegisterRealVariable(kItemIsosurfaceTransparency, &p.transparency, 0.0, 1.0, kPlotFlags, 0, OnTransparencyChanged);
  RegisterBooleanVariable(kItemIsosurfaceOptionB, &p.mappedIsosurface, kPlotFlags, OnMappedIsosurfaceChanged);
  // The range is two numbers in one variable, so it is registered with a reader and a writer
  // function instead of the address of a field.
  RegisterScalarItem(kItemIsosurfaceRange, kRangeFlags, SetMappedRange, GetMappedRange);
  SetItemArgumentKinds(kItemIsosurfaceRange, {kElementReal, kElementReal, 0});
  RegisterBooleanVariable(kItemIsosurfaceOptionC, &p.showRangeLegend, kPlotFlags, OnShowLegendChanged);
}

uint32_t MapValueToColor(double value) { return MapValueToColorInRange(value, P().mappedRange[0], P().mappedRange[1]); }

uint32_t MapValueToColorInRange(double value, double minimum, double maximum) {
  const PlotGridSettings& p = P();
  // A flat range has no colour scale: every value is black.
  if (maximum == minimum) return 0;
  // Runs from 0 at the minimum to 1 at the maximum and is not limited: a value outside the range
  // gives t below 0 or above 1, and the channels are clamped at the end.
  const double t = (value - minimum) / (maximum - minimum);
  double red = 0, green = 0, blue = 0;
  if (p.colorMapping == 2) {
    // Red falls and blue rises along the range while green peaks in the middle. At t = 0.25 the
    // channels are 191.25, 127.5 and 63.75.
    red = 255.0 * (1.0 - t);
    green = t < 0.5 ? 255.0 * 2.0 * t : 255.0 * (2.0 - 2.0 * t);
    blue = 255.0 * t;
  } else {
    SoftViewState& view = SoftViewStateRole().Get();
    float positive[3] = {0, 0, 0}, negative[3] = {0, 0, 0};
    auto entry = [](int32_t index, float out[3]) {
      // Indexes outside the GL table, negative ones included, go through ColorIndexToRgb. Its
      // bytes, red lowest, are scaled to 0..1 to match the floats of the table.
      if (index >= 0 && index < kGlColorCount) {
        const float* c = GetGlColorTable()[index];
        out[0] = c[0], out[1] = c[1], out[2] = c[2];
      } else {
        const uint32_t rgb = ColorIndexToRgb(index);
        out[0] = (rgb & 0xFF) / 255.0f, out[1] = ((rgb >> 8) & 0xFF) / 255.0f, out[2] = ((rgb >> 16) & 0xFF) / 255.0f;
      }
    };
    entry(view.PositiveIsoColor(), positive);
    entry(view.NegativeIsoColor(), negative);
    // A linear blend: the minimum gets the pure negative colour, the maximum the pure positive
    // one, and t = 0.5 the average of both.
    red = 255.0 * (t * positive[0] + (1.0 - t) * negative[0]);
    green = 255.0 * (t * positive[1] + (1.0 - t) * negative[1]);
    blue = 255.0 * (t * positive[2] + (1.0 - t) * negative[2]);
  }
  // Without the clamp a channel above 255 would spill into the next one when the bytes are joined.
  auto channel = [](double v) { return static_cast<uint32_t>(std::clamp(TruncateHeld(v), 0, 255)); };
  return channel(red) | (channel(green) << 8) | (channel(blue) << 16);
}

uint32_t ShadeFlatColor(uint32_t color, const Vector3& normal) {
  // Uses the size of the normal's z part, so both faces of a polygon shade alike: full brightness
  // facing the viewer, 0.3 when edge on. For a unit normal with z = 0.5 the intensity is 0.65, and
  // a channel of 200 becomes 130.
  const double intensity = 0.7 * std::fabs(normal.z) + 0.3;
  auto channel = [&](int shift) {
    return static_cast<uint32_t>(std::clamp(TruncateHeld(((color >> shift) & 0xFF) * intensity), 0, 255)) << shift;
  };
  uint32_t shaded = channel(0) | channel(8) | channel(16);
  // The result is built from the three colour bytes alone, so a flag in the incoming colour is
  // dropped and set again only when drawing on a palette.
  if (IsDrawingOnPalette()) shaded |= kPaletteRelativeFlag;
  return shaded;
}

// Assigns in place, so the field addresses given to the variables stay valid. Nothing is
// announced.
void ResetPlotGridSettings() { P() = PlotGridSettings{}; }

}  // namespace softrender
