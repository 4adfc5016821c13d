#include "command/custom_menus.h"

#include <array>
#include <cctype>
#include <fstream>
#include <vector>

#include "command/change_delivery.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/registry_settings.h"
#include "command/script_commands.h"
#include "command/script_files.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/value_buffer.h"
#include "platform/win/menus.h"
#include "lexory/ids.h"

namespace command {

namespace win = platform::win;

namespace {

constexpr size_t kCaptionKept = 199;
constexpr size_t kHelpKept = 259;
constexpr size_t kTextRead = 400;  // assigned texts are read up to 399 characters
constexpr uint16_t kStringVector = 0xA04;
constexpr uint16_t kBooleanVector = 0xA02;
constexpr uint16_t kIntegerVector = 0xA01;

struct CustomMenuItem {
  std::string helpText;
  std::string command;
};

std::string RunFilesFolder() { return GetProgramPaths().parameterFolder; }

struct CustomMenusData {
  std::array<UserMenuItem, kUserMenuEntries> entries{};
  win::MenuHandle standardBar = 0;
  win::MenuHandle customBar = 0;
  std::vector<win::MenuHandle> popups;  // the custom bar's popups, in order of their "menu" lines
  std::vector<CustomMenuItem> items;
};

CustomMenusData& CustomMenusState() {
  static CustomMenusData state;
  return state;
}

win::WindowHandle MainWindow() { return GetMainWindowHandle(); }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string CutMenuText(const std::string& text, size_t length) { return text.size() > length ? text.substr(0, length) : text; }

bool NoArgument(ValueBuffer* arguments) {
  if (!arguments) return true;
  if (IsTextValueBuffer(arguments)) ValueBufferSkipBlanks(arguments);
  return IsValueBufferAtEnd(arguments);
}

std::string ReadMenuText(int32_t item, ValueBuffer* arguments) {
  char text[kTextRead] = {};
  if (!ReadValueText(arguments, text, sizeof text)) {
    std::string name = GetItemName(item);
    RaiseError(kErrUserMenuTextMissing, name.c_str());
  }
  return text;
}

// The next word or quoted string, as the statements of the entry.
std::string ReadStatements(int32_t item, ValueBuffer* arguments) {
  ValueBuffer copy(true);
  if (!CopyValueString(arguments, &copy)) {
    std::string name = GetItemName(item);
    RaiseError(kErrUserMenuTextMissing, name.c_str());
  }
  return std::string(copy.data, GetValueBufferSize(&copy));
}

// Finds the item of `id` in the menu or one of its popups.
bool FindItem(win::MenuHandle menu, int32_t id, win::MenuHandle* owner, int* position) {
  int count = win::GetMenuItemCount(menu);
  for (int p = 0; p < count; ++p) {
    if (win::GetMenuItemID(menu, p) == id) {
      *owner = menu;
      *position = p;
      return true;
    }
    win::MenuHandle sub = win::GetSubMenu(menu, p);
    if (sub && FindItem(sub, id, owner, position)) return true;
  }
  return false;
}

// ---- Custom menu file -----------------------------------------------------------------------

enum class Keyword { None, Item, MenuItem, Menu, End, Separator, Caption };

bool BeginsWith(const std::string& line, size_t at, const char* word) {
  size_t n = 0;
  for (; word[n]; ++n) {
    if (at + n >= line.size()) return false;
    if (std::tolower(static_cast<unsigned char>(line[at + n])) != word[n]) return false;
  }
  return true;
}

// The keyword at `at` and where its arguments begin (npos: none).
Keyword ReadKeyword(const std::string& line, size_t at, size_t* arguments) {
  static const struct {
    const char* word;
    Keyword keyword;
  } kKeywords[] = {{"item", Keyword::Item},   {"menuitem", Keyword::MenuItem},   {"menu", Keyword::Menu},
                   {"end", Keyword::End},     {"separator", Keyword::Separator}, {"caption", Keyword::Caption}};
  for (const auto& k : kKeywords) {
    if (!BeginsWith(line, at, k.word)) continue;
    size_t after = at + std::char_traits<char>::length(k.word);
    *arguments = after < line.size() && (line[after] == ' ' || line[after] == '\t') ? after + 1 : std::string::npos;
    return k.keyword;
  }
  return Keyword::None;
}

size_t SkipLineBlanks(const std::string& line, size_t at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at;
}

// A caption in double quotes: backslash-t is a tab, a backslash before any
// other character drops both. False when no quote opens it.
bool ReadCaption(const std::string& line, size_t* at, std::string* caption) {
  size_t i = SkipLineBlanks(line, *at);
  if (i >= line.size() || line[i] != '"') return false;
  caption->clear();
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\') {
      if (++i >= line.size()) break;
      if (line[i] == 't') caption->push_back('\t');
      continue;
    }
    caption->push_back(line[i]);
  }
  if (i < line.size()) ++i;  // the closing quote
  i = SkipLineBlanks(line, i);
  if (i < line.size() && line[i] == ',') ++i;
  *at = i;
  return true;
}

