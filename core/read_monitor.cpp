/*
 * Formats numbered messages with their printf arguments and hands number and text to the matching
 * monitor method, so that a monitor never has to deal with a va_list.
 */
#include "core/read_monitor.h"

#include <cstdarg>

#include "core/error_frames.h"
#include "core/string_library.h"

namespace core {

namespace {

std::string Format(int32_t id, va_list args) {
  char text[1000];
  FormatMessageV(id, text, args);
  return text;
}

}  // namespace

ReadMonitor& SilentReadMonitor() {
  struct Silent : ReadMonitor {
    bool TakesProgress() const override { return false; }
  };
  // Built on the first call and shared by every caller, which works because it holds no data.
  static Silent silent;
  return silent;
}

void ReportReadProgress(ReadMonitor& monitor, int32_t id, ...) {
  // Asked before va_start, so a monitor that drops status texts costs one call and no formatting.
  if (!monitor.TakesProgress()) return;
  va_list args;
  va_start(args, id);
  std::string text = Format(id, args);
  va_end(args);
  monitor.Progress(id, text);
}

void ReportReadWarning(ReadMonitor& monitor, int32_t id, ...) {
  va_list args;
  va_start(args, id);
  std::string text = Format(id, args);
  va_end(args);
  monitor.Warn(id, text);
}

ReadAnswer AskReadQuestion(ReadMonitor& monitor, int32_t captionId, int32_t id, ...) {
  va_list args;
  va_start(args, id);
  std::string text = Format(id, args);
  va_end(args);
  return monitor.AskAbortRetryIgnore(id, LoadNumberedString(static_cast<uint32_t>(captionId)), text);
}

}  // namespace core
