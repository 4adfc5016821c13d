/*
 * Holds posted messages, a pending quit, timers and hooks in one process-wide state and hands out
 * one message at a time through TakeNext. A fetch runs the toolkit's events first, then raises an
 * error stored by a callback, and only then takes a message, which DispatchMessage passes to a
 * timer routine or a window procedure. The mutex guards the posted list, because other threads may
 * post; timers, hooks and the quit flag are used without it and belong to the user-interface
 * thread. The waitingInToolkit count decides who delivers: while it is above zero,
 * ServiceQueueFromToolkit leaves the queue to the waiting fetch.
 */
#include "platform/win/message_queue.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/win/callback_errors.h"
#include "platform/win/descriptor_watch.h"
#include "platform/win/window_internal.h"
#include "platform/win/window_system.h"

namespace platform::win {
namespace {

// `due` is an absolute time on the scale of MessageClockNow: an interval of 100 set at 1000 gives
// 1100. Without a routine the timer reaches the window's procedure as WM_TIMER.
struct TimerRecord {
  WindowHandle window = 0;
  uintptr_t id = 0;
  uint32_t interval = 0;
  TimerProc proc;
  int64_t due = 0;
};

// Everything that ResetMessageQueue throws away; what must outlive a reset sits in QueueModule.
struct QueueState {
  std::deque<Message> posted;
  bool quitPending = false;
  int quitCode = 0;
  std::vector<TimerRecord> timers;
  // Starts at 1 because SetTimer returns 0 for failure.
  uintptr_t nextThreadTimerId = 1;
  std::vector<std::pair<int, MessageFilterHook>> hooks;  // newest first
  int nextHookId = 1;
  // A count, not a flag, since a callback run by the toolkit may start a fetch of its own.
  int waitingInToolkit = 0;
};

struct QueueModule {
  QueueState state;
  std::function<int64_t()> clock;  // kept across resets: the test owns it
  // Other threads post too: the posted list is guarded, and they learn which
  // thread is the user-interface thread from the first fetch.
  std::mutex postedMutex;
  // The default id means that no thread is known yet; PostMessage then treats its caller as the
  // user-interface thread.
  std::atomic<std::thread::id> uiThread{};
};

QueueModule& MessageQueueModule() {
  static QueueModule module;
  return module;
}
QueueState& MessageQueueState() { return MessageQueueModule().state; }

int64_t SteadyNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The time keeps the low 32 bits of the clock, so it wraps after about 49.7 days of milliseconds.
Message MakeMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  Message m;
  m.window = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<uint32_t>(MessageClockNow());
  return m;
}

// Lets the toolkit run its pending events, counting the time as one of our
// fetches waiting in it, and raises what its callbacks stored.
class WaitingInToolkit {
 public:
  // Counted by constructor and destructor so that the count also drops when the backend call
  // throws.
  WaitingInToolkit() { ++MessageQueueState().waitingInToolkit; }
  ~WaitingInToolkit() { --MessageQueueState().waitingInToolkit; }
};

void RunToolkitPending() {
  if (MessageQueueModule().uiThread.load() == std::thread::id{}) MessageQueueModule().uiThread.store(std::this_thread::get_id());
  if (WindowBackend* backend = GetWindowBackend()) {
    WaitingInToolkit waiting;
    backend->ProcessPendingEvents();
  } else {
    // Without a toolkit the watched descriptors are looked at here.
    PollDescriptorWatches(0);
  }
  // Throws before the caller reaches TakeNext, so an error costs no queued message.
  RethrowStoredCallbackError();
}

// The pointer goes into the timer vector: adding or erasing a timer can invalidate it, so it must
// not be kept across a call to user code.
TimerRecord* FindTimer(WindowHandle window, uintptr_t id) {
  for (TimerRecord& t : MessageQueueState().timers)
    if (t.window == window && t.id == id) return &t;
  return nullptr;
}

// The next message in delivery order, taken or left in place.
bool TakeNext(Message* out, bool remove) {
  QueueState& s = MessageQueueState();
  {
    // The lock covers the posted list alone and is released before the clock is read below.
    std::lock_guard<std::mutex> lock(MessageQueueModule().postedMutex);
    if (!s.posted.empty()) {
      *out = s.posted.front();
      if (remove) s.posted.pop_front();
      return true;
    }
  }
  // Reached only with no posted message left, so messages posted after PostQuitMessage are still
  // delivered before the quit.
  if (s.quitPending) {
    *out = MakeMessage(0, WM_QUIT, static_cast<WParam>(s.quitCode), 0);
    if (remove) s.quitPending = false;
    return true;
  }
  // The timer that has been due longest wins: at 1000, one due at 900 goes before one due at 950.
  // Equal times go to the earlier entry in the list.
  int64_t now = MessageClockNow();
  TimerRecord* due = nullptr;
  for (TimerRecord& t : s.timers)
    if (t.due <= now && (!due || t.due < due->due)) due = &t;
  if (!due) return false;
  *out = MakeMessage(due->window, WM_TIMER, due->id, 0);
  // Counts from now, not from the missed time: with an interval of 100, a timer due at 1100 but
  // fetched at 1350 is next due at 1450, and the ticks between are not made up.
  if (remove) due->due = now + due->interval;
  return true;
}

// A dead window answers 0, while a live one without a procedure gets the default handling.
LResult CallProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  bool alive = false;
  WindowProc proc = detail::ProcOf(window, &alive);
  if (!alive) return 0;
  if (!proc) return DefWindowProc(window, message, wParam, lParam);
  return proc(window, message, wParam, lParam);
}

}  // namespace

