// The computed guides of the view.
#include "view/view_overlays.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "command/change_delivery.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/win/input_state.h"
#include "view/display_state.h"
#include "view/gdi_molecule.h"
#include "view/gl_backbone_helpers.h"
#include "view/gl_lines.h"
#include "view/gl_molecule_pass.h"
#include "view/gl_primitives.h"
#include "view/printing.h"
#include "view/view_labels.h"
#include "view/view_roles.h"

namespace view {

namespace gdi = platform::gdi;

namespace {

constexpr double kSmallestDipole = 0.0001;
constexpr int32_t kStaleDepth = 400;  // tenths: the depth GetModelLengthForPixels measures at

// Cached guide geometry in model coordinates. The stale flags start true, so the first drawing
// computes the points; the box has no such flag and counts as shown for as long as its array
// exists.
struct OverlayState {
  bool axesStale = true;
  bool pointLinePlaneStale = true;
  bool dipoleStale = true;
  bool dipoleAvailable = false;
  // Axis k has its plus end in slot 2k and its minus end in slot 2k + 1.
  ProjectedPoint axes[6] = {};
  // Slot 0 is the positive tip, slot 1 the centre the arrow starts from.
  ProjectedPoint dipole[2] = {};
  bool hasPoint = false, hasLine = false, hasPlane = false;
  ProjectedPoint point = {};
  ProjectedPoint line[2] = {};
  // Slots 0 and 1 are opposite corners, and so are 2 and 3; the corners do not run round the
  // outline.
  ProjectedPoint plane[4] = {};
  std::unique_ptr<ProjectedPoint[]> box;  // 8 corners while a box is shown
};

OverlayState& ViewOverlaysState() {
  static OverlayState state;
  return state;
}

Vector3 OverlayPosition(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

// The atoms the principal axes are taken over (as ComputeInertialAxes takes them).
std::vector<AtomNode*> InertiaAtoms(const NamedSelection* list) {
  std::vector<AtomNode*> atoms;
  if (list != nullptr)
    for (int32_t i = 0; i < list->count; ++i)
      if (list->atoms[i] != nullptr && !IsHiddenUnitedHydrogen(list->atoms[i])) atoms.push_back(list->atoms[i]);
  // A missing or empty list, or one whose atoms were all filtered out, falls back to the shown
  // atoms of the workspace.
  if (atoms.empty()) {
    TreeWalker w;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskShownAtoms);
    while (TreeNode* node = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(node));
  }
  return atoms;
}

void SetPoint(ProjectedPoint* p, const Vector3& v) {
  p->x = v.x;
  p->y = v.y;
  p->z = v.z;
  // The screen fields still belong to the old position; the flag asks for a new projection.
  p->colourWord |= kProjectAgain;
}

Vector3 Coordinates(const ProjectedPoint& p) { return {p.x, p.y, p.z}; }

// The centre the guides are drawn about: the selection's centre of mass when
// it has atoms, else the workspace's (atoms without mass weigh alike).
Vector3 GuideCentre() {
  NamedSelection* list = GetCurrentSelection();
  Vector3 centre{0, 0, 0};
  if (list != nullptr && list->count > 0) {
    GetListCentreOfMass(list, &centre);
    return centre;
  }
  const std::vector<AtomNode*> atoms = InertiaAtoms(nullptr);
  double mass = 0;
  for (const AtomNode* atom : atoms) mass += atom->mass;
  // Without any mass the weighted sum would vanish, so weights of 1 stand in. Atoms at x = 0 and x
  // = 4 with masses 1 and 3 give a centre at 3; with no masses it is 2.
  const bool equalWeights = mass <= 0;
  double total = 0;
  for (const AtomNode* atom : atoms) {
    const double w = equalWeights ? 1.0 : atom->mass;
    centre = AddVectors(centre, ScaleVector(OverlayPosition(atom), w));
    total += w;
  }
  // With no atoms the total stays 0 and the origin is returned.
  return total > 0 ? ScaleVector(centre, 1.0 / total) : centre;
}

bool ProjectBoth(ProjectionCallback project, ProjectedPoint* a, ProjectedPoint* b) {
  // Both points are projected before either is tested, so a clipped first end does not leave the
  // second with old screen coordinates.
  project(a);
  project(b);
  return !IsPointClipped(*a) && !IsPointClipped(*b);
}

void GdiLine(gdi::Dc& dc, const ProjectedPoint& a, const ProjectedPoint& b) {
  gdi::MoveToEx(dc, a.screenX, a.screenY, nullptr);
  gdi::LineTo(dc, b.screenX, b.screenY);
}

void GlLine(const ProjectedPoint& a, const ProjectedPoint& b, int pen, int kind, int pass) {
  // OpenGL gets the model coordinates, so the GL guides need no projection callback as the GDI
  // ones do.
  DrawGlLine(Coordinates(a), Coordinates(b), pen, 0.0, kind, pass, 0);
}

void GlTextColour() {
  if (IsLightBackground())
    glColor4f(0, 0, 0, 1);
  else
    glColor4f(1, 1, 1, 1);
}

void GlText(const char* text, const ProjectedPoint& at) {
  GlTextColour();
  DrawGlText(text, at.x, at.y, at.z);
}

bool IsDonorAcceptorElement(int32_t element) {
  switch (element) {
    case 7: case 8: case 9: case 15: case 16: case 17: case 35: case 53: return true;
    default: return false;
  }
}

bool IsHydrogenNumber(int32_t element) { return element == 0 || element == 1; }

double OverlayBondOrder(const AtomNode* a, const AtomNode* b, int stored) {
  ComputationState& results = ComputationStateRole().Get();
  // A total energy other than exactly 0 is the sign that computed orders can be asked for;
  // otherwise the order stored with the bond is used.
  if (results.TotalEnergy() != 0.0) return results.ComputedBondOrder(a->number + 1, b->number + 1);
  return stored;
}

// Removes the hydrogen-bond entry between a and b; a covalent bond stays.
void RemoveHydrogenBond(AtomNode* a, AtomNode* b) {
  if (GetBondOrder(a, b) == kBondHydrogen) SetBondOrder(a, b, kNoBond, true, false, false, true);
}

}  // namespace

// ---- Geometry -----------------------------------------------------------------------------

double GetModelLengthForPixels(double pixels) {
  // Unprojects two screen points of equal depth, at x = 0 and x = pixels, and measures the
  // distance between them. Fractions are rounded first: 0.3 becomes 0, the measured length is 0,
  // and the fallback returns 0.3 itself.
  ProjectedPoint a{}, b{};
  a.depth = b.depth = kStaleDepth;
  b.screenX = static_cast<int32_t>(std::round(pixels));
  UnprojectFromScreen(&a);
  UnprojectFromScreen(&b);
  const double length = VectorLength(SubtractVectors(Coordinates(b), Coordinates(a)));
  // A view without a scale yet measures nothing: a pixel counts as a unit.
  return std::isfinite(length) && length > 0.0 ? length : pixels;
}

double GetViewPixelScale() {
  const ViewRect& r = GetViewRect();
  // The guides scale with the shorter side of the view: a view of 500 by 400 pixels gives the
  // model length of 160 pixels.
  return GetModelLengthForPixels(std::min(r.right - r.left, r.bottom - r.top) / 2.5);
}

void ComputePrincipalMoments(double moments[3]) {
  NamedSelection* list = GetCurrentSelection();
  Vector3 axes[3];
  Vector3 centre{0, 0, 0};
  ComputeInertialAxes(axes, &centre, list);
  // This must pick the same atoms as the axes were taken over, or the moments would not belong to
  // them.
  const std::vector<AtomNode*> atoms = InertiaAtoms(list);
  double mass = 0;
  for (const AtomNode* atom : atoms) mass += atom->mass;
  const bool equalWeights = mass <= 0;
  for (int k = 0; k < 3; ++k) {
    double moment = 0;
    for (const AtomNode* atom : atoms) {
      const Vector3 r = SubtractVectors(OverlayPosition(atom), centre);
      const double along = DotProduct(r, axes[k]);
      // The bracket is the squared distance from the axis, by Pythagoras, and relies on unit axes.
      // For r = (3, 4, 0) and the x axis it is 25 - 9 = 16, times the atom's weight.
      moment += (equalWeights ? 1.0 : atom->mass) * (DotProduct(r, r) - along * along);
    }
    moments[k] = moment;
  }
}

void ComputeInertialAxesDisplay() {
  OverlayState& s = ViewOverlaysState();
  const double length = GetViewPixelScale();
  Vector3 axes[3];
  Vector3 centre{0, 0, 0};
  ComputeInertialAxes(axes, &centre, GetCurrentSelection());
  // The moments in the display state are refreshed together with the axes, so both describe the
  // same selection.
  ComputePrincipalMoments(GetDisplayState().momentsOfInertia);
  for (int k = 0; k < 3; ++k) {
    // The length is applied to both sides of the centre, so an axis spans twice the view scale:
    // 320 pixels where the scale stands for 160.
    const Vector3 a = ScaleVector(axes[k], length);
    SetPoint(&s.axes[2 * k], AddVectors(centre, a));
    SetPoint(&s.axes[2 * k + 1], SubtractVectors(centre, a));
  }
  s.axesStale = false;
}

void ComputeDipoleDisplay() {
  OverlayState& s = ViewOverlaysState();
  ComputationState& results = ComputationStateRole().Get();
  const double magnitude = results.DipoleMagnitude();
  if (magnitude <= kSmallestDipole) {
    // A point-sized arrow says nothing: the dipole is hidden instead.
    GetDisplayState().showDipoleMoment = 0;
  } else {
    // The arrow's length depends on the view and not on the dipole's strength; with a view scale
    // of 160 pixels it is about 107.
    const double length = GetViewPixelScale() / 1.5;
    const Vector3 centre = GuideCentre();
    // Dividing by the magnitude is defined here because this branch is reached only above the
    // smallest dipole.
    const Vector3 unit = ScaleVector(results.DipoleComponents(), 1.0 / magnitude);
    SetPoint(&s.dipole[0], AddVectors(centre, ScaleVector(unit, length)));
    SetPoint(&s.dipole[1], centre);
  }
  s.dipoleStale = false;
}

void ComputePointLinePlaneDisplay() {
  OverlayState& s = ViewOverlaysState();
  const double length = 0.9 * GetViewPixelScale();
  Vector3 axis, centre;
  // The three flags say which points are current: when a selection is missing its old coordinates
  // stay in place, so readers have to test the flag first.
  s.hasLine = GetNamedLineSelection(&axis, &centre) != 0;
  if (s.hasLine) {
    SetPoint(&s.line[0], AddVectors(centre, ScaleVector(axis, length)));
    SetPoint(&s.line[1], SubtractVectors(centre, ScaleVector(axis, length)));
  }
  Vector3 point;
  s.hasPoint = GetNamedPointSelection(&point) != 0;
  if (s.hasPoint) SetPoint(&s.point, point);
  Vector3 plane[2];
  // The axis and centre variables are reused here, which works because the line's end points have
  // already been stored. Both calls must succeed for a plane to be shown.
  s.hasPlane = GetNamedPlaneSelection(plane) != 0 && GetPlaneSelectionAxis(&axis, &centre) != 0;
  if (s.hasPlane) {
    // The second factor makes the plane smaller than the line: 0.9 * 0.9 = 0.81 of the view scale
    // from centre to corner.
    const double side = 0.9 * length;
    const Vector3 n = ScaleVector(NormalizeVector(SubtractVectors(plane[0], plane[1])), side);
    const Vector3 along = ScaleVector(axis, side);
    const double nLength = VectorLength(n);
    // The cross product carries both lengths, so one is divided out: for perpendicular vectors of
    // length 2 it is 4 long, and 4 / 2 gives 2 again. A zero normal yields a zero vector instead
    // of a division by zero.
    const Vector3 across = nLength > 0 ? ScaleVector(CrossProduct(n, along), 1.0 / nLength) : Vector3{0, 0, 0};
    SetPoint(&s.plane[0], AddVectors(centre, along));
    SetPoint(&s.plane[1], SubtractVectors(centre, along));
    SetPoint(&s.plane[2], AddVectors(centre, across));
    SetPoint(&s.plane[3], SubtractVectors(centre, across));
  }
  s.pointLinePlaneStale = false;
}

// Rebuilding reads the current box size and switches the display on; otherwise the box is dropped
// and the display switched off. The notification goes out only when the flag really changes, while
// the redraw is requested in both cases.
void SetPeriodicBoxGeometry(bool rebuild) {
  OverlayState& s = ViewOverlaysState();
  s.box.reset();
  DisplayState& ds = GetDisplayState();
  if (rebuild) {
    s.box = std::make_unique<ProjectedPoint[]>(8);
    const Vector3 size = ComputationStateRole()->PeriodicBoxSize();
    const double x = size.x / 2, y = size.y / 2, z = size.z / 2;
    // The box is centred on the origin, so a size of 10 runs from -5 to 5. Corners 0 to 3 go round
    // the +z face and corner i + 4 lies opposite corner i on the -z face; the edge tables of both
    // drawing functions depend on this order.
    const Vector3 corners[8] = {{-x, -y, z},  {-x, y, z},  {x, y, z},  {x, -y, z},
                                {-x, -y, -z}, {-x, y, -z}, {x, y, -z}, {x, -y, -z}};
    for (int i = 0; i < 8; ++i) SetPoint(&s.box[i], corners[i]);
    if (ds.showPeriodicBox == 0) {
      ds.showPeriodicBox = 1;
      NotifyStateVariableChanged(kItemShowPeriodicBox);
    }
  } else if (ds.showPeriodicBox != 0) {
    ds.showPeriodicBox = 0;
    NotifyStateVariableChanged(kItemShowPeriodicBox);
  }
  InvalidateView();
  RequestRedraw();
}

bool HasPeriodicBoxGeometry() { return ViewOverlaysState().box != nullptr; }

// Null while there is no box. The array stays owned by the overlay state and is freed by the next
// rebuild, removal or reset, so the pointer must not be kept across those.
const ProjectedPoint* GetPeriodicBoxCorners() { return ViewOverlaysState().box.get(); }

// Copies the points as last computed, without refreshing stale ones; the caller gets values, not
// references into the state.
OverlayGeometry GetOverlayGeometry() {
  const OverlayState& s = ViewOverlaysState();
  OverlayGeometry g;
  for (int i = 0; i < 6; ++i) g.axes[i] = Coordinates(s.axes[i]);
  g.dipole[0] = Coordinates(s.dipole[0]);
  g.dipole[1] = Coordinates(s.dipole[1]);
  g.hasPoint = s.hasPoint;
  g.hasLine = s.hasLine;
  g.hasPlane = s.hasPlane;
  g.point = Coordinates(s.point);
  g.line[0] = Coordinates(s.line[0]);
  g.line[1] = Coordinates(s.line[1]);
  for (int i = 0; i < 4; ++i) g.plane[i] = Coordinates(s.plane[i]);
  return g;
}

void InvalidateInertialAxes() { ViewOverlaysState().axesStale = true; }
void InvalidatePointLinePlane() { ViewOverlaysState().pointLinePlaneStale = true; }

void InvalidateDipoleDisplay() {
  // Without an available dipole there is nothing to mark. Otherwise the points are recomputed at
  // the next drawing, and a redraw is requested only if the dipole is being shown.
  if (!ViewOverlaysState().dipoleAvailable) return;
  ViewOverlaysState().dipoleStale = true;
  if (GetDisplayState().showDipoleMoment != 0) RequestRedraw();
}

bool IsDipoleAvailable() { return ViewOverlaysState().dipoleAvailable; }

void SetDipoleAvailable(bool available) {
  ViewOverlaysState().dipoleAvailable = available;
  // Losing the dipole also switches its display off; getting one back does not switch it on again.
  if (!available) GetDisplayState().showDipoleMoment = 0;
}

bool HasPointLinePlane() {
  // Asks the named selections directly instead of the cached flags, which may be stale; the null
  // arguments request no coordinates.
  return GetNamedPointSelection(nullptr) != 0 || GetNamedLineSelection(nullptr, nullptr) != 0 ||
         GetNamedPlaneSelection(nullptr) != 0;
}

// ---- GDI ----------------------------------------------------------------------------------

void DrawPeriodicBoxGdi(gdi::Dc& dc, ProjectionCallback project) {
  OverlayState& s = ViewOverlaysState();
  if (!s.box) return;
  static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {4, 5},
                                        {5, 6}, {6, 7}, {7, 4}, {1, 5}, {2, 6}, {3, 7}};
  // Three edges meet at each corner, so the corners are projected once up front. An edge with one
  // clipped end is then left out whole, not shortened.
  for (int i = 0; i < 8; ++i) project(&s.box[i]);
  for (const auto& e : kEdges)
    if (!IsPointClipped(s.box[e[0]]) && !IsPointClipped(s.box[e[1]])) GdiLine(dc, s.box[e[0]], s.box[e[1]]);
}

