// Colour indices, the contrast table, the 64 pens and their selection stack.
#include <gtest/gtest.h>

#include "platform/gdi/dc.h"
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"

namespace gdi = platform::gdi;

namespace {

class PenPaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRenderingSettings();
    ResetPenPalette();
    dc_ = gdi::CreateImageDc(8, 8);
    ASSERT_TRUE(dc_);
  }
  void TearDown() override {
    ResetPenPalette();
    ResetRenderingSettings();
  }
  // The palette index of the pen selected in the DC, -1 when it is none of them.
  int SelectedPen() {
    gdi::GdiHandle current = gdi::GetCurrentObject(*dc_, gdi::ObjectKind::Pen);
    for (int i = 0; i < kPenCount; ++i)
      if (GetPalettePen(i) && current == GetPalettePen(i)) return i;
    return -1;
  }
  gdi::DcHandle dc_;
};

}  // namespace

TEST(ColourIndices, IndexToRgbByRange) {
  struct Case {
    int32_t index;
    uint32_t rgb;
  } cases[] = {
      {0, 0x02000000},          {6, 0x0200FFFF},  // yellow: red and green, palette-relative
      {1, 0x02FF0000},          {4, 0x020000FF},
      {-2, 0x0200FFFF},         // negative values by their three low bits (-2 is 6)
      {8, 0x007F7F7F},          // grey 0.5 of the colour table gives 127
      {15, 0},                  // no table entry: black
      {0xC0C0C0, 0xC0C0C0},     // above 15: the value itself
  };
  for (const Case& c : cases) EXPECT_EQ(ColorIndexToRgb(c.index), c.rgb) << c.index;
}

TEST(ColourIndices, ContrastTableReplacesColoursThatVanish) {
  EXPECT_EQ(MapColorIndex(0, 0), 0x484848u);  // black on black becomes grey
  EXPECT_EQ(MapColorIndex(7, 7), 0x7F7F7Fu);  // white on white becomes grey
  EXPECT_EQ(MapColorIndex(2, 2), 0x007F00u);  // green on green darkened
  EXPECT_EQ(MapColorIndex(4, 0), 0x0000FFu);  // red on black unchanged
  EXPECT_EQ(MapColorIndex(23, 7), ColorIndexToRgb(7));  // larger indices ignore the background
  ResetGlColorTable();
  SetGlColorTableEntry(9, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(ColorIndexToRgb(9), 0x0000FFu);
  ResetGlColorTable();
}

TEST_F(PenPaletteTest, PensPackColourStyleAndWidth) {
  GetRenderingSettings().backgroundColor = 7;
  GetRenderingSettings().stickPixelWidth = 5;
  ASSERT_EQ(CreatePenPalette(), 1);
  struct Case {
    int index;
    int style;
    int width;
    uint32_t color;
  } cases[] = {
      {7, gdi::PS_SOLID, 1, 0x7F7F7F},  // white on white takes the contrast grey
      {23, gdi::PS_DOT, 1, 0x02FFFFFF},  // its dotted twin stays white
      {36, gdi::PS_SOLID, 3, 0x020000FF},
      {50, gdi::PS_DOT, 5, 0x0200FF00},
  };
  for (const Case& c : cases) {
    gdi::PenHandle pen = GetPalettePen(c.index);
    ASSERT_TRUE(pen) << c.index;
    EXPECT_EQ(pen->log.style, c.style) << c.index;
    EXPECT_EQ(pen->log.width, c.width) << c.index;
    EXPECT_EQ(pen->log.color, c.color) << c.index;
  }
  // A stick width change makes pens 48-63 again, solid.
  ASSERT_TRUE(RecreateStickWidthPens(0));
  EXPECT_EQ(GetPalettePen(50)->log.style, gdi::PS_SOLID);
  EXPECT_EQ(GetPalettePen(50)->log.width, 0);
  EXPECT_EQ(GetPalettePen(23)->log.style, gdi::PS_DOT);
  DeletePenPalette();
  EXPECT_FALSE(GetPalettePen(0));
}

TEST_F(PenPaletteTest, StackSelectsOnlyWhenThePenChanges) {
  ASSERT_EQ(CreatePenPalette(), 1);
  ResetPenStack();
  // Pen 5 three times: selected once, nested three deep.
  for (int i = 0; i < 3; ++i) PushPen(*dc_, 5);
  EXPECT_EQ(SelectedPen(), 5);
  EXPECT_EQ(GetPenStackTopCount(), 3);
  for (int i = 0; i < 3; ++i) PopPen(*dc_);
  EXPECT_EQ(GetPenStackDepth(), 0);
  EXPECT_EQ(GetPenStackTopCount(), 0);  // the bottom slot stays, empty
  EXPECT_EQ(SelectedPen(), 5);
  // Push 5, push 20, pop: 5 again; pop: nothing changes; the next push reuses the slot.
  PushPen(*dc_, 5);
  PushPen(*dc_, 20);
  EXPECT_EQ(SelectedPen(), 20);
  PopPen(*dc_);
  EXPECT_EQ(SelectedPen(), 5);
  PopPen(*dc_);
  PopPen(*dc_);  // nothing pushed: no change
  EXPECT_EQ(SelectedPen(), 5);
  PushPen(*dc_, 9);
  EXPECT_EQ(GetPenStackDepth(), 0);
  EXPECT_EQ(SelectedPen(), 9);
  ResetPenStack();
  PopPen(*dc_);  // a pop on an empty stack
  EXPECT_EQ(GetPenStackDepth(), -1);
  EXPECT_EQ(GetCurrentPenIndex(), -1);
}

TEST_F(PenPaletteTest, NestingDeeperThanTheStackStaysBalanced) {
  ASSERT_EQ(CreatePenPalette(), 1);
  ResetPenStack();
  const int pens[] = {1, 2, 3, 4, 5, 6, 7};
  for (int pen : pens) PushPen(*dc_, pen);
  EXPECT_EQ(SelectedPen(), 7);
  EXPECT_EQ(GetPenStackDepth(), kPenStackDepth - 1);
  PopPen(*dc_);
  PopPen(*dc_);
  EXPECT_EQ(SelectedPen(), 5);
  PopPen(*dc_);
  EXPECT_EQ(SelectedPen(), 4);
  for (int i = 0; i < 4; ++i) PopPen(*dc_);
  EXPECT_EQ(GetPenStackDepth(), 0);
  EXPECT_EQ(SelectedPen(), 1);
}
