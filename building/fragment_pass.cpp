#include "building/fragment_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "building/atom_placement.h"
#include "building/bond_graph.h"
#include "building/build_progress.h"
#include "building/angle_rules.h"
#include "building/build_targets.h"
#include "building/chair_flips.h"
#include "building/chirality_constraints.h"
#include "building/cleanup_minimisation.h"
#include "building/constraints.h"
#include "building/distance_geometry.h"
#include "building/geometry.h"
#include "building/ring_conformations.h"
#include "building/stereochemistry.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

namespace building {

using namespace build_geometry;

namespace {

constexpr double kSnapTolerance = 0.0017453292519943296;  // 0.1 degree
constexpr double kHalfTetrahedral = 0.9553166181245093;
constexpr int32_t kMeasuredLevel = 3;
constexpr int32_t kElementCarbon = 6;

using Fragment = std::vector<AtomNode*>;

bool IsCrowded(int32_t code) {
  return code == kGeometryBipyramidal || code == kGeometryOctahedral || code == kGeometryCrowded;
}

std::vector<AtomNode*> CovalentNeighbourList(const AtomNode* atom) {
  std::vector<AtomNode*> neighbours;
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (IsCovalentOrder(atom->bondOrders[i])) neighbours.push_back(atom->neighbours[i]);
  return neighbours;
}

double Snap(double value, std::initializer_list<double> degrees) {
  const double size = std::fabs(value);
  for (double d : degrees) {
    const double listed = d * kDegree;
    if (std::fabs(size - listed) < kSnapTolerance) return value < 0.0 ? -listed : listed;
  }
  return value;
}

void Measured(int32_t sublevel, uint32_t type, double value, AtomNode* a, AtomNode* b, AtomNode* c = nullptr,
              AtomNode* d = nullptr) {
  CreateConstraint(kMeasuredLevel, sublevel, type, kConstraintTemporary, RealConstraintValue(value), a, b, c, d);
}

double MeasuredAngle(const AtomNode* a, const AtomNode* centre, const AtomNode* c) {
  return SnapAngle(BondAngle(PositionOf(a), PositionOf(centre), PositionOf(c)));
}

double MeasuredTorsion(const AtomNode* a, const AtomNode* b, const AtomNode* c, const AtomNode* d) {
  return SnapTorsion(TorsionAngle(PositionOf(a), PositionOf(b), PositionOf(c), PositionOf(d)));
}

class FragmentPass {
 public:
  explicit FragmentPass(MoleculeNode* molecule) : molecule_(molecule), records_(GetRingClosureRecords()) {
    records_.clear();
  }
  ~FragmentPass() { records_.clear(); }

  void Run() {
    ShowStatusText(kStatusFragmentSearch);
    Collect();
    bool anyFree = false;
    for (const Fragment& f : fragments_) {
      const int32_t kept = KeptCount(f);
      if (kept != 0 && kept != static_cast<int32_t>(f.size())) RaiseError(kErrFragmentPartlyKept);
      if (kept == 0) anyFree = true;
    }
    if (!anyFree) return;
    for (size_t e = 0; e < fragments_.size(); ++e) {
      const Fragment& fragment = fragments_[e];
      const int32_t number = static_cast<int32_t>(e) + 1;
      if (KeptCount(fragment) == static_cast<int32_t>(fragment.size())) continue;
      BuildStep();
      if (IsPlainCarbocycleSystem(static_cast<int32_t>(e))) {
        ShowStatusText(kStatusRingTemplates, number);
        AddRingConformationConstraints(fragment, static_cast<int32_t>(e), records_);
        continue;
      }
      ShowStatusText(kStatusEmbedding, number);
      EmbedByDistanceGeometry(fragment, static_cast<int32_t>(e));
      SetCleanUpFragmentNumber(number);
      // A second run settles a ring set as a chair, or one whose double
      // bond the first run had to turn to its drawn side.
      bool again = CleanUpFragment(fragment, true);
      if (SetSaturatedSixRingsAsChairs(fragment, static_cast<int32_t>(e))) again = true;
      if (again) CleanUpFragment(fragment, true);
      ShowStatusText(kStatusFragmentCleaned, number);
      RecordGeometry(fragment);
      RecordJunctions(fragment);
    }
  }

