// Bitmap fonts for display lists, rasterised by the toolkit.
#include <GL/gl.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "platform/gdi/gdi_qt.h"
#include "platform/gl/gl_context.h"

namespace platform::gl {

namespace {

// Compiles the glyph of one character into the open display list.
void CompileGlyph(const QFont& font, const QFontMetrics& metrics, unsigned code) {
  const QChar ch(static_cast<char16_t>(code));
  const int advance = code < 32 ? 0 : metrics.horizontalAdvance(ch);
  const QRect ink = code < 32 ? QRect() : metrics.boundingRect(ch);
  if (ink.isEmpty()) {
    // An empty glyph only moves the raster position. Mesa refuses to record
    // a null bitmap in a display list, so it gets a (never read) byte.
    static const GLubyte kNothing = 0;
    glBitmap(0, 0, 0, 0, static_cast<GLfloat>(advance), 0, &kNothing);
    return;
  }
  // The bitmap covers the ink; its origin is the pen position on the baseline.
  const int left = std::min(0, ink.left());
  const int right = std::max(advance, ink.right() + 1);
  const int top = std::min(-metrics.ascent(), ink.top());
  const int bottom = std::max(metrics.descent(), ink.bottom() + 1);
  const int width = right - left;
  const int height = bottom - top;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPoint(-left, -top), QString(ch));
  }
  // glBitmap rows run bottom to top, bytes packed with the leftmost pixel in
  // the high bit (unpack alignment 1 while compiling).
  const int stride = (width + 7) / 8;
  std::vector<GLubyte> bits(static_cast<std::size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    GLubyte* out = bits.data() + static_cast<std::size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x)
      if (qGreen(row[x]) > 127) out[x >> 3] |= static_cast<GLubyte>(0x80 >> (x & 7));
  }
  glBitmap(width, height, static_cast<GLfloat>(-left), static_cast<GLfloat>(bottom),
           static_cast<GLfloat>(advance), 0, bits.data());
}

}  // namespace

bool UseFontBitmaps(const gdi::LogFont& log, unsigned firstChar, unsigned count, unsigned listBase) {
  if (count == 0 || firstChar > 0xFFFF || count > 0x10000 - firstChar || listBase == 0) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  const QFont font = gdi::ToQFont(log);
  const QFontMetrics metrics(font);
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  bool ok = true;
  for (unsigned i = 0; i < count && ok; ++i) {
    glNewList(listBase + i, GL_COMPILE);
    CompileGlyph(font, metrics, firstChar + i);
    glEndList();
    ok = glGetError() == GL_NO_ERROR;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  if (!ok) glDeleteLists(listBase, static_cast<GLsizei>(count));
  return ok;
}

unsigned CreateGlyphLists(unsigned firstChar, unsigned count, const gdi::LogFont& font) {
  if (count == 0 || count > 0x10000) return 0;
  while (glGetError() != GL_NO_ERROR) {
  }
  const GLuint base = glGenLists(static_cast<GLsizei>(count));
  if (base == 0) return 0;
  if (!UseFontBitmaps(font, firstChar, count, base)) {
    glDeleteLists(base, static_cast<GLsizei>(count));
    return 0;
  }
  return base;
}

}  // namespace platform::gl
