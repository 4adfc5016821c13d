// A client of the automation library run beside the running program, for the
// tests that go through its start-up: the program serves the client's
// conversation while it waits, as its loop would.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "shell/dde_server.h"

extern char** environ;

namespace client_runs {

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ClientRun {
  int status = -1;
  std::string out;
  std::string errors;
};

// Runs the automation library's example client with a statement and a query
// while this program serves its conversations, as its loop would.
inline ClientRun RunClient(const std::string& statement, const std::string& item) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("quelmar-client-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path out = folder / "out.txt", errors = folder / "err.txt";
  std::string program = std::string(QUELMAR_BIN_DIR) + "/qlapi_example";
  std::string a = statement, b = item;
  char* argv[] = {program.data(), a.data(), b.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ClientRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    for (;;) {
      shell::ProcessDdeServer();
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadAll(out);
  run.errors = ReadAll(errors);
  std::filesystem::remove_all(folder);
  return run;
}


}  // namespace client_runs
