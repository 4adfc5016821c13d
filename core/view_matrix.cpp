/*
 * Holds the one view of the program in a shared state and maps model points to the screen and
 * back. The stored matrix ends with the pixel scale, so operations that think in unscaled view
 * units remove that scale, change the matrix and apply it again. Projection then needs just the
 * matrix, the perspective division and the window centre. Changes raise flags that ProjectIfNeeded
 * and the bond frame code consult, so points are projected again only when needed.
 */
#include "core/view_matrix.h"
#include "core/view_requests.h"
#include "core/status_line.h"
#include "core/item_changes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "core/error_frames.h"
#include "lexory/ids.h"

namespace core {

namespace {

constexpr int kViewStackDepth = 3;
constexpr int kZoomStackDepth = 2;
// ResetView puts the model origin at depth 40, so there the perspective division cancels this
// factor and the origin's plane has the same size in both modes.
constexpr double kPerspectiveScale = 40.0;

// The planes are in view units; the tenths are cached copies in the unit of ProjectedPoint::depth,
// and SetClipSlab keeps the two in step.
struct ClipSlab {
  double nearPlane = 0.0, farPlane = 0.0;
  int32_t nearTenths = 0, farTenths = 0;
  bool enabled = false;
};

// `view` includes the scale made from halfSize, zoom, aspect and perspective. Changing one of
// these without rescaling `view` makes a later RemoveViewScale divide by a scale that was never
// applied.
struct ViewState {
  AffineMatrix view = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
  int32_t centreX = 0, centreY = 0;
  double halfSize = 1.0;
  double aspect = 1.0;
  ViewRect rect{0, 0, 0, 0};
  double zoom = 1.0;
  bool viewChanged = true;
  bool viewChangedForBondFrame = true;  // cleared by the fragment rotation's frame
  bool perspective = false;
  ClipSlab slab;
  AffineMatrix viewStack[kViewStackDepth] = {};
  int viewDepth = 0;
  double zoomStack[kZoomStackDepth] = {};
  int zoomDepth = 0;
};

ViewState& ViewMatrixState() {
  static ViewState state;
  return state;
}

double ScreenScale() {
  const ViewState& s = ViewMatrixState();
  return s.halfSize * s.zoom * (s.perspective ? kPerspectiveScale : 1.0);
}

// Screen coordinates far outside any window are held to a range that keeps
// the integer arithmetic of the drawing code defined.
int32_t ToPixel(double v) {
  constexpr double kLimit = 1 << 30;
  // The negated test sends NaN here too. The cast at the end truncates toward zero.
  if (!(v > -kLimit)) return std::isnan(v) ? 0 : -(1 << 30);
  if (v > kLimit) return 1 << 30;
  return static_cast<int32_t>(v);
}

void Redraw() { ViewRequestsRole()->RequestRedraw(); }

}  // namespace

void ShowViewStatus(int32_t id, ...) {
  char text[1000];
  va_list args;
  va_start(args, id);
  FormatMessageV(id, text, args);
  va_end(args);
  StatusLineRole()->ShowStatus(id, text);
}

const AffineMatrix& GetViewMatrix() { return ViewMatrixState().view; }
// Stores the matrix as given, which should already carry the view scale, and raises no change
// flag; MarkViewChanged is a separate call.
void SetViewMatrix(const AffineMatrix& view) { ViewMatrixState().view = view; }
double GetZoomFactor() { return ViewMatrixState().zoom; }
double GetScreenScale() { return ScreenScale(); }
const ViewRect& GetViewRect() { return ViewMatrixState().rect; }
double GetViewAspect() { return ViewMatrixState().aspect; }
int32_t GetViewCentreX() { return ViewMatrixState().centreX; }
int32_t GetViewCentreY() { return ViewMatrixState().centreY; }
// Changes only the flag: the screen scale differs by a factor of 40 from then on, while the stored
// matrix keeps its old scale.
void SetPerspectiveMode(bool on) { ViewMatrixState().perspective = on; }
bool IsPerspectiveMode() { return ViewMatrixState().perspective; }

// Negates y because screen rows grow downward, and z so that depth grows away from the viewer: -40
// becomes 40. With a scale of 200 and an aspect of 1 the factors are 200, -200 and -1.
void ApplyViewScale(AffineMatrix* m, bool depth) {
  double s = ScreenScale();
  ScaleAffineMatrix(s, -s / ViewMatrixState().aspect, depth ? -s : -1.0, m);
}

// Undoes ApplyViewScale only if `depth` and the scale state are the same as when it was applied.
void RemoveViewScale(AffineMatrix* m, bool depth) {
  double s = ScreenScale();
  ScaleAffineMatrix(1.0 / s, -ViewMatrixState().aspect / s, depth ? -1.0 / s : -1.0, m);
}

// The result is relative to the window centre and unrounded, unlike that of ProjectToScreen.
Vector3 ProjectPoint(const Vector3& point) {
  Vector3 v = point;
  TransformPoint(&v, ViewMatrixState().view);
  if (ViewMatrixState().perspective && v.z != 0.0) {
    v.x /= v.z;
    v.y /= v.z;
  }
  return v;
}

void ProjectToScreen(ProjectedPoint* point) {
  Vector3 v{point->x, point->y, point->z};
  TransformPoint(&v, ViewMatrixState().view);
  double sx = v.x, sy = v.y;
  if (ViewMatrixState().perspective && v.z != 0.0) {
    sx = v.x / v.z;
    sy = v.y / v.z;
  }
  point->screenX = ToPixel(sx) + ViewMatrixState().centreX;
  point->screenY = ToPixel(sy) + ViewMatrixState().centreY;
  point->depth = ToTenths(v.z);
}

// Reverses ProjectToScreen up to its rounding: fractions of a pixel and of a tenth in depth are
// lost, and depths beyond the 16-bit range come back clamped.
void UnprojectFromScreen(ProjectedPoint* point) {
  double z = point->depth / 10.0;
  Vector3 v{static_cast<double>(point->screenX - ViewMatrixState().centreX), static_cast<double>(point->screenY - ViewMatrixState().centreY),
            z};
  if (ViewMatrixState().perspective) {
    v.x *= z;
    v.y *= z;
  }
  InverseTransformPoint(&v, ViewMatrixState().view);
  point->x = v.x;
  point->y = v.y;
  point->z = v.z;
}

// Clears the point's own mark but not the view flag, which other points still have to see;
// ClearViewChanged belongs after the last of them.
void ProjectIfNeeded(ProjectedPoint* point) {
  if (!ViewMatrixState().viewChanged && (point->colourWord & kProjectAgain) == 0) return;
  point->colourWord &= ~kProjectAgain;
  ProjectToScreen(point);
}

void MarkViewChanged(bool discard) {
  ViewMatrixState().viewChanged = true;
  ViewMatrixState().viewChangedForBondFrame = true;
  if (discard) ViewRequestsRole()->DiscardRenderedViews();
}

void ClearViewChanged() { ViewMatrixState().viewChanged = false; }
bool IsViewChanged() { return ViewMatrixState().viewChanged; }

// Reads and clears its own flag, so ClearViewChanged cannot hide a change from this caller.
bool TakeViewChangeForBondFrame() {
  bool changed = ViewMatrixState().viewChangedForBondFrame;
  ViewMatrixState().viewChangedForBondFrame = false;
  return changed;
}

// Zoom, viewport and perspective stay as they are. The shift comes before the scale, which turns z
// = -40 into depth 40, midway between the clip planes 25 and 55.
void ResetView() {
  ViewState& s = ViewMatrixState();
  SetIdentityMatrix(&s.view);
  TranslateMatrix(0.0, 0.0, -40.0, &s.view);
  SetClipSlab(25.0, 55.0, false);
  ApplyViewScale(&s.view, false);
  MarkViewChanged(false);
}

void SetViewport(const ViewRect& rect, double aspect, bool mark) {
  int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0 || !(aspect > 0.0) || !std::isfinite(aspect)) return;
  ViewState& s = ViewMatrixState();
  // The old scale must come off before halfSize and aspect are replaced. A window of 800 by 600
  // with aspect 1 then gets halfSize 300.
  RemoveViewScale(&s.view, false);
  s.halfSize = std::min(width * aspect, static_cast<double>(height)) / 2.0;
  // The 64-bit sum keeps large edge coordinates from overflowing.
  s.centreX = static_cast<int32_t>((static_cast<int64_t>(rect.left) + rect.right) / 2);
  s.centreY = static_cast<int32_t>((static_cast<int64_t>(rect.top) + rect.bottom) / 2);
  s.rect = rect;
  s.aspect = aspect;
  ApplyViewScale(&s.view, false);
  MarkViewChanged(mark);
}

