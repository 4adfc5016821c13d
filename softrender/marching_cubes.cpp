// Marching-cubes polygons of the plot grid for the software renderer.
#include "softrender/marching_cubes.h"

#include <bit>
#include <cmath>
#include <vector>

#include "core/error_frames.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_geometry.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"
#include "softrender/scene_lists.h"
#include "softrender/view_services.h"

namespace softrender {

namespace {

// Turns the plot grid into polygons for the surfaces at plus and minus the isovalue.
// BuildPlotPolygons walks the cubes, flags corners above the level and hands each crossed cube to
// ClassifyMarchingCube, which picks one side of the surface and sends its corner groups to the
// shape routines. Those name cube edges in outline order; PolygonOut looks up the crossings and
// stores the polygon. One PlotCube is reused throughout, so edgesReady must be cleared for each
// cube and level.
constexpr int kMaxCubeVertices = 6;

// Corner numbers hold one bit per axis, so an edge joins corners that differ in one bit: 1 and 5
// qualify, 1 and 2 do not.
bool Adjacent(int a, int b) {
  const int x = a ^ b;
  return x == 1 || x == 2 || x == 4;
}

// What the routines hand to storage for one polygon.
class PolygonOut {
 public:
  // The first polygon of a cube and level computes the crossings and later ones reuse them, so
  // corner data must be filled beforehand. Normals are interpolated only for a renderType above 3,
  // the same test that fills the corner normals.
  PolygonOut(PlotCube* cube, SoftSceneContext* ctx) : cube_(cube), ctx_(ctx) {
    if (cube_->edgesReady == 0) {
      if (ctx_->mapping != 0)
        ComputeCubeEdgePointsMapped(cube_, ctx_->renderType > 3 ? 1 : 0);
      else
        ComputeCubeEdgePoints(cube_, ctx_->renderType > 3 ? 1 : 0);
    }
  }
  // Adds the crossing on the edge from x to y; `counted` adds its normal to
  // the polygon normal.
  void Add(int x, int y, bool counted = true) {
    // No bound is checked; the shape routines add at most six points per Store. Edges the surface
    // does not cross hold zeros or an earlier cube's data.
    points_[n_] = cube_->edgePoint[x][y];
    normals_[n_] = cube_->edgeNormal[x][y];
    values_[n_] = cube_->edgeMapped[x][y];
    if (counted) normal_ = AddVectors(normal_, cube_->edgeNormal[x][y]);
    ++n_;
  }
  // Stores the polygon and starts the next; the normal sum stays unless
  // `clearNormal`.
  void Store(bool clearNormal = true) {
    if (ctx_->mapping != 0) {
      StorePlotPolygonMapped(ctx_, points_, normals_, n_, normal_, values_);
    } else {
      uint32_t pen = 0, fill = 0;
      LobeColours(&pen, &fill);
      StorePlotPolygonColored(ctx_, points_, normals_, n_, normal_, pen, fill);
    }
    n_ = 0;
    if (clearNormal) normal_ = {0, 0, 0};
  }

 private:
  void LobeColours(uint32_t* pen, uint32_t* fill) const {
    SoftViewState& view = SoftViewStateRole().Get();
    const int32_t type = ctx_->renderType;
    const int32_t lobe = cube_->level >= 0.0 ? view.PositiveIsoColor() : view.NegativeIsoColor();
    const int32_t fillIndex = type == kRenderHiddenLines || type == kRenderLines ? GetRenderingSettings().backgroundColor : lobe;
    *fill = fillIndex == 0 && type >= kRenderShadedSurface ? 0x484848u : ColorIndexToRgb(fillIndex);
    *pen = type == kRenderFlatSurface && lobe > 7 ? 0u : MapColorIndex(lobe, fillIndex);
  }

