// Sphere sprites and the shaded-sphere bitmap cache.
#include "softrender/sphere_sprites.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "command/ui_helpers.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/win/window_system.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_rounding.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// All cached bitmaps belong to the one scale sx, sy. An empty vector means there is no cache,
// while a null slot is a sprite not rendered yet.
struct SpriteCache {
  std::vector<gdi::BitmapHandle> slots;  // empty: absent
  double sx = 0.0;
  double sy = 0.0;
};

SpriteCache& C() {
  static SpriteCache cache;
  return cache;
}

// The slot of a colour and element, or -1 for a colour without one.
int SlotOf(int32_t colorIndex, int32_t element) {
  if (colorIndex < 0 || colorIndex >= kSpriteCacheColours) return -1;
  if (element < 0 || element >= kSpriteCacheElements) return -1;
  // Each colour has a row of kSpriteCacheElements slots, so colour 2 and element 5 give 2 *
  // kSpriteCacheElements + 5.
  return colorIndex * kSpriteCacheElements + element;
}

gdi::BitmapHandle NewSpriteBitmap(gdi::Dc& reference, int width, int height, int32_t outputFlags) {
  // Flag 1 asks for a monochrome bitmap. The other case needs the reference DC, because a bitmap
  // made compatible with a fresh memory DC would be monochrome as well.
  gdi::BitmapHandle bitmap = (outputFlags & 1) != 0 ? gdi::CreateBitmap(width, height, 1, 1, nullptr)
                                                    : gdi::CreateCompatibleBitmap(reference, width, height);
  if (!bitmap) RaiseError(kErrResources);
  return bitmap;
}

void SelectSpriteBitmap(SphereSprite* sprite, const gdi::BitmapHandle& bitmap) {
  gdi::GdiHandle previous = gdi::SelectObject(*sprite->dc, bitmap);
  // Only the first replaced bitmap is remembered. Later selections replace the sprite's own
  // bitmaps, and the DC must get its original one back in the end.
  if (!sprite->previousBitmap) sprite->previousBitmap = std::static_pointer_cast<gdi::Bitmap>(previous);
}

// The bands of a shaded disc drawn into the sprite's DC.
void DrawDiscBands(SphereSprite* sprite) {
  gdi::Dc& dc = *sprite->dc;
  gdi::GdiHandle oldPen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN));
  gdi::GdiHandle oldBrush = gdi::GetCurrentObject(dc, gdi::ObjectKind::Brush);
  const ShadingState& shading = GetShadingState();
  const int cx = sprite->halfWidth, cy = sprite->halfHeight;
  for (int k = 0; k < shading.bandCount; ++k) {
    gdi::BrushHandle brush = gdi::CreateSolidBrush(GetShadingBandColor(k, sprite->colorIndex));
    if (!brush) RaiseError(kErrResources);
    gdi::SelectObject(dc, brush);
    const double f = shading.ramp[k].radiusFraction;
    // With a half width of 20 and a fraction of 0.5, rx is 11 and the ellipse spans 9 to 31. At
    // fraction 1 it reaches past the bitmap; the mask later trims the disc to its final shape.
    const int rx = RoundHalfAway(sprite->halfWidth * f) + 1;
    const int ry = RoundHalfAway(sprite->halfHeight * f) + 1;
    gdi::Ellipse(dc, cx - rx, cy - ry, cx + rx, cy + ry);
    // The brush is taken out of the DC before its handle goes out of scope, since GDI does not
    // delete a selected object.
    if (oldBrush) gdi::SelectObject(dc, oldBrush);
  }
  if (oldPen) gdi::SelectObject(dc, oldPen);
}

}  // namespace

// Divides the screen scale by the zoom, or returns it undivided when the zoom is 0. In perspective
// a scale of 80 at zoom 2 gives 80 / 40 / 2 = 1.
double GetViewHalfSize() {
  const double zoom = GetZoomFactor();
  const double scale = GetScreenScale() / (IsPerspectiveMode() ? 40.0 : 1.0);
  return zoom != 0.0 ? scale / zoom : scale;
}

// Must run before sprites are set up, because their sizes come from the scale stored here. A
// changed scale empties the cache first, so the resize below then starts with null slots only.
void CheckSpriteCacheScale(double sx, double sy, bool allocate) {
  SpriteCache& c = C();
  if (std::fabs(sx - c.sx) >= kSpriteScaleTolerance || std::fabs(sy - c.sy) >= kSpriteScaleTolerance)
    FreeShadingBrushes(0);
  c.sx = sx;
  c.sy = sy;
  if (allocate && c.slots.empty()) c.slots.resize(kSpriteCacheSlots);
}

