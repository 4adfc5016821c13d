#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <random>
#include <thread>

#include "platform/dde/dde.h"
#include "platform/dde/runtime_folder.h"
#include "platform/dde/wire.h"

namespace platform::dde {
namespace {

using Clock = std::chrono::steady_clock;

// The address of a socket in the runtime folder. A socket's path must fit a
// small fixed field; when the folder's path is too long for it, the socket is
// reached through a descriptor of the folder (/proc/self/fd/<n>/<name>),
// which is short whatever the folder's path. The descriptor lives as long as
// the address.
class SocketAddress {
 public:
  SocketAddress() = default;
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;
  ~SocketAddress() {
    if (folderFd_ >= 0) ::close(folderFd_);
  }

  // False when even the short form does not fit or the folder cannot be opened.
  bool Set(const std::string& folder, const std::string& name) {
    address_.sun_family = AF_UNIX;
    std::string path = folder + "/" + name;
    if (path.size() >= sizeof address_.sun_path) {
      if (folderFd_ < 0) folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folderFd_ < 0) return false;
      path = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + name;
      if (path.size() >= sizeof address_.sun_path) return false;
    }
    std::memset(address_.sun_path, 0, sizeof address_.sun_path);
    std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
    return true;
  }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t Size() const { return sizeof address_; }

 private:
  sockaddr_un address_{};
  int folderFd_ = -1;
};

// More unsent output than this means the partner no longer reads: the
// conversation is ended rather than letting memory grow without end.
constexpr size_t kMaxPendingOutput = size_t{wire::kMaxBody} * 4;
// Bytes read from one conversation per gathering round, so that a busy
// partner cannot starve the others.
constexpr size_t kReadBudget = 1u << 20;
// Conversations one instance serves at most.
constexpr size_t kMaxConversations = 1024;
// A connection that has not yet asked for a conversation (its first frame)
// keeps its place only this long, and at most this many such connections
// wait at once: beyond that the oldest waiting one is dropped for the new
// one. Idle connections thus never take the places of the clients that
// speak.
constexpr auto kHandshakeDeadline = std::chrono::seconds(10);
constexpr size_t kMaxWaitingHandshakes = 64;
// How long Disconnect and the destructor try to hand over output not yet sent.
constexpr int kFlushOnCloseMs = 1000;

// Tags of the epoll registrations: the kind in the top byte, an id below.
constexpr uint64_t kTagWake = 1ull << 56;
constexpr uint64_t kTagListener = 2ull << 56;
constexpr uint64_t kTagConversation = 3ull << 56;
constexpr uint64_t kTagMask = 0xFFull << 56;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool ValidName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameLength && name.find('\0') == std::string_view::npos;
}

uint64_t RealTimeNs() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t NewToken() {
  static std::atomic<uint64_t> counter{0};
  std::random_device random;
  uint64_t token = (static_cast<uint64_t>(random()) << 32) ^ random() ^ RealTimeNs();
  return token ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(::getpid());
}

struct AdviseLoop {
  std::string item;
  uint32_t format = 0;
  bool noData = false;
};

enum class ConvState { Handshake, Open, Dead };

struct AsyncTransaction {
  std::string item;
  uint32_t format = 0;
};

struct Conversation {
  ConversationHandle handle = 0;
  bool serverSide = false;
  int fd = -1;
  ConvState state = ConvState::Handshake;
  bool removed = false;  // ended by this side or forgotten: no more callbacks
  bool connectSeen = false;
  std::string service;
  std::string topic;
  int peerPid = 0;
  Clock::time_point acceptedAt{};
  std::vector<uint8_t> in;
  size_t inPos = 0;
  std::vector<uint8_t> out;
  size_t outPos = 0;
  bool watchingWrite = false;
  std::string endReason;  // why the conversation ended, for the errors that follow
  std::vector<AdviseLoop> loops;
  // Answers awaited by transactions that still wait, by transaction id; a
  // reply whose id is not here is late and is discarded.
  std::map<uint32_t, std::optional<wire::Frame>> awaited;
  // Asynchronous transactions not yet answered, by transaction id.
  std::map<uint32_t, AsyncTransaction> pendingAsync;
  uint32_t nextTransaction = 1;
};

using ConversationPtr = std::shared_ptr<Conversation>;

struct Event {
  bool disconnect = false;
  bool completion = false;  // the answer of an asynchronous transaction
  ConversationPtr conversation;
  wire::Frame frame;
  std::string item;     // of a completion
  uint32_t format = 0;  // of a completion
};


struct Service {
  uint32_t id = 0;
  std::string name;
  std::vector<std::string> topics;
  int fd = -1;
  std::string path;
};

// Set when the thread's state has been destroyed: an instance owned by a
// static object outlives the main thread's thread-local state at exit, and
// must then not touch it. A plain bool has no destructor and stays readable.
thread_local bool tlsGone = false;

struct ThreadState {
  std::vector<Instance::Impl*> instances;
  std::exception_ptr storedError;
  int callbackDepth = 0;
  ~ThreadState() { tlsGone = true; }
};

thread_local ThreadState tls;

void RethrowStoredError() {
  if (tls.storedError) {
    std::exception_ptr error = tls.storedError;
    tls.storedError = nullptr;
    std::rethrow_exception(error);
  }
}

}  // namespace

struct Instance::Impl {
  Callback callback;
  uint32_t flags = 0;
  uint64_t token = 0;
  std::thread::id owner;
  int epollFd = -1;
  int wakeFd = -1;
  bool woken = false;
  uint32_t lastError = DMLERR_NO_ERROR;
  std::string lastErrorText;
  std::vector<std::unique_ptr<Service>> services;
  uint32_t nextServiceId = 1;
  std::map<ConversationHandle, ConversationPtr> conversations;
  ConversationHandle nextHandle = 1;
  std::deque<Event> events;

  ~Impl();

  // --- errors --------------------------------------------------------------
  void SetError(uint32_t code, std::string text) {
    lastError = code;
    lastErrorText = std::move(text);
  }
  bool OnOwnerThread() {
    if (std::this_thread::get_id() == owner) return true;
    SetError(DMLERR_DLL_USAGE, "a conversation instance was used from a thread other than its owner's");
    return false;
  }

