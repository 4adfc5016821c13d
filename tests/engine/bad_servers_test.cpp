// Servers that never answer, answer garbage, close in the middle of a
// message, announce 2 GB, skip the key or send a short results record: the
// workbench's end of the link ends each within its time-out with a reason.
#include <chrono>

#include "engine_server.h"

namespace engine {
namespace {

using link::LinkStatus;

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
    link::ServerLink l;
    l.replyTimeoutMs = 1500;
    std::string error;
    ASSERT_EQ(l.StartLocal(testing::ServerPath("quelmar-engine-misbehaving"), 1, &error), LinkStatus::Ok)
        << c.mode << ": " << error;
    auto start = std::chrono::steady_clock::now();
    LinkStatus s;
    if (std::string(c.mode) == "short") {
      int32_t word = 0;
      ASSERT_EQ(link::ReceiveInformationWord(l, &word, &error), LinkStatus::Ok);
      wire::ComputationResults r;
      s = link::ReceiveResults(l, &r, &error);
    } else {
      int32_t word = 0;
      s = link::ReceiveInformationWord(l, &word, &error);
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
  link::ServerLink l;
  l.messages = &messages;
  l.replyTimeoutMs = 5000;
  std::string error;
  ASSERT_EQ(l.StartLocal(testing::ServerPath("quelmar-engine-misbehaving"), 1, &error), LinkStatus::Ok) << error;
  EXPECT_EQ(messages.intruders, 2);
  int32_t word = 0;
  EXPECT_EQ(link::ReceiveInformationWord(l, &word, &error), LinkStatus::Ok) << error;
}

// A program that is not there, or ends without connecting, fails the start
// at once instead of waiting for the connection time-out.
TEST(BadServers, AServerThatNeverConnectsFailsTheStart) {
  link::ServerLink l;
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
  link::RemoteHost remote{"compute.example.org", "chem"};
  auto argv = link::RemoteStartArguments(remote, "quelmar-engine-mm-net", 4001, 4002, 2);
  std::vector<std::string> expected = {"ssh", "-o", "BatchMode=yes", "-o", "ExitOnForwardFailure=yes",
                                       "-R", "4001:127.0.0.1:4001", "-R", "4002:127.0.0.1:4002", "-l", "chem",
                                       "--", "compute.example.org", "quelmar-engine-mm-net", "4001", "4002", "2"};
  EXPECT_EQ(argv, expected);
  for (const char* bad : {"-oProxyCommand=x", "host;rm", "a b", "$(id)", "", "x&y"})
    EXPECT_FALSE(link::IsSafeRemoteWord(bad)) << bad;
  link::ServerLink l;
  std::string error;
  EXPECT_EQ(l.StartRemote({"-oProxyCommand=touch /tmp/x", "chem"}, "quelmar-engine-mm-net", 1, &error),
            LinkStatus::Failed);
}

}  // namespace
}  // namespace engine