 private:
  static int32_t KeptCount(const Fragment& f) {
    int32_t kept = 0;
    for (const AtomNode* atom : f)
      if ((atom->flags & kAtomKeepPosition) != 0) ++kept;
    return kept;
  }

  // ---- Collecting the fragments ----

  void Collect() {
    std::vector<AtomNode*> atoms;
    TreeWalker w;
    BeginWalk(&w, molecule_, kWalkPreOrder, kMaskAtoms);
    while (TreeNode* n = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(n));
    if (atoms.empty()) return;
    FindRingClosures(atoms);
    for (size_t r = 0; r < records_.size(); ++r) CollectRing(r);
    for (AtomNode* atom : atoms) {
      const int32_t code = DefaultAtomGeometry(atom);
      if (code == kGeometryCrowded) {
        Fragment list{atom};
        for (AtomNode* n : CovalentNeighbourList(atom)) list.push_back(n);
        records_.push_back(CentreRecord());
        Merge(list, {records_.size() - 1});
      } else if (code == kGeometryBipyramidal || code == kGeometryOctahedral) {
        Fragment list;
        AddLinkingConstraintAtoms(atom, &list);
        if (list.empty()) continue;
        for (AtomNode* n : CovalentNeighbourList(atom)) list.push_back(n);
        records_.push_back(CentreRecord());
        Merge(list, {records_.size() - 1});
      }
    }
    // Compact the table in order.
    std::vector<int32_t> renumber(fragments_.size(), -1);
    std::vector<Fragment> compact;
    for (size_t i = 0; i < fragments_.size(); ++i) {
      if (fragments_[i].empty()) continue;
      renumber[i] = static_cast<int32_t>(compact.size());
      compact.push_back(std::move(fragments_[i]));
    }
    fragments_ = std::move(compact);
    for (RingClosureRecord& record : records_)
      if (record.fragment >= 0) record.fragment = renumber[static_cast<size_t>(record.fragment)];
  }

  static RingClosureRecord CentreRecord() {
    RingClosureRecord record;
    record.bondOrder = 255;
    return record;
  }

  void FindRingClosures(const std::vector<AtomNode*>& atoms) {
    std::unordered_map<AtomNode*, AtomNode*> cameFrom;
    std::vector<AtomNode*> order;
    for (AtomNode* start : atoms) {
      if (cameFrom.count(start) != 0) continue;
      cameFrom[start] = nullptr;
      std::deque<AtomNode*> queue{start};
      while (!queue.empty()) {
        AtomNode* atom = queue.front();
        queue.pop_front();
        order.push_back(atom);
        for (AtomNode* next : CovalentNeighbourList(atom)) {
          if (cameFrom.count(next) != 0) continue;
          cameFrom[next] = atom;
          queue.push_back(next);
        }
      }
    }
    std::unordered_set<const AtomNode*> done;
    for (AtomNode* a : order) {
      for (int32_t i = 0; i < a->neighbourCount; ++i) {
        AtomNode* b = a->neighbours[i];
        if (!IsCovalentOrder(a->bondOrders[i]) || done.count(b) != 0) continue;
        if (cameFrom[b] == a || cameFrom[a] == b) continue;
        RingClosureRecord record;
        record.atomA = a;
        record.atomB = b;
        record.bondOrder = a->bondOrders[i];
        if (!FindSixRing(a, b, cameFrom[b], record.ring)) {
          if (FindSixRing(b, a, cameFrom[a], record.ring)) std::swap(record.atomA, record.atomB);
        }
        record.isSixRing = record.ring[0] != nullptr ? 1 : 0;
        records_.push_back(record);
        closing_.Add(a, b);
      }
      done.insert(a);
    }
  }

  // Depth-first from the path (start, second, third) to a ring of six
  // through the bond start-second.
  static bool FindSixRing(AtomNode* start, AtomNode* second, AtomNode* third, AtomNode* ring[6]) {
    if (third == nullptr || third == start) return false;
    AtomNode* path[6] = {start, second, third, nullptr, nullptr, nullptr};
    if (!Extend(path, 3)) return false;
    std::copy(path, path + 6, ring);
    return true;
  }

