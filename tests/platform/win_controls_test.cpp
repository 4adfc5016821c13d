// Status bar, toolbar, progress bar and property sheets as models.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/common_controls.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/property_sheet.h"
#include "platform/win/window_system.h"

using namespace platform::win;

namespace {

class WinControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWindowBackend(nullptr);
    ResetWindowLayer();
    WindowDesc desc;
    desc.className = "Main";
    desc.rect = Rect{0, 0, 400, 300};
    desc.proc = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
      if (m == WM_COMMAND) commands.push_back({static_cast<int>(LowWord(wp)), lp});
      return DefWindowProc(w, m, wp, lp);
    };
    main = CreateAppWindow(desc);
  }
  void TearDown() override {
    ResetWindowLayer();
    ClearDialogTemplates();
  }
  struct Command {
    int id;
    LParam from;
  };
  WindowHandle main = 0;
  std::vector<Command> commands;
};

TEST_F(WinControlsTest, StatusBarPartsAndTexts) {
  WindowHandle bar = CreateStatusBar(main, 20751, "Status Line");
  EXPECT_EQ(GetDlgItem(main, 20751), bar);
  EXPECT_EQ(StatusBarGetText(bar, 0), "Status Line");
  MoveWindow(bar, Rect{0, 270, 400, 300});
  int w = 400;
  ASSERT_TRUE(StatusBarSetParts(bar, {8 * w / 10, 9 * w / 10, w, -1}));
  EXPECT_EQ(StatusBarGetParts(bar), (std::vector<int>{320, 360, 400, -1}));
  EXPECT_EQ(StatusBarGetPartRect(bar, 1), (Rect{320, 0, 360, 30}));
  EXPECT_EQ(StatusBarGetText(bar, 0), "Status Line");  // kept across new parts
  EXPECT_TRUE(StatusBarSetText(bar, 2, "MM+", false));
  EXPECT_TRUE(StatusBarSetText(bar, 1, "", true));
  EXPECT_TRUE(StatusBarIsBorderless(bar, 1));
  EXPECT_FALSE(StatusBarSetText(bar, 4, "x"));
  EXPECT_EQ(StatusBarGetText(bar, 2), "MM+");
  EXPECT_FALSE(StatusBarSetParts(bar, {}));
}

TEST_F(WinControlsTest, ControlsAnswerTheirMessages) {
  WindowHandle status = CreateStatusBar(main, 20751, "");
  int edges[] = {100, 200, -1};
  EXPECT_EQ(SendMessage(status, SB_SETPARTS, 3, reinterpret_cast<LParam>(edges)), 1);
  EXPECT_EQ(StatusBarGetParts(status), (std::vector<int>{100, 200, -1}));
  EXPECT_EQ(SendMessage(status, SB_SETPARTS, 100000, reinterpret_cast<LParam>(edges)), 0);  // refused
  SendMessage(status, SB_SETTEXT, 1 | SBT_NOBORDERS, reinterpret_cast<LParam>("ready"));
  EXPECT_EQ(StatusBarGetText(status, 1), "ready");
  EXPECT_TRUE(StatusBarIsBorderless(status, 1));

  WindowHandle progress = CreateProgressBar(status, 20674);
  EXPECT_EQ(SendMessage(progress, PBM_SETRANGE, 0, MakeLParam(0, 40)), MakeLParam(0, 100));
  SendMessage(progress, PBM_SETPOS, 30, 0);
  EXPECT_EQ(SendMessage(progress, PBM_SETPOS, 50, 0), 30);
  EXPECT_EQ(SendMessage(progress, PBM_GETPOS, 0, 0), 40);

  WindowHandle tools = CreateToolbar(main, 20752);
  ToolbarAddButtons(tools, {{20618, 16, "New", false, false, true}});
  SendMessage(tools, TB_ENABLEBUTTON, 20618, MakeLParam(0, 0));
  EXPECT_EQ(SendMessage(tools, TB_ISBUTTONENABLED, 20618, 0), 0);
  SendMessage(tools, TB_CHECKBUTTON, 20618, MakeLParam(1, 0));
  EXPECT_EQ(SendMessage(tools, TB_ISBUTTONCHECKED, 20618, 0), 1);
}

