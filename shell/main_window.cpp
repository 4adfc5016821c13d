/*
 * Runs the main window: it creates the bars, lays them out and routes window messages to commands,
 * tools, help and the conversation server. RegisterMainWindowClass has to come before
 * CreateMainWindow, which loads the menu registered there. Menu choices and most handled keys
 * arrive as WM_COMMAND and reach RunCommandId once IsCommandAllowedNow agrees; toolbar clicks pass
 * the same check, and mouse messages go on to the current tool. One static WindowState carries
 * what has to last from one message to the next, such as a half-finished double click or the
 * highlighted menu item.
 */
#include "shell/main_window.h"

#include <algorithm>
#include <string>

#include "command/busy_rules.h"
#include "command/command_roles.h"
#include "command/custom_menus.h"
#include "command/item_values.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/menu_states.h"
#include "command/script_contexts.h"
#include "compute/options/option_state.h"
#include "compute/runs/mode_animation.h"
#include "shell/dde_server.h"
#include "shell/startup.h"
#include "shell/workbench_modules.h"
#include "command/statement_executor.h"
#include "command/ui_helpers.h"
#include "command/window_title.h"
#include "command/change_delivery.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "platform/win/help_display.h"
#include "platform/win/input_state.h"
#include "platform/win/menus.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"
#include "sequence/docking.h"
#include "sequence/workspace_windows.h"
#include "view/avi_recording.h"
#include "view/mouse_tools.h"

