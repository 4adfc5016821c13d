#include "building/branch_turning.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "building/geometry.h"
#include "building/hydrogen_placement.h"
#include "core/vector_math.h"

namespace building {

namespace {

using build_geometry::kPi;
constexpr double kFloor = 3.0;  // Angstrom: heavy atoms nearer than this crowd each other
constexpr int kSteps = 12;      // turns of 30 degrees

// An atom moved here is drawn anew.
void SetPoint(AtomNode* atom, const Vector3& p) {
  build_geometry::SetPosition(atom, p);
  atom->point.colourWord |= kProjectAgain;
}

bool IsHeavy(const AtomNode* atom) { return atom->element > 1; }

// p turned by `angle` about the axis through `origin` along the unit vector u.
Vector3 Turned(const Vector3& p, const Vector3& origin, const Vector3& u, double angle) {
  const Vector3 v = SubtractVectors(p, origin);
  const double c = std::cos(angle), s = std::sin(angle);
  const Vector3 turned = AddVectors(AddVectors(ScaleVector(v, c), ScaleVector(CrossProduct(u, v), s)),
                                    ScaleVector(u, DotProduct(u, v) * (1.0 - c)));
  return AddVectors(origin, turned);
}

// The atoms within three bonds of `atom` (itself included).
std::unordered_set<const AtomNode*> WithinThreeBonds(const AtomNode* atom) {
  std::unordered_set<const AtomNode*> seen{atom};
  std::vector<const AtomNode*> layer{atom};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<const AtomNode*> next;
    for (const AtomNode* a : layer)
      for (int32_t i = 0; i < a->neighbourCount; ++i)
        if (IsCovalentOrder(a->bondOrders[i]) && seen.insert(a->neighbours[i]).second) next.push_back(a->neighbours[i]);
    layer = std::move(next);
  }
  return seen;
}

// A branch still crowded after it turned whole turns about each bond within
// it: the part beyond the bond (a lysine's CE and NZ beyond its CG-CD)
// turns in steps of 30 degrees, the bonds nearest the anchor first, twice
// over; each turn that lowers the crowding is kept.
template <class Crowding>
void TurnTorsionsWithin(const std::vector<AtomNode*>& branch, const AtomNode* anchor, Crowding& crowding,
                        double best) {
  const std::unordered_set<const AtomNode*> inBranch(branch.begin(), branch.end());
  // The branch in order from the anchor: each atom after the atom that led
  // to it.
  std::vector<std::pair<AtomNode*, AtomNode*>> bonds;  // (nearer, farther), both heavy
  std::unordered_map<const AtomNode*, const AtomNode*> from{{branch.front(), anchor}};
  std::vector<AtomNode*> order{branch.front()};
  for (size_t k = 0; k < order.size(); ++k)
    for (int32_t i = 0; i < order[k]->neighbourCount; ++i) {
      AtomNode* n = order[k]->neighbours[i];
      if (!IsCovalentOrder(order[k]->bondOrders[i]) || inBranch.count(n) == 0 || from.count(n) != 0) continue;
      from[n] = order[k];
      order.push_back(n);
      if (IsHeavy(order[k]) && IsHeavy(n)) bonds.push_back({order[k], n});
    }
  for (int sweep = 0; sweep < 2 && best > 0.0; ++sweep)
    for (const auto& [near, far] : bonds) {
      // The atoms beyond the bond: reached from `far` without `near`.
      std::vector<AtomNode*> beyond{far};
      for (size_t k = 0; k < beyond.size(); ++k)
        for (int32_t i = 0; i < beyond[k]->neighbourCount; ++i) {
          AtomNode* n = beyond[k]->neighbours[i];
          if (IsCovalentOrder(beyond[k]->bondOrders[i]) && n != near && inBranch.count(n) != 0 &&
              std::find(beyond.begin(), beyond.end(), n) == beyond.end())
            beyond.push_back(n);
        }
      if (beyond.size() < 2) continue;  // a lone atom on the axis does not move
      const Vector3 origin = build_geometry::PositionOf(near);
      const Vector3 axis = NormalizeVector(SubtractVectors(build_geometry::PositionOf(far), origin));
      std::vector<Vector3> start;
      for (AtomNode* a : beyond) start.push_back(build_geometry::PositionOf(a));
      std::vector<Vector3> kept = start;
      for (int j = 1; j < kSteps; ++j) {
        for (size_t k = 0; k < beyond.size(); ++k)
          SetPoint(beyond[k], Turned(start[k], origin, axis, 2.0 * kPi * j / kSteps));
        const double score = crowding();
        if (score < best - 1e-9) {
          best = score;
          for (size_t k = 0; k < beyond.size(); ++k) kept[k] = build_geometry::PositionOf(beyond[k]);
        }
      }
      for (size_t k = 0; k < beyond.size(); ++k) SetPoint(beyond[k], kept[k]);
    }
}

}  // namespace

