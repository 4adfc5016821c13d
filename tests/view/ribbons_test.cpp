// Backbone curves, ribbons, helix cylinders and tubes: the sampled B-spline
// against an independent evaluation, the control rows of a real beta strand
// (side flips, arrowhead), the helix axis, colour bands, the GDI lines, tube
// vertices at their radius and pixels of a rendered helix and strand.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/gl/gl_context.h"
#include "core/view_matrix.h"
#include "platform/gdi/dc.h"
#include "softrender/pen_palette.h"
#include "softrender/unit_sphere_lists.h"
#include "view/backbone.h"
#include "view/backbone_tubes.h"
#include "view/gl_backbone_helpers.h"
#include "view/gl_molecule_pass.h"
#include "view/gl_primitives.h"
#include "view/gl_scene.h"
#include "view/protein_fixture.h"
#include "view/ribbons.h"
#include "view/view_fixture.h"

namespace ribbons_test {

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n";
}

namespace {

// ---- An independent B-spline: Cox-de Boor over uniform knots -----------------------------

double Basis(int i, int degree, double u) {
  if (degree == 0) return u >= i && u < i + 1 ? 1.0 : 0.0;
  return (u - i) / degree * Basis(i, degree - 1, u) + (i + degree + 1 - u) / degree * Basis(i + 1, degree - 1, u);
}

// The cubic segment over four control points at t: the curve over knots
// 0..7 between u = 3 and 4.
Vector3 Segment(const Vector3 (&p)[4], double t) {
  const double u = std::min(3.0 + t, 4.0 - 1e-12);
  Vector3 out{0, 0, 0};
  for (int i = 0; i < 4; ++i) out = AddVectors(out, ScaleVector(p[i], Basis(i, 3, u)));
  return out;
}

class Curves : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ResetBackbone();
    ResetBackboneHelpers();
  }
  void TearDown() override {
    ResetBackbone();
    ResetBackboneHelpers();
    ViewTest::TearDown();
  }
};

TEST_F(Curves, SampledSpansMatchAnIndependentEvaluation) {
  const std::vector<Vector3> c = {{0, 0, 0}, {1, 2, 0}, {3, 1, 1}, {4, 4, 2}, {6, 3, 0}, {7, 5, 1}};
  const int m = static_cast<int>(c.size());
  NewBackbonePath(m);
  SampleSplineThroughPoints(m + 4, c.data(), 4);
  const std::vector<Vector3>& points = CurrentBackbonePath()->points;
  ASSERT_EQ(points.size(), static_cast<size_t>(5 * m + 5));
  // The spans: (c0 c0 c0 c1), (c(k-3) .. ck) for k = 2 .. m-1 with indexes
  // below 0 taken as c0, then (c(m-2) c(m-1) c(m-1) c(m-1)) and four c(m-1).
  std::vector<std::array<int, 4>> spans = {{0, 0, 0, 1}};
  for (int k = 2; k <= m - 1; ++k) spans.push_back({std::max(k - 3, 0), k - 2, k - 1, k});
  spans.push_back({m - 2, m - 1, m - 1, m - 1});
  spans.push_back({m - 1, m - 1, m - 1, m - 1});
  ASSERT_EQ(spans.size(), static_cast<size_t>(m + 1));
  for (size_t s = 0; s < spans.size(); ++s) {
    const Vector3 p[4] = {c[spans[s][0]], c[spans[s][1]], c[spans[s][2]], c[spans[s][3]]};
    for (int j = 0; j <= 4; ++j)
      EXPECT_NEAR(Distance(points[s * 5 + j], Segment(p, 0.25 * j)), 0.0, 1e-9) << "span " << s << " point " << j;
  }
  EXPECT_NEAR(Distance(points.front(), c.front()), 0.0, 1e-12);
  EXPECT_NEAR(Distance(points.back(), c.back()), 0.0, 1e-12);
}

