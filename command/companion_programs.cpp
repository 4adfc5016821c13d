#include "command/companion_programs.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "command/message_sink.h"
#include "command/registry_settings.h"
#include "platform/files/program_folders.h"
#include "platform/process/process.h"

namespace command {

namespace {

struct CompanionState {
  // Every started program, in start order. A vector: the list grows as long
  // as the user starts programs, instead of running over a fixed table.
  std::vector<std::unique_ptr<platform::ChildProcess>> spawnedProcesses;
  bool anySpawned = false;
  pid_t lastProcess = -1;
};

CompanionState& CompanionProgramsState() {
  static CompanionState state;
  return state;
}

std::string ProgramFolderWithSlash() {
  std::string folder = GetProgramPaths().programFolder;
  if (folder.empty()) folder = platform::ProgramFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

void SpawnModule(const char* name) {
  CompanionState& s = CompanionProgramsState();
  std::string path = ProgramFolderWithSlash() + (name ? name : "");
  auto process = std::make_unique<platform::ChildProcess>();
  std::string reason;
  if (!process->Start({path}, &reason)) {
    ShowSinkBox(reason.c_str(), "Error", kBoxOk | kBoxIconInformation);
    std::string commandLine = "\"" + path + "\"";
    char text[1100];
    std::snprintf(text, sizeof text, "Cannot spawn module %s", commandLine.c_str());
    ShowSinkBox(text, "", kBoxOk);
    return;
  }
  s.lastProcess = process->Pid();
  s.spawnedProcesses.push_back(std::move(process));
  s.anySpawned = true;
}

std::string CompanionProgramPath(const char* name) { return ProgramFolderWithSlash() + (name ? name : ""); }

bool IsCompanionInstalled(const char* name) {
  return ::access(CompanionProgramPath(name).c_str(), X_OK) == 0;
}

void TerminateSpawnedModules(int32_t) {
  for (auto& process : CompanionProgramsState().spawnedProcesses) process->Terminate();
}

bool AnyModuleSpawned() { return CompanionProgramsState().anySpawned; }
int32_t GetSpawnedCount() { return static_cast<int32_t>(CompanionProgramsState().spawnedProcesses.size()); }
pid_t GetLastSpawnedProcess() { return CompanionProgramsState().lastProcess; }

int32_t CountRunningModules() {
  int32_t n = 0;
  for (auto& process : CompanionProgramsState().spawnedProcesses)
    if (process->IsRunning()) ++n;
  return n;
}

void ResetCompanionPrograms() {
  TerminateSpawnedModules(0);
  CompanionProgramsState() = CompanionState{};
}

}  // namespace command