TEST_F(WinControlsTest, ToolbarGroupsCheckOneAndClicksReachTheParent) {
  WindowHandle bar = CreateToolbar(main, 20752);
  std::vector<ToolbarButton> buttons;
  for (int i = 0; i < 3; ++i) buttons.push_back({10288 + i, i, "tool", true, i == 0, true});
  buttons.push_back(ToolbarButton{});  // a separator
  buttons.push_back({10296, 8, "text", true, false, true});
  buttons.push_back(ToolbarButton{});
  buttons.push_back({20618, 16, "New", false, false, true});
  ToolbarAddButtons(bar, buttons);

  EXPECT_TRUE(ClickToolbarButton(bar, 10290));
  EXPECT_FALSE(ToolbarIsChecked(bar, 10288));
  EXPECT_TRUE(ToolbarIsChecked(bar, 10290));
  ToolbarSetChecked(bar, 10296, true);
  ClickToolbarButton(bar, 10289);
  EXPECT_TRUE(ToolbarIsChecked(bar, 10296));  // another group
  ToolbarSetEnabled(bar, 20618, false);
  EXPECT_FALSE(ClickToolbarButton(bar, 20618));
  EXPECT_FALSE(ClickToolbarButton(bar, kToolbarSeparator));
  // Images come from one strip, by index.
  std::vector<uint32_t> strip(3 * 2 * 2);  // three 2 x 2 images side by side
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint32_t>(i);
  EXPECT_TRUE(ToolbarSetImages(bar, 2, 2, 3, strip.data()));
  int w = 0, h = 0;
  EXPECT_EQ(ToolbarGetImage(bar, 1, &w, &h), (std::vector<uint32_t>{2, 3, 8, 9}));
  EXPECT_TRUE(ToolbarGetImage(bar, 3, &w, &h).empty());
  EXPECT_FALSE(ToolbarSetImages(bar, 2, 2, 0, strip.data()));

  PumpPendingMessages(0);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].id, 10290);
  EXPECT_EQ(commands[0].from, static_cast<LParam>(bar));
}

TEST_F(WinControlsTest, ProgressBarKeepsItsPositionInsideTheRange) {
  WindowHandle status = CreateStatusBar(main, 20751, "");
  WindowHandle bar = CreateProgressBar(status, 20674);
  EXPECT_EQ(GetParent(bar), status);
  ProgressSetRange(bar, 0, 50);
  ProgressSetPosition(bar, 70);
  EXPECT_EQ(ProgressGetPosition(bar), 50);
  ProgressSetRange(bar, 0, 20);
  EXPECT_EQ(ProgressGetPosition(bar), 20);
  EXPECT_FALSE(ProgressSetRange(bar, 5, 1));
  ProgressSetPosition(bar, -4);
  EXPECT_EQ(ProgressGetPosition(bar), 0);
}

// A sheet of three pages whose procedures log the notifications.
class WinPropertySheetTest : public WinControlsTest {
 protected:
  void SetUp() override {
    WinControlsTest::SetUp();
    for (int number : {161, 162, 163}) {
      DialogTemplate t;
      t.number = number;
      t.caption = "Page " + std::to_string(number);
      ControlTemplate edit;
      edit.id = 1000;
      edit.kind = ControlKind::Edit;
      t.controls.push_back(edit);
      RegisterDialogTemplate(t);
    }
  }

