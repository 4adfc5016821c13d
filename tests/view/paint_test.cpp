// The OpenGL paint path: a frame of a small molecule drawn off screen, the
// overlays in window pixels, the view left clean, and the double-buffer rule.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gl/gl_context.h"
#include "softrender/shading_palette.h"
#include "softrender/unit_sphere_lists.h"
#include "view/gl_molecule_pass.h"
#include "view/gl_paint.h"
#include "view/gl_primitives.h"
#include "view/gl_scene.h"
#include "view/scale_to_fit.h"
#include "view/view_fixture.h"

namespace {

using test_molecules::Place;

constexpr int kWidth = 120;
constexpr int kHeight = 80;

class PaintTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    std::string error;
    context_ = platform::gl::OffscreenGlContext::Create(kWidth, kHeight, &error);
    ASSERT_NE(context_, nullptr) << error;
    ASSERT_TRUE(context_->MakeCurrent());
    ResetGlPaint();
    ResetGlRenderer();
    ResetGlPrimitives();
    ResetUnitSphereLists();
    SetOpenGlRendering(true);
    CreateGlScene();
    SetViewGlSurface(context_.get());
    ResizeViewSurface(kWidth, kHeight);
    ResetView();
    std::vector<AtomNode*> atoms = Chain(2);
    Place(atoms[0], -1, 0, 0);
    Place(atoms[1], 1, 0, 0);
    ScaleToFit(kFitApply | kFitDepth);
  }
  void TearDown() override {
    ResetGlPaint();
    FreeGlScene();
    ResetGlRenderer();
    ResetGlPrimitives();
    ResetUnitSphereLists();
    SetOpenGlRendering(false);
    ViewTest::TearDown();
  }

  int LitInRow(const std::vector<uint8_t>& px, int row) {
    int lit = 0;
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = &px[(row * kWidth + x) * 4];
      lit += p[0] + p[1] + p[2] > 60 ? 1 : 0;
    }
    return lit;
  }

  std::unique_ptr<platform::gl::OffscreenGlContext> context_;
};

TEST_F(PaintTest, FrameDrawsTheMoleculeAndLeavesTheViewClean) {
  InvalidateView();
  PaintViewGl();
  EXPECT_TRUE(DidLastFrameRebuild());
  EXPECT_FALSE(IsViewInvalid());
  EXPECT_FALSE(IsSceneChanged());
  EXPECT_FALSE(IsViewChanged());
  std::vector<uint8_t> px = context_->ReadPixels();
  // The bond crosses the middle of the view; the corners stay background.
  EXPECT_GT(LitInRow(px, kHeight / 2) + LitInRow(px, kHeight / 2 - 1), 10);
  EXPECT_EQ(px[0] + px[1] + px[2], 0);
  // A clean view draws its compiled lists again without rebuilding them.
  PaintViewGl();
  EXPECT_FALSE(DidLastFrameRebuild());
  // The projection pass kept the atoms' screen points current.
  for (AtomNode* a : test_molecules::AtomsOf(GetWorkspace())) {
    EXPECT_GT(a->point.screenX, 0);
    EXPECT_LT(a->point.screenX, kWidth);
  }
}

TEST_F(PaintTest, WithOpenGlOffTheViewIsDrawnWithGdiAndShownOnItsSurface) {
  SetOpenGlRendering(false);
  auto clearSurface = [] {
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
  };
  clearSurface();
  InvalidateView();
  SetPaintPending(true);
  PaintView();
  EXPECT_FALSE(DidLastFrameRebuild());  // no OpenGL frame was built
  EXPECT_FALSE(IsViewInvalid());
  std::vector<uint8_t> px = context_->ReadPixels();
  const int row = GetViewCentreY();
  // The sticks drawing: the bond across the middle on the black background.
  EXPECT_GT(LitInRow(px, row), 10);
  EXPECT_EQ(px[0] + px[1] + px[2], 0);
  // What the surface shows is the window's picture, pixel for pixel.
  platform::gdi::Dc* window = GetViewWindowDc();
  ASSERT_NE(window, nullptr);
  int mismatched = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = &px[(y * kWidth + x) * 4];
      mismatched += platform::gdi::GetPixel(*window, x, y) != platform::gdi::Rgb(p[0], p[1], p[2]) ? 1 : 0;
    }
  EXPECT_EQ(mismatched, 0);
  // Nothing is painted while a script freezes the display.
  StepRedisplayInhibit(true);
  clearSurface();
  PaintView();
  px = context_->ReadPixels();
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  StepRedisplayInhibit(false);
}