  static bool Extend(AtomNode* path[6], int32_t length) {
    AtomNode* last = path[length - 1];
    if (length == 6) {
      for (AtomNode* n : CovalentNeighbourList(last))
        if (n == path[0]) return true;
      return false;
    }
    for (AtomNode* n : CovalentNeighbourList(last)) {
      if (n == path[length - 2]) continue;
      if (n == path[0]) continue;  // too early to close
      for (int32_t i = 1; i < length; ++i)
        if (path[i] == n) return false;
      path[length] = n;
      if (Extend(path, length + 1)) return true;
    }
    path[length] = nullptr;
    return false;
  }

  // The atoms of exact constraints that link a neighbour p of x to x: a
  // torsion with p first and x second, or p last and x third; an angle
  // centred on x.
  static void AddLinkingConstraintAtoms(AtomNode* x, Fragment* list) {
    for (AtomNode* p : CovalentNeighbourList(x)) {
      AtomConstraintList* constraints = FindAtomConstraintList(p);
      if (constraints == nullptr) continue;
      for (int32_t i = 0; i < constraints->count; ++i) {
        const ConstraintRecord* record = constraints->entries[i];
        if (ConstraintLevel(record->key) != kExactLevel) continue;
        bool links = false;
        if (record->type == kTorsionConstraint)
          links = (record->atoms[0] == p && record->atoms[1] == x) || (record->atoms[3] == p && record->atoms[2] == x);
        if (record->type == kAngleConstraint) links = record->atoms[1] == x;
        if (!links) continue;
        for (int32_t k = 0; k < record->count; ++k)
          if (record->atoms[k] != nullptr) list->push_back(record->atoms[k]);
      }
    }
  }

  void CollectRing(size_t index) {
    RingClosureRecord& record = records_[index];
    std::vector<AtomNode*> path = bond_graph::ShortestPath(record.atomA, record.atomB, closing_, true);
    Fragment list;
    // In a ring of seven or more the substituents of every tetrahedral atom
    // join, so that the clean-up keeps the hydrogens across the ring apart.
    const bool large = path.size() >= 7;
    for (AtomNode* x : path) {
      list.push_back(x);
      const int32_t code = DefaultAtomGeometry(x);
      const bool end = x == record.atomA || x == record.atomB;
      if (IsCrowded(code) || (code == kGeometryTetrahedral && (end || large)))
        for (AtomNode* n : CovalentNeighbourList(x)) list.push_back(n);
      AddLinkingConstraintAtoms(x, &list);
    }
    Merge(list, {index});
  }

  // The new list swallows every fragment that shares an atom with it.
  void Merge(Fragment list, std::initializer_list<size_t> newRecords) {
    std::unordered_set<const AtomNode*> marked;
    Fragment merged;
    for (AtomNode* atom : list)
      if (marked.insert(atom).second) merged.push_back(atom);
    std::vector<size_t> absorbed;
    for (size_t i = 0; i < fragments_.size(); ++i) {
      const Fragment& old = fragments_[i];
      bool shares = false;
      for (const AtomNode* atom : old)
        if (marked.count(atom) != 0) shares = true;
      if (!shares) continue;
      for (AtomNode* atom : old)
        if (marked.insert(atom).second) merged.push_back(atom);
      absorbed.push_back(i);
    }
    for (size_t i : absorbed) fragments_[i].clear();
    size_t slot = 0;
    while (slot < fragments_.size() && !fragments_[slot].empty()) ++slot;
    if (slot == fragments_.size()) fragments_.emplace_back();
    fragments_[slot] = std::move(merged);
    for (RingClosureRecord& record : records_) {
      if (std::find(absorbed.begin(), absorbed.end(), static_cast<size_t>(record.fragment)) != absorbed.end())
        record.fragment = static_cast<int32_t>(slot);
    }
    for (size_t r : newRecords) records_[r].fragment = static_cast<int32_t>(slot);
  }

  // ---- The plain six-membered carbocycle systems ----

