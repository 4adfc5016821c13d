// Device contexts: one drawing interface over an RGB image, a memory bitmap,
// a metafile being recorded and a printer page.
//
// The calls keep the meanings the drawing code expects: boxes exclude their
// right and bottom edges, a line excludes its end pixel, text is placed by
// its top-left corner unless the alignment says otherwise, one-pixel pens may
// be dotted or dashed and every pen and brush obeys the binary raster
// operation (SetROP2). Coordinates are logical: device = logical - window
// origin + viewport origin. Surfaces draw without antialiasing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/gdi/dib.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/gdi_types.h"

namespace platform::gdi {

class Dc {
 public:
  virtual ~Dc();
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;

 protected:
  Dc() = default;
};

using DcHandle = std::unique_ptr<Dc>;

enum class DcKind { Image, Memory, Metafile, Printer };

// A device context over an RGB image of its own (a window's surface or a
// back buffer), filled white. Null for a size below 1 x 1.
DcHandle CreateImageDc(int width, int height);
// Resizes the image of an image DC; the old picture is kept where it fits.
bool ResizeImageDc(Dc& dc, int width, int height);
// A memory DC like `reference` (or like the screen for null), holding a 1 x 1
// monochrome bitmap until another bitmap is selected.
DcHandle CreateCompatibleDC(Dc* reference);
DcKind GetDcKind(const Dc& dc);

// Bitmaps made for a DC: colour, unless the DC is a memory DC holding a
// monochrome bitmap, which gives monochrome (as the drawing code expects).
BitmapHandle CreateCompatibleBitmap(Dc& dc, int width, int height);
// A 24-bit DIB section; `header` gives width and height (bit count 24).
BitmapHandle CreateDIBSection(Dc* dc, const BitmapInfoHeader& header);

// Object selection. Answers the previous object of the same kind, or null
// when the object cannot be selected (a bitmap into anything but a memory DC,
// a null handle).
GdiHandle SelectObject(Dc& dc, const GdiHandle& object);
PaletteHandle SelectPalette(Dc& dc, const PaletteHandle& palette, bool forceBackground);
// On a true-colour surface there is nothing to map: answers 0.
std::uint32_t RealizePalette(Dc& dc);
// Nothing to remap on a true-colour surface; answers true.
bool UpdateColors(Dc& dc);
// Colours as the device shows them: palette indexes resolved, flags removed.
ColorRef GetNearestColor(Dc& dc, ColorRef color);
GdiHandle GetCurrentObject(Dc& dc, ObjectKind kind);

// Attributes; each setter answers the previous value.
ColorRef SetTextColor(Dc& dc, ColorRef color);
ColorRef GetTextColor(Dc& dc);
ColorRef SetBkColor(Dc& dc, ColorRef color);
ColorRef GetBkColor(Dc& dc);
int SetBkMode(Dc& dc, int mode);
int GetBkMode(Dc& dc);
int SetROP2(Dc& dc, int rop2);
int GetROP2(Dc& dc);
int SetPolyFillMode(Dc& dc, int mode);
unsigned SetTextAlign(Dc& dc, unsigned align);

// Coordinates and clipping.
bool SetWindowOrgEx(Dc& dc, int x, int y, Point* old);
bool GetWindowOrgEx(Dc& dc, Point* origin);
bool SetViewportOrgEx(Dc& dc, int x, int y, Point* old);
bool GetViewportOrgEx(Dc& dc, Point* origin);
// Recorded by metafiles (their frame); no scaling on the other surfaces.
bool SetWindowExtEx(Dc& dc, int cx, int cy, Size* old);
// Clip rectangles are logical; answers the region kind (1 empty, 2 simple).
int IntersectClipRect(Dc& dc, int left, int top, int right, int bottom);
// Removes the clip (the whole surface becomes drawable).
int ResetClip(Dc& dc);
// Moves the clip rectangle by (dx, dy) logical units; no clip stays none.
int OffsetClipRgn(Dc& dc, int dx, int dy);
// The clip box in logical coordinates; answers 1 when it is empty, else 2.
int GetClipBox(Dc& dc, Rect* box);
// Saves the attributes, selections, origins and clip; answers the level.
int SaveDC(Dc& dc);
// Restores level `level` (negative: relative, -1 the last saved).
bool RestoreDC(Dc& dc, int level);

// Lines and shapes.
bool MoveToEx(Dc& dc, int x, int y, Point* old);
bool GetCurrentPositionEx(Dc& dc, Point* position);
bool LineTo(Dc& dc, int x, int y);
bool Polyline(Dc& dc, const Point* points, int count);
// count = 1 + 3k: a start point and k cubic segments (two control points and
// an end point each).
bool PolyBezier(Dc& dc, const Point* points, int count);
bool Polygon(Dc& dc, const Point* points, int count);
bool Rectangle(Dc& dc, int left, int top, int right, int bottom);
bool Ellipse(Dc& dc, int left, int top, int right, int bottom);
// Elliptic arcs inside the box, counter-clockwise from the ray towards the
// start point to the ray towards the end point.
bool Arc(Dc& dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
         int yEnd);
bool Chord(Dc& dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
           int yEnd);
bool Pie(Dc& dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
         int yEnd);
// Fills with the brush, ignoring the pen and the raster operation.
bool FillRect(Dc& dc, const Rect& rect, const BrushHandle& brush);

// Pixels. SetPixel answers the colour set, CLR_INVALID outside the surface or
// the clip; GetPixel answers CLR_INVALID there (and on metafiles).
ColorRef SetPixel(Dc& dc, int x, int y, ColorRef color);
bool SetPixelV(Dc& dc, int x, int y, ColorRef color);
ColorRef GetPixel(Dc& dc, int x, int y);

// Block transfers. A monochrome source is drawn in the destination's text
// colour (0 bits) and background colour (1 bits); a colour source becomes
// monochrome by equality with the source's background colour (white).
bool PatBlt(Dc& dc, int x, int y, int width, int height, std::uint32_t rop);
bool BitBlt(Dc& dest, int x, int y, int width, int height, Dc* source, int xSource, int ySource,
            std::uint32_t rop);
bool StretchBlt(Dc& dest, int x, int y, int width, int height, Dc* source, int xSource,
                int ySource, int widthSource, int heightSource, std::uint32_t rop);
// Draws the rectangle (xSource, ySource, widthSource, heightSource) of a DIB
// given as its info header (and colour table) and its rows. For bottom-up
// DIBs ySource counts from the bottom row. Answers the number of scan lines
// drawn, 0 on failure.
int StretchDIBits(Dc& dc, int x, int y, int width, int height, int xSource, int ySource,
                  int widthSource, int heightSource, const void* bits, const void* info,
                  int usage, std::uint32_t rop);
// The same for a packed DIB in one block.
int StretchPackedDib(Dc& dc, int x, int y, int width, int height, int xSource, int ySource,
                     int widthSource, int heightSource, std::span<const std::uint8_t> dib,
                     std::uint32_t rop);

// Text, in the selected font. Bytes are UTF-8 when valid, else Latin-1.
bool TextOut(Dc& dc, int x, int y, std::string_view text);
bool ExtTextOut(Dc& dc, int x, int y, unsigned options, const Rect* rect, std::string_view text);
// Lines end at CR LF or LF. Answers the height of the text.
int DrawText(Dc& dc, std::string_view text, Rect* rect, unsigned format);
bool GetTextExtentPoint32(Dc& dc, std::string_view text, Size* size);

struct TextMetrics {
  std::int32_t height = 0;
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
  std::int32_t averageCharWidth = 0;
  std::int32_t maxCharWidth = 0;
  std::int32_t externalLeading = 0;
};
bool GetTextMetrics(Dc& dc, TextMetrics* metrics);
// The face name of the font that draws for the selected font: its own face
// when the machine has that font, else the face put in its place; at most
// count - 1 characters, as a buffer of `count` would hold.
std::string GetTextFace(Dc& dc, int count);

int GetDeviceCaps(Dc& dc, int index);

// The bitmap selected into a memory DC (or the image of an image DC).
BitmapHandle GetSelectedBitmap(Dc& dc);

}  // namespace platform::gdi
