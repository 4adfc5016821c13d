// Moving nodes of the object tree: walked transforms, the selection, fragment
// rotation about a bond, shown atoms and bounding boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/change_mask.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/node_transforms.h"
#include "core/object_heap.h"
#include "core/string_library.h"
#include "core/tree_walker.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "core/view_matrix.h"
#include "tests/support/core_roles_recorder.h"
#include "lexory/ids.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// What the roles around the transforms were asked (see tests/support).
test_support::CoreRolesRecorder& Roles() { return test_support::CoreRoles(); }

// The numbers of the status texts shown so far.
std::vector<int32_t> StatusIds() {
  // Numbers stay in the order shown and repeats are kept, so comparing the whole vector also
  // proves that nothing else was shown.
  std::vector<int32_t> ids;
  for (const auto& [id, text] : Roles().statuses) ids.push_back(id);
  return ids;
}

Vector3 Pos(const AtomNode* a) { return {a->point.x, a->point.y, a->point.z}; }

// Each coordinate is compared on its own, within a tolerance that absorbs the rounding of the
// sines and cosines in a turn.
void ExpectAt(const AtomNode* a, const Vector3& v, double tolerance = 1e-9) {
  EXPECT_NEAR(a->point.x, v.x, tolerance);
  EXPECT_NEAR(a->point.y, v.y, tolerance);
  EXPECT_NEAR(a->point.z, v.z, tolerance);
}

// Fixture that gives each test a fresh object tree: one current workspace, an initialised
// selection and recorded roles. The nodes live on the object heap, so the fixture holds bare
// pointers and frees nothing itself.
class NodeTransforms : public ::testing::Test {
 protected:
  // The string library is opened once for the whole suite; a failed open is fatal here and prints
  // the library's own error text.
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error))
        << error;
  }
  static void TearDownTestSuite() { CloseStringLibrary(); }

  // The order matters: resetting the heap drops every node, so it comes before the workspace is
  // allocated, and the selection is fetched only after InitSelections has run for the new
  // workspace.
  void SetUp() override {
    ResetErrorFrames();
    ResetObjectHeapState();
    ResetNodeRecords();
    ResetViewState();
    ResetNodeTransforms();
    ResetElementTable();
    InstallElementTable(BuildElementTable(false));
    ResetChangeMask();
    test_support::InstallFreshCoreRoles();
    workspace_ = NewWorkspace();
    SetWorkspace(workspace_);
    ResetSelections();
    InitSelections();
    selection_ = GetCurrentSelection();
  }

  // The selections are put back while the heap still holds their nodes; the heap state goes near
  // the end because it drops them all.
  void TearDown() override {
    ResetSelections();
    test_support::CoreRolesRecorder::Uninstall();
    ResetChangeMask();
    ResetNodeTransforms();
    ResetViewState();
    ResetElementTable();
    ResetNodeRecords();
    ResetObjectHeapState();
    ResetErrorFrames();
  }

  MoleculeNode* Molecule() { return NewMolecule(workspace_, nullptr); }

  // Allocation marks a new atom with kProjectAgain, so the colour word is cleared to let a test
  // see marks set later. Every atom weighs 12 whatever its element, which makes a centre of mass
  // the plain mean of the positions.
  AtomNode* Atom(TreeNode* parent, int element, Vector3 at) {
    auto* a = AllocateNodeOf<AtomNode>(kAtomNodeType);
    LinkNode(a, parent, kLinkAppend);
    a->element = static_cast<int8_t>(element);
    a->point.x = at.x;
    a->point.y = at.y;
    a->point.z = at.z;
    a->point.colourWord = 0;
    a->mass = 12.0;
    return a;
  }

  // Enters the bond on both atoms. The count goes up only in the second write of each pair, so a
  // neighbour and its bond order share one index.
  static void Bond(AtomNode* a, AtomNode* b) {
    a->neighbours[a->neighbourCount] = b;
    a->bondOrders[a->neighbourCount++] = kBondSingle;
    b->neighbours[b->neighbourCount] = a;
    b->bondOrders[b->neighbourCount++] = kBondSingle;
  }

  // Makes `atoms` the current selection and `edge` its boundary list.
  void Select(std::vector<AtomNode*> atoms, std::vector<AtomNode*> edge = {}) {
    ClearAtomList(selection_);
    for (AtomNode* a : atoms) SelectAtomInList(selection_, 1, kSelectAtoms, 0, a);
    // The boundary is a list of its own. Tests name its atoms by hand, and leaving out `edge`
    // empties it, so nothing is carried over from an earlier Select.
    NamedSelection* boundary = GetSelectionBoundary();
    ClearAtomList(boundary);
    for (AtomNode* a : edge) SelectAtomInList(boundary, 1, kSelectAtoms, 0, a);
  }

  // The mean position of the atoms.
  static Vector3 Mean(const std::vector<AtomNode*>& atoms) {
    Vector3 sum{0, 0, 0};
    for (AtomNode* a : atoms) sum = AddVectors(sum, Pos(a));
    return ScaleVector(sum, 1.0 / static_cast<double>(atoms.size()));
  }

  WorkspaceNode* workspace_ = nullptr;
  NamedSelection* selection_ = nullptr;
};

