// Scale to Fit on known boxes, the depth slab it sets, and the stereo depth
// range and shift.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/element_table.h"
#include "core/view_matrix.h"
#include "view/scale_to_fit.h"
#include "view/view_fixture.h"

namespace {

using test_molecules::Place;

// The first column of `row` in [from, to) that is not black; -1 when none.
int FirstLitColumn(platform::gdi::Dc& dc, int row, int from, int to) {
  for (int x = from; x < to; ++x)
    if (platform::gdi::GetPixel(dc, x, row) != 0) return x;
  return -1;
}

class FitTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ResetScaleToFit();
    SetViewport({0, 0, 400, 300}, 1.0, false);
    ResetView();
  }
  void TearDown() override {
    ResetScaleToFit();
    ViewTest::TearDown();
  }

  AtomNode* AtomAt(MoleculeNode* molecule, double x, double y, double z, int element = test_molecules::kC) {
    AtomNode* atom = NewAtom(molecule, element);
    Place(atom, x, y, z);
    return atom;
  }

  // Screen x, y and depth of a model point.
  ProjectedPoint Projected(double x, double y, double z) {
    ProjectedPoint p{x, y, z, 0, 0, 0, 0};
    ProjectToScreen(&p);
    return p;
  }
};

TEST_F(FitTest, OneAtomFillsThreeQuartersOfTheSmallerDimension) {
  MoleculeNode* m = Molecule();
  AtomAt(m, 3, -2, 1);
  const double r = GetElementRadius(test_molecules::kC);
  const double zoom = ScaleToFit(kFitApply);
  EXPECT_GT(zoom, 0.0);
  // The sphere's diameter on screen is 0.75 x 300 pixels, centred.
  EXPECT_NEAR(2 * r * GetScreenScale(), 0.75 * 300, 0.5);
  ProjectedPoint p = Projected(3, -2, 1);
  EXPECT_NEAR(p.screenX, 200, 1);
  EXPECT_NEAR(p.screenY, 150, 1);
  EXPECT_TRUE(IsViewInvalid());
}

TEST_F(FitTest, AtomsOnALineFitTheLongSide) {
  MoleculeNode* m = Molecule();
  for (int i = -10; i <= 10; i += 5) AtomAt(m, i, 0, 0);
  const double r = GetElementRadius(test_molecules::kC);
  ScaleToFit(kFitApply);
  EXPECT_NEAR((20 + 2 * r) * GetScreenScale(), 0.75 * 400, 0.5);
}

TEST_F(FitTest, AtomsOnALineAlongTheViewAxisFitAsOneAtom) {
  MoleculeNode* m = Molecule();
  for (int z = -10; z <= 10; z += 5) AtomAt(m, 0, 0, z);
  const double r = GetElementRadius(test_molecules::kC);
  ScaleToFit(kFitApply);
  EXPECT_NEAR(2 * r * GetScreenScale(), 0.75 * 300, 0.5);
}

TEST_F(FitTest, NothingToFitLeavesTheView) {
  const AffineMatrix before = GetViewMatrix();
  const double scale = GetScreenScale();
  EXPECT_EQ(ScaleToFit(kFitApply | kFitDepth | kFitSlabMessage), 1.0);
  EXPECT_EQ(GetScreenScale(), scale);
  EXPECT_EQ(std::memcmp(&before, &GetViewMatrix(), sizeof before), 0);
  // Hidden atoms count as nothing too.
  AtomNode* a = AtomAt(Molecule(), 0, 0, 0);
  a->flags |= kAtomHidden;
  EXPECT_EQ(ScaleToFit(kFitApply), 1.0);
}

TEST_F(FitTest, AnEmptySelectionFitsTheWholeSystem) {
  MoleculeNode* m = Molecule();
  AtomAt(m, -5, 0, 0);
  AtomAt(m, 5, 0, 0);
  const double whole = ScaleToFit(0);
  EXPECT_DOUBLE_EQ(ScaleToFit(kFitSelection), whole);
  // A selection of one atom fits that atom alone: a larger zoom.
  test_molecules::AtomsOf(m)[0]->flags |= kAtomSelected;
  EXPECT_GT(ScaleToFit(kFitSelection), whole);
}

