// The Balls and Cylinders renderers: shaded balls from the sprite cache with
// shaded cylinders, or plain outlined balls with plain cylinders.
#include <algorithm>
#include <cmath>

#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_transforms.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "softrender/cylinder_outlines.h"
#include "softrender/gdi_balls.h"
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_rounding.h"
#include "softrender/sphere_sprites.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// The walk position of every atom, kept in its scratch index for the pass:
// bonds between atoms at one depth are drawn from the atom that comes first.
void NumberAtomsForPass() {
  TreeWalker w;
  // Overwrites the scratch index of each atom in the workspace, including those not drawn, since a
  // neighbour outside the list may still be compared. It has to run before ComesFirst is used.
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  int32_t n = 0;
  while (TreeNode* node = NextWalkNode(&w)) node->walkLevel = n++;
}

// For two different atoms this holds in just one direction, so a bond tested from both ends is
// drawn from one of them.
bool ComesFirst(const AtomNode* a, const AtomNode* b) { return a->walkLevel < b->walkLevel; }

// The atoms of a balls-and-cylinders pass: on screen, or shown with a bond
// that reaches into the view.
bool IsTakenForCylinders(AtomNode* atom) {
  if (IsAtomOnScreen(atom, true)) return true;
  if (!IsAtomShownForBalls(atom)) return false;
  // Neither this atom nor its neighbours need have been projected yet, and the segment test reads
  // their projected points.
  ProjectIfNeeded(&atom->point);
  for (int k = 0; k < atom->neighbourCount && k < kMaxNeighbours; ++k) {
    AtomNode* other = atom->neighbours[k];
    if (other == nullptr) continue;
    ProjectIfNeeded(&other->point);
    // One visible bond is enough to take the atom, so a bond crossing the view is kept even if
    // both its atoms lie outside.
    if (IsSegmentVisible(atom->point, other->point)) return true;
  }
  return false;
}

// Collects the atoms; with `fitScale` above 0 a ball too big for the view
// zooms it to fit and the collection answers false.
bool CollectCylinderAtoms(std::vector<DepthEntry>* list, double fitScale) {
  list->clear();
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    if (!IsTakenForCylinders(atom)) continue;
    // The plain pass gives 0 and so skips the size test and leaves the zoom alone.
    if (fitScale > 0.0) {
      const double r = GetElementRadius(atom->element);
      if (SphereTooBig(r) != 0) {
        // The zoom makes the collected depths stale, so the caller must recompute its scale and
        // start over.
        ZoomToFitSphere(FitZoomFactor(fitScale * r));
        return false;
      }
    }
    list->push_back({ViewCoordinates(atom).z, atom});
  }
  return true;
}

// The neighbours of an atom, deepest first.
void SortedNeighbours(const AtomNode* atom, std::vector<DepthEntry>* out) {
  // The caller reuses one vector for the whole pass; empty neighbour slots are left out.
  out->clear();
  for (int k = 0; k < atom->neighbourCount && k < kMaxNeighbours; ++k)
    if (atom->neighbours[k] != nullptr) out->push_back({ViewCoordinates(atom->neighbours[k]).z, atom->neighbours[k]});
  if (out->size() > 1) SortDepthEntries(out);
}

double BondAngleOnScreen(const Vector3& a, const Vector3& b) {
  // The arctangent of the slope is the same from either end of the bond. A vertical bond takes the
  // half-pi constant, which avoids a division by zero.
  return a.x == b.x ? kCylinderHalfPi : std::atan((b.y - a.y) / (b.x - a.x));
}

// A + (B - A) * f.
Vector3 Along(const Vector3& a, const Vector3& b, double f) {
  // f = 0 gives a and f = 1 gives b; the fraction is not clamped.
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

// sqrt(1 - k^2), 0 when the cylinder is as wide as the ball or wider.
double CapFactor(double k) { return k < 1.0 ? std::sqrt(1.0 - k * k) : 0.0; }

bool TakesAtomColours() {
  const RenderingSettings& r = GetRenderingSettings();
  // One fixed atom colour counts as well as colouring by element; without both, the passes hand -1
  // or the neutral colour to the painters.
  return r.colorCylindersByElement != 0 || r.atomColor != -1;
}

// The dotted line of a hydrogen bond from the ball surface of `a` towards
// `b` to b's centre.
void DrawHydrogenBondLine(gdi::Dc& dc, const AtomNode* a, const AtomNode* b, double surfaceFraction) {
  const gdi::Point from = ScreenPointOf(Along(ModelPosition(a), ModelPosition(b), surfaceFraction));
  const gdi::Point to = ScreenPointOf(ModelPosition(b));
  // The low four bits hold the colour and 16 marks the dotted pen, so colour 7 becomes pen 23.
  PushPen(dc, (ContrastLineColor() & 15) | 16);
  gdi::MoveToEx(dc, from.x, from.y, nullptr);
  gdi::LineTo(dc, to.x, to.y);
  PopPen(dc);
}

}  // namespace