TEST_F(Curves, StridedStrandsAndShortChains) {
  // Two strands interleaved; the second sampled through its stride equals
  // the same points sampled on their own.
  const std::vector<Vector3> rows = {{0, 0, 0}, {0, 9, 0}, {1, 1, 0}, {1, 8, 0}, {2, 0, 1}, {2, 9, 1}};
  const std::vector<Vector3> second = {rows[1], rows[3], rows[5]};
  NewBackbonePath(3);
  SampleSplineThroughStridedPoints(2 * sizeof(Vector3), 6, rows.data() + 1, 3);
  NewBackbonePath(3);
  SampleSplineThroughPoints(6, second.data(), 3);
  const std::vector<BackbonePath>& paths = GetBackbonePaths();
  ASSERT_EQ(paths.size(), 2u);
  ASSERT_EQ(paths[0].points.size(), 20u);
  for (size_t i = 0; i < 20; ++i) EXPECT_NEAR(Distance(paths[0].points[i], paths[1].points[i]), 0.0, 1e-12);
  // A chain of two: 15 points, the last 6 on the second centre.
  FreeBackbonePaths();
  NewBackbonePath(2);
  const Vector3 two[2] = {{0, 0, 0}, {3.8, 0, 0}};
  SampleSplineThroughPoints(4, two, 2);
  const std::vector<Vector3>& p = CurrentBackbonePath()->points;
  ASSERT_EQ(p.size(), 15u);
  for (size_t i = 9; i < 15; ++i) EXPECT_NEAR(Distance(p[i], two[1]), 0.0, 1e-12) << i;
  EXPECT_NEAR(Distance(p[5], two[1]), 3.8 / 6, 1e-12);
  // Without a current path nothing is written anywhere.
  FreeBackbonePaths();
  AppendSplineSpan(two[0], two[0], two[1], two[1]);
  EXPECT_TRUE(GetBackbonePaths().empty());
}

TEST_F(Curves, TubeColoursFollowTheResiduesUpToTheNextRun) {
  const int n = 5;  // 30 points
  const std::vector<std::pair<int, int>> cases = {{0, 0}, {4, 0}, {5, 0}, {10, 1}, {15, 2}, {20, 3}, {25, 3}, {29, 3}};
  for (auto [point, residue] : cases) EXPECT_EQ(TubePointResidueIndex(point, n), residue) << point;
  EXPECT_EQ(TubePointResidueIndex(9, 2), 0);
}

// ---- Shapes of a real protein ------------------------------------------------------------------

class Shapes : public Curves {
 protected:
  void SetUp() override {
    Curves::SetUp();
    residues_ = protein_fixture::LoadProtein(workspace_, protein_fixture::HivProteaseText());
  }
  // The chain of residues first..last (numbers), in the style given.
  BackboneChain Chain(int first, int last, int32_t style) {
    BackboneChain chain;
    chain.style = style;
    for (ResidueNode* r : residues_)
      if (r->sequenceNumber >= first && r->sequenceNumber <= last) chain.frames.push_back(*BuildPeptideFrame(r));
    return chain;
  }
  static Vector3 RowSide(const RibbonShape& s, int row) {
    return NormalizeVector(SubtractVectors(s.top[row * s.rowWidth + s.rowWidth - 1], s.top[row * s.rowWidth]));
  }
  static Vector3 RowCentre(const RibbonShape& s, int row) {
    return ScaleVector(AddVectors(s.top[row * s.rowWidth], s.top[row * s.rowWidth + 1]), 0.5);
  }
  static double RowWidth(const RibbonShape& s, int row) {
    return Distance(s.top[row * s.rowWidth], s.top[row * s.rowWidth + 1]);
  }
  std::vector<ResidueNode*> residues_;
};

