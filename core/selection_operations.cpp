/*
 * Builds selections from the structure's geometry and bonds and hands the atoms to the list code,
 * through SelectInCurrentSelection for the current selection or SelectAtomInList for a given list.
 * The bond-based operations share one breadth-first walk, WalkBonds, which leaves a predecessor in
 * each atom's queueLink; a path must be read from those links before another walk overwrites them.
 * Setting a bond aside and walking from one end tells a ring from a side chain. The ring and side
 * chain commands collect into a scratch list and add it to the selection only when the selection
 * fits.
 */
#include "core/selection_operations.h"
#include "core/view_requests.h"
#include "core/structure_document.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/named_selections.h"
#include "core/node_transforms.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"

namespace core {

namespace {

void NotifyAndRedraw() {
  NotifySelectionChanged(1);
  RequestSelectionRedraw();
}

// The selection pass stamp for the life of one geometric pass, set back to 0
// however the pass ends.
class SelectionPass {
 public:
  // While the stamp is nonzero, SelectAtomInList marks a molecule or residue it takes with it and
  // skips one already marked. Twenty atoms of one residue inside a sphere therefore select that
  // residue once at residue level. Passes must not nest, since the inner destructor would set the
  // stamp to 0 for the outer one as well.
  SelectionPass() { SetSelectionPassStamp(NewWalkStamp()); }
  ~SelectionPass() { SetSelectionPassStamp(0); }
  SelectionPass(const SelectionPass&) = delete;
  SelectionPass& operator=(const SelectionPass&) = delete;
};

// Breadth-first over bonds of order above 0 from `starts` (each visited
// once), recording each atom's predecessor in its queueLink. Stops when
// `target` is reached; answers whether it was. `order` receives the visited
// atoms in visiting order (the starts first).
bool WalkBonds(const std::vector<AtomNode*>& starts, AtomNode* target, std::vector<AtomNode*>* order) {
  // A fresh stamp makes the marks of earlier walks count as unvisited, so nothing has to be
  // cleared first.
  const uint32_t stamp = NewWalkStamp();
  std::vector<AtomNode*> queue;
  for (AtomNode* start : starts) {
    if (start == nullptr || start->walkStamp == stamp) continue;
    start->walkStamp = stamp;
    start->queueLink = nullptr;
    queue.push_back(start);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    AtomNode* atom = queue[head];
    // A null target matches no queued atom, so the walk then covers everything reachable. Atoms
    // beyond `head` were found but not yet visited, which is why the queue is cut before it is
    // handed out.
    if (atom == target) {
      queue.resize(head + 1);
      if (order != nullptr) *order = std::move(queue);
      return true;
    }
    for (int32_t i = 0; i < atom->neighbourCount; ++i) {
      AtomNode* next = atom->neighbours[i];
      if (next == nullptr || !IsCovalentOrder(atom->bondOrders[i]) || next->walkStamp == stamp) continue;
      next->walkStamp = stamp;
      // The first discovery sets the link and the stamp keeps later ones from changing it, which
      // makes the path along the links shortest in bond count.
      next->queueLink = atom;
      queue.push_back(next);
    }
  }
  if (order != nullptr) *order = std::move(queue);
  return false;
}

// The path from the walk's origin to `end` along the predecessors.
std::vector<AtomNode*> PathTo(AtomNode* end) {
  std::vector<AtomNode*> path;
  // A start atom has a null queueLink, which ends the loop. The links run from the end to the
  // origin, hence the reversal afterwards.
  for (TreeNode* n = end; n != nullptr; n = n->queueLink) path.push_back(static_cast<AtomNode*>(n));
  std::reverse(path.begin(), path.end());
  return path;
}

// The slot is valid for both neighbours and bondOrders, which run in parallel; -1 means that the
// two atoms are not bonded.
int32_t NeighbourSlot(const AtomNode* atom, const AtomNode* neighbour) {
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    if (atom->neighbours[i] == neighbour) return i;
  }
  return -1;
}

// Sets a bond aside (order 0) so that walks do not cross it, and gives it
// its order back when it goes out of scope, also when an error unwinds
// through the walk, so that no covalent bond is left as a hydrogen bond.
class BondSetAside {
 public:
  BondSetAside(AtomNode* a, AtomNode* b) : a_(a), b_(b) {
    slotA_ = NeighbourSlot(a, b);
    slotB_ = NeighbourSlot(b, a);
    if (slotA_ >= 0 && slotB_ >= 0) {
      // One saved order serves both ends, which relies on the two atoms recording the same order
      // for their bond. If either slot is missing, neither the constructor nor the destructor
      // changes anything.
      saved_ = a->bondOrders[slotA_];
      a->bondOrders[slotA_] = 0;
      b->bondOrders[slotB_] = 0;
    }
  }
  ~BondSetAside() {
    if (slotA_ >= 0 && slotB_ >= 0) {
      // The slots are the ones found at construction, so the neighbour arrays must not be
      // reordered while this object lives.
      a_->bondOrders[slotA_] = saved_;
      b_->bondOrders[slotB_] = saved_;
    }
  }
  BondSetAside(const BondSetAside&) = delete;
  BondSetAside& operator=(const BondSetAside&) = delete;

