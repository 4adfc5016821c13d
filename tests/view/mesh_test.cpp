// Triangle meshes: the mesh buffer, strip and fan lists, and the translucent
// accumulation drawn back to front with blending.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "platform/gl/gl_context.h"
#include "softrender/pen_palette.h"
#include "view/display_state.h"
#include "view/gl_meshes.h"
#include "view/mesh_buffers.h"

namespace mesh_test {

namespace {

constexpr int kSize = 32;

class MeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = platform::gl::OffscreenGlContext::Create(kSize, kSize, &error);
    ASSERT_NE(context_, nullptr) << error;
    ASSERT_TRUE(context_->MakeCurrent());
    ResetGlColorTable();
    ResetGlMeshes();
    FreeMeshBuffers();
    ResetDisplayState();
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    BuildMeshDisplayList(nullptr, nullptr, nullptr, 0, 0);
    FreeMeshBuffers();
    ResetGlMeshes();
    ResetMemoryBlocks();
  }

  // Builds a list from triangles given as corner positions (normals +z).
  MeshBuildStats Build(const std::vector<float>& vertices) {
    std::vector<float> normals;
    for (size_t i = 0; i < vertices.size() / 3; ++i) normals.insert(normals.end(), {0, 0, 1});
    uint32_t list = BuildMeshDisplayList(vertices.data(), normals.data(), nullptr,
                                         static_cast<int32_t>(vertices.size() / 3), 1);
    EXPECT_NE(list, 0u);
    MeshBuildStats stats = GetMeshBuildStats();
    BuildMeshDisplayList(nullptr, nullptr, nullptr, 0, 0);
    glDeleteLists(list, 1);
    return stats;
  }

  std::unique_ptr<platform::gl::OffscreenGlContext> context_;
};

TEST_F(MeshTest, StripsAndFansOverSharedVertices) {
  // Two identical triangles compile to one triangle.
  MeshBuildStats twins = Build({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0});
  EXPECT_EQ(twins.triangles, 1);
  EXPECT_EQ(twins.loneTriangles, 1);
  EXPECT_EQ(twins.vertices, 3);
  EXPECT_EQ(twins.trianglesSent, 1);

  // A degenerate triangle (two corners on one vertex) goes.
  MeshBuildStats degenerate = Build({0, 0, 0, 0, 0, 0, 0, 1, 0});
  EXPECT_EQ(degenerate.triangles, 0);
  EXPECT_EQ(degenerate.vertices, 0);

  // A flat quad of two triangles sharing an edge: one strip of four vertices.
  MeshBuildStats quad = Build({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0});
  EXPECT_EQ(quad.triangles, 2);
  EXPECT_EQ(quad.strips, 1);
  EXPECT_EQ(quad.fans, 0);
  EXPECT_EQ(quad.vertices, 4);
  EXPECT_EQ(quad.uniqueVertices, 4);

  // Four triangles around one vertex (an open fan): after its first
  // triangle the rest is a triangle fan about the centre.
  std::vector<float> fan;
  const float ring[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0.7f, -0.7f}};
  for (int i = 0; i < 4; ++i)
    fan.insert(fan.end(), {0, 0, 0, ring[i][0], ring[i][1], 0, ring[i + 1][0], ring[i + 1][1], 0});
  MeshBuildStats fanStats = Build(fan);
  EXPECT_EQ(fanStats.triangles, 4);
  EXPECT_EQ(fanStats.fans, 1);
  // Every triangle is sent once: 3 for the first, then one vertex each, plus
  // the fan's pivot and edge vertex.
  EXPECT_EQ(fanStats.vertices, 3 + 2 + 3);
  EXPECT_EQ(fanStats.trianglesSent, 4);
}

TEST_F(MeshTest, StripsCoverEveryTriangleOfAGrid) {
  // A 4 x 4 grid of quads; the list must draw the same area as the triangles.
  std::vector<float> v;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float x0 = -1 + 0.5f * i, y0 = -1 + 0.5f * j, x1 = x0 + 0.5f, y1 = y0 + 0.5f;
      v.insert(v.end(), {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y0, 0, x1, y1, 0, x0, y1, 0});
    }
  std::vector<float> n;
  for (size_t i = 0; i < v.size() / 3; ++i) n.insert(n.end(), {0, 0, 1});
  GetMeshSettings().rendering = kIsoRenderFlat;
  uint32_t list = BuildMeshDisplayList(v.data(), n.data(), nullptr, static_cast<int32_t>(v.size() / 3), 1);
  BuildMeshDisplayList(nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(GetMeshBuildStats().triangles, 32);
  EXPECT_EQ(GetMeshBuildStats().trianglesSent, 32);
  // And they cover the square without a hole.
  glDisable(GL_LIGHTING);
  glColor3f(1, 1, 1);
  glCallList(list);
  glFinish();
  std::vector<uint8_t> px = context_->ReadPixels();
  int dark = 0;
  for (int i = 0; i < kSize * kSize; ++i) dark += px[4 * i] < 128 ? 1 : 0;
  EXPECT_EQ(dark, 0);
  glDeleteLists(list, 1);
}

