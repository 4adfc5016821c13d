/*
 * Records GDI drawing calls as the little-endian 16-bit records of a Windows metafile, and reads
 * such metafiles back. Selections, state changes and shapes pass through Emit, which appends to
 * one byte buffer, while a reference-counted table mirrors the object slots a player will fill.
 * Closing the DC adds a window frame if none was set, the end record and the file header. Other
 * functions store private data as comment records, put a checksummed placeable header in front of
 * a finished metafile, and parse the bytes into records from which comments and shape counts can
 * be taken.
 */
#include <QImage>
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "platform/files/atomic_file.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/gdi/metafile.h"

namespace platform::gdi {

namespace {

// Clamps to the signed 16-bit range instead of wrapping, so an oversized coordinate stays on its
// own side: 40000 becomes 32767, and -1 becomes 0xFFFF.
std::uint16_t W(int v) {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(v, -32768, 32767)));
}
std::uint16_t Lo(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
std::uint16_t Hi(std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); }

// Packs bytes into words, low byte first, and pads an odd length with a zero byte. The bytes 1, 2,
// 3 become 0x0201 and 0x0003, so the true length has to be recorded separately.
void PutWords(std::vector<std::uint16_t>* out, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::uint16_t lo = bytes[i];
    const std::uint16_t hi = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    out->push_back(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
}

enum GdiSlot { kPen, kBrush, kFont, kPalette, kSlotKinds };

// A device context without a surface: its drawing hooks write records and widen the bounds instead
// of painting. Slots start at -1, meaning that nothing has been selected for that kind yet.
class MetafileDc : public DcImpl {
 public:
  MetafileDc() : DcImpl(DcKind::Metafile) { current_.fill(-1); }

  // Once set, Emit drops whatever is drawn later, so the buffer keeps ending with the end record.
  bool closed = false;
  std::vector<std::uint8_t> records;
  // Length of the longest record in words, with its size and function fields included. Finish
  // copies it into the header.
  std::uint32_t maxRecordWords = 0;
  // Set by a window origin or extent from the drawing code, and tells Finish not to add a frame.
  // Changes of the viewport do not count.
  bool windowSet = false;
  bool haveBounds = false;
  // Box around what was drawn, with right and bottom exclusive; it means nothing until haveBounds
  // is set. A first point (5, 7) gives {5, 7, 6, 8}.
  Rect bounds;

  // Appends one record: a 32-bit size in words, the function number, then the parameters. The size
  // counts its own two words and the function word, so a record with two parameters is 5 words, or
  // 10 bytes.
  void Emit(std::uint16_t function, const std::vector<std::uint16_t>& params) {
    if (closed) return;
    const std::uint32_t words = 3 + static_cast<std::uint32_t>(params.size());
    maxRecordWords = std::max(maxRecordWords, words);
    const std::size_t at = records.size();
    records.resize(at + 2 * static_cast<std::size_t>(words));
    std::uint8_t* p = records.data() + at;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(words >> (8 * i));
    p[4] = static_cast<std::uint8_t>(function);
    p[5] = static_cast<std::uint8_t>(function >> 8);
    for (std::size_t i = 0; i < params.size(); ++i) {
      p[6 + 2 * i] = static_cast<std::uint8_t>(params[i]);
      p[7 + 2 * i] = static_cast<std::uint8_t>(params[i] >> 8);
    }
  }

  void Touch(Point p) {
    if (!haveBounds) {
      bounds = {p.x, p.y, p.x + 1, p.y + 1};
      haveBounds = true;
      return;
    }
    bounds.left = std::min(bounds.left, p.x);
    bounds.top = std::min(bounds.top, p.y);
    bounds.right = std::max(bounds.right, p.x + 1);
    bounds.bottom = std::max(bounds.bottom, p.y + 1);
  }
  // Takes the last pixel inside the rectangle, because the point overload adds 1 again for the
  // exclusive edge.
  void Touch(const Rect& r) {
    Touch(Point{r.left, r.top});
    Touch(Point{r.right - 1, r.bottom - 1});
  }

  // Object table.
  int AllocateSlot() {
    for (std::size_t i = 0; i < refs_.size(); ++i) {
      if (refs_[i] == 0) {
        refs_[i] = 1;
        return static_cast<int>(i);
      }
    }
    refs_.push_back(1);
    maxObjects = std::max<std::uint16_t>(maxObjects, static_cast<std::uint16_t>(refs_.size()));
    return static_cast<int>(refs_.size()) - 1;
  }
  // Drops one reference and writes the delete record when the last one goes, which frees the slot
  // for reuse on both sides. A slot of -1 is ignored.
  void Release(int slot) {
    if (slot < 0) return;
    if (--refs_[static_cast<std::size_t>(slot)] == 0) Emit(META_DELETEOBJECT, {W(slot)});
  }
  // Highest number of slots in use at once, since the table grows only when no slot is free. The
  // header passes it to players, which size their object table by it.
  std::uint16_t maxObjects = 0;

  // Writes a create record and a select record for each selection, even if the same object is
  // selected again. The old object is released last, so it is never deleted while selected. With a
  // pen in slot 0, the next pen goes to slot 1, slot 0 is deleted, and the following create takes
  // slot 0 again.
  bool OnSelect(const GdiHandle& object) override {
    int kind;
    switch (object->Kind()) {
      case ObjectKind::Pen: {
        kind = kPen;
        const LogPen& log = static_cast<const Pen&>(*object).log;
        Emit(META_CREATEPENINDIRECT, {W(log.style), W(log.width), 0, Lo(log.color), Hi(log.color)});
        break;
      }
      case ObjectKind::Brush: {
        kind = kBrush;
        const LogBrush& log = static_cast<const Brush&>(*object).log;
        Emit(META_CREATEBRUSHINDIRECT, {W(log.style), Lo(log.color), Hi(log.color), 0});
        break;
      }
      case ObjectKind::Font: {
        kind = kFont;
        const LogFont& log = static_cast<const Font&>(*object).log;
        std::vector<std::uint16_t> p{W(log.height), W(log.width), W(log.escapement), W(log.orientation),
                                     W(log.weight)};
        const std::uint8_t flags[8] = {log.italic,       log.underline,     log.strikeOut, log.charSet,
                                       log.outPrecision, log.clipPrecision, log.quality,   log.pitchAndFamily};
        PutWords(&p, flags);
        std::array<std::uint8_t, 32> face{};
        // Copies at most 31 bytes, so the 32-byte zero-filled field keeps a terminating zero.
        std::copy_n(log.faceName.begin(), std::min<std::size_t>(log.faceName.size(), 31), face.begin());
        PutWords(&p, face);
        Emit(META_CREATEFONTINDIRECT, p);
        break;
      }
      case ObjectKind::Palette: {
        kind = kPalette;
        const auto& entries = static_cast<const Palette&>(*object).entries;
        std::vector<std::uint16_t> p{0x300, W(static_cast<int>(entries.size()))};
        for (const PaletteEntry& e : entries) {
          p.push_back(static_cast<std::uint16_t>(e.red | (e.green << 8)));
          p.push_back(static_cast<std::uint16_t>(e.blue | (e.flags << 8)));
        }
        Emit(META_CREATEPALETTE, p);
        break;
      }
      default: return false;  // a metafile holds no bitmap
    }
    const int slot = AllocateSlot();
    Emit(kind == kPalette ? META_SELECTPALETTE : META_SELECTOBJECT, {W(slot)});
    Release(current_[static_cast<std::size_t>(kind)]);
    current_[static_cast<std::size_t>(kind)] = slot;
    return true;
  }

  // The saved copy holds its own reference to each selected slot. An object replaced after the
  // save therefore stays undeleted, ready for the matching restore to select it again.
  void OnSaveDc() override {
    Emit(META_SAVEDC, {});
    for (int slot : current_)
      if (slot >= 0) ++refs_[static_cast<std::size_t>(slot)];
    saved_.push_back(current_);
  }

  // Takes a negative count of levels to go back. With three saved states, -2 pops the newest and
  // drops its references, then makes the second one current and leaves one saved. The restore
  // record comes first, so the player has already deselected the objects that the following delete
  // records remove.
  void OnRestoreDc(int relative) override {
    Emit(META_RESTOREDC, {W(relative)});
    const int count = std::min<int>(-relative, static_cast<int>(saved_.size()));
    for (int k = 1; k <= count; ++k) {
      const std::array<int, kSlotKinds> snapshot = saved_.back();
      saved_.pop_back();
      if (k < count) {
        for (int slot : snapshot) Release(slot);
      } else {
        for (int slot : current_) Release(slot);
        // The snapshot's references pass to the current selection, so the counts are not raised
        // here.
        current_ = snapshot;
      }
    }
  }

  // Metafile parameters run in the reverse order of the GDI call's arguments, so bottom comes
  // first and left last. The same holds for the other rectangle and y-before-x point records.
  void OnIntersectClip(const Rect& r) override {
    Emit(META_INTERSECTCLIPRECT, {W(r.bottom), W(r.right), W(r.top), W(r.left)});
  }

  void OnOffsetClip(int dx, int dy) override { Emit(META_OFFSETCLIPRGN, {W(dy), W(dx)}); }

  // Reads the new value from st, so st must be updated before this is called.
  void Noted(Note note) override {
    switch (note) {
      case Note::TextColor: Emit(META_SETTEXTCOLOR, {Lo(st.textColor), Hi(st.textColor)}); break;
      case Note::BkColor: Emit(META_SETBKCOLOR, {Lo(st.bkColor), Hi(st.bkColor)}); break;
      case Note::BkMode: Emit(META_SETBKMODE, {W(st.bkMode)}); break;
      case Note::Rop2: Emit(META_SETROP2, {W(st.rop2)}); break;
      case Note::PolyFill: Emit(META_SETPOLYFILLMODE, {W(st.polyFillMode)}); break;
      case Note::TextAlign: Emit(META_SETTEXTALIGN, {W(static_cast<int>(st.textAlign))}); break;
      case Note::WindowOrg:
        windowSet = true;
        Emit(META_SETWINDOWORG, {W(st.windowOrg.y), W(st.windowOrg.x)});
        break;
      case Note::ViewportOrg: Emit(META_SETVIEWPORTORG, {W(st.viewportOrg.y), W(st.viewportOrg.x)}); break;
      case Note::WindowExt:
        windowSet = true;
        Emit(META_SETWINDOWEXT, {W(st.windowExt.cy), W(st.windowExt.cx)});
        break;
      case Note::MoveTo:
        Touch(st.current);
        Emit(META_MOVETO, {W(st.current.y), W(st.current.x)});
        break;
      case Note::Realize: Emit(META_REALIZEPALETTE, {}); break;
    }
  }

  // Consecutive records share one point, so that the line has no gap. With 20000 points the first
  // record takes 0 to 15999 and the second starts again at 15999 with 4001 points. A single point
  // still gives a record; a count of 0 gives none.
  void EmitPoints(std::uint16_t function, const Point* points, int count) {
    // A record holds at most 16000 points; longer lines continue in the next.
    int start = 0;
    while (start < count - 1 || (start == 0 && count > 0)) {
      const int n = std::min(16000, count - start);
      std::vector<std::uint16_t> p{W(n)};
      for (int i = 0; i < n; ++i) {
        Touch(points[start + i]);
        p.push_back(W(points[start + i].x));
        p.push_back(W(points[start + i].y));
      }
      Emit(function, p);
      if (start + n >= count) break;
      start += n - 1;
    }
  }

  // The start point is not needed, because the record draws from the player's current position,
  // which the MoveTo records keep up to date.
  bool DoLineTo(Point, Point to) override {
    Touch(to);
    Emit(META_LINETO, {W(to.y), W(to.x)});
    return true;
  }
  bool DoPolyline(const Point* points, int count) override {
    EmitPoints(META_POLYLINE, points, count);
    return true;
  }
  // The format has no Bezier record, so the curve is stored as the polyline that approximates it.
  bool DoPolyBezier(const Point* points, int count) override {
    const std::vector<Point> flat = FlattenBezier(points, count);
    if (flat.size() >= 2) EmitPoints(META_POLYLINE, flat.data(), static_cast<int>(flat.size()));
    return true;
  }
  // Longer polygons are refused, because splitting one over several records would close and fill
  // each part as a shape of its own.
  bool DoPolygon(const Point* points, int count) override {
    if (count > 16000) return false;
    EmitPoints(META_POLYGON, points, count);
    return true;
  }
  bool DoRectangle(const Rect& b) override {
    Touch(b);
    Emit(META_RECTANGLE, {W(b.bottom), W(b.right), W(b.top), W(b.left)});
    return true;
  }
  bool DoEllipse(const Rect& b) override {
    Touch(b);
    Emit(META_ELLIPSE, {W(b.bottom), W(b.right), W(b.top), W(b.left)});
    return true;
  }
  bool DoArc(ArcKind kind, const Rect& b, Point s, Point e) override {
    Touch(b);
    const std::uint16_t function = kind == ArcKind::Arc ? META_ARC : kind == ArcKind::Chord ? META_CHORD : META_PIE;
    Emit(function, {W(e.y), W(e.x), W(s.y), W(s.x), W(b.bottom), W(b.right), W(b.top), W(b.left)});
    return true;
  }
  ColorRef DoSetPixel(Point p, ColorRef color) override {
    Touch(p);
    Emit(META_SETPIXEL, {Lo(color), Hi(color), W(p.y), W(p.x)});
    return color & 0xFFFFFF;
  }
  // There is no surface to read from, so no pixel has a known colour.
  ColorRef DoGetPixel(Point) override { return CLR_INVALID; }
  bool DoPatBlt(const Rect& r, std::uint32_t rop) override {
    if (RopUsesSource(rop)) return false;
    Touch(r);
    Emit(META_PATBLT, {Lo(rop), Hi(rop), W(r.Height()), W(r.Width()), W(r.top), W(r.left)});
    return true;
  }

  // Writes the DIB inside the record, after eleven parameter words. A destination with left and
  // right or top and bottom swapped yields a negative width or height, which asks the player to
  // mirror the image.
  void EmitStretchDib(const Rect& dest, int xSource, int ySource, int widthSource, int heightSource,
                      std::span<const std::uint8_t> dib, std::uint32_t rop) {
    Touch(dest);
    std::vector<std::uint16_t> p{Lo(rop),           Hi(rop),           DIB_RGB_COLORS,   W(heightSource),
                                 W(widthSource),    W(ySource),        W(xSource),       W(dest.Height()),
                                 W(dest.Width()),   W(dest.top),       W(dest.left)};
    PutWords(&p, dib);
    Emit(META_STRETCHDIB, p);
  }

  // Without a source in the raster operation this is a pattern fill. Otherwise the source pixels
  // are copied at once, so later changes to the source surface do not alter the recording.
  bool DoStretchBlt(const Rect& dest, DcImpl* source, const Rect& sourceRect,
                    std::uint32_t rop) override {
    if (!RopUsesSource(rop) || !source) {
      Touch(dest);
      Emit(META_PATBLT, {Lo(rop), Hi(rop), W(dest.Height()), W(dest.Width()), W(dest.top), W(dest.left)});
      return true;
    }
    QImage* image = SurfaceImage(*source);
    if (!image) return false;
    // The source rectangle goes into the metafile as a DIB of its own.
    const Point a = source->ToDevice({sourceRect.left, sourceRect.top});
    const Point b = source->ToDevice({sourceRect.right, sourceRect.bottom});
    // The corners may arrive swapped when the source is mirrored, hence the minimum and maximum.
    // QRect includes its second point, hence the -1: x corners 10 and 4 cover pixels 4 to 9, a
    // width of 6.
    const QRect area(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)),
                     QPoint(std::max(a.x, b.x) - 1, std::max(a.y, b.y) - 1));
    if (area.isEmpty()) return false;
    const bool mono = source->st.bitmap && source->st.bitmap->impl().mono;
    BitmapInfoHeader h;
    h.width = area.width();
    h.height = area.height();
    // A monochrome bitmap stays at 1 bit per pixel with two 4-byte colour entries; anything else
    // is stored as 24-bit without a table.
    h.bitCount = mono ? 1 : 24;
    h.clrUsed = mono ? 2 : 0;
    const std::int32_t stride = DibStride(h.width, h.bitCount);
    h.sizeImage = static_cast<std::uint32_t>(stride * h.height);
    const std::size_t table = mono ? 8 : 0;
    PackedDib dib(kBitmapInfoHeaderBytes + table + h.sizeImage, 0);
    WriteInfoHeader(h, dib.data());
    if (mono) {
      // A monochrome source shows in the text colour (0) and background (1).
      const std::uint32_t fg = ResolveRgb(st.textColor), bg = ResolveRgb(st.bkColor);
      // The colours come from this DC, not from the source, and are fixed at the time of the blit.
      // Later colour changes do not affect this record.
      std::uint8_t* t = dib.data() + kBitmapInfoHeaderBytes;
      t[0] = fg & 0xFF; t[1] = (fg >> 8) & 0xFF; t[2] = (fg >> 16) & 0xFF;
      t[4] = bg & 0xFF; t[5] = (bg >> 8) & 0xFF; t[6] = (bg >> 16) & 0xFF;
    }
    std::uint8_t* rows = dib.data() + kBitmapInfoHeaderBytes + table;
    for (int y = 0; y < h.height; ++y) {
      // A positive height means the rows run bottom-up, so the top row of the source area goes
      // last in the buffer.
      std::uint8_t* row = rows + static_cast<std::size_t>(h.height - 1 - y) * stride;
      const int sy = area.top() + y;
      for (int x = 0; x < h.width; ++x) {
        const int sx = area.left() + x;
        // Parts of the area that lie outside the source image are recorded as black.
        const QRgb c = image->rect().contains(sx, sy) ? image->pixel(sx, sy) : 0;
        if (mono) {
          // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Any non-black pixel
          // counts as 1, the background entry.
          if (c & 0xFFFFFF) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        } else {
          row[3 * x] = static_cast<std::uint8_t>(qBlue(c));
          row[3 * x + 1] = static_cast<std::uint8_t>(qGreen(c));
          row[3 * x + 2] = static_cast<std::uint8_t>(qRed(c));
        }
      }
    }
    // Mirroring by negative source sizes is kept in the destination.
    Rect d = dest;
    // The DIB was copied unmirrored with positive sizes, so the flip has to move to the other
    // rectangle. A source width of -20 onto 0 to 50 is recorded with left 50 and width -50.
    if (sourceRect.Width() < 0) std::swap(d.left, d.right);
    if (sourceRect.Height() < 0) std::swap(d.top, d.bottom);
    EmitStretchDib(d, 0, 0, h.width, h.height, dib, rop);
    return true;
  }

  bool DoStretchDib(const Rect& dest, const Rect& sourceRect, const DibView& view,
                    std::uint32_t rop) override {
    // Re-pack with a 40-byte header whatever the source header was.
    BitmapInfoHeader h = view.header;
    // These fields must match what is packed below: the colour table starts right after 40 bytes,
    // and its length follows from clrUsed.
    h.size = 40;
    h.compression = BI_RGB;
    h.clrUsed = static_cast<std::uint32_t>(view.colors.size());
    h.sizeImage = static_cast<std::uint32_t>(view.bits.size());
    PackedDib dib(kBitmapInfoHeaderBytes + 4 * view.colors.size() + view.bits.size());
    WriteInfoHeader(h, dib.data());
    std::uint8_t* t = dib.data() + kBitmapInfoHeaderBytes;
    for (const RgbQuad& q : view.colors) {
      *t++ = q.blue;
      *t++ = q.green;
      *t++ = q.red;
      *t++ = 0;
    }
    std::copy(view.bits.begin(), view.bits.end(), t);
    const int rows = std::abs(view.header.height);
    int ySource = sourceRect.top;
    // For a bottom-up DIB the record counts the source y from the bottom row. With 100 rows, a
    // source from 10 to 30 starts at 100 - 30 = 70.
    if (view.header.height > 0) ySource = rows - sourceRect.bottom;
    EmitStretchDib(dest, sourceRect.left, ySource, sourceRect.Width(), sourceRect.Height(), dib, rop);
    return true;
  }

  // Text is stored as Latin-1 bytes, and its count is in bytes after that conversion. More than
  // 32000 bytes are refused, which keeps the count inside the signed 16-bit range of W. Plain text
  // takes the short record, where the position follows the string; a rectangle or options need the
  // extended one.
  bool DoTextOut(Point p, unsigned options, const Rect* rect, std::string_view text) override {
    const std::string bytes = EncodeLatin1(text);
    if (bytes.size() > 32000) return false;
    Touch(p);
    std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
    if (!rect && options == 0) {
      std::vector<std::uint16_t> params{W(static_cast<int>(raw.size()))};
      PutWords(&params, raw);
      params.push_back(W(p.y));
      params.push_back(W(p.x));
      Emit(META_TEXTOUT, params);
      return true;
    }
    // The options describe how the rectangle is used, so they are written as 0 without one. A
    // reader finds the four rectangle words by these flags, ahead of the string.
    std::vector<std::uint16_t> params{W(p.y), W(p.x), W(static_cast<int>(raw.size())),
                                      static_cast<std::uint16_t>(rect ? options : 0)};
    if (rect) {
      Touch(*rect);
      params.insert(params.end(), {W(rect->left), W(rect->top), W(rect->right), W(rect->bottom)});
    }
    PutWords(&params, raw);
    Emit(META_EXTTEXTOUT, params);
    return true;
  }

  // Describes a fixed 1024 by 768 screen at 96 dots per inch, so that code asking for sizes gets
  // consistent answers. The millimetres follow from that: 1024 / 96 * 25.4 is about 271, and 768 /
  // 96 * 25.4 about 203.
  int DeviceCaps(int index) override {
    switch (index) {
      case TECHNOLOGY: return DT_METAFILE;
      case HORZRES: return 1024;
      case VERTRES: return 768;
      case HORZSIZE: return 271;
      case VERTSIZE: return 203;
      case BITSPIXEL: return 24;
      case PLANES: return 1;
      case NUMCOLORS: return -1;
      case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
      case ASPECTX: case ASPECTY: return 36;
      case ASPECTXY: return 51;
      case LOGPIXELSX: case LOGPIXELSY: return 96;
      default: return 0;
    }
  }

  // Completes the recording and returns the whole file. The end record must be emitted before
  // closed is set, because Emit does nothing afterwards.
  std::vector<std::uint8_t> Finish() {
    // A file needs its frame: when the drawing code set none, frame what it drew.
    std::vector<std::uint8_t> body;
    if (!windowSet && haveBounds) {
      // Emit appends, and the frame has to come before the drawing it applies to. The recorded
      // bytes are therefore set aside and put back behind the two window records.
      std::vector<std::uint8_t> saved = std::move(records);
      records.clear();
      Emit(META_SETWINDOWORG, {W(bounds.top), W(bounds.left)});
      Emit(META_SETWINDOWEXT, {W(bounds.Height()), W(bounds.Width())});
      records.insert(records.end(), saved.begin(), saved.end());
    }
    Emit(META_EOF, {});
    closed = true;
    std::vector<std::uint8_t> out(kMetaHeaderBytes + records.size());
    // The size counts the 9 header words as well as all records. It is taken after the end record,
    // as is the largest record size.
    const std::uint32_t sizeWords = static_cast<std::uint32_t>(out.size() / 2);
    const std::uint16_t header[9] = {1, 9, 0x0300, Lo(sizeWords), Hi(sizeWords), maxObjects,
                                     Lo(maxRecordWords), Hi(maxRecordWords), 0};
    for (int i = 0; i < 9; ++i) {
      out[2 * i] = static_cast<std::uint8_t>(header[i]);
      out[2 * i + 1] = static_cast<std::uint8_t>(header[i] >> 8);
    }
    std::copy(records.begin(), records.end(), out.begin() + kMetaHeaderBytes);
    return out;
  }

 private:
  std::vector<int> refs_;
  std::array<int, kSlotKinds> current_{};
  std::vector<std::array<int, kSlotKinds>> saved_;
};