namespace shell {

namespace win = platform::win;
using win::LParam;
using win::LResult;
using win::WParam;

namespace {

// Compared with the command after its low four bits are masked off in OnSysCommand.
constexpr uint32_t SC_SIZE = 0xF000;
constexpr uint32_t SC_MOVE = 0xF010;
constexpr uint32_t SC_MINIMIZE = 0xF020;
constexpr uint32_t SC_MAXIMIZE = 0xF030;
constexpr uint32_t SC_RESTORE = 0xF120;
// Places the bars again once the size notification is over: a toolkit that
// is itself resizing the window may not take child places given meanwhile.
constexpr uint32_t kMsgPlaceChildren = platform::win::WM_APP + 0x10;

struct WindowState {
  WindowHandle toolbar = 0;
  WindowHandle progressBar = 0;
  // Right edges of the status bar's parts in pixels, filled by LayOut and empty until the first
  // layout.
  std::vector<int> statusParts;
  // Set when a click in the view activates the window; the button press that follows is then
  // swallowed, so activating does not also use the tool.
  bool activationClick = false;
  // The window that last got the menu bar; WM_SETFOCUS loads the menu again when it differs.
  WindowHandle menuOwnerWindow = 0;
  // True from a first toolbar click until a second click or the timer ends the wait.
  bool pendingToolbarClick = false;
  int toolbarClickPosition = 0;  // the button of the pending click
  // The last plain item OnMenuSelect saw, with its menu; OnEnterIdle needs both to ask whether the
  // item is greyed.
  win::MenuHandle highlightedMenu = 0;
  int highlightedMenuItem = 0;
  // Set when the menu selection moves and used up by the next idle message.
  bool skipNextMenuIdle = false;
  bool mainWindowDestroyed = false;
  bool firstMenuLoopDone = false;
  // Keeps a burst of size notifications down to one queued kMsgPlaceChildren.
  bool placeChildrenPending = false;
};

WindowState& MainFrame() {
  static WindowState state;
  return state;
}

// A negative state means the key is down, as the top bit carries that.
bool ControlDown() { return win::GetKeyState(win::VK_CONTROL) < 0; }
bool ShiftDown() { return win::GetKeyState(win::VK_SHIFT) < 0; }

int ToolCursor(int tool) { return kToolCursorBase + tool; }

// Sent, not posted, so the command has run by the time this returns. The zero lParam makes
// OnCommand treat it as a menu choice, with the same permission check.
void SendCommand(int32_t id) {
  WindowHandle main = GetMainWindowHandle();
  if (win::IsWindow(main)) win::SendMessage(main, win::WM_COMMAND, static_cast<WParam>(id), 0);
}

// ---- Creation and layout -------------------------------------------------------------------------

void CreateChildren(WindowHandle window) {
  WindowState& s = MainFrame();
  WindowHandle bar = win::CreateStatusBar(window, kStatusBarId, "");
  if (bar == 0) RaiseError(kErrResources);
  win::ShowWindow(bar, win::SW_SHOW);
  SetStatusBarHandle(bar);
  s.toolbar = win::CreateToolbar(window, kToolbarId);
  if (s.toolbar == 0) RaiseError(kErrResources);
  std::vector<uint32_t> images = MainToolbarImages();
  win::ToolbarSetImages(s.toolbar, kToolbarImageSize, kToolbarImageSize, kToolbarImageCount, images.data());
  std::vector<win::ToolbarButton> buttons = MainToolbarButtons();
  for (win::ToolbarButton& b : buttons) {
    // A separator has no text of its own to load; for the other buttons the button id is also the
    // number of the tooltip text.
    if (b.id == win::kToolbarSeparator) continue;
    char tip[81];
    LoadNumberedString(static_cast<uint32_t>(b.id), tip, sizeof tip);
    b.tooltip = tip;
  }
  win::ToolbarAddButtons(s.toolbar, buttons);
  // Has to follow ToolbarAddButtons, as there is no button to check before that.
  CheckCurrentToolButton();
  win::ShowWindow(s.toolbar, win::SW_SHOW);
  s.progressBar = win::CreateProgressBar(bar, kProgressBarId);
  if (s.progressBar == 0) RaiseError(kErrResources);
}

void LayOut(WindowHandle window, int sizeKind, int width, int height) {
  WindowState& s = MainFrame();
  win::Rect client = win::GetClientRect(window);
  // Escape posts a notification of zero size: the real client area is what
  // counts, so nothing is ever laid out to zero width.
  if (width <= 0 || height <= 0) {
    width = client.Width();
    height = client.Height();
  }
  if (width <= 0 || height <= 0) return;
  WindowHandle bar = GetStatusBarHandle();
  if (win::IsWindow(bar)) {
    win::MoveWindow(bar, win::Rect{0, height - kStatusBarHeightPixels, width, height}, true);
    // Eight tenths, nine tenths and the full width: 1200 pixels give edges at 960, 1080 and 1200.
    s.statusParts = {8 * width / 10, 9 * width / 10, width, -1};
    win::StatusBarSetParts(bar, s.statusParts);
    win::StatusBarSetText(bar, 1, "", true);
    win::StatusBarSetText(bar, 2, MethodStatusText());
    win::StatusBarSetText(bar, 3, "", true);
    if (win::IsWindow(s.progressBar)) {
      int left = s.statusParts[0];
      int right = s.statusParts[1];
      // The bar is cut to whole steps of 14 pixels plus 2 and set against the right edge of the
      // second part. At width 1200 that part is 120 wide, so n is 8, the bar is 114 wide and
      // starts at 966.
      int n = (right - left) / 14;
      int barWidth = 14 * n + 2;
      win::MoveWindow(s.progressBar, win::Rect{right - barWidth, 2, right, 2 + 22}, true);
      win::ShowWindow(s.progressBar, win::SW_SHOW);
    }
  }
  if (win::IsWindow(s.toolbar)) win::MoveWindow(s.toolbar, win::Rect{0, 0, width, kToolbarHeightPixels}, true);
  sequence::ResizeChildContainer(window, win::WM_SIZE);
  // More sizes may arrive before the posted message is handled; the first has already queued it.
  if (!s.placeChildrenPending) {
    s.placeChildrenPending = true;
    win::PostMessage(window, kMsgPlaceChildren, 0, 0);
  }
  OnMainWindowResized(sizeKind);
  // Announced at each completed layout, even when the size came out the same.
  for (int32_t item : {kItemWindowOuterHeight, kItemWindowOuterWidth, kItemWindowViewHeight, kItemWindowViewWidth})
    NotifyStateVariableChanged(item);
}

// ---- Commands ---------------------------------------------------------------------------------------

void RunCommandId(int32_t id) {
  // Ids from this value upward belong to custom menus and are not known to the menu dispatcher.
  if (id >= kFirstCustomMenuId) {
    RunCustomMenuCommand(id);
    return;
  }
  DispatchMenuCommand(id);
}

// Takes the focus first so that keys reach the main window afterwards. In context help mode the
// tool is explained and not chosen. The cursor changes for other notifications as well, but the
// tool itself changes only on a click or double click.
void ToolControl(WindowHandle window, int control, uint32_t notification) {
  WindowState& s = MainFrame();
  s.activationClick = false;
  win::SetFocus(window);
  int tool = control - kToolControlFirst;
  if (IsContextHelpMode()) {
    ShowToolbarToolHelp(tool);
    return;
  }
  win::SetWindowCursor(window, ToolCursor(tool));
  if (notification != win::BN_CLICKED && notification != win::BN_DOUBLECLICKED) return;
  bool doubleClick = notification == win::BN_DOUBLECLICKED;
  // The first argument tells where the command comes from: 0 for a menu or key, 1 for a mouse
  // button in the window, 2 for the toolbar.
  if (!IsCommandAllowedNow(2, control, doubleClick, 1)) return;
  SetMouseTool(tool, doubleClick);
  // A double click swaps back to the previous tool: the button shows the tool now in use.
  CheckCurrentToolButton();
}

// Builds double clicks out of single ones. The first click arms the timer and still acts as a
// click; a second on the same button before the timer fires becomes BN_DOUBLECLICKED. A second on
// another button ends the wait and stays single, without starting a new one: quick clicks on A, B,
// B are three single clicks.
void ToolbarCommand(WindowHandle window, int id, uint32_t notification) {
  WindowState& s = MainFrame();
  if (notification == win::BN_CLICKED) {
    if (s.pendingToolbarClick) {
      if (s.toolbarClickPosition == id) notification = win::BN_DOUBLECLICKED;
      s.pendingToolbarClick = false;
      win::KillTimer(window, kToolbarTimerId);
    } else {
      s.pendingToolbarClick = true;
      s.toolbarClickPosition = id;
      win::SetTimer(window, kToolbarTimerId, kToolbarDoubleClickMs, ToolbarClickTimerProc);
    }
  }
  if (id >= kFirstToolButton && id <= kLastToolButton) {
    // Shifts the button id into the range of control ids that ToolControl subtracts from.
    ToolControl(window, id - kToolControlOffset, notification);
  } else if (notification == win::BN_DOUBLECLICKED) {
    // The toolbar cannot be customised on this platform: the double click
    // runs nothing further.
  } else if (notification == win::BN_CLICKED) {
    if (IsCommandAllowedNow(2, id, 0, 1)) RunCommandId(id);
  }
  s.activationClick = false;
  // The command just run may have destroyed the window, hence the test.
  if (win::IsWindow(window)) win::SetFocus(window);
}

LResult OnCommand(WindowHandle window, WParam wParam, LParam lParam) {
  WindowState& s = MainFrame();
  int id = static_cast<int>(win::LowWord(wParam));
  uint32_t notification = win::HighWord(wParam);
  auto control = static_cast<WindowHandle>(lParam);
  // No control handle means a menu choice, an accelerator or SendCommand.
  if (control == 0) {
    // The choice ends the menu; with the flag left on, OnMouse would go on ignoring the buttons.
    SetMenuJustOpened(false);
    if (!IsCommandAllowedNow(0, id, ControlDown() ? 1 : 0, 1)) return 0;
    RunCommandId(id);
    return 0;
  }
  if (control == s.toolbar) {
    ToolbarCommand(window, id, notification);
    return 0;
  }
  // Tool controls outside the toolbar report for themselves, with ids already in the range
  // ToolControl expects.
  if (id >= kToolControlFirst && id <= kToolControlLast) ToolControl(window, id, notification);
  return 0;
}

void PassToTool(uint32_t message, WParam wParam, LParam lParam) {
  // Read as signed, because a drag past the left or top edge gives negative positions: 0xFFFF is
  // -1, not 65535.
  int x = win::SignedLowWord(lParam);
  int y = win::SignedHighWord(lParam);
  DispatchToolMouse(message, static_cast<uint32_t>(wParam), x, y);
}

// The right and bottom edges lie outside: with left 10 and width 100, x runs from 10 to 109.
bool IsInsideView(int x, int y) {
  ViewArea a = GetViewArea();
  return x >= a.left && x < a.left + a.width && y >= a.top && y < a.top + a.height;
}

LResult OnMouse(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  WindowState& s = MainFrame();
  switch (message) {
    case win::WM_LBUTTONDOWN:
    case win::WM_RBUTTONDOWN:
    case win::WM_LBUTTONDBLCLK:
    case win::WM_RBUTTONDBLCLK: {
      // The press that activated the window stops here, before the tool or the permission check
      // sees it; the next one counts.
      if (s.activationClick) {
        s.activationClick = false;
        return 0;
      }
      bool right = message == win::WM_RBUTTONDOWN || message == win::WM_RBUTTONDBLCLK;
      int tool = GetMouseTool();
      if (!IsCommandAllowedNow(1, tool, right ? 1 : 0, 1) || IsMenuJustOpened()) return 0;
      if (IsContextHelpMode()) {
        ShowToolbarToolHelp(tool);
        return 0;
      }
      win::SetFocus(window);
      PassToTool(message, wParam, lParam);
      return 0;
    }
    case win::WM_LBUTTONUP:
    case win::WM_RBUTTONUP:
      if (IsMenuJustOpened()) return 0;
      win::SetFocus(window);
      PassToTool(message, wParam, lParam);
      return 0;
    // Movement goes to the tool without the checks made for buttons.
    default:
      PassToTool(message, wParam, lParam);
      return 0;
  }
}

LResult OnSysCommand(WindowHandle window, WParam wParam, LParam lParam) {
  SetMenuJustOpened(false);
  // Windows uses the low four bits for its own details: a drag by the caption arrives as 0xF012
  // and has to compare equal to SC_MOVE, 0xF010.
  uint32_t command = static_cast<uint32_t>(wParam) & 0xFFF0u;
  bool sizing = command == SC_MAXIMIZE || command == SC_MINIMIZE || command == SC_SIZE;
  // A grid's single point pumps messages between its points: the windows
  // stay put meanwhile.
  const bool gridComputing =
      ComputationActivityRole()->IsRunning() && ComputationActivityRole()->IsGridSinglePointRunning();
  if (gridComputing && (sizing || command == SC_MOVE || command == SC_RESTORE)) {
    ShowStatusText(kMsgBusyGridSinglePoint);
    win::MessageBeep(0);
    return 0;
  }
  // The movie's frames keep the size of the view.
  if (IsAviRecording() && sizing) {
    win::MessageBeep(0);
    return 0;
  }
  return win::DefWindowProc(window, win::WM_SYSCOMMAND, wParam, lParam);
}

void OnMenuSelect(WParam wParam, LParam lParam) {
  WindowState& s = MainFrame();
  s.skipNextMenuIdle = true;
  uint32_t item = win::LowWord(wParam);
  uint32_t flags = win::HighWord(wParam);
  auto menu = static_cast<win::MenuHandle>(lParam);
  // Windows reports a closing menu with no handle and flags of 0xFFFF; there is no item to
  // remember then.
  if (menu == 0 || flags == 0xFFFF) return;
  if (flags & win::MF_POPUP) {
    // For a submenu the low word is a position and not an id, so nothing is stored. Opening one
    // outside the system menu lets the next idle message count at once.
    if (!(flags & win::MF_SYSMENU)) s.skipNextMenuIdle = false;
    return;
  }
  // System commands start here and have no status text or help of their own.
  if (item >= 0xF000) return;
  s.highlightedMenu = menu;
  s.highlightedMenuItem = static_cast<int>(item);
  // A user-defined highlight command takes the place of the status text for its item.
  if (!RunUserMenuHighlightCommand(static_cast<int32_t>(item))) ShowStatusText(static_cast<int32_t>(item));
}

// Turns F1 over an open menu into help on the highlighted item. Help mode is entered first, then a
// Return is posted so the menu chooses the item itself and its command arrives while help mode is
// on.
void OnEnterIdle(WindowHandle window, WParam wParam) {
  WindowState& s = MainFrame();
  if (s.skipNextMenuIdle) {
    s.skipNextMenuIdle = false;
    return;
  }
  if (wParam != static_cast<WParam>(win::MSGF_MENU) || win::GetKeyState(win::VK_F1) >= 0) return;
  EnterContextHelpMode();
  win::PostMessage(window, win::WM_KEYDOWN, win::VK_RETURN, 0);
  // A negative state means the item was not found, so it is tested before the greyed bit: -1 has
  // that bit set too.
  int state = win::GetMenuState(s.highlightedMenu, static_cast<uint32_t>(s.highlightedMenuItem), win::MF_BYCOMMAND);
  // A greyed item gives no command: its id is posted so its help opens.
  if (state >= 0 && (state & win::MF_GRAYED))
    win::PostMessage(window, win::WM_COMMAND, static_cast<WParam>(s.highlightedMenuItem), 0);
}

// A refused confirmation returns before anything is destroyed, so the window goes on as it was.
LResult OnClose(WindowHandle window) {
  if (!ConfirmExit()) return 0;
  for (WindowHandle other : win::FindWindowsOfClass("DU_Rezero")) {
    // Tested again for each entry, since destroying one window may already have taken another from
    // the list with it.
    if (win::IsWindow(other)) win::DestroyWindow(other);
  }
  win::DestroyWindow(window);
  return 0;
}

// The stored handles are zeroed so that later calls, such as CheckCurrentToolButton, find no
// toolbar and return. Help is closed first, while the main window handle is still set.
void OnDestroy() {
  WindowState& s = MainFrame();
  ShowHelp(win::HELP_QUIT, 0);
  win::PostQuitMessage(0);
  SetMainWindowHandle(0);
  SetStatusBarHandle(0);
  s.toolbar = 0;
  s.progressBar = 0;
  CloseAllScriptContexts();
  s.mainWindowDestroyed = true;
}

}  // namespace

void CheckCurrentToolButton() {
  WindowState& s = MainFrame();
  if (!win::IsWindow(s.toolbar)) return;
  // Buttons follow the tool numbers in order, so tool 3 is kFirstToolButton + 3. The loop also
  // unchecks the others, leaving at most one checked.
  const int current = kFirstToolButton + GetMouseTool();
  for (int id = kFirstToolButton; id <= kLastToolButton; ++id) win::ToolbarSetChecked(s.toolbar, id, id == current);
}

// ---- The window -------------------------------------------------------------------------------------

void RegisterMainWindowCommands() {
  // A conversation's client must get its answer before the window goes away:
  // for it the close is posted, for the user it is sent.
  RegisterMenuCommand({.id = kMenuFileExit,
                       .caption = "E&xit",
                       .place = {MenuBarMenu::File, 5, 0},
                       .handler = [](int32_t) {
                         const WindowHandle main = GetMainWindowHandle();
                         if (!win::IsWindow(main)) return;
                         if (GetContextDestination(GetCurrentContext()) == kDestinationConversation)
                           win::PostMessage(main, win::WM_CLOSE, 0, 0);
                         else
                           win::SendMessage(main, win::WM_CLOSE, 0, 0);
                       }});
}

// An empty application name raises an error at once, as the accelerators are registered under it
// and CreateMainWindow uses it for the class name.
void RegisterMainWindowClass() {
  const std::string& name = GetApplicationName();
  if (name.empty()) RaiseError(kErrResources);
  win::RegisterMenuResource(kMainMenuResource, BuildMainMenuBar);
  win::RegisterAcceleratorResource(name, MainAcceleratorEntries());
}

WindowHandle CreateMainWindow(int showCommand) {
  win::WindowDesc desc;
  desc.className = GetApplicationName();
  desc.text = GetApplicationName().substr(0, 20);
  desc.rect = win::Rect{40, 40, 40 + 1000, 40 + 720};
  desc.proc = MainWindowProc;
  WindowHandle window = win::CreateAppWindow(desc);
  if (window == 0) RaiseError(kErrResources);
  win::MenuHandle menu = win::LoadMenuResource(kMainMenuResource);
  if (menu != 0) win::SetMenu(window, menu);
  // Recorded so that the next WM_SETFOCUS for this window does not load the menu a second time.
  MainFrame().menuOwnerWindow = window;
  win::Rect client = win::GetClientRect(window);
  // Sent by hand so the bars are placed before the window shows, and also when it is created
  // hidden.
  win::SendMessage(window, win::WM_SIZE, 0, win::MakeLParam(client.Width(), client.Height()));
  if (showCommand != win::SW_HIDE) {
    win::ShowWindow(window, showCommand);
    win::UpdateWindow(window);
  }
  return window;
}

LResult MainWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  WindowState& s = MainFrame();
  switch (message) {
    case win::WM_CREATE: {
      ErrorFrame frame;
      try {
        // Set before the children are made, so code reached from here can already find the main
        // window.
        SetMainWindowHandle(window);
        s.mainWindowDestroyed = false;
        win::SetWindowCursor(window, ToolCursor(GetMouseTool()));
        CreateChildren(window);
        sequence::CreateWorkspaceInMainWindow(window);
        win::SetFocus(window);
      } catch (const NumberedError&) {
      }
      PopErrorFrame(0);
      return 0;
    }
    case win::WM_SIZE:
      LayOut(window, static_cast<int>(wParam), win::LowWord(static_cast<uintptr_t>(lParam)),
             win::HighWord(static_cast<uintptr_t>(lParam)));
      return 0;
    case win::WM_PAINT: {
      // Numbered errors from drawing end here and do not pass into the window system; the frame is
      // popped on both ways out.
      ErrorFrame frame;
      try {
        PaintWorkbenchView();
      } catch (const NumberedError&) {
      }
      PopErrorFrame(0);
      return 0;
    }
    case win::WM_ERASEBKGND:
    case win::WM_DRAWITEM:
    case win::WM_MEASUREITEM:
      return 0;
    case win::WM_SETFOCUS:
      if (s.menuOwnerWindow != window) {
        win::MenuHandle menu = win::LoadMenuResource(kMainMenuResource);
        if (menu != 0) win::SetMenu(window, menu);
        win::DrawMenuBar(window);
        s.menuOwnerWindow = window;
      }
      return 0;
    case win::WM_ACTIVATE:
      if (wParam != 0) win::SetFocus(window);
      // When the window left behind is this dialog, the click that came back counts as a real one,
      // so it is not swallowed.
      if (s.activationClick && static_cast<WindowHandle>(lParam) != 0 &&
          static_cast<WindowHandle>(lParam) == GetModelessDialogWindow(kDefaultElementDialog))
        s.activationClick = false;
      return 0;
    case win::WM_MOUSEACTIVATE: {
      // lParam: the click's client point (the model has no hit-test codes).
      if (IsInsideView(win::SignedLowWord(lParam), win::SignedHighWord(lParam))) {
        s.activationClick = true;
        win::SetFocus(window);
      }
      return win::DefWindowProc(window, message, wParam, lParam);
    }
    case win::WM_SETCURSOR:
      if (IsContextHelpMode() && win::LowWord(static_cast<uintptr_t>(lParam)) != 1) {
        win::SetCursor(kHelpCursor);
        return 1;
      }
      win::SetWindowCursor(window, ToolCursor(GetMouseTool()));
      return win::DefWindowProc(window, message, wParam, lParam);
    case win::WM_NCLBUTTONDOWN:
      // In help mode presses with other codes stop here, so the frame cannot be dragged. In
      // Windows numbering 1 is the client area and 5 the menu bar, which therefore still opens.
      if (IsContextHelpMode() && wParam != 1 && wParam != 5) return 0;
      return win::DefWindowProc(window, message, wParam, lParam);
    case win::WM_KEYDOWN:
    case win::WM_SYSKEYDOWN:
      win::SetFocus(window);
      // With Alt held the key goes to the default handling, so the shortcuts below do not take it.
      if (!(lParam & win::kKeyAltDown) && HandleMainWindowKey(static_cast<int>(wParam))) return 0;
      return win::DefWindowProc(window, message, wParam, lParam);
    case win::WM_COMMAND:
      return OnCommand(window, wParam, lParam);
    case win::WM_SYSCOMMAND:
      return OnSysCommand(window, wParam, lParam);
    case win::WM_INITMENUPOPUP:
      // Set for the system menu as well, ahead of the return below; OnCommand and OnSysCommand
      // clear it.
      SetMenuJustOpened(true);
      if (win::HighWord(static_cast<uintptr_t>(lParam)) != 0) return 0;  // the system menu
      if (IsContextHelpMode()) win::SetCursor(kHelpCursor);
      // Items are brought up to date as the popup opens, so their states need no upkeep in
      // between.
      UpdatePopupMenuItems(static_cast<win::MenuHandle>(wParam));
      return 0;
    case win::WM_MENUSELECT:
      OnMenuSelect(wParam, lParam);
      return 0;
    case win::WM_ENTERIDLE:
      OnEnterIdle(window, wParam);
      return 0;
    case win::WM_EXITMENULOOP:
      s.firstMenuLoopDone = true;
      return 0;
    case win::WM_PARENTNOTIFY:
      // The press landed on a child window, so none is coming here to be swallowed. The low word
      // holds the child's mouse message, which goes to the tool without key flags.
      s.activationClick = false;
      PassToTool(static_cast<uint32_t>(win::LowWord(wParam)), 0, lParam);
      return 0;
    case win::WM_LBUTTONDOWN:
    case win::WM_RBUTTONDOWN:
    case win::WM_LBUTTONDBLCLK:
    case win::WM_RBUTTONDBLCLK:
    case win::WM_LBUTTONUP:
    case win::WM_RBUTTONUP:
    case win::WM_MOUSEMOVE:
      return OnMouse(window, message, wParam, lParam);
    case win::WM_TIMER:
      return 0;
    case win::WM_CLOSE:
      return OnClose(window);
    case win::WM_QUERYENDSESSION:
      return ConfirmExit() ? 1 : 0;
    case win::WM_DESTROY:
      OnDestroy();
      return 0;
    case kMsgContextHelp:
      ShowHelp(win::HELP_CONTEXT, static_cast<uintptr_t>(wParam));
      return 0;
    case kMsgStartModeAnimation:
      // Tested when the message arrives, so switching the item off after posting still prevents
      // the animation.
      if (GetBooleanVariable(kItemAnimateVibrations) != 0) AnimateNormalMode();
      return 0;
    case kMsgPlaceChildren:
      // Cleared before the moves, so a size notification they cause can queue a new placing.
      s.placeChildrenPending = false;
      // Gives each child the place it already has; the sizes were worked out in LayOut.
      for (WindowHandle child : {GetStatusBarHandle(), s.toolbar, s.progressBar})
        if (win::IsWindow(child)) win::MoveWindow(child, win::GetWindowRect(child), true);
      return 0;
    case kMsgServeConversations:
      // With 0 there is no limit on the count, so what is pending is worked off in one go.
      ProcessDdeServer(0);
      return 0;
    default:
      return win::DefWindowProc(window, message, wParam, lParam);
  }
}

