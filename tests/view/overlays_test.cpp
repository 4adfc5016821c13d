// Ring circles and atom vector overlays: the OpenGL circle drawn as points,
// the GDI circle box and Bezier outline, arrows and the vector scale.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/object_heap.h"
#include "platform/gl/gl_context.h"
#include "view/ring_overlays.h"
#include "view/view_fixture.h"

namespace {

namespace gdi = platform::gdi;
using test_molecules::Place;

class OverlayTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ResetRingOverlays();
    SetViewport({0, 0, 200, 100}, 1.0, false);
    ResetView();
  }
  void TearDown() override {
    ResetRingOverlays();
    ViewTest::TearDown();
  }

  // A ring record of `n` carbons on a circle of radius 1.4 in the x-y plane,
  // the first on the x axis.
  AromaticRingNode* Ring(int n) {
    std::vector<AtomNode*> atoms = RingOf(n);
    AromaticRingNode* ring = NewAromaticRing();
    for (int i = 0; i < n; ++i) {
      const double a = 2 * 3.14159265358979 * i / n;
      Place(atoms[i], 1.4 * std::cos(a), 1.4 * std::sin(a), 0);
      ring->atoms[i] = atoms[i];
    }
    ring->atomCount = n;
    AppendToWorkspace(ring);
    return ring;
  }
};

TEST_F(OverlayTest, RingCircleIsDrawnInsideTheRing) {
  std::string error;
  auto context = platform::gl::OffscreenGlContext::Create(60, 60, &error);
  ASSERT_NE(context, nullptr) << error;
  ASSERT_TRUE(context->MakeCurrent());
  glViewport(0, 0, 60, 60);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-3, 3, -3, 3, -5, 5);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  Ring(6);
  DrawRingCirclesGl();
  glFinish();
  std::vector<uint8_t> px = context->ReadPixels();
  auto lit = [&](double x, double y) {
    const int col = static_cast<int>((x + 3) / 6 * 60), row = 59 - static_cast<int>((y + 3) / 6 * 60);
    const uint8_t* p = &px[(row * 60 + col) * 4];
    return p[0] + p[1] + p[2] > 0;
  };
  // The circle has radius 0.7 x 1.4 = 0.98 about the ring's centre.
  EXPECT_TRUE(lit(0.98, 0.0));
  EXPECT_TRUE(lit(0.0, 0.98));
  EXPECT_TRUE(lit(-0.98, 0.0));
  EXPECT_FALSE(lit(0.0, 0.0));
  EXPECT_FALSE(lit(1.4, 1.4));
}

TEST_F(OverlayTest, GdiCircleOnlyForRingsOfThreeToSix) {
  const gdi::Point square[4] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
  gdi::Rect box;
  ASSERT_TRUE(ComputeRingCircleBox(square, 4, &box));
  // Diameter trunc(100 x 0.7) = 70, radius 35 about (150, 150).
  EXPECT_EQ(box, (gdi::Rect{115, 115, 185, 185}));
  const gdi::Point seven[7] = {};
  EXPECT_FALSE(ComputeRingCircleBox(seven, 7, &box));
  gdi::Point outline[7];
  EXPECT_FALSE(ComputeRingOutline(seven, 7, outline));
}

TEST_F(OverlayTest, SquareRingOutlineIsSymmetricAboutItsMidline) {
  const gdi::Point square[4] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
  gdi::Point o[7];
  ASSERT_TRUE(ComputeRingOutline(square, 4, o));
  // S and E lie on the line through the midpoints of A1-A2 and A0-A3 (y = 150).
  EXPECT_EQ(o[0].y, 150);
  EXPECT_EQ(o[3].y, 150);
  // The two curves mirror each other about it (to the pixel that truncating
  // the moved corners towards zero costs).
  EXPECT_EQ(o[1].x, o[4].x);
  EXPECT_EQ(o[2].x, o[5].x);
  EXPECT_NEAR(o[1].y + o[4].y, 300, 1);
  EXPECT_NEAR(o[2].y + o[5].y, 300, 1);
  EXPECT_NE(o[1].y, o[4].y);
}

