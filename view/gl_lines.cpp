// Lines of the OpenGL view and the edge set of wire-frame meshes.
#include "view/gl_lines.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"
#include "view/gl_meshes.h"
#include "view/gl_molecule_pass.h"
#include "view/gl_primitives.h"
#include "view/gl_scene.h"
#include "view/rendering_options.h"
#include "lexory/ids.h"

namespace view {

namespace {

// Draws lines as flat strokes or as solid shapes, and turns triangles into line strips without
// repeating shared edges. DrawGlLine decodes pen and kind, then queues flat lines while a batch is
// open or draws at once. For meshes, CompileEdgeSetList lists the triangle edges,
// AddMeshEdgesToSet stores each new one as two opposite half-edges in a hash table and consumes
// them into a display list, and ClearEdgeSet frees the pool. The batch and the edge set are single
// static objects, and the set borrows the caller's vertex pointers, which must stay valid until it
// is cleared.
constexpr double kDegreesPerRadian = 180.0 / 3.14159265898;
constexpr double kDefaultSolidRadius = 0.2;
constexpr double kCylinderRadiusDivisor = 0.8;
// A tube of length 10 is drawn 10.05 long and so reaches slightly past p2.
constexpr double kTubeLengthFactor = 1.005;
constexpr int kThickLineWidth = 3;


void CallMaterialOf(int colorIndex) {
  if (colorIndex < 0 || colorIndex >= kMaterialCount) return;
  uint32_t list = GetMaterialList(colorIndex);
  if (list != 0) glCallList(list);
}

// The lines gathered while a batch is open: one run of one kind and width.
struct LineBatch {
  // A lasting switch, unlike `open`: while it is off, BeginGlLineBatch leaves the batch closed and
  // lines are drawn one by one.
  bool enabled = true;
  bool open = false;
  int kind = kLineNone;
  int width = 0;
  std::vector<double> points;  // x, y, z of each end
  std::vector<float> colours;  // r, g, b, a of each end
};

LineBatch& Batch() {
  static LineBatch batch;
  return batch;
}

const float* ColorOfIndex(int colorIndex) {
  int index = colorIndex;
  // The remainder of a negative number is negative or zero in C++, so the count is added and the
  // remainder taken again: -1 becomes the last colour.
  if (index < 0 || index >= kGlColorCount) index = ((index % kGlColorCount) + kGlColorCount) % kGlColorCount;
  return GetGlColorTable()[index];
}

// Draws the gathered run as a single GL_LINES call with the state each of
// its lines would have set itself, and empties it.
void DrawBatchedLines() {
  LineBatch& b = Batch();
  // Makes a flush without lines free, and guarantees that the last colour read below exists.
  if (b.points.empty()) return;
  const auto count = static_cast<GLsizei>(b.points.size() / 3);
  // This group covers lighting and the two-sided model, but not line width, stipple or smoothing.
  // Stipple is therefore switched off by hand, while width and smoothing stay as set here.
  glPushAttrib(GL_LIGHTING_BIT);
  if (b.kind == kLineSolid) {
    if (b.width > 1) SetLineSmoothing(false);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glDisable(GL_LIGHTING);
  } else {
    glLineStipple(1, kDashedLineStipple);
    glEnable(GL_LINE_STIPPLE);
  }
  glLineWidth(static_cast<GLfloat>(b.width));
  // Restores the array pointers and enables afterwards, so OpenGL is not left pointing into
  // vectors that are about to be emptied and refilled.
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_DOUBLE, 0, b.points.data());
  glColorPointer(4, GL_FLOAT, 0, b.colours.data());
  // OpenGL leaves the current colour undefined after drawing with a colour array, hence the
  // explicit colour that follows.
  glDrawArrays(GL_LINES, 0, count);
  glPopClientAttrib();
  // The current colour is left as the last line set it.
  glColor4fv(&b.colours[b.colours.size() - 4]);
  if (b.kind == kLineDashed) glDisable(GL_LINE_STIPPLE);
  glPopAttrib();
  b.points.clear();
  b.colours.clear();
}

void AddBatchedLine(const Vector3& p1, const Vector3& p2, int color, int kind, int width) {
  LineBatch& b = Batch();
  // One draw call has one width and one stipple, so a change of either draws the run so far, which
  // also keeps the lines in order. Colour may vary inside a run because it is stored per end.
  if (!b.points.empty() && (b.kind != kind || b.width != width)) DrawBatchedLines();
  b.kind = kind;
  b.width = width;
  b.points.insert(b.points.end(), {p1.x, p1.y, p1.z, p2.x, p2.y, p2.z});
  const float* c = ColorOfIndex(color);
  b.colours.insert(b.colours.end(), {c[0], c[1], c[2], c[3], c[0], c[1], c[2], c[3]});
}

double TubesRadiusFactor() { return GetRenderingOptions().tubesRadius; }

int PassIndex(int pass) { return pass == 0 ? 0 : 1; }

void CallIfList(uint32_t list) {
  if (list != 0) glCallList(list);
}

// Translate to p1, turn the z axis onto the line, scale.
void OrientSolid(const Vector3& p1, const LineOrientation& o, double across, double along) {
  glTranslated(p1.x, p1.y, p1.z);
  glRotated(o.azimuth, 0.0, 0.0, 1.0);
  glRotated(o.tilt, 0.0, 1.0, 0.0);
  glScaled(across, across, along);
}

}  // namespace

