// Polygon scan conversion and pixel spans.
#include "softrender/scan_convert.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/dc.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_settings.h"
#include "softrender/soft_rounding.h"
#include "softrender/soft_scene.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// The attributes of one polygon side at the centre of the current row, with their change per row.
// Slot 0 is x; slot 1, y, stays unused because the row counter stands for it.
struct Edge {
  double values[kScanAttributes] = {};
  double steps[kScanAttributes] = {};
};

// Evaluates the side at y + 0.5, not at its vertex. From (2, 1) to (6, 5) at row 1 the step is 1
// and x starts at 2.5. A level side would divide by zero, so its height is taken as 1.
void SetupEdge(unsigned mask, const double* p, const double* q, int y, Edge* edge) {
  double dy = q[1] - p[1];
  if (dy == 0.0) dy = 1.0;
  for (int k = 0; k < kScanAttributes; ++k) {
    if ((mask & (1u << k)) == 0) continue;
    edge->steps[k] = (q[k] - p[k]) / dy;
    edge->values[k] = (y + 0.5 - p[1]) * edge->steps[k] + p[k];
  }
}

void StepAttributes(unsigned mask, const double* steps, double* values, double times = 1.0) {
  for (int k = 0; k < kScanAttributes; ++k)
    if ((mask & (1u << k)) != 0) values[k] += times * steps[k];
}

// Draws the pixels whose centres lie between the two sides, ends included: from 2.3 to 5.5 these
// are pixels 2 to 5. The side passed as a must be the left one, or the span comes out empty or
// wrong.
void FillSpan(unsigned mask, int y, const Edge& a, const Edge& b, SpanCallback callback, const ScanClip& clip) {
  const double ax = a.values[0], bx = b.values[0];
  // Spans are held to the clip box, so a span far outside it costs nothing.
  const double x0 = std::max(std::ceil(ax - 0.5), static_cast<double>(clip.left));
  const double x1 = std::min(std::floor(bx - 0.5), static_cast<double>(clip.right - 1));
  if (x1 < x0) return;
  const unsigned spanMask = mask & ~1u;
  double dx = bx - ax;
  if (dx == 0.0) dx = 1.0;
  double values[kScanAttributes] = {};
  double steps[kScanAttributes] = {};
  for (int k = 0; k < kScanAttributes; ++k) {
    if ((spanMask & (1u << k)) == 0) continue;
    steps[k] = (b.values[k] - a.values[k]) / dx;
    // Starts from the first pixel after clipping, so a span cut at the left still has the right
    // attributes there.
    values[k] = (x0 + 0.5 - ax) * steps[k] + a.values[k];
  }
  const int first = static_cast<int>(x0), last = static_cast<int>(x1);
  for (int x = first; x <= last; ++x) {
    // The callback gets whole pixel coordinates in slots 0 and 1, whatever was interpolated for
    // them.
    values[0] = x;
    values[1] = y;
    callback(x, y, values);
    StepAttributes(spanMask, steps, values);
  }
}

// A colour word of the interpolated channels.
uint32_t SpanColour(double red, double green, double blue) {
  // The mask wraps instead of limiting, so 256 would turn into 0; channels have to arrive within 0
  // to 255.
  auto channel = [](double v) { return static_cast<uint32_t>(TruncateHeld(v)) & 0xFF; };
  uint32_t color = channel(red) | (channel(green) << 8) | (channel(blue) << 16);
  if (IsDrawingOnPalette()) color |= kPaletteRelativeFlag;
  return color;
}

}  // namespace

