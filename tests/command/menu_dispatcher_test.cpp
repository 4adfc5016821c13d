// The busy rules, the dispatcher's routing to installed handlers, its
// refusal of commands whose owner is not installed, context-help mode, the
// keyboard zoom limits and the menu states set when a popup opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "command/busy_rules.h"
#include "command/command_roles.h"
#include "command/menu_dispatcher.h"
#include "command/main_loop.h"
#include "command/menu_states.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "command/ui_helpers.h"
#include "core/element_table.h"
#include "core/status_line.h"
#include "command_table_fixture.h"
#include "platform/win/help_display.h"
#include "platform/win/menus.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"

namespace {

using cmdtable_test::CommandTableTest;

struct Shell {
  bool computing = false;
  bool gridSinglePoint = false;
  std::vector<std::string> status;
  int beeps = 0;
  std::vector<std::pair<int32_t, bool>> toolControls;
  std::vector<int32_t> ran;
  int snapshots = 0;
  int cancels = 0;
  double zoom = 1.0;
};

Shell& H() {
  static Shell shell;
  return shell;
}

void RecordRun(int32_t id) { H().ran.push_back(id); }

class DispatcherTest : public CommandTableTest {
 protected:
  void SetUp() override {
    CommandTableTest::SetUp();
    H() = Shell{};
    ResetBusyRules();
    ResetMenuDispatcher();
    platform::win::ResetHelpDisplay();
    StatusLineRole().Install(&statusLine_);
    ToolControlsRole().Install(&toolControls_);
    ResetMainLoop();
    SetCancelHandler([] { ++H().cancels; });
    ComputationActivityRole().Install(&computations_);
    UndoCopyRole().Install(&undoCopies_);
  }
  void TearDown() override {
    SetMainWindowHandle(0);
    platform::win::ResetWindowLayer();
    SetInterpreterBusy(false);
    ComputationActivityRole().Install(nullptr);
    UndoCopyRole().Install(nullptr);
    StatusLineRole().Install(nullptr);
    ToolControlsRole().Install(nullptr);
    KeyboardZoomRole().Install(nullptr);
    ResetMainLoop();
    ResetBusyRules();
    ResetMenuDispatcher();
    platform::win::ResetHelpDisplay();
    CommandTableTest::TearDown();
  }
  static std::string Message(int32_t id) { return LoadNumberedString(static_cast<uint32_t>(id)); }