TEST_F(Shapes, AStrandsAlternatingPlanesGiveAFlatRibbon) {
  // Strand 10-15 of the hairpin: consecutive peptide planes turn over.
  const BackboneChain strand = Chain(10, 15, kRibbonThin);
  int turned = 0;
  for (size_t i = 1; i < strand.frames.size(); ++i)
    if (DotProduct(strand.frames[i].side, strand.frames[i - 1].side) < 0) ++turned;
  EXPECT_GE(turned, 4) << "the fixture is a pleated strand";
  const RibbonShape shape = BuildRibbonShape(strand, true);
  const int n = static_cast<int>(strand.frames.size());
  for (int i = 1; i < n - 1; ++i) {
    EXPECT_GT(DotProduct(RowSide(shape, i), RowSide(shape, i - 1)), 0.0) << "row " << i;
    EXPECT_NEAR(RowWidth(shape, i), 3.0, 1e-9);
    EXPECT_NEAR(Distance(RowCentre(shape, i), strand.frames[i].centre), 0.0, 1e-9);
  }
}

TEST_F(Shapes, ArrowheadOfAStrand) {
  const BackboneChain strand = Chain(10, 15, kRibbonThin);
  const int n = 6;
  const RibbonShape shape = BuildRibbonShape(strand, true);
  ASSERT_TRUE(shape.arrowhead);
  ASSERT_EQ(shape.rows, n + 4);
  EXPECT_EQ(shape.knots, BuildRibbonKnots(n + 4, 4));
  EXPECT_EQ(shape.knots.size(), static_cast<size_t>(n + 8));
  const Vector3 last = strand.frames[n - 1].centre, before = strand.frames[n - 2].centre;
  const Vector3 step = ScaleVector(SubtractVectors(last, before), -0.5);
  EXPECT_NEAR(Distance(shape.arrowStep, step), 0.0, 1e-12);
  // The base rows sit half-way back from the last centre (the widest a tenth
  // of the way on to the tip), the tip on it.
  const Vector3 base = AddVectors(last, step);
  for (int r = n - 1; r <= n + 1; ++r) EXPECT_NEAR(Distance(RowCentre(shape, r), base), 0.0, 1e-9) << r;
  EXPECT_NEAR(Distance(RowCentre(shape, n + 2), AddVectors(ScaleVector(base, 0.9), ScaleVector(last, 0.1))), 0.0,
              1e-9);
  EXPECT_NEAR(Distance(RowCentre(shape, n + 3), last), 0.0, 1e-9);
  // Widths: the last frame's row 3 A wide, then 1.45 x, 1.5 x (blended 10 %
  // toward the tip), the tip 0.01 x.
  EXPECT_NEAR(RowWidth(shape, n - 1), 3.0, 1e-9);
  EXPECT_NEAR(RowWidth(shape, n + 1), 3.0 * 1.45, 1e-9);
  EXPECT_NEAR(RowWidth(shape, n + 3), 0.03, 1e-9);
  EXPECT_NEAR(RowWidth(shape, n + 2), 0.9 * 4.5 + 0.1 * 3.0, 1e-6);
  // The last frame's side lies across the step, in the plane before it.
  EXPECT_NEAR(DotProduct(RowSide(shape, n + 3), step), 0.0, 1e-9);
  // Colours: the last frame takes the colour of the frame before it.
  ASSERT_EQ(shape.colours.size(), static_cast<size_t>((n + 4) * 2));
}

TEST_F(Shapes, ShortAndThickRibbonsAndLines) {
  const RibbonShape two = BuildRibbonShape(Chain(10, 11, kRibbonThin), true);
  EXPECT_FALSE(two.arrowhead);
  EXPECT_EQ(two.rows, 2);
  EXPECT_EQ(two.knots, (std::vector<double>{0, 0, 1, 1}));
  const RibbonShape three = BuildRibbonShape(Chain(10, 12, kRibbonThin), true);
  EXPECT_TRUE(three.arrowhead);
  EXPECT_EQ(three.knots, (std::vector<double>{0, 0, 0, 1, 2, 3, 4, 5, 5, 5}));

  GetBackboneDrawSettings().betaSheetThickness = 0.8;
  const BackboneChain strand = Chain(18, 23, kRibbonThick);
  const RibbonShape thick = BuildRibbonShape(strand, true);
  ASSERT_EQ(thick.bottom.size(), thick.top.size());
  for (size_t i = 0; i < 5 * 2; ++i) EXPECT_NEAR(Distance(thick.top[i], thick.bottom[i]), 0.8, 1e-9) << i;

  // Lines (and every chain without OpenGL): nine strands across 2 W.
  const RibbonShape lines = BuildRibbonShape(strand, false);
  EXPECT_EQ(lines.kind, RibbonKind::kLines);
  EXPECT_EQ(lines.rowWidth, 9);
  EXPECT_FALSE(lines.arrowhead);
  const double offsets[9] = {-1.0, 0.75, 0.5, 0.25, 0.0, -0.25, -0.5, -0.75, 1.0};
  for (int j = 0; j < 9; ++j)
    EXPECT_NEAR(Distance(lines.top[9 + j], AddVectors(strand.frames[1].centre,
                                                        ScaleVector(RowSide(lines, 1), offsets[j] * 1.5))),
                0.0, 1e-9);
}

