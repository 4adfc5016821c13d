// Setup > Molecular Mechanics...: the force field, its options (dielectric,
// 1-4 scale factors, non-bonded cut-offs) and the energy components.
#include <string>
#include <utility>

#include "building/build_dialogs.h"
#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/options/option_roles.h"
#include "compute/options/option_state.h"
#include "compute/setup/setup_dialogs.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/selections.h"
#include "forcefield/atom_typing.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/template_controls.h"

namespace compute {

namespace win = platform::win;

namespace {

// Upper bound handed to the radius reads. The limits that matter in practice are the checks in
// ApplyOptions: outer above 0 and, for a switched cut-off, inner below outer.
constexpr double kRadiusLimit = 1e10;

// Choices that live across the force-field dialog and the options dialog it opens. They are
// working values: the options of the program change only when OK is accepted.
struct MechanicsDialogState {
  int32_t chosen = 0;        // the force field chosen in the dialog
  int32_t amberVersion = 1;  // 1 or 4
  int32_t bioVersion = 2;    // 2 or 5
  int32_t cutoffType = 0;    // while the options are open
};

// One instance serves all the dialogs. ForceFieldProc refreshes the first three members when it
// opens and OptionsProc refreshes cutoffType, so values left from an earlier, cancelled dialog are
// not reused.
MechanicsDialogState& MechanicsDialogsState() {
  static MechanicsDialogState state;
  return state;
}


void ShowMechanicsNumber(win::WindowHandle dialog, int id, double value) {
  win::SetDlgItemText(dialog, id, FormatShortNumber(value));
  LimitDialogItemText(dialog, id, 13);
}

// The preferred version of a family when the current force field is not of it.
int32_t Version(int32_t current, int32_t base, int32_t later) {
  // A current force field of the family keeps its own version. Otherwise the parameter version
  // item of the base kind decides: below 3 gives the base kind, 3 or more the later one.
  if (current == base || current == later) return current;
  return GetParameterVersionItem(base) < 3 ? base : later;
}

// ---- Components -----------------------------------------------------------------------------------

intptr_t ComponentsProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  // A reference to the live flags, not a copy. Cancel leaves them alone because the only
  // assignment is in the OK branch.
  int32_t& flags = Options().run.mechanicsComponentFlags;
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, kComponentsDialog);
    for (int bit = 0; bit < kComponentBoxes; ++bit)
      win::CheckDlgButton(dialog, kFirstComponentBox + bit, (flags >> bit) & 1 ? win::BST_CHECKED : win::BST_UNCHECKED);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  if (id == win::IDOK) {
    // Clears just the bits that have a box and keeps the higher ones. With 6 boxes the mask is
    // 0x3F, so flags of 0x45 start from 0x40 before the ticked boxes are added.
    int32_t bits = flags & ~((1 << kComponentBoxes) - 1);
    for (int bit = 0; bit < kComponentBoxes; ++bit)
      if (IsButtonChecked(dialog, kFirstComponentBox + bit)) bits |= 1 << bit;
    flags = bits;
  }
  // OK arrives here after storing its bits, so both buttons share one way out and the id tells the
  // caller which was pressed.
  if (id == win::IDOK || id == win::IDCANCEL) {
    CloseBuildDialog(dialog, kComponentsDialog, id);
    return 1;
  }
  return 0;
}

// ---- Force-field options --------------------------------------------------------------------------

