// Start-up and teardown of the software renderer.
#include "softrender/softrender_module.h"

#include "softrender/plot_grid_source.h"
#include "softrender/plot_settings.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_scene.h"
#include "softrender/sphere_sprites.h"

namespace softrender {

void RegisterSoftRenderer() {
  CreateViewPalette(0);
  RegisterPlotVariables();
  // The plotted grids come from the computations: their slot exists from
  // start-up, so that the program's wiring lists it.
  PlotGridSourceRole();
}

void FreeSoftRenderer() {
  FreeShadingBrushes(1);
  ResetSoftScene();
}

}  // namespace softrender