 private:
  AtomNode* a_;
  AtomNode* b_;
  int32_t slotA_ = -1;
  int32_t slotB_ = -1;
  uint8_t saved_ = 0;
};

// The modified mark of the structure as it was, put back when it was clear.
class ModifiedMarkKeeper {
 public:
  ModifiedMarkKeeper() : wasModified_(StructureDocumentRole()->IsStructureModified()) {}
  ~ModifiedMarkKeeper() {
    if (!wasModified_) StructureDocumentRole()->SetStructureModified(false);
  }
  ModifiedMarkKeeper(const ModifiedMarkKeeper&) = delete;
  ModifiedMarkKeeper& operator=(const ModifiedMarkKeeper&) = delete;

 private:
  bool wasModified_;
};

// Takes the shown members of the current selection in list order, at most `limit` of them. Asking
// for 3 lets a caller tell exactly two from more than two without going through a large selection.
std::vector<AtomNode*> ShownSelected(size_t limit) {
  std::vector<AtomNode*> atoms;
  NamedSelection* current = GetCurrentSelection();
  if (current == nullptr) return atoms;
  for (int32_t i = 0; i < current->count && atoms.size() < limit; ++i) {
    AtomNode* atom = current->atoms[i];
    if (atom != nullptr && !IsHiddenUnitedHydrogen(atom)) atoms.push_back(atom);
  }
  return atoms;
}

// Adds to what is selected without clearing it first. Atom level is enough here, because the list
// was already widened to the selection level when it was collected.
void AddListToSelection(const NamedSelection* list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->atoms[i] != nullptr) SelectInCurrentSelection(1, kSelectAtoms, 1, list->atoms[i]);
  }
}

// Runs a menu operation under its own frame: its own message (already shown)
// is absorbed, every other error passes on. The scratch list is freed on
// every path.
template <class Body>
void RunSelectionCommand(int32_t ownError, Body body) {
  NamedSelection* scratch = nullptr;
  int32_t absorb = 0;
  ErrorFrame frame;
  try {
    body(&scratch);
    if (scratch != nullptr) {
      ClearAtomList(scratch);
      scratch = nullptr;
    }
    // Reached only when the body succeeded, so a command that does not fit announces no change.
    NotifyAndRedraw();
  } catch (const NumberedError& error) {
    // The list may already have been freed when the error arrives, so the pointer is tested before
    // it is cleared.
    if (scratch != nullptr && IsNamedSelection(scratch)) ClearAtomList(scratch);
    absorb = error.id == ownError ? 1 : 0;
  }
  PopErrorFrame(absorb);
}

// Compares string pool offsets instead of text, with 0 meaning an atom without a name. This relies
// on equal names having the same offset in the pool.
bool HasBackboneName(const AtomNode* atom, const std::vector<uint32_t>& names) {
  return atom->nameOffset != 0 && std::find(names.begin(), names.end(), atom->nameOffset) != names.end();
}