  PlotCube* cube_;
  SoftSceneContext* ctx_;
  Vector3 points_[kMaxCubeVertices]{};
  Vector3 normals_[kMaxCubeVertices]{};
  double values_[kMaxCubeVertices]{};
  Vector3 normal_{0, 0, 0};
  int n_ = 0;
};

// The components of a corner set joined by cube edges, each in ascending
// corner order.
std::vector<std::vector<int>> Components(int set) {
  std::vector<std::vector<int>> out;
  int left = set;
  while (left != 0) {
    // Seeding from the lowest corner left orders the components by their lowest corner. Set 0x81
    // gives {0} and {7}; set 0x0B gives {0, 1, 3}.
    const int seed = std::countr_zero(static_cast<unsigned>(left));
    int component = 1 << seed, frontier = component;
    while (frontier != 0) {
      int next = 0;
      for (int c = 0; c < 8; ++c) {
        if ((frontier & (1 << c)) == 0) continue;
        for (int b : {1, 2, 4})
          if ((set & (1 << (c ^ b))) != 0 && (component & (1 << (c ^ b))) == 0) next |= 1 << (c ^ b);
      }
      component |= next;
      frontier = next;
    }
    left &= ~component;
    std::vector<int> corners;
    for (int c = 0; c < 8; ++c)
      if ((component & (1 << c)) != 0) corners.push_back(c);
    out.push_back(corners);
  }
  return out;
}

// The caller passes at most four corners. A connected group of four is a tripod, a zigzag chain or
// a face, and the tests run in that order.
void PolygoniseComponent(const std::vector<int>& c, PlotCube* cube, SoftSceneContext* ctx) {
  switch (c.size()) {
    case 1: AddCornerTriangle(c[0], cube, ctx); return;
    case 2: AddEdgeQuad(c[0], c[1], cube, ctx); return;
    case 3: {
      // b is the corner next to both others.
      for (int m = 0; m < 3; ++m) {
        const int a = c[(m + 1) % 3], b = c[m], d = c[(m + 2) % 3];
        if (Adjacent(a, b) && Adjacent(b, d)) {
          AddLPentagon(std::min(a, d), b, std::max(a, d), cube, ctx);
          return;
        }
      }
      return;
    }
    case 4: {
      for (int m = 0; m < 4; ++m) {
        int neighbours = 0;
        for (int k = 0; k < 4; ++k)
          if (k != m && Adjacent(c[m], c[k])) ++neighbours;
        if (neighbours == 3) {
          int others[3], n = 0;
          for (int k = 0; k < 4; ++k)
            if (k != m) others[n++] = c[k];
          AddTripodHexagon(c[m], others[0], others[1], others[2], cube, ctx);
          return;
        }
      }
      int chain[4];
      const int corners[4] = {c[0], c[1], c[2], c[3]};
      if (FindZigzagChain(corners, chain)) {
        AddChainQuads(chain[0], chain[1], chain[2], chain[3], cube, ctx);
        return;
      }
      // A face: its corners in order around it.
      const int a = c[0];
      // Only the corner diagonal to a is not adjacent to it: {0, 1, 2, 3} is passed on as 0, 1, 3,
      // 2, one round of the face.
      int b = -1, d = -1, opposite = -1;
      for (int k = 1; k < 4; ++k) {
        if (!Adjacent(a, c[k]))
          opposite = c[k];
        else if (b < 0)
          b = c[k];
        else
          d = c[k];
      }
      if (b >= 0 && d >= 0 && opposite >= 0) AddFaceQuad(a, b, opposite, d, cube, ctx);
      return;
    }
    default: return;
  }
}

// The corner normal: the negative gradient by differences, pointing out of
// the lobe on both levels.
Vector3 CornerNormal(const SoftSceneContext* ctx, int i, int j, int k, double level) {
  const int nx = ctx->gridPointsX, ny = ctx->gridPointsY, nz = ctx->gridPointsZ;
  const double* v = ctx->gridValues;
  auto at = [&](int x, int y, int z) { return v[x + static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z)]; };
  auto axis = [&](int p, int n, auto value) {
    if (n < 2) return 0.0;
    // A border point has one neighbour on this axis, so its difference is doubled to match the
    // two-step one inside: values 5, 3 at the border give 4, as do 5, 3, 1 around an inner point.
    if (p == 0) return 2.0 * (value(0) - value(1));
    if (p == n - 1) return 2.0 * (value(n - 2) - value(n - 1));
    return value(p - 1) - value(p + 1);
  };
  Vector3 n{axis(i, nx, [&](int x) { return at(x, j, k); }), axis(j, ny, [&](int y) { return at(i, y, k); }),
            axis(k, nz, [&](int z) { return at(i, j, z); })};
  // Values rise on the way out of the negative lobe, so the downhill vector would point inwards.
  if (level < 0.0) n = ScaleVector(n, -1.0);
  return n;
}

}  // namespace

