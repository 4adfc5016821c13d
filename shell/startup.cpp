#include "shell/startup.h"
#include "command/command_roles.h"
#include "command/core_role_owners.h"
#include "core/core_roles.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "command/busy_rules.h"
#include "command/change_delivery.h"
#include "command/companion_programs.h"
#include "shell/dde_server.h"
#include "command/log_file.h"
#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/script_files.h"
#include "command/selection_dialogs.h"
#include "command/main_loop.h"
#include "shell/main_window.h"
#include "shell/workbench_modules.h"
#include "command/message_sink.h"
#include "command/script_commands.h"
#include "command/settings_items.h"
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
#include "files/document_state.h"
#include "files/file_commands.h"
#include "files/file_types.h"
#include "platform/win/common_controls.h"
#include "platform/win/message_queue.h"
#include "platform/files/program_folders.h"
#include "platform/win/menus.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"
#include "view/scale_to_fit.h"

// Registrations of the atom and selection items and the change mask (their
// headers clash with the command layer's), and of the user and custom menus
// (their header clashes with the script runner's).
namespace command {
void RegisterAtomVariables();
void RegisterSelectionVariables();
void RegisterMenuCommands();
void RegisterUserMenuVariables();
}  // namespace command
namespace core {
void AddChangeFlags(uint32_t bits, int32_t markChanged);
}  // namespace core

