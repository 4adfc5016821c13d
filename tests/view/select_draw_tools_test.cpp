// The select and draw tools driven by synthetic gestures (press, moves,
// release, with the second button, Shift and double clicks): the selection
// and the structure they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/molecule_ops.h"
#include "lexory/ids.h"
#include "view/display_state.h"
#include "view/select_draw_tools.h"
#include "view/tool_fixture.h"

namespace {

using test_molecules::Bond;
using test_molecules::kC;
using test_molecules::kH;
using test_molecules::kN;
using test_molecules::kO;
using test_molecules::Place;
using tool_test::Pixel;
namespace win = platform::win;

// Compares addresses, not elements or positions, and never looks inside the atom, so it can also
// be asked about an atom that has been deleted.
bool Has(const std::vector<AtomNode*>& atoms, AtomNode* atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

class SelectToolTest : public tool_test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    SetSelectionLevel(kSelectAtoms);
    SetMouseTool(kToolSelect, false);
    // A chain of five carbons 1.5 A (30 pixels) apart along x.
    chain_ = Chain(5);
    // The atoms stand at x = -3, -1.5, 0, 1.5 and 3, so at 20 pixels per Angstrom the pixel
    // distances in the tests below follow from the indexes.
    for (int i = 0; i < 5; ++i) Place(chain_[i], -3.0 + 1.5 * i, 0, 0);
    // Comes after the last Place, so that the view is brought up to date before a test asks for
    // the atoms' screen points.
    MarkViewChanged(false);
  }
  std::vector<AtomNode*> chain_;
};

TEST_F(SelectToolTest, ClicksOnEmptySpaceSelectEverythingAndNothing) {
  Click({380, 380});
  EXPECT_EQ(Selected().size(), 5u);
  // All five atoms are selected at this point, so an empty list afterwards shows that the right
  // click cleared them.
  RightClick({380, 380});
  EXPECT_TRUE(Selected().empty());
}

TEST_F(SelectToolTest, ClickTakesAnAtomAndADragThePathBetweenTwo) {
  // The click is 3 and 2 pixels off the centre, which still counts as a hit. The next atom is 30
  // pixels away and cannot be meant.
  Click(Offset(ScreenOf(chain_[1]), 3, 2));
  EXPECT_EQ(Selected(), std::vector<AtomNode*>{chain_[1]});
  EXPECT_TRUE(StatusShown(kStatusPickAtom));

  // The end point is also a little off its atom. The path runs along the bonds 0-1-2-3 and takes
  // both ends, which makes four atoms and leaves out the fifth.
  Drag(ScreenOf(chain_[0]), Offset(ScreenOf(chain_[3]), 0, 5));
  const std::vector<AtomNode*> path = Selected();
  EXPECT_EQ(path.size(), 4u);
  EXPECT_FALSE(Has(path, chain_[4]));
  // The band is gone once the buttons are up.
  EXPECT_FALSE(GetRubberBandOverlay().shown[kRubberSelectLine]);

  // Right button: unselect the path again.
  Drag(ScreenOf(chain_[2]), ScreenOf(chain_[3]), true);
  // Atoms 0 to 3 were selected and the right drag covers 2 and 3, so 0 and 1 stay.
  EXPECT_EQ(Selected().size(), 2u);
}