TEST_F(NodeTransforms, WalkedTransformActsAboutMinusVAndUpdatesEachAncestorOnce) {
  MoleculeNode* m = Molecule();
  auto* residue = AllocateNodeOf<ResidueNode>(kResidueNodeType);
  LinkNode(residue, m, kLinkAppend);
  AtomNode* a = Atom(residue, 6, {2, 0, 0});
  AtomNode* b = Atom(residue, 6, {3, 0, 0});
  AtomNode* c = Atom(m, 8, {0, 5, 0});
  // Allocation leaves kProjectAgain set on these three nodes; without clearing it the checks below
  // would pass even if the transform marked nothing.
  for (TreeNode* n : {static_cast<TreeNode*>(workspace_), static_cast<TreeNode*>(m),
                      static_cast<TreeNode*>(residue)})
    static_cast<PointNode*>(n)->point.colourWord = 0;
  // Adding a molecule to the current workspace already sets a change bit, and the mask is compared
  // for equality below.
  ResetChangeMask();

  AffineMatrix turn;
  SetIdentityMatrix(&turn);
  RotateMatrixAboutAxis(kPi / 2, 2, &turn);
  TreeWalker w;
  // The walk starts at the residue, so c, which hangs directly under the molecule, is outside it
  // and must neither move nor be marked.
  BeginWalk(&w, residue, kWalkPreOrder, kMaskAtoms);
  // The vector is added before the turn and taken off after it: a at x = 2 goes to 1, turns to (0,
  // 1, 0) and comes back as (1, 1, 0). In the same way b at x = 3 ends at (1, 2, 0).
  TransformWalkedNodes(&w, {-1, 0, 0}, &turn);  // a quarter turn about (1, 0, 0)

  ExpectAt(a, {1, 1, 0});
  ExpectAt(b, {1, 2, 0});
  ExpectAt(c, {0, 5, 0});
  EXPECT_NEAR(m->point.y, (1.0 + 2.0 + 5.0) / 3.0, 1e-12);  // the molecule's centre follows
  EXPECT_NEAR(residue->point.y, 1.5, 1e-12);
  EXPECT_NE(a->point.colourWord & kProjectAgain, 0u);
  EXPECT_NE(m->point.colourWord & kProjectAgain, 0u);
  EXPECT_NE(workspace_->point.colourWord & kProjectAgain, 0u);
  EXPECT_EQ(c->point.colourWord & kProjectAgain, 0u);
  EXPECT_EQ(GetChangeMask(), kCoordinatesChanged);
  // Two atoms moved, yet the change is reported once for the whole walk.
  EXPECT_EQ(Roles().structureChanges, 1);
}

