// Conversations across processes and with partners that misbehave: servers in
// child processes that die or compete for the System topic, clients and
// servers that send damaged frames.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/dde/runtime_folder.h"
#include "platform/dde/wire.h"

namespace {

namespace dde = platform::dde;
namespace wire = platform::dde::wire;
using dde::CallbackArgs;
using dde::CallbackResult;
using dde::ConnectOutcome;
using dde::Instance;

// Wait limit handed to the synchronous transactions, so a lost reply fails the test instead of
// hanging it. Only the execute that must end through the server's death waits with -1.
constexpr int32_t kProcessWait = 5000;

// Appends the terminating zero that text data carries here: "die" becomes four bytes, and an empty
// text still gives one. The child server's check for "die" counts that zero.
std::vector<uint8_t> ProcessBytes(std::string_view text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Strips one trailing zero at most and accepts empty data, so a request that brought nothing back
// compares as an empty string.
std::string ProcessText(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Builds the topic from the process id in unpadded lower-case hex: 4660 gives "DevuRuvido-1234".
// The child uses its own id and the test uses the one fork returned, so both reach the same topic
// without exchanging it.
std::string HexPid(pid_t pid) {
  char text[32];
  std::snprintf(text, sizeof text, "DevuRuvido-%x", static_cast<unsigned>(pid));
  return text;
}

// Gives each test a runtime folder of its own by pointing XDG_RUNTIME_DIR at a fresh directory.
// Forked servers inherit the variable, so it has to be set before any child starts.
class DdeProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/ql-dde-proc-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    // The value is copied before setenv runs, since the pointer from getenv may not survive a
    // change to the variable.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) oldRuntime_ = old, hadRuntime_ = true;
    ::setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
    std::string error;
    ASSERT_TRUE(dde::PrepareRuntimeFolder(&folder_, &error)) << error;
  }
  void TearDown() override {
    // Children go first, so that none still uses the folder when it is removed; waitpid keeps them
    // from lingering as zombies.
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    if (hadRuntime_)
      ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    // The overload with an error code does not throw, so a failed removal cannot turn a passed
    // test into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }

  // Starts a server "Quelmar" in a child process and returns once it listens.
  // It accepts the topics "System" and its own "DevuRuvido-%x", answers the
  // item "pid" with its process id, accepts advise loops, and dies at once on
  // the execute "die". It ends by itself when the test process is gone.
  pid_t StartServerProcess() {
    // The child reports through this pipe: 1 once the service is registered, 0 if that failed. A
    // client may therefore connect as soon as this method returns a pid.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      // Must be computed after the fork; in the parent getpid would give the test's own id.
      std::string own = HexPid(::getpid());
      auto server = Instance::Create(
          [&](const CallbackArgs& a) {
            CallbackResult r;
            if (a.type == dde::XTYP_CONNECT) r.value = (a.string1 == "System" || a.string1 == own) ? 1 : 0;
            if (a.type == dde::XTYP_REQUEST && a.string2 == "pid") r.data = ProcessBytes(std::to_string(::getpid()));
            if (a.type == dde::XTYP_ADVSTART) r.value = 1;
            if (a.type == dde::XTYP_EXECUTE) {
              // The explicit length 4 takes in the literal's zero, to match what
              // ProcessBytes("die") sends. Leaving from inside the callback means the execute gets
              // no answer and no destructor runs.
              if (std::string(a.data.begin(), a.data.end()) == std::string("die", 4)) ::_exit(3);
              r.value = dde::DDE_FACK;
            }
            return r;
          },
          dde::CBF_FAIL_SELFCONNECTIONS);
      bool ok = server && server->RegisterService("Quelmar");
      char byte = ok ? 1 : 0;
      // On failure the 0 is still written, so the parent need not sit out its poll. The child
      // leaves by _exit throughout, which skips the exit handlers and unflushed output it copied
      // from the test process.
      if (::write(ready[1], &byte, 1) != 1 || !ok) ::_exit(1);
      ::close(ready[1]);
      // An orphan gets a new parent, so getppid stops matching once the test process is gone. The
      // 600 rounds bound the child's life even if the test hangs.
      for (int round = 0; round < 600 && ::getppid() == parent; ++round) server->WaitAndProcess(100);
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    pollfd p{ready[0], POLLIN, 0};
    // The parent has closed its write end, so a child that dies early makes read return 0 rather
    // than block.
    bool ok = ::poll(&p, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    // Listed even when the start failed, so that TearDown reaps it. A failed fork must stay out:
    // kill with pid -1 would signal every process the test may signal.
    if (pid > 0) children_.push_back(pid);
    return ok ? pid : -1;
  }

  // SIGKILL leaves the server no chance to clean up, so its socket file remains. After waitpid the
  // process is surely gone, and the pid leaves the list because the system may give it to another
  // process.
  void KillChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
  }

  // Names come in no particular order, so callers should compare counts or emptiness, not
  // positions.
  std::vector<std::string> Sockets() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::string base_;
  std::string folder_;
  std::string oldRuntime_;
  // Tells a variable that was unset from one that was set but empty, so TearDown restores the
  // right state.
  bool hadRuntime_ = false;
  // Children not yet reaped. Whoever waits for one elsewhere must also take it off this list, as
  // KillChild does.
  std::vector<pid_t> children_;
};

// The callback holds this object's address, so a Client must stay where it was built. The list is
// declared before the instance and thus outlives it, which keeps it valid for callbacks during the
// instance's destruction.
struct Client {
  std::vector<dde::ConversationHandle> disconnects;
  std::unique_ptr<Instance> instance = Instance::Create(
      [this](const CallbackArgs& a) {
        if (a.type == dde::XTYP_DISCONNECT) disconnects.push_back(a.conversation);
        return CallbackResult{};
      },
      dde::APPCMD_CLIENTONLY);
};

TEST_F(DdeProcessTest, TheDeathOfTheServerIsNoticed) {
  pid_t server = StartServerProcess();
  ASSERT_GT(server, 0);
  Client client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u) << client.instance->LastErrorText();
  auto pid = client.instance->Request(conv, "pid", dde::CF_TEXT, kProcessWait);
  ASSERT_TRUE(pid.ok);
  EXPECT_EQ(ProcessText(pid.data), std::to_string(server));
  ASSERT_TRUE(client.instance->AdviseStart(conv, "backend-active", dde::CF_TEXT, true, kProcessWait).ok);

  KillChild(server);
  // Stops at the first notice, or after 50 rounds. The comparison that follows wants exactly one
  // entry, so a missing notice and a doubled one both fail.
  for (int i = 0; i < 50 && client.disconnects.empty(); ++i) client.instance->WaitAndProcess(100);
  EXPECT_EQ(client.disconnects, std::vector<dde::ConversationHandle>{conv});
  EXPECT_EQ(client.instance->Request(conv, "pid", dde::CF_TEXT, kProcessWait).error, dde::DMLERR_NO_CONV_ESTABLISHED);

  // Its socket stays behind; the next connect removes it and finds nobody.
  ConnectOutcome outcome;
  EXPECT_EQ(client.instance->Connect("Quelmar", "System", &outcome), 0u);
  EXPECT_EQ(outcome, ConnectOutcome::NoServer);
  EXPECT_TRUE(Sockets().empty());
}

TEST_F(DdeProcessTest, ATransactionInFlightFailsWhenTheServerDies) {
  pid_t server = StartServerProcess();
  ASSERT_GT(server, 0);
  Client client;
  dde::ConversationHandle conv = client.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u);
  // Waits without limit, yet returns: the server dies inside the execute.
  auto result = client.instance->Execute(conv, dde::CF_TEXT, ProcessBytes("die"), -1);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, dde::DMLERR_SERVER_DIED);
  // Gives the client another turn to run callbacks before the notices are compared.
  client.instance->ProcessPending(0);
  EXPECT_EQ(client.disconnects, std::vector<dde::ConversationHandle>{conv});
}

