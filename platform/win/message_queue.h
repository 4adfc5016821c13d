// The message queue of the user-interface thread, timers, the quit message and
// the message-filter hooks.
//
// Posted messages wait in one queue; sent messages call the window procedure
// at once. Fetching a message first lets the backend run the toolkit's pending
// events (so input turns into posted messages) and then raises any error that
// a toolkit callback stored meanwhile. Order of delivery: posted messages, then
// the quit message, then due timers (one WM_TIMER per due timer at most).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win/window_types.h"

namespace platform::win {

// Appends a message to the queue (window 0: a thread message, dispatched to
// nobody unless a timer routine owns it). False for a dead window. Any thread
// may post (worker threads hand their results to the user-interface thread
// so); from another thread the window is not checked, and a message for a
// window that is gone by then is dropped at dispatch.
bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Calls the window procedure now and returns its result; 0 for a dead window.
LResult SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Asks the loop to end: GetMessage returns false once the posted messages
// before it have been fetched. The exit code is the quit message's wParam.
void PostQuitMessage(int exitCode);

inline constexpr uint32_t PM_NOREMOVE = 0;
inline constexpr uint32_t PM_REMOVE = 1;

// Takes (PM_REMOVE) or looks at the next message without waiting; false when
// none is pending. A WM_QUIT can be fetched this way too.
bool PeekMessage(Message* message, uint32_t remove);

// Waits for the next message. False for WM_QUIT (which is then consumed).
// With no backend and nothing that could ever arrive (no message, no timer)
// waiting would never end: that is reported with std::logic_error.
bool GetMessage(Message* message);

// The key-to-character step of the loop; keys carry their characters already
// here, so nothing is added. Returns false.
bool TranslateMessage(const Message& message);

// Delivers a fetched message: WM_TIMER of a timer with a routine calls the
// routine, a message to a live window calls its procedure; others are dropped.
LResult DispatchMessage(const Message& message);

// Fetches and dispatches pending messages without waiting, at most
// `maxCount` of them when it is positive, until the queue is empty otherwise.
// Returns false when the quit message was met (it is consumed; the caller
// decides how the program ends), true otherwise.
bool PumpPendingMessages(int maxCount);

// Number of posted messages waiting (timers and the quit message not counted).
int PendingMessageCount();

// Timers. A window timer is identified by (window, id); SetTimer on an existing
// one restarts it. With window 0 a new id is made and returned. A timer fires
// at most once per fetch, however late; its interval restarts when it fires.
uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t intervalMs, TimerProc proc = {});
bool KillTimer(WindowHandle window, uintptr_t id);
// Milliseconds until the next timer is due (0 when one is due now), -1 when no timer runs.
int64_t MillisecondsToNextTimer();

// The clock of timers and message times, in milliseconds. Tests install their
// own to make timers due at will; null restores the steady clock.
void SetMessageClock(std::function<int64_t()> clock);
int64_t MessageClockNow();

// A message-filter hook: called with each message that a modal loop (dialog,
// message box, menu: the filter code says which) or the main loop (code 0)
// offers; returns true when it took the message.
using MessageFilterHook = std::function<bool(int code, const Message& message)>;
// Installs a hook (newest first) and returns its id for removal.
int SetMessageFilterHook(MessageFilterHook hook);
bool RemoveMessageFilterHook(int hookId);
// Offers a message to the hooks; true when one took it.
bool CallMessageFilter(const Message& message, int code);

// The loop services posted messages itself while it waits in the toolkit; at
// other times (the toolkit runs a loop of its own, such as a native modal box)
// the backend calls this to deliver what is due: posted messages and timers,
// but not the quit message. Does nothing while an error from a callback waits
// to be raised. Returns the number of messages delivered.
int ServiceQueueFromToolkit(int maxCount);
// True while one of our own fetches is waiting inside the toolkit.
bool IsFetchWaitingInToolkit();

// Marks a loop that the toolkit runs for itself (a native modal box, a popup
// menu) while it lasts: even when it was entered from inside one of our
// fetches, the backend must service the queue during it.
class ToolkitModalScope {
 public:
  ToolkitModalScope();
  ~ToolkitModalScope();
  ToolkitModalScope(const ToolkitModalScope&) = delete;
  ToolkitModalScope& operator=(const ToolkitModalScope&) = delete;

 private:
  int saved_;
};

void ResetMessageQueue();

}  // namespace platform::win
