// Menu commands, statements and clients in the running program: the real
// start-up (headless) on a script, and then what a user sees. Undo takes back
// every command that offers it; a client cannot change the system while a
// question is open; residue labels are answered; the log's menu commands run
// and the annotation items follow the annotations; the rotation, alignment
// and help statements run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/workbench_app.h"
#include "client_runs.h"
#include "command/log_file.h"
#include "core/error_frames.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/menu_states.h"
#include "command/statement_executor.h"
#include "lexory/ids.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "shell/dde_server.h"
#include "shell/main_window.h"
#include "platform/win/dialogs.h"
#include "platform/win/file_dialog.h"
#include "building/bond_geometry.h"
#include "building/mutation.h"
#include "command/state_variable_table.h"
#include "core/node_records.h"
#include "core/view_matrix.h"
#include "files/document_state.h"
#include "files/file_commands.h"
#include "platform/win/clipboard.h"
#include "view/annotation_tools.h"
#include "view/annotations.h"

#include "script_answers.h"

namespace menu_commands_startup_test {

using namespace shell;

extern char** environ;

namespace {

using client_runs::ClientRun;
using client_runs::RunClient;

namespace fs = std::filesystem;
namespace win = platform::win;

using startup_scripts::ReadText;

// A saved system without the view and the file's comments, which Undo
// leaves as they are.
std::string SystemOf(const std::string& text) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("view ", 0) != 0 && line.rfind(";", 0) != 0) kept += line + "\n";
  return kept;
}

std::string Sample(const char* name) { return std::string(QUELMAR_BIN_DIR) + "/data/samples/" + name; }

class MenuCommandsStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quelmar-menus-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the program headless on a script; `probe` looks at the running
  // program once the script has run.
  int Run(const std::string& lines, void (*probe)() = nullptr) {
    const fs::path script = folder_ / "run.scr";
    std::ofstream(script) << lines;
    std::string path = script.string();
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, path.data(), nullptr};
    return RunQuelmarApp(3, argv, probe);
  }

  std::string In(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

// ---- Undo ------------------------------------------------------------------------------------

// How a case answers what its command asks: a dialog, a file to open, a
// question. Each is optional.
struct UndoAnswers {
  std::function<void(win::WindowHandle dialog, int number)> dialog;
  std::string file;  // chosen in a file dialog, in the test's folder
};

struct UndoCase {
  int32_t command;
  std::string setUp;  // script lines before the command
  UndoAnswers answers;
  // Files opened through File > Open after the script, in the test's
  // folder (they fill the recent-file list), and then a script line.
  std::vector<std::string> openedFirst;
  std::string thenLine;
};

const char* const kDrawEthane = "create-atom 6\ncreate-atom 6\nset-bond 1 1 1 2 single\n";

// Answers a question box as a user who wants the command done and does not
// save the system first: Yes to a plain question, No to "save changes?".
class AnswerYesSaveNothing : public win::MessageBoxPresenter {
 public:
  int Present(const win::MessageBoxRequest& request) override {
    if ((request.style & win::MB_TYPEMASK) == win::MB_YESNOCANCEL) return win::IDNO;
    if ((request.style & win::MB_TYPEMASK) == win::MB_YESNO) return win::IDYES;
    return win::DefaultMessageBoxAnswer(request.style);
  }
};

// Types `value` in a value dialog's field and presses OK.
std::function<void(win::WindowHandle, int)> TypeValue(const char* value) {
  return [value](win::WindowHandle dialog, int) {
    win::SetDlgItemText(dialog, kBondValueField, value);
    win::ClickDialogItem(dialog, win::IDOK);
  };
}

const UndoCase* g_undoCase = nullptr;
std::string g_undoFolder;
std::string g_undoMessages;  // what went wrong inside the running program

void RunUndoCase() {
  const UndoCase& c = *g_undoCase;
  AnswerYesSaveNothing questions;
  win::ScriptedFileDialogPresenter files;
  win::MessageBoxPresenter* keptQuestions = win::SetMessageBoxPresenter(&questions);
  for (const std::string& name : c.openedFirst) files.QueuePath(g_undoFolder + "/" + name);
  if (!c.answers.file.empty()) files.QueuePath(g_undoFolder + "/" + c.answers.file);
  win::FileDialogPresenter* keptFiles = win::SetFileDialogPresenter(&files);
  for (size_t i = 0; i < c.openedFirst.size(); ++i) DispatchMenuCommand(kMenuFileOpen);
  if (!c.thenLine.empty() && !RunCommandText(c.thenLine.c_str())) g_undoMessages += "could not run " + c.thenLine + "\n";
  int dialogs = 0;
  win::ModalDialogDriver keptDialogs = win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
    ++dialogs;
    if (c.answers.dialog) c.answers.dialog(dialog, number);
    else win::ClickDialogItem(dialog, win::IDOK);
  });
  auto save = [](const char* name) {
    if (!RunCommandText(("write-file \"" + g_undoFolder + "/" + name + "\"").c_str()))
      g_undoMessages += std::string("could not write ") + name + "\n";
  };
  save("before.kvn");
  try {
    DispatchMenuCommand(c.command);
  } catch (const NumberedError& error) {
    // The main loop would show the message and go on; the case is spoilt.
    g_undoMessages += "the command failed with message " + std::to_string(error.id) + "\n";
  }
  save("after.kvn");
  DispatchMenuCommand(kMenuEditUndo);
  save("undone.kvn");
  win::SetModalDialogDriver(keptDialogs);
  win::SetFileDialogPresenter(keptFiles);
  win::SetMessageBoxPresenter(keptQuestions);
  if (c.answers.dialog && dialogs == 0) g_undoMessages += "the command opened no dialog\n";
}

