#include "building/model_build_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "building/bond_graph.h"
#include "building/build_progress.h"
#include "building/build_view.h"
#include "building/build_targets.h"
#include "building/chirality_constraints.h"
#include "building/cleanup_minimisation.h"
#include "building/constraint_transfer.h"
#include "building/constraints.h"
#include "building/distance_geometry.h"
#include "building/geometry.h"
#include "building/model_builder.h"
#include "building/element_numbers.h"
#include "command/item_values.h"
#include "command/message_sink.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/change_mask.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/numbered_text.h"
#include "core/molecule_ops.h"
#include "core/neighbour_lists.h"
#include "core/node_transforms.h"
#include "core/object_heap.h"
#include "core/rings.h"
#include "core/selections.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"
#include "forcefield/atom_typing.h"
#include "lexory/ids.h"
#include "platform/win/input_state.h"

namespace building {

using namespace build_geometry;

namespace {

std::vector<AtomNode*> AtomsUnder(TreeNode* node) {
  std::vector<AtomNode*> atoms;
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(n));
  return atoms;
}

std::vector<MoleculeNode*> Molecules() {
  std::vector<MoleculeNode*> molecules;
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return molecules;
  for (TreeNode* n = workspace->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kMoleculeNodeType && n->childCount > 0) molecules.push_back(static_cast<MoleculeNode*>(n));
  return molecules;
}

bool IsSelected(const AtomNode* atom) { return (atom->flags & kAtomSelected) != 0; }

// Restores the wait cursor on every way out.
class WaitCursor {
 public:
  WaitCursor() : previous_(platform::win::SetCursor(platform::win::IDC_WAIT)) {}
  ~WaitCursor() { platform::win::SetCursor(previous_); }

 private:
  int previous_;
};

bool ExplicitHydrogens() {
  const int32_t item = FindTableItemByName("explicit-hydrogens");
  return item != 0 && GetItemEntry(item) != nullptr && GetItemEntry(item)->type != kTypeUnknown &&
         GetBooleanVariable(item) != 0;
}

// What a chirality constraint showed before hydrogens were added: whether the
// drawn sense held.
class ChiralitySenses {
 public:
  void Remember(AtomNode* atom) {
    ConstraintRecord* record = FindChiralityConstraint(atom);
    if (record == nullptr) {
      held_.erase(atom);
      return;
    }
    held_[atom] = ChiralityConstraintHolds(record, atom, record->atoms[1], projection_);
  }

  // A constraint keeps the sense it had before its centre's new neighbours.
  void Restore(MoleculeNode* molecule) {
    for (AtomNode* atom : AtomsUnder(molecule)) {
      auto it = held_.find(atom);
      if (it == held_.end()) continue;
      const bool before = it->second;
      held_.erase(it);
      ConstraintRecord* record = FindChiralityConstraint(atom);
      if (record == nullptr) continue;
      const bool now = ChiralityConstraintHolds(record, atom, record->atoms[1], projection_);
      if (now != before) record->value.words[0] = record->value.words[0] == 1 ? 0 : 1;
    }
  }

 private:
  ScreenProjection projection_ = CurrentScreenProjection();
  std::unordered_map<const AtomNode*, bool> held_;
};

AtomNode* AddHydrogen(AtomNode* atom) {
  AtomNode* hydrogen = NewAtom(atom->parent, kHydrogen);
  SetBondOrder(atom, hydrogen, kBondSingle, true, true, false, false);
  return hydrogen;
}

// The state of the system before a Model Build: positions, atoms and the
// chirality constraints (which new hydrogens re-make), so that a failed or
// cancelled build leaves everything as it was.
class BuildCheckpoint {
 public:
  BuildCheckpoint() {
    atoms_ = AtomsUnder(GetWorkspace());
    for (size_t i = 0; i < atoms_.size(); ++i) {
      index_[atoms_[i]] = static_cast<int32_t>(i);
      positions_.push_back(PositionOf(atoms_[i]));
      flags_.push_back(atoms_[i]->flags & kAtomKeepPosition);
    }
    constraints_ = SaveUserConstraints([this](const AtomNode* atom) {
      auto it = index_.find(atom);
      return it == index_.end() ? -1 : it->second;
    });
  }

  void Restore() {
    // The added atoms go first (they take the constraints they were in).
    for (MoleculeNode* molecule : Molecules()) DeleteBuilderAddedAtoms(molecule);
    std::vector<ConstraintRecord*> user;
    for (TreeNode* n = GetConstraintRoot()->firstChild; n != nullptr; n = n->nextSibling)
      if (n->kind == kConstraintNodeType && (static_cast<ConstraintRecord*>(n)->flags & kConstraintTemporary) == 0)
        user.push_back(static_cast<ConstraintRecord*>(n));
    for (ConstraintRecord* record : user) DeleteConstraint(record);
    for (size_t i = 0; i < atoms_.size(); ++i) {
      if (!IsObjectPointer(atoms_[i])) continue;
      SetPosition(atoms_[i], positions_[i]);
      atoms_[i]->flags = (atoms_[i]->flags & ~kAtomKeepPosition) | flags_[i];
    }
    RestoreUserConstraints(constraints_, [this](int32_t index) -> AtomNode* {
      return index >= 0 && static_cast<size_t>(index) < atoms_.size() && IsObjectPointer(atoms_[index])
                 ? atoms_[static_cast<size_t>(index)]
                 : nullptr;
    });
    UpdateAllCentresOfMass();
    MarkNodesForProjection(GetWorkspace(), false);
  }

