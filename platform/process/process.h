// Child processes: started from an argument vector (never through a shell),
// watched, ended and reaped.
//
// A process is ended only while it is our own child that has not been reaped:
// once a child has been reaped its process id may belong to another process,
// so a reaped (or never started) ChildProcess never sends a signal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Where one standard stream of a child comes from or goes to.
struct ChildStream {
  enum class Kind { Inherit, Null, File, Descriptor };
  Kind kind = Kind::Inherit;
  // File: opened for reading (standard input) or created, emptied and
  // written (output and error), mode 0600; relative to the child's folder.
  std::string path;
  // Descriptor: one of ours that the child gets as this stream.
  int descriptor = -1;

  static ChildStream Null() { return {Kind::Null, {}, -1}; }
  static ChildStream File(std::string path) { return {Kind::File, std::move(path), -1}; }
  static ChildStream Descriptor(int fd) { return {Kind::Descriptor, {}, fd}; }
};

// How a child is started beside its argument vector.
struct ChildSetup {
  // The child's current folder; empty: ours.
  std::string folder;
  // "NAME=value" entries the child gets, each in place of ours of that name.
  std::vector<std::string> environment;
  // Names of our variables the child does not get (a secret of ours).
  std::vector<std::string> withheld;
  ChildStream input, output, error;
  // When not empty, the child's standard input is a pipe that carries this
  // text and a newline, then ends (a secret that must not be on the
  // command line, where other users could read it).
  std::string inputLine;
  // A program named without '/' is looked for in the folders of PATH.
  bool searchPath = false;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child still running when its owner goes is ended and reaped.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a path; no search of PATH) with the arguments argv[1..],
  // this process's environment and current folder, standard input, output
  // and error inherited and every other descriptor closed. False when it
  // cannot be started; `error` then says why, naming the program.
  bool Start(const std::vector<std::string>& argv, std::string* error = nullptr);
  // The same with the folder, environment and streams of `setup`.
  bool Start(const std::vector<std::string>& argv, const ChildSetup& setup, std::string* error = nullptr);

  // True while the child runs (a child that has ended is reaped here).
  bool IsRunning();
  // True once started (whether or not it still runs).
  bool WasStarted() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Ends a running child: SIGTERM, up to `graceMilliseconds` to go, then
  // SIGKILL; the child is reaped either way. Nothing for a child that has
  // ended or been reaped already. True when the child is gone afterwards.
  bool Terminate(int graceMilliseconds = 1000);

  // Waits for the child to end and reaps it; the exit status as waitpid
  // reports it, or -1 when there is no child to wait for.
  int Wait();
  // Waits up to `milliseconds` for the child to end by itself, reaping it
  // when it does; true when no child of ours runs afterwards.
  bool WaitFor(int milliseconds);

  // The status of a reaped child (as waitpid reports it), -1 before.
  int Status() const { return status_; }

  // Lets the child go on by itself: this object forgets it without ending
  // it (a program that the user started and that outlives the workbench).
  // Once this process ends, the system reaps the child.
  void Release();
  // Lets the child go on by itself like Release, and waits for its end on a
  // thread of its own so that it leaves no zombie behind (a server that
  // finishes a batch job alone while this process goes on).
  void Detach();

 private:
  // Reaps the child when it has ended (without blocking); true when reaped.
  bool Poll();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

// True when `path` names a regular file that this process may execute.
bool IsExecutableFile(const std::string& path);
// The executable file `name` in the first absolute folder of PATH that has
// one (the current folder is never searched); `name` itself when it holds a
// '/' or no folder has it.
std::string FindOnPath(const std::string& name);

}  // namespace platform