// Every command whose record takes the undo copy, run from the menu bar with
// its dialogs and questions answered: the command changes the system and
// Undo gives back the system of before, exactly.
TEST_F(MenuCommandsStartup, UndoAfterEachUndoableCommandRestoresTheSystemExactly) {
  for (const char* name : {"benzene.kvn", "alanine-dipeptide.kvn", "water.kvn"})
    fs::copy_file(Sample(name), folder_ / name);
  const std::string benzene = "open-file \"" + In("benzene.kvn") + "\"\n";
  const std::string dipeptide = "open-file \"" + In("alanine-dipeptide.kvn") + "\"\n";
  std::ofstream(folder_ / "oxygen.scr") << "create-atom 8\n";
  const std::string pointNamed = dipeptide + "select-atom 2, 1\nname-selection POINT\nselect-none\n";
  const std::string planeNamed = dipeptide +
                                 "multiple-selections = true\nselect-atom 1, 1\nselect-atom 2, 1\nselect-atom 5, 1\n"
                                 "name-selection PLANE\nselect-none\n";
  const std::string twoAcids = "add-amino-acid ALA\nadd-amino-acid GLY\n";
  std::vector<UndoCase> cases = {
      {kMenuBuildAddHydrogens, kDrawEthane},
      {kMenuBuildModelBuild, kDrawEthane},
      {kCommandModelBuildKey, kDrawEthane},
      {kMenuEditCut, benzene + "select-atom 1, 1\n"},
      {kMenuEditPaste, benzene + "menu-select-select-all\nmenu-edit-copy\nselect-none\n"},
      {kMenuEditInvert, pointNamed},
      {kMenuEditReflect, planeNamed},
      {kMenuEditSetBondLength, benzene + "multiple-selections = true\nselect-atom 1, 1\nselect-atom 7, 1\n",
       {TypeValue("1.5")}},
      {kMenuEditSetBondAngle,
       benzene + "multiple-selections = true\nselect-atom 2, 1\nselect-atom 1, 1\nselect-atom 7, 1\n",
       {TypeValue("100")}},
      {kMenuEditSetBondTorsion,
       std::string(kDrawEthane) + "menu-build-model-build\nmultiple-selections = true\nselect-atom 3, 1\n"
                                  "select-atom 1, 1\nselect-atom 2, 1\nselect-atom 6, 1\n",
       {TypeValue("90")}},
      {kMenuDatabasesMakeZwitterion, twoAcids},
      {kMenuDatabasesRemoveIonicEnds, twoAcids + "menu-databases-make-zwitterion\n"},
      {kMenuDatabasesAddCounterIons, "add-nucleic-acid da\nadd-nucleic-acid dc\n"},
      {kMenuDatabasesMutate, twoAcids + "select-residue 1 1\n",
       {[](win::WindowHandle dialog, int) {
         win::SelectDialogListItem(dialog, kMutateList, 5);
         win::ClickDialogItem(dialog, win::IDOK);
       }}},
      // The clipboard is the machine's and outlives a run: the case puts its
      // own fragment there, the chain's first residue, to stand in the middle.
      {kMenuDatabasesReplace,
       twoAcids + "add-amino-acid SER\nselect-residue 1 1\nmenu-edit-copy\nselect-none\nselect-residue 2 1\n"},
      {kMenuFileOpen, benzene, {nullptr, "water.kvn"}},
      {kMenuFileMerge, benzene, {nullptr, "water.kvn"}},
      {kMenuScriptOpenScript, benzene, {nullptr, "oxygen.scr"}},
  };
  // A recent file is opened again: the list holds the four files opened
  // before through File > Open, and the system now holds an atom more than
  // any of them.
  fs::copy_file(Sample("benzene.kvn"), folder_ / "benzene-2.kvn");
  for (int32_t entry = 0; entry < 4; ++entry)
    cases.push_back({kMenuFirstRecentFile + entry, "", {}, {"water.kvn", "alanine-dipeptide.kvn", "benzene-2.kvn", "benzene.kvn"},
                     "create-atom 8"});
  for (int32_t id = kMenuBuildSubstituteAcetylene; id <= kMenuBuildSubstituteVinyl; ++id)
    if (id != kMenuBuildSubstituteCustom) cases.push_back({id, benzene + "select-atom 7, 1\n"});
  // The custom group is saved first, as a user would: two carbons, the
  // selected one marking where the group attaches.
  cases.push_back({kMenuBuildSubstituteCustom, std::string(kDrawEthane) + "select-atom 2, 1\n"
                                               "menu-build-save-substituent\n" + benzene + "select-atom 7, 1\n"});

  // The table covers every command whose record takes the undo copy.
  static std::vector<int32_t> undoable;
  ASSERT_EQ(Run("", [] { undoable = ListUndoableCommands(); }), 0);
  for (int32_t id : undoable) {
    const bool covered = std::any_of(cases.begin(), cases.end(), [id](const UndoCase& c) { return c.command == id; });
    EXPECT_TRUE(covered) << LoadCommandText(id | kMenuCommandBit) << " takes the undo copy but has no case here";
  }

  g_undoFolder = folder_.string();
  for (const UndoCase& c : cases) {
    SCOPED_TRACE(c.command);
    for (const char* name : {"before.kvn", "after.kvn", "undone.kvn"}) fs::remove(folder_ / name);
    g_undoCase = &c;
    g_undoMessages.clear();
    ASSERT_EQ(Run(c.setUp, RunUndoCase), 0);
    EXPECT_EQ(g_undoMessages, "");
    const std::string before = SystemOf(ReadText(folder_ / "before.kvn"));
    ASSERT_FALSE(before.empty());
    EXPECT_NE(SystemOf(ReadText(folder_ / "after.kvn")), before) << "the command changed nothing";
    EXPECT_EQ(SystemOf(ReadText(folder_ / "undone.kvn")), before);
  }
}

