/*
 * Helpers without state of their own for scanning text, handling raw memory and sorting in place;
 * none allocates. The heap sort never touches the items itself but works on indices through the
 * caller's two callbacks.
 */
#include "core/text_helpers.h"

#include <cctype>
#include <cstring>

namespace core {

bool IsWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void CopyWords(uint32_t* destination, const uint32_t* source, size_t count) {
  for (size_t i = 0; i < count; ++i) destination[i] = source[i];
}

void FillWords(uint32_t* destination, uint32_t value, size_t count) {
  for (size_t i = 0; i < count; ++i) destination[i] = value;
}

const char* ReadToken(const char* source, char* destination, size_t size, char stop) {
  while (*source != '\0' && IsWhiteSpace(*source)) ++source;
  // No room even for a terminator: the destination stays untouched.
  if (size == 0) return source;
  size_t n = 0;
  // With stop ',' the text " ab,c" yields "ab" and returns ",c"; the caller must step over the
  // comma, or the next call yields an empty token.
  while (n + 1 < size && *source != '\0' && *source != stop && !IsWhiteSpace(*source))
    destination[n++] = *source++;
  destination[n] = '\0';
  return source;
}

const char* FindChar(const char* text, char c) {
  // strchr would match the terminator itself, so a zero character is refused first.
  if (text == nullptr || c == '\0') return nullptr;
  return std::strchr(text, c);
}

char* FindChar(char* text, char c) {
  return const_cast<char*>(FindChar(static_cast<const char*>(text), c));
}

// The text must be writable. "a,,b" gives "a", then "b"; if only delimiters remain, the token is
// empty rather than null.
char* NextToken(char** cursor, const char* delimiters) {
  char* p = *cursor;
  if (p == nullptr || *p == '\0') return nullptr;
  while (*p != '\0' && std::strchr(delimiters, *p) != nullptr) ++p;
  char* token = p;
  while (*p != '\0' && std::strchr(delimiters, *p) == nullptr) ++p;
  if (*p == '\0') {
    *cursor = nullptr;
  } else {
    *p = '\0';
    *cursor = p + 1;
  }
  return token;
}

int CompareNoCase(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int ca = std::toupper(static_cast<unsigned char>(a[i]));
    int cb = std::toupper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return 0;
}

const void* FindByteNot(const void* data, uint8_t value, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i)
    if (bytes[i] != value) return bytes + i;
  return nullptr;
}

void HeapSiftDown(int32_t position, void* items, void* context, int32_t heapSize, HeapSwapFn swap,
                  HeapCompareFn compare) {
  int32_t a = position;
  while (a <= heapSize / 2) {
    int32_t c = 2 * a;
    // Picks the child that sorts later; c < heapSize means a right child exists. Positions are
    // 1-based, hence the - 1 for the callbacks.
    if (c < heapSize && compare(items, context, c - 1, c) != 0) c = 2 * a + 1;
    if (compare(items, context, c - 1, a - 1) != 0) return;
    swap(items, context, c - 1, a - 1);
    a = c;
  }
}

void HeapSort(void* items, void* context, int32_t count, HeapCompareFn compare, HeapSwapFn swap) {
  if (count < 2) return;
  // Positions above count / 2 have no children, so building the heap starts there.
  for (int32_t a = count / 2; a >= 1; --a) HeapSiftDown(a, items, context, count, swap, compare);
  for (int32_t last = count - 1; last >= 1; --last) {
    // The root sorts last among the remaining items, so it moves to its final place and the heap
    // shrinks by one.
    swap(items, context, 0, last);
    HeapSiftDown(1, items, context, last, swap, compare);
  }
}

}  // namespace core
