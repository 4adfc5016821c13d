// The memory side of the text stream: line reading, growth and detaching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_blocks.h"
#include "files/text_stream.h"

namespace {

class TextStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTextStream(); }
  void TearDown() override { ResetTextStream(); }

  // Every line of the text read in pieces of at most size - 1 bytes.
  std::vector<std::string> Lines(const char* text, int size) {
    AppendStreamText(text);
    BeginMemoryTextStream();
    std::vector<std::string> lines;
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    while (ReadStreamLine(buffer.data(), size, nullptr) != nullptr) lines.push_back(buffer.data());
    EndMemoryTextStream();
    return lines;
  }

  size_t Capacity() {
    const TextStream& s = GetTextStream();
    return static_cast<size_t>(s.capacityEnd - s.bufferStart);
  }
};

TEST_F(TextStreamTest, MemoryLinesEndAtCrLfOrZeroAndLongLinesComeInPieces) {
  struct Case {
    const char* text;
    int size;
    std::vector<std::string> lines;
  } cases[] = {
      {"abc\r\ndef", 256, {"abc", "", "def"}},
      {"one\ntwo\n", 256, {"one", "two"}},
      {"last line without end", 256, {"last line without end"}},
      {"abcdefgh\nij", 4, {"abc", "def", "gh", "ij"}},
      {"x\ry", 256, {"x", "y"}},
  };
  for (const Case& c : cases) {
    ResetTextStream();
    EXPECT_EQ(Lines(c.text, c.size), c.lines) << c.text;
  }
}

TEST_F(TextStreamTest, ReadingWithoutBufferOrAfterTheLastLineAnswersNull) {
  char line[16];
  BeginMemoryTextStream();
  EXPECT_EQ(ReadStreamLine(line, sizeof line, nullptr), nullptr);
  EndMemoryTextStream();
  AppendStreamText("only");
  BeginMemoryTextStream();
  ASSERT_NE(ReadStreamLine(line, sizeof line, nullptr), nullptr);
  EXPECT_EQ(ReadStreamLine(line, sizeof line, nullptr), nullptr);
  EXPECT_EQ(GetStreamError(nullptr), 0);
  EndMemoryTextStream();
}

TEST_F(TextStreamTest, BufferGrowsByAtLeast512BytesAndKeepsItsTerminator) {
  AppendMemoryText(1, "a");
  EXPECT_EQ(Capacity(), 512u);
  ResetTextStream();
  std::string big(2000, 'b');
  AppendMemoryText(big.size(), big.data());
  EXPECT_EQ(Capacity(), 2000u);
  AppendMemoryText(1, "c");
  EXPECT_EQ(Capacity(), 2512u);
  std::string huge(3000, 'd');
  AppendMemoryText(huge.size(), huge.data());
  EXPECT_EQ(Capacity(), 5512u);
  EXPECT_EQ(std::string(GetTextStream().bufferStart), big + "c" + huge);
}

TEST_F(TextStreamTest, PrintfAppendsWholeLinesEvenPastTheLineBuffer) {
  BeginMemoryTextStream();
  std::string longText(900, 'z');
  EXPECT_EQ(StreamPrintf(nullptr, "%s %d\n", longText.c_str(), 7), 903);
  StreamPutChar('!', nullptr);
  EndMemoryTextStream();
  char* text = DetachMemoryText(0);
  EXPECT_EQ(std::string(text), longText + " 7\n!");
  FreeMemory(text);
}

TEST_F(TextStreamTest, DetachWithFreeLeavesTheStreamEmptyForAFreshBuffer) {
  AppendStreamText("first");
  EXPECT_EQ(DetachMemoryText(1), nullptr);
  EXPECT_EQ(GetTextStream().bufferStart, nullptr);
  AppendStreamText("second");
  EXPECT_EQ(std::string(GetTextStream().bufferStart), "second");
}

TEST_F(TextStreamTest, FullLinesHoldAnyLengthUpToTheLimit) {
  std::string line(1000, 'q');
  AppendStreamText((line + "\r\nshort").c_str());
  BeginMemoryTextStream();
  std::string got;
  ASSERT_TRUE(ReadStreamFullLine(&got, nullptr, 600));
  EXPECT_EQ(got, std::string(600, 'q')) << "the rest of an over-long line is dropped";
  ASSERT_TRUE(ReadStreamFullLine(&got, nullptr, 600));
  EXPECT_EQ(got, "");
  ASSERT_TRUE(ReadStreamFullLine(&got, nullptr, 600));
  EXPECT_EQ(got, "short");
  EXPECT_FALSE(ReadStreamFullLine(&got, nullptr, 600));
  EndMemoryTextStream();
}

}  // namespace
