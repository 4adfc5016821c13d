/*
 * Turns mouse drags, key steps and dialog entries into rotations, shifts, zooms and clip-plane
 * moves of the view or the selection. Mouse messages go through RunDrag, which calls the tool's
 * press and move functions and ends the drag on release; they share one static drag record, so one
 * drag can run at a time. While rotating, translating or zooming, a shown surface is drawn in a
 * cheaper way, and EndDrag restores the former settings. The keys skip the drag record and work in
 * units, 1000 to a step. RegisterViewTools connects all of this to the tools, menu commands and
 * dialog templates.
 */
#include "view/view_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/node_transforms.h"
#include "core/selection_operations.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"
#include "view/clip_side_view.h"
#include "view/display_state.h"
#include "view/gl_backbone_helpers.h"
#include "view/gl_paint.h"
#include "view/gl_scene.h"
#include "view/mouse_tools.h"
#include "view/picking.h"
#include "view/plotted_values.h"
#include "view/ring_overlays.h"
#include "view/scale_to_fit.h"
#include "view/view_roles.h"

namespace view {

namespace win = platform::win;

namespace {

// Both limits are relative to the zoom at which the system fits the view, not to the absolute zoom
// factor.
constexpr double kMinRelativeZoom = 0.01;
constexpr double kMaxRelativeZoom = 50.0;

enum class Drag { None, Left, Right };

// One record serves every tool, so a field has meaning just for the drag that filled it. The tool
// number lets RunDrag drop messages meant for another tool.
struct DragState {
  Drag drag = Drag::None;
  int32_t tool = -1;
  int pressX = 0, pressY = 0;
  int lastX = 0, lastY = 0;
  Vector3 centre{0, 0, 0};
  AffineMatrix start{};        // the view at the press, screen scale removed
  AffineMatrix rotation{};     // its rotation alone (right drags)
  AffineMatrix inverse{};      // and the inverse of that
  bool fragment = false;       // tool 3 turning a fragment about its bond
  double appliedAngle = 0.0;   // tool 3: the angle already given to the selection
  Vector3 grabbed{0, 0, 0};    // translate: the model point under the mouse
  int32_t grabbedDepth = 0;
  double fittedZoom = 1.0;     // zoom: the zoom at which the system fits
  // Fast dragging over a shown surface: what the drag switched, to restore.
  bool sticks = false;
  int32_t method = 0;
  bool plotHidden = false;
  int32_t showIsosurface = 0, showLegend = 0;
};

DragState& D() {
  static DragState state;
  return state;
}

int ViewWidth() {
  const ViewRect& r = GetViewRect();
  // At least 1, because the moves divide by the view's width and height and the rectangle may be
  // empty.
  return std::max(1, r.right - r.left);
}

int ViewHeight() {
  const ViewRect& r = GetViewRect();
  return std::max(1, r.bottom - r.top);
}

bool IsPress(uint32_t m) {
  // The second press of a double click arrives as a double-click message in place of a
  // button-down, so it has to count as a press too.
  return m == win::WM_LBUTTONDOWN || m == win::WM_RBUTTONDOWN || m == win::WM_LBUTTONDBLCLK ||
         m == win::WM_RBUTTONDBLCLK;
}
bool IsLeft(uint32_t m) { return m == win::WM_LBUTTONDOWN || m == win::WM_LBUTTONDBLCLK || m == win::WM_LBUTTONUP; }
bool IsRelease(uint32_t m) { return m == win::WM_LBUTTONUP || m == win::WM_RBUTTONUP; }

void UpdateMainWindow() {
  win::WindowHandle main = GetMainWindowHandle();
  // Paints at once what has been invalidated, so the picture keeps up with the mouse instead of
  // waiting for the message queue to run empty.
  if (win::IsWindow(main)) win::UpdateWindow(main);
}

void Capture() {
  win::WindowHandle main = GetMainWindowHandle();
  if (win::IsWindow(main)) win::SetCapture(main);
}

// While a computed grid is shown as a surface, a drag draws the molecule with
// sticks; with the older drawing method the surface and its legend wait for
// the release too.
void BeginFastDragging() {
  SetGlAtRest(0);
  DragState& d = D();
  // When sticks are already switched on, the saved values must stay: saving again would record
  // sticks as the method to go back to.
  if (d.sticks || !PlottedGridsRole()->IsSurfaceShown()) return;
  d.sticks = true;
  d.method = GetRenderMethod();
  SetRenderMethodValue(kMethodSticks);
  // Past this point the surface and legend switches are saved and cleared; otherwise plotHidden
  // stays false and EndFastDragging leaves them alone.
  if (!IsOlderDrawingMethod()) return;
  PlotGridSettings& plot = GetPlotGridSettings();
  d.plotHidden = true;
  d.showIsosurface = plot.showIsosurface;
  d.showLegend = plot.showRangeLegend;
  plot.showIsosurface = plot.showRangeLegend = 0;
}

// The press of a drag: where it started, drawn fast while it lasts, and the
// mouse kept by the main window until the release.
void StartDrag(Drag drag, int x, int y) {
  // Press functions fill in their own fields of the record first and call this last, since from
  // here on moves are accepted.
  DragState& d = D();
  d.drag = drag;
  d.pressX = d.lastX = x;
  d.pressY = d.lastY = y;
  BeginFastDragging();
  Capture();
}

void EndFastDragging() {
  SetGlAtRest(1);
  DragState& d = D();
  if (!d.sticks) return;
  d.sticks = false;
  // The method comes back first; the plot switches follow if BeginFastDragging had cleared them.
  SetRenderMethodValue(d.method);
  if (!d.plotHidden) return;
  d.plotHidden = false;
  PlotGridSettings& plot = GetPlotGridSettings();
  plot.showIsosurface = d.showIsosurface;
  plot.showRangeLegend = d.showLegend;
}

void EndDrag() {
  DragState& d = D();
  // Without a drag this does nothing, so it may be called at any time, as AbandonViewToolDrag
  // does.
  if (d.drag == Drag::None) return;
  // Cleared before the capture is released, so that a nested call during the release returns at
  // once.
  d.drag = Drag::None;
  if (win::GetCapture() != 0) win::ReleaseCapture();
  EndFastDragging();
  RequestRedraw();
}

// The centre of a view rotation: the selection's, else the system's.
Vector3 RotationCentre() {
  Vector3 c{0, 0, 0};
  if (!GetSelectionCentreIfAny(&c)) GetWorkspaceCentreOfMass(&c);
  return c;
}

// The view's rotation without scale and translation, and its inverse.
void TakeViewRotation(AffineMatrix* rotation, AffineMatrix* inverse) {
  *rotation = GetViewMatrix();
  RemoveViewScale(rotation, false);
  // Row 3 holds the translation. With it cleared the matrix turns directions without shifting
  // them, which the callers need to carry vectors between model and screen axes.
  rotation->m[3][0] = rotation->m[3][1] = rotation->m[3][2] = 0.0;
  InvertMatrix(*rotation, inverse);
}

// A rotation given in screen axes, as a rotation of model space.
AffineMatrix ScreenRotationInModel(const AffineMatrix& screen, const DragState& d) {
  AffineMatrix m;
  // The product is view rotation, screen rotation, inverse view rotation: into screen axes, turn
  // there, and back. With an unrotated view the outer two are identities and the screen rotation
  // comes out unchanged.
  ComposeMatrices(&m, d.rotation, screen);
  ComposeMatrices(&m, m, d.inverse);
  return m;
}

AffineMatrix Rotation(double aboutY, double aboutX, double aboutZ) {
  AffineMatrix r;
  // Starts from the identity and adds the turns in the order y, x, z (axes 1, 0, 2). The order
  // matters when more than one angle is non-zero.
  SetIdentityMatrix(&r);
  if (aboutY != 0.0) RotateMatrixAboutAxis(aboutY, 1, &r);
  if (aboutX != 0.0) RotateMatrixAboutAxis(aboutX, 0, &r);
  if (aboutZ != 0.0) RotateMatrixAboutAxis(aboutZ, 2, &r);
  return r;
}

// ---- Rotate ----------------------------------------------------------------------------------

void RotatePress(bool left, int x, int y) {
  DragState& d = D();
  const bool xy = d.tool == kToolRotateXY;
  if (left) {
    d.centre = RotationCentre();
    d.start = GetViewMatrix();
    // Turns are combined without the screen scale; RotateMove applies it again before setting the
    // view.
    RemoveViewScale(&d.start, false);
  } else {
    // Returning before StartDrag leaves no drag running, so RunDrag ignores the moves and the
    // release that follow.
    if (!CheckSelectionMovable(xy)) return;
    GetSelectionCentre(&d.centre);
    TakeViewRotation(&d.rotation, &d.inverse);
    const NamedSelection* boundary = GetSelectionBoundary();
    // With a single entry in the selection's boundary, tool 3 turns the fragment about that bond
    // rather than about the selection's centre.
    d.fragment = !xy && boundary != nullptr && boundary->count == 1;
    d.appliedAngle = 0.0;
  }
  StartDrag(left ? Drag::Left : Drag::Right, x, y);
}

void RotateMove(int x, int y) {
  DragState& d = D();
  // The release also calls this, often at the position of the last move, where there is nothing
  // left to turn.
  if (x == d.lastX && y == d.lastY) return;
  const bool xy = d.tool == kToolRotateXY;
  if (xy) SetRingOutlineSwitch(true);
  const double step = GetRotationStep(xy ? 3 : 4);
  const int dx = d.fragment ? x - d.lastX : x - d.pressX;
  // Dragging across the full width turns by one whole step: with a step of 180 and a view 800
  // pixels wide, 200 pixels give 45.
  const double angle = dx * step / ViewWidth();
  const double angleX = (y - d.pressY) * step / ViewHeight();
  if (d.drag == Drag::Left) {
    const AffineMatrix r = xy ? Rotation(angle, angleX, 0.0) : Rotation(0.0, 0.0, -angle);
    AffineMatrix m = d.start;
    Vector3 c = d.centre;
    // The centre is taken into view space by the start matrix, moved to the origin, and moved back
    // after the turn. It therefore stays at the same place on screen while the rest turns round
    // it.
    TransformPoint(&c, d.start);
    TranslateMatrix(-c.x, -c.y, -c.z, &m);
    ConcatMatrix(r, &m);
    TranslateMatrix(c.x, c.y, c.z, &m);
    ApplyViewScale(&m, false);
    SetViewMatrix(m);
    MarkViewChanged(false);
    RequestRedraw();
  } else if (d.fragment) {
    // The angle here covers just the distance since the last move, because the fragment has
    // already been turned by the earlier parts.
    RotateFragmentAboutBond(angle);
    InvalidateSceneLists();
  } else {
    // Tool 3 stays anchored at the press: only the part of the angle not yet
    // given to the selection is applied.
    const AffineMatrix screen = xy ? Rotation(angle, angleX, 0.0) : Rotation(0.0, 0.0, -(angle - d.appliedAngle));
    if (!xy) d.appliedAngle = angle;
    const AffineMatrix m = ScreenRotationInModel(screen, d);
    TransformSelection(&m, &d.centre, false, false);
    InvalidateSceneLists();
  }
  d.lastX = x;
  d.lastY = y;
  UpdateMainWindow();
  // Tool 2 turns like a trackball: every move starts a new turn from here.
  if (xy && d.drag == Drag::Left) {
    // Start matrix and press point have to move on together; renewing just one would apply the
    // last turn twice or lose it.
    d.start = GetViewMatrix();
    RemoveViewScale(&d.start, false);
    d.pressX = x;
    d.pressY = y;
  } else if (xy) {
    TakeViewRotation(&d.rotation, &d.inverse);
    d.pressX = x;
    d.pressY = y;
  }
}

// ---- Translate -------------------------------------------------------------------------------

// The model point of a screen point for the translate tools.
Vector3 TranslatePoint(int x, int y) {
  // Reads the tool and, for tool xy, the grabbed depth from the drag record, so both must be set
  // before the first call.
  DragState& d = D();
  if (d.tool == kToolTranslateXY) {
    ProjectedPoint p{};
    p.screenX = x;
    p.screenY = y;
    // A pixel alone names a whole line through the model. Fixing the depth at that of the press
    // picks one point on it.
    p.depth = d.grabbedDepth;
    UnprojectFromScreen(&p);
    return {p.x, p.y, p.z};
  }
  AffineMatrix rotation, inverse;
  TakeViewRotation(&rotation, &inverse);
  // Vertical mouse movement becomes a shift along the screen's z axis, turned into model axes
  // below. With a step of 10 and a height of 500 pixels, moving 50 pixels down gives 1 model unit.
  Vector3 v{0.0, 0.0, (y - GetViewRect().top) * GetTranslationStep(4) / ViewHeight()};
  TransformPoint(&v, inverse);
  return v;
}

void TranslatePress(bool left, int x, int y) {
  DragState& d = D();
  ClearPlottedValues();
  // The grabbed point lies at the depth of the system's centre.
  Vector3 c = RotationCentre();
  ProjectedPoint centre{};
  centre.x = c.x;
  centre.y = c.y;
  centre.z = c.z;
  ProjectToScreen(&centre);
  // Has to come before TranslatePoint, which unprojects at this depth.
  d.grabbedDepth = centre.depth;
  d.grabbed = TranslatePoint(x, y);
  StartDrag(left ? Drag::Left : Drag::Right, x, y);
}

void TranslateMove(int x, int y) {
  DragState& d = D();
  const Vector3 now = TranslatePoint(x, y);
  const Vector3 v = SubtractVectors(now, d.grabbed);
  if (d.drag == Drag::Left) {
    // For tool xy the grabbed point is under the mouse again once the view has moved, so it stays
    // the reference for the next move.
    TranslateViewByModelVector(v);
    // Along z the point does not follow the view: the next move starts here.
    if (d.tool == kToolTranslateZ) d.grabbed = now;
  } else {
    TranslateSelection(v, GetTranslateMolecules());
    // Here the view stands still and the atoms move, so the next shift must count from the present
    // point or earlier shifts would be added again.
    d.grabbed = now;
    InvalidateSceneLists();
  }
  d.lastX = x;
  d.lastY = y;
  RequestRedraw();
  UpdateMainWindow();
}

// ---- Zoom ------------------------------------------------------------------------------------

void ZoomPress(int x, int y) {
  DragState& d = D();
  // ScaleToFit gives the factor still missing from the present zoom to a fit; the product is the
  // absolute zoom at which the system fits.
  d.fittedZoom = GetZoomFactor() * ScaleToFit(0);
  StartDrag(Drag::Left, x, y);
}

void ZoomMove(int, int y) {
  DragState& d = D();
  const int dy = y - d.lastY;
  // Moving down enlarges and moving up shrinks. With a step of 5 and a height of 400, 100 pixels
  // give 1 + 100 * 4 / 400 = 2 downwards and 1 / 2 upwards, so equal moves there and back cancel.
  const double e = std::abs(dy) * (GetZoomStep(0) - 1.0) / ViewHeight() + 1.0;
  double factor = dy >= 0 ? e : 1.0 / e;
  const double relative = GetZoomFactor() * factor / d.fittedZoom;
  if (relative > kMaxRelativeZoom) {
    ShowStatusAndBeep(kMsgZoomInLimit, kMaxRelativeZoom);
    // The factor is cut so the zoom lands on the limit. With a fitted zoom of 2 and a present zoom
    // of 90, a factor of 1.2 would reach 54 times the fit; 50 * 2 / 90 brings it to 100, which is
    // 50 times.
    factor = kMaxRelativeZoom * d.fittedZoom / GetZoomFactor();
  } else if (relative < kMinRelativeZoom) {
    ShowStatusAndBeep(kMsgZoomOutLimit, kMinRelativeZoom);
    factor = kMinRelativeZoom * d.fittedZoom / GetZoomFactor();
  }
  ZoomView(factor, 1);
  UpdateMainWindow();
  d.lastY = y;
}

// ---- Clip ------------------------------------------------------------------------------------

void ClipMove(int, int y) {
  DragState& d = D();
  // Moving the mouse up raises the plane's value, moving it down lowers it.
  const double delta = (d.lastY - y) * GetClipStep(0) / ViewHeight();
  double front = 0, back = 0;
  GetClipSlab(&front, &back);
  // The left button moves the front plane and the right one the back plane, at least 1 apart. With
  // front 38, back 40 and a delta of 5, the front stops at 39.
  if (d.drag == Drag::Left)
    front = std::max(0.0, std::min(front + delta, back - 1.0));
  else
    back = std::min(kMaxClipPlane, std::max(back + delta, front + 1.0));
  SetClipSlab(front, back, true);
  RequestRedraw();
  UpdateMainWindow();
  d.lastY = y;
}

// One frame of tool work: a press starts a drag of the tool (a press of the
// other button during a drag is ignored, of the same button ends the running
// drag first), a move with a drag moves it, a release of the dragging button
// makes the last move and ends it.
template <typename Press, typename Move>
void RunDrag(int32_t tool, uint32_t message, int x, int y, bool buttonsAlike, Press press, Move move) {
  DragState& d = D();
  if (IsPress(message)) {
    const bool left = buttonsAlike || IsLeft(message);
    const Drag wanted = left ? Drag::Left : Drag::Right;
    // Also refuses a press that comes from another tool than the one that started the running
    // drag.
    if (d.drag != Drag::None && (d.drag != wanted || d.tool != tool)) return;
    // A second press of the same button means its release did not arrive here; the old drag is
    // finished at this position before a new one starts.
    if (d.drag == wanted) {
      move(x, y);
      EndDrag();
    }
    // Set before the press function runs, because the rotate and translate presses choose their
    // behaviour by it.
    d.tool = tool;
    press(left, x, y);
    return;
  }
  if (d.drag == Drag::None || d.tool != tool) return;
  if (message == win::WM_MOUSEMOVE) {
    move(x, y);
    return;
  }
  if (IsRelease(message) && (buttonsAlike || (IsLeft(message) == (d.drag == Drag::Left)))) {
    // The last move makes the release position count even when no move message reported it.
    move(x, y);
    EndDrag();
  }
}

// GetKeyState sets the high bit of its 16-bit result while the key is down, which makes the value
// negative.
bool ControlDown() { return win::GetKeyState(win::VK_CONTROL) < 0; }

// div rounding toward minus infinity.
int32_t FloorHalf(int32_t value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

// ---- Dialogs ---------------------------------------------------------------------------------

void RegisterValueTemplate(int number, const char* caption, const char* label) {
  win::DialogTemplate t;
  t.number = number;
  t.caption = caption;
  t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, label, 0, 0));
  t.controls.push_back(win::TemplateControl(kValueEdit, win::ControlKind::Edit, "", 0, 1));
  t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 1, 0));
  t.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 1, 1));
  win::RegisterDialogTemplate(t);
}

