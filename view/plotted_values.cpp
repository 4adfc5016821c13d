// The plotted grid of values and its contour map.
#include "view/plotted_values.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "command/change_delivery.h"
#include "core/error_frames.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "softrender/pen_palette.h"
#include "view/display_state.h"
#include "view/gl_lines.h"
#include "view/gl_molecule_pass.h"
#include "view/view_roles.h"

namespace view {

namespace gdi = platform::gdi;

namespace {

// The code keeps one grid of values, turns it into contour segments by linear interpolation over
// triangles, and draws them with GDI or OpenGL. SetPlottedValues fills the single static state,
// and both drawing routines pass it through ComputeCurrentMap, which also writes back the lowest
// level and step that were used. GetPlottedValueRange therefore reports automatically chosen
// levels once a drawing has run. The grid's shape is not stored with the values: it is asked of
// PlottedGridsRole at drawing time and has to match them.
constexpr int32_t kWhite = 7;
constexpr int kBlackPen = 0;
constexpr int kBlackDashedPen = 0x10;

struct PlottedValuesData {
  std::vector<double> values;
  std::optional<double> givenLowest;
  std::optional<double> givenStep;
  // Holds the given numbers, or 0 for a missing one, until ComputeCurrentMap replaces them with
  // the range of a drawing.
  PlottedValueRange used;
};

PlottedValuesData& PlottedValuesState() {
  static PlottedValuesData state;
  return state;
}

struct GridPoint {
  double x, y, value;
};

// Where `level` crosses the edge from a to b (a.value < b.value, or the two
// equal when the level is theirs), plus half a pixel.
GridPoint Crossing(const GridPoint& a, const GridPoint& b, double level) {
  // The fraction of the way from a to b: for values 1 and 3 and a level of 1.5, t is 0.25. Equal
  // ends would divide by zero, so they give a itself.
  const double t = b.value == a.value ? 0.0 : (level - a.value) / (b.value - a.value);
  return {a.x + t * (b.x - a.x) + 0.5, a.y + t * (b.y - a.y) + 0.5, level};
}

GridPoint Corner(const GridPoint& p) { return {p.x + 0.5, p.y + 0.5, p.value}; }

void ContourTriangle(GridPoint a, GridPoint b, GridPoint c, const std::vector<double>& levels,
                     std::vector<ContourSegment>* out) {
  // Three compare-and-swap steps sort the corners by value, which Crossing needs for its edges.
  // The corners are taken by value, so the caller's points keep their order.
  if (a.value > b.value) std::swap(a, b);
  if (b.value > c.value) std::swap(b, c);
  if (a.value > b.value) std::swap(a, b);
  const GridPoint &low = a, &middle = b, &high = c;
  if (low.value == high.value) return;  // a flat triangle has no crossing line
  for (size_t k = 0; k < levels.size(); ++k) {
    const double e = levels[k];
    // The levels have to ascend: the first one above the highest corner ends the search, as no
    // later one could cross this triangle.
    if (e < low.value) continue;
    if (e > high.value) break;
    const GridPoint p = Crossing(low, high, e);
    GridPoint q;
    // One end lies on the low-high edge, the other on the edge whose values enclose the level.
    // With corners 0, 2 and 4 and level 3, p is three quarters along low-high and q halfway along
    // middle-high. A level equal to the middle value passes through that corner exactly.
    if (e < middle.value)
      q = Crossing(low, middle, e);
    else if (e > middle.value)
      q = Crossing(middle, high, e);
    else
      q = Corner(middle);
    out->push_back({p.x, p.y, q.x, q.y, static_cast<int32_t>(k)});
  }
}

// The plot rectangle: the view rectangle, widened by the view's aspect when
// printing directly so that the map keeps its shape on the page.
struct PlotRect {
  double left, top, width, height;
};

PlotRect GetPlotRect() {
  const ViewRect& r = GetViewRect();
  PlotRect rect{static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right - r.left),
                static_cast<double>(r.bottom - r.top)};
  const int32_t output = GetRenderOutputFlags();
  const double aspect = GetViewAspect();
  // The width is multiplied and the height divided by the aspect, about the same centre. With
  // aspect 2, a 400 x 300 rectangle becomes 800 x 150, its left moves back by 200 and its top down
  // by 75. The test for a positive aspect also guards the division.
  if ((output & kOutputPrinter) != 0 && (output & kOutputBitmapPrinting) == 0 && aspect > 0.0) {
    const double width = std::round(rect.width * aspect);
    const double height = std::round(rect.height / aspect);
    rect.left -= std::trunc((width - rect.width) / 2.0);
    rect.top -= std::trunc((height - rect.height) / 2.0);
    rect.width = width;
    rect.height = height;
  }
  return rect;
}

// The pen of a level: the plot colour of its sign, or black (dashed below 0)
// on a white background with black atoms.
int LevelPen(double level) {
  const bool negative = level < 0.0;
  if (GetBackgroundColor() == kWhite && GetAtomColor() == 0) return negative ? kBlackDashedPen : kBlackPen;
  // Level 0 counts as positive here.
  const DisplayState& ds = GetDisplayState();
  return negative ? ds.negativePlotColor : ds.positivePlotColor;
}

// Computes the map of the current grid over `rect` and keeps the levels it used.
ContourMap ComputeCurrentMap(const PlotRect& rect) {
  PlottedValuesData& s = PlottedValuesState();
  ContourMap map = ComputeContourMap(s.values, PlottedGridsRole()->ContourGrid(), rect.width, rect.height,
                                     s.givenLowest, s.givenStep);
  // A given number wins over the map's, so it survives even when the grid does not fit the shape
  // and the map comes back empty.
  s.used.lowest = s.givenLowest ? *s.givenLowest : map.lowest;
  s.used.step = s.givenStep ? *s.givenStep : map.step;
  return map;
}

}  // namespace

