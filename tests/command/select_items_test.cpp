// The command-language items of the selection model, read and written through
// the item table, and the announcements that selection changes make.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "command/core_role_owners.h"
#include "command/change_delivery.h"
#include "command/command_state.h"
#include "command/script_contexts.h"
#include "core/item_changes.h"
#include "command/item_values.h"
#include "command/selection_items.h"
#include "command/state_variable_table.h"
#include "core/string_pool.h"
#include "core/text_helpers.h"
#include "core/value_buffer.h"
#include "../core/select_test_fixture.h"
#include "lexory/ids.h"

namespace {

using namespace select_test;

// The map is a function static, so its counts outlive a test and SetUp has to clear them. Reading
// with operator[] inserts a zero for an item that was not announced, which lets a test compare a
// missing item with 0.
std::map<int32_t, int>& SelectAnnouncements() {
  static std::map<int32_t, int> counts;
  return counts;
}
void CountAnnouncement(int32_t item) { ++SelectAnnouncements()[item]; }

// Keep the order: NamesLeadToTheItems compares each entry with its neighbour and expects ascending
// names. SetUp hooks the counter to every item here, so an item left out would read as never
// announced.
const int32_t kAllItems[] = {kItemLineDirectionAngle, kItemLinePlaneAngle,      kItemMoleculeNames,
                             kItemMultipleSelections, kItemNamedSelectionCount, kItemNamedSelectionName,
                             kItemNamedSelectionValue, kItemPlanePlaneAngle,    kItemPointLineDistance,
                             kItemPointPlaneDistance, kItemPointPointDistance,  kItemReorderSelections,
                             kItemSelectSphere,       kItemSelectedAtom,        kItemSelectedAtomCount,
                             kItemSelectionTarget,    kItemSelectionValue};

class SelectItems : public SelectionTest {
 protected:
  // The table is allocated before the variables are registered into it, and the delivery is
  // installed before the callbacks are added, so announcements made in the test body reach the
  // counters.
  void SetUp() override {
    SelectionTest::SetUp();
    AllocateStateVariableTable();
    InitScriptContexts();  // context 0 with its tagged replies
    InstallItemChangeDelivery();
    RegisterSelectionVariables();
    SelectAnnouncements().clear();
    for (int32_t item : kAllItems) AddChangeCallback(item, CountAnnouncement);
  }
  void TearDown() override {
    // Delivery goes first, so that changes made by the rest of the teardown no longer pass through
    // it while the command state is being reset.
    ItemChanges().Install(nullptr);
    ResetCommandState();
    SelectionTest::TearDown();
  }