std::string FormatG7(double value) {
  char text[64];
  // Seven significant digits: 1.23456789 is shown as 1.234568, and OK without typing hands back
  // the rounded number.
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

std::string FormatTenth(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  // Cut to 13 characters, the text limit of the Z Clip edits.
  return std::string(text).substr(0, 13);
}

uint32_t ToolLowWord(win::WParam w) { return static_cast<uint32_t>(w) & 0xFFFF; }
uint32_t ToolHighWord(win::WParam w) { return (static_cast<uint32_t>(w) >> 16) & 0xFFFF; }

// A dialog of one real: the value shown with "%.7g", OK takes a real within
// [minimum, maximum] (the range message and the dialog stays otherwise).
intptr_t RunValueDialog(int number, double initial, double minimum, double maximum, double* out) {
  // Captures by copy, including the out pointer. The caller's variable is written on a valid OK
  // alone and keeps its value on Cancel.
  auto proc = [=](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    if (message == win::WM_INITDIALOG) {
      win::PlaceWindow(dialog, number, true, GetMainWindowHandle());
      win::SetDlgItemText(dialog, kValueEdit, FormatG7(initial));
      win::FocusDlgItem(dialog, kValueEdit);
      // Returning 0 tells the dialog manager that the focus has been set here, so it does not move
      // it to the first control.
      return 0;
    }
    if (message != win::WM_COMMAND) return 0;
    const int id = static_cast<int>(ToolLowWord(w));
    if (id == win::IDOK) {
      double value = 0;
      if (!GetDialogItemDouble(dialog, &value, kValueEdit, minimum, maximum, 0, true)) return 1;
      *out = value;
      win::PlaceWindow(dialog, number, false, 0);
      win::EndDialog(dialog, win::IDOK);
      return 1;
    }
    if (id == win::IDCANCEL) {
      win::PlaceWindow(dialog, number, false, 0);
      win::EndDialog(dialog, win::IDCANCEL);
      return 1;
    }
    return 0;
  };
  return RunModalDialog(number, proc, 0);
}

// ---- Z Clip ----------------------------------------------------------------------------------

struct ZClipState {
  // A working copy of the slab; scrolling and typing change this, and the view's slab is set when
  // OK is pressed.
  double front = 0, back = 0;
  double rangeMin = 0, rangeMax = kMaxClipPlane;  // of the scroll bars, in slab units
  // True while the program itself writes to a control, so that TypedZClip does not take the change
  // notification for typing.
  bool writing = false;
};

int BarPosition(const ZClipState& z, double plane) {
  // Positions are tenths of a unit, mirrored so that larger planes sit nearer the top. In a range
  // of 30 to 60, plane 45 is at 450, plane 60 at 300 and plane 30 at 600.
  return static_cast<int>(std::lround((z.rangeMax + z.rangeMin - plane) * 10.0));
}

double PlaneOfPosition(const ZClipState& z, int position) {
  // The inverse of BarPosition: in the same range, position 450 gives (900 - 450) / 10 = 45.
  return ((z.rangeMax + z.rangeMin) * 10.0 - position) / 10.0;
}

void ShowPlane(win::WindowHandle dialog, ZClipState& z, bool back) {
  z.writing = true;
  const double plane = back ? z.back : z.front;
  win::SetDlgItemText(dialog, back ? kZClipBackEdit : kZClipFrontEdit, FormatTenth(plane));
  win::SetDlgItemPosition(dialog, back ? kZClipBackBar : kZClipFrontBar, BarPosition(z, plane));
  z.writing = false;
  SetClipSideViewPlanes(win::GetDlgItem(dialog, kZClipPanel), z.front, z.back);
}

void InitZClip(win::WindowHandle dialog, ZClipState& z) {
  win::PlaceWindow(dialog, kZClipDialog, true, GetMainWindowHandle());
  GetClipSlab(&z.front, &z.back);
  AttachClipSideView(win::GetDlgItem(dialog, kZClipPanel), z.front, z.back);
  int32_t lowest = 0, highest = 0;
  if (!GetShownAtomDepthRange(&lowest, &highest)) lowest = highest = 0;
  // Depths are tenths of a slab unit, so the labels span at least 1.0. Depths 405 to 408 become
  // 398 to 408, while an empty view's 0 to 0 becomes 0 to 10.
  if (highest - lowest < 10) {
    if (lowest >= 10)
      lowest = highest - 10;
    else
      highest = lowest + 10;
  }
  win::SetDlgItemText(dialog, kZClipFrontLabel, FormatTenth(lowest / 10.0));
  win::SetDlgItemText(dialog, kZClipBackLabel, FormatTenth(highest / 10.0));
  const double thickness = z.back - z.front;
  // The bars reach one slab thickness beyond each plane, within the allowed limits: a slab of 35
  // to 45 can be scrolled from 25 to 55.
  z.rangeMin = std::max(0.0, z.front - thickness);
  z.rangeMax = std::min(kMaxClipPlane, z.back + thickness);
  for (int bar : {kZClipFrontBar, kZClipBackBar})
    win::SetDlgItemRange(dialog, bar, BarPosition(z, z.rangeMax), BarPosition(z, z.rangeMin));
  // Comes after the bar ranges are set, since the positions are worked out from the same range.
  ShowPlane(dialog, z, false);
  ShowPlane(dialog, z, true);
}

void ScrollZClip(win::WindowHandle dialog, ZClipState& z, int bar, uint32_t code, int thumb) {
  const bool back = bar == kZClipBackBar;
  int position = win::GetDlgItemPosition(dialog, bar);
  // The low end of the bar stands for the largest plane, because positions are mirrored; a line up
  // therefore raises the plane by 0.1.
  const int low = BarPosition(z, z.rangeMax);
  const int high = BarPosition(z, z.rangeMin);
  const int page = std::max(1, (high - low) / 10);
  switch (code) {
    case win::SB_LINEUP: position -= 1; break;
    case win::SB_LINEDOWN: position += 1; break;
    case win::SB_PAGEUP: position -= page; break;
    case win::SB_PAGEDOWN: position += page; break;
    case win::SB_TOP: position = low; break;
    case win::SB_BOTTOM: position = high; break;
    case win::SB_THUMBPOSITION:
    case win::SB_THUMBTRACK: position = thumb; break;
    default: return;
  }
  position = std::clamp(position, low, high);
  const double plane = PlaneOfPosition(z, position);
  // The moved plane stops 1 short of the other, which stays put. ShowPlane then sets the bar back
  // to the plane actually reached.
  if (back)
    z.back = std::min(kMaxClipPlane, std::max(plane, z.front + 1.0));
  else
    z.front = std::max(0.0, std::min(plane, z.back - 1.0));
  ShowPlane(dialog, z, back);
}

void TypedZClip(win::WindowHandle dialog, ZClipState& z, int edit) {
  if (z.writing) return;
  const std::string text = win::GetDlgItemText(dialog, edit);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number. The finite check is needed because strtod also accepts "inf"
  // and "nan".
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return;
  const bool back = edit == kZClipBackEdit;
  if (back) {
    // Values out of range are passed over silently, as they occur while typing: with the front at
    // 38, the "4" on the way to "45" is ignored and "45" is taken.
    if (value > kMaxClipPlane || value < z.front + 1.0) return;
    z.back = value;
  } else {
    if (value < 0.0 || value > z.back - 1.0) return;
    z.front = value;
  }
  z.writing = true;
  // Moves the bar and the side view but leaves the text as typed; rewriting it would disturb the
  // typing.
  win::SetDlgItemPosition(dialog, back ? kZClipBackBar : kZClipFrontBar, BarPosition(z, value));
  z.writing = false;
  SetClipSideViewPlanes(win::GetDlgItem(dialog, kZClipPanel), z.front, z.back);
}

bool OkZClip(win::WindowHandle dialog) {
  double front = 0, back = 0;
  // Reads the edits again instead of the working copy, which does not hold text that TypedZClip
  // passed over. The front may reach the maximum less 1, so the back always has a valid value
  // left.
  if (!GetDialogItemDouble(dialog, &front, kZClipFrontEdit, 0.0, kMaxClipPlane - 1.0, 0, true)) return false;
  if (!GetDialogItemDouble(dialog, &back, kZClipBackEdit, front + 1.0, kMaxClipPlane, 0, true)) return false;
  SetClipSlab(front, back, true);
  MarkViewChanged(false);
  RequestRedraw();
  return true;
}

intptr_t ZClipProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam l) {
  // Static because the state has to last from one message to the next; InitZClip fills the planes
  // and ranges anew each time the dialog opens.
  static ZClipState z;
  switch (message) {
    case win::WM_INITDIALOG: InitZClip(dialog, z); return 1;
    case win::WM_VSCROLL:
    case win::WM_HSCROLL: {
      const int bar = win::GetDlgCtrlID(static_cast<win::WindowHandle>(l));
      // The high word carries the thumb position as a signed 16-bit number; ScrollZClip uses it
      // for the two thumb codes.
      ScrollZClip(dialog, z, bar, ToolLowWord(w), static_cast<int16_t>(ToolHighWord(w)));
      return 1;
    }
    case win::WM_COMMAND: {
      const int id = static_cast<int>(ToolLowWord(w));
      if ((id == kZClipFrontEdit || id == kZClipBackEdit) && ToolHighWord(w) == win::EN_CHANGE) {
        TypedZClip(dialog, z, id);
        return 1;
      }
      if (id == win::IDOK) {
        // A rejected entry counts as handled, and the dialog stays open for correction.
        if (!OkZClip(dialog)) return 1;
        win::PlaceWindow(dialog, kZClipDialog, false, 0);
        win::EndDialog(dialog, win::IDOK);
        return 1;
      }
      if (id == win::IDCANCEL) {
        MarkViewChanged(false);
        win::PlaceWindow(dialog, kZClipDialog, false, 0);
        win::EndDialog(dialog, win::IDCANCEL);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

void RegisterZClipTemplate() {
  win::DialogTemplate t;
  t.number = kZClipDialog;
  t.caption = "Z Clip";
  t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, "Front", 0, 0));
  t.controls.push_back(win::TemplateControl(kZClipFrontLabel, win::ControlKind::StaticText, "", 0, 1));
  t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, "Back", 0, 3));
  t.controls.push_back(win::TemplateControl(kZClipBackLabel, win::ControlKind::StaticText, "", 0, 4));
  win::ControlTemplate front = win::TemplateControl(kZClipFrontBar, win::ControlKind::ScrollBar, "", 1, 0);
  front.vertical = true;
  front.rowSpan = 4;
  t.controls.push_back(front);
  win::ControlTemplate panel = win::TemplateControl(kZClipPanel, win::ControlKind::Picture, "", 1, 1);
  panel.rowSpan = 4;
  panel.columnSpan = 3;
  t.controls.push_back(panel);
  win::ControlTemplate back = win::TemplateControl(kZClipBackBar, win::ControlKind::ScrollBar, "", 1, 4);
  back.vertical = true;
  back.rowSpan = 4;
  t.controls.push_back(back);
  win::ControlTemplate frontEdit = win::TemplateControl(kZClipFrontEdit, win::ControlKind::Edit, "", 5, 0);
  frontEdit.textLimit = 13;
  frontEdit.columnSpan = 2;
  t.controls.push_back(frontEdit);
  win::ControlTemplate backEdit = win::TemplateControl(kZClipBackEdit, win::ControlKind::Edit, "", 5, 3);
  backEdit.textLimit = 13;
  backEdit.columnSpan = 2;
  t.controls.push_back(backEdit);
  t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 6, 1));
  t.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 6, 3));
  win::RegisterDialogTemplate(t);
}

}  // namespace