// A face has no ends and a tripod's centre has three links, so both fail. Corners 0, 1, 3, 7
// succeed as 0-1-3-7, starting from the lower end.
bool FindZigzagChain(const int corners[4], int chain[4]) {
  // A chain has two ends of one link each and its links run along x, y and z.
  int ends[2], endCount = 0;
  for (int m = 0; m < 4; ++m) {
    int links = 0;
    for (int k = 0; k < 4; ++k)
      if (k != m && Adjacent(corners[m], corners[k])) ++links;
    if (links == 1) {
      // Two separate edges have four ends; counting goes on without writing past the array.
      if (endCount < 2) ends[endCount] = corners[m];
      ++endCount;
    } else if (links != 2) {
      return false;
    }
  }
  if (endCount != 2) return false;
  chain[0] = std::min(ends[0], ends[1]);
  int used = 1 << chain[0], axes = 0;
  for (int step = 1; step < 4; ++step) {
    int next = -1;
    for (int k = 0; k < 4; ++k)
      if ((used & (1 << corners[k])) == 0 && Adjacent(chain[step - 1], corners[k])) next = corners[k];
    if (next < 0) return false;
    axes |= chain[step - 1] ^ next;
    used |= 1 << next;
    chain[step] = next;
  }
  return axes == 7;
}

void ComputeCubeEdgePoints(PlotCube* cube, int withNormals) {
  // Setting one clear bit of p visits each of the twelve edges once, from its lower corner.
  for (int p = 0; p < 7; ++p) {
    for (int b : {1, 2, 4}) {
      const int q = p | b;
      if (q == p || cube->cornerInside[p] == cube->cornerInside[q]) continue;
      const double delta = cube->cornerValue[q] - cube->cornerValue[p];
      // Values 1 and 5 at level 2 give t = 0.25, a quarter of the way from p. A nearly flat edge
      // takes the midpoint to avoid a tiny divisor.
      const double t = std::fabs(delta) > kFlatEdge ? (cube->level - cube->cornerValue[p]) / delta : 0.5;
      const Vector3& a = cube->cornerPosition[p];
      const Vector3& c = cube->cornerPosition[q];
      cube->edgePoint[p][q] = cube->edgePoint[q][p] = AddVectors(a, ScaleVector(SubtractVectors(c, a), t));
      if (withNormals != 0) {
        const Vector3& na = cube->cornerNormal[p];
        const Vector3& nc = cube->cornerNormal[q];
        cube->edgeNormal[p][q] = cube->edgeNormal[q][p] = AddVectors(na, ScaleVector(SubtractVectors(nc, na), t));
      }
    }
  }
  cube->edgesReady = 1;
}

// The plain computation comes first and sets edgesReady; the mapped value then gets the same
// weight as the point, so both describe one spot.
void ComputeCubeEdgePointsMapped(PlotCube* cube, int withNormals) {
  ComputeCubeEdgePoints(cube, withNormals);
  for (int p = 0; p < 7; ++p) {
    for (int b : {1, 2, 4}) {
      const int q = p | b;
      if (q == p || cube->cornerInside[p] == cube->cornerInside[q]) continue;
      const double delta = cube->cornerValue[q] - cube->cornerValue[p];
      const double mp = cube->cornerMapped[p], mq = cube->cornerMapped[q];
      cube->edgeMapped[p][q] = cube->edgeMapped[q][p] =
          std::fabs(delta) < kFlatEdge ? (mp + mq) / 2.0 : mp + (cube->level - cube->cornerValue[p]) / delta * (mq - mp);
    }
  }
}

void AddCornerTriangle(int a, PlotCube* cube, SoftSceneContext* ctx) {
  PolygonOut out(cube, ctx);
  out.Add(a, a ^ 1);
  out.Add(a, a ^ 2);
  out.Add(a, a ^ 4);
  out.Store();
}

