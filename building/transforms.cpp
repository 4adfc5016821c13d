/*
 * Moves, turns, mirrors and aligns atoms or the view, and reads and sets atom velocities. Each
 * operation can be reached from a menu entry, a script statement or both; dialogs and statements
 * first check and gather their input, then call shared functions that do the geometry. Most of
 * these work on the selected atoms, or on every atom when none is selected. Dialog choices live in
 * one shared state that is restored when a dialog is cancelled. Functions that change positions
 * finish through AfterMove and those that change velocities through AfterVelocities, so that
 * centres, change flags and the display follow.
 */
#include "building/transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "building/atom_properties.h"
#include "building/bond_geometry.h"
#include "building/build_view.h"
#include "building/build_dialogs.h"
#include "building/geometry.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/molecule_ops.h"
#include "core/named_selections.h"
#include "core/node_transforms.h"
#include "core/object_heap.h"
#include "core/value_buffer.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"

namespace building {

namespace win = platform::win;
using namespace build_geometry;

namespace {

constexpr double kScriptLimit = 1e10;
// Energies come out in amu Å²/ps². One such unit is 10 J/mol, so 4184 J/mol, or 1 kcal/mol, is
// 418.4 of them.
constexpr double kKcalPerMolFromAmuA2Ps2 = 418.4;


// The choices the dialogs remember between runs. Radio choices are kept as control ids, not as
// indexes; the callers subtract the first id of the row to get 0, 1, 2 or 3.
struct TransformsData {
  // Translate.
  bool translateViewer = false;
  int origin = kTranslateOrigin;
  Vector3 otherPoint{0, 0, 0};
  Vector3 viewerShift{0, 0, 0};
  // Rotate.
  int rotateAxis = kRotateAxisX;
  int rotateApply = kRotateMolecules;
  // In radians; RotateProc divides by kDegree to show it.
  double rotateAngle = 0.0;
  // Align Molecules.
  int majorAxis = kAlignMajorPrimary;
  int majorTarget = kAlignMajorX;
  bool minor = false;
  // The minor axis and direction start one step past the major ones, because the two pairs must
  // differ.
  int minorAxis = kAlignMinorPrimary + 1;
  int minorTarget = kAlignMinorX + 1;
  // Align Viewer.
  int viewerTarget = kAlignViewerX + 2;
  // Registered by address as the storage of the align-viewer variable, so the state object must
  // stay where it is; restoring or resetting it assigns into the same object.
  int32_t alignViewerValue = 0;
  // Velocities.
  int velocityMode = kVelocityRelative;
  Vector3 relative{1, 0, 0};
  double magnitude = 0.0;
};

TransformsData& TransformsState() {
  static TransformsData state;
  return state;
}

// Falls back to the whole workspace when the list is null, empty, or holds nothing but null
// entries and hidden united hydrogens. An empty result therefore means that the workspace itself
// has no atom to offer.
std::vector<AtomNode*> ListAtoms(const NamedSelection* list) {
  std::vector<AtomNode*> atoms;
  if (list != nullptr)
    for (int32_t i = 0; i < list->count; ++i)
      if (list->atoms[i] != nullptr && !IsHiddenUnitedHydrogen(list->atoms[i])) atoms.push_back(list->atoms[i]);
  if (!atoms.empty()) return atoms;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    if (!IsHiddenUnitedHydrogen(atom)) atoms.push_back(atom);
  }
  return atoms;
}

// The atoms the moves act on: the selected ones, or every atom.
std::vector<AtomNode*> ActingAtoms() { return ListAtoms(GetCurrentSelection()); }

// The mass-weighted mean position. With no atoms or no mass it returns the origin instead of
// dividing by zero; callers that must tell the difference look at total.
Vector3 CentreOfMass(const std::vector<AtomNode*>& atoms, double* total) {
  Vector3 sum{0, 0, 0};
  double mass = 0.0;
  for (const AtomNode* atom : atoms) {
    sum = sum + PositionOf(atom) * atom->mass;
    mass += atom->mass;
  }
  if (total != nullptr) *total = mass;
  return mass > 0.0 ? sum * (1.0 / mass) : Vector3{0, 0, 0};
}

// The end of every atom-moving command; `tilted` when the move turned atoms
// out of the screen plane.
void AfterMove(bool tilted) {
  UpdateAllCentresOfMass();
  // The stored selection centre has no meaning without a selection, so it is renewed only when at
  // least one atom is selected.
  if (CountSelectedAtoms(true) > 0) RecomputeStoredSelectionCentre();
  AddChangeFlags(kChangePositions, 1);
  BuildViewRole()->AtomsMoved();
  if (tilted) BuildViewRole()->TurnedOutOfScreenPlane();
  RequestRedraw();
}

// Symmetric 3x3 eigen decomposition by cyclic Jacobi rotations with a
// falling threshold; eigenvectors in the columns of v.
void Jacobi(double a[3][3], double v[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  double s = 0.0, off = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) (i == j ? s : off) += a[i][j] * a[i][j];
  off = std::sqrt(off);
  if (off <= 1e-10 * s) return;
  double b = off;
  // The threshold starts at off / 3 and must fall to off / 1e8. Since 3^16 is about 4.3e7 and 3^17
  // about 1.3e8, the return comes after 17 passes; the limits of 200 and 50 only bound the loops.
  for (int guard = 0; guard < 200; ++guard) {
    b /= 3.0;
    for (int sweep = 0; sweep < 50; ++sweep) {
      bool rotated = false;
      for (int p = 1; p < 3; ++p) {
        for (int q = 0; q < p; ++q) {
          // Only elements below the diagonal are tested, so the caller must fill both halves of
          // the matrix. The test for zero also protects the division by a[p][q] that follows.
          if (std::fabs(a[p][q]) < b || a[p][q] == 0.0) continue;
          rotated = true;
          const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
          // Takes the smaller root of t² + 2·theta·t - 1 = 0, which keeps the turn within 45
          // degrees and makes a[p][q] vanish. With equal diagonal elements theta is 0, t is 1, and
          // c and sn are both about 0.7071.
          const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
          const double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
          // Columns are turned first and rows after that, which together give a similarity
          // transform: the eigenvalues stay the same and the matrix stays symmetric. Turning one
          // side alone would spoil both. The third loop gathers the same turn in v.
          for (int k = 0; k < 3; ++k) {
            const double akp = a[k][p], akq = a[k][q];
            a[k][p] = c * akp - sn * akq;
            a[k][q] = sn * akp + c * akq;
          }
          for (int k = 0; k < 3; ++k) {
            const double apk = a[p][k], aqk = a[q][k];
            a[p][k] = c * apk - sn * aqk;
            a[q][k] = sn * apk + c * aqk;
          }
          for (int k = 0; k < 3; ++k) {
            const double vkp = v[k][p], vkq = v[k][q];
            v[k][p] = c * vkp - sn * vkq;
            v[k][q] = sn * vkp + c * vkq;
          }
        }
      }
      // Clearing one element can raise another, so sweeps repeat until a whole sweep finds nothing
      // above the threshold.
      if (!rotated) break;
    }
    if (b <= off / 1e8) return;
  }
}

// The inertia tensor of the atoms about `centre`.
void InertiaTensor(const std::vector<AtomNode*>& atoms, const Vector3& centre, double t[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = 0.0;
  for (const AtomNode* atom : atoms) {
    const Vector3 r = PositionOf(atom) - centre;
    const double m = atom->mass;
    t[0][0] += m * (r.y * r.y + r.z * r.z);
    t[1][1] += m * (r.x * r.x + r.z * r.z);
    t[2][2] += m * (r.x * r.x + r.y * r.y);
    t[0][1] -= m * r.x * r.y;
    t[0][2] -= m * r.x * r.z;
    t[1][2] -= m * r.y * r.z;
  }
  // The loop fills the upper half only. The copies are needed because Jacobi looks for its pivots
  // in the lower half.
  t[1][0] = t[0][1];
  t[2][0] = t[0][2];
  t[2][1] = t[1][2];
}

// The rotation part of the view without its screen scale.
AffineMatrix ViewRotation() {
  AffineMatrix m = GetViewMatrix();
  RemoveViewScale(&m, false);
  for (int i = 0; i < 3; ++i) {
    const Vector3 row{m.m[i][0], m.m[i][1], m.m[i][2]};
    const Vector3 unit = Unit(row);
    m.m[i][0] = unit.x;
    m.m[i][1] = unit.y;
    m.m[i][2] = unit.z;
  }
  m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0;
  return m;
}

// The viewer's axis (0-2) in model coordinates.
Vector3 ViewerAxisInModel(int axis) {
  const AffineMatrix r = ViewRotation();
  // Rows are the images of the model axes; the model direction of screen
  // axis i is column i.
  return Unit(Vector3{r.m[0][axis], r.m[1][axis], r.m[2][axis]});
}

// Either pointer may be null, so calling it with two nulls just asks whether a LINE exists. When
// there is none it returns false and leaves the outputs as they were.
bool LineAxis(Vector3* axis, Vector3* centre) {
  Vector3 a{0, 0, 0}, c{0, 0, 0};
  if (GetNamedLineSelection(&a, &c) == 0) return false;
  if (axis != nullptr) *axis = Unit(a);
  if (centre != nullptr) *centre = c;
  return true;
}

bool HasPoint() {
  Vector3 p;
  return GetNamedPointSelection(&p) != 0;
}

// The matrix acts on row vectors, p' = p R + T, with the translation in row 3. Positions are
// written for all atoms before any of them is marked for projection.
void MoveAtoms(const std::vector<AtomNode*>& atoms, const AffineMatrix& m) {
  for (AtomNode* atom : atoms) {
    Vector3 p = PositionOf(atom);
    TransformPoint(&p, m);
    SetPosition(atom, p);
  }
  for (AtomNode* atom : atoms) MarkNodesForProjection(atom, false);
}

// The atoms of the molecules that hold a selected atom (every atom when none).
std::vector<AtomNode*> SelectedMoleculeAtoms() {
  std::vector<AtomNode*> selected = SelectedAtoms(true);
  if (selected.empty()) return ActingAtoms();
  std::vector<AtomNode*> atoms;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  std::vector<TreeNode*> molecules;
  for (AtomNode* atom : selected) molecules.push_back(FindAncestorOfType(atom, kMoleculeNodeType));
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    if (std::find(molecules.begin(), molecules.end(), FindAncestorOfType(atom, kMoleculeNodeType)) !=
        molecules.end())
      atoms.push_back(atom);
  }
  return atoms;
}

// ---- Translate ----------------------------------------------------------------------------------

void TranslateSelectionTo(const Vector3& point) {
  double mass = 0.0;
  const Vector3 centre = CentreOfMass(ActingAtoms(), &mass);
  const Vector3 move = point - centre;
  // The variable is read only when it is registered with a known type; otherwise the move is
  // limited to the selection itself.
  const bool whole = GetItemEntry(kItemTranslateMolecules) != nullptr &&
                     GetItemEntry(kItemTranslateMolecules)->type != kTypeUnknown &&
                     GetBooleanVariable(kItemTranslateMolecules) != 0;
  TransformSelection(nullptr, &move, whole, false);
  AfterMove(false);
}

Vector3 OriginPoint(int origin) {
  if (origin == kTranslatePoint) {
    Vector3 p{0, 0, 0};
    GetNamedPointSelection(&p);
    return p;
  }
  return origin == kTranslateOther ? TransformsState().otherPoint : Vector3{0, 0, 0};
}

// Writes x, y and z to the controls first, first + 1 and first + 2, so the three ids must be
// consecutive.
void SetVectorFields(win::WindowHandle dialog, int first, const Vector3& v, const char* format) {
  const double values[3] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, format, values[i]);
    win::SetDlgItemText(dialog, first + i, text);
  }
}

