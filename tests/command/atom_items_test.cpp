// The atom and residue items of the command language, read and written
// through the item interpreter in text and binary form.
#include "command/command_roles.h"
#include "command/core_role_owners.h"
#include "core/view_requests.h"
#include "command/atom_items.h"
#include "command/change_delivery.h"
#include "command/command_state.h"
#include "core/item_changes.h"
#include "core/selections.h"
#include "core/structure_building.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/change_mask.h"
#include "core/element_access.h"
#include "core/value_buffer.h"
#include "tests/command/command_table_fixture.h"
#include "tests/core/test_molecules.h"
#include "lexory/ids.h"

namespace {

using cmdtable_test::B;
using cmdtable_test::Real;
using cmdtable_test::SetRepliesTagged;
using cmdtable_test::Word;

// Strings in binary records end with a zero byte, which a plain std::string built from the literal
// would leave out.
std::string Str(const char* text) { return std::string(text) + '\0'; }

// The list outlives each test, so SetUp() empties it after building the structure. It keeps the
// items in the order in which they were announced, repeats included.
std::vector<int32_t>& AtomItemAnnouncements() {
  static std::vector<int32_t> announced;
  return announced;
}

void RecordAnnouncement(int32_t item) { AtomItemAnnouncements().push_back(item); }

// These counters are global because the view that raises them is a static object shared by the
// tests. SetUp() sets them back to 0.
int g_invalidations = 0;
int g_redraws = 0;
TreeNode* g_selection = nullptr;

// An atom's basisSet is an index into this array, so 0 is STO-3G and 1 is 6-31G. An atom without a
// basis set holds -1.
const char* const kBasisSets[] = {"STO-3G", "6-31G"};
const char* const kShells[] = {"s", "p", "d", "f"};
// Each type name takes five bytes, padded with zeros, and an atom's typeIndex counts these entries
// from 0.
const char kTypeEntries[] = {'C', 'T', 0, 0, 0, 'N', 0, 0, 0, 0, 'O', 0, 0, 0, 0};

struct TwoBasisSets : BasisSetNames {
  // An index outside the array gives null, which the item shows as "None" for an atom whose
  // basisSet is -1.
  const char* Name(int32_t index) override { return index >= 0 && index < 2 ? kBasisSets[index] : nullptr; }
  int32_t Find(const char* name) override {
    for (int32_t i = 0; i < 2; ++i)
      if (std::strcmp(kBasisSets[i], name) == 0) return i;
    // An unknown name gives -1, and the basis set item stores that value instead of refusing the
    // name.
    return -1;
  }
};
TwoBasisSets g_basisSets;

// An atom's extraFunction is one more than the index used here, because 0 means no extra function.
// The value 3 therefore reads as "d", which is index 2.
struct FourShells : ShellTypes {
  const char* Name(int32_t type) override { return type >= 0 && type < 4 ? kShells[type] : nullptr; }
  int32_t Find(const char* name) override {
    for (int32_t i = 0; i < 4; ++i)
      if (std::strcmp(kShells[i], name) == 0) return i;
    return -1;
  }
};
FourShells g_shells;

struct ThreeTypeNames : TypeNameTables {
  // The 3 is the number of entries, so a typeIndex of 7 lies outside the table and reads as " **".
  TypeNameTable Current() override { return TypeNameTable{kTypeEntries, 3}; }
};
ThreeTypeNames g_typeNames;

// The view and the residue labels as the atom items see them.
struct CountingView : ViewRequests {
  // The write test expects exactly one call per assignment, so this has to count and not just note
  // that a redraw was asked for.
  void RequestRedraw() override { ++g_redraws; }
  void InvalidateView() override { ++g_invalidations; }
};
struct NameNumberLabels : ResidueLabels {
  std::string LabelText(const ResidueNode* residue) override {
    return std::string(GetPooledString(residue->nameOffset)) + " " + std::to_string(residue->sequenceNumber);
  }
};
// The roles are given pointers to these objects, which is why they are static and not members of
// the fixture.
CountingView g_view;
NameNumberLabels g_residueLabels;

// Molecule 1: residue ALA (N, CA, C, O) and residue GLY (N, CA, C), a peptide
// chain; molecule 2: water (O, H, H); molecule 3: a three-membered ring.
class AtomItemsTest : public test_molecules::StructureTest {
 protected:
  // Command state comes first, then the roles that the items ask for names and redraws, then the
  // variables and the structure. The announcement callbacks go in last, so that building the
  // structure is not recorded.
  void SetUp() override {
    StructureTest::SetUp();
    // A fresh bench drops the replies and settings that an earlier test left behind.
    B() = cmdtable_test::Bench{};
    ResetCommandState();
    SetMessageBoxPresenter(&boxes_);
    SetAdviseTransport(&transport_);
    InstallItemChangeDelivery();
    SetCommandTextSource(cmdtable_test::Text);
    SetBoolWordIds(9680, 9696);
    AllocateStateVariableTable();
    InitScriptContexts();
    SetRepliesTagged(false);
    ResetChangeMask();
    ShellTypesRole().Install(&g_shells);
    TypeNameTablesRole().Install(&g_typeNames);
    ViewRequestsRole().Install(&g_view);
    ResidueLabelsRole().Install(&g_residueLabels);
    BasisSetNamesRole().Install(&g_basisSets);
    g_invalidations = 0;
    g_redraws = 0;
    g_selection = nullptr;
    RegisterAtomVariables();
    Build();
    // Building the molecules leaves changes waiting. They are delivered here, before the callbacks
    // exist, so that a test sees its own changes alone.
    FlushChangeNotifications();
    // Callbacks are added for the whole range of table items, so an unexpected announcement shows
    // up as well as an expected one.
    for (int32_t item = kFirstTableItem; item <= kLastTableItem; ++item) AddChangeCallback(item, RecordAnnouncement);
    AtomItemAnnouncements().clear();
  }

