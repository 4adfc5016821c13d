// Type calculation: ring flags, bond predicates, the pattern matcher and
// typing limited to marked atoms, on small molecules with stand-in rules.
#include <gtest/gtest.h>

#include <vector>

#include "forcefield/atom_typing.h"
#include "lexory/ids.h"
#include "forcefield/type_rules.h"
#include "forcefield_fixture.h"

namespace {

using forcefield_test::ForceFieldTest;
using forcefield_test::WriteFile;
using test_molecules::Bond;

// A name's position here is its type index, so Resolve and TypeOf are inverses. Index 0, "**", is
// the entry an atom ends with when no rule applies to it.
const std::vector<std::string> kTypes = {"**", "A", "B", "C", "D", "E"};

// The force-field argument is ignored, and a name that is not in kTypes gives -1.
int32_t Resolve(int32_t, const char* name) {
  for (size_t i = 0; i < kTypes.size(); ++i)
    if (kTypes[i] == name) return static_cast<int32_t>(i);
  return -1;
}

// Kind 1 must give "amber", because UseRules writes that name in the header of its rules and
// selects the compiled set as kind 1.
std::string Name(int32_t kind) { return kind == 1 ? "amber" : "other"; }

class AtomTypingTest : public ForceFieldTest {
 protected:
  // Call this before typing any atom: it writes the rules as text, compiles them to a binary file
  // in the test's own folder and selects the result. The text passed in holds only the element
  // sections, as the header is added here.
  void UseRules(const std::string& text) {
    WriteFile(Path("rules.txt"), "forcefield(amber)\n" + text);
    CompileTypeRules(Path("rules.txt"), Path("rules.bin"), Resolve, Name);
    SelectTypeRules(1, Path("rules.bin"), "amber");
  }

  std::string TypeOf(AtomNode* atom) {
    AssignAtomType(atom);
    return kTypes[atom->typeIndex];
  }

