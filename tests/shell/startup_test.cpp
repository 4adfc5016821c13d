// Start-up and teardown of the real program on the window models, seen from
// outside: the settings file read once the items exist, the conversation
// server offered and withdrawn, the view's surface made and freed, the
// start-up script and the command-line file, the save question and the
// settings saved at exit, the workspace resets and the mathematical faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "command/main_loop.h"
#include "command/statement_executor.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "command/window_title.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/object_heap.h"
#include "core/string_library.h"
#include "files/file_types.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/workbench_modules.h"
#include "view/gl_paint.h"

using namespace shell;

namespace win = platform::win;
namespace fs = std::filesystem;

// The font configuration and the off-screen OpenGL libraries keep their
// caches until the process ends; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n";
}

namespace {

constexpr const char* kPreferences = "[SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences]\n";

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsStringLibraryLoaded()) {
      std::string error;
      ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    }
    char pattern[] = "/tmp/ql-startup-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "config" / "quelmar");
    fs::create_directories(folder_ / "data");
    ASSERT_EQ(::mkdir((folder_ / "run").c_str(), 0700), 0);
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
    // A user who has run the program before: no welcome at start.
    std::ofstream(SettingsFile()) << kPreferences << "\"StickPixelWidth\"=sz:\"5\"\n";
    // The program's folder holds what the built program's folder holds (its
    // data and companion libraries), and the start-up script of the test.
    fs::create_directories(folder_ / "program");
    for (const fs::directory_entry& entry : fs::directory_iterator(QUELMAR_BIN_DIR))
      if (entry.path().filename() != "startup.scr")
        fs::create_symlink(entry.path(), folder_ / "program" / entry.path().filename());
    platform::SetProgramFolder((folder_ / "program").string());
    ResetAll();
  }
  void TearDown() override {
    Stop();
    ResetAll();
    platform::SetProgramFolder(QUELMAR_BIN_DIR);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  void ResetAll() {
    win::ResetWindowLayer();
    ResetStartup();
    ResetMainWindow();
    ResetMainLoop();
    ResetUiHelpers();
    ResetErrorFrames();
    win::DefaultMessageBoxPresenter().Clear();
  }

  // The program's start-up as its entry runs it: the modules joined (headless
  // or with a window), then the application initialised.
  int32_t Start(const std::string& commandLine, bool headless = true) {
    ConnectWorkbenchModules(headless, nullptr);
    connected_ = true;
    SetApplicationName("Quelmar");
    return InitializeApplication(commandLine.c_str(), win::SW_HIDE);
  }
  // The teardown at exit.
  void Stop() {
    if (win::IsWindow(GetMainWindowHandle())) win::DestroyWindow(GetMainWindowHandle());
    if (IsStateVariableTableAllocated()) ResetWorkspace(1);
    if (connected_) DisconnectWorkbenchModules();
    connected_ = false;
  }

  void Write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  fs::path SettingsFile() const { return folder_ / "config" / "quelmar" / "registry.txt"; }
  fs::path ConversationFolder() const { return folder_ / "run" / "quelmar-dde"; }
  std::string Settings() const {
    std::ifstream in(SettingsFile());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static std::string Query(const char* item) {
    char* value = QueryVariableText(item);
    std::string text = value != nullptr ? value : "";
    FreeText(value);
    return text;
  }
  // Whether a message box said `text`.
  static bool Said(const std::string& text) {
    for (const auto& box : win::DefaultMessageBoxPresenter().Shown())
      if (box.text.find(text) != std::string::npos) return true;
    return false;
  }
  size_t OfferedServices() const {
    if (!fs::is_directory(ConversationFolder())) return 0;
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(ConversationFolder())) count += entry.is_socket() ? 1 : 0;
    return count;
  }

  fs::path folder_;
  bool connected_ = false;
};

