/*
 * Counts, measures, moves and deletes the molecules, residues and atoms of a workspace tree,
 * mostly by walking it with a TreeWalker. Residues and molecules store their mass and centre, and
 * each parent is computed from the stored values of its children, so updates have to run from the
 * residues up to the workspace. Deletion first detaches the atoms from selections, constraints,
 * rings and outside bonds, then frees the subtree, then adjusts counts and centres from values
 * read beforehand. Moving molecules relinks them into another workspace and drops the index of
 * both. Most functions work on the current workspace, and the previous-sibling lookup keeps its
 * last question and answer between calls.
 */
#include "core/molecule_ops.h"
#include "core/structure_building.h"
#include "core/selections.h"

#include <algorithm>
#include <vector>

#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/change_mask.h"
#include "core/element_access.h"
#include "core/error_frames.h"
#include "core/node_transforms.h"
#include "core/object_heap.h"
#include "core/rings.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"

namespace core {

namespace {

// A molecule with a positive residueCount answers without a walk. Any other node is walked only as
// far as the first match, so the cost stays small even for a large subtree.
bool HasResidues(TreeNode* node) {
  if (node->kind == kMoleculeNodeType && static_cast<MoleculeNode*>(node)->residueCount > 0) {
    return true;
  }
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskResidues);
  return NextWalkNode(&w) != nullptr;
}

// Removes `atom` from the neighbour list of `partner`, moving later slots down.
void RemoveNeighbour(AtomNode* partner, const AtomNode* atom) {
  // Works on a local count and stores it once at the end. With neighbours A, X, B and X removed, B
  // and its bond order move to slot 1, slot 2 is cleared and the count becomes 2. A partner that
  // does not list the atom keeps its list as it was.
  int32_t n = partner->neighbourCount;
  for (int32_t i = 0; i < n; ++i) {
    if (partner->neighbours[i] != atom) continue;
    for (int32_t k = i; k + 1 < n; ++k) {
      partner->neighbours[k] = partner->neighbours[k + 1];
      partner->bondOrders[k] = partner->bondOrders[k + 1];
    }
    --n;
    partner->neighbours[n] = nullptr;
    partner->bondOrders[n] = 0;
    // The slot just filled holds an entry not yet looked at, so the index steps back to test it
    // too; this way a repeated entry for the same atom is removed as well.
    --i;
  }
  partner->neighbourCount = static_cast<int8_t>(n);
}

}  // namespace

int32_t CountMolecules() { return CountMoleculesWithChildren(GetWorkspace()); }

// Reads child counts instead of visiting atoms below a residue, so everything directly under a
// residue counts as an atom, hidden hydrogens included. A molecule with residues of 8 and 5
// children and one atom of its own gives 14. Null gives 0.
int32_t CountAtomsInNode(const TreeNode* node) {
  if (node == nullptr) return 0;
  auto countChildren = [](const TreeNode* parent) {
    int32_t count = 0;
    for (const TreeNode* child = parent->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->kind == kResidueNodeType) {
        count += child->childCount;
      } else if (child->kind == kAtomNodeType) {
        ++count;
      }
    }
    return count;
  };
  switch (node->kind) {
    case kWorkspaceNodeType: {
      int32_t count = 0;
      for (const TreeNode* m = node->firstChild; m != nullptr; m = m->nextSibling) {
        if (m->kind == kMoleculeNodeType && m->childCount > 0) count += countChildren(m);
      }
      return count;
    }
    case kMoleculeNodeType:
      return countChildren(node);
    case kResidueNodeType:
      return node->childCount;
    case kAtomNodeType:
      return 1;
    default:
      return 0;
  }
}

int32_t GetResidueCount(const MoleculeNode* molecule) { return molecule->residueCount; }

