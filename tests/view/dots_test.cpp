// Dot surfaces: the slice discs and the dots on the outside of the spheres.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/element_table.h"
#include "platform/gl/gl_context.h"
#include "view/dot_surfaces.h"
#include "view/view_fixture.h"

namespace {

using test_molecules::Place;

// Checks dot surfaces at two levels: the disc filled into a slice grid, and the dots that come out
// when atoms are drawn. The drawing tests place carbon atoms, draw them offscreen and recover the
// dots, either from OpenGL feedback or by scanning a GDI image, then compare their distances with
// the element radius. Those distances carry a tolerance. The OpenGL tests depend on the context
// that SetUp makes current.
TEST(DotDisc, MidpointCircleFillsTheDiscAndClipsToTheGrid) {
  DotSliceGrid grid;
  grid.columns = 11;
  grid.rows = 11;
  grid.cells.assign(121, -1);
  // The result matches the last row filled: 5 + 3 = 8 here. In the clipped call below, 10 + 4 = 14
  // is cut to the last row of the grid, 10.
  EXPECT_EQ(FillDotDisc(&grid, 5.0, 5.0, 3.0, 4), 8);
  int filled = 0;
  for (int r = 0; r < 11; ++r)
    for (int c = 0; c < 11; ++c) {
      const bool in = grid.At(c, r) == 4;
      filled += in ? 1 : 0;
      const double d = std::hypot(c - 5.0, r - 5.0);
      // Cells between 2.0 and 3.9 from the centre are left unchecked, since rounding decides which
      // of them the circle covers.
      if (d <= 2.0) {
        EXPECT_TRUE(in) << c << "," << r;
      }
      if (d > 3.9) {
        EXPECT_FALSE(in) << c << "," << r;
      }
    }
  // Only 13 cells lie within 2 of the centre, so more than 20 means that cells further out are
  // filled too.
  EXPECT_GT(filled, 20);
  // A disc reaching over the edge is cut there; rows outside are skipped.
  grid.cells.assign(121, -1);
  EXPECT_EQ(FillDotDisc(&grid, 0.0, 10.0, 4.0, 1), 10);
  EXPECT_EQ(grid.At(0, 10), 1);
}

class DotSurfaceTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    std::string error;
    context_ = platform::gl::OffscreenGlContext::Create(200, 200, &error);
    ASSERT_NE(context_, nullptr) << error;
    ASSERT_TRUE(context_->MakeCurrent());
    SetViewport({0, 0, 200, 200}, 1.0, false);
    ResetView();
  }

  AtomNode* DottedAtom(MoleculeNode* m, double x, double y, double z) {
    AtomNode* a = NewAtom(m, test_molecules::kC);
    Place(a, x, y, z);
    a->dotSurface = 1;
    return a;
  }

  // The dots drawn, in model units (the projection maps -10..10 onto the window).
  std::vector<Vector3> Dots() {
    glViewport(0, 0, 200, 200);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-10, 10, -10, 10, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<GLfloat> buffer(1 << 20);
    // Feedback mode returns transformed vertices as numbers instead of drawing pixels. OpenGL
    // requires the buffer to be set before that mode is entered.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    DrawDotSurfacesGl();
    // Leaving feedback mode returns the number of values written, or a negative number if the
    // buffer overflowed; the loop then does not run and the result is empty.
    GLint n = glRenderMode(GL_RENDER);
    std::vector<Vector3> dots;
    for (GLint i = 0; i + 3 < n;) {
      if (buffer[i] == GL_POINT_TOKEN) {
        // Undoes the projection: 200 pixels cover 20 units, so window x 110 becomes 110 / 10 - 10
        // = 1. Depth runs from 0 to 1 away from the viewer, hence the change of sign: depth 0 is z
        // = 10.
        dots.push_back({buffer[i + 1] / 10.0 - 10.0, buffer[i + 2] / 10.0 - 10.0, 0.0});
        dots.back().z = -(buffer[i + 3] * 20.0 - 10.0);
        i += 4;
      } else {
        ++i;
      }
    }
    return dots;
  }

  std::unique_ptr<platform::gl::OffscreenGlContext> context_;
};

