// Programs started from the command language: the command line split into
// an argument vector (never a shell), the program found, execute-client's
// topic appended, and 14608 naming the command line when nothing can start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/error_frames.h"
#include "core/string_library.h"
#include "platform/files/program_folders.h"
#include "platform/win/message_queue.h"
#include "shell/dde_server.h"
#include "shell/program_launch.h"
#include "../support/recorded_error_reports.h"

using namespace shell;

namespace fs = std::filesystem;

namespace {

// RecordError is handed over as a plain function, so the texts it collects have to live outside
// the fixture. SetUp empties the list so that no test sees an earlier test's reports.
std::vector<std::string> g_errors;

// A null text is stored as an empty string, so the report still counts.
void RecordError(MessageKind, int32_t, const char* text) { g_errors.emplace_back(text ? text : ""); }

class ProgramLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library stays open between tests in the same process, so only the first one to run opens
    // it.
    if (!IsStringLibraryLoaded()) {
      std::string error;
      ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    }
    ResetErrorFrames();
    test_support::RecordErrorReports(RecordError);
    g_errors.clear();
    char pattern[] = "/tmp/ql-launch-XXXXXX";
    // mkdtemp replaces the X's in place, which is why the pattern is a writable array and is
    // copied to folder_ only afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // A program that writes its arguments, one per line, beside itself.
    helper_ = folder_ / "show args";
    // The space in the helper's name makes quoting matter on every command line that starts it.
    // The script takes its folder from $0, so args.txt lands in folder_ whatever the current
    // directory is.
    std::ofstream(helper_) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n";
    fs::permissions(helper_, fs::perms::owner_all);
  }
  void TearDown() override {
    ResetProgramLaunching();
    test_support::RecordErrorReports(nullptr);
    ResetErrorFrames();
    fs::remove_all(folder_);
  }

  // The lines the helper wrote, once it has written them.
  std::vector<std::string> ArgsWritten() {
    fs::path file = folder_ / "args.txt";
    // Waits at most 5 seconds (500 times 10 ms). The file's existence is not enough, because the
    // shell creates args.txt for the redirection before printf fills it.
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The helper may still be writing: wait for it to end.
    for (int i = 0; i < 500 && !RunningLaunchedPrograms().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Returns the number of the error raised, or 0 when the launch raised none.
  int32_t LaunchError(const std::string& line, bool withTopic) {
    try {
      LaunchProgram(line.c_str(), withTopic);
    } catch (const NumberedError& e) {
      return e.id;
    }
    return 0;
  }

  fs::path folder_;
  fs::path helper_;
};

TEST(CommandLineWords, AreSplitAtBlanksWithQuotesGroupingThem) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  // Quotes may open in the middle of a word: in a"b c"d the quoted blank does not split, giving
  // the single word "ab cd". An empty pair of quotes still makes a word, and a semicolon is an
  // ordinary character.
  const Case cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t a  ", {"prog", "a"}},
      {"\"/opt/my tools/prog\" \"two words\" x", {"/opt/my tools/prog", "two words", "x"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"prog \"\"", {"prog", ""}},
      {"prog \\\"quoted\\\" back\\\\slash", {"prog", "\"quoted\"", "back\\slash"}},
      {"prog a;rm -rf x", {"prog", "a;rm", "-rf", "x"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    EXPECT_TRUE(SplitCommandLine(c.line, &words)) << c.line;
    EXPECT_EQ(words, c.words) << c.line;
  }
  std::vector<std::string> words;
  EXPECT_FALSE(SplitCommandLine("prog \"unclosed", &words));
}

TEST_F(ProgramLaunchTest, ProgramsAreFoundByPathInTheProgramFolderOrOnAbsolutePathFolders) {
  EXPECT_EQ(FindProgram(helper_.string()), helper_.string());
  EXPECT_EQ(FindProgram("/bin/sh"), "/bin/sh");
  EXPECT_EQ(FindProgram((folder_ / "missing").string()), "");

  std::string savedFolder = platform::ProgramFolder();
  const char* savedPath = std::getenv("PATH");
  // Copied at once, because the later setenv calls may invalidate the pointer from getenv.
  std::string path = savedPath ? savedPath : "";
  fs::path other = folder_ / "other";
  fs::create_directories(other);
  std::ofstream(other / "tool") << "#!/bin/sh\n";
  fs::permissions(other / "tool", fs::perms::owner_all);
  std::ofstream(folder_ / "tool") << "#!/bin/sh\n";
  fs::permissions(folder_ / "tool", fs::perms::owner_all);

  // The program folder comes before PATH; a relative PATH entry is never used.
  platform::SetProgramFolder(folder_.string());
  ::setenv("PATH", ("other:" + other.string() + ":/bin").c_str(), 1);
  EXPECT_EQ(FindProgram("tool"), (folder_ / "tool").string());
  // With the program folder's copy gone, the search has to go on to PATH, where the absolute entry
  // for the same folder supplies the tool.
  fs::remove(folder_ / "tool");
  EXPECT_EQ(FindProgram("tool"), (other / "tool").string());
  fs::path cwd = fs::current_path();
  // From this directory the relative entry "other" would really lead to other/tool, so the empty
  // result shows that the entry is skipped and not merely that nothing was there.
  fs::current_path(folder_);
  ::setenv("PATH", "other:/bin", 1);
  EXPECT_EQ(FindProgram("tool"), "");
  fs::current_path(cwd);
  EXPECT_EQ(FindProgram("sh"), "/bin/sh");

  ::setenv("PATH", path.c_str(), 1);
  platform::SetProgramFolder(savedFolder);
}

TEST_F(ProgramLaunchTest, AnApplicationGetsItsWordsAndAClientAlsoTheWorkbenchTopic) {
  std::string quoted = "\"" + helper_.string() + "\"";
  LaunchProgram((quoted + " one \"two words\" ;three").c_str(), false);
  EXPECT_EQ(ArgsWritten(), (std::vector<std::string>{"one", "two words", ";three"}));
  // Without this, ArgsWritten would find the first launch's file at once and could return its
  // lines for the second.
  fs::remove(folder_ / "args.txt");

  LaunchProgram((quoted + " one").c_str(), true);
  EXPECT_EQ(ArgsWritten(), (std::vector<std::string>{"one", "-hinst:" + GetServerTopicName()}));
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(ProgramLaunchTest, WhatCannotStartRaises14608WithTheCommandLine) {
  fs::path plain = folder_ / "plain";
  // A file made through a stream has no execute permission, so this one exists but cannot be
  // started.
  std::ofstream(plain) << "not a program\n";
  const std::string lines[] = {
      (folder_ / "missing").string() + " a",
      plain.string(),
      "\"" + helper_.string() + " x",
      "",
      "no-such-program-of-quelmar",
  };
  for (const std::string& line : lines) {
    for (bool withTopic : {false, true}) {
      // Emptied for each launch, so the count below shows exactly one report per failure.
      g_errors.clear();
      EXPECT_EQ(LaunchError(line, withTopic), 14608) << line;
      ASSERT_EQ(g_errors.size(), 1u) << line;
      EXPECT_NE(g_errors[0].find(line), std::string::npos) << g_errors[0];
      // The topic is not part of the command line the user is shown.
      EXPECT_EQ(g_errors[0].find("-hinst:"), std::string::npos) << g_errors[0];
    }
  }
  EXPECT_TRUE(RunningLaunchedPrograms().empty());
}

TEST_F(ProgramLaunchTest, AStartedProgramOutlivesTheWorkbenchsForgettingIt) {
  LaunchProgram("/bin/sleep 30", false);
  std::vector<int> running = RunningLaunchedPrograms();
  ASSERT_EQ(running.size(), 1u);
  ResetProgramLaunching();
  // Signal 0 delivers nothing and only tests that the process exists.
  EXPECT_EQ(::kill(running[0], 0), 0);
  ::kill(running[0], SIGKILL);
  // The program is still a child of this process, so the test kills and reaps it itself.
  int status = 0;
  ::waitpid(running[0], &status, 0);
}


// A program the user closes is reaped while the workbench waits for the next
// event, not only when another program starts: no zombie is left behind.
TEST_F(ProgramLaunchTest, AProgramThatEndsIsReapedWithoutAnotherStart) {
  int64_t now = 0;
  // The clock reads a local variable by reference, so it must be taken out again before the test
  // returns.
  platform::win::SetMessageClock([&now] { return now; });
  LaunchProgram("/bin/sleep 0.2", false);
  std::vector<int> running = RunningLaunchedPrograms();
  ASSERT_EQ(running.size(), 1u);
  const int pid = running[0];
  // Ended but not reaped: the process is a zombie until someone waits for it.
  auto state = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The line looks like "123 (sleep) Z ...". The name may itself contain brackets, so the last
    // one is sought, and the state letter stands two characters after it. A process that is gone
    // has no file, which gives '-'.
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '-' : line[close + 2];
  };
  for (int i = 0; i < 300 && state() != 'Z'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(state(), 'Z');
  now += 1500;
  // Nothing is launched and the running list is not asked for after the program ends, so only this
  // pump can have reaped it.
  platform::win::PumpPendingMessages(10);
  platform::win::SetMessageClock(nullptr);
  EXPECT_EQ(state(), '-') << "process " << pid << " was not reaped";
}

}  // namespace
