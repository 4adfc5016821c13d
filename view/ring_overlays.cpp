// Ring circles and atom vector overlays.
#include "view/ring_overlays.h"

#include "command/atom_items.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/rings.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "softrender/pen_palette.h"
#include "view/display_state.h"
#include "view/gl_lines.h"
#include "view/gl_molecule_pass.h"
#include "view/view_roles.h"
#include "lexory/ids.h"

namespace view {

namespace gdi = platform::gdi;

namespace {

// Draws ring marks and atom arrows twice over, in GDI from projected screen points and in OpenGL
// from model coordinates. Rings come from a walk of the workspace and end as a circle, or in GDI
// as two Bezier curves while the outline switch is on. Mode and gradient vectors share one path: a
// gate decides whether they are wanted, a first walk finds the longest to set the scale, and a
// second walk draws shafts and heads. The GDI ring form reads the screen positions stored in the
// atoms, so these must be projected beforehand, while the GDI arrows project their points through
// a callback.
constexpr int kVectorColour = 23;
constexpr int kVectorColourBlackWhite = 16;
constexpr int kArrowHeadColour = 7;

struct OverlayModule {
  bool outline = false;
};

// Built on first use and kept for the life of the program; ResetRingOverlays assigns a fresh one
// over it.
OverlayModule& O() {
  static OverlayModule module;
  return module;
}

Vector3 Pos(const AtomNode* a) { return {a->point.x, a->point.y, a->point.z}; }

template <typename Visit>
void ForEachRing(Visit visit) {
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkChildren, kMaskAromaticRings);
  while (TreeNode* node = NextWalkNode(&w)) {
    if (node->kind != kAromaticRingNodeType) continue;
    auto* ring = static_cast<AromaticRingNode*>(node);
    // The visitors read atoms 0, 1 and n-1 and divide by n, so records of impossible size must not
    // reach them.
    if (ring->atomCount < 3 || ring->atomCount > kMaxRingAtoms) continue;
    visit(ring);
  }
}

// Elements 0 and 1 both follow the hydrogen switch, the same rule as IsAtomShownForFit.
bool IsVectorAtomShown(const AtomNode* atom) {
  if ((atom->flags & kAtomHidden) != 0 || IsHiddenUnitedHydrogen(atom)) return false;
  if ((atom->element == 0 || atom->element == 1) && GetDisplayState().showHydrogens == 0) return false;
  return true;
}

// The vector of an atom: the selected mode's from its first vector set, or
// the gradient. False when the atom has none.
bool AtomVector(const AtomNode* atom, bool gradients, Vector3* v) {
  if (gradients) {
    *v = {atom->gradient[0], atom->gradient[1], atom->gradient[2]};
    return true;
  }
  // A negative line means that no mode is selected.
  const int32_t mode = ComputationStateRole()->SelectedBandLine();
  if (mode < 0) return false;
  for (TreeNode* child = atom->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind != kAtomVectorSetNodeType) continue;
    auto* set = static_cast<AtomVectorSetNode*>(child);
    // The mode is a zero-based index into the set. The first vector set decides: if it is too
    // short, the atom has no vector, and later sets are not searched.
    if (mode >= set->count) return false;
    const double* d = set->Vectors()[mode];
    *v = {d[0], d[1], d[2]};
    return true;
  }
  return false;
}

bool VectorsWanted(bool gradients) {
  if (gradients) return IsGradientShown();
  return IsIrVectorsShown() && ComputationStateRole()->SelectedBandLine() >= 0;
}

// Serves both the measuring walk and the drawing walk, so the scale comes from exactly the atoms
// that get an arrow.
template <typename Visit>
void ForEachVectorAtom(bool gradients, Visit visit) {
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskShownAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    if (!IsVectorAtomShown(atom)) continue;
    Vector3 v;
    if (AtomVector(atom, gradients, &v)) visit(atom, v);
  }
}

