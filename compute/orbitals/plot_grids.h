// The computed 3-D plot grids: the values the evaluators store z-sheet by
// z-sheet, kept as a list of finished grids; the value range; the isosurface
// meshes of the newest grid for the OpenGL view and its hand-over to the
// software scene. For the electrostatic potential a grid holds two arrays,
// the total density first and the potential second; which one is the
// surface follows the mapped-function switch.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "softrender/plot_grid_source.h"
#include "view/gl_meshes.h"
#include "compute/compute_namespace.h"

namespace compute {

struct PlotGrid {
  int32_t pointsX = 0, pointsY = 0, pointsZ = 0;
  double origin[3]{};
  double farCorner[3]{};
  double step = 0;
  int32_t graphKind = 1;
  std::vector<double> values;        // x fastest, then y, then z
  std::vector<double> mappedValues;  // the potential of graph kind 0, else empty
  int32_t singleLevel = 1;
  PlotSheet meshes{};  // the OpenGL view's entry: its display lists
};

// Starts a grid of the plot settings' points, origin and step for `graphKind`;
// the range restarts at the first stored value.
void AllocatePlotGrid(int32_t graphKind);
// Appends one z-sheet (pointsX x pointsY values, x fastest) to the values,
// or with `mapped` to the mapped half (the range untouched). Raises 12770
// without a started grid, 12771 for a missing or oversized sheet.
void StorePlotGridValues(const double* sheet, bool mapped);
// Links the started grid at the end of the list (the newest) and builds its
// meshes; false when the grid is incomplete (it is dropped).
bool AppendPlotGridSheet();
// Drops a started grid that will not be finished.
void AbandonPlotGrid();
// Frees every grid and its meshes; the first clear after
// SetGridClearArmed(false) only re-arms. While a grid is computed it only
// hides the surface.
void ClearPlottedGrids();
void SetGridClearArmed(bool armed);
void SetGridComputing(bool computing);
bool HasPlottedGrids();
const PlotGrid* NewestPlotGrid();
double GetPlotGridMinimum();
double GetPlotGridMaximum();

// Installs the plot grid source of the software renderer and the plotted
// grids of the view.
void InstallPlotGridRoles();
// Everything back to the start (tests).
void ResetPlotGrids();

}  // namespace compute