void DrawInertialAxesGdi(gdi::Dc& dc, ProjectionCallback project) {
  OverlayState& s = ViewOverlaysState();
  // The refresh comes before projection because it writes new coordinates into the very points
  // projected below.
  if (s.axesStale) ComputeInertialAxesDisplay();
  static const char* const kDigits[3] = {"1", "2", "3"};
  for (int k = 0; k < 3; ++k) {
    ProjectedPoint &start = s.axes[2 * k], &end = s.axes[2 * k + 1];
    if (!ProjectBoth(project, &start, &end)) continue;
    GdiLine(dc, start, end);
    // The digit marks the minus end of its axis, as in the OpenGL drawing.
    gdi::TextOut(dc, end.screenX, end.screenY, kDigits[k]);
  }
}

void DrawDipoleGdi(gdi::Dc& dc, ProjectionCallback project) {
  OverlayState& s = ViewOverlaysState();
  if (!s.dipoleAvailable) return;
  if (s.dipoleStale) ComputeDipoleDisplay();
  // This has to follow the refresh, which switches the display off when the dipole turns out too
  // small.
  if (GetDisplayState().showDipoleMoment == 0) return;
  ProjectedPoint &positive = s.dipole[0], &negative = s.dipole[1];
  // Unlike the axes, the arrow is drawn without a clip test on its ends.
  project(&positive);
  project(&negative);
  GdiLine(dc, positive, negative);
  gdi::TextOut(dc, positive.screenX, positive.screenY, "+");
  gdi::TextOut(dc, negative.screenX, negative.screenY, "-");
}

