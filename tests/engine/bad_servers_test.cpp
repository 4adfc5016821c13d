// Servers that never answer, answer garbage, close in the middle of a
// message, announce 2 GB, skip the key or send a short results record: the
// workbench's end of the link ends each within its time-out with a reason.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

#include "engine_server.h"

namespace engine {
namespace {

using protocol::link::LinkStatus;

struct BadCase {
  const char* mode;
  LinkStatus expected;
  const char* reasonPart;
};

TEST(BadServers, EachEndsWithinTheTimeOutWithAReason) {
  const BadCase cases[] = {
      {"silent", LinkStatus::TimedOut, "did not answer"},
      {"garbage", LinkStatus::Refused, "mark"},
      {"huge", LinkStatus::Refused, "longer"},
      {"cut", LinkStatus::Closed, "closed after 2 of 4"},
      {"short", LinkStatus::Refused, "324 bytes where 424"},
  };
  for (const BadCase& c : cases) {
    setenv("QUELMAR_MISBEHAVE", c.mode, 1);
    protocol::link::ServerLink l;
    l.replyTimeoutMs = 1500;
    std::string error;
    ASSERT_EQ(l.StartLocal(testing::ServerPath("quelmar-engine-misbehaving"), 1, &error), LinkStatus::Ok)
        << c.mode << ": " << error;
    auto start = std::chrono::steady_clock::now();
    LinkStatus s;
    if (std::string(c.mode) == "short") {
      int32_t word = 0;
      ASSERT_EQ(protocol::link::ReceiveInformationWord(l, &word, &error), LinkStatus::Ok);
      protocol::wire::ComputationResults r;
      s = protocol::link::ReceiveResults(l, &r, &error);
    } else {
      int32_t word = 0;
      s = protocol::link::ReceiveInformationWord(l, &word, &error);
    }
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(s, c.expected) << c.mode << ": " << error;
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.mode << ": " << error;
    EXPECT_LT(seconds, 10.0) << c.mode;
    l.Kill();
    EXPECT_FALSE(l.ServerRunning()) << c.mode;
  }
}

// Connections that do not present the key are closed and reported; the
// server that does is taken.
TEST(BadServers, ConnectionsWithoutTheKeyAreRefused) {
  setenv("QUELMAR_MISBEHAVE", "nokey", 1);
  testing::RecordedMessages messages;
  protocol::link::ServerLink l;
  l.messages = &messages;
  l.replyTimeoutMs = 5000;
  std::string error;
  ASSERT_EQ(l.StartLocal(testing::ServerPath("quelmar-engine-misbehaving"), 1, &error), LinkStatus::Ok) << error;
  EXPECT_EQ(messages.intruders, 2);
  int32_t word = 0;
  EXPECT_EQ(protocol::link::ReceiveInformationWord(l, &word, &error), LinkStatus::Ok) << error;
}

// A server that streams log texts without a pause never makes the link
// wait, yet the wait hook (where the workbench handles Cancel) still gets
// its turn between the messages: a Cancel ends the receive at once.
TEST(BadServers, CancelIsHeardWhileAServerStreamsTexts) {
  setenv("QUELMAR_MISBEHAVE", "chatter", 1);
  testing::RecordedMessages messages;
  protocol::link::ServerLink l;
  l.messages = &messages;
  l.replyTimeoutMs = 60000;
  std::string error;
  ASSERT_EQ(l.StartLocal(testing::ServerPath("quelmar-engine-misbehaving"), 1, &error), LinkStatus::Ok) << error;
  int32_t word = 0;
  ASSERT_EQ(protocol::link::ReceiveInformationWord(l, &word, &error), LinkStatus::Ok) << error;
  const auto start = std::chrono::steady_clock::now();
  l.waitHook = [start] { return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500); };
  protocol::wire::ComputationResults r;
  EXPECT_EQ(protocol::link::ReceiveResults(l, &r, &error), LinkStatus::Cancelled) << error;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  EXPECT_FALSE(messages.texts.empty());
  l.Kill();
}

// Strangers that connect first and trickle bytes without a greeting hold
// neither port: each is closed after its short deadline while the keyed
// server is taken at once, well within the start time-out.
TEST(BadServers, TricklingStrangersDoNotKeepTheServerOut) {
  setenv("QUELMAR_MISBEHAVE", "trickle", 1);
  testing::RecordedMessages messages;
  protocol::link::ServerLink l;
  l.messages = &messages;
  l.connectTimeoutMs = 8000;
  l.replyTimeoutMs = 5000;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(l.StartLocal(testing::ServerPath("quelmar-engine-misbehaving"), 1, &error), LinkStatus::Ok) << error;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 4.0);
  int32_t word = 0;
  EXPECT_EQ(protocol::link::ReceiveInformationWord(l, &word, &error), LinkStatus::Ok) << error;
  EXPECT_LE(messages.intruders, 4);
  l.Kill();
}