// Outer radius for switched and shifted cut-offs, inner only for switched;
// a field switched off shows nothing.
void ShowCutoffFields(win::WindowHandle dialog, int32_t type) {
  // The type is the offset of the pressed button: 0 none, 1 switched, 2 shifted.
  const auto& f = Options().forceField;
  const bool outer = type == 1 || type == 2;
  const bool inner = type == 1;
  // The two bare numbers are the label and the unit beside the field; they are greyed together
  // with it.
  for (int id : {kOuterRadius, 4112, 4113}) win::EnableDlgItem(dialog, id, outer);
  for (int id : {kInnerRadius, 4114, 4115}) win::EnableDlgItem(dialog, id, inner);
  if (outer) {
    // Filled only when empty, so a radius typed by the user survives a change between switched and
    // shifted. Choosing none clears the field, and the next change back shows the stored radius
    // again.
    if (win::GetDlgItemText(dialog, kOuterRadius).empty()) ShowMechanicsNumber(dialog, kOuterRadius, f.outerCutoff);
  } else {
    win::SetDlgItemText(dialog, kOuterRadius, "");
  }
  if (inner) {
    // The inner radius is lost from the field on a change to shifted as well, since only the
    // switched type uses it.
    if (win::GetDlgItemText(dialog, kInnerRadius).empty()) ShowMechanicsNumber(dialog, kInnerRadius, f.innerCutoff);
  } else {
    win::SetDlgItemText(dialog, kInnerRadius, "");
  }
}

// Returns false so that a failed check in ApplyOptions can warn, put the focus on the field and
// leave in one statement.
bool Refuse(win::WindowHandle dialog, int field, int32_t message) {
  ShowWarning(message);
  FocusDialogItem(dialog, field);
  return false;
}

// Reads and checks every field in the dialog's order; stores only when all
// are accepted.
bool ApplyOptions(win::WindowHandle dialog, int32_t field) {
  // The type comes from the dialog state, where the radio buttons put it, not from the stored
  // options, which still hold the old one.
  const int32_t type = MechanicsDialogsState().cutoffType;
  double scale = 1, electrostatic = 1, vdw = 1;
  // The Orvel dialog has no dielectric or 1-4 fields, so reading them there would ask for controls
  // its template lacks.
  if (field != kForceFieldOrvel) {
    // The dielectric scale must lie in 1 to 1000 and the 1-4 factors in 0 to 1. The first refusal
    // ends the chain, so one bad field is reported at a time.
    if (!GetDialogItemDouble(dialog, &scale, kDielectricScale, 1, 1000, 0, true) ||
        !GetDialogItemDouble(dialog, &electrostatic, kElectrostatic14Scale, 0, 1, 0, true) ||
        !GetDialogItemDouble(dialog, &vdw, kVdw14Scale, 0, 1, 0, true))
      return false;
  }
  // Radii the chosen type does not use keep their stored values and are written back unchanged, so
  // choosing none does not forget them.
  double inner = Options().forceField.innerCutoff;
  double outer = Options().forceField.outerCutoff;
  if (type == 1 && !GetDialogItemDouble(dialog, &inner, kInnerRadius, 0, kRadiusLimit, 1, true)) return false;
  if (type == 1 || type == 2) {
    if (!GetDialogItemDouble(dialog, &outer, kOuterRadius, 0, kRadiusLimit, 1, true)) return false;
    // The range above admits 0, so zero needs a refusal of its own. Written as a negated
    // comparison it also refuses a value that is not a number.
    if (!(outer > 0)) return Refuse(dialog, kOuterRadius, kWarnRadiusNotPositive);
  }
  if (type == 1) {
    if (inner < 0) return Refuse(dialog, kInnerRadius, kWarnRadiusNotPositive);
    // Equal radii are refused too: inner 10 with outer 10 fails, inner 9.9 passes.
    if (!(inner < outer)) return Refuse(dialog, kInnerRadius, kWarnInnerRadiusNotBelowOuter);
  }
  // Without a settings record for the force field the values read above are dropped, but the
  // cut-offs below are still stored.
  if (ParameterSetSettings* settings = GetCurrentParameterSetSettings(field)) {
    // A copy of the old values is needed because the fields are overwritten before the comparisons
    // that decide which items to announce.
    const ParameterSetSettings before = *settings;
    if (field == kForceFieldOrvel) {
      // When the dialog opens, OptionsProc tests only for bond dipoles, so a stored 13 shows as
      // atomic charges.
      settings->electrostatics = IsButtonChecked(dialog, kBondDipolesButton) ? kElectrostaticsBondDipoles : 13;
      NotifyStateVariableChanged(kItemOrvelElectrostaticsKind);
    } else {
      settings->optionInt = IsButtonChecked(dialog, kDielectricDistanceButton) ? kDielectricDistanceDepend : kDielectricConstant;
      settings->optionA = scale;
      settings->optionB = electrostatic;
      settings->optionC = vdw;
      // The force-field value items list these values.
      const std::pair<bool, int32_t> changes[] = {
          {before.optionInt != settings->optionInt, kItemDielectricKinds},
          {before.optionA != scale, kItemDielectricScaleFactors},
          {before.optionB != electrostatic, kItemElectrostatic14ScaleFactors},
          {before.optionC != vdw, kItemVdw14ScaleFactors},
      };
      // Announced after all four values are in place, so whoever reacts to the first item already
      // finds the others updated.
      for (const auto& [changed, item] : changes)
        if (changed) NotifyStateVariableChanged(item);
    }
  }
  SetCutoffType(type);
  // Stored in the order that keeps inner below outer at every step.
  if (inner < Options().forceField.outerCutoff) {
    // Stored radii of 10 and 14 with new ones of 4 and 8: 4 is below 14, so inner drops to 4 first
    // and outer can then follow to 8.
    SetInnerCutoff(inner);
    SetOuterCutoff(outer);
  } else {
    // Stored radii of 10 and 14 with new ones of 16 and 20: 16 is not below 14, so outer has to
    // rise to 20 before inner moves to 16.
    SetOuterCutoff(outer);
    SetInnerCutoff(inner);
  }
  return true;
}

