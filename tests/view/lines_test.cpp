// Lines of the OpenGL view and the edge set of wire-frame meshes, drawn into
// an off-screen context.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/gl_context.h"
#include "softrender/pen_palette.h"
#include "view/gl_lines.h"
#include "view/gl_meshes.h"
#include "view/gl_molecule_pass.h"

// The off-screen OpenGL library and the font configuration library keep their
// caches until the process ends; those are not leaks of ours. (One definition
// serves the whole test program.)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n";
}

namespace {

constexpr int kSize = 64;

class GlLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = platform::gl::OffscreenGlContext::Create(kSize, kSize, &error);
    ASSERT_NE(context_, nullptr) << error;
    ASSERT_TRUE(context_->MakeCurrent());
    ResetGlColorTable();
    ResetGlMeshes();
    ClearEdgeSet();
    // Window pixels: x right, y up, z in -1..1.
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
  }
  void TearDown() override { ClearEdgeSet(); }

  // Lit pixels of the row (bottom-up row number y) as a string of '#' and '.'.
  std::string Row(int y) {
    std::vector<uint8_t> px = context_->ReadPixels();
    std::string row;
    const int top = kSize - 1 - y;
    for (int x = 0; x < kSize; ++x) row += px[(top * kSize + x) * 4 + 1] > 128 ? '#' : '.';
    return row;
  }

  std::unique_ptr<platform::gl::OffscreenGlContext> context_;
};

TEST_F(GlLinesTest, SolidAndDashedLinesByKindAndPen) {
  // Colour 2 is green. Kind 1 solid; kind 2 dashed; a pen of 16-31 dashes kind 1.
  DrawGlLine({0, 10.5, 0}, {64, 10.5, 0}, 2, 0.0, kLineSolid, 1, 1);
  DrawGlLine({0, 20.5, 0}, {64, 20.5, 0}, 2, 0.0, kLineDashed, 1, 1);
  DrawGlLine({0, 30.5, 0}, {64, 30.5, 0}, 16 + 2, 0.0, kLineSolid, 1, 1);
  glFinish();
  EXPECT_EQ(Row(10), std::string(kSize, '#'));
  for (int y : {20, 30}) {
    std::string row = Row(y);
    // The stipple 0xF0F0 gives runs of four on and four off.
    EXPECT_NE(row.find("####...."), std::string::npos) << row;
    EXPECT_EQ(row.find("#####"), std::string::npos) << row;
    EXPECT_EQ(row.find("....."), std::string::npos) << row;
  }
  // The stipple is off again afterwards.
  EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
}

TEST_F(GlLinesTest, UnknownKindDrawsNothingAndSaysSo) {
  testing::internal::CaptureStderr();
  DrawGlLine({0, 10.5, 0}, {64, 10.5, 0}, 2, 0.0, 9, 1, 1);
  DrawGlLine({0, 10.5, 0}, {64, 10.5, 0}, 2, 0.0, -1, 1, 1);
  glFinish();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "line render type unknown\nline render type unknown\n");
  EXPECT_EQ(Row(10), std::string(kSize, '.'));
}

TEST(GlLineGeometry, OrientationOfTheSolids) {
  struct Case {
    Vector3 p2;
    double azimuth, tilt;
  } cases[] = {
      {{0, 0, 0}, 0, 0},      // zero length: a degenerate solid along z
      {{0, 0, 2}, 0, 0},      // up the z axis
      {{0, 0, -2}, 0, 180},   // straight down: turned over about y
      {{1, 0, 0}, 0, 90},     // along x
      {{0, 1, 0}, 90, 90},    // along y
      {{0, -1, 0}, -90, 90},  // negative y: negative azimuth
  };
  for (const Case& c : cases) {
    LineOrientation o = ComputeLineOrientation({0, 0, 0}, c.p2);
    EXPECT_NEAR(o.azimuth, c.azimuth, 1e-6);
    EXPECT_NEAR(o.tilt, c.tilt, 1e-6);
  }
}