// A start that fails says why: a server that never connects names the
// time-out.
TEST(BadServers, AStartThatTimesOutSaysWhy) {
  setenv("QUELMAR_MISBEHAVE", "absent", 1);
  protocol::link::ServerLink l;
  l.connectTimeoutMs = 1500;
  std::string error;
  EXPECT_EQ(l.StartLocal(testing::ServerPath("quelmar-engine-misbehaving"), 1, &error), LinkStatus::TimedOut);
  EXPECT_NE(error.find("did not connect within 1500 ms"), std::string::npos) << error;
}

// A program that is not there, or ends without connecting, fails the start
// at once instead of waiting for the connection time-out.
TEST(BadServers, AServerThatNeverConnectsFailsTheStart) {
  protocol::link::ServerLink l;
  l.connectTimeoutMs = 60000;
  std::string error;
  EXPECT_EQ(l.StartLocal("/nonexistent/quelmar-engine-mm", 1, &error), LinkStatus::Failed);
  auto start = std::chrono::steady_clock::now();
  // The real server refuses a name it does not serve and ends.
  EXPECT_EQ(l.StartLocal(testing::ServerPath("quelmar-engine"), 1, &error), LinkStatus::Closed) << error;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

// Host, user and server name reach ssh as separate arguments, after "--",
// and words that could be read as options or shell text are refused.
TEST(BadServers, RemoteStartArgumentsAreSeparateAndChecked) {
  protocol::link::RemoteHost remote{"compute.example.org", "chem"};
  auto argv = protocol::link::RemoteStartArguments(remote, "quelmar-engine-mm-net", 4001, 4002, 2);
  std::vector<std::string> expected = {"ssh", "-o", "BatchMode=yes", "-o", "ExitOnForwardFailure=yes",
                                       "-R", "4001:127.0.0.1:4001", "-R", "4002:127.0.0.1:4002", "-l", "chem",
                                       "--", "compute.example.org", "quelmar-engine-mm-net", "4001", "4002", "2"};
  EXPECT_EQ(argv, expected);
  for (const char* bad : {"-oProxyCommand=x", "host;rm", "a b", "$(id)", "", "x&y"})
    EXPECT_FALSE(protocol::link::IsSafeRemoteWord(bad)) << bad;
  protocol::link::ServerLink l;
  std::string error;
  EXPECT_EQ(l.StartRemote({"-oProxyCommand=touch /tmp/x", "chem"}, "quelmar-engine-mm-net", 1, &error),
            LinkStatus::Failed);
}

}  // namespace
// Without the system's random source the link has no key, and any local
// program could pass for the server: no key is made of what was not read,
// and the start is refused with the reason. (The source is taken away in a
// child process: getrandom fails, and no file can be opened either.)
TEST(BadServers, NoKeyWithoutTheRandomSourceAndNoStart) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      _exit(10);
    const std::string key = protocol::link::NewKey();
    if (!key.empty()) _exit(key.find_first_not_of('0') == std::string::npos ? 1 : 2);
    protocol::link::ServerLink l;
    std::string error;
    if (l.StartLocal("/bin/true", 1, &error) != LinkStatus::Failed) _exit(3);
    _exit(error.find("random source") != std::string::npos ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a key of zeros; 2: a key without the source; 3: the start went on; "
                                       "4: no reason; 10: no filter";
}

}  // namespace engine
