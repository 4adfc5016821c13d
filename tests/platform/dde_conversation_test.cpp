// Conversations inside one process: a server and its clients on one thread
// (waits serve every instance of the thread) or on several threads.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/dde/runtime_folder.h"

namespace {

namespace dde = platform::dde;
using dde::CallbackArgs;
using dde::CallbackResult;
using dde::ConnectOutcome;
using dde::Instance;

std::vector<uint8_t> Bytes(std::string_view text, bool withZero = true) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (withZero) bytes.push_back(0);
  return bytes;
}

// Names compare without regard to case, as the servers of the system compare them.
bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Text(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Every test gets a conversation folder of its own, so that tests running at
// the same time never see each other's servers.
class DdeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ql-dde-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) oldRuntime_ = old, hadRuntime_ = true;
    ::setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_)
      ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::permissions(base_ + "/quelmar-dde", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(base_, ignored);
  }
  std::string base_;
  std::string oldRuntime_;
  bool hadRuntime_ = false;
};

// A small server: executes answer by their text, requests know a few items,
// advise loops exist for "counter" only.
struct TestServer {
  uint32_t binary = dde::RegisterFormat("Quelmar Binary");
  int counter = 0;
  std::vector<std::string> executes;
  std::vector<uint32_t> executeFormats;
  std::vector<std::string> pokes;
  std::vector<uint8_t> lastExecute;
  std::vector<dde::ConversationHandle> disconnects;
  std::vector<dde::ConversationHandle> confirmed;
  bool throwOnExecute = false;
  std::function<void()> onExecute;
  std::unique_ptr<Instance> instance;

  explicit TestServer(uint32_t flags = 0, const std::vector<std::string>& topics = {}) {
    instance = Instance::Create([this](const CallbackArgs& a) { return Answer(a); }, flags);
    EXPECT_TRUE(instance->RegisterService("Quelmar", topics)) << instance->LastErrorText();
  }

  CallbackResult Answer(const CallbackArgs& a) {
    CallbackResult r;
    switch (a.type) {
      case dde::XTYP_CONNECT:
        r.value = (Same(a.string1, "System") || Same(a.string1, "Other")) ? 1 : 0;
        break;
      case dde::XTYP_CONNECT_CONFIRM:
        confirmed.push_back(a.conversation);
        break;
      case dde::XTYP_EXECUTE: {
        std::string text(a.data.begin(), a.data.end());
        if (!text.empty() && text.back() == '\0') text.pop_back();
        executes.push_back(text);
        lastExecute.assign(a.data.begin(), a.data.end());
        executeFormats.push_back(a.format);
        if (throwOnExecute) throw std::runtime_error("statement failed inside the server");
        if (onExecute) onExecute();
        r.value = text == "busy" ? dde::DDE_FBUSY : text == "fail" ? 0 : dde::DDE_FACK;
        break;
      }
      case dde::XTYP_REQUEST:
        if (a.string2 == "name" && a.format == dde::CF_TEXT)
          r.data = Bytes("name = value");
        else if (a.string2 == "6000" && a.format == binary)
          r.data = std::vector<uint8_t>{12, 0, 0, 0, 0, 0x60, 0, 0, 42, 0, 0, 0};
        else if (a.string2 == "empty")
          r.data = std::vector<uint8_t>{};
        else if (a.string2 == "echo")
          r.data = lastExecute;
        break;
      case dde::XTYP_POKE:
        pokes.push_back(std::string(a.string2));
        r.value = dde::DDE_FACK;
        break;
      case dde::XTYP_ADVSTART:
        r.value = Same(a.string2, "counter") ? 1 : 0;
        break;
      case dde::XTYP_ADVREQ:
        r.data = Bytes("counter = " + std::to_string(counter));
        break;
      case dde::XTYP_DISCONNECT:
        disconnects.push_back(a.conversation);
        break;
    }
    return r;
  }
};

struct AdviseRecord {
  std::string item;
  uint32_t format;
  bool hasData;
  std::string text;
};

// A client that keeps what its callback is told.
struct TestClient {
  std::vector<AdviseRecord> advises;
  std::vector<dde::ConversationHandle> disconnects;
  std::vector<std::pair<uint32_t, std::string>> completions;  // transaction id, reply
  std::function<void(const CallbackArgs&)> onAdvise;
  std::unique_ptr<Instance> instance;

