/*
 * Runs TCP connections over non-blocking sockets, with time limits and cancelling built on top.
 * Accept, SendAll and ReceiveExact try the system call first and go to WaitFor only when it cannot
 * proceed, then try again. The deadline is fixed once at the start of an operation, so progress
 * does not extend it. Results travel as IoResult, and a new socket reaches the caller's variable
 * only when everything before it has succeeded.
 */
#include "platform/net/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform::net {
namespace {

// The longest single poll, and so about the longest time between two calls of the wait hook.
constexpr int kSliceMs = 20;
constexpr size_t kMaxPiece = 32767;

using Clock = std::chrono::steady_clock;

void SetError(std::string* error, const std::string& what, int code) {
  if (error != nullptr) *error = what + ": " + SocketErrorText(code);
}

// Adds the flag to those already set, which F_SETFL would otherwise replace.
bool MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits for `events` on fd in slices until the deadline; asks the hook between
// slices. Ok when the event came.
IoResult WaitFor(int fd, short events, Clock::time_point deadline, bool limited, const WaitHook& hook) {
  for (;;) {
    int slice = kSliceMs;
    // A limit of 50 ms gives slices of about 20, 20 and 10 ms. Less than a whole millisecond left
    // counts as passed, and a limit of 0 times out without polling.
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return IoResult::TimedOut;
      if (left < slice) slice = static_cast<int>(left);
    }
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, slice);
    // Errors and hang-ups also make poll answer above 0, so Ok means that the caller should retry
    // its call, which then reports what happened.
    if (n > 0) return IoResult::Ok;
    // A signal that interrupts the poll is treated like a slice that ran out: the hook is asked
    // and the wait goes on.
    if (n < 0 && errno != EINTR) return IoResult::Failed;
    if (hook && !hook()) return IoResult::Cancelled;
  }
}

// For a negative limit the result is just the current time; callers then pass `limited` as false
// and WaitFor ignores it.
Clock::time_point DeadlineOf(int timeoutMs) {
  return Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, as overwriting it would leak it.
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string SocketErrorText(int code) { return std::strerror(code); }

bool ListenLoopback(Listener& out, std::string* error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetError(error, "socket", errno);
    return false;
  }
  // From here on the Socket owns fd, so each early return closes it.
  Socket s(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname reads the choice back below.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    SetError(error, "bind", errno);
    return false;
  }
  if (::listen(fd, 16) != 0) {
    SetError(error, "listen", errno);
    return false;
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    SetError(error, "getsockname", errno);
    return false;
  }
  // A connection that poll announced can vanish before it is accepted; on a blocking listener
  // accept would then hang past the deadline.
  if (!MakeNonBlocking(fd)) {
    SetError(error, "fcntl", errno);
    return false;
  }
  out.port = ntohs(addr.sin_port);
  out.socket = std::move(s);
  return true;
}

IoResult Accept(const Listener& listener, Socket& out, int timeoutMs, const WaitHook& hook, std::string* error) {
  auto deadline = DeadlineOf(timeoutMs);
  for (;;) {
    // Trying before waiting takes a connection that is already queued even with a limit of 0. On
    // Linux the accepted socket does not inherit the listener's flags, so they are given here.
    int fd = ::accept4(listener.socket.Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      out = Socket(fd);
      return IoResult::Ok;
    }
    // ECONNABORTED means that one caller gave up while queued. The listener is still good, so the
    // loop waits for the next.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      SetError(error, "accept", errno);
      return IoResult::Failed;
    }
    IoResult r = WaitFor(listener.socket.Fd(), POLLIN, deadline, timeoutMs >= 0, hook);
    if (r != IoResult::Ok) {
      if (r == IoResult::Failed) SetError(error, "poll", errno);
      return r;
    }
  }
}

IoResult Connect(const std::string& host, uint16_t port, Socket& out, int timeoutMs, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    if (error != nullptr) *error = "cannot find the host " + host + ": " + gai_strerror(rc);
    return IoResult::Failed;
  }
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0) {
    SetError(error, "socket", errno);
    ::freeaddrinfo(found);
    return IoResult::Failed;
  }
  Socket s(fd);
  rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  // EINPROGRESS is the usual answer of a non-blocking connect: the attempt goes on in the
  // background.
  if (rc != 0 && errno != EINPROGRESS) {
    SetError(error, "connect", errno);
    return IoResult::Failed;
  }
  if (rc != 0) {
    // The socket becomes writable when the attempt ends, whether it succeeded or not; SO_ERROR
    // below tells which. No hook is passed, so this wait cannot be cancelled.
    IoResult r = WaitFor(fd, POLLOUT, DeadlineOf(timeoutMs), timeoutMs >= 0, nullptr);
    if (r != IoResult::Ok) return r;
    int code = 0;
    socklen_t len = sizeof code;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &len);
    if (code != 0) {
      SetError(error, "connect", code);
      return IoResult::Failed;
    }
  }
  // Turns off Nagle's delay, so that small messages go out at once.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  out = std::move(s);
  return IoResult::Ok;
}

IoResult SendAll(const Socket& s, const void* data, size_t length, int timeoutMs, const WaitHook& hook,
                 std::string* error) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  auto deadline = DeadlineOf(timeoutMs);
  while (length > 0) {
    // 70,000 bytes are offered as pieces of 32,767, 32,767 and 4,466 when each is taken whole. The
    // system may take less, and the loop goes on from what it took.
    size_t piece = length < kMaxPiece ? length : kMaxPiece;
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // ends the process; with it the call fails with EPIPE.
    ssize_t n = ::send(s.Fd(), p, piece, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      IoResult r = WaitFor(s.Fd(), POLLOUT, deadline, timeoutMs >= 0, hook);
      // Part of the data may already have been sent by now, and the count is not reported, so the
      // caller cannot resume the message from here.
      if (r != IoResult::Ok) return r;
      continue;
    }
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return IoResult::Closed;
    SetError(error, "send", errno);
    return IoResult::Failed;
  }
  return IoResult::Ok;
}

IoResult ReceiveExact(const Socket& s, void* data, size_t length, int timeoutMs, const WaitHook& hook,
                      size_t* received, std::string* error) {
  uint8_t* p = static_cast<uint8_t*>(data);
  size_t got = 0;
  auto deadline = DeadlineOf(timeoutMs);
  IoResult result = IoResult::Ok;
  while (got < length) {
    ssize_t n = ::recv(s.Fd(), p + got, length - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    // The request is never for 0 bytes inside this loop, so 0 can only mean that the peer closed
    // its side.
    if (n == 0) {
      result = IoResult::Closed;
      break;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      result = WaitFor(s.Fd(), POLLIN, deadline, timeoutMs >= 0, hook);
      if (result != IoResult::Ok) break;
      continue;
    }
    if (errno == ECONNRESET) {
      result = IoResult::Closed;
      break;
    }
    SetError(error, "recv", errno);
    result = IoResult::Failed;
    break;
  }
  // Reached on every outcome, so the caller can tell a close between messages (0 bytes) from one
  // in the middle.
  if (received != nullptr) *received = got;
  return result;
}

// A limit of 0 only looks, and a negative one waits without end. A failed or interrupted poll
// gives false.
bool Readable(const Socket& s, int timeoutMs) {
  pollfd p{s.Fd(), POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

// The arguments keep their old sockets on failure; on success those are closed and replaced.
bool SocketPair(Socket& a, Socket& b) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return false;
  a = Socket(fds[0]);
  b = Socket(fds[1]);
  return true;
}

}  // namespace platform::net
