#include "platform/files/stop_request.h"

#include <csignal>

namespace platform {

namespace {
volatile std::sig_atomic_t g_stopRequested = 0;
}  // namespace

void RequestStop() { g_stopRequested = 1; }
bool IsStopRequested() { return g_stopRequested != 0; }
void ResetStopRequest() { g_stopRequested = 0; }

}  // namespace platform