void DrawBallsCylindersGdi(gdi::Dc& dc) {
  if (GetRenderingSettings().shadedBalls != 0)
    DrawBallsCylindersShaded(dc);
  else
    DrawBallsCylindersPlain(dc);
}

void DrawBallsCylindersShaded(gdi::Dc& dc) {
  if (CountShownAtoms(true) == 0) return;
  const int32_t flags = SoftViewStateRole()->OutputFlags();
  // Masks need white background and black text. The old colours are set back after the catch
  // block, so an error restores them too.
  const gdi::ColorRef background = gdi::SetBkColor(dc, gdi::Rgb(255, 255, 255));
  const gdi::ColorRef text = gdi::SetTextColor(dc, 0);
  ErrorFrame frame;
  try {
    const RenderingSettings& settings = GetRenderingSettings();
    const double ballScale = settings.ballsCylindersRadius;
    std::vector<DepthEntry> list;
    double s = 0.0;
    for (int attempt = 0;; ++attempt) {
      // Read again on each attempt, as a failed collection has zoomed the view.
      s = GetViewHalfSize() * GetZoomFactor() * ballScale;
      CheckSpriteCacheScale(s, s / GetViewAspect());
      if (CollectCylinderAtoms(&list, ballScale) || attempt >= kMaxFitRestarts) break;
    }
    // Done after collecting, as the numbers serve the tie-breaks in the drawing loop.
    NumberAtomsForPass();
    SortDepthEntries(&list);
    // The pixel width never drops below 1. A scale of 20 and a cylinder radius of 0.5 give 8.2.
    const double w = std::max(1.0, s * 0.82 * settings.cylindersRadius);
    // The painters take their band count from the shared state, so this comes before the first
    // cylinder.
    UpdateCylinderBands(w);
    SpritePass pass(dc, flags);
    UseShadingPalette(settings.highlightedBalls, (flags & kSoftOutputBlackWhite) != 0, &pass.ImageDc(),
                      &pass.Reference());
    SoftViewState& state = SoftViewStateRole().Get();
    SoftViewDrawing& view = SoftViewDrawingRole().Get();
    std::vector<DepthEntry> neighbours;
    ResetPenStack();
    for (const DepthEntry& entry : list) {
      if (view.IsPrintCancelled()) break;
      AtomNode* a = entry.atom;
      const int32_t ca = GetAtomColour(a, true);
      const gdi::Point pa = AtomScreenPoint(a);
      // The ball goes first and its bonds to nearer atoms over it; the nearer ball, painted later,
      // covers the far end of the bond.
      pass.DrawBall(dc, pa.x, pa.y, a->element, ca);
      if (a->neighbourCount <= 0) continue;
      const Vector3 va = ViewCoordinates(a);
      SortedNeighbours(a, &neighbours);
      for (const DepthEntry& n : neighbours) {
        AtomNode* b = n.atom;
        const int32_t cb = GetAtomColour(b, true);
        const double ra = GetElementRadius(a->element), rb = GetElementRadius(b->element);
        if (!IsAtomShownForBalls(b)) continue;
        const Vector3 vb = ViewCoordinates(b);
        const double d = Distance(ModelPosition(a), ModelPosition(b));
        // Balls that touch or overlap hide their bond, and the test on d keeps the divisions below
        // from dividing by zero.
        if ((ra + rb) * ballScale > d || d <= 0.0) continue;
        const uint8_t order = a->bondOrders[std::min(FindNeighbourIndex(a, b), kMaxNeighbours - 1)];
        if (order == kBondHydrogen) {
          // Drawn from the deeper atom, or at one depth from the atom that
          // comes first, and only while hydrogen bonds are shown.
          if (state.HydrogenBondsShown() && (vb.z < va.z || (vb.z == va.z && ComesFirst(a, b))))
            DrawHydrogenBondLine(dc, a, b, ra * ballScale / d);
          continue;
        }
        // A deeper neighbour draws the bond on its own turn. At equal depth neither end skips it.
        if (vb.z > va.z) continue;
        // Half the width times the tilt of the bond towards the viewer gives the depth of the
        // rounded end: w = 8, a z difference of 3 and d = 5 give 2.4. It changes per bond, so it
        // is set just before painting.
        GetCylinderDrawState().capDepth = std::fabs(0.5 * (vb.z - va.z) * w / d);
        const double angle = BondAngleOnScreen(va, vb);
        const double ka = kCylinderRatio * settings.cylindersRadius / ra;
        const Vector3 posA = ModelPosition(a), posB = ModelPosition(b);
        // The cylinder starts where its wall meets the ball, not at the ball's outermost point. A
        // radius ratio of 0.6 gives a factor of 0.8, so it starts at 0.8 of the ball radius from
        // the centre.
        const gdi::Point first = ScreenPointOf(Along(posA, posB, ra * ballScale * CapFactor(ka) / d));
        gdi::Point second = ScreenPointOf(posB);
        // At one depth the other ball may already be painted, so this end stops at its surface too
        // instead of running to the centre.
        if (va.z == vb.z) {
          const double kb = kCylinderRatio * settings.cylindersRadius / rb;
          second = ScreenPointOf(Along(posB, posA, rb * ballScale * CapFactor(kb) / d));
        }
        ScreenSegment segment{first.x, first.y, second.x, second.y};
        if (!TakesAtomColours()) {
          DrawCylinderShaded(dc, &segment, w, angle, -1);
        } else if (ca == cb) {
          DrawCylinderShaded(dc, &segment, w, angle, ca);
        } else {
          // The colours meet halfway between the two ball surfaces. With d = 4 and drawn radii 1.5
          // and 0.5 the fraction is 0.625, so 2.5 from a, the middle of the gap from 1.5 to 3.5.
          const gdi::Point split = ScreenPointOf(Along(posA, posB, 0.5 * (1.0 + (ra - rb) * ballScale / d)));
          DrawCylinderShadedTwoColor(dc, &segment, split, w, angle, ca, cb);
        }
      }
    }
  } catch (const NumberedError&) {
    // The balls and bonds already painted stay; the view is switched to sticks.
    SoftViewDrawingRole()->FallBackToSticks();
  }
  gdi::SetBkColor(dc, background);
  gdi::SetTextColor(dc, text);
  PopErrorFrame(0);
}

