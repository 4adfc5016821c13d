/*
 * Talks to the user for the report and pause commands and for a running script. Window contents
 * pass through one shared state: the opener stores the text there and creates a modeless dialog,
 * whose procedure reads it back on WM_INITDIALOG. A report then pumps messages until its window is
 * destroyed, while a pause only polls input for the Escape key. The templates have to be
 * registered before either window is created, and each dialog procedure takes its window out of
 * the modeless registry on WM_DESTROY. Without an interactive session a report needs no window at
 * all.
 */
#include "command/text_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "command/item_values.h"
#include "command/main_loop.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/value_buffer.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"

namespace command {

namespace win = platform::win;
using win::LParam;
using win::WindowHandle;
using win::WParam;

namespace {

// The script-running window's distance from the work area's edges: room for
// a window manager's frame and title bar.
constexpr int kCornerMargin = 48;

// The dialog parameter is 0 for both windows, so this state is the one way their text reaches the
// dialog procedures. Each opening overwrites the string of the one before.
struct TextWindowState {
  bool interactive = true;
  std::string shownText;  // the text of the open text window
  std::string scriptPath;
};

// Built on first use, so it is ready whatever order the static objects of other files are set up
// in.
TextWindowState& TextWindowsState() {
  static TextWindowState state;
  return state;
}

void ReportCommand(int32_t, const char* text) { ShowTextWindow(text); }

// Accepts the number with or without parentheses. The argument is read in full before the wait
// begins, so a missing number raises its error at once. The range is left to WaitSeconds.
void PauseCommand(int32_t item, ValueBuffer* arguments) {
  bool parenthesised = OpenArgumentList(arguments);
  int32_t seconds = 0;
  if (!ReadValueLong(arguments, &seconds)) RaiseError(kErrCompileInteger, 1, GetItemName(item).c_str());
  EndArgumentList(arguments, parenthesised);
  WaitSeconds(item, seconds);
}

// The steady clock does not jump when the system time is changed, so the difference of two
// readings is real elapsed time. One reading alone means nothing.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void RegisterTextWindowTemplates() {
  win::DialogTemplate text;
  text.number = kTextWindowTemplate;
  text.caption = "Report";
  win::ControlTemplate body;
  body.id = kTextWindowTextControl;
  body.kind = win::ControlKind::Edit;
  body.multiLine = true;
  body.readOnly = true;
  body.rowSpan = 8;
  body.columnSpan = 3;
  win::ControlTemplate ok;
  ok.id = win::IDOK;
  ok.kind = win::ControlKind::DefaultButton;
  ok.caption = "OK";
  ok.row = 8;
  ok.column = 2;
  text.controls = {body, ok};
  win::RegisterDialogTemplate(text);

  win::DialogTemplate running;
  running.number = kScriptRunningTemplate;
  running.caption = "Running Script";
  win::ControlTemplate path;
  path.id = kScriptPathControl;
  path.kind = win::ControlKind::StaticText;
  path.columnSpan = 2;
  win::ControlTemplate cancel;
  // ScriptRunningDlgProc turns this id into the destruction of the window, so the number must stay
  // the one it tests for.
  cancel.id = win::IDCANCEL;
  cancel.kind = win::ControlKind::Button;
  cancel.caption = "Cancel";
  cancel.row = 1;
  cancel.column = 1;
  running.controls = {path, cancel};
  win::RegisterDialogTemplate(running);
}

void RegisterTextWindowCommands() {
  BindStringArgCommand(kItemReport, ReportCommand);
  BindRecordArgCommand(kItemPause, PauseCommand, {kElementInteger, 0});
}

void SetInteractiveSession(bool interactive) { TextWindowsState().interactive = interactive; }
bool IsInteractiveSession() { return TextWindowsState().interactive; }

// Blocks its caller but runs a message loop of its own, so other windows keep working. The catch
// is there so that the window is destroyed before the error frame is popped.
void ShowTextWindow(const char* text) {
  if (!TextWindowsState().interactive) {
    // No one could press OK: the report goes to standard output.
    std::printf("%s\n", text ? text : "");
    std::fflush(stdout);
    return;
  }
  TextWindowsState().shownText = text ? text : "";
  WindowHandle window = 0;
  ErrorFrame frame;
  try {
    window = CreateModelessDialog(kTextWindowTemplate, TextWindowDlgProc, 0);
    win::SetWindowText(window, LoadNumberedString(kTextWindowTitle));
    while (win::IsWindow(window)) {
      if (ProcessNextMessage()) {
        // The quit message belongs to the main loop: hand it back.
        win::PostQuitMessage(0);
        break;
      }
    }
  } catch (const NumberedError&) {
  }
  // After a normal close the window is already gone. It is still open here after a quit message or
  // an error.
  if (window != 0 && win::IsWindow(window)) win::DestroyWindow(window);
  PopErrorFrame(0);
}

// The closing steps form a chain: OK and Cancel post WM_CLOSE, WM_CLOSE destroys the window, and
// WM_DESTROY saves the position and drops the registry entry. Closing by the frame joins the same
// chain, so clean-up belongs in WM_DESTROY.
intptr_t TextWindowDlgProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam) {
  switch (message) {
    case win::WM_INITDIALOG:
      win::SetDlgItemText(dialog, kTextWindowTextControl, TextWindowsState().shownText);
      PlaceWindow(dialog, false, true, kTextWindowTemplate);
      return 1;
    case win::WM_ACTIVATE:
      // A wParam of 0 means deactivation; the dialog then gives up its place as the current dialog
      // for message routing.
      SetActiveDialogWindow(wParam != 0 ? dialog : 0);
      return 1;
    case win::WM_COMMAND:
      if (win::LowWord(wParam) == static_cast<uint32_t>(win::IDOK) ||
          win::LowWord(wParam) == static_cast<uint32_t>(win::IDCANCEL)) {
        win::PostMessage(dialog, win::WM_CLOSE, 0, 0);
        return 1;
      }
      return 0;
    case win::WM_CLOSE:
      win::DestroyWindow(dialog);
      return 1;
    case win::WM_DESTROY:
      // The position is read from the window itself, so it has to be saved while the window still
      // exists.
      PlaceWindow(dialog, false, false, kTextWindowTemplate);
      ForgetModelessDialog(kTextWindowTemplate);
      return 1;
    default:
      return 0;
  }
}

