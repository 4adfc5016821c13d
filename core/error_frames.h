// Numbered errors and the chain of error frames.
//
// A failing operation raises a message number with printf arguments. The text
// is formatted once and handed to the message sink, then a NumberedError is
// thrown. A function that guards an operation owns an ErrorFrame for the
// duration of its body, catches NumberedError in its error path, cleans up,
// and ends both paths in one PopErrorFrame call:
//
//   ErrorFrame frame;
//   try {
//     ... body ...
//   } catch (const NumberedError&) {
//     ... error path: undo what the body did ...
//   }
//   PopErrorFrame(0);   // 0 passes a pending error on, 1 absorbs it
//
// PopErrorFrame(0) throws again when this frame caught an error that the next
// outer frame does not hold yet. A frame that is destroyed without a pop (an
// exception passing through a frame whose owner does not catch) unlinks itself
// and hands its error to the next outer frame. Destructors never raise.
#pragma once

#include <cstdint>

#include "platform/roles/role_slot.h"
#include "core/core_namespace.h"

namespace core {

// The quit request: raised with reporting off; the main loop ends the program.
inline constexpr int32_t kQuitRequest = 0x4FFF;

// What RaiseError throws. The text has already been shown when it is caught.
struct NumberedError {
  int32_t id;
};

class ErrorFrame {
 public:
  ErrorFrame();
  ~ErrorFrame();
  ErrorFrame(const ErrorFrame&) = delete;
  ErrorFrame& operator=(const ErrorFrame&) = delete;

  ErrorFrame* next;      // the next outer frame, null for the outermost
  int32_t errorFlag;     // 1 once an error has unwound to this frame
  uint64_t serial;       // order of pushing, to tell which of two frames is newer
  bool linked;           // still on the chain
  int uncaughtAtPush;    // exceptions in flight when pushed, to tell unwinding
};

// Unlinks the innermost frame and decides the fate of a pending error.
void PopErrorFrame(int32_t absorb);

// Records `id`, formats its text with the printf arguments, hands it to the
// message sink as an error and unwinds to the innermost frame.
[[noreturn]] void RaiseError(int32_t id, ...);

// Unwinds to the innermost frame without a new message.
[[noreturn]] void RethrowError();

int32_t GetLastErrorId();
bool IsErrorPending();
void SetErrorReporting(int32_t on);

// Formats and reports message `id` as a warning; never unwinds. Returns 0.
int32_t ShowWarning(int32_t id, ...);

// The innermost frame, or null.
ErrorFrame* InnermostErrorFrame();

// Formats message `id` (read from the string library, 256 characters) with the
// arguments into at most 999 characters. Used by RaiseError, ShowWarning and
// everything else that shows a numbered message.
void FormatMessageV(int32_t id, char* out1000, __builtin_va_list args);

// Where a raised error or a warning is shown: the command language's message
// sink, which its owner installs at start-up. The stand-in writes the text to
// standard error.
enum class MessageKind { Error, Warning };
class ErrorReports {
 public:
  virtual ~ErrorReports() = default;
  virtual void Report(MessageKind kind, int32_t id, const char* text);
};
RoleSlot<ErrorReports>& ErrorReportsRole();

// Puts the whole mechanism back to its start state (tests, workspace reset).
void ResetErrorFrames();

}  // namespace core