TEST_F(Shapes, WithoutOpenGlEveryChainBecomesNineLines) {
  SetRibbons(true, false);
  SetOpenGlRendering(false);
  InvalidateBackbone();
  UpdateBackbone();
  const std::vector<BackbonePath>& paths = GetBackbonePaths();
  ASSERT_EQ(paths.size(), 18u);  // two chains
  EXPECT_EQ(paths[0].points.size(), 5u * 25 + 5);
  EXPECT_EQ(paths[9].points.size(), 5u * 17 + 5);
  EXPECT_FALSE(IsBackboneStale());
  // Off and on again: the next rebuild starts from an empty list.
  SetRibbons(false, false);
  InvalidateBackbone();
  UpdateBackbone();
  EXPECT_TRUE(GetBackbonePaths().empty());
}

// Screen = 10 pixels per Angstrom around (100, 50); depth in tenths of z.
void ProjectForTest(ProjectedPoint* p) {
  p->screenX = static_cast<int32_t>(std::lround(100 + 10 * p->x));
  p->screenY = static_cast<int32_t>(std::lround(50 + 10 * p->y));
  p->depth = static_cast<int32_t>(std::lround(10 * p->z));
}

TEST_F(Shapes, GdiLinesAreCutByTheDepthClipAndUsePenZeroInBlackAndWhite) {
  namespace gdi = platform::gdi;
  SetOpenGlRendering(false);
  CreatePenPalette();
  // A straight path along x from -8 to 8 A whose middle (|x| < 2) lies
  // behind the slab.
  auto draw = [&](bool clip, int outputFlags) {
    ResetBackbone();
    UpdateBackbone();  // nothing to build: the Ribbons bit is off
    BackbonePath& path = NewBackbonePath(7);
    for (int i = 0; i <= 32; ++i) {
      const double x = -8.0 + 0.5 * i;
      path.points.push_back({x, 0.0, std::fabs(x) < 2.0 ? 5.0 : 0.0});
    }
    SetClipSlab(-1.0, 1.0, false);
    SetClippingEnabled(clip);
    SetRenderOutputFlags(outputFlags);
    gdi::DcHandle dc = gdi::CreateImageDc(200, 100);
    gdi::PatBlt(*dc, 0, 0, 200, 100, gdi::BLACKNESS);
    DrawBackboneGdi(*dc, ProjectForTest);
    std::vector<gdi::ColorRef> row;
    for (int x = 0; x < 200; ++x) row.push_back(gdi::GetPixel(*dc, x, 50));
    SetClippingEnabled(false);
    SetRenderOutputFlags(0);
    return row;
  };
  const std::vector<gdi::ColorRef> whole = draw(false, 0);
  EXPECT_NE(whole[100], 0u);
  EXPECT_NE(whole[40], 0u);
  EXPECT_NE(whole[160], 0u);
  const std::vector<gdi::ColorRef> cut = draw(true, 0);
  EXPECT_EQ(cut[100], 0u) << "the clipped middle is left out";
  EXPECT_NE(cut[40], 0u);
  EXPECT_NE(cut[160], 0u);
  EXPECT_EQ(cut[40], whole[40]);
  // Black and white: pen 0 instead of pen 2.
  const std::vector<gdi::ColorRef> mono = draw(false, kOutputBlackWhite);
  EXPECT_NE(mono[40], whole[40]);
}

