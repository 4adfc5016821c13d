// The GDI renderers of the Overlapping Spheres rendering method (4099):
// every shown atom a disc of its element's radius, farthest first; where a
// bonded neighbour drawn earlier bulges in front of the current sphere, the
// sphere is cut along the projected boundary between the two, so the
// neighbour stays visible there. The shaded renderer cuts the sprite's mask;
// the plain one assembles the visible part from chords, arcs and a polygon.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "platform/gdi/dc.h"
#include "softrender/sphere_sprites.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

// One shown atom of a pass: the atom and its position in view space without
// the screen scale (z grows toward the viewer).
struct SphereRecord {
  AtomNode* atom;
  double x, y, z;
};

// A cut of the plain renderer: 1 a straight chord (its two end points on
// the outline), 2 a circular arc (the boundary circle's box); the start and
// end points it is drawn between.
struct SphereCut {
  int32_t type = 0;
  int32_t data[4] = {0, 0, 0, 0};
  platform::gdi::Point start;
  platform::gdi::Point end;
};
// The most cuts of one atom (a fifth slot holds a copy of the first).
inline constexpr int kMaxSphereCuts = 4;

void DrawSpheresGdi(platform::gdi::Dc& dc);
void DrawSpheresGdiShaded(platform::gdi::Dc& dc);
void DrawSpheresGdiPlain(platform::gdi::Dc& dc);
// Set by printing while it prints overlapping spheres: the plain style is
// then drawn by the software renderer.
void SetPrintingOverlappingSpheres(bool on);
bool IsPrintingOverlappingSpheres();

// 1 when b lies farther back than a, or at one depth comes first in the
// walk order of the pass.
int SphereDepthLess(const SphereRecord& a, const SphereRecord& b);
// Removes from the mask the part of sphere p that lies behind u's surface.
void CutSphereByNeighbour(const SphereRecord& u, SphereSprite* image, SphereSprite* mask, const SphereRecord& p);
// The part of the rectangle left of the directed line through (x0, y0) with
// direction (dx, dy), screen y down; 2 when the line misses it ahead.
int ClipHalfPlane(double dx, double dy, double x0, double y0, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, platform::gdi::Point out[5]);
// A view-space point at the cache scale, the view centre added, truncated.
platform::gdi::Point ProjectSphereCentre(const Vector3& point);
// The polygon moved into the sprite and filled in its DC.
void OffsetPolygon(SphereSprite* sprite, const platform::gdi::Point* points, int count);
// 0 no cut, 1 a chord, 2 an arc (the slot filled as SphereCut says).
int ComputeSphereCut(const SphereRecord& u, const SphereRecord& p, platform::gdi::Point centre, SphereCut* slot);

// ---- Shared by the two passes -----------------------------------------------------

// The shown atoms of a pass, sorted far to near. The atoms' scratch index
// holds their record index, -1 for atoms not on screen.
struct SpherePassAtoms {
  std::vector<SphereRecord> records;
  std::vector<int32_t> order;
  // Position of each record in the sorted order.
  std::vector<int32_t> rank;
};
// The fit loop (cache scale, too-big atoms zoom the view out) and the sorted
// list. The cache scale is (s, -s / aspect): view space has y up.
void CollectSpheres(SpherePassAtoms* pass, bool allocateCache);
// Whether the neighbour is on screen in this pass and comes before the atom.
bool IsDrawnBefore(const SpherePassAtoms& pass, const AtomNode* neighbour, int32_t recordIndex);

}  // namespace softrender
