// Working memory blocks: zero fill, resizing and the out-of-memory error.
#include <gtest/gtest.h>

#include <cstring>

#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "../support/recorded_error_reports.h"

namespace {

// Counts shown errors while blocks are allocated, resized and freed. A lowered block limit makes a
// large request fail on demand, and the file error ids decide what the caller sees: null when no
// id is set, a raised and shown error when one is. In both cases the old block survives a failed
// resize.
int g_shownErrors = 0;
void CountingSink(MessageKind, int32_t, const char*) { ++g_shownErrors; }

class MemoryBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetErrorFrames();
    ResetFileErrorIds();
    ResetMemoryBlocks();
    g_shownErrors = 0;
    test_support::RecordErrorReports(CountingSink);
  }
  void TearDown() override {
    test_support::RecordErrorReports(nullptr);
    ResetMemoryBlocks();
    ResetFileErrorIds();
    ResetErrorFrames();
  }
};

bool AllZero(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

TEST_F(MemoryBlocks, AllocateZeroFillsAndReallocateZeroFillsGrowth) {
  auto* p = static_cast<char*>(AllocateMemory(100));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllZero(p, 100));
  EXPECT_GE(GetMemorySize(p), 100u);
  EXPECT_NE(GetMemoryHandle(p), nullptr);
  std::memset(p, 0xAB, 100);

  // The block may move, so the returned pointer replaces the old one. Bytes 0 to 99 keep the 0xAB
  // pattern, and the 4900 bytes from 100 on must be zero.
  p = static_cast<char*>(ReallocateMemory(p, 5000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<unsigned char>(p[99]), 0xAB);
  EXPECT_TRUE(AllZero(p + 100, 4900));
  EXPECT_GE(GetMemorySize(p), 5000u);

  p = static_cast<char*>(ReallocateMemory(p, 10));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<unsigned char>(p[9]), 0xAB);
  EXPECT_EQ(GetMemorySize(p), 10u);
  FreeMemory(p);
  FreeMemory(nullptr);
}

TEST_F(MemoryBlocks, FailureWithIdZeroReturnsNullAndKeepsTheOldBlock) {
  auto* p = static_cast<char*>(AllocateMemory(64));
  ASSERT_NE(p, nullptr);
  std::memset(p, 7, 64);
  // The limit comes after the 64-byte allocation, so that block exists while requests for 4096
  // bytes fail against 1024.
  SetMemoryBlockLimit(1024);
  EXPECT_EQ(AllocateMemory(4096), nullptr);
  EXPECT_EQ(ReallocateMemory(p, 4096), nullptr);
  // The old block is still the caller's, unchanged and usable.
  EXPECT_EQ(GetMemorySize(p), 64u);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 7);
  p[63] = 1;
  FreeMemory(p);
  EXPECT_EQ(g_shownErrors, 0);
}

TEST_F(MemoryBlocks, FailureWithTheIdSetRaisesItAndKeepsTheOldBlock) {
  // The first id is the one raised when memory runs out.
  SetFileErrorIds(12496, 12592, 12928, 12848, 12800);
  auto* p = static_cast<char*>(AllocateMemory(64));
  p[0] = 42;
  SetMemoryBlockLimit(1024);
  // Attempt 0 allocates and attempt 1 resizes; each raise is shown, which gives the count of 2.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool raised = false;
    ErrorFrame frame;
    try {
      if (attempt == 0) AllocateMemory(4096);
      else ReallocateMemory(p, 4096);
    } catch (const NumberedError& e) {
      raised = true;
      EXPECT_EQ(e.id, 12496);
    }
    PopErrorFrame(1);
    EXPECT_TRUE(raised);
  }
  EXPECT_EQ(g_shownErrors, 2);
  EXPECT_EQ(p[0], 42);
  FreeMemory(p);
}

}  // namespace
