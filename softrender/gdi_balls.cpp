// The Balls renderers (plain and shaded) and what the ball passes share.
#include "softrender/gdi_balls.h"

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
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_rounding.h"
#include "softrender/sphere_sprites.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// The pixel radii of a plain ball, perspective applied.
void PlainBallRadii(double r, double sx, double sy, bool perspective, double depth, int32_t* rx, int32_t* ry) {
  // The radius is rounded to whole pixels before the perspective division and again after it:
  // 400.4 becomes 400, and at depth 38.5 that gives 10. A depth of 0 skips the division.
  double x = RoundHalfAway(r * sx), y = RoundHalfAway(r * sy);
  if (perspective && depth != 0.0) {
    x = RoundHalfAway(x / depth);
    y = RoundHalfAway(y / depth);
  }
  *rx = static_cast<int32_t>(std::min<double>(std::fabs(x), kMaxBallRadius));
  *ry = static_cast<int32_t>(std::min<double>(std::fabs(y), kMaxBallRadius));
  // One radius below 2 resets both, so 5 by 1 becomes a round dot of 2 by 2.
  if (*rx < 2 || *ry < 2) *rx = *ry = 2;
}

// Selects back, when it ends (also after an error), the pen a pass found
// selected, and leaves the stock black pen selected at last.
class PassPens {
 public:
  explicit PassPens(gdi::Dc& dc) : dc_(dc), before_(gdi::GetCurrentObject(dc, gdi::ObjectKind::Pen)) {}
  ~PassPens() { gdi::SelectObject(dc_, gdi::GetStockObject(gdi::BLACK_PEN)); }
  PassPens(const PassPens&) = delete;
  PassPens& operator=(const PassPens&) = delete;
  // Called by the pass at its normal end. The destructor runs after it and selects the stock black
  // pen, also when an error cut the pass short.
  void RestoreBefore() {
    if (before_) gdi::SelectObject(dc_, before_);
  }

 private:
  gdi::Dc& dc_;
  gdi::GdiHandle before_;
};

// The text and background colours of a shaded pass: black and white while
// the monochrome masks are combined, the caller's afterwards.
class MaskColours {
 public:
  // Each Set call returns the colour it replaces, so the initialisers switch to the mask colours
  // and save the old ones in one step.
  explicit MaskColours(gdi::Dc& dc)
      : dc_(dc), background_(gdi::SetBkColor(dc, gdi::Rgb(255, 255, 255))), text_(gdi::SetTextColor(dc, 0)) {}
  ~MaskColours() {
    gdi::SetBkColor(dc_, background_);
    gdi::SetTextColor(dc_, text_);
  }
  MaskColours(const MaskColours&) = delete;
  MaskColours& operator=(const MaskColours&) = delete;

 private:
  gdi::Dc& dc_;
  gdi::ColorRef background_;
  gdi::ColorRef text_;
};

// Collects the balls of a Balls pass; false when a ball came out too big
// (the view was zoomed to fit and the pass must start again).
bool CollectBalls(std::vector<DepthEntry>* list, bool shownTest, double fitFactor) {
  // The list is emptied first because a pass may call this again after a zoom.
  list->clear();
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    if (!IsAtomOnScreen(atom, shownTest)) continue;
    const double r = GetElementRadius(atom->element);
    // Zooming changes the scale and the view, so depths gathered so far no longer count and the
    // caller has to recompute its scale before collecting again.
    if (SphereTooBig(r) != 0) {
      ZoomToFitSphere(FitZoomFactor(fitFactor * r));
      return false;
    }
    list->push_back({ViewCoordinates(atom).z, atom});
  }
  return true;
}

}  // namespace

// ---- Depth lists ---------------------------------------------------------------------

int CompareDepthEntries(void* list, void* /*context*/, int32_t i, int32_t j) {
  const auto* entries = static_cast<const DepthEntry*>(list);
  // The comparison is strict, so equal depths count as in order.
  return entries[i].depth > entries[j].depth ? 1 : 0;
}