 private:
  std::vector<AtomNode*> atoms_;
  std::unordered_map<const AtomNode*, int32_t> index_;
  std::vector<Vector3> positions_;
  std::vector<uint32_t> flags_;
  std::vector<SavedConstraint> constraints_;
};

// Bond radii of carbon, nitrogen and silicon: triple, double, aromatic.
struct BondRadii {
  double triple, doubled, aromatic;
};

bool RadiiOf(int32_t element, BondRadii* radii) {
  switch (element) {
    case kCarbon: *radii = {0.635, 0.685, 0.7275}; return true;
    case kNitrogen: *radii = {0.5875, 0.65, 0.7}; return true;
    case kSilicon: *radii = {0.85, 0.9625, 1.1}; return true;
    default: return false;
  }
}

bool IsOxygenPhosphorusSulfur(int32_t z) { return z == kOxygen || z == kPhosphorus || z == kSulfur; }

struct NewBond {
  AtomNode* first;   // the later atom in identity order
  AtomNode* second;  // the earlier
  int32_t order;
};

// Every bond the distances give, found cell by cell of a grid as wide as
// the longest bond.
std::vector<NewBond> FindBondsByDistance(const std::vector<AtomNode*>& atoms) {
  constexpr double kCell = 2.4;
  struct Key {
    int64_t x, y, z;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return static_cast<size_t>(k.x * 73856093 ^ k.y * 19349663 ^ k.z * 83492791);
    }
  };
  auto keyOf = [](const AtomNode* atom) {
    return Key{static_cast<int64_t>(std::floor(atom->point.x / kCell)),
               static_cast<int64_t>(std::floor(atom->point.y / kCell)),
               static_cast<int64_t>(std::floor(atom->point.z / kCell))};
  };
  std::unordered_map<Key, std::vector<AtomNode*>, KeyHash> grid;
  for (AtomNode* atom : atoms) grid[keyOf(atom)].push_back(atom);
  std::vector<NewBond> bonds;
  for (AtomNode* a : atoms) {
    BuildStep();
    const Key k = keyOf(a);
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dz = -1; dz <= 1; ++dz) {
          auto cell = grid.find(Key{k.x + dx, k.y + dy, k.z + dz});
          if (cell == grid.end()) continue;
          for (AtomNode* b : cell->second) {
            if (!PrecedesInIdentityOrder(b, a)) continue;  // each pair once, a the later
            const int32_t order = BondOrderFromDistance(a->element, b->element, Distance(PositionOf(a), PositionOf(b)));
            if (order != kNoBond) bonds.push_back({a, b, order});
          }
        }
  }
  std::sort(bonds.begin(), bonds.end(), [](const NewBond& x, const NewBond& y) {
    if (x.first->serial != y.first->serial) return x.first->serial < y.first->serial;
    return x.second->serial < y.second->serial;
  });
  return bonds;
}

// The neighbours of an atom as a set, for comparing before and after.
std::vector<const AtomNode*> NeighbourSet(const AtomNode* atom) {
  std::vector<const AtomNode*> set(atom->neighbours, atom->neighbours + atom->neighbourCount);
  std::sort(set.begin(), set.end());
  return set;
}

// Molecules that new bonds join become one before the split by
// connectivity.
void MergeJoinedMolecules(const std::vector<NewBond>& bonds) {
  std::unordered_map<MoleculeNode*, MoleculeNode*> parent;
  auto find = [&parent](MoleculeNode* m) {
    while (parent.count(m) != 0 && parent[m] != m) m = parent[m];
    return m;
  };
  std::vector<MoleculeNode*> order = Molecules();
  std::unordered_map<MoleculeNode*, size_t> position;
  for (size_t i = 0; i < order.size(); ++i) {
    parent[order[i]] = order[i];
    position[order[i]] = i;
  }
  for (const NewBond& bond : bonds) {
    MoleculeNode* a = find(FindAncestorAs<MoleculeNode>(bond.first, kMoleculeNodeType));
    MoleculeNode* b = find(FindAncestorAs<MoleculeNode>(bond.second, kMoleculeNodeType));
    if (a == nullptr || b == nullptr || a == b) continue;
    if (position[b] < position[a]) std::swap(a, b);
    parent[b] = a;
  }
  for (MoleculeNode* m : order) {
    MoleculeNode* root = find(m);
    if (root == m) continue;
    while (m->firstChild != nullptr) LinkNode(m->firstChild, root, kLinkAppend);
    FreeNode(m);
    RenumberMolecule(root);
  }
}

std::vector<AtomNode*> VisibleAtomsUnder(TreeNode* node) {
  std::vector<AtomNode*> atoms;
  for (AtomNode* atom : AtomsUnder(node))
    if (!IsHiddenUnitedHydrogen(atom)) atoms.push_back(atom);
  return atoms;
}

// Every double bond among the atoms held, while it lives, at the arrangement
// it has (cis or trans, flat): the clean-ups below weigh contacts against
// angles, and in a medium or large ring they would rather twist a double
// bond than bend the ring.
class DoubleBondHold {
 public:
  // With `outsideSmallRings`, only the double bonds that no ring of up to
  // seven atoms holds.
  explicit DoubleBondHold(const std::vector<AtomNode*>& atoms, bool outsideSmallRings = false) {
    const std::unordered_set<const AtomNode*> inside(atoms.begin(), atoms.end());
    auto other = [&inside](AtomNode* atom, const AtomNode* besides) -> AtomNode* {
      for (int32_t i = 0; i < atom->neighbourCount; ++i)
        if (atom->neighbours[i] != besides && inside.count(atom->neighbours[i]) != 0) return atom->neighbours[i];
      return nullptr;
    };
    for (AtomNode* a : atoms)
      for (int32_t k = 0; k < a->neighbourCount; ++k) {
        AtomNode* e = a->neighbours[k];
        if (a->bondOrders[k] != kBondDouble || e->number <= a->number || inside.count(e) == 0) continue;
        AtomNode* x = other(a, e);
        AtomNode* s = other(e, a);
        if (x == nullptr || s == nullptr || (outsideSmallRings && InSmallRing(a, e))) continue;
        const double torsion = TorsionAngle(PositionOf(x), PositionOf(a), PositionOf(e), PositionOf(s));
        bonds_.push_back({x, a, e, s});
        held_.push_back(CreateConstraint(kExactLevel, 0, kTorsionConstraint, kConstraintTemporary,
                                         RealConstraintValue(std::fabs(torsion) < kPi / 2 ? 0.0 : kPi), x, a, e, s));
      }
  }
  // Whether a held bond outside the small rings is twisted far from flat (a
  // ring of up to seven atoms holds its double bond by its own shape).
  bool AnyTwisted() const {
    constexpr double kTwisted = 15.0 * kDegree;
    for (const Held& h : bonds_) {
      if (InSmallRing(h.a, h.e)) continue;
      const double torsion = std::fabs(TorsionAngle(PositionOf(h.x), PositionOf(h.a), PositionOf(h.e), PositionOf(h.s)));
      if (std::min(torsion, kPi - torsion) > kTwisted) return true;
    }
    return false;
  }
  ~DoubleBondHold() {
    for (ConstraintRecord* record : held_) DeleteConstraint(record);
  }
  DoubleBondHold(const DoubleBondHold&) = delete;
  DoubleBondHold& operator=(const DoubleBondHold&) = delete;