// Returns the first match in pre-order. An offset of 0, which FindPooledString gives for a name
// that is not in the pool, finds nothing rather than matching unnamed atoms.
AtomNode* FindResidueAtomByName(ResidueNode* residue, uint32_t nameOffset) {
  if (residue == nullptr || nameOffset == 0) return nullptr;
  TreeWalker w;
  BeginWalk(&w, residue, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) {
    if (static_cast<AtomNode*>(n)->nameOffset == nameOffset) return static_cast<AtomNode*>(n);
  }
  return nullptr;
}

}  // namespace

bool IsShownAtom(const AtomNode* atom) {
  if (atom == nullptr || (atom->flags & kAtomHidden) != 0 || IsHiddenUnitedHydrogen(atom)) return false;
  // The neighbour count includes hydrogen bonds, so a hydrogen with one covalent bond and one
  // hydrogen bond counts 2 and stays shown while other hydrogens are off.
  return DisplaySettingsRole()->ShowHydrogens() || atom->element > 1 ||
         (DisplaySettingsRole()->ShowHydrogenBonds() && atom->neighbourCount > 1);
}

bool IsSaturatedAtom(const AtomNode* atom) {
  // Elements outside 3 to 8 answer false, whatever their bonds. Hydrogen and sulfur therefore
  // count as not saturated in ExtendSelectionToSp3.
  if (atom == nullptr || atom->element < 3 || atom->element > 8) return false;
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    if (atom->bondOrders[i] > 1) return false;
  }
  return true;
}

// ---- Whole-structure operations ----------------------------------------------------------------

void SelectAllAtoms() {
  NamedSelection* current = GetCurrentSelection();
  if (current == nullptr) return;
  std::vector<AtomNode*> atoms = AtomsInWorkspace(kMaskAtoms);
  if (atoms.empty()) {
    ClearSelection();
    return;
  }
  // The array is refilled in tree order; atoms selected before keep their flag.
  ResizeAtomList(current, static_cast<int32_t>(atoms.size()));
  // Entry and flag are written together, because IsAtomInList answers from the flag alone for the
  // current selection.
  for (size_t i = 0; i < atoms.size(); ++i) {
    current->atoms[i] = atoms[i];
    atoms[i]->flags |= kAtomSelected;
  }
}

void ComplementSelection() {
  NamedSelection* current = GetCurrentSelection();
  if (current == nullptr) return;
  // One atom at a time this would shift the array once per removed atom. The
  // result is the same: the selected atoms that stay (hidden united-atom
  // hydrogens, which are never visited) in their order, then the atoms that
  // were not selected, in tree order.
  std::vector<AtomNode*> kept;
  // These hydrogens keep their selected flag as well as their entry, since the loop over the
  // workspace skips them.
  for (int32_t i = 0; i < current->count; ++i) {
    AtomNode* atom = current->atoms[i];
    if (atom != nullptr && IsHiddenUnitedHydrogen(atom)) kept.push_back(atom);
  }
  std::vector<AtomNode*> added;
  // With atoms 1 to 5 in tree order and 2 and 4 selected, this clears the flags of 2 and 4 and
  // collects 1, 3 and 5.
  for (AtomNode* atom : AtomsInWorkspace(kMaskAtoms)) {
    if (IsHiddenUnitedHydrogen(atom)) continue;
    if ((atom->flags & kAtomSelected) != 0) {
      atom->flags &= ~kAtomSelected;
    } else {
      added.push_back(atom);
    }
  }
  for (AtomNode* atom : added) atom->flags |= kAtomSelected;
  kept.insert(kept.end(), added.begin(), added.end());
  if (kept.empty()) {
    ResizeAtomList(current, 0);
  } else {
    // Resizing alone touches neither flags nor entries that stay, so the flags were settled above
    // and the array is overwritten in full here.
    ResizeAtomList(current, static_cast<int32_t>(kept.size()));
    std::copy(kept.begin(), kept.end(), current->atoms);
  }
  NotifyAndRedraw();
}

