// The plot geometry of the software scene in growable lists: wire-mesh
// segments (render type 0) and polygons with their vertex buffer (render
// types 1 to 6); how they grow, are freed and prepared for a frame
// (projection, view normals, depth, order), and the depth sorts of the scene.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "softrender/soft_scene.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

// One wire-mesh segment.
struct SoftPrimitive {
  Vector3 start, end;              // world
  Vector3 screenStart, screenEnd;  // after preparation the nearer end first
  uint32_t color;
  double value;                    // mapped value (value segments)
  int32_t startAtom, endAtom;      // atom whose sphere hides that end, -1 none
};

struct PlotPolygon {
  int32_t firstVertex;
  uint32_t penColor;
  uint32_t fillColor;
  int32_t numVertices;
  Vector3 normal;      // sum of the vertex normals (render types 4 to 6)
  Vector3 viewNormal;  // in the view, normalised (at preparation)
  double depth;        // the largest view z of its vertices (at preparation)
  double meanValue;
  int32_t drawn;
};

struct PlotVertex {
  Vector3 position;
  Vector3 screen;
  Vector3 normal;      // unit (render types 5 and 6)
  Vector3 viewNormal;
  double value;
  int32_t atom;        // atom whose sphere holds the vertex, -1 none
};

// Growth of the lists.
inline constexpr int32_t kFirstPrimitiveCapacity = 100;
inline constexpr int32_t kFirstPolygonCapacity = 100;
inline constexpr int32_t kFirstVertexCapacity = 300;
// The most entries a list takes; a plot that needs more is refused with
// 12784 rather than overflowing a count.
inline constexpr int32_t kMaxSceneListEntries = 50000000;

// The running range of the mapped values stored.
struct StoredValueRange {
  double minimum = 1e30;
  double maximum = -1e30;
};
StoredValueRange& GetStoredValueRange();
void ResetStoredValueRange();
void NoteStoredValue(double value);

// A zero-filled block grown to `newCapacity` entries of `size` bytes (the
// new room zeroed); 12784 when it cannot be had, the old block unchanged.
void* GrowSceneBlock(void* block, int64_t oldCapacity, int64_t newCapacity, size_t size);

SoftPrimitive* AllocPrimitive(SoftSceneContext* ctx);
void AddValueSegment(SoftSceneContext* ctx, const Vector3& a, const Vector3& b, double value);
void AddColoredSegment(SoftSceneContext* ctx, const Vector3& a, const Vector3& b, int32_t colorIndex);
void GrowSoftEdgeBuffer(SoftSceneContext* ctx, int32_t n);
void FreeWireMeshList(SoftSceneContext* ctx);
void FreePolygonLists(SoftSceneContext* ctx);
void PrepareWireMeshList(SoftSceneContext* ctx);
void PreparePolygonLists(SoftSceneContext* ctx);
void UnlockWireMeshList(SoftSceneContext* ctx);
void UnlockPolygonLists(SoftSceneContext* ctx);

// Each sorts an order array of record indices from the largest key to the
// smallest, equal keys in table order: the drawing order, far to near.
void SortAtomsByDepth(const SoftAtom* atoms, int32_t* order, int32_t n);
void SortSegmentsByDepth(const SoftPrimitive* segments, int32_t* order, int32_t n);
void SortPolygonsByDepth(const PlotPolygon* polygons, int32_t* order, int32_t n);

}  // namespace softrender
