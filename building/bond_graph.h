// Searches over the bond graph for the builder: rings through a bond, the
// branch on one side of a bond, shortest covalent paths. They follow covalent
// bonds (order above 0) and keep their marks in local containers, never in the
// atoms, so that they can run in the middle of a build without disturbing the
// placed marks; bonds the caller names are treated as absent, without
// touching the stored orders.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

namespace bond_graph {

// A set of bonds to treat as absent (unordered pairs).
class BondSet {
 public:
  void Add(const AtomNode* a, const AtomNode* b) { bonds_.insert(Key(a, b)); }
  bool Contains(const AtomNode* a, const AtomNode* b) const { return bonds_.count(Key(a, b)) != 0; }
  bool Empty() const { return bonds_.empty(); }

 private:
  static std::pair<const AtomNode*, const AtomNode*> Key(const AtomNode* a, const AtomNode* b) {
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
  }
  std::set<std::pair<const AtomNode*, const AtomNode*>> bonds_;
};

// The shortest path from `from` to `to` over covalent bonds not in
// `excluded`, both ends included, `from` first; empty when there is none.
// Hidden united-atom hydrogens are not entered when `skipHidden` is set.
std::vector<AtomNode*> ShortestPath(AtomNode* from, AtomNode* to, const BondSet& excluded, bool skipHidden = false);

// Whether `to` can be reached from `from` over covalent bonds not in
// `excluded`.
bool IsReachable(AtomNode* from, AtomNode* to, const BondSet& excluded);

// Whether the bond a-b lies in a ring.
bool IsBondInRing(AtomNode* a, AtomNode* b);

// Whether the bond a-b lies in a ring of at most `mostAtoms` atoms (a path
// over other covalent bonds joins its ends).
bool IsBondInRingOfAtMost(const AtomNode* a, const AtomNode* b, int32_t mostAtoms);

// The atoms reached from `from` without crossing its bond to `awayFrom`
// (`from` first). Empty when `awayFrom` is reached another way (a ring).
std::vector<AtomNode*> BranchAtoms(AtomNode* from, AtomNode* awayFrom);

}  // namespace bond_graph

}  // namespace building
