// Named selections: the name rules, lookup by name and by predefined string,
// merging lists read under the same name, and selecting named lists by name
// or by prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "select_test_fixture.h"
#include "lexory/ids.h"

namespace {

using namespace select_test;

class SelectNamed : public SelectionTest {};

TEST_F(SelectNamed, ValidNames) {
  struct Case {
    const char* text;
    bool refuseAllCapitals;
    bool valid;
    const char* after;  // the text once trailing white space is cut
  };
  const Case cases[] = {
      {"ABC", true, false, "ABC"},        {"ABC1", true, true, "ABC1"},   {"abc", true, true, "abc"},
      {"ABC", false, true, "ABC"},        {"a b", false, false, "a b"},   {"  abc \t", false, true, "  abc"},
      {"   ", false, false, ""},          {"", false, false, ""},         {"Ab", true, true, "Ab"},
  };
  for (const Case& c : cases) {
    char text[32];
    std::strcpy(text, c.text);
    EXPECT_EQ(IsValidSelectionName(text, c.refuseAllCapitals), c.valid) << '"' << c.text << '"';
    EXPECT_STREQ(text, c.after) << '"' << c.text << '"';
  }
  char text[] = "  two words  ";
  EXPECT_STREQ(TrimText(text), "two words");
  EXPECT_STREQ(text, "two words");
  char blank[] = " \t ";
  EXPECT_EQ(TrimText(blank), nullptr);
}

TEST_F(SelectNamed, LookupIsExactAndSkipsTheBoundaryList) {
  std::vector<AtomNode*> a = Chain(3);
  NamedSelection* lower = Named("site", {a[0]});
  NamedSelection* point = Named("POINT", {a[1]});
  EXPECT_EQ(FindNamedSelection("site"), lower);
  EXPECT_EQ(FindNamedSelection("Site"), nullptr);
  EXPECT_EQ(FindNamedSelection("sit"), nullptr);
  EXPECT_EQ(FindNamedSelectionById(kPointSelectionString), point);
  EXPECT_EQ(FindNamedSelectionById(kLineSelectionString), nullptr);
  EXPECT_EQ(FindNamedSelection(GetSelectionBoundary()->name), nullptr);
  EXPECT_TRUE(IsNamedSelection(GetSelectionBoundary()));
  EXPECT_TRUE(IsNamedSelection(point));
  EXPECT_FALSE(IsNamedSelection(GetCurrentSelection()));
  EXPECT_EQ(GetNamedSelectionByIndex(1), lower);
  EXPECT_EQ(GetNamedSelectionByIndex(2), point);
  EXPECT_EQ(GetNamedSelectionByIndex(0), nullptr);
  EXPECT_EQ(GetNamedSelectionByIndex(3), nullptr);
}

TEST_F(SelectNamed, PredefinedNamesDifferAndUsersCannotTakeInternalNames) {
  std::vector<std::string> names;
  for (int32_t id = kPointSelectionString; id <= kMechanicalAtomsSelectionString; ++id) {
    names.push_back(LoadNumberedString(static_cast<uint32_t>(id)));
    EXPECT_FALSE(names.back().empty()) << id;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]);
  }
  EXPECT_EQ(names[kPlot1SelectionString - kPointSelectionString], "PLOT1");
  EXPECT_EQ(names[kFixedAtomsSelectionString - kPointSelectionString], "FIXEDATOMS");
  EXPECT_EQ(names[kMechanicalAtomsSelectionString - kPointSelectionString], "MECHANICALATOMS");
  // The internal names fit the buffers they are read into (20 and 16
  // characters) and are no valid name a user could give.
  for (auto [id, room] : {std::pair{kSelectionListNameString, 20u}, std::pair{kScratchListNameString, 16u}}) {
    std::string text = LoadNumberedString(static_cast<uint32_t>(id));
    ASSERT_FALSE(text.empty());
    EXPECT_LT(text.size(), room);
    EXPECT_FALSE(IsValidSelectionName(text.data(), false)) << text;
  }
}