void RotateToolMouse(uint32_t message, uint32_t, int x, int y) {
  // Serves both rotate tools; the current tool number tells the press and move functions which one
  // is meant.
  RunDrag(GetMouseTool(), message, x, y, false, RotatePress, RotateMove);
}

void TranslateToolMouse(uint32_t message, uint32_t, int x, int y) {
  RunDrag(GetMouseTool(), message, x, y, false, TranslatePress, TranslateMove);
}

void ZoomToolMouse(uint32_t message, uint32_t, int x, int y) {
  // Both buttons zoom alike, so every press is treated as a left one and the release of either
  // button ends the drag.
  RunDrag(kToolZoom, message, x, y, true, [](bool, int px, int py) { ZoomPress(px, py); }, ZoomMove);
}

void ClipToolMouse(uint32_t message, uint32_t, int x, int y) {
  RunDrag(
      kToolClip, message, x, y, false,
      [](bool left, int px, int py) {
        DragState& d = D();
        // Sets the drag up without StartDrag, so clipping keeps the surface and the render method
        // as they are.
        d.drag = left ? Drag::Left : Drag::Right;
        d.pressX = d.lastX = px;
        d.pressY = d.lastY = py;
        Capture();
      },
      ClipMove);
}

void StepRotateKey(int32_t command) {
  int32_t h = 0, v = 0;
  bool xy = true;
  switch (command) {
    case 16546: h = 1000; break;
    case 16547: h = -1000; break;
    case 16548: v = 1000; break;
    case 16549: v = -1000; break;
    case 16550: h = -2000; xy = false; break;
    case 16551: h = 2000; xy = false; break;
    default: return;
  }
  if (xy) SetRingOutlineSwitch(true);
  // With Control held the selection turns, otherwise the view.
  RotateByUnits(ControlDown(), h, v, xy);
}