  // A carbon with hydrogens up to four bonds.
  void FillHydrogens(AtomNode* atom, MoleculeNode* molecule) {
    int bonds = 0;
    // An order of 4 counts as one bond and other orders by their value, so a carbon with one
    // double bond gets two hydrogens and a bare one gets four.
    for (int i = 0; i < atom->neighbourCount; ++i) bonds += atom->bondOrders[i] == 4 ? 1 : atom->bondOrders[i];
    for (int i = bonds; i < 4; ++i) Bond(atom, NewAtom(molecule, test_molecules::kH));
  }
};

TEST_F(AtomTypingTest, RingFlagsMarkFiveAndSixMemberedRingsOnly) {
  struct Case {
    int size;
    uint32_t flags;
  };
  // Sizes 3, 4 and 7 sit just outside the two flagged sizes and must leave both flags clear.
  for (const Case& c : {Case{3, 0u}, Case{4, 0u}, Case{5, kAtomInFiveRing}, Case{6, kAtomInSixRing}, Case{7, 0u}}) {
    std::vector<AtomNode*> ring = RingOf(c.size);
    for (AtomNode* atom : ring) {
      MarkRingMembership(atom);
      EXPECT_EQ(atom->flags & (kAtomInFiveRing | kAtomInSixRing), c.flags) << c.size;
    }
  }
  std::vector<AtomNode*> chain = Chain(3);
  MarkRingMembership(chain[0]);
  EXPECT_EQ(chain[0]->flags & (kAtomInFiveRing | kAtomInSixRing), 0u);
  // Naphthalene: every carbon lies in a six-membered ring.
  for (AtomNode* atom : Naphthalene()) {
    MarkRingMembership(atom);
    EXPECT_NE(atom->flags & kAtomInSixRing, 0u);
  }
}

TEST_F(AtomTypingTest, BondPredicatesCountNeighboursByOrder) {
  // The closing "= E" has no condition, so it catches every carbon that none of the three
  // predicates accepts, such as the one with three double bonds.
  UseRules("C: isitsp? = A. isitsp2? = B. isitsp3? = C. = E.");
  MoleculeNode* m = Molecule();
  // Each case: the orders of the bonds of one carbon.
  struct Case {
    std::vector<int> orders;
    const char* type;
  };
  // In the last case the order 0 bond is skipped and three single bonds remain, yet the type is C,
  // so isitsp3? does not insist on four counted neighbours.
  const Case cases[] = {
      {{3, 1}, "A"},     {{2, 2}, "A"},     {{3, 2}, "A"},  // one triple wins over doubles
      {{2, 1, 1}, "B"},  {{4, 4, 1}, "B"},  {{1, 1, 1, 1}, "C"},
      {{2, 2, 2}, "E"},  {{0, 1, 1, 1}, "C"},  // a hydrogen bond counts for nothing
  };
  for (const Case& c : cases) {
    // All cases share one molecule, but each centre is bonded only to its own new carbons, so no
    // case affects another.
    AtomNode* centre = NewAtom(m, test_molecules::kC);
    for (int order : c.orders) Bond(centre, NewAtom(m, test_molecules::kC), order);
    EXPECT_EQ(TypeOf(centre), c.type) << c.orders.size();
  }
}

TEST_F(AtomTypingTest, ConnectedToMatchesNeighboursAsPatternNodes) {
  UseRules("C: connectedto C3 ? = A. connectedto O(H) ? = B. connectedto =O ? = C. connectedto N(C)(C) ? = D. = E.");
  MoleculeNode* m = Molecule();
  // Each pair is an element number and the order of its bond to the new carbon.
  auto carbon = [&](std::vector<std::pair<int, int>> neighbours) {
    AtomNode* c = NewAtom(m, test_molecules::kC);
    for (auto [element, order] : neighbours) Bond(c, NewAtom(m, element), order);
    return c;
  };
  EXPECT_EQ(TypeOf(carbon({{6, 1}, {6, 1}, {6, 1}, {1, 1}})), "A");
  EXPECT_EQ(TypeOf(carbon({{6, 1}, {6, 1}, {1, 1}, {1, 1}})), "E") << "two carbons are not three";
  AtomNode* alcohol = carbon({{1, 1}});
  AtomNode* o = NewAtom(m, 8);
  Bond(alcohol, o);
  Bond(o, NewAtom(m, 1));
  EXPECT_EQ(TypeOf(alcohol), "B");
  EXPECT_EQ(TypeOf(carbon({{8, 2}, {1, 1}})), "C");
  EXPECT_EQ(TypeOf(carbon({{8, 1}, {1, 1}})), "E") << "=O needs a double bond";
  AtomNode* amine = carbon({{1, 1}});
  AtomNode* n = NewAtom(m, 7);
  Bond(amine, n);
  Bond(n, NewAtom(m, 6));
  // At this point n has two carbon neighbours, the typed atom and one other. The result E shows
  // that the typed atom cannot fill one of the (C) branches. A further carbon makes the same atom
  // type as D, so typing reads the bonds as they are at each call.
  EXPECT_EQ(TypeOf(amine), "E") << "N(C)(C) needs two carbons besides the typed atom";
  Bond(n, NewAtom(m, 6));
  EXPECT_EQ(TypeOf(amine), "D");
}

TEST_F(AtomTypingTest, ARingDigitAfterTheKeywordClosesARingThroughTheTypedAtom) {
  // The digit after the keyword stands for the typed atom. In a ring of six the first five carbons
  // of the pattern are the other members and the sixth, C@1, must be the typed atom again.
  UseRules("C: connectedto@1 C-C-C-C-C-C@1 ? = A. = E.");
  std::vector<AtomNode*> ring = RingOf(6);
  EXPECT_EQ(TypeOf(ring[0]), "A");
  // Seven atoms give chain[0] six carbons to walk along, enough for the length of the pattern, so
  // only the missing ring closure makes it fail.
  std::vector<AtomNode*> chain = Chain(7);
  EXPECT_EQ(TypeOf(chain[0]), "E");
  EXPECT_EQ(TypeOf(chain[3]), "E");
}

TEST_F(AtomTypingTest, RingBindingsOfAFailedBranchAreUndone) {
  // The first branch binds digit 1 on the first carbon it tries; when the
  // second branch then fails on that choice, the binding must go with it, or
  // the other assignment (which matches) is never found.
  UseRules("N: connectedto (C(Cl)) (C@1(O)) ? = A. = E.");
  MoleculeNode* m = Molecule();
  AtomNode* n = NewAtom(m, 7);
  AtomNode* c1 = NewAtom(m, 6);
  AtomNode* c2 = NewAtom(m, 6);
  Bond(n, c1);
  Bond(n, c2);
  Bond(c1, NewAtom(m, 8));
  Bond(c1, NewAtom(m, 17));  // c1 has O and Cl; c2 has O only
  Bond(c2, NewAtom(m, 8));
  EXPECT_EQ(TypeOf(n), "A");
}

TEST_F(AtomTypingTest, APatternWiderThanTheNeighboursFailsAtOnce) {
  UseRules("C: connectedto (H)(H)(H)(H)(H) ? = A. = E.");
  MoleculeNode* m = Molecule();
  AtomNode* c = NewAtom(m, 6);
  // The carbon has no bonds yet, so it gets four hydrogens, one fewer than the five (H) branches
  // ask for.
  FillHydrogens(c, m);
  EXPECT_EQ(TypeOf(c), "E");
}

TEST_F(AtomTypingTest, MarkedTypingTypesOnlyMarkedAtomsAndClearsEveryMark) {
  UseRules("C: = A. H: = B.");
  MoleculeNode* m = Molecule();
  AtomNode* c1 = NewAtom(m, 6);
  AtomNode* c2 = NewAtom(m, 6);
  AtomNode* h = NewAtom(m, 1);
  Bond(c1, c2);
  Bond(c1, h);
  // Index 5 is "E", which no rule of this set assigns, so finding it afterwards proves that the
  // atom was not typed.
  c2->typeIndex = 5;
  h->typeIndex = 5;
  c1->flags |= kAtomMark;
  AssignAtomTypesWithSelectedRules(m, true);
  EXPECT_EQ(kTypes[c1->typeIndex], "A");
  EXPECT_EQ(kTypes[c2->typeIndex], "E") << "unmarked atoms keep their type";
  EXPECT_EQ(kTypes[h->typeIndex], "E");
  for (AtomNode* atom : {c1, c2, h}) EXPECT_EQ(atom->flags & kAtomMark, 0u);
}

TEST_F(AtomTypingTest, AnElementWithoutRulesOrMatchGetsTheUntypedEntry) {
  UseRules("C: isitsp? = A.");
  MoleculeNode* m = Molecule();
  AtomNode* c = NewAtom(m, 6);
  AtomNode* o = NewAtom(m, 8);
  Bond(c, o);
  // Index 3 is "C", which these rules never give, so a final 0 must have been written by the
  // typing call. The carbon has a rule that does not match, and the oxygen has no rules.
  c->typeIndex = 3;
  o->typeIndex = 3;
  // With false the marks are not consulted: neither atom is marked, yet both are retyped.
  AssignAtomTypesWithSelectedRules(m, false);
  EXPECT_EQ(c->typeIndex, 0);
  EXPECT_EQ(o->typeIndex, 0);
}

}  // namespace
