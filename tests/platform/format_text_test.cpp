// printf-style formatting into strings: texts of every length kept whole (or
// cut to a caller's room), a null format read as an empty one, and a format
// the C library cannot apply leaving nothing behind.
#include "platform/text/format_text.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

using platform::AppendFormatV;
using platform::FormatText;
using platform::FormatTextV;
using platform::FormatToSinkV;

int Append(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = AppendFormatV(out, format, args);
  va_end(args);
  return n;
}

// Each call the sink receives, as a text of its own.
std::vector<std::string> Sunk(int* n, const char* format, ...) {
  std::vector<std::string> calls;
  va_list args;
  va_start(args, format);
  *n = FormatToSinkV(
      format, args,
      [](void* context, const char* text, size_t length) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(text, length);
      },
      &calls);
  va_end(args);
  return calls;
}

std::string Cut(size_t limit, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args, limit);
  va_end(args);
  return text;
}

// The lengths around the room a line is first formatted in: a text longer
// than it is formatted again from the same arguments, which must still be
// read from the start (the number after the long text shows they were).
TEST(FormatText, KeepsTextsOfEveryLengthWhole) {
  for (size_t length : {0u, 1u, 15u, 255u, 256u, 510u, 511u, 512u, 513u, 999u, 1000u, 4096u}) {
    const std::string body(length, 'x');
    const std::string text = FormatText("%s|%d|%.3f", body.c_str(), 42, 2.5);
    EXPECT_EQ(text, body + "|42|2.500") << "length " << length;
  }
}

TEST(FormatText, AppendsAfterWhatIsThereAndReportsTheLength) {
  std::string out = "head:";
  EXPECT_EQ(Append(&out, "%d-%s", 7, "short"), 7);
  EXPECT_EQ(out, "head:7-short");
  const std::string longer(700, 'y');
  EXPECT_EQ(Append(&out, "<%s>", longer.c_str()), 702);
  EXPECT_EQ(out, "head:7-short<" + longer + ">");
  EXPECT_EQ(Append(&out, "%s", ""), 0);
  EXPECT_EQ(out.size(), 5u + 7u + 702u);
}

TEST(FormatText, NullFormatIsAnEmptyOne) {
  const char* none = nullptr;
  EXPECT_EQ(FormatText(none), "");
  EXPECT_EQ(Cut(10, none), "");
  std::string out = "kept";
  EXPECT_EQ(Append(&out, none), 0);
  EXPECT_EQ(out, "kept");
}

// A wide character the "C" locale cannot write: vsnprintf fails.
TEST(FormatText, AFormatTheLibraryCannotApplyLeavesNothing) {
  std::string out = "kept";
  EXPECT_LT(Append(&out, "before %ls after", L"\u00e9"), 0);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(Cut(100, "before %ls after", L"\u00e9"), "");
}

// A writer that copies the text on gets it whole, in one call, and is not
// called when there is nothing to write.
TEST(FormatText, HandsTheWholeTextToASinkOnce) {
  int n = 0;
  const std::string longer(3000, 'w');
  EXPECT_EQ(Sunk(&n, "%s=%d", "short", 5), std::vector<std::string>{"short=5"});
  EXPECT_EQ(n, 7);
  EXPECT_EQ(Sunk(&n, "[%s]", longer.c_str()), std::vector<std::string>{"[" + longer + "]"});
  EXPECT_EQ(n, 3002);
  EXPECT_TRUE(Sunk(&n, "%s", "").empty());
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(Sunk(&n, "x%lsy", L"\u00e9").empty());
  EXPECT_LT(n, 0);
}

TEST(FormatText, CutsToTheCallersRoom) {
  struct Case {
    size_t limit;
    std::string expected;
  } cases[] = {{0, ""}, {3, "abc"}, {9, "abcdef 12"}, {10, "abcdef 123"}, {400, "abcdef 123"}};
  for (const Case& c : cases) EXPECT_EQ(Cut(c.limit, "%s %d", "abcdef", 123), c.expected) << "limit " << c.limit;
  const std::string wide(1500, 'z');
  EXPECT_EQ(Cut(1024, "%s!", wide.c_str()), std::string(1024, 'z'));
}

}  // namespace