// Writes to out only when all three fields were accepted, so a refused entry leaves the caller's
// vector unchanged.
bool ReadVectorFields(win::WindowHandle dialog, int first, double minimum, double maximum, Vector3* out) {
  double values[3];
  if (!GetDialogItemVector(dialog, values, minimum, maximum, 0, first, true)) return false;
  *out = Vector3{values[0], values[1], values[2]};
  return true;
}

// Picks the word at a 0-based index from a comma-separated string resource and drops its leading
// blanks. From "a, b, c", index 1 gives "b" and index 3 gives an empty string.
std::string ListWord(int32_t list, int index) {
  std::string text = LoadNumberedString(static_cast<uint32_t>(list));
  std::stringstream in(text);
  std::string word;
  for (int i = 0; std::getline(in, word, ','); ++i) {
    const size_t a = word.find_first_not_of(' ');
    word = a == std::string::npos ? "" : word.substr(a);
    if (i == index) return word;
  }
  return "";
}

// Sets the dialog to one of its two modes. The labels and the enabled fields change together, and
// the order counts: the general enabling comes first, then the narrower rules for POINT and for
// the coordinate fields switch some controls off again.
void ShowTranslateMode(win::WindowHandle dialog, bool viewer) {
  for (int id = kTranslateViewerFirstField; id < kTranslateViewerFirstField + 3; ++id) win::EnableDlgItem(dialog, id, viewer);
  // The range runs over the origin buttons and the coordinate fields in one go; the inner test
  // leaves out the ids that lie between the two groups.
  for (int id = kTranslatePoint; id <= kTranslatePointFirstField + 2; ++id)
    if (id <= kTranslateOther || id >= kTranslatePointFirstField) win::EnableDlgItem(dialog, id, !viewer);
  for (int i = 0; i < 3; ++i) {
    win::SetDlgItemText(dialog, 4099 + i, ListWord(viewer ? kViewerShiftLabels : kSelectionShiftLabels, i));
    win::SetDlgItemText(dialog, 4109 + i, ListWord(viewer ? kViewerPointLabels : kSelectionPointLabels, i));
  }
  if (!HasPoint()) win::EnableDlgItem(dialog, kTranslatePoint, false);
  if (viewer) {
    // Id 0 matches no button in the range, so all three origin buttons end up unchecked while the
    // viewer is being moved.
    win::CheckRadioButton(dialog, kTranslatePoint, kTranslateOther, 0);
    return;
  }
  win::CheckRadioButton(dialog, kTranslatePoint, kTranslateOther, TransformsState().origin);
  // Coordinates can be typed only for the Other origin. For POINT and the origin the fields just
  // show the values in use.
  for (int i = 0; i < 3; ++i) win::EnableDlgItem(dialog, kTranslatePointFirstField + i, TransformsState().origin == kTranslateOther);
  SetVectorFields(dialog, kTranslatePointFirstField, OriginPoint(TransformsState().origin), "%.3f");
}

