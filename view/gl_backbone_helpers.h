// The helpers the OpenGL backbone renderings are built from: the backbone
// list of the scene slot, NURBS curves and surfaces through GLU, helix
// cylinders split into coloured parts, and their end caps.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "view/view_namespace.h"

namespace view {

// Colour 127 in any colour slot stands for the helix colour.
inline constexpr int32_t kHelixColourSlot = 127;
inline constexpr int kBackboneStartColour = 12;

struct BackboneDrawSettings {
  double helixCylinderRadius = 1.0;   // the ribbon page's factor of every cylinder and cap radius
  bool materialCylinders = false;     // helix cylinders from the material lists
  bool materialSurfaces = false;      // NURBS surfaces from the material lists
  bool turnColourForSurfaces = false; // the surface's material: turn colour instead of sheet colour
  // The other factors of the ribbon page (0 to 2).
  double betaSheetWidth = 1.0;
  double betaSheetThickness = 1.0;
  double randomCoilRadius = 1.0;
  bool closeHelixCylinders = true;
  // While on, the shape takes its one default colour instead of the colours
  // of its residues.
  bool defaultColourTubes = true;
  bool defaultColourThinRibbons = false;
  bool defaultColourThickRibbons = false;
  bool defaultColourCylinders = false;
};
BackboneDrawSettings& GetBackboneDrawSettings();

void BeginBackboneList();
void EndBackboneList();
// Deletes slot 0's backbone list and marks the backbone for rebuilding.
void InvalidateSceneLists();
bool IsBackboneRebuildWanted();
void ClearBackboneRebuildWanted();
void CallColorMaterial(int32_t index);
void BeginGlLineStrip();

void DrawNurbsCurve(int32_t knotCount, float* knots, int32_t strideBytes, float* controlPoints, int32_t order,
                    uint32_t type);
void DrawNurbsSurface(int32_t uKnotCount, float* uKnots, int32_t vKnotCount, float* vKnots, int32_t uStrideBytes,
                      int32_t vStrideBytes, float* controlPoints, float* colourPoints, int32_t uOrder, int32_t vOrder,
                      uint32_t type);
// The pieces of a helix cylinder: 1 to 3 parts split at the fractions.
void DrawColoredCylinder(const Vector3& p1, const Vector3& p2, int32_t parts, double fraction1, double fraction2,
                         int32_t colour1, int32_t colour2, int32_t colour3, double radius);
void DrawCylinderCaps(const Vector3& p1, const Vector3& p2, int32_t parts, double fraction1, double fraction2,
                      int32_t colour1, int32_t colour2, int32_t colour3, double radius);

// The pieces DrawColoredCylinder would draw (tests): start, end and colour of
// each; answers how many (0 for a part count outside 1-3).
struct CylinderPiece {
  Vector3 start;
  Vector3 end;
  int32_t colour;
};
int SplitColoredCylinder(const Vector3& p1, const Vector3& p2, int32_t parts, double fraction1, double fraction2,
                         int32_t colour1, int32_t colour2, int32_t colour3, CylinderPiece out[3]);
// GLU errors of the surfaces since the last reset (each also shown in a box).
int32_t GetNurbsErrorCount();
// The u step of the NURBS renderers: truncate(6 x resting detail).
int32_t NurbsUStep();

void ResetBackboneHelpers();

}  // namespace view