TEST_F(NodeTransforms, TransformNodesFollowsTheKindMask) {
  MoleculeNode* m = Molecule();
  AtomNode* a = Atom(m, 6, {1, 0, 0});
  m->point.x = 1;
  // The molecule's own point stays at z = 0 although its only atom moves to 2: this call moves the
  // kinds in the mask and does not work out centres again.
  TranslateNodes(0x100, m, {0, 0, 2});  // atoms only
  ExpectAt(a, {1, 0, 2});
  EXPECT_EQ(m->point.z, 0.0);
  // 0x1E0 adds the bits 0x20, 0x40 and 0x80 to the atom bit, so the workspace and the molecule
  // move by 1 along with the atom, which goes from z = 2 to 3.
  TranslateNodes(0x1E0, workspace_, {0, 0, 1});
  ExpectAt(a, {1, 0, 3});
  EXPECT_EQ(m->point.z, 1.0);
  EXPECT_EQ(workspace_->point.z, 1.0);
}

TEST_F(NodeTransforms, MarkingForProjection) {
  MoleculeNode* m1 = Molecule();
  MoleculeNode* m2 = Molecule();
  AtomNode* a = Atom(m1, 6, {});
  AtomNode* b = Atom(m2, 6, {});
  // The value 3 fills low bits of the colour word, so the checks can tell that marking adds its
  // bit and keeps the rest.
  for (PointNode* n : std::vector<PointNode*>{workspace_, m1, m2, a, b}) n->point.colourWord = 3;
  Select({a});
  // Marking a list also marks the ancestors of its atoms, here m1 and the workspace, while the
  // other molecule is left as it was.
  MarkListForProjection(selection_);
  EXPECT_EQ(a->point.colourWord, 3u | kProjectAgain);
  EXPECT_EQ(m1->point.colourWord, 3u | kProjectAgain);
  EXPECT_EQ(workspace_->point.colourWord, 3u | kProjectAgain);
  EXPECT_EQ(b->point.colourWord, 3u);
  EXPECT_EQ(m2->point.colourWord, 3u);
  MarkNodesForProjection(m2, true);
  EXPECT_EQ(b->point.colourWord, 3u | kProjectAgain);
  // The two marking calls together make a single report.
  EXPECT_EQ(Roles().structureChanges, 1);
}

TEST_F(NodeTransforms, TranslatingTheSelectionMovesWhatIsSelected) {
  MoleculeNode* m1 = Molecule();
  MoleculeNode* m2 = Molecule();
  AtomNode* a = Atom(m1, 6, {0, 0, 0});
  AtomNode* b = Atom(m1, 6, {1, 0, 0});
  AtomNode* c = Atom(m2, 6, {5, 0, 0});

  Select({a});
  // With false only the selected atoms move, so b stays although it shares a's molecule.
  TranslateSelection({0, 1, 0}, false);
  ExpectAt(a, {0, 1, 0});
  ExpectAt(b, {1, 0, 0});
  EXPECT_NEAR(GetStoredSelectionCentre().y, 1.0, 1e-12);  // the centre follows the atom

  TranslateSelection({0, 0, 1}, true);  // the whole molecule of a
  ExpectAt(a, {0, 1, 1});
  ExpectAt(b, {1, 0, 1});
  ExpectAt(c, {5, 0, 0});

  Select({});
  TranslateSelection({1, 0, 0}, true);  // nothing selected: everything moves
  ExpectAt(a, {1, 1, 1});
  ExpectAt(c, {6, 0, 0});
}

TEST_F(NodeTransforms, RotatingTheSelectionTurnsAboutItsCentreOrTheGivenPoint) {
  MoleculeNode* m = Molecule();
  AtomNode* a = Atom(m, 6, {1, 0, 0});
  AtomNode* b = Atom(m, 6, {3, 0, 0});
  Select({a, b});
  // With no point given, the stored centre is the pivot, so it is set to 2, the mean of x = 1 and
  // x = 3.
  SetStoredSelectionCentre({2, 0, 0});
  AffineMatrix half;
  SetIdentityMatrix(&half);
  RotateMatrixAboutAxis(kPi, 2, &half);
  // A half turn about x = 2 maps x to 4 - x, so the two atoms change places and the centre stays
  // at 2.
  TransformSelection(&half, nullptr, false, false);  // about the selection centre
  ExpectAt(a, {3, 0, 0});
  ExpectAt(b, {1, 0, 0});
  Vector3 origin{0, 0, 0};
  // About the origin x becomes -x: 3 and 1 go to -3 and -1, and the stored centre goes from 2 to
  // -2.
  TransformSelection(&half, &origin, false, false);  // about the origin
  ExpectAt(a, {-3, 0, 0});
  ExpectAt(b, {-1, 0, 0});
  EXPECT_NEAR(GetStoredSelectionCentre().x, -2.0, 1e-12) << "the centre follows the atoms, not the pivot";

  // Whole molecules without a point turn about their own centres.
  UpdateCentreOfMass(m, false);
  // The molecule's centre, brought up to date just before, is x = -2, so x maps to -4 - x: -3 goes
  // to -1 and -1 to -3.
  TransformSelection(&half, nullptr, true, false);
  ExpectAt(a, {-1, 0, 0});
  ExpectAt(b, {-3, 0, 0});
}

