// The state of a search run that every part of the program reads: whether a
// run is active, waits for the workbench, may be resumed, and whether the
// workbench's system differs from the program's copy.
#pragma once

#include <functional>
#include <string>

namespace confsearch {

struct SearchRunState {
  bool running = false;
  bool waitingForHost = false;
  bool hostStarted = false;  // "backend-active" went true since the wait began
  bool stepReady = false;
  bool canResume = false;
  bool systemChanged = true;
  std::string chiralityPattern;
  // Stops and restarts the main window's links that watch the workbench's
  // system while the program changes that system itself.
  std::function<void(bool)> watchSystemLinks;
};

SearchRunState& RunState();
void ResetRunState();

}  // namespace confsearch
