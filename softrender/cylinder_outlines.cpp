// The band selection and the outline geometry of bond cylinders.
#include "softrender/cylinder_outlines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "softrender/soft_rounding.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// Turns a bond's screen segment into integer polygons: quads for flat bonds, capped outlines for
// tilted ones. The bands chosen for a diameter are kept in one shared state, and the outline
// builders read their count and levels from it, so UpdateCylinderBands has to run first for the
// current diameter. Outlines are built in local coordinates along the bond, then PlaceOutline
// turns them onto the screen. The angle passed around is that of the line's slope, the same for
// both directions; the order of the ends supplies the sign.
CylinderDrawState& D() {
  static CylinderDrawState state;
  return state;
}

// The offset of ExtendSegment and ShiftSegmentBack.
void SegmentOffset(const ScreenSegment& s, double distance, double angle, int32_t* dx, int32_t* dy) {
  if (distance == 0.0) {
    *dx = *dy = 0;
  } else if (s.x1 == s.x2) {
    *dx = 0;
    *dy = s.y2 > s.y1 ? RoundHalfAway(distance) : -RoundHalfAway(distance);
  } else {
    *dx = RoundHalfAway(distance * std::cos(angle));
    *dy = RoundHalfAway(distance * std::sin(angle));
    if (s.x2 < s.x1) *dx = -*dx, *dy = -*dy;
  }
}

double SegmentLength(const ScreenSegment& s) {
  const double dx = static_cast<double>(s.x2) - s.x1, dy = static_cast<double>(s.y2) - s.y1;
  if (s.x1 == s.x2) return std::fabs(dy);
  if (s.y1 == s.y2) return std::fabs(dx);
  return std::sqrt(dx * dx + dy * dy);
}

double BandFraction(int k) {
  const int level = std::clamp(D().bandLevels[k], 0, kMaxShadingBands - 1);
  return GetShadingState().ramp[level].radiusFraction;
}

// Local points (x across the bond, y along it away from the second end) put
// on the screen around the first end.
void PlaceOutline(gdi::Point* out, const double* x, const double* y, int count, const ScreenSegment& s,
                  double angle) {
  // Local y has to point from the second end past the first. For a bond from (100,100) to
  // (150,100), local (3,4) lands on (96,103). The two axis cases need no angle and so no
  // trigonometric rounding.
  const int32_t dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  if (dx == 0) {
    const double sign = dy > 0 ? -1.0 : 1.0;
    for (int i = 0; i < count; ++i) out[i] = {s.x1 + RoundHalfAway(x[i]), s.y1 + RoundHalfAway(sign * y[i])};
  } else if (dy == 0) {
    const double sign = dx > 0 ? -1.0 : 1.0;
    for (int i = 0; i < count; ++i) out[i] = {s.x1 + RoundHalfAway(sign * y[i]), s.y1 + RoundHalfAway(x[i])};
  } else {
    const double phi = dx > 0 ? angle + kCylinderHalfPi : angle - kCylinderHalfPi;
    const double c = std::cos(phi), sn = std::sin(phi);
    for (int i = 0; i < count; ++i)
      out[i] = {s.x1 + RoundHalfAway(c * x[i] - sn * y[i]), s.y1 + RoundHalfAway(sn * x[i] + c * y[i])};
  }
}

// The square root of a radicand that rounding can push below zero.
double SafeSqrt(double v) { return v > 0.0 ? std::sqrt(v) : 0.0; }

}  // namespace

CylinderDrawState& GetCylinderDrawState() { return D(); }

int SelectCylinderBands(double diameter) {
  CylinderDrawState& d = D();
  d.bandLevels[0] = 0;
  if (diameter <= 1.0) return 1;
  const double a = diameter / 2.0;
  int32_t previous = RoundHalfAway(a);
  int j = 1;
  const int bands = std::min(GetShadingBandCount(), kMaxShadingBands);
  for (int i = 1; i < bands; ++i) {
    const int32_t e = RoundHalfAway(a * GetShadingState().ramp[i].radiusFraction);
    // The level is written before it is accepted: slot j is overwritten until a band's pixel
    // radius differs from the last one kept. With half-diameter 4 and fractions 0.9 and 0.7, the
    // radii are 4 and 3, so level 1 gives way to level 2 and the count is 2.
    d.bandLevels[j] = i;
    if (e != previous) {
      ++j;
      previous = e;
    }
  }
  return j;
}

void UpdateCylinderBands(double diameter) {
  CylinderDrawState& d = D();
  // Only the diameter is compared, so a changed ramp shows here once the diameter differs or the
  // state was reset. The initial diameter 0 matches the initial single band.
  if (diameter == d.bandDiameter) return;
  d.bandCount = SelectCylinderBands(diameter);
  d.bandDiameter = diameter;
}

// Both ends move outward: (10,10)-(30,10) with distance 5 becomes (5,10)-(35,10). ShiftSegmentBack
// moves both the same way, giving (5,10)-(25,10).
void ExtendSegment(const ScreenSegment& in, ScreenSegment* out, double distance, double angle) {
  int32_t dx = 0, dy = 0;
  SegmentOffset(in, distance, angle, &dx, &dy);
  *out = {in.x1 - dx, in.y1 - dy, in.x2 + dx, in.y2 + dy};
}

void ShiftSegmentBack(const ScreenSegment& in, ScreenSegment* out, double distance, double angle) {
  int32_t dx = 0, dy = 0;
  SegmentOffset(in, distance, angle, &dx, &dy);
  *out = {in.x1 - dx, in.y1 - dy, in.x2 - dx, in.y2 - dy};
}

