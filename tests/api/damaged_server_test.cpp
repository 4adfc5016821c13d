// The library against a server that answers with damaged frames or damaged
// records: every call fails with a clear error and nothing is read past the
// bytes received.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/api_internal.h"
#include "api/qlapi.h"
#include "platform/dde/dde.h"
#include "platform/dde/runtime_folder.h"
#include "platform/dde/wire.h"
#include "server_thread.h"
#include "workbench_bench.h"

namespace {

namespace dde = platform::dde;
namespace wire = platform::dde::wire;
using namespace ddebench;

// Plays a server that completes the handshake and then answers as each test dictates, to check how
// the library handles damaged replies. RawServer runs on a thread of its own: it reads a frame,
// hands it to the test's answer function and sends back whatever bytes that returns. ReplyWith
// builds an intact reply, which the tests damage in its frame or fill with a faulty record. The
// last test turns the set-up round and records what the library sends. A server has to be
// constructed before tvConnect is called.
std::string LastError() {
  char buffer[256];
  tvLastError(buffer);
  return buffer;
}

// MSG_WAITALL is needed because a stream socket may deliver a frame in pieces. The body is sized
// only after the header has decoded. A closed connection, a short read or an undecodable frame
// gives false, which ends the caller's loop.
bool ReadFrame(int fd, wire::Frame* frame) {
  uint8_t header[wire::kHeaderSize];
  if (::recv(fd, header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header)) return false;
  wire::FrameHeader h;
  std::string error;
  if (!wire::DecodeHeader(header, &h, &error)) return false;
  std::vector<uint8_t> body(h.bodyLength);
  if (h.bodyLength &&
      ::recv(fd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size()))
    return false;
  return wire::DecodeBody(h, body.data(), frame, &error);
}

// The client may hang up after a damaged frame, so a failed send is ignored and MSG_NOSIGNAL keeps
// SIGPIPE from ending the test program.
void Send(int fd, const std::vector<uint8_t>& bytes) {
  ssize_t ignored = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  (void)ignored;
}

// A listening socket under the service's name that accepts every connection
// and answers its first transaction with `answer`.
class RawServer {
 public:
  // Binds and listens before the thread starts, so a tvConnect made right after construction finds
  // the socket even if accept has not been reached.
  explicit RawServer(std::function<std::vector<uint8_t>(const wire::Frame&)> answer) : answer_(std::move(answer)) {
    std::string folder;
    std::string error;
    EXPECT_TRUE(dde::PrepareRuntimeFolder(&folder, &error)) << error;
    path_ = folder + "/" + dde::ServiceSocketName("Quelmar", 1, ::getpid());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting down the client wakes a blocked recv and shutting down the listening socket makes
  // accept fail, so Serve returns and the join can finish. The path is unlinked because bind fails
  // on an existing one, and the next case's server uses the same name.
  ~RawServer() {
    int client = client_.exchange(-1);
    if (client >= 0) ::shutdown(client, SHUT_RDWR);
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    ::unlink(path_.c_str());
  }

 private:
  // Serves one connection at a time; a second client waits in the backlog until the first hangs
  // up. A client whose first frame is not a Connect is closed without an answer.
  void Serve() {
    for (;;) {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      client_ = client;
      wire::Frame connect;
      // The handshake is answered intact, since tvConnect has to succeed before a test can reach
      // its damaged answer.
      if (ReadFrame(client, &connect) && connect.kind == wire::FrameKind::Connect) {
        wire::Frame reply;
        reply.kind = wire::FrameKind::ConnectReply;
        reply.transaction = connect.transaction;
        reply.status = 1;
        Send(client, wire::Encode(reply));
        wire::Frame request;
        while (ReadFrame(client, &request)) Send(client, answer_(request));
      }
      // Cleared before the close, so a closed descriptor's number can no longer be taken from
      // here.
      client_ = -1;
      ::close(client);
    }
  }

  std::function<std::vector<uint8_t>(const wire::Frame&)> answer_;
  std::string path_;
  int fd_ = -1;
  // Written by the server thread and taken by the destructor on the test's thread; -1 means no
  // connection.
  std::atomic<int> client_{-1};
  std::thread thread_;
};

// Echoes the transaction number so the library can match the reply to its call. Only a Request is
// marked as having data; other kinds are acknowledged with DDE_FACK.
std::vector<uint8_t> ReplyWith(const wire::Frame& request, std::vector<uint8_t> data) {
  wire::Frame reply;
  reply.kind = wire::FrameKind::Reply;
  reply.transaction = request.transaction;
  reply.status = request.kind == wire::FrameKind::Request ? 0 : dde::DDE_FACK;
  reply.hasData = request.kind == wire::FrameKind::Request;
  reply.data = std::move(data);
  return wire::Encode(reply);
}

class DamagedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Disconnecting comes first because tvInitAPI is refused while a connection is open.
    tvDisconnect();
    tvInitAPI();
    tvSetErrorAction(0);
    tvSetTimeouts(2000, 2000, 2000);
    qlapi::Session().agentAtConnect = false;
  }
  void TearDown() override {
    tvDisconnect();
    tvInitAPI();
  }
  Folders folders_;
};

