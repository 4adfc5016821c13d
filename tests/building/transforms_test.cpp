// Invert, Reflect, Translate, Rotate, Align and the velocities: every rigid
// move keeps the internal geometry, and each lands where it says.
#include <gtest/gtest.h>

#include <cmath>

#include "building/build_menu_fixture.h"
#include "building/transforms.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"

namespace build_test {
namespace {

using build_geometry::kDegree;
using build_geometry::Length;

// Each test selects the bent O-C-N molecule and moves it, while other_ lies outside the selection
// and serves as the atom that must stay put. The three distances from Geometry() are taken before
// a move and handed to ExpectGeometry() afterwards.
class TransformsTest : public BuildMenuTest {
 protected:
  // A bent three-atom molecule and a separate atom.
  void SetUp() override {
    BuildMenuTest::SetUp();
    // The tests that turn about screen axes compare against model axes, so each one has to start
    // from the same known view.
    ResetView();
    MoleculeNode* m = Molecule();
    a_ = At(m, kO, 0.1, 0.2, 0.3);
    b_ = At(m, kC, 1.3, 0.4, -0.2);
    c_ = At(m, kN, 1.9, 1.6, 0.1);
    test_molecules::Bond(a_, b_);
    test_molecules::Bond(b_, c_);
    // Placed at (5, 5, 5), this atom also becomes the POINT: an inversion through it takes a
    // coordinate x to 10 - x.
    other_ = At(Molecule(), kC, 5, 5, 5);
  }

  // Every pair distance of the first molecule.
  std::vector<double> Geometry() const {
    // Three pair distances fix the shape of three atoms, except for its handedness. A reflection
    // or inversion therefore passes this check just as a rotation does.
    return {Distance(PositionOf(a_), PositionOf(b_)), Distance(PositionOf(b_), PositionOf(c_)),
            Distance(PositionOf(a_), PositionOf(c_))};
  }

  void ExpectGeometry(const std::vector<double>& before) const {
    const std::vector<double> after = Geometry();
    // The streamed index tells which distance broke: 0 is a-b, 1 is b-c and 2 is a-c.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-9) << i;
  }

  // A named list of the atoms.
  static void Name(const char* name, std::initializer_list<AtomNode*> atoms) {
    // The commands look up their reference by the name of such a list, so a test without this call
    // sees the refusals and disabled choices instead.
    NamedSelection* list = NewNamedSelection(name);
    for (AtomNode* atom : atoms) SelectAtomInList(list, 1, kSelectAtoms, 0, atom);
  }