TEST_F(DotSurfaceTest, ASingleAtomGetsRingsOfDotsOnItsSphere) {
  DottedAtom(Molecule(), 1, 2, 0);
  const double r = GetElementRadius(test_molecules::kC);
  std::vector<Vector3> dots = Dots();
  // Without any dots the loop below would pass without checking anything.
  ASSERT_FALSE(dots.empty());
  EXPECT_EQ(GetDotSurfaceStats().dots, static_cast<int64_t>(dots.size()));
  EXPECT_GT(GetDotSurfaceStats().slices, 2);
  EXPECT_LE(GetDotSurfaceStats().density, kMaxDotGridDensity);
  for (const Vector3& d : dots) EXPECT_NEAR(Distance(d, {1, 2, 0}), r, 0.15) << d.x << " " << d.y << " " << d.z;
}

TEST_F(DotSurfaceTest, NoDotsInsideTheOverlapOfTwoAtoms) {
  MoleculeNode* m = Molecule();
  DottedAtom(m, -0.8, 0, 0);
  DottedAtom(m, 0.8, 0, 0);
  const double r = GetElementRadius(test_molecules::kC);
  ASSERT_GT(2 * r, 1.6);  // the spheres overlap
  std::vector<Vector3> dots = Dots();
  ASSERT_FALSE(dots.empty());
  for (const Vector3& d : dots) {
    const double da = Distance(d, {-0.8, 0, 0}), db = Distance(d, {0.8, 0, 0});
    EXPECT_GT(std::max(da, db), r - 0.15);
    // The smaller distance is the strict test: if even that one reaches r, the dot lies inside
    // neither sphere.
    EXPECT_GT(std::min(da, db), r - 0.15);
  }
}

TEST_F(DotSurfaceTest, ZoomingOutThinsTheDotsAndNoDottedAtomDrawsNone) {
  DottedAtom(Molecule(), 0, 0, 0);
  const size_t near = Dots().size();
  // Dots sets its own fixed projection, so the smaller count comes from the view scale that the
  // dot code reads, not from a smaller picture.
  ZoomView(0.1, 0);
  const size_t far = Dots().size();
  EXPECT_LT(far, near);
  EXPECT_GT(far, 0u);
  for (AtomNode* a : test_molecules::AtomsOf(GetWorkspace())) a->dotSurface = 0;
  EXPECT_TRUE(Dots().empty());
}

}  // namespace

namespace {

TEST_F(DotSurfaceTest, GdiDotsLieOnTheProjectedSphere) {
  AtomNode* atom = NewAtom(Molecule(), test_molecules::kC);
  Place(atom, 0.0, 0.0, 0.0);
  SetClipSlab(0.0, 100.0, false);
  SetClippingEnabled(true);
  ZoomView(0.3, 0);
  MarkViewChanged(false);
  // The screen position is read directly further down, so the atom is projected here, after the
  // last change of view.
  ProjectIfNeeded(&atom->point);
  platform::gdi::DcHandle dc = platform::gdi::CreateImageDc(200, 200);
  // Starts from black, so that any non-zero pixel can be counted as a dot.
  platform::gdi::PatBlt(*dc, 0, 0, 200, 200, platform::gdi::BLACKNESS);
  DrawDotSurfaces(dc.get());
  ASSERT_GT(GetDotSurfaceStats().dots, 0);
  const double rPixels = GetElementRadius(test_molecules::kC) * GetScreenScale();
  int set = 0, rim = 0;
  double farthest = 0.0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      if (platform::gdi::GetPixel(*dc, x, y) == 0) continue;
      ++set;
      const double d = std::hypot(x - atom->point.screenX, y - atom->point.screenY);
      farthest = std::max(farthest, d);
      // Counts dots in the outer fifth of the radius, to show that they reach the outline and do
      // not just gather near the middle.
      rim += d > 0.8 * rPixels ? 1 : 0;
    }
  EXPECT_GT(set, 10);
  EXPECT_LE(farthest, rPixels + 2.0);
  EXPECT_GT(rim, 0);
}

}  // namespace
