#include "core/fragments.h"

#include <algorithm>
#include <vector>

#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/molecule_ops.h"
#include "core/object_heap.h"
#include "core/structure_helpers.h"
#include "core/status_line.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

namespace {

constexpr uint32_t kChangedResidueCount = 0x800;
constexpr uint32_t kChangedMoleculeCount = 0x400;
constexpr int32_t kStatusEvery = 100;

void StampReached(AtomNode* atom, uint32_t stamp) {
  atom->walkStamp = stamp;
  if (ResidueNode* residue = ResidueOf(atom)) {
    if (residue->walkStamp != stamp) {
      residue->walkStamp = stamp;
      residue->walkLevel = 1;
    } else {
      residue->walkLevel += 1;
    }
  }
}

// The depth-first fill; `reached` (when given) collects the atoms reached.
int32_t Fill(AtomNode* atom, uint32_t stamp, std::vector<AtomNode*>* reached) {
  if (atom->walkStamp == stamp) return 0;
  StampReached(atom, stamp);
  if (reached != nullptr) reached->push_back(atom);
  atom->queueLink = nullptr;
  TreeNode* top = atom;
  int32_t count = 1;
  while (top != nullptr) {
    auto* current = static_cast<AtomNode*>(top);
    top = current->queueLink;
    for (int32_t i = 0; i < current->neighbourCount; ++i) {
      AtomNode* next = current->neighbours[i];
      if (current->bondOrders[i] == 0 || next == nullptr || next->walkStamp == stamp) continue;
      StampReached(next, stamp);
      if (reached != nullptr) reached->push_back(next);
      next->queueLink = top;
      top = next;
      ++count;
    }
  }
  return count;
}

// A new unnamed molecule at the end of the workspace. After the first one the
// previous fragment is the workspace's last child, and the new one goes right
// after it, so that splitting into many fragments does not walk the
// workspace's child list for each of them.
MoleculeNode* NewFragmentMolecule(WorkspaceNode* workspace, MoleculeNode* previous) {
  if (previous == nullptr || previous->parent != workspace || previous->nextSibling != nullptr) {
    return NewMolecule(workspace, nullptr);
  }
  auto* molecule = AllocateNodeOf<MoleculeNode>(kMoleculeNodeType);
  LinkNode(molecule, previous, kLinkAfter);
  if (workspace == GetWorkspace()) AddTreeChangeFlags(kChangedMoleculeCount, 0);
  return molecule;
}

}  // namespace

int32_t FloodFillConnected(AtomNode* atom, uint32_t stamp) {
  if (atom == nullptr) return 0;
  return Fill(atom, stamp, nullptr);
}