  AtomNode *a_ = nullptr, *b_ = nullptr, *c_ = nullptr, *other_ = nullptr;
};

TEST_F(TransformsTest, InvertAndReflectNeedTheirReferenceAndMoveOnlyTheSelection) {
  Select({a_, b_, c_});
  // Neither list exists yet, so each command is refused with its own error. These two checks have
  // to come before the first call of Name().
  EXPECT_EQ(Command(kMenuEditInvert), kErrInvertWithoutPoint);
  EXPECT_EQ(Command(kMenuEditReflect), kErrReflectWithoutPlane);
  Name("POINT", {other_});
  const std::vector<double> before = Geometry();
  const Vector3 start = PositionOf(a_);
  Select({a_, b_, c_});
  EXPECT_EQ(Command(kMenuEditInvert), 0);
  // Inversion through (5, 5, 5) gives 2 * 5 - x, so x goes from 0.1 to 9.9 and z from 0.3 to 9.7.
  EXPECT_NEAR(a_->point.x, 10 - start.x, 1e-9);
  EXPECT_NEAR(a_->point.z, 10 - start.z, 1e-9);
  ExpectGeometry(before);
  EXPECT_EQ(other_->point.x, 5);
  // 10 - (10 - x) is x again, so the molecule is back at start and the reflection below can be
  // measured from the same position.
  EXPECT_EQ(Command(kMenuEditInvert), 0);  // twice restores
  EXPECT_NEAR(Distance(PositionOf(a_), start), 0.0, 1e-9);

  // A plane through z = 5 (three atoms of a second molecule).
  MoleculeNode* flat = Molecule();
  // The three atoms are not on one line, so they fix the plane z = 5. Reflection in it changes z
  // alone.
  Name("PLANE", {At(flat, kC, 0, 0, 5), At(flat, kC, 4, 0, 5), At(flat, kC, 0, 3, 5)});
  Select({a_, b_, c_});
  EXPECT_EQ(Command(kMenuEditReflect), 0);
  EXPECT_NEAR(a_->point.z, 10 - start.z, 1e-9);
  // The unchanged x tells a reflection from an inversion, which would give the same z of 9.7 but
  // move x to 9.9.
  EXPECT_NEAR(a_->point.x, start.x, 1e-9);
  ExpectGeometry(before);
}

TEST_F(TransformsTest, PrincipalAxesOfALineFollowTheLine) {
  MoleculeNode* rod = Molecule();
  std::vector<AtomNode*> atoms;
  // Four equal masses lie on one line with a step of (1, 2, -0.5), which is the direction the
  // first axis must find.
  for (int i = 0; i < 4; ++i) atoms.push_back(At(rod, kC, 1.0 * i, 2.0 * i, -0.5 * i));
  Select({atoms[0], atoms[1], atoms[2], atoms[3]});
  Vector3 axes[3], centre;
  double moments[3];
  ComputePrincipalAxes(axes, moments, &centre, GetCurrentSelection());
  const Vector3 direction = NormalizeVector(Vector3{1, 2, -0.5});
  // An axis has no preferred sign, so the absolute value accepts either direction along the line.
  EXPECT_NEAR(std::fabs(DotProduct(axes[0], direction)), 1.0, 1e-9);
  // Moments come in ascending order. Atoms on a line have no moment about that line, so the first
  // is 0, and the two across it are equal by symmetry.
  EXPECT_NEAR(moments[0], 0.0, 1e-9);
  EXPECT_NEAR(moments[1], moments[2], 1e-6);
  // The x values 0, 1, 2 and 3 carry equal mass, so their centre is at 1.5.
  EXPECT_NEAR(centre.x, 1.5, 1e-9);
  EXPECT_NEAR(GetTotalMass(GetCurrentSelection()), 4 * atoms[0]->mass, 1e-9);
}

TEST_F(TransformsTest, TranslateToTheOriginPutsTheCentreOfMassThere) {
  const std::vector<double> before = Geometry();
  Select({a_, b_, c_});
  // The lambda plays the user: it checks the state in which the dialog opens and then presses OK
  // with the default choice, the origin.
  Run(kMenuEditTranslate, kTranslateDialog, [](win::WindowHandle d) {
    EXPECT_EQ(win::IsDlgButtonChecked(d, kTranslateOrigin), win::BST_CHECKED);
    EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(d, kTranslatePoint)));  // no POINT
    win::ClickDialogItem(d, win::IDOK);
  });
  Vector3 centre;
  GetSelectionCentre(&centre);
  EXPECT_NEAR(Length(centre), 0.0, 1e-9);
  ExpectGeometry(before);
  EXPECT_EQ(other_->point.x, 5);

  // translate-selection names the point; a missing value is refused.
  EXPECT_EQ(Assign(kItemTranslateSelection, "1, 2, 3"), 0);
  GetSelectionCentre(&centre);
  EXPECT_NEAR(centre.x, 1, 1e-9);
  EXPECT_NEAR(centre.z, 3, 1e-9);
  // Two numbers do not make a point, so the assignment returns an error.
  EXPECT_NE(Assign(kItemTranslateSelection, "1, 2"), 0);
  ExpectGeometry(before);
}

TEST_F(TransformsTest, RotateAboutTheViewerAxisKeepsTheGeometry) {
  const std::vector<double> before = Geometry();
  Select({a_, b_, c_});
  Vector3 centre;
  // The centre is read before the turn, because it is the fixed point that the later positions are
  // measured from.
  GetSelectionCentre(&centre);
  const Vector3 start = PositionOf(c_);
  // The second argument picks the screen axis, 2 being z. With the third one false the atoms turn;
  // with true the viewer turns and the atoms keep their coordinates.
  RotateStructure(90 * kDegree, 2, false, false);
  ExpectGeometry(before);
  Vector3 after;
  GetSelectionCentre(&after);
  EXPECT_NEAR(Distance(after, centre), 0.0, 1e-9);
  // A quarter turn about the screen's z axis (the model's z in the start view).
  const Vector3 was = SubtractVectors(start, centre), now = SubtractVectors(PositionOf(c_), centre);
  // After a quarter turn the old and new xy parts are perpendicular, so their product is 0
  // whichever way the turn went.
  EXPECT_NEAR(DotProduct(Vector3{was.x, was.y, 0}, Vector3{now.x, now.y, 0}), 0.0, 1e-9);
  EXPECT_NEAR(now.z, was.z, 1e-9);
}

