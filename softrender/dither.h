// The off-screen image of a software frame on a palette display: its header,
// the 216-colour palette (6 levels per channel) with its gamma table, and the
// reduction of a 24-bit image to that palette by an ordered threshold per
// pixel combined with error diffusion to the neighbours.
#pragma once

#include <cstdint>

#include "platform/gdi/dib.h"
#include "platform/gdi/gdi_objects.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

inline constexpr int kDitherLevels = 6;
inline constexpr int kDitherColours = kDitherLevels * kDitherLevels * kDitherLevels;

// The fixed ordered-dither matrix of the program.
extern const int OrderedDitherMatrix[4][4];

// A 24-bit bottom-up header for the rectangle (left, top, right, bottom).
void InitDibHeader(platform::gdi::BitmapInfoHeader* header, const int32_t rect[4]);
// levels^3 palette entries (red, green, blue) and the three tables.
void CreateGammaPalette(double gamma, int levels, int (*palette)[3], int quotient[256], int remainder[256],
                        int thresholds[256]);
void BuildDitherTables(double step, int quotient[256], int remainder[256], int thresholds[256]);
// Reduces the bottom-up rows (c0, c1, c2 per pixel) in place and rewrites the
// shared palette table; with null bits only the table is rewritten.
void DitherImageTo216(uint8_t* bits, int32_t width, int32_t height);
// The 216 colours of the last reduction.
const platform::gdi::PaletteEntry* GetDitherPalette216();

}  // namespace softrender
