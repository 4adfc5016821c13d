// The file commands: open-file, merge-file and write-file through the
// executor, the menu commands with scripted dialogs and answers, Save As over
// an existing file, the recent files, the modified flag and the document's
// items.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include <unistd.h>

#include "command/menu_dispatcher.h"
#include "command/script_files.h"
#include "file_commands_fixture.h"
#include "lexory/ids.h"
#include "files/file_types.h"
#include "platform/files/program_folders.h"

namespace files_test {
namespace {

using cmdexec_test::RunError;

class FileCommandTest : public FileTest {};

TEST_F(FileCommandTest, OpenFileReplacesTheSystemAndKeepsTheFullPath) {
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  std::string n = WriteText("n.kvn", kNitrogen);
  ASSERT_EQ(RunError("open-file \"" + n + "\""), 0);
  ASSERT_EQ(RunError("open-file \"" + co + "\""), 0);
  EXPECT_EQ(CountMolecules(), 1);
  EXPECT_EQ(AllAtoms().size(), 2u);
  // The whole path, so that Save writes back where the file came from.
  EXPECT_EQ(std::string(GetCurrentFileName()), co);
  EXPECT_EQ(IsStructureModified(), 0);
  EXPECT_STREQ(GetCommentText(nullptr), " carbon monoxide\r\n");
  EXPECT_NE(std::find(Announced().items.begin(), Announced().items.end(), kItemCurrentFile), Announced().items.end());

  // Save writes to that path.
  AllAtoms()[0]->point.x = 0.25;
  MarkStructureChanged();
  ASSERT_EQ(SaveCommand(), 1);
  EXPECT_EQ(IsStructureModified(), 0);
  EXPECT_NE(ReadText(co).find("0.25"), std::string::npos);
}

TEST_F(FileCommandTest, MergeFileAddsMoleculesKeepsTheDocumentNameAndMarksItChanged) {
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  std::string n = WriteText("n.kvn", kNitrogen);
  ASSERT_EQ(RunError("open-file \"" + co + "\""), 0);
  ASSERT_EQ(RunError("merge-file \"" + n + "\""), 0);
  EXPECT_EQ(CountMolecules(), 2);
  EXPECT_EQ(std::string(GetCurrentFileName()), co);
  // The merged system is not on disk: leaving must ask.
  EXPECT_EQ(IsStructureModified(), 1);
}

TEST_F(FileCommandTest, AFailedOpenLeavesTheDocumentItsNameAndItsChangedFlagAsTheyWere) {
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  std::string bad = WriteText("bad.kvn", "mol 1\natom 1 C Xq ** - 0 0 0 0 0\nendmol 1\n");
  // A text that is not a PDB entry, named as one: it gives no atom.
  std::string text = WriteText("x.pdb", "a note, not a structure\n");
  ASSERT_EQ(RunError("open-file \"" + co + "\""), 0);
  MarkStructureChanged();
  struct Case {
    const char* what;
    std::string path;
    const char* format;
    bool failsWithError;
  };
  const Case cases[] = {
      {"a file that is not there", Path("missing.kvn"), "kvn", true},
      {"a damaged file, which fails after the system was emptied", bad, "kvn", true},
      {"a file that holds no atoms", text, "pdb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RunError(std::string("file-format = ") + c.format), 0);
    const int32_t error = RunError("open-file \"" + c.path + "\"");
    EXPECT_EQ(error != 0, c.failsWithError);
    TakeBoxes();
    EXPECT_EQ(std::string(GetCurrentFileName()), co);
    EXPECT_EQ(CountMolecules(), 1);
    EXPECT_EQ(AllAtoms().size(), 2u);
    EXPECT_EQ(IsStructureModified(), 1);
    EXPECT_STREQ(GetCommentText(nullptr), " carbon monoxide\r\n");
  }
  // Save then writes the system to its own file, never to the one that failed.
  ASSERT_EQ(RunError("file-format = kvn"), 0);
  ASSERT_EQ(SaveCommand(), 1);
  EXPECT_EQ(ReadText(text), "a note, not a structure\n");
  EXPECT_NE(ReadText(co).find("atom 2"), std::string::npos);
}

TEST_F(FileCommandTest, WriteFileWritesTheSystemAndAsksBeforeReplacingAnotherFile) {
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  ASSERT_EQ(RunError("open-file \"" + co + "\""), 0);
  std::string copy = Path("copy.kvn");
  ASSERT_EQ(RunError("write-file \"" + copy + "\""), 0);
  EXPECT_EQ(std::string(GetCurrentFileName()), copy);
  EXPECT_TRUE(TakeBoxes().empty());  // a new file: nothing to ask
  EXPECT_NE(ReadText(copy).find("atom 2"), std::string::npos);

  std::string other = WriteText("other.kvn", "keep me\n");
  Answer(kAnswerNo);
  ASSERT_EQ(RunError("write-file \"" + other + "\""), 0);
  EXPECT_EQ(ReadText(other), "keep me\n");
  EXPECT_EQ(std::string(GetCurrentFileName()), copy);
  std::vector<cmdexec_test::Box> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(other), std::string::npos);

  Answer(kAnswerYes);
  ASSERT_EQ(RunError("write-file \"" + other + "\""), 0);
  EXPECT_NE(ReadText(other).find("atom 2"), std::string::npos);
  // A path the system cannot use is refused before any file is touched.
  EXPECT_EQ(RunError("write-file \"" + Path("folder/") + "\""), kErrBadFileName);
}

// Run settings whose record cannot be read: the writer fails after the first
// lines of the file.
struct FailingRunSettings : MechanicsRunSettings {
  MechanicsRunRecord RunRecord() override { RaiseError(12848, "target.kvn"); }
};

TEST_F(FileCommandTest, SaveAsOverAnExistingFileKeepsItWhenTheWriteFails) {
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  ASSERT_EQ(RunError("open-file \"" + co + "\""), 0);
  std::string target = WriteText("target.kvn", "; OLD\nmol 1\natom 1 C C ** - 0 0 0 0 0\nendmol 1\n");
  FailingRunSettings failing;
  MechanicsRun().Install(&failing);

  Dialogs().QueuePath(target, kFileTypeKvn + 1);
  Answer(kAnswerYes);  // replace it
  int32_t error = cmdexec_test::ErrorOf([] { SaveAsCommand(); });
  EXPECT_EQ(error, 12848);
  EXPECT_EQ(ReadText(target), "; OLD\nmol 1\natom 1 C C ** - 0 0 0 0 0\nendmol 1\n");
  // No temporary file is left behind, and the document is still the old one.
  std::vector<std::string> entries = FolderEntries();
  EXPECT_EQ(entries.size(), 2u) << entries.size();
  EXPECT_EQ(std::string(GetCurrentFileName()), co);

  // Answering No to the replace question writes nothing at all.
  MechanicsRun().Install(nullptr);
  Dialogs().QueuePath(target, kFileTypeKvn + 1);
  Answer(kAnswerNo);
  EXPECT_EQ(SaveAsCommand(), 0);
  EXPECT_NE(ReadText(target).find("OLD"), std::string::npos);

  Dialogs().QueuePath(target, kFileTypeKvn + 1);
  Answer(kAnswerYes);
  EXPECT_EQ(SaveAsCommand(), 1);
  EXPECT_NE(ReadText(target).find("atom 2 O O"), std::string::npos);
  EXPECT_EQ(std::string(GetCurrentFileName()), target);
  EXPECT_EQ(GetRecentFile(1), target);
  EXPECT_EQ(GetFileType(), kFileTypeKvn);
}

TEST_F(FileCommandTest, SaveOnAnUntitledDocumentRunsSaveAsAndACancelChangesNothing) {
  Chain(2);
  MarkStructureChanged();
  Dialogs().QueueAnswer({"", 0, true, 0, {}});
  EXPECT_EQ(SaveCommand(), 0);
  EXPECT_EQ(IsStructureModified(), 1);
  EXPECT_STREQ(GetCurrentFileName(), "");
  ASSERT_EQ(Dialogs().Requests().size(), 1u);
  EXPECT_TRUE(Dialogs().Requests()[0].save);
  EXPECT_EQ(Dialogs().Requests()[0].title, "Save File");
  EXPECT_TRUE(TakeBoxes().empty());  // a cancel shows nothing

  Dialogs().QueuePath(Path("chain"));
  EXPECT_EQ(SaveCommand(), 1);
  EXPECT_EQ(std::string(GetCurrentFileName()), Path("chain.kvn"));  // the default extension
  EXPECT_EQ(IsStructureModified(), 0);
}

TEST_F(FileCommandTest, SaveAsMakesTheNameAndTheTypeAgreeAndStartsOnTheDocumentsOwnType) {
  struct Case {
    const char* typed;     // the name typed in the dialog
    int32_t row;           // the type chosen in it (filter row)
    const char* written;   // the file the system goes to
    int32_t type;          // the type it is written as
    const char* record;    // what only that type writes
  };
  const Case cases[] = {
      {"acetic", kFileTypePdb + 1, "acetic.pdb", kFileTypePdb, "ATM    1 "},
      {"acetic", kFileTypeKvn + 1, "acetic.kvn", kFileTypeKvn, "\natom 1 "},
      {"acetic", kFileTypeCoordinates + 1, "acetic.xyz", kFileTypeCoordinates, "   6  "},
      // A typed extension chooses the type, whatever row was chosen.
      {"water.kvn", kFileTypePdb + 1, "water.kvn", kFileTypeKvn, "\natom 1 "},
      {"water.PDB", kFileTypeKvn + 1, "water.PDB", kFileTypePdb, "ATM    1 "},
  };
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_EQ(RunError("file-format = kvn"), 0);
    ASSERT_EQ(RunError("open-file \"" + co + "\""), 0);
    Dialogs().Clear();
    Dialogs().QueuePath(Path(c.typed), c.row);
    ASSERT_EQ(SaveAsCommand(), 1);
    EXPECT_EQ(std::string(GetCurrentFileName()), Path(c.written));
    EXPECT_EQ(GetFileType(), c.type);
    EXPECT_NE(ReadText(Path(c.written)).find(c.record), std::string::npos) << ReadText(Path(c.written));
    EXPECT_TRUE(TakeBoxes().empty());
    ::unlink(Path(c.written).c_str());
  }
  EXPECT_FALSE(std::filesystem::exists(Path("acetic.kvn.pdb")));