TEST_F(TransformsTest, AlignMoleculesPutsTheLongAxisOfARodAlongTheTarget) {
  MoleculeNode* rod = Molecule();
  std::vector<AtomNode*> atoms;
  // The rod starts along (1, 1, 1), well away from the screen's x axis, so the alignment has real
  // work to do.
  for (int i = 0; i < 4; ++i) atoms.push_back(At(rod, kC, 1.0 * i, 1.0 * i, 1.0 * i));
  for (int i = 0; i < 3; ++i) test_molecules::Bond(atoms[i], atoms[i + 1]);
  Select({atoms[0], atoms[1], atoms[2], atoms[3]});
  AlignMolecules(0, 0, -1, -1);
  const Vector3 along = NormalizeVector(SubtractVectors(PositionOf(atoms[3]), PositionOf(atoms[0])));
  // Row i of the view matrix tells where model axis i goes, so column 0 is the screen's x
  // direction in model coordinates. Normalizing takes out the view scale.
  const Vector3 screenX = NormalizeVector(Vector3{GetViewMatrix().m[0][0], GetViewMatrix().m[1][0],
                                                  GetViewMatrix().m[2][0]});
  EXPECT_NEAR(std::fabs(DotProduct(along, screenX)), 1.0, 1e-9);
  // The ends are (3, 3, 3) apart, a length of sqrt(27), and a rigid move must keep it.
  EXPECT_NEAR(Distance(PositionOf(atoms[0]), PositionOf(atoms[3])), std::sqrt(27.0), 1e-9);
}

TEST_F(TransformsTest, VelocitiesAreSetAndQuenched) {
  Select({a_, b_, c_});
  EXPECT_NE(Assign(kItemSetVelocity, "point 2"), 0);  // no POINT
  // The first three numbers give a direction and the fourth the speed. The direction is
  // normalized: (0, 0, 2) at speed 3 gives a z velocity of 3, not 6.
  EXPECT_EQ(Assign(kItemSetVelocity, "relative 0, 0, 2, 3"), 0);
  EXPECT_DOUBLE_EQ(b_->velocity[2], 3.0);
  EXPECT_DOUBLE_EQ(other_->velocity[2], 0.0);
  EXPECT_NE(Assign(kItemSetVelocity, "relative 0, 0"), 0);
  QuenchTranslation();
  EXPECT_NEAR(Length(CentreOfMassVelocity()), 0.0, 1e-9);

  // A spin about the centre: quenching the rotation stops it.
  Vector3 centre;
  GetSelectionCentre(&centre);
  for (AtomNode* atom : {a_, b_, c_}) {
    // Velocities of the form w x r about the centre are a pure spin, here of about 1.06 in size.
    const Vector3 v = CrossProduct(Vector3{0.3, -0.2, 1.0}, SubtractVectors(PositionOf(atom), centre));
    atom->velocity[0] = v.x;
    atom->velocity[1] = v.y;
    atom->velocity[2] = v.z;
  }
  // This shows that there is a spin to remove, so that the zero after the quench means something.
  EXPECT_GT(Length(AngularVelocity()), 0.1);
  QuenchRotation();
  EXPECT_NEAR(Length(AngularVelocity()), 0.0, 1e-9);

  // The dialog sets new values for the selection.
  Run(kMenuSetupSetVelocity, kSetVelocityDialog, [](win::WindowHandle d) {
    EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(d, kVelocityAtPoint)));
    win::ClickDialogItem(d, kVelocityRelative);
    win::TypeDialogItemText(d, kVelocityFirstComponent, "1");
    win::TypeDialogItemText(d, kVelocityFirstComponent + 1, "0");
    win::TypeDialogItemText(d, kVelocityFirstComponent + 2, "0");
    // Direction (1, 0, 0) with magnitude 2 must give each selected atom an x velocity of 2.
    win::TypeDialogItemText(d, kVelocityMagnitude, "2");
    win::ClickDialogItem(d, kVelocitySetNew);
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_DOUBLE_EQ(a_->velocity[0], 2.0);
  EXPECT_DOUBLE_EQ(a_->velocity[2], 0.0);
}

TEST_F(TransformsTest, RotateDialogTurnsASideChainAboutItsOneBond) {
  AtomNode* d = At(c_->parent, kC, 2.9, 2.0, 1.0);
  AtomNode* e = At(c_->parent, kH, 2.2, 2.1, -0.8);
  test_molecules::Bond(c_, d);
  test_molecules::Bond(c_, e);
  // The only bond from this selection to the rest is b-c, which makes it the axis of the turn.
  Select({c_, d, e});
  // The torsion a-b-c-d measures the turn about b-c, while the angle b-c-d must not change, since
  // b and c lie on the axis.
  const double before = TorsionAngle(PositionOf(a_), PositionOf(b_), PositionOf(c_), PositionOf(d));
  const double angle = BondAngle(PositionOf(b_), PositionOf(c_), PositionOf(d));
  Run(kMenuEditRotate, kRotateDialog, [](win::WindowHandle dialog) {
    // Turned about the joining bond: the axis buttons are off.
    EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(dialog, kRotateAxisX)));
    win::TypeDialogItemText(dialog, kRotateAngleField, "400");  // out of range: stays open
    win::ClickDialogItem(dialog, win::IDOK);
    EXPECT_TRUE(win::IsWindow(dialog));
    win::TypeDialogItemText(dialog, kRotateAngleField, "30");
    win::ClickDialogItem(dialog, win::IDOK);
  });
  const double after = TorsionAngle(PositionOf(a_), PositionOf(b_), PositionOf(c_), PositionOf(d));
  // Torsions jump at 180 degrees: going from 170 to -160 differs by -330, which the remainder
  // brings back to 30. The absolute value allows either sense of turning.
  EXPECT_NEAR(std::fabs(std::remainder(after - before, 2 * build_geometry::kPi)), 30 * kDegree, 1e-9);
  EXPECT_NEAR(BondAngle(PositionOf(b_), PositionOf(c_), PositionOf(d)), angle, 1e-9);

  // One atom at the edge of the selection: only the viewer turns.
  Select({c_});
  Run(kMenuEditRotate, kRotateDialog, [](win::WindowHandle dialog) {
    EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(dialog, kRotateMolecules)));
    EXPECT_EQ(win::IsDlgButtonChecked(dialog, kRotateViewer), win::BST_CHECKED);
    EXPECT_EQ(win::GetDlgItemText(dialog, kRotateAngleField), "30");  // remembered
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
}

