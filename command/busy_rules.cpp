#include "command/busy_rules.h"

#include <cstdarg>

#include "command/command_roles.h"
#include "command/message_sink.h"
#include "command/ui_helpers.h"
#include "command/state_variable_table.h"
#include "core/error_frames.h"
#include "core/status_line.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"

namespace command {

namespace {

struct BusyState {
  int32_t readingBusy = 0;
};

BusyState& BusyRulesState() {
  static BusyState state;
  return state;
}

bool InRange(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }

// Steps 3 to 6 of the rules: what may run while the program is busy.
bool AllowedWhileBusy(int32_t kind, int32_t id, bool strict) {
  switch (kind) {
    case kRequestCommand:
      if (id == kCommandZoomOutKey || id == kCommandZoomInKey || InRange(id, kCommandClipKeyFirst, kCommandClipKeyLast) ||
          id == kMenuDisplayScaleToFit || id == kMenuCancel)
        return true;
      if (InRange(id, kCommandRotateKeyFirst, kCommandRotateKeyLast) ||
          InRange(id, kCommandTranslateKeyFirst, kCommandTranslateKeyLast))
        return !strict;
      return false;
    case kRequestMouseTool:
      if (id == 0 || id == 1) return false;  // draw and select change the system
      if (id == 6 || id == 7) return true;   // zoom and clip only change the view
      return !strict;
    case kRequestToolbar:
      switch (id) {
        case 100:
        case 101:
        case kMenuEditCopy:
        case kMenuEditCut:
        case kMenuEditPaste:
        case kMenuFileNew:
        case kMenuFileOpen:
          return false;
        case 106:
        case 107:
          return true;
        default:
          return !strict;
      }
    default:
      return false;
  }
}

}  // namespace

RoleSlot<ToolControls>& ToolControlsRole() {
  static ToolControls standIn;
  static RoleSlot<ToolControls> slot("tool controls", "shell", &standIn);
  return slot;
}

void ShowRefusal(int32_t id, ...) {
  char text[1000];
  va_list args;
  va_start(args, id);
  FormatMessageV(id, text, args);
  va_end(args);
  StatusLineRole()->ShowStatus(id, text);
  StatusLineRole()->Beep();
}

int32_t IsCommandAllowedNow(int32_t kind, int32_t id, int32_t strict, int32_t report) {
  int32_t refusal = 0;
  bool computing = ComputationActivityRole()->IsRunning();
  if (computing && ComputationActivityRole()->IsGridSinglePointRunning() && !(kind == kRequestCommand && id == kMenuCancel)) {
    // The grid computation pumps messages between points: only Cancel may pass.
    refusal = kMsgBusyGridSinglePoint;
  } else {
    if (BusyRulesState().readingBusy)
      refusal = kMsgBusyReading;
    else if (computing)
      refusal = kMsgBusyComputing;
    else if (IsInterpreterBusy())
      refusal = kMsgBusyInterpreter;
    else
      return 1;
    if (AllowedWhileBusy(kind, id, strict != 0)) return 1;
  }
  if (report) ShowRefusal(refusal);
  return 0;
}

void SetReadingBusy(int32_t busy) {
  BusyRulesState().readingBusy = busy ? 1 : 0;
  EnableToolbarItems();
}

int32_t IsReadingBusy() { return BusyRulesState().readingBusy; }

void EnableToolbarItems() {
  for (int32_t id = kFirstToolControl; id <= kLastToolControl; ++id)
    ToolControlsRole()->Enable(id, IsCommandAllowedNow(kRequestToolbar, id, 0, 0) != 0);
  // The toolbar's command buttons that the rules refuse while busy are grey
  // as their menu items are, so a click on them is not lost in silence.
  for (int32_t id : kBusyRefusedToolbarCommands)
    ToolControlsRole()->Enable(id, IsCommandAllowedNow(kRequestToolbar, id, 0, 0) != 0);
}

void ResetBusyRules() { BusyRulesState() = BusyState{}; }

}  // namespace command
