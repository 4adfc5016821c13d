#include "building/stereochemistry.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "building/build_targets.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "core/error_frames.h"
#include "lexory/ids.h"

using namespace build_geometry;

namespace {

constexpr int32_t kMaxSphereAtoms = 128;
constexpr int32_t kElementHydrogen = 1;

// Mark bits of the two branches of one comparison, kept per atom for the
// comparison only (the atoms' own marks stay untouched, so that a ranking
// never disturbs a build's placed marks).
using BranchMarks = std::unordered_map<const AtomNode*, uint32_t>;

bool Bears(const BranchMarks& marks, const AtomNode* atom, uint32_t bit) {
  auto it = marks.find(atom);
  return it != marks.end() && (it->second & bit) != 0;
}

void AddToSphere(std::vector<AtomNode*>* sphere, AtomNode* atom) {
  if (static_cast<int32_t>(sphere->size()) >= kMaxSphereAtoms) RaiseError(kErrStereoSphereTooLarge, kMaxSphereAtoms);
  sphere->push_back(atom);
}

// The next sphere of a branch: every neighbour once per bond, multiple bonds
// duplicated, atoms of earlier spheres only as duplicates.
std::vector<AtomNode*> ExpandSphere(const std::vector<AtomNode*>& branch, const BranchMarks& marks, uint32_t bit) {
  std::vector<AtomNode*> sphere;
  for (AtomNode* atom : branch) {
    for (int32_t i = 0; i < atom->neighbourCount; ++i) {
      AtomNode* q = atom->neighbours[i];
      const bool seen = Bears(marks, q, bit);
      switch (atom->bondOrders[i]) {
        case kBondSingle:
          if (!seen) AddToSphere(&sphere, q);
          break;
        case kBondDouble:
        case kBondAromatic:
          AddToSphere(&sphere, q);
          if (!seen) AddToSphere(&sphere, q);
          break;
        case kBondTriple:
          AddToSphere(&sphere, q);
          AddToSphere(&sphere, q);
          if (!seen) AddToSphere(&sphere, q);
          break;
        default:
          break;  // hydrogen bonds take no part
      }
    }
  }
  std::stable_sort(sphere.begin(), sphere.end(),
                   [](const AtomNode* a, const AtomNode* b) { return a->element > b->element; });
  return sphere;
}

// The atoms of a sphere that go on as the next branch: each once, none of an
// earlier sphere; they are marked with the branch's bit.
std::vector<AtomNode*> NextBranch(const std::vector<AtomNode*>& sphere, BranchMarks* marks, uint32_t bit) {
  std::vector<AtomNode*> branch;
  for (AtomNode* atom : sphere) {
    if (Bears(*marks, atom, bit)) continue;
    (*marks)[atom] |= bit;
    branch.push_back(atom);
  }
  return branch;
}

// Rotation about z: (x, y, z) -> (c x + s y, c y - s x, z).
void RotateAboutZ(Vector3* points, int32_t n, double c, double s) {
  for (int32_t i = 0; i < n; ++i) {
    const double x = points[i].x, y = points[i].y;
    points[i].x = c * x + s * y;
    points[i].y = c * y - s * x;
  }
}

// Rotation about y: (x, y, z) -> (c x - s z, y, s x + c z).
void RotateAboutY(Vector3* points, int32_t n, double c, double s) {
  for (int32_t i = 0; i < n; ++i) {
    const double x = points[i].x, z = points[i].z;
    points[i].x = c * x - s * z;
    points[i].z = s * x + c * z;
  }
}

bool IsNeverPlacedHydrogen(const AtomNode* atom) {
  if (atom->element != kElementHydrogen) return false;
  return Length(PositionOf(atom)) <= 1e-5 && atom->point.screenX == 0 && atom->point.screenY == 0;
}

char HandednessOfList(const AtomNode* centre, AtomNode* const* list, int32_t count) {
  if (count != 3 && count != 4) return ' ';
  Vector3 points[5];
  points[0] = PositionOf(centre);
  for (int32_t i = 0; i < count; ++i) points[i + 1] = PositionOf(list[i]);
  return HandednessFromPoints(count + 1, points, false);
}

}  // namespace