 private:
  struct StatusLineOfTheTest : StatusLine {
    void ShowStatus(int32_t, const char* text) override { H().status.push_back(text); }
    void Beep() override { ++H().beeps; }
  } statusLine_;
  struct ToolControlsOfTheTest : ToolControls {
    void Enable(int32_t id, bool on) override { H().toolControls.emplace_back(id, on); }
  } toolControls_;
  struct Computations : ComputationActivity {
    bool IsRunning() override { return H().computing; }
    bool IsGridSinglePointRunning() override { return H().gridSinglePoint; }
  } computations_;
  struct UndoCopies : UndoCopyKeeper {
    void TakeUndoCopy() override {
      ++H().snapshots;
      H().ran.push_back(-1);  // marks the place of the copy among the handlers
    }
  } undoCopies_;
};

enum Busy { kIdle, kReading, kComputing, kInterpreter, kGridSinglePoint };

struct RuleCase {
  Busy busy;
  int32_t kind;
  int32_t id;
  int32_t strict;
  int32_t allowed;
  int32_t refusal;  // message shown with report on, when refused
};

TEST_F(DispatcherTest, BusyRulesByKindSourceAndCause) {
  const RuleCase cases[] = {
      {kIdle, kRequestCommand, kMenuEditClear, 1, 1, 0},
      {kIdle, kRequestMouseTool, 0, 1, 1, 0},
      {kIdle, 7, 1, 0, 1, 0},  // any kind passes while nothing is busy
      // A computation: the view may move, the system may not change.
      {kComputing, kRequestCommand, 16546, 0, 1, 0},          // arrow key alone rotates
      {kComputing, kRequestCommand, 16546, 1, 0, 4704},       // Ctrl + arrow would move the selection
      {kComputing, kRequestCommand, 16559, 1, 0, 4704},
      {kComputing, kRequestCommand, 16554, 0, 1, 0},
      {kComputing, kRequestCommand, kMenuDisplayScaleToFit, 1, 1, 0},
      {kComputing, kRequestCommand, 16552, 1, 1, 0},
      {kComputing, kRequestCommand, 16561, 1, 1, 0},
      {kComputing, kRequestCommand, kMenuCancel, 1, 1, 0},
      {kComputing, kRequestCommand, kMenuEditClear, 0, 0, 4704},
      {kComputing, kRequestMouseTool, 0, 0, 0, 4704},
      {kComputing, kRequestMouseTool, 1, 0, 0, 4704},
      {kComputing, kRequestMouseTool, 6, 1, 1, 0},
      {kComputing, kRequestMouseTool, 7, 1, 1, 0},
      {kComputing, kRequestMouseTool, 2, 0, 1, 0},
      {kComputing, kRequestMouseTool, 2, 1, 0, 4704},  // right button rotates the selection
      {kComputing, kRequestToolbar, 100, 0, 0, 4704},
      {kComputing, kRequestToolbar, 101, 0, 0, 4704},
      {kComputing, kRequestToolbar, kMenuEditCopy, 0, 0, 4704},
      {kComputing, kRequestToolbar, kMenuEditPaste, 0, 0, 4704},
      {kComputing, kRequestToolbar, kMenuFileOpen, 0, 0, 4704},
      {kComputing, kRequestToolbar, 106, 1, 1, 0},
      {kComputing, kRequestToolbar, 104, 0, 1, 0},
      {kComputing, kRequestToolbar, 104, 1, 0, 4704},
      {kComputing, 3, 0, 0, 0, 4704},
      // The cause picks the message: reading wins over computing over the interpreter.
      {kReading, kRequestCommand, kMenuEditClear, 0, 0, 4720},
      {kReading, kRequestCommand, 16553, 1, 1, 0},
      {kInterpreter, kRequestCommand, kMenuEditClear, 0, 0, 4744},
      {kInterpreter, kRequestMouseTool, 4, 0, 1, 0},
      // A quantum single point computing a plotted grid: only Cancel passes.
      {kGridSinglePoint, kRequestCommand, 16553, 0, 0, 4736},
      {kGridSinglePoint, kRequestCommand, kMenuDisplayScaleToFit, 0, 0, 4736},
      {kGridSinglePoint, kRequestMouseTool, 6, 0, 0, 4736},
      {kGridSinglePoint, kRequestToolbar, 106, 0, 0, 4736},
      {kGridSinglePoint, kRequestCommand, kMenuCancel, 1, 1, 0},
  };
  for (const RuleCase& c : cases) {
    H() = Shell{};
    SetReadingBusy(c.busy == kReading);
    H().computing = c.busy == kComputing || c.busy == kGridSinglePoint;
    H().gridSinglePoint = c.busy == kGridSinglePoint;
    SetInterpreterBusy(c.busy == kInterpreter);
    SCOPED_TRACE("busy " + std::to_string(c.busy) + " kind " + std::to_string(c.kind) + " id " +
                 std::to_string(c.id) + " strict " + std::to_string(c.strict));
    EXPECT_EQ(IsCommandAllowedNow(c.kind, c.id, c.strict, 0), c.allowed);
    EXPECT_TRUE(H().status.empty());
    EXPECT_EQ(H().beeps, 0);
    EXPECT_EQ(IsCommandAllowedNow(c.kind, c.id, c.strict, 1), c.allowed);
    if (c.allowed) {
      EXPECT_TRUE(H().status.empty());
    } else {
      ASSERT_EQ(H().status.size(), 1u);
      EXPECT_EQ(H().status[0], Message(c.refusal));
      EXPECT_FALSE(H().status[0].empty());
      EXPECT_EQ(H().beeps, 1);
    }
  }
}

TEST_F(DispatcherTest, ReadingGreysTheFileControlsAndTheRefusedButtonsUntilTheReaderEnds) {
  // The tool controls 100 to 111, then the command buttons the rules refuse
  // while busy (New, Open, Cut, Copy, Paste): grey while the reader runs.
  const size_t controls = 12u + std::size(kBusyRefusedToolbarCommands);
  SetReadingBusy(1);
  std::vector<std::pair<int32_t, bool>> whileReading = H().toolControls;
  ASSERT_EQ(whileReading.size(), controls);
  for (const auto& [id, on] : whileReading) EXPECT_EQ(on, id > 101 && id <= kLastToolControl) << id;
  EXPECT_EQ(IsReadingBusy(), 1);
  H().toolControls.clear();
  SetReadingBusy(0);
  ASSERT_EQ(H().toolControls.size(), controls);
  for (const auto& [id, on] : H().toolControls) EXPECT_TRUE(on) << id;
}

TEST_F(DispatcherTest, InstalledHandlersRunWithTheirSnapshotMissingOnesAreRefusedByName) {
  SetMenuCommandHandler(kMenuEditClear, RecordRun);  // Clear: no undo copy
  for (int32_t id : {kMenuEditCut, kMenuBuildSubstituteMethyl, 10303})  // Cut, a substituent, the model-build key: the copy first
    RegisterMenuCommand({.id = id, .handler = RecordRun, .takesUndoCopy = true});
  SetMenuCommandHandler(16546, RecordRun);  // a rotation key
  for (int32_t id : {kMenuEditClear, kMenuEditCut, kMenuBuildSubstituteMethyl, 10303, 16546}) DispatchMenuCommand(id);
  EXPECT_EQ(H().ran, (std::vector<int32_t>{kMenuEditClear, -1, kMenuEditCut, -1, kMenuBuildSubstituteMethyl, -1, 10303, 16546}));
  EXPECT_TRUE(H().status.empty());
  EXPECT_EQ(ListUndoableCommands(), (std::vector<int32_t>{10303, kMenuBuildSubstituteMethyl, kMenuEditCut}));

  // The model-build key runs Model Build's handler after the snapshot; the
  // element keys set the default element.
  H() = Shell{};
  SetMenuCommandHandler(10303, nullptr);
  RegisterMenuCommand({.id = kMenuBuildModelBuild, .handler = RecordRun, .takesUndoCopy = true});
  DispatchMenuCommand(10303);
  EXPECT_EQ(H().ran, (std::vector<int32_t>{-1, kMenuBuildModelBuild}));
  DispatchMenuCommand(10301);
  EXPECT_EQ(GetDefaultElement(), 7);
  DispatchMenuCommand(10300);
  EXPECT_EQ(GetDefaultElement(), 6);

  // No owner installed: refused with the command's name, no snapshot taken.
  H() = Shell{};
  DispatchMenuCommand(kMenuFileOpen);
  EXPECT_EQ(H().snapshots, 0);
  ASSERT_EQ(H().status.size(), 1u);
  EXPECT_NE(H().status[0].find("menu-file-open"), std::string::npos) << H().status[0];
  EXPECT_EQ(H().beeps, 1);
  std::vector<int32_t> missing = ListCommandsWithoutHandler();
  EXPECT_NE(std::find(missing.begin(), missing.end(), kMenuFileOpen), missing.end());
  EXPECT_EQ(std::find(missing.begin(), missing.end(), kMenuEditClear), missing.end());

  // Ids that the menu table does not list (a user menu entry without its
  // record), and those outside every range, do nothing.
  H() = Shell{};
  for (int32_t id : {20487, static_cast<int>(kUserMenuEntry1), kFirstMenuCommand - 1, kLastMenuCommand + 1, 30000})
    DispatchMenuCommand(id);
  EXPECT_TRUE(H().status.empty());
  EXPECT_EQ(H().beeps, 0);
}

TEST_F(DispatcherTest, ScriptMenuCommandsReachTheDispatcher) {
  SetMenuCommandHandler(kMenuEditClear, RecordRun);
  SetMenuCommandHandler(kMenuComputeModeBatch, RecordRun);
  EXPECT_EQ(cmdtable_test::ErrorOf([] { ExecuteCommandText("menu-edit-clear"); }), 0);
  EXPECT_EQ(cmdtable_test::ErrorOf([] { ExecuteCommandText("MENU-COMPUTE-MODE-BATCH"); }), 0);
  EXPECT_EQ(H().ran, (std::vector<int32_t>{kMenuEditClear, kMenuComputeModeBatch}));
}

TEST_F(DispatcherTest, ContextHelpModeTurnsCommandsIntoHelpUntilCancel) {
  SetMenuCommandHandler(kMenuComputeGeometryOptimization, RecordRun);
  InstallMenuDispatcher();  // Cancel
  ShowHelp(platform::win::HELP_CONTEXT, kMenuHelpIndex);  // no main window: no help
  EXPECT_TRUE(platform::win::HelpRequests().empty());
  platform::win::WindowDesc desc;
  desc.className = "Main";
  SetMainWindowHandle(platform::win::CreateAppWindow(desc));
  EnterContextHelpMode();
  DispatchMenuCommand(kMenuComputeGeometryOptimization);
  EXPECT_TRUE(H().ran.empty());
  ASSERT_EQ(platform::win::HelpRequests().size(), 1u);
  EXPECT_EQ(platform::win::HelpRequests()[0].command, platform::win::HELP_CONTEXT);
  EXPECT_EQ(platform::win::HelpRequests()[0].data, 20526u);
  EXPECT_EQ(platform::win::HelpRequests()[0].file, Message(kHelpContentsFile));
  EXPECT_FALSE(IsContextHelpMode());  // a help call ends the mode

  EnterContextHelpMode();
  DispatchMenuCommand(kMenuCancel);
  EXPECT_FALSE(IsContextHelpMode());
  EXPECT_EQ(H().cancels, 0);  // Cancel leaves the mode without cancelling anything
  EXPECT_EQ(platform::win::HelpRequests().size(), 1u);

  EXPECT_EQ(ShowToolbarToolHelp(3), 0);
  EnterContextHelpMode();
  EXPECT_EQ(ShowToolbarToolHelp(3), 1);
  EXPECT_EQ(platform::win::HelpRequests().back().data, static_cast<uintptr_t>((3 + 15) * 16));

  // The index and help on help are not context requests.
  ShowHelp(platform::win::HELP_CONTEXT, kMenuHelpIndex);
  EXPECT_EQ(platform::win::HelpRequests().back().command, platform::win::HELP_CONTENTS);
  EXPECT_EQ(platform::win::HelpRequests().back().data, 0u);
  DispatchMenuCommand(kMenuCancel);
  EXPECT_EQ(H().cancels, 1);
}

TEST_F(DispatcherTest, KeyboardZoomStopsExactlyAtItsLimits) {
  DispatchMenuCommand(kCommandZoomInKey);  // no view installed: refused, not faked
  ASSERT_EQ(H().status.size(), 1u);
  struct ZoomOfTheTest : KeyboardZoomView {
    bool RelativeZoom(double* zoom) override {
      *zoom = H().zoom;
      return true;
    }
    void Zoom(double factor) override { H().zoom *= factor; }
  } view;
  KeyboardZoomRole().Install(&view);
  H() = Shell{};
  H().zoom = 45.0;
  DispatchMenuCommand(kCommandZoomInKey);
  EXPECT_DOUBLE_EQ(H().zoom, 50.0);
  ASSERT_EQ(H().status.size(), 1u);
  EXPECT_NE(H().status[0].find("50"), std::string::npos) << H().status[0];
  EXPECT_EQ(H().beeps, 1);
  DispatchMenuCommand(kCommandZoomInKey);
  EXPECT_DOUBLE_EQ(H().zoom, 50.0);
  EXPECT_EQ(H().beeps, 2);
  DispatchMenuCommand(kCommandZoomOutKey);
  EXPECT_DOUBLE_EQ(H().zoom, 40.0);
  EXPECT_EQ(H().beeps, 2);
  H().zoom = 0.011;
  DispatchMenuCommand(kCommandZoomOutKey);
  EXPECT_DOUBLE_EQ(H().zoom, 0.01);
  EXPECT_NE(H().status.back().find("0.01"), std::string::npos) << H().status.back();
}

}  // namespace

