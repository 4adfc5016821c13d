// Contour maps of a plotted grid: the levels, the crossings on the cells'
// edges for analytic grids, the degenerate grids, and the map drawn with GDI.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "softrender/pen_palette.h"
#include "view/plotted_values.h"
#include "view/view_fixture.h"

namespace {

namespace gdi = platform::gdi;

// n x n values of f(x, y) over x, y in [-1, 1], row 0 at y = -1.
template <typename F>
std::vector<double> Grid(int n, F f) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) values.push_back(f(-1.0 + 2.0 * j / (n - 1), -1.0 + 2.0 * i / (n - 1)));
  return values;
}

TEST(ContourMapTest, LevelsFromTheDataOrFromTheGivenRange) {
  const std::vector<double> ramp = Grid(5, [](double x, double) { return x; });
  struct Case {
    const char* name;
    int count;
    std::optional<double> lowest, step;
    double first, last, storedStep;
  };
  const Case cases[] = {
      {"data range", 15, std::nullopt, std::nullopt, -1.0, 1.0, 1.0 / 7},
      {"given lowest and step", 15, 0.0, 0.1, 0.0, 1.4, 0.1},
      {"given lowest only", 3, -0.5, std::nullopt, -0.5, 1.0, 0.75},
      {"one contour", 1, std::nullopt, std::nullopt, -1.0, -1.0, 0.0},
  };
  for (const Case& c : cases) {
    const ContourMap map = ComputeContourMap(ramp, {5, 5, c.count}, 40, 40, c.lowest, c.step);
    ASSERT_EQ(map.levels.size(), static_cast<size_t>(c.count)) << c.name;
    EXPECT_NEAR(map.levels.front(), c.first, 1e-12) << c.name;
    EXPECT_NEAR(map.levels.back(), c.last, 1e-12) << c.name;
    EXPECT_NEAR(map.step, c.storedStep, 1e-12) << c.name;
    for (size_t k = 1; k < map.levels.size(); ++k) EXPECT_LT(map.levels[k - 1], map.levels[k]) << c.name;
  }
  // The middle levels of the data range fall on -1 + k/7.
  const ContourMap map = ComputeContourMap(ramp, {5, 5, 15}, 40, 40, std::nullopt, std::nullopt);
  EXPECT_NEAR(map.levels[1], -6.0 / 7, 1e-12);
  EXPECT_NEAR(map.levels[7], 0.0, 1e-12);
}

TEST(ContourMapTest, DegenerateGridsDrawNothingAndDivideByNothing) {
  struct Case {
    const char* name;
    std::vector<double> values;
    ContourGridShape shape;
  };
  const Case cases[] = {
      {"flat", std::vector<double>(16, 0.25), {4, 4, 15}},
      {"one column", std::vector<double>(4, 1.0), {1, 4, 15}},
      {"one row", std::vector<double>(4, 1.0), {4, 1, 15}},
      {"fewer values than the shape", std::vector<double>(10, 1.0), {4, 4, 15}},
      {"no contours", Grid(4, [](double x, double) { return x; }), {4, 4, 0}},
  };
  for (const Case& c : cases) {
    const ContourMap map = ComputeContourMap(c.values, c.shape, 30, 30, std::nullopt, std::nullopt);
    EXPECT_TRUE(map.segments.empty()) << c.name;
    EXPECT_EQ(map.step, 0.0) << c.name;
    for (double level : map.levels) EXPECT_TRUE(std::isfinite(level)) << c.name;
  }
}

TEST(ContourMapTest, PlaneCrossesEveryRowOnItsVerticalLine) {
  // f = x on 9 x 9 points over 80 x 80 pixels: column j at 10 j, value
  // -1 + j/4. Level -0.125 lies half way between columns 3 and 4: x = 35.
  const std::vector<double> values = Grid(9, [](double x, double) { return x; });
  const ContourMap map = ComputeContourMap(values, {9, 9, 17}, 80, 80, -1.0, 0.125);
  double top = 1e9, bottom = -1e9;
  int onLevel = 0;
  for (const ContourSegment& s : map.segments) {
    if (std::fabs(map.levels[s.level] + 0.125) > 1e-12) continue;
    ++onLevel;
    EXPECT_NEAR(s.x1, 35.5, 1e-9);
    EXPECT_NEAR(s.x2, 35.5, 1e-9);
    top = std::min({top, s.y1, s.y2});
    bottom = std::max({bottom, s.y1, s.y2});
  }
  // Two triangles per cell of the column between the lines, eight rows.
  EXPECT_EQ(onLevel, 16);
  EXPECT_NEAR(top, 0.5, 1e-9);
  EXPECT_NEAR(bottom, 80.5, 1e-9);
}

