// The carrier of command-language values: a growable block read and written
// through cursors, in one of two forms chosen when it is made.
//
// Text form: values are words and numbers separated by ", " (script lines,
// DDE text); the content is always followed by a zero byte.
//   reading  numbers "%ld", "%lg", "%lx" after optional white space, from at
//            most the next 255 characters; list elements (ReadValueListLong,
//            ReadValueHex) must be followed by the end, ',', white space or
//            ')'. A word is a double-quoted string (a backslash escapes the
//            next character, backslash-n is a newline; a missing closing quote
//            ends it at the end) or a bare word running to white space or one
//            of ( ) , = (not consumed). A zero byte ends the text.
//   writing  longs "%ld", doubles "%.7lg", 16-bit values "%d" of the unsigned
//            value, choices as words, booleans as the first word of the true
//            or false list, strings as they are.
// Binary form (the "Quelmar Binary" clipboard format, compiled scripts):
// longs, 16-bit values (widened) and booleans as 4 little-endian bytes,
// doubles as 8, choices as a 4-byte index, strings as their characters and a
// zero byte. A nested record is a 32-bit length that counts itself, then
// length - 4 bytes.
//
// Readers answer success and leave the read cursor where it was on failure;
// only growth raises (out of memory, 12496), and the record readers raise on
// damaged lengths (15400 to 15402).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include "core/core_namespace.h"

namespace core {

inline constexpr uint32_t kValueBufferLarge = 0x1;     // the block exceeds 65,535 bytes
inline constexpr uint32_t kValueBufferText = 0x2;      // text form
inline constexpr uint32_t kValueBufferOwnsData = 0x4;  // the buffer frees its block

struct ValueBuffer {
  // A new owned buffer of 32 bytes in the chosen form (raises 12496 when the
  // block cannot be had).
  explicit ValueBuffer(bool textForm);
  // Over an existing block of `length` content bytes; with `owns` the block
  // (from AllocateMemory) is taken over. The New*/Wrap* functions below use it.
  ValueBuffer(char* block, size_t length, bool textForm, bool owns);
  ~ValueBuffer();
  ValueBuffer(const ValueBuffer&) = delete;
  ValueBuffer& operator=(const ValueBuffer&) = delete;

