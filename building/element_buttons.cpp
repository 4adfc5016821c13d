/*
 * Paints one push button straight onto a device context, working inwards: black outline, two-tone
 * edge, face, symbol and last the focus dots. The sunken look swaps the two edge colours, fills
 * the face from a tile and shifts the symbol. The caller holds the tile and passes it in for each
 * draw; a null tile gives a plain face instead. Rectangles are half-open, so the last pixel drawn
 * lies at right - 1 and bottom - 1.
 */
#include "building/element_buttons.h"

#include <algorithm>

#include "platform/gdi/gdi_objects.h"

namespace building {

namespace element_buttons {
namespace gdi = platform::gdi;

namespace {

// A line from (x0, y0) to (x1, y1), both ends drawn.
void Line(gdi::Dc& dc, gdi::ColorRef colour, int x0, int y0, int x1, int y1) {
  gdi::GdiHandle old = gdi::SelectObject(dc, gdi::CreatePen(gdi::PS_SOLID, 1, colour));
  gdi::MoveToEx(dc, x0, y0, nullptr);
  gdi::LineTo(dc, x1, y1);
  // LineTo leaves out its end point, so that pixel is set by hand; without it the outline's
  // bottom-right corner would stay open.
  gdi::SetPixelV(dc, x1, y1, colour);
  gdi::SelectObject(dc, old);
}

// The one-pixel edges just inside `box`: top and left in one colour, bottom
// and right in the other.
void DrawEdges(gdi::Dc& dc, const gdi::Rect& box, gdi::ColorRef topLeft, gdi::ColorRef bottomRight) {
  const int l = box.left, t = box.top, r = box.right - 1, b = box.bottom - 1;
  Line(dc, bottomRight, l, b, r, b);
  Line(dc, bottomRight, r, t, r, b);
  // Stopping one pixel short leaves the top-right and bottom-left corners in the bottomRight
  // colour.
  Line(dc, topLeft, l, t, r - 1, t);
  Line(dc, topLeft, l, t, l, b - 1);
}

void DrawOutline(gdi::Dc& dc, const gdi::Rect& box) {
  const int l = box.left, t = box.top, r = box.right - 1, b = box.bottom - 1;
  Line(dc, kOutline, l, t, r, t);
  Line(dc, kOutline, r, t, r, b);
  Line(dc, kOutline, l, b, r, b);
  Line(dc, kOutline, l, t, l, b);
}

// Fills `area` with copies of the brush tile laid from its top-left corner.
void FillWithBrush(gdi::Dc& dc, const gdi::Rect& area, gdi::Dc* brush) {
  if (brush == nullptr) {
    gdi::FillRect(dc, area, gdi::CreateSolidBrush(kFace));
    return;
  }
  // Tiles at the right and bottom are cut to what is left, so nothing spills onto the edges: a
  // face of 24 by 20 takes three tiles across and three down, the last row 4 pixels high.
  for (int y = area.top; y < area.bottom; y += kBrushSize)
    for (int x = area.left; x < area.right; x += kBrushSize)
      gdi::BitBlt(dc, x, y, std::min(kBrushSize, area.right - x), std::min(kBrushSize, area.bottom - y), brush, 0,
                  0, gdi::SRCCOPY);
}

// A dotted rectangle around the symbol's text centred in `box`.
void DrawFocusAround(gdi::Dc& dc, const gdi::Rect& box, std::string_view symbol) {
  gdi::Size text;
  if (!gdi::GetTextExtentPoint32(dc, symbol, &text)) return;
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  // With a box from 0 to 24 and text 9 wide, cx is 12 and the text covers 8 to 16; l = 6 and r =
  // 18 leave one free column on each side. The clamps keep wide text's frame within the box.
  const int l = std::max(box.left, cx - text.cx / 2 - 2), r = std::min(box.right - 1, cx + (text.cx + 1) / 2 + 1);
  const int t = std::max(box.top, cy - text.cy / 2 - 1), b = std::min(box.bottom - 1, cy + (text.cy + 1) / 2);
  for (int x = l; x <= r; ++x) {
    if ((x - l) % 2 != 0) continue;
    gdi::SetPixelV(dc, x, t, kOutline);
    gdi::SetPixelV(dc, x, b, kOutline);
  }
  for (int y = t; y <= b; ++y) {
    if ((y - t) % 2 != 0) continue;
    gdi::SetPixelV(dc, l, y, kOutline);
    gdi::SetPixelV(dc, r, y, kOutline);
  }
}

}  // namespace

gdi::DcHandle CreateSelectionBrush() {
  gdi::DcHandle tile = gdi::CreateImageDc(kBrushSize, kBrushSize);
  if (tile == nullptr) return tile;
  // The even tile size lets the checkerboard run on unbroken from one tile to the next.
  for (int y = 0; y < kBrushSize; ++y)
    for (int x = 0; x < kBrushSize; ++x) gdi::SetPixelV(*tile, x, y, (x + y) % 2 == 0 ? kFace : kLight);
  return tile;
}

void DrawElementButton(gdi::Dc& dc, const gdi::Rect& area, std::string_view symbol, const ButtonLook& look,
                       gdi::Dc* selection) {
  // Outline and edge take two pixels from each side, so 4 is the least size that holds them. A 28
  // by 24 button keeps a face of 24 by 20.
  if (area.Width() < 4 || area.Height() < 4) return;
  const gdi::Rect inside{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
  const gdi::Rect face{inside.left + 1, inside.top + 1, inside.right - 1, inside.bottom - 1};
  DrawOutline(dc, area);
  if (look.sunken) {
    DrawEdges(dc, inside, kShadow, kLight);
    FillWithBrush(dc, face, selection);
  } else {
    DrawEdges(dc, inside, kLight, kShadow);
    gdi::FillRect(dc, face, gdi::CreateSolidBrush(kFace));
  }
  // The symbol moves one pixel down and right when the button is pressed in.
  gdi::Rect text = face;
  if (look.sunken) {
    ++text.left;
    ++text.top;
    ++text.right;
    ++text.bottom;
  }
  // An opaque background would paint a solid block behind the symbol and hide the checkerboard.
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, look.disabled ? kShadow : kOutline);
  gdi::DrawText(dc, symbol, &text, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  if (look.focused) DrawFocusAround(dc, text, symbol);
}

}  // namespace element_buttons

}  // namespace building