// The pair merged first is the earliest list whose name comes again, with
// the next list of that name, wherever other repeats lie between them.
TEST_F(SelectNamed, TheEarliestRepeatedNameIsFoundFirst) {
  std::vector<AtomNode*> a = Chain(5);
  NamedSelection* x = Named("x", {a[0]});
  Named("y", {a[1]});
  Named("y", {a[2]});
  NamedSelection* x2 = Named("x", {a[3]});
  Named("x", {a[4]});
  NamedSelection* p = nullptr;
  NamedSelection* q = nullptr;
  ASSERT_TRUE(FindSelectionsWithSameName(&p, &q));
  EXPECT_EQ(p, x);
  EXPECT_EQ(q, x2);
  MergeSameNamedSelections();
  EXPECT_EQ(Members(x), (std::vector<AtomNode*>{a[0], a[3], a[4]}));
  EXPECT_EQ(CountNamedSelections(), 2);
  ExpectListsConsistent();
}

TEST_F(SelectNamed, MergingSameNamesKeepsListOrder) {
  std::vector<AtomNode*> a = Chain(6);
  NamedSelection* other = Named("other", {a[5]});
  NamedSelection* first = Named("same", {a[0], a[1]});
  Named("same", {a[2], a[3]});
  // Names are compared cut to 20 characters and trimmed.
  NamedSelection* longer = Named("abcdefghijklmnopqrstXY", {a[4]});
  Named("abcdefghijklmnopqrstZ", {a[5]});
  Named("two words", {a[0]});
  Named("two words", {a[1]});

  NamedSelection* p = nullptr;
  NamedSelection* q = nullptr;
  ASSERT_TRUE(FindSelectionsWithSameName(&p, &q));
  EXPECT_EQ(p, first);
  MergeSameNamedSelections();
  EXPECT_FALSE(FindSelectionsWithSameName(&p, &q));
  EXPECT_EQ(Members(first), (std::vector<AtomNode*>{a[0], a[1], a[2], a[3]}));
  EXPECT_EQ(Members(longer), (std::vector<AtomNode*>{a[4], a[5]}));
  EXPECT_EQ(Members(other), std::vector<AtomNode*>{a[5]});
  // Invalid names are never merged; the boundary list stays first.
  EXPECT_EQ(CountNamedSelections(), 5);
  EXPECT_EQ(GetCurrentSelection()->firstChild, GetSelectionBoundary());
  ExpectListsConsistent();
}

TEST_F(SelectNamed, SelectingByNameAndPrefix) {
  MoleculeNode* m = Molecule();
  std::vector<AtomNode*> a = Atoms(m, 6);
  a[5]->flags |= kAtomUnited;
  a[5]->element = kH;  // a hidden hydrogen held by a named list
  Named("site1", {a[2], a[0]});
  Named("site2", {a[0], a[3], a[5]});
  Named("other", {a[4]});
  Select({a[1]});

  struct Case {
    const char* name;
    bool multiple;
    std::vector<AtomNode*> expected;
  };
  const std::vector<Case> cases = {
      {"site*", false, {a[2], a[0], a[3], a[5]}},
      {"site*", true, {a[1], a[2], a[0], a[3], a[5]}},
      {"site2", false, {a[0], a[3], a[5]}},
      {"*", false, {a[2], a[0], a[3], a[5], a[4]}},
      {"nothing*", false, {}},
  };
  for (const Case& c : cases) {
    ClearSelection();
    Select({a[1]});
    SetMultipleSelection(c.multiple);
    SelectNamedSelection(c.name);
    EXPECT_EQ(Selected(), c.expected) << c.name << (c.multiple ? " adding" : " replacing");
    ExpectListsConsistent();
  }

  ClearSelection();
  Select({a[1]});
  int32_t raised = 0;
  {
    ErrorFrame frame;
    try {
      SelectNamedSelection("missing");
    } catch (const NumberedError& error) {
      raised = error.id;
    }
    PopErrorFrame(1);
  }
  EXPECT_EQ(raised, kNoSuchNamedSelectionError);
  EXPECT_EQ(Selected(), std::vector<AtomNode*>{a[1]});
}

}  // namespace