// The length in model units that covers 1/2.5 of the smaller view side. A view of 800 x 600 at 20
// pixels per unit gives 600 / 20 / 2.5 = 12 units, or 240 pixels. A scale that is not positive
// gives 0 instead of a division by zero.
double ViewPixelScale() {
  const ViewRect& r = GetViewRect();
  const double s = GetScreenScale();
  const int32_t smaller = std::min(r.right - r.left, r.bottom - r.top);
  return s > 0.0 ? smaller / s / 2.5 : 0.0;
}

// The weight may lie outside 0 to 1, which continues the line past its ends; ComputeRingOutline
// uses this for five-membered rings. Coordinates are cut toward zero.
gdi::Point Lerp(gdi::Point p, gdi::Point q, double w) {
  return {static_cast<int32_t>(std::trunc(p.x + w * (q.x - p.x))),
          static_cast<int32_t>(std::trunc(p.y + w * (q.y - p.y)))};
}
// Rounds down, unlike Lerp, so negative coordinates behave differently: a sum of -3 gives -2, not
// -1.
gdi::Point Half(gdi::Point p, gdi::Point q) {
  return {static_cast<int32_t>(std::floor((p.x + q.x) / 2.0)), static_cast<int32_t>(std::floor((p.y + q.y) / 2.0))};
}
// A positive k pushes p away from its partner by that share of their distance, a negative k pulls
// it closer. With p.x = 10, partner.x = 0 and k = 0.31 the result is 13.
gdi::Point Moved(gdi::Point p, gdi::Point partner, double k) {
  return {static_cast<int32_t>(std::trunc(p.x + k * (p.x - partner.x))),
          static_cast<int32_t>(std::trunc(p.y + k * (p.y - partner.y)))};
}

void DrawVectorsGdi(gdi::Dc& dc, ProjectionCallback project, bool gradients) {
  if (!VectorsWanted(gradients)) return;
  gdi::PenHandle dotted, solid;
  gdi::GdiHandle previous;
  ErrorFrame frame;
  try {
    const double scale = ComputeVectorScale(gradients);
    // The inverted background, so that the arrows stand out: white 0xFFFFFF gives black 0. The
    // mask keeps the top byte of the colour clear.
    const uint32_t colour = (ColorIndexToRgb(GetBackgroundColor()) ^ 0xFFFFFFu) & 0xFFFFFFu;
    dotted = gdi::CreatePen(gdi::PS_DOT, 1, colour);
    solid = gdi::CreatePen(gdi::PS_SOLID, 1, colour);
    if (dotted == nullptr || solid == nullptr) RaiseError(kErrResources);
    previous = gdi::SelectObject(dc, dotted);
    ForEachVectorAtom(gradients, [&](AtomNode* atom, const Vector3& v) {
      // The end is worked out on a copy, so the atom's own position stays untouched.
      ProjectedPoint end = atom->point;
      end.x += scale * v.x;
      end.y += scale * v.y;
      end.z += scale * v.z;
      // The copy also carries the atom's screen position. Without this bit, a callback that skips
      // points already projected, as ProjectStereoPoint does, would leave the end on top of the
      // atom.
      end.colourWord |= kProjectAgain;
      if (project != nullptr) {
        project(&atom->point);
        project(&end);
      }
      // The previous atom left the solid pen selected, so the dotted one has to be chosen again
      // for each shaft.
      gdi::SelectObject(dc, dotted);
      gdi::MoveToEx(dc, atom->point.screenX, atom->point.screenY, nullptr);
      gdi::LineTo(dc, end.screenX, end.screenY);
      gdi::SelectObject(dc, solid);
      DrawArrowGdi(dc, {atom->point.screenX, atom->point.screenY}, {end.screenX, end.screenY});
    });
  } catch (const NumberedError&) {
  }
  // Runs after an error too, because the catch falls through to here. The old pen goes back first,
  // since GDI must not delete a pen that is still selected.
  if (previous != nullptr) gdi::SelectObject(dc, previous);
  dotted.reset();
  solid.reset();
  PopErrorFrame(0);
}