// ---- Helix cylinders ------------------------------------------------------------------------

BackboneChain IdealHelix(int count, double radius) {
  BackboneChain chain;
  chain.style = kRibbonAlphaCylinder;
  for (int i = 0; i < count; ++i) {
    const double a = i * 100.0 * 3.14159265358979323846 / 180.0;
    PeptideFrame f;
    f.centre = {radius * std::cos(a), radius * std::sin(a), 1.5 * i};
    chain.frames.push_back(f);
  }
  return chain;
}

TEST_F(Shapes, HelixAxisPointsLieOnTheAxis) {
  const BackboneChain helix = IdealHelix(4, 2.3);
  const Vector3 p =
      ComputeHelixAxisPoint(helix.frames[0].centre, helix.frames[1].centre, helix.frames[2].centre, helix.frames[3].centre);
  EXPECT_NEAR(p.x, 0.0, 1e-9);
  EXPECT_NEAR(p.y, 0.0, 1e-9);
  EXPECT_NEAR(p.z, 1.5, 1e-9);
  // Collinear or repeated centres: the second centre, never NaN.
  const Vector3 a{0, 0, 0}, b{0, 0, 1.5}, c{0, 0, 3}, d{0, 0, 4.5};
  const Vector3 straight = ComputeHelixAxisPoint(a, b, c, d);
  EXPECT_NEAR(Distance(straight, b), 0.0, 1e-12);
  const Vector3 same = ComputeHelixAxisPoint(a, a, a, a);
  EXPECT_FALSE(std::isnan(same.x) || std::isnan(same.y) || std::isnan(same.z));
}

TEST_F(Shapes, HelixCylinderEndsAndBands) {
  // Every residue of the helix coloured red, then green, then red.
  const BackboneChain helix3 = IdealHelix(3, 2.3);
  EXPECT_FALSE(BuildHelixCylinder(helix3).has_value());
  BackboneChain four = IdealHelix(4, 2.3);
  for (PeptideFrame& f : four.frames) f.residue = residues_[0];
  const std::optional<HelixCylinder> c4 = BuildHelixCylinder(four);
  ASSERT_TRUE(c4.has_value());
  EXPECT_NEAR(Distance(c4->start, c4->end), 0.0, 1e-9);

  BackboneChain helix = IdealHelix(12, 2.3);
  const int colours[12] = {4, 4, 4, 4, 2, 2, 2, 2, 4, 4, 4, 4};
  for (int i = 0; i < 12; ++i) {
    helix.frames[i].residue = residues_[i];
    residues_[i]->point.colourWord = static_cast<uint32_t>(colours[i]);
  }
  const std::optional<HelixCylinder> c = BuildHelixCylinder(helix);
  ASSERT_TRUE(c.has_value());
  // Axis points at residues 1 and 9 (z 1.5 and 13.5), pushed apart by 1/9
  // of their distance at each end.
  EXPECT_NEAR(c->start.z, 1.5 - 12.0 / 9, 1e-9);
  EXPECT_NEAR(c->end.z, 13.5 + 12.0 / 9, 1e-9);
  EXPECT_NEAR(std::hypot(c->start.x, c->start.y), 0.0, 1e-9);
  EXPECT_EQ(c->bands, 3);
  EXPECT_EQ(c->colours[0], 4);
  EXPECT_EQ(c->colours[1], 2);
  EXPECT_EQ(c->colours[2], 4);
  EXPECT_NEAR(c->fraction1, 4.0 / 12, 1e-12);
  EXPECT_NEAR(c->fraction2, 8.0 / 12, 1e-12);
  // A different last residue (the first of the next run) starts no band.
  for (int i = 0; i < 12; ++i) residues_[i]->point.colourWord = i == 11 ? 2u : 4u;
  EXPECT_EQ(BuildHelixCylinder(helix)->bands, 1);
  GetBackboneDrawSettings().defaultColourCylinders = true;
  EXPECT_EQ(BuildHelixCylinder(helix)->colours[0], 127);
}