TEST(GlLineGeometry, DashedCylinderSegments) {
  double starts[8], lengths[8];
  ASSERT_EQ(ComputeDashSegments(3.0, starts, lengths, 8), 2);
  EXPECT_DOUBLE_EQ(starts[0], 0.0);
  EXPECT_DOUBLE_EQ(lengths[0], 1.2);
  EXPECT_DOUBLE_EQ(starts[1], 2.4);
  EXPECT_NEAR(lengths[1], 0.6, 1e-12);
  EXPECT_EQ(ComputeDashSegments(0.0, starts, lengths, 8), 0);
  // Never more than the room given.
  EXPECT_EQ(ComputeDashSegments(1000.0, starts, lengths, 8), 8);
}

// Counts the line segments a list draws, through GL feedback.
int CountFeedbackSegments(uint32_t list) {
  std::vector<GLfloat> buffer(1 << 16);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  glCallList(list);
  GLint n = glRenderMode(GL_RENDER);
  int segments = 0;
  for (GLint i = 0; i < n;) {
    GLfloat token = buffer[i++];
    if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      ++segments;
      i += 6;
    } else if (token == GL_POINT_TOKEN) {
      i += 3;
    } else if (token == GL_POLYGON_TOKEN) {
      i += 1 + 3 * static_cast<int>(buffer[i]);
    } else {
      ++i;
    }
  }
  return segments;
}