intptr_t TranslateProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  TransformsData& s = TransformsState();
  switch (message) {
    case win::WM_INITDIALOG:
      OpenBuildDialog(dialog, kTranslateDialog);
      // A POINT remembered from an earlier run may be gone by now.
      if (s.origin == kTranslatePoint && !HasPoint()) s.origin = kTranslateOrigin;
      SetVectorFields(dialog, kTranslateViewerFirstField, s.viewerShift, "%.3f");
      // Without a selection only the viewer can be moved. The forced mode is written to the shared
      // state, but a Cancel undoes it through RunRemembering.
      if (CountSelectedAtoms(true) == 0) {
        s.translateViewer = true;
        win::EnableDlgItem(dialog, kTranslateSelection, false);
      }
      win::CheckRadioButton(dialog, kTranslateSelection, kTranslateViewer,
                            s.translateViewer ? kTranslateViewer : kTranslateSelection);
      ShowTranslateMode(dialog, s.translateViewer);
      return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      const bool doubled = win::HighWord(w) == win::BN_DOUBLECLICKED;
      if (id == kTranslateSelection || id == kTranslateViewer) {
        s.translateViewer = id == kTranslateViewer;
        ShowTranslateMode(dialog, s.translateViewer);
        // A double click chooses and accepts at once: the code leaves the if chain and goes on to
        // the part that OK uses.
        if (!doubled) return 1;
      } else if (id >= kTranslatePoint && id <= kTranslateOther) {
        if (s.translateViewer) return 1;
        // The typed point is saved before ShowTranslateMode fills the same fields with the
        // coordinates of another origin, so it is there again when the user comes back to Other.
        if (s.origin == kTranslateOther && id != kTranslateOther)
          ReadVectorFields(dialog, kTranslatePointFirstField, -kScriptLimit, kScriptLimit, &s.otherPoint);
        s.origin = id;
        ShowTranslateMode(dialog, false);
        if (!doubled) return 1;
      } else if (id == win::IDCANCEL) {
        CloseBuildDialog(dialog, kTranslateDialog, 0);
        return 1;
      } else if (id != win::IDOK) {
        return 0;
      }
      Vector3 v{0, 0, 0};
      const int first = s.translateViewer ? kTranslateViewerFirstField : kTranslatePointFirstField;
      // The same three fields are read for each origin, as they already show the POINT or zeros
      // where those are chosen. A refused number keeps the dialog open.
      if (!ReadVectorFields(dialog, first, -kScriptLimit, kScriptLimit, &v)) return 1;
      CloseBuildDialog(dialog, kTranslateDialog, 1);
      if (s.translateViewer) {
        s.viewerShift = v;
        PanView(v);
        RequestRedraw();
      } else {
        // Only coordinates belonging to Other are remembered; storing the others would replace the
        // user's own point with the POINT or with zeros.
        if (s.origin == kTranslateOther) s.otherPoint = v;
        TranslateSelectionTo(v);
      }
      return 1;
    }
    default: return 0;
  }
}

// translate-selection x, y, z and translate-viewer x, y, z.
void TranslateByScriptVector(int32_t item, ValueBuffer* arguments) {
  const std::string name = GetItemName(item);
  double values[3];
  for (int i = 0; i < 3; ++i) {
    if (i > 0) SkipArgumentSeparator(arguments);
    if (IsValueBufferAtEnd(arguments)) RaiseError(kErrCompileReal, i + 1, name.c_str());
    values[i] = ReadDoubleArgument(item, arguments, -kScriptLimit, kScriptLimit, 0);
  }
  SkipArgumentSeparator(arguments);
  if (!IsValueBufferAtEnd(arguments)) RaiseError(kErrUnexpectedArguments, name.c_str());
  const Vector3 v{values[0], values[1], values[2]};
  if (item == kItemTranslateViewer) {
    TranslateViewByModelVector(v);
    RequestRedraw();
  } else {
    TranslateSelectionTo(v);
  }
}

// ---- Rotate -------------------------------------------------------------------------------------

int32_t BoundaryCount() {
  const NamedSelection* boundary = GetSelectionBoundary();
  return boundary != nullptr ? boundary->count : 0;
}

// When a selected fragment has a boundary, the turn goes about the bond there and the axis buttons
// have no effect, so they are disabled. LINE needs an existing LINE selection besides.
void ShowRotateChoices(win::WindowHandle dialog) {
  const TransformsData& s = TransformsState();
  const bool aboutBond = s.rotateApply == kRotateMolecules && CountSelectedAtoms(true) > 0 && BoundaryCount() >= 1;
  for (int id = kRotateAxisX; id < kRotateAxisLine; ++id) win::EnableDlgItem(dialog, id, !aboutBond);
  win::EnableDlgItem(dialog, kRotateAxisLine, !aboutBond && LineAxis(nullptr, nullptr));
}

intptr_t RotateProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  TransformsData& s = TransformsState();
  switch (message) {
    case win::WM_INITDIALOG: {
      OpenBuildDialog(dialog, kRotateDialog);
      const int32_t n = CountSelectedAtoms(true), k = BoundaryCount();
      // These selections cannot be turned about one bond: a single atom with any boundary, or
      // several atoms with more than one. Three atoms with one boundary may be turned, and so may
      // a selection with no boundary at all.
      if ((n == 1 && k >= 1) || (n > 1 && k > 1)) {
        s.rotateApply = kRotateViewer;
        win::EnableDlgItem(dialog, kRotateMolecules, false);
      }
      if (s.rotateAxis == kRotateAxisLine && !LineAxis(nullptr, nullptr)) s.rotateAxis = kRotateAxisX;
      win::CheckRadioButton(dialog, kRotateAxisX, kRotateAxisLine, s.rotateAxis);
      win::CheckRadioButton(dialog, kRotateMolecules, kRotateViewer, s.rotateApply);
      win::LimitDlgItemText(dialog, kRotateAngleField, 13);
      win::SetDlgItemText(dialog, kRotateAngleField, FormatShortNumber(s.rotateAngle / kDegree));
      ShowRotateChoices(dialog);
      return 1;
    }
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      const bool doubled = win::HighWord(w) == win::BN_DOUBLECLICKED;
      if (id >= kRotateAxisX && id <= kRotateAxisLine) {
        s.rotateAxis = id;
        if (!doubled) return 1;
      } else if (id == kRotateMolecules || id == kRotateViewer) {
        s.rotateApply = id;
        ShowRotateChoices(dialog);
        if (!doubled) return 1;
      } else if (id == win::IDCANCEL) {
        CloseBuildDialog(dialog, kRotateDialog, 0);
        return 1;
      } else if (id != win::IDOK) {
        return 0;
      }
      double angle = 0.0;
      if (!GetDialogItemAngle(dialog, &angle, kRotateAngleField, -360.0, 360.0, true)) return 1;
      s.rotateAngle = angle;
      CloseBuildDialog(dialog, kRotateDialog, 1);
      const bool viewer = s.rotateApply == kRotateViewer;
      // Exactly one boundary means a turn about that bond; anything else, and any turn of the
      // viewer, goes about an axis. RotateStructure ends its own moves with AfterMove, while the
      // bond turn needs the call here.
      if (viewer || BoundaryCount() != 1) {
        RotateStructure(angle, s.rotateAxis - kRotateAxisX, viewer, false);
      } else {
        RotateFragmentAboutBond(angle);
        AfterMove(true);
      }
      MarkViewChanged(false);
      RequestRedraw();
      return 1;
    }
    default: return 0;
  }
}

// ---- Align ------------------------------------------------------------------------------------

intptr_t AlignViewerProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  TransformsData& s = TransformsState();
  switch (message) {
    case win::WM_INITDIALOG:
      OpenBuildDialog(dialog, kAlignViewerDialog);
      if (!LineAxis(nullptr, nullptr)) {
        win::EnableDlgItem(dialog, kAlignViewerLine, false);
        // The remembered LINE choice falls back to the x axis, so the radio row never starts on a
        // disabled button.
        if (s.viewerTarget == kAlignViewerLine) s.viewerTarget = kAlignViewerX;
      }
      win::CheckRadioButton(dialog, kAlignViewerX, kAlignViewerLine, s.viewerTarget);
      return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      if (id >= kAlignViewerX && id <= kAlignViewerLine) {
        s.viewerTarget = id;
        if (win::HighWord(w) != win::BN_DOUBLECLICKED) return 1;
      } else if (id == win::IDCANCEL) {
        CloseBuildDialog(dialog, kAlignViewerDialog, 0);
        return 1;
      } else if (id != win::IDOK) {
        return 0;
      }
      CloseBuildDialog(dialog, kAlignViewerDialog, 1);
      AlignViewer(s.viewerTarget - kAlignViewerX);
      return 1;
    }
    default: return 0;
  }
}

