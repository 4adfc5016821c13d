// The rendering settings that the GDI renderers and the OpenGL view share
// (shading and highlight switches, ball and cylinder sizes, stick width, view
// flags, display colours), the Last Rendering snapshot, and two small
// routines: SetRenderMode, run at the start of every OpenGL frame, and
// ResetShadingDefaults, run once at start-up before the settings are read.
//
// The display state of the molecule view registers the command-language
// variables whose storage lies in this record.
#pragma once

#include <cstdint>
#include "softrender/softrender_namespace.h"

namespace softrender {

// Rendering methods (also each atom's display style).
inline constexpr int32_t kMethodSticks = 4096;
inline constexpr int32_t kMethodBalls = 4097;
inline constexpr int32_t kMethodBallsAndCylinders = 4098;
inline constexpr int32_t kMethodOverlappingSpheres = 4099;
inline constexpr int32_t kMethodTubes = 4100;
inline constexpr int32_t kMethodNoChange = 4101;
inline constexpr int32_t kMethodDots = 4102;
inline constexpr int32_t kMethodSticksAndDots = 4103;

// Cylinder radius per unit of the two radius factors, in every drawing of
// balls and cylinders.
inline constexpr double kCylinderRatio = 0.41;

// View flag bits.
inline constexpr int32_t kViewStereo = 0x01;
inline constexpr int32_t kViewRibbons = 0x02;
inline constexpr int32_t kViewPerspective = 0x04;
inline constexpr int32_t kViewWedges = 0x08;
inline constexpr int32_t kViewIrVectors = 0x10;
inline constexpr int32_t kViewGradients = 0x20;
inline constexpr int32_t kViewRebuildNow = 0x40;  // only in ApplyRendering's argument

// The settings kept for Display > Last Rendering (fourteen 32-bit words).
struct LastRenderingSnapshot {
  int32_t method;
  int32_t stickWidth;
  int32_t viewFlags;
  int32_t colorCylindersByElement;
  int32_t shadedBalls;
  int32_t shadedCpk;
  int32_t highlightedBalls;
  int32_t highlightedCpk;
  double ballsCylindersRadius;  // internal forms, as below
  double cylindersRadius;
  double ballsRadius;
};

struct RenderingSettings {
  int32_t renderMethod = kMethodSticks;  // the view-wide method
  int32_t stickPixelWidth = 0;           // 0..25, 1 held as 0
  int32_t viewFlags = kViewWedges;
  int32_t colorCylindersByElement = 0;
  int32_t shadedBalls = 0;
  int32_t highlightedBalls = 0;
  int32_t shadedCpk = 0;
  int32_t highlightedCpk = 0;
  // Internal forms: the ball radius of Balls and Cylinders (balls-radius / 2),
  // the cylinder radius (2 x cylinders-radius) and the ball scale of Balls
  // (2 x balls-radius).
  double ballsCylindersRadius = 0.125;
  double cylindersRadius = 0.0;
  double ballsRadius = 0.5;
  // Display colours (ColorIndex; -1 by element or none).
  int32_t backgroundColor = 0;
  int32_t atomColor = -1;
  int32_t selectionColor = 2;
  int32_t olderDrawingMethod = 0;
  int32_t renderUsingOpenGl = 0;
  LastRenderingSnapshot lastRendering{};
};

RenderingSettings& GetRenderingSettings();
int32_t GetRenderMethod();
int32_t GetStickPixelWidth();
int32_t GetViewFlags();

// Keeps the background index in the scene record and marks its lists stale
// when it changes; 1 when the light-background state changed since the last
// report (the caller then recompiles the scene), else 0. Without a scene
// record only the report is kept.
int SetRenderMode(int16_t mode);
// True for the backgrounds 2, 3, 6 and 7 (green, cyan, yellow, white).
bool IsLightBackgroundIndex(int32_t index);

// Defaults of the ball and cylinder settings, and the snapshot filled with them.
void ResetShadingDefaults();

// Settings, snapshot and the light-background memory back to the start (tests).
void ResetRenderingSettings();

}  // namespace softrender
