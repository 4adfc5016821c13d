// Reading input files only when they are regular files, and replacing files
// whole: links followed, things that are not files refused, temporary names
// within the name limit, and the temporaries of killed saves removed by the
// next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The files of a folder whose names are the replacement's temporaries.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (platform::IsReplacementTemporaryName(entry.path().filename().string())) found.push_back(entry.path());
  return found;
}

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ql-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const char* old = std::getenv("XDG_DATA_HOME");
    oldData_ = old != nullptr ? old : "";
    hadData_ = old != nullptr;
    ::setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
  }
  void TearDown() override {
    if (hadData_) ::setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(folder_);
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
  std::string oldData_;
  bool hadData_ = false;
};

// What may be replaced and what not: a link's target gets the content and
// the link stays; a pipe, a device or a folder is refused with a reason and
// left as it is.
TEST_F(AtomicFile, ReplacingFollowsLinksAndRefusesWhatIsNoFile) {
  WriteFile(Path("target.txt"), "old");
  fs::create_symlink(Path("target.txt"), Path("link.txt"));
  fs::create_symlink("target.txt", Path("relative.txt"));
  fs::create_symlink(Path("link.txt"), Path("chain.txt"));
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  fs::create_symlink(Path("pipe"), Path("pipe-link"));

  for (const char* link : {"link.txt", "relative.txt", "chain.txt"}) {
    SCOPED_TRACE(link);
    std::string error;
    ASSERT_TRUE(platform::WriteFileAtomically(Path(link), std::string("new by ") + link, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(Path(link)));
    EXPECT_EQ(ReadFile(Path("target.txt")), std::string("new by ") + link);
  }
  const struct {
    std::string path;
    const char* reason;
  } kRefused[] = {{Path("pipe"), "a pipe"},
                  {Path("pipe-link"), "a pipe"},
                  {"/dev/null", "a device"},
                  {Path("folder"), "a folder"}};
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(platform::WriteFileAtomically(c.path, "text", &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_fifo(Path("pipe")));
  EXPECT_TRUE(fs::is_directory(Path("folder")));
  EXPECT_TRUE(Temporaries(folder_).empty());
}

// A name of up to the system's limit can be saved (the temporary name is cut
// to fit and keeps the extension); a longer one is refused saying why.
TEST_F(AtomicFile, LongNamesFitOrSayWhyNot) {
  for (size_t length : {size_t{1}, size_t{200}, size_t{250}, size_t{NAME_MAX}}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length > 4 ? length - 4 : length, 'n') + (length > 4 ? ".pdb" : "");
    std::string error;
    platform::ReplacementFile file;
    ASSERT_TRUE(file.Open(Path(name), &error)) << error;
    const std::string temporary = fs::path(file.TemporaryPath()).filename();
    EXPECT_LE(temporary.size(), size_t{NAME_MAX});
    EXPECT_TRUE(platform::IsReplacementTemporaryName(temporary)) << temporary;
    if (length > 4) EXPECT_EQ(temporary.substr(temporary.size() - 4), ".pdb");
    std::fputs("content", file.File());
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(ReadFile(Path(name)), "content");
  }
  std::string error;
  EXPECT_FALSE(platform::WriteFileAtomically(Path(std::string(NAME_MAX + 1, 'n')), "x", &error));
  EXPECT_NE(error.find("longer than"), std::string::npos) << error;
  EXPECT_TRUE(Temporaries(folder_).empty());
}

// A save killed part way leaves its temporary file; the next start removes
// it, but never a file of a run that is still alive, and never a file that
// only its note names but that is no temporary.
TEST_F(AtomicFile, TemporariesOfKilledSavesAreRemovedAtTheNextStart) {
  WriteFile(Path("kept.txt"), "old content");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::ReplacementFile file;
    if (!file.Open(Path("kept.txt"))) ::_exit(2);
    std::fputs("half of the new", file.File());
    std::fflush(file.File());
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(Temporaries(folder_).size(), 1u);
  // While the saving run lives, its file stays.
  EXPECT_EQ(platform::RemoveStaleTemporaries(), 0);
  ASSERT_EQ(Temporaries(folder_).size(), 1u);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A note of a dead run that names a file that is no temporary.
  fs::create_directories(folder_ + "/data/quelmar/unfinished-saves");
  WriteFile(folder_ + "/data/quelmar/unfinished-saves/999999999-0", Path("kept.txt"));

  EXPECT_EQ(platform::RemoveStaleTemporaries(), 1);
  EXPECT_TRUE(Temporaries(folder_).empty());
  EXPECT_EQ(ReadFile(Path("kept.txt")), "old content");
  EXPECT_TRUE(fs::is_empty(folder_ + "/data/quelmar/unfinished-saves"));
}

// Input files: only regular files are opened and read, within a bound; a
// pipe with no writer is refused at once rather than waited on.
TEST_F(AtomicFile, OnlyRegularFilesAreRead) {
  WriteFile(Path("plain.txt"), "twelve bytes");
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  std::string content;
  std::string error;
  EXPECT_TRUE(platform::ReadRegularFile(Path("plain.txt"), &content, &error)) << error;
  EXPECT_EQ(content, "twelve bytes");
  EXPECT_FALSE(platform::ReadRegularFile(Path("plain.txt"), &content, &error, 11));
  EXPECT_NE(error.find("more than 11 bytes"), std::string::npos) << error;
  EXPECT_TRUE(content.empty());
  // A file past the bound (sparse: it takes no room) is refused at its
  // opening, before any reader goes through it.
  WriteFile(Path("huge.txt"), "");
  ASSERT_EQ(::truncate(Path("huge.txt").c_str(), static_cast<off_t>(platform::kMaxInputFileBytes) + 1), 0);
  const struct {
    std::string path;
    const char* reason;
  } kRefused[] = {{Path("pipe"), "a pipe"},
                  {"/dev/zero", "a device"},
                  {folder_, "a folder"},
                  {Path("huge.txt"), "more than 1073741824 bytes"}};
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(platform::ReadRegularFile(c.path, &content, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    errno = 0;
    EXPECT_EQ(platform::OpenRegularFile(c.path, "r", &error), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_FALSE(platform::ReadRegularFile(Path("missing"), &content, &error));
}

}  // namespace
