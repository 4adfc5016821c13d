/*
 * Changes a bond length, angle or torsion by moving the atoms on one side of a bond as a rigid
 * body. Dialogs and command items both end in SetBondLength, SetBondAngle or SetBondTorsion, which
 * run inside an error frame. They check the selection, let MovingSide gather the atoms to move,
 * build a matrix and pass it to MoveSide, which transforms the atoms and updates the view, status
 * and stored centre. Nothing moves until all checks have passed. Angles are in radians inside
 * these functions.
 */
#include "building/bond_geometry.h"

#include <cmath>
#include <vector>

#include "building/atom_properties.h"
#include "building/build_dialogs.h"
#include "building/build_view.h"
#include "building/geometry.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/node_transforms.h"
#include "core/selection_operations.h"
#include "core/selections.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"

namespace building {

namespace win = platform::win;
using namespace build_geometry;

namespace {

// Used both for lengths and for angles in radians: below it atoms count as coincident and
// directions as parallel.
constexpr double kTiny = 1e-5;

struct BondGeometryData {
  // The storage the command items are registered with (their last values).
  double length = 0.0;
  double angle = 0.0;
  double torsion = 0.0;
};

// A single static object, so the field addresses given to the variable table stay valid.
BondGeometryData& BondGeometryState() {
  static BondGeometryData state;
  return state;
}

// Looks only through a's neighbour list, bounded by both its count and the array size. A neighbour
// joined by a non-covalent bond does not count.
bool BondedPair(const AtomNode* a, const AtomNode* b) {
  for (int i = 0; i < a->neighbourCount && i < kMaxNeighbours; ++i)
    if (a->neighbours[i] == b && IsCovalentOrder(a->bondOrders[i])) return true;
  return false;
}

// The moving side: the atoms reached from `from` without crossing its bond to
// `to` (without `to`); false when the walk comes round to `to` (a ring, or
// one molecule without the bond).
class MovingSide {
 public:
  // Holds a scratch selection for its lifetime and clears it in the destructor, also when an error
  // unwinds the operation. Copying is disabled because two objects would then clear the same list.
  MovingSide() : list_(NewScratchSelection()) {}
  ~MovingSide() { ClearAtomList(list_); }
  MovingSide(const MovingSide&) = delete;
  MovingSide& operator=(const MovingSide&) = delete;

  bool Collect(AtomNode* from, AtomNode* to) {
    ClearAtomList(list_);
    // Starts from a fresh list, so a second attempt from another atom, as in SetBondAngle, does
    // not inherit atoms from the first.
    list_ = NewScratchSelection();
    if (SelectBondSide(list_, 1, kSelectAtoms, from, to) == 0) return false;
    // Takes `to` back out of the list, because it belongs to the side that stays in place.
    SelectAtomInList(list_, 0, kSelectAtoms, 0, to);
    return true;
  }
  NamedSelection* List() const { return list_; }