int32_t RotateByUnits(bool selection, int32_t h, int32_t v, bool xy) {
  AffineMatrix screen;
  double angle = 0.0;
  if (xy) {
    const double length = std::hypot(static_cast<double>(h), static_cast<double>(v));
    // A zero move has no direction, and the division by the length below would fail.
    if (length == 0.0) return 1;
    angle = length * GetRotationStep(1) / 1000.0;
    // The angle is shared out by direction: h 600 and v 800 have length 1000, so one full step is
    // split into 0.6 about y and -0.8 about x.
    screen = Rotation(angle * h / length, -angle * v / length, 0.0);
  } else {
    angle = h * GetRotationStep(2) / 1000.0;
    screen = Rotation(0.0, 0.0, -angle);
  }
  if (!selection) {
    RotateViewAboutPoint(screen, RotationCentre(), true);
    return 1;
  }
  // The one case that returns 0: the selection cannot be moved and nothing has changed.
  if (!CheckSelectionMovable(xy)) return 0;
  const NamedSelection* boundary = GetSelectionBoundary();
  if (!xy && boundary != nullptr && boundary->count == 1) {
    RotateFragmentAboutBond(angle);
  } else {
    // A local record, so a key pressed during a mouse drag leaves the shared one untouched.
    // ScreenRotationInModel reads just its rotation and inverse.
    DragState view;
    TakeViewRotation(&view.rotation, &view.inverse);
    Vector3 centre{0, 0, 0};
    GetSelectionCentre(&centre);
    const AffineMatrix m = ScreenRotationInModel(screen, view);
    TransformSelection(&m, &centre, false, false);
  }
  InvalidateSceneLists();
  RequestRedraw();
  return 1;
}

