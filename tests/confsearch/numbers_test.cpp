#include <gtest/gtest.h>

#include <cmath>

#include "confsearch/helpers.h"
#include "confsearch/host_link.h"
#include "confsearch/numbers.h"

namespace confsearch {
namespace {

TEST(GeneralNumbers, SinglePrecisionValuesKeepSevenDigits) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.5f, "0.5"},        {0.05f, "0.05"},         {180.0f, "180"},     {12345.0f, "12345"},
      {1e-5f, "1E-05"},     {12345678.0f, "1.234568E+07"}, {-12.345678f, "-12.34568"},
      {0.0001f, "0.0001"},  {9999999.0f, "9999999"}, {0.0f, "0"},         {0.1f, "0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(GeneralText(c.value), c.text) << c.text;
}

TEST(GeneralNumbers, ASingleWidenedToDoubleShowsFifteenDigits) {
  EXPECT_EQ(GeneralText(static_cast<double>(0.1f)), "0.100000001490116");
  EXPECT_EQ(GeneralText(static_cast<double>(3.4e38f)), "3.39999995214436E+38");
  EXPECT_EQ(GeneralText(180.0), "180");
}

TEST(GeneralNumbers, WholeNumbersRoundHalvesToEven) {
  struct Case {
    const char* text;
    std::optional<int16_t> value;
  } cases[] = {{"2.5", 2}, {"3.5", 4}, {" -2.5 ", -2}, {"12", 12}, {"32767.4", 32767},
               {"32768", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"1e3", 1000},
               {"nan", std::nullopt}, {"0x10", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseInt16(c.text), c.value) << c.text;
  EXPECT_FALSE(ParseInt32("2147483648").has_value());
  EXPECT_EQ(ParseInt32("-2147483648"), -2147483648LL);
  EXPECT_FALSE(ParseSingle("1e39").has_value());
  EXPECT_FLOAT_EQ(*ParseSingle(".5"), 0.5f);
}

TEST(ReplyValues, TakeTheTextAfterTheFirstEqualsSign) {
  EXPECT_EQ(ValueAsLong("atom-count = 42"), 42);
  EXPECT_EQ(ValueAsLong("42"), 0);
  EXPECT_EQ(ValueAsLong("x = abc"), 0);
  EXPECT_EQ(ValueAsInteger("n = 40000"), 0);
  EXPECT_EQ(ValueAsText("path =  /a b  "), "/a b");
  EXPECT_EQ(ValueAsText("no sign"), "");
  std::vector<std::string> values;
  EXPECT_EQ(SplitValues("coordinates = 1.5  -2 3", &values, 3), 3);
  EXPECT_EQ(values, (std::vector<std::string>{"1.5", "-2", "3"}));
  EXPECT_EQ(SplitValues("coordinates = 1.5  -2 3", &values, 2), 2);
  EXPECT_EQ(values, (std::vector<std::string>{"1.5", "-2"}));
}

TEST(ReplyValues, SeparatorsAndTrueTexts) {
  for (char c : {' ', '\t', '\r', '\n', static_cast<char>(129), static_cast<char>(160)}) EXPECT_TRUE(IsSeparator(c));
  for (char c : {',', '=', 'a', static_cast<char>(141), static_cast<char>(163)}) EXPECT_FALSE(IsSeparator(c));
  for (const char* t : {"yes", "-1", "T", "true", "Y", "1"}) EXPECT_TRUE(IsTrueText(t)) << t;
  for (const char* t : {"on", "0", "", "no"}) EXPECT_FALSE(IsTrueText(t)) << t;
}

TEST(ReplyValues, TextsSentBackCannotEndTheirStatement) {
  EXPECT_EQ(StatementSafeText("a\"][select-none][status-message \"x"), "a')(select-none)(status-message 'x");
  EXPECT_EQ(StatementSafeText("two\r\nlines"), "two  lines");
  EXPECT_EQ(StatementSafeText("22 atoms selected"), "22 atoms selected");
  EXPECT_EQ(QuotedStatementText("a\"][select-none][x \"b\r\n"), "a'][select-none][x 'b  ");
}

TEST(ReplyBuffer, LinesMakeBlocksWithinTheBudget) {
  struct Case {
    const char* text;
    int16_t blockSize;
    std::vector<std::string> blocks;
  } cases[] = {
      {"a\r\nbc", 1, {"a\r\n", "bc"}},                     // no final line feed
      {"abc\ndef\nghi\n", 10, {"abc\ndef\n", "ghi\n"}},  // 4 + 4 stays below 10
      {"abcdef\nx\n", 3, {"abcdef\n", "x\n"}},             // a long line is a block by itself
  };
  for (const Case& c : cases) {
    ReplyBuffer buffer;
    buffer.AppendText(c.text);
    buffer.SetBlockSize(c.blockSize);
    ASSERT_EQ(buffer.BlockCount(), static_cast<int32_t>(c.blocks.size())) << c.text;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      buffer.SetThisBlock(static_cast<int32_t>(i));
      EXPECT_EQ(buffer.BlockText(), c.blocks[i]) << c.text;
    }
    // Going back starts over from the beginning.
    buffer.SetThisBlock(0);
    EXPECT_EQ(buffer.BlockText(), c.blocks[0]) << c.text;
  }
}

TEST(ReplyBuffer, RefusesOutOfRangeSettingsAndKeepsItsText) {
  ReplyBuffer b;
  EXPECT_EQ(b.BlockText(), "");
  b.AppendText("one\ntwo\n");
  try {
    b.SetThisBlock(2);
    FAIL();
  } catch (const ReplyBuffer::Error& e) {
    EXPECT_EQ(e.number, 0x80040067u);
  }
  try {
    b.SetBlockCount(5);
    FAIL();
  } catch (const ReplyBuffer::Error& e) {
    EXPECT_EQ(e.number, 0x80040066u);
  }
  EXPECT_EQ(b.Text(), "one\ntwo\n");
  EXPECT_THROW(b.SetBlockSize(0), ReplyBuffer::Error);
  b.SetLinkTimeout(0);
  EXPECT_EQ(b.LinkTimeout(), 65520);
  b.SetLinkTimeout(5);
  EXPECT_EQ(b.LinkTimeout(), 5);
}

TEST(ReplyFields, FieldsRunBetweenSeparators) {
  const std::string text = "  12  N  0.5";
  int position = 0;
  EXPECT_EQ(GetField(text, 1, 1, &position), "12");
  EXPECT_EQ(position, 5);
  EXPECT_EQ(GetField(text, 5, 1, &position), "N");
  EXPECT_EQ(position, 8);
  EXPECT_EQ(GetField(text, 1, 2, &position), "12  N");
  EXPECT_EQ(GetField(text, 8, 1, &position), "0.5");
  EXPECT_EQ(position, static_cast<int>(text.size()) + 1);
  EXPECT_THROW(GetField("   ", 1, 1, &position), std::invalid_argument);
}

TEST(RangeChecks, KindsDecideWhichBoundsAreIncluded) {
  EXPECT_FALSE(CheckRange(0, 2, 0, 10, "", false));
  EXPECT_TRUE(CheckRange(10, 1, 0, 10, "", false));
  EXPECT_FALSE(CheckRange(10, 3, 0, 10, "", false));
  EXPECT_TRUE(CheckRange(0, 4, 0, 10, "", false));
  EXPECT_FALSE(CheckRange(10, 4, 0, 10, "", false));
}

}  // namespace
}  // namespace confsearch