  // --- registrations -------------------------------------------------------
  void Watch(int fd, uint64_t tag, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
  }
  void SetWriteWatch(Conversation& c, bool on) {
    if (c.watchingWrite == on || c.fd < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    ev.data.u64 = kTagConversation | c.handle;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev);
    c.watchingWrite = on;
  }

  ConversationPtr AddConversation(int fd, bool serverSide) {
    while (nextHandle == 0 || conversations.count(nextHandle)) ++nextHandle;
    auto c = std::make_shared<Conversation>();
    c->handle = nextHandle++;
    c->serverSide = serverSide;
    c->fd = fd;
    conversations[c->handle] = c;
    Watch(fd, kTagConversation | c->handle, EPOLLIN);
    return c;
  }

  ConversationPtr Find(ConversationHandle handle) const {
    auto found = conversations.find(handle);
    if (found == conversations.end() || found->second->removed) return nullptr;
    return found->second;
  }

  // Ends the socket side of a conversation. An open conversation's owner hears
  // of it through XTYP_DISCONNECT, after the frames that arrived before.
  void Kill(Conversation& c, const std::string& reason, bool fault) {
    if (c.state == ConvState::Dead) return;
    bool wasOpen = c.state == ConvState::Open;
    c.state = ConvState::Dead;
    c.endReason = reason;
    if (c.fd >= 0) {
      ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
      ::close(c.fd);
      c.fd = -1;
    }
    c.out.clear();
    c.outPos = 0;
    if (fault) {
      std::string side = c.serverSide ? "a client" : "the server";
      std::string what = c.topic.empty() ? "the conversation with " + side
                                         : "the conversation on topic \"" + c.topic + "\" with " + side;
      lastErrorText = what + " was ended: " + reason;
    }
    auto found = conversations.find(c.handle);
    if (found == conversations.end()) return;
    ConversationPtr keep = found->second;
    if (wasOpen && !c.removed) {
      Event event;
      event.disconnect = true;
      event.conversation = keep;
      events.push_back(std::move(event));
    } else if (!wasOpen && c.serverSide) {
      conversations.erase(found);
      c.removed = true;
    }
  }

  // --- sending -------------------------------------------------------------
  void Flush(Conversation& c) {
    while (c.fd >= 0 && c.outPos < c.out.size()) {
      ssize_t sent = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
      if (sent > 0) {
        c.outPos += static_cast<size_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        SetWriteWatch(c, true);
        return;
      }
      Kill(c, std::string("sending failed: ") + std::strerror(errno), false);
      return;
    }
    c.out.clear();
    c.outPos = 0;
    SetWriteWatch(c, false);
  }

  bool Send(Conversation& c, const wire::Frame& frame) {
    if (c.state == ConvState::Dead || c.fd < 0) return false;
    std::vector<uint8_t> bytes = wire::Encode(frame);
    if (c.out.size() - c.outPos + bytes.size() > kMaxPendingOutput) {
      Kill(c, "the partner has not read " + std::to_string(c.out.size() - c.outPos) + " bytes sent to it", true);
      return false;
    }
    if (c.outPos > 0 && c.outPos == c.out.size()) {
      c.out.clear();
      c.outPos = 0;
    }
    c.out.insert(c.out.end(), bytes.begin(), bytes.end());
    Flush(c);
    return c.state != ConvState::Dead;
  }

