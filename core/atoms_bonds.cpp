/*
 * Creates and deletes atoms in the tree and edits the bonds stored in pairs of atoms, keeping
 * numbers, residues and molecules in step. Deletion undoes bonds on both sides, frees the node,
 * removes a parent left empty and then splits the molecule if it may have come apart; a new
 * covalent bond between two molecules merges them first. Renumbering happens atom by atom unless a
 * deferral scope, held in file-level state, collects the changed molecules for one pass at its
 * end. Since these steps can free nodes, code that continues afterwards holds NodeRefs and tests
 * them before use.
 */
#include "core/atoms_bonds.h"
#include "core/atom_deletion.h"
#include "core/view_requests.h"
#include "core/structure_building.h"
#include "core/selections.h"
#include "core/computation_notices.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/atom_numbering.h"
#include "core/element_access.h"
#include "core/error_frames.h"
#include "core/fragments.h"
#include "core/molecule_ops.h"
#include "core/object_heap.h"
#include "core/rings.h"
#include "core/string_library.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"

namespace core {

namespace {

// Change bits.
constexpr uint32_t kChangedAtomCount = 0x200;
constexpr uint32_t kChangedBonds = 0xB;       // coordination, chirality, neighbours
constexpr uint32_t kChangedNewAtom = 0xC3E0;  // counts, elements, names, masses, types, charges
// NewAtom turns this value of the render setting into kRenderSticks; other settings are stored in
// the atom as they are.
constexpr int32_t kRenderStoredAsSticks = 4101;
constexpr int32_t kDefaultColour = 7;

// The mark counts only with recompute off. A true answer makes the deletion routines skip
// renumbering, inner bonds, splitting and removal of an emptied parent, so the caller that set the
// mark has to remove the molecule itself.
bool IsWholeMoleculeMarked(const MoleculeNode* molecule, bool recompute) {
  return !recompute && molecule != nullptr && molecule->walkLevel == 1;
}

int32_t SlotOf(const AtomNode* atom, const AtomNode* neighbour) {
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    if (atom->neighbours[i] == neighbour) return i;
  }
  return -1;
}

// Closes the gap so that the used slots stay 0 to neighbourCount - 1, with neighbours and orders
// moving together. With 3 neighbours, removing slot 0 moves slots 1 and 2 to 0 and 1, clears slot
// 2 and leaves a count of 2. The slot must be a used one.
void RemoveSlot(AtomNode* atom, int32_t slot) {
  const int32_t n = atom->neighbourCount;
  for (int32_t k = slot; k + 1 < n; ++k) {
    atom->neighbours[k] = atom->neighbours[k + 1];
    atom->bondOrders[k] = atom->bondOrders[k + 1];
  }
  atom->neighbours[n - 1] = nullptr;
  atom->bondOrders[n - 1] = 0;
  atom->neighbourCount = static_cast<int8_t>(n - 1);
}

// Searches again after each removal because the later slots have moved down; this also takes out a
// neighbour listed twice, and does nothing when it is not listed.
void RemoveNeighbourOf(AtomNode* atom, const AtomNode* neighbour) {
  for (int32_t slot = SlotOf(atom, neighbour); slot >= 0; slot = SlotOf(atom, neighbour)) {
    RemoveSlot(atom, slot);
  }
}

bool IsSelected(const AtomNode* atom) { return (atom->flags & kAtomSelected) != 0; }

int32_t MaxValenceOf(const AtomNode* atom) { return element_access::MaxValence(atom->element); }

// Adds `delta` to the number of every atom that follows `node` in pre-order
// within its molecule: the later siblings of the node and of each ancestor
// below the molecule, with everything under them.
void ShiftFollowingAtoms(TreeNode* node, const TreeNode* molecule, int32_t delta) {
  // The climb must stop at the molecule, whose own later siblings are other molecules. For an atom
  // in the second of three residues, the first round reaches the rest of that residue and the next
  // one the third residue. The node itself keeps its number.
  for (TreeNode* x = node; x != nullptr && x != molecule; x = x->parent) {
    for (TreeNode* s = x->nextSibling; s != nullptr; s = s->nextSibling) {
      TreeWalker w;
      BeginWalk(&w, s, kWalkPreOrder, kMaskAtoms);
      while (TreeNode* a = NextWalkNode(&w)) static_cast<AtomNode*>(a)->number += delta;
    }
  }
}

// The first atom after `node` in pre-order within the molecule, or null.
AtomNode* FollowingAtom(TreeNode* node, const TreeNode* molecule) {
  // Goes from the nearest level outwards, so the first atom met is the earliest one in pre-order.
  // Siblings with no atoms under them, such as empty residues, are passed over.
  for (TreeNode* x = node; x != nullptr && x != molecule; x = x->parent) {
    for (TreeNode* s = x->nextSibling; s != nullptr; s = s->nextSibling) {
      TreeWalker w;
      BeginWalk(&w, s, kWalkPreOrder, kMaskAtoms);
      if (TreeNode* a = NextWalkNode(&w)) return static_cast<AtomNode*>(a);
    }
  }
  return nullptr;
}

// The molecules of the live DeferredAtomNumbering (with the serial each had,
// since a freed molecule's block may come back as another node) and whether
// an atom was added to or taken from each since.
struct DeferredMolecule {
  uint64_t serial = 0;
  bool changed = false;
};
bool g_deferring = false;
std::unordered_map<const MoleculeNode*, DeferredMolecule> g_deferred;

DeferredMolecule* FindDeferred(const MoleculeNode* molecule) {
  if (!g_deferring || molecule == nullptr) return nullptr;
  auto it = g_deferred.find(molecule);
  // A differing serial means the block now holds another node, so the entry must not be applied to
  // it.
  if (it == g_deferred.end() || it->second.serial != molecule->serial) return nullptr;
  return &it->second;
}

// Notes a change of a deferred molecule's atoms; false when its numbering is
// not deferred.
bool DeferRenumbering(MoleculeNode* molecule) {
  DeferredMolecule* deferred = FindDeferred(molecule);
  if (deferred == nullptr) return false;
  // The destructor renumbers only molecules with this mark. The index is dropped at once because
  // it no longer matches the atoms.
  deferred->changed = true;
  ForgetMoleculeIndex(molecule);
  return true;
}

// Whether any atom is left under a molecule or residue (CountAtomsInNode above
// 0), stopping at the first.
bool HasAtoms(const TreeNode* node) {
  // A residue with any child counts as having atoms; the kinds of its children are not looked at.
  for (const TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind == kAtomNodeType) return true;
    if (child->kind == kResidueNodeType && child->childCount > 0) return true;
  }
  return false;
}

