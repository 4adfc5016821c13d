// The string pool: interned names as offsets into one growing block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_frames.h"
#include "core/string_pool.h"

namespace {

class StringPool : public ::testing::Test {
 protected:
  void SetUp() override { InitStringPool(); }
  void TearDown() override { FreeStringPool(); }
};

TEST_F(StringPool, InterningTheSameTextTwiceGivesOneOffsetAndDoesNotGrow) {
  uint32_t ca = InternString("CA");
  uint32_t size = GetStringPoolSize();
  EXPECT_EQ(InternString("CA"), ca);
  EXPECT_EQ(GetStringPoolSize(), size);
  EXPECT_STREQ(GetPooledString(ca), "CA");
}

TEST_F(StringPool, EmptyTextIsOffsetZeroAndNeverStored) {
  EXPECT_EQ(GetStringPoolSize(), 1u);
  EXPECT_EQ(InternString(""), 0u);
  EXPECT_EQ(AddPooledString(""), 0u);
  EXPECT_EQ(InternString(nullptr), 0u);
  EXPECT_EQ(FindPooledString(""), 0u);
  EXPECT_STREQ(GetPooledString(0), "");
  EXPECT_EQ(GetStringPoolSize(), 1u);
}

TEST_F(StringPool, TextsAreAppendedWithTheirTerminatorsInOrder) {
  // The offsets are those of a pool that starts with one zero byte and grows
  // by exactly each new text and its terminator.
  struct Case {
    const char* text;
    uint32_t offset;
  };
  const Case cases[] = {{"N", 1}, {"CA", 3}, {"C", 6}, {"CA", 3}, {"ca", 8}, {"C", 6}, {"CAB", 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(InternString(c.text), c.offset);
  }
  EXPECT_EQ(GetStringPoolSize(), 15u);
  // Matching is exact and case-sensitive; a prefix or a suffix of a stored text
  // is not that text.
  EXPECT_EQ(FindPooledString("A"), 0u);
  EXPECT_EQ(FindPooledString("CAB"), 11u);
  EXPECT_EQ(FindPooledString("cA"), 0u);
  EXPECT_EQ(FindPooledString("CABX"), 0u);
}

TEST_F(StringPool, AddStoresACopyEvenWhenPresentAndFindKeepsTheFirst) {
  uint32_t first = AddPooledString("OW");
  uint32_t second = AddPooledString("OW");
  EXPECT_NE(first, second);
  EXPECT_EQ(FindPooledString("OW"), first);
  EXPECT_STREQ(GetPooledString(second), "OW");
}

TEST_F(StringPool, OffsetsStayValidAsThePoolGrowsAndOutOfRangeReadsEmpty) {
  std::vector<std::pair<std::string, uint32_t>> stored;
  for (int i = 0; i < 5000; ++i) {
    std::string name = "atom" + std::to_string(i);
    stored.push_back({name, InternString(name.c_str())});
  }
  for (const auto& [name, offset] : stored) {
    ASSERT_EQ(GetPooledString(offset), name);
    ASSERT_EQ(InternString(name.c_str()), offset);
  }
  EXPECT_STREQ(GetPooledString(GetStringPoolSize()), "");
  EXPECT_STREQ(GetPooledString(0xFFFFFFFFu), "");
}

TEST_F(StringPool, AFreedPoolReadsEmptyAndStartsAgainOnTheNextText) {
  uint32_t offset = InternString("HOH");
  FreeStringPool();
  EXPECT_EQ(GetStringPoolSize(), 0u);
  EXPECT_STREQ(GetPooledString(offset), "");
  EXPECT_EQ(FindPooledString("HOH"), 0u);
  EXPECT_EQ(InternString("HOH"), 1u);
  InitStringPool();
  EXPECT_EQ(FindPooledString("HOH"), 0u);
  EXPECT_EQ(GetStringPoolSize(), 1u);
}

}  // namespace