// With flag 2 the bitmaps are made to match a separate image DC instead of the target. No bitmap
// is selected yet, so a failure here leaves only the DC handles to be released by the members.
SpritePass::SpritePass(gdi::Dc& dc, int32_t outputFlags) : outputFlags_(outputFlags), reference_(&dc) {
  if ((outputFlags & 2) != 0) {
    ownReference_ = gdi::CreateImageDc(1, 1);
    if (!ownReference_) RaiseError(kErrResources);
    reference_ = ownReference_.get();
  }
  maskDc_ = gdi::CreateCompatibleDC(reference_);
  imageDc_ = gdi::CreateCompatibleDC(reference_);
  if (!maskDc_ || !imageDc_) RaiseError(kErrResources);
  mask_.dc = maskDc_.get();
  image_.dc = imageDc_.get();
}

// The body runs before the members are destroyed, so the original bitmaps go back while both DCs
// still exist.
SpritePass::~SpritePass() {
  ReleaseSpriteBitmap(&mask_);
  ReleaseSpriteBitmap(&image_);
}

// Makes a white disc on black as the mask, fetches the shaded image, trims it with the mask and
// combines both with the target. The mask must be ready first, as the trimming and the blit depend
// on it.
void SpritePass::DrawBall(gdi::Dc& dc, int32_t x, int32_t y, int32_t element, int32_t colorIndex) {
  SetupSphereSprite(&mask_, 1, x, y, element, colorIndex);
  FillSprite(&mask_, 1);
  gdi::Ellipse(*mask_.dc, 0, 0, 2 * mask_.halfWidth, 2 * mask_.halfHeight);
  // No bitmap is created for the image, because DrawShadedSphereImage selects the cached or new
  // one itself.
  SetupSphereSprite(&image_, 0, x, y, element, colorIndex);
  DrawShadedSphereImage(*reference_, &image_, &mask_, outputFlags_);
  AndSprite(&image_, &mask_);
  BlitMaskedSprite(dc, &mask_, &image_, outputFlags_);
  // A bitmap can be selected into only one DC at a time, so both are let go before the next ball.
  ReleaseSpriteBitmap(&image_);
  ReleaseSpriteBitmap(&mask_);
}

double GetSpriteScaleX() { return C().sx; }
double GetSpriteScaleY() { return C().sy; }
bool HasSpriteCache() { return !C().slots.empty(); }

int CountCachedSprites() {
  return static_cast<int>(std::count_if(C().slots.begin(), C().slots.end(), [](const auto& b) { return b != nullptr; }));
}

// Computes size and position from the element radius and the cached scale, and selects the white
// pen and brush that the mask disc is drawn with. Radius 1.5 at scale 10 gives a width of 30, and
// x = 100 gives left = 85.
void SetupSphereSprite(SphereSprite* sprite, int createBitmap, int32_t x, int32_t y, int32_t element,
                       int32_t colorIndex) {
  const double r = GetElementRadius(element);
  const auto scaled = [r](double s) {
    const double v = std::fabs(std::trunc(r * s));
    // The cap keeps the doubled value within int32_t. The absolute value allows for a negative
    // scale, and the minimum of 2 below keeps each half size at 1 or more.
    return static_cast<int32_t>(std::min(v, 1.0e6));
  };
  const int32_t width = std::max(2, 2 * scaled(C().sx));
  const int32_t height = std::max(2, 2 * scaled(C().sy));
  sprite->halfWidth = width / 2;
  sprite->halfHeight = height / 2;
  sprite->left = x - sprite->halfWidth;
  sprite->top = y - sprite->halfHeight;
  sprite->element = element;
  sprite->colorIndex = colorIndex;
  if (createBitmap != 0) {
    gdi::BitmapHandle bitmap = gdi::CreateBitmap(width, height, 1, 1, nullptr);
    if (!bitmap) RaiseError(kErrResources);
    SelectSpriteBitmap(sprite, bitmap);
  }
  gdi::SelectObject(*sprite->dc, gdi::GetStockObject(gdi::WHITE_BRUSH));
  gdi::SelectObject(*sprite->dc, gdi::GetStockObject(gdi::WHITE_PEN));
}

void FillSprite(SphereSprite* sprite, int black) {
  gdi::PatBlt(*sprite->dc, 0, 0, 2 * sprite->halfWidth, 2 * sprite->halfHeight,
              black != 0 ? gdi::BLACKNESS : gdi::WHITENESS);
}

void AndSprite(SphereSprite* target, SphereSprite* source) {
  // The source offset lines up the same screen point in both sprites; it is 0 when they share
  // their top left corner.
  gdi::BitBlt(*target->dc, 0, 0, 2 * target->halfWidth, 2 * target->halfHeight, source->dc,
              target->left - source->left, target->top - source->top, gdi::SRCAND);
}

