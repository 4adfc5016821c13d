// What the molecule view asks of the subsystems above it or beside it. Each
// is a small role that its owner installs at start-up; until then the slot
// answers with the stand-in written beside each method, which is what the
// view does when the owner is not there (no computation results, no plotted
// grids, the toolbar left as it is). The view calls the building below it
// directly (chirality marks).
//
// Calls down (the software renderer, the typing, the command language) and
// inside the view are plain calls; only these go up.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "platform/gdi/dc.h"
#include "platform/roles/role_slot.h"
#include "view/plotted_values.h"
#include "view/view_namespace.h"

namespace view {

// The main window's toolbar (owner: the shell).
class MainToolbar {
 public:
  virtual ~MainToolbar() = default;
  // Shows or hides the toolbar window (hide-toolbar). Stand-in: nothing.
  virtual void Show(bool shown) { (void)shown; }
};
RoleSlot<MainToolbar>& MainToolbarRole();

// What the view reads of the computations and their results (owner: the
// computations).
class ComputationState {
 public:
  virtual ~ComputationState() = default;
  // A computation runs (no wait cursor over a repaint then). Stand-in: no.
  virtual bool IsComputing() { return false; }
  // Gradient data exists: a gradient count above 0, or a non-zero RMS
  // gradient under molecular mechanics. Stand-in: no.
  virtual bool HasGradientData() { return false; }
  // A periodic box geometry exists, and its size (x, y, z in Angstrom).
  // Stand-in: no box.
  virtual bool HasPeriodicBox() { return false; }
  virtual Vector3 PeriodicBoxSize() { return {0, 0, 0}; }
  // The selected line of the vibrational spectrum (its mode index), or -1.
  // Stand-in: -1.
  virtual int32_t SelectedBandLine() { return -1; }
  // The dipole of the last results: magnitude and components (Debye).
  // Stand-in: none (0).
  virtual double DipoleMagnitude() { return 0.0; }
  virtual Vector3 DipoleComponents() { return {0, 0, 0}; }
  // The total energy of the last computation; 0 means no results.
  // Stand-in: 0.
  virtual double TotalEnergy() { return 0.0; }
  // The computed bond order of two atoms (their numbers plus one) from the
  // quantum module. Stand-in: 0.
  virtual double ComputedBondOrder(int32_t first, int32_t second) {
    (void)first;
    (void)second;
    return 0.0;
  }
};
RoleSlot<ComputationState>& ComputationStateRole();

// The plotted grids of the computations (owner: the computations).
class PlottedGrids {
 public:
  virtual ~PlottedGrids() = default;
  // Frees the computed grid sheets and resets the plot state. Stand-in: nothing.
  virtual void ClearPlottedGrids() {}
  // Drops the current 2-D contour plot (and with it the view's plotted
  // values). Stand-in: nothing.
  virtual void ClearContourPlot() {}
  // A plot exists (of any kind). Stand-in: no.
  virtual bool HasPlot() { return false; }
  // A plot exists, it has a 3-D representation and its isosurface is shown.
  // Stand-in: no.
  virtual bool IsSurfaceShown() { return false; }
  // The 3-D reference point of the current plane plot: the OpenGL contour
  // map lies in the screen plane through it. Stand-in: the origin.
  virtual Vector3 PlotReferencePoint() { return {0, 0, 0}; }
  // Reports the plotted orbital on the status line after a contour map was
  // drawn. Stand-in: nothing.
  virtual void ShowPlottedOrbitalStatus() {}
  // The contour grid settings: grid points across and down and the number of
  // contours. Stand-in: 45, 45 and 15.
  virtual ContourGridShape ContourGrid() { return {}; }
};
RoleSlot<PlottedGrids>& PlottedGridsRole();

// Puts the stand-in back in every slot of the view (tests).
void ResetViewRoles();

// Makes every slot of the view exist, so that start-up's wiring report lists
// them whether or not anything has asked them yet.
void DeclareViewRoles();

}  // namespace view