// Climbs through the parent links when `upwards` is set, otherwise the loop ends after one node.
// An atom, or a kind that has no centre of its own, is passed over without ending the climb, so a
// call on an atom with `upwards` still updates its ancestors. Molecule and residue children
// contribute their stored mass and centre, which must therefore be current already.
void UpdateCentreOfMass(TreeNode* node, bool upwards) {
  for (; node != nullptr; node = upwards ? node->parent : nullptr) {
    const uint32_t kind = node->kind;
    if (kind == kAtomNodeType) continue;
    if (kind != kWorkspaceNodeType && kind != kMoleculeNodeType && kind != kResidueNodeType) {
      continue;
    }
    double total = 0, sx = 0, sy = 0, sz = 0;
    for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
      double mass;
      if (child->kind == kMoleculeNodeType) {
        mass = static_cast<MoleculeNode*>(child)->mass;
      } else if (child->kind == kResidueNodeType) {
        mass = static_cast<ResidueNode*>(child)->mass;
      } else if (child->kind == kAtomNodeType) {
        auto* atom = static_cast<AtomNode*>(child);
        // A hidden hydrogen adds neither mass nor position here, so the stored mass of a residue
        // or molecule can be smaller than what SumMasses gives for it.
        if (IsHiddenUnitedHydrogen(atom)) continue;
        mass = atom->mass;
      } else {
        continue;
      }
      const ProjectedPoint& p = static_cast<PointNode*>(child)->point;
      total += mass;
      sx += mass * p.x;
      sy += mass * p.y;
      sz += mass * p.z;
    }
    ProjectedPoint& point = static_cast<PointNode*>(node)->point;
    // Masses 12 at x = 0 and 16 at x = 1.4 give a total of 28, a sum of 22.4 and a centre at x =
    // 0.8. With a total of 0 the scale is 1, which avoids dividing by zero; a node without counted
    // children ends up at the origin with mass 0.
    const double scale = total != 0 ? 1.0 / total : 1.0;
    point.x = sx * scale;
    point.y = sy * scale;
    point.z = sz * scale;
    if (kind == kMoleculeNodeType) static_cast<MoleculeNode*>(node)->mass = total;
    if (kind == kResidueNodeType) static_cast<ResidueNode*>(node)->mass = total;
  }
}

namespace {

// Brings the centre of every residue under `node` up to date, in pre-order,
// under its children up to `stop` (all of them when null). Atoms hold no
// residues: the descent passes them by instead of visiting every atom of a
// large system.
void UpdateResidueCentresUnder(TreeNode* node, const TreeNode* stop = nullptr) {
  // `stop` must be null or a child of `node`, since the loop ends only on reaching it. The
  // recursive call passes no stop, so below this level every child is covered.
  for (TreeNode* child = node->firstChild; child != stop; child = child->nextSibling) {
    if (child->kind == kAtomNodeType) continue;
    PrefetchNodesAhead(child);
    if (child->kind == kResidueNodeType) UpdateCentreOfMass(child, false);
    UpdateResidueCentresUnder(child);
  }
}

}  // namespace

void UpdateAllCentresOfMass() { UpdateAllCentresOfMass(nullptr); }

// The three stages may not be reordered: molecules read the masses and centres of their residues,
// and the workspace reads those of its molecules. `residuesCurrentFrom` shortens the first stage
// only.
void UpdateAllCentresOfMass(const TreeNode* residuesCurrentFrom) {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return;
  UpdateResidueCentresUnder(workspace, residuesCurrentFrom);
  TreeWalker w;
  // Molecules without children are included on purpose of the mask, so they too get a fresh mass
  // of 0.
  BeginWalk(&w, workspace, kWalkChildren, kMaskMolecule | kMaskWithChildren | kMaskWithoutChildren);
  while (TreeNode* molecule = NextWalkNode(&w)) UpdateCentreOfMass(molecule, false);
  UpdateCentreOfMass(workspace, false);
}

// Stays one residue behind the walk, so that only the last one is updated upwards and the
// ancestors are computed once, after all the residues they depend on. Without a residue under the
// node nothing is updated, and the climb follows the ancestors of the last residue only.
void UpdateResidueCentres(TreeNode* node) {
  TreeNode* last = nullptr;
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskResidue | kMaskWithChildren | kMaskWithoutChildren);
  while (TreeNode* residue = NextWalkNode(&w)) {
    if (last != nullptr) UpdateCentreOfMass(last, false);
    last = residue;
  }
  if (last != nullptr) UpdateCentreOfMass(last, true);
}