TEST_F(StartupTest, StartsInOrderAndTearsDown) {
  ASSERT_EQ(Start(""), 1);
  // The settings were read once the items they set were registered.
  EXPECT_EQ(Query("stick-pixel-width"), "5");
  // The conversation server offers its service; the view has its surface.
  EXPECT_EQ(OfferedServices(), 1u);
  EXPECT_NE(GetViewGlSurface(), nullptr);
  WindowHandle main = GetMainWindowHandle();
  ASSERT_TRUE(win::IsWindow(main));
  EXPECT_EQ(win::GetWindowText(main), "Quelmar - (Untitled,(untitled))");
  EXPECT_NE(GetMainAccelerators(), 0u);
  EXPECT_EQ(LookupItemId("calculation-running"), kItemCalculationRunning);
  EXPECT_NE(GetWorkspace(), nullptr);
  for (const auto& box : win::DefaultMessageBoxPresenter().Shown()) ADD_FAILURE() << "a box at start: " << box.text;
  win::DestroyWindow(main);
  ResetWorkspace(1);
  EXPECT_EQ(OfferedServices(), 0u);
  EXPECT_EQ(GetViewGlSurface(), nullptr);
  EXPECT_FALSE(IsStateVariableTableAllocated());
  EXPECT_EQ(GetWorkspace(), nullptr);
  ResetWorkspace(1);  // a second teardown (or one without start-up) does no harm
}

TEST_F(StartupTest, StartupScriptRunsAndCommandLineFilesOpenByTheirEnding) {
  std::string out = Path("out.txt");
  Write("program/startup.scr", "declare-integer counted\ncounted = 3\n");
  Write("job.scr", "counted = 7\nofile \"" + out + "\"\nmessage \"done\"\n");
  ASSERT_EQ(Start("\"" + Path("job.scr") + "\""), 1);
  EXPECT_EQ(GetCommandLineFileResult(), 1);
  EXPECT_EQ(Query("counted"), "7");
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("done"), std::string::npos);
}

constexpr const char* kTwoAtomPdb =
    "ATOM      1  N   GLY A   1       0.000   0.000   0.000  1.00  0.00           N\n"
    "ATOM      2  CA  GLY A   1       1.458   0.000   0.000  1.00  0.00           C\n"
    "END\n";

TEST_F(StartupTest, MoleculeFilesOpenByTheTypeTheirEndingNamesAndOtherNamesAreRefusedAloud) {
  const std::string water = std::string(QUELMAR_BIN_DIR) + "/data/samples/water.kvn";
  ASSERT_TRUE(fs::exists(water));
  // Each name: the file type it opens with (-1: refused for its name) and
  // what the file holds (null: no such file, so the open itself fails).
  struct Case {
    const char* name;
    int32_t type;
    const char* content;
  } cases[] = {
      {"A.KVN", kFileTypeKvn, "water"},     {"p.ent", kFileTypePdb, kTwoAtomPdb},
      {"1hpv.pdb", kFileTypePdb, kTwoAtomPdb}, {"1HPV.PDB", kFileTypePdb, kTwoAtomPdb},
      {"s.skc", kFileTypeSketch, nullptr},   {"w.xyz", kFileTypeCoordinates, nullptr},
      {"m.mol", kFirstConverterType, nullptr}, {"notes.txt", -1, "text"},
      {"noextension", -1, "text"},           {".kvn", -1, nullptr},
  };
  const std::string format = LoadNumberedString(kErrCommandLineFileType);
  const std::string refusal = format.substr(format.find("%s") + 2);
  for (const Case& c : cases) {
    const std::string path = Path(c.name);
    fs::remove(path);
    if (c.content != nullptr && std::string(c.content) == "water") fs::copy_file(water, path);
    else if (c.content != nullptr) Write(c.name, c.content);
    ResetAll();
    ASSERT_EQ(Start("\"" + path + "\""), 1) << c.name;
    EXPECT_EQ(Said(refusal), c.type < 0) << c.name;
    if (c.type >= 0) EXPECT_EQ(GetFileType(), c.type) << c.name;
    if (c.type >= 0 && c.content != nullptr) {
      EXPECT_EQ(GetCommandLineFileResult(), 1) << c.name;
      EXPECT_GT(CountAtoms(true), 0) << c.name;
    } else {
      EXPECT_EQ(GetCommandLineFileResult(), -1) << c.name;
      EXPECT_EQ(CountAtoms(true), 0) << c.name;
    }
    Stop();
  }
}