// ---- OpenGL -------------------------------------------------------------------------------

void DrawPeriodicBoxGl(int pen, int pass) {
  OverlayState& s = ViewOverlaysState();
  if (!s.box) return;
  static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {4, 5},
                                        {5, 6}, {6, 7}, {7, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : kEdges) GlLine(s.box[e[0]], s.box[e[1]], pen, kLineSolid, pass);
}

void DrawInertialAxesGl(int pen, int pass, bool text) {
  OverlayState& s = ViewOverlaysState();
  if (s.axesStale) ComputeInertialAxesDisplay();
  static const char* const kDigits[3] = {"1", "2", "3"};
  for (int k = 0; k < 3; ++k) {
    // Lines and digits come from separate calls: one with text set writes the digits, on pass 0
    // only, and one without it draws the dashed axes.
    if (text) {
      if (pass == 0) GlText(kDigits[k], s.axes[2 * k + 1]);
    } else {
      GlLine(s.axes[2 * k], s.axes[2 * k + 1], pen, kLineDashed, pass);
    }
  }
}

void DrawPointLinePlaneGl(int pen, int pass, bool text) {
  (void)pen;
  OverlayState& s = ViewOverlaysState();
  if (s.pointLinePlaneStale) ComputePointLinePlaneDisplay();
  const DisplayState& ds = GetDisplayState();
  if (text) {
    // Of the three guides only the line has a caption, written at its minus end on pass 0.
    if (pass == 0 && s.hasLine) GlText("LINE", s.line[1]);
    return;
  }
  if (s.hasLine) GlLine(s.line[0], s.line[1], ds.lineColor, kLineSolid, pass);
  if (s.hasPoint) DrawGlPointSphere(s.point.x, s.point.y, s.point.z, ds.pointColor, 0.1, pass);
  if (s.hasPlane) {
    // A bilinear patch over c - s, c + k / c - k, c + s, in the plane colour
    // (the surface takes the sheet and turn colours, lent for the call).
    const int32_t sheet = GetBetaSheetColor(), turn = GetBetaTurnColor();
    SetBetaSheetColor(ds.planeColor);
    SetBetaTurnColor(ds.planeColor);
    float knots[4] = {0, 0, 1, 1};
    float vKnots[4] = {0, 0, 1, 1};
    // The four points form a 2 by 2 grid, so the first and last must be opposite corners, as must
    // the middle two. Passing the slots as 0, 1, 2, 3 would make neighbours of opposite corners
    // and fold the patch.
    const ProjectedPoint* order[4] = {&s.plane[1], &s.plane[2], &s.plane[3], &s.plane[0]};
    float control[12];
    for (int i = 0; i < 4; ++i) {
      control[3 * i] = static_cast<float>(order[i]->x);
      control[3 * i + 1] = static_cast<float>(order[i]->y);
      control[3 * i + 2] = static_cast<float>(order[i]->z);
    }
    // A row holds two points of three floats, which gives the steps 6 * 4 = 24 and 3 * 4 = 12;
    // order 2 in both directions matches knot vectors of four.
    DrawNurbsSurface(4, knots, 4, vKnots, 6 * 4, 3 * 4, control, nullptr, 2, 2, GL_MAP2_VERTEX_3);
    // The borrowed colours go back only after the surface is drawn; otherwise later ribbons would
    // take on the plane's colour.
    SetBetaSheetColor(sheet);
    SetBetaTurnColor(turn);
  }
}