TEST_F(NodeTransforms, TransformListAtomsCarriesTheSelectionCentre) {
  MoleculeNode* m = Molecule();
  AtomNode* a = Atom(m, 6, {1, 0, 0});
  Select({a});
  SetStoredSelectionCentre({1, 0, 0});
  AffineMatrix shift;
  SetIdentityMatrix(&shift);
  TranslateMatrix(0, 2, 0, &shift);
  // The centre is shifted once, by the same matrix as the atoms: y goes from 0 to 2.
  TransformListAtoms(selection_, shift);
  ExpectAt(a, {1, 2, 0});
  EXPECT_NEAR(GetStoredSelectionCentre().y, 2.0, 1e-12);
}

// rest - B - Q - F: the fragment turns about one bond and keeps its geometry.
TEST_F(NodeTransforms, FragmentTurnsAboutTheBondToTheRest) {
  MoleculeNode* m = Molecule();
  AtomNode* r = Atom(m, 6, {-1, 1, 0});
  AtomNode* b = Atom(m, 6, {0, 0, 0});
  AtomNode* q = Atom(m, 6, {1.5, 0, 0});
  AtomNode* f1 = Atom(m, 1, {2, 1, 0.2});
  AtomNode* f2 = Atom(m, 1, {2, -0.5, 0.9});
  Bond(r, b);
  Bond(b, q);
  Bond(q, f1);
  Bond(q, f2);
  // Q has two selected neighbours and one unselected: the axis runs Q -> B.
  Select({q, f1, f2}, {q});
  // The torsion over the bond B - Q shows the turn itself; the distance from B to F1 must not
  // change, since B lies on the axis.
  double before = TorsionAngle(Pos(r), Pos(b), Pos(q), Pos(f1));
  double bf1 = Distance(Pos(b), Pos(f1));
  RotateFragmentAboutBond(kPi / 3);
  ExpectAt(q, {1.5, 0, 0});
  ExpectAt(b, {0, 0, 0});
  EXPECT_NEAR(Distance(Pos(b), Pos(f1)), bf1, 1e-9);
  // Torsions wrap round at half a turn, so the difference is folded into -pi to pi: a step from
  // 170 to -130 degrees is -300, which folds to 60. The absolute value below leaves the sense of
  // the turn open.
  double turned = std::remainder(TorsionAngle(Pos(r), Pos(b), Pos(q), Pos(f1)) - before, 2 * kPi);
  EXPECT_NEAR(std::fabs(turned), kPi / 3, 1e-9);
  // A second turn the other way (the cached frame) puts it back.
  RotateFragmentAboutBond(-kPi / 3);
  EXPECT_NEAR(TorsionAngle(Pos(r), Pos(b), Pos(q), Pos(f1)), before, 1e-9);
  EXPECT_TRUE(StatusIds().empty());
}

