// The Rendering Options property sheet: the rendering method and the sizes
// and switches of each drawing style. Five pages with OpenGL off, eight with
// it on. Every page copies the current values when it is made, edits a
// pending copy, stores it on OK and puts the copy back on Cancel.
//
// Track bars and values convert both ways through one scale per bar, so a
// value the user does not move is stored back exactly as it was.
#pragma once

#include <cstdint>

#include "platform/win/window_types.h"
#include "view/view_namespace.h"

namespace view {

// Page dialogs.
inline constexpr int kRenderingMethodPage = 37;
inline constexpr int kSticksPage = 82;
inline constexpr int kBallsPage = 83;
inline constexpr int kCylindersPage = 84;
inline constexpr int kSpheresPage = 85;
inline constexpr int kRibbonPage = 154;
inline constexpr int kVectorLinePage = 155;
inline constexpr int kBallsGlPage = 156;
inline constexpr int kCylindersGlPage = 157;
inline constexpr int kTubesPage = 160;
inline constexpr int kQualityPage = 163;

// Controls.
inline constexpr int kPageTrackBar = 4120;        // the page's (first) track bar
inline constexpr int kPageSecondTrackBar = 4121;  // quality: static image
inline constexpr int kPageDefault = 4138;         // Default buttons
// Rendering Method page: methods 4096-4103, secondary structure 4128-4136.
inline constexpr int kAddDots = 4137;
inline constexpr int kUseOpenGl = 4112;
// Sticks page check boxes.
inline constexpr int kStereoBox = 4105;
inline constexpr int kPerspectiveBox = 4106;
inline constexpr int kRibbonsBox = 4107;
inline constexpr int kWedgesBox = 4108;
inline constexpr int kIrVectorsBox = 4109;
inline constexpr int kGradientsBox = 4110;
// Balls pages.
inline constexpr int kVdwScalingBox = 4098;
inline constexpr int kBallsShadingBox = 4103;
inline constexpr int kBallsHighlightBox = 4105;
// Cylinders pages.
inline constexpr int kUniformColors = 4101;
inline constexpr int kColorByElement = 4102;
// Overlapping Spheres page.
inline constexpr int kSpheresShadingBox = 4104;
inline constexpr int kSpheresHighlightBox = 4106;
// Ribbon page: four track bars from kPageTrackBar, and the closed switch.
inline constexpr int kHelixClosedBox = 4104;

// A track bar's scale: value = position / 25 x `span` (span 1 for ball and
// cylinder sizes, 2 for factors around 1.0); the ribbon bars run 0..26 with
// value = position / 13.
struct TrackScale {
  int maximum;
  double perPosition;
};
inline constexpr TrackScale kSizeScale{25, 1.0 / 25};
inline constexpr TrackScale kFactorScale{25, 2.0 / 25};
inline constexpr TrackScale kRibbonScale{26, 1.0 / 13};
int TrackPositionOf(double value, TrackScale scale);
double TrackValueOf(int position, TrackScale scale);
// The stick width bar: 1..25, width 0 shown as 1 and 1 stored as 0.
int StickWidthPosition(int32_t width);
int32_t StickWidthOf(int position);

// The extra switches and factors the sheet edits beyond the display variables.
struct RibbonFactors {
  double helixRadius = 1.0;
  double sheetThickness = 1.0;
  double sheetWidth = 1.0;
  double coilRadius = 1.0;
  bool helixClosed = true;
};
RibbonFactors& GetRibbonFactors();
// The ribbon builder keeps its own copy of the factors: this hands it the
// current ones (after the ribbon page's OK or Cancel, and at start-up).
void PassRibbonFactorsToBackbone();
struct QualityFactors {
  double moving = 1.0;
  double resting = 1.0;
};
QualityFactors& GetQualityFactors();

// Runs the sheet modally; 1 after OK, 0 after Cancel.
intptr_t RunRenderingSheetGdi(platform::win::WindowHandle owner);
intptr_t RunRenderingSheetGl(platform::win::WindowHandle owner);
// Sets stick-pixel-width (its change callback runs).
void SetStickWidth(int32_t width);

// Registers the page templates and Display > Rendering.
void RegisterRenderingSheet();
// Remembered flags and factors back to the start (tests).
void ResetRenderingSheet();

}  // namespace view
