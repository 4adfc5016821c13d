// The four painters of bond cylinders: plain and shaded, one and two colours.
#include <algorithm>
#include <cmath>

#include "core/error_frames.h"
#include "lexory/ids.h"
#include "softrender/cylinder_outlines.h"
#include "softrender/pen_palette.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// Paints one bond cylinder on a device context as GDI polygons, from a screen segment, a pixel
// width and an angle. The painters clamp the caller's segment in place and read the shared
// cylinder state, so cap depth, band count and, for concave ends, the join radius must be set
// before the call. Plain cylinders are one outlined shape; shaded ones are bands of different
// width filled over each other without an outline. Two-colour painters build the full shape and
// move the corners of one end to the split point, once for each half. A cap depth under one pixel
// gives flat-ended quads instead of rounded outlines.
constexpr gdi::ColorRef kNeutralGrey = gdi::Rgb(192, 192, 192);

// A failed creation goes to RaiseError, so the painters select the result without testing it.
gdi::BrushHandle MakeBrush(gdi::ColorRef color) {
  gdi::BrushHandle brush = gdi::CreateSolidBrush(color);
  if (!brush) RaiseError(kErrResources);
  return brush;
}

gdi::PenHandle MakePen(gdi::ColorRef color) {
  gdi::PenHandle pen = gdi::CreatePen(gdi::PS_SOLID, 1, color);
  if (!pen) RaiseError(kErrResources);
  return pen;
}

// A negative index means the cylinder takes no atom colour, as when the ball passes hand over -1;
// it is filled grey.
gdi::ColorRef PlainFill(int32_t index) { return index < 0 ? kNeutralGrey : ColorIndexToRgb(index); }

// Colour 0 is the usual outline, so a cylinder filled with colour 0 needs another one or its edge
// would vanish into the fill.
gdi::ColorRef PlainOutline(int32_t index) { return index == 0 ? MapColorIndex(0, 0) : ColorIndexToRgb(0); }

gdi::ColorRef BandColor(int band, int32_t index) {
  if (index >= 0) return GetShadingBandColor(band, index);
  // Without an atom colour the band is a grey of half the ramp level, repeated in the three colour
  // bytes: level 200 gives 100, so 0x646464.
  const uint32_t g = static_cast<uint32_t>(GetShadingState().ramp[band].level / 2) & 0xFF;
  gdi::ColorRef color = g | (g << 8) | (g << 16);
  if (GetShadingState().paletteDisplay != 0) color |= kPaletteRelativeFlag;
  return color;
}

// The clamp keeps a stored level within 0 to kMaxShadingBands - 1 before callers index the ramp
// with it; k itself is not checked and must stay below the band count.
int BandLevel(int k) { return std::clamp(GetCylinderDrawState().bandLevels[k], 0, kMaxShadingBands - 1); }

// The pen and brush a painter found selected, put back when it ends (also
// when an error leaves it).
class SelectionKeeper {
 public:
  // Must be constructed before the painter selects anything of its own, since it records whatever
  // is selected at that moment.
  explicit SelectionKeeper(gdi::Dc& dc)
      : dc_(dc),
        pen_(gdi::GetCurrentObject(dc, gdi::ObjectKind::Pen)),
        brush_(gdi::GetCurrentObject(dc, gdi::ObjectKind::Brush)) {}
  ~SelectionKeeper() {
    if (pen_) gdi::SelectObject(dc_, pen_);
    if (brush_) gdi::SelectObject(dc_, brush_);
  }
  SelectionKeeper(const SelectionKeeper&) = delete;
  SelectionKeeper& operator=(const SelectionKeeper&) = delete;

 private:
  gdi::Dc& dc_;
  gdi::GdiHandle pen_;
  gdi::GdiHandle brush_;
};

// A line in the thin-cylinder pen of a colour.
void ThinCylinderLine(gdi::Dc& dc, int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The pen stack is used for colours 0 to 15; other indexes get a pen made for this one line,
  // grey when negative.
  if (index < 0 || index >= 16) {
    SelectionKeeper keep(dc);
    gdi::SelectObject(dc, MakePen(index < 0 ? kNeutralGrey : ColorIndexToRgb(index)));
    gdi::MoveToEx(dc, x1, y1, nullptr);
    gdi::LineTo(dc, x2, y2);
    return;
  }
  // Push and pop must stay paired around the line.
  ResetPenStack();
  PushPen(dc, index);
  gdi::MoveToEx(dc, x1, y1, nullptr);
  gdi::LineTo(dc, x2, y2);
  PopPen(dc);
}

void Move(gdi::Point* p, int32_t dx, int32_t dy) {
  p->x += dx;
  p->y += dy;
}

// One band polygon in the band's brush.
void FillBand(gdi::Dc& dc, const gdi::Point* points, int count, gdi::ColorRef color) {
  // The pen is left alone, so callers select the null pen first; otherwise each band would get an
  // outline.
  gdi::GdiHandle previous = gdi::SelectObject(dc, MakeBrush(color));
  gdi::Polygon(dc, points, count);
  if (previous) gdi::SelectObject(dc, previous);
}