// Gives the turn about z and the tilt from the z axis, in degrees, that carry +z onto the line.
// From the origin to (0, -2, 0) the length is 2, acos(0) gives 90, the negative y flips the
// azimuth to -90, and the tilt is 90.
LineOrientation ComputeLineOrientation(const Vector3& p1, const Vector3& p2) {
  Vector3 d = SubtractVectors(p2, p1);
  LineOrientation o{0.0, 0.0, VectorLength(d)};
  double h = std::sqrt(d.x * d.x + d.y * d.y);
  // A line along z has no azimuth, and dividing by h would fail. Two equal points also end here,
  // with length and tilt 0.
  if (h == 0.0) {
    o.tilt = d.z >= 0.0 ? 0.0 : 180.0;
    return o;
  }
  double c = d.x / h;
  // Rounding can push the quotient just past 1, where acos returns NaN.
  c = c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c);
  o.azimuth = std::acos(c) * kDegreesPerRadian;
  if (d.y < 0.0) o.azimuth = -o.azimuth;
  double t = o.length > 0.0 ? d.z / o.length : 1.0;
  t = t > 1.0 ? 1.0 : (t < -1.0 ? -1.0 : t);
  o.tilt = std::acos(t) * kDegreesPerRadian;
  return o;
}

// Writes at most `capacity` dashes, cuts the last one at the line's end and returns how many there
// are. Were the period 1 and the dash 0.6, a length of 2.3 would give starts 0, 1, 2 and lengths
// 0.6, 0.6, 0.3. A length of zero gives none.
int ComputeDashSegments(double length, double* starts, double* lengths, int capacity) {
  int n = 0;
  for (double start = 0.0; start < length && n < capacity; start += kDashPeriod) {
    double end = start + kDashSegmentLength;
    if (end > length) end = length;
    starts[n] = start;
    lengths[n] = end - start;
    ++n;
  }
  return n;
}

// Smoothing delivers edge coverage as alpha, so it shows only with blending on. The change is
// global: drawing a solid line wider than 1 switches it off and does not switch it back on.
void SetLineSmoothing(bool on) {
  if (on) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
  } else {
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
  }
}

