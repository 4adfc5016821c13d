// The software renderer and grid plots as the view calls them: the GDI
// renderers of the shaded methods, the software scene over a plotted grid,
// its colour legend, the cached shading brushes and the plot settings the
// view reads. These are plain calls down into the software renderer; each
// body in software_renderer.cpp is the one place that names the renderer's
// own functions.
#pragma once

#include <cstdint>

#include "platform/gdi/dc.h"
#include "view/view_namespace.h"

namespace view {

namespace software_renderer {

// Deletes the cached shading brushes of the GDI ball renderers; with `all`
// also their palette and halftone objects. The next drawing rebuilds them.
void FreeShadingBrushes(bool all);

// The colour of a mapped value in the plot's colour map (red, green, blue
// bytes); false when the plot has no colour map, and the caller uses its
// red-green-blue ramp over the range.
bool MapValueToColor(double value, double minimum, double maximum, int rgb[3]);

// isosurface-rendering (1-3 lines, 4 flat, 5 smooth, 6 translucent; 0 while
// no plot settings exist) and isosurface-option-a (false then).
int32_t IsosurfaceRendering();
bool IsosurfaceOptionA();
// The software scene maps the values of a second function onto the shown
// surface (false while there is no plot).
bool SceneMapsValues();

// Over an OpenGL frame: the colour legend of mapped values and the software
// scene of a shown surface, each when the plot asks for it (nothing while
// there is no plot).
void DrawColorLegendOverGl();
void DrawSoftwareSceneOverGl();

// What the GDI dispatcher asks of the software scene while a 3-D grid plot
// is shown: atom mode 1 sticks, 2 balls, 3 shaded balls, 4 overlapping
// spheres, 5 shaded spheres; bond mode; the display switches; the sticks
// value; the ball radius factor.
struct SoftwareSceneRequest {
  int32_t atomMode = 1;
  int32_t bondMode = 1;
  bool multipleBonds = false;
  bool ringsAsCircles = false;
  int32_t sticksValue = 3;
  double radiusFactor = 1.0;
};
// Sets the software scene's settings (marking it dirty when the atom mode
// changed) and draws it on `dc`.
void DrawSoftwareScene(platform::gdi::Dc& dc, const SoftwareSceneRequest& request);

// The GDI renderers of Balls, Balls and Cylinders and Overlapping Spheres;
// each stops when printing is cancelled.
void DrawBallsGdi(platform::gdi::Dc& dc);
void DrawBallsCylindersGdi(platform::gdi::Dc& dc);
void DrawSpheresGdi(platform::gdi::Dc& dc);

}  // namespace software_renderer

}  // namespace view