// Corrects the remembered choices as well as the controls, and must run after each change so that
// AlignMolecules never gets a clashing pair from the dialog. LINE as the major direction rules out
// a minor axis.
void ShowAlignChoices(win::WindowHandle dialog) {
  TransformsData& s = TransformsState();
  const bool line = LineAxis(nullptr, nullptr);
  win::EnableDlgItem(dialog, kAlignMajorLine, line);
  if (!line && s.majorTarget == kAlignMajorLine) s.majorTarget = kAlignMajorX;
  const bool minorAllowed = s.majorTarget != kAlignMajorLine;
  if (!minorAllowed) s.minor = false;
  win::EnableDlgItem(dialog, kAlignMinorBox, minorAllowed);
  win::CheckDlgButton(dialog, kAlignMinorBox, s.minor ? 1 : 0);
  const int majorAxis = s.majorAxis - kAlignMajorPrimary;
  const int majorTarget = s.majorTarget - kAlignMajorX;
  // A minor choice equal to the major one moves on to the next, wrapping at 3: with tertiary (2)
  // as both axes, the minor becomes (2 + 1) % 3 = 0, the primary. Directions follow the same rule.
  if (s.minor) {
    while (s.minorAxis - kAlignMinorPrimary == majorAxis) s.minorAxis = kAlignMinorPrimary + (majorAxis + 1) % 3;
    while (s.minorTarget - kAlignMinorX == majorTarget) s.minorTarget = kAlignMinorX + (majorTarget + 1) % 3;
  }
  for (int i = 0; i < 3; ++i) {
    win::EnableDlgItem(dialog, kAlignMinorPrimary + i, s.minor && i != majorAxis);
    win::EnableDlgItem(dialog, kAlignMinorX + i, s.minor && i != majorTarget);
  }
  win::CheckRadioButton(dialog, kAlignMajorPrimary, kAlignMajorPrimary + 2, s.majorAxis);
  win::CheckRadioButton(dialog, kAlignMajorX, kAlignMajorLine, s.majorTarget);
  win::CheckRadioButton(dialog, kAlignMinorPrimary, kAlignMinorPrimary + 2, s.minorAxis);
  win::CheckRadioButton(dialog, kAlignMinorX, kAlignMinorX + 2, s.minorTarget);
}

intptr_t AlignMoleculesProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  TransformsData& s = TransformsState();
  switch (message) {
    case win::WM_INITDIALOG:
      OpenBuildDialog(dialog, kAlignMoleculesDialog);
      ShowAlignChoices(dialog);
      return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      const bool doubled = win::HighWord(w) == win::BN_DOUBLECLICKED;
      if (id >= kAlignMajorPrimary && id <= kAlignMajorPrimary + 2) s.majorAxis = id;
      else if (id >= kAlignMajorX && id <= kAlignMajorLine) s.majorTarget = id;
      else if (id == kAlignMinorBox) s.minor = win::IsDlgButtonChecked(dialog, id) == win::BST_CHECKED;
      else if (id >= kAlignMinorPrimary && id <= kAlignMinorPrimary + 2) s.minorAxis = id;
      else if (id >= kAlignMinorX && id <= kAlignMinorX + 2) s.minorTarget = id;
      else if (id == win::IDCANCEL) {
        CloseBuildDialog(dialog, kAlignMoleculesDialog, 0);
        return 1;
      } else if (id != win::IDOK) {
        return 0;
      }
      // A changed choice refreshes the dialog, and only a double click goes on to accept. OK skips
      // this, since the choices were brought into line when they were made.
      if (id != win::IDOK) {
        ShowAlignChoices(dialog);
        if (!doubled) return 1;
      }
      CloseBuildDialog(dialog, kAlignMoleculesDialog, 1);
      AlignMolecules(s.majorAxis - kAlignMajorPrimary, s.majorTarget - kAlignMajorX,
                     s.minor ? s.minorAxis - kAlignMinorPrimary : -1, s.minor ? s.minorTarget - kAlignMinorX : -1);
      return 1;
    }
    default: return 0;
  }
}

// ---- Statements ---------------------------------------------------------------------------------

bool AnyMolecule();

// The index of the next argument among the first `count` words of `list`;
// an unknown word raises the error that lists the words.
int32_t ReadListIndex(int32_t item, ValueBuffer* arguments, int32_t list, int count, int position) {
  const std::string name = GetItemName(item);
  if (position > 1) SkipArgumentSeparator(arguments);
  std::string word;
  if (IsValueBufferAtEnd(arguments) || !ReadValueWord(arguments, &word)) RaiseError(kErrArgumentMissing, name.c_str());
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string words;
  for (int i = 0; i < count; ++i) {
    if (ListWord(list, i) == word) return i;
    words += (i > 0 ? ", " : "") + ListWord(list, i);
  }
  RaiseError(kErrEnumWordUnknown, name.c_str(), word.c_str(), words.c_str());
}

// rotate-molecules and rotate-viewer: an axis (x, y, z or the LINE) and an
// angle in degrees.
void RotateScript(int32_t item, ValueBuffer* arguments) {
  const int32_t axis = ReadListIndex(item, arguments, kAlignTargetList, 4, 1);
  // Index 3 stands for the LINE. It is checked here so that the error carries the statement's own
  // name; RotateStructure would raise it under a general one.
  if (axis == 3 && !LineAxis(nullptr, nullptr)) RaiseError(kErrNoLineSelection, GetItemName(item).c_str());
  SkipArgumentSeparator(arguments);
  if (IsValueBufferAtEnd(arguments)) RaiseError(kErrCompileReal, 2, GetItemName(item).c_str());
  const double degrees = ReadDoubleArgument(item, arguments, -kScriptLimit, kScriptLimit, 0);
  SkipArgumentSeparator(arguments);
  if (!IsValueBufferAtEnd(arguments)) RaiseError(kErrUnexpectedArguments, GetItemName(item).c_str());
  RotateStructure(degrees * kDegree, axis, item == kItemRotateViewer, false);
  MarkViewChanged(false);
  RequestRedraw();
}

// align-molecules: a principal axis onto a direction, and optionally a
// second axis onto a second direction (x, y or z) while the first stays.
void AlignMoleculesScript(int32_t item, ValueBuffer* arguments) {
  // An empty workspace brings a warning and leaves the statement without an error.
  if (!AnyMolecule()) {
    ShowWarning(kWarnNothingToAlign);
    return;
  }
  const int32_t axis = ReadListIndex(item, arguments, kPrincipalAxisList, 3, 1);
  const int32_t target = ReadListIndex(item, arguments, kAlignTargetList, 4, 2);
  if (target == 3 && !LineAxis(nullptr, nullptr)) RaiseError(kErrNoLineSelection, GetItemName(item).c_str());
  // -1 tells AlignMolecules that there is no second axis. Both values are given or neither is.
  int32_t minorAxis = -1, minorTarget = -1;
  SkipArgumentSeparator(arguments);
  if (!IsValueBufferAtEnd(arguments)) {
    minorAxis = ReadListIndex(item, arguments, kPrincipalAxisList, 3, 3);
    minorTarget = ReadListIndex(item, arguments, kAlignTargetList, 4, 4);
    // The second direction has to be x, y or z. Axes and directions must also differ from the
    // first pair, since one axis cannot point two ways and two axes cannot share a direction.
    if (minorTarget == 3) RaiseError(kErrAlignMinorDirection);
    if (minorAxis == axis) RaiseError(kErrAlignSameAxis);
    if (minorTarget == target) RaiseError(kErrAlignSameDirection);
    SkipArgumentSeparator(arguments);
    if (!IsValueBufferAtEnd(arguments)) RaiseError(kErrUnexpectedArguments, GetItemName(item).c_str());
  }
  AlignMolecules(axis, target, minorAxis, minorTarget);
  RequestRedraw();
}

// The check comes before the value is stored, so a missing LINE leaves the variable at its former
// value.
void AlignViewerScript(int32_t item, int32_t value) {
  if (value == 3 && !LineAxis(nullptr, nullptr)) RaiseError(kErrNoLineSelection, GetItemName(item).c_str());
  TransformsState().alignViewerValue = value;
  AlignViewer(value);
}

// ---- Velocities ---------------------------------------------------------------------------------

Vector3 VelocityOf(const AtomNode* atom) { return {atom->velocity[0], atom->velocity[1], atom->velocity[2]}; }

void SetVelocityOf(AtomNode* atom, const Vector3& v) {
  atom->velocity[0] = v.x;
  atom->velocity[1] = v.y;
  atom->velocity[2] = v.z;
}