TEST_F(StartupTest, AFailingCommandLineScriptIsReportedButStartUpGoesOn) {
  Write("bad.scr", "no-such-word\n");
  ASSERT_EQ(Start("\"" + Path("bad.scr") + "\""), 1);
  EXPECT_EQ(GetCommandLineFileResult(), -1);
  EXPECT_TRUE(win::IsWindow(GetMainWindowHandle()));
  EXPECT_TRUE(Said("no-such-word"));
}

// A file where the conversation server's folder belongs: the server cannot
// offer its service, and the program does not start.
TEST_F(StartupTest, AnErrorBeforeTheStartupScriptFailsStartUp) {
  Write("program/startup.scr", "declare-integer counted\n");
  std::ofstream(ConversationFolder()) << "not a folder\n";
  EXPECT_EQ(Start(""), 0);
  EXPECT_FALSE(win::IsWindow(GetMainWindowHandle()));
  EXPECT_FALSE(IsErrorPending());
  EXPECT_EQ(LookupItemId("counted"), 0) << "the start-up script did not run";
}

// With a window the program asks before a changed system is lost: Cancel
// keeps the program and saves nothing. Headless nobody could answer: it
// ends without asking. Ending saves the settings.
TEST_F(StartupTest, CancelInTheSaveQuestionKeepsTheProgramAndSavesNothing) {
  struct Case {
    bool headless;
    int answer;  // to the save question
    int32_t goesOn;
    size_t questions;
  } cases[] = {
      {false, win::IDCANCEL, 0, 1},
      {false, win::IDNO, 1, 1},
      {true, win::IDCANCEL, 1, 0},
  };
  for (const Case& c : cases) {
    std::ofstream(SettingsFile(), std::ios::trunc) << kPreferences << "\"StickPixelWidth\"=sz:\"5\"\n";
    ResetAll();
    ASSERT_EQ(Start("", c.headless), 1);
    ASSERT_TRUE(RunCommandText("create-atom 6"));
    ASSERT_TRUE(RunCommandText("stick-pixel-width = 7"));
    win::DefaultMessageBoxPresenter().QueueAnswer(c.answer);
    EXPECT_EQ(ConfirmExit(), c.goesOn) << c.headless << " " << c.answer;
    EXPECT_EQ(win::DefaultMessageBoxPresenter().Shown().size(), c.questions) << c.headless << " " << c.answer;
    EXPECT_EQ(Settings().find("\"StickPixelWidth\"=sz:\"7\"") != std::string::npos, c.goesOn == 1)
        << c.headless << " " << c.answer;
    Stop();
  }
}

TEST_F(StartupTest, PartialResetKeepsTheModelessDialogs) {
  ASSERT_EQ(Start(""), 1);
  win::DialogTemplate t;
  t.number = 102;
  win::ControlTemplate ok;
  ok.id = win::IDOK;
  ok.kind = win::ControlKind::DefaultButton;
  t.controls = {ok};
  win::RegisterDialogTemplate(t);
  WindowHandle dialog =
      CreateModelessDialog(102, [](WindowHandle, uint32_t, win::WParam, win::LParam) -> intptr_t { return 0; }, 0);
  ResetWorkspace(2);
  EXPECT_EQ(GetModelessDialogWindow(102), dialog);
  ResetWorkspace(0);
  EXPECT_EQ(GetModelessDialogWindow(102), 0u);
  EXPECT_TRUE(win::IsWindow(dialog));  // still open, no longer registered
}

