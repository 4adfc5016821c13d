// The fonts the machine has.
#pragma once

#include <string>
#include <vector>

namespace platform::gdi {

// The faces of the fonts the machine has (names of at most 31 bytes).
std::vector<std::string> ListFontFaces();

}  // namespace platform::gdi
