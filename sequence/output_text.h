// The text of the workspace's output: what the engines report while they run
// and what scripts print. The output window shows it; until it is open the
// text is kept here.
#pragma once

#include <functional>
#include <string>

namespace sequence {

void AppendOutputText(const std::string& text);
const std::string& OutputText();
void ClearOutputText();

// Called with every appended piece (the output window installs it).
using OutputListener = std::function<void(const std::string& text)>;
void SetOutputListener(OutputListener listener);

}  // namespace sequence
