/*
 * Runs the dialogs that select atoms, name selections and molecules and show geometric relations,
 * together with their menu entries, script commands and templates. Dialogs are opened by template
 * number, so the templates have to be registered first. The Select dialog keeps its choices in a
 * SelectRun: its controls update that record, and OK turns it into additions to the current
 * selection before the change is announced. Choices read the molecule tree afresh through small
 * collecting helpers. The last Name Selection choice outlives its dialog, and three role slots
 * connect to chirality, computation results and reaction ends.
 */
#include "command/selection_dialogs.h"
#include "core/atom_type_names.h"

#include <algorithm>
#include <cstdarg>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "command/ui_helpers.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/molecule_ops.h"
#include "core/named_selections.h"
#include "core/node_records.h"
#include "core/selection_operations.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/value_buffer.h"
#include "platform/win/message_box.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"
#include "protocol/catalogue.h"
#include "core/numbered_text.h"

namespace command {

namespace win = platform::win;
using win::WindowHandle;

namespace {

constexpr int32_t kSecondaryCoil = 3;
// The longest name typed by hand in the Name Selection dialog. Buffers that hold it need one more
// character for the terminating zero.
constexpr size_t kUserNameLength = 19;
constexpr size_t kMoleculeNameLength = 63;
// Bytes for a field's text with its terminator. The width in ReadField's "%lf%255s" is this size
// less one, so the two have to change together.
constexpr size_t kFieldBuffer = 256;
// The highest atomic number the element list handles. Arrays indexed by atomic number have one
// entry more, because index 0 is left unused.
constexpr int kLastElement = 103;

// ---- Remembered state --------------------------------------------------------------------------

struct DialogsState {
  int nameChoice = kNameOther;  // the Name Selection choice of the previous run
};

// Built at the first call, so it does not depend on the order in which other static objects are
// initialized.
DialogsState& SelectionDialogsState() {
  static DialogsState state;
  return state;
}

// In WM_COMMAND the low word of the parameter is the control's number and the high word is the
// notification code, such as a double click.
uint32_t LowWord(win::WParam w) { return static_cast<uint32_t>(w & 0xFFFF); }
uint32_t HighWord(win::WParam w) { return static_cast<uint32_t>((w >> 16) & 0xFFFF); }

intptr_t RunDialog(int templateNumber, win::DialogProc proc) { return RunModalDialog(templateNumber, std::move(proc), 0); }

// Both call PlaceWindow for the same template number and differ in its third argument: true while
// a dialog opens, false when its place is to be kept. RememberPlace needs a live window, so
// callers use it before EndDialog.
void PlaceOnOpen(WindowHandle dialog, int templateNumber) { PlaceWindow(dialog, false, true, templateNumber); }
void RememberPlace(WindowHandle dialog, int templateNumber) { PlaceWindow(dialog, false, false, templateNumber); }


std::string Upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold for letters beyond ASCII.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Cuts spaces, tabs and line ends from both ends and leaves inner ones: "  my site " becomes "my
// site". Text made of nothing else gives an empty string, which callers use as their test for an
// empty field.
std::string Trimmed(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}

// ---- The structure ---------------------------------------------------------------------------------

std::vector<MoleculeNode*> Molecules() {
  std::vector<MoleculeNode*> out;
  WorkspaceNode* workspace = GetWorkspace();
  // Without a workspace the list is simply empty, so the loops built on this function need no
  // check of their own.
  if (!workspace) return out;
  for (TreeNode* n = workspace->firstChild; n; n = n->nextSibling)
    if (n->kind == kMoleculeNodeType) out.push_back(static_cast<MoleculeNode*>(n));
  return out;
}

// Atoms of a molecule or residue in pre-order, without hidden united-atom hydrogens.
void CollectAtoms(TreeNode* parent, std::vector<AtomNode*>* out) {
  // Atoms can hang directly under a molecule or under a residue, so the walk descends into
  // residues and adds their atoms at the place where the residue stands. Nodes of other kinds are
  // passed over.
  for (TreeNode* n = parent->firstChild; n; n = n->nextSibling) {
    if (n->kind == kAtomNodeType) {
      auto* atom = static_cast<AtomNode*>(n);
      if (!IsHiddenUnitedHydrogen(atom)) out->push_back(atom);
    } else if (n->kind == kResidueNodeType) {
      CollectAtoms(n, out);
    }
  }
}

std::vector<AtomNode*> AtomsOf(TreeNode* parent) {
  std::vector<AtomNode*> out;
  CollectAtoms(parent, &out);
  return out;
}

// Builds a new list from the tree at each call, in molecule order. The pointers belong to the
// tree, so a list must not be kept across a change to the structure.
std::vector<AtomNode*> AllAtoms() {
  std::vector<AtomNode*> out;
  for (MoleculeNode* m : Molecules()) CollectAtoms(m, &out);
  return out;
}

std::vector<ResidueNode*> ResiduesOf(MoleculeNode* molecule) {
  std::vector<ResidueNode*> out;
  for (TreeNode* n = molecule->firstChild; n; n = n->nextSibling)
    if (n->kind == kResidueNodeType) out.push_back(static_cast<ResidueNode*>(n));
  return out;
}

std::vector<ResidueNode*> AllResidues() {
  std::vector<ResidueNode*> out;
  for (MoleculeNode* m : Molecules())
    for (ResidueNode* r : ResiduesOf(m)) out.push_back(r);
  return out;
}

// Climbs the parents because an atom may sit one level below its molecule or deeper, inside a
// residue. An atom that hangs under no molecule gives null.
MoleculeNode* MoleculeOfAtom(AtomNode* atom) {
  for (TreeNode* n = atom->parent; n; n = n->parent)
    if (n->kind == kMoleculeNodeType) return static_cast<MoleculeNode*>(n);
  return nullptr;
}

// Offset 0 stands for "no name". Both that and a null from the pool become an empty string, so
// callers can compare and cut the result without checking.
std::string PooledName(uint32_t offset) {
  const char* text = offset ? GetPooledString(offset) : "";
  return text ? text : "";
}

void AddAtom(AtomNode* atom) { SelectInCurrentSelection(1, kSelectAtoms, 1, atom); }
void AddWhole(TreeNode* node, int32_t level) { SelectSubtreeAtoms(GetCurrentSelection(), 1, level, 1, node); }

// Naming and deleting change both the set of names and their number, so the two variables are
// reported together.
void AnnounceNamedSelections() {
  NotifyStateVariableChanged(kItemNamedSelectionName);
  NotifyStateVariableChanged(kItemNamedSelectionCount);
}

// ---- Secondary-structure segments ------------------------------------------------------------------

struct Segment {
  ResidueNode* residue;
  int32_t kind;
  int32_t number;  // 0: in no numbered segment
};

// Folds a secondary-structure code outside the four known classes to 0. Neighbouring residues with
// different unknown codes therefore count as one run, which belongs to no class.
int32_t ClassOf(const ResidueNode* r) {
  int32_t s = r->secondaryStructure;
  return s == kSecondaryHelix || s == kSecondarySheet || s == kSecondaryTurn || s == kSecondaryCoil ? s : 0;
}

// Consecutive residues (in tree order) of one class form a segment, numbered
// per class from 1; a segment opens only at a residue whose sequence number
// is not 0.
std::vector<Segment> NumberSegments(bool* lastOpen) {
  std::vector<Segment> out;
  // Indexed by the class code itself, so the codes of helix, sheet and turn must stay below 8.
  int32_t counts[8] = {};
  // No class has this value, so the first residue is treated as a change of class and can open a
  // segment.
  int32_t previous = -1;
  int32_t current = 0;
  for (ResidueNode* r : AllResidues()) {
    int32_t kind = ClassOf(r);
    bool segmented = kind == kSecondaryHelix || kind == kSecondarySheet || kind == kSecondaryTurn;
    // The number is decided once, at the first residue of a run, and kept until the class changes.
    // Helix, helix, coil, helix gives 1, 1, 0, 2. A run whose first residue has sequence number 0
    // keeps 0 to its end, even if later residues have other numbers, and uses up no number.
    if (kind != previous) current = segmented && r->sequenceNumber != 0 ? ++counts[kind] : 0;
    out.push_back({r, kind, segmented ? current : 0});
    previous = kind;
  }
  *lastOpen = !out.empty() && out.back().number != 0;
  return out;
}

// Gives the word that starts a segment's list entry. Any kind other than helix or sheet comes out
// as "TURN", so callers must leave coils out beforehand.
const char* SegmentWord(int32_t kind) {
  return kind == kSecondaryHelix ? "HELIX" : kind == kSecondarySheet ? "SHEET" : "TURN";
}

// ---- Select dialog ----------------------------------------------------------------------------------

struct SelectRun {
  // The facts up to the element table are gathered once, by WorkOutFacts when the dialog opens.
  // They decide which choices are enabled and what the lists show.
  bool hasResidues = false;
  bool hasNames = false;
  bool hasR = false;
  bool hasS = false;
  int32_t molecules = 0;
  // Indexed by atomic number: true when the structure has at least one atom of that element.
  bool elements[kLastElement + 1] = {};
  // The two choices are kept apart, so switching to numbers and back returns to the list that was
  // shown before.
  int stringChoice = kSelAtomSymbol;
  int numberChoice = kSelAtomNumber;
  bool byNumber = false;
  std::vector<std::string> removed;  // named selections taken out of the list
};

// The order matters: SelectTemplate pairs these entries by index with its captions, so a new
// choice needs its caption at the same place there. The same holds for the number choices that
// follow.
constexpr int kStringChoices[] = {kSelAtomSymbol, kSelAtomName,  kSelAtomType,  kSelResidueName,
                                  kSelBasisSet,   kSelChirality, kSelSecondary, kSelNamedSelection};
constexpr int kNumberChoices[] = {kSelAtomNumber,   kSelResidueNumber, kSelMoleculeNumber,
                                  kSelAtomicMass,   kSelAtomicNumber,  kSelCharge,
                                  kSelRmsGradient,  kSelSpinPopulation};
constexpr int kNumberControls[] = {kSelRangeRadio, kSelEqualRadio,   kSelAtLeast,       kSelAtMost,
                                   kSelEqual,      kSelMoleculeGroup, kSelMoleculeCheck, kSelMoleculeLabel,
                                   kSelMoleculeField};

bool IsStringChoice(int id) { return std::find(std::begin(kStringChoices), std::end(kStringChoices), id) != std::end(kStringChoices); }
bool IsNumberChoice(int id) { return std::find(std::begin(kNumberChoices), std::end(kNumberChoices), id) != std::end(kNumberChoices); }

void WorkOutFacts(SelectRun* run) {
  for (MoleculeNode* m : Molecules()) {
    ++run->molecules;
    if (!ResiduesOf(m).empty()) run->hasResidues = true;
  }
  for (AtomNode* atom : AllAtoms()) {
    // A non-zero offset is not enough, since the pooled text may itself be empty. One atom with
    // real text is enough to enable Atom Name.
    if (atom->nameOffset && !PooledName(atom->nameOffset).empty()) run->hasNames = true;
    char c = SelectionChiralityRole()->Letter(atom);
    if (c == 'R') run->hasR = true;
    if (c == 'S') run->hasS = true;
    // The bounds keep the index inside the table; an atom with element 0 or one above 103 adds no
    // entry to the symbol list.
    if (atom->element >= 1 && atom->element <= kLastElement) run->elements[atom->element] = true;
  }
}

void EnableMoleculeGroup(WindowHandle dlg, const SelectRun& run, bool on) {
  // A filter by molecule makes sense only with several molecules, so with one or none the whole
  // group stays disabled whatever the caller asks for.
  on = on && run.molecules > 1;
  win::EnableDlgItem(dlg, kSelMoleculeGroup, on);
  win::EnableDlgItem(dlg, kSelMoleculeCheck, on);
  // The number field and its label need the check box as well. The check box's own command
  // therefore calls this function again to bring them up to date.
  bool field = on && win::IsDlgButtonChecked(dlg, kSelMoleculeCheck) == win::BST_CHECKED;
  win::EnableDlgItem(dlg, kSelMoleculeLabel, field);
  win::EnableDlgItem(dlg, kSelMoleculeField, field);
}

// Keeps the edit fields in step with the Range and Equal buttons. SelectByNumber reads the same
// buttons, so text left behind in a disabled field has no effect.
void EnableValueFields(WindowHandle dlg) {
  bool range = win::IsDlgButtonChecked(dlg, kSelRangeRadio) == win::BST_CHECKED;
  bool equal = win::IsDlgButtonChecked(dlg, kSelEqualRadio) == win::BST_CHECKED;
  win::EnableDlgItem(dlg, kSelAtLeast, range);
  win::EnableDlgItem(dlg, kSelAtMost, range);
  win::EnableDlgItem(dlg, kSelEqual, equal);
}

void ApplyStringMode(WindowHandle dlg, SelectRun* run) {
  run->byNumber = false;
  int32_t method = SelectionComputationsRole()->CalculationMethod();
  // Everything is enabled first and then switched off where the structure has nothing to offer.
  // Atom Symbol and Atom Type have no such condition and stay enabled.
  for (int id : kStringChoices) win::EnableDlgItem(dlg, id, true);
  win::EnableDlgItem(dlg, kSelBasisSet,
                     SelectionComputationsRole()->BasisSetCount() != 1 && protocol::catalogue::TakesBasisSets(method));
  win::EnableDlgItem(dlg, kSelNamedSelection, CountNamedSelections() > 0);
  win::EnableDlgItem(dlg, kSelChirality, run->hasR || run->hasS);
  win::EnableDlgItem(dlg, kSelResidueName, run->hasResidues);
  win::EnableDlgItem(dlg, kSelSecondary, run->hasResidues);
  win::EnableDlgItem(dlg, kSelAtomName, run->hasNames);
  win::EnableDlgItem(dlg, kSelList, true);
  win::EnableDlgItem(dlg, kSelRemove, run->stringChoice == kSelNamedSelection);
  for (int id : kNumberChoices) win::EnableDlgItem(dlg, id, false);
  for (int id : kNumberControls) win::EnableDlgItem(dlg, id, false);
}

void ApplyNumberMode(WindowHandle dlg, SelectRun* run) {
  run->byNumber = true;
  for (int id : kStringChoices) win::EnableDlgItem(dlg, id, false);
  win::EnableDlgItem(dlg, kSelList, false);
  win::EnableDlgItem(dlg, kSelRemove, false);
  for (int id : kNumberChoices) win::EnableDlgItem(dlg, id, true);
  // Entering number mode starts again at Atom Number, so the button and numberChoice are set
  // together. Range or Equal, by contrast, keeps its earlier state further down.
  win::CheckRadioButton(dlg, kSelAtomNumber, kSelSpinPopulation, kSelAtomNumber);
  run->numberChoice = kSelAtomNumber;
  win::EnableDlgItem(dlg, kSelResidueNumber, run->hasResidues);
  // An energy of exactly 0.0 is taken to mean that no results are there, which disables the three
  // choices that depend on them.
  bool noResults = SelectionComputationsRole()->ResultEnergy() == 0.0;
  win::EnableDlgItem(dlg, kSelCharge, !noResults);
  win::EnableDlgItem(dlg, kSelRmsGradient, !noResults);
  win::EnableDlgItem(dlg, kSelSpinPopulation, !noResults);
  int32_t kind = SelectionComputationsRole()->ForceFieldKind();
  // Must come after the lines that disable by results: with force-field kinds 1 to 3, charges can
  // be chosen even without a computed energy.
  if (kind >= 1 && kind <= 3) win::EnableDlgItem(dlg, kSelCharge, true);
  win::EnableDlgItem(dlg, kSelRangeRadio, true);
  win::EnableDlgItem(dlg, kSelEqualRadio, true);
  if (win::IsDlgButtonChecked(dlg, kSelEqualRadio) != win::BST_CHECKED)
    win::CheckRadioButton(dlg, kSelRangeRadio, kSelEqualRadio, kSelRangeRadio);
  EnableValueFields(dlg);
  EnableMoleculeGroup(dlg, *run, true);
}

// Keeps the order of first appearance and drops empty texts, so atoms without a name or type leave
// no blank row in the list.
void AddUnique(std::vector<std::string>* list, const std::string& text) {
  if (!text.empty() && std::find(list->begin(), list->end(), text) == list->end()) list->push_back(text);
}

std::vector<std::string> ListEntries(int choice, const SelectRun& run) {
  std::vector<std::string> out;
  switch (choice) {
    case kSelAtomSymbol:
      // Goes through the table rather than the atoms, so the symbols come out in order of atomic
      // number and without repeats.
      for (int e = 1; e <= kLastElement; ++e)
        if (run.elements[e]) out.push_back(GetElementSymbol(e));
      break;
    case kSelAtomName:
      for (AtomNode* atom : AllAtoms()) AddUnique(&out, PooledName(atom->nameOffset));
      break;
    case kSelAtomType: {
      for (AtomNode* atom : AllAtoms()) {
        const char* type = AtomTypeNamesRole()->AtomTypeName(atom);
        AddUnique(&out, type ? type : "");
      }
      break;
    }
    case kSelResidueName:
      for (ResidueNode* r : AllResidues()) {
        // The name is cut to 10 characters and given a trailing space. The space makes the
        // comparison below one of whole names: "GL " is not taken as covered by an existing "GLY
        // ".
        std::string name = Upper(PooledName(r->nameOffset).substr(0, 10)) + " ";
        bool covered = false;
        for (const std::string& e : out) covered = covered || e.compare(0, name.size(), name) == 0;
        if (!covered) out.push_back(name);
      }
      break;
    case kSelBasisSet:
      for (AtomNode* atom : AllAtoms()) AddUnique(&out, SelectionComputationsRole()->AtomBasisSetName(atom));
      break;
    case kSelChirality:
      if (run.hasR) out.push_back("R");
      if (run.hasS) out.push_back("S");
      break;
    case kSelSecondary: {
      bool lastOpen = false;
      std::vector<Segment> segments = NumberSegments(&lastOpen);
      static const struct {
        int32_t kind;
        const char* all;
      } kClasses[] = {{kSecondaryHelix, "all helices"},
                      {kSecondarySheet, "all sheets"},
                      {kSecondaryTurn, "all turns"},
                      {kSecondaryCoil, "all coils"}};
      for (const auto& c : kClasses) {
        // A class gets entries only when some residue belongs to it, so the list offers no "ALL
        // TURNS " for a structure without turns.
        bool present = std::any_of(segments.begin(), segments.end(), [&](const Segment& s) { return s.kind == c.kind; });
        if (!present) continue;
        out.push_back(Upper(c.all) + " ");
        // NumberSegments gives coils no numbers, so they get the collective entry alone.
        if (c.kind == kSecondaryCoil) continue;
        // Segments are numbered from 1 without gaps, so the highest number found is also the count
        // of entries to write.
        int32_t last = 0;
        for (const Segment& s : segments)
          if (s.kind == c.kind) last = std::max(last, s.number);
        for (int32_t n = 1; n <= last; ++n) {
          std::string entry = std::string(SegmentWord(c.kind)) + std::to_string(n);
          // True for the one segment that reaches the last residue; its entry gets a trailing
          // space. With helix, coil, helix to the end of the chain the list shows "HELIX1" and
          // "HELIX2 ". SelectFromList reads both forms alike, because its number parsing stops at
          // the space.
          bool open = lastOpen && segments.back().kind == c.kind && segments.back().number == n;
          out.push_back(open ? entry + " " : entry);
        }
      }
      break;
    }
    case kSelNamedSelection:
      // Named selections are numbered from 1, not from 0.
      for (int32_t i = 1; i <= CountNamedSelections(); ++i) {
        NamedSelection* list = GetNamedSelectionByIndex(i);
        if (list) out.push_back(list->name);
      }
      break;
    default:
      break;
  }
  return out;
}

void FillList(WindowHandle dlg, SelectRun* run, int choice) {
  // Recorded here, so that OK interprets the selected row by the same choice that filled the list.
  // A list filled without this would have its entries looked up under the wrong choice.
  run->stringChoice = choice;
  // Redrawing is off while rows are removed and added, to avoid flicker, and must be switched on
  // again after the loop or the list would not show its new rows.
  win::SetDlgItemRedraw(dlg, kSelList, false);
  win::ListReset(dlg, kSelList);
  for (const std::string& entry : ListEntries(choice, *run)) {
    // Named selections taken out with Remove stay out until the dialog ends.
    if (choice == kSelNamedSelection &&
        std::find(run->removed.begin(), run->removed.end(), entry) != run->removed.end())
      continue;
    win::ListAddItem(dlg, kSelList, entry);
  }
  win::SetDlgItemRedraw(dlg, kSelList, true);
  win::EnableDlgItem(dlg, kSelRemove, choice == kSelNamedSelection);
}

// The list operations: each adds to the current selection.
void SelectFromList(int choice, const std::string& entry) {
  switch (choice) {
    case kSelAtomSymbol:
      // Comparing two characters is enough for a whole symbol, because the terminating zero
      // counts: "C" against "Ca" differs at the second character, so carbon does not bring in
      // calcium.
      for (AtomNode* atom : AllAtoms())
        if (std::strncmp(GetElementSymbol(atom->element), entry.c_str(), 2) == 0) AddAtom(atom);
      break;
    case kSelAtomName:
      for (AtomNode* atom : AllAtoms())
        if (atom->nameOffset && std::strncmp(PooledName(atom->nameOffset).c_str(), entry.c_str(), 2) == 0) AddAtom(atom);
      break;
    case kSelAtomType: {
      for (AtomNode* atom : AllAtoms()) {
        const char* type = AtomTypeNamesRole()->AtomTypeName(atom);
        if (type && *type && std::strncmp(type, entry.c_str(), 4) == 0) SelectNode(atom, 1);
      }
      break;
    }
    case kSelResidueName: {
      std::string wanted = Trimmed(entry);
      for (ResidueNode* r : AllResidues()) {
        std::string name = Upper(PooledName(r->nameOffset).substr(0, 10));
        if (name.compare(0, wanted.size(), wanted) == 0) AddWhole(r, kSelectResidues);
      }
      break;
    }
    case kSelBasisSet:
      for (AtomNode* atom : AllAtoms()) {
        std::string name = SelectionComputationsRole()->AtomBasisSetName(atom);
        // An atom without a basis-set name matches no entry.
        if (!name.empty() && entry.compare(0, name.size(), name) == 0) AddAtom(atom);
      }
      break;
    case kSelChirality:
      for (AtomNode* atom : AllAtoms())
        if (!entry.empty() && SelectionChiralityRole()->Letter(atom) == entry[0]) SelectNode(atom, 1);
      break;
    case kSelSecondary: {
      bool lastOpen = false;
      std::vector<Segment> segments = NumberSegments(&lastOpen);
      static const struct {
        const char* all;
        size_t length;
        int32_t kind;
      } kAll[] = {{"ALL HELICES", 11, kSecondaryHelix},
                  {"ALL SHEETS", 10, kSecondarySheet},
                  {"ALL TURNS", 9, kSecondaryTurn},
                  {"ALL COILS", 9, kSecondaryCoil}};
      for (const auto& a : kAll) {
        // Only the first characters are compared, because ListEntries ends these entries with a
        // space: "ALL HELICES " has 12 characters and the first 11 decide. The texts must match
        // the upper-cased ones built there.
        if (entry.compare(0, a.length, a.all) != 0) continue;
        for (const Segment& s : segments)
          if (s.kind == a.kind) AddWhole(s.residue, kSelectResidues);
        return;
      }
      for (int32_t kind : {kSecondaryHelix, kSecondarySheet, kSecondaryTurn}) {
        std::string word = SegmentWord(kind);
        if (entry.compare(0, word.size(), word) != 0) continue;
        // Reads the digits after the word, so "HELIX2 " gives 2. Text without digits would give 0,
        // the number of residues in no segment; the test for a number above 0 keeps those from
        // being selected.
        int32_t number = std::atoi(entry.c_str() + word.size());
        for (const Segment& s : segments)
          if (s.kind == kind && s.number == number && number > 0) AddWhole(s.residue, kSelectResidues);
        return;
      }
      break;
    }
    default:
      break;
  }
}

// A real field in [minimum, maximum]; on refusal the warning has been shown
// and the field has the focus.
bool ReadField(WindowHandle dlg, int id, double minimum, double maximum, bool whole, double* out) {
  std::string text = win::GetDlgItemText(dlg, id, kFieldBuffer);
  double value = 0.0;
  char rest[kFieldBuffer];
  // The second conversion catches trailing text, so exactly one converted item means a clean
  // number. "12" and "12 " give 1 and pass, "12abc" gives 2 and is refused, and an empty text
  // converts nothing.
  bool ok = std::sscanf(text.c_str(), "%lf%255s", &value, rest) == 1;
  if (!ok || (whole && value != std::floor(value))) {
    ShowWarning(whole ? kWarnNotWholeNumber : kWarnNotANumber, text.c_str());
    win::FocusDlgItem(dlg, id);
    return false;
  }
  // Both limits are themselves allowed. The caller's variable is written only after this test, so
  // a refused field leaves it unchanged.
  if (value < minimum || value > maximum) {
    ShowWarning(kWarnValueRange, text.c_str(), minimum, maximum);
    win::FocusDlgItem(dlg, id);
    return false;
  }
  *out = value;
  return true;
}

bool FieldEmpty(WindowHandle dlg, int id) { return Trimmed(win::GetDlgItemText(dlg, id, kFieldBuffer)).empty(); }

// The molecules listed in the filter field: numbers, ranges "a-b" and a lone
// "-" that joins the numbers around it. Empty (all molecules) when the filter
// is off or empty; false after a warning.
bool ReadMoleculeFilter(WindowHandle dlg, int32_t count, std::vector<bool>* filter) {
  // Cleared first, so an early return means "no filter". The numbers are gathered in a separate
  // list and handed over at the end, which keeps a refused text from leaving half a filter behind.
  filter->clear();
  if (win::IsDlgButtonChecked(dlg, kSelMoleculeCheck) != win::BST_CHECKED || FieldEmpty(dlg, kSelMoleculeField))
    return true;
  std::string text = win::GetDlgItemText(dlg, kSelMoleculeField, kFieldBuffer);
  // One entry more than there are molecules, so that the numbers as typed, from 1, serve as the
  // index.
  std::vector<bool> chosen(static_cast<size_t>(count) + 1, false);
  int32_t previous = 0;
  bool joining = false;
  size_t i = 0;
  // Shows the warning that fits the token, returns the focus to the field and gives false, so each
  // refusal in the loop is a single return. The flag tells a number out of range from text that is
  // no number.
  auto refuse = [&](const std::string& token, bool number) {
    if (number)
      ShowWarning(kWarnWholeNumberOutOfRange, token.c_str(), 1, count);
    else
      ShowWarning(kWarnNotWholeNumber, token.c_str());
    win::FocusDlgItem(dlg, kSelMoleculeField);
    return false;
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '-') {
      // A dash joins only when a number came before it; a leading one is ignored. Spaces around it
      // do not matter, so "2 - 4" reads like "2-4".
      joining = previous != 0;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    // No digit at this place: the token is taken up to the next separator or dash, so that the
    // warning can quote it. In "1,ab-3" it quotes "ab".
    if (end == i) {
      size_t stop = text.find_first_of(" ,\t\r\n-", i);
      return refuse(text.substr(i, stop == std::string::npos ? std::string::npos : stop - i), false);
    }
    std::string token = text.substr(i, end - i);
    long n = std::atol(token.c_str());
    // The limit of nine digits keeps accepted numbers within 32 bits, whatever the width of long.
    // 0 is refused because molecules count from 1.
    if (token.size() > 9 || n < 1 || n > count) return refuse(token, true);
    // With six molecules, "1-3, 5" goes as follows: 1 is marked, the dash sets joining, 3 marks 1
    // to 3, and 5 stands alone. Taking the smaller and larger end lets "4-2" mean 2 to 4.
    int32_t from = joining ? std::min<int32_t>(previous, static_cast<int32_t>(n)) : static_cast<int32_t>(n);
    int32_t to = joining ? std::max<int32_t>(previous, static_cast<int32_t>(n)) : static_cast<int32_t>(n);
    for (int32_t k = from; k <= to; ++k) chosen[static_cast<size_t>(k)] = true;
    // Remembered after a range as well, so ranges can be chained: "1-3-5" marks 1 to 3 and then 3
    // to 5.
    previous = static_cast<int32_t>(n);
    joining = false;
    i = end;
  }
  *filter = chosen;
  return true;
}

double Length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// OK with a number choice; false leaves the dialog open.
bool SelectByNumber(WindowHandle dlg, const SelectRun& run) {
  int choice = run.numberChoice;
  int32_t atomCount = static_cast<int32_t>(AllAtoms().size());
  int32_t residueCount = static_cast<int32_t>(AllResidues().size());
  double minimum = 0.0;
  double maximum = 0.0;
  bool whole = false;
  // Sets the limits within which typed values are accepted. For atoms, residues and molecules the
  // upper limit is the present count; the other limits are fixed. Atomic number alone insists on
  // whole values.
  switch (choice) {
    case kSelAtomNumber: minimum = 1; maximum = atomCount; break;
    case kSelResidueNumber: minimum = 1; maximum = residueCount; break;
    case kSelMoleculeNumber: minimum = 1; maximum = run.molecules; break;
    case kSelAtomicMass: minimum = 0; maximum = 300; break;
    case kSelAtomicNumber: minimum = 0; maximum = 110; whole = true; break;
    case kSelCharge: minimum = -5; maximum = 5; break;
    case kSelRmsGradient: minimum = 0; maximum = 1000; break;
    default: minimum = -20; maximum = 20; break;
  }
  bool range = win::IsDlgButtonChecked(dlg, kSelRangeRadio) == win::BST_CHECKED;
  bool equal = win::IsDlgButtonChecked(dlg, kSelEqualRadio) == win::BST_CHECKED;
  // An empty field is no condition rather than an error, so a range may be open at one end.
  bool useMin = range && !FieldEmpty(dlg, kSelAtLeast);
  bool useMax = range && !FieldEmpty(dlg, kSelAtMost);
  bool useEq = equal && !FieldEmpty(dlg, kSelEqual);
  double a = 0, b = 0, c = 0;
  // All fields and the molecule filter are checked before the first atom is added. A refusal
  // therefore leaves the selection as it was and the dialog open for a correction.
  if (useMin && !ReadField(dlg, kSelAtLeast, minimum, maximum, whole, &a)) return false;
  if (useMax && !ReadField(dlg, kSelAtMost, minimum, maximum, whole, &b)) return false;
  if (useEq && !ReadField(dlg, kSelEqual, minimum, maximum, whole, &c)) return false;
  std::vector<bool> filter;
  if (choice != kSelMoleculeNumber && !ReadMoleculeFilter(dlg, run.molecules, &filter)) return false;
  // With 3 in the lower field and nothing in the upper one, 3 and above pass; with 3 and 7, both
  // ends are included. When no field is filled in, nothing passes, instead of everything.
  auto passes = [&](double v) {
    bool inRange = (useMin || useMax) && (!useMin || v >= a) && (!useMax || v <= b);
    return inRange || (useEq && v == c);
  };
  std::vector<MoleculeNode*> molecules = Molecules();
  for (size_t m = 0; m < molecules.size(); ++m) {
    MoleculeNode* molecule = molecules[m];
    if (choice == kSelMoleculeNumber) {
      // Molecules are numbered by their place in the tree, counted from 1. This choice ignores the
      // molecule filter, which is not even read for it.
      if (passes(static_cast<double>(m + 1))) AddWhole(molecule, kSelectMolecules);
      continue;
    }
    // An empty filter admits every molecule. Otherwise the index is shifted by one, because the
    // filter counts from 1 and the loop from 0.
    if (!filter.empty() && !filter[m + 1]) continue;
    if (choice == kSelResidueNumber) {
      for (ResidueNode* r : ResiduesOf(molecule))
        if (passes(static_cast<double>(r->number + 1))) AddWhole(r, kSelectResidues);
      continue;
    }
    for (AtomNode* atom : AtomsOf(molecule)) {
      double v = 0.0;
      switch (choice) {
        // Atom and residue numbers are stored from 0 but typed from 1, so 1 is added before the
        // comparison.
        case kSelAtomNumber: v = atom->number + 1; break;
        case kSelAtomicMass: v = atom->mass; break;
        case kSelAtomicNumber: v = atom->element; break;
        case kSelCharge: v = atom->charge; break;
        // The three gradient components are reduced to the length of their vector: (3, 4, 0) is
        // compared as 5.
        case kSelRmsGradient: v = Length(atom->gradient); break;
        default: v = SelectionComputationsRole()->SpinPopulation(atom); break;
      }
      if (passes(v)) AddAtom(atom);
    }
  }
  return true;
}

void DeleteRemovedSelections(const SelectRun& run) {
  for (const std::string& name : run.removed) {
    // Only names were kept, so each list is looked up again at this point; a name that no longer
    // exists is skipped.
    NamedSelection* list = FindNamedSelection(name.c_str());
    if (!list) continue;
    // The fixed and mechanical marks are taken off through the list, so this must happen before
    // the list itself is cleared.
    if (name == "FIXEDATOMS") ClearFixedAtoms(list);
    if (name == "MECHANICALATOMS") ClearMechanicalAtoms(list);
    ClearListAndRedraw(list);
  }
  AnnounceNamedSelections();
}

// The common end of a successful OK. Deletions asked for with Remove are carried out here, which
// is why Cancel loses nothing. The change notice and the redraw follow once for the whole
// operation, not per atom.
void FinishSelect(WindowHandle dlg, const SelectRun& run) {
  if (!run.removed.empty()) DeleteRemovedSelections(run);
  NotifySelectionChanged(1);
  RequestSelectionRedraw();
  RememberPlace(dlg, kSelectDialog);
  win::EndDialog(dlg, win::IDOK);
}

void SelectOk(WindowHandle dlg, SelectRun* run) {
  if (run->byNumber) {
    if (SelectByNumber(dlg, *run)) FinishSelect(dlg, *run);
    return;
  }
  int index = win::ListGetSelection(dlg, kSelList);
  if (run->stringChoice == kSelNamedSelection) {
    if (index < 0) {
      // No row chosen among the named selections is accepted. With nothing removed the dialog just
      // closes, without a change notice; with removals it goes through FinishSelect so that they
      // are carried out.
      if (run->removed.empty()) {
        RememberPlace(dlg, kSelectDialog);
        win::EndDialog(dlg, win::IDOK);
      } else {
        FinishSelect(dlg, *run);
      }
      return;
    }
    std::string name = win::ListGetItemText(dlg, kSelList, index);
    // Selects before FinishSelect deletes. The chosen name cannot be one of those to delete, since
    // Remove has already taken them out of the list.
    SelectNamedSelection(name.c_str());
    FinishSelect(dlg, *run);
    return;
  }
  if (index < 0) {
    bool entry = run->stringChoice == kSelAtomName || run->stringChoice == kSelResidueName ||
                 run->stringChoice == kSelBasisSet || run->stringChoice == kSelSecondary;
    ShowWarning(entry ? kWarnChooseListEntry : kWarnChooseListValue);
    win::FocusDlgItem(dlg, kSelList);
    return;
  }
  SelectFromList(run->stringChoice, win::ListGetItemText(dlg, kSelList, index));
  FinishSelect(dlg, *run);
}

intptr_t SelectDialogProc(const std::shared_ptr<SelectRun>& run, WindowHandle dlg, uint32_t message, win::WParam w,
                          win::LParam) {
  // The dialog works on atoms and adds to the selection.
  SetSelectionLevel(kSelectAtoms);
  // This and the level are set for each message, not just at opening. OpenSelectDialog puts the
  // earlier level back once the dialog has ended.
  SetMultipleSelection(true);
  switch (message) {
    case win::WM_INITDIALOG:
      PlaceOnOpen(dlg, kSelectDialog);
      // The facts must be known before ApplyStringMode and FillList, which enable the choices and
      // fill the first list from them.
      WorkOutFacts(run.get());
      win::CheckRadioButton(dlg, kSelByString, kSelByNumber, kSelByString);
      win::CheckRadioButton(dlg, kSelAtomSymbol, kSelNamedSelection, kSelAtomSymbol);
      win::CheckRadioButton(dlg, kSelRangeRadio, kSelEqualRadio, kSelRangeRadio);
      ApplyStringMode(dlg, run.get());
      FillList(dlg, run.get(), kSelAtomSymbol);
      return 1;
    case win::WM_COMMAND: {
      int id = static_cast<int>(LowWord(w));
      uint32_t code = HighWord(w);
      if (id == win::IDOK) {
        SelectOk(dlg, run.get());
      } else if (id == win::IDCANCEL) {
        win::EndDialog(dlg, win::IDCANCEL);
      } else if (id == kSelByString) {
        ApplyStringMode(dlg, run.get());
        // The list was only disabled in number mode, but it is filled again from the remembered
        // choice, which also sets the Remove button to match.
        FillList(dlg, run.get(), run->stringChoice);
      } else if (id == kSelByNumber) {
        ApplyNumberMode(dlg, run.get());
      } else if (IsStringChoice(id)) {
        FillList(dlg, run.get(), id);
        if (code == win::BN_DOUBLECLICKED) SelectOk(dlg, run.get());
      } else if (IsNumberChoice(id)) {
        run->numberChoice = id;
        // Filtering by molecule would be pointless when molecules themselves are chosen by number,
        // so that choice switches the group off.
        EnableMoleculeGroup(dlg, *run, id != kSelMoleculeNumber);
      } else if (id == kSelRangeRadio || id == kSelEqualRadio) {
        EnableValueFields(dlg);
      } else if (id == kSelMoleculeCheck) {
        EnableMoleculeGroup(dlg, *run, run->numberChoice != kSelMoleculeNumber);
      } else if (id == kSelRemove) {
        int index = win::ListGetSelection(dlg, kSelList);
        if (index >= 0) {
          // Only notes the name and hides the row. The note also keeps the name out when the list
          // is filled again, and FinishSelect does the actual deletion.
          run->removed.push_back(win::ListGetItemText(dlg, kSelList, index));
          win::ListDeleteItem(dlg, kSelList, index);
        }
      } else if (id == kSelList && code == win::LBN_DBLCLK) {
        SelectOk(dlg, run.get());
      }
      return 1;
    }
    default:
      return 0;
  }
}

// ---- Name Selection dialog -----------------------------------------------------------------------

// The stored name of a predefined choice (4096 to 4108).
std::string PredefinedName(int choice) {
  // These names are numbered texts in the same order as the buttons, so the distance from the
  // first button leads to the text: the third button takes the third text. The three choices after
  // them have fixed names, and Other gives an empty string.
  if (choice >= kNamePoint && choice <= kNameMechanicalAtoms)
    return LoadNumberedString(static_cast<uint32_t>(kPointSelectionString + (choice - kNamePoint)));
  if (choice == kNameGhostAtoms) return "ghost-atoms";
  if (choice == kNameNmrAtoms) return "nmr-atoms";
  if (choice == kNameQuantumAtoms) return "quantum-atoms";
  return std::string();
}

// Once the reactant and the product are both named, the computations keep
// their geometries for a synchronous-transit search.
void KeepReactionEndsWhenBothNamed() {
  NamedSelection* reactant = FindNamedSelection(PredefinedName(kNameReactant).c_str());
  NamedSelection* product = FindNamedSelection(PredefinedName(kNameProduct).c_str());
  // Naming either end leads here, so the first of the two calls finds one list missing and does
  // nothing. The order in which they are named does not matter.
  if (reactant == nullptr || product == nullptr) return;
  const std::vector<AtomNode*> r(reactant->atoms, reactant->atoms + reactant->count);
  const std::vector<AtomNode*> p(product->atoms, product->atoms + product->count);
  ReactionEndsRole()->Keep(r, p);
}

// Relies on the button numbers running without a gap from Point to Other. If no button is checked,
// the result is Other, where a name must be typed.
int CheckedNameChoice(WindowHandle dlg) {
  for (int id = kNamePoint; id <= kNameOther; ++id)
    if (win::IsDlgButtonChecked(dlg, id) == win::BST_CHECKED) return id;
  return kNameOther;
}

void NameSelectionInit(WindowHandle dlg) {
  PlaceOnOpen(dlg, kNameSelectionDialog);
  int32_t n = CountSelectedAtoms(true);
  int32_t all = static_cast<int32_t>(AllAtoms().size());
  // A plane needs three atoms and a line two. NameSelectionCommand holds scripts to the same
  // minimums.
  win::EnableDlgItem(dlg, kNamePlane, n >= 3);
  win::EnableDlgItem(dlg, kNameLine, n >= 2);
  // These three names need exactly half of the atoms, for example 6 selected out of 12.
  for (int id : {kNameReactant, kNameProduct, kNameTransitionState}) win::EnableDlgItem(dlg, id, 2 * n == all);
  win::EnableDlgItem(dlg, kNamePlot1, n >= 2 && n <= 4);
  win::EnableDlgItem(dlg, kNamePlot2, n >= 2 && n <= 4);
  win::LimitDlgItemText(dlg, kNameOtherField, static_cast<int>(kUserNameLength));
  int choice = SelectionDialogsState().nameChoice;
  // The two tests work as a cascade, so their order matters: with one atom selected, a remembered
  // Plane becomes Line and then Point. With two atoms it stops at Line.
  if (choice == kNamePlane && n < 3) choice = kNameLine;
  if (choice == kNameLine && n < 2) choice = kNamePoint;
  // Any other remembered choice that this selection cannot take falls back to Other.
  if (!win::IsWindowEnabled(win::GetDlgItem(dlg, choice))) choice = kNameOther;
  win::CheckRadioButton(dlg, kNamePoint, kNameOther, choice);
  win::EnableDlgItem(dlg, kNameOtherField, choice == kNameOther);
  if (choice == kNameOther) win::FocusDlgItem(dlg, kNameOtherField);
}

void NameSelectionOk(WindowHandle dlg) {
  int choice = CheckedNameChoice(dlg);
  std::string name;
  if (choice == kNameOther) {
    std::string text = win::GetDlgItemText(dlg, kNameOtherField, kUserNameLength + 1);
    // Filled with zeros and given at most 19 characters, so the last byte stays zero and the text
    // is terminated even at full length.
    char buffer[kUserNameLength + 1] = {};
    std::strncpy(buffer, text.c_str(), kUserNameLength);
    // Tested before the validity check, so a blank field gets its own message. In both cases the
    // dialog stays open with the focus in the field.
    if (Trimmed(text).empty()) {
      ShowWarning(kWarnEmptyName);
      win::FocusDlgItem(dlg, kNameOtherField);
      return;
    }
    if (!IsValidSelectionName(buffer, true)) {
      ShowWarning(kWarnInvalidName, text.c_str());
      win::FocusDlgItem(dlg, kNameOtherField);
      return;
    }
    name = Trimmed(buffer);
  } else {
    name = PredefinedName(choice);
  }
  if (NamedSelection* old = FindNamedSelection(name.c_str())) {
    std::string text = NumberedText(kAskReplaceSelection, name.c_str());
    std::string title = LoadNumberedString(kApplicationNameText);
    // Any answer but Yes returns to the dialog before anything is changed, so the old selection
    // survives.
    if (win::MessageBox(dlg, text, title, win::MB_YESNO | win::MB_ICONQUESTION) != win::IDYES) {
      win::FocusDlgItem(dlg, kNameOtherField);
      return;
    }
    ClearListAndRedraw(old);
  }
  NamedSelection* list = NewNamedSelection(name.c_str());
  // Gives the new list the size of the current selection before the atoms are copied into it.
  ResizeAtomList(list, GetCurrentSelection()->count);
  CopySelectionInto(list);
  // These two names also mark their atoms, besides storing the list. The marking reads the list,
  // so it has to follow the copy.
  if (choice == kNameFixedAtoms) MarkFixedAtoms(list);
  if (choice == kNameMechanicalAtoms) MarkMechanicalAtoms(list);
  // Kept only after the naming has succeeded. Cancel or a refused name leaves the earlier choice
  // for the next run.
  SelectionDialogsState().nameChoice = choice;
  RememberPlace(dlg, kNameSelectionDialog);
  if (choice == kNameReactant || choice == kNameProduct) KeepReactionEndsWhenBothNamed();
  AnnounceNamedSelections();
  win::EndDialog(dlg, win::IDOK);
}

intptr_t NameSelectionProc(WindowHandle dlg, uint32_t message, win::WParam w, win::LParam) {
  switch (message) {
    case win::WM_INITDIALOG:
      NameSelectionInit(dlg);
      return 1;
    case win::WM_COMMAND: {
      int id = static_cast<int>(LowWord(w));
      if (id == win::IDOK) {
        NameSelectionOk(dlg);
      } else if (id == win::IDCANCEL) {
        win::EndDialog(dlg, win::IDCANCEL);
      } else if (id >= kNamePoint && id <= kNameOther) {
        win::EnableDlgItem(dlg, kNameOtherField, id == kNameOther);
        if (HighWord(w) == win::BN_DOUBLECLICKED) NameSelectionOk(dlg);
      }
      return 1;
    }
    default:
      return 0;
  }
}

// ---- Name Molecule and Geometry dialogs -----------------------------------------------------------

MoleculeNode* MoleculeToName() {
  NamedSelection* selection = GetCurrentSelection();
  // The first selected atom decides the molecule, even when the selection spans several. With
  // nothing selected the first molecule of the tree is taken, and null means there is none.
  if (selection && selection->count > 0 && selection->atoms[0]) return MoleculeOfAtom(selection->atoms[0]);
  std::vector<MoleculeNode*> molecules = Molecules();
  return molecules.empty() ? nullptr : molecules.front();
}

// Takes the measuring function as an argument so that the six fields share one format. A function
// that returns false, having no value to give, shows as "N/A"; otherwise six significant digits
// are kept, so 1.2345678 appears as 1.23457.
std::string RelationText(bool (*relation)(double*)) {
  double value = 0.0;
  if (!relation(&value)) return "N/A";
  char text[64];
  std::snprintf(text, sizeof text, "%.6lg", value);
  return text;
}

// ---- Script commands -----------------------------------------------------------------------------

void SelectNoneCommand(int32_t) {
  ClearSelection();
  NotifySelectionChanged(1);
  RequestSelectionRedraw();
}

void SelectNameCommand(int32_t, const char* text) {
  SelectNamedSelection(text);
  NotifySelectionChanged(1);
  RequestSelectionRedraw();
}

void NameSelectionCommand(int32_t, const char* text) {
  if (CountSelectedAtoms(false) == 0) RaiseError(kErrNothingToName);
  std::string name = text ? text : "";
  bool reserved = false;
  // Checks the names of point, line and plane in turn: k of 0, 1 and 2 requires 1, 2 and 3 atoms.
  // An exact match marks the name as reserved, which exempts it from the validity check and the
  // trimming below.
  for (int32_t k = 0; k < 3; ++k) {
    if (name != LoadNumberedString(static_cast<uint32_t>(kPointSelectionString + k))) continue;
    reserved = true;
    if (CountSelectedAtoms(false) < k + 1) RaiseError(kErrReferenceNeedsAtoms, name.c_str(), k + 1);
  }
  if (!reserved) {
    char buffer[kFieldBuffer] = {};
    std::strncpy(buffer, name.c_str(), sizeof buffer - 1);
    if (!IsValidSelectionName(buffer, true)) RaiseError(kWarnInvalidName, name.c_str());
    name = Trimmed(buffer);
  }
  // An existing selection of this name is replaced without a question, unlike in the dialog, so
  // that a script does not stop to wait for an answer.
  if (NamedSelection* old = FindNamedSelection(name.c_str())) {
    ClearListAndRedraw(old);
    RequestSelectionRedraw();
  }
  NamedSelection* list = NewNamedSelection(name.c_str());
  ResizeAtomList(list, GetCurrentSelection()->count);
  CopySelectionInto(list);
}

void DeleteNamedSelectionCommand(int32_t, const char* text) {
  NamedSelection* list = FindNamedSelection(text ? text : "");
  if (!list) RaiseError(kNoSuchNamedSelectionError, text ? text : "");
  ClearListAndRedraw(list);
  AnnounceNamedSelections();
}

// Skips the separator before reading, so successive arguments can be fetched by plain repeated
// calls. A missing value raises an error naming the command and does not return a default.
int32_t ReadIntegerArgument(const std::string& name, ValueBuffer* arguments) {
  int32_t value = 0;
  SkipArgumentSeparator(arguments);
  if (!ReadValueLong(arguments, &value)) RaiseError(kErrArgumentMissing, name.c_str());
  return value;
}

void SelectAtomCommand(int32_t item, ValueBuffer* arguments) {
  std::string name = GetItemName(item);
  AtomNode* atom = ReadAtomArgument(name.c_str(), 1, arguments);
  // Two items are bound here: 25029 passes 1 and 25112 passes 0.
  SelectNode(atom, item == 25029 ? 1 : 0);
}

void SelectPathCommand(int32_t item, ValueBuffer* arguments) {
  std::string name = GetItemName(item);
  AtomNode* first = ReadAtomArgument(name.c_str(), 1, arguments);
  SkipArgumentSeparator(arguments);
  // An atom takes two integers, so the second atom starts at argument 3. This agrees with the four
  // integers in the command's registration.
  AtomNode* second = ReadAtomArgument(name.c_str(), 3, arguments);
  SelectShortestPath(1, GetSelectionLevel(), first, second);
  NotifySelectionChanged(1);
  RequestSelectionRedraw();
}

void SelectResidueCommand(int32_t item, ValueBuffer* arguments) {
  std::string name = GetItemName(item);
  int32_t n = ReadIntegerArgument(name, arguments);
  int32_t molecule = ReadIntegerArgument(name, arguments);
  // Four items share this handler. 25033 and 25113 look the residue up by sequence number, 25034
  // and 25114 do not; the first of each pair passes 1 for select and the second 0.
  bool bySequence = item == 25033 || item == 25113;
  int32_t select = item == 25033 || item == 25034 ? 1 : 0;
  SelectResidueByNumber(name.c_str(), n, molecule, select, bySequence);
}

}  // namespace

// ---- Public ------------------------------------------------------------------------------------------

RoleSlot<SelectionChirality>& SelectionChiralityRole() {
  // The default object is declared before the slot that holds its address. Static objects are
  // destroyed in reverse order, so it outlives the slot. The two roles that follow are built the
  // same way.
  static SelectionChirality standIn;
  static RoleSlot<SelectionChirality> slot("selection chirality", "building", &standIn);
  return slot;
}

RoleSlot<SelectionComputations>& SelectionComputationsRole() {
  static SelectionComputations standIn;
  static RoleSlot<SelectionComputations> slot("selection computations", "compute", &standIn);
  return slot;
}

RoleSlot<ReactionEnds>& ReactionEndsRole() {
  static ReactionEnds standIn;
  static RoleSlot<ReactionEnds> slot("reaction ends", "compute", &standIn);
  return slot;
}

// The slots come into being at their first call, so calling each one here makes them exist before
// anything else asks for them.
void DeclareSelectionDialogRoles() {
  SelectionChiralityRole();
  SelectionComputationsRole();
  ReactionEndsRole();
}

void OpenSelectDialog() {
  if (AllAtoms().empty()) RaiseError(kErrNoAtomsToSelect);
  int32_t level = GetSelectionLevel();
  // Shared with the dialog procedure, which captures the pointer by value, so the state lives as
  // long as the procedure does. Each opening starts with a fresh record.
  auto run = std::make_shared<SelectRun>();
  ErrorFrame frame;
  try {
    RunDialog(kSelectDialog, [run](WindowHandle dlg, uint32_t m, win::WParam w, win::LParam l) {
      return SelectDialogProc(run, dlg, m, w, l);
    });
  } catch (const NumberedError&) {
    SetSelectionLevel(level);
  }
  SetSelectionLevel(level);
  // With 0 the caught error goes on to the caller, so the selection level has to be restored
  // before this call.
  PopErrorFrame(0);
}

void OpenNameSelectionDialog() {
  if (CountSelectedAtoms(false) == 0) RaiseError(kErrNothingSelected);
  RunDialog(kNameSelectionDialog, NameSelectionProc);
}

void OpenNameMoleculeDialog() {
  MoleculeNode* molecule = MoleculeToName();
  if (!molecule) RaiseError(kErrNoMoleculeToName);
  // Captures the molecule's address, which must stay valid while the dialog is open. The name is
  // written to this molecule even though the selection is not looked at again.
  RunDialog(kNameMoleculeDialog, [molecule](WindowHandle dlg, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    switch (message) {
      case win::WM_INITDIALOG:
        PlaceOnOpen(dlg, kNameMoleculeDialog);
        win::LimitDlgItemText(dlg, kMoleculeNameField, static_cast<int>(kMoleculeNameLength));
        win::SetDlgItemText(dlg, kMoleculeNameField, PooledName(molecule->nameOffset));
        return 1;
      case win::WM_COMMAND:
        if (LowWord(w) == static_cast<uint32_t>(win::IDOK)) {
          std::string text = win::GetDlgItemText(dlg, kMoleculeNameField, kMoleculeNameLength + 1);
          if (text.empty()) {
            ShowWarning(kWarnEmptyName);
            win::FocusDlgItem(dlg, kMoleculeNameField);
            return 1;
          }
          // The node stores an offset into the string pool, not the text, so the new name has to
          // be interned first.
          molecule->nameOffset = InternString(text.c_str());
          NotifyStateVariableChanged(kItemMoleculeNames);
          RememberPlace(dlg, kNameMoleculeDialog);
          win::EndDialog(dlg, win::IDOK);
        } else if (LowWord(w) == static_cast<uint32_t>(win::IDCANCEL)) {
          win::EndDialog(dlg, win::IDCANCEL);
        }
        return 1;
      default:
        return 0;
    }
  });
}

void OpenRelationsDialog() {
  if (CountSelectedAtoms(false) == 0) RaiseError(kErrNothingSelected);
  RunDialog(kRelationsDialog, [](WindowHandle dlg, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    switch (message) {
      case win::WM_INITDIALOG: {
        PlaceOnOpen(dlg, kRelationsDialog);
        std::string point = RelationText(GetPointPointDistance);
        if (CountSelectedAtoms(false) == 0 && GetNamedPointSelection(nullptr)) point = "nil";
        win::SetDlgItemText(dlg, kRelPointDistance, point);
        win::SetDlgItemText(dlg, kRelLineDistance, RelationText(GetPointLineDistance));
        win::SetDlgItemText(dlg, kRelPlaneDistance, RelationText(GetPointPlaneDistance));
        win::SetDlgItemText(dlg, kRelLineAngle, RelationText(GetLineDirectionAngle));
        win::SetDlgItemText(dlg, kRelPlaneAngle, RelationText(GetLinePlaneAngle));
        win::SetDlgItemText(dlg, kRelPlanePlaneAngle, RelationText(GetPlanePlaneAngle));
        return 1;
      }
      case win::WM_COMMAND:
        // The fields are read-only, so OK and Cancel do the same here: both keep the window's
        // place and close, and differ only in the result.
        if (LowWord(w) == static_cast<uint32_t>(win::IDOK) || LowWord(w) == static_cast<uint32_t>(win::IDCANCEL)) {
          RememberPlace(dlg, kRelationsDialog);
          win::EndDialog(dlg, static_cast<intptr_t>(LowWord(w)));
        }
        return 1;
      default:
        return 0;
    }
  });
}

namespace {

bool SomeAtomsSelected() { return CountSelectedAtoms(true) > 0; }
bool BondedPairSelected() { return IsBondedSelectionOf(2); }

// The level of selection; each but Secondary Structure works on whole
// atoms, residues or molecules again.
void SelectAtLevel(int32_t level, int32_t secondary) {
  // The two settings are written together, so picking Atoms, Residues or Molecules also ends the
  // secondary-structure mode. That mode itself uses the residue level.
  SetSelectionLevel(level);
  SetSecondaryStructureSelectMode(secondary);
}

}  // namespace

void RegisterSelectMenuCommands() {
  // In each place the second number is the group within the menu and the third the position in
  // that group, both from 0. A new entry needs a position of its own in its group.
  constexpr MenuBarMenu kSelect = MenuBarMenu::Select;
  // What a pick selects.
  RegisterMenuCommand({.id = kMenuSelectAtoms,
                       .caption = "&Atoms",
                       .place = {kSelect, 0, 0},
                       .handler = [](int32_t) { SelectAtLevel(kSelectAtoms, 0); },
                       .checked = [] { return GetSelectionLevel() == kSelectAtoms; }});
  RegisterMenuCommand({.id = kMenuSelectResidues,
                       .caption = "&Residues",
                       .place = {kSelect, 0, 1},
                       .handler = [](int32_t) { SelectAtLevel(kSelectResidues, 0); },
                       .checked = [] { return GetSelectionLevel() == kSelectResidues; }});
  RegisterMenuCommand({.id = kMenuSelectMolecules,
                       .caption = "&Molecules",
                       .place = {kSelect, 0, 2},
                       .handler = [](int32_t) { SelectAtLevel(kSelectMolecules, 0); },
                       .checked = [] { return GetSelectionLevel() == kSelectMolecules; }});
  RegisterMenuCommand({.id = kMenuSelectSecondaryStructure,
                       .caption = "Secondary S&tructure",
                       .place = {kSelect, 0, 3},
                       .handler = [](int32_t) { SelectAtLevel(kSelectResidues, 1); },
                       .checked = [] { return GetSecondaryStructureSelectMode() != 0; }});
  // How picks combine.
  RegisterMenuCommand({.id = kMenuSelectMultipleSelections,
                       .caption = "M&ultiple Selections",
                       .place = {kSelect, 1, 0},
                       .handler = [](int32_t) { ToggleMultipleSelection(); },
                       .checked = IsMultipleSelectionOn});
  RegisterMenuCommand({.id = kMenuSelectSelectSphere,
                       .caption = "Select S&phere",
                       .place = {kSelect, 1, 1},
                       .handler = [](int32_t) { ToggleSelectSphere(); },
                       .checked = IsSelectSphereOn});
  // Whole selections.
  RegisterMenuCommand({.id = kMenuSelectSelectAll,
                       .caption = "Select A&ll",
                       .place = {kSelect, 2, 0},
                       .handler = [](int32_t) {
                         SelectAllAtoms();
                         NotifySelectionChanged(1);
                         RequestSelectionRedraw();
                       }});
  RegisterMenuCommand({.id = kMenuSelectComplementSelection,
                       .caption = "&Complement Selection",
                       .place = {kSelect, 2, 1},
                       .handler = [](int32_t) { ComplementSelection(); }});
  // The workspace is tested first because the count is taken on it. OpenSelectDialog has its own
  // check for atoms, since it can be called from elsewhere.
  RegisterMenuCommand({.id = kMenuSelectSelect,
                       .caption = "&Select...",
                       .place = {kSelect, 2, 2},
                       .handler = [](int32_t) { OpenSelectDialog(); },
                       .enabled = [] { return GetWorkspace() != nullptr && CountAtomsInNode(GetWorkspace()) > 0; }});
  RegisterMenuCommand({.id = kMenuSelectSelectBackbone,
                       .caption = "Select &Backbone",
                       .place = {kSelect, 2, 3},
                       .handler = [](int32_t) { SelectBackbone(); }});
  RegisterMenuCommand({.id = kMenuSelectGeometry,
                       .caption = "&Geometry...",
                       .place = {kSelect, 2, 4},
                       .handler = [](int32_t) { OpenRelationsDialog(); },
                       .enabled = SomeAtomsSelected});
  // Growing a selection.
  RegisterMenuCommand({.id = kMenuSelectExtendRing,
                       .caption = "E&xtend Ring",
                       .place = {kSelect, 3, 0},
                       .handler = [](int32_t) { ExtendRingSelection(); },
                       .enabled = [] { return CountSelectedAtoms(true) == 1 || BondedPairSelected(); }});
  RegisterMenuCommand({.id = kMenuSelectExtendSideChain,
                       .caption = "Extend Side C&hain",
                       .place = {kSelect, 3, 1},
                       .handler = [](int32_t) { ExtendSideChainSelection(); },
                       .enabled = BondedPairSelected});
  RegisterMenuCommand({.id = kMenuSelectExtendToSp3,
                       .caption = "Extend to sp&3",
                       .place = {kSelect, 3, 2},
                       .handler = [](int32_t) { ExtendSelectionToSp3(); }});
  // Names.
  RegisterMenuCommand({.id = kMenuSelectNameSelection,
                       .caption = "&Name Selection...",
                       .place = {kSelect, 4, 0},
                       .handler = [](int32_t) { OpenNameSelectionDialog(); },
                       .enabled = SomeAtomsSelected});
  RegisterMenuCommand({.id = kMenuSelectNameMolecule,
                       .caption = "Name Mol&ecule...",
                       .place = {kSelect, 4, 1},
                       .handler = [](int32_t) { OpenNameMoleculeDialog(); },
                       .enabled = [] { return CountMolecules() == 1 || CountWholeSelectedMolecules() == 1; }});
}

void ListNamedSelections(WindowHandle dialog, int listId) {
  win::SetDlgItemRedraw(dialog, listId, false);
  for (int32_t i = 1; i <= CountNamedSelections(); ++i) {
    NamedSelection* list = GetNamedSelectionByIndex(i);
    // Takes selections of two to four atoms, the same range for which the Name Selection dialog
    // offers the two plot names.
    if (!list || list->count < 2 || list->count > 4) continue;
    std::string name = list->name;
    // Each selection gets two rows, plain and with a "D" in front: "bond" appears as "  bond" and
    // "D bond". Both prefixes are two characters long, so a reader can cut them off alike.
    if (win::ListAddItem(dialog, listId, "  " + name) < 0 || win::ListAddItem(dialog, listId, "D " + name) < 0) {
      // Redrawing has to be switched on before the error is raised, because RaiseError does not
      // return to the line after the loop.
      win::SetDlgItemRedraw(dialog, listId, true);
      RaiseError(kErrResources);
    }
  }
  win::SetDlgItemRedraw(dialog, listId, true);
}

// The handlers tell their variants apart by these same item numbers, so a number changed here must
// be changed in the handler too.
void RegisterSelectionCommands() {
  BindArglessCommand(25031, SelectNoneCommand);
  BindStringArgCommand(25030, SelectNameCommand);
  BindStringArgCommand(24906, NameSelectionCommand);
  BindStringArgCommand(24704, DeleteNamedSelectionCommand);
  BindIntegerArgCommand(25029, SelectAtomCommand);
  BindIntegerArgCommand(25112, SelectAtomCommand);
  BindRecordArgCommand(25032, SelectPathCommand,
                       {kElementInteger, kElementInteger, kElementInteger, kElementInteger, 0});
  for (int32_t item : {25033, 25034, 25113, 25114}) BindIntegerArgCommand(item, SelectResidueCommand);
}

void ResetSelectionDialogs() { SelectionDialogsState() = DialogsState{}; }

// ---- Templates -----------------------------------------------------------------------------------------

namespace {

// Shared by the labels that no code addresses later. The "Numbers:" label has a number of its own,
// because it is enabled and disabled.
constexpr int kStaticId = -1;

void AddButtons(win::DialogTemplate* t, int row, int column) {
  t->controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", row, column));
  t->controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", row, column + 1));
}

win::DialogTemplate SelectTemplate() {
  using K = win::ControlKind;
  win::DialogTemplate t;
  t.number = kSelectDialog;
  t.caption = "Select";
  auto& c = t.controls;
  // The closing true stands on the first button of each radio set: By String, the first string
  // choice, the first number choice and Range.
  c.push_back(win::TemplateControl(kSelByString, K::RadioButton, "By &String", 0, 0, true));
  c.push_back(win::TemplateControl(kSelByNumber, K::RadioButton, "By &Number", 0, 2));
  static const char* kStrings[] = {"Atom &Symbol", "Atom N&ame",    "Atom &Type",     "&Residue Name",
                                   "&Basis Set",   "&Chirality",    "Sec. Str&ucture", "Named Se&lection"};
  // Buttons, captions and rows go by one index. The eight string choices fill rows 1 to 8 of the
  // first column, and the eight number choices do the same two columns further on.
  for (int i = 0; i < 8; ++i)
    c.push_back(win::TemplateControl(kStringChoices[i], K::RadioButton, kStrings[i], 1 + i, 0, i == 0));
  win::ControlTemplate list = win::TemplateControl(kSelList, K::ListBox, "", 1, 1);
  // The list covers rows 1 to 7, which leaves row 8 of its column for the Remove button.
  list.rowSpan = 7;
  c.push_back(list);
  c.push_back(win::TemplateControl(kSelRemove, K::Button, "Re&move", 8, 1));
  static const char* kNumbers[] = {"Atom Number",  "Residue Number",    "Molecule Number", "Atomic Mass",
                                   "Atomic Number", "Electronic Charge", "RMS Gradient",    "Spin Population"};
  for (int i = 0; i < 8; ++i)
    c.push_back(win::TemplateControl(kNumberChoices[i], K::RadioButton, kNumbers[i], 1 + i, 2, i == 0));
  c.push_back(win::TemplateControl(kSelRangeRadio, K::RadioButton, "Ran&ge", 1, 3, true));
  c.push_back(win::TemplateControl(kStaticId, K::StaticText, ">=", 2, 3));
  c.push_back(win::TemplateControl(kSelAtLeast, K::Edit, "", 2, 4));
  c.push_back(win::TemplateControl(kStaticId, K::StaticText, "<=", 3, 3));
  c.push_back(win::TemplateControl(kSelAtMost, K::Edit, "", 3, 4));
  c.push_back(win::TemplateControl(kSelEqualRadio, K::RadioButton, "E&qual", 4, 3));
  c.push_back(win::TemplateControl(kStaticId, K::StaticText, "=", 5, 3));
  c.push_back(win::TemplateControl(kSelEqual, K::Edit, "", 5, 4));
  c.push_back(win::TemplateControl(kSelMoleculeGroup, K::GroupBox, "For Molecule(s)", 6, 3));
  c.push_back(win::TemplateControl(kSelMoleculeCheck, K::CheckBox, "&Only molecules", 7, 3));
  c.push_back(win::TemplateControl(kSelMoleculeLabel, K::StaticText, "Numbers:", 8, 3));
  c.push_back(win::TemplateControl(kSelMoleculeField, K::Edit, "", 8, 4));
  AddButtons(&t, 9, 3);
  return t;
}

win::DialogTemplate NameSelectionTemplate() {
  win::DialogTemplate t;
  t.number = kNameSelectionDialog;
  t.caption = "Name Selection";
  static const char* kCaptions[] = {"&POINT (Center of Mass)",   "&LINE (A Principal Axis)",
                                    "PL&ANE (of Selection)",     "&REACTANT",
                                    "PRO&DUCT",                  "TRANSITION STATE",
                                    "PLOT&1 (Variable of 1D Plot)", "PLOT&2 (Variable of 2D Plot)",
                                    "FIXED ATOMS (Constrained)", "MECHANICAL ATOMS (MMQM)",
                                    "GHOST ATOMS (No Basis Set)", "NMR ATOMS (Have Spin)",
                                    "QUANTUM ATOMS (NMR)",       "&Other"};
  // Captions follow the button numbers from Point upwards, seven to a column: index 9 lands in row
  // 2 of the second column. Other, at index 13, ends that column in row 6, and its text field
  // comes right below it in row 7.
  for (int i = 0; i < 14; ++i)
    t.controls.push_back(
        win::TemplateControl(kNamePoint + i, win::ControlKind::RadioButton, kCaptions[i], i % 7, i / 7, i == 0));
  win::ControlTemplate field = win::TemplateControl(kNameOtherField, win::ControlKind::Edit, "", 7, 1);
  field.textLimit = static_cast<int>(kUserNameLength);
  t.controls.push_back(field);
  AddButtons(&t, 8, 0);
  return t;
}

win::DialogTemplate NameMoleculeTemplate() {
  win::DialogTemplate t;
  t.number = kNameMoleculeDialog;
  t.caption = "Name Molecule";
  t.controls.push_back(win::TemplateControl(kStaticId, win::ControlKind::StaticText, "&Name:", 0, 0));
  win::ControlTemplate field = win::TemplateControl(kMoleculeNameField, win::ControlKind::Edit, "", 0, 1);
  field.textLimit = static_cast<int>(kMoleculeNameLength);
  t.controls.push_back(field);
  AddButtons(&t, 1, 0);
  return t;
}

win::DialogTemplate RelationsTemplate() {
  win::DialogTemplate t;
  t.number = kRelationsDialog;
  t.caption = "Geometry";
  static const struct {
    int id;
    const char* label;
  } kRows[] = {{kRelPointDistance, "POINT to selection distance"},
               {kRelLineDistance, "Selection to LINE distance"},
               {kRelPlaneDistance, "Selection to PLANE distance"},
               {kRelLineAngle, "Selection axis to LINE angle"},
               {kRelPlaneAngle, "Selection axis to PLANE angle"},
               {kRelPlanePlaneAngle, "Selection plane to PLANE angle"}};
  int row = 0;
  for (const auto& r : kRows) {
    t.controls.push_back(win::TemplateControl(kStaticId, win::ControlKind::StaticText, r.label, row, 0));
    win::ControlTemplate field = win::TemplateControl(r.id, win::ControlKind::Edit, "", row, 1);
    // Keeps the values from being edited while they still stand in ordinary edit fields, which
    // OpenRelationsDialog fills.
    field.readOnly = true;
    t.controls.push_back(field);
    ++row;
  }
  // After the loop the row is one past the last value, 6 for the six rows, so the buttons move
  // down by themselves when a relation is added.
  AddButtons(&t, row, 0);
  return t;
}

}  // namespace

// RunDialog passes nothing but a template number, so this has to run before the first of the four
// dialogs is opened.
void RegisterSelectionDialogTemplates() {
  win::RegisterDialogTemplate(SelectTemplate());
  win::RegisterDialogTemplate(NameSelectionTemplate());
  win::RegisterDialogTemplate(NameMoleculeTemplate());
  win::RegisterDialogTemplate(RelationsTemplate());
}

}  // namespace command