void DrawVectorsGl(int lineStyle, bool gradients) {
  if (!VectorsWanted(gradients)) return;
  const double scale = ComputeVectorScale(gradients);
  const bool blackWhite = (GetRenderOutputFlags() & kOutputBlackWhite) != 0;
  ForEachVectorAtom(gradients, [&](AtomNode* atom, const Vector3& v) {
    const Vector3 start = Pos(atom);
    // A scale of 0 puts the end on the atom, and DrawArrow3D then adds no head.
    const Vector3 end = AddVectors(start, ScaleVector(v, scale));
    DrawGlLine(start, end, blackWhite ? kVectorColourBlackWhite : kVectorColour, 0.0, kLineDashed, 1, lineStyle);
    DrawArrow3D(start, end);
  });
}

}  // namespace

void SetRingOutlineSwitch(bool on) { O().outline = on; }

void DrawRingCircleGl(const Vector3& centre, const Vector3& first, const Vector3& second, double radius,
                      int colorIndex) {
  // The double modulo also brings negative indices into the table: -1 becomes the last colour.
  const int index = ((colorIndex % kGlColorCount) + kGlColorCount) % kGlColorCount;
  const float* c = GetGlColorTable()[index];
  glColor4f(c[0], c[1], c[2], 1.0f);
  glBegin(GL_POINTS);
  for (int i = 0;; ++i) {
    // Computing the angle from i avoids adding up rounding errors. The last point is i = 628 at
    // 6.28, since 6.29 passes the end, so the circle has 629 points.
    const double t = i * kRingCircleStep;
    if (!(t < kRingCircleEnd)) break;
    const double a = radius * std::cos(t), b = radius * std::sin(t);
    glVertex3d(centre.x + a * first.x + b * second.x, centre.y + a * first.y + b * second.y,
               centre.z + a * first.z + b * second.z);
  }
  glEnd();
}

void DrawRingCirclesGl() {
  ForEachRing([](AromaticRingNode* ring) {
    const int n = ring->atomCount;
    Vector3 c{0, 0, 0};
    for (int i = 0; i < n; ++i) c = AddVectors(c, Pos(ring->atoms[i]));
    c = ScaleVector(c, 1.0 / n);
    // The last atom of the record gives the colour of the whole circle.
    const int colour = GetAtomColour(ring->atoms[n - 1], true);
    const Vector3 d = SubtractVectors(Pos(ring->atoms[0]), c);
    const Vector3 e = SubtractVectors(Pos(ring->atoms[1]), c);
    // d x (d x e) lies in the plane of d and e at right angles to d. With d it spans the circle's
    // plane; its sign does not matter, as the circle is closed.
    const Vector3 second = NormalizeVector(CrossProduct(d, CrossProduct(d, e)));
    const Vector3 first = NormalizeVector(d);
    // The radius is a share of the distance from the centre to atom 0 alone. In a six-membered
    // ring with that distance at 1.4 it is 0.98; sizes without a factor of their own take 0.5.
    const double factor = n == 3 ? 0.35 : n == 5 ? 0.6 : n == 6 ? 0.7 : 0.5;
    DrawRingCircleGl(c, first, second, VectorLength(d) * factor, colour);
  });
}

bool ComputeRingCircleBox(const gdi::Point* a, int count, gdi::Rect* box) {
  if (count < 3 || count > 6) return false;
  int64_t sx = 0, sy = 0;
  for (int i = 0; i < count; ++i) {
    sx += a[i].x;
    sy += a[i].y;
  }
  const int32_t cx = static_cast<int32_t>(sx / count), cy = static_cast<int32_t>(sy / count);
  static const double kFactor[7] = {0, 0, 0, 0.44, 0.7, 1.04, 1.22};
  // The diameter comes from the screen length of the first side only. For six atoms and a side of
  // 40 pixels, 40 * 1.22 is cut to 48, so r is 24.
  const int32_t d = static_cast<int32_t>(Distance2D(a[0].x, a[0].y, a[1].x, a[1].y) * kFactor[count]);
  const int32_t r = d / 2;
  *box = {cx - r, cy - r, cx + r, cy + r};
  return true;
}