  // An Open that chose another type leaves Save on the document's own.
  ASSERT_EQ(RunError("file-format = kvn"), 0);
  ASSERT_EQ(RunError("open-file \"" + co + "\""), 0);
  ASSERT_EQ(RunError("file-format = pdb"), 0);
  Dialogs().Clear();
  Dialogs().QueueAnswer({"", 0, true, 0, {}});
  EXPECT_EQ(SaveAsCommand(), 0);
  ASSERT_EQ(Dialogs().Requests().size(), 1u);
  EXPECT_EQ(Dialogs().Requests()[0].filterRow, kFileTypeKvn + 1);
}

// The status line speaks of the document as it stands after each command:
// no "2 atoms" of a system New has emptied, no "Writing molecule 1..." of a
// finished save, and the reason a file could not be opened.
TEST_F(FileCommandTest, StatusTextsSpeakOfTheDocumentAfterEachCommand) {
  const std::string programFolder = platform::ProgramFolder();
  platform::SetProgramFolder(QUELMAR_BIN_DIR);
  for (const ExternalFileType& row : DefaultExternalFileTypes()) ASSERT_TRUE(AddExternalFileType(row));
  auto last = [] { return Statuses().empty() ? std::string("(none)") : Statuses().back().text; };
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  ASSERT_EQ(RunError("open-file \"" + co + "\""), 0);
  ASSERT_EQ(RunError("file-format = MOL"), 0);
  ASSERT_EQ(RunError("write-file \"" + Path("co.mol") + "\""), 0);
  EXPECT_NE(ReadText(Path("co.mol")).find("V2000"), std::string::npos);
  std::string all;
  for (const Status& status : Statuses()) all += "[" + status.text + "]";
  EXPECT_EQ(last(), "") << "after a save through a converter: " << all;
  ASSERT_EQ(RunError("file-format = kvn"), 0);
  ASSERT_EQ(RunError("open-file \"" + co + "\""), 0);
  NewCommand();
  EXPECT_EQ(last(), "") << "after New";
  EXPECT_EQ(OpenMoleculeFileByName(Path("missing.kvn").c_str()), 0);
  TakeBoxes();
  EXPECT_EQ(last(), Path("missing.kvn") + ": No such file or directory");
  platform::SetProgramFolder(programFolder);
}

TEST_F(FileCommandTest, RecentFilesMoveUpWithoutDuplicatesAndCompareExactly) {
  struct Case {
    std::vector<std::string> opened;
    std::vector<std::string> expected;
  } cases[] = {
      {{"a", "b", "c"}, {"c", "b", "a", ""}},
      {{"a", "b", "c", "d", "e"}, {"e", "d", "c", "b"}},
      {{"a", "b", "c", "a"}, {"a", "c", "b", ""}},
      {{"a", "b", "c", "d", "b"}, {"b", "d", "c", "a"}},
      {{"a", "A"}, {"A", "a", "", ""}},
  };
  for (const Case& c : cases) {
    ResetDocumentState();
    for (const std::string& path : c.opened) AddRecentFile(path.c_str());
    for (int32_t k = 1; k <= kRecentFileCount; ++k)
      EXPECT_EQ(GetRecentFile(k), c.expected[static_cast<size_t>(k - 1)]) << c.opened.size() << " entry " << k;
  }
}

TEST_F(FileCommandTest, ARecentFileItemOpensWithoutAskingAndMovesToTheTop) {
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  std::string n = WriteText("n.kvn", kNitrogen);
  AddRecentFile(co.c_str());
  AddRecentFile(n.c_str());
  AddRecentFile("/nowhere/x.kvn");
  Chain(3);
  MarkStructureChanged();
  OpenRecentFileCommand(kMenuFirstRecentFile + 2);  // entry 3: co
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(GetRecentFile(1), co);
  EXPECT_EQ(GetRecentFile(2), "/nowhere/x.kvn");
  EXPECT_EQ(GetRecentFile(3), n);
  EXPECT_EQ(AllAtoms().size(), 2u);
  EXPECT_EQ(IsStructureModified(), 0);

  // A recent file that is gone: a box that names it, and the system stays.
  OpenRecentFileCommand(kMenuFirstRecentFile + 1);
  std::vector<cmdexec_test::Box> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The file \"/nowhere/x.kvn\" cannot be opened.");
  EXPECT_EQ(AllAtoms().size(), 2u);
}