// ---- Menu states when a popup opens, and the menu bar ------------------------------------------

namespace {

namespace win = platform::win;

struct States {
  bool enabled = false;
  bool checked = false;
  std::string text = "changed";
};

States& Now() {
  static States states;
  return states;
}

class MenuStateTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    Now() = States{};
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
  }
  void TearDown() override {
    win::ResetWindowLayer();
    DispatcherTest::TearDown();
  }

  static bool Grey(win::MenuHandle menu, int32_t id) {
    return (win::GetMenuState(menu, static_cast<uint32_t>(id), win::MF_BYCOMMAND) & win::MF_GRAYED) != 0;
  }
  static bool Checked(win::MenuHandle menu, int32_t id) {
    return (win::GetMenuState(menu, static_cast<uint32_t>(id), win::MF_BYCOMMAND) & win::MF_CHECKED) != 0;
  }
};

// Each rule of a record sets its part of the item's state when the popup
// opens; an item whose record lacks a rule, or that has no record, keeps what
// it had.
TEST_F(MenuStateTest, RecordsRulesSetTheirItemsAndLeaveTheRest) {
  RegisterMenuCommand({.id = kMenuEditClear, .handler = RecordRun, .enabled = [] { return Now().enabled; }});
  RegisterMenuCommand({.id = kMenuSelectSelectSphere, .handler = RecordRun, .checked = [] { return Now().checked; }});
  RegisterMenuCommand({.id = kMenuBuildModelBuild, .handler = RecordRun, .text = [](int32_t) { return Now().text; }});
  RegisterMenuCommand({.id = kMenuEditCopy, .handler = RecordRun});
  win::MenuHandle popup = win::CreatePopupMenu();
  const int32_t ids[] = {kMenuEditClear, kMenuSelectSelectSphere, kMenuBuildModelBuild, kMenuEditCopy, kMenuEditCut};
  for (int32_t id : ids) win::AppendMenu(popup, win::MF_STRING | win::MF_GRAYED | win::MF_CHECKED, id, "before");

  UpdatePopupMenuItems(popup);
  EXPECT_TRUE(Grey(popup, kMenuEditClear));
  EXPECT_TRUE(Checked(popup, kMenuEditClear)) << "no check rule: the mark stays";
  EXPECT_FALSE(Checked(popup, kMenuSelectSelectSphere));
  EXPECT_TRUE(Grey(popup, kMenuSelectSelectSphere)) << "no enable rule: the grey stays";
  EXPECT_EQ(win::GetMenuString(popup, kMenuBuildModelBuild, win::MF_BYCOMMAND), "changed");
  for (int32_t id : {kMenuEditCopy, kMenuEditCut}) {
    EXPECT_TRUE(Grey(popup, id)) << id;
    EXPECT_TRUE(Checked(popup, id)) << id;
    EXPECT_EQ(win::GetMenuString(popup, static_cast<uint32_t>(id), win::MF_BYCOMMAND), "before") << id;
  }

  Now() = States{true, true, "again"};
  UpdatePopupMenuItems(popup);
  EXPECT_FALSE(Grey(popup, kMenuEditClear));
  EXPECT_TRUE(Checked(popup, kMenuSelectSelectSphere));
  EXPECT_EQ(win::GetMenuString(popup, kMenuBuildModelBuild, win::MF_BYCOMMAND), "again");
  win::DestroyMenu(popup);
}

