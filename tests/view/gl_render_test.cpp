// Off-screen renders of small systems through the OpenGL scene: background,
// sphere colours, sticks, markers, stereo halves, labels, the projection and
// the shared lists. Pixels are probed where they are stable; glyphs and
// primitives are counted through GL feedback.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/gl/gl_context.h"
#include "softrender/unit_sphere_lists.h"
#include "view/gl_lines.h"
#include "view/gl_molecule_pass.h"
#include "view/gl_primitives.h"
#include "command/atom_items.h"
#include "view/gl_scene.h"
#include "view/view_fixture.h"

using namespace test_molecules;

// The off-screen OpenGL library and the font configuration library keep
// their caches until the process ends; those are not leaks of ours. Weak, so
// that another test file of this program may give the same list.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n";
}

namespace {

constexpr int kSize = 200;

struct Rgb {
  int r, g, b;
};

class GlRender : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    std::string error;
    context_ = platform::gl::OffscreenGlContext::Create(kSize, kSize, &error);
    ASSERT_TRUE(context_) << error;
    ResetGlRenderer();
    ResetGlPrimitives();
    ResetUnitSphereLists();
    SetOpenGlRendering(true);
    CreateGlScene();
    SetGlViewport(kSize - 1, kSize - 1);
    SetGlZoom(20.0);  // 20 pixels per Angstrom
  }
  void TearDown() override {
    FreeGlScene();
    ResetGlRenderer();
    ResetGlPrimitives();
    ResetUnitSphereLists();
    context_.reset();
    ViewTest::TearDown();
  }

  AtomNode* AtomAt(MoleculeNode* m, int element, double x, double y, double z, int colour, int32_t style) {
    AtomNode* a = NewAtom(m, element);
    Place(a, x, y, z);
    a->point.colourWord = static_cast<uint32_t>(colour);
    a->renderMethod = style;
    return a;
  }

  void Render(int16_t background = 0) {
    SetRenderMode(background);
    BuildGlScene();
    DrawGlScene();
    pixels_ = context_->ReadPixels();
  }

  // Pixel at window x, y (y down from the top).
  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * kSize + x) * 4;
    return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
  }

  int CountPixels(bool (*test)(Rgb)) const {
    int n = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) n += test(At(x, y)) ? 1 : 0;
    return n;
  }

  // Feedback tokens of one frame: bitmaps, polygons and line segments.
  struct Tokens {
    int bitmaps = 0;
    int polygons = 0;
    int lines = 0;
  };
  Tokens Feedback() {
    std::vector<GLfloat> buffer(1 << 22);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    SetRenderMode(0);
    BuildGlScene();
    DrawGlScene();
    const GLint n = glRenderMode(GL_RENDER);
    Tokens t;
    const int vertex = 7;  // x, y, z and RGBA
    for (GLint i = 0; i < n;) {
      const auto token = static_cast<GLint>(buffer[i++]);
      switch (token) {
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
          if (token == GL_BITMAP_TOKEN) ++t.bitmaps;
          i += vertex;
          break;
        case GL_POINT_TOKEN: i += vertex; break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
          ++t.lines;
          i += 2 * vertex;
          break;
        case GL_POLYGON_TOKEN: {
          const auto count = static_cast<GLint>(buffer[i++]);
          ++t.polygons;
          i += count * vertex;
          break;
        }
        case GL_PASS_THROUGH_TOKEN: i += 1; break;
        default: i = n; break;
      }
    }
    return t;
  }

  std::unique_ptr<platform::gl::OffscreenGlContext> context_;
  std::vector<std::uint8_t> pixels_;
};

bool IsRedDominant(Rgb c) { return c.r > 120 && c.g < c.r / 2 && c.b < c.r / 2; }
bool IsGreen(Rgb c) { return c.g > 200 && c.r < 60 && c.b < 60; }
bool IsBlack(Rgb c) { return c.r < 8 && c.g < 8 && c.b < 8; }

}  // namespace

TEST_F(GlRender, BackgroundClearsByIndex) {
  Render(0);
  EXPECT_TRUE(IsBlack(At(5, 5)));  // index 0 clears to the record's black, not the table's grey
  Render(4);
  const Rgb red = At(5, 5);
  EXPECT_EQ(red.r, 255);
  EXPECT_EQ(red.g, 0);
  Render(7);
  EXPECT_EQ(At(5, 5).g, 255);
}

