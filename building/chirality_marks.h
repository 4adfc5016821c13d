// The marks that chirality constraints draw on bonds: a solid wedge when the
// drawn sense holds, a hashed wedge when it does not, from its point at the
// centre to its base at the reference neighbour, and " ! " where the 3-D
// structure disagrees with the constraint. This module answers which bond
// carries a mark and computes the mark's outline on the screen; the view
// draws it.
#pragma once

#include <cstdint>
#include <vector>

#include "building/chirality_constraints.h"
#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

struct ChiralityMark {
  AtomNode* centre = nullptr;
  AtomNode* reference = nullptr;
  bool solid = false;    // the drawn sense holds
  bool agrees = false;   // the 3-D structure shows the constrained sense
};

// The mark on the bond a-b: the end whose constraint has the other end as
// its reference (a first). False when the bond carries none.
bool FindChiralityMark(AtomNode* a, AtomNode* b, const ScreenProjection& projection, ChiralityMark* mark);
// The same test without reading the sense.
bool HasChiralityMark(AtomNode* a, AtomNode* b);

struct ScreenPoint {
  double x, y;
};

// The outline of a wedge on the screen, 16 pixels wide at the base: the half
// at the centre (a triangle to the middle of the bond) and the outer half (a
// quadrilateral), and for a hashed wedge its base line and the cross lines
// at even steps from the centre towards the base.
struct WedgeOutline {
  ScreenPoint innerTriangle[3];
  ScreenPoint outerQuad[4];
  // Hashed wedges: line k runs from hashFrom[k] to hashTo[k]; lines before
  // `firstOuterHash` lie in the centre's half.
  std::vector<ScreenPoint> hashFrom, hashTo;
  size_t firstOuterHash = 0;
  ScreenPoint middle;  // where " ! " goes
};
inline constexpr double kWedgeHalfWidth = 8.0;

// The outline between the screen points of the centre and of the reference.
WedgeOutline ComputeWedgeOutline(ScreenPoint centre, ScreenPoint reference);

}  // namespace building
