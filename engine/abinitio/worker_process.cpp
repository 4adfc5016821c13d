#include "engine/abinitio/worker_process.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "protocol/wire/little_endian.h"

namespace engine::abinitio {
namespace {

std::vector<uint8_t> Frame(const std::string& text) {
  std::vector<uint8_t> frame;
  protocol::wire::ByteWriter out(frame);
  out.u32(static_cast<uint32_t>(text.size()));
  out.bytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return frame;
}

// The largest reply a worker may send (orbital coefficients of a few
// thousand basis functions fit well within it).
constexpr uint32_t kMaxReply = 512u * 1024u * 1024u;

void Set(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string PrivateFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quelmar-abinitio-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

// How a reaped worker ended, from its wait status: the signal that ended it
// or its exit status.
std::string WorkerEndText(int status, const char* when) {
  std::string text = "the psi4 worker process ended ";
  text += when;
  if (status != -1 && WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::sigabbrev_np(signal);
    text += " by signal " + std::to_string(signal) + (name != nullptr ? std::string(" (SIG") + name + ")" : "");
  } else if (status != -1 && WIFEXITED(status)) {
    text += " with exit status " + std::to_string(WEXITSTATUS(status));
  }
  return text;
}

}  // namespace

std::string WorkerReply::Error() const {
  auto it = texts.find("error");
  return it == texts.end() ? std::string() : it->second;
}

const std::vector<double>& WorkerReply::Reals(const std::string& name) const {
  static const std::vector<double> none;
  auto it = reals.find(name);
  return it == reals.end() ? none : it->second;
}

const std::vector<int32_t>& WorkerReply::Integers(const std::string& name) const {
  static const std::vector<int32_t> none;
  auto it = integers.find(name);
  return it == integers.end() ? none : it->second;
}

double WorkerReply::Real(const std::string& name, double fallback) const {
  const auto& v = Reals(name);
  return v.empty() ? fallback : v[0];
}

int32_t WorkerReply::Integer(const std::string& name, int32_t fallback) const {
  const auto& v = Integers(name);
  return v.empty() ? fallback : v[0];
}

std::optional<WorkerReply> DecodeWorkerReply(std::span<const uint8_t> bytes) {
  WorkerReply out;
  size_t at = 0;
  auto u16 = [&](size_t p) { return uint32_t(bytes[p]) | uint32_t(bytes[p + 1]) << 8; };
  auto u32 = [&](size_t p) {
    return uint32_t(bytes[p]) | uint32_t(bytes[p + 1]) << 8 | uint32_t(bytes[p + 2]) << 16 |
           uint32_t(bytes[p + 3]) << 24;
  };
  while (at < bytes.size()) {
    if (bytes.size() - at < 3) return std::nullopt;
    char kind = static_cast<char>(bytes[at]);
    size_t nameLength = u16(at + 1);
    at += 3;
    if (bytes.size() - at < nameLength + 4) return std::nullopt;
    std::string name(reinterpret_cast<const char*>(bytes.data() + at), nameLength);
    at += nameLength;
    size_t count = u32(at);
    at += 4;
    size_t width = kind == 'd' ? 8 : kind == 'i' ? 4 : kind == 's' ? 1 : 0;
    if (width == 0 || count > (bytes.size() - at) / width) return std::nullopt;
    if (kind == 's') {
      out.texts[name].assign(reinterpret_cast<const char*>(bytes.data() + at), count);
    } else if (kind == 'i') {
      std::vector<int32_t>& v = out.integers[name];
      v.resize(count);
      for (size_t i = 0; i < count; ++i) v[i] = static_cast<int32_t>(u32(at + 4 * i));
    } else {
      std::vector<double>& v = out.reals[name];
      v.resize(count);
      for (size_t i = 0; i < count; ++i) {
        uint64_t u = uint64_t(u32(at + 8 * i)) | uint64_t(u32(at + 8 * i + 4)) << 32;
        std::memcpy(&v[i], &u, 8);
      }
    }
    at += count * width;
  }
  return out;
}

WorkerProcess::~WorkerProcess() { Stop(); }

std::optional<WorkerReply> WorkerProcess::Start(const std::vector<std::string>& argv, const std::string& greeting,
                                                std::string* error) {
  Stop();
  if (argv.empty()) {
    Set(error, "no worker program was named");
    return std::nullopt;
  }
  folder_ = PrivateFolder();
  if (folder_.empty()) {
    Set(error, std::string("cannot make a scratch folder: ") + std::strerror(errno));
    return std::nullopt;
  }
  // One socket pair carries both directions; a send to a worker that died
  // fails with an error instead of a signal.
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    Set(error, std::string("cannot make a socket pair: ") + std::strerror(errno));
    Stop();
    return std::nullopt;
  }
  platform::ChildSetup setup;
  setup.folder = folder_;
  // The server's one-time key stays with the server.
  setup.withheld = {"QUELMAR_ENGINE_KEY"};
  setup.environment = {"PSI_SCRATCH=" + folder_};
  setup.input = platform::ChildStream::Descriptor(fds[1]);
  setup.output = platform::ChildStream::Descriptor(fds[1]);
  std::string why;
  const bool started = worker_.Start(argv, setup, &why);
  ::close(fds[1]);
  if (!started) {
    ::close(fds[0]);
    Set(error, "cannot start " + argv[0] + ": " + why);
    Stop();
    return std::nullopt;
  }
  toWorker_ = fds[0];
  fromWorker_ = fds[0];
  return Request(greeting, [] { return false; }, error);
}

bool WorkerProcess::WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(toWorker_, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WorkerProcess::ReadAll(uint8_t* data, size_t size, const std::function<bool()>& stop, bool* stopped) {
  while (size > 0) {
    pollfd p{fromWorker_, POLLIN, 0};
    int r = ::poll(&p, 1, 200);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      if (stop && stop()) {
        *stopped = true;
        return false;
      }
      continue;
    }
    ssize_t n = ::recv(fromWorker_, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<WorkerReply> WorkerProcess::Request(const std::string& json, const std::function<bool()>& stop,
                                                  std::string* error) {
  if (!worker_.WasStarted()) {
    Set(error, "the worker is not running");
    return std::nullopt;
  }
  std::vector<uint8_t> frame = Frame(json);
  bool stopped = false;
  uint8_t head[4];
  if (!WriteAll(frame.data(), frame.size()) || !ReadAll(head, 4, stop, &stopped)) {
    const int status = Kill();
    Set(error, stopped ? "the run was stopped" : WorkerEndText(status, "unexpectedly"));
    return std::nullopt;
  }
  uint32_t length = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
  if (length > kMaxReply) {
    Set(error, "the worker sent a reply too long to be read");
    Kill();
    return std::nullopt;
  }
  std::vector<uint8_t> body(length);
  if (!ReadAll(body.data(), body.size(), stop, &stopped)) {
    const int status = Kill();
    Set(error, stopped ? "the run was stopped" : WorkerEndText(status, "in the middle of a reply"));
    return std::nullopt;
  }
  auto reply = DecodeWorkerReply(body);
  if (!reply) {
    Set(error, "the worker's reply does not read");
    Kill();
  }
  return reply;
}

int WorkerProcess::Kill() {
  if (toWorker_ >= 0) ::close(toWorker_);
  toWorker_ = fromWorker_ = -1;
  // Closing its end asks the worker to leave; it is ended when it does not.
  if (worker_.WasStarted() && !worker_.WaitFor(1000)) worker_.Terminate(0);
  const int status = worker_.Status();
  worker_ = platform::ChildProcess();
  return status;
}

void WorkerProcess::Stop() {
  if (worker_.WasStarted() && toWorker_ >= 0) {
    std::vector<uint8_t> frame = Frame(R"({"op":"quit"})");
    WriteAll(frame.data(), frame.size());
  }
  Kill();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
  }
}

}  // namespace engine::abinitio
