// The workbench's conversation server, driven by plain clients of the
// transport on the same thread (waits of the client serve the server).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/workbench_bench.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "platform/dde/dde.h"
#include "platform/dde/runtime_folder.h"
#include "platform/dde/wire.h"

using namespace shell;

namespace {

namespace dde = platform::dde;
using namespace ddebench;

// Drives the conversation server through a real client in the same process and thread. The fixture
// starts the workbench first and then opens one conversation, which the tests use for executes,
// requests and advise loops; the values behind V() show which statements really ran. Advise data
// reaches the client's callback only while messages are processed, so a test pumps between causing
// a change and checking what arrived. kWait is the time limit given to each transaction.
constexpr int32_t kWait = 5000;

// Text normally travels with its terminating zero. Binary records must go without it, as the extra
// byte would become part of the data.
std::vector<uint8_t> Bytes(const std::string& text, bool withZero = true) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (withZero) bytes.push_back(0);
  return bytes;
}

std::string Text(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

struct Advice {
  std::string item;
  uint32_t format;
  std::string data;
};

class DdeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartWorkbench();
    binary_ = GetBinaryFormat();
    ASSERT_NE(binary_, 0u);
    // The callback writes into members of the fixture. Members are destroyed in reverse order,
    // advice_ before client_, so TearDown has to end the client explicitly while they still exist.
    client_ = dde::Instance::Create(
        [this](const dde::CallbackArgs& a) {
          dde::CallbackResult r;
          if (a.type == dde::XTYP_ADVDATA) {
            advice_.push_back({std::string(a.string2), a.format, std::string(a.data.begin(), a.data.end())});
            // Acknowledges the advise message; other transaction types keep the default result.
            r.value = dde::DDE_FACK;
          }
          if (a.type == dde::XTYP_DISCONNECT) ++disconnects_;
          return r;
        },
        dde::APPCMD_CLIENTONLY);
    ASSERT_TRUE(client_);
    conversation_ = client_->Connect("quelmar", "System");
    ASSERT_NE(conversation_, 0u) << client_->LastErrorText();
  }
  void TearDown() override {
    client_.reset();
    StopWorkbench();
  }

  bool Exec(const std::string& text) {
    return client_->Execute(conversation_, dde::CF_TEXT, Bytes(text), kWait).ok;
  }
  bool ExecBytes(const std::vector<uint8_t>& data) {
    return client_->Execute(conversation_, binary_, data, kWait).ok;
  }
  // The reply text, or "<none>".
  std::string Ask(const std::string& item, uint32_t format = dde::CF_TEXT) {
    dde::TransactionResult r = client_->Request(conversation_, item, format, kWait);
    // The reply keeps its terminating zero, which is why expected texts add one. The marker keeps
    // a refusal apart from an empty reply.
    return r.ok ? std::string(r.data.begin(), r.data.end()) : std::string("<none>");
  }
  // Lets the advise messages that were sent arrive.
  void Pump() {
    // Client and server share the thread, so each needs its turn. Tests that expect silence need
    // these rounds too: without them an empty list would prove nothing.
    for (int k = 0; k < 5; ++k) {
      client_->WaitAndProcess(20);
      ProcessDdeServer();
    }
  }

  Folders folders_;
  uint32_t binary_ = 0;
  std::unique_ptr<dde::Instance> client_;
  dde::ConversationHandle conversation_ = 0;
  std::vector<Advice> advice_;
  int disconnects_ = 0;
};

TEST_F(DdeServerTest, ConnectionsNeedTheServiceAndOneOfItsTwoTopics) {
  // The second topic is made for this process: its number is the process id in hexadecimal.
  EXPECT_EQ(GetServerTopicName(), "DevuRuvido-" + [] {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(::getpid()));
    return std::string(hex);
  }());
  dde::ConnectOutcome outcome;
  EXPECT_NE(client_->Connect("QUELMAR", GetServerTopicName(), &outcome), 0u);
  EXPECT_NE(client_->Connect("Quelmar", "system", &outcome), 0u);
  // Service and topic names match in any letter case, but the topic's number must be this
  // process's own.
  EXPECT_EQ(client_->Connect("Quelmar", "DevuRuvido-1", &outcome), 0u);
  EXPECT_EQ(outcome, dde::ConnectOutcome::Refused);
  EXPECT_EQ(client_->Connect("Other", "System", &outcome), 0u);
  EXPECT_NE(outcome, dde::ConnectOutcome::Connected);
  // Each accepted conversation has a context of its own.
  int conversations = 0;
  for (int32_t i = 0; i < GetScriptContextCount(); ++i)
    if (IsContextInUse(i) && GetContextSource(i) == kSourceConversation) ++conversations;
  // The fixture's conversation and the two accepted above; the refused attempts must leave no
  // context behind.
  EXPECT_EQ(conversations, 3);
}

