/*
 * Turns selected hydrogens into small chemical groups and registers the menu entries that do it. A
 * menu command is mapped to a group code, the code to a recipe of atoms and bonds, and the recipe
 * is applied to each hydrogen in turn. Added atoms join the current selection as they are made, so
 * the model build runs with the group still selected, and the selection is cleared last. Two scope
 * guards change settings for a stretch of this work and put the old values back when they go out
 * of scope.
 */
#include "building/substituents.h"

#include <vector>

#include "building/atom_properties.h"
#include "building/model_build_command.h"
#include "building/element_numbers.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "core/atoms_bonds.h"
#include "core/change_mask.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "lexory/ids.h"

namespace building {

namespace {

// One new atom of a group: its element, the group atom it bonds to (0 the
// converted hydrogen, k the k-th new atom) and the bond order.
struct GroupAtom {
  int32_t element;
  int32_t partner;
  int32_t order;
};

struct SubstituentGroup {
  int32_t first;  // the element the hydrogen becomes
  std::vector<GroupAtom> atoms;
};

// An unknown code gives first = 0, which ConvertSelectedHydrogens takes as nothing to do. An entry
// may name only atoms that come before it: in phenyl the five carbons name 0, 1, 2, 3 and 4, which
// makes an open chain of six atoms that Convert then closes into a ring.
SubstituentGroup GroupOf(int32_t code) {
  switch (code) {
    case kGroupMethyl: return {kCarbon, {}};
    case kGroupVinyl: return {kCarbon, {{kCarbon, 0, kBondDouble}}};
    case kGroupAcetylene: return {kCarbon, {{kCarbon, 0, kBondTriple}}};
    case kGroupPhenyl:
      return {kCarbon,
              {{kCarbon, 0, kBondAromatic},
               {kCarbon, 1, kBondAromatic},
               {kCarbon, 2, kBondAromatic},
               {kCarbon, 3, kBondAromatic},
               {kCarbon, 4, kBondAromatic}}};
    case kGroupAlcohol: return {kOxygen, {}};
    case kGroupAmine: return {kNitrogen, {}};
    case kGroupAmide: return {kCarbon, {{kOxygen, 0, kBondDouble}}};
    case kGroupCarboxylicAcid: return {kCarbon, {{kOxygen, 0, kBondDouble}, {kOxygen, 0, kBondSingle}}};
    case kGroupSulfoxide: return {kSulfur, {{kOxygen, 0, kBondDouble}, {kHydrogen, 0, kBondSingle}}};
    case kGroupSulfone:
      return {kSulfur, {{kOxygen, 0, kBondDouble}, {kOxygen, 0, kBondDouble}, {kHydrogen, 0, kBondSingle}}};
    default: return {0, {}};
  }
}

// allow-ions on while the sulfur groups exceed sulfur's normal valence.
class AllowIonsWhile {
 public:
  // The item is touched only when it is wanted and is registered with a known type; otherwise
  // active_ stays false and the destructor writes nothing. The old value is read before it is
  // overwritten, so a setting that was already on is still on afterwards.
  explicit AllowIonsWhile(bool on) : active_(on && IsRegistered()) {
    if (!active_) return;
    saved_ = GetBooleanVariable(kItemAllowIons);
    SetVariableFromBoolean(kItemAllowIons, 1);
  }
  ~AllowIonsWhile() {
    if (active_) SetVariableFromBoolean(kItemAllowIons, saved_);
  }
  AllowIonsWhile(const AllowIonsWhile&) = delete;
  AllowIonsWhile& operator=(const AllowIonsWhile&) = delete;

 private:
  static bool IsRegistered() {
    const StateVariableEntry* entry = GetItemEntry(kItemAllowIons);
    return entry != nullptr && entry->type != kTypeUnknown;
  }
  bool active_;
  int32_t saved_ = 0;
};

// Multiple Selections on while the new atoms join the selection.
class MultipleSelectionsWhile {
 public:
  MultipleSelectionsWhile() : saved_(IsMultipleSelectionOn()) { SetMultipleSelection(true); }
  ~MultipleSelectionsWhile() { SetMultipleSelection(saved_); }
  MultipleSelectionsWhile(const MultipleSelectionsWhile&) = delete;
  MultipleSelectionsWhile& operator=(const MultipleSelectionsWhile&) = delete;

