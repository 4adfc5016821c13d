// The plot polygon list: storage, cutting at atom spheres, drawing per render
// type, and the passes that interleave the polygons with the atoms and
// bonds by depth.
#include <algorithm>
#include <cmath>
#include <vector>

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "softrender/atom_grid.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_geometry.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"
#include "softrender/scan_convert.h"
#include "softrender/soft_rounding.h"
#include "softrender/sphere_geometry.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// Progress is reported at every eleventh polygon looked at, counted within one pass, rather than
// at each one.
constexpr int kProgressEvery = 11;

int32_t PlotBackground() { return GetRenderingSettings().backgroundColor; }

bool PlotBlackWhite() { return (SoftViewStateRole()->OutputFlags() & kSoftOutputBlackWhite) != 0; }

// Pens and brushes of a pass are made only when the colour changes; with no
// device context (the OpenGL window) only the colours are kept.
void UsePen(gdi::Dc* dc, PlotDrawState& state, int style, uint32_t color, uint32_t cacheAs) {
  if (dc != nullptr) {
    gdi::PenHandle pen = gdi::CreatePen(style, 1, color);
    if (!pen) RaiseError(kErrResources);
    // The new pen is selected before state.pen lets go of the previous one, so the context has
    // already moved off the old pen by then.
    gdi::SelectObject(*dc, pen);
    state.pen = pen;
  } else {
    // No drawing object is needed here; the pen only carries the colour that DrawnColour reads for
    // the overlay.
    state.pen = std::make_shared<gdi::Pen>(gdi::LogPen{style, 1, color});
  }
  // The colour asked for is remembered, not the one drawn. In black and white the two differ, and
  // comparing with the drawn colour would make a new pen for nearly every polygon.
  state.penColor = cacheAs;
}

// The brush is made even without a context, since the overlay takes its fill colour from it. With
// `record` false, brushColor keeps its earlier value, so a shaded or dimmed variant is not
// mistaken later for the plain fill colour.
void UseBrush(gdi::Dc* dc, PlotDrawState& state, uint32_t color, bool record) {
  gdi::BrushHandle brush = gdi::CreateSolidBrush(color);
  if (!brush) RaiseError(kErrResources);
  if (dc != nullptr) gdi::SelectObject(*dc, brush);
  state.brush = brush;
  if (record) state.brushColor = color;
}

// Answers 0, black, while the pass has made no such object.
uint32_t DrawnColour(const PlotDrawState& state, bool brush) {
  if (brush) return state.brush ? state.brush->log.color : 0;
  return state.pen ? state.pen->log.color : 0;
}

// The pen of the coloured drawer for a pen colour.
void ColouredPen(gdi::Dc* dc, PlotDrawState& state, int32_t renderType, uint32_t penColor) {
  const uint32_t positive = GetSoftFrame().positiveLobeColor;
  // Without colour the two lobes need another mark. Flat surfaces get a black outline for the
  // positive lobe and a white one for the other; line drawings get solid against dotted, both in
  // black.
  if (PlotBlackWhite()) {
    if (renderType == kRenderFlatSurface)
      UsePen(dc, state, gdi::PS_SOLID, penColor == positive ? 0u : 0xFFFFFFu, penColor);
    else
      UsePen(dc, state, penColor == positive ? gdi::PS_SOLID : gdi::PS_DOT, 0u, penColor);
  } else {
    UsePen(dc, state, gdi::PS_SOLID, penColor, penColor);
  }
}

// The polygon's screen points, rounded and held to device coordinates.
int ScreenPoints(const SoftSceneContext* ctx, const PlotPolygon& polygon, gdi::Point* out) {
  // The callers' arrays hold kMaxClippedPoints, so further vertices are dropped rather than
  // written past the end.
  const int n = std::min(polygon.numVertices, kMaxClippedPoints);
  for (int k = 0; k < n; ++k) {
    const Vector3& s = ctx->vertices[polygon.firstVertex + k].screen;
    out[k] = {RoundToDevice(s.x), RoundToDevice(s.y)};
  }
  return n;
}