TEST_F(DdeServerTest, TextExecutesRunOneStatementOrEachBracketedGroup) {
  struct Case {
    std::string text;
    bool acknowledged;
    int32_t intValue;
    const char* textValue;
  } cases[] = {
      {"t-int 5", true, 5, "hello"},
      {"[t-int 6][t-text \"x]y\"]", true, 6, "x]y"},
      {"[t-int 8][t-text open", true, 8, "hello"},  // the unclosed group does not run
      {"[t-int 9][t-nothing 1][t-int 10]", false, 9, "hello"},  // the error stops the rest
      {"[", false, 7, "hello"},
      {"t-nothing", false, 7, "hello"},
  };
  for (const Case& c : cases) {
    // The cases share the workbench, so both values are reset first; 7 and "hello" in the table
    // mean that nothing was changed. In the second case the "]" inside the quotes must not end its
    // group.
    V().intValue = 7;
    std::snprintf(V().text, sizeof V().text, "hello");
    EXPECT_EQ(Exec(c.text), c.acknowledged) << c.text;
    EXPECT_EQ(V().intValue, c.intValue) << c.text;
    EXPECT_STREQ(V().text, c.textValue) << c.text;
  }
  // Data without its terminating zero byte is read only as far as it goes.
  EXPECT_TRUE(client_->Execute(conversation_, dde::CF_TEXT, Bytes("t-int 42", false), kWait).ok);
  EXPECT_EQ(V().intValue, 42);
  // Shorter than 8 bytes is text whatever its first bytes.
  EXPECT_TRUE(Exec("t-cmd"));
  EXPECT_EQ(V().commands, 1);
}

TEST_F(DdeServerTest, BinaryExecutesWithAndWithoutTheLeadingMark) {
  // A statement is a length, an item and a value. The length counts itself: three words of 4 bytes
  // make 12. Its top bit is set, so the first word is negative as a signed number, which is how
  // binary data is told from text.
  std::string statement = Word(static_cast<int32_t>(12u | 0x80000000u)) + Word(kInt) + Word(31);
  std::vector<uint8_t> marked = Bytes(Word(-1) + statement, false);
  EXPECT_TRUE(ExecBytes(marked));
  EXPECT_EQ(V().intValue, 31);
  std::string second = Word(static_cast<int32_t>(12u | 0x80000000u)) + Word(kInt) + Word(32);
  EXPECT_TRUE(ExecBytes(Bytes(second, false)));
  EXPECT_EQ(V().intValue, 32);
  // Damaged statements are refused without harm: a length beyond the data,
  // a length of 4, an unknown item, and a mark with nothing after it.
  std::vector<std::string> damaged = {
      Word(-1) + Word(static_cast<int32_t>(400u | 0x80000000u)) + Word(kInt) + Word(1),
      Word(-1) + Word(static_cast<int32_t>(4u | 0x80000000u)) + Word(kInt) + Word(1),
      Word(-1) + Word(static_cast<int32_t>(12u | 0x80000000u)) + Word(0) + Word(1),
      Word(-1),
      Word(-5) + Word(0x7FFFFFFF),
  };
  // The last entry, -5, has the top bit set and 0x7FFFFFFB in the remaining bits, a length far
  // beyond the 8 bytes sent.
  for (const std::string& d : damaged) EXPECT_FALSE(ExecBytes(Bytes(d, false)));
  // Still the value of the last good statement: a damaged one must not store anything before it is
  // refused.
  EXPECT_EQ(V().intValue, 32);
}

