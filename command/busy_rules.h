// The busy rules: whether a command, a mouse tool or a toolbar control may
// run while the program is busy (a computation runs, a molecule file is
// being read, or the command interpreter runs a script with message
// pumping), and the reading-busy flag that the molecule file readers set.
//
// The rules are what keeps the user from changing the system meanwhile; the
// handlers themselves do not check.
#pragma once

#include <cstdint>

#include "lexory/ids.h"
#include "platform/roles/role_slot.h"
#include "command/command_namespace.h"

namespace command {

// Kinds of request.
inline constexpr int32_t kRequestCommand = 0;
inline constexpr int32_t kRequestMouseTool = 1;
inline constexpr int32_t kRequestToolbar = 2;

// Refusal messages.

// Command ids the rules name.
inline constexpr int32_t kCommandZoomOutKey = 16552;
inline constexpr int32_t kCommandZoomInKey = 16553;
inline constexpr int32_t kCommandClipKeyFirst = 16560;
inline constexpr int32_t kCommandClipKeyLast = 16561;
inline constexpr int32_t kCommandRotateKeyFirst = 16546;
inline constexpr int32_t kCommandRotateKeyLast = 16551;
inline constexpr int32_t kCommandTranslateKeyFirst = 16554;
inline constexpr int32_t kCommandTranslateKeyLast = 16559;

// The tool controls of the main window.
inline constexpr int32_t kFirstToolControl = 100;
inline constexpr int32_t kLastToolControl = 111;
// The toolbar's command buttons that the rules refuse while the program is
// busy: New, Open, Cut, Copy and Paste.
inline constexpr int32_t kBusyRefusedToolbarCommands[] = {kMenuFileNew, kMenuFileOpen, kMenuEditCut, kMenuEditCopy,
                                                          kMenuEditPaste};

// The main window's tool controls (ids 100 to 111), which the rules enable
// while their requests may run. A refusal the rules report goes to the status
// line with a beep (the object tree's status line role).
class ToolControls {
 public:
  virtual ~ToolControls() = default;
  // Enables or disables one control. Stand-in: nothing (no main window).
  virtual void Enable(int32_t id, bool enable) {
    (void)id;
    (void)enable;
  }
};
RoleSlot<ToolControls>& ToolControlsRole();

// 1 when the request may run now, else 0. `strict` is set for requests that
// would change the molecular system rather than the view; with `report` a
// refusal shows its message on the status line and beeps.
int32_t IsCommandAllowedNow(int32_t kind, int32_t id, int32_t strict, int32_t report);

// The flag of the molecule file readers: 1 before they read, 0 when they end
// (also after an error or a break); the toolbar follows at once.
void SetReadingBusy(int32_t busy);
int32_t IsReadingBusy();

// Enables each tool control (100 to 111) that the rules allow now (toolbar
// kind, not strict) and disables the others.
void EnableToolbarItems();

// Shows a numbered message (formatted with the arguments) on the status line
// through the hooks, and beeps.
void ShowRefusal(int32_t id, ...);

// The flag and the hooks back to their start state (tests).
void ResetBusyRules();

}  // namespace command
