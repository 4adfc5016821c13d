// A request to stop the program that arrived as a signal (SIGTERM, SIGINT)
// while long work held the main loop: readers see it through their monitor's
// Cancel and end their read, so that the program can end.
#pragma once

namespace platform {

// Notes the request; safe to call from a signal handler.
void RequestStop();
// Whether a stop was requested since the start (or the last reset).
bool IsStopRequested();
// Forgets the request (tests).
void ResetStopRequest();

}  // namespace platform
