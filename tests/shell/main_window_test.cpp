// The main window of the started program, on the window models: layout of
// the status bar and its progress bar, the toolbar's double click, commands
// through the real busy rules to the real dispatcher, keys, the activating
// click reaching the mouse tools, closing with the save question, the menu
// bar's data and the view painted by the window's paint.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "command/busy_rules.h"
#include "command/command_roles.h"
#include "command/main_loop.h"
#include "command/statement_executor.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/gl/gl_context.h"
#include "platform/win/common_controls.h"
#include "platform/win/help_display.h"
#include "platform/win/input_state.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/workbench_modules.h"
#include "view/avi_recording.h"
#include "view/display_state.h"
#include "view/gl_paint.h"
#include "view/mouse_tools.h"

using namespace shell;

namespace win = platform::win;
namespace fs = std::filesystem;

namespace {

int64_t g_now = 0;
int g_cancels = 0;

bool SameMatrix(const AffineMatrix& a, const AffineMatrix& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      if (a.m[i][j] != b.m[i][j]) return false;
  return true;
}

// The program started for real on the window models, in a private settings,
// data and conversation folder.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(false); }

  void Start(bool headless) {
    if (!IsStringLibraryLoaded()) {
      std::string error;
      ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    }
    char pattern[] = "/tmp/ql-main-window-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "config");
    fs::create_directories(folder_ / "data");
    ASSERT_EQ(::mkdir((folder_ / "run").c_str(), 0700), 0);
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
    win::ResetWindowLayer();
    win::ResetHelpDisplay();
    win::DefaultMessageBoxPresenter().Clear();
    ResetMainWindow();
    ResetErrorFrames();
    g_now = 0;
    g_cancels = 0;
    win::SetMessageClock([] { return g_now; });
    ConnectWorkbenchModules(headless, nullptr);
    SetApplicationName("Quelmar");
    ASSERT_EQ(InitializeApplication("", win::SW_SHOW), 1);
    main_ = GetMainWindowHandle();
    ASSERT_TRUE(win::IsWindow(main_));
    Pump();
  }
  void TearDown() override {
    SetReadingBusy(0);
    SetCancelHandler(nullptr);
    if (win::IsWindow(GetMainWindowHandle())) win::DestroyWindow(GetMainWindowHandle());
    ResetWorkspace(1);
    DisconnectWorkbenchModules();
    win::ResetWindowLayer();
    win::SetMessageClock(nullptr);
    win::DefaultMessageBoxPresenter().Clear();
    ResetStartup();
    ResetMainWindow();
    ResetMainLoop();
    ResetUiHelpers();
    // The next case starts with the tool a new program starts with.
    ResetMouseTools();
    ResetErrorFrames();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void Pump() { PumpMessages(0); }
  void Resize(int width, int height) { win::MoveWindow(main_, win::Rect{0, 0, width, height}); }
  static void Run(const char* statement) { ASSERT_TRUE(RunCommandText(statement)) << statement; }
  static std::string Status() { return win::StatusBarGetText(GetStatusBarHandle(), 0); }
  // The save questions the program asked so far.
  static size_t Questions() { return win::DefaultMessageBoxPresenter().Shown().size(); }
  fs::path SettingsFile() const { return folder_ / "config" / "quelmar" / "registry.txt"; }

  fs::path folder_;
  WindowHandle main_ = 0;
};

TEST_F(MainWindowTest, StatusPartsAndProgressBarFollowTheWidth) {
  struct Case {
    int width;
    std::vector<int> parts;
    win::Rect progress;
  } cases[] = {
      {400, {320, 360, 400, -1}, {330, 2, 360, 24}},
      {420, {336, 378, 420, -1}, {334, 2, 378, 24}},
  };
  for (const Case& c : cases) {
    Resize(c.width, 300);
    EXPECT_EQ(GetStatusPartEdges(), c.parts) << c.width;
    EXPECT_EQ(win::StatusBarGetParts(GetStatusBarHandle()), c.parts) << c.width;
    EXPECT_EQ(win::GetWindowRect(GetProgressBarHandle()), c.progress) << c.width;
    EXPECT_EQ(win::GetParent(GetProgressBarHandle()), GetStatusBarHandle());
  }
  EXPECT_TRUE(win::StatusBarIsBorderless(GetStatusBarHandle(), 1));
  EXPECT_TRUE(win::StatusBarIsBorderless(GetStatusBarHandle(), 3));
}

TEST_F(MainWindowTest, EscapeNeverLaysTheWindowOutToZeroWidthAndCancelsTheOperation) {
  Resize(1000, 700);
  SetCancelHandler([] { ++g_cancels; });
  win::SetKeyDown(win::VK_SHIFT, false);
  EXPECT_EQ(HandleMainWindowKey(win::VK_ESCAPE), 1);
  Pump();  // the posted size notification of zero size
  EXPECT_EQ(GetStatusPartEdges(), (std::vector<int>{800, 900, 1000, -1}));
  ViewArea area = GetViewArea();
  EXPECT_GT(area.width, 0);
  EXPECT_GT(area.height, 0);
  EXPECT_EQ(g_cancels, 1);
}

// New asks whether to save a changed system each time it runs; the question
// is cancelled, so each run of New shows one more question.
TEST_F(MainWindowTest, TwoQuickClicksOnAButtonRunItOnceAndADoubleClickNothingMore) {
  Run("create-atom 6");
  for (int i = 0; i < 6; ++i) win::DefaultMessageBoxPresenter().QueueAnswer(win::IDCANCEL);
  const size_t before = Questions();
  WindowHandle bar = GetToolbarHandle();
  ASSERT_TRUE(win::ClickToolbarButton(bar, kMenuFileNew));
  Pump();
  g_now += 500;
  ASSERT_TRUE(win::ClickToolbarButton(bar, kMenuFileNew));
  Pump();
  EXPECT_EQ(Questions() - before, 1u);
  // After the second has passed, a click is a click again.
  ASSERT_TRUE(win::ClickToolbarButton(bar, kMenuFileNew));
  Pump();
  g_now += 1001;
  Pump();  // the timer ends the pending click
  ASSERT_TRUE(win::ClickToolbarButton(bar, kMenuFileNew));
  Pump();
  EXPECT_EQ(Questions() - before, 3u);
  EXPECT_EQ(CountAtoms(true), 1);
}

// While a molecule file is read, the tools that change the system are
// disabled and a double click (which would run the tool's button action) is
// refused aloud; the tools of the view stay usable.
TEST_F(MainWindowTest, ToolButtonsSelectTheirToolThroughTheBusyRules) {
  WindowHandle bar = GetToolbarHandle();
  ASSERT_TRUE(win::ClickToolbarButton(bar, kFirstToolButton + kToolZoom));
  Pump();
  EXPECT_EQ(GetMouseTool(), kToolZoom);
  EXPECT_EQ(win::GetWindowCursor(main_), kToolCursorBase + kToolZoom);
  g_now += 2000;
  Pump();

  SetReadingBusy(1);
  EXPECT_FALSE(win::ClickToolbarButton(bar, kFirstToolButton + kToolDraw));
  EXPECT_FALSE(win::ClickToolbarButton(bar, kFirstToolButton + kToolSelect));
  ASSERT_TRUE(win::ClickToolbarButton(bar, kFirstToolButton + kToolRotateXY));
  Pump();
  EXPECT_EQ(GetMouseTool(), kToolRotateXY);
  win::StatusBarSetText(GetStatusBarHandle(), 0, "");
  ASSERT_TRUE(win::ClickToolbarButton(bar, kFirstToolButton + kToolRotateXY));  // a double click
  Pump();
  EXPECT_EQ(GetMouseTool(), kToolRotateXY);
  EXPECT_EQ(Status(), LoadNumberedString(kMsgBusyReading));
  SetReadingBusy(0);
  EXPECT_TRUE(win::ToolbarIsEnabled(bar, kFirstToolButton + kToolDraw));
}

TEST_F(MainWindowTest, TheCheckedToolButtonIsTheToolInUseAfterADoubleClickSwap) {
  WindowHandle bar = GetToolbarHandle();
  auto checked = [bar] {
    std::vector<int> tools;
    for (int tool = 0; tool < 12; ++tool)
      if (win::ToolbarIsChecked(bar, kFirstToolButton + tool)) tools.push_back(tool);
    return tools;
  };
  EXPECT_EQ(checked(), std::vector<int>{kToolSelect});  // the select tool at start
  ASSERT_TRUE(win::ClickToolbarButton(bar, kFirstToolButton + kToolZoom));
  Pump();
  EXPECT_EQ(checked(), std::vector<int>{kToolZoom});
  // Within the second: a double click. A file being read keeps the tool's
  // button action (its dialog) from running; the swap is made all the same.
  SetReadingBusy(1);
  ASSERT_TRUE(win::ClickToolbarButton(bar, kFirstToolButton + kToolZoom));
  Pump();
  SetReadingBusy(0);
  EXPECT_EQ(GetMouseTool(), kToolSelect);
  EXPECT_EQ(checked(), std::vector<int>{kToolSelect});
  // A change of the tool elsewhere (a script, a key) shows at once.
  SetMouseTool(kToolTranslateXY, false);
  EXPECT_EQ(checked(), std::vector<int>{kToolTranslateXY});
}

TEST_F(MainWindowTest, MenuCommandsPassTheBusyRulesFirst) {
  Run("create-atom 6");
  SetReadingBusy(1);
  win::SendMessage(main_, win::WM_COMMAND, kMenuFileNew, 0);
  EXPECT_EQ(CountAtoms(true), 1);
  EXPECT_EQ(Status(), LoadNumberedString(kMsgBusyReading));
  SetReadingBusy(0);
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDNO);  // do not save the changed system
  win::SendMessage(main_, win::WM_COMMAND, kMenuFileNew, 0);
  EXPECT_EQ(CountAtoms(true), 0);
}