// Leaves a bitmap of the shaded sphere selected in the sprite's DC, rendering it only if the cache
// has none. A colour or element without a slot is rendered on each call.
void DrawShadedSphereImage(gdi::Dc& reference, SphereSprite* sprite, SphereSprite* scratch, int32_t outputFlags) {
  SpriteCache& c = C();
  const int slot = c.slots.empty() ? -1 : SlotOf(sprite->colorIndex, sprite->element);
  const int width = 2 * sprite->halfWidth, height = 2 * sprite->halfHeight;
  gdi::BitmapHandle cached = slot >= 0 ? c.slots[static_cast<size_t>(slot)] : nullptr;
  if (!cached) {
    cached = NewSpriteBitmap(reference, width, height, outputFlags);
    if (slot >= 0) c.slots[static_cast<size_t>(slot)] = cached;
    SelectSpriteBitmap(sprite, cached);
    // Colour sprites start black, so the later OR leaves the target alone outside the disc.
    // Monochrome ones start white and rely on AndSprite to clear that border.
    FillSprite(sprite, (outputFlags & 1) == 0 ? 1 : 0);
    DrawDiscBands(sprite);
  } else {
    SelectSpriteBitmap(sprite, cached);
  }
  // The cache keeps a pristine copy; the bitmap in the sprite's DC is now the
  // renderer's to draw on.
  gdi::BitmapHandle copy = NewSpriteBitmap(reference, width, height, outputFlags);
  // The scratch DC is the mask's, borrowed for the copy, so the mask bitmap has to be selected
  // again afterwards.
  gdi::GdiHandle previous = gdi::SelectObject(*scratch->dc, copy);
  gdi::BitBlt(*scratch->dc, 0, 0, width, height, sprite->dc, 0, 0, gdi::SRCCOPY);
  if (previous) gdi::SelectObject(*scratch->dc, previous);
  if (slot >= 0) c.slots[static_cast<size_t>(slot)] = copy;
}

// First clears the target where the mask is white, then ORs the image in. Outside the disc both
// are black and the background stays. Flag 2 uses StretchBlt at unchanged size for the same two
// steps.
void BlitMaskedSprite(gdi::Dc& dc, SphereSprite* mask, SphereSprite* image, int32_t outputFlags) {
  const int w = 2 * mask->halfWidth, h = 2 * mask->halfHeight;
  if ((outputFlags & 2) != 0) {
    gdi::StretchBlt(dc, mask->left, mask->top, w, h, mask->dc, 0, 0, w, h, gdi::DSNA);
    gdi::StretchBlt(dc, mask->left, mask->top, w, h, image->dc, 0, 0, w, h, gdi::SRCPAINT);
  } else {
    gdi::BitBlt(dc, mask->left, mask->top, w, h, mask->dc, 0, 0, gdi::DSNA);
    gdi::BitBlt(dc, mask->left, mask->top, w, h, image->dc, 0, 0, gdi::SRCPAINT);
  }
}

void ReleaseSpriteBitmap(SphereSprite* sprite) {
  if (sprite->dc != nullptr && sprite->previousBitmap) gdi::SelectObject(*sprite->dc, sprite->previousBitmap);
  // Forgetting the bitmap makes a second call harmless and lets the next selection record the
  // original again.
  sprite->previousBitmap.reset();
}

// Compares the radius, not the diameter, with the full view, and both directions must exceed it:
// 250 pixels in a 300 by 200 view gives 0.
int SphereTooBig(double radius) {
  const ViewRect& r = GetViewRect();
  const double w = std::fabs(std::trunc(radius * C().sx));
  const double h = std::fabs(std::trunc(radius * C().sy));
  return w > std::abs(r.right - r.left) && h > std::abs(r.bottom - r.top) ? 1 : 0;
}

double FitZoomFactor(double radius) {
  const ViewRect& r = GetViewRect();
  const double side = std::min(std::abs(r.right - r.left), std::abs(r.bottom - r.top));
  // GetViewHalfSize has divided by the zoom, so multiplying by it cancels the current zoom. With
  // scale 100, radius 1.5 and a 400 by 300 view the result is 300 / 150 = 2.
  const double denominator = GetViewHalfSize() * radius * GetZoomFactor();
  return denominator > 0.0 ? side / denominator : 1.0;
}

void ZoomToFitSphere(double factor) {
  platform::win::MessageBeep(1);
  ShowStatusText(kStatusSphereZoomedToFit);
  ZoomView(factor, 0);
  // No redraw, but every atom is projected again at the new zoom.
  MarkViewChanged(false);
}

// Drops the cached sprite bitmaps and, on request, the view palettes. The scale is kept, but there
// is no cache until CheckSpriteCacheScale allocates it again.
void FreeShadingBrushes(int alsoPalettes) {
  C().slots.clear();
  C().slots.shrink_to_fit();
  if (alsoPalettes != 0) DeleteViewPalettes();
}

// Sets the scale back to 0 as well, so sprites have the minimum size until a new scale is given.
void ResetSphereSprites() { C() = SpriteCache{}; }

}  // namespace softrender
