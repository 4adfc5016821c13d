#include "sequence/output_text.h"

namespace sequence {

namespace {

struct OutputState {
  std::string text;
  OutputListener listener;
};

OutputState& State() {
  static OutputState state;
  return state;
}

}  // namespace

void AppendOutputText(const std::string& text) {
  State().text += text;
  if (State().listener) State().listener(text);
}

const std::string& OutputText() { return State().text; }

void ClearOutputText() { State().text.clear(); }

void SetOutputListener(OutputListener listener) { State().listener = std::move(listener); }

}  // namespace sequence
