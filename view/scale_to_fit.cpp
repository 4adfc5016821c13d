// Scale to Fit, perspective and the GDI stereo pair.
#include "view/scale_to_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "command/change_delivery.h"
#include "command/ui_helpers.h"
#include "core/element_table.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "view/display_state.h"
#include "view/backbone.h"
#include "view/gdi_molecule.h"
#include "view/view_overlays.h"
#include "lexory/ids.h"

namespace view {

namespace gdi = platform::gdi;

namespace {

// Fits the view to the shown atoms or residues and draws the GDI stereo pair. A fit measures a box
// in view space with perspective off, optionally centres it and sets the depth slab, then turns
// the share of the view it covers into a zoom factor. The stereo pair is drawn by running the
// sticks pass twice with opposite sideways shifts. Its shared state must be filled in before each
// pass, because ProjectStereoPoint reads it for every point it projects.
constexpr double kResidueCentreMargin = 1.5;
constexpr double kFitFraction = 0.75;
constexpr double kStereoShiftFraction = 0.025;
constexpr double kPerspectiveEyeDistance = 40.0;

struct FitModule {
  StereoState stereo{};
};

FitModule& F() {
  static FitModule module;
  return module;
}

// Hidden atoms count here although ForEachFitAtom skips them, so a selection of hidden atoms only
// still limits the fit to the selection and leaves its atom box empty.
bool SelectionHasAtoms() {
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w))
    if ((static_cast<AtomNode*>(node)->flags & kAtomSelected) != 0) return true;
  return false;
}

template <typename Visit>
void ForEachFitAtom(bool selectionOnly, Visit visit) {
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    if (selectionOnly && (atom->flags & kAtomSelected) == 0) continue;
    if (!IsAtomShownForFit(atom)) continue;
    visit(atom);
  }
}

template <typename Visit>
void ForEachResidue(Visit visit) {
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskResidues);
  while (TreeNode* node = NextWalkNode(&w))
    if (node->kind == kResidueNodeType) visit(static_cast<ResidueNode*>(node));
}

void Grow(BoundsBox* box, const Vector3& lo, const Vector3& hi) {
  // The first call replaces the zeros the box starts with; otherwise the origin would become part
  // of every box.
  if (box->empty) {
    box->min = lo;
    box->max = hi;
    box->empty = false;
    return;
  }
  box->min = {std::min(box->min.x, lo.x), std::min(box->min.y, lo.y), std::min(box->min.z, lo.z)};
  box->max = {std::max(box->max.x, hi.x), std::max(box->max.y, hi.y), std::max(box->max.z, hi.z)};
}

Vector3 PositionOf(const PointNode* node) { return {node->point.x, node->point.y, node->point.z}; }

// Point through the view matrix, without perspective.
Vector3 ViewTransform(const Vector3& p) {
  Vector3 v = p;
  TransformPoint(&v, GetViewMatrix());
  return v;
}

}  // namespace

bool IsAtomShownForFit(const AtomNode* atom) {
  if ((atom->flags & kAtomHidden) != 0) return false;
  if (IsHiddenUnitedHydrogen(atom)) return false;
  if ((atom->element == 0 || atom->element == 1) && GetDisplayState().showHydrogens == 0) return false;
  return true;
}

