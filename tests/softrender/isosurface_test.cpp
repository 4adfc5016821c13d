// Isosurfaces of analytic grids: marching tetrahedra for the OpenGL view
// (vertices on the surface, closed meshes, area and volume, normals) and the
// marching-cubes polygons of the software renderer (the case rules).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "softrender/marching_cubes.h"
#include "softrender/marching_tetrahedra.h"
#include "softrender/plot_geometry.h"
#include "soft_fixture.h"

namespace {

using soft_test::AnalyticGrid;
using soft_test::SoftTest;

constexpr double kPi = 3.14159265358979323846;

// Positions are in world coordinates when Extract filled the mesh, and in centred grid steps when
// a test puts in the sink's triangles directly.
struct Mesh {
  std::vector<MeshTriangle> triangles;
};

// The triangles of level of f on an n^3 grid of the step around the origin,
// in world coordinates.
Mesh Extract(const AnalyticGrid& grid, double level, int mapped = 0) {
  Mesh mesh;
  // One count serves all three axes, so the grid must be a cube.
  const int n = grid.sheet.pointsX;
  ExtractIsosurface(mapped, grid.values.data(), mapped ? grid.mapped.data() : nullptr, n, n, n, level,
                    [&](const MeshTriangle& t) {
                      // The extractor reports positions in grid steps, shifted by half the point
                      // count. For n = 33, step 0.125 and origin -2, a position of -16.5 is point
                      // 0 and becomes -2, and -0.5 becomes 0. Normals need no change, as the step
                      // is the same on all axes.
                      MeshTriangle w = t;
                      for (auto& p : w.position)
                        for (int k = 0; k < 3; ++k)
                          p[k] = static_cast<float>((p[k] + n / 2.0) * grid.sheet.step +
                                                    (k == 0 ? grid.sheet.origin.x : k == 1 ? grid.sheet.origin.y
                                                                                           : grid.sheet.origin.z));
                      mesh.triangles.push_back(w);
                      // Zero accepts the triangle; a sink that returns -1 has it counted as
                      // refused.
                      return 0;
                    });
  return mesh;
}

using Key = std::array<float, 3>;

// Every edge of the mesh is shared by exactly two triangles.
bool IsClosed(const Mesh& mesh) {
  // The keys are exact floats, so two triangles share an edge here only if the extractor gives
  // both the same coordinates for its ends, without any rounding difference.
  std::map<std::pair<Key, Key>, int> edges;
  for (const MeshTriangle& t : mesh.triangles) {
    const Key p0{t.position[0][0], t.position[0][1], t.position[0][2]};
    const Key p1{t.position[1][0], t.position[1][1], t.position[1][2]};
    const Key p2{t.position[2][0], t.position[2][1], t.position[2][2]};
    if (p0 == p1 || p1 == p2 || p2 == p0) continue;  // a collapsed triangle has no area and no edges
    for (int e = 0; e < 3; ++e) {
      Key a{t.position[e][0], t.position[e][1], t.position[e][2]};
      Key b{t.position[(e + 1) % 3][0], t.position[(e + 1) % 3][1], t.position[(e + 1) % 3][2]};
      // Neighbouring triangles may run along an edge in opposite directions; ordering the ends
      // gives both the same key.
      if (b < a) std::swap(a, b);
      ++edges[{a, b}];
    }
  }
  for (const auto& [edge, count] : edges)
    if (count != 2) return false;
  // A mesh without edges does not count as closed, so an empty result cannot pass.
  return !edges.empty();
}

Vector3 V(const float p[3]) { return {p[0], p[1], p[2]}; }

// Half the length of the cross product of two sides is a triangle's area, so collapsed triangles
// add nothing.
double Area(const Mesh& mesh) {
  double area = 0;
  for (const MeshTriangle& t : mesh.triangles)
    area += VectorLength(CrossProduct(SubtractVectors(V(t.position[1]), V(t.position[0])),
                                      SubtractVectors(V(t.position[2]), V(t.position[0])))) / 2;
  return area;
}

// Enclosed volume, each triangle oriented by its vertex normals (outwards).
double Volume(const Mesh& mesh) {
  double volume = 0;
  for (const MeshTriangle& t : mesh.triangles) {
    const Vector3 a = V(t.position[0]), b = V(t.position[1]), c = V(t.position[2]);
    const Vector3 face = CrossProduct(SubtractVectors(b, a), SubtractVectors(c, a));
    const Vector3 normal = AddVectors(AddVectors(V(t.normal[0]), V(t.normal[1])), V(t.normal[2]));
    // The sign compares the winding with the summed vertex normals, so the order of the corners
    // does not matter. Normals that all pointed inwards would turn the total negative.
    const double sign = DotProduct(face, normal) >= 0 ? 1.0 : -1.0;
    // This is the signed volume of the tetrahedron between the triangle and the origin. Over a
    // closed mesh the parts outside the body cancel.
    volume += sign * DotProduct(a, CrossProduct(b, c)) / 6.0;
  }
  return volume;
}

double Radius(const Vector3& p) { return VectorLength(p); }

TEST(MarchingTetrahedra, ASphereIsClosedWithItsAreaAndVolume) {
  // The grid reaches from -2 to 2, so a sphere of radius 1.53 lies wholly inside it. A surface cut
  // by the border would be open and fail the closed check.
  const double r = 1.53;
  // f = 2 - r: above 0.47 inside the sphere of radius 1.53.
  AnalyticGrid grid(33, {-2, -2, -2}, 0.125, [](const Vector3& p) { return 2.0 - Radius(p); });
  const Mesh mesh = Extract(grid, 2.0 - r);
  ASSERT_FALSE(mesh.triangles.empty());
  for (const MeshTriangle& t : mesh.triangles)
    for (const auto& p : t.position) ASSERT_NEAR(Radius(V(p)), r, 0.01);
  EXPECT_TRUE(IsClosed(mesh));
  EXPECT_NEAR(Area(mesh), 4 * kPi * r * r, 0.02 * 4 * kPi * r * r);
  EXPECT_NEAR(Volume(mesh), 4.0 / 3.0 * kPi * r * r * r, 0.03 * 4.0 / 3.0 * kPi * r * r * r)
      << "outward normals give a positive volume";
}

TEST(MarchingTetrahedra, NormalsPointOutOfThePositiveAndTheNegativeLobe) {
  // A p orbital: f = z exp(-r^2), positive above the xy plane.
  AnalyticGrid grid(41, {-2.5, -2.5, -2.5}, 0.125,
                    [](const Vector3& p) { return p.z * std::exp(-DotProduct(p, p)); });
  for (double level : {0.1, -0.1}) {
    const Mesh mesh = Extract(grid, level);
    ASSERT_FALSE(mesh.triangles.empty()) << level;
    EXPECT_TRUE(IsClosed(mesh)) << level;
    // On the z axis f has its extremes at about +0.707 and -0.707, so these points lie inside the
    // two lobes.
    const Vector3 centre{0, 0, level > 0 ? 0.7 : -0.7};
    int outward = 0;
    for (const MeshTriangle& t : mesh.triangles) {
      // Multiplying by the level makes one check serve both signs: z has to have the sign of the
      // level.
      EXPECT_GT(t.position[0][2] * level, 0.0) << "each lobe lies on its own side";
      const Vector3 p = V(t.position[0]);
      outward += DotProduct(SubtractVectors(p, centre), V(t.normal[0])) > 0 ? 1 : 0;
    }
    // Only the first vertex of each triangle is tested, and up to one in twenty may miss the rule.
    EXPECT_GT(outward, static_cast<int>(0.95 * mesh.triangles.size())) << level;
  }
}

TEST(MarchingTetrahedra, OverlappingGaussiansMergeIntoOneClosedSurface) {
  // Halfway between the centres f is 2 * exp(-0.36), about 1.4, well above the level of 0.5, so
  // the two blobs are joined.
  const Vector3 a{-0.6, 0, 0}, b{0.6, 0, 0};
  auto f = [&](const Vector3& p) {
    return std::exp(-SquaredDistance(p, a)) + std::exp(-SquaredDistance(p, b));
  };
  AnalyticGrid grid(33, {-2.5, -2, -2}, 0.16, f);
  const Mesh mesh = Extract(grid, 0.5);
  ASSERT_FALSE(mesh.triangles.empty());
  EXPECT_TRUE(IsClosed(mesh));
  for (const MeshTriangle& t : mesh.triangles)
    for (const auto& p : t.position) ASSERT_NEAR(f(V(p)), 0.5, 0.02);
}

TEST(MarchingTetrahedra, DegenerateGridsGiveNothing) {
  int count = 0;
  // The comma expression counts the call and then returns 0, so a triangle that did arrive would
  // be both accepted and noticed.
  const MeshTriangleSink sink = [&](const MeshTriangle&) { return ++count, 0; };
  std::vector<double> flat(27, 0.5);
  EXPECT_EQ(ExtractIsosurface(0, nullptr, nullptr, 3, 3, 3, 0.5, sink), 0);
  // 1 * 3 * 9 is also 27 points, so the array fits, but a single point along x leaves no cell to
  // search.
  EXPECT_EQ(ExtractIsosurface(0, flat.data(), nullptr, 1, 3, 9, 0.5, sink), 0);
  EXPECT_EQ(ExtractIsosurface(0, flat.data(), nullptr, 3, 3, 3, 0.5, sink), 0) << "values equal to the level are outside";
  EXPECT_EQ(count, 0);
}

TEST(MarchingTetrahedra, OnePointAboveTheLevelIsWrappedAndPositionsAreShiftedByHalfTheGrid) {
  std::vector<double> v(4 * 4 * 4, 0.0);
  // x runs fastest, then y, then z, so this is index 21, the point (1, 1, 1). It is not on the
  // border, so all the cells around it exist and the surface can close.
  v[1 + 4 * (1 + 4 * 1)] = 1.0;
  std::vector<MeshTriangle> triangles;
  int64_t refused = ExtractIsosurface(0, v.data(), nullptr, 4, 4, 4, 0.5, [&](const MeshTriangle& t) {
    // The triangle is stored before it may be refused, so the closed check still sees the whole
    // mesh. The sink refuses every tenth triangle, and extraction goes on after a refusal.
    triangles.push_back(t);
    return triangles.size() % 10 == 0 ? -1 : 0;
  });
  ASSERT_FALSE(triangles.empty());
  EXPECT_EQ(refused, static_cast<int64_t>(triangles.size() / 10)) << "triangles the sink refused are counted";
  Mesh mesh{triangles};
  EXPECT_TRUE(IsClosed(mesh));
  // Grid point (1, 1, 1) lies at (1 - 2, 1 - 2, 1 - 2).
  const Vector3 centre{-1, -1, -1};
  for (const MeshTriangle& t : triangles) {
    for (int k = 0; k < 3; ++k) {
      // With four points per axis the shift is 2, so x runs from 0 - 2 = -2 to 3 - 2 = 1.
      EXPECT_GE(t.position[k][0], -2.0f);
      EXPECT_LE(t.position[k][0], 1.0f);
      EXPECT_GT(DotProduct(SubtractVectors(V(t.position[k]), centre), V(t.normal[k])), 0.0)
          << "normals point away from the point above the level";
    }
  }
}

TEST(MarchingTetrahedra, MappedValuesAreInterpolatedAndNotReadWithoutMapping) {
  AnalyticGrid grid(17, {-2, -2, -2}, 0.25, [](const Vector3& p) { return 2.0 - Radius(p); },
                    [](const Vector3& p) { return p.x; });
  const Mesh mesh = Extract(grid, 0.8, 1);
  ASSERT_FALSE(mesh.triangles.empty());
  // The mapped field is x itself, so each value must equal the vertex's own x. That comparison
  // needs the world coordinates that Extract produces.
  for (const MeshTriangle& t : mesh.triangles)
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(t.value[k], t.position[k][0], 0.02);
  int64_t count = 0;
  ExtractIsosurface(0, grid.values.data(), nullptr, 17, 17, 17, 0.8, [&](const MeshTriangle& t) {
    count += t.value[0] == 0.0f ? 1 : 0;
    return 0;
  });
  // The count equals the size of the mapped mesh, so the value is zero in every triangle and
  // mapping does not change how many there are.
  EXPECT_EQ(count, static_cast<int64_t>(mesh.triangles.size()));
}

TEST(ByteOrderHooks, KeepTheLowBitsAndTheValue) {
  EXPECT_EQ(TruncateToShort(0x12345678), 0x5678);
  // The low 16 bits are 0xFFFF, which is -1 as a signed short.
  EXPECT_EQ(TruncateToShort(0x0001FFFF), -1);
  EXPECT_EQ(PassThroughInt(-7), -7);
}

// ---- Marching cubes --------------------------------------------------------------------------

class MarchingCubes : public SoftTest {
 protected:
  // One cube whose corners in `mask` (bit c: corner c) are 1 and the others
  // 0, at level 0.5, drawn as flat surfaces.
  std::vector<std::vector<Vector3>> Polygons(int mask) {
    values_.assign(8, 0.0);
    for (int c = 0; c < 8; ++c) {
      // Bit 2 of the corner number is x, bit 1 is y and bit 0 is z, while the value array runs
      // fastest in x. Corner 1 is therefore stored at index 4 and corner 4 at index 1.
      const int i = (c >> 2) & 1, j = (c >> 1) & 1, k = c & 1;
      values_[static_cast<size_t>(i + 2 * (j + 2 * k))] = (mask >> c) & 1;
    }
    SoftSceneContext* ctx = GetSoftScene();
    SoftSceneGrid grid;
    grid.values = values_.data();
    grid.origin = {0, 0, 0};
    grid.step = 1.0;
    grid.pointsX = grid.pointsY = grid.pointsZ = 2;
    AttachGridToSoftScene(grid, kRenderFlatSurface, 0, 0.5);
    BuildPlotPolygons(ctx);
    // The points are copied out of the scene's memory because the next call builds its polygons in
    // the same scene, and the tests compare the results of two calls.
    std::vector<std::vector<Vector3>> out;
    for (int32_t p = 0; p < ctx->polygonCount; ++p) {
      std::vector<Vector3> points;
      for (int k = 0; k < ctx->polygonMemory[p].numVertices; ++k)
        points.push_back(ctx->vertexMemory[ctx->polygonMemory[p].firstVertex + k].position);
      out.push_back(points);
    }
    return out;
  }
  static std::vector<size_t> Sizes(const std::vector<std::vector<Vector3>>& polygons) {
    std::vector<size_t> sizes;
    for (const auto& p : polygons) sizes.push_back(p.size());
    // Sorting makes the expected sizes independent of the order in which the polygons are built.
    std::sort(sizes.begin(), sizes.end());
    return sizes;
  }
  std::vector<double> values_;
};

// The points are compared in order, so two polygons with the same corners but another starting
// point or direction are not the same.
bool Same(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Distance(a[i], b[i]) > 1e-12) return false;
  return true;
}