namespace {

// Names given one after another, as the name-selection command gives them,
// with lists freed, repeated and the heap reset in between: lookups by name
// and by position always answer from the lists as they are.
TEST_F(SelectNamed, LookupFollowsListsAddedFreedAndReset) {
  std::vector<AtomNode*> a = Chain(6);
  std::vector<NamedSelection*> lists;
  for (int i = 0; i < 5; ++i) lists.push_back(Named(("n" + std::to_string(i)).c_str(), {a[static_cast<size_t>(i)]}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(FindNamedSelection(("n" + std::to_string(i)).c_str()), lists[static_cast<size_t>(i)]);
  EXPECT_EQ(CountNamedSelections(), 5);

  // A list that loses its last atom is freed; a later list of a freed name is
  // found, and a repeated name answers its first list.
  SelectAtomInList(lists[1], 0, kSelectAtoms, 0, a[1]);
  EXPECT_EQ(FindNamedSelection("n1"), nullptr);
  EXPECT_EQ(CountNamedSelections(), 4);
  EXPECT_EQ(GetNamedSelectionByIndex(2), lists[2]);
  NamedSelection* again = Named("n1", {a[5]});
  NamedSelection* repeat = Named("n3", {a[5]});
  EXPECT_EQ(FindNamedSelection("n1"), again);
  EXPECT_EQ(FindNamedSelection("n3"), lists[3]);
  EXPECT_EQ(GetNamedSelectionByIndex(6), repeat);
  ClearAtomList(lists[3]);
  EXPECT_EQ(FindNamedSelection("n3"), repeat);

  // Names are stored cut to 23 characters: a longer name is never found.
  NamedSelection* longName = Named("abcdefghijklmnopqrstuvwxyz", {a[0]});
  EXPECT_EQ(FindNamedSelection("abcdefghijklmnopqrstuvw"), longName);
  EXPECT_EQ(FindNamedSelection("abcdefghijklmnopqrstuvwxyz"), nullptr);

  // After the heap is reset the lists are gone, and new ones are found.
  workspace_ = StartEmptySystem();
  ResetSelections();
  InitSelections();
  EXPECT_EQ(FindNamedSelection("n0"), nullptr);
  EXPECT_EQ(CountNamedSelections(), 0);
  NamedSelection* fresh = NewNamedSelection("n0");
  EXPECT_EQ(FindNamedSelection("n0"), fresh);
  EXPECT_EQ(GetNamedSelectionByIndex(1), fresh);
}

// Lists of several names read in turn are merged as if the earliest
// repeated pair were merged again and again: every atom of the later lists
// in the first list of its name, in list order, and the later lists gone.
TEST_F(SelectNamed, MergingInterleavedRepeatsOfSeveralNames) {
  std::vector<AtomNode*> a = Chain(8);
  NamedSelection* b = Named("b", {a[0]});
  NamedSelection* c = Named("c", {a[1], a[2]});
  Named("b", {a[3], a[0]});
  NamedSelection* emptyC = Named("c", {a[4]});
  SelectAtomInList(emptyC, 0, kSelectAtoms, 0, a[4]);  // freed on the spot
  Named("c", {a[5]});
  Named("b", {a[6], a[7]});
  Named("c", {a[2], a[7]});
  MergeSameNamedSelections();
  EXPECT_EQ(Members(b), (std::vector<AtomNode*>{a[0], a[3], a[6], a[7]}));
  EXPECT_EQ(Members(c), (std::vector<AtomNode*>{a[1], a[2], a[5], a[7]}));
  EXPECT_EQ(CountNamedSelections(), 2);
  EXPECT_EQ(FindNamedSelection("b"), b);
  EXPECT_EQ(FindNamedSelection("c"), c);
  ExpectListsConsistent();
}

}  // namespace