TEST_F(DdeServerTest, TextRequestsAnswerTaggedOrBareText) {
  EXPECT_EQ(Ask("t-int"), std::string("t-int = 7") + '\0');
  EXPECT_EQ(Ask("t-ivec(2)"), std::string("t-ivec(2) = 2") + '\0');
  // Switches this conversation to bare values, so the next reply is "2.5" without "t-real = ".
  EXPECT_TRUE(Exec("[query-response-has-tag false]"));
  EXPECT_EQ(Ask("t-real"), std::string("2.5") + '\0');
  // Commands, unknown names and other formats answer nothing.
  EXPECT_EQ(Ask("t-cmd"), "<none>");
  EXPECT_EQ(Ask("no-such-item"), "<none>");
  EXPECT_EQ(Ask("t-int", dde::RegisterFormat("Some Other Format")), "<none>");
  // Asking for a command must not run it.
  EXPECT_EQ(V().commands, 0);
  // The switches are the conversation's own: a second client sees tags.
  dde::ConversationHandle other = client_->Connect("Quelmar", "System");
  dde::TransactionResult r = client_->Request(other, "t-int", dde::CF_TEXT, kWait);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Text(r.data), "t-int = 7");
}

TEST_F(DdeServerTest, BinaryRequestsNameTheItemInHexadecimal) {
  char id[16];
  std::snprintf(id, sizeof id, "%x", kInt);
  EXPECT_EQ(Ask(id, binary_), Word(12) + Word(kInt) + Word(7));
  std::snprintf(id, sizeof id, "%x (2)", kIntVec);
  EXPECT_EQ(Ask(id, binary_), Word(16) + Word(kIntVec) + Word(-1) + Word(2));
  std::snprintf(id, sizeof id, "%x (2,1)", kRealArr);
  // Reply records carry their length without the top bit. Here four words take 16 bytes and the
  // real number 8, together 24.
  EXPECT_EQ(Ask(id, binary_), Word(24) + Word(kRealArr) + Word(2) + Word(1) + Real(2.25));
  EXPECT_EQ(Ask("zz", binary_), "<none>");
  EXPECT_EQ(Ask("0", binary_), "<none>");
  // The mark for a request in progress must be cleared after refused requests as well, such as the
  // two above.
  EXPECT_FALSE(IsServingRequest());
}

TEST_F(DdeServerTest, BusyWorkbenchRefusesExecutesAndComputationsAlsoRequests) {
  // A modal dialog or box is up.
  SetModalActive(true);
  EXPECT_FALSE(Exec("t-int 1"));
  // A modal window blocks only executes, since a request changes nothing; a running computation,
  // further down, blocks both.
  EXPECT_EQ(Ask("t-int"), std::string("t-int = 7") + '\0');
  SetModalActive(false);
  SetInterpreterBusy(true);
  EXPECT_FALSE(Exec("t-int 1"));
  SetInterpreterBusy(false);
  V().computing = true;
  EXPECT_FALSE(Exec("t-int 1"));
  EXPECT_EQ(Ask("t-int"), "<none>");
  V().computing = false;
  EXPECT_EQ(V().intValue, 7);
  EXPECT_TRUE(V().boxes.empty());  // refusals carry no message
  // The same statement runs once every busy state is cleared, so refusals leave nothing behind.
  EXPECT_TRUE(Exec("t-int 1"));
  EXPECT_EQ(V().intValue, 1);
}

// While a run keeps the workbench busy, a client's menu-cancel (alone, in
// any of its text forms) stops it as the window's Cancel does; anything with
// it is refused as before.
int g_clientCancels = 0;

