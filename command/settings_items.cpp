/*
 * Carries command-language items to and from the settings record, and registers a few items of its
 * own. One table pairs each record field with an item and a way of carrying it; collecting reads
 * the item's storage into the record, and applying walks the same table in order and assigns
 * through the command language. An item that is not registered yet is skipped without notice in
 * both directions, so registration has to come before the settings are collected or applied. The
 * installed owner object is the link through which the settings code reaches both passes.
 */
#include "command/settings_items.h"

#include <cmath>

#include "command/item_values.h"
#include "command/settings_record.h"
#include "command/state_variable_table.h"
#include "core/element_table.h"
#include "lexory/ids.h"

namespace command {

namespace {

// How a value crosses between item and record. Switch is reduced to 0 or 1, Word is a plain
// integer, Choice is an enumeration recorded by its stored number but assigned by word index, Real
// is copied unchanged, and Angle is radians in the item and degrees in the record.
enum class Carry : uint8_t { Switch, Word, Choice, Real, Angle };

// The carry must suit the item's storage: Word and Choice read the entry's word pointer, Real and
// Angle its real pointer, and a field whose pointer is null is passed over.
struct ItemField {
  const char* field;
  int32_t item;
  Carry carry;
};

// In the order the settings are applied: steps, tool switches, display
// switches, selection, colours, rendering, PDB and file switches.
constexpr ItemField kItemFields[] = {
    {"ButtonRotationAngle", kItemXyRotationStep, Carry::Angle},
    {"ButtonZRotationAngle", kItemZRotationStep, Carry::Angle},
    {"DraggingRotationAngle", kItemXyRotationDrag, Carry::Angle},
    {"DraggingZRotationAngle", kItemZRotationDrag, Carry::Angle},
    {"ButtonTranslateStep", kItemXyTranslationStep, Carry::Real},
    {"ButtonZTranslateStep", kItemZTranslationStep, Carry::Real},
    {"DraggingZTranslateStep", kItemZTranslationDrag, Carry::Real},
    {"ButtonClippingStep", kItemClipStep, Carry::Real},
    {"DraggingClippingStep", kItemClipDragStep, Carry::Real},
    {"ButtonZoomStep", kItemZoomStep, Carry::Real},
    {"DraggingZoomStep", kItemZoomDragStep, Carry::Real},
    {"MouseMode", kItemMouseMode, Carry::Choice},
    {"Perspective", kItemShowPerspective, Carry::Switch},
    {"TranslateMolecules", kItemTranslateWholeMolecules, Carry::Switch},
    {"ExplicitHydrogens", kItemExplicitHydrogens, Carry::Switch},
    {"ConstrainDrawing", kItemConstrainDrawing, Carry::Switch},
    {"HydrogenShown", kItemShowHydrogens, Carry::Switch},
    {"DoubleBuffered", kItemDoubleBuffered, Carry::Switch},
    {"MultipleBondShown", kItemShowMultipleBonds, Carry::Switch},
    {"SecondaryStructureShown", kItemShowSecondaryStructure, Carry::Switch},
    {"AromRingsShown", kItemShowAromaticRings, Carry::Switch},
    {"HBondShown", kItemShowHydrogenBonds, Carry::Switch},
    {"DefaultAtomicNumber", kItemDefaultElement, Carry::Word},
    {"AllowIons", kItemAllowIons, Carry::Switch},
    {"MultipleSelections", kItemMultipleSelections, Carry::Switch},
    {"DefaultAtomLabels", kItemAtomLabels, Carry::Choice},
    {"SelectSphere", kItemSelectSphere, Carry::Switch},
    // Both the record and selection-target count the levels from 1 (molecules).
    {"SelectLevel", kItemSelectionTarget, Carry::Choice},
    {"AtomColor", kItemBondColor, Carry::Choice},
    {"BackgroundColor", kItemWindowColor, Carry::Choice},
    {"SelectionColor", kItemSelectionColor, Carry::Choice},
    {"HelixColor", kItemHelixColor, Carry::Choice},
    {"BetaSheetColor", kItemBetaSheetColor, Carry::Choice},
    {"BetaTurnColor", kItemBetaTurnColor, Carry::Choice},
    {"RandomCoilColor", kItemRandomCoilColor, Carry::Choice},
    {"StickPixelWidth", kItemStickPixelWidth, Carry::Word},
    {"ShadedBalls", kItemBallsShaded, Carry::Switch},
    {"ShadedCPK", kItemSpheresShaded, Carry::Switch},
    {"HighlightedBalls", kItemBallsHighlighted, Carry::Switch},
    {"HighlightedCPK", kItemSpheresHighlighted, Carry::Switch},
    {"ColorCylindersByElement", kItemCylindersColorByElement, Carry::Switch},
    {"CPKMaxDoubleBufferAtoms", kItemCpkMaxDoubleBufferAtoms, Carry::Word},
    {"DotSurfaceAngle", kItemDotSurfaceAngle, Carry::Angle},
    {"BondSpacingDisplayRatio", kItemBondSpacingDisplayRatio, Carry::Real},
    {"WallEyedStereo", kItemWallEyedStereo, Carry::Switch},
    {"DefaultResidueLabels", kItemResidueLabels, Carry::Choice},
    {"WritePDBHydrogens", kItemHydrogensInPdb, Carry::Switch},
    {"WritePDBConnect", kItemConnectRecordsInPdb, Carry::Switch},
    {"SaveVelocities", kItemVelocityInFile, Carry::Switch},
    {"PrinterBackgroundWhite", kItemPrinterBackgroundWhite, Carry::Switch},
    {"AnimateVibrations", kItemAnimateVibrations, Carry::Switch},
    {"IRAnimateAmplitude", kItemIrAnimateAmplitude, Carry::Real},
    {"IRAnimateSteps", kItemIrAnimateSteps, Carry::Word},
};

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

// Gives null both for an item without an entry and for an entry whose type is still unknown, so
// callers need a single test.
const StateVariableEntry* Registered(int32_t item) {
  const StateVariableEntry* e = GetItemEntry(item);
  return e != nullptr && e->type != kTypeUnknown ? e : nullptr;
}

bool HasWord(const StateVariableEntry& e) { return e.word != nullptr; }
bool HasReal(const StateVariableEntry& e) { return e.real != nullptr; }

// A skipped item leaves its field in the record as it was, neither cleared nor set to a default.
void CollectItems(SettingsRecord& record) {
  for (const ItemField& f : kItemFields) {
    const StateVariableEntry* e = Registered(f.item);
    if (e == nullptr) continue;
    switch (f.carry) {
      case Carry::Switch: record.SetInt(f.field, GetBooleanVariable(f.item) != 0 ? 1 : 0); break;
      case Carry::Word:
      case Carry::Choice:
        if (HasWord(*e)) record.SetInt(f.field, *e->word);
        break;
      case Carry::Real:
        if (HasReal(*e)) record.SetDouble(f.field, *e->real);
        break;
      case Carry::Angle:
        // An item holding 0.5235988 radians is recorded as about 30 degrees.
        if (HasReal(*e)) record.SetDouble(f.field, *e->real * kDegreesPerRadian);
        break;
    }
  }
}

// Assigns through the command language only what differs, so that a start
// with unchanged settings announces nothing. A value the item refuses has
// been shown (as a script's would be) and leaves the item as it was.
void ApplyItems(const SettingsRecord& record, bool /*fromSnapshot*/) {
  for (const ItemField& f : kItemFields) {
    const StateVariableEntry* e = Registered(f.item);
    // A field the record does not know leaves the item at its current value instead of setting it
    // to zero.
    if (e == nullptr || !record.IsKnown(f.field)) continue;
    switch (f.carry) {
      case Carry::Switch: {
        // Both sides are reduced to 0 or 1 before they are compared, so a recorded 5 equals a
        // stored 1 and causes no assignment.
        const int32_t on = record.GetInt(f.field) != 0 ? 1 : 0;
        if ((GetBooleanVariable(f.item) != 0 ? 1 : 0) != on) SetVariableFromBoolean(f.item, on);
        break;
      }
      case Carry::Word:
        if (HasWord(*e) && *e->word != record.GetInt(f.field)) SetVariableFromInteger(f.item, record.GetInt(f.field));
        break;
      // The record and the storage both hold the number counted from e->first, so they are
      // compared as they are and only the assignment subtracts it. With first = 1, a recorded 3 is
      // assigned as index 2.
      case Carry::Choice:
        // An enumeration is assigned by the index of its word.
        if (HasWord(*e) && *e->word != record.GetInt(f.field))
          SetVariableFromInteger(f.item, record.GetInt(f.field) - e->first);
        break;
      // Compared exactly, so any difference, however small, leads to an assignment.
      case Carry::Real:
        if (HasReal(*e) && *e->real != record.GetDouble(f.field))
          SetVariableFromDouble(f.item, record.GetDouble(f.field));
        break;
      // Converting radians to degrees can round in the last digits, so an exact comparison could
      // announce an unchanged angle. Differences up to 1e-9 degrees count as equal.
      case Carry::Angle:
        // Angles are assigned in degrees and kept in radians.
        if (HasReal(*e) && std::fabs(*e->real * kDegreesPerRadian - record.GetDouble(f.field)) > 1e-9)
          SetVariableFromDouble(f.item, record.GetDouble(f.field));
        break;
    }
  }
}

// Storage for the two switches that are registered from here by address. The printer background
// starts as white.
struct SwitchState {
  int32_t printerBackgroundWhite = 1;
  int32_t noTwoLetterFirst = 0;
};

// The function-local static is made on first use and keeps one address for the life of the
// program, which the pointers handed to the item table depend on.
SwitchState& SettingsItemsState() {
  static SwitchState state;
  return state;
}

constexpr uint16_t kSettingSwitchFlags = kItemVariable | kItemFactoryValue | kItemWritable;

// Updates the copy the item is bound to and passes the value on to SetNoTwoLetterFirst. Both steps
// are needed, or the item and the setting in effect would drift apart. Any nonzero value is stored
// as 1.
void SetNoTwoLetterFirstItem(int32_t /*item*/, int32_t value) {
  SettingsItemsState().noTwoLetterFirst = value != 0 ? 1 : 0;
  SetNoTwoLetterFirst(value != 0);
}

// Adapts the callback to the setter signature of the item table; the item number is not needed
// because this setter serves one item.
void SetDefaultElementItem(int32_t /*item*/, int32_t value) { DefaultElementCallback(value); }

}  // namespace

void InstallItemSettingsOwner() {
  class ItemSettingsOwner : public SettingsOwner {
   public:
    void Collect(SettingsRecord& record) override { CollectItems(record); }
    void Apply(const SettingsRecord& record, bool fromSnapshot) override { ApplyItems(record, fromSnapshot); }
  };
  // Static because AddSettingsOwner is given its address, and a local object would be gone once
  // this function returns.
  static ItemSettingsOwner owner;
  AddSettingsOwner(&owner);
}

void RegisterSettingsVariables() {
  SwitchState& s = SettingsItemsState();
  RegisterBooleanVariable(kItemPrinterBackgroundWhite, &s.printerBackgroundWhite, kSettingSwitchFlags);
  // Loads the setting in effect before the item is registered, so that the item starts out
  // agreeing with it and not with the struct's default.
  s.noTwoLetterFirst = GetNoTwoLetterFirst() ? 1 : 0;
  RegisterBooleanVariable(kItemNoTwoLetterFirst, &s.noTwoLetterFirst, kSettingSwitchFlags, SetNoTwoLetterFirstItem);
  // Bound to the storage GetDefaultElementStorage returns, not to a copy here, with 0 to
  // kElementCount - 1 given as its range.
  RegisterIntegerVariable(kItemDefaultElement, GetDefaultElementStorage(), 0, kElementCount - 1,
                          static_cast<uint16_t>(kDefaultElementFlags), SetDefaultElementItem);
}

int32_t GetPrinterBackgroundWhite() { return SettingsItemsState().printerBackgroundWhite; }

// Assigns the defaults into the existing object, so addresses already given to the item table stay
// valid. It changes only these two fields and does not call SetNoTwoLetterFirst.
void ResetSettingsItems() { SettingsItemsState() = SwitchState{}; }

}  // namespace command