namespace detail {
// Posted messages for the window stay in the list; CallProc drops them when they are dispatched.
void QueueForgetWindow(WindowHandle window) {
  auto& timers = MessageQueueState().timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [window](const TimerRecord& t) { return t.window == window; }),
               timers.end());
}
}  // namespace detail

bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  std::thread::id ui = MessageQueueModule().uiThread.load();
  if (ui != std::thread::id{} && ui != std::this_thread::get_id()) {
    // From another thread: the window model is not ours to read here; a
    // message for a window that has gone is dropped when it is dispatched.
    Message m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    {
      std::lock_guard<std::mutex> lock(MessageQueueModule().postedMutex);
      MessageQueueState().posted.push_back(m);
    }
    // The lock is already released here, so the woken thread can take the message at once.
    if (WindowBackend* backend = GetWindowBackend()) backend->WakeUpFromAnyThread();
    return true;
  }
  if (window != 0 && !IsWindow(window)) return false;
  {
    std::lock_guard<std::mutex> lock(MessageQueueModule().postedMutex);
    MessageQueueState().posted.push_back(MakeMessage(window, message, wParam, lParam));
  }
  if (WindowBackend* backend = GetWindowBackend()) backend->WakeUp();
  return true;
}

LResult SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return CallProc(window, message, wParam, lParam);
}

// Quit is a flag, not a queue entry: a second call before it is fetched only replaces the exit
// code.
void PostQuitMessage(int exitCode) {
  MessageQueueState().quitPending = true;
  MessageQueueState().quitCode = exitCode;
  if (WindowBackend* backend = GetWindowBackend()) backend->WakeUp();
}

bool PeekMessage(Message* message, uint32_t remove) {
  RunToolkitPending();
  return TakeNext(message, remove == PM_REMOVE);
}

bool GetMessage(Message* message) {
  for (;;) {
    RunToolkitPending();
    if (TakeNext(message, true)) return message->message != WM_QUIT;
    // -1 (no timer) passes through std::min unchanged, while long waits are cut to 1 << 30 ms,
    // about 12 days, to fit an int. Waking early does no harm, as the loop computes the wait
    // again.
    int64_t wait = MillisecondsToNextTimer();
    if (WindowBackend* backend = GetWindowBackend()) {
      {
        WaitingInToolkit waiting;
        backend->WaitForEvents(static_cast<int>(std::min<int64_t>(wait, 1 << 30)));
      }
      RethrowStoredCallbackError();
      continue;
    }
    // Watched descriptors can bring something: wait for them until the next
    // timer is due (a test clock does not run by itself: then only without timers).
    if ((!MessageQueueModule().clock || wait < 0) && PollDescriptorWatches(static_cast<int>(std::min<int64_t>(wait, 1 << 30)))) {
      RethrowStoredCallbackError();
      continue;
    }
    // An installed clock does not advance while this thread sleeps, so sleeping until a timer is
    // due could go on for ever.
    if (wait < 0 || MessageQueueModule().clock)
      throw std::logic_error(
          "GetMessage: the queue is empty and nothing can arrive (no backend, no running timer)");
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
}

bool TranslateMessage(const Message&) { return false; }

LResult DispatchMessage(const Message& message) {
  if (message.message == WM_TIMER) {
    if (TimerRecord* t = FindTimer(message.window, message.wParam); t && t->proc) {
      // Called through a copy, because the routine may kill or restart its own timer and so
      // destroy the stored one while it runs.
      TimerProc proc = t->proc;
      proc(message.window, WM_TIMER, message.wParam, message.time);
      return 0;
    }
  }
  // A thread message that no timer routine took ends here.
  if (message.window == 0) return 0;
  return CallProc(message.window, message.message, message.wParam, message.lParam);
}

// Without a limit this returns only once nothing is pending, so a handler that posts a new message
// each time keeps it running. A limit of 3 dispatches at most three.
bool PumpPendingMessages(int maxCount) {
  for (int handled = 0; maxCount <= 0 || handled < maxCount; ++handled) {
    Message m;
    if (!PeekMessage(&m, PM_REMOVE)) return true;
    if (m.message == WM_QUIT) return false;
    TranslateMessage(m);
    DispatchMessage(m);
  }
  return true;
}

int PendingMessageCount() {
  std::lock_guard<std::mutex> lock(MessageQueueModule().postedMutex);
  return static_cast<int>(MessageQueueState().posted.size());
}

uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t intervalMs, TimerProc proc) {
  if (window != 0 && !IsWindow(window)) return 0;
  // The caller's id is ignored for thread timers, so each such call starts a new timer and cannot
  // restart an old one.
  if (window == 0) id = MessageQueueState().nextThreadTimerId++;
  int64_t due = MessageClockNow() + intervalMs;
  if (TimerRecord* t = FindTimer(window, id)) {
    t->interval = intervalMs;
    t->proc = std::move(proc);
    t->due = due;
  } else {
    MessageQueueState().timers.push_back(TimerRecord{window, id, intervalMs, std::move(proc), due});
  }
  // A fetch that is already waiting computed its wait without this timer; waking it makes it
  // compute again.
  if (WindowBackend* backend = GetWindowBackend()) backend->WakeUp();
  // Since 0 means failure, a window timer set with id 0 reports 1. Its record keeps id 0, which is
  // the id KillTimer has to be given.
  return window == 0 ? id : (id == 0 ? 1 : id);
}