 private:
  // Whether the bond a-e lies in a ring of at most seven atoms.
  static bool InSmallRing(const AtomNode* a, const AtomNode* e) {
    constexpr int32_t kLargestSmallRing = 7;
    return bond_graph::IsBondInRingOfAtMost(a, e, kLargestSmallRing);
  }
  struct Held {
    AtomNode *x, *a, *e, *s;
  };
  std::vector<Held> bonds_;
  std::vector<ConstraintRecord*> held_;
};

// Pairs of atoms three or more bonds apart that sit closer than any real
// conformer puts them (the placement queue sets chains and substituents
// one atom at a time and never looks at what is already near).
constexpr double kCrowdedHeavyHeavy = 2.5;

bool IsNitrogenOrOxygen(const AtomNode* atom) { return atom->element == kNitrogen || atom->element == kOxygen; }

// Whether a hydrogen is bonded to a nitrogen or an oxygen (it may then be
// donated to a hydrogen bond).
bool IsPolarHydrogen(const AtomNode* atom) {
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (IsCovalentOrder(atom->bondOrders[i]) && IsNitrogenOrOxygen(atom->neighbours[i])) return true;
  return false;
}

// How close two atoms three or more bonds apart may come: hydrogens 1.8 A
// from each other and from carbon, a hydrogen on carbon 2.0 A from a
// nitrogen or an oxygen (a hydrogen on N or O may come as near as a
// hydrogen bond puts it), heavy atoms 2.5 A.
double CrowdedFloor(const AtomNode* a, const AtomNode* b) {
  constexpr double kHeavyHydrogen = 1.8, kHydrogenHydrogen = 1.8, kHydrogenAcceptor = 2.0, kHydrogenBond = 1.6;
  const bool ha = a->element <= kHydrogen, hb = b->element <= kHydrogen;
  if (ha && hb) return kHydrogenHydrogen;
  if (!ha && !hb) return kCrowdedHeavyHeavy;
  const AtomNode* hydrogen = ha ? a : b;
  const AtomNode* heavy = ha ? b : a;
  if (!IsNitrogenOrOxygen(heavy)) return kHeavyHydrogen;
  return IsPolarHydrogen(hydrogen) ? kHydrogenBond : kHydrogenAcceptor;
}

// Whether two atoms are bonded or share a bonded neighbour.
bool WithinTwoBonds(const AtomNode* a, const AtomNode* b) {
  for (int32_t i = 0; i < a->neighbourCount; ++i) {
    const AtomNode* n = a->neighbours[i];
    if (n == b) return true;
    for (int32_t k = 0; k < n->neighbourCount; ++k)
      if (n->neighbours[k] == b) return true;
  }
  return false;
}

struct CrowdedPair {
  AtomNode* a;
  AtomNode* b;
  double depth;  // how far inside its floor
};

// The crowded pairs, the deepest first.
std::vector<CrowdedPair> CrowdedPairs(const std::vector<AtomNode*>& atoms) {
  std::vector<AtomNode*> sorted(atoms.begin(), atoms.end());
  std::sort(sorted.begin(), sorted.end(), [](const AtomNode* x, const AtomNode* y) { return x->point.x < y->point.x; });
  std::vector<CrowdedPair> pairs;
  for (size_t i = 0; i < sorted.size(); ++i)
    for (size_t j = i + 1; j < sorted.size() && sorted[j]->point.x - sorted[i]->point.x < kCrowdedHeavyHeavy; ++j) {
      AtomNode* a = sorted[i];
      AtomNode* b = sorted[j];
      const double d = Distance(PositionOf(a), PositionOf(b));
      const double floor = CrowdedFloor(a, b);
      if (d < floor && !WithinTwoBonds(a, b)) pairs.push_back({a, b, floor - d});
    }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const CrowdedPair& x, const CrowdedPair& y) { return x.depth > y.depth; });
  return pairs;
}

int32_t CountCrowdedPairs(const std::vector<AtomNode*>& atoms) {
  return static_cast<int32_t>(CrowdedPairs(atoms).size());
}

// How crowded the atoms are: the squared depths of the crowded pairs summed.
double CrowdingScore(const std::vector<AtomNode*>& atoms) {
  double sum = 0.0;
  for (const CrowdedPair& pair : CrowdedPairs(atoms)) sum += pair.depth * pair.depth;
  return sum;
}

// The largest difference of a bond from its ideal length.
double WorstBondError(const std::vector<AtomNode*>& atoms) {
  double worst = 0.0;
  for (const AtomNode* a : atoms)
    for (int32_t i = 0; i < a->neighbourCount; ++i)
      if (IsCovalentOrder(a->bondOrders[i]) && PrecedesInIdentityOrder(a, a->neighbours[i]))
        worst = std::max(worst, std::fabs(Distance(PositionOf(a), PositionOf(a->neighbours[i])) -
                                          IdealBondLength(a, a->neighbours[i])));
  return worst;
}