std::uint16_t MetaGet16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t MetaGet32(const std::uint8_t* p) {
  return std::uint32_t(MetaGet16(p)) | (std::uint32_t(MetaGet16(p + 2)) << 16);
}
void SetMetaError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

DcHandle CreateMetafileDc() { return std::make_unique<MetafileDc>(); }

// Takes over the DC and destroys it on return, so nothing can be recorded afterwards. The result
// is empty if the handle is null, is not a metafile, or was closed before.
std::vector<std::uint8_t> CloseMetafile(DcHandle dc) {
  auto* metafile = dynamic_cast<MetafileDc*>(dc.get());
  if (!metafile || metafile->closed) return {};
  return metafile->Finish();
}

// Stores private bytes that players skip. The byte count goes in front of the data, since an odd
// length is padded to a full word; MetaEscapeData uses it to give back the exact length.
bool RecordMetafileComment(Dc& dc, std::span<const std::uint8_t> data) {
  auto* metafile = dynamic_cast<MetafileDc*>(&dc);
  if (!metafile || metafile->closed || data.size() > 32000) return false;
  std::vector<std::uint16_t> p{MFCOMMENT, static_cast<std::uint16_t>(data.size())};
  PutWords(&p, data);
  metafile->Emit(META_ESCAPE, p);
  return true;
}

