// The compiled string table: entries sorted by number, generated at build time.
#pragma once
#include <cstdint>

struct LexoryEntry {
  uint32_t number;
  const char* text;
  uint32_t length;
};

extern const LexoryEntry kLexoryTable[];
extern const uint32_t kLexoryTableSize;