void DrawFlatPolygon(gdi::Dc* dc, const SoftSceneContext* ctx, const PlotPolygon& polygon, const PlotDrawState& state) {
  gdi::Point points[kMaxClippedPoints];
  const int n = ScreenPoints(ctx, polygon, points);
  // This also passes over polygons that cutting at the atoms left with no vertices.
  if (n < 2) return;
  if (dc != nullptr)
    gdi::Polygon(*dc, points, n);
  else
    DrawGlOverlayPolygon(points, n, DrawnColour(state, false), DrawnColour(state, true));
}

ScanClip SceneClip(const SoftSceneContext* ctx) {
  ScanClip clip;
  // An empty view rectangle leaves the clip at its default bounds.
  if (ctx->viewRect[2] > ctx->viewRect[0] && ctx->viewRect[3] > ctx->viewRect[1]) {
    clip.left = ctx->viewRect[0];
    clip.top = ctx->viewRect[1];
    clip.right = ctx->viewRect[2];
    clip.bottom = ctx->viewRect[3];
  }
  return clip;
}

// Scan conversion of a shaded polygon: per-vertex colours from `colourOf`.
template <class ColourOf>
void ScanShadedPolygon(const SoftSceneContext* ctx, const PlotPolygon& polygon, ColourOf colourOf) {
  ScanPolygon scan;
  // The count is held to the scan polygon's own limit as well, because the loop below fills its
  // fixed vertex array.
  scan.count = std::min({polygon.numVertices, kMaxScanVertices, kMaxClippedPoints});
  // Bit n stands for slot n of a vertex. Bit 2 is clear, so the depth in slot 2 is stored but not
  // among the values asked for.
  scan.mask = 0x3B;  // x, y, red, green, blue
  for (int k = 0; k < scan.count; ++k) {
    const PlotVertex& v = ctx->vertices[polygon.firstVertex + k];
    const uint32_t colour = colourOf(v);
    // A unit normal along the view axis gives 1.0 and one at right angles to it 0.3; z = 0.5 gives
    // 0.65, which turns a channel of 255 into 165.75. The absolute value lights both sides of the
    // surface alike.
    const double light = 0.7 * std::fabs(v.viewNormal.z) + 0.3;
    scan.vertices[k][0] = v.screen.x;
    scan.vertices[k][1] = v.screen.y;
    scan.vertices[k][2] = v.screen.z;
    scan.vertices[k][3] = (colour & 0xFF) * light;
    scan.vertices[k][4] = ((colour >> 8) & 0xFF) * light;
    scan.vertices[k][5] = ((colour >> 16) & 0xFF) * light;
  }
  ScanConvertPolygon(scan, ctx->renderType == kRenderTranslucentSurface ? BlendPixelSpan : SetPixelSpan,
                     SceneClip(ctx));
}

// The polygon at the cursor is read, so the cursor must be below the polygon count. For mapped
// line drawings the brush chosen here stays for the whole pass: its colour is the background
// stored with the polygon, so nearer polygons cover the lines behind them.
void SelectStartingObjects(gdi::Dc* dc, SoftSceneContext* ctx, PlotDrawState& state) {
  if (ctx->renderType >= kRenderHiddenLines && ctx->renderType <= kRenderFlatSurface) {
    const PlotPolygon& first = ctx->polygons[ctx->polygonOrder[ctx->polygonCursor]];
    ColouredPen(dc, state, ctx->renderType, first.penColor);
    UseBrush(dc, state, first.fillColor, true);
  } else if (dc != nullptr) {
    // Shaded types fill without an outline, and their drawers bring their own brush or
    // scan-convert.
    gdi::SelectObject(*dc, gdi::GetStockObject(gdi::NULL_PEN));
    gdi::SelectObject(*dc, gdi::GetStockObject(gdi::NULL_BRUSH));
  }
}

// What a pass found selected, put back when it ends.
class PassObjects {
 public:
  explicit PassObjects(gdi::Dc* dc) : dc_(dc) {
    if (dc_ != nullptr) {
      pen_ = gdi::GetCurrentObject(*dc_, gdi::ObjectKind::Pen);
      brush_ = gdi::GetCurrentObject(*dc_, gdi::ObjectKind::Brush);
    }
  }
  // Runs when the pass leaves its try block, so an error in mid-drawing also puts the earlier pen
  // and brush back.
  ~PassObjects() {
    if (dc_ == nullptr) return;
    if (pen_) gdi::SelectObject(*dc_, pen_);
    if (brush_) gdi::SelectObject(*dc_, brush_);
  }
  PassObjects(const PassObjects&) = delete;
  PassObjects& operator=(const PassObjects&) = delete;