// In context-help mode the dispatcher turns a command into a request for its
// help: the request names the command each key sent.
TEST_F(MainWindowTest, KeysBecomeCommands) {
  struct Case {
    int key;
    bool shift;
    int32_t command;
  } cases[] = {
      {win::VK_LEFT, false, 16547},  {win::VK_RIGHT, false, 16546}, {win::VK_UP, false, 16548},
      {win::VK_DOWN, false, 16549},  {win::VK_HOME, false, 16551},  {win::VK_END, false, 16550},
      {win::VK_PRIOR, false, 16552}, {win::VK_NEXT, false, 16553},  {win::VK_LEFT, true, 16555},
      {win::VK_RIGHT, true, 16554},  {win::VK_UP, true, 16556},     {win::VK_DOWN, true, 16557},
      {win::VK_HOME, true, 16558},   {win::VK_END, true, 16559},    {win::VK_PRIOR, true, 16560},
      {win::VK_NEXT, true, 16561},   {win::VK_SPACE, false, kMenuDisplayScaleToFit}, {win::VK_SPACE, true, kMenuDisplayScaleToFit},
      {win::VK_F4, false, kMenuDisplayIsosurface},
  };
  for (const Case& c : cases) {
    EnterContextHelpMode();
    win::SetKeyDown(win::VK_SHIFT, c.shift);
    const size_t before = win::HelpRequests().size();
    EXPECT_EQ(HandleMainWindowKey(c.key), 1);
    ASSERT_EQ(win::HelpRequests().size(), before + 1) << c.key << " " << c.shift;
    EXPECT_EQ(win::HelpRequests().back().command, win::HELP_CONTEXT);
    EXPECT_EQ(win::HelpRequests().back().data, static_cast<uintptr_t>(c.command)) << c.key << " " << c.shift;
    EXPECT_FALSE(IsContextHelpMode());
  }
  win::SetKeyDown(win::VK_SHIFT, false);
  EXPECT_EQ(HandleMainWindowKey('Q'), 0);
  // Out of context help the arrow turns the view; with Alt the window leaves
  // the key alone.
  const AffineMatrix start = GetViewMatrix();
  win::SendMessage(main_, win::WM_SYSKEYDOWN, win::VK_LEFT, win::kKeyAltDown);
  EXPECT_TRUE(SameMatrix(GetViewMatrix(), start));
  win::SendMessage(main_, win::WM_KEYDOWN, win::VK_LEFT, 0);
  EXPECT_FALSE(SameMatrix(GetViewMatrix(), start));
}

