// The menu command dispatcher: every user command (menu item, toolbar
// button, accelerator, keyboard command of the main window, or a menu
// command named in a script or by a DDE client) ends here and is mapped to
// the handler of the subsystem that owns it.
//
// Each command has one home: the record its owner registers at start-up
// (RegisterMenuCommand) says what runs it, whether the dispatcher takes the
// undo copy of the system before it runs, and when its menu item is enabled.
// A command whose owner has registered nothing is refused with a status
// text naming the command and a beep, so that the user sees why nothing
// happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lexory/ids.h"
#include "platform/roles/role_slot.h"
#include "command/command_namespace.h"

namespace command {

// Command id ranges (the menu commands' range, kFirstMenuCommand to
// kLastMenuCommand, comes with their names from lexory/ids.h).
inline constexpr int32_t kFirstBuildKey = 10300;
inline constexpr int32_t kLastBuildKey = 10303;
inline constexpr int32_t kCommandModelBuildKey = 10303;
inline constexpr int32_t kFirstCustomMenuCommand = 0x8000;

// The limits of the keyboard zoom, relative to the zoom that fits the system.
inline constexpr double kKeyboardZoomMinimum = 0.01;
inline constexpr double kKeyboardZoomMaximum = 50.0;

// A handler receives the command id, so that one handler can serve a family
// of commands (the sequence windows, the help topics, the substituents).
using MenuCommandHandler = void (*)(int32_t id);

// The menus of the main window's menu bar, left to right. `Bar` stands for
// an item on the bar itself (Cancel), between Script and Help; `None` for a
// command that no menu of the bar shows (a key, a script's command, a
// command of the sequence windows' own menus).
enum class MenuBarMenu : int8_t {
  None,
  File,
  Edit,
  Build,
  Select,
  Display,
  Databases,
  Setup,
  Compute,
  Annotations,
  Script,
  Bar,
  Help,
};

// Where an item stands in its menu: the items of one group stand together in
// ascending `order`; the groups follow one another in ascending `group`, a
// separator between two.
struct MenuPlace {
  MenuBarMenu menu = MenuBarMenu::None;
  int8_t group = 0;
  int8_t order = 0;
};

// The record of one command: a menu command (kFirstMenuCommand to
// kLastMenuCommand), a build key 10300 to 10303 or a view key 16546 to 16561. It is the command's one home:
// its item in the menu bar, what runs it, whether Undo takes it back and the
// rules of its item's state.
struct MenuCommandRecord {
  int32_t id = 0;
  // The item's text, with its mnemonic and, after a tab, its key
  // ("&New\tCtrl+N"); null for a command without a place in the bar.
  const char* caption = nullptr;
  MenuPlace place;
  MenuCommandHandler handler = nullptr;
  // The command changes the molecular system in a way Edit > Undo takes
  // back: the dispatcher takes the undo copy just before the handler runs.
  bool takesUndoCopy = false;
  // The item is grey while this answers false; null: it stays enabled.
  bool (*enabled)() = nullptr;
  // The item carries a check mark while this answers true; null: the item
  // never carries one.
  bool (*checked)() = nullptr;
  // The item's text when it follows the program's state (Model Build, the
  // recent files); null: the caption stays.
  std::string (*text)(int32_t id) = nullptr;
};
// Registers (replaces) the record of its id; ids outside the ranges above
// are ignored. A record with a null handler removes the command's record.
void RegisterMenuCommand(const MenuCommandRecord& record);
// The record of a command id; null when nothing is registered.
const MenuCommandRecord* FindMenuCommandRecord(int32_t id);
// The handler alone, for commands that change nothing undo keeps and have
// no enable rule of their own (the same as a record with only id and
// handler).
void SetMenuCommandHandler(int32_t id, MenuCommandHandler handler);
MenuCommandHandler GetMenuCommandHandler(int32_t id);
// The commands of the menu table that have no record now (for the report of
// what a build leaves out).
std::vector<int32_t> ListCommandsWithoutHandler();
// Every record with a place in the menu bar, in the order of the bar: menu
// by menu, group by group, item by item.
std::vector<const MenuCommandRecord*> ListMenuBarRecords();
// Whether the dispatcher takes the undo copy before the command's handler
// runs (its record says so).
bool IsSnapshotCommand(int32_t id);
// Every registered command that takes the undo copy, in id order.
std::vector<int32_t> ListUndoableCommands();
// Whether the command is one of the menu table (a menu command with a name).
bool IsKnownMenuCommand(int32_t id);

// The view's zoom as the zoom keys change it.
class KeyboardZoomView {
 public:
  virtual ~KeyboardZoomView() = default;
  // The current zoom relative to the zoom at which the system fits the view;
  // false when there is no view to zoom. Stand-in: false (the keys are
  // refused as not installed).
  virtual bool RelativeZoom(double* zoom) {
    (void)zoom;
    return false;
  }
  // Zooms by a factor and redraws. Stand-in: nothing.
  virtual void Zoom(double factor) { (void)factor; }
};
RoleSlot<KeyboardZoomView>& KeyboardZoomRole();

// Runs command `id`. Errors raised by handlers pass on to the caller's frame.
void DispatchMenuCommand(int32_t id);

// The help engine: a command (platform HELP_*) and its data. HELP_QUIT only
// closes help; otherwise, when the main window exists, the context of Help >
// Index becomes the contents and that of Help > Using Help help on help
// (data 0), context-help mode is left and the help file shown.
void ShowHelp(unsigned command, uintptr_t data);
// In context-help mode opens help at context (tool + 15) * 16 and answers 1;
// else 0.
int32_t ShowToolbarToolHelp(int32_t tool);

// The storage of compute-mode (0 interactive, 1 batch, 2 the third mode), for
// the computations that register the item.
int32_t* ComputeModeStorage();
int32_t GetComputeMode();

// Binds help-command to the dispatcher's help.
void InstallMenuDispatcher();
// Start-up, once the item table exists: InstallMenuDispatcher, the user
// menu's vectors, the menu and selection commands of the command language,
// the selection dialogs' templates and their menu commands.
void RegisterMenuDispatcher();
// IsCommandAllowedNow in the shape the main window's hook takes.
bool IsCommandAllowedForShell(int kind, int32_t id, bool strict, bool report);

// Forgets every handler and flag (tests).
void ResetMenuDispatcher();

}  // namespace command