// Slot -1 asks whether one more bond of this order fits; a used slot asks whether its present
// order can be replaced. A sum equal to the maximum passes.
bool PassesValence(const AtomNode* atom, int32_t slot, int32_t order) {
  return GetValenceSumWith(atom, slot, order) <= MaxValenceOf(atom);
}

// One past the atom before `atom` among its parent's children (0 when none
// is): the number an appended atom has until a deferred renumbering.
int32_t ProvisionalNumber(const AtomNode* atom) {
  // If the last atom before it has number 4, the answer is 5. The first atom of a new residue gets
  // 0 even when earlier residues hold atoms, so numbers can repeat until the deferral ends.
  int32_t number = 0;
  for (const TreeNode* child = atom->parent->firstChild; child != nullptr && child != atom; child = child->nextSibling)
    if (child->kind == kAtomNodeType) number = static_cast<const AtomNode*>(child)->number + 1;
  return number;
}

}  // namespace

AtomNode* NewAtomNode(TreeNode* parent, bool number) {
  auto* atom = AllocateNodeOf<AtomNode>(kAtomNodeType);
  MoleculeNode* molecule = parent != nullptr ? MoleculeOf(parent) : nullptr;
  // Has to be read before LinkNode, which gives the molecule its first child.
  const bool moleculeWasEmpty = molecule != nullptr && molecule->childCount == 0;
  if (parent != nullptr) LinkNode(atom, parent, kLinkAppend);
  // Stays -1 when the caller asked for no number or when there is no molecule to be numbered in.
  atom->number = -1;
  if (molecule != nullptr) {
    if (!number) {
      ForgetMoleculeIndex(molecule);
    } else if (AtomNode* following = FollowingAtom(atom, molecule)) {
      // The new atom takes the number of the atom it pushes back. With atoms 0 to 4 and an append
      // to the residue ending at 2, it gets 3, and the old 3 and 4 become 4 and 5. The shift
      // starts after the new atom, so its own number is not raised.
      atom->number = following->number;
      if (!DeferRenumbering(molecule)) {
        ShiftFollowingAtoms(atom, molecule, 1);
        ForgetMoleculeIndex(molecule);
      }
    } else if (!HasMoleculeIndex(molecule) && DeferRenumbering(molecule)) {
      // Numbered when the deferral ends (building the index here would take
      // every atom of the molecule for one appended).
      atom->number = ProvisionalNumber(atom);
    } else {
      // Reached when no atom follows in the molecule, so no other number has to move.
      NumberAppendedAtom(molecule, atom);
    }
    if (moleculeWasEmpty) {
      if (WorkspaceNode* workspace = WorkspaceOf(molecule)) ForgetWorkspaceIndex(workspace);
    }
  }
  MarkResidueModified(atom);
  if (IsInCurrentWorkspace(atom)) AddTreeChangeFlags(kChangedAtomCount, 0);
  ComputationNoticesRole()->FreeTransitionStateEndpoints();
  return atom;
}

