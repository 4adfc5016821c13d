// Device-independent bitmaps: the 40-byte info header, packed DIBs (header,
// colour table, rows) and BMP files.
//
// Headers are serialised field by field in little-endian order, so the bytes
// on disk do not depend on the compiler's layout of the structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/gdi_objects.h"

namespace platform::gdi {

struct BitmapInfoHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;  // > 0 bottom-up rows, < 0 top-down
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = BI_RGB;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "the info header is 40 bytes on disk");
constexpr std::size_t kBitmapInfoHeaderBytes = 40;

struct BitmapFileHeader {
  std::uint16_t type = 0x4D42;  // "BM"
  std::uint32_t size = 0;       // whole file
  std::uint16_t reserved1 = 0;
  std::uint16_t reserved2 = 0;
  std::uint32_t offBits = 0;    // from the file start to the rows
};
constexpr std::size_t kBitmapFileHeaderBytes = 14;

struct RgbQuad {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t reserved = 0;
};
static_assert(sizeof(RgbQuad) == 4, "a colour table entry is 4 bytes");

void WriteInfoHeader(const BitmapInfoHeader& header, std::uint8_t* out40);
BitmapInfoHeader ReadInfoHeader(const std::uint8_t* in40);
void WriteFileHeader(const BitmapFileHeader& header, std::uint8_t* out14);
BitmapFileHeader ReadFileHeader(const std::uint8_t* in14);

// Bytes per row of a DIB: padded to 4 bytes.
std::int32_t DibStride(std::int32_t width, int bitCount);

// A packed DIB: the info header, its colour table and the rows, in one block.
using PackedDib = std::vector<std::uint8_t>;

// A checked view into a packed DIB (or the DIB part of a BMP file).
struct DibView {
  BitmapInfoHeader header;
  std::vector<RgbQuad> colors;         // 2, 16 or 256 entries for 1, 4, 8 bits
  std::span<const std::uint8_t> bits;  // the rows
  std::int32_t stride = 0;
};

// Checks sizes, depth (1, 4, 8, 24 or 32 bits, uncompressed, or a 12-byte core
// header) and lengths before trusting them. On failure answers false and says
// why in `error`.
bool ParseDib(std::span<const std::uint8_t> dib, DibView* view, std::string* error);

// Colour (0x00RRGGBB) of pixel x of top-down row y of a parsed DIB.
std::uint32_t DibPixelRgb(const DibView& view, std::int32_t x, std::int32_t y);

// The bitmap's pixels as a packed DIB: monochrome bitmaps as 1 bit with a
// black and white colour table, colour bitmaps as 24 bits, bottom-up, with
// sizeImage set. `bitCount` 0 keeps the bitmap's own depth.
PackedDib PackBitmapAsDib(const Bitmap& bitmap, int bitCount = 0);

// A new colour bitmap holding the DIB's picture; null when the DIB is bad.
BitmapHandle CreateBitmapFromDib(std::span<const std::uint8_t> dib, std::string* error = nullptr);

// BMP files: the 14-byte file header followed by the packed DIB. The write is
// atomic: an old file is replaced only by a complete new one.
bool WriteBmpFile(const std::string& path, std::span<const std::uint8_t> packedDib,
                  std::string* error = nullptr);
// Reads a BMP file into a packed DIB (without the file header), checking the
// header fields against the file's length.
bool ReadBmpFile(const std::string& path, PackedDib* dib, BitmapFileHeader* fileHeader,
                 std::string* error = nullptr);

}  // namespace platform::gdi