void DrawBallsCylindersPlain(gdi::Dc& dc) {
  const int32_t flags = SoftViewStateRole()->OutputFlags();
  if (CountShownAtoms(true) == 0) return;
  const gdi::GdiHandle penBefore = gdi::GetCurrentObject(dc, gdi::ObjectKind::Pen);
  ErrorFrame frame;
  try {
    std::vector<DepthEntry> list;
    // With 0 as the fit scale no ball is tested for size, so no restart loop is needed.
    CollectCylinderAtoms(&list, 0.0);
    NumberAtomsForPass();
    SortDepthEntries(&list);
    gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
    gdi::PenHandle blackAtomPen = MakeBlackAtomPen(flags);
    ResetPenStack();
    PushPen(dc, 0);

    const RenderingSettings& settings = GetRenderingSettings();
    const double ballScale = settings.ballsCylindersRadius;
    const bool perspective = IsPerspectiveMode();
    const double s0 = GetViewHalfSize() * GetZoomFactor();
    const double s = s0 * (perspective ? kBallPerspectiveDepth : 1.0);
    const double sy = s / GetViewAspect();
    // Half the cylinder width in model units; it is compared with the scaled ball radii below.
    const double h = 0.5 * 0.82 * ballScale * settings.cylindersRadius;
    double w = std::max(2.0, 2.0 * h * s0);
    // One width serves the whole pass, scaled by the deepest atom, which the sort has put in
    // front. A depth of 50 multiplies it by 0.8.
    if (perspective && !list.empty() && list.front().depth != 0.0) w *= kBallPerspectiveDepth / list.front().depth;
    UpdateCylinderBands(w);

    SoftViewState& state = SoftViewStateRole().Get();
    SoftViewDrawing& view = SoftViewDrawingRole().Get();
    std::vector<DepthEntry> neighbours;
    for (const DepthEntry& entry : list) {
      if (view.IsPrintCancelled()) break;
      AtomNode* a = entry.atom;
      const int32_t ca = GetAtomColour(a, true);
      const gdi::Point pa = AtomScreenPoint(a);
      // The ball scale is already included here, unlike in the shaded pass, so the distances below
      // use ra and rb directly.
      const double ra = GetElementRadius(a->element) * ballScale;
      double rx = RoundHalfAway(ra * s), ry = RoundHalfAway(ra * sy);
      if (perspective && entry.depth != 0.0) {
        rx = RoundHalfAway(rx / entry.depth);
        ry = RoundHalfAway(ry / entry.depth);
      }
      auto irx = static_cast<int32_t>(std::min<double>(std::fabs(rx), kMaxBallRadius));
      auto iry = static_cast<int32_t>(std::min<double>(std::fabs(ry), kMaxBallRadius));
      // Both radii fall back to 2 together, so tiny balls stay round and visible.
      if (irx < 2 || iry < 2) irx = iry = 2;
      {
        gdi::BrushHandle brush = gdi::CreateSolidBrush(ColorIndexToRgb(ca));
        if (!brush) RaiseError(kErrResources);
        gdi::GdiHandle previous = gdi::SelectObject(dc, brush);
        // A black ball takes the special pen so that its outline differs from its fill.
        gdi::SelectObject(dc, ca == 0 ? gdi::GdiHandle(blackAtomPen) : gdi::GetStockObject(gdi::BLACK_PEN));
        gdi::Ellipse(dc, pa.x - irx, pa.y - iry, pa.x + irx, pa.y + iry);
        if (previous) gdi::SelectObject(dc, previous);
      }
      if (a->neighbourCount <= 0) continue;
      const Vector3 va = ViewCoordinates(a);
      SortedNeighbours(a, &neighbours);
      for (const DepthEntry& n : neighbours) {
        AtomNode* b = n.atom;
        const int32_t cb = GetAtomColour(b, true);
        const double rb = GetElementRadius(b->element) * ballScale;
        if (!IsAtomShownForBalls(b)) continue;
        const Vector3 vb = ViewCoordinates(b);
        const Vector3 posA = ModelPosition(a), posB = ModelPosition(b);
        const double d = Distance(posA, posB);
        if (ra + rb > d || d <= 0.0) continue;
        const uint8_t order = a->bondOrders[std::min(FindNeighbourIndex(a, b), kMaxNeighbours - 1)];
        if (order == kBondHydrogen) {
          if (state.HydrogenBondsShown() && (vb.z < va.z || (vb.z == va.z && ComesFirst(a, b))))
            DrawHydrogenBondLine(dc, a, b, ra / d);
          continue;
        }
        // A nearer atom with more than four neighbours leaves the bond to the deeper one.
        if (vb.z > va.z && a->neighbourCount > 4) continue;
        const double rNear = vb.z > va.z ? ra : rb;
        // The depth difference at which the cylinder, seen from the viewer, begins to clear the
        // outline of the nearer ball. With h = 0.2, d = 1.5 and a near radius of 0.5 it is 0.6.
        const double q = h * d / rNear;
        const double dz = vb.z - va.z;
        // The neighbour lies clearly deeper, so the bond is drawn on that atom's turn, before this
        // ball.
        if (dz > q) continue;
        CylinderDrawState& cylinder = GetCylinderDrawState();
        cylinder.capDepth = std::fabs(0.5 * dz * w / d);
        const double angle = BondAngleOnScreen(va, vb);
        const Vector3 ea = Along(posA, posB, ra * CapFactor(h / ra) / d);
        const Vector3 eb = Along(posB, posA, rb * CapFactor(h / rb) / d);
        int concave = 0;
        gdi::Point first{}, second{};
        // An almost flat bond is drawn between the two ball surfaces with a concave end at a. It
        // usually belongs to the nearer atom; the deeper one takes it when the nearer has more
        // than four neighbours, matching the skip above.
        if (std::fabs(dz) < q) {
          if (vb.z < va.z && b->neighbourCount <= 4) continue;
          cylinder.joinRadius = ra * s;
          // The ends are exchanged so that the concave end, the second point, lies at a. The
          // two-colour painter swaps its colours for the same reason.
          first = ScreenPointOf(eb);
          second = ScreenPointOf(ea);
          concave = 1;
        } else {
          first = ScreenPointOf(ea);
          // On a steep bond the far end runs to the centre of b, whose ball is painted later and
          // covers it.
          second = ScreenPointOf(posB);
        }
        ScreenSegment segment{first.x, first.y, second.x, second.y};
        if (!TakesAtomColours()) {
          DrawCylinderPlain(dc, -1, &segment, w, angle, concave);
        } else if (ca == cb) {
          DrawCylinderPlain(dc, ca, &segment, w, angle, concave);
        } else {
          // Radii are already scaled, so the middle of the gap needs no further factor.
          const gdi::Point split = ScreenPointOf(Along(posA, posB, 0.5 * (1.0 + (ra - rb) / d)));
          DrawCylinderPlainTwoColor(dc, &segment, split, w, angle, ca, cb, concave);
        }
      }
      if (penBefore) gdi::SelectObject(dc, penBefore);
    }
    // Repeated after the loop because a cancelled print or an atom without neighbours skips the
    // one inside.
    if (penBefore) gdi::SelectObject(dc, penBefore);
  } catch (const NumberedError&) {
  }
  // Runs after a normal end and after an error, so the pass leaves the stock black pen selected in
  // both cases.
  gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
  PopErrorFrame(0);
}

}  // namespace softrender
