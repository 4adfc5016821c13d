// Menu trees, their notifications and accelerator tables.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/input_state.h"
#include "platform/win/menus.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

using namespace platform::win;

namespace {

constexpr int kNew = 20618, kOpen = 20619, kRecent1 = 20609, kCopy = 20592, kClear = 20591;
// kCut is on none of the fixture's menus, so the Shift+Delete row of the accelerator test shows
// that a command without a menu item is still translated.
constexpr int kCut = 20595, kCancel = 20522;

// Each test starts with a main window that carries a three-entry bar and logs its menu messages in
// got. Tests check the menu model through return values and the notifications through got. SetMenu
// hands the bar over to the window, so no test frees the bar itself: destroying the window takes
// it and the popups below it along.
class WinMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWindowBackend(nullptr);
    ResetWindowLayer();
    WindowDesc desc;
    desc.className = "Main";
    desc.proc = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
      // Logging just these three kinds keeps the exact got.size() checks from being upset by
      // creation and other messages that pass through the same procedure.
      if (m == WM_COMMAND || m == WM_MENUSELECT || m == WM_INITMENUPOPUP) got.push_back({m, wp, lp});
      return DefWindowProc(w, m, wp, lp);
    };
    main = CreateAppWindow(desc);
    // File (New, Open, separator, Recent > one item), Edit (Copy, Clear), Cancel
    bar = CreateMenu();
    file = CreatePopupMenu();
    recent = CreatePopupMenu();
    edit = CreatePopupMenu();
    AppendMenu(file, MF_STRING, kNew, "&New");
    AppendMenu(file, MF_STRING, kOpen, "&Open...");
    AppendMenu(file, MF_SEPARATOR, 0, "");
    AppendMenu(recent, MF_STRING, kRecent1, "1 none");
    // With MF_POPUP the id argument carries the popup's handle, so Recent has no command id of its
    // own and is reached as position 3 of File.
    AppendMenu(file, MF_POPUP, recent, "Recent");
    AppendMenu(edit, MF_STRING, kCopy, "&Copy");
    AppendMenu(edit, MF_STRING, kClear, "Clear");
    AppendMenu(bar, MF_POPUP, file, "&File");
    AppendMenu(bar, MF_POPUP, edit, "&Edit");
    AppendMenu(bar, MF_STRING, kCancel, "Ca&ncel");
    SetMenu(main, bar);
  }
  void TearDown() override { ResetWindowLayer(); }

  // Fetches and dispatches what was posted.
  void Pump() { PumpPendingMessages(0); }

  struct Got {
    uint32_t message;
    WParam wParam;
    LParam lParam;
  };
  WindowHandle main = 0;
  MenuHandle bar = 0, file = 0, recent = 0, edit = 0;
  std::vector<Got> got;
};

TEST_F(WinMenuTest, ItemsAreFoundByIdInPopupsAndByPosition) {
  EXPECT_EQ(GetMenuItemCount(bar), 3);
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  EXPECT_EQ(GetMenuItemID(bar, 2), kCancel);
  EXPECT_EQ(GetMenuItemID(bar, 0), -1);  // a popup
  EXPECT_EQ(GetMenuItemID(file, 2), -1);  // a separator
  EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR, static_cast<int>(MF_SEPARATOR));

  // By id, two levels down, from the bar.
  EXPECT_EQ(EnableMenuItem(bar, kRecent1, MF_GRAYED), static_cast<int>(MF_ENABLED));
  // EnableMenuItem answers with the state before the change: the call above still found the item
  // enabled, this one finds the grey which that call set.
  EXPECT_EQ(EnableMenuItem(bar, kRecent1, MF_ENABLED), static_cast<int>(MF_GRAYED));
  EXPECT_EQ(CheckMenuItem(bar, kCopy, MF_CHECKED), static_cast<int>(MF_UNCHECKED));
  EXPECT_NE(GetMenuState(edit, kCopy, MF_BYCOMMAND) & MF_CHECKED, 0);
  EXPECT_TRUE(SetMenuItemText(bar, kRecent1, MF_BYCOMMAND, "1 water.kvn"));
  EXPECT_EQ(GetMenuString(recent, 0, MF_BYPOSITION), "1 water.kvn");
  // By position: the whole top level.
  for (int i = 0; i < GetMenuItemCount(bar); ++i) EnableMenuItem(bar, i, MF_BYPOSITION | MF_GRAYED);
  EXPECT_EQ(GetMenuState(bar, 1, MF_BYPOSITION) & MF_GRAYED, static_cast<int>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(edit, kCopy, MF_BYCOMMAND) & MF_GRAYED, 0);  // items below keep their own state
  // Unknown items.
  EXPECT_EQ(EnableMenuItem(bar, 4711, MF_GRAYED), -1);
  // Positions on the bar run from 0 to 2, so 7 names no item and gives the same -1 as an unknown
  // id.
  EXPECT_EQ(CheckMenuItem(bar, 7, MF_BYPOSITION | MF_CHECKED), -1);
  EXPECT_EQ(GetMenuState(bar, 4711, MF_BYCOMMAND), -1);
}