 private:
  NamedSelection* list_;
};

// Runs one operation under its own frame: its own error is absorbed (already
// shown), others pass on.
template <typename Body>
bool RunOperation(int32_t ownError, Body body) {
  bool done = false;
  ErrorFrame frame;
  try {
    body();
    done = true;
  } catch (const NumberedError& e) {
    // Passing 1 absorbs the operation's own error, and the caller just sees false. Other exception
    // types are not caught here.
    PopErrorFrame(e.id == ownError ? 1 : 0);
    return false;
  }
  PopErrorFrame(0);
  return done;
}

// A matrix that does more than shift.
bool Turns(const AffineMatrix& m) {
  // Compares only the 3 x 3 part with the identity; the shift in row 3 is ignored, so a pure
  // bond-length change never counts as a turn.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(m.m[i][j] - (i == j ? 1.0 : 0.0)) > 1e-12) return true;
  return false;
}

// The shared last step of all three operations. The atoms are transformed first because the
// notifications, status and centre that follow depend on their new positions.
void MoveSide(const MovingSide& side, const AffineMatrix& m) {
  TransformListAtoms(side.List(), m);
  AddChangeFlags(kChangePositions, 1);
  BuildViewRole()->AtomsMoved();
  if (Turns(m)) BuildViewRole()->TurnedOutOfScreenPlane();
  ShowSelectionStatus();
  RecomputeStoredSelectionCentre();
  RequestRedraw();
}

std::vector<AtomNode*> Selected(size_t n, int32_t error) {
  std::vector<AtomNode*> atoms = SelectedAtoms(true);
  // The count must match exactly; hidden united-atom hydrogens are not counted.
  if (atoms.size() != n) RaiseError(error);
  return atoms;
}

// ---- Dialogs -------------------------------------------------------------------------------------

struct ValueDialog {
  int number;
  double minimum;
  double maximum;
  int32_t rangeKind;
  // Chooses the angle reader, which takes no rangeKind. SetBondAngle and SetBondTorsion need
  // radians, while the limits in the table are written in degrees.
  bool angle;
  bool (*apply)(double value);
};

// The order matters: the menu handlers use indexes 0, 1 and 2, and the template captions and
// labels are matched by the same index.
const ValueDialog kDialogs[] = {
    {kSetBondLengthDialog, 0.0, 3200.0, 2, false, SetBondLength},
    {kSetBondAngleDialog, 0.0, 180.0, 0, true, SetBondAngle},
    {kSetBondTorsionDialog, -360.0, 360.0, 0, true, SetBondTorsion},
};

// Captures the descriptor by reference, which works because kDialogs lives for the whole program.
win::DialogProc ValueProc(const ValueDialog& d) {
  return [&d](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    switch (message) {
      case win::WM_INITDIALOG:
        OpenBuildDialog(dialog, d.number);
        win::LimitDlgItemText(dialog, kBondValueField, 13);
        // The field opens with the current measurement, so the user edits from the present
        // geometry.
        win::SetDlgItemText(dialog, kBondValueField, FormatShortNumber(MeasureSelection()));
        return 1;
      case win::WM_COMMAND: {
        const int id = static_cast<int>(win::LowWord(w));
        if (id == win::IDOK) {
          double value = 0.0;
          const bool read = d.angle ? GetDialogItemAngle(dialog, &value, kBondValueField, d.minimum, d.maximum, true)
                                    : GetDialogItemDouble(dialog, &value, kBondValueField, d.minimum, d.maximum,
                                                          d.rangeKind, true);
          if (!read) return 1;
          // The dialog closes before the geometry changes, so a refused operation does not bring
          // it back; its result is not used.
          CloseBuildDialog(dialog, d.number, 1);
          d.apply(value);
          return 1;
        }
        if (id == win::IDCANCEL) {
          CloseBuildDialog(dialog, d.number, 0);
          return 1;
        }
        return 0;
      }
      default: return 0;
    }
  };
}

void RegisterBondGeometryTemplates() {
  const char* captions[] = {"Set Bond Length", "Set Bond Angle", "Set Bond Torsion"};
  const char* labels[] = {"&Bond length:", "&Bond angle:", "&Bond torsion:"};
  for (int i = 0; i < 3; ++i) {
    win::DialogTemplate t{kDialogs[i].number, captions[i], {}};
    t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, labels[i], 0, 0));
    t.controls.push_back(NumberField(kBondValueField, 0, 1));
    AddOkCancel(&t, 2);
    win::RegisterDialogTemplate(t);
  }
}

void OpenValueDialog(const ValueDialog& d, int32_t count, int32_t error) {
  // Only the number of atoms is tested here; the Set functions do their own checks when the value
  // is applied.
  if (CountSelectedAtoms(true) != count) RaiseError(error);
  RunModalDialog(d.number, ValueProc(d), 0);
}

// One callback serves all three items and picks the operation by item number.
void BondGeometryVariableCallback(int32_t item, double value) {
  if (item == kItemSetBondLength) SetBondLength(value);
  if (item == kItemSetBondAngle) SetBondAngle(value);
  if (item == kItemSetBondTorsion) SetBondTorsion(value);
}

}  // namespace

