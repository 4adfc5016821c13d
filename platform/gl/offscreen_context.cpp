/*
 * Draws OpenGL into ordinary memory through OSMesa and hands the result out as bytes or as a
 * bitmap. Create makes the context and lets Resize allocate the buffer and bind it; reading makes
 * the context current again, waits for the drawing and turns the rows over. Context, buffer and
 * size live together in Impl and have to change together, because OSMesa writes straight into the
 * buffer it was last given.
 */
#include <GL/osmesa.h>

#include <QImage>
#include <cstring>

#include "platform/gdi/gdi_qt.h"
#include "platform/gl/gl_context.h"

namespace platform::gl {

GlSurface::~GlSurface() = default;

struct OffscreenGlContext::Impl {
  OSMesaContext context = nullptr;
  std::vector<std::uint8_t> buffer;  // bottom-up RGBA rows
  int width = 0;
  int height = 0;

  // The body runs before the members are destroyed, so the context is gone before the buffer it
  // draws into is freed.
  ~Impl() {
    if (context) OSMesaDestroyContext(context);
  }
};

OffscreenGlContext::OffscreenGlContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl type.
OffscreenGlContext::~OffscreenGlContext() = default;

std::unique_ptr<OffscreenGlContext> OffscreenGlContext::Create(int width, int height, std::string* error) {
  // The largest size, 16384 x 16384 at 4 bytes a pixel, takes a buffer of 1 GiB.
  if (width < 1 || height < 1 || width > 16384 || height > 16384) {
    if (error) *error = "bad off-screen size " + std::to_string(width) + " x " + std::to_string(height);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  // Pairs of name and value; the single 0 ends the list.
  const int attributes[] = {OSMESA_FORMAT,       OSMESA_RGBA,
                            OSMESA_DEPTH_BITS,   24,
                            OSMESA_STENCIL_BITS, 8,
                            OSMESA_ACCUM_BITS,   0,
                            OSMESA_PROFILE,      OSMESA_COMPAT_PROFILE,
                            0};
  impl->context = OSMesaCreateContextAttribs(attributes, nullptr);
  // The older call asks for the same depth, stencil and accumulation sizes, for when the attribute
  // list is refused.
  if (!impl->context) impl->context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
  if (!impl->context) {
    if (error) *error = "no off-screen OpenGL context can be made";
    return nullptr;
  }
  // The constructor is private, so make_unique cannot call it.
  std::unique_ptr<OffscreenGlContext> context(new OffscreenGlContext(std::move(impl)));
  if (!context->Resize(width, height)) {
    if (error) *error = "the off-screen OpenGL context cannot be made current";
    return nullptr;
  }
  return context;
}

bool OffscreenGlContext::Resize(int width, int height) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return false;
  // This may move the storage, which leaves OSMesa with a stale pointer until MakeCurrent below
  // binds the new one.
  impl_->buffer.assign(static_cast<std::size_t>(width) * height * 4, 0);
  impl_->width = width;
  impl_->height = height;
  return MakeCurrent();
}

bool OffscreenGlContext::MakeCurrent() {
  return OSMesaMakeCurrent(impl_->context, impl_->buffer.data(), GL_UNSIGNED_BYTE, impl_->width,
                           impl_->height) == GL_TRUE;
}

int OffscreenGlContext::Width() const { return impl_->width; }
int OffscreenGlContext::Height() const { return impl_->height; }

std::vector<std::uint8_t> OffscreenGlContext::ReadPixels() {
  if (!MakeCurrent()) return {};
  // Drawing may still be queued; the buffer is complete only after this returns.
  glFinish();
  const std::size_t row = static_cast<std::size_t>(impl_->width) * 4;
  std::vector<std::uint8_t> out(impl_->buffer.size());
  // The buffer's first row is the bottom one.
  for (int y = 0; y < impl_->height; ++y) {
    // With a height of 3, output row 0 comes from buffer row 2 and output row 2 from buffer row 0.
    std::memcpy(out.data() + static_cast<std::size_t>(y) * row,
                impl_->buffer.data() + static_cast<std::size_t>(impl_->height - 1 - y) * row, row);
  }
  return out;
}

gdi::BitmapHandle OffscreenGlContext::ReadPixelsToBitmap() {
  const std::vector<std::uint8_t> pixels = ReadPixels();
  if (pixels.empty()) return nullptr;
  gdi::BitmapHandle bitmap = gdi::CreateBitmap(impl_->width, impl_->height, 1, 32, nullptr);
  if (!bitmap) return nullptr;
  QImage& image = gdi::BitmapImage(*bitmap);
  for (int y = 0; y < impl_->height; ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    const std::uint8_t* in = pixels.data() + static_cast<std::size_t>(y) * impl_->width * 4;
    // ReadPixels has already put the top row first, so the rows are not turned again. qRgb drops
    // the alpha that was read and makes each pixel opaque.
    for (int x = 0; x < impl_->width; ++x) out[x] = qRgb(in[4 * x], in[4 * x + 1], in[4 * x + 2]);
  }
  return bitmap;
}

}  // namespace platform::gl