// The direction of a mode: towards the POINT, along the LINE, or the
// relative components; raises with the item's name when the reference is
// missing.
Vector3 VelocityDirection(int mode, const Vector3& relative, const std::string& name) {
  if (mode == kVelocityAtPoint) {
    Vector3 point{0, 0, 0};
    if (GetNamedPointSelection(&point) == 0) RaiseError(kErrVelocityNoPoint, name.c_str());
    return Unit(point - CentreOfMass(ActingAtoms(), nullptr));
  }
  if (mode == kVelocityAlongLine) {
    Vector3 axis{0, 0, 0};
    if (!LineAxis(&axis, nullptr)) RaiseError(kErrVelocityNoLine, name.c_str());
    return axis;
  }
  return Unit(relative);
}

// A switch of the computations, when they have registered it.
void SetSwitchByName(const char* name, bool on) {
  const int32_t item = FindTableItemByName(name);
  const StateVariableEntry* entry = item != 0 ? GetItemEntry(item) : nullptr;
  if (entry != nullptr && entry->type != kTypeUnknown) SetVariableFromBoolean(item, on ? 1 : 0);
}

void AfterVelocities() {
  AddChangeFlags(kChangeVelocities, 1);
}

// set-velocity point|line|relative [x, y, z,] magnitude
void SetVelocityScript(int32_t item, ValueBuffer* arguments) {
  const std::string name = GetItemName(item);
  std::string mode;
  if (!ReadValueWord(arguments, &mode)) RaiseError(kErrCompileReal, 1, name.c_str());
  for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int chosen = 0;
  // The position in the word list is added to the first mode id, so the list and the three mode
  // ids must keep the same order. A chosen of 0 means that no word matched.
  for (int i = 0; i < 3; ++i)
    if (!mode.empty() && ListWord(kVelocityDirectionList, i) == mode) chosen = kVelocityAtPoint + i;
  if (chosen == 0) RaiseError(kErrCompileReal, 1, name.c_str());
  // Reads one further number. The position serves only the error message, which tells the user
  // which argument is missing.
  auto number = [&](int position, double limit) {
    SkipArgumentSeparator(arguments);
    if (IsValueBufferAtEnd(arguments)) RaiseError(kErrCompileReal, position, name.c_str());
    return ReadDoubleArgument(item, arguments, -limit, limit, 0);
  };
  Vector3 relative = TransformsState().relative;
  // The mode word is argument 1. With relative components x, y and z are 2, 3 and 4 and the
  // magnitude is 5; for the other modes the magnitude is 2.
  int position = 2;
  if (chosen == kVelocityRelative) {
    relative.x = number(position++, 100.0);
    relative.y = number(position++, 100.0);
    relative.z = number(position++, 100.0);
  }
  const double magnitude = number(position, kScriptLimit);
  SkipArgumentSeparator(arguments);
  if (!IsValueBufferAtEnd(arguments)) RaiseError(kErrUnexpectedArguments, name.c_str());
  // Worked out before the state is changed, because it raises when the POINT or LINE is missing;
  // the remembered values then stay as they were.
  const Vector3 direction = VelocityDirection(chosen, relative, name);
  TransformsState().velocityMode = chosen;
  TransformsState().relative = relative;
  TransformsState().magnitude = magnitude;
  SetSelectionVelocities(direction, magnitude);
}

// Shows a vector as its length and its direction cosines. (0, 3, 4) appears as 5 with 0, 0.6 and
// 0.8; a zero vector shows zeros instead of being divided by its length.
void ShowVelocityVector(win::WindowHandle dialog, int firstCosine, int magnitudeField, const Vector3& v) {
  const double length = Length(v);
  win::SetDlgItemText(dialog, magnitudeField, FormatShortNumber(length));
  const Vector3 u = length > 0 ? v * (1.0 / length) : Vector3{0, 0, 0};
  const double values[3] = {u.x, u.y, u.z};
  for (int i = 0; i < 3; ++i) win::SetDlgItemText(dialog, firstCosine + i, FormatShortNumber(values[i]));
}

void ShowVelocityDirection(win::WindowHandle dialog) {
  const TransformsData& s = TransformsState();
  Vector3 shown = s.relative;
  if (s.velocityMode != kVelocityRelative) {
    Vector3 direction{0, 0, 0};
    // The frame catches the error for a missing POINT or LINE, so the fields then show zeros and
    // the dialog goes on.
    RaisedInFrame([&] { direction = VelocityDirection(s.velocityMode, s.relative, ""); });
    shown = direction;
  }
  SetVectorFields(dialog, kVelocityFirstComponent, shown, "%.7g");
  for (int i = 0; i < 3; ++i)
    win::EnableDlgItem(dialog, kVelocityFirstComponent + i, s.velocityMode == kVelocityRelative);
}

intptr_t SetVelocityProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  TransformsData& s = TransformsState();
  switch (message) {
    case win::WM_INITDIALOG: {
      OpenBuildDialog(dialog, kSetVelocityDialog);
      const std::vector<AtomNode*> atoms = ActingAtoms();
      Vector3 average{0, 0, 0};
      // A plain mean over the atoms, each counting the same. The centre-of-mass velocity shown
      // below it is weighted by mass, so the two differ when the masses do.
      for (const AtomNode* atom : atoms) average = average + VelocityOf(atom);
      if (!atoms.empty()) average = average * (1.0 / static_cast<double>(atoms.size()));
      ShowVelocityVector(dialog, 4096, kVelocityAverageMagnitude, average);
      double mass = 0.0;
      CentreOfMass(atoms, &mass);
      const Vector3 vc = CentreOfMassVelocity();
      ShowVelocityVector(dialog, 4110, kVelocityCentreMagnitude, vc);
      const Vector3 omega = AngularVelocity();
      ShowVelocityVector(dialog, 4114, kVelocityAngularMagnitude, omega);
      // Half the total mass times the square of the centre's speed. For 100 amu at 2 Å/ps this is
      // 0.5 · 100 · 4 = 200, or about 0.478 kcal/mol.
      win::SetDlgItemText(dialog, kVelocityTranslationalEnergy,
                          FormatShortNumber(0.5 * mass * Dot(vc, vc) / kKcalPerMolFromAmuA2Ps2));
      // L = I omega, so omega . L / 2 is the rotational energy.
      const Vector3 c = CentreOfMass(atoms, nullptr);
      Vector3 l{0, 0, 0};
      for (const AtomNode* atom : atoms) l = l + Cross(PositionOf(atom) - c, VelocityOf(atom) - vc) * atom->mass;
      win::SetDlgItemText(dialog, kVelocityRotationalEnergy,
                          FormatShortNumber(0.5 * Dot(omega, l) / kKcalPerMolFromAmuA2Ps2));
      win::EnableDlgItem(dialog, kVelocityAtPoint, HasPoint());
      win::EnableDlgItem(dialog, kVelocityAlongLine, LineAxis(nullptr, nullptr));
      // A remembered mode whose reference no longer exists is replaced by relative components,
      // which need none.
      if ((s.velocityMode == kVelocityAtPoint && !HasPoint()) ||
          (s.velocityMode == kVelocityAlongLine && !LineAxis(nullptr, nullptr)))
        s.velocityMode = kVelocityRelative;
      win::CheckRadioButton(dialog, kVelocityAtPoint, kVelocityRelative, s.velocityMode);
      ShowVelocityDirection(dialog);
      win::SetDlgItemText(dialog, kVelocityMagnitude, FormatShortNumber(s.magnitude));
      return 1;
    }
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      if (id >= kVelocityAtPoint && id <= kVelocityRelative) {
        s.velocityMode = id;
        ShowVelocityDirection(dialog);
        return 1;
      }
      if (id == win::IDCANCEL) {
        CloseBuildDialog(dialog, kSetVelocityDialog, 0);
        return 1;
      }
      if (id != win::IDOK) return 0;
      // New velocities are set only when this box is ticked, so the dialog can also be used just
      // to look at the values or to quench the present motion.
      const bool setNew = win::IsDlgButtonChecked(dialog, kVelocitySetNew) == win::BST_CHECKED;
      if (setNew) {
        Vector3 relative = s.relative;
        if (s.velocityMode == kVelocityRelative &&
            !ReadVectorFields(dialog, kVelocityFirstComponent, -100.0, 100.0, &relative))
          return 1;
        double magnitude = 0.0;
        if (!GetDialogItemDouble(dialog, &magnitude, kVelocityMagnitude, -kScriptLimit, kScriptLimit, 0, true))
          return 1;
        Vector3 direction{0, 0, 0};
        // A missing reference keeps the dialog open. The state and the atoms are changed only
        // after every input has passed.
        if (RaisedInFrame([&] { direction = VelocityDirection(s.velocityMode, relative, "Set Velocity"); }) != 0)
          return 1;
        s.relative = relative;
        s.magnitude = magnitude;
        SetSelectionVelocities(direction, magnitude);
        // The next dynamics run starts from these velocities, at no fixed temperature.
        SetSwitchByName("dynamics-restart", true);
        SetSwitchByName("dynamics-constant-temperature", false);
        ShowStatusText(kStatusVelocitiesSet);
      }
      // Quenching follows the setting, so it acts on the new velocities if there are any. It has
      // no further input to check, and the dialog closes after it.
      if (win::IsDlgButtonChecked(dialog, kVelocityQuenchTranslation) == win::BST_CHECKED) QuenchTranslation();
      if (win::IsDlgButtonChecked(dialog, kVelocityQuenchRotation) == win::BST_CHECKED) QuenchRotation();
      CloseBuildDialog(dialog, kSetVelocityDialog, 1);
      return 1;
    }
    default: return 0;
  }
}