DeferredAtomNumbering::DeferredAtomNumbering(TreeNode* node) {
  // A scope opened inside another stays inactive, and its destructor then leaves the outer scope's
  // state untouched.
  if (g_deferring || node == nullptr) return;
  g_deferred.clear();
  auto add = [](const MoleculeNode* molecule) {
    // Molecules with other numbering are left out because the pass at the end would replace their
    // numbers with positions.
    if (IsNumberedByPosition(molecule)) g_deferred[molecule] = DeferredMolecule{molecule->serial, false};
  };
  if (node->kind == kWorkspaceNodeType) {
    for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->kind == kMoleculeNodeType) add(static_cast<MoleculeNode*>(child));
    }
  } else if (const MoleculeNode* molecule = MoleculeOf(node)) {
    add(molecule);
  }
  // Set even when no molecule qualified, so that DeferNumberingOf can still add molecules made
  // during the scope.
  g_deferring = true;
  active_ = true;
}

DeferredAtomNumbering::DeferredAtomNumbering(WorkspaceNode* workspace, NumberedByCaller) {
  if (g_deferring || workspace == nullptr) return;
  g_deferred.clear();
  for (TreeNode* child = workspace->firstChild; child != nullptr; child = child->nextSibling)
    if (child->kind == kMoleculeNodeType) g_deferred[static_cast<MoleculeNode*>(child)] = DeferredMolecule{child->serial, false};
  g_deferring = true;
  active_ = true;
  renumber_ = false;
}

DeferredAtomNumbering::~DeferredAtomNumbering() {
  if (!active_) return;
  // Switched off before the renumbering below, so that calls made from there no longer find a
  // deferral.
  g_deferring = false;
  for (const auto& [molecule, deferred] : g_deferred) {
    // The reference is built from the serial noted at the start, not from the node now at that
    // address. A molecule freed during the scope, or replaced by another in the same block,
    // therefore fails IsLive and is skipped.
    NodeRef live;
    live.node = const_cast<MoleculeNode*>(molecule);
    live.serial = deferred.serial;
    live.kind = kMoleculeNodeType;
    if (renumber_ && deferred.changed && live.IsLive()) RenumberMolecule(live.node);
  }
  g_deferred.clear();
}

bool NoteDeferredNumberingChange(MoleculeNode* molecule) { return DeferRenumbering(molecule); }

bool DeferNumberingOf(MoleculeNode* molecule) {
  if (!g_deferring || molecule == nullptr) return false;
  // Assigns instead of inserting, so an entry left by a freed molecule at the same address is
  // replaced along with its old serial.
  g_deferred[molecule] = DeferredMolecule{molecule->serial, false};
  return true;
}

AtomNode* NewAtom(TreeNode* parent, int32_t element) {
  AtomNode* atom = NewAtomNode(parent, true);
  // Keeps the kProjectAgain bit as NewAtomNode left it and replaces the rest of the word, so the
  // colour follows the element until one is set.
  atom->point.colourWord = (atom->point.colourWord & kProjectAgain) | kColourByElement;
  const int32_t method = DisplaySettingsRole()->RenderMethod();
  atom->renderMethod = method == kRenderStoredAsSticks ? kRenderSticks : method;
  atom->dotSurface = DisplaySettingsRole()->AddDots();
  for (double& s : atom->scale) s = 1.0;
  // Only the label mode bits are replaced; the other flags stay, and a setting wider than the mask
  // cannot spill into them.
  atom->flags = (atom->flags & ~kAtomLabelModeMask) |
                (static_cast<uint32_t>(DisplaySettingsRole()->DefaultLabelMode()) & kAtomLabelModeMask);
  atom->element = static_cast<int8_t>(element);
  atom->mass = element_access::Mass(element);
  atom->basisSet = -1;
  atom->extraFunction = 0;
  atom->extraFunctionValue = 0;
  // NewAtomNode has already reported the changed count; this adds the changes that come from
  // filling in the element and its defaults.
  if (IsInCurrentWorkspace(atom)) AddTreeChangeFlags(kChangedNewAtom, 1);
  return atom;
}

