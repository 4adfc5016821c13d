// Child processes: started from an argument vector, watched, ended, reaped;
// a missing or non-executable program is refused with its path named.
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using platform::ChildProcess;

TEST(ChildProcess, RunsAProgramWithItsArgumentsAndReapsIt) {
  ChildProcess p;
  std::string error;
  ASSERT_TRUE(p.Start({"/bin/sh", "-c", "exit 7"}, &error)) << error;
  int status = p.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_FALSE(p.IsRunning());
  // Reaped: the process id is gone.
  EXPECT_EQ(::kill(p.Pid(), 0), -1);
}

TEST(ChildProcess, ArgumentsAreNotReadByAShell) {
  auto dir = std::filesystem::temp_directory_path() / ("proc_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto marker = dir / "marker";
  ChildProcess p;
  // A shell would run the text after ';'; /bin/echo only prints it.
  ASSERT_TRUE(p.Start({"/bin/echo", "x; touch " + marker.string()}));
  p.Wait();
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::filesystem::remove_all(dir);
}

TEST(ChildProcess, TerminateEndsARunningChildAndLeavesAnEndedOneAlone) {
  ChildProcess sleeper;
  ASSERT_TRUE(sleeper.Start({"/bin/sleep", "30"}));
  EXPECT_TRUE(sleeper.IsRunning());
  EXPECT_TRUE(sleeper.Terminate(2000));
  EXPECT_FALSE(sleeper.IsRunning());
  ASSERT_TRUE(WIFSIGNALED(sleeper.Status()));
  EXPECT_EQ(WTERMSIG(sleeper.Status()), SIGTERM);

  ChildProcess quick;
  ASSERT_TRUE(quick.Start({"/bin/true"}));
  quick.Wait();
  int status = quick.Status();
  EXPECT_TRUE(quick.Terminate());  // reaped already: nothing is signalled
  EXPECT_EQ(quick.Status(), status);
}

TEST(ChildProcess, AChildStillRunningIsEndedWhenItsOwnerGoes) {
  pid_t pid = -1;
  {
    ChildProcess p;
    ASSERT_TRUE(p.Start({"/bin/sleep", "30"}));
    pid = p.Pid();
  }
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, AReleasedChildGoesOnAfterItsOwner) {
  pid_t pid = -1;
  {
    ChildProcess p;
    ASSERT_TRUE(p.Start({"/bin/sleep", "30"}));
    pid = p.Pid();
    p.Release();
    EXPECT_FALSE(p.WasStarted());
    EXPECT_TRUE(p.Terminate());  // forgotten: nothing is signalled
  }
  EXPECT_EQ(::kill(pid, 0), 0);
  // Still our child: end and reap it here.
  ::kill(pid, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(ChildProcess, RefusesWhatCannotRun) {
  auto dir = std::filesystem::temp_directory_path() / ("proc_refuse_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto plain = dir / "plain file";
  std::ofstream(plain) << "not a program\n";
  struct Case {
    std::string program;
    std::string mustMention;
  } cases[] = {
      {(dir / "no such program").string(), "no such program"},
      {plain.string(), "not an executable"},
      {dir.string(), "not an executable"},
  };
  for (const Case& c : cases) {
    ChildProcess p;
    std::string error;
    EXPECT_FALSE(p.Start({c.program}, &error)) << c.program;
    EXPECT_NE(error.find(c.program), std::string::npos) << error;
    EXPECT_NE(error.find(c.mustMention), std::string::npos) << error;
    EXPECT_FALSE(p.WasStarted());
    EXPECT_TRUE(p.Terminate());
  }
  ChildProcess none;
  std::string error;
  EXPECT_FALSE(none.Start({}, &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(dir);
}

TEST(ChildProcess, AProgramPathWithBlanksStarts) {
  auto dir = std::filesystem::temp_directory_path() / ("proc blanks " + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto program = dir / "my program";
  std::filesystem::copy_file("/bin/true", program);
  ChildProcess p;
  std::string error;
  ASSERT_TRUE(p.Start({program.string()}, &error)) << error;
  int status = p.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::filesystem::remove_all(dir);
}

// What a child is given beside its arguments: its folder, an environment
// with our secret withheld and a variable replaced, a line on its input and
// its output in a file; a program named without a path is found on PATH.
TEST(ChildProcess, TheSetupGivesFolderEnvironmentInputAndOutput) {
  auto dir = std::filesystem::temp_directory_path() / ("proc_setup_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("QUELMAR_TEST_SECRET", "hidden", 1);
  ::setenv("QUELMAR_TEST_REPLACED", "old", 1);
  platform::ChildSetup setup;
  setup.folder = dir.string();
  setup.withheld = {"QUELMAR_TEST_SECRET"};
  setup.environment = {"QUELMAR_TEST_REPLACED=new"};
  setup.inputLine = "the line";
  setup.output = platform::ChildStream::File("out.txt");
  setup.searchPath = true;
  ChildProcess p;
  std::string error;
  ASSERT_TRUE(p.Start({"sh", "-c",
                       "read line; echo \"$line|$PWD|${QUELMAR_TEST_SECRET-none}|$QUELMAR_TEST_REPLACED\""},
                      setup, &error))
      << error;
  int status = p.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(dir / "out.txt");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "the line|" + std::filesystem::canonical(dir).string() + "|none|new");
  ::unsetenv("QUELMAR_TEST_SECRET");
  ::unsetenv("QUELMAR_TEST_REPLACED");
  std::filesystem::remove_all(dir);
}

TEST(ChildProcess, PathSearchSkipsTheCurrentFolder) {
  auto dir = std::filesystem::temp_directory_path() / ("proc_path_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file("/bin/true", dir / "only-here");
  const std::string before = std::getenv("PATH") ? std::getenv("PATH") : "";
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  ::setenv("PATH", (":.:" + before).c_str(), 1);
  EXPECT_EQ(platform::FindOnPath("only-here"), "only-here");
  EXPECT_EQ(platform::FindOnPath("sh").front(), '/');
  ::setenv("PATH", before.c_str(), 1);
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
}

// A detached child goes on after its owner and leaves no zombie when it ends.
TEST(ChildProcess, ADetachedChildIsReapedWhenItEnds) {
  pid_t pid = -1;
  {
    ChildProcess p;
    ASSERT_TRUE(p.Start({"/bin/sleep", "0.2"}));
    pid = p.Pid();
    p.Detach();
    EXPECT_FALSE(p.WasStarted());
  }
  EXPECT_EQ(::kill(pid, 0), 0) << "still running after its owner went";
  for (int i = 0; i < 300 && ::kill(pid, 0) == 0; ++i) ::usleep(10000);
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1) << "reaped, not a zombie";
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, WaitForGivesAChildTimeToEndByItself) {
  ChildProcess slow;
  ASSERT_TRUE(slow.Start({"/bin/sleep", "30"}));
  EXPECT_FALSE(slow.WaitFor(50));
  EXPECT_TRUE(slow.IsRunning());
  slow.Terminate(0);
  ChildProcess quick;
  ASSERT_TRUE(quick.Start({"/bin/true"}));
  EXPECT_TRUE(quick.WaitFor(5000));
  EXPECT_FALSE(quick.IsRunning());
}

}  // namespace
