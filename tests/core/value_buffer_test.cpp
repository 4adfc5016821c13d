// The value buffer: both forms, the text grammar, growth, records and damaged
// record lengths.
#include "core/value_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/string_library.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace {


// Pairs of report id and text in order of arrival. They are global because the recorder is handed
// over as a plain function, which can capture nothing. SetUp empties the list, and a test that
// counts reports per case must empty it again before each case.
std::vector<std::pair<int32_t, std::string>> g_bufferReports;
void RecordBufferReport(MessageKind, int32_t id, const char* text) { g_bufferReports.emplace_back(id, text); }

// Shared ground for the buffer tests. The string library is opened once for the whole suite, while
// error frames, buffer state, file error ids and recorded reports are reset before each test, so
// no test depends on what ran before it.
class ValueBuffers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
  }
  static void TearDownTestSuite() { CloseStringLibrary(); }
  void SetUp() override {
    ResetErrorFrames();
    ResetValueBuffers();
    ResetFileErrorIds();
    g_bufferReports.clear();
    test_support::RecordErrorReports(RecordBufferReport);
  }
  void TearDown() override {
    // Each frame a test pushes must be popped by its end. The check has to come before
    // ResetErrorFrames, which would otherwise hide a frame left behind.
    EXPECT_EQ(InnermostErrorFrame(), nullptr);
    test_support::RecordErrorReports(nullptr);
    ResetErrorFrames();
  }

  // Runs `body` under an absorbing frame; the raised id or 0.
  template <typename Body>
  int32_t Raised(Body body) {
    // The frame must exist before `body` runs and is popped on both paths, after a normal return
    // and after a caught NumberedError. Another exception type is not caught here and leaves
    // through the caller. A result of 0 means that nothing was raised.
    int32_t id = 0;
    ErrorFrame frame;
    try {
      body();
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    return id;
  }
};

// Counts from the start of the data, not from the read cursor, so text already read is still
// included. The explicit size keeps zero bytes inside binary content, where a plain C string would
// stop at the first one.
std::string Content(const ValueBuffer& b) { return std::string(b.data, GetValueBufferSize(&b)); }

// A text buffer over a copy of `text` (the buffer reads it in place).
struct TextFixture {
  explicit TextFixture(const std::string& text) : storage(text.begin(), text.end()) {
    // The wrapped buffer is given no length, so this zero byte is what ends the text.
    storage.push_back('\0');
    buffer = WrapTextAsValueBuffer(storage.data());
  }
  // Frees the header only: the characters belong to `storage`, which is destroyed after this body
  // has run.
  ~TextFixture() { FreeValueBufferHeader(buffer); }
  std::vector<char> storage;
  ValueBuffer* buffer;
};

std::string Word(ValueBuffer* b, size_t size = 256) {
  std::vector<char> out(size + 1, '#');
  bool ok = ReadValueWord(b, out.data(), size);
  return ok ? std::string(out.data()) : "<none:" + std::string(out.data()) + ">";
}

