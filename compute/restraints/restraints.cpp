/*
 * Keeps restraints on named selections of one to four atoms and turns the active ones into binary
 * records. The script commands check their arguments, store target, force and flags in the
 * selection itself, and mark the structure as changed. RestraintCandidates decides which
 * selections take part, and the counts, the records and the dialog build on it. CollectRestraints
 * then reads the stored values, numbering atoms in walk order. Switching a restraint off keeps its
 * values, so it can be switched on again.
 */
#include "compute/restraints/restraints.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include "command/item_values.h"
#include "command/script_commands.h"
#include "compute/options/option_state.h"
#include "command/state_variable_table.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/named_selections.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "core/value_buffer.h"
#include "files/document_state.h"
#include "lexory/ids.h"

namespace compute {

namespace {

constexpr double kPi = 3.141592653589793;

struct Interval {
  double minimum;
  double maximum;
  int32_t rangeKind;  // 0 closed, 1 [min, max), 3 open
};

// The target of a restraint of `atoms` atoms.
Interval TargetInterval(int32_t atoms) {
  // The dialog's TargetRange repeats these limits, so both must change together. OnRestraint
  // checks the atom count first, which leaves the default case to torsions.
  switch (atoms) {
    case 2: return {0, 1000000, 3};
    case 3: return {0, 180, 0};
    default: return {-180, 180, 0};
  }
}

// By its kind, 1, the lower end belongs to the range and the upper does not: a force of 0 passes,
// kRestraintForceLimit itself does not.
const Interval kForceInterval{0, kRestraintForceLimit, 1};
const Interval kTetherInterval{-kRestraintTetherLimit, kRestraintTetherLimit, 3};

// Looks at the off flag alone; kRestraintDefined plays no part in what is counted or collected.
bool IsActive(const NamedSelection* s) { return (s->restraintFlags & kRestraintOff) == 0; }

// The engine's numbering: every atom that is not a hidden united-atom
// hydrogen, in walk order from 0.
std::map<const AtomNode*, int32_t> EngineNumbers() {
  std::map<const AtomNode*, int32_t> numbers;
  int32_t next = 0;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    if (node->kind != kAtomNodeType) continue;
    const auto* atom = static_cast<const AtomNode*>(node);
    // Hidden hydrogens use up no number: a visible atom, a hidden hydrogen and another visible
    // atom give 0 for the first and 1 for the last, with no map entry between them.
    if (!IsHiddenUnitedHydrogen(atom)) numbers[atom] = next++;
  }
  return numbers;
}

template <typename T>
void Put(std::vector<uint8_t>* out, size_t at, T value) {
  // Copying bytes avoids any demand on alignment. The caller must already have made the vector
  // large enough, as there is no check here.
  std::memcpy(out->data() + at, &value, sizeof value);  // the workbench runs little-endian
}

NamedSelection* NamedOrRaise(int32_t item, const std::string& name) {
  NamedSelection* selection = FindNamedSelection(name.c_str());
  if (selection == nullptr) RaiseError(kErrNoSuchNamedSelection, GetItemName(item).c_str(), name.c_str());
  return selection;
}

// A number of the arguments checked against `interval` (the range message
// names the command).
double Number(int32_t item, const std::string& text, const Interval& interval) {
  // The word goes back through a value buffer so that ReadDoubleArgument does both the parsing and
  // the range check.
  std::string copy = text;
  ValueBuffer buffer(true);
  AppendValueString(&buffer, copy.c_str());
  RewindValueBuffer(&buffer);
  return ReadDoubleArgument(item, &buffer, interval.minimum, interval.maximum, interval.rangeKind);
}

// Takes the next word off the arguments, so handlers must call it in the order in which the words
// are written.
std::string Word(int32_t item, ValueBuffer* arguments) {
  std::string word;
  if (!ReadValueWord(arguments, &word)) RaiseError(kErrArgumentMissing, GetItemName(item).c_str());
  return word;
}

// restraint NAME VALUE FORCE. Everything is checked before the selection
// changes.
void OnRestraint(int32_t item, ValueBuffer* arguments) {
  NamedSelection* selection = NamedOrRaise(item, Word(item, arguments));
  // The count is checked before the value because it selects the range: 200 is accepted as a
  // length but not as an angle.
  if (selection->count < 2 || selection->count > 4)
    RaiseError(kErrRestraintAtomCount, GetItemName(item).c_str(), selection->name, selection->count);
  const double value = Number(item, Word(item, arguments), TargetInterval(selection->count));
  const double force = Number(item, Word(item, arguments), kForceInterval);
  // Giving a restraint also switches it on. The explicit numbers end any link to the current
  // geometry or to the default force.
  selection->restraintFlags &= ~(kRestraintOff | kRestraintCurrentValue | kRestraintDefaultForce);
  selection->restraintFlags |= kRestraintDefined;
  selection->restraintValue = value;
  selection->forceConstant = force;
  MarkStructureChanged();
}

// restraint-tether NAME (X Y Z | point | computed) FORCE.
void OnTetherRestraint(int32_t item, ValueBuffer* arguments) {
  NamedSelection* selection = NamedOrRaise(item, Word(item, arguments));
  if (selection->count != 1)
    RaiseError(kErrTetherAtomCount, GetItemName(item).c_str(), selection->name, selection->count);
  // The first word settles how many follow: a keyword leaves just the force, while a number is X
  // and needs Y, Z and the force.
  const std::string first = Word(item, arguments);
  uint32_t mode = 0;
  double point[3];
  if (strcasecmp(first.c_str(), "point") == 0) {
    Vector3 p;
    if (!GetNamedPointSelection(&p)) RaiseError(kErrVelocityNoPoint, GetItemName(item).c_str());
    point[0] = p.x, point[1] = p.y, point[2] = p.z;
    mode = kRestraintTetherAtPoint;
  } else if (strcasecmp(first.c_str(), "computed") == 0) {
    const AtomNode* atom = selection->atoms[0];
    point[0] = atom->point.x, point[1] = atom->point.y, point[2] = atom->point.z;
    mode = kRestraintTetherComputed;
  } else {
    point[0] = Number(item, first, kTetherInterval);
    point[1] = Number(item, Word(item, arguments), kTetherInterval);
    point[2] = Number(item, Word(item, arguments), kTetherInterval);
  }
  // The last check before the selection is changed. An error up to here leaves the old tether
  // whole.
  const double force = Number(item, Word(item, arguments), kForceInterval);
  // Both mode flags are cleared before one is set. With plain coordinates mode is 0, so neither
  // remains and the dialog shows the choice as Other.
  selection->restraintFlags &= ~(kRestraintOff | kRestraintDefaultForce | kRestraintTetherAtPoint |
                                 kRestraintTetherComputed);
  selection->restraintFlags |= kRestraintDefined | kRestraintTether | mode;
  std::memcpy(selection->tetherPoint, point, sizeof point);
  selection->forceConstant = force;
  MarkStructureChanged();
}

// Registered as the value writer of both restraint items, which therefore give no value back.
void WriteNoRestraintValue(int32_t, ValueBuffer*) {}

// use-restraint NAME BOOLEAN: only a selection whose restraint values were
// set can be switched on.
void OnUseRestraint(int32_t item, ValueBuffer* arguments) {
  char name[kMaxStringArgument + 1];
  int32_t on = 0;
  const std::string command = GetItemName(item);
  if (!ReadValueString(arguments, name, sizeof name)) RaiseError(kErrCompileString, 1, command.c_str());
  SkipArgumentSeparator(arguments);
  if (!ReadValueBool(arguments, &on)) RaiseError(kErrCompileBoolean, 2, command.c_str());
  NamedSelection* selection = FindNamedSelection(name);
  if (selection == nullptr) RaiseError(kNoSuchNamedSelectionError, name);
  // Without this check a selection that never received a target or force could be switched on.
  if ((selection->restraintFlags & kRestraintDefined) == 0) RaiseError(kErrNotARestraint, command.c_str(), name);
  if (on != 0) {
    selection->restraintFlags &= ~kRestraintOff;
    // Switching one restraint on also turns on the run option. Switching one off leaves the option
    // alone, since others may still be active.
    Options().run.restraintsActive = 1;
  } else {
    selection->restraintFlags |= kRestraintOff;
  }
  MarkStructureChanged();
}

// use-no-restraints: every named selection switched off.
void OnUseNoRestraints(int32_t) {
  bool changed = false;
  NamedSelection* current = GetCurrentSelection();
  for (TreeNode* child = current == nullptr ? nullptr : current->firstChild; child != nullptr;
       child = child->nextSibling) {
    if (child->kind != kNamedSelectionNodeType) continue;
    auto* s = static_cast<NamedSelection*>(child);
    // Must look at the flag before the next line sets it, or no change would ever be noticed.
    changed = changed || (s->restraintFlags & kRestraintOff) == 0;
    s->restraintFlags |= kRestraintOff;
  }
  // The option is cleared even when every selection was already off, but the structure is marked
  // as changed just when a flag really changed.
  Options().run.restraintsActive = 0;
  if (changed) MarkStructureChanged();
}

}  // namespace