void StepTranslateKey(int32_t command) {
  int32_t h = 0, v = 0;
  bool xy = true;
  switch (command) {
    case 16554: h = 1000; break;
    case 16555: h = -1000; break;
    case 16556: v = 1000; break;
    case 16557: v = -1000; break;
    case 16558: h = 1000; xy = false; break;
    case 16559: h = -1000; xy = false; break;
    default: return;
  }
  TranslateByUnits(ControlDown(), h, v, xy);
  RequestRedraw();
  UpdateMainWindow();
}

void TranslateByUnits(bool selection, int32_t h, int32_t v, bool xy) {
  Vector3 vector{0, 0, 0};
  if (xy) {
    vector = {h * GetTranslationStep(1) / 1000.0, v * GetTranslationStep(1) / 1000.0, 0.0};
  } else {
    // Both parts are added and halved, so a key press of 1000 gives -500 / 1000, half a step
    // towards negative z.
    vector = {0.0, 0.0, -FloorHalf(h + v) * GetTranslationStep(2) / 1000.0};
  }
  if (!selection) {
    PanView(vector);
    return;
  }
  AffineMatrix rotation, inverse;
  TakeViewRotation(&rotation, &inverse);
  // The shift is given in screen axes, but atoms move in model axes; PanView above takes it
  // unturned.
  TransformPoint(&vector, inverse);
  TranslateSelection(vector, GetTranslateMolecules());
  InvalidateSceneLists();
}

