#include "platform/win/clipboard.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace platform::win {
namespace {

class MemoryClipboardStore : public ClipboardStore {
 public:
  void Replace(const std::vector<std::pair<uint32_t, ClipboardBytes>>& content) override {
    content_ = content;
  }
  std::optional<ClipboardBytes> Get(uint32_t format) override {
    for (const auto& [f, bytes] : content_)
      if (f == format) return bytes;
    return std::nullopt;
  }
  std::vector<uint32_t> Formats() override {
    std::vector<uint32_t> formats;
    for (const auto& entry : content_) formats.push_back(entry.first);
    return formats;
  }
  void Clear() { content_.clear(); }

 private:
  std::vector<std::pair<uint32_t, ClipboardBytes>> content_;
};

struct ClipboardData {
  ClipboardStore* store = nullptr;
  bool open = false;
  bool dirty = false;
  WindowHandle openedBy = 0;
  WindowHandle owner = 0;
  std::vector<std::pair<uint32_t, ClipboardBytes>> pending;
};

struct ClipboardModuleData {
  ClipboardData state;
  MemoryClipboardStore memory;
  std::map<std::string, uint32_t> formats;  // by upper-case name
  std::vector<std::string> names;           // by number - kFirstRegisteredFormat
};

ClipboardModuleData& ClipboardModule() {
  static ClipboardModuleData module;
  return module;
}
ClipboardData& ClipboardState() { return ClipboardModule().state; }

ClipboardStore& Store() { return ClipboardState().store ? *ClipboardState().store : ClipboardModule().memory; }

std::string UpperFormatName(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

uint32_t RegisterClipboardFormat(const std::string& name) {
  if (name.empty()) return 0;
  std::string key = UpperFormatName(name);
  auto it = ClipboardModule().formats.find(key);
  if (it != ClipboardModule().formats.end()) return it->second;
  if (ClipboardModule().names.size() >= 0x3FFF) return 0;  // the registered range is full
  uint32_t format = kFirstRegisteredFormat + static_cast<uint32_t>(ClipboardModule().names.size());
  ClipboardModule().names.push_back(name);
  ClipboardModule().formats[key] = format;
  return format;
}

std::string GetClipboardFormatName(uint32_t format) {
  if (format < kFirstRegisteredFormat) return {};
  size_t index = format - kFirstRegisteredFormat;
  return index < ClipboardModule().names.size() ? ClipboardModule().names[index] : std::string();
}

ClipboardStore* SetClipboardStore(ClipboardStore* store) {
  ClipboardStore* old = ClipboardState().store;
  ClipboardState().store = store;
  return old;
}

bool OpenClipboard(WindowHandle owner) {
  if (ClipboardState().open) return false;
  ClipboardState().open = true;
  ClipboardState().dirty = false;
  ClipboardState().openedBy = owner;
  ClipboardState().pending.clear();
  return true;
}

bool EmptyClipboard() {
  if (!ClipboardState().open) return false;
  ClipboardState().pending.clear();
  ClipboardState().dirty = true;
  ClipboardState().owner = ClipboardState().openedBy;
  return true;
}

bool SetClipboardData(uint32_t format, ClipboardBytes data) {
  if (!ClipboardState().open || format == 0) return false;
  if (format == CF_TEXT) {
    // Text is kept without its terminator, whoever set it.
    while (!data.empty() && data.back() == 0) data.pop_back();
  }
  auto& pending = ClipboardState().pending;
  auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& e) { return e.first == format; });
  if (it != pending.end())
    it->second = std::move(data);
  else
    pending.emplace_back(format, std::move(data));
  ClipboardState().dirty = true;
  return true;
}

bool CloseClipboard() {
  if (!ClipboardState().open) return false;
  ClipboardState().open = false;
  if (ClipboardState().dirty) Store().Replace(ClipboardState().pending);
  ClipboardState().pending.clear();
  ClipboardState().dirty = false;
  return true;
}

WindowHandle GetClipboardOwner() { return ClipboardState().owner; }

std::optional<ClipboardBytes> GetClipboardData(uint32_t format) { return Store().Get(format); }

bool IsClipboardFormatAvailable(uint32_t format) {
  std::vector<uint32_t> formats = Store().Formats();
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

bool SetClipboardText(WindowHandle owner, const std::string& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  SetClipboardData(CF_TEXT, ClipboardBytes(text.begin(), text.end()));
  return CloseClipboard();
}

std::optional<std::string> GetClipboardText() {
  std::optional<ClipboardBytes> bytes = GetClipboardData(CF_TEXT);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

void ResetClipboard() {
  ClipboardData fresh;
  ClipboardState() = fresh;
  ClipboardModule().memory.Clear();
}

}  // namespace platform::win
