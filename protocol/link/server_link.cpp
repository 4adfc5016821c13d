#include "protocol/link/server_link.h"

#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

#include "protocol/wire/framing.h"

namespace protocol::link {

using namespace protocol::wire;
using platform::net::IoResult;

namespace {

LinkStatus LinkStatusOf(ReceiveStatus s) {
  switch (s) {
    case ReceiveStatus::Ok: return LinkStatus::Ok;
    case ReceiveStatus::Closed: return LinkStatus::Closed;
    case ReceiveStatus::TimedOut: return LinkStatus::TimedOut;
    case ReceiveStatus::Cancelled: return LinkStatus::Cancelled;
    case ReceiveStatus::Refused: return LinkStatus::Refused;
    case ReceiveStatus::Failed: return LinkStatus::Failed;
  }
  return LinkStatus::Failed;
}

LinkStatus LinkStatusOf(IoResult r) {
  switch (r) {
    case IoResult::Ok: return LinkStatus::Ok;
    case IoResult::Closed: return LinkStatus::Closed;
    case IoResult::TimedOut: return LinkStatus::TimedOut;
    case IoResult::Cancelled: return LinkStatus::Cancelled;
    case IoResult::Failed: return LinkStatus::Failed;
  }
  return LinkStatus::Failed;
}

void SetLinkError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

bool StartServerProcess(platform::ChildProcess& server, const std::vector<std::string>& argv,
                        const std::vector<std::string>& extraEnv, const std::string& input, std::string* error) {
  platform::ChildSetup setup;
  // The child gets our key only, never one of an earlier start.
  setup.withheld = {"QUELMAR_ENGINE_KEY"};
  setup.environment = extraEnv;
  setup.inputLine = input;
  std::string why;
  if (server.Start(argv, setup, &why)) return true;
  SetLinkError(error, "cannot start " + (argv.empty() ? std::string("the server") : argv[0]) + ": " + why);
  return false;
}

void EndServerProcess(platform::ChildProcess& server, int graceMs) {
  if (server.WasStarted() && !server.WaitFor(graceMs)) server.Terminate(0);
  server = platform::ChildProcess();
}

bool ServerProcessRuns(platform::ChildProcess& server) {
  if (server.IsRunning()) return true;
  server = platform::ChildProcess();
  return false;
}

ServerBlock ClassifyServerBlock(const Message& m, ServerMessages* messages, std::string* error) {
  int32_t type = m.header.type;
  if (type == kTypeEndMarker) return ServerBlock::EndMarker;
  if (type < kTypeLogText || type > kTypeError) return ServerBlock::Data;
  std::string text = MessageText(m.payload);
  if (messages != nullptr) messages->Text(type, m.header.argument1, text);
  if (type != kTypeError) return ServerBlock::Text;
  SetLinkError(error, text);
  return ServerBlock::Error;
}

std::string NewKey() {
  uint8_t bytes[32] = {};
  // The system's random source, read whole; a key of anything less is none.
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (uint8_t b : bytes) {
    key.push_back(hex[b >> 4]);
    key.push_back(hex[b & 15]);
  }
  return key;
}

bool SameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

bool IsSafeRemoteWord(const std::string& text) {
  if (text.empty() || text.size() > 64 || text[0] == '-') return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> RemoteStartArguments(const RemoteHost& remote, const std::string& serverName,
                                              uint16_t dataPort, uint16_t controlPort, int32_t nodes) {
  auto forward = [](uint16_t port) {
    std::string p = std::to_string(port);
    return p + ":127.0.0.1:" + p;
  };
  return {remote.sshProgram,
          "-o", "BatchMode=yes",
          "-o", "ExitOnForwardFailure=yes",
          "-R", forward(dataPort),
          "-R", forward(controlPort),
          "-l", remote.user,
          "--", remote.host,
          serverName, std::to_string(dataPort), std::to_string(controlPort), std::to_string(nodes)};
}

ServerLink::ServerLink() = default;
ServerLink::~ServerLink() { Kill(); }

LinkStatus ServerLink::Listen(std::string* error) {
  if (!platform::net::ListenLoopback(dataListener_, error) || !platform::net::ListenLoopback(controlListener_, error))
    return LinkStatus::Failed;
  key_ = NewKey();
  const int cause = errno;
  if (key_.size() != kKeyLength) {
    // Without a key from the random source, any local program could pass
    // for the server: no link is started.
    dataListener_.socket.Close();
    controlListener_.socket.Close();
    SetLinkError(error, std::string("no key could be drawn from the system's random source (") + std::strerror(cause) + ")");
    return LinkStatus::Failed;
  }
  pendingEndMarkers_ = 0;
  sentMessages_ = 0;
  endMarkersSeen_ = 0;
  return LinkStatus::Ok;
}

LinkStatus ServerLink::StartLocal(const std::string& programPath, int32_t nodes, std::string* error) {
  Kill();
  LinkStatus s = Listen(error);
  if (s != LinkStatus::Ok) return s;
  std::vector<std::string> argv = {programPath, std::to_string(dataListener_.port),
                                   std::to_string(controlListener_.port), std::to_string(nodes)};
  if (!StartServerProcess(server_, argv, {"QUELMAR_ENGINE_KEY=" + key_}, "", error)) return LinkStatus::Failed;
  return AcceptBoth(error);
}

LinkStatus ServerLink::StartRemote(const RemoteHost& remote, const std::string& serverName, int32_t nodes,
                                   std::string* error) {
  Kill();
  if (!IsSafeRemoteWord(remote.host) || !IsSafeRemoteWord(remote.user) || !IsSafeRemoteWord(serverName)) {
    SetLinkError(error, "the host, user or server name holds characters that cannot go to the remote host");
    return LinkStatus::Failed;
  }
  LinkStatus s = Listen(error);
  if (s != LinkStatus::Ok) return s;
  auto argv = RemoteStartArguments(remote, serverName, dataListener_.port, controlListener_.port, nodes);
  // ssh is looked for where the user's commands are.
  argv[0] = platform::FindOnPath(argv[0]);
  if (!StartServerProcess(server_, argv, {}, key_, error)) return LinkStatus::Failed;
  return AcceptBoth(error);
}

namespace {

// A connection accepted while the link starts, until it has shown the key
// or its short deadline has passed.
struct StartCandidate {
  platform::net::Socket socket;
  bool control = false;
  std::vector<uint8_t> bytes;
  std::chrono::steady_clock::time_point deadline;
  bool gone = false;  // closed, or failed, before the key was whole
};

// Reads what a candidate has sent so far; false when it closed or failed.
bool ReadCandidate(StartCandidate& c, size_t wanted) {
  while (c.bytes.size() < wanted) {
    uint8_t buffer[128];
    const ssize_t n = ::recv(c.socket.Fd(), buffer, std::min(sizeof buffer, wanted - c.bytes.size()), 0);
    if (n > 0) {
      c.bytes.insert(c.bytes.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    c.gone = true;
    return false;
  }
  return true;
}

}  // namespace

// Both listeners and every connection they take are served at once: each
// connection has a short deadline to show the key, so programs that connect
// and trickle or say nothing delay the server's own connections by no more
// than a poll. A connection without the key is reported and closed, and the
// listeners stay open until the keyed server has connected on both or the
// start time-out ends.
LinkStatus ServerLink::AcceptBoth(std::string* error) {
  using Clock = std::chrono::steady_clock;
  constexpr int kGreetingMs = 1000;
  constexpr size_t kMostCandidates = 64;
  const size_t greeting = kHeaderSize + kKeyLength;
  const auto end = Clock::now() + std::chrono::milliseconds(connectTimeoutMs);
  std::vector<StartCandidate> candidates;
  int strangers = 0;
  auto stranger = [this, &strangers](const std::string& what) {
    ++strangers;
    if (messages != nullptr) messages->Intruder(what);
  };
  LinkStatus result = LinkStatus::Ok;
  constexpr int kLastLooks = 3;
  int lastLooks = 0;
  for (;;) {
    if (data_.IsOpen() && control_.IsOpen()) break;
    const auto now = Clock::now();
    if (now >= end) {
      std::string why = "the computation server did not connect within " + std::to_string(connectTimeoutMs) + " ms";
      if (strangers > 0)
        why += "; " + std::to_string(strangers) + " connection(s) without the key were closed meanwhile";
      SetLinkError(error, why);
      result = LinkStatus::TimedOut;
      break;
    }
    // A server that connected, greeted and ended at once (it had nothing
    // else to say, or failed right after) left its connections and greetings
    // behind: they are taken in a few last looks before its end is reported.
    bool ended = false;
    if (!ServerRunning()) {
      if (lastLooks == kLastLooks) {
        SetLinkError(error, "the computation server ended before it connected");
        result = LinkStatus::Closed;
        break;
      }
      ++lastLooks;
      ended = true;
    }
    if (waitHook && !waitHook()) {
      SetLinkError(error, "the start of the computation server was cancelled");
      result = LinkStatus::Cancelled;
      break;
    }
    // One poll over the listeners still wanted and every candidate.
    std::vector<pollfd> fds;
    if (!control_.IsOpen()) fds.push_back({controlListener_.socket.Fd(), POLLIN, 0});
    if (!data_.IsOpen()) fds.push_back({dataListener_.socket.Fd(), POLLIN, 0});
    const size_t listeners = fds.size();
    auto wake = std::min(end, now + std::chrono::milliseconds(50));
    for (const StartCandidate& c : candidates) {
      fds.push_back({c.socket.Fd(), POLLIN, 0});
      wake = std::min(wake, c.deadline);
    }
    const int sliceMs = ended ? 0
                              : static_cast<int>(std::max<int64_t>(
                                    0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count()));
    if (::poll(fds.data(), fds.size(), sliceMs) < 0 && errno != EINTR) {
      SetLinkError(error, std::string("poll: ") + std::strerror(errno));
      result = LinkStatus::Failed;
      break;
    }
    // Candidates first (their slots in `fds` follow the listeners).
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (fds[listeners + i].revents != 0) ReadCandidate(candidates[i], greeting);
    }
    const auto after = Clock::now();
    for (size_t i = 0; i < candidates.size();) {
      StartCandidate& c = candidates[i];
      const bool complete = c.bytes.size() == greeting;
      if (!complete && !c.gone && after < c.deadline) {
        ++i;
        continue;
      }
      bool keyed = false;
      if (complete) {
        const MessageHeader h = DecodeHeader(std::span<const uint8_t, kHeaderSize>(c.bytes.data(), kHeaderSize));
        const std::string presented(c.bytes.begin() + kHeaderSize, c.bytes.end());
        keyed = CheckHeader(h).empty() && h.type == kTypeGreeting && h.length == static_cast<int32_t>(kKeyLength) &&
                SameKey(presented, key_);
      }
      Channel& slot = c.control ? control_ : data_;
      if (keyed && !slot.IsOpen()) {
        slot = Channel(std::move(c.socket));
      } else {
        stranger(std::string("a connection to the computation link ") +
                 (complete ? "did not present the key" : "did not show the key in time"));
      }
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(listeners + i));
    }
    // New connections, each with its own short deadline; beyond the bound
    // the oldest waiting one makes room.
    for (size_t l = 0; l < listeners; ++l) {
      if (fds[l].revents == 0) continue;
      const bool control = fds[l].fd == controlListener_.socket.Fd();
      for (;;) {
        platform::net::Socket s;
        std::string why;
        if (platform::net::Accept(control ? controlListener_ : dataListener_, s, 0, nullptr, &why) != IoResult::Ok)
          break;
        if (candidates.size() >= kMostCandidates) {
          candidates.erase(candidates.begin());
          stranger("a connection to the computation link did not show the key in time");
        }
        candidates.push_back({std::move(s), control, {}, Clock::now() + std::chrono::milliseconds(kGreetingMs)});
      }
    }
  }
  // Connections still waiting to show the key are closed with the rest.
  for (size_t i = 0; i < candidates.size(); ++i) stranger("a connection to the computation link did not show the key");
  dataListener_.socket.Close();
  controlListener_.socket.Close();
  if (result != LinkStatus::Ok) Kill();
  return result;
}

bool ServerLink::ServerRunning() { return ServerProcessRuns(server_); }

LinkStatus ServerLink::SendUnpaced(int32_t type, std::span<const uint8_t> payload, int32_t argument1,
                                   int32_t argument2, std::string* error) {
  if (!data_.IsOpen()) {
    SetLinkError(error, "the link to the computation server is closed");
    return LinkStatus::Closed;
  }
  IoResult r = data_.Send(WorkbenchHeader(type, static_cast<int32_t>(payload.size()), argument1, argument2), payload,
                          replyTimeoutMs, waitHook, error);
  if (r == IoResult::Ok && type != kTypeActivation) ++sentMessages_;  // activations go unanswered
  if (r == IoResult::TimedOut) SetLinkError(error, "the computation server took no data in time");
  if (r == IoResult::Closed) SetLinkError(error, "the computation server closed the link");
  return LinkStatusOf(r);
}

LinkStatus ServerLink::ReceiveAny(Message& out, int32_t maxPayload, std::string* error) {
  if (!data_.IsOpen()) {
    SetLinkError(error, "the link to the computation server is closed");
    return LinkStatus::Closed;
  }
  for (;;) {
    std::string why;
    ReceiveStatus st = data_.Receive(out, maxPayload, replyTimeoutMs, waitHook, &why);
    if (st != ReceiveStatus::Ok) {
      if (st == ReceiveStatus::TimedOut) why = "the computation server did not answer in time";
      if (st == ReceiveStatus::Cancelled) why = "the wait for the computation server was cancelled";
      SetLinkError(error, why);
      // After a refused or cut message the stream cannot be read further.
      if (st == ReceiveStatus::Refused || st == ReceiveStatus::Closed) data_.Close();
      return LinkStatusOf(st);
    }
    // The workbench's own messages are never results.
    if (out.header.sender == kWorkbenchSender || out.header.last == kWorkbenchSender) continue;
    return LinkStatus::Ok;
  }
}

bool EngineLink::HookBetweenMessages(std::string* error) {
  // A server that streams texts or blocks nobody waits for never makes a
  // read wait, so the wait hook (and with it Cancel) is asked here too.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastHook_ < std::chrono::milliseconds(20)) return true;
  lastHook_ = now;
  if (!waitHook || waitHook()) return true;
  SetLinkError(error, "the wait for the computation server was cancelled");
  return false;
}

LinkStatus ServerLink::SendPaced(int32_t type, std::span<const uint8_t> payload, int32_t argument1,
                                 int32_t argument2, std::string* error) {
  // Wait for the end marker of the previous answer.
  while (pendingEndMarkers_ == 0) {
    Message m;
    LinkStatus s = ReceiveAny(m, kMaxPayload, error);
    if (s != LinkStatus::Ok) return s;
    ServerBlock kind = ClassifyServerBlock(m, messages, error);
    if (kind == ServerBlock::EndMarker) {
      ++pendingEndMarkers_;
      ++endMarkersSeen_;
      break;
    }
    if (kind == ServerBlock::Error) return LinkStatus::ServerError;
    // Any other message here is a stray answer: it is dropped.
    if (!HookBetweenMessages(error)) return LinkStatus::Cancelled;
  }
  --pendingEndMarkers_;
  return SendUnpaced(type, payload, argument1, argument2, error);
}

LinkStatus ServerLink::Receive(int32_t wantedType, int32_t length, bool exact, Message& out, std::string* error) {
  for (;;) {
    // Text blocks are bounded; data blocks may be as long as asked for.
    LinkStatus s = ReceiveAny(out, std::max<int32_t>(length, kMaxTextPayload), error);
    if (s != LinkStatus::Ok) return s;
    ServerBlock kind = ClassifyServerBlock(out, messages, error);
    if (kind == ServerBlock::EndMarker) {
      ++pendingEndMarkers_;
      ++endMarkersSeen_;
    }
    if (kind == ServerBlock::Error) return LinkStatus::ServerError;
    if (kind != ServerBlock::Data || (wantedType != -1 && out.header.type != wantedType)) {
      if (!HookBetweenMessages(error)) return LinkStatus::Cancelled;
      continue;
    }
    if (out.header.length > length || (exact && out.header.length != length)) {
      SetLinkError(error, "the computation server sent " + std::to_string(out.header.length) + " bytes where " +
                     std::to_string(length) + " were due");
      data_.Close();
      return LinkStatus::Refused;
    }
    return LinkStatus::Ok;
  }
}

void ServerLink::ReapServer(int graceMs) { EndServerProcess(server_, graceMs); }

void ServerLink::Stop(int graceMs) {
  if (control_.IsOpen()) {
    uint8_t quit = kQuitByte;
    platform::net::SendAll(control_.socket(), &quit, 1, 1000, nullptr, nullptr);
  }
  data_.Close();
  control_.Close();
  ReapServer(graceMs);
}

LinkStatus ServerLink::Release(std::string* error) {
  LinkStatus result = LinkStatus::Ok;
  // The server answers every message with an end marker, and its greeting
  // with one of its own: the answer to the last message is the marker that
  // makes them even (an error block comes before it when the server
  // refuses the job).
  while (data_.IsOpen() && endMarkersSeen_ < sentMessages_ + 1) {
    Message m;
    std::string why;
    if (ReceiveAny(m, kMaxPayload, &why) != LinkStatus::Ok) break;
    const ServerBlock kind = ClassifyServerBlock(m, messages, &why);
    if (kind == ServerBlock::EndMarker) ++endMarkersSeen_;
    if (kind == ServerBlock::Error) {
      SetLinkError(error, why);
      result = LinkStatus::ServerError;
      break;
    }
  }
  pendingEndMarkers_ = 0;
  data_.Close();
  control_.Close();
  dataListener_.socket.Close();
  controlListener_.socket.Close();
  // The server finishes its job alone; its end is awaited in the background.
  server_.Detach();
  return result;
}

void ServerLink::Kill() {
  data_.Close();
  control_.Close();
  dataListener_.socket.Close();
  controlListener_.socket.Close();
  ReapServer(0);
}

}  // namespace protocol::link