  bool IsPlainCarbocycleSystem(int32_t index) {
    const Fragment& fragment = fragments_[static_cast<size_t>(index)];
    std::vector<const RingClosureRecord*> rings;
    for (const RingClosureRecord& record : records_) {
      if (record.fragment != index) continue;
      if (record.isSixRing == 0) return false;
      rings.push_back(&record);
    }
    if (rings.empty()) return false;
    std::unordered_set<const AtomNode*> ringAtoms;
    for (const RingClosureRecord* ring : rings) {
      const uint8_t order = GetBondOrder(ring->ring[0], ring->ring[1]);
      const int32_t wanted = order == kBondSingle ? 4 : 3;
      for (int32_t i = 0; i < 6; ++i) {
        AtomNode* atom = ring->ring[i];
        if (GetBondOrder(atom, ring->ring[(i + 1) % 6]) != order) return false;
        if (i < 5 && atom->element != kElementCarbon) return false;
        if (atom->neighbourCount != wanted) return false;
        ringAtoms.insert(atom);
      }
    }
    if (!RingsFuseThroughBonds(rings)) return false;
    // Besides the ring atoms, the fragment holds the neighbours a ring's
    // closing atoms bring with them (the hydrogens of a saturated ring):
    // those are placed from the ring, so they do not stop the templates.
    for (const AtomNode* atom : fragment) {
      if (ringAtoms.count(atom) != 0) continue;
      bool besideRing = false;
      for (int32_t i = 0; i < atom->neighbourCount && !besideRing; ++i)
        besideRing = ringAtoms.count(atom->neighbours[i]) != 0;
      if (!besideRing) return false;
    }
    std::unordered_set<const AtomNode*> inFragment(fragment.begin(), fragment.end());
    for (TreeNode* n = GetConstraintRoot()->firstChild; n != nullptr; n = n->nextSibling) {
      const auto* record = static_cast<const ConstraintRecord*>(n);
      if (n->kind != kConstraintNodeType) continue;
      const bool exact = ConstraintLevel(record->key) == kExactLevel;
      if (record->type == kGeometryConstraint && exact) return false;
      int32_t inside = 0;
      for (int32_t i = 0; i < record->count; ++i)
        if (inFragment.count(record->atoms[i]) != 0) ++inside;
      // A stereo centre of the rings is kept: the chairs are turned to the
      // chirality of an atom two rings share (it decides cis or trans and
      // the chairs' sense), and the substituent of any other ring atom is
      // placed on the side its chirality asks for. Other stereo centres
      // are left to the embedding.
      if (record->type == kChiralityConstraint && inside >= 3 && ringAtoms.count(record->atoms[0]) == 0) return false;
      if (exact && record->type != kGeometryConstraint && record->type != kChiralityConstraint &&
          inside == record->count)
        return false;
    }
    return true;
  }

  static bool RingsFuseThroughBonds(const std::vector<const RingClosureRecord*>& rings) {
    auto contains = [](const RingClosureRecord* ring, const AtomNode* atom) {
      return std::find(ring->ring, ring->ring + 6, atom) != ring->ring + 6;
    };
    for (const RingClosureRecord* ring : rings) {
      std::unordered_set<const AtomNode*> accounted;
      for (const RingClosureRecord* other : rings) {
        if (other == ring) continue;
        std::vector<const AtomNode*> shared;
        for (const AtomNode* atom : ring->ring)
          if (contains(other, atom) && accounted.count(atom) == 0) shared.push_back(atom);
        if (shared.empty()) continue;
        if (shared.size() != 2) return false;
        int32_t touching = 0;
        for (const RingClosureRecord* third : rings) {
          if (third == ring || third == other) continue;
          const bool first = contains(third, shared[0]), second = contains(third, shared[1]);
          if (first && second) return false;
          if (first || second) ++touching;
        }
        if (touching + 1 > 2) return false;
        for (const AtomNode* atom : other->ring) accounted.insert(atom);
      }
    }
    return true;
  }

  // ---- Chairs ----

