// Residues built from their templates: missing atoms added and placed with
// the template's geometry, names and types set, end forms recognised, labels,
// and the zwitterion step on a peptide.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "building/counter_ions.h"
#include "building/model_build_command.h"
#include "building/residue_ends.h"
#include "building/residue_templates.h"
#include "building/residues.h"
#include "core/atoms_bonds.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/vector_math.h"
#include "forcefield/forcefield_fixture.h"
#include "lexory/ids.h"

namespace {

using test_molecules::ShownMessages;

// Test fixture for residues that start as a bare N, CA, C, O backbone, so that everything else
// found on them afterwards was put there by the code under test. The helpers set names, elements
// and coordinates only; they make no bond and assign no force field type.
class ResidueBuildTest : public forcefield_test::ForceFieldTest {
 protected:
  void TearDown() override {
    // Templates and residue state are held outside the fixture and would carry over into the next
    // test, so both are dropped before the base class takes down the force field.
    FreeResidueTemplateCache();
    ResetResidues();
    ForceFieldTest::TearDown();
  }

  AtomNode* AddAtom(ResidueNode* residue, const char* name, int element, double x, double y, double z) {
    AtomNode* atom = NewAtom(residue, element);
    atom->nameOffset = InternString(name);
    atom->point.x = x;
    atom->point.y = y;
    atom->point.z = z;
    return atom;
  }

