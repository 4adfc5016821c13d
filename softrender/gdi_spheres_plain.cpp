// Plain overlapping spheres: outlined discs cut along the boundaries with the
// bonded neighbours drawn before them, assembled from chords, arcs and a
// polygon. No bitmaps, so it suits printers and metafiles too.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "softrender/gdi_spheres.h"
#include "softrender/pen_palette.h"
#include "softrender/soft_rounding.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// Quadrant ranks counterclockwise from the quadrant of the first cut's start.
constexpr int kQuadrantRank[4][4] = {{0, 1, 3, 2}, {3, 0, 2, 1}, {1, 2, 0, 3}, {2, 3, 1, 0}};

gdi::PenHandle MakeSolidPen(gdi::ColorRef color) {
  gdi::PenHandle pen = gdi::CreatePen(gdi::PS_SOLID, 1, color);
  if (!pen) RaiseError(kErrResources);
  return pen;
}

// Centre and radii in device pixels. The radii keep the sign of the sprite scale, and the y scale
// is negative: y = 100 and ry = -20 give Top() = 120 and Bottom() = 80. Code that needs a length
// takes the absolute value.
struct SphereBox {
  int32_t x, y, rx, ry;
  int32_t Left() const { return x - rx; }
  int32_t Top() const { return y - ry; }
  int32_t Right() const { return x + rx; }
  int32_t Bottom() const { return y + ry; }
};

// The two points only give directions from the box's centre. By GDI's default the curve runs
// counterclockwise from the first to the second, so exchanging them selects the opposite segment.
void ChordOver(gdi::Dc& dc, int32_t l, int32_t t, int32_t r, int32_t b, gdi::Point from, gdi::Point to) {
  gdi::Chord(dc, l, t, r, b, from.x, from.y, to.x, to.y);
}

void ArcOver(gdi::Dc& dc, int32_t l, int32_t t, int32_t r, int32_t b, gdi::Point from, gdi::Point to) {
  gdi::Arc(dc, l, t, r, b, from.x, from.y, to.x, to.y);
}

void SphereLine(gdi::Dc& dc, gdi::Point a, gdi::Point b) {
  gdi::MoveToEx(dc, a.x, a.y, nullptr);
  gdi::LineTo(dc, b.x, b.y);
}

// The two points where an arc cut's boundary circle meets the sphere's
// outline: P1 at the angle phi - alpha, P2 at phi + alpha.
void ArcEnds(const SphereCut& cut, const SphereBox& box, gdi::Point* p1, gdi::Point* p2) {
  const double cx = (cut.data[0] + cut.data[2]) / 2.0, cy = (cut.data[1] + cut.data[3]) / 2.0;
  const double radius = std::abs(cut.data[2] - cut.data[0]) / 2.0;
  // The differences are multiples of one half, so the tiny offset keeps dy from being zero, and
  // the division below stays valid when both centres are at the same height.
  const double dx = box.x - cx, dy = box.y - cy + 1e-7;
  const double d = std::sqrt(dx * dx + dy * dy);
  const double phi = std::atan(dx / dy);
  const double rx = std::abs(box.rx);
  double alpha = 0.0;
  if (d > 0.0 && radius > 0.0) {
    // Law of cosines at the boundary circle's centre: d = 10, radius = 8 and rx = 6 give 128 / 160
    // = 0.8, about 37 degrees to either side. If the circles do not meet, alpha stays 0 and both
    // ends coincide.
    const double cosine = (d * d + radius * radius - rx * rx) / (2.0 * d * radius);
    if (cosine >= -1.0 && cosine <= 1.0) alpha = std::acos(cosine);
  }
  // atan cannot tell opposite directions apart. For dx = 3 and dy = -4 it returns the angle of
  // (-3, 4), and the factor -1 turns that back.
  const double sign = dy >= 0 ? 1.0 : -1.0;
  auto at = [&](double psi) {
    return gdi::Point{RoundHalfAway(cx + sign * radius * std::sin(psi)), RoundHalfAway(cy + sign * radius * std::cos(psi))};
  };
  *p1 = at(phi - alpha);
  *p2 = at(phi + alpha);
}

// Screen y grows downward: 0 is upper left, 1 lower left, 2 upper right, 3 lower right. A point on
// a centre line counts as left or upper.
int Quadrant(gdi::Point p, const SphereBox& box) { return 2 * (p.x > box.x ? 1 : 0) + (p.y > box.y ? 1 : 0); }

