// The text stream: the one channel through which molecule texts are read and
// written, either to a caller's buffered file or to one growable memory
// buffer. A single global switch picks the target, so a reader or writer takes
// a file handle and never needs to know whether the text is on disk, on the
// clipboard or on its way to a converter library.
//
// There is exactly one stream; it is not re-entrant. A memory read appends the
// text, begins memory mode, runs the reader with a null file, ends memory mode
// and detaches the buffer with the free flag. A memory write begins memory
// mode, runs the writer with a null file, ends memory mode and detaches the
// buffer without the flag (the caller then owns the text and frees it with
// FreeMemory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include "files/files_namespace.h"

namespace files {

struct TextStream {
  int32_t memoryMode = 0;       // 1: the operations use the buffer, 0: the file passed in
  char* bufferStart = nullptr;  // null when there is no buffer
  char* readCursor = nullptr;   // next byte to read in memory mode
  char* writeEnd = nullptr;     // end of the text; a zero byte always follows it
  char* capacityEnd = nullptr;  // end of the usable capacity
};

// Bytes by which the buffer grows at least.
inline constexpr size_t kStreamGrowth = 512;

void BeginMemoryTextStream();
void EndMemoryTextStream();
// Hands the buffer out (null when there is none) and forgets it, so that the
// next append starts a new buffer. With `freeIt` the buffer is released and
// the result is null. A kept buffer is freed by its new owner with FreeMemory.
char* DetachMemoryText(int32_t freeIt);

// One line into `destination` (at most size - 1 bytes); null at the end of the
// text. Memory mode: a CR, LF or zero byte ends the line and is not stored;
// a longer line comes back in pieces. File mode: as fgets (the LF kept).
char* ReadStreamLine(char* destination, int32_t size, std::FILE* file);
// One whole line, however long, without its line end (LF, CR LF, or in
// memory mode a lone CR); at most `limit` bytes are kept and the rest of the
// line is dropped. False at the end of the text.
bool ReadStreamFullLine(std::string* line, std::FILE* file, size_t limit);

// Nonzero after a read or write error of the file; always 0 in memory mode.
int32_t GetStreamError(std::FILE* file);

void AppendMemoryText(size_t n, const char* source);
// The zero-terminated text of a clipboard block.
void AppendClipboardText(const char* block);
void AppendStreamText(const char* text);
// Formatted output to the file, or in memory mode appended to the buffer.
// Answers the number of characters written (negative on a file error).
int StreamPrintf(std::FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
int StreamPutChar(int c, std::FILE* file);

// The stream record (tests).
const TextStream& GetTextStream();
// Bytes the buffer holds in all, its terminator reserve included (tests).
size_t GetStreamBufferSize();
// Detaches and frees any buffer left over and leaves file mode (workspace
// reset and tests).
void ResetTextStream();

}  // namespace files