TEST_F(MarchingCubes, ACornerAndItsComplementGiveTheSameTriangle) {
  // 254 is 255 - 1, all corners except corner 0, so both masks cut the same three edges.
  const auto one = Polygons(1), complement = Polygons(254);
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(complement.size(), 1u);
  EXPECT_TRUE(Same(one[0], complement[0]));
  // Corner 0 -> 1 steps in z, -> 2 in y, -> 4 in x.
  EXPECT_TRUE(Same(one[0], {{0, 0, 0.5}, {0, 0.5, 0}, {0.5, 0, 0}}));
}

TEST_F(MarchingCubes, CasesByTheShapeOfTheSide) {
  // The masks read as corner lists: 6 is corners 1 and 2, 22 is 1, 2 and 4, 60 is 2 to 5, 0x0F is
  // 0 to 3, 0x17 is 0, 1, 2 and 4, and 0x07 is 0, 1 and 2.
  EXPECT_EQ(Sizes(Polygons(6)), (std::vector<size_t>{3, 3, 4})) << "two corners diagonal on a face";
  EXPECT_EQ(Sizes(Polygons(22)), (std::vector<size_t>{3, 3, 3})) << "three corners without an edge";
  EXPECT_EQ(Sizes(Polygons(60)), (std::vector<size_t>{4, 4})) << "built from its outside corners 0, 1, 6, 7";
  EXPECT_EQ(Sizes(Polygons(0x0F)), (std::vector<size_t>{4})) << "a face";
  EXPECT_EQ(Sizes(Polygons(0x17)), (std::vector<size_t>{6})) << "a tripod";
  EXPECT_EQ(Sizes(Polygons(0x07)), (std::vector<size_t>{5})) << "an L";
  EXPECT_EQ(Sizes(Polygons(0)), (std::vector<size_t>{}));
  EXPECT_EQ(Sizes(Polygons(255)), (std::vector<size_t>{}));
}

