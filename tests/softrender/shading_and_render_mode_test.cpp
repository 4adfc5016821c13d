// The shading ramp, band colours, palettes, render mode and rendering defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/error_frames.h"
#include "core/string_library.h"
#include "softrender/gl_scene_record.h"
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"
#include "softrender/shading_palette.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace {

class ShadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    ResetErrorFrames();
    test_support::RecordErrorReports([](MessageKind, int32_t, const char*) {});
    ResetShadingState();
    ResetRenderingSettings();
  }
  void TearDown() override {
    ResetShadingState();
    ResetRenderingSettings();
    test_support::RecordErrorReports(nullptr);
    ResetErrorFrames();
    CloseStringLibrary();
  }
  static const ShadingBand& Band(int k) { return GetShadingState().ramp[k]; }
};

int32_t ErrorOf(void (*f)(int), int argument) {
  int32_t id = 0;
  ErrorFrame frame;
  try {
    f(argument);
  } catch (const NumberedError& e) {
    id = e.id;
  }
  PopErrorFrame(1);
  return id;
}

}  // namespace

TEST_F(ShadingTest, PlainRampBrightensAndShrinks) {
  SetRampHighlightState(0);
  BuildShadingRamp(21);
  EXPECT_EQ(Band(0).level, 81);
  EXPECT_DOUBLE_EQ(Band(0).radiusFraction, 1.0);
  EXPECT_DOUBLE_EQ(Band(1).radiusFraction, std::sqrt(1.0 - 1.5 / 21));
  EXPECT_EQ(Band(20).level, 255);
  for (int k = 1; k < 21; ++k) {
    EXPECT_GE(Band(k).level, Band(k - 1).level) << k;
    EXPECT_LT(Band(k).radiusFraction, Band(k - 1).radiusFraction) << k;
    EXPECT_EQ(Band(k).highlightLevel, 0);
  }
}

TEST_F(ShadingTest, HighlightRampHasDiffuseTransitionAndHighlightBands) {
  SetRampHighlightState(1);
  BuildShadingRamp(21);
  // Six highlight bands (0.3 x 21 rounded), fifteen diffuse ones.
  const double c = 0.637 / 15;
  for (int k = 0; k < 15; ++k) {
    EXPECT_EQ(Band(k).level, static_cast<int>(256 * (0.3 + (k + 0.5) * c) + 0.5)) << k;
    EXPECT_EQ(Band(k).highlightLevel, 0) << k;
  }
  const double r = Band(12).radiusFraction + 3 * (Band(14).radiusFraction - Band(13).radiusFraction);
  EXPECT_DOUBLE_EQ(Band(15).radiusFraction, r);
  EXPECT_GT(Band(15).highlightLevel, 0);
  for (int k = 16; k < 21; ++k) {
    EXPECT_GT(Band(k).highlightLevel, Band(k - 1).highlightLevel) << k;
    EXPECT_LE(Band(k).level, 255);
  }
}

TEST_F(ShadingTest, DegenerateBandCountsStayInTheTable) {
  // No bands, and fewer than the highlight ramp extrapolates from: plain
  // ramps of at least one band, never a division by zero.
  for (int n : {0, 1, 2, 3}) {
    SetRampHighlightState(1);
    BuildShadingRamp(n);
    EXPECT_EQ(Band(std::max(n, 1) - 1).level, 255) << n;
  }
  SetShadingBandCount(0);
  EXPECT_EQ(GetShadingBandColor(0, 0) & 0xFF, 4u);
  BuildShadingRamp(500);
  EXPECT_EQ(Band(kMaxShadingBands - 1).level, 255);
}

TEST_F(ShadingTest, BandColoursFollowTheChannelBits) {
  SetRampHighlightState(0);
  SetShadingBandCount(21);
  BuildShadingRamp(21);
  const uint32_t red = GetShadingBandColor(0, 4);
  EXPECT_EQ(red, 81u);  // red channel at the band's level, the others at 0, no palette flag
  const uint32_t cyan = GetShadingBandColor(20, 3);
  EXPECT_EQ(cyan, (255u << 8) | (255u << 16));
  // Colour 0 is a grey ramp from 4 up to under 76.
  EXPECT_EQ(GetShadingBandColor(0, 0), 0x040404u);
  EXPECT_EQ(GetShadingBandColor(20, 0) & 0xFF, static_cast<uint32_t>(20 * 72.0 / 21 + 4));
}

TEST_F(ShadingTest, CpkRingCountIsHeldToTheTable) {
  SetCpkNumberOfRings(100);
  EXPECT_EQ(GetCpkNumberOfRings(), 64);
  SetCpkNumberOfRings(12);
  EXPECT_EQ(GetCpkNumberOfRings(), 12);
  EXPECT_EQ(ErrorOf(SetCpkNumberOfRings, -1), kErrCpkRingsRange);
  EXPECT_EQ(ErrorOf(SetCpkNumberOfRings, 40000), kErrCpkRingsRange);
  EXPECT_EQ(GetCpkNumberOfRings(), 12);
}