// How deep the atoms of one side of a bond sit inside the floors of the
// atoms of the other side (squared depths summed), at the side's positions
// `moved`.
double CrowdingBetween(const std::vector<AtomNode*>& side, const std::vector<Vector3>& moved,
                       const std::vector<AtomNode*>& rest) {
  double sum = 0.0;
  for (size_t i = 0; i < side.size(); ++i)
    for (AtomNode* other : rest) {
      const double floor = CrowdedFloor(side[i], other);
      const Vector3 d = moved[i] - PositionOf(other);
      if (std::fabs(d.x) >= floor || std::fabs(d.y) >= floor || std::fabs(d.z) >= floor) continue;
      const double r = Length(d);
      if (r < floor && !WithinTwoBonds(side[i], other)) sum += (floor - r) * (floor - r);
    }
  return sum;
}

// A pair crowded across a chain (two chain hydrogens folded onto each
// other, a carbonyl oxygen on an aryl hydrogen, two aryl rings cis on a
// double bond) is turned apart about the single bonds of its path outside
// any ring: each such bond in turn is tried at every twelfth of a turn, and
// the turn that leaves the two sides least crowded is kept. Turning about a
// single bond keeps every bond, angle, centre and double bond as it was;
// built flat, such a molecule is besides a saddle of the clean-up's energy,
// which has no gradient out of its plane.
void TurnCrowdedPairsApart(const std::vector<AtomNode*>& atoms) {
  constexpr int32_t kSteps = 12, kPasses = 4;
  constexpr size_t kMostAtoms = 300;
  if (atoms.size() > kMostAtoms) return;
  const std::unordered_set<const AtomNode*> inside(atoms.begin(), atoms.end());
  for (int32_t pass = 0; pass < kPasses; ++pass) {
    bool turned = false;
    for (const CrowdedPair& pair : CrowdedPairs(atoms)) {
      if (Distance(PositionOf(pair.a), PositionOf(pair.b)) >= CrowdedFloor(pair.a, pair.b)) continue;
      const std::vector<AtomNode*> path = bond_graph::ShortestPath(pair.a, pair.b, bond_graph::BondSet());
      for (size_t k = 0; k + 1 < path.size(); ++k) {
        AtomNode* p = path[k];
        AtomNode* q = path[k + 1];
        if (GetBondOrder(p, q) != kBondSingle || bond_graph::IsBondInRing(p, q)) continue;
        // The smaller side turns, about the bond from its own end.
        std::vector<AtomNode*> side = bond_graph::BranchAtoms(q, p);
        std::vector<AtomNode*> other = bond_graph::BranchAtoms(p, q);
        if (side.size() > other.size()) {
          std::swap(side, other);
          std::swap(p, q);
        }
        if (side.size() < 2 || other.size() < 2) continue;
        bool whole = true;
        for (const AtomNode* atom : side) whole = whole && inside.count(atom) != 0;
        for (const AtomNode* atom : other) whole = whole && inside.count(atom) != 0;
        if (!whole) continue;
        const Vector3 origin = PositionOf(q);
        const Vector3 axis = Unit(PositionOf(q) - PositionOf(p));
        std::vector<Vector3> at;
        for (const AtomNode* atom : side) at.push_back(PositionOf(atom));
        double best = CrowdingBetween(side, at, other);
        std::vector<Vector3> bestAt;
        for (int32_t step = 1; step < kSteps; ++step) {
          const double angle = 2.0 * kPi * step / kSteps;
          const double c = std::cos(angle), sn = std::sin(angle);
          std::vector<Vector3> turned(side.size());
          for (size_t i = 0; i < side.size(); ++i) {
            const Vector3 v = at[i] - origin;
            turned[i] = origin + v * c + Cross(axis, v) * sn + axis * (Dot(axis, v) * (1.0 - c));
          }
          const double crowding = CrowdingBetween(side, turned, other);
          if (crowding < best - 1e-9) {
            best = crowding;
            bestAt = std::move(turned);
          }
        }
        if (bestAt.empty()) continue;
        for (size_t i = 0; i < side.size(); ++i) SetPosition(side[i], bestAt[i]);
        turned = true;
        if (Distance(PositionOf(pair.a), PositionOf(pair.b)) >= CrowdedFloor(pair.a, pair.b)) break;
      }
    }
    if (!turned) return;
  }
}

// A molecule whose atoms crowd each other is cleaned up as a whole (the
// clean-up keeps atoms four or more bonds apart at arm's length, and holds
// the double bonds outside small rings); the result stays only when fewer
// pairs crowd, no more atoms are faulty and no bond is pulled further off
// its length.
void RelieveCrowding(const std::vector<AtomNode*>& atoms, std::vector<BuiltGeometryFault>* faults) {
  // Turning about single bonds first: it bends nothing.
  if (const int32_t crowded = CountCrowdedPairs(atoms); crowded > 0) {
    const double score = CrowdingScore(atoms);
    std::vector<Vector3> before;
    for (const AtomNode* atom : atoms) before.push_back(PositionOf(atom));
    TurnCrowdedPairsApart(atoms);
    std::vector<BuiltGeometryFault> after = FindBuiltGeometryFaults(atoms);
    if (CountCrowdedPairs(atoms) > crowded || CrowdingScore(atoms) >= score ||
        CountFaultyAtoms(after) > CountFaultyAtoms(*faults)) {
      for (size_t i = 0; i < atoms.size(); ++i) SetPosition(atoms[i], before[i]);
    } else {
      *faults = std::move(after);
    }
  }
  // A clean-up run stops after a fixed number of steps: a few runs, while
  // each one helps. A run whose contacts, pushed apart, stretch the bonds is
  // tried again with the bonds held firm (a medium ring folded onto itself
  // must bend and turn its ring, not widen it).
  constexpr int32_t kRuns = 4;
  constexpr double kBondSlack = 0.08;
  for (int32_t run = 0; run < kRuns; ++run) {
    const int32_t crowded = CountCrowdedPairs(atoms);
    if (crowded == 0) return;
    // Contacts pushed apart must not pull bonds far off their length; a
    // little they may, as crowding stretches them (tri-tert-butylmethane's
    // central bonds 0.1 A in MMFF94's minimum).
    const double bondsBefore = std::max(WorstBondError(atoms), kBondSlack);
    std::vector<Vector3> before;
    for (const AtomNode* atom : atoms) before.push_back(PositionOf(atom));
    bool helped = false;
    for (const bool firmBonds : {false, true}) {
      {
        // Rings pushed apart must turn about their single bonds, not about
        // a double bond between them.
        const DoubleBondHold hold(atoms, true);
        RelieveCrowdedContacts(atoms, firmBonds);
      }
      std::vector<BuiltGeometryFault> after = FindBuiltGeometryFaults(atoms);
      if (CountCrowdedPairs(atoms) < crowded && CountFaultyAtoms(after) <= CountFaultyAtoms(*faults) &&
          WorstBondError(atoms) <= bondsBefore) {
        *faults = std::move(after);
        helped = true;
        break;
      }
      for (size_t i = 0; i < atoms.size(); ++i) SetPosition(atoms[i], before[i]);
    }
    if (!helped) return;
  }
}