TEST_F(WinMenuTest, ChosenCommandsArriveUnlessGreyedOnTheWayThere) {
  // The return value says whether the command was accepted; the window sees WM_COMMAND after Pump
  // has dispatched it.
  EXPECT_TRUE(NotifyMenuCommand(main, kOpen));
  Pump();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, WM_COMMAND);
  EXPECT_EQ(LowWord(got[0].wParam), static_cast<uint32_t>(kOpen));
  // A high word of 0 marks a choice from the menu; the accelerator test expects 1 in the same
  // place.
  EXPECT_EQ(HighWord(got[0].wParam), 0u);

  got.clear();
  EnableMenuItem(bar, kCopy, MF_GRAYED);
  EXPECT_FALSE(NotifyMenuCommand(main, kCopy));
  // While busy the top level is greyed by position: only Cancel gets through.
  EnableMenuItem(bar, 0, MF_BYPOSITION | MF_GRAYED);
  // New itself is still enabled here. The refusal comes from the greyed File entry that lies on
  // the way from the bar down to it.
  EXPECT_FALSE(NotifyMenuCommand(main, kNew));
  EXPECT_TRUE(NotifyMenuCommand(main, kCancel));
  Pump();
  // One Pump follows three attempts, so a single entry also proves that the two refused commands
  // posted nothing.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(LowWord(got[0].wParam), static_cast<uint32_t>(kCancel));
}

TEST_F(WinMenuTest, PopupOpeningAndHighlightNotifyTheWindow) {
  // These notifications are sent, not posted, so got fills without a Pump.
  NotifyMenuPopupOpening(main, file, 0);
  // Checked before the highlight so that the item's own state has to show up: MF_MOUSESELECT alone
  // is passed below, and the window must receive MF_MOUSESELECT | MF_CHECKED.
  CheckMenuItem(bar, kNew, MF_CHECKED);
  NotifyMenuSelect(main, file, kNew, MF_MOUSESELECT);
  // Entry 1 of the bar is Edit. A popup has no id, so its position is passed instead.
  NotifyMenuSelect(main, bar, 1, MF_POPUP);
  NotifyMenuSelect(main, 0, 0, 0);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].message, WM_INITMENUPOPUP);
  EXPECT_EQ(got[0].wParam, file);
  EXPECT_EQ(LowWord(got[1].wParam), static_cast<uint32_t>(kNew));
  EXPECT_EQ(HighWord(got[1].wParam), MF_MOUSESELECT | MF_CHECKED);
  EXPECT_EQ(got[1].lParam, static_cast<LParam>(file));
  EXPECT_EQ(HighWord(got[2].wParam) & MF_POPUP, MF_POPUP);
  EXPECT_EQ(HighWord(got[3].wParam), 0xFFFFu);  // the menu closed
  EXPECT_EQ(got[3].lParam, 0);
}