 private:
  gdi::Dc* dc_;
  gdi::GdiHandle pen_;
  gdi::GdiHandle brush_;
};

void DrawOne(gdi::Dc* dc, SoftSceneContext* ctx, PlotPolygon& polygon, PlotDrawState& state) {
  if (ctx->mapping != 0)
    DrawPlotPolygonMapped(dc, ctx, polygon, state);
  else
    DrawPlotPolygonColored(dc, ctx, polygon, state);
  // The mark lets DrawPlotBehindBond draw a polygon ahead of its turn and keeps
  // DrawPlotPolygonsToDepth from drawing it again.
  polygon.drawn = 1;
}

}  // namespace

// Makes room for one polygon and its vertices but counts neither; the caller raises polygonCount
// and vertexCount once it has filled them. The pointer holds only until the list grows again.
PlotPolygon* AllocSoftPolygon(SoftSceneContext* ctx, int32_t vertexCount) {
  if (ctx->polygonCount >= ctx->polygonCapacity) {
    const bool exists = ctx->polygonMemory != nullptr;
    const int32_t old = exists ? ctx->polygonCapacity : 0;
    // Grows by half, 1000 to 1500. The product is formed in 64 bits so that tripling a large
    // capacity cannot overflow before the limit is checked.
    const int64_t grown = exists ? static_cast<int64_t>(ctx->polygonCapacity) * 3 / 2 : kFirstPolygonCapacity;
    if (grown > kMaxSceneListEntries) RaiseError(kErrResources);
    const auto capacity = static_cast<int32_t>(grown);
    ctx->polygonMemory =
        static_cast<PlotPolygon*>(GrowSceneBlock(ctx->polygonMemory, old, capacity, sizeof(PlotPolygon)));
    ctx->polygonOrderMemory = static_cast<int32_t*>(GrowSceneBlock(ctx->polygonOrderMemory, old, capacity, sizeof(int32_t)));
    // Set only after both blocks have grown, so the recorded capacity never exceeds the polygon
    // list or its order list.
    ctx->polygonCapacity = capacity;
  }
  GrowSoftEdgeBuffer(ctx, vertexCount);
  return &ctx->polygonMemory[ctx->polygonCount];
}

void StorePlotPolygonMapped(SoftSceneContext* ctx, const Vector3* points, const Vector3* normals, int count,
                            const Vector3& polygonNormal, const double* values) {
  count = std::clamp(count, 0, kMaxClippedPoints);
  PlotPolygon* polygon = AllocSoftPolygon(ctx, count);
  *polygon = PlotPolygon{};
  polygon->firstVertex = ctx->vertexCount;
  // The background colour serves line drawings, where SelectStartingObjects makes the brush from
  // it; from flat surfaces on, the drawer fills with the mapped colour instead.
  polygon->fillColor = ColorIndexToRgb(PlotBackground());
  polygon->numVertices = count;
  const int32_t type = ctx->renderType;
  if (type >= kRenderShadedSurface) polygon->normal = polygonNormal;
  double sum = 0.0;
  for (int k = 0; k < count; ++k) {
    PlotVertex& v = ctx->vertexMemory[ctx->vertexCount + k];
    v = PlotVertex{};
    v.atom = -1;
    v.position = points[k];
    v.value = values[k];
    sum += values[k];
    if (type >= kRenderGouraudSurface) {
      // The values noted are the ones the drawer colours by: each vertex value from Gouraud on,
      // the polygon's mean for the simpler types.
      NoteStoredValue(values[k]);
      v.normal = NormalizeVector(normals[k]);
    }
  }
  // Values 1, 2 and 6 give 3; a polygon without vertices gets 0 instead of a division by zero.
  polygon->meanValue = count > 0 ? sum / count : 0.0;
  if (type <= kRenderShadedSurface) NoteStoredValue(polygon->meanValue);
  ++ctx->polygonCount;
  ctx->vertexCount += count;
}