// One and two atoms share the default case, so a tether and a length both start at 7.0.
double DefaultRestraintForce(int32_t atoms) {
  switch (atoms) {
    case 3: return 125.0;
    case 4: return 16.0;
    default: return 7.0;
  }
}

// Candidates are the named selections directly below the current one, in tree order, without the
// selection boundary. The pointers are borrowed, and the list is built anew on each call, so it
// follows changes in atom count.
std::vector<NamedSelection*> RestraintCandidates() {
  std::vector<NamedSelection*> candidates;
  NamedSelection* current = GetCurrentSelection();
  if (current == nullptr) return candidates;
  const NamedSelection* boundary = GetSelectionBoundary();
  for (TreeNode* child = current->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind != kNamedSelectionNodeType || child == boundary) continue;
    auto* s = static_cast<NamedSelection*>(child);
    if (s->count >= 1 && s->count <= 4) candidates.push_back(s);
  }
  return candidates;
}

int32_t CountRestraintCandidates() { return static_cast<int32_t>(RestraintCandidates().size()); }

// The index is the atom count less one: two active lengths and one torsion give 0, 2, 0, 1.
void CountRestraints(int32_t counts[4]) {
  for (int i = 0; i < 4; ++i) counts[i] = 0;
  for (NamedSelection* s : RestraintCandidates())
    if (IsActive(s)) ++counts[s->count - 1];
}

