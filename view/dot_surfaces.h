// Dot surfaces: the van der Waals envelope of atoms as dots on the outside
// of their spheres. The union of the spheres is cut into slices one grid
// step apart; each slice is rasterised into a grid of atom numbers, and every
// cell on the border of a slice's filled area yields one dot, pushed out
// radially onto its atom's circle.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/dc.h"
#include "view/view_namespace.h"

namespace view {

inline constexpr double kDotSpacingGl = 5.0;
inline constexpr double kMaxDotGridDensity = 15.0;
inline constexpr int64_t kDotCellBudget = 200000;
// The most cells one slice grid may hold, whatever the box: a huge box gets
// a coarser grid instead of an allocation it cannot have.
inline constexpr int64_t kMaxDotSliceCells = 16 * 1024 * 1024;

// Compiles the dot list of the current scene slot (OpenGL on).
void DrawDotSurfacesGl();
// Draws the dots of every shown atom on screen as single pixels (OpenGL
// off), the slices tilted across the screen by dot-surface-angle.
void DrawDotSurfacesGdi(platform::gdi::Dc& dc);
// With OpenGL on the device context is not used and the dots go into the
// dot list; otherwise they are drawn on it.
void DrawDotSurfaces(platform::gdi::Dc* dc);
inline constexpr double kDotSpacingGdi = 8.0;
inline constexpr int64_t kGdiDotCells = 16384;
void BeginDotList();
void EndDotList();
void SetDotColor(int colour);
void EmitGlVertex(double x, double y, double z);

// One slice grid: columns x rows cells of atom numbers, -1 empty.
struct DotSliceGrid {
  int32_t columns = 0;
  int32_t rows = 0;
  std::vector<int32_t> cells;
  int32_t At(int32_t column, int32_t row) const { return cells[static_cast<size_t>(row) * columns + column]; }
};
// Writes atom `value`'s disc (centre in grid units, slice radius) into the
// grid by the midpoint circle; answers the largest row written (-1 none).
int32_t FillDotDisc(DotSliceGrid* grid, double x, double z, double sliceRadius, int32_t value);

// What the last DrawDotSurfacesGl did (tests): dots emitted, slices cut,
// grid density used.
struct DotSurfaceStats {
  int64_t dots;
  int32_t slices;
  double density;
  int32_t atoms;
};
DotSurfaceStats GetDotSurfaceStats();

}  // namespace view