// Lays out the polygon as StorePlotPolygonMapped does, but with fixed colours and no values. The
// vertex normals are read only from Gouraud on, the polygon normal only from shaded surfaces on.
void StorePlotPolygonColored(SoftSceneContext* ctx, const Vector3* points, const Vector3* normals, int count,
                             const Vector3& polygonNormal, uint32_t penColor, uint32_t fillColor) {
  count = std::clamp(count, 0, kMaxClippedPoints);
  PlotPolygon* polygon = AllocSoftPolygon(ctx, count);
  *polygon = PlotPolygon{};
  polygon->firstVertex = ctx->vertexCount;
  polygon->penColor = penColor;
  polygon->fillColor = fillColor;
  polygon->numVertices = count;
  const int32_t type = ctx->renderType;
  if (type >= kRenderShadedSurface) polygon->normal = polygonNormal;
  for (int k = 0; k < count; ++k) {
    PlotVertex& v = ctx->vertexMemory[ctx->vertexCount + k];
    v = PlotVertex{};
    v.atom = -1;
    v.position = points[k];
    if (type >= kRenderGouraudSurface) v.normal = NormalizeVector(normals[k]);
  }
  ++ctx->polygonCount;
  ctx->vertexCount += count;
}

void ClipPlotPolygonsAtAtoms(SoftSceneContext* ctx) {
  ErrorFrame frame;
  try {
    const AtomGrid grid(ctx->atoms, ctx->atomCount);
    // Every vertex is marked before any polygon is cut, because ClipPolygonAtSpheres is given the
    // vertex list along with the polygon.
    for (int32_t i = 0; i < ctx->vertexCount; ++i)
      ctx->vertexMemory[i].atom = grid.FirstContaining(ctx->vertexMemory[i].position);
    const int32_t polygons = ctx->polygonCount;
    for (int32_t i = 0; i < polygons; ++i) {
      Vector3 points[kMaxClippedPoints], normals[kMaxClippedPoints];
      const int n = ClipPolygonAtSpheres(points, normals, ctx->polygonMemory[i], ctx->vertexMemory, ctx->atoms);
      // A negative answer leaves the polygon as it was. Zero means nothing remains: the entry
      // stays in the list with no vertices, so the other polygons keep their indices.
      if (n < 0) continue;
      if (n == 0) {
        ctx->polygonMemory[i].numVertices = 0;
        continue;
      }
      // Growing may move the vertex buffer: it is read again through the
      // context after the growth, never through an older pointer.
      GrowSoftEdgeBuffer(ctx, n);
      // A cut polygon can have more points than before, so they go to the end of the buffer and
      // its old vertices lie unused. With 900 vertices stored, a triangle cut to five points then
      // starts at 900 and the count becomes 905.
      const int32_t first = ctx->vertexCount;
      for (int k = 0; k < n; ++k) {
        PlotVertex& v = ctx->vertexMemory[first + k];
        v = PlotVertex{};
        v.position = points[k];
        v.normal = normals[k];
        v.atom = -1;
      }
      ctx->polygonMemory[i].firstVertex = first;
      ctx->polygonMemory[i].numVertices = n;
      ctx->vertexCount += n;
    }
  } catch (const NumberedError&) {
  }
  PopErrorFrame(0);
}

void DrawPlotPolygonMapped(gdi::Dc* dc, SoftSceneContext* ctx, PlotPolygon& polygon, PlotDrawState& state) {
  const int32_t type = ctx->renderType;
  const uint32_t colour = MapValueToColor(polygon.meanValue);
  // Line drawings show the full colour, since the outline is all there is to see. Filled types get
  // a darker edge by clearing the top bit of each channel: 0xFF8040 becomes 0x7F0040.
  uint32_t penColour = type <= kRenderLines ? colour : (colour & 0xFF7F7F7Fu);
  // Converted before the comparison below, so the remembered pen colour and the new one are both
  // palette colours.
  if (IsDrawingOnPalette() && dc != nullptr) penColour = gdi::GetNearestColor(*dc, penColour);
  if (type >= kRenderHiddenLines && type <= kRenderFlatSurface && (!state.pen || state.penColor != penColour))
    UsePen(dc, state, gdi::PS_SOLID, penColour, penColour);
  if (type >= kRenderFlatSurface && (!state.brush || state.brushColor != colour)) UseBrush(dc, state, colour, true);
  // The shade depends on the polygon's normal, so a new brush is made each time, even when the
  // mapped colour repeats.
  if (type == kRenderShadedSurface) UseBrush(dc, state, ShadeFlatColor(colour, polygon.viewNormal), false);
  if (type >= kRenderGouraudSurface) {
    // Colours come from the vertex values, not the mean, so they run smoothly across the polygon.
    ScanShadedPolygon(ctx, polygon, [](const PlotVertex& v) { return MapValueToColor(v.value); });
    return;
  }
  DrawFlatPolygon(dc, ctx, polygon, state);
}