  TestClient() {
    instance = Instance::Create(
        [this](const CallbackArgs& a) {
          CallbackResult r;
          if (a.type == dde::XTYP_ADVDATA) {
            advises.push_back(AdviseRecord{std::string(a.string2), a.format, a.hasData,
                                           Text(std::vector<uint8_t>(a.data.begin(), a.data.end()))});
            if (onAdvise) onAdvise(a);
            r.value = dde::DDE_FACK;
          } else if (a.type == dde::XTYP_DISCONNECT) {
            disconnects.push_back(a.conversation);
          } else if (a.type == dde::XTYP_XACT_COMPLETE) {
            completions.emplace_back(a.data1, a.hasData ? Text(std::vector<uint8_t>(a.data.begin(), a.data.end()))
                                                        : std::string("(none)"));
          }
          return r;
        },
        dde::APPCMD_CLIENTONLY);
  }
};

constexpr int32_t kWait = 5000;

TEST_F(DdeTest, ExecuteIsAcknowledgedOrRefusedAsTheServerAnswers) {
  TestServer server;
  TestClient client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u) << client.instance->LastErrorText();
  ASSERT_EQ(server.confirmed.size(), 1u);

  struct Case {
    const char* text;
    bool ok;
    uint32_t error;
  } cases[] = {{"[select-none]", true, dde::DMLERR_NO_ERROR},
               {"busy", false, dde::DMLERR_BUSY},
               {"fail", false, dde::DMLERR_NOTPROCESSED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = client.instance->Execute(conv, server.binary, Bytes(c.text), kWait);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(client.instance->GetLastError(), c.error);
  }
  ASSERT_EQ(server.executes.size(), 3u);
  EXPECT_EQ(server.executes[0], "[select-none]");
  EXPECT_EQ(server.executeFormats[0], server.binary);
}

// A local process that opens more connections than a server serves and
// never speaks on them takes no client's place: the silent ones make room
// for new ones, and a client that asks for a conversation gets it.
TEST_F(DdeTest, SilentConnectionsLeaveRoomForClients) {
  constexpr int kSilent = 1100;  // beyond the 1,024 conversations a server serves
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  const rlim_t needed = 2 * kSilent + 256;
  if (files.rlim_cur < needed) {
    if (files.rlim_max < needed) GTEST_SKIP() << "the process may not open " << needed << " files";
    rlimit raised = files;
    raised.rlim_cur = needed;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  }
  TestServer server;
  std::string socket;
  for (const auto& entry : std::filesystem::directory_iterator(base_ + "/quelmar-dde"))
    if (entry.is_socket()) socket = entry.path().string();
  ASSERT_FALSE(socket.empty());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
  std::vector<int> silent;
  while (silent.size() < static_cast<size_t>(kSilent)) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ASSERT_EQ(errno, EAGAIN);  // the listener's queue is full: the server takes them in
      ::close(fd);
      server.instance->WaitAndProcess(10);
      continue;
    }
    silent.push_back(fd);
    if (silent.size() % 32 == 0) server.instance->WaitAndProcess(0);
  }
  server.instance->WaitAndProcess(0);

  TestClient client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u) << client.instance->LastErrorText();
  EXPECT_TRUE(client.instance->Execute(conv, server.binary, Bytes("[select-none]"), kWait).ok);
  for (int fd : silent) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &files);
}

TEST_F(DdeTest, RequestsAnswerTextBinaryOrFail) {
  TestServer server;
  TestClient client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u);

  auto text = client.instance->Request(conv, "name", dde::CF_TEXT, kWait);
  ASSERT_TRUE(text.ok);
  EXPECT_EQ(text.data, Bytes("name = value"));

  auto binary = client.instance->Request(conv, "6000", server.binary, kWait);
  ASSERT_TRUE(binary.ok);
  EXPECT_EQ(binary.data, (std::vector<uint8_t>{12, 0, 0, 0, 0, 0x60, 0, 0, 42, 0, 0, 0}));

  auto empty = client.instance->Request(conv, "empty", dde::CF_TEXT, kWait);
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.data.empty());

  // The item in the wrong format, and an unknown item, get no data.
  for (auto [item, format] : {std::pair<const char*, uint32_t>{"name", server.binary}, {"nothing", dde::CF_TEXT}}) {
    auto failed = client.instance->Request(conv, item, format, kWait);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, dde::DMLERR_NOTPROCESSED);
  }

  auto tooLong = client.instance->Request(conv, std::string(256, 'a'), dde::CF_TEXT, kWait);
  EXPECT_EQ(tooLong.error, dde::DMLERR_INVALIDPARAMETER);
  auto unregistered = client.instance->Request(conv, "name", 0xFFF0, kWait);
  EXPECT_EQ(unregistered.error, dde::DMLERR_INVALIDPARAMETER);
  // The conversation is still fine after the refusals.
  EXPECT_TRUE(client.instance->Request(conv, "name", dde::CF_TEXT, kWait).ok);
}

