/*
 * Stores menus as records reached by number, with popup items naming their child by handle, so
 * walking a tree is a series of map lookups. Lookups of a single item go through FindItem, by
 * position or by id, and the pointer it yields must not be used after items are added to or
 * removed from that menu. User actions come in through the Notify functions, TrackPopupMenu or
 * TranslateAccelerator and leave as window messages: popup openings, highlights and accelerator
 * commands are sent at once, menu choices are posted or, for a tracked popup, returned on request.
 */
#include "platform/win/menus.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

namespace platform::win {
namespace {

// A command, separator or popup, told apart by flags: id has meaning only for a command and popup
// only with MF_POPUP; each stays 0 otherwise.
struct MenuItem {
  uint32_t flags = 0;  // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_OWNERDRAW
  int id = 0;
  MenuHandle popup = 0;
  std::string text;
};

struct MenuRecord {
  bool bar = false;
  std::vector<MenuItem> items;
};

// Everything that ResetMenus throws away. Handles count up from 1, so 0 can mean none; a reset
// starts the count again, so a handle kept from before it may name a new menu.
struct MenusData {
  std::map<MenuHandle, MenuRecord> menus;
  MenuHandle nextMenu = 1;
  std::map<WindowHandle, MenuHandle> windowMenus;
  std::map<AccelHandle, std::vector<Accelerator>> tables;
  AccelHandle nextTable = 1;
};

struct MenuModule {
  MenusData state;
  std::map<int, std::function<MenuHandle()>> menuResources;
  std::map<std::string, std::vector<Accelerator>> accelResources;
  // Not owned. Null makes TrackPopupMenu use the scripted presenter.
  PopupMenuPresenter* popupPresenter = nullptr;
};

MenuModule& MenusModule() {
  static MenuModule module;
  return module;
}
MenusData& MenusState() { return MenusModule().state; }

// The changeable state bits that NotifyMenuSelect copies from an item into its message.
constexpr uint32_t kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;

// The record stays at its address while other menus are created or destroyed, because map nodes do
// not move; it ends when this menu is erased.
MenuRecord* FindMenuRecord(MenuHandle menu) {
  auto it = MenusState().menus.find(menu);
  return it == MenusState().menus.end() ? nullptr : &it->second;
}

// The item named by id (searching popups depth first) or by position.
MenuItem* FindItem(MenuHandle menu, uint32_t item, uint32_t byFlags, MenuHandle* holder = nullptr) {
  MenuRecord* record = FindMenuRecord(menu);
  if (!record) return nullptr;
  // A position counts only within this menu; popups are not entered.
  if (byFlags & MF_BYPOSITION) {
    if (item >= record->items.size()) return nullptr;
    if (holder) *holder = menu;
    return &record->items[item];
  }
  for (MenuItem& entry : record->items) {
    // Popups and separators carry id 0, so without this test a search for id 0 would stop at them.
    if (!(entry.flags & (MF_POPUP | MF_SEPARATOR)) && entry.id == static_cast<int>(item)) {
      if (holder) *holder = menu;
      return &entry;
    }
    // Popups are searched where they stand, so a match inside an earlier popup wins over a later
    // top-level item with the same id. A popup that has been destroyed has no record and is passed
    // over.
    if (entry.flags & MF_POPUP)
      if (MenuItem* found = FindItem(entry.popup, item, byFlags, holder)) return found;
  }
  return nullptr;
}

MenuItem MakeItem(uint32_t flags, uintptr_t idOrPopup, const std::string& text) {
  MenuItem entry;
  // MF_BYPOSITION says how InsertMenu finds its place and is no property of the item, so it is not
  // stored.
  entry.flags = flags & ~MF_BYPOSITION;
  // Tested before MF_POPUP: with both flags set the item becomes a plain separator and the popup
  // handle is not kept.
  if (flags & MF_SEPARATOR) {
    entry.flags = MF_SEPARATOR;
  } else if (flags & MF_POPUP) {
    entry.popup = static_cast<MenuHandle>(idOrPopup);
    entry.text = text;
  } else {
    // Commands travel in a 16-bit half of wParam, so the id is cut to that size: 70000 is stored
    // as 4464.
    entry.id = static_cast<int>(idOrPopup & 0xFFFF);
    entry.text = text;
  }
  return entry;
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values other than EOF, which a signed char above 127 would
  // give without the cast.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Runs when a window is destroyed, once SetMenu has registered it. The handle is copied out first,
// since erasing the entry ends the iterator.
void ForgetWindowMenu(WindowHandle window) {
  auto it = MenusState().windowMenus.find(window);
  if (it == MenusState().windowMenus.end()) return;
  MenuHandle menu = it->second;
  MenusState().windowMenus.erase(it);
  DestroyMenu(menu);
}

}  // namespace

MenuHandle CreateMenu() {
  MenuHandle handle = MenusState().nextMenu++;
  MenusState().menus[handle].bar = true;
  return handle;
}

MenuHandle CreatePopupMenu() {
  MenuHandle handle = MenusState().nextMenu++;
  MenusState().menus[handle].bar = false;
  return handle;
}

bool DestroyMenu(MenuHandle menu) {
  MenuRecord* record = FindMenuRecord(menu);
  if (!record) return false;
  // The items are taken out and the record erased before the popups are destroyed, so a popup that
  // leads back here finds a dead handle and the recursion ends. An item elsewhere that names this
  // menu stays, with a dead handle.
  std::vector<MenuItem> items = std::move(record->items);
  MenusState().menus.erase(menu);
  for (const MenuItem& entry : items)
    if (entry.flags & MF_POPUP) DestroyMenu(entry.popup);
  // Several windows may share one bar, so the whole map is swept.
  for (auto it = MenusState().windowMenus.begin(); it != MenusState().windowMenus.end();)
    it = it->second == menu ? MenusState().windowMenus.erase(it) : std::next(it);
  return true;
}

bool IsMenu(MenuHandle menu) { return FindMenuRecord(menu) != nullptr; }

bool AppendMenu(MenuHandle menu, uint32_t flags, uintptr_t idOrPopup, const std::string& text) {
  MenuRecord* record = FindMenuRecord(menu);
  if (!record) return false;
  // The popup must exist already, and a menu cannot be its own popup: FindItem would then call
  // itself without end when it searches by id.
  if ((flags & MF_POPUP) && (!FindMenuRecord(static_cast<MenuHandle>(idOrPopup)) || idOrPopup == menu)) return false;
  record->items.push_back(MakeItem(flags, idOrPopup, text));
  return true;
}

bool InsertMenu(MenuHandle menu, uint32_t item, uint32_t flags, uintptr_t idOrPopup,
                const std::string& text) {
  MenuRecord* record = FindMenuRecord(menu);
  if (!record) return false;
  if ((flags & MF_POPUP) && (!FindMenuRecord(static_cast<MenuHandle>(idOrPopup)) || idOrPopup == menu)) return false;
  MenuHandle holder = 0;
  // By id the match may lie deep in a popup; the new item then goes into that popup, named by
  // holder, and not into menu itself.
  MenuItem* before = FindItem(menu, item, flags & MF_BYPOSITION, &holder);
  if (!before) {
    // A missing id is an error, while a position past the end appends: -1 arrives as 4294967295
    // and so adds at the end.
    if (!(flags & MF_BYPOSITION)) return false;
    record->items.push_back(MakeItem(flags, idOrPopup, text));
    return true;
  }
  MenuRecord* target = FindMenuRecord(holder);
  // Turns the item's address into an index in the same vector: inserting before the second of
  // three items gives index 1, and the old second item moves to 2.
  auto at = target->items.begin() + (before - target->items.data());
  target->items.insert(at, MakeItem(flags, idOrPopup, text));
  return true;
}

static bool RemoveItem(MenuHandle menu, uint32_t item, uint32_t byFlags, bool destroyPopup) {
  MenuHandle holder = 0;
  MenuItem* entry = FindItem(menu, item, byFlags, &holder);
  if (!entry) return false;
  // Read now, because the erase below leaves entry pointing at another item or past the end.
  MenuHandle popup = (entry->flags & MF_POPUP) ? entry->popup : 0;
  MenuRecord* target = FindMenuRecord(holder);
  target->items.erase(target->items.begin() + (entry - target->items.data()));
  // With RemoveMenu the popup lives on, and the caller has to attach it again or destroy it.
  if (destroyPopup && popup) DestroyMenu(popup);
  return true;
}

bool DeleteMenu(MenuHandle menu, uint32_t item, uint32_t byFlags) {
  return RemoveItem(menu, item, byFlags, true);
}

bool RemoveMenu(MenuHandle menu, uint32_t item, uint32_t byFlags) {
  return RemoveItem(menu, item, byFlags, false);
}

int GetMenuItemCount(MenuHandle menu) {
  MenuRecord* record = FindMenuRecord(menu);
  return record ? static_cast<int>(record->items.size()) : -1;
}

int GetMenuItemID(MenuHandle menu, int position) {
  if (position < 0) return -1;
  MenuItem* entry = FindItem(menu, static_cast<uint32_t>(position), MF_BYPOSITION);
  if (!entry || (entry->flags & (MF_POPUP | MF_SEPARATOR))) return -1;
  return entry->id;
}

MenuHandle GetSubMenu(MenuHandle menu, int position) {
  if (position < 0) return 0;
  MenuItem* entry = FindItem(menu, static_cast<uint32_t>(position), MF_BYPOSITION);
  return entry && (entry->flags & MF_POPUP) ? entry->popup : 0;
}

int EnableMenuItem(MenuHandle menu, uint32_t item, uint32_t flags) {
  MenuItem* entry = FindItem(menu, item, flags & MF_BYPOSITION);
  if (!entry) return -1;
  int previous = static_cast<int>(entry->flags & (MF_GRAYED | MF_DISABLED));
  // Both bits are replaced together, so MF_ENABLED, which is 0, clears them. For an item at
  // MF_GRAYED, a call with MF_DISABLED returns 1 and leaves 2.
  entry->flags = (entry->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

int CheckMenuItem(MenuHandle menu, uint32_t item, uint32_t flags) {
  MenuItem* entry = FindItem(menu, item, flags & MF_BYPOSITION);
  if (!entry) return -1;
  int previous = static_cast<int>(entry->flags & MF_CHECKED);
  entry->flags = (entry->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

bool SetMenuItemText(MenuHandle menu, uint32_t item, uint32_t byFlags, const std::string& text) {
  MenuItem* entry = FindItem(menu, item, byFlags & MF_BYPOSITION);
  if (!entry || (entry->flags & MF_SEPARATOR)) return false;
  entry->text = text;
  return true;
}

std::string GetMenuString(MenuHandle menu, uint32_t item, uint32_t byFlags) {
  MenuItem* entry = FindItem(menu, item, byFlags & MF_BYPOSITION);
  return entry ? entry->text : std::string();
}

int GetMenuState(MenuHandle menu, uint32_t item, uint32_t byFlags) {
  MenuItem* entry = FindItem(menu, item, byFlags & MF_BYPOSITION);
  return entry ? static_cast<int>(entry->flags) : -1;
}

// Copies one level only, so the views stay usable after the menu changes; a caller goes deeper by
// asking again with a view's popup handle. A dead handle gives an empty list.
std::vector<MenuItemView> GetMenuItems(MenuHandle menu) {
  std::vector<MenuItemView> views;
  if (MenuRecord* record = FindMenuRecord(menu))
    for (const MenuItem& entry : record->items)
      views.push_back(MenuItemView{entry.flags, entry.id, entry.popup, entry.text});
  return views;
}

bool SetMenu(WindowHandle window, MenuHandle menu) {
  // Only a window without a parent can have a menu bar.
  if (!IsWindow(window) || GetParent(window) != 0) return false;
  if (menu != 0 && !FindMenuRecord(menu)) return false;
  AddWindowDestroyListener(&ForgetWindowMenu);
  if (menu == 0)
    MenusState().windowMenus.erase(window);
  else
    MenusState().windowMenus[window] = menu;
  // Told after the map has changed, so a GetMenu call from the backend already gives the new bar.
  if (WindowBackend* backend = GetWindowBackend()) backend->MenuBarChanged(window);
  return true;
}

MenuHandle GetMenu(WindowHandle window) {
  auto it = MenusState().windowMenus.find(window);
  return it == MenusState().windowMenus.end() || !FindMenuRecord(it->second) ? 0 : it->second;
}

void DrawMenuBar(WindowHandle window) {
  if (!IsWindow(window)) return;
  if (WindowBackend* backend = GetWindowBackend()) backend->MenuBarChanged(window);
}

void RegisterMenuResource(int resourceId, std::function<MenuHandle()> builder) {
  MenusModule().menuResources[resourceId] = std::move(builder);
}

MenuHandle LoadMenuResource(int resourceId) {
  auto it = MenusModule().menuResources.find(resourceId);
  // An empty builder counts as unregistered, since calling an empty std::function throws.
  if (it == MenusModule().menuResources.end() || !it->second) return 0;
  // The builder runs on each load, so every caller gets the handle that its own run returns.
  return it->second();
}

void NotifyMenuPopupOpening(WindowHandle window, MenuHandle popup, int position) {
  SendMessage(window, WM_INITMENUPOPUP, popup, MakeLParam(position, 0));
}

void NotifyMenuSelect(WindowHandle window, MenuHandle menu, uint32_t item, uint32_t flags) {
  if (menu == 0) {
    // All ones in the high word together with menu 0 is the Win32 sign for a closed menu.
    SendMessage(window, WM_MENUSELECT, MakeWParam(0, 0xFFFF), 0);
    return;
  }
  uint32_t state = flags;
  uint32_t by = (flags & MF_POPUP) ? MF_BYPOSITION : MF_BYCOMMAND;
  int found = GetMenuState(menu, item, by);
  // For an item that is not found, the caller's flags go out unchanged. A checked command reported
  // with flags 0 goes out with 0x0008.
  if (found >= 0) state |= static_cast<uint32_t>(found) & (kStateBits | MF_POPUP | MF_SEPARATOR);
  SendMessage(window, WM_MENUSELECT, MakeWParam(item, state), static_cast<LParam>(menu));
}

bool NotifyMenuCommand(WindowHandle window, int id) {
  MenuHandle bar = GetMenu(window);
  if (bar) {
    MenuRecord* record = FindMenuRecord(bar);
    // The item itself, and the top-level popup that leads to it.
    for (const MenuItem& top : record->items) {
      // Stops at the first top-level item that is the command or leads to it, the same match that
      // FindItem makes below. Popups further down are not tested for being greyed.
      bool holds = (!(top.flags & (MF_POPUP | MF_SEPARATOR)) && top.id == id) ||
                   ((top.flags & MF_POPUP) && FindItem(top.popup, static_cast<uint32_t>(id), MF_BYCOMMAND));
      if (!holds) continue;
      if (top.flags & (MF_GRAYED | MF_DISABLED)) return false;
      break;
    }
    MenuItem* entry = FindItem(bar, static_cast<uint32_t>(id), MF_BYCOMMAND);
    if (entry && (entry->flags & (MF_GRAYED | MF_DISABLED))) return false;
  }
  // Also reached when the window has no bar or the bar lacks the id; the command is posted all the
  // same.
  return PostMessage(window, WM_COMMAND, MakeWParam(static_cast<uint32_t>(id), 0), 0);
}

PopupMenuPresenter* SetPopupMenuPresenter(PopupMenuPresenter* presenter) {
  PopupMenuPresenter* old = MenusModule().popupPresenter;
  MenusModule().popupPresenter = presenter;
  return old;
}

int ScriptedPopupMenuPresenter::Present(const PopupMenuRequest& request) {
  shown_.push_back(request);
  if (choices_.empty()) return 0;
  int command = choices_.front();
  // The choice is used up even when it is refused: with 5 and 7 queued and 5 greyed, the first
  // request answers 0 and the second takes 7.
  choices_.erase(choices_.begin());
  int state = GetMenuState(request.menu, static_cast<uint32_t>(command), MF_BYCOMMAND);
  if (state < 0 || (state & (MF_GRAYED | MF_DISABLED | MF_POPUP))) return 0;
  return command;
}

void ScriptedPopupMenuPresenter::Clear() {
  shown_.clear();
  choices_.clear();
}

ScriptedPopupMenuPresenter& DefaultPopupMenuPresenter() {
  static ScriptedPopupMenuPresenter presenter;
  return presenter;
}

int TrackPopupMenu(MenuHandle menu, uint32_t flags, int x, int y, WindowHandle owner) {
  if (!FindMenuRecord(menu) || !IsWindow(owner)) return 0;
  // Sent, not posted, so the owner can update the items before they are shown.
  SendMessage(owner, WM_INITMENUPOPUP, static_cast<WParam>(menu), 0);
  PopupMenuRequest request{menu, flags, Point{x, y}, owner};
  PopupMenuPresenter* presenter = MenusModule().popupPresenter ? MenusModule().popupPresenter : &DefaultPopupMenuPresenter();
  int command = presenter->Present(request);
  if (flags & TPM_RETURNCMD) return command;
  // The owner may have been destroyed while the menu was up, so it is checked again.
  if (command == 0 || !IsWindow(owner)) return 0;
  PostMessage(owner, WM_COMMAND, MakeWParam(static_cast<uint32_t>(command), 0), 0);
  return 1;
}

AccelHandle CreateAcceleratorTable(const std::vector<Accelerator>& entries) {
  AccelHandle handle = MenusState().nextTable++;
  MenusState().tables[handle] = entries;
  return handle;
}

bool DestroyAcceleratorTable(AccelHandle table) { return MenusState().tables.erase(table) > 0; }

std::vector<Accelerator> GetAcceleratorEntries(AccelHandle table) {
  auto it = MenusState().tables.find(table);
  return it == MenusState().tables.end() ? std::vector<Accelerator>{} : it->second;
}

void RegisterAcceleratorResource(const std::string& name, const std::vector<Accelerator>& entries) {
  MenusModule().accelResources[Upper(name)] = entries;
}

// Each call makes a new table with its own handle, which the caller destroys; the registered
// entries are only copied.
AccelHandle LoadAccelerators(const std::string& name) {
  auto it = MenusModule().accelResources.find(Upper(name));
  return it == MenusModule().accelResources.end() ? 0 : CreateAcceleratorTable(it->second);
}

bool TranslateAccelerator(WindowHandle window, AccelHandle table, const Message& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  auto it = MenusState().tables.find(table);
  if (it == MenusState().tables.end() || !IsWindow(window)) return false;
  // Shift and Ctrl as they were when the key went down; a message posted
  // without them reads the keys as they are now.
  uint8_t modifiers = 0;
  const bool known = (message.lParam & kKeyStateKnown) != 0;
  if (known ? (message.lParam & kKeyShiftDown) != 0 : GetKeyState(VK_SHIFT) < 0) modifiers |= FSHIFT;
  if (known ? (message.lParam & kKeyControlDown) != 0 : GetKeyState(VK_CONTROL) < 0) modifiers |= FCONTROL;
  // The Alt bit counts even in a message without kKeyStateKnown; the live key is asked only for
  // such messages.
  if ((message.lParam & kKeyAltDown) || (!known && GetKeyState(VK_MENU) < 0)) modifiers |= FALT;
  for (const Accelerator& entry : it->second) {
    if (entry.key != message.wParam) continue;
    // The modifiers must match exactly. Ctrl alone gives 8, which fits an entry with flags 9
    // (FVIRTKEY and FCONTROL) but not one that also has FSHIFT, whose masked value is 12.
    if ((entry.flags & (FSHIFT | FCONTROL | FALT)) != modifiers) continue;
    MenuHandle bar = GetMenu(window);
    if (bar) {
      int state = GetMenuState(bar, entry.command, MF_BYCOMMAND);
      // A state of -1 means the bar has no such item, and the command is still sent.
      if (state >= 0 && (state & (MF_GRAYED | MF_DISABLED))) return true;
    }
    // The handler may destroy this table, so the loop must not go on after the send.
    SendMessage(window, WM_COMMAND, MakeWParam(entry.command, 1), 0);
    return true;
  }
  return false;
}

// The scripted presenter is a static of its own, so its queue and record are cleared separately.
void ResetMenus() {
  MenusState() = MenusData{};
  MenusModule().popupPresenter = nullptr;
  DefaultPopupMenuPresenter().Clear();
}

}  // namespace platform::win