bool ComputeRingOutline(const gdi::Point* a, int count, gdi::Point out[7]) {
  if (count < 3 || count > 6) return false;
  int64_t sx = 0, sy = 0;
  for (int i = 0; i < count; ++i) {
    sx += a[i].x;
    sy += a[i].y;
  }
  const gdi::Point c{static_cast<int32_t>(sx / count), static_cast<int32_t>(sy / count)};
  // Rings of 3 and 5 have no side opposite (A1, A2), so that side is mirrored through the centre
  // to make a parallelogram.
  auto reflect = [&](gdi::Point p) { return gdi::Point{2 * c.x - p.x, 2 * c.y - p.y}; };
  if (count == 3 || count == 5) {
    const double w0 = count == 3 ? 0.283 : -0.015, w1 = count == 3 ? 0.717 : 1.015;
    // m and m2 are the middles of the two parallelogram sides that join (A1, A2) to its mirror
    // image. Both curves start near m and end near m2, one bending along each of the other two
    // sides.
    const gdi::Point m = Half(a[1], reflect(a[2]));
    const gdi::Point m2 = Half(a[2], reflect(a[1]));
    out[0] = Lerp(m, m2, w0);
    out[1] = Lerp(a[1], a[2], w0);
    out[2] = Lerp(a[1], a[2], w1);
    out[3] = Lerp(m, m2, w1);
    out[4] = Lerp(reflect(a[2]), reflect(a[1]), w0);
    out[5] = Lerp(reflect(a[2]), reflect(a[1]), w1);
    // The end point is stored again, so out[3] to out[6] also hold the second curve's controls
    // followed by its end.
    out[6] = out[3];
    return true;
  }
  // 4 and 6: side pairs (A1, A2) and (A0, A3), or (A1, A2) and (A5, A4).
  const double k = count == 4 ? -0.035 : 0.31;
  const gdi::Point p0 = count == 4 ? a[0] : a[5];
  const gdi::Point p3 = count == 4 ? a[3] : a[4];
  const gdi::Point m = Half(a[1], a[2]);
  const gdi::Point m2 = Half(p0, p3);
  // In a ring of six, A0 and A3 stick out beyond the lines A1-A5 and A2-A4, so the corners are
  // pushed apart by 0.31 to make the controls reach outward. In a ring of four they are pulled in
  // slightly.
  const gdi::Point a1 = Moved(a[1], a[2], k), a2 = Moved(a[2], a[1], k);
  const gdi::Point b0 = Moved(p0, p3, k), b3 = Moved(p3, p0, k);
  out[0] = Lerp(m, m2, 0.15);
  out[3] = Lerp(m, m2, 0.85);
  out[1] = Lerp(a1, b0, 0.15);
  out[2] = Lerp(a1, b0, 0.85);
  out[4] = Lerp(a2, b3, 0.15);
  out[5] = Lerp(a2, b3, 0.85);
  out[6] = out[3];
  return true;
}

void DrawRingCirclesGdi(gdi::Dc& dc) {
  ForEachRing([&](AromaticRingNode* ring) {
    const int n = ring->atomCount;
    // ForEachRing may pass larger rings, but pts holds six points. This test also means that both
    // geometry calls below succeed, so their results need no check.
    if (n < 3 || n > 6) return;
    gdi::Point pts[6];
    for (int i = 0; i < n; ++i) pts[i] = {ring->atoms[i]->point.screenX, ring->atoms[i]->point.screenY};
    const int colour = GetRingColour(ring);
    gdi::PenHandle pen = GetPalettePen(colour & 15);
    gdi::GdiHandle oldPen, oldBrush;
    if (pen != nullptr) oldPen = gdi::SelectObject(dc, pen);
    // An empty brush keeps the ellipse from filling over the bonds inside the ring.
    oldBrush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::HOLLOW_BRUSH));
    if (O().outline) {
      gdi::Point o[7];
      ComputeRingOutline(pts, n, o);
      // Both curves run from o[0] to o[3], so together they close the outline.
      const gdi::Point first[4] = {o[0], o[1], o[2], o[3]};
      const gdi::Point second[4] = {o[0], o[4], o[5], o[3]};
      gdi::PolyBezier(dc, first, 4);
      gdi::PolyBezier(dc, second, 4);
    } else {
      gdi::Rect box;
      ComputeRingCircleBox(pts, n, &box);
      gdi::Ellipse(dc, box.left, box.top, box.right, box.bottom);
    }
    if (oldPen != nullptr) gdi::SelectObject(dc, oldPen);
    if (oldBrush != nullptr) gdi::SelectObject(dc, oldBrush);
  });
}