void AddEdgeQuad(int a, int b, PlotCube* cube, SoftSceneContext* ctx) {
  // c is the edge's own axis, d and e the other two. Corners 0 and 1 give crossings 0-2, 1-3, 1-5,
  // 0-4 in outline order.
  const int c = a ^ b;
  const int d = c == 1 ? 2 : 1;
  const int e = 7 ^ c ^ d;
  PolygonOut out(cube, ctx);
  out.Add(a, a ^ d);
  out.Add(b, b ^ d);
  out.Add(b, b ^ e);
  out.Add(a, a ^ e);
  out.Store();
}

// Each corner gets its own triangle, then a quad lying in their common face joins the crossings on
// its four edges: for 0 and 3, 0-1, 0-2, 3-2, 3-1.
void AddFaceDiagonalPolygons(int a, int b, PlotCube* cube, SoftSceneContext* ctx) {
  AddCornerTriangle(a, cube, ctx);
  AddCornerTriangle(b, cube, ctx);
  const int differ = a ^ b;
  const int j1 = differ & -differ, j2 = differ ^ j1;
  PolygonOut out(cube, ctx);
  out.Add(a, a ^ j1);
  out.Add(a, a ^ j2);
  out.Add(b, b ^ j1);
  out.Add(b, b ^ j2);
  out.Store();
}

// b is the bend of the L and f the axis square to it. Corners 1, 0, 2 give 1-5, 0-4, 2-6, 2-3,
// 1-3.
void AddLPentagon(int a, int b, int c, PlotCube* cube, SoftSceneContext* ctx) {
  const int f = (a ^ c) ^ 7;
  PolygonOut out(cube, ctx);
  out.Add(a, a ^ f);
  out.Add(b, b ^ f);
  out.Add(c, c ^ f);
  out.Add(c, c ^ (a ^ b));
  out.Add(a, a ^ (b ^ c));
  out.Store();
}

void AddFaceQuad(int a, int b, int c, int d, PlotCube* cube, SoftSceneContext* ctx) {
  // The axis across the face: the one along which all four corners agree.
  const int across = 7 ^ ((a ^ b) | (a ^ d));
  PolygonOut out(cube, ctx);
  out.Add(a, a ^ across);
  out.Add(b, b ^ across);
  out.Add(c, c ^ across);
  out.Add(d, d ^ across);
  out.Store();
}

// The centre a has no crossing of its own. Successive crossings share a corner, which keeps the
// outline in order: 0, 1, 2, 4 gives 1-5, 1-3, 2-3, 2-6, 4-6, 4-5.
void AddTripodHexagon(int a, int b, int c, int d, PlotCube* cube, SoftSceneContext* ctx) {
  const int ab = a ^ b, ac = a ^ c, ad = a ^ d;
  PolygonOut out(cube, ctx);
  out.Add(b, b ^ ad);
  out.Add(b, b ^ ac);
  out.Add(c, c ^ ab);
  out.Add(c, c ^ ad);
  out.Add(d, d ^ ac);
  out.Add(d, d ^ ab);
  out.Store();
}

void AddChainQuads(int a, int b, int c, int d, PlotCube* cube, SoftSceneContext* ctx) {
  const int ab = a ^ b, bc = b ^ c, cd = c ^ d;
  PolygonOut out(cube, ctx);
  // Both quads end by repeating their first point, so each stores five. For chain 0, 1, 3, 7 they
  // share the segment from crossing 1-5 to crossing 3-2.
  out.Add(b, b ^ cd);
  out.Add(a, a ^ cd);
  out.Add(a, a ^ bc);
  out.Add(c, c ^ ab);
  out.Add(b, b ^ cd, false);
  // The second quad's normal goes on from the first's: the sum over all six
  // crossing points of the cube.
  out.Store(false);
  out.Add(b, b ^ cd, false);
  out.Add(d, d ^ bc);
  out.Add(d, d ^ ab);
  out.Add(c, c ^ ab, false);
  out.Add(b, b ^ cd, false);
  out.Store();
}