ResidueNode* GetNextResidue(ResidueNode* residue) {
  for (TreeNode* n = residue->nextSibling; n != nullptr; n = n->nextSibling) {
    if (n->kind == kResidueNodeType) return static_cast<ResidueNode*>(n);
  }
  return nullptr;
}

// Asking for R5 and then R6 shows the shortcut: lastAsked is R5, its next sibling is R6, and R5 is
// answered without a walk. Otherwise the list is searched from the first child, and a first child
// gives null.
TreeNode* GetPreviousSibling(TreeNode* node) {
  if (node == nullptr || node->parent == nullptr) return nullptr;
  // The child list runs one way only. A reader asks for the residue before
  // each one it makes, in order: the node asked for last (or the answer it
  // got) is the one before this node when its next sibling is this node, and
  // the walk from the first child is spared.
  static TreeNode* lastAsked = nullptr;
  static TreeNode* lastAnswer = nullptr;
  for (TreeNode* candidate : {lastAsked, lastAnswer}) {
    // A remembered node may have been freed or moved since the last call. IsObjectPointer is
    // therefore asked before the node is read, and the sibling and parent links must still fit
    // before it is accepted.
    if (candidate != nullptr && IsObjectPointer(candidate) && candidate->nextSibling == node &&
        candidate->parent == node->parent) {
      lastAsked = node;
      lastAnswer = candidate;
      return candidate;
    }
  }
  TreeNode* previous = nullptr;
  for (TreeNode* n = node->parent->firstChild; n != nullptr && n != node; n = n->nextSibling) {
    previous = n;
  }
  lastAsked = node;
  lastAnswer = previous;
  return previous;
}

// The two directions differ: forward skips anything that is not a residue, while backward returns
// the sibling directly before, whatever its kind. Callers have to check the kind before casting
// the answer.
TreeNode* GetAdjacentResidue(ResidueNode* residue, bool forward) {
  return forward ? GetNextResidue(residue) : GetPreviousSibling(residue);
}

TreeNode* GetAdjacentResidueReversed(ResidueNode* residue, bool forward) {
  return GetAdjacentResidue(residue, !forward);
}

// The starting value of `maximum` is ignored while `first` is set, so structures lying wholly at
// negative x work: x = -9 with radius 1.5 gives -7.5 rather than staying at an initial 0.
void MaxAtomRightEdge(const AtomNode* atom, double* maximum, bool* first) {
  const double edge = atom->point.x + element_access::Radius(atom->element);
  if (*first) {
    *maximum = edge;
    *first = false;
  } else {
    *maximum = std::max(*maximum, edge);
  }
}

void MinAtomLeftEdge(const AtomNode* atom, double* minimum, bool* first) {
  const double edge = atom->point.x - element_access::Radius(atom->element);
  if (*first) {
    *minimum = edge;
    *first = false;
  } else {
    *minimum = std::min(*minimum, edge);
  }
}

// The function runs before the visibility test, so it is also called for the atom that ends the
// walk, and any change it makes to the point is what the clipping test sees.
bool ForEachAtomUntilShown(TreeNode* node, PointFunction function, void* context) {
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(n);
    function(&atom->point, context);
    if ((atom->flags & kAtomHidden) == 0 && !IsHiddenUnitedHydrogen(atom) &&
        !IsPointClipped(atom->point)) {
      return true;
    }
  }
  return false;
}

// Compares name offsets, not the text of the names.
int32_t CountResiduesNamed(uint32_t nameOffset) {
  int32_t count = 0;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder,
            kMaskResidue | kMaskWithChildren | kMaskWithoutChildren);
  while (TreeNode* n = NextWalkNode(&w)) {
    if (static_cast<ResidueNode*>(n)->nameOffset == nameOffset) ++count;
  }
  return count;
}