TEST_F(MeshTest, TranslucentSurfaceBlendsOverTheBackground) {
  GetMeshSettings().rendering = kIsoRenderTranslucent;
  GetMeshSettings().transparency = 0.7;
  SetPositiveIsoColor(2);  // green
  std::vector<float> v = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
  std::vector<float> n(v.size());
  for (size_t i = 0; i < n.size(); i += 3) n[i + 2] = 1;
  // The list itself draws nothing; the accumulation does, every frame.
  uint32_t list = BuildMeshDisplayList(v.data(), n.data(), nullptr, 6, 1);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(GetTranslucentTriangleCount(), 2);
  glClearColor(1, 0, 0, 1);  // red background
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_LIGHTING);
  SortMeshByDepth();
  glFinish();
  std::vector<uint8_t> px = context_->ReadPixels();
  const uint8_t* mid = &px[((kSize / 2) * kSize + kSize / 2) * 4];
  // alpha 0.3 green over red: about 0.7 red and 0.3 green.
  EXPECT_NEAR(mid[0], 0.7 * 255, 6);
  EXPECT_NEAR(mid[1], 0.3 * 255, 6);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  glDeleteLists(list, 1);
}

TEST_F(MeshTest, TranslucentTrianglesDrawFarthestFirst) {
  GetMeshSettings().rendering = kIsoRenderTranslucent;
  // Triangle 0 at z = +1 (near), triangle 1 at z = -1 (far).
  std::vector<float> v = {0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, -1, 1, 0, -1, 0, 1, -1};
  std::vector<float> n(v.size(), 0.0f);
  uint32_t list = BuildMeshDisplayList(v.data(), n.data(), nullptr, 6, 1);
  SortMeshByDepth();
  int32_t count = 0;
  const int32_t* order = GetTranslucentDrawOrder(&count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 0);
  // Turned round, the order changes on the next frame without a rebuild.
  glRotated(180, 0, 1, 0);
  SortMeshByDepth();
  order = GetTranslucentDrawOrder(&count);
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(order[1], 1);
  glDeleteLists(list, 1);
}

TEST(MeshValueColours, RampFromRedThroughGreenToBlue) {
  ResetGlMeshes();
  const float values[] = {2.0f, -2.0f, 0.0f};
  ComputeValueRange(values, 3);
  float rgb[3];
  ValueToGlColor(-2.0, rgb);
  EXPECT_FLOAT_EQ(rgb[0], 1.0f);
  EXPECT_FLOAT_EQ(rgb[2], 0.0f);
  ValueToGlColor(0.0, rgb);
  EXPECT_FLOAT_EQ(rgb[1], 1.0f);
  ValueToGlColor(2.0, rgb);
  EXPECT_FLOAT_EQ(rgb[0], 0.0f);
  EXPECT_FLOAT_EQ(rgb[2], 1.0f);
  // A flat range does not divide by zero.
  const float flat[] = {1.0f, 1.0f};
  ComputeValueRange(flat, 2);
  ValueToGlColor(1.0, rgb);
  EXPECT_TRUE(std::isfinite(rgb[0]) && std::isfinite(rgb[1]) && std::isfinite(rgb[2]));
  ResetGlMeshes();
}

class MeshBufferTest : public MeshTest {};

TEST_F(MeshBufferTest, GrowsInStepsOfTwentyThousandVertices) {
  const float p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, r[3] = {0, 1, 0}, nz[3] = {0, 0, 1};
  AppendMeshTriangle(p, q, r, nz, nz, nz, 0, 0, 0);
  EXPECT_EQ(GetMeshBuffer().capacity, kMeshGrowthStep);
  for (int t = 2; t <= 6666; ++t) AppendMeshTriangle(p, q, r, nz, nz, nz, 0, 0, 0);
  EXPECT_EQ(GetMeshBuffer().capacity, 20000);
  AppendMeshTriangle(p, q, r, nz, nz, nz, 0, 0, 0);  // the 6667th
  EXPECT_EQ(GetMeshBuffer().capacity, 40000);
  EXPECT_EQ(GetMeshBuffer().count, 3 * 6667);
  // The content survives the growth.
  EXPECT_EQ(GetMeshBuffer().vertices[3], 1.0f);
  FreeMeshBuffers();
  EXPECT_EQ(GetMeshBuffer().count, 0);
  EXPECT_EQ(GetMeshBuffer().capacity, 0);
  EXPECT_TRUE(GetMeshBuffer().firstUse);
}

TEST_F(MeshBufferTest, CompilingReplacesTheOldListAndFreesTheBuffer) {
  const float p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, r[3] = {0, 1, 0}, nz[3] = {0, 0, 1};
  for (auto compile : {CompileMeshList, CompileMeshEdgeList}) {
    AppendMeshTriangle(p, q, r, nz, nz, nz, 0, 0, 0);
    uint32_t first = compile(0);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(glIsList(first));
    EXPECT_EQ(GetMeshBuffer().count, 0);
    AppendMeshTriangle(p, q, r, nz, nz, nz, 0, 0, 0);
    uint32_t second = compile(first);
    EXPECT_NE(second, 0u);
    EXPECT_TRUE(glIsList(second));
    EXPECT_FALSE(glIsList(first) && first != second);
    // An empty buffer deletes the old list, answers 0 and stays freed.
    EXPECT_EQ(compile(second), 0u);
    EXPECT_FALSE(glIsList(second));
    EXPECT_TRUE(GetMeshBuffer().firstUse);
  }
}

TEST_F(MeshBufferTest, AFailedGrowthRaisesAndFreesTheBuffer) {
  const float p[3] = {0, 0, 0}, nz[3] = {0, 0, 1};
  SetMemoryBlockLimit(1000);
  ErrorFrame frame;
  int32_t raised = 0;
  try {
    AppendMeshTriangle(p, p, p, nz, nz, nz, 0, 0, 0);
  } catch (const NumberedError& e) {
    raised = e.id;
  }
  PopErrorFrame(1);
  EXPECT_EQ(raised, 12496);
  ResetMemoryBlocks();
}

}  // namespace

}  // namespace mesh_test