void SelectResidueByNumber(const char* commandName, int32_t n, int32_t moleculeNumber, int32_t select,
                           bool bySequenceNumber) {
  const char* command = commandName != nullptr ? commandName : "";
  MoleculeNode* molecule = GetMoleculeByNumber(moleculeNumber, GetWorkspace());
  if (molecule == nullptr) RaiseError(kNoSuchMoleculeError, command, static_cast<int>(moleculeNumber));
  ResidueNode* found = nullptr;
  for (TreeNode* child = molecule->firstChild; child != nullptr && found == nullptr; child = child->nextSibling) {
    if (child->kind != kResidueNodeType) continue;
    auto* residue = static_cast<ResidueNode*>(child);
    // The stored position counts from 0 and `n` from 1, so n = 1 finds the residue whose number is
    // 0. Sequence numbers are compared as they are, and the first matching residue in child order
    // wins.
    const int32_t key = bySequenceNumber ? residue->sequenceNumber : residue->number + 1;
    if (key == n) found = residue;
  }
  if (found == nullptr) {
    RaiseError(kNoSuchResidueError, command, static_cast<int>(moleculeNumber), static_cast<int>(n));
  }
  // Clearing waits until the residue has been found, so a wrong number raises its error with the
  // selection still intact. Deselecting does not clear.
  if (select != 0 && !IsMultipleSelectionOn()) ClearSelection();
  SelectSubtreeAtoms(GetCurrentSelection(), select, kSelectResidues, 1, found);
  NotifyAndRedraw();
}

// ---- Geometric passes ----------------------------------------------------------------------------

void SelectAtomsInSphere(int32_t select, int32_t level, const Vector3& centre, double radius) {
  SelectionPass pass;
  // Comparing squares avoids a root per atom: a radius of 5 gives a limit of 25, and an atom
  // exactly on the sphere is included.
  const double limit = radius * radius;
  for (AtomNode* atom : AtomsInWorkspace(kMaskAtoms)) {
    if (!IsShownAtom(atom)) continue;
    if (SquaredDistance({atom->point.x, atom->point.y, atom->point.z}, centre) <= limit) {
      SelectInCurrentSelection(select, level, 1, atom);
    }
  }
}

void SelectAtomsInRectangle(int32_t select, int32_t level, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  SelectionPass pass;
  // The corners may come in any order, as after a drag up or to the left. All four edges count as
  // inside.
  const int32_t left = std::min(x1, x2), right = std::max(x1, x2);
  const int32_t top = std::min(y1, y2), bottom = std::max(y1, y2);
  for (AtomNode* atom : AtomsInWorkspace(kMaskAtoms)) {
    // The screen coordinates read below have to be current, so the projection comes before any
    // test on the atom.
    ProjectIfNeeded(&atom->point);
    if (IsAtomHiddenOrClipped(atom)) continue;
    const int32_t x = atom->point.screenX, y = atom->point.screenY;
    if (x >= left && x <= right && y >= top && y <= bottom) SelectInCurrentSelection(select, level, 1, atom);
  }
}

void SelectShortestPath(int32_t select, int32_t level, AtomNode* atom1, AtomNode* atom2) {
  if (atom1 == nullptr || atom2 == nullptr || MoleculeOf(atom1) != MoleculeOf(atom2)) return;
  SelectionPass pass;
  // Atoms of one molecule can still lack a covalent path, for instance when only hydrogen bonds
  // join them; nothing is selected then.
  if (!WalkBonds({atom1}, atom2, nullptr)) return;
  for (AtomNode* atom : PathTo(atom2)) SelectInCurrentSelection(select, level, 1, atom);
}

// ---- Bond-based operations -----------------------------------------------------------------------

