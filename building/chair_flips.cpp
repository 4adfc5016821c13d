#include "building/chair_flips.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "building/bond_graph.h"
#include "building/build_targets.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "core/atoms_bonds.h"
#include "core/node_records.h"
#include "core/vector_math.h"

namespace building {

using namespace build_geometry;

namespace {

std::vector<AtomNode*> CovalentNeighboursOf(const AtomNode* atom) {
  std::vector<AtomNode*> out;
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (IsCovalentOrder(atom->bondOrders[i])) out.push_back(atom->neighbours[i]);
  return out;
}

// The six-membered rings through the atoms' bonds that no smaller ring
// shares, each in ring order.
std::vector<std::vector<AtomNode*>> SixRings(const std::vector<AtomNode*>& atoms) {
  std::vector<std::vector<AtomNode*>> rings;
  std::set<std::vector<const AtomNode*>> seen;
  for (AtomNode* a : atoms)
    for (AtomNode* b : CovalentNeighboursOf(a)) {
      if (!PrecedesInIdentityOrder(a, b)) continue;
      if (!bond_graph::IsBondInRingOfAtMost(a, b, 6) || bond_graph::IsBondInRingOfAtMost(a, b, 5)) continue;
      bond_graph::BondSet closing;
      closing.Add(a, b);
      std::vector<AtomNode*> path = bond_graph::ShortestPath(a, b, closing);
      if (path.size() != 6) continue;
      std::vector<const AtomNode*> key(path.begin(), path.end());
      std::sort(key.begin(), key.end());
      if (seen.insert(key).second) rings.push_back(path);
    }
  return rings;
}

// A ring of single bonds between tetrahedral atoms that shares no atom with
// another ring, each atom with no or two atoms outside it.
bool IsLoneSaturatedRing(const std::vector<AtomNode*>& ring) {
  for (size_t i = 0; i < 6; ++i) {
    AtomNode* atom = ring[i];
    if (DefaultAtomGeometry(atom) != kGeometryTetrahedral) return false;
    if (GetBondOrder(atom, ring[(i + 1) % 6]) != kBondSingle) return false;
    const std::vector<AtomNode*> neighbours = CovalentNeighboursOf(atom);
    if (neighbours.size() != 2 && neighbours.size() != 4) return false;
    for (AtomNode* n : neighbours)
      if (std::find(ring.begin(), ring.end(), n) == ring.end() && bond_graph::IsBondInRing(atom, n)) return false;
  }
  return true;
}

// Whether a constraint of the user's other than a chirality (which the turn
// keeps) holds any of the atoms.
bool HeldByUser(const std::unordered_set<const AtomNode*>& atoms) {
  for (TreeNode* node = GetConstraintRoot()->firstChild; node != nullptr; node = node->nextSibling) {
    if (node->kind != kConstraintNodeType) continue;
    const auto* record = static_cast<const ConstraintRecord*>(node);
    if ((record->flags & kConstraintTemporary) != 0 || record->type == kChiralityConstraint) continue;
    for (int32_t i = 0; i < record->count; ++i)
      if (atoms.count(record->atoms[i]) != 0) return true;
  }
  return false;
}

struct RingSide {
  Vector3 centre, normal;
};

RingSide MeanPlane(const std::vector<AtomNode*>& ring) {
  RingSide side{{0, 0, 0}, {0, 0, 0}};
  for (const AtomNode* atom : ring) side.centre = side.centre + PositionOf(atom) * (1.0 / 6.0);
  for (size_t i = 0; i < 6; ++i)
    side.normal = side.normal + Cross(PositionOf(ring[i]) - side.centre, PositionOf(ring[(i + 1) % 6]) - side.centre);
  side.normal = Unit(side.normal);
  return side;
}

// Positive when more of the ring's heavy substituents lie axial than
// equatorial.
int32_t AxialExcess(const std::vector<AtomNode*>& ring, const Vector3& normal) {
  int32_t excess = 0;
  for (AtomNode* atom : ring) {
    std::vector<AtomNode*> outside;
    for (AtomNode* n : CovalentNeighboursOf(atom))
      if (std::find(ring.begin(), ring.end(), n) == ring.end()) outside.push_back(n);
    if (outside.size() != 2) continue;
    auto axiality = [&](const AtomNode* n) { return std::fabs(Dot(Unit(PositionOf(n) - PositionOf(atom)), normal)); };
    const size_t axial = axiality(outside[0]) >= axiality(outside[1]) ? 0 : 1;
    for (size_t k = 0; k < 2; ++k) {
      if (outside[k]->element <= 1) continue;
      const bool isAxial = k == axial;
      excess += isAxial ? 1 : -1;
    }
  }
  return excess;
}

// The other chair: the ring and everything on it mirrored through the
// ring's mean plane, then at each ring atom its two outside branches
// mirrored through the plane of the atom and its ring neighbours, which
// trades their places. Two mirrorings leave every branch and every centre
// as it was; the ring's torsions change sign, and axial becomes equatorial.
void FlipChair(const std::vector<AtomNode*>& ring, const RingSide& plane) {
  std::vector<std::vector<AtomNode*>> branches(6);
  std::vector<AtomNode*> moved(ring.begin(), ring.end());
  for (size_t i = 0; i < 6; ++i)
    for (AtomNode* n : CovalentNeighboursOf(ring[i])) {
      if (std::find(ring.begin(), ring.end(), n) != ring.end()) continue;
      for (AtomNode* atom : bond_graph::BranchAtoms(n, ring[i])) {
        branches[i].push_back(atom);
        moved.push_back(atom);
      }
    }
  for (AtomNode* atom : moved) SetPosition(atom, ReflectThroughPlane(PositionOf(atom), plane.centre, plane.normal));
  for (size_t i = 0; i < 6; ++i) {
    if (branches[i].empty()) continue;
    const Vector3 at = PositionOf(ring[i]);
    const Vector3 normal = Cross(PositionOf(ring[(i + 5) % 6]) - at, PositionOf(ring[(i + 1) % 6]) - at);
    if (Length(normal) < 1e-6) continue;
    for (AtomNode* atom : branches[i]) SetPosition(atom, ReflectThroughPlane(PositionOf(atom), at, normal));
  }
}

}  // namespace

bool IsChairRing(AtomNode* const* ring) {
  double previous = 0.0;
  for (int i = 0; i < 6; ++i) {
    const double t = TorsionAngle(PositionOf(ring[i]), PositionOf(ring[(i + 1) % 6]), PositionOf(ring[(i + 2) % 6]),
                                  PositionOf(ring[(i + 3) % 6]));
    if (std::fabs(t) < 35.0 * kDegree || std::fabs(t) > 80.0 * kDegree) return false;
    if (i > 0 && t * previous > 0.0) return false;
    previous = t;
  }
  return true;
}

int TurnChairsToEquatorial(const std::vector<AtomNode*>& atoms) {
  const std::unordered_set<const AtomNode*> inside(atoms.begin(), atoms.end());
  if (HeldByUser(inside)) return 0;
  int turned = 0;
  for (const std::vector<AtomNode*>& ring : SixRings(atoms)) {
    if (!IsLoneSaturatedRing(ring) || !IsChairRing(ring.data())) continue;
    const RingSide plane = MeanPlane(ring);
    if (Length(plane.normal) < 1e-6 || AxialExcess(ring, plane.normal) <= 0) continue;
    FlipChair(ring, plane);
    ++turned;
  }
  return turned;
}

}  // namespace building
