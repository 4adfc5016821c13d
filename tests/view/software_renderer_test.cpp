// The view's calls into the software renderer: with OpenGL off the GDI
// dispatcher draws the shaded methods through the renderer's own GDI
// renderers, the OpenGL meshes read the plot settings and colour map, and an
// image and a metafile of one scene are drawn with the same shapes.
#include <gtest/gtest.h>

#include <string>

#include "core/view_matrix.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/draw_counts.h"
#include "platform/gdi/metafile.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_scene.h"
#include "softrender/sphere_sprites.h"
#include "softrender/view_services.h"
#include "view/display_state.h"
#include "view/gdi_molecule.h"
#include "view/gl_paint.h"
#include "view/softrender_services.h"
#include "view/software_renderer.h"
#include "view/view_labels.h"
#include "view/view_fixture.h"

namespace software_renderer_test {

namespace {

namespace gdi = platform::gdi;

// Side in pixels of both the square image and the viewport. The zoom factor in SetUp (10 / 60),
// the centre pixel (60, 60) and the limit of 7200 painted pixels all follow from it.
constexpr int kSize = 120;

// The view, the plot settings and the soft renderer's scene and sprites are state shared by the
// whole process, so the fixture resets them before and after each test. Tests change them through
// the references the getters return.
class SoftwareRendererCalls : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    SetViewport({0, 0, kSize, kSize}, 1.0, false);
    ResetView();
    // 10 pixels per Angstrom.
    ZoomView(10.0 / (kSize / 2.0), 0);
    MarkViewChanged(false);
    ResetPlotGridSettings();
    ResetSoftScene();
    ResetSphereSprites();
    // TearDown undoes this by installing null in both the state role and the drawing role.
    InstallSoftRendererServices();
    ASSERT_EQ(CreatePenPalette(), 1);
    SetCpkNumberOfRings(8);
    CreateViewPalette(0);
    GetRenderingSettings().backgroundColor = 7;
    dc_ = gdi::CreateImageDc(kSize, kSize);
    // A fatal check, because Painted and the tests dereference the handle without looking.
    ASSERT_TRUE(dc_);
  }
  // Runs roughly backwards: the image goes first, then the installed services, then the shared
  // state, and the base fixture last, since SetUp called it first.
  void TearDown() override {
    dc_.reset();
    SoftViewStateRole().Install(nullptr);
    SoftViewDrawingRole().Install(nullptr);
    ResetSoftScene();
    ResetSphereSprites();
    ResetPlotGridSettings();
    ViewTest::TearDown();
  }
  // Counts the pixels that are not white, so it only means something after the image has been
  // wiped to white. The mask drops the top byte and leaves the three colour bytes to compare.
  int Painted() {
    int n = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) n += (gdi::GetPixel(*dc_, x, y) & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
    return n;
  }
  gdi::DcHandle dc_;
};

TEST_F(SoftwareRendererCalls, EveryShadedMethodIsDrawnWithoutOpenGl) {
  SetOpenGlRendering(false);
  AtomNode* carbon = NewAtom(Molecule(), test_molecules::kC);
  test_molecules::Place(carbon, 0, 0, 0);
  carbon->point.colourWord = kColourByElement | kProjectAgain;
  struct Case {
    int32_t method;
    int32_t shaded;
  };
  // Every method appears with shading off and on, so both the plain and the shaded drawing of each
  // is reached.
  for (const Case c : {Case{kMethodBalls, 0}, Case{kMethodBalls, 1}, Case{kMethodBallsAndCylinders, 0},
                       Case{kMethodBallsAndCylinders, 1}, Case{kMethodOverlappingSpheres, 0},
                       Case{kMethodOverlappingSpheres, 1}}) {
    RenderingSettings& r = GetRenderingSettings();
    r.renderMethod = c.method;
    // Both flags and, below, both radii are set together, so a case need not know which of them
    // its method reads.
    r.shadedBalls = r.shadedCpk = c.shaded;
    r.ballsRadius = r.ballsCylindersRadius = 0.5;
    // All six cases share one image. Without the wipe, the ball left by the case before would
    // satisfy the centre check even if this case drew nothing.
    gdi::PatBlt(*dc_, 0, 0, kSize, kSize, gdi::WHITENESS);
    MarkViewChanged(false);
    DrawMoleculeGdi(*dc_);
    // A ball of a few Angstrom at the centre of the view.
    EXPECT_NE(gdi::GetPixel(*dc_, kSize / 2, kSize / 2) & 0xFFFFFF, 0xFFFFFFu) << c.method << " " << c.shaded;
    // The upper bound, 7200 of 14400 pixels, catches a method that floods the image, which the
    // centre check alone would accept.
    EXPECT_LT(Painted(), kSize * kSize / 2) << c.method << " " << c.shaded;
  }
}

