// A fresh selection model over a fresh molecular system for the selection
// tests: the list family made, and the roles around it recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "core/measurements.h"
#include "core/named_selections.h"
#include "core/node_transforms.h"
#include "core/selection_operations.h"
#include "core/selections.h"
#include "test_molecules.h"

namespace select_test {

using namespace test_molecules;

// What the roles were asked during the test (the empty system's recorder).
inline test_support::CoreRolesRecorder& Record() { return test_support::CoreRoles(); }

class SelectionTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    ResetSelections();
    ResetNodeTransforms();
    InitSelections();
  }

  void TearDown() override {
    ResetSelections();
    ResetNodeTransforms();
    StructureTest::TearDown();
  }

  // The atoms of a list in list order.
  static std::vector<AtomNode*> Members(const NamedSelection* list) {
    if (list == nullptr) return {};
    return std::vector<AtomNode*>(list->atoms, list->atoms + list->count);
  }
  static std::vector<AtomNode*> Selected() { return Members(GetCurrentSelection()); }

  static void Select(const std::vector<AtomNode*>& atoms) {
    for (AtomNode* atom : atoms) SelectInCurrentSelection(1, kSelectAtoms, 0, atom);
  }

  static NamedSelection* Named(const char* name, const std::vector<AtomNode*>& atoms) {
    NamedSelection* list = NewNamedSelection(name);
    for (AtomNode* atom : atoms) SelectAtomInList(list, 1, kSelectAtoms, 0, atom);
    return list;
  }

  // Every selected flag agrees with the current selection's array, and every
  // membership count with the lists that hold the atom.
  void ExpectListsConsistent() {
    std::vector<AtomNode*> selected = Selected();
    for (AtomNode* atom : AtomsOf(workspace_)) {
      const bool flagged = (atom->flags & kAtomSelected) != 0;
      const auto inList = std::count(selected.begin(), selected.end(), atom);
      EXPECT_EQ(inList, flagged ? 1 : 0) << "selected flag and list disagree";
      int32_t holders = 0;
      for (TreeNode* n = GetCurrentSelection()->firstChild; n != nullptr; n = n->nextSibling) {
        auto* list = static_cast<NamedSelection*>(n);
        const auto times = std::count(list->atoms, list->atoms + list->count, atom);
        EXPECT_LE(times, 1) << "atom listed twice in " << list->name;
        holders += static_cast<int32_t>(times);
      }
      EXPECT_EQ(GetAtomListCount(atom), holders) << "membership count";
    }
  }

  // A status text recorded since the last call, or "" (and the id 0).
  std::pair<int32_t, std::string> LastStatus() { return Record().TakeLastStatus(); }
};

}  // namespace select_test
