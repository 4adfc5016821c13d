// Shading ramp, band colours and the view palettes.
#include "softrender/shading_palette.h"

#include <algorithm>
#include <cmath>

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "softrender/dither.h"
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"
#include "softrender/soft_scene.h"
#include "lexory/ids.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {


// Computes the brightness bands that shaded spheres are painted with and builds the palettes for
// displays that need one. One static state holds the ramp, its highlight switch, the band count
// and the palette handles. BuildShadingRamp fills the ramp according to the switch, and
// GetShadingBandColor turns a band and a colour index into a colour. CreateViewPalette runs both
// kinds of ramp to fill two shading palettes and adds a dither palette; UseShadingPalette later
// picks the one in use. Changing the switch or the band count does not rebuild the ramp, so
// BuildShadingRamp has to follow.
struct ShadingModule {
  ShadingState state;
};

ShadingModule& Shading() {
  static ShadingModule module;
  return module;
}

// Half away from zero, unheld: the levels are small.
int32_t RoundLevel(double v) { return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5); }

// Each band takes the brightness at its middle, on a scale from 0.3 at the rim to 1.0 at the
// centre, and the radius that belongs to it. With 7 bands, band 1 has 0.3 + 1.5 * 0.1 = 0.45,
// level 115, and radius sqrt(1 - 1.5 / 7), about 0.89. n must be at least 1.
void BuildPlainRamp(ShadingBand* ramp, int n) {
  const double c = 0.7 / n;
  for (int k = 0; k < n; ++k) {
    const double intensity = 0.3 + (k + 0.5) * c;
    ramp[k].level = RoundLevel(256.0 * intensity);
    ramp[k].highlightLevel = 0;
    ramp[k].radiusFraction = k == 0 ? 1.0 : std::sqrt(1.0 - (k + 0.5) / n);
  }
  // The midpoint rule stops short of full brightness: the last of 7 bands would get 243.
  ramp[n - 1].level = 255;
}

void BuildHighlightRamp(ShadingBand* ramp, int n) {
  // About three tenths of the bands go to the highlight: 21 bands give 6 and leave 15 without it.
  // Four bands split into 1 and 3, the fewest for which ramp[m - 3] exists.
  const int f = RoundLevel(0.3 * n);
  const int m = n - f;
  const double c = 0.637 / m;
  for (int k = 0; k < m; ++k) {
    const double intensity = 0.3 + (k + 0.5) * c;
    ramp[k].level = RoundLevel(256.0 * intensity);
    ramp[k].highlightLevel = 0;
    ramp[k].radiusFraction = k == 0 ? 1.0 : std::sqrt(1.0 - (intensity - 0.3) / 0.7);
  }
  // The transition band extrapolates the radii of the three bands before it.
  const double r = ramp[m - 3].radiusFraction + 3.0 * (ramp[m - 1].radiusFraction - ramp[m - 2].radiusFraction);
  // With r as the sine of the surface angle, 1 - 2 * r * r is the cosine of twice that angle, and
  // its 16th power is the highlight strength. With 4 bands r comes to about 0.26 and s to about
  // 0.098, which gives level 244 and highlight level 25.
  const double s = std::pow(1.0 - 2.0 * r * r, 16);
  ramp[m].radiusFraction = r;
  ramp[m].level = std::min(255, RoundLevel(256.0 * (0.3 + 0.7 * (1.0 - r * r))));
  ramp[m].highlightLevel = std::min(255, RoundLevel(256.0 * s));
  const double h = (1.0 - s) / f;
  // The remaining bands climb in even steps of strength, and the formula above is inverted to find
  // the radius for each. The max keeps a rounding error from putting a negative number under the
  // root.
  for (int k = m + 1; k < n; ++k) {
    const double q = s + (k - m) * h;
    const double rk = std::sqrt(std::max(0.0, (1.0 - std::pow(q, 1.0 / 16.0)) / 2.0));
    ramp[k].radiusFraction = rk;
    ramp[k].level = std::min(255, RoundLevel(256.0 * (0.3 + 0.7 * (1.0 - rk * rk))));
    ramp[k].highlightLevel = std::min(255, RoundLevel(256.0 * q));
  }
}

