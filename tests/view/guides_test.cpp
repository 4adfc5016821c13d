// The computed guides of the view: periodic box corners, inertial axes and
// dipole geometry, POINT and LINE markers, their GDI drawing, and the
// recomputation of hydrogen bonds by distance and angle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/atoms_bonds.h"
#include "core/selections.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "softrender/pen_palette.h"
#include "view/gdi_molecule.h"
#include "view/view_fixture.h"
#include "view/view_overlays.h"

namespace {

namespace gdi = platform::gdi;
using test_molecules::Bond;
using test_molecules::Place;

constexpr double kPi = 3.14159265358979323846;

// Results with a periodic box and a dipole.
class FakeResults : public ComputationState {
 public:
  bool HasPeriodicBox() override { return true; }
  Vector3 PeriodicBoxSize() override { return size; }
  double DipoleMagnitude() override { return magnitude; }
  Vector3 DipoleComponents() override { return {0, 0, magnitude}; }
  double magnitude = 2.0;
  Vector3 size{10, 20, 30};
};

class GuidesTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ResetViewOverlays();
    ResetGdiMolecule();
    SetViewport({0, 0, 200, 200}, 1.0, false);
    ResetView();
    ComputationStateRole().Install(&results_);
  }
  void TearDown() override {
    ResetViewOverlays();
    ViewTest::TearDown();
  }

  FakeResults results_;
};

TEST_F(GuidesTest, PeriodicBoxCornersAndItsSwitch) {
  SetPeriodicBoxGeometry(true);
  ASSERT_TRUE(HasPeriodicBoxGeometry());
  const ProjectedPoint* c = GetPeriodicBoxCorners();
  auto at = [](const ProjectedPoint& p) { return std::vector<double>{p.x, p.y, p.z}; };
  EXPECT_EQ(at(c[2]), (std::vector<double>{5, 10, 15}));
  EXPECT_EQ(at(c[4]), (std::vector<double>{-5, -10, -15}));
  EXPECT_EQ(at(c[0]), (std::vector<double>{-5, -10, 15}));
  EXPECT_EQ(GetDisplayState().showPeriodicBox, 1);
  EXPECT_TRUE(view_test::WasAnnounced(kItemShowPeriodicBox));
  view_test::Announced().clear();
  SetPeriodicBoxGeometry(true);  // already on: no second announcement
  EXPECT_FALSE(view_test::WasAnnounced(kItemShowPeriodicBox));
  SetPeriodicBoxGeometry(false);
  EXPECT_FALSE(HasPeriodicBoxGeometry());
  EXPECT_EQ(GetDisplayState().showPeriodicBox, 0);
  EXPECT_TRUE(view_test::WasAnnounced(kItemShowPeriodicBox));
}

TEST_F(GuidesTest, AxesAndDipoleSpanTheViewLengthScaleAboutTheCentre) {
  std::vector<AtomNode*> atoms = Chain(3);
  Place(atoms[0], -2, 1, 0);
  Place(atoms[1], 0, 1, 0);
  Place(atoms[2], 2, 1, 0);
  const double length = GetViewPixelScale();
  EXPECT_NEAR(length, GetModelLengthForPixels(200 / 2.5), 1e-12);
  EXPECT_GT(length, 0);
  ComputeInertialAxesDisplay();
  ComputeDipoleDisplay();
  const OverlayGeometry g = GetOverlayGeometry();
  const Vector3 centre{0, 1, 0};
  for (int k = 0; k < 3; ++k) {
    // Start and end lie symmetric about the centre at the length scale.
    const Vector3 mid = ScaleVector(AddVectors(g.axes[2 * k], g.axes[2 * k + 1]), 0.5);
    EXPECT_NEAR(VectorLength(SubtractVectors(mid, centre)), 0, 1e-9) << k;
    EXPECT_NEAR(VectorLength(SubtractVectors(g.axes[2 * k], centre)), length, 1e-9) << k;
  }
  // The smallest moment is about the chain's own line: axis 1 along x.
  EXPECT_NEAR(std::fabs(g.axes[0].x - centre.x), length, 1e-9);
  // The dipole points along +z from the centre, two thirds as long.
  EXPECT_NEAR(g.dipole[0].z, length / 1.5, 1e-9);
  EXPECT_NEAR(VectorLength(SubtractVectors(g.dipole[1], centre)), 0, 1e-9);
}

TEST_F(GuidesTest, TinyDipoleIsHiddenAndUnavailableDipoleDrawsNothing) {
  std::vector<AtomNode*> atoms = Chain(2);
  Place(atoms[0], -1, 0, 0);
  Place(atoms[1], 1, 0, 0);
  GetDisplayState().showDipoleMoment = 1;
  results_.magnitude = 0.0001;
  ComputeDipoleDisplay();
  EXPECT_EQ(GetDisplayState().showDipoleMoment, 0);
  EXPECT_FALSE(view_test::WasAnnounced(kItemShowDipoleMoment));
  // Clearing availability hides it as well.
  GetDisplayState().showDipoleMoment = 1;
  SetDipoleAvailable(true);
  SetDipoleAvailable(false);
  EXPECT_EQ(GetDisplayState().showDipoleMoment, 0);
}