TEST_F(FileCommandTest, ModifiedFlagFollowsTheStructureAndIsAnnounced) {
  MarkStructureChanged();  // nothing to save in an empty system
  EXPECT_EQ(IsStructureModified(), 0);
  MoleculeNode* molecule = Chain(2);
  MarkStructureChanged();
  EXPECT_EQ(IsStructureModified(), 1);
  EXPECT_EQ(std::count(Announced().items.begin(), Announced().items.end(), kItemFileNeedsSaved), 1);
  MarkStructureChanged();  // no change, no announcement
  EXPECT_EQ(std::count(Announced().items.begin(), Announced().items.end(), kItemFileNeedsSaved), 1);
  DeleteMolecule(molecule, true);
  MarkStructureChanged();  // the last molecule of an untitled system went
  EXPECT_EQ(IsStructureModified(), 0);
  EXPECT_EQ(RunError("file-needs-saved = true"), 0);
  EXPECT_EQ(IsStructureModified(), 1);

  // Emptying a system read from a file leaves it different from the file.
  SetCurrentFileName("/data/two.kvn");
  ClearStructureModified();
  molecule = Chain(2);
  DeleteMolecule(molecule, true);
  MarkStructureChanged();
  EXPECT_EQ(IsStructureModified(), 1);
}