void ClassifyMarchingCube(PlotCube* cube, SoftSceneContext* ctx) {
  int mask = 0;
  for (int c = 0; c < 8; ++c) mask |= cube->cornerInside[c] << c;
  if (mask == 0 || mask == 255) return;
  const int inside = std::popcount(static_cast<unsigned>(mask));
  int side = mask;
  if (inside > 4) {
    // Either side crosses the same edges, so taking the smaller one limits the shapes to four
    // corners.
    side = mask ^ 0xFF;
  } else if (inside == 4) {
    int corners[4], n = 0, chain[4];
    for (int c = 0; c < 8; ++c)
      if ((mask & (1 << c)) != 0) corners[n++] = c;
    // With four corners on each side, the one holding corner 0 is used, so 0xF0 and 0x0F give the
    // same polygons. A zigzag chain is kept, since its complement is also a chain.
    if (!FindZigzagChain(corners, chain) && (mask & 1) == 0) side = mask ^ 0xFF;
  }
  if (std::popcount(static_cast<unsigned>(side)) == 2) {
    const int a = std::countr_zero(static_cast<unsigned>(side));
    const int b = 31 - std::countl_zero(static_cast<unsigned>(side));
    // Two differing bits mean a face diagonal, which needs the joining quad. A body diagonal such
    // as 0 and 7 goes on as two components and becomes two triangles.
    if (std::popcount(static_cast<unsigned>(a ^ b)) == 2) {
      AddFaceDiagonalPolygons(a, b, cube, ctx);
      return;
    }
  }
  for (const std::vector<int>& component : Components(side)) PolygoniseComponent(component, cube, ctx);
}

void BuildPlotGeometry(SoftSceneContext* ctx) {
  if (ctx->renderType == kRenderWireMesh)
    BuildWireMesh(ctx);
  else
    BuildPlotPolygons(ctx);
}

void BuildPlotPolygons(SoftSceneContext* ctx) {
  DrawingProgress& progress = DrawingProgressRole().Get();
  const bool showProgress = GetRenderingSettings().renderUsingOpenGl == 0;
  ErrorFrame frame;
  try {
    FreeWireMeshList(ctx);
    FreePolygonLists(ctx);
    ResetStoredValueRange();
    const int nx = ctx->gridPointsX, ny = ctx->gridPointsY, nz = ctx->gridPointsZ;
    if (showProgress) progress.SetRange(nx);
    const double* v = ctx->gridValues;
    if (v != nullptr) {
      PlotCube cube{};
      auto index = [&](int x, int y, int z) { return x + static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z); };
      for (int i = 0; i < nx - 1; ++i) {
        if (showProgress) progress.SetPosition(i);
        for (int j = 0; j < ny - 1; ++j) {
          for (int k = 0; k < nz - 1; ++k) {
            // Bit 2 steps x and bit 0 steps z, so corner 6 is (i + 1, j + 1, k).
            for (int c = 0; c < 8; ++c)
              cube.cornerValue[c] = v[index(i + ((c >> 2) & 1), j + ((c >> 1) & 1), k + (c & 1))];
            for (double level : {ctx->isoValue, -ctx->isoValue}) {
              cube.edgesReady = 0;
              cube.level = level;
              int count = 0;
              // A value equal to the level is outside. At the negative level the flag marks
              // everything above it, so the negative lobe is the unflagged side.
              for (int c = 0; c < 8; ++c) count += cube.cornerInside[c] = level < cube.cornerValue[c] ? 1 : 0;
              if (count == 0 || count == 8) continue;
              for (int c = 0; c < 8; ++c) {
                const int x = i + ((c >> 2) & 1), y = j + ((c >> 1) & 1), z = k + (c & 1);
                cube.cornerPosition[c] = AddVectors(ctx->gridOrigin, ScaleVector({double(x), double(y), double(z)}, ctx->gridStep));
                if (ctx->mapping != 0 && ctx->mappedValues != nullptr) cube.cornerMapped[c] = ctx->mappedValues[index(x, y, z)];
                if (ctx->renderType > 3) cube.cornerNormal[c] = CornerNormal(ctx, x, y, z, level);
              }
              ClassifyMarchingCube(&cube, ctx);
            }
          }
        }
      }
      if (ctx->atomStyle > kSoftAtomSticks && GetPlotGridSettings().hideMolecule == 0 && ctx->polygonCount > 0)
        ClipPlotPolygonsAtAtoms(ctx);
    }
  } catch (const NumberedError&) {
  }
  // Reached after success and after a NumberedError alike; polygons stored before the error are
  // not freed here.
  progress.SetPosition(0);
  PopErrorFrame(0);
}

}  // namespace softrender
