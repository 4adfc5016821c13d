// The Unicode characters that the Symbol font draws at its codes 32 to 255
// (made by tools/fonts/make_symbol_table.pl).
#pragma once

#include "view/view_namespace.h"

namespace view {

// UTF-8 texts by code - 32; empty where the font's encoding defines none.
extern const char* const kSymbolFontUnicode[224];

}  // namespace view
