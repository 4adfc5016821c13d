// The molecular graph property sheets: what to plot (electrostatic
// potential, total charge density, total spin density), how (contours, an
// isosurface, or the density's isosurface coloured by the potential), the
// 3-D grid, the contour plane, the isosurface rendering, its transparency
// and the range of the mapped function. OK computes the chosen plot once and
// draws it. The Orbitals dialog and Display > Isosurface open reduced sheets
// made of the same pages.
#pragma once

#include <cstdint>
#include "compute/compute_namespace.h"

namespace compute {

// Page templates.
inline constexpr int kMolecularPropertiesPage = 63;
inline constexpr int kContourGridPage = 66;
inline constexpr int kIsosurfaceGridPage = 86;
inline constexpr int kIsosurfaceRenderingPage = 87;
inline constexpr int kTransparencyPage = 88;
inline constexpr int kMappedFunctionPage = 89;

// Molecular Properties page.
inline constexpr int kPropertyPotential = 4097;
inline constexpr int kPropertySpinDensity = 4098;
inline constexpr int kPropertyChargeDensity = 4099;
inline constexpr int kPropertyGroup = 4100;
inline constexpr int kShowContours = 4104;
inline constexpr int kShowIsosurface = 4105;
inline constexpr int kShowMappedIsosurface = 4106;
// Isosurface Grid page.
inline constexpr int kGridCoarse = 4096;
inline constexpr int kGridMedium = 4097;
inline constexpr int kGridFine = 4098;
inline constexpr int kGridUserDefined = 4099;
inline constexpr int kGridStepField = 4160;
inline constexpr int kGridPointsField = 4161;  // x, y, z: 4161-4163
inline constexpr int kGridExtentField = 4164;  // x, y, z: 4164-4166
inline constexpr int kGridSystemSize = 4167;   // x, y, z: 4167-4169
inline constexpr int kGridTotalPoints = 4170;
inline constexpr int kAdjustPoints = 4176;
inline constexpr int kAdjustExtents = 4178;
// Contour Grid page.
inline constexpr int kContourColumns = 4096;
inline constexpr int kContourRows = 4097;
inline constexpr int kContourLevels = 4098;
inline constexpr int kContourStartDefault = 4099;
inline constexpr int kContourStartOther = 4100;
inline constexpr int kContourStartField = 4101;
inline constexpr int kContourIncrementDefault = 4102;
inline constexpr int kContourIncrementOther = 4103;
inline constexpr int kContourIncrementField = 4104;
inline constexpr int kContourPlaneOffset = 4105;
// Isosurface Rendering page.
inline constexpr int kRenderingKindLabel = 4096;
inline constexpr int kRenderingIsoValue = 4112;
inline constexpr int kRenderingFirst = 4113;  // 4113-4119: renderings 0-6
inline constexpr int kRenderingHideMolecule = 4120;
// Transparency Level page.
inline constexpr int kTransparencyBar = 4128;
inline constexpr int kTransparencyDefault = 4129;
// Mapped Function Options page.
inline constexpr int kMappedMinimum = 4144;
inline constexpr int kMappedMaximum = 4145;
inline constexpr int kMappedLegend = 4146;
inline constexpr int kMappedPositiveNegative = 4147;
inline constexpr int kMappedRedGreenBlue = 4148;

// The grid a mesh quality proposes for a system box of `size` (angstrom per
// axis): quality 0, 1, 2 for 21, 36 and 51 points along a cube's edge.
struct GridProposal {
  int32_t points[3]{};
  double step = 0;
  double extents[3]{};
};
GridProposal ProposeGrid(const double size[3], int32_t quality);
// Adjust Points: each count = extent / step + 1 to the nearest integer,
// clipped to 2..128, and the extents again; true when a count was clipped.
bool AdjustGridPoints(double step, double extents[3], int32_t points[3]);

// Computes and shows the plot the settings ask for; the cancel flag of a
// grid leaves nothing shown. Answers 1 when a grid or contour map was made.
int32_t ApplyPlotSettings();
// The Orbitals dialog's Plot: the chosen orbital (graph kind 2 or 3 set by
// the caller) as an isosurface or a contour map. True when one was made.
bool PlotOrbitalGraph(bool isosurface);

// Compute > Plot Molecular Graphs: refused (17376) under a quantum method
// without orbitals.
void ShowPlotMolecularGraphs();
// The Orbitals dialog's Options sheet; true after OK.
bool ShowPlotOrbitalsOptions(bool squared);
// Display > Isosurface (F4): the rendering sheet of the plotted grid.
void ShowIsosurfaceSheet();

// The remembered isovalue of a graph kind (0: not chosen).
double RememberedIsoValue(int32_t graphKind);
// A 3-D plot matching the settings is shown.
bool IsPlot3DCurrent();

void RegisterGraphSheets();
void ResetGraphSheets();

}  // namespace compute