TEST_F(DdeServerTest, ACancelOfAClientStopsTheRunThatKeepsTheWorkbenchBusy) {
  InstallMenuDispatcher();
  g_clientCancels = 0;
  // Keeps the handler that was installed before, so that it can be put back at the end.
  CancelHandler kept = SetCancelHandler([] { ++g_clientCancels; });
  V().computing = true;
  const struct {
    const char* text;
    bool runs;
  } kCases[] = {{"menu-cancel", true},        {"[menu-cancel]", true},           {"[Menu-Cancel] [menu-cancel] ", true},
                {"t-int 1", false},           {"[menu-cancel][t-int 1]", false}, {"[menu-cancel", false},
                {"menu-cancel t-int", false}, {"", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const int before = g_clientCancels;
    EXPECT_EQ(Exec(c.text), c.runs);
    // Checks only that the count grew, because a text with two cancel groups may call the handler
    // more than once.
    EXPECT_EQ(g_clientCancels > before, c.runs);
  }
  V().computing = false;
  // Holds for "[menu-cancel][t-int 1]" too: a mixed text is refused as a whole, not run up to its
  // first other statement.
  EXPECT_EQ(V().intValue, 7);
  SetCancelHandler(kept);
}

TEST_F(DdeServerTest, AdviseLoopsGetEveryChangeInOrderInTheirOwnForm) {
  ASSERT_TRUE(client_->AdviseStart(conversation_, "t-int", dde::CF_TEXT, true, kWait).ok);
  // All four changes are made before the explicit pump, so messages may pile up. Each must still
  // arrive with the value of its own change, not with the latest one.
  for (int k = 1; k <= 4; ++k) ASSERT_TRUE(Exec("t-int " + std::to_string(k)));
  Pump();
  ASSERT_EQ(advice_.size(), 4u);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(advice_[static_cast<size_t>(k - 1)].item, "t-int");
    EXPECT_EQ(Text(Bytes(advice_[static_cast<size_t>(k - 1)].data, false)), "t-int = " + std::to_string(k));
  }
  // With notify-with-text off the text loop gets nothing; a binary loop gets records.
  advice_.clear();
  ASSERT_TRUE(Exec("notify-with-text no"));
  Pump();
  // Drops whatever the switch itself may have caused, so that the check below sees only the change
  // to 20.
  advice_.clear();
  ASSERT_TRUE(Exec("t-int 20"));
  Pump();
  EXPECT_TRUE(advice_.empty());
  ASSERT_TRUE(client_->AdviseStart(conversation_, "t-real", binary_, true, kWait).ok);
  ASSERT_TRUE(Exec("t-real 0.25"));
  Pump();
  ASSERT_EQ(advice_.size(), 1u);
  EXPECT_EQ(advice_[0].format, binary_);
  // Two words and a real number of 8 bytes give the length 16.
  EXPECT_EQ(advice_[0].data, Word(16) + Word(kReal) + Real(0.25));
  // Unknown names and stops without a subscription are refused.
  EXPECT_FALSE(client_->AdviseStart(conversation_, "no-such-item", dde::CF_TEXT, true, kWait).ok);
  // A stop must name a subscription that exists: t-real was started in the binary format, t-text
  // was never started.
  EXPECT_TRUE(client_->AdviseStop(conversation_, "t-real", binary_, kWait).ok);
  EXPECT_FALSE(client_->AdviseStop(conversation_, "t-text", dde::CF_TEXT, kWait).ok);
}

TEST_F(DdeServerTest, ErrorsOfAConversationReachItAsAdviseDataWhenAsked) {
  ASSERT_TRUE(Exec("errors-to-notify"));
  ASSERT_TRUE(client_->AdviseStart(conversation_, "error-message", dde::CF_TEXT, true, kWait).ok);
  V().boxes.clear();
  // "x" is not a number, so the execute is refused. The error must come as advise data that names
  // the item, and no box may open.
  EXPECT_FALSE(Exec("t-int x"));
  Pump();
  ASSERT_EQ(advice_.size(), 1u);
  EXPECT_EQ(advice_[0].item, "error-message");
  EXPECT_NE(advice_[0].data.find("t-int"), std::string::npos) << advice_[0].data;
  EXPECT_TRUE(V().boxes.empty());
  // Without it the workbench shows the error itself and the client hears nothing.
  advice_.clear();
  ASSERT_TRUE(Exec("errors-to-messagebox"));
  EXPECT_FALSE(Exec("t-int x"));
  Pump();
  EXPECT_TRUE(advice_.empty());
  EXPECT_EQ(V().boxes.size(), 1u);
}