// Joins cut k's end to cut k + 1's start where their lines cross.
void JoinCuts(SphereCut* cuts, int n, const SphereBox& box) {
  // The last pass reads cuts[n], so the caller must have copied cuts[0] there. The copy still has
  // the first cut's original end, even if the first pass moved the one in cuts[0].
  for (int k = 0; k < n; ++k) {
    SphereCut& a = cuts[k];
    SphereCut& b = cuts[k + 1];
    const double ux = a.end.x - a.start.x, uy = a.end.y - a.start.y;
    const double vx = b.end.x - b.start.x, vy = b.end.y - b.start.y;
    const double g = ux * vy - uy * vx;
    if (g == 0.0) continue;
    const double wx = b.start.x - a.start.x, wy = b.start.y - a.start.y;
    // Fractions of the way along a and b at the crossing. For a from (0, 0) to (10, 0) and b from
    // (8, -2) to (8, 8), g is 100, t 0.8 and u 0.2. As t > u, the crossing is toward a's end and
    // b's start, and both become (8, 0).
    const double t = std::fabs((wx * vy - wy * vx) / g);
    const double u = std::fabs((wx * uy - wy * ux) / g);
    if (!(t < 1.0 && u < 1.0 && t > u)) continue;
    gdi::Point i{a.start.x + RoundHalfAway(t * ux), a.start.y + RoundHalfAway(t * uy)};
    if (a.type == 2 || b.type == 2) {
      // An arc bulges off its straight chord, so the corner moves from the crossing toward the
      // midpoint of the two open ends, by sphere radius over boundary radius: 20 over 40 moves it
      // halfway. ComputeSphereCut accepts only boundary circles wider than the disc, so f stays
      // below 1.
      const int32_t mx = (a.end.x + b.start.x) / 2 - i.x, my = (a.end.y + b.start.y) / 2 - i.y;
      double f = 0.0;
      for (const SphereCut* c : {&a, &b}) {
        const int32_t width = std::abs(c->data[2] - c->data[0]);
        if (c->type == 2 && width > 0) f = std::max(f, 2.0 * std::abs(box.rx) / width);
      }
      i.x += RoundHalfAway(f * mx);
      i.y += RoundHalfAway(f * my);
    }
    a.end = i;
    b.start = i;
    // Here b is just the copy in the extra slot; the real first cut must take the joint too, or
    // the path would not close.
    if (k == n - 1) cuts[0].start = i;
  }
}

// Expects the atom's brush to be selected and cuts to have n + 1 slots; with two or more cuts it
// rewrites them. Where the shape is pieced together, the pieces are filled with a pen of the body
// colour, so their shared edges do not show.
void DrawCutSphere(gdi::Dc& dc, SphereCut* cuts, int n, const SphereBox& box, const gdi::GdiHandle& fillPen,
                   const gdi::GdiHandle& outlinePen) {
  if (n == 0) {
    gdi::SelectObject(dc, outlinePen);
    gdi::Ellipse(dc, box.Left(), box.Top(), box.Right(), box.Bottom());
    return;
  }
  if (n == 1 && cuts[0].type == 1) {
    const gdi::Point p1{cuts[0].data[0], cuts[0].data[1]}, p2{cuts[0].data[2], cuts[0].data[3]};
    gdi::SelectObject(dc, fillPen);
    ChordOver(dc, box.Left(), box.Top(), box.Right(), box.Bottom(), p1, p2);
    gdi::SelectObject(dc, outlinePen);
    ArcOver(dc, box.Left(), box.Top(), box.Right(), box.Bottom(), p1, p2);
    SphereLine(dc, p1, p2);
    return;
  }
  if (n == 1) {
    const SphereCut& c = cuts[0];
    gdi::Point p1{}, p2{};
    ArcEnds(c, box, &p1, &p2);
    gdi::SelectObject(dc, fillPen);
    // Two segments back to back on the line from p1 to p2: the bulge of the boundary circle toward
    // the neighbour, then the rest of the disc with the points exchanged.
    ChordOver(dc, c.data[0], c.data[1], c.data[2], c.data[3], p1, p2);
    ChordOver(dc, box.Left(), box.Top(), box.Right(), box.Bottom(), p2, p1);
    SphereLine(dc, p1, p2);
    gdi::SelectObject(dc, outlinePen);
    ArcOver(dc, c.data[0], c.data[1], c.data[2], c.data[3], p1, p2);
    ArcOver(dc, box.Left(), box.Top(), box.Right(), box.Bottom(), p2, p1);
    return;
  }
  for (int k = 0; k < n; ++k) {
    SphereCut& c = cuts[k];
    if (c.type == 1) {
      // Start and end are the reverse of data, so the path follows a cut from start to end and
      // then the outline counterclockwise to the next cut's start, as it does with ArcEnds.
      c.start = {c.data[2], c.data[3]};
      c.end = {c.data[0], c.data[1]};
    } else {
      ArcEnds(c, box, &c.start, &c.end);
    }
  }
  cuts[n] = cuts[0];
  if (n > 2) {
    // With the first cut starting in the upper left, a second in the upper right ranks 3 and a
    // third in the lower left ranks 1, so these two change places to follow the outline
    // counterclockwise.
    const int e = Quadrant(cuts[0].start, box);
    if (kQuadrantRank[e][Quadrant(cuts[2].start, box)] < kQuadrantRank[e][Quadrant(cuts[1].start, box)])
      std::swap(cuts[1], cuts[2]);
  }
  JoinCuts(cuts, n, box);
  gdi::Point polygon[2 * kMaxSphereCuts];
  for (int k = 0; k < n; ++k) {
    polygon[2 * k] = cuts[k].start;
    polygon[2 * k + 1] = cuts[k].end;
  }
  gdi::SelectObject(dc, fillPen);
  gdi::Polygon(dc, polygon, 2 * n);
  gdi::SelectObject(dc, outlinePen);
  for (int k = 0; k < n; ++k) {
    const SphereCut& c = cuts[k];
    const gdi::Point next = k + 1 < n ? cuts[k + 1].start : cuts[0].start;
    if (c.type == 2) {
      gdi::SelectObject(dc, fillPen);
      ChordOver(dc, c.data[0], c.data[1], c.data[2], c.data[3], c.start, c.end);
      gdi::SelectObject(dc, outlinePen);
      ArcOver(dc, c.data[0], c.data[1], c.data[2], c.data[3], c.start, c.end);
    }
    // Joined cuts leave no outline between them. The test is needed because GDI takes equal end
    // points as the full ellipse, which would cover the cuts.
    if (!(c.end == next)) {
      gdi::SelectObject(dc, fillPen);
      ChordOver(dc, box.Left(), box.Top(), box.Right(), box.Bottom(), c.end, next);
      gdi::SelectObject(dc, outlinePen);
      ArcOver(dc, box.Left(), box.Top(), box.Right(), box.Bottom(), c.end, next);
    }
  }
  for (int k = 0; k < n; ++k)
    if (cuts[k].type == 1) SphereLine(dc, cuts[k].start, cuts[k].end);
}

}  // namespace