// B - Q - N - F with Q, N and F selected: Q has one selected neighbour, the
// axis runs N -> Q and F turns about it.
TEST_F(NodeTransforms, FragmentTurnsAboutTheSelectedBondAtTheEdge) {
  MoleculeNode* m = Molecule();
  AtomNode* b = Atom(m, 6, {-1, 1, 0});
  AtomNode* q = Atom(m, 6, {0, 0, 0});
  AtomNode* n = Atom(m, 6, {1.5, 0, 0});
  AtomNode* f = Atom(m, 8, {2, 1, 0});
  Bond(b, q);
  Bond(q, n);
  Bond(n, f);
  // Q is both selected and on the boundary; its neighbour B is not selected, which makes Q the
  // edge of the fragment.
  Select({q, n, f}, {q});
  // B and F lie in one plane on the same side of the bond Q - N, so this torsion starts at 0 and
  // ends a quarter turn away.
  double before = TorsionAngle(Pos(b), Pos(q), Pos(n), Pos(f));
  RotateFragmentAboutBond(kPi / 2);
  ExpectAt(q, {0, 0, 0});
  ExpectAt(n, {1.5, 0, 0});
  double turned = std::remainder(TorsionAngle(Pos(b), Pos(q), Pos(n), Pos(f)) - before, 2 * kPi);
  EXPECT_NEAR(std::fabs(turned), kPi / 2, 1e-9);
}

TEST_F(NodeTransforms, FragmentWithoutASingleBondIsRefused) {
  MoleculeNode* m = Molecule();
  AtomNode* q = Atom(m, 6, {0, 0, 0});
  AtomNode* s1 = Atom(m, 1, {1, 0, 0});
  AtomNode* s2 = Atom(m, 1, {0, 1, 0});
  AtomNode* u1 = Atom(m, 6, {-1, 0, 0});
  AtomNode* u2 = Atom(m, 6, {0, -1, 0});
  for (AtomNode* x : {s1, s2, u1, u2}) Bond(q, x);
  // Q has two selected and two unselected neighbours, so no single bond can serve as the axis. The
  // request is refused with one status text and one beep, and the atoms stay where they are.
  Select({q, s1, s2}, {q});
  RotateFragmentAboutBond(1.0);
  ExpectAt(s1, {1, 0, 0});
  EXPECT_EQ(StatusIds(), std::vector<int32_t>{kFragmentRotationRefused});
  EXPECT_EQ(Roles().beeps, 1);

  Select({q}, {});  // no boundary atom at all
  NoteSelectionMoved();
  RotateFragmentAboutBond(1.0);
  EXPECT_EQ(Roles().beeps, 2);
}

TEST_F(NodeTransforms, HiddenAndClippedAtoms) {
  MoleculeNode* m = Molecule();
  AtomNode* carbon = Atom(m, 6, {});
  AtomNode* hydrogen = Atom(m, 1, {});
  carbon->point.depth = 400;
  hydrogen->point.depth = 400;
  // Clipping is off at first, so until it is enabled below only the hydrogen setting and the atom
  // flags can hide an atom.
  SetClipSlab(30, 50, false);
  EXPECT_FALSE(IsAtomHiddenOrClipped(carbon));
  Roles().showHydrogens = false;
  EXPECT_TRUE(IsAtomHiddenOrClipped(hydrogen));
  Roles().showHydrogens = true;
  // A united hydrogen counts as hidden even while hydrogens are shown.
  hydrogen->flags |= kAtomUnited;
  EXPECT_TRUE(IsAtomHiddenOrClipped(hydrogen));
  carbon->flags |= kAtomHidden;
  EXPECT_TRUE(IsAtomHiddenOrClipped(carbon));
  // The hidden flag is taken off again so that only clipping can explain the next result.
  carbon->flags &= ~kAtomHidden;
  SetClippingEnabled(true);
  // Taking depth in tenths of the slab's units, 510 is 51.0, past the limit of 50. The atom counts
  // as clipped by its centre, but its sphere reaches back to 49.3.
  carbon->point.depth = 510;
  EXPECT_TRUE(IsAtomHiddenOrClipped(carbon));
  // The sphere of carbon (1.7) still reaches into the slab.
  EXPECT_TRUE(IsAtomInSlab(carbon, true));
  // At 520 the sphere reaches back only to 52.0 - 1.7 = 50.3, so it misses the slab too.
  carbon->point.depth = 520;
  EXPECT_FALSE(IsAtomInSlab(carbon, true));
  EXPECT_FALSE(IsAtomInSlab(carbon, false));
}

