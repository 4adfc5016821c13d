/*
 * Brings the program up in a fixed order, runs the start-up script and a file named on the command
 * line, and takes the same state down again. RunWorkbench is the outermost path: it calls
 * InitializeApplication, then either runs the main loop or turns the file's result into an exit
 * code, and ends with ResetWorkspace(1). One function-local StartupState holds the replaceable
 * hooks, the file result and the main menu, so SetStartupHooks has to run before
 * InitializeApplication for its hooks to take part in the registrations. Errors travel as
 * NumberedError and are caught between an ErrorFrame and its PopErrorFrame.
 */
#include "command/startup.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "command/change_delivery.h"
#include "command/command_hooks.h"
#include "command/main_loop.h"
#include "command/main_window.h"
#include "command/message_sink.h"
#include "command/script_commands.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "command/text_windows.h"
#include "command/ui_helpers.h"
#include "command/window_title.h"
#include "core/checked_files.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/value_buffer.h"
#include "core/view_matrix.h"
#include "platform/files/program_folders.h"
#include "platform/win/menus.h"
#include "platform/win/window_system.h"

namespace win = platform::win;

// Registrations of the core (their headers clash with the command layer's).
void RegisterAtomVariables();
void RegisterSelectionVariables();
void AddChangeFlags(uint32_t bits, int32_t markChanged);

namespace {

constexpr int32_t kErrOpenFile = 12592;

// These defaults keep each hook callable, so the call sites never test for null.
void Nothing() {}
void NoScriptHook(const char* path, int32_t topLevel) { RunScriptFileLineByLine(path, topLevel); }
// Without a reader a molecule file fails like one that cannot be opened; OpenCommandLineFile
// catches the error and its result stays at -1.
void NoReader(const char* path, int32_t) { RaiseError(kErrOpenFile, path); }
// Nonzero lets ConfirmExit go on to save the settings and leave.
int32_t GoOn() { return 1; }

struct StartupState {
  // The initialisers are positional, so they must follow the order of the fields in StartupHooks.
  StartupHooks hooks{Nothing, Nothing, NoScriptHook, NoReader, GoOn, Nothing, Nothing,
                     Nothing, Nothing, Nothing, Nothing, Nothing, Nothing};
  bool initialised = false;  // the registrations ran (teardown has something to free)
  // 0 when no file of a known kind was named, -1 while one is being opened or after it failed, 1
  // once its hook returned without raising a NumberedError.
  int32_t commandLineFile = 0;
  win::MenuHandle mainMenu = 0;
  std::string savedPath;
};

StartupState& S() {
  static StartupState state;
  return state;
}

// The first value of the command line, read as the command language reads a
// text: a quoted string or a word, at most 260 characters.
std::string FirstValue(const char* commandLine) {
  std::string text = commandLine ? commandLine : "";
  ValueBuffer buffer(true);
  AppendValueString(&buffer, text.c_str());
  RewindValueBuffer(&buffer);
  char value[kMaxPathLength + 1] = {};
  // No readable value gives an empty name, which OpenCommandLineFile then drops as too short.
  if (!ReadValueText(&buffer, value, sizeof value)) return std::string();
  return value;
}

// The suffix must be given in lower case, since only the characters of the name are folded:
// "A.SCR" matches ".scr".
bool EndsWithNoCase(const std::string& name, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != suffix[i]) return false;
  return true;
}