// Serves both options dialogs. The force field chosen in the parent dialog, which need not be the
// current one, decides which controls exist and which dialog number is opened and closed.
intptr_t OptionsProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  const int32_t field = MechanicsDialogsState().chosen;
  const int number = field == kForceFieldOrvel ? kOrvelOptionsDialog : kForceFieldOptionsDialog;
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, number);
    const auto& f = Options().forceField;
    // Working copy for the radio buttons; the stored type changes only in ApplyOptions, so Cancel
    // needs no undo.
    MechanicsDialogsState().cutoffType = f.cutoffType;
    const ParameterSetSettings* settings = GetCurrentParameterSetSettings(field);
    if (field == kForceFieldOrvel) {
      const bool dipoles = settings == nullptr || settings->electrostatics == kElectrostaticsBondDipoles;
      win::CheckRadioButton(dialog, kBondDipolesButton, kAtomicChargesButton,
                            dipoles ? kBondDipolesButton : kAtomicChargesButton);
    } else {
      // Any stored kind other than constant shows as distance dependent. With no settings record
      // the dialog falls back to constant and to factors of 1.
      const bool distance = settings != nullptr && settings->optionInt != kDielectricConstant;
      ShowMechanicsNumber(dialog, kDielectricScale, settings != nullptr ? settings->optionA : 1);
      ShowMechanicsNumber(dialog, kElectrostatic14Scale, settings != nullptr ? settings->optionB : 1);
      ShowMechanicsNumber(dialog, kVdw14Scale, settings != nullptr ? settings->optionC : 1);
      const int32_t base = BaseForceFieldKind(field);
      // For this family the van der Waals factor is fixed at 1: the stored value just shown is
      // replaced and the field and its label are greyed. ApplyOptions still reads the field on OK,
      // so it must hold a number.
      if (base == kForceFieldBio) {
        ShowMechanicsNumber(dialog, kVdw14Scale, 1);
        win::EnableDlgItem(dialog, kVdw14Scale, false);
        win::EnableDlgItem(dialog, 4105, false);
      }
      // OPLS allows only the constant dielectric. The constant button is pressed even when
      // distance dependence is stored, and OK then stores constant.
      const bool opls = base == kForceFieldOpls;
      win::EnableDlgItem(dialog, kDielectricDistanceButton, !opls);
      win::CheckRadioButton(dialog, kDielectricConstantButton, kDielectricDistanceButton,
                            distance && !opls ? kDielectricDistanceButton : kDielectricConstantButton);
    }
    win::CheckRadioButton(dialog, kCutoffNoneButton, kCutoffNoneButton + 2, kCutoffNoneButton + MechanicsDialogsState().cutoffType);
    ShowCutoffFields(dialog, MechanicsDialogsState().cutoffType);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  if (id >= kCutoffNoneButton && id <= kCutoffNoneButton + 2) {
    // A double click counts as OK. It returns before cutoffType is set, relying on the first click
    // of the pair to have set it.
    if (win::HighWord(w) == win::BN_DOUBLECLICKED) return OptionsProc(dialog, message, win::IDOK, 0);
    MechanicsDialogsState().cutoffType = id - kCutoffNoneButton;
    ShowCutoffFields(dialog, MechanicsDialogsState().cutoffType);
    return 1;
  }
  if (id == win::IDOK) {
    // After a refusal the dialog stays open with the focus on the refused field; the message still
    // counts as handled.
    if (ApplyOptions(dialog, field)) CloseBuildDialog(dialog, number, win::IDOK);
    return 1;
  }
  if (id == win::IDCANCEL) {
    CloseBuildDialog(dialog, number, win::IDCANCEL);
    return 1;
  }
  return 0;
}