void TurnAddedBranchesApart(const std::vector<AtomNode*>& added, const AtomSurroundings& around) {
  const std::unordered_set<const AtomNode*> isAdded(added.begin(), added.end());
  // The heavy added atoms bonded to each atom not added: the roots of the
  // branches that hang on it (a leucine's CD1 and CD2 on its CG), turned
  // together.
  std::vector<std::pair<AtomNode*, std::vector<AtomNode*>>> anchors;
  for (AtomNode* root : added) {
    if (!IsHeavy(root)) continue;
    AtomNode* anchor = nullptr;
    for (int32_t i = 0; i < root->neighbourCount && anchor == nullptr; ++i)
      if (IsCovalentOrder(root->bondOrders[i]) && isAdded.count(root->neighbours[i]) == 0) anchor = root->neighbours[i];
    if (anchor == nullptr) continue;
    auto found = std::find_if(anchors.begin(), anchors.end(), [anchor](const auto& a) { return a.first == anchor; });
    if (found == anchors.end()) anchors.push_back({anchor, {root}});
    else found->second.push_back(root);
  }
  for (auto& [anchor, roots] : anchors) {
    // The branch: added atoms reached from the roots without the anchor; one
    // that meets another atom of the file closes a ring and cannot turn.
    std::vector<AtomNode*> branch(roots.begin(), roots.end());
    bool ring = false;
    for (size_t k = 0; k < branch.size() && !ring; ++k)
      for (int32_t i = 0; i < branch[k]->neighbourCount; ++i) {
        AtomNode* n = branch[k]->neighbours[i];
        if (!IsCovalentOrder(branch[k]->bondOrders[i]) || n == anchor) continue;
        if (isAdded.count(n) == 0) {
          ring = true;
          break;
        }
        if (std::find(branch.begin(), branch.end(), n) == branch.end()) branch.push_back(n);
      }
    if (ring) continue;
    const std::unordered_set<const AtomNode*> inBranch(branch.begin(), branch.end());
    // The anchor turns about its bond to its one other atom in place (a
    // lone N at a chain's end, a CB whose CG is added), never where more
    // atoms of the file hold it.
    AtomNode* pivot = nullptr;
    int32_t held = 0;
    for (int32_t i = 0; i < anchor->neighbourCount; ++i) {
      AtomNode* n = anchor->neighbours[i];
      if (!IsCovalentOrder(anchor->bondOrders[i]) || isAdded.count(n) != 0 || !IsHeavy(n)) continue;
      ++held;
      pivot = n;
    }
    if (held != 1) pivot = nullptr;
    std::vector<AtomNode*> heavy;
    std::unordered_map<const AtomNode*, std::unordered_set<const AtomNode*>> bonded;
    for (AtomNode* a : branch)
      if (IsHeavy(a)) {
        heavy.push_back(a);
        bonded[a] = WithinThreeBonds(a);
      }
    auto crowding = [&]() {
      double sum = 0.0;
      for (AtomNode* a : heavy) {
        const Vector3 p = build_geometry::PositionOf(a);
        around.ForEachNear(p, kFloor, [&](AtomNode* b) {
          if (!IsHeavy(b) || inBranch.count(b) != 0 || bonded[a].count(b) != 0) return;
          const double d = Distance(p, build_geometry::PositionOf(b));
          if (d < kFloor) sum += (kFloor - d) * (kFloor - d);
        });
      }
      return sum;
    };
    double best = crowding();
    if (best <= 0.0) continue;
    std::vector<Vector3> start, kept;
    for (AtomNode* a : branch) start.push_back(build_geometry::PositionOf(a));
    kept = start;
    const Vector3 anchorPoint = build_geometry::PositionOf(anchor);
    const Vector3 inner = NormalizeVector(SubtractVectors(start[0], anchorPoint));
    const Vector3 outer = pivot != nullptr ? NormalizeVector(SubtractVectors(anchorPoint, build_geometry::PositionOf(pivot))) : Vector3{};
    // Several branches on one anchor turn only as one, about the anchor's
    // own bond.
    const int innerSteps = roots.size() == 1 ? kSteps : 1;
    for (int i = 0; i < (pivot != nullptr ? kSteps : 1); ++i)
      for (int j = 0; j < innerSteps; ++j) {
        if (i == 0 && j == 0) continue;
        for (size_t k = 0; k < branch.size(); ++k) {
          Vector3 p = k == 0 ? start[0] : Turned(start[k], anchorPoint, inner, 2.0 * kPi * j / kSteps);
          if (pivot != nullptr) p = Turned(p, anchorPoint, outer, 2.0 * kPi * i / kSteps);
          SetPoint(branch[k], p);
        }
        const double score = crowding();
        if (score < best - 1e-9) {
          best = score;
          for (size_t k = 0; k < branch.size(); ++k) kept[k] = build_geometry::PositionOf(branch[k]);
        }
      }
    for (size_t k = 0; k < branch.size(); ++k) SetPoint(branch[k], kept[k]);
    if (best > 0.0) TurnTorsionsWithin(branch, anchor, crowding, best);
  }
}

}  // namespace building
