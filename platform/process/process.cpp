#include "platform/process/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace platform {
namespace {

void SleepMilliseconds(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) Terminate();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      status_(std::exchange(other.status_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !reaped_) Terminate();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    status_ = std::exchange(other.status_, -1);
  }
  return *this;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, std::string* error) {
  if (pid_ > 0 && !reaped_) {
    if (error) *error = "a process is already running";
    return false;
  }
  pid_ = -1;
  reaped_ = false;
  status_ = -1;
  if (argv.empty() || argv[0].empty()) {
    if (error) *error = "no program was named";
    return false;
  }
  const std::string& program = argv[0];
  // Checked first so that the message names the real cause; posix_spawn
  // would report a missing file only as a failed child on some systems.
  struct stat st;
  if (::stat(program.c_str(), &st) != 0) {
    if (error) *error = "\"" + program + "\": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0) {
    if (error) *error = "\"" + program + "\" is not an executable program file";
    return false;
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child inherits no descriptor of ours beyond the three standard ones.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Signals we ignore or block must not stay ignored or blocked in the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error) *error = "\"" + program + "\": " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  return true;
}

bool ChildProcess::Poll() {
  if (pid_ <= 0 || reaped_) return reaped_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    reaped_ = true;
    status_ = status;
  } else if (r < 0) {
    // Not our child any more (someone else reaped it): never signal it.
    reaped_ = true;
  }
  return reaped_;
}

bool ChildProcess::IsRunning() { return pid_ > 0 && !Poll(); }

bool ChildProcess::Terminate(int graceMilliseconds) {
  if (pid_ <= 0) return true;
  if (Poll()) return true;
  // Still our unreaped child: its process id cannot have been reused.
  ::kill(pid_, SIGTERM);
  for (int waited = 0; waited < graceMilliseconds; waited += 10) {
    if (Poll()) return true;
    SleepMilliseconds(10);
  }
  if (Poll()) return true;
  ::kill(pid_, SIGKILL);
  Wait();
  return reaped_;
}

void ChildProcess::Release() {
  Poll();
  pid_ = -1;
  reaped_ = false;
  status_ = -1;
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  if (reaped_) return status_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  if (r == pid_) status_ = status;
  return r == pid_ ? status_ : -1;
}

}  // namespace platform