  // The saturated six-membered ring of a fragment of one ring (single bonds,
  // tetrahedral atoms, or one trigonal atom whose double bond leaves the
  // ring: cyclohexanone, whose chair MMFF94 flattens at the carbonyl) that
  // the embedding and clean-up left in a boat or twist-boat (a substituted
  // oxane's ring, which no chair template serves) is set as a chair on its
  // own mean plane, the atoms outside it put where the chair has their
  // places; the caller cleans the fragment up again. Answers whether a
  // ring was set.
  bool SetSaturatedSixRingsAsChairs(const Fragment& fragment, int32_t index) {
    const std::unordered_set<const AtomNode*> set(fragment.begin(), fragment.end());
    // A lone ring only: fused and bridged systems (a twistane, a cubane's
    // six-membered circuits) take the shapes their other rings leave them.
    int32_t rings = 0;
    for (const RingClosureRecord& record : records_)
      if (record.fragment == index && record.atomA != nullptr) ++rings;
    if (rings != 1) return false;
    bool changed = false;
    for (const RingClosureRecord& record : records_) {
      if (record.fragment != index || !record.isSixRing) continue;
      std::array<AtomNode*, 6> ring{};
      bool plain = true;
      int trigonal = 0;
      for (int i = 0; i < 6; ++i) {
        ring[i] = record.ring[i];
        plain = plain && ring[i] != nullptr && set.count(ring[i]) != 0;
        if (!plain) break;
        const int32_t code = DefaultAtomGeometry(ring[i]);
        if (code == kGeometryTrigonal) ++trigonal;
        plain = code == kGeometryTetrahedral || code == kGeometryTrigonal;
      }
      plain = plain && trigonal <= 1;
      for (int i = 0; i < 6 && plain; ++i) plain = GetBondOrder(ring[i], ring[(i + 1) % 6]) == kBondSingle;
      if (!plain || IsChairRing(ring.data())) continue;
      SetChair(ring, set);
      changed = true;
    }
    return changed;
  }

  static void SetChair(const std::array<AtomNode*, 6>& ring, const std::unordered_set<const AtomNode*>& set) {
    Vector3 centre{0, 0, 0};
    double length = 0.0;
    for (int i = 0; i < 6; ++i) {
      centre = centre + PositionOf(ring[i]) * (1.0 / 6.0);
      length += Distance(PositionOf(ring[i]), PositionOf(ring[(i + 1) % 6])) / 6.0;
    }
    // The mean plane: its normal from the ring's turn, an axis toward the first atom.
    Vector3 normal{0, 0, 0};
    for (int i = 0; i < 6; ++i) normal = normal + Cross(PositionOf(ring[i]) - centre, PositionOf(ring[(i + 1) % 6]) - centre);
    normal = Unit(normal);
    Vector3 x = PositionOf(ring[0]) - centre;
    x = Unit(x - normal * Dot(x, normal));
    const Vector3 y = Cross(normal, x);
    // An ideal chair: atoms 0.25 A above and below the plane in turn, at a
    // radius that keeps the ring's bonds as long as they were.
    constexpr double kPucker = 0.25;
    const double radius = std::sqrt(std::max(0.0, length * length - 4.0 * kPucker * kPucker));
    std::array<Vector3, 6> before{}, after{};
    for (int i = 0; i < 6; ++i) {
      const double phi = i * kPi / 3.0;
      before[i] = PositionOf(ring[i]);
      after[i] = centre + x * (radius * std::cos(phi)) + y * (radius * std::sin(phi)) +
                 normal * (i % 2 == 0 ? kPucker : -kPucker);
    }
    // Each ring atom's atoms outside the ring go to the chair's positions
    // for them, axial or equatorial on the side that keeps the centre's
    // hand, and carry their own branches with them: moved only by their
    // ring atom's shift, a boat's hydrogens would lie across the chair.
    for (int i = 0; i < 6; ++i) {
      std::vector<AtomNode*> outside;
      for (AtomNode* n : CovalentNeighbourList(ring[i]))
        if (set.count(n) != 0 && std::find(ring.begin(), ring.end(), n) == ring.end()) outside.push_back(n);
      const Vector3 c0 = before[i], c1 = after[i];
      const Vector3 u0 = before[(i + 5) % 6] - c0, v0 = before[(i + 1) % 6] - c0;
      const Vector3 u1 = Unit(after[(i + 5) % 6] - c1), v1 = Unit(after[(i + 1) % 6] - c1);
      const Vector3 s = -Unit(u1 + v1), n = Unit(Cross(u1, v1));
      std::vector<Vector3> places;
      if (outside.size() == 1 && DefaultAtomGeometry(ring[i]) != kGeometryTetrahedral) {
        places.push_back(s);
      } else if (outside.size() == 1 || outside.size() == 2) {
        const double ch = std::cos(kHalfTetrahedral), sh = std::sin(kHalfTetrahedral);
        places = {Unit(s * ch + n * sh), Unit(s * ch - n * sh)};
      }
      std::vector<Vector3> shifts(outside.size(), c1 - c0);
      if (places.size() == 1) {
        const Vector3 o = PositionOf(outside[0]);
        shifts[0] = c1 + places[0] * Distance(o, c0) - o;
      } else if (places.size() == 2) {
        // The first outside atom takes the place on its side of the plane
        // of its ring neighbours, a second one the other place.
        const Vector3 o = PositionOf(outside[0]);
        const bool above = Dot(u0, Cross(v0, o - c0)) > 0.0;
        const size_t mine = (Dot(u1, Cross(v1, places[0])) > 0.0) == above ? 0 : 1;
        shifts[0] = c1 + places[mine] * Distance(o, c0) - o;
        if (outside.size() == 2) {
          const Vector3 other = PositionOf(outside[1]);
          shifts[1] = c1 + places[1 - mine] * Distance(other, c0) - other;
        }
      }
      for (size_t k = 0; k < outside.size(); ++k)
        for (AtomNode* moved : BranchBeyond(outside[k], ring[i], set)) SetPosition(moved, PositionOf(moved) + shifts[k]);
    }
    for (int i = 0; i < 6; ++i) SetPosition(ring[i], after[i]);
  }

