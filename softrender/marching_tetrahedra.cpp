// Isosurface extraction by marching tetrahedra.
//
// Every crossing point is computed in one canonical direction: a cube edge
// from its lower grid point, a face diagonal from the face's corners in
// ascending order. Two cubes that share an edge or a face therefore produce
// bit-identical points there, and the mesh has no cracks.
#include "softrender/marching_tetrahedra.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <utility>

namespace softrender {

namespace {

// Walks the grid cube by cube, cuts each cube the level crosses into five tetrahedra and sends one
// or two triangles per crossed tetrahedron to the sink. ExtractIsosurface fills the eight corners
// and clears the crossing cache, then PolygoniseTetrahedron asks for points by corner pair. Cube
// edges are interpolated directly, while face diagonals are derived from the crossings on the
// face's edges. The cache holds one cube at a time, so corners must be complete before the first
// request.
constexpr double kFloor = 0.00001;

// The five tetrahedra of a cube by parity of i + j + k; corner c lies at
// (i + bit 0, j + bit 1, k + bit 2).
constexpr int kTetraSplit[2][5][4] = {
    {{4, 0, 5, 6}, {1, 0, 3, 5}, {7, 5, 6, 3}, {2, 6, 0, 3}, {5, 6, 0, 3}},
    {{0, 1, 2, 4}, {6, 7, 4, 2}, {3, 7, 1, 2}, {5, 1, 7, 4}, {4, 7, 1, 2}},
};

struct CubeCorner {
  int inside;
  float position[3];
  float normal[3];
  float value;
  float mapped;
};

struct CrossingPoint {
  float position[3];
  float normal[3];
  float mapped;
};

// Cached crossing of one corner pair. For a face diagonal, other holds the face's remaining
// corners: pair 0, 3 has 1 and 2. These and the diagonal flag depend on corner numbers alone and
// last for the whole run.
struct PairEntry {
  int computed;
  CrossingPoint point;
  int diagonal;
  int other[2];
};

struct Extraction {
  int32_t nx = 0, ny = 0, nz = 0;
  int64_t slice = 0;
  double offset[3] = {0, 0, 0};
  double level = 0.0;
  PairEntry pairs[8][8];
  CubeCorner corners[8];
};

void BuildTetraCornerTable(Extraction* e) {
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) {
      PairEntry& p = e->pairs[a][b];
      p.computed = 0;
      const int x = a ^ b;
      p.diagonal = x == 1 || x == 2 || x == 4 ? 0 : 1;
      p.other[0] = p.other[1] = 0;
      if (std::popcount(static_cast<unsigned>(x)) == 2) {
        int n = 0;
        for (int c : {1, 2, 4})
          if ((x & c) != 0) p.other[n++] = a ^ c;
      }
    }
  }
}

void Normalise(float v[3]) {
  const double length = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
  // The floor keeps a zero vector at zero instead of dividing by zero.
  const double d = length < kFloor ? kFloor : length;
  for (int k = 0; k < 3; ++k) v[k] = static_cast<float>(v[k] / d);
}

void Store(Extraction* e, int a, int b, const CrossingPoint& point) {
  e->pairs[a][b].computed = 1;
  e->pairs[a][b].point = point;
  e->pairs[b][a].computed = 1;
  e->pairs[b][a].point = point;
}

// The crossing on the cube edge a-b, from its lower corner.
const CrossingPoint& EdgePoint(Extraction* e, int a, int b) {
  if (e->pairs[a][b].computed != 0) return e->pairs[a][b].point;
  const int low = std::min(a, b), high = std::max(a, b);
  const CubeCorner& p = e->corners[low];
  const CubeCorner& q = e->corners[high];
  const double diff = static_cast<double>(q.value) - p.value;
  // Values 1 and 5 at level 2 give t = 0.25 from the lower corner; a nearly flat edge takes its
  // middle.
  const double t = std::fabs(diff) >= kFloor ? (e->level - p.value) / diff : 0.5;
  CrossingPoint out{};
  for (int k = 0; k < 3; ++k) {
    out.position[k] = static_cast<float>(p.position[k] + t * (static_cast<double>(q.position[k]) - p.position[k]));
    out.normal[k] = static_cast<float>(p.normal[k] + t * (static_cast<double>(q.normal[k]) - p.normal[k]));
  }
  Normalise(out.normal);
  out.mapped = static_cast<float>(p.mapped + t * (static_cast<double>(q.mapped) - p.mapped));
  Store(e, a, b, out);
  return e->pairs[a][b].point;
}

