#include "command/window_title.h"

#include <cstring>

#include "command/ui_helpers.h"
#include "core/string_library.h"
#include "platform/win/window_system.h"

namespace command {

namespace {

constexpr const char* kProductWord = "Quelmar";
constexpr const char* kUntitledProject = "(untitled)";

struct TitleState {
  std::string projectTitleName;
};

TitleState& WindowTitleState() {
  static TitleState state;
  return state;
}

// The position after the last "\", "/" or ":"; npos for an empty text.
size_t FileNamePartOf(const std::string& path) {
  if (path.empty()) return std::string::npos;
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? 0 : cut + 1;
}

// Cuts to at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutText(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

RoleSlot<WindowTitleTexts>& WindowTitleTextsRole() {
  static WindowTitleTexts standIn;
  static RoleSlot<WindowTitleTexts> slot("window title", "shell", &standIn);
  return slot;
}

void SetProjectTitleName(const char* path) { WindowTitleState().projectTitleName = CutText(path ? path : "", kMaxResourcePath - 1); }

const std::string& GetProjectTitleName() { return WindowTitleState().projectTitleName; }

std::string SetMainWindowTitle(const char* documentName) {
  TitleState& s = WindowTitleState();
  std::string document = documentName ? documentName : "";
  size_t part = FileNamePartOf(document);
  std::string shown = part == std::string::npos ? std::string() : document.substr(part);
  size_t projectPart = FileNamePartOf(s.projectTitleName);
  if (projectPart == std::string::npos) {
    s.projectTitleName = kUntitledProject;
  } else {
    s.projectTitleName.erase(0, projectPart);
  }
  if (shown.empty()) shown = WindowTitleTextsRole()->UntitledText();
  const std::string extra = WindowTitleTextsRole()->ExtraName();
  std::string title = kProductWord;
  if (!extra.empty()) title += "/" + extra;
  title += " - (" + shown + "," + s.projectTitleName + ")";
  // Long names would overflow the caption: the title is cut to its limit.
  title = CutText(title, kMaxTitleLength);
  WindowHandle main = GetMainWindowHandle();
  if (platform::win::IsWindow(main)) platform::win::SetWindowText(main, title);
  return title;
}

int BuildResourcePath(int32_t stringId, const char* folder, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  std::string base = folder ? folder : "";
  if (!base.empty() && !IsSeparator(base.back())) base += '/';
  // The folder and its separator must leave room for at least one character
  // of the text and the terminator; otherwise the path would be a folder.
  if (base.size() + 2 > capacity) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, base.data(), base.size());
  return LoadNumberedString(static_cast<uint32_t>(stringId), out + base.size(),
                            static_cast<int>(capacity - base.size()));
}

int BuildResourcePath(int32_t stringId, const char* folder, std::string* out) {
  char buffer[kMaxResourcePath];
  int n = BuildResourcePath(stringId, folder, buffer, sizeof buffer);
  if (out) *out = buffer;
  return n;
}

void ResetWindowTitle() { WindowTitleState() = TitleState{}; }

}  // namespace command
