// Numbers as the search program writes and reads them: the general format
// ("." as the decimal point, no thousands separator, no trailing zeros) and
// conversions that round a fraction to the nearest whole number, halves to
// the even neighbour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace confsearch {

// A single-precision value: at most seven significant digits; the exponent
// form below 0.0001 and from 10 000 000 up (0.5, 12345, 1E-05, 1.234568E+07).
std::string GeneralText(float value);
// A double: at most fifteen significant digits, the exponent form below 0.0001
// and from 1E+15 up (0.100000001490116).
std::string GeneralText(double value);
std::string GeneralText(int64_t value);

// The text (surrounding blanks allowed) as a decimal number with an optional
// exponent; nothing when it is no number.
std::optional<double> ParseReal(std::string_view text);
// The text as a whole number within [low, high]: a fraction is rounded, halves
// to the even neighbour (2.5 gives 2, 3.5 gives 4); nothing when it is no
// number or outside the range.
std::optional<int64_t> ParseWhole(std::string_view text, int64_t low, int64_t high);
std::optional<int16_t> ParseInt16(std::string_view text);
std::optional<int32_t> ParseInt32(std::string_view text);
// A real kept in single precision; nothing also when it overflows.
std::optional<float> ParseSingle(std::string_view text);

std::string_view Trim(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
std::string UpperCase(std::string_view text);

}  // namespace confsearch