// The commands that take the undo copy are the ones their owners' records
// say, and the list covers those that change atoms.
TEST_F(MenuCommandsStartup, TheUndoableCommandsAreThoseTheirRecordsName) {
  static std::vector<int32_t> undoable;
  ASSERT_EQ(Run("", [] { undoable = ListUndoableCommands(); }), 0);
  for (int32_t id : {kMenuEditCut, kMenuEditPaste, kMenuEditInvert, kMenuEditReflect, kMenuBuildAddHydrogens,
                     kMenuBuildModelBuild, kCommandModelBuildKey, kMenuBuildSubstituteMethyl, kMenuBuildSubstituteCustom, kMenuFileOpen,
                     kMenuFileMerge, kMenuDatabasesMakeZwitterion, kMenuDatabasesMutate, kMenuEditSetBondLength})
    EXPECT_NE(std::find(undoable.begin(), undoable.end(), id), undoable.end()) << id;
  for (int32_t id : {kMenuEditCopy, kMenuEditClear, kMenuFileSave, kMenuEditUndo, kMenuDisplayScaleToFit})
    EXPECT_EQ(std::find(undoable.begin(), undoable.end(), id), undoable.end()) << id;
}

// ---- A refused Replace ------------------------------------------------------------------------

// What Databases > Replace is given: the clipboard's text (empty: the first
// residue copied from the menu) and the residue selected to be replaced.
struct RefusedReplace {
  const char* what;
  std::string clipboard;
  int residue;
  int32_t error;
};
const RefusedReplace* g_refused = nullptr;

