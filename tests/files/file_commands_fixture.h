// A bench for the file commands, the clipboard and the edit commands: the
// statement executor with its recording message boxes, a fresh molecular
// system with the selection model, the native text's module, the document
// with its items, scripted file dialogs, the in-memory clipboard and a
// private folder for the files a test writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command/script_contexts_fixture.h"
#include "core/status_line.h"
#include "core/test_molecules.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/molecule_ops.h"
#include "core/named_selections.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "files/clipboard_exchange.h"
#include "files/converters.h"
#include "files/document_state.h"
#include "files/edit_commands.h"
#include "files/file_commands.h"
#include "files/file_dialogs.h"
#include "files/file_roles.h"
#include "files/file_types.h"
#include "files/kvn_writer.h"
#include "files/text_stream.h"
#include "files/undo_redo.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "private_folders.h"
#include "platform/files/program_folders.h"
#include "platform/win/clipboard.h"
#include "platform/win/file_dialog.h"
#include "lexory/ids.h"

#include "files/kvn_records.h"

namespace files_test {

// Two small systems as native text: a carbon monoxide molecule and a lone
// nitrogen atom.
inline constexpr const char* kCarbonMonoxide =
    "; carbon monoxide\n"
    "mol 1\natom 1 C C ** - 0 0 0 0 1 2 t\natom 2 O O ** - 0 1.13 0 0 1 1 t\nendmol 1\n";
inline constexpr const char* kNitrogen = "mol 1\natom 1 N N ** - 0 5 5 5 0\nendmol 1\n";

struct Announcements {
  std::vector<int32_t> items;
};
inline Announcements& Announced() {
  static Announcements a;
  return a;
}
inline void RecordAnnouncement(int32_t item) { Announced().items.push_back(item); }

class FileTest : public cmdexec_test::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    folders_.Start();
    ResetFileRoles();
    workspace_ = test_molecules::StartEmptySystem();
    ResetKvnRecords();
    ResetKvnWriter();
    ResetTextStream();
    ResetViewState();
    ResetSelections();
    InitSelections();
    ResetDocumentState();
    ResetFileTypes();
    ResetConverters();
    ResetFileCommands();
    ResetFileDialogState();
    ResetUndoRedo();
    ResetClipboardExchange();
    ResetEditCommands();
    platform::win::ResetFileDialogs();
    platform::win::ResetClipboard();
    RegisterDocumentVariables();
    InstallDocumentServices();
    RegisterFileScriptCommands();
    RegisterEditScriptCommands();
    Announced() = Announcements{};
    for (int32_t item : {kItemCurrentFile, kItemFileNeedsSaved, kItemFileFormat, kItemDynamicsSnapshotFile})
      AddChangeCallback(item, RecordAnnouncement);
    struct RecordingStatusLine : StatusLine {
      void ShowStatus(int32_t id, const char* text) override { Statuses().push_back({id, text}); }
    };
    static RecordingStatusLine statusLine;
    StatusLineRole().Install(&statusLine);
    Statuses().clear();
  }

  void TearDown() override {
    ResetUndoRedo();
    ResetConverters();
    platform::win::ResetFileDialogs();
    platform::win::ResetClipboard();
    ResetSelections();
    ResetTextStream();
    ResetKvnRecords();
    ResetKvnWriter();
    ResetFileTypes();
    ResetDocumentState();
    ResetFileRoles();
    folders_.End();
    test_molecules::EndSystem();
    ScriptTest::TearDown();
  }

  struct Status {
    int32_t id;
    std::string text;
  };
  static std::vector<Status>& Statuses() {
    static std::vector<Status> statuses;
    return statuses;
  }

  std::string WriteText(const std::string& name, const std::string& text) {
    std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The names of the files in the test's folder.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
    return names;
  }

  static platform::win::ScriptedFileDialogPresenter& Dialogs() { return platform::win::DefaultFileDialogPresenter(); }

  static std::vector<AtomNode*> AllAtoms() {
    std::vector<AtomNode*> atoms;
    TreeWalker walker;
    BeginWalk(&walker, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
    while (TreeNode* node = NextWalkNode(&walker)) atoms.push_back(static_cast<AtomNode*>(node));
    return atoms;
  }

  static void Select(const std::vector<AtomNode*>& atoms) {
    for (AtomNode* atom : atoms) SelectInCurrentSelection(1, kSelectAtoms, 0, atom);
  }

  // A chain of `count` carbons as one molecule.
  MoleculeNode* Chain(int count) {
    MoleculeNode* molecule = NewMolecule(GetWorkspace(), nullptr);
    AtomNode* previous = nullptr;
    for (int i = 0; i < count; ++i) {
      AtomNode* atom = NewAtom(molecule, 6);
      atom->point.x = 1.5 * i;
      if (previous != nullptr) SetBondOrder(previous, atom, kBondSingle, true, false, false, true);
      previous = atom;
    }
    return molecule;
  }

  // The number of answers queued on the box presenter.
  void Answer(int32_t answer) { presenter_.answers.push_back(answer); }

  WorkspaceNode* workspace_ = nullptr;
  PrivateUserFolders folders_;
};

}  // namespace files_test
