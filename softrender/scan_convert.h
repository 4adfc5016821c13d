// Scan conversion of convex screen polygons with per-vertex attributes
// interpolated along the edges and across each row, for the Gouraud-shaded
// and translucent surfaces of the software scene; and the two span callbacks
// that write the interpolated colour or blend it with what is there.
#pragma once

#include <cstdint>
#include "softrender/softrender_namespace.h"

namespace softrender {

// Attributes of a scan vertex: 0 x, 1 y (pixels), 2 depth, 3 red, 4 green,
// 5 blue (0..255).
inline constexpr int kScanAttributes = 6;
inline constexpr int kMaxScanVertices = 32;

struct ScanPolygon {
  int count = 0;
  unsigned mask = 0;  // bit k: attribute k is interpolated
  double vertices[kMaxScanVertices][kScanAttributes] = {};
};

using SpanCallback = int (*)(int x, int y, const double* values);

// Only the pixels inside the clip box are visited (right and bottom
// exclusive); a polygon far outside the view costs nothing.
struct ScanClip {
  int left = -32768, top = -32768, right = 32767, bottom = 32767;
};

void ScanConvertPolygon(const ScanPolygon& polygon, SpanCallback callback, const ScanClip& clip = ScanClip{});

// Write to the software scene's device context.
int SetPixelSpan(int x, int y, const double* values);
int BlendPixelSpan(int x, int y, const double* values);

}  // namespace softrender
