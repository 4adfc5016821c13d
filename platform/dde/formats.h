// Data formats of conversations: the standard text format and formats
// registered by name.
//
// A registered format is known inside one process by its number and between
// processes by its name: the wire carries the name, and the receiver turns it
// back into its own number. The same name (compared without regard to ASCII
// letter case) always gives the same number within a process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dde {

inline constexpr uint32_t CF_TEXT = 1;
// Registered formats are numbered from here up to 0xFFFF.
inline constexpr uint32_t kFirstRegisteredFormat = 0xC000;
inline constexpr uint32_t kLastRegisteredFormat = 0xFFFF;
// The longest format name.
inline constexpr size_t kMaxFormatName = 255;

// The number of the format called `name`, registering it when new. 0 when the
// name is empty, longer than kMaxFormatName, holds a zero byte, or when every
// number of the range is taken. Safe to call from any thread.
uint32_t RegisterFormat(std::string_view name);

// The registered name of a format (as first registered); empty for standard
// formats and for numbers that were never registered.
std::string FormatName(uint32_t format);

}  // namespace platform::dde
