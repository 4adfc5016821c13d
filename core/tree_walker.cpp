#include "core/tree_walker.h"

#include <cstdint>

#include "core/object_heap.h"

namespace core {

namespace {

struct WalkerState {
  uint32_t stampCounter = 0;  // WalkStampCounter
};

WalkerState& TreeWalkerState() {
  static WalkerState state;
  return state;
}

AtomNode* AsAtom(TreeNode* node) {
  return node != nullptr && node->kind == kAtomNodeType ? static_cast<AtomNode*>(node) : nullptr;
}

// The list record of the list modes, or null for a node that is none.
NamedSelection* AsList(TreeNode* node) {
  return node != nullptr && node->kind == kNamedSelectionNodeType ? static_cast<NamedSelection*>(node)
                                                                   : nullptr;
}

TreeNode* ListMember(TreeNode* list, int32_t i) {
  NamedSelection* l = AsList(list);
  if (l == nullptr || i < 0 || i >= l->count || l->atoms == nullptr) return nullptr;
  return l->atoms[i];
}

TreeNode* LeftmostLeaf(TreeNode* node) {
  while (node->firstChild != nullptr) node = node->firstChild;
  return node;
}

// Pre-order step from `r` within the subtree of `start`.
TreeNode* PreOrderStep(TreeNode* start, TreeNode* r) {
  if (r->firstChild != nullptr) return r->firstChild;
  if (r == start) return nullptr;
  while (r != nullptr && r != start) {
    if (r->nextSibling != nullptr) return r->nextSibling;
    r = r->parent;
  }
  return nullptr;
}

TreeNode* PostOrderStep(TreeNode* start, TreeNode* r) {
  if (r == start) return nullptr;
  if (r->nextSibling != nullptr) return LeftmostLeaf(r->nextSibling);
  return r->parent;
}

// The predecessor of `r` on a breadth-first path: its first neighbour, in slot
// order, that this walk reached one level closer to the origin over a bond the
// search could follow.
TreeNode* PathStep(const TreeWalker* w, TreeNode* r) {
  if (r == w->start) return nullptr;
  AtomNode* atom = AsAtom(r);
  if (atom == nullptr) return nullptr;
  for (int i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i) {
    AtomNode* n = atom->neighbours[i];
    if (n != nullptr && IsCovalentOrder(atom->bondOrders[i]) && n->walkStamp == w->stamp &&
        n->walkLevel == r->walkLevel - 1) {
      return n;
    }
  }
  return nullptr;
}

// Breadth-first expansion of `r`: queues its unreached neighbours over bonds
// of order 1 to 127.
void ExpandBreadthFirst(TreeWalker* w, TreeNode* r) {
  AtomNode* atom = AsAtom(r);
  if (atom == nullptr) return;
  for (int i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i) {
    AtomNode* n = atom->neighbours[i];
    if (n == nullptr || !IsCovalentOrder(atom->bondOrders[i]) || n->walkStamp == w->stamp) continue;
    n->walkStamp = w->stamp;
    n->walkLevel = r->walkLevel + 1;
    n->queueLink = nullptr;
    if (w->tail != nullptr) {
      w->tail->queueLink = n;
    } else {
      r->queueLink = n;
    }
    w->tail = n;
  }
}

// Mode 7: from atom `r` whose slots up to `index` are done, finds the next
// bond to report. Leaves next = the atom of that bond and index = its slot, or
// next = null at the end.
void BondStep(TreeWalker* w, TreeNode* r) {
  while (r != nullptr) {
    AtomNode* atom = AsAtom(r);
    if (atom != nullptr && IsNodeAccepted(atom, w->kindMask)) {
      for (int i = w->index + 1; i < atom->neighbourCount && i < kMaxNeighbours; ++i) {
        AtomNode* n = atom->neighbours[i];
        if (atom->bondOrders[i] != 0 && n != nullptr && n->walkStamp != w->stamp) {
          w->index = i;
          w->next = atom;
          return;
        }
      }
    }
    // On to the next accepted atom in pre-order; atoms without bonds are
    // stamped and passed over like the others.
    r = PreOrderStep(w->start, r);
    while (r != nullptr && !(r->kind == kAtomNodeType && IsNodeAccepted(r, w->kindMask))) {
      r = PreOrderStep(w->start, r);
    }
    if (r != nullptr) r->walkStamp = w->stamp;
    w->index = -1;
  }
  w->next = nullptr;
}

// Modes 6 and 17: from member index + 1 on, the first member whose ancestor of
// `kind` is not stamped yet; stamps and returns that ancestor.
TreeNode* DistinctAncestorStep(TreeWalker* w, NodeType kind) {
  for (;;) {
    w->index += 1;
    NamedSelection* list = AsList(w->start);
    if (list == nullptr || w->index >= list->count) return nullptr;
    TreeNode* owner = FindAncestorOfType(ListMember(w->start, w->index), kind);
    if (owner == nullptr || owner->walkStamp == w->stamp) continue;
    owner->walkStamp = w->stamp;
    return owner;
  }
}

// One step from `r` in the walk's mode (before the mask is applied).
TreeNode* Step(TreeWalker* w, TreeNode* r) {
  switch (w->mode) {
    case kWalkPreOrder:
      return PreOrderStep(w->start, r);
    case kWalkPostOrder:
      return PostOrderStep(w->start, r);
    case kWalkChildren:
    case kWalkSiblings:
      return r->nextSibling;
    case kWalkNeighbours: {
      AtomNode* atom = AsAtom(w->start);
      w->index += 1;
      if (atom == nullptr || w->index >= atom->neighbourCount || w->index >= kMaxNeighbours) return nullptr;
      return atom->neighbours[w->index];
    }
    case kWalkListMembers:
      w->index += 1;
      return ListMember(w->start, w->index);
    case kWalkListMolecules:
      return DistinctAncestorStep(w, kMoleculeNodeType);
    case kWalkListResidues:
      return DistinctAncestorStep(w, kResidueNodeType);
    case kWalkBreadthFirst:
    case kWalkBreadthFirstList:
      ExpandBreadthFirst(w, r);
      return r->queueLink;
    case kWalkPathBack:
    case kWalkSmallestRing:
      return PathStep(w, r);
    case kWalkPathFromOrigin:
      return r->queueLink;
    case kWalkAtomConstraints: {
      auto* list = static_cast<AtomConstraintList*>(w->start);
      w->index += 1;
      if (w->index >= list->count) return nullptr;
      return list->entries[w->index];
    }
    case kWalkConstraintAtoms: {
      auto* record = static_cast<ConstraintRecord*>(w->start);
      w->index += 1;
      if (w->index >= record->count || w->index >= kMaxConstraintAtoms) return nullptr;
      return record->atoms[w->index];
    }
    default:
      return nullptr;
  }
}

// Moves `next` from `candidate` on to the first node the mask accepts.
void SettleNext(TreeWalker* w, TreeNode* candidate) {
  while (candidate != nullptr && !IsNodeAccepted(candidate, w->kindMask)) candidate = Step(w, candidate);
  w->next = candidate;
}

// Mode 14: the smallest ring through atom q = w->start.
void BeginSmallestRing(TreeWalker* w) {
  AtomNode* q = AsAtom(w->start);
  w->next = nullptr;
  if (q == nullptr) return;
  uint32_t pathMask = w->kindMask;
  for (int i = 0; i < q->neighbourCount && i < kMaxNeighbours; ++i) {
    AtomNode* p = q->neighbours[i];
    // Only a covalent bond closes a ring; hydrogen bonds are not followed by
    // the search either.
    if (p == nullptr || !IsCovalentOrder(q->bondOrders[i])) continue;
    int j = 0;
    while (j < p->neighbourCount && j < kMaxNeighbours && p->neighbours[j] != q) ++j;
    if (j >= p->neighbourCount || j >= kMaxNeighbours) continue;  // a one-sided bond cannot be cut
    // Cut the bond, search from q for p, and put the bond back.
    uint8_t saved = q->bondOrders[i];
    uint8_t savedOther = p->bondOrders[j];
    q->bondOrders[i] = 0;
    p->bondOrders[j] = 0;
    BeginWalk(w, q, kWalkBreadthFirst, kMaskAtoms);
    TreeNode* reached = nullptr;
    while (TreeNode* n = NextWalkNode(w)) {
      if (n == p) {
        reached = n;
        break;
      }
    }
    q->bondOrders[i] = saved;
    p->bondOrders[j] = savedOther;
    if (reached != nullptr) {
      // Follow the search back from p; the ring closes with (q, p).
      w->current = p;
      BeginWalk(w, NoNodeStop(), kWalkPathBack, pathMask);
      w->mode = kWalkSmallestRing;
      q->queueLink = p;
      return;
    }
  }
  w->start = q;
  w->mode = kWalkSmallestRing;
  w->kindMask = pathMask;
  w->next = nullptr;
  w->current = nullptr;
}

}  // namespace

TreeNode* NoNodeStop() { return reinterpret_cast<TreeNode*>(~static_cast<uintptr_t>(0)); }

uint32_t NewWalkStamp() {
  uint32_t& counter = TreeWalkerState().stampCounter;
  counter += 1;
  if (counter == 0) counter = 1;  // new nodes carry 0 and must never look reached
  return counter;
}

void ResetWalkStampCounter() { TreeWalkerState().stampCounter = 0; }

bool IsNodeAccepted(const TreeNode* node, uint32_t kindMask) {
  if (node == nullptr) return true;
  bool structure = node->childCount > 0 ? (kindMask & kMaskWithChildren) != 0
                                        : (kindMask & kMaskWithoutChildren) != 0;
  if (!structure) return false;
  switch (node->kind) {
    case kWorkspaceNodeType: return (kindMask & kMaskWorkspace) != 0;
    case kMoleculeNodeType: return (kindMask & kMaskMolecule) != 0;
    case kResidueNodeType: return (kindMask & kMaskResidue) != 0;
    case kAtomNodeType:
      if ((kindMask & kMaskAtom) != 0) return true;
      return (kindMask & kMaskShownAtom) != 0 &&
             !IsHiddenUnitedHydrogen(static_cast<const AtomNode*>(node));
    case kNamedSelectionNodeType: return (kindMask & kMaskNamedSelection) != 0;
    case kConstraintNodeType: return (kindMask & kMaskConstraint) != 0;
    case kAtomConstraintListNodeType: return (kindMask & kMaskAtomConstraintList) != 0;
    case kAtomVectorSetNodeType: return (kindMask & kMaskAtomVectorSet) != 0;
    case kModeSetNodeType: return (kindMask & kMaskModeSet) != 0;
    case kAnnotationNodeType: return (kindMask & kMaskAnnotation) != 0;
    case kAromaticRingNodeType: return (kindMask & kMaskAromaticRing) != 0;
    case kUnusedNodeType: return (kindMask & kMaskUnusedKind) != 0;
    case kHolderNodeType: return (kindMask & kMaskHolder) != 0;
    default: return false;
  }
}

void BeginWalk(TreeWalker* w, TreeNode* start, uint32_t mode, uint32_t kindMask) {
  // Modes 12 and 13 continue the breadth-first walk that this walker ran last.
  bool continues = mode == kWalkPathBack || mode == kWalkPathFromOrigin;
  TreeNode* previousCurrent = continues ? w->current : nullptr;
  uint32_t previousStamp = continues ? w->stamp : 0;
  w->start = start;
  w->mode = mode;
  w->kindMask = kindMask;
  w->next = nullptr;
  w->index = 0;
  w->current = nullptr;
  w->bondIndex = 0;
  w->tail = nullptr;
  w->stamp = previousStamp;
  if (start == nullptr) return;
  switch (mode) {
    case kWalkPreOrder:
    case kWalkSiblings:
      SettleNext(w, start);
      break;
    case kWalkPostOrder:
      SettleNext(w, LeftmostLeaf(start));
      break;
    case kWalkChildren:
      SettleNext(w, start->firstChild);
      break;
    case kWalkNeighbours: {
      AtomNode* atom = AsAtom(start);
      if (atom != nullptr && atom->neighbourCount > 0) SettleNext(w, atom->neighbours[0]);
      break;
    }
    case kWalkListMembers:
      SettleNext(w, ListMember(start, 0));
      break;
    case kWalkListMolecules:
    case kWalkListResidues: {
      w->stamp = NewWalkStamp();
      w->index = -1;
      SettleNext(w, DistinctAncestorStep(w, mode == kWalkListMolecules ? kMoleculeNodeType
                                                                      : kResidueNodeType));
      break;
    }
    case kWalkBonds: {
      w->index = -1;
      TreeNode* r = start;
      while (r != nullptr && !(r->kind == kAtomNodeType && IsNodeAccepted(r, kindMask) &&
                               static_cast<AtomNode*>(r)->neighbourCount > 0)) {
        r = PreOrderStep(start, r);
      }
      if (r == nullptr) break;
      w->stamp = NewWalkStamp();
      r->walkStamp = w->stamp;
      BondStep(w, r);
      break;
    }
    case kWalkBreadthFirst: {
      if (AsAtom(start) == nullptr) break;
      w->stamp = NewWalkStamp();
      start->walkStamp = w->stamp;
      start->walkLevel = 0;
      start->queueLink = nullptr;
      SettleNext(w, start);
      break;
    }
    case kWalkBreadthFirstList: {
      if (AsList(start) == nullptr) break;
      w->stamp = NewWalkStamp();
      TreeWalker members;
      BeginWalk(&members, start, kWalkListMembers, kMaskAtoms);
      TreeNode* first = nullptr;
      while (TreeNode* m = NextWalkNode(&members)) {
        if (m->walkStamp == w->stamp) continue;  // a member listed twice is queued once
        m->walkStamp = w->stamp;
        m->walkLevel = 0;
        m->queueLink = nullptr;
        if (w->tail != nullptr) w->tail->queueLink = m;
        if (first == nullptr) first = m;
        w->tail = m;
      }
      SettleNext(w, first);
      break;
    }
    case kWalkPathBack:
      w->stamp = previousStamp;
      SettleNext(w, previousCurrent);
      break;
    case kWalkPathFromOrigin: {
      // Thread the path from the current node back to the origin through
      // queueLink, each node pointing to the one visited before it.
      w->stamp = previousStamp;
      TreeNode* before = nullptr;
      for (TreeNode* n = previousCurrent; n != nullptr; n = PathStep(w, n)) {
        n->queueLink = before;
        before = n;
      }
      SettleNext(w, before);
      break;
    }
    case kWalkSmallestRing:
      w->kindMask = kindMask;
      BeginSmallestRing(w);
      break;
    case kWalkAtomConstraints: {
      if (start->kind != kAtomConstraintListNodeType) break;
      auto* list = static_cast<AtomConstraintList*>(start);
      if (list->count > 0) SettleNext(w, list->entries[0]);
      break;
    }
    case kWalkConstraintAtoms: {
      if (start->kind != kConstraintNodeType) break;
      auto* record = static_cast<ConstraintRecord*>(start);
      if (record->count > 0) SettleNext(w, record->atoms[0]);
      break;
    }
    default:
      break;  // modes 8 and 9 are no walks
  }
}

TreeNode* NextWalkNode(TreeWalker* w) {
  TreeNode* result = w->next;
  w->current = result;
  if (result == nullptr) return nullptr;
  if (w->mode == kWalkBonds) {
    w->bondIndex = w->index;
    BondStep(w, result);
    return result;
  }
  // The slot of the neighbour being returned, whatever the mask skips after it.
  w->bondIndex = w->index;
  SettleNext(w, Step(w, result));
  return result;
}

void SeekWalk(TreeWalker* w, TreeNode* node) {
  switch (w->mode) {
    case kWalkPreOrder:
    case kWalkPostOrder:
    case kWalkChildren:
    case kWalkSiblings:
      w->next = node;
      return;
    case kWalkBreadthFirstList:
    case 8:
    case 9:
      return;
    default:
      while (w->next != nullptr && w->next != node) NextWalkNode(w);
  }
}

uint8_t GetWalkBondOrder(const TreeWalker* w) {
  if (w->bondIndex < 0 || w->bondIndex >= kMaxNeighbours) return 0;
  if (w->mode == kWalkNeighbours) {
    AtomNode* atom = AsAtom(w->start);
    return atom != nullptr ? atom->bondOrders[w->bondIndex] : 0;
  }
  if (w->mode == kWalkBonds) {
    AtomNode* atom = AsAtom(w->current);
    return atom != nullptr ? atom->bondOrders[w->bondIndex] : 0;
  }
  return 0;
}

void GetWalkBondAtoms(const TreeWalker* w, AtomNode** first, AtomNode** second) {
  switch (w->mode) {
    case kWalkNeighbours:
      *first = AsAtom(w->start);
      *second = AsAtom(w->current);
      break;
    case kWalkBonds: {
      AtomNode* atom = AsAtom(w->current);
      *first = atom;
      *second = atom != nullptr && w->bondIndex >= 0 && w->bondIndex < kMaxNeighbours
                    ? atom->neighbours[w->bondIndex]
                    : nullptr;
      break;
    }
    case kWalkSmallestRing:
      *first = AsAtom(w->current);
      if (w->next != nullptr) {
        *second = AsAtom(w->next);
      } else {
        *second = w->current != nullptr ? AsAtom(w->current->queueLink) : nullptr;
      }
      break;
    default:
      break;
  }
}

}  // namespace core
