// Application start-up and teardown: InitializeApplication turns an empty
// process into a running workbench (error texts, platform flags, a fresh
// workspace, the main window's class, every module's command-language items,
// the settings, the main window, the start-up script and the file named on
// the command line); ResetWorkspace empties the system for File > New (0),
// for the teardown at exit (1) and for a partial reset (2); ConfirmExit
// decides whether the program may close and saves what must survive.
#pragma once

#include <cstdint>
#include <string>
#include "shell/shell_namespace.h"

namespace shell {

inline constexpr int32_t kMathErrorBase = 12351;

// The platform flags (fixed on this platform to those of the newest systems).
bool ExplorerDialogs();
bool Win4Printing();
bool SettingsInRegistry();
bool Nt4Printing();

// Returns 1 when the program can run, 0 when start-up failed before the
// start-up script (the error has been shown).
int32_t InitializeApplication(const char* commandLine, int showCommand);
void ResetWorkspace(int32_t mode);
int32_t ConfirmExit();

// What the command-line file did: 0 none named, 1 done, -1 failed.
int32_t GetCommandLineFileResult();

// The mathematical library's error record.
struct MathError {
  int kind;  // 1 domain, 2 singularity, 3 overflow, 4 underflow, 5 total and 6 partial loss of significance
  const char* function;
  double argument1;
  double argument2;
  double result;
};
int32_t MathErrorHook(const MathError& error);

// ---- The program --------------------------------------------------------------------------------

// How the program runs: with its window until the user ends it, or (headless)
// without one, either serving until told to exit or only running the file of
// the command line.
enum class WorkbenchMode { Windowed, HeadlessServe, HeadlessRunFile };

// The program's entry once the string library is loaded: start-up, the main
// loop (unless only the command-line file is to run) and the teardown.
// Returns the exit code: 0, or 1 when start-up failed or the command-line
// file could not be run or opened.
// `onStarted` (may be null) runs once start-up has succeeded, before the loop.
int RunWorkbench(const char* commandLine, WorkbenchMode mode, void (*onStarted)() = nullptr);

// The window system's library says that its display went away, and is about
// to end the process: the workbench ends here, as a close would end it (a
// run and its server stopped, the settings saved, the started programs
// ended), before any of its objects is torn down. Does nothing unless the
// windowed program has started (or starts) its window; does not return
// otherwise.
void EndBecauseTheDisplayWentAway();

void ResetStartup();

}  // namespace shell