void SortByIdentityOrder(AtomNode** atoms, int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    AtomNode* atom = atoms[i];
    int32_t j = i;
    while (j > 0 && PrecedesInIdentityOrder(atom, atoms[j - 1])) {
      atoms[j] = atoms[j - 1];
      --j;
    }
    atoms[j] = atom;
  }
}

int32_t ComparePriority(AtomNode* centre, AtomNode* a, AtomNode* b) {
  if (a->element != b->element) return a->element > b->element ? 1 : -1;
  BranchMarks marks;
  marks[centre] = 3;
  marks[a] |= 1;
  marks[b] |= 2;
  std::vector<AtomNode*> branchA{a};
  std::vector<AtomNode*> branchB{b};
  for (;;) {
    std::vector<AtomNode*> sphereA = ExpandSphere(branchA, marks, 1);
    std::vector<AtomNode*> sphereB = ExpandSphere(branchB, marks, 2);
    const size_t common = std::min(sphereA.size(), sphereB.size());
    for (size_t i = 0; i < common; ++i) {
      if (sphereA[i]->element != sphereB[i]->element) return sphereA[i]->element > sphereB[i]->element ? 1 : -1;
    }
    if (sphereA.size() != sphereB.size()) return sphereA.size() > sphereB.size() ? 1 : -1;
    if (sphereA.empty()) return 0;
    branchA = NextBranch(sphereA, &marks, 1);
    branchB = NextBranch(sphereB, &marks, 2);
  }
}

bool SortNeighboursByPriority(AtomNode* centre, AtomNode** list, int32_t count) {
  std::vector<AtomNode*> sorted;
  if (count > 0) sorted.push_back(list[0]);
  for (int32_t i = 1; i < count; ++i) {
    AtomNode* p = list[i];
    size_t position = sorted.size();
    for (size_t j = 0; j < sorted.size(); ++j) {
      const int32_t order = ComparePriority(centre, p, sorted[j]);
      if (order == 1) continue;
      if (order == 0) return false;
      position = j;
      break;
    }
    sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(position), p);
  }
  std::copy(sorted.begin(), sorted.end(), list);
  return true;
}

namespace {

// Carbon and nitrogen with a double, triple or aromatic bond are flat (the
// carbons of an indole ring), and a nitrogen with three neighbours turns
// inside out at room temperature (an amine, the ring nitrogen of proline):
// none of them is a stereo centre, whatever the coordinates show. Sulfur and
// phosphorus keep their sense with a double bond to oxygen (sulfoxides,
// phosphine oxides).
bool CanBeStereoCentre(const AtomNode* atom) {
  constexpr int32_t kCarbon = 6, kNitrogen = 7;
  if (atom->element != kCarbon && atom->element != kNitrogen) return true;
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (IsCovalentOrder(atom->bondOrders[i]) && atom->bondOrders[i] != kBondSingle) return false;
  return !(atom->element == kNitrogen && atom->neighbourCount == 3);
}

}  // namespace

char GetAtomChirality(AtomNode* atom) {
  if (atom == nullptr || atom->element == kElementHydrogen) return ' ';
  if (atom->neighbourCount >= 5) return '?';
  if (atom->neighbourCount <= 2) return ' ';
  if (!CanBeStereoCentre(atom)) return ' ';
  AtomNode* list[4];
  const int32_t count = atom->neighbourCount;
  std::copy(atom->neighbours, atom->neighbours + count, list);
  if (HasSeveralHydrogens(count, list)) return ' ';
  if (!SortNeighboursByPriority(atom, list, count)) return ' ';
  Vector3 points[5];
  points[0] = PositionOf(atom);
  for (int32_t i = 0; i < count; ++i) points[i + 1] = PositionOf(list[i]);
  return HandednessFromPoints(count + 1, points, true);
}

bool IsPlanarQuadruple(const Vector3* points, int32_t first, bool strict) {
  const double tolerance = strict ? 0.1 : 0.001;
  const double theta =
      std::fabs(TorsionAngle(points[first], points[first + 1], points[first + 2], points[first + 3]));
  return theta < tolerance || std::fabs(kPi - theta) < tolerance;
}

