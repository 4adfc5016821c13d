// Sphere, arc and outline geometry of the software scene.
#include "softrender/sphere_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "lexory/ids.h"
#include "softrender/scene_lists.h"
#include "softrender/soft_rounding.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// Computes the outlines of spheres that cut one another on the screen, and the arcs, shortened
// bonds and clipped plot polygons that go with them. An outline is held in a SphereWork as points
// and as polar entries around a centre. SetArcRange finds the angles it spans, and
// TraceOutlineStep then walks from entry to entry, asking FindNearestBoundary whether another
// outline lies closer to the centre and changing over where the two cross. The tracer carries the
// position, the best candidate and the collected points between these calls. Angles are in
// radians, measured as ScreenAngle does, and arcs may run through zero.
double WrapHalfTurn(double v) { return v > kPi ? kTwoPi - v : v; }

bool SamePoint(const gdi::Point& a, const gdi::Point& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// ---- Angles and polar coordinates ---------------------------------------------------------

double ScreenAngle(const Vector3& c, const Vector3& p) {
  // The angle is 0 towards +y and grows towards -x: a point straight to the left gives a quarter
  // turn, one to the right three quarters. BondAngle works in space, so p needs the z of c for a
  // true screen angle.
  const double theta = BondAngle({c.x, c.y + 10.0, c.z}, c, p);
  return p.x > c.x + kTooSmall ? kTwoPi - theta : theta;
}

void PolarOfPoint(PolarEntry* out, const Vector3& centre, const Vector3& p) {
  out->radius = Distance(centre, p);
  out->angle = ScreenAngle(centre, p);
}

void PolarOfPoints(PolarEntry* out, const Vector3& centre, const Vector3* points, int n) {
  for (int i = 0; i < n; ++i) PolarOfPoint(&out[i], centre, points[i]);
}

void PointFromPolar(Vector3* out, const PolarEntry& entry, const OutlineTracer& tracer) {
  // The minus sign on the sine matches ScreenAngle, where angles up to a half turn lie at smaller
  // x.
  out->x = tracer.centre.x - entry.radius * std::sin(entry.angle);
  out->y = tracer.centre.y + entry.radius * std::cos(entry.angle);
  out->z = tracer.centre.z;
}

int IsInArc(double x, double start, double end) {
  // An arc runs from start towards larger angles, both ends included. A start above the end means
  // that it passes through zero: with 6.0 .. 0.5, the angles 6.2 and 0.2 are inside and 3.0 is
  // not.
  if (start <= end) return start <= x && x <= end ? 1 : 0;
  return x >= start || x <= end ? 1 : 0;
}

int IsPastHalfTurn(double a, double b) { return a - b > kPi ? 1 : 0; }

int FindArcSegment(const PolarEntry* polar, double x, int n) {
  int hi = n - 1;
  // An angle outside the entries belongs to the closing segment from the last entry back to the
  // first. The entries must follow one another in rising angle, and n must be at least 1.
  if (IsInArc(x, polar[0].angle, polar[hi].angle) == 0) return hi;
  int lo = 0;
  int mid = hi / 2;
  // Halves the range until lo and hi are neighbours. With five entries and x between entries 2 and
  // 3, lo goes from 0 to 2, hi from 4 to 3, and 2 is returned. An angle exactly on an inner entry
  // goes to the segment before it.
  while (mid != lo) {
    if (IsInArc(x, polar[lo].angle, polar[mid].angle) != 0)
      hi = mid;
    else
      lo = mid;
    mid = (lo + hi) / 2;
  }
  return lo;
}

int NarrowArcRange(double* start, double* end, int* first, double a, double b) {
  if (*first != 0) {
    *start = a;
    *end = b;
    *first = 0;
    return 1;
  }
  // The end is tested against the start that may just have moved. Narrowing 1 .. 3 by 2 .. 4 gives
  // 2 .. 3 and returns 0, since the result tells only whether the end was taken from b.
  if (IsInArc(a, *start, *end) != 0) *start = a;
  if (IsInArc(b, *start, *end) != 0) {
    *end = b;
    return 1;
  }
  return 0;
}

void SetArcRange(SphereWork* work) {
  work->arcStart = work->arcEnd = 0.0;
  if (work->count <= 0 || work->partial == 0) return;
  const double a = work->polar[0].angle, b = work->polar[work->count - 1].angle;
  const double lo = std::min(a, b), hi = std::max(a, b);
  // The two end angles leave two possible arcs, lo to hi or hi to lo through zero. The one that
  // contains the direction to the other centre is tried first.
  const double t = ScreenAngle(work->polarCentre, {work->otherCentre.x, work->otherCentre.y, work->polarCentre.z});
  if (IsInArc(t, lo, hi) != 0) {
    work->arcStart = lo;
    work->arcEnd = hi;
  } else {
    work->arcStart = hi;
    work->arcEnd = lo;
  }
  const int half = work->count / 2;
  Vector3 middle = work->points[half];
  if (work->count % 2 == 0) {
    const Vector3& p = work->points[half - 1];
    middle = {(p.x + middle.x) / 2.0, (p.y + middle.y) / 2.0, 0.0};
  }
  middle.z = work->polarCentre.z;
  // The middle of the outline decides which arc it really follows. With ends at 1.0 and 5.0 and
  // the other centre at 0.2, the first choice is 5.0 .. 1.0; a middle at 3.0 lies outside it, so
  // the work is marked covered and the range becomes 1.0 .. 5.0.
  if (IsInArc(ScreenAngle(work->polarCentre, middle), work->arcStart, work->arcEnd) != 0) {
    work->covered = 0;
  } else {
    work->covered = 1;
    std::swap(work->arcStart, work->arcEnd);
  }
}

void ReverseWork(SphereWork* work) {
  const int n = std::clamp(work->count, 0, kSphereWorkPoints);
  // The three arrays are parallel, so they are reversed together to keep each index on one and the
  // same point.
  std::reverse(work->points, work->points + n);
  std::reverse(work->pixels, work->pixels + n);
  std::reverse(work->polar, work->polar + n);
}

// ---- Outline tracing ------------------------------------------------------------------------

int AnyArcBeyond(double x, const SphereWork* works, int n) {
  for (int i = 0; i < n; ++i) {
    if (works[i].covered != 0) return 1;
    // Despite the name, the test is for an entry closer to the centre than x.
    for (int k = 0; k < works[i].count; ++k)
      if (works[i].polar[k].radius < x) return 1;
  }
  return 0;
}

int AnyWorkCovered(const SphereWork* works, int n) {
  for (int i = 0; i < n; ++i)
    if (works[i].covered != 0) return 1;
  return 0;
}

int FindNearestBoundary(OutlineTracer* tracer, double angle, double limit, int skipCovered) {
  // The current outline holds the limit, and another replaces it only by being strictly closer, so
  // a tie stays on the current one. If none is closer, bestArc keeps its old value.
  tracer->bestWork = tracer->currentWork;
  tracer->bestValue = limit;
  for (int i = 0; i < tracer->workCount; ++i) {
    const SphereWork& w = tracer->works[i];
    if (i == tracer->currentWork || w.active == 0) continue;
    if (skipCovered != 0 && w.covered != 0) continue;
    if (w.partial != 0 && IsInArc(angle, w.arcStart, w.arcEnd) == 0) continue;
    NearestBoundaryInWork(tracer, i, w, angle);
  }
  return tracer->bestWork;
}

void NearestBoundaryInWork(OutlineTracer* tracer, int workIndex, const SphereWork& work, double x) {
  const int n = work.count;
  if (n <= 0) return;
  const int s = FindArcSegment(work.polar, x, n);
  // A partial outline has no closing segment, so it has one segment fewer than a full one. If the
  // search returned n - 1 for it, the loop does not run at all.
  const int last = n - (work.partial != 0 ? 1 : 0);
  for (int k = s + 1; k - 1 < last; ++k) {
    const PolarEntry& from = work.polar[k - 1];
    const PolarEntry& to = work.polar[k % n];
    if (IsInArc(x, from.angle, to.angle) == 0) continue;
    // Differences are wrapped so that a segment across zero keeps its short width. From 6.2 to 0.1
    // the width is 0.183; x = 0 lies 0.083 along it, so f is about 0.45 and radii of 10 and 12
    // give about 10.9.
    const double b = WrapHalfTurn(std::fabs(to.angle - from.angle));
    const double c = WrapHalfTurn(std::fabs(x - from.angle));
    if (b < c) continue;
    // A segment of almost no width takes the radius of its far end instead of dividing by zero.
    const double f = b <= kTooSmall ? 1.0 : c / b;
    const double d = (1.0 - f) * from.radius + f * to.radius;
    if (d < tracer->bestValue) {
      tracer->bestValue = d;
      tracer->bestWork = workIndex;
      tracer->bestArc = k - 1;
    }
  }
}

int TraceOutlineStep(OutlineTracer* tracer) {
  // A return of 0 ends the trace. A 2 means that no other uncovered outline is closer at the entry
  // reached, and a 1 that the trace has moved to another place without that being established.
  if (tracer->count >= tracer->capacity) return 0;
  if (tracer->currentWork < 0 || tracer->currentWork >= tracer->workCount) return 0;
  SphereWork& w = tracer->works[tracer->currentWork];
  if (w.count <= 0) return 0;
  if (w.partial != 0 && tracer->currentArc + 1 >= w.count) {
    // A partial outline has ended here, so the search goes on slightly past its last angle. With
    // currentWork at -1 no outline is left out as the current one, and the wide limit accepts
    // whichever is nearest.
    const double a = w.polar[std::clamp(tracer->currentArc, 0, w.count - 1)].angle + 0.00002;
    if (IsPastHalfTurn(tracer->lastAngle, a) != 0) return 0;
    const int oldWork = tracer->currentWork, oldArc = tracer->currentArc;
    tracer->currentWork = -1;
    const int b = FindNearestBoundary(tracer, a, 1e10, 1);
    tracer->currentWork = b;
    tracer->currentArc = tracer->bestArc;
    // Landing on the same place again would repeat this step without end, so it stops the trace,
    // as does finding nothing.
    return b != -1 && (b != oldWork || tracer->currentArc != oldArc) ? 1 : 0;
  }
  const int next = (tracer->currentArc + 1) % w.count;
  const PolarEntry entry = w.polar[next];
  if (IsPastHalfTurn(tracer->lastAngle, entry.angle) != 0) return 0;
  if (FindNearestBoundary(tracer, entry.angle, entry.radius, 1) == tracer->currentWork) {
    tracer->currentArc = next;
    return 2;
  }
  // The crossing has to be added before the position changes, because it is computed from the
  // segment being left and the best one found.
  AddOutlineCrossing(tracer);
  tracer->currentWork = tracer->bestWork;
  tracer->currentArc = tracer->bestArc;
  const SphereWork& now = tracer->works[tracer->currentWork];
  // The closing segment of a full outline has no entry after it, so the walk goes on from entry 0.
  if (now.partial == 0 && tracer->currentArc + 1 >= now.count) tracer->currentArc = 0;
  const PolarEntry at = now.polar[std::clamp(tracer->currentArc, 0, std::max(0, now.count - 1))];
  if (IsPastHalfTurn(tracer->lastAngle, at.angle) != 0) return 0;
  return FindNearestBoundary(tracer, at.angle, at.radius, 1) == tracer->currentWork ? 2 : 1;
}

void AddOutlineCrossing(OutlineTracer* tracer) {
  const SphereWork& w = tracer->works[tracer->currentWork];
  const SphereWork& other = tracer->works[tracer->bestWork];
  if (w.count <= 0 || other.count <= 0) return;
  Vector3 p0, p1, q0, q1;
  // The remainder lets the last segment of a full outline end at its first entry.
  PointFromPolar(&p0, w.polar[tracer->currentArc % w.count], *tracer);
  PointFromPolar(&p1, w.polar[(tracer->currentArc + 1) % w.count], *tracer);
  PointFromPolar(&q0, other.polar[tracer->bestArc % other.count], *tracer);
  PointFromPolar(&q1, other.polar[(tracer->bestArc + 1) % other.count], *tracer);
  gdi::Point crossing{};
  IntersectLines2D(&crossing, p0, p1, q0, q1);
  AppendOutlinePoint(tracer, crossing);
}

void AppendOutlinePoint(OutlineTracer* tracer, gdi::Point point) {
  if (tracer->count >= tracer->capacity) return;
  // Neighbouring crossings often round to the same pixel; a repeat of the last point is dropped.
  if (tracer->count > 0 && SamePoint(tracer->points[tracer->count - 1], point)) return;
  tracer->points[tracer->count++] = point;
}

void IntersectLines2D(gdi::Point* out, const Vector3& p1, const Vector3& p2, const Vector3& q1, const Vector3& q2) {
  const double pdx = p2.x - p1.x, pdy = p2.y - p1.y, qdx = q2.x - q1.x, qdy = q2.y - q1.y;
  // A line that changes by less than half a pixel in x or y counts as vertical or horizontal. This
  // keeps slope from dividing by a tiny dx. The cases are tried in order, and those without a
  // single crossing fall back to an end point of the first line.
  const bool pVertical = std::fabs(pdx) < 0.5, pHorizontal = std::fabs(pdy) < 0.5;
  const bool qVertical = std::fabs(qdx) < 0.5, qHorizontal = std::fabs(qdy) < 0.5;
  auto slope = [](double dy, double dx) { return dy / dx; };
  auto inverse = [](double m) { return std::fabs(m) <= kTooSmall ? 0.0 : 1.0 / m; };
  double x = 0.0, y = 0.0;
  if (pVertical && pHorizontal) {
    x = p1.x, y = p1.y;
  } else if ((qVertical && qHorizontal) || (pVertical && qVertical) || (pHorizontal && qHorizontal)) {
    x = p2.x, y = p2.y;
  } else if (pVertical) {
    x = p1.x;
    y = q1.y + (p1.x - q1.x) * slope(qdy, qdx);
  } else if (pHorizontal) {
    y = p1.y;
    x = q1.x + (p1.y - q1.y) * inverse(slope(qdy, qdx));
  } else if (qVertical) {
    x = q1.x;
    y = p1.y + (q1.x - p1.x) * slope(pdy, pdx);
  } else if (qHorizontal) {
    y = q1.y;
    x = p1.x + (q1.y - p1.y) * inverse(slope(pdy, pdx));
  } else {
    const double mp = slope(pdy, pdx), mq = slope(qdy, qdx);
    if (mp == mq) {
      x = p1.x, y = p1.y;
    } else {
      // For the lines (0,0)-(10,10) and (0,10)-(10,0) the slopes are 1 and -1, which gives x = 10
      // / 2 = 5 and then y = 5.
      x = (q1.y - p1.y + p1.x * mp - q1.x * mq) / (mp - mq);
      y = p1.y + mp * (x - p1.x);
      // Nearly parallel lines can meet far away; a crossing outside the box of the first segment
      // is replaced by its start.
      const bool inside = x >= std::min(p1.x, p2.x) && x <= std::max(p1.x, p2.x) && y >= std::min(p1.y, p2.y) &&
                          y <= std::max(p1.y, p2.y);
      if (!inside) x = p1.x, y = p1.y;
    }
  }
  out->x = RoundHalfAway(x);
  out->y = RoundHalfAway(y);
}

// ---- Circles, arcs and vectors --------------------------------------------------------------

void BuildCirclePolygon(Vector3* points, int n) {
  if (n <= 0) return;
  AffineMatrix m;
  SetIdentityMatrix(&m);
  // Each point is the one before it turned by an n-th of a full turn, on a circle of radius 1. The
  // first point is not repeated at the end.
  RotateMatrixAboutAxis(kTwoPi / n, 2, &m);
  points[0] = {0.0, 1.0, 0.0};
  for (int i = 1; i < n; ++i) Rotate2D(&points[i], points[i - 1], m);
}

void Rotate2D(Vector3* dst, const Vector3& src, const AffineMatrix& m) {
  // Both sums are formed before anything is stored, so dst may be the same vector as src. The
  // translation of the matrix is not applied.
  const double x = src.x * m.m[0][0] + src.y * m.m[1][0];
  const double y = src.x * m.m[0][1] + src.y * m.m[1][1];
  dst->x = x;
  dst->y = y;
  dst->z = src.z;
}

void TranslatePoints2D(Vector3* points, int n, const Vector3& offset) {
  for (int i = 0; i < n; ++i) points[i].x += offset.x, points[i].y += offset.y;
}

void ScalePoints2D(Vector3* points, int n, double s) {
  for (int i = 0; i < n; ++i) points[i].x *= s, points[i].y *= s;
}

void RoundPoints(const Vector3* in, gdi::Point* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = {RoundToDevice(in[i].x), RoundToDevice(in[i].y)};
}

void BuildArcPoints(const Vector3& a, const Vector3& b, const Vector3& centre, const Vector3& axisPoint, Vector3* out,
                    int n) {
  if (n <= 0) return;
  // A single point must leave here, since the step below divides by n - 1.
  if (n == 1) {
    out[0] = a;
    return;
  }
  double theta = BondAngle(a, centre, b);
  AffineMatrix frame, inverse;
  BuildFrameFromTwoPoints(centre, axisPoint, &frame, &inverse);
  auto stepMatrix = [&](double angle) {
    // One step goes into the frame of the axis from centre to axisPoint, turns there, and comes
    // back.
    AffineMatrix m = frame;
    RotateMatrixAboutAxis(angle / (n - 1), 2, &m);
    ConcatMatrix(inverse, &m);
    return m;
  };
  AffineMatrix m = stepMatrix(theta);
  Vector3 start = a, end = b;
  Vector3 moved = a;
  TransformPoint(&moved, m);
  // If the first step would raise z, the arc is started from the other end, so out[0] may be b
  // rather than a.
  if (moved.z > a.z) std::swap(start, end);
  Vector3 s1 = start;
  TransformPoint(&s1, m);
  // On the short arc the angles from the first step to both ends add up to theta. For a quarter
  // arc of ten points that is 0.17 + 1.40 = 1.57; turning the other way gives 0.17 + 1.75, so the
  // long way round, 4.71, is taken instead.
  if (BondAngle(s1, centre, start) + BondAngle(s1, centre, end) - theta > kTooSmall) {
    theta = kTwoPi - theta;
    m = stepMatrix(theta);
  }
  out[0] = start;
  for (int i = 1; i < n; ++i) {
    out[i] = out[i - 1];
    TransformPoint(&out[i], m);
  }
  // The exact end replaces the last turned point, so that rounding summed over the steps leaves no
  // gap.
  out[n - 1] = end;
}

void CrossProduct3(Vector3* out, const Vector3& a, const Vector3& b) { *out = CrossProduct(a, b); }

void OffsetAlong(Vector3* out, const Vector3& p, double x, const Vector3& from, const Vector3& to) {
  *out = p;
  if (std::fabs(x) < kTooSmall) return;
  const Vector3 unit = NormalizeVector(SubtractVectors(to, from));
  *out = AddVectors(p, ScaleVector(unit, x));
}

void MoveTowards(Vector3* p, const Vector3& q, double distance) {
  const double a = Distance(*p, q);
  // Scales the vector from q to p: at a distance of 10, moving by 3 gives f = 0.7 and leaves p 7
  // away from q. A distance beyond q carries p past it, and coinciding points stay put.
  const double f = a <= kTooSmall ? 1.0 : 1.0 - distance / a;
  *p = AddVectors(q, ScaleVector(SubtractVectors(*p, q), f));
}

void ShortenBondEnd(Vector3* p, const Vector3& q, double r1, double r2) {
  if (r2 < 0.0) RaiseError(kErrBondWidthNegative);
  if (r1 < 0.0) RaiseError(kErrBondEndRadiusNegative);
  if (r2 > r1) RaiseError(kErrBondWiderThanAtom);
  // A cylinder of radius r2 around the bond axis meets a sphere of radius r1 at this distance from
  // its centre: 5 and 3 give 4. The bond then starts at the sphere's surface instead of its
  // centre.
  const double square = r1 * r1 - r2 * r2;
  MoveTowards(p, q, square > 0.0 ? std::sqrt(square) : 0.0);
}

// ---- Spheres, boxes and clipping --------------------------------------------------------------

void SphereCrossingPoint(Vector3* out, const Vector3& p, const Vector3& q, const Vector3& c, double r) {
  const Vector3 u = SubtractVectors(p, c), v = SubtractVectors(q, c);
  const double lu = VectorLength(u), g = VectorLength(v) - lu;
  // The distance from c is taken to change evenly along the edge, which makes the point an
  // estimate. With ends at distances 2 and 4 and r = 2.5, t is 0.25. Ends at equal distances give
  // q.
  const double t = std::fabs(g) > kTooSmall ? (r - lu) / g : 1.0;
  *out = AddVectors(c, AddVectors(ScaleVector(u, 1.0 - t), ScaleVector(v, t)));
}

void SphereCrossingWithNormal(Vector3* outPoint, const Vector3& a, const Vector3& b, Vector3* outNormal,
                              const Vector3& normalA, const Vector3& normalB, const Vector3& centre, double radius) {
  SphereCrossingPoint(outPoint, a, b, centre, radius);
  *outNormal = NormalizeVector(AddVectors(normalA, normalB));
}

void ClipEdgeAtSphere(Vector3* points, Vector3* normals, int* count, const PlotVertex& a, const PlotVertex& b,
                      const SoftAtom* atoms) {
  if (*count > kMaxClippedPoints - 1) return;
  // An atom of -1 marks a vertex outside the spheres; otherwise it is the index of the atom whose
  // sphere holds it. An outside start is stored, followed by the crossing if the edge goes in. The
  // end is left to the next edge, so no vertex is stored twice.
  if (a.atom == -1) {
    points[*count] = a.position;
    normals[*count] = a.normal;
    ++*count;
    if (b.atom == -1 || *count >= kMaxClippedPoints) return;
    const SoftAtom& atom = atoms[b.atom];
    SphereCrossingWithNormal(&points[*count], a.position, b.position, &normals[*count], a.normal, b.normal,
                             atom.position, atom.scaledRadius);
    ++*count;
  } else if (b.atom == -1) {
    const SoftAtom& atom = atoms[a.atom];
    SphereCrossingWithNormal(&points[*count], a.position, b.position, &normals[*count], a.normal, b.normal,
                             atom.position, atom.scaledRadius);
    ++*count;
  }
}

int ClipPolygonAtSpheres(Vector3 points[kMaxClippedPoints], Vector3 normals[kMaxClippedPoints],
                         const PlotPolygon& polygon, const PlotVertex* vertices, const SoftAtom* atoms) {
  const int n = polygon.numVertices;
  int inside = 0;
  for (int k = 0; k < n; ++k)
    if (vertices[polygon.firstVertex + k].atom != -1) ++inside;
  // The caller must tell the results apart: -1 means nothing to clip and leaves the arrays
  // unfilled, 0 means that the polygon is wholly inside. A triangle with one vertex inside gives 4
  // points, two vertices and two crossings.
  if (inside == 0) return -1;
  if (inside == n) return 0;
  int count = 0;
  for (int k = 0; k < n; ++k)
    ClipEdgeAtSphere(points, normals, &count, vertices[polygon.firstVertex + k],
                     vertices[polygon.firstVertex + (k + 1) % n], atoms);
  return count;
}

int IsPointInSphere(const Vector3& p, const Vector3& c, double r) {
  const double dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
  if (!(std::fabs(dx) < r && std::fabs(dy) < r && std::fabs(dz) < r)) return 0;
  return r * r > dx * dx + dy * dy + dz * dz ? 1 : 0;
}

int IsWithinRadius2D(const Vector3& p, double r) { return std::sqrt(p.x * p.x + p.y * p.y) < r ? 1 : 0; }

void ChooseCircleSide(Vector3* v, const Vector3& other, double r) {
  const Vector3 mirrored{-v->x, v->y, v->z};
  // Of v and its mirror image in x, the one whose distance to the other point is closer to r is
  // kept; a tie keeps v.
  const double a = std::fabs(SquaredDistance(*v, other) - r * r);
  const double b = std::fabs(SquaredDistance(mirrored, other) - r * r);
  if (b < a) *v = mirrored;
}

int IsInFrontOfSegment(const Vector3& p, const Vector3& q, const Vector3& s) {
  auto distance2d = [](const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.y - b.y); };
  const double d1 = distance2d(p, q), d2 = distance2d(p, s), d3 = distance2d(q, s);
  if (d1 < kTooSmall) return p.z < q.z ? 1 : 0;
  if (d2 < kTooSmall) return p.z < s.z ? 1 : 0;
  // The share of the way from q to s is taken from screen distances, so p must lie over the
  // segment. A quarter of the way between depths 10 and 20, p is compared with 12.5, and the
  // smaller z is in front.
  const double t = d3 <= kTooSmall ? 0.0 : d1 / d3;
  return p.z < (1.0 - t) * q.z + t * s.z ? 1 : 0;
}

