// Triangle meshes of plotted grids: strip and fan lists, the translucent
// accumulation and the drawing of the plotted sheets.
#include "view/gl_meshes.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "softrender/gl_scene_record.h"
#include "softrender/pen_palette.h"
#include "view/display_state.h"
#include "view/gl_scene.h"
#include "view/software_renderer.h"
#include "lexory/ids.h"

namespace softrender { struct MeshTriangle; }

namespace view {

namespace {

// ---- Strip builder records -------------------------------------------------


struct MeshVertex {
  MeshVertex* next;
  // Chain within one bucket of the vertex hash that BuildTriangleStrips fills while it merges
  // corners.
  MeshVertex* hashLink;
  float position[3];
  float normal[3];
  // Mapped function value of the first corner merged into this record; later equal corners do not
  // change it.
  float value;
  // Number from the module's running counter. The triangle and edge hashes use it in place of the
  // pointer.
  int32_t index;
};

// One triangle of the strip builder. Its list links are inside the record, so it can be in one
// TriangleList at a time: first the list of all triangles, then the degree list that matches its
// `degree`. hashLink serves only the search for duplicates.
struct MeshTriangle {
  MeshTriangle* next;
  MeshTriangle* previous;
  MeshTriangle* hashLink;
  MeshTriangle* neighbours[3];  // across edge (v[i], v[(i + 1) % 3])
  MeshVertex* v[3];
  // Count of non-null neighbours, and also the index of the degree list holding the triangle. The
  // two must change together, or Remove would work on the wrong list's ends.
  int32_t degree;
  bool used;
  bool removed;
};

// One side of one triangle, from vertex index a to b in that triangle's own corner order; `edge`
// is the slot of `neighbours` it fills.
struct EdgeEntry {
  MeshTriangle* triangle;
  int32_t a, b;
  int32_t edge;
  EdgeEntry* next;
};

// Records come from blocks of kMeshPoolBlock; a block is never moved, so
// pointers into it stay valid until the pool is dropped.
template <typename T>
class RecordPool {
 public:
  // Hands out the next record, reset to its defaults. used_ counts records of the last block only;
  // earlier blocks are full.
  T* Take() {
    if (blocks_.empty() || used_ == kMeshPoolBlock) {
      blocks_.push_back(std::make_unique<T[]>(kMeshPoolBlock));
      used_ = 0;
    }
    T* record = &blocks_.back()[used_++];
    *record = T{};
    return record;
  }
  // Every pointer handed out becomes invalid. Triangles point to vertices, and edge entries to
  // triangles, so a pool may go only when nothing that refers to it is still read.
  void Clear() {
    blocks_.clear();
    used_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  int used_ = 0;
};

// A doubly linked list with insertion at the front.
struct TriangleList {
  MeshTriangle* first = nullptr;
  MeshTriangle* last = nullptr;
  void PushFront(MeshTriangle* t) {
    t->previous = nullptr;
    t->next = first;
    if (first != nullptr) first->previous = t;
    first = t;
    if (last == nullptr) last = t;
  }
  // Constant-time removal. `t` must be in this very list, since a missing link is taken to mean
  // that `t` is its first or last member. Both links are cleared, so a loop that removes has to
  // fetch the next triangle beforehand.
  void Remove(MeshTriangle* t) {
    if (t->previous != nullptr) t->previous->next = t->next;
    else first = t->next;
    if (t->next != nullptr) t->next->previous = t->previous;
    else last = t->previous;
    t->next = t->previous = nullptr;
  }
};

// Triangles gathered from one or more AppendTranslucentMesh calls, three unshared vertices each,
// until SortMeshByDepth draws them. Vertices and normals hold three floats per vertex, colours
// four; depths, order and lobe have one entry per triangle.
struct Translucent {
  std::vector<float> vertices;
  std::vector<float> normals;
  std::vector<float> colours;
  std::vector<float> depths;
  std::vector<int32_t> order;
  // Index into the two material lists of SortMeshByDepth: 0 for the positive colour, 1 for the
  // negative.
  std::vector<uint8_t> lobe;
  std::vector<uint32_t> elements;
  int32_t vertexCount = 0;
  bool coloursPresent = false;
  bool twoLobes = false;
  // Makes the next non-empty append start from nothing. Set by drawing and by two empty appends in
  // a row.
  bool restart = false;
  bool lastWasReset = false;
};

struct MeshModule {
  MeshSettings settings;
  PlotSheet* head = nullptr;
  PlotSheet* current = nullptr;
  // The range starts inverted, so the first value replaces both ends and a range with no values
  // has a negative span, which ValueToGlColor treats as flat.
  double minimum = 1e30;
  double maximum = -1e30;
  RecordPool<MeshVertex> vertexPool;
  RecordPool<MeshTriangle> trianglePool;
  RecordPool<EdgeEntry> edgePool;
  int32_t vertexCounter = 0;
  MeshBuildStats stats{};
  Translucent translucent;
};

// State shared by all functions here, created on first use.
MeshModule& GlMeshesModule() {
  static MeshModule module;
  return module;
}

// The bit pattern is copied with memcpy, which avoids the undefined behaviour of reading a float
// through an integer pointer.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Hashes position and normal together. The arithmetic is unsigned, so overflow wraps by
// definition.
int VertexBucket(const float* p, const float* n) {
  uint32_t h = Bits(p[0]) * 274657105u - Bits(p[1]) * 887879103u + Bits(p[2]) * 20346417u +
               Bits(n[0]) * 74529u + Bits(n[1]) * 273u + Bits(n[2]);
  return static_cast<int>((h & 0x7FFFFFFFu) % kMeshHashBuckets);
}

// Exact comparison, with no tolerance. Corners at one position but with different normals stay
// separate vertices, so no strip runs across a crease between them.
bool SameCorner(const MeshVertex* v, const float* p, const float* n) {
  return v->position[0] == p[0] && v->position[1] == p[1] && v->position[2] == p[2] && v->normal[0] == n[0] &&
         v->normal[1] == n[1] && v->normal[2] == n[2];
}

// Compares the corners as sets of merged vertices, so order and winding do not matter. Testing
// both directions keeps a triangle with a repeated corner from matching a larger set.
bool SameTriangle(const MeshTriangle* a, const MeshTriangle* b) {
  for (MeshVertex* v : a->v)
    if (v != b->v[0] && v != b->v[1] && v != b->v[2]) return false;
  for (MeshVertex* v : b->v)
    if (v != a->v[0] && v != a->v[1] && v != a->v[2]) return false;
  return true;
}

bool Contains(const MeshTriangle* t, const MeshVertex* v) { return t->v[0] == v || t->v[1] == v || t->v[2] == v; }

// ---- Emission -----------------------------------------------------------------

void EmitVertex(const MeshVertex* v, bool colored) {
  if (colored) {
    float rgb[3];
    ValueToGlColor(v->value, rgb);
    glColor4f(rgb[0], rgb[1], rgb[2], 1.0f);
  }
  // glVertex takes the current colour and normal with it, so both must be set before the position.
  glNormal3fv(v->normal);
  glVertex3fv(v->position);
  ++GlMeshesModule().stats.vertices;
}

// The third corner, opposite edge a-b. The fallback is reached only when every corner is a or b,
// which cannot happen once degenerate triangles have been removed.
MeshVertex* CornerNotIn(const MeshTriangle* t, const MeshVertex* a, const MeshVertex* b) {
  for (MeshVertex* v : t->v)
    if (v != a && v != b) return v;
  return t->v[0];
}

MeshVertex* CornerNotShared(const MeshTriangle* t, const MeshTriangle* other) {
  for (MeshVertex* v : t->v)
    if (!Contains(other, v)) return v;
  return t->v[0];
}

// Sends the triangles of one walk (consecutive ones share an edge) as strips,
// with fans where the strip turns about one vertex.
void EmitStrip(const std::vector<MeshTriangle*>& walk) {
  MeshModule& m = GlMeshesModule();
  const bool colored = IsMappedFunctionShown();
  if (colored) {
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHTING);
  }
  // Set before the early returns, so a lone triangle gets the right shading as well.
  glShadeModel(m.settings.rendering == kIsoRenderFlat ? GL_FLAT : GL_SMOOTH);
  if (walk.empty()) return;
  if (walk.size() == 1) {
    glBegin(GL_TRIANGLES);
    for (MeshVertex* v : walk[0]->v) EmitVertex(v, colored);
    glEnd();
    ++m.stats.loneTriangles;
    ++m.stats.trianglesSent;
    return;
  }
  size_t i = 0;
  while (i < walk.size()) {
    if (i + 1 == walk.size()) {
      glBegin(GL_TRIANGLES);
      for (MeshVertex* v : walk[i]->v) EmitVertex(v, colored);
      glEnd();
      ++m.stats.loneTriangles;
      ++m.stats.trianglesSent;
      return;
    }
    // A new strip: the first triangle's corner not shared with the second,
    // then its other two corners in their stored order.
    MeshTriangle* t0 = walk[i];
    MeshVertex* c0 = CornerNotShared(t0, walk[i + 1]);
    MeshVertex* a = nullptr;
    MeshVertex* b = nullptr;
    // a and b end up as the edge shared with the second triangle. From here on they are the last
    // two vertices sent, the edge on which a strip builds its next triangle.
    for (MeshVertex* v : t0->v) {
      if (v == c0) continue;
      if (a == nullptr) a = v;
      else b = v;
    }
    glBegin(GL_TRIANGLE_STRIP);
    ++m.stats.strips;
    EmitVertex(c0, colored);
    EmitVertex(a, colored);
    EmitVertex(b, colored);
    ++m.stats.trianglesSent;
    ++i;
    bool restart = false;
    while (i < walk.size() && !restart) {
      MeshTriangle* t = walk[i];
      if (!Contains(t, a) || !Contains(t, b)) {
        // Not joined across the last edge: begin again from this triangle.
        glEnd();
        restart = true;
        break;
      }
      MeshVertex* n = CornerNotIn(t, a, b);
      // After n is sent the strip continues from edge b-n. If the following triangle contains a
      // but not b, it joins across a-n instead, which a strip cannot reach. Example: after the
      // strip c0, a, b comes triangle a, b, n and then a, n, x; the fan a, b, n, x covers both.
      const bool turns = i + 1 < walk.size() && Contains(walk[i + 1], a) && !Contains(walk[i + 1], b);
      if (!turns) {
        EmitVertex(n, colored);
        ++m.stats.trianglesSent;
        a = b;
        b = n;
        ++i;
        continue;
      }
      // The strip would drop `a`, which the triangle after this one needs:
      // fan about it.
      glEnd();
      MeshVertex* pivot = a;
      glBegin(GL_TRIANGLE_FAN);
      ++m.stats.fans;
      EmitVertex(pivot, colored);
      EmitVertex(b, colored);
      EmitVertex(n, colored);
      ++m.stats.trianglesSent;
      MeshVertex* lastVertex = n;
      MeshVertex* previousVertex = b;
      ++i;
      // Each further fan triangle must contain the pivot and the newest rim vertex, and costs one
      // vertex.
      while (i < walk.size() && Contains(walk[i], pivot) && Contains(walk[i], lastVertex)) {
        MeshVertex* next = CornerNotIn(walk[i], pivot, lastVertex);
        EmitVertex(next, colored);
        ++m.stats.trianglesSent;
        previousVertex = lastVertex;
        lastVertex = next;
        ++i;
      }
      glEnd();
      (void)previousVertex;
      if (i >= walk.size()) return;
      // The turning stopped: a new strip from the last two vertices.
      MeshTriangle* t2 = walk[i];
      if (!Contains(t2, lastVertex)) {
        restart = true;
        break;
      }
      // A triangle holding both the pivot and lastVertex would have stayed in the fan, so the edge
      // to go on from is the one between the last two rim vertices.
      MeshVertex* other = Contains(t2, previousVertex) ? previousVertex : pivot;
      if (!Contains(t2, other)) {
        restart = true;
        break;
      }
      // These two vertices only seed the strip and draw nothing yet. t2 is not consumed here; the
      // next pass of the loop adds its third corner and counts it.
      glBegin(GL_TRIANGLE_STRIP);
      ++m.stats.strips;
      EmitVertex(other, colored);
      EmitVertex(lastVertex, colored);
      a = other;
      b = lastVertex;
    }
    // Each path that sets restart has already called glEnd, so only a strip that ran to the end of
    // the walk is closed here.
    if (!restart) glEnd();
  }
}

// Leaves vertexCounter as it is; ResetMeshTable sets that back too.
void FreeStripBuilder() {
  MeshModule& m = GlMeshesModule();
  m.vertexPool.Clear();
  m.trianglePool.Clear();
  m.edgePool.Clear();
}

// Merges equal corners into shared vertices, drops degenerate and duplicate triangles, links
// neighbours, then walks greedily from triangle to triangle and gives each walk to EmitStrip. The
// order matters: neighbours are found by vertex index, and the degree bookkeeping relies on two
// triangles sharing at most one edge, which holds only after duplicates are gone.
void BuildTriangleStrips(const float* vertices, const float* normals, const float* values, int32_t n) {
  MeshModule& m = GlMeshesModule();
  const int32_t triangleCount = n / 3;
  // Must come before any emission, since EmitVertex turns values into colours against this range.
  if (IsMappedFunctionShown() && values != nullptr) ComputeValueRange(values, n);

  TriangleList triangles;
  std::vector<MeshVertex*> vertexHash(kMeshHashBuckets, nullptr);
  for (int32_t t = 0; t < triangleCount; ++t) {
    MeshTriangle* tri = m.trianglePool.Take();
    // Insertion at the front reverses the input: later passes meet the last triangle read first,
    // so of two duplicates the one later in the input is kept.
    triangles.PushFront(tri);
    for (int c = 0; c < 3; ++c) {
      const int32_t k = 3 * t + c;
      const float* p = &vertices[3 * k];
      const float* nn = &normals[3 * k];
      int bucket = VertexBucket(p, nn);
      MeshVertex* found = vertexHash[bucket];
      while (found != nullptr && !SameCorner(found, p, nn)) found = found->hashLink;
      if (found == nullptr) {
        found = m.vertexPool.Take();
        std::memcpy(found->position, p, sizeof found->position);
        std::memcpy(found->normal, nn, sizeof found->normal);
        found->value = values != nullptr ? values[k] : 0.0f;
        found->index = m.vertexCounter++;
        found->hashLink = vertexHash[bucket];
        vertexHash[bucket] = found;
      }
      tri->v[c] = found;
    }
  }
  m.stats.uniqueVertices = m.vertexCounter;
  vertexHash.clear();

  // Degenerate triangles go.
  for (MeshTriangle* t = triangles.first; t != nullptr;) {
    MeshTriangle* next = t->next;
    if (t->v[0] == t->v[1] || t->v[1] == t->v[2] || t->v[0] == t->v[2]) triangles.Remove(t);
    t = next;
  }
  // Duplicates go: the second one found.
  {
    std::vector<MeshTriangle*> hash(kMeshHashBuckets, nullptr);
    for (MeshTriangle* t = triangles.first; t != nullptr;) {
      MeshTriangle* next = t->next;
      // XOR gives the same key for any corner order: indices 4, 7 and 9 give 10 however they are
      // arranged. Different triangles may share a key, so SameTriangle decides.
      uint32_t key = static_cast<uint32_t>(t->v[0]->index ^ t->v[1]->index ^ t->v[2]->index);
      int bucket = static_cast<int>(key % kMeshHashBuckets);
      MeshTriangle* same = hash[bucket];
      while (same != nullptr && !SameTriangle(same, t)) same = same->hashLink;
      if (same != nullptr) {
        triangles.Remove(t);
      } else {
        t->hashLink = hash[bucket];
        hash[bucket] = t;
      }
      t = next;
    }
  }
  // Neighbours across shared edges.
  {
    std::vector<EdgeEntry*> hash(kMeshHashBuckets, nullptr);
    // The product is the same for a-b and b-a, so both sides of an edge land in one bucket: 12 and
    // 35 give 420 either way.
    auto bucketOf = [](int32_t a, int32_t b) {
      uint32_t h = static_cast<uint32_t>(a) * static_cast<uint32_t>(b);
      return static_cast<int>((h & 0x7FFFFFFFu) % kMeshHashBuckets);
    };
    for (MeshTriangle* t = triangles.first; t != nullptr; t = t->next) {
      for (int e = 0; e < 3; ++e) {
        EdgeEntry* entry = m.edgePool.Take();
        entry->triangle = t;
        entry->a = t->v[e]->index;
        entry->b = t->v[(e + 1) % 3]->index;
        entry->edge = e;
        int bucket = bucketOf(entry->a, entry->b);
        entry->next = hash[bucket];
        hash[bucket] = entry;
      }
    }
    for (MeshTriangle* t = triangles.first; t != nullptr; t = t->next) {
      for (int e = 0; e < 3; ++e) {
        if (t->neighbours[e] != nullptr) continue;
        int32_t a = t->v[e]->index;
        int32_t b = t->v[(e + 1) % 3]->index;
        for (EdgeEntry* entry = hash[bucketOf(a, b)]; entry != nullptr; entry = entry->next) {
          if (entry->triangle == t) continue;
          // Neighbours of equal winding run along their common edge in opposite directions, and
          // those of mixed winding in the same one; both are accepted.
          if (!((entry->a == a && entry->b == b) || (entry->a == b && entry->b == a))) continue;
          // An edge side is paired once. Where three triangles meet at an edge, two become
          // neighbours and the third keeps a null there, so links are always mutual.
          if (entry->triangle->neighbours[entry->edge] != nullptr) continue;
          t->neighbours[e] = entry->triangle;
          entry->triangle->neighbours[entry->edge] = t;
          break;
        }
      }
    }
    m.edgePool.Clear();
  }

  // Degree lists.
  TriangleList degree[4];
  int32_t remainingTriangles = 0;
  for (MeshTriangle* t = triangles.first; t != nullptr;) {
    MeshTriangle* next = t->next;
    triangles.Remove(t);
    int d = 0;
    for (MeshTriangle* nb : t->neighbours) d += nb != nullptr ? 1 : 0;
    t->degree = d;
    degree[d].PushFront(t);
    ++remainingTriangles;
    t = next;
  }
  m.stats.triangles = remainingTriangles;

  // Takes t out of the mesh: each neighbour loses its link to t and moves down one degree list. t
  // itself must already be off its list, while its neighbours must still be on theirs. Links to
  // used triangles therefore never remain.
  auto markUsed = [&](MeshTriangle* t) {
    t->used = true;
    for (MeshTriangle*& nb : t->neighbours) {
      if (nb == nullptr) continue;
      MeshTriangle* other = nb;
      degree[other->degree].Remove(other);
      other->degree -= 1;
      degree[other->degree].PushFront(other);
      for (MeshTriangle*& back : other->neighbours)
        if (back == t) back = nullptr;
      nb = nullptr;
    }
  };
  // Prefers the neighbour with the fewest ways on, which would otherwise soon be left alone. On a
  // tie the lowest edge slot wins.
  auto nextStripTriangle = [](MeshTriangle* t) -> MeshTriangle* {
    MeshTriangle* best = nullptr;
    for (MeshTriangle* nb : t->neighbours)
      if (nb != nullptr && !nb->used && (best == nullptr || nb->degree < best->degree)) best = nb;
    return best;
  };

  std::vector<MeshTriangle*> walk;
  for (;;) {
    // Triangles without unused neighbours cannot start a walk. Earlier walks may have left new
    // ones here, so the list is emptied before each start.
    while (degree[0].first != nullptr) {
      MeshTriangle* t = degree[0].first;
      degree[0].Remove(t);
      t->used = true;
      walk.assign(1, t);
      EmitStrip(walk);
    }
    // Starting at the lowest degree begins walks at the rim of the mesh where there is one, rather
    // than cutting through its middle.
    MeshTriangle* t = degree[1].first != nullptr ? degree[1].first
                      : degree[2].first != nullptr ? degree[2].first
                                                   : degree[3].first;
    if (t == nullptr) break;
    degree[t->degree].Remove(t);
    walk.clear();
    for (;;) {
      walk.push_back(t);
      // The walk continues to the neighbour of smallest degree as it was
      // before this triangle is taken.
      MeshTriangle* next = nextStripTriangle(t);
      // Clears t's neighbour links, which is why `next` is chosen first. It also moves `next` to a
      // lower list, so the removal below must read the updated degree.
      markUsed(t);
      if (next == nullptr) break;
      degree[next->degree].Remove(next);
      t = next;
    }
    EmitStrip(walk);
  }
}

// ---- Translucent --------------------------------------------------------------

void SortIndices(std::vector<int32_t>& order, const std::vector<float>& depth) {
  // Quicksort with a median-of-three pivot on the index array, finished by
  // insertion sort on short parts.
  auto less = [&](int32_t a, int32_t b) { return depth[a] < depth[b]; };
  struct Range {
    int64_t lo, hi;
  };
  // Explicit stack of parts still to be sorted, in place of recursion. The bounds are inclusive,
  // so an empty order gives 0 to -1 and falls through both loops.
  std::vector<Range> stack;
  stack.push_back({0, static_cast<int64_t>(order.size()) - 1});
  while (!stack.empty()) {
    Range r = stack.back();
    stack.pop_back();
    while (r.hi - r.lo + 1 > 20) {
      int64_t mid = r.lo + (r.hi - r.lo) / 2;
      if (less(order[mid], order[r.lo])) std::swap(order[mid], order[r.lo]);
      if (less(order[r.hi], order[r.lo])) std::swap(order[r.hi], order[r.lo]);
      if (less(order[r.hi], order[mid])) std::swap(order[r.hi], order[mid]);
      // Held by value, because the swaps below may move order[mid] elsewhere.
      float pivot = depth[order[mid]];
      int64_t i = r.lo, j = r.hi;
      while (i <= j) {
        while (depth[order[i]] < pivot) ++i;
        while (depth[order[j]] > pivot) --j;
        if (i <= j) std::swap(order[i++], order[j--]);
      }
      // The left part waits on the stack while the loop goes on with the right one. Entries
      // between j and i equal the pivot and are already in place.
      if (r.lo < j) stack.push_back({r.lo, j});
      r.lo = i;
    }
    for (int64_t i = r.lo + 1; i <= r.hi; ++i) {
      int32_t v = order[i];
      int64_t j = i - 1;
      while (j >= r.lo && less(v, order[j])) {
        order[j + 1] = order[j];
        --j;
      }
      order[j + 1] = v;
    }
  }
}

void SetTranslucentMaterial(int colorIndex, float alpha) {
  // The double remainder brings negative indices into the table as well: -1 selects the last
  // colour.
  const float* c = GetGlColorTable()[((colorIndex % kGlColorCount) + kGlColorCount) % kGlColorCount];
  float ambient[4] = {c[0] * 0.3f, c[1] * 0.3f, c[2] * 0.3f, alpha};
  float diffuse[4] = {c[0], c[1], c[2], alpha};
  float specular[4] = {0.8f, 0.8f, 0.8f, alpha};
  float emission[4] = {0.0f, 0.0f, 0.0f, alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
  glColor4f(c[0], c[1], c[2], alpha);
}

void CallMaterial(int colorIndex) {
  uint32_t list = GetMaterialList(colorIndex);
  if (list != 0) glCallList(list);
}

}  // namespace

MeshSettings& GetMeshSettings() { return GlMeshesModule().settings; }
bool IsMappedFunctionShown() { return GlMeshesModule().settings.mappedFunction; }

void SetMeshListHead(PlotSheet* sheet) { GlMeshesModule().head = sheet; }
PlotSheet* GetMeshListHead() { return GlMeshesModule().head; }

// Replaces the old range rather than widening it. With n of 0 the range stays inverted.
void ComputeValueRange(const float* values, int32_t n) {
  MeshModule& m = GlMeshesModule();
  m.minimum = 1e30;
  m.maximum = -1e30;
  for (int32_t i = 0; i < n; ++i) {
    m.minimum = std::min<double>(m.minimum, values[i]);
    m.maximum = std::max<double>(m.maximum, values[i]);
  }
}

void GetValueRange(double* minimum, double* maximum) {
  *minimum = GlMeshesModule().minimum;
  *maximum = GlMeshesModule().maximum;
}

// Uses the palette of MapValueToColor in colouring mode 1 if that call succeeds, else a ramp from
// red through (0.5, 1, 0.5) to blue. With a range of 0 to 4, value 1 gives t = 0.25 and the colour
// (0.75, 0.5, 0.25). Values outside the range take the end colours.
void ValueToGlColor(double value, float rgb[3]) {
  MeshModule& m = GlMeshesModule();
  int c[3] = {0, 0, 0};
  if (m.settings.colouringMode == 1 && software_renderer::MapValueToColor(value, m.minimum, m.maximum, c)) {
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>(c[i]) / 255.0f;
    return;
  }
  // A flat range (or none yet) colours everything as its middle.
  double span = m.maximum - m.minimum;
  double t = span > 0.0 ? (value - m.minimum) / span : 0.5;
  t = std::clamp(t, 0.0, 1.0);
  rgb[0] = static_cast<float>(1.0 - t);
  rgb[1] = static_cast<float>(t < 0.5 ? 2.0 * t : 2.0 - 2.0 * t);
  rgb[2] = static_cast<float>(t);
}

// Vertex numbering starts again at 0. stats.uniqueVertices is read from this counter, so it counts
// from the last reset.
void ResetMeshTable() {
  MeshModule& m = GlMeshesModule();
  FreeStripBuilder();
  m.vertexCounter = 0;
}

uint32_t BuildMeshDisplayList(const float* vertices, const float* normals, const float* values, int32_t n,
                              int32_t flag) {
  (void)flag;
  MeshModule& m = GlMeshesModule();
  // An empty mesh also reaches the translucent set as an empty append; two of these in a row make
  // the next mesh start a new set.
  if (n <= 0 || vertices == nullptr || normals == nullptr) {
    FreeStripBuilder();
    AppendTranslucentMesh(nullptr, nullptr, nullptr, 0);
    ResetMeshTable();
    return 0;
  }
  uint32_t list = 0;
  bool open = false;
  ErrorFrame frame;
  try {
    m.stats = MeshBuildStats{};
    list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    open = true;
    if (m.settings.rendering == kIsoRenderTranslucent) {
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glEnable(GL_BLEND);
      glDepthMask(GL_FALSE);
      // This makes no GL calls, so in translucent mode the list holds state changes only. The
      // triangles wait in memory for SortMeshByDepth, as their order depends on the view. n - n %
      // 3 drops an incomplete last triangle.
      AppendTranslucentMesh(vertices, normals, values, n - n % 3);
      glDisable(GL_BLEND);
      glDepthMask(GL_TRUE);
    } else {
      BuildTriangleStrips(vertices, normals, values, n - n % 3);
    }
    glEndList();
    open = false;
  } catch (const NumberedError&) {
    // A list still being compiled has to be ended before anything else can be drawn or compiled
    // normally. The error stops here and the caller sees 0.
    if (open) glEndList();
    if (list != 0) glDeleteLists(list, 1);
    list = 0;
    FreeStripBuilder();
  }
  PopErrorFrame(0);
  return list;
}

// Adds n vertices to the set drawn by SortMeshByDepth, or starts a new set if one was requested.
// An empty append adds nothing and only counts towards a restart.
void AppendTranslucentMesh(const float* vertices, const float* normals, const float* values, int32_t n) {
  Translucent& t = GlMeshesModule().translucent;
  if (n <= 0) {
    if (t.lastWasReset) t.restart = true;
    t.lastWasReset = true;
    return;
  }
  t.lastWasReset = false;
  if (t.restart) {
    t.restart = false;
    t = Translucent{};
  }
  const int32_t before = t.vertexCount;
  const int32_t total = before + n;
  const int32_t trianglesBefore = before / 3;
  const int32_t trianglesAfter = total / 3;
  t.vertices.insert(t.vertices.end(), vertices, vertices + 3 * static_cast<size_t>(n));
  t.normals.insert(t.normals.end(), normals, normals + 3 * static_cast<size_t>(n));
  t.order.resize(trianglesAfter);
  t.depths.resize(trianglesAfter);
  t.lobe.resize(trianglesAfter, 0);
  for (int32_t k = trianglesBefore; k < trianglesAfter; ++k) t.order[k] = k;
  if (IsMappedFunctionShown() && values != nullptr) {
    t.coloursPresent = true;
    ComputeValueRange(values, n);
    // Vertices appended earlier without values get opaque white, so the colour array always
    // matches the vertex array in length.
    t.colours.resize(4 * static_cast<size_t>(total), 1.0f);
    const float alpha = static_cast<float>(1.0 - GlMeshesModule().settings.transparency);
    for (int32_t i = 0; i < n; ++i) {
      float rgb[3];
      ValueToGlColor(values[i], rgb);
      float* c = &t.colours[4 * static_cast<size_t>(before + i)];
      c[0] = rgb[0];
      c[1] = rgb[1];
      c[2] = rgb[2];
      c[3] = alpha;
    }
  } else if (t.coloursPresent) {
    t.colours.resize(4 * static_cast<size_t>(total), 1.0f);
  }
  if (trianglesBefore > 0) {
    // The lobes follow the sign of the isosurface value: with a value that is
    // not negative the earlier (positive) lobe takes flag 0 and the new one 1,
    // so each lobe is drawn in its own plot colour.
    t.twoLobes = true;
    // With isoValue 0.05 the triangles already present get flag 0 and the new ones 1; with -0.05
    // it is the reverse. All earlier triangles get one flag, however many appends they came from.
    const bool negative = GlMeshesModule().settings.isoValue < 0.0;
    for (int32_t k = 0; k < trianglesBefore; ++k) t.lobe[k] = negative ? 1 : 0;
    for (int32_t k = trianglesBefore; k < trianglesAfter; ++k) t.lobe[k] = negative ? 0 : 1;
  }
  t.vertexCount = total;
}

// Sorts the gathered triangles from far to near for the current modelview matrix and draws them
// blended. The caller must have set up the full transform first. The set remains available for
// redrawing until the next non-empty append replaces it.
void SortMeshByDepth() {
  MeshModule& m = GlMeshesModule();
  Translucent& t = m.translucent;
  if (t.vertexCount < 3) return;
  t.restart = true;
  const int32_t triangles = t.vertexCount / 3;
  GLfloat mv[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  for (int32_t k = 0; k < triangles; ++k) {
    const float* v = &t.vertices[9 * static_cast<size_t>(k)];
    float sx = v[0] + v[3] + v[6];
    float sy = v[1] + v[4] + v[7];
    float sz = v[2] + v[5] + v[8];
    // Eye-space z of the three corners summed, from the third row of the column-major matrix. The
    // translation and the division by three are the same for every triangle and cannot change the
    // order. The eye looks along negative z, so ascending depth is back to front.
    t.depths[k] = mv[2] * sx + mv[6] * sy + mv[10] * sz;
    t.order[k] = k;
  }
  SortIndices(t.order, t.depths);
  t.elements.resize(3 * static_cast<size_t>(triangles));
  for (int32_t i = 0; i < triangles; ++i) {
    const uint32_t k = static_cast<uint32_t>(t.order[i]);
    // Triangle k owns vertices 3k to 3k + 2, so an order entry of 4 gives elements 12, 13 and 14.
    t.elements[3 * i] = 3 * k;
    t.elements[3 * i + 1] = 3 * k + 1;
    t.elements[3 * i + 2] = 3 * k + 2;
  }
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glNormalPointer(GL_FLOAT, 0, t.normals.data());
  glVertexPointer(3, GL_FLOAT, 0, t.vertices.data());
  const float alpha = static_cast<float>(1.0 - m.settings.transparency);
  uint32_t lobeLists[2] = {0, 0};
  if (t.coloursPresent) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, t.colours.data());
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
  } else if (t.twoLobes) {
    // The two materials are compiled once and called at each change of lobe, which can happen many
    // times in a sorted mesh.
    lobeLists[0] = glGenLists(2);
    lobeLists[1] = lobeLists[0] + 1;
    glNewList(lobeLists[0], GL_COMPILE);
    SetTranslucentMaterial(GetPositiveIsoColor(), alpha);
    glEndList();
    glNewList(lobeLists[1], GL_COMPILE);
    SetTranslucentMaterial(GetNegativeIsoColor(), alpha);
    glEndList();
  } else {
    SetTranslucentMaterial(GetPositiveIsoColor(), alpha);
  }
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);
  if (!t.twoLobes || t.coloursPresent) {
    glDrawElements(GL_TRIANGLES, 3 * triangles, GL_UNSIGNED_INT, t.elements.data());
  } else {
    int32_t i = 0;
    while (i < triangles) {
      // Draws runs of one lobe, since drawing each lobe whole would break the back-to-front order.
      // Flags 0, 0, 1, 0 give three calls of 6, 3 and 3 indices.
      uint8_t flag = t.lobe[t.order[i]];
      int32_t j = i;
      while (j < triangles && t.lobe[t.order[j]] == flag) ++j;
      glCallList(lobeLists[flag]);
      glDrawElements(GL_TRIANGLES, 3 * (j - i), GL_UNSIGNED_INT, t.elements.data() + 3 * i);
      i = j;
    }
    glDeleteLists(lobeLists[0], 2);
  }
  glDisable(GL_BLEND);
  glDisable(GL_COLOR_MATERIAL);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Both -1 and 0 stand for no list.
void DrawTransparentList(int32_t list) {
  if (list != -1 && list != 0) glCallList(static_cast<GLuint>(list));
}

// Draws m.current, which DrawMeshesGl sets before each call. GL applies the last matrix given
// first: a vertex is shifted by half the grid, scaled, moved to the grid origin, then taken
// through the model and eye matrices.
void DrawIsosurfaceGl(int slot) {
  MeshModule& m = GlMeshesModule();
  PlotSheet* sheet = m.current;
  GlScene* scene = GetGlScene();
  if (sheet == nullptr) return;
  glPushMatrix();
  glPushAttrib(GL_LIGHTING_BIT);
  if (scene != nullptr) {
    glMultMatrixf(scene->eyeMatrix);
    if (slot >= 0 && slot < kSceneSlots) glMultMatrixf(scene->modelMatrix[slot]);
  }
  glTranslated(sheet->originX, sheet->originY, sheet->originZ);
  // A grid of one point along x has no step; it is drawn at unit scale.
  double step = sheet->pointsX > 1 ? (sheet->farX - sheet->originX) / (sheet->pointsX - 1) : 1.0;
  // The step along x scales all three axes. From -5 to 5 with 41 points it is 0.25.
  glScaled(step, step, step);
  // Mesh coordinates count grid steps from the middle. The halves are whole numbers: 41 points
  // give 20, so x = -20 lands on the origin of the grid.
  glTranslated(sheet->pointsX / 2, sheet->pointsY / 2, sheet->pointsZ / 2);
  const bool translucent = m.settings.rendering == kIsoRenderTranslucent;
  // Reads the modelview matrix, so it has to follow the transforms above.
  if (translucent) SortMeshByDepth();
  else DrawTransparentList(sheet->positiveList);
  if (!IsMappedFunctionShown()) {
    CallMaterial(GetNegativeIsoColor());
    SetGlColor(GetNegativeIsoColor());
  }
  if (!translucent) DrawTransparentList(sheet->negativeList);
  // Puts the positive colour back for the next sheet, whose positive list is drawn without setting
  // a colour of its own.
  if (!IsMappedFunctionShown()) {
    CallMaterial(GetPositiveIsoColor());
    SetGlColor(GetPositiveIsoColor());
  }
  glPopAttrib();
  glPopMatrix();
}

void DrawMeshesGl(int slot) {
  MeshModule& m = GlMeshesModule();
  if (m.head == nullptr || !m.settings.showIsosurface) return;
  if (!IsMappedFunctionShown()) CallMaterial(GetPositiveIsoColor());
  glEnable(GL_LIGHTING);
  SetGlColor(GetPositiveIsoColor());
  // Sheets can be seen from either side, and culling would remove the faces turned away. It stays
  // off on return.
  glDisable(GL_CULL_FACE);
  for (PlotSheet* sheet = m.head; sheet != nullptr; sheet = sheet->next) {
    m.current = sheet;
    DrawIsosurfaceGl(slot);
  }
  glDisable(GL_LIGHTING);
  if (IsMappedFunctionShown()) ShowStatusText(kStatusMappedRange, m.minimum, m.maximum);
}

MeshBuildStats GetMeshBuildStats() { return GlMeshesModule().stats; }
int32_t GetTranslucentTriangleCount() { return GlMeshesModule().translucent.vertexCount / 3; }
// The pointer leads into the module's own vector and holds only until the next append or reset.
// The order is by depth only after SortMeshByDepth; newly appended triangles stand in input order.
const int32_t* GetTranslucentDrawOrder(int32_t* count) {
  *count = static_cast<int32_t>(GlMeshesModule().translucent.order.size());
  return GlMeshesModule().translucent.order.data();
}

// Makes no GL calls, so display lists already built continue to exist. The sheets are only
// unlinked from the module, not freed.
void ResetGlMeshes() {
  FreeStripBuilder();
  MeshModule& m = GlMeshesModule();
  m.settings = MeshSettings{};
  m.head = nullptr;
  m.current = nullptr;
  m.minimum = 1e30;
  m.maximum = -1e30;
  m.vertexCounter = 0;
  m.stats = MeshBuildStats{};
  m.translucent = Translucent{};
}

}  // namespace view
