// printf-style formatting into a std::string: the one formatter of every
// layer (status and box texts, the log, stream records, the engines' reports).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform {

// Formats the arguments and appends the text to *out, the text whole however
// long. A null format is an empty one. Returns what vsnprintf returns: the
// length of the text, or a negative number when the C library cannot apply
// the format (an encoding error), and then *out is left as it was.
int AppendFormatV(std::string* out, const char* format, va_list args);

// Formats the arguments and hands the whole text to sink(context, text,
// length) in one call (not at all when it is empty or the format cannot be
// applied), without a string of its own for a line: for writers that copy the
// text on themselves. Returns what AppendFormatV returns.
int FormatToSinkV(const char* format, va_list args, void (*sink)(void* context, const char* text, size_t length),
                  void* context);

// The formatted text, whole; empty for a null format or an encoding error.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);

// The formatted text cut to at most `limit` bytes: for texts that go where
// only so much fits (a status line, a box, a line of the log).
std::string FormatTextV(const char* format, va_list args, size_t limit);

}  // namespace platform