void DrawGlLine(const Vector3& p1, const Vector3& p2, int pen, double radius, int kind, int pass, int width) {
  const int absPen = pen < 0 ? -pen : pen;
  // The low four bits are the colour and the next range picks the style. Pen 20 is colour 4 and
  // dashes a solid line; pen 37 is colour 5 and forces width 3. Solid shapes keep their kind
  // whatever the pen.
  const int color = absPen & 15;
  if (absPen >= 16 && absPen < 32 && kind == kLineSolid) kind = kLineDashed;
  if (kind < kLineNone || kind > kLineFrustum) {
    std::fputs("line render type unknown\n", stderr);
    return;
  }
  if (kind == kLineNone) return;
  int lineWidth = width <= 0 ? 1 : width;
  if (absPen >= 32 && absPen < 48) lineWidth = kThickLineWidth;
  // Queued lines do not use `radius` or `pass`; only ends, colour, kind and width are kept.
  if (Batch().open && (kind == kLineSolid || kind == kLineDashed)) {
    AddBatchedLine(p1, p2, color, kind, lineWidth);
    return;
  }
  // Lines still waiting were asked for earlier, so they are drawn before this shape.
  FlushGlLineBatch();
  double r = radius;
  if (r == 0.0 && (kind == kLineCylinder || kind == kLineTube || kind == kLineCone || kind == kLineFrustum))
    r = kDefaultSolidRadius;

  glPushAttrib(GL_LIGHTING_BIT);
  if (kind == kLineSolid || kind == kLineDashed) {
    if (kind == kLineSolid) {
      if (lineWidth > 1) SetLineSmoothing(false);
      glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
      glDisable(GL_LIGHTING);
    } else {
      glLineStipple(1, kDashedLineStipple);
      glEnable(GL_LINE_STIPPLE);
    }
    glLineWidth(static_cast<GLfloat>(lineWidth));
    glColor4fv(ColorOfIndex(color));
    glBegin(GL_LINE_STRIP);
    glVertex3d(p1.x, p1.y, p1.z);
    glVertex3d(p2.x, p2.y, p2.z);
    glEnd();
    if (kind == kLineDashed) glDisable(GL_LINE_STIPPLE);
    glPopAttrib();
    return;
  }

  const PrimitiveLists& prims = GetPrimitiveLists();
  const int p = PassIndex(pass);
  const LineOrientation o = ComputeLineOrientation(p1, p2);
  glPushMatrix();
  switch (kind) {
    case kLineCylinder:
      CallMaterialOf(color);
      // At a setting of 0.8 the factor is 1 and the radius stays as given; at 0.4 it is halved.
      OrientSolid(p1, o, r * GetRenderingSettings().cylindersRadius / kCylinderRadiusDivisor, o.length);
      CallIfList(prims.shortCylinder[p]);
      break;
    case kLineDashedCylinder: {
      double starts[64];
      double lengths[64];
      // A dashed cylinder longer than 64 periods keeps its first 64 dashes.
      int n = ComputeDashSegments(o.length, starts, lengths, 64);
      // A unit vector along the line, so a dash start measured in length can be added to p1. The
      // zero case avoids dividing by zero.
      Vector3 dir = o.length > 0.0 ? ScaleVector(SubtractVectors(p2, p1), 1.0 / o.length) : Vector3{0, 0, 0};
      for (int i = 0; i < n; ++i) {
        glPushMatrix();
        CallMaterialOf(color);
        OrientSolid(AddVectors(p1, ScaleVector(dir, starts[i])), o, radius, lengths[i]);
        CallIfList(prims.shortCylinder[p]);
        glPopMatrix();
      }
      break;
    }
    case kLineTube:
      CallMaterialOf(color);
      OrientSolid(p1, o, r * TubesRadiusFactor(), kTubeLengthFactor * o.length);
      CallIfList(prims.longCylinder[p]);
      break;
    case kLineCone:
    case kLineFrustum:
      // Only cones and frustums look at the sign of the pen: a negative one takes the front grey
      // material instead of its colour.
      if (pen < 0) {
        uint32_t grey = GetFrontGreyMaterialList();
        if (grey != 0) glCallList(grey);
      } else {
        CallMaterialOf(color);
      }
      OrientSolid(p1, o, r, o.length);
      CallIfList(kind == kLineCone ? prims.cone[p] : prims.frustum[p]);
      break;
    default:
      break;
  }
  glPopMatrix();
  glPopAttrib();
}

// Batches do not nest: a second begin draws what is waiting, and the first end closes the batch
// for both.
void BeginGlLineBatch() {
  FlushGlLineBatch();
  Batch().open = Batch().enabled;
}

void FlushGlLineBatch() { DrawBatchedLines(); }

void EndGlLineBatch() {
  DrawBatchedLines();
  Batch().open = false;
}