TEST_F(ShadingTest, PaletteDisplayHoldsEveryBandOfEveryColour) {
  SetCpkNumberOfRings(10);
  CreateViewPalette(0);
  EXPECT_EQ(GetShadingState().paletteDisplay, 0);
  EXPECT_FALSE(GetViewPalette());
  EXPECT_EQ(GetShadingBandCount(), 10);

  CreateViewPalette(256);
  const ShadingState& s = GetShadingState();
  EXPECT_EQ(s.paletteDisplay, 1);
  EXPECT_EQ(s.bandCount, 21);
  ASSERT_TRUE(s.plainShadingPalette);
  const auto& entries = s.plainShadingPalette->entries;
  ASSERT_EQ(entries.size(), 256u);
  EXPECT_EQ(entries[4].red, 255);  // primaries first
  EXPECT_EQ(entries[8].red, 4);    // then the greys
  EXPECT_EQ(entries[25].red, 72);
  // Colour 1 (blue), band 0 at entry 26: blue at the band level.
  EXPECT_EQ(entries[26].blue, 81);
  EXPECT_EQ(entries[26].red, 0);
  EXPECT_EQ(entries[172].red, 255);  // colour 7, last band
  for (size_t i = 173; i < 256; ++i) EXPECT_EQ(entries[i], platform::gdi::PaletteEntry{}) << i;
  EXPECT_EQ(s.viewPalette, s.ditherPalette);
  EXPECT_EQ(GetShadingBandColor(0, 4) & 0xFF000000u, kPaletteRelativeFlag);
  platform::gdi::PaletteHandle copy = CreateViewPaletteCopy();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, GetViewPalette());
  EXPECT_EQ(copy->entries, GetViewPalette()->entries);
}

TEST_F(ShadingTest, HighlightSwitchFollowsTheMethod) {
  RenderingSettings& r = GetRenderingSettings();
  SetRampHighlightState(0);
  struct Case {
    int32_t method, shadedBalls, highlightedBalls, shadedCpk, highlightedCpk, expected;
  } cases[] = {
      {kMethodOverlappingSpheres, 0, 0, 1, 1, 1}, {kMethodOverlappingSpheres, 1, 1, 0, 1, 0},
      {kMethodBalls, 1, 1, 0, 0, 1},              {kMethodBallsAndCylinders, 1, 0, 1, 1, 0},
      {kMethodSticks, 1, 1, 1, 1, 0},  // the ramp's own state
  };
  for (const Case& c : cases) {
    r.renderMethod = c.method;
    r.shadedBalls = c.shadedBalls;
    r.highlightedBalls = c.highlightedBalls;
    r.shadedCpk = c.shadedCpk;
    r.highlightedCpk = c.highlightedCpk;
    EXPECT_EQ(GetShadingHighlight(), c.expected) << c.method;
  }
}

TEST(RenderMode, ReportsOnlyLightBackgroundChanges) {
  ResetRenderingSettings();
  GlScene scene{};
  scene.backgroundIndex = -1;
  SetGlSceneRecord(&scene);
  EXPECT_EQ(SetRenderMode(0), 0);  // the first dark frame: no change
  EXPECT_EQ(scene.backgroundIndex, 0);
  scene.listsValid = 1;
  EXPECT_EQ(SetRenderMode(0), 0);  // same colour: nothing touched
  EXPECT_EQ(scene.listsValid, 1);
  EXPECT_EQ(SetRenderMode(7), 1);  // to white
  EXPECT_EQ(scene.listsValid, 0);
  EXPECT_EQ(scene.lightBackground, 1);
  scene.listsValid = 1;
  EXPECT_EQ(SetRenderMode(6), 0);  // white to yellow: lists stale, no report
  EXPECT_EQ(scene.listsValid, 0);
  EXPECT_EQ(SetRenderMode(0), 1);  // to black
  SetGlSceneRecord(nullptr);
  ResetRenderingSettings();
}

TEST(RenderMode, FirstLightFrameReports) {
  ResetRenderingSettings();
  GlScene scene{};
  scene.backgroundIndex = -1;
  SetGlSceneRecord(&scene);
  EXPECT_EQ(SetRenderMode(7), 1);
  SetGlSceneRecord(nullptr);
  ResetRenderingSettings();
}

TEST(RenderMode, ShadingDefaultsFillTheSnapshot) {
  ResetRenderingSettings();
  RenderingSettings& r = GetRenderingSettings();
  r.renderMethod = kMethodBalls;
  r.stickPixelWidth = 3;
  r.viewFlags = 0x0C;
  r.shadedBalls = 1;
  r.highlightedCpk = 1;
  ResetShadingDefaults();
  EXPECT_EQ(r.shadedBalls, 0);
  EXPECT_DOUBLE_EQ(r.ballsCylindersRadius, 0.4);
  EXPECT_DOUBLE_EQ(r.cylindersRadius, 0.7);
  EXPECT_DOUBLE_EQ(r.ballsRadius, 1.0);
  const LastRenderingSnapshot& s = r.lastRendering;
  EXPECT_EQ(s.method, kMethodBalls);
  EXPECT_EQ(s.stickWidth, 3);
  EXPECT_EQ(s.viewFlags, 0x0C);
  EXPECT_EQ(s.shadedBalls, 0);
  EXPECT_EQ(s.highlightedCpk, 1);
  EXPECT_DOUBLE_EQ(s.cylindersRadius, 0.7);
  static_assert(sizeof(LastRenderingSnapshot) == 14 * 4);
  ResetRenderingSettings();
}