TEST_F(TransformsTest, AlignViewerLooksAlongTheChosenModelAxis) {
  Run(kMenuEditAlignViewer, kAlignViewerDialog, [](win::WindowHandle dialog) {
    EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(dialog, kAlignViewerLine)));  // no LINE
    // A double click both chooses the axis and closes the dialog, so no OK follows.
    win::DoubleClickDialogItem(dialog, kAlignViewerX);
  });
  // The model's x axis now maps onto the screen's depth axis alone.
  AffineMatrix view = GetViewMatrix();
  // Without the scale the entries are plain direction cosines, so a full alignment reads as 1.
  RemoveViewScale(&view, false);
  EXPECT_NEAR(std::fabs(view.m[0][2]), 1.0, 1e-9);
  EXPECT_NEAR(view.m[0][0], 0.0, 1e-9);
  EXPECT_NEAR(view.m[0][1], 0.0, 1e-9);
  EXPECT_EQ(Assign(kItemAlignViewer, "line"), kErrNoLineSelection);
  EXPECT_EQ(Assign(kItemAlignViewer, "y"), 0);
  // The view is read again because the local copy is from before the command and has lost its
  // scale.
  view = GetViewMatrix();
  RemoveViewScale(&view, false);
  EXPECT_NEAR(std::fabs(view.m[1][2]), 1.0, 1e-9);
}

TEST_F(TransformsTest, EveryMoveHasTheViewRecomputeItsAxesAndTiltedRingsTheirCircles) {
  Name("POINT", {other_});
  MoleculeNode* flat = Molecule();
  Name("PLANE", {At(flat, kC, 0, 0, 5), At(flat, kC, 4, 0, 5), At(flat, kC, 0, 3, 5)});
  struct Case {
    const char* move;
    std::function<void()> run;
    // atomsMoved expects new coordinates. turned expects a change in how ring planes tilt towards
    // the viewer, which a shift, an inversion or a spin about the screen's z axis does not cause.
    bool atomsMoved, turned;
  };
  const Case cases[] = {
      {"translate-selection", [] { EXPECT_EQ(Assign(kItemTranslateSelection, "1, 2, 3"), 0); }, true, false},
      {"invert through the POINT", [] { InvertCommand(); }, true, false},
      {"reflect through the PLANE", [] { ReflectCommand(); }, true, true},
      {"rotate about the screen x axis", [] { RotateStructure(30 * kDegree, 0, false, false); }, true, true},
      {"rotate about the screen y axis", [] { RotateStructure(30 * kDegree, 1, false, false); }, true, true},
      {"rotate about the screen z axis", [] { RotateStructure(30 * kDegree, 2, false, false); }, true, false},
      {"rotate the viewer about y", [] { RotateStructure(30 * kDegree, 1, true, false); }, false, true},
      {"rotate the viewer about z", [] { RotateStructure(30 * kDegree, 2, true, false); }, false, false},
      {"align molecules", [] { AlignMolecules(0, 0, -1, -1); }, true, true},
  };
  RecordingBuildView view;
  BuildViewRole().Install(&view);
  for (const Case& c : cases) {
    Select({a_, b_, c_});
    // The counters add up over calls, so they start from 0 for each case.
    view.moved = view.turned = 0;
    c.run();
    EXPECT_EQ(view.moved > 0, c.atomsMoved) << c.move;
    EXPECT_EQ(view.turned > 0, c.turned) << c.move;
  }
  // The view is a local object, so the role must let go of it before the test returns.
  BuildViewRole().Install(nullptr);
}

}  // namespace
}  // namespace build_test
