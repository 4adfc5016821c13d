// A script's exit through the workbench's start-up: the script ends, then
// the workbench takes its Exit road, whose save question may keep it running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command/command_state.h"
#include "command/main_loop.h"
#include "command/message_sink.h"
#include "command/script_commands.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "command/text_windows.h"
#include "command/ui_helpers.h"
#include "command/window_title.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "platform/files/program_folders.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/tcl_bridge.h"
#include "shell/workbench_modules.h"

using namespace shell;

namespace win = platform::win;
namespace fs = std::filesystem;

namespace {

// g_answer and g_asked link the tests to the box presenter. SetUp puts them back to 1 and 0, so a
// test that wants another answer sets it before Start, because the question comes up while the
// workbench is still starting.
int32_t g_answer = 1;
int g_asked = 0;

// The user at the save question (the box with Yes, No and Cancel): Cancel
// (g_answer 0) or No, do not save (1). Other boxes get their default answer.
struct SaveQuestionUser : win::MessageBoxPresenter {
  int Present(const win::MessageBoxRequest& request) override {
    // The save question is recognised by its exact button list, in this order. Boxes with other
    // buttons are answered without counting, so g_asked stays a count of save questions alone.
    if (win::MessageBoxButtons(request.style) != std::vector<int>{win::IDYES, win::IDNO, win::IDCANCEL})
      return win::DefaultMessageBoxAnswer(request.style);
    ++g_asked;
    return g_answer != 0 ? win::IDNO : win::IDCANCEL;
  }
};

class TclBridgeExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsStringLibraryLoaded()) {
      // The string library is opened once per process; a later test finds it loaded and skips
      // this.
      std::string error;
      ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    }
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/ql-tcl-exit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "config");
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    // The value is copied before the variable is removed, and TearDown restores it from the copy.
    if (const char* display = std::getenv("DISPLAY")) display_ = display;
    ::unsetenv("DISPLAY");
    platform::SetProgramFolder(folder_.string());
    ResetAll();
    g_answer = 1;
    g_asked = 0;
    // The presenter is a member of the fixture, so TearDown takes it out again before the object
    // is destroyed.
    win::SetMessageBoxPresenter(&user_);
    ConnectWorkbenchModules(false, nullptr);
    SetApplicationName("Quelmar");
  }
  void TearDown() override {
    // This needs the state variable table, so it is skipped when none is allocated and has to come
    // before ResetAll, which resets that table.
    if (IsStateVariableTableAllocated()) ResetWorkspace(1);
    DisconnectWorkbenchModules();
    win::SetMessageBoxPresenter(nullptr);
    ResetAll();
    platform::SetProgramFolder(QUELMAR_BIN_DIR);
    if (!display_.empty()) ::setenv("DISPLAY", display_.c_str(), 1);
    fs::remove_all(folder_);
  }
  void ResetAll() {
    win::ResetWindowLayer();
    ResetTclBridge();
    ResetStartup();
    ResetMainWindow();
    ResetMainLoop();
    ResetUiHelpers();
    ResetTextWindows();
    ResetWindowTitle();
    ResetScriptCommands();
    ResetScriptContexts();
    ResetStateVariableTable();
    ResetMessageSink();
    ResetCommandState();
    ResetSelections();
    ResetNodeRecords();
    ResetObjectHeapState();
    ResetElementTable();
    ResetErrorFrames();
    win::DefaultMessageBoxPresenter().Clear();
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  void Write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

  // The command-line script runs the Tcl script, then writes a file.
  void Start() {
    // The assignment of 2 stands after the exit, so a 2 in the output would mean that the script
    // had run on.
    Write("exits.tcl", "tvExec declare-integer seen\ntvExec seen = 1\nexit\ntvExec seen = 2\n");
    // The output file is opened only after the Tcl script returns, so its existence shows that the
    // command-line script went on past the exit.
    Write("main.scr", "create-atom 6\nread-tcl-script \"" + Path("exits.tcl") + "\"\nofile-open \"" + Path("after.txt") +
                          "\"\nseen ?\n");
    // Start-up returns 1 in both tests, even when the workbench ends during it. A failed ASSERT
    // here leaves only Start, not the calling test.
    ASSERT_EQ(InitializeApplication(("\"" + Path("main.scr") + "\"").c_str(), win::SW_HIDE), 1);
  }

  fs::path folder_;
  std::string display_;
  SaveQuestionUser user_;
};

TEST_F(TclBridgeExitTest, CancelInTheSaveQuestionKeepsTheWorkbenchRunning) {
  g_answer = 0;
  Start();
  EXPECT_EQ(g_asked, 1);
  EXPECT_TRUE(win::IsWindow(GetMainWindowHandle()));
  EXPECT_EQ(GetCommandLineFileResult(), 1);
  // The statements after the Tcl script ran; the script stopped at its exit.
  std::ifstream in(Path("after.txt"));
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("1"), std::string::npos) << text;
  EXPECT_EQ(text.find("2"), std::string::npos) << text;
  EXPECT_FALSE(IsTclScriptRunning());
}

TEST_F(TclBridgeExitTest, OtherwiseTheWorkbenchEnds) {
  Start();
  EXPECT_EQ(g_asked, 1);
  EXPECT_FALSE(win::IsWindow(GetMainWindowHandle()));
  EXPECT_FALSE(fs::exists(Path("after.txt")));
}

}  // namespace
