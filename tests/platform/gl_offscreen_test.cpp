// Off-screen OpenGL: a known scene rendered in memory and read back.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/dc.h"
#include "platform/gl/gl_context.h"

namespace gl = platform::gl;
namespace gdi = platform::gdi;

namespace {

struct Rgba {
  int r, g, b;
};

Rgba PixelAt(const std::vector<std::uint8_t>& pixels, int width, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
  return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

bool Near(Rgba c, int r, int g, int b) {
  return std::abs(c.r - r) <= 2 && std::abs(c.g - g) <= 2 && std::abs(c.b - b) <= 2;
}

// Window-pixel projection: x right, y down, depth -1 (near) to 1 (far).
void PixelProjection(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

}  // namespace

TEST(GlOffscreen, RendersAKnownSceneAndReadsItBack) {
  std::string error;
  auto context = gl::OffscreenGlContext::Create(64, 48, &error);
  ASSERT_TRUE(context) << error;
  EXPECT_EQ(context->Width(), 64);
  EXPECT_EQ(context->Height(), 48);
  GLint depthBits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  EXPECT_GE(depthBits, 24);

  PixelProjection(64, 48);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // A near red triangle in the upper-left, then a far green square over the
  // whole left half: the depth test keeps the triangle in front.
  glColor3f(1, 0, 0);
  glBegin(GL_TRIANGLES);
  glVertex3f(2, 2, 0.5f);
  glVertex3f(30, 2, 0.5f);
  glVertex3f(2, 30, 0.5f);
  glEnd();
  glColor3f(0, 1, 0);
  glBegin(GL_QUADS);
  glVertex3f(0, 0, -0.5f);
  glVertex3f(32, 0, -0.5f);
  glVertex3f(32, 48, -0.5f);
  glVertex3f(0, 48, -0.5f);
  glEnd();
  glDisable(GL_DEPTH_TEST);

  const std::vector<std::uint8_t> pixels = context->ReadPixels();
  ASSERT_EQ(pixels.size(), 64u * 48u * 4u);
  EXPECT_TRUE(Near(PixelAt(pixels, 64, 50, 10), 0, 0, 255));  // clear colour
  EXPECT_TRUE(Near(PixelAt(pixels, 64, 6, 6), 255, 0, 0));    // triangle, top-down rows
  EXPECT_TRUE(Near(PixelAt(pixels, 64, 6, 40), 0, 255, 0));   // square below it
  EXPECT_TRUE(Near(PixelAt(pixels, 64, 28, 28), 0, 255, 0));  // beyond the hypotenuse

  // The same picture as a bitmap for the drawing layer.
  auto bitmap = context->ReadPixelsToBitmap();
  ASSERT_TRUE(bitmap);
  auto dc = gdi::CreateCompatibleDC(nullptr);
  gdi::SelectObject(*dc, bitmap);
  EXPECT_EQ(gdi::GetPixel(*dc, 6, 6), gdi::Rgb(255, 0, 0));

  // A new size gives a new buffer of that size.
  ASSERT_TRUE(context->Resize(20, 10));
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const auto small = context->ReadPixels();
  ASSERT_EQ(small.size(), 20u * 10u * 4u);
  EXPECT_TRUE(Near(PixelAt(small, 20, 19, 9), 255, 255, 255));
  EXPECT_FALSE(gl::OffscreenGlContext::Create(0, 10, &error));
}

TEST(GlOffscreen, GluQuadricsAndPerspectiveDrawOnTheSameContext) {
  std::string error;
  auto context = gl::OffscreenGlContext::Create(40, 40, &error);
  ASSERT_TRUE(context) << error;
  glViewport(0, 0, 40, 40);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(30.0, 1.0, 1.0, 10.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, 0, -5);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor3f(0, 1, 1);
  GLUquadric* quadric = gluNewQuadric();
  ASSERT_NE(quadric, nullptr);
  gluDisk(quadric, 0.0, 0.5, 16, 1);
  gluDeleteQuadric(quadric);
  const auto pixels = context->ReadPixels();
  EXPECT_TRUE(Near(PixelAt(pixels, 40, 20, 20), 0, 255, 255));
  EXPECT_TRUE(Near(PixelAt(pixels, 40, 1, 1), 0, 0, 0));
}

TEST(GlOffscreen, GlyphListsDrawTextByDisplayLists) {
  std::string error;
  auto context = gl::OffscreenGlContext::Create(128, 40, &error);
  ASSERT_TRUE(context) << error;
  PixelProjection(128, 40);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  gdi::LogFont font;
  font.height = -20;
  font.faceName = "DejaVu Sans";
  const unsigned base = gl::CreateGlyphLists(0, 128, font);
  ASSERT_NE(base, 0u);
  EXPECT_EQ(glIsList(base + 'H'), GL_TRUE);
  // Lists at names the caller chose, as the view's fonts at 128 and 256.
  ASSERT_TRUE(gl::UseFontBitmaps(font, 0, 128, 1000));
  EXPECT_EQ(glIsList(1000 + 'A'), GL_TRUE);

  glColor3f(1, 1, 0);
  glRasterPos2i(10, 30);  // the baseline
  GLfloat before[4];
  glGetFloatv(GL_CURRENT_RASTER_POSITION, before);
  const std::string text = "HH";
  glListBase(base);
  glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_BYTE, text.data());
  GLfloat after[4];
  glGetFloatv(GL_CURRENT_RASTER_POSITION, after);
  EXPECT_GT(after[0] - before[0], 20.0f);  // two glyphs' advance
  EXPECT_FLOAT_EQ(after[1], before[1]);

  const auto pixels = context->ReadPixels();
  int lit = 0, minX = 1000, maxY = -1, minY = 1000;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 128; ++x)
      if (Near(PixelAt(pixels, 128, x, y), 255, 255, 0)) {
        ++lit;
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  EXPECT_GT(lit, 30);
  EXPECT_GE(minX, 10);
  EXPECT_LE(maxY, 30);  // capitals stand on the baseline
  EXPECT_GE(minY, 30 - 20);

  EXPECT_EQ(gl::CreateGlyphLists(0, 0, font), 0u);
  EXPECT_FALSE(gl::UseFontBitmaps(font, 0, 10, 0));
}