  // The roles outlive the fixture, so each one installed in SetUp() is emptied again and the next
  // test starts without them.
  void TearDown() override {
    ItemChanges().Install(nullptr);
    ViewRequestsRole().Install(nullptr);
    ResidueLabelsRole().Install(nullptr);
    BasisSetNamesRole().Install(nullptr);
    ShellTypesRole().Install(nullptr);
    TypeNameTablesRole().Install(nullptr);
    ResetChangeMask();
    ResetCommandState();
    ResetValueBuffers();
    StructureTest::TearDown();
  }

  AtomNode* Named(TreeNode* parent, int element, const char* name, double x, double y, double z) {
    AtomNode* atom = NewAtom(parent, element);
    // The atom keeps an offset into the string pool and not the text itself. Offset 0 stands for
    // no name.
    atom->nameOffset = InternString(name);
    test_molecules::Place(atom, x, y, z);
    return atom;
  }

  // Atoms are numbered within their molecule in the order of creation, so the protein runs N 1, CA
  // 2, C 3, O 4, N 5, CA 6, C 7. The indices in the tests give the atom first and then the
  // molecule: (2, 1) is the CA of ALA, held in ca1_.
  void Build() {
    protein_ = Molecule("protein");
    ala_ = Residue(protein_, "ALA");
    n1_ = Named(ala_, test_molecules::kN, "N", 2, 0, -1.5);
    ca1_ = Named(ala_, test_molecules::kC, "CA", 1, 0, -1.5);
    c1_ = Named(ala_, test_molecules::kC, "C", 1, 0, 0);
    o1_ = Named(ala_, test_molecules::kO, "O", 1.5, -1, 0.5);
    gly_ = Residue(protein_, "GLY");
    // Seen from here the chain has easy torsions. N, CA, C of ALA and this N all lie in the plane
    // y = 0 in a zigzag, so psi of ALA is 180. The C of GLY leaves that plane at a right angle, so
    // phi of GLY is 90 in size.
    n2_ = Named(gly_, test_molecules::kN, "N", 0, 0, 0);
    ca2_ = Named(gly_, test_molecules::kC, "CA", 0, 0, 1.5);
    c2_ = Named(gly_, test_molecules::kC, "C", 0, 1, 1.5);
    test_molecules::Bond(n1_, ca1_);
    test_molecules::Bond(ca1_, c1_);
    test_molecules::Bond(c1_, o1_, kBondDouble);
    test_molecules::Bond(c1_, n2_);
    test_molecules::Bond(n2_, ca2_);
    test_molecules::Bond(ca2_, c2_);
    MoleculeNode* water = Molecule("water");
    waterO_ = NewAtom(water, test_molecules::kO);
    test_molecules::Bond(waterO_, NewAtom(water, test_molecules::kH));
    test_molecules::Bond(waterO_, NewAtom(water, test_molecules::kH));
    ring_ = RingOf(3);
  }

  // The bare value text of one element (i, j) of an item.
  std::string TextOf(int32_t item, const char* indices) {
    // Old replies are dropped first, since the answer is taken from the back of the list and a
    // stale one could pass for it.
    B().replies.clear();
    int32_t error = cmdtable_test::ErrorOf([&] {
      // The argument buffer is in text form, so the indices are parsed as they would be from a
      // typed command.
      ValueBuffer arguments(true);
      AppendValueString(&arguments, indices);
      SendVariableValue(item, 1, &arguments, true);
    });
    // An error comes back as text, so a table of expected strings can cover refusals as well as
    // values.
    if (error) return "error " + std::to_string(error);
    return B().replies.empty() ? "<no reply>" : B().replies.back().bytes;
  }

  // The value bytes of the binary reply record of one element (after the
  // length, item number and two index words).
  std::string BytesOf(int32_t item, const char* indices) {
    std::string record = cmdtable_test::BinaryReply(item, indices);
    // The header is four words of 4 bytes: length, item number and two indices. An error text or a
    // record too short to hold the header is returned whole, so that the failed comparison shows
    // what arrived.
    if (record.rfind("error", 0) == 0 || record.size() < 16) return record;
    return record.substr(16);
  }

