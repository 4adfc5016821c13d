// OpenGL contexts for the molecule view: off screen (in memory, for headless
// runs, image capture and tests) and the on-screen view's surface, behind one
// small interface. Drawing itself is plain OpenGL 1.1 with GLU on whatever
// context is current.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi_objects.h"

namespace platform::gl {

class GlSurface {
 public:
  virtual ~GlSurface();
  // Makes the context current on this thread; false when it cannot be.
  virtual bool MakeCurrent() = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // The colour buffer after the last drawing, top-down rows of red, green,
  // blue and alpha bytes; empty on failure.
  virtual std::vector<std::uint8_t> ReadPixels() = 0;
  // Shows the back buffer (a no-op where the toolkit shows it).
  virtual void SwapBuffers() {}
};

// An RGBA context with a 24-bit depth buffer, drawing into memory (OSMesa,
// compatibility profile). Reading pixels waits for the drawing to finish.
class OffscreenGlContext : public GlSurface {
 public:
  // Null, with the reason in `error`, when no context can be made.
  static std::unique_ptr<OffscreenGlContext> Create(int width, int height, std::string* error = nullptr);
  ~OffscreenGlContext() override;

  bool MakeCurrent() override;
  int Width() const override;
  int Height() const override;
  std::vector<std::uint8_t> ReadPixels() override;
  // Gives the context a new size (the picture is lost) and makes it current.
  bool Resize(int width, int height);
  // The colour buffer as a colour bitmap for the drawing layer (for block
  // transfers into device contexts and BMP files).
  gdi::BitmapHandle ReadPixelsToBitmap();

 private:
  struct Impl;
  explicit OffscreenGlContext(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Bitmap fonts for text drawn by display lists: each character c of
// [firstChar, firstChar + count) is rasterised with `font` (no antialiasing)
// and compiled into a list holding one glBitmap, its origin on the baseline
// at the left, advancing by the character's width. Needs a current context.

// Compiles into the lists listBase + (c - firstChar); false on failure (no
// context, a bad range) with the lists that were made deleted again.
bool UseFontBitmaps(const gdi::LogFont& font, unsigned firstChar, unsigned count, unsigned listBase);
// Generates `count` new list names and compiles into them; answers the name
// of the first character's list (0 on failure). With glListBase(answer -
// firstChar), glCallLists over the text's bytes draws the text.
unsigned CreateGlyphLists(unsigned firstChar, unsigned count, const gdi::LogFont& font);

}  // namespace platform::gl
