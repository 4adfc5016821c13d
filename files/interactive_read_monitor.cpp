/*
 * Connects a running file read with the user interface: busy state, Cancel, messages and
 * questions. BeginRead and EndRead must come in pairs, and a depth counter lets only the outermost
 * pair touch the cursor, the menus, the Cancel handler and the flag. In between, RequestReadCancel
 * sets one flag for the whole program, which Cancelled reports at each check.
 */
#include "files/interactive_read_monitor.h"

#include "command/busy_rules.h"
#include "command/main_loop.h"
#include "command/message_sink.h"
#include "command/text_windows.h"
#include "command/ui_helpers.h"
#include "platform/win/input_state.h"
#include "platform/win/window_system.h"
#include "platform/win/window_types.h"
#include "platform/files/stop_request.h"

namespace files {

namespace {

bool g_cancelRequested = false;

}  // namespace

void RequestReadCancel() { g_cancelRequested = true; }

void InteractiveReadMonitor::BeginRead(const char*) {
  if (depth_++ > 0) return;
  previousCursor_ = platform::win::SetCursor(platform::win::IDC_WAIT);
  SetBusyMenuState(1);
  SetReadingBusy(1);
  previousCancel_ = SetCancelHandler(RequestReadCancel);
  // A request made before this read is set aside and put back by EndRead, so it does not stop this
  // read, and a Cancel of this read does not reach past it.
  previousCancelFlag_ = g_cancelRequested;
  g_cancelRequested = false;
}

void InteractiveReadMonitor::EndRead() {
  // The zero test ignores an EndRead without its BeginRead, which would otherwise make the depth
  // negative.
  if (depth_ == 0 || --depth_ > 0) return;
  SetReadingBusy(0);
  SetBusyMenuState(0);
  SetCancelHandler(previousCancel_);
  g_cancelRequested = previousCancelFlag_;
  platform::win::SetCursor(previousCursor_);
}

bool InteractiveReadMonitor::Cancelled() {
  // Without a window there is no message that could carry Cancel.
  if (IsInteractiveSession()) PumpMessages(1);
  // A stop signal ends the read as Cancel does, so the program can end.
  return g_cancelRequested || platform::IsStopRequested();
}

void InteractiveReadMonitor::Progress(int32_t, const std::string& text) { ShowStatusLine(text.c_str()); }

void InteractiveReadMonitor::Warn(int32_t, const std::string& text) { ReportMessage(false, text.c_str()); }

ReadAnswer InteractiveReadMonitor::AskAbortRetryIgnore(int32_t, const std::string& caption,
                                                       const std::string& text) {
  int32_t answer =
      ShowSinkBox(text.c_str(), caption.c_str(), kBoxAbortRetryIgnore | kBoxIconWarning | kBoxDefaultButton2);
  if (answer == kAnswerAbort) return ReadAnswer::Abort;
  if (answer == kAnswerIgnore) return ReadAnswer::Ignore;
  // Whatever is neither Abort nor Ignore counts as Retry.
  return ReadAnswer::Retry;
}

void InteractiveReadMonitor::Tell(const std::string& text, const std::string& caption) {
  ShowSinkBox(text.c_str(), caption.c_str(), kBoxOk);
}

void InteractiveReadMonitor::Beep() { platform::win::MessageBeep(0); }

ReadMonitor& DocumentReadMonitor() {
  // One shared instance, so nested reads count in the same depth_.
  static InteractiveReadMonitor monitor;
  return monitor;
}

}  // namespace files