void SwapDepthEntries(void* list, void* /*context*/, int32_t i, int32_t j) {
  auto* entries = static_cast<DepthEntry*>(list);
  std::swap(entries[i], entries[j]);
}

void SortDepthEntries(std::vector<DepthEntry>* list) {
  // A heap sort does not keep the order of equal entries, so code that needs a fixed choice
  // between atoms at one depth must bring its own tie-break.
  HeapSort(list->data(), nullptr, static_cast<int32_t>(list->size()), CompareDepthEntries, SwapDepthEntries);
}

// ---- Shared helpers ------------------------------------------------------------------

bool IsAtomShownForBalls(const AtomNode* atom) {
  if ((atom->flags & kAtomHidden) != 0 || atom->element == 0 || IsHiddenUnitedHydrogen(atom)) return false;
  // Elements above hydrogen are settled here, so the view settings below matter for hydrogens
  // alone.
  if (atom->element > 1) return true;
  SoftViewState& view = SoftViewStateRole().Get();
  // A hydrogen with two neighbours stays visible when hydrogens are off but hydrogen bonds are on;
  // one with a single neighbour does not.
  return view.HydrogensShown() || (view.HydrogenBondsShown() && atom->neighbourCount > 1);
}

Vector3 ModelPosition(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

Vector3 ViewCoordinates(const AtomNode* atom) {
  // Works on a copy, so the atom keeps its model position.
  Vector3 v = ModelPosition(atom);
  TransformPoint(&v, GetViewMatrix());
  return v;
}

gdi::Point ScreenPointOf(const Vector3& model) {
  const Vector3 v = ProjectPoint(model);
  // The projected offset is rounded by itself before the centre is added, so half-way cases round
  // the same wherever the centre lies.
  return {RoundToDevice(RoundHalfAway(v.x) + static_cast<double>(GetViewCentreX())),
          RoundToDevice(RoundHalfAway(v.y) + static_cast<double>(GetViewCentreY()))};
}

gdi::Point AtomScreenPoint(const AtomNode* atom) {
  // Reads the projection stored in the atom and does not refresh it, so the atom must have been
  // projected for the current view.
  return {RoundToDevice(atom->point.screenX), RoundToDevice(atom->point.screenY)};
}

gdi::PenHandle MakeBlackAtomPen(int32_t outputFlags) {
  const gdi::ColorRef color = (outputFlags & kSoftOutputBlackWhite) != 0 ? ColorIndexToRgb(7) : MapColorIndex(0, 0);
  gdi::PenHandle pen = gdi::CreatePen(gdi::PS_SOLID, 1, color);
  if (!pen) RaiseError(kErrResources);
  return pen;
}

// ---- Balls -------------------------------------------------------------------------------

void DrawBallsGdi(gdi::Dc& dc) {
  if (GetRenderingSettings().shadedBalls != 0)
    DrawBallsGdiShaded(dc);
  else
    DrawBallsGdiPlain(dc);
}

void DrawBallsGdiPlain(gdi::Dc& dc) {
  if (CountShownAtoms(true) == 0) return;
  const int32_t flags = SoftViewStateRole()->OutputFlags();
  ErrorFrame frame;
  try {
    PassPens pens(dc);
    std::vector<DepthEntry> list;
    double sx = 0.0, sy = 0.0;
    bool perspective = false;
    // Perspective, scale and sprite cache are worked out anew on each attempt, because a failed
    // collection has changed the zoom. The attempt limit ends the loop even if a ball is still too
    // big.
    for (int attempt = 0;; ++attempt) {
      perspective = IsPerspectiveMode();
      // In perspective the scale carries the reference depth that PlainBallRadii later divides by,
      // so a ball at depth 40 is as large as it would be without perspective.
      sx = GetViewHalfSize() * GetZoomFactor() * (perspective ? kBallPerspectiveDepth : 1.0);
      sy = sx / GetViewAspect();
      CheckSpriteCacheScale(sx, sy, false);
      if (CollectBalls(&list, false, perspective ? kBallPerspectiveDepth : 1.0) || attempt >= kMaxFitRestarts) break;
    }
    // Deepest first, so nearer balls paint over farther ones.
    SortDepthEntries(&list);
    gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
    gdi::PenHandle blackAtomPen = MakeBlackAtomPen(flags);
    ResetPenStack();
    PushPen(dc, 0);
    const double ballScale = GetRenderingSettings().ballsRadius;
    SoftViewDrawing& view = SoftViewDrawingRole().Get();
    for (const DepthEntry& entry : list) {
      if (view.IsPrintCancelled()) break;
      const gdi::Point p = AtomScreenPoint(entry.atom);
      int32_t rx = 0, ry = 0;
      // The radius setting is applied per ball here, while the shaded pass puts it into the scale.
      PlainBallRadii(GetElementRadius(entry.atom->element) * ballScale, sx, sy, perspective, entry.depth, &rx, &ry);
      const int32_t c = GetAtomColour(entry.atom, true);
      gdi::BrushHandle brush = gdi::CreateSolidBrush(ColorIndexToRgb(c));
      if (!brush) RaiseError(kErrResources);
      gdi::GdiHandle previous = gdi::SelectObject(dc, brush);
      // A ball of colour 0 would swallow a black outline, so it gets the special pen.
      gdi::SelectObject(dc, c == 0 ? gdi::GdiHandle(blackAtomPen) : gdi::GetStockObject(gdi::BLACK_PEN));
      gdi::Ellipse(dc, p.x - rx, p.y - ry, p.x + rx, p.y + ry);
      // The old brush goes back before the local brush handle leaves its scope.
      if (previous) gdi::SelectObject(dc, previous);
    }
    pens.RestoreBefore();
  } catch (const NumberedError&) {
  }
  // Reached after a normal end and after a caught error alike, so the frame is taken off on both
  // paths. An error ends the pass and leaves the balls already painted.
  PopErrorFrame(0);
}

void DrawBallsGdiShaded(gdi::Dc& dc) {
  if (CountShownAtoms(true) == 0) return;
  const int32_t flags = SoftViewStateRole()->OutputFlags();
  MaskColours colours(dc);
  ErrorFrame frame;
  try {
    std::vector<DepthEntry> list;
    const double ballScale = GetRenderingSettings().ballsRadius;
    for (int attempt = 0;; ++attempt) {
      // The radius setting is part of the sprite scale, so a change of it reaches the cache check
      // as well as a change of zoom.
      const double sx = GetViewHalfSize() * GetZoomFactor() * ballScale;
      CheckSpriteCacheScale(sx, sx / GetViewAspect());
      if (CollectBalls(&list, true, ballScale) || attempt >= kMaxFitRestarts) break;
    }
    SortDepthEntries(&list);
    // Created after the fitting loop, when zoom and sprite scale no longer change during the pass.
    SpritePass pass(dc, flags);
    UseShadingPalette(GetRenderingSettings().highlightedBalls, (flags & kSoftOutputBlackWhite) != 0,
                      &pass.ImageDc(), &pass.Reference());
    SoftViewDrawing& view = SoftViewDrawingRole().Get();
    for (const DepthEntry& entry : list) {
      // Tested before each ball, so a cancelled print stops between two balls.
      if (view.IsPrintCancelled()) break;
      const gdi::Point p = AtomScreenPoint(entry.atom);
      pass.DrawBall(dc, p.x, p.y, entry.atom->element, GetAtomColour(entry.atom, true));
    }
  } catch (const NumberedError&) {
    // A numbered error here also switches the view to sticks, unlike in the plain pass.
    SoftViewDrawingRole()->FallBackToSticks();
  }
  PopErrorFrame(0);
}

}  // namespace softrender