void SegmentToQuad(double width, double angle, const ScreenSegment& s, gdi::Point out[4]) {
  const double h = width / 2.0;
  int32_t ox = 0, oy = 0;
  if (s.y1 == s.y2) {
    oy = RoundHalfAway(h);
  } else if (s.x1 == s.x2) {
    ox = RoundHalfAway(h);
  } else {
    // The complement angle gives the offset at right angles to the bond. It is rounded once and
    // used at both ends, which keeps the long sides parallel.
    const double a = kCylinderHalfPi - angle;
    ox = RoundHalfAway(h * std::cos(a));
    oy = RoundHalfAway(h * std::sin(a));
  }
  out[0] = {s.x2 - ox, s.y2 + oy};
  out[1] = {s.x1 - ox, s.y1 + oy};
  out[2] = {s.x1 + ox, s.y1 - oy};
  out[3] = {s.x2 + ox, s.y2 - oy};
}

int BuildCylinderOutline(gdi::Point* out, const ScreenSegment& s, double radius, double capDepth, double angle) {
  const int n = std::clamp(D().bandCount, 1, kMaxShadingBands);
  const double length = SegmentLength(s);
  double x[kMaxOutlinePoints], y[kMaxOutlinePoints];
  x[0] = RoundHalfAway(radius);
  y[0] = -length;
  // Each band adds a mirrored pair on the ellipse: radius 10, fraction 0.6 and cap depth 5 give
  // (6,4) and (-6,4). Filling from both ends of the array makes the points run round the outline
  // in order, from one flat corner to the other.
  for (int k = 0; k < n; ++k) {
    const double t = BandFraction(k);
    x[1 + k] = t * radius;
    y[1 + k] = capDepth * SafeSqrt(1.0 - t * t);
    x[2 * n - k] = -x[1 + k];
    y[2 * n - k] = y[1 + k];
  }
  x[2 * n + 1] = -RoundHalfAway(radius);
  y[2 * n + 1] = -length;
  PlaceOutline(out, x, y, 2 * n + 2, s, angle);
  return 2 * n + 2;
}

int BuildConcaveCylinderOutline(gdi::Point* out, const ScreenSegment& s, double radius, double joinRadius,
                                double capDepth, double angle) {
  const int n = std::clamp(D().bandCount, 1, kMaxShadingBands);
  const double length = SegmentLength(s);
  const double b = joinRadius != 0.0 ? joinRadius : 1.0;
  // A join radius not above the cylinder's would leave the roots without a
  // value: the cut then degenerates to the flat end.
  const double d = -length - 0.55 * capDepth * SafeSqrt(1.0 - (radius / b) * (radius / b));
  double u[kMaxShadingBands], v[kMaxShadingBands], w[kMaxShadingBands];
  for (int k = 0; k < n; ++k) {
    const double t = BandFraction(k);
    u[k] = t * radius;
    v[k] = capDepth * SafeSqrt(1.0 - t * t);
    // The cut follows a flattened arc of the joining ball. With radius 6, join radius 10 and cap
    // depth 5, it lies 1.8 inside the second end at the rim and 2.8 at the axis.
    w[k] = d + capDepth * SafeSqrt(1.0 - (u[k] / b) * (u[k] / b));
  }
  double x[kMaxOutlinePoints], y[kMaxOutlinePoints];
  int at = 0;
  x[at] = radius, y[at++] = w[0];
  for (int k = 0; k < n; ++k) x[at] = u[k], y[at++] = v[k];
  for (int k = n - 1; k >= 0; --k) x[at] = -u[k], y[at++] = v[k];
  for (int k = 0; k < n; ++k) x[at] = -u[k], y[at++] = w[k];
  // Stops at 1 because w[0] on this side is already the first point, which makes 4n points in all.
  for (int k = n - 1; k >= 1; --k) x[at] = u[k], y[at++] = w[k];
  PlaceOutline(out, x, y, at, s, angle);
  return at;
}

void ClampSegment(ScreenSegment* s) {
  auto clampEnd = [](int32_t* x, int32_t* y) {
    double px = *x, py = *y;
    // Both coordinates shrink by one factor, so the end stays on its ray from the origin:
    // (32000,64000) becomes (16000,32000) here and (8000,16000) after the y step. The ends are
    // treated separately, so the bond's slope can change.
    if (std::fabs(px) > kCylinderClamp) {
      const double f = std::fabs(kCylinderClamp / px);
      px = std::trunc(px * f);
      py = std::trunc(py * f);
    }
    if (std::fabs(py) > kCylinderClamp) {
      const double f = std::fabs(kCylinderClamp / py);
      py = std::trunc(py * f);
      px = std::trunc(px * f);
    }
    *x = static_cast<int32_t>(px);
    *y = static_cast<int32_t>(py);
  };
  clampEnd(&s->x1, &s->y1);
  clampEnd(&s->x2, &s->y2);
}

// A miss returns the clamped count, which is no valid entry; callers have to compare before
// indexing with it.
int FindNeighbourIndex(const AtomNode* atom, const AtomNode* neighbour) {
  const int count = std::clamp<int>(atom->neighbourCount, 0, kMaxNeighbours);
  for (int k = 0; k < count; ++k)
    if (atom->neighbours[k] == neighbour) return k;
  return count;
}

void ResetCylinderDrawState() { D() = CylinderDrawState{}; }

}  // namespace softrender
