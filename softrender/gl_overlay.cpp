// 2-D drawing of plot geometry over the OpenGL window, in window pixels with
// y down; the molecule's projection is put back afterwards.
#include <GL/gl.h>

#include "softrender/plot_geometry.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// Draws single polygons and lines over the GL scene. Each drawing function holds a scoped object
// that saves attributes and both matrices, sets up window pixels and restores them on return, so
// state changed meanwhile needs no cleanup. Colours are packed with red in the low byte: 0x0000FF
// is pure red.
void SetColour(uint32_t color) {
  glColor3ub(static_cast<GLubyte>(color & 0xFF), static_cast<GLubyte>((color >> 8) & 0xFF),
             static_cast<GLubyte>((color >> 16) & 0xFF));
}

// Window pixels for the duration of one drawing.
class PixelProjection {
 public:
  PixelProjection() {
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Bottom and top are swapped so that y grows downwards: in a 600-pixel viewport at 0, y = 0 is
    // the top edge.
    glOrtho(viewport[0], viewport[0] + viewport[2], viewport[1] + viewport[3], viewport[1], -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
  }
  ~PixelProjection() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // The attribute bits saved above leave out the matrix mode, so it is set by hand.
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
  }
  PixelProjection(const PixelProjection&) = delete;
  PixelProjection& operator=(const PixelProjection&) = delete;
};

void Vertices(const gdi::Point* points, int count) {
  glBegin(GL_POLYGON);
  for (int i = 0; i < count; ++i) glVertex2f(points[i].x + 0.5f, points[i].y + 0.5f);
  glEnd();
}

}  // namespace

void DrawGlOverlayPolygon(const gdi::Point* points, int count, uint32_t outline, uint32_t fill) {
  if (count < 3) return;
  PixelProjection pixels;
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glLineWidth(1.2f);
  SetColour(outline);
  Vertices(points, count);
  // Drawn second, the fill covers the inner part of the outline.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glLineWidth(1.0f);
  SetColour(fill);
  Vertices(points, count);
}

void DrawGlOverlayLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
  PixelProjection pixels;
  glLineWidth(1.0f);
  SetColour(color);
  glBegin(GL_LINES);
  glVertex2f(x1 + 0.5f, y1 + 0.5f);
  glVertex2f(x2 + 0.5f, y2 + 0.5f);
  glEnd();
}

}  // namespace softrender
