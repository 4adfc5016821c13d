// Menus and accelerator tables.
//
// A menu is a tree: a bar or popup holds items, each a command (id and
// text), a separator or a popup, with greyed and checked states. Items are
// found by command id (searching popups too) or by position. The backend shows
// the bar of a window and reports what the user does through the three
// notification functions at the end, which turn it into the window's messages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/window_types.h"

namespace platform::win {

inline constexpr uint32_t MF_BYCOMMAND = 0x0000;
inline constexpr uint32_t MF_BYPOSITION = 0x0400;
inline constexpr uint32_t MF_STRING = 0x0000;
inline constexpr uint32_t MF_ENABLED = 0x0000;
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_DISABLED = 0x0002;
inline constexpr uint32_t MF_UNCHECKED = 0x0000;
inline constexpr uint32_t MF_CHECKED = 0x0008;
inline constexpr uint32_t MF_POPUP = 0x0010;
inline constexpr uint32_t MF_HILITE = 0x0080;
inline constexpr uint32_t MF_OWNERDRAW = 0x0100;
inline constexpr uint32_t MF_SEPARATOR = 0x0800;
inline constexpr uint32_t MF_SYSMENU = 0x2000;
inline constexpr uint32_t MF_MOUSESELECT = 0x8000;

MenuHandle CreateMenu();       // a menu bar
MenuHandle CreatePopupMenu();  // a drop-down menu
// Frees a menu and its popups. False for a dead handle.
bool DestroyMenu(MenuHandle menu);
bool IsMenu(MenuHandle menu);

// Adds an item at the end: with MF_POPUP `idOrPopup` is the popup's handle (the
// menu then owns it), with MF_SEPARATOR the id and text are ignored.
bool AppendMenu(MenuHandle menu, uint32_t flags, uintptr_t idOrPopup, const std::string& text);
// Inserts before the item named by `item` (a position with MF_BYPOSITION, an
// id otherwise); a position past the end appends.
bool InsertMenu(MenuHandle menu, uint32_t item, uint32_t flags, uintptr_t idOrPopup,
                const std::string& text);
// Removes an item; DeleteMenu also destroys a popup that it holds.
bool DeleteMenu(MenuHandle menu, uint32_t item, uint32_t byFlags);
bool RemoveMenu(MenuHandle menu, uint32_t item, uint32_t byFlags);

int GetMenuItemCount(MenuHandle menu);  // -1 for a dead handle
// The id of the item at a position; -1 for popups, separators and bad positions.
int GetMenuItemID(MenuHandle menu, int position);
MenuHandle GetSubMenu(MenuHandle menu, int position);

// Set MF_GRAYED / MF_DISABLED / MF_ENABLED; returns the previous state bits, -1 when not found.
int EnableMenuItem(MenuHandle menu, uint32_t item, uint32_t flags);
// Set MF_CHECKED / MF_UNCHECKED; returns the previous state, -1 when not found.
int CheckMenuItem(MenuHandle menu, uint32_t item, uint32_t flags);
bool SetMenuItemText(MenuHandle menu, uint32_t item, uint32_t byFlags, const std::string& text);
std::string GetMenuString(MenuHandle menu, uint32_t item, uint32_t byFlags);
// The item's flags (MF_GRAYED, MF_CHECKED, MF_POPUP, MF_SEPARATOR ...), -1 when not found.
int GetMenuState(MenuHandle menu, uint32_t item, uint32_t byFlags);

// One item as the backend shows it.
struct MenuItemView {
  uint32_t flags = 0;
  int id = 0;
  MenuHandle popup = 0;
  std::string text;
};
std::vector<MenuItemView> GetMenuItems(MenuHandle menu);

// The menu bar of a top-level window. The old bar is not destroyed (the caller
// keeps it); the bar set last is destroyed with the window.
bool SetMenu(WindowHandle window, MenuHandle menu);
MenuHandle GetMenu(WindowHandle window);
// Shows the bar again after changes to its top-level items.
void DrawMenuBar(WindowHandle window);

// Menus by resource number: a builder made by the program at start-up.
void RegisterMenuResource(int resourceId, std::function<MenuHandle()> builder);
// A new menu from the resource, or 0 when none is registered.
MenuHandle LoadMenuResource(int resourceId);

// What the user does, as the backend (or a test) reports it:
// a popup is about to open: WM_INITMENUPOPUP (popup, position) to the window;
void NotifyMenuPopupOpening(WindowHandle window, MenuHandle popup, int position);
// the highlight moved to an item (`item` is an id, or a position for popups):
// WM_MENUSELECT (item, flags | the item's flags; menu); menu 0 means the menu closed;
void NotifyMenuSelect(WindowHandle window, MenuHandle menu, uint32_t item, uint32_t flags);
// a command item was chosen: WM_COMMAND (id, 0) posted to the window, unless
// the item (or a top-level popup above it) is greyed or disabled.
bool NotifyMenuCommand(WindowHandle window, int id);

// Popup (context) menus. A presenter shows the menu and answers the command
// the user chose (0: none); the Qt backend installs one, until then a scripted
// presenter answers from a queue, so tests and headless runs never wait.
inline constexpr uint32_t TPM_LEFTBUTTON = 0x0000;
inline constexpr uint32_t TPM_RIGHTBUTTON = 0x0002;
inline constexpr uint32_t TPM_RETURNCMD = 0x0100;
struct PopupMenuRequest {
  MenuHandle menu = 0;
  uint32_t flags = 0;
  Point point;             // in the owner's client coordinates
  WindowHandle owner = 0;  // receives WM_INITMENUPOPUP and the command
};
class PopupMenuPresenter {
 public:
  virtual ~PopupMenuPresenter() = default;
  virtual int Present(const PopupMenuRequest& request) = 0;
};
PopupMenuPresenter* SetPopupMenuPresenter(PopupMenuPresenter* presenter);
// Keeps every request and answers the next queued command (0 when none is
// queued). A queued command that the menu does not hold, or holds greyed,
// answers 0.
class ScriptedPopupMenuPresenter : public PopupMenuPresenter {
 public:
  int Present(const PopupMenuRequest& request) override;
  void QueueChoice(int command) { choices_.push_back(command); }
  const std::vector<PopupMenuRequest>& Shown() const { return shown_; }
  void Clear();

