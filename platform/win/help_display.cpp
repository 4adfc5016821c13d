#include "platform/win/help_display.h"

namespace platform::win {
namespace {

struct HelpState {
  HelpViewer viewer;
  std::vector<HelpRequest> requests;
};

HelpState& S() {
  static HelpState state;
  return state;
}

}  // namespace

HelpViewer SetHelpViewer(HelpViewer viewer) {
  std::swap(S().viewer, viewer);
  return viewer;
}

bool ShowHelp(const HelpRequest& request) {
  S().requests.push_back(request);
  if (!S().viewer) return request.command == HELP_QUIT;
  HelpViewer viewer = S().viewer;
  return viewer(request);
}

const std::vector<HelpRequest>& HelpRequests() { return S().requests; }

void ResetHelpDisplay() { S() = HelpState{}; }

}  // namespace platform::win