// ---- Templates --------------------------------------------------------------------------------

void RadioRow(win::DialogTemplate* t, int first, std::initializer_list<const char*> captions, int row, int column) {
  int i = 0;
  for (const char* caption : captions) {
    t->controls.push_back(
        win::TemplateControl(first + i, win::ControlKind::RadioButton, caption, row + i, column, i == 0));
    ++i;
  }
}

void RegisterTransformTemplates() {
  {
    win::DialogTemplate t{kTranslateDialog, "Translate", {}};
    RadioRow(&t, kTranslateSelection, {"Translate &Selection", "Translate &Viewer"}, 0, 0);
    t.controls.push_back(win::TemplateControl(4098, win::ControlKind::GroupBox, "Viewer", 2, 0));
    t.controls.push_back(win::TemplateControl(4105, win::ControlKind::GroupBox, "Selection", 2, 2));
    // The label ids 4099 and 4109 are the ones ShowTranslateMode fills. They start empty because
    // their wording depends on the mode.
    for (int i = 0; i < 3; ++i) {
      t.controls.push_back(win::TemplateControl(4099 + i, win::ControlKind::StaticText, "", 3 + i, 0));
      t.controls.push_back(NumberField(kTranslateViewerFirstField + i, 3 + i, 1));
      t.controls.push_back(win::TemplateControl(4109 + i, win::ControlKind::StaticText, "", 6 + i, 2));
      t.controls.push_back(NumberField(kTranslatePointFirstField + i, 6 + i, 3));
    }
    RadioRow(&t, kTranslatePoint, {"&POINT", "Ori&gin", "O&ther"}, 3, 2);
    AddOkCancel(&t, 4);
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kRotateDialog, "Rotate", {}};
    RadioRow(&t, kRotateAxisX, {"&X Axis", "&Y Axis", "&Z Axis", "&LINE"}, 0, 0);
    // Id 0 is used for captions that no dialog procedure needs to reach.
    t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, "Angle:", 0, 1));
    t.controls.push_back(NumberField(kRotateAngleField, 1, 1));
    RadioRow(&t, kRotateMolecules, {"&Molecules", "&Viewer"}, 2, 1);
    AddOkCancel(&t, 2);
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kAlignMoleculesDialog, "Align Molecules", {}};
    RadioRow(&t, kAlignMajorPrimary, {"&Primary", "&Secondary", "&Tertiary"}, 0, 0);
    RadioRow(&t, kAlignMajorX, {"&X Axis", "&Y Axis", "&Z Axis", "&LINE"}, 0, 1);
    t.controls.push_back(win::TemplateControl(kAlignMinorBox, win::ControlKind::CheckBox, "&Minor Axis", 4, 0));
    RadioRow(&t, kAlignMinorPrimary, {"Primary", "Secondary", "Tertiary"}, 5, 0);
    RadioRow(&t, kAlignMinorX, {"X &Axis", "Y Ax&is", "Z Axi&s"}, 5, 1);
    AddOkCancel(&t, 2);
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kAlignViewerDialog, "Align Viewer", {}};
    RadioRow(&t, kAlignViewerX, {"&X Axis", "&Y Axis", "&Z Axis", "&LINE"}, 0, 0);
    AddOkCancel(&t, 1);
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kSetVelocityDialog, "Get and Set Velocity ", {}};
    const std::pair<int, const char*> shown[] = {{kVelocityAverageMagnitude, "Magnitude (\u00C5/ps):"},
                                                 {kVelocityCentreMagnitude, "Centre of mass (\u00C5/ps):"},
                                                 {kVelocityAngularMagnitude, "Angular (rad/ps):"}};
    // The first ids of the three cosine rows; SetVelocityProc passes the same numbers to
    // ShowVelocityVector, so they must be changed in both places.
    const int cosines[] = {4096, 4110, 4114};
    for (int i = 0; i < 3; ++i) {
      t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, shown[i].second, i, 0));
      t.controls.push_back(win::TemplateControl(shown[i].first, win::ControlKind::StaticText, "", i, 1));
      for (int k = 0; k < 3; ++k)
        t.controls.push_back(win::TemplateControl(cosines[i] + k, win::ControlKind::StaticText, "", i, 2 + k));
    }
    t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, "Energy (kcal/mol):", 3, 0));
    t.controls.push_back(win::TemplateControl(kVelocityTranslationalEnergy, win::ControlKind::StaticText, "", 3, 1));
    t.controls.push_back(win::TemplateControl(kVelocityRotationalEnergy, win::ControlKind::StaticText, "", 3, 2));
    RadioRow(&t, kVelocityAtPoint, {"At &POINT", "Along &LINE", "&Relative components"}, 4, 0);
    for (int i = 0; i < 3; ++i) t.controls.push_back(NumberField(kVelocityFirstComponent + i, 6, 1 + i));
    t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, "Magnitude:", 7, 0));
    t.controls.push_back(NumberField(kVelocityMagnitude, 7, 1));
    t.controls.push_back(
        win::TemplateControl(kVelocitySetNew, win::ControlKind::CheckBox, "Set New Values for Selection", 8, 0));
    t.controls.push_back(win::TemplateControl(kVelocityQuenchTranslation, win::ControlKind::CheckBox,
                                              "Quench Translation of Center of Mass", 9, 0));
    t.controls.push_back(win::TemplateControl(kVelocityQuenchRotation, win::ControlKind::CheckBox,
                                              "Quench Rotation about Center of Mass", 10, 0));
    AddOkCancel(&t, 5);
    win::RegisterDialogTemplate(t);
  }
}

// A run of a dialog whose Cancel gives its memories back.
void RunRemembering(int number, win::DialogProc proc) {
  const TransformsData saved = TransformsState();
  if (RunModalDialog(number, std::move(proc), 0) != 1) TransformsState() = saved;
}

// Looks only at the direct children of the workspace. It also serves as the enabled test of two
// menu entries, so it must cope with having no workspace.
bool AnyMolecule() {
  const WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return false;
  for (const TreeNode* n = workspace->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kMoleculeNodeType) return true;
  return false;
}

}  // namespace