struct FileReader {
  std::string path;
  int32_t lineNumber = 0;
  win::MenuHandle bar = 0;
  win::MenuHandle popup = 0;     // the popup being filled
  std::string popupTitle;
  bool full = false;

  win::MenuHandle Target() const { return popup ? popup : bar; }

  // The id of the item's command: a menu command's name, or a new text item.
  int32_t CommandId(const std::string& line, size_t at) {
    at = SkipLineBlanks(line, at);
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    std::string word = line.substr(at, end - at);
    int32_t name = word.empty() ? 0 : FindMenuCommandByName(word.c_str());
    if (name) return name & ~kMenuCommandBit;
    if (CustomMenusState().items.size() >= static_cast<size_t>(kMaxCustomMenuItems)) {
      if (!full) ShowWarning(kWarnCustomMenuFull, path.c_str());
      full = true;
      return 0;
    }
    CustomMenusState().items.push_back({std::string(), line.substr(at)});
    return kCustomMenuIdBase + static_cast<int32_t>(CustomMenusState().items.size() - 1);
  }

  void AddItem(const std::string& line, size_t at, bool onBar) {
    std::string caption;
    if (at == std::string::npos || !ReadCaption(line, &at, &caption)) {
      ShowWarning(kWarnCustomMenuCaption, lineNumber, path.c_str());
      return;
    }
    int32_t id = CommandId(line, at);
    if (id == 0) return;
    uint32_t flags = win::MF_STRING;
    // Cancel is only offered while something runs; the busy state enables it.
    if (id == kMenuCancel) flags |= win::MF_GRAYED;
    win::AppendMenu(onBar ? bar : Target(), flags, static_cast<uintptr_t>(id), caption);
  }

  void AttachPopup() {
    if (!popup) return;
    win::AppendMenu(bar, win::MF_POPUP, static_cast<uintptr_t>(popup), popupTitle);
    popup = 0;
  }

  void Apply(const std::string& raw) {
    size_t at = SkipLineBlanks(raw, 0);
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (at >= line.size() || line[at] == ';' || line[at] == '#') return;
    size_t arguments = std::string::npos;
    switch (ReadKeyword(line, at, &arguments)) {
      case Keyword::Item:
        AddItem(line, arguments, false);
        break;
      case Keyword::MenuItem:
        AddItem(line, arguments, true);
        break;
      case Keyword::Menu: {
        std::string title;
        if (arguments == std::string::npos || !ReadCaption(line, &arguments, &title)) {
          ShowWarning(kWarnCustomMenuCaption, lineNumber, path.c_str());
          return;
        }
        // A popup left open by a missing "end" still reaches the bar.
        AttachPopup();
        popup = win::CreatePopupMenu();
        CustomMenusState().popups.push_back(popup);
        popupTitle = title;
        break;
      }
      case Keyword::End:
        AttachPopup();
        break;
      case Keyword::Separator:
        win::AppendMenu(Target(), win::MF_SEPARATOR, 0, std::string());
        break;
      case Keyword::Caption: {
        std::string help;
        if (arguments == std::string::npos || !ReadCaption(line, &arguments, &help)) {
          ShowWarning(kWarnCustomMenuCaption, lineNumber, path.c_str());
          return;
        }
        if (!CustomMenusState().items.empty() && CustomMenusState().items.back().helpText.empty()) CustomMenusState().items.back().helpText = help;
        break;
      }
      case Keyword::None:
        ShowWarning(kWarnCustomMenuKeyword, lineNumber, path.c_str());
        break;
    }
  }
};

