// quelmar-menu-bar: starts the workbench headless, in folders of its own so
// that no setting of the user is read or written, and prints the main
// window's menu bar as the commands' records build it: a line
// "popup<TAB>caption" for each menu, then "item<TAB>id<TAB>caption" for each
// of its commands (a tab inside a caption written as \t, a backslash as \\).
// tools/help/make_help.py makes the help's page of menu commands from it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/workbench_app.h"
#include "command/menu_states.h"
#include "platform/win/menus.h"

// The font configuration and message bus libraries keep their caches until the
// process ends; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n"
         "leak:libopenbabel.so\nleak:mopacformat.so\n";
}

namespace {

namespace win = platform::win;

std::string Escaped(const std::string& caption) {
  std::string out;
  for (char c : caption) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

std::string g_listing;

void ListTheMenuBar() {
  win::MenuHandle bar = BuildMainMenuBar();
  for (const win::MenuItemView& top : win::GetMenuItems(bar)) {
    if (top.popup == 0) continue;  // an item on the bar itself (Cancel)
    g_listing += "popup\t" + Escaped(top.text) + "\n";
    for (const win::MenuItemView& item : win::GetMenuItems(top.popup))
      if (item.id > 0) g_listing += "item\t" + std::to_string(item.id) + "\t" + Escaped(item.text) + "\n";
  }
  win::DestroyMenu(bar);
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("quelmar-menu-bar-" + std::to_string(::getpid()));
  fs::create_directories(folder / "config");
  fs::create_directories(folder / "data");
  fs::create_directories(folder / "run");
  fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
  const fs::path script = folder / "nothing.scr";
  std::ofstream(script) << "; the menu bar is listed once the program has started\n";
  std::string path = script.string();
  char headless[] = "-headless";
  char* arguments[] = {argv[0], headless, path.data(), nullptr};
  const int code = RunQuelmarApp(3, arguments, ListTheMenuBar);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (code != 0 || g_listing.empty()) {
    std::fprintf(stderr, "quelmar-menu-bar: the workbench did not start (%d)\n", code);
    return 1;
  }
  std::fputs(g_listing.c_str(), stdout);
  return 0;
}