void DrawPlotPolygonColored(gdi::Dc* dc, SoftSceneContext* ctx, PlotPolygon& polygon, PlotDrawState& state) {
  const int32_t type = ctx->renderType;
  // Depth grows away from the viewer, so a positive z points away. Such faces are filled flat even
  // in the Gouraud type; translucent surfaces are not included and are scan-converted on both
  // sides.
  if ((type == kRenderShadedSurface || type == kRenderGouraudSurface) && polygon.viewNormal.z > 0.0) {
    // A face turned away: its colour at the ambient level.
    if (!state.brush || polygon.fillColor != state.brushColor) {
      // Each channel is cut to a whole number: 255 gives 76. Only the low three bytes are rebuilt,
      // so the palette flag has to be set again afterwards.
      auto dim = [&](int shift) { return static_cast<uint32_t>(((polygon.fillColor >> shift) & 0xFF) * 0.3) << shift; };
      uint32_t back = dim(0) | dim(8) | dim(16);
      if (IsDrawingOnPalette()) back |= kPaletteRelativeFlag;
      UseBrush(dc, state, back, false);
    }
    DrawFlatPolygon(dc, ctx, polygon, state);
    return;
  }
  if (type >= kRenderHiddenLines && type <= kRenderFlatSurface && (!state.pen || polygon.penColor != state.penColor))
    ColouredPen(dc, state, type, polygon.penColor);
  if (type == kRenderFlatSurface && (!state.brush || state.brushColor != polygon.fillColor))
    UseBrush(dc, state, polygon.fillColor, true);
  if (type == kRenderShadedSurface) UseBrush(dc, state, ShadeFlatColor(polygon.fillColor, polygon.viewNormal), false);
  if (type >= kRenderGouraudSurface) {
    const uint32_t fill = polygon.fillColor;
    // Every vertex has the same colour; the shading comes only from the normals in
    // ScanShadedPolygon.
    ScanShadedPolygon(ctx, polygon, [fill](const PlotVertex&) { return fill; });
    return;
  }
  DrawFlatPolygon(dc, ctx, polygon, state);
}

void DrawPlotToDepth(SoftSceneContext* ctx, gdi::Dc* dc, const SoftAtom* atoms, const int32_t* order, int32_t next,
                     int32_t count) {
  if (ctx->renderType == kRenderWireMesh)
    DrawWireMeshToDepth(ctx, dc, atoms, order, next, count);
  else
    DrawPlotPolygonsToDepth(ctx, dc, atoms, order, next, count);
}

void DrawPlotPolygonsToDepth(SoftSceneContext* ctx, gdi::Dc* dc, const SoftAtom* atoms, const int32_t* order,
                             int32_t next, int32_t count) {
  // The cursor test also protects SelectStartingObjects, which reads the polygon at the cursor
  // without checking.
  if (ctx->polygonCount <= 0 || ctx->polygons == nullptr || ctx->polygonCursor >= ctx->polygonCount) return;
  ErrorFrame frame;
  try {
    PassObjects keep(dc);
    PlotDrawState state;
    SelectStartingObjects(dc, ctx, state);
    DrawingProgress& progress = DrawingProgressRole().Get();
    int looked = 0;
    while (ctx->polygonCursor < ctx->polygonCount) {
      if (++looked % kProgressEvery == 0) progress.SetPosition(ctx->polygonCursor);
      PlotPolygon& polygon = ctx->polygons[ctx->polygonOrder[ctx->polygonCursor]];
      // The order runs from far to near. With depths 9, 6, 3 and an atom at 5, the first two are
      // drawn and the cursor waits at the third for the next call. Comparing `next` with `count`
      // first keeps the order from being read past its end.
      if (next != count && atoms[order[next]].screen.z > polygon.depth) break;
      if (polygon.drawn == 0) DrawOne(dc, ctx, polygon, state);
      ++ctx->polygonCursor;
    }
  } catch (const NumberedError&) {
  }
  PopErrorFrame(0);
}

