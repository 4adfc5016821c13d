/*
 * Keeps a table of watched descriptors and calls a watch's routine when its descriptor is ready.
 * Changes to the table are reported to the window backend, if there is one; without a backend,
 * PollDescriptorWatches does the waiting with poll(). Both ways of waiting can end in
 * DeliverDescriptorReady, which filters the events and runs the routine guarded. Routines may add,
 * change or remove watches, so ids are looked up again instead of keeping iterators across a call.
 */
#include "platform/win/descriptor_watch.h"

#include <poll.h>

#include <cerrno>
#include <map>

#include "platform/win/callback_errors.h"
#include "platform/win/window_system.h"

namespace platform::win {
namespace {

struct WatchRecord {
  int fd = -1;
  uint32_t events = 0;
  DescriptorRoutine routine;
};

struct WatchState {
  std::map<int, WatchRecord> watches;
  int nextId = 1;
};

WatchState& DescriptorWatchState() {
  static WatchState state;
  return state;
}

// Called after the table has changed, so a backend that looks the id up finds the new events, or
// no watch once it was removed.
void TellBackend(int id) {
  if (WindowBackend* backend = GetWindowBackend()) backend->DescriptorWatchChanged(id);
}

short PollEventsOf(uint32_t events) {
  short out = 0;
  if (events & kDescriptorReadable) out |= POLLIN;
  if (events & kDescriptorWritable) out |= POLLOUT;
  if (events & kDescriptorException) out |= POLLPRI;
  return out;
}

uint32_t ReadyOf(short revents, uint32_t watched) {
  uint32_t ready = 0;
  // A hang-up or an error makes a read or write return at once: the reader
  // learns of it by reading.
  if (revents & (POLLIN | POLLHUP | POLLERR)) ready |= kDescriptorReadable;
  if (revents & (POLLOUT | POLLERR)) ready |= kDescriptorWritable;
  if (revents & POLLPRI) ready |= kDescriptorException;
  // Drops what was not asked for: an error on a watch for writing only reports writable, not
  // readable.
  return ready & watched;
}

}  // namespace

int WatchDescriptor(int fd, uint32_t events, DescriptorRoutine routine) {
  WatchState& s = DescriptorWatchState();
  int id = s.nextId++;
  s.watches[id] = WatchRecord{fd, events, std::move(routine)};
  TellBackend(id);
  return id;
}

bool SetDescriptorWatchEvents(int id, uint32_t events) {
  auto it = DescriptorWatchState().watches.find(id);
  if (it == DescriptorWatchState().watches.end()) return false;
  if (it->second.events == events) return true;
  it->second.events = events;
  TellBackend(id);
  return true;
}

bool UnwatchDescriptor(int id) {
  if (DescriptorWatchState().watches.erase(id) == 0) return false;
  TellBackend(id);
  return true;
}

bool IsDescriptorWatched(int id) { return DescriptorWatchState().watches.count(id) != 0; }

std::vector<DescriptorWatch> DescriptorWatches() {
  std::vector<DescriptorWatch> out;
  for (const auto& [id, w] : DescriptorWatchState().watches) out.push_back(DescriptorWatch{id, w.fd, w.events});
  return out;
}

void DeliverDescriptorReady(int id, uint32_t ready) {
  auto it = DescriptorWatchState().watches.find(id);
  if (it == DescriptorWatchState().watches.end()) return;
  uint32_t events = ready & it->second.events;
  if (events == 0) return;
  // A copy: the routine may remove its watch (and so its own function).
  DescriptorRoutine routine = it->second.routine;
  GuardCallback([&] {
    if (routine) routine(events);
  });
}

bool PollDescriptorWatches(int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<int> ids;
  // A snapshot, because the routines run below may change the table. Paused watches are left out.
  for (const auto& [id, w] : DescriptorWatchState().watches) {
    if (w.events == 0) continue;
    fds.push_back(pollfd{w.fd, PollEventsOf(w.events), 0});
    ids.push_back(id);
  }
  if (fds.empty()) return false;
  int n;
  do {
    n = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
  } while (n < 0 && errno == EINTR);
  for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    // An earlier routine in this round may have removed this watch or changed its events.
    auto it = DescriptorWatchState().watches.find(ids[i]);
    if (it == DescriptorWatchState().watches.end()) continue;
    DeliverDescriptorReady(ids[i], ReadyOf(fds[i].revents, it->second.events));
    // The remaining descriptors stay ready, so a later poll reports them again.
    if (HasStoredCallbackError()) break;
  }
  // True means that a wait took place, even if it timed out with nothing delivered.
  return true;
}

void ResetDescriptorWatches() {
  // The ids are gathered first because the backend is told only after the table is empty.
  std::vector<int> ids;
  for (const auto& [id, w] : DescriptorWatchState().watches) ids.push_back(id);
  DescriptorWatchState() = WatchState{};
  for (int id : ids) TellBackend(id);
}

}  // namespace platform::win
