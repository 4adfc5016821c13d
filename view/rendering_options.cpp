// The rendering options beyond the display variables.
#include "view/rendering_options.h"

RenderingOptions& GetRenderingOptions() {
  static RenderingOptions options;
  return options;
}

void ResetRenderingOptions() { GetRenderingOptions() = RenderingOptions{}; }
