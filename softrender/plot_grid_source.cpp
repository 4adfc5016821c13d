// The slot of the plotted grids that the computations hand over.
#include "softrender/plot_grid_source.h"

namespace softrender {

RoleSlot<PlotGridSource>& PlotGridSourceRole() {
  static PlotGridSource standIn;
  static RoleSlot<PlotGridSource> slot("plot grid source", "compute", &standIn);
  return slot;
}

}  // namespace softrender
