// Measurements of the selection: distances, angles and torsions (checked
// against values computed here from the coordinates), the bonded reordering
// of picked atoms, the relations to the POINT, LINE and PLANE selections, and
// the status texts by selection level.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/string_pool.h"
#include "select_test_fixture.h"
#include "lexory/ids.h"

namespace {

using namespace select_test;


// Compares measured distances, angles and torsions, and the status texts built from them, with
// values worked out here by a few plain vector functions that share no code with the measuring
// routines. The fixture places atoms at given points, either as a bonded chain or loose; a test
// then selects them, asks for a measurement and compares. Select adds to what is already selected,
// so the order of calls inside a test matters and ClearSelection marks each fresh start. Further
// tests cover references by name, warnings for undefined directions, and texts that depend on the
// selection level and on installed roles.
struct P {
  double x, y, z;
};
P Sub(P a, P b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P Cross(P a, P b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(P a, P b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Len(P a) { return std::sqrt(Dot(a, a)); }
// Expected values start from the coordinates stored in the atom, so any change made while placing
// it affects both sides of a comparison alike.
P At(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

// The angle at b, and the torsion a-b-c-d by the usual convention (positive
// when, looking from b to c, the bond to a turns clockwise onto the bond to d).
double AngleDeg(P a, P b, P c) { return std::acos(Dot(Sub(a, b), Sub(c, b)) / (Len(Sub(a, b)) * Len(Sub(c, b)))) * 180 / std::numbers::pi; }
// Uses the arc tangent of two scaled products instead of an arc cosine, which keeps the sign and
// stays accurate near 0 and 180 degrees. For (1,0,0), (0,0,0), (0,0,1.5), (cos f, sin f, 1.5) the
// two arguments come out as 2.25 sin f and 2.25 cos f, so the result is f itself.
double TorsionDeg(P a, P b, P c, P d) {
  P b1 = Sub(b, a), b2 = Sub(c, b), b3 = Sub(d, c);
  P n1 = Cross(b1, b2), n2 = Cross(b2, b3);
  // The factor Len(b2) gives both arguments the same scale; without it the quotient would depend
  // on the length of the middle bond.
  return std::atan2(Len(b2) * Dot(b1, n2), Dot(n1, n2)) * 180 / std::numbers::pi;
}

class SelectMeasure : public SelectionTest {
 protected:
  // Consecutive points become bonded neighbours, so the index in the result is also the position
  // along the chain.
  std::vector<AtomNode*> PlacedChain(const std::vector<P>& points) {
    std::vector<AtomNode*> atoms = Chain(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) Place(atoms[i], points[i].x, points[i].y, points[i].z);
    return atoms;
  }
  // Puts all the atoms into one new molecule and makes no bonds, so the tests of axes and planes
  // depend on positions alone.
  std::vector<AtomNode*> Loose(const std::vector<P>& points) {
    MoleculeNode* m = Molecule();
    std::vector<AtomNode*> atoms;
    for (const P& p : points) {
      atoms.push_back(NewAtom(m, kC));
      Place(atoms.back(), p.x, p.y, p.z);
    }
    return atoms;
  }
};

TEST_F(SelectMeasure, DistanceAngleAndTorsion) {
  std::vector<AtomNode*> a = PlacedChain({{0.3, -1.2, 0.4}, {1.1, 0.2, -0.3}, {2.6, 0.1, 0.5}, {3.0, 1.4, 1.9}, {4, 4, 4}});
  struct Case {
    std::vector<int> picks;
    double expected;
  };
  // Two, three and four atoms give a distance, an angle and a torsion. One atom and five atoms
  // have no measurement and read 0. The torsion is also picked backwards, which must give the same
  // signed value.
  const std::vector<Case> cases = {
      {{0}, 0},
      {{0, 3}, Len(Sub(At(a[3]), At(a[0])))},
      {{0, 1, 2}, AngleDeg(At(a[0]), At(a[1]), At(a[2]))},
      {{0, 1, 2, 3}, TorsionDeg(At(a[0]), At(a[1]), At(a[2]), At(a[3]))},
      {{3, 2, 1, 0}, TorsionDeg(At(a[3]), At(a[2]), At(a[1]), At(a[0]))},
      {{0, 1, 2, 3, 4}, 0},
  };
  for (const Case& c : cases) {
    ClearSelection();
    // Atoms are added one at a time because the measurement depends on the order of picking.
    for (int i : c.picks) SelectInCurrentSelection(1, kSelectAtoms, 0, a[static_cast<size_t>(i)]);
    EXPECT_NEAR(MeasureSelection(), c.expected, 1e-9) << c.picks.size() << " atoms";
  }
  // A hidden united-atom hydrogen in the list is not measured.
  AtomNode* hidden = NewAtom(a[1]->parent, kH);
  // If this hydrogen were counted, the list would hold three atoms and read as an angle instead of
  // the distance between a[0] and a[3].
  hidden->flags |= kAtomUnited;
  NamedSelection* list = Named("with-hidden", {a[0], hidden, a[3]});
  EXPECT_NEAR(MeasureAtomList(list), Len(Sub(At(a[3]), At(a[0]))), 1e-12);
}

TEST_F(SelectMeasure, TorsionJustAboveMinus180ReadsAs180) {
  // The torsion lies 0.000005 degrees short of a half turn, so the two signs give about
  // +179.999995 and -179.999995.
  const double phi = 179.999995 * std::numbers::pi / 180;
  for (double sign : {1.0, -1.0}) {
    ClearSelection();
    std::vector<AtomNode*> a =
        PlacedChain({{1, 0, 0}, {0, 0, 0}, {0, 0, 1.5}, {std::cos(phi), sign * std::sin(phi), 1.5}});
    Select(a);
    const double independent = TorsionDeg(At(a[0]), At(a[1]), At(a[2]), At(a[3]));
    if (independent < 0) {
      // The negative value has to become exactly 180.0, hence the comparison without a tolerance.
      EXPECT_EQ(MeasureSelection(), 180.0);
    } else {
      EXPECT_NEAR(MeasureSelection(), independent, 1e-6);  // the arc cosine is coarse this near 180
    }
  }
}

TEST_F(SelectMeasure, PickedAtomsArePutIntoBondedOrder) {
  std::vector<AtomNode*> a = PlacedChain({{0, 0, 0}, {1.5, 0, 0}, {2.0, 1.4, 0}, {3.5, 1.5, 0.8}});
  // Three atoms picked end, end, middle.
  AtomNode* picks[3] = {a[0], a[2], a[1]};
  // The array is rearranged in place. Here a[0] and a[1], the first and third entries, are bonded,
  // so a[1] belongs in the middle; which end comes first is not checked.
  EXPECT_TRUE(OrderAtomsForAngle(picks));
  EXPECT_EQ(picks[1], a[1]);
  AtomNode* middleFirst[3] = {a[1], a[0], a[2]};  // the first and third are bonded, the first and second too
  EXPECT_TRUE(OrderAtomsForAngle(middleFirst));
  EXPECT_EQ(middleFirst[0], a[0]);
  EXPECT_EQ(middleFirst[1], a[1]);
  AtomNode* apart[3] = {a[0], a[1], a[3]};  // first and third not bonded: left alone
  EXPECT_FALSE(OrderAtomsForAngle(apart));

  AtomNode* torsion[4] = {a[1], a[0], a[2], a[3]};
  // The picks 1, 0, 2, 3 become 0, 1, 2, 3, the one sequence in which every neighbouring pair is
  // bonded.
  EXPECT_TRUE(OrderAtomsForTorsion(torsion));
  EXPECT_EQ(std::vector<AtomNode*>(torsion, torsion + 4), a);
  AtomNode* chain[4] = {a[3], a[2], a[1], a[0]};
  // A chain picked from its far end is already in bonded order, so there is nothing to rearrange
  // and the answer is false.
  EXPECT_FALSE(OrderAtomsForTorsion(chain));

  // The same three atoms give about 110 degrees at a[1] and about 35 degrees at a[2], far enough
  // apart to show which atom was taken as the vertex.
  const double atMiddle = AngleDeg(At(a[0]), At(a[1]), At(a[2]));
  const double atEnd = AngleDeg(At(a[0]), At(a[2]), At(a[1]));

  // Reordering off: the angle at the second picked atom, an improper angle.
  SetReorderSelections(false);
  Select({a[0], a[2], a[1]});
  EXPECT_NEAR(MeasureSelection(), atEnd, 1e-9);
  // The first two picks, a[0] and a[2], share no bond, so the sequence as picked does not follow
  // the bonds.
  EXPECT_FALSE(IsBondedSelection());
  ShowSelectionStatus();
  auto [id, text] = LastStatus();
  EXPECT_EQ(id, kStatusAngle);
  EXPECT_EQ(text.rfind("Improper angle", 0), 0u) << text;
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{a[0], a[2], a[1]}));

  // Reordering on: the selection is rebuilt end, middle, end.
  SetReorderSelections(true);
  EXPECT_NEAR(MeasureSelection(), atMiddle, 1e-9);
  // The notification has to write the status text again, since the last one still holds the
  // improper angle.
  NotifySelectionChanged(1);
  std::tie(id, text) = LastStatus();
  EXPECT_EQ(id, kStatusAngle);
  EXPECT_EQ(text.rfind("Angle", 0), 0u) << text;
  EXPECT_NE(text.find(std::to_string(1) + " - "), std::string::npos) << text;
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{a[0], a[1], a[2]}));
  ExpectListsConsistent();

  // A torsion's text begins as the search program reads it, with the four
  // atoms each a word, a blank and its number, three characters apart.
  Select({a[0], a[1], a[2], a[3]});
  // The first three atoms are still selected from the step before and keep their places; a[3]
  // joins as the fourth.
  ShowSelectionStatus();
  std::tie(id, text) = LastStatus();
  EXPECT_EQ(id, kStatusTorsion);
  EXPECT_EQ(text.rfind("Torsion angle of atoms  1 -  2 -  3 -  4: ", 0), 0u) << text;
}

TEST_F(SelectMeasure, InertialAxesMarkUndefinedDirections) {
  struct Case {
    std::vector<P> points;
    bool lineDefined;
    bool planeDefined;
  };
  // With this height the six hexagon corners lie on the unit circle, as 0.25 + 0.75 = 1. All
  // directions within the ring are then equivalent, so a normal exists but no single axis.
  const double h = std::sqrt(3.0) / 2;
  // One point fixes nothing, two points fix a line but no plane, the regular hexagon fixes a plane
  // but no line, and the uneven triangle fixes both.
  const std::vector<Case> cases = {
      {{{1, 1, 1}}, false, false},
      {{{0, 0, 0}, {1, 2, 2}}, true, false},
      {{{1, 0, 0}, {0.5, h, 0}, {-0.5, h, 0}, {-1, 0, 0}, {-0.5, -h, 0}, {0.5, -h, 0}}, false, true},
      {{{0, 0, 0}, {3, 0, 0}, {0, 1, 0}}, true, true},
  };
  for (const Case& c : cases) {
    ClearSelection();
    // The messages are counted per case, so those of the case before must go first.
    ShownMessages().clear();
    Select(Loose(c.points));
    Vector3 axis, centre, plane[2];
    EXPECT_EQ(GetSelectionAxis(&axis, &centre), c.lineDefined ? 1 : 0) << c.points.size();
    EXPECT_EQ(GetSelectionPlaneNormal(plane), c.planeDefined ? 1 : 0) << c.points.size();
    // Each of the two calls shows one warning when its direction is undefined: two for the single
    // point, one for the pair and the hexagon, none for the triangle.
    const size_t warnings = (c.lineDefined ? 0 : 1) + (c.planeDefined ? 0 : 1);
    EXPECT_EQ(ShownMessages().size(), warnings);
    if (c.planeDefined) {
      EXPECT_NEAR(std::fabs(plane[0].z - plane[1].z), 1.0, 1e-12);  // unit normal placed at the centre
    }
  }
  // The triangle of the last case is still selected; a null result pointer is accepted and the
  // answer is still 1.
  EXPECT_EQ(GetSelectionPlaneNormal(nullptr), 1);
}

TEST_F(SelectMeasure, RelationsToPointLineAndPlane) {
  // References: POINT one atom, LINE along x through y = 3, PLANE the xy plane.
  Named("POINT", Loose({{7, -2, 1}}));
  Named("LINE", Loose({{0, 3, 0}, {4, 3, 0}}));
  Named("PLANE", Loose({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}));
  // The first two points have their centre at (1, 1, 5) and the direction (2, 0, 2), which makes
  // 45 degrees both with the x axis and with the xy plane.
  const P s1{0, 1, 4}, s2{2, 1, 6}, s3{1, 4, 5.5};
  std::vector<AtomNode*> sel = Loose({s1, s2});
  Select(sel);
  const P centre{1, 1, 5};

  double value = 0;
  ASSERT_TRUE(GetPointPointDistance(&value));
  // The distance runs from the centre of the selection, not from one of its atoms: the difference
  // (-6, 3, 4) gives the root of 61, about 7.81.
  EXPECT_NEAR(value, Len(Sub(centre, {7, -2, 1})), 1e-12);
  ASSERT_TRUE(GetPointLineDistance(&value));
  // LINE runs along x, so the x difference drops out and 2 in y and 5 in z remain. This also shows
  // that the line is taken as endless, not as the segment between its atoms.
  EXPECT_NEAR(value, std::sqrt(2.0 * 2.0 + 5.0 * 5.0), 1e-12);
  ASSERT_TRUE(GetPointPlaneDistance(&value));
  EXPECT_NEAR(value, 5.0, 1e-12);
  ASSERT_TRUE(GetLineDirectionAngle(&value));
  EXPECT_NEAR(value, 45.0, 1e-9);
  ASSERT_TRUE(GetLinePlaneAngle(&value));
  EXPECT_NEAR(value, 45.0, 1e-9);
  EXPECT_FALSE(GetPlanePlaneAngle(&value));  // needs three selected atoms

  // A third atom: the selection's plane against the xy plane.
  AtomNode* third = Loose({s3})[0];
  SelectInCurrentSelection(1, kSelectAtoms, 0, third);
  // The cross product is (-6, -1, 6) with length root 73, so the angle is the arc cosine of 6 /
  // 8.544, about 45.4 degrees. The absolute value is needed because a plane's normal may point
  // either way.
  P normal = Cross(Sub(s2, s1), Sub(s3, s1));
  double expected = std::acos(std::fabs(normal.z) / Len(normal)) * 180 / std::numbers::pi;
  ASSERT_TRUE(GetPlanePlaneAngle(&value));
  EXPECT_NEAR(value, expected, 1e-9);

  // Perpendicular directions read exactly 90 degrees.
  ClearSelection();
  Select(Loose({{5, 5, 0}, {5, 5, 3}}));
  ASSERT_TRUE(GetLineDirectionAngle(&value));
  EXPECT_NEAR(value, 90.0, 1e-12);
  ASSERT_TRUE(GetLinePlaneAngle(&value));
  EXPECT_NEAR(value, 90.0, 1e-12);

  // Nothing selected: no relation.
  ClearSelection();
  EXPECT_FALSE(GetPointPointDistance(&value));
  EXPECT_FALSE(GetPointLineDistance(&value));
}

TEST_F(SelectMeasure, MissingOrDegenerateReferences) {
  // The selection itself has a centre and a plane, so the failures below come from the references.
  Select(Loose({{0, 0, 0}, {1, 1, 0}, {0, 2, 1}}));
  double value = 0;
  EXPECT_FALSE(GetPointLineDistance(&value));
  EXPECT_EQ(GetNamedLineSelection(nullptr, nullptr), 0);
  EXPECT_TRUE(ShownMessages().empty());  // a missing LINE is no warning
  EXPECT_EQ(GetNamedPlaneSelection(nullptr), 0);
  EXPECT_EQ(GetPlaneSelectionCentre(nullptr), 0);

  Named("LINE", Loose({{5, 5, 5}}));              // one atom fixes no direction
  Named("PLANE", Loose({{0, 0, 0}, {1, 1, 1}}));  // nor do two for a plane
  EXPECT_FALSE(GetPointLineDistance(&value));
  EXPECT_FALSE(GetPointPlaneDistance(&value));
  // One warning comes from the one-atom LINE and one from the two-atom PLANE; the earlier calls
  // without these lists added none.
  EXPECT_EQ(std::count(ShownMessages().begin(), ShownMessages().end(), kDegenerateGeometryWarning), 2);
  // The list counts as present although it defines no plane, and its centre and long axis can
  // still be read.
  EXPECT_EQ(GetNamedPlaneSelection(nullptr), 1);
  Vector3 centre;
  EXPECT_EQ(GetPlaneSelectionCentre(&centre), 1);
  EXPECT_NEAR(centre.x, 0.5, 1e-12);
  Vector3 axis;
  EXPECT_EQ(GetPlaneSelectionAxis(&axis, &centre), 1);
  // The axis along (1, 1, 1) has components of about 0.577; its sign is arbitrary.
  EXPECT_NEAR(std::fabs(axis.x), 1 / std::sqrt(3.0), 1e-9);
}

TEST_F(SelectMeasure, AngleFolding) {
  struct Case {
    double cosine, axis, linePlane;
  };
  // The sign of the cosine is dropped and the two angles add up to 90: both 0.5 and -0.5 give 60
  // and 30. The values just beyond 1 stand for rounding errors and must be clamped, since the arc
  // cosine is undefined there.
  const Case cases[] = {
      {1.0, 0, 90},   {-1.0, 0, 90},  {0.0, 90, 0},           {0.5, 60, 30},
      {-0.5, 60, 30}, {1.0000001, 0, 90}, {-1.0000001, 0, 90},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(FoldedAxisAngle(c.cosine), c.axis, 1e-9) << c.cosine;
    EXPECT_NEAR(FoldedLinePlaneAngle(c.cosine), c.linePlane, 1e-9) << c.cosine;
  }
}

TEST_F(SelectMeasure, StatusTextByLevel) {
  MoleculeNode* m = Molecule("peptide");
  std::vector<ResidueNode*> residues;
  std::vector<AtomNode*> atoms;
  const char* names[] = {"ALA", "GLY", "SER", "CYS", "LYS", "TRP"};
  for (const char* name : names) {
    residues.push_back(Residue(m, name));
    atoms.push_back(NewAtom(residues.back(), kC));
    // Six atoms of 0.25 each make the molecule's total of 1.5000 expected further down.
    atoms.back()->charge = 0.25;
    if (atoms.size() > 1) Bond(atoms[atoms.size() - 2], atoms.back());
  }
  residues[0]->chainId = 'A';
  residues[0]->sequenceNumber = 12;
  residues[0]->insertionCode = 'B';

  SetSelectionLevel(kSelectResidues);
  Select({atoms[0]});
  ShowSelectionStatus();
  EXPECT_EQ(LastStatus(), (std::pair<int32_t, std::string>{kStatusResidue, "Residue ALA 1 (A12B): charge 0.2500"}));
  Select({atoms[1], atoms[2], atoms[3], atoms[4]});
  ShowSelectionStatus();
  // Five residues are still listed in full. From the sixth on, the text keeps the first four, then
  // dots and the last one.
  EXPECT_EQ(LastStatus().second, "5 residues selected: ALA 1 GLY 2 SER 3 CYS 4 LYS 5");
  Select({atoms[5]});
  ShowSelectionStatus();
  EXPECT_EQ(LastStatus().second, "6 residues selected: ALA 1 GLY 2 SER 3 CYS 4 ... TRP 6");
  ClearSelection();
  ShowSelectionStatus();
  EXPECT_EQ(LastStatus().second, "0 residues selected");

  SetSelectionLevel(kSelectMolecules);
  Select({atoms[2]});
  ShowSelectionStatus();
  auto [id, text] = LastStatus();
  EXPECT_EQ(id, kStatusMoleculeNamed);
  // One selected atom is enough at this level: the charge is that of the whole molecule.
  EXPECT_EQ(text.rfind("Molecule 1 (peptide): charge 1.5000", 0), 0u) << text;
  std::vector<AtomNode*> water = Chain(2);
  Select({water[0]});
  ShowSelectionStatus();
  EXPECT_EQ(LastStatus(), (std::pair<int32_t, std::string>{kStatusMolecules, "2 molecules selected"}));
  ClearSelection();
  Select({water[1]});
  ShowSelectionStatus();
  // A single molecule without a name has its own status id, apart from the named one and from the
  // count of several.
  EXPECT_EQ(LastStatus().first, kStatusMoleculeUnnamed);

  SetSelectionLevel(kSelectAtoms);
  ClearSelection();
  ShowSelectionStatus();
  EXPECT_EQ(LastStatus().first, 0);  // nothing selected: no text
  // An atom stores its name as an offset into the string pool, so the text has to be interned
  // first.
  atoms[0]->nameOffset = InternString("CA");
  Place(atoms[0], 1, 2, 3);
  Select({atoms[0]});
  ShowSelectionStatus();
  std::tie(id, text) = LastStatus();
  EXPECT_EQ(id, kStatusAtom);
  // No type names are installed in this test, so the type stays blank between its separators.
  EXPECT_EQ(text, "Atom 1: Carbon CA,  type , charge 0.2500, at (1.0000, 2.0000, 3.0000)");
  Select({atoms[1]});
  ShowSelectionStatus();
  EXPECT_EQ(LastStatus().second.rfind("Bond distance from atom CA 1 to atom ", 0), 0u);
  Select({atoms[3], atoms[4], atoms[5]});
  ShowSelectionStatus();
  // Five atoms have no measurement, so the text falls back to a count.
  EXPECT_EQ(LastStatus(), (std::pair<int32_t, std::string>{kStatusAtoms, "5 atoms selected"}));
}

// Structure building and typing as the status text sees them: a geometry, a
// chirality and a bond-length constraint, and the type names.
ConstraintRecord g_records[3];
struct FakeBuildingAndTypes : StructureBuilding, AtomTypeNames {
  // Answers by kind and by number of atoms, and ignores which atoms are asked about. Any other
  // combination gets null, meaning no constraint.
  const ConstraintRecord* FindConstraint(int32_t kind, AtomNode* const*, int32_t count) override {
    if (kind == 2 && count == 1) return &g_records[0];
    if (kind == 5 && count == 1) return &g_records[1];
    if (kind == 4 && count == 2) return &g_records[2];
    return nullptr;
  }
  const char* GeometryName(int32_t code) override { return code == 3 ? "tetrahedral" : "?"; }
  const char* ForceFieldName() override { return "amber"; }
  const char* AtomTypeName(const AtomNode*) override { return "CT"; }
};

TEST_F(SelectMeasure, StatusTextCarriesConstraintsAndTypes) {
  // The geometry code 3 is turned into a name by GeometryName, while the chirality value 0 is
  // printed as a dash. The bond length uses the real member of the value instead of its words.
  g_records[0].value.words[0] = 3;
  g_records[1].value.words[0] = 0;
  g_records[2].value.real = 1.54;
  // The roles receive a pointer, so the object must outlive this test's body.
  static FakeBuildingAndTypes fake;
  StructureBuildingRole().Install(&fake);
  AtomTypeNamesRole().Install(&fake);
  std::vector<AtomNode*> a = PlacedChain({{0, 0, 0}, {1.5, 0, 0}});
  Select({a[0]});
  ShowSelectionStatus();
  EXPECT_EQ(LastStatus().second,
            "Atom 1: Carbon , amber type CT, charge 0.0000, at (0.0000, 0.0000, 0.0000), geometry tetrahedral, "
            "chirality -");
  Select({a[1]});
  ShowSelectionStatus();
  // The measured 1.5000 and the constrained 1.5400 differ on purpose, so that the text shows which
  // number comes from where.
  EXPECT_EQ(LastStatus().second, "Bond distance from atom  1 to atom  2: 1.5000 (constrained to 1.5400)");
}

}  // namespace