TEST_F(DdeTest, LargeDataCrossesWhole) {
  TestServer server;
  TestClient client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u);
  // Far more than a socket buffer holds: sent and received in many pieces.
  std::vector<uint8_t> big(3u << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 251);
  big.back() = 0;
  ASSERT_TRUE(client.instance->Execute(conv, dde::CF_TEXT, big, kWait).ok);
  auto echo = client.instance->Request(conv, "echo", dde::CF_TEXT, kWait);
  ASSERT_TRUE(echo.ok);
  EXPECT_TRUE(echo.data == big);
  // Beyond what one transaction carries: refused before anything is sent.
  std::vector<uint8_t> tooBig(65u << 20);
  EXPECT_EQ(client.instance->Execute(conv, dde::CF_TEXT, tooBig, kWait).error, dde::DMLERR_INVALIDPARAMETER);
  EXPECT_TRUE(client.instance->Request(conv, "name", dde::CF_TEXT, kWait).ok);
}

TEST_F(DdeTest, AsynchronousRequestsCompleteThroughTheCallback) {
  TestServer server;
  TestClient client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u);
  uint32_t first = client.instance->RequestAsync(conv, "name", dde::CF_TEXT);
  uint32_t dropped = client.instance->RequestAsync(conv, "name", dde::CF_TEXT);
  uint32_t unknown = client.instance->RequestAsync(conv, "nothing", dde::CF_TEXT);
  ASSERT_NE(first, 0u);
  ASSERT_NE(dropped, 0u);
  ASSERT_NE(unknown, 0u);
  EXPECT_TRUE(client.instance->AbandonTransaction(conv, dropped));
  EXPECT_FALSE(client.instance->AbandonTransaction(conv, dropped));
  EXPECT_EQ(client.instance->GetLastError(), dde::DMLERR_UNFOUND_QUEUE_ID);
  EXPECT_TRUE(client.completions.empty());
  for (int i = 0; i < 50 && client.completions.size() < 2; ++i) client.instance->WaitAndProcess(100);
  using Completion = std::pair<uint32_t, std::string>;
  EXPECT_EQ(client.completions, (std::vector<Completion>{{first, "name = value"}, {unknown, "(none)"}}));
  // A synchronous transaction in between is not confused by them.
  EXPECT_TRUE(client.instance->Execute(conv, dde::CF_TEXT, Bytes("[x]"), kWait).ok);
}

TEST_F(DdeTest, PokesAreRefusedByAServerThatFailsThem) {
  for (bool failPokes : {true, false}) {
    SCOPED_TRACE(failPokes);
    TestServer server(failPokes ? dde::CBF_FAIL_POKES : 0);
    TestClient client;
    dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
    ASSERT_NE(conv, 0u);
    auto result = client.instance->Poke(conv, "engine", dde::CF_TEXT, Bytes("block"), kWait);
    EXPECT_EQ(result.ok, !failPokes);
    EXPECT_EQ(result.error, failPokes ? dde::DMLERR_NOTPROCESSED : dde::DMLERR_NO_ERROR);
    // A refused poke never reaches the server's callback.
    EXPECT_EQ(server.pokes.size(), failPokes ? 0u : 1u);
  }
}