TEST_F(MainWindowTest, HelpKeysAndContextHelpMode) {
  SetCancelHandler([] { ++g_cancels; });
  win::SetKeyDown(win::VK_SHIFT, false);
  HandleMainWindowKey(win::VK_F1);
  ASSERT_FALSE(win::HelpRequests().empty());
  EXPECT_EQ(win::HelpRequests().back().command, win::HELP_CONTENTS);
  win::SetKeyDown(win::VK_SHIFT, true);
  HandleMainWindowKey(win::VK_F1);
  EXPECT_TRUE(IsContextHelpMode());
  win::SetKeyDown(win::VK_SHIFT, false);
  HandleMainWindowKey(win::VK_ESCAPE);  // only leaves the mode
  EXPECT_FALSE(IsContextHelpMode());
  EXPECT_EQ(g_cancels, 0);
  win::SendMessage(main_, kMsgContextHelp, kMenuComputeGeometryOptimization, 0);
  EXPECT_EQ(win::HelpRequests().back().command, win::HELP_CONTEXT);
  EXPECT_EQ(win::HelpRequests().back().data, 20526u);
}

// The rotate tool holds the mouse from its button-down to its button-up.
TEST_F(MainWindowTest, TheClickThatActivatesTheWindowDoesNotReachTheTool) {
  Resize(1000, 700);
  SetMouseTool(kToolRotateXY, false);
  const AffineMatrix start = GetViewMatrix();
  win::LParam inside = win::MakeLParam(100, 100);
  win::SendMessage(main_, win::WM_MOUSEACTIVATE, 0, inside);
  EXPECT_TRUE(IsActivationClickPending());
  win::SendMessage(main_, win::WM_LBUTTONDOWN, win::MK_LBUTTON, inside);
  EXPECT_EQ(win::GetCapture(), 0u);
  win::SendMessage(main_, win::WM_LBUTTONDOWN, win::MK_LBUTTON, inside);
  EXPECT_EQ(win::GetCapture(), main_);
  win::SendMessage(main_, win::WM_MOUSEMOVE, win::MK_LBUTTON, win::MakeLParam(160, 100));
  EXPECT_FALSE(SameMatrix(GetViewMatrix(), start));
  // While a menu was just opened a button-up is ignored.
  SetMenuJustOpened(true);
  win::SendMessage(main_, win::WM_LBUTTONUP, 0, inside);
  EXPECT_EQ(win::GetCapture(), main_);
  SetMenuJustOpened(false);
  win::SendMessage(main_, win::WM_LBUTTONUP, 0, inside);
  EXPECT_EQ(win::GetCapture(), 0u);
}