// With three molecules the valid positions are 0 to 2, and a molecule that is not found gives 3,
// so the result can't be used as an index without a check.
int32_t GetMoleculeIndex(const MoleculeNode* molecule) {
  WorkspaceNode* workspace = GetWorkspace();
  const int32_t position = FindMoleculePosition(molecule, workspace);
  return position >= 0 ? position : CountMoleculesWithChildren(workspace);
}

double SumCharges(TreeNode* node) {
  double sum = 0;
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) sum += static_cast<AtomNode*>(n)->charge;
  return sum;
}

double SumMasses(TreeNode* node) {
  double sum = 0;
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) sum += static_cast<AtomNode*>(n)->mass;
  return sum;
}

// Source and target must differ, because the loop takes nodes out of the list it walks and appends
// them to the other.
void AppendMoleculesFrom(WorkspaceNode* target, WorkspaceNode* source) {
  if (target == nullptr || source == nullptr || target == source) return;
  bool selected = false;
  std::vector<AtomNode*> marked;
  TreeWalker w;
  BeginWalk(&w, source, kWalkChildren, kMaskMoleculesWithChildren);
  while (TreeNode* molecule = NextWalkNode(&w)) {
    LinkNode(molecule, target, kLinkAppend);
    // Renumbered, and the marked atoms taken in pre-order, in one descent.
    marked.clear();
    // Atoms are collected first and selected afterwards, so the selection changes only once the
    // molecule is linked and renumbered.
    RenumberMoleculeCollectingMarked(static_cast<MoleculeNode*>(molecule), &marked);
    for (AtomNode* atom : marked) {
      atom->flags &= ~kAtomMark;
      SelectAtomInCurrentSelection(atom);
      selected = true;
    }
  }
  ForgetWorkspaceIndex(target);
  ForgetWorkspaceIndex(source);
  // One notification covers all molecules moved, and none is sent when no atom carried the mark.
  if (selected) NotifySelectionChanged(1);
}

// Only links change here, so numbers and marks stay as they are. Since molecules go to the end of
// the target, the returned one marks where the new ones begin, which is the form
// UpdateAllCentresOfMass takes as its argument.
TreeNode* AppendNumberedMoleculesFrom(WorkspaceNode* target, WorkspaceNode* source) {
  if (target == nullptr || source == nullptr || target == source) return nullptr;
  TreeNode* first = nullptr;
  TreeWalker w;
  BeginWalk(&w, source, kWalkChildren, kMaskMoleculesWithChildren);
  while (TreeNode* molecule = NextWalkNode(&w)) {
    if (first == nullptr) first = molecule;
    LinkNode(molecule, target, kLinkAppend);
  }
  ForgetWorkspaceIndex(target);
  ForgetWorkspaceIndex(source);
  return first;
}

// A single atom in the boundary settles the answer as 0 before the molecules are counted.
int32_t CountWholeSelectedMolecules() {
  TreeWalker w;
  BeginWalk(&w, GetSelectionBoundary(), kWalkListMembers, kMaskAtoms);
  if (NextWalkNode(&w) != nullptr) return 0;
  int32_t count = 0;
  BeginWalk(&w, GetCurrentSelection(), kWalkListMolecules, 0x4F);
  while (NextWalkNode(&w) != nullptr) ++count;
  return count;
}

// Must run while the subtree is still linked, because it reads parent links and neighbour lists.
// With `notify` off the atoms are still deselected, only the notification is left out.
void ReleaseSubtreeAtoms(TreeNode* node, bool notify) {
  if (node == nullptr) return;
  bool deselected = false;
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(n);
    StructureBuildingRole()->DeleteAtomConstraints(atom);
    if ((atom->flags & kAtomSelected) != 0) {
      DeselectAtomInCurrentSelection(atom);
      deselected = true;
    }
    if (atom->listCount > 0) RemoveAtomFromNamedSelections(atom);
    // A partner outside the subtree (a hydrogen bond to another molecule, or
    // the next residue of a chain) must not keep a pointer to a freed atom.
    for (int32_t i = atom->neighbourCount - 1; i >= 0; --i) {
      AtomNode* partner = atom->neighbours[i];
      // Bonds between two atoms of the subtree are left alone, as both ends are about to be freed
      // together.
      if (partner == nullptr || IsInSubtree(partner, node)) continue;
      RemoveNeighbour(partner, atom);
      partner->flags &= ~kAtomBondChanged;
    }
  }
  DeleteRingsUnder(WorkspaceOf(node), node);
  if (deselected && notify) NotifySelectionChanged(1);
}

