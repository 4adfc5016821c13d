/*
 * Sends reads and writes of text either to the file passed in or to one growable block held in a
 * global record, as the mode flag decides. In memory mode writers funnel through AppendMemoryText,
 * which creates or enlarges the block, while the two line readers move a separate cursor towards
 * the end of the text. Appending ignores the mode, so text can be loaded before memory reading
 * begins. The block outlives the mode and must be detached or reset before unrelated text is
 * appended.
 */
#include "files/text_stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "lexory/ids.h"
#include "platform/text/format_text.h"

namespace files {

namespace {

TextStream g_stream;
// Counts the terminator's byte, so it is one more than the usable capacity, and 0 when no buffer
// exists.
size_t g_bufferSize = 0;

// The memory wrappers raise their own out-of-memory message when start-up has
// set one; without it they answer null and the stream raises the same number.

[[noreturn]] void RaiseOutOfMemory() {
  int32_t id = GetFileErrorIds().outOfMemory;
  RaiseError(id != 0 ? id : kErrOutOfMemory);
}

}  // namespace

// Rewinds reading to the start but discards nothing: text appended earlier is kept, and later
// output goes after it.
void BeginMemoryTextStream() {
  g_stream.memoryMode = 1;
  g_stream.readCursor = g_stream.bufferStart;
}

void EndMemoryTextStream() { g_stream.memoryMode = 0; }

// Forgets the buffer without touching the mode, so output while memory mode is still on would
// start a fresh block.
char* DetachMemoryText(int32_t freeIt) {
  char* buffer = g_stream.bufferStart;
  g_stream.bufferStart = nullptr;
  g_stream.readCursor = nullptr;
  g_stream.writeEnd = nullptr;
  g_stream.capacityEnd = nullptr;
  g_bufferSize = 0;
  if (freeIt != 0) {
    FreeMemory(buffer);
    return nullptr;
  }
  return buffer;
}

char* ReadStreamLine(char* destination, int32_t size, std::FILE* file) {
  if (g_stream.memoryMode == 0) {
    if (file == nullptr) return nullptr;
    return std::fgets(destination, size, file);
  }
  if (g_stream.bufferStart == nullptr || g_stream.readCursor == g_stream.writeEnd) return nullptr;
  if (size - 1 <= 0) {
    if (size > 0) destination[0] = '\0';
    return destination;
  }
  int32_t stored = 0;
  // With size 5, "abcdefg" and a line feed come back as "abcd", then "efg". No bounds test is
  // needed, because the zero byte at the end of the text stops the loop.
  while (stored < size - 1) {
    char c = *g_stream.readCursor;
    // The cursor stays on the terminator, so after a last line without a line end the next call
    // finds it at the end of the text and answers null.
    if (c == '\0') {
      destination[stored] = '\0';
      return destination;
    }
    ++g_stream.readCursor;
    if (c == '\r' || c == '\n') break;
    destination[stored++] = c;
  }
  destination[stored] = '\0';
  return destination;
}

bool ReadStreamFullLine(std::string* line, std::FILE* file, size_t limit) {
  line->clear();
  if (g_stream.memoryMode != 0) {
    if (g_stream.bufferStart == nullptr || g_stream.readCursor == g_stream.writeEnd) return false;
    const char* start = g_stream.readCursor;
    const char* end = start;
    while (end < g_stream.writeEnd && *end != '\r' && *end != '\n' && *end != '\0') ++end;
    // Only the stored copy is limited; the cursor still passes the whole line, so the next call
    // starts on a new one.
    line->assign(start, std::min(static_cast<size_t>(end - start), limit));
    // The line end is consumed; a zero byte stays, so the text ends there.
    g_stream.readCursor = const_cast<char*>(end);
    if (end < g_stream.writeEnd && *end != '\0') ++g_stream.readCursor;
    if (end < g_stream.writeEnd && *end == '\0') g_stream.readCursor = g_stream.writeEnd;
    return true;
  }
  if (file == nullptr) return false;
  char chunk[256];
  bool any = false;
  // A line of 600 characters arrives as 255, 255 and 90 plus its line feed. Reading goes on past
  // the limit to use up the line, and `any` tells an empty line from the end of the file.
  while (std::fgets(chunk, sizeof chunk, file) != nullptr) {
    any = true;
    size_t n = std::strlen(chunk);
    bool ended = n > 0 && chunk[n - 1] == '\n';
    if (ended) --n;
    if (line->size() < limit) line->append(chunk, std::min(n, limit - line->size()));
    if (ended) break;
  }
  if (!any) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

int32_t GetStreamError(std::FILE* file) {
  if (g_stream.memoryMode != 0 || file == nullptr) return 0;
  return std::ferror(file) != 0 ? 1 : 0;
}

// Even an append of 0 bytes creates the buffer, which makes an empty text distinct from no text.
void AppendMemoryText(size_t n, const char* source) {
  if (g_stream.bufferStart == nullptr) {
    size_t size = std::max(n, kStreamGrowth);
    // One byte beyond the asked size keeps room for the terminator even when
    // the first append fills the block.
    auto* block = static_cast<char*>(AllocateMemory(size + 1));
    if (block == nullptr) RaiseOutOfMemory();
    g_bufferSize = size + 1;
    g_stream.bufferStart = block;
    g_stream.readCursor = block;
    g_stream.writeEnd = block;
    g_stream.capacityEnd = block + size;
    block[0] = '\0';
  } else if (g_stream.writeEnd + n >= g_stream.capacityEnd) {
    size_t capacity = static_cast<size_t>(g_stream.capacityEnd - g_stream.bufferStart);
    // Starting with 10 bytes gives capacity 512; adding 502 more reaches it exactly, so capacity
    // grows to 1024 in a block of 1025 bytes.
    size_t newSize = capacity + std::max(n, kStreamGrowth);
    auto* block = static_cast<char*>(ReallocateMemory(g_stream.bufferStart, newSize + 1));
    if (block == nullptr) RaiseOutOfMemory();
    ptrdiff_t read = g_stream.readCursor - g_stream.bufferStart;
    ptrdiff_t write = g_stream.writeEnd - g_stream.bufferStart;
    g_stream.bufferStart = block;
    g_stream.readCursor = block + read;
    g_stream.writeEnd = block + write;
    g_stream.capacityEnd = block + newSize;
    g_bufferSize = newSize + 1;
  }
  if (n > 0) std::memcpy(g_stream.writeEnd, source, n);
  g_stream.writeEnd[n] = '\0';
  g_stream.writeEnd += n;
}

void AppendClipboardText(const char* block) {
  if (block == nullptr) return;
  AppendMemoryText(std::strlen(block), block);
}

void AppendStreamText(const char* text) {
  if (text == nullptr) return;
  AppendMemoryText(std::strlen(text), text);
}

int StreamPrintf(std::FILE* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written;
  if (g_stream.memoryMode == 0) {
    written = file != nullptr ? std::vfprintf(file, format, args) : -1;
  } else {
    // A long line (a long comment line) is kept whole, never cut.
    written = platform::FormatToSinkV(
        format, args, [](void*, const char* text, size_t length) { AppendMemoryText(length, text); }, nullptr);
  }
  va_end(args);
  return written;
}

int StreamPutChar(int c, std::FILE* file) {
  if (g_stream.memoryMode == 0) return file != nullptr ? std::fputc(c, file) : EOF;
  char byte = static_cast<char>(c);
  AppendMemoryText(1, &byte);
  // Answers as fputc does: byte 0xFF gives 255, which cannot be mistaken for EOF.
  return static_cast<unsigned char>(c);
}

const TextStream& GetTextStream() { return g_stream; }

size_t GetStreamBufferSize() { return g_bufferSize; }


void ResetTextStream() {
  DetachMemoryText(1);
  g_stream.memoryMode = 0;
}

}  // namespace files