namespace shell {

namespace win = platform::win;

namespace {

void TerminateModules() {
  if (AnyModuleSpawned()) TerminateSpawnedModules(0);
}

// Set while the window's program runs its start and its loop: an exit()
// meanwhile comes from the window system's library, which ends the process
// so when its display goes away (the X server ended or the link to it broke).
bool g_windowedLoopRuns = false;

// The process ends as a close would, without the questions no display can
// ask any more: a run and its server are stopped, the settings saved and the
// started programs ended. Then it ends at once: the destructors of the
// toolkit's objects, run by exit() under a loop that still uses them, would
// free memory twice and abort.
void EndWhenTheDisplayWentAway() {
  if (!g_windowedLoopRuns) return;
  g_windowedLoopRuns = false;
  std::fprintf(stderr, "quelmar: the display went away; the workbench ends.\n");
  if (IsStructureModified() != 0)
    std::fprintf(stderr, "quelmar: the changes to %s were not saved.\n", GetCurrentFileName());
  std::fflush(stderr);
  if (ComputationActivityRole()->IsRunning()) RunCancelAction();
  SaveSettingsAtExit();
  TerminateModules();
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

void EndBecauseTheDisplayWentAway() { EndWhenTheDisplayWentAway(); }

namespace {

// Handlers of exit() run in the reverse order of their registration, and the
// destructors of statics made after a registration run before it: the watch
// is registered at the start, again when the loop begins, and once more a
// few seconds into the loop (the view's drawing library is loaded by then),
// so that it runs before the teardown it guards against.
void WatchForTheDisplayGoingAway() {
  std::atexit(EndWhenTheDisplayWentAway);
  g_windowedLoopRuns = true;
}

void WatchOnceTheLoopHasRun() {
  static uintptr_t timer = 0;
  timer = win::SetTimer(0, 0, 3000, [](WindowHandle, uint32_t, uintptr_t, uint32_t) {
    win::KillTimer(0, timer);
    if (g_windowedLoopRuns) std::atexit(EndWhenTheDisplayWentAway);
  });
}
void RegisterCommandModules() {
  InstallMenuDispatcher();
  RegisterMenuCommands();
  RegisterUserMenuVariables();
  // The selection statements (select-residue, select-none ...) and the
  // Select menu's dialogs.
  RegisterSelectionCommands();
  RegisterSelectionDialogTemplates();
  RegisterSelectMenuCommands();
  RegisterScriptFileCommands();
  RegisterLogCommands();
}

struct StartupState {
  bool initialised = false;  // the registrations ran (teardown has something to free)
  int32_t commandLineFile = 0;
  win::MenuHandle mainMenu = 0;
  std::string savedPath;
};

StartupState& Startup() {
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
  char value[kMaxResourcePath + 1] = {};
  if (!ReadValueText(&buffer, value, sizeof value)) return std::string();
  return value;
}

bool EndsWithNoCase(const std::string& name, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != suffix[i]) return false;
  return true;
}

void OpenCommandLineFile(const char* commandLine) {
  StartupState& s = Startup();
  std::string name = FirstValue(commandLine);
  if (name.empty()) return;
  s.commandLineFile = -1;
  ErrorFrame frame;
  try {
    if (EndsWithNoCase(name, ".scr")) {
      RunScriptFile(name.c_str(), true);
    } else {
      // A molecule file goes by the file type its extension names in the
      // Open dialog's list (".pdb" and ".ent" are PDB); a name no type
      // claims is refused aloud rather than left unopened without a word.
      int32_t type = FileTypeForPath(name);
      if (type < 0) RaiseError(kErrCommandLineFileType, name.c_str());
      OpenFileFromCommandLine(name.c_str(), type);
    }
    s.commandLineFile = 1;
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
}

void RunStartupScript() {
  std::string path;
  BuildResourcePath(kStartupScriptText, platform::ProgramFolder().c_str(), &path);
  std::FILE* probe = path.empty() || path.back() == '/' ? nullptr : std::fopen(path.c_str(), "r");
  if (probe == nullptr) return;
  std::fclose(probe);
  ErrorFrame frame;
  try {
    RunScriptFile(path.c_str(), true);
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
}

// The zoom keys zoom relative to the zoom at which the system fits the view.
class ZoomOfTheView : public KeyboardZoomView {
 public:
  bool RelativeZoom(double* zoom) override {
    const double fit = ScaleToFit(0);
    *zoom = fit > 0.0 ? 1.0 / fit : 1.0;
    return true;
  }
  void Zoom(double factor) override { ZoomView(factor, 1); }
};

// The busy rules enable the toolbar's tool buttons (by tool control number)
// and its command buttons (by command id).
class ToolbarToolControls : public ToolControls {
 public:
  void Enable(int32_t id, bool enable) override {
    WindowHandle bar = GetToolbarHandle();
    const bool toolControl = id >= kFirstToolControl && id <= kLastToolControl;
    if (win::IsWindow(bar)) win::ToolbarSetEnabled(bar, toolControl ? id + kToolControlOffset : id, enable);
  }
};

// The roles the shell plays for the command layer: the zoom keys' view and
// the toolbar's tool buttons.
void ConnectShellServices() {
  static ZoomOfTheView keyboardZoom;
  KeyboardZoomRole().Install(&keyboardZoom);

  static ToolbarToolControls toolControls;
  ToolControlsRole().Install(&toolControls);
}

void RegisterModules() {
  StartupState& s = Startup();
  AllocateStateVariableTable();
  AddChangeCallback(kItemMouseMode, [](int32_t) { CheckCurrentToolButton(); });
  DeclareCoreRoles();
  DeclareCommandRoles();
  InstallCommandRoles();
  RegisterWindowVariables();
  InitializeDde();
  InitScriptContexts();
  RegisterScriptVariables();
  RegisterScriptCommands();
  RegisterTextWindowCommands();
  RegisterAtomVariables();
  InstallElementTable(BuildElementTable(true));
  RegisterSettingsVariables();
  RegisterWorkbenchViewModules();
  RegisterSelectionVariables();
  RegisterCommandModules();
  RegisterWorkbenchFileModules();
  ConnectShellServices();
  s.initialised = true;
}

}  // namespace

bool ExplorerDialogs() { return true; }
bool Win4Printing() { return true; }
bool SettingsInRegistry() { return true; }
bool Nt4Printing() { return true; }

int32_t InitializeApplication(const char* commandLine, int showCommand) {
  StartupState& s = Startup();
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
    SetFileErrorIds(kErrOutOfMemory, kErrOpenFile, kErrCreateFile, kErrWriteFile, kErrReadFile);
    InstallMessageSink();
    InstallShellMessageBoxes();
    RegisterTextWindowTemplates();
    // 4-5: a fresh workspace; the main window's class and accelerators.
    ResetWorkspace(0);
    RegisterMainWindowClass();
    win::AccelHandle accelerators = win::LoadAccelerators(GetApplicationName());
    if (accelerators == 0) RaiseError(kErrResources);
    SetMainAccelerators(accelerators);
    // 6-7: every module's items, then the settings.
    RegisterModules();
    ReadSettingsAtStartup();
    // 8-10: the view and the main window.
    ResetView();
    CreateMainWindow(showCommand);
    CreateWorkbenchScreenView();
    ResetFileNameToUntitled();
    reachedScript = true;
  } catch (const NumberedError&) {
  }
  bool failed = frame.errorFlag != 0 && !reachedScript;
  if (reachedScript) {
    // 11-12: from here on an error no longer makes start-up fail.
    RunStartupScript();
    if (commandLine != nullptr && *commandLine != '\0') OpenCommandLineFile(commandLine);
    // 13: remember the menu and show the bar again.
    WindowHandle main = GetMainWindowHandle();
    if (win::IsWindow(main)) {
      s.mainMenu = win::GetMenu(main);
      win::DrawMenuBar(main);
      win::UpdateWindow(main);
    }
  }
  PopErrorFrame(1);
  return failed ? 0 : 1;
}

void ResetWorkspace(int32_t mode) {
  StartupState& s = Startup();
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
  if (mode == 2) RestoreModelessDialogList();
  if (mode == 1) {
    ShutdownDde();
    FreeWorkbenchViewModules();
    // Tolerates a program whose initialisation never ran.
    if (IsStateVariableTableAllocated()) FreeStateVariableTable();
    // The atom arrays of the named lists live outside the heap.
    ResetSelections();
    SetWorkspace(nullptr);
    DestroyObjectHeap();
    FreeStringPool();
    s.initialised = false;
  }
}

int32_t ConfirmExit() {
  if (AskToSaveBeforeExit() == 0) return 0;
  // A run that still goes is stopped, and its server with it, before anything
  // else ends: the run then ends quietly under the window's loop, with no box
  // about the lost link left behind to keep the program alive.
  if (ComputationActivityRole()->IsRunning()) {
    LeaveContextHelpMode();
    RunCancelAction();
  }
  SaveSettingsAtExit();
  TerminateModules();
  return 1;
}

int32_t GetCommandLineFileResult() { return Startup().commandLineFile; }

int32_t MathErrorHook(const MathError& error) {
  if (error.kind == 1 || error.kind == 4) return 0;
  std::string text = LoadNumberedString(static_cast<uint32_t>(kMathErrorBase + error.kind)).substr(0, 255);
  RaiseError(kErrMathFault, text.c_str(), error.function ? error.function : "");
}

void ResetStartup() { Startup() = StartupState{}; }

int RunWorkbench(const char* commandLine, WorkbenchMode mode, void (*onStarted)()) {
  int code = 0;
  bool started = false;
  ErrorFrame outer;
  try {
    SetApplicationName(LoadNumberedString(kApplicationNameText));
    SetInteractiveSession(mode == WorkbenchMode::Windowed);
    if (mode == WorkbenchMode::Windowed) WatchForTheDisplayGoingAway();
    int show = mode == WorkbenchMode::Windowed ? win::SW_SHOWNORMAL : win::SW_HIDE;
    started = InitializeApplication(commandLine, show) != 0;
    if (started && onStarted != nullptr) onStarted();
    if (!started) {
      code = 1;
    } else if (mode == WorkbenchMode::HeadlessRunFile) {
      code = GetCommandLineFileResult() == 1 ? 0 : 1;
      // The run ends as any run does: the settings are saved (headless, no
      // question is asked) and the spawned programs are ended.
      ConfirmExit();
    } else {
      WatchForTheDisplayGoingAway();
      WatchOnceTheLoopHasRun();
      RunMainLoop();
    }
  } catch (const NumberedError&) {
  } catch (const std::exception& e) {
    // Not a numbered error (the system refused memory, say): said plainly,
    // and the program still tears down.
    std::fprintf(stderr, "quelmar: %s\n", e.what());
    code = 1;
  }
  g_windowedLoopRuns = false;
  if (started) {
    WindowHandle main = GetMainWindowHandle();
    if (win::IsWindow(main)) win::DestroyWindow(main);
    ResetWorkspace(1);
  }
  PopErrorFrame(1);
  return code;
}

}  // namespace shell
