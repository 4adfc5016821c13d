// Substituents and united atoms: the groups a selected hydrogen becomes, and
// folding hydrogens into their carbons and back.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "building/build_menu_fixture.h"
#include "building/substituents.h"
#include "building/united_atoms.h"
#include "core/element_table.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

namespace build_test {
namespace {

// "C2H6O" style: carbon, hydrogen, then the rest alphabetically.
std::string Formula(TreeNode* node) {
  std::map<std::string, int> counts;
  for (AtomNode* atom : test_molecules::AtomsOf(node)) ++counts[GetElementSymbol(atom->element)];
  std::string out;
  auto put = [&](const std::string& symbol) {
    auto it = counts.find(symbol);
    if (it == counts.end()) return;
    out += symbol + (it->second > 1 ? std::to_string(it->second) : "");
    counts.erase(it);
  };
  put("C");
  put("H");
  for (const auto& [symbol, n] : counts) out += symbol + (n > 1 ? std::to_string(n) : "");
  return out;
}

int32_t BondOrder(AtomNode* a, AtomNode* b) { return GetBondOrder(a, b); }

class SubstituentsTest : public BuildMenuTest {
 protected:
  // Methane with its hydrogens on a tetrahedron.
  std::vector<AtomNode*> Methane() { return Tetrahedron(kC, {kH, kH, kH, kH}); }
};

TEST_F(SubstituentsTest, EachGroupReplacesTheSelectedHydrogen) {
  struct Case {
    int32_t menu;
    const char* formula;  // of methane with one hydrogen converted, before any build
  } cases[] = {
      {kMenuBuildSubstituteMethyl, "C2H3"},         {kMenuBuildSubstituteVinyl, "C3H3"},
      {kMenuBuildSubstituteAcetylene, "C3H3"},      {kMenuBuildSubstitutePhenyl, "C7H3"},
      {kMenuBuildSubstituteAlcohol, "CH3O"},        {kMenuBuildSubstituteAmine, "CH3N"},
      {kMenuBuildSubstituteAmide, "C2H3O"},         {kMenuBuildSubstituteCarboxylicAcid, "C2H3O2"},
      {kMenuBuildSubstituteSufoxide, "CH4OS"},      {kMenuBuildSubstituteSulfone, "CH4O2S"},
  };
  for (const Case& c : cases) {
    std::vector<AtomNode*> methane = Methane();
    Select({methane[1]});
    ConvertSelectedHydrogens(SubstituentOfMenuCommand(c.menu));
    EXPECT_EQ(Formula(methane[0]->parent), c.formula) << c.menu;
    // The converted atom keeps its place and takes its element's mass.
    EXPECT_NE(methane[1]->element, kH) << c.menu;
    EXPECT_DOUBLE_EQ(methane[1]->mass, GetElementRecord(methane[1]->element)->mass) << c.menu;
    EXPECT_EQ(BondOrder(methane[0], methane[1]), kBondSingle) << c.menu;
    ExpectConsistent();
  }
}

TEST_F(SubstituentsTest, SulfurGroupsConvertOnlyTheHydrogensSelectedBefore) {
  std::vector<AtomNode*> methane = Methane();
  Select({methane[1], methane[2]});
  EXPECT_FALSE(GetAllowIons());
  ConvertSelectedHydrogens(kGroupSulfone);
  // Two sulfones, each with its own new hydrogen: nothing converted twice.
  EXPECT_EQ(Formula(methane[0]->parent), "CH4O4S2");
  EXPECT_FALSE(GetAllowIons());  // given back
  // A second molecule before the first changes nothing of the rule.
  std::vector<AtomNode*> other = Methane();
  Select({other[4]});
  ConvertSelectedHydrogens(kGroupSulfoxide);
  EXPECT_EQ(Formula(other[0]->parent), "CH4OS");
}

TEST_F(SubstituentsTest, PhenylMakesAnAromaticRingEndingAtTheConvertedAtom) {
  std::vector<AtomNode*> methane = Methane();
  Select({methane[3]});
  ConvertSelectedHydrogens(kGroupPhenyl);
  const AromaticRingNode* ring = nullptr;
  for (TreeNode* n = workspace_->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kAromaticRingNodeType) ring = static_cast<const AromaticRingNode*>(n);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->atomCount, 6);
  EXPECT_EQ(ring->atoms[5], methane[3]);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(BondOrder(ring->atoms[i], ring->atoms[(i + 1) % 6]), kBondAromatic) << i;
}

TEST_F(SubstituentsTest, UnitedAtomsFoldCarbonHydrogensAndAllAtomsGivesThemBack) {
  // Methanol: the methyl hydrogens fold, the hydroxyl hydrogen stays.
  MoleculeNode* m = Molecule();
  AtomNode* c = At(m, kC, 0, 0, 0);
  AtomNode* o = At(m, kO, 1.43, 0, 0);
  AtomNode* ho = At(m, kH, 1.76, 0.9, 0);
  std::vector<AtomNode*> hc = {At(m, kH, -0.36, 1.03, 0), At(m, kH, -0.36, -0.5, 0.9),
                               At(m, kH, -0.36, -0.5, -0.9)};
  test_molecules::Bond(c, o);
  test_molecules::Bond(o, ho);
  for (AtomNode* h : hc) test_molecules::Bond(c, h);
  c->charge = 0.117;
  o->charge = -0.683;
  ho->charge = 0.418;
  for (AtomNode* h : hc) h->charge = 0.049;
  const int32_t first = RaisedBy([] { UnitedAtomsCommand(); });
  // Typing may be refused without rules; the folding stands either way.
  (void)first;
  EXPECT_NEAR(c->charge, 0.117 + 3 * 0.049, 1e-12);
  for (AtomNode* h : hc) EXPECT_TRUE(IsHiddenUnitedHydrogen(h));
  EXPECT_FALSE(IsHiddenUnitedHydrogen(ho));
  RaisedBy([] { UnitedAtomsCommand(); });  // twice: nothing more
  EXPECT_NEAR(c->charge, 0.117 + 3 * 0.049, 1e-12);
  ClearSelection();
  RaisedBy([] { AllAtomsCommand(); });
  EXPECT_NEAR(c->charge, 0.117, 1e-12);
  for (AtomNode* h : hc) {
    EXPECT_FALSE(IsHiddenUnitedHydrogen(h));
    EXPECT_DOUBLE_EQ(h->charge, 0.049);
    EXPECT_NEAR(Distance(PositionOf(h), PositionOf(c)), 1.09, 0.1);  // placed anew beside its carbon
  }
  EXPECT_NEAR(o->point.x, 1.43, 1e-12);  // the heavy atoms stay
  EXPECT_EQ(c->flags & kAtomUnited, 0u);
}

}  // namespace
}  // namespace build_test
