// The Edit Parameters dialogs: for one to four selected atoms the van der
// Waals, stretch, bend or torsion entry of the current molecular-mechanics
// set (dialogs 138-141), and for one atom under a semi-empirical method the
// element's (or Zandor type's) parameters (dialogs 142-145). Values show
// read-only until "Edit"; "Save" asks before it changes the file.
#include "forcefield/parameter_edit_dialogs.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/settings_codecs.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_editing.h"
#include "forcefield/parameter_sets.h"
#include "forcefield/semiempirical_files.h"
#include "lexory/ids.h"
#include "protocol/catalogue.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "core/numbered_text.h"

namespace forcefield {

namespace win = platform::win;

namespace {

// Where a field's value lives.
enum class Source { Type, Value, Multiplicity, Periodicity, First, Second, Zandor, Nil };

// One row of a dialog. The same list lays out the template, fills the controls, enables them and
// reads them back, so a new row needs an entry here only. Ids have to be unique within a dialog
// and stay clear of the Edit and Save buttons, 4124 and 4125.
struct Field {
  int id;
  const char* label;
  Source source;
  int index;  // type slot, value slot, or value position in its block
};

struct EditDialog {
  int number;
  std::vector<Field> fields;
};

// Largest magnitude accepted for a typed semi-empirical value; ReadFields applies it on both sides
// of zero.
constexpr double kSemiRange = 1000;

// What the open dialog edits.
struct ParameterEditDialogsData {
  // Also tells which record is in use: up to 141 it is mm, above that element or zandor.
  int number = 0;
  std::vector<Field> fields;
  // One of the three records is filled per opening, and the writer gets that record whole.
  // Positions without a row in the dialog therefore go back as they were read.
  EditParameterRecord mm;
  ElementParameterRecord element;
  ZandorParameterRecord zandor;
  int32_t semiMethod = -1;
  // Above dialog 141, chooses between the Zandor record and the element record when saving.
  bool isZandor = false;
  // Copied from the record that was read. While false, the value fields show "Not Found".
  bool found = false;
  std::string title;
};

// The single state shared by the filling code and the dialog procedure. Run passes no pointer to
// EditProc, so the procedure finds its data here. ParameterEditDispatch resets it before each
// opening, which works because the dialog is modal and one set of data is enough.
ParameterEditDialogsData& ParameterEditDialogsState() {
  static ParameterEditDialogsData state;
  return state;
}


// With `all` false "amber" becomes "Amber", with it true "AMBER". An empty name comes back empty.
// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string Capitalised(std::string name, bool all) {
  for (size_t i = 0; i < name.size(); ++i)
    if (all || i == 0) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  return name;
}

// The value indexes must agree with the places ShapeOf gives the table columns in
// parameter_editing.cpp. For one atom, epsilon is value 0 and R0 value 1 although the table holds
// them in the opposite order. A number outside the four molecular-mechanics dialogs gives no rows.
std::vector<Field> MolecularMechanicsFields(int number, int32_t kind) {
  const bool orvel = kind == kForceFieldOrvel;
  switch (number) {
    case kEditAtomParametersDialog:
      return {{4096, "Type:", Source::Type, 0}, {4098, "Epsilon:", Source::Value, 0}, {4097, "R0:", Source::Value, 1}};
    case kEditBondParametersDialog: {
      std::vector<Field> f = {{4096, "Type 1:", Source::Type, 0},
                              {4097, "Type 2:", Source::Type, 1},
                              {4098, "Force constant:", Source::Value, 0},
                              {4099, "Equilibrium length:", Source::Value, 1}};
      // The Orvel stretch table has four value columns, the others two. Without a dipole column
      // the row stays but has source Nil, so it shows "Nil", is never enabled and is skipped when
      // reading.
      if (orvel) {
        f.push_back({4100, "Second length:", Source::Value, 2});
        f.push_back({4101, "Bond dipole:", Source::Value, 3});
      } else {
        f.push_back({4101, "Bond dipole:", Source::Nil, 0});
      }
      return f;
    }
    case kEditAngleParametersDialog: {
      std::vector<Field> f = {{4096, "Type 1:", Source::Type, 0}, {4097, "Type 2:", Source::Type, 1},
                              {4098, "Type 3:", Source::Type, 2}, {4099, "Force constant:", Source::Value, 0},
                              {4100, "Equilibrium angle:", Source::Value, 1}};
      // Values 2 and 3 have columns in the Orvel bend table only.
      if (orvel) {
        f.push_back({4101, "Second angle:", Source::Value, 2});
        f.push_back({4102, "Third angle:", Source::Value, 3});
      }
      return f;
    }
    case kEditTorsionParametersDialog: {
      std::vector<Field> f = {{4096, "Type 1:", Source::Type, 0}, {4097, "Type 2:", Source::Type, 1},
                              {4098, "Type 3:", Source::Type, 2}, {4099, "Type 4:", Source::Type, 3}};
      // Ids 4100 to 4102 mean different things in the two branches. That works because Run
      // registers the template again with the chosen rows before each opening. Multiplicity and
      // periodicity have sources of their own because they are whole numbers kept outside the
      // values array.
      if (orvel) {
        f.push_back({4100, "V1:", Source::Value, 0});
        f.push_back({4101, "V2:", Source::Value, 1});
        f.push_back({4102, "V3:", Source::Value, 2});
      } else {
        f.push_back({4100, "Barrier:", Source::Value, 0});
        f.push_back({4101, "Phase:", Source::Value, 1});
        f.push_back({4102, "Multiplicity:", Source::Multiplicity, 0});
        f.push_back({4103, "Periodicity:", Source::Periodicity, 0});
      }
      return f;
    }
    default: return {};
  }
}

// Indexes are positions in the element record's first and second blocks, and each layout orders
// those blocks differently. The same control id can thus stand for different values: 4100 is Ip in
// dialogs 143 and 144 but D1 in 145. For Zandor the dialog number is not looked at.
std::vector<Field> SemiEmpiricalFields(int number, bool zandor) {
  if (zandor) {
    std::vector<Field> f;
    // Positions 0 to 8 get the ids 4096 to 4104.
    for (int i = 0; i < 9; ++i) f.push_back({4096 + i, "Value:", Source::Zandor, i});
    // The labels count from one, so "Value 12" is position 11. Positions 9 and 10 have no row and
    // keep what was read.
    f.push_back({4105, "Value 12:", Source::Zandor, 11});
    f.push_back({4106, "Value 13:", Source::Zandor, 12});
    f.push_back({4107, "Value 14:", Source::Zandor, 13});
    return f;
  }
  switch (number) {
    case kEditCndoParametersDialog:
      return {{4096, "S exponent:", Source::First, 0},          {4097, "P Exponent:", Source::First, 1},
              {4098, "D Exponent:", Source::First, 2},          {4099, "-1/2 ( Is + As ):", Source::First, 3},
              {4100, "-1/2 ( Ip + Ap ):", Source::First, 4},    {4101, "-1/2 ( Id + Ad ):", Source::First, 5},
              {4102, "Beta:", Source::First, 6},                {4103, "F2:", Source::First, 7},
              {4104, "G1:", Source::First, 8},                  {4105, "Atom Energy (CNDO):", Source::First, 9},
              {4106, "Atom Energy (INDO):", Source::First, 10}, {4107, "Heat of Formation:", Source::First, 11}};
    // Position 2 of the first block has no row in this layout, hence the step from index 1 to
    // index 3.
    case kEditSemiEmpiricalDDialog:
      return {{4096, "S exponent:", Source::First, 0},   {4097, "P Exponent:", Source::First, 1},
              {4099, "Is:", Source::First, 3},           {4100, "Ip:", Source::First, 4},
              {4101, "Id:", Source::First, 5},           {4113, "Beta-S:", Source::First, 6},
              {4114, "Beta-P:", Source::First, 7},       {4115, "Beta-D:", Source::First, 8},
              {4109, "D1 Exponent:", Source::First, 9},  {4110, "C1-coef for D1:", Source::First, 10},
              {4111, "D2 Exponent:", Source::First, 11}, {4112, "C2-coef for D2:", Source::First, 12},
              {4116, "F2(p,p):", Source::Second, 0},     {4117, "G1(s,p):", Source::Second, 1},
              {4118, "F2(p,d):", Source::Second, 2},     {4119, "F2(d,d):", Source::Second, 3},
              {4120, "F4(d,d):", Source::Second, 4},     {4121, "G1(p,d):", Source::Second, 5},
              {4122, "G2(s,d):", Source::Second, 6},     {4123, "G3(p,d):", Source::Second, 7},
              {4105, "Energy Of Atom:", Source::Second, 8}, {4107, "Heat of Formation:", Source::Second, 9}};
    // Positions 3, 4, 5 and 9 of the first block and 5 to 7 of the second have no row here.
    case kEditMethod3Dialog:
      return {{4110, "Uss:", Source::First, 0},  {4111, "Upp:", Source::First, 1},
              {4112, "Udd:", Source::First, 2},  {4096, "S exponent:", Source::First, 6},
              {4097, "P Exponent:", Source::First, 7}, {4109, "D Exponent:", Source::First, 8},
              {4105, "Energy Of Atom:", Source::First, 10}, {4107, "Heat of Formation:", Source::First, 11},
              {4116, "Gss:", Source::Second, 0}, {4117, "Gsp:", Source::Second, 1},
              {4118, "Gpp:", Source::Second, 2}, {4119, "Gp2:", Source::Second, 3},
              {4120, "Hsp:", Source::Second, 4}, {4099, "Is:", Source::Second, 8},
              {4100, "Ip:", Source::Second, 9}, {4101, "Id:", Source::Second, 10},
              {4113, "A:", Source::Second, 11}};
    // Serves dialog 145 and any number not named above. Positions 5 to 7 of the second block have
    // no row.
    default:
      return {{4110, "Uss:", Source::First, 0},          {4111, "Upp:", Source::First, 1},
              {4112, "Udd:", Source::First, 2},          {4113, "Beta-S:", Source::First, 3},
              {4114, "Beta-P:", Source::First, 4},       {4115, "Beta-D:", Source::First, 5},
              {4096, "S exponent:", Source::First, 6},   {4097, "P Exponent:", Source::First, 7},
              {4109, "D1 Exponent:", Source::First, 8},  {4099, "a (core-core):", Source::First, 9},
              {4105, "Energy Of Atom:", Source::First, 10}, {4107, "Heat of Formation:", Source::First, 11},
              {4116, "Gss:", Source::Second, 0},         {4117, "Gsp:", Source::Second, 1},
              {4118, "Gpp:", Source::Second, 2},         {4119, "Gp2:", Source::Second, 3},
              {4120, "Hsp:", Source::Second, 4},         {4100, "D1:", Source::Second, 8},
              {4101, "D2:", Source::Second, 9},          {4121, "AM(monopole):", Source::Second, 10},
              {4122, "AD(dipole):", Source::Second, 11}, {4123, "AQ(quadupole):", Source::Second, 12}};
  }
}

// Turns a row into the address of its double in the shared state, so filling and reading use the
// same place. Null for types and Nil rows, and also for multiplicity and periodicity, which are
// integers; callers must deal with those first or test the result.
double* ValueOf(const Field& f) {
  ParameterEditDialogsData& s = ParameterEditDialogsState();
  switch (f.source) {
    case Source::Value: return &s.mm.values[f.index];
    case Source::First: return &s.element.first[f.index];
    case Source::Second: return &s.element.second[f.index];
    case Source::Zandor: return &s.zandor.values[f.index];
    default: return nullptr;
  }
}

// Rows that "Edit" may unlock. The atom types come from the selection and stay read-only.
bool IsValueField(const Field& f) { return f.source != Source::Type && f.source != Source::Nil; }

// Up to seven significant digits without trailing zeros: 1.5 gives "1.5" and 1234.56789 gives
// "1234.568".
std::string Shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

// Writes each row's text and disables its control. Type names are shown even when no entry was
// found, since they come from the atoms and not from the table.
void FillFields(WindowHandle dialog) {
  ParameterEditDialogsData& s = ParameterEditDialogsState();
  for (const Field& f : s.fields) {
    std::string text;
    switch (f.source) {
      case Source::Type: text = s.mm.typeNames[static_cast<size_t>(f.index)]; break;
      case Source::Nil: text = "Nil"; break;
      case Source::Multiplicity: text = s.found ? std::to_string(s.mm.multiplicity) : "Not Found"; break;
      case Source::Periodicity: text = s.found ? std::to_string(s.mm.periodicity) : "Not Found"; break;
      // Reached only by the four sources for which ValueOf returns an address, so the dereference
      // needs no test.
      default: text = s.found ? Shown(*ValueOf(f)) : "Not Found"; break;
    }
    win::SetDlgItemText(dialog, f.id, text);
    win::EnableDlgItem(dialog, f.id, false);
  }
  // Save stays locked until the Edit button has been pressed.
  win::EnableDlgItem(dialog, kEditSaveButton, false);
  // The button keeps its id, so "Add" runs the same branch of EditProc as "Edit". Saving then
  // finds no line to replace and appends one.
  if (!s.found && s.number <= kEditTorsionParametersDialog) win::SetDlgItemText(dialog, kEditEditButton, "Add");
}

// Copies the controls into the shared state and stops at the first one that is refused. Rows
// before it have already been stored by then, but EditProc writes the file only after a true
// result.
bool ReadFields(WindowHandle dialog) {
  ParameterEditDialogsData& s = ParameterEditDialogsState();
  const double limit = s.number <= kEditTorsionParametersDialog ? 1000 : kSemiRange;
  for (const Field& f : s.fields) {
    // Handled before ValueOf, which has no double to offer for these two. Whole numbers from 1 to
    // 5 are accepted.
    if (f.source == Source::Multiplicity || f.source == Source::Periodicity) {
      long value = 0;
      if (!GetDialogItemLong(dialog, &value, f.id, 1, 5)) return false;
      (f.source == Source::Multiplicity ? s.mm.multiplicity : s.mm.periodicity) = static_cast<int32_t>(value);
      continue;
    }
    // Null here means a type or Nil row, which has nothing to read.
    double* target = ValueOf(f);
    // Negative values are common (barriers, energies): the range is
    // symmetric.
    if (target != nullptr && !GetDialogItemDouble(dialog, target, f.id, -limit, limit, 0, true)) return false;
  }
  return true;
}

// Hands the record that was edited to the writer for its kind. The dialog number has to be tested
// first, because isZandor and semiMethod mean something only above 141. With no current parameter
// set, a molecular-mechanics entry is not written.
void SaveValues() {
  ParameterEditDialogsData& s = ParameterEditDialogsState();
  if (s.number <= kEditTorsionParametersDialog) {
    const ParameterSetSettings* set = GetCurrentParameterSetSettings(GetCurrentForceField());
    if (set != nullptr) WriteEditParameters(*set, s.mm);
  } else if (s.isZandor) {
    WriteZandorParameters(s.zandor);
  } else {
    WriteSemiEmpiricalParameters(s.semiMethod, s.element);
  }
}

// Returns 1 for what it has handled and 0 for the rest. It relies on ParameterEditDispatch having
// filled the state before Run, since the title and the fields are taken from there as the dialog
// opens.
intptr_t EditProc(WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  ParameterEditDialogsData& s = ParameterEditDialogsState();
  switch (message) {
    case win::WM_INITDIALOG:
      win::PlaceWindow(dialog, s.number, true, GetMainWindowHandle());
      win::SetWindowText(dialog, s.title);
      FillFields(dialog);
      return 1;
    case win::WM_COMMAND: {
      // The low word of wParam is the control id; the high word carries the notification code and
      // has to be masked off.
      const int id = static_cast<int>(static_cast<uint32_t>(w) & 0xFFFF);
      // Only unlocks controls. The texts already shown stay as the starting point for the user.
      if (id == kEditEditButton) {
        for (const Field& f : s.fields)
          if (IsValueField(f)) win::EnableDlgItem(dialog, f.id, true);
        win::EnableDlgItem(dialog, kEditSaveButton, true);
        return 1;
      }
      if (id == kEditSaveButton) {
        // Reading comes before the question, so a refused field keeps the dialog open without
        // asking for confirmation.
        if (!ReadFields(dialog)) return 1;
        // Any answer but Yes also leaves the dialog open with the typed values; the state has
        // changed by then, the file has not.
        if (ShowMessageBoxText(0, "Are you really sure?", "Verify Permanent Change", win::MB_YESNO) != win::IDYES)
          return 1;
        SaveValues();
        win::PlaceWindow(dialog, s.number, false, 0);
        win::EndDialog(dialog, win::IDOK);
        return 1;
      }
      // Drops whatever was typed: nothing is written, and the state is cleared at the next
      // opening.
      if (id == win::IDCANCEL) {
        win::PlaceWindow(dialog, s.number, false, 0);
        win::EndDialog(dialog, win::IDCANCEL);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// Builds the layout from the rows: the label in column 0, its edit control in column 1, and the
// three buttons on the row after the last field. With the three rows of the atom dialog, the
// fields take rows 0 to 2 and the buttons row 3.
void RegisterTemplate(int number, const std::vector<Field>& fields) {
  win::DialogTemplate t;
  t.number = number;
  t.caption = "Edit Parameters";
  int row = 0;
  for (const Field& f : fields) {
    win::ControlTemplate label;
    // Labels share the id -1 because no code addresses them.
    label.id = -1;
    label.kind = win::ControlKind::StaticText;
    label.caption = f.label;
    label.row = row;
    t.controls.push_back(label);
    win::ControlTemplate edit;
    edit.id = f.id;
    edit.kind = win::ControlKind::Edit;
    // The row advances only here, after the label has used it, which keeps label and edit control
    // side by side.
    edit.row = row++;
    edit.column = 1;
    t.controls.push_back(edit);
  }
  struct Button {
    int id;
    const char* caption;
  };
  for (const Button& b : {Button{kEditEditButton, "Edit"}, Button{kEditSaveButton, "Save"}, Button{win::IDCANCEL, "Cancel"}}) {
    win::ControlTemplate button;
    button.id = b.id;
    button.kind = win::ControlKind::Button;
    button.caption = b.caption;
    button.row = row;
    button.column = b.id == kEditEditButton ? 0 : b.id == kEditSaveButton ? 1 : 2;
    t.controls.push_back(button);
  }
  win::RegisterDialogTemplate(t);
}

// Keeps the order of the selection, which becomes the order of the types in the entry. No
// selection gives an empty list, for which no dialog opens.
std::vector<AtomNode*> SelectedAtoms() {
  std::vector<AtomNode*> atoms;
  const NamedSelection* selection = GetCurrentSelection();
  if (selection == nullptr) return atoms;
  for (int32_t i = 0; i < selection->count; ++i) atoms.push_back(selection->atoms[i]);
  return atoms;
}

// The template is registered at every opening because one number can stand for different rows:
// dialog 139 has six for Orvel and five otherwise.
void Run(int number) {
  RegisterTemplate(number, ParameterEditDialogsState().fields);
  RunModalDialog(number, EditProc, 0);
}

}  // namespace

// The calculation method matters for a single atom only. Two to four atoms lead to the bond, angle
// or torsion dialog under any method; no atoms or more than four give 0.
int ParameterEditDialogFor(int32_t atomCount, int32_t calculationMethod, int32_t semiMethod) {
  namespace catalogue = protocol::catalogue;
  switch (atomCount) {
    case 1: {
      if (!catalogue::IsQuantum(calculationMethod) && catalogue::FindFamily(calculationMethod) != nullptr)
        return kEditAtomParametersDialog;
      // A quantum method that takes no semi-empirical files has nothing to edit for one atom.
      if (!catalogue::TakesSemiEmpiricalFiles(calculationMethod)) return 0;
      // The dialog of the layout of the method's values.
      const catalogue::MethodRow* row = catalogue::FindMethod(calculationMethod, semiMethod);
      // A method missing from the catalogue is treated as having the Nddo layout, so it gets
      // dialog 145.
      switch (row != nullptr ? row->layout : catalogue::ValueLayout::Nddo) {
        case catalogue::ValueLayout::Cndo: return kEditCndoParametersDialog;
        case catalogue::ValueLayout::Zindo: return kEditSemiEmpiricalDDialog;
        case catalogue::ValueLayout::Mindo3: return kEditMethod3Dialog;
        case catalogue::ValueLayout::Nddo: return kEditSemiEmpiricalDialog;
      }
      return kEditSemiEmpiricalDialog;
    }
    case 2: return kEditBondParametersDialog;
    case 3: return kEditAngleParametersDialog;
    case 4: return kEditTorsionParametersDialog;
    default: return 0;
  }
}

namespace {

// The names of the methods whose values the dialog edits: those that read
// the method's first file ("CNDO/INDO"), or "Method n" for a number the
// catalogue does not hold.
std::string EditedMethodsName(int32_t semi) {
  namespace catalogue = protocol::catalogue;
  const std::span<const catalogue::ParameterFile> files = catalogue::SemiEmpiricalFiles(semi);
  if (files.empty()) return "Method " + std::to_string(semi);
  std::string names;
  for (const catalogue::MethodRow& row : catalogue::Methods()) {
    // Rows are matched by their first file because methods that read the same file share the
    // edited values. Methods with a parameterSets number of 0 or more are left out, as their
    // values come from a parameter set.
    if (row.calculationMethod != catalogue::kSemiEmpirical || row.files.empty() || row.options.parameterSets >= 0 ||
        row.files.front().nameText != files.front().nameText)
      continue;
    // The slash goes in only once a name is there, so a single method shows without one.
    names += (names.empty() ? "" : "/") + std::string(row.name);
  }
  return names;
}

}  // namespace

// Picks the dialog, fills the shared state from the parameter files and then runs the dialog. The
// state must be complete before Run, which takes the rows from it. Returns without a message when
// the selection has no dialog.
void ParameterEditDispatch() {
  ComputationSettings& settings = ComputationSettingsRole().Get();
  const std::vector<AtomNode*> atoms = SelectedAtoms();
  const int32_t method = settings.CalculationMethod();
  const int32_t semi = settings.SemiEmpiricalMethod();
  const int number = ParameterEditDialogFor(static_cast<int32_t>(atoms.size()), method, semi);
  if (number == 0) return;
  ParameterEditDialogsData& s = ParameterEditDialogsState();
  // Clears what the previous opening left, including values that were typed and then cancelled.
  s = ParameterEditDialogsData{};
  s.number = number;
  if (number <= kEditTorsionParametersDialog) {
    const int32_t kind = settings.CurrentForceField();
    s.fields = MolecularMechanicsFields(number, kind);
    ReadEditParameters(atoms, &s.mm);
    s.found = s.mm.found;
    // Orvel is shown in capitals throughout, the other force fields with a capital first letter.
    // The name is that of the base kind, while the rows follow the kind itself.
    s.title = NumberedText(kEditParametersTitle, Capitalised(GetForceFieldName(BaseForceFieldKind(kind)),
                                                          kind == kForceFieldOrvel).c_str());
  } else {
    const protocol::catalogue::MethodRow* row =
        protocol::catalogue::FindMethod(protocol::catalogue::kSemiEmpirical, semi);
    s.isZandor = row != nullptr && row->options.parameterSets == kForceFieldZandor;
    s.semiMethod = semi;
    s.fields = SemiEmpiricalFields(number, s.isZandor);
    // Numbers above 141 come from a selection of exactly one atom, so the first element exists.
    AtomNode* atom = atoms[0];
    std::string name;
    if (s.isZandor) {
      // Atoms keep the types of the molecular-mechanics force field; the
      // Zandor table has one type per element, so the element names it.
      s.zandor.typeName = ZandorTypeOfElement(atom->element);
      // Looked up for the title only within this function; the name has to be set first because it
      // is the search key.
      s.zandor.typeIndex = FindAtomTypeIndex(kForceFieldZandor, s.zandor.typeName.c_str());
      ReadZandorParameters(&s.zandor);
      s.found = s.zandor.found;
      name = "ZANDOR (Atom Type = " + s.zandor.typeName + "(" + std::to_string(s.zandor.typeIndex) + "))";
    } else {
      ReadSemiEmpiricalParameters(semi, atom->element, &s.element);
      s.found = s.element.found;
      name = EditedMethodsName(semi) + " (Atomic Number = " + std::to_string(atom->element) + ")";
    }
    s.title = NumberedText(kEditParametersTitle, name.c_str());
  }
  Run(number);
}

}  // namespace forcefield