// ---- The force field --------------------------------------------------------------------------------

int ButtonOf(int32_t field) {
  // The later versions have no button of their own and press that of their family. The other kinds
  // are their own offset from the first button.
  if (field == kForceFieldAmber94) return kForceFieldOrvelButton + kForceFieldAmber;
  if (field == kForceFieldCharmm22) return kForceFieldOrvelButton + kForceFieldBio;
  return kForceFieldOrvelButton + field;
}

// The choice stays in the dialog state until OK. The options and components dialogs opened from
// here store on their own OK, so Cancel in this dialog does not take those changes back.
intptr_t ForceFieldProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  MechanicsDialogState& s = MechanicsDialogsState();
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, kForceFieldDialog);
    s.chosen = GetCurrentForceField();
    s.amberVersion = Version(s.chosen, kForceFieldAmber, kForceFieldAmber94);
    s.bioVersion = Version(s.chosen, kForceFieldBio, kForceFieldCharmm22);
    // A kind above the built-in ones has no button, so none is pressed. It remains the chosen
    // kind, and OK passes it on unchanged unless a button is clicked.
    if (s.chosen <= kForceFieldCharmm22)
      win::CheckRadioButton(dialog, kForceFieldOrvelButton, kForceFieldOplsButton, ButtonOf(s.chosen));
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  if (id >= kForceFieldOrvelButton && id <= kForceFieldOplsButton) {
    const int32_t index = id - kForceFieldOrvelButton;
    // The family buttons stand for the version worked out when the dialog opened; the other two
    // give their kind directly.
    s.chosen = index == kForceFieldAmber ? s.amberVersion : index == kForceFieldBio ? s.bioVersion : index;
    if (win::HighWord(w) == win::BN_DOUBLECLICKED) return ForceFieldProc(dialog, message, win::IDOK, 0);
    return 1;
  }
  switch (id) {
    case kForceFieldOptionsButton:
      // The options dialogs cover only the kinds that have a button here.
      if (s.chosen <= kForceFieldCharmm22)
        RunModalDialog(s.chosen == kForceFieldOrvel ? kOrvelOptionsDialog : kForceFieldOptionsDialog, OptionsProc, 0);
      return 1;
    case kForceFieldComponentsButton: RunModalDialog(kComponentsDialog, ComponentsProc, 0); return 1;
    case win::IDOK:
      Options().quantum.polarizability = 0;
      // False means the question about retyping the atoms was declined; the dialog then stays open
      // for another choice.
      if (SetMethodAndForceField(kMethodMechanics, s.chosen, true)) CloseBuildDialog(dialog, kForceFieldDialog, win::IDOK);
      return 1;
    case win::IDCANCEL: CloseBuildDialog(dialog, kForceFieldDialog, win::IDCANCEL); return 1;
    default: return 0;
  }
}

