/*
 * Takes window messages one at a time, either waiting for them in the main loop or draining the
 * queue in the middle of a long operation, and hands both kinds to one dispatch step. An error
 * raised there passes through the dispatch frame to whoever asked for the message, and the main
 * loop's frame decides whether it ends there. Quitting travels the same way, so it also unwinds
 * pumps nested in other work. Accelerators, the nesting flag, the Cancel action and the
 * context-help mode share one state object.
 */
#include "command/main_loop.h"

#include <stdexcept>

#include "command/command_roles.h"
#include "command/item_values.h"
#include "command/message_sink.h"
#include "command/ui_helpers.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "platform/win/input_state.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"

namespace command {

namespace win = platform::win;

namespace {


struct LoopState {
  std::string applicationName;
  win::AccelHandle accelerators = 0;
  bool dispatchNesting = false;
  bool menuJustOpened = false;
  CancelHandler cancelHandler = nullptr;
  bool contextHelpMode = false;
};

LoopState& MainLoopState() {
  static LoopState state;
  return state;
}

[[noreturn]] void RaiseQuit() {
  // Reporting goes off before the raise, so the quit passes through the frames as an error without
  // being shown to the user.
  SetErrorReporting(0);
  RaiseError(kQuitRequest);
}

}  // namespace

bool IsResourceError(int32_t id) {
  return id == kErrNodeAllocation || id == kErrOutOfMemory || id == kErrResources;
}

void SetApplicationName(const std::string& name) { MainLoopState().applicationName = name.substr(0, 63); }
const std::string& GetApplicationName() { return MainLoopState().applicationName; }
void SetMainAccelerators(win::AccelHandle table) { MainLoopState().accelerators = table; }
win::AccelHandle GetMainAccelerators() { return MainLoopState().accelerators; }
void SetMenuJustOpened(bool opened) { MainLoopState().menuJustOpened = opened; }
bool IsMenuJustOpened() { return MainLoopState().menuJustOpened; }
bool IsDispatchNested() { return MainLoopState().dispatchNesting; }

int32_t ProcessNextMessage() {
  FlushChangeNotifications();
  win::Message message;
  if (!win::GetMessage(&message)) return 1;
  DispatchAppMessage(message);
  if (!win::IsWindow(GetMainWindowHandle())) RaiseQuit();
  return 0;
}

int32_t PumpMessages(int32_t count) {
  for (int32_t handled = 0;; ++handled) {
    // The count is tested before the peek, because PM_REMOVE takes a message off the queue and one
    // fetched too many would be lost. With count 3 and five messages waiting, three are handled, 3
    // is returned and two stay queued.
    if (count > 0 && handled >= count) return handled;
    FlushChangeNotifications();
    win::Message message;
    if (!win::PeekMessage(&message, win::PM_REMOVE)) return handled;
    // The peek has already removed WM_QUIT, so the main loop would not see it again; the raised
    // error carries the quit there instead.
    if (message.message == win::WM_QUIT || !win::IsWindow(GetMainWindowHandle())) RaiseQuit();
    DispatchAppMessage(message);
  }
}

void DispatchAppMessage(const win::Message& message) {
  LoopState& s = MainLoopState();
  // Read before the flag is set below: an outermost dispatch saves false, one started from a pump
  // inside it saves true. Putting back the saved value instead of false keeps the outer dispatch
  // marked as running after the inner one ends.
  bool nested = s.dispatchNesting;
  s.menuJustOpened = false;
  if (message.message >= win::WM_DDE_FIRST && message.message <= win::WM_DDE_LAST && !win::IsWindow(message.window))
    return;
  // The flag comes back on every way out, also for an error that passes on.
  struct Restore {
    bool saved;
    ~Restore() { MainLoopState().dispatchNesting = saved; }
  } restore{nested};
  ErrorFrame frame;
  try {
    s.dispatchNesting = true;
    bool handled = win::CallMessageFilter(message, win::MSGF_DIALOGBOX) || IsModelessDialogMessage(message);
    if (!handled && !nested) {
      WindowHandle main = GetMainWindowHandle();
      if (!win::IsWindow(main)) {
        handled = true;
      } else if (s.accelerators != 0) {
        // Accelerators only in the outermost dispatch: inside a long
        // operation a key reaches its window as a plain key.
        handled = win::TranslateAccelerator(main, s.accelerators, message);
      }
    }
    if (!handled) {
      win::TranslateMessage(message);
      win::DispatchMessage(message);
    }
  } catch (const NumberedError&) {
  }
  PopErrorFrame(0);
}

void RunMainLoop() {
  for (;;) {
    int32_t quit = 0;
    ErrorFrame frame;
    try {
      quit = ProcessNextMessage();
    } catch (const NumberedError&) {
    } catch (const std::logic_error&) {
      // Nothing can ever arrive again (no window, no timer, no toolkit): the
      // loop would wait for ever, so it ends as if told to quit.
      quit = 1;
    }
    // The catches above can be empty because the frame has recorded the error; what happens to it
    // is settled from here on.
    if (frame.errorFlag) {
      int32_t id = GetLastErrorId();
      if (id == kQuitRequest) {
        PopErrorFrame(0);
      } else if (IsResourceError(id)) {
        int32_t answer = ShowMessageBoxById(1, kApplicationNameText, kAskQuitAfterResourceError,
                                            kBoxSystemModal | kBoxIconError | kBoxYesNo);
        // Yes hands the error to the caller's frame and so ends the loop; with No it is dropped
        // here and the next message is fetched.
        PopErrorFrame(answer == kAnswerYes ? 0 : 1);
      } else {
        PopErrorFrame(1);
      }
    } else {
      PopErrorFrame(1);
    }
    if (quit) return;
  }
}

CancelHandler SetCancelHandler(CancelHandler handler) {
  CancelHandler old = MainLoopState().cancelHandler;
  MainLoopState().cancelHandler = handler;
  return old;
}

void CancelCurrentOperation() {
  SetVariableFromBoolean(kItemCalculationRunning, 0);
}

void RunCancelAction() {
  // Leaving help mode uses up this Cancel: a running operation goes on until Cancel comes again.
  if (LeaveContextHelpMode()) return;
  if (CancelHandler handler = MainLoopState().cancelHandler) {
    handler();
  } else {
    CancelCurrentOperation();
  }
}

bool IsContextHelpMode() { return MainLoopState().contextHelpMode; }

void EnterContextHelpMode() {
  MainLoopState().contextHelpMode = true;
  win::SetCursor(win::IDC_HELP);
}

int32_t LeaveContextHelpMode() {
  LoopState& s = MainLoopState();
  if (!s.contextHelpMode) return 0;
  s.contextHelpMode = false;
  WindowHandle main = GetMainWindowHandle();
  int cursor = ViewWindowRole()->ToolCursor();
  if (win::IsWindow(main)) win::SetWindowCursor(main, cursor);
  win::SetCursor(cursor);
  return 1;
}

WindowHandle GetActiveCaptureWindow() {
  if (!MainLoopState().menuJustOpened) return win::GetActiveWindow();
  // While a menu is open the capture takes the top-most top-level window.
  std::vector<WindowHandle> tops = win::TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (win::IsWindowVisible(*it)) return *it;
  return win::GetActiveWindow();
}

// Assigns over the same object, so a reference got from GetApplicationName stays valid but now
// reads an empty name. The accelerators and the Cancel handler go as well.
void ResetMainLoop() { MainLoopState() = LoopState{}; }

}  // namespace command
