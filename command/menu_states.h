// The grey, check and text state of menu items, set when a popup opens: each
// item by the rules of its command's record (RegisterMenuCommand). The rules
// live with the commands' owners; an item whose record has none keeps its
// state.
#pragma once

#include <cstdint>

#include "command/menu_dispatcher.h"
#include "platform/win/window_types.h"
#include "command/command_namespace.h"

namespace command {

// Sets the item's state by the rules of the record of its command id; ids
// without a record or without rules keep their state. `position` is not read.
void UpdateMenuItemState(platform::win::MenuHandle menu, int32_t position, int32_t id);
// UpdateMenuItemState for every command item of the popup, and the user
// menu's entries (RefreshUserMenuItems).
void UpdatePopupMenuItems(platform::win::MenuHandle popup);

// The main window's menu bar (menu 1000), built from the records that have a
// place in it: the popups of the menus left to right, each with its items
// in their groups, a separator between two groups, and the items that stand
// on the bar itself (Cancel) before Help. An item whose enable rule answers
// false starts grey.
platform::win::MenuHandle BuildMainMenuBar();
// The caption of a menu of the bar ("&File"); empty for None and Bar.
const char* MenuBarMenuCaption(MenuBarMenu menu);

}  // namespace command