TEST_F(StartupTest, MathFaultsBecomeNumberedErrorsExceptDomainAndUnderflow) {
  EXPECT_EQ(MathErrorHook({1, "sqrt", -1, 0, 0}), 0);
  EXPECT_EQ(MathErrorHook({4, "exp", -1000, 0, 0}), 0);
  int32_t caught = 0;
  ErrorFrame frame;
  try {
    MathErrorHook({3, "exp", 1000, 0, 0});
  } catch (const NumberedError& e) {
    caught = e.id;
  }
  PopErrorFrame(1);
  EXPECT_EQ(caught, kErrMathFault);
}

// A client that writes the system to a file of its own and then gives the
// document its name back (as the conformational search does) leaves the
// title naming the user's document, so the user sees File > Save's target.
TEST_F(StartupTest, AClientsPrivateCopyDoesNotRenameTheDocument) {
  Write("job.scr", "create-atom 6\nfile-format KVN\nwrite-file \"" + Path("user.kvn") + "\"\nwrite-file \"" +
                       Path("host-system.kvn") + "\"\ncurrent-file \"" + Path("user.kvn") + "\"\n");
  ASSERT_EQ(Start("\"" + Path("job.scr") + "\""), 1);
  ASSERT_EQ(GetCommandLineFileResult(), 1);
  EXPECT_EQ(win::GetWindowText(GetMainWindowHandle()), "Quelmar - (user.kvn,(untitled))");
  EXPECT_NE(Query("current-file").find("user.kvn"), std::string::npos);
}

TEST_F(StartupTest, TitlesAndResourcePaths) {
  ASSERT_EQ(Start(""), 1);
  EXPECT_EQ(SetMainWindowTitle("C:\\work\\a.kvn"), "Quelmar - (a.kvn,(untitled))");
  EXPECT_EQ(SetMainWindowTitle("C:\\work\\"), "Quelmar - (Untitled,(untitled))");
  SetProjectTitleName("D:\\seq\\p1");
  EXPECT_EQ(SetMainWindowTitle("/home/u/b.kvn"), "Quelmar - (b.kvn,p1)");
  EXPECT_EQ(GetProjectTitleName(), "p1");
  EXPECT_EQ(SetMainWindowTitle("/home/u/b.kvn"), "Quelmar - (b.kvn,p1)");
  WindowTitleTexts* documentTexts = &WindowTitleTextsRole().Get();
  struct SecondRun : WindowTitleTexts {
    std::string ExtraName() override { return "Run 2"; }
  } secondRun;
  WindowTitleTextsRole().Install(&secondRun);
  EXPECT_EQ(SetMainWindowTitle("b.kvn"), "Quelmar/Run 2 - (b.kvn,p1)");
  EXPECT_EQ(win::GetWindowText(GetMainWindowHandle()), "Quelmar/Run 2 - (b.kvn,p1)");
  // A name of 260 characters is cut to the caption's limit, never overflowing it.
  std::string title = SetMainWindowTitle(("/x/" + std::string(260, 'n') + ".kvn").c_str());
  EXPECT_EQ(title.size(), kMaxTitleLength);
  EXPECT_EQ(title.rfind("Quelmar/Run 2 - (nnn", 0), 0u);
  WindowTitleTextsRole().Install(documentTexts);
  SetProjectTitleName("");

  std::string with;
  std::string without;
  EXPECT_EQ(BuildResourcePath(kStartupScriptText, "/opt/q/", &with), 11);
  BuildResourcePath(kStartupScriptText, "/opt/q", &without);
  EXPECT_EQ(with, "/opt/q/startup.scr");
  EXPECT_EQ(with, without);
  char small[12];
  EXPECT_EQ(BuildResourcePath(kStartupScriptText, "/opt/q", small, sizeof small), 4);
  EXPECT_STREQ(small, "/opt/q/star");
  EXPECT_EQ(BuildResourcePath(kStartupScriptText, "/a/much/longer/folder", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(BuildResourcePath(1, "/opt/q", &with), 0);  // no such text
  EXPECT_EQ(with, "/opt/q/");
}

}  // namespace