TEST_F(DdeServerTest, AClosedConversationLosesItsContextAndSubscriptions) {
  ASSERT_TRUE(client_->AdviseStart(conversation_, "t-int", dde::CF_TEXT, true, kWait).ok);
  int32_t context = -1;
  int32_t before = 0;
  for (int32_t i = 0; i < GetScriptContextCount(); ++i)
    if (IsContextInUse(i) && GetContextSource(i) == kSourceConversation) ++before, context = i;
  // With exactly one conversation in use, the index found by the loop is surely the fixture's own.
  ASSERT_EQ(before, 1);
  ASSERT_TRUE(client_->Disconnect(conversation_));
  Pump();
  EXPECT_FALSE(IsContextInUse(context));
  // An entry left in the item's list would make later changes notify a context that is no longer
  // in use.
  EXPECT_TRUE(GetItemEntry(kInt)->adviseContexts.empty());
  // The server ends conversations at shutdown; clients hear of it.
  dde::ConversationHandle again = client_->Connect("Quelmar", "System");
  ASSERT_NE(again, 0u);
  ShutdownDdeServer();
  Pump();
  // Counts the server's ending only: the client's own Disconnect above does not come back to its
  // callback.
  EXPECT_EQ(disconnects_, 1);
}

TEST_F(DdeServerTest, DamagedFramesEndOnlyTheirOwnConnection) {
  std::string folder;
  std::string error;
  ASSERT_TRUE(dde::PrepareRuntimeFolder(&folder, &error)) << error;
  std::string socketPath;
  // The test needs the server's socket itself, because the client library would send only
  // well-formed frames. It is found by its name's prefix in the runtime folder.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(dde::ServiceSocketPrefix("quelmar"), 0) == 0) socketPath = entry.path().string();
  }
  ASSERT_FALSE(socketPath.empty());
  std::vector<std::vector<uint8_t>> frames;
  frames.push_back(std::vector<uint8_t>(16, 0xAB));  // bad magic
  dde::wire::Frame request;
  request.kind = dde::wire::FrameKind::Request;
  request.item = "t-int";
  request.formatNumber = dde::CF_TEXT;
  std::vector<uint8_t> huge = dde::wire::Encode(request);
  uint32_t tooLong = dde::wire::kMaxBody + 1;
  // The body length stands at byte 4 of the header. One more than the maximum is the smallest
  // length that must be refused.
  std::memcpy(huge.data() + 4, &tooLong, 4);  // an over-long body length
  frames.push_back(huge);
  std::vector<uint8_t> shortBody = dde::wire::Encode(request);
  // The length matches the bytes sent, as three more are appended to the body; the frame is wrong
  // only because its fields end before its body does.
  uint32_t oneMore = static_cast<uint32_t>(shortBody.size() - dde::wire::kHeaderSize + 3);
  std::memcpy(shortBody.data() + 4, &oneMore, 4);
  shortBody.insert(shortBody.end(), {1, 2, 3});  // a body that its fields do not use up
  frames.push_back(shortBody);
  for (const auto& frame : frames) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // A local stream connection completes while it waits in the listen queue, so connecting does
    // not block although the server runs on this same thread.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    // The server has to handle the bytes while the connection is still open; the rounds after the
    // loop let it notice the closed ends.
    for (int k = 0; k < 5; ++k) ProcessDdeServer();
    ::close(fd);
  }
  for (int k = 0; k < 5; ++k) ProcessDdeServer();
  // The server still serves its real clients.
  EXPECT_TRUE(Exec("t-int 3"));
  EXPECT_EQ(V().intValue, 3);
}

TEST_F(DdeServerTest, BracketedTextAndTheTextTest) {
  // In little-endian order the first four bytes are 0x80000000, a negative number, so 8 bytes are
  // binary. With a size of 7 the same bytes count as text. The other array starts with 0x005D615B,
  // which is positive.
  const uint8_t negative[8] = {0, 0, 0, 0x80, 1, 2, 3, 4};
  const uint8_t positive[8] = {'[', 'a', ']', 0, 0, 0, 0, 0};
  EXPECT_FALSE(IsTextExecuteData(negative, 8));
  EXPECT_TRUE(IsTextExecuteData(negative, 7));
  EXPECT_TRUE(IsTextExecuteData(positive, 8));
  ErrorFrame frame;
  // Starts as true so that only a returned false passes. A thrown error is caught below, but it
  // would leave the value true and fail the check.
  bool ran = true;
  try {
    ran = ExecuteBracketedText("[t-int 4");
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(V().intValue, 7);
}

}  // namespace