TEST_F(DdeTest, AdviseLoopsDeliverEveryChangeInOrder) {
  TestServer server;
  TestClient client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u);
  ASSERT_TRUE(client.instance->AdviseStart(conv, "counter", dde::CF_TEXT, true, kWait).ok);
  ASSERT_TRUE(client.instance->AdviseStart(conv, "COUNTER", server.binary, false, kWait).ok);
  auto unknown = client.instance->AdviseStart(conv, "no-such-item", dde::CF_TEXT, true, kWait);
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, dde::DMLERR_NOTPROCESSED);

  constexpr int kChanges = 500;
  for (int i = 1; i <= kChanges; ++i) {
    server.counter = i;
    ASSERT_TRUE(server.instance->PostAdvise("", "counter"));
  }
  for (int round = 0; round < 200 && client.advises.size() < 2 * kChanges; ++round)
    client.instance->WaitAndProcess(100);
  ASSERT_EQ(client.advises.size(), 2u * kChanges);
  for (int i = 0; i < kChanges; ++i) {
    const AdviseRecord& hot = client.advises[2 * static_cast<size_t>(i)];
    const AdviseRecord& warm = client.advises[2 * static_cast<size_t>(i) + 1];
    ASSERT_TRUE(hot.hasData);
    EXPECT_EQ(hot.format, dde::CF_TEXT);
    EXPECT_EQ(hot.text, "counter = " + std::to_string(i + 1));
    EXPECT_FALSE(warm.hasData);
    EXPECT_EQ(warm.format, server.binary);
  }

  // Changes posted for another topic do not reach a System conversation.
  server.instance->PostAdvise("Other", "counter");
  ASSERT_TRUE(client.instance->AdviseStop(conv, "counter", dde::CF_TEXT, kWait).ok);
  ASSERT_TRUE(client.instance->AdviseStop(conv, "counter", server.binary, kWait).ok);
  EXPECT_EQ(client.instance->AdviseStop(conv, "counter", dde::CF_TEXT, kWait).error, dde::DMLERR_NOTPROCESSED);
  server.instance->PostAdvise("System", "counter");
  client.instance->WaitAndProcess(50);
  EXPECT_EQ(client.advises.size(), 2u * kChanges);
}

TEST_F(DdeTest, ConnectTellsNoServerFromRefusal) {
  TestClient client;
  ConnectOutcome outcome;
  EXPECT_EQ(client.instance->Connect("Quelmar", "System", &outcome), 0u);
  EXPECT_EQ(outcome, ConnectOutcome::NoServer);
  EXPECT_EQ(client.instance->GetLastError(), dde::DMLERR_NO_CONV_ESTABLISHED);

  TestServer server;
  EXPECT_EQ(client.instance->Connect("Quelmar", "Unknown", &outcome), 0u);
  EXPECT_EQ(outcome, ConnectOutcome::Refused);
  EXPECT_EQ(client.instance->Connect("Other-Service", "System", &outcome), 0u);
  EXPECT_EQ(outcome, ConnectOutcome::NoServer);

  // The service name is found in any letter case; the server keeps its own spelling.
  dde::ConversationHandle conv = client.instance->Connect("qUELMAR", "System", &outcome);
  ASSERT_NE(conv, 0u);
  EXPECT_EQ(outcome, ConnectOutcome::Connected);
  dde::ConversationInfo info;
  ASSERT_TRUE(server.instance->QueryConversation(server.confirmed.at(0), &info));
  EXPECT_EQ(info.service, "Quelmar");
  EXPECT_EQ(info.topic, "System");
  EXPECT_TRUE(info.serverSide);
  EXPECT_EQ(info.peerPid, ::getpid());

  EXPECT_EQ(client.instance->Connect("", "System", &outcome), 0u);
  EXPECT_EQ(outcome, ConnectOutcome::Failed);
  EXPECT_EQ(client.instance->GetLastError(), dde::DMLERR_INVALIDPARAMETER);
}

TEST_F(DdeTest, ARuntimeFolderWithALongPathStillHoldsTheSockets) {
  // A socket's path has room for 107 characters; a runtime folder deep in a
  // build tree has more. Servers are offered and found all the same.
  std::string deep = base_;
  while (deep.size() < 160) deep += "/a-rather-long-folder-name";
  std::filesystem::create_directories(deep);
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  TestServer server;
  TestClient client;
  ConnectOutcome outcome;
  ASSERT_NE(client.instance->Connect("Quelmar", "System", &outcome), 0u) << client.instance->LastErrorText();
  EXPECT_EQ(outcome, ConnectOutcome::Connected);
}

TEST_F(DdeTest, RegisteredTopicsFilterConnectsBeforeTheCallback) {
  TestServer server(0, {"System"});
  TestClient client;
  ConnectOutcome outcome;
  // "Other" would be accepted by the callback, but the service does not offer it.
  EXPECT_EQ(client.instance->Connect("Quelmar", "Other", &outcome), 0u);
  EXPECT_EQ(outcome, ConnectOutcome::Refused);
  EXPECT_NE(client.instance->Connect("Quelmar", "system", &outcome), 0u);
}

