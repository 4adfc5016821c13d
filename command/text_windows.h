// Three small pieces of the command layer that talk to the user directly:
// the text window of the report command, the script-running window with its
// Cancel button, and the pause command.
#pragma once

#include <cstdint>

#include "platform/win/window_types.h"
#include "command/command_namespace.h"

namespace command {

inline constexpr int kTextWindowTemplate = 95;
inline constexpr int kScriptRunningTemplate = 96;
inline constexpr int kScriptPathControl = 4096;
inline constexpr int kTextWindowTextControl = 4097;

// Registers the templates of the two windows (at start-up, and in tests).
void RegisterTextWindowTemplates();
// Binds the commands report and pause.
void RegisterTextWindowCommands();

// Whether someone can answer windows: off in a headless run, where the text
// window writes its text to standard output instead of waiting for OK.
void SetInteractiveSession(bool interactive);
bool IsInteractiveSession();

// Shows the text and returns when the window is closed; the rest of the
// program stays usable meanwhile.
void ShowTextWindow(const char* text);
intptr_t TextWindowDlgProc(platform::win::WindowHandle dialog, uint32_t message, platform::win::WParam wParam,
                           platform::win::LParam lParam);

// Opens the script-running window for a script (at the bottom-right corner of
// the screen); the script stops before its next statement once the window is
// gone. The window, or 0 when it cannot be made.
platform::win::WindowHandle OpenScriptRunningWindow(const char* path);
intptr_t ScriptRunningDlgProc(platform::win::WindowHandle dialog, uint32_t message, platform::win::WParam wParam,
                              platform::win::LParam lParam);

// Waits `seconds` (0 to 32767) unless Escape is held; window messages are
// not handled meanwhile.
void WaitSeconds(int32_t item, int32_t seconds);

void ResetTextWindows();

}  // namespace command
