#pragma once
// A numbered message formatted into a string, for texts that are built up
// from several messages before they are shown.
#include <cstdint>
#include <string>

#include "core/error_frames.h"
#include "core/core_namespace.h"

namespace core {

// Message `id` formatted with its arguments (at most 999 characters).
inline std::string NumberedText(int32_t id, ...) {
  char text[1000];
  __builtin_va_list args;
  __builtin_va_start(args, id);
  FormatMessageV(id, text, args);
  __builtin_va_end(args);
  return text;
}

}  // namespace core
