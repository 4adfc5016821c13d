// The string library as the workbench loads it: by full path, read by number
// into the caller's buffer.
#include <gtest/gtest.h>

#include <string>

#include "core/string_library.h"

namespace {

// Checks both forms of LoadNumberedString, the one that fills a buffer and the one that returns a
// string, and the errors OpenStringLibrary reports. Reading tests use a fixture that opens the
// library before each test and closes it afterwards. The loading tests go without it, since they
// need to begin with no library open.
std::string LibraryPath() { return std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName; }

class StringLibrary : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test reads from a library that did
  // not open.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(OpenStringLibrary(LibraryPath(), &error)) << error;
  }
  void TearDown() override { CloseStringLibrary(); }
};

TEST_F(StringLibrary, ReadsTheApplicationName) {
  char buffer[64];
  int n = LoadNumberedString(8256, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Quelmar");
  EXPECT_EQ(n, 7);
  EXPECT_EQ(LoadNumberedString(8256), "Quelmar");
}

// A buffer of size n receives at most n - 1 characters and the terminator: size 4 gives "Que" and
// returns 3, the length after cutting.
TEST_F(StringLibrary, CutsToTheBufferAndTerminates) {
  struct Case {
    int size;
    const char* expected;
    int length;
  } cases[] = {{1, "", 0}, {2, "Q", 1}, {4, "Que", 3}, {8, "Quelmar", 7}, {100, "Quelmar", 7}};
  for (const Case& c : cases) {
    char buffer[128];
    // The 'x' filling makes the byte just past the stated size a marker; 128 leaves room for it
    // even at size 100.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(LoadNumberedString(8256, buffer, c.size), c.length) << "size " << c.size;
    EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer of size " << c.size;
  }
}

TEST_F(StringLibrary, MissingNumberGivesAnEmptyText) {
  char buffer[16] = "junk";
  EXPECT_EQ(LoadNumberedString(3, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(LoadNumberedString(0xFFFFFFFFu), "");
}

TEST(StringLibraryLoading, RefusesRelativeAndMissingFiles) {
  std::string error;
  EXPECT_FALSE(OpenStringLibrary("libLexory.so", &error));
  EXPECT_NE(error.find("full path"), std::string::npos) << error;
  EXPECT_FALSE(OpenStringLibrary("/nonexistent/libLexory.so", &error));
  EXPECT_NE(error.find("/nonexistent/libLexory.so"), std::string::npos) << error;
  EXPECT_FALSE(IsStringLibraryLoaded());
  char buffer[8] = "junk";
  // With no library open, a read still empties the buffer, so the old "junk" cannot pass for a
  // text.
  EXPECT_EQ(LoadNumberedString(8256, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(StringLibraryLoading, RefusesALibraryWithoutTheReadingFunction) {
  // The C library is a real shared library that lacks the string functions.
  std::string error;
  EXPECT_FALSE(OpenStringLibrary("/lib/x86_64-linux-gnu/libm.so.6", &error));
  EXPECT_NE(error.find("LexoryLoadString"), std::string::npos) << error;
}

}  // namespace
