// Tokenizers, case-blind comparison, word and byte helpers and the heap sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/text_helpers.h"

namespace {

TEST(ReadToken, StopsAtBlankStopCharacterEndOrSize) {
  struct Case {
    const char* source;
    size_t size;
    char stop;
    const char* token;
    size_t consumed;  // offset of the returned position
  } cases[] = {
      {"  abc def", 16, ';', "abc", 5},   // blank ends the token and is not consumed
      {"\t\nabc;def", 16, ';', "abc", 5},  // the stop character is not consumed
      {"abc", 16, ';', "abc", 3},          // end of text
      {"   ", 16, ';', "", 3},             // only blanks: empty token at the end
      {";abc", 16, ';', "", 0},            // empty token before the stop character
      {"abcdef", 4, ';', "abc", 3},        // cut at size - 1 characters
      {"  abc", 1, ';', "", 2},            // size 1 copies nothing, returns the first non-blank
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, 'x', sizeof out);
    const char* end = ReadToken(c.source, out, c.size, c.stop);
    EXPECT_STREQ(out, c.token) << c.source;
    EXPECT_EQ(static_cast<size_t>(end - c.source), c.consumed) << c.source;
  }
}

std::vector<std::string> AllTokens(const char* text, const char* delimiters) {
  std::vector<char> buffer(text, text + std::strlen(text) + 1);
  char* cursor = buffer.data();
  std::vector<std::string> tokens;
  while (char* token = NextToken(&cursor, delimiters)) {
    tokens.push_back(token);
    if (tokens.size() > 10) break;  // a tokenizer that never ends
  }
  return tokens;
}

TEST(NextToken, SplitsAndReturnsOneEmptyTokenForTrailingDelimiters) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a,b", {"a", "b"}},
      {",,a,,b", {"a", "b"}},
      {"a,", {"a"}},          // the cursor sits at the end after the last delimiter
      {",,,", {""}},          // a remainder of delimiters only: one empty token, then null
      {"a, ;b", {"a", "b"}},  // runs of mixed delimiters
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AllTokens(c.text, ", ;"), c.tokens) << c.text;

  char* cursor = nullptr;
  EXPECT_EQ(NextToken(&cursor, ","), nullptr);
}

TEST(NextToken, LeavesTheCursorAfterTheDelimiterOrNull) {
  char text[] = "ab cd";
  char* cursor = text;
  EXPECT_STREQ(NextToken(&cursor, " "), "ab");
  EXPECT_EQ(cursor, text + 3);
  EXPECT_STREQ(NextToken(&cursor, " "), "cd");
  EXPECT_EQ(cursor, nullptr);
}

TEST(CompareNoCase, ComparesCountCharactersUpperCased) {
  EXPECT_EQ(CompareNoCase("abc", "XYZ", 0), 0);
  EXPECT_EQ(CompareNoCase("hElLo", "HELLO", 5), 0);
  EXPECT_EQ(CompareNoCase("abc", "abd", 3), 'C' - 'D');
  EXPECT_EQ(CompareNoCase("abcx", "ABCy", 3), 0);
  // It reads past a terminator when count asks for it.
  const char a[] = {'a', '\0', 'q'};
  const char b[] = {'A', '\0', 'Z'};
  EXPECT_EQ(CompareNoCase(a, b, 3), 'Q' - 'Z');
}

TEST(FindChar, NeverFindsTheTerminator) {
  const char* text = "a=b";
  EXPECT_EQ(FindChar(text, '='), text + 1);
  EXPECT_EQ(FindChar(text, '#'), nullptr);
  EXPECT_EQ(FindChar(text, '\0'), nullptr);
}

TEST(WordAndByteHelpers, CopyFillAndFindByteNot) {
  uint32_t words[6] = {1, 2, 3, 4, 5, 6};
  CopyWords(words, words + 2, 4);  // front to back over an overlap towards the front
  EXPECT_EQ(std::vector<uint32_t>(words, words + 6), (std::vector<uint32_t>{3, 4, 5, 6, 5, 6}));
  FillWords(words + 1, 9, 3);
  EXPECT_EQ(std::vector<uint32_t>(words, words + 6), (std::vector<uint32_t>{3, 9, 9, 9, 5, 6}));

  const uint8_t bytes[] = {0, 0, 0, 7, 0};
  EXPECT_EQ(FindByteNot(bytes, 0, 5), bytes + 3);
  EXPECT_EQ(FindByteNot(bytes, 0, 3), nullptr);
  EXPECT_EQ(FindByteNot(bytes, 0, 0), nullptr);
}

struct Counted {
  std::vector<int> values;
  int calls = 0;
};

int Less(void* items, void*, int32_t i, int32_t j) {
  auto* c = static_cast<Counted*>(items);
  ++c->calls;
  return c->values[i] < c->values[j];
}

void Swap(void* items, void*, int32_t i, int32_t j) {
  auto* c = static_cast<Counted*>(items);
  ++c->calls;
  std::swap(c->values[i], c->values[j]);
}

TEST(HeapSort, SortsAscendingByTheCompareCallback) {
  std::vector<std::vector<int>> inputs = {
      {2, 1}, {3, 1, 2}, {5, 5, 1, 5, 0}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {1, 2, 3, 4, 5, 6, 7},
      {4, -1, 4, 7, 0, 0, 12, 3, 3, 8, -5}};
  for (const auto& input : inputs) {
    Counted c{input};
    HeapSort(&c, nullptr, static_cast<int32_t>(input.size()), Less, Swap);
    auto expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(c.values, expected);
  }
}

TEST(HeapSort, CountZeroOrOneCallsNoCallback) {
  for (int32_t count : {0, 1}) {
    Counted c{{42}};
    HeapSort(&c, nullptr, count, Less, Swap);
    EXPECT_EQ(c.calls, 0);
  }
}

TEST(HeapSort, SiftDownMovesTheRootBelowItsLargerChild) {
  Counted c{{1, 5, 9, 3}};
  HeapSiftDown(1, &c, nullptr, 4, Swap, Less);
  EXPECT_EQ(c.values, (std::vector<int>{9, 5, 1, 3}));
}

}  // namespace