TEST_F(DdeTest, SelfConnectionsAreRefusedWhenAsked) {
  int connects = 0;
  auto instance = Instance::Create(
      [&](const CallbackArgs& a) {
        CallbackResult r;
        if (a.type == dde::XTYP_CONNECT) ++connects, r.value = 1;
        return r;
      },
      dde::CBF_FAIL_SELFCONNECTIONS);
  ASSERT_TRUE(instance->RegisterService("Quelmar"));
  ConnectOutcome outcome;
  EXPECT_EQ(instance->Connect("Quelmar", "System", &outcome), 0u);
  EXPECT_EQ(outcome, ConnectOutcome::Refused);
  EXPECT_EQ(connects, 0);
  // Another instance of the same process is no self-connection.
  TestClient client;
  EXPECT_NE(client.instance->Connect("Quelmar", "System"), 0u);
  EXPECT_EQ(connects, 1);
}

TEST_F(DdeTest, DisconnectIsNoticedByThePartner) {
  TestServer server;
  TestClient client;
  dde::ConversationHandle first = client.instance->Connect("Quelmar", "System");
  dde::ConversationHandle second = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ASSERT_EQ(server.confirmed.size(), 2u);

  // The client ends the first: the server hears of it, the client does not.
  ASSERT_TRUE(client.instance->Disconnect(first));
  for (int i = 0; i < 50 && server.disconnects.empty(); ++i) server.instance->WaitAndProcess(100);
  ASSERT_EQ(server.disconnects, std::vector<dde::ConversationHandle>{server.confirmed[0]});
  EXPECT_TRUE(client.disconnects.empty());
  EXPECT_EQ(client.instance->Execute(first, dde::CF_TEXT, Bytes("x"), kWait).error,
            dde::DMLERR_NO_CONV_ESTABLISHED);

  // The server ends the second: the client hears of it.
  ASSERT_TRUE(server.instance->Disconnect(server.confirmed[1]));
  for (int i = 0; i < 50 && client.disconnects.empty(); ++i) client.instance->WaitAndProcess(100);
  EXPECT_EQ(client.disconnects, std::vector<dde::ConversationHandle>{second});
  EXPECT_EQ(server.disconnects.size(), 1u);
  EXPECT_EQ(client.instance->Request(second, "name", dde::CF_TEXT, kWait).error, dde::DMLERR_NO_CONV_ESTABLISHED);
  EXPECT_FALSE(client.instance->Disconnect(second));
}

TEST_F(DdeTest, ACallbackErrorReachesTheCallerThatPumped) {
  TestServer server;
  TestClient client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u);

  // The server's callback runs inside the client's wait (same thread): the
  // execute is answered as not processed, then the error reaches the caller.
  server.throwOnExecute = true;
  EXPECT_THROW(client.instance->Execute(conv, dde::CF_TEXT, Bytes("[x]"), kWait), std::runtime_error);
  server.throwOnExecute = false;
  auto after = client.instance->Execute(conv, dde::CF_TEXT, Bytes("[y]"), kWait);
  EXPECT_TRUE(after.ok);

  // An advise callback that throws: the pump raises it, the conversation lives on.
  ASSERT_TRUE(client.instance->AdviseStart(conv, "counter", dde::CF_TEXT, true, kWait).ok);
  client.onAdvise = [](const CallbackArgs&) { throw std::logic_error("advise handler failed"); };
  server.instance->PostAdvise("", "counter");
  server.instance->PostAdvise("", "counter");
  bool thrown = false;
  for (int i = 0; i < 50 && client.advises.size() < 2; ++i) {
    try {
      client.instance->WaitAndProcess(100);
    } catch (const std::logic_error&) {
      thrown = true;
    }
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(client.advises.size(), 2u);
  client.onAdvise = nullptr;
  EXPECT_TRUE(client.instance->Request(conv, "name", dde::CF_TEXT, kWait).ok);
}

