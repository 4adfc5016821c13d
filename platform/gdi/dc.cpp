// The drawing calls: attribute bookkeeping common to every kind of device
// context, then the work handed to the surface (raster or metafile).
#include "platform/gdi/dc.h"

#include <algorithm>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

Dc::~Dc() = default;

// Starts with stock objects, so pen, brush, font and palette are selected before any caller
// chooses its own. No bitmap is selected here.
DcImpl::DcImpl(DcKind k) : kind(k) {
  st.pen = std::static_pointer_cast<Pen>(GetStockObject(BLACK_PEN));
  st.brush = std::static_pointer_cast<Brush>(GetStockObject(WHITE_BRUSH));
  st.font = std::static_pointer_cast<Font>(GetStockObject(SYSTEM_FONT));
  st.palette = std::static_pointer_cast<Palette>(GetStockObject(DEFAULT_PALETTE));
}

DcImpl::~DcImpl() = default;

// Turns a ColorRef into a 0xRRGGBB word, red in the high byte. A top byte of 0x01 marks a palette
// index in the low 16 bits: 0x01000003 gives entry 3 of the selected palette, or black when the
// palette has no such entry. With any other top byte the three channels are used directly and the
// flag is dropped.
std::uint32_t DcImpl::ResolveRgb(ColorRef color) const {
  if ((color >> 24) == 0x01) {
    const std::uint32_t index = color & 0xFFFF;
    if (st.palette && index < st.palette->entries.size()) {
      const auto& e = st.palette->entries[index];
      return (std::uint32_t(e.red) << 16) | (std::uint32_t(e.green) << 8) | e.blue;
    }
    return 0;
  }
  return (std::uint32_t(RedOf(color)) << 16) | (std::uint32_t(GreenOf(color)) << 8) | BlueOf(color);
}

// Accepts the object. A false answer would make SelectObject return null and leave the selections
// as they were.
bool DcImpl::OnSelect(const GdiHandle&) { return true; }

