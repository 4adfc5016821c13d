#include "sequence/window_menus.h"

namespace sequence {

namespace win = platform::win;

win::MenuHandle Popup(std::initializer_list<MenuEntry> entries) {
  win::MenuHandle popup = win::CreatePopupMenu();
  for (const MenuEntry& e : entries) {
    if (e.id == 0)
      win::AppendMenu(popup, win::MF_SEPARATOR, 0, "");
    else
      win::AppendMenu(popup, win::MF_STRING, static_cast<uintptr_t>(e.id), e.text);
  }
  return popup;
}

win::MenuHandle ContextMenu(const char* title, std::initializer_list<MenuEntry> entries) {
  win::MenuHandle bar = win::CreateMenu();
  win::AppendMenu(bar, win::MF_POPUP, Popup(entries), title);
  return bar;
}

win::MenuHandle FrameMenu(std::initializer_list<std::pair<const char*, win::MenuHandle>> popups) {
  constexpr int kMainMenu = 1000;
  win::MenuHandle bar = win::LoadMenuResource(kMainMenu);
  if (bar == 0) bar = win::CreateMenu();
  for (const auto& [title, popup] : popups) win::AppendMenu(bar, win::MF_POPUP, popup, title);
  return bar;
}

}  // namespace sequence
