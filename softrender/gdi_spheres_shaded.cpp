// Shaded overlapping spheres: sprites whose masks are cut by the bonded
// neighbours drawn before them; and the pass set-up both sphere renderers
// share.
#include <algorithm>
#include <cmath>

#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_transforms.h"
#include "core/text_helpers.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "softrender/gdi_spheres.h"
#include "softrender/render_mode.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_rounding.h"
#include "softrender/soft_scene.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

constexpr double kFlatCutPixels = 2500.0;
// Stands in for an endless radius, in view units. At a scale of 1 pixel per unit or more it
// exceeds kFlatCutPixels, so the straight cut is chosen.
constexpr double kFlatCutRadius = 2501.0;

bool& PrintingSpheres() {
  static bool on = false;
  return on;
}

// 1 when item i belongs before item j; the records are passed in reverse because SphereDepthLess
// tests whether its second one lies farther back. Only indices get sorted, so each walkLevel still
// points at its record.
int CompareOrder(void* items, void* context, int32_t i, int32_t j) {
  const auto* order = static_cast<const int32_t*>(items);
  const auto* records = static_cast<const SphereRecord*>(context);
  return SphereDepthLess(records[order[j]], records[order[i]]);
}

void SwapOrder(void* items, void* /*context*/, int32_t i, int32_t j) {
  auto* order = static_cast<int32_t*>(items);
  std::swap(order[i], order[j]);
}

// One fit attempt: marks the atoms on screen and counts them; false when an
// atom was too big (the view was zoomed to fit it).
bool MarkAtomsOnScreen(int32_t* count) {
  *count = 0;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    atom->walkLevel = -1;
    if (!IsAtomOnScreen(atom, false)) continue;
    const double r = GetElementRadius(atom->element);
    if (SphereTooBig(r) != 0) {
      // The new zoom changes the scale and what is on screen, so the marks made so far are void
      // and the caller starts over.
      ZoomToFitSphere(FitZoomFactor(r));
      return false;
    }
    atom->walkLevel = 0;
    ++*count;
  }
  return true;
}

// The geometry of the boundary between sphere p and its neighbour u in view
// space: false when u does not cut p.
struct CutGeometry {
  double rp = 0.0;
  Vector3 apex{};       // A
  Vector3 unit{};       // U: away from the neighbour, in the screen plane
  Vector3 circle{};     // K' with p added: the projected circle centre
  double radius = 0.0;  // R, the boundary circle's radius
};