TEST_F(GuidesTest, GdiAxesAndBoxAreDrawnWithTheMarkersPass) {
  std::vector<AtomNode*> atoms = Chain(2);
  Place(atoms[0], -1, 0, 0);
  Place(atoms[1], 1, 0, 0);
  ASSERT_EQ(CreatePenPalette(), 1);
  auto lit = [](gdi::Dc& dc) {
    int count = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) count += gdi::GetPixel(dc, x, y) != 0 ? 1 : 0;
    return count;
  };
  gdi::DcHandle none = gdi::CreateImageDc(200, 200);
  gdi::PatBlt(*none, 0, 0, 200, 200, gdi::BLACKNESS);
  DrawMarkersGdi(*none);
  EXPECT_EQ(lit(*none), 0);
  GetDisplayState().showAxes = 1;
  gdi::DcHandle axes = gdi::CreateImageDc(200, 200);
  gdi::PatBlt(*axes, 0, 0, 200, 200, gdi::BLACKNESS);
  DrawMarkersGdi(*axes);
  // The first axis runs along x through the view's centre.
  EXPECT_NE(gdi::GetPixel(*axes, 100 + 30, 100), 0u);
  EXPECT_GT(lit(*axes), 40);
  GetDisplayState().showAxes = 0;
  results_.size = {1, 1, 1};
  SetPeriodicBoxGeometry(true);
  gdi::DcHandle box = gdi::CreateImageDc(200, 200);
  gdi::PatBlt(*box, 0, 0, 200, 200, gdi::BLACKNESS);
  DrawMarkersGdi(*box);
  // The middle of each edge whose ends are on the image is lit.
  const ProjectedPoint* c = GetPeriodicBoxCorners();
  int edges = 0;
  for (auto [i, j] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 3}, std::pair{3, 0}}) {
    const int x = (c[i].screenX + c[j].screenX) / 2, y = (c[i].screenY + c[j].screenY) / 2;
    if (x < 2 || y < 2 || x > 197 || y > 197) continue;
    ++edges;
    int near = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) near += gdi::GetPixel(*box, x + dx, y + dy) != 0 ? 1 : 0;
    EXPECT_GT(near, 0) << i << "-" << j;
  }
  EXPECT_GT(edges, 0);
}

// ---- Hydrogen bonds ----

class HydrogenBondTest : public GuidesTest {
 protected:
  // Donor N at (-1, 0, 0) bonded to H at the origin; acceptor O at distance
  // `d` from H, the N-H-O angle `angle` degrees.
  void Build(double d, double angle, double z = 0) {
    MoleculeNode* m = Molecule();
    donor_ = NewAtom(m, 7);
    h_ = NewAtom(m, 1);
    Bond(donor_, h_);
    MoleculeNode* other = Molecule();
    acceptor_ = NewAtom(other, 8);
    Place(donor_, -1, 0, z);
    Place(h_, 0, 0, z);
    const double a = (180.0 - angle) * kPi / 180.0;
    Place(acceptor_, d * std::cos(a), d * std::sin(a), z);
  }
  AtomNode* donor_ = nullptr;
  AtomNode* h_ = nullptr;
  AtomNode* acceptor_ = nullptr;
};

TEST_F(HydrogenBondTest, DistanceAndAngleLimitsAreStrict) {
  struct Case {
    double d, angle;
    bool bonded;
  };
  const Case cases[] = {
      {3.19, 151, true}, {3.2, 180, false}, {3.19, 149.9, false}, {2.0, 180, true}, {3.5, 180, false},
  };
  // Each case far from the others along z.
  double z = 0;
  for (const Case& c : cases) {
    Build(c.d, c.angle, z);
    z += 100;
    EXPECT_EQ(IsHydrogenBond(acceptor_, h_, donor_), c.bonded) << c.d << " " << c.angle;
    RecomputeHBonds();
    EXPECT_EQ(GetBondOrder(h_, acceptor_), c.bonded ? kBondHydrogen : kNoBond) << c.d << " " << c.angle;
  }
}

TEST_F(HydrogenBondTest, StaleBondsGoAndCovalentBondsStay) {
  Build(2.0, 170);
  RecomputeHBonds();
  ASSERT_EQ(GetBondOrder(h_, acceptor_), kBondHydrogen);
  // Moved away: the entry is removed; the covalent N-H stays.
  Place(acceptor_, 5, 0, 0);
  RecomputeHBonds();
  EXPECT_EQ(GetBondOrder(h_, acceptor_), kNoBond);
  EXPECT_EQ(GetBondOrder(h_, donor_), kBondSingle);
}

TEST_F(HydrogenBondTest, HydrogenWithoutCovalentPartnerLosesItsEntrySafely) {
  Build(2.0, 170);
  RecomputeHBonds();
  ASSERT_EQ(GetBondOrder(h_, acceptor_), kBondHydrogen);
  // Only the hydrogen-bond entry is left on the hydrogen.
  ASSERT_TRUE(SetBondOrder(h_, donor_, kNoBond, true, false, false, true));
  RecomputeHBonds();
  EXPECT_EQ(GetBondOrder(h_, acceptor_), kNoBond);
  EXPECT_EQ(h_->neighbourCount, 0);
}

TEST_F(HydrogenBondTest, HydrogenBridgingTwoDonorsKeepsBothCovalentBonds) {
  Build(1.0, 180);  // the acceptor O sits 1.0 from H, straight through
  Bond(h_, acceptor_);
  RecomputeHBonds();
  EXPECT_EQ(GetBondOrder(h_, donor_), kBondSingle);
  EXPECT_EQ(GetBondOrder(h_, acceptor_), kBondSingle);
}

}  // namespace
