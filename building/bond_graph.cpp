/*
 * Breadth-first walks over covalent bonds tell how two atoms connect, whether a bond closes a ring
 * and what hangs on one side of it. The reachability test asks the path search for a non-empty
 * path, and the unlimited ring test asks the same with the bond itself excluded. The size-limited
 * ring test and the branch collection run their own loops, since one counts depth and the other
 * gives up on meeting the far atom again.
 */
#include "building/bond_graph.h"

#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace building {

namespace bond_graph {

namespace {

bool Follows(const AtomNode* atom, int32_t slot, const BondSet& excluded, bool skipHidden) {
  const AtomNode* next = atom->neighbours[slot];
  if (next == nullptr || !IsCovalentOrder(atom->bondOrders[slot])) return false;
  // Only the atom being entered is tested, so a path may still start at a hidden hydrogen.
  if (skipHidden && IsHiddenUnitedHydrogen(next)) return false;
  return excluded.Empty() || !excluded.Contains(atom, next);
}

}  // namespace

std::vector<AtomNode*> ShortestPath(AtomNode* from, AtomNode* to, const BondSet& excluded, bool skipHidden) {
  std::vector<AtomNode*> path;
  if (from == nullptr || to == nullptr) return path;
  std::unordered_map<AtomNode*, AtomNode*> cameFrom;
  std::deque<AtomNode*> queue{from};
  cameFrom[from] = nullptr;
  while (!queue.empty()) {
    AtomNode* atom = queue.front();
    queue.pop_front();
    if (atom == to) break;
    for (int32_t i = 0; i < atom->neighbourCount; ++i) {
      if (!Follows(atom, i, excluded, skipHidden)) continue;
      AtomNode* next = atom->neighbours[i];
      // The first visit is the shortest way in; overwriting its link, or the start's null one,
      // would spoil the walk back.
      if (cameFrom.count(next) != 0) continue;
      cameFrom[next] = atom;
      queue.push_back(next);
    }
  }
  if (cameFrom.count(to) == 0) return path;
  for (AtomNode* atom = to; atom != nullptr; atom = cameFrom[atom]) path.push_back(atom);
  return std::vector<AtomNode*>(path.rbegin(), path.rend());
}

bool IsReachable(AtomNode* from, AtomNode* to, const BondSet& excluded) {
  return !ShortestPath(from, to, excluded).empty();
}

bool IsBondInRing(AtomNode* a, AtomNode* b) {
  BondSet excluded;
  excluded.Add(a, b);
  return IsReachable(a, b, excluded);
}

bool IsBondInRingOfAtMost(const AtomNode* a, const AtomNode* b, int32_t mostAtoms) {
  // Breadth first from a, never across the bond itself: b reached at depth
  // d closes a ring of d + 1 atoms.
  std::vector<const AtomNode*> sphere{a};
  std::unordered_set<const AtomNode*> seen{a};
  // With mostAtoms 5, depth stops at 4, the longest way round a five-membered ring.
  for (int32_t depth = 1; depth < mostAtoms && !sphere.empty(); ++depth) {
    std::vector<const AtomNode*> next;
    for (const AtomNode* atom : sphere)
      for (int32_t i = 0; i < atom->neighbourCount; ++i) {
        const AtomNode* n = atom->neighbours[i];
        if (n == nullptr || !IsCovalentOrder(atom->bondOrders[i]) || (atom == a && n == b)) continue;
        if (n == b) return true;
        if (seen.insert(n).second) next.push_back(n);
      }
    sphere = std::move(next);
  }
  return false;
}

std::vector<AtomNode*> BranchAtoms(AtomNode* from, AtomNode* awayFrom) {
  std::vector<AtomNode*> atoms{from};
  std::unordered_set<AtomNode*> seen{from};
  // The list is both result and queue; indexing stays valid when push_back reallocates.
  for (size_t k = 0; k < atoms.size(); ++k) {
    AtomNode* atom = atoms[k];
    for (int32_t i = 0; i < atom->neighbourCount; ++i) {
      AtomNode* next = atom->neighbours[i];
      if (next == nullptr || !IsCovalentOrder(atom->bondOrders[i])) continue;
      if (next == awayFrom) {
        // Only the direct bond from the root is skipped; meeting awayFrom at any other atom means
        // a ring.
        if (atom == from) continue;
        return {};
      }
      if (seen.insert(next).second) atoms.push_back(next);
    }
  }
  // Hidden hydrogens hang on their united atoms with ordinary bonds, so they
  // are in the branch already.
  return atoms;
}

}  // namespace bond_graph

}  // namespace building