TEST_F(DdeProcessTest, SystemGoesToTheNewestLiveServer) {
  pid_t older = StartServerProcess();
  ASSERT_GT(older, 0);
  // Started only after the older server has reported itself ready, which fixes the order of the
  // two registrations.
  pid_t newer = StartServerProcess();
  ASSERT_GT(newer, 0);
  Client client;

  // Opens a fresh conversation for each question, so every answer shows the choice made at that
  // moment. "none" means no connection, an empty string a request without data. The capitals check
  // that service names match regardless of case.
  auto serverOf = [&](const std::string& topic) -> std::string {
    dde::ConversationHandle conv = client.instance->Connect("QUELMAR", topic);
    if (!conv) return "none";
    auto reply = client.instance->Request(conv, "pid", dde::CF_TEXT, kProcessWait);
    client.instance->Disconnect(conv);
    return ProcessText(reply.data);
  };
  EXPECT_EQ(serverOf("System"), std::to_string(newer));
  // A server's own topic reaches it whichever is newer.
  EXPECT_EQ(serverOf(HexPid(older)), std::to_string(older));
  EXPECT_EQ(serverOf(HexPid(newer)), std::to_string(newer));

  KillChild(newer);
  // The killed server's socket still counts here; it is the next connect to "System" that meets it
  // and clears it away.
  EXPECT_EQ(Sockets().size(), 2u);
  EXPECT_EQ(serverOf("System"), std::to_string(older));
  EXPECT_EQ(Sockets().size(), 1u);  // the dead server's socket is gone
  ConnectOutcome outcome;
  EXPECT_EQ(client.instance->Connect("Quelmar", HexPid(newer), &outcome), 0u);
  // Refused, not NoServer: the older server is alive and is asked, but its callback turns down a
  // topic that carries another process's id.
  EXPECT_EQ(outcome, ConnectOutcome::Refused);
}

