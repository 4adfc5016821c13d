// The bonds of the software scene, drawn just before their atom: lines, or
// bands of a cylinder's width (flat, outlined in black; or shaded, nested
// strips brightening towards the middle) with the end at the first atom
// rounded by a half circle of points.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/node_transforms.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_geometry.h"
#include "softrender/render_mode.h"
#include "softrender/scene_lists.h"
#include "softrender/soft_primitives.h"
#include "softrender/soft_rounding.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// Paints the bonds from one atom to its neighbours, far to near, as lines or as cylinder bands.
// DrawAtomBondsSoft filters and sorts the neighbours and hands each bond to the line, flat or
// shaded routine. The cylinder routines get four screen corners from Band, turn end edges into
// arcs, round to pixels and fill. A bond of two colours is filled whole in the first and then
// again over its second half. Flags on the atoms tell which bonds and spheres have been dealt
// with.
constexpr int kMaxBandArcPoints = 128;

Vector3 Middle(const Vector3& a, const Vector3& b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0}; }

bool BlackWhite() { return (SoftViewStateRole()->OutputFlags() & kSoftOutputBlackWhite) != 0; }

// The band of a bond with the chosen ends shortened to the spheres.
int Band(const SoftAtom& first, const SoftAtom& second, Vector3 band[4], double halfWidth, bool shortenSecond) {
  Vector3 a = first.screen, b = second.screen;
  const Vector3 d = SubtractVectors(b, a);
  // There is no band when the first atom's centre falls within the second atom's disc on screen.
  // The corners are then left unset, so callers must test for 0.
  if (IsWithinRadius2D({d.x, d.y, 0.0}, second.pixelRadius) != 0) return 0;
  const double h = ScaleToScreen(halfWidth);
  Vector3 w{};
  // Crossing the view axis with the flattened bond gives a vector square to the bond on screen;
  // scaled to h, it leads from the axis to one edge.
  CrossProduct3(&w, {0.0, 0.0, 1.0}, {d.x, d.y, 0.0});
  w = ScaleVector(NormalizeVector(w), h);
  // Each end is shortened against the other's original position, so the second step does not
  // depend on the first.
  const Vector3 aStart = a, bStart = b;
  ShortenBondEnd(&a, bStart, ScaleToScreen(first.scaledRadius), h);
  if (shortenSecond) ShortenBondEnd(&b, aStart, ScaleToScreen(second.scaledRadius), h);
  // The corners run round the band: 0 and 1 at the first atom, 2 and 3 at the second, with 0 and 3
  // on one edge and 1 and 2 on the other. The arcs and the halving below rely on this order.
  band[0] = AddVectors(a, w);
  band[1] = SubtractVectors(a, w);
  band[2] = SubtractVectors(b, w);
  band[3] = AddVectors(b, w);
  return 1;
}

int ArcCountFor(const Vector3 band[4], int arcPoints) {
  const double width = Distance(band[3], band[2]);
  // Three points per pixel of width, but no more than arcPoints: a width of 4.5 with a limit of 20
  // gives 13. The clamp keeps the count within the callers' fixed arrays and at 1 or more for a
  // very thin band.
  return std::clamp(std::min(arcPoints, std::max(1, static_cast<int>(std::floor(3.0 * width)))), 1, kMaxBandArcPoints);
}

void FillPoints(gdi::Dc& dc, const gdi::Point* points, int count, uint32_t color) {
  FillPolygonSolid(dc, points, count, color);
}

void FillFlatBond(gdi::Dc& dc, const SoftAtom& first, const SoftAtom& second, int arcPoints, uint32_t color,
                  double halfWidth) {
  Vector3 band[4];
  if (ComputeBondBand(first, second, band, halfWidth) == 0) return;
  const int k = ArcCountFor(band, arcPoints);
  // Room for the arc points and the two far corners that BuildBondEndPolygon appends.
  Vector3 points[kMaxBandArcPoints + 2];
  gdi::Point pixels[kMaxBandArcPoints + 2];
  BuildBondEndPolygon(second.screen, band, points, k);
  RoundPoints(points, pixels, k + 2);
  FillPoints(dc, pixels, k + 2, BlackWhite() ? ColorIndexToRgb(7) : color);
}

