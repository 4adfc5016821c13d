// Gamma palette and dithering of the off-screen image.
#include "softrender/dither.h"

#include <algorithm>
#include <cmath>

namespace softrender {

// Reduces a 24-bit image in place to a colour cube of evenly spaced levels. The reduction first
// builds the palette and three lookup tables, then picks a level per channel by an ordered
// threshold and passes the error on to pixels not yet visited. Finally it copies the palette into
// one static table, which the getter hands out and the next reduction overwrites.
const int OrderedDitherMatrix[4][4] = {{0, 14, 3, 13}, {11, 5, 8, 6}, {12, 2, 15, 1}, {7, 9, 4, 10}};

namespace {

platform::gdi::PaletteEntry* Palette216() {
  // Static storage starts zeroed, so the entries are black until the first reduction.
  static platform::gdi::PaletteEntry table[kDitherColours];
  return table;
}

}  // namespace

void InitDibHeader(platform::gdi::BitmapInfoHeader* header, const int32_t rect[4]) {
  *header = platform::gdi::BitmapInfoHeader{};
  header->size = 40;
  header->width = rect[2] - rect[0];
  header->height = rect[3] - rect[1];
  header->planes = 1;
  header->bitCount = 24;
  header->compression = platform::gdi::BI_RGB;
  // Rows are padded to four bytes: width 5 needs 15 bytes and gives 151 / 8 = 18, masked down to
  // 16. The 64-bit arithmetic keeps wide rows from overflowing.
  const int64_t rowBytes = ((static_cast<int64_t>(header->width) * 24 + 31) / 8) & ~int64_t{3};
  header->sizeImage = static_cast<uint32_t>(rowBytes * header->height);
}

void CreateGammaPalette(double gamma, int levels, int (*palette)[3], int quotient[256], int remainder[256],
                        int thresholds[256]) {
  int lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<int>(std::pow(i / 255.0, 1.0 / gamma) * 255.0 + 0.5);
  // levels must be at least 2, or this divides by zero; 6 levels give a step of 51.
  const double step = 255.0 / (levels - 1);
  const int total = levels * levels * levels;
  for (int e = 0; e < total; ++e) {
    // The entry number is read in base levels, first channel fastest. With 6 levels, entry 47 has
    // digits 5, 1, 1 and so the values 255, 51, 51 before gamma.
    palette[e][0] = lut[static_cast<int>(step * (e % levels) + 0.5)];
    palette[e][1] = lut[static_cast<int>(step * ((e / levels) % levels) + 0.5)];
    palette[e][2] = lut[static_cast<int>(step * ((e / (levels * levels)) % levels) + 0.5)];
  }
  BuildDitherTables(step, quotient, remainder, thresholds);
}

void BuildDitherTables(double step, int quotient[256], int remainder[256], int thresholds[256]) {
  for (int i = 0; i < 256; ++i) {
    quotient[i] = static_cast<int>(i / step);
    remainder[i] = i - static_cast<int>(quotient[i] * step);
  }
  // Inexact steps could leave a remainder at 255; zero keeps it from being raised past its
  // quotient.
  remainder[255] = 0;
  // Thresholds stay below the step: for 51, k is 3.125, and r = 5, s = 6 gives 3.125 * (8 + 5 /
  // 16) + 0.5, cut to 26.
  const double k = (step - 1.0) / 16.0;
  for (int r = 0; r < 16; ++r)
    for (int s = 0; s < 16; ++s)
      thresholds[16 * r + s] =
          static_cast<int>(k * (OrderedDitherMatrix[r % 4][s % 4] + OrderedDitherMatrix[r / 4][s / 4] / 16.0) + 0.5);
}

void DitherImageTo216(uint8_t* bits, int32_t width, int32_t height) {
  int palette[kDitherColours][3];
  int quotient[256], remainder[256], thresholds[256];
  CreateGammaPalette(1.0, kDitherLevels, palette, quotient, remainder, thresholds);
  if (bits != nullptr && width > 0 && height > 0) {
    const int64_t row = ((static_cast<int64_t>(width) * 3 + 3) / 4) * 4;
    auto spread = [](uint8_t* target, int share) {
      *target = static_cast<uint8_t>(std::clamp(*target + share, 0, 255));
    };
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* pixel = bits + y * row + 3 * static_cast<int64_t>(x);
        const int t = thresholds[16 * (x % 16) + (y % 16)];
        int level[3];
        // With step 51, value 130 has quotient 2 and remainder 28. A threshold of 26 raises it to
        // level 3, or 153, an error of -23, which spreads as -10 right and -4, -7, -1 in the next
        // row.
        for (int c = 0; c < 3; ++c) level[c] = remainder[pixel[c]] > t ? quotient[pixel[c]] + 1 : quotient[pixel[c]];
        const int index = (level[2] * kDitherLevels + level[1]) * kDitherLevels + level[0];
        for (int c = 0; c < 3; ++c) {
          const int old = pixel[c];
          pixel[c] = static_cast<uint8_t>(palette[index][c]);
          const int e = old - pixel[c];
          if (e == 0) continue;
          // The edge tests keep error out of the row padding and the neighbouring rows.
          if (x < width - 1) spread(pixel + 3 + c, 7 * e / 16);
          if (y < height - 1) {
            uint8_t* below = pixel + row + c;
            if (x > 0) spread(below - 3, 3 * e / 16);
            spread(below, 5 * e / 16);
            if (x < width - 1) spread(below + 3, e / 16);
          }
        }
      }
    }
  }
  platform::gdi::PaletteEntry* table = Palette216();
  for (int e = 0; e < kDitherColours; ++e)
    table[e] = {static_cast<uint8_t>(palette[e][0]), static_cast<uint8_t>(palette[e][1]),
                static_cast<uint8_t>(palette[e][2]), 0};
}

const platform::gdi::PaletteEntry* GetDitherPalette216() { return Palette216(); }

}  // namespace softrender
