// A computed plot in the software scene: analytic grids handed through the
// plotted-grid role and drawn as flat, translucent and wire-mesh surfaces
// between the atoms, into bitmaps and metafiles; the wire mesh's contours and
// the colour legend.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gdi/metafile.h"
#include "softrender/plot_geometry.h"
#include "softrender/soft_primitives.h"
#include "soft_fixture.h"

// The font configuration library keeps its caches until the process ends
// (the legend measures its text); those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n";
}

namespace {

using soft_test::AnalyticGrid;
using soft_test::kViewSize;
using soft_test::SoftTest;
namespace gdi = platform::gdi;

class PlotSceneTest : public SoftTest {
 protected:
  // A sphere of radius 1.2 around the origin (f = 2 - r at 0.8, never
  // negative, so there is no negative lobe), shown.
  void ShowSphere(int32_t renderType) {
    grid_ = std::make_unique<AnalyticGrid>(25, Vector3{-3, -3, -3}, 0.25, Cone);
    Show(renderType, 0.8);
  }
  static double Cone(const Vector3& p) { return std::max(0.0, 2.0 - VectorLength(p)); }
  static bool IsGreen(gdi::ColorRef c) { return gdi::RedOf(c) == 0 && gdi::BlueOf(c) == 0 && gdi::GreenOf(c) > 0; }
  void Show(int32_t renderType, double isoValue) {
    grids_.sheet = &grid_->sheet;
    PlotGridSettings& p = GetPlotGridSettings();
    p.renderType = renderType;
    p.isoValue = isoValue;
    p.plotGridValid = 1;
    p.showIsosurface = 1;
    grids_.Attach();
    BuildSoftAtomTable();
  }
  void Frame(int32_t atomStyle = kSoftAtomBalls, int32_t bondStyle = kSoftBondNone) {
    SetSoftSceneStyles(atomStyle, bondStyle, 0, 0.3);
    DrawSoftwareScene(dc_.get());
  }
  std::unique_ptr<AnalyticGrid> grid_;
};

gdi::ParsedMetafile Parse(gdi::DcHandle meta) {
  gdi::ParsedMetafile parsed;
  std::string error;
  EXPECT_TRUE(gdi::ParseMetafile(gdi::CloseMetafile(std::move(meta)), &parsed, &error)) << error;
  return parsed;
}

int Count(const gdi::ParsedMetafile& parsed, uint16_t function) {
  int n = 0;
  for (const gdi::MetaRecord& r : parsed.records) n += r.function == function ? 1 : 0;
  return n;
}

TEST_F(PlotSceneTest, AFlatSurfaceIsFilledInTheLobeColourAndCutAtTheAtoms) {
  ShowSphere(kRenderFlatSurface);
  Frame();
  // Radius 1.2 Angstrom: 12 pixels around the centre, green polygons with
  // dark green outlines.
  EXPECT_TRUE(IsGreen(Pixel(100, 100))) << std::hex << Pixel(100, 100);
  EXPECT_TRUE(IsGreen(Pixel(100, 108)));
  EXPECT_EQ(Pixel(100, 125), 0xFFFFFFu);
  EXPECT_GT(GetSoftScene()->polygonCount, 100);
  EXPECT_EQ(GetSoftScene()->dirty, 0);
  EXPECT_EQ(progress_.position, 0);
}

TEST_F(PlotSceneTest, AtomsInFrontHideThePlotAndAtomsBehindAreHiddenByIt) {
  ShowSphere(kRenderFlatSurface);
  MoleculeNode* m = Molecule();
  AtomNode* front = AtomAt(m, test_molecules::kO, 0, 0, 5);
  BuildSoftAtomTable();
  Frame();
  EXPECT_EQ(Pixel(100, 100), Rgb(ColorIndexToRgb(GetAtomColour(front, true))));
  test_molecules::Place(front, 0, 0, -5);
  front->point.colourWord |= kProjectAgain;
  gdi::PatBlt(*dc_, 0, 0, kViewSize, kViewSize, gdi::WHITENESS);
  BuildSoftAtomTable();
  Frame();
  EXPECT_TRUE(IsGreen(Pixel(100, 100)));
}

TEST_F(PlotSceneTest, ATranslucentSurfaceBlendsWithWhatIsBehindIt) {
  ShowSphere(kRenderTranslucentSurface);
  Frame();
  const gdi::ColorRef centre = Pixel(100, 100);
  EXPECT_NE(centre, 0xFFFFFFu);
  EXPECT_FALSE(IsGreen(centre));
  EXPECT_GT(gdi::RedOf(centre), 0) << "white shows through the green";
  EXPECT_LT(gdi::RedOf(centre), gdi::GreenOf(centre));
  EXPECT_EQ(Pixel(100, 125), 0xFFFFFFu);
}

TEST_F(PlotSceneTest, AWireMeshIsDrawnAsContourSegments) {
  ShowSphere(kRenderWireMesh);
  Frame();
  EXPECT_GT(GetSoftScene()->primitiveCount, 100);
  EXPECT_GT(Painted(), 0);
  EXPECT_EQ(Pixel(100, 125), 0xFFFFFFu);
}

TEST_F(PlotSceneTest, BitmapAndMetafileDrawTheSamePolygons) {
  ShowSphere(kRenderFlatSurface);
  Frame();
  const int32_t polygons = GetSoftScene()->polygonCount;
  gdi::DcHandle meta = gdi::CreateMetafileDc();
  state_.outputFlags = kSoftOutputPrinterOrMetafile;
  SetSoftSceneStyles(kSoftAtomBalls, kSoftBondNone, 0, 0.3);
  DrawSoftwareScene(meta.get());
  EXPECT_EQ(Count(Parse(std::move(meta)), gdi::META_POLYGON), polygons);
}

TEST_F(PlotSceneTest, HiddenLinesDrawTheMoleculeAsSticksOverThePlot) {
  ShowSphere(kRenderHiddenLines);
  GetPlotGridSettings().hideMolecule = 0;
  Frame();
  EXPECT_EQ(drawing_.sticks, 1);
  EXPECT_EQ(GetPlotGridSettings().hideMolecule, 0) << "left as it was";
}

TEST_F(PlotSceneTest, OpenGlWithATranslucentSurfaceDrawsNothingHere) {
  ShowSphere(kRenderTranslucentSurface);
  GetRenderingSettings().renderUsingOpenGl = 1;
  Frame();
  EXPECT_EQ(Painted(), 0);
  EXPECT_EQ(GetSoftScene()->dirty, 1) << "nothing was built";
}

TEST_F(PlotSceneTest, AFrameInPerspectiveSwitchesPerspectiveOff) {
  ShowSphere(kRenderFlatSurface);
  SetPerspectiveMode(true);
  Frame();
  EXPECT_EQ(drawing_.perspectiveOff, 1);
  EXPECT_FALSE(IsPerspectiveMode());
}

TEST_F(PlotSceneTest, BlackAndWhiteOutputUsesBlackAndWhiteLobesForTheFrameOnly) {
  ShowSphere(kRenderFlatSurface);
  state_.outputFlags = kSoftOutputBlackWhite;
  Frame();
  int black = 0;
  for (int y = 90; y < 110; ++y)
    for (int x = 90; x < 110; ++x) {
      const gdi::ColorRef c = Pixel(x, y);
      ASSERT_TRUE(c == 0u || c == 0xFFFFFFu) << std::hex << c << " at " << x << "," << y;
      black += c == 0u ? 1 : 0;
    }
  EXPECT_GT(black, 0) << "white polygons with black outlines";
  EXPECT_EQ(state_.positive, 2);
  EXPECT_EQ(state_.negative, 5);
}

TEST_F(PlotSceneTest, AnEmptyMappedRangeIsTakenFromTheStoredValues) {
  grid_ = std::make_unique<AnalyticGrid>(
      17, Vector3{-2, -2, -2}, 0.25, Cone, [](const Vector3&) { return -7.2; });
  GetPlotGridSettings().mappedIsosurface = 1;
  Show(kRenderWireMesh, 0.8);
  Frame();
  EXPECT_DOUBLE_EQ(GetPlotGridSettings().mappedRange[0], -1.0);
  EXPECT_DOUBLE_EQ(GetPlotGridSettings().mappedRange[1], 0.0);
  grid_ = std::make_unique<AnalyticGrid>(
      17, Vector3{-2, -2, -2}, 0.25, Cone, [](const Vector3&) { return 3.1; });
  GetPlotGridSettings().mappedRange[0] = GetPlotGridSettings().mappedRange[1] = 0.0;
  Show(kRenderWireMesh, 0.8);
  Frame();
  EXPECT_DOUBLE_EQ(GetPlotGridSettings().mappedRange[0], 0.0);
  EXPECT_DOUBLE_EQ(GetPlotGridSettings().mappedRange[1], 3.1);
}

TEST_F(PlotSceneTest, APaletteDisplayGetsTheFrameDitheredToThePalette) {
  CreateViewPalette(256);
  ShowSphere(kRenderGouraudSurface);
  Frame();
  int checked = 0;
  for (int y = 90; y < 110; ++y)
    for (int x = 90; x < 110; ++x) {
      const gdi::ColorRef c = Pixel(x, y);
      for (int channel : {gdi::RedOf(c), gdi::GreenOf(c), gdi::BlueOf(c)}) ASSERT_EQ(channel % 51, 0) << x << "," << y;
      ++checked;
    }
  EXPECT_EQ(checked, 400);
  EXPECT_NE(Pixel(100, 100), 0xFFFFFFu);
}

// ---- The wire mesh's contours ------------------------------------------------------------

TEST_F(SoftTest, FaceContoursPairTheCrossingsInEdgeOrder) {
  SoftSceneContext* ctx = GetSoftScene();
  const Vector3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const double none[4] = {0, 0, 0, 0}, one[4] = {1, 0, 0, 0}, saddle[4] = {1, 0, 1, 0}, far[4] = {-1, -1, -1, -1};
  AddFaceContours(ctx, 0.5, corners, none, 2, 5);
  EXPECT_EQ(ctx->primitiveCount, 0);
  AddFaceContours(ctx, 0.5, corners, one, 2, 5);
  ASSERT_EQ(ctx->primitiveCount, 1);
  EXPECT_NEAR(Distance(ctx->primitiveMemory[0].start, {0.5, 0, 0}), 0.0, 1e-12);
  EXPECT_NEAR(Distance(ctx->primitiveMemory[0].end, {0, 0.5, 0}), 0.0, 1e-12);
  AddFaceContours(ctx, 0.5, corners, saddle, 2, 5);
  EXPECT_EQ(ctx->primitiveCount, 3) << "a saddle gives two segments";
  AddFaceContours(ctx, 0.5, corners, far, 2, 5);
  EXPECT_EQ(ctx->primitiveCount, 3) << "the whole face on the negative side of -0.5";
  const double mapped[4] = {2, 4, 6, 8};
  AddMappedFaceContour(ctx, 0.5, corners, far, mapped);
  EXPECT_EQ(ctx->primitiveCount, 3) << "with mapping only +|isovalue| is contoured";
  // An edge whose values differ by no more than 0.00001 is crossed at its
  // middle, with the mean of its mapped values.
  const double nearlyFlat[4] = {1, 1 + 4e-6, 0, 0};
  AddMappedFaceContour(ctx, 1 + 2e-6, corners, nearlyFlat, mapped);
  ASSERT_EQ(ctx->primitiveCount, 4);
  EXPECT_NEAR(Distance(ctx->primitiveMemory[3].start, {0.5, 0, 0}), 0.0, 1e-12);
}

TEST_F(SoftTest, APlaneCrossesTheFacesOfTwoFamilies) {
  // f = x between grid points: every face of the planes y = j and z = k that
  // spans the crossing gets one segment; none of the planes x = i.
  const int n = 5;
  AnalyticGrid grid(n, {0, 0, 0}, 1.0, [](const Vector3& p) { return p.x; });
  SoftSceneGrid g;
  g.values = grid.values.data();
  g.origin = {0, 0, 0};
  g.step = 1.0;
  g.pointsX = g.pointsY = g.pointsZ = n;
  AttachGridToSoftScene(g, kRenderWireMesh, 0, 1.5);
  BuildWireMesh(GetSoftScene());
  EXPECT_EQ(GetSoftScene()->primitiveCount, 2 * (n - 1) * n);
  AnalyticGrid cube(2, {0, 0, 0}, 1.0, [](const Vector3& p) { return p.x + p.y + p.z; });
  g.values = cube.values.data();
  g.pointsX = g.pointsY = g.pointsZ = 2;
  AttachGridToSoftScene(g, kRenderWireMesh, 0, 0.5);
  BuildWireMesh(GetSoftScene());
  EXPECT_EQ(GetSoftScene()->primitiveCount, 3) << "the three faces at corner 0, each once";
}

TEST_F(SoftTest, SegmentsAreCutAtAtomSpheres) {
  MoleculeNode* m = Molecule();
  AtomAt(m, test_molecules::kC, 0, 0, 0);
  AtomAt(m, test_molecules::kC, 4, 0, 0);
  SoftSceneContext* ctx = ProjectScene(kSoftAtomBalls, kSoftBondNone, 1.0);
  SoftPrimitive inside{{-0.5, 0, 0}, {0.5, 0, 0}, {}, {}, 0, 0.0, -1, -1};
  EXPECT_EQ(ClipSegmentAtAtom(&inside, ctx->atoms[0], 1.7), 1);
  AddColoredSegment(ctx, {1, 0, 0}, {3, 0, 0}, 2);
  ClipWireMeshAtAtoms(ctx);
  const SoftPrimitive& cut = ctx->primitiveMemory[0];
  EXPECT_NEAR(cut.start.x, 1.7, 1e-9);
  EXPECT_NEAR(cut.end.x, 4 - 1.7, 1e-9);
  EXPECT_EQ(cut.startAtom, 0);
  EXPECT_EQ(cut.endAtom, 1);
  // The middle of a segment cut by two spheres stays visible.
  PrepareWireMeshList(ctx);
  GetSoftFrame().sceneDc = dc_.get();
  DrawWireMeshToDepth(ctx, dc_.get(), ctx->atoms, nullptr, 0, 0);
  EXPECT_NE(Pixel(120, 100), 0xFFFFFFu);
}

// ---- The legend ----------------------------------------------------------------------------

struct Label {
  std::string text;
  int x, y;
};

std::vector<Label> Labels(const gdi::ParsedMetafile& parsed) {
  std::vector<Label> labels;
  for (const gdi::MetaRecord& r : parsed.records) {
    if (r.function != gdi::META_TEXTOUT) continue;
    const int n = r.params[0];
    std::string text;
    for (int i = 0; i < n; ++i) text += static_cast<char>((r.params[1 + i / 2] >> (8 * (i % 2))) & 0xFF);
    const size_t at = 1 + static_cast<size_t>((n + 1) / 2);
    labels.push_back({text, static_cast<int16_t>(r.params[at + 1]), static_cast<int16_t>(r.params[at])});
  }
  return labels;
}

TEST_F(SoftTest, ALegendOfARangeThroughZeroMarksTheZero) {
  PlotGridSettings& p = GetPlotGridSettings();
  p.mappedRange[0] = -1.0;
  p.mappedRange[1] = 3.0;
  gdi::DcHandle meta = gdi::CreateMetafileDc();
  DrawColorLegend(meta.get());
  const gdi::ParsedMetafile parsed = Parse(std::move(meta));
  const std::vector<Label> labels = Labels(parsed);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].text, "+ 3.000");
  EXPECT_EQ(labels[1].text, "0");
  EXPECT_EQ(labels[2].text, "-1.000");
  // H = 200 / 4 = 50: P = 37 lines above zero, 13 below, 51 in all.
  EXPECT_EQ(labels[1].y - labels[0].y, 37);
  EXPECT_EQ(labels[2].y - labels[0].y, 50);
  EXPECT_EQ(Count(parsed, gdi::META_LINETO), 51);
}