void DeleteAtomNode(AtomNode* atom, bool recompute) {
  if (atom == nullptr) return;
  // Molecule, parent and workspace membership are read now because the atom's links are gone once
  // it is freed.
  MoleculeNode* molecule = MoleculeOf(atom);
  TreeNode* parent = atom->parent;
  const bool inCurrent = IsInCurrentWorkspace(atom);
  StructureBuildingRole()->DeleteAtomConstraints(atom);

  const bool renumber = !IsWholeMoleculeMarked(molecule, recompute);
  if (renumber && molecule != nullptr && !DeferRenumbering(molecule)) {
    // Must run while the atom is still linked, since the walk starts from its siblings and
    // ancestors.
    ShiftFollowingAtoms(atom, molecule, -1);
  }

  // A freed atom must not stay in the current selection whatever the caller
  // does next; only the notice waits for callers that recompute later.
  if (IsSelected(atom)) {
    DeselectAtomInCurrentSelection(atom);
    if (recompute) NotifySelectionChanged(1);
  }
  if (atom->listCount > 0) RemoveAtomFromNamedSelections(atom);

  if (renumber) MarkResidueModified(atom);
  ReleaseSubtreeAtoms(atom, false);
  FreeSubtree(atom);
  // Cleared here because the atom is freed and the code below may look up atoms, and again at the
  // end because deleting the parent can free more.
  ClearAtomCache();

  if (renumber && parent != nullptr) {
    // An emptied residue or molecule is deleted in place of having its centre updated. With the
    // whole-molecule mark this is skipped, because the caller still needs the molecule.
    if ((parent->kind == kMoleculeNodeType || parent->kind == kResidueNodeType) &&
        !HasAtoms(parent)) {
      if (parent->kind == kMoleculeNodeType) {
        DeleteMolecule(parent, recompute);
      } else {
        DeleteResidue(static_cast<ResidueNode*>(parent), recompute);
      }
    } else if (recompute) {
      UpdateCentreOfMass(parent, true);
    }
  }
  if (inCurrent) AddTreeChangeFlags(kChangedAtomCount, 0);
  ComputationNoticesRole()->FreeTransitionStateEndpoints();
  ClearAtomCache();
}

void DeleteAtom(AtomNode* atom, bool recompute) {
  if (atom == nullptr) return;
  // Asked while the atom still has its bonds. A true answer leaves the split to the live deferral,
  // so none is made here.
  const bool splitLater = NoteDeferredSplitDeletion(atom);
  DeleteRingsOfAtom(atom);
  // DeleteAtomNode deletes a molecule that loses its last atom, so a plain pointer could dangle by
  // the time of the split.
  NodeRef molecule(MoleculeOf(atom));
  const bool whole = IsWholeMoleculeMarked(molecule.Get<MoleculeNode>(), recompute);
  const bool inCurrent = IsInCurrentWorkspace(atom);

  NodeRef hydrogens[kMaxNeighbours];
  int32_t hydrogenCount = 0;
  int32_t covalent = 0;
  AtomNode* partners[kMaxNeighbours];
  uint8_t orders[kMaxNeighbours];
  // The list is copied because RemoveNeighbourOf shifts the slots of the atom during the loop, and
  // reading it directly would skip partners.
  const int32_t n = atom->neighbourCount;
  for (int32_t i = 0; i < n; ++i) {
    partners[i] = atom->neighbours[i];
    orders[i] = atom->bondOrders[i];
  }
  for (int32_t i = 0; i < n; ++i) {
    AtomNode* partner = partners[i];
    // Under the whole-molecule mark only hydrogen bonds are undone, since they can lead to atoms
    // of other molecules that stay. Covalent partners lie in the molecule that is going away.
    if (partner == nullptr || (whole && orders[i] != kBondHydrogen)) continue;
    if (IsCovalentOrder(orders[i])) {
      partner->flags &= ~kAtomBondChanged;
      ++covalent;
    }
    // Kept by reference and deleted last, after the atom has been freed and its molecule split.
    if (IsHiddenUnitedHydrogen(partner)) {
      partner->flags &= ~kAtomUnited;
      hydrogens[hydrogenCount++] = NodeRef(partner);
    }
    RemoveNeighbourOf(partner, atom);
    RemoveNeighbourOf(atom, partner);
  }

  DeleteAtomNode(atom, recompute);

  // An atom with at most one covalent partner sits at an end, and its removal cannot break the
  // molecule. Taking B out of A-B-C counts 2 partners and needs the check.
  if (!whole && covalent > 1 && !splitLater) {
    if (auto* m = molecule.Get<MoleculeNode>()) SplitMoleculeByConnectivity(m, recompute, false);
  }
  if (inCurrent) AddTreeChangeFlags(kChangedBonds, recompute ? 1 : 0);
  for (int32_t i = 0; i < hydrogenCount; ++i) {
    // The bond to the deleted atom is already gone on both sides, so this recursion cannot come
    // back to it.
    if (auto* hydrogen = hydrogens[i].Get<AtomNode>()) DeleteAtom(hydrogen, recompute);
  }
}