AffineMatrix RotationAboutAxis(const Vector3& point, const Vector3& axis, double angle) {
  const Vector3 k = Unit(axis);
  const double c = std::cos(angle), s = std::sin(angle);
  // Rodrigues' formula: the part of v along the unit axis k is kept and the rest is turned by the
  // angle. The axis must not be zero.
  auto rotate = [&](const Vector3& v) { return v * c + Cross(k, v) * s + k * (Dot(k, v) * (1.0 - c)); };
  // The images of the unit vectors become the rows, so points are treated as row vectors and the
  // shift sits in row 3.
  const Vector3 rows[3] = {rotate({1, 0, 0}), rotate({0, 1, 0}), rotate({0, 0, 1})};
  AffineMatrix m;
  for (int i = 0; i < 3; ++i) {
    m.m[i][0] = rows[i].x;
    m.m[i][1] = rows[i].y;
    m.m[i][2] = rows[i].z;
  }
  // Makes the given point stay where it is. A quarter turn about z through (1,0,0) sends that
  // point to (0,1,0), so the shift is (1,-1,0).
  const Vector3 t = point - rotate(point);
  m.m[3][0] = t.x;
  m.m[3][1] = t.y;
  m.m[3][2] = t.z;
  return m;
}

bool SetBondLength(double length) {
  return RunOperation(kErrSetBondLength, [&] {
    const std::vector<AtomNode*> atoms = Selected(2, kErrSetBondLength);
    // The selection order decides what moves: the side of the first atom is shifted and the second
    // atom stays.
    AtomNode* a = atoms[0];
    AtomNode* b = atoms[1];
    MovingSide side;
    // A bond inside a ring has no separate side to move, so it is refused.
    if (!side.Collect(a, b)) RaiseError(kErrSetBondLength);
    const Vector3 d = PositionOf(a) - PositionOf(b);
    const double now = Length(d);
    // Keeps the bond's direction and changes its length: with b at the origin, a at (1,0,0) and
    // length 1.5, the shift is (0.5,0,0). Coincident atoms have no direction and would divide by
    // nearly zero, so they are parted along x.
    const Vector3 shift = now < kTiny ? Vector3{length, 0, 0} : d * (length / now) - d;
    AffineMatrix m;
    SetIdentityMatrix(&m);
    m.m[3][0] = shift.x;
    m.m[3][1] = shift.y;
    m.m[3][2] = shift.z;
    MoveSide(side, m);
  });
}

bool SetBondAngle(double angle) {
  return RunOperation(kErrSetBondAngle, [&] {
    const std::vector<AtomNode*> selected = Selected(3, kErrSetBondAngle);
    AtomNode* atoms[3] = {selected[0], selected[1], selected[2]};
    // Puts the middle atom at index 1, so the user may select the three in any order.
    OrderAtomsForAngle(atoms);
    if (!BondedPair(atoms[0], atoms[1]) || !BondedPair(atoms[1], atoms[2])) RaiseError(kErrSetBondAngle);
    AtomNode* centre = atoms[1];
    AtomNode* moving = atoms[0];
    AtomNode* fixed = atoms[2];
    MovingSide side;
    if (!side.Collect(moving, centre)) {
      // If the first arm is part of a ring with the centre, the other arm is tried; only when both
      // fail is the angle refused.
      std::swap(moving, fixed);
      if (!side.Collect(moving, centre)) RaiseError(kErrSetBondAngle);
    }
    const Vector3 c = PositionOf(centre);
    const Vector3 v = PositionOf(fixed) - c;
    Vector3 w = PositionOf(moving) - c;
    if (Length(v) < kTiny || Length(w) < kTiny) RaiseError(kErrSetBondAngle);
    // Measured before w is altered below, so the turn is worked out from the real angle.
    const double now = AngleBetween(w, v);
    auto straight = [&](const Vector3& u) {
      const double a = AngleBetween(u, v);
      return a < kTiny || std::fabs(a - kPi) < kTiny;
    };
    // Parallel or opposite arms have a zero cross product and give no axis. Nudging w along x,
    // then along y if it is still in line, yields a usable one. Only the axis is affected; the
    // atoms are not moved by this.
    if (straight(w)) w = w + Vector3{10, 0, 0};
    if (straight(w)) w = w + Vector3{0, 10, 0};
    const Vector3 axis = Cross(w, v);
    // Turning about w x v closes the angle for a positive turn: open it by
    // turning the other way.
    AffineMatrix m = RotationAboutAxis(c, axis, now - angle);
    Vector3 probe = PositionOf(moving);
    TransformPoint(&probe, m);
    // Tries the turn on the moving atom alone and takes the opposite turn if the wanted angle is
    // missed. Going from 100 to 120 degrees, the first try is a turn of -20.
    if (std::fabs(BondAngle(probe, c, PositionOf(fixed)) - angle) > 1e-6) m = RotationAboutAxis(c, axis, angle - now);
    MoveSide(side, m);
  });
}

