/*
 * Connects Tcl's event handling to the message loop through one shared NotifierState. A ready
 * descriptor goes through FileReady into Tcl's queue, and HandleFileEvent later calls the
 * procedure Tcl registered; a timer that fires makes Tcl service its events directly. When Tcl
 * itself waits, WaitForEvent runs the loop for it and turns serious errors into abandoned waits,
 * whose first error stays stored until TakeTclLoopError. InstallTclNotifier must come first, since
 * it supplies the function table and the thread that TclCallScope compares with.
 */
#include "shell/tcl_notifier.h"

#include <algorithm>
#include <map>
#include <thread>

#include "command/main_loop.h"
#include "core/error_frames.h"
#include "platform/win/descriptor_watch.h"
#include "platform/win/message_queue.h"
#include "shell/tcl_library.h"

namespace shell {

namespace win = platform::win;

namespace {

// The most queued messages that a wait which must not block handles.
constexpr int32_t kPollMessages = 100;

// A descriptor Tcl watches. While an event of it waits in Tcl's queue, the
// events already seen are not watched (the loop would wake for them again
// and again until Tcl reads).
struct FileHandler {
  // mask holds the events Tcl asked for, readyMask those already queued for it but not yet
  // delivered.
  int mask = 0;
  int readyMask = 0;
  Tcl_FileProc* proc = nullptr;
  ClientData clientData = nullptr;
  int watch = 0;
};

// Tcl's queue owns the event (allocated with Tcl's allocator); the header
// comes first.
struct FileHandlerEvent {
  Tcl_Event header;
  int fd;
};

struct NotifierState {
  const TclLibrary* tcl = nullptr;
  void (*abandonedHandler)() = nullptr;
  std::thread::id uiThread;
  std::map<int, FileHandler> handlers;
  uintptr_t timer = 0;
  bool abandoned = false;
  std::exception_ptr error;
  int callDepth = 0;
};

NotifierState& Notifier() {
  static NotifierState state;
  return state;
}

uint32_t WatchEventsOf(int mask) {
  uint32_t events = 0;
  if (mask & TCL_READABLE) events |= win::kDescriptorReadable;
  if (mask & TCL_WRITABLE) events |= win::kDescriptorWritable;
  if (mask & TCL_EXCEPTION) events |= win::kDescriptorException;
  return events;
}

int TclMaskOf(uint32_t events) {
  int mask = 0;
  if (events & win::kDescriptorReadable) mask |= TCL_READABLE;
  if (events & win::kDescriptorWritable) mask |= TCL_WRITABLE;
  if (events & win::kDescriptorException) mask |= TCL_EXCEPTION;
  return mask;
}

uint32_t Milliseconds(const Tcl_Time* time) {
  // Rounds up so that a wait never ends early: 1500 microseconds become 2 ms. The clamp makes a
  // negative time 0 and caps long ones at 2^30 ms, about 12 days.
  long long ms = static_cast<long long>(time->sec) * 1000 + (time->usec + 999) / 1000;
  return static_cast<uint32_t>(std::clamp<long long>(ms, 0, 1 << 30));
}

// A wait of Tcl that runs the workbench's loop ends with the next message.
void WakeTheWait() { win::PostMessage(0, win::WM_NULL, 0, 0); }

// Returning 0 keeps the event in Tcl's queue for a later pass; returning 1 lets Tcl remove and
// free it.
int HandleFileEvent(Tcl_Event* event, int flags) {
  if ((flags & TCL_FILE_EVENTS) == 0) return 0;
  int fd = reinterpret_cast<FileHandlerEvent*>(event)->fd;
  auto it = Notifier().handlers.find(fd);
  if (it == Notifier().handlers.end()) return 1;  // the handler went meanwhile
  FileHandler& h = it->second;
  // Tcl may have narrowed its mask since the event was queued, so only events it still wants are
  // delivered. If two events were queued for one descriptor, the first delivers both and the
  // second finds 0 here.
  int mask = h.readyMask & h.mask;
  h.readyMask = 0;
  win::SetDescriptorWatchEvents(h.watch, WatchEventsOf(h.mask));
  // The handler may delete itself: take what it needs first.
  Tcl_FileProc* proc = h.proc;
  ClientData data = h.clientData;
  if (mask != 0 && proc != nullptr) proc(data, mask);
  return 1;
}

void FileReady(int fd, uint32_t ready) {
  NotifierState& s = Notifier();
  auto it = s.handlers.find(fd);
  if (it == s.handlers.end()) return;
  FileHandler& h = it->second;
  // Keeps only what is wanted and not yet queued: with both reading and writing wanted and reading
  // already queued, a report of both leaves writing.
  int mask = TclMaskOf(ready) & h.mask & ~h.readyMask;
  if (mask == 0) return;
  h.readyMask |= mask;
  win::SetDescriptorWatchEvents(h.watch, WatchEventsOf(h.mask & ~h.readyMask));
  auto* event = reinterpret_cast<FileHandlerEvent*>(s.tcl->alloc(static_cast<unsigned int>(sizeof(FileHandlerEvent))));
  event->header.proc = HandleFileEvent;
  event->header.nextPtr = nullptr;
  event->fd = fd;
  s.tcl->queueEvent(&event->header, TCL_QUEUE_TAIL);
  // Inside Tcl_DoOneEvent the service call below does nothing, because Tcl's service mode is off;
  // the posted message ends that wait, and Tcl then takes the event from its queue.
  WakeTheWait();
  ServiceTclEvents();
}

// ---- The notifier's procedures ------------------------------------------------------------------

void SetTimer(const Tcl_Time* time) {
  NotifierState& s = Notifier();
  if (s.timer != 0) win::KillTimer(0, s.timer);
  s.timer = 0;
  if (time == nullptr) return;
  s.timer = win::SetTimer(0, 0, Milliseconds(time), [](win::WindowHandle, uint32_t, uintptr_t id, uint32_t) {
    win::KillTimer(0, id);
    // Forgotten before Tcl runs, because servicing may set the next timer.
    if (Notifier().timer == id) Notifier().timer = 0;
    ServiceTclEvents();
  });
}

// Answers 1 after a turn, 0 when a poll found no message, and -1 once waits are abandoned, which
// makes Tcl_DoOneEvent give up. A null time means no limit.
int WaitForEvent(const Tcl_Time* time) {
  NotifierState& s = Notifier();
  if (s.abandoned) return -1;
  bool handled = true;
  ErrorFrame frame;
  try {
    if (time != nullptr && time->sec == 0 && time->usec == 0) {
      handled = PumpMessages(kPollMessages) > 0;
    } else {
      // The turn ends with the next message, or when the time is up.
      uintptr_t timeout = 0;
      // The callback is empty because the timer's message alone ends the turn.
      if (time != nullptr) timeout = win::SetTimer(0, 0, Milliseconds(time), [](win::WindowHandle, uint32_t, uintptr_t, uint32_t) {});
      // A destructor kills the timer even when handling the message throws.
      struct KillTimeout {
        uintptr_t id;
        ~KillTimeout() {
          if (id != 0) win::KillTimer(0, id);
        }
      } kill{timeout};
      if (ProcessNextMessage() != 0) {
        // The quit message: the program ends once the scripts have unwound.
        SetErrorReporting(0);
        RaiseError(kQuitRequest);
      }
    }
  } catch (const NumberedError&) {
  } catch (...) {
    AbandonTclWaits(std::current_exception());
  }
  // Quit and resource errors end all waits; any other numbered error is dropped here and the turn
  // counts as handled.
  if (frame.errorFlag) {
    int32_t id = GetLastErrorId();
    if (id == kQuitRequest || IsResourceError(id)) AbandonTclWaits(std::make_exception_ptr(NumberedError{id}));
  }
  PopErrorFrame(1);
  // Checked again because the message just handled may have abandoned the waits.
  if (s.abandoned) return -1;
  return handled ? 1 : 0;
}

void CreateFileHandler(int fd, int mask, Tcl_FileProc* proc, ClientData clientData) {
  // A repeated call for the same descriptor updates its entry and keeps readyMask, so events still
  // queued stay unwatched.
  FileHandler& h = Notifier().handlers[fd];
  h.mask = mask;
  h.proc = proc;
  h.clientData = clientData;
  uint32_t events = WatchEventsOf(mask & ~h.readyMask);
  if (h.watch != 0 && win::IsDescriptorWatched(h.watch)) {
    win::SetDescriptorWatchEvents(h.watch, events);
  } else {
    // The callback captures the number, not the entry, which may be erased before it runs.
    h.watch = win::WatchDescriptor(fd, events, [fd](uint32_t ready) { FileReady(fd, ready); });
  }
}

void DeleteFileHandler(int fd) {
  auto it = Notifier().handlers.find(fd);
  if (it == Notifier().handlers.end()) return;
  win::UnwatchDescriptor(it->second.watch);
  // Events still queued for this descriptor are discarded by HandleFileEvent when it finds no
  // entry.
  Notifier().handlers.erase(it);
}

ClientData InitNotifier() { return &Notifier(); }
void FinalizeNotifier(ClientData) {}
// Any thread: the message wakes the loop of the user-interface thread.
void AlertNotifier(ClientData) { WakeTheWait(); }
void ServiceModeHook(int) {}

}  // namespace

void InstallTclNotifier(const TclLibrary& tcl, void (*abandoned)()) {
  NotifierState& s = Notifier();
  s.tcl = &tcl;
  s.abandonedHandler = abandoned;
  s.uiThread = std::this_thread::get_id();
  Tcl_NotifierProcs procs{};
  procs.setTimerProc = SetTimer;
  procs.waitForEventProc = WaitForEvent;
  procs.createFileHandlerProc = CreateFileHandler;
  procs.deleteFileHandlerProc = DeleteFileHandler;
  procs.initNotifierProc = InitNotifier;
  procs.finalizeNotifierProc = FinalizeNotifier;
  procs.alertNotifierProc = AlertNotifier;
  procs.serviceModeHookProc = ServiceModeHook;
  tcl.setNotifier(&procs);
}

void AbandonTclWaits(std::exception_ptr error) {
  NotifierState& s = Notifier();
  if (!s.error && error) s.error = error;
  bool was = s.abandoned;
  // Set before the handler is called, so a nested call from it cannot run the handler twice.
  s.abandoned = true;
  if (!was && s.abandonedHandler != nullptr) s.abandonedHandler();
}

bool AreTclWaitsAbandoned() { return Notifier().abandoned; }

std::exception_ptr TakeTclLoopError() {
  NotifierState& s = Notifier();
  std::exception_ptr error = s.error;
  s.error = nullptr;
  s.abandoned = false;
  return error;
}

void ServiceTclEvents() {
  NotifierState& s = Notifier();
  if (s.tcl == nullptr) return;
  // Makes IsInsideTclCall true, so that an exit or panic handler may throw the TclUnwind caught
  // below.
  TclCallScope scope;
  try {
    s.tcl->serviceAll();
  } catch (const TclUnwind&) {
    AbandonTclWaits(std::current_exception());
  }
}

// The decision is stored so that the destructor undoes exactly what was counted; other threads
// leave the counter alone.
TclCallScope::TclCallScope() : counted_(std::this_thread::get_id() == Notifier().uiThread) {
  if (counted_) ++Notifier().callDepth;
}

TclCallScope::~TclCallScope() {
  if (counted_) --Notifier().callDepth;
}

bool IsInsideTclCall() { return Notifier().callDepth > 0 && std::this_thread::get_id() == Notifier().uiThread; }

void ResetTclNotifierState() {
  NotifierState& s = Notifier();
  s.abandoned = false;
  s.error = nullptr;
  s.timer = 0;
}

}  // namespace shell