int32_t DeleteAtoms(const std::vector<AtomNode*>& atoms, const std::function<void(int32_t)>& deleted) {
  // The listed atoms of each molecule, molecules in the order first met.
  std::unordered_map<const TreeNode*, int32_t> listed;
  std::vector<MoleculeNode*> molecules;
  std::vector<AtomNode*> unique;
  unique.reserve(atoms.size());
  const uint32_t stamp = NewWalkStamp();
  for (AtomNode* atom : atoms) {
    // The stamp drops repeated atoms in one step. Without it a repeat would raise the listed count
    // and could make a partly listed molecule look complete.
    if (atom == nullptr || atom->walkStamp == stamp) continue;
    atom->walkStamp = stamp;
    unique.push_back(atom);
    if (MoleculeNode* molecule = MoleculeOf(atom)) {
      if (listed[molecule]++ == 0) molecules.push_back(molecule);
    }
  }
  std::vector<NodeRef> whole;
  std::unordered_map<const TreeNode*, int32_t> wholeCounts;
  for (MoleculeNode* molecule : molecules) {
    // With 3 atoms in a molecule, 3 distinct listed ones send it to DeleteMolecule as a whole; 2
    // are deleted one by one.
    if (listed[molecule] == CountAtomsInNode(molecule)) {
      whole.emplace_back(molecule);
      wholeCounts[molecule] = listed[molecule];
    }
  }
  // Noted before anything is freed: a freed block may come back as a new node.
  std::vector<NodeRef> single;
  single.reserve(unique.size());
  for (AtomNode* atom : unique) {
    const MoleculeNode* molecule = MoleculeOf(atom);
    // Atoms outside any molecule also take the one-by-one path.
    if (molecule == nullptr || wholeCounts.count(molecule) == 0) single.emplace_back(atom);
  }

  // The ring records of every listed atom go in one pass, not in one pass
  // over all of them for each molecule or atom.
  // Hidden hydrogens go with their atoms.
  std::vector<AtomNode*> ringAtoms = unique;
  for (AtomNode* atom : unique) {
    for (int32_t i = 0; i < atom->neighbourCount; ++i) {
      if (atom->neighbours[i] != nullptr && IsHiddenUnitedHydrogen(atom->neighbours[i]))
        ringAtoms.push_back(atom->neighbours[i]);
    }
  }
  DeleteRingsOfAtoms(ringAtoms);
  // Declared only after the pass above has run, and alive until the function returns, so it spans
  // the molecule and atom deletions below.
  RingRecordsAlreadyFreed ringsFreed;
  // The whole molecules go to the front of their workspaces' lists, in the
  // order they are deleted: each is then unlinked without a walk past the
  // molecules that stay. The others keep their order.
  std::unordered_map<TreeNode*, std::vector<TreeNode*>> fronts;
  std::vector<TreeNode*> parents;
  for (const NodeRef& ref : whole) {
    auto* molecule = ref.Get<MoleculeNode>();
    if (molecule == nullptr || molecule->parent == nullptr) continue;
    std::vector<TreeNode*>& front = fronts[molecule->parent];
    // Records a workspace once, at its first molecule; the map itself has no dependable order.
    if (front.empty()) parents.push_back(molecule->parent);
    front.push_back(molecule);
  }
  for (TreeNode* parent : parents) MoveChildrenToFront(parent, fronts[parent]);
  int32_t count = 0;
  bool any = false;
  for (const NodeRef& ref : whole) {
    auto* molecule = ref.Get<MoleculeNode>();
    if (molecule == nullptr) continue;
    const int32_t n = wholeCounts[molecule];
    const bool inCurrent = IsInCurrentWorkspace(molecule);
    DeleteMolecule(molecule, false);
    any = true;
    if (inCurrent) AddTreeChangeFlags(kChangedAtomCount | kChangedBonds, 0);
    count += n;
    if (deleted) deleted(count);
  }
  if (any) ComputationNoticesRole()->FreeTransitionStateEndpoints();
  // Opened after the whole molecules are gone, so only those that stay are looked at. Atoms
  // outside this workspace are still renumbered one by one.
  DeferredAtomNumbering numbering(GetWorkspace());
  // The molecules the deletions cut are split once, at the end.
  std::vector<AtomNode*> cut;
  cut.reserve(single.size());
  for (const NodeRef& ref : single) {
    if (auto* atom = ref.Get<AtomNode>()) cut.push_back(atom);
  }
  DeferredSplits splits(cut);
  for (const NodeRef& ref : single) {
    auto* atom = ref.Get<AtomNode>();
    // Already deleted as a hidden hydrogen of an earlier atom in the list; such an atom is not
    // added to the count.
    if (atom == nullptr) continue;
    DeleteAtom(atom, false);
    ++count;
    if (deleted) deleted(count);
  }
  // The splits are made while numbering is still deferred. The numbering scope ends only when the
  // function returns, so the renumbering sees the final molecules.
  splits.Finish();
  return count;
}

