// Screen-space geometry shared by the overlapping-sphere outlines, the band
// bonds and the cutting of plot geometry at atom spheres: angles and polar
// coordinates around a centre, angular ranges that may wrap through 2 pi,
// the boundary search and walk step of the outline tracer, the crossing of
// two screen lines, circles and arcs of points, sphere crossings and the
// clipping of polygon edges at spheres.
//
// Angles are in radians, 0 <= angle < 2 pi, measured at a centre from the
// direction +y (screen y grows downwards), growing towards -x: an angle near
// 0 lies below the centre on screen, pi/2 to its left. A range [start, end]
// passes through 0 when start > end.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "platform/gdi/gdi_types.h"
#include "softrender/soft_scene.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

inline constexpr double kTooSmall = 0.00001;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr int kSphereWorkPoints = 256;
// Most points of one clipped plot polygon.
inline constexpr int kMaxClippedPoints = 20;

struct PolarEntry {
  double radius;
  double angle;
};

// One boundary piece of the atom whose outline is traced: an intersection
// arc (partial) or the atom's own circle.
struct SphereWork {
  int32_t active;
  int32_t partial;
  int32_t covered;  // the arc's own range leaves out the other centre's direction
  Vector3 points[kSphereWorkPoints];
  platform::gdi::Point pixels[kSphereWorkPoints];
  PolarEntry polar[kSphereWorkPoints];
  Vector3 atomCentre;
  Vector3 polarCentre;
  Vector3 otherCentre;
  int32_t count;
  double arcStart, arcEnd;
};

struct OutlineTracer {
  Vector3 centre;
  double lastAngle;
  double radius;
  platform::gdi::Point* points;
  int32_t capacity;
  int32_t count;
  SphereWork* works;
  int32_t workCount;
  int32_t currentWork, currentArc;
  int32_t bestWork, bestArc;
  double bestValue;
};

// Angles and polar coordinates.
double ScreenAngle(const Vector3& centre, const Vector3& p);
void PolarOfPoint(PolarEntry* out, const Vector3& centre, const Vector3& p);
void PolarOfPoints(PolarEntry* out, const Vector3& centre, const Vector3* points, int n);
void PointFromPolar(Vector3* out, const PolarEntry& entry, const OutlineTracer& tracer);
int IsInArc(double x, double start, double end);
int IsPastHalfTurn(double a, double b);
int FindArcSegment(const PolarEntry* polar, double x, int n);
int NarrowArcRange(double* start, double* end, int* first, double a, double b);
void SetArcRange(SphereWork* work);
void ReverseWork(SphereWork* work);

// Outline tracing.
int AnyArcBeyond(double x, const SphereWork* works, int n);
int AnyWorkCovered(const SphereWork* works, int n);
int FindNearestBoundary(OutlineTracer* tracer, double angle, double limit, int skipCovered);
void NearestBoundaryInWork(OutlineTracer* tracer, int workIndex, const SphereWork& work, double angle);
int TraceOutlineStep(OutlineTracer* tracer);
void AddOutlineCrossing(OutlineTracer* tracer);
void AppendOutlinePoint(OutlineTracer* tracer, platform::gdi::Point point);
void IntersectLines2D(platform::gdi::Point* out, const Vector3& p1, const Vector3& p2, const Vector3& q1,
                      const Vector3& q2);

// Circles, arcs and vectors.
void BuildCirclePolygon(Vector3* points, int n);
void TranslatePoints2D(Vector3* points, int n, const Vector3& offset);
void ScalePoints2D(Vector3* points, int n, double s);
void Rotate2D(Vector3* dst, const Vector3& src, const AffineMatrix& m);
void RoundPoints(const Vector3* in, platform::gdi::Point* out, int n);
void BuildArcPoints(const Vector3& a, const Vector3& b, const Vector3& centre, const Vector3& axisPoint,
                    Vector3* out, int n);
void CrossProduct3(Vector3* out, const Vector3& a, const Vector3& b);
void OffsetAlong(Vector3* out, const Vector3& p, double x, const Vector3& from, const Vector3& to);
void MoveTowards(Vector3* p, const Vector3& q, double distance);
// Raises 32110, 32100 or 32120 for a negative second radius, a negative
// first radius, or a second radius larger than the first.
void ShortenBondEnd(Vector3* p, const Vector3& q, double r1, double r2);

// Spheres, boxes and clipping.
void SphereCrossingPoint(Vector3* out, const Vector3& p, const Vector3& q, const Vector3& centre, double radius);
void SphereCrossingWithNormal(Vector3* outPoint, const Vector3& a, const Vector3& b, Vector3* outNormal,
                              const Vector3& normalA, const Vector3& normalB, const Vector3& centre,
                              double radius);
void ClipEdgeAtSphere(Vector3* outPoints, Vector3* outNormals, int* count, const PlotVertex& a,
                      const PlotVertex& b, const SoftAtom* atoms);
int ClipPolygonAtSpheres(Vector3 outPoints[kMaxClippedPoints], Vector3 outNormals[kMaxClippedPoints],
                         const PlotPolygon& polygon, const PlotVertex* vertices, const SoftAtom* atoms);
int IsPointInSphere(const Vector3& p, const Vector3& centre, double r);
int IsWithinRadius2D(const Vector3& p, double r);
void ChooseCircleSide(Vector3* v, const Vector3& other, double r);
int IsInFrontOfSegment(const Vector3& p, const Vector3& q, const Vector3& s);
void ExpandBox(Vector3* min, Vector3* max, const Vector3& p, int* first, double rx, double ry);
double MaxScreenRadius(const SoftAtom* atoms, int32_t n);
SphereWork* AllocSphereWork(const SphereWork* works, int n);
void CopySphereWorks(SphereWork* dst, const SphereWork* src, int n);

}  // namespace softrender