// A double bond the build left twisted (a medium ring closed over it, or
// the repair of a faulty build) is flattened by a clean-up that holds every
// double bond at its arrangement and keeps contacts firm; kept only when it
// leaves no more faulty atoms. Crowding is relieved after it, with the
// double bonds held.
void FlattenTwistedDoubleBonds(const std::vector<AtomNode*>& atoms, std::vector<BuiltGeometryFault>* faults) {
  std::vector<Vector3> before;
  for (const AtomNode* atom : atoms) before.push_back(PositionOf(atom));
  {
    const DoubleBondHold hold(atoms);
    if (!hold.AnyTwisted()) return;
    RelieveCrowdedContacts(atoms);
  }
  std::vector<BuiltGeometryFault> after = FindBuiltGeometryFaults(atoms);
  if (CountFaultyAtoms(after) > CountFaultyAtoms(*faults)) {
    for (size_t i = 0; i < atoms.size(); ++i) SetPosition(atoms[i], before[i]);
    return;
  }
  *faults = std::move(after);
}

// Pairs the relief left crowded are faults of the build like atoms on top
// of each other: the user is told of them rather than left with a contact
// no real conformer has.
void AddUnrelievedContacts(const std::vector<AtomNode*>& atoms, std::vector<BuiltGeometryFault>* faults) {
  for (const BuiltGeometryFault& contact : FindCrowdedContacts(atoms)) {
    bool named = false;
    for (const BuiltGeometryFault& f : *faults) named = named || (!f.bonded && f.a == contact.a && f.b == contact.b);
    if (!named) faults->push_back(contact);
  }
}

// A molecule built whole whose geometry came out wrong gets one clean-up of
// all its atoms together: the fragments and the chains between them were
// placed one after another, and the last ring bonds of fused and bridged
// systems can close far from their length. The clean-up is kept only when it
// leaves fewer faults than it found.
std::vector<BuiltGeometryFault> CheckAndRepairBuild(MoleculeNode* molecule) {
  std::vector<AtomNode*> atoms = VisibleAtomsUnder(molecule);
  std::vector<BuiltGeometryFault> faults = FindBuiltGeometryFaults(atoms);
  if (static_cast<int32_t>(atoms.size()) > kMaxCleanUpAtoms) return faults;
  for (const AtomNode* atom : atoms)
    if ((atom->flags & kAtomKeepPosition) != 0) return faults;
  auto positions = [&atoms]() {
    std::vector<Vector3> p;
    for (const AtomNode* atom : atoms) p.push_back(PositionOf(atom));
    return p;
  };
  auto moveTo = [&atoms](const std::vector<Vector3>& p) {
    for (size_t i = 0; i < atoms.size(); ++i) SetPosition(atoms[i], p[i]);
  };
  // Atoms put on top of each other across a chain (two hydroxyl hydrogens
  // of a sugar, the methyls of a 2,2'-dimethylbiphenyl built flat) are
  // first turned apart about single bonds, which bends nothing; a clean-up
  // of the whole molecule started from such a contact in the plane bends
  // the angles around it instead.
  if (!faults.empty()) {
    const std::vector<Vector3> before = positions();
    TurnCrowdedPairsApart(atoms);
    std::vector<BuiltGeometryFault> turned = FindBuiltGeometryFaults(atoms);
    if (CountFaultyAtoms(turned) < CountFaultyAtoms(faults)) faults = std::move(turned);
    else moveTo(before);
  }
  if (faults.empty()) {
    FlattenTwistedDoubleBonds(atoms, &faults);
    RelieveCrowding(atoms, &faults);
    AddUnrelievedContacts(atoms, &faults);
    return faults;
  }
  const std::vector<Vector3> built = positions();
  std::vector<Vector3> best = built;
  auto tryRepair = [&](auto repair) {
    moveTo(built);
    repair();
    std::vector<BuiltGeometryFault> after = FindBuiltGeometryFaults(atoms);
    if (CountFaultyAtoms(after) < CountFaultyAtoms(faults)) {
      faults = std::move(after);
      best = positions();
    }
  };
  tryRepair([&atoms]() { CleanUpFragment(atoms, true); });
  // Rings shut over long bonds are laid out afresh from their distances.
  constexpr size_t kMostReembedded = 200;
  if (!faults.empty() && atoms.size() <= kMostReembedded)
    tryRepair([&atoms]() {
      ReembedByDistanceErrors(atoms);
      CleanUpFragment(atoms, true);
    });
  moveTo(best);
  FlattenTwistedDoubleBonds(atoms, &faults);
  RelieveCrowding(atoms, &faults);
  AddUnrelievedContacts(atoms, &faults);
  return faults;
}

