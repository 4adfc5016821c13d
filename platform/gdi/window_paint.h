// Painting a window with the drawing calls: WM_PAINT handlers bracket their
// drawing with BeginPaint and EndPaint and draw into the device context they
// get, which draws onto the window's surface. The surface is an image of the
// window's client size, kept between paints (what is not drawn again stays);
// the toolkit shows it after each WM_PAINT, and tests read it back.
#pragma once

#include "platform/gdi/dc.h"
#include "platform/win/window_types.h"

namespace platform::gdi {

struct PaintStruct {
  Dc* dc = nullptr;
  // The client area (the whole surface is painted again).
  Rect paint;
};

// Starts painting a live window whose client area is at least 1 x 1: the
// surface takes the client size (the old picture stays where it fits) and
// the context starts with the default objects, colours and origins. Null
// for a dead window or an empty client area.
Dc* BeginPaint(platform::win::WindowHandle window, PaintStruct* paint);
// Ends it: every object selected during the paint is deselected.
void EndPaint(platform::win::WindowHandle window, PaintStruct* paint);

// The colour of a surface pixel as last painted; CLR_INVALID outside it or
// for a window never painted.
ColorRef GetWindowSurfacePixel(platform::win::WindowHandle window, int x, int y);
bool HasWindowSurface(platform::win::WindowHandle window);

// Forgets every surface (tests; surfaces of destroyed windows go by themselves).
void ResetWindowSurfaces();

}  // namespace platform::gdi
