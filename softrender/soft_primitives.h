// The drawing primitives of the software scene and the passes built on them:
// flat and shaded disks, the mark of an unbonded atom, line bonds with
// multiple-bond offsets, two-colour halves and selection marks, banded
// fills, the periodic box; the bonds of an atom drawn as lines or bands; and
// the overlapping-sphere outlines traced from an atom's circle and its
// intersection arcs with the spheres drawn before it.
//
// Every primitive creates its pens and brushes, draws, and restores and
// drops them before it returns; 12784 when one cannot be made.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "platform/gdi/dc.h"
#include "softrender/soft_scene.h"
#include "softrender/sphere_geometry.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

// ---- Primitives ---------------------------------------------------------------------

void FillDisk(platform::gdi::Dc& dc, const SoftAtom& atom, double radius, uint32_t color);
void DrawAtomDisk(platform::gdi::Dc& dc, const SoftAtom& atom);
void DrawShadedDisk(platform::gdi::Dc& dc, const SoftAtom& atom, int bands);
void DrawIsolatedAtomMark(platform::gdi::Dc& dc, const SoftAtom& atom);
void FillPolygonSolid(platform::gdi::Dc& dc, const platform::gdi::Point* points, int count, uint32_t color);
void DrawBondSoft(platform::gdi::Dc& dc, SoftSceneContext* ctx, SoftAtom* atoms, SoftAtom& a, SoftAtom& b);
void DrawBondLine(platform::gdi::Dc& dc, platform::gdi::Point p, platform::gdi::Point q, uint32_t colorP,
                  uint32_t colorQ, int dotted, int selected);
int GetBondOrderSoft(const SoftAtom& a, const SoftAtom& b);
int SpheresOverlap(const SoftAtom& a, const SoftAtom& b);
int CopyPointRange(platform::gdi::Point* dst, const platform::gdi::Point* src, int from, int to);
uint32_t ComputeShadedColor(double x, int red, int green, int blue, int dim, int specular);
// At most 128 points per outline.
void FillShadedStrips(platform::gdi::Dc& dc, const platform::gdi::Point* a, const platform::gdi::Point* b, int n,
                      uint32_t color);
void DrawBoxEdgesSoft(platform::gdi::Dc& dc, int backPass);

// ---- Bonds as lines and bands ---------------------------------------------------------

void DrawAtomBondsSoft(platform::gdi::Dc& dc, SoftSceneContext* ctx, SoftAtom& atom, SoftAtom* atoms);
void DrawFlatCylinderBond(platform::gdi::Dc& dc, const SoftAtom& first, const SoftAtom& second, int arcPoints,
                          uint32_t color, double halfWidth);
void DrawShadedCylinderBond(platform::gdi::Dc& dc, const SoftAtom& first, const SoftAtom& second, int arcPoints,
                            uint32_t color, double halfWidth);
int ComputeBondBand(const SoftAtom& first, const SoftAtom& second, Vector3 band[4], double halfWidth);
int ComputeBondSecondHalf(const SoftAtom& first, const SoftAtom& second, Vector3 band[4], double halfWidth);
// k + 2 points: the arc of the first end, then c2 and c3.
void BuildBondEndPolygon(const Vector3& reference, const Vector3 band[4], Vector3* points, int arcPoints);

// ---- Overlapping-sphere outlines ------------------------------------------------------

inline constexpr int kSphereWorksPerGroup = 10;
inline constexpr int kMaxIntersectionArcs = 8;
inline constexpr int kOutlineCapacity = 1000;

void DrawSphereGroup(platform::gdi::Dc& dc, SoftSceneContext* ctx, int32_t position, int32_t count, SoftAtom* atoms,
                     const int32_t* order, int first);
int FindSphereIntersections(const SoftAtom& atom, const SoftAtom* atoms, const int32_t* order, int32_t position,
                            SphereWork* works, int maximum, double searchDist2, int arcPoints);
int ComputeIntersectionArc(SphereWork* work, const SoftAtom& atom, const SoftAtom& other, int arcPoints);
int IntersectScreenCircles(const SoftAtom& first, const SoftAtom& second, Vector3 out[2]);
void DrawSphereOutline(platform::gdi::Dc& dc, SoftSceneContext* ctx, const SoftAtom& atom, SphereWork* works,
                       int arcs);
int TraceSphereOutline(const SoftAtom& atom, double radius, SphereWork* works, int arcs,
                       platform::gdi::Point* points, int capacity, int pointLimit);
void InitOutlineWork(SphereWork* work, const SoftAtom& atom, double radius, int pointLimit);
int BuildOutlineCircle(const SoftAtom& atom, double radius, platform::gdi::Point* pixels, Vector3* points,
                       int pointLimit);
int PrepareOutlineTrace(OutlineTracer* tracer);
int FindOutlineStart(OutlineTracer* tracer, double from, double to);
void DrawAtomByStyle(platform::gdi::Dc& dc, SoftSceneContext* ctx, const SoftAtom& atom, const SoftAtom* atoms);

}  // namespace softrender