// Returns 1 when the key was used, and the caller then skips the default handling. The command
// keys go through SendCommand, so they meet the same permission check as menu choices.
int32_t HandleMainWindowKey(int virtualKey) {
  bool shift = ShiftDown();
  switch (virtualKey) {
    case win::VK_F1:
      if (shift) {
        EnterContextHelpMode();
        win::SetCursor(kHelpCursor);
      } else {
        ShowHelp(win::HELP_CONTENTS, 0);
      }
      return 1;
    case win::VK_F2: SendCommand(kMenuDisplayLastRendering); return 1;
    case win::VK_F3: SendCommand(kMenuDisplayShowIsosurface); return 1;
    case win::VK_F4: SendCommand(kMenuDisplayIsosurface); return 1;
    case win::VK_ESCAPE: {
      WindowHandle main = GetMainWindowHandle();
      // The zero size makes LayOut fall back to the real client area, so Escape also places the
      // bars afresh.
      if (win::IsWindow(main)) win::PostMessage(main, win::WM_SIZE, 0, 0);
      // In help mode Escape just leaves the mode; it takes a further press to send the cancel
      // command.
      if (!LeaveContextHelpMode()) SendCommand(kMenuCancel);
      return 1;
    }
    // The Shift variants have no common offset: Left goes from 16547 to 16555 (8), Home from 16551
    // to 16558 (7) and End from 16550 to 16559 (9). That is why each pair is written out.
    case win::VK_LEFT: SendCommand(shift ? 16555 : 16547); return 1;
    case win::VK_RIGHT: SendCommand(shift ? 16554 : 16546); return 1;
    case win::VK_UP: SendCommand(shift ? 16556 : 16548); return 1;
    case win::VK_DOWN: SendCommand(shift ? 16557 : 16549); return 1;
    case win::VK_HOME: SendCommand(shift ? 16558 : 16551); return 1;
    case win::VK_END: SendCommand(shift ? 16559 : 16550); return 1;
    case win::VK_PRIOR: SendCommand(shift ? 16560 : 16552); return 1;
    case win::VK_NEXT: SendCommand(shift ? 16561 : 16553); return 1;
    case win::VK_SPACE: SendCommand(kMenuDisplayScaleToFit); return 1;
    default: return 0;
  }
}

// Time is up, so the earlier click stays single. The timer is killed because a Windows timer
// repeats until it is stopped.
void ToolbarClickTimerProc(WindowHandle window, uint32_t, uintptr_t, uint32_t) {
  MainFrame().pendingToolbarClick = false;
  win::KillTimer(window, kToolbarTimerId);
}

WindowHandle GetToolbarHandle() { return MainFrame().toolbar; }
WindowHandle GetProgressBarHandle() { return MainFrame().progressBar; }
// Returns a copy, so a later layout does not change what the caller holds.
std::vector<int> GetStatusPartEdges() { return MainFrame().statusParts; }
bool IsMainWindowDestroyed() { return MainFrame().mainWindowDestroyed; }
bool IsActivationClickPending() { return MainFrame().activationClick; }

// Clears the remembered state alone; windows and a running toolbar timer are not touched.
void ResetMainWindow() { MainFrame() = WindowState{}; }

}  // namespace shell