void DeleteMolecule(TreeNode* node, bool recompute) {
  if (node == nullptr) return;
  // The workspace and whether it is the current one are read now, because the node can't be asked
  // once it has been freed. The residue check needs the intact subtree for the same reason.
  WorkspaceNode* workspace = WorkspaceOf(node);
  const bool inCurrent = workspace != nullptr && workspace == GetWorkspace();
  if (inCurrent && HasResidues(node)) AddTreeChangeFlags(kChangeResidueCount, 0);
  ReleaseSubtreeAtoms(node, recompute);
  // Freeing the current workspace itself leaves no current workspace rather
  // than a pointer to freed memory.
  if (node == GetWorkspace()) SetWorkspace(nullptr);
  FreeSubtree(node);
  ClearAtomCache();
  // The test is made on the workspace as it is now, since it is null when the current workspace
  // was itself the node deleted. The centre can be computed from the stored molecule values
  // without visiting atoms.
  if (recompute && GetWorkspace() != nullptr) UpdateCentreOfMass(GetWorkspace(), false);
  if (inCurrent) AddTreeChangeFlags(kChangeMoleculeCount, 0);
}

void DeleteResidue(ResidueNode* residue, bool recompute) {
  if (residue == nullptr) return;
  auto* molecule = static_cast<MoleculeNode*>(residue->parent);
  const bool inCurrent = IsInCurrentWorkspace(residue);
  // The residues and atoms after this one move down (when atoms are deleted
  // together, once for all of them at the end).
  const int32_t removedAtoms = residue->childCount;
  // Only a parent that is a molecule can have its renumbering deferred. When it is, the loop below
  // starts from null and leaves all numbers alone.
  const bool deferred = molecule != nullptr && molecule->kind == kMoleculeNodeType &&
                        NoteDeferredNumberingChange(molecule);
  // Has to come before the residue is freed, as it starts from its sibling link. Deleting a
  // residue of 8 atoms turns a following residue 6 into 5 and its atom 41 into 33; atoms directly
  // under the molecule shift by 8 too.
  for (TreeNode* n = deferred ? nullptr : residue->nextSibling; n != nullptr; n = n->nextSibling) {
    if (n->kind == kResidueNodeType) {
      static_cast<ResidueNode*>(n)->number -= 1;
      for (TreeNode* a = n->firstChild; a != nullptr; a = a->nextSibling) {
        if (a->kind == kAtomNodeType) static_cast<AtomNode*>(a)->number -= removedAtoms;
      }
    } else if (n->kind == kAtomNodeType) {
      static_cast<AtomNode*>(n)->number -= removedAtoms;
    }
  }
  ReleaseSubtreeAtoms(residue, recompute);
  FreeSubtree(residue);
  ClearAtomCache();
  bool moleculeLeft = molecule != nullptr;
  if (molecule != nullptr && molecule->kind == kMoleculeNodeType) {
    const int32_t before = molecule->residueCount;
    molecule->residueCount = before - 1;
    // Both conditions are needed: a molecule that lost its last residue but still holds other
    // children, such as atoms of its own, is kept. Once it is deleted, moleculeLeft keeps the
    // final centre update away from the freed pointer.
    if (before == 1 && molecule->childCount == 0) {
      DeleteMolecule(molecule, recompute);
      moleculeLeft = false;
    }
  }
  if (inCurrent) AddTreeChangeFlags(kChangeResidueCount, 0);
  if (recompute && moleculeLeft) UpdateCentreOfMass(molecule, true);
}