bool HasActiveRestraints() {
  int32_t counts[4];
  CountRestraints(counts);
  return counts[0] + counts[1] + counts[2] + counts[3] > 0;
}

// Collects one kind per call, where kind is the atom count less one, so 2 gathers the angles. The
// result is a run of records of equal size, empty when none is active.
std::vector<uint8_t> CollectRestraints(int32_t kind) {
  std::vector<uint8_t> records;
  const std::map<const AtomNode*, int32_t> numbers = EngineNumbers();
  for (NamedSelection* s : RestraintCandidates()) {
    if (!IsActive(s) || s->count != kind + 1) continue;
    const size_t at = records.size();
    // The zero fill matters, because a length writes two of the four atom slots and leaves the
    // other two at 0.
    records.resize(at + kRestraintRecordBytes, 0);
    Put<int32_t>(&records, at, kind);
    for (int32_t i = 0; i < s->count; ++i) {
      auto number = numbers.find(s->atoms[i]);
      Put<int32_t>(&records, at + 4 + 4 * static_cast<size_t>(i), number == numbers.end() ? 0 : number->second);
    }
    // The layout is fixed by offsets: kind at 0, atoms from 4, force at 24, target from 32. A
    // tether's three doubles reach to byte 56, which the record size has to cover.
    Put<double>(&records, at + 24, s->forceConstant);
    if (kind == kRestraintTetherKind) {
      for (size_t i = 0; i < 3; ++i) Put<double>(&records, at + 32 + 8 * i, s->tetherPoint[i]);
    } else {
      // Lengths pass unchanged; angles and torsions go from degrees to radians, so 90 becomes
      // about 1.5708.
      Put<double>(&records, at + 32, kind == 1 ? s->restraintValue : s->restraintValue * kPi / 180);
    }
  }
  return records;
}

// The two restraint items take a whole argument list that their handlers split up, while
// use-restraint declares a string and a boolean.
void RegisterRestraints() {
  RegisterScalarItem(kItemRestraint, kItemWritable | kElementArgumentList, OnRestraint, WriteNoRestraintValue);
  RegisterScalarItem(kItemRestraintTether, kItemWritable | kElementArgumentList, OnTetherRestraint, WriteNoRestraintValue);
  BindRecordArgCommand(kItemUseRestraint, OnUseRestraint, {kElementString, kElementBoolean, 0});
  RegisterCommand(kItemUseNoRestraints, kItemWritable, OnUseNoRestraints);
  RegisterRestraintDialog();
}

}  // namespace compute
