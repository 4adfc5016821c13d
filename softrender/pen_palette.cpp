// Colour indices, the contrast table and the 64-pen palette with its stack.
#include "softrender/pen_palette.h"

#include <cstring>

#include "softrender/render_mode.h"

namespace softrender {

namespace gdi = platform::gdi;

// Rows are the background index and columns the colour index, each value stored blue, green, red
// from the high byte down, so index 1, 0xFF0000, is blue. The diagonal, where a colour meets its
// own background, holds a darker shade (0x484848 for black on black), which keeps the line
// visible.
const uint32_t ContrastColorTable[8][8] = {
    {0x484848, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF},
    {0x000000, 0x7F0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF},
    {0x000000, 0xFF0000, 0x007F00, 0x7F7F00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF},
    {0x000000, 0xFF0000, 0x007F00, 0x7F7F00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF},
    {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x00007F, 0x7F007F, 0x00FFFF, 0xFFFFFF},
    {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x00007F, 0x7F007F, 0x00FFFF, 0xFFFFFF},
    {0x000000, 0xFF0000, 0x007F00, 0x7F7F00, 0x0000FF, 0xFF00FF, 0x007F7F, 0x7F7F7F},
    {0x000000, 0xFF0000, 0x007F00, 0x7F7F00, 0x0000FF, 0xFF00FF, 0x007F7F, 0x7F7F7F},
};

namespace {

// Red, green, blue, alpha. ColorIndexToRgb takes only rows 8-14 from this table; it builds indices
// below 8 from their bits, so changing those rows does not alter its answers.
constexpr float kStartColors[kGlColorCount][4] = {
    {0.12f, 0.12f, 0.12f, 1}, {0, 0, 1, 1},   {0, 1, 0, 1},       {0, 1, 1, 1},     {1, 0, 0, 1},
    {1, 0, 1, 1},             {1, 1, 0, 1},   {1, 1, 1, 1},       {0.5f, 0.5f, 0.5f, 1},
    {0.5f, 0.25f, 0, 1},      {1, 0.5f, 0, 1}, {0, 0.5f, 1, 1},   {0, 1, 0, 1},     {0, 1, 0, 1},
    {1, 0, 1, 1},
};

// A run of pushes of one pen: repeated pushes raise the count instead of taking another of the few
// entries.
struct PenStackEntry {
  int index;
  int count;
};

struct PenPaletteState {
  float colors[kGlColorCount][4];
  gdi::PenHandle pens[kPenCount];
  PenStackEntry stack[kPenStackDepth];
  int depth = -1;
  // Distinct pushes beyond the five entries: the pen is selected, and each
  // matching pop selects the top entry's pen again.
  int overflow = 0;
  PenPaletteState() { std::memcpy(colors, kStartColors, sizeof colors); }
};

// Built at the first call, so the start colours are in place before anyone reads or changes them.
PenPaletteState& PenPalette() {
  static PenPaletteState state;
  return state;
}

int PenStyle(int index) { return (index & 16) != 0 ? gdi::PS_DOT : gdi::PS_SOLID; }

int PenWidth(int index) {
  if (index < 32) return 1;
  if (index < 48) return 3;
  return GetRenderingSettings().stickPixelWidth;
}

// Only pens 0-7 go through the contrast table. Pen 17, dotted with colour 1, becomes 17 & 15 = 1
// and gets the palette-relative primary 0x02FF0000.
uint32_t PenColor(int index) { return MapColorIndex(index, GetRenderingSettings().backgroundColor); }

// A missing pen leaves the context's present pen selected.
void Select(gdi::Dc& dc, int index) {
  gdi::PenHandle pen = GetPalettePen(index);
  if (pen) gdi::SelectObject(dc, pen);
}

}  // namespace

// This is the live table, not a copy: writing through the pointer changes the colours at once.
float (*GetGlColorTable())[4] { return PenPalette().colors; }

// An index outside the table is ignored. Pens already made keep their old colour until the palette
// is created again.
void SetGlColorTableEntry(int index, float red, float green, float blue) {
  if (index < 0 || index >= kGlColorCount) return;
  float* c = PenPalette().colors[index];
  c[0] = red;
  c[1] = green;
  c[2] = blue;
  c[3] = 1.0f;
}

void ResetGlColorTable() { std::memcpy(PenPalette().colors, kStartColors, sizeof PenPalette().colors); }

uint32_t ColorIndexToRgb(int32_t index) {
  if (index < 8) {
    // Bit 2 is red, bit 1 green and bit 0 blue: index 6 gives red and green, 0x0200FFFF.
    uint32_t red = (index & 4) ? 255 : 0;
    uint32_t green = (index & 2) ? 255 : 0;
    uint32_t blue = (index & 1) ? 255 : 0;
    return kPaletteRelativeFlag | (blue << 16) | (green << 8) | red;
  }
  if (index <= 15) {
    if (index >= kGlColorCount) return 0;
    const float* c = PenPalette().colors[index];
    // The fraction is cut off, so 0.5 gives 127. Values above 1 are not clamped but wrap in the
    // mask: 1.5 gives 382 and then 126.
    auto channel = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f)) & 0xFF; };
    return channel(c[0]) | (channel(c[1]) << 8) | (channel(c[2]) << 16);
  }
  return static_cast<uint32_t>(index);
}