bool PlaceBesideOtherMolecules(TreeNode* node, double gap) {
  if (node == nullptr || node->childCount == 0) return false;
  WorkspaceNode* workspace = GetWorkspace();
  double right = 0;
  bool firstRight = true;
  TreeWalker molecules;
  BeginWalk(&molecules, workspace, kWalkChildren, kMaskMoleculesWithChildren);
  while (TreeNode* molecule = NextWalkNode(&molecules)) {
    // The node may already be in the workspace, and its own right edge must not count as an
    // obstacle.
    if (molecule == node) continue;
    TreeWalker atoms;
    BeginWalk(&atoms, molecule, kWalkPreOrder, kMaskAtoms);
    while (TreeNode* a = NextWalkNode(&atoms)) {
      MaxAtomRightEdge(static_cast<AtomNode*>(a), &right, &firstRight);
    }
  }
  // The flag still being set means no atom was measured, so `right` holds no real edge.
  if (firstRight) return false;
  double left = 0;
  bool firstLeft = true;
  TreeWalker atoms;
  BeginWalk(&atoms, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* a = NextWalkNode(&atoms)) {
    MinAtomLeftEdge(static_cast<AtomNode*>(a), &left, &firstLeft);
  }
  // With a right edge at 7.5, a left edge at -2 and a gap of 3 the shift is 12.5, which puts the
  // left edge at 10.5, exactly 3 beyond the others.
  TranslateNodes(kMaskUpToAnnotations, node, Vector3{gap + (right - left), 0, 0});
  if (node->kind == kMoleculeNodeType) UpdateResidueCentres(node);
  return true;
}

// Each molecule is split alone in `scratch`, and its fragments are moved to `collected` before the
// next one arrives, so fragments of different molecules don't mix and the order is kept.
// Everything returns to the workspace only after the last split. The append also renumbers the
// fragments and selects atoms that carry the mark.
void RebuildMolecules(WorkspaceNode* workspace) {
  if (workspace == nullptr) return;
  WorkspaceNode* scratch = nullptr;
  WorkspaceNode* collected = nullptr;
  ErrorFrame frame;
  try {
    scratch = NewWorkspace();
    collected = NewWorkspace();
    TreeWalker w;
    BeginWalk(&w, workspace, kWalkChildren, kMaskMoleculesWithChildren);
    while (TreeNode* molecule = NextWalkNode(&w)) {
      LinkNode(molecule, scratch, kLinkFirstChild);
      SplitMoleculeByConnectivity(static_cast<MoleculeNode*>(molecule), true, true);
      AppendMoleculesFrom(collected, scratch);
    }
    AppendMoleculesFrom(workspace, collected);
  } catch (const NumberedError&) {
    // Molecules still in the scratch space when an error struck go back to
    // the workspace rather than be freed with it.
    for (WorkspaceNode* space : {collected, scratch}) {
      if (space == nullptr) continue;
      for (TreeNode* m = space->firstChild; m != nullptr;) {
        // Linking the molecule into the workspace changes its sibling link, so the next one is
        // fetched beforehand.
        TreeNode* next = m->nextSibling;
        if (m->kind == kMoleculeNodeType && m->childCount > 0) {
          LinkNode(m, workspace, kLinkAppend);
          RenumberMolecule(m);
        }
        m = next;
      }
    }
  }
  if (scratch != nullptr) FreeWorkspace(scratch);
  if (collected != nullptr) FreeWorkspace(collected);
  ClearAtomCache();
  PopErrorFrame(0);
}

void DeleteLastMolecule() {
  WorkspaceNode* workspace = GetWorkspace();
  const int32_t count = CountMoleculesWithChildren(workspace);
  if (count == 0) return;
  // The count serves as the number of the last molecule because both leave out molecules without
  // children and numbering starts at 1.
  DeleteMolecule(GetMoleculeByNumber(count, workspace), true);
}

}  // namespace core