TEST_F(SelectToolTest, SecondButtonTurnsTheGestureIntoARectangleOrASphere) {
  // The tool remembers the sphere switch between gestures and this test flips it, so it starts
  // from a known state.
  SetSelectSphere(false);
  const Pixel a = ScreenOf(chain_[1]);
  const Pixel c = ScreenOf(chain_[3]);
  Send(win::WM_LBUTTONDOWN, a, win::MK_LBUTTON);
  Send(win::WM_RBUTTONDOWN, a, win::MK_LBUTTON | win::MK_RBUTTON);
  EXPECT_EQ(GetSelectGestureKind(), kGestureRectangle);
  // Atom 3 is 60 pixels right of atom 1, so the rectangle ends at 65. Atom 4 at 90 and atom 0 at
  // -30 stay outside.
  Send(win::WM_MOUSEMOVE, Offset(c, 5, 10), win::MK_LBUTTON | win::MK_RBUTTON);
  EXPECT_TRUE(GetRubberBandOverlay().shown[kRubberRect]);
  // The flags name the buttons still held after the event. The buttons come up one at a time, and
  // the selection is read once both are up.
  Send(win::WM_LBUTTONUP, Offset(c, 5, 10), win::MK_RBUTTON);
  Send(win::WM_RBUTTONUP, Offset(c, 5, 10));
  std::vector<AtomNode*> inside = Selected();
  EXPECT_EQ(inside.size(), 3u);  // from atom 1's centre (the press snaps to it), edges included
  EXPECT_TRUE(Has(inside, chain_[1]) && Has(inside, chain_[2]) && Has(inside, chain_[3]));

  // Pressing the right button again flips the switch: a sphere about the first atom.
  Send(win::WM_LBUTTONDOWN, a, win::MK_LBUTTON);
  // The first right press takes the shape the switch already has. It is the second one, with the
  // left button held throughout, that flips it.
  Send(win::WM_RBUTTONDOWN, a, win::MK_LBUTTON | win::MK_RBUTTON);
  Send(win::WM_RBUTTONUP, a, win::MK_LBUTTON);
  Send(win::WM_RBUTTONDOWN, a, win::MK_LBUTTON | win::MK_RBUTTON);
  EXPECT_TRUE(IsSelectSphereOn());
  EXPECT_EQ(GetSelectGestureKind(), kGestureSphere);
  // The neighbours 1.5 A away fall inside the radius of 1.75 A and atom 3 at 3.0 A does not. The
  // move is at right angles to the chain, so the distance counts and not the direction.
  Send(win::WM_MOUSEMOVE, Offset(a, 0, 35), win::MK_LBUTTON | win::MK_RBUTTON);  // 1.75 A
  EXPECT_TRUE(GetRubberBandOverlay().shown[kRubberSphere]);
  EXPECT_EQ(LastStatusId(), kStatusPickSphere);
  Send(win::WM_LBUTTONUP, Offset(a, 0, 35), win::MK_RBUTTON);
  Send(win::WM_RBUTTONUP, Offset(a, 0, 35));
  inside = Selected();
  EXPECT_EQ(inside.size(), 3u);
  EXPECT_TRUE(Has(inside, chain_[0]) && Has(inside, chain_[1]) && Has(inside, chain_[2]));
}

TEST_F(SelectToolTest, DoubleClickOnABondSelectsTheSideWhereItWasMade) {
  const Pixel b2 = ScreenOf(chain_[2]);
  const Pixel b3 = ScreenOf(chain_[3]);
  // Two thirds of the way from atom 2 to atom 3, so 20 pixels from one and 10 from the other: on
  // the bond, but clearly on atom 3's side.
  const Pixel nearThree{(b2.x + 2 * b3.x) / 3, b3.y + 1};
  Send(win::WM_LBUTTONDOWN, nearThree, win::MK_LBUTTON);
  Send(win::WM_LBUTTONUP, nearThree);
  // Windows sends a double click as press, release, double-click message and release, and the tool
  // has to see the whole series. The gesture kind is set at the third message, and the selection
  // is read after the last.
  Send(win::WM_LBUTTONDBLCLK, nearThree, win::MK_LBUTTON);
  EXPECT_EQ(GetSelectGestureKind(), kGestureBondSide);
  Send(win::WM_LBUTTONUP, nearThree);
  const std::vector<AtomNode*> side = Selected();
  EXPECT_TRUE(Has(side, chain_[3]) && Has(side, chain_[4]));
  EXPECT_FALSE(Has(side, chain_[0]) || Has(side, chain_[1]));
}

class DrawToolTest : public tool_test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    SetMouseTool(kToolDraw, false);
    *GetDefaultElementStorage() = kC;
  }
  // Walks the workspace anew at each call. A list taken before a gesture does not show what the
  // gesture added or deleted, so the tests ask again.
  static std::vector<AtomNode*> AllAtoms() { return test_molecules::AtomsOf(GetWorkspace()); }
};

TEST_F(DrawToolTest, ClickMakesAnAtomAndDragABondOfTwoNewAtoms) {
  Click({100, 100});
  std::vector<AtomNode*> atoms = AllAtoms();
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_EQ(atoms[0]->element, kC);
  // One pixel of slack allows for rounding on the way from the screen to model coordinates and
  // back.
  EXPECT_NEAR(ScreenOf(atoms[0]).x, 100, 1);
  EXPECT_NEAR(ScreenOf(atoms[0]).y, 100, 1);

  // 60 pixels at 20 per Angstrom give the bond length of 3.0 expected below.
  Drag({200, 200}, {260, 200});
  atoms = AllAtoms();
  ASSERT_EQ(atoms.size(), 3u);
  EXPECT_EQ(GetBondOrder(atoms[1], atoms[2]), kBondSingle);
  EXPECT_NEAR(Distance({atoms[1]->point.x, atoms[1]->point.y, atoms[1]->point.z},
                       {atoms[2]->point.x, atoms[2]->point.y, atoms[2]->point.z}),
              3.0, 1e-6);
  EXPECT_FALSE(GetRubberBandOverlay().shown[kRubberDrawLine]);

  // A drag from an atom to an atom bonds them.
  Drag(ScreenOf(atoms[0]), ScreenOf(atoms[1]));
  // Both ends snap to atoms that exist already, so the drag adds a bond and the count stays at
  // three.
  EXPECT_EQ(GetBondOrder(atoms[0], atoms[1]), kBondSingle);
  EXPECT_EQ(AllAtoms().size(), 3u);
}

