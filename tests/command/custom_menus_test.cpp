// Custom menu files read into a menu bar (popups, items, separators, help
// texts, text items with ids 0x8000 + n run through the statement
// executor), switching between the standard and the custom bar, and the
// user menu's vectors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/custom_menus.h"
#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/ui_helpers.h"
#include "command/script_commands.h"
#include "command/statement_executor.h"
#include "command_table_fixture.h"
#include "platform/win/menus.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace {

namespace win = platform::win;
using cmdtable_test::B;
using cmdtable_test::CommandTableTest;
using cmdtable_test::ErrorOf;

std::vector<std::pair<int32_t, std::string>>& Warnings() {
  static std::vector<std::pair<int32_t, std::string>> warnings;
  return warnings;
}

std::vector<int32_t>& MenuAnnouncements() {
  static std::vector<int32_t> announced;
  return announced;
}

win::WindowHandle g_main = 0;

class CustomMenuTest : public CommandTableTest {
 protected:
  void SetUp() override {
    CommandTableTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    ResetScriptCommands();
    ResetCustomMenus();
    Warnings().clear();
    MenuAnnouncements().clear();
    test_support::RecordErrorReports([](MessageKind kind, int32_t id, const char* text) {
      if (kind == MessageKind::Error) B().errors.push_back(id);
      else Warnings().emplace_back(id, text ? text : "");
    });
    win::WindowDesc desc;
    desc.className = "Main";
    g_main = win::CreateAppWindow(desc);
    standard = win::CreateMenu();
    win::AppendMenu(standard, win::MF_STRING, kMenuFileNew, "&New");
    win::SetMenu(g_main, standard);
    SetStandardMenuBar(standard);
    SetMainWindowHandle(g_main);
    keptParameterFolder_ = GetProgramPaths().parameterFolder;
    GetProgramPaths().parameterFolder = Folder().string();
    RegisterScriptCommands();
    RegisterMenuCommands();
    RegisterUserMenuVariables();
    std::filesystem::create_directories(Folder());
  }
  void TearDown() override {
    GetProgramPaths().parameterFolder = keptParameterFolder_;
    SetMainWindowHandle(0);
    ResetCustomMenus();
    ResetScriptCommands();
    win::ResetWindowLayer();
    std::filesystem::remove_all(Folder());
    CommandTableTest::TearDown();
  }
  static std::filesystem::path Folder() {
    return std::filesystem::temp_directory_path() / ("custom_menus_test_" + std::to_string(::getpid()));
  }
  static std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(Folder() / name) << text;
    return name;
  }
  static std::vector<win::MenuItemView> Items(win::MenuHandle menu) { return win::GetMenuItems(menu); }

  win::MenuHandle standard = 0;
  std::string keptParameterFolder_;
};

TEST_F(CustomMenuTest, FileBecomesABarOfPopupsItemsAndSeparators) {
  std::string file = Write("tools.mnu",
                           "; a comment\n"
                           "# another\n"
                           "\n"
                           "  MENU \"&Tools\"\n"
                           "\titem \"Select \\\"All\\\"\\tCtrl+A\", menu-select-select-all\n"
                           "item \"Declare\", declare-integer fromMenu\n"
                           "caption \"Declares a variable.\"\n"
                           "caption \"A second help text is ignored.\"\n"
                           "separator\n"
                           "item \"Stop\", menu-cancel\n"
                           "end\n"
                           "menuitem \"&New\", menu-file-new\n"
                           "bogus line\n");
  EXPECT_EQ(ErrorOf([&] { LoadCustomMenuFile(file.c_str()); }), 0);
  win::MenuHandle bar = GetCustomMenuBar();
  ASSERT_NE(bar, 0u);
  EXPECT_EQ(win::GetMenu(g_main), bar);
  std::vector<win::MenuItemView> top = Items(bar);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].text, "&Tools");
  EXPECT_TRUE(top[0].flags & win::MF_POPUP);
  EXPECT_EQ(top[1].id, kMenuFileNew);
  EXPECT_EQ(top[1].text, "&New");

  std::vector<win::MenuItemView> tools = Items(top[0].popup);
  ASSERT_EQ(tools.size(), 4u);
  EXPECT_EQ(tools[0].id, kMenuSelectSelectAll);
  EXPECT_EQ(tools[0].text, "Select All\tCtrl+A");  // a backslash drops itself and the quote
  EXPECT_EQ(tools[1].id, kCustomMenuIdBase);
  EXPECT_EQ(tools[1].text, "Declare");
  EXPECT_TRUE(tools[2].flags & win::MF_SEPARATOR);
  EXPECT_EQ(tools[3].id, kMenuCancel);
  EXPECT_TRUE(tools[3].flags & win::MF_GRAYED);  // Cancel starts grayed
  EXPECT_FALSE(tools[0].flags & win::MF_GRAYED);

  EXPECT_EQ(CountCustomMenuItems(), 1);
  EXPECT_EQ(GetCustomMenuItemCommand(kCustomMenuIdBase), "declare-integer fromMenu");
  EXPECT_EQ(GetCustomMenuItemText(kCustomMenuIdBase), "Declares a variable.");
  EXPECT_EQ(GetCustomMenuItemText(kCustomMenuIdBase + 1), "");

  // The line with no keyword is reported with its number and the path, and skipped.
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0].first, kWarnCustomMenuKeyword);
  EXPECT_NE(Warnings()[0].second.find("13"), std::string::npos) << Warnings()[0].second;
  EXPECT_NE(Warnings()[0].second.find("tools.mnu"), std::string::npos) << Warnings()[0].second;
}

