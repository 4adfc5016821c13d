/*
 * Folds hydrogens bonded to carbons into united atoms and brings them back. Folding deletes
 * nothing: the hydrogen and its carbon get kAtomUnited, and the hydrogen's charge is added to the
 * carbon's while the hydrogen keeps its own value, which restoring later subtracts. Both
 * directions then type the atoms again and announce the change, even when the typing raises a
 * NumberedError. The menu commands work on the selection or, without one, on the whole workspace.
 */
#include "building/united_atoms.h"

#include <vector>

#include "building/atom_properties.h"
#include "building/constraints.h"
#include "building/model_builder.h"
#include "building/element_numbers.h"
#include "command/change_delivery.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "forcefield/atom_typing.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"
#include "protocol/catalogue.h"
#include "platform/win/input_state.h"

namespace building {

namespace {

std::vector<AtomNode*> AllAtoms() {
  std::vector<AtomNode*> atoms;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(node));
  return atoms;
}

// The atoms considered: the selected ones (hidden ones too), else all.
std::vector<AtomNode*> Considered() {
  std::vector<AtomNode*> atoms = SelectedAtoms(false);
  return atoms.empty() ? AllAtoms() : atoms;
}

// Hydrogens that are already united are returned too, so callers test kAtomUnited themselves. The
// kMaxNeighbours bound keeps the index inside the arrays should neighbourCount exceed it.
std::vector<AtomNode*> HydrogensOf(AtomNode* carbon) {
  std::vector<AtomNode*> hydrogens;
  for (int i = 0; i < carbon->neighbourCount && i < kMaxNeighbours; ++i) {
    AtomNode* n = carbon->neighbours[i];
    if (n != nullptr && n->element == kHydrogen && IsCovalentOrder(carbon->bondOrders[i])) hydrogens.push_back(n);
  }
  return hydrogens;
}

// Chooses by the same rule as Considered(), hidden atoms counted, so that the atoms typed match
// the atoms changed.
TreeNode* TypingScope() {
  return CountSelectedAtoms(false) > 0 ? static_cast<TreeNode*>(GetCurrentSelection()) : GetWorkspace();
}

// Restores the wait cursor on every way out.
class UnitedWaitCursor {
 public:
  UnitedWaitCursor() : previous_(platform::win::SetCursor(platform::win::IDC_WAIT)) {}
  ~UnitedWaitCursor() { platform::win::SetCursor(previous_); }
  UnitedWaitCursor(const UnitedWaitCursor&) = delete;
  UnitedWaitCursor& operator=(const UnitedWaitCursor&) = delete;

 private:
  int previous_;
};

// What follows a change of hydrogens, also after an error of the typing.
void AfterHydrogensChanged() {
  AddChangeFlags(kChangeCharges, 0);
  NotifyStateVariableChanged(kItemIsUnitedAtom);
  UpdateAllCentresOfMass();
}

// Runs the typing step; the notifications of the hydrogens already changed
// follow on every way out.
template <typename Body>
void TypeThenNotify(bool changed, Body body) {
  // A NumberedError from `body` ends here, because the flags and charges are already altered and
  // must still be announced.
  ErrorFrame frame;
  try {
    body();
  } catch (const NumberedError&) {
  }
  if (changed) AfterHydrogensChanged();
  PopErrorFrame(0);
}

}  // namespace

void UnitedAtomsCommand() {
  UnitedWaitCursor cursor;
  const int32_t method = ComputationSettingsRole()->CalculationMethod();
  // Comes before the first atom is touched, so a refusal leaves flags and charges as they were.
  if (method >= 1 && method <= 3) RaiseError(kErrUnitedAtomsQuantum);
  bool folded = false;
  for (AtomNode* carbon : Considered()) {
    if (carbon->element != kCarbon) continue;
    bool any = false;
    for (AtomNode* hydrogen : HydrogensOf(carbon)) {
      // Keeps a repeated command from adding a charge twice: a carbon at -0.18 with three
      // hydrogens at 0.06 becomes 0.0 and stays there on the next run.
      if ((hydrogen->flags & kAtomUnited) != 0) continue;
      hydrogen->flags |= kAtomUnited;
      carbon->charge += hydrogen->charge;
      any = true;
    }
    if (any) {
      carbon->flags |= kAtomUnited | kAtomMark;
      folded = true;
    }
  }
  // The typing and redraw run even when nothing was folded; only the notifications depend on
  // `folded`.
  TypeThenNotify(folded, [] {
    AssignAtomTypes(TypingScope(), true);
    RequestRedraw();
  });
}