TEST_F(FileCommandTest, NewAsksOnlyForAChangedSystemAndGoesOnOnlyWhenSaved) {
  NewCommand();
  EXPECT_TRUE(TakeBoxes().empty());

  Chain(2);
  MarkStructureChanged();
  Answer(kAnswerCancel);
  NewCommand();
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_EQ(CountMolecules(), 1);
  EXPECT_EQ(IsStructureModified(), 1);

  // Yes runs Save, whose dialog is cancelled: the system stays.
  Answer(kAnswerYes);
  Dialogs().QueueAnswer({"", 0, true, 0, {}});
  NewCommand();
  EXPECT_EQ(CountMolecules(), 1);

  // Yes with a name: saved, then emptied.
  Answer(kAnswerYes);
  Dialogs().QueuePath(Path("saved.kvn"));
  NewCommand();
  EXPECT_EQ(CountMolecules(), 0);
  EXPECT_STREQ(GetCurrentFileName(), "");
  EXPECT_NE(ReadText(Path("saved.kvn")).find("mol 1"), std::string::npos);

  Chain(1);
  MarkStructureChanged();
  Answer(kAnswerNo);
  NewCommand();
  EXPECT_EQ(CountMolecules(), 0);
  EXPECT_EQ(IsStructureModified(), 0);

  // Closing the program asks the same way.
  TakeBoxes();
  EXPECT_EQ(ConfirmDocumentClose(), 1);
  EXPECT_TRUE(TakeBoxes().empty());
  Chain(1);
  MarkStructureChanged();
  Answer(kAnswerCancel);
  EXPECT_EQ(ConfirmDocumentClose(), 0);
  EXPECT_EQ(TakeBoxes().size(), 1u);
}