// ---- Templates ------------------------------------------------------------------------------------------

using win::ControlKind;
using win::TemplateControl;

// Shared by both options dialogs, with the row at which the group starts. The three button ids
// must stay consecutive, because OptionsProc takes the cut-off type from the distance to the
// first.
void AddCutoffControls(win::DialogTemplate* t, int row) {
  auto& c = t->controls;
  c.push_back(TemplateControl(0, ControlKind::GroupBox, "Cutoffs", row, 0));
  c.push_back(TemplateControl(kCutoffNoneButton, ControlKind::RadioButton, "&None", row + 1, 0, true));
  c.push_back(TemplateControl(kCutoffNoneButton + 1, ControlKind::RadioButton, "S&witched", row + 2, 0));
  c.push_back(TemplateControl(kCutoffNoneButton + 2, ControlKind::RadioButton, "S&hifted", row + 3, 0));
  c.push_back(TemplateControl(4112, ControlKind::StaticText, "&Outer radius:", row + 1, 1));
  c.push_back(NumberField(kOuterRadius, row + 1, 2));
  c.push_back(TemplateControl(4113, ControlKind::StaticText, "\xC3\x85", row + 1, 3));
  c.push_back(TemplateControl(4114, ControlKind::StaticText, "&Inner radius:", row + 2, 1));
  c.push_back(NumberField(kInnerRadius, row + 2, 2));
  c.push_back(TemplateControl(4115, ControlKind::StaticText, "\xC3\x85", row + 2, 3));
}

void RegisterMechanicsDialogTemplates() {
  win::DialogTemplate field{kForceFieldDialog, "Molecular Mechanics Force Field", {}};
  // The order is fixed by the button offsets that ButtonOf and ForceFieldProc compute; moving a
  // name would give it another force field.
  const char* names[] = {"&Orvel+", "&AMBER", "&BIO+(CHARMM)", "O&PLS"};
  for (int i = 0; i < 4; ++i)
    field.controls.push_back(
        TemplateControl(kForceFieldOrvelButton + i, ControlKind::RadioButton, names[i], i, 0, i == 0));
  field.controls.push_back(TemplateControl(kForceFieldOptionsButton, ControlKind::Button, "Op&tions...", 4, 0));
  field.controls.push_back(TemplateControl(kForceFieldComponentsButton, ControlKind::Button, "Compo&nents...", 5, 0));
  AddOkCancel(&field, 2);
  win::RegisterDialogTemplate(field);

  win::DialogTemplate options{kForceFieldOptionsDialog, "Force Field Options", {}};
  auto& c = options.controls;
  c.push_back(TemplateControl(0, ControlKind::GroupBox, "Dielectric (epsilon)", 0, 0));
  c.push_back(TemplateControl(kDielectricConstantButton, ControlKind::RadioButton, "Con&stant", 1, 0, true));
  c.push_back(TemplateControl(kDielectricDistanceButton, ControlKind::RadioButton, "&Distance dependent", 2, 0));
  c.push_back(TemplateControl(4100, ControlKind::StaticText, "Scale &factor:", 3, 0));
  c.push_back(NumberField(kDielectricScale, 3, 1));
  c.push_back(TemplateControl(0, ControlKind::GroupBox, "1-4 Scale Factors", 4, 0));
  c.push_back(TemplateControl(4103, ControlKind::StaticText, "&Electrostatic:", 5, 0));
  c.push_back(NumberField(kElectrostatic14Scale, 5, 1));
  c.push_back(TemplateControl(4105, ControlKind::StaticText, "&van der Waals:", 6, 0));
  c.push_back(NumberField(kVdw14Scale, 6, 1));
  AddCutoffControls(&options, 7);
  AddOkCancel(&options, 4);
  win::RegisterDialogTemplate(options);

  win::DialogTemplate orvel{kOrvelOptionsDialog, "Orvel+ Options", {}};
  orvel.controls.push_back(TemplateControl(0, ControlKind::GroupBox, "Electrostatics", 0, 0));
  orvel.controls.push_back(TemplateControl(kBondDipolesButton, ControlKind::RadioButton, "Bond &dipoles", 1, 0, true));
  orvel.controls.push_back(TemplateControl(kAtomicChargesButton, ControlKind::RadioButton, "&Atomic charges", 2, 0));
  AddCutoffControls(&orvel, 3);
  AddOkCancel(&orvel, 4);
  win::RegisterDialogTemplate(orvel);

  win::DialogTemplate parts{kComponentsDialog, "Components of Force Field Included", {}};
  // Each name stands at the bit its box controls, so Torsion at index 2 switches the flag of value
  // 4. A further box needs a further name.
  const char* components[] = {"Bond", "Angle", "Torsion", "Non-Bonded", "Electrostatic", "Hydrogen-Bonded"};
  for (int i = 0; i < kComponentBoxes; ++i)
    parts.controls.push_back(TemplateControl(kFirstComponentBox + i, ControlKind::CheckBox, components[i], i, 0));
  // Shown by no force field and controlling nothing.
  win::ControlTemplate surface =
      TemplateControl(kFirstComponentBox + kComponentBoxes, ControlKind::CheckBox, "Surface Potential", 6, 0);
  // ComponentsProc stops its loops before this id, so the state of the box is never read or
  // stored.
  surface.hidden = true;
  surface.disabled = true;
  parts.controls.push_back(surface);
  AddOkCancel(&parts, 1);
  win::RegisterDialogTemplate(parts);
}

}  // namespace