std::string ResolvePath(const std::string& path) {
  bool absolute = (path.size() > 2 && path[1] == ':') || path[0] == '\\' || path[0] == '/';
  if (absolute) return path;
  std::string folder = RunFilesFolder();
  if (folder.empty()) return path;
  char last = folder.back();
  if (last != '/' && last != '\\') folder.push_back('/');
  return folder + path;
}

void ShowBar(win::MenuHandle bar) {
  win::WindowHandle window = MainWindow();
  if (!bar || !window || win::GetMenu(window) == bar) return;
  win::SetMenu(window, bar);
  win::DrawMenuBar(window);
}

void DiscardCustomBar() {
  CustomMenusData& s = CustomMenusState();
  if (!s.customBar) return;
  win::WindowHandle window = MainWindow();
  if (window && win::GetMenu(window) == s.customBar) RestoreStandardMenu();
  // Detached popups are not owned by the bar.
  for (win::MenuHandle popup : s.popups) {
    bool attached = false;
    int count = win::GetMenuItemCount(s.customBar);
    for (int p = 0; p < count && !attached; ++p) attached = win::GetSubMenu(s.customBar, p) == popup;
    if (!attached && win::IsMenu(popup)) win::DestroyMenu(popup);
  }
  if (win::IsMenu(s.customBar) && !(window && win::GetMenu(window) == s.customBar)) win::DestroyMenu(s.customBar);
  s.customBar = 0;
  s.popups.clear();
  s.items.clear();
}

// ---- Commands ---------------------------------------------------------------------------------

void LoadBasicMenuCommand(int32_t) { RestoreStandardMenu(); }
void SwitchToCustomMenuCommand(int32_t) { InstallCustomMenu(); }
void LoadCustomMenuFileCommand(int32_t, const char* text) { LoadCustomMenuFile(text); }

void ChangeUserMenuItemCommand(int32_t item, ValueBuffer* arguments) {
  std::string name = GetItemName(item);
  int32_t n = 0;
  if (!ReadValueLong(arguments, &n)) RaiseError(kErrArgumentMissing, name.c_str());
  if (n < 1) RaiseError(kErrIntegerBelowMinimum, name.c_str(), n, 1);
  if (n > kUserMenuEntries) RaiseError(kErrIntegerAboveMaximum, name.c_str(), n, kUserMenuEntries);
  std::string caption;
  std::string path;
  char text[kTextRead] = {};
  if (IsTextValueBuffer(arguments)) ValueBufferSkipBlanks(arguments);
  if (IsTextValueBuffer(arguments) && ValueBufferPeekChar(arguments) == ',') ValueBufferNextChar(arguments);
  if (!ReadValueString(arguments, text, sizeof text)) RaiseError(kErrUserMenuTextMissing, name.c_str());
  caption = text;
  if (IsTextValueBuffer(arguments)) ValueBufferSkipBlanks(arguments);
  if (IsTextValueBuffer(arguments) && ValueBufferPeekChar(arguments) == ',') ValueBufferNextChar(arguments);
  if (!ReadValueString(arguments, text, sizeof text)) RaiseError(kErrUserMenuTextMissing, name.c_str());
  path = text;
  SetUserMenuScript(n - 1, caption.c_str(), path.c_str());
}

