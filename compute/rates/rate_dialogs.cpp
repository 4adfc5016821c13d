/*
 * Runs the rate-constant and equilibrium-constant dialogs, which share one dialog procedure, one
 * set of control numbers and one program-wide state. RunConstantsDialog sets the flag saying which
 * dialog is open, and Equilibrium() and Current() steer everything else by it. A button press
 * first moves the fields into the settings and the file paths into the "Path" settings, then reads
 * the species files under an error frame, computes and shows a plot, a status line or the two
 * fitted parameters. The reaction-energy branch opens a further dialog for the remaining species
 * and reads its choices back from the stored settings once it has closed.
 */
#include "compute/rates/rate_dialogs.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/ui_helpers.h"
#include "compute/charts/chart_plots.h"
#include "compute/rates/reaction_state_files.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/file_dialog.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "platform/text/format_text.h"

namespace compute {

namespace rates {
namespace {

namespace win = platform::win;
using win::ControlKind;
using win::TemplateControl;

// One species' two file fields and their browse buttons.
struct Slot {
  // Serves as row label, as error text and as the end of the setting name, so changing it also
  // changes where the paths are kept.
  const char* name;
  int property, propertyBrowse, molecule, moleculeBrowse;
};
constexpr Slot kSlotA{"A", kPropertyFileA, kBrowsePropertyA, kMoleculeFileA, kBrowseMoleculeA};
constexpr Slot kSlotB{"B", kPropertyFileB, kBrowsePropertyB, kMoleculeFileB, kBrowseMoleculeB};
constexpr Slot kSlotTS{"TS", kPropertyFileTS, kBrowsePropertyTS, kMoleculeFileTS, kBrowseMoleculeTS};
constexpr Slot kSlotC{"C", kPropertyFileC, kBrowsePropertyC, kMoleculeFileC, kBrowseMoleculeC};
constexpr Slot kSlotD{"D", kPropertyFileD, kBrowsePropertyD, kMoleculeFileD, kBrowseMoleculeD};

struct RatesState {
  // Kept apart so that the temperatures, kind and axis choices of one dialog do not alter the
  // other's.
  PlotSettings rate, equilibrium;
  bool equilibriumOpen = false;  // which dialog runs
  // The reaction-energy options between their dialog and its caller.
  bool optionsProducts = false;
};
RatesState& RateDialogsState() {
  // Built at first use, so it does not depend on the order in which static objects are
  // initialized. The object is never replaced, just assigned to, so references to its settings
  // stay valid.
  static RatesState s;
  return s;
}

bool Equilibrium() { return RateDialogsState().equilibriumOpen; }
// Follows the flag at the moment of the call; code that holds the reference relies on the flag
// staying put while the dialog runs.
PlotSettings& Current() { return Equilibrium() ? RateDialogsState().equilibrium : RateDialogsState().rate; }

// The "Path" setting that keeps a field: the transition state's always
// belongs to the rate plots.
std::string SettingName(const Slot& slot, bool molecule, bool equilibrium) {
  // For A's property file in the rate dialog the name is "ReactionDataFileA"; for C's molecule
  // file under equilibrium it is "EquilibriumKVNFileC". TS gives "ReactionKVNFileTS" under both,
  // so a transition state chosen from one dialog appears in the other.
  const bool rate = !equilibrium || std::string(slot.name) == "TS";
  return std::string(rate ? "Reaction" : "Equilibrium") + (molecule ? "KVNFile" : "DataFile") + slot.name;
}

void LoadSlot(win::WindowHandle dialog, const Slot& slot, bool equilibrium) {
  win::SetDlgItemText(dialog, slot.property, GetPathFile(SettingName(slot, false, equilibrium)));
  win::SetDlgItemText(dialog, slot.molecule, GetPathFile(SettingName(slot, true, equilibrium)));
}

// Hands over the fields as they stand, without checking that the files exist; missing paths are
// noticed later, when the species is read.
void StoreSlot(win::WindowHandle dialog, const Slot& slot, bool equilibrium) {
  SetPathFile(SettingName(slot, false, equilibrium), win::GetDlgItemText(dialog, slot.property, 261));
  SetPathFile(SettingName(slot, true, equilibrium), win::GetDlgItemText(dialog, slot.molecule, 261));
}

// A browse button: the file picker of its kind fills its field.
bool Browse(win::WindowHandle dialog, int id, const std::vector<Slot>& slots) {
  for (const Slot& slot : slots) {
    if (id != slot.propertyBrowse && id != slot.moleculeBrowse) continue;
    // The slot matched on either of its two buttons; this decides which field is filled and which
    // file type is offered.
    const bool molecule = id == slot.moleculeBrowse;
    win::FileDialogRequest request;
    request.owner = dialog;
    request.title = Equilibrium() ? "Get Equilibrium Data File (must have Thermo, Vib, Rot)"
                                  : "Get Rate Data File (must have Thermo, Vib, Rot)";
    request.filters = {molecule ? win::FileDialogFilter{"Molecule (*.KVN)", "*.kvn"}
                                : win::FileDialogFilter{"External (*.EXT)", "*.ext"}};
    request.flags = win::OFN_EXPLORER | win::OFN_HIDEREADONLY;
    const win::FileDialogResult chosen = win::RunFileDialog(request);
    if (chosen.ok) win::SetDlgItemText(dialog, molecule ? slot.molecule : slot.property, chosen.path);
    // True even when the picker was cancelled: the answer means that the button belonged to a
    // slot, so the dialog procedure looks no further. The field keeps its old text in that case.
    return true;
  }
  return false;
}

// Call it inside Guarded, which turns the errors raised here into a stopped computation. The
// molecule path is checked before the property path, so with both fields empty the molecule is the
// one reported.
ReactionState ReadSlot(win::WindowHandle dialog, const Slot& slot) {
  const std::string molecule = win::GetDlgItemText(dialog, slot.molecule, 261);
  const std::string property = win::GetDlgItemText(dialog, slot.property, 261);
  if (molecule.empty()) RaiseError(kErrSpeciesFileMissing, "molecule", slot.name);
  if (property.empty()) RaiseError(kErrSpeciesFileMissing, "property", slot.name);
  return ReadReactionState(molecule, property);
}

// Loading, storing, browsing and the template rows all take their species from this list, which
// keeps the controls laid out and the controls read in step. The order is also the order of the
// rows.
std::vector<Slot> DialogSlots(bool equilibrium) {
  if (equilibrium) return {kSlotA, kSlotB, kSlotC, kSlotD};
  return {kSlotA, kSlotB, kSlotTS};
}

// B and D exist just for two-species reactions, so their fields, browse buttons and coefficients
// (offsets 1 and 3 from A's) are switched together. The rate dialog has no D row and no
// coefficients, and the energy options have no B row, so some of these numbers name controls that
// the given dialog lacks.
void EnableBimolecular(win::WindowHandle dialog, bool bimolecular) {
  for (const Slot& slot : {kSlotB, kSlotD})
    for (int id : {slot.property, slot.propertyBrowse, slot.molecule, slot.moleculeBrowse})
      win::EnableDlgItem(dialog, id, bimolecular);
  win::EnableDlgItem(dialog, kCoefficientA + 1, bimolecular);
  win::EnableDlgItem(dialog, kCoefficientA + 3, bimolecular);
}

void ShowSettings(win::WindowHandle dialog, const PlotSettings& s) {
  // Each call names the first and last button of a pair, which therefore need neighbouring control
  // numbers. A stored value other than 1 selects the first button.
  win::CheckRadioButton(dialog, kUnimolecular, kBimolecular, s.kind == 1 ? kBimolecular : kUnimolecular);
  win::CheckRadioButton(dialog, kDisplayFirst, kDisplaySecond, s.display == 1 ? kDisplaySecond : kDisplayFirst);
  win::CheckRadioButton(dialog, kAxisInverse, kAxisTemperature, s.xAxis == 1 ? kAxisTemperature : kAxisInverse);
  win::CheckRadioButton(dialog, kLogDecimal, kLogNatural, s.logKind == 1 ? kLogNatural : kLogDecimal);
  win::SetDlgItemText(dialog, kStartTemperature, platform::FormatText("%.7g", s.start));
  win::SetDlgItemText(dialog, kEndTemperature, platform::FormatText("%.7g", s.end));
  win::SetDlgItemText(dialog, kTemperatureStep, platform::FormatText("%.7g", s.step));
  win::SetDlgItemInt(dialog, kPathFactor, s.factor);
  for (int i = 0; i < 4; ++i) {
    win::SetDlgItemInt(dialog, kCoefficientA + i, s.coefficients[static_cast<size_t>(i)]);
    // Nine digits match the upper bound of 999999999 that ReadSettings applies to the
    // coefficients.
    win::LimitDlgItemText(dialog, kCoefficientA + i, 9);
  }
  EnableBimolecular(dialog, s.kind == 1);
}

// The fields into the settings; false, with the field's warning, when one is refused.
bool ReadSettings(win::WindowHandle dialog, PlotSettings* s) {
  // Works on a copy that is assigned at the end, so a refused field leaves the settings as they
  // were, not half updated. The copy also carries over values that this dialog has no field for.
  PlotSettings read = *s;
  read.kind = win::IsDlgButtonChecked(dialog, kBimolecular) ? 1 : 0;
  read.display = win::IsDlgButtonChecked(dialog, kDisplaySecond) ? 1 : 0;
  read.xAxis = win::IsDlgButtonChecked(dialog, kAxisTemperature) ? 1 : 0;
  read.logKind = win::IsDlgButtonChecked(dialog, kLogNatural) ? 1 : 0;
  // A start below 5 K passes here; Temperatures and ShowArrhenius turn it away later.
  if (!GetDialogItemDouble(dialog, &read.start, kStartTemperature, 0, 10000, 0, true)) return false;
  if (!GetDialogItemDouble(dialog, &read.end, kEndTemperature, 0, 10000, 0, true)) return false;
  if (!GetDialogItemDouble(dialog, &read.step, kTemperatureStep, 0, 10000, 0, true)) return false;
  long number = 0;
  // The path factor belongs to the rate dialog and the coefficients to the equilibrium dialog, so
  // each reads its own. A coefficient of 0 is accepted because EquilibriumConstant counts it as 1.
  if (!Equilibrium()) {
    if (!GetDialogItemLong(dialog, &number, kPathFactor, 1, 999999999)) return false;
    read.factor = static_cast<int32_t>(number);
  } else {
    for (int i = 0; i < 4; ++i) {
      if (!GetDialogItemLong(dialog, &number, kCoefficientA + i, 0, 999999999)) return false;
      read.coefficients[static_cast<size_t>(i)] = static_cast<int32_t>(number);
    }
  }
  *s = read;
  return true;
}

// Runs `body` under its own error frame: a species that cannot be read
// shows its message and stops the computation, not the dialog.
template <typename Body>
bool Guarded(Body body) {
  ErrorFrame frame;
  bool done = false;
  try {
    body();
    // Reached just when the body ran to its end; a numbered error skips it, and the caller gets
    // false. Both ways go on to pop the frame.
    done = true;
  } catch (const NumberedError&) {
  }
  PopErrorFrame(0);
  return done;
}

// The species of the open dialog and their constant at a temperature.
struct Reaction {
  ReactionState a, b, ts, c, d;
};
Reaction ReadReaction(win::WindowHandle dialog, const PlotSettings& s) {
  Reaction r;
  r.a = ReadSlot(dialog, kSlotA);
  // In a unimolecular reaction B and D are not read, so their files may be missing; they keep
  // default values, and the callers pass null in their place.
  if (s.kind == 1) r.b = ReadSlot(dialog, kSlotB);
  if (Equilibrium()) {
    r.c = ReadSlot(dialog, kSlotC);
    if (s.kind == 1) r.d = ReadSlot(dialog, kSlotD);
    // Set after the species are read, since assigning the result of ReadSlot replaces the whole
    // state, its coefficient included.
    r.a.coefficient = s.coefficients[0];
    r.b.coefficient = s.coefficients[1];
    r.c.coefficient = s.coefficients[2];
    r.d.coefficient = s.coefficients[3];
  } else {
    r.ts = ReadSlot(dialog, kSlotTS);
  }
  return r;
}

// The callback for the Arrhenius fit: one already read reaction is evaluated at several
// temperatures without opening its files again. Null for B and D is what makes the formulas
// unimolecular.
double ConstantAt(const Reaction& r, const PlotSettings& s, double t) {
  const bool bi = s.kind == 1;
  if (Equilibrium()) return EquilibriumConstant(r.a, bi ? &r.b : nullptr, r.c, bi ? &r.d : nullptr, t);
  return RateConstant(r.a, bi ? &r.b : nullptr, r.ts, t, s.factor);
}

void Plot(const ConstantsTable& table, const PlotSettings& s) {
  const size_t n = table.temperatures.size();
  auto x = [&](double t) { return s.xAxis == 0 ? 1 / t : t; };
  charts::OneCoordinateSeries series;
  series.start = x(table.temperatures.front());
  series.end = x(table.temperatures.back());
  // Needs at least two temperatures, or the divisor is zero; ComputeConstants sees to that. The
  // end is the last temperature computed, not the one typed: 300 to 480 by 50 stops at 450, and on
  // the T axis the step is 150 / 3 = 50.
  series.step = (series.end - series.start) / static_cast<double>(n - 1);
  for (double v : table.values) series.values.push_back(s.logKind == 1 ? std::log(v) : std::log10(v));
  charts::ShowOneCoordinatePlot(Equilibrium() ? charts::PlotKind::Equilibrium : charts::PlotKind::Reaction, series,
                                true);
}

// OK: the constants over the temperatures, plotted when there are two or
// more; false when nothing was computed.
bool ComputeConstants(win::WindowHandle dialog) {
  PlotSettings& s = Current();
  if (!ReadSettings(dialog, &s)) return false;
  // Stored before any file is read, so the chosen paths are kept even if a species then fails to
  // load.
  for (const Slot& slot : DialogSlots(Equilibrium())) StoreSlot(dialog, slot, Equilibrium());
  // The same answer covers a zero step and an end below the start. Returning true lets
  // ConstantsProc close the dialog.
  if (Temperatures(s.start, s.end, s.step).empty()) return true;  // below 5 K: nothing to do
  return Guarded([&] {
    const Reaction r = ReadReaction(dialog, s);
    ConstantsTable table;
    if (Equilibrium())
      table = EquilibriumTable(s, r.a, s.kind == 1 ? &r.b : nullptr, r.c, s.kind == 1 ? &r.d : nullptr);
    else
      table = RateTable(s, r.a, s.kind == 1 ? &r.b : nullptr, r.ts);
    if (table.values.size() >= 2) {
      Plot(table, s);
    } else {
      // Start and end both at 300 give one temperature, too few for a curve, so the value goes to
      // the status line. Index 0 exists because an empty range has returned above.
      ShowStatusText(kRateSingleTemperatureStatus, table.temperatures[0], Equilibrium() ? "K" : "k",
                     table.values[0]);
    }
  });
}

void ShowArrhenius(win::WindowHandle dialog) {
  PlotSettings& s = Current();
  // The end and step fields must also be acceptable, though just the start temperature is used.
  // The settings are already updated when a start below 5 K returns here, but the paths are not
  // yet stored.
  if (!ReadSettings(dialog, &s) || s.start < 5) return;
  for (const Slot& slot : DialogSlots(Equilibrium())) StoreSlot(dialog, slot, Equilibrium());
  Guarded([&] {
    const Reaction r = ReadReaction(dialog, s);
    // With a start of 300 K the constant is evaluated at 299.99 and 300.01 K.
    const ArrheniusParameters p = Arrhenius(s.start, [&](double t) { return ConstantAt(r, s, t); });
    win::SetDlgItemText(dialog, kArrheniusEnergy, platform::FormatText("%.4g Kcal/mol", p.energy));
    win::SetDlgItemText(dialog, kArrheniusFactor, platform::FormatText("%.4g", p.factor));
  });
}

// ---- Reaction energies -------------------------------------------------------------------------------

intptr_t OptionsProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  // This dialog opens on top of one of the two main ones, whose flag is still set, so Current()
  // means the settings of the dialog beneath.
  const bool eq = Equilibrium();
  switch (message) {
    case win::WM_INITDIALOG:
      PlaceWindow(dialog, false, true, kReactionEnergyOptionsDialog);
      win::CheckDlgButton(dialog, kIncludeProducts, Current().products ? win::BST_CHECKED : win::BST_UNCHECKED);
      for (const Slot& slot : {kSlotTS, kSlotC, kSlotD}) LoadSlot(dialog, slot, eq);
      EnableBimolecular(dialog, Current().kind == 1);
      return 1;
    case win::WM_COMMAND: {
      // The low word of the parameter is the control number; the high word carries the
      // notification code.
      const int id = static_cast<int>(w & 0xFFFF);
      if (Browse(dialog, id, {kSlotTS, kSlotC, kSlotD})) return 1;
      if (id == win::IDOK || id == win::IDCANCEL) {
        if (id == win::IDOK) {
          // OK leaves its results in the settings because ShowReactionEnergies needs them after
          // these controls are gone. Cancel skips this and changes nothing.
          Current().products = win::IsDlgButtonChecked(dialog, kIncludeProducts) != 0;
          for (const Slot& slot : {kSlotTS, kSlotC, kSlotD}) StoreSlot(dialog, slot, eq);
        }
        PlaceWindow(dialog, false, false, kReactionEnergyOptionsDialog);
        win::EndDialog(dialog, id);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// Reads by stored path, not from dialog fields: A and B were stored by ShowReactionEnergies, and
// TS, C and D by the options dialog, which has closed by now. Like ReadSlot, it belongs inside
// Guarded.
ReactionState ReadSetting(const Slot& slot) {
  const bool eq = Equilibrium();
  const std::string molecule = GetPathFile(SettingName(slot, true, eq));
  const std::string property = GetPathFile(SettingName(slot, false, eq));
  if (molecule.empty()) RaiseError(kErrSpeciesFileMissing, "molecule", slot.name);
  if (property.empty()) RaiseError(kErrSpeciesFileMissing, "property", slot.name);
  return ReadReactionState(molecule, property);
}

void ShowReactionEnergies(win::WindowHandle dialog) {
  PlotSettings& s = Current();
  if (!ReadSettings(dialog, &s)) return;
  // Must come before the species are read below, since ReadSetting takes A and B from the stored
  // paths.
  for (const Slot& slot : DialogSlots(Equilibrium())) StoreSlot(dialog, slot, Equilibrium());
  if (RunModalDialog(kReactionEnergyOptionsDialog, OptionsProc, 0) != win::IDOK) return;
  Guarded([&] {
    const bool bi = s.kind == 1;
    double reactants = ReadSetting(kSlotA).energy;
    if (bi) reactants += ReadSetting(kSlotB).energy;
    const double ts = ReadSetting(kSlotTS).energy;
    // Without products the third point repeats the reactants' level, so C and D need no files.
    // Energies of -100 for the reactants and -80 for the transition state then plot as -100, -80,
    // -100.
    double products = reactants;
    if (s.products) {
      products = ReadSetting(kSlotC).energy;
      if (bi) products += ReadSetting(kSlotD).energy;
    }
    charts::OneCoordinateSeries series;
    // Three points at 0, 0.5 and 1 along a nominal reaction coordinate; start, end and step must
    // agree with the three values.
    series.start = 0;
    series.end = 1;
    series.step = 0.5;
    series.values = {reactants, ts, products};
    charts::ShowOneCoordinatePlot(Equilibrium() ? charts::PlotKind::Equilibrium : charts::PlotKind::Reaction,
                                  series, false);
  });
}

// ---- The two dialogs ---------------------------------------------------------------------------------

intptr_t ConstantsProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  const bool eq = Equilibrium();
  const int number = eq ? kEquilibriumConstantDialog : kRateConstantDialog;
  switch (message) {
    case win::WM_INITDIALOG:
      PlaceWindow(dialog, false, true, number);
      for (const Slot& slot : DialogSlots(eq)) LoadSlot(dialog, slot, eq);
      ShowSettings(dialog, Current());
      return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(w & 0xFFFF);
      if (id == kUnimolecular || id == kBimolecular) {
        // Changes just which controls are enabled; the kind itself reaches the settings when
        // ReadSettings next runs.
        EnableBimolecular(dialog, id == kBimolecular);
        return 1;
      }
      if (Browse(dialog, id, DialogSlots(eq))) return 1;
      if (id == kArrhenius) {
        ShowArrhenius(dialog);
        return 1;
      }
      if (id == kReactionEnergies) {
        ShowReactionEnergies(dialog);
        return 1;
      }
      // A refused field or an unreadable species keeps the dialog open for correction. Success
      // falls through to the closing code shared with Cancel, which does not read the fields;
      // settings already taken by the Arrhenius or energy buttons stay changed.
      if (id == win::IDOK && !ComputeConstants(dialog)) return 1;
      if (id == win::IDOK || id == win::IDCANCEL) {
        PlaceWindow(dialog, false, false, number);
        win::EndDialog(dialog, id);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// A labelled field takes two columns and a browse button one, so the molecule half fills columns 0
// to 2 and the property half 3 to 5.
void AddSlotRow(win::DialogTemplate* t, const Slot& slot, int row) {
  win::AddLabelledField(&t->controls, slot.molecule, ControlKind::Edit, std::string("Molecule ") + slot.name + ":", row,
                        0);
  t->controls.push_back(TemplateControl(slot.moleculeBrowse, ControlKind::Button, "Browse...", row, 2));
  win::AddLabelledField(&t->controls, slot.property, ControlKind::Edit, std::string("Properties ") + slot.name + ":",
                        row, 3);
  t->controls.push_back(TemplateControl(slot.propertyBrowse, ControlKind::Button, "Browse...", row, 5));
}

void RegisterConstantsTemplate(bool equilibrium) {
  win::DialogTemplate t{equilibrium ? kEquilibriumConstantDialog : kRateConstantDialog,
                        equilibrium ? "Equilibrium Constant" : "Rate Constant",
                        {}};
  auto& c = t.controls;
  // The pairs of radio buttons laid out here are the ones ShowSettings and ReadSettings work with.
  c.push_back(TemplateControl(kUnimolecular, ControlKind::RadioButton, "&Unimolecular", 0, 0, true));
  c.push_back(TemplateControl(kBimolecular, ControlKind::RadioButton, "&Bimolecular", 0, 1));
  c.push_back(TemplateControl(kAxisInverse, ControlKind::RadioButton, "x axis 1/&T", 0, 2, true));
  c.push_back(TemplateControl(kAxisTemperature, ControlKind::RadioButton, "x axis T", 0, 3));
  c.push_back(TemplateControl(kLogDecimal, ControlKind::RadioButton, "&Decimal log", 0, 4, true));
  c.push_back(TemplateControl(kLogNatural, ControlKind::RadioButton, "&Natural log", 0, 5));
  c.push_back(TemplateControl(kDisplayFirst, ControlKind::RadioButton, "&Lines", 1, 0, true));
  c.push_back(TemplateControl(kDisplaySecond, ControlKind::RadioButton, "&Points", 1, 1));
  int row = 2;
  // Leaves `row` on the first free line: 5 after the three species of the rate dialog, 6 after the
  // four of the equilibrium dialog.
  for (const Slot& slot : DialogSlots(equilibrium)) AddSlotRow(&t, slot, row++);
  win::AddLabelledField(&c, kStartTemperature, ControlKind::Edit, "&Start T (K):", row, 0);
  win::AddLabelledField(&c, kEndTemperature, ControlKind::Edit, "&End T (K):", row, 2);
  win::AddLabelledField(&c, kTemperatureStep, ControlKind::Edit, "S&tep (K):", row, 4);
  ++row;
  if (equilibrium) {
    static const char* const kNames[4] = {"n(A):", "n(B):", "n(C):", "n(D):"};
    // The four control numbers run on from A's, in the same order as the coefficients array, and
    // the fields stand in columns 0, 2, 4 and 6.
    for (int i = 0; i < 4; ++i) win::AddLabelledField(&c, kCoefficientA + i, ControlKind::Edit, kNames[i], row, 2 * i);
  } else {
    win::AddLabelledField(&c, kPathFactor, ControlKind::Edit, "&Factor n:", row, 0);
  }
  ++row;
  c.push_back(TemplateControl(kArrhenius, ControlKind::Button, equilibrium ? "&van 't Hoff" : "&Arrhenius", row, 0));
  // Output fields that ShowArrhenius fills; both dialogs use the same numbers, and just the
  // captions differ.
  win::AddLabelledField(&c, kArrheniusEnergy, ControlKind::StaticText, equilibrium ? "Enthalpy:" : "Ea:", row, 1);
  win::AddLabelledField(&c, kArrheniusFactor, ControlKind::StaticText, "Factor:", row, 3);
  ++row;
  c.push_back(TemplateControl(kReactionEnergies, ControlKind::Button, "&Reaction Energies...", row, 0));
  c.push_back(TemplateControl(win::IDOK, ControlKind::DefaultButton, "OK", row, 4));
  c.push_back(TemplateControl(win::IDCANCEL, ControlKind::Button, "Cancel", row, 5));
  win::RegisterDialogTemplate(t);
}

void RegisterOptionsTemplate() {
  win::DialogTemplate t{kReactionEnergyOptionsDialog, "Reaction Energies", {}};
  t.controls.push_back(TemplateControl(kIncludeProducts, ControlKind::CheckBox, "Include &products", 0, 0));
  int row = 1;
  // One template serves both main dialogs; which settings its paths come from is decided when it
  // opens.
  for (const Slot& slot : {kSlotTS, kSlotC, kSlotD}) AddSlotRow(&t, slot, row++);
  t.controls.push_back(TemplateControl(win::IDOK, ControlKind::DefaultButton, "OK", row, 4));
  t.controls.push_back(TemplateControl(win::IDCANCEL, ControlKind::Button, "Cancel", row, 5));
  win::RegisterDialogTemplate(t);
}

void RunConstantsDialog(bool equilibrium) {
  // Set before the dialog runs, because ConstantsProc already reads it while handling its first
  // messages. It is not cleared afterwards and keeps its value until the next run or a reset.
  RateDialogsState().equilibriumOpen = equilibrium;
  RunModalDialog(equilibrium ? kEquilibriumConstantDialog : kRateConstantDialog, ConstantsProc, 0);
}

}  // namespace

// A live reference: changes made through it show the next time the dialog opens.
PlotSettings& RateSettings() { return RateDialogsState().rate; }
PlotSettings& EquilibriumSettings() { return RateDialogsState().equilibrium; }

ConstantsTable RateTable(const PlotSettings& s, const ReactionState& a, const ReactionState* b,
                         const ReactionState& ts) {
  ConstantsTable t;
  t.temperatures = Temperatures(s.start, s.end, s.step);
  // Values and temperatures share their index. The null or non-null `b` decides between the two
  // forms, not s.kind, so a caller has to keep them in agreement.
  for (double temperature : t.temperatures) t.values.push_back(RateConstant(a, b, ts, temperature, s.factor));
  return t;
}

ConstantsTable EquilibriumTable(const PlotSettings& s, const ReactionState& a, const ReactionState* b,
                                const ReactionState& c, const ReactionState* d) {
  ConstantsTable t;
  t.temperatures = Temperatures(s.start, s.end, s.step);
  // The coefficients are taken from the species, not from s.coefficients; a caller must copy them
  // in first, as ReadReaction does.
  for (double temperature : t.temperatures) t.values.push_back(EquilibriumConstant(a, b, c, d, temperature));
  return t;
}

void ShowRateConstantDialog() { RunConstantsDialog(false); }
void ShowEquilibriumConstantDialog() { RunConstantsDialog(true); }

void RegisterRateDialogs() {
  RegisterConstantsTemplate(false);
  RegisterConstantsTemplate(true);
  RegisterOptionsTemplate();
  RegisterMenuCommand({.id = kMenuComputeRateConstant,
                       .caption = "Rate &Constant...",
                       .place = {MenuBarMenu::Compute, 1, 6},
                       .handler = [](int32_t) { ShowRateConstantDialog(); }});
  RegisterMenuCommand({.id = kMenuComputeEquilibriumConstant,
                       .caption = "Equilibri&um Constant...",
                       .place = {MenuBarMenu::Compute, 1, 7},
                       .handler = [](int32_t) { ShowEquilibriumConstantDialog(); }});
}

// Also sets the open-dialog flag back to the rate dialog, so it should not run while the
// equilibrium dialog is open.
void ResetRateDialogs() { RateDialogsState() = RatesState{}; }

}  // namespace rates

}  // namespace compute