// The user is told which atoms are wrong, the worst first, at most eight,
// and no more than the reported text has room for beside the warning's own
// words (a longer text would be cut, and with it the words that say the
// coordinates are kept).
void ReportBuildFaults(std::vector<BuiltGeometryFault> faults) {
  auto badness = [](const BuiltGeometryFault& f) {
    return f.bonded ? std::fabs(f.distance - f.ideal) : 1.7 - f.distance;
  };
  std::stable_sort(faults.begin(), faults.end(),
                   [&badness](const BuiltGeometryFault& x, const BuiltGeometryFault& y) { return badness(x) > badness(y); });
  constexpr size_t kShown = 8;
  const size_t room = kMaxReportedText - (NumberedText(kWarnBuiltGeometryFaults, "").size() +
                                          NumberedText(kBuiltFaultMore, static_cast<int32_t>(faults.size())).size() + 2);
  std::string list;
  size_t shown = 0;
  for (; shown < faults.size() && shown < kShown; ++shown) {
    const BuiltGeometryFault& f = faults[shown];
    const std::string item = f.bonded
                                 ? NumberedText(kBuiltFaultBond, f.a->number + 1, f.b->number + 1, f.distance, f.ideal)
                                 : NumberedText(kBuiltFaultContact, f.a->number + 1, f.b->number + 1, f.distance);
    if (shown > 0 && list.size() + 2 + item.size() > room) break;
    if (!list.empty()) list += "; ";
    list += item;
  }
  if (faults.size() > shown) list += "; " + NumberedText(kBuiltFaultMore, static_cast<int32_t>(faults.size() - shown));
  ShowWarning(kWarnBuiltGeometryFaults, list.c_str());
}

}  // namespace

std::vector<BuiltGeometryFault> FindBuiltGeometryFaults(const std::vector<AtomNode*>& atoms) {
  constexpr double kBondTolerance = 0.2, kHeavyContact = 1.7, kMixedContact = 1.4, kHydrogenContact = 1.2;
  std::vector<BuiltGeometryFault> faults;
  std::unordered_set<const AtomNode*> inside(atoms.begin(), atoms.end());
  for (const AtomNode* a : atoms)
    for (int32_t i = 0; i < a->neighbourCount; ++i) {
      const AtomNode* b = a->neighbours[i];
      if (!IsCovalentOrder(a->bondOrders[i]) || inside.count(b) == 0 || !PrecedesInIdentityOrder(a, b)) continue;
      const double ideal = IdealBondLength(a, b), d = Distance(PositionOf(a), PositionOf(b));
      if (ideal > 0.0 && std::fabs(d - ideal) > kBondTolerance) faults.push_back({a, b, d, ideal, true});
    }
  // Pairs by a sweep along x.
  std::vector<const AtomNode*> sorted(atoms.begin(), atoms.end());
  std::sort(sorted.begin(), sorted.end(), [](const AtomNode* x, const AtomNode* y) { return x->point.x < y->point.x; });
  for (size_t i = 0; i < sorted.size(); ++i) {
    const AtomNode* a = sorted[i];
    for (size_t j = i + 1; j < sorted.size() && sorted[j]->point.x - a->point.x < kHeavyContact; ++j) {
      const AtomNode* b = sorted[j];
      const int32_t hydrogens = (a->element <= kHydrogen ? 1 : 0) + (b->element <= kHydrogen ? 1 : 0);
      const double limit = hydrogens == 0 ? kHeavyContact : hydrogens == 1 ? kMixedContact : kHydrogenContact;
      const double d = Distance(PositionOf(a), PositionOf(b));
      if (d >= limit) continue;
      bool bonded = false;
      for (int32_t k = 0; k < a->neighbourCount && !bonded; ++k) bonded = a->neighbours[k] == b;
      if (bonded) continue;
      const bool inOrder = PrecedesInIdentityOrder(a, b);
      faults.push_back({inOrder ? a : b, inOrder ? b : a, d, 0.0, false});
    }
  }
  return faults;
}

std::vector<BuiltGeometryFault> FindCrowdedContacts(const std::vector<AtomNode*>& atoms) {
  // A pair just inside its floor is crowded, not yet wrong.
  constexpr double kMargin = 0.1;
  std::vector<BuiltGeometryFault> contacts;
  for (const CrowdedPair& pair : CrowdedPairs(atoms)) {
    if (pair.depth <= kMargin) continue;
    const bool inOrder = PrecedesInIdentityOrder(pair.a, pair.b);
    contacts.push_back({inOrder ? pair.a : pair.b, inOrder ? pair.b : pair.a,
                        Distance(PositionOf(pair.a), PositionOf(pair.b)), 0.0, false});
  }
  return contacts;
}

int32_t CountFaultyAtoms(const std::vector<BuiltGeometryFault>& faults) {
  std::unordered_set<const AtomNode*> named;
  for (const BuiltGeometryFault& f : faults) {
    named.insert(f.a);
    named.insert(f.b);
  }
  return static_cast<int32_t>(named.size());
}

int32_t HydrogenValence(const AtomNode* atom) {
  const ElementRecord* element = GetElementRecord(atom->element);
  if (element == nullptr) return 0;
  const int32_t valence = element->maxValence;
  const int32_t q = atom->formalCharge;
  const int32_t electrons = element->valenceElectrons;
  // A charge takes electrons from or gives them to the octet: nitrogen and
  // oxygen gain a bond as cations and lose one as anions, carbon loses one
  // either way, boron and its like gain one as anions.
  if (q == 0 || electrons == 0) return valence;
  if (electrons >= 5) return valence + q;
  if (electrons == 4) return valence - std::abs(q);
  return valence - q;
}

void ClearBuilderAddedMarks(MoleculeNode* molecule) {
  for (AtomNode* atom : AtomsUnder(molecule)) atom->flags &= ~kAtomBuilderAdded;
}

