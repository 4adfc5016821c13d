#include "building/hydrogen_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "building/geometry.h"
#include "building/residues.h"
#include "core/atoms_bonds.h"
#include "core/structure_helpers.h"

namespace building {

namespace {

using build_geometry::kDegree;
using build_geometry::kPi;
constexpr double kTetrahedralAngle = 109.4712206 * kDegree;
constexpr double kHalfTetrahedralAngle = 54.7356103 * kDegree;
// A hydrogen on one placed neighbour whose angle there is this wide or wider
// lies in that neighbour's plane (an amide or guanidinium NH2), else it turns.
constexpr double kPlanarAngle = 115.0 * kDegree;
constexpr double kTurnStep = 10.0 * kDegree;
// A turned hydrogen leaves the template's torsion only for a clearly better place.
constexpr double kTurnGain = 0.05;

// Clash and hydrogen-bond terms of a hydrogen's place (lower is better), as
// crystal waters' hydrogens are turned by the PDB reader: hydrogens nearer
// than 2.0 A to another hydrogen, 2.5 A to a heavy atom or 3.0 A to a metal
// cost; a polar hydrogen 1.5-2.5 A from an acceptor gains.
constexpr double kClash = 10.0;
constexpr double kHydrogenFloor = 2.0;
constexpr double kHeavyFloor = 2.5;
constexpr double kMetalFloor = 3.0;
constexpr double kAcceptorFloor = 1.5;
constexpr double kAcceptorReach = 2.5;
constexpr double kBestAcceptor = 1.95;

// An atom moved here is drawn anew.
void SetHydrogenPoint(AtomNode* atom, const Vector3& p) {
  build_geometry::SetPosition(atom, p);
  atom->point.colourWord |= kProjectAgain;
}

// A unit vector at right angles to v.
Vector3 Perpendicular(const Vector3& v) {
  const Vector3 helper = std::fabs(v.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
  return NormalizeVector(CrossProduct(v, helper));
}

// The point at distance r from a, at angle theta to k (k-a-X) and torsion tau
// about a-k measured from `reference` (X-a-k-reference).
Vector3 AtTorsion(const Vector3& a, const Vector3& k, const Vector3& reference, double r, double theta, double tau) {
  const Vector3 m = NormalizeVector(SubtractVectors(a, k));
  Vector3 n = CrossProduct(SubtractVectors(k, reference), m);
  if (VectorLength(n) < 1e-5) n = Perpendicular(m);
  n = NormalizeVector(n);
  const Vector3 side = CrossProduct(n, m);
  const Vector3 dir = AddVectors(ScaleVector(m, -std::cos(theta)),
                                 ScaleVector(AddVectors(ScaleVector(side, std::cos(tau)), ScaleVector(n, std::sin(tau))),
                                             std::sin(theta)));
  return AddVectors(a, ScaleVector(NormalizeVector(dir), r));
}

// The direction from a tetrahedral centre to its fourth neighbour, given the
// unit directions to the other three: the one whose three angles to them
// come nearest 109.5 degrees (least squares). Opposite the sum of the three
// at first, then moved down the slope of the squared deviations: where a
// file's centre is strained (an N-CA-C of 120 degrees) the opposite of the
// sum would leave one angle 9 degrees off where all three can be 4 off.
Vector3 TetrahedralFourth(const std::vector<Vector3>& unit) {
  Vector3 sum = AddVectors(AddVectors(unit[0], unit[1]), unit[2]);
  if (VectorLength(sum) < 1e-3) sum = CrossProduct(SubtractVectors(unit[1], unit[0]), SubtractVectors(unit[2], unit[0]));
  Vector3 h = NormalizeVector(ScaleVector(sum, -1.0));
  for (int step = 0; step < 200; ++step) {
    Vector3 gradient{0, 0, 0};
    for (const Vector3& u : unit) {
      const double c = std::max(-0.999999, std::min(0.999999, DotProduct(h, u)));
      const double deviation = std::acos(c) - kTetrahedralAngle;
      gradient = AddVectors(gradient, ScaleVector(u, -2.0 * deviation / std::sqrt(1.0 - c * c)));
    }
    // Along the sphere only.
    gradient = SubtractVectors(gradient, ScaleVector(h, DotProduct(gradient, h)));
    if (VectorLength(gradient) < 1e-7) break;
    h = NormalizeVector(SubtractVectors(h, ScaleVector(gradient, 0.1)));
  }
  return h;
}

struct Group {
  AtomNode* heavy = nullptr;
  std::vector<const AddedHydrogen*> hydrogens;
};

class Placer {
 public:
  Placer(const std::function<bool(const AtomNode*)>& isPlaced, const AtomSurroundings* around)
      : isPlaced_(isPlaced), around_(around) {}

  // Places the group's hydrogens; they then count as placed for the groups after it.
  bool Place(const Group& g) {
    if (!PlaceGroup(g)) return false;
    for (const AddedHydrogen* h : g.hydrogens) done_.push_back(h->atom);
    return true;
  }

 private:
  bool Placed(const AtomNode* x) const {
    return isPlaced_(x) || std::find(done_.begin(), done_.end(), x) != done_.end();
  }

  bool PlaceGroup(const Group& g) {
    AtomNode* a = g.heavy;
    if (!Placed(a)) return false;
    const bool dative = a->element == 7 || a->element == 8;
    std::vector<AtomNode*> known;
    for (int i = 0; i < a->neighbourCount; ++i) {
      AtomNode* n = a->neighbours[i];
      if (!IsCovalentOrder(a->bondOrders[i])) continue;
      if (std::any_of(g.hydrogens.begin(), g.hydrogens.end(), [n](const AddedHydrogen* h) { return h->atom == n; }))
        continue;
      if (dative && IsMetalElement(n->element)) continue;
      if (!Placed(n)) return false;
      known.push_back(n);
    }
    if (known.empty() || known.size() > 3) return false;
    const size_t total = known.size() + g.hydrogens.size();
    const Vector3 centre = build_geometry::PositionOf(a);
    std::vector<Vector3> unit;
    for (AtomNode* n : known) unit.push_back(NormalizeVector(SubtractVectors(build_geometry::PositionOf(n), centre)));
    std::vector<Vector3> places;  // unit directions
    if (known.size() == 3 && total == 4) {
      places.push_back(TetrahedralFourth(unit));
    } else if (known.size() == 2 && total == 4) {
      Vector3 sum = AddVectors(unit[0], unit[1]);
      const Vector3 s = VectorLength(sum) < 1e-3 ? Perpendicular(unit[0]) : NormalizeVector(ScaleVector(sum, -1.0));
      Vector3 n = CrossProduct(unit[0], unit[1]);
      n = VectorLength(n) < 1e-3 ? NormalizeVector(CrossProduct(s, unit[0])) : NormalizeVector(n);
      for (double sign : {1.0, -1.0})
        places.push_back(NormalizeVector(AddVectors(ScaleVector(s, std::cos(kHalfTetrahedralAngle)),
                                                    ScaleVector(n, sign * std::sin(kHalfTetrahedralAngle)))));
    } else if (known.size() == 2 && total == 3) {
      const Vector3 sum = AddVectors(unit[0], unit[1]);
      places.push_back(VectorLength(sum) < 1e-3 ? Perpendicular(unit[0]) : NormalizeVector(ScaleVector(sum, -1.0)));
    } else if (known.size() == 1) {
      return Turn(g, known[0]);
    } else {
      return false;
    }
    Assign(g, places, centre);
    return true;
  }

  // Gives each hydrogen of the group one of the directions: the one nearest
  // where the template would put it, over all ways of pairing them.
  void Assign(const Group& g, const std::vector<Vector3>& directions, const Vector3& centre) {
    const std::vector<size_t> order = Pairing(g, directions, centre);
    for (size_t i = 0; i < g.hydrogens.size(); ++i) {
      const AddedHydrogen* h = g.hydrogens[i];
      SetHydrogenPoint(h->atom, AddVectors(centre, ScaleVector(directions[order[i]], h->length)));
    }
  }

  std::vector<size_t> Pairing(const Group& g, const std::vector<Vector3>& directions, const Vector3& centre) const {
    std::vector<size_t> slots(directions.size());
    std::iota(slots.begin(), slots.end(), 0);
    std::vector<size_t> best(slots.begin(), slots.begin() + static_cast<long>(g.hydrogens.size()));
    double bestCost = std::numeric_limits<double>::max();
    do {
      double cost = 0.0;
      for (size_t i = 0; i < g.hydrogens.size(); ++i) {
        const AddedHydrogen* h = g.hydrogens[i];
        if (!h->hasHint) continue;
        const Vector3 p = AddVectors(centre, ScaleVector(directions[slots[i]], h->length));
        cost += SquaredDistance(p, h->hint);
      }
      if (cost < bestCost - 1e-9) {
        bestCost = cost;
        best.assign(slots.begin(), slots.begin() + static_cast<long>(g.hydrogens.size()));
      }
    } while (std::next_permutation(slots.begin(), slots.end()));
    return best;
  }

  // Hydrogens on an atom with one placed neighbour k: at their angle to k,
  // spread evenly about the bond (three at 120 degrees, two at 180 in the
  // plane of k's neighbours when the angle is trigonal, one alone), turned
  // to the torsion where they fit best.
  bool Turn(const Group& g, AtomNode* k) {
    AtomNode* a = g.heavy;
    const Vector3 centre = build_geometry::PositionOf(a), kp = build_geometry::PositionOf(k);
    AtomNode* reference = nullptr;
    for (int i = 0; i < k->neighbourCount && reference == nullptr; ++i) {
      AtomNode* r = k->neighbours[i];
      if (r != a && IsCovalentOrder(k->bondOrders[i]) && Placed(r)) reference = r;
    }
    const Vector3 rp =
        reference != nullptr ? build_geometry::PositionOf(reference) : AddVectors(kp, Perpendicular(SubtractVectors(centre, kp)));
    const size_t count = g.hydrogens.size();
    double theta = g.hydrogens[0]->anglePartner == k ? g.hydrogens[0]->angle : 0.0;
    const bool planar = theta >= kPlanarAngle || (theta <= 0.0 && count == 2);
    if (theta <= 0.0) theta = planar ? 120.0 * kDegree : a->element == 16 ? 96.0 * kDegree
                                                      : a->element == 8 ? 108.5 * kDegree : kTetrahedralAngle;
    const size_t slots = planar ? 2 : count == 1 ? 1 : 3;
    const double spread = 2.0 * kPi / static_cast<double>(slots);
    const bool polar = a->element == 7 || a->element == 8 || a->element == 16;
    // The torsions tried: the template's first (a methyl stays staggered
    // where nothing crowds it), then steps around the period; a planar pair
    // keeps the plane.
    std::vector<double> starts;
    double hinted = 0.0;
    for (const AddedHydrogen* h : g.hydrogens)
      if (h->hasHint) {
        hinted = TorsionAngle(h->hint, centre, kp, rp);
        break;
      }
    if (planar) {
      starts = {0.0, kPi};
    } else {
      starts.push_back(hinted);
      for (double t = kTurnStep; t < spread - 1e-9; t += kTurnStep) starts.push_back(hinted + t);
    }
    std::vector<Vector3> around = Around(centre, a, g);
    double bestScore = std::numeric_limits<double>::max();
    std::vector<Vector3> bestPlaces;
    for (size_t s = 0; s < starts.size(); ++s) {
      std::vector<Vector3> directions;
      for (size_t i = 0; i < slots; ++i) {
        const Vector3 p = AtTorsion(centre, kp, rp, 1.0, theta, starts[s] + spread * static_cast<double>(i));
        directions.push_back(SubtractVectors(p, centre));
      }
      const std::vector<size_t> order = Pairing(g, directions, centre);
      std::vector<Vector3> placesNow;
      double score = 0.0;
      for (size_t i = 0; i < count; ++i) {
        const Vector3 p = AddVectors(centre, ScaleVector(directions[order[i]], g.hydrogens[i]->length));
        placesNow.push_back(p);
        score += Score(p, around, polar);
      }
      if (planar || s == 0 ? score < bestScore : score < bestScore - kTurnGain) {
        bestScore = score;
        bestPlaces = placesNow;
      }
    }
    for (size_t i = 0; i < count; ++i) SetHydrogenPoint(g.hydrogens[i]->atom, bestPlaces[i]);
    return true;
  }

  // The placed atoms near the centre other than it and the group's own hydrogens.
  std::vector<Vector3> Around(const Vector3& centre, const AtomNode* a, const Group& g) {
    std::vector<Vector3> points;
    kinds_.clear();
    std::unordered_set<const AtomNode*> taken;
    auto take = [&](AtomNode* x) {
      if (x == a || !Placed(x) || !taken.insert(x).second) return;
      for (const AddedHydrogen* h : g.hydrogens)
        if (h->atom == x) return;
      if (Distance(build_geometry::PositionOf(x), centre) > kSurroundingsReach) return;
      points.push_back(build_geometry::PositionOf(x));
      kinds_.push_back(x->element == 1 ? 'h' : IsMetalElement(x->element) ? 'm' : IsHydrogenBondAcceptor(x) ? 'a' : 'x');
    };
    if (around_ != nullptr) {
      around_->ForEachNear(centre, kSurroundingsReach, take);
      // Placed in this call, or atoms of the residue placed with it, not yet among them.
      for (AtomNode* x : done_) take(x);
      if (ResidueNode* residue = ResidueOf(const_cast<AtomNode*>(a)))
        for (TreeNode* c = residue->firstChild; c != nullptr; c = c->nextSibling)
          if (c->kind == kAtomNodeType) take(static_cast<AtomNode*>(c));
    } else {
      // The atoms of the heavy atom's residue and of the residues next to it.
      ResidueNode* residue = ResidueOf(const_cast<AtomNode*>(a));
      std::vector<TreeNode*> owners;
      if (residue != nullptr) {
        owners.push_back(residue);
        if (ResidueNode* p = PreviousResidueOf(residue)) owners.push_back(p);
        if (ResidueNode* n = NextResidueOf(residue)) owners.push_back(n);
      } else if (a->parent != nullptr) {
        owners.push_back(a->parent);
      }
      for (TreeNode* owner : owners)
        for (TreeNode* c = owner->firstChild; c != nullptr; c = c->nextSibling)
          if (c->kind == kAtomNodeType) take(static_cast<AtomNode*>(c));
    }
    return points;
  }

  double Score(const Vector3& h, const std::vector<Vector3>& around, bool polar) const {
    double score = 0.0;
    for (size_t i = 0; i < around.size(); ++i) {
      const double d = Distance(h, around[i]);
      const char kind = kinds_[i];
      if (kind == 'h') {
        if (d < kHydrogenFloor) score += kClash * (kHydrogenFloor - d) * (kHydrogenFloor - d);
      } else if (kind == 'm') {
        if (d < kMetalFloor) score += kClash * (kMetalFloor - d) * (kMetalFloor - d);
      } else if (polar && kind == 'a') {
        if (d < kAcceptorFloor) score += kClash * (kAcceptorFloor - d) * (kAcceptorFloor - d);
        else if (d < kAcceptorReach) score -= 1.0 - std::fabs(d - kBestAcceptor) / (kAcceptorReach - kBestAcceptor);
      } else if (d < kHeavyFloor) {
        score += kClash * (kHeavyFloor - d) * (kHeavyFloor - d);
      }
    }
    return score;
  }

  const std::function<bool(const AtomNode*)>& isPlaced_;
  const AtomSurroundings* around_;
  std::vector<AtomNode*> done_;
  std::vector<char> kinds_;
};

}  // namespace

bool IsHydrogenBondAcceptor(const AtomNode* atom) {
  if (atom->element == 8) return true;
  if (atom->element != 7) return false;
  int heavy = 0;
  for (int i = 0; i < atom->neighbourCount; ++i) {
    if (!IsCovalentOrder(atom->bondOrders[i])) continue;
    if (atom->neighbours[i]->element == 1) return false;
    ++heavy;
  }
  return heavy < 3;
}

AtomSurroundings::Key AtomSurroundings::KeyOf(const Vector3& p) {
  return {static_cast<int32_t>(std::floor(p.x / kSurroundingsReach)),
          static_cast<int32_t>(std::floor(p.y / kSurroundingsReach)),
          static_cast<int32_t>(std::floor(p.z / kSurroundingsReach))};
}

void AtomSurroundings::Collect(TreeNode* node, std::vector<AtomNode*>* atoms, std::vector<Key>* keys) {
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    PrefetchNodesAhead(child);
    if (child->kind == kAtomNodeType) {
      auto* atom = static_cast<AtomNode*>(child);
      atoms->push_back(atom);
      keys->push_back(KeyOf(build_geometry::PositionOf(atom)));
    } else if (child->kind == kMoleculeNodeType || child->kind == kResidueNodeType) {
      Collect(child, atoms, keys);
    }
  }
}

AtomSurroundings::AtomSurroundings(TreeNode* node) {
  std::vector<AtomNode*> atoms;
  // Each atom's cell is worked out once.
  std::vector<Key> keys;
  if (node != nullptr) Collect(node, &atoms, &keys);
  Hold(atoms, keys);
}

AtomSurroundings::AtomSurroundings(const std::vector<AtomNode*>& atoms) {
  std::vector<Key> keys;
  keys.reserve(atoms.size());
  for (const AtomNode* atom : atoms) keys.push_back(KeyOf(build_geometry::PositionOf(atom)));
  Hold(atoms, keys);
}

void AtomSurroundings::Hold(const std::vector<AtomNode*>& atoms, const std::vector<Key>& keys) {
  // The array covers the cells of the atoms and one cell around them, where
  // the atoms added later mostly go.
  bool any = false;
  int64_t low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  for (const Key& k : keys) {
    const int64_t c[3] = {k.x, k.y, k.z};
    for (int i = 0; i < 3; ++i) {
      low[i] = any ? std::min(low[i], c[i]) : c[i];
      high[i] = any ? std::max(high[i], c[i]) : c[i];
    }
    any = true;
  }
  if (any) {
    double cells = 1.0;
    for (int i = 0; i < 3; ++i) cells *= static_cast<double>(high[i] - low[i] + 3);
    const double most = 8.0 * static_cast<double>(atoms.size()) + 4096.0;
    constexpr int64_t kLimit = std::numeric_limits<int32_t>::max() / 2;
    if (cells <= most && low[0] > -kLimit && low[1] > -kLimit && low[2] > -kLimit && high[0] < kLimit &&
        high[1] < kLimit && high[2] < kLimit) {
      low_ = {static_cast<int32_t>(low[0] - 1), static_cast<int32_t>(low[1] - 1), static_cast<int32_t>(low[2] - 1)};
      for (int i = 0; i < 3; ++i) size_[i] = high[i] - low[i] + 3;
      head_.assign(static_cast<size_t>(size_[0] * size_[1] * size_[2]), -1);
      tail_.assign(head_.size(), -1);
    }
  }
  held_.reserve(atoms.size());
  next_.reserve(atoms.size());
  for (size_t i = 0; i < atoms.size(); ++i) AddAt(atoms[i], keys[i]);
}

int64_t AtomSurroundings::CellIndex(const Key& k) const {
  const int64_t x = int64_t{k.x} - low_.x, y = int64_t{k.y} - low_.y, z = int64_t{k.z} - low_.z;
  if (x < 0 || y < 0 || z < 0 || x >= size_[0] || y >= size_[1] || z >= size_[2]) return -1;
  return (x * size_[1] + y) * size_[2] + z;
}

void AtomSurroundings::Add(AtomNode* atom) { AddAt(atom, KeyOf(build_geometry::PositionOf(atom))); }

void AtomSurroundings::Append(int32_t& head, int32_t& tail, int32_t entry) {
  if (tail < 0) head = entry;
  else next_[static_cast<size_t>(tail)] = entry;
  tail = entry;
}

namespace {

size_t SlotHash(int32_t x, int32_t y, int32_t z) {
  uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(x)) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(y)) * 0xC2B2AE3D27D4EB4Full;
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(z)) * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<size_t>(h ^ (h >> 32));
}

}  // namespace

