/*
 * Starts a child with posix_spawn, follows it by its process id and reaps it with waitpid. Start
 * checks the program, builds the argument and environment arrays and a list of file actions,
 * spawns, and keeps the id on success. From then on pid_, reaped_ and status_ decide what the
 * other methods may do: Poll and Wait set reaped_, and Terminate signals right after a Poll that
 * found the child unreaped. Release and Detach give the child up and leave the object as if
 * nothing had been started.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {
namespace {

void SleepMilliseconds(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  // An interrupted nanosleep writes the remaining time back into t, so the loop sleeps the rest
  // and not the whole span again.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// The name of an environment entry ("NAME" of "NAME=value").
std::string VariableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Our environment as the child gets it: without the withheld variables and
// those the setup gives anew, then the setup's entries.
std::vector<std::string> ChildEnvironment(const ChildSetup& setup) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = VariableName(entry);
    bool dropped = false;
    for (const std::string& w : setup.withheld) dropped = dropped || name == w;
    for (const std::string& x : setup.environment) dropped = dropped || name == VariableName(x);
    if (!dropped) out.push_back(entry);
  }
  // These go in unfiltered, so a name that is both withheld and given by the setup reaches the
  // child with the setup's value. With LANG=de in ours and LANG=C in the setup, the child gets
  // LANG=C alone.
  for (const std::string& x : setup.environment) out.push_back(x);
  return out;
}

// The file action that gives the child one standard stream.
void AddStream(posix_spawn_file_actions_t* actions, const ChildStream& stream, int target) {
  switch (stream.kind) {
    case ChildStream::Kind::Inherit:
      break;
    case ChildStream::Kind::Null:
      posix_spawn_file_actions_addopen(actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
      break;
    case ChildStream::Kind::File:
      posix_spawn_file_actions_addopen(actions, target, stream.path.c_str(),
                                       target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
      break;
    case ChildStream::Kind::Descriptor:
      posix_spawn_file_actions_adddup2(actions, stream.descriptor, target);
      break;
  }
}

}  // namespace

std::string FindOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t at = 0;
  // The position may equal the size, so that an empty last part is still handled; the step to size
  // + 1 then ends the loop. From "/usr/bin::bin:/bin" the parts /usr/bin and /bin are tried, while
  // the empty part and "bin" are skipped.
  while (at <= folders.size()) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(at, end - at);
    // Only absolute folders: the current folder is never searched.
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && folder[0] == '/' && IsExecutableFile(candidate)) return candidate;
    at = end + 1;
  }
  return name;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // A folder can pass the X_OK test too, hence the check for a regular file. stat follows links,
  // so a link to a program counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) Terminate();
}

// The source is left as never started, so its destructor does not end the child that now belongs
// to this object.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      status_(std::exchange(other.status_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The assignment would drop the id of the child held so far, so that child is ended first;
    // this can take the whole default grace time.
    if (pid_ > 0 && !reaped_) Terminate();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    status_ = std::exchange(other.status_, -1);
  }
  return *this;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, std::string* error) {
  return Start(argv, ChildSetup{}, error);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const ChildSetup& setup, std::string* error) {
  // Overwriting pid_ here would leave a running child that nobody can end or reap. A child that
  // has ended but was not polled yet still counts as running; IsRunning or Wait clears that.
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
  const std::string program = setup.searchPath ? FindOnPath(argv[0]) : argv[0];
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
  // The array points into the strings of argv, so argv must stay unchanged until posix_spawn has
  // returned. The closing null pointer marks the end of the list.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> environment = ChildEnvironment(setup);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  // These point into the environment vector, which must not grow or change from here on.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int line[2] = {-1, -1};
  // O_CLOEXEC keeps other programs started meanwhile from inheriting the write end; a copy held
  // elsewhere would keep this child from seeing the end of its input.
  if (!setup.inputLine.empty() && ::pipe2(line, O_CLOEXEC) != 0) {
    if (error) *error = std::string("cannot make a pipe for \"") + program + "\": " + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added. The change of folder comes first so that
  // relative stream paths are opened in the child's folder.
  if (!setup.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.folder.c_str());
  if (line[0] >= 0)
    posix_spawn_file_actions_adddup2(&actions, line[0], 0);
  else
    AddStream(&actions, setup.input, 0);
  // The streams must be set up before the descriptors from 3 upwards are closed, since the pipe
  // and the descriptors handed over usually lie in that range.
  AddStream(&actions, setup.output, 1);
  AddStream(&actions, setup.error, 2);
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
  // posix_spawn returns the error number itself, which is why the message below uses rc and not
  // errno.
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (line[0] >= 0) {
    ::close(line[0]);
    if (rc == 0) {
      // Written after the spawn, when the child can already read: a text larger than the pipe
      // holds blocks here until the child takes some of it. Closing the write end afterwards is
      // what ends the child's input.
      const std::string text = setup.inputLine + "\n";
      size_t done = 0;
      while (done < text.size()) {
        ssize_t n = ::write(line[1], text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
    ::close(line[1]);
  }
  if (rc != 0) {
    if (error) *error = "\"" + program + "\": " + std::strerror(rc);
    return false;
  }
  // Stored on success alone, so after a failed Start the object holds no child and WasStarted is
  // false.
  pid_ = pid;
  return true;
}

bool ChildProcess::Poll() {
  if (pid_ <= 0 || reaped_) return reaped_;
  int status = 0;
  pid_t r;
  do {
    // With WNOHANG the answer is 0 while the child runs; neither branch below applies then and the
    // result is false. A negative answer marks the child as reaped but leaves status_ at -1.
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
  // Naps of 10 ms with a check before each, so the default of 1000 allows about 100 of them. A
  // grace of 0 skips the loop and goes straight to SIGKILL.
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
  // Reaps a child that has already ended; once pid_ is cleared, this object can no longer do so.
  Poll();
  pid_ = -1;
  reaped_ = false;
  status_ = -1;
}

bool ChildProcess::WaitFor(int milliseconds) {
  if (pid_ <= 0) return true;
  // Short naps first: a child asked to leave usually goes at once.
  long nap = 1;
  // The naps grow 1, 2, 4, 8, 16, 20, 20 and so on. For a limit of 10 the checks come at 0, 1, 3,
  // 7 and 15, so the wait can run past the limit by part of a nap; a limit of 0 checks once
  // without sleeping.
  for (long waited = 0;; waited += nap, nap = std::min(nap * 2, 20L)) {
    if (Poll()) return true;
    if (waited >= milliseconds) return false;
    SleepMilliseconds(nap);
  }
}

void ChildProcess::Detach() {
  if (pid_ > 0 && !Poll()) {
    // The thread takes a copy of the id and nothing of this object, which may be gone long before
    // the child ends.
    std::thread([child = pid_] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  pid_ = -1;
  reaped_ = false;
  status_ = -1;
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  // waitpid would fail for a child reaped earlier, so the kept status is returned.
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
