// The two ways users add their own commands to the main window's menus: the
// user menu, ten entries whose captions, states and command texts are
// command-language vectors (indexed 1 to 10), and custom menu files, small
// text files that describe a whole menu bar of popups, items and separators.
//
// Custom menu file: one keyword per line (item, menuitem, menu, end,
// separator, caption; letter case ignored), leading blanks skipped, empty
// lines and lines beginning with ';' or '#' ignored:
//   menu "&Tools"                        a new popup with that title
//   item "&Select All", menu-select-select-all
//   item "Two &Atoms", select-atom 1 1   command-language text
//   caption "Selects the first atom."    help of the last text item
//   separator
//   end                                  attaches the popup to the bar
//   menuitem "&Go", menu-file-new        an item directly on the bar
// An item whose command is a menu command's name carries that command's id;
// any other command is kept as text and its item gets id 0x8000 + n, n its
// place among the text items. Lines may be of any length and a file may hold
// any number of items (up to the 32768 ids above 0x8000).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/window_types.h"
#include "command/command_namespace.h"

namespace core { struct ValueBuffer; }

namespace command {

// Items of the user menu (vectors, element = entry 1 to 10).
// Commands of the command language.

// Messages.

inline constexpr int32_t kUserMenuEntries = 10;
inline constexpr int32_t kCustomMenuIdBase = 0x8000;
inline constexpr int32_t kMaxCustomMenuItems = 0x8000;

struct UserMenuItem {
  int32_t commandId = 0;
  std::string caption;        // at most 199 characters; "-" makes a separator
  bool hasStatusCommand = false;
  std::string statusCommand;  // statements run when the entry is highlighted
  bool hasCommand = false;
  std::string command;        // statements of the entry
  std::string helpText;       // at most 259 characters
  bool checked = false;
  bool enabled = false;
  bool separatorFlag = false;
};

// ---- User menu ----------------------------------------------------------------------------

// Makes the ten cleared entries and registers the eight vectors.
void RegisterUserMenuVariables();
// Entry 0 to 9: sets the id and clears captions, texts and flags.
void InitUserMenuItem(int32_t entry, int32_t commandId);
const UserMenuItem& GetUserMenuItem(int32_t entry);
// The vector callbacks; entry n is 1 to 10, others answer no element.
bool GetUserMenuItemValue(int32_t item, int32_t n, ValueBuffer* output);
bool SetUserMenuItemValue(int32_t item, int32_t n, ValueBuffer* arguments);
// Applies the entries with a command id to the items of that id in `menu`.
void RefreshUserMenuItems(platform::win::MenuHandle menu);
// Entry 0 to 9 gets the caption and runs the script file.
void SetUserMenuScript(int32_t entry, const char* caption, const char* path);
// Runs the status command of the first entry of the id (errors are shown and
// absorbed); 0 when no entry has the id.
int32_t RunUserMenuHighlightCommand(int32_t id);

// ---- Custom menus ---------------------------------------------------------------------------

// The menus belong to the shell's main window (GetMainWindowHandle); a
// relative path of a menu file is read from the parameter folder of the
// program's paths.

// The standard bar, kept at start-up so that load-basic-menu can bring it back.
void SetStandardMenuBar(platform::win::MenuHandle bar);
platform::win::MenuHandle GetStandardMenuBar();
platform::win::MenuHandle GetCustomMenuBar();

// Reads a custom menu file into a new bar and puts it up. An empty path does
// nothing; a file that cannot be opened raises 15137 with the path; a line
// with no keyword shows warning 15138 and is skipped.
void LoadCustomMenuFile(const char* path);
// Puts the custom bar (when one is loaded) or the standard bar up, unless it
// is shown already, and redraws the menu bar.
void InstallCustomMenu();
void RestoreStandardMenu();
// The command text and the help text of a custom item id (0x8000 + n); empty
// for an id of no item.
std::string GetCustomMenuItemCommand(int32_t id);
std::string GetCustomMenuItemText(int32_t id);
int32_t CountCustomMenuItems();
// The same in the shapes the main window's hooks take: the command text of a
// custom id (null for none) and the help text of the item at a position ("" for
// none), both valid until the next file is loaded; and the highlight of a user
// menu entry (true when an entry has the id).
const char* CustomMenuCommandText(int32_t id);
const char* CustomMenuHelpTextAt(int32_t position);
bool ShowUserMenuHighlight(int32_t id);
// Runs the command text of a custom item; errors pass on to the caller's frame.
void RunCustomMenuCommand(int32_t id);

// Binds load-basic-menu, switch-to-custom-menu, load-custom-menu-file and
// change-user-menu-item to their handlers.
void RegisterMenuCommands();

// An empty callback.
void DoNothing();

// Forgets the entries, the bars (destroying the custom one) and the hooks (tests).
void ResetCustomMenus();

}  // namespace command
