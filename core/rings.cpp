/*
 * Looks up and frees the aromatic ring records that are children of a workspace, picks a ring's
 * colour and collects the smallest ring through an atom. The deletions share one filtered pass
 * over the workspace's children, which is skipped while no ring node is live. A scope object
 * raises a file-wide flag that makes deletion by single atom and by subtree return at once;
 * deletion by bond and by atom list does not consult it.
 */
#include "core/rings.h"
#include "core/view_requests.h"

#include <algorithm>

#include "core/element_access.h"
#include "core/object_heap.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"

namespace core {

namespace {

bool g_ringsAlreadyFreed = false;

int32_t RingSize(const AromaticRingNode* ring) {
  // Bounds the loops over ring->atoms: a count of -1 reads as 0, and one above kMaxRingAtoms as
  // kMaxRingAtoms.
  return std::clamp(ring->atomCount, 0, kMaxRingAtoms);
}

bool RingHolds(const AromaticRingNode* ring, const AtomNode* atom) {
  const int32_t n = RingSize(ring);
  for (int32_t i = 0; i < n; ++i) {
    if (ring->atoms[i] == atom) return true;
  }
  return false;
}

// Frees every ring record of the workspace for which `test` answers true.
template <class Test>
void DeleteRingsWhere(WorkspaceNode* workspace, Test test) {
  // Without a ring record anywhere there is nothing to look for among the
  // workspace's children (one per molecule: emptying a box of waters would
  // look through the rest for each).
  if (workspace == nullptr || CountLiveNodes(kAromaticRingNodeType) == 0) return;
  FreeLeafChildrenWhere(workspace, [&](TreeNode* node) {
    return node->kind == kAromaticRingNodeType && test(static_cast<const AromaticRingNode*>(node));
  });
}

}  // namespace

void DeleteRingsWithBond(AtomNode* a, AtomNode* b) {
  if (a == nullptr || b == nullptr) return;
  DeleteRingsWhere(WorkspaceOf(a), [&](const AromaticRingNode* ring) {
    // Holding both atoms is the whole test, so two opposite atoms of a ring match as well, bonded
    // or not.
    return RingHolds(ring, a) && RingHolds(ring, b);
  });
}

void DeleteRingsOfAtom(AtomNode* atom) {
  if (atom == nullptr || g_ringsAlreadyFreed) return;
  DeleteRingsWhere(WorkspaceOf(atom),
                   [&](const AromaticRingNode* ring) { return RingHolds(ring, atom); });
}

bool IsBondInRing(AtomNode* a, AtomNode* b) {
  if (a == nullptr || b == nullptr || CountLiveNodes(kAromaticRingNodeType) == 0) return false;
  TreeWalker w;
  BeginWalk(&w, WorkspaceOf(a), kWalkChildren, kMaskAromaticRings);
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* ring = static_cast<AromaticRingNode*>(node);
    if (RingHolds(ring, a) && RingHolds(ring, b)) return true;
  }
  return false;
}

int32_t GetRingColour(const AromaticRingNode* ring) {
  const int32_t n = RingSize(ring);
  const int32_t ringColour = DisplaySettingsRole()->RingColour();
  if (n == 0) {
    // A record without atoms has no colour of its own.
    return ringColour != -1 ? ringColour : 7;
  }
  // The last atom's colour index speaks for the whole ring. Only when it is kColourByElement does
  // the ring colour setting apply, and only when that is -1 does the lowest element decide:
  // elements 6 and 7 give the colour of 6.
  const uint32_t own = ring->atoms[n - 1]->point.colourWord & kColourIndexMask;
  if (own != kColourByElement) return static_cast<int32_t>(own);
  if (ringColour != -1) return ringColour;
  int32_t lowest = ring->atoms[0]->element;
  for (int32_t i = 1; i < n; ++i) lowest = std::min<int32_t>(lowest, ring->atoms[i]->element);
  return element_access::Colour(lowest);
}

void DeleteRingsUnder(WorkspaceNode* workspace, TreeNode* node) {
  if (g_ringsAlreadyFreed) return;
  DeleteRingsWhere(workspace, [&](const AromaticRingNode* ring) {
    const int32_t n = RingSize(ring);
    for (int32_t i = 0; i < n; ++i) {
      if (IsInSubtree(ring->atoms[i], node)) return true;
    }
    return false;
  });
}

void DeleteRingsOfAtoms(const std::vector<AtomNode*>& atoms) {
  if (CountLiveNodes(kAromaticRingNodeType) == 0) return;
  // Marking the atoms with a fresh stamp lets each ring be tested by comparing stamps instead of
  // searching the list. The same stamp on a workspace keeps it from being listed twice.
  const uint32_t stamp = NewWalkStamp();
  std::vector<WorkspaceNode*> workspaces;
  for (AtomNode* atom : atoms) {
    if (atom == nullptr) continue;
    atom->walkStamp = stamp;
    WorkspaceNode* workspace = WorkspaceOf(atom);
    if (workspace != nullptr && workspace->walkStamp != stamp) {
      workspace->walkStamp = stamp;
      workspaces.push_back(workspace);
    }
  }
  for (WorkspaceNode* workspace : workspaces) {
    DeleteRingsWhere(workspace, [&](const AromaticRingNode* ring) {
      const int32_t n = RingSize(ring);
      for (int32_t i = 0; i < n; ++i) {
        if (ring->atoms[i] != nullptr && ring->atoms[i]->walkStamp == stamp) return true;
      }
      return false;
    });
  }
}

// outer_ takes the flag's old state before the body raises it, so in nested scopes only the
// outermost one lowers it again.
RingRecordsAlreadyFreed::RingRecordsAlreadyFreed() : outer_(!g_ringsAlreadyFreed) { g_ringsAlreadyFreed = true; }

RingRecordsAlreadyFreed::~RingRecordsAlreadyFreed() {
  if (outer_) g_ringsAlreadyFreed = false;
}

int32_t FindSmallestRing(AtomNode* atom, AtomNode** out, int32_t capacity) {
  if (atom == nullptr) return 0;
  int32_t size = 0;
  TreeWalker w;
  BeginWalk(&w, atom, kWalkSmallestRing, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    if (size < capacity) out[size] = static_cast<AtomNode*>(node);
    // Counts on past the capacity: a ring of 6 with room for 5 fills 5 slots and returns 6, which
    // tells the caller that the list was cut.
    ++size;
  }
  return size;
}

}  // namespace core