// A raw socket to the socket of the only server in the folder.
int RawConnect(const std::string& folder) {
  // Entries that do not begin with 's' are passed over. With several servers the last one listed
  // would win, hence the need for a single one.
  std::string path;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string()[0] == 's') path = entry.path().string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the field holds, into a zeroed address, keeps the path terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  // The descriptor now belongs to the caller, who must close it.
  return fd;
}

// Writes the 16 header bytes by hand, so that the announced length need not match what follows:
// four bytes each of magic and length, one of kind, three zeros, four of transaction.
std::vector<uint8_t> Header(uint32_t length, uint16_t kind, uint32_t transaction = 1) {
  std::vector<uint8_t> bytes;
  // Lowest byte first: the length 0xFFFFFFF0 goes out as F0 FF FF FF.
  for (uint32_t word : {wire::kMagic, length}) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  // Only the low byte of the kind is sent, so values above 255 would be cut.
  bytes.push_back(static_cast<uint8_t>(kind));
  bytes.push_back(0);
  bytes.push_back(0);
  bytes.push_back(0);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(transaction >> (8 * i)));
  return bytes;
}

// A sound connect from the real encoder, so a refusal or a later fault cannot be blamed on a
// malformed greeting.
std::vector<uint8_t> ConnectFrame() {
  wire::Frame hello;
  hello.kind = wire::FrameKind::Connect;
  hello.transaction = 1;
  hello.version = wire::kProtocolVersion;
  hello.token = 99;
  hello.service = "Quelmar";
  hello.topic = "System";
  return wire::Encode(hello);
}