// Ends an open batch first, so no queued line is lost. The new setting counts from the next begin.
void SetGlLineBatching(bool on) {
  EndGlLineBatch();
  Batch().enabled = on;
}

// ---- Edge set ----------------------------------------------------------------

namespace {

// One direction of an edge. The first half-edge leaving a vertex doubles as the vertex's entry in
// its bucket; `nextHead` matters only there, while `nextOut` chains all edges leaving the vertex.
// The position and value pointers are borrowed.
struct HalfEdge {
  const float* start;
  const float* end;
  const float* startValue;
  const float* endValue;
  HalfEdge* nextHead;  // next vertex head in the bucket
  HalfEdge* nextOut;   // next half-edge leaving the same vertex
};

// Half-edges are handed out from blocks and never returned singly; an unlinked one keeps its
// memory until FreePool.
struct PoolBlock {
  PoolBlock* next;
  HalfEdge pairs[kEdgePairsPerBlock * 2];
};

struct EdgeSet {
  HalfEdge* buckets[kEdgeSetBuckets];
  PoolBlock* blocks;
  int32_t usedInBlock;  // half-edges handed out of the newest block
  int32_t searchBucket;
  // ClearEdgeSet leaves the stats alone, so they can still be read after a list is compiled.
  EdgeSetStats stats;
};

EdgeSet& E() {
  static EdgeSet set{};
  return set;
}

// Copying the bytes reads the bit pattern without breaking the aliasing rules a pointer cast
// would.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

int BucketOf(const float* v) {
  uint32_t h = (FloatBits(v[0]) * 283u + FloatBits(v[1])) * 283u + FloatBits(v[2]);
  return static_cast<int>(h % static_cast<uint32_t>(kEdgeSetBuckets));
}

// Exact comparison without tolerance: corners that differ in the last bit are separate vertices,
// and their edges are not merged.
bool SamePosition(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Returns the address of the link, not the half-edge, so callers can insert or remove in place.
// For an unknown position it is the null link at the end of the bucket's chain.
HalfEdge** FindHeadSlot(const float* v) {
  HalfEdge** slot = &E().buckets[BucketOf(v)];
  while (*slot != nullptr && !SamePosition((*slot)->start, v)) slot = &(*slot)->nextHead;
  return slot;
}

// Both halves of an edge come from neighbouring places in one block. Their contents are not set
// here; AddEdgeToSet and LinkHalf fill every field.
HalfEdge* NewPair() {
  EdgeSet& e = E();
  if (e.blocks == nullptr || e.usedInBlock >= kEdgePairsPerBlock * 2) {
    auto* block = static_cast<PoolBlock*>(AllocateMemory(sizeof(PoolBlock)));
    if (block == nullptr) RaiseError(kErrOutOfMemory);
    block->next = e.blocks;
    e.blocks = block;
    e.usedInBlock = 0;
  }
  HalfEdge* pair = &e.blocks->pairs[e.usedInBlock];
  e.usedInBlock += 2;
  return pair;
}

void FreePool() {
  EdgeSet& e = E();
  while (e.blocks != nullptr) {
    PoolBlock* next = e.blocks->next;
    FreeMemory(e.blocks);
    e.blocks = next;
  }
  e.usedInBlock = 0;
}

// Links half-edge `h` (start set to v's canonical pointer) into v's list.
void LinkHalf(HalfEdge** slot, HalfEdge* h) {
  if (*slot == nullptr) {
    h->nextHead = nullptr;
    h->nextOut = nullptr;
    *slot = h;
  } else {
    // Goes in right behind the head, so the bucket chain and the vertex's canonical pointer stay
    // as they are.
    h->nextHead = nullptr;
    h->nextOut = (*slot)->nextOut;
    (*slot)->nextOut = h;
  }
}

// Removes `h` from the list of the vertex whose head sits in `slot`.
void UnlinkHalf(HalfEdge** slot, HalfEdge* h) {
  HalfEdge* head = *slot;
  if (head == h) {
    if (h->nextOut != nullptr) {
      // The next half-edge takes over as head and inherits the bucket link; without that, the
      // vertices further down the chain would be lost. If none is left, the slot moves on to the
      // bucket's next vertex or null.
      h->nextOut->nextHead = h->nextHead;
      *slot = h->nextOut;
    } else {
      *slot = h->nextHead;
    }
    return;
  }
  for (HalfEdge* cur = head; cur->nextOut != nullptr; cur = cur->nextOut) {
    if (cur->nextOut == h) {
      cur->nextOut = h->nextOut;
      return;
    }
  }
}

void EmitEdgeVertex(const float* v, const float* value, bool colored) {
  // Without a mapped function no colour is recorded, so the strip takes whatever colour is current
  // when the list is called.
  if (colored && value != nullptr) {
    float rgb[3];
    ValueToGlColor(*value, rgb);
    glColor4f(rgb[0], rgb[1], rgb[2], 1.0f);
  }
  glVertex3fv(v);
  ++E().stats.verticesEmitted;
}

// Prefers a vertex with just one edge left, the end of a path: for A-B-C, starting at A gives one
// strip, while starting at B would need two. The search resumes at the last bucket used and wraps
// round. If no such vertex exists, as in a closed loop, the first vertex found will do; null means
// the set is empty.
HalfEdge** FindStartSlot() {
  EdgeSet& e = E();
  for (int pass = 0; pass < 2; ++pass) {
    int from = pass == 0 ? e.searchBucket : 0;
    int to = pass == 0 ? kEdgeSetBuckets : e.searchBucket;
    for (int b = from; b < to; ++b) {
      for (HalfEdge** slot = &e.buckets[b]; *slot != nullptr; slot = &(*slot)->nextHead) {
        if ((*slot)->nextOut == nullptr) {
          e.searchBucket = b;
          return slot;
        }
      }
    }
  }
  for (int b = 0; b < kEdgeSetBuckets; ++b) {
    if (e.buckets[b] != nullptr) {
      e.searchBucket = b;
      return &e.buckets[b];
    }
  }
  return nullptr;
}

}  // namespace

void ClearEdgeSet() {
  EdgeSet& e = E();
  // The heads point into the pool, so they have to go together with the blocks.
  std::memset(e.buckets, 0, sizeof e.buckets);
  FreePool();
  e.searchBucket = 0;
}

// Returns 1 for an edge already present and 0 for a new one. Looking only at p is enough, because
// both directions are stored: after A-B, adding B-A finds the half from B to A.
int AddEdgeToSet(const float* p, const float* q, const float* pv, const float* qv) {
  HalfEdge** pSlot = FindHeadSlot(p);
  if (*pSlot != nullptr) {
    for (HalfEdge* h = *pSlot; h != nullptr; h = h->nextOut)
      if (SamePosition(h->end, q)) return 1;
  }
  HalfEdge* pair = NewPair();
  HalfEdge* first = &pair[0];
  HalfEdge* second = &pair[1];
  // The first pointer seen for a position stands for it from then on.
  const float* pStored = *pSlot != nullptr ? (*pSlot)->start : p;
  const float* pvStored = *pSlot != nullptr ? (*pSlot)->startValue : pv;
  first->start = pStored;
  first->startValue = pvStored;
  LinkHalf(pSlot, first);
  // Looked up only after the first half is linked. If both ends share a bucket, a new p has just
  // filled the null link that an earlier lookup would have returned for q.
  HalfEdge** qSlot = FindHeadSlot(q);
  const float* qStored = *qSlot != nullptr ? (*qSlot)->start : q;
  const float* qvStored = *qSlot != nullptr ? (*qSlot)->startValue : qv;
  second->start = qStored;
  second->startValue = qvStored;
  LinkHalf(qSlot, second);
  first->end = qStored;
  first->endValue = qvStored;
  second->end = pStored;
  second->endValue = pvStored;
  return 0;
}

uint32_t AddMeshEdgesToSet(const float* const* edges, int32_t count) {
  EdgeSet& e = E();
  e.stats = EdgeSetStats{};
  // The array holds `count` vertex pointers followed by `count` value pointers, in the same order.
  const float* const* values = edges + count;
  int32_t remaining = 0;
  for (int32_t i = 0; i + 1 < count; i += 2) {
    if (edges[i] == nullptr || edges[i + 1] == nullptr) continue;
    ++e.stats.edgesAdded;
    if (AddEdgeToSet(edges[i], edges[i + 1], values[i], values[i + 1]) != 0)
      ++e.stats.duplicates;
    else
      ++remaining;
  }
  const bool colored = IsMappedFunctionShown();
  uint32_t list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  while (remaining > 0) {
    HalfEdge** slot = FindStartSlot();
    if (slot == nullptr) break;
    HalfEdge* h = *slot;
    // An edge leaves the set as it is drawn: this half here, and its reverse in the loop below, so
    // it is not drawn again from the other end.
    UnlinkHalf(slot, h);
    // Must precede glBegin, since state changes are not allowed inside the pair. It is recorded in
    // the list, so lighting stays off after the list has run.
    glDisable(GL_LIGHTING);
    glBegin(GL_LINE_STRIP);
    ++e.stats.strips;
    EmitEdgeVertex(h->start, h->startValue, colored);
    for (;;) {
      HalfEdge** endSlot = FindHeadSlot(h->end);
      // Remove the reverse half at the end vertex.
      if (*endSlot != nullptr) {
        for (HalfEdge* r = *endSlot; r != nullptr; r = r->nextOut) {
          if (SamePosition(r->end, h->start)) {
            UnlinkHalf(endSlot, r);
            break;
          }
        }
      }
      EmitEdgeVertex(h->end, h->endValue, colored);
      --remaining;
      if (*endSlot == nullptr) break;
      h = *endSlot;
      UnlinkHalf(endSlot, h);
    }
    glEnd();
  }
  glEndList();
  return list;
}

uint32_t CompileEdgeSetList(const float* vertices, const float* values, int32_t vertexCount) {
  if (vertexCount <= 0 || vertices == nullptr) {
    ClearEdgeSet();
    return 0;
  }
  // Drops an incomplete last triangle: 11 vertices are used as 9.
  const int32_t n = vertexCount - vertexCount % 3;
  const float** edges = nullptr;
  uint32_t list = 0;
  ErrorFrame frame;
  try {
    if (IsMappedFunctionShown() && values != nullptr) ComputeValueRange(values, n);
    // Two vertex and two value pointers per edge end: 2n of each.
    edges = static_cast<const float**>(AllocateMemory(sizeof(const float*) * 4 * static_cast<size_t>(n)));
    if (edges == nullptr) RaiseError(kErrOutOfMemory);
    const float** vals = edges + 2 * n;
    int32_t k = 0;
    // Gives each end a valid value address when the mesh has no values.
    static const float kNoValue = 0.0f;
    auto valueOf = [&](int32_t i) { return values != nullptr ? &values[i] : &kNoValue; };
    for (int32_t t = 0; t < n; t += 3) {
      // Triangles sharing a side list it twice. Two triangles with one common side give 6 edges,
      // of which 1 is a duplicate and 5 are drawn.
      const int32_t pairs[3][2] = {{t, t + 1}, {t + 1, t + 2}, {t, t + 2}};
      for (const auto& pr : pairs) {
        edges[k] = &vertices[3 * pr[0]];
        vals[k] = valueOf(pr[0]);
        ++k;
        edges[k] = &vertices[3 * pr[1]];
        vals[k] = valueOf(pr[1]);
        ++k;
      }
    }
    list = AddMeshEdgesToSet(edges, 2 * n);
  } catch (const NumberedError&) {
    // A failure is reported as list 0, and the clean-up below runs on both paths.
    list = 0;
  }
  FreeMemory(edges);
  // The half-edges still refer to the caller's vertices, so none may outlive this call. They hold
  // copies of the pointers in `edges`, which is why that array can be freed first.
  ClearEdgeSet();
  PopErrorFrame(0);
  return list;
}

EdgeSetStats GetEdgeSetStats() { return E().stats; }

// Follows `nextHead` only, so each vertex counts once however many edges leave it.
int32_t CountEdgeSetVertices() {
  int32_t n = 0;
  for (HalfEdge* head : E().buckets)
    for (HalfEdge* h = head; h != nullptr; h = h->nextHead) ++n;
  return n;
}

}  // namespace view
