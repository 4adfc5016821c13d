// The main window: the workbench's frame and the surface of the molecule
// view. It owns the status bar (with a progress bar in its second part), the
// toolbar and the menu bar, and routes every window message to the shell:
// commands to the busy rules and the menu command dispatcher, keys to the
// keyboard commands, mouse messages to the current mouse tool, painting to
// the view, private messages to their owners.
//
// Everything the window hands work to lies in the shell or below it, so the
// window calls it directly.
#pragma once

#include <cstdint>
#include <vector>

#include "command/page_help.h"
#include "platform/win/common_controls.h"
#include "platform/win/menus.h"
#include "platform/win/window_types.h"
#include "shell/shell_namespace.h"

namespace shell {

using platform::win::WindowHandle;

// ---- Numbers ----------------------------------------------------------------------------------

inline constexpr int kMainMenuResource = 1000;
inline constexpr int kToolbarId = 20752;
inline constexpr int kProgressBarId = 20674;
inline constexpr int kViewBorderId = 112;
inline constexpr int kToolbarTimerId = 2;
inline constexpr uint32_t kToolbarDoubleClickMs = 1000;
inline constexpr int kFirstToolButton = 10288;
inline constexpr int kLastToolButton = 10299;
inline constexpr int kToolControlOffset = 10188;  // tool button id - offset = tool control id
inline constexpr int kToolControlFirst = 100;
inline constexpr int kToolControlLast = 111;
inline constexpr int kToolCursorBase = 3000;
inline constexpr int kHelpCursor = 3012;
inline constexpr int32_t kFirstCustomMenuId = 32768;
inline constexpr int kToolbarHeightPixels = 28;
inline constexpr int kStatusBarHeightPixels = 26;

// Posted when the conversation server's socket has something to read.
inline constexpr uint32_t kMsgServeConversations = 0x8000 + 0x11;

// ---- The window ---------------------------------------------------------------------------------

// Registers File > Exit, which closes this window.
void RegisterMainWindowCommands();
// Registers the menu bar (1000) and the accelerator table (named by the
// application name) with the window layer; the platform keeps no window
// classes, so this is the class's registration. Raises 12784 when the
// application name is empty.
void RegisterMainWindowClass();
// Creates the main window (12784 when it cannot be made) and shows it with
// `showCommand` (SW_HIDE keeps it hidden, as a headless run does).
WindowHandle CreateMainWindow(int showCommand);
platform::win::LResult MainWindowProc(WindowHandle window, uint32_t message, platform::win::WParam wParam,
                                      platform::win::LParam lParam);
// 1 when it handled the key.
int32_t HandleMainWindowKey(int virtualKey);
void ToolbarClickTimerProc(WindowHandle window, uint32_t message, uintptr_t id, uint32_t time);

WindowHandle GetToolbarHandle();
// The toolbar's tool buttons show the tool in use: exactly one is checked.
// Start-up calls it whenever mouse-mode changes (a script, a key, a
// double-click swap, a button).
void CheckCurrentToolButton();
WindowHandle GetProgressBarHandle();
// The right edges of the four status-bar parts after the last size notification.
std::vector<int> GetStatusPartEdges();
bool IsMainWindowDestroyed();
bool IsActivationClickPending();

// The accelerators and the toolbar's buttons, as data (the menu bar is
// built from the commands' records, BuildMainMenuBar).
std::vector<platform::win::Accelerator> MainAcceleratorEntries();
std::vector<platform::win::ToolbarButton> MainToolbarButtons();
// The 26 toolbar images, 16 x 16 ARGB each, side by side.
std::vector<uint32_t> MainToolbarImages();
inline constexpr int kToolbarImageCount = 26;
inline constexpr int kToolbarImageSize = 16;

void ResetMainWindow();

}  // namespace shell
