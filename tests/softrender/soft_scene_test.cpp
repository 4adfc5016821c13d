// The software scene's pieces: the screen geometry, the drawing primitives,
// the lists and their depth order, scan conversion, dithering, the band bonds
// and the overlapping-sphere outlines.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <vector>

#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "softrender/dither.h"
#include "softrender/scan_convert.h"
#include "softrender/scene_lists.h"
#include "softrender/soft_primitives.h"
#include "softrender/sphere_geometry.h"
#include "soft_fixture.h"

namespace {

using soft_test::kViewSize;
using soft_test::SoftTest;
namespace gdi = platform::gdi;

// Each test here builds its input by hand, calls one renderer function and compares the result
// with numbers worked out beforehand. Tests of pure arithmetic use TEST, while those that draw,
// project a scene or raise numbered errors use this fixture, which adds only a name to SoftTest. A
// drawing test places atoms, projects them, draws into dc_ and reads the pixels back, taking white
// (0xFFFFFF) as untouched. Projection has to come before drawing, because the drawing calls take
// their atoms from the projected context. The scan conversion tests collect their output in
// function-local statics, which have to be emptied before each run.
class SoftSceneTest : public SoftTest {};

// Returns the id of the NumberedError that f raises, or 0 if it raises none. The catch does not
// rethrow, so the frame is popped on both paths; an exception of another type would leave without
// the pop.
int32_t ErrorOf(const std::function<void()>& f) {
  int32_t id = 0;
  ErrorFrame frame;
  try {
    f();
  } catch (const NumberedError& e) {
    id = e.id;
  }
  PopErrorFrame(1);
  return id;
}

// ---- Geometry ---------------------------------------------------------------------------

TEST(SphereGeometry, ScreenAnglesRunFromBelowTowardsTheLeft) {
  // Screen y grows downwards, so (10, 20) lies below the centre and has angle 0. The left is at
  // pi/2 and the right only at 3 * pi/2, so the angle passes over the top in between.
  const Vector3 c{10, 10, 0};
  EXPECT_NEAR(ScreenAngle(c, {10, 20, 0}), 0.0, 1e-12);
  EXPECT_NEAR(ScreenAngle(c, {0, 10, 0}), kPi / 2, 1e-12);
  EXPECT_NEAR(ScreenAngle(c, {20, 10, 0}), 3 * kPi / 2, 1e-12);
  // A start greater than the end marks a range through 0: 0.1 counts as inside 6.0 to 0.5, while
  // 3.0 lies beyond 0.5 and short of 6.0.
  EXPECT_EQ(IsInArc(0.1, 6.0, 0.5), 1) << "the range passes through 0";
  EXPECT_EQ(IsInArc(3.0, 6.0, 0.5), 0);
  const PolarEntry polar[4] = {{1, 1.0}, {1, 2.0}, {1, 3.0}, {1, 4.0}};
  // The result is the index of the entry where the segment starts. 5.0 is past the last angle,
  // 4.0, so it falls in the wrapping segment of entry 3; 2.5 lies between entries 1 and 2.
  EXPECT_EQ(FindArcSegment(polar, 5.0, 4), 3) << "the gap closes from the last entry to the first";
  EXPECT_EQ(FindArcSegment(polar, 2.5, 4), 1);
  double start = 1, end = 2;
  int first = 0;
  // The range is intersected in place: 1 to 2 cut by 1.5 to 3.0 leaves 1.5 to 2.0, so only the
  // start moves.
  EXPECT_EQ(NarrowArcRange(&start, &end, &first, 1.5, 3.0), 0);
  EXPECT_EQ(start, 1.5);
  EXPECT_EQ(end, 2.0);
}

TEST(SphereGeometry, LineCrossingsAndBondEnds) {
  gdi::Point out{};
  IntersectLines2D(&out, {0, 0, 0}, {10, 10, 0}, {0, 5, 0}, {10, 15, 0});
  EXPECT_EQ(out, (gdi::Point{0, 0})) << "parallel lines give the first point";
  IntersectLines2D(&out, {0, 0, 0}, {10, 10, 0}, {0, 10, 0}, {10, 0, 0});
  EXPECT_EQ(out, (gdi::Point{5, 5}));
  // The first line is vertical and has no finite slope; the second is y = x, so they meet where x
  // is 4.
  IntersectLines2D(&out, {4, 0, 0}, {4, 10, 0}, {0, 0, 0}, {10, 10, 0});
  EXPECT_EQ(out, (gdi::Point{4, 4}));
  Vector3 p{0, 0, 0};
  ShortenBondEnd(&p, {10, 0, 0}, 3.0, 3.0);
  EXPECT_EQ(p.x, 0.0) << "a cylinder as wide as the sphere meets it at the centre";
  // The end moves along the axis by sqrt(radius² - halfWidth²), here sqrt(25 - 9) = 4. The point
  // is changed in place, and this call starts from the origin because the one before moved it by
  // sqrt(9 - 9) = 0.
  ShortenBondEnd(&p, {10, 0, 0}, 5.0, 3.0);
  EXPECT_NEAR(p.x, 4.0, 1e-12);
}

TEST_F(SoftSceneTest, BondEndsRefuseNegativeOrTooWideBands) {
  Vector3 p{0, 0, 0};
  // The arguments are the radius, then the half width. The width's sign is tested before the
  // radius's sign, and the comparison of the two comes with both non-negative; a half width of 2
  // on radius 1 would need the root of 1 - 4.
  EXPECT_EQ(ErrorOf([&] { ShortenBondEnd(&p, {1, 0, 0}, 1.0, -1.0); }), kErrBondWidthNegative);
  EXPECT_EQ(ErrorOf([&] { ShortenBondEnd(&p, {1, 0, 0}, -1.0, -1.0); }), kErrBondWidthNegative) << "tested first";
  EXPECT_EQ(ErrorOf([&] { ShortenBondEnd(&p, {1, 0, 0}, -1.0, 1.0); }), kErrBondEndRadiusNegative);
  EXPECT_EQ(ErrorOf([&] { ShortenBondEnd(&p, {1, 0, 0}, 1.0, 2.0); }), kErrBondWiderThanAtom);
}

TEST_F(SoftSceneTest, PolygonsCutAtSpheresKeepAtMostTwentyPoints) {
  SoftAtom atom{};
  atom.position = {0, 0, 0};
  atom.scaledRadius = 1.0;
  // A fan of 20 vertices alternating in and out of the sphere.
  std::vector<PlotVertex> vertices(20);
  // Even vertices lie at 0.5, inside the unit sphere, and belong to atom 0; odd ones lie at 3.0
  // and belong to none. Each of the 20 edges, the closing one included, therefore crosses the
  // surface once, which fills the output to its limit.
  for (int k = 0; k < 20; ++k) {
    const double r = k % 2 == 0 ? 0.5 : 3.0, a = k * kTwoPi / 20;
    vertices[k].position = {r * std::cos(a), r * std::sin(a), 0};
    vertices[k].atom = k % 2 == 0 ? 0 : -1;
  }
  PlotPolygon polygon{};
  polygon.numVertices = 20;
  Vector3 points[kMaxClippedPoints], normals[kMaxClippedPoints];
  EXPECT_EQ(ClipPolygonAtSpheres(points, normals, polygon, vertices.data(), &atom), kMaxClippedPoints);
  // The positions stay as they were, so the next two results depend on the atom field alone. With
  // no vertex owned by an atom the answer is -1, which has to be told apart from 0, the count when
  // every vertex is owned and no point remains.
  for (PlotVertex& v : vertices) v.atom = -1;
  EXPECT_EQ(ClipPolygonAtSpheres(points, normals, polygon, vertices.data(), &atom), -1);
  for (PlotVertex& v : vertices) v.atom = 0;
  EXPECT_EQ(ClipPolygonAtSpheres(points, normals, polygon, vertices.data(), &atom), 0);
}

// ---- Primitives ---------------------------------------------------------------------------

class BondLines : public SoftSceneTest {
 protected:
  // Two carbons 8 Angstrom apart on the x axis with a bond of the order.
  SoftSceneContext* Scene(int order) {
    MoleculeNode* m = Molecule();
    AtomNode* a = AtomAt(m, test_molecules::kC, -4, 0, 0);
    AtomNode* b = AtomAt(m, test_molecules::kC, 4, 0, 0);
    test_molecules::Bond(a, b, order);
    SoftSceneContext* ctx = ProjectScene(kSoftAtomSticks, kSoftBondLines, 1.0);
    // These pixel offsets separate the lines of a multiple bond and have to be set before the
    // draw. The bond is horizontal, so with x at 0 and y at 3 the lines land on different rows and
    // can be told apart by row number.
    drawing_.offsetX = 0;
    drawing_.offsetY = 3;
    DrawBondSoft(*dc_, ctx, ctx->atoms, ctx->atoms[0], ctx->atoms[1]);
    return ctx;
  }
  // Collects the rows from 90 to 109 that are not white in one column. The bond's axis is on row
  // 100, so a line shifted by up to nine rows either way is still seen.
  std::set<int> PaintedRowsAt(int x) {
    std::set<int> rows;
    for (int y = 90; y < 110; ++y)
      if (Pixel(x, y) != 0xFFFFFFu) rows.insert(y);
    return rows;
  }
};

TEST_F(BondLines, MultipleBondsAreOffsetLines) {
  Scene(kBondDouble);
  // 3 >> 1 is 1, which puts the first line on row 99 and the second on 99 + 3 = 102. The integer
  // halving makes the pair uneven about row 100.
  EXPECT_EQ(PaintedRowsAt(100), (std::set<int>{99, 102})) << "shifted by -(3 >> 1), then by +3";
}

TEST_F(BondLines, TripleBondsSpreadAroundTheAxis) {
  Scene(kBondTriple);
  // The middle line stays on the axis and the others lie a full offset away: 100 - 3 and 100 + 3.
  EXPECT_EQ(PaintedRowsAt(100), (std::set<int>{97, 100, 103}));
}

TEST_F(BondLines, AromaticBondsAddADottedLine) {
  Scene(kBondAromatic);
  // The loop looks at 60 columns. The solid line on row 100 must fill them all, while the bounds
  // for row 103 reject both a missing line and an unbroken one without fixing the dot pattern.
  int solid = 0, dotted = 0;
  for (int x = 70; x < 130; ++x) {
    solid += Pixel(x, 100) != 0xFFFFFFu ? 1 : 0;
    dotted += Pixel(x, 103) != 0xFFFFFFu ? 1 : 0;
  }
  EXPECT_EQ(solid, 60);
  EXPECT_GT(dotted, 10);
  EXPECT_LT(dotted, 50);
}

TEST_F(BondLines, ASelectedBondIsOneThickLine) {
  // Scene() projects and draws in one go, leaving no moment to set the selection flags, so its
  // steps are repeated here with the flags set before projection.
  MoleculeNode* m = Molecule();
  AtomNode* a = AtomAt(m, test_molecules::kC, -4, 0, 0);
  AtomNode* b = AtomAt(m, test_molecules::kC, 4, 0, 0);
  test_molecules::Bond(a, b, kBondDouble);
  a->flags |= kAtomSelected;
  b->flags |= kAtomSelected;
  SoftSceneContext* ctx = ProjectScene(kSoftAtomSticks, kSoftBondLines, 1.0);
  drawing_.offsetX = 0;
  drawing_.offsetY = 3;
  DrawBondSoft(*dc_, ctx, ctx->atoms, ctx->atoms[0], ctx->atoms[1]);
  // One line three pixels thick is centred on row 100. The order is still double and the offset
  // still 3, yet row 102 stays white, so selection replaces the offset pair.
  EXPECT_EQ(PaintedRowsAt(100), (std::set<int>{99, 100, 101}));
}

TEST(ShadedColour, IntensityFallsFromTheAxisToTheEdge) {
  EXPECT_EQ(ComputeShadedColor(0.0, 255, 0, 0, 0, 0), 255u);
  // The edge keeps 0.3 of the colour: 0.3 * 255 = 76.5, cut to 76. Red is the low byte, so the
  // whole result can be compared with the channel value.
  EXPECT_EQ(ComputeShadedColor(1.0, 255, 0, 0, 0, 0), 76u);
  // A zero channel shows only the highlight.
  EXPECT_EQ(ComputeShadedColor(0.0, 255, 0, 0, 0, 1) >> 8 & 0xFF, 255u);
}

TEST_F(SoftSceneTest, TwoPointStripsAreOneStripAtFullIntensity) {
  const gdi::Point a[2] = {{10, 10}, {30, 10}};
  const gdi::Point b[2] = {{10, 20}, {30, 20}};
  // Polygon a[0], a[1], b[0], b[1]: a bow tie whose first half is filled.
  FillShadedStrips(*dc_, a, b, 2, 0x0000C8);
  // The polygon's sides cross at (20, 15), so (20, 12) lies in the upper triangle. The exact
  // colour shows that no shading was applied.
  EXPECT_EQ(Pixel(20, 12), 0x0000C8u);
}

TEST_F(SoftSceneTest, BoxEdgesAtOneDepthAreAllDrawnInTheBackPass) {
  ProjectedPoint corners[8] = {};
  const int x[8] = {50, 150, 150, 50, 60, 140, 140, 60}, y[8] = {50, 50, 150, 150, 60, 60, 140, 140};
  // Model points that the view puts at those screen points, all at depth 40.
  for (int i = 0; i < 8; ++i) {
    // Inverts the view at ten pixels per unit around (100, 100) with y flipped: screen (50, 50)
    // becomes model (-5, 5). The word kProjectAgain makes the drawing code work out the screen
    // position from these values.
    corners[i].x = (x[i] - 100) / 10.0;
    corners[i].y = (100 - y[i]) / 10.0;
    corners[i].z = 0.0;
    corners[i].colourWord = kProjectAgain;
  }
  state_.box = corners;
  ResetPenStack();
  DrawBoxEdgesSoft(*dc_, 1);
  const int back = Painted();
  // The outer square alone has four sides of 100 pixels; the inner square and the four connecting
  // edges take the count beyond that.
  EXPECT_GT(back, 4 * 100);
  DrawBoxEdgesSoft(*dc_, 0);
  EXPECT_EQ(Painted(), back) << "the front pass draws only what the back pass left";
}

// ---- Lists and depth order ------------------------------------------------------------------

TEST_F(SoftSceneTest, DepthSortsGoFarToNearKeepingTableOrderForTies) {
  SoftPrimitive segments[3] = {};
  segments[0].screenStart.z = 5;
  segments[1].screenStart.z = 9;
  segments[2].screenStart.z = 5;
  int32_t order[3] = {0, 1, 2};
  SortSegmentsByDepth(segments, order, 3);
  // The sort rearranges the index table and leaves the segments in place. Depth 9 is farthest and
  // goes first; segments 0 and 2 share depth 5 and keep their order.
  EXPECT_EQ(std::vector<int32_t>(order, order + 3), (std::vector<int32_t>{1, 0, 2}));
  std::vector<SoftAtom> atoms(40);
  std::vector<int32_t> atomOrder(40);
  // Forty atoms on three depths give long runs of ties, 14 at depth 0 and 13 at each of the
  // others. The table starts as 0 to 39, so within a tie the indices must still rise, which is
  // what the check below relies on.
  for (int i = 0; i < 40; ++i) atoms[i].pixelZ = i % 3, atomOrder[i] = i;
  SortAtomsByDepth(atoms.data(), atomOrder.data(), 40);
  for (int i = 1; i < 40; ++i) {
    const SoftAtom& p = atoms[atomOrder[i - 1]];
    const SoftAtom& q = atoms[atomOrder[i]];
    ASSERT_TRUE(p.pixelZ > q.pixelZ || (p.pixelZ == q.pixelZ && atomOrder[i - 1] < atomOrder[i])) << i;
  }
}

TEST_F(SoftSceneTest, ListsGrowByHalfAndPreparedSegmentsPutTheNearerEndFirst) {
  SoftSceneContext* ctx = ProjectScene(kSoftAtomSticks, kSoftBondLines, 1.0);
  PrepareWireMeshList(ctx);
  EXPECT_EQ(ctx->primitives, nullptr) << "an empty list locks nothing";
  // Growth happens when an entry is added to a full list: entry 100 takes the capacity from 100 to
  // 150, entry 150 from 150 to 225. That is why the loop runs to 151.
  for (int i = 0; i < 151; ++i) {
    const int32_t before = ctx->primitiveCapacity;
    AddColoredSegment(ctx, {0, 0, 1}, {0, 0, -1}, 2);
    if (i == 0) EXPECT_EQ(ctx->primitiveCapacity, 100);
    if (i == 100) EXPECT_EQ(ctx->primitiveCapacity, 150) << before;
    if (i == 150) EXPECT_EQ(ctx->primitiveCapacity, 225) << before;
  }
  // The primitives pointer may be read between this call and UnlockWireMeshList. Smaller screen z
  // is nearer, so the screen start must have the lesser depth.
  PrepareWireMeshList(ctx);
  EXPECT_LT(ctx->primitives[0].screenStart.z, ctx->primitives[0].screenEnd.z);
  EXPECT_EQ(ctx->primitives[0].start.z, 1.0) << "the world ends keep their order";
  UnlockWireMeshList(ctx);
  GrowSoftEdgeBuffer(ctx, 20);
  EXPECT_EQ(ctx->vertexCapacity, 300);
  // Setting the count by hand brings the buffer near its end without adding vertices: 290 + 20 =
  // 310 does not fit in 300, so it grows by half to 450.
  ctx->vertexCount = 290;
  GrowSoftEdgeBuffer(ctx, 20);
  EXPECT_EQ(ctx->vertexCapacity, 450);
}

TEST_F(SoftSceneTest, TheAtomTableIsReusedWhileTheCountStays) {
  MoleculeNode* m = Molecule();
  AtomAt(m, test_molecules::kC, 0, 0, 0);
  AtomAt(m, test_molecules::kO, 1, 0, 0);
  BuildSoftAtomTable();
  // The address is kept to show that a rebuild with the same two atoms allocates no new table.
  // After the third atom the table is read through GetSoftScene() again, since this pointer may
  // then be stale.
  SoftAtom* first = GetSoftScene()->atoms;
  BuildSoftAtomTable();
  EXPECT_EQ(GetSoftScene()->atoms, first);
  EXPECT_EQ(GetSoftScene()->atomCount, 2);
  AtomAt(m, test_molecules::kN, 2, 0, 0);
  BuildSoftAtomTable();
  EXPECT_EQ(GetSoftScene()->atomCount, 3);
  EXPECT_EQ(GetSoftScene()->atoms[2].node->element, test_molecules::kN);
  SoftSceneContext* ctx = GetSoftScene();
  // Left is now greater than right. The scale must come back bit for bit, so the rectangle has to
  // be rejected before the scale is computed.
  ctx->viewRect[0] = 50, ctx->viewRect[2] = 40;
  const double scale = ctx->screenScale;
  FitSoftSceneToRect(ctx);
  EXPECT_EQ(ctx->screenScale, scale) << "an inverted rectangle changes nothing";
}

// ---- Scan conversion --------------------------------------------------------------------------

std::vector<std::vector<int>>& Spans() {
  // The span callback receives coordinates and values but no context pointer, so its results go to
  // this static. Scan() resets it to ten empty rows, which also makes indexing by y valid.
  static std::vector<std::vector<int>> rows;
  return rows;
}

int RecordSpan(int x, int y, const double* values) {
  // Rows outside 0 to 9 are dropped, because there are just ten lists to index.
  if (y >= 0 && y < 10) Spans()[y].push_back(x);
  (void)values;
  return 1;
}

std::vector<std::vector<int>> Scan(std::initializer_list<std::pair<double, double>> points) {
  Spans().assign(10, {});
  ScanPolygon polygon;
  // The mask has one bit per vertex attribute; 0x3 selects attributes 0 and 1, x and y.
  polygon.mask = 0x3;
  for (const auto& [x, y] : points) {
    polygon.vertices[polygon.count][0] = x;
    polygon.vertices[polygon.count][1] = y;
    ++polygon.count;
  }
  ScanConvertPolygon(polygon, RecordSpan);
  // The return copies the rows, so a later Scan() does not alter a result already held.
  return Spans();
}

TEST(ScanConversion, PixelsWhoseCentresLieInsideAreCovered) {
  // The corners sit on pixel centres. On row y the triangle runs from 0.5 to y + 0.5, which takes
  // in the centres of pixels 0 to y: row 2 gives 0, 1, 2. The centre of row 5, at 5.5, is below
  // the lowest corner.
  auto rows = Scan({{0.5, 0.5}, {4.5, 4.5}, {0.5, 4.5}});
  for (int y = 0; y < 5; ++y) {
    std::vector<int> expected;
    for (int x = 0; x <= y; ++x) expected.push_back(x);
    EXPECT_EQ(rows[y], expected) << "row " << y;
  }
  EXPECT_TRUE(rows[5].empty());
  rows = Scan({{0.5, 0.5}, {4.5, 0.5}, {0.5, 4.5}});
  // The flat top lies exactly on the centre line of row 0, yet that row yields a single pixel. On
  // row 1, at y = 1.5, the slanted edge is at x = 3.5, giving pixels 0 to 3.
  EXPECT_EQ(rows[0], (std::vector<int>{0}));
  EXPECT_EQ(rows[1], (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(rows[4], (std::vector<int>{0}));
  rows = Scan({{0.5, 2.0}, {4.5, 2.0}, {8.5, 2.0}});
  for (const auto& row : rows) EXPECT_TRUE(row.empty()) << "a polygon without height covers no row";
  // The neighbouring centres are at 1.5 and 2.5, and 1.6 to 1.9 holds neither.
  rows = Scan({{1.6, 1.0}, {1.9, 1.0}, {1.9, 6.0}, {1.6, 6.0}});
  for (const auto& row : rows) EXPECT_TRUE(row.empty()) << "a span between two pixel centres is empty";
}

std::vector<double>& Reds() {
  static std::vector<double> reds;
  return reds;
}

int RecordRed(int, int y, const double* values) {
  if (y == 2) Reds().push_back(values[3]);
  return 1;
}

TEST(ScanConversion, AttributesAreInterpolatedAlongEdgesAndSpans) {
  ScanPolygon polygon;
  // Bit 3 adds attribute 3, the red value that RecordRed reads from values[3]; attribute 2 is left
  // out of the interpolation.
  polygon.mask = 0x3 | 0x8;
  polygon.count = 4;
  const double quad[4][4] = {{0, 0, 0, 0}, {10, 0, 0, 100}, {10, 5, 0, 100}, {0, 5, 0, 0}};
  for (int k = 0; k < 4; ++k)
    for (int a = 0; a < 4; ++a) polygon.vertices[k][a] = quad[k][a];
  Reds().clear();
  ScanConvertPolygon(polygon, RecordRed);
  ASSERT_EQ(Reds().size(), 10u);
  // Values are taken at the pixel centre. Red rises by 10 per pixel, so pixel 3 has 10 * 3.5 = 35.
  for (size_t x = 0; x < 10; ++x) EXPECT_NEAR(Reds()[x], 10.0 * x + 5.0, 1e-9) << x;
}

TEST(ScanConversion, APolygonFarOutsideTheClipCostsOnlyTheClip) {
  ScanPolygon polygon;
  polygon.mask = 0x3;
  polygon.count = 3;
  // The triangle spans 2e8 rows, far too many to walk one by one, but covers the small clip
  // completely. Ten pixels per row also show that the clip's right bound of 10 is exclusive.
  const double huge[3][2] = {{-1e8, -1e8}, {1e8, -1e8}, {0, 1e8}};
  for (int k = 0; k < 3; ++k) polygon.vertices[k][0] = huge[k][0], polygon.vertices[k][1] = huge[k][1];
  Spans().assign(10, {});
  ScanClip clip{0, 0, 10, 10};
  ScanConvertPolygon(polygon, RecordSpan, clip);
  for (const auto& row : Spans()) EXPECT_EQ(row.size(), 10u);
}

TEST_F(SoftSceneTest, TranslucentSpansBlendByTheOpacity) {
  // The span callbacks are given no target or opacity, so both must be in the global frame and
  // grid settings before the calls.
  GetSoftFrame().sceneDc = dc_.get();
  GetPlotGridSettings().opacity = 0.3;
  gdi::SetPixelV(*dc_, 5, 5, gdi::Rgb(100, 100, 100));
  const double values[6] = {5, 5, 0, 200, 200, 200};
  BlendPixelSpan(5, 5, values);
  // 0.7 * 100 + 0.3 * 200 = 130: the opacity weighs the new colour and the remainder keeps the old
  // one.
  EXPECT_EQ(Pixel(5, 5), gdi::Rgb(130, 130, 130));
  SetPixelSpan(6, 5, values);
  EXPECT_EQ(Pixel(6, 5), gdi::Rgb(200, 200, 200));
}

// ---- Dithering ---------------------------------------------------------------------------------

TEST(Dithering, LevelsOfThePaletteStayAndFlatColoursMixTwoLevels) {
  // Three pixels take 9 bytes and rows are padded to a multiple of four, hence 12. The value 0xEE
  // marks the padding so that a stray write shows.
  std::vector<uint8_t> image(12 * 4, 0xEE);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) image[y * 12 + 3 * x + c] = c == 0 ? 255 : 51;
  DitherImageTo216(image.data(), 3, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(image[y * 12 + 3 * x], 255);
      EXPECT_EQ(image[y * 12 + 3 * x + 1], 51);
    }
    for (int pad = 9; pad < 12; ++pad) EXPECT_EQ(image[y * 12 + pad], 0xEE) << "the row padding is left alone";
  }
  const int w = 16, h = 16;
  std::vector<uint8_t> flat(w * 3 * h, 128);
  DitherImageTo216(flat.data(), w, h);
  std::set<int> levels;
  double sum = 0;
  for (uint8_t v : flat) levels.insert(v), sum += v;
  // 128 lies between the levels 2 * 51 = 102 and 3 * 51 = 153. About 26 of every 51 values must go
  // up for the mean to stay at 128.
  EXPECT_EQ(levels, (std::set<int>{102, 153}));
  EXPECT_NEAR(sum / flat.size(), 128.0, 3.0);
}

TEST(Dithering, ThresholdsAndThePaletteOfTheReduction) {
  int quotient[256], remainder[256], thresholds[256];
  // Each value splits into a level and a remainder for a step of 51: 255 is level 5 with remainder
  // 0. Thresholds run from 0 to 50, so a remainder of 0 exceeds none of them and an exact level
  // stays put.
  BuildDitherTables(51.0, quotient, remainder, thresholds);
  EXPECT_EQ(*std::min_element(thresholds, thresholds + 256), 0);
  EXPECT_EQ(*std::max_element(thresholds, thresholds + 256), 50);
  EXPECT_EQ(remainder[255], 0);
  EXPECT_EQ(quotient[255], 5);
  DitherImageTo216(nullptr, 0, 0);
  EXPECT_EQ(GetDitherPalette216()[1].red, 51) << "component 0 runs fastest";
  // The index is red + 6 * green + 36 * blue in levels: 5 + 30 + 180 = 215 is the last entry,
  // white.
  EXPECT_EQ(GetDitherPalette216()[215].blue, 255);
  gdi::BitmapInfoHeader header;
  const int32_t rect[4] = {0, 0, 3, 5};
  InitDibHeader(&header, rect);
  // The rectangle is 3 wide and 5 high; 9 bytes per row round up to 12, for 60 bytes in all.
  EXPECT_EQ(header.sizeImage, 12u * 5u);
  EXPECT_EQ(header.height, 5);
}

// ---- Band bonds and sphere outlines -------------------------------------------------------------

TEST_F(SoftSceneTest, FlatBandsAreTheCylinderWidthAndEndAtTheAtoms) {
  MoleculeNode* m = Molecule();
  AtomNode* a = AtomAt(m, test_molecules::kC, -4, 0, 0);
  AtomNode* b = AtomAt(m, test_molecules::kC, 4, 0, 0);
  test_molecules::Bond(a, b);
  SoftSceneContext* ctx = ProjectScene(kSoftAtomBalls, kSoftBondFlatCylinders, 0.2);
  DrawFlatCylinderBond(*dc_, ctx->atoms[0], ctx->atoms[1], ctx->arcPointLimit, 0xC0C0C0, 0.3);
  std::set<int> rows;
  for (int y = 90; y < 110; ++y)
    if (Pixel(100, y) != 0xFFFFFFu) rows.insert(y);
  // Half width 3 pixels: 97 to 103 with the outline.
  EXPECT_GE(rows.size(), 6u);
  EXPECT_LE(rows.size(), 7u);
  EXPECT_EQ(Pixel(100, 100), 0xC0C0C0u);
  EXPECT_EQ(Pixel(150, 100), 0xFFFFFFu) << "the band ends at the second atom";
  // Painted() counts over the whole surface, so the first band has to be wiped before the empty
  // case is tested.
  gdi::PatBlt(*dc_, 0, 0, kViewSize, kViewSize, gdi::WHITENESS);
  // Centres closer than the second atom's radius: no band.
  ctx->atoms[1].pixelRadius = 100;
  DrawFlatCylinderBond(*dc_, ctx->atoms[0], ctx->atoms[1], ctx->arcPointLimit, 0xC0C0C0, 0.3);
  EXPECT_EQ(Painted(), 0);
}

TEST_F(SoftSceneTest, OutlineCirclesHaveAPointPerPixelUpToTheLimit) {
  SoftAtom atom{};
  atom.screen = {50, 50, 40};
  Vector3 points[kSphereWorkPoints];
  gdi::Point pixels[kSphereWorkPoints];
  // The circumference sets the count: 2 * pi * 5 = 31.4 gives 31 points, while 2 * pi * 20 = 125.7
  // is held to the limit of 83. The limit passed in has to fit both arrays.
  EXPECT_EQ(BuildOutlineCircle(atom, 5.0, pixels, points, 83), 31);
  EXPECT_EQ(BuildOutlineCircle(atom, 20.0, pixels, points, 83), 83);
}

TEST_F(SoftSceneTest, OverlappingSpheresShowTheNearerAndHideOnesInsideOthers) {
  MoleculeNode* m = Molecule();
  AtomNode* far = AtomAt(m, test_molecules::kC, -1, 0, -1);   // farther
  AtomNode* near = AtomAt(m, test_molecules::kO, 1, 0, 1);    // nearer
  // The hydrogen's centre is 0.2 from that of the far carbon, so the larger sphere encloses it.
  AtomNode* inside = AtomAt(m, test_molecules::kH, -1, 0, -1.2);
  DrawSoftwareSceneSpheres(*dc_);
  const SoftSceneContext* ctx = GetSoftScene();
  // The hidden hydrogen carries the flag too, so kSoftAtomDrawn means that an atom has been dealt
  // with, not that it can be seen.
  for (int i = 0; i < ctx->atomCount; ++i) EXPECT_NE(ctx->atoms[i].flags & kSoftAtomDrawn, 0u) << i;
  EXPECT_EQ(Pixel(110, 100), Rgb(ColorIndexToRgb(GetAtomColour(near, true))));
  EXPECT_EQ(Pixel(80, 100), Rgb(ColorIndexToRgb(GetAtomColour(far, true))));
  EXPECT_NE(Pixel(80, 100), Rgb(ColorIndexToRgb(GetAtomColour(inside, true)))) << "a sphere inside another is not drawn";
}

}  // namespace