// A path as one word of a statement: quoted when it holds anything that ends
// a bare word, with backslashes and quotes escaped.
std::string QuotedPath(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path)
    if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == ',' || c == '=' || c == '"' ||
        c == '\\')
      plain = false;
  if (plain) return path;
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

// ---- User menu ----------------------------------------------------------------------------------

void RegisterUserMenuVariables() {
  for (int32_t n = 0; n < kUserMenuEntries; ++n) InitUserMenuItem(n, 0);
  // The entries' items on the Script menu. The user menu's own texts and
  // states show there (RefreshUserMenuItems); choosing one runs nothing here.
  struct Entry {
    int32_t id;
    const char* caption;
  };
  static constexpr Entry kEntries[kUserMenuEntries] = {
      {kUserMenuEntry1, "User Item &1"}, {kUserMenuEntry2, "User Item &2"}, {kUserMenuEntry3, "User Item &3"},
      {kUserMenuEntry4, "User Item &4"}, {kUserMenuEntry5, "User Item &5"}, {kUserMenuEntry6, "User Item &6"},
      {kUserMenuEntry7, "User Item &7"}, {kUserMenuEntry8, "User Item &8"}, {kUserMenuEntry9, "User Item &9"},
      {kUserMenuEntry10, "User Item 1&0"}};
  for (int32_t n = 0; n < kUserMenuEntries; ++n)
    RegisterMenuCommand({.id = kEntries[n].id,
                         .caption = kEntries[n].caption,
                         .place = {MenuBarMenu::Script, 1, static_cast<int8_t>(n)},
                         .handler = [](int32_t) {}});
  for (int32_t item : {kItemScriptMenuCaption, kItemScriptMenuCommand, kItemScriptMenuHelpText,
                       kItemScriptMenuStatusCommand})
    RegisterVectorItem(item, kStringVector, SetUserMenuItemValue, GetUserMenuItemValue);
  for (int32_t item : {kItemScriptMenuChecked, kItemScriptMenuEnabled, kItemScriptMenuSeparator})
    RegisterVectorItem(item, kBooleanVector, SetUserMenuItemValue, GetUserMenuItemValue);
  RegisterVectorItem(kItemScriptMenuId, kIntegerVector, SetUserMenuItemValue, GetUserMenuItemValue);
}

void InitUserMenuItem(int32_t entry, int32_t commandId) {
  if (entry < 0 || entry >= kUserMenuEntries) return;
  CustomMenusState().entries[static_cast<size_t>(entry)] = UserMenuItem{};
  CustomMenusState().entries[static_cast<size_t>(entry)].commandId = commandId;
}

const UserMenuItem& GetUserMenuItem(int32_t entry) {
  static const UserMenuItem kNone;
  if (entry < 0 || entry >= kUserMenuEntries) return kNone;
  return CustomMenusState().entries[static_cast<size_t>(entry)];
}

bool GetUserMenuItemValue(int32_t item, int32_t n, ValueBuffer* output) {
  if (n < 1 || n > kUserMenuEntries) return false;
  const UserMenuItem& e = CustomMenusState().entries[static_cast<size_t>(n - 1)];
  switch (item) {
    case kItemScriptMenuChecked: AppendValueBool(output, e.checked); break;
    case kItemScriptMenuEnabled: AppendValueBool(output, e.enabled); break;
    case kItemScriptMenuSeparator: AppendValueBool(output, e.separatorFlag); break;
    case kItemScriptMenuCaption: AppendValueString(output, e.caption.c_str()); break;
    case kItemScriptMenuHelpText: AppendValueString(output, e.helpText.c_str()); break;
    case kItemScriptMenuCommand:
      if (e.hasCommand) AppendValueString(output, e.command.c_str());
      break;
    case kItemScriptMenuStatusCommand:
      if (e.hasStatusCommand) AppendValueString(output, e.statusCommand.c_str());
      break;
    default:
      break;  // script-menu-id: an empty element
  }
  return true;
}