void StepClipKey(int32_t command) {
  if (command != 16560 && command != 16561) return;
  ClipByUnits(command == 16560 ? -1000 : 1000, 0, ControlDown());
  RequestRedraw();
  UpdateMainWindow();
}

void ClipByUnits(int32_t a, int32_t b, bool backPlane) {
  // Halved like the z shift: -1000 with a step of 2 gives a delta of -1.
  const double delta = FloorHalf(a + b) * GetClipStep(1) / 1000.0;
  double front = 0, back = 0;
  GetClipSlab(&front, &back);
  // The planes keep 1 apart as in ClipMove, but here the front plane stops at 0.5 instead of 0.
  if (backPlane)
    back = std::min(kMaxClipPlane, std::max(back + delta, front + 1.0));
  else
    front = std::max(0.5, std::min(front + delta, back - 1.0));
  SetClipSlab(front, back, true);
}

void ShowZoomDialog() {
  // The dialog speaks in multiples of the fitted zoom. A fit factor of 0.5 means the view is at 2
  // times the fit, so 2 is shown; typing 3 zooms by 3 * 0.5 = 1.5.
  const double fit = ScaleToFit(0);
  double value = 0.0;
  if (RunValueDialog(kZoomDialog, fit > 0.0 ? 1.0 / fit : 1.0, kMinRelativeZoom, kMaxRelativeZoom, &value) !=
      win::IDOK)
    return;
  ZoomView(value * fit, 1);
  InvalidateView();
}