TEST_F(MarchingCubes, ZigzagChainsSplitAlongTheirOwnChain) {
  // 27 is the chain of corners 4, 0, 1, 3, joined by edges along x, z and y. 228 is the other four
  // corners, 2, 5, 6 and 7.
  const auto chain = Polygons(27), complement = Polygons(228);
  ASSERT_EQ(Sizes(chain), (std::vector<size_t>{5, 5}));
  ASSERT_EQ(Sizes(complement), (std::vector<size_t>{5, 5}));
  // Both quads of one chain share their diagonal: the first and fourth point.
  EXPECT_TRUE(Same({chain[0][0], chain[0][3]}, {chain[1][0], chain[1][3]}));
  EXPECT_FALSE(Same({chain[0][0], chain[0][3]}, {complement[0][0], complement[0][3]}))
      << "the complement splits the hexagon along another diagonal";
}

TEST_F(MarchingCubes, VerticesOfAnAnalyticGridLieOnTheSurface) {
  // The field is the distance from the origin, so the inside of the sphere is below the level, the
  // reverse of the sphere used for the tetrahedra.
  AnalyticGrid grid(17, {-2, -2, -2}, 0.25, Radius);
  SoftSceneGrid g;
  g.values = grid.values.data();
  g.origin = grid.sheet.origin;
  g.step = grid.sheet.step;
  g.pointsX = g.pointsY = g.pointsZ = 17;
  AttachGridToSoftScene(g, kRenderGouraudSurface, 0, 1.3);
  SoftSceneContext* ctx = GetSoftScene();
  BuildPlotPolygons(ctx);
  ASSERT_GT(ctx->polygonCount, 100);
  for (int32_t i = 0; i < ctx->vertexCount; ++i) {
    const PlotVertex& v = ctx->vertexMemory[i];
    ASSERT_NEAR(Radius(v.position), 1.3, 0.02);
    ASSERT_NEAR(VectorLength(v.normal), 1.0, 1e-9);
    ASSERT_LT(DotProduct(v.normal, v.position), 0.0) << "f = r grows outwards: the normal of +1.3 points inwards";
  }
  EXPECT_EQ(progress_.position, 0) << "the progress bar ends at 0";
}

}  // namespace