// Closing asks to save a changed system; a Cancel keeps the program and
// saves nothing, a No closes it, saves the settings and ends the loop.
TEST_F(MainWindowTest, ClosingAsksFirstAndThenEndsTheLoop) {
  win::WindowDesc other;
  other.className = "DU_Rezero";
  WindowHandle foreign = win::CreateAppWindow(other);
  Run("create-atom 6");
  Run("stick-pixel-width = 7");
  const size_t before = Questions();
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDCANCEL);
  win::SendMessage(main_, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(Questions(), before + 1);
  EXPECT_TRUE(win::IsWindow(main_));
  auto saved = [this] {
    std::ifstream in(SettingsFile());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("\"StickPixelWidth\"=sz:\"7\"") != std::string::npos;
  };
  EXPECT_FALSE(saved());
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDNO);
  win::SendMessage(main_, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(Questions(), before + 2);
  EXPECT_FALSE(win::IsWindow(main_));
  EXPECT_FALSE(win::IsWindow(foreign));
  EXPECT_TRUE(IsMainWindowDestroyed());
  EXPECT_EQ(GetMainWindowHandle(), 0u);
  EXPECT_TRUE(saved());
  win::Message m;
  int before_quit = 0;
  while (win::GetMessage(&m) && before_quit < 10) ++before_quit;
  EXPECT_LT(before_quit, 10);  // the quit message arrives
}