// ---- Rendering ------------------------------------------------------------------------------

constexpr int kSize = 200;

class RibbonRender : public Shapes {
 protected:
  void SetUp() override {
    Shapes::SetUp();
    std::string error;
    context_ = platform::gl::OffscreenGlContext::Create(kSize, kSize, &error);
    ASSERT_TRUE(context_) << error;
    ResetGlRenderer();
    ResetGlPrimitives();
    ResetUnitSphereLists();
    SetOpenGlRendering(true);
    CreateGlScene();
    ComputePrimitiveSlices();
    BuildCylinderLists(1);
    BuildDiskLists(1);
  }
  void TearDown() override {
    FreeGlScene();
    ResetGlRenderer();
    ResetGlPrimitives();
    ResetUnitSphereLists();
    context_.reset();
    Shapes::TearDown();
  }
  // The GL vertices (model coordinates) drawn by `draw` under an orthographic
  // box of +-10 A, through GL feedback.
  std::vector<Vector3> FeedbackVertices(void (*draw)(const BackboneChain&), const BackboneChain& chain) {
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-10, 10, -10, 10, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<GLfloat> buffer(1 << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw(chain);
    const GLint used = glRenderMode(GL_RENDER);
    EXPECT_GT(used, 0);
    std::vector<Vector3> vertices;
    for (GLint i = 0; i < used;) {
      const GLfloat token = buffer[i++];
      int count = 0;
      if (token == GL_POLYGON_TOKEN) {
        count = static_cast<int>(buffer[i++]);
      } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
        count = 2;
      } else if (token == GL_POINT_TOKEN) {
        count = 1;
      } else if (token == GL_PASS_THROUGH_TOKEN) {
        ++i;
      }
      for (int v = 0; v < count; ++v, i += 3) {
        const double scale = 20.0 / kSize;
        vertices.push_back({buffer[i] * scale - 10.0, buffer[i + 1] * scale - 10.0, -(buffer[i + 2] * 20.0 - 10.0)});
      }
    }
    return vertices;
  }
  std::unique_ptr<platform::gl::OffscreenGlContext> context_;
};

double DistanceToSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
  const Vector3 ab = SubtractVectors(b, a);
  const double l2 = DotProduct(ab, ab);
  const double t = l2 > 0 ? std::clamp(DotProduct(SubtractVectors(p, a), ab) / l2, 0.0, 1.0) : 0.0;
  return Distance(p, AddVectors(a, ScaleVector(ab, t)));
}

TEST_F(RibbonRender, TubeVerticesLieAtTheRadiusFromTheirPath) {
  GetBackboneDrawSettings().randomCoilRadius = 1.5;  // 0.45 A
  const double radius = TubeRadius();
  ASSERT_NEAR(radius, 0.45, 1e-12);
  // A straight chain along x: every side vertex at the radius from the axis.
  BackboneChain straight;
  straight.style = kRibbonRandomCoil;
  for (int i = 0; i < 4; ++i) {
    PeptideFrame f;
    f.residue = residues_[i];
    f.centre = {-6.0 + 3.8 * i, 0, 0};
    straight.frames.push_back(f);
  }
  const std::vector<Vector3> vertices = FeedbackVertices(DrawChainTube, straight);
  ASSERT_GT(vertices.size(), 50u);
  int onSurface = 0;
  for (const Vector3& v : vertices) {
    const double d = std::hypot(v.y, v.z);
    EXPECT_LE(d, radius + 0.02);
    if (std::fabs(d - radius) < 0.02) ++onSurface;
  }
  EXPECT_GT(onSurface, static_cast<int>(vertices.size()) / 2);
  // The coil 91-95 of the protein, moved to the origin: no vertex further
  // from the sampled path than the radius widened at the angle joins.
  BackboneChain coil = Chain(91, 96, kRibbonRandomCoil);
  const Vector3 shift = coil.frames[2].centre;
  for (PeptideFrame& f : coil.frames) f.centre = SubtractVectors(f.centre, shift);
  NewBackbonePath(6);
  std::vector<Vector3> centres;
  for (const PeptideFrame& f : coil.frames) centres.push_back(f.centre);
  SampleSplineThroughPoints(10, centres.data(), 4);
  const std::vector<Vector3> spine = TubeSpine(*CurrentBackbonePath());
  FreeBackbonePaths();
  const std::vector<Vector3> bent = FeedbackVertices(DrawChainTube, coil);
  ASSERT_GT(bent.size(), 50u);
  int near = 0;
  for (const Vector3& v : bent) {
    double best = 1e9;
    for (size_t i = 1; i < spine.size(); ++i) best = std::min(best, DistanceToSegment(v, spine[i - 1], spine[i]));
    EXPECT_LE(best, radius * 1.6) << v.x << " " << v.y << " " << v.z;
    if (std::fabs(best - radius) < 0.05) ++near;
  }
  EXPECT_GT(near, static_cast<int>(bent.size()) / 2);
  EXPECT_TRUE(GetBackbonePaths().empty()) << "a tube path goes once drawn";
}

