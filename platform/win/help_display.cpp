#include "platform/win/help_display.h"

#include <sys/stat.h>

#include <fstream>

namespace platform::win {
namespace {

struct HelpState {
  HelpViewer viewer;
  std::vector<HelpRequest> requests;
};

HelpState& HelpDisplayState() {
  static HelpState state;
  return state;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWith(const std::string& text, const char* end) {
  const std::string e(end);
  if (text.size() < e.size()) return false;
  for (size_t i = 0; i < e.size(); ++i) {
    char c = text[text.size() - e.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != e[i]) return false;
  }
  return true;
}

// The page the topic map gives `key`, relative to the map's folder; empty
// when the map does not name it.
std::string LookUpTopic(const std::string& folder, const std::string& key) {
  std::ifstream map(folder + kHelpTopicMap);
  std::string line;
  while (std::getline(map, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos || line.compare(0, tab, key) != 0 || tab != key.size()) continue;
    return line.substr(tab + 1);
  }
  return {};
}

}  // namespace

std::string ResolveHelpPage(const HelpRequest& request) {
  if (!IsRegularFile(request.file)) return {};
  if (!EndsWith(request.file, ".html") && !EndsWith(request.file, ".htm")) return request.file;
  std::string key;
  if (request.command == HELP_CONTEXT) key = std::to_string(request.data);
  else if (request.command == HELP_KEY) key = request.topic;
  else if (request.command == HELP_HELPONHELP) key = kHelpOnHelpTopic;
  if (key.empty()) return request.file;
  const size_t slash = request.file.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : request.file.substr(0, slash + 1);
  std::string target = LookUpTopic(folder, key);
  // The map names pages of its own folder only.
  const std::string pageName = target.substr(0, target.find('#'));
  if (pageName.empty() || pageName.find('/') != std::string::npos || pageName.find("..") != std::string::npos ||
      !IsRegularFile(folder + pageName))
    return request.file;
  return folder + target;
}

HelpViewer SetHelpViewer(HelpViewer viewer) {
  std::swap(HelpDisplayState().viewer, viewer);
  return viewer;
}

bool ShowHelp(const HelpRequest& request) {
  HelpRequest shown = request;
  if (request.command != HELP_QUIT) shown.page = ResolveHelpPage(request);
  HelpDisplayState().requests.push_back(shown);
  if (request.command != HELP_QUIT && shown.page.empty()) return false;
  if (!HelpDisplayState().viewer) return request.command == HELP_QUIT;
  HelpViewer viewer = HelpDisplayState().viewer;
  return viewer(shown);
}

const std::vector<HelpRequest>& HelpRequests() { return HelpDisplayState().requests; }

void ResetHelpDisplay() { HelpDisplayState() = HelpState{}; }

}  // namespace platform::win
