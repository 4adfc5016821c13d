// Scene lists and depth ordering.
#include "softrender/scene_lists.h"

#include <cstdlib>
#include <cstring>

#include "core/error_frames.h"
#include "core/text_helpers.h"
#include "lexory/ids.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"

namespace softrender {

namespace {

// Keeps the plot segments, polygons and vertices of a scene in growable blocks held by the scene
// context, and readies them for drawing. Segments are appended through AllocPrimitive; a Prepare
// call then points the working pointers at the blocks, projects the points, works out depths and
// sorts an index array. The matching Unlock call clears those pointers while the blocks stay for
// the next preparation. Sorting moves indices, not records. The range of mapped values is a single
// static object, shared between scene contexts.
StoredValueRange& Range() {
  static StoredValueRange range;
  return range;
}

// Travels through HeapSort as its untyped context, so one comparison serves atoms, segments and
// polygons: the key function knows the record type that the void pointer hides.
struct SortKeys {
  const void* records;
  double (*key)(const void* records, int32_t index);
};

double AtomKey(const void* records, int32_t index) { return static_cast<const SoftAtom*>(records)[index].pixelZ; }
double SegmentKey(const void* records, int32_t index) {
  return static_cast<const SoftPrimitive*>(records)[index].screenStart.z;
}
double PolygonKey(const void* records, int32_t index) { return static_cast<const PlotPolygon*>(records)[index].depth; }

// Larger key first; equal keys in table order.
int CompareDepth(void* items, void* context, int32_t i, int32_t j) {
  const auto* order = static_cast<const int32_t*>(items);
  const auto* keys = static_cast<const SortKeys*>(context);
  const double a = keys->key(keys->records, order[i]), b = keys->key(keys->records, order[j]);
  if (a != b) return a > b ? 1 : 0;
  // A heap sort does not keep equal items in place, so the record index decides ties and makes the
  // order repeatable: at equal depth, record 3 goes before record 8.
  return order[i] < order[j] ? 1 : 0;
}

void SwapSortEntries(void* items, void* /*context*/, int32_t i, int32_t j) {
  auto* order = static_cast<int32_t*>(items);
  const int32_t t = order[i];
  order[i] = order[j];
  order[j] = t;
}

void SortOrder(const void* records, double (*key)(const void*, int32_t), int32_t* order, int32_t n) {
  SortKeys keys{records, key};
  HeapSort(order, &keys, n, CompareDepth, SwapSortEntries);
}

// Capacity grows by half with the fraction dropped: 100, 150, 225, 337. The product is taken in 64
// bits, and a step past the limit raises the error: 33333333 still gives 49999999, but 33333334
// gives 50000001 and is refused.
int32_t GrownCapacity(int32_t capacity) {
  const int64_t grown = static_cast<int64_t>(capacity) * 3 / 2;
  if (grown > kMaxSceneListEntries) RaiseError(kErrResources);
  return static_cast<int32_t>(grown);
}

}  // namespace

StoredValueRange& GetStoredValueRange() { return Range(); }
void ResetStoredValueRange() { Range() = StoredValueRange{}; }

void NoteStoredValue(double value) {
  if (value < Range().minimum) Range().minimum = value;
  if (value > Range().maximum) Range().maximum = value;
}

void* GrowSceneBlock(void* block, int64_t oldCapacity, int64_t newCapacity, size_t size) {
  if (newCapacity <= 0 || newCapacity > kMaxSceneListEntries) RaiseError(kErrResources);
  // realloc treats a null block as a fresh allocation and on failure leaves the old one valid. The
  // result therefore goes into a local and is returned only after the check, which relies on
  // RaiseError not returning.
  void* grown = std::realloc(block, static_cast<size_t>(newCapacity) * size);
  if (grown == nullptr) RaiseError(kErrResources);
  // realloc leaves added room uninitialised, so the bytes from the old capacity onwards are
  // cleared; a first block, with old capacity 0, is cleared whole.
  if (newCapacity > oldCapacity) {
    const int64_t from = oldCapacity < 0 ? 0 : oldCapacity;
    std::memset(static_cast<char*>(grown) + from * static_cast<int64_t>(size), 0,
                static_cast<size_t>((newCapacity - from) * static_cast<int64_t>(size)));
  }
  return grown;
}

// Returns the slot at primitiveCount without counting it: the caller fills it and then raises
// primitiveCount, or the next call hands out the same slot. Growth can move the block, so the
// pointer holds only until the next call. The order block grows in step, giving each segment room
// for its index.
SoftPrimitive* AllocPrimitive(SoftSceneContext* ctx) {
  if (ctx->primitiveCount >= ctx->primitiveCapacity) {
    const bool exists = ctx->primitiveMemory != nullptr;
    const int32_t capacity = exists ? GrownCapacity(ctx->primitiveCapacity) : kFirstPrimitiveCapacity;
    const int32_t old = exists ? ctx->primitiveCapacity : 0;
    // Each block is stored as soon as it is grown, so a failure of the second
    // leaves the list usable with its old capacity.
    ctx->primitiveMemory = static_cast<SoftPrimitive*>(
        GrowSceneBlock(ctx->primitiveMemory, old, capacity, sizeof(SoftPrimitive)));
    ctx->primitiveOrderMemory =
        static_cast<int32_t*>(GrowSceneBlock(ctx->primitiveOrderMemory, old, capacity, sizeof(int32_t)));
    ctx->primitiveCapacity = capacity;
  }
  return &ctx->primitiveMemory[ctx->primitiveCount];
}

void AddValueSegment(SoftSceneContext* ctx, const Vector3& a, const Vector3& b, double value) {
  SoftPrimitive* p = AllocPrimitive(ctx);
  p->start = a;
  p->end = b;
  p->value = value;
  NoteStoredValue(value);
  // A placeholder: PrepareWireMeshList replaces it with the colour of the value when ctx->mapping
  // is set.
  p->color = ColorIndexToRgb(GetRenderingSettings().backgroundColor);
  p->startAtom = p->endAtom = -1;
  ++ctx->primitiveCount;
}

void AddColoredSegment(SoftSceneContext* ctx, const Vector3& a, const Vector3& b, int32_t colorIndex) {
  SoftPrimitive* p = AllocPrimitive(ctx);
  p->start = a;
  p->end = b;
  // Not passed to NoteStoredValue, so a coloured segment leaves the stored range alone.
  p->value = 0.0;
  p->color = MapColorIndex(colorIndex, GetRenderingSettings().backgroundColor);
  p->startAtom = p->endAtom = -1;
  ++ctx->primitiveCount;
}

void GrowSoftEdgeBuffer(SoftSceneContext* ctx, int32_t n) {
  // The strict comparison keeps a slot spare: 290 vertices plus 10 in a block of 300 already grow
  // it, to 450. Raising vertexCount is left to the caller.
  if (static_cast<int64_t>(ctx->vertexCount) + n < ctx->vertexCapacity) return;
  const bool exists = ctx->vertexMemory != nullptr;
  int32_t capacity = exists ? GrownCapacity(ctx->vertexCapacity) : kFirstVertexCapacity;
  // Callers ask for at most 20 vertices, so one step always suffices; a
  // larger request still gets its room.
  while (static_cast<int64_t>(ctx->vertexCount) + n >= capacity) capacity = GrownCapacity(capacity);
  ctx->vertexMemory = static_cast<PlotVertex*>(
      GrowSceneBlock(ctx->vertexMemory, exists ? ctx->vertexCapacity : 0, capacity, sizeof(PlotVertex)));
  ctx->vertexCapacity = capacity;
  // The block may have moved, so the working pointer of a prepared list is renewed. Polygons refer
  // to their vertices by index and need no change.
  if (ctx->vertices != nullptr) ctx->vertices = ctx->vertexMemory;
}

void FreeWireMeshList(SoftSceneContext* ctx) {
  std::free(ctx->primitiveMemory);
  std::free(ctx->primitiveOrderMemory);
  ctx->primitiveMemory = nullptr;
  ctx->primitiveOrderMemory = nullptr;
  // These two pointed into the blocks just freed, so they are cleared and not freed again.
  ctx->primitives = nullptr;
  ctx->primitiveOrder = nullptr;
  ctx->primitiveCount = ctx->primitiveCursor = ctx->primitiveCapacity = 0;
}

void FreePolygonLists(SoftSceneContext* ctx) {
  std::free(ctx->polygonMemory);
  std::free(ctx->polygonOrderMemory);
  std::free(ctx->vertexMemory);
  ctx->polygonMemory = nullptr;
  ctx->polygonOrderMemory = nullptr;
  ctx->vertexMemory = nullptr;
  ctx->polygons = nullptr;
  ctx->vertices = nullptr;
  ctx->polygonOrder = nullptr;
  ctx->polygonCount = ctx->vertexCount = ctx->polygonCursor = ctx->polygonCapacity = ctx->vertexCapacity = 0;
}

void PrepareWireMeshList(SoftSceneContext* ctx) {
  if (ctx->primitiveCount == 0) return;
  ctx->primitives = ctx->primitiveMemory;
  ctx->primitiveOrder = ctx->primitiveOrderMemory;
  for (int32_t i = 0; i < ctx->primitiveCount; ++i) {
    SoftPrimitive& p = ctx->primitives[i];
    if (ctx->mapping != 0) p.color = MapValueToColor(p.value);
    p.screenStart = ProjectPointSoft(p.start);
    p.screenEnd = ProjectPointSoft(p.end);
    // The end with the smaller z goes into screenStart, which SegmentKey reads, so this must come
    // before the sort: ends at z 5 and 2 give the key 2. The world ends and the atom indices keep
    // their stored order.
    if (p.screenEnd.z < p.screenStart.z) {
      const Vector3 t = p.screenStart;
      p.screenStart = p.screenEnd;
      p.screenEnd = t;
    }
    ctx->primitiveOrder[i] = i;
  }
  SortSegmentsByDepth(ctx->primitives, ctx->primitiveOrder, ctx->primitiveCount);
  ctx->primitiveCursor = 0;
}

void PreparePolygonLists(SoftSceneContext* ctx) {
  if (ctx->polygonCount <= 0) return;
  ctx->polygons = ctx->polygonMemory;
  ctx->vertices = ctx->vertexMemory;
  ctx->polygonOrder = ctx->polygonOrderMemory;
  // A normal is a direction, but ProjectPointSoft maps points. Subtracting the projected origin
  // takes out the offset, and normalising takes out the scale.
  const Vector3 origin = ProjectPointSoft({0, 0, 0});
  auto viewDirection = [&](const Vector3& v) {
    return NormalizeVector(SubtractVectors(ProjectPointSoft(v), origin));
  };
  if (ctx->renderType > 3)
    for (int32_t i = 0; i < ctx->polygonCount; ++i) ctx->polygons[i].viewNormal = viewDirection(ctx->polygons[i].normal);
  if (ctx->renderType > 4)
    for (int32_t i = 0; i < ctx->vertexCount; ++i) ctx->vertices[i].viewNormal = viewDirection(ctx->vertices[i].normal);
  // Screen positions must be ready before the next loop, which takes the polygon depths from them.
  for (int32_t i = 0; i < ctx->vertexCount; ++i) ctx->vertices[i].screen = ProjectPointSoft(ctx->vertices[i].position);
  for (int32_t i = 0; i < ctx->polygonCount; ++i) {
    PlotPolygon& polygon = ctx->polygons[i];
    double depth = -1e300;
    for (int32_t k = 0; k < polygon.numVertices; ++k) {
      const double z = ctx->vertices[polygon.firstVertex + k].screen.z;
      if (z > depth) depth = z;
    }
    polygon.depth = polygon.numVertices > 0 ? depth : -1e300;
    polygon.drawn = 0;
    // Refilled at each preparation so that each record appears exactly once, whatever the last
    // sort or a growth left here.
    ctx->polygonOrder[i] = i;
  }
  SortPolygonsByDepth(ctx->polygons, ctx->polygonOrder, ctx->polygonCount);
  ctx->polygonCursor = 0;
}

void UnlockWireMeshList(SoftSceneContext* ctx) {
  if (ctx->primitiveCount == 0) return;
  ctx->primitives = nullptr;
  ctx->primitiveOrder = nullptr;
}

void UnlockPolygonLists(SoftSceneContext* ctx) {
  if (ctx->polygonCount <= 0) return;
  ctx->polygons = nullptr;
  // GrowSoftEdgeBuffer takes a null pointer here as the sign that no list is prepared.
  ctx->vertices = nullptr;
  ctx->polygonOrder = nullptr;
}

// Reorders just the indices given, which may be a subset: DrawAtomBondsSoft passes the neighbours
// of one atom.
void SortAtomsByDepth(const SoftAtom* atoms, int32_t* order, int32_t n) { SortOrder(atoms, AtomKey, order, n); }

void SortSegmentsByDepth(const SoftPrimitive* segments, int32_t* order, int32_t n) {
  SortOrder(segments, SegmentKey, order, n);
}

void SortPolygonsByDepth(const PlotPolygon* polygons, int32_t* order, int32_t n) {
  SortOrder(polygons, PolygonKey, order, n);
}

}  // namespace softrender