  // The tagged text reply to a query of the item (with an index text such as
  // "(2)"), or the number of the error it raised.
  std::string Reply(int32_t item, const char* index = "", int32_t* error = nullptr) {
    char text[64];
    // The index is copied into a writable array of 64 bytes. strncpy writes no terminator when the
    // source fills the count, so the last byte is set by hand; a longer index text is cut to 63
    // characters.
    std::strncpy(text, index, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    ValueBuffer* arguments = WrapTextAsValueBuffer(text);
    ValueBuffer output(true);
    int32_t raised = 0;
    {
      ErrorFrame frame;
      try {
        PrintItemAssignment(item, arguments, &output);
      } catch (const NumberedError& e) {
        raised = e.id;
      }
      // Runs after a normal return and after a caught error alike, keeping pushes and pops even.
      // An exception of another type would leave the block before this line.
      PopErrorFrame(1);
    }
    FreeValueBufferHeader(arguments);
    if (error != nullptr) *error = raised;
    // The length comes from the write position, so the text needs no terminator. After an error
    // this holds whatever was written before the throw.
    return std::string(output.data, output.write);
  }

  int32_t Assign(int32_t item, const char* value) {
    int32_t raised = 0;
    ErrorFrame frame;
    try {
      AssignItemFromText(item, value);
    } catch (const NumberedError& e) {
      raised = e.id;
    }
    PopErrorFrame(1);
    return raised;
  }
};

TEST_F(SelectItems, NamesLeadToTheItems) {
  for (int32_t item : kAllItems) {
    std::string name = GetItemName(item);
    ASSERT_FALSE(name.empty()) << item;
    EXPECT_EQ(FindTableItemByName(name.c_str()), item) << name;
    EXPECT_FALSE(LoadResourceText(item | kHelpTextBit).empty()) << name;
    StateVariableEntry* entry = GetItemEntry(item);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->type, kTypeUnknown) << name;
    EXPECT_NE(entry->flags & kItemVariable, 0) << name;
  }
  // The names keep ascending with their numbers.
  for (size_t i = 1; i < std::size(kAllItems); ++i) {
    std::string a = GetItemName(kAllItems[i - 1]), b = GetItemName(kAllItems[i]);
    // The limit is the longer length plus one, so a name that is a prefix of the next still
    // differs at its end: "selected-atom" (13) against "selected-atom-count" (19) is compared with
    // limit 20.
    EXPECT_LT(CompareNoCase(a.c_str(), b.c_str(), std::max(a.size(), b.size()) + 1), 0) << a << " " << b;
  }
}

TEST_F(SelectItems, SwitchesAndLevelAreWritable) {
  EXPECT_EQ(Reply(kItemSelectionTarget), "selection-target = atoms");
  EXPECT_EQ(Assign(kItemSelectionTarget, "residues"), 0);
  EXPECT_EQ(GetSelectionLevel(), kSelectResidues);
  EXPECT_EQ(SelectAnnouncements()[kItemSelectionTarget], 1);
  EXPECT_NE(Assign(kItemSelectionTarget, "chains"), 0);
  EXPECT_EQ(GetSelectionLevel(), kSelectResidues);

  struct Case {
    int32_t item;
    bool (*read)();
  };
  for (const Case& c : {Case{kItemMultipleSelections, IsMultipleSelectionOn}, Case{kItemSelectSphere, IsSelectSphereOn},
                        Case{kItemReorderSelections, IsReorderSelectionsOn}}) {
    // The state is read first and then inverted, so the check does not depend on the starting
    // value.
    const bool before = c.read();
    EXPECT_EQ(Assign(c.item, before ? "false" : "true"), 0) << GetItemName(c.item);
    EXPECT_NE(c.read(), before) << GetItemName(c.item);
    EXPECT_EQ(Reply(c.item), GetItemName(c.item) + " = " + (before ? "false" : "true"));
  }

  // Setting through the program announces only changes.
  SelectAnnouncements().clear();
  // The level is already residues from the assignment above, so only the step to molecules counts.
  // Setting Multiple Selections to its present value adds nothing either, and its toggle gives the
  // single count.
  SetSelectionLevel(kSelectResidues);
  SetSelectionLevel(kSelectMolecules);
  SetMultipleSelection(IsMultipleSelectionOn());
  ToggleMultipleSelection();
  ToggleSelectSphere();
  EXPECT_EQ(SelectAnnouncements()[kItemSelectionTarget], 1);
  EXPECT_EQ(SelectAnnouncements()[kItemMultipleSelections], 1);
  EXPECT_EQ(SelectAnnouncements()[kItemSelectSphere], 1);

  // The factory values come back.
  RestoreFactorySettings(kItemFactorySettings);
  EXPECT_EQ(GetSelectionLevel(), kSelectAtoms);
  EXPECT_FALSE(IsMultipleSelectionOn());
  EXPECT_TRUE(IsReorderSelectionsOn());
}

TEST_F(SelectItems, ReadOnlyItemsRefuseAssignment) {
  for (int32_t item : {kItemSelectedAtomCount, kItemSelectionValue, kItemPointPointDistance, kItemNamedSelectionCount,
                       kItemNamedSelectionName, kItemSelectedAtom, kItemMoleculeNames}) {
    EXPECT_EQ(Assign(item, "1"), kErrReadOnly) << GetItemName(item);
  }
}

TEST_F(SelectItems, SelectionValuesAndLists) {
  MoleculeNode* m = Molecule("peptide");
  std::vector<AtomNode*> a = Atoms(m, 5);
  for (size_t i = 0; i + 1 < a.size(); ++i) Bond(a[i], a[i + 1]);
  Place(a[0], 0, 0, 0);
  Place(a[1], 1.5, 0, 0);
  Place(a[2], 1.5, 2, 0);
  std::vector<AtomNode*> other = Chain(1);
  Place(other[0], 1, 2, 3);

  EXPECT_EQ(Reply(kItemSelectedAtomCount), "selected-atom-count = 0");
  EXPECT_EQ(Reply(kItemSelectionValue), "selection-value = (nil)");
  Select({a[0]});
  EXPECT_EQ(Reply(kItemSelectionValue), "selection-value = 0");
  Select({a[1]});
  EXPECT_EQ(Reply(kItemSelectionValue), "selection-value = 1.5");
  Select({a[2]});
  // Select adds to the selection, so three atoms are selected now. The angle at a[1] lies between
  // (-1.5, 0, 0) and (0, 2, 0), whose dot product is 0: 90 degrees. With two atoms the value was
  // the distance 1.5, and with five it is nil.
  EXPECT_EQ(Reply(kItemSelectionValue), "selection-value = 90");
  Select({a[3], a[4]});
  EXPECT_EQ(Reply(kItemSelectedAtomCount), "selected-atom-count = 5");
  EXPECT_EQ(Reply(kItemSelectionValue), "selection-value = (nil)");

  ClearSelection();
  Select({a[3], other[0]});
  EXPECT_EQ(Reply(kItemSelectedAtom, "(1)"), "selected-atom(1) = 4, 1");
  // Atom number first, then molecule number: the only atom of the second molecule reads 1, 2.
  EXPECT_EQ(Reply(kItemSelectedAtom, "(2)"), "selected-atom(2) = 1, 2");
  EXPECT_EQ(Reply(kItemMoleculeNames, "(1)"), "molecule-names(1) = peptide");
  EXPECT_EQ(Reply(kItemMoleculeNames, "(2)"), "molecule-names(2) = ");

  Named("site", {a[0], a[1], a[2]});
  Named("one", {other[0]});
  Named("many", a);
  EXPECT_EQ(Reply(kItemNamedSelectionCount), "named-selection-count = 3");
  EXPECT_EQ(Reply(kItemNamedSelectionName, "(1)"), "named-selection-name(1) = site");
  EXPECT_EQ(Reply(kItemNamedSelectionValue, "(1)"), "named-selection-value(1) = 90");
  // A named selection of one atom reads as its coordinates, here from Place(other[0], 1, 2, 3),
  // while the single selected atom above read as one number.
  EXPECT_EQ(Reply(kItemNamedSelectionValue, "(2)"), "named-selection-value(2) = 1, 2, 3");
  EXPECT_EQ(Reply(kItemNamedSelectionValue, "(3)"), "named-selection-value(3) = (nil)");

  // Index 0 and indices past the end are missing elements for every list.
  for (int32_t item : {kItemSelectedAtom, kItemNamedSelectionName, kItemNamedSelectionValue, kItemMoleculeNames}) {
    // 9 is past the end of all four lists, which hold two selected atoms, three named selections
    // with their values and two molecules.
    for (const char* index : {"(0)", "(-1)", "(9)"}) {
      int32_t error = 0;
      Reply(item, index, &error);
      EXPECT_EQ(error, kErrNoSuchElement) << GetItemName(item) << index;
    }
  }
}

TEST_F(SelectItems, MissingElementsAlsoInAnEmptyWorkspace) {
  for (int32_t item : {kItemSelectedAtom, kItemNamedSelectionName, kItemMoleculeNames}) {
    int32_t error = 0;
    Reply(item, "(0)", &error);
    EXPECT_EQ(error, kErrNoSuchElement) << GetItemName(item);
    // With nothing in the list, 1 is already past the end, while the count below still answers
    // with 0 instead of an error.
    Reply(item, "(1)", &error);
    EXPECT_EQ(error, kErrNoSuchElement) << GetItemName(item);
  }
  EXPECT_EQ(Reply(kItemNamedSelectionCount), "named-selection-count = 0");
}

TEST_F(SelectItems, RelationItemsReadNilWithoutReferences) {
  Select({Chain(1)[0]});
  for (int32_t item : {kItemPointPointDistance, kItemPointLineDistance, kItemPointPlaneDistance,
                       kItemLineDirectionAngle, kItemLinePlaneAngle, kItemPlanePlaneAngle}) {
    EXPECT_EQ(Reply(item), GetItemName(item) + " = (nil)");
    // In binary form a missing value is nothing after the item number.
    ValueBuffer binary(false);
    PrintItemAssignment(item, nullptr, &binary);
    EXPECT_EQ(GetValueBufferSize(&binary), 4u) << GetItemName(item);
  }
  std::vector<AtomNode*> point = Chain(1);
  Place(point[0], 3, 4, 0);
  Named("POINT", point);
  // The selected atom was not placed and stands at the origin, so the distance is the root of 9 +
  // 16.
  EXPECT_EQ(Reply(kItemPointPointDistance), "point-point-distance = 5");
}

TEST_F(SelectItems, SelectionChangesAnnounceTheirItems) {
  std::vector<AtomNode*> a = Chain(3);
  Select({a[0]});
  NotifySelectionChanged(0);
  EXPECT_EQ(SelectAnnouncements()[kItemSelectedAtom], 1);
  EXPECT_EQ(SelectAnnouncements()[kItemSelectedAtomCount], 1);
  EXPECT_EQ(SelectAnnouncements()[kItemSelectionValue], 1);

  SelectAnnouncements().clear();
  NewNamedSelection("site");
  EXPECT_EQ(SelectAnnouncements()[kItemNamedSelectionName], 1);
  EXPECT_EQ(SelectAnnouncements()[kItemNamedSelectionCount], 1);

  // A whole operation announces once, however many atoms it adds.
  SelectAnnouncements().clear();
  ClearSelection();
  SelectAllAtoms();
  NotifySelectionChanged(1);
  ComplementSelection();
  // The chain has three atoms, so counting per atom would exceed 2 with the first step.
  EXPECT_EQ(SelectAnnouncements()[kItemSelectedAtomCount], 2);

  SelectAnnouncements().clear();
  NoteSelectionGeometryChanged();
  EXPECT_EQ(SelectAnnouncements()[kItemNamedSelectionValue], 1);
  EXPECT_EQ(SelectAnnouncements()[kItemSelectionValue], 1);
  // Moved atoms change the measured values but not which atoms are selected, so this item stays
  // silent.
  EXPECT_EQ(SelectAnnouncements()[kItemSelectedAtom], 0);
}

}  // namespace
