// The OpenGL paint path: a frame of a small molecule drawn off screen, the
// overlays in window pixels, the view left clean, and the double-buffer rule.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gl/gl_context.h"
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