TEST_F(NodeTransforms, AtomOnScreenByItsDisk) {
  SetViewport({0, 0, 400, 300}, 1.0, false);  // scale 150 pixels per unit
  ResetView();
  MoleculeNode* m = Molecule();
  AtomNode* inside = Atom(m, 6, {0, 0, 0});
  // The centre falls at 200 - 2.3 * 150 = -145 pixels and the disk of 1.7 * 150 = 255 pixels
  // reaches to 110. For the atom at -4.0 the centre is at -400 and the disk ends at -145, off the
  // screen.
  AtomNode* edge = Atom(m, 6, {-2.3, 0, 0});  // centre off the left edge, disk reaches in
  AtomNode* far = Atom(m, 6, {-4.0, 0, 0});
  // Element 0 is refused although it sits in the middle of the view.
  AtomNode* lonePair = Atom(m, 0, {0, 0, 0});
  // Atom() cleared the mark, so it is set again to have the screen positions worked out from the
  // view just set.
  for (AtomNode* a : {inside, edge, far, lonePair}) a->point.colourWord |= kProjectAgain;
  EXPECT_TRUE(IsAtomOnScreen(inside, true));
  EXPECT_TRUE(IsAtomOnScreen(edge, true));
  EXPECT_LT(edge->point.screenX, 0);
  EXPECT_FALSE(IsAtomOnScreen(far, true));
  EXPECT_FALSE(IsAtomOnScreen(lonePair, true));
}

TEST_F(NodeTransforms, BoundingBoxes) {
  MoleculeNode* m = Molecule();
  Atom(m, 6, {0, 0, 0});
  AtomNode* hidden = Atom(m, 6, {10, 0, 0});
  hidden->flags |= kAtomHidden;
  AtomNode* mechanical = Atom(m, 6, {0, -10, 0});
  mechanical->flags2 |= kAtomMechanical;
  Atom(m, 8, {1, 2, 3});

  Vector3 min, max;
  TreeWalker w;
  BeginWalk(&w, workspace_, kWalkPreOrder, kMaskAtoms);
  ASSERT_TRUE(GetBoundingBox(&w, &min, &max, false));
  // The hidden atom at x = 10 is left out, otherwise this would be 10.
  EXPECT_EQ(max.x, 1.0);
  EXPECT_EQ(min.y, -10.0) << "mechanical atoms are shown atoms";
  // A box call uses up its walk, so the walker is started afresh before each one.
  BeginWalk(&w, workspace_, kWalkPreOrder, kMaskAtoms);
  ASSERT_TRUE(GetBoundingBox(&w, &min, &max, true));
  // With true the box encloses the spheres: the oxygen at z = 3 sets the upper limit by its own
  // radius.
  EXPECT_DOUBLE_EQ(max.z, 3.0 + GetElementRadius(8));

  BeginWalk(&w, workspace_, kWalkPreOrder, kMaskAtoms);
  ASSERT_TRUE(GetWorkspaceBoundingBox(&w, &min, &max, false));
  EXPECT_EQ(min.y, 0.0) << "mechanical atoms are left out";
  // Here the hidden atom at x = 10 is left out as well, because other atoms are there to make the
  // box.
  EXPECT_EQ(max.x, 1.0);

  // Only hidden atoms: they count for the workspace box, not for the shown box.
  MoleculeNode* lone = NewMolecule(nullptr, nullptr);
  // This molecule belongs to no workspace, so a walk from it meets this one hidden atom and
  // nothing else.
  AtomNode* h = Atom(lone, 6, {7, 7, 7});
  h->flags |= kAtomHidden;
  BeginWalk(&w, lone, kWalkPreOrder, kMaskAtoms);
  EXPECT_FALSE(GetBoundingBox(&w, &min, &max, false));
  // On failure the limits are set to zero; they do not keep the 1.0 of the box before.
  EXPECT_EQ(max.x, 0.0);
  BeginWalk(&w, lone, kWalkPreOrder, kMaskAtoms);
  ASSERT_TRUE(GetWorkspaceBoundingBox(&w, &min, &max, false));
  EXPECT_EQ(min.x, 7.0);
}

}  // namespace