void ExpandBox(Vector3* min, Vector3* max, const Vector3& p, int* first, double rx, double ry) {
  // The depth is widened by rx too; ry applies to y alone.
  const Vector3 low{p.x - rx, p.y - ry, p.z - rx}, high{p.x + rx, p.y + ry, p.z + rx};
  if (*first != 0) {
    *min = low;
    *max = high;
    *first = 0;
    return;
  }
  min->x = std::min(min->x, low.x), min->y = std::min(min->y, low.y), min->z = std::min(min->z, low.z);
  max->x = std::max(max->x, high.x), max->y = std::max(max->y, high.y), max->z = std::max(max->z, high.z);
}

double MaxScreenRadius(const SoftAtom* atoms, int32_t n) {
  double largest = 0.0;
  for (int32_t i = 0; i < n; ++i) largest = std::max(largest, atoms[i].screenRadius);
  return largest;
}

SphereWork* AllocSphereWork(const SphereWork* works, int n) {
  // The copy belongs to the caller, who has to release it.
  auto* copy = static_cast<SphereWork*>(AllocateMemory(static_cast<size_t>(n) * sizeof(SphereWork)));
  CopySphereWorks(copy, works, n);
  return copy;
}

void CopySphereWorks(SphereWork* dst, const SphereWork* src, int n) {
  // The copy is made byte by byte, so SphereWork must stay plain data and the two ranges must not
  // overlap.
  std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(SphereWork));
}

}  // namespace softrender