// The band loop of a wide cylinder: the outline shrinks band by band in
// place, each band keeping the cap from its own radius inward.
void ShrinkingBands(gdi::Dc& dc, gdi::Point* points, int32_t colorIndex) {
  const int n = GetCylinderDrawState().bandCount;
  // The polygon is a window into the array that loses one point at each side per band. With n = 10
  // it starts as 22 points, 0 to 21, and ends as 4 points, 9 to 12.
  int count = 2 * n + 2;
  for (int k = 0; k < n; ++k) {
    // The fill has to come before the corners move, because this band still needs their present
    // positions.
    FillBand(dc, points + k, count, BandColor(BandLevel(k), colorIndex));
    // Each inner corner becomes its reflection through the middle of its two
    // neighbours: the next band's flat end, shifted by its cap depth.
    points[k + 1].x = points[k].x + points[k + 2].x - points[k + 1].x;
    points[k + 1].y = points[k].y + points[k + 2].y - points[k + 1].y;
    // The other side mirrors the step with its own neighbours: x values 10, 14 and 20 turn the
    // middle one into 10 + 20 - 14 = 16. The array is used up afterwards, so a second half needs a
    // freshly built outline.
    points[2 * n - k].x = points[2 * n - k - 1].x + points[2 * n - k + 1].x - points[2 * n - k].x;
    points[2 * n - k].y = points[2 * n - k - 1].y + points[2 * n - k + 1].y - points[2 * n - k].y;
    count -= 2;
  }
}

}  // namespace

void DrawCylinderPlain(gdi::Dc& dc, int32_t colorIndex, ScreenSegment* segment, double width, double angle,
                       int concave) {
  ClampSegment(segment);
  const CylinderDrawState& d = GetCylinderDrawState();
  SelectionKeeper keep(dc);
  gdi::SelectObject(dc, MakePen(PlainOutline(colorIndex)));
  gdi::SelectObject(dc, MakeBrush(PlainFill(colorIndex)));
  gdi::Point points[kMaxOutlinePoints];
  // A cap flatter than one pixel is drawn as a quad, on a segment extended by 1.0; the caller's
  // segment keeps that change.
  if (d.capDepth < 1.0) {
    ExtendSegment(*segment, segment, 1.0, angle);
    SegmentToQuad(width, angle, *segment, points);
    gdi::Polygon(dc, points, 4);
  } else if (concave != 0) {
    // This is the branch that reads joinRadius, so a caller passing a nonzero concave sets it
    // beforehand.
    const int count = BuildConcaveCylinderOutline(points, *segment, width / 2.0, d.joinRadius, d.capDepth, angle);
    gdi::Polygon(dc, points, count);
  } else {
    const int count = BuildCylinderOutline(points, *segment, width / 2.0, d.capDepth, angle);
    gdi::Polygon(dc, points, count);
  }
}

void DrawCylinderPlainTwoColor(gdi::Dc& dc, ScreenSegment* segment, gdi::Point split, double width,
                               double angle, int32_t colorA, int32_t colorB, int concave) {
  ClampSegment(segment);
  // For a concave cylinder the caller passes the segment from B to A, so the swap makes colorA
  // again the colour of the (x1, y1) end.
  if (concave != 0) std::swap(colorA, colorB);
  const CylinderDrawState& d = GetCylinderDrawState();
  SelectionKeeper keep(dc);
  gdi::SelectObject(dc, MakePen(PlainOutline(colorA)));
  gdi::SelectObject(dc, MakeBrush(PlainFill(colorA)));
  gdi::Point points[kMaxOutlinePoints];
  int count = 4;
  int whole = 4;
  if (d.capDepth < 1.0) {
    ExtendSegment(*segment, segment, 1.0, angle);
    SegmentToQuad(width, angle, *segment, points);
  } else {
    whole = concave != 0
                ? BuildConcaveCylinderOutline(points, *segment, width / 2.0, d.joinRadius, d.capDepth, angle)
                : BuildCylinderOutline(points, *segment, width / 2.0, d.capDepth, angle);
    // The whole shape is painted in the first colour, then both halves go over it. From here count
    // covers the cap and the two flat corners, while whole may include further points of a concave
    // end.
    gdi::Polygon(dc, points, whole);
    count = 2 * d.bandCount + 2;
  }
  // The first half: its flat corners moved to the split point.
  const int32_t sx = split.x - segment->x2, sy = split.y - segment->y2;
  Move(&points[0], sx, sy);
  Move(&points[count - 1], sx, sy);
  gdi::Polygon(dc, points, count);
  // The second half: its cap moved to the split point.
  const bool blackWhite = (SoftViewStateRole()->OutputFlags() & kSoftOutputBlackWhite) != 0;
  gdi::SelectObject(dc, MakePen(blackWhite ? ColorIndexToRgb(7) : PlainOutline(colorB)));
  gdi::SelectObject(dc, MakeBrush(PlainFill(colorB)));
  // The flat corners must return to the far end before the cap moves, or the second half would
  // collapse at the split point.
  Move(&points[0], -sx, -sy);
  Move(&points[count - 1], -sx, -sy);
  const int32_t fx = split.x - segment->x1, fy = split.y - segment->y1;
  for (int i = 1; i <= count - 2; ++i) Move(&points[i], fx, fy);
  // A concave outline is drawn with its full point count here, so the curve where it joins the
  // ball belongs to the second half.
  gdi::Polygon(dc, points, count > 4 && concave != 0 ? whole : count);
}

