/*
 * Sends a run's text to the status line, and to the log while one is open, and puts the method's
 * name in pane 2 of the status bar.
 */
#include "compute/status_report.h"

#include "command/log_file.h"
#include "command/ui_helpers.h"
#include "platform/win/common_controls.h"
#include "platform/win/window_system.h"

namespace compute {

void ReportRunStatus(const std::string& status, const std::string& logLine) {
  ShowStatusLine(status.c_str());
  if (IsLogOpen()) AppendLogLine(logLine.c_str());
}

void ShowMethodStatus(const std::string& method) {
  const platform::win::WindowHandle bar = GetStatusBarHandle();
  if (bar == 0 || !platform::win::IsWindow(bar)) return;
  platform::win::StatusBarSetText(bar, 2, method);
}

}  // namespace compute
