// The view's calls into the software renderer: with OpenGL off the GDI
// dispatcher draws the shaded methods through the renderer's own GDI
// renderers, and the OpenGL meshes read the plot settings and colour map.
#include <gtest/gtest.h>

#include "core/view_matrix.h"
#include "platform/gdi/dc.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_scene.h"
#include "softrender/sphere_sprites.h"
#include "softrender/view_services.h"
#include "view/display_state.h"
#include "view/gdi_molecule.h"
#include "view/softrender_services.h"
#include "view/software_renderer.h"
#include "view/view_fixture.h"

namespace {

namespace gdi = platform::gdi;

constexpr int kSize = 120;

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
    InstallSoftRendererServices();
    ASSERT_EQ(CreatePenPalette(), 1);
    SetCpkNumberOfRings(8);
    CreateViewPalette(0);
    GetRenderingSettings().backgroundColor = 7;
    dc_ = gdi::CreateImageDc(kSize, kSize);
    ASSERT_TRUE(dc_);
  }
  void TearDown() override {
    dc_.reset();
    SoftViewStateRole().Install(nullptr);
    SoftViewDrawingRole().Install(nullptr);
    ResetSoftScene();
    ResetSphereSprites();
    ResetPlotGridSettings();
    ViewTest::TearDown();
  }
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
  for (const Case c : {Case{kMethodBalls, 0}, Case{kMethodBalls, 1}, Case{kMethodBallsAndCylinders, 0},
                       Case{kMethodBallsAndCylinders, 1}, Case{kMethodOverlappingSpheres, 0},
                       Case{kMethodOverlappingSpheres, 1}}) {
    RenderingSettings& r = GetRenderingSettings();
    r.renderMethod = c.method;
    r.shadedBalls = r.shadedCpk = c.shaded;
    r.ballsRadius = r.ballsCylindersRadius = 0.5;
    gdi::PatBlt(*dc_, 0, 0, kSize, kSize, gdi::WHITENESS);
    MarkViewChanged(false);
    DrawMoleculeGdi(*dc_);
    // A ball of a few Angstrom at the centre of the view.
    EXPECT_NE(gdi::GetPixel(*dc_, kSize / 2, kSize / 2) & 0xFFFFFF, 0xFFFFFFu) << c.method << " " << c.shaded;
    EXPECT_LT(Painted(), kSize * kSize / 2) << c.method << " " << c.shaded;
  }
}

TEST_F(SoftwareRendererCalls, MeshesReadThePlotSettingsAndItsColourMap) {
  PlotGridSettings& plot = GetPlotGridSettings();
  plot.renderType = kRenderTranslucentSurface;
  plot.hideMolecule = 1;
  EXPECT_EQ(software_renderer::IsosurfaceRendering(), kRenderTranslucentSurface);
  EXPECT_TRUE(software_renderer::IsosurfaceOptionA());
  int rgb[3] = {-1, -1, -1};
  EXPECT_FALSE(software_renderer::MapValueToColor(0.5, 0.5, 0.5, rgb)) << "a flat range has no scale";
  plot.colorMapping = 2;  // red-green-blue
  ASSERT_TRUE(software_renderer::MapValueToColor(-1.0, -1.0, 1.0, rgb));
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[2], 0);
  ASSERT_TRUE(software_renderer::MapValueToColor(1.0, -1.0, 1.0, rgb));
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[2], 255);
  EXPECT_EQ(plot.mappedRange[0], 0.0) << "the plot's own range is left alone";
}

}  // namespace