bool ComputeCutGeometry(const SphereRecord& u, const SphereRecord& p, double minimumPixels, CutGeometry* g) {
  const double rp = GetElementRadius(p.atom->element), ru = GetElementRadius(u.atom->element);
  g->rp = rp;
  const Vector3 n{u.x - p.x, u.y - p.y, u.z - p.z};
  const double d = VectorLength(n);
  if (d == 0.0) return false;
  // How far the neighbour is tilted behind the screen plane: an offset of (3, 0, -4) gives
  // asin(0.8), about 53 degrees. The clamp keeps rounding from pushing the argument past 1, where
  // asin yields NaN.
  const double theta = std::asin(std::clamp(-n.z / d, -1.0, 1.0));
  // The plain renderer passes 1.5 pixels and so leaves tiny discs whole; the shaded one passes 0,
  // which turns the test off.
  if (minimumPixels > 0.0 && GetSpriteScaleX() * rp < minimumPixels) return false;
  if (d >= rp + ru) return false;
  // Distance from p's centre to the plane in which the surfaces meet; rho below is the radius of
  // their common circle. rp = ru = 5 and d = 6 give h = 3 and rho = 4. With a much larger
  // neighbour the plane passes beyond p's centre and h turns negative.
  const double h = (rp * rp + d * d - ru * ru) / (2.0 * d);
  const double rho2 = rp * rp - h * h;
  if (rho2 < 0.0) return false;
  const double rho = std::sqrt(rho2);
  // rho / rp is the sine of the half angle of the cap the neighbour takes off p. Tilted back by
  // that angle or more, the common circle has no point in front of p's centre, so p stays whole.
  if (h > 0.0 && std::asin(std::min(1.0, rho / rp)) <= theta) return false;
  const Vector3 k{h * n.x / d, h * n.y / d, h * n.z / d};
  const double z = std::fabs(k.z);
  const Vector3 kFlat{k.x, k.y, 0.0};
  const double o = VectorLength(kFlat);
  const double cosTheta = std::cos(theta);
  // A neighbour straight along the line of sight leaves no boundary to cut
  // along on the screen.
  if (o < 1e-12 || std::fabs(cosTheta) < 1e-12) return false;
  double s = rho * std::sin(theta);
  double w = rho;
  const Vector3 origin{p.x, p.y, p.z};
  if (h < 0.0) {
    g->apex = AddVectors(origin, ScaleVector(kFlat, 1.0 - s / o));
    g->unit = ScaleVector(kFlat, 1.0 / o);
  } else {
    // Needs the first s, the reach of the projected circle from its centre toward the neighbour,
    // so it must run before s changes. The new s is the distance from the apex to the line joining
    // the points where the boundary meets p's outline, and w is half that line's length.
    g->apex = AddVectors(origin, ScaleVector(kFlat, 1.0 + s / o));
    s = std::tan(theta) * (rho * cosTheta - z);
    const double c = z / cosTheta;
    w = std::sqrt(std::max(0.0, rho2 - c * c));
    g->unit = ScaleVector(kFlat, -1.0 / o);
  }
  g->circle = AddVectors(origin, kFlat);
  // Radius of the arc with half width w and height s: w = 4 and s = 2 give 20 / 4 = 5. Near s = 0,
  // as with centres at equal depth, the quotient would grow without bound, so the flat radius
  // replaces it.
  g->radius = std::fabs(2.0 * s) < 0.0001 ? (2.0 * s > 0.0 ? kFlatCutRadius : -kFlatCutRadius)
                                          : (w * w + s * s) / (2.0 * s);
  return true;
}

}  // namespace

void SetPrintingOverlappingSpheres(bool on) { PrintingSpheres() = on; }
bool IsPrintingOverlappingSpheres() { return PrintingSpheres(); }

int SphereDepthLess(const SphereRecord& a, const SphereRecord& b) {
  if (b.z < a.z) return 1;
  // walkLevel must already hold the record indices. As they differ, no two atoms tie, and the
  // order does not depend on how the sort treats equal keys.
  return b.z == a.z && b.atom->walkLevel < a.atom->walkLevel ? 1 : 0;
}

void CollectSpheres(SpherePassAtoms* pass, bool allocateCache) {
  int32_t count = 0;
  for (int attempt = 0;; ++attempt) {
    // Computed anew on each attempt because MarkAtomsOnScreen may have changed the zoom. After
    // kMaxFitRestarts retries the view is taken as it is.
    const double sx = GetViewHalfSize() * GetZoomFactor();
    CheckSpriteCacheScale(sx, -sx / GetViewAspect(), allocateCache);
    if (MarkAtomsOnScreen(&count) || attempt >= kMaxFitRestarts) break;
  }
  pass->records.clear();
  pass->order.clear();
  pass->records.reserve(static_cast<size_t>(count));
  AffineMatrix view = GetViewMatrix();
  // Without the scale, distances between records are in the units of the element radii, which
  // ComputeCutGeometry relies on.
  RemoveViewScale(&view, false);
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    if (atom->walkLevel < 0) continue;
    Vector3 v{atom->point.x, atom->point.y, atom->point.z};
    TransformPoint(&v, view);
    atom->walkLevel = static_cast<int32_t>(pass->records.size());
    pass->order.push_back(atom->walkLevel);
    pass->records.push_back({atom, v.x, v.y, v.z});
  }
  HeapSort(pass->order.data(), pass->records.data(), static_cast<int32_t>(pass->order.size()), CompareOrder,
           SwapOrder);
  pass->rank.assign(pass->records.size(), 0);
  // The inverse of order: {2, 0, 1} gives the ranks {1, 2, 0}, so IsDrawnBefore needs no search.
  for (size_t i = 0; i < pass->order.size(); ++i) pass->rank[static_cast<size_t>(pass->order[i])] = static_cast<int32_t>(i);
}

