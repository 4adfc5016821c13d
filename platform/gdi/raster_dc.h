// The device context that draws into an image: image DCs, memory DCs and the
// pages of printer DCs.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <functional>
#include <vector>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

class RasterDc : public DcImpl {
 public:
  RasterDc(DcKind kind, BitmapHandle surface);

  Bitmap::Impl* Surface() { return st.bitmap ? &st.bitmap->impl() : nullptr; }
  bool IsMono() { return Surface() && Surface()->mono; }
  // Device colour (0x00RRGGBB) for drawing: resolved, and black or white on a
  // monochrome surface.
  std::uint32_t MapColor(ColorRef color);
  // The drawable part of the surface in device coordinates.
  QRect DeviceClip();

  bool DoLineTo(Point from, Point to) override;
  bool DoPolyline(const Point* points, int count) override;
  bool DoPolyBezier(const Point* points, int count) override;
  bool DoPolygon(const Point* points, int count) override;
  bool DoRectangle(const Rect& box) override;
  bool DoEllipse(const Rect& box) override;
  bool DoArc(ArcKind kind, const Rect& box, Point start, Point end) override;
  ColorRef DoSetPixel(Point p, ColorRef color) override;
  ColorRef DoGetPixel(Point p) override;
  bool DoPatBlt(const Rect& logical, std::uint32_t rop) override;
  bool DoStretchBlt(const Rect& dest, DcImpl* source, const Rect& sourceRect,
                    std::uint32_t rop) override;
  bool DoStretchDib(const Rect& dest, const Rect& sourceRect, const DibView& dib,
                    std::uint32_t rop) override;
  bool DoTextOut(Point p, unsigned options, const Rect* rect, std::string_view text) override;
  bool DoCellRow(Point origin, int cellWidth, int cellHeight, int textTop, std::string_view letters,
                 const ColorRef* texts, const ColorRef* backs) override;
  int DeviceCaps(int index) override;

 protected:
  // Source pixels of a block transfer, already in the destination's terms;
  // kOutside marks pixels that do not exist.
  struct SourceBlock {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
  };
  static constexpr std::uint32_t kOutside = 0xFF000000u;

  bool Transfer(const Rect& destLogical, const SourceBlock* source, const Rect& sourceRect,
                std::uint32_t rop);
  // Draws a polyline of device points with a one-pixel pen, pixel by pixel,
  // each segment without its end point, the pen's style running on.
  void ThinPolyline(const std::vector<Point>& device, bool close);
  // Paints with Qt: straight onto the surface for R2_COPYPEN, else into a
  // layer whose covered pixels are then combined by the raster operation.
  void PaintShape(QRect bounds, const std::function<void(QPainter&)>& paint);
  QPen MakeQPen();
  QBrush MakeQBrush();
  bool PenIsThin() const;
  void Plot(QImage& image, const QRect& clip, int x, int y, std::uint32_t rgb);
};

}  // namespace platform::gdi
