// The atom property commands of the Build menu: the small dialogs that give
// the selected atoms a force-field type, a partial charge, a formal charge, a
// mass or a custom label, the command-language forms that do the same without
// a dialog, and the building switches (allow-ions, explicit-hydrogens,
// constrain-drawing) the menu toggles.
#pragma once

#include <cstdint>
#include <vector>
#include "building/building_namespace.h"

namespace core { struct AtomNode; }

namespace building {

// Dialog templates and their controls.
inline constexpr int kSetAtomTypeDialog = 19;
inline constexpr int kSetAtomChargeDialog = 20;
inline constexpr int kSetAtomMassDialog = 67;
inline constexpr int kSetFormalChargeDialog = 120;
inline constexpr int kSetCustomLabelDialog = 122;
inline constexpr int kAtomTypeList = 11300;
inline constexpr int kAtomChargeField = 11400;
inline constexpr int kAtomMassField = 11500;
inline constexpr int kCustomLabelField = 11600;
inline constexpr int kFormalChargeNeutral = 4096;  // 4096-4102: 0, +1, -1, +2, -2, +3, -3
inline constexpr int kFormalChargeLast = 4102;

// The selected atoms in selection order; with `visibleOnly` hidden united-atom
// hydrogens are left out.
std::vector<AtomNode*> SelectedAtoms(bool visibleOnly);

// The formal charges an atom of the element may carry: from minus the
// electrons its valence shell lacks to plus the electrons it has (a lone pair
// only 0).
void FormalChargeLimits(int32_t element, int32_t* lowest, int32_t* highest);
// Sets the formal charge of one atom, refusing (error 5590, nothing stored) a
// charge its element cannot carry; keeps the running total of set charges
// and marks the charges changed.
void SetAtomFormalCharge(int32_t charge, AtomNode* atom);
int32_t GetFormalChargeTotal();

// Raised when the user sets atom masses; the vibrational analysis reads and
// clears it.
bool GetMassesChanged();
void SetMassesChanged(bool changed);
// Whether the user has given atoms partial charges.
bool AreUserChargesSet();

// The allow-ions switch: drawing and bond setting may exceed an element's
// normal valence.
bool GetAllowIons();
// The set callback of allow-ions: the open Element Table follows the value.
void SetAllowIonsVariable(int32_t item, int32_t value);
bool GetExplicitHydrogens();

// Button code of a formal-charge button (4096 → 0, 4097 → +1, 4098 → -1 ...).
int32_t FormalChargeOfButton(int button);

// Start-up: the dialog templates, the menu handlers of the property commands
// and the items of this module.
void RegisterAtomPropertyCommands();
// Module state back to its start (tests).
void ResetAtomProperties();

}  // namespace building