// Principal axes and moments of the listed atoms, ordered by rising moment, so axes[0] is the one
// the mass lies closest to. For atoms in a row along x, axes[0] runs along x with a moment of 0
// and the other two are equal.
void ComputePrincipalAxes(Vector3 axes[3], double moments[3], Vector3* centre, const NamedSelection* list) {
  const std::vector<AtomNode*> atoms = ListAtoms(list);
  double mass = 0.0;
  const Vector3 c = CentreOfMass(atoms, &mass);
  if (centre != nullptr) *centre = c;
  // The outputs get the coordinate axes and zero moments first, so they are filled in even when
  // there are no atoms or next to no mass.
  axes[0] = {1, 0, 0};
  axes[1] = {0, 1, 0};
  axes[2] = {0, 0, 1};
  moments[0] = moments[1] = moments[2] = 0.0;
  if (atoms.empty() || mass < 1e-5) return;
  double t[3][3], v[3][3];
  InertiaTensor(atoms, c, t);
  Jacobi(t, v);
  int order[3] = {0, 1, 2};
  // Sorts indexes rather than values, so that each moment keeps its own column of v.
  std::sort(order, order + 3, [&](int a, int b) { return t[a][a] < t[b][b]; });
  for (int i = 0; i < 3; ++i) {
    const int k = order[i];
    moments[i] = t[k][k];
    axes[i] = Unit(Vector3{v[0][k], v[1][k], v[2][k]});
  }
}

double GetTotalMass(const NamedSelection* list) {
  double mass = 0.0;
  for (const AtomNode* atom : ListAtoms(list)) mass += atom->mass;
  return mass;
}

// Sends each point p to 2c - p, where c is the POINT: with c at (1, 0, 0), an atom at (3, 0, 0)
// goes to (-1, 0, 0).
void InvertCommand() {
  Vector3 point{0, 0, 0};
  if (GetNamedPointSelection(&point) == 0) RaiseError(kErrInvertWithoutPoint);
  AffineMatrix m;
  SetIdentityMatrix(&m);
  ScaleAffineMatrix(-1, -1, -1, &m);
  TransformSelection(&m, &point, false, false);
  AfterMove(false);
}

void ReflectCommand() {
  Vector3 plane[2];
  if (GetNamedPlaneSelection(plane) == 0) RaiseError(kErrReflectWithoutPlane);
  // The difference of the two returned vectors is the plane's normal; plane[1] serves below as the
  // point that stays fixed.
  const Vector3 n = Unit(plane[0] - plane[1]);
  AffineMatrix m;
  // The mirror matrix I - 2nnᵀ, which needs n at unit length. For n = (0, 0, 1) it is the diagonal
  // 1, 1, -1, so only z changes sign.
  const double rows[3][3] = {{1 - 2 * n.x * n.x, -2 * n.x * n.y, -2 * n.x * n.z},
                             {-2 * n.y * n.x, 1 - 2 * n.y * n.y, -2 * n.y * n.z},
                             {-2 * n.z * n.x, -2 * n.z * n.y, 1 - 2 * n.z * n.z}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
  m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0;
  Vector3 centre = plane[1];
  TransformSelection(&m, &centre, false, false);
  AfterMove(true);
}

// Takes the angle in radians. Axes 0 to 2 are the viewer's x, y and z, turned into model
// directions; 3 is the LINE, which brings its own centre. Otherwise the centre is that of the
// selection, or the workspace's centre of mass when there is no selection or all is set.
void RotateStructure(double angle, int32_t axis, bool viewer, bool all) {
  Vector3 direction{0, 0, 0}, centre{0, 0, 0};
  if (axis == 3) {
    if (!LineAxis(&direction, &centre)) RaiseError(kErrNoLineSelection, "Rotate");
  } else {
    direction = ViewerAxisInModel(axis);
    if (all || !GetSelectionCentreIfAny(&centre)) GetWorkspaceCentreOfMass(&centre);
  }
  if (viewer) {
    // Turning the view one way looks like turning the model the other.
    const AffineMatrix r = RotationAboutAxis({0, 0, 0}, direction, -angle);
    RotateViewAboutPoint(r, centre, false);
    // Axis 2 is perpendicular to the screen, so a turn about it leaves atoms at their depth. A
    // turn about any other axis, the LINE included, counts as leaving the screen plane.
    if (axis != 2) BuildViewRole()->TurnedOutOfScreenPlane();
    MarkViewChanged(true);
    RequestRedraw();
    return;
  }
  const AffineMatrix r = RotationAboutAxis({0, 0, 0}, direction, angle);
  TransformSelection(&r, &centre, false, all);
  AfterMove(axis != 2);
}

// Builds a new view in which the chosen model axis points at the viewer. Here x, y and z are the
// model's own axes, whereas AlignMolecules takes the viewer's. The old view gives only its row
// lengths and its depth.
void AlignViewer(int32_t target) {
  Vector3 axis{0, 0, 1}, centre{0, 0, 0};
  if (target == 3) {
    if (!LineAxis(&axis, &centre)) RaiseError(kErrNoLineSelection, "align-viewer");
  } else {
    axis = {target == 0 ? 1.0 : 0.0, target == 1 ? 1.0 : 0.0, target == 2 ? 1.0 : 0.0};
    GetWorkspaceCentreOfMass(&centre);
  }
  AffineMatrix view = GetViewMatrix();
  RemoveViewScale(&view, false);
  const double depth = view.m[3][2];
  double lengths[3];
  // The new rotation has rows of unit length, so the old lengths are measured here and multiplied
  // back in; without them the view would change its size.
  for (int i = 0; i < 3; ++i) lengths[i] = Length(Vector3{view.m[i][0], view.m[i][1], view.m[i][2]});
  AffineMatrix r;
  SetIdentityMatrix(&r);
  // The view looks down -z: the axis points at the viewer.
  BuildRotationBetweenVectors(&r, axis, Vector3{0, 0, 1});
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] *= lengths[i];
  // The centre is sent through the rotation alone, and its negative x and y become the
  // translation, which puts it at x = y = 0 on the screen. In z the earlier depth is kept.
  Vector3 shifted = centre;
  r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0;
  TransformPoint(&shifted, r);
  r.m[3][0] = -shifted.x;
  r.m[3][1] = -shifted.y;
  r.m[3][2] = depth;
  ApplyViewScale(&r, false);
  SetViewMatrix(r);
  MarkViewChanged(true);
  BuildViewRole()->ScaleToFit(kFitKeepingDepthShift);
  RequestRedraw();
}

// The axes come from the selected atoms, but the whole molecules that hold them are moved. The
// first turn brings the major axis to its goal; an optional second turn about that goal brings the
// minor axis as near as it can get.
void AlignMolecules(int32_t axis, int32_t target, int32_t minorAxis, int32_t minorTarget) {
  Vector3 axes[3], centre{0, 0, 0};
  double moments[3];
  ComputePrincipalAxes(axes, moments, &centre, GetCurrentSelection());
  Vector3 goal{0, 0, 0};
  if (target == 3) {
    if (!LineAxis(&goal, nullptr)) RaiseError(kErrNoLineSelection, "Align Molecules");
  } else {
    goal = ViewerAxisInModel(target);
  }
  const std::vector<AtomNode*> atoms = SelectedMoleculeAtoms();
  AffineMatrix r;
  SetIdentityMatrix(&r);
  BuildRotationBetweenVectors(&r, axes[axis], goal);
  r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0;
  // The axes turn with the atoms, so the second step below starts from where the minor axis is now
  // and not from where it was.
  for (Vector3& a : axes) TransformPoint(&a, r);
  // About the centre: p -> (p - c) R + c.
  Vector3 moved = centre;
  TransformPoint(&moved, r);
  r.m[3][0] = centre.x - moved.x;
  r.m[3][1] = centre.y - moved.y;
  r.m[3][2] = centre.z - moved.z;
  MoveAtoms(atoms, r);
  if (minorAxis >= 0 && minorTarget >= 0 && target != 3) {
    const Vector3 t = Unit(goal);
    const Vector3 want = ViewerAxisInModel(minorTarget);
    // Both the minor axis and its goal lose their part along t, so the angle between them is
    // measured in the plane perpendicular to the major direction. If either is parallel to t
    // nothing is left to measure, and the second turn is skipped.
    const Vector3 u = axes[minorAxis] - t * Dot(axes[minorAxis], t);
    const Vector3 v = want - t * Dot(want, t);
    if (Length(u) > 1e-9 && Length(v) > 1e-9) {
      // atan2 gives the signed angle from u to v about t. With t along z, u along x and v along y
      // it is atan2(1, 0), a quarter turn. As the turn is about t, the major axis stays on its
      // goal.
      const double angle = std::atan2(Dot(t, Cross(u, v)), Dot(u, v));
      MoveAtoms(atoms, RotationAboutAxis(centre, t, angle));
    }
  }
  AfterMove(true);
  // Everything turned: the view fits the system again.
  const int32_t selected = CountSelectedAtoms(true);
  // Fitting is done only when nothing or everything is selected; turning a part of the system
  // leaves the user's view scale alone.
  if (selected == 0 || selected == static_cast<int32_t>(ListAtoms(nullptr).size()))
    BuildViewRole()->ScaleToFit(kFitApplyWithDepth);
}

