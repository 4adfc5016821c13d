/*
 * Maps command ids to records kept in three fixed tables, and runs a command by looking its record
 * up, taking the undo copy if the record asks for it, calling the handler and then redrawing. Some
 * ids are settled before that path: everything in context-help mode, the element keys and the zoom
 * keys. Owners must register their records first, since a command without one ends in a refusal
 * that names it. Help requests from commands, toolbar tools and scripts meet in one function,
 * which also ends context-help mode. The tables and the compute mode live in one state object.
 */
#include "command/menu_dispatcher.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "command/busy_rules.h"
#include "command/command_roles.h"
#include "command/companion_programs.h"
#include "command/custom_menus.h"
#include "command/item_values.h"
#include "command/main_loop.h"
#include "command/message_sink.h"
#include "command/registry_settings.h"
#include "command/script_commands.h"
#include "command/script_contexts.h"
#include "command/script_files.h"
#include "command/selection_dialogs.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "command/window_title.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/selection_operations.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "platform/win/help_display.h"
#include "platform/win/menus.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"

namespace command {

namespace {

constexpr int32_t kFirstViewKey = 16546;
constexpr int32_t kLastViewKey = 16561;
// The two factors multiply to 1, so one step out and one step in bring back the same zoom unless a
// limit cut one of them short.
constexpr double kZoomOutFactor = 0.8;
constexpr double kZoomInFactor = 1.25;
constexpr int kHelpPathLength = 260;
constexpr unsigned kHelpOnHelp = 0x0004;

// Handler slots: the build keys, the view keys and the menu commands.
constexpr size_t kBuildSlots = kLastBuildKey - kFirstBuildKey + 1;
constexpr size_t kViewSlots = kLastViewKey - kFirstViewKey + 1;
constexpr size_t kMenuSlots = kLastMenuCommand - kFirstMenuCommand + 1;

void HelpFileOfProgramFolder(char* out, int size) {
  std::string path;
  BuildResourcePath(kHelpContentsFile, GetProgramPaths().programFolder.c_str(), &path);
  std::snprintf(out, static_cast<size_t>(size), "%s", path.c_str());
}

// Each table is indexed by the id minus the first id of its range. A default record, with its null
// handler, marks a free slot, so no separate flag is kept.
struct DispatcherState {
  std::array<MenuCommandRecord, kBuildSlots> buildKeys{};
  std::array<MenuCommandRecord, kViewSlots> viewKeys{};
  std::array<MenuCommandRecord, kMenuSlots> menu{};
  int32_t computeMode = 0;
};

DispatcherState& MenuDispatcherState() {
  static DispatcherState state;
  return state;
}

// The one place that turns an id into a table position: 10302 gives buildKeys[2] and 16561 gives
// viewKeys[15]. An id outside the three ranges gives null, which callers must test.
MenuCommandRecord* Slot(int32_t id) {
  DispatcherState& s = MenuDispatcherState();
  if (id >= kFirstBuildKey && id <= kLastBuildKey) return &s.buildKeys[static_cast<size_t>(id - kFirstBuildKey)];
  if (id >= kFirstViewKey && id <= kLastViewKey) return &s.viewKeys[static_cast<size_t>(id - kFirstViewKey)];
  if (id >= kFirstMenuCommand && id <= kLastMenuCommand) return &s.menu[static_cast<size_t>(id - kFirstMenuCommand)];
  return nullptr;
}

void TakeUndoCopy() { UndoCopyRole()->TakeUndoCopy(); }

std::string CommandName(int32_t id) {
  if (id >= kFirstMenuCommand && id <= kLastMenuCommand) {
    std::string name = LoadNumberedString(static_cast<uint32_t>(id | kMenuCommandBit));
    if (!name.empty()) return name;
  }
  return "command " + std::to_string(id);
}

// Where a command stands in a menu, in the words the user sees there
// ("Compute > Single Point"); empty when no menu of the window holds it.
std::string MenuPathOf(platform::win::MenuHandle menu, int32_t id, int depth = 0) {
  // The depth limit ends the search in menus nested too deep; an empty result means not found at
  // this level and below.
  if (menu == 0 || depth > 8) return std::string();
  auto words = [](const std::string& caption) {
    std::string text;
    // The caption is cut at its tab, which drops the key text, and then loses its mnemonic marks
    // and its trailing dots and blanks: "&Open...\tCtrl+O" becomes "Open".
    for (char c : caption.substr(0, caption.find('\t')))
      if (c != '&') text += c;
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
  };
  for (const platform::win::MenuItemView& item : platform::win::GetMenuItems(menu)) {
    // An item that opens a popup is only searched, never matched by its own id. The first hit in
    // menu order wins, and each level puts its own caption in front on the way back.
    if (item.popup != 0) {
      std::string inner = MenuPathOf(item.popup, id, depth + 1);
      if (!inner.empty()) return words(item.text) + " > " + inner;
    } else if (item.id == id && !item.text.empty()) {
      return words(item.text);
    }
  }
  return std::string();
}

void RefuseNotInstalled(int32_t id) {
  WindowHandle main = GetMainWindowHandle();
  // Without a main window there is no menu to search, so the name comes from the command's string
  // or, failing that, its number.
  std::string name = main != 0 ? MenuPathOf(platform::win::GetMenu(main), id) : std::string();
  if (name.empty()) name = CommandName(id);
  ShowRefusal(kMsgCommandNotInstalled, name.c_str());
}

// Runs the installed handler, with the snapshot first when the command asks
// for one; without a handler the command is refused so that the user knows.
void RunHandler(int32_t id) {
  const MenuCommandRecord* record = FindMenuCommandRecord(id);
  if (!record) {
    RefuseNotInstalled(id);
    return;
  }
  // The copy has to come before the handler, as afterwards the system already holds the change
  // that Undo should take back.
  if (record->takesUndoCopy) TakeUndoCopy();
  record->handler(id);
  // A command that changes the system shows the change at once.
  if (record->takesUndoCopy) RequestRedraw();
}

void KeyboardZoom(int32_t id) {
  double current = 0.0;
  if (!KeyboardZoomRole()->RelativeZoom(&current)) {
    RefuseNotInstalled(id);
    return;
  }
  double factor = id == kCommandZoomOutKey ? kZoomOutFactor : kZoomInFactor;
  // A step past a limit is shortened to land on it. Zooming out from 0.012 would give 0.0096,
  // below 0.01, so the factor becomes 0.01 / 0.012, about 0.83; zooming in from 45 would give
  // 56.25, so it becomes 50 / 45, about 1.11.
  if (id == kCommandZoomOutKey && current * factor < kKeyboardZoomMinimum) {
    ShowRefusal(kMsgZoomOutLimit, kKeyboardZoomMinimum);
    factor = kKeyboardZoomMinimum / current;
  } else if (id == kCommandZoomInKey && current * factor > kKeyboardZoomMaximum) {
    ShowRefusal(kMsgZoomInLimit, kKeyboardZoomMaximum);
    factor = kKeyboardZoomMaximum / current;
  }
  KeyboardZoomRole()->Zoom(factor);
}

}  // namespace

// The record is copied, but its caption is only a pointer, so that text must live as long as the
// record stays registered.
void RegisterMenuCommand(const MenuCommandRecord& record) {
  if (MenuCommandRecord* slot = Slot(record.id)) *slot = record.handler ? record : MenuCommandRecord{};
}

// The pointer leads into the table itself: registering the same id again changes what an earlier
// caller sees through it.
const MenuCommandRecord* FindMenuCommandRecord(int32_t id) {
  const MenuCommandRecord* slot = Slot(id);
  return slot && slot->handler ? slot : nullptr;
}

// Replaces the whole record, so a caption, menu place, undo flag or state rule registered earlier
// for this id is lost.
void SetMenuCommandHandler(int32_t id, MenuCommandHandler handler) {
  MenuCommandRecord record;
  record.id = id;
  record.handler = handler;
  RegisterMenuCommand(record);
}

MenuCommandHandler GetMenuCommandHandler(int32_t id) {
  const MenuCommandRecord* record = FindMenuCommandRecord(id);
  return record ? record->handler : nullptr;
}

bool IsKnownMenuCommand(int32_t id) {
  if (id < kFirstMenuCommand || id > kLastMenuCommand) return false;
  // The whole name: a buffer shorter than the name would answer nothing.
  return !LoadNumberedString(static_cast<uint32_t>(id | kMenuCommandBit)).empty();
}

bool IsSnapshotCommand(int32_t id) {
  const MenuCommandRecord* record = FindMenuCommandRecord(id);
  return record && record->takesUndoCopy;
}

std::vector<int32_t> ListUndoableCommands() {
  std::vector<int32_t> out;
  for (int32_t first : {kFirstBuildKey, kFirstViewKey, kFirstMenuCommand}) {
    const int32_t last = first == kFirstBuildKey ? kLastBuildKey : first == kFirstViewKey ? kLastViewKey : kLastMenuCommand;
    for (int32_t id = first; id <= last; ++id)
      if (IsSnapshotCommand(id)) out.push_back(id);
  }
  return out;
}

std::vector<int32_t> ListCommandsWithoutHandler() {
  std::vector<int32_t> out;
  for (int32_t id = kFirstMenuCommand; id <= kLastMenuCommand; ++id)
    if (IsKnownMenuCommand(id) && !GetMenuCommandHandler(id)) out.push_back(id);
  return out;
}

std::vector<const MenuCommandRecord*> ListMenuBarRecords() {
  std::vector<const MenuCommandRecord*> records;
  for (const MenuCommandRecord& record : MenuDispatcherState().menu)
    if (record.handler && record.place.menu != MenuBarMenu::None && record.caption) records.push_back(&record);
  // Menus sort by their position in the MenuBarMenu enum, so reordering the enum reorders the bar.
  // Group counts before order: group 0, order 5 comes before group 1, order 0. Items with equal
  // places keep their id order, because the sort is stable.
  std::stable_sort(records.begin(), records.end(), [](const MenuCommandRecord* a, const MenuCommandRecord* b) {
    auto key = [](const MenuCommandRecord* r) { return std::tuple(r->place.menu, r->place.group, r->place.order); };
    return key(a) < key(b);
  });
  return records;
}

RoleSlot<KeyboardZoomView>& KeyboardZoomRole() {
  static KeyboardZoomView standIn;
  static RoleSlot<KeyboardZoomView> slot("keyboard zoom", "shell", &standIn);
  return slot;
}

void DispatchMenuCommand(int32_t id) {
  // Tested before any id range, so no command runs while the mode is on. ShowHelp leaves the mode
  // too when there is a main window, so the command after a help request runs normally again.
  if (IsContextHelpMode()) {
    // Every command becomes a request for its help until Cancel.
    if (id == kMenuCancel)
      LeaveContextHelpMode();
    else
      ShowHelp(platform::win::HELP_CONTEXT, static_cast<uintptr_t>(id));
    return;
  }
  // The last build key is kept out of this range for the branch below. Key 10300 gives element 6,
  // 10301 gives 7 and 10302 gives 8; no record is looked up, so a handler registered for these
  // three is not called from here.
  if (id >= kFirstBuildKey && id < kCommandModelBuildKey) {
    // The default element by key: carbon, nitrogen, oxygen.
    SetDefaultElement(6 + (id - kFirstBuildKey));
    return;
  }
  // A handler registered for the key itself wins. Otherwise the menu command runs under its own
  // id, and so with its own undo setting. With neither, RunHandler refuses the key.
  if (id == kCommandModelBuildKey) {
    // The key runs Model Build, by its own handler or the menu command's.
    if (!GetMenuCommandHandler(id) && GetMenuCommandHandler(kMenuBuildModelBuild)) {
      RunHandler(kMenuBuildModelBuild);
      return;
    }
    RunHandler(id);
    return;
  }
  if (id == kCommandZoomOutKey || id == kCommandZoomInKey) {
    KeyboardZoom(id);
    return;
  }
  // There is no name check for view keys: one without a handler is refused visibly, while an
  // unnamed, unregistered id of the menu range below is dropped in silence.
  if (id >= kFirstViewKey && id <= kLastViewKey) {
    RunHandler(id);
    return;
  }
  if (id < kFirstMenuCommand || id > kLastMenuCommand) return;
  // Ids of the range that the menu table does not list do nothing, unless an
  // owner registered them (the user menu's entries).
  if (!IsKnownMenuCommand(id) && !GetMenuCommandHandler(id)) return;
  RunHandler(id);
}

void ShowHelp(unsigned command, uintptr_t data) {
  platform::win::HelpRequest request;
  request.command = command;
  request.data = data;
  // HELP_QUIT skips all of this: it needs no main window or help file, leaves context-help mode as
  // it is, and its result is ignored further down.
  if (command != platform::win::HELP_QUIT) {
    // Help belongs to the main window; a program without one shows none.
    if (GetMainWindowHandle() == 0) return;
    char path[kHelpPathLength + 1] = {};
    HelpFileOfProgramFolder(path, sizeof path);
    request.file = path;
    if (command == platform::win::HELP_CONTEXT && data == static_cast<uintptr_t>(kMenuHelpIndex)) {
      request.command = platform::win::HELP_CONTENTS;
      request.data = 0;
    } else if (command == platform::win::HELP_CONTEXT && data == static_cast<uintptr_t>(kMenuHelpUsingHelp)) {
      request.command = kHelpOnHelp;
      request.data = 0;
    }
    LeaveContextHelpMode();
  }
  if (platform::win::ShowHelp(request) || command == platform::win::HELP_QUIT) return;
  // The help file is not there (or nothing can show it): say so rather than
  // leave the user waiting for a window that never comes.
  std::string format = LoadNumberedString(kHelpNotInstalled);
  // Room for the format, the path and the terminator is enough for a format with one %s, as the
  // path takes the marker's place.
  std::vector<char> text(format.size() + request.file.size() + 1);
  std::snprintf(text.data(), text.size(), format.c_str(), request.file.c_str());
  ShowSinkBox(text.data(), GetApplicationName().c_str(), kBoxOk | kBoxIconInformation);
}

int32_t ShowToolbarToolHelp(int32_t tool) {
  if (!IsContextHelpMode()) return 0;
  // Tool 0 opens context 240 and tool 2 context 272.
  ShowHelp(platform::win::HELP_CONTEXT, static_cast<uintptr_t>((tool + 15) * 16));
  return 1;
}

// The address stays good across ResetMenuDispatcher, which assigns into the same object and sets
// the value back to 0.
int32_t* ComputeModeStorage() { return &MenuDispatcherState().computeMode; }
int32_t GetComputeMode() { return MenuDispatcherState().computeMode; }

namespace {

// help-command: help on an item, else on a menu command, named by the text.
void HelpCommand(int32_t item, const char* text) {
  // Item names are tried first, so a name that is both an item and a menu command gets the item's
  // help. The upper bounds carry + 1 so that the last id of each range is searched too.
  int32_t topic = FindResourceIdByName(text, kFirstTableItem, kLastTableItem + 1);
  if (topic == 0) topic = FindResourceIdByName(text, kFirstMenuCommand | kMenuCommandBit, (kLastMenuCommand | kMenuCommandBit) + 1);
  if (topic == 0) RaiseError(kErrHelpTopicUnknown, GetItemName(item).c_str(), text);
  ShowHelp(platform::win::HELP_CONTEXT, static_cast<uintptr_t>(topic));
}

}  // namespace

void InstallMenuDispatcher() {
  BindStringArgCommand(kItemHelpCommand, HelpCommand);
  // Cancel stands on the bar itself, grey while nothing runs that it could stop.
  RegisterMenuCommand({.id = kMenuCancel,
                       .caption = "Ca&ncel",
                       .place = {MenuBarMenu::Bar, 0, 0},
                       .handler = [](int32_t) { RunCancelAction(); },
                       .enabled = [] { return GetBusyState() != 0; }});
}

void RegisterMenuDispatcher() {
  InstallMenuDispatcher();
  RegisterUserMenuVariables();
  RegisterMenuCommands();
  RegisterSelectionCommands();
  RegisterSelectionDialogTemplates();
  RegisterSelectMenuCommands();
}

bool IsCommandAllowedForShell(int kind, int32_t id, bool strict, bool report) {
  return IsCommandAllowedNow(kind, id, strict ? 1 : 0, report ? 1 : 0) != 0;
}

// Empties the records in place, Cancel's included, so InstallMenuDispatcher must run again before
// Cancel can be dispatched. The view bound to KeyboardZoomRole is kept elsewhere and stays.
void ResetMenuDispatcher() { MenuDispatcherState() = DispatcherState{}; }

}  // namespace command