TEST_F(MainWindowTest, MenuBarHoldsEveryCommandOnceWithCancelAtTheTop) {
  win::MenuHandle bar = win::GetMenu(main_);
  ASSERT_NE(bar, 0u);
  std::vector<std::string> top;
  for (const win::MenuItemView& item : win::GetMenuItems(bar)) top.push_back(item.text);
  EXPECT_EQ(top, (std::vector<std::string>{"&File", "&Edit", "&Build", "&Select", "&Display", "D&atabases",
                                           "Se&tup", "&Compute", "Ann&otations", "Sc&ript", "Ca&ncel", "&Help"}));
  EXPECT_EQ(win::GetMenuItemID(bar, 10), kMenuCancel);
  std::set<int> ids;
  for (const win::MenuItemView& popup : win::GetMenuItems(bar)) {
    if (!(popup.flags & win::MF_POPUP)) continue;
    for (const win::MenuItemView& item : win::GetMenuItems(popup.popup)) {
      if (item.flags & win::MF_SEPARATOR) continue;
      EXPECT_GE(item.id, kFirstMenuCommand);
      EXPECT_LE(item.id, kLastMenuCommand);
      EXPECT_TRUE(ids.insert(item.id).second) << "twice: " << item.id;
    }
  }
  for (int id : {kMenuFileExit, kMenuFileNew, kMenuSelectSelectAll, kMenuComputeSinglePoint, kMenuDisplayScaleToFit,
                 kMenuHelpIndex, kMenuScriptOpenScript})
    EXPECT_TRUE(ids.count(id)) << id;
  // A command chosen from the bar runs: Select All selects every atom.
  Run("create-atom 6");
  Run("create-atom 8");
  Run("select-none");
  ASSERT_EQ(CountSelectedAtoms(false), 0);
  ASSERT_TRUE(win::NotifyMenuCommand(main_, kMenuSelectSelectAll));
  Pump();
  EXPECT_EQ(CountSelectedAtoms(false), 2);
}

TEST_F(MainWindowTest, ToolbarHasItsButtonsImagesAndTooltips) {
  std::vector<win::ToolbarButton> buttons = win::ToolbarGetButtons(GetToolbarHandle());
  std::vector<int> ids;
  for (const win::ToolbarButton& b : buttons)
    if (b.id != win::kToolbarSeparator) ids.push_back(b.id);
  ASSERT_EQ(ids.size(), 24u);
  EXPECT_EQ(ids.front(), 10288);
  EXPECT_EQ(ids.back(), kMenuHelpIndex);
  EXPECT_EQ(buttons[1].tooltip, "Select atoms");
  EXPECT_TRUE(win::ToolbarIsChecked(GetToolbarHandle(), 10289));  // the select tool at start
  int width = 0;
  int height = 0;
  std::vector<uint32_t> image = win::ToolbarGetImage(GetToolbarHandle(), 18, &width, &height);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  int drawn = 0;
  for (uint32_t p : image) drawn += (p >> 24) != 0;
  EXPECT_GT(drawn, 20);
}

