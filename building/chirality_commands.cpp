/*
 * Connects the chirality commands to the functions that do the work. Each handler reads one atom,
 * or the two atoms of a bond, from the argument buffer, calls the matching function and asks for a
 * redraw where that function does not do so itself. Handlers that serve two items tell them apart
 * by the item number.
 */
#include "building/chirality_commands.h"

#include <string>

#include "building/chirality_constraints.h"
#include "command/item_values.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "command/ui_helpers.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"

namespace building {

namespace {

AtomNode* FirstAtom(int32_t item, ValueBuffer* arguments) {
  std::string name = GetItemName(item);
  return ReadAtomArgument(name.c_str(), 1, arguments);
}

// The two atoms of a bond: (atom, molecule), (atom, molecule).
void ReadBondAtoms(int32_t item, ValueBuffer* arguments, AtomNode** first, AtomNode** second) {
  std::string name = GetItemName(item);
  *first = ReadAtomArgument(name.c_str(), 1, arguments);
  // An atom takes two integers, so the second atom starts at argument 3; the reads must stay in
  // this order because they consume the same buffer.
  SkipArgumentSeparator(arguments);
  *second = ReadAtomArgument(name.c_str(), 3, arguments);
}

// Failures are raised to the command's caller instead of beeping. InvertStereoCentre requests the
// redraw itself.
void InvertCentreCommand(int32_t item, ValueBuffer* arguments) {
  InvertStereoCentre(FirstAtom(item, arguments), true);
}

void ChiralityFromBondCommand(int32_t item, ValueBuffer* arguments) {
  AtomNode *centre, *partner;
  ReadBondAtoms(item, arguments, &centre, &partner);
  // The inverted item passes the solid flag as true, the plain item as false; nothing else
  // differs.
  SetChiralityFromBond(centre, partner, item == kItemConstrainChiralityFromBondInverted, CurrentScreenProjection());
  RequestRedraw();
}

void KeepOrInvertCommand(int32_t item, ValueBuffer* arguments) {
  // constrain-chirality demands the opposite of the present sense (a build
  // then inverts the centre); constrain-chirality-inverted keeps it.
  SetChiralityConstraint(FirstAtom(item, arguments), item == kItemConstrainChirality, false, true);
}

void ToggleCommand(int32_t item, ValueBuffer* arguments) {
  ToggleChiralityConstraint(FirstAtom(item, arguments), true);
  RequestRedraw();
}

// Running the command again on the same bond steps through the marks.
void WedgeCommand(int32_t item, ValueBuffer* arguments) {
  AtomNode *a, *b;
  ReadBondAtoms(item, arguments, &a, &b);
  ApplyBondChiralityMark(a, b, CurrentScreenProjection());
  RequestRedraw();
}

// Works on the selected atoms if there are any, otherwise on the whole workspace.
void RemoveAllCommand(int32_t) {
  RemoveChiralityConstraintsCommand();
  RequestRedraw();
}

void RemoveCommand(int32_t item, ValueBuffer* arguments) {
  RemoveChiralityConstraint(FirstAtom(item, arguments));
  RequestRedraw();
}

}  // namespace

void RegisterChiralityCommands() {
  // Two integers for each of the two atoms, as ReadBondAtoms consumes them.
  const std::initializer_list<int32_t> twoAtoms = {kElementInteger, kElementInteger, kElementInteger,
                                                   kElementInteger, 0};
  BindIntegerArgCommand(kItemChiralCenter, InvertCentreCommand);
  BindRecordArgCommand(kItemConstrainChiralityFromBond, ChiralityFromBondCommand, twoAtoms);
  BindRecordArgCommand(kItemConstrainChiralityFromBondInverted, ChiralityFromBondCommand, twoAtoms);
  BindIntegerArgCommand(kItemConstrainChirality, KeepOrInvertCommand);
  BindIntegerArgCommand(kItemConstrainChiralityInverted, KeepOrInvertCommand);
  BindIntegerArgCommand(kItemToggleChirality, ToggleCommand);
  BindRecordArgCommand(kItemBondChiralityMark, WedgeCommand, twoAtoms);
  BindArglessCommand(kItemRemoveAllChiralityConstraints, RemoveAllCommand);
  BindIntegerArgCommand(kItemRemoveChiralityConstraint, RemoveCommand);
}

}  // namespace building
