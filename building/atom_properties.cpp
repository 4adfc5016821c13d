/*
 * Edits to atom properties arrive by two routes: modal dialogs opened from the Build menu and
 * command-language items. Both collect their atoms through SelectedAtoms. The Store functions then
 * write types, charges, masses and labels, raise change flags and redraw if the matching label is
 * showing, while formal charges from either route go through SetAtomFormalCharge and its element
 * limits. One static state object holds the switches, the running formal-charge total and the last
 * command values. RegisterAtomPropertyCommands hands addresses inside that object to the variable
 * table, so the object must keep its place while the items are in use.
 */
#include "building/atom_properties.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "building/build_dialogs.h"
#include "building/element_table_dialog.h"
#include "command/atom_items.h"
#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/change_mask.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"

namespace building {

namespace win = platform::win;

namespace {

// Counts typed characters, not digits; the mass dialog uses the same limit as the charge dialog.
constexpr int kChargeFieldLimit = 13;
constexpr int kLabelFieldLimit = 30;
// Larger than the 30 characters the edit accepts, so reading the field back does not shorten a
// typed label.
constexpr size_t kLabelReadLimit = 256;

// The switches are int32_t rather than bool because the variable table and SetSwitch work through
// int32_t pointers to them.
struct AtomPropertiesData {
  int32_t allowIons = 0;
  int32_t explicitHydrogens = 0;
  int32_t constrainDrawing = 0;
  bool massesChanged = false;
  // Set by StoreCharge and cleared only by ResetAtomProperties. Copying formal charges into the
  // partial charges leaves it as it was.
  bool chargesSet = false;
  // A sum of differences kept by SetAtomFormalCharge, not a count over the atoms: setting one atom
  // from 0 to +2 and then to -1 adds 2 and then -3, leaving -1.
  int32_t formalChargeTotal = 0;
  // The commands' storage of their last value (the table wants a place).
  double chargeCommandValue = 0.0;
  int32_t formalChargeCommandValue = 0;
};

// Created on first use and never moved, which lets the registered items keep pointers to its
// fields.
AtomPropertiesData& AtomPropertiesState() {
  static AtomPropertiesData state;
  return state;
}

// The label mode is a value packed in some bits of the flags, so the mask must be applied before
// comparing. One matching atom is enough, and an empty list gives false.
bool ShowsLabel(const std::vector<AtomNode*>& atoms, int32_t mode) {
  for (const AtomNode* atom : atoms)
    if (static_cast<int32_t>(atom->flags & kAtomLabelModeMask) == mode) return true;
  return false;
}

// Spares a redraw when the changed property is not what the atoms display. Callers must store the
// new value first.
void RedrawWhenLabelled(const std::vector<AtomNode*>& atoms, int32_t mode) {
  if (ShowsLabel(atoms, mode)) RequestRedraw();
}

// Seven significant digits with trailing zeros dropped: 12.011 shows as "12.011", 1.0 as "1" and
// -0.12345678 as "-0.1234568". An untouched field therefore reads back as the rounded number, not
// the full stored double.
std::string FormatG(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

// ---- What the dialogs and commands store ------------------------------------------------------

void StoreType(const std::vector<AtomNode*>& atoms, int32_t index) {
  // The index is kept in eight bits, so callers must pass a value from 0 to 255. Both callers deal
  // with the negative result of a failed name lookup before they get here.
  for (AtomNode* atom : atoms) atom->typeIndex = static_cast<uint8_t>(index);
  RedrawWhenLabelled(atoms, kLabelType);
  AddChangeFlags(kChangeAtomTypes, 1);
}

void StoreCharge(const std::vector<AtomNode*>& atoms, double charge) {
  for (AtomNode* atom : atoms) atom->charge = charge;
  // Recorded even when the new charge equals the old one, since what counts is that the user
  // supplied it.
  AtomPropertiesState().chargesSet = true;
  RedrawWhenLabelled(atoms, kLabelCharge);
  AddChangeFlags(kChangeCharges, 1);
}

void StoreMass(const std::vector<AtomNode*>& atoms, double mass) {
  for (AtomNode* atom : atoms) {
    atom->mass = mass;
    // The atom is flagged as having its own mass only when the value differs from the element's
    // table mass. The comparison is exact, so a rounded entry counts as different. An element
    // without a record stores the mass but gets no flag.
    const ElementRecord* element = GetElementRecord(atom->element);
    if (element != nullptr && element->mass != mass) atom->flags |= kAtomMassSet;
  }
  RedrawWhenLabelled(atoms, kLabelMass);
  AddChangeFlags(kChangeMasses, 1);
  // Stays up until a caller clears it through SetMassesChanged or the module is reset.
  AtomPropertiesState().massesChanged = true;
}

void StoreCustomLabel(const std::vector<AtomNode*>& atoms, const std::string& text) {
  // The text goes through SetAtomCustomLabel instead of a direct field write, the counterpart of
  // the GetAtomCustomLabel call that fills the dialog.
  for (AtomNode* atom : atoms) SetAtomCustomLabel(atom, text.c_str());
  RedrawWhenLabelled(atoms, kLabelCustom);
  AddChangeFlags(kChangeCharges, 1);
}

// ---- Set Atom Type ----------------------------------------------------------------------------

intptr_t SetAtomTypeProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  switch (message) {
    case win::WM_INITDIALOG: {
      OpenBuildDialog(dialog, kSetAtomTypeDialog);
      const AtomTypeTable& table = GetAtomTypeTable(GetCurrentForceField());
      // Rows carry a trailing space. The comparison below adds the same space and the OK branch
      // removes it again, so all three places must change together.
      for (const std::string& name : table.names) win::ListAddItem(dialog, kAtomTypeList, name + " ");
      const std::vector<AtomNode*> atoms = SelectedAtoms(true);
      int chosen = 0;
      // Only a single atom has one current type to preselect; with several atoms, or an unknown
      // type name, the first row is chosen.
      if (atoms.size() == 1) {
        const std::string current = GetAtomTypeName(GetCurrentForceField(), atoms[0]->typeIndex) + " ";
        for (size_t i = 0; i < table.names.size(); ++i)
          if (table.names[i] + " " == current) chosen = static_cast<int>(i);
      }
      // An empty type table leaves the list without a selection, and OK then ends in the warning
      // below.
      if (win::ListGetCount(dialog, kAtomTypeList) > 0) win::ListSetSelection(dialog, kAtomTypeList, chosen);
      return 1;
    }
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      // The low word of the parameter is the control and the high word its notification code, so a
      // double click on a row acts as OK while a plain click does nothing here.
      const bool listDoubleClick = id == kAtomTypeList && win::HighWord(w) == win::LBN_DBLCLK;
      if (id == win::IDOK || listDoubleClick) {
        const int index = win::ListGetSelection(dialog, kAtomTypeList);
        // The dialog stays open with the focus on the list, so the user can choose and press OK
        // again.
        if (index < 0) {
          ShowWarning(kWarnNoAtomTypeChosen);
          win::FocusDlgItem(dialog, kAtomTypeList);
          return 1;
        }
        std::string name = win::ListGetItemText(dialog, kAtomTypeList, index);
        // Drops the space added when the list was filled; the name would not match the table
        // otherwise.
        if (!name.empty()) name.pop_back();
        // The type index is found from the name, so the row number is never stored as a type.
        const int32_t type = FindAtomTypeIndex(GetCurrentForceField(), name.c_str());
        // A name the current force field does not know falls back to type 0 instead of passing a
        // negative index on to the 8-bit field.
        StoreType(SelectedAtoms(true), type < 0 ? 0 : type);
        CloseBuildDialog(dialog, kSetAtomTypeDialog, 1);
        return 1;
      }
      if (id == win::IDCANCEL) {
        CloseBuildDialog(dialog, kSetAtomTypeDialog, 0);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// ---- Set Atom Charge, Set Atom Mass, Set Custom Label -----------------------------------------

// The one-field dialogs: an edit that opens with the single selected atom's
// value and applies the value read to every selected atom.
struct OneFieldDialog {
  int number;
  int field;
  int limit;
  // Called only when exactly one atom is selected, so it may rely on a non-null atom.
  std::string (*shown)(const AtomNode* atom);
  // Reads the field and applies it; false keeps the dialog open.
  bool (*apply)(win::WindowHandle dialog);
};

bool ApplyCharge(win::WindowHandle dialog) {
  double charge = 0.0;
  // The same range, -100 to 100, is given to the charge command item at registration; change both
  // together. A failed read stores nothing and keeps the dialog open.
  if (!GetDialogItemDouble(dialog, &charge, kAtomChargeField, -100.0, 100.0, 0, true)) return false;
  StoreCharge(SelectedAtoms(true), charge);
  return true;
}

bool ApplyMass(win::WindowHandle dialog) {
  double mass = 0.0;
  // Masses have no command item here, so this is the one place that limits them, to 0 through
  // 1000.
  if (!GetDialogItemDouble(dialog, &mass, kAtomMassField, 0.0, 1000.0, 0, true)) return false;
  StoreMass(SelectedAtoms(true), mass);
  return true;
}

bool ApplyLabel(win::WindowHandle dialog) {
  // The text is not checked, so an empty field is passed on as an empty label and the dialog
  // always closes.
  StoreCustomLabel(SelectedAtoms(true), win::GetDlgItemText(dialog, kCustomLabelField, kLabelReadLimit));
  return true;
}

// These descriptors live at namespace scope because OneFieldProc keeps a reference to them for as
// long as the dialog runs.
const OneFieldDialog kChargeDialog{kSetAtomChargeDialog, kAtomChargeField, kChargeFieldLimit,
                                   [](const AtomNode* a) { return FormatG(a->charge); }, ApplyCharge};
const OneFieldDialog kMassDialog{kSetAtomMassDialog, kAtomMassField, kChargeFieldLimit,
                                 [](const AtomNode* a) { return FormatG(a->mass); }, ApplyMass};
const OneFieldDialog kLabelDialog{kSetCustomLabelDialog, kCustomLabelField, kLabelFieldLimit,
                                  [](const AtomNode* a) { return GetAtomCustomLabel(a); }, ApplyLabel};

// Builds a dialog procedure from a descriptor. The descriptor is captured by reference, so passing
// a temporary would leave the procedure with a dangling reference.
win::DialogProc OneFieldProc(const OneFieldDialog& d) {
  return [&d](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    switch (message) {
      case win::WM_INITDIALOG: {
        OpenBuildDialog(dialog, d.number);
        win::LimitDlgItemText(dialog, d.field, d.limit);
        const std::vector<AtomNode*> atoms = SelectedAtoms(true);
        // With several atoms the field starts empty, because their values may differ and showing
        // one of them would mislead.
        win::SetDlgItemText(dialog, d.field, atoms.size() == 1 ? d.shown(atoms[0]) : std::string());
        return 1;
      }
      case win::WM_COMMAND: {
        const int id = static_cast<int>(win::LowWord(w));
        if (id == win::IDOK) {
          // OK is reported as handled even when the value was refused; the dialog then simply
          // stays open.
          if (d.apply(dialog)) CloseBuildDialog(dialog, d.number, 1);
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

// ---- Set Formal Charge -------------------------------------------------------------------------

intptr_t SetFormalChargeProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  switch (message) {
    case win::WM_INITDIALOG:
      OpenBuildDialog(dialog, kSetFormalChargeDialog);
      // The dialog opens on neutral whatever charge the atom carries, so pressing OK at once sets
      // the charge to 0.
      win::CheckRadioButton(dialog, kFormalChargeNeutral, kFormalChargeLast, kFormalChargeNeutral);
      return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      // A double click on any of the seven buttons counts as choosing it and pressing OK.
      const bool pressed = id >= kFormalChargeNeutral && id <= kFormalChargeLast &&
                           win::HighWord(w) == win::BN_DOUBLECLICKED;
      if (id == win::IDOK || pressed) {
        // Neutral is the fallback if no button reports itself checked.
        int checked = kFormalChargeNeutral;
        for (int b = kFormalChargeNeutral; b <= kFormalChargeLast; ++b)
          if (win::IsDlgButtonChecked(dialog, b) == win::BST_CHECKED) checked = b;
        const std::vector<AtomNode*> atoms = SelectedAtoms(true);
        // A charge the element cannot carry is refused and the dialog stays.
        if (RaisedInFrame([&] {
              // The menu command admits exactly one selected atom, so the first is the one meant.
              // The empty test covers a selection that has gone by the time OK is pressed.
              if (!atoms.empty()) SetAtomFormalCharge(FormalChargeOfButton(checked), atoms[0]);
            }) != 0)
          return 1;
        // Reached only after the charge was accepted; a refused one has already returned with the
        // dialog open.
        NotifySelectionChanged(1);
        CloseBuildDialog(dialog, kSetFormalChargeDialog, 1);
        return 1;
      }
      if (id == win::IDCANCEL) {
        CloseBuildDialog(dialog, kSetFormalChargeDialog, 0);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// ---- Templates --------------------------------------------------------------------------------

void RegisterAtomPropertiesTemplates() {
  {
    win::DialogTemplate t{kSetAtomTypeDialog, "Set Atom Type", {}};
    win::ControlTemplate list = win::TemplateControl(kAtomTypeList, win::ControlKind::ListBox, "", 0, 0);
    list.rowSpan = 4;
    t.controls.push_back(list);
    AddOkCancel(&t, 1);
    win::RegisterDialogTemplate(t);
  }
  // Charge, mass and label share one layout: a static text with id 0 and an edit whose id must
  // equal the field in the matching OneFieldDialog.
  auto field = [](int number, const char* caption, const char* label, int id) {
    win::DialogTemplate t{number, caption, {}};
    t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, label, 0, 0));
    t.controls.push_back(win::TemplateControl(id, win::ControlKind::Edit, "", 0, 1));
    AddOkCancel(&t, 2);
    win::RegisterDialogTemplate(t);
  };
  field(kSetAtomChargeDialog, "Set Atom Charge", "&Charge:", kAtomChargeField);
  field(kSetAtomMassDialog, "Set Atom Mass", "&Mass:", kAtomMassField);
  field(kSetCustomLabelDialog, "Set Custom Label", "&Label:", kCustomLabelField);
  win::DialogTemplate t{kSetFormalChargeDialog, "Set Formal Charge", {}};
  // The order is fixed by the button codes: caption i belongs to button 4096 + i, and
  // FormalChargeOfButton works out the charge from that position. Reordering the captions alone
  // would set the wrong charge.
  const char* captions[] = {"0 - &Neutral", "+&1", "-1", "+&2", "-2", "+&3", "-3"};
  for (int i = 0; i < 7; ++i)
    t.controls.push_back(
        win::TemplateControl(kFormalChargeNeutral + i, win::ControlKind::RadioButton, captions[i], i, 0, i == 0));
  AddOkCancel(&t, 1);
  win::RegisterDialogTemplate(t);
}

// ---- Menu commands ---------------------------------------------------------------------------

// Opens a property dialog once the selection fits: `exactlyOne` or at least one.
void OpenPropertyDialog(int number, win::DialogProc proc, bool exactlyOne) {
  // Repeats the test behind the menu item's enabled state. With exactlyOne a count of 2 is an
  // error; without it only 0 is. RaiseError must not return, or the dialog would open anyway.
  const int32_t count = CountSelectedAtoms(true);
  if (exactlyOne ? count != 1 : count < 1) RaiseError(kErrSelectAtomsForProperty);
  RunModalDialog(number, std::move(proc), 0);
}

// ---- Command-language forms ----------------------------------------------------------------

std::vector<AtomNode*> SelectedForCommand(int32_t item) {
  // Turns an empty selection into an error naming the command, so the callers below can count on
  // at least one atom.
  std::vector<AtomNode*> atoms = SelectedAtoms(true);
  if (atoms.empty()) RaiseError(kErrNoAtomSelectedForCommand, GetItemName(item).c_str());
  return atoms;
}

void SetSelectedAtomsType(int32_t item, const char* text) {
  // A null argument is treated as an empty name and goes through the same lookup.
  std::string name = text != nullptr ? text : "";
  // Names are looked up in upper case, so "ca" finds CA. The cast to unsigned char is needed
  // because std::toupper is undefined for negative values other than EOF.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const int32_t type = FindAtomTypeIndex(GetCurrentForceField(), name.c_str());
  // The name is checked before the selection, so an unknown type is reported even when no atom is
  // selected.
  if (type < 0) RaiseError(kErrUnknownAtomType, GetItemName(item).c_str(), name.c_str());
  StoreType(SelectedForCommand(item), type);
}

void SetSelectionChargeVariable(int32_t item, double value) {
  // The selection is checked first; if that raises, neither the atoms nor the remembered command
  // value change.
  StoreCharge(SelectedForCommand(item), value);
  AtomPropertiesState().chargeCommandValue = value;
}

void SetSelectionFormalChargeVariable(int32_t item, int32_t value) {
  const std::vector<AtomNode*> atoms = SelectedForCommand(item);
  // Every atom is checked before any is changed: all or none.
  for (AtomNode* atom : atoms) {
    // For -3 on a carbon and an oxygen, carbon (4 valence electrons, -4 to 4) would accept but
    // oxygen (6, -2 to 6) refuses, so the error comes before either atom is touched.
    int32_t lowest = 0, highest = 0;
    FormalChargeLimits(atom->element, &lowest, &highest);
    if (value < lowest || value > highest)
      RaiseError(kErrFormalChargeLimit, value, GetElementSymbol(atom->element), lowest, highest);
  }
  // SetAtomFormalCharge repeats the limit check, which cannot fail now, and keeps the running
  // total in step.
  for (AtomNode* atom : atoms) SetAtomFormalCharge(value, atom);
  AtomPropertiesState().formalChargeCommandValue = value;
}

void CopyFormalChargesCommand(int32_t) {
  // Works on all atoms in the workspace, not on the selection.
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  bool changed = false;
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    // The comparison must come before the assignment, which would otherwise make the two values
    // equal and hide the change.
    if (atom->charge != atom->formalCharge) changed = true;
    atom->charge = atom->formalCharge;
  }
  // The change flag is raised only if some atom really got a new charge; the redraw is requested
  // either way.
  if (changed) AddChangeFlags(kChangeCharges, 1);
  RequestRedraw();
}

void SetSwitch(int32_t item, int32_t value, int32_t* storage) {
  // Any nonzero value becomes 1, so setting 5 on a switch that already holds 1 is no change and
  // announces nothing.
  const int32_t on = value != 0 ? 1 : 0;
  if (on == *storage) return;
  *storage = on;
  // Sent after the value is stored, so a listener that reads the variable sees the new state.
  NotifyStateVariableChanged(item);
}

}  // namespace

// Without a current selection the result is empty, not an error. The vector holds borrowed
// pointers to the atoms and owns none of them.
std::vector<AtomNode*> SelectedAtoms(bool visibleOnly) {
  std::vector<AtomNode*> atoms;
  const NamedSelection* list = GetCurrentSelection();
  if (list == nullptr) return atoms;
  for (int32_t i = 0; i < list->count; ++i) {
    AtomNode* atom = list->atoms[i];
    // Null entries are skipped, so callers may dereference each result, and the vector can be
    // shorter than the list's count.
    if (atom == nullptr || (visibleOnly && IsHiddenUnitedHydrogen(atom))) continue;
    atoms.push_back(atom);
  }
  return atoms;
}

void FormalChargeLimits(int32_t element, int32_t* lowest, int32_t* highest) {
  const ElementRecord* row = GetElementRecord(element);
  *lowest = 0;
  *highest = 0;
  // An unknown element and element 0 keep the limits 0 and 0, so only a neutral charge passes.
  if (row == nullptr || element == 0) return;
  const int32_t electrons = row->valenceElectrons;
  // The shell holds 2 electrons up to helium, 18 when the element has more than 8 valence
  // electrons and 8 otherwise. Oxygen with 6 gets -2 to +6, and hydrogen with 1 gets -1 to +1.
  const int32_t shell = element <= 2 ? 2 : (electrons > 8 ? 18 : 8);
  *highest = electrons;
  *lowest = -(shell - electrons);
}

void SetAtomFormalCharge(int32_t charge, AtomNode* atom) {
  int32_t lowest = 0, highest = 0;
  FormalChargeLimits(atom->element, &lowest, &highest);
  if (charge < lowest || charge > highest)
    RaiseError(kErrFormalChargeLimit, charge, GetElementSymbol(atom->element), lowest, highest);
  // An unchanged charge returns before the change flag, so repeating a value does not mark the
  // charges as altered.
  if (charge == atom->formalCharge) return;
  // Must run before the assignment below, since the difference needs the old charge.
  AtomPropertiesState().formalChargeTotal += charge - atom->formalCharge;
  atom->formalCharge = charge;
  AddChangeFlags(kChangeCharges, 1);
}

int32_t GetFormalChargeTotal() { return AtomPropertiesState().formalChargeTotal; }
bool GetMassesChanged() { return AtomPropertiesState().massesChanged; }
void SetMassesChanged(bool changed) { AtomPropertiesState().massesChanged = changed; }
bool AreUserChargesSet() { return AtomPropertiesState().chargesSet; }
bool GetAllowIons() { return AtomPropertiesState().allowIons != 0; }
bool GetExplicitHydrogens() { return AtomPropertiesState().explicitHydrogens != 0; }

void SetAllowIonsVariable(int32_t item, int32_t value) {
  // The Element Table is brought up to date even when the value is unchanged; SetSwitch then
  // decides whether anything is stored and announced.
  ShowAllowIonsInElementTable(value != 0);
  SetSwitch(item, value, &AtomPropertiesState().allowIons);
}

int32_t FormalChargeOfButton(int button) {
  // Pairs of buttons share one magnitude through integer division: 4097 and 4098 give 2 / 2 and 3
  // / 2, both 1. The second of a pair sits at 4096 + 2b and is the negative one, so 4098 gives -1,
  // while 4096 gives 0.
  const int b = (button - (kFormalChargeNeutral - 1)) / 2;
  return button == kFormalChargeNeutral + 2 * b ? -b : b;
}

namespace {

bool SomeAtomSelected() { return CountSelectedAtoms(true) > 0; }

// Goes through the item's registered setter instead of flipping the field, so the Element Table
// and listeners follow a menu click as they follow a command.
void ToggleSwitchItem(int32_t item) { SetVariableFromBoolean(item, GetBooleanVariable(item) ? 0 : 1); }

}  // namespace

// The templates are registered before the commands that open them. The variables bound at the end
// are the ones the toggles above act on.
void RegisterAtomPropertyCommands() {
  RegisterAtomPropertiesTemplates();
  constexpr MenuBarMenu kBuild = MenuBarMenu::Build;
  // The drawing switches: each toggles its item through the command language,
  // so the change is announced.
  RegisterMenuCommand({.id = kMenuBuildExplicitHydrogens,
                       .caption = "&Explicit Hydrogens",
                       .place = {kBuild, 0, 1},
                       .handler = [](int32_t) { ToggleSwitchItem(kItemExplicitHydrogens); },
                       .checked = [] { return AtomPropertiesState().explicitHydrogens != 0; }});
  RegisterMenuCommand({.id = kMenuBuildAllowArbitraryValence,
                       .caption = "Allo&w Arbitrary Valence",
                       .place = {kBuild, 0, 2},
                       .handler = [](int32_t) { ToggleSwitchItem(kItemAllowIons); },
                       .checked = [] { return AtomPropertiesState().allowIons != 0; }});
  RegisterMenuCommand({.id = kMenuBuildConstrainLengthAndAngles,
                       .caption = "Constrain Length and &Angles",
                       .place = {kBuild, 0, 3},
                       .handler = [](int32_t) { ToggleSwitchItem(kItemConstrainDrawing); },
                       .checked = [] { return AtomPropertiesState().constrainDrawing != 0; }});
  // The property dialogs of the selected atoms.
  RegisterMenuCommand({.id = kMenuBuildSetAtomType,
                       .caption = "Set Atom T&ype...",
                       .place = {kBuild, 4, 0},
                       .handler = [](int32_t) { OpenPropertyDialog(kSetAtomTypeDialog, SetAtomTypeProc, false); },
                       .enabled = SomeAtomSelected});
  RegisterMenuCommand({.id = kMenuBuildSetCharge,
                       .caption = "Set &Charge...",
                       .place = {kBuild, 4, 1},
                       .handler = [](int32_t) {
                         OpenPropertyDialog(kSetAtomChargeDialog, OneFieldProc(kChargeDialog), false);
                       },
                       .enabled = SomeAtomSelected});
  RegisterMenuCommand({.id = kMenuBuildSetFormalCharge,
                       .caption = "Set &Formal Charge...",
                       .place = {kBuild, 4, 2},
                       .handler = [](int32_t) { OpenPropertyDialog(kSetFormalChargeDialog, SetFormalChargeProc, true); },
                       .enabled = [] { return CountSelectedAtoms(true) == 1; }});
  RegisterMenuCommand({.id = kMenuBuildSetMass,
                       .caption = "Set Ma&ss...",
                       .place = {kBuild, 4, 3},
                       .handler = [](int32_t) {
                         OpenPropertyDialog(kSetAtomMassDialog, OneFieldProc(kMassDialog), false);
                       },
                       .enabled = SomeAtomSelected});
  RegisterMenuCommand({.id = kMenuBuildSetCustomLabel,
                       .caption = "Set Custom La&bel...",
                       .place = {kBuild, 4, 4},
                       .handler = [](int32_t) {
                         OpenPropertyDialog(kSetCustomLabelDialog, OneFieldProc(kLabelDialog), false);
                       },
                       .enabled = SomeAtomSelected});

  BindArglessCommand(kItemSetAtomChargesFromFormal, CopyFormalChargesCommand);
  RegisterDoubleVariable(kItemSetAtomCharge, &AtomPropertiesState().chargeCommandValue, -100.0, 100.0, kItemWritable, 0,
                         SetSelectionChargeVariable);
  BindStringArgCommand(kItemSetAtomType, SetSelectedAtomsType);
  // The table admits -3 to 3, the same span as the dialog's buttons; the setter then narrows it
  // for each atom's element.
  RegisterLongIntegerVariable(kItemSetFormalCharge, &AtomPropertiesState().formalChargeCommandValue, -3, 3, kItemWritable,
                              SetSelectionFormalChargeVariable);
  // The three building switches share these flags, so they behave alike in the variable table.
  const uint16_t switchFlags = kItemFactoryValue | kItemWritable | kItemVariable;
  RegisterBooleanVariable(kItemAllowIons, &AtomPropertiesState().allowIons, switchFlags, SetAllowIonsVariable);
  RegisterBooleanVariable(kItemExplicitHydrogens, &AtomPropertiesState().explicitHydrogens, switchFlags, [](int32_t item, int32_t v) {
    ShowExplicitHydrogensInElementTable(v != 0);
    SetSwitch(item, v, &AtomPropertiesState().explicitHydrogens);
  });
  RegisterBooleanVariable(kItemConstrainDrawing, &AtomPropertiesState().constrainDrawing, switchFlags,
                          [](int32_t item, int32_t v) { SetSwitch(item, v, &AtomPropertiesState().constrainDrawing); });
}

// Assigns over the existing object, so pointers held by the variable table stay valid. No change
// is announced, and atoms keep their values.
void ResetAtomProperties() { AtomPropertiesState() = AtomPropertiesData{}; }

}  // namespace building