// The crossing on the face diagonal a-b: where the segment between the
// crossings of the face's edges meets the diagonal.
const CrossingPoint& DiagonalPoint(Extraction* e, int a, int b) {
  if (e->pairs[a][b].computed != 0) return e->pairs[a][b].point;
  int lo = std::min(a, b), hi = std::max(a, b);
  // The ends of the diagonal must differ in inside flag. Each remaining corner then agrees with
  // just one of them, so exactly two face edges are crossed.
  int c1 = e->pairs[a][b].other[0], c2 = e->pairs[a][b].other[1];
  if (c1 > c2) std::swap(c1, c2);
  const CubeCorner* corners = e->corners;
  // The two face edges whose ends differ in inside flag, in this order.
  int edges[4][2], n = 0;
  for (const auto& [x, y] : {std::pair{lo, c1}, std::pair{hi, c1}, std::pair{lo, c2}, std::pair{hi, c2}})
    if (corners[x].inside != corners[y].inside && n < 4) edges[n][0] = x, edges[n][1] = y, ++n;
  if (n < 2) return EdgePoint(e, edges[0][0], edges[0][1]);
  const CrossingPoint p1 = EdgePoint(e, edges[0][0], edges[0][1]);
  const CrossingPoint p2 = EdgePoint(e, edges[1][0], edges[1][1]);
  const float* pa = corners[lo].position;
  const float* pb = corners[hi].position;
  // The face's plane: the coordinate that a and b share.
  int fixed = 2;
  for (int k = 0; k < 3; ++k)
    if (std::fabs(static_cast<double>(pa[k]) - pb[k]) < kFloor) {
      fixed = k;
      break;
    }
  const int uAxis = fixed == 0 ? 1 : (fixed == 1 ? 0 : 1);
  const int wAxis = fixed == 0 ? 2 : (fixed == 1 ? 2 : 0);
  const double p1u = p1.position[uAxis], p1w = p1.position[wAxis], p2u = p2.position[uAxis], p2w = p2.position[wAxis];
  const double au = pa[uAxis], aw = pa[wAxis], bu = pb[uAxis], bw = pb[wAxis];
  const bool vertical1 = std::fabs(p2u - p1u) < kFloor, vertical2 = std::fabs(bu - au) < kFloor;
  double u = 0.0, w = 0.0;
  if (vertical1 && vertical2) {
    u = p1u;
    w = aw;
  } else if (vertical1) {
    const double r = (bw - aw) / (bu - au);
    u = p1u;
    w = aw + r * (p1u - au);
  } else if (vertical2) {
    const double m = (p2w - p1w) / (p2u - p1u);
    u = au;
    w = p1w + m * (au - p1u);
  } else {
    const double r = (bw - aw) / (bu - au), m = (p2w - p1w) / (p2u - p1u);
    double den = r - m;
    if (std::fabs(den) < kFloor) den = kFloor;
    // Sets the diagonal's line equal to the line through both crossings. With a = (0, 0), b = (1,
    // 1), p1 = (0.4, 0) and p2 = (0, 0.6), r is 1 and m is -1.5, so u = 0.6 / 2.5 = 0.24 and w =
    // 0.24.
    u = static_cast<float>((au * r + p1w - aw - p1u * m) / den);
    w = p1w + m * (u - p1u);
  }
  double x[3];
  x[fixed] = pa[fixed];
  x[uAxis] = u;
  x[wAxis] = w;
  double d1 = 0.0, d2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    d1 += (x[k] - p1.position[k]) * (x[k] - p1.position[k]);
    d2 += (static_cast<double>(p2.position[k]) - p1.position[k]) * (static_cast<double>(p2.position[k]) - p1.position[k]);
  }
  // t is the share of the way from p1 to p2, used to weight normal and mapped value; the example
  // above gives 0.4. The floor covers coinciding crossings.
  const double t = std::sqrt(d1) / std::max(std::sqrt(d2), kFloor);
  CrossingPoint out{};
  for (int k = 0; k < 3; ++k) {
    out.position[k] = static_cast<float>(x[k]);
    out.normal[k] = static_cast<float>(p1.normal[k] + t * (static_cast<double>(p2.normal[k]) - p1.normal[k]));
  }
  Normalise(out.normal);
  out.mapped = static_cast<float>(p1.mapped + t * (static_cast<double>(p2.mapped) - p1.mapped));
  Store(e, a, b, out);
  return e->pairs[a][b].point;
}

