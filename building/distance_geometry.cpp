#include "building/distance_geometry.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_map>
#include <utility>

#include "building/atom_placement.h"
#include "building/bond_graph.h"
#include "building/build_progress.h"
#include "building/build_targets.h"
#include "building/chirality_constraints.h"
#include "building/cleanup_minimisation.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "building/ring_fusions.h"
#include "building/stereochemistry.h"
#include "core/change_mask.h"

namespace building {

using namespace build_geometry;

namespace {

constexpr double kUnset = -1.0;
constexpr double kFarBound = 1000.0;
// Fragments up to this size are fitted to their distances after the
// eigenvector layout; the fit costs the square of the size per step.
constexpr int32_t kMostFitted = 300;

enum class Hands { kAsBuilt, kFromConstraints };
void FitByDistanceErrors(const std::vector<AtomNode*>& atoms, Hands handsFrom);

class DistanceMatrix {
 public:
  explicit DistanceMatrix(int32_t n) : n_(n), d_(static_cast<size_t>(n) * static_cast<size_t>(n), kUnset) {
    for (int32_t i = 0; i < n; ++i) At(i, i) = 0.0;
  }
  double& At(int32_t i, int32_t j) { return d_[static_cast<size_t>(i) * static_cast<size_t>(n_) + static_cast<size_t>(j)]; }
  void Set(int32_t i, int32_t j, double value) {
    At(i, j) = value;
    At(j, i) = value;
  }
  bool IsSet(int32_t i, int32_t j) { return At(i, j) > 0.0; }
  int32_t Size() const { return n_; }

