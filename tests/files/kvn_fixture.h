// A system to write and read in tests: the structure fixture of the core
// tests, the string library, a current selection with named lists kept by the
// test (standing in for the selection code), and the file module's state
// reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_blocks.h"
#include "core/test_molecules.h"
#include "core/view_matrix.h"
#include "files/kvn_reader.h"
#include "files/kvn_records.h"
#include "files/kvn_writer.h"
#include "files/text_stream.h"

namespace kvn_test {

using namespace test_molecules;

class KvnTest : public StructureTest {
 public:
  void SetUp() override {
    StructureTest::SetUp();
    ResetKvnRecords();
    ResetKvnWriter();
    ResetTextStream();
    ResetViewState();
    Instance() = this;
    selectionRoot_ = AllocateNodeOf<NamedSelection>(kNamedSelectionNodeType);
    StructureHooks structure{};
    structure.getCurrentSelection = [] { return static_cast<TreeNode*>(Instance()->selectionRoot_); };
    SetStructureHooks(structure);
    InstallTestHooks();
  }

  // The test's selection store; snapshot files open for playback.
  static void InstallTestHooks() {
    KvnHooks hooks{};
    hooks.storeNamedSelection = [](const KvnSelectionData& data) { Instance()->StoreSelection(data); };
    hooks.openSnapshotPlayback = [] { return 1; };
    SetKvnHooks(hooks);
  }

  // A new document: the system emptied and the values the file module keeps
  // (comment, force field, charge, run record, type tables) back to their start.
  void NewDocument() {
    ClearSystem();
    ResetKvnRecords();
    InstallTestHooks();
  }

  void TearDown() override {
    ResetTextStream();
    ResetKvnRecords();
    ResetKvnWriter();
    Instance() = nullptr;
    StructureTest::TearDown();
  }

  static KvnTest*& Instance() {
    static KvnTest* instance = nullptr;
    return instance;
  }

  // A named list under the test's current selection.
  NamedSelection* NamedList(const std::string& name, const std::vector<AtomNode*>& atoms) {
    auto* list = AllocateNodeOf<NamedSelection>(kNamedSelectionNodeType);
    LinkNode(list, selectionRoot_, kLinkAppend);
    std::snprintf(list->name, sizeof list->name, "%s", name.c_str());
    arrays_.push_back(std::make_unique<AtomNode*[]>(atoms.size() + 1));
    list->atoms = arrays_.back().get();
    list->count = static_cast<int32_t>(atoms.size());
    for (size_t i = 0; i < atoms.size(); ++i) list->atoms[i] = atoms[i];
    list->restraintFlags = 1;
    return list;
  }

  void StoreSelection(const KvnSelectionData& data) {
    NamedSelection* list = NamedList(data.name, data.atoms);
    if (data.restraintRead) {
      list->restraintFlags = data.restraintFlags;
      list->forceConstant = data.forceConstant;
      list->restraintValue = data.restraintValue;
      for (int i = 0; i < 3; ++i) list->tetherPoint[i] = data.tetherPoint[i];
    }
  }

  std::vector<NamedSelection*> NamedLists() {
    std::vector<NamedSelection*> lists;
    for (TreeNode* n = selectionRoot_->firstChild; n != nullptr; n = n->nextSibling)
      lists.push_back(static_cast<NamedSelection*>(n));
    return lists;
  }

  // A selection list (not linked) of the given atoms.
  NamedSelection* SelectionOf(const std::vector<AtomNode*>& atoms) {
    auto* list = AllocateNodeOf<NamedSelection>(kNamedSelectionNodeType);
    arrays_.push_back(std::make_unique<AtomNode*[]>(atoms.size() + 1));
    list->atoms = arrays_.back().get();
    list->count = static_cast<int32_t>(atoms.size());
    for (size_t i = 0; i < atoms.size(); ++i) list->atoms[i] = atoms[i];
    return list;
  }

  // The whole system (or a selection) as text, through the memory stream.
  std::string Write(NamedSelection* selection = nullptr) {
    char* text = WriteKvnToMemory(selection, "memory");
    std::string result = text;
    FreeMemory(text);
    return result;
  }

  // Reads a text into the system; answers the error number (0 when it read).
  int32_t Read(const std::string& text, int32_t hide = 0) {
    ErrorFrame frame;
    int32_t id = 0;
    try {
      ReadKvnFromMemory(text.c_str(), "test.kvn", hide);
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    return id;
  }

  // Empties the system: a fresh current workspace and no named lists.
  void ClearSystem() {
    FreeWorkspace(workspace_);
    workspace_ = NewWorkspace();
    SetWorkspace(workspace_);
    while (selectionRoot_->firstChild != nullptr) FreeNode(selectionRoot_->firstChild);
  }

  int32_t CountChildren(NodeType kind) {
    int32_t n = 0;
    for (TreeNode* c = workspace_->firstChild; c != nullptr; c = c->nextSibling)
      if (c->kind == kind) ++n;
    return n;
  }

  NamedSelection* selectionRoot_ = nullptr;
  std::vector<std::unique_ptr<AtomNode*[]>> arrays_;
};

}  // namespace kvn_test
