// The plotted grid of values of a plane plot (an orbital, the density, the
// electrostatic potential) and its contour map over the view, drawn with GDI
// and as OpenGL lines in the screen plane through the plot's reference point.
//
// The grid is nx x ny values in row order (row i, column j at j + i * nx),
// row 0 at the top of the view. Each cell is split along its diagonal into two
// triangles and every level is drawn as one straight segment per triangle it
// crosses; positive and negative levels take the two plot colours.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gdi/dc.h"
#include "view/view_namespace.h"

namespace view {

// Takes the grid (replacing the previous one; an empty vector drops it) with
// the lowest level and the level step when they are given. A grid set
// announces graph-values.
void SetPlottedValues(std::vector<double> values, std::optional<double> lowest, std::optional<double> step);
// Drops the plotted grid.
void ClearPlottedValues();
bool HasPlottedValues();
const std::vector<double>& GetPlottedValues();
// The lowest level and the step: as given, or as the last drawing used them.
struct PlottedValueRange {
  double lowest = 0.0;
  double step = 0.0;
};
PlottedValueRange GetPlottedValueRange();

// The contour map on `dc` (GDI) or as OpenGL lines (pass 0 or 1; pass 2
// computes without drawing); nothing without a grid.
void DrawPlottedValuesGdi(platform::gdi::Dc& dc);
void DrawPlottedValuesGl(int pass);

// ---- The contour computation both drawings share ----

struct ContourGridShape {
  int32_t nx = 45;     // grid points across
  int32_t ny = 45;     // grid points down
  int32_t count = 15;  // contour levels
};

struct ContourSegment {
  double x1, y1, x2, y2;  // pixels from the plot rectangle's top left, +0.5
  int32_t level;          // index into ContourMap::levels
};

struct ContourMap {
  std::vector<double> levels;  // ascending
  double lowest = 0.0;         // the lowest level used
  double step = 0.0;           // the step between levels used
  std::vector<ContourSegment> segments;
};

// The contour segments of `values` (shape.nx x shape.ny, row order) over a
// plot rectangle of width x height pixels, with the given lowest level and
// step or, when absent, the data's minimum and its range. A grid narrower
// than 2 points, or values fewer than the shape needs, gives no segments; a
// single contour is the lowest level alone.
ContourMap ComputeContourMap(const std::vector<double>& values, const ContourGridShape& shape, double width,
                             double height, std::optional<double> lowest, std::optional<double> step);

}  // namespace view