bool SetBondOrder(AtomNode* a, AtomNode* b, int32_t request, bool ignoreValence, bool markResidues,
                  bool orderOnly, bool keepLoneAtoms) {
  // A bond needs two different atoms.
  if (a == nullptr || b == nullptr || a == b) return false;

  // 1. The slots and the old order.
  int32_t i = SlotOf(a, b);
  int32_t j = SlotOf(b, a);
  const bool bonded = i >= 0;
  const int32_t f = bonded ? static_cast<int8_t>(a->bondOrders[i]) : kNoBond;

  // 2. The new order.
  int32_t n;
  // The steps below work only with the old order f and the new order n. Direct requests 0 to 4 are
  // taken as they are, and the relative ones are turned into an order first.
  if (request >= 0 && request <= 4) {
    n = request;
  } else if (request == kNoBond) {
    n = kNoBond;
  } else if (request == kRaiseBond) {
    if (f == kBondTriple) return false;
    // Aromatic is stored as 4, above triple, so plain adding would not work: it goes to double. No
    // bond becomes single, hydrogen 0 becomes 1, and triple is refused.
    n = f == kBondAromatic ? kBondDouble : f == kNoBond ? kBondSingle : f + 1;
  } else if (request == kLowerBond) {
    // Aromatic falls to single and double or triple by one. Single, hydrogen and absent bonds end
    // as no bond, which makes the request a removal.
    if (f == kBondAromatic) {
      n = kBondSingle;
    } else if (f == kBondSingle || f == kBondHydrogen || f == kNoBond) {
      n = kNoBond;
    } else if (f == kBondDouble || f == kBondTriple) {
      n = f - 1;
    } else {
      return false;
    }
  } else {
    return false;
  }

  // 3. Nothing to do.
  if (n == f) return true;

  // A bond that leaves the aromatic order, whatever the request, is no longer
  // part of the ring records that hold both atoms.
  if (f == kBondAromatic) DeleteRingsWithBond(a, b);

  // Both hydrogen bonds (0) and no bond (255) fall outside this range. Only covalent bonds hold a
  // molecule together, so these two values decide about splitting and merging.
  const bool covalentBefore = f > 0 && f <= 127;
  const bool covalentAfter = n > 0 && n <= 127;

  // 4. Changing the order of an existing bond only: never a removal, and never
  // a change between hydrogen and covalent bonds, which would have to merge or
  // split molecules.
  if (orderOnly) {
    if (!bonded || j < 0 || n == kNoBond || !covalentBefore || !covalentAfter) return false;
    if (!ignoreValence && !(PassesValence(a, i, n) && PassesValence(b, j, n))) return false;
    // This path returns at once: chirality, residue marks, selection notices and change flags are
    // not touched.
    a->bondOrders[i] = static_cast<uint8_t>(n);
    b->bondOrders[j] = static_cast<uint8_t>(n);
    return true;
  }

  // Removing the old bond can free either atom, so later steps reach them through these
  // references; the selection state is copied for the same reason.
  const NodeRef refA(a);
  const NodeRef refB(b);
  const bool inCurrent = IsInCurrentWorkspace(a);
  const bool aSelected = IsSelected(a);
  const bool bSelected = IsSelected(b);
  bool result = false;
  bool merged = false;
  bool differentResidues = false;

  if (covalentBefore && covalentAfter) {
    // 6. One covalent order for another.
    if (j >= 0 && (ignoreValence || (PassesValence(a, i, n) && PassesValence(b, j, n)))) {
      a->bondOrders[i] = static_cast<uint8_t>(n);
      b->bondOrders[j] = static_cast<uint8_t>(n);
      a->flags &= ~kAtomBondChanged;
      b->flags &= ~kAtomBondChanged;
      result = true;
    }
  } else {
    // 5. Removal of the old bond.
    bool stop = false;
    if (bonded) {
      // Taken before the bond goes, because a itself may be deleted before the split needs its
      // molecule.
      NodeRef moleculeOfA(MoleculeOf(a));
      RemoveNeighbourOf(a, b);
      RemoveNeighbourOf(b, a);
      a->flags &= ~kAtomBondChanged;
      b->flags &= ~kAtomBondChanged;
      bool deleted = false;
      // Lone atoms are deleted only on a true removal. When a hydrogen bond is about to become
      // covalent, or the reverse, both atoms are needed for the new bond.
      if (n == kNoBond && !keepLoneAtoms) {
        for (const NodeRef* ref : {&refA, &refB}) {
          auto* atom = ref->Get<AtomNode>();
          if (atom == nullptr || atom->neighbourCount != 0) continue;
          StructureBuildingRole()->UpdateChiralityAfterBondChange(atom);
          DeleteAtomNode(atom, true);
          deleted = true;
        }
      }
      // Told when the bond joined a selected atom to an unselected one, or when an atom was
      // deleted and either had been selected.
      if (aSelected != bSelected || (deleted && (aSelected || bSelected))) {
        NotifySelectionChanged(1);
      }
      // A hydrogen bond never joined the fragments, so breaking one needs no split.
      if (covalentBefore) {
        if (auto* m = moleculeOfA.Get<MoleculeNode>()) SplitMoleculeByConnectivity(m, true, false);
      }
      if (n == kNoBond) {
        result = true;
        stop = true;
      }
    }
    // 7. The new bond.
    if (!stop && n != kNoBond) {
      // Read again because step 5 may have shortened both lists; the old count is the first free
      // slot. With 12 neighbours it would be slot 12, one past the end, and the bond is refused.
      i = a->neighbourCount;
      j = b->neighbourCount;
      if (i >= kMaxNeighbours || j >= kMaxNeighbours) {
        ShowWarning(kTooManyNeighboursMessage, kMaxNeighbours);
      } else if (!ignoreValence && !(PassesValence(a, -1, n) && PassesValence(b, -1, n))) {
        ShowWarning(kValenceExceededMessage);
      } else {
        if (covalentAfter) {
          MoleculeNode* ma = MoleculeOf(a);
          MoleculeNode* mb = MoleculeOf(b);
          if (ma != nullptr && mb != nullptr && ma != mb) {
            // The residues are compared before the merge, while both molecules are still as they
            // were.
            ResidueNode* ra = ResidueOf(a);
            ResidueNode* rb = ResidueOf(b);
            differentResidues = ra != nullptr && rb != nullptr && ra != rb;
            MergeMolecules(ma, mb);
            merged = true;
          }
        }
        a->neighbours[i] = b;
        a->bondOrders[i] = static_cast<uint8_t>(n);
        b->neighbours[j] = a;
        b->bondOrders[j] = static_cast<uint8_t>(n);
        a->neighbourCount = static_cast<int8_t>(i + 1);
        b->neighbourCount = static_cast<int8_t>(j + 1);
        a->flags &= ~kAtomBondChanged;
        b->flags &= ~kAtomBondChanged;
        if (covalentAfter && aSelected != bSelected) NotifySelectionChanged(1);
        result = true;
      }
    }
  }

  // 8. What follows every change.
  for (const NodeRef* ref : {&refA, &refB}) {
    if (auto* atom = ref->Get<AtomNode>()) StructureBuildingRole()->UpdateCentreChiralityAfterBondChange(atom);
  }
  // The order matters: residues are sorted first, then atoms and residues are numbered by the
  // places they ended up in. Joins within one residue or one molecule skip this.
  if (merged && differentResidues && refA.IsLive()) {
    if (MoleculeNode* molecule = MoleculeOf(a)) {
      StructureBuildingRole()->SortResiduesByBackbone(molecule);
      RenumberMolecule(molecule);
      StructureBuildingRole()->RenumberResidues(molecule);
    }
  }
  if (result && markResidues) {
    if (auto* atom = refA.Get<AtomNode>()) MarkResidueModified(atom);
    if (auto* atom = refB.Get<AtomNode>()) MarkResidueModified(atom);
  }
  if (inCurrent) AddTreeChangeFlags(kChangedBonds, 1);
  return result;
}