double ScaleToFit(int32_t flags) {
  double result = 1.0;
  const bool perspective = IsPerspective();
  // The box is measured without perspective, so every return after this point has to put the bit
  // back.
  if (perspective) SetPerspectiveBit(false, false);
  auto restorePerspective = [&]() {
    if (perspective) SetPerspectiveBit(true, false);
  };

  const bool selectionOnly = (flags & kFitSelection) != 0 && SelectionHasAtoms();
  const double s = GetScreenScale();
  const double aspect = GetViewAspect() > 0.0 ? GetViewAspect() : 1.0;
  // Vertical distances use their own scale, so a radius is widened by r * s across and r * sy up
  // and down.
  const double sy = s / aspect;

  // The screen box: x and y widened by the radii, z by the depth alone.
  BoundsBox screen{{0, 0, 0}, {0, 0, 0}, true};
  BoundsBox model{{0, 0, 0}, {0, 0, 0}, true};
  ForEachFitAtom(selectionOnly, [&](AtomNode* atom) {
    const double r = GetElementRadius(atom->element);
    Vector3 v = ViewTransform(PositionOf(atom));
    Grow(&screen, {v.x - r * s, v.y - r * sy, v.z}, {v.x + r * s, v.y + r * sy, v.z});
    Vector3 p = PositionOf(atom);
    Grow(&model, {p.x - r, p.y - r, p.z - r}, {p.x + r, p.y + r, p.z + r});
  });
  if (screen.empty && !IsRibbons()) {
    restorePerspective();
    return 1.0;
  }
  // Residue centres join the box when the whole system is fitted, or when the selection gave no
  // shown atoms. A selection with shown atoms is fitted by those alone.
  if (IsRibbons() && (!selectionOnly || screen.empty)) {
    ForEachResidue([&](ResidueNode* residue) {
      if (residue->childCount == 0) return;
      Vector3 v = ViewTransform(PositionOf(residue));
      const double mx = kResidueCentreMargin * s;
      const double my = kResidueCentreMargin * sy;
      Grow(&screen, {v.x - mx, v.y - my, v.z}, {v.x + mx, v.y + my, v.z});
      Vector3 p = PositionOf(residue);
      const double m = kResidueCentreMargin;
      Grow(&model, {p.x - m, p.y - m, p.z - m}, {p.x + m, p.y + m, p.z + m});
    });
  }
  if (screen.empty) {
    restorePerspective();
    return 1.0;
  }

  if ((flags & kFitApply) != 0) {
    InvalidateInertialAxes();
    InvalidateBackbone();
    AffineMatrix view = GetViewMatrix();
    // Moves the middle of the box to x = y = 0: a box from 100 to 300 is shifted by -200. The
    // stored box is not moved along, but only its extents and its depth are used from here on.
    TranslateMatrix(-(screen.min.x + screen.max.x) / 2.0, -(screen.min.y + screen.max.y) / 2.0, 0.0, &view);
    SetViewMatrix(view);
    MarkViewChanged(false);
  }

  double minimumDepth = screen.min.z;
  if ((flags & kFitDepth) != 0) {
    int32_t lo = 0, hi = 0;
    bool first = true;
    TreeWalker w;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
    // The depth range covers all atoms, including hidden ones and those outside the selection. It
    // is collected in tenths, hence the division by 10 below.
    while (TreeNode* node = NextWalkNode(&w)) {
      int32_t d = ToTenths(ViewTransform(PositionOf(static_cast<AtomNode*>(node))).z);
      if (first) {
        lo = hi = d;
        first = false;
      }
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    // Half the slab depth, at least 15. For depths from 45 to 65 it is 1.5 * 20 = 30; with the
    // centre at 55 the shift is 40 - (55 - 30) = 15 and the slab runs from 40 to 100.
    const double h = 1.5 * std::max(10.0, (hi - lo) / 10.0);
    Vector3 centre = ViewTransform(ScaleVector(AddVectors(model.min, model.max), 0.5));
    const double shift = kFitFrontPlane - (centre.z - h);
    AffineMatrix view = GetViewMatrix();
    TranslateMatrix(0.0, 0.0, shift, &view);
    SetViewMatrix(view);
    MarkViewChanged(false);
    // The perspective correction below needs the nearest depth as it is after the shift.
    minimumDepth += shift;
    SetClipSlab(kFitFrontPlane, std::min(kFitFrontPlane + 2.0 * h, kFitMaxBackPlane), (flags & kFitSlabMessage) != 0);
  }

  const ViewRect& rect = GetViewRect();
  // At least 1, so that an empty view does not cause a division by zero.
  const double width = std::max<int32_t>(1, rect.right - rect.left);
  const double height = std::max<int32_t>(1, rect.bottom - rect.top);
  double zx = (screen.max.x - screen.min.x) / width;
  // Each stereo image has only half the width.
  if (IsStereo()) zx *= 2.0;
  const double zy = (screen.max.y - screen.min.y) / height;
  double z = std::max(zx, zy);
  // Near atoms appear larger in perspective. With the nearest at depth 20, z is multiplied by 40 /
  // 20 = 2, which halves the zoom; at 40 nothing changes.
  if (perspective) {
    // The magnification at the nearest atom; a system reaching the eye (or
    // behind it) has none to correct for.
    if (minimumDepth > 0.0) z = z * kPerspectiveEyeDistance / minimumDepth;
    SetPerspectiveBit(true, false);
  }
  if (z > 0.0 && std::isfinite(z)) {
    // z is the larger share of the view that the box covers. A box 400 pixels wide in a view of
    // 800 gives 0.5, and the zoom is 0.75 / 0.5 = 1.5.
    result = kFitFraction / z;
    if ((flags & kFitApply) != 0) ZoomView(result, 1);
  } else if ((flags & kFitApply) != 0) {
    // A box without extent gives no zoom, but the view may have been moved above and must still be
    // redrawn.
    RequestRedraw();
  }
  // With no flags the call only answers the factor and leaves the view matrix as it was.
  if (flags != 0) InvalidateView();
  return result;
}

void SetPerspective(bool on) {
  // Read before the flag changes, so that the notice goes out only on a real change.
  const bool was = IsPerspective();
  SetViewFlagBits(kViewPerspective, on ? kViewPerspective : 0);
  SetPerspectiveMode(on);
  if (was != on) NotifyStateVariableChanged(kItemShowPerspective);
}

BoundsBox GetSelectionBounds() {
  BoundsBox box{{0, 0, 0}, {0, 0, 0}, true};
  const bool selectionOnly = SelectionHasAtoms();
  ForEachFitAtom(selectionOnly, [&](AtomNode* atom) {
    Vector3 p = PositionOf(atom);
    Grow(&box, p, p);
  });
  return box;
}

// Unlike GetSelectionBounds, this takes in hidden atoms too.
BoundsBox GetWorkspaceBounds() {
  BoundsBox box{{0, 0, 0}, {0, 0, 0}, true};
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    Vector3 p = PositionOf(static_cast<AtomNode*>(node));
    Grow(&box, p, p);
  }
  return box;
}

