// The Restraint Forces dialog. While it is open every candidate selection
// has an edit entry; OK writes the entries back into their selections,
// Cancel leaves the selections as they were.
#include <cstdio>
#include <string>
#include <vector>

#include "building/build_dialogs.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "compute/restraints/restraints.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/node_records.h"
#include "files/document_state.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"

namespace compute {

namespace win = platform::win;

namespace {

// The tether boxes lie two ids apart, with the label of each one id before it. Enabling from
// kRestraintTetherX - 1 to kTetherZ therefore covers the three labels and the three boxes.
constexpr int kTetherY = kRestraintTetherX + 2;
constexpr int kTetherZ = kRestraintTetherX + 4;

// The working copy of one selection's restraint. Edits stay here until ApplyEdits, which is why
// Cancel needs no undo. The selection is borrowed, and its name and atom count are read from it
// while the dialog runs.
struct Entry {
  NamedSelection* selection = nullptr;
  double value = 0;
  double forceConstant = 0;
  double tetherPoint[3] = {0, 0, 0};
  // Decides which half of the entry counts: tetherPoint and tetherChoice when true, value and
  // valueComputed when false.
  bool isTether = false;
  int tetherChoice = 0;  // 0 the POINT selection's centre, 1 the atom's place, 2 given
  bool valueComputed = false;
  bool defaultForce = false;
  // Also decides the list that holds the entry: true for the left one, false for the right one.
  bool switchedOff = false;
  // Makes ApplyEdits set kRestraintDefined. When it stays false, the selection keeps whatever
  // defined flag it already had.
  bool written = false;
};

struct DialogState {
  std::vector<Entry> entries;
  // An index into entries, or -1 when no restraint is switched on. A shown entry is one of the
  // right list, so its fields must be read back before another entry replaces it.
  int shown = -1;  // the entry whose fields the dialog shows
};

// The dialog procedure and its helpers share this one instance. ShowRestraintsDialog refills it
// before each run and empties it afterwards, so the selection pointers do not linger between runs.
DialogState& RestraintDialogState() {
  static DialogState state;
  return state;
}

struct Range {
  double minimum;
  double maximum;
  int32_t kind;  // 0 closed, 1 [min, max), 3 open
};

// Two atoms take a length, three an angle from 0 to 180, four a torsion from -180 to 180. Tethers
// do not come here, since ReadFields checks their coordinates against kRestraintTetherLimit. The
// command's TargetInterval holds the same limits and has to change together with these.
Range TargetRange(int32_t atoms) {
  switch (atoms) {
    case 2: return {0, 1000000, 3};
    case 3: return {0, 180, 0};
    default: return {-180, 180, 0};
  }
}

const char* ValueLabel(int32_t atoms) {
  switch (atoms) {
    case 2: return "Le&ngth";
    case 3: return "A&ngle";
    case 4: return "Torsio&n";
    default: return "";
  }
}

// The strings are the UTF-8 bytes of the angstrom and degree signs. A single atom gets no unit, as
// a tether has no target value.
const char* ValueUnit(int32_t atoms) { return atoms == 2 ? "\xC3\x85" : atoms >= 3 ? "\xC2\xB0" : ""; }

// A three-atom selection named "bend" is listed as "3-bend".
std::string ItemText(const Entry& e) { return std::to_string(e.selection->count) + "-" + e.selection->name; }

// Reads the first atom without a check, so the selection must hold at least one. Candidates have
// one to four.
void AtomPlace(const NamedSelection* s, double out[3]) {
  const AtomNode* atom = s->atoms[0];
  out[0] = atom->point.x, out[1] = atom->point.y, out[2] = atom->point.z;
}

// A restraint defined earlier is copied as stored. Any other candidate starts switched off, with
// the default force and the present geometry as its target: four atoms begin with 16.0 and their
// measured torsion, one atom with its own place.
Entry MakeEntry(NamedSelection* s) {
  Entry e;
  e.selection = s;
  const uint32_t flags = s->restraintFlags;
  if ((flags & kRestraintDefined) != 0) {
    e.value = s->restraintValue;
    for (int i = 0; i < 3; ++i) e.tetherPoint[i] = s->tetherPoint[i];
    e.forceConstant = s->forceConstant;
    e.defaultForce = (flags & kRestraintDefaultForce) != 0;
    e.switchedOff = (flags & kRestraintOff) != 0;
    e.isTether = (flags & kRestraintTether) != 0;
    // Two flags encode three choices: at the point gives 0, computed gives 1, and neither means
    // given coordinates, 2.
    if (e.isTether)
      e.tetherChoice = (flags & kRestraintTetherAtPoint) != 0 ? 0 : (flags & kRestraintTetherComputed) != 0 ? 1 : 2;
    else
      e.valueComputed = (flags & kRestraintCurrentValue) != 0;
  } else {
    e.forceConstant = DefaultRestraintForce(s->count);
    // A fresh entry counts as written at once, so OK marks its selection as defined even if its
    // fields were never shown. The use-restraint command then accepts that selection.
    e.written = true;
    e.defaultForce = true;
    e.switchedOff = true;
    e.isTether = s->count == 1;
    if (e.isTether) {
      AtomPlace(s, e.tetherPoint);
      e.tetherChoice = 1;
    } else {
      e.value = MeasureAtomList(s);
      e.valueComputed = true;
    }
  }
  return e;
}

void SetNumber(win::WindowHandle dialog, int id, double value) {
  win::SetDlgItemText(dialog, id, FormatShortNumber(value));
}

// Rows and entry indexes differ, because the entries are split over two lists; the index travels
// as item data. The result is -1 when the entry is not in this list.
int FindListItem(win::WindowHandle dialog, int list, int entry) {
  for (int i = 0; i < win::ListGetCount(dialog, list); ++i)
    if (win::ListGetItemData(dialog, list, i) == entry) return i;
  return -1;
}

// The entry's fields into the entry; false (the refusal shown, the entry
// chosen again in the list) when a number is refused.
bool ReadFields(win::WindowHandle dialog, int index) {
  // Numbers are gathered in locals first and reach the entry after they have passed, so a refusal
  // leaves it unchanged. Callers must stop when this returns false, or they would replace the
  // fields the user still has to correct.
  Entry& e = RestraintDialogState().entries[static_cast<size_t>(index)];
  const int32_t atoms = e.selection->count;
  double force = 0;
  double point[3] = {0, 0, 0};
  double value = e.value;
  bool ok = GetDialogItemDouble(dialog, &force, kRestraintForce, 0, kRestraintForceLimit, 1, true);
  // The first refused coordinate ends the loop, so one bad tether gives one message and not three.
  if (ok && e.isTether) {
    for (int i = 0; ok && i < 3; ++i)
      ok = GetDialogItemDouble(dialog, &point[i], kRestraintTetherX + 2 * i, -kRestraintTetherLimit, kRestraintTetherLimit, 3, true);
  } else if (ok) {
    const Range r = TargetRange(atoms);
    ok = GetDialogItemDouble(dialog, &value, kRestraintValue, r.minimum, r.maximum, r.kind, true);
  }
  if (!ok) {
    // The click that led here may already have moved the highlight to another row, so it is put
    // back on the entry whose fields are still shown.
    win::ListSetSelection(dialog, kRestraintOnList, FindListItem(dialog, kRestraintOnList, index));
    return false;
  }
  if (e.isTether) {
    for (int i = 0; i < 3; ++i) e.tetherPoint[i] = point[i];
    // The choice pressed stays: a tether at the POINT or at its atom keeps
    // following it.
    for (int choice = 0; choice < 3; ++choice)
      if (win::IsDlgButtonChecked(dialog, kRestraintTetherPoint + choice) == win::BST_CHECKED) e.tetherChoice = choice;
  } else {
    // Greyed fields are read too. With Computed chosen, the measured number on display is what
    // gets stored as the value.
    e.value = value;
    e.valueComputed = win::IsDlgButtonChecked(dialog, kRestraintValueComputed) == win::BST_CHECKED;
  }
  // With Default chosen the box holds the default constant, so that number replaces an earlier
  // custom one here.
  e.forceConstant = force;
  e.defaultForce = win::IsDlgButtonChecked(dialog, kRestraintForceDefault) == win::BST_CHECKED;
  e.written = true;
  return true;
}

// Both ends are included, and every id between them is touched. A control added with an id inside
// one of these ranges is switched along with the rest.
void EnableRange(win::WindowHandle dialog, int first, int last, bool enable) {
  for (int id = first; id <= last; ++id) win::EnableDlgItem(dialog, id, enable);
}

// A choice of the target or the tether point: the fields it fills.
void ShowValueChoice(win::WindowHandle dialog, int id) {
  // Fills the boxes without touching the entry. A press of Computed can therefore be taken back
  // with Other, which brings up the number last stored: with 1.5 stored and 1.42 measured, the box
  // goes from 1.42 back to 1.5.
  const int shown = RestraintDialogState().shown;
  // The radio buttons have nothing to act on while no entry is shown, and -1 must not be used as
  // an index.
  if (shown < 0) return;
  const Entry& e = RestraintDialogState().entries[static_cast<size_t>(shown)];
  if (e.isTether) {
    // Without a POINT selection the point last stored stands in for it.
    double point[3] = {e.tetherPoint[0], e.tetherPoint[1], e.tetherPoint[2]};
    Vector3 p;
    if (id == kRestraintTetherPoint && GetNamedPointSelection(&p) != 0) {
      point[0] = p.x, point[1] = p.y, point[2] = p.z;
    } else if (id == kRestraintTetherComputedChoice) {
      AtomPlace(e.selection, point);
    }
    for (int i = 0; i < 3; ++i) SetNumber(dialog, kRestraintTetherX + 2 * i, point[i]);
    win::SetDlgItemText(dialog, kRestraintValue, "");
    // Just the Other choice opens the coordinates for typing; the remaining two show a point that
    // is derived.
    EnableRange(dialog, kRestraintTetherX - 1, kTetherZ, id == kRestraintTetherOther);
  } else {
    for (int i = 0; i < 3; ++i) win::SetDlgItemText(dialog, kRestraintTetherX + 2 * i, "");
    SetNumber(dialog, kRestraintValue, id == kRestraintValueComputed ? MeasureAtomList(e.selection) : e.value);
    EnableRange(dialog, kRestraintValueLabel, kRestraintValueUnit, id == kRestraintValueOther);
  }
}

// Like ShowValueChoice, this fills the box and leaves the entry alone. For three atoms Default
// shows 125 in a grey box, while Other shows the entry's constant and lets it be edited.
void ShowForceChoice(win::WindowHandle dialog, int id) {
  const int shown = RestraintDialogState().shown;
  if (shown < 0) return;
  const Entry& e = RestraintDialogState().entries[static_cast<size_t>(shown)];
  SetNumber(dialog, kRestraintForce,
            id == kRestraintForceDefault ? DefaultRestraintForce(e.selection->count) : e.forceConstant);
  win::EnableDlgItem(dialog, kRestraintForce, id == kRestraintForceOther);
}

// Setting shown to -1 tells the other helpers that there are no fields to read back, so the
// disabled boxes are not checked for valid numbers.
void ShowNothing(win::WindowHandle dialog) {
  RestraintDialogState().shown = -1;
  EnableRange(dialog, kRestraintValueComputed - 1, kTetherZ, false);
}

// Replaces the fields with those of the given entry without saving the old ones; callers run
// ReadFields first where edits may be pending.
void ShowEntry(win::WindowHandle dialog, int index) {
  // Must come before the two calls at the end, which find their entry through shown.
  RestraintDialogState().shown = index;
  const Entry& e = RestraintDialogState().entries[static_cast<size_t>(index)];
  const int32_t atoms = e.selection->count;
  Vector3 unused;
  EnableRange(dialog, kRestraintValueComputed - 1, kRestraintValueUnit, !e.isTether);
  EnableRange(dialog, kRestraintTetherPoint - 1, kTetherZ, e.isTether);
  // Has to follow the range call above, which enables this button with the rest. Without a POINT
  // selection there is no centre to choose.
  if (e.isTether) win::EnableDlgItem(dialog, kRestraintTetherPoint, GetNamedPointSelection(&unused) != 0);
  EnableRange(dialog, kRestraintForceDefault - 1, kRestraintForce, true);
  win::SetDlgItemText(dialog, kRestraintValueLabel, ValueLabel(atoms));
  win::SetDlgItemText(dialog, kRestraintValueUnit, ValueUnit(atoms));
  int valueChoice;
  if (e.isTether) {
    // Relies on the three tether buttons having consecutive ids in the order of tetherChoice, so 1
    // lands on the Computed button. ReadFields decodes the choice in the same way.
    valueChoice = kRestraintTetherPoint + e.tetherChoice;
    win::CheckRadioButton(dialog, kRestraintTetherPoint, kRestraintTetherOther, valueChoice);
    // 0 is not the id of a button in the group, so the group that does not apply ends with none
    // checked.
    win::CheckRadioButton(dialog, kRestraintValueComputed, kRestraintValueOther, 0);
  } else {
    valueChoice = e.valueComputed ? kRestraintValueComputed : kRestraintValueOther;
    win::CheckRadioButton(dialog, kRestraintValueComputed, kRestraintValueOther, valueChoice);
    win::CheckRadioButton(dialog, kRestraintTetherPoint, kRestraintTetherOther, 0);
  }
  const int forceChoice = e.defaultForce ? kRestraintForceDefault : kRestraintForceOther;
  win::CheckRadioButton(dialog, kRestraintForceDefault, kRestraintForceOther, forceChoice);
  // These come last because they narrow what the ranges above enabled: the number boxes stay open
  // for Other alone.
  ShowValueChoice(dialog, valueChoice);
  ShowForceChoice(dialog, forceChoice);
}

// The right list decides what the fields show. Its first row is opened, or the fields are disabled
// when the list is empty, so shown always matches the highlight after a move.
void SelectFirstItems(win::WindowHandle dialog) {
  win::ListSetSelection(dialog, kRestraintOffList, win::ListGetCount(dialog, kRestraintOffList) > 0 ? 0 : -1);
  const bool any = win::ListGetCount(dialog, kRestraintOnList) > 0;
  win::ListSetSelection(dialog, kRestraintOnList, any ? 0 : -1);
  if (any)
    ShowEntry(dialog, static_cast<int>(win::ListGetItemData(dialog, kRestraintOnList, 0)));
  else
    ShowNothing(dialog);
}

void AddListItem(win::WindowHandle dialog, int list, int entry) {
  // The entry index is attached to the row the list reports, since later lookups go by item data
  // and not by row number.
  const int at = win::ListAddItem(dialog, list, ItemText(RestraintDialogState().entries[static_cast<size_t>(entry)]));
  if (at < 0) RaiseError(kErrResources);
  win::ListSetItemData(dialog, list, at, entry);
}

// Add (from the left list) or Remove (from the right one).
void MoveSelected(win::WindowHandle dialog, int from, int to) {
  // Pending edits are stored before the move, because SelectFirstItems will load another entry
  // into the fields. If a number is refused, nothing moves.
  if (RestraintDialogState().shown >= 0 && !ReadFields(dialog, RestraintDialogState().shown)) return;
  const int item = win::ListGetSelection(dialog, from);
  if (item < 0) return;
  const int entry = static_cast<int>(win::ListGetItemData(dialog, from, item));
  // Leaving the right list switches the restraint off, and leaving the left one switches it on.
  RestraintDialogState().entries[static_cast<size_t>(entry)].switchedOff = from == kRestraintOnList;
  win::ListDeleteItem(dialog, from, item);
  RaisedInFrame([&] { AddListItem(dialog, to, entry); });
  SelectFirstItems(dialog);
}

// Writes every entry, including those never shown. ReadFields has to have succeeded for the shown
// one, or its last edits would be missing.
void ApplyEdits() {
  for (const Entry& e : RestraintDialogState().entries) {
    NamedSelection* s = e.selection;
    s->forceConstant = e.forceConstant;
    // The listed flags are cleared and rebuilt from the entry. kRestraintDefined is not among
    // them, so a restraint that was defined before stays so.
    uint32_t flags = s->restraintFlags & ~(kRestraintOff | kRestraintCurrentValue | kRestraintDefaultForce |
                                           kRestraintTether | kRestraintTetherAtPoint | kRestraintTetherComputed);
    if (e.switchedOff) flags |= kRestraintOff;
    if (e.defaultForce) flags |= kRestraintDefaultForce;
    if (e.written) flags |= kRestraintDefined;
    if (e.isTether) {
      flags |= kRestraintTether;
      if (e.tetherChoice == 0) flags |= kRestraintTetherAtPoint;
      if (e.tetherChoice == 1) flags |= kRestraintTetherComputed;
      // Just the half that applies is written: a tether leaves restraintValue alone, and the other
      // kinds leave tetherPoint alone.
      for (int i = 0; i < 3; ++i) s->tetherPoint[i] = e.tetherPoint[i];
    } else {
      if (e.valueComputed) flags |= kRestraintCurrentValue;
      s->restraintValue = e.value;
    }
    s->restraintFlags = flags;
  }
  MarkStructureChanged();
}

// Returns 1 for a command it has dealt with and 0 for the rest. Double clicks on a restraint or a
// radio button are passed back in as OK, so they go through the same checks as the button.
intptr_t RestraintProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  switch (message) {
    case win::WM_INITDIALOG: {
      OpenBuildDialog(dialog, kRestraintDialog);
      DialogState& s = RestraintDialogState();
      // Both lists must be filled before SelectFirstItems, which opens the first row of the right
      // one.
      for (size_t i = 0; i < s.entries.size(); ++i)
        AddListItem(dialog, s.entries[i].switchedOff ? kRestraintOffList : kRestraintOnList, static_cast<int>(i));
      for (int id : {kRestraintValue, kRestraintForce, kRestraintTetherX, kTetherY, kTetherZ})
        win::LimitDlgItemText(dialog, id, 13);
      SelectFirstItems(dialog);
      win::FocusDlgItem(dialog, kRestraintAdd);
      // By the Windows convention, 0 tells the dialog manager to leave the focus where it was just
      // set.
      return 0;
    }
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      const uint32_t code = win::HighWord(w);
      switch (id) {
        case kRestraintOnList: {
          if (code == win::LBN_DBLCLK) return RestraintProc(dialog, message, win::IDOK, 0);
          if (code != win::LBN_SELCHANGE) return 0;
          const int item = win::ListGetSelection(dialog, kRestraintOnList);
          if (item < 0) return 1;
          const int chosen = static_cast<int>(win::ListGetItemData(dialog, kRestraintOnList, item));
          // Choosing the entry already shown must not refill its boxes, as that would discard what
          // has been typed.
          if (chosen == RestraintDialogState().shown) return 1;
          if (RestraintDialogState().shown >= 0 && !ReadFields(dialog, RestraintDialogState().shown)) return 1;
          ShowEntry(dialog, chosen);
          return 1;
        }
        case kRestraintValueComputed:
        case kRestraintValueOther:
        case kRestraintTetherPoint:
        case kRestraintTetherComputedChoice:
        case kRestraintTetherOther:
          if (code == win::BN_DOUBLECLICKED) return RestraintProc(dialog, message, win::IDOK, 0);
          ShowValueChoice(dialog, id);
          return 1;
        case kRestraintForceDefault:
        case kRestraintForceOther:
          if (code == win::BN_DOUBLECLICKED) return RestraintProc(dialog, message, win::IDOK, 0);
          ShowForceChoice(dialog, id);
          return 1;
        case kRestraintAdd: MoveSelected(dialog, kRestraintOffList, kRestraintOnList); return 1;
        case kRestraintRemove: MoveSelected(dialog, kRestraintOnList, kRestraintOffList); return 1;
        case win::IDOK:
          // A refused number keeps the dialog open, and no selection has been changed at that
          // point.
          if (RestraintDialogState().shown >= 0 && !ReadFields(dialog, RestraintDialogState().shown)) return 1;
          ApplyEdits();
          CloseBuildDialog(dialog, kRestraintDialog, win::IDOK);
          return 1;
        case win::IDCANCEL: CloseBuildDialog(dialog, kRestraintDialog, win::IDCANCEL); return 1;
        default: return 0;
      }
    }
    default:
      return 0;
  }
}