void DrawDipoleGl(int pen, int pass) {
  OverlayState& s = ViewOverlaysState();
  if (!s.dipoleAvailable) return;
  if (s.dipoleStale) ComputeDipoleDisplay();
  // The display flag is read after the refresh, which may have cleared it. Passes other than 0 and
  // 1 draw nothing, and the signs are written on both, unlike the axis digits.
  if (GetDisplayState().showDipoleMoment == 0 || pass < 0 || pass > 1) return;
  GlText("-", s.dipole[1]);
  GlText("+", s.dipole[0]);
  GlLine(s.dipole[0], s.dipole[1], pen, kLineDashed, pass);
}

void DrawBondLabelsGl() {
  ErrorFrame frame;
  try {
    TreeWalker w;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
    while (TreeNode* node = NextWalkNode(&w)) {
      if (IsPrintCancelled()) break;
      auto* a = static_cast<AtomNode*>(node);
      if (!IsAtomShownGdi(a) || IsPointClipped(a->point)) continue;
      const BondLabelMasks masks = GetBondLabelMasks(a);
      if (masks.length == 0 && masks.order == 0) continue;
      // The masks have 16 bits, one for each neighbour slot, so slots from 16 on cannot carry a
      // label.
      for (int i = 0; i < a->neighbourCount && i < kMaxNeighbours && i < 16; ++i) {
        const AtomNode* b = a->neighbours[i];
        // A bond is met from both ends, and the end with the higher serial skips it. Between
        // serials 5 and 9 the label bits of atom 5 decide, and those atom 9 holds for this bond
        // are not read.
        if (b == nullptr || b->serial < a->serial || !IsAtomShownGdi(b) || IsPointClipped(b->point)) continue;
        // Slot 3, for example, is tested with 1 << 3 = 8.
        const uint16_t bit = static_cast<uint16_t>(1u << i);
        // Only the model coordinates matter here, as the text is placed by x, y and z; the
        // remaining fields are just zeroed.
        const ProjectedPoint middle{(a->point.x + b->point.x) / 2, (a->point.y + b->point.y) / 2,
                                    (a->point.z + b->point.z) / 2, 0, 0, 0, 0};
        char text[32];
        if ((masks.length & bit) != 0) {
          // Five significant digits without trailing zeros: 1.543219 prints as 1.5432 and 1.5 as
          // 1.5.
          std::snprintf(text, sizeof text, "%.5g", VectorLength(SubtractVectors(OverlayPosition(a), OverlayPosition(b))));
          GlText(text, middle);
        }
        if ((masks.order & bit) != 0) {
          std::snprintf(text, sizeof text, "%.5g", OverlayBondOrder(a, b, a->bondOrders[i]));
          GlText(text, middle);
        }
      }
    }
  } catch (const NumberedError&) {
  }
  // Reached after a normal end as well as after a caught error, so the frame is popped once on
  // either path.
  PopErrorFrame(1);
}

