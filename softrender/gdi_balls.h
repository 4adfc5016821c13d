// The GDI renderers of the Balls (4097) and Balls and Cylinders (4098)
// rendering methods, used when OpenGL is off and for printing and metafile
// export. Atoms are painted back to front from a depth-sorted list: plain
// balls are outlined ellipses, shaded balls masked sprites from the
// shaded-sphere cache; bonds are cylinders made of GDI polygons.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "platform/gdi/dc.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

// One atom of a depth list: its view z (larger is farther) and the atom.
// The depth, in model units, the balls' perspective divides by, and the
// largest radius a ball is drawn with (pixels).
inline constexpr double kBallPerspectiveDepth = 40.0;
inline constexpr int32_t kMaxBallRadius = 16383;

struct DepthEntry {
  double depth;
  AtomNode* atom;
};

// 1 when entry i lies deeper than entry j (0 for equal depths); the context
// is not used. HeapSort with these gives the painting order, deepest first.
int CompareDepthEntries(void* list, void* context, int32_t i, int32_t j);
void SwapDepthEntries(void* list, void* context, int32_t i, int32_t j);
void SortDepthEntries(std::vector<DepthEntry>* list);

void DrawBallsGdi(platform::gdi::Dc& dc);
void DrawBallsGdiPlain(platform::gdi::Dc& dc);
void DrawBallsGdiShaded(platform::gdi::Dc& dc);
void DrawBallsCylindersGdi(platform::gdi::Dc& dc);
void DrawBallsCylindersShaded(platform::gdi::Dc& dc);
void DrawBallsCylindersPlain(platform::gdi::Dc& dc);

// ---- Shared by the ball passes ----------------------------------------------------

// An atom is drawn when it is not hidden, not a dummy, not a united-atom
// hydrogen, and a hydrogen only while hydrogens are shown (or, bridging,
// hydrogen bonds).
bool IsAtomShownForBalls(const AtomNode* atom);
// The position transformed by the view matrix: device units and depth.
Vector3 ViewCoordinates(const AtomNode* atom);
Vector3 ModelPosition(const AtomNode* atom);
// A model point on the screen: projected, rounded, the view centre added,
// held to device coordinates.
platform::gdi::Point ScreenPointOf(const Vector3& model);
// The atom's own projected point, held to device coordinates.
platform::gdi::Point AtomScreenPoint(const AtomNode* atom);
// The solid 1-pixel outline pen of black atoms: white in black-and-white
// output, else the dark grey that stays visible on black.
platform::gdi::PenHandle MakeBlackAtomPen(int32_t outputFlags);

}  // namespace softrender
