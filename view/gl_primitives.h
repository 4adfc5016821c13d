// The shared unit display lists of the OpenGL view (cylinders, cones,
// truncated cones, disks), the bitmap fonts of labels and atom markers, and
// text drawn through the font lists. Each solid exists in a moving (pass 0)
// and a resting (pass 1) variant with slice counts from the detail factors.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_objects.h"
#include "view/view_namespace.h"

namespace view {

inline constexpr uint32_t kFontListBase = 128;
inline constexpr uint32_t kMarkerFontListBase = 256;
inline constexpr int kFontGlyphCount = 128;
inline constexpr int kMaxGlTextLength = 127;
inline constexpr int kMarkerGlyphSize = 15;

struct PrimitiveSlices {
  int32_t largeSphere = 21;
  int32_t smallSphere = 15;
  int32_t shortSlices = 8;
  int32_t drawStyle = 2;
};

struct PrimitiveLists {
  uint32_t shortCylinder[2] = {0, 0};
  uint32_t longCylinder[2] = {0, 0};
  uint32_t cone[2] = {0, 0};
  uint32_t frustum[2] = {0, 0};
  uint32_t outerDisk = 0;
  uint32_t innerDisk = 0;
  PrimitiveSlices slices[2];  // 0 moving, 1 resting
  bool computed = false;
  bool fontsMade = false;
};
const PrimitiveLists& GetPrimitiveLists();

// Slice counts from the detail factors (truncated products); also the unit
// spheres' counts and draw styles.
void ComputePrimitiveSlices();
void BuildConeLists(int force);
void BuildFrustumLists(int force);
void BuildCylinderLists(int force);
void BuildDiskLists(int force);
// Both fonts (lists 128 + c and 256 + c) and the three marker glyphs.
void BuildFontLists();
// The font the label lists are rasterised from.
void SetLabelFont(const platform::gdi::LogFont& font);

// The marker glyph rows ("o", "p", "O"), bottom row first as drawn.
const uint16_t* GetMarkerGlyphRows(char glyph);

void BeginGlPrimitive(int code);
void EndGlPrimitive(int code);
// Draws at most 127 characters with the first font at (x, y - 0.05, z).
void DrawGlText(const char* text, double x, double y, double z);
// A lit sphere marker of the pen's material, scaled by radius.
void DrawGlPointSphere(double x, double y, double z, int pen, double radius, int pass);
// The quality page's Apply: slices, spheres, cylinders and cones again.
void RebuildPrimitivesAfterQualityChange();

// Forgets the list names (tests; the lists die with their context).
void ResetGlPrimitives();

}  // namespace view
