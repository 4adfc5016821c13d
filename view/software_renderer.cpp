// The view's calls into the software renderer: each one names the
// renderer's own function that does the work.
#include "view/software_renderer.h"

#include "softrender/gdi_balls.h"
#include "softrender/gdi_spheres.h"
#include "softrender/plot_geometry.h"
#include "softrender/plot_grid_source.h"
#include "softrender/plot_settings.h"
#include "softrender/soft_scene.h"
#include "softrender/sphere_sprites.h"

namespace view {

namespace software_renderer {

namespace {

// A 3-D plot whose grid the software scene holds, with its surface shown.
bool IsGridPlotShown() {
  const PlotGridSettings& plot = GetPlotGridSettings();
  return plot.showIsosurface != 0 && PlotGridSourceRole()->Is3dPlot() && GetSoftScene()->gridValues != nullptr;
}

}  // namespace

void FreeShadingBrushes(bool all) { ::FreeShadingBrushes(all ? 1 : 0); }

bool MapValueToColor(double value, double minimum, double maximum, int rgb[3]) {
  // A flat range has no colour scale: the meshes colour it themselves.
  if (maximum == minimum) return false;
  const uint32_t colour = MapValueToColorInRange(value, minimum, maximum);
  rgb[0] = static_cast<int>(colour & 0xFF);
  rgb[1] = static_cast<int>((colour >> 8) & 0xFF);
  rgb[2] = static_cast<int>((colour >> 16) & 0xFF);
  return true;
}

int32_t IsosurfaceRendering() { return GetPlotGridSettings().renderType; }
bool IsosurfaceOptionA() { return GetPlotGridSettings().hideMolecule != 0; }
bool SceneMapsValues() { return IsGridPlotShown() && GetSoftScene()->mapping != 0; }

void DrawColorLegendOverGl() {
  if (IsGridPlotShown() && GetSoftScene()->mapping != 0) DrawColorLegend(nullptr);
}

void DrawSoftwareSceneOverGl() {
  const int32_t type = GetPlotGridSettings().renderType;
  const bool overGl = type == kRenderHiddenLines || type == kRenderLines || type == kRenderFlatSurface ||
                      type == kRenderTranslucentSurface;
  if (overGl && IsGridPlotShown()) ::DrawSoftwareScene(nullptr);
}

void DrawSoftwareScene(platform::gdi::Dc& dc, const SoftwareSceneRequest& request) {
  SetSoftSceneStyles(request.atomMode, request.bondMode, request.multipleBonds ? 1 : 0, request.radiusFactor);
  ::DrawSoftwareScene(&dc);
}

void DrawBallsGdi(platform::gdi::Dc& dc) { ::DrawBallsGdi(dc); }
void DrawBallsCylindersGdi(platform::gdi::Dc& dc) { ::DrawBallsCylindersGdi(dc); }
void DrawSpheresGdi(platform::gdi::Dc& dc) { ::DrawSpheresGdi(dc); }

}  // namespace software_renderer

}  // namespace view