namespace {

// Brings back the united hydrogens of the `considered` carbons and types
// the atoms of `scope` again.
void RestoreHydrogens(const std::vector<AtomNode*>& considered, TreeNode* scope) {
  UnitedWaitCursor cursor;
  const std::vector<AtomNode*> all = AllAtoms();
  // Must precede the loop below: once kAtomUnited is cleared, a restored hydrogen could no longer
  // be told from the atoms that were visible all along.
  for (AtomNode* atom : all)
    if (!IsHiddenUnitedHydrogen(atom)) atom->flags |= kAtomKeepPosition;
  const uint32_t stamp = NewWalkStamp();
  bool restored = false;
  ErrorFrame frame;
  try {
    for (AtomNode* carbon : considered) {
      if (carbon->element != kCarbon || (carbon->flags & kAtomUnited) == 0) continue;
      for (AtomNode* hydrogen : HydrogensOf(carbon)) {
        if ((hydrogen->flags & kAtomUnited) == 0) continue;
        hydrogen->flags &= ~kAtomUnited;
        // Reverses the folding sum, and only for hydrogens that were united: a carbon at 0.0 with
        // three at 0.06 returns to -0.18.
        carbon->charge -= hydrogen->charge;
        restored = true;
        PlaceAddedAtom(hydrogen, stamp);
        // A hydrogen that still has a type index is not marked here.
        if (hydrogen->typeIndex == 0) hydrogen->flags |= kAtomMark;
      }
      carbon->flags &= ~kAtomUnited;
      carbon->flags |= kAtomMark;
    }
    AssignAtomTypes(scope, true);
  } catch (const NumberedError&) {
  }
  // Placed after the catch so that the temporary flag is also removed when placement or typing
  // raises a NumberedError.
  for (AtomNode* atom : all) atom->flags &= ~kAtomKeepPosition;
  RequestRedraw();
  if (restored) AfterHydrogensChanged();
  PopErrorFrame(0);
}

}  // namespace

void AllAtomsCommand() { RestoreHydrogens(Considered(), TypingScope()); }

// Ignores the selection. The first united atom found triggers one pass over the whole workspace;
// with none, nothing is typed or redrawn.
void RestoreAllUnitedAtoms() {
  const std::vector<AtomNode*> all = AllAtoms();
  for (AtomNode* atom : all)
    if ((atom->flags & kAtomUnited) != 0) {
      RestoreHydrogens(all, GetWorkspace());
      return;
    }
}

void RegisterUnitedAtomCommands() {
  // Only molecular mechanics folds hydrogens into their atoms: the quantum
  // methods compute every atom.
  auto underMechanics = [] { return !protocol::catalogue::IsQuantum(ComputationSettingsRole()->CalculationMethod()); };
  RegisterMenuCommand({.id = kMenuBuildAllAtoms,
                       .caption = "A&ll Atoms",
                       .place = {MenuBarMenu::Build, 1, 2},
                       .handler = [](int32_t) { AllAtomsCommand(); },
                       .enabled = underMechanics});
  RegisterMenuCommand({.id = kMenuBuildUnitedAtoms,
                       .caption = "&United Atoms",
                       .place = {MenuBarMenu::Build, 1, 3},
                       .handler = [](int32_t) { UnitedAtomsCommand(); },
                       .enabled = underMechanics});
}

}  // namespace building