TEST_F(DdeTest, ServerCallbacksMayRunTransactionsOfTheirOwn) {
  // A second service that the first one's execute consults while it runs.
  int helperRequests = 0;
  auto helper = Instance::Create([&](const CallbackArgs& a) {
    CallbackResult r;
    if (a.type == dde::XTYP_CONNECT) r.value = 1;
    if (a.type == dde::XTYP_REQUEST) ++helperRequests, r.data = Bytes("ready");
    return r;
  }, 0);
  ASSERT_TRUE(helper->RegisterService("Helper"));

  TestServer server;
  dde::ConversationHandle toHelper = server.instance->Connect("Helper", "System");
  ASSERT_NE(toHelper, 0u);
  std::string seen;
  server.onExecute = [&] {
    auto reply = server.instance->Request(toHelper, "state", dde::CF_TEXT, kWait);
    seen = Text(reply.data);
  };
  TestClient client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u);
  EXPECT_TRUE(client.instance->Execute(conv, dde::CF_TEXT, Bytes("[run]"), kWait).ok);
  EXPECT_EQ(seen, "ready");
  EXPECT_EQ(helperRequests, 1);
}

TEST_F(DdeTest, CallbacksNestedTooDeeplyGetADefinedRefusal) {
  // Each request makes the server ask itself again through the client: the
  // nesting stops at its limit with DMLERR_REENTRANCY, and everything unwinds.
  std::unique_ptr<Instance> client;
  dde::ConversationHandle conv = 0;
  int depth = 0;
  uint32_t innermostError = 0;
  auto server = Instance::Create([&](const CallbackArgs& a) {
    CallbackResult r;
    if (a.type == dde::XTYP_CONNECT) r.value = 1;
    if (a.type == dde::XTYP_REQUEST) {
      ++depth;
      auto inner = client->Request(conv, "deeper", dde::CF_TEXT, kWait);
      if (!inner.ok && !innermostError) innermostError = inner.error;
      r.data = inner.ok ? inner.data : Bytes("bottom");
    }
    return r;
  }, 0);
  ASSERT_TRUE(server->RegisterService("Loop"));
  client = Instance::Create(nullptr, dde::APPCMD_CLIENTONLY);
  conv = client->Connect("Loop", "System");
  ASSERT_NE(conv, 0u);
  auto outer = client->Request(conv, "deeper", dde::CF_TEXT, kWait);
  ASSERT_TRUE(outer.ok);
  EXPECT_EQ(Text(outer.data), "bottom");
  EXPECT_EQ(depth, dde::kMaxCallbackNesting);
  EXPECT_EQ(innermostError, dde::DMLERR_REENTRANCY);
  // The conversation is whole afterwards: the same descent once more.
  depth = 0;
  EXPECT_TRUE(client->Request(conv, "deeper", dde::CF_TEXT, kWait).ok);
  EXPECT_EQ(depth, dde::kMaxCallbackNesting);
}

TEST_F(DdeTest, TheDescriptorSignalsWorkForAnEventLoop) {
  TestServer server;
  TestClient client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u);
  // Time-out 0: sent, not waited for.
  auto fired = client.instance->Execute(conv, dde::CF_TEXT, Bytes("[first]"), 0);
  EXPECT_EQ(fired.error, dde::DMLERR_EXECACKTIMEOUT);
  client.instance->Execute(conv, dde::CF_TEXT, Bytes("[second]"), 0);
  EXPECT_TRUE(server.executes.empty());

  pollfd p{server.instance->FileDescriptor(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  // One at a time: the descriptor stays readable while work is left.
  EXPECT_EQ(server.instance->ProcessPending(1), 1);
  EXPECT_EQ(server.executes, std::vector<std::string>{"[first]"});
  p.revents = 0;
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_EQ(server.instance->ProcessPending(0), 1);
  EXPECT_EQ(server.executes.size(), 2u);
  // The late acknowledgements are dropped; the conversation goes on.
  auto reply = client.instance->Request(conv, "name", dde::CF_TEXT, kWait);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.data, Bytes("name = value"));
}