ContourMap ComputeContourMap(const std::vector<double>& values, const ContourGridShape& shape, double width,
                             double height, std::optional<double> lowest, std::optional<double> step) {
  ContourMap map;
  const int64_t nx = shape.nx, ny = shape.ny;
  // This test also protects the ranges below, which read nx * ny values; extra values at the end
  // are ignored. The product is formed in 64 bits so that large shapes cannot overflow it.
  if (nx < 2 || ny < 2 || shape.count < 1 || static_cast<int64_t>(values.size()) < nx * ny) return map;
  const double minimum = *std::min_element(values.begin(), values.begin() + nx * ny);
  const double maximum = *std::max_element(values.begin(), values.begin() + nx * ny);
  const int32_t count = shape.count;
  map.lowest = lowest ? *lowest : minimum;
  // A given step fixes the top level whatever the data holds: lowest -0.5, step 0.1 and 15 levels
  // end at 0.9.
  const double highest = step ? map.lowest + (count - 1) * *step : maximum;
  // One contour has no spacing: it is the lowest level alone, and the step 0.
  map.step = count > 1 ? (highest - map.lowest) / (count - 1) : 0.0;
  // Each level is computed from k rather than by repeated addition, so rounding errors do not
  // build up. Data from -1 to 1 with 5 levels gives -1, -0.5, 0, 0.5 and 1.
  for (int32_t k = 0; k < count; ++k)
    map.levels.push_back(count > 1 ? map.lowest + k * (highest - map.lowest) / (count - 1) : map.lowest);

  // There is one interval fewer than there are points, which puts the last column and row on the
  // far edges: 45 points over 440 pixels lie 10 pixels apart.
  const double dx = width / static_cast<double>(nx - 1), dy = height / static_cast<double>(ny - 1);
  auto at = [&](int64_t i, int64_t j) {
    return GridPoint{dx * static_cast<double>(j), dy * static_cast<double>(i), values[j + i * nx]};
  };
  // (i, j) is the bottom right corner of a cell. Both triangles contain the diagonal from (i - 1,
  // j - 1) to (i, j), so their segments for a level meet at the same point on it.
  for (int64_t i = 1; i < ny; ++i)
    for (int64_t j = 1; j < nx; ++j) {
      ContourTriangle(at(i, j - 1), at(i - 1, j - 1), at(i, j), map.levels, &map.segments);
      ContourTriangle(at(i - 1, j), at(i - 1, j - 1), at(i, j), map.levels, &map.segments);
    }
  return map;
}