void DrawCylinderShaded(gdi::Dc& dc, ScreenSegment* segment, double width, double angle, int32_t colorIndex) {
  ClampSegment(segment);
  const CylinderDrawState& d = GetCylinderDrawState();
  const int n = d.bandCount;
  // With fewer than two bands there is nothing to shade, and a single line stands for the
  // cylinder.
  if (n < 2) {
    ThinCylinderLine(dc, colorIndex, segment->x1, segment->y1, segment->x2, segment->y2);
    return;
  }
  SelectionKeeper keep(dc);
  gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN));
  ExtendSegment(*segment, segment, 1.0, angle);
  gdi::Point points[kMaxOutlinePoints];
  // With a rounded cap and ten or more bands, one outline is built and shrunk; other cases build a
  // separate quad per band.
  if (d.capDepth >= 1.0 && n >= 10) {
    BuildCylinderOutline(points, *segment, width / 2.0, d.capDepth, angle);
    ShrinkingBands(dc, points, colorIndex);
    return;
  }
  for (int k = 0; k < n; ++k) {
    const int i = BandLevel(k);
    const double t = GetShadingState().ramp[i].radiusFraction;
    if (d.capDepth < 1.0) {
      SegmentToQuad(width * t, angle, *segment, points);
    } else {
      ScreenSegment copy{};
      // Each band starts from the unchanged segment and is lengthened by the height of a circle at
      // its radius: cap depth 10 and t = 0.6 give 8, and t = 1 gives 0. The max keeps a fraction
      // just above 1 from producing a negative root.
      ExtendSegment(*segment, &copy, d.capDepth * std::sqrt(std::max(0.0, 1.0 - t * t)), angle);
      SegmentToQuad(width * t, angle, copy, points);
    }
    FillBand(dc, points, 4, BandColor(i, colorIndex));
  }
}

void DrawCylinderShadedTwoColor(gdi::Dc& dc, ScreenSegment* segment, gdi::Point split, double width,
                                double angle, int32_t colorA, int32_t colorB) {
  ClampSegment(segment);
  const CylinderDrawState& d = GetCylinderDrawState();
  const int n = d.bandCount;
  // Two lines meeting at the split point replace the bands here.
  if (n < 3) {
    ThinCylinderLine(dc, colorA, segment->x1, segment->y1, split.x, split.y);
    ThinCylinderLine(dc, colorB, segment->x2, segment->y2, split.x, split.y);
    return;
  }
  SelectionKeeper keep(dc);
  gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN));
  ExtendSegment(*segment, segment, 1.0, angle);
  const int32_t sx = split.x - segment->x2, sy = split.y - segment->y2;
  const int32_t fx = split.x - segment->x1, fy = split.y - segment->y1;
  gdi::Point points[kMaxOutlinePoints];
  if (d.capDepth >= 1.0 && n >= 10) {
    BuildCylinderOutline(points, *segment, width / 2.0, d.capDepth, angle);
    Move(&points[0], sx, sy);
    Move(&points[2 * n + 1], sx, sy);
    ShrinkingBands(dc, points, colorA);
    // The first call of ShrinkingBands overwrote the points, so the outline is built again for the
    // second colour.
    BuildCylinderOutline(points, *segment, width / 2.0, d.capDepth, angle);
    for (int i = 1; i <= 2 * n; ++i) Move(&points[i], fx, fy);
    ShrinkingBands(dc, points, colorB);
    return;
  }
  for (int k = 0; k < n; ++k) {
    const int i = BandLevel(k);
    const double t = GetShadingState().ramp[i].radiusFraction;
    if (d.capDepth < 1.0) {
      SegmentToQuad(width * t, angle, *segment, points);
    } else {
      ScreenSegment copy{};
      ShiftSegmentBack(*segment, &copy, d.capDepth * std::sqrt(std::max(0.0, 1.0 - t * t)), angle);
      SegmentToQuad(width * t, angle, copy, points);
    }
    // Corners 0 and 3 lie at the (x2, y2) end, 1 and 2 at the (x1, y1) end. The first pair is
    // moved to the split, put back after the fill, and then the other pair is moved for the second
    // colour.
    Move(&points[0], sx, sy);
    Move(&points[3], sx, sy);
    FillBand(dc, points, 4, BandColor(i, colorA));
    Move(&points[0], -sx, -sy);
    Move(&points[3], -sx, -sy);
    Move(&points[1], fx, fy);
    Move(&points[2], fx, fy);
    FillBand(dc, points, 4, BandColor(i, colorB));
  }
}

}  // namespace softrender
