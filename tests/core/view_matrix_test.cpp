// The view matrix: projection to the screen and back, zoom, the matrix stacks
// and the clipping slab.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/string_library.h"
#include "core/view_matrix.h"
#include "tests/support/core_roles_recorder.h"
#include "lexory/ids.h"

namespace {


// Gives each test a reset view in a known window and a recorder for the calls the view makes to
// other parts of the program. Tests count redraws, discards and announcements from zero.
class ViewMatrix : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error))
        << error;
  }
  static void TearDownTestSuite() { CloseStringLibrary(); }

  void SetUp() override {
    ResetViewState();
    test_support::InstallFreshCoreRoles();
    // A 400 x 300 window: half size 150, centre (200, 150).
    SetViewport({0, 0, 400, 300}, 1.0, false);
    ResetView();
    // Installed a second time to drop whatever the viewport and view setup recorded. The first
    // recorder has to be there already while that setup runs.
    test_support::InstallFreshCoreRoles();
  }
  void TearDown() override {
    test_support::CoreRolesRecorder::Uninstall();
    ResetViewState();
  }
};

// Starts from a zeroed point, so the colour word carries no request to project again unless a test
// sets one.
ProjectedPoint At(double x, double y, double z) {
  ProjectedPoint p{};
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

TEST_F(ViewMatrix, OriginProjectsToTheCentreInTheMiddleOfTheSlab) {
  ProjectedPoint p = At(0, 0, 0);
  ProjectToScreen(&p);
  EXPECT_EQ(p.screenX, 200);
  EXPECT_EQ(p.screenY, 150);
  // Depth is held in tenths of a unit: the origin lies 40 units from the viewer, midway between
  // the planes at 25 and 55.
  EXPECT_EQ(p.depth, 400);
  SetClippingEnabled(true);
  EXPECT_FALSE(IsPointClipped(p));
  double nearPlane = 0, farPlane = 0;
  GetClipSlab(&nearPlane, &farPlane);
  EXPECT_EQ(nearPlane, 25.0);
  EXPECT_EQ(farPlane, 55.0);
}

TEST_F(ViewMatrix, ScreenAxesScaleAndDepthGrowsAwayFromTheViewer) {
  EXPECT_DOUBLE_EQ(GetScreenScale(), 150.0);
  ProjectedPoint p = At(1, 1, 2);
  // One unit is 150 pixels: x is 200 + 150 = 350 and y is 150 - 150 = 0. Two units towards the
  // viewer give a depth of (40 - 2) * 10 = 380.
  ProjectToScreen(&p);
  EXPECT_EQ(p.screenX, 350);  // x to the right
  EXPECT_EQ(p.screenY, 0);    // model y up is screen y down
  EXPECT_EQ(p.depth, 380);    // towards the viewer is nearer

  // Back from the screen to the model.
  ProjectedPoint q{};
  q.screenX = 350;
  q.screenY = 0;
  q.depth = 380;
  UnprojectFromScreen(&q);
  EXPECT_NEAR(q.x, 1, 1e-12);
  EXPECT_NEAR(q.y, 1, 1e-12);
  EXPECT_NEAR(q.z, 2, 1e-12);

  // A wide aspect squeezes y.
  SetViewport({0, 0, 400, 300}, 0.5, false);
  EXPECT_DOUBLE_EQ(GetScreenScale(), 100.0);
  ProjectedPoint r = At(1, 1, 0);
  ProjectToScreen(&r);
  EXPECT_EQ(r.screenX, 300);
  EXPECT_EQ(r.screenY, 150 - 200);
}

TEST_F(ViewMatrix, PerspectiveDividesByDepthAndRoundTrips) {
  // The viewport and view are set again after the change of mode, before the scale is checked. The
  // scale then includes the viewing distance of 40, so a point at that distance appears as large
  // as in parallel projection.
  SetPerspectiveMode(true);
  SetViewport({0, 0, 400, 300}, 1.0, false);
  ResetView();
  EXPECT_DOUBLE_EQ(GetScreenScale(), 150.0 * 40);
  ProjectedPoint p = At(1, 0, 0);
  ProjectToScreen(&p);
  EXPECT_EQ(p.screenX, 200 + 150);  // 6000 / 40
  EXPECT_EQ(p.depth, 400);
  // ProjectPoint returns offsets from the centre of the window, so x is 150 and not 350, and its z
  // is in units, not tenths.
  Vector3 v = ProjectPoint({1, 0, 0});
  EXPECT_DOUBLE_EQ(v.x, 150.0);
  EXPECT_DOUBLE_EQ(v.z, 40.0);
  UnprojectFromScreen(&p);
  EXPECT_NEAR(p.x, 1, 1e-12);
  EXPECT_NEAR(p.z, 0, 1e-12);
}

TEST_F(ViewMatrix, ProjectIfNeededFollowsTheBitAndTheFlag) {
  // The changed flag has to be down here, or the first call would project the point whatever its
  // own bit says.
  ClearViewChanged();
  ProjectedPoint p = At(1, 0, 0);
  p.screenX = -1;
  ProjectIfNeeded(&p);
  EXPECT_EQ(p.screenX, -1) << "neither the bit nor the flag is set";
  // The bit asks for this one point to be projected. It is cleared once that is done, while the
  // rest of the colour word, here 5, is kept.
  p.colourWord = kProjectAgain | 5;
  ProjectIfNeeded(&p);
  EXPECT_EQ(p.screenX, 350);
  EXPECT_EQ(p.colourWord, 5u);
  p.screenX = -1;
  // The flag acts on points whose bit is not set. The argument decides whether a discard is
  // requested too: false adds none, true adds one.
  MarkViewChanged(false);
  ProjectIfNeeded(&p);
  EXPECT_EQ(p.screenX, 350);
  EXPECT_EQ(test_support::CoreRoles().discards, 0);
  MarkViewChanged(true);
  EXPECT_EQ(test_support::CoreRoles().discards, 1);
}

TEST_F(ViewMatrix, ZoomScalesAboutTheCentreAndIgnoresBadFactors) {
  ZoomView(2.0, 1);
  EXPECT_DOUBLE_EQ(GetZoomFactor(), 2.0);
  EXPECT_EQ(test_support::CoreRoles().redraws, 1);
  ProjectedPoint p = At(1, 0, 0);
  ProjectToScreen(&p);
  // Twice the scale moves the point from 150 to 300 pixels right of the centre at 200.
  EXPECT_EQ(p.screenX, 500);
  EXPECT_EQ(p.depth, 400) << "depth keeps its scale without flag 2";
  // A factor that is zero, negative or infinite leaves the zoom at 2.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    ZoomView(bad, 1);
    EXPECT_DOUBLE_EQ(GetZoomFactor(), 2.0);
  }
  SetViewport({0, 0, 0, 300}, 1.0, true);  // empty: nothing changes
  EXPECT_EQ(GetViewCentreX(), 200);
}