// Gives every acting atom the same velocity, replacing the one it had. The direction is brought to
// unit length first, so the magnitude is the speed; a negative magnitude reverses the direction.
void SetSelectionVelocities(const Vector3& direction, double magnitude) {
  const Vector3 v = Unit(direction) * magnitude;
  for (AtomNode* atom : ActingAtoms()) SetVelocityOf(atom, v);
  AfterVelocities();
}

Vector3 CentreOfMassVelocity() {
  Vector3 sum{0, 0, 0};
  double mass = 0.0;
  for (const AtomNode* atom : ActingAtoms()) {
    sum = sum + VelocityOf(atom) * atom->mass;
    mass += atom->mass;
  }
  return mass > 0.0 ? sum * (1.0 / mass) : Vector3{0, 0, 0};
}

// Gets the angular momentum about the centre of mass, with the centre's own motion taken out, and
// divides it by the moments along the principal axes. Each axis appears twice in its term, so its
// sign does not matter.
Vector3 AngularVelocity() {
  const std::vector<AtomNode*> atoms = ActingAtoms();
  double mass = 0.0;
  const Vector3 c = CentreOfMass(atoms, &mass);
  const Vector3 vc = CentreOfMassVelocity();
  Vector3 l{0, 0, 0};
  for (const AtomNode* atom : atoms) l = l + Cross(PositionOf(atom) - c, VelocityOf(atom) - vc) * atom->mass;
  Vector3 axes[3];
  double moments[3];
  ComputePrincipalAxes(axes, moments, nullptr, GetCurrentSelection());
  // omega = sum over axes of (axis . L) / moment along axis, moments near 0
  // (a line's own axis) left out.
  Vector3 omega{0, 0, 0};
  for (int i = 0; i < 3; ++i)
    if (std::fabs(moments[i]) > 1e-4) omega = omega + axes[i] * (Dot(axes[i], l) / moments[i]);
  return omega;
}

void QuenchTranslation() {
  // Taken once before the loop, since each velocity written would change the mean. Subtracting the
  // same vector from every atom leaves their relative motion as it was.
  const Vector3 vc = CentreOfMassVelocity();
  for (AtomNode* atom : ActingAtoms()) SetVelocityOf(atom, VelocityOf(atom) - vc);
  AfterVelocities();
}

// Takes omega × r, the velocity of a rigid turn, from each atom. The offsets r are measured from
// the centre of mass, so the subtracted momenta add up to zero and the translation is unchanged.
// Both omega and the centre must be known before the first velocity is written.
void QuenchRotation() {
  const std::vector<AtomNode*> atoms = ActingAtoms();
  const Vector3 omega = AngularVelocity();
  const Vector3 c = CentreOfMass(atoms, nullptr);
  for (AtomNode* atom : atoms) SetVelocityOf(atom, VelocityOf(atom) - Cross(omega, PositionOf(atom) - c));
  AfterVelocities();
}

void RegisterTransformCommands() {
  RegisterTransformTemplates();
  constexpr MenuBarMenu kEdit = MenuBarMenu::Edit;
  // Invert and Reflect need their reference selection, POINT or PLANE.
  RegisterMenuCommand({.id = kMenuEditInvert,
                       .caption = "In&vert",
                       .place = {kEdit, 3, 0},
                       .handler = [](int32_t) { InvertCommand(); },
                       .takesUndoCopy = true,
                       .enabled = [] { return FindNamedSelectionById(kPointSelectionString) != nullptr; }});
  RegisterMenuCommand({.id = kMenuEditReflect,
                       .caption = "Re&flect",
                       .place = {kEdit, 3, 1},
                       .handler = [](int32_t) { ReflectCommand(); },
                       .takesUndoCopy = true,
                       .enabled = [] { return FindNamedSelectionById(kPlaneSelectionString) != nullptr; }});
  RegisterMenuCommand({.id = kMenuEditRotate,
                       .caption = "R&otate...",
                       .place = {kEdit, 3, 2},
                       .handler = [](int32_t) { RunRemembering(kRotateDialog, RotateProc); }});
  RegisterMenuCommand({.id = kMenuEditTranslate,
                       .caption = "Tr&anslate...",
                       .place = {kEdit, 3, 3},
                       .handler = [](int32_t) { RunRemembering(kTranslateDialog, TranslateProc); }});
  RegisterMenuCommand({.id = kMenuEditAlignMolecules,
                       .caption = "Ali&gn Molecules...",
                       .place = {kEdit, 4, 0},
                       .handler = [](int32_t) {
                         // The handler tests again for itself, so a command that arrives by
                         // another way than the enabled menu entry gets the warning too.
                         if (!AnyMolecule()) {
                           ShowWarning(kWarnNothingToAlign);
                           return;
                         }
                         RunRemembering(kAlignMoleculesDialog, AlignMoleculesProc);
                       },
                       .enabled = AnyMolecule});
  RegisterMenuCommand({.id = kMenuEditAlignViewer,
                       .caption = "Align Vie&wer...",
                       .place = {kEdit, 4, 1},
                       .handler = [](int32_t) { RunRemembering(kAlignViewerDialog, AlignViewerProc); }});
  RegisterMenuCommand({.id = kMenuSetupSetVelocity,
                       .caption = "Set &Velocity...",
                       .place = {MenuBarMenu::Setup, 2, 2},
                       .handler = [](int32_t) {
                         if (!AnyMolecule()) RaiseError(kErrVelocityNoMolecule);
                         RunRemembering(kSetVelocityDialog, SetVelocityProc);
                       },
                       .enabled = AnyMolecule});
  // Each argument list ends with a 0. An enum element is followed by the list its words come from.
  const std::initializer_list<int32_t> threeReals = {kElementReal, kElementReal, kElementReal, 0};
  BindRecordArgCommand(kItemTranslateSelection, TranslateByScriptVector, threeReals);
  BindRecordArgCommand(kItemTranslateViewer, TranslateByScriptVector, threeReals);
  RegisterEnumVariable(kItemAlignViewer, &TransformsState().alignViewerValue, 0, kItemWritable, AlignViewerScript,
                       kAlignTargetList);
  // The numbers are declared as a list because their count depends on the mode: four with relative
  // components, otherwise one.
  BindRecordArgCommand(kItemSetVelocity, SetVelocityScript, {kElementEnum, kVelocityDirectionList, kElementRealList, 0});
  BindRecordArgCommand(kItemRotateMolecules, RotateScript, {kElementEnum, kAlignTargetList, kElementReal, 0});
  BindRecordArgCommand(kItemRotateViewer, RotateScript, {kElementEnum, kAlignTargetList, kElementReal, 0});
  BindRecordArgCommand(kItemAlignMolecules, AlignMoleculesScript,
                       {kElementEnum, kPrincipalAxisList, kElementEnum, kAlignTargetList, kElementEnum, kPrincipalAxisList,
                        kElementEnum, kAlignTargetList, 0});
}

// Assigns into the existing object, so the address registered for align-viewer stays valid.
void ResetTransforms() { TransformsState() = TransformsData{}; }

}  // namespace building