const CrossingPoint& Crossing(Extraction* e, int a, int b) {
  return e->pairs[a][b].diagonal == 0 ? EdgePoint(e, a, b) : DiagonalPoint(e, a, b);
}

int64_t Emit(const MeshTriangleSink& sink, const CrossingPoint& p, const CrossingPoint& q, const CrossingPoint& r) {
  MeshTriangle t{};
  const CrossingPoint* v[3] = {&p, &q, &r};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      t.position[i][k] = v[i]->position[k];
      t.normal[i][k] = v[i]->normal[k];
    }
    t.value[i] = v[i]->mapped;
  }
  // A negative sink result counts as one dropped triangle; extraction carries on.
  return sink(t) < 0 ? 1 : 0;
}

int64_t PolygoniseTetrahedron(Extraction* e, const int corners[4], const MeshTriangleSink& sink) {
  // Sorted with the inside corners first, so the split into m and 4 - m corners can be read off by
  // position.
  int list[4], m = 0;
  for (int k = 0; k < 4; ++k)
    if (e->corners[corners[k]].inside != 0) list[m++] = corners[k];
  int n = m;
  for (int k = 0; k < 4; ++k)
    if (e->corners[corners[k]].inside == 0) list[n++] = corners[k];
  if (m == 0 || m == 4) return 0;
  if (m == 1 || m == 3) {
    // The lone corner is first when it is the inside one and last when it is the outside one.
    const int apex = m == 1 ? list[0] : list[3];
    const int* others = m == 1 ? list + 1 : list;
    // Copies: the cache may be rewritten while the three points are found.
    const CrossingPoint p = Crossing(e, apex, others[0]);
    const CrossingPoint q = Crossing(e, apex, others[1]);
    const CrossingPoint r = Crossing(e, apex, others[2]);
    return Emit(sink, p, q, r);
  }
  const int p = list[0], q = list[1], r = list[2], s = list[3];
  const CrossingPoint e0 = Crossing(e, p, r);
  const CrossingPoint e1 = Crossing(e, p, s);
  const CrossingPoint e2 = Crossing(e, q, r);
  const CrossingPoint e3 = Crossing(e, q, s);
  // The crossings form a quad in the order e0, e1, e3, e2, cut along e1-e2. Its triangles run in
  // opposite directions, so facing must be taken from the normals, not from the vertex order.
  return Emit(sink, e0, e1, e2) + Emit(sink, e3, e1, e2);
}

}  // namespace

MeshTriangleSink SinkFromAppender(MeshTriangleAppender append) {
  return [append](const MeshTriangle& t) {
    return append(t.position[0], t.position[1], t.position[2], t.normal[0], t.normal[1], t.normal[2], t.value[0],
                  t.value[1], t.value[2]);
  };
}

