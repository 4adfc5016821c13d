// The evaluation of plotted functions on the 3-D plot grid: through the grid
// module for the orbitals, densities and potential of a quantum result, or
// through the Slater model without orbitals. The sheets are computed on a
// worker thread while the user-interface thread moves the progress bar and
// handles the window messages, so a large grid never freezes the window and
// Cancel (Esc) stops it; a stopped grid is dropped and nothing is shown.
#pragma once

#include <cstdint>
#include <functional>

#include "core/vector_math.h"
#include "protocol/wire/option_records.h"
#include "compute/compute_namespace.h"

namespace compute {

// Computes one z-sheet: nA x nB values at origin + a stepA + b stepB (points
// in angstrom) of function `kind` into out[b nA + a]; false on failure.
using SheetEvaluator = std::function<bool(const double origin[3], const double stepA[3], const double stepB[3],
                                          int32_t nA, int32_t nB, int32_t kind, double* out)>;

// The grid of the plot settings for `graphKind`: for the potential (kind 0)
// first the potential into the mapped half, then the total density; else the
// kind itself. Answers 1 when the grid was appended, 0 when it was stopped
// or failed.
int32_t ComputePlotGrid(int32_t graphKind, const SheetEvaluator& sheet);

// The plot of the stored orbitals' `graphKind` (orbital chosen from the
// computation options for kinds 2 and 3); 0 when there are no orbitals, the
// module is missing, or the view refuses the plot.
int32_t ComputeOrbitalIsosurfaceGrid();
// The Slater model's density or potential (graph kind 0 or 1).
int32_t ComputeAtomicDensityIsosurfaceGrid();

// Refuses (with a warning) while the view is in stereo or perspective.
bool CheckOrbitalPlotAllowed(bool contour);
// The orbital number of the computation options' choice, negated for beta.
int32_t PlottedOrbitalNumber();

// The Cancel action during a grid.
void CancelPlotGrid();

// ---- Contour planes --------------------------------------------------------------------------

// The values of a contour map: the plane's offset behind the view centre
// (angstrom, away from the viewer), and the lowest contour and the step
// between contours when the user gave them.
struct ContourPlotValues {
  double planeOffset = 0;
  double start = 0, increment = 0;
  int32_t startGiven = 0, incrementGiven = 0;
};
ContourPlotValues& GetContourPlotValues();
// The items of the contour values (graph-plane-offset, graph-contour-start,
// graph-contour-increment and the two switches).
void RegisterContourValueItems();

// The plane of a contour map: through the centre of the selected atoms (or
// of the workspace), parallel to the screen and covering the view, with
// horizontalGrid x verticalGrid points; into the computation options'
// planeOrigin, horizontalStep and verticalStep. The reference point is kept
// for the view.
void ComputeContourPlaneGeometry();
Vector3 GetPlotReferencePoint();

// One sheet of `graphKind` over the plane into the view's contour store,
// with the given start and increment; 1 when a map was drawn.
int32_t ComputeContourPlane(int32_t graphKind, const SheetEvaluator& sheet);
// The stored orbitals' function, or the Slater model's, on the plane.
int32_t ComputeOrbitalContourPlane();
int32_t ComputeAtomicDensityContourPlane();

// The plotted orbital on the status line (after a contour map is drawn):
// its number and energy for the orbital kinds, else an empty text.
void ShowPlottedOrbitalStatus();

// Announces the plot choices of the quantum options (graph kind, orbital
// and spin, the grid and contour counts) that differ from `before`, which a
// plot dialog kept before it chose.
void AnnouncePlotChoices(const protocol::wire::QuantumOptionRecord& before);

// Resets the contour values (tests).
void ResetContourPlotValues();

}  // namespace compute