const AtomSurroundings::Slot* AtomSurroundings::TableSlot(const Key& k) const {
  if (table_.empty()) return nullptr;
  const size_t mask = table_.size() - 1;
  for (size_t i = SlotHash(k.x, k.y, k.z) & mask;; i = (i + 1) & mask) {
    const Slot& slot = table_[i];
    if (slot.head < 0) return nullptr;
    if (slot.key == k) return &slot;
  }
}

AtomSurroundings::Slot* AtomSurroundings::AddTableSlot(const Key& k) {
  if (2 * (tableUsed_ + 1) > table_.size()) {
    std::vector<Slot> old;
    old.swap(table_);
    table_.assign(std::max<size_t>(64, 2 * old.size()), Slot{});
    const size_t mask = table_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.head < 0) continue;
      size_t i = SlotHash(slot.key.x, slot.key.y, slot.key.z) & mask;
      while (table_[i].head >= 0) i = (i + 1) & mask;
      table_[i] = slot;
    }
  }
  const size_t mask = table_.size() - 1;
  size_t i = SlotHash(k.x, k.y, k.z) & mask;
  for (; table_[i].head >= 0; i = (i + 1) & mask)
    if (table_[i].key == k) return &table_[i];
  ++tableUsed_;
  table_[i].key = k;
  return &table_[i];
}

