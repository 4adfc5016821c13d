/*
 * Answers the command language's questions about the selection model. A registration call hands
 * the item table either storage to bind, for the switches and the selection level, or a getter
 * that works the answer out from the core model on each read. Getters write into the caller's
 * value buffer and keep no state of their own. Two kinds of absence are kept apart: a vector
 * getter returns false, with nothing written, when the index names no element, while an existing
 * element or scalar without a meaningful value goes out through AppendNil.
 */
#include "command/selection_items.h"

#include "command/state_variable_table.h"
#include "core/atom_numbering.h"
#include "core/measurements.h"
#include "core/named_selections.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"

namespace command {

namespace {

constexpr uint16_t kSwitchFlags = kItemVariable | kItemFactoryValue | kItemWritable;  // 0xE00
constexpr uint16_t kReadOnlyInteger = kItemVariable | kElementInteger;                // 0x201
constexpr uint16_t kReadOnlyReal = kItemVariable | kElementReal;                      // 0x203
constexpr uint16_t kReadOnlyText = kItemVariable | kElementString;                    // 0x204
constexpr uint16_t kReadOnlyList = kItemVariable | kElementArgumentList;              // 0x206

// A missing value: a word in text form, nothing in binary form.
void AppendNil(ValueBuffer* output) {
  if (IsTextValueBuffer(output)) AppendValueString(output, "(nil)");
}

// The value is ignored when present is false, so callers may pass 0 then. A binary reader gets no
// bytes at all for a missing value and must not expect a placeholder.
void AppendDoubleOrNil(ValueBuffer* output, bool present, double value) {
  if (present) {
    AppendValueDouble(output, value);
  } else {
    AppendNil(output);
  }
}

void GetSelectedAtomCount(int32_t, ValueBuffer* output) { AppendValueLong(output, GetSelectionListLength()); }

// One to four atoms give a number and other counts give nil. A single atom has nothing to measure
// and reports 0 without calling MeasureSelection: n = 1 writes 0, n = 3 writes the measured value,
// n = 0 or 5 writes nil.
void GetSelectionValue(int32_t, ValueBuffer* output) {
  const int32_t n = CountSelectedAtoms(true);
  AppendDoubleOrNil(output, n >= 1 && n <= 4, n >= 2 ? MeasureSelection() : 0.0);
}

// One getter serves the six relation items and tells them apart by the item number it is called
// with. Each measuring function reports through its result whether the relation exists; if it does
// not, or the item is none of the six, present stays false and nil is written.
void GetRelation(int32_t item, ValueBuffer* output) {
  double value = 0;
  bool present = false;
  switch (item) {
    case kItemPointPointDistance: present = GetPointPointDistance(&value); break;
    case kItemPointLineDistance: present = GetPointLineDistance(&value); break;
    case kItemPointPlaneDistance: present = GetPointPlaneDistance(&value); break;
    case kItemLineDirectionAngle: present = GetLineDirectionAngle(&value); break;
    case kItemLinePlaneAngle: present = GetLinePlaneAngle(&value); break;
    case kItemPlanePlaneAngle: present = GetPlanePlaneAngle(&value); break;
    default: break;
  }
  AppendDoubleOrNil(output, present, value);
}

void GetNamedSelectionCount(int32_t, ValueBuffer* output) { AppendValueLong(output, CountNamedSelections()); }

bool GetNamedSelectionName(int32_t, int32_t index, ValueBuffer* output) {
  NamedSelection* list = GetNamedSelectionByIndex(index);
  if (list == nullptr) return false;
  AppendValueString(output, list->name);
  return true;
}

// The form of the value depends on the number of atoms: one atom gives its x, y and z with
// separators between them, two to four give one measured number, and the rest give nil. Nil still
// returns true, because the named selection itself exists.
bool GetNamedSelectionValue(int32_t, int32_t index, ValueBuffer* output) {
  NamedSelection* list = GetNamedSelectionByIndex(index);
  if (list == nullptr) return false;
  // A single entry whose atom pointer is null fails this test and the next one, and so ends as
  // nil.
  if (list->count == 1 && list->atoms[0] != nullptr) {
    const ProjectedPoint& p = list->atoms[0]->point;
    AppendValueDouble(output, p.x);
    AppendValueSeparator(output);
    AppendValueDouble(output, p.y);
    AppendValueSeparator(output);
    AppendValueDouble(output, p.z);
  } else if (list->count >= 2 && list->count <= 4) {
    AppendValueDouble(output, MeasureAtomList(list));
  } else {
    AppendNil(output);
  }
  return true;
}

// The index counts from 1 while the atom array counts from 0, so with count 3 the valid indexes 1
// to 3 read atoms[0] to atoms[2]. The bounds are tested before the array is read, and an empty
// slot is refused like an index out of range.
bool GetSelectedAtom(int32_t, int32_t index, ValueBuffer* output) {
  NamedSelection* current = GetCurrentSelection();
  if (current == nullptr || index < 1 || index > current->count || current->atoms[index - 1] == nullptr) {
    return false;
  }
  int32_t atomNumber = 0, moleculeNumber = 0;
  GetAtomNumbers(current->atoms[index - 1], &atomNumber, &moleculeNumber);
  // Atom number first, then molecule number: two integers, as declared for this item with
  // SetItemArgumentKinds.
  AppendValueLong(output, atomNumber);
  AppendValueSeparator(output);
  AppendValueLong(output, moleculeNumber);
  return true;
}

// The index is used as a molecule number in the workspace. The molecule holds only an offset into
// the string pool, so the name is looked up on every read.
bool GetMoleculeName(int32_t, int32_t index, ValueBuffer* output) {
  MoleculeNode* molecule = GetMoleculeByNumber(index, GetWorkspace());
  if (molecule == nullptr) return false;
  AppendValueString(output, GetPooledString(molecule->nameOffset));
  return true;
}

}  // namespace

void RegisterSelectionVariables() {
  RegisterBooleanVariable(kItemSelectSphere, SelectSphereStorage(), kSwitchFlags);
  RegisterBooleanVariable(kItemMultipleSelections, MultipleSelectionStorage(), kSwitchFlags);
  RegisterBooleanVariable(kItemReorderSelections, ReorderSelectionsStorage(), kSwitchFlags);
  RegisterScalarItem(kItemSelectedAtomCount, kReadOnlyInteger, nullptr, GetSelectedAtomCount);
  RegisterScalarItem(kItemSelectionValue, kReadOnlyReal, nullptr, GetSelectionValue);
  // These six must stay in step with the cases of GetRelation: an item added here without a case
  // there would always read as nil.
  for (int32_t item : {kItemPointPointDistance, kItemPointLineDistance, kItemPointPlaneDistance,
                       kItemLineDirectionAngle, kItemLinePlaneAngle, kItemPlanePlaneAngle}) {
    RegisterScalarItem(item, kReadOnlyReal, nullptr, GetRelation);
  }
  RegisterScalarItem(kItemNamedSelectionCount, kReadOnlyInteger, nullptr, GetNamedSelectionCount);
  RegisterVectorItem(kItemNamedSelectionName, kReadOnlyText, nullptr, GetNamedSelectionName);
  RegisterVectorItem(kItemNamedSelectionValue, kReadOnlyReal, nullptr, GetNamedSelectionValue);
  RegisterVectorItem(kItemSelectedAtom, kReadOnlyList, nullptr, GetSelectedAtom);
  SetItemArgumentKinds(kItemSelectedAtom, {kElementInteger, kElementInteger, 0});
  RegisterVectorItem(kItemMoleculeNames, kReadOnlyText, nullptr, GetMoleculeName);
  RegisterEnumVariable(kItemSelectionTarget, SelectionLevelStorage(), kSelectMolecules, kSwitchFlags, nullptr,
                       kSelectionLevelNames);
}

}  // namespace command