TEST_F(DrawToolTest, ClickChangesElementsAndRaisesBondOrdersUpToTriple) {
  MoleculeNode* m = Molecule();
  std::vector<AtomNode*> atoms = Atoms(m, 2);
  AtomNode* h = NewAtom(m, kH);
  Place(atoms[0], -2, 0, 0);
  Place(atoms[1], 2, 0, 0);
  Place(h, -2, 2, 0);
  Bond(atoms[0], atoms[1]);
  Bond(atoms[0], h);
  MarkViewChanged(false);
  *GetDefaultElementStorage() = kN;
  // A click on an atom gives it the default element, now nitrogen. The hydrogen below is changed
  // in the same way.
  Click(ScreenOf(atoms[1]));
  EXPECT_EQ(atoms[1]->element, kN);
  Click(ScreenOf(h));
  EXPECT_EQ(h->element, kN);

  // The two atoms are 80 pixels apart on one row, so this point is 40 pixels from either and picks
  // the bond.
  const Pixel middle{(ScreenOf(atoms[0]).x + ScreenOf(atoms[1]).x) / 2, ScreenOf(atoms[0]).y};
  // Old messages are dropped, so the last status checked below comes from the clicks on the bond.
  Roles().statuses.clear();
  // Each click raises the order by one: single to double, then double to triple. The third click
  // leaves the bond alone and reports why.
  Click(middle);
  Click(middle);
  EXPECT_EQ(GetBondOrder(atoms[0], atoms[1]), kBondTriple);
  Click(middle);
  EXPECT_EQ(GetBondOrder(atoms[0], atoms[1]), kBondTriple);
  EXPECT_EQ(LastStatusId(), kStatusBondAlreadyTriple);
  // The right button lowers it again.
  RightClick(middle);
  EXPECT_EQ(GetBondOrder(atoms[0], atoms[1]), kBondDouble);
}

TEST_F(DrawToolTest, RightClickOnACarbonylCarbonDeletesItWithItsOxygenAndHydrogen) {
  MoleculeNode* m = Molecule();
  AtomNode* methyl = NewAtom(m, kC);
  AtomNode* carbonyl = NewAtom(m, kC);
  AtomNode* oxygen = NewAtom(m, kO);
  AtomNode* hydrogen = NewAtom(m, kH);
  AtomNode* methylH = NewAtom(m, kH);
  Place(methyl, -1.5, 0, 0);
  Place(carbonyl, 0, 0, 0);
  // The oxygen and the hydrogen have no neighbour but the carbonyl carbon, while the methyl carbon
  // also holds a hydrogen of its own.
  Place(oxygen, 1, 1.2, 0);
  Place(hydrogen, 1, -1.2, 0);
  Place(methylH, -2.5, 1.2, 0);
  Bond(methyl, carbonyl);
  Bond(carbonyl, oxygen, kBondDouble);
  Bond(carbonyl, hydrogen);
  Bond(methyl, methylH);
  MarkViewChanged(false);
  RightClick(ScreenOf(carbonyl));
  const std::vector<AtomNode*> left = AllAtoms();
  // Five atoms less three leave two. The pointers to the deleted atoms must not be followed from
  // here on.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(Has(left, methyl) && Has(left, methylH));
  ExpectConsistent();
}

TEST_F(DrawToolTest, ConstrainedDrawingSnapsToFiftyPixelBondsAtFixedAngles) {
  ASSERT_EQ(Assign(kItemConstrainDrawing, "true"), 0);
  // dx and dy are the drag, ex and ey the expected end, both from the start. The drag (-50, -70)
  // is about 54 degrees from the horizontal and snaps to 60, so 50 pixels become 25 across and
  // 43.3 up.
  struct Case {
    int dx, dy, ex, ey;
  };
  // 20 degrees below the horizontal to the right: 30 degrees from it.
  // Each coordinate of the end point is truncated toward zero: 60 - 43.3015 gives 16.
  const Case cases[] = {{100, 36, 43, 25}, {10, 100, 0, 50}, {-100, 0, -50, 0}, {-50, -70, -25, -44}};
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row);
    // The starts lie about 89 pixels apart, so no drag begins on an atom drawn by an earlier one.
    // The last row starts at y = 60, on which its truncated end depends.
    const Pixel start{60 + 40 * row, 300 - 80 * row};
    ++row;
    Drag(start, Offset(start, c.dx, c.dy));
    // The new atom keeps the screen point it was made at.
    const ProjectedPoint& end = AllAtoms().back()->point;
    EXPECT_EQ(end.screenX - start.x, c.ex);
    EXPECT_EQ(end.screenY - start.y, c.ey);
  }
}