// The bar holds the menus that have commands, left to right, each with its
// commands in their groups and places and a separator between two groups;
// an item on the bar itself stands before Help, grey while its rule says so;
// a command without a place or a caption is on no menu.
TEST_F(MenuStateTest, TheMenuBarIsBuiltFromTheRecordsPlaces) {
  RegisterMenuCommand({.id = kMenuHelpIndex, .caption = "&Index", .place = {MenuBarMenu::Help, 0, 0}, .handler = RecordRun});
  RegisterMenuCommand({.id = kMenuFileSave, .caption = "&Save", .place = {MenuBarMenu::File, 0, 1}, .handler = RecordRun});
  RegisterMenuCommand({.id = kMenuFileNew, .caption = "&New", .place = {MenuBarMenu::File, 0, 0}, .handler = RecordRun});
  RegisterMenuCommand({.id = kMenuFileExit, .caption = "E&xit", .place = {MenuBarMenu::File, 3, 0}, .handler = RecordRun});
  RegisterMenuCommand({.id = kMenuFileImport, .caption = "&Import", .place = {MenuBarMenu::File, 1, 0}, .handler = RecordRun});
  RegisterMenuCommand({.id = kMenuCancel,
                       .caption = "Ca&ncel",
                       .place = {MenuBarMenu::Bar, 0, 0},
                       .handler = RecordRun,
                       .enabled = [] { return Now().enabled; }});
  RegisterMenuCommand({.id = kMenuHelpTopicA, .handler = RecordRun});  // a script's command
  RegisterMenuCommand({.id = kMenuEditCopy, .place = {MenuBarMenu::Edit, 0, 0}, .handler = RecordRun});  // no caption

  win::MenuHandle bar = BuildMainMenuBar();
  std::vector<std::string> shape;
  for (const win::MenuItemView& top : win::GetMenuItems(bar)) {
    if (top.popup == 0) {
      shape.push_back("[" + top.text + (Grey(bar, top.id) ? " grey]" : "]"));
      continue;
    }
    shape.push_back(top.text + ":");
    for (const win::MenuItemView& item : win::GetMenuItems(top.popup))
      shape.push_back(item.id == 0 ? "-" : item.text);
  }
  EXPECT_EQ(shape, (std::vector<std::string>{"&File:", "&New", "&Save", "-", "&Import", "-", "E&xit", "[Ca&ncel grey]",
                                             "&Help:", "&Index"}));
  win::DestroyMenu(bar);
  const std::vector<const MenuCommandRecord*> placed = ListMenuBarRecords();
  ASSERT_EQ(placed.size(), 6u);
  EXPECT_EQ(placed.front()->id, kMenuFileNew);
  EXPECT_EQ(placed.back()->id, kMenuHelpIndex);
}

}  // namespace