TEST_F(PaintTest, GdiPaintSelectsThePaletteTheShadedRenderersNeed) {
  SetOpenGlRendering(false);
  CreateViewPalette(256);  // a display that draws through a palette
  const ShadingState& shading = GetShadingState();
  RenderingSettings& r = GetRenderingSettings();
  platform::gdi::DcHandle window = platform::gdi::CreateImageDc(kWidth, kHeight);
  struct Case {
    const char* name;
    int32_t method;
    int32_t shaded, highlighted;
    platform::gdi::PaletteHandle expected;
  };
  const Case cases[] = {
      {"plain sticks need none", kMethodSticks, 0, 0, nullptr},
      {"highlighted shaded balls", kMethodBalls, 1, 1, shading.highlightPalette},
      {"shaded balls and cylinders", kMethodBallsAndCylinders, 1, 0, shading.plainShadingPalette},
      {"plain balls keep the last one", kMethodBalls, 0, 0, shading.plainShadingPalette},
      {"highlighted shaded spheres", kMethodOverlappingSpheres, 1, 1, shading.highlightPalette},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.renderMethod = c.method;
    r.shadedBalls = r.shadedCpk = c.shaded;
    r.highlightedBalls = r.highlightedCpk = c.highlighted;
    SetPaintPending(false);
    PaintViewGdi(*window);
    EXPECT_EQ(GetWindowViewPalette(), c.expected);
  }
  // A true-colour display has no palettes and selects none.
  ResetGlPaint();
  DeleteViewPalettes();
  r.renderMethod = kMethodBalls;
  r.shadedBalls = 1;
  PaintViewGdi(*window);
  EXPECT_EQ(GetWindowViewPalette(), nullptr);
}

TEST_F(PaintTest, APaintAskedForInsideAPaintIsNotStarted) {
  // The annotation layer, the renderers and a long drawing may pump
  // messages; a paint that arrives then waits for the next one.
  SetOpenGlRendering(false);
  GetDisplayState().doubleBuffered = 0;
  platform::gdi::DcHandle window = platform::gdi::CreateImageDc(kWidth, kHeight);
  struct Nested : ComputationState {
    platform::gdi::Dc* dc = nullptr;
    int depth = 0;
    int deepest = 0;
    bool IsComputing() override {
      ++depth;
      deepest = std::max(deepest, depth);
      if (depth == 1) PaintViewGdi(*dc);
      --depth;
      return false;
    }
  } nested;
  nested.dc = window.get();
  ComputationStateRole().Install(&nested);
  GetRenderingSettings().renderMethod = kMethodBalls;  // the dispatcher asks while it draws balls
  PaintViewGdi(*window);
  ComputationStateRole().Install(nullptr);
  EXPECT_EQ(nested.deepest, 1);
}

TEST_F(PaintTest, RubberBandsAreDrawnInWindowPixels) {
  RubberBandOverlay& bands = GetRubberBandOverlay();
  bands.shown[kRubberDrawLine] = true;
  bands.x1[kRubberDrawLine] = 5;
  bands.y1[kRubberDrawLine] = 10;
  bands.x2[kRubberDrawLine] = 100;
  bands.y2[kRubberDrawLine] = 10;
  PaintViewGl();
  std::vector<uint8_t> px = context_->ReadPixels();
  // Row 10 from the top, as the mouse tools count.
  EXPECT_GE(LitInRow(px, 10), 90);
  EXPECT_EQ(LitInRow(px, 12), 0);
}

TEST_F(PaintTest, LargeShadedSystemsSkipTheBackBufferForOnePaint) {
  GetRenderingSettings().renderMethod = kMethodBalls;
  GetRenderingSettings().shadedBalls = 1;
  GetDisplayState().doubleBuffered = 1;
  // The scene rebuild of the paint asks whether a computation runs: the
  // answer records the double buffering in force then.
  struct Watch : ComputationState {
    int32_t seen = -1;
    bool IsComputing() override {
      seen = GetDisplayState().doubleBuffered;
      return false;
    }
  } watch;
  ComputationStateRole().Install(&watch);
  // Two atoms: at the limit the back buffer stays; one above it, it goes.
  GetDisplayState().cpkMaxDoubleBufferAtoms = 2;
  InvalidateView();
  PaintViewGl();
  EXPECT_EQ(watch.seen, 1);
  GetDisplayState().cpkMaxDoubleBufferAtoms = 1;
  InvalidateView();
  PaintViewGl();
  EXPECT_EQ(watch.seen, 0);
  // Restored after the paint.
  EXPECT_EQ(GetDisplayState().doubleBuffered, 1);
  ComputationStateRole().Install(nullptr);
}

TEST_F(PaintTest, OverlayTextOfAnyLengthIsDrawn) {
  SetOlderDrawingMethod(false);
  PaintViewGl();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, kHeight, 0, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClear(GL_COLOR_BUFFER_BIT);
  DrawOverlayTextGl(2, 40, std::string(300, 'W'), 0x00FFFFFF, nullptr);
  glFinish();
  std::vector<uint8_t> px = context_->ReadPixels();
  int lit = 0;
  for (int row = 25; row < 42; ++row) lit += LitInRow(px, row);
  EXPECT_GT(lit, 50);
}

}  // namespace
