/*
 * Turns the records of the menu commands into a menu bar and keeps the state of its items current.
 * BuildMainMenuBar creates the popups once from the ordered record list, without asking the rules
 * of the popup items. UpdatePopupMenuItems later walks an opened popup and passes its command ids
 * to UpdateMenuItemState, which looks up the record again and applies the rules it has.
 */
#include "command/menu_states.h"

#include <vector>

#include "command/custom_menus.h"
#include "command/menu_dispatcher.h"
#include "platform/win/menus.h"

namespace command {

namespace win = platform::win;

void UpdateMenuItemState(win::MenuHandle menu, int32_t, int32_t id) {
  const MenuCommandRecord* record = FindMenuCommandRecord(id);
  if (!record) return;
  const uint32_t item = static_cast<uint32_t>(id);
  if (record->enabled)
    win::EnableMenuItem(menu, item, win::MF_BYCOMMAND | (record->enabled() ? win::MF_ENABLED : win::MF_GRAYED));
  if (record->checked)
    win::CheckMenuItem(menu, item, win::MF_BYCOMMAND | (record->checked() ? win::MF_CHECKED : win::MF_UNCHECKED));
  if (record->text) win::SetMenuItemText(menu, item, win::MF_BYCOMMAND, record->text(id));
}

void UpdatePopupMenuItems(win::MenuHandle popup) {
  int count = win::GetMenuItemCount(popup);
  for (int position = 0; position < count; ++position) {
    // Separators have id 0 and an item that opens a submenu answers -1, so neither reaches the
    // record lookup.
    int id = win::GetMenuItemID(popup, position);
    if (id > 0) UpdateMenuItemState(popup, position, id);
  }
  RefreshUserMenuItems(popup);
}

// The letter after & is the access key, and no two captions here share one: Display has D, so
// Databases takes A.
const char* MenuBarMenuCaption(MenuBarMenu menu) {
  switch (menu) {
    case MenuBarMenu::File: return "&File";
    case MenuBarMenu::Edit: return "&Edit";
    case MenuBarMenu::Build: return "&Build";
    case MenuBarMenu::Select: return "&Select";
    case MenuBarMenu::Display: return "&Display";
    case MenuBarMenu::Databases: return "D&atabases";
    case MenuBarMenu::Setup: return "Se&tup";
    case MenuBarMenu::Compute: return "&Compute";
    case MenuBarMenu::Annotations: return "Ann&otations";
    case MenuBarMenu::Script: return "Sc&ript";
    case MenuBarMenu::Help: return "&Help";
    case MenuBarMenu::None:
    case MenuBarMenu::Bar: break;
  }
  return "";
}

win::MenuHandle BuildMainMenuBar() {
  win::MenuHandle bar = win::CreateMenu();
  const std::vector<const MenuCommandRecord*> records = ListMenuBarRecords();
  size_t next = 0;
  // Consecutive records of one menu make one popup, so the list must keep the records of a menu
  // together.
  while (next < records.size()) {
    const MenuBarMenu menu = records[next]->place.menu;
    if (menu == MenuBarMenu::Bar) {
      const MenuCommandRecord& r = *records[next++];
      const bool grey = r.enabled && !r.enabled();
      win::AppendMenu(bar, win::MF_STRING | (grey ? win::MF_GRAYED : win::MF_ENABLED), static_cast<uintptr_t>(r.id),
                      r.caption);
      continue;
    }
    win::MenuHandle popup = win::CreatePopupMenu();
    // Starting from the first record's group avoids a leading separator: groups 1, 1, 2 give item,
    // item, separator, item.
    int8_t group = records[next]->place.group;
    for (; next < records.size() && records[next]->place.menu == menu; ++next) {
      const MenuCommandRecord& r = *records[next];
      if (r.place.group != group) {
        win::AppendMenu(popup, win::MF_SEPARATOR, 0, "");
        group = r.place.group;
      }
      win::AppendMenu(popup, win::MF_STRING, static_cast<uintptr_t>(r.id), r.caption);
    }
    win::AppendMenu(bar, win::MF_POPUP, popup, MenuBarMenuCaption(menu));
  }
  return bar;
}

}  // namespace command