int64_t ExtractIsosurface(int mapped, const double* values, const double* mappedValues, int32_t nx, int32_t ny,
                          int32_t nz, double level, const MeshTriangleSink& sink) {
  if (values == nullptr || nx < 2 || ny < 2 || nz < 2 || !sink) return 0;
  // Without mapped values the run still succeeds and each triangle value is 0.
  const bool useMapped = mapped != 0 && mappedValues != nullptr;
  auto e = std::make_unique<Extraction>();
  e->nx = nx, e->ny = ny, e->nz = nz;
  e->slice = static_cast<int64_t>(nx) * ny;
  // Positions are in grid steps shifted by half the point count: with nx = 10 they run from -5 to
  // 4. Scaling to real units is left to the receiver.
  e->offset[0] = -0.5 * nx, e->offset[1] = -0.5 * ny, e->offset[2] = -0.5 * nz;
  e->level = level;
  BuildTetraCornerTable(e.get());
  const int64_t steps[3] = {1, nx, e->slice};
  const int32_t counts[3] = {nx, ny, nz};
  int64_t dropped = 0;
  for (int32_t k = 0; k + 1 < nz; ++k) {
    for (int32_t j = 0; j + 1 < ny; ++j) {
      for (int32_t i = 0; i + 1 < nx; ++i) {
        const int64_t base = i + nx * static_cast<int64_t>(j) + e->slice * k;
        int inside = 0;
        for (int c = 0; c < 8; ++c) {
          const int64_t at = base + (c & 1) + nx * ((c >> 1) & 1) + e->slice * ((c >> 2) & 1);
          CubeCorner& corner = e->corners[c];
          corner.value = static_cast<float>(values[at]);
          // The flag is taken from the narrowed float, the same value the edge interpolation uses.
          // A value equal to the level is outside.
          corner.inside = corner.value > level ? 1 : 0;
          corner.mapped = useMapped ? static_cast<float>(mappedValues[at]) : 0.0f;
          inside += corner.inside;
        }
        if (inside == 0 || inside == 8) continue;
        for (int c = 0; c < 8; ++c) {
          CubeCorner& corner = e->corners[c];
          const int32_t index[3] = {i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1)};
          const int64_t at = base + (c & 1) + nx * ((c >> 1) & 1) + e->slice * ((c >> 2) & 1);
          for (int axis = 0; axis < 3; ++axis) {
            corner.position[axis] = static_cast<float>(index[axis] + e->offset[axis]);
            const int64_t s = steps[axis];
            const int32_t p = index[axis], n = counts[axis];
            // Border points have only one neighbour on the axis, so their one-step difference is
            // doubled to match the two-step difference inside.
            double d = 0.0;
            if (p == 0)
              d = (values[at + s] - values[at]) * 2.0;
            else if (p == n - 1)
              d = (values[at] - values[at - s]) * 2.0;
            else
              d = values[at + s] - values[at - s];
            // Normals point out of the lobe: downhill for a level of zero or more, uphill for a
            // negative one.
            corner.normal[axis] = static_cast<float>(level >= 0.0 ? -d : d);
          }
        }
        // Without this reset the previous cube's points would be returned; the diagonal flags and
        // face corners stay valid.
        for (auto& row : e->pairs)
          for (PairEntry& p : row) p.computed = 0;
        // Face neighbours have opposite parity, which makes both cut their shared face along the
        // same diagonal: 3-5 on the upper x face of an even cube is 2-4 on the lower x face of the
        // next.
        const int parity = (i + j + k) & 1;
        for (const auto& tetrahedron : kTetraSplit[parity]) dropped += PolygoniseTetrahedron(e.get(), tetrahedron, sink);
      }
    }
  }
  return dropped;
}

// Keeps the low 16 bits and reads them as signed, so 40000 becomes -25536.
int16_t TruncateToShort(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }
int32_t PassThroughInt(int32_t value) { return value; }

}  // namespace softrender