TEST_F(CustomMenuTest, ItemsRunMenuCommandsOrTheirTextThroughTheExecutor) {
  std::string file = Write("run.mnu",
                           "menu \"Run\"\n"
                           "item \"Clear\", menu-edit-clear\n"
                           "item \"Declare\", declare-integer fromMenu\n"
                           "end\n");
  LoadCustomMenuFile(file.c_str());
  cmdtable_test::RecordMenuCommand(kMenuEditClear);
  win::MenuHandle popup = Items(GetCustomMenuBar())[0].popup;
  // The main window hands menu-command ids to the dispatcher and runs the
  // text of custom ids.
  for (const win::MenuItemView& item : Items(popup)) {
    if (item.id >= kCustomMenuIdBase)
      EXPECT_EQ(ErrorOf([&] { RunCustomMenuCommand(item.id); }), 0);
    else
      DispatchMenuCommand(item.id);
  }
  EXPECT_EQ(B().menuCommands, std::vector<int32_t>{kMenuEditClear});
  EXPECT_NE(LookupItemId("fromMenu"), 0);
}

TEST_F(CustomMenuTest, LongLinesAndManyItemsAreKeptWhole) {
  std::string longCommand = "declare-integer " + std::string(300, 'x');
  std::string text = "menu \"Many\"\n";
  for (int n = 0; n < 600; ++n) text += "item \"Item " + std::to_string(n) + "\", declare-integer v" + std::to_string(n) + "\n";
  text += "item \"Long\", " + longCommand + "\nend\n";
  std::string file = Write("many.mnu", text);
  LoadCustomMenuFile(file.c_str());
  EXPECT_TRUE(Warnings().empty());
  ASSERT_EQ(CountCustomMenuItems(), 601);
  std::vector<win::MenuItemView> items = Items(Items(GetCustomMenuBar())[0].popup);
  ASSERT_EQ(items.size(), 601u);
  EXPECT_EQ(items[599].id, kCustomMenuIdBase + 599);
  EXPECT_EQ(items[599].text, "Item 599");
  EXPECT_EQ(GetCustomMenuItemCommand(kCustomMenuIdBase + 600), longCommand);
}

TEST_F(CustomMenuTest, CaptionsWithoutQuotesAreSkippedWithAWarning) {
  std::string file = Write("bad.mnu",
                           "menu \"M\"\n"
                           "item \"Good\", declare-integer a\n"
                           "item Bad, declare-integer b\n"
                           "item\n"
                           "end\n");
  LoadCustomMenuFile(file.c_str());
  EXPECT_EQ(CountCustomMenuItems(), 1);
  ASSERT_EQ(Warnings().size(), 2u);
  EXPECT_EQ(Warnings()[0].first, kWarnCustomMenuCaption);
  EXPECT_EQ(Items(Items(GetCustomMenuBar())[0].popup).size(), 1u);
}

TEST_F(CustomMenuTest, BarsSwitchThroughTheCommandLanguage) {
  // A missing file raises with its path and leaves the shown bar.
  EXPECT_EQ(ErrorOf([] { ExecuteCommandText("load-custom-menu-file missing.mnu"); }), kErrCustomMenuOpen);
  EXPECT_EQ(win::GetMenu(g_main), standard);
  EXPECT_EQ(ErrorOf([] { ExecuteCommandText("switch-to-custom-menu"); }), 0);  // none loaded yet
  EXPECT_EQ(win::GetMenu(g_main), standard);

  Write("a.mnu", "menuitem \"A\", menu-file-new\n");
  Write("b.mnu", "menuitem \"B\", declare-integer q\n");
  EXPECT_EQ(ErrorOf([] { ExecuteCommandText("load-custom-menu-file a.mnu"); }), 0);
  win::MenuHandle first = GetCustomMenuBar();
  EXPECT_EQ(win::GetMenu(g_main), first);
  EXPECT_EQ(ErrorOf([] { ExecuteCommandText("load-basic-menu"); }), 0);
  EXPECT_EQ(win::GetMenu(g_main), standard);
  EXPECT_EQ(ErrorOf([] { ExecuteCommandText("switch-to-custom-menu"); }), 0);
  EXPECT_EQ(win::GetMenu(g_main), first);
  // Loading again replaces the custom bar; the standard bar is never destroyed.
  EXPECT_EQ(ErrorOf([] { ExecuteCommandText("load-custom-menu-file b.mnu"); }), 0);
  EXPECT_NE(GetCustomMenuBar(), first);
  EXPECT_EQ(win::GetMenu(g_main), GetCustomMenuBar());
  EXPECT_EQ(Items(GetCustomMenuBar())[0].id, kCustomMenuIdBase);
  EXPECT_TRUE(win::IsMenu(standard));
}

