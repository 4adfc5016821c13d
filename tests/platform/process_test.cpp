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

}  // namespace