int32_t SplitMoleculeByConnectivity(MoleculeNode* molecule, bool recompute, bool report) {
  if (molecule == nullptr || !IsObjectPointer(molecule) || molecule->kind != kMoleculeNodeType) {
    return 0;
  }
  // The atoms in pre-order, each with its position in walkLevel, so that a
  // fragment's atoms can be moved in tree order without walking the rest of
  // the molecule for every fragment.
  // A deletion that cuts a long chain splits it once for each cut: the lists
  // keep their room from one split to the next (a split within a split, were
  // there one, uses lists of its own).
  static std::vector<AtomNode*> keptAtoms, keptFragment;
  static bool inUse = false;
  std::vector<AtomNode*> ownAtoms, ownFragment;
  const bool reuse = !inUse;
  struct Release {
    bool reuse;
    ~Release() {
      if (reuse) inUse = false;
    }
  } release{reuse};
  inUse = true;
  std::vector<AtomNode*>& atoms = reuse ? keptAtoms : ownAtoms;
  std::vector<AtomNode*>& fragment = reuse ? keptFragment : ownFragment;
  atoms.clear();
  // Every atom under the molecule in pre-order, as a pre-order walk with the
  // atom mask gives them, without the walker's mask test on every node.
  for (TreeNode* n = molecule->firstChild; n != nullptr;) {
    if (n->kind == kAtomNodeType) {
      n->walkLevel = static_cast<int32_t>(atoms.size());
      atoms.push_back(static_cast<AtomNode*>(n));
    }
    if (n->firstChild != nullptr) {
      n = n->firstChild;
      continue;
    }
    while (n != nullptr && n != molecule && n->nextSibling == nullptr) n = n->parent;
    n = n == nullptr || n == molecule ? nullptr : n->nextSibling;
  }
  if (atoms.empty()) return 0;

  const uint32_t first = NewWalkStamp();
  const int32_t firstSize = Fill(atoms[0], first, nullptr);
  auto* workspace = molecule->parent != nullptr && molecule->parent->kind == kWorkspaceNodeType
                        ? static_cast<WorkspaceNode*>(molecule->parent)
                        : nullptr;
  if (firstSize < static_cast<int32_t>(atoms.size()) && workspace != nullptr) {
    int32_t fragmentNumber = 0;
    int32_t moved = 0;
    std::vector<ResidueNode*> partial;
    MoleculeNode* lastPart = nullptr;
    for (AtomNode* start : atoms) {
      // Atoms of the first fragment stay; atoms of fragments already split
      // off have left the molecule.
      if (start->walkStamp == first || start->parent == nullptr || MoleculeOf(start) != molecule) {
        continue;
      }
      const uint32_t stamp = NewWalkStamp();
      fragment.clear();
      Fill(start, stamp, &fragment);
      MoleculeNode* part = NewFragmentMolecule(workspace, lastPart);
      lastPart = part;
      ++fragmentNumber;
      if (report) ShowStructureStatus(kFragmentStatusMessage, fragmentNumber, moved);
      // Bonds that leave the molecule (they should not exist) are not followed
      // out of it.
      std::erase_if(fragment, [&](AtomNode* a) { return MoleculeOf(a) != molecule; });
      std::sort(fragment.begin(), fragment.end(),
                [](const AtomNode* x, const AtomNode* y) { return x->walkLevel < y->walkLevel; });
      partial.clear();
      for (AtomNode* atom : fragment) {
        TreeNode* parent = atom->parent;
        if (parent == molecule) {
          LinkNode(atom, part, kLinkAppend);
        } else if (parent->kind == kResidueNodeType && parent->parent == molecule) {
          auto* residue = static_cast<ResidueNode*>(parent);
          if (residue->walkStamp == stamp && residue->walkLevel == residue->childCount) {
            LinkNode(residue, part, kLinkAppend);
          } else {
            LinkNode(atom, part, kLinkAppend);
            if (residue->walkLevel >= 0) {
              residue->flags |= kResidueModified;
              partial.push_back(residue);
              residue->walkLevel = -1;  // noted once
            }
          }
        }
        ++moved;
        if (report && moved % kStatusEvery == 0) {
          ShowStructureStatus(kFragmentStatusMessage, fragmentNumber, moved);
        }
      }
      if (recompute) {
        for (ResidueNode* residue : partial) UpdateCentreOfMass(residue, false);
      }
      RenumberMolecule(part);
      // While numbering is deferred (atoms deleted together), later deletions
      // in the new molecule wait for it too, as they do in the molecules that
      // were there before.
      DeferNumberingOf(part);
      if (recompute) UpdateCentreOfMass(part, false);
    }
    ForgetWorkspaceIndex(workspace);
  }
  RenumberMolecule(molecule);
  if (recompute) UpdateCentreOfMass(molecule, true);
  return 0;
}

void MergeMolecules(MoleculeNode* target, MoleculeNode* source) {
  if (target == nullptr || source == nullptr || target == source) return;
  const bool inCurrent = IsInCurrentWorkspace(target);
  if (inCurrent && (target->residueCount > 0 || source->residueCount > 0)) {
    AddTreeChangeFlags(kChangedResidueCount, 0);
  }
  for (TreeNode* child = source->firstChild; child != nullptr;) {
    TreeNode* next = child->nextSibling;
    LinkNode(child, target, kLinkAppend);
    child = next;
  }
  if (WorkspaceNode* workspace = WorkspaceOf(source)) ForgetWorkspaceIndex(workspace);
  if (WorkspaceNode* workspace = WorkspaceOf(target)) ForgetWorkspaceIndex(workspace);
  ForgetMoleculeIndex(source);
  FreeNode(source);
  RenumberMolecule(target);
  if (inCurrent) AddTreeChangeFlags(kChangedMoleculeCount, 0);
}