TEST_F(GlRender, BallsShowTheirMaterialAtTheCentre) {
  MoleculeNode* m = Molecule("m");
  AtomAt(m, kC, 0, 0, 0, 4, kMethodBalls);
  GetRenderingSettings().ballsRadius = 1.0;  // 20 pixels
  Render(0);
  EXPECT_TRUE(IsRedDominant(At(100, 100)));
  EXPECT_TRUE(IsRedDominant(At(112, 100)));
  EXPECT_TRUE(IsBlack(At(130, 100)));
  // The resting and the moving lists draw the same picture.
  SetGlAtRest(0);
  DrawGlScene();
  pixels_ = context_->ReadPixels();
  EXPECT_TRUE(IsRedDominant(At(100, 100)));
}

TEST_F(GlRender, EachMethodDrawsSomething) {
  struct Case {
    int32_t style;
    int minimumRed;
  } cases[] = {
      {kMethodBalls, 100},
      {kMethodBallsAndCylinders, 20},
      {kMethodOverlappingSpheres, 1000},
      {kMethodTubes, 20},
  };
  GetRenderingSettings().cylindersRadius = 0.7;
  for (const Case& c : cases) {
    ResetDisplayState();
    SetOpenGlRendering(true);
    GetRenderingSettings().cylindersRadius = 0.7;
    GetRenderingSettings().ballsRadius = 0.5;
    GetRenderingSettings().ballsCylindersRadius = 0.4;
    FreeWorkspace(workspace_);
    workspace_ = NewWorkspace();
    SetWorkspace(workspace_);
    MoleculeNode* m = Molecule("m");
    AtomNode* a = AtomAt(m, kC, -1.5, 0, 0, 4, c.style);
    AtomNode* b = AtomAt(m, kC, 1.5, 0, 0, 4, c.style);
    Bond(a, b);
    Render(0);
    EXPECT_GE(CountPixels(IsRedDominant), c.minimumRed) << c.style;
  }
}

TEST_F(GlRender, SticksDrawLinesAndTwoColouredHalves) {
  MoleculeNode* m = Molecule("m");
  AtomNode* a = AtomAt(m, kC, -3, 0, 0, 2, kMethodSticks);
  AtomNode* b = AtomAt(m, kC, 3, 0, 0, 4, kMethodSticks);
  Bond(a, b);
  Render(0);
  // Green from the left atom to the middle, red on.
  bool green = false, red = false;
  for (int y = 98; y <= 101; ++y) {
    green = green || IsGreen(At(60, y));
    red = red || (At(140, y).r > 200 && At(140, y).g < 60);
  }
  EXPECT_TRUE(green);
  EXPECT_TRUE(red);
  // One line per half, no markers.
  const Tokens t = Feedback();
  EXPECT_EQ(t.lines, 2);
  EXPECT_EQ(t.bitmaps, 0);
}