  // Hands over what is still unsent, waiting a little for the partner.
  void FlushBeforeClose(Conversation& c) {
    auto deadline = Clock::now() + std::chrono::milliseconds(kFlushOnCloseMs);
    while (c.fd >= 0 && c.outPos < c.out.size()) {
      Flush(c);
      if (c.fd < 0 || c.outPos >= c.out.size()) break;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{c.fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left));
    }
  }

  void CloseQuietly(Conversation& c) {
    FlushBeforeClose(c);
    c.removed = true;
    if (c.fd >= 0) {
      ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
      ::shutdown(c.fd, SHUT_RDWR);
      ::close(c.fd);
      c.fd = -1;
    }
    c.state = ConvState::Dead;
    conversations.erase(c.handle);
  }

  // --- receiving -----------------------------------------------------------
  // Frames that the wrong side sends, or at the wrong time, end the
  // conversation as damaged.
  bool Acceptable(const Conversation& c, wire::FrameKind kind, std::string* why) const {
    using wire::FrameKind;
    if (c.serverSide) {
      if (c.state == ConvState::Handshake) {
        if (kind == FrameKind::Connect && !c.connectSeen) return true;
        *why = std::string("a ") + wire::FrameKindName(static_cast<uint16_t>(kind)) +
               " frame came before the conversation was accepted";
        return false;
      }
      switch (kind) {
        case FrameKind::Execute:
        case FrameKind::Request:
        case FrameKind::Poke:
        case FrameKind::AdviseStart:
        case FrameKind::AdviseStop:
          return true;
        default:
          break;
      }
      *why = std::string("a client sent a ") + wire::FrameKindName(static_cast<uint16_t>(kind)) + " frame";
      return false;
    }
    if (kind == FrameKind::ConnectReply && c.state == ConvState::Handshake) return true;
    if ((kind == FrameKind::Reply || kind == FrameKind::AdviseData) && c.state == ConvState::Open) return true;
    *why = std::string("the server sent a ") + wire::FrameKindName(static_cast<uint16_t>(kind)) +
           " frame out of turn";
    return false;
  }

  void ParseFrames(Conversation& c) {
    while (c.state != ConvState::Dead) {
      size_t available = c.in.size() - c.inPos;
      if (available < wire::kHeaderSize) break;
      wire::FrameHeader header;
      std::string error;
      if (!wire::DecodeHeader(c.in.data() + c.inPos, &header, &error)) {
        Kill(c, error, true);
        return;
      }
      if (available < wire::kHeaderSize + header.bodyLength) break;
      wire::Frame frame;
      if (!wire::DecodeBody(header, c.in.data() + c.inPos + wire::kHeaderSize, &frame, &error)) {
        Kill(c, error, true);
        return;
      }
      c.inPos += wire::kHeaderSize + header.bodyLength;
      if (!Acceptable(c, frame.kind, &error)) {
        Kill(c, error, true);
        return;
      }
      if (frame.kind == wire::FrameKind::Connect) c.connectSeen = true;
      if (frame.kind == wire::FrameKind::Reply || frame.kind == wire::FrameKind::ConnectReply) {
        auto waiting = c.awaited.find(frame.transaction);
        auto async = c.pendingAsync.find(frame.transaction);
        if (waiting != c.awaited.end() && !waiting->second) {
          waiting->second = std::move(frame);
        } else if (async != c.pendingAsync.end() && frame.kind == wire::FrameKind::Reply) {
          Event event;
          event.completion = true;
          event.conversation = conversations.at(c.handle);
          event.frame = std::move(frame);
          event.item = std::move(async->second.item);
          event.format = async->second.format;
          c.pendingAsync.erase(async);
          events.push_back(std::move(event));
        }
        // Otherwise the answer of a transaction that gave up waiting: dropped.
        continue;
      }
      Event event;
      event.conversation = conversations.at(c.handle);
      event.frame = std::move(frame);
      events.push_back(std::move(event));
    }
    if (c.inPos == c.in.size()) {
      c.in.clear();
      c.inPos = 0;
    } else if (c.inPos > (1u << 16)) {
      c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(c.inPos));
      c.inPos = 0;
    }
  }

  void ReadFrom(Conversation& c) {
    size_t budget = kReadBudget;
    uint8_t buffer[65536];
    while (c.state != ConvState::Dead && budget > 0) {
      ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        c.in.insert(c.in.end(), buffer, buffer + got);
        budget -= std::min(budget, static_cast<size_t>(got));
        ParseFrames(c);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (got == 0) {
        if (c.in.size() > c.inPos)
          Kill(c, "the partner closed the connection in the middle of a frame", true);
        else
          Kill(c, "the partner closed the connection", false);
      } else {
        Kill(c, std::string("receiving failed: ") + std::strerror(errno), false);
      }
      return;
    }
  }

  void Accept(Service& service) {
    for (;;) {
      int fd = ::accept4(service.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      ucred peer{};
      socklen_t length = sizeof peer;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        lastErrorText = "refused a connection to service \"" + service.name + "\" from user id " +
                        std::to_string(peer.uid) + " (only your own programs may connect)";
        ::close(fd);
        continue;
      }
      if (!MakeRoomForHandshake()) {
        lastErrorText = "refused a connection to service \"" + service.name + "\": too many conversations";
        ::close(fd);
        continue;
      }
      ConversationPtr c = AddConversation(fd, true);
      c->peerPid = peer.pid;
      c->acceptedAt = Clock::now();
    }
  }

  // A server-side connection that has not sent its first frame yet (what it
  // sent meanwhile is read first, so that a server busy for a while never
  // drops a client that did speak).
  bool StillSilent(Conversation& c) {
    if (!c.serverSide || c.state != ConvState::Handshake || c.connectSeen) return false;
    if (c.fd >= 0) ReadFrom(c);
    return c.state == ConvState::Handshake && !c.connectSeen;
  }

  // Drops the waiting connections past their deadline, and the oldest
  // waiting ones while too many wait; false when the conversations that
  // speak leave no place for one more.
  bool MakeRoomForHandshake() {
    const Clock::time_point now = Clock::now();
    // A snapshot: reading or ending a connection takes it out of the map.
    std::vector<ConversationPtr> all;
    all.reserve(conversations.size());
    for (auto& entry : conversations) all.push_back(entry.second);
    std::vector<ConversationPtr> waiting;
    size_t speaking = 0;
    for (const ConversationPtr& c : all) {
      if (c->removed || c->state == ConvState::Dead) continue;
      if (StillSilent(*c))
        waiting.push_back(c);
      else if (c->state != ConvState::Dead)
        ++speaking;
    }
    std::sort(waiting.begin(), waiting.end(),
              [](const ConversationPtr& a, const ConversationPtr& b) { return a->acceptedAt < b->acceptedAt; });
    size_t left = waiting.size();
    for (const ConversationPtr& c : waiting) {
      if (now - c->acceptedAt <= kHandshakeDeadline && left < kMaxWaitingHandshakes) break;
      Kill(*c, "it did not ask for a conversation in time", false);
      --left;
    }
    return speaking < kMaxConversations;
  }

  // Collects what the sockets have without waiting.
  void Gather() {
    epoll_event ready[64];
    for (int round = 0; round < 16; ++round) {
      int count = ::epoll_wait(epollFd, ready, 64, 0);
      if (count <= 0) return;
      for (int i = 0; i < count; ++i) {
        uint64_t tag = ready[i].data.u64;
        uint64_t kind = tag & kTagMask;
        uint32_t id = static_cast<uint32_t>(tag & ~kTagMask);
        if (kind == kTagWake) {
          uint64_t value;
          while (::read(wakeFd, &value, sizeof value) > 0) {
          }
          woken = true;
        } else if (kind == kTagListener) {
          for (auto& service : services)
            if (service->id == id) {
              Accept(*service);
              break;
            }
        } else if (kind == kTagConversation) {
          auto found = conversations.find(id);
          if (found == conversations.end()) continue;
          ConversationPtr c = found->second;
          if (ready[i].events & EPOLLOUT) Flush(*c);
          if (ready[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) ReadFrom(*c);
        }
      }
      if (count < 64) return;
    }
  }

  // Keeps the descriptor readable while events wait, so that an owner's
  // notifier calls again.
  void SignalIfPending() {
    if (!events.empty()) {
      uint64_t one = 1;
      ssize_t written = ::write(wakeFd, &one, sizeof one);
      (void)written;
    }
  }

  // --- dispatch ------------------------------------------------------------
  CallbackResult Call(const CallbackArgs& args) {
    CallbackResult result;
    if (!callback) return result;
    ++tls.callbackDepth;
    try {
      result = callback(args);
    } catch (...) {
      if (!tls.storedError) tls.storedError = std::current_exception();
      result = CallbackResult{};
    }
    --tls.callbackDepth;
    return result;
  }

  uint32_t LocalFormat(const wire::Frame& frame) {
    if (frame.formatNumber < kFirstRegisteredFormat) return frame.formatNumber;
    return RegisterFormat(frame.formatName);
  }

  void Reply(Conversation& c, uint32_t transaction, uint32_t answer, const std::vector<uint8_t>* data) {
    wire::Frame reply;
    reply.kind = wire::FrameKind::Reply;
    reply.transaction = transaction;
    reply.status = answer;
    if (data) {
      reply.hasData = true;
      reply.data = *data;
    }
    Send(c, reply);
  }

  void DispatchOne() {
    Event event = std::move(events.front());
    events.pop_front();
    ConversationPtr c = event.conversation;
    if (event.disconnect) {
      if (c->removed) return;
      c->removed = true;
      conversations.erase(c->handle);
      CallbackArgs args;
      args.type = XTYP_DISCONNECT;
      args.conversation = c->handle;
      args.string1 = c->topic;
      args.string2 = c->service;
      Call(args);
      return;
    }
    if (c->removed) return;
    wire::Frame& frame = event.frame;
    if (event.completion) {
      CallbackArgs args;
      args.type = XTYP_XACT_COMPLETE;
      args.format = event.format;
      args.conversation = c->handle;
      args.string1 = c->topic;
      args.string2 = event.item;
      args.hasData = frame.hasData;
      args.data = std::span<const uint8_t>(frame.data.data(), frame.data.size());
      args.data1 = frame.transaction;
      args.data2 = frame.status;
      Call(args);
      return;
    }
    if (frame.kind == wire::FrameKind::Connect) {
      Handshake(c, frame);
      return;
    }
    uint32_t format = LocalFormat(frame);
    CallbackArgs args;
    args.format = format;
    args.conversation = c->handle;
    args.string1 = c->topic;
    args.string2 = frame.item;
    args.hasData = frame.hasData;
    args.data = std::span<const uint8_t>(frame.data.data(), frame.data.size());
    switch (frame.kind) {
      case wire::FrameKind::Execute: {
        args.type = XTYP_EXECUTE;
        args.string2 = c->service;
        uint32_t answer = format ? Call(args).value : 0;
        Reply(*c, frame.transaction, answer, nullptr);
        break;
      }
      case wire::FrameKind::Request: {
        args.type = XTYP_REQUEST;
        CallbackResult result;
        if (format) result = Call(args);
        if (result.data)
          Reply(*c, frame.transaction, DDE_FACK, &*result.data);
        else
          Reply(*c, frame.transaction, 0, nullptr);
        break;
      }
      case wire::FrameKind::Poke: {
        args.type = XTYP_POKE;
        uint32_t answer = 0;
        if (format && !(flags & CBF_FAIL_POKES)) answer = Call(args).value;
        Reply(*c, frame.transaction, answer, nullptr);
        break;
      }
      case wire::FrameKind::AdviseStart: {
        args.type = XTYP_ADVSTART;
        bool noData = (frame.flags & wire::kFlagNoData) != 0;
        args.data1 = noData ? XTYPF_NODATA : 0;
        bool accepted = format && Call(args).value != 0;
        if (accepted && !c->removed) {
          auto loop = std::find_if(c->loops.begin(), c->loops.end(), [&](const AdviseLoop& l) {
            return l.format == format && EqualNoCase(l.item, frame.item);
          });
          if (loop == c->loops.end())
            c->loops.push_back(AdviseLoop{frame.item, format, noData});
          else
            loop->noData = noData;
        }
        Reply(*c, frame.transaction, accepted ? 1 : 0, nullptr);
        break;
      }
      case wire::FrameKind::AdviseStop: {
        auto loop = std::find_if(c->loops.begin(), c->loops.end(), [&](const AdviseLoop& l) {
          return l.format == format && EqualNoCase(l.item, frame.item);
        });
        bool existed = loop != c->loops.end();
        if (existed) {
          c->loops.erase(loop);
          args.type = XTYP_ADVSTOP;
          Call(args);
        }
        Reply(*c, frame.transaction, existed ? 1 : 0, nullptr);
        break;
      }
      case wire::FrameKind::AdviseData: {
        args.type = XTYP_ADVDATA;
        if (format) Call(args);
        break;
      }
      default:
        break;
    }
  }

  void Handshake(const ConversationPtr& c, const wire::Frame& frame) {
    // The service's own spelling of its name; copied, since the callback may
    // unregister the service.
    std::string serviceName;
    bool topicOffered = false;
    for (auto& s : services)
      if (EqualNoCase(s->name, frame.service)) {
        serviceName = s->name;
        topicOffered = s->topics.empty();
        for (const std::string& t : s->topics)
          if (EqualNoCase(t, frame.topic)) topicOffered = true;
      }
    bool accepted = false;
    bool sameInstance = frame.token == token;
    if (frame.version == wire::kProtocolVersion && !serviceName.empty() &&
        !(sameInstance && (flags & CBF_FAIL_SELFCONNECTIONS))) {
      if (topicOffered) {
        CallbackArgs args;
        args.type = XTYP_CONNECT;
        args.string1 = frame.topic;
        args.string2 = serviceName;
        args.data2 = sameInstance ? 1 : 0;
        accepted = Call(args).value != 0;
      }
    }
    if (c->removed || c->state == ConvState::Dead) return;
    wire::Frame reply;
    reply.kind = wire::FrameKind::ConnectReply;
    reply.transaction = frame.transaction;
    reply.status = accepted ? 1 : 0;
    if (!accepted) {
      Send(*c, reply);
      CloseQuietly(*c);
      return;
    }
    c->state = ConvState::Open;
    c->service = serviceName;
    c->topic = frame.topic;
    if (!Send(*c, reply)) return;
    CallbackArgs confirm;
    confirm.type = XTYP_CONNECT_CONFIRM;
    confirm.conversation = c->handle;
    confirm.string1 = c->topic;
    confirm.string2 = c->service;
    Call(confirm);
  }

  // --- services ------------------------------------------------------------
  void RemoveService(Service& service) {
    if (service.fd >= 0) {
      ::epoll_ctl(epollFd, EPOLL_CTL_DEL, service.fd, nullptr);
      ::close(service.fd);
      service.fd = -1;
    }
    if (!service.path.empty()) ::unlink(service.path.c_str());
  }
};

