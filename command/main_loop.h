// The program's message loop and its pumps.
//
// Everything runs on the one user-interface thread. The main loop keeps one
// error frame per message: the quit error (0x4FFF) ends the program, the
// three resource errors ask whether to end it, every other error has been
// shown already and the loop goes on. Long operations call PumpMessages
// between their steps so the interface stays alive and Cancel can reach
// them; what Cancel does is the routine installed with SetCancelHandler.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/window_types.h"
#include "command/command_namespace.h"

namespace command {

// ---- Shell globals -----------------------------------------------------------------------------

// String 8256 (at most 63 characters): the main window's class name and
// first caption, the accelerator table's name, the title of the program's boxes.
void SetApplicationName(const std::string& name);
const std::string& GetApplicationName();
void SetMainAccelerators(platform::win::AccelHandle table);
platform::win::AccelHandle GetMainAccelerators();
void SetMenuJustOpened(bool opened);
bool IsMenuJustOpened();
bool IsDispatchNested();

// ---- The loop and the pumps -------------------------------------------------------------------

// Waits for one message and handles it; 1 for the quit message. Raises the
// quit error (without a message) once the main window is gone.
int32_t ProcessNextMessage();
// Handles queued messages without waiting: at most `count` when positive,
// else until the queue is empty; returns how many it handled. The quit
// message or a vanished main window raises the quit error.
int32_t PumpMessages(int32_t count);
void DispatchAppMessage(const platform::win::Message& message);

// The errors after which the loop asks whether to end the program (a tree
// node, a memory block or a system resource was refused).
bool IsResourceError(int32_t id);

// The loop of the program, with the per-message frames. Returns when the
// quit message arrives; the quit error, and a Yes to the resource question,
// pass on to the caller's frame.
void RunMainLoop();

// ---- Cancel and context help ------------------------------------------------------------------

using CancelHandler = void (*)();
// Installs the Cancel action (null: none) and returns the one it replaces.
CancelHandler SetCancelHandler(CancelHandler handler);
// The Cancel action when no handler is installed.
void CancelCurrentOperation();
// The Cancel command: leaves context-help mode when it is on, else runs the
// installed handler or CancelCurrentOperation.
void RunCancelAction();

bool IsContextHelpMode();
void EnterContextHelpMode();
int32_t LeaveContextHelpMode();
platform::win::WindowHandle GetActiveCaptureWindow();

// Leaving context help shows the cursor of the current mouse tool again
// (ViewWindowRole()->ToolCursor(), command/command_roles.h).

void ResetMainLoop();

}  // namespace command