// ---- Hydrogen bonds -----------------------------------------------------------------------

bool IsHydrogenBond(const AtomNode* acceptor, const AtomNode* hydrogen, const AtomNode* donor) {
  // The test has two parts: the acceptor must be nearer to the hydrogen than the distance limit,
  // and the angle at the hydrogen between acceptor and donor must exceed the angle limit, in
  // radians. With the donor at x = -1, the hydrogen at 0 and the acceptor at 2, the cosine is -1
  // and the angle pi, a straight bond.
  if (acceptor == nullptr || hydrogen == nullptr || donor == nullptr) return false;
  const Vector3 toAcceptor = SubtractVectors(OverlayPosition(acceptor), OverlayPosition(hydrogen));
  const double limit = GetHBondDistance();
  // Comparing squares saves a root; a distance exactly at the limit does not count as a bond.
  if (DotProduct(toAcceptor, toAcceptor) >= limit * limit) return false;
  const Vector3 toDonor = SubtractVectors(OverlayPosition(donor), OverlayPosition(hydrogen));
  const double lengths = VectorLength(toAcceptor) * VectorLength(toDonor);
  // Atoms at the same place have no angle, and the division below would be by zero.
  if (lengths <= 0) return false;
  // Rounding can push the quotient of a straight bond slightly past -1, where acos returns NaN and
  // the comparison would reject it.
  const double cosine = std::clamp(DotProduct(toAcceptor, toDonor) / lengths, -1.0, 1.0);
  return std::acos(cosine) > GetHBondAngle();
}

