// The plot geometry of the software scene: the polygon list of an isosurface
// (stored, cut at atom spheres, drawn per render type with GDI or as 2-D
// OpenGL drawing over the OpenGL window), the marching-cubes polygons that
// fill it, the wire mesh of grid-face contours, and the passes that
// interleave the plot with the depth-sorted atoms and bonds.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "platform/gdi/dc.h"
#include "softrender/scene_lists.h"
#include "softrender/soft_scene.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

// A grid edge whose two values differ by less than this is flat: the
// surface crosses it at its middle.
inline constexpr double kFlatEdge = 0.00001;

// The pen and brush of one drawing pass, handed to the polygon drawers.
struct PlotDrawState {
  platform::gdi::PenHandle pen;
  uint32_t penColor = 0;
  platform::gdi::BrushHandle brush;
  uint32_t brushColor = 0;
};

// ---- The polygon list ---------------------------------------------------------------

PlotPolygon* AllocSoftPolygon(SoftSceneContext* ctx, int32_t vertexCount);
void StorePlotPolygonMapped(SoftSceneContext* ctx, const Vector3* points, const Vector3* normals, int count,
                            const Vector3& polygonNormal, const double* values);
void StorePlotPolygonColored(SoftSceneContext* ctx, const Vector3* points, const Vector3* normals, int count,
                             const Vector3& polygonNormal, uint32_t penColor, uint32_t fillColor);
void ClipPlotPolygonsAtAtoms(SoftSceneContext* ctx);
void DrawPlotPolygonMapped(platform::gdi::Dc* dc, SoftSceneContext* ctx, PlotPolygon& polygon, PlotDrawState& state);
void DrawPlotPolygonColored(platform::gdi::Dc* dc, SoftSceneContext* ctx, PlotPolygon& polygon, PlotDrawState& state);
// Draws the plot items behind the atom at `next` of the order (all the rest
// when `next` is the order count).
void DrawPlotToDepth(SoftSceneContext* ctx, platform::gdi::Dc* dc, const SoftAtom* atoms, const int32_t* order,
                     int32_t next, int32_t count);
void DrawPlotPolygonsToDepth(SoftSceneContext* ctx, platform::gdi::Dc* dc, const SoftAtom* atoms, const int32_t* order,
                             int32_t next, int32_t count);
// The polygons not yet drawn that lie behind the bond between two screen
// points (with depth).
void DrawPlotBehindBond(SoftSceneContext* ctx, platform::gdi::Dc* dc, const Vector3& start, const Vector3& end);
void PreparePlotLists(SoftSceneContext* ctx);
void UnlockPlotLists(SoftSceneContext* ctx);

// ---- Building ------------------------------------------------------------------------

// The wire mesh for render type 0, marching-cubes polygons otherwise.
void BuildPlotGeometry(SoftSceneContext* ctx);
void BuildPlotPolygons(SoftSceneContext* ctx);

// ---- The wire mesh -------------------------------------------------------------------

void BuildWireMesh(SoftSceneContext* ctx);
// A face: four corners in order around it, their values (and mapped values).
void AddMappedFaceContour(SoftSceneContext* ctx, double isoValue, const Vector3 corners[4], const double values[4],
                          const double mapped[4]);
void AddFaceContours(SoftSceneContext* ctx, double isoValue, const Vector3 corners[4], const double values[4],
                     int32_t positiveColor, int32_t negativeColor);
void ClipWireMeshAtAtoms(SoftSceneContext* ctx);
int ClipSegmentAtAtom(SoftPrimitive* segment, const SoftAtom& atom, double radius);
void DrawWireMeshToDepth(SoftSceneContext* ctx, platform::gdi::Dc* dc, const SoftAtom* atoms, const int32_t* order,
                         int32_t next, int32_t count);

// ---- The colour legend ---------------------------------------------------------------

// The legend of a mapped plot; null draws it over the OpenGL window.
void DrawColorLegend(platform::gdi::Dc* dc);

// ---- 2-D drawing over the OpenGL window ----------------------------------------------

// A polygon in window pixels: outlined (width 1.2) in `outline`, then filled
// in `fill`.
void DrawGlOverlayPolygon(const platform::gdi::Point* points, int count, uint32_t outline, uint32_t fill);
void DrawGlOverlayLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);

}  // namespace softrender
