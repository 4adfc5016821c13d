// Building the menus of the workspace's docked windows: popups from a list
// of entries, context menus (one popup) and frame menus (the main menu bar
// with the window's own popups after it).
#pragma once

#include <initializer_list>
#include <utility>

#include "platform/win/menus.h"

namespace sequence {

struct MenuEntry {
  int id;  // 0: a separator
  const char* text;
};

platform::win::MenuHandle Popup(std::initializer_list<MenuEntry> entries);
// A context menu: one popup holding the entries.
platform::win::MenuHandle ContextMenu(const char* title, std::initializer_list<MenuEntry> entries);
// A frame menu: the main menu bar with the window's own menus after it.
platform::win::MenuHandle FrameMenu(std::initializer_list<std::pair<const char*, platform::win::MenuHandle>> popups);

}  // namespace sequence