bool KillTimer(WindowHandle window, uintptr_t id) {
  auto& timers = MessageQueueState().timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const TimerRecord& t) { return t.window == window && t.id == id; });
  if (it == timers.end()) return false;
  timers.erase(it);
  // A WM_TIMER already fetched but not yet dispatched must not run a killed timer's
  // routine; DispatchMessage looks the timer up, so nothing more is needed.
  return true;
}

int64_t MillisecondsToNextTimer() {
  if (MessageQueueState().timers.empty()) return -1;
  int64_t next = MessageQueueState().timers.front().due;
  for (const TimerRecord& t : MessageQueueState().timers) next = std::min(next, t.due);
  // An overdue timer gives 0, never a negative number that would read as "no timer": due 1200
  // gives 50 at 1150 and 0 at 1300.
  return std::max<int64_t>(0, next - MessageClockNow());
}

// Due times already stored are not converted, so timers set under the old clock are compared with
// the new one as they stand.
void SetMessageClock(std::function<int64_t()> clock) { MessageQueueModule().clock = std::move(clock); }

int64_t MessageClockNow() { return MessageQueueModule().clock ? MessageQueueModule().clock() : SteadyNow(); }

int SetMessageFilterHook(MessageFilterHook hook) {
  int id = MessageQueueState().nextHookId++;
  MessageQueueState().hooks.insert(MessageQueueState().hooks.begin(), {id, std::move(hook)});
  return id;
}

bool RemoveMessageFilterHook(int hookId) {
  auto& hooks = MessageQueueState().hooks;
  auto it = std::find_if(hooks.begin(), hooks.end(), [&](const auto& h) { return h.first == hookId; });
  if (it == hooks.end()) return false;
  hooks.erase(it);
  return true;
}

// Walks a copy of the list: a hook removed during the walk is still called in it, and one added
// first sees the next message.
bool CallMessageFilter(const Message& message, int code) {
  // A hook may remove itself or add others while it runs.
  auto hooks = MessageQueueState().hooks;
  for (auto& [id, hook] : hooks)
    if (hook && hook(code, message)) return true;
  return false;
}

int ServiceQueueFromToolkit(int maxCount) {
  // A waiting fetch takes the messages itself once the toolkit returns to it.
  if (MessageQueueState().waitingInToolkit > 0 || HasStoredCallbackError()) return 0;
  int handled = 0;
  while ((maxCount <= 0 || handled < maxCount) && !HasStoredCallbackError()) {
    Message m;
    // Looks before taking, so that a quit message stays pending for the loop that has to end.
    if (!TakeNext(&m, false) || m.message == WM_QUIT) break;
    TakeNext(&m, true);
    ++handled;
    GuardCallback([&] {
      if (!CallMessageFilter(m, MSGF_MESSAGEBOX)) DispatchMessage(m);
    });
  }
  return handled;
}

bool IsFetchWaitingInToolkit() { return MessageQueueState().waitingInToolkit > 0; }

// Zeroing the count makes ServiceQueueFromToolkit work inside a fetch: a count of 1 becomes 0 for
// the native loop and 1 again afterwards. Scopes must end in reverse order of their start, or a
// wrong count is restored.
ToolkitModalScope::ToolkitModalScope() : saved_(MessageQueueState().waitingInToolkit) { MessageQueueState().waitingInToolkit = 0; }
ToolkitModalScope::~ToolkitModalScope() { MessageQueueState().waitingInToolkit = saved_; }

// Keeps the installed clock, and makes the calling thread the user-interface thread without
// waiting for a fetch.
void ResetMessageQueue() {
  std::lock_guard<std::mutex> lock(MessageQueueModule().postedMutex);
  MessageQueueState() = QueueState{};
  MessageQueueModule().uiThread.store(std::this_thread::get_id());
}

}  // namespace platform::win
