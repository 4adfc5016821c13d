// The GDI sticks renderer on raster images: the multiple-bond offset table,
// a C=O bond as two half bonds in the atoms' colours each doubled with the
// same offset, a lone atom's mark, and bond-length labels at the middle.
#include <gtest/gtest.h>

#include <vector>

#include "core/element_access.h"
#include "platform/gdi/dc.h"
#include "softrender/pen_palette.h"
#include "view/gdi_molecule.h"
#include "view/scale_to_fit.h"
#include "view/view_fixture.h"
#include "view/view_labels.h"

namespace {

namespace gdi = platform::gdi;
using test_molecules::Place;

constexpr int kWidth = 200;
constexpr int kHeight = 100;

class GdiSticksTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ResetGdiMolecule();
    ResetViewLabels();
    SetOpenGlRendering(false);
    SetViewport({0, 0, kWidth, kHeight}, 1.0, false);
    ResetView();
    ASSERT_EQ(CreatePenPalette(), 1);
  }
  void TearDown() override {
    ResetGdiMolecule();
    ResetViewLabels();
    ViewTest::TearDown();
  }

  gdi::DcHandle Draw() {
    gdi::DcHandle dc = gdi::CreateImageDc(kWidth, kHeight);
    gdi::PatBlt(*dc, 0, 0, kWidth, kHeight, gdi::BLACKNESS);
    DrawSticksGdi(*dc);
    return dc;
  }

  static uint32_t PenColour(int element) {
    return MapColorIndex(element_access::Colour(element), GetBackgroundColor()) & 0xFFFFFF;
  }

  static int Count(gdi::Dc& dc, int row, int from, int to, uint32_t colour) {
    int n = 0;
    for (int x = from; x < to; ++x) n += (gdi::GetPixel(dc, x, row) & 0xFFFFFF) == colour ? 1 : 0;
    return n;
  }
};

TEST_F(GdiSticksTest, MultipleBondOffsetsArePerpendicularToTheRoundedDirection) {
  gdi::DcHandle dc = Draw();  // the pass keeps the raster spacing, 3 and 2
  const BondSpacing spacing = ComputeBondSpacing(*dc);
  ASSERT_EQ(spacing.straight, 3);
  ASSERT_EQ(spacing.diagonal, 2);
  const struct {
    int dx, dy;
    PixelOffset offset;
  } cases[] = {{10, 2, {0, 3}},  {2, 10, {-2, 2}}, {10, -2, {2, 2}},  {2, -10, {3, 0}},
               {-10, 2, {-2, -2}}, {-10, -2, {0, -3}}, {-2, -10, {2, -2}}, {-2, 10, {-3, 0}}};
  for (const auto& c : cases) {
    const PixelOffset o = GetMultipleBondOffset(c.dx, c.dy);
    EXPECT_EQ(o.x, c.offset.x) << c.dx << "," << c.dy;
    EXPECT_EQ(o.y, c.offset.y) << c.dx << "," << c.dy;
  }
}

TEST_F(GdiSticksTest, CarbonOxygenDoubleBondIsTwoDoubledHalves) {
  MoleculeNode* m = Molecule();
  AtomNode* c = NewAtom(m, test_molecules::kC);
  AtomNode* o = NewAtom(m, test_molecules::kO);
  test_molecules::Bond(c, o, kBondDouble);
  Place(c, -1, 0, 0);
  Place(o, 1, 0, 0);
  ScaleToFit(kFitApply | kFitDepth);
  ASSERT_NE(PenColour(test_molecules::kC), PenColour(test_molecules::kO));
  gdi::DcHandle dc = Draw();
  const int y = c->point.screenY, left = c->point.screenX, right = o->point.screenX, mid = (left + right) / 2;
  ASSERT_LT(left + 20, right);
  // The later atom's direction to the earlier one is (-dx, 0): offset (0, -3),
  // so the two lines run at y + 2 and y - 1, none on the axis itself.
  for (int row : {y + 2, y - 1}) {
    EXPECT_GT(Count(*dc, row, left + 2, mid - 2, PenColour(test_molecules::kC)), mid - left - 8) << row;
    EXPECT_GT(Count(*dc, row, mid + 2, right - 2, PenColour(test_molecules::kO)), right - mid - 8) << row;
    EXPECT_EQ(Count(*dc, row, left + 2, mid - 2, PenColour(test_molecules::kO)), 0) << row;
  }
  EXPECT_EQ(Count(*dc, y, left + 4, right - 4, PenColour(test_molecules::kC)), 0);
  EXPECT_EQ(Count(*dc, y, left + 4, right - 4, PenColour(test_molecules::kO)), 0);
}

TEST_F(GdiSticksTest, LoneAtomShowsItsSmallMarkAndBondLabelsSitAtTheMiddle) {
  MoleculeNode* m = Molecule();
  AtomNode* a = NewAtom(m, test_molecules::kC);
  AtomNode* b = NewAtom(m, test_molecules::kC);
  AtomNode* lone = NewAtom(Molecule(), test_molecules::kC);
  test_molecules::Bond(a, b);
  Place(a, -2, 0, 0);
  Place(b, 2, 0, 0);
  Place(lone, 0, 1.5, 0);
  ScaleToFit(kFitApply | kFitDepth);
  auto litNear = [](gdi::Dc& dc, int cx, int cy, int r) {
    int n = 0;
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x)
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) n += gdi::GetPixel(dc, x, y) != 0 ? 1 : 0;
    return n;
  };
  gdi::DcHandle plain = Draw();
  // The lone atom's small ellipse is drawn around its point, not on it.
  const LabelMetrics& metrics = GetLabelMetrics();
  EXPECT_GT(litNear(*plain, lone->point.screenX, lone->point.screenY, metrics.smallMarkX + 1), 0);
  // A bond-length label writes text below and right of the bond's middle.
  const int mx = (a->point.screenX + b->point.screenX) / 2, my = a->point.screenY;
  const int before = litNear(*plain, mx + 8, my + 6, 6);
  SetBondLabelMasks(a, {1, 0});
  gdi::DcHandle labelled = Draw();
  EXPECT_GT(litNear(*labelled, mx + 8, my + 6, 6), before);
}

}  // namespace