void DeleteBuilderAddedAtoms(MoleculeNode* molecule) {
  std::vector<NodeRef> added;
  for (AtomNode* atom : AtomsUnder(molecule))
    if ((atom->flags & kAtomBuilderAdded) != 0) added.push_back(NodeRef(atom));
  for (const NodeRef& ref : added)
    if (AtomNode* atom = ref.Get<AtomNode>()) DeleteAtom(atom, true);
}

// An amino acid or nucleotide that still matches its template has the
// hydrogens the template gives it: its bonds carry the template's plain
// orders (an aromatic ring's included), so counting valences there would
// hang hydrogens on ring carbons and on a carboxylate's oxygen.
static bool HydrogensFromTemplate(const AtomNode* atom) {
  const TreeNode* parent = atom->parent;
  if (parent == nullptr || parent->kind != kResidueNodeType) return false;
  const auto* residue = static_cast<const ResidueNode*>(parent);
  return (residue->flags & kResidueModified) == 0 &&
         (residue->residueKind == kResidueAminoAcid || residue->residueKind == kResidueNucleotide);
}

void CompleteHydrogensForBuild(bool selectNew, MoleculeNode* molecule) {
  ChiralitySenses senses;
  for (AtomNode* atom : AtomsUnder(molecule)) {
    senses.Remember(atom);
    if (selectNew && !IsSelected(atom)) continue;
    if (HydrogensFromTemplate(atom)) continue;
    const int32_t missing = HydrogenValence(atom) - GetValenceSum(atom);
    for (int32_t i = 0; i < missing; ++i) {
      AtomNode* hydrogen = AddHydrogen(atom);
      if (selectNew) SelectInCurrentSelection(1, kSelectAtoms, 0, hydrogen);
      PlaceAtomForChirality(hydrogen, 0);
      hydrogen->flags |= kAtomBuilderAdded;
    }
  }
  senses.Restore(molecule);
}

void AddHydrogensToMolecule(MoleculeNode* molecule, int32_t* count, bool selectedOnly) {
  ChiralitySenses senses;
  std::vector<AtomNode*> added;
  for (AtomNode* atom : AtomsUnder(molecule)) {
    senses.Remember(atom);
    if (selectedOnly && !IsSelected(atom)) continue;
    if (HydrogensFromTemplate(atom)) continue;
    const int32_t missing = std::max(0, HydrogenValence(atom) - GetValenceSum(atom));
    for (int32_t i = 0; i < missing; ++i) added.insert(added.begin(), AddHydrogen(atom));
    *count += missing;
  }
  if (*count > 0) {
    ShowStatusText(kStatusHydrogensAdded, *count, *count != 1 ? 's' : ' ');
    const uint32_t stamp = NewWalkStamp();
    for (AtomNode* hydrogen : added) {
      PlaceAddedAtom(hydrogen, stamp);
      MarkNodesForProjection(hydrogen, false);
    }
    senses.Restore(molecule);
  } else {
    ShowStatusText(kStatusNoHydrogensMissing);
  }
}

void ModelBuildCommand() {
  WaitCursor cursor;
  CancellableBuild cancellable;
  const int32_t selected = GetCurrentSelection() != nullptr ? CountSelectedAtoms(false) : 0;
  std::vector<MoleculeNode*> toBuild;
  for (MoleculeNode* molecule : Molecules()) {
    bool holdsSelected = false;
    for (AtomNode* atom : AtomsUnder(molecule)) {
      if (selected == 0) {
        atom->flags &= ~kAtomKeepPosition;
      } else if (IsSelected(atom)) {
        atom->flags &= ~kAtomKeepPosition;
        holdsSelected = true;
      } else {
        atom->flags |= kAtomKeepPosition;
      }
    }
    if (selected == 0 || holdsSelected) toBuild.push_back(molecule);
  }
  BuildCheckpoint checkpoint;
  int32_t moved = 0;
  std::vector<BuiltGeometryFault> faults;
  const bool completeHydrogens = !ExplicitHydrogens();
  {
    ErrorFrame frame;
    try {
      for (MoleculeNode* molecule : toBuild) {
        ClearBuilderAddedMarks(molecule);
        if (completeHydrogens) CompleteHydrogensForBuild(selected > 0, molecule);
        moved += BuildMoleculeModel(molecule);
        const std::vector<BuiltGeometryFault> found = CheckAndRepairBuild(molecule);
        faults.insert(faults.end(), found.begin(), found.end());
        MarkNodesForProjection(molecule, false);
      }
    } catch (const NumberedError&) {
      // Nothing of the build stays: the added hydrogens go, every atom goes
      // back, the constraints are as they were.
      checkpoint.Restore();
      faults.clear();
    }
    for (MoleculeNode* molecule : Molecules()) {
      ClearBuilderAddedMarks(molecule);
      for (AtomNode* atom : AtomsUnder(molecule)) atom->flags &= ~kAtomKeepPosition;
    }
    PopErrorFrame(0);
  }
  NotifySelectionChanged(0);
  AssignAtomTypes(selected == 0 ? static_cast<TreeNode*>(GetWorkspace()) : GetCurrentSelection(), false);
  AddChangeFlags(kChangePositions | kChangeBonds | kChangeAtomCount, 1);
  BuildViewRole().Get().ScaleToFit(kFitApplyWithDepth);
  RequestRedraw();
  if (faults.empty()) {
    ShowStatusText(kStatusModelBuilt, moved);
  } else {
    ShowStatusText(kStatusModelBuiltWithFaults, moved, CountFaultyAtoms(faults));
    ReportBuildFaults(faults);
  }
}