TEST_F(GlLinesTest, EdgeSetDrawsSharedEdgesOnce) {
  struct Case {
    const char* name;
    std::vector<float> vertices;
    int segments;
    int strips;
    int vertices_emitted;
  };
  const std::vector<Case> cases = {
      // One triangle: one closed strip of four vertices.
      {"single", {10, 10, 0, 50, 10, 0, 10, 50, 0}, 3, 1, 4},
      // Two identical triangles: three edges, not six.
      {"identical", {10, 10, 0, 50, 10, 0, 10, 50, 0, 10, 10, 0, 50, 10, 0, 10, 50, 0}, 3, 1, 4},
      // A quad of two triangles: five distinct edges.
      {"quad", {10, 10, 0, 50, 10, 0, 50, 50, 0, 10, 10, 0, 50, 50, 0, 10, 50, 0}, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t list = CompileEdgeSetList(c.vertices.data(), nullptr, static_cast<int32_t>(c.vertices.size() / 3));
    ASSERT_NE(list, 0u);
    EXPECT_EQ(CountFeedbackSegments(list), c.segments);
    EdgeSetStats stats = GetEdgeSetStats();
    if (c.strips != 0) {
      EXPECT_EQ(stats.strips, c.strips);
    }
    if (c.vertices_emitted != 0) {
      EXPECT_EQ(stats.verticesEmitted, c.vertices_emitted);
    }
    EXPECT_EQ(stats.edgesAdded - stats.duplicates, c.segments);
    // The set is empty after the compile.
    EXPECT_EQ(CountEdgeSetVertices(), 0);
    glDeleteLists(list, 1);
  }
  EXPECT_EQ(CompileEdgeSetList(nullptr, nullptr, 0), 0u);
}

TEST_F(GlLinesTest, EdgeSetKeysVerticesByExactCoordinates) {
  float a[3] = {1, 2, 3}, a2[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  float v = 0;
  EXPECT_EQ(AddEdgeToSet(a, b, &v, &v), 0);
  // The same positions through other pointers, either way round.
  EXPECT_EQ(AddEdgeToSet(a2, b, &v, &v), 1);
  EXPECT_EQ(AddEdgeToSet(b, a2, &v, &v), 1);
  EXPECT_EQ(CountEdgeSetVertices(), 2);
  // +0 and -0 are equal but hash apart: they may be stored as two vertices.
  float zero[3] = {0, 0, 0}, negativeZero[3] = {-0.0f, 0, 0};
  EXPECT_EQ(AddEdgeToSet(zero, b, &v, &v), 0);
  AddEdgeToSet(negativeZero, b, &v, &v);
  EXPECT_GE(CountEdgeSetVertices(), 3);
  ClearEdgeSet();
  EXPECT_EQ(CountEdgeSetVertices(), 0);
}

TEST_F(GlLinesTest, EdgeSetColoursByMappedValue) {
  GetMeshSettings().mappedFunction = true;
  std::vector<float> vertices = {10.5f, 10.5f, 0, 50.5f, 10.5f, 0, 10.5f, 50.5f, 0};
  std::vector<float> values = {0, 1, 1};
  uint32_t list = CompileEdgeSetList(vertices.data(), values.data(), 3);
  ASSERT_NE(list, 0u);
  double lo = 0, hi = 0;
  GetValueRange(&lo, &hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 1.0);
  glCallList(list);
  glFinish();
  // The bottom edge runs from the minimum (red) to the maximum (blue).
  std::vector<uint8_t> px = context_->ReadPixels();
  const int top = kSize - 1 - 10;
  const uint8_t* left = &px[(top * kSize + 12) * 4];
  const uint8_t* right = &px[(top * kSize + 48) * 4];
  EXPECT_GT(left[0], left[2]);
  EXPECT_GT(right[2], right[0]);
  glDeleteLists(list, 1);
}

}  // namespace

#include "view/display_state.h"
#include "view/gl_backbone_helpers.h"
#include "view/gl_scene.h"

namespace {

TEST(HelixCylinders, PartsSplitAtTheFractions) {
  ResetDisplayState();
  CylinderPiece pieces[3];
  ASSERT_EQ(SplitColoredCylinder({0, 0, 0}, {4, 0, 0}, 2, 0.5, 0.0, 1, 2, 3, pieces), 2);
  EXPECT_DOUBLE_EQ(pieces[0].end.x, 2.0);
  EXPECT_DOUBLE_EQ(pieces[1].start.x, 2.0);
  EXPECT_DOUBLE_EQ(pieces[1].end.x, 4.0);
  EXPECT_EQ(pieces[0].colour, 1);
  EXPECT_EQ(pieces[1].colour, 2);
  ASSERT_EQ(SplitColoredCylinder({0, 0, 0}, {0, 0, 6}, 3, 0.25, 0.75, kHelixColourSlot, 2, 3, pieces), 3);
  EXPECT_DOUBLE_EQ(pieces[1].start.z, 1.5);
  EXPECT_DOUBLE_EQ(pieces[2].start.z, 4.5);
  // 127 stands for the helix colour.
  EXPECT_EQ(pieces[0].colour, GetHelixColor());
  // Any other count draws nothing.
  EXPECT_EQ(SplitColoredCylinder({0, 0, 0}, {1, 0, 0}, 4, 0.5, 0.5, 1, 2, 3, pieces), 0);
  EXPECT_EQ(SplitColoredCylinder({0, 0, 0}, {1, 0, 0}, 0, 0.5, 0.5, 1, 2, 3, pieces), 0);
}

TEST_F(GlLinesTest, NurbsCurveStepFollowsTheRestingDetail) {
  ResetGlRenderer();
  SetDetailFactors(1.0, 0.0);
  EXPECT_EQ(NurbsUStep(), 0);  // GLU's own default step applies
  SetDetailFactors(1.0, 1.0);
  EXPECT_EQ(NurbsUStep(), 6);
  // A cubic curve across the window is drawn.
  float knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  float points[12] = {4.5f, 32.5f, 0, 20, 32.5f, 0, 44, 32.5f, 0, 60.5f, 32.5f, 0};
  SetGlColorTableEntry(7, 1, 1, 1);
  glColor3f(1, 1, 1);
  DrawNurbsCurve(8, knots, 12, points, 4, GL_MAP1_VERTEX_3);
  glFinish();
  std::string row = Row(32);
  EXPECT_NE(row.find("##########"), std::string::npos) << row;
  ResetGlRenderer();
}

}  // namespace