void OpenCommandLineFile(const char* commandLine) {
  StartupState& s = S();
  std::string name = FirstValue(commandLine);
  // The name must be longer than its four-character extension: ".scr" alone is dropped, "a.scr"
  // goes on.
  if (name.size() <= 4) return;
  int kind = EndsWithNoCase(name, ".scr") ? 0 : EndsWithNoCase(name, ".kvn") ? 1 : EndsWithNoCase(name, ".ent") ? 2 : -1;
  if (kind < 0) return;
  // Set before the attempt, so that a raise leaves the failure value behind.
  s.commandLineFile = -1;
  ErrorFrame frame;
  try {
    if (kind == 0) {
      s.hooks.runScriptFile(name.c_str(), 1);
    } else {
      // Turns kind 1 (.kvn) into 0 and kind 2 (.ent) into 1 for the reader.
      s.hooks.openMoleculeFile(name.c_str(), kind - 1);
    }
    s.commandLineFile = 1;
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
}

void RunStartupScript() {
  std::string path;
  BuildResourcePath(kStartupScriptText, platform::ProgramFolder().c_str(), &path);
  // The script is optional: if the probe cannot be opened, start-up goes on without it. A path
  // ending in '/' names a folder and is not tried.
  std::FILE* probe = path.empty() || path.back() == '/' ? nullptr : std::fopen(path.c_str(), "r");
  if (probe == nullptr) return;
  std::fclose(probe);
  ErrorFrame frame;
  try {
    S().hooks.runScriptFile(path.c_str(), 1);
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
}

void RegisterModules() {
  StartupState& s = S();
  // Must come first: registering an item raises an error while the table has no entry for it.
  AllocateStateVariableTable();
  RegisterWindowVariables();
  s.hooks.registerDdeServer();
  InitScriptContexts();
  s.hooks.registerComputationVariables();
  RegisterScriptVariables();
  RegisterScriptCommands();
  RegisterTextWindowCommands();
  RegisterAtomVariables();
  InstallElementTable(BuildElementTable(true));
  s.hooks.registerSettingsVariables();
  s.hooks.registerDisplayVariables();
  RegisterSelectionVariables();
  s.hooks.registerMenuDispatcher();
  s.initialised = true;
}

}  // namespace

bool ExplorerDialogs() { return true; }
bool Win4Printing() { return true; }
bool SettingsInRegistry() { return true; }
bool Nt4Printing() { return true; }

void SetStartupHooks(const StartupHooks& hooks) {
  // A null member puts the default back; it does not keep the hook that was set before.
  StartupHooks& h = S().hooks;
  h.readSettings = hooks.readSettings ? hooks.readSettings : Nothing;
  h.saveSettings = hooks.saveSettings ? hooks.saveSettings : Nothing;
  h.runScriptFile = hooks.runScriptFile ? hooks.runScriptFile : NoScriptHook;
  h.openMoleculeFile = hooks.openMoleculeFile ? hooks.openMoleculeFile : NoReader;
  h.askSaveChanges = hooks.askSaveChanges ? hooks.askSaveChanges : GoOn;
  h.terminateSpawnedModules = hooks.terminateSpawnedModules ? hooks.terminateSpawnedModules : Nothing;
  h.registerDdeServer = hooks.registerDdeServer ? hooks.registerDdeServer : Nothing;
  h.registerComputationVariables =
      hooks.registerComputationVariables ? hooks.registerComputationVariables : Nothing;
  h.registerSettingsVariables = hooks.registerSettingsVariables ? hooks.registerSettingsVariables : Nothing;
  h.registerDisplayVariables = hooks.registerDisplayVariables ? hooks.registerDisplayVariables : Nothing;
  h.registerMenuDispatcher = hooks.registerMenuDispatcher ? hooks.registerMenuDispatcher : Nothing;
  h.shutDownDdeServer = hooks.shutDownDdeServer ? hooks.shutDownDdeServer : Nothing;
  h.freeViewResources = hooks.freeViewResources ? hooks.freeViewResources : Nothing;
}

// Returns 0 when an error was flagged before the main window was made, otherwise 1.
int32_t InitializeApplication(const char* commandLine, int showCommand) {
  StartupState& s = S();
  s.commandLineFile = 0;
  bool reachedScript = false;
  ErrorFrame frame;
  try {
    // 1-3: texts, flags, the word lists of booleans, heap pointers, the ids
    // of the memory and file wrappers.
    if (GetApplicationName().empty()) SetApplicationName(LoadNumberedString(kApplicationNameText));
    s.savedPath.clear();
    SetBoolWordIds(kTrueWordsList, kFalseWordsList);
    RegisterAppendCache();
    RegisterWorkspaceRoot();
    RegisterDialogRegistryPointer();
    SetFileErrorIds(12496, 12592, 12928, 12848, 12800);
    InstallMessageSink();
    InstallShellMessageBoxes();
    InstallMessagePump();
    SetRedrawRequester(RequestRedraw);
    RegisterTextWindowTemplates();
    // 4-5: a fresh workspace; the main window's class and accelerators.
    ResetWorkspace(0);
    RegisterMainWindowClass();
    win::AccelHandle accelerators = win::LoadAccelerators(GetApplicationName());
    // Raising here skips the registrations and the window, so start-up reports failure.
    if (accelerators == 0) RaiseError(kErrResources);
    SetMainAccelerators(accelerators);
    // 6-7: every module's items, then the settings.
    RegisterModules();
    s.hooks.readSettings();
    // 8-10: the view and the main window.
    ResetView();
    CreateMainWindow(showCommand);
    SetMainWindowTitle(nullptr);
    reachedScript = true;
  } catch (const NumberedError&) {
  }
  // Taken before the scripts run, so a script error cannot turn a good start into a failed one.
  bool failed = frame.errorFlag != 0 && !reachedScript;
  if (reachedScript) {
    // 11-12: from here on an error no longer makes start-up fail.
    RunStartupScript();
    if (commandLine != nullptr && *commandLine != '\0') OpenCommandLineFile(commandLine);
    // 13: remember the menu and show the bar again.
    WindowHandle main = GetMainWindowHandle();
    // The scripts run commands that may have closed the window, so the handle is tested first.
    if (win::IsWindow(main)) {
      s.mainMenu = win::GetMenu(main);
      win::DrawMenuBar(main);
      win::UpdateWindow(main);
    }
  }
  PopErrorFrame(1);
  return failed ? 0 : 1;
}

// Mode 0 builds a fresh workspace with a new string pool, mode 1 tears everything down for the
// exit, and mode 2 replaces the workspace but keeps the string pool and carries the modeless
// dialog list across.
void ResetWorkspace(int32_t mode) {
  StartupState& s = S();
  if (mode == 2) SaveModelessDialogList();
  if (mode == 1 || mode == 2) ResetNodeCounts();
  if (mode == 0 || mode == 2) {
    ResetObjectHeap();
    SetWorkspace(NewWorkspace());
    AddChangeFlags(0xE00, 0);
  }
  if (mode == 0) {
    FreeStringPool();
    InitStringPool();
  }
  if (mode == 0 || mode == 2) {
    InitSelections();
    NewModelessDialogRegistry();
  }
  // Needs the new registry made just above and the list saved before the reset.
  if (mode == 2) RestoreModelessDialogList();
  if (mode == 1) {
    s.hooks.shutDownDdeServer();
    s.hooks.freeViewResources();
    // Tolerates a program whose initialisation never ran.
    if (IsStateVariableTableAllocated()) FreeStateVariableTable();
    SetWorkspace(nullptr);
    DestroyObjectHeap();
    FreeStringPool();
    s.initialised = false;
  }
}

int32_t ConfirmExit() {
  StartupState& s = S();
  // A refusal leaves at once, so a cancelled exit neither saves settings nor ends spawned modules.
  if (s.hooks.askSaveChanges() == 0) return 0;
  s.hooks.saveSettings();
  s.hooks.terminateSpawnedModules();
  return 1;
}

int32_t GetCommandLineFileResult() { return S().commandLineFile; }

int32_t MathErrorHook(const MathError& error) {
  // Kinds 1 and 4 are answered with 0. Another kind raises instead of returning: kind 3 shows text
  // kMathErrorBase + 3, cut to 255 characters.
  if (error.kind == 1 || error.kind == 4) return 0;
  std::string text = LoadNumberedString(static_cast<uint32_t>(kMathErrorBase + error.kind)).substr(0, 255);
  RaiseError(kErrMathFault, text.c_str(), error.function ? error.function : "");
}

void RunScriptFileLineByLine(const char* path, int32_t) {
  // A file that cannot be opened raises to the caller, while an error in a line is caught below
  // and ends the script.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "r"), std::fclose);
  if (!file) RaiseError(kErrOpenFile, path);
  int32_t previous = GetCurrentContext();
  int32_t context = PushScriptContext(file.get(), path);
  SetCurrentContext(context);
  ErrorFrame frame;
  try {
    char line[4096];
    int32_t number = 0;
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
      SetContextScriptLine(context, ++number);
      size_t n = std::strlen(line);
      while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
      PumpMessages(500);
      if (ExecuteCommandText(line) == 0) break;  // exit
    }
  } catch (const NumberedError&) {
  }
  // Reached after the last line, an exit command and a failed line alike, so the caller's context
  // becomes current again.
  CloseScriptContext(context);
  SetCurrentContext(previous);
  PopErrorFrame(0);
}

// Drops the hooks as well; the defaults apply until SetStartupHooks runs again.
void ResetStartup() { S() = StartupState{}; }

int RunWorkbench(const char* commandLine, WorkbenchMode mode) {
  int code = 0;
  bool started = false;
  ErrorFrame outer;
  try {
    SetApplicationName(LoadNumberedString(kApplicationNameText));
    SetInteractiveSession(mode == WorkbenchMode::Windowed);
    int show = mode == WorkbenchMode::Windowed ? win::SW_SHOWNORMAL : win::SW_HIDE;
    started = InitializeApplication(commandLine, show) != 0;
    if (!started) {
      code = 1;
    } else if (mode == WorkbenchMode::HeadlessRunFile) {
      // Naming no file leaves the result at 0, so this mode then exits with code 1, as it does for
      // a failed file.
      code = GetCommandLineFileResult() == 1 ? 0 : 1;
    } else {
      RunMainLoop();
    }
  } catch (const NumberedError&) {
  }
  if (started) {
    WindowHandle main = GetMainWindowHandle();
    // The window may be gone already when the main loop ends.
    if (win::IsWindow(main)) win::DestroyWindow(main);
    ResetWorkspace(1);
  }
  PopErrorFrame(1);
  return code;
}