TEST_F(FileCommandTest, OpenAndMergeThroughTheDialog) {
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  std::string n = WriteText("n.kvn", kNitrogen);
  Dialogs().QueuePath(co);
  OpenCommand();
  EXPECT_EQ(std::string(GetCurrentFileName()), co);
  ASSERT_EQ(Dialogs().Requests().size(), 1u);
  const platform::win::FileDialogRequest& open = Dialogs().Requests()[0];
  EXPECT_EQ(open.title, "Open File");
  EXPECT_EQ(open.filterRow, 1);
  ASSERT_GE(open.filters.size(), 6u);
  EXPECT_EQ(open.filters[0].pattern, "*.kvn");
  // The open dialog previewed the file's comment lines.
  bool previewed = false;
  for (const platform::win::PaneControl& control : Dialogs().LastPane())
    if (control.id == kPaneComment) previewed = control.text == " carbon monoxide\r\n";
  EXPECT_TRUE(previewed);

  Dialogs().QueuePath(n);
  MergeCommand();
  EXPECT_EQ(CountMolecules(), 2);
  EXPECT_EQ(std::string(GetCurrentFileName()), co);
  EXPECT_EQ(IsStructureModified(), 1);
  EXPECT_EQ(Dialogs().Requests().back().title, "Merge File");
  EXPECT_EQ(GetRecentFile(1), n);
  EXPECT_EQ(GetRecentFile(2), co);
}

