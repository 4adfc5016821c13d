#include "protocol/link/server_link.h"

#include <chrono>
#include <cstring>
#include <fstream>

#include "protocol/wire/framing.h"

namespace engine::link {

using namespace engine::wire;
using platform::net::IoResult;

namespace {

LinkStatus StatusOf(ReceiveStatus s) {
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

LinkStatus StatusOf(IoResult r) {
  switch (r) {
    case IoResult::Ok: return LinkStatus::Ok;
    case IoResult::Closed: return LinkStatus::Closed;
    case IoResult::TimedOut: return LinkStatus::TimedOut;
    case IoResult::Cancelled: return LinkStatus::Cancelled;
    case IoResult::Failed: return LinkStatus::Failed;
  }
  return LinkStatus::Failed;
}

void Set(std::string* error, const std::string& text) {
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
  Set(error, "cannot start " + (argv.empty() ? std::string("the server") : argv[0]) + ": " + why);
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
  Set(error, text);
  return ServerBlock::Error;
}

std::string NewKey() {
  uint8_t bytes[32] = {};
  std::ifstream random("/dev/urandom", std::ios::binary);
  random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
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
  pendingEndMarkers_ = 0;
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
    Set(error, "the host, user or server name holds characters that cannot go to the remote host");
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

LinkStatus ServerLink::AcceptOne(platform::net::Listener& listener, Channel& out, std::string* error) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      Set(error, "the computation server did not connect in time");
      return LinkStatus::TimedOut;
    }
    // A server that has ended will never connect.
    auto hook = [this]() { return ServerRunning() && (!waitHook || waitHook()); };
    platform::net::Socket s;
    IoResult r = platform::net::Accept(listener, s, left, hook, error);
    if (r == IoResult::Cancelled && !ServerRunning()) {
      Set(error, "the computation server ended before it connected");
      return LinkStatus::Closed;
    }
    if (r != IoResult::Ok) {
      if (r == IoResult::TimedOut) Set(error, "the computation server did not connect in time");
      if (r == IoResult::Cancelled) Set(error, "the start of the computation server was cancelled");
      return StatusOf(r);
    }
    Channel candidate(std::move(s));
    Message m;
    std::string why;
    ReceiveStatus st = candidate.Receive(m, static_cast<int32_t>(kKeyLength), std::min(left, 5000), hook, &why);
    std::string presented(m.payload.begin(), m.payload.end());
    if (st == ReceiveStatus::Ok && m.header.type == kTypeGreeting && SameKey(presented, key_)) {
      out = std::move(candidate);
      return LinkStatus::Ok;
    }
    if (st == ReceiveStatus::Cancelled) return LinkStatus::Cancelled;
    if (messages != nullptr) messages->Intruder("a connection to the computation link did not present the key");
  }
}

LinkStatus ServerLink::AcceptBoth(std::string* error) {
  LinkStatus s = AcceptOne(controlListener_, control_, error);
  if (s == LinkStatus::Ok) s = AcceptOne(dataListener_, data_, error);
  dataListener_.socket.Close();
  controlListener_.socket.Close();
  if (s != LinkStatus::Ok) Kill();
  return s;
}

bool ServerLink::ServerRunning() { return ServerProcessRuns(server_); }

LinkStatus ServerLink::SendUnpaced(int32_t type, std::span<const uint8_t> payload, int32_t argument1,
                                   int32_t argument2, std::string* error) {
  if (!data_.IsOpen()) {
    Set(error, "the link to the computation server is closed");
    return LinkStatus::Closed;
  }
  IoResult r = data_.Send(WorkbenchHeader(type, static_cast<int32_t>(payload.size()), argument1, argument2), payload,
                          replyTimeoutMs, waitHook, error);
  if (r == IoResult::TimedOut) Set(error, "the computation server took no data in time");
  if (r == IoResult::Closed) Set(error, "the computation server closed the link");
  return StatusOf(r);
}

LinkStatus ServerLink::ReceiveAny(Message& out, int32_t maxPayload, std::string* error) {
  if (!data_.IsOpen()) {
    Set(error, "the link to the computation server is closed");
    return LinkStatus::Closed;
  }
  for (;;) {
    std::string why;
    ReceiveStatus st = data_.Receive(out, maxPayload, replyTimeoutMs, waitHook, &why);
    if (st != ReceiveStatus::Ok) {
      if (st == ReceiveStatus::TimedOut) why = "the computation server did not answer in time";
      if (st == ReceiveStatus::Cancelled) why = "the wait for the computation server was cancelled";
      Set(error, why);
      // After a refused or cut message the stream cannot be read further.
      if (st == ReceiveStatus::Refused || st == ReceiveStatus::Closed) data_.Close();
      return StatusOf(st);
    }
    // The workbench's own messages are never results.
    if (out.header.sender == kWorkbenchSender || out.header.last == kWorkbenchSender) continue;
    return LinkStatus::Ok;
  }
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
      break;
    }
    if (kind == ServerBlock::Error) return LinkStatus::ServerError;
    // Any other message here is a stray answer: it is dropped.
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
    if (kind == ServerBlock::EndMarker) ++pendingEndMarkers_;
    if (kind == ServerBlock::Error) return LinkStatus::ServerError;
    if (kind != ServerBlock::Data) continue;
    if (wantedType != -1 && out.header.type != wantedType) continue;
    if (out.header.length > length || (exact && out.header.length != length)) {
      Set(error, "the computation server sent " + std::to_string(out.header.length) + " bytes where " +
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

void ServerLink::Release() {
  if (data_.IsOpen() && pendingEndMarkers_ == 0) {
    for (;;) {
      Message m;
      std::string why;
      if (ReceiveAny(m, kMaxPayload, &why) != LinkStatus::Ok) break;
      const ServerBlock kind = ClassifyServerBlock(m, messages, &why);
      if (kind == ServerBlock::EndMarker || kind == ServerBlock::Error) break;
    }
  }
  pendingEndMarkers_ = 0;
  data_.Close();
  control_.Close();
  dataListener_.socket.Close();
  controlListener_.socket.Close();
  // The server finishes its job alone; its end is awaited in the background.
  server_.Detach();
}

void ServerLink::Kill() {
  data_.Close();
  control_.Close();
  dataListener_.socket.Close();
  controlListener_.socket.Close();
  ReapServer(0);
}

}  // namespace engine::link
