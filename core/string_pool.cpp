#include "core/string_pool.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error_frames.h"
#include "lexory/ids.h"

namespace core {

namespace {

// Offsets are 32-bit and the pool is one block: keep it below 2 GB.
inline constexpr size_t kMaxPoolSize = 0x7FFFFFFF;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct StringPoolData {
  std::vector<char> bytes;  // empty when there is no pool
  // Index from text to the offset of its first copy, so that interning does
  // not scan the pool. It answers exactly what a scan from the start would.
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> index;
};

StringPoolData& StringPoolState() {
  static StringPoolData state;
  return state;
}

}  // namespace

void InitStringPool() {
  StringPoolData& s = StringPoolState();
  s.index.clear();
  s.bytes.assign(1, '\0');
}

void FreeStringPool() {
  StringPoolData& s = StringPoolState();
  std::vector<char>().swap(s.bytes);
  s.index.clear();
}

const char* GetPooledString(uint32_t offset) {
  const std::vector<char>& bytes = StringPoolState().bytes;
  if (offset == 0 || offset >= bytes.size()) return "";
  return bytes.data() + offset;
}

uint32_t FindPooledString(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  const StringPoolData& s = StringPoolState();
  auto found = s.index.find(std::string_view(text));
  return found == s.index.end() ? 0 : found->second;
}

uint32_t AddPooledString(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  StringPoolData& s = StringPoolState();
  if (s.bytes.empty()) s.bytes.assign(1, '\0');
  size_t length = std::strlen(text);
  // Texts are only ever appended and nothing removes one, so the pool holds
  // no run of zero bytes that could take a text: it grows by exactly the
  // text and its terminator, and the text goes at the old end.
  size_t offset = s.bytes.size();
  if (length + 1 > kMaxPoolSize - offset) RaiseError(kErrOutOfMemory);
  try {
    s.bytes.insert(s.bytes.end(), text, text + length + 1);
    // The first copy of a text is the one a search from the start finds.
    s.index.try_emplace(std::string(text, length), static_cast<uint32_t>(offset));
  } catch (const std::bad_alloc&) {
    s.bytes.resize(offset);
    RaiseError(kErrOutOfMemory);
  }
  return static_cast<uint32_t>(offset);
}

uint32_t InternString(const char* text) {
  uint32_t offset = FindPooledString(text);
  return offset != 0 ? offset : AddPooledString(text);
}

uint32_t GetStringPoolSize() { return static_cast<uint32_t>(StringPoolState().bytes.size()); }

}  // namespace core