TEST_F(SoftwareRendererCalls, MeshesReadThePlotSettingsAndItsColourMap) {
  PlotGridSettings& plot = GetPlotGridSettings();
  plot.renderType = kRenderTranslucentSurface;
  plot.hideMolecule = 1;
  EXPECT_EQ(software_renderer::IsosurfaceRendering(), kRenderTranslucentSurface);
  EXPECT_TRUE(software_renderer::IsosurfaceOptionA());
  // Starts outside 0 to 255, so the zeros and 255s expected below can only come from the mapping.
  int rgb[3] = {-1, -1, -1};
  EXPECT_FALSE(software_renderer::MapValueToColor(0.5, 0.5, 0.5, rgb)) << "a flat range has no scale";
  plot.colorMapping = 2;  // red-green-blue
  // The arguments are value, low end, high end. A value at the low end gives pure red and one at
  // the high end pure blue.
  ASSERT_TRUE(software_renderer::MapValueToColor(-1.0, -1.0, 1.0, rgb));
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[2], 0);
  ASSERT_TRUE(software_renderer::MapValueToColor(1.0, -1.0, 1.0, rgb));
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[2], 255);
  // Had the calls stored the range they were given, this would now be -1.
  EXPECT_EQ(plot.mappedRange[0], 0.0) << "the plot's own range is left alone";
}

TEST_F(SoftwareRendererCalls, AnImageAndAMetafileOfOneSceneDrawTheSameShapes) {
  SetOpenGlRendering(false);
  // A C=O with its length and an N on the carbon with its order written at
  // the bonds' middles, and a lone atom: lines, offsets, texts and marks.
  MoleculeNode* m = Molecule();
  AtomNode* c = NewAtom(m, test_molecules::kC);
  AtomNode* o = NewAtom(m, test_molecules::kO);
  AtomNode* n = NewAtom(m, test_molecules::kN);
  AtomNode* lone = NewAtom(Molecule(), test_molecules::kC);
  test_molecules::Bond(c, o, kBondDouble);
  test_molecules::Bond(c, n);
  test_molecules::Place(c, 0, 0, 0);
  test_molecules::Place(o, 1.2, 0.3, 0);
  test_molecules::Place(n, -0.8, 1.0, 0.2);
  test_molecules::Place(lone, -2, -2, 0);
  for (AtomNode* atom : {c, o, n, lone}) atom->point.colourWord = kColourByElement | kProjectAgain;
  SetBondLabelMasks(c, {1, 2});  // neighbour 0 (O) its length, neighbour 1 (N) its order
  struct Case {
    const char* what;
    int32_t method;
    int32_t shaded;
    int32_t mode;  // output mode bits besides the metafile's
  } cases[] = {{"sticks", kMethodSticks, 0, 0},
               {"sticks in black and white", kMethodSticks, 0, kOutputBlackWhite},
               {"balls", kMethodBalls, 0, 0},
               {"balls in black and white", kMethodBalls, 0, kOutputBlackWhite},
               {"shaded balls", kMethodBalls, 1, 0},
               {"balls and cylinders", kMethodBallsAndCylinders, 0, 0},
               {"shaded balls and cylinders", kMethodBallsAndCylinders, 1, 0},
               {"spheres", kMethodOverlappingSpheres, 0, 0},
               {"shaded spheres", kMethodOverlappingSpheres, 1, 0}};
  // Each case draws the scene twice, into an image and into a metafile, and compares the number of
  // shapes of each kind rather than the pixels.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RenderingSettings& r = GetRenderingSettings();
    r.renderMethod = k.method;
    r.shadedBalls = r.shadedCpk = k.shaded;
    r.ballsRadius = r.ballsCylindersRadius = 0.5;
    MarkViewChanged(false);
    gdi::DcHandle image = gdi::CreateImageDc(kSize, kSize);
    DrawViewIntoDc(0, 0, k.mode, *image, true);
    const gdi::DrawCounts drawn = gdi::GetDrawCounts(*image);
    // Repeated before the second drawing so that both start with the same view state.
    MarkViewChanged(false);
    gdi::DcHandle meta = gdi::CreateMetafileDc();
    // Gives the metafile the same 120 by 120 extent as the image.
    gdi::SetWindowExtEx(*meta, kSize, kSize, nullptr);
    // Only the metafile bit differs from the image's mode, so a difference in the counts comes
    // from the kind of output.
    DrawViewIntoDc(0, 0, kOutputMetafile | k.mode, *meta, true);
    gdi::ParsedMetafile parsed;
    std::string error;
    // Closing takes ownership of the context, so meta must not be used afterwards. The check is
    // fatal because the counts need a parsed file.
    ASSERT_TRUE(gdi::ParseMetafile(gdi::CloseMetafile(std::move(meta)), &parsed, &error)) << error;
    const gdi::DrawCounts recorded = gdi::CountMetafileShapes(parsed);
    // Equal counts would also hold if both outputs were empty, so one case is pinned to numbers:
    // C=O gives 2 x 2 lines and C-N gives 2, which makes 6.
    if (k.method == kMethodSticks && k.mode == 0) {
      EXPECT_EQ(drawn.lines, 6);  // two halves of each bond, the double one twice
      EXPECT_EQ(drawn.texts, 3);  // the two bond labels and the background's opaque fill
    }
    EXPECT_EQ(recorded.lines, drawn.lines);
    EXPECT_EQ(recorded.polylines, drawn.polylines);
    EXPECT_EQ(recorded.polygons, drawn.polygons);
    EXPECT_EQ(recorded.rectangles, drawn.rectangles);
    EXPECT_EQ(recorded.ellipses, drawn.ellipses);
    EXPECT_EQ(recorded.arcs, drawn.arcs);
    EXPECT_EQ(recorded.texts, drawn.texts);
    EXPECT_EQ(recorded.pixels, drawn.pixels);
  }
}

}  // namespace

}  // namespace software_renderer_test