TEST_F(FitTest, StereoFitsHalfTheWidth) {
  MoleculeNode* m = Molecule();
  AtomAt(m, -10, 0, 0);
  AtomAt(m, 10, 0, 0);
  const double plain = ScaleToFit(0);
  SetViewFlagBits(kViewStereo, kViewStereo);
  EXPECT_NEAR(ScaleToFit(0), plain / 2, 1e-9);
}

TEST_F(FitTest, DepthFitPutsTheFrontPlaneAtFortyWithAtLeastThirtyUnits) {
  AtomAt(Molecule(), 0, 0, 7);
  ScaleToFit(kFitApply | kFitDepth);
  double nearPlane = 0, farPlane = 0;
  GetClipSlab(&nearPlane, &farPlane);
  EXPECT_DOUBLE_EQ(nearPlane, 40.0);
  EXPECT_DOUBLE_EQ(farPlane, 70.0);  // h = 15 for a system shallower than 10
  // The box centre sits h behind the front plane.
  EXPECT_NEAR(Projected(0, 0, 7).depth / 10.0, 55.0, 0.1);

  // A deep system: h = 1.5 x its depth range.
  MoleculeNode* m = Molecule();
  AtomAt(m, 0, 0, -40);
  AtomAt(m, 0, 0, 40);
  ScaleToFit(kFitApply | kFitDepth);
  GetClipSlab(&nearPlane, &farPlane);
  EXPECT_DOUBLE_EQ(nearPlane, 40.0);
  EXPECT_NEAR(farPlane, 40.0 + 2 * 1.5 * 80.0, 0.2);
}

TEST_F(FitTest, PerspectiveFitWithTheSystemBehindTheEyeStaysFinite) {
  MoleculeNode* m = Molecule();
  // Depth = 40 - z: these atoms lie at depth -10 and 0.
  AtomAt(m, -3, 0, 50);
  AtomAt(m, 3, 0, 40);
  SetPerspectiveBit(true, false);
  ASSERT_TRUE(IsPerspective());
  const double zoom = ScaleToFit(0);
  EXPECT_TRUE(std::isfinite(zoom));
  EXPECT_GT(zoom, 0.0);
  EXPECT_TRUE(IsPerspective());
}

TEST_F(FitTest, StereoDepthRangeAndShift) {
  MoleculeNode* m = Molecule();
  AtomNode* a = AtomAt(m, -2, 0, 0);
  AtomNode* b = AtomAt(m, 2, 0, 0);
  test_molecules::Bond(a, b);
  double nearDepth = 0, farDepth = 0;
  GetStereoDepthRange(&nearDepth, &farDepth);
  // Centre depth 40, half the largest edge 2.
  EXPECT_DOUBLE_EQ(nearDepth, 38.0);
  EXPECT_DOUBLE_EQ(farDepth, 42.0);
  // Wall-eyed off: the left image shifts far atoms to the right, the right
  // image to the left. The bond lies 2 behind the near depth: with the factor
  // 0.025 x 400 / 4 each image moves it by 5 pixels.
  GetDisplayState().wallEyedStereo = 0;
  SetViewFlagBits(kViewStereo, kViewStereo);
  ZoomView(0.1, 0);  // the bond fits a half image; depths stay
  platform::gdi::DcHandle dc = platform::gdi::CreateImageDc(400, 300);
  platform::gdi::PatBlt(*dc, 0, 0, 400, 300, platform::gdi::BLACKNESS);
  DrawStereoPairGdi(*dc);
  const int row = GetViewCentreY();
  const int left = FirstLitColumn(*dc, row, 0, 200);
  const int right = FirstLitColumn(*dc, row, 200, 400);
  ASSERT_GE(left, 0);
  ASSERT_GE(right, 0);
  // Each half centres its image: 100 and 300.
  EXPECT_EQ((left - 100) - (right - 300), 10);
  EXPECT_EQ(GetStereoState().shiftFactor, -0.025 * 400 / 4.0);
  // Every atom is projected again afterwards.
  for (AtomNode* a : test_molecules::AtomsOf(m)) EXPECT_NE(a->point.colourWord & kProjectAgain, 0u);
}

}  // namespace