struct Rgb {
  int r, g, b;
};

TEST_F(RibbonRender, AHelixAndAStrandOfARealEntryShowInTheirColours) {
  // Only the helix 87-90 and the strand 18-23 are drawn; their residues keep
  // the default colour, so the helix is red (helix-color 4) and the strand,
  // a thin ribbon here, blue (beta-turn-color 1).
  for (ResidueNode* r : residues_) {
    const int n = r->sequenceNumber;
    r->ribbonStyle = n >= 87 && n <= 91 ? kRibbonAlphaCylinder : n >= 18 && n <= 23 ? kRibbonThin : kRibbonNone;
  }
  const std::vector<BackboneChain> chains = BuildBackboneChains(true);
  ASSERT_EQ(chains.size(), 2u);
  const std::optional<HelixCylinder> axis = BuildHelixCylinder(chains[1]);
  ASSERT_TRUE(axis.has_value());
  const Vector3 helixMiddle = ScaleVector(AddVectors(axis->start, axis->end), 0.5);
  const Vector3 strandMiddle = chains[0].frames[2].centre;
  // Look down z at the two, centred between them, 8 pixels per Angstrom.
  const Vector3 centre = ScaleVector(AddVectors(helixMiddle, strandMiddle), 0.5);
  const double span = 12.5;
  glViewport(0, 0, kSize, kSize);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHT0);
  glEnable(GL_NORMALIZE);
  glEnable(GL_AUTO_NORMAL);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(centre.x - span, centre.x + span, centre.y - span, centre.y + span, -centre.z - 100, -centre.z + 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  BuildRibbons(chains, true);
  glFinish();
  const std::vector<unsigned char> pixels = context_->ReadPixels();
  auto at = [&](const Vector3& p) {
    const int x = static_cast<int>((p.x - (centre.x - span)) / (2 * span) * kSize);
    const int y = kSize - 1 - static_cast<int>((p.y - (centre.y - span)) / (2 * span) * kSize);
    const size_t i = (static_cast<size_t>(y) * kSize + x) * 4;
    return Rgb{pixels[i], pixels[i + 1], pixels[i + 2]};
  };
  const Rgb helix = at(helixMiddle);
  EXPECT_GT(helix.r, 60);
  EXPECT_GT(helix.r, 2 * std::max(helix.g, helix.b)) << helix.r << " " << helix.g << " " << helix.b;
  const Rgb strand = at(strandMiddle);
  EXPECT_GT(strand.b, 60);
  EXPECT_GT(strand.b, 2 * std::max(strand.r, strand.g)) << strand.r << " " << strand.g << " " << strand.b;
  EXPECT_EQ(GetNurbsErrorCount(), 0);
}

}  // namespace

}  // namespace ribbons_test