  PropertySheetHeader Header() {
    PropertySheetHeader header;
    header.owner = main;
    header.caption = "Preferences";
    for (int i = 0; i < 3; ++i) {
      PropertySheetPage page;
      page.templateNumber = 161 + i;
      page.param = i;
      page.proc = [this, i](WindowHandle dlg, uint32_t msg, WParam, LParam lp) -> intptr_t {
        if (msg == WM_INITDIALOG) {
          log.push_back("init" + std::to_string(i));
          return 1;
        }
        if (msg != WM_NOTIFY) return 0;
        auto* header = reinterpret_cast<NotifyHeader*>(lp);
        switch (header->code) {
          case PSN_SETACTIVE: log.push_back("set" + std::to_string(i)); break;
          case PSN_KILLACTIVE:
            log.push_back("kill" + std::to_string(i));
            SetDialogMessageResult(dlg, GetDlgItemText(dlg, 1000) == "bad" ? 1 : 0);
            break;
          case PSN_APPLY:
            log.push_back("apply" + std::to_string(i));
            if (i == refuseApply) SetDialogMessageResult(dlg, PSNRET_INVALID_NOCHANGEPAGE);
            break;
          case PSN_RESET: log.push_back("reset" + std::to_string(i)); break;
        }
        return 1;
      };
      header.pages.push_back(page);
    }
    return header;
  }

  std::vector<std::string> log;
  int refuseApply = -1;
};

TEST_F(WinPropertySheetTest, OkAppliesToThePagesThatWereShown) {
  bool ownerDisabled = false;
  SetModalDialogDriver([&](WindowHandle sheet, int number) {
    EXPECT_EQ(number, kPropertySheetTemplate);
    ownerDisabled = !IsWindowEnabled(main);
    EXPECT_EQ(PropSheetGetPageTitle(sheet, 1), "Page 162");
    EXPECT_EQ(PropSheetGetPageWindow(sheet, 2), 0u);  // not made yet
    EXPECT_TRUE(PropSheetSetCurrentPage(sheet, 2));
    EXPECT_TRUE(PropSheetPressButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(PropertySheet(Header()), 1);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(log, (std::vector<std::string>{"init0", "set0", "kill0", "init2", "set2", "kill2", "apply0",
                                           "apply2"}));
  EXPECT_TRUE(FindWindowsOfClass("PropertySheet").empty());
}

TEST_F(WinPropertySheetTest, APageVetoesLeavingAndRefusesApply) {
  SetModalDialogDriver([&](WindowHandle sheet, int) {
    WindowHandle first = PropSheetGetPageWindow(sheet, 0);
    TypeDialogItemText(first, 1000, "bad");
    EXPECT_FALSE(PropSheetSetCurrentPage(sheet, 1));
    EXPECT_EQ(PropSheetGetCurrentPage(sheet), 0);
    EXPECT_FALSE(PropSheetPressButton(sheet, PSBTN_OK));
    TypeDialogItemText(first, 1000, "good");
    EXPECT_TRUE(PropSheetSetCurrentPage(sheet, 1));
    refuseApply = 0;
    // OK from the second page: the first refuses its values and is shown again.
    EXPECT_FALSE(PropSheetPressButton(PropSheetFromPage(PropSheetGetPageWindow(sheet, 1)), PSBTN_OK));
    EXPECT_EQ(PropSheetGetCurrentPage(sheet), 0);
    // Escape in a page's field reaches the sheet through its loop: Cancel.
    PostMessage(GetDlgItem(first, 1000), WM_KEYDOWN, VK_ESCAPE, 0);
  });
  EXPECT_EQ(PropertySheet(Header()), 0);
  // Cancel resets every page that was made.
  EXPECT_EQ(log.back(), "reset1");
  EXPECT_EQ(log[log.size() - 2], "reset0");
}

TEST_F(WinPropertySheetTest, UnknownPagesOrNoneRefuseToRun) {
  PropertySheetHeader header = Header();
  header.pages[1].templateNumber = 999;
  EXPECT_EQ(PropertySheet(header), -1);
  header.pages.clear();
  EXPECT_EQ(PropertySheet(header), -1);
  EXPECT_TRUE(log.empty());
}

}  // namespace
