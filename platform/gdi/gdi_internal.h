// Internals shared by the files of the drawing layer.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/draw_counts.h"

namespace platform::gdi {

struct Bitmap::Impl {
  QImage image;  // Format_RGB32
  bool mono = false;
  bool dibSection = false;
  // DIB sections: bottom-up BGR rows handed out by DibSectionBits. While
  // `bitsOut` is set the rows are the master copy around every drawing call.
  std::vector<std::uint8_t> dibBits;
  std::int32_t dibStride = 0;
  bool bitsOut = false;

  void PullBits();  // rows -> image
  void PushBits();  // image -> rows
};

// Keeps a DIB section's rows and its image in step around one operation.
class SurfaceAccess {
 public:
  explicit SurfaceAccess(Bitmap::Impl* impl) : impl_(impl) {
    if (impl_) impl_->PullBits();
  }
  ~SurfaceAccess() {
    if (impl_) impl_->PushBits();
  }
  SurfaceAccess(const SurfaceAccess&) = delete;
  SurfaceAccess& operator=(const SurfaceAccess&) = delete;

 private:
  Bitmap::Impl* impl_;
};

BitmapHandle MakeBitmap(int width, int height, bool mono);

struct DcState {
  PenHandle pen;
  BrushHandle brush;
  FontHandle font;
  PaletteHandle palette;
  BitmapHandle bitmap;
  ColorRef textColor = 0;
  ColorRef bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int polyFillMode = ALTERNATE;
  unsigned textAlign = 0;
  Point current;
  Point windowOrg;
  Point viewportOrg;
  Size windowExt{1, 1};
  bool hasClip = false;
  Rect clip;  // device coordinates
};

enum class ArcKind { Arc, Chord, Pie };

// What a metafile needs to hear about attribute changes.
enum class Note { TextColor, BkColor, BkMode, Rop2, PolyFill, TextAlign, WindowOrg, ViewportOrg,
                  WindowExt, MoveTo, Realize };

class DcImpl : public Dc {
 public:
  explicit DcImpl(DcKind kind);
  ~DcImpl() override;

  DcKind kind;
  DcState st;
  DrawCounts counts;
  std::vector<DcState> saved;

  // Conversions saturate far outside any surface instead of overflowing.
  static std::int32_t Saturate(std::int64_t v) {
    constexpr std::int64_t kLimit = std::int64_t(1) << 30;
    return static_cast<std::int32_t>(v < -kLimit ? -kLimit : v > kLimit ? kLimit : v);
  }
  Point ToDevice(Point p) const {
    return {Saturate(std::int64_t(p.x) - st.windowOrg.x + st.viewportOrg.x),
            Saturate(std::int64_t(p.y) - st.windowOrg.y + st.viewportOrg.y)};
  }
  Point ToLogical(Point p) const {
    return {Saturate(std::int64_t(p.x) + st.windowOrg.x - st.viewportOrg.x),
            Saturate(std::int64_t(p.y) + st.windowOrg.y - st.viewportOrg.y)};
  }
  // Colour as the device shows it (0x00RRGGBB): palette indexes resolved.
  std::uint32_t ResolveRgb(ColorRef color) const;

  virtual void Noted(Note) {}
  virtual bool OnSelect(const GdiHandle& object);  // false refuses the selection
  virtual void OnSaveDc() {}
  virtual void OnRestoreDc(int /*level*/) {}
  virtual void OnIntersectClip(const Rect& /*logical*/) {}
  virtual void OnOffsetClip(int /*dx*/, int /*dy*/) {}

  virtual bool DoLineTo(Point from, Point to) = 0;
  virtual bool DoPolyline(const Point* points, int count) = 0;
  virtual bool DoPolyBezier(const Point* points, int count) = 0;
  virtual bool DoPolygon(const Point* points, int count) = 0;
  virtual bool DoRectangle(const Rect& box) = 0;
  virtual bool DoEllipse(const Rect& box) = 0;
  virtual bool DoArc(ArcKind kind, const Rect& box, Point start, Point end) = 0;
  virtual ColorRef DoSetPixel(Point p, ColorRef color) = 0;
  virtual ColorRef DoGetPixel(Point p) = 0;
  virtual bool DoPatBlt(const Rect& logical, std::uint32_t rop) = 0;
  virtual bool DoStretchBlt(const Rect& dest, DcImpl* source, const Rect& sourceRect,
                            std::uint32_t rop) = 0;
  virtual bool DoStretchDib(const Rect& dest, const Rect& sourceRect, const DibView& dib,
                            std::uint32_t rop) = 0;
  virtual bool DoTextOut(Point p, unsigned options, const Rect* rect, std::string_view text) = 0;
  // A row of character cells (cell_rows.h); logical coordinates.
  virtual bool DoCellRow(Point origin, int cellWidth, int cellHeight, int textTop, std::string_view letters,
                         const ColorRef* texts, const ColorRef* backs);
  bool DoPatBltColor(const Rect& box, ColorRef color);
  virtual int DeviceCaps(int index) = 0;
};

// Text helpers shared by the surfaces and the metafile.
QString DecodeText(std::string_view bytes);
std::string EncodeLatin1(std::string_view bytes);
struct FontMetricsInfo {
  int ascent = 0;
  int descent = 0;
  int height = 0;
  int averageWidth = 0;
  int maxWidth = 0;
  int leading = 0;
};
FontMetricsInfo MeasureFont(const LogFont& log);
int MeasureTextWidth(const LogFont& log, std::string_view text);
// The face of the machine's font that draws for `log` (the asked face when
// the machine has it, else the one put in its place).
std::string ChosenFontFace(const LogFont& log);
const LogFont& SelectedFont(const DcImpl& dc);

// Points along an elliptic arc in the box (right and bottom exclusive),
// counter-clockwise from the ray towards `start` to the ray towards `end`.
std::vector<Point> ArcPoints(const Rect& box, Point start, Point end);
// A cubic Bezier chain flattened into a polyline.
std::vector<Point> FlattenBezier(const Point* points, int count);

std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d);
std::uint32_t Rop2(int rop2, std::uint32_t pen, std::uint32_t dest);
inline bool RopUsesSource(std::uint32_t rop) {
  const std::uint8_t c = (rop >> 16) & 0xFF;
  return ((c >> 2) & 0x33) != (c & 0x33);
}
inline bool RopUsesPattern(std::uint32_t rop) {
  const std::uint8_t c = (rop >> 16) & 0xFF;
  return (c >> 4) != (c & 0x0F);
}

}  // namespace platform::gdi
