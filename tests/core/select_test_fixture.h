// A fresh selection model over a fresh molecular system for the selection
// tests: the list family made, the selection services installed, and the
// user-interface seams replaced by recorders.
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

struct Recorder {
  std::vector<std::pair<int32_t, std::string>> statuses;
  int32_t redraws = 0;
  int32_t invalidations = 0;
  int32_t structureChanges = 0;
  int32_t gridStale = 0;
  int32_t markersStale = 0;
  bool modified = false;
};

inline Recorder& Record() {
  static Recorder recorder;
  return recorder;
}

inline void RecordStatus(int32_t id, const char* text) { Record().statuses.emplace_back(id, text); }
inline void RecordRedraw() { ++Record().redraws; }
inline void RecordInvalidate() { ++Record().invalidations; }
inline void RecordStructureChange() { ++Record().structureChanges; }
inline void RecordGridStale() { ++Record().gridStale; }
inline void RecordMarkersStale() { ++Record().markersStale; }
inline bool IsModified() { return Record().modified; }
inline void SetModified(bool on) { Record().modified = on; }

class SelectionTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    Record() = Recorder{};
    ResetSelections();
    ResetNodeTransforms();
    InstallSelectionServices();
    SelectionHooks hooks;
    hooks.requestRedraw = RecordRedraw;
    hooks.invalidateView = RecordInvalidate;
    hooks.markStructureChanged = RecordStructureChange;
    hooks.markPlotGridStale = RecordGridStale;
    hooks.markReferenceMarkersStale = RecordMarkersStale;
    hooks.isStructureModified = IsModified;
    hooks.setStructureModified = SetModified;
    SetSelectionHooks(hooks);
    StructureHooks status{};
    status.showStatusText = RecordStatus;
    SetStructureHooks(status);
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
  std::pair<int32_t, std::string> LastStatus() {
    if (Record().statuses.empty()) return {0, ""};
    auto last = Record().statuses.back();
    Record().statuses.clear();
    return last;
  }
};

}  // namespace select_test