  char* data = nullptr;   // start of the block
  char* limit = nullptr;  // last usable byte of the block (one past it for a wrapped binary block)
  char* read = nullptr;   // read cursor
  char* write = nullptr;  // write cursor; data..write is the content
  uint32_t flags = 0;
};

// ---- Making and freeing -----------------------------------------------------------
// Buffers from these functions are freed with FreeValueBuffer (or the header
// alone with FreeValueBufferHeader); taken-over blocks must come from
// AllocateMemory, and detached blocks are freed with FreeMemory.

ValueBuffer* NewTextValueBuffer(char* text);
ValueBuffer* WrapTextAsValueBuffer(char* text);
ValueBuffer* NewBytesValueBuffer(char* bytes, size_t length);
ValueBuffer* WrapBytesAsValueBuffer(char* bytes, size_t length);
// Frees the block (when the buffer owns it) and the header; null is ignored.
void FreeValueBuffer(ValueBuffer* buffer);
// Frees the header only; an owned block is left to whoever holds it.
void FreeValueBufferHeader(ValueBuffer* buffer);
// Frees the header and hands the block to the caller.
char* DetachValueBufferData(ValueBuffer* buffer);

void ClearValueBuffer(ValueBuffer* buffer);
void RewindValueBuffer(ValueBuffer* buffer);
bool IsTextValueBuffer(const ValueBuffer* buffer);
size_t GetValueBufferSize(const ValueBuffer* buffer);
size_t GetValueBufferUnread(const ValueBuffer* buffer);
// A null buffer, nothing unread (binary) or only white space left (text).
bool IsValueBufferAtEnd(const ValueBuffer* buffer);
// Makes room for `n` more bytes (a wrapped block is copied into an owned one).
void ReserveValueBuffer(size_t n, ValueBuffer* buffer);
// Writes the written size into the first 32-bit word (records that reserve it).
void StoreValueBufferLength(ValueBuffer* buffer);
// Writes the buffer as a file record: a 32-bit length and the bytes; an
// empty buffer writes nothing. Raises the write error with the file name.
void WriteValueBufferToFile(int32_t fileHandle, const char* fileName, ValueBuffer* buffer);
// Reads one file record into a new binary buffer: empty at the end of the
// stream or for a record of length 0 (whose following word is dropped). A
// record cut short raises 15401 or 15402; nothing is allocated beyond the
// bytes that actually arrive.
ValueBuffer* ReadValueBufferFromStream(std::FILE* stream);

// ---- Appending ----------------------------------------------------------------------

void AppendValueLong(ValueBuffer* buffer, int32_t value);
void AppendValueShort(ValueBuffer* buffer, uint16_t value);
void AppendValueDouble(ValueBuffer* buffer, double value);
void AppendValueBool(ValueBuffer* buffer, int32_t value);
// The word at `index` of the numbered list `listId` (text), or the index.
void AppendValueChoice(ValueBuffer* buffer, int32_t index, int32_t listId);
void AppendValueString(ValueBuffer* buffer, const char* text);
void AppendValueSeparator(ValueBuffer* buffer);
void AppendValueChar(ValueBuffer* buffer, char c);
void AppendValueBytes(ValueBuffer* buffer, const void* bytes, size_t count);

// ---- Reading ------------------------------------------------------------------------

bool ReadValueLong(ValueBuffer* buffer, int32_t* value);
bool ReadValueListLong(ValueBuffer* buffer, int32_t* value);
bool IsNextValueLong(const ValueBuffer* buffer);
bool ReadValueHex(ValueBuffer* buffer, int32_t* value);
bool ReadValueDouble(ValueBuffer* buffer, double* value);
bool ReadValueBytes(ValueBuffer* buffer, void* bytes, size_t count);
// At most size - 1 characters go into `out` (always terminated when size > 0);
// the rest of the word is consumed. False when no word is there (the end, or
// a bare word of no characters); an empty quoted string is a word.
bool ReadValueWord(ValueBuffer* buffer, char* out, size_t size);
bool ReadValueWord(ValueBuffer* buffer, std::string* out);
// After white space, a quoted string without escapes, or the rest of the text.
bool ReadValueRest(ValueBuffer* buffer, char* out, size_t size);
// Text: ReadValueWord. Binary: the next zero-terminated item, when it holds no
// control characters other than white space.
bool ReadValueString(ValueBuffer* buffer, char* out, size_t size);
// Text: ReadValueRest. Binary: as ReadValueString.
bool ReadValueText(ValueBuffer* buffer, char* out, size_t size);
bool ReadValueChoice(ValueBuffer* buffer, int32_t* index, int32_t listId);
bool ReadValueBool(ValueBuffer* buffer, int32_t* value);
// Moves the next word (text) or zero-terminated item (binary) to `destination`.
bool CopyValueString(ValueBuffer* source, ValueBuffer* destination);
// The next record (binary) or the rest of the line (text) as a new buffer the
// caller frees; null at the end. A binary length below 4 raises 15400, one
// beyond the data 15401, a length cut short 15402; the source is then unread.
ValueBuffer* ReadValueItem(ValueBuffer* buffer);

// Character steps at the read cursor; NextChar and PeekChar give 0 at the end.
char ValueBufferNextChar(ValueBuffer* buffer);
char ValueBufferPeekChar(const ValueBuffer* buffer);
void ValueBufferUnreadChar(ValueBuffer* buffer);
void ValueBufferPushBackChar(ValueBuffer* buffer, char c);
void ValueBufferSkipBlanks(ValueBuffer* buffer);

// ---- Helpers --------------------------------------------------------------------------

size_t TextLength(const char* text);
// Copies at most size - 1 characters and terminates; returns the count.
size_t CopyText(char* destination, size_t size, const char* source);
// A zero byte comes before `end` and before any control character other than
// white space.
bool IsTextUntilNul(const char* text, const char* end);

// The word lists of booleans (start-up passes 9680 and 9696).
void SetBoolWordIds(int32_t trueListId, int32_t falseListId);
// The first word of the true list (flag set) or the false list, in a buffer
// shared by all calls.
const char* GetBoolWord(int32_t flag);

// Puts the module back to its start state (tests).
void ResetValueBuffers();

}  // namespace core
