// The seams through which the display state and the OpenGL passes reach
// what is built beside or on top of them: overlays, labels, backbone,
// dot surfaces, meshes, chirality marks, the computations' grids and
// principal axes, the toolbar, the sphere-bitmap cache. Each owner installs
// its functions at start-up; an unset member does nothing (or answers the
// default written beside it).
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"

struct ViewSeams {
  // ---- Display state ----
  // Shows or hides the main toolbar window.
  void (*showToolbar)(bool shown) = nullptr;
  // Drops the backbone chains (recomputed on the next paint).
  void (*invalidateBackbone)() = nullptr;
  // Drops the backbone scene lists.
  void (*invalidateSceneLists)() = nullptr;
  // Drops the plotted contour grid.
  void (*clearContourPlot)() = nullptr;
  // Frees the plotted grids of the computations.
  void (*clearPlottedGrids)() = nullptr;
  // Drops the plotted values of the contour map.
  void (*clearPlottedValues)() = nullptr;
  // The principal moments of the selection (or workspace). Default: zeros.
  void (*computePrincipalMoments)(double moments[3]) = nullptr;
  void (*invalidateInertialAxes)() = nullptr;
  void (*markPointLinePlaneDirty)() = nullptr;
  // Whether a periodic box geometry exists. Default: no.
  bool (*hasPeriodicBox)() = nullptr;
  // Whether gradient data exists. Default: no.
  bool (*hasGradientData)() = nullptr;
  // Empties the shaded-sphere bitmap cache (all: also the palettes).
  void (*freeShadingBrushes)(int all) = nullptr;
  // Registration of the grid-range and plot variables.
  void (*registerGridRangeVariables)() = nullptr;
  void (*registerPlotVariables)() = nullptr;
  // Updates the main window at once after an element colour change.
  void (*updateMainWindow)() = nullptr;
  // The system colour of the view panel (grey background or window).
  uint32_t (*systemPanelColor)(bool grey) = nullptr;

  // ---- The OpenGL passes ----
  bool (*isPrintCancelled)() = nullptr;
  // Ensures the atom-type name table of the current parameter set.
  void (*ensureAtomTypeTable)() = nullptr;
  bool (*hasChiralityMarkOnBond)(const AtomNode* a, const AtomNode* b) = nullptr;
  void (*drawChiralityMark)(const AtomNode* a, const AtomNode* b, int pass) = nullptr;
  // The overlays compiled into the molecule list (pass, text on or off).
  void (*drawPeriodicBoxGl)(int pen, int pass) = nullptr;
  void (*drawInertialAxesGl)(int pen, int pass, bool text) = nullptr;
  void (*drawPointLinePlaneGl)(int pen, int pass, bool text) = nullptr;
  void (*drawDipoleGl)(int pen, int pass) = nullptr;
  void (*drawModeVectorsGl)(int pass, bool stereo) = nullptr;
  void (*drawPlottedValuesGl)(int pass) = nullptr;
  // The label walk: the label text of an atom (empty: none).
  const char* (*formatAtomLabel)(const AtomNode* atom) = nullptr;
  void (*drawBondLabelsGl)() = nullptr;
  void (*drawResidueLabelsGl)() = nullptr;
  void (*drawRingCirclesGl)() = nullptr;
  // Compiles the dot list.
  void (*drawDotSurfaces)() = nullptr;
  // Rebuilds the backbone list when it is dirty.
  void (*updateBackbone)() = nullptr;
  // A plotted surface is shown (a mesh exists and show-isosurface is on).
  bool (*isPlottedSurfaceShown)() = nullptr;
  // isosurface-rendering and isosurface-option-a of the plot settings.
  int32_t (*isosurfaceRendering)() = nullptr;
  bool (*isosurfaceOptionA)() = nullptr;
  // Draws the triangle meshes of a slot.
  void (*drawMeshesGl)(int slot) = nullptr;
  // The line primitive of the OpenGL view; default: a plain form that draws
  // kinds 1, 2, 3 and 5 only.
  void (*drawGlLine)(const Vector3& p1, const Vector3& p2, int pen, double radius, int kind, int pass,
                     int width) = nullptr;
  // The tubes radius factor of the quality page. Default 1.
  double (*tubesRadiusFactor)() = nullptr;
  // The van der Waals switch of the OpenGL balls page. Default: off.
  bool (*ballsUseElementRadius)() = nullptr;
  // The sphere radius factor of the OpenGL spheres page. Default 1.
  double (*sphereRadiusFactor)() = nullptr;
};

void SetViewSeams(const ViewSeams& seams);
const ViewSeams& GetViewSeams();
void ResetViewSeams();