int32_t SelectBondSide(NamedSelection* list, int32_t select, int32_t level, AtomNode* atomA, AtomNode* atomB) {
  if (list == nullptr || atomA == nullptr || atomB == nullptr) return 1;
  // Declared before the bond guard and so destroyed after it: the modified mark is put back once
  // the bond has its order again.
  ModifiedMarkKeeper modified;
  BondSetAside bond(atomA, atomB);
  std::vector<AtomNode*> order;
  // With the bond out of the way, reaching atomB means that a second route exists, so the bond
  // lies in a ring. In a six-membered ring the walk crosses the other five bonds and the links
  // yield all six atoms. If the two atoms are not bonded, no bond is set aside and any path
  // between them is taken.
  if (WalkBonds({atomA}, atomB, &order)) {
    // The smallest ring through the bond, from atomB back to atomA.
    std::vector<AtomNode*> ring;
    for (TreeNode* n = atomB; n != nullptr; n = n->queueLink) ring.push_back(static_cast<AtomNode*>(n));
    for (AtomNode* atom : ring) SelectAtomInList(list, select, level, 1, atom);
    return 0;
  }
  // The walk cannot reach atomB across the bond that was set aside, so it is added by itself;
  // `order` holds atomA and everything on its side.
  SelectAtomInList(list, select, level, 1, atomB);
  for (AtomNode* atom : order) SelectAtomInList(list, select, level, 1, atom);
  return 1;
}

NamedSelection* FindRingThroughBond(AtomNode* atomA, AtomNode* atomB) {
  // A list that is returned belongs to the caller, who gives it back with ClearAtomList, which
  // also frees it.
  NamedSelection* scratch = NewScratchSelection();
  int32_t inNoRing = 1;
  ErrorFrame frame;
  try {
    inNoRing = SelectBondSide(scratch, 1, GetSelectionLevel(), atomA, atomB);
  } catch (const NumberedError&) {
    ClearAtomList(scratch);  // the list is empty or frees itself
    scratch = nullptr;
  }
  PopErrorFrame(0);
  // Without a ring the list holds a side of the bond, which is not wanted here. The value is also
  // still 1 after an error, when `scratch` is null and clearing it does nothing.
  if (inNoRing != 0) {
    ClearAtomList(scratch);
    return nullptr;
  }
  return scratch;
}

void ExtendRingSelection() {
  RunSelectionCommand(kExtendRingError, [](NamedSelection** scratch) {
    std::vector<AtomNode*> atoms = ShownSelected(3);
    if (atoms.size() == 1) {
      AtomNode* atom = atoms[0];
      // The first covalent bond that lies in a ring decides. An atom shared by two rings thus
      // extends to the ring of its earlier neighbour slot.
      for (int32_t i = 0; i < atom->neighbourCount && *scratch == nullptr; ++i) {
        if (atom->neighbours[i] == nullptr || !IsCovalentOrder(atom->bondOrders[i])) continue;
        *scratch = FindRingThroughBond(atom, atom->neighbours[i]);
      }
    } else if (atoms.size() == 2 && IsBondedSelection()) {
      atoms = ShownSelected(2);
      *scratch = FindRingThroughBond(atoms[0], atoms[1]);
    } else {
      RaiseError(kExtendRingError);
    }
    if (*scratch == nullptr) RaiseError(kExtendRingError);
    AddListToSelection(*scratch);
  });
}

void ExtendSideChainSelection() {
  RunSelectionCommand(kExtendSideChainError, [](NamedSelection** scratch) {
    std::vector<AtomNode*> atoms = ShownSelected(3);
    if (atoms.size() != 2 || GetBondOrder(atoms[0], atoms[1]) == kNoBond) RaiseError(kExtendSideChainError);
    AtomNode* first = atoms[0];
    AtomNode* second = atoms[1];
    *scratch = NewScratchSelection();
    // The order of selection sets the direction: the atom selected first is the anchor, and the
    // side of the second one is collected. An answer of 0 means that the bond is in a ring and has
    // no separate sides.
    if (SelectBondSide(*scratch, 1, GetSelectionLevel(), second, first) == 0) RaiseError(kExtendSideChainError);
    AddListToSelection(*scratch);
  });
}

