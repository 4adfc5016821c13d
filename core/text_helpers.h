// Small text, word and sorting helpers used throughout the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include "core/core_namespace.h"

namespace core {

// True for the white-space characters of the C locale (blank, tab, line ends).
bool IsWhiteSpace(char c);

// Copies `count` 32-bit words from `source` to `destination`, front to back.
void CopyWords(uint32_t* destination, const uint32_t* source, size_t count);

// Stores `value` into `count` 32-bit words.
void FillWords(uint32_t* destination, uint32_t value, size_t count);

// Skips white space, then copies characters into `destination` until white
// space, `stop`, the end of the text or `size` - 1 characters; terminates the
// destination. Returns the position just after the copied characters (the
// delimiter is not consumed).
const char* ReadToken(const char* source, char* destination, size_t size, char stop);

// The first position of `c` in `text`, or null; the terminator is never found.
const char* FindChar(const char* text, char c);
char* FindChar(char* text, char c);

// Re-entrant tokenizer over `*cursor`: null when the cursor is null or at the
// end of its text; else skips leading delimiters, ends the token at the next
// delimiter by overwriting it with a terminator and leaves the cursor just
// after it, or null when no delimiter follows. Returns the token.
char* NextToken(char** cursor, const char* delimiters);

// Compares `count` characters after upper-casing each; 0 when equal, else the
// difference of the first differing upper-cased characters. Reads all `count`
// characters of both texts: it does not stop at a terminator.
int CompareNoCase(const char* a, const char* b, size_t count);

// The first byte of the range that differs from `value`, or null.
const void* FindByteNot(const void* data, uint8_t value, size_t length);

// compare returns non-zero when item i sorts before item j; swap exchanges
// items i and j. Indices are 0-based.
using HeapCompareFn = int (*)(void* items, void* context, int32_t i, int32_t j);
using HeapSwapFn = void (*)(void* items, void* context, int32_t i, int32_t j);

// Sorts `count` items in place, ascending by compare. Not stable.
void HeapSort(void* items, void* context, int32_t count, HeapCompareFn compare, HeapSwapFn swap);

// One sift-down of the 1-based `position` over a heap of `heapSize` items.
void HeapSiftDown(int32_t position, void* items, void* context, int32_t heapSize, HeapSwapFn swap,
                  HeapCompareFn compare);

}  // namespace core
