#include "platform/text/format_text.h"

#include <cstdio>

namespace platform {

int AppendFormatV(std::string* out, const char* format, va_list args) {
  if (format == nullptr) format = "";
  // Most texts are a line: they are formatted once, on the stack; a longer
  // one is formatted again straight into its room at the end of *out.
  char line[512];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  if (n >= static_cast<int>(sizeof line)) {
    const size_t start = out->size();
    out->resize(start + static_cast<size_t>(n) + 1);
    std::vsnprintf(out->data() + start, static_cast<size_t>(n) + 1, format, again);
    out->resize(start + static_cast<size_t>(n));
  } else if (n > 0) {
    out->append(line, static_cast<size_t>(n));
  }
  va_end(again);
  return n;
}

std::string FormatTextV(const char* format, va_list args) {
  std::string text;
  AppendFormatV(&text, format, args);
  return text;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  return text;
}

std::string FormatTextV(const char* format, va_list args, size_t limit) {
  std::string text = FormatTextV(format, args);
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace platform