bool IsDrawnBefore(const SpherePassAtoms& pass, const AtomNode* neighbour, int32_t recordIndex) {
  const int32_t other = neighbour->walkLevel;
  // Comparing the atom as well rejects a walkLevel that is in range but was not set by this pass.
  if (other < 0 || static_cast<size_t>(other) >= pass.records.size() || pass.records[other].atom != neighbour)
    return false;
  return pass.rank[static_cast<size_t>(other)] < pass.rank[static_cast<size_t>(recordIndex)];
}

gdi::Point ProjectSphereCentre(const Vector3& point) {
  return {TruncateHeld(point.x * GetSpriteScaleX() + GetViewCentreX()),
          TruncateHeld(point.y * GetSpriteScaleY() + GetViewCentreY())};
}

void OffsetPolygon(SphereSprite* sprite, const gdi::Point* points, int count) {
  gdi::Point moved[5];
  const int n = std::min(count, 5);
  for (int i = 0; i < n; ++i) moved[i] = {points[i].x - sprite->left, points[i].y - sprite->top};
  gdi::Polygon(*sprite->dc, moved, n);
}

int ClipHalfPlane(double dx, double dy, double x0, double y0, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, gdi::Point out[5]) {
  enum Edge { kNone = -1, kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };
  // The nearest crossing ahead of the start goes to out[0], the nearest one behind it to out[1].
  // With the start inside the rectangle these are the points where the line leaves it.
  double forwardT = 9e9, backwardT = -9e9;
  Edge forward = kNone, backward = kNone;
  auto hit = [&](Edge edge, double t) {
    const gdi::Point p{TruncateHeld(x0 + dx * t), TruncateHeld(y0 + dy * t)};
    if (t > 0.0) {
      if (t < forwardT) forwardT = t, forward = edge, out[0] = p;
    } else if (t > backwardT) {
      backwardT = t, backward = edge, out[1] = p;
    }
  };
  if (dy != 0.0) hit(kTop, (top - y0) / dy);
  if (dx != 0.0) hit(kRight, (right - x0) / dx);
  if (dy != 0.0) hit(kBottom, (bottom - y0) / dy);
  if (dx != 0.0) hit(kLeft, (left - x0) / dx);
  const gdi::Point lt{left, top}, rt{right, top}, rb{right, bottom}, lb{left, bottom};
  auto put = [&](std::initializer_list<gdi::Point> corners) {
    int n = 2;
    for (const gdi::Point& c : corners) out[n++] = c;
    return n;
  };
  // The corners lead from the rear crossing around the left side to the front one. In a box from
  // (0, 0) to (10, 10), start (4, 5) and direction (1, 0) give (10, 5), (0, 5), (0, 0), (10, 0),
  // the upper half. If the line runs from the left edge to the top, lb only doubles back along
  // that edge and adds no area.
  switch (forward) {
    case kTop: return backward == kRight ? put({rb, lb, lt}) : put({lb, lt});
    case kRight: return backward == kBottom ? put({lb, lt, rt}) : put({lt, rt});
    case kBottom: return backward == kLeft ? put({lt, rt, rb}) : put({rt, rb});
    case kLeft: return backward == kTop ? put({rt, rb, lb}) : put({rb, lb});
    default: return 2;
  }
}