void DrawSpheresGdiPlain(gdi::Dc& dc) {
  const int32_t flags = SoftViewStateRole()->OutputFlags();
  const gdi::GdiHandle penBefore = gdi::GetCurrentObject(dc, gdi::ObjectKind::Pen);
  const gdi::GdiHandle brushBefore = gdi::GetCurrentObject(dc, gdi::ObjectKind::Brush);
  ErrorFrame frame;
  try {
    SpherePassAtoms pass;
    CollectSpheres(&pass, false);
    if (!pass.records.empty()) {
      gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
      const gdi::GdiHandle contrastPen =
          MakeSolidPen((flags & kSoftOutputBlackWhite) != 0 ? ColorIndexToRgb(7) : MapColorIndex(0, 0));
      // Read only after CollectSpheres, whose fit loop can change the zoom and with it the scale.
      const double sx = GetSpriteScaleX(), sy = GetSpriteScaleY();
      SoftViewDrawing& view = SoftViewDrawingRole().Get();
      for (int32_t index : pass.order) {
        if (view.IsPrintCancelled()) break;
        const SphereRecord& record = pass.records[static_cast<size_t>(index)];
        AtomNode* atom = record.atom;
        const int32_t colour = GetAtomColour(atom, true);
        const double r = GetElementRadius(atom->element);
        const SphereBox box{RoundToDevice(atom->point.screenX), RoundToDevice(atom->point.screenY),
                            RoundHalfAway(r * sx), RoundHalfAway(r * sy)};
        // At most four cuts: the table holds four and a copy of the first.
        SphereCut cuts[kMaxSphereCuts + 1];
        int n = 0;
        // Stopping at four keeps the fifth slot free for the copy; later neighbours make no cut.
        for (int k = 0; k < atom->neighbourCount && k < kMaxNeighbours && n < kMaxSphereCuts; ++k) {
          const AtomNode* other = atom->neighbours[k];
          // Must come before the lookup below, since walkLevel is a usable record index only for a
          // neighbour of this pass.
          if (other == nullptr || !IsDrawnBefore(pass, other, index)) continue;
          if (ComputeSphereCut(pass.records[static_cast<size_t>(other->walkLevel)], record, {box.x, box.y},
                               &cuts[n]) > 0)
            ++n;
        }
        gdi::BrushHandle brush = gdi::CreateSolidBrush(ColorIndexToRgb(colour));
        if (!brush) RaiseError(kErrResources);
        gdi::GdiHandle previousBrush = gdi::SelectObject(dc, brush);
        const gdi::GdiHandle fillPen = MakeSolidPen(ColorIndexToRgb(colour));
        const gdi::GdiHandle outlinePen = colour == 0 ? contrastPen : gdi::GetStockObject(gdi::BLACK_PEN);
        DrawCutSphere(dc, cuts, n, box, fillPen, outlinePen);
        // Brush and pen are deselected before their handles leave scope, as GDI cannot delete an
        // object that is still selected into a DC.
        if (previousBrush) gdi::SelectObject(dc, previousBrush);
        gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
      }
    }
  } catch (const NumberedError&) {
    SoftViewDrawingRole()->FallBackToSticks();
  }
  if (penBefore) gdi::SelectObject(dc, penBefore);
  if (brushBefore) gdi::SelectObject(dc, brushBefore);
  PopErrorFrame(0);
}

}  // namespace softrender
