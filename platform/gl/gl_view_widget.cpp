/*
 * Adapts a Qt OpenGL widget to the GlSurface interface and forwards Qt's initialise, paint and
 * resize events to stored callbacks. An event whose callback is unset does nothing, so callbacks
 * have to be in place before the widget is first shown if they are to see the first events.
 */
#include "platform/gl/gl_view_widget.h"

#include <QImage>
#include <cstring>

namespace platform::gl {

QSurfaceFormat ViewSurfaceFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setAlphaBufferSize(8);
  format.setDepthBufferSize(24);
  return format;
}

// Qt creates the context when the widget is first shown, so the format has to be set before that.
GlViewWidget::GlViewWidget(QWidget* parent) : QOpenGLWidget(parent) { setFormat(ViewSurfaceFormat()); }

GlViewWidget::~GlViewWidget() = default;

void GlViewWidget::SetInitCallback(std::function<void()> callback) { init_ = std::move(callback); }
void GlViewWidget::SetPaintCallback(std::function<void(int, int)> callback) { paint_ = std::move(callback); }
void GlViewWidget::SetResizeCallback(std::function<void(int, int)> callback) { resize_ = std::move(callback); }

bool GlViewWidget::MakeCurrent() {
  // Before Qt has created the context there is nothing to make current.
  if (!context()) return false;
  makeCurrent();
  return true;
}

int GlViewWidget::Width() const { return width(); }
int GlViewWidget::Height() const { return height(); }

std::vector<std::uint8_t> GlViewWidget::ReadPixels() {
  // Grabbing renders the widget, so this also runs drawing code. The conversion fixes the byte
  // order as red, green, blue, alpha on every machine.
  const QImage frame = grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
  if (frame.isNull()) return {};
  // Sized from the frame itself, which is measured in device pixels, not from Width() and
  // Height().
  std::vector<std::uint8_t> out(static_cast<std::size_t>(frame.width()) * frame.height() * 4);
  const std::size_t row = static_cast<std::size_t>(frame.width()) * 4;
  for (int y = 0; y < frame.height(); ++y) std::memcpy(out.data() + y * row, frame.constScanLine(y), row);
  return out;
}

void GlViewWidget::initializeGL() {
  if (init_) init_();
}

void GlViewWidget::paintGL() {
  if (paint_) paint_(width(), height());
}

void GlViewWidget::resizeGL(int w, int h) {
  if (resize_) resize_(w, h);
}

}  // namespace platform::gl
