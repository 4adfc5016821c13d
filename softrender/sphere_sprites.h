// Sphere sprites and the shaded-sphere bitmap cache. The shaded GDI
// renderers draw every atom as a small bitmap combined with the view through
// a monochrome mask, so that a sphere's corners never paint over what lies
// behind it. The finished shaded disc of each colour and element stays in
// the cache at the current view scale, so every later atom of the same
// colour and element costs one bitmap copy.
#pragma once

#include <cstdint>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_objects.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

// Colour indices 0-7 by the 104 rows of the element table.
inline constexpr int kSpriteCacheColours = 8;
inline constexpr int kSpriteCacheElements = 104;
inline constexpr int kSpriteCacheSlots = kSpriteCacheColours * kSpriteCacheElements;
inline constexpr double kSpriteScaleTolerance = 0.00001;

// One role of a sprite pair (mask or image). The renderer creates and owns
// the memory DC; the sprite keeps the bitmap that DC held before.
struct SphereSprite {
  platform::gdi::Dc* dc = nullptr;
  platform::gdi::BitmapHandle previousBitmap;
  int32_t left = 0;
  int32_t top = 0;
  int32_t halfWidth = 0;
  int32_t halfHeight = 0;
  int32_t element = 0;
  int32_t colorIndex = 0;
};

// What a shaded pass draws its sprites with: the reference DC (the target
// itself, or a screen-like image for a printer or metafile target), a memory
// DC for the mask and one for the image, and the sprite pair. The sprites'
// bitmaps are released when the pass ends, also after an error.
class SpritePass {
 public:
  // 12784 when a DC cannot be had.
  SpritePass(platform::gdi::Dc& dc, int32_t outputFlags);
  ~SpritePass();
  SpritePass(const SpritePass&) = delete;
  SpritePass& operator=(const SpritePass&) = delete;

  platform::gdi::Dc& Reference() { return *reference_; }
  platform::gdi::Dc& ImageDc() { return *imageDc_; }
  SphereSprite& Mask() { return mask_; }
  SphereSprite& Image() { return image_; }
  // One atom as a plain masked ball: the mask a white ellipse, the shaded
  // disc from the cache, masked onto `dc`.
  void DrawBall(platform::gdi::Dc& dc, int32_t x, int32_t y, int32_t element, int32_t colorIndex);

 private:
  int32_t outputFlags_;
  platform::gdi::DcHandle ownReference_;
  platform::gdi::Dc* reference_;
  platform::gdi::DcHandle maskDc_;
  platform::gdi::DcHandle imageDc_;
  SphereSprite mask_;
  SphereSprite image_;
};

// The scale check every renderer that uses the cache makes at the start of
// its pass: a change of either scale by the tolerance or more empties the
// cache; the scale is then stored and the slots made when absent.
// Without `allocate` only the scale is checked and stored (the plain
// renderers' size test reads it).
void CheckSpriteCacheScale(double sx, double sy, bool allocate = true);
double GetSpriteScaleX();
double GetSpriteScaleY();
// Whether the cache's slot array exists, and how many slots hold a disc.
bool HasSpriteCache();
int CountCachedSprites();

// Sizes the sprite for the element at the cache scale around (x, y); with
// `createBitmap` a monochrome bitmap of that size is selected into its DC
// (12784 when it cannot be made). The white stock brush and pen are then
// selected.
void SetupSphereSprite(SphereSprite* sprite, int createBitmap, int32_t x, int32_t y, int32_t element,
                       int32_t colorIndex);
// Paints the whole sprite black (or white).
void FillSprite(SphereSprite* sprite, int black);
// target AND source, the source placed where it lies on screen.
void AndSprite(SphereSprite* target, SphereSprite* source);
// Leaves a fresh copy of the shaded disc in the sprite's DC and keeps one in
// the cache; `scratch` lends its DC for the copy. Colour indices outside
// 0-7 have no slot: their disc is drawn anew each time.
void DrawShadedSphereImage(platform::gdi::Dc& reference, SphereSprite* sprite, SphereSprite* scratch,
                           int32_t outputFlags);
// Puts the image on the view through the mask: destination AND NOT mask,
// then destination OR image (stretched copies of equal size for a printer
// or metafile target).
void BlitMaskedSprite(platform::gdi::Dc& dc, SphereSprite* mask, SphereSprite* image, int32_t outputFlags);
// Selects the sprite's previous bitmap back (dropping the one it held).
void ReleaseSpriteBitmap(SphereSprite* sprite);

// The sphere of that radius is wider and taller than the view at the cache
// scale.
int SphereTooBig(double radius);
// The zoom factor that makes the sphere's pixel radius equal to the smaller
// side of the view.
double FitZoomFactor(double radius);
// The most restarts a zoom fit gets within one pass (a fit makes the sphere
// fit at once; the bound only keeps a view without size from looping).
inline constexpr int kMaxFitRestarts = 16;
// The zoom fit of a renderer whose sphere came out too big: a beep, status
// message 5768, and the view zoomed without a redraw.
void ZoomToFitSphere(double factor);

// Empties the cache; with `alsoPalettes` also drops the shading and dither
// palettes of the view.
void FreeShadingBrushes(int alsoPalettes);

// The view's half size: device units per model unit before zoom and
// perspective.
double GetViewHalfSize();

// Cache and scale back to the start (tests).
void ResetSphereSprites();

}  // namespace softrender