uint8_t GetBondOrder(const AtomNode* atom, const AtomNode* neighbour) {
  const int32_t slot = SlotOf(atom, neighbour);
  // The absent answer is 255 and not 0, because 0 is a stored hydrogen bond.
  return slot >= 0 ? atom->bondOrders[slot] : kNoBond;
}

int32_t CountHydrogenBonds(const AtomNode* atom) {
  int32_t count = 0;
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    if (atom->bondOrders[i] == kBondHydrogen) ++count;
  }
  return count;
}

int32_t CountElementZeroNeighbours(const AtomNode* atom) {
  int32_t count = 0;
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    if (atom->neighbours[i] != nullptr && atom->neighbours[i]->element == 0) ++count;
  }
  return count;
}

namespace {

// The bond-order sum with slot `slot` at `order`; slot -1 adds one bond of
// that order, any other slot outside the list changes nothing.
int32_t SumBondOrders(const AtomNode* atom, int32_t slot, int32_t order) {
  int32_t sum = 0;
  // Aromatic bonds are counted apart because their share depends on how many there are. Orders 4,
  // 4 and 1 give a sum of 1 and a count of 2, so the result is 1 + 3 = 4. Hydrogen bonds add 0.
  int32_t aromatic = 0;
  auto add = [&](int32_t o) {
    if (o == kBondAromatic) {
      ++aromatic;
    } else {
      sum += o;
    }
  };
  for (int32_t i = 0; i < atom->neighbourCount; ++i) add(i == slot ? order : atom->bondOrders[i]);
  if (slot == -1) add(order);
  // k aromatic bonds share k + 1 bond orders between them.
  if (aromatic > 0) sum += aromatic + 1;
  return sum;
}

}  // namespace

int32_t GetValenceSumWith(const AtomNode* atom, int32_t slot, int32_t order) {
  return SumBondOrders(atom, slot, order);
}