bool SetBondTorsion(double angle) {
  return RunOperation(kErrSetBondTorsion, [&] {
    const std::vector<AtomNode*> selected = Selected(4, kErrSetBondTorsion);
    AtomNode* atoms[4] = {selected[0], selected[1], selected[2], selected[3]};
    OrderAtomsForTorsion(atoms);
    AtomNode *a = atoms[0], *b = atoms[1], *c = atoms[2], *d = atoms[3];
    if (!BondedPair(a, b) || !BondedPair(b, c) || !BondedPair(c, d)) RaiseError(kErrSetBondTorsion);
    MovingSide side;
    // The side of c turns about the b-c bond. Atom c lies on the axis and keeps its place while d
    // swings; a ring through this bond is refused.
    if (!side.Collect(c, b)) RaiseError(kErrSetBondTorsion);
    const Vector3 pa = PositionOf(a), pb = PositionOf(b), pc = PositionOf(c), pd = PositionOf(d);
    // Coincident neighbours or bonds pointing the same way leave no axis or no plane from which a
    // torsion could be measured.
    if (Length(pa - pb) <= kTiny || Length(pc - pb) <= kTiny || Length(pc - pd) <= kTiny ||
        IsSameDirection(pa, pc, pb) || IsSameDirection(pb, pd, pc))
      RaiseError(kErrSetBondTorsion);
    const double now = TorsionAngle(pa, pb, pc, pd);
    const Vector3 axis = pc - pb;
    AffineMatrix m = RotationAboutAxis(pc, axis, angle - now);
    Vector3 probe = pd;
    TransformPoint(&probe, m);
    const double reached = TorsionAngle(pa, pb, pc, probe);
    // The remainder compares angles modulo a full turn, so 190 and -170 degrees count as equal. If
    // the trial on d misses the target, the turn is made the other way.
    if (std::fabs(std::remainder(reached - angle, 2 * kPi)) > 1e-6) m = RotationAboutAxis(pc, axis, now - angle);
    MoveSide(side, m);
  });
}

// The menu items take an undo copy and are enabled only for a bonded selection of 2, 3 or 4 atoms.
// The command items below carry the same ranges as kDialogs, so change both together.
void RegisterBondGeometryCommands() {
  RegisterBondGeometryTemplates();
  RegisterMenuCommand({.id = kMenuEditSetBondLength,
                       .caption = "&Set Bond Length...",
                       .place = {MenuBarMenu::Edit, 5, 0},
                       .handler = [](int32_t) { OpenValueDialog(kDialogs[0], 2, kErrSetBondLength); },
                       .takesUndoCopy = true,
                       .enabled = [] { return IsBondedSelectionOf(2); }});
  RegisterMenuCommand({.id = kMenuEditSetBondAngle,
                       .caption = "Set Bond A&ngle...",
                       .place = {MenuBarMenu::Edit, 5, 1},
                       .handler = [](int32_t) { OpenValueDialog(kDialogs[1], 3, kErrSetBondAngle); },
                       .takesUndoCopy = true,
                       .enabled = [] { return IsBondedSelectionOf(3); }});
  RegisterMenuCommand({.id = kMenuEditSetBondTorsion,
                       .caption = "Set &Bond Torsion...",
                       .place = {MenuBarMenu::Edit, 5, 2},
                       .handler = [](int32_t) { OpenValueDialog(kDialogs[2], 4, kErrSetBondTorsion); },
                       .takesUndoCopy = true,
                       .enabled = [] { return IsBondedSelectionOf(4); }});
  RegisterDoubleVariable(kItemSetBondLength, &BondGeometryState().length, 0.0, 3200.0, kItemWritable, 2,
                         BondGeometryVariableCallback);
  RegisterDoubleAngleVariable(kItemSetBondAngle, &BondGeometryState().angle, 0.0, 180.0, kItemWritable, 0,
                              BondGeometryVariableCallback);
  RegisterDoubleAngleVariable(kItemSetBondTorsion, &BondGeometryState().torsion, -360.0, 360.0, kItemWritable, 0,
                              BondGeometryVariableCallback);
}

}  // namespace building