// The path variable follows the working folder after Open and Save As (a
// dialog may have changed it), and announces the change.
TEST_F(FileCommandTest, OpenAndSaveAsRefreshThePathVariable) {
  const std::string start = std::filesystem::current_path().string();
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  AddChangeCallback(kItemPath, RecordAnnouncement);
  for (bool save : {false, true}) {
    std::filesystem::create_directories(Path(save ? "saved" : "opened"));
    // The working folder changes without the variable knowing.
    ASSERT_EQ(::chdir(Path(save ? "saved" : "opened").c_str()), 0);
    Announced() = Announcements{};
    if (save) {
      Dialogs().QueuePath(Path("saved/co2.kvn"), kFileTypeKvn + 1);
      EXPECT_EQ(SaveAsCommand(), 1);
    } else {
      Dialogs().QueuePath(co);
      OpenCommand();
    }
    EXPECT_EQ(std::string(GetCurrentDirectoryText()), Path(save ? "saved" : "opened"));
    EXPECT_NE(std::find(Announced().items.begin(), Announced().items.end(), kItemPath), Announced().items.end());
  }
  ASSERT_EQ(::chdir(start.c_str()), 0);
}

TEST_F(FileCommandTest, SaveAsStoresTheVelocityOptionAndTheComment) {
  Chain(2);
  SetVelocityInFile(false);
  platform::win::ScriptedFileDialogPresenter::Answer answer;
  answer.path = Path("options.kvn");
  platform::win::PaneControl velocities;
  velocities.id = kPaneVelocities;
  velocities.checked = true;
  platform::win::PaneControl comment;
  comment.id = kPaneComment;
  comment.text = "first\r\nsecond\r\n";
  answer.edits = {velocities, comment};
  Dialogs().QueueAnswer(answer);
  ASSERT_EQ(SaveAsCommand(), 1);
  EXPECT_TRUE(GetVelocityInFile());
  EXPECT_STREQ(GetCommentText(nullptr), "first\r\nsecond\r\n");
  std::string text = ReadText(Path("options.kvn"));
  EXPECT_NE(text.find(";first"), std::string::npos);
  EXPECT_NE(text.find("vel "), std::string::npos);
}

TEST_F(FileCommandTest, DocumentItemsCheckPathsAndTellTheVersion) {
  EXPECT_EQ(RunError("current-file = \"" + Path("named.kvn") + "\""), 0);
  EXPECT_EQ(std::string(GetCurrentFileName()), Path("named.kvn"));
  EXPECT_EQ(RunError("dynamics-snapshot-file = \"\""), 0);
  EXPECT_EQ(GetSnapshotFileName(), nullptr);
  EXPECT_EQ(RunError("import-file-name = \"a\x01name\""), kErrBadFileName);
  EXPECT_EQ(RunError("version = \"9\""), 16000);
  EXPECT_STREQ(GetVersionString(), "8.0.4");
}

TEST_F(FileCommandTest, CommentLinesAreCleanedAndBounded) {
  EXPECT_EQ(AppendCommentLine("a\rb\nc  \t", 8), 1);
  EXPECT_EQ(AppendCommentLine("   ", 3), 1);
  EXPECT_EQ(AppendCommentLine("ignored", 0), 1);
  EXPECT_EQ(AppendCommentLine("cut here", 3), 1);
  EXPECT_STREQ(GetCommentText(nullptr), "a b c\r\n\r\ncut\r\n");
  std::string line(kMaxCommentBytes, 'x');
  EXPECT_EQ(AppendCommentLine(line.c_str(), line.size()), 0);
  EXPECT_STREQ(GetCommentText(nullptr), "a b c\r\n\r\ncut\r\n");
}