void FillFlatBondTwoColors(gdi::Dc& dc, const SoftAtom& first, const SoftAtom& second, int arcPoints,
                           uint32_t colorA, uint32_t colorB, double halfWidth) {
  Vector3 band[4];
  if (ComputeBondBand(first, second, band, halfWidth) == 0) return;
  const int k = ArcCountFor(band, arcPoints);
  Vector3 points[kMaxBandArcPoints + 2];
  gdi::Point pixels[kMaxBandArcPoints + 2];
  BuildBondEndPolygon(second.screen, band, points, k);
  RoundPoints(points, pixels, k + 2);
  const bool blackWhite = BlackWhite();
  FillPoints(dc, pixels, k + 2, blackWhite ? ColorIndexToRgb(7) : colorA);
  // At equal depth the middle can be found in pixels: the arc moves half the way from its last
  // point to the corner that follows it, so from x 10 to x 50 it moves by 20. The far corners
  // stay, which leaves the second half of the bond.
  if (first.pixelZ == second.pixelZ) {
    const int32_t dx = (pixels[k].x - pixels[k - 1].x) / 2, dy = (pixels[k].y - pixels[k - 1].y) / 2;
    for (int i = 0; i < k; ++i) pixels[i].x += dx, pixels[i].y += dy;
  } else {
    Vector3 half[4];
    // The result needs no test: Band refuses on the same condition for both calls, and
    // ComputeBondBand has already passed it.
    ComputeBondSecondHalf(first, second, half, halfWidth);
    const Vector3 shift = SubtractVectors(half[0], points[0]);
    for (int i = 0; i < k; ++i) points[i] = AddVectors(points[i], shift);
    // The far corners have not moved, so only the k arc points are rounded again.
    RoundPoints(points, pixels, k);
  }
  FillPoints(dc, pixels, k + 2, blackWhite ? ColorIndexToRgb(7) : colorB);
}

// The two arcs of a shaded band, rounded: A across the first end, B across
// the second.
int ShadedArcs(const SoftAtom& first, const SoftAtom& second, int arcPoints, double halfWidth, Vector3 band[4],
               Vector3* a, gdi::Point* pa, gdi::Point* pb) {
  if (ComputeBondBand(first, second, band, halfWidth) == 0) return 0;
  // Clearing the lowest bit makes the count even, 7 becoming 6. Below 2 there is nothing to fill,
  // and callers take the 0 as no band.
  const int k = std::min(arcPoints & ~1, kMaxBandArcPoints);
  if (k < 2) return 0;
  Vector3 b[kMaxBandArcPoints];
  BuildArcPoints(band[0], band[1], Middle(band[0], band[1]), second.screen, a, k);
  // B runs from corner 2 to corner 3, so its last point lies on the same edge as the first point
  // of A. The two-colour fill measures the bond between those two.
  BuildArcPoints(band[2], band[3], Middle(band[2], band[3]), first.screen, b, k);
  RoundPoints(a, pa, k);
  RoundPoints(b, pb, k);
  return k;
}

void FillShadedBond(gdi::Dc& dc, const SoftAtom& first, const SoftAtom& second, int arcPoints, uint32_t color,
                    double halfWidth) {
  Vector3 band[4], a[kMaxBandArcPoints];
  gdi::Point pa[kMaxBandArcPoints], pb[kMaxBandArcPoints];
  const int k = ShadedArcs(first, second, arcPoints, halfWidth, band, a, pa, pb);
  if (k > 0) FillShadedStrips(dc, pa, pb, k, color);
}