TEST_F(ViewMatrix, RotatingAboutAPointKeepsItsScreenPosition) {
  AffineMatrix turn;
  SetIdentityMatrix(&turn);
  RotateMatrixAboutAxis(1.0, 1, &turn);
  Vector3 centre{0.5, -0.25, 1.5};
  ProjectedPoint before = At(centre.x, centre.y, centre.z);
  ProjectToScreen(&before);
  // The turn is made about `centre` in model coordinates, so that point must keep both its place
  // on the screen and its depth. The last argument asks for the one redraw counted below.
  RotateViewAboutPoint(turn, centre, true);
  ProjectedPoint after = At(centre.x, centre.y, centre.z);
  ProjectToScreen(&after);
  EXPECT_EQ(after.screenX, before.screenX);
  EXPECT_EQ(after.screenY, before.screenY);
  EXPECT_EQ(after.depth, before.depth);
  EXPECT_EQ(test_support::CoreRoles().redraws, 1);
  EXPECT_TRUE(IsViewChanged());
}

TEST_F(ViewMatrix, StacksRestoreAndStayWithinTheirDepth) {
  AffineMatrix original = GetViewMatrix();
  PushViewMatrix();
  PanView({1, 2, 3});
  EXPECT_NE(GetViewMatrix().m[3][0], original.m[3][0]);
  PopViewMatrix();
  EXPECT_EQ(GetViewMatrix().m[3][0], original.m[3][0]);
  // Unpaired calls neither overrun the stacks nor underflow them.
  for (int i = 0; i < 5; ++i) PushViewMatrix();
  for (int i = 0; i < 6; ++i) PopViewMatrix();
  EXPECT_EQ(GetViewMatrix().m[3][2], original.m[3][2]);
  PushZoom();
  ZoomView(3.0, 0);
  PopZoom();
  // The first pop restores 1.0; this one finds nothing saved and must leave that value alone.
  PopZoom();
  EXPECT_DOUBLE_EQ(GetZoomFactor(), 1.0);
}