 private:
  bool saved_;
};

// Changes the hydrogen in place instead of replacing it, so its node and its bond to the structure
// stay. made[0] is the converted atom and made[k] the k-th added one, matching the partner
// numbers. For carboxylic acid both oxygens name partner 0 and so bond to the converted carbon.
void Convert(AtomNode* hydrogen, const SubstituentGroup& group, bool phenyl) {
  hydrogen->element = static_cast<int8_t>(group.first);
  const ElementRecord* row = GetElementRecord(group.first);
  // An element without a record leaves the hydrogen's mass in place.
  hydrogen->mass = row != nullptr ? row->mass : hydrogen->mass;
  hydrogen->flags &= ~kAtomMassSet;
  // New atoms go under the hydrogen's own parent, so the whole group sits in the same branch of
  // the tree.
  TreeNode* parent = hydrogen->parent;
  std::vector<AtomNode*> made{hydrogen};
  for (const GroupAtom& added : group.atoms) {
    AtomNode* atom = NewAtom(parent, added.element);
    SetBondOrder(made[static_cast<size_t>(added.partner)], atom, added.order, true, true, false, true);
    // The hydrogen is already selected, so adding each new atom leaves the complete group
    // selected. This counts on Multiple Selections being on, which SubstituteHydrogenCommand sees
    // to.
    SelectInCurrentSelection(1, kSelectAtoms, 0, atom);
    made.push_back(atom);
  }
  if (phenyl) {
    // The ring closes back on the converted atom.
    SetBondOrder(made.back(), hydrogen, kBondAromatic, true, true, false, true);
    AromaticRingNode* ring = NewAromaticRing();
    ring->atomCount = 6;
    // The five added carbons, made[1] to made[5], fill slots 0 to 4 and the converted atom slot 5,
    // so neighbours in the array are bonded neighbours in the ring.
    for (int i = 0; i < 5; ++i) ring->atoms[i] = made[static_cast<size_t>(i + 1)];
    ring->atoms[5] = hydrogen;
    AppendToWorkspace(ring);
  }
  AddChangeFlags(kChangeElements | kChangeMasses, 0);
}

}  // namespace

int32_t SubstituentOfMenuCommand(int32_t command) {
  switch (command) {
    case kMenuBuildSubstituteMethyl: return kGroupMethyl;
    case kMenuBuildSubstituteVinyl: return kGroupVinyl;
    case kMenuBuildSubstituteAcetylene: return kGroupAcetylene;
    case kMenuBuildSubstitutePhenyl: return kGroupPhenyl;
    case kMenuBuildSubstituteAlcohol: return kGroupAlcohol;
    case kMenuBuildSubstituteAmine: return kGroupAmine;
    case kMenuBuildSubstituteAmide: return kGroupAmide;
    case kMenuBuildSubstituteCarboxylicAcid: return kGroupCarboxylicAcid;
    case kMenuBuildSubstituteSufoxide: return kGroupSulfoxide;
    case kMenuBuildSubstituteSulfone: return kGroupSulfone;
    default: return 0;
  }
}

void ConvertSelectedHydrogens(int32_t code) {
  const SubstituentGroup group = GroupOf(code);
  if (group.first == 0) return;
  // Counting the bond the hydrogen already had, sulfoxide gives sulfur 1 + 2 + 1 = 4 and sulfone 1
  // + 2 + 2 + 1 = 6, against its normal 2. The guard ends with this function, so the setting is
  // back before the model build starts.
  const bool sulfur = code == kGroupSulfoxide || code == kGroupSulfone;
  AllowIonsWhile ions(sulfur);
  // The hydrogens are taken before any is converted, so that the hydrogens
  // a group brings are never converted in the same command.
  std::vector<AtomNode*> hydrogens;
  for (AtomNode* atom : SelectedAtoms(false))
    if (atom->element == kHydrogen) hydrogens.push_back(atom);
  for (AtomNode* hydrogen : hydrogens) Convert(hydrogen, group, code == kGroupPhenyl);
}

// The guard is declared first, so Multiple Selections returns to its old state only after the
// build has run and the selection has been cleared.
void SubstituteHydrogenCommand(int32_t code) {
  MultipleSelectionsWhile multiple;
  ConvertSelectedHydrogens(code);
  ModelBuildCommand();
  ClearSelection();
  NotifySelectionChanged(0);
}

void RegisterSubstituentCommands() {
  struct Item {
    int32_t id;
    const char* caption;
  };
  // In the order of the Build menu; Substitute Custom follows them (files).
  static constexpr Item kItems[] = {
      {kMenuBuildSubstituteAcetylene, "Substitute Acetylene"},
      {kMenuBuildSubstituteAlcohol, "Substitute Alcohol"},
      {kMenuBuildSubstituteAmide, "Substitute Amide"},
      {kMenuBuildSubstituteAmine, "Substitute Amine"},
      {kMenuBuildSubstituteCarboxylicAcid, "Substitute Carboxylic Acid"},
      {kMenuBuildSubstituteMethyl, "Substitute Methyl"},
      {kMenuBuildSubstitutePhenyl, "Substitute Phenyl"},
      {kMenuBuildSubstituteSulfone, "Substitute Sulfone"},
      {kMenuBuildSubstituteSufoxide, "Substitute Sulfoxide"},
      {kMenuBuildSubstituteVinyl, "Substitute Vinyl"},
  };
  // order++ numbers the entries 0 to 9 as they stand in kItems, so moving a row moves its menu
  // entry. The handler finds its group from the command id it receives, so each id here needs a
  // case in SubstituentOfMenuCommand; without one the code would be 0 and no hydrogen would
  // change.
  int8_t order = 0;
  for (const Item& item : kItems)
    RegisterMenuCommand({.id = item.id,
                         .caption = item.caption,
                         .place = {MenuBarMenu::Build, 5, order++},
                         .handler = [](int32_t command) { SubstituteHydrogenCommand(SubstituentOfMenuCommand(command)); },
                         .takesUndoCopy = true,
                         .enabled = [] { return CountSelectedHydrogens(true) > 0; }});
}

}  // namespace building