void RegisterTemplate() {
  using win::ControlKind;
  using win::TemplateControl;
  win::DialogTemplate t{kRestraintDialog, "Restraint Forces", {}};
  auto& c = t.controls;
  c.push_back(TemplateControl(0, ControlKind::StaticText, "Se&lections:", 0, 0));
  c.push_back(TemplateControl(kRestraintOffList, ControlKind::ListBox, "", 1, 0));
  // The lists fill rows 1 to 6 beside the Add and Remove buttons, which is why the groups below
  // start at row 7.
  c.back().rowSpan = 6;
  c.push_back(TemplateControl(kRestraintAdd, ControlKind::Button, "&Add ->", 2, 1));
  c.push_back(TemplateControl(kRestraintRemove, ControlKind::Button, "<- Remo&ve", 3, 1));
  c.push_back(TemplateControl(0, ControlKind::StaticText, "Re&straints:", 0, 2));
  c.push_back(TemplateControl(kRestraintOnList, ControlKind::ListBox, "", 1, 2));
  c.back().rowSpan = 6;
  c.push_back(TemplateControl(4100, ControlKind::GroupBox, "Restra&ined Value", 7, 0));
  c.push_back(TemplateControl(kRestraintValueComputed, ControlKind::RadioButton, "Co&mputed", 8, 0, true));
  c.push_back(TemplateControl(kRestraintValueOther, ControlKind::RadioButton, "O&ther", 9, 0));
  c.push_back(TemplateControl(kRestraintValueLabel, ControlKind::StaticText, "", 10, 0));
  c.push_back(NumberField(kRestraintValue, 10, 1));
  c.push_back(TemplateControl(kRestraintValueUnit, ControlKind::StaticText, "", 10, 2));
  c.push_back(TemplateControl(4106, ControlKind::GroupBox, "Force Constant", 7, 3));
  c.push_back(TemplateControl(kRestraintForceDefault, ControlKind::RadioButton, "&Default", 8, 3, true));
  c.push_back(TemplateControl(kRestraintForceOther, ControlKind::RadioButton, "Ot&her", 9, 3));
  c.push_back(NumberField(kRestraintForce, 10, 3));
  c.push_back(TemplateControl(4110, ControlKind::GroupBox, "Tether Point", 11, 0));
  c.push_back(TemplateControl(kRestraintTetherPoint, ControlKind::RadioButton, "&POINT", 12, 0, true));
  c.push_back(TemplateControl(kRestraintTetherComputedChoice, ControlKind::RadioButton, "Comp&uted", 12, 1));
  c.push_back(TemplateControl(kRestraintTetherOther, ControlKind::RadioButton, "Oth&er", 12, 2));
  const char* axes[] = {"&X", "&Y", "&Z"};
  for (int i = 0; i < 3; ++i) {
    // For Y, i is 1: the label gets id kRestraintTetherX + 1 in column 2, and its box gets
    // kRestraintTetherX + 2 in column 3.
    c.push_back(TemplateControl(kRestraintTetherX - 1 + 2 * i, ControlKind::StaticText, axes[i], 13, 2 * i));
    c.push_back(NumberField(kRestraintTetherX + 2 * i, 13, 2 * i + 1));
  }
  AddOkCancel(&t, 4);
  win::RegisterDialogTemplate(t);
}

}  // namespace

// The entries borrow pointers to the named selections, so these must stay in place while the modal
// dialog runs. The check for candidates repeats the menu's own condition for callers that do not
// come through the menu.
void ShowRestraintsDialog() {
  const std::vector<NamedSelection*> candidates = RestraintCandidates();
  if (candidates.empty()) RaiseError(kErrNoRestraintCandidates);
  DialogState& s = RestraintDialogState();
  // Starts from a clean state, so that neither entries nor a shown index from an earlier run can
  // mix with the new candidates.
  s = DialogState{};
  for (NamedSelection* c : candidates) s.entries.push_back(MakeEntry(c));
  RunModalDialog(kRestraintDialog, RestraintProc, 0);
  s = DialogState{};
}

// Called from RegisterRestraints, so the template and the menu command are set up along with the
// script commands.
void RegisterRestraintDialog() {
  RegisterTemplate();
  // Grey while no named selection could restrain.
  RegisterMenuCommand({.id = kMenuSetupRestraints,
                       .caption = "&Restraints...",
                       .place = {MenuBarMenu::Setup, 2, 1},
                       .handler = [](int32_t) { ShowRestraintsDialog(); },
                       .enabled = [] { return CountRestraintCandidates() > 0; }});
}

}  // namespace compute