TEST_F(DdeProcessTest, DamagedFramesFromAClientEndOnlyItsConversation) {
  // Counts the disconnects of all the server's conversations, the good client's included, so the
  // exact comparisons below also show that the good one was not dropped.
  int disconnects = 0;
  auto server = Instance::Create(
      [&](const CallbackArgs& a) {
        CallbackResult r;
        if (a.type == dde::XTYP_CONNECT) r.value = 1;
        if (a.type == dde::XTYP_REQUEST) r.data = ProcessBytes("fine");
        if (a.type == dde::XTYP_DISCONNECT) ++disconnects;
        return r;
      },
      0);
  ASSERT_TRUE(server->RegisterService("Quelmar"));
  Client good;
  dde::ConversationHandle conv = good.instance->Connect("Quelmar", "System");
  ASSERT_NE(conv, 0u);

  // This frame is well formed; what makes it a fault is that no connect came before it.
  wire::Frame execute;
  execute.kind = wire::FrameKind::Execute;
  execute.formatNumber = dde::CF_TEXT;
  execute.hasData = true;
  execute.data = ProcessBytes("[x]");

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // Text that must appear in the server's last error, so a conversation ended for some other
    // reason does not pass.
    const char* fault;
    bool afterConnect;
  };
  std::vector<Case> cases = {
      {"not a frame at all", ProcessBytes("GET / HTTP/1.0\r\n\r\n"), "magic", false},
      {"over-long length", Header(0xFFFFFFF0u, 3), "announces 4294967280 bytes", false},
      {"execute before connect", wire::Encode(execute), "before the conversation was accepted", false},
      {"damaged request after connect", Header(3, 4), "ends inside the item name", true},
      {"server frame from a client", Header(5, 8), "a client sent a reply frame", true},
  };
  // The three bytes match the announced length, but the item name claims five characters and only
  // one follows.
  cases[3].bytes.insert(cases[3].bytes.end(), {5, 0, 'a'});
  // This body is complete as announced; the frame is refused because its kind may only travel from
  // server to client.
  cases[4].bytes.insert(cases[4].bytes.end(), {0, 0, 0, 0, 0});
  int expectedDisconnects = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = RawConnect(folder_);
    ASSERT_GE(fd, 0);
    if (c.afterConnect) {
      // A client speaks only once its connect is answered.
      std::vector<uint8_t> hello = ConnectFrame();
      ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
      uint8_t answer[wire::kHeaderSize + 4];
      size_t got = 0;
      // The server runs only when this thread calls it, so a blocking recv would wait forever.
      // Turns and non-blocking reads alternate, and the answer may arrive in pieces.
      for (int i = 0; i < 100 && got < sizeof answer; ++i) {
        server->WaitAndProcess(20);
        ssize_t n = ::recv(fd, answer + got, sizeof answer - got, MSG_DONTWAIT);
        if (n > 0) got += static_cast<size_t>(n);
      }
      ASSERT_EQ(got, sizeof answer);
      EXPECT_EQ(answer[wire::kHeaderSize], 1);  // accepted
    }
    ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    // The server ends this conversation: the raw socket reads to its end.
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      server->WaitAndProcess(20);
      pollfd p{fd, POLLIN, 0};
      while (::poll(&p, 1, 0) == 1) {
        uint8_t sink[256];
        ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (got <= 0) {
          // A reset counts as an end too: closing a socket with unread input can show up that way
          // at the other side.
          ended = got == 0 || errno == ECONNRESET;
          break;
        }
      }
    }
    ::close(fd);
    EXPECT_TRUE(ended);
    EXPECT_NE(server->LastErrorText().find(c.fault), std::string::npos) << server->LastErrorText();
    // The callback hears of an end only for conversations it accepted, so the expected count runs
    // 0, 0, 0, 1, 2 over the five cases.
    if (c.afterConnect) ++expectedDisconnects;
    EXPECT_EQ(disconnects, expectedDisconnects);
    // The well-behaved client is served as before.
    auto reply = good.instance->Request(conv, "state", dde::CF_TEXT, kProcessWait);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(ProcessText(reply.data), "fine");
  }
}

