/*
 * Stores values one after another in a single block of memory and reads them back, either as text
 * or as binary items. The append functions put data at the write cursor through AppendRaw, which
 * grows the block through ReserveValueBuffer; the read functions take data from the read cursor,
 * and a failed read of a value leaves that cursor where it was. The text flag picks the form
 * inside the functions, so a caller uses the same calls for both and must read items in the order
 * they were appended. The owns flag decides whether the block is freed with its header. Boolean
 * words come from one shared state, which holds the ids of the two word lists.
 */
#include "core/value_buffer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/settings_codecs.h"
#include "core/text_helpers.h"
#include "lexory/ids.h"

namespace core {

namespace {

constexpr size_t kInitialSize = 32;
constexpr size_t kMinimumGrowth = 32;
constexpr size_t kLargeValue = 65535;
constexpr size_t kNumberScan = 255;   // a number is scanned from at most this many characters
constexpr size_t kWordListWord = 64;  // choice and boolean words: 63 characters
constexpr size_t kStreamChunk = 65536;

// The module's state: the boolean word lists.
struct ValueBufferData {
  // These two ids are repeated in ResetValueBuffers, so change both places together.
  int32_t trueListId = 9680;
  int32_t falseListId = 9696;
  // GetBoolWord returns a pointer into this array, so its next call overwrites the word.
  char boolWord[kWordListWord] = {};
};

ValueBufferData& ValueBufferState() {
  static ValueBufferData state;
  return state;
}

bool IsText(const ValueBuffer* b) { return (b->flags & kValueBufferText) != 0; }
bool IsWordDelimiter(char c) { return IsWhiteSpace(c) || c == '(' || c == ')' || c == ',' || c == '='; }

// Callers use the result unchecked, because RaiseError leaves by an exception when the allocation
// fails.
void* AllocateOrRaise(size_t bytes) {
  void* block = AllocateMemory(bytes);
  if (!block) RaiseError(kErrOutOfMemory);
  return block;
}

// The end of what a reader may look at: in text form a zero byte ends the
// text even before the write cursor.
const char* End(const ValueBuffer* b) {
  // The cursor test comes first so that the subtraction for memchr below cannot go negative.
  if (!IsText(b) || b->read >= b->write) return b->write;
  const void* nul = std::memchr(b->read, 0, static_cast<size_t>(b->write - b->read));
  return nul ? static_cast<const char*>(nul) : b->write;
}

// Whether a reader stands at the end: the same test as read >= End(b), in
// constant time (End searches the rest of the buffer for its zero byte).
bool AtEnd(const ValueBuffer* b) { return b->read >= b->write || (IsText(b) && *b->read == '\0'); }

// Counts up to the write cursor in both forms; unlike End it does not stop at a zero byte in text.
size_t Unread(const ValueBuffer* b) { return b->write > b->read ? static_cast<size_t>(b->write - b->read) : 0; }

// Stores the low byte first whatever the machine's byte order: 0x01020304 becomes the bytes 04 03
// 02 01.
void PutU32(char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

uint32_t GetU32(const char* in) {
  uint32_t v = 0;
  // The step through unsigned char matters: a plain negative char would be sign-extended and set
  // the higher bits of the word.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return v;
}

// The bytes must not lie in this buffer's own block, because the reserve step may move that block
// before they are copied.
void AppendRaw(ValueBuffer* b, const void* bytes, size_t n) {
  ReserveValueBuffer(n, b);
  if (n > 0) std::memcpy(b->write, bytes, n);
  b->write += n;
  // The terminator sits at the write cursor but is not counted in the size; the next append
  // overwrites it. ReserveValueBuffer leaves room for it by holding one byte back.
  if (IsText(b)) *b->write = '\0';
}

void AppendText(ValueBuffer* b, const char* text) { AppendRaw(b, text, std::strlen(text)); }

void AppendWord32(ValueBuffer* b, uint32_t v) {
  char bytes[4];
  PutU32(bytes, v);
  AppendRaw(b, bytes, 4);
}

bool ReadWord32(ValueBuffer* b, uint32_t* v) {
  // Fewer than four bytes left: the cursor stays put, so the caller can report failure without
  // restoring anything.
  if (Unread(b) < 4) return false;
  *v = GetU32(b->read);
  b->read += 4;
  return true;
}

// Copies at most the next 255 characters of the text into `scan`.
void CopyNumberText(const ValueBuffer* b, char (&scan)[kNumberScan + 1]) {
  // The copy gives strtoll, strtoull and strtod a terminated string, since a binary or wrapped
  // block need not end in a zero byte.
  size_t n = std::min<size_t>(static_cast<size_t>(End(b) - b->read), kNumberScan);
  if (n > 0) std::memcpy(scan, b->read, n);
  scan[n] = '\0';
}

// A list element must be followed by the end, ',', white space or ')'.
bool EndsListElement(char c) { return c == '\0' || c == ',' || c == ')' || IsWhiteSpace(c); }

// Parses a decimal long at the read cursor; `used` is the count of
// characters it covers. False when there is none or it does not fit 32 bits.
bool ScanLong(const ValueBuffer* b, int32_t* value, size_t* used, char* next) {
  char scan[kNumberScan + 1];
  CopyNumberText(b, scan);
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  long long v = std::strtoll(scan, &end, 10);
  // The outputs are written after this test, so a failed scan leaves the caller's value unchanged.
  if (end == scan || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  *used = static_cast<size_t>(end - scan);
  *next = *end;
  return true;
}

// Hex counterpart of ScanLong. Blanks, one sign and an optional 0x prefix are accepted, and the
// value may fill all 32 bits, so FFFFFFFF gives -1.
bool ScanHex(const ValueBuffer* b, int32_t* value, size_t* used, char* next) {
  char scan[kNumberScan + 1];
  CopyNumberText(b, scan);
  const char* p = scan;
  while (IsWhiteSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // strtoull would itself skip blanks and take a sign; demanding a digit here rejects input such
  // as "--5" or "- 5".
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(p, &end, 16);
  if (errno == ERANGE || v > 0xFFFFFFFFull) return false;
  uint32_t word = static_cast<uint32_t>(v);
  // Negates modulo 2^32, so "-1" becomes 0xFFFFFFFF and then -1 as a signed value.
  if (negative) word = 0u - word;
  *value = static_cast<int32_t>(word);
  *used = static_cast<size_t>(end - scan);
  *next = *end;
  return true;
}

// Reads a word (grammar in the header) and hands its characters to `put`.
template <typename Put>
bool ReadWordInto(ValueBuffer* b, Put put) {
  const char* end = End(b);
  char* p = b->read;
  while (p < end && IsWhiteSpace(*p)) ++p;
  // Only blanks were left; the read cursor has not been moved over them.
  if (p >= end) return false;
  // A quoted word may hold delimiters and may be empty: "" succeeds with no characters. A missing
  // closing quote is tolerated, and the word then runs to the end.
  if (*p == '"') {
    ++p;
    while (p < end) {
      char c = *p++;
      if (c == '"') break;
      if (c == '\\') {
        // A backslash as the very last character is dropped.
        if (p >= end) break;
        c = *p++;
        // Only n has a special meaning after a backslash; another character stands for itself,
        // which is how a quote or a backslash gets into a word.
        if (c == 'n') c = '\n';
      }
      put(c);
    }
    b->read = p;
    return true;
  }
  char* start = p;
  while (p < end && !IsWordDelimiter(*p)) put(*p++);
  // For example, ",x" fails with the cursor still on the comma, so the caller has to consume the
  // separator itself.
  if (p == start) return false;  // a word that starts at a delimiter consumes nothing
  b->read = p;
  return true;
}

// A sink that keeps at most size - 1 characters and drops the rest.
struct BoundedSink {
  char* out;
  size_t size;
  size_t count = 0;
  void operator()(char c) {
    // Writing count + 1 < size keeps room for the terminator and is also false for size 0, where
    // size - 1 would wrap around.
    if (out && count + 1 < size) out[count++] = c;
  }
  void Finish() {
    if (out && size > 0) out[count] = '\0';
  }
};

// Binary form: the next zero-terminated item.
bool ReadBinaryString(ValueBuffer* b, char* out, size_t size) {
  // Besides rejecting control characters, this proves that a zero byte lies before the write
  // cursor, so the strlen below stays inside the data.
  if (!IsTextUntilNul(b->read, b->write)) return false;
  size_t length = std::strlen(b->read);
  if (out && size > 0) CopyText(out, size, b->read);
  // Skips the whole item even when the output was too small for it, which keeps the cursor on an
  // item boundary.
  b->read += length + 1;
  return true;
}

bool ReadListWord(ValueBuffer* b, char (&word)[kWordListWord]) { return ReadValueWord(b, word, sizeof word); }

}  // namespace

// ---- Making and freeing -------------------------------------------------------------

ValueBuffer::ValueBuffer(bool textForm) {
  data = static_cast<char*>(AllocateOrRaise(kInitialSize));
  // The limit stops one byte short of the block's end to leave space for the text terminator: 32
  // bytes hold 31 characters.
  limit = data + kInitialSize - 1;
  read = write = data;
  flags = kValueBufferOwnsData | (textForm ? kValueBufferText : 0);
}

// The block is taken as completely filled, so the first append of at least one byte goes through
// ReserveValueBuffer. An owned block must come from the program's memory functions, since it is
// later passed to ReallocateMemory or FreeMemory.
ValueBuffer::ValueBuffer(char* block, size_t length, bool textForm, bool owns) {
  data = block;
  read = data;
  write = limit = data + length;
  flags = (owns ? kValueBufferOwnsData : 0) | (textForm ? kValueBufferText : 0) |
          (length > kLargeValue ? kValueBufferLarge : 0);
}

ValueBuffer::~ValueBuffer() {
  if (flags & kValueBufferOwnsData) FreeMemory(data);
}

namespace {
ValueBuffer* NewHeader(char* block, size_t length, bool textForm, bool owns) {
  ValueBuffer* b = new (std::nothrow) ValueBuffer(block, length, textForm, owns);
  // The block is not freed here; after this error it still belongs to the caller.
  if (!b) RaiseError(kErrOutOfMemory);
  return b;
}
}  // namespace

// The buffer takes over the text, which must be non-null and zero-terminated because its length is
// measured here.
ValueBuffer* NewTextValueBuffer(char* text) { return NewHeader(text, std::strlen(text), true, true); }
// The caller keeps the text and must keep it alive while the buffer uses it; growing switches the
// buffer to its own copy.
ValueBuffer* WrapTextAsValueBuffer(char* text) { return NewHeader(text, std::strlen(text), true, false); }
ValueBuffer* NewBytesValueBuffer(char* bytes, size_t length) { return NewHeader(bytes, length, false, true); }
ValueBuffer* WrapBytesAsValueBuffer(char* bytes, size_t length) { return NewHeader(bytes, length, false, false); }

void FreeValueBuffer(ValueBuffer* buffer) { delete buffer; }

void FreeValueBufferHeader(ValueBuffer* buffer) {
  if (!buffer) return;
  // With the flag cleared the destructor leaves the block alone, so whoever holds the data pointer
  // must free it.
  buffer->flags &= ~kValueBufferOwnsData;
  delete buffer;
}

// Hands the block to the caller and deletes the header. For a wrapped buffer that has grown, the
// result is the buffer's copy and not the block that was wrapped.
char* DetachValueBufferData(ValueBuffer* buffer) {
  if (!buffer) return nullptr;
  char* data = buffer->data;
  buffer->flags &= ~kValueBufferOwnsData;
  delete buffer;
  return data;
}

// Keeps the block and its capacity, so a buffer can be refilled without a new allocation.
void ClearValueBuffer(ValueBuffer* buffer) {
  buffer->read = buffer->write = buffer->data;
  if (IsText(buffer) && buffer->data) *buffer->data = '\0';
}

void RewindValueBuffer(ValueBuffer* buffer) { buffer->read = buffer->data; }

bool IsTextValueBuffer(const ValueBuffer* buffer) { return IsText(buffer); }

// Counts everything written, including what has already been read; GetValueBufferUnread gives the
// remainder.
size_t GetValueBufferSize(const ValueBuffer* buffer) { return static_cast<size_t>(buffer->write - buffer->data); }

size_t GetValueBufferUnread(const ValueBuffer* buffer) { return Unread(buffer); }

// In text form, trailing white space counts as the end, so a loop over values stops cleanly after
// the last one. In binary form a blank is data like any other byte.
bool IsValueBufferAtEnd(const ValueBuffer* buffer) {
  if (!buffer) return true;
  if (!IsText(buffer)) return buffer->read >= buffer->write;
  const char* end = End(buffer);
  for (const char* p = buffer->read; p < end; ++p)
    if (!IsWhiteSpace(*p)) return false;
  return true;
}

// Makes sure n bytes fit at the write cursor. The block may move, so pointers into it taken
// earlier are invalid afterwards; the buffer's own cursors are rebuilt from offsets.
void ReserveValueBuffer(size_t n, ValueBuffer* buffer) {
  ValueBuffer* b = buffer;
  size_t free = b->limit > b->write ? static_cast<size_t>(b->limit - b->write) : 0;
  if (n <= free) return;
  size_t used = static_cast<size_t>(b->write - b->data);
  size_t readOffset = static_cast<size_t>(b->read - b->data);
  // The limit is the block's last byte, hence the plus one to get its size.
  size_t capacity = static_cast<size_t>(b->limit - b->data) + 1;
  // Keeps the sums below from wrapping around, which would yield a block that is too small.
  if (n > (SIZE_MAX / 4) - used) RaiseError(kErrOutOfMemory);
  // Grow by at least 32 bytes, and by half the block, so that a buffer filled
  // piece by piece is copied a bounded number of times.
  size_t wanted = std::max({used + n + 1, capacity + std::max(n, kMinimumGrowth), capacity + capacity / 2});
  char* block;
  if (b->flags & kValueBufferOwnsData) {
    block = static_cast<char*>(ReallocateMemory(b->data, wanted));
    if (!block) RaiseError(kErrOutOfMemory);  // the old block stays valid
  } else {
    // A wrapped block is not ours to resize: continue in an owned copy.
    block = static_cast<char*>(AllocateOrRaise(wanted));
    if (used > 0) std::memcpy(block, b->data, used);
    b->flags |= kValueBufferOwnsData;
  }
  b->data = block;
  b->write = block + used;
  b->read = block + readOffset;
  b->limit = block + wanted - 1;
  if (IsText(b)) *b->write = '\0';
  if (wanted > kLargeValue) b->flags |= kValueBufferLarge;
  else b->flags &= ~kValueBufferLarge;
}

// Overwrites the first four bytes with the total size, so the caller must have appended four
// placeholder bytes beforehand. The length counts itself, as ReadValueItem expects: placeholder
// plus one double stores 12.
void StoreValueBufferLength(ValueBuffer* buffer) {
  size_t size = GetValueBufferSize(buffer);
  if (size >= 4) PutU32(buffer->data, static_cast<uint32_t>(size));
}

// Writes a length word and then the data. This length does not count itself, unlike the one from
// StoreValueBufferLength; ReadValueBufferFromStream reads this layout. An empty buffer writes
// nothing at all.
void WriteValueBufferToFile(int32_t fileHandle, const char* fileName, ValueBuffer* buffer) {
  size_t size = GetValueBufferSize(buffer);
  if (size == 0) return;
  if (size > 0xFFFFFFFFu) RaiseError(kErrWriteFile, fileName);
  char length[4];
  PutU32(length, static_cast<uint32_t>(size));
  // With the write id switched off the wrapper answers a short count; a short
  // record is still a failed write.
  if (WriteFileChecked(fileHandle, length, 4, fileName) != 4 ||
      WriteFileChecked(fileHandle, buffer->data, size, fileName) != size)
    RaiseError(kErrWriteFile, fileName);
}

// Returns a binary buffer owned by the caller. It is empty at the end of the stream or for an
// empty record, and null when the record is damaged or a numbered error arises, which is not
// passed on.
ValueBuffer* ReadValueBufferFromStream(std::FILE* stream) {
  std::unique_ptr<ValueBuffer> buffer;
  ErrorFrame frame;
  try {
    buffer = std::make_unique<ValueBuffer>(false);
    char word[4];
    size_t got = std::fread(word, 1, 4, stream);
    // No bytes at all is a regular end of the stream; one to three bytes is a torn length word.
    if (got > 0 && got < 4) RaiseError(kRecordCutShort, static_cast<long>(got));
    if (got == 4) {
      uint32_t length = GetU32(word);
      if (length == 0) {
        std::fread(word, 1, 4, stream);  // an empty record carries one more word
      } else {
        // Read in bounded pieces: a damaged length never allocates more than
        // what the stream actually holds.
        size_t arrived = 0;
        while (arrived < length) {
          size_t chunk = std::min<size_t>(length - arrived, kStreamChunk);
          ReserveValueBuffer(chunk, buffer.get());
          // Reads straight into the space just reserved, so the write cursor has to be advanced by
          // hand by the count that arrived.
          size_t n = std::fread(buffer->write, 1, chunk, stream);
          buffer->write += n;
          arrived += n;
          if (n < chunk) break;
        }
        if (arrived < length)
          RaiseError(kRecordBeyondData, static_cast<long>(length), static_cast<long>(arrived));
        buffer->read = buffer->data;
      }
    }
  } catch (const NumberedError&) {
    buffer.reset();
  }
  // Reached on both paths, so the frame is popped whether or not an error was caught.
  PopErrorFrame(0);
  return buffer.release();
}

// ---- Appending ---------------------------------------------------------------------------

void AppendValueLong(ValueBuffer* buffer, int32_t value) {
  if (!IsText(buffer)) return AppendWord32(buffer, static_cast<uint32_t>(value));
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  AppendText(buffer, text);
}

void AppendValueShort(ValueBuffer* buffer, uint16_t value) {
  // Binary form widens the short to a 32-bit word, so it is read back with ReadValueLong.
  if (!IsText(buffer)) return AppendWord32(buffer, value);
  char text[8];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  AppendText(buffer, text);
}

void AppendValueDouble(ValueBuffer* buffer, double value) {
  if (!IsText(buffer)) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    // The low half goes first; ReadValueDouble joins the halves in the same order.
    AppendWord32(buffer, static_cast<uint32_t>(bits));
    AppendWord32(buffer, static_cast<uint32_t>(bits >> 32));
    return;
  }
  char text[40];
  // Text keeps seven significant digits, so 0.123456789 is written as 0.1234568, while binary form
  // keeps the exact bits.
  std::snprintf(text, sizeof text, "%.7g", value);
  AppendText(buffer, text);
}

void AppendValueBool(ValueBuffer* buffer, int32_t value) {
  // Binary form stores the value as given, so 5 stays 5; in text any nonzero value becomes the
  // true word.
  if (!IsText(buffer)) return AppendWord32(buffer, static_cast<uint32_t>(value));
  AppendText(buffer, GetBoolWord(value));
}

// Text form stores the word at this index of the list and binary form the index itself;
// ReadValueChoice needs the same list id to turn the word back.
void AppendValueChoice(ValueBuffer* buffer, int32_t index, int32_t listId) {
  if (!IsText(buffer)) return AppendWord32(buffer, static_cast<uint32_t>(index));
  std::string word;
  LoadListWord(&word, index, listId, 0);
  AppendText(buffer, word.c_str());
}

void AppendValueString(ValueBuffer* buffer, const char* text) {
  if (!text) text = "";
  // The extra byte in binary form is the zero that ends the item for the reader. Text is added
  // without quotes or escapes, so ReadValueWord would stop at a blank inside it.
  AppendRaw(buffer, text, std::strlen(text) + (IsText(buffer) ? 0 : 1));
}

void AppendValueSeparator(ValueBuffer* buffer) {
  // Binary items are delimited by their size or a zero byte, so they need no separator.
  if (IsText(buffer)) AppendText(buffer, ", ");
}

// Adds a single byte in both forms, with no widening to a 32-bit word.
void AppendValueChar(ValueBuffer* buffer, char c) { AppendRaw(buffer, &c, 1); }

void AppendValueBytes(ValueBuffer* buffer, const void* bytes, size_t count) { AppendRaw(buffer, bytes, count); }

// ---- Reading ----------------------------------------------------------------------------------

bool ReadValueLong(ValueBuffer* buffer, int32_t* value) {
  if (!IsText(buffer)) {
    uint32_t v;
    if (!ReadWord32(buffer, &v)) return false;
    *value = static_cast<int32_t>(v);
    return true;
  }
  size_t used;
  char next;
  if (!ScanLong(buffer, value, &used, &next)) return false;
  buffer->read += used;
  return true;
}

bool ReadValueListLong(ValueBuffer* buffer, int32_t* value) {
  if (!IsText(buffer)) return ReadValueLong(buffer, value);
  // Scans into a local so that a number with a bad follower, such as "12abc", leaves the caller's
  // value unchanged.
  int32_t v;
  size_t used;
  char next;
  if (!ScanLong(buffer, &v, &used, &next) || !EndsListElement(next)) return false;
  *value = v;
  buffer->read += used;
  return true;
}

bool IsNextValueLong(const ValueBuffer* buffer) {
  // Binary bytes carry no type, so there is nothing to recognise.
  if (!IsText(buffer)) return false;
  int32_t v;
  size_t used;
  char next;
  return ScanLong(buffer, &v, &used, &next) && EndsListElement(next);
}

bool ReadValueHex(ValueBuffer* buffer, int32_t* value) {
  if (!IsText(buffer)) return ReadValueLong(buffer, value);
  int32_t v;
  size_t used;
  char next;
  if (!ScanHex(buffer, &v, &used, &next) || !EndsListElement(next)) return false;
  *value = v;
  buffer->read += used;
  return true;
}

bool ReadValueDouble(ValueBuffer* buffer, double* value) {
  if (!IsText(buffer)) {
    uint32_t low, high;
    // Both words are checked for at once; otherwise a short item could lose its first half before
    // the failure shows.
    if (Unread(buffer) < 8) return false;
    ReadWord32(buffer, &low);
    ReadWord32(buffer, &high);
    uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
    std::memcpy(value, &bits, 8);
    return true;
  }
  char scan[kNumberScan + 1];
  CopyNumberText(buffer, scan);
  char* end = nullptr;
  double v = std::strtod(scan, &end);
  if (end == scan) return false;
  *value = v;
  buffer->read += end - scan;
  return true;
}

// Copies all the bytes or none, without conversion and without stopping at a zero byte, in either
// form.
bool ReadValueBytes(ValueBuffer* buffer, void* bytes, size_t count) {
  if (Unread(buffer) < count) return false;
  if (count > 0) std::memcpy(bytes, buffer->read, count);
  buffer->read += count;
  return true;
}

// A word too long for the output is cut but still consumed whole, so the next read starts behind
// it.
bool ReadValueWord(ValueBuffer* buffer, char* out, size_t size) {
  BoundedSink sink{out, size};
  bool ok = ReadWordInto(buffer, [&](char c) { sink(c); });
  sink.Finish();
  return ok;
}

bool ReadValueWord(ValueBuffer* buffer, std::string* out) {
  out->clear();
  return ReadWordInto(buffer, [&](char c) { *out += c; });
}

// Takes everything up to the end, inner and trailing blanks included. If the text starts with a
// quote it takes what lies up to the next quote, where a backslash is an ordinary character,
// unlike in ReadValueWord.
bool ReadValueRest(ValueBuffer* buffer, char* out, size_t size) {
  BoundedSink sink{out, size};
  const char* end = End(buffer);
  char* p = buffer->read;
  while (p < end && IsWhiteSpace(*p)) ++p;
  if (p >= end) {
    // Terminates the output, so it holds an empty string even though the read failed.
    sink.Finish();
    return false;
  }
  if (*p == '"') {
    ++p;
    while (p < end && *p != '"') sink(*p++);
    if (p < end) ++p;  // the closing quote
  } else {
    while (p < end) sink(*p++);
  }
  buffer->read = p;
  sink.Finish();
  return true;
}

bool ReadValueString(ValueBuffer* buffer, char* out, size_t size) {
  if (IsText(buffer)) return ReadValueWord(buffer, out, size);
  return ReadBinaryString(buffer, out, size);
}

bool ReadValueText(ValueBuffer* buffer, char* out, size_t size) {
  if (IsText(buffer)) return ReadValueRest(buffer, out, size);
  return ReadBinaryString(buffer, out, size);
}

bool ReadValueChoice(ValueBuffer* buffer, int32_t* index, int32_t listId) {
  // The binary index is passed on as stored, without a check against the list.
  if (!IsText(buffer)) return ReadValueLong(buffer, index);
  char* start = buffer->read;
  char word[kWordListWord];
  int32_t position = ReadListWord(buffer, word) ? FindListWord(listId, word) : -1;
  if (position < 0) {
    // The word may have been read and then not found; going back lets the caller try it as
    // something else.
    buffer->read = start;
    return false;
  }
  *index = position;
  return true;
}

bool ReadValueBool(ValueBuffer* buffer, int32_t* value) {
  if (!IsText(buffer)) return ReadValueLong(buffer, value);
  char* start = buffer->read;
  char word[kWordListWord];
  if (ReadListWord(buffer, word)) {
    // Any word of the list counts, not just the first one, which AppendValueBool writes.
    if (FindListWord(ValueBufferState().trueListId, word) >= 0) return (*value = 1), true;
    if (FindListWord(ValueBufferState().falseListId, word) >= 0) return (*value = 0), true;
  }
  buffer->read = start;
  return false;
}

// Moves one string between buffers of any form: the source's form decides how it is read and the
// destination's how it is stored. A quoted text word arrives without its quotes and escapes.
bool CopyValueString(ValueBuffer* source, ValueBuffer* destination) {
  if (IsText(source)) {
    std::string word;
    if (!ReadValueWord(source, &word)) return false;
    AppendValueString(destination, word.c_str());
    return true;
  }
  size_t unread = Unread(source);
  // The terminator must be found within the unread bytes before the string is built from them,
  // since that construction runs to the first zero.
  const void* nul = unread ? std::memchr(source->read, 0, unread) : nullptr;
  if (!nul) return false;
  std::string item(source->read);
  source->read += item.size() + 1;
  AppendValueString(destination, item.c_str());
  return true;
}

// Cuts off the next record, or in text form the next line, as a new buffer that the caller frees.
// Null means that nothing was left or the record was damaged; after damage the cursor is back at
// the start.
ValueBuffer* ReadValueItem(ValueBuffer* buffer) {
  std::unique_ptr<ValueBuffer> item;
  char* start = buffer->read;
  ErrorFrame frame;
  try {
    if (!IsText(buffer)) {
      size_t unread = Unread(buffer);
      if (unread > 0 && unread < 4) RaiseError(kRecordCutShort, static_cast<long>(unread));
      int32_t length = 0;
      if (unread >= 4) {
        ReadValueListLong(buffer, &length);
        // The length counts itself: below 4 the record would have a negative
        // size, and beyond what remains it would read past the data.
        if (length < 4) RaiseError(kRecordTooShort, static_cast<long>(length));
        if (static_cast<size_t>(length) > unread)
          RaiseError(kRecordBeyondData, static_cast<long>(length), static_cast<long>(unread));
        item = std::make_unique<ValueBuffer>(false);
        // The length word has already been consumed: a stored length of 12 copies 8 bytes, and a
        // length of 4 gives an empty item.
        AppendRaw(item.get(), buffer->read, static_cast<size_t>(length) - 4);
        buffer->read += length - 4;
      }
    } else if (!AtEnd(buffer)) {
      item = std::make_unique<ValueBuffer>(true);
      const char* end = End(buffer);
      const char* p = buffer->read;
      const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      // The newline is left out of the item but skipped in the source. A blank line therefore
      // gives an empty item, not null.
      const char* stop = lineEnd ? lineEnd : end;
      AppendRaw(item.get(), p, static_cast<size_t>(stop - p));
      buffer->read = const_cast<char*>(lineEnd ? lineEnd + 1 : end);
    }
  } catch (const NumberedError&) {
    item.reset();
    buffer->read = start;
  }
  PopErrorFrame(0);
  return item.release();
}

// The zero returned at the end looks the same as a zero byte in binary data, so binary callers
// need GetValueBufferUnread to tell them apart.
char ValueBufferNextChar(ValueBuffer* buffer) {
  if (AtEnd(buffer)) return '\0';
  return *buffer->read++;
}

char ValueBufferPeekChar(const ValueBuffer* buffer) {
  if (AtEnd(buffer)) return '\0';
  return *buffer->read;
}

// At the end ValueBufferNextChar does not advance, so calling this after its final zero steps back
// over the last real character.
void ValueBufferUnreadChar(ValueBuffer* buffer) {
  if (buffer->read > buffer->data) --buffer->read;
}

void ValueBufferPushBackChar(ValueBuffer* buffer, char c) {
  // Writes into the block itself, which for a wrapped buffer is the caller's memory. At the very
  // start there is no room and the character is dropped.
  if (buffer->read > buffer->data) *--buffer->read = c;
}

void ValueBufferSkipBlanks(ValueBuffer* buffer) {
  const char* end = End(buffer);
  while (buffer->read < end && IsWhiteSpace(*buffer->read)) ++buffer->read;
}

// ---- Helpers -------------------------------------------------------------------------------------

size_t TextLength(const char* text) { return text ? std::strlen(text) : 0; }

// Returns the number of characters copied, without the terminator: "abcdef" into size 5 stores
// "abcd" and returns 4. A null source gives an empty string.
size_t CopyText(char* destination, size_t size, const char* source) {
  if (!destination || size == 0) return 0;
  size_t n = 0;
  if (source)
    while (n + 1 < size && source[n]) {
      destination[n] = source[n];
      ++n;
    }
  destination[n] = '\0';
  return n;
}

bool IsTextUntilNul(const char* text, const char* end) {
  for (const char* p = text; p < end; ++p) {
    if (*p == '\0') return true;
    // Tabs, line ends and other control characters that count as white space are allowed within
    // text.
    if (std::iscntrl(static_cast<unsigned char>(*p)) && !IsWhiteSpace(*p)) return false;
  }
  return false;
}

// Changes the words for every buffer, since the ids live in the shared state.
void SetBoolWordIds(int32_t trueListId, int32_t falseListId) {
  ValueBufferState().trueListId = trueListId;
  ValueBufferState().falseListId = falseListId;
}

const char* GetBoolWord(int32_t flag) {
  ValueBufferData& s = ValueBufferState();
  std::string word;
  LoadListWord(&word, 0, flag ? s.trueListId : s.falseListId, 0);
  // The word is copied out of the local string, which dies on return, and is cut to 63 characters.
  CopyText(s.boolWord, sizeof s.boolWord, word.c_str());
  return s.boolWord;
}

void ResetValueBuffers() {
  ValueBufferData& s = ValueBufferState();
  s.trueListId = 9680;
  s.falseListId = 9696;
  s.boolWord[0] = '\0';
}

}  // namespace core
