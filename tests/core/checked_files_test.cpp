// File wrappers: raising the configured id with the file's name, or returning
// the failure when the id is 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "../support/recorded_error_reports.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::pair<int32_t, std::string>> g_shown;
void RecordingSink(MessageKind, int32_t id, const char* text) { g_shown.emplace_back(id, text); }

class CheckedFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error))
        << error;
  }
  static void TearDownTestSuite() { CloseStringLibrary(); }

  void SetUp() override {
    ResetErrorFrames();
    ResetFileErrorIds();
    g_shown.clear();
    test_support::RecordErrorReports(RecordingSink);
    char pattern[] = "/tmp/ql-checked-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    test_support::RecordErrorReports(nullptr);
    ResetFileErrorIds();
    ResetErrorFrames();
    fs::remove_all(folder_);
  }

  std::string Path(const char* name) const { return (folder_ / name).string(); }

  // Runs `body` under a frame; returns the raised id or 0.
  static int32_t RaisedBy(const std::function<void()>& body) {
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

  fs::path folder_;
};

TEST_F(CheckedFiles, WriteThenReadBack) {
  SetFileErrorIds(12496, 12592, 12928, 12848, 12800);
  std::string path = Path("data.bin");
  int32_t out = CreateFileChecked(path.c_str());
  ASSERT_GE(out, 0);
  EXPECT_EQ(WriteFileChecked(out, "hello", 5, "data.bin"), 5u);
  CloseFileHandle(out);
  EXPECT_TRUE(FileExists(path.c_str()));

  int32_t in = OpenFileChecked(path.c_str(), kOpenRead);
  ASSERT_GE(in, 0);
  char buffer[6] = {};
  EXPECT_EQ(ReadFileChecked(in, buffer, 5, "data.bin"), 5u);
  EXPECT_STREQ(buffer, "hello");
  CloseFileHandle(in);

  EXPECT_TRUE(DeleteFileByName(path.c_str()));
  EXPECT_FALSE(FileExists(path.c_str()));
  EXPECT_FALSE(DeleteFileByName(path.c_str()));
  EXPECT_FALSE(FileExists(folder_.c_str())) << "a folder is no file";
}

TEST_F(CheckedFiles, FailuresRaiseTheConfiguredIdWithTheName) {
  SetFileErrorIds(12496, 12592, 12928, 12848, 12800);
  std::string missing = Path("missing.kvn");
  std::string badFolder = Path("no-such-folder/new.kvn");
  std::string shortFile = Path("short.bin");
  {
    int32_t h = CreateFileChecked(shortFile.c_str());
    WriteFileChecked(h, "abc", 3, "short.bin");
    CloseFileHandle(h);
  }
  int32_t readOnly = OpenFileChecked(shortFile.c_str(), kOpenRead);
  ASSERT_GE(readOnly, 0);

  struct Case {
    std::function<void()> call;
    int32_t id;
    std::string name;
  } cases[] = {
      {[&] { OpenFileChecked(missing.c_str(), kOpenRead); }, 12592, missing},
      {[&] { OpenFileChecked(folder_.c_str(), kOpenRead); }, 12592, folder_.string()},
      {[&] { OpenStreamChecked(missing.c_str(), "r"); }, 12592, missing},
      {[&] { CreateFileChecked(badFolder.c_str()); }, 12928, badFolder},
      {[&] {
         char buffer[8];
         ReadFileChecked(readOnly, buffer, 8, "short.bin");
       },
       12800, "short.bin"},
      {[&] { WriteFileChecked(readOnly, "x", 1, "short.bin"); }, 12848, "short.bin"},
  };
  for (const Case& c : cases) {
    g_shown.clear();
    EXPECT_EQ(RaisedBy(c.call), c.id) << c.name;
    ASSERT_EQ(g_shown.size(), 1u) << c.name;
    EXPECT_NE(g_shown[0].second.find("\"" + c.name + "\""), std::string::npos) << g_shown[0].second;
  }
  CloseFileHandle(readOnly);
}

TEST_F(CheckedFiles, FailuresWithIdZeroReturnTheFailureValue) {
  std::string missing = Path("missing.kvn");
  std::string shortFile = Path("short.bin");
  int32_t h = CreateFileChecked(shortFile.c_str());
  WriteFileChecked(h, "abc", 3, "short.bin");
  CloseFileHandle(h);
  int32_t readOnly = OpenFileChecked(shortFile.c_str(), kOpenRead);
  ASSERT_GE(readOnly, 0);

  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(OpenFileChecked(missing.c_str(), kOpenRead), -1); }), 0);
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(OpenStreamChecked(missing.c_str(), "r"), nullptr); }), 0);
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(CreateFileChecked(Path("x/y").c_str()), -1); }), 0);
  EXPECT_EQ(RaisedBy([&] {
              char buffer[8];
              EXPECT_EQ(ReadFileChecked(readOnly, buffer, 8, "short.bin"), 3u);
            }),
            0);
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(WriteFileChecked(readOnly, "x", 1, "short.bin"), 0u); }), 0);
  EXPECT_TRUE(g_shown.empty());
  CloseFileHandle(readOnly);
}

TEST_F(CheckedFiles, CurrentDirectoryIsCutToTheBuffer) {
  std::string cwd = fs::current_path().string();
  char full[4096];
  GetCurrentDirectoryPath(full, sizeof full);
  EXPECT_EQ(std::string(full), cwd);
  char small[5];
  GetCurrentDirectoryPath(small, sizeof small);
  EXPECT_EQ(std::string(small), cwd.substr(0, 4));
}

}  // namespace
