// The search program's main window, its start-up and shutdown, its file
// commands and its run control.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/win/window_types.h"

namespace confsearch {

// Menu and control ids of the main window.
enum MainCommand : int {
  kCmdFileNew = 101,
  kCmdFileOpen,
  kCmdFileSave,
  kCmdFileSaveAs,
  kCmdFileAutoSave,
  kCmdFileExit,
  kCmdFilePrev0,  // .. kCmdFilePrev0 + 3
  kCmdEditCopy = 111,
  kCmdEditPut,
  kCmdOptionsChooseTorsions,
  kCmdOptionsRings,
  kCmdOptionsSetupRanges,
  kCmdOptionsSearchMethod,
  kCmdOptionsTests,
  kCmdOptionsOptimization,
  kCmdOptionsSeed,
  kCmdOptionsLimits,
  kCmdRunStart,
  kCmdRunResume,
  kCmdCancel,
  kCmdHelpAbout,
  kCmdNext,
  kCmdHostStartTimeout,
  kIdProgressGrid = 201,
  kIdConformationsGrid,
};

struct SearchFileState {
  std::string fileName;  // full path; empty when there is none
  std::string title;     // the name without its folder
  bool changed = false;  // results not yet saved
};
SearchFileState& SearchFile();

// Exit status of a start that ended the program at once.
inline constexpr int kExitNoWorkbench = 2;
inline constexpr int kExitAlreadyRunning = 3;
inline constexpr int kExitStartFailed = 4;

// The whole start-up: the workbench must answer, one instance per user, the
// host link and the three watching links, the grids, and "tvconf.ini". On
// success the window is shown and its handle returned; otherwise 0 with the
// exit status in `exitStatus` (the reason has been shown).
platform::win::WindowHandle StartProgram(const std::string& commandLine, int* exitStatus);
platform::win::WindowHandle MainWindow();
// Runs the message loop until the window is gone; the exit status.
int RunProgramLoop();
// Ends the program's state without a loop (tests): links, host link, lock.
void EndProgram();

// Runs a menu command as the menu does.
void RunCommand(int command);
// 0 when the caller may go on; 1 when the user cancelled or the results are
// still unsaved.
int PromptSave();

// File commands.
void NewSearch();
void ClearFileName();
void ShowTitle();
// Reads a search file; the outcome shows in SearchFile().
void ReadSearchFile(const std::string& path, const std::string& title);
// Writes the whole search through a temporary file and a rename.
bool SaveSearchFile(const std::string& path);
// The Save As dialog (with the auto-save title when `autoSave`); true when a
// file was saved and adopted.
bool AskSaveName(bool autoSave);
void AddPreviousFile(const std::string& name);
void RemovePreviousFile(const std::string& name);
void ShowPreviousFiles();

// Run control.
void EnableRunMenus(bool busy, bool showCancel);
void StopSearch(bool allowResume, bool rollBack);
void StartSearch(bool resume);
void CheckSystemChanged();
// What the links report: the new "backend-active" text, a change of the
// workbench's atoms or bonds.
void BackendChanged(const std::string& text);
// Empty when the workbench tells the end of its computations through the
// "backend-active" link; else why it cannot (no run can wait for it then).
const std::string& BackendLinkProblem();
// After the program has asked the workbench for an optimisation: waits for
// its end through the link. When the workbench has not begun it within
// `startLimitMs`, the run stops with the workbench's own status text as the
// reason instead of waiting for ever.
void WaitForHost(int startLimitMs);
inline constexpr int kHostStartLimitMs = 30000;
// The main window's timers: the search's next step, and the wait for the
// workbench's start.
inline constexpr uintptr_t kStepTimer = 1;
inline constexpr uintptr_t kHostStartTimer = 2;
void HostSystemChanged();
// Serves the watching links without a toolkit loop (tests): waits up to
// `timeoutMs` for their messages.
void ServiceLinks(int timeoutMs);

}  // namespace confsearch