// Returns true when the change is made or nothing differs, and false only when the user declines
// the question. With `ask` false it goes ahead without asking.
bool SetMethodAndForceField(int32_t method, int32_t forceField, bool ask) {
  const int32_t before = GetCurrentForceField();
  if (forceField == before && method == Options().calculationMethod) return true;
  SetEngineRestartNeeded();
  // Without atoms there is nothing to retype, so the question is skipped.
  const bool atoms = GetWorkspace() != nullptr && CountAtoms(true) > 0;
  if (atoms && ask &&
      ShowMessageBoxById(0, 0, kAskRetypeForMethod, win::MB_OKCANCEL | win::MB_ICONQUESTION) != win::IDOK)
    return false;
  // Worked out before the next line, which stores the new method; afterwards the comparison with
  // the old one would be lost.
  const bool toMechanics = method == kMethodMechanics && Options().calculationMethod != kMethodMechanics;
  SetVariableFromInteger(kItemCalculationMethod, method);
  if (forceField != before) {
    // A new force field brings its own retyping, so the separate typing below is only for a return
    // to mechanics with the same force field.
    SwitchForceFieldAndRetype(forceField);
  } else if (atoms && toMechanics) {
    // Back to molecular mechanics: the atoms get the types of the force field again.
    RaisedInFrame([] { AssignAtomTypes(GetWorkspace(), false); });
  }
  // Left until method and force field are both settled, so the optimizer check and the status text
  // go by the new pair.
  KeepOptimizerValid();
  UpdateMethodStatusText();
  RequestRedraw();
  return true;
}

// The result can be ignored: without the question there is no path that returns false.
void ChangeForceField(int32_t forceField) { SetMethodAndForceField(Options().calculationMethod, forceField, false); }

void ShowForceFieldDialog() { RunModalDialog(kForceFieldDialog, ForceFieldProc, 0); }

void RegisterMechanicsDialogs() { RegisterMechanicsDialogTemplates(); }

}  // namespace compute