TEST_F(FileCommandTest, UseParameterSetFindsNamesWithoutCase) {
  // The shipped parameter sets of the current force field.
  std::vector<std::string> names;
  std::string word;
  for (char c : GetParameterSetNames(GetCurrentForceField()) + " ") {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!word.empty()) names.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  ASSERT_GE(names.size(), 2u);
  for (size_t i : {names.size() - 1, size_t{0}}) {
    EXPECT_EQ(RunError("use-parameter-set \"" + names[i] + "\""), 0) << names[i];
    EXPECT_EQ(GetCurrentParameterSet(GetCurrentForceField()), static_cast<int32_t>(i)) << names[i];
  }
  EXPECT_EQ(RunError("use-parameter-set \"no such set\""), kErrParameterSetUnknown);
}

TEST_F(FileCommandTest, OpenScriptRunsTheChosenFileByItsRow) {
  // A text script (row 1) runs its statements.
  std::string script = WriteText("a.scr", "open-file \"" + WriteText("co.kvn", kCarbonMonoxide) + "\"\n");
  Dialogs().QueuePath(script, 1);
  OpenScriptCommand();
  EXPECT_EQ(CountMolecules(), 1);
  EXPECT_EQ(GetDialogHelpId(), 432);
  // Tcl scripts (row 3) go to the Tcl/Tk bridge; without it they are refused.
  Dialogs().QueuePath(Path("a.tcl"), 3);
  EXPECT_EQ(cmdexec_test::ErrorOf([] { OpenScriptCommand(); }), kMsgCommandNotInstalled);
  struct Recorder : TclScriptRunner {
    std::vector<std::string> paths;
    void Run(const char* path) override { paths.push_back(path); }
  } bridge;
  TclScripts().Install(&bridge);
  Dialogs().QueuePath(Path("b.tcl"), 3);
  OpenScriptCommand();
  TclScripts().Install(nullptr);
  EXPECT_EQ(bridge.paths, std::vector<std::string>{Path("b.tcl")});
  EXPECT_EQ(CountMolecules(), 1);
  // The row is kept for the next time.
  Dialogs().QueueAnswer({"", 0, true, 0, {}});
  OpenScriptCommand();
  EXPECT_EQ(Dialogs().Requests().back().filterRow, 3);
}

// The four recent-file items show the paths of the list when the File menu
// opens, an ampersand of a path as a letter; an empty entry says so.
TEST_F(FileCommandTest, TheRecentFileItemsShowTheirPaths) {
  ResetMenuDispatcher();
  InstallFileMenuHandlers();
  AddRecentFile("/data/b.kvn");
  AddRecentFile("/data/salt & pepper.kvn");
  auto text = [](int32_t id) {
    const MenuCommandRecord* record = FindMenuCommandRecord(id);
    return record != nullptr && record->text != nullptr ? record->text(id) : std::string("<no text rule>");
  };
  EXPECT_EQ(text(kMenuFile1None), "&1 /data/salt && pepper.kvn");
  EXPECT_EQ(text(kMenuFile2None), "&2 /data/b.kvn");
  EXPECT_EQ(text(kMenuFile4None), "&4 (none)");
  ResetMenuDispatcher();
}

TEST_F(FileCommandTest, TheDispatcherRunsTheInstalledHandlersAndTheCommandLineOpensWithItsType) {
  ResetMenuDispatcher();
  InstallFileMenuHandlers();
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  Dialogs().QueuePath(co);
  DispatchMenuCommand(kMenuFileOpen);
  EXPECT_EQ(std::string(GetCurrentFileName()), co);
  Select({AllAtoms()[0]});
  DispatchMenuCommand(kMenuEditCopy);
  EXPECT_TRUE(platform::win::GetClipboardText().has_value());
  ResetMenuDispatcher();

  SetFileType(kFileTypePdb);
  OpenFileFromCommandLine(co.c_str(), kFileTypeKvn);
  EXPECT_EQ(GetFileType(), kFileTypeKvn);
  EXPECT_EQ(std::string(GetCurrentFileName()), co);
  EXPECT_EQ(IsStructureModified(), 0);
}

}  // namespace
}  // namespace files_test