  // The fragment's atoms reached from `start` without passing `from`.
  static std::vector<AtomNode*> BranchBeyond(AtomNode* start, AtomNode* from,
                                             const std::unordered_set<const AtomNode*>& set) {
    std::vector<AtomNode*> out{start};
    for (size_t k = 0; k < out.size() && out.size() < set.size(); ++k)
      for (AtomNode* n : CovalentNeighbourList(out[k]))
        if (n != from && set.count(n) != 0 && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    return out;
  }

  // ---- Recording the geometry found ----

  static std::vector<AtomNode*> InFragment(const AtomNode* atom, const std::unordered_set<const AtomNode*>& set) {
    std::vector<AtomNode*> neighbours;
    for (AtomNode* n : CovalentNeighbourList(atom))
      if (set.count(n) != 0) neighbours.push_back(n);
    return neighbours;
  }

  void RecordGeometry(const Fragment& fragment) {
    std::unordered_set<const AtomNode*> set(fragment.begin(), fragment.end());
    std::unordered_set<const AtomNode*> done;
    for (AtomNode* q : fragment) {
      std::vector<AtomNode*> neighbours = InFragment(q, set);
      for (size_t ri = 0; ri < neighbours.size(); ++ri) {
        AtomNode* r = neighbours[ri];
        if (done.count(r) == 0)
          Measured(3, kBondConstraint, Distance(PositionOf(q), PositionOf(r)), q, r);
        for (size_t si = 0; si < ri; ++si)
          Measured(3, kAngleConstraint, MeasuredAngle(r, q, neighbours[si]), r, q, neighbours[si]);
        AtomNode* p = nullptr;
        for (AtomNode* candidate : InFragment(r, set))
          if (candidate != q && p == nullptr) p = candidate;
        if (p == nullptr) continue;
        for (AtomNode* t : neighbours) {
          if (t == r || t == p) continue;
          Measured(5, kTorsionConstraint, MeasuredTorsion(t, q, r, p), t, q, r, p);
        }
      }
      done.insert(q);
      if (!IsCrowded(DefaultAtomGeometry(q))) continue;
      for (size_t ai = 0; ai < neighbours.size(); ++ai) {
        for (size_t bi = ai + 1; bi < neighbours.size(); ++bi) {
          AtomNode* a = neighbours[ai];
          AtomNode* b = neighbours[bi];
          if (InFragment(a, set).size() > 1 && InFragment(b, set).size() > 1) continue;
          for (auto [after, other] : {std::pair{ai, b}, std::pair{bi, a}}) {
            AtomNode* p = nullptr;
            for (size_t k = after + 1; k < neighbours.size() && p == nullptr; ++k)
              if (neighbours[k] != other) p = neighbours[k];
            if (p == nullptr) continue;
            Measured(3, kTorsionConstraint, MeasuredTorsion(a, q, b, p), a, q, b, p);
            Measured(3, kTorsionConstraint, MeasuredTorsion(a, b, q, p), a, b, q, p);
          }
        }
      }
    }
  }

  // The bonds that leave the fragment, from trial positions of the atoms
  // outside.
  void RecordJunctions(const Fragment& fragment) {
    std::unordered_set<const AtomNode*> set(fragment.begin(), fragment.end());
    for (AtomNode* q : fragment) {
      std::vector<AtomNode*> inside, outside;
      for (AtomNode* n : CovalentNeighbourList(q)) (set.count(n) != 0 ? inside : outside).push_back(n);
      if (outside.empty() || inside.size() > 3 || outside.size() > 2 || inside.size() <= 1) continue;
      const Vector3 c = PositionOf(q);
      std::vector<Vector3> saved;
      for (AtomNode* o : outside) saved.push_back(PositionOf(o));
      bool twoPositions = outside.size() == 2;
      if (inside.size() == 2 && outside.size() == 1 && DefaultAtomGeometry(q) == kGeometryTetrahedral)
        twoPositions = true;
      if (!twoPositions) {
        if (inside.size() < 2) continue;
        Vector3 sum{0, 0, 0};
        for (AtomNode* i : inside) sum = sum + Unit(PositionOf(i) - c);
        Vector3 direction = -Unit(sum);
        // A trigonal atom of a small ring whose two outside angles differ
        // (a beta-lactam's carbonyl) turns the bond in the ring's plane from
        // the middle by half their difference.
        if (inside.size() == 2) {
          const double toFirst = RuleAngle(outside[0], q, inside[0]), toSecond = RuleAngle(outside[0], q, inside[1]);
          if (toFirst > 0.0 && toSecond > 0.0 && std::fabs(toFirst - toSecond) > 1e-6) {
            const Vector3 u = Unit(PositionOf(inside[0]) - c), v = Unit(PositionOf(inside[1]) - c);
            const Vector3 n = Unit(Cross(u, v));
            const double half = (toFirst - toSecond) / 2.0;
            // Turned away from the first inside atom when its angle is the wider.
            const Vector3 turned = direction * std::cos(half) + Cross(direction, n) * std::sin(half);
            const Vector3 other = direction * std::cos(half) - Cross(direction, n) * std::sin(half);
            direction = Dot(turned, u) < Dot(other, u) ? turned : other;
          }
        }
        SetPosition(outside[0], c + direction * IdealBondLength(q, outside[0]));
      } else {
        if (inside.size() != 2) continue;
        const Vector3 u = Unit(PositionOf(inside[0]) - c), v = Unit(PositionOf(inside[1]) - c);
        const Vector3 s = -Unit(u + v), n = Unit(Cross(u, v));
        const double ch = std::cos(kHalfTetrahedral), sh = std::sin(kHalfTetrahedral);
        for (size_t k = 0; k < outside.size(); ++k) {
          const double side = k == 0 ? 1.0 : -1.0;
          Vector3 direction = Unit(s * ch + n * (side * sh));
          // Where rules give the outside atom's angles to both inside ones
          // (outside a three-membered ring, at a sulfone's sulfur), it takes
          // them, on the same side.
          const double toFirst = RuleAngle(outside[k], q, inside[0]), toSecond = RuleAngle(outside[k], q, inside[1]);
          const double cuv = Dot(u, v);
          if (toFirst > 0.0 && toSecond > 0.0 && 1.0 - cuv * cuv > 1e-6) {
            const double alpha = (std::cos(toFirst) - cuv * std::cos(toSecond)) / (1.0 - cuv * cuv);
            const double beta = (std::cos(toSecond) - cuv * std::cos(toFirst)) / (1.0 - cuv * cuv);
            const Vector3 inPlane = u * alpha + v * beta;
            const double out = std::sqrt(std::max(0.0, 1.0 - Dot(inPlane, inPlane)));
            direction = Unit(inPlane + n * (side * out));
          }
          SetPosition(outside[k], c + direction * IdealBondLength(q, outside[k]));
        }
        KeepJunctionChirality(q, inside, outside);
      }
      for (AtomNode* o : outside) RecordOutsideAtom(q, o, inside, set);
      for (size_t i = 0; i < outside.size(); ++i) SetPosition(outside[i], saved[i]);
    }
  }

  // Mirrors the trial outside atoms when the centre's chirality constraint
  // asks for the other sense.
  static void KeepJunctionChirality(AtomNode* q, const std::vector<AtomNode*>& inside,
                                    const std::vector<AtomNode*>& outside) {
    ConstraintRecord* record = FindChiralityConstraint(q);
    if (record == nullptr) return;
    AtomNode* all[kMaxNeighbours];
    const int32_t count = NeighboursInIdentityOrder(q, all);
    AtomNode* present[kMaxNeighbours];
    int32_t presentCount = 0;
    const AtomNode* missing = nullptr;
    for (int32_t i = 0; i < count; ++i) {
      const bool here = std::find(inside.begin(), inside.end(), all[i]) != inside.end() ||
                        std::find(outside.begin(), outside.end(), all[i]) != outside.end();
      if (here) {
        present[presentCount++] = all[i];
      } else if (missing == nullptr) {
        missing = all[i];
      }
    }
    if (presentCount != 3 && presentCount != 4) return;
    Vector3 points[5];
    points[0] = PositionOf(q);
    for (int32_t i = 0; i < presentCount; ++i) points[i + 1] = PositionOf(present[i]);
    char label = HandednessFromPoints(presentCount + 1, points, false);
    label = FlipByParity(presentCount, present, label, missing);
    const char wanted = record->value.words[0] == 1 ? 'R' : 'S';
    if (label == wanted) return;
    bool flags[kMaxConstraintAtoms] = {};
    for (int32_t i = 1; i < record->count; ++i)
      flags[i] = std::find(outside.begin(), outside.end(), record->atoms[i]) == outside.end();
    for (AtomNode* o : outside) ReflectThroughChiralPlane(record, flags, o);
  }

  static void RecordOutsideAtom(AtomNode* q, AtomNode* o, const std::vector<AtomNode*>& inside,
                                const std::unordered_set<const AtomNode*>& set) {
    Measured(3, kBondConstraint, Distance(PositionOf(q), PositionOf(o)), q, o);
    for (AtomNode* i : inside) Measured(3, kAngleConstraint, MeasuredAngle(i, q, o), i, q, o);
    for (AtomNode* i : inside) {
      AtomNode* e = nullptr;
      for (AtomNode* n : InFragment(i, set))
        if (n != q && e == nullptr) e = n;
      if (e != nullptr) Measured(3, kTorsionConstraint, MeasuredTorsion(e, i, q, o), e, i, q, o);
    }
    for (size_t k = 1; k < inside.size(); ++k)
      Measured(3, kTorsionConstraint, MeasuredTorsion(inside[0], o, q, inside[k]), inside[0], o, q, inside[k]);
    AtomNode* f = nullptr;
    for (AtomNode* n : CovalentNeighbourList(o))
      if (n != q && f == nullptr) f = n;
    if (f != nullptr) Measured(3, kTorsionConstraint, kPi, f, o, q, inside[0]);
  }

  MoleculeNode* molecule_;
  std::vector<RingClosureRecord>& records_;
  std::vector<Fragment> fragments_;
  bond_graph::BondSet closing_;
};

}  // namespace

double SnapTorsion(double value) { return Snap(value, {0.0, 60.0, 120.0, 180.0, 90.0}); }

double SnapAngle(double value) {
  const double size = std::fabs(value);
  for (double listed : {60.0 * kDegree, 90.0 * kDegree, 108.0 * kDegree, 120.0 * kDegree, 1.9106332426283592,
                        180.0 * kDegree}) {
    if (std::fabs(size - listed) < kSnapTolerance) return value < 0.0 ? -listed : listed;
  }
  return value;
}

void BuildFragments(MoleculeNode* molecule) {
  FragmentPass pass(molecule);
  pass.Run();
}

}  // namespace building
