// A system to write and read in tests: the structure fixture of the core
// tests, the string library, the selection model with its named lists, the
// force fields with the shipped type tables, the document, the roles of the
// files at their stand-ins, and a monitor that records what the reader
// reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/memory_blocks.h"
#include "core/named_selections.h"
#include "core/selections.h"
#include "core/test_molecules.h"
#include "core/view_matrix.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/kvn_reader.h"
#include "files/kvn_records.h"
#include "files/kvn_writer.h"
#include "files/text_stream.h"
#include "forcefield/force_fields.h"
#include "forcefield/forcefield_module.h"
#include "private_folders.h"
#include "recording_monitor.h"

namespace kvn_test {

using namespace test_molecules;

// The force field with index 1 of the file's list ("amber").
inline constexpr int32_t kAmber = 1;

// Snapshot files open for playback, so that a "dynamics" record stays.
struct PlayingSnapshots : SnapshotPlayback {
  bool OpenForPlayback() override { return true; }
};

class KvnTest : public StructureTest {
 public:
  void SetUp() override {
    StructureTest::SetUp();
    folders_.Start();
    ResetFileRoles();
    ResetKvnRecords();
    ResetKvnWriter();
    ResetTextStream();
    ResetViewState();
    ResetDocumentState();
    ResetSelections();
    InitSelections();
    Snapshots().Install(&playing_);
  }

  void TearDown() override {
    ResetTextStream();
    ResetKvnRecords();
    ResetKvnWriter();
    ResetFileRoles();
    ResetDocumentState();
    ResetSelections();
    folders_.End();
    StructureTest::TearDown();
  }

  // A new document: the system emptied, the comment, the snapshot name and
  // the values the stand-ins keep (charge, run record, basis sets) back to
  // their start.
  void NewDocument() {
    ClearSystem();
    ClearCommentText();
    SetSnapshotFileName(nullptr);
    ResetFileRoles();
    ResetKvnRecords();
    Snapshots().Install(&playing_);
  }

  // A named list of the selection model holding the atoms.
  NamedSelection* NamedList(const std::string& name, const std::vector<AtomNode*>& atoms) {
    NamedSelection* list = NewNamedSelection(name.c_str());
    for (AtomNode* atom : atoms) SelectAtomInList(list, 1, kSelectAtoms, 0, atom);
    return list;
  }

  // The named lists of the selection model, the boundary list left out.
  std::vector<NamedSelection*> NamedLists() {
    std::vector<NamedSelection*> lists;
    for (int32_t i = 1; i <= CountNamedSelections(); ++i) lists.push_back(GetNamedSelectionByIndex(i));
    return lists;
  }

  // The current selection holding exactly these atoms (what Copy writes).
  NamedSelection* SelectionOf(const std::vector<AtomNode*>& atoms) {
    ClearSelection();
    for (AtomNode* atom : atoms) SelectInCurrentSelection(1, kSelectAtoms, 0, atom);
    return GetCurrentSelection();
  }

  // The whole system (or a selection) as text, through the memory stream.
  std::string Write(NamedSelection* selection = nullptr) {
    char* text = WriteKvnToMemory(selection, "memory");
    std::string result = text;
    FreeMemory(text);
    return result;
  }

  // Reads a text into the system through the test's monitor; answers the
  // error number (0 when it read).
  int32_t Read(const std::string& text, int32_t hide = 0) {
    ErrorFrame frame;
    int32_t id = 0;
    try {
      ReadKvnFromMemory(text.c_str(), "test.kvn", hide, monitor_);
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    return id;
  }

  // Empties the system: a fresh current workspace, a fresh selection model.
  void ClearSystem() {
    ResetSelections();
    FreeWorkspace(workspace_);
    workspace_ = NewWorkspace();
    SetWorkspace(workspace_);
    InitSelections();
  }

  int32_t CountChildren(NodeType kind) {
    int32_t n = 0;
    for (TreeNode* c = workspace_->firstChild; c != nullptr; c = c->nextSibling)
      if (c->kind == kind) ++n;
    return n;
  }

  // The index of a type name in a force field's shipped table.
  static uint8_t TypeIndex(int32_t forceField, const char* name) {
    int32_t index = LookUpAtomTypeForFile(forceField, name);
    EXPECT_GT(index, 0) << name;
    return static_cast<uint8_t>(index);
  }

  RecordingReadMonitor monitor_;
  PlayingSnapshots playing_;
  PrivateUserFolders folders_;
};

}  // namespace kvn_test