struct ReplaceSeen {
  std::string before, after;  // the system saved: comment, sys, view and atoms
  double zoomBefore = 0, zoomAfter = 0;
  std::vector<double> viewBefore, viewAfter;
  int32_t error = 0;
};
ReplaceSeen g_replaceSeen;

std::vector<double> ViewNow() {
  const AffineMatrix& m = GetViewMatrix();
  return std::vector<double>(&m.m[0][0], &m.m[0][0] + 12);
}

void RefuseReplace() {
  const RefusedReplace& c = *g_refused;
  // The user's own comment, temperature and view.
  AppendCommentLine("The user's own notes", 20);
  SetSysValue(250);
  ZoomView(1.25, 1);
  if (c.clipboard.empty()) RunCommandText("select-residue 1 1\nmenu-edit-copy\nselect-none");
  else win::SetClipboardText(0, c.clipboard);
  RunCommandText(("select-residue " + std::to_string(c.residue) + " 1").c_str());
  RunCommandText(("write-file \"" + g_undoFolder + "/before.kvn\"").c_str());
  g_replaceSeen.zoomBefore = GetZoomFactor();
  g_replaceSeen.viewBefore = ViewNow();
  ErrorFrame frame;
  try {
    DispatchMenuCommand(kMenuDatabasesReplace);
  } catch (const NumberedError& error) {
    g_replaceSeen.error = error.id;
  }
  PopErrorFrame(1);
  g_replaceSeen.zoomAfter = GetZoomFactor();
  g_replaceSeen.viewAfter = ViewNow();
  RunCommandText(("write-file \"" + g_undoFolder + "/after.kvn\"").c_str());
}