TEST_F(OverlayTest, RingOutlineSwitchDrawsCurvesInsteadOfTheCircle) {
  AromaticRingNode* ring = Ring(6);
  // Screen points of a hexagon around (100, 50).
  for (int i = 0; i < 6; ++i) {
    const double a = 2 * 3.14159265358979 * i / 6;
    ring->atoms[i]->point.screenX = 100 + static_cast<int>(30 * std::cos(a));
    ring->atoms[i]->point.screenY = 50 + static_cast<int>(30 * std::sin(a));
  }
  CreatePenPalette();
  for (bool outline : {false, true}) {
    SetRingOutlineSwitch(outline);
    gdi::DcHandle dc = gdi::CreateImageDc(200, 100);
    gdi::PatBlt(*dc, 0, 0, 200, 100, gdi::BLACKNESS);
    DrawRingCirclesGdi(*dc);
    int drawn = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) drawn += gdi::GetPixel(*dc, x, y) != 0 ? 1 : 0;
    EXPECT_GT(drawn, 20) << outline;
    // Nothing at the centre either way.
    EXPECT_EQ(gdi::GetPixel(*dc, 100, 50), 0u);
  }
}

TEST_F(OverlayTest, ArrowsOfZeroLengthHaveNoHead) {
  gdi::Point head[3];
  EXPECT_FALSE(ComputeArrowHead({10, 10}, {10, 10}, 8, head));
  ASSERT_TRUE(ComputeArrowHead({0, 0}, {100, 0}, 8, head));
  EXPECT_EQ(head[1], (gdi::Point{100, 0}));
  EXPECT_EQ(head[0].x, 92);
  EXPECT_EQ(head[2].x, 92);
  EXPECT_EQ(head[0].y, -head[2].y);
  // A short arrow's head is its whole length.
  ASSERT_TRUE(ComputeArrowHead({0, 0}, {3, 0}, 8, head));
  EXPECT_EQ(head[0].x, 0);
  // Zero-length arrows through the drawing calls draw nothing and do not fault.
  gdi::DcHandle dc = gdi::CreateImageDc(20, 20);
  DrawArrowGdi(*dc, {5, 5}, {5, 5});
  DrawArrow3D({1, 1, 1}, {1, 1, 1});
}

TEST_F(OverlayTest, VectorScaleFitsTheLongestArrowOrCollapses) {
  std::vector<AtomNode*> atoms = Chain(2);
  atoms[0]->gradient[0] = 2e-6;
  atoms[1]->gradient[1] = 5e-6;
  EXPECT_EQ(ComputeVectorScale(true), 0.0);
  atoms[1]->gradient[1] = 4.0;
  // The longest arrow spans the smaller view dimension / 2.5 in model units.
  const double pixelScale = 100.0 / GetScreenScale() / 2.5;
  EXPECT_NEAR(ComputeVectorScale(true), pixelScale / 4.0, 1e-12);
}

TEST_F(OverlayTest, ModeVectorsSkipAtomsWithFewerModes) {
  std::vector<AtomNode*> atoms = Chain(2);
  auto addModes = [](AtomNode* atom, int count, double x) {
    auto* set = static_cast<AtomVectorSetNode*>(AllocateNode(kAtomVectorSetNodeType, AtomVectorSetBytes(count)));
    set->count = count;
    for (int i = 0; i < count; ++i) set->Vectors()[i][0] = x * (i + 1);
    LinkNode(set, atom, kLinkAppend);
  };
  addModes(atoms[0], 3, 1.0);   // mode 2: (3, 0, 0)
  addModes(atoms[1], 2, 10.0);  // has no mode 2
  struct ModeTwo : ComputationState {
    int32_t SelectedBandLine() override { return 2; }
  } modeTwo;
  ComputationStateRole().Install(&modeTwo);
  const double pixelScale = 100.0 / GetScreenScale() / 2.5;
  EXPECT_NEAR(ComputeVectorScale(false), pixelScale / 3.0, 1e-12);
  ComputationStateRole().Install(nullptr);
  EXPECT_EQ(ComputeVectorScale(false), 0.0);
}

}  // namespace