// XORs the ten words before the checksum field. The field itself, at byte 20, is outside that
// range, so the same call serves to fill in a new header and to verify one that was read.
std::uint16_t PlaceableChecksum(const PlaceableHeader& h) {
  std::uint8_t bytes[kPlaceableHeaderBytes];
  PlaceableHeader copy = h;
  copy.checksum = 0;
  WritePlaceableHeader(copy, bytes);
  std::uint16_t sum = 0;
  for (int i = 0; i < 10; ++i) sum ^= MetaGet16(bytes + 2 * i);
  return sum;
}

// Writes field by field at fixed offsets, so neither struct padding nor the machine's byte order
// affects the file. The caller provides room for kPlaceableHeaderBytes bytes.
void WritePlaceableHeader(const PlaceableHeader& h, std::uint8_t* out) {
  auto put16 = [&](int at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(0, Lo(h.key));
  put16(2, Hi(h.key));
  put16(4, h.handle);
  put16(6, static_cast<std::uint16_t>(h.left));
  put16(8, static_cast<std::uint16_t>(h.top));
  put16(10, static_cast<std::uint16_t>(h.right));
  put16(12, static_cast<std::uint16_t>(h.bottom));
  put16(14, h.unitsPerInch);
  put16(16, Lo(h.reserved));
  put16(18, Hi(h.reserved));
  put16(20, h.checksum);
}

// Does not check the key, checksum or length. The caller must have at least kPlaceableHeaderBytes
// bytes at hand, as ParseMetafile makes sure of.
PlaceableHeader ReadPlaceableHeader(const std::uint8_t* in) {
  PlaceableHeader h;
  h.key = MetaGet32(in);
  h.handle = MetaGet16(in + 4);
  h.left = static_cast<std::int16_t>(MetaGet16(in + 6));
  h.top = static_cast<std::int16_t>(MetaGet16(in + 8));
  h.right = static_cast<std::int16_t>(MetaGet16(in + 10));
  h.bottom = static_cast<std::int16_t>(MetaGet16(in + 12));
  h.unitsPerInch = MetaGet16(in + 14);
  h.reserved = MetaGet32(in + 16);
  h.checksum = MetaGet16(in + 20);
  return h;
}

// Parses the metafile completely first, so that malformed bytes or a second placeable header never
// reach the file. The bounds are clamped to 16 bits.
bool WritePlaceableMetafile(const std::string& path, std::span<const std::uint8_t> metafile,
                            const Rect& bounds, std::uint16_t unitsPerInch, std::string* error) {
  ParsedMetafile parsed;
  if (!ParseMetafile(metafile, &parsed, error)) return false;
  if (parsed.placeable) {
    SetMetaError(error, "the metafile already has a placeable header");
    return false;
  }
  if (unitsPerInch == 0) {
    SetMetaError(error, "units per inch must not be 0");
    return false;
  }
  PlaceableHeader h;
  h.left = static_cast<std::int16_t>(std::clamp(bounds.left, -32768, 32767));
  h.top = static_cast<std::int16_t>(std::clamp(bounds.top, -32768, 32767));
  h.right = static_cast<std::int16_t>(std::clamp(bounds.right, -32768, 32767));
  h.bottom = static_cast<std::int16_t>(std::clamp(bounds.bottom, -32768, 32767));
  h.unitsPerInch = unitsPerInch;
  // Must come after the other fields are set, since the sum covers them.
  h.checksum = PlaceableChecksum(h);
  std::string content(kPlaceableHeaderBytes + metafile.size(), '\0');
  WritePlaceableHeader(h, reinterpret_cast<std::uint8_t*>(content.data()));
  std::memcpy(content.data() + kPlaceableHeaderBytes, metafile.data(), metafile.size());
  return platform::WriteFileAtomically(path, content, error);
}

// Accepts a metafile with or without the placeable header and reads records up to the end record;
// bytes after it are ignored. On failure out keeps its old content, because the result is moved
// there only at the end.
bool ParseMetafile(std::span<const std::uint8_t> data, ParsedMetafile* out, std::string* error) {
  ParsedMetafile result;
  std::size_t at = 0;
  if (data.size() >= 4 && MetaGet32(data.data()) == kPlaceableKey) {
    if (data.size() < kPlaceableHeaderBytes) {
      SetMetaError(error, "the placeable header is cut short");
      return false;
    }
    result.placeable = true;
    result.placeableHeader = ReadPlaceableHeader(data.data());
    if (PlaceableChecksum(result.placeableHeader) != result.placeableHeader.checksum) {
      SetMetaError(error, "the placeable header's checksum does not match");
      return false;
    }
    at = kPlaceableHeaderBytes;
  }
  if (data.size() < at + kMetaHeaderBytes) {
    SetMetaError(error, "the metafile header is cut short");
    return false;
  }
  const std::uint8_t* h = data.data() + at;
  result.header.type = MetaGet16(h);
  result.header.headerWords = MetaGet16(h + 2);
  result.header.version = MetaGet16(h + 4);
  result.header.sizeWords = MetaGet32(h + 6);
  result.header.objects = MetaGet16(h + 10);
  result.header.maxRecordWords = MetaGet32(h + 12);
  result.header.parameters = MetaGet16(h + 16);
  if ((result.header.type != 1 && result.header.type != 2) || result.header.headerWords != 9) {
    SetMetaError(error, "not a metafile header");
    return false;
  }
  at += kMetaHeaderBytes;
  bool ended = false;
  while (!ended) {
    if (data.size() < at + 6) {
      SetMetaError(error, "the metafile ends without an end record");
      return false;
    }
    const std::uint32_t words = MetaGet32(data.data() + at);
    const std::uint16_t function = MetaGet16(data.data() + at + 4);
    // A record has at least its three leading words, so the loop moves on by 6 bytes or more.
    // Dividing the remaining bytes, rather than doubling words, avoids overflow with a huge size.
    if (words < 3 || (data.size() - at) / 2 < words) {
      SetMetaError(error, "a record's size runs past the end of the metafile");
      return false;
    }
    MetaRecord record;
    record.function = function;
    record.params.reserve(words - 3);
    for (std::uint32_t i = 3; i < words; ++i) record.params.push_back(MetaGet16(data.data() + at + 2 * i));
    result.records.push_back(std::move(record));
    at += 2 * static_cast<std::size_t>(words);
    ended = function == META_EOF;
  }
  if (out) *out = std::move(result);
  return true;
}

// The first parameter is the escape number, the second the byte count, and the data follows. A
// count larger than the words present is refused before anything is written to the outputs.
bool MetaEscapeData(const MetaRecord& record, std::uint16_t* escape, std::vector<std::uint8_t>* bytes) {
  if (record.function != META_ESCAPE || record.params.size() < 2) return false;
  const std::uint16_t count = record.params[1];
  if ((record.params.size() - 2) * 2 < count) return false;
  if (escape) *escape = record.params[0];
  if (bytes) {
    bytes->clear();
    for (std::uint16_t i = 0; i < count; ++i) {
      // Even bytes come from the low half of a word and odd ones from the high half. For a count
      // of 3 the second word gives only its low byte.
      const std::uint16_t word = record.params[2 + i / 2];
      bytes->push_back(static_cast<std::uint8_t>(i % 2 ? word >> 8 : word));
    }
  }
  return true;
}

// Counts records, not drawing calls. A Bezier curve appears as a polyline, and a polyline of 20000
// points counts as two because EmitPoints splits it.
DrawCounts CountMetafileShapes(const ParsedMetafile& metafile) {
  DrawCounts counts;
  for (const MetaRecord& record : metafile.records) {
    switch (record.function) {
      case META_LINETO:
        ++counts.lines;
        break;
      case META_POLYLINE:
        ++counts.polylines;
        break;
      case META_POLYGON:
        ++counts.polygons;
        break;
      case META_RECTANGLE:
        ++counts.rectangles;
        break;
      case META_ELLIPSE:
        ++counts.ellipses;
        break;
      case META_ARC:
      case META_CHORD:
      case META_PIE:
        ++counts.arcs;
        break;
      case META_TEXTOUT:
      case META_EXTTEXTOUT:
        ++counts.texts;
        break;
      case META_SETPIXEL:
        ++counts.pixels;
        break;
      default:
        break;
    }
  }
  return counts;
}

}  // namespace platform::gdi