// The clipboard's text brings its own comment, temperature and view: when
// Replace refuses the fragment, none of it stays, and the user's comment is
// not lost.
TEST_F(MenuCommandsStartup, ARefusedReplaceLeavesTheSystemAsItWas) {
  const std::string header = ";Notes of the fragment\nsys 400 0 1\nview 40 2 30 10 1 0 0 0 1 0 0 0 1 0 0 -40\n";
  const RefusedReplace cases[] = {
      {"a lone atom is not a peptide", header + "mol 1\natom 1 N N ** - 0 0 0 0 0\nendmol 1\n", 2,
       kErrReplaceNotPeptide},
      {"a fragment in place of the first residue", "", 1, kErrReplaceSelection},
  };
  g_undoFolder = folder_.string();
  for (const RefusedReplace& c : cases) {
    SCOPED_TRACE(c.what);
    g_refused = &c;
    g_replaceSeen = ReplaceSeen{};
    ASSERT_EQ(Run("add-amino-acid ALA\nadd-amino-acid GLY\nadd-amino-acid SER\n", RefuseReplace), 0);
    EXPECT_EQ(g_replaceSeen.error, c.error);
    const std::string before = ReadText(folder_ / "before.kvn");
    ASSERT_NE(before.find(";The user's own notes\n"), std::string::npos) << before;
    ASSERT_NE(before.find("\nsys 250 "), std::string::npos) << before;
    ASSERT_NE(before.find("\nview "), std::string::npos) << before;
    EXPECT_EQ(ReadText(folder_ / "after.kvn"), before);
    EXPECT_EQ(g_replaceSeen.zoomAfter, g_replaceSeen.zoomBefore);
    EXPECT_EQ(g_replaceSeen.viewAfter, g_replaceSeen.viewBefore);
  }
}

// ---- Clients ---------------------------------------------------------------------------------

// Answers the question with No after a client tried to change the system.
class ClientWhileAsked : public win::MessageBoxPresenter {
 public:
  int Present(const win::MessageBoxRequest& request) override {
    asked.push_back(request.text);
    client = RunClient("[create-atom 8]", "molecule-count");
    return win::IDNO;
  }
  std::vector<std::string> asked;
  ClientRun client;
};

ClientWhileAsked* g_asked = nullptr;
std::string g_count;

// The value of a query, as a script's output would show it.
std::string Query(const char* item) {
  char* value = QueryVariableText(item);
  std::string text = std::string(item) + " = " + (value != nullptr ? value : "");
  FreeText(value);
  return text;
}

TEST_F(MenuCommandsStartup, AClientCannotChangeTheSystemWhileAQuestionIsOpen) {
  ClientWhileAsked asked;
  g_asked = &asked;
  g_count.clear();
  ASSERT_EQ(Run("open-file \"" + Sample("benzene.kvn") + "\"\nmenu-select-select-all\n", [] {
              win::MessageBoxPresenter* kept = win::SetMessageBoxPresenter(g_asked);
              // Edit > Clear asks before it deletes the selected atoms.
              DispatchMenuCommand(kMenuEditClear);
              win::SetMessageBoxPresenter(kept);
              g_count = Query("molecule-count");
            }),
            0);
  ASSERT_EQ(asked.asked.size(), 1u);
  // The client was told the workbench is busy.
  EXPECT_EQ(asked.client.status, 1) << asked.client.out << asked.client.errors;
  // Neither the client's atom nor the refused deletion changed the system.
  EXPECT_EQ(g_count, "molecule-count = 1");
}

// ---- Residue labels --------------------------------------------------------------------------

struct LabelsSeen {
  std::string answer;
};
LabelsSeen g_labels;

TEST_F(MenuCommandsStartup, ResidueLabelsAreAnswered) {
  g_labels = LabelsSeen{};
  ASSERT_EQ(Run("open-file \"" + Sample("alanine-dipeptide.kvn") + "\"\n", [] {
              ExecuteCommandText("residue-labels = name");
              g_labels.answer = Query("residue-label(2, 1)");
            }),
            0);
  EXPECT_EQ(g_labels.answer, "residue-label(2, 1) = ALA");
}

// ---- The log and the annotations -------------------------------------------------------------

struct MenuSeen {
  bool logOpenAfterStart = false;
  bool logOpenAfterStop = true;
  bool startGreyWhileOpen = false;
  bool stopGreyWhileOpen = true;
  bool editTextGreyWithoutText = false;
  bool editTextGreyWithText = true;
  bool moveGreyWithText = true;
};
MenuSeen g_menu;