TEST_F(DamagedServerTest, DamagedFramesEndTheConversationWithAClearError) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>(const wire::Frame&)> answer;
  } cases[] = {
      {"bad magic", [](const wire::Frame&) { return std::vector<uint8_t>(16, 0x5A); }},
      {"over-long body",
       [](const wire::Frame& r) {
         std::vector<uint8_t> bytes = ReplyWith(r, {1, 2, 3});
         uint32_t length = wire::kMaxBody + 1;
         // The body length stands four bytes into the header. One above kMaxBody is the smallest
         // value over the limit, and the frame still carries only its few real bytes.
         std::memcpy(bytes.data() + 4, &length, 4);
         return bytes;
       }},
      {"data length beyond the body",
       [](const wire::Frame& r) {
         std::vector<uint8_t> bytes = ReplyWith(r, {1, 2, 3, 4});
         uint32_t length = 1000;
         // The data length stands five bytes into the body. It now claims 1000 bytes where four
         // follow, while the header's own length stays right, so only a check inside the body can
         // notice.
         std::memcpy(bytes.data() + wire::kHeaderSize + 5, &length, 4);
         return bytes;
       }},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because the damaged frame ends the conversation; its destructor
    // frees the socket name for the next pass.
    RawServer server(c.answer);
    ASSERT_EQ(tvConnect(""), 1) << c.what;
    EXPECT_EQ(tvQueryTxt("t-int"), nullptr) << c.what;
    EXPECT_EQ(LastError(), "Cannot perform this transaction new in (tvQueryTxt)") << c.what;
    EXPECT_EQ(tvExecTxt("t-int 1"), 0) << c.what;
    EXPECT_EQ(tvDisconnect(), 1);
  }
}

TEST_F(DamagedServerTest, RecordsShorterThanTheirValuesAreNotRead) {
  struct Case {
    const char* what;
    // An intact record is a length word, an id word and the value, low byte first. The length
    // counts itself, so an integer takes 4 + 4 + 4 = 12 bytes, and a length of 8 leaves no value.
    std::vector<uint8_t> record;
  } cases[] = {
      {"empty", {}},
      {"length word only", {12, 0, 0, 0}},
      {"length beyond the reply", {100, 0, 0, 0, 0, 0x60, 0, 0, 1, 0, 0, 0}},
      {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0x60, 0, 0, 1, 0, 0, 0}},
      {"header without a value", {8, 0, 0, 0, 0, 0x60, 0, 0}},
  };
  for (const Case& c : cases) {
    RawServer server([&](const wire::Frame& r) { return ReplyWith(r, c.record); });
    ASSERT_EQ(tvConnect(""), 1) << c.what;
    EXPECT_EQ(tvGetInt(0x6000), 0) << c.what;
    EXPECT_NE(LastError().find("too short"), std::string::npos) << c.what;
    // Prefilled with -1, so an unchanged element shows that a refused record wrote nothing.
    int32_t values[4] = {-1, -1, -1, -1};
    EXPECT_EQ(tvGetIntVec(0x6000, values, 4), 0) << c.what;
    EXPECT_EQ(values[0], -1) << c.what;
    char text[8] = "xxxxxxx";
    EXPECT_EQ(tvGetStrVecElm(0x6000, 1, text, sizeof text), 0) << c.what;
    EXPECT_EQ(text[0], 'x') << c.what;
    double x = -1;
    // One variable serves as all three outputs, so a write to any of them would show.
    EXPECT_EQ(tvGetRealVecXYZ(0x6000, 1, &x, &x, &x), 0) << c.what;
    EXPECT_EQ(x, -1) << c.what;
    EXPECT_EQ(tvDisconnect(), 1);
  }
  // A text without its terminating zero still ends where the record ends.
  RawServer server([](const wire::Frame& r) {
    // The length of 10 less 8 bytes for length and id leaves two characters, "ab"; 'c' and 'd'
    // were received but lie outside the record.
    return ReplyWith(r, {10, 0, 0, 0, 0, 0x60, 0, 0, 'a', 'b', 'c', 'd'});
  });
  ASSERT_EQ(tvConnect(""), 1);
  char text[8] = "xxxxxxx";
  EXPECT_EQ(tvGetStr(0x6000, text, sizeof text), 2);
  EXPECT_STREQ(text, "ab");
}

}  // namespace