TEST_F(WinMenuTest, DeleteDestroysAPopupRemoveKeepsItAndTheWindowTakesItsBar) {
  // Position 3 is Recent, after New, Open and the separator. RemoveMenu merely detaches it, which
  // keeps the handle usable for the insertion below.
  EXPECT_TRUE(RemoveMenu(file, 3, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(recent));
  EXPECT_TRUE(InsertMenu(file, kOpen, MF_POPUP, recent, "Recent"));  // before Open
  // Going in before the item with the id kOpen gives the order New, Recent, Open, separator, hence
  // index 1.
  EXPECT_EQ(GetSubMenu(file, 1), recent);
  EXPECT_TRUE(DeleteMenu(bar, 1, MF_BYPOSITION | MF_POPUP));
  EXPECT_FALSE(IsMenu(edit));
  EXPECT_FALSE(AppendMenu(bar, MF_POPUP, edit, "Edit"));  // a dead popup
  DestroyWindow(main);
  EXPECT_FALSE(IsMenu(bar));
  // Destruction runs down the tree from the bar; recent is reached through file, where it was
  // inserted again above.
  EXPECT_FALSE(IsMenu(recent));
}

TEST_F(WinMenuTest, MenusFromResources) {
  RegisterMenuResource(1000, [] {
    MenuHandle m = CreateMenu();
    AppendMenu(m, MF_STRING, kCancel, "Ca&ncel");
    return m;
  });
  MenuHandle a = LoadMenuResource(1000);
  MenuHandle b = LoadMenuResource(1000);
  EXPECT_NE(a, b);  // each load is a fresh menu
  EXPECT_EQ(GetMenuItemID(a, 0), kCancel);
  EXPECT_EQ(LoadMenuResource(1001), 0u);
}

TEST_F(WinMenuTest, AcceleratorsMatchKeyAndModifiersExactly) {
  RegisterAcceleratorResource("Quelmar", {{FVIRTKEY | FCONTROL, 'C', kCopy},
                                          {FVIRTKEY, VK_DELETE, kClear},
                                          {FVIRTKEY | FSHIFT, VK_DELETE, kCut}});
  // Registered as Quelmar and found as QUELMAR: resource names match without regard to case.
  AccelHandle table = LoadAccelerators("QUELMAR");
  ASSERT_NE(table, 0u);
  EXPECT_EQ(LoadAccelerators("other"), 0u);

  struct Case {
    int key;
    bool ctrl, shift;
    uint32_t message;
    int command;  // 0: not translated
  } cases[] = {
      {'C', true, false, WM_KEYDOWN, kCopy},     {'C', false, false, WM_KEYDOWN, 0},
      {'C', true, true, WM_KEYDOWN, 0},          {VK_DELETE, false, false, WM_KEYDOWN, kClear},
      {VK_DELETE, false, true, WM_KEYDOWN, kCut}, {'C', true, false, WM_KEYUP, 0},
  };
  // The message built here holds no modifiers, so each round sets Ctrl and Shift in the key state.
  // Ctrl+Shift+C matches nothing because the C entry asks for Ctrl alone, while Delete gives
  // kClear without Shift and kCut with it.
  for (const Case& c : cases) {
    got.clear();
    SetKeyDown(VK_CONTROL, c.ctrl);
    SetKeyDown(VK_SHIFT, c.shift);
    Message m;
    m.window = main;
    m.message = c.message;
    m.wParam = static_cast<WParam>(c.key);
    EXPECT_EQ(TranslateAccelerator(main, table, m), c.command != 0) << c.key;
    if (c.command != 0) {
      // The command is already in got without a Pump, because a translated key sends WM_COMMAND
      // directly.
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(LowWord(got[0].wParam), static_cast<uint32_t>(c.command));
      EXPECT_EQ(HighWord(got[0].wParam), 1u);  // from an accelerator
    }
  }
  // A greyed item swallows its accelerator.
  got.clear();
  SetKeyDown(VK_CONTROL, true);
  SetKeyDown(VK_SHIFT, false);
  EnableMenuItem(bar, kCopy, MF_GRAYED);
  Message m;
  m.window = main;
  m.message = WM_KEYDOWN;
  m.wParam = 'C';
  // True although no command arrives: the key counts as handled, so a message loop will not go on
  // to dispatch it as an ordinary key.
  EXPECT_TRUE(TranslateAccelerator(main, table, m));
  EXPECT_TRUE(got.empty());
}

}  // namespace