TEST_F(DdeTest, AFolderOthersCouldReachIsRefused) {
  std::string folder = dde::RuntimeFolderPath();
  ASSERT_EQ(folder, base_ + "/quelmar-dde");
  std::string error;
  ASSERT_TRUE(dde::PrepareRuntimeFolder(nullptr, &error)) << error;
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  auto server = Instance::Create(nullptr, 0);
  EXPECT_FALSE(server->RegisterService("Quelmar"));
  EXPECT_EQ(server->GetLastError(), dde::DMLERR_SYS_ERROR);
  EXPECT_NE(server->LastErrorText().find("mode 0755"), std::string::npos) << server->LastErrorText();
  TestClient client;
  ConnectOutcome outcome;
  EXPECT_EQ(client.instance->Connect("Quelmar", "System", &outcome), 0u);
  EXPECT_EQ(outcome, ConnectOutcome::Failed);

  // A link in the folder's place is refused too, wherever it points.
  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  ASSERT_EQ(::mkdir((base_ + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((base_ + "/elsewhere").c_str(), folder.c_str()), 0);
  EXPECT_FALSE(dde::PrepareRuntimeFolder(nullptr, &error));
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
  ::unlink(folder.c_str());
}

// The server on a thread of its own, answering from a blocking wait.
class ServerThread {
 public:
  explicit ServerThread(std::function<void(TestServer&)> setUp = nullptr) {
    thread_ = std::thread([this, setUp] {
      TestServer server;
      if (setUp) setUp(server);
      {
        std::lock_guard<std::mutex> guard(lock_);
        instance_ = server.instance.get();
        ready_ = true;
      }
      changed_.notify_all();
      while (!stop_) server.instance->WaitAndProcess(-1);
      std::lock_guard<std::mutex> guard(lock_);
      instance_ = nullptr;
    });
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return ready_; });
  }
  ~ServerThread() {
    stop_ = true;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (instance_) instance_->Wake();
    }
    thread_.join();
  }

 private:
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ready_ = false;
  Instance* instance_ = nullptr;
  std::atomic<bool> stop_{false};
};

TEST_F(DdeTest, ATimedOutTransactionLeavesTheConversationUsable) {
  std::mutex lock;
  std::condition_variable changed;
  bool clientGaveUp = false;
  ServerThread serverThread([&](TestServer& server) {
    server.onExecute = [&] {
      // Answer only once the client has stopped waiting.
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [&] { return clientGaveUp; });
    };
  });
  TestClient client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u);

  auto slow = client.instance->Execute(conv, dde::CF_TEXT, Bytes("[do-optimization]"), 50);
  EXPECT_FALSE(slow.ok);
  EXPECT_EQ(slow.error, dde::DMLERR_EXECACKTIMEOUT);
  {
    std::lock_guard<std::mutex> guard(lock);
    clientGaveUp = true;
  }
  changed.notify_all();
  // The late acknowledgement arrives first on the wire and is dropped: this
  // request gets its own answer.
  auto reply = client.instance->Request(conv, "name", dde::CF_TEXT, kWait);
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.data, Bytes("name = value"));
  EXPECT_TRUE(client.instance->Execute(conv, dde::CF_TEXT, Bytes("[again]"), kWait).ok);
}

TEST_F(DdeTest, ClientsOnSeveralThreadsEachKeepTheirOwnAnswers) {
  ServerThread serverThread;
  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t)
    clients.emplace_back([&] {
      TestClient client;
      dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
      if (!conv) return;
      for (int i = 0; i < kRounds; ++i) {
        auto a = client.instance->Request(conv, "name", dde::CF_TEXT, kWait);
        auto b = client.instance->Execute(conv, dde::CF_TEXT, Bytes(i % 2 ? "fail" : "[ok]"), kWait);
        if (a.ok && a.data == Bytes("name = value") && b.ok == (i % 2 == 0)) ++good;
      }
    });
  for (auto& thread : clients) thread.join();
  EXPECT_EQ(good.load(), kThreads * kRounds);
}

TEST_F(DdeTest, AnInstanceRefusesUseFromAnotherThread) {
  TestClient client;
  dde::ConversationHandle result = 1;
  std::thread other([&] { result = client.instance->Connect("Quelmar", "System"); });
  other.join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(client.instance->GetLastError(), dde::DMLERR_DLL_USAGE);
}

TEST(DdeErrors, EveryCodeHasItsName) {
  EXPECT_STREQ(dde::DmlErrorName(0x4000), "DMLERR_ADVACKTIMEOUT");
  EXPECT_STREQ(dde::DmlErrorName(0x400a), "DMLERR_NO_CONV_ESTABLISHED");
  EXPECT_STREQ(dde::DmlErrorName(0x4011), "DMLERR_UNFOUND_QUEUE_ID");
  EXPECT_EQ(dde::DmlErrorName(0), nullptr);
  EXPECT_EQ(dde::DmlErrorName(0x4012), nullptr);
}

}  // namespace