namespace {

std::string Bytes(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

TEST_F(DamagedServerTest, StatementsAndRequestsHaveTheirWireLayout) {
  // The lock and both lists are declared before the server, whose destructor joins the thread that
  // uses them.
  std::mutex lock;
  std::vector<std::string> executes;
  std::vector<std::string> items;
  RawServer server([&](const wire::Frame& r) {
    std::lock_guard<std::mutex> guard(lock);
    if (r.kind == wire::FrameKind::Execute) executes.push_back(Bytes(r.data));
    if (r.kind == wire::FrameKind::Request) items.push_back(r.item + "|" + r.formatName);
    return ReplyWith(r, {12, 0, 0, 0, 0, 0x60, 0, 0, 1, 0, 0, 0});
  });
  ASSERT_EQ(tvConnect(""), 1);
  const int32_t id = 0x6000;
  // Binary statements carry this bit in their length word, so a length of 12 is sent as
  // 0x8000000C.
  const int32_t bit = static_cast<int32_t>(0x80000000u);
  const double reals[] = {1, 2, 3};
  const int32_t ints[] = {4, 5};
  const uint8_t raw[] = {9, 8, 7};
  struct Case {
    std::function<int32_t()> call;
    // The exact bytes expected: a word of -1, the length word, the id, any indices and the value.
    // The length leaves out the leading -1, so an integer gives 12 and three reals behind one
    // index word give 4 + 4 + 4 + 24 = 36. Setting a whole vector or array puts -1 in place of
    // each index.
    std::string statement;
  } cases[] = {
      {[] { return tvExecTxt("[a][b]"); }, std::string("[a][b]") + '\0'},
      {[&] { return tvSetInt(id, 5); }, Word(-1) + Word(12 | bit) + Word(id) + Word(5)},
      {[&] { return tvSetReal(id, 0.5); }, Word(-1) + Word(16 | bit) + Word(id) + Real(0.5)},
      {[&] { return tvSetStr(id, ""); }, Word(-1) + Word(9 | bit) + Word(id) + std::string(1, '\0')},
      {[&] { return tvSetBlock(id, raw, 3); }, Word(-1) + Word(11 | bit) + Word(id) + "\x09\x08\x07"},
      {[&] { return tvExecBin(id, raw, 0); }, Word(-1) + Word(8 | bit) + Word(id)},
      {[&] { return tvSetRealVec(id, reals, 3); },
       Word(-1) + Word(36 | bit) + Word(id) + Word(-1) + Real(1) + Real(2) + Real(3)},
      {[&] { return tvSetIntVec(id, ints, 2); }, Word(-1) + Word(20 | bit) + Word(id) + Word(-1) + Word(4) + Word(5)},
      {[&] { return tvSetIntArr(id, ints, 2); },
       Word(-1) + Word(24 | bit) + Word(id) + Word(-1) + Word(-1) + Word(4) + Word(5)},
      {[&] { return tvSetRealArr(id, reals, 1); },
       Word(-1) + Word(24 | bit) + Word(id) + Word(-1) + Word(-1) + Real(1)},
      {[&] { return tvSetIntVecElm(id, 0, 3); }, Word(-1) + Word(16 | bit) + Word(id) + Word(0) + Word(3)},
      {[&] { return tvSetRealVecElm(id, 2, 1.5); }, Word(-1) + Word(20 | bit) + Word(id) + Word(2) + Real(1.5)},
      {[&] { return tvSetStrVecElm(id, 2, "ab"); },
       Word(-1) + Word(15 | bit) + Word(id) + Word(2) + std::string("ab") + '\0'},
      {[&] { return tvSetRealVecXYZ(id, 1, 1, 2, 3); },
       Word(-1) + Word(36 | bit) + Word(id) + Word(1) + Real(1) + Real(2) + Real(3)},
      {[&] { return tvSetIntArrElm(id, 1, 2, 3); },
       Word(-1) + Word(20 | bit) + Word(id) + Word(1) + Word(2) + Word(3)},
      {[&] { return tvSetRealArrElm(id, 1, 2, 0.25); },
       Word(-1) + Word(24 | bit) + Word(id) + Word(1) + Word(2) + Real(0.25)},
      {[&] { return tvSetStrArrElm(id, 1, 2, "x"); },
       Word(-1) + Word(18 | bit) + Word(id) + Word(1) + Word(2) + std::string("x") + '\0'},
      {[&] { return tvSetRealArrXYZ(id, 1, 2, 1, 2, 3); },
       Word(-1) + Word(40 | bit) + Word(id) + Word(1) + Word(2) + Real(1) + Real(2) + Real(3)},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(cases[k].call(), 1) << k;
    // Taken only after the call has returned, since the answer function needs the same lock. It
    // stores the statement before replying, so a successful call is already in the list.
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(executes.size(), k + 1);
    EXPECT_EQ(executes[k], cases[k].statement) << k;
  }
  // Item texts of binary requests: the bare id when i is 0, j only with i.
  EXPECT_EQ(tvGetInt(id), 1);
  EXPECT_EQ(tvGetIntVecElm(id, 3), 0);  // the record is too short for an element
  // The returned 0 does not matter to the item check below: the request was recorded before its
  // reply was judged.
  EXPECT_EQ(tvGetIntArrElm(id, 3, 2), 0);
  int32_t size = 0;
  void* record = tvQueryBin(id, 0, 5, &size);
  tvFree(record);
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(items, (std::vector<std::string>{"6000|Quelmar Binary", "6000 (3)|Quelmar Binary",
                                             "6000 (3,2)|Quelmar Binary", "6000|Quelmar Binary"}));
}

}  // namespace