TEST_F(ViewMatrix, SetClipSlabAnnouncesOnlyWhatChanged) {
  // These are the values already in force, so nothing is announced.
  SetClipSlab(25, 55, false);
  EXPECT_TRUE(test_support::CoreRoles().announced.empty());
  SetClipSlab(20, 55, false);
  EXPECT_EQ(test_support::CoreRoles().announced, std::vector<int32_t>{kItemFrontClip});
  SetClipSlab(20, 60.04, true);
  // The list carries on from the call before. This call adds only the back plane, because the
  // front stays at 20. Its last argument also asks for a status text.
  EXPECT_EQ(test_support::CoreRoles().announced, (std::vector<int32_t>{kItemFrontClip, kItemBackClip}));
  ASSERT_EQ(test_support::CoreRoles().statuses.size(), 1u);
  EXPECT_NE(test_support::CoreRoles().statuses[0].second.find("20.0"), std::string::npos) << test_support::CoreRoles().statuses[0].second;
  EXPECT_NE(test_support::CoreRoles().statuses[0].second.find("60.0"), std::string::npos) << test_support::CoreRoles().statuses[0].second;
  double farPlane = 0;
  // Null is accepted for a plane that is not wanted. The stored value keeps 60.04 even though the
  // status text shows 60.0.
  GetClipSlab(nullptr, &farPlane);
  EXPECT_EQ(farPlane, 60.04);
}

TEST_F(ViewMatrix, ClippingTests) {
  // Planes are given in units and point depths in tenths, so 300 to 500 is inside, both limits
  // included.
  SetClipSlab(30, 50, false);
  struct Case {
    int32_t depth;
    bool perspective;
    bool clipped;
  } cases[] = {
      {300, false, false}, {299, false, true}, {500, false, false}, {501, false, true},
      {400, true, false},
  };
  ProjectedPoint p{};
  p.depth = 200;
  EXPECT_FALSE(IsPointClipped(p)) << "clipping is off by default";
  SetClippingEnabled(true);
  for (const Case& c : cases) {
    SetPerspectiveMode(c.perspective);
    p.depth = c.depth;
    EXPECT_EQ(IsPointClipped(p), c.clipped) << c.depth;
  }
  // With the near plane behind the viewer, a depth of 5, half a unit, lies inside the slab.
  // Perspective still clips it, since it is nearer than one unit; parallel projection keeps it.
  SetClipSlab(-5, 50, false);
  SetPerspectiveMode(true);
  p.depth = 5;
  EXPECT_TRUE(IsPointClipped(p)) << "nearer than one unit in perspective";
  SetPerspectiveMode(false);
  EXPECT_FALSE(IsPointClipped(p));

  // IsDepthOutsideSlab compares with the planes even while clipping is switched off. It takes
  // units, and -5 lies exactly on the near plane, which counts as inside.
  SetClippingEnabled(false);
  EXPECT_TRUE(IsDepthOutsideSlab(50.5));
  EXPECT_FALSE(IsDepthOutsideSlab(-5));
}

TEST_F(ViewMatrix, SegmentVisibility) {
  ProjectedPoint a{}, b{};
  a.screenX = -50;
  a.screenY = 10;
  a.depth = 100;
  b.screenX = 20;
  b.screenY = 20;
  b.depth = 600;
  // Neither end lies within the slab, 250 to 550 in tenths, but the stretch between them crosses
  // it. Clipping was not switched on here, so the slab counts for segments regardless.
  EXPECT_TRUE(IsSegmentVisible(a, b));  // spans the slab, reaches into the window
  b.depth = 200;
  EXPECT_FALSE(IsSegmentVisible(a, b));  // wholly in front of the slab
  b.depth = 400;
  b.screenX = -10;
  // Both ends are now left of x = 0, so the segment cannot reach the window although its depth
  // crosses the slab.
  EXPECT_FALSE(IsSegmentVisible(a, b));  // left of the window
}

}  // namespace
