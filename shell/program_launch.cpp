#include "shell/program_launch.h"

#include <cstdlib>
#include <memory>

#include "command/registry_settings.h"
#include "command/script_commands.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"
#include "platform/process/process.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_types.h"
#include "shell/dde_server.h"

namespace shell {

namespace win = platform::win;

namespace {

struct LaunchState {
  // Kept so that ended programs are reaped; released, never ended.
  std::vector<std::unique_ptr<platform::ChildProcess>> started;
  // The timer that reaps them while any runs (0 when none does).
  uintptr_t reapTimer = 0;
};

LaunchState& Launches() {
  // Never destroyed: a program started by the user outlives the workbench.
  static LaunchState* state = new LaunchState;
  return *state;
}

// Reaps the programs that have ended.
void ForgetEndedPrograms() {
  auto& started = Launches().started;
  for (auto it = started.begin(); it != started.end();) {
    if ((*it)->IsRunning()) {
      ++it;
    } else {
      it = started.erase(it);
    }
  }
}

// While a started program runs, a timer looks for its end once a second, so
// a program the user closes does not linger as a zombie until the next start.
void WatchStartedPrograms() {
  LaunchState& s = Launches();
  if (s.reapTimer != 0) return;
  s.reapTimer = win::SetTimer(0, 0, 1000, [](win::WindowHandle, uint32_t, uintptr_t, uint32_t) {
    ForgetEndedPrograms();
    LaunchState& state = Launches();
    if (state.started.empty() && state.reapTimer != 0) {
      win::KillTimer(0, state.reapTimer);
      state.reapTimer = 0;
    }
  });
}

std::string ProgramFolderPath() {
  std::string folder = GetProgramPaths().programFolder;
  if (folder.empty()) folder = platform::ProgramFolder();
  return folder;
}

void StartOrRaise(const char* commandLine, const std::string& line) {
  std::vector<std::string> words;
  if (!SplitCommandLine(line, &words) || words.empty()) RaiseError(kErrProgramNotStarted, commandLine);
  std::string program = FindProgram(words[0]);
  if (program.empty()) RaiseError(kErrProgramNotStarted, commandLine);
  words[0] = program;
  ForgetEndedPrograms();
  auto process = std::make_unique<platform::ChildProcess>();
  if (!process->Start(words)) RaiseError(kErrProgramNotStarted, commandLine);
  Launches().started.push_back(std::move(process));
  WatchStartedPrograms();
}

void ExecuteApplication(int32_t, const char* text) { LaunchProgram(text, false); }
void ExecuteClient(int32_t, const char* text) { LaunchProgram(text, true); }

}  // namespace

bool SplitCommandLine(const std::string& line, std::vector<std::string>* words) {
  words->clear();
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
      word += line[++i];
      inWord = true;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return false;
  if (inWord) words->push_back(word);
  return true;
}

std::string FindProgram(const std::string& word) {
  if (word.empty()) return std::string();
  if (word.find('/') != std::string::npos) return platform::IsExecutableFile(word) ? word : std::string();
  std::vector<std::string> folders{ProgramFolderPath()};
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "";
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    // Only absolute folders: an empty or relative entry would look in the
    // current folder, which a script or a client may have chosen.
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    start = end + 1;
  }
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::string candidate = folder + (folder.back() == '/' ? "" : "/") + word;
    if (platform::IsExecutableFile(candidate)) return candidate;
  }
  return std::string();
}

void LaunchProgram(const char* commandLine, bool withTopic) {
  std::string line = commandLine ? commandLine : "";
  if (!withTopic) {
    StartOrRaise(line.c_str(), line);
    return;
  }
  // The wait cursor while the client starts, put back however it ends.
  struct WaitCursor {
    int saved = win::SetCursor(win::IDC_WAIT);
    ~WaitCursor() { win::SetCursor(saved); }
  } cursor;
  StartOrRaise(line.c_str(), line + " -hinst:" + GetServerTopicName());
}

void RegisterProgramLaunching() {
  BindStringArgCommand(kItemExecuteApplication, ExecuteApplication);
  BindStringArgCommand(kItemExecuteClient, ExecuteClient);
}

std::vector<int> RunningLaunchedPrograms() {
  ForgetEndedPrograms();
  std::vector<int> pids;
  for (const auto& process : Launches().started) pids.push_back(process->Pid());
  return pids;
}

void ResetProgramLaunching() {
  for (auto& process : Launches().started) process->Release();
  Launches().started.clear();
  if (Launches().reapTimer != 0) win::KillTimer(0, Launches().reapTimer);
  Launches().reapTimer = 0;
}

}  // namespace shell
