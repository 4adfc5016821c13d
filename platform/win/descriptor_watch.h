// Watches on file descriptors, served by the user-interface thread's loop.
//
// A library that keeps its own connections (the X connection of an embedded
// toolkit, a pipe of a helper) asks to hear when a descriptor is ready; the
// loop that waits for messages then waits for the descriptor too and calls
// the watch's routine on the user-interface thread, from inside its fetch
// (GetMessage, PeekMessage) or a toolkit loop. The routine runs guarded
// (callback_errors.h): what it throws is raised again by the fetch.
//
// A watch stays until it is removed: windows and the queue may be reset
// around it (tests), and a backend installed later takes it up. A watch
// whose events are 0 is paused: the descriptor is not looked at until its
// events are set again (a reader that cannot read now keeps the loop from
// waking for it over and over).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::win {

inline constexpr uint32_t kDescriptorReadable = 0x1;
inline constexpr uint32_t kDescriptorWritable = 0x2;
inline constexpr uint32_t kDescriptorException = 0x4;

// Called with the events that are ready (a subset of the watched ones).
using DescriptorRoutine = std::function<void(uint32_t ready)>;

// Starts watching `fd` for `events`; returns the watch's id (never 0).
int WatchDescriptor(int fd, uint32_t events, DescriptorRoutine routine);
// Changes the events watched (0 pauses the watch). False for an unknown id.
bool SetDescriptorWatchEvents(int id, uint32_t events);
// Stops the watch. False for an unknown id. A routine may remove its own watch.
bool UnwatchDescriptor(int id);
bool IsDescriptorWatched(int id);

// ---- For the loop and the backends ----------------------------------------------------------

struct DescriptorWatch {
  int id = 0;
  int fd = -1;
  uint32_t events = 0;
};
std::vector<DescriptorWatch> DescriptorWatches();
// Runs the routine of watch `id` for `ready`, guarded; nothing when the id
// is unknown or none of its watched events is ready.
void DeliverDescriptorReady(int id, uint32_t ready);
// Without a backend: waits up to `timeoutMs` (negative: without limit) until
// a watched descriptor is ready, and delivers what is ready. False when no
// descriptor is watched (nothing was waited for).
bool PollDescriptorWatches(int timeoutMs);

// Forgets every watch (tests of this module).
void ResetDescriptorWatches();

}  // namespace platform::win