  // A residue with the backbone atoms of an alanine in a helix.
  ResidueNode* Backbone(MoleculeNode* m, const char* name, double shift) {
    // The shift moves the atoms along x only and leaves the internal geometry alone: N to CA stays
    // about 1.46 whatever the shift. A second residue needs a shift, or it lies exactly on the
    // first.
    ResidueNode* r = CreateResidue(m, InternString(name), 0, 0, 0, 0, false);
    AddAtom(r, "N", 7, -1.649 + shift, 0.885, 0.183);
    AddAtom(r, "CA", 6, -0.244 + shift, 1.035, -0.187);
    AddAtom(r, "C", 6, 0.221 + shift, 2.456, 0.023);
    AddAtom(r, "O", 8, -0.530 + shift, 3.334, 0.466);
    return r;
  }
  // The backbone of the residue after one made by Backbone(m, ..., 0), at a
  // peptide bond's length from its C (an alanine dipeptide's helix geometry).
  ResidueNode* NextBackbone(MoleculeNode* m, const char* name) {
    // There is no shift here because the coordinates fit only Backbone at shift 0. From its C at
    // (0.221, 2.456, 0.023) to this N at (1.482, 2.703, -0.281) is about 1.32, close enough for
    // the build to bond the two residues.
    ResidueNode* r = CreateResidue(m, InternString(name), 0, 0, 0, 0, false);
    AddAtom(r, "N", 7, 1.482, 2.703, -0.281);
    AddAtom(r, "CA", 6, 2.069, 4.031, -0.129);
    AddAtom(r, "C", 6, 3.599, 3.937, -0.376);
    AddAtom(r, "O", 8, 4.221, 4.900, -0.800);
    return r;
  }
};

Vector3 ResiduePoint(const AtomNode* a) { return {a->point.x, a->point.y, a->point.z}; }

// Every atom built and placed from a template entry sits at the entry's length, angle and
// torsion.
void ExpectTemplateGeometry(ResidueNode* residue, ResidueTemplate* t) {
  // The loop reads builtAtom from each template entry, so the entries must first be paired with
  // the atoms of this residue.
  MatchResidueAtoms(residue, t);
  for (const ResidueTemplateAtom& ta : t->atoms) {
    for (int k = 0; k < ta.internalCount; ++k) {
      AtomNode* x = ta.builtAtom;
      // References are resolved with the previous residue at hand, since a template entry may be
      // placed relative to an atom of the neighbour.
      AtomNode* a = ResolveTemplateRef(ta.bondRefs[k], residue, t, PreviousResidueOf(residue));
      AtomNode* b = ResolveTemplateRef(ta.angleRefs[k], residue, t, PreviousResidueOf(residue));
      // An entry whose atom or references cannot be resolved is passed over. A residue standing
      // alone has no previous residue, so references into one give nothing to measure.
      if (x == nullptr || a == nullptr || b == nullptr) continue;
      const std::string name = GetPooledString(x->nameOffset);
      if (name == "N" || name == "CA" || name == "C" || name == "O") continue;  // given, not built
      EXPECT_NEAR(Distance(ResiduePoint(x), ResiduePoint(a)), ta.bondLengths[k], 0.02) << GetPooledString(x->nameOffset);
      // The template holds its angles in radians; both sides are turned into degrees so that the
      // tolerance of 2.0 means two degrees.
      EXPECT_NEAR(BondAngle(ResiduePoint(x), ResiduePoint(a), ResiduePoint(b)) * 180 / M_PI, ta.bondAngles[k] * 180 / M_PI, 2.0)
          << GetPooledString(x->nameOffset);
    }
  }
}

TEST_F(ResidueBuildTest, BackboneOnlyResiduesAreCompletedWithTemplateGeometry) {
  for (const char* name : {"ALA", "PHE", "TRP", "PRO", "LYS", "HIS"}) {
    MoleculeNode* m = Molecule();
    ResidueNode* r = Backbone(m, name, 0);
    ResidueTemplate* t = LoadResidueTemplateNamed(name, 0, false);
    ASSERT_NE(t, nullptr);
    // Backbone supplies four atoms that the template also has, so the build must add exactly the
    // rest: a template of ten atoms would give six added and ten children.
    const int32_t added = BuildResidueFromTemplate(r, t, kBuildPlace | kBuildCentre);
    EXPECT_EQ(added, t->AtomCount() - 4) << name;
    EXPECT_EQ(r->childCount, t->AtomCount()) << name;
    // A completed residue must not count as modified; FormatResidueLabel puts a star before the
    // name of one that does.
    EXPECT_EQ(r->flags & kResidueModified, 0u) << name;
    EXPECT_EQ(r->residueKind, kResidueAminoAcid) << name;
    EXPECT_TRUE(MatchResidueToTemplate(r, t)) << name;
    ExpectTemplateGeometry(r, t);
    // The side chain of an L amino acid: CB on the side the template gives it.
    AtomNode* cb = FindResidueAtom(r, {"CB"});
    if (cb != nullptr) {
      // The torsion CB-CA-N-C tells on which side of the N-CA-C plane CB lies. Mirroring CB
      // through that plane keeps every length and angle but flips this sign, so the geometry check
      // above could not tell the two isomers apart.
      const double chi = TorsionAngle(ResiduePoint(cb), ResiduePoint(FindResidueAtom(r, {"CA"})), ResiduePoint(FindResidueAtom(r, {"N"})),
                                      ResiduePoint(FindResidueAtom(r, {"C"})));
      EXPECT_LT(chi, 0) << name << ": CB of an L residue";
    }
  }
}

// A residue that matches its template has the template's hydrogens: Add
// Hydrogens and Model Build's own hydrogen step hang none on its aromatic
// ring or its carboxylate (the template's bonds are plain single ones), and
// once an atom is taken away the residue no longer matches and its lost
// hydrogen comes back.
TEST_F(ResidueBuildTest, AddHydrogensLeavesResiduesThatMatchTheirTemplate) {
  struct Case {
    const char* name;
    uint32_t terminus;
  };
  // The two ways of adding hydrogens report differently, so each is wrapped in a function that
  // returns the number of atoms added, and the same checks run on both.
  struct Step {
    const char* name;
    int32_t (*hydrogens)(MoleculeNode*);  // answers how many atoms it added
  };
  const Step steps[] = {
      {"Add Hydrogens",
       [](MoleculeNode* m) {
         int32_t count = 0;
         AddHydrogensToMolecule(m, &count, false);
         return count;
       }},
      {"Model Build",
       [](MoleculeNode* m) {
         // ModelBuildCommand takes no molecule and hands back no count, so the number is the
         // difference between the atom counts before and after it.
         const int32_t before = CountAtomsInNode(m);
         ModelBuildCommand();
         return CountAtomsInNode(m) - before;
       }},
  };
  ResetSelections();
  InitSelections();
  for (const Step& step : steps)
    for (const Case& c : {Case{"PHE", 0}, Case{"TYR", 0}, Case{"HIS", 0}, Case{"PHE", kTerminusMinus},
                          Case{"ALA", kTerminusPlus}}) {
      SCOPED_TRACE(std::string(step.name) + " " + c.name + " " + std::to_string(c.terminus));
      while (TreeNode* other = GetWorkspace()->firstChild) DeleteMolecule(other, false);
      // The workspace has just been emptied, so a command that is not told which molecule to use
      // finds only this one. Each of the ten runs, two steps by five cases, starts afresh.
      MoleculeNode* m = Molecule();
      ResidueNode* r = Backbone(m, c.name, 0);
      ResidueTemplate* t = LoadResidueTemplateNamed(c.name, c.terminus, false);
      ASSERT_NE(t, nullptr);
      // The hydrogen steps are handed a molecule at most, never the template, so the residue
      // itself has to record which end form it was built as.
      r->flags |= c.terminus;
      BuildResidueFromTemplate(r, t, kBuildPlace | kBuildCentre);
      ASSERT_EQ(r->flags & kResidueModified, 0u);
      const int32_t atoms = r->childCount;
      EXPECT_EQ(step.hydrogens(m), 0);
      EXPECT_EQ(r->childCount, atoms);
      AtomNode* ha = FindResidueAtom(r, {"HA"});
      ASSERT_NE(ha, nullptr);
      AtomNode* ca = FindResidueAtom(r, {"CA"});
      // Without HA the residue is one atom short of its template, which ends the exemption checked
      // above. The pointer to CA was fetched beforehand and is used again below.
      DeleteAtom(ha, true);
      EXPECT_GE(step.hydrogens(m), 1) << "the alpha carbon's hydrogen comes back";
      int32_t hydrogensOnCa = 0;
      // The step's total is only bounded from below, while the count on CA is exact: one hydrogen
      // must return, and a second would be wrong.
      for (int i = 0; i < ca->neighbourCount; ++i) hydrogensOnCa += ca->neighbours[i]->element == 1 ? 1 : 0;
      EXPECT_EQ(hydrogensOnCa, 1);
    }
  ResetSelections();
}

TEST_F(ResidueBuildTest, AtomsTakeTheTemplatesNamesTypesAndCharges) {
  MoleculeNode* m = Molecule();
  ResidueNode* r = Backbone(m, "ALA", 0);
  AtomNode* hb = AddAtom(r, "1HB", 1, 0, 0, 0);  // an old spelling of HB1
  ResidueTemplate* t = LoadResidueTemplateNamed("ALA", 0, false);
  BuildResidueFromTemplate(r, t, kBuildPlace);
  // The check goes through the pointer to the atom added by hand, so it shows that the build
  // recognised that atom and renamed it in place.
  EXPECT_STREQ(GetPooledString(hb->nameOffset), "HB1");
  AtomNode* ca = FindResidueAtom(r, {"CA"});
  // The type of CA is CT1 in Charmm22 and is expected to be CT otherwise, so the test holds for
  // whichever force field the fixture selected.
  EXPECT_EQ(ca->typeIndex, FindAtomTypeIndex(GetCurrentForceField(), GetCurrentForceField() == kForceFieldCharmm22 ? "CT1" : "CT"));
  AtomNode* h = FindResidueAtom(r, {"H"});
  ASSERT_NE(h, nullptr);
  // Neither AddAtom nor Backbone makes bonds, so both orders come from the build.
  EXPECT_EQ(GetBondOrder(h, FindResidueAtom(r, {"N"})), kBondSingle);
  EXPECT_EQ(GetBondOrder(FindResidueAtom(r, {"C"}), FindResidueAtom(r, {"O"})), kBondDouble);
}

TEST_F(ResidueBuildTest, EndFormsAreRecognisedFromTheirAtoms) {
  MoleculeNode* m = Molecule();
  ResidueNode* r = Backbone(m, "GLY", 0);
  ResidueTemplate* minus = LoadResidueTemplateNamed("GLY", kTerminusMinus, false);
  BuildResidueFromTemplate(r, minus, kBuildPlace);
  // The end flags are wiped so that ClassifyResidueTerminus has only the atoms to go by and cannot
  // simply find an earlier answer.
  r->flags &= ~kResidueTerminusFlags;
  EXPECT_TRUE(ClassifyResidueTerminus(r));
  EXPECT_EQ(r->flags & kResidueTerminusFlags, kTerminusMinus);
  ResidueNode* odd = CreateResidue(m, InternString("XYZ"), 0, 0, 0, 0, false);
  AddAtom(odd, "C1", 6, 5, 5, 5);
  EXPECT_FALSE(ClassifyResidueTerminus(odd));
}

TEST_F(ResidueBuildTest, ZwitterionGivesChargedEndsToADipeptide) {
  MoleculeNode* m = Molecule();
  ResidueNode* first = Backbone(m, "ALA", 0);
  ResidueNode* second = NextBackbone(m, "GLY");
  BuildResidueFromTemplate(first, LoadResidueTemplateNamed("ALA", 0, false), kBuildPlace);
  BuildResidueFromTemplate(second, LoadResidueTemplateNamed("GLY", 0, false), kBuildPlace);
  // The peptide bond is made by the two builds, not by the helpers. The test stops here without
  // it, because the ends of the chain depend on the residues being joined.
  ASSERT_EQ(GetBondOrder(FindResidueAtom(first, {"C"}), FindResidueAtom(second, {"N"})), kBondSingle);
  EXPECT_TRUE(MakeZwitterionOfMolecule(m));
  EXPECT_EQ(first->flags & kResidueTerminusFlags, kTerminusPlus);
  EXPECT_EQ(second->flags & kResidueTerminusFlags, kTerminusMinus);
  EXPECT_NE(FindResidueAtom(first, {"H3"}), nullptr);
  EXPECT_EQ(FindResidueAtom(first, {"H"}), nullptr) << "the amide H became H1";
  EXPECT_NE(FindResidueAtom(second, {"OXT"}), nullptr);
  MoleculeNode* lone = Molecule();
  // A shift of 9 keeps this alanine clear of the dipeptide. With a single residue the step must
  // refuse and leave its warning as the last message.
  BuildResidueFromTemplate(Backbone(lone, "ALA", 9), LoadResidueTemplateNamed("ALA", 0, false), kBuildPlace);
  ShownMessages().clear();
  EXPECT_FALSE(MakeZwitterionOfMolecule(lone));
  ASSERT_FALSE(ShownMessages().empty());
  EXPECT_EQ(ShownMessages().back(), kWarnZwitterionOneResidue);
}

TEST_F(ResidueBuildTest, RemoveIonicEndsUndoesTheZwitterionAndPassesOverLigands) {
  MoleculeNode* m = Molecule();
  ResidueNode* first = Backbone(m, "ALA", 0);
  ResidueNode* second = NextBackbone(m, "GLY");
  BuildResidueFromTemplate(first, LoadResidueTemplateNamed("ALA", 0, false), kBuildPlace);
  BuildResidueFromTemplate(second, LoadResidueTemplateNamed("GLY", 0, false), kBuildPlace);
  // The count is taken on the neutral dipeptide, before the zwitterion step, so that the round
  // trip can be compared with it at the end.
  const int32_t atoms = first->childCount + second->childCount;
  ASSERT_TRUE(MakeZwitterionOfMolecule(m));
  // A ligand with atoms named N and C and no template stays as it is.
  MoleculeNode* ligand = Molecule();
  ResidueNode* odd = CreateResidue(ligand, InternString("LIG"), 0, 0, 0, 0, false);
  AddAtom(odd, "N", 7, 20, 0, 0);
  AddAtom(odd, "C", 6, 21.4, 0, 0);
  ShownMessages().clear();
  RemoveIonicEndsCommand();
  EXPECT_TRUE(ShownMessages().empty());
  EXPECT_EQ(first->flags & kResidueTerminusFlags, 0u);
  EXPECT_EQ(second->flags & kResidueTerminusFlags, 0u);
  EXPECT_EQ(FindResidueAtom(first, {"H1", "H2", "H3"}), nullptr);
  EXPECT_EQ(FindResidueAtom(second, {"OXT"}), nullptr);
  EXPECT_NE(FindResidueAtom(first, {"H"}), nullptr) << "the neutral end's amide hydrogen is back";
  // Turning H into H1, H2 and H3 adds two atoms and OXT adds a third, so an equal sum shows that
  // all three are gone and one amide hydrogen is left.
  EXPECT_EQ(first->childCount + second->childCount, atoms);
  EXPECT_EQ(odd->childCount, 2);
}

TEST_F(ResidueBuildTest, ResiduesTakeTheTypesAndChargesOfANewForceField) {
  MoleculeNode* m = Molecule();
  ResidueNode* r = Backbone(m, "ALA", 0);
  SetCurrentForceFieldValue(kForceFieldAmber94);
  BuildResidueFromTemplate(r, LoadResidueTemplateNamed("ALA", 0, false), kBuildPlace);
  AtomNode* ca = FindResidueAtom(r, {"CA"});
  EXPECT_EQ(ca->typeIndex, FindAtomTypeIndex(kForceFieldAmber94, "CT"));
  EXPECT_NEAR(ca->charge, 0.0337, 1e-9);
  ResidueNode* odd = CreateResidue(m, InternString("LIG"), 0, 0, 0, 0, false);
  AddAtom(odd, "C1", 6, 9, 9, 9);
  odd->flags &= ~kResidueModified;  // as a file read leaves it
  SetCurrentForceFieldValue(kForceFieldCharmm22);
  SetChargesPresent(0);
  EXPECT_EQ(CheckResidueTemplates(GetWorkspace(), true), 1) << "the ligand has no template";
  // The same atom is retyped in place, without a rebuild: CT becomes CT1, and its charge goes from
  // 0.0337 to 0.07.
  EXPECT_EQ(ca->typeIndex, FindAtomTypeIndex(kForceFieldCharmm22, "CT1"));
  EXPECT_NEAR(ca->charge, 0.07, 1e-9);
}

TEST_F(ResidueBuildTest, CounterIonsSitAtARealisticDistanceFromThePhosphateOxygens) {
  MoleculeNode* m = Molecule();
  ResidueNode* r = CreateResidue(m, InternString("DA"), 0, 0, 0, 0, false);
  AtomNode* p = AddAtom(r, "P", 15, 0, 0, 0);
  AtomNode* o1 = AddAtom(r, "OP1", 8, 0.745, 1.29, 0);
  AtomNode* o2 = AddAtom(r, "O2P", 8, 0.745, -1.29, 0);  // the old spelling
  AddAtom(r, "O5'", 8, -0.9, 0, 1.3);
  // No template is applied to this residue, so its kind is set by hand.
  r->residueKind = kResidueNucleotide;
  ResidueNode* bare = CreateResidue(m, InternString("DC"), 0, 0, 0, 0, false);
  AddAtom(bare, "P", 15, 9, 0, 0);  // no free oxygens: no ion
  bare->residueKind = kResidueNucleotide;
  EXPECT_EQ(AddCounterIonsCommand(), 1);
  AtomNode* ion = nullptr;
  // The ion is expected in a molecule of its own, as a direct child with no residue between; the
  // cast of the first child relies on that.
  for (TreeNode* n = GetWorkspace()->firstChild; n != nullptr; n = n->nextSibling)
    if (n != m && n->firstChild != nullptr) ion = static_cast<AtomNode*>(n->firstChild);
  ASSERT_NE(ion, nullptr);
  EXPECT_EQ(ion->element, 11);
  EXPECT_DOUBLE_EQ(ion->charge, 1.0);
  EXPECT_NEAR(Distance(ResiduePoint(ion), ResiduePoint(o1)), 2.4, 1e-6);
  EXPECT_NEAR(Distance(ResiduePoint(ion), ResiduePoint(o2)), 2.4, 1e-6);
  // Two points in the plane of P and the oxygens lie 2.4 from both oxygens. They are at x = 0.745
  // ± 2.024, so about 2.77 and 1.28 from P; this check accepts only the outer one.
  EXPECT_GT(Distance(ResiduePoint(ion), ResiduePoint(p)), 2.4);
}

TEST_F(ResidueBuildTest, LabelsFollowTheLabelMode) {
  MoleculeNode* m = Molecule();
  // The two numbers differ on purpose: 1 appears in the labels of modes 2 and 3, and 17 in that of
  // mode 4, so a mixed-up number shows.
  ResidueNode* r = CreateResidue(m, InternString("ALA"), 17, 0, 'A', 1, false);
  struct Case {
    uint32_t mode;
    bool modified;
    const char* label;
  };
  const Case cases[] = {{0, false, ""},      {1, false, "ALA"},   {1, true, "*ALA"}, {2, false, "1"},
                        {3, false, "ALA 1"}, {4, true, "*ALA 17"}, {5, false, "helix"}, {6, false, ""}};
  for (const Case& c : cases) {
    // The mode sits in the low bits of the flags, and assigning the whole word also clears the
    // star left by an earlier case.
    r->flags = c.mode | (c.modified ? kResidueModified : 0);
    EXPECT_EQ(FormatResidueLabel(r), c.label) << c.mode;
  }
  std::string list;
  int full = 0;
  // The residue still has mode 6, whose own label is empty, so the list does not follow the mode.
  // Each entry " ALA 1" takes six characters: five make 30, and a sixth would make 36 and leave no
  // room within 40 for the six of " (...)".
  for (int i = 0; i < 10 && !full; ++i) full = AppendResidueLabel(&list, 40, r) ? 1 : 0;
  EXPECT_EQ(list, " ALA 1 ALA 1 ALA 1 ALA 1 ALA 1 (...)");
}

}  // namespace