WindowHandle OpenScriptRunningWindow(const char* path) {
  TextWindowsState().scriptPath = path ? path : "";
  return CreateModelessDialog(kScriptRunningTemplate, ScriptRunningDlgProc, 0);
}

intptr_t ScriptRunningDlgProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam) {
  switch (message) {
    case win::WM_INITDIALOG: {
      win::SetDlgItemText(dialog, kScriptPathControl, TextWindowsState().scriptPath);
      // In the bottom-right corner of the work area, far enough in that the
      // frame a window manager adds later (its size is not known yet) stays
      // on screen too.
      win::Rect screen = win::GetWindowBackend() ? win::GetWindowBackend()->ScreenArea() : win::Rect{0, 0, 1024, 768};
      win::Rect r = win::GetWindowRect(dialog);
      // On a work area of 1024 by 768 a window of 300 by 100 gets right = 976 and bottom = 720, so
      // its corner is at (676, 620). When the area is too small for window and margin, the maximum
      // keeps the left and top edges on screen and lets the margin shrink.
      const int right = std::max(screen.left + r.Width(), screen.right - kCornerMargin);
      const int bottom = std::max(screen.top + r.Height(), screen.bottom - kCornerMargin);
      win::MoveWindow(dialog, win::Rect{right - r.Width(), bottom - r.Height(), right, bottom});
      win::ShowWindow(dialog, win::SW_SHOWNOACTIVATE);
      return 0;
    }
    case win::WM_COMMAND:
      if (win::LowWord(wParam) == static_cast<uint32_t>(win::IDCANCEL)) {
        win::DestroyWindow(dialog);
        return 1;
      }
      return 0;
    case win::WM_DESTROY:
      ForgetModelessDialog(kScriptRunningTemplate);
      return 1;
    default:
      return 0;
  }
}

// Out-of-range values are clamped, not refused: -5 becomes 0 and returns at once, 40000 becomes
// 32767.
void WaitSeconds(int32_t, int32_t seconds) {
  seconds = std::clamp(seconds, 0, 32767);
  if (seconds == 0) return;
  int64_t start = NowMs();
  int64_t limit = static_cast<int64_t>(seconds) * 1000;
  while (NowMs() - start <= limit) {
    // The toolkit's input is taken in so the Escape key is seen; the queued
    // window messages wait until the pause is over.
    if (win::WindowBackend* backend = win::GetWindowBackend()) backend->ProcessPendingEvents();
    // A negative key state means the key is down, so holding Escape ends the pause at the next
    // pass of the loop, about every 5 milliseconds.
    if (win::GetKeyState(win::VK_ESCAPE) < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// This also makes the session interactive again, so a headless run has to switch that off anew
// after a reset.
void ResetTextWindows() { TextWindowsState() = TextWindowState{}; }

}  // namespace command