// Another user's process reaching the folder: only root can stage it (the
// folder keeps everyone else out), by a child that opens the socket while it
// is root and then takes the identity of "nobody".
constexpr uid_t kNobody = 65534;

// The group goes first, because without root's user id the process could no longer change it.
// Setting real, effective and saved ids leaves no way back to root.
bool BecomeNobody() { return ::setresgid(kNobody, kNobody, kNobody) == 0 && ::setresuid(kNobody, kNobody, kNobody) == 0; }

TEST_F(DdeProcessTest, PeersOfOtherUsersAreRefusedOnBothSides) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  // A client of another user: the server closes on it unheard.
  {
    int connects = 0;
    auto server = Instance::Create(
        [&](const CallbackArgs& a) {
          if (a.type == dde::XTYP_CONNECT) ++connects;
          // Accepts everything, so a refusal can only come from the check of the peer's identity.
          return CallbackResult{1, std::nullopt};
        },
        0);
    ASSERT_TRUE(server->RegisterService("Quelmar"));
    std::string socketPath;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) socketPath = entry.path().string();
    // Opens the socket's own mode to everyone; otherwise file permissions would stop the connect
    // before the server saw the peer.
    ASSERT_EQ(::chmod(socketPath.c_str(), 0777), 0);
    pid_t child = ::fork();
    if (child == 0) {
      // O_PATH gives a handle on the socket while the child can still enter the folder. The exit
      // codes name the step that failed: 2 setup, 3 connect, 4 no reaction in time, 5 an answer
      // where none was due.
      int path = ::open(socketPath.c_str(), O_PATH | O_CLOEXEC);
      if (path < 0 || !BecomeNobody()) ::_exit(2);
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // Reaches the socket through the open handle, so the path does not lead through the folder
      // that "nobody" cannot enter.
      std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d", path);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
      std::vector<uint8_t> hello = ConnectFrame();
      (void)::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
      uint8_t sink[64];
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) ::_exit(4);
      ::_exit(::recv(fd, sink, sizeof sink, 0) <= 0 ? 0 : 5);  // closed without an answer
    }
    ASSERT_GT(child, 0);
    int status = -1;
    // WNOHANG lets the server run between the checks; a blocking waitpid would starve the server
    // the child is waiting for. If the child never ends, status stays -1, which WIFEXITED rejects.
    for (int i = 0; i < 250; ++i) {
      server->WaitAndProcess(20);
      if (::waitpid(child, &status, WNOHANG) == child) break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(connects, 0);
    EXPECT_NE(server->LastErrorText().find("from user id 65534"), std::string::npos) << server->LastErrorText();
  }
  // A server of another user: the client does not talk to it.
  {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A name of the usual form, so that the client's search for "Quelmar" comes upon this socket.
    std::string path = folder_ + "/" + dde::ServiceSocketName("Quelmar", 1, 1);
    pid_t child = ::fork();
    if (child == 0) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      // The listener's identity is taken when it starts to listen.
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !BecomeNobody() ||
          ::listen(fd, 4) != 0)
        ::_exit(2);
      // Sent only after listen succeeded. The child never accepts: the kernel queues the
      // connection, which is enough for the client to see whose listener it is.
      char byte = 1;
      (void)::write(ready[1], &byte, 1);
      ::pause();
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    // The child pauses until it is killed, so TearDown has to know of it.
    children_.push_back(child);
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    Client client;
    ConnectOutcome outcome;
    EXPECT_EQ(client.instance->Connect("Quelmar", "System", &outcome), 0u);
    EXPECT_EQ(outcome, ConnectOutcome::Refused);
    EXPECT_NE(client.instance->LastErrorText().find("user id 65534"), std::string::npos)
        << client.instance->LastErrorText();
  }
}

