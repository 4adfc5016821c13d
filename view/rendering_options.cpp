// The rendering options beyond the display variables.
#include "view/rendering_options.h"

namespace view {

RenderingOptions& GetRenderingOptions() {
  static RenderingOptions options;
  return options;
}

void ResetRenderingOptions() { GetRenderingOptions() = RenderingOptions{}; }

}  // namespace view
