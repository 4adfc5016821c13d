#include "sequence/output_text.h"

namespace sequence {

namespace {

struct OutputState {
  std::string text;
  OutputListener listener;
};

OutputState& Output() {
  static OutputState state;
  return state;
}

}  // namespace

void AppendOutputText(const std::string& text) {
  Output().text += text;
  if (Output().listener) Output().listener(text);
}

const std::string& OutputText() { return Output().text; }

void ClearOutputText() { Output().text.clear(); }

void SetOutputListener(OutputListener listener) { Output().listener = std::move(listener); }

}  // namespace sequence