// Sticks, hydrogen bonds, multiple and aromatic bonds, a thick selected
// pair, markers and a ball among them, with bonds crossing at one depth (the
// line drawn first keeps the shared pixels): gathering the lines into arrays
// must not change a single pixel against drawing each line at once.
TEST_F(GlRender, BatchedLinesDrawTheSamePictureAsSingleLines) {
  MoleculeNode* m = Molecule("m");
  // A selected pair first: thick lines (without a selection colour) in the
  // same run as the thin ones after them.
  AtomNode* s1 = AtomAt(m, kC, 0, 4, 0, 5, kMethodSticks);
  AtomNode* s2 = AtomAt(m, kC, 3, 4, 0, 5, kMethodSticks);
  Bond(s1, s2, kBondTriple);
  s1->flags |= kAtomSelected;
  s2->flags |= kAtomSelected;
  AtomNode* a = AtomAt(m, kC, -4, -3, 0, 2, kMethodSticks);
  AtomNode* b = AtomAt(m, kC, 4, 3, 0, 4, kMethodSticks);
  AtomNode* c = AtomAt(m, kC, -4, 3, 0, 1, kMethodSticks);
  AtomNode* d = AtomAt(m, kC, 4, -3, 0, 6, kMethodSticks);
  Bond(a, b);
  Bond(c, d, kBondDouble);
  AtomNode* e = AtomAt(m, kN, -4, 0, 1, 3, kMethodSticks);
  AtomNode* f = AtomAt(m, kC, -1, 0, 1, 3, kMethodSticks);
  Bond(e, f, kBondAromatic);
  AtomNode* g = AtomAt(m, kO, 1, -4, 0, 4, kMethodSticks);
  AtomNode* h = AtomAt(m, kH, 2, -4, 0, 7, kMethodSticks);
  AtomNode* o = AtomAt(m, kO, 4, -4, 0, 4, kMethodSticks);
  Bond(g, h);
  Bond(h, o, kBondHydrogen);
  AtomAt(m, kC, -2, -1, 0, 2, kMethodSticks);                // a lone marker
  AtomNode* ball = AtomAt(m, kC, 0, 0, 0, 4, kMethodBalls);  // a ball where bonds cross
  AtomNode* tail = AtomAt(m, kC, 1, 1, 0, 4, kMethodSticks);
  Bond(ball, tail);
  struct Case {
    int32_t stickWidth;
    int32_t multipleBonds;
    int32_t selectionColour;
    int16_t background;
  } cases[] = {{0, 1, 2, 0}, {3, 1, 2, 0}, {0, 0, -1, 0}, {2, 1, -1, 7}};
  for (const Case& k : cases) {
    GetRenderingSettings().stickPixelWidth = k.stickWidth;
    GetRenderingSettings().selectionColor = k.selectionColour;
    GetRenderingSettings().ballsRadius = 0.4;
    GetDisplayState().showMultipleBonds = k.multipleBonds;
    SetGlLineBatching(false);
    Render(k.background);
    const std::vector<std::uint8_t> single = pixels_;
    SetGlLineBatching(true);
    Render(k.background);
    ASSERT_EQ(single.size(), pixels_.size());
    size_t differing = 0;
    for (size_t i = 0; i < single.size(); ++i) differing += single[i] != pixels_[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "stick width " << k.stickWidth << ", background " << k.background;
    EXPECT_GT(CountPixels([](Rgb p) { return !IsBlack(p); }), 200);
  }
}

TEST_F(GlRender, MultipleBondsAreDrawnAsParallelLines) {
  MoleculeNode* m = Molecule("m");
  AtomNode* a = AtomAt(m, kC, -2, 0, 0, 2, kMethodSticks);
  AtomNode* b = AtomAt(m, kC, 2, 0, 0, 2, kMethodSticks);
  Bond(a, b, kBondTriple);
  EXPECT_EQ(Feedback().lines, 3);
  GetDisplayState().showMultipleBonds = 0;
  EXPECT_EQ(Feedback().lines, 1);
  // A double bond of two colours: two half lines per atom.
  GetDisplayState().showMultipleBonds = 1;
  b->point.colourWord = 4;
  SetBondOrder(a, b, kBondDouble, true, false, false, true);
  EXPECT_EQ(Feedback().lines, 4);
}

TEST_F(GlRender, IsolatedAndSelectedSticksAtomsGetMarkers) {
  MoleculeNode* m = Molecule("m");
  AtomNode* lone = AtomAt(m, kC, 0, 0, 0, 2, kMethodSticks);
  EXPECT_EQ(Feedback().bitmaps, 1);
  Render(0);
  const int thin = CountPixels(IsGreen);
  EXPECT_GT(thin, 10);
  // Selected with no selection colour: the thick circle in its own colour.
  lone->flags |= kAtomSelected;
  GetRenderingSettings().selectionColor = -1;
  Render(0);
  EXPECT_GT(CountPixels(IsGreen), thin);
  // A bonded pair of selected atoms has no markers.
  MoleculeNode* n = Molecule("n");
  AtomNode* a = AtomAt(n, kC, 3, 0, 0, 4, kMethodSticks);
  AtomNode* b = AtomAt(n, kC, 4, 0, 0, 4, kMethodSticks);
  Bond(a, b);
  a->flags |= kAtomSelected;
  b->flags |= kAtomSelected;
  EXPECT_EQ(Feedback().bitmaps, 1);
}

TEST_F(GlRender, HiddenHydrogensAndBridges) {
  MoleculeNode* m = Molecule("m");
  AtomNode* o1 = AtomAt(m, kO, -2, 0, 0, 4, kMethodSticks);
  AtomNode* h = AtomAt(m, kH, 0, 0, 0, 7, kMethodSticks);
  AtomNode* o2 = AtomAt(m, kO, 2, 0, 0, 4, kMethodSticks);
  AtomNode* lone = AtomAt(m, kH, 0, 3, 0, 7, kMethodSticks);
  Bond(o1, h);
  Bond(h, o2, kBondHydrogen);
  Bond(o1, lone);
  EXPECT_TRUE(IsAtomShownGl(h));
  GetDisplayState().showHydrogens = 0;
  EXPECT_TRUE(IsAtomShownGl(h));  // a bridging hydrogen stays
  EXPECT_FALSE(IsAtomShownGl(lone));
  GetDisplayState().showHydrogenBonds = 0;
  EXPECT_FALSE(IsAtomShownGl(h));
  lone->flags |= kAtomUnited;
  GetDisplayState().showHydrogens = 1;
  EXPECT_FALSE(IsAtomShownGl(lone));
}

TEST_F(GlRender, StereoDrawsTwoHalfScalePictures) {
  MoleculeNode* m = Molecule("m");
  AtomAt(m, kC, 0, 0, 0, 4, kMethodBalls);
  GetRenderingSettings().ballsRadius = 1.0;
  SetGlStereo(1);
  Render(0);
  const int shift = (kSize - 2) / 5;
  EXPECT_TRUE(IsRedDominant(At(100 - shift, 100)));
  EXPECT_TRUE(IsRedDominant(At(100 + shift, 100)));
  EXPECT_TRUE(IsBlack(At(100, 100)));
  EXPECT_TRUE(IsBlack(At(100 - shift + 15, 100)));  // half scale: radius 10 pixels
}

TEST_F(GlRender, EachStereoEyeDrawsOverTheOverlap) {
  // The right eye's picture of B lands where the left eye drew A; at equal
  // depth the right eye must still show, so each eye clears the depth.
  MoleculeNode* m = Molecule("m");
  const double shift = ((kSize - 2) / 5) / 10.0;  // pixels to Angstrom at half scale
  AtomAt(m, kC, shift, 0, 0, 4, kMethodBalls);
  AtomAt(m, kC, -shift, 0, 0, 1, kMethodBalls);
  GetRenderingSettings().ballsRadius = 0.8;
  SetGlStereo(1);
  Render(0);
  const Rgb centre = At(100, 100);
  EXPECT_GT(centre.b, centre.r);
}

TEST_F(GlRender, DontShowAtomsKeepsTheLabels) {
  MoleculeNode* m = Molecule("m");
  AtomNode* a = AtomAt(m, kC, 0, 0, 0, 4, kMethodBalls);
  // Labelled by its number: "12".
  a->flags = (a->flags & ~kAtomLabelModeMask) | kLabelNumber;
  a->number = 11;
  Render(0);
  EXPECT_GT(CountPixels(IsRedDominant), 100);
  // Lit polygons are counted by their pixels: this Mesa's feedback mode
  // cannot take them.
  GetDisplayState().dontShowAtoms = 1;
  Render(0);
  EXPECT_EQ(CountPixels(IsRedDominant), 0);
  const Tokens t = Feedback();
  EXPECT_EQ(t.bitmaps, 2);
  EXPECT_EQ(t.polygons, 0);
}

TEST_F(GlRender, TextIsCutTo127Characters) {
  const std::string text(300, 'x');
  std::vector<GLfloat> buffer(1 << 16);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  DrawGlText(text.c_str(), 0, 0, 0);
  DrawGlText("\xE9t\xE9", 0, 0, 0);  // characters above 127 never reach the marker glyphs
  const GLint n = glRenderMode(GL_RENDER);
  int bitmaps = 0;
  for (GLint i = 0; i < n; i += 4)
    if (static_cast<GLint>(buffer[i]) == GL_BITMAP_TOKEN) ++bitmaps;
  EXPECT_EQ(bitmaps, kMaxGlTextLength + 3);
}

TEST_F(GlRender, FontAndPrimitiveListsExist) {
  for (GLuint list = 128; list < 384; ++list) ASSERT_TRUE(glIsList(list)) << list;
  const PrimitiveLists& p = GetPrimitiveLists();
  EXPECT_EQ(p.slices[0].largeSphere, 21);
  EXPECT_EQ(p.slices[1].smallSphere, 15);
  EXPECT_EQ(p.slices[0].shortSlices, 8);
  for (uint32_t list : {p.shortCylinder[0], p.shortCylinder[1], p.longCylinder[0], p.cone[1], p.frustum[0],
                        p.outerDisk, p.innerDisk})
    EXPECT_TRUE(glIsList(list));
  // A moving detail of 0.5 gives the moving short cylinder 4 slices; the resting one keeps 8.
  SetDetailFactors(0.5, 1.0);
  const uint32_t oldSphere = GetUnitSphereLists().fine[0];
  RebuildPrimitivesAfterQualityChange();
  EXPECT_EQ(GetPrimitiveLists().slices[0].shortSlices, 4);
  EXPECT_EQ(GetPrimitiveLists().slices[1].shortSlices, 8);
  EXPECT_EQ(GetUnitSphereLists().fineSlices[0], 10);
  EXPECT_FALSE(glIsList(oldSphere) && GetUnitSphereLists().fine[0] == oldSphere);
  // Without force nothing is rebuilt.
  const uint32_t kept = GetUnitSphereLists().fine[1];
  BuildUnitSphereLists(0);
  EXPECT_EQ(GetUnitSphereLists().fine[1], kept);
}

TEST_F(GlRender, MarkerGlyphsAreTheGivenCircles) {
  const uint16_t* thin = GetMarkerGlyphRows('o');
  const uint16_t* thick = GetMarkerGlyphRows('O');
  ASSERT_NE(thin, nullptr);
  EXPECT_EQ(thin[0], 0x07C0);
  EXPECT_EQ(GetMarkerGlyphRows('p')[1], 0x0000);
  EXPECT_EQ(thick[3], 0x7C7C);
  EXPECT_EQ(GetMarkerGlyphRows('x'), nullptr);
}

TEST_F(GlRender, ProjectionClampsTheFieldAngleAndNeverDividesByZero) {
  GlScene* scene = GetGlScene();
  ASSERT_NE(scene, nullptr);
  SetGlPerspective(1);
  auto fieldDegrees = [] {
    SetGlProjection();
    GLdouble m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    return 2.0 * std::atan(1.0 / m[5]) * 180.0 / 3.14159265358979;
  };
  SetGlZoom(1e6);
  EXPECT_NEAR(fieldDegrees(), 1.0, 1e-6);
  SetGlZoom(0.0);  // ignored
  SetGlZoom(-3.0);
  EXPECT_DOUBLE_EQ(scene->zoom, 1e6);
  SetGlViewport(kSize - 1, 1);  // a view of no height
  SetGlZoom(1.0);
  const double angle = fieldDegrees();
  EXPECT_TRUE(std::isfinite(angle));
  GLdouble m[16];
  glGetDoublev(GL_PROJECTION_MATRIX, m);
  for (double v : m) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(GlRender, DepthRangeIgnoresTinyChanges) {
  GlScene* scene = GetGlScene();
  SetGlDepthRange(10, 5.0005, 295.0005);
  EXPECT_FLOAT_EQ(scene->eyeDistance, 173.5f);
  SetGlDepthRange(10, 6, 295);
  EXPECT_FLOAT_EQ(scene->eyeDistance, 10.0f);
  EXPECT_FLOAT_EQ(scene->nearPlane, 6.0f);
}

TEST_F(GlRender, ScenesListsEndClosed) {
  MoleculeNode* m = Molecule("m");
  AtomAt(m, kC, 0, 0, 0, 4, kMethodBalls);
  BuildGlScene();
  GlScene* scene = GetGlScene();
  EXPECT_EQ(scene->slotCount, 1);
  EXPECT_EQ(GetCurrentListKind(), -1);
  for (auto& slot : scene->listOpen)
    for (int32_t open : slot) EXPECT_EQ(open, 0);
  EXPECT_TRUE(glIsList(static_cast<GLuint>(scene->lists[0][kMovingMoleculeList])));
  EXPECT_TRUE(glIsList(static_cast<GLuint>(scene->lists[0][kLabelList])));
}
