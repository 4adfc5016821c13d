// The shapes drawn on a device context, counted by kind: what the drawing
// code asked for, whatever the surface or its clip kept of it. Béziers count
// as polylines (metafiles record them so), arcs, chords and pies as arcs, and
// each line of a DrawText as one text. A metafile's records are counted the
// same way, so a picture drawn on an image and into a metafile can be
// compared.
#pragma once

#include "platform/gdi/dc.h"
#include "platform/gdi/metafile.h"

namespace platform::gdi {

struct DrawCounts {
  int lines = 0;
  int polylines = 0;
  int polygons = 0;
  int rectangles = 0;
  int ellipses = 0;
  int arcs = 0;
  int texts = 0;
  int pixels = 0;
  bool operator==(const DrawCounts&) const = default;
};

// Since the DC was made.
DrawCounts GetDrawCounts(const Dc& dc);
// The drawing records of a metafile.
DrawCounts CountMetafileShapes(const ParsedMetafile& metafile);

}  // namespace platform::gdi