// Starts at the topmost vertex and follows the outline down both ways, one chain by falling and
// one by rising index, filling between them row by row. This suits convex outlines, where a row
// meets just two sides. Vertices beyond kMaxScanVertices are left out.
void ScanConvertPolygon(const ScanPolygon& polygon, SpanCallback callback, const ScanClip& clip) {
  const int count = std::min(polygon.count, kMaxScanVertices);
  if (count < 3) return;
  int top = 0;
  double ymin = 1e100;
  for (int i = 0; i < count; ++i) {
    if (polygon.vertices[i][1] < ymin) {
      ymin = polygon.vertices[i][1];
      top = i;
    }
  }
  if (!std::isfinite(ymin)) return;
  double yStart = std::ceil(ymin - 0.5);
  if (yStart > clip.bottom) return;
  // Held at -1e9 so that the conversion to int and the y - 1 below cannot overflow.
  int y = static_cast<int>(std::max(yStart, -1.0e9));
  const unsigned edgeMask = polygon.mask & ~2u;
  int leftVertex = top, rightVertex = top;
  // Both ends lie before the first row, which makes the loops below load a side for each chain at
  // once.
  int leftEnd = y - 1, rightEnd = y - 1;
  int remaining = count;
  Edge left, right;
  auto endRow = [&](int vertex) {
    // The end row is exclusive: a vertex at 5.3 gives 5, so the last row drawn is 4, with its
    // centre at 4.5.
    const double v = std::floor(polygon.vertices[vertex][1] + 0.5);
    return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
  };
  while (remaining > 0) {
    // Passes over sides that end at or before this row, such as level ones. Every side taken
    // lowers the shared count, which guarantees that the walk ends.
    while (leftEnd <= y && remaining > 0) {
      --remaining;
      const int next = leftVertex == 0 ? count - 1 : leftVertex - 1;
      SetupEdge(edgeMask, polygon.vertices[leftVertex], polygon.vertices[next], y, &left);
      leftEnd = endRow(next);
      leftVertex = next;
    }
    while (rightEnd <= y && remaining > 0) {
      --remaining;
      const int next = rightVertex == count - 1 ? 0 : rightVertex + 1;
      SetupEdge(edgeMask, polygon.vertices[rightVertex], polygon.vertices[next], y, &right);
      rightEnd = endRow(next);
      rightVertex = next;
    }
    while (y < leftEnd && y < rightEnd) {
      if (y >= clip.bottom) return;
      if (y < clip.top) {
        // Rows above the clip box are stepped over in one go.
        const int skip = std::min({leftEnd, rightEnd, clip.top}) - y;
        StepAttributes(edgeMask, left.steps, left.values, skip);
        StepAttributes(edgeMask, right.steps, right.values, skip);
        y += skip;
        continue;
      }
      // The winding decides which chain lies on the left, so the two are ordered by x for each
      // row.
      if (left.values[0] <= right.values[0])
        FillSpan(polygon.mask, y, left, right, callback, clip);
      else
        FillSpan(polygon.mask, y, right, left, callback, clip);
      StepAttributes(edgeMask, left.steps, left.values);
      StepAttributes(edgeMask, right.steps, right.values);
      ++y;
    }
  }
}

int SetPixelSpan(int x, int y, const double* values) {
  gdi::Dc* dc = GetSoftFrame().sceneDc;
  if (dc == nullptr) return 0;
  gdi::SetPixelV(*dc, x, y, SpanColour(values[3], values[4], values[5]));
  return 1;
}

// Mixes the new colour with the pixel already there, so the result depends on the drawing order.
// At opacity 0.3, a channel of 200 over 100 gives 60 + 70 = 130.
int BlendPixelSpan(int x, int y, const double* values) {
  gdi::Dc* dc = GetSoftFrame().sceneDc;
  if (dc == nullptr) return 0;
  const gdi::ColorRef old = gdi::GetPixel(*dc, x, y);
  if (old == gdi::CLR_INVALID) return 0;
  const double a = GetPlotGridSettings().opacity;
  auto blend = [a](double v, uint32_t previous) {
    // Capped at 255 because SpanColour would wrap a larger value.
    return std::min(255.0, static_cast<double>(TruncateHeld(v * a + previous * (1.0 - a))));
  };
  gdi::SetPixelV(*dc, x, y,
                 SpanColour(blend(values[3], old & 0xFF), blend(values[4], (old >> 8) & 0xFF),
                            blend(values[5], (old >> 16) & 0xFF)));
  return 1;
}

}  // namespace softrender