gdi::PaletteHandle MakePalette(const std::vector<gdi::PaletteEntry>& entries) {
  gdi::LogPalette log;
  log.entries = entries;
  gdi::PaletteHandle palette = gdi::CreatePalette(log);
  if (!palette) RaiseError(kErrResources);
  return palette;
}

void WriteBandEntries(std::vector<gdi::PaletteEntry>& entries, const ShadingState& s) {
  // Entries 0 to 25 hold the eight primaries and 18 greys. The bands of colour i start at 26 + (i
  // - 1) * bandCount, so with 21 bands colour 4 starts at 89 and colour 7 ends at 172.
  size_t at = 26;
  for (int i = 1; i <= 7; ++i) {
    for (int k = 0; k < s.bandCount && at < entries.size(); ++k, ++at) {
      const ShadingBand& b = s.ramp[k];
      // The same bit rule as in GetShadingBandColor; the two must agree for the colours it returns
      // to have entries here.
      entries[at].red = static_cast<uint8_t>((i & 4) ? b.level : b.highlightLevel);
      entries[at].green = static_cast<uint8_t>((i & 2) ? b.level : b.highlightLevel);
      entries[at].blue = static_cast<uint8_t>((i & 1) ? b.level : b.highlightLevel);
      entries[at].flags = 0;
    }
  }
}

}  // namespace

const ShadingState& GetShadingState() { return Shading().state; }

void BuildShadingRamp(int bands) {
  ShadingState& s = Shading().state;
  // A ring count of 0 would leave the ramp empty and divide by zero: one
  // band at least. Fewer than four bands give the highlight ramp nothing to
  // extrapolate its transition band from, so they are built plain.
  const int n = std::clamp(bands, 1, kMaxShadingBands);
  if (s.rampHighlight != 0 && n >= 4)
    BuildHighlightRamp(s.ramp, n);
  else
    BuildPlainRamp(s.ramp, n);
}