char HandednessFromPoints(int32_t n, Vector3* points, bool strict) {
  if (n >= 0 && n <= 3) return ' ';
  if (n != 4 && n != 5) return '?';
  if (n == 4) {
    if (IsPlanarQuadruple(points, 0, strict)) return ' ';
    // The implicit fourth neighbour, opposite the three, takes the lowest rank.
    const Vector3 implicit = points[0] * 4.0 - points[1] - points[2] - points[3];
    points[4] = points[3];
    points[3] = points[2];
    points[2] = points[1];
    points[1] = implicit;
    n = 5;
  } else if (IsPlanarQuadruple(points, 0, strict) && IsPlanarQuadruple(points, 1, strict)) {
    return ' ';
  }
  const Vector3 origin = points[0];
  for (int32_t i = 0; i < 5; ++i) points[i] = points[i] - origin;
  // Point 1 into the x-z plane (x >= 0), then onto +z, then point 2 onto +x.
  if (std::fabs(points[1].y) >= 1e-4) {
    const double r = std::hypot(points[1].x, points[1].y);
    const double c = r > 1e-5 ? points[1].x / r : 0.0;
    const double s = r > 1e-5 ? points[1].y / r : 0.0;
    RotateAboutZ(points, 5, c, s);
  }
  {
    const double r = std::hypot(points[1].x, points[1].z);
    if (r > 1e-5) RotateAboutY(points, 5, points[1].z / r, points[1].x / r);
  }
  if (!(std::fabs(points[2].y) < 1e-4 && points[2].x >= 0.0)) {
    const double r = std::hypot(points[2].x, points[2].y);
    const double c = r > 1e-5 ? points[2].x / r : 0.0;
    const double s = r > 1e-5 ? points[2].y / r : 0.0;
    RotateAboutZ(points, 5, c, s);
  }
  return points[4].y > points[3].y ? 'R' : 'S';
}

int32_t NeighboursInIdentityOrder(const AtomNode* centre, AtomNode** out) {
  const int32_t count = centre->neighbourCount;
  for (int32_t i = 0; i < count; ++i) {
    if (centre->neighbours[i]->number == -1) return 0;
    out[i] = centre->neighbours[i];
  }
  SortByIdentityOrder(out, count);
  return count;
}

char IdentityOrderHandedness(const AtomNode* centre, bool dropUnplacedHydrogens) {
  AtomNode* list[kMaxNeighbours];
  int32_t count = NeighboursInIdentityOrder(centre, list);
  if (dropUnplacedHydrogens) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
      if (!IsNeverPlacedHydrogen(list[i])) list[kept++] = list[i];
    count = kept;
  }
  return HandednessOfList(centre, list, count);
}

char IdentityOrderHandednessOfPlaced(const AtomNode* centre, uint32_t buildStamp, const AtomNode* extra,
                                     const AtomNode* parityAtom) {
  AtomNode* all[kMaxNeighbours];
  const int32_t count = NeighboursInIdentityOrder(centre, all);
  AtomNode* list[kMaxNeighbours];
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i)
    if (all[i] == extra || IsAtomPlaced(all[i], buildStamp)) list[kept++] = all[i];
  const char label = HandednessOfList(centre, list, kept);
  if (kept < 4) return FlipByParity(kept, list, label, parityAtom);
  return label;
}

char FlipByParity(int32_t count, AtomNode* const* list, char label, const AtomNode* atom) {
  if (atom == nullptr) return label;
  int32_t before = 0;
  for (int32_t i = 0; i < count; ++i)
    if (list[i] != nullptr && PrecedesInIdentityOrder(list[i], atom)) ++before;
  if (before % 2 == 0) return label;
  if (label == 'R') return 'S';
  if (label == 'S') return 'R';
  return label;
}

bool HasSeveralHydrogens(int32_t count, AtomNode* const* list) {
  int32_t hydrogens = 0;
  for (int32_t i = 0; i < count; ++i)
    if (list[i]->element == kElementHydrogen) ++hydrogens;
  return hydrogens > 1;
}
