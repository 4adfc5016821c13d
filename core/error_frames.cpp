#include "core/error_frames.h"

#include <cstdarg>
#include <cstdio>
#include <exception>

#include "core/string_library.h"
#include "platform/win/input_state.h"

namespace core {

namespace {

struct ErrorFrameState {
  ErrorFrame* chain = nullptr;          // ErrorFrameChain
  int32_t lastErrorId = 0;              // LastErrorId
  int32_t reportSwitch = 1;             // ErrorReportSwitch
  bool displayGuard = false;            // ErrorDisplayGuard is set
  uint64_t displayGuardSerial = 0;      // when it was set, in frame-push order
  uint64_t nextSerial = 1;
};

ErrorFrameState& ErrorFramesState() {
  static ErrorFrameState state;
  return state;
}

}  // namespace

ErrorFrame::ErrorFrame()
    : next(ErrorFramesState().chain), errorFlag(0), serial(ErrorFramesState().nextSerial++), linked(true),
      uncaughtAtPush(std::uncaught_exceptions()) {
  ErrorFramesState().chain = this;
}

ErrorFrame::~ErrorFrame() {
  if (!linked) return;
  // Not popped by its owner: either an exception passes through, or the owner
  // returned early. Unlink it (and any newer frame left behind) and hand a held
  // error to the next outer frame, as a pass-on pop would.
  ErrorFrameState& s = ErrorFramesState();
  while (s.chain != nullptr && s.chain != this && s.chain->serial > serial) {
    s.chain->linked = false;
    s.chain = s.chain->next;
  }
  if (s.chain == this) s.chain = next;
  linked = false;
  bool unwinding = std::uncaught_exceptions() > uncaughtAtPush;
  if (unwinding && errorFlag && next != nullptr) next->errorFlag = 1;
}

ErrorFrame* InnermostErrorFrame() { return ErrorFramesState().chain; }

int32_t GetLastErrorId() { return ErrorFramesState().lastErrorId; }

bool IsErrorPending() {
  for (ErrorFrame* f = ErrorFramesState().chain; f != nullptr; f = f->next)
    if (f->errorFlag) return true;
  return false;
}

void SetErrorReporting(int32_t on) { ErrorFramesState().reportSwitch = on; }

void ErrorReports::Report(MessageKind kind, int32_t id, const char* text) {
  std::fprintf(stderr, "quelmar: %s %d: %s\n", kind == MessageKind::Error ? "error" : "warning",
               static_cast<int>(id), text);
}

void ResetErrorFrames() {
  ErrorFrameState& s = ErrorFramesState();
  for (ErrorFrame* f = s.chain; f != nullptr; f = f->next) f->linked = false;
  s = ErrorFrameState{};
}

void FormatMessageV(int32_t id, char* out1000, va_list args) {
  char format[256];
  LoadNumberedString(static_cast<uint32_t>(id), format, sizeof format);
  if (format[0] == '\0') {
    // A number without a text still tells the user which error it was.
    std::snprintf(out1000, 1000, "Error %d.", static_cast<int>(id));
    return;
  }
  std::vsnprintf(out1000, 1000, format, args);
}

[[noreturn]] void RethrowError() {
  ErrorFrameState& s = ErrorFramesState();
  if (s.chain != nullptr) s.chain->errorFlag = 1;
  throw NumberedError{s.lastErrorId};
}

[[noreturn]] void RaiseError(int32_t id, ...) {
  ErrorFrameState& s = ErrorFramesState();
  if (s.displayGuard) {
    // Raised while another error's message is being shown: this one is lost.
    if (s.chain != nullptr && s.chain->serial > s.displayGuardSerial) s.chain->errorFlag = 1;
    throw NumberedError{s.lastErrorId};
  }
  s.displayGuard = true;
  s.displayGuardSerial = s.nextSerial++;
  try {
    // A drag that an error ends must not keep the mouse.
    platform::win::ReleaseCapture();
    s.lastErrorId = id;
    if (s.reportSwitch != 0) {
      char text[1000];
      va_list args;
      va_start(args, id);
      FormatMessageV(id, text, args);
      va_end(args);
      ErrorReportsRole()->Report(MessageKind::Error, id, text);
    } else {
      s.reportSwitch = 1;
    }
  } catch (const NumberedError&) {
    // The display itself raised; the first error continues.
  }
  s.displayGuard = false;
  RethrowError();
}

int32_t ShowWarning(int32_t id, ...) {
  platform::win::ReleaseCapture();
  char text[1000];
  va_list args;
  va_start(args, id);
  FormatMessageV(id, text, args);
  va_end(args);
  ErrorReportsRole()->Report(MessageKind::Warning, id, text);
  return 0;
}

void PopErrorFrame(int32_t absorb) {
  ErrorFrameState& s = ErrorFramesState();
  ErrorFrame* old = s.chain;
  if (old == nullptr) return;
  s.chain = old->next;
  old->linked = false;
  ErrorFrame* outer = s.chain;
  if (outer != nullptr && absorb == 0) {
    if (s.lastErrorId != 0 && old->errorFlag == 1 && outer->errorFlag == 0) RethrowError();
    return;
  }
  if (s.displayGuard) return;
  if (!IsErrorPending()) s.lastErrorId = 0;
}

}  // namespace core
