// What the plot settings and the software scene need of the computations,
// which compute the plotted grids: the newest grid sheet, the calls that
// rebuild the isosurface meshes and hand the grid to the software scene, and
// the small plot state they keep. The computations install their object at
// start-up; until then the stand-in reports that no grid exists, and tests
// install sources of analytic functions.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "platform/roles/role_slot.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

// One computed 3-D grid: nx * ny * nz values, x fastest (the value of point
// (i, j, k) at i + nx * (j + ny * k)), the values of a mapped second function
// on the same points or null, the position of point (0, 0, 0) and the
// spacing, the same on all three axes.
struct PlotGridSheet {
  const double* values = nullptr;
  const double* mappedValues = nullptr;
  int32_t pointsX = 0, pointsY = 0, pointsZ = 0;
  Vector3 origin{0, 0, 0};
  double step = 0.0;
};

// Plot property types of the computation options.
inline constexpr int32_t kPlotElectrostaticPotential = 0;
inline constexpr int32_t kPlotTotalChargeDensity = 1;
inline constexpr int32_t kPlotOrbital = 2;
inline constexpr int32_t kPlotOrbitalSquared = 3;
inline constexpr int32_t kPlotTotalSpinDensity = 4;

class PlotGridSource {
 public:
  virtual ~PlotGridSource() = default;
  // The newest 3-D grid sheet, or null. Stand-in: none.
  virtual const PlotGridSheet* NewestSheet() { return nullptr; }
  // The current plot is a 3-D plot. Stand-in: no.
  virtual bool Is3dPlot() { return false; }
  // The largest absolute value of the last computed plot grid. Stand-in: 0.
  virtual double PlottedGridLargestMagnitude() { return 0.0; }
  // Extracts the isosurface meshes of the newest sheet for the OpenGL view
  // and hands the grid, the render type, the mapping switch and the isovalue
  // to the software scene (AttachGridToSoftScene). Stand-in: nothing.
  virtual void RebuildIsosurfaceMeshes(int32_t selector) { (void)selector; }
  // Hands the newest grid (and, with mapping on, its mapped values) and the
  // isovalue to the software scene. Stand-in: nothing.
  virtual void AttachGridToIsosurfaceRenderer() {}
  // show-isosurface was changed (its value already stored). Stand-in: nothing.
  virtual void ShowGridPlotChanged(int32_t shown) { (void)shown; }
  // Shows the plotted orbital's number and energy in the status line, or
  // clears it. Stand-in: nothing.
  virtual void ShowPlottedOrbitalStatus() {}
  // The plot property type of the computation options. Stand-in: orbital.
  virtual int32_t PlotPropertyType() { return kPlotOrbital; }
  // The default grid was set up from the selection. Stand-in: nothing.
  virtual void SetGridFitsSelection(bool fits) { (void)fits; }
};
RoleSlot<PlotGridSource>& PlotGridSourceRole();

}  // namespace softrender