void AtomSurroundings::AddAt(AtomNode* atom, const Key& k) {
  const int64_t cell = CellIndex(k);
  const auto entry = static_cast<int32_t>(held_.size());
  held_.push_back(atom);
  next_.push_back(-1);
  if (cell < 0) {
    Slot* slot = AddTableSlot(k);
    Append(slot->head, slot->tail, entry);
  } else {
    const auto c = static_cast<size_t>(cell);
    Append(head_[c], tail_[c], entry);
  }
}

void AtomSurroundings::ForEachNear(const Vector3& p, double reach, const std::function<void(AtomNode*)>& f) const {
  const Key c = KeyOf(p);
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) {
        const Key k{c.x + dx, c.y + dy, c.z + dz};
        const int64_t cell = CellIndex(k);
        int32_t first = -1;
        if (cell >= 0) {
          first = head_[static_cast<size_t>(cell)];
        } else if (const Slot* slot = TableSlot(k)) {
          first = slot->head;
        }
        for (int32_t e = first; e >= 0; e = next_[static_cast<size_t>(e)]) {
          AtomNode* atom = held_[static_cast<size_t>(e)];
          if (Distance(build_geometry::PositionOf(atom), p) <= reach) f(atom);
        }
      }
}

std::vector<AtomNode*> PlaceHydrogensByNeighbours(const std::vector<AddedHydrogen>& hydrogens,
                                                  const std::function<bool(const AtomNode*)>& isPlaced,
                                                  const AtomSurroundings* around) {
  std::vector<Group> groups;
  for (const AddedHydrogen& h : hydrogens) {
    if (h.atom == nullptr) continue;
    if (h.centre == nullptr && (h.atom->neighbourCount != 1 || !IsCovalentOrder(h.atom->bondOrders[0]))) continue;
    AtomNode* heavy = h.centre != nullptr ? h.centre : h.atom->neighbours[0];
    auto found = std::find_if(groups.begin(), groups.end(), [heavy](const Group& g) { return g.heavy == heavy; });
    if (found == groups.end()) {
      groups.push_back({heavy, {}});
      found = groups.end() - 1;
    }
    found->hydrogens.push_back(&h);
  }
  Placer placer(isPlaced, around);
  std::vector<AtomNode*> placed;
  for (const Group& g : groups) {
    if (!placer.Place(g)) continue;
    for (const AddedHydrogen* h : g.hydrogens) placed.push_back(h->atom);
  }
  return placed;
}

}  // namespace building
