#include "platform/text/format_text.h"

#include <cstdio>

namespace platform {

int FormatToSinkV(const char* format, va_list args, void (*sink)(void* context, const char* text, size_t length),
                  void* context) {
  if (format == nullptr) format = "";
  // Most texts are a line: they are formatted once, on the stack; a longer
  // one is formatted again into a room of its size.
  char line[512];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  if (n >= static_cast<int>(sizeof line)) {
    std::string wide(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(wide.data(), wide.size(), format, again);
    sink(context, wide.data(), static_cast<size_t>(n));
  } else if (n > 0) {
    sink(context, line, static_cast<size_t>(n));
  }
  va_end(again);
  return n;
}

int AppendFormatV(std::string* out, const char* format, va_list args) {
  return FormatToSinkV(
      format, args,
      [](void* context, const char* text, size_t length) { static_cast<std::string*>(context)->append(text, length); },
      out);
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