 private:
  std::vector<PopupMenuRequest> shown_;
  std::vector<int> choices_;
};
ScriptedPopupMenuPresenter& DefaultPopupMenuPresenter();
// Shows a popup menu at a point of the owner's client area. The owner gets
// WM_INITMENUPOPUP first. With TPM_RETURNCMD the chosen command is answered
// (0 for none); otherwise it is posted to the owner as WM_COMMAND (id, 0) and
// the answer is nonzero when a command was chosen.
int TrackPopupMenu(MenuHandle menu, uint32_t flags, int x, int y, WindowHandle owner);

// Accelerators.
inline constexpr uint8_t FVIRTKEY = 0x01;
inline constexpr uint8_t FSHIFT = 0x04;
inline constexpr uint8_t FCONTROL = 0x08;
inline constexpr uint8_t FALT = 0x10;

struct Accelerator {
  uint8_t flags = FVIRTKEY;  // FVIRTKEY with any of FSHIFT, FCONTROL, FALT
  uint16_t key = 0;          // a key code
  uint16_t command = 0;
};

AccelHandle CreateAcceleratorTable(const std::vector<Accelerator>& entries);
bool DestroyAcceleratorTable(AccelHandle table);
std::vector<Accelerator> GetAcceleratorEntries(AccelHandle table);
// Tables by resource name (names compare without regard to case).
void RegisterAcceleratorResource(const std::string& name, const std::vector<Accelerator>& entries);
AccelHandle LoadAccelerators(const std::string& name);  // 0 when unknown

// A key-down (or system key-down) whose key and Shift/Ctrl/Alt state match an
// entry exactly sends WM_COMMAND (command, 1) to `window` and returns true. A
// command whose menu item on the window's bar is greyed is swallowed (true,
// nothing sent).
bool TranslateAccelerator(WindowHandle window, AccelHandle table, const Message& message);

// Destroys all menus and tables; resources stay registered.
void ResetMenus();

}  // namespace platform::win