// Bit 1 of `flags` marks the change and redraws; bit 2 multiplies z by the factor as well as x and
// y. A zero factor is refused because the next RemoveViewScale would divide by it.
void ZoomView(double factor, int32_t flags) {
  if (!(factor > 0.0) || !std::isfinite(factor)) return;
  ViewState& s = ViewMatrixState();
  bool depth = (flags & 2) != 0;
  RemoveViewScale(&s.view, depth);
  s.zoom *= factor;
  ApplyViewScale(&s.view, depth);
  if (flags & 1) {
    MarkViewChanged(false);
    Redraw();
  }
}

void PanView(const Vector3& vector) {
  ViewState& s = ViewMatrixState();
  RemoveViewScale(&s.view, false);
  TranslateMatrix(vector.x, vector.y, vector.z, &s.view);
  ApplyViewScale(&s.view, false);
  MarkViewChanged(false);
  Redraw();
}

// The rows used here already carry the scale, so it need not be removed as in PanView, whose
// vector is in view units.
void TranslateViewByModelVector(const Vector3& vector) {
  TranslateMatrixLocal(vector.x, vector.y, vector.z, &ViewMatrixState().view);
  MarkViewChanged(false);
  Redraw();
}

// `centre` is in model coordinates and keeps its place on the screen: it is moved to the origin,
// the rotation is applied, and it is moved back. The scale comes off first because turning axes
// with unequal factors would shear the model.
void RotateViewAboutPoint(const AffineMatrix& rotation, const Vector3& centre, bool redraw) {
  ViewState& s = ViewMatrixState();
  RemoveViewScale(&s.view, false);
  Vector3 c = centre;
  TransformPoint(&c, s.view);
  TranslateMatrix(-c.x, -c.y, -c.z, &s.view);
  ConcatMatrix(rotation, &s.view);
  TranslateMatrix(c.x, c.y, c.z, &s.view);
  ApplyViewScale(&s.view, false);
  MarkViewChanged(false);
  if (redraw) Redraw();
}