  MoleculeNode* protein_ = nullptr;
  ResidueNode* ala_ = nullptr;
  ResidueNode* gly_ = nullptr;
  AtomNode *n1_ = nullptr, *ca1_ = nullptr, *c1_ = nullptr, *o1_ = nullptr;
  AtomNode *n2_ = nullptr, *ca2_ = nullptr, *c2_ = nullptr;
  AtomNode* waterO_ = nullptr;
  std::vector<AtomNode*> ring_;
  cmdtable_test::ReplyBoxes boxes_;
  cmdtable_test::ReplyTransport transport_;
};

TEST_F(AtomItemsTest, ReadsEveryAtomItemInTextAndBinaryForm) {
  ca1_->charge = 0.25;
  ca1_->basisSet = 1;
  // The colour index shares its word with the kProjectAgain flag, which is kept. Index 4 is red,
  // and the binary form sends the index plus one, here 5.
  ca1_->point.colourWord = (ca1_->point.colourWord & kProjectAgain) | 4;
  ca1_->extraFunction = 3;
  ca1_->extraFunctionValue = 0.5;
  // The label mode is a field inside the flags, so its bits are cleared before the new mode is set
  // and the other flags stay.
  ca1_->flags = (ca1_->flags & ~kAtomLabelModeMask) | kLabelName;
  ca1_->mass = 13.5;
  ca1_->parameterA = 1.25;
  ca1_->parameterB = -2.5;
  ca1_->typeIndex = 1;
  // Only three type names exist, so this index has no name and must read as " **" instead of
  // reaching past the table.
  o1_->typeIndex = 7;
  ca1_->formalCharge = -1;
  ca1_->gradient[0] = 0.5;
  ca1_->gradient[1] = -0.25;
  ca1_->gradient[2] = 2;
  ca1_->velocity[0] = 1;
  ca1_->velocity[1] = 2;
  ca1_->velocity[2] = 3;
  // -1 is the value for no basis set, and the atom must read as "None".
  n1_->basisSet = -1;
  struct Case {
    int32_t item;
    const char* indices;
    std::string text;
    // These are the expected value bytes after the record header. Numbers with several parts are
    // simply joined, and a neighbour is its atom number, its molecule number and the bond letter
    // as a string.
    std::string bytes;
  } cases[] = {
      {kItemAtomBasisSet, "(2, 1)", "6-31G", Str("6-31G")},
      {kItemAtomBasisSet, "(1, 1)", "None", Str("None")},
      {kItemAtomCharge, "(2, 1)", "0.25", Real(0.25)},
      {kItemAtomColor, "(2, 1)", "red", Word(5)},
      {kItemAtomColor, "(1, 1)", "blue", Word(2)},  // nitrogen, by element
      {kItemAtomExtraBasis, "(2, 1)", "d, 0.5", Str("d") + Real(0.5)},
      {kItemAtomExtraBasis, "(1, 1)", "none", Str("none")},
      {kItemAtomLabel, "(2, 1)", "CA", Str("CA")},
      {kItemAtomMass, "(2, 1)", "13.5", Real(13.5)},
      {kItemAtomName, "(2, 1)", "CA", Str("CA")},
      {kItemAtomName, "(1, 2)", "-", Str("-")},
      {kItemAtomParameterA, "(2, 1)", "1.25", Real(1.25)},
      {kItemAtomParameterB, "(2, 1)", "-2.5", Real(-2.5)},
      {kItemAtomType, "(2, 1)", "N", Str("N")},
      {kItemAtomType, "(4, 1)", " **", Str(" **")},
      {kItemAtomicNumber, "(2, 1)", "6", Word(6)},
      {kItemAtomicSymbol, "(1, 2)", "O", Str("O")},
      {kItemChirality, "(2, 1)", "A", Str("A")},
      {kItemCoordinates, "(2, 1)", "1, 0, -1.5", Real(1) + Real(0) + Real(-1.5)},
      {kItemCoordination, "(3, 1)", "3", Word(3)},
      {kItemFormalCharge, "(2, 1)", "-1", Word(-1)},
      {kItemGradient, "(2, 1)", "0.5, -0.25, 2", Real(0.5) + Real(-0.25) + Real(2)},
      {kItemIsUnitedAtom, "(2, 2)", "false", Word(0)},
      {kItemIsRingAtom, "(2, 1)", "false", Word(0)},
      {kItemIsRingAtom, "(1, 3)", "true", Word(1)},
      {kItemNeighbors, "(3, 1)", "2, 1, s, 4, 1, d, 5, 1, s",
       Word(2) + Word(1) + Str("s") + Word(4) + Word(1) + Str("d") + Word(5) + Word(1) + Str("s")},
      {kItemNeighbors, "(1, 3)", "2, 3, s, 3, 3, s", Word(2) + Word(3) + Str("s") + Word(3) + Word(3) + Str("s")},
      {kItemVelocity, "(2, 1)", "1, 2, 3", Real(1) + Real(2) + Real(3)},
  };
  // Both forms are read from the same atom state, so a difference between them comes from the
  // formatting and not from the data.
  for (const Case& c : cases) {
    SCOPED_TRACE(GetItemName(c.item) + c.indices);
    EXPECT_EQ(TextOf(c.item, c.indices), c.text);
    EXPECT_EQ(BytesOf(c.item, c.indices), c.bytes);
  }
}

TEST_F(AtomItemsTest, TaggedRepliesNameTheElement) {
  // Tagging puts the item name and the indices in front of a text reply. The binary record below
  // has five words, hence its length of 20, which counts the length word too.
  SetRepliesTagged(true);
  EXPECT_EQ(TextOf(kItemAtomicNumber, "(1, 2)"), "atomic-number(1, 2) = 8");
  // The binary record carries the indices asked for.
  EXPECT_EQ(cmdtable_test::BinaryReply(kItemAtomicNumber, "(1, 2)"),
            Word(20) + Word(kItemAtomicNumber) + Word(1) + Word(2) + Word(8));
}

TEST_F(AtomItemsTest, WritesEveryWritableItemInTextAndBinaryForm) {
  struct Case {
    int32_t item;
    const char* text;   // after "(2, 1) = "
    std::string bytes;  // after the two index words
    // The mask is compared for equality, so an extra bit fails as surely as an absent one. Colour,
    // formal charge and gradient leave no bit, though they still ask for a redraw.
    uint32_t bits;      // change bits the assignment leaves
    // The check looks at the atom itself and not at a reply, so a fault in reading cannot hide one
    // in writing.
    std::function<bool(const AtomNode*)> stored;
  } cases[] = {
      {kItemAtomBasisSet, "STO-3G", Str("STO-3G"), kChangeBasisSets,
       [](const AtomNode* a) { return a->basisSet == 0; }},
      {kItemAtomBasisSet, "unknown", Str("unknown"), kChangeBasisSets,
       [](const AtomNode* a) { return a->basisSet == -1; }},
      {kItemAtomCharge, "0.75", Real(0.75), kChangeCharges,
       [](const AtomNode* a) { return a->charge == 0.75 && HasCharges(); }},
      {kItemAtomColor, "green", Word(3), 0,
       [](const AtomNode* a) { return (a->point.colourWord & kColourIndexMask) == 2; }},
      {kItemAtomExtraBasis, "p, 2.5", Str("p") + Real(2.5), kChangeBasisSets,
       [](const AtomNode* a) { return a->extraFunction == 2 && a->extraFunctionValue == 2.5; }},
      {kItemAtomMass, "14.5", Real(14.5), kChangeMasses,
       [](const AtomNode* a) { return a->mass == 14.5 && (a->flags & kAtomMassSet) != 0; }},
      {kItemAtomName, "CB", Str("CB"), kChangeAtomNames,
       [](const AtomNode* a) { return std::string(GetPooledString(a->nameOffset)) == "CB"; }},
      {kItemAtomParameterA, "3.5", Real(3.5), kChangeParameterA,
       [](const AtomNode* a) { return a->parameterA == 3.5; }},
      {kItemAtomParameterB, "-4", Real(-4), kChangeParameterB, [](const AtomNode* a) { return a->parameterB == -4; }},
      {kItemAtomType, "o", Str("o"), kChangeAtomTypes, [](const AtomNode* a) { return a->typeIndex == 2; }},
      {kItemAtomicNumber, "7", Word(7), kChangeElements | kChangeMasses,
       [](const AtomNode* a) {
         // A new element brings its own mass and clears the mark of a mass set by hand. That is
         // why this case expects the mass bit beside the element bit.
         return a->element == 7 && a->mass == element_access::Mass(7) && (a->flags & kAtomMassSet) == 0;
       }},
      {kItemCoordinates, "1.5, -2, 3", Real(1.5) + Real(-2) + Real(3), kChangePositions,
       [](const AtomNode* a) { return a->point.x == 1.5 && a->point.y == -2 && a->point.z == 3; }},
      {kItemCoordinates, "(1.5, -2, 3)", Real(1.5) + Real(-2) + Real(3), kChangePositions,
       [](const AtomNode* a) { return a->point.x == 1.5 && a->point.y == -2 && a->point.z == 3; }},
      {kItemFormalCharge, "-2", Word(-2), 0, [](const AtomNode* a) { return a->formalCharge == -2; }},
      {kItemGradient, "0.5, 0.25, -1", Real(0.5) + Real(0.25) + Real(-1), 0,
       [](const AtomNode* a) { return a->gradient[0] == 0.5 && a->gradient[1] == 0.25 && a->gradient[2] == -1; }},
      {kItemVelocity, "4, 5, 6", Real(4) + Real(5) + Real(6), kChangeVelocities,
       [](const AtomNode* a) { return a->velocity[0] == 4 && a->velocity[1] == 5 && a->velocity[2] == 6; }},
  };
  const AtomNode original = *ca1_;
  for (const Case& c : cases) {
    // Each value goes through the text parser and through the binary reader, and both must leave
    // the same atom, change bits and redraw count.
    for (bool text : {true, false}) {
      SCOPED_TRACE(GetItemName(c.item) + " = " + c.text + (text ? " (text)" : " (binary)"));
      *ca1_ = original;
      // The mark that charges are present is cleared here, so the charge case proves that the
      // assignment itself sets it.
      SetChargesPresent(0);
      ResetChangeMask();
      g_redraws = 0;
      // The text form names the element as "(2, 1) = ", while the binary form puts two index words
      // in front of the value.
      int32_t error = text ? cmdtable_test::Assign(c.item, (std::string("(2, 1) = ") + c.text).c_str())
                           : cmdtable_test::AssignBytes(c.item, Word(2) + Word(1) + c.bytes);
      // A refused assignment stops the test at once, because the checks after it would only repeat
      // the same failure.
      ASSERT_EQ(error, 0);
      EXPECT_TRUE(c.stored(ca1_));
      EXPECT_EQ(GetChangeMask() & ~0u, c.bits);
      EXPECT_EQ(g_redraws, 1);
    }
  }
  *ca1_ = original;
}

// A write tells which index was wrong, the molecule or the atom, and refuses 0 because numbering
// starts at 1. A read gives one common error for any element that does not exist.
TEST_F(AtomItemsTest, RefusesBadIndices) {
  struct Case {
    const char* what;
    std::function<int32_t()> run;
    int32_t error;
  } cases[] = {
      {"set in a missing molecule", [] { return cmdtable_test::Assign(kItemAtomCharge, "(1, 9) = 1"); },
       kErrNoMoleculeNumber},
      {"set of a missing atom", [] { return cmdtable_test::Assign(kItemAtomCharge, "(9, 1) = 1"); }, kErrNoAtomNumber},
      {"binary set of a missing atom",
       [] { return cmdtable_test::AssignBytes(kItemAtomCharge, Word(9) + Word(1) + Real(1)); }, kErrNoAtomNumber},
      {"index 0", [] { return cmdtable_test::Assign(kItemAtomCharge, "(0, 1) = 1"); }, kErrBadIndex},
      {"read-only item", [] { return cmdtable_test::Assign(kItemAtomLabel, "(1, 1) = x"); }, kErrReadOnly},
      {"read-only residue item", [] { return cmdtable_test::Assign(kItemResidueName, "(1, 1) = x"); }, kErrReadOnly},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.error) << c.what;
  // A get of an element that does not exist is refused by the caller.
  struct Missing {
    // The limits come from the structure: the protein has seven atoms and two residues, and the
    // water has three atoms and no residue.
    int32_t item;
    const char* indices;
  } missing[] = {
      {kItemAtomCharge, "(9, 1)"},  {kItemAtomCharge, "(1, 9)"},  {kItemResidueName, "(3, 1)"},
      {kItemResidueName, "(1, 2)"}, {kItemCoordinates, "(4, 2)"},
  };
  for (const Missing& m : missing)
    EXPECT_EQ(TextOf(m.item, m.indices), "error " + std::to_string(kErrNoSuchElement)) << m.indices;
  // The atom count takes a molecule number alone. With three molecules, 0 and 4 are the first
  // values outside the range on either side.
  for (const char* indices : {"(0)", "(4)"})
    EXPECT_EQ(TextOf(kItemAtomCount, indices), "error " + std::to_string(kErrNoSuchElement)) << indices;
}

TEST_F(AtomItemsTest, RefusesBadValuesAndKeepsTheOldOne) {
  struct Case {
    int32_t item;
    // Several cases fail only after a good start, such as "1, 2, 4000" with two valid coordinates.
    // The atom must still be unchanged, so values are checked before the first one is stored.
    const char* arguments;
    int32_t error;
  } cases[] = {
      {kItemFormalCharge, "(2, 1) = 4", kErrAtomValue},
      {kItemFormalCharge, "(2, 1) = many", kErrAtomValue},
      {kItemAtomicNumber, "(2, 1) = 104", kErrAtomValue},
      {kItemAtomicNumber, "(2, 1) = carbon", kErrAtomValue},
      {kItemAtomName, "(2, 1) = ABCDE", kErrTextTooLong},
      {kItemAtomName, "(2, 1) = \"C A\"", kErrAtomNameBlank},  // the files would keep only "C"
      {kItemAtomType, "(2, 1) = ZZ", kErrTypeNameUnknown},
      {kItemAtomType, "(2, 1) = CTXYZ", kErrTextTooLong},
      {kItemAtomColor, "(2, 1) = mauve", kErrColourWordUnknown},
      {kItemAtomCharge, "(2, 1) = 200", 12336},
      {kItemAtomMass, "(2, 1) = -1", 12336},
      {kItemCoordinates, "(2, 1) = 1, 2", kErrArgumentMissing},
      {kItemCoordinates, "(2, 1) = 1, 2, 4000", 12336},
      {kItemAtomExtraBasis, "(2, 1) = q, 1", kErrAtomValue},
      {kItemAtomExtraBasis, "(2, 1) = s, 0", 12336},
      {kItemAtomCharge, "(2, 1) = 1 2", kErrTextLeftOver},
      {kItemChirality, "(2, 1) = R", kNoChiralCentreError},
      {kItemChirality, "(2, 1) = X", kBadChiralityTextError},
  };
  AtomNode original;
  // The copy is made byte by byte, padding included, so that memcmp below can compare the whole
  // object.
  std::memcpy(&original, ca1_, sizeof original);
  for (const Case& c : cases) {
    // The atom is restored for each case, so one that did change it cannot make the following
    // cases fail too.
    std::memcpy(ca1_, &original, sizeof original);
    EXPECT_EQ(cmdtable_test::Assign(c.item, c.arguments), c.error) << c.arguments;
    EXPECT_EQ(std::memcmp(ca1_, &original, sizeof original), 0) << c.arguments << " changed the atom";
  }
  // The binary form has no colour word to look up, but a number outside the colours is refused
  // with the same error.
  EXPECT_EQ(cmdtable_test::AssignBytes(kItemAtomColor, Word(2) + Word(1) + Word(13)), kErrColourWordUnknown);
}

TEST_F(AtomItemsTest, AtomicNumberKeepsTheValenceUnlessIonsAreAllowed) {
  // The same element changes nothing and announces nothing.
  ca1_->mass = 13.5;
  // The mass of 13.5 is marked as set by hand. Assigning the element that the atom already has
  // must not replace it with the mass from the element table.
  ca1_->flags |= kAtomMassSet;
  ASSERT_EQ(cmdtable_test::Assign(kItemAtomicNumber, "(2, 1) = 6"), 0);
  EXPECT_EQ(ca1_->mass, 13.5);
  EXPECT_EQ(GetChangeMask(), 0u);
  // Announcements wait until they are flushed, so the empty list below means something only after
  // this call.
  FlushChangeNotifications();
  EXPECT_TRUE(AtomItemAnnouncements().empty());

  // Hydrogen cannot carry the two bonds of CA.
  EXPECT_EQ(cmdtable_test::Assign(kItemAtomicNumber, "(2, 1) = 1"), kValenceExceededMessage);
  // The refusal must come before the element is stored, leaving the atom a carbon.
  EXPECT_EQ(ca1_->element, test_molecules::kC);
  int32_t allowIons = 1;
  // The item is bound to the local variable, so it reads as 1 for the next assignment. With ions
  // allowed the valence check no longer stops hydrogen from having two bonds.
  RegisterBooleanVariable(kItemAllowIons, &allowIons, kItemVariable | kItemWritable);
  // The mark is cleared first, so that finding it set afterwards shows that the element change
  // made it.
  ala_->flags &= ~kResidueModified;
  ASSERT_EQ(cmdtable_test::Assign(kItemAtomicNumber, "(2, 1) = 1"), 0);
  EXPECT_EQ(ca1_->element, 1);
  EXPECT_NE(ala_->flags & kResidueModified, 0u);
}

TEST_F(AtomItemsTest, ChiralityInvertsAStereoCentre) {
  // A building role whose one centre flips between S and R.
  struct FlippingCentre : StructureBuilding {
    char label = 'S';
    int inversions = 0;
    char AtomChirality(AtomNode*) override { return label; }
    bool IsStereoCentreCandidate(AtomNode*) override { return true; }
    // The count tells a real inversion from an assignment that found the label already right.
    void InvertStereoCentre(AtomNode*) override {
      ++inversions;
      label = label == 'S' ? 'R' : 'S';
    }
  };
  // The object is static because the role still points to it when the test body returns.
  static FlippingCentre centre;
  // A static object keeps its state when the test is repeated, so label and count are set back by
  // hand.
  centre = FlippingCentre{};
  StructureBuildingRole().Install(&centre);
  int& inversions = centre.inversions;
  EXPECT_EQ(TextOf(kItemChirality, "(2, 1)"), "S");
  // The centre reads S, so asking for R needs one inversion. The item does not store the letter;
  // it turns the centre and reads the label back from the building role.
  ASSERT_EQ(cmdtable_test::Assign(kItemChirality, "(2, 1) = R"), 0);
  EXPECT_EQ(inversions, 1);
  EXPECT_EQ(TextOf(kItemChirality, "(2, 1)"), "R");
  EXPECT_EQ(GetChangeMask(), kChangeChirality);
  // The centre is already R, so the count stays at 1. Inverting here would turn it back to S.
  ASSERT_EQ(cmdtable_test::AssignBytes(kItemChirality, Word(2) + Word(1) + Str("R")), 0);
  EXPECT_EQ(inversions, 1);
  FlushChangeNotifications();
  // Two assignments were made but only one changed the centre, and one announcement comes out.
  EXPECT_EQ(AtomItemAnnouncements(), std::vector<int32_t>{kItemChirality});
}

// Both spellings clear the name to offset 0, and a dash is also what reading an unnamed atom
// gives, so a value that was read can be written back.
TEST_F(AtomItemsTest, AtomNameDashOrEmptyRemovesTheName) {
  for (const char* value : {"-", "\"\""}) {
    ca1_->nameOffset = InternString("CA");
    // Removing a name counts as a change of the residue. The mark is cleared for each spelling, so
    // that the second cannot pass on the strength of the first.
    ala_->flags &= ~kResidueModified;
    ASSERT_EQ(cmdtable_test::Assign(kItemAtomName, (std::string("(2, 1) = ") + value).c_str()), 0) << value;
    EXPECT_EQ(ca1_->nameOffset, 0u) << value;
    EXPECT_EQ(TextOf(kItemAtomName, "(2, 1)"), "-") << value;
    EXPECT_NE(ala_->flags & kResidueModified, 0u) << value;
  }
}

TEST_F(AtomItemsTest, AtomColourByElementAndItsImmediateAnnouncement) {
  ca1_->point.colourWord = kProjectAgain | 4;
  ASSERT_EQ(cmdtable_test::Assign(kItemAtomColor, "(2, 1) = by-element"), 0);
  EXPECT_EQ(ca1_->point.colourWord & kColourIndexMask, kColourByElement);
  // The flag lies in the same word as the colour index, and writing the colour must not wipe it.
  EXPECT_NE(ca1_->point.colourWord & kProjectAgain, 0u);
  EXPECT_EQ(TextOf(kItemAtomColor, "(2, 1)"), "cyan");  // carbon's colour
  // No flush comes before this check: the colour item is announced during the assignment itself,
  // unlike the items that wait in the change mask.
  EXPECT_EQ(AtomItemAnnouncements(), std::vector<int32_t>{kItemAtomColor});
  // Every atom in one statement: one announcement.
  AtomItemAnnouncements().clear();
  std::string words = "=";
  // Without indices the statement needs one value per atom. The workspace has 7 + 3 + 3 = 13 of
  // them, so the text lists "red" 13 times.
  for (size_t k = 0; k < test_molecules::AtomsOf(GetWorkspace()).size(); ++k) words += k ? ", red" : " red";
  ASSERT_EQ(cmdtable_test::Assign(kItemAtomColor, words.c_str()), 0);
  EXPECT_EQ(AtomItemAnnouncements(), std::vector<int32_t>{kItemAtomColor});
  EXPECT_EQ(TextOf(kItemAtomColor, "(3, 3)"), "red");
  ASSERT_EQ(cmdtable_test::Assign(kItemAtomColor, "(2, 1) = by-element"), 0);
  // The same colour again is no change.
  AtomItemAnnouncements().clear();
  // The word is accepted in capitals, and since the atom already has this colour nothing is
  // announced.
  ASSERT_EQ(cmdtable_test::Assign(kItemAtomColor, "(2, 1) = BY-ELEMENT"), 0);
  EXPECT_TRUE(AtomItemAnnouncements().empty());
}

TEST_F(AtomItemsTest, EveryAtomTakesItsOwnValueAndIsAnnouncedOnce) {
  // Index -1: the numbered atoms in pre-order, one value each.
  std::string values;
  std::vector<AtomNode*> atoms = test_molecules::AtomsOf(GetWorkspace());
  for (size_t k = 0; k < atoms.size(); ++k)
    values += (k ? ", " : "") + std::to_string(k) + ", 0, " + std::to_string(-static_cast<int>(k));
  // The k-th atom in tree order gets (k, 0, -k), so a value given to the wrong atom shows at once.
  ASSERT_EQ(cmdtable_test::Assign(kItemCoordinates, ("= " + values).c_str()), 0);
  for (size_t k = 0; k < atoms.size(); ++k) {
    EXPECT_EQ(atoms[k]->point.x, static_cast<double>(k));
    EXPECT_EQ(atoms[k]->point.z, -static_cast<double>(k));
  }
  // The centres follow the atoms.
  double mass = 0, x = 0;
  // A residue's point is the centre of mass of its atoms. It is worked out here from the four ALA
  // atoms and must match what the assignment stored.
  for (TreeNode* n = ala_->firstChild; n; n = n->nextSibling) {
    auto* a = static_cast<AtomNode*>(n);
    mass += a->mass;
    x += a->mass * a->point.x;
  }
  EXPECT_NEAR(ala_->point.x, x / mass, 1e-12);
  FlushChangeNotifications();
  // All 13 atoms were written, yet the item is announced once. Counting one item leaves room for
  // others that may be announced along with it.
  EXPECT_EQ(std::count(AtomItemAnnouncements().begin(), AtomItemAnnouncements().end(), kItemCoordinates), 1);

  // An error on one atom ends the walk; the atoms before it keep their values.
  for (AtomNode* a : atoms) a->formalCharge = 0;
  // The third value, 9, is out of range and ends the walk there. The first two atoms keep 1 and
  // -1, and the fourth never gets its value. The error differs from the one for a single atom.
  EXPECT_EQ(cmdtable_test::Assign(kItemFormalCharge, "= 1, -1, 9, 1"), kErrEveryAtomValue);
  EXPECT_EQ(atoms[0]->formalCharge, 1);
  EXPECT_EQ(atoms[1]->formalCharge, -1);
  EXPECT_EQ(atoms[2]->formalCharge, 0);
  EXPECT_EQ(atoms[3]->formalCharge, 0);
  // Too few values: the atoms that got one keep it.
  EXPECT_EQ(cmdtable_test::Assign(kItemFormalCharge, "= 2"), kErrArgumentMissing);
  // One value was given for 13 atoms. The first atom took it before the list ran out, so a failed
  // statement can still have changed part of the structure.
  EXPECT_EQ(atoms[0]->formalCharge, 2);
}

TEST_F(AtomItemsTest, ResidueItems) {
  ca1_->charge = 0.25;
  o1_->charge = -0.5;
  // The point is set by hand to values that do not fit the atoms. Reading (1, 2, 3) back shows
  // that the item reports the stored centre and does not compute a new one.
  ala_->point.x = 1;
  ala_->point.y = 2;
  ala_->point.z = 3;
  // One atom is selected before the torsions are measured, so that a measurement which clears or
  // borrows the selection would be noticed.
  n1_->flags |= kAtomSelected;
  struct Case {
    int32_t item;
    const char* indices;
    std::string text;
    std::string bytes;
  } cases[] = {
      {kItemResidueName, "(1, 1)", "ALA", Str("ALA")},
      {kItemResidueName, "(2, 1)", "GLY", Str("GLY")},
      {kItemResidueLabel, "(2, 1)", "GLY 2", Str("GLY 2")},
      {kItemResidueAtomCharge, "(1, 1)", "-0.25", Real(-0.25)},
      {kItemResidueCenter, "(1, 1)", "1, 2, 3", Real(1) + Real(2) + Real(3)},
      {kItemResiduePsi, "(1, 1)", "180", Real(180)},  // N, CA, C, next N: trans
      {kItemResiduePhi, "(1, 1)", "0", Real(0)},      // no previous residue
      {kItemResiduePsi, "(2, 1)", "0", Real(0)},      // no next residue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetItemName(c.item) + c.indices);
    EXPECT_EQ(TextOf(c.item, c.indices), c.text);
    EXPECT_EQ(BytesOf(c.item, c.indices), c.bytes);
  }
  // Previous C, N, CA, C at right angles.
  EXPECT_NEAR(std::fabs(std::stod(TextOf(kItemResiduePhi, "(2, 1)"))), 90.0, 1e-9);
  // Measuring leaves the selection as it was.
  EXPECT_NE(n1_->flags & kAtomSelected, 0u);
  // The other atoms that phi and psi pass through must not be left selected either.
  for (AtomNode* a : {ca1_, c1_, n2_, ca2_, c2_}) EXPECT_EQ(a->flags & kAtomSelected, 0u);
  // A missing backbone atom gives 0.
  ca2_->nameOffset = InternString("CB");
  // Backbone atoms are found by name. With its CA renamed the residue has no complete set of four,
  // and the angle reads 0 instead of an error.
  EXPECT_EQ(TextOf(kItemResiduePhi, "(2, 1)"), "0");
  // An empty residue name reads as a dash.
  gly_->nameOffset = 0;
  EXPECT_EQ(TextOf(kItemResidueName, "(2, 1)"), "-");
}

TEST_F(AtomItemsTest, CountsByMolecule) {
  EXPECT_EQ(TextOf(kItemAtomCount, "(1)"), "7");
  EXPECT_EQ(TextOf(kItemAtomCount, "(2)"), "3");
  EXPECT_EQ(TextOf(kItemResidueCount, "(1)"), "2");
  // Water has no residues, which is a valid count of 0 and not an error, because the molecule
  // itself exists.
  EXPECT_EQ(TextOf(kItemResidueCount, "(2)"), "0");
  B().replies.clear();
  // The molecule count has no indices, so no argument buffer is passed. The binary record of the
  // atom counts further down is six words long, hence its 24 bytes.
  SendVariableValue(kItemMoleculeCount, 1, nullptr, true);
  ASSERT_FALSE(B().replies.empty());
  EXPECT_EQ(B().replies.back().bytes, "3");
  // The whole vector in binary form: index word -1, then one count per molecule.
  EXPECT_EQ(cmdtable_test::BinaryReply(kItemAtomCount),
            Word(24) + Word(kItemAtomCount) + Word(-1) + Word(7) + Word(3) + Word(3));
}

TEST_F(AtomItemsTest, CountChangesForgetTheAtomLookupCache) {
  for (int32_t item : {kItemAtomCount, kItemMoleculeCount, kItemResidueCount}) {
    int32_t status = 0;
    // These functions take the molecule first and then the atom, the reverse of the command
    // language: (1, 2) is atom 2 of molecule 1, which is ca1_.
    ASSERT_EQ(FindAtomByNumbers(1, 2, GetWorkspace(), &status), ca1_);
    // Having looked up atom 2, the cache can also answer for atom 3. This shows that it is filled
    // before the notification is sent.
    ASSERT_EQ(LookupAtomCache(1, 3, GetWorkspace()), c1_);
    // A change in a count can shift the numbers or free the nodes, so a cache kept beyond it could
    // return the wrong atom.
    NotifyStateVariableChanged(item);
    EXPECT_EQ(LookupAtomCache(1, 3, GetWorkspace()), nullptr) << GetItemName(item);
  }
}

TEST_F(AtomItemsTest, LabelModesFormatTheAtom) {
  ca1_->charge = 0.1234;
  ca1_->parameterB = -1.5;
  ca1_->mass = 12.011;
  ca1_->basisSet = 0;
  ca1_->typeIndex = 0;
  // The gradient label is taken over the molecule and not the atom: sqrt(2 * 9 / (3 * 7)) is about
  // 0.926, with 7 the number of its atoms.
  ca1_->gradient[0] = 3;  // over the seven atoms of the molecule
  SetAtomCustomLabel(ca1_, "my label");
  const TypeNameTable types{kTypeEntries, 3};
  struct Case {
    int32_t mode;
    // The step runs after the atom is restored and changes what a single case needs, so its effect
    // does not reach the next case. It may be empty.
    std::function<void()> prepare;
    // An empty table has no name for any type index, and the label then falls back to "**".
    TypeNameTable table;
    std::string text;
  } cases[] = {
      {kLabelNone, nullptr, types, ""},
      {kLabelSymbol, nullptr, types, "C"},
      {kLabelSymbol, [&] { ca1_->formalCharge = 2; }, types, "C++"},
      {kLabelSymbol, [&] { ca1_->formalCharge = -2; }, types, "C- - "},
      {kLabelName, nullptr, types, "CA"},
      {kLabelNumber, nullptr, types, "2"},
      {kLabelType, nullptr, types, "CT"},
      {kLabelType, nullptr, TypeNameTable{}, "**"},
      {kLabelCharge, nullptr, types, "0.123"},
      {kLabelParameterB, nullptr, types, "-1.500"},
      {kLabelMass, nullptr, types, "12.011"},
      {kLabelBasisSet, nullptr, types, "STO-3G"},
      {kLabelBasisSet,
       [&] {
         // The value 2 is the p shell, since the stored number is one above the shell index. The
         // label adds it to the basis set name with three decimals.
         ca1_->extraFunction = 2;
         ca1_->extraFunctionValue = 0.25;
       },
       types, "STO-3G + p:0.250"},
      {kLabelChirality, nullptr, types, ""},
      // sqrt(2 * 9 / (3 * 7))
      {kLabelGradient, nullptr, types, "0.926"},
      {kLabelCustom, nullptr, types, "my label"},
      {12, nullptr, types, ""},
  };
  // The copy is taken after the custom label and the other values are set, so they are there in
  // each case.
  const AtomNode original = *ca1_;
  for (const Case& c : cases) {
    *ca1_ = original;
    // Calling an empty std::function throws, so the cases without a preparation are skipped here.
    if (c.prepare) c.prepare();
    ca1_->flags = (ca1_->flags & ~kAtomLabelModeMask) | static_cast<uint32_t>(c.mode);
    EXPECT_EQ(FormatAtomLabel(ca1_, c.table), c.text) << "mode " << c.mode;
  }
  // Four bytes hold three characters and the closing zero, so "my label" is cut to "my " and still
  // ends properly.
  char small[4];
  ca1_->flags = (ca1_->flags & ~kAtomLabelModeMask) | kLabelCustom;
  FormatAtomLabel(small, sizeof small, ca1_, types);
  EXPECT_STREQ(small, "my ");
}

TEST_F(AtomItemsTest, AtomLabelsRelabelTheSelectionOrEveryAtom) {
  // Nothing selected: every atom and the default take the mode.
  ASSERT_EQ(cmdtable_test::Assign(kItemAtomLabels, "name"), 0);
  EXPECT_EQ(GetDefaultLabelMode(), kLabelName);
  // The mode is compared as a plain number: 2 is the name label, and 3, used further down, is the
  // number label.
  for (AtomNode* a : test_molecules::AtomsOf(GetWorkspace())) EXPECT_EQ(a->flags & kAtomLabelModeMask, 2u);
  // Two items change and both are announced: first the default mode, then the label of the single
  // atoms. The exact comparison also fixes that order.
  EXPECT_EQ(AtomItemAnnouncements(), (std::vector<int32_t>{kItemAtomLabels, kItemAtomLabel}));
  EXPECT_GE(g_redraws, 1);
  EXPECT_EQ(TextOf(kItemAtomLabel, "(2, 1)"), "CA");
  // New atoms take the default, which the view's display settings pass on
  // to the object tree (stood in here by the recorder).
  test_support::CoreRoles().defaultLabelMode = GetDefaultLabelMode();
  // An atom made after the command must carry the new mode too, or labels would differ between old
  // and new atoms.
  EXPECT_EQ(NewAtom(ala_, test_molecules::kC)->flags & kAtomLabelModeMask, 2u);

  // A selection: only its atoms change.
  InitSelections();
  SelectInCurrentSelection(1, kSelectAtoms, 0, c1_);
  ASSERT_EQ(cmdtable_test::Assign(kItemAtomLabels, "number"), 0);
  EXPECT_EQ(c1_->flags & kAtomLabelModeMask, 3u);
  // ca1_ is not in the selection and keeps the name label from the first command.
  EXPECT_EQ(ca1_->flags & kAtomLabelModeMask, 2u);

  // The program's own setter announces only a change.
  AtomItemAnnouncements().clear();
  // Setting the mode that is already in force must stay silent.
  SetDefaultLabelMode(GetDefaultLabelMode());
  EXPECT_TRUE(AtomItemAnnouncements().empty());
  // The default became "number" although the second command relabelled one selected atom only, so
  // a selection limits which atoms change but not the default.
  EXPECT_EQ(TextOf(kItemAtomLabels, ""), "number");
}

TEST_F(AtomItemsTest, SwitchesAndMargins) {
  // These are the values in force before anything is assigned: a margin of 8, and the residue
  // check off.
  EXPECT_EQ(GetHitMargin(), 8);
  EXPECT_FALSE(GetKnownResidueCheck());
  ASSERT_EQ(cmdtable_test::Assign(kItemKnownResidueCheck, "yes"), 0);
  EXPECT_TRUE(GetKnownResidueCheck());
  // Several words are accepted for a switch, but it reads back in one form: "yes" goes in and
  // "true" comes out.
  EXPECT_EQ(TextOf(kItemKnownResidueCheck, ""), "true");
}

}  // namespace