void SelectDisulfideBridges(NamedSelection* list) {
  if (list == nullptr) return;
  const uint32_t sg = FindPooledString("SG");
  const uint32_t cb = FindPooledString("CB");
  if (sg == 0) return;
  const uint32_t stamp = NewWalkStamp();
  for (AtomNode* atom : AtomsInWorkspace(kMaskAtoms)) {
    // The stamp marks atoms of a bridge already added, so the partner does not add the same bridge
    // again when the loop comes to it.
    if (atom->nameOffset != sg || atom->walkStamp == stamp) continue;
    for (int32_t i = 0; i < atom->neighbourCount; ++i) {
      AtomNode* partner = atom->neighbours[i];
      if (partner == nullptr || !IsCovalentOrder(atom->bondOrders[i]) || partner->nameOffset != sg) continue;
      ResidueNode* own = ResidueOf(atom);
      ResidueNode* other = ResidueOf(partner);
      AtomNode* ownCb = FindResidueAtomByName(own, cb);
      AtomNode* otherCb = FindResidueAtomByName(other, cb);
      // Both residues must have a CB atom; otherwise the bridge is left out and the search for
      // this atom ends.
      if (own == nullptr || other == nullptr || ownCb == nullptr || otherCb == nullptr) break;
      for (AtomNode* member : {atom, partner, ownCb, otherCb}) {
        SelectAtomInList(list, 1, kSelectAtoms, 1, member);
        member->walkStamp = stamp;
      }
    }
  }
}

void SelectBackbone() {
  // The level is set to atoms only for the walk and read the same afterwards.
  struct LevelKeeper {
    int32_t saved = *SelectionLevelStorage();
    LevelKeeper() { *SelectionLevelStorage() = kSelectAtoms; }
    ~LevelKeeper() { *SelectionLevelStorage() = saved; }
  } level;
  if (!IsMultipleSelectionOn()) ClearSelection();
  std::vector<uint32_t> names;
  // A name missing from the pool is carried by no atom and is left out of the comparison.
  for (const char* name : {"N", "CA", "C", "P", "O5*", "C5*", "C4*", "C3*", "O3*", "OXT"}) {
    if (uint32_t offset = FindPooledString(name); offset != 0) names.push_back(offset);
  }
  TreeWalker residues;
  BeginWalk(&residues, GetWorkspace(), kWalkPreOrder, kMaskResidues);
  while (TreeNode* r = NextWalkNode(&residues)) {
    if (r->kind != kResidueNodeType) continue;
    TreeWalker atoms;
    BeginWalk(&atoms, r, kWalkPreOrder, kMaskAtoms);
    while (TreeNode* n = NextWalkNode(&atoms)) {
      auto* atom = static_cast<AtomNode*>(n);
      if (!HasBackboneName(atom, names)) continue;
      for (int32_t i = 0; i < atom->neighbourCount; ++i) {
        AtomNode* partner = atom->neighbours[i];
        // The name alone is not enough: a bonded partner must have a backbone name too. A lone
        // calcium ion named CA is therefore not taken for an alpha carbon.
        if (partner != nullptr && IsCovalentOrder(atom->bondOrders[i]) && HasBackboneName(partner, names)) {
          SelectInCurrentSelection(1, kSelectAtoms, 1, atom);
          break;
        }
      }
    }
  }
  SelectDisulfideBridges(GetCurrentSelection());
  NotifyAndRedraw();
}

void ExtendSelectionToSp3() {
  NamedSelection* current = GetCurrentSelection();
  if (current == nullptr) return;
  // The starts are copied, because adding atoms below can move the selection's array.
  std::vector<AtomNode*> starts(current->atoms, current->atoms + current->count);
  std::vector<AtomNode*> order;
  WalkBonds(starts, nullptr, &order);
  // Additions take effect at once, so the selection grows outward in walk order and stops between
  // two saturated atoms. In C1=C2-C3-C4 with C1 selected, C2 is added as unsaturated, C3 because
  // its selected neighbour C2 is unsaturated, and C4 is not, as both it and C3 are saturated.
  for (AtomNode* atom : order) {
    if (!IsAtomBesideSelection(atom)) continue;
    bool add = !IsSaturatedAtom(atom);
    for (int32_t i = 0; i < atom->neighbourCount && !add; ++i) {
      AtomNode* n = atom->neighbours[i];
      add = n != nullptr && IsCovalentOrder(atom->bondOrders[i]) && (n->flags & kAtomSelected) != 0 &&
            !IsSaturatedAtom(n);
    }
    if (add) SelectInCurrentSelection(1, kSelectAtoms, 1, atom);
  }
  NotifyAndRedraw();
}

}  // namespace core