// A grid's single point pumps messages between its points: the window may
// not move or change size meanwhile. While a movie records, its size stays.
TEST_F(MainWindowTest, TheWindowStaysPutWhileAGridComputesAndKeepsItsSizeWhileAMovieRecords) {
  struct Beeps : win::WindowBackend {
    void Beep(int) override { ++count; }
    int count = 0;
  } beeps;
  struct GridRun : ComputationActivity {
    bool IsRunning() override { return true; }
    bool IsGridSinglePointRunning() override { return true; }
  } gridRun;
  ComputationActivity* installed = ComputationActivityRole().IsInstalled() ? &ComputationActivityRole().Get() : nullptr;
  constexpr uint32_t kSize = 0xF000, kMove = 0xF010, kMaximize = 0xF030, kRestore = 0xF120;
  struct Case {
    bool grid;
    bool movie;
    uint32_t command;
    bool refused;
  } cases[] = {
      {false, false, kSize, false},   {true, false, kSize, true},    {true, false, kMove, true},
      {true, false, kRestore, true},  {true, false, kMaximize, true}, {false, true, kSize, true},
      {false, true, kMaximize, true}, {false, true, kMove, false},    {false, true, kRestore, false},
  };
  win::SetWindowBackend(&beeps);
  for (const Case& c : cases) {
    beeps.count = 0;
    win::StatusBarSetText(GetStatusBarHandle(), 0, "");
    ComputationActivityRole().Install(c.grid ? &gridRun : installed);
    SetAviRecording(c.movie ? 1 : 0);
    win::SendMessage(main_, win::WM_SYSCOMMAND, c.command, 0);
    EXPECT_EQ(beeps.count, c.refused ? 1 : 0) << c.grid << c.movie << " " << c.command;
    EXPECT_EQ(win::StatusBarGetText(GetStatusBarHandle(), 0).empty(), !(c.refused && c.grid))
        << c.grid << c.movie << " " << c.command;
  }
  ComputationActivityRole().Install(installed);
  SetAviRecording(0);
  win::SetWindowBackend(nullptr);
}

TEST_F(MainWindowTest, MenuHighlightShowsTheCommandsHelpOnTheStatusLine) {
  win::MenuHandle bar = win::GetMenu(main_);
  win::MenuHandle file = win::GetSubMenu(bar, 0);
  win::SendMessage(main_, win::WM_MENUSELECT, win::MakeWParam(kMenuFileNew, 0), static_cast<win::LParam>(file));
  EXPECT_EQ(win::StatusBarGetText(GetStatusBarHandle(), 0), LoadNumberedString(kMenuFileNew).substr(0, 400));
}

// ---- The paint ---------------------------------------------------------------------------------

// Headless, the view draws into its off-screen surface when the window paints.
class MainWindowPaintTest : public MainWindowTest {
 protected:
  void SetUp() override { Start(true); }
};

int LitPixels(const std::vector<uint8_t>& rgba) {
  int lit = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 60 ? 1 : 0;
  return lit;
}

TEST_F(MainWindowPaintTest, TheWindowsPaintDrawsTheView) {
  platform::gl::GlSurface* surface = GetViewGlSurface();
  ASSERT_NE(surface, nullptr);
  auto paint = [surface] {
    InvalidateView();
    SetPaintPending(true);
    win::SendMessage(GetMainWindowHandle(), win::WM_PAINT, 0, 0);
    return LitPixels(surface->ReadPixels());
  };
  EXPECT_EQ(paint(), 0) << "an empty system draws nothing";
  Run(("open-file \"" + std::string(QUELMAR_BIN_DIR) + "/data/samples/benzene.kvn\"").c_str());
  EXPECT_GT(paint(), 50) << "benzene is drawn";
}

}  // namespace