double ComputeVectorScale(bool gradients) {
  double longest = 0.0;
  ForEachVectorAtom(gradients, [&](AtomNode*, const Vector3& v) { longest = std::max(longest, VectorLength(v)); });
  if (longest <= kMinVectorLength) return 0.0;
  // With a longest vector of 0.5 and a pixel scale of 12 the factor is 24, and that arrow becomes
  // 12 units long.
  return ViewPixelScale() / longest;
}

bool ComputeArrowHead(gdi::Point start, gdi::Point end, int hitMargin, gdi::Point head[3]) {
  const double vx = end.x - start.x, vy = end.y - start.y;
  const double l = std::sqrt(vx * vx + vy * vy);
  if (l == 0.0) return false;
  // The head is never longer than the arrow, so its base cannot fall behind the start.
  const double h = std::min(l, static_cast<double>(hitMargin));
  const double ux = vx / l, uy = vy / l;
  const double px = uy, py = -ux;
  const double bx = start.x + ux * (l - h), by = start.y + uy * (l - h);
  // From (0, 0) to (30, 0) with a margin of 9, the base is at x = 21 and the head runs (21, -3),
  // (30, 0), (21, 3).
  head[0] = {static_cast<int32_t>(std::lround(bx + px * h / 3)), static_cast<int32_t>(std::lround(by + py * h / 3))};
  head[1] = end;
  head[2] = {static_cast<int32_t>(std::lround(bx - px * h / 3)), static_cast<int32_t>(std::lround(by - py * h / 3))};
  return true;
}

void DrawArrowGdi(gdi::Dc& dc, gdi::Point start, gdi::Point end) {
  gdi::Point head[3];
  if (ComputeArrowHead(start, end, GetHitMargin(), head)) gdi::Polyline(dc, head, 3);
}

void DrawArrow3D(const Vector3& start, const Vector3& end) {
  const Vector3 v = SubtractVectors(end, start);
  const double l = VectorLength(v);
  // An arrow of no length has no direction to put a head on.
  if (!(l > 0.0)) return;
  const double zoom = GetScreenScale() > 0.0 ? GetScreenScale() : 1.0;
  // Dividing by the zoom keeps the head from growing on screen as the view is enlarged; a scale
  // that is not positive counts as 1.
  const double h = std::min(l, static_cast<double>(GetHitMargin())) / zoom * 0.1;
  const Vector3 u = ScaleVector(v, 1.0 / l);
  const Vector3 base = AddVectors(start, ScaleVector(u, l - h));
  // The cone reaches a quarter of h past the end of the vector. With h = 0.2 and an arrow 2 long
  // it runs from 1.8 to 2.05.
  const Vector3 tip = AddVectors(end, ScaleVector(SubtractVectors(end, base), 0.25));
  const bool blackWhite = (GetRenderOutputFlags() & kOutputBlackWhite) != 0;
  DrawGlLine(base, tip, blackWhite ? 0 : kArrowHeadColour, h / 6.0, kLineCone, 1, 1);
}

void DrawModeVectorsGdi(gdi::Dc& dc, ProjectionCallback project) { DrawVectorsGdi(dc, project, false); }
void DrawGradientVectorsGdi(gdi::Dc& dc, ProjectionCallback project) { DrawVectorsGdi(dc, project, true); }
void DrawModeVectorsGl(int lineStyle) { DrawVectorsGl(lineStyle, false); }
void DrawGradientVectorsGl(int lineStyle) { DrawVectorsGl(lineStyle, true); }

void ResetRingOverlays() { O() = OverlayModule{}; }

}  // namespace view
