// The exported interface of libLexory.so. The workbench binds these by name.
#include <algorithm>
#include <cstring>

#include "lexory_table.h"

#define LEXORY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
const LexoryEntry* Find(uint32_t number) {
  const LexoryEntry* end = kLexoryTable + kLexoryTableSize;
  const LexoryEntry* it = std::lower_bound(
      kLexoryTable, end, number, [](const LexoryEntry& e, uint32_t n) { return e.number < n; });
  return (it != end && it->number == number) ? it : nullptr;
}
}  // namespace

// Copies string `number` into buffer (at most size - 1 characters, always
// terminated when size > 0) and returns the number of characters copied.
// A number without a string gives an empty text and 0.
LEXORY_EXPORT int LexoryLoadString(uint32_t number, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const LexoryEntry* entry = Find(number);
  if (entry == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  size_t n = std::min<size_t>(entry->length, static_cast<size_t>(size - 1));
  std::memcpy(buffer, entry->text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// The numbers that hold a string, in ascending order, for listings and checks.
LEXORY_EXPORT int LexoryStringCount() { return static_cast<int>(kLexoryTableSize); }

LEXORY_EXPORT uint32_t LexoryStringNumberAt(int index) {
  if (index < 0 || static_cast<uint32_t>(index) >= kLexoryTableSize) return 0;
  return kLexoryTable[index].number;
}
