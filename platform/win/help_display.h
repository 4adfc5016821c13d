// Showing help: a help file, optionally at a topic.
//
// The program names a help file and a command; a viewer shows it. Until a
// toolkit installs its viewer, requests are only recorded (tests read them).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::win {

inline constexpr unsigned HELP_CONTEXT = 0x0001;
inline constexpr unsigned HELP_QUIT = 0x0002;
inline constexpr unsigned HELP_CONTENTS = 0x0003;
inline constexpr unsigned HELP_INDEX = 0x0003;
inline constexpr unsigned HELP_KEY = 0x0101;
inline constexpr unsigned HELP_FINDER = 0x000B;

struct HelpRequest {
  std::string file;   // the help file (a path)
  unsigned command = HELP_CONTENTS;
  uintptr_t data = 0;   // the context number of HELP_CONTEXT
  std::string topic;    // a topic or key word (HELP_KEY, an HTML topic)
};

// Shows the request; returns false when it cannot be shown.
using HelpViewer = std::function<bool(const HelpRequest& request)>;

// Installs a viewer (empty: only record); returns the previous.
HelpViewer SetHelpViewer(HelpViewer viewer);

// Records the request and hands it to the viewer. HELP_QUIT closes what the
// viewer opened and always succeeds without a viewer.
bool ShowHelp(const HelpRequest& request);

// The requests made so far (oldest first).
const std::vector<HelpRequest>& HelpRequests();

void ResetHelpDisplay();

}  // namespace platform::win