uint32_t MapColorIndex(int32_t index, int32_t background) {
  if (index <= 7) return ContrastColorTable[background & 7][index & 7];
  return ColorIndexToRgb(index & 15);
}

int32_t ContrastLineColor() { return GetRenderingSettings().backgroundColor == 7 ? 0 : 7; }

int CreatePenPalette() {
  PenPaletteState& s = PenPalette();
  // The old pens are let go first, so two full sets are never held here at once.
  for (auto& pen : s.pens) pen.reset();
  for (int i = 0; i < kPenCount; ++i) {
    s.pens[i] = gdi::CreatePen(PenStyle(i), PenWidth(i), PenColor(i));
    if (!s.pens[i]) {
      DeletePenPalette();
      return 0;
    }
  }
  return 1;
}

int RecreatePenPalette() {
  DeletePenPalette();
  return CreatePenPalette();
}

void DeletePenPalette() {
  for (auto& pen : PenPalette().pens) pen.reset();
}

// The width comes from the argument, not the settings. A failure also drops pens 0-47, so the
// palette is never left partly filled.
bool RecreateStickWidthPens(int width) {
  PenPaletteState& s = PenPalette();
  for (int i = 48; i < kPenCount; ++i) s.pens[i].reset();
  for (int i = 48; i < kPenCount; ++i) {
    s.pens[i] = gdi::CreatePen(gdi::PS_SOLID, width, PenColor(i));
    if (!s.pens[i]) {
      DeletePenPalette();
      return false;
    }
  }
  return true;
}

gdi::PenHandle GetPalettePen(int index) {
  if (index < 0 || index >= kPenCount) return nullptr;
  return PenPalette().pens[index];
}

// No context is touched: the pen selected last stays selected there.
void ResetPenStack() {
  PenPalette().depth = -1;
  PenPalette().overflow = 0;
}

// Pushing 3, 3, 5 leaves the entries {3, 2} and {5, 1}, with two selections made instead of three.
void PushPen(gdi::Dc& dc, int index) {
  PenPaletteState& s = PenPalette();
  if (s.depth < 0) {
    s.depth = 0;
    s.stack[0] = {index, 1};
    Select(dc, index);
    return;
  }
  // A fully popped stack keeps its bottom entry with count 0; the next push takes that slot over.
  if (s.depth == 0 && s.stack[0].count == 0) {
    s.stack[0] = {index, 1};
    Select(dc, index);
    return;
  }
  // During overflow the top entry is not the pen selected last, so a matching index must not skip
  // the selection.
  if (s.overflow == 0 && s.stack[s.depth].index == index) {
    ++s.stack[s.depth].count;
    return;
  }
  if (s.depth + 1 >= kPenStackDepth) {
    ++s.overflow;
    Select(dc, index);
    return;
  }
  s.stack[++s.depth] = {index, 1};
  Select(dc, index);
}

void PopPen(gdi::Dc& dc) {
  PenPaletteState& s = PenPalette();
  if (s.depth < 0) return;
  if (s.overflow > 0) {
    --s.overflow;
    Select(dc, s.stack[s.depth].index);
    return;
  }
  PenStackEntry& top = s.stack[s.depth];
  if (top.count == 0) return;  // the empty bottom slot: nothing pushed
  // Earlier pushes of the same pen are still open, so it stays selected.
  if (--top.count > 0) return;
  if (s.depth == 0) return;  // the bottom entry stays, its pen selected
  --s.depth;
  Select(dc, s.stack[s.depth].index);
}

// A bottom entry popped to count 0 still answers its index, because its pen remains selected.
int GetCurrentPenIndex() {
  const PenPaletteState& s = PenPalette();
  return s.depth < 0 ? -1 : s.stack[s.depth].index;
}

int GetPenStackDepth() { return PenPalette().depth; }
int GetPenStackTopCount() { return PenPalette().depth < 0 ? 0 : PenPalette().stack[PenPalette().depth].count; }

void ResetPenPalette() {
  DeletePenPalette();
  ResetPenStack();
  ResetGlColorTable();
}

}  // namespace softrender