void DrawPlotBehindBond(SoftSceneContext* ctx, gdi::Dc* dc, const Vector3& start, const Vector3& end) {
  if (ctx->renderType == kRenderWireMesh || ctx->vertices == nullptr || ctx->polygons == nullptr) return;
  ErrorFrame frame;
  try {
    PassObjects keep(dc);
    // No polygon is known to be drawn yet, so the pass starts with empty objects; the drawers make
    // what they need at the first hit.
    if (dc != nullptr) {
      gdi::SelectObject(*dc, gdi::GetStockObject(gdi::NULL_BRUSH));
      gdi::SelectObject(*dc, gdi::GetStockObject(gdi::NULL_PEN));
    }
    PlotDrawState state;
    // Cylinder bonds cover their stick width on the screen, so polygons beside the centre line
    // must count as overlapping too.
    const double margin = ctx->bondStyle == kSoftBondFlatCylinders || ctx->bondStyle == kSoftBondShadedCylinders
                              ? ctx->stickWidth + 1.0
                              : 1.0;
    Vector3 bondMin{}, bondMax{};
    int first = 1;
    ExpandBox(&bondMin, &bondMax, start, &first, margin, margin);
    ExpandBox(&bondMin, &bondMax, end, &first, margin, margin);
    // Starts at the cursor but does not move it: polygons skipped here must still be found by the
    // depth pass.
    for (int32_t i = ctx->polygonCursor; i < ctx->polygonCount; ++i) {
      PlotPolygon& polygon = ctx->polygons[ctx->polygonOrder[i]];
      // An empty polygon would keep the extreme start values of its box and divide by zero at the
      // mean.
      if (polygon.drawn != 0 || polygon.numVertices <= 0) continue;
      Vector3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300}, mean{0, 0, 0};
      for (int k = 0; k < polygon.numVertices; ++k) {
        const Vector3& s = ctx->vertices[polygon.firstVertex + k].screen;
        low = {std::min(low.x, s.x), std::min(low.y, s.y), std::min(low.z, s.z)};
        high = {std::max(high.x, s.x), std::max(high.y, s.y), std::max(high.z, s.z)};
        mean = AddVectors(mean, s);
      }
      // The three depth cases, for a bond box from 4 to 8: a polygon at 2 to 3 is wholly nearer
      // and ends the search, one at 3 to 6 reaches in front and is left for later, and one at 5 to
      // 9 goes on to the segment test.
      if (bondMin.z > high.z) break;
      if (bondMax.x < low.x || bondMin.x > high.x || bondMax.y < low.y || bondMin.y > high.y) continue;
      if (bondMin.z > low.z) continue;
      mean = ScaleVector(mean, 1.0 / polygon.numVertices);
      // Boxes only compare extremes; for a slanted bond the polygon's mean point is checked
      // against the segment itself.
      if (IsInFrontOfSegment(mean, start, end) != 0) continue;
      DrawOne(dc, ctx, polygon, state);
    }
  } catch (const NumberedError&) {
  }
  PopErrorFrame(0);
}

void PreparePlotLists(SoftSceneContext* ctx) {
  if (ctx->renderType == kRenderWireMesh)
    PrepareWireMeshList(ctx);
  else
    PreparePolygonLists(ctx);
}

// Chooses by the render type just as PreparePlotLists does, so the type must not change between
// the two calls, or the wrong list is unlocked.
void UnlockPlotLists(SoftSceneContext* ctx) {
  if (ctx->renderType == kRenderWireMesh)
    UnlockWireMeshList(ctx);
  else
    UnlockPolygonLists(ctx);
}

}  // namespace softrender