TEST_F(CustomMenuTest, UserMenuVectors) {
  for (int32_t item : {kItemScriptMenuCaption, kItemScriptMenuChecked, kItemScriptMenuId})
    AddChangeCallback(item, [](int32_t changed) { MenuAnnouncements().push_back(changed); });
  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuCaption, "(2) \"Run It\""), 0);
  EXPECT_EQ(GetUserMenuItem(1).caption, "Run It");
  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuCaption, "(2) \"RUN IT\""), 0);  // only the case differs
  EXPECT_EQ(GetUserMenuItem(1).caption, "RUN IT");
  EXPECT_EQ(MenuAnnouncements(), std::vector<int32_t>{kItemScriptMenuCaption});

  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuChecked, "(3) true"), 0);
  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuChecked, "(3) true"), 0);
  EXPECT_TRUE(GetUserMenuItem(2).checked);
  EXPECT_EQ(MenuAnnouncements().size(), 2u);
  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuChecked, "(3) perhaps"), kErrBadBoolean);
  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuChecked, "(3)"), kErrArgumentMissing);
  EXPECT_NE(cmdtable_test::Assign(kItemScriptMenuChecked, "(11) true"), 0);

  // script-menu-id can neither be set nor read.
  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuId, ("(1) " + std::to_string(kMenuAnnotationsColor)).c_str()), 0);
  EXPECT_EQ(GetUserMenuItem(0).commandId, 0);
  EXPECT_EQ(MenuAnnouncements().size(), 2u);
  ValueBuffer out(true);
  EXPECT_TRUE(GetUserMenuItemValue(kItemScriptMenuId, 1, &out));
  EXPECT_EQ(GetValueBufferSize(&out), 0u);

  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuCommand, "(4) \"declare-integer fromEntry\""), 0);
  EXPECT_EQ(GetUserMenuItem(3).command, "declare-integer fromEntry");
}

TEST_F(CustomMenuTest, ChangeUserMenuItemChecksTheEntryAndQuotesThePath) {
  EXPECT_EQ(ErrorOf([] { ExecuteCommandText("change-user-menu-item 0, \"Zero\", \"a.scr\""); }), 15712);
  EXPECT_EQ(ErrorOf([] { ExecuteCommandText("change-user-menu-item 11, \"Eleven\", \"a.scr\""); }), 15728);
  EXPECT_EQ(ErrorOf([] { ExecuteCommandText("change-user-menu-item 10, \"Ten\", \"plain.scr\""); }), 0);
  EXPECT_EQ(GetUserMenuItem(9).caption, "Ten");
  EXPECT_EQ(GetUserMenuItem(9).command, "read-script plain.scr");
  SetUserMenuScript(0, "Spaced", "/tmp/my scripts/run.scr");
  EXPECT_EQ(GetUserMenuItem(0).command, "read-script \"/tmp/my scripts/run.scr\"");
  // The quoted path reads back as one word.
  ValueBuffer statement(true);
  AppendValueString(&statement, GetUserMenuItem(0).command.c_str());
  std::string first, second;
  ASSERT_TRUE(ReadValueWord(&statement, &first));
  ASSERT_TRUE(ReadValueWord(&statement, &second));
  EXPECT_EQ(second, "/tmp/my scripts/run.scr");
}

TEST_F(CustomMenuTest, HighlightOfAnEntryRunsItsStatusCommand) {
  InitUserMenuItem(4, kUserMenuEntry3);
  EXPECT_EQ(RunUserMenuHighlightCommand(kUserMenuEntry2), 0);
  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuCaption, "(5) \"Entry\""), 0);
  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuStatusCommand, "(5) \"declare-integer highlighted\""), 0);
  EXPECT_EQ(RunUserMenuHighlightCommand(kUserMenuEntry3), 1);
  EXPECT_NE(LookupItemId("highlighted"), 0);
  // A failing status command is absorbed.
  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuStatusCommand, "(5) \"no-such-command\""), 0);
  EXPECT_EQ(ErrorOf([] { EXPECT_EQ(RunUserMenuHighlightCommand(kUserMenuEntry3), 1); }), 0);

  // Refreshing a menu applies the entry to its item.
  win::MenuHandle popup = win::CreatePopupMenu();
  win::AppendMenu(popup, win::MF_STRING, kUserMenuEntry3, "old");
  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuEnabled, "(5) true"), 0);
  EXPECT_EQ(cmdtable_test::Assign(kItemScriptMenuChecked, "(5) true"), 0);
  RefreshUserMenuItems(popup);
  std::vector<win::MenuItemView> items = Items(popup);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "Entry");
  EXPECT_TRUE(items[0].flags & win::MF_CHECKED);
  EXPECT_FALSE(items[0].flags & win::MF_GRAYED);
  win::DestroyMenu(popup);
}

}  // namespace