namespace {

// The cast is unchecked: the calls here rely on every Dc being a DcImpl, so a class derived from
// Dc alone must not reach them.
DcImpl& D(Dc& dc) { return static_cast<DcImpl&>(dc); }

// Orders the corners so that the surface receives left <= right and top <= bottom, whichever way
// round the caller gave them: (9, 2, 4, 7) becomes (4, 2, 9, 7).
Rect Normalised(int left, int top, int right, int bottom) {
  return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

}  // namespace

DcKind GetDcKind(const Dc& dc) { return static_cast<const DcImpl&>(dc).kind; }

// Works in two passes over the object's kind: the first picks up the current selection, the second
// stores the new one. The returned handle shares ownership, so the replaced object stays alive for
// a caller that wants to select it back.
GdiHandle SelectObject(Dc& dc, const GdiHandle& object) {
  if (!object) return nullptr;
  DcImpl& d = D(dc);
  GdiHandle previous;
  switch (object->Kind()) {
    case ObjectKind::Pen: previous = d.st.pen; break;
    case ObjectKind::Brush: previous = d.st.brush; break;
    case ObjectKind::Font: previous = d.st.font; break;
    case ObjectKind::Palette: previous = d.st.palette; break;
    case ObjectKind::Bitmap:
      if (d.kind != DcKind::Memory) return nullptr;
      previous = d.st.bitmap;
      break;
  }
  // Asked before anything is stored, so a refusal leaves the old selection in force.
  if (!d.OnSelect(object)) return nullptr;
  switch (object->Kind()) {
    case ObjectKind::Pen: d.st.pen = std::static_pointer_cast<Pen>(object); break;
    case ObjectKind::Brush: d.st.brush = std::static_pointer_cast<Brush>(object); break;
    case ObjectKind::Font: d.st.font = std::static_pointer_cast<Font>(object); break;
    case ObjectKind::Palette: d.st.palette = std::static_pointer_cast<Palette>(object); break;
    case ObjectKind::Bitmap: d.st.bitmap = std::static_pointer_cast<Bitmap>(object); break;
  }
  return previous;
}

// The cast back to Palette holds because SelectObject returns the previous object of the same kind
// as the one passed in, or null.
PaletteHandle SelectPalette(Dc& dc, const PaletteHandle& palette, bool /*forceBackground*/) {
  return std::static_pointer_cast<Palette>(SelectObject(dc, palette));
}

std::uint32_t RealizePalette(Dc& dc) {
  D(dc).Noted(Note::Realize);
  return 0;
}

bool UpdateColors(Dc&) { return true; }

// Resolves through the selected palette, then repacks the 0xRRGGBB word as a ColorRef, whose
// channel order differs.
ColorRef GetNearestColor(Dc& dc, ColorRef color) {
  const std::uint32_t rgb = D(dc).ResolveRgb(color);
  return Rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

GdiHandle GetCurrentObject(Dc& dc, ObjectKind kind) {
  const DcState& st = D(dc).st;
  switch (kind) {
    case ObjectKind::Pen: return st.pen;
    case ObjectKind::Brush: return st.brush;
    case ObjectKind::Font: return st.font;
    case ObjectKind::Palette: return st.palette;
    case ObjectKind::Bitmap: return st.bitmap;
  }
  return nullptr;
}

BitmapHandle GetSelectedBitmap(Dc& dc) { return D(dc).st.bitmap; }

// Body of a plain attribute setter; it expects the parameters to be named dc and value, and it
// returns from the function. Noted is called after the field is stored and only when the value
// really changed, so setting the same value twice notifies once.
#define QL_SETTER(Type, field, note)        \
  DcImpl& d = D(dc);                        \
  const Type old = d.st.field;              \
  d.st.field = value;                       \
  if (old != value) d.Noted(Note::note);    \
  return old;

ColorRef SetTextColor(Dc& dc, ColorRef value) { QL_SETTER(ColorRef, textColor, TextColor) }
ColorRef GetTextColor(Dc& dc) { return D(dc).st.textColor; }
ColorRef SetBkColor(Dc& dc, ColorRef value) { QL_SETTER(ColorRef, bkColor, BkColor) }
ColorRef GetBkColor(Dc& dc) { return D(dc).st.bkColor; }
// An unknown mode answers 0 and leaves both the attribute and the notification alone; the same
// holds for SetROP2 and SetPolyFillMode.
int SetBkMode(Dc& dc, int value) {
  if (value != TRANSPARENT && value != OPAQUE) return 0;
  QL_SETTER(int, bkMode, BkMode)
}
int GetBkMode(Dc& dc) { return D(dc).st.bkMode; }
int SetROP2(Dc& dc, int value) {
  if (value < R2_BLACK || value > R2_WHITE) return 0;
  QL_SETTER(int, rop2, Rop2)
}
int GetROP2(Dc& dc) { return D(dc).st.rop2; }
int SetPolyFillMode(Dc& dc, int value) {
  if (value != ALTERNATE && value != WINDING) return 0;
  QL_SETTER(int, polyFillMode, PolyFill)
}
unsigned SetTextAlign(Dc& dc, unsigned value) { QL_SETTER(unsigned, textAlign, TextAlign) }

#undef QL_SETTER

// Unlike the attribute setters, the origin calls notify even when the value stays the same. The
// clip is kept in device coordinates, so moving an origin does not move it.
bool SetWindowOrgEx(Dc& dc, int x, int y, Point* old) {
  DcImpl& d = D(dc);
  if (old) *old = d.st.windowOrg;
  d.st.windowOrg = {x, y};
  d.Noted(Note::WindowOrg);
  return true;
}

bool GetWindowOrgEx(Dc& dc, Point* origin) {
  if (origin) *origin = D(dc).st.windowOrg;
  return origin != nullptr;
}

bool SetViewportOrgEx(Dc& dc, int x, int y, Point* old) {
  DcImpl& d = D(dc);
  if (old) *old = d.st.viewportOrg;
  d.st.viewportOrg = {x, y};
  d.Noted(Note::ViewportOrg);
  return true;
}

bool GetViewportOrgEx(Dc& dc, Point* origin) {
  if (origin) *origin = D(dc).st.viewportOrg;
  return origin != nullptr;
}

// The old extent is handed out even when the new one is refused. A zero in either direction is
// refused and changes nothing.
bool SetWindowExtEx(Dc& dc, int cx, int cy, Size* old) {
  DcImpl& d = D(dc);
  if (old) *old = d.st.windowExt;
  if (cx == 0 || cy == 0) return false;
  d.st.windowExt = {cx, cy};
  d.Noted(Note::WindowExt);
  return true;
}

// Converts the rectangle to device coordinates with the origins in force now, then intersects it
// with the clip already there; without one, the rectangle becomes the clip. Repeated calls can
// therefore only shrink the clip until ResetClip or RestoreDC. The hook receives the logical
// rectangle before intersection, not the stored result.
int IntersectClipRect(Dc& dc, int left, int top, int right, int bottom) {
  DcImpl& d = D(dc);
  const Rect logical = Normalised(left, top, right, bottom);
  const Point a = d.ToDevice({logical.left, logical.top});
  const Point b = d.ToDevice({logical.right, logical.bottom});
  Rect r{a.x, a.y, b.x, b.y};
  if (d.st.hasClip) {
    r = {std::max(r.left, d.st.clip.left), std::max(r.top, d.st.clip.top),
         std::min(r.right, d.st.clip.right), std::min(r.bottom, d.st.clip.bottom)};
  }
  // An empty result is stored as a zero rectangle with hasClip still set. That means nothing may
  // be drawn, whereas a cleared hasClip means there is no limit, so the two must not be confused.
  if (r.IsEmpty()) r = {0, 0, 0, 0};
  d.st.hasClip = true;
  d.st.clip = r;
  d.OnIntersectClip(logical);
  return r.IsEmpty() ? 1 : 2;
}

// Clears only the flag. The old rectangle stays in st.clip, so code must test hasClip before
// reading it.
int ResetClip(Dc& dc) {
  D(dc).st.hasClip = false;
  return 2;
}

// Adds the logical offset straight to the device rectangle, which works because the mapping
// between the two only shifts by the origins and never scales.
int OffsetClipRgn(Dc& dc, int dx, int dy) {
  DcImpl& d = D(dc);
  if (!d.st.hasClip) return 2;
  d.st.clip = {d.st.clip.left + dx, d.st.clip.top + dy, d.st.clip.right + dx, d.st.clip.bottom + dy};
  d.OnOffsetClip(dx, dy);
  return d.st.clip.IsEmpty() ? 1 : 2;
}

// Starts from the clip, or from the device's resolution when there is none, and works in device
// coordinates until the final conversion. The answer tells whether the box is empty even when the
// caller passes no rectangle.
int GetClipBox(Dc& dc, Rect* box) {
  DcImpl& d = D(dc);
  Rect device;
  if (d.st.hasClip) {
    device = d.st.clip;
  } else {
    device = {0, 0, d.DeviceCaps(HORZRES), d.DeviceCaps(VERTRES)};
  }
  // Cuts the box to the bitmap's own area: a clip from -5 to 50 across a bitmap 32 wide is
  // reported as 0 to 32. Metafiles are left out of this step.
  if (d.kind != DcKind::Metafile && d.st.bitmap) {
    const BitmapInfo info = GetBitmapInfo(*d.st.bitmap);
    device = {std::max(device.left, 0), std::max(device.top, 0), std::min(device.right, info.width),
              std::min(device.bottom, info.height)};
  }
  const Point a = d.ToLogical({device.left, device.top});
  const Point b = d.ToLogical({device.right, device.bottom});
  if (box) *box = {a.x, a.y, b.x, b.y};
  return device.IsEmpty() ? 1 : 2;
}

// Pushes a copy of the whole state. The level returned is the new stack depth, so the first save
// answers 1 and RestoreDC accepts that number.
int SaveDC(Dc& dc) {
  DcImpl& d = D(dc);
  d.saved.push_back(d.st);
  d.OnSaveDc();
  return static_cast<int>(d.saved.size());
}

bool RestoreDC(Dc& dc, int level) {
  DcImpl& d = D(dc);
  const int depth = static_cast<int>(d.saved.size());
  // A negative level counts back from the top: with three saved states, -1 gives 3 and -2 gives 2.
  // Zero, and anything outside 1 to depth, is refused without touching the state.
  const int target = level < 0 ? depth + level + 1 : level;
  if (target < 1 || target > depth) return false;
  d.st = d.saved[static_cast<std::size_t>(target - 1)];
  // Drops the restored level together with those above it, so a level can be restored once only:
  // restoring 2 out of 3 leaves one saved state.
  d.saved.resize(static_cast<std::size_t>(target - 1));
  // The hook is given the relative form whatever the caller used: restoring level 2 at depth 3
  // passes -2. It runs after the state has been replaced.
  d.OnRestoreDc(target - depth - 1);
  return true;
}

bool MoveToEx(Dc& dc, int x, int y, Point* old) {
  DcImpl& d = D(dc);
  if (old) *old = d.st.current;
  d.st.current = {x, y};
  d.Noted(Note::MoveTo);
  return true;
}

bool GetCurrentPositionEx(Dc& dc, Point* position) {
  if (position) *position = D(dc).st.current;
  return position != nullptr;
}

// The current position moves to the end point before the surface draws, so the next LineTo
// continues from there even if this one reports failure.
bool LineTo(Dc& dc, int x, int y) {
  DcImpl& d = D(dc);
  const Point from = d.st.current;
  d.st.current = {x, y};
  ++d.counts.lines;
  return d.DoLineTo(from, {x, y});
}

// Takes all its points from the array; the current position is neither read nor moved, and the
// same goes for PolyBezier.
bool Polyline(Dc& dc, const Point* points, int count) {
  if (!points || count < 2) return false;
  ++D(dc).counts.polylines;
  return D(dc).DoPolyline(points, count);
}

// Accepts 4, 7, 10 and so on points, one start and three for each segment. Curves are counted
// together with the polylines.
bool PolyBezier(Dc& dc, const Point* points, int count) {
  if (!points || count < 4 || (count - 1) % 3 != 0) return false;
  ++D(dc).counts.polylines;
  return D(dc).DoPolyBezier(points, count);
}

bool Polygon(Dc& dc, const Point* points, int count) {
  if (!points || count < 2) return false;
  ++D(dc).counts.polygons;
  return D(dc).DoPolygon(points, count);
}

bool Rectangle(Dc& dc, int left, int top, int right, int bottom) {
  ++D(dc).counts.rectangles;
  return D(dc).DoRectangle(Normalised(left, top, right, bottom));
}

bool Ellipse(Dc& dc, int left, int top, int right, int bottom) {
  ++D(dc).counts.ellipses;
  return D(dc).DoEllipse(Normalised(left, top, right, bottom));
}

bool Arc(Dc& dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
         int yEnd) {
  ++D(dc).counts.arcs;
  return D(dc).DoArc(ArcKind::Arc, Normalised(left, top, right, bottom), {xStart, yStart}, {xEnd, yEnd});
}

bool Chord(Dc& dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
           int yEnd) {
  ++D(dc).counts.arcs;
  return D(dc).DoArc(ArcKind::Chord, Normalised(left, top, right, bottom), {xStart, yStart},
                     {xEnd, yEnd});
}

bool Pie(Dc& dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
         int yEnd) {
  ++D(dc).counts.arcs;
  return D(dc).DoArc(ArcKind::Pie, Normalised(left, top, right, bottom), {xStart, yStart}, {xEnd, yEnd});
}

// Borrows the brush and raster operation slots for one PatBlt and puts both back afterwards, so
// the caller's state is unchanged on return. A null brush fails, while a BS_NULL brush succeeds
// without drawing.
bool FillRect(Dc& dc, const Rect& rect, const BrushHandle& brush) {
  if (!brush) return false;
  if (brush->log.style == BS_NULL) return true;
  const int rop2 = SetROP2(dc, R2_COPYPEN);
  const GdiHandle oldBrush = SelectObject(dc, brush);
  const bool ok = PatBlt(dc, rect.left, rect.top, rect.Width(), rect.Height(), PATCOPY);
  SelectObject(dc, oldBrush);
  SetROP2(dc, rop2);
  return ok;
}

ColorRef SetPixel(Dc& dc, int x, int y, ColorRef color) {
  ++D(dc).counts.pixels;
  return D(dc).DoSetPixel({x, y}, color);
}

bool SetPixelV(Dc& dc, int x, int y, ColorRef color) {
  ++D(dc).counts.pixels;
  return D(dc).DoSetPixel({x, y}, color) != CLR_INVALID;
}

ColorRef GetPixel(Dc& dc, int x, int y) { return D(dc).DoGetPixel({x, y}); }

// The counters go up when a drawing call is made, not when it succeeds. Polyline, PolyBezier and
// Polygon count only after their arguments pass. FillRect and the block transfers add nothing.
DrawCounts GetDrawCounts(const Dc& dc) { return static_cast<const DcImpl&>(dc).counts; }

bool PatBlt(Dc& dc, int x, int y, int width, int height, std::uint32_t rop) {
  return D(dc).DoPatBlt({x, y, x + width, y + height}, rop);
}

bool BitBlt(Dc& dest, int x, int y, int width, int height, Dc* source, int xSource, int ySource,
            std::uint32_t rop) {
  return StretchBlt(dest, x, y, width, height, source, xSource, ySource, width, height, rop);
}

// The missing source is tested before the empty size, so an operation that needs a source fails
// without one even for a zero-sized target. A metafile is refused as a source. Negative sizes are
// passed on as reversed rectangles: x 10 with width -4 runs from 10 to 6.
bool StretchBlt(Dc& dest, int x, int y, int width, int height, Dc* source, int xSource,
                int ySource, int widthSource, int heightSource, std::uint32_t rop) {
  if (RopUsesSource(rop) && !source) return false;
  if (width == 0 || height == 0) return true;
  DcImpl* src = source ? &D(*source) : nullptr;
  if (src && src->kind == DcKind::Metafile) return false;
  return D(dest).DoStretchBlt({x, y, x + width, y + height}, src,
                              {xSource, ySource, xSource + widthSource, ySource + heightSource}, rop);
}

// Rebuilds a packed DIB from two separate pointers that carry no lengths. The header alone decides
// how much is read, so info must hold the header and the whole colour table, and bits must hold
// every row of the image, even if only a part is drawn.
int StretchDIBits(Dc& dc, int x, int y, int width, int height, int xSource, int ySource,
                  int widthSource, int heightSource, const void* bits, const void* info,
                  int usage, std::uint32_t rop) {
  if (!bits || !info || usage != DIB_RGB_COLORS) return 0;
  // Join header, colour table and rows into one block so the checks of the
  // packed form apply.
  const auto* header = static_cast<const std::uint8_t*>(info);
  // Assembled byte by byte, so info needs no particular alignment.
  const std::uint32_t headerSize = header[0] | (header[1] << 8) | (header[2] << 16) |
                                   (std::uint32_t(header[3]) << 24);
  if (headerSize != 40 && headerSize != 12) return 0;
  DibView probe;
  // The header alone tells how long the colour table and the rows are.
  BitmapInfoHeader h;
  std::size_t tableBytes = 0;
  std::size_t rowsBytes = 0;
  if (headerSize == 40) {
    h = ReadInfoHeader(header);
    if (h.compression != BI_RGB) return 0;
    std::size_t entries = 0;
    if (h.bitCount <= 8) {
      // A clrUsed of 0 means a full table: 256 entries, or 1024 bytes, at 8 bits. A larger count
      // is capped here so the copy never reads past a full table.
      const std::size_t most = std::size_t(1) << h.bitCount;
      entries = h.clrUsed ? std::min<std::size_t>(h.clrUsed, most) : most;
    }
    tableBytes = entries * 4;
  } else {
    h.width = header[4] | (header[5] << 8);
    h.height = header[6] | (header[7] << 8);
    h.bitCount = static_cast<std::uint16_t>(header[10] | (header[11] << 8));
    // The short header has no entry count, so the table is always full, with 3 bytes an entry: 6
    // bytes at 1 bit.
    tableBytes = h.bitCount <= 8 ? (std::size_t(1) << h.bitCount) * 3 : 0;
  }
  if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 24 && h.bitCount != 32)
    return 0;
  // Bounds the size before it is used to compute how many bytes to copy. A negative height is
  // allowed and means top-down rows. StretchPackedDib parses the result again, with a tighter
  // limit of 32767.
  if (h.width <= 0 || h.height == 0 || h.width > 65535 || h.height > 65535 || h.height < -65535) return 0;
  rowsBytes = static_cast<std::size_t>(DibStride(h.width, h.bitCount)) *
              static_cast<std::size_t>(h.height < 0 ? -h.height : h.height);
  if (DibStride(h.width, h.bitCount) <= 0) return 0;
  PackedDib packed(headerSize + tableBytes + rowsBytes);
  std::copy_n(header, headerSize + tableBytes, packed.begin());
  std::copy_n(static_cast<const std::uint8_t*>(bits), rowsBytes, packed.begin() + headerSize + tableBytes);
  return StretchPackedDib(dc, x, y, width, height, xSource, ySource, widthSource, heightSource, packed, rop);
}

// Parses the block first, so nothing reaches the surface for a malformed DIB. Zero sizes draw
// nothing and answer 0, the same as failure. The answer is capped at the number of rows the DIB
// has.
int StretchPackedDib(Dc& dc, int x, int y, int width, int height, int xSource, int ySource,
                     int widthSource, int heightSource, std::span<const std::uint8_t> dib,
                     std::uint32_t rop) {
  DibView view;
  if (!ParseDib(dib, &view, nullptr)) return 0;
  const int rows = view.header.height < 0 ? -view.header.height : view.header.height;
  // Bottom-up DIBs count the source rectangle from the bottom row; turn it
  // into top-down coordinates.
  int top = ySource;
  // With 100 rows, a source of 20 rows starting 10 from the bottom begins at 100 - (10 + 20) = 70
  // from the top.
  if (view.header.height > 0) top = rows - (ySource + heightSource);
  if (width == 0 || height == 0 || widthSource == 0 || heightSource == 0) return 0;
  if (!D(dc).DoStretchDib({x, y, x + width, y + height},
                          {xSource, top, xSource + widthSource, top + heightSource}, view, rop))
    return 0;
  return std::min(rows, std::abs(heightSource));
}

bool TextOut(Dc& dc, int x, int y, std::string_view text) {
  ++D(dc).counts.texts;
  return D(dc).DoTextOut({x, y}, 0, nullptr, text);
}

bool ExtTextOut(Dc& dc, int x, int y, unsigned options, const Rect* rect, std::string_view text) {
  ++D(dc).counts.texts;
  return D(dc).DoTextOut({x, y}, options, rect, text);
}

// Measures the text as a single run without splitting lines; the height comes from the font alone,
// so an empty text still has a full line's height.
bool GetTextExtentPoint32(Dc& dc, std::string_view text, Size* size) {
  if (!size) return false;
  const LogFont& font = SelectedFont(D(dc));
  size->cx = MeasureTextWidth(font, text);
  size->cy = MeasureFont(font).height;
  return true;
}

std::string GetTextFace(Dc& dc, int count) {
  if (count <= 0) return {};
  std::string face = ChosenFontFace(SelectedFont(D(dc)));
  // Leaves room for a terminator as a C buffer would: with count 5, "Arial" becomes "Aria".
  if (face.size() >= static_cast<size_t>(count)) face.resize(static_cast<size_t>(count - 1));
  return face;
}

bool GetTextMetrics(Dc& dc, TextMetrics* metrics) {
  if (!metrics) return false;
  const FontMetricsInfo info = MeasureFont(SelectedFont(D(dc)));
  metrics->height = info.height;
  metrics->ascent = info.ascent;
  metrics->descent = info.descent;
  metrics->averageCharWidth = info.averageWidth;
  metrics->maxCharWidth = info.maxWidth;
  metrics->externalLeading = info.leading;
  return true;
}

namespace {

// Cuts at LF, CR or CR LF, the pair counting as one break: "a\r\nb" gives "a" and "b". A break at
// the very end adds an empty last line, so the result has at least one entry. In single mode the
// text stays whole, breaks included. The pieces are views into text and must not outlive it.
std::vector<std::string_view> SplitLines(std::string_view text, bool single) {
  std::vector<std::string_view> lines;
  if (single) {
    lines.push_back(text);
    return lines;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Greedy word wrap of one line into pieces no wider than `width`.
void WrapLine(const LogFont& font, std::string_view line, int width,
              std::vector<std::string_view>* out) {
  while (!line.empty()) {
    if (MeasureTextWidth(font, line) <= width) {
      out->push_back(line);
      return;
    }
    std::size_t cut = std::string_view::npos;
    // Remembers the last space whose prefix still fits and stops at the first one that does not.
    // Starting at 1 keeps a leading space from being chosen as the cut.
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == ' ' && MeasureTextWidth(font, line.substr(0, i)) <= width) cut = i;
      else if (line[i] == ' ') break;
    }
    // Not even the first word fits, so it is kept whole and sticks out past the width; words are
    // never split. Without this fallback there would be no cut to make.
    if (cut == std::string_view::npos) {
      const std::size_t space = line.find(' ');
      cut = space == std::string_view::npos ? line.size() : space;
    }
    out->push_back(line.substr(0, cut));
    line.remove_prefix(cut);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
}

}  // namespace

// Splits, optionally wraps, then either measures or draws. With DT_CALCRECT only the right and
// bottom of the rectangle are changed and nothing is drawn. The answer is the height of all the
// lines, even if the rectangle is lower and clips some of them.
int DrawText(Dc& dc, std::string_view text, Rect* rect, unsigned format) {
  if (!rect) return 0;
  DcImpl& d = D(dc);
  const LogFont& font = SelectedFont(d);
  const FontMetricsInfo metrics = MeasureFont(font);
  std::vector<std::string_view> lines;
  for (std::string_view line : SplitLines(text, format & DT_SINGLELINE)) {
    if (format & DT_WORDBREAK) WrapLine(font, line, rect->Width(), &lines);
    else lines.push_back(line);
  }
  // Wrapping an empty text yields no pieces; one blank line keeps the height at a full line.
  if (lines.empty()) lines.push_back({});
  const int lineHeight = metrics.height;
  const int total = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (auto line : lines) widest = std::max(widest, MeasureTextWidth(font, line));
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }
  int y = rect->top;
  // Vertical placement applies to single-line text only. A 16-high line centred in a 40-high box
  // starts 12 below its top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->Height() - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
  }
  const bool clip = !(format & DT_NOCLIP);
  // Saving first lets the narrower clip be undone by the RestoreDC at the end; the two must stay
  // paired.
  if (clip) {
    SaveDC(dc);
    IntersectClipRect(dc, rect->left, rect->top, rect->right, rect->bottom);
  }
  // The loop computes each line's left edge itself, so the caller's alignment must be out of the
  // way or it would shift the text a second time.
  const unsigned align = SetTextAlign(dc, TA_TOP | TA_LEFT);
  for (auto line : lines) {
    const int w = MeasureTextWidth(font, line);
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (rect->Width() - w) / 2;
    else if (format & DT_RIGHT) x = rect->right - w;
    // A blank line is neither drawn nor counted but still moves y down.
    if (!line.empty()) {
      ++d.counts.texts;
      d.DoTextOut({x, y}, 0, nullptr, line);
    }
    y += lineHeight;
  }
  // Needed for the DT_NOCLIP path, where no saved state brings the alignment back.
  SetTextAlign(dc, align);
  if (clip) RestoreDC(dc, -1);
  return total;
}

int GetDeviceCaps(Dc& dc, int index) { return D(dc).DeviceCaps(index); }

}  // namespace platform::gdi
