// The view's colours: colour indices, the RGBA colour table of the OpenGL
// view, the contrast table that keeps colours visible against the
// background, and the 64 pens that every GDI drawing of the view takes its
// lines from, with the small selection stack through which nested drawing
// code selects them.
//
// Pen index = colour index in the low four bits; 16-31 dotted, 32-47 three
// pixels wide, 48-63 the stick pixel width.
#pragma once

#include <cstdint>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_objects.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

inline constexpr int kPenCount = 64;
inline constexpr int kPenStackDepth = 5;
inline constexpr int kGlColorCount = 15;
// Colour values carrying this flag are matched against a realised palette.
inline constexpr uint32_t kPaletteRelativeFlag = 0x02000000;

// The view's RGBA colours, 0..1, by colour index 0-14 (8-11 the user colours).
float (*GetGlColorTable())[4];
void SetGlColorTableEntry(int index, float red, float green, float blue);
// The start values of the table.
void ResetGlColorTable();

// 8 x 8 COLORREFs by background (row) and colour index (column).
extern const uint32_t ContrastColorTable[8][8];

// Index to COLORREF: 0-7 palette-relative primaries, 8-15 the colour table
// (15 black), above 15 the value itself.
uint32_t ColorIndexToRgb(int32_t index);
// Indices up to 7 through the contrast table of the background, others
// ColorIndexToRgb(index & 15).
uint32_t MapColorIndex(int32_t index, int32_t background);

// The colour index of dotted view lines such as hydrogen bonds: black on a
// white background, else white.
int32_t ContrastLineColor();

// The pens. Colours follow MapColorIndex with the current background of the
// rendering settings. 1 on success; 0 after a pen could not be made, with
// every pen deleted.
int CreatePenPalette();
int RecreatePenPalette();
void DeletePenPalette();
// Pens 48-63 alone again, solid, of `width` (a stick width change); false
// (and the whole palette deleted) when a pen cannot be made.
bool RecreateStickWidthPens(int width);
platform::gdi::PenHandle GetPalettePen(int index);

// The selection stack.
void ResetPenStack();
void PushPen(platform::gdi::Dc& dc, int index);
void PopPen(platform::gdi::Dc& dc);
// The pen index of the top entry; -1 on an empty stack.
int GetCurrentPenIndex();
// Depth of the stack (-1 empty) and the count of the top entry (tests).
int GetPenStackDepth();
int GetPenStackTopCount();

// Pens, stack and colour table back to the start (tests).
void ResetPenPalette();

}  // namespace softrender