void ShowZClipDialog() {
  RunModalDialog(kZClipDialog, ZClipProc, 0);
  DetachClipSideView();
  if (IsOpenGlRendering()) {
    InvalidateView();
    RequestRedraw();
  }
}

bool EditSysValue() {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return false;
  double value = 0.0;
  // True is returned just when a value was stored; Cancel and an absent workspace both give false.
  if (RunValueDialog(kSysValueDialog, workspace->sysValue, 0.0, 999999.0, &value) != win::IDOK) return false;
  workspace->sysValue = value;
  return true;
}

bool GetShownAtomDepthRange(int32_t* minimum, int32_t* maximum) {
  WorkspaceNode* workspace = GetWorkspace();
  bool any = false;
  if (workspace == nullptr) return false;
  TreeWalker w;
  BeginWalk(&w, workspace, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(n);
    if (!IsShownAtom(atom)) continue;
    // Brings the projected depth up to date before it is read.
    ProjectIfNeeded(&atom->point);
    const int32_t depth = atom->point.depth;
    if (!any || depth < *minimum) *minimum = depth;
    if (!any || depth > *maximum) *maximum = depth;
    any = true;
  }
  // False means no shown atom was found and the outputs were not written, so the caller must
  // supply its own values.
  return any;
}

void RegisterViewTools() {
  SetToolHandlers(kToolRotateXY, RotateToolMouse, [] { DispatchMenuCommand(kMenuEditRotate); });
  SetToolHandlers(kToolRotateZ, RotateToolMouse, [] { DispatchMenuCommand(kMenuEditRotate); });
  SetToolHandlers(kToolTranslateXY, TranslateToolMouse, [] { DispatchMenuCommand(kMenuEditTranslate); });
  SetToolHandlers(kToolTranslateZ, TranslateToolMouse, [] { DispatchMenuCommand(kMenuEditTranslate); });
  SetToolHandlers(kToolZoom, ZoomToolMouse, ShowZoomDialog);
  SetToolHandlers(kToolClip, ClipToolMouse, ShowZClipDialog);
  // The three ranges must match the command numbers handled in the step functions, which ignore
  // any other number.
  for (int32_t key = 16546; key <= 16551; ++key) SetMenuCommandHandler(key, StepRotateKey);
  for (int32_t key = 16554; key <= 16559; ++key) SetMenuCommandHandler(key, StepTranslateKey);
  for (int32_t key = 16560; key <= 16561; ++key) SetMenuCommandHandler(key, StepClipKey);
  RegisterMenuCommand({.id = kMenuEditZClip,
                       .caption = "&Z Clip...",
                       .place = {MenuBarMenu::Edit, 3, 4},
                       .handler = [](int32_t) { ShowZClipDialog(); }});
  RegisterMenuCommand({.id = kMenuEditZoom,
                       .caption = "Zoo&m...",
                       .place = {MenuBarMenu::Edit, 3, 5},
                       .handler = [](int32_t) { ShowZoomDialog(); }});
  RegisterValueTemplate(kZoomDialog, "Zoom", "Zoom factor:");
  RegisterValueTemplate(kSysValueDialog, "System Value", "Value:");
  RegisterZClipTemplate();
}

void AbandonViewToolDrag() {
  // The order matters: EndDrag needs the saved render method and plot switches to restore them,
  // and clearing the record first would leave the molecule drawn as sticks.
  EndDrag();
  D() = DragState{};
}

}  // namespace view