void SetPlottedValues(std::vector<double> values, std::optional<double> lowest, std::optional<double> step) {
  PlottedValuesData& s = PlottedValuesState();
  s.values = std::move(values);
  s.givenLowest = lowest;
  s.givenStep = step;
  s.used = PlottedValueRange{lowest.value_or(0.0), step.value_or(0.0)};
  // The announcement comes last, so that whoever reacts to it finds the new grid and range in
  // place. Dropping the grid with an empty vector announces nothing.
  if (!s.values.empty()) NotifyStateVariableChanged(kItemGraphValues);
}

void ClearPlottedValues() { PlottedValuesState() = PlottedValuesData{}; }
bool HasPlottedValues() { return !PlottedValuesState().values.empty(); }
const std::vector<double>& GetPlottedValues() { return PlottedValuesState().values; }
PlottedValueRange GetPlottedValueRange() { return PlottedValuesState().used; }

// A NumberedError ends the drawing without reaching the caller, and the clean-up after the catch
// still runs. The ErrorFrame opened here is matched by PopErrorFrame(1) at the end.
void DrawPlottedValuesGdi(gdi::Dc& dc) {
  if (!HasPlottedValues()) return;
  ErrorFrame frame;
  const int previousMode = gdi::SetBkMode(dc, gdi::TRANSPARENT);
  try {
    const PlotRect rect = GetPlotRect();
    const ContourMap map = ComputeCurrentMap(rect);
    int pen = -1;
    bool pushed = false;
    for (const ContourSegment& segment : map.segments) {
      const int wanted = LevelPen(map.levels[segment.level]);
      // Segments arrive triangle by triangle with mixed levels, so the pen is exchanged only when
      // the wanted one differs. The old pen is popped before the next push, which keeps at most
      // one on the stack.
      if (wanted != pen) {
        if (pushed) PopPen(dc);
        PushPen(dc, wanted);
        pushed = true;
        pen = wanted;
      }
      // The cast truncates, and the half pixel already added to the segment makes that a rounding
      // for coordinates that are not negative: 10.6 arrives as 11.1 and becomes 11.
      gdi::MoveToEx(dc, static_cast<int32_t>(rect.left + segment.x1), static_cast<int32_t>(rect.top + segment.y1),
                    nullptr);
      gdi::LineTo(dc, static_cast<int32_t>(rect.left + segment.x2), static_cast<int32_t>(rect.top + segment.y2));
    }
    if (pushed) PopPen(dc);
    PlottedGridsRole()->ShowPlottedOrbitalStatus();
  } catch (const NumberedError&) {
  }
  // A metafile keeps the transparent mode; other outputs get their previous mode back.
  if ((GetRenderOutputFlags() & kOutputMetafile) == 0) gdi::SetBkMode(dc, previousMode);
  gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
  PopErrorFrame(1);
}

void DrawPlottedValuesGl(int pass) {
  if (!HasPlottedValues()) return;
  ErrorFrame frame;
  try {
    const ViewRect& r = GetViewRect();
    const PlotRect rect = GetPlotRect();
    // Only the width and height enter the computation, so pass 2 still refreshes the stored range
    // and the status although it draws no line.
    const ContourMap map = ComputeCurrentMap({static_cast<double>(r.left), static_cast<double>(r.top), rect.width,
                                              rect.height});
    if (pass != 2) {
      // Only the depth of the transformed reference point is used: it places the whole map in one
      // plane parallel to the screen.
      Vector3 reference = PlottedGridsRole()->PlotReferencePoint();
      TransformPoint(&reference, GetViewMatrix());
      const double left = r.left - GetViewCentreX(), top = r.top - GetViewCentreY();
      // Turns a map position into a point relative to the view centre at that depth, then back
      // through the inverse view matrix, because the lines are handed over in model coordinates.
      auto model = [&](double x, double y) {
        Vector3 v{left + x, top + y, reference.z};
        InverseTransformPoint(&v, GetViewMatrix());
        return v;
      };
      for (const ContourSegment& segment : map.segments)
        DrawGlLine(model(segment.x1, segment.y1), model(segment.x2, segment.y2),
                   LevelPen(map.levels[segment.level]), 0.0, kLineSolid, pass, 0);
    }
    PlottedGridsRole()->ShowPlottedOrbitalStatus();
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
}

}  // namespace view