bool SetUserMenuItemValue(int32_t item, int32_t n, ValueBuffer* arguments) {
  if (n < 1 || n > kUserMenuEntries) return false;
  if (NoArgument(arguments)) {
    std::string name = GetItemName(item);
    RaiseError(kErrArgumentMissing, name.c_str());
  }
  UserMenuItem& e = CustomMenusState().entries[static_cast<size_t>(n - 1)];
  bool changed = false;
  switch (item) {
    case kItemScriptMenuCaption: {
      std::string text = ReadMenuText(item, arguments);
      changed = !SameIgnoringCase(text, e.caption);
      e.caption = CutMenuText(text, kCaptionKept);
      break;
    }
    case kItemScriptMenuHelpText: {
      std::string text = ReadMenuText(item, arguments);
      changed = !SameIgnoringCase(text, e.helpText);
      e.helpText = CutMenuText(text, kHelpKept);
      break;
    }
    case kItemScriptMenuChecked:
    case kItemScriptMenuEnabled:
    case kItemScriptMenuSeparator: {
      int32_t value = 0;
      if (!ReadValueBool(arguments, &value)) {
        std::string name = GetItemName(item);
        RaiseError(kErrBadBoolean, name.c_str());
      }
      bool& flag = item == kItemScriptMenuChecked ? e.checked : item == kItemScriptMenuEnabled ? e.enabled : e.separatorFlag;
      changed = flag != (value != 0);
      flag = value != 0;
      break;
    }
    case kItemScriptMenuCommand:
      e.command = ReadStatements(item, arguments);
      e.hasCommand = true;
      changed = true;
      break;
    case kItemScriptMenuStatusCommand:
      e.statusCommand = ReadStatements(item, arguments);
      e.hasStatusCommand = true;
      changed = true;
      break;
    default: {
      // script-menu-id cannot be set: its value is read and dropped.
      int32_t ignored = 0;
      ReadValueLong(arguments, &ignored);
      return true;
    }
  }
  if (changed) NotifyStateVariableChanged(item);
  return true;
}

void RefreshUserMenuItems(win::MenuHandle menu) {
  for (const UserMenuItem& e : CustomMenusState().entries) {
    if (e.commandId == 0) continue;
    win::MenuHandle owner = 0;
    int position = 0;
    if (!FindItem(menu, e.commandId, &owner, &position)) continue;
    uint32_t flags = win::MF_BYPOSITION;
    if (e.caption == "-")
      flags |= win::MF_SEPARATOR;
    else if (e.caption.empty())
      flags |= win::MF_OWNERDRAW;
    bool enabled = e.enabled && e.caption != "-";
    flags |= enabled ? win::MF_ENABLED : win::MF_GRAYED;
    if (e.checked) flags |= win::MF_CHECKED;
    win::RemoveMenu(owner, static_cast<uint32_t>(position), win::MF_BYPOSITION);
    win::InsertMenu(owner, static_cast<uint32_t>(position), flags, static_cast<uintptr_t>(e.commandId), e.caption);
  }
}

void SetUserMenuScript(int32_t entry, const char* caption, const char* path) {
  if (entry < 0 || entry >= kUserMenuEntries) return;
  UserMenuItem& e = CustomMenusState().entries[static_cast<size_t>(entry)];
  e.caption = CutMenuText(caption ? caption : "", kCaptionKept);
  e.command = GetItemName(kItemReadScript) + " " + QuotedPath(path ? path : "");
  e.hasCommand = true;
}