TEST_F(ValueBuffers, EveryValueTypeRoundTripsInBothForms) {
  // One sequence of appends and reads serves both forms. Callers can therefore write separators
  // without asking which form they hold: the text form puts a comma and a blank, the binary form
  // nothing.
  for (bool text : {true, false}) {
    SCOPED_TRACE(text ? "text form" : "binary form");
    ValueBuffer b(text);
    // The lowest 32-bit value is written as a subtraction because 2147483648 alone does not fit an
    // int before the minus sign is applied.
    AppendValueLong(&b, -2147483647 - 1);
    AppendValueSeparator(&b);
    AppendValueLong(&b, 2147483647);
    AppendValueSeparator(&b);
    // The largest 16-bit value must come back as 65535 and not as -1, so the short is widened
    // without a sign. It is read back with ReadValueLong; there is no separate read for shorts in
    // this sequence.
    AppendValueShort(&b, 65535);
    AppendValueSeparator(&b);
    AppendValueDouble(&b, 1.0 / 3.0);
    AppendValueSeparator(&b);
    AppendValueDouble(&b, -6.02214076e-23);
    AppendValueSeparator(&b);
    AppendValueBool(&b, 1);
    AppendValueSeparator(&b);
    AppendValueBool(&b, 0);
    AppendValueSeparator(&b);
    // The choice is given as an index into the word list. In the text form, index 2 appears as
    // "on", and the read below turns the word back into 2.
    AppendValueChoice(&b, 2, kTrueWordsList);
    AppendValueSeparator(&b);
    AppendValueString(&b, "word");
    AppendValueSeparator(&b);
    AppendValueString(&b, "");
    if (text) AppendValueString(&b, "\"\"");  // the text form of an empty string is a quoted one
    AppendValueSeparator(&b);
    AppendValueString(&b, "the rest, with (delimiters)");

    // Doubles keep seven significant digits in the text form: 1/3 becomes 0.3333333 and 6.02214076
    // becomes 6.022141. The last string is written without quotes although it holds delimiters.
    if (text) {
      EXPECT_EQ(Content(b), "-2147483648, 2147483647, 65535, 0.3333333, -6.022141e-23, true, false, on, word, "
                            "\"\", the rest, with (delimiters)");
      EXPECT_EQ(b.data[GetValueBufferSize(&b)], '\0');
    }
    int32_t l = 0;
    double d = 0;
    char s[64];
    // Steps over the comma in the text form. The blank after it is left for the next read to skip.
    // In the binary form there is nothing to step over, and reading a character would damage the
    // next value.
    auto separator = [&] {
      if (text) {
        EXPECT_EQ(ValueBufferNextChar(&b), ',');
      }
    };
    // The list form of the read accepts a number only if a delimiter follows, which the comma does
    // here.
    ASSERT_TRUE(ReadValueListLong(&b, &l));
    EXPECT_EQ(l, -2147483647 - 1);
    separator();
    ASSERT_TRUE(ReadValueLong(&b, &l));
    EXPECT_EQ(l, 2147483647);
    separator();
    ASSERT_TRUE(ReadValueLong(&b, &l));
    EXPECT_EQ(l, 65535);
    separator();
    ASSERT_TRUE(ReadValueDouble(&b, &d));
    // 0.3333333 differs from 1/3 by about 3.3e-8, inside the tolerance. The binary form stores the
    // double itself and must return it exactly.
    if (text) EXPECT_NEAR(d, 1.0 / 3.0, 1e-7);
    else EXPECT_EQ(d, 1.0 / 3.0);
    separator();
    ASSERT_TRUE(ReadValueDouble(&b, &d));
    // Compared as a ratio, since an absolute tolerance of 1e-7 would accept nearly anything beside
    // a value near 1e-23. Rounding to 6.022141 gives a relative error of about 4e-8.
    if (text) EXPECT_NEAR(d / -6.02214076e-23, 1.0, 1e-7);
    else EXPECT_EQ(d, -6.02214076e-23);
    separator();
    ASSERT_TRUE(ReadValueBool(&b, &l));
    EXPECT_EQ(l, 1);
    separator();
    ASSERT_TRUE(ReadValueBool(&b, &l));
    EXPECT_EQ(l, 0);
    separator();
    ASSERT_TRUE(ReadValueChoice(&b, &l, kTrueWordsList));
    EXPECT_EQ(l, 2);
    separator();
    ASSERT_TRUE(ReadValueString(&b, s, sizeof s));
    EXPECT_STREQ(s, "word");
    separator();
    // Taken after the separator has been passed, so that the distance measured below belongs to
    // the empty string alone.
    char* before = b.read;
    ASSERT_TRUE(ReadValueString(&b, s, sizeof s));
    EXPECT_STREQ(s, "");
    if (!text) {
      EXPECT_EQ(b.read, before + 1);  // an empty binary string is its zero byte
    }
    separator();
    // ReadValueText takes everything up to the end. A word read would stop at the first blank,
    // comma or bracket of the text form.
    ASSERT_TRUE(ReadValueText(&b, s, sizeof s));
    EXPECT_STREQ(s, "the rest, with (delimiters)");
    EXPECT_TRUE(IsValueBufferAtEnd(&b));
    EXPECT_FALSE(ReadValueLong(&b, &l));
  }
}

