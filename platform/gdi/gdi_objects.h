// Drawing objects: pens, brushes, fonts, palettes and bitmaps.
//
// Objects are shared: a device context keeps a reference to what is selected
// into it, so deleting (dropping) a handle that is still selected somewhere
// never leaves the context with a dangling object. SelectObject answers the
// object of the same kind that was selected before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace platform::gdi {

class Dc;

enum class ObjectKind { Pen, Brush, Font, Palette, Bitmap };

class GdiObject {
 public:
  explicit GdiObject(ObjectKind kind) : kind_(kind) {}
  virtual ~GdiObject();
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  ObjectKind Kind() const { return kind_; }
  bool IsStock() const { return stock_; }
  void MarkStock() { stock_ = true; }

 private:
  ObjectKind kind_;
  bool stock_ = false;
};

using GdiHandle = std::shared_ptr<GdiObject>;

struct LogPen {
  int style = PS_SOLID;
  int width = 0;  // 0 and 1: one pixel whatever the mapping
  ColorRef color = 0;
};

class Pen : public GdiObject {
 public:
  explicit Pen(const LogPen& log) : GdiObject(ObjectKind::Pen), log(log) {}
  const LogPen log;
};

struct LogBrush {
  int style = BS_SOLID;
  ColorRef color = 0;
};

class Brush : public GdiObject {
 public:
  explicit Brush(const LogBrush& log) : GdiObject(ObjectKind::Brush), log(log) {}
  const LogBrush log;
};

struct LogFont {
  std::int32_t height = 0;  // < 0: character height in pixels; > 0: cell height; 0: default
  std::int32_t width = 0;
  std::int32_t escapement = 0;
  std::int32_t orientation = 0;
  std::int32_t weight = FW_NORMAL;
  std::uint8_t italic = 0;
  std::uint8_t underline = 0;
  std::uint8_t strikeOut = 0;
  std::uint8_t charSet = ANSI_CHARSET;
  std::uint8_t outPrecision = 0;
  std::uint8_t clipPrecision = 0;
  std::uint8_t quality = 0;
  std::uint8_t pitchAndFamily = 0;
  std::string faceName;  // at most 31 characters are kept
};

class Font : public GdiObject {
 public:
  explicit Font(const LogFont& log) : GdiObject(ObjectKind::Font), log(log) {}
  const LogFont log;
};

struct PaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// A logical palette: a colour table. The surfaces are true colour, so
// realising a palette maps nothing; palette-index colours look their entry up.
struct LogPalette {
  std::uint16_t version = 0x300;
  std::vector<PaletteEntry> entries;
};

class Palette : public GdiObject {
 public:
  explicit Palette(std::vector<PaletteEntry> entries)
      : GdiObject(ObjectKind::Palette), entries(std::move(entries)) {}
  std::vector<PaletteEntry> entries;
};

struct BitmapInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t widthBytes = 0;  // bytes per row of GetBitmapBits: padded to 16 bits
  std::uint16_t planes = 1;
  std::uint16_t bitsPixel = 0;  // 1 for monochrome bitmaps, 24 for DIB sections, 32 otherwise
};

// A bitmap: monochrome (1 bit per pixel, black and white) or colour. The
// pixels live in a private image; DIB sections also hand out their bits.
class Bitmap : public GdiObject {
 public:
  struct Impl;
  explicit Bitmap(std::unique_ptr<Impl> impl);
  ~Bitmap() override;
  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

using PenHandle = std::shared_ptr<Pen>;
using BrushHandle = std::shared_ptr<Brush>;
using FontHandle = std::shared_ptr<Font>;
using PaletteHandle = std::shared_ptr<Palette>;
using BitmapHandle = std::shared_ptr<Bitmap>;

PenHandle CreatePen(int style, int width, ColorRef color);
BrushHandle CreateSolidBrush(ColorRef color);
BrushHandle CreateBrushIndirect(const LogBrush& log);
FontHandle CreateFontIndirect(const LogFont& log);
// The usual short form: height (as in LogFont), face, weight and italic.
FontHandle CreateFont(std::int32_t height, const std::string& faceName, int weight = FW_NORMAL,
                      bool italic = false);
// Null when the palette has no entries.
PaletteHandle CreatePalette(const LogPalette& log);

// The shared stock objects; null for an unknown number.
GdiHandle GetStockObject(int which);

// Drops the handle. Stock objects and objects still selected somewhere stay
// alive; answers false for a null handle.
template <class T>
bool DeleteObject(std::shared_ptr<T>& handle) {
  const bool had = handle != nullptr;
  handle.reset();
  return had;
}

// Palettes.
std::uint32_t GetPaletteEntries(const Palette& palette, std::uint32_t start, std::uint32_t count,
                                PaletteEntry* out);
std::uint32_t SetPaletteEntries(Palette& palette, std::uint32_t start, std::uint32_t count,
                                const PaletteEntry* in);
// Index of the entry nearest to the colour (squared RGB distance, first wins).
std::uint32_t GetNearestPaletteIndex(const Palette& palette, ColorRef color);
bool UnrealizeObject(const GdiHandle& object);

// Bitmaps. CreateBitmap takes 1 bit per pixel (rows padded to 16 bits, the
// leftmost pixel in the high bit, 1 white) or 32 bits per pixel (blue, green,
// red, unused); `bits` may be null for a black bitmap. Null on a bad size or
// depth.
BitmapHandle CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel,
                          const void* bits);
BitmapInfo GetBitmapInfo(const Bitmap& bitmap);
// Copies the bitmap's rows in the CreateBitmap layout; answers the bytes copied.
std::int32_t GetBitmapBits(const Bitmap& bitmap, std::int32_t maxBytes, void* out);
std::int32_t SetBitmapBits(Bitmap& bitmap, std::int32_t bytes, const void* in);

// Direct access to the pixels of a DIB section: bottom-up rows of blue, green,
// red bytes, each row padded to 4 bytes. Drawing calls on the bitmap and
// further writes through the pointer see each other; after drawing with the
// device context ask for the pointer again before reading.
std::uint8_t* DibSectionBits(Bitmap& bitmap);
std::int32_t DibSectionStride(const Bitmap& bitmap);  // 0 when not a DIB section

}  // namespace platform::gdi
