// The sizes and switches of the drawing styles that the Rendering Options
// sheet edits beyond the display variables: the tubes radius, the sphere
// radius factor, the van der Waals scaling of balls, the quality factors and
// the ribbon-like structure factors.
#pragma once

#include "view/view_namespace.h"

namespace view {

struct RenderingOptions {
  double tubesRadius = 1.0;         // "TubesRadius"
  double sphereRadiusFactor = 1.0;  // Overlapping Spheres page (OpenGL)
  bool ballsVdwScaling = false;     // "BallsVDWScaling"
};
RenderingOptions& GetRenderingOptions();
void ResetRenderingOptions();

}  // namespace view