// Works in two phases: the first walks the chosen atoms, drops hydrogen bonds that no longer hold
// and collects acceptors and hydrogens; the second tests the collected pairs and sets the bonds.
// Adding bonds waits for the second phase because it changes the neighbour lists the first is
// walking.
void RecomputeHBonds() {
  const int cursor = platform::win::SetCursor(platform::win::IDC_WAIT);
  ErrorFrame frame;
  try {
    std::vector<AtomNode*> atoms;
    NamedSelection* list = GetCurrentSelection();
    // A selection limits which atoms are walked, but hydrogens and donors are reached through
    // neighbour lists and may lie outside it.
    if (list != nullptr && list->count > 0) {
      for (int32_t i = 0; i < list->count; ++i)
        if (list->atoms[i] != nullptr) atoms.push_back(list->atoms[i]);
    } else {
      TreeWalker w;
      BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
      while (TreeNode* node = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(node));
    }
    std::vector<AtomNode*> acceptors;
    std::vector<std::pair<AtomNode*, AtomNode*>> hydrogens;  // hydrogen, donor
    std::unordered_set<const AtomNode*> seen;
    for (AtomNode* r : atoms) {
      if (IsHydrogenNumber(r->element)) r->point.colourWord |= kProjectAgain;
      const bool acceptor = IsDonorAcceptorElement(r->element);
      if (acceptor) acceptors.push_back(r);
      // Removing an entry moves the later neighbours down one slot.
      for (int i = 0; i < r->neighbourCount && i < kMaxNeighbours;) {
        AtomNode* p = r->neighbours[i];
        if (p == nullptr) {
          ++i;
          continue;
        }
        if (r->bondOrders[i] == kBondHydrogen) {
          // The donor is the first neighbour of the hydrogen held by something other than a
          // hydrogen bond. Met from the hydrogen's own side, the entry fails the acceptor test and
          // is removed; the second phase sets it anew if the pair was collected and still fits.
          AtomNode* donor = nullptr;
          for (int k = 0; k < p->neighbourCount && k < kMaxNeighbours; ++k)
            if (p->neighbours[k] != nullptr && p->bondOrders[k] != kBondHydrogen) {
              donor = p->neighbours[k];
              break;
            }
          if (!(acceptor && donor != nullptr && IsHydrogenBond(r, p, donor))) {
            RemoveHydrogenBond(r, p);
            // After a removal the same slot is looked at again, since it now holds the next
            // neighbour. If the entry is still there, the index moves on, or the loop would not
            // end.
            if (GetBondOrder(r, p) == kNoBond) continue;
          }
        } else if (p->element == 1 && p->neighbourCount > 0 && seen.count(p) == 0) {
          for (int k = 0; k < p->neighbourCount && k < kMaxNeighbours; ++k) {
            AtomNode* d = p->neighbours[k];
            if (d != nullptr && p->bondOrders[k] != kBondHydrogen && IsDonorAcceptorElement(d->element)) {
              // A hydrogen can be reached from several atoms; remembering it keeps it to one
              // entry, with its first matching donor.
              seen.insert(p);
              hydrogens.emplace_back(p, d);
              break;
            }
          }
        }
        ++i;
      }
    }
    for (auto [h, donor] : hydrogens)
      for (AtomNode* a : acceptors) {
        // The donor is usually an acceptor element too and must not be paired with its own
        // hydrogen.
        if (a == donor) continue;
        const uint8_t order = GetBondOrder(h, a);
        if (IsHydrogenBond(a, h, donor)) {
          // A covalent bond to the acceptor stays what it is.
          if (order == kNoBond) SetBondOrder(h, a, kBondHydrogen, true, false, false, true);
        } else if (h->neighbourCount > 1) {
          RemoveHydrogenBond(h, a);
        }
      }
  } catch (const NumberedError&) {
  }
  // The lines from here on also run after a caught error, so the wait cursor is replaced and bonds
  // changed before the error are shown.
  PopErrorFrame(1);
  InvalidateView();
  RequestRedraw();
  platform::win::SetCursor(cursor);
}

// Assigning a fresh state frees the box and marks the guides stale again, with no dipole
// available; the display flags and the view are left alone.
void ResetViewOverlays() { ViewOverlaysState() = OverlayState{}; }

}  // namespace view