// image is scratch space here and loses its content. The part to keep is drawn in it in white and
// ANDed into the mask, so after several cuts only what all of them keep is left, whatever their
// order.
void CutSphereByNeighbour(const SphereRecord& u, SphereSprite* image, SphereSprite* mask, const SphereRecord& p) {
  CutGeometry g;
  if (!ComputeCutGeometry(u, p, 0.0, &g)) return;
  const double sx = GetSpriteScaleX(), sy = GetSpriteScaleY();
  const double rx = std::trunc(g.radius * sx), ry = std::trunc(g.radius * sy);
  if (std::fabs(rx) < kFlatCutPixels && std::fabs(ry) < kFlatCutPixels) {
    // The centre lies one radius from the apex, on the side away from the neighbour, so the inside
    // of the circle is the part to keep.
    const gdi::Point m = ProjectSphereCentre(AddVectors(g.apex, ScaleVector(g.unit, g.radius)));
    const int32_t mx = m.x - image->left, my = m.y - image->top;
    const auto irx = static_cast<int32_t>(rx), iry = static_cast<int32_t>(ry);
    FillSprite(image, 1);
    gdi::SelectObject(*image->dc, gdi::GetStockObject(gdi::WHITE_BRUSH));
    gdi::SelectObject(*image->dc, gdi::GetStockObject(gdi::WHITE_PEN));
    gdi::Ellipse(*image->dc, mx - irx, my - iry, mx + irx, my + iry);
    AndSprite(mask, image);
    return;
  }
  const gdi::Point c = ProjectSphereCentre(g.circle);
  gdi::Point points[5];
  // The boundary's direction, scaled per axis, with the kept side on its left. For a neighbour to
  // the right, unit is (-1, 0) and the direction (0, sy); sy is negative, so the line points up
  // the screen and the left part stays.
  const int n = ClipHalfPlane(g.unit.y * sx, -g.unit.x * sy, c.x, c.y, image->left, image->top,
                              image->left + 2 * image->halfWidth, image->top + 2 * image->halfHeight, points);
  FillSprite(image, 1);
  gdi::SelectObject(*image->dc, gdi::GetStockObject(gdi::WHITE_BRUSH));
  gdi::SelectObject(*image->dc, gdi::GetStockObject(gdi::WHITE_PEN));
  OffsetPolygon(image, points, n);
  AndSprite(mask, image);
}

int ComputeSphereCut(const SphereRecord& u, const SphereRecord& p, gdi::Point centre, SphereCut* slot) {
  CutGeometry g;
  if (!ComputeCutGeometry(u, p, 1.5, &g)) return 0;
  const double sx = GetSpriteScaleX(), sy = GetSpriteScaleY();
  const int32_t rx = RoundHalfAway(sx * g.rp);
  const int32_t bigRx = RoundHalfAway(g.radius * sx), bigRy = RoundHalfAway(g.radius * sy);
  if (std::abs(bigRx) <= std::abs(rx)) return 0;
  if (std::abs(bigRx) < kFlatCutPixels && std::abs(bigRy) < kFlatCutPixels) {
    const gdi::Point m = ProjectSphereCentre(AddVectors(g.apex, ScaleVector(g.unit, g.radius)));
    const double ddx = m.x - centre.x, ddy = m.y - centre.y;
    const int32_t d = RoundHalfAway(std::sqrt(ddx * ddx + ddy * ddy));
    // Up to R - r the disc lies wholly inside the boundary circle, and past R + r the two do not
    // meet. With R = 50 and r = 20 only distances from 32 to 70 give a cut.
    if (d <= std::abs(bigRx) - std::abs(rx) + 1 || d > std::abs(bigRx) + std::abs(rx)) return 0;
    slot->type = 2;
    slot->data[0] = m.x - bigRx;
    slot->data[1] = m.y - bigRy;
    slot->data[2] = m.x + bigRx;
    slot->data[3] = m.y + bigRy;
    return 2;
  }
  // A straight chord: where the boundary line meets the outline circle, the
  // point toward the line's forward end first, so that the counterclockwise
  // chord from the first to the second covers the kept side.
  const gdi::Point c = ProjectSphereCentre(g.circle);
  const double dx = g.unit.y * sx, dy = -g.unit.x * sy;
  const double a = dx * dx + dy * dy;
  if (a <= 0.0) return 0;
  const double fx = c.x - centre.x, fy = c.y - centre.y;
  const double b = 2.0 * (fx * dx + fy * dy);
  const double r = std::abs(rx);
  // Solves for the points c + t * (dx, dy) at distance r from the centre. Centre (0, 0), c = (6,
  // 0), r = 10 and direction (0, -1) give 256, so t is 8 and -8 and the points are (6, -8) and (6,
  // 8). A negative value means the line misses the disc.
  const double disc = b * b - 4.0 * a * (fx * fx + fy * fy - r * r);
  if (disc < 0.0) return 0;
  const double root = std::sqrt(disc);
  const double t1 = (-b + root) / (2.0 * a), t2 = (-b - root) / (2.0 * a);
  slot->type = 1;
  slot->data[0] = RoundHalfAway(c.x + dx * t1);
  slot->data[1] = RoundHalfAway(c.y + dy * t1);
  slot->data[2] = RoundHalfAway(c.x + dx * t2);
  slot->data[3] = RoundHalfAway(c.y + dy * t2);
  return 1;
}

