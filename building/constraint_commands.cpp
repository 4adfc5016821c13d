/*
 * Turns choices made in four dialogs, or given through script items, into exact-level constraint
 * records on the selected atoms. Either way the selection is checked first, an earlier record of
 * the same type on the same atoms is deleted, and a new one is created unless the choice is
 * "computed", which is expressed by having no record. A dialog procedure reads the existing record
 * when it opens and changes nothing until OK or a double-click on a button. Angles are held in
 * radians and shown in degrees. The templates must be registered before a menu handler opens a
 * dialog by its number.
 */
#include "building/constraint_commands.h"

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "building/atom_properties.h"
#include "building/build_dialogs.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "command/menu_dispatcher.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/selections.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"

namespace building {

namespace win = platform::win;
using build_geometry::kPi;

namespace {

// Fills the middle hex digit of the priority key: level 5 with sublevel 3 gives 5 * 256 + 3 * 16 =
// 1328, plus the type.
constexpr int32_t kUserSublevel = 3;
// In radians, about 0.0006 degrees. A stored 120.001 degrees is 1.7e-5 away from the trigonal
// preset and so counts as a value of its own.
constexpr double kMatchTolerance = 1e-5;
// 109.471 degrees in radians; it differs from the exact arccos(-1/3) by about 4e-6, which is still
// inside kMatchTolerance.
constexpr double kTetrahedral = 1.9106293854507126;
constexpr double kTrigonal = 2.0943951023931953;
constexpr double kGauche = 1.0471975511965976;

// The two "other" values are in radians and outlive a dialog, so the next opening can offer the
// last one again.
struct ConstraintCommandsData {
  double otherAngle = 0.0;
  double otherTorsion = 0.0;
  // The items' storage (their last values).
  double length = 0.0;
  double angle = 0.0;
  double torsion = 0.0;
};

// The addresses of the last three fields are handed out as variable storage at registration, so
// this object has to stay where it is; a reset assigns into it.
ConstraintCommandsData& ConstraintCommandsState() {
  static ConstraintCommandsData state;
  return state;
}

// One kind of constraint on 2, 3 or 4 atoms.
struct Kind {
  // The type also decides how many atoms FindConstraint compares, so `atoms` has to agree with it.
  uint32_t type;
  size_t atoms;
  // Raised when the menu command finds an unsuitable selection; itemError is its counterpart for
  // script items and takes the item's name as an argument.
  int32_t menuError;
  int32_t itemError;
};
const Kind kLength{kBondConstraint, 2, kErrConstrainLengthSelection, kErrLengthConstraintSelection};
const Kind kAngle{kAngleConstraint, 3, kErrConstrainAngleSelection, kErrAngleConstraintSelection};
const Kind kTorsion{kTorsionConstraint, 4, kErrConstrainTorsionSelection, kErrTorsionConstraintSelection};

// Padded with nulls, or cut, to exactly four entries, so that callers can index a[0] to a[3]
// whatever the selection holds.
std::vector<AtomNode*> Atoms() {
  std::vector<AtomNode*> atoms = SelectedAtoms(false);
  atoms.resize(4, nullptr);
  return atoms;
}

// Works from either end of the selection, because FindConstraint puts the atoms in canonical order
// before comparing. Slots beyond the kind's own count are ignored.
ConstraintRecord* Existing(const Kind& kind) {
  const std::vector<AtomNode*> a = Atoms();
  return FindConstraint(kind.type, a[0], a[1], a[2], a[3]);
}

// Replaces the constraint of the kind on the selected atoms; a null value
// only removes it.
void Replace(const Kind& kind, const double* value) {
  // The old record has to go first: a new one would take its place in the atoms' lists, but the
  // old one would remain under the constraint root. The match looks at type and atoms only, so a
  // record of another level is replaced too.
  if (ConstraintRecord* old = Existing(kind)) DeleteConstraint(old);
  if (value == nullptr) return;
  const std::vector<AtomNode*> a = Atoms();
  CreateConstraint(kExactLevel, kUserSublevel, kind.type, 0, RealConstraintValue(*value), a[0], a[1], a[2], a[3]);
}

// The selection fits the kind: the count (visible atoms for the menu, every
// atom for the items) and a bonded chain.
bool Fits(const Kind& kind, bool visibleOnly) {
  // The count is compared first; IsBondedSelection is asked only when it is right.
  return static_cast<size_t>(CountSelectedAtoms(visibleOnly)) == kind.atoms && IsBondedSelection();
}

// ---- Constrain Geometry ---------------------------------------------------------------------

intptr_t GeometryProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  switch (message) {
    case win::WM_INITDIALOG: {
      OpenBuildDialog(dialog, kConstrainGeometryDialog);
      const std::vector<AtomNode*> atoms = SelectedAtoms(true);
      // For a geometry the centre alone identifies the record, so no neighbours are passed.
      const ConstraintRecord* old = atoms.empty() ? nullptr : FindConstraint(kGeometryConstraint, atoms[0]);
      // The code doubles as the button offset: code 3 checks button 4099, Tetrahedral.
      const int code = old != nullptr ? old->value.words[0] : kGeometryComputed;
      win::CheckRadioButton(dialog, kConstrainComputed, kConstrainComputed + 6, kConstrainComputed + code);
      return 1;
    }
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      // A double-click on one of the seven buttons counts as choosing it and pressing OK; the
      // notification code sits in the high word of `w`.
      const bool pressed =
          id >= kConstrainComputed && id <= kConstrainComputed + 6 && win::HighWord(w) == win::BN_DOUBLECLICKED;
      if (id == win::IDOK || pressed) {
        // Stays at 0, the first button, if none is found checked.
        int code = 0;
        for (int b = 0; b <= 6; ++b)
          if (win::IsDlgButtonChecked(dialog, kConstrainComputed + b) == win::BST_CHECKED) code = b;
        // Delete and create are done atom by atom, so that an atom ends with at most the one
        // geometry record made here in place of the one found.
        for (AtomNode* atom : SelectedAtoms(true)) {
          if (ConstraintRecord* old = FindConstraint(kGeometryConstraint, atom)) DeleteConstraint(old);
          if (code != kGeometryComputed)
            CreateConstraint(kExactLevel, kUserSublevel, kGeometryConstraint, 0, CodeConstraintValue(code), atom);
        }
        NotifySelectionChanged(1);
        CloseBuildDialog(dialog, kConstrainGeometryDialog, 1);
        return 1;
      }
      if (id == win::IDCANCEL) {
        CloseBuildDialog(dialog, kConstrainGeometryDialog, 0);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// ---- Constrain Bond Length ------------------------------------------------------------------

intptr_t LengthProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  // Static because the procedure is entered anew for each message and the value must last from
  // opening to OK. Each opening sets it again.
  static double remembered = 0.0;
  // Keeps buttons and field in step: the field is enabled and filled only for Other, and blank for
  // Computed.
  auto show = [&](int button) {
    win::CheckRadioButton(dialog, kConstrainComputed, kConstrainLengthOther, button);
    const bool other = button == kConstrainLengthOther;
    win::EnableDlgItem(dialog, kConstrainLengthField, other);
    win::SetDlgItemText(dialog, kConstrainLengthField, other ? FormatShortNumber(remembered) : std::string());
  };
  switch (message) {
    case win::WM_INITDIALOG: {
      OpenBuildDialog(dialog, kConstrainLengthDialog);
      win::LimitDlgItemText(dialog, kConstrainLengthField, 13);
      const ConstraintRecord* old = Existing(kLength);
      // Without a record the present measurement becomes the starting value, so choosing Other and
      // OK holds the bond at the length it has now.
      remembered = old != nullptr ? old->value.real : MeasureSelection();
      show(old != nullptr ? kConstrainLengthOther : kConstrainComputed);
      return 1;
    }
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      const bool doubled = win::HighWord(w) == win::BN_DOUBLECLICKED;
      if (id == kConstrainComputed || id == kConstrainLengthOther) {
        show(id);
        // A single click only updates the display. A double-click goes on to the commit below,
        // with the field as `show` has just filled it.
        if (!doubled) return 1;
      } else if (id == win::IDCANCEL) {
        CloseBuildDialog(dialog, kConstrainLengthDialog, 0);
        return 1;
      } else if (id != win::IDOK) {
        return 0;
      }
      const bool other = win::IsDlgButtonChecked(dialog, kConstrainLengthOther) == win::BST_CHECKED;
      double value = 0.0;
      // A rejected entry leaves the dialog open, and no constraint has been touched yet. With
      // Computed the field is not read at all.
      if (other && !GetDialogItemDouble(dialog, &value, kConstrainLengthField, 0.0, 100.0, 2, true)) return 1;
      Replace(kLength, other ? &value : nullptr);
      NotifySelectionChanged(1);
      CloseBuildDialog(dialog, kConstrainLengthDialog, 1);
      return 1;
    }
    default: return 0;
  }
}

// ---- Constrain Bond Angle and Bond Torsion ----------------------------------------------------

// The preset values of buttons 4097-4100.
double PresetValue(bool torsion, int button) {
  static const double angles[] = {kPi, kTrigonal, kTetrahedral, kPi / 2};
  static const double torsions[] = {kPi, 0.0, kGauche, -kGauche};
  return (torsion ? torsions : angles)[button - kConstrainComputed - 1];
}

// Finds the button that stands for a stored value. A torsion of 1.0472 lies 2.5e-6 from kGauche
// and gives 4099; 1.05 matches no preset and gives Other, 4101.
int ButtonOfValue(bool torsion, double v) {
  for (int b = kConstrainComputed + 1; b < kConstrainOther; ++b)
    if (std::fabs(v - PresetValue(torsion, b)) < kMatchTolerance) return b;
  return kConstrainOther;
}

// One body serves both dialogs. `torsion` is captured by value because the returned procedure runs
// after this call has ended.
win::DialogProc AngleProc(bool torsion) {
  return [torsion](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    const int number = torsion ? kConstrainTorsionDialog : kConstrainAngleDialog;
    const Kind& kind = torsion ? kTorsion : kAngle;
    // Refers to the shared state, so an assignment below is still there at the next message and
    // the next opening.
    double& remembered = torsion ? ConstraintCommandsState().otherTorsion : ConstraintCommandsState().otherAngle;
    auto show = [&](int button) {
      win::CheckRadioButton(dialog, kConstrainComputed, kConstrainOther, button);
      win::EnableDlgItem(dialog, kConstrainValueField, button == kConstrainOther);
      if (button == kConstrainComputed) {
        win::SetDlgItemText(dialog, kConstrainValueField, "");
        return;
      }
      // Presets are written to the field as well, since OK reads the value back from there:
      // Trigonal shows 2.0943951 * 180 / pi = 120.
      const double value = button == kConstrainOther ? remembered : PresetValue(torsion, button);
      win::SetDlgItemText(dialog, kConstrainValueField, FormatShortNumber(value * 180.0 / kPi));
    };
    switch (message) {
      case win::WM_INITDIALOG: {
        OpenBuildDialog(dialog, number);
        win::LimitDlgItemText(dialog, kConstrainValueField, 13);
        const ConstraintRecord* old = Existing(kind);
        int button = kConstrainComputed;
        if (old != nullptr) {
          // A record equal to a preset selects that preset and leaves the remembered Other value
          // alone; only a value that fits no preset replaces it.
          button = ButtonOfValue(torsion, old->value.real);
          if (button == kConstrainOther) remembered = old->value.real;
        }
        show(button);
        return 1;
      }
      case win::WM_COMMAND: {
        const int id = static_cast<int>(win::LowWord(w));
        const bool doubled = win::HighWord(w) == win::BN_DOUBLECLICKED;
        // The value field is 4102, just outside this range, so its own notifications fall through
        // to the `return 0` below.
        if (id >= kConstrainComputed && id <= kConstrainOther) {
          show(id);
          if (!doubled) return 1;
        } else if (id == win::IDCANCEL) {
          CloseBuildDialog(dialog, number, 0);
          return 1;
        } else if (id != win::IDOK) {
          return 0;
        }
        const bool computed = win::IsDlgButtonChecked(dialog, kConstrainComputed) == win::BST_CHECKED;
        double value = 0.0;
        // Presets also pass through the field's text and may come back slightly off, which
        // kMatchTolerance allows for at the next opening. A rejected entry keeps the dialog open
        // with the old constraint in place.
        if (!computed && !GetDialogItemAngle(dialog, &value, kConstrainValueField, -360.0, 360.0, true)) return 1;
        // Only Other updates the remembered value; a preset must not overwrite it.
        if (win::IsDlgButtonChecked(dialog, kConstrainOther) == win::BST_CHECKED) remembered = value;
        Replace(kind, computed ? nullptr : &value);
        NotifySelectionChanged(1);
        CloseBuildDialog(dialog, number, 1);
        return 1;
      }
      default: return 0;
    }
  };
}

// ---- Templates --------------------------------------------------------------------------------

void Radios(win::DialogTemplate* t, std::initializer_list<const char*> captions) {
  int i = 0;
  for (const char* caption : captions) {
    t->controls.push_back(
        win::TemplateControl(kConstrainComputed + i, win::ControlKind::RadioButton, caption, i, 0, i == 0));
    ++i;
  }
}

void RegisterConstraintTemplates() {
  win::DialogTemplate geometry{kConstrainGeometryDialog, "Constrain Geometry", {}};
  // Seven captions for codes 0 to 6. Their order must be that of the geometry codes, since the
  // dialog procedure turns the button offset straight into a code.
  Radios(&geometry, {"Co&mputed", "&Linear", "&Trigonal", "Tet&rahedral", "&Square Planar", "&Bipyramidal",
                     "Octa&hedral"});
  AddOkCancel(&geometry, 1);
  win::RegisterDialogTemplate(geometry);

  win::DialogTemplate length{kConstrainLengthDialog, "Constrain Bond Length", {}};
  // Two buttons take 4096 and 4097, which leaves 4098 free for the number field.
  Radios(&length, {"Com&puted ", "O&ther:"});
  length.controls.push_back(NumberField(kConstrainLengthField, 1, 1));
  AddOkCancel(&length, 2);
  win::RegisterDialogTemplate(length);

  win::DialogTemplate angle{kConstrainAngleDialog, "Constrain Bond Angle", {}};
  // Computed, the four presets in the order of PresetValue, then Other. A caption added or moved
  // here needs the same change in that table and in the button numbers.
  Radios(&angle, {"Co&mputed", "&Linear", "&Trigonal", "Tetra&hedral", "Ortho&gonal", "Othe&r"});
  angle.controls.push_back(NumberField(kConstrainValueField, 5, 1));
  AddOkCancel(&angle, 2);
  win::RegisterDialogTemplate(angle);

  win::DialogTemplate torsion{kConstrainTorsionDialog, "Constrain Bond Torsion", {}};
  Radios(&torsion, {"Com&puted", "&Trans", "Ci&s", "&Gauche+", "Gauc&he-", "Othe&r:"});
  torsion.controls.push_back(NumberField(kConstrainValueField, 5, 1));
  AddOkCancel(&torsion, 2);
  win::RegisterDialogTemplate(torsion);
}

// ---- Menu commands and items ------------------------------------------------------------------

void OpenConstraintDialog(const Kind& kind, int number, win::DialogProc proc) {
  // The dialog procedures don't check the selection again, so an unsuitable one has to be stopped
  // here.
  if (!Fits(kind, true)) RaiseError(kind.menuError);
  RunModalDialog(number, std::move(proc), 0);
}

// Whatever is not a length or angle item counts as a torsion, so callers must pass only constraint
// items.
const Kind& KindOfItem(int32_t item) {
  if (item == kItemConstrainBondLength || item == kItemUnconstrainBondLength) return kLength;
  if (item == kItemConstrainBondAngle || item == kItemUnconstrainBondAngle) return kAngle;
  return kTorsion;
}

// Setter of the three constraint variables: assigning one constrains the present selection, hidden
// atoms included, and replaces an earlier value.
void SetConstraintVariable(int32_t item, double value) {
  const Kind& kind = KindOfItem(item);
  if (!Fits(kind, false)) RaiseError(kind.itemError, GetItemName(item).c_str());
  Replace(kind, &value);
  NotifySelectionChanged(1);
}

void RemoveSelectionConstraintCommand(int32_t item) {
  // Needed because KindOfItem would take an unrelated item for a torsion.
  if (item != kItemUnconstrainBondLength && item != kItemUnconstrainBondAngle && item != kItemUnconstrainBondTorsion)
    return;
  const Kind& kind = KindOfItem(item);
  if (!Fits(kind, false)) RaiseError(kind.itemError, GetItemName(item).c_str());
  Replace(kind, nullptr);
}

// Sets the geometry by name on all visible selected atoms, where the menu command insists on
// exactly one.
void SetSelectedAtomsGeometry(int32_t item, const char* text) {
  std::string name = text != nullptr ? text : "";
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char above 127 can have. Only the given name is lowered, so it is compared with the list's
  // words as they are.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int code = -1;
  for (int i = 0; i <= kGeometryOctahedral; ++i)
    if (name == GetGeometryName(i)) code = i;
  // Both the name and the selection are checked before the first record is deleted, so an error
  // leaves the constraints as they were.
  if (code < 0) RaiseError(kErrUnknownGeometryName, GetItemName(item).c_str(), text != nullptr ? text : "");
  const std::vector<AtomNode*> atoms = SelectedAtoms(true);
  if (atoms.empty()) RaiseError(kErrNoAtomSelectedForCommand, GetItemName(item).c_str());
  for (AtomNode* atom : atoms) {
    if (ConstraintRecord* old = FindConstraint(kGeometryConstraint, atom)) DeleteConstraint(old);
    if (code != kGeometryComputed)
      CreateConstraint(kExactLevel, kUserSublevel, kGeometryConstraint, 0, CodeConstraintValue(code), atom);
  }
}

}  // namespace

void RegisterConstraintCommands() {
  RegisterConstraintTemplates();
  constexpr MenuBarMenu kBuild = MenuBarMenu::Build;
  RegisterMenuCommand({.id = kMenuBuildConstrainGeometry,
                       .caption = "Constrain &Geometry...",
                       .place = {kBuild, 3, 0},
                       .handler = [](int32_t) {
                         // Tested again here, so the handler does not depend on the enabled state
                         // having been current.
                         if (CountSelectedAtoms(true) != 1) RaiseError(kErrSelectAtomsForProperty);
                         RunModalDialog(kConstrainGeometryDialog, GeometryProc, 0);
                       },
                       .enabled = [] { return CountSelectedAtoms(true) == 1; }});
  RegisterMenuCommand({.id = kMenuBuildConstrainBondLength,
                       .caption = "Constra&in Bond Length...",
                       .place = {kBuild, 3, 1},
                       .handler = [](int32_t) { OpenConstraintDialog(kLength, kConstrainLengthDialog, LengthProc); },
                       .enabled = [] { return IsBondedSelectionOf(2); }});
  RegisterMenuCommand({.id = kMenuBuildConstrainBondAngle,
                       .caption = "Constrain Bond A&ngle...",
                       .place = {kBuild, 3, 2},
                       .handler = [](int32_t) {
                         OpenConstraintDialog(kAngle, kConstrainAngleDialog, AngleProc(false));
                       },
                       .enabled = [] { return IsBondedSelectionOf(3); }});
  RegisterMenuCommand({.id = kMenuBuildConstrainBondTorsion,
                       .caption = "Constrain Bond T&orsion...",
                       .place = {kBuild, 3, 3},
                       .handler = [](int32_t) {
                         OpenConstraintDialog(kTorsion, kConstrainTorsionDialog, AngleProc(true));
                       },
                       .enabled = [] { return IsBondedSelectionOf(4); }});
  for (int32_t item : {kItemUnconstrainBondLength, kItemUnconstrainBondAngle, kItemUnconstrainBondTorsion})
    RegisterCommand(item, kItemWritable, RemoveSelectionConstraintCommand);
  // The limits are those the dialogs enforce: 0 to 100 for lengths, -360 to 360 degrees for angles
  // and torsions.
  RegisterDoubleVariable(kItemConstrainBondLength, &ConstraintCommandsState().length, 0.0, 100.0, kItemWritable, 2, SetConstraintVariable);
  RegisterDoubleAngleVariable(kItemConstrainBondAngle, &ConstraintCommandsState().angle, -360.0, 360.0, kItemWritable, 0,
                              SetConstraintVariable);
  RegisterDoubleAngleVariable(kItemConstrainBondTorsion, &ConstraintCommandsState().torsion, -360.0, 360.0, kItemWritable, 0,
                              SetConstraintVariable);
  BindStringArgCommand(kItemConstrainGeometry, SetSelectedAtomsGeometry);
}

// Assigns in place, so the storage addresses given to the variable table stay valid. Constraint
// records are not touched.
void ResetConstraintCommands() { ConstraintCommandsState() = ConstraintCommandsData{}; }

}  // namespace building