TEST(ContourMapTest, ParaboloidCrossingsLieOnCellEdgesAtTheirLevel) {
  // f = x^2 + y^2. Every end point lies on an edge of its triangle (a grid
  // line or a cell diagonal), and interpolating f linearly along that edge
  // gives the level there.
  const int n = 11;
  const double w = 100;
  auto f = [](double x, double y) { return x * x + y * y; };
  const std::vector<double> values = Grid(n, f);
  const ContourMap map = ComputeContourMap(values, {n, n, 6}, w, w, 0.25, 0.25);
  ASSERT_FALSE(map.segments.empty());
  const double cell = w / (n - 1);
  auto valueAt = [&](double px, double py) {  // pixels to grid coordinates
    return f(-1.0 + 2.0 * px / w, -1.0 + 2.0 * py / w);
  };
  for (const ContourSegment& s : map.segments) {
    const double level = map.levels[s.level];
    for (auto [x, y] : {std::pair{s.x1 - 0.5, s.y1 - 0.5}, std::pair{s.x2 - 0.5, s.y2 - 0.5}}) {
      const double u = x / cell, v = y / cell;
      const double fu = u - std::floor(u), fv = v - std::floor(v);
      const bool vertical = fu < 1e-9 || fu > 1 - 1e-9, horizontal = fv < 1e-9 || fv > 1 - 1e-9;
      const bool diagonal = std::fabs(fu - fv) < 1e-9;
      ASSERT_TRUE(vertical || horizontal || diagonal) << x << "," << y;
      // The edge's two grid ends, and the level interpolated between them.
      double ax, ay, bx, by;
      if (vertical) {
        ax = bx = std::round(u) * cell;
        ay = std::floor(v) * cell;
        by = ay + cell;
      } else if (horizontal) {
        ay = by = std::round(v) * cell;
        ax = std::floor(u) * cell;
        bx = ax + cell;
      } else {
        ax = std::floor(u) * cell;
        ay = std::floor(v) * cell;
        bx = ax + cell;
        by = ay + cell;
      }
      const double t = (bx != ax) ? (x - ax) / (bx - ax) : (y - ay) / (by - ay);
      EXPECT_NEAR(valueAt(ax, ay) + t * (valueAt(bx, by) - valueAt(ax, ay)), level, 1e-9);
    }
  }
  // The lowest circle (0.25, radius 0.5) does not reach the corners.
  for (const ContourSegment& s : map.segments)
    if (s.level == 0) EXPECT_LT(std::hypot(s.x1 - 50.5, s.y1 - 50.5), 0.6 * 50);
}

class PlottedValuesTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ClearPlottedValues();
    SetViewport({0, 0, 88, 88}, 1.0, false);
    CreatePenPalette();
  }
  void TearDown() override {
    ClearPlottedValues();
    ViewTest::TearDown();
  }
};

TEST_F(PlottedValuesTest, SettingAGridAnnouncesItAndDrawingStoresTheRange) {
  SetPlottedValues(Grid(45, [](double x, double) { return x; }), std::nullopt, std::nullopt);
  EXPECT_TRUE(view_test::WasAnnounced(kItemGraphValues));
  ASSERT_TRUE(HasPlottedValues());
  EXPECT_EQ(GetPlottedValues().size(), 45u * 45u);
  gdi::DcHandle dc = gdi::CreateImageDc(88, 88);
  gdi::PatBlt(*dc, 0, 0, 88, 88, gdi::BLACKNESS);
  DrawPlottedValuesGdi(*dc);
  EXPECT_NEAR(GetPlottedValueRange().lowest, -1.0, 1e-12);
  EXPECT_NEAR(GetPlottedValueRange().step, 1.0 / 7, 1e-12);
  // Negative levels on the left in the negative plot colour, positive ones on
  // the right in the positive colour; level -1 is the left edge, x = 0.5.
  const uint32_t negative = ColorIndexToRgb(GetDisplayState().negativePlotColor) & 0xFFFFFF;
  const uint32_t positive = ColorIndexToRgb(GetDisplayState().positivePlotColor) & 0xFFFFFF;
  int left = 0, right = 0, wrong = 0;
  for (int x = 0; x < 88; ++x) {
    const uint32_t c = gdi::GetPixel(*dc, x, 40);
    if (c == 0) continue;
    if (x < 43 && c == negative) ++left;
    else if (x > 44 && c == positive) ++right;
    else if (x < 43 || x > 44) ++wrong;
  }
  EXPECT_GE(left, 6);
  EXPECT_GE(right, 6);
  EXPECT_EQ(wrong, 0);
  ClearPlottedValues();
  EXPECT_FALSE(HasPlottedValues());
}

TEST_F(PlottedValuesTest, GivenRangeStaysAndAnEmptyGridIsNotAnnounced) {
  SetPlottedValues({}, std::nullopt, std::nullopt);
  EXPECT_FALSE(HasPlottedValues());
  EXPECT_FALSE(view_test::WasAnnounced(kItemGraphValues));
  SetPlottedValues(Grid(45, [](double x, double y) { return x * y; }), 0.0, 0.1);
  gdi::DcHandle dc = gdi::CreateImageDc(88, 88);
  DrawPlottedValuesGdi(*dc);
  EXPECT_EQ(GetPlottedValueRange().lowest, 0.0);
  EXPECT_EQ(GetPlottedValueRange().step, 0.1);
}

TEST_F(PlottedValuesTest, WhiteBackgroundWithBlackAtomsDrawsNegativeLevelsDashedBlack) {
  GetRenderingSettings().backgroundColor = 7;
  GetRenderingSettings().atomColor = 0;
  // A coarse grid, so that each segment is long enough to show its dashes.
  struct CoarseGrid : PlottedGrids {
    ContourGridShape ContourGrid() override { return {3, 3, 3}; }
  } coarse;
  PlottedGridsRole().Install(&coarse);
  SetPlottedValues(Grid(3, [](double, double y) { return -y - 2.0; }), std::nullopt, std::nullopt);
  gdi::DcHandle dc = gdi::CreateImageDc(88, 88);
  gdi::PatBlt(*dc, 0, 0, 88, 88, gdi::WHITENESS);
  DrawPlottedValuesGdi(*dc);
  PlottedGridsRole().Install(nullptr);
  // Every level is negative: horizontal lines, dashed, in black.
  int black = 0, white = 0, other = 0;
  for (int x = 0; x < 88; ++x) {
    const uint32_t c = gdi::GetPixel(*dc, x, 44);
    if (c == 0) ++black;
    else if (c == 0xFFFFFF) ++white;
    else ++other;
  }
  EXPECT_GT(black, 10);
  EXPECT_GT(white, 5);  // the gaps of the dashes
  EXPECT_EQ(other, 0);
}

}  // namespace