uint32_t GetShadingBandColor(int band, int colorIndex) {
  const ShadingState& s = Shading().state;
  const ShadingBand& b = s.ramp[std::clamp(band, 0, kMaxShadingBands - 1)];
  uint32_t red, green, blue;
  if (colorIndex >= 8) {
    // Colours beyond the primaries (the user colours): each channel's share
    // of the colour takes the band's level, the rest its highlight, so the
    // primaries' rule is the special case of full and empty channels.
    const uint32_t rgb = ColorIndexToRgb(colorIndex);
    // With level 200 and highlight level 50, a channel of 128 gives (128 * 200 + 127 * 50) / 255 =
    // 125.
    auto channel = [&](int shift) {
      const int c = static_cast<int>((rgb >> shift) & 0xFF);
      return static_cast<uint32_t>(std::min(255, (c * b.level + (255 - c) * b.highlightLevel) / 255));
    };
    red = channel(0);
    green = channel(8);
    blue = channel(16);
  } else if (colorIndex != 0) {
    red = static_cast<uint32_t>((colorIndex & 4) ? b.level : b.highlightLevel);
    green = static_cast<uint32_t>((colorIndex & 2) ? b.level : b.highlightLevel);
    blue = static_cast<uint32_t>((colorIndex & 1) ? b.level : b.highlightLevel);
  } else {
    // Black has no channel to scale, so it runs through dark greys: band 10 of 21 gives 10 * 72 /
    // 21 + 4, cut to 38. The max avoids dividing by a band count of 0. With the highlight on, the
    // grey is raised to at least the band's highlight level.
    const int count = std::max(1, s.bandCount);
    int32_t grey = static_cast<int32_t>(band * 72.0 / count + 4.0);
    if (s.rampHighlight != 0) grey = std::max(grey, b.highlightLevel);
    red = green = blue = static_cast<uint32_t>(grey);
  }
  uint32_t color = (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
  if (s.paletteDisplay != 0) color |= kPaletteRelativeFlag;
  return color;
}

int GetShadingHighlight() {
  const RenderingSettings& r = GetRenderingSettings();
  if (r.shadedCpk != 0 && r.renderMethod == kMethodOverlappingSpheres) return r.highlightedCpk != 0 ? 1 : 0;
  if (r.shadedBalls != 0 && (r.renderMethod == kMethodBalls || r.renderMethod == kMethodBallsAndCylinders))
    return r.highlightedBalls != 0 ? 1 : 0;
  return Shading().state.rampHighlight;
}

int GetRampHighlightState() { return Shading().state.rampHighlight; }
void SetRampHighlightState(int on) { Shading().state.rampHighlight = on != 0 ? 1 : 0; }
int GetShadingBandCount() { return Shading().state.bandCount; }
void SetShadingBandCount(int count) { Shading().state.bandCount = std::clamp(count, 0, kMaxShadingBands); }

void CreateViewPalette(int paletteEntries) {
  ShadingModule& mod = Shading();
  ShadingState& s = mod.state;
  // A ring count of 0 is a setting never made: the shading then has the
  // bands a 256-colour palette would give it, not none.
  s.bandCount = s.cpkRingCount > 0 ? s.cpkRingCount : kDefaultShadingBands;
  s.paletteSize = paletteEntries;
  s.paletteDisplay = 0;
  if (paletteEntries >= 256) {
    // A palette of 256 gives 21 bands, whatever the ring count says. One band per twelve entries
    // leaves room for the seven colours after the first 26 entries.
    s.bandCount = std::min(kMaxShadingBands, paletteEntries / 12);
    std::vector<gdi::PaletteEntry> entries(static_cast<size_t>(paletteEntries));
    for (int i = 0; i < 8; ++i) {
      entries[i].red = (i & 4) ? 255 : 0;
      entries[i].green = (i & 2) ? 255 : 0;
      entries[i].blue = (i & 1) ? 255 : 0;
    }
    for (int g = 0; g < 18; ++g) {
      const auto v = static_cast<uint8_t>(4 * (g + 1));
      entries[8 + g].red = entries[8 + g].green = entries[8 + g].blue = v;
    }
    // BuildShadingRamp reads the switch from the state, so it is set for each build and put back
    // afterwards. The table then still holds the plain bands, which is why the ramp is built once
    // more at the end of the function.
    const int keep = s.rampHighlight;
    s.rampHighlight = 1;
    BuildShadingRamp(s.bandCount);
    WriteBandEntries(entries, s);
    s.highlightPalette.reset();
    s.highlightPalette = MakePalette(entries);
    s.rampHighlight = 0;
    BuildShadingRamp(s.bandCount);
    // Overwrites the same slots, so the primaries and greys are common to both palettes.
    WriteBandEntries(entries, s);
    s.plainShadingPalette.reset();
    s.plainShadingPalette = MakePalette(entries);
    s.rampHighlight = keep;
    // The dither palette: the 216 colours the off-screen images of the
    // software scene are reduced to, then five intensities of each of the
    // eight primaries.
    DitherImageTo216(nullptr, 0, 0);
    std::vector<gdi::PaletteEntry> dither(GetDitherPalette216(), GetDitherPalette216() + kDitherColours);
    dither.reserve(256);
    // Adds 8 * 5 = 40 entries to the 216, filling 256; colour 0 contributes five black ones.
    for (int g = 0; g < 8; ++g)
      for (int v : {80, 110, 140, 170, 200})
        dither.push_back({static_cast<uint8_t>((g & 4) ? v : 0), static_cast<uint8_t>((g & 2) ? v : 0),
                          static_cast<uint8_t>((g & 1) ? v : 0), 0});
    s.ditherPalette.reset();
    s.ditherPalette = MakePalette(dither);
    s.viewPalette = s.ditherPalette;
    s.paletteDisplay = 1;
  }
  BuildShadingRamp(s.bandCount);
}

int RealizeViewPaletteForeground(gdi::Dc& windowDc) {
  ShadingModule& mod = Shading();
  if (!mod.state.viewPalette) return 0;
  gdi::PaletteHandle previous = gdi::SelectPalette(windowDc, mod.state.viewPalette, false);
  const uint32_t changed = gdi::RealizePalette(windowDc);
  // The palette found in the DC goes back as a background palette. The redraw depends on the count
  // from the first realisation, saved before this second one.
  if (previous) {
    gdi::SelectPalette(windowDc, previous, true);
    gdi::RealizePalette(windowDc);
  }
  if (changed == 0) return 0;
  RequestRedraw();
  return 1;
}

int RealizeViewPaletteBackground(gdi::Dc& windowDc) {
  ShadingModule& mod = Shading();
  if (!mod.state.viewPalette) return 0;
  gdi::PaletteHandle previous = gdi::SelectPalette(windowDc, mod.state.viewPalette, true);
  if (gdi::RealizePalette(windowDc) != 0) {
    // Adjusts the pixels already on screen to the changed system palette, so no redraw is
    // requested here.
    gdi::UpdateColors(windowDc);
    return 1;
  }
  if (previous) {
    gdi::SelectPalette(windowDc, previous, true);
    gdi::RealizePalette(windowDc);
  }
  return 0;
}

gdi::PaletteHandle GetViewPalette() { return Shading().state.viewPalette; }

// Builds a separate palette object from the entries, so the copy does not depend on
// DeleteViewPalettes. Null when there is no view palette.
gdi::PaletteHandle CreateViewPaletteCopy() {
  const ShadingState& s = Shading().state;
  if (!s.viewPalette) return nullptr;
  return MakePalette(s.viewPalette->entries);
}

void DeleteViewPalettes() {
  ShadingState& s = Shading().state;
  s.highlightPalette.reset();
  s.plainShadingPalette.reset();
  s.ditherPalette.reset();
  // This handle shares one of the palettes above, so it has to let go too before that palette can
  // be freed.
  s.viewPalette.reset();
}

void UseShadingPalette(int highlight, bool blackWhite, gdi::Dc* first, gdi::Dc* second) {
  ShadingState& s = Shading().state;
  // When no palettes have been built this is empty; the view palette then becomes empty as well
  // and the flag is cleared below.
  const gdi::PaletteHandle& wanted = highlight != 0 ? s.highlightPalette : s.plainShadingPalette;
  if (s.viewPalette != wanted) {
    if (s.viewPalette) gdi::UnrealizeObject(s.viewPalette);
    s.viewPalette = wanted;
  }
  if (!s.viewPalette || blackWhite) {
    s.paletteDisplay = 0;
    return;
  }
  s.paletteDisplay = 1;
  for (gdi::Dc* dc : {first, second}) {
    if (dc == nullptr) continue;
    gdi::SelectPalette(*dc, s.viewPalette, false);
    gdi::RealizePalette(*dc);
  }
}

void SetPaletteDisplay(int on) { Shading().state.paletteDisplay = on != 0 ? 1 : 0; }

int GetCpkNumberOfRings() { return Shading().state.cpkRingCount; }

// The count takes effect at the next CreateViewPalette, where 0 stands for the default bands. A
// setting of 100 is accepted and held as 64.
void SetCpkNumberOfRings(int count) {
  if (count < 0 || count > kMaxCpkRingSetting) RaiseError(kErrCpkRingsRange, count);
  Shading().state.cpkRingCount = std::min(count, kMaxShadingBands);
}

void ResetShadingState() {
  Shading().state = ShadingState{};
}

}  // namespace softrender