// ---- Stereo -------------------------------------------------------------------

const StereoState& GetStereoState() { return F().stereo; }

void GetStereoDepthRange(double* nearDepth, double* farDepth) {
  BoundsBox box{{0, 0, 0}, {0, 0, 0}, true};
  ForEachFitAtom(false, [&](AtomNode* atom) {
    Vector3 p = PositionOf(atom);
    Grow(&box, p, p);
  });
  if (IsRibbons()) {
    ForEachResidue([&](ResidueNode* residue) {
      if (residue->childCount == 0) return;
      Vector3 p = PositionOf(residue);
      Grow(&box, p, p);
    });
  }
  if (box.empty) {
    *nearDepth = *farDepth = 0.0;
    return;
  }
  Vector3 centre = ViewTransform(ScaleVector(AddVectors(box.min, box.max), 0.5));
  // Half the longest side of the model box serves as the depth to both sides of the centre, so the
  // span stays the same while the molecule turns. Sides of 10, 6 and 4 around depth 50 give 45 to
  // 55.
  const double h = std::max({box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z}) / 2.0;
  *nearDepth = centre.z - h;
  *farDepth = centre.z + h;
}

void ProjectStereoPoint(ProjectedPoint* point) {
  // A point keeps its screen position until the view changes or its bit asks for a new projection;
  // the bit is used up by the projection.
  if (!IsViewChanged() && (point->colourWord & kProjectAgain) == 0) return;
  point->colourWord &= ~kProjectAgain;
  const StereoState& st = F().stereo;
  Vector3 v = ViewTransform({point->x, point->y, point->z});
  if (IsPerspectiveMode() && v.z != 0.0) {
    v.x /= v.z;
    v.y /= v.z;
  }
  // Points at the near depth stay in place and deeper ones move further. With a near depth of 45
  // and a factor of 2, depth 50 moves by 10 pixels.
  const double shift = std::trunc((std::fabs(v.z) - st.nearDepth) * st.shiftFactor);
  point->screenX = ClampToShort(static_cast<int64_t>(std::trunc(v.x)) + static_cast<int64_t>(shift) + st.halfCentreX);
  point->screenY = ClampToShort(static_cast<int64_t>(std::trunc(v.y)) + st.centreY);
  point->depth = ToTenths(v.z);
}

void DrawStereoPairGdi(gdi::Dc& dc) {
  FitModule& f = F();
  StereoState& st = f.stereo;
  gdi::SaveDC(dc);
  const double sign = GetDisplayState().wallEyedStereo != 0 ? -1.0 : 1.0;
  const ViewRect& rect = GetViewRect();
  const double maxShift = kStereoShiftFraction * (rect.right - rect.left);
  double nearDepth = 0.0, farDepth = 0.0;
  GetStereoDepthRange(&nearDepth, &farDepth);
  st.nearDepth = nearDepth;
  // The deepest point moves by at most 2.5 percent of the width: 20 pixels in a view of 800, or 2
  // per unit over a range of 10. The lower limit of 1 covers flat and empty systems.
  const double factor = maxShift / std::max(1.0, farDepth - nearDepth);
  const int32_t middle = static_cast<int32_t>((static_cast<int64_t>(rect.left) + rect.right) / 2);

  // Left image.
  st.left = rect.left;
  st.right = middle;
  st.halfCentreX = (st.left + st.right) / 2;
  st.centreY = GetViewCentreY();
  st.shiftFactor = sign * std::fabs(factor);
  gdi::IntersectClipRect(dc, rect.left, rect.top, middle, rect.bottom);
  // Each atom stores a single screen position, so the view is marked as changed before each pass
  // to make the points project again with that pass's shift.
  MarkViewChanged(false);
  DrawSticksGdi(dc);
  DrawMarkersGdi(dc);

  // Right image.
  st.shiftFactor = -sign * std::fabs(factor);
  st.left = middle;
  st.right = rect.right;
  st.halfCentreX = (st.left + st.right) / 2;
  // Slides the left half's clip region over the right half; intersecting again would leave nothing
  // to draw in.
  gdi::OffsetClipRgn(dc, middle - rect.left, 0);
  MarkViewChanged(false);
  DrawSticksGdi(dc);

  st.left = rect.left;
  st.right = rect.right;
  TreeWalker w;
  // The atoms still hold positions from the right image. Marking them makes the next drawing
  // project them again instead of reusing those.
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) static_cast<AtomNode*>(node)->point.colourWord |= kProjectAgain;
  // Goes back to the state saved at the top, which undoes both changes of the clip region.
  gdi::RestoreDC(dc, -1);
}

void ResetScaleToFit() { F() = FitModule{}; }

}  // namespace view
