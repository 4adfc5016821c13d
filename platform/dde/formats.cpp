#include "platform/dde/formats.h"

#include <map>
#include <mutex>
#include <vector>

namespace platform::dde {
namespace {

struct FormatTable {
  std::mutex lock;
  std::map<std::string, uint32_t> byName;  // by lower-case name
  std::vector<std::string> names;          // by number - kFirstRegisteredFormat
};

FormatTable& Table() {
  static FormatTable table;
  return table;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace

uint32_t RegisterFormat(std::string_view name) {
  if (name.empty() || name.size() > kMaxFormatName || name.find('\0') != std::string_view::npos)
    return 0;
  FormatTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  std::string key = Lower(name);
  auto found = table.byName.find(key);
  if (found != table.byName.end()) return found->second;
  if (table.names.size() > kLastRegisteredFormat - kFirstRegisteredFormat) return 0;
  uint32_t format = kFirstRegisteredFormat + static_cast<uint32_t>(table.names.size());
  table.names.emplace_back(name);
  table.byName.emplace(std::move(key), format);
  return format;
}

std::string FormatName(uint32_t format) {
  if (format < kFirstRegisteredFormat || format > kLastRegisteredFormat) return {};
  FormatTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  size_t index = format - kFirstRegisteredFormat;
  return index < table.names.size() ? table.names[index] : std::string();
}

}  // namespace platform::dde