TEST_F(SoftTest, ALegendOfOneSignRunsToZeroAndAnEmptyRangeDrawsNothing) {
  PlotGridSettings& p = GetPlotGridSettings();
  p.mappedRange[0] = 0.0;
  p.mappedRange[1] = 2.0;
  gdi::DcHandle meta = gdi::CreateMetafileDc();
  DrawColorLegend(meta.get());
  gdi::ParsedMetafile parsed = Parse(std::move(meta));
  std::vector<Label> labels = Labels(parsed);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].text, " 2.000");
  EXPECT_EQ(labels[1].text, " 0.000");
  EXPECT_EQ(Count(parsed, gdi::META_LINETO), 26);
  p.mappedRange[0] = p.mappedRange[1] = 1.0;
  meta = gdi::CreateMetafileDc();
  DrawColorLegend(meta.get());
  parsed = Parse(std::move(meta));
  EXPECT_EQ(Labels(parsed).size(), 0u);
  EXPECT_EQ(Count(parsed, gdi::META_LINETO), 0);
  p.mappedRange[1] = 2.0;
  p.showRangeLegend = 0;
  meta = gdi::CreateMetafileDc();
  DrawColorLegend(meta.get());
  EXPECT_EQ(Count(Parse(std::move(meta)), gdi::META_LINETO), 0);
}

}  // namespace