void FillShadedBondTwoColors(gdi::Dc& dc, const SoftAtom& first, const SoftAtom& second, int arcPoints,
                             uint32_t colorA, uint32_t colorB, double halfWidth) {
  Vector3 band[4], a[kMaxBandArcPoints];
  gdi::Point pa[kMaxBandArcPoints], pb[kMaxBandArcPoints];
  const int k = ShadedArcs(first, second, arcPoints, halfWidth, band, a, pa, pb);
  if (k == 0) return;
  FillShadedStrips(dc, pa, pb, k, colorA);
  if (first.pixelZ == second.pixelZ) {
    const int32_t dx = (pb[k - 1].x - pa[0].x) / 2, dy = (pb[k - 1].y - pa[0].y) / 2;
    for (int i = 0; i < k; ++i) pa[i].x += dx, pa[i].y += dy;
  } else {
    Vector3 half[4];
    ComputeBondSecondHalf(first, second, half, halfWidth);
    // The shift is taken from the unrounded arc, so its points are rounded once, after the move.
    const Vector3 shift = SubtractVectors(half[0], a[0]);
    for (int i = 0; i < k; ++i) a[i] = AddVectors(a[i], shift);
    RoundPoints(a, pa, k);
  }
  FillShadedStrips(dc, pa, pb, k, colorB);
}

// Either switch is enough: colouring by element, or an atomColor other than -1. The bond then
// takes the colours stored in its two atoms and the cylinder colour is ignored.
bool BondsTakeAtomColours() {
  return GetRenderingSettings().colorCylindersByElement != 0 || GetRenderingSettings().atomColor != -1;
}

// The point where the line between two atoms' centres meets the sphere of
// the first, in pixels.
gdi::Point SphereExit(const SoftAtom& atom, const SoftAtom& toward) {
  Vector3 crossing{};
  SphereCrossingPoint(&crossing, atom.position, toward.position, atom.position, atom.scaledRadius);
  const Vector3 s = ProjectPointSoft(crossing);
  return {RoundToDevice(s.x), RoundToDevice(s.y)};
}

}  // namespace

// The second end is cut at its sphere only if that atom carries the drawn flag. Otherwise the band
// runs on to the centre, where the sphere painted later covers it.
int ComputeBondBand(const SoftAtom& first, const SoftAtom& second, Vector3 band[4], double halfWidth) {
  return Band(first, second, band, halfWidth, (second.flags & kSoftAtomDrawn) != 0);
}

// Cuts the second end whether or not that atom is drawn, then moves corners 0 and 1 halfway
// towards 3 and 2, leaving the half next to the second atom.
int ComputeBondSecondHalf(const SoftAtom& first, const SoftAtom& second, Vector3 band[4], double halfWidth) {
  if (Band(first, second, band, halfWidth, true) == 0) return 0;
  band[0] = Middle(band[0], band[3]);
  band[1] = Middle(band[1], band[2]);
  return 1;
}

// The output needs room for arcPoints + 2 entries. The arc ends on the side of corner 1, so adding
// corner 2 and then 3 closes the outline without crossing itself.
void BuildBondEndPolygon(const Vector3& reference, const Vector3 band[4], Vector3* points, int arcPoints) {
  BuildArcPoints(band[0], band[1], Middle(band[0], band[1]), reference, points, arcPoints);
  points[arcPoints] = band[2];
  points[arcPoints + 1] = band[3];
}

void DrawFlatCylinderBond(gdi::Dc& dc, const SoftAtom& first, const SoftAtom& second, int arcPoints, uint32_t color,
                          double halfWidth) {
  // GDI outlines a filled polygon with the selected pen, hence the black edge. The pen found in
  // the DC is put back at the end.
  const gdi::GdiHandle previous = gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
  if (BondsTakeAtomColours()) {
    if (second.color != first.color)
      FillFlatBondTwoColors(dc, first, second, arcPoints, first.color, second.color, halfWidth);
    else
      FillFlatBond(dc, first, second, arcPoints, first.color, halfWidth);
  } else {
    FillFlatBond(dc, first, second, arcPoints, color, halfWidth);
  }
  if (previous) gdi::SelectObject(dc, previous);
}

