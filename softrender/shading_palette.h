// The shading ramp of the GDI sphere renderers (concentric bands, darkest and
// largest first, optionally ending in a highlight), the colour of a band, and
// the palettes for displays that draw through a palette.
#pragma once

#include <cstdint>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_objects.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

inline constexpr int kMaxShadingBands = 64;
inline constexpr int kMaxCpkRingSetting = 32767;
// The bands used while the ring count is 0 (never set).
inline constexpr int kDefaultShadingBands = 21;

struct ShadingBand {
  double radiusFraction;   // ellipse radius as a fraction of the sphere's
  int32_t level;           // intensity of the colour's own channels
  int32_t highlightLevel;  // intensity of the other channels
};

struct ShadingState {
  ShadingBand ramp[kMaxShadingBands];
  int32_t bandCount = 0;
  int32_t rampHighlight = 0;  // the ramp in the table was built with the highlight
  int32_t cpkRingCount = 0;
  int32_t paletteDisplay = 0;
  int32_t paletteSize = 0;
  platform::gdi::PaletteHandle highlightPalette;
  platform::gdi::PaletteHandle plainShadingPalette;
  platform::gdi::PaletteHandle ditherPalette;
  platform::gdi::PaletteHandle viewPalette;
};
const ShadingState& GetShadingState();

// Fills bands 0..bands-1 for the current highlight state. A count outside
// 1..64 is held to that range; with fewer than four bands the highlight ramp
// has no bands to extrapolate from and the plain ramp is built instead.
void BuildShadingRamp(int bands);
uint32_t GetShadingBandColor(int band, int colorIndex);
// The highlight switch that applies to the current rendering method.
int GetShadingHighlight();
int GetRampHighlightState();
void SetRampHighlightState(int on);
int GetShadingBandCount();
void SetShadingBandCount(int count);

// Builds the palettes (when the display draws through one) and the ramp.
// `paletteEntries` is the display's palette size, 0 for a true-colour display.
void CreateViewPalette(int paletteEntries = 0);
int RealizeViewPaletteForeground(platform::gdi::Dc& windowDc);
int RealizeViewPaletteBackground(platform::gdi::Dc& windowDc);
platform::gdi::PaletteHandle GetViewPalette();
platform::gdi::PaletteHandle CreateViewPaletteCopy();
// Drops the three palettes (teardown).
void DeleteViewPalettes();

// The shaded renderers draw through the shading palette that matches their
// highlight switch: it becomes the view palette (the one in use before is
// unrealised). Then, when there is a view palette and the output is in
// colour, the palette-display flag is set and the view palette selected and
// realised in each of the DCs given; otherwise the flag is cleared.
void UseShadingPalette(int highlight, bool blackWhite, platform::gdi::Dc* first, platform::gdi::Dc* second);
void SetPaletteDisplay(int on);

int GetCpkNumberOfRings();
// Raises 16672 outside 0..32767; holds at most 64.
void SetCpkNumberOfRings(int count);

// The software scene and the sphere-bitmap cache read the band count here
// (GetShadingBandCount, at most kMaxShadingBands) when they draw.

// Ramp, palettes and counts back to the start (tests).
void ResetShadingState();

}  // namespace softrender