int32_t GetValenceSum(const AtomNode* atom) {
  // kMaxNeighbours lies past the last possible slot and is not -1, so the stored orders are summed
  // unchanged.
  return SumBondOrders(atom, kMaxNeighbours, 0) + CountElementZeroNeighbours(atom);
}

int32_t CountShownAtoms(bool all) {
  if (all) return GetNodeCount(kAtomNodeType);
  const bool hydrogens = DisplaySettingsRole()->ShowHydrogens();
  const bool hydrogenBonds = DisplaySettingsRole()->ShowHydrogenBonds();
  int32_t count = 0;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskShownAtoms);
  while (TreeNode* n = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(n);
    if ((atom->flags & kAtomHidden) != 0) continue;
    // With hydrogens off, elements 0 and 1 are left out, except that one with two or more
    // neighbours still counts while hydrogen bonds are shown.
    if (hydrogens || atom->element > 1 || (hydrogenBonds && atom->neighbourCount > 1)) ++count;
  }
  return count;
}

int32_t CountAtoms(bool all) {
  if (!all) return CountShownAtoms(false);
  int32_t count = 0;
  TreeWalker w;
  // Unlike CountShownAtoms, this counts atoms with the hidden flag too.
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskShownAtoms);
  while (NextWalkNode(&w) != nullptr) ++count;
  return count;
}

void SetAtomMarks(TreeNode* node, bool on) {
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(n);
    atom->flags = on ? atom->flags | kAtomMark : atom->flags & ~kAtomMark;
  }
}

ResidueNode* MarkResidueModified(AtomNode* atom) {
  ResidueNode* residue = ResidueOf(atom);
  if (residue != nullptr) residue->flags |= kResidueModified;
  return residue;
}

AtomVectorSetNode* GetFirstAtomVectors(AtomNode* atom) {
  TreeWalker w;
  BeginWalk(&w, atom, kWalkChildren, kMaskAtomVectorSet | kMaskWithChildren | kMaskWithoutChildren);
  return static_cast<AtomVectorSetNode*>(NextWalkNode(&w));
}

int32_t GetAtomColour(const AtomNode* atom, bool drawing) {
  const int32_t selection = DisplaySettingsRole()->SelectionColour();
  // A selection colour of -1 means no highlight when drawing, so the atom's own colour is used;
  // other callers get the -1 back.
  if (IsSelected(atom) && (!drawing || selection != -1)) return selection;
  const uint32_t own = atom->point.colourWord & kColourIndexMask;
  // A word of -1 (no colour) also reads as 127 in its low bits.
  if (own != kColourByElement) return static_cast<int32_t>(own);
  // Replaces element colours only; an atom with its own colour has already returned above.
  const int32_t override = DisplaySettingsRole()->ElementColourOverride();
  if (override != -1) return override;
  const int32_t colour = element_access::Colour(atom->element);
  // Drawing needs a real index, so an element without a colour gets 7, while other callers see -1.
  return drawing && colour == -1 ? kDefaultColour : colour;
}

void ApplyChiralityText(AtomNode* atom, const char* text) {
  char request[256];
  std::strncpy(request, text != nullptr ? text : "", sizeof request - 1);
  request[sizeof request - 1] = '\0';
  request[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(request[0])));
  // The length is tested first because strchr also finds the terminating zero, so an empty request
  // would otherwise pass as a valid letter. Lower case was raised above.
  if (std::strlen(request) != 1 || std::strchr("RS?A", request[0]) == nullptr) {
    RaiseError(kBadChiralityTextError, request, atom->number + 1);
  }
  // A request for none is compared as a blank, the form in which AtomChirality's answer is matched
  // here.
  const char wanted = request[0] == 'A' ? ' ' : request[0];
  const char current = StructureBuildingRole()->AtomChirality(atom);
  if (current == wanted) return;
  if (!StructureBuildingRole()->IsStereoCentreCandidate(atom)) RaiseError(kNoChiralCentreError, atom->number + 1);
  // Inverting makes sense only for a centre that has a label: a wish for S on an R centre gets
  // this far and is inverted. An atom that is no candidate has already raised its own error.
  if (current != 'R' && current != 'S') RaiseError(kNoStereoLabelError, atom->number + 1);
  StructureBuildingRole()->InvertStereoCentre(atom);
}

void SetAtomChiralityFromText(AtomNode* atom, int32_t itemIndex, ValueBuffer* buffer,
                              int32_t errorId) {
  char text[256];
  if (buffer == nullptr || !ReadValueText(buffer, text, sizeof text)) {
    const std::string name = LoadNumberedString(static_cast<uint32_t>(itemIndex));
    // The code relies on RaiseError not returning, since text has not been filled in this case.
    RaiseError(errorId, name.c_str());
  }
  ApplyChiralityText(atom, text);
}

}  // namespace core
