// Rows of character cells: text on a grid of cells of one width (the rows of
// a sequence alignment), every cell with its own text and background colour,
// drawn in one call per row rather than one text call per letter.
#pragma once

#include <string_view>

#include "platform/gdi/dc.h"

namespace platform::gdi {

// Draws letters[i] in cell i, whose box is (x + i cellWidth, y) to
// (x + (i + 1) cellWidth, y + cellHeight): the box is filled with backs[i]
// and the letter drawn in texts[i] in the selected font, its top-left corner
// at (box left, y + textTop). The clip holds; the raster operation and the
// background mode do not apply. False for a surface that cannot be drawn.
bool DrawCellRow(Dc& dc, int x, int y, int cellWidth, int cellHeight, int textTop, std::string_view letters,
                 const ColorRef* texts, const ColorRef* backs);

}  // namespace platform::gdi