namespace {

// Waits until `done` holds or the deadline passes, serving every instance of
// the thread meanwhile: their sockets are read and their callbacks run.
template <class Done>
bool WaitOnThread(Done&& done, std::optional<Clock::time_point> deadline) {
  for (;;) {
    for (size_t i = 0; i < tls.instances.size(); ++i) tls.instances[i]->Gather();
    if (done()) break;
    bool dispatched = false;
    for (size_t i = 0; i < tls.instances.size() && !dispatched; ++i) {
      Instance::Impl* impl = tls.instances[i];
      if (!impl->events.empty()) {
        impl->DispatchOne();
        dispatched = true;
      }
    }
    if (dispatched) continue;
    int waitMs = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) break;
      waitMs = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    std::vector<pollfd> fds;
    for (Instance::Impl* impl : tls.instances) fds.push_back(pollfd{impl->epollFd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), waitMs);
  }
  for (Instance::Impl* impl : tls.instances) impl->SignalIfPending();
  return done();
}

std::optional<Clock::time_point> DeadlineFor(int32_t timeoutMs) {
  if (timeoutMs < 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

Instance::Impl::~Impl() {
  // Taken out of the map first: a failed flush ends a conversation, which
  // would otherwise change the map while it is walked.
  std::map<ConversationHandle, ConversationPtr> all;
  all.swap(conversations);
  events.clear();
  for (auto& [handle, c] : all) {
    FlushBeforeClose(*c);
    c->removed = true;
    if (c->fd >= 0) {
      ::shutdown(c->fd, SHUT_RDWR);
      ::close(c->fd);
      c->fd = -1;
    }
    c->state = ConvState::Dead;
  }
  events.clear();
  for (auto& service : services) RemoveService(*service);
  if (epollFd >= 0) ::close(epollFd);
  if (wakeFd >= 0) ::close(wakeFd);
  if (tlsGone) return;
  auto& list = tls.instances;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

const char* DmlErrorName(uint32_t code) {
  static const char* const kNames[] = {
      "DMLERR_ADVACKTIMEOUT",   "DMLERR_BUSY",           "DMLERR_DATAACKTIMEOUT",   "DMLERR_DLL_NOT_INITIALIZED",
      "DMLERR_DLL_USAGE",       "DMLERR_EXECACKTIMEOUT", "DMLERR_INVALIDPARAMETER", "DMLERR_LOW_MEMORY",
      "DMLERR_MEMORY_ERROR",    "DMLERR_NOTPROCESSED",   "DMLERR_NO_CONV_ESTABLISHED", "DMLERR_POKEACKTIMEOUT",
      "DMLERR_POSTMSG_FAILED",  "DMLERR_REENTRANCY",     "DMLERR_SERVER_DIED",      "DMLERR_SYS_ERROR",
      "DMLERR_UNADVACKTIMEOUT", "DMLERR_UNFOUND_QUEUE_ID"};
  static_assert(sizeof kNames / sizeof kNames[0] == DMLERR_UNFOUND_QUEUE_ID - DMLERR_ADVACKTIMEOUT + 1);
  if (code < DMLERR_ADVACKTIMEOUT || code > DMLERR_UNFOUND_QUEUE_ID) return nullptr;
  return kNames[code - DMLERR_ADVACKTIMEOUT];
}

std::unique_ptr<Instance> Instance::Create(Callback callback, uint32_t flags, uint32_t* error,
                                           std::string* errorText) {
  auto impl = std::make_unique<Impl>();
  impl->callback = std::move(callback);
  impl->flags = flags;
  impl->token = NewToken();
  impl->owner = std::this_thread::get_id();
  impl->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  impl->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->epollFd < 0 || impl->wakeFd < 0) {
    if (error) *error = DMLERR_SYS_ERROR;
    if (errorText) *errorText = std::string("cannot set up a conversation instance: ") + std::strerror(errno);
    if (impl->epollFd >= 0) ::close(impl->epollFd);
    if (impl->wakeFd >= 0) ::close(impl->wakeFd);
    impl->epollFd = impl->wakeFd = -1;
    return nullptr;
  }
  impl->Watch(impl->wakeFd, kTagWake, EPOLLIN);
  tls.instances.push_back(impl.get());
  if (error) *error = DMLERR_NO_ERROR;
  return std::unique_ptr<Instance>(new Instance(std::move(impl)));
}

Instance::Instance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Instance::~Instance() = default;

bool Instance::RegisterService(std::string_view service, const std::vector<std::string>& topics) {
  Impl& m = *impl_;
  if (!m.OnOwnerThread()) return false;
  if (m.flags & APPCMD_CLIENTONLY) {
    m.SetError(DMLERR_DLL_USAGE, "a client-only instance cannot offer a service");
    return false;
  }
  if (!ValidName(service)) {
    m.SetError(DMLERR_INVALIDPARAMETER, "a service name must have 1 to 255 characters");
    return false;
  }
  for (const std::string& topic : topics)
    if (!ValidName(topic)) {
      m.SetError(DMLERR_INVALIDPARAMETER, "a topic name must have 1 to 255 characters");
      return false;
    }
  for (auto& s : m.services)
    if (EqualNoCase(s->name, service)) {
      m.SetError(DMLERR_INVALIDPARAMETER, "the service \"" + std::string(service) + "\" is registered already");
      return false;
    }
  std::string folder, error;
  if (!PrepareRuntimeFolder(&folder, &error)) {
    m.SetError(DMLERR_SYS_ERROR, error);
    return false;
  }
  // The hidden name is renamed only once the socket listens: a visible socket
  // that refuses connections then always belongs to a dead server.
  static std::atomic<uint64_t> lastStamp{0};
  uint64_t stamp = RealTimeNs();
  uint64_t previous = lastStamp.load();
  do {
    if (stamp <= previous) stamp = previous + 1;
  } while (!lastStamp.compare_exchange_weak(previous, stamp));
  std::string name = ServiceSocketName(service, stamp, ::getpid());
  std::string path = folder + "/" + name;
  std::string hidden = folder + "/." + name;
  SocketAddress address;
  if (!address.Set(folder, "." + name)) {
    m.SetError(DMLERR_SYS_ERROR, "the conversation folder " + folder + " cannot hold a socket: " +
                                     std::strerror(errno));
    return false;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, address.Get(), address.Size()) != 0 || ::listen(fd, 64) != 0 ||
      ::rename(hidden.c_str(), path.c_str()) != 0) {
    std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::unlink(hidden.c_str());
    m.SetError(DMLERR_SYS_ERROR, "cannot offer the service \"" + std::string(service) + "\": " + why);
    return false;
  }
  auto entry = std::make_unique<Service>();
  entry->id = m.nextServiceId++;
  entry->name = std::string(service);
  entry->topics = topics;
  entry->fd = fd;
  entry->path = path;
  m.Watch(fd, kTagListener | entry->id, EPOLLIN);
  m.services.push_back(std::move(entry));
  return true;
}

bool Instance::UnregisterService(std::string_view service) {
  Impl& m = *impl_;
  if (!m.OnOwnerThread()) return false;
  for (auto it = m.services.begin(); it != m.services.end(); ++it)
    if (EqualNoCase((*it)->name, service)) {
      m.RemoveService(**it);
      m.services.erase(it);
      return true;
    }
  m.SetError(DMLERR_INVALIDPARAMETER, "the service \"" + std::string(service) + "\" is not registered");
  return false;
}

bool Instance::PostAdvise(std::string_view topic, std::string_view item) {
  Impl& m = *impl_;
  if (!m.OnOwnerThread()) return false;
  struct Target {
    ConversationPtr conversation;
    AdviseLoop loop;
  };
  std::vector<Target> targets;
  for (auto& [handle, c] : m.conversations) {
    if (!c->serverSide || c->state != ConvState::Open || c->removed) continue;
    if (!topic.empty() && !EqualNoCase(c->topic, topic)) continue;
    for (const AdviseLoop& loop : c->loops)
      if (EqualNoCase(loop.item, item)) targets.push_back(Target{c, loop});
  }
  uint32_t left = static_cast<uint32_t>(targets.size());
  for (Target& target : targets) {
    Conversation& c = *target.conversation;
    CallbackArgs args;
    args.type = XTYP_ADVREQ;
    args.format = target.loop.format;
    args.conversation = c.handle;
    args.string1 = c.topic;
    args.string2 = target.loop.item;
    args.data1 = left--;
    CallbackResult result = m.Call(args);
    if (!result.data || c.removed || c.state != ConvState::Open) continue;
    wire::Frame frame;
    frame.kind = wire::FrameKind::AdviseData;
    frame.item = target.loop.item;
    frame.formatNumber = target.loop.format;
    frame.formatName = FormatName(target.loop.format);
    frame.hasData = !target.loop.noData;
    if (frame.hasData) frame.data = std::move(*result.data);
    m.Send(c, frame);
  }
  RethrowStoredError();
  return true;
}

ConversationHandle Instance::Connect(std::string_view service, std::string_view topic, ConnectOutcome* outcome,
                                     int32_t timeoutMs) {
  Impl& m = *impl_;
  ConnectOutcome dummy;
  ConnectOutcome& result = outcome ? *outcome : dummy;
  result = ConnectOutcome::Failed;
  if (!m.OnOwnerThread()) return 0;
  if (!ValidName(service) || !ValidName(topic)) {
    m.SetError(DMLERR_INVALIDPARAMETER, "service and topic names must have 1 to 255 characters");
    return 0;
  }
  if (tls.callbackDepth >= kMaxCallbackNesting) {
    m.SetError(DMLERR_REENTRANCY, "callbacks are nested too deeply to open a conversation");
    return 0;
  }
  std::string folder, error;
  if (!PrepareRuntimeFolder(&folder, &error)) {
    m.SetError(DMLERR_SYS_ERROR, error);
    return 0;
  }
  // Candidates, newest first.
  std::string prefix = ServiceSocketPrefix(service);
  std::vector<std::pair<uint64_t, std::string>> candidates;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      uint64_t stamp = 0;
      if (ParseServiceSocketStamp(entry->d_name, prefix, &stamp)) candidates.emplace_back(stamp, entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(candidates.begin(), candidates.end(), std::greater<>());

  bool refused = false;
  std::string foreignServer;
  for (auto& [stamp, name] : candidates) {
    std::string path = folder + "/" + name;
    SocketAddress address;
    if (!address.Set(folder, name)) continue;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (::connect(fd, address.Get(), address.Size()) != 0) {
      int why = errno;
      ::close(fd);
      // Nobody listens: the server died without removing its socket.
      if (why == ECONNREFUSED) ::unlink(path.c_str());
      continue;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
      foreignServer = "a server of \"" + std::string(service) + "\" runs as user id " + std::to_string(peer.uid) +
                      ", not as you; it was not asked";
      ::close(fd);
      refused = true;
      continue;
    }
    ConversationPtr c = m.AddConversation(fd, false);
    c->peerPid = peer.pid;
    c->service = std::string(service);
    c->topic = std::string(topic);
    uint32_t transaction = c->nextTransaction++;
    c->awaited[transaction];
    wire::Frame hello;
    hello.kind = wire::FrameKind::Connect;
    hello.transaction = transaction;
    hello.version = wire::kProtocolVersion;
    hello.token = m.token;
    hello.service = std::string(service);
    hello.topic = std::string(topic);
    m.Send(*c, hello);
    WaitOnThread([&] { return c->awaited[transaction].has_value() || c->state == ConvState::Dead; },
                 DeadlineFor(timeoutMs));
    std::optional<wire::Frame> answer = std::move(c->awaited[transaction]);
    c->awaited.erase(transaction);
    if (answer && answer->status == 1 && c->state != ConvState::Dead && !c->removed) {
      c->state = ConvState::Open;
      result = ConnectOutcome::Connected;
      RethrowStoredError();
      return c->handle;
    }
    // A server that answered, or closed on us, refused; one that stayed
    // silent counts as not answering.
    if (answer || c->state == ConvState::Dead) refused = true;
    c->state = ConvState::Dead;
    m.CloseQuietly(*c);
  }
  result = refused ? ConnectOutcome::Refused : ConnectOutcome::NoServer;
  m.SetError(DMLERR_NO_CONV_ESTABLISHED,
             !foreignServer.empty() ? foreignServer
             : refused ? "every server of \"" + std::string(service) + "\" refused the topic \"" + std::string(topic) + "\""
                     : "no server of \"" + std::string(service) + "\" is running");
  RethrowStoredError();
  return 0;
}

namespace {

TransactionResult Fail(Instance::Impl& m, uint32_t code, std::string text) {
  m.SetError(code, std::move(text));
  TransactionResult result;
  result.error = code;
  return result;
}

}  // namespace

// The common path of every client transaction.
static TransactionResult Transact(Instance::Impl& m, ConversationHandle handle, wire::Frame frame,
                                  uint32_t format, int32_t timeoutMs, uint32_t timeoutError) {
  if (!m.OnOwnerThread()) return TransactionResult{false, DMLERR_DLL_USAGE, 0, {}};
  ConversationPtr c = m.Find(handle);
  if (!c || c->state != ConvState::Open)
    return Fail(m, DMLERR_NO_CONV_ESTABLISHED, "the conversation " + std::to_string(handle) + " does not exist or has ended");
  if (c->serverSide)
    return Fail(m, DMLERR_INVALIDPARAMETER, "transactions go from the client's side of a conversation");
  if (tls.callbackDepth >= kMaxCallbackNesting)
    return Fail(m, DMLERR_REENTRANCY, "callbacks are nested too deeply for another transaction");
  if (format >= kFirstRegisteredFormat) {
    frame.formatName = FormatName(format);
    if (frame.formatName.empty())
      return Fail(m, DMLERR_INVALIDPARAMETER, "the format " + std::to_string(format) + " was never registered");
  }
  frame.formatNumber = format;
  if (c->nextTransaction == 0) c->nextTransaction = 1;
  uint32_t transaction = c->nextTransaction++;
  frame.transaction = transaction;
  c->awaited[transaction];
  if (!m.Send(*c, frame)) {
    c->awaited.erase(transaction);
    return Fail(m, DMLERR_SERVER_DIED, "the conversation ended before the transaction could be sent");
  }
  if (timeoutMs != 0)
    WaitOnThread([&] { return c->awaited[transaction].has_value() || c->state == ConvState::Dead || c->removed; },
                 DeadlineFor(timeoutMs));
  std::optional<wire::Frame> answer = std::move(c->awaited[transaction]);
  c->awaited.erase(transaction);
  TransactionResult result;
  if (answer) {
    result.answer = answer->status;
    result.data = std::move(answer->data);
    bool accepted;
    switch (frame.kind) {
      case wire::FrameKind::Request: accepted = answer->hasData; break;
      case wire::FrameKind::AdviseStart:
      case wire::FrameKind::AdviseStop: accepted = answer->status != 0; break;
      default: accepted = (answer->status & DDE_FACK) != 0; break;
    }
    if (accepted) {
      result.ok = true;
    } else {
      bool busy = (answer->status & DDE_FBUSY) != 0;
      result.error = busy ? DMLERR_BUSY : DMLERR_NOTPROCESSED;
      m.SetError(result.error, std::string("the server ") + (busy ? "was busy and did not take" : "refused") +
                                   " the " + wire::FrameKindName(static_cast<uint16_t>(frame.kind)));
    }
  } else if (c->state == ConvState::Dead || c->removed) {
    result.error = DMLERR_SERVER_DIED;
    m.SetError(result.error, "the conversation ended before the server answered" +
                                 (c->endReason.empty() ? std::string() : ": " + c->endReason));
  } else {
    result.error = timeoutError;
    m.SetError(result.error, std::string("the server did not answer the ") +
                                 wire::FrameKindName(static_cast<uint16_t>(frame.kind)) + " in time");
  }
  RethrowStoredError();
  return result;
}

namespace {

bool CheckItem(Instance::Impl& m, std::string_view item, TransactionResult* failure) {
  if (ValidName(item)) return true;
  *failure = Fail(m, DMLERR_INVALIDPARAMETER, "an item name must have 1 to 255 characters");
  return false;
}

bool CheckData(Instance::Impl& m, std::span<const uint8_t> data, TransactionResult* failure) {
  // Room for the other fields of the frame is left below the body limit.
  if (data.size() <= wire::kMaxBody - 1024) return true;
  *failure = Fail(m, DMLERR_INVALIDPARAMETER, "the data of " + std::to_string(data.size()) +
                                                  " bytes exceed what one transaction carries");
  return false;
}

}  // namespace

TransactionResult Instance::Execute(ConversationHandle conversation, uint32_t format, std::span<const uint8_t> data,
                                    int32_t timeoutMs) {
  TransactionResult failure;
  if (!CheckData(*impl_, data, &failure)) return failure;
  wire::Frame frame;
  frame.kind = wire::FrameKind::Execute;
  frame.hasData = true;
  frame.data.assign(data.begin(), data.end());
  return Transact(*impl_, conversation, std::move(frame), format, timeoutMs, DMLERR_EXECACKTIMEOUT);
}

TransactionResult Instance::Request(ConversationHandle conversation, std::string_view item, uint32_t format,
                                    int32_t timeoutMs) {
  TransactionResult failure;
  if (!CheckItem(*impl_, item, &failure)) return failure;
  wire::Frame frame;
  frame.kind = wire::FrameKind::Request;
  frame.item = std::string(item);
  return Transact(*impl_, conversation, std::move(frame), format, timeoutMs, DMLERR_DATAACKTIMEOUT);
}

uint32_t Instance::RequestAsync(ConversationHandle conversation, std::string_view item, uint32_t format) {
  Impl& m = *impl_;
  TransactionResult failure;
  if (!m.OnOwnerThread() || !CheckItem(m, item, &failure)) return 0;
  ConversationPtr c = m.Find(conversation);
  if (!c || c->state != ConvState::Open || c->serverSide) {
    m.SetError(DMLERR_NO_CONV_ESTABLISHED, "the conversation " + std::to_string(conversation) +
                                               " does not exist, has ended or is not a client's");
    return 0;
  }
  wire::Frame frame;
  frame.kind = wire::FrameKind::Request;
  frame.item = std::string(item);
  frame.formatNumber = format;
  if (format >= kFirstRegisteredFormat) {
    frame.formatName = FormatName(format);
    if (frame.formatName.empty()) {
      m.SetError(DMLERR_INVALIDPARAMETER, "the format " + std::to_string(format) + " was never registered");
      return 0;
    }
  }
  if (c->nextTransaction == 0) c->nextTransaction = 1;
  uint32_t transaction = c->nextTransaction++;
  frame.transaction = transaction;
  c->pendingAsync[transaction] = AsyncTransaction{frame.item, format};
  if (!m.Send(*c, frame)) {
    c->pendingAsync.erase(transaction);
    m.SetError(DMLERR_SERVER_DIED, "the conversation ended before the request could be sent");
    return 0;
  }
  return transaction;
}

bool Instance::AbandonTransaction(ConversationHandle conversation, uint32_t transaction) {
  Impl& m = *impl_;
  if (!m.OnOwnerThread()) return false;
  ConversationPtr c = m.Find(conversation);
  if (c && c->pendingAsync.erase(transaction)) return true;
  m.SetError(DMLERR_UNFOUND_QUEUE_ID, "no asynchronous transaction " + std::to_string(transaction) + " waits");
  return false;
}

TransactionResult Instance::Poke(ConversationHandle conversation, std::string_view item, uint32_t format,
                                 std::span<const uint8_t> data, int32_t timeoutMs) {
  TransactionResult failure;
  if (!CheckItem(*impl_, item, &failure) || !CheckData(*impl_, data, &failure)) return failure;
  wire::Frame frame;
  frame.kind = wire::FrameKind::Poke;
  frame.item = std::string(item);
  frame.hasData = true;
  frame.data.assign(data.begin(), data.end());
  return Transact(*impl_, conversation, std::move(frame), format, timeoutMs, DMLERR_POKEACKTIMEOUT);
}

TransactionResult Instance::AdviseStart(ConversationHandle conversation, std::string_view item, uint32_t format,
                                        bool withData, int32_t timeoutMs) {
  TransactionResult failure;
  if (!CheckItem(*impl_, item, &failure)) return failure;
  wire::Frame frame;
  frame.kind = wire::FrameKind::AdviseStart;
  frame.flags = withData ? 0 : wire::kFlagNoData;
  frame.item = std::string(item);
  return Transact(*impl_, conversation, std::move(frame), format, timeoutMs, DMLERR_ADVACKTIMEOUT);
}

TransactionResult Instance::AdviseStop(ConversationHandle conversation, std::string_view item, uint32_t format,
                                       int32_t timeoutMs) {
  TransactionResult failure;
  if (!CheckItem(*impl_, item, &failure)) return failure;
  wire::Frame frame;
  frame.kind = wire::FrameKind::AdviseStop;
  frame.item = std::string(item);
  return Transact(*impl_, conversation, std::move(frame), format, timeoutMs, DMLERR_UNADVACKTIMEOUT);
}

bool Instance::Disconnect(ConversationHandle conversation) {
  Impl& m = *impl_;
  if (!m.OnOwnerThread()) return false;
  ConversationPtr c = m.Find(conversation);
  if (!c) {
    m.SetError(DMLERR_NO_CONV_ESTABLISHED, "the conversation " + std::to_string(conversation) + " does not exist");
    return false;
  }
  m.CloseQuietly(*c);
  return true;
}

bool Instance::QueryConversation(ConversationHandle conversation, ConversationInfo* info) const {
  ConversationPtr c = impl_->Find(conversation);
  if (!c || c->state == ConvState::Handshake) return false;
  info->service = c->service;
  info->topic = c->topic;
  info->serverSide = c->serverSide;
  info->alive = c->state == ConvState::Open;
  info->peerPid = c->peerPid;
  return true;
}

int Instance::FileDescriptor() const { return impl_->epollFd; }

int Instance::ProcessPending(int maxCount) {
  Impl& m = *impl_;
  if (!m.OnOwnerThread()) return 0;
  m.Gather();
  size_t limit = m.events.size();
  if (maxCount > 0) limit = std::min(limit, static_cast<size_t>(maxCount));
  int ran = 0;
  for (size_t i = 0; i < limit && !m.events.empty(); ++i) {
    m.DispatchOne();
    ++ran;
  }
  m.woken = false;
  m.SignalIfPending();
  RethrowStoredError();
  return ran;
}

int Instance::WaitAndProcess(int32_t timeoutMs) {
  Impl& m = *impl_;
  if (!m.OnOwnerThread()) return 0;
  if (timeoutMs != 0) WaitOnThread([&] { return !m.events.empty() || m.woken; }, DeadlineFor(timeoutMs));
  return ProcessPending(0);
}

bool Instance::HasPending() const { return !impl_->events.empty(); }

void Instance::Wake() {
  uint64_t one = 1;
  ssize_t written = ::write(impl_->wakeFd, &one, sizeof one);
  (void)written;
}

uint32_t Instance::GetLastError() {
  uint32_t code = impl_->lastError;
  impl_->lastError = DMLERR_NO_ERROR;
  return code;
}

const std::string& Instance::LastErrorText() const { return impl_->lastErrorText; }

}  // namespace platform::dde