// A fake server that accepts one conversation, answers its first transaction
// with `answer` and hangs up.
class FakeServer {
 public:
  // Binds and listens before the thread starts, so a client may connect as soon as the constructor
  // returns. Failure is not thrown; check ok() first.
  FakeServer(const std::string& folder, std::vector<uint8_t> answer) {
    path_ = folder + "/" + dde::ServiceSocketName("Fake", 1, ::getpid());
    const std::string& path = path_;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener_, 4) == 0;
    // The thread has its own copy of the answer but uses the object's listener, so the object must
    // stay in place until the destructor has joined it.
    thread_ = std::thread([this, answer] {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      uint32_t transaction = 0;
      if (ReadFrame(fd, &transaction)) {
        wire::Frame reply;
        reply.kind = wire::FrameKind::ConnectReply;
        // The reply repeats the transaction number of the connect it answers. The prepared answer
        // further down goes out unchanged, with the number it was built with.
        reply.transaction = transaction;
        reply.status = 1;
        auto bytes = wire::Encode(reply);
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (ReadFrame(fd, &transaction)) (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      ::close(fd);
    });
  }
  // Shutting the listener down wakes an accept that no client ever reached, so the join can
  // finish. A client still connected and silent would hold the thread in recv, so clients must be
  // destroyed first.
  ~FakeServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  // A stream may deliver a frame in pieces, so this loops until count bytes are in. A count of 0,
  // as for an empty body, succeeds without reading.
  static bool ReadExactly(int fd, uint8_t* bytes, size_t count) {
    while (count > 0) {
      ssize_t got = ::recv(fd, bytes, count, 0);
      if (got <= 0) return false;
      bytes += got;
      count -= static_cast<size_t>(got);
    }
    return true;
  }
  // Reads a whole frame and drops its body; only the transaction number is kept. The body must be
  // consumed, or the next call would take it for a header.
  static bool ReadFrame(int fd, uint32_t* transaction) {
    uint8_t header[wire::kHeaderSize];
    if (!ReadExactly(fd, header, sizeof header)) return false;
    wire::FrameHeader h;
    std::string error;
    if (!wire::DecodeHeader(header, &h, &error)) return false;
    std::vector<uint8_t> body(h.bodyLength);
    *transaction = h.transaction;
    return ReadExactly(fd, body.data(), body.size());
  }

  std::string path_;
  int listener_ = -1;
  bool ok_ = false;
  std::thread thread_;
};

TEST_F(DdeProcessTest, ADamagedAnswerFromAServerEndsTheConversationClearly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> answer;
    const char* fault;
  };
  std::vector<Case> cases = {
      {"over-long length", Header(0xFFFFFFFFu, 8), "announces 4294967295 bytes"},
      {"answer cut short", Header(20, 8), "closed the connection in the middle of a frame"},
      {"advise data before any loop, damaged", Header(1, 9), "ends inside the item name"},
  };
  // The single announced byte arrives, but it is too little to hold an item name.
  cases[2].answer.push_back(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the client and so destroyed after it, which lets the server's thread see the
    // connection close.
    FakeServer fake(folder_, c.answer);
    ASSERT_TRUE(fake.ok());
    Client client;
    dde::ConversationHandle conv = client.instance->Connect("Fake", "System");
    ASSERT_NE(conv, 0u) << client.instance->LastErrorText();
    auto result = client.instance->Execute(conv, dde::CF_TEXT, ProcessBytes("[x]"), kProcessWait);
    EXPECT_FALSE(result.ok);
    // All three faults give the same error code; only the error text tells them apart.
    EXPECT_EQ(result.error, dde::DMLERR_SERVER_DIED);
    EXPECT_NE(client.instance->LastErrorText().find(c.fault), std::string::npos) << client.instance->LastErrorText();
    client.instance->ProcessPending(0);
    EXPECT_EQ(client.disconnects, std::vector<dde::ConversationHandle>{conv});
  }
}

}  // namespace