 private:
  int32_t n_;
  std::vector<double> d_;
};

// The 1-4 distance across a torsion from the three bond lengths, the two
// angles and the torsion.
double OneFourDistance(double d12, double d23, double d34, double a1, double a2, double t) {
  const double value = d12 * d12 + d23 * d23 + d34 * d34 - 2.0 * d12 * d23 * std::cos(a1) -
                       2.0 * d23 * d34 * std::cos(a2) +
                       2.0 * d12 * d34 * (std::cos(a1) * std::cos(a2) - std::sin(a1) * std::sin(a2) * std::cos(t));
  return std::sqrt(std::max(0.0, value));
}

// Triangle smoothing of the upper bounds: every pair's bound becomes at most
// the shortest chain of known distances between them, which is what the
// sweeps over every intermediate atom reach. The known distances are few per
// atom, so the shortest chains are found from each atom over them alone.
void SmoothUpperBounds(DistanceMatrix* d, const std::vector<std::vector<int32_t>>& known) {
  const int32_t n = d->Size();
  std::vector<double> best(static_cast<size_t>(n));
  using Entry = std::pair<double, int32_t>;
  for (int32_t source = 0; source < n; ++source) {
    BuildStep();
    std::fill(best.begin(), best.end(), kFarBound);
    best[static_cast<size_t>(source)] = 0.0;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    queue.push({0.0, source});
    while (!queue.empty()) {
      auto [distance, atom] = queue.top();
      queue.pop();
      if (distance > best[static_cast<size_t>(atom)]) continue;
      for (int32_t next : known[static_cast<size_t>(atom)]) {
        const double via = distance + d->At(atom, next);
        if (via < best[static_cast<size_t>(next)]) {
          best[static_cast<size_t>(next)] = via;
          queue.push({via, next});
        }
      }
    }
    for (int32_t target = source + 1; target < n; ++target) {
      const double bound = best[static_cast<size_t>(target)];
      if (bound < d->At(source, target)) d->Set(source, target, bound);
    }
  }
}

// The bounds of the embedding overstate the distances of hydrogens, so a
// saturated ring can come out flat: every ring torsion 0, a saddle of the
// clean-up energy that the minimiser cannot leave by itself. Such a ring is
// puckered before the clean-up, its atoms moved alternately up and down by
// 0.25 A across its plane (the pattern of a chair); an atom shared with a ring
// puckered before keeps its place and sets the phase, so fused rings fold in
// step (trans).
void PuckerFlatSaturatedRings(const std::vector<std::vector<AtomNode*>>& rings) {
  constexpr double kFlat = 0.1;
  constexpr double kPucker = 0.25;
  std::unordered_map<const AtomNode*, int32_t> moved;  // +1 up, -1 down
  for (const std::vector<AtomNode*>& ring : rings) {
    const size_t size = ring.size();
    if (size < 5) continue;
    bool saturated = true;
    Vector3 centre{0, 0, 0};
    for (const AtomNode* atom : ring) {
      if (DefaultAtomGeometry(atom) != kGeometryTetrahedral) saturated = false;
      centre = centre + PositionOf(atom);
    }
    if (!saturated) continue;
    centre = centre * (1.0 / static_cast<double>(size));
    Vector3 normal{0, 0, 0};
    for (size_t k = 0; k < size; ++k)
      normal = normal + Cross(PositionOf(ring[k]) - centre, PositionOf(ring[(k + 1) % size]) - centre);
    if (Length(normal) < 1e-6) continue;
    normal = Unit(normal);
    bool flat = true;
    for (const AtomNode* atom : ring)
      if (std::fabs(Dot(PositionOf(atom) - centre, normal)) > kFlat) flat = false;
    if (!flat) continue;
    int32_t phase = 1;
    for (size_t k = 0; k < size; ++k) {
      auto it = moved.find(ring[k]);
      if (it != moved.end()) {
        phase = k % 2 == 0 ? it->second : -it->second;
        break;
      }
    }
    for (size_t k = 0; k < size; ++k) {
      if (moved.count(ring[k]) != 0) continue;
      const int32_t side = k % 2 == 0 ? phase : -phase;
      SetPosition(ring[k], PositionOf(ring[k]) + normal * (kPucker * side));
      moved[ring[k]] = side;
    }
  }
}

}  // namespace

void EmbedByDistanceGeometry(const std::vector<AtomNode*>& fragment, int32_t fragmentIndex) {
  std::vector<AtomNode*> atoms;
  for (AtomNode* atom : fragment)
    if (!IsHiddenUnitedHydrogen(atom)) atoms.push_back(atom);
  const int32_t n = static_cast<int32_t>(atoms.size());
  if (n == 0) return;
  std::unordered_map<const AtomNode*, int32_t> index;
  for (int32_t i = 0; i < n; ++i) index[atoms[static_cast<size_t>(i)]] = i;
  auto indexOf = [&index](const AtomNode* atom) {
    auto it = index.find(atom);
    return it == index.end() ? -1 : it->second;
  };
  DistanceMatrix d(n);

  // 1. Bonds.
  for (int32_t q = 0; q < n; ++q) {
    AtomNode* atom = atoms[static_cast<size_t>(q)];
    for (int32_t s = 0; s < atom->neighbourCount; ++s) {
      const int32_t r = indexOf(atom->neighbours[s]);
      if (r >= 0 && IsCovalentOrder(atom->bondOrders[s]))
        d.Set(q, r, std::fabs(BondLengthTarget(atom->neighbours[s], atom)));
    }
  }
  // 2. Pairs across an angle.
  for (int32_t q = 0; q < n; ++q) {
    AtomNode* atom = atoms[static_cast<size_t>(q)];
    for (int32_t ri = 0; ri < atom->neighbourCount; ++ri) {
      const int32_t r = indexOf(atom->neighbours[ri]);
      if (r < 0 || !IsCovalentOrder(atom->bondOrders[ri])) continue;
      for (int32_t si = 0; si < ri; ++si) {
        const int32_t s = indexOf(atom->neighbours[si]);
        if (s < 0 || !IsCovalentOrder(atom->bondOrders[si]) || d.IsSet(r, s)) continue;
        double x = std::fabs(AngleTarget(atom->neighbours[ri], atom, atom->neighbours[si]));
        if (x > 50.0) x = kPi;
        const double a = d.At(q, r), b = d.At(q, s);
        d.Set(r, s, std::sqrt(std::max(0.0, a * a + b * b - 2.0 * a * b * std::cos(x))));
      }
    }
  }
  // 3. Pairs across a torsion around every ring of the fragment.
  const std::vector<RingClosureRecord>& records = GetRingClosureRecords();
  bond_graph::BondSet closing;
  std::vector<std::vector<AtomNode*>> ringPaths;
  for (const RingClosureRecord& record : records)
    if (record.fragment == fragmentIndex && record.atomA != nullptr) closing.Add(record.atomA, record.atomB);
  for (const RingClosureRecord& record : records) {
    if (record.fragment != fragmentIndex || record.atomA == nullptr) continue;
    std::vector<AtomNode*> path = bond_graph::ShortestPath(record.atomB, record.atomA, closing);
    const int32_t length = static_cast<int32_t>(path.size());
    if (length < 4) continue;
    ringPaths.push_back(path);
    auto window = [&](AtomNode* p1, AtomNode* p2, AtomNode* p3, AtomNode* p4) {
      const int32_t i1 = indexOf(p1), i2 = indexOf(p2), i3 = indexOf(p3), i4 = indexOf(p4);
      if (i1 < 0 || i2 < 0 || i3 < 0 || i4 < 0 || d.IsSet(i1, i4)) return;
      const double d12 = d.At(i1, i2), d23 = d.At(i2, i3), d34 = d.At(i3, i4);
      if (d12 <= 0.0 || d23 <= 0.0 || d34 <= 0.0) return;
      // A ring double bond drawn trans is laid out trans.
      double torsion = TorsionTarget(p1, p2, p3, p4);
      if (GetBondOrder(p2, p3) == kBondDouble && NotedArrangement(p1, p2, p3, p4) == 0) torsion = kPi;
      d.Set(i1, i4, OneFourDistance(d12, d23, d34, IdealAngle(p1, p2, p3), IdealAngle(p2, p3, p4), torsion));
    };
    auto p = [&path, length](int32_t k) { return path[static_cast<size_t>((k % length + length) % length)]; };
    for (int32_t k = 0; k + 3 < length; ++k) window(p(k), p(k + 1), p(k + 2), p(k + 3));
    window(p(length - 3), p(length - 2), p(length - 1), p(0));
    window(p(length - 2), p(length - 1), p(0), p(1));
    window(p(length - 1), p(0), p(1), p(2));
  }
  // Saturated six-membered rings that share a bond are fused trans, as the
  // ring templates make them: the two torsions across the shared bond are
  // anti. Without these pairs the embedding may fold the two chairs cis.
  for (size_t i = 0; i < ringPaths.size(); ++i)
    for (size_t j = i + 1; j < ringPaths.size(); ++j)
      for (const FusionTorsion& pair : TransFusionTorsions(ringPaths[i], ringPaths[j])) {
        const int32_t i1 = indexOf(pair.atoms[0]), i2 = indexOf(pair.atoms[1]), i3 = indexOf(pair.atoms[2]),
                      i4 = indexOf(pair.atoms[3]);
        if (i1 < 0 || i2 < 0 || i3 < 0 || i4 < 0 || d.IsSet(i1, i4)) continue;
        d.Set(i1, i4, OneFourDistance(d.At(i1, i2), d.At(i2, i3), d.At(i3, i4), IdealAngle(pair.atoms[0], pair.atoms[1], pair.atoms[2]),
                                      IdealAngle(pair.atoms[1], pair.atoms[2], pair.atoms[3]), kPi));
      }
  // 4.-6. Upper bounds for every other pair, smoothed.
  std::vector<std::vector<int32_t>> known(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      if (i != j && d.IsSet(i, j)) known[static_cast<size_t>(i)].push_back(j);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j)
      if (!d.IsSet(i, j)) d.Set(i, j, kFarBound);
  SmoothUpperBounds(&d, known);
  // 7. Far pairs shrink, at most to half.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      const double value = d.At(i, j);
      if (value >= 5.0) d.Set(i, j, value * std::max(105.0 - value, 50.0) / 100.0);
    }
  // 8. The metric matrix about the centroid.
  double total = 0.0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t k = j + 1; k < n; ++k) total += d.At(j, k) * d.At(j, k);
  std::vector<double> c(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum += d.At(i, k) * d.At(i, k);
    c[static_cast<size_t>(i)] = sum / n - total / (static_cast<double>(n) * n);
  }
  Eigen::MatrixXd g(n, n);
  for (int32_t k = 0; k < n; ++k)
    for (int32_t l = 0; l < n; ++l)
      g(k, l) = (c[static_cast<size_t>(k)] + c[static_cast<size_t>(l)] - d.At(k, l) * d.At(k, l)) / 2.0;
  BuildStep();
  // 9. Eigenvalues and eigenvectors.
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(g);
  const Eigen::VectorXd values = solver.eigenvalues();
  const Eigen::MatrixXd vectors = solver.eigenvectors();
  // 10. The three axes: the largest eigenvalues not picked yet (the largest
  // in size when the largest is below 1e-5).
  std::vector<bool> picked(static_cast<size_t>(n), false);
  auto pick = [&]() {
    int32_t best = -1;
    for (int32_t i = 0; i < n; ++i)
      if (!picked[static_cast<size_t>(i)] && (best < 0 || values(i) > values(best))) best = i;
    if (best >= 0 && values(best) < 1e-5) {
      best = -1;
      for (int32_t i = 0; i < n; ++i)
        if (!picked[static_cast<size_t>(i)] && (best < 0 || std::fabs(values(i)) > std::fabs(values(best)))) best = i;
    }
    if (best >= 0) picked[static_cast<size_t>(best)] = true;
    return best;
  };
  auto coordinate = [&](int32_t axis, int32_t k) {
    return axis < 0 ? 0.0 : std::sqrt(std::fabs(values(axis))) * vectors(k, axis);
  };
  const int32_t axes[3] = {pick(), pick(), pick()};
  for (int32_t k = 0; k < n; ++k) {
    AtomNode* atom = atoms[static_cast<size_t>(k)];
    SetPosition(atom, {coordinate(axes[0], k), coordinate(axes[1], k), coordinate(axes[2], k)});
  }
  // 11. A nearly equal third axis: the one whose torsion energy is lowest.
  const int32_t third = axes[2];
  if (third >= 0) {
    const double thirdValue = std::fabs(values(third));
    int32_t near = -1;
    bool closeEnough = false;
    for (int32_t i = 0; i < n; ++i) {
      if (picked[static_cast<size_t>(i)]) continue;
      const double gap = std::fabs(std::fabs(values(i)) - thirdValue);
      if (gap < 0.1) closeEnough = true;
      if (gap < 0.01 && near < 0) near = i;
    }
    auto setZ = [&](auto z) {
      for (int32_t k = 0; k < n; ++k) atoms[static_cast<size_t>(k)]->point.z = z(k);
    };
    if (closeEnough) {
      const double e0 = FragmentCleanUpEnergy(fragment);
      if (near >= 0) {
        setZ([&](int32_t k) { return coordinate(near, k); });
        const double ej = FragmentCleanUpEnergy(fragment);
        setZ([&](int32_t k) { return (coordinate(near, k) + coordinate(third, k)) / std::sqrt(2.0); });
        const double mixed = FragmentCleanUpEnergy(fragment);
        if (mixed < std::min(ej, e0)) {
          if (n <= kMostFitted) FitByDistanceErrors(atoms, Hands::kFromConstraints);
          PuckerFlatSaturatedRings(ringPaths);
          return;
        }
        if (ej < e0) {
          setZ([&](int32_t k) { return coordinate(near, k); });
        } else {
          setZ([&](int32_t k) { return coordinate(third, k); });
        }
      } else {
        setZ([&](int32_t k) { return coordinate(third, k); });
      }
    }
  }
  // The eigenvectors of bounds this loose place a ring system only roughly,
  // and either hand of every centre is as likely: the layout is fitted to
  // the bonds and angles, with every constrained centre in its hand.
  if (n <= kMostFitted) FitByDistanceErrors(atoms, Hands::kFromConstraints);
  PuckerFlatSaturatedRings(ringPaths);
  AddChangeFlags(kChangePositions, 0);
}