TEST_F(DrawToolTest, RefusedDrawingsSayWhy) {
  // An atom with twelve neighbours.
  MoleculeNode* m = Molecule();
  AtomNode* centre = NewAtom(m, 26);
  for (int i = 0; i < 12; ++i) {
    AtomNode* n = NewAtom(m, kH);
    // Spreads the twelve around a circle of 1 A, which is 20 pixels on the screen, and lifts them
    // 3 A out of the plane.
    Place(n, 1.0 * std::cos(i * 0.5), 1.0 * std::sin(i * 0.5), 3.0);
    Bond(centre, n);
  }
  MarkViewChanged(false);
  Drag(ScreenOf(centre), Offset(ScreenOf(centre), 120, 0));
  EXPECT_EQ(LastStatusId(), kTooManyNeighboursMessage);
  // The unchanged count shows that the thirteenth bond was refused and not made and then reported.
  EXPECT_EQ(centre->neighbourCount, 12);

  // Hydrogens hidden, explicit hydrogens: only hydrogens would be drawn.
  Roles().showHydrogens = false;
  ASSERT_EQ(Assign(kItemExplicitHydrogens, "true"), 0);
  // Counted after the refused drag above, so the comparisons below cover the later gestures alone.
  const size_t before = AllAtoms().size();
  Drag({20, 380}, {90, 380});
  EXPECT_EQ(LastStatusId(), kStatusOnlyHydrogens);
  EXPECT_EQ(AllAtoms().size(), before);

  // No bond under a right click or a Shift click.
  RightClick({20, 20});
  EXPECT_EQ(LastStatusId(), kStatusNoBondHere);
  Click({20, 20}, win::MK_SHIFT);
  EXPECT_EQ(LastStatusId(), kStatusNoBondToMark);

  // Stereo viewing on: nothing is drawn.
  SetStereo(true);
  Click({300, 40});
  EXPECT_EQ(LastStatusId(), kStatusNoAnnotationsInStereo);
  // Switched off again so that stereo viewing does not carry over. The count that follows also
  // covers the right click and the Shift click above.
  SetStereo(false);
  EXPECT_EQ(AllAtoms().size(), before);
}

TEST_F(DrawToolTest, DoubleClickOnARingBondMakesTheRingAromatic) {
  std::vector<AtomNode*> ring = RingOf(6);
  // In a hexagon the side equals the radius, so each bond is 3 A or 60 pixels long and its middle
  // is well clear of both atoms.
  for (int i = 0; i < 6; ++i) Place(ring[i], 3 * std::cos(i * M_PI / 3), 3 * std::sin(i * M_PI / 3), 0);
  MarkViewChanged(false);
  const Pixel a = ScreenOf(ring[0]), b = ScreenOf(ring[1]);
  const Pixel middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
  // The first press and release are a click on the bond, which by itself raises its order. The
  // double click has to end with six aromatic bonds all the same.
  Send(win::WM_LBUTTONDOWN, middle, win::MK_LBUTTON);
  Send(win::WM_LBUTTONUP, middle);
  Send(win::WM_LBUTTONDBLCLK, middle, win::MK_LBUTTON);
  Send(win::WM_LBUTTONUP, middle);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(GetBondOrder(ring[i], ring[(i + 1) % 6]), kBondAromatic) << i;
  int records = 0;
  // The ring record hangs directly under the workspace beside the molecules, so walking the first
  // level finds it.
  for (TreeNode* n = GetWorkspace()->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kAromaticRingNodeType) {
      ++records;
      EXPECT_EQ(static_cast<AromaticRingNode*>(n)->atomCount, 6);
    }
  EXPECT_EQ(records, 1);
  // Deleting a ring atom drops the ring record.
  RightClick(ScreenOf(ring[3]));
  records = 0;
  for (TreeNode* n = GetWorkspace()->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kAromaticRingNodeType) ++records;
  EXPECT_EQ(records, 0);
}

}  // namespace
