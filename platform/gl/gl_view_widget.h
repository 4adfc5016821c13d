// The on-screen OpenGL view: a widget with a double-buffered RGBA
// compatibility-profile context (24-bit depth) that hands painting and
// resizing to callbacks. For the window layer only; the view code reaches it
// through GlSurface.
#pragma once

#include <QOpenGLWidget>
#include <functional>

#include "platform/gl/gl_context.h"

namespace platform::gl {

// The format every view context asks for; set before the widget is shown.
QSurfaceFormat ViewSurfaceFormat();

class GlViewWidget : public QOpenGLWidget, public GlSurface {
 public:
  explicit GlViewWidget(QWidget* parent = nullptr);
  ~GlViewWidget() override;

  // Called once the context exists, then on every paint and resize, with the
  // context current. Exceptions must not leave the callbacks.
  void SetInitCallback(std::function<void()> callback);
  void SetPaintCallback(std::function<void(int width, int height)> callback);
  void SetResizeCallback(std::function<void(int width, int height)> callback);

  bool MakeCurrent() override;
  int Width() const override;
  int Height() const override;
  std::vector<std::uint8_t> ReadPixels() override;
  // The toolkit shows the frame after the paint callback returns.
  void SwapBuffers() override {}

 protected:
  void initializeGL() override;
  void paintGL() override;
  void resizeGL(int width, int height) override;

 private:
  std::function<void()> init_;
  std::function<void(int, int)> paint_;
  std::function<void(int, int)> resize_;
};

}  // namespace platform::gl