TEST_F(ValueBuffers, BinaryLayoutIsLittleEndianWords) {
  ValueBuffer b(false);
  AppendValueLong(&b, 0x01020304);
  AppendValueShort(&b, 0xFFFF);
  AppendValueDouble(&b, 1.0);
  AppendValueString(&b, "ab");
  AppendValueSeparator(&b);
  // The parts add up to 4 + 4 + 8 + 3 = 19 bytes: the short takes a full four-byte word and the
  // separator adds nothing. The length is passed because the literal contains zero bytes. The
  // literal must also stay split before "ab", as both letters are hex digits and would otherwise
  // be absorbed into the \x3f escape.
  EXPECT_EQ(Content(b), std::string("\x04\x03\x02\x01\xff\xff\x00\x00"
                                    "\x00\x00\x00\x00\x00\x00\xf0\x3f"
                                    "ab\0",
                                    19));
  EXPECT_FALSE(IsTextValueBuffer(&b));
  // A long does stand at the cursor, but binary data carries no type marks, so this look ahead
  // answers only for text.
  EXPECT_FALSE(IsNextValueLong(&b));
}

TEST_F(ValueBuffers, WordGrammar) {
  {
    TextFixture t("a(b)");
    EXPECT_EQ(Word(t.buffer), "a");
    EXPECT_EQ(Word(t.buffer), "<none:>");  // starts at a delimiter: empty, nothing consumed
    EXPECT_EQ(ValueBufferPeekChar(t.buffer), '(');
  }
  {
    TextFixture t("  \"x\\\"y\\\\z\\n\" next");
    EXPECT_EQ(Word(t.buffer), "x\"y\\z\n");
    EXPECT_EQ(Word(t.buffer), "next");
    EXPECT_EQ(Word(t.buffer), "<none:>");
  }
  struct Case {
    const char* text;
    size_t size;
    const char* first;
    const char* after;  // the word read next
  };
  const Case cases[] = {
      {"\"unclosed string", 64, "unclosed string", "<none:>"},
      {"\"ends in a backslash\\", 64, "ends in a backslash", "<none:>"},
      {"word=value", 64, "word", "<none:>"},
      {"abcdefgh rest", 4, "abc", "rest"},         // cut to size - 1, the rest of the word consumed
      {"\"abcdefgh\" rest", 4, "abc", "rest"},
      {"x,y", 64, "x", "<none:>"},
      {"\"\" y", 64, "", "y"},                    // an empty quoted string is a word
      {"tab\tnewline\n", 64, "tab", "newline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextFixture t(c.text);
    EXPECT_EQ(Word(t.buffer, c.size), c.first);
    EXPECT_EQ(Word(t.buffer), c.after);
  }
  // A size of 1 keeps nothing but the terminator.
  TextFixture t("word");
  // The read still succeeds although no character fits: success means that a word was there, not
  // that it was kept.
  EXPECT_EQ(Word(t.buffer, 1), "");
  // The unbounded form keeps any length.
  TextFixture long_word(std::string(5000, 'w'));
  std::string word;
  EXPECT_TRUE(ReadValueWord(long_word.buffer, &word));
  EXPECT_EQ(word.size(), 5000u);
}

TEST_F(ValueBuffers, NumberGrammar) {
  // `text` is read once by the function that `kind` selects. `value` is compared only after a
  // successful read, while `next` is checked either way, because a failed read must leave the
  // cursor where it was.
  struct Case {
    const char* text;
    int kind;  // 0 long, 1 list long, 2 hex, 3 double
    bool ok;
    double value;
    char next;  // the character after the read (or at the cursor on failure)
  };
  // The plain read stops at the first character that is no digit, so "12abc" gives 12; the list
  // read refuses it because no delimiter follows. 99999999999 exceeds 32 bits and is refused
  // whole, not clamped. Hex values are taken as bit patterns: ffffffff fills 32 bits and becomes
  // -1, whereas 100000000 needs 33 and fails.
  const Case cases[] = {
      {"  42 x", 0, true, 42, ' '},
      {"12abc", 0, true, 12, 'a'},
      {"12abc", 1, false, 0, '1'},
      {"12)", 1, true, 12, ')'},
      {"-7,3", 1, true, -7, ','},
      {"99999999999", 0, false, 0, '9'},
      {"x1", 0, false, 0, 'x'},
      {"1A2b,", 2, true, 0x1a2b, ','},
      {"ffffffff ", 2, true, -1, ' '},
      {"100000000", 2, false, 0, '1'},
      {"-1)", 2, true, -1, ')'},
      {"g1", 2, false, 0, 'g'},
      {"12g", 2, false, 0, '1'},
      {"2.5e3,", 3, true, 2500, ','},
      {"  -0.125", 3, true, -0.125, '\0'},
      {".", 3, false, 0, '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextFixture t(c.text);
    int32_t l = 0;
    double d = 0;
    bool ok = false;
    switch (c.kind) {
      // The comma operator fixes the order: the read fills `l` first, then `d` copies it, so one
      // comparison below serves integers and doubles alike.
      case 0: ok = ReadValueLong(t.buffer, &l), d = l; break;
      case 1:
        // Asked before the read, while the cursor is still on the number. The answer must agree
        // with ReadValueListLong, and asking must not consume anything.
        EXPECT_EQ(IsNextValueLong(t.buffer), c.ok);
        ok = ReadValueListLong(t.buffer, &l), d = l;
        break;
      case 2: ok = ReadValueHex(t.buffer, &l), d = l; break;
      case 3: ok = ReadValueDouble(t.buffer, &d); break;
    }
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(d, c.value);
    }
    EXPECT_EQ(ValueBufferPeekChar(t.buffer), c.next);
  }
  // A number is looked for in the next 255 characters only.
  TextFixture far(std::string(300, ' ') + "5");
  int32_t l;
  EXPECT_FALSE(ReadValueLong(far.buffer, &l));
}

TEST_F(ValueBuffers, RestChoicesAndBooleans) {
  char out[64];
  {
    // Unlike a word read, ReadValueRest keeps the backslash as an ordinary character. It takes off
    // the quotes and stops after the closing one, so " tail" remains for the next read.
    TextFixture t("  \"quoted \\ rest\" tail");
    ASSERT_TRUE(ReadValueRest(t.buffer, out, sizeof out));
    EXPECT_STREQ(out, "quoted \\ rest");
    ASSERT_TRUE(ReadValueText(t.buffer, out, sizeof out));
    EXPECT_STREQ(out, "tail");
    EXPECT_FALSE(ReadValueRest(t.buffer, out, sizeof out));
  }
  {
    // Two refused reads must neither change `v` nor move the cursor, which the word read after
    // them confirms. YES and Off then match in spite of their capitals.
    TextFixture t("maybe YES Off");
    int32_t v = 9;
    EXPECT_FALSE(ReadValueChoice(t.buffer, &v, kTrueWordsList));  // not in the list: left unread
    EXPECT_FALSE(ReadValueBool(t.buffer, &v));
    EXPECT_EQ(v, 9);
    EXPECT_EQ(Word(t.buffer), "maybe");
    ASSERT_TRUE(ReadValueBool(t.buffer, &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(ReadValueBool(t.buffer, &v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(IsValueBufferAtEnd(t.buffer));
  }
  // A zero byte ends the text even before the write cursor.
  {
    char bytes[] = "one\0two";
    ValueBuffer* b = WrapTextAsValueBuffer(bytes);
    // Puts the write cursor behind "two", at 3 + 1 + 3 = 7 bytes, so that only the zero byte can
    // end the text.
    b->write = bytes + 7;
    EXPECT_EQ(Word(b), "one");
    EXPECT_TRUE(IsValueBufferAtEnd(b));
    EXPECT_EQ(ValueBufferNextChar(b), '\0');
    FreeValueBufferHeader(b);
  }
  EXPECT_TRUE(IsValueBufferAtEnd(nullptr));
  EXPECT_STREQ(GetBoolWord(1), "true");
  EXPECT_STREQ(GetBoolWord(0), "false");
  // The words are looked up through these ids, so after this call even 1 gives "false".
  SetBoolWordIds(9696, 9680);
  EXPECT_STREQ(GetBoolWord(1), "false");
}

TEST_F(ValueBuffers, BinaryStringsMustBeCleanAndTerminated) {
  struct Case {
    std::string bytes;
    bool ok;
    const char* text;
  };
  // Lengths are explicit because the samples contain zero bytes. A tab is accepted in a binary
  // string, the bell character is not, and a string whose zero byte is absent is refused rather
  // than read past the end.
  const Case cases[] = {
      {std::string("tab\there\0", 9), true, "tab\there"},
      {std::string("bell\x07\0", 6), false, ""},
      {std::string("no terminator"), false, ""},
      {std::string("abcdefghijklmnopqrstu\0z", 23), true, "abcdefghijklmno"},  // cut to the buffer
  };
  for (const Case& c : cases) {
    std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
    ValueBuffer* b = WrapBytesAsValueBuffer(bytes.data(), bytes.size());
    char out[16] = "###############";
    EXPECT_EQ(ReadValueString(b, out, sizeof out), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_STREQ(out, c.text);
      // Measured on the source, not on `out`. The 21-letter string is cut to 15 characters, yet
      // the cursor moves 22 bytes, past its terminator and onto the "z". strlen may be used only
      // in this branch, as one refused sample has no zero byte.
      EXPECT_EQ(b->read, b->data + std::strlen(bytes.data()) + 1);
    } else {
      EXPECT_EQ(b->read, b->data);
    }
    FreeValueBufferHeader(b);
  }
  char two[2] = {1, 2};
  ValueBuffer* b = WrapBytesAsValueBuffer(two, 2);
  char out[4];
  int32_t l;
  // Both oversized reads must leave the two bytes in place, or the exact read after them would
  // fail.
  EXPECT_FALSE(ReadValueBytes(b, out, 3));
  EXPECT_FALSE(ReadValueLong(b, &l));
  EXPECT_TRUE(ReadValueBytes(b, out, 2));
  FreeValueBufferHeader(b);
}

TEST_F(ValueBuffers, CopyingStringsBetweenBuffers) {
  TextFixture t("\"a b\" c");
  ValueBuffer binary(false);
  // Copying takes one word from the text form, without its quotes, and stores it with a closing
  // zero byte. The third call finds nothing left and returns false.
  EXPECT_TRUE(CopyValueString(t.buffer, &binary));
  EXPECT_TRUE(CopyValueString(t.buffer, &binary));
  EXPECT_FALSE(CopyValueString(t.buffer, &binary));
  EXPECT_EQ(Content(binary), std::string("a b\0c\0", 6));
  ValueBuffer text(true);
  EXPECT_TRUE(CopyValueString(&binary, &text));
  AppendValueSeparator(&text);
  EXPECT_TRUE(CopyValueString(&binary, &text));
  EXPECT_FALSE(CopyValueString(&binary, &text));
  // The copy into text adds no quotes. A word read of this result would therefore give only "a",
  // not the original "a b".
  EXPECT_EQ(Content(text), "a b, c");
}

TEST_F(ValueBuffers, GrowthKeepsCursorsAndMarksLargeBlocks) {
  ValueBuffer b(true);
  EXPECT_EQ(b.flags, kValueBufferText | kValueBufferOwnsData);
  AppendValueString(&b, "head ");
  // Moves the read cursor off the start, so that growth has a distance to preserve. Cursors are
  // pointers into the block and must be carried over when it is replaced.
  ValueBufferNextChar(&b);
  std::string expected = "head ";
  // Adds five characters per round, 70,005 in all with "head ", which forces the block to grow and
  // sets the large flag checked below.
  for (int i = 0; i < 14000; ++i) {
    AppendValueLong(&b, i % 10);
    AppendValueString(&b, "abcd");
    expected += std::to_string(i % 10) + "abcd";
  }
  EXPECT_EQ(Content(b), expected);
  EXPECT_EQ(b.read, b.data + 1);
  EXPECT_TRUE(b.flags & kValueBufferLarge);
  EXPECT_EQ(*b.write, '\0');

  // Appending to a wrapped text continues in an owned copy; the text stays.
  char original[] = "fixed";
  ValueBuffer* wrapped = WrapTextAsValueBuffer(original);
  AppendValueString(wrapped, " and more");
  EXPECT_STREQ(original, "fixed");
  EXPECT_STREQ(wrapped->data, "fixed and more");
  EXPECT_TRUE(wrapped->flags & kValueBufferOwnsData);
  // Frees header and data together, because the buffer has owned its block since the append.
  // Before that, only the header could have been freed.
  FreeValueBuffer(wrapped);

  // Taken-over blocks are freed with the buffer; detached ones by the caller.
  char* text = static_cast<char*>(AllocateMemory(6));
  std::memcpy(text, "owned", 6);
  ValueBuffer* owned = NewTextValueBuffer(text);
  EXPECT_EQ(Word(owned), "owned");
  // Clearing leaves valid, terminated, empty text, and the next append starts from the beginning.
  ClearValueBuffer(owned);
  EXPECT_EQ(GetValueBufferSize(owned), 0u);
  EXPECT_EQ(owned->data[0], '\0');
  AppendValueLong(owned, 1234567);
  char* data = DetachValueBufferData(owned);
  EXPECT_STREQ(data, "1234567");
  // Detaching hands the block to the caller, who returns it with FreeMemory, the counterpart of
  // AllocateMemory.
  FreeMemory(data);

  ValueBuffer record(false);
  // Holds the place of the length word. StoreValueBufferLength later overwrites it with the size
  // of the whole record, itself included: 4 bytes for the word and 4 for "abc" with its terminator
  // make 8.
  AppendValueLong(&record, 0);
  AppendValueString(&record, "abc");
  StoreValueBufferLength(&record);
  int32_t length;
  ASSERT_TRUE(ReadValueLong(&record, &length));
  EXPECT_EQ(length, 8);
}

TEST_F(ValueBuffers, CharacterSteps) {
  TextFixture t("ab");
  EXPECT_EQ(ValueBufferNextChar(t.buffer), 'a');
  // Steps back and writes into the text itself: "x" takes the place of the consumed "a". This
  // needs writable storage, which the fixture provides.
  ValueBufferPushBackChar(t.buffer, 'x');
  EXPECT_EQ(ValueBufferNextChar(t.buffer), 'x');
  EXPECT_EQ(ValueBufferNextChar(t.buffer), 'b');
  // Reading at the end returns zero without moving the cursor, which is why a single step back
  // below lands on "b".
  EXPECT_EQ(ValueBufferNextChar(t.buffer), '\0');
  EXPECT_EQ(GetValueBufferUnread(t.buffer), 0u);
  ValueBufferUnreadChar(t.buffer);
  EXPECT_EQ(ValueBufferPeekChar(t.buffer), 'b');
  RewindValueBuffer(t.buffer);
  ValueBufferUnreadChar(t.buffer);  // never before the start
  EXPECT_EQ(t.buffer->read, t.buffer->data);
  TextFixture blanks("  \t\n x");
  ValueBufferSkipBlanks(blanks.buffer);
  EXPECT_EQ(ValueBufferPeekChar(blanks.buffer), 'x');
  EXPECT_EQ(TextLength(nullptr), 0u);
  char small[4];
  // Four bytes hold three characters and the terminator. The result is the number copied, not the
  // length of the source.
  EXPECT_EQ(CopyText(small, sizeof small, "abcdef"), 3u);
  EXPECT_STREQ(small, "abc");
}

// Puts a four-byte length, lowest byte first, in front of `body`. The length is not derived from
// `body`, so that tests can state a false one. ReadValueItem counts the length word itself (8 for
// "abcd"), while records in a stream count the body only (1 for "z").
std::string StreamRecord(int32_t length, const std::string& body) {
  std::string r(4, '\0');
  for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((static_cast<uint32_t>(length) >> (8 * i)) & 0xff);
  return r + body;
}

TEST_F(ValueBuffers, ItemsFromBinaryAndTextBuffers) {
  std::string bytes = StreamRecord(8, "abcd") + StreamRecord(4, "") + StreamRecord(6, "xy");
  std::vector<char> storage(bytes.begin(), bytes.end());
  ValueBuffer* b = WrapBytesAsValueBuffer(storage.data(), storage.size());
  std::vector<std::string> items;
  // Null marks the end of the source. A record of length 4 is no end: it yields an empty item, and
  // reading goes on.
  while (ValueBuffer* item = ReadValueItem(b)) {
    EXPECT_FALSE(IsTextValueBuffer(item));
    EXPECT_EQ(item->read, item->data);
    items.push_back(Content(*item));
    FreeValueBuffer(item);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"abcd", "", "xy"}));
  FreeValueBufferHeader(b);

  // In a text buffer each line is an item, without its newline. An empty line counts as an item,
  // and the last line needs no newline.
  TextFixture t("first line\nsecond, line\n\nlast");
  items.clear();
  while (ValueBuffer* item = ReadValueItem(t.buffer)) {
    EXPECT_TRUE(IsTextValueBuffer(item));
    items.push_back(item->data);
    FreeValueBuffer(item);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"first line", "second, line", "", "last"}));
}

TEST_F(ValueBuffers, DamagedRecordLengthsAreRefusedNotRead) {
  struct Case {
    std::string bytes;
    int32_t error;
    const char* says;
  };
  // The ids separate three kinds of damage. 15400 is a length below 4, which cannot even cover its
  // own word; 15401 is a length beyond the bytes present, such as 100 against 4 + 10 = 14; 15402
  // means that fewer than four bytes are left for the length.
  const Case cases[] = {
      {StreamRecord(0, "rest"), 15400, "length of 0 bytes"},
      {StreamRecord(3, "rest"), 15400, "length of 3 bytes"},
      {StreamRecord(-8, "rest"), 15400, "length of -8 bytes"},
      {StreamRecord(100, "only ten b"), 15401, "length of 100 bytes, but only 14"},
      {StreamRecord(0x7fffffff, ""), 15401, "2147483647"},
      {std::string("\x08\x00", 2), 15402, "2 bytes are left"},
      {StreamRecord(8, "abcd") + "z", 15402, "1 bytes"},  // a sound record, then a fragment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<char> storage(c.bytes.begin(), c.bytes.end());
    ValueBuffer* b = WrapBytesAsValueBuffer(storage.data(), storage.size());
    // Only the last sample has nine bytes. Its sound record is consumed first, so that the cursor
    // stands on the one-byte fragment.
    if (c.bytes.size() == 9) FreeValueBuffer(ReadValueItem(b));
    char* before = b->read;
    // A marker that is never dereferenced. It survives only if the assignment in the lambda is
    // skipped by the raise; null would look like the ordinary end of the items.
    ValueBuffer* item = reinterpret_cast<ValueBuffer*>(1);
    g_bufferReports.clear();
    EXPECT_EQ(Raised([&] { item = ReadValueItem(b); }), c.error);
    EXPECT_EQ(item, reinterpret_cast<ValueBuffer*>(1)) << "no item is handed out";
    EXPECT_EQ(b->read, before) << "the source is left unread";
    ASSERT_EQ(g_bufferReports.size(), 1u);
    EXPECT_NE(g_bufferReports[0].second.find(c.says), std::string::npos) << g_bufferReports[0].second;
    FreeValueBufferHeader(b);
  }
}

class ValueBufferFiles : public ValueBuffers {
 protected:
  void SetUp() override {
    ValueBuffers::SetUp();
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/ql-value-buffer-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    ValueBuffers::TearDown();
  }
  // Writes the bytes and reopens them for reading from the start. The caller closes the stream.
  // Each call overwrites the same file, so an earlier stream must be finished with first.
  std::FILE* StreamOf(const std::string& bytes) {
    std::string path = folder_ + "/stream.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return std::fopen(path.c_str(), "rb");
  }
  std::string folder_;
};

TEST_F(ValueBufferFiles, RecordsRoundTripThroughAFile) {
  std::string path = folder_ + "/records.bin";
  int32_t handle = CreateFileChecked(path.c_str());
  ASSERT_GE(handle, 0);
  ValueBuffer first(false), empty(false), second(false);
  AppendValueDouble(&first, 2.5);
  AppendValueString(&first, "text");
  AppendValueLong(&second, 77);
  WriteValueBufferToFile(handle, path.c_str(), &first);
  WriteValueBufferToFile(handle, path.c_str(), &empty);  // writes nothing
  WriteValueBufferToFile(handle, path.c_str(), &second);
  CloseFileHandle(handle);
  // The first record has 8 bytes for the double and 5 for the string behind its length word, the
  // second has 4. The empty buffer does not even leave a length word.
  EXPECT_EQ(std::filesystem::file_size(path), 4u + 13u + 4u + 4u);

  std::FILE* stream = std::fopen(path.c_str(), "rb");
  ValueBuffer* a = ReadValueBufferFromStream(stream);
  ValueBuffer* b = ReadValueBufferFromStream(stream);
  // At the end of the file the read gives an empty buffer, not null, and it has to be freed like
  // the others. A record of length 0 reads the same way, so an empty result alone does not prove
  // the end.
  ValueBuffer* end = ReadValueBufferFromStream(stream);
  std::fclose(stream);
  ASSERT_TRUE(a && b && end);
  EXPECT_EQ(Content(*a), Content(first));
  EXPECT_EQ(Content(*b), Content(second));
  EXPECT_EQ(GetValueBufferSize(end), 0u);
  double d;
  ASSERT_TRUE(ReadValueDouble(a, &d));
  EXPECT_EQ(d, 2.5);
  FreeValueBuffer(a);
  FreeValueBuffer(b);
  FreeValueBuffer(end);

  // A record of length 0 drops the word after it and reads as empty.
  std::FILE* zero = StreamOf(StreamRecord(0, "skip") + StreamRecord(1, "z"));
  ValueBuffer* none = ReadValueBufferFromStream(zero);
  ValueBuffer* one = ReadValueBufferFromStream(zero);
  std::fclose(zero);
  EXPECT_EQ(GetValueBufferSize(none), 0u);
  EXPECT_EQ(Content(*one), "z");
  FreeValueBuffer(none);
  FreeValueBuffer(one);
}

TEST_F(ValueBufferFiles, AStreamRecordCutShortIsAnError) {
  struct Case {
    std::string bytes;
    int32_t error;
  };
  // A negative length counts as cut short here, whereas ReadValueItem reports it as 15400. Three
  // bytes are not enough for a length word, which gives 15402.
  const Case cases[] = {
      {StreamRecord(1000000000, "abc"), 15401},  // never allocates the stated gigabyte
      {StreamRecord(-1, "abc"), 15401},
      {StreamRecord(10, "abc"), 15401},
      {std::string("\x05\x00\x00", 3), 15402},
  };
  for (const Case& c : cases) {
    std::FILE* stream = StreamOf(c.bytes);
    ValueBuffer* result = reinterpret_cast<ValueBuffer*>(1);
    EXPECT_EQ(Raised([&] { result = ReadValueBufferFromStream(stream); }), c.error);
    EXPECT_EQ(result, reinterpret_cast<ValueBuffer*>(1));
    std::fclose(stream);
  }
}

TEST_F(ValueBufferFiles, AFailedRecordWriteRaises) {
  std::string path = folder_ + "/read-only.bin";
  // The file has to exist before it can be opened for reading.
  std::fclose(std::fopen(path.c_str(), "wb"));
  int32_t handle = OpenFileChecked(path.c_str(), kOpenRead);
  ASSERT_GE(handle, 0);
  ValueBuffer b(false);
  AppendValueLong(&b, 1);
  // The handle was opened for reading only, so the write fails and raises. The handle stays open
  // after the raise and is still the caller's to close.
  EXPECT_EQ(Raised([&] { WriteValueBufferToFile(handle, path.c_str(), &b); }), 12848);
  CloseFileHandle(handle);
}

}  // namespace
