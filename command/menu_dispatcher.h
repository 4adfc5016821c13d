// The menu command dispatcher: every user command (menu item, toolbar
// button, accelerator, keyboard command of the main window, or a menu
// command named in a script or by a DDE client) ends here and is mapped to
// the handler of the subsystem that owns it.
//
// Owners install their handlers with SetMenuCommandHandler at start-up. A
// command whose owner has installed nothing is refused with status text
// 4760 naming the command and a beep, so that the user sees why nothing
// happened. Commands marked for a snapshot save the undo snapshot of the
// molecular system before their handler runs.
#pragma once

#include <cstdint>
#include <vector>

// Command id ranges.
inline constexpr int32_t kFirstMenuCommand = 20480;
inline constexpr int32_t kLastMenuCommand = 20766;
inline constexpr int32_t kFirstBuildKey = 10300;
inline constexpr int32_t kLastBuildKey = 10303;
inline constexpr int32_t kCommandModelBuildKey = 10303;
inline constexpr int32_t kFirstCustomMenuCommand = 0x8000;

// Commands that the dispatcher runs itself or names.

// Messages.
inline constexpr int32_t kHelpFileString = 9200;
inline constexpr int32_t kItemComputeMode = 24667;

// The limits of the keyboard zoom, relative to the zoom that fits the system.
inline constexpr double kKeyboardZoomMinimum = 0.01;
inline constexpr double kKeyboardZoomMaximum = 50.0;

// A handler receives the command id, so that one handler can serve a family
// of commands (the sequence windows, the help topics, the substituents).
using MenuCommandHandler = void (*)(int32_t id);

// Installs (or with null removes) the handler of a command id: a menu
// command 20480 to 20766, a build key 10300 to 10303 or a view key 16546 to
// 16561. Ids outside those ranges are ignored.
void SetMenuCommandHandler(int32_t id, MenuCommandHandler handler);
MenuCommandHandler GetMenuCommandHandler(int32_t id);
// The commands of the menu table that have no handler now (for the report of
// what a build leaves out).
std::vector<int32_t> ListCommandsWithoutHandler();
// Whether the command saves the undo snapshot before its handler runs.
bool IsSnapshotCommand(int32_t id);
// Whether the command is one of the menu table (20480 to 20766 with a name).
bool IsKnownMenuCommand(int32_t id);

// What the dispatcher needs of the main loop, the main window, the undo
// store, the view and the companion programs. A null member keeps the
// default written beside it.
struct DispatcherHooks {
  // Context-help mode of the main loop. Defaults: off; nothing.
  bool (*isContextHelpMode)() = nullptr;
  void (*leaveContextHelpMode)() = nullptr;
  // The installed Cancel action. Default: nothing.
  void (*runCancelAction)() = nullptr;
  // Asks the main window to close: posted (true) or sent (false). Default: nothing.
  void (*closeMainWindow)(bool post) = nullptr;
  // Saves the undo snapshot of the molecular system. Default: nothing.
  void (*saveUndoSnapshot)() = nullptr;
  // The keyboard zoom: the current zoom relative to the zoom that fits the
  // system, and the zoom by a factor with redraw. Null: the keys are refused
  // as not installed.
  double (*relativeZoom)() = nullptr;
  void (*zoomView)(double factor) = nullptr;
  // Starts a companion program of the program folder. Default: SpawnModule.
  void (*spawnModule)(const char* fileName) = nullptr;
  // Runs a script file of the program folder. Default: RunScriptFile (text).
  void (*runProgramScript)(const char* fileName) = nullptr;
  // The path of the program's help file. Default: string 9200 joined to the
  // program folder (BuildResourcePath).
  void (*helpFilePath)(char* out, int size) = nullptr;
};
void SetDispatcherHooks(const DispatcherHooks& hooks);

// Runs command `id`. Errors raised by handlers pass on to the caller's frame.
void DispatchMenuCommand(int32_t id);

// The help engine: a command (platform HELP_*) and its data. HELP_QUIT only
// closes help; otherwise, when the main window exists, HELP_CONTEXT 20640
// becomes the contents and 20645 help on help (data 0), context-help mode is
// left and the help file shown.
void ShowHelp(unsigned command, uintptr_t data);
// In context-help mode opens help at context (tool + 15) * 16 and answers 1;
// else 0.
int32_t ShowToolbarToolHelp(int32_t tool);

// The storage of compute-mode (0 interactive, 1 batch, 2 the third mode), for
// the computations that register the item.
int32_t* ComputeModeStorage();
int32_t GetComputeMode();

// Makes DispatchMenuCommand the command layer's menu command runner.
void InstallMenuDispatcher();
// Start-up, once the item table exists: InstallMenuDispatcher, the user
// menu's vectors, the menu and selection commands of the command language,
// the selection dialogs' templates and their menu commands.
void RegisterMenuDispatcher();
// IsCommandAllowedNow in the shape the main window's hook takes.
bool IsCommandAllowedForShell(int kind, int32_t id, bool strict, bool report);

// Forgets every handler, hook and flag (tests).
void ResetMenuDispatcher();