int32_t RunUserMenuHighlightCommand(int32_t id) {
  for (const UserMenuItem& e : CustomMenusState().entries) {
    if (e.commandId != id) continue;
    ErrorFrame frame;
    try {
      if (e.hasStatusCommand && e.caption != "-") {
        std::string text = e.statusCommand;
        ValueBuffer statements(true);
        AppendValueString(&statements, text.c_str());
        ExecuteStatements(&statements);
      } else {
        SetStatusText("");
      }
    } catch (const NumberedError&) {
      // Shown already; a highlight must not stop the menu.
    }
    PopErrorFrame(1);
    return 1;
  }
  return 0;
}

// ---- Custom menus --------------------------------------------------------------------------------


void SetStandardMenuBar(win::MenuHandle bar) { CustomMenusState().standardBar = bar; }
win::MenuHandle GetStandardMenuBar() { return CustomMenusState().standardBar; }
win::MenuHandle GetCustomMenuBar() { return CustomMenusState().customBar; }

void LoadCustomMenuFile(const char* given) {
  if (!given || !*given) return;
  std::string path = ResolvePath(given);
  std::ifstream file(path);
  if (!file) RaiseError(kErrCustomMenuOpen, path.c_str());
  DiscardCustomBar();
  FileReader reader;
  reader.path = path;
  reader.bar = win::CreateMenu();
  CustomMenusState().customBar = reader.bar;
  std::string line;
  while (std::getline(file, line)) {
    ++reader.lineNumber;
    reader.Apply(line);
  }
  reader.AttachPopup();
  ShowBar(CustomMenusState().customBar);
}

void InstallCustomMenu() { ShowBar(CustomMenusState().customBar); }
void RestoreStandardMenu() { ShowBar(CustomMenusState().standardBar); }

std::string GetCustomMenuItemCommand(int32_t id) {
  size_t n = static_cast<size_t>(id & ~kCustomMenuIdBase);
  if (!(id & kCustomMenuIdBase) || n >= CustomMenusState().items.size()) return std::string();
  return CustomMenusState().items[n].command;
}

std::string GetCustomMenuItemText(int32_t id) {
  size_t n = static_cast<size_t>(id & ~kCustomMenuIdBase);
  if (!(id & kCustomMenuIdBase) || n >= CustomMenusState().items.size()) return std::string();
  return CustomMenusState().items[n].helpText;
}

const char* CustomMenuCommandText(int32_t id) {
  size_t n = static_cast<size_t>(id & ~kCustomMenuIdBase);
  if (!(id & kCustomMenuIdBase) || n >= CustomMenusState().items.size()) return nullptr;
  return CustomMenusState().items[n].command.c_str();
}

const char* CustomMenuHelpTextAt(int32_t position) {
  if (position < 0 || static_cast<size_t>(position) >= CustomMenusState().items.size()) return "";
  return CustomMenusState().items[static_cast<size_t>(position)].helpText.c_str();
}

bool ShowUserMenuHighlight(int32_t id) { return RunUserMenuHighlightCommand(id) != 0; }

int32_t CountCustomMenuItems() { return static_cast<int32_t>(CustomMenusState().items.size()); }

void RunCustomMenuCommand(int32_t id) {
  std::string command = GetCustomMenuItemCommand(id);
  if (command.empty()) return;
  ValueBuffer statements(true);
  AppendValueString(&statements, command.c_str());
  ExecuteStatements(&statements);
}

void RegisterMenuCommands() {
  BindArglessCommand(kItemLoadBasicMenu, LoadBasicMenuCommand);
  BindArglessCommand(kItemSwitchToCustomMenu, SwitchToCustomMenuCommand);
  BindStringArgCommand(kItemLoadCustomMenuFile, LoadCustomMenuFileCommand);
  BindRecordArgCommand(kItemChangeUserMenuItem, ChangeUserMenuItemCommand,
                       {kElementInteger, kElementString, kElementString, 0});
}

void DoNothing() {}

void ResetCustomMenus() {
  CustomMenusData& s = CustomMenusState();
  DiscardCustomBar();
  s = CustomMenusData{};
}

}  // namespace command