// A push onto a full stack and a pop from an empty one do nothing, here and for the zoom stack.
void PushViewMatrix() {
  ViewState& s = ViewMatrixState();
  if (s.viewDepth < kViewStackDepth) s.viewStack[s.viewDepth++] = s.view;
}

void PopViewMatrix() {
  ViewState& s = ViewMatrixState();
  if (s.viewDepth > 0) s.view = s.viewStack[--s.viewDepth];
}

void PushZoom() {
  ViewState& s = ViewMatrixState();
  if (s.zoomDepth < kZoomStackDepth) s.zoomStack[s.zoomDepth++] = s.zoom;
}

// Restores the number only; the matrix keeps its scale, so the matching view matrix has to be
// restored too.
void PopZoom() {
  ViewState& s = ViewMatrixState();
  if (s.zoomDepth > 0) s.zoom = s.zoomStack[--s.zoomDepth];
}

void SetClipSlab(double nearPlane, double farPlane, bool message) {
  ViewState& s = ViewMatrixState();
  // Announcing only real changes keeps a repeated call with equal values silent, apart from the
  // requested status message.
  if (nearPlane != s.slab.nearPlane) {
    s.slab.nearPlane = nearPlane;
    s.slab.nearTenths = ToTenths(nearPlane);
    AnnounceItemChange(kItemFrontClip);
  }
  if (farPlane != s.slab.farPlane) {
    s.slab.farPlane = farPlane;
    s.slab.farTenths = ToTenths(farPlane);
    AnnounceItemChange(kItemBackClip);
  }
  if (message) ShowViewStatus(kClipSlabStatus, s.slab.nearPlane, s.slab.farPlane);
}

void GetClipSlab(double* nearPlane, double* farPlane) {
  if (nearPlane != nullptr) *nearPlane = ViewMatrixState().slab.nearPlane;
  if (farPlane != nullptr) *farPlane = ViewMatrixState().slab.farPlane;
}

void SetClippingEnabled(bool on) { ViewMatrixState().slab.enabled = on; }
bool IsClippingEnabled() { return ViewMatrixState().slab.enabled; }

// Needs a point already projected. With planes at 25 and 55, depth 249 is clipped and 250 is not.
// In perspective, depths under one unit are clipped too, where the division would blow coordinates
// up.
bool IsPointClipped(const ProjectedPoint& point) {
  const ViewState& s = ViewMatrixState();
  if (!s.slab.enabled) return false;
  if (point.depth < s.slab.nearTenths || point.depth > s.slab.farTenths) return true;
  return s.perspective && point.depth < 10;
}

// Takes view units, not tenths, and ignores whether clipping is enabled.
bool IsDepthOutsideSlab(double depth) {
  return depth < ViewMatrixState().slab.nearPlane || depth > ViewMatrixState().slab.farPlane;
}

// A quick rejection by bounding box: false means both ends lie beyond the same side of the slab or
// window. A diagonal passing just outside a corner can still give true. The slab counts even with
// clipping disabled.
bool IsSegmentVisible(const ProjectedPoint& p, const ProjectedPoint& q) {
  const ViewState& s = ViewMatrixState();
  int32_t nearest = std::min(p.depth, q.depth), farthest = std::max(p.depth, q.depth);
  if (farthest < s.slab.nearTenths || nearest > s.slab.farTenths) return false;
  int32_t left = std::min(p.screenX, q.screenX), right = std::max(p.screenX, q.screenX);
  int32_t top = std::min(p.screenY, q.screenY), bottom = std::max(p.screenY, q.screenY);
  return right >= s.rect.left && left <= s.rect.right && bottom >= s.rect.top && top <= s.rect.bottom;
}

void ResetViewState() { ViewMatrixState() = ViewState{}; }

}  // namespace core