void AddHydrogensCommand() {
  WaitCursor cursor;
  int32_t count = 0;
  WorkspaceNode* workspace = GetWorkspace();
  for (AtomNode* atom : AtomsUnder(workspace)) atom->flags |= kAtomKeepPosition;
  ErrorFrame frame;
  try {
    if (GetCurrentSelection() == nullptr || CountSelectedAtoms(false) == 0) {
      for (MoleculeNode* molecule : Molecules()) AddHydrogensToMolecule(molecule, &count, false);
    } else {
      std::unordered_set<const MoleculeNode*> done;
      std::vector<MoleculeNode*> chosen;
      for (AtomNode* atom : AtomsUnder(workspace)) {
        if (!IsSelected(atom)) continue;
        auto* molecule = FindAncestorAs<MoleculeNode>(atom, kMoleculeNodeType);
        if (molecule != nullptr && done.insert(molecule).second) chosen.push_back(molecule);
      }
      for (MoleculeNode* molecule : chosen) AddHydrogensToMolecule(molecule, &count, true);
    }
  } catch (const NumberedError&) {
  }
  for (AtomNode* atom : AtomsUnder(workspace)) atom->flags &= ~kAtomKeepPosition;
  BuildViewRole().Get().ScaleToFit(kFitApplyWithDepth);
  AddChangeFlags(kChangePositions | kChangeBonds | kChangeAtomCount, 1);
  RequestRedraw();
  PopErrorFrame(0);
}

int32_t BondOrderFromDistance(int32_t z1, int32_t z2, double d) {
  if (z1 == kHydrogen && z2 == kHydrogen) return d < 1.0 ? kBondSingle : kNoBond;
  if (z1 == kHydrogen || z2 == kHydrogen) return d < 1.6 ? kBondSingle : kNoBond;
  BondRadii r1, r2;
  if (RadiiOf(z1, &r1) && RadiiOf(z2, &r2)) {
    if (d < r1.triple + r2.triple) return kBondTriple;
    if (d < r1.doubled + r2.doubled) return kBondDouble;
    if (d < r1.aromatic + r2.aromatic) return kBondAromatic;
    if (z1 == kSilicon && z2 == kSilicon) return d < 2.4 ? kBondSingle : kNoBond;
    if (z1 == kSilicon || z2 == kSilicon) return d < 2.0 ? kBondSingle : kNoBond;
    return d < 1.7 ? kBondSingle : kNoBond;
  }
  if (IsOxygenPhosphorusSulfur(z1) || IsOxygenPhosphorusSulfur(z2)) {
    if ((z1 == kOxygen || z2 == kOxygen) && d < 1.345) return kBondDouble;
    const bool heavy1 = z1 == kPhosphorus || z1 == kSulfur, heavy2 = z2 == kPhosphorus || z2 == kSulfur;
    if (heavy1 && heavy2 && d < 1.97) return kBondDouble;
    return d < 2.2 ? kBondSingle : kNoBond;
  }
  if (z1 < kNeon && z2 < kNeon) return d < 1.7 ? kBondSingle : kNoBond;
  if (z1 < kNeon || z2 < kNeon) return d < 2.0 ? kBondSingle : kNoBond;
  if (z1 > kNeon && z2 > kNeon) return d < 2.4 ? kBondSingle : kNoBond;
  return kNoBond;
}

void PerceiveBondsFromDistances() {
  WaitCursor cursor;
  CancellableBuild cancellable;
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return;
  // Hidden united-atom hydrogens belong to their carbons and keep their bond.
  std::vector<AtomNode*> atoms;
  for (AtomNode* atom : AtomsUnder(workspace))
    if (!IsHiddenUnitedHydrogen(atom)) atoms.push_back(atom);
  // Everything is worked out before anything changes, so that a cancel leaves
  // the bonds as they were.
  std::vector<NewBond> bonds = FindBondsByDistance(atoms);
  std::unordered_map<const AtomNode*, std::vector<const AtomNode*>> before;
  for (AtomNode* atom : atoms) before[atom] = NeighbourSet(atom);

  for (TreeNode* n = workspace->firstChild; n != nullptr;) {
    TreeNode* next = n->nextSibling;
    if (n->kind == kAromaticRingNodeType) FreeNode(n);
    n = next;
  }
  MergeJoinedMolecules(bonds);
  for (AtomNode* atom : atoms) {
    RewriteNeighbours(atom, [](AtomNode* n) { return IsHiddenUnitedHydrogen(n) ? n : nullptr; });
    atom->flags &= ~kAtomBondChanged;
  }
  bool tooMany = false;
  for (const NewBond& bond : bonds) {
    AtomNode* a = bond.second;
    AtomNode* b = bond.first;
    if (a->neighbourCount >= kMaxNeighbours || b->neighbourCount >= kMaxNeighbours) {
      tooMany = true;
      continue;
    }
    a->neighbours[a->neighbourCount] = b;
    a->bondOrders[a->neighbourCount++] = static_cast<uint8_t>(bond.order);
    b->neighbours[b->neighbourCount] = a;
    b->bondOrders[b->neighbourCount++] = static_cast<uint8_t>(bond.order);
  }
  if (tooMany) ShowWarning(kTooManyNeighboursMessage, kMaxNeighbours);
  // Chirality constraints stay where the centre kept its neighbours.
  std::vector<ConstraintRecord*> stale;
  for (TreeNode* n = GetConstraintRoot()->firstChild; n != nullptr; n = n->nextSibling) {
    auto* record = static_cast<ConstraintRecord*>(n);
    if (n->kind != kConstraintNodeType || record->type != kChiralityConstraint) continue;
    auto it = before.find(record->atoms[0]);
    if (it != before.end() && it->second != NeighbourSet(record->atoms[0])) stale.push_back(record);
  }
  for (ConstraintRecord* record : stale) DeleteConstraint(record);
  RebuildMolecules(workspace);
  UpdateAllCentresOfMass();
  AddChangeFlags(kChangeBonds | kChangeCoordination | kChangeMoleculeCount | kChangeChirality, 1);
  NotifySelectionChanged(0);
  BuildViewRole().Get().ScaleToFit(kFitApplyWithDepth);
  RequestRedraw();
}

}  // namespace building