bool GreyIn(win::MenuHandle popup, int32_t id) {
  UpdatePopupMenuItems(popup);
  return (win::GetMenuState(popup, static_cast<uint32_t>(id), win::MF_BYCOMMAND) & win::MF_GRAYED) != 0;
}

TEST_F(MenuCommandsStartup, TheLogCommandsRunAndTheAnnotationItemsFollowTheirState) {
  g_menu = MenuSeen{};
  static std::string logPath;
  logPath = In("work.log");
  ASSERT_EQ(Run("open-file \"" + Sample("benzene.kvn") + "\"\n", [] {
              win::MenuHandle popup = win::CreatePopupMenu();
              for (int32_t id : {kMenuFileStartLog, kMenuFileStopLog, kMenuFileLogComments, kMenuAnnotationsEditText,
                                 kMenuAnnotationsMoveForward})
                win::AppendMenu(popup, win::MF_STRING, static_cast<uintptr_t>(id), "x");
              g_menu.editTextGreyWithoutText = GreyIn(popup, kMenuAnnotationsEditText);
              // Start Log asks for the file; the log then runs until Stop Log.
              ExecuteCommandText(("start-log \"" + logPath + "\", false").c_str());
              g_menu.startGreyWhileOpen = GreyIn(popup, kMenuFileStartLog);
              g_menu.stopGreyWhileOpen = GreyIn(popup, kMenuFileStopLog);
              g_menu.logOpenAfterStart = IsLogOpen();
              DispatchMenuCommand(kMenuFileStopLog);
              g_menu.logOpenAfterStop = IsLogOpen();
              // A text annotation placed with the text tool is the one selected.
              win::SetModalDialogDriver([](win::WindowHandle dialog, int) {
                win::TypeDialogItemText(dialog, kAnnotationTextBox, "note");
                win::ClickDialogItem(dialog, win::IDOK);
              });
              AnnotationToolMouse(kToolAnnotationText, win::WM_LBUTTONDOWN, 0, 40, 40, 6);
              win::SetModalDialogDriver(nullptr);
              SelectAllAnnotations();
              g_menu.editTextGreyWithText = GreyIn(popup, kMenuAnnotationsEditText);
              g_menu.moveGreyWithText = GreyIn(popup, kMenuAnnotationsMoveForward);
              win::DestroyMenu(popup);
            }),
            0);
  EXPECT_TRUE(g_menu.logOpenAfterStart);
  EXPECT_TRUE(g_menu.startGreyWhileOpen);
  EXPECT_FALSE(g_menu.stopGreyWhileOpen);
  EXPECT_FALSE(g_menu.logOpenAfterStop) << "File > Stop Log did not run";
  EXPECT_TRUE(g_menu.editTextGreyWithoutText);
  EXPECT_FALSE(g_menu.editTextGreyWithText);
  EXPECT_FALSE(g_menu.moveGreyWithText);
  // Stop Log stamped its closing line.
  EXPECT_FALSE(ReadText(logPath).empty());
}

// ---- Statements ------------------------------------------------------------------------------

TEST_F(MenuCommandsStartup, RotateAlignAndHelpStatementsRun) {
  const std::string out = In("out.txt");
  ASSERT_EQ(Run("ofile-open \"" + out + "\"\nopen-file \"" + Sample("alanine-dipeptide.kvn") + "\"\n" +
                "coordinates(1, 1)?\nrotate-molecules z, 90\ncoordinates(1, 1)?\n"
                "align-molecules primary, x, secondary, y\nrotate-viewer x, 30\n"
                "ofile-close\n"),
            0);
  const std::string text = ReadText(out);
  std::istringstream lines(text);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_NE(first, second) << text;
  // Unknown words and topics are refused by name.
  const std::string bad = In("bad.txt");
  EXPECT_NE(Run("ofile-open \"" + bad + "\"\nhelp-command \"no-such-thing\"\nofile-close\n"), 0);
}

}  // namespace

}  // namespace menu_commands_startup_test
