/*
 * Paints a panel with a side-on picture of the molecule and two movable plane lines.
 * AttachClipSideView stores the slab and installs the window procedure; the first paint then turns
 * the shared view sideways for a moment, draws the sticks into a memory picture and puts the view
 * back. Later paints copy that picture and draw the lines over it, so SetClipSideViewPlanes only
 * needs to store two numbers and invalidate. All state sits in one static SideView, so one panel
 * can be attached at a time.
 */
#include "view/clip_side_view.h"

#include <algorithm>
#include <cmath>

#include "core/error_frames.h"
#include "core/selections.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/window_system.h"
#include "softrender/pen_palette.h"
#include "view/display_state.h"
#include "view/gdi_molecule.h"
#include "view/gl_paint.h"

namespace view {

namespace gdi = platform::gdi;
namespace win = platform::win;

namespace {

struct SideView {
  win::WindowHandle panel = 0;
  gdi::DcHandle picture;
  int width = 0, height = 0;
  double sliceFront = 0, sliceBack = 0;  // the slab the picture was made for
  double front = 0, back = 0;            // the planes shown
};

SideView& V() {
  static SideView view;
  return view;
}

// Everything the side view changes in the view, to put back.
struct SavedView {
  AffineMatrix matrix;
  double zoom;
  ViewRect rect;
  double aspect;
  bool perspective, clipping;
};

SavedView SaveView() {
  // The values are listed in the field order of SavedView; keep the two in step.
  return {GetViewMatrix(), GetZoomFactor(), GetViewRect(), GetViewAspect(), IsPerspectiveMode(),
          IsClippingEnabled()};
}

void RestoreView(const SavedView& saved) {
  SetPerspectiveMode(saved.perspective);
  SetClippingEnabled(saved.clipping);
  SetViewport(saved.rect, saved.aspect, false);
  // ZoomView takes a factor relative to the current zoom, hence the quotient: going from 8 back to
  // 2 passes 0.25. The matrix is set after viewport and zoom so that the saved one has the last
  // word.
  ZoomView(saved.zoom / GetZoomFactor(), 0);
  SetViewMatrix(saved.matrix);
  MarkViewChanged(false);
}

// The model point on the line of sight through `through` at `depth` (units).
Vector3 PointAtDepth(const Vector3& through, double depth) {
  ProjectedPoint p{};
  p.x = through.x;
  p.y = through.y;
  p.z = through.z;
  ProjectToScreen(&p);
  // Depth is kept as whole tenths of a unit, so 4.26 becomes 43. Projecting first supplies the
  // screen x and y that the way back needs.
  p.depth = static_cast<int32_t>(std::lround(depth * 10.0));
  UnprojectFromScreen(&p);
  return {p.x, p.y, p.z};
}

ProjectedPoint Projected(const Vector3& v) {
  ProjectedPoint p{};
  p.x = v.x;
  p.y = v.y;
  p.z = v.z;
  ProjectToScreen(&p);
  return p;
}

// Turns the view a quarter about the screen x axis so that depth runs down
// the panel, with the middle of the slab at the panel's centre and three
// slab thicknesses filling its height.
void LookFromTheSide(const SavedView& saved, double angle, const Vector3& middle, int width, int height,
                     double front, double back) {
  // Starts again from the saved view, so a second call with the opposite angle replaces the first
  // turn instead of adding to it.
  SetViewport(saved.rect, saved.aspect, false);
  ZoomView(saved.zoom / GetZoomFactor(), 0);
  SetViewMatrix(saved.matrix);
  AffineMatrix turn;
  SetIdentityMatrix(&turn);
  RotateMatrixAboutAxis(angle, 0, &turn);
  RotateViewAboutPoint(turn, middle, false);
  SetViewport({0, 0, width, height}, saved.aspect, false);
  // The wanted zoom is 2 / (3 * thickness), divided by the current one to make it relative. A slab
  // from 40 to 46 gives 2 / 18. The thickness must not be zero, which AttachClipSideView ensures.
  ZoomView(2.0 / ((back - front) * 3.0 * GetZoomFactor()), 0);
  const ProjectedPoint at = Projected(middle);
  AffineMatrix m = GetViewMatrix();
  m.m[3][0] += width / 2 - at.screenX;
  m.m[3][1] += height / 2 - at.screenY;
  SetViewMatrix(m);
  MarkViewChanged(false);
}

void DrawSideView(gdi::Dc& dc, double front, double back, int width, int height) {
  const SavedView saved = SaveView();
  try {
    // Without perspective, depth maps evenly to panel height, as ClipSideViewLineY assumes;
    // without clipping, the atoms outside the slab show too.
    SetPerspectiveMode(false);
    SetClippingEnabled(false);
    Vector3 centre{0, 0, 0};
    GetWorkspaceCentreOfMass(&centre);
    // Both points must be found before the view is turned, while depth still means depth in the
    // user's view.
    const Vector3 middle = PointAtDepth(centre, (front + back) / 2.0);
    const Vector3 nearest = PointAtDepth(centre, front);
    // The front plane lies below the middle of the panel, the back plane above.
    LookFromTheSide(saved, M_PI / 2.0, middle, width, height, front, back);
    if (Projected(nearest).screenY < height / 2)
      LookFromTheSide(saved, -M_PI / 2.0, middle, width, height, front, back);
    FillViewBackground(dc, true);
    DrawSticksGdi(dc);
  } catch (...) {
    RestoreView(saved);
    throw;
  }
  RestoreView(saved);
}

void DrawPlaneLine(gdi::Dc& dc, int pen, double plane) {
  const SideView& v = V();
  // Scales by the slab of the picture, not by the planes now shown; otherwise the lines would stay
  // put while the planes move.
  const int y = ClipSideViewLineY(plane, v.sliceFront, v.sliceBack, v.height);
  gdi::PenHandle handle = GetPalettePen(pen);
  gdi::GdiHandle old;
  if (handle != nullptr) old = gdi::SelectObject(dc, handle);
  gdi::MoveToEx(dc, 0, y, nullptr);
  gdi::LineTo(dc, v.width, y);
  if (old != nullptr) gdi::SelectObject(dc, old);
}

// The picture is made at the first paint, when the panel has its size, and
// again only when the size changes.
void MakePicture(win::WindowHandle panel) {
  SideView& v = V();
  const win::Rect client = win::GetClientRect(panel);
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (v.picture != nullptr && width == v.width && height == v.height) return;
  // An empty panel leaves no picture and raises nothing; the next paint with a real size makes it.
  v.picture.reset();
  v.width = width;
  v.height = height;
  if (width <= 0 || height <= 0) return;
  v.picture = gdi::CreateImageDc(width, height);
  if (v.picture == nullptr) RaiseError(kErrResources);
  DrawSideView(*v.picture, v.sliceFront, v.sliceBack, width, height);
}

void PaintSideView(win::WindowHandle panel) {
  SideView& v = V();
  // Comes before BeginPaint, so an error raised while making the picture cannot leave a paint
  // begun and not ended.
  MakePicture(panel);
  gdi::PaintStruct paint;
  gdi::Dc* dc = gdi::BeginPaint(panel, &paint);
  if (dc == nullptr) return;
  if (v.picture != nullptr) gdi::BitBlt(*dc, 0, 0, v.width, v.height, v.picture.get(), 0, 0, gdi::SRCCOPY);
  const int contrast = GetContrastPenColor() & 15;
  DrawPlaneLine(*dc, contrast, v.front);
  // The back line gets a pen index other than the front's: flipping the low three bits turns 4
  // into 3 and 7 into 0, and 0 is given 16.
  DrawPlaneLine(*dc, contrast == 0 ? 16 : (contrast ^ 7), v.back);
  gdi::EndPaint(panel, &paint);
}

win::LResult SideViewProc(win::WindowHandle panel, uint32_t message, win::WParam w, win::LParam l) {
  if (message == win::WM_PAINT) {
    PaintSideView(panel);
    return 0;
  }
  // Reports the background as erased, which avoids a flash before the picture covers the panel.
  if (message == win::WM_ERASEBKGND) return 1;
  return win::DefWindowProc(panel, message, w, l);
}

}  // namespace

int ClipSideViewLineY(double plane, double front, double back, int height) {
  const double middle = (front + back) / 2.0;
  // The divisor is negative, so deeper planes lie higher up. For the slab 40 to 46 and a height of
  // 180, the front falls at 120, the back at 60 and a plane at 49 at 30.
  return static_cast<int>((plane - middle) * height / ((front - back) * 3.0) + height / 2.0);
}

void AttachClipSideView(win::WindowHandle panel, double front, double back) {
  SideView& v = V();
  // Clears the old state first, so a bad window or an empty slab leaves nothing attached.
  v = SideView{};
  if (!win::IsWindow(panel) || !(back > front)) return;
  v.panel = panel;
  v.sliceFront = v.front = front;
  v.sliceBack = v.back = back;
  win::SetWindowProc(panel, SideViewProc);
  win::InvalidateWindow(panel);
}

void SetClipSideViewPlanes(win::WindowHandle panel, double front, double back) {
  SideView& v = V();
  // The test for 0 is needed because a detached state also holds panel 0 and would match a null
  // handle.
  if (panel != v.panel || v.panel == 0) return;
  v.front = front;
  v.back = back;
  win::InvalidateWindow(panel);
}

void DetachClipSideView() { V() = SideView{}; }

}  // namespace view