void DrawSpheresGdi(gdi::Dc& dc) {
  if (GetRenderingSettings().shadedCpk != 0)
    DrawSpheresGdiShaded(dc);
  else if (IsPrintingOverlappingSpheres())
    DrawSoftwareSceneSpheres(dc);
  else
    DrawSpheresGdiPlain(dc);
}

void DrawSpheresGdiShaded(gdi::Dc& dc) {
  const int32_t flags = SoftViewStateRole()->OutputFlags();
  // GDI expands a monochrome bitmap with the text colour for 0 bits and the background colour for
  // 1 bits, so black and white keep mask values unchanged in a blit. Both old colours are put back
  // after the try block, also when drawing failed.
  const gdi::ColorRef background = gdi::SetBkColor(dc, gdi::Rgb(255, 255, 255));
  const gdi::ColorRef text = gdi::SetTextColor(dc, 0);
  ErrorFrame frame;
  try {
    SpherePassAtoms pass;
    CollectSpheres(&pass, true);
    if (!pass.records.empty()) {
      SpritePass sprites(dc, flags);
      UseShadingPalette(GetRenderingSettings().highlightedCpk, (flags & kSoftOutputBlackWhite) != 0,
                        &sprites.ImageDc(), &sprites.Reference());
      SphereSprite& mask = sprites.Mask();
      SphereSprite& image = sprites.Image();
      SoftViewDrawing& view = SoftViewDrawingRole().Get();
      for (int32_t index : pass.order) {
        if (view.IsPrintCancelled()) break;
        const SphereRecord& record = pass.records[static_cast<size_t>(index)];
        AtomNode* atom = record.atom;
        const int32_t colour = GetAtomColour(atom, true);
        const int32_t x = RoundToDevice(atom->point.screenX), y = RoundToDevice(atom->point.screenY);
        SetupSphereSprite(&mask, 1, x, y, atom->element, colour);
        FillSprite(&mask, 1);
        gdi::Ellipse(*mask.dc, 0, 0, 2 * mask.halfWidth, 2 * mask.halfHeight);
        // First set up as the scratch sprite for the cuts, in the same mode as the mask. Only
        // after the last cut is it released and set up again for the shaded picture, since the
        // cuts overwrite it.
        SetupSphereSprite(&image, 1, x, y, atom->element, colour);
        for (int k = 0; k < atom->neighbourCount && k < kMaxNeighbours; ++k) {
          const AtomNode* other = atom->neighbours[k];
          if (other != nullptr && IsDrawnBefore(pass, other, index))
            CutSphereByNeighbour(pass.records[static_cast<size_t>(other->walkLevel)], &image, &mask, record);
        }
        ReleaseSpriteBitmap(&image);
        SetupSphereSprite(&image, 0, x, y, atom->element, colour);
        DrawShadedSphereImage(sprites.Reference(), &image, &mask, flags);
        AndSprite(&image, &mask);
        BlitMaskedSprite(dc, &mask, &image, flags);
        ReleaseSpriteBitmap(&image);
        ReleaseSpriteBitmap(&mask);
      }
    }
  } catch (const NumberedError&) {
    SoftViewDrawingRole()->FallBackToSticks();
  }
  gdi::SetBkColor(dc, background);
  gdi::SetTextColor(dc, text);
  PopErrorFrame(0);
}

}  // namespace softrender
