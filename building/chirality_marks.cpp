/*
 * Finds which end of a bond carries its wedge and turns two screen points into the shapes to draw.
 * Both bond queries accept an end only if the record found for it names the other atom in
 * atoms[1]. The outline step reads no atoms or records, so it needs both points already projected,
 * centre first.
 */
#include "building/chirality_marks.h"

#include <cmath>
#include <utility>

namespace building {

namespace {

ScreenPoint Lerp(ScreenPoint a, ScreenPoint b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

ScreenPoint Offset(ScreenPoint p, ScreenPoint normal, double d) { return {p.x + normal.x * d, p.y + normal.y * d}; }

}  // namespace

bool HasChiralityMark(AtomNode* a, AtomNode* b) {
  for (auto [centre, other] : {std::pair{a, b}, std::pair{b, a}}) {
    ConstraintRecord* record = FindChiralityConstraint(centre);
    if (record != nullptr && record->atoms[1] == other) return true;
  }
  return false;
}

bool FindChiralityMark(AtomNode* a, AtomNode* b, const ScreenProjection& projection, ChiralityMark* mark) {
  for (auto [centre, other] : {std::pair{a, b}, std::pair{b, a}}) {
    ConstraintRecord* record = FindChiralityConstraint(centre);
    if (record == nullptr || record->atoms[1] != other) continue;
    mark->centre = centre;
    mark->reference = other;
    // Depends on the projection, so it can change as the view turns; the 3-D test below takes no
    // projection.
    mark->solid = ChiralityConstraintHolds(record, centre, other, projection);
    mark->agrees = ChiralityAgreesIn3D(record);
    return true;
  }
  return false;
}

WedgeOutline ComputeWedgeOutline(ScreenPoint centre, ScreenPoint reference) {
  WedgeOutline w;
  const double dx = reference.x - centre.x, dy = reference.y - centre.y;
  const double length = std::hypot(dx, dy);
  // The unit normal of the bond on the screen (none for a bond seen end-on).
  const ScreenPoint normal = length > 0.0 ? ScreenPoint{-dy / length, dx / length} : ScreenPoint{0.0, 0.0};
  const ScreenPoint middle = Lerp(centre, reference, 0.5);
  w.middle = middle;
  const double h = kWedgeHalfWidth;
  // The half-width grows linearly from 0 to h, so both parts share the h / 2 edge at the middle
  // and join without a step.
  w.innerTriangle[0] = centre;
  w.innerTriangle[1] = Offset(middle, normal, h / 2);
  w.innerTriangle[2] = Offset(middle, normal, -h / 2);
  w.outerQuad[0] = Offset(middle, normal, h / 2);
  w.outerQuad[1] = Offset(reference, normal, h);
  w.outerQuad[2] = Offset(reference, normal, -h);
  w.outerQuad[3] = Offset(middle, normal, -h / 2);
  // The cross lines, at even steps from the centre, the base line last.
  const int lines = static_cast<int>(length / 8.0) + 1;
  w.firstOuterHash = 0;
  for (int k = 1; k <= lines; ++k) {
    const double t = static_cast<double>(k) / lines;
    const ScreenPoint p = Lerp(centre, reference, t);
    w.hashFrom.push_back(Offset(p, normal, h * t));
    w.hashTo.push_back(Offset(p, normal, -h * t));
    // With 4 lines, t = 0.25 and 0.5 pass, leaving 2: a line exactly at the middle counts as
    // inner.
    if (t <= 0.5) w.firstOuterHash = w.hashFrom.size();
  }
  return w;
}

}  // namespace building
