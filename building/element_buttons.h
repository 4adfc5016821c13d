// The buttons of the Element Table as the table draws them: a raised
// three-dimensional frame with the element's symbol in the middle; the
// default element's button sunken and filled with the selection brush, a
// checkerboard of light grey and white pixels; the focused button with a
// dotted rectangle around its symbol.
#pragma once

#include <string_view>

#include "platform/gdi/dc.h"
#include "building/building_namespace.h"

namespace building {

namespace element_buttons {

inline constexpr platform::gdi::ColorRef kFace = platform::gdi::Rgb(192, 192, 192);
inline constexpr platform::gdi::ColorRef kLight = platform::gdi::Rgb(255, 255, 255);
inline constexpr platform::gdi::ColorRef kShadow = platform::gdi::Rgb(128, 128, 128);
inline constexpr platform::gdi::ColorRef kOutline = platform::gdi::Rgb(0, 0, 0);
inline constexpr int kBrushSize = 8;

// The selection brush: an 8 by 8 tile whose rows alternate light grey and
// white pixels, each row the complement of the one above (grey first).
platform::gdi::DcHandle CreateSelectionBrush();

struct ButtonLook {
  bool sunken = false;    // the default element's button
  bool focused = false;
  bool disabled = false;
};

// Draws a button over the whole of `area` with its symbol; `selection` is
// the brush that fills a sunken button.
void DrawElementButton(platform::gdi::Dc& dc, const platform::gdi::Rect& area, std::string_view symbol,
                       const ButtonLook& look, platform::gdi::Dc* selection);

}  // namespace element_buttons

}  // namespace building