namespace {

struct PairTarget {
  int32_t i, j;
  double target;
  bool floorOnly;  // the distance may be longer
};

struct HandTarget {
  int32_t centre, a, b, c;
  double sign;
};

double SignedVolume(const std::vector<double>& x, const HandTarget& h) {
  auto at = [&x](int32_t k, int32_t d) { return x[static_cast<size_t>(4 * k + d)]; };
  double u[3], v[3], w[3];
  for (int32_t d = 0; d < 3; ++d) {
    u[d] = at(h.a, d) - at(h.centre, d);
    v[d] = at(h.b, d) - at(h.centre, d);
    w[d] = at(h.c, d) - at(h.centre, d);
  }
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}

}  // namespace

namespace {

// The sign of the volume spanned by the arms to a centre's first three
// neighbours in `inside` (identity order) that gives the label its chirality
// constraint asks for; 0 when it has none that three or four of them carry.
double WantedVolumeSign(AtomNode* centre, const std::function<bool(const AtomNode*)>& isInside) {
  const ConstraintRecord* record = FindChiralityConstraint(centre);
  if (record == nullptr) return 0.0;
  AtomNode* all[kMaxNeighbours];
  const int32_t count = NeighboursInIdentityOrder(centre, all);
  AtomNode* inside[kMaxNeighbours];
  int32_t insideCount = 0;
  const AtomNode* outside = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    if (isInside(all[i])) {
      inside[insideCount++] = all[i];
    } else if (outside == nullptr) {
      outside = all[i];
    }
  }
  if (insideCount != 3 && insideCount != 4) return 0.0;
  // A model tetrahedron whose first three arms span a positive volume.
  Vector3 points[5] = {{0, 0, 0}, {1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
  char label = HandednessFromPoints(insideCount + 1, points, false);
  if (outside != nullptr) label = FlipByParity(insideCount, inside, label, outside);
  if (label != 'R' && label != 'S') return 0.0;
  const char wanted = record->value.words[0] == 1 ? 'R' : 'S';
  return label == wanted ? 1.0 : -1.0;
}

std::vector<AtomNode*> FirstThreeInIdentityOrder(AtomNode* centre,
                                                 const std::function<bool(const AtomNode*)>& isInside) {
  AtomNode* all[kMaxNeighbours];
  const int32_t count = NeighboursInIdentityOrder(centre, all);
  std::vector<AtomNode*> inside;
  for (int32_t i = 0; i < count && inside.size() < 3; ++i)
    if (isInside(all[i])) inside.push_back(all[i]);
  return inside;
}

// Lays the atoms out from the distances their bonds and angles imply (see
// ReembedByDistanceErrors). Held by their hands: every tetrahedral centre as
// built, or every centre that carries a chirality constraint in the hand the
// constraint asks for (and no other).
void FitByDistanceErrors(const std::vector<AtomNode*>& atoms, Hands handsFrom) {
  const int32_t n = static_cast<int32_t>(atoms.size());
  if (n < 4) return;
  std::unordered_map<const AtomNode*, int32_t> index;
  for (int32_t i = 0; i < n; ++i) index[atoms[static_cast<size_t>(i)]] = i;
  auto indexOf = [&index](const AtomNode* atom) {
    auto it = index.find(atom);
    return it == index.end() ? -1 : it->second;
  };
  // Bond counts between atoms up to three apart.
  std::vector<std::vector<int32_t>> neighbours(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const AtomNode* atom = atoms[static_cast<size_t>(i)];
    for (int32_t s = 0; s < atom->neighbourCount; ++s) {
      const int32_t j = indexOf(atom->neighbours[s]);
      if (j >= 0 && IsCovalentOrder(atom->bondOrders[s])) neighbours[static_cast<size_t>(i)].push_back(j);
    }
  }
  std::vector<PairTarget> exact, floors, bonds;
  std::vector<int32_t> depth(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    std::fill(depth.begin(), depth.end(), -1);
    depth[static_cast<size_t>(i)] = 0;
    std::vector<int32_t> frontier{i};
    for (int32_t level = 1; level <= 3; ++level) {
      std::vector<int32_t> next;
      for (int32_t f : frontier)
        for (int32_t r : neighbours[static_cast<size_t>(f)])
          if (depth[static_cast<size_t>(r)] < 0) {
            depth[static_cast<size_t>(r)] = level;
            next.push_back(r);
          }
      frontier = std::move(next);
    }
    AtomNode* a = atoms[static_cast<size_t>(i)];
    for (int32_t j = i + 1; j < n; ++j) {
      AtomNode* b = atoms[static_cast<size_t>(j)];
      const int32_t k = depth[static_cast<size_t>(j)];
      if (k == 1) {
        exact.push_back({i, j, std::fabs(BondLengthTarget(b, a)), false});
        bonds.push_back(exact.back());
      } else if (k == 2) {
        // The pair across an angle: its smallest distance over the
        // atoms between them.
        double best = kFarBound;
        for (int32_t q : neighbours[static_cast<size_t>(i)]) {
          if (std::find(neighbours[static_cast<size_t>(j)].begin(), neighbours[static_cast<size_t>(j)].end(), q) ==
              neighbours[static_cast<size_t>(j)].end())
            continue;
          AtomNode* centre = atoms[static_cast<size_t>(q)];
          double x = std::fabs(AngleTarget(a, centre, b));
          if (x > 50.0) x = kPi;
          // Two atoms that two others both join close a four-membered ring:
          // its angles are near right angles whatever their centres prefer.
          int32_t common = 0;
          for (int32_t p : neighbours[static_cast<size_t>(i)])
            if (std::find(neighbours[static_cast<size_t>(j)].begin(), neighbours[static_cast<size_t>(j)].end(), p) !=
                neighbours[static_cast<size_t>(j)].end())
              ++common;
          if (common >= 2 && DefaultAtomGeometry(centre) == kGeometryTetrahedral) x = kPi / 2.0;
          const double da = std::fabs(BondLengthTarget(a, centre)), db = std::fabs(BondLengthTarget(b, centre));
          best = std::min(best, std::sqrt(std::max(0.0, da * da + db * db - 2.0 * da * db * std::cos(x))));
        }
        exact.push_back({i, j, best, false});
      } else {
        const int hydrogens = (a->element <= 1 ? 1 : 0) + (b->element <= 1 ? 1 : 0);
        const double floor = k == 3 ? (hydrogens == 0 ? 2.5 : hydrogens == 1 ? 2.3 : 1.9)
                                    : (hydrogens == 0 ? 2.9 : hydrogens == 1 ? 2.5 : 2.0);
        floors.push_back({i, j, floor, true});
      }
    }
  }
  // The coordinates, and the hand every centre is held to.
  std::vector<double> x(static_cast<size_t>(4 * n));
  auto start = [&x, &atoms, n](double mirror) {
    for (int32_t i = 0; i < n; ++i) {
      const Vector3 p = PositionOf(atoms[static_cast<size_t>(i)]);
      x[static_cast<size_t>(4 * i)] = p.x;
      x[static_cast<size_t>(4 * i + 1)] = p.y;
      x[static_cast<size_t>(4 * i + 2)] = mirror * p.z;
      // A fourth coordinate that differs from atom to atom lets tangles pass.
      x[static_cast<size_t>(4 * i + 3)] = 0.5 * std::sin(1.7 * i + 0.3);
    }
  };
  start(1.0);
  std::vector<HandTarget> hands;
  auto isInside = [&index](const AtomNode* atom) { return index.count(atom) != 0; };
  for (int32_t i = 0; i < n; ++i) {
    AtomNode* centre = atoms[static_cast<size_t>(i)];
    const std::vector<int32_t>& r = neighbours[static_cast<size_t>(i)];
    if (handsFrom == Hands::kFromConstraints) {
      const double sign = WantedVolumeSign(centre, isInside);
      if (sign == 0.0) continue;
      const std::vector<AtomNode*> arms = FirstThreeInIdentityOrder(centre, isInside);
      hands.push_back({i, indexOf(arms[0]), indexOf(arms[1]), indexOf(arms[2]), sign});
      continue;
    }
    if (r.size() < 3 || DefaultAtomGeometry(centre) != kGeometryTetrahedral) continue;
    HandTarget h{i, r[0], r[1], r[2], 0.0};
    const double v = SignedVolume(x, h);
    if (std::fabs(v) < 1e-3) continue;
    h.sign = v > 0.0 ? 1.0 : -1.0;
    hands.push_back(h);
  }
  // Steepest descent with a step that grows while the error falls.
  std::vector<double> g(x.size());
  auto error = [&](const std::vector<double>& y, std::vector<double>* grad, double squeeze) {
    double e = 0.0;
    if (grad != nullptr) std::fill(grad->begin(), grad->end(), 0.0);
    auto pair = [&](const PairTarget& t, double weight) {
      double diff[4], d2 = 0.0;
      for (int32_t c = 0; c < 4; ++c) {
        diff[c] = y[static_cast<size_t>(4 * t.i + c)] - y[static_cast<size_t>(4 * t.j + c)];
        d2 += diff[c] * diff[c];
      }
      const double d = std::sqrt(std::max(d2, 1e-12));
      if (t.floorOnly && d >= t.target) return;
      const double delta = d - t.target;
      e += weight * delta * delta;
      if (grad == nullptr) return;
      for (int32_t c = 0; c < 4; ++c) {
        const double f = 2.0 * weight * delta * diff[c] / d;
        (*grad)[static_cast<size_t>(4 * t.i + c)] += f;
        (*grad)[static_cast<size_t>(4 * t.j + c)] -= f;
      }
    };
    for (const PairTarget& t : exact) pair(t, 1.0);
    for (const PairTarget& t : floors) pair(t, 0.3);
    for (const HandTarget& h : hands) {
      const double v = SignedVolume(y, h) * h.sign;
      constexpr double kWanted = 1.0, kHandWeight = 0.5;
      if (v >= kWanted) continue;
      const double delta = v - kWanted;
      e += kHandWeight * delta * delta;
      if (grad == nullptr) continue;
      // d(volume)/d(position) of each neighbour is the cross product of the
      // other two arms; the centre takes minus their sum.
      auto p = [&y](int32_t k, int32_t c) { return y[static_cast<size_t>(4 * k + c)]; };
      double u[3], vv[3], w[3];
      for (int32_t c = 0; c < 3; ++c) {
        u[c] = p(h.a, c) - p(h.centre, c);
        vv[c] = p(h.b, c) - p(h.centre, c);
        w[c] = p(h.c, c) - p(h.centre, c);
      }
      const double da[3] = {vv[1] * w[2] - vv[2] * w[1], vv[2] * w[0] - vv[0] * w[2], vv[0] * w[1] - vv[1] * w[0]};
      const double db[3] = {w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2], w[0] * u[1] - w[1] * u[0]};
      const double dc[3] = {u[1] * vv[2] - u[2] * vv[1], u[2] * vv[0] - u[0] * vv[2], u[0] * vv[1] - u[1] * vv[0]};
      const double f = 2.0 * kHandWeight * delta * h.sign;
      for (int32_t c = 0; c < 3; ++c) {
        (*grad)[static_cast<size_t>(4 * h.a + c)] += f * da[c];
        (*grad)[static_cast<size_t>(4 * h.b + c)] += f * db[c];
        (*grad)[static_cast<size_t>(4 * h.c + c)] += f * dc[c];
        (*grad)[static_cast<size_t>(4 * h.centre + c)] -= f * (da[c] + db[c] + dc[c]);
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      const double w4 = y[static_cast<size_t>(4 * i + 3)];
      e += squeeze * w4 * w4;
      if (grad != nullptr) (*grad)[static_cast<size_t>(4 * i + 3)] += 2.0 * squeeze * w4;
    }
    return e;
  };
  std::vector<double> trial(x.size());
  std::vector<double> gt(x.size());
  // The fourth coordinate is squeezed out step by step; returns the error
  // left when it is gone.
  auto descend = [&](std::vector<double>& y) {
    double e = 0.0;
    for (double squeeze : {0.0, 0.1, 1.0, 10.0, 1000.0}) {
      double step = 0.01;
      e = error(y, &g, squeeze);
      for (int32_t iteration = 0; iteration < 600; ++iteration) {
        if (iteration % 50 == 0) BuildStep();
        for (size_t k = 0; k < y.size(); ++k) trial[k] = y[k] - step * g[k];
        const double et = error(trial, &gt, squeeze);
        if (et < e) {
          y.swap(trial);
          g.swap(gt);
          if (e - et < 1e-9 * std::max(1.0, e)) {
            e = et;
            break;
          }
          e = et;
          step *= 1.2;
        } else {
          step *= 0.5;
          if (step < 1e-8) break;
        }
      }
    }
    return e;
  };
  // A layout is sound when every bond is near its length and every held
  // centre has its hand.
  auto sound = [&](const std::vector<double>& y) {
    for (const PairTarget& t : bonds) {
      double d2 = 0.0;
      for (int32_t c = 0; c < 3; ++c) {
        const double diff = y[static_cast<size_t>(4 * t.i + c)] - y[static_cast<size_t>(4 * t.j + c)];
        d2 += diff * diff;
      }
      if (std::fabs(std::sqrt(d2) - t.target) > 0.1) return false;
    }
    for (const HandTarget& h : hands)
      if (SignedVolume(y, h) * h.sign <= 0.0) return false;
    return true;
  };
  descend(x);
  double best = error(x, nullptr, 1000.0);
  // The eigenvectors give a cage either hand as a whole; held centres of the
  // other hand cannot turn a bridgehead through its cage, and the fit stops
  // in a tangle. The mirror image of the start is tried as well, and the
  // better fit kept.
  constexpr double kFitted = 0.01;
  if (handsFrom == Hands::kFromConstraints && !hands.empty() && best > kFitted) {
    const std::vector<double> first = x;
    start(-1.0);
    descend(x);
    const double mirrored = error(x, nullptr, 1000.0);
    if (mirrored >= best) {
      x = first;
    } else {
      best = mirrored;
    }
  }
  // A tangle neither start undoes (a ring threaded through another, a centre
  // held in a hand its start cannot reach) is left for fresh starts spread at
  // random in four dimensions, the best of which is kept; the generator is
  // seeded so a molecule builds the same every time.
  if (!sound(x)) {
    // Each start costs as much as the first fit: large systems get fewer.
    const int32_t freshStarts = n <= 120 ? 12 : 3;
    uint64_t seed = 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(n);
    auto next = [&seed]() {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    const double spread = 1.5 * std::cbrt(static_cast<double>(n)) + 1.0;
    std::vector<double> y(x.size());
    for (int32_t attempt = 0; attempt < freshStarts; ++attempt) {
      for (double& v : y) v = spread * (2.0 * next() - 1.0);
      descend(y);
      const double e = error(y, nullptr, 1000.0);
      const bool ok = sound(y);
      if (ok || e < best) {
        x = y;
        best = e;
      }
      if (ok) break;
    }
  }
  for (int32_t i = 0; i < n; ++i)
    SetPosition(atoms[static_cast<size_t>(i)],
                {x[static_cast<size_t>(4 * i)], x[static_cast<size_t>(4 * i + 1)], x[static_cast<size_t>(4 * i + 2)]});
  AddChangeFlags(kChangePositions, 0);
}

}  // namespace

void ReembedByDistanceErrors(const std::vector<AtomNode*>& atoms) { FitByDistanceErrors(atoms, Hands::kAsBuilt); }

}  // namespace building