void DrawShadedCylinderBond(gdi::Dc& dc, const SoftAtom& first, const SoftAtom& second, int arcPoints,
                            uint32_t color, double halfWidth) {
  // With no pen, the nested strips meet without outlines between their shades.
  const gdi::GdiHandle previous = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN));
  if (BondsTakeAtomColours()) {
    if (second.color != first.color)
      FillShadedBondTwoColors(dc, first, second, arcPoints, first.color, second.color, halfWidth);
    else
      FillShadedBond(dc, first, second, arcPoints, first.color, halfWidth);
  } else {
    FillShadedBond(dc, first, second, arcPoints, color, halfWidth);
  }
  if (previous) gdi::SelectObject(dc, previous);
}

void DrawAtomBondsSoft(gdi::Dc& dc, SoftSceneContext* ctx, SoftAtom& atom, SoftAtom* atoms) {
  int32_t neighbours[kMaxNeighbours];
  int n = 0;
  // Works on a copy, so sorting leaves the atom's own list alone. Indices outside the scene are
  // dropped because they are used to index atoms below.
  for (int k = 0; k < atom.neighbourCount; ++k)
    if (atom.neighbours[k] >= 0 && atom.neighbours[k] < ctx->atomCount) neighbours[n++] = atom.neighbours[k];
  SortAtomsByDepth(atoms, neighbours, n);
  for (int i = 0; i < n; ++i) {
    SoftAtom& other = atoms[neighbours[i]];
    if (!IsAtomInSlab(other.node, false)) continue;
    // A neighbour flagged kSoftBondsDrawn has had its turn and drawn its bond to this atom then.
    if (other.index == atom.index || !IsAtomInSlab(other.node, true) || (other.flags & kSoftBondsDrawn) != 0) continue;
    if (ctx->atomStyle >= kSoftAtomSpheres && SpheresOverlap(atom, other) != 0) continue;
    // Pairs of bond order 0 are drawn as a thin line, and only while hydrogen bonds are shown. In
    // the sphere styles such a pair goes on to the switch instead.
    if (GetBondOrderSoft(atom, other) == 0 && ctx->atomStyle < kSoftAtomSpheres) {
      if (!SoftViewStateRole()->HydrogenBondsShown()) continue;
      const uint32_t colour = MapColorIndex(7, GetRenderingSettings().backgroundColor);
      gdi::Point from{atom.pixelX, atom.pixelY}, to{other.pixelX, other.pixelY};
      if (ctx->atomStyle == kSoftAtomBalls || ctx->atomStyle == kSoftAtomShadedBalls) {
        // The smaller z is nearer. The line leaves the farther atom at the surface of its sphere
        // and runs to the centre of the nearer one, whose sphere is painted over it later. At
        // equal depth both ends stop at the surfaces.
        if (other.pixelZ < atom.pixelZ) {
          from = SphereExit(atom, other);
        } else if (other.pixelZ == atom.pixelZ) {
          from = SphereExit(atom, other);
          to = SphereExit(other, atom);
        } else {
          to = SphereExit(other, atom);
        }
      }
      DrawBondLine(dc, from, to, colour, colour, 1, 0);
      continue;
    }
    switch (ctx->bondStyle) {
      case kSoftBondLines:
        // Plot parts behind the bond must be painted before it, since later paint covers earlier;
        // the cylinder cases keep the same order.
        DrawPlotBehindBond(ctx, &dc, atom.screen, other.screen);
        DrawBondSoft(dc, ctx, atoms, atom, other);
        break;
      case kSoftBondFlatCylinders:
        DrawPlotBehindBond(ctx, &dc, atom.screen, other.screen);
        DrawFlatCylinderBond(dc, atom, other, ctx->arcPointLimit, ctx->cylinderColor, ctx->cylinderRadius);
        break;
      case kSoftBondShadedCylinders:
        DrawPlotBehindBond(ctx, &dc, atom.screen, other.screen);
        DrawShadedCylinderBond(dc, atom, other, ctx->arcPointLimit, ctx->cylinderColor, ctx->cylinderRadius);
        break;
      default: break;
    }
    // Tested on the neighbour's own turn, so that a bond painted by the switch is not painted
    // again from its other end.
    atom.flags |= kSoftBondsDrawn;
  }
}

}  // namespace softrender
