// TCP connections for the link between the workbench and the computation
// server: listeners on the loopback address, connections to them, and byte
// loops that never block the caller for longer than it allows. Every socket
// is non-blocking; a wait polls in short slices and asks the caller's
// `WaitHook` between slices whether to go on (the workbench pumps its window
// messages there, so Cancel is handled during a wait).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform::net {

// Called between wait slices; false ends the wait as cancelled.
using WaitHook = std::function<bool()>;

enum class IoResult {
  Ok,         // everything asked for went through
  Closed,     // the peer closed the connection (nothing more will come)
  TimedOut,   // the deadline passed
  Cancelled,  // the wait hook said stop
  Failed,     // a socket error; the text says which
};

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1 with a port the system chose; its backlog
// holds a few connections, so that strangers do not keep the server out.
struct Listener {
  Socket socket;
  uint16_t port = 0;
};
bool ListenLoopback(Listener& out, std::string* error);

// Accepts one connection on `listener` within `timeoutMs` (negative: no
// limit). The accepted socket is non-blocking, with keep-alive on.
IoResult Accept(const Listener& listener, Socket& out, int timeoutMs, const WaitHook& hook, std::string* error);

// Connects to `host` (a name or address) at `port`, within `timeoutMs`.
IoResult Connect(const std::string& host, uint16_t port, Socket& out, int timeoutMs, std::string* error);

// Writes all `length` bytes, at most 32,767 per call.
IoResult SendAll(const Socket& s, const void* data, size_t length, int timeoutMs, const WaitHook& hook,
                 std::string* error);

// Reads exactly `length` bytes. `received` says how many came before a
// close, a time-out or an error.
IoResult ReceiveExact(const Socket& s, void* data, size_t length, int timeoutMs, const WaitHook& hook,
                      size_t* received, std::string* error);

// True when a byte can be read now, or the peer closed (the read answers 0).
bool Readable(const Socket& s, int timeoutMs);

// The text of a socket error number.
std::string SocketErrorText(int code);

// A connected pair of local stream sockets (for comparisons and tests).
bool SocketPair(Socket& a, Socket& b);

}  // namespace platform::net
