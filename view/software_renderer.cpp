// The view's calls into the software renderer. Until the renderer provides a
// drawing, its call here answers as the header says.
#include "view/software_renderer.h"

namespace software_renderer {

void FreeShadingBrushes(bool all) { (void)all; }

bool MapValueToColor(double value, double minimum, double maximum, int rgb[3]) {
  (void)value;
  (void)minimum;
  (void)maximum;
  (void)rgb;
  return false;
}

int32_t IsosurfaceRendering() { return 0; }
bool IsosurfaceOptionA() { return false; }

void DrawColorLegendOverGl() {}
void DrawSoftwareSceneOverGl() {}

void DrawSoftwareScene(platform::gdi::Dc& dc, const SoftwareSceneRequest& request) {
  (void)dc;
  (void)request;
}

void DrawBallsGdi(platform::gdi::Dc& dc) { (void)dc; }
void DrawBallsCylindersGdi(platform::gdi::Dc& dc) { (void)dc; }
void DrawSpheresGdi(platform::gdi::Dc& dc) { (void)dc; }

}  // namespace software_renderer
