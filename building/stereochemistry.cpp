#include "building/stereochemistry.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "building/bond_graph.h"
#include "building/build_targets.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "lexory/ids.h"

namespace building {

using namespace build_geometry;

namespace {

constexpr int32_t kMaxSphereAtoms = 128;
constexpr int32_t kElementHydrogen = 1;

// The bond distances from `from` to the atoms within `most` bonds of it,
// over covalent bonds, never entering `avoid`.
std::unordered_map<const AtomNode*, int32_t> DistancesWithin(const AtomNode* from, const AtomNode* avoid, int32_t most) {
  std::unordered_map<const AtomNode*, int32_t> distance{{from, 0}};
  std::vector<const AtomNode*> sphere{from};
  for (int32_t d = 1; d <= most && !sphere.empty(); ++d) {
    std::vector<const AtomNode*> next;
    for (const AtomNode* atom : sphere)
      for (int32_t i = 0; i < atom->neighbourCount; ++i) {
        const AtomNode* q = atom->neighbours[i];
        if (!IsCovalentOrder(atom->bondOrders[i]) || q == avoid) continue;
        if (distance.emplace(q, d).second) next.push_back(q);
      }
    sphere = std::move(next);
  }
  return distance;
}

// Rings of up to seven atoms: paths of up to five bonds between two
// neighbours of a ring atom.
constexpr int32_t kLongestSmallRingPath = 5;

// Whether the bond a-b lies in a ring of fewer than eight atoms.
bool InSmallRing(const AtomNode* a, const AtomNode* b) {
  return bond_graph::IsBondInRingOfAtMost(a, b, kLongestSmallRingPath + 2);
}

// A nitrogen with three single bonds that is a bridgehead of a small
// bicyclic cage cannot turn inside out (the bridgeheads of Troger's base,
// of 1-azabicyclo[2.2.1]heptane): for one of its neighbours b, the rings
// through b and each other neighbour have at most seven atoms and share a
// bridge: their shortest paths to b meet at an atom before b. Rings fused
// along a bond only (an indolizidine) meet first at b, and leave the
// nitrogen free to invert.
bool IsCagedBridgehead(const AtomNode* nitrogen) {
  if (nitrogen->formalCharge != 0) return false;
  const AtomNode* around[3];
  int32_t count = 0;
  for (int32_t i = 0; i < nitrogen->neighbourCount; ++i) {
    if (!IsCovalentOrder(nitrogen->bondOrders[i])) continue;
    if (nitrogen->bondOrders[i] != kBondSingle || count == 3) return false;
    around[count++] = nitrogen->neighbours[i];
  }
  if (count != 3) return false;
  std::unordered_map<const AtomNode*, int32_t> from[3];
  for (int32_t i = 0; i < 3; ++i) from[i] = DistancesWithin(around[i], nitrogen, kLongestSmallRingPath);
  for (int32_t b = 0; b < 3; ++b) {
    const int32_t a = (b + 1) % 3, c = (b + 2) % 3;
    const auto ab = from[b].find(around[a]), cb = from[b].find(around[c]);
    if (ab == from[b].end() || cb == from[b].end()) continue;
    for (const auto& [atom, toB] : from[b]) {
      if (toB == 0 || atom == around[a] || atom == around[c]) continue;
      const auto fromA = from[a].find(atom), fromC = from[c].find(atom);
      if (fromA == from[a].end() || fromC == from[c].end()) continue;
      if (fromA->second + toB == ab->second && fromC->second + toB == cb->second) return true;
    }
  }
  return false;
}

// One node of the tree of paths out from a centre: an atom reached along a
// path that visits no atom twice. A ring closing back on the path, and the
// second and third bonds of a multiple bond, bring a duplicate of the atom:
// its atomic number, and nothing beyond it.
struct PathNode {
  PathNode(AtomNode* atom_, int32_t parent_, bool duplicate_, int32_t distance_, bool ligand_ = true)
      : atom(atom_), parent(parent_), duplicate(duplicate_), distance(distance_), ligand(ligand_) {}
  AtomNode* atom;
  int32_t parent;  // index into the tree, -1 for the branch's first atom
  bool duplicate;
  // The number of bonds from the centre to the atom itself on this path (to
  // the atom a duplicate stands for).
  int32_t distance;
  // The first node made for a neighbour of the parent's atom: the one that
  // stands for that neighbour when the parent's handedness is read.
  bool ligand;
  bool expanded = false;
  std::vector<int32_t> children;  // ranked, highest first, once expanded
  // Once the tree is described: the node's own label, read within the tree
  // ('R', 'S', 'r', 's' or ' '), and its children ranked by every rule.
  char descriptor = ' ';
  std::vector<int32_t> ranked;
  // 'Z' or 'E' when the bond from this atom to a child is a double bond
  // whose sides can be told apart (the highest-ranked neighbours at its two
  // ends on the same side or on opposite sides), else ' '.
  char bondDescriptor = ' ';
};

// Trees of the paths of fused ring systems grow fast; a comparison that has
// made this many nodes without a difference counts as a tie.
constexpr size_t kMostPathNodes = 50000;
// Comparing by the configuration of the centres in each branch needs the
// whole tree; larger trees count as a tie.
constexpr size_t kMostDescribedNodes = 6000;

// How a comparison was decided: by the atoms and their bonds (or by like
// and unlike pairs of centres), or only by R against S. A centre whose
// neighbours are told apart by R against S alone is the same in its mirror
// image: its label is written in lower case.
constexpr int32_t kByConstitution = 1;
constexpr int32_t kByHandAlone = 2;

int32_t CopiesOf(uint8_t order) {
  switch (order) {
    case kBondSingle: return 1;
    case kBondDouble:
    case kBondAromatic: return 2;
    case kBondTriple: return 3;
    default: return 0;  // hydrogen bonds take no part
  }
}

bool CanBeStereoCentre(const AtomNode* atom);

// Masses closer than this are the same isotope (or both the element's mean).
constexpr double kSameMass = 0.05;

// How two nodes are told apart: by atomic number alone; then also by the
// distance of the atoms their duplicates stand for; then also by mass (the
// heavier isotope first).
enum class NodeRule { kAtomicNumber, kDuplicateDistance, kMass };

class PathTree {
 public:
  PathTree(AtomNode* centre, AtomNode* first, NodeRule rule, size_t mostNodes = kMostPathNodes)
      : centre_(centre), rule_(rule), mostNodes_(mostNodes) {
    nodes_.emplace_back(first, -1, false, 1);
  }

  const PathNode& operator[](int32_t i) const { return nodes_[static_cast<size_t>(i)]; }
  size_t size() const { return nodes_.size(); }

  // The nodes below `node`, ranked (expanded on first use).
  const std::vector<int32_t>& Children(int32_t node) {
    if (nodes_[static_cast<size_t>(node)].expanded) return nodes_[static_cast<size_t>(node)].children;
    std::vector<int32_t> children;
    const PathNode here = nodes_[static_cast<size_t>(node)];
    if (!here.duplicate && nodes_.size() <= mostNodes_) {
      const AtomNode* from = here.parent >= 0 ? nodes_[static_cast<size_t>(here.parent)].atom : centre_;
      const int32_t depth = here.distance;
      for (int32_t i = 0; i < here.atom->neighbourCount; ++i) {
        AtomNode* q = here.atom->neighbours[i];
        int32_t copies = CopiesOf(here.atom->bondOrders[i]);
        if (copies == 0) continue;
        int32_t distance = depth + 1;
        bool ligand = q != from;
        if (q == from) {
          --copies;  // the bond the path came in by
          distance = depth - 1;
        } else if (const int32_t onPath = DistanceOnPath(node, q); onPath >= 0) {
          distance = onPath;  // a ring closed back on the path
        } else {
          nodes_.emplace_back(q, node, false, depth + 1);
          children.push_back(static_cast<int32_t>(nodes_.size()) - 1);
          --copies;
          ligand = false;
        }
        for (int32_t k = 0; k < copies; ++k) {
          nodes_.emplace_back(q, node, true, distance, ligand);
          children.push_back(static_cast<int32_t>(nodes_.size()) - 1);
          ligand = false;
        }
      }
      std::stable_sort(children.begin(), children.end(),
                       [this](int32_t a, int32_t b) { return Compare(*this, a, *this, b) > 0; });
    }
    nodes_[static_cast<size_t>(node)].expanded = true;
    nodes_[static_cast<size_t>(node)].children = std::move(children);
    return nodes_[static_cast<size_t>(node)].children;
  }

  // Hierarchical comparison of the subtrees below two nodes: atomic number,
  // then sphere by sphere the ranked sets of each node's children, in the
  // order their parents ranked. 1, -1 or 0 for a tie. Raises when a sphere
  // holds more distinct atoms than a ranking may take.
  static int32_t Compare(PathTree& ta, int32_t a, PathTree& tb, int32_t b) {
    if (const int32_t order = CompareNodes(ta, a, tb, b); order != 0) return order;
    std::vector<int32_t> sphereA{a}, sphereB{b};
    for (;;) {
      std::vector<int32_t> nextA, nextB;
      for (size_t i = 0; i < sphereA.size() && i < sphereB.size(); ++i) {
        const std::vector<int32_t> ca = ta.Children(sphereA[i]);
        const std::vector<int32_t> cb = tb.Children(sphereB[i]);
        const size_t common = std::min(ca.size(), cb.size());
        for (size_t k = 0; k < common; ++k)
          if (const int32_t order = CompareNodes(ta, ca[k], tb, cb[k]); order != 0) return order;
        if (ca.size() != cb.size()) return ca.size() > cb.size() ? 1 : -1;
        nextA.insert(nextA.end(), ca.begin(), ca.end());
        nextB.insert(nextB.end(), cb.begin(), cb.end());
      }
      if (nextA.empty()) return 0;
      if (ta.size() > ta.mostNodes_ || tb.size() > tb.mostNodes_) return 0;
      CheckSphere(ta, nextA);
      CheckSphere(tb, nextB);
      sphereA = std::move(nextA);
      sphereB = std::move(nextB);
    }
  }

  // Expands every node and reads the label of every centre in the tree,
  // from the outermost in, each over its own branches within the tree (the
  // branch back towards the centre counts as its lowest-ranked neighbour
  // after a lone pair). False when the tree is too large.
  bool Describe() {
    for (size_t i = 0; i < nodes_.size(); ++i) {
      Children(static_cast<int32_t>(i));
      if (nodes_.size() > kMostDescribedNodes) return false;
    }
    for (size_t i = nodes_.size(); i-- > 0;) DescribeNode(static_cast<int32_t>(i));
    return true;
  }

  // Two described subtrees: first by the atoms (Compare), then by their
  // double bonds (Z before E), then by their centres: a branch with a centre
  // before one without, like pairs before unlike ones, r before s, and R
  // before S. Answers +-kByConstitution, +-kByHandAlone or 0.
  static int32_t CompareFully(PathTree& ta, int32_t a, PathTree& tb, int32_t b) {
    if (const int32_t order = Compare(ta, a, tb, b); order != 0) return order * kByConstitution;
    if (const int32_t order = CompareByDoubleBonds(ta, a, tb, b); order != 0) return order * kByConstitution;
    return CompareByCentres(ta, a, tb, b);
  }

 private:
  // The atom's distance from the centre when it lies on the path to `node`,
  // else -1.
  int32_t DistanceOnPath(int32_t node, const AtomNode* atom) const {
    if (atom == centre_) return 0;
    for (int32_t i = node; i >= 0; i = nodes_[static_cast<size_t>(i)].parent)
      if (nodes_[static_cast<size_t>(i)].atom == atom) return nodes_[static_cast<size_t>(i)].distance;
    return -1;
  }

  void DescribeNode(int32_t index) {
    PathNode& node = nodes_[static_cast<size_t>(index)];
    node.ranked = node.children;
    std::stable_sort(node.ranked.begin(), node.ranked.end(),
                     [this](int32_t a, int32_t b) { return CompareFully(*this, a, *this, b) > 0; });
    node.descriptor = ' ';
    node.bondDescriptor = node.duplicate ? ' ' : DoubleBondDescriptor(index);
    if (node.duplicate || !CanBeStereoCentre(node.atom)) return;
    const int32_t count = node.atom->neighbourCount;
    if (count != 3 && count != 4) return;
    std::vector<int32_t> ligands;  // descending rank
    for (int32_t child : node.ranked)
      if (nodes_[static_cast<size_t>(child)].ligand) ligands.push_back(child);
    if (static_cast<int32_t>(ligands.size()) != count - 1) return;
    bool byHandAlone = false;
    for (size_t i = 1; i < ligands.size(); ++i) {
      const int32_t order = CompareFully(*this, ligands[i - 1], *this, ligands[i]);
      if (order == 0) return;
      byHandAlone = byHandAlone || order == kByHandAlone;
    }
    // The branch back towards the labelled centre takes its place by its
    // atoms, seen from this atom; alike in them, it ranks above the branch
    // that leads round a ring to a duplicate.
    AtomNode* back = node.parent >= 0 ? nodes_[static_cast<size_t>(node.parent)].atom : centre_;
    size_t place = 0;
    while (place < ligands.size()) {
      AtomNode* other = nodes_[static_cast<size_t>(ligands[place])].atom;
      if (SeenFrom(node.atom, back, other) >= 0) break;
      ++place;
    }
    std::vector<AtomNode*> ranks;  // ascending rank
    for (size_t i = ligands.size(); i-- > 0;) {
      if (i + 1 == place) ranks.push_back(back);
      ranks.push_back(nodes_[static_cast<size_t>(ligands[i])].atom);
    }
    if (place == 0) ranks.push_back(back);
    Vector3 points[5];
    points[0] = PositionOf(node.atom);
    for (size_t i = 0; i < ranks.size(); ++i) points[i + 1] = PositionOf(ranks[i]);
    const char label = HandednessFromPoints(count + 1, points, true);
    if (label != 'R' && label != 'S') return;
    node.descriptor = byHandAlone ? static_cast<char>(label - 'A' + 'a') : label;
  }

  // Two neighbours of `atom` compared by their atoms alone, seen from it.
  static int32_t SeenFrom(AtomNode* atom, AtomNode* a, AtomNode* b) {
    for (const NodeRule rule : {NodeRule::kAtomicNumber, NodeRule::kDuplicateDistance, NodeRule::kMass}) {
      PathTree treeA(atom, a, rule, kMostDescribedNodes), treeB(atom, b, rule, kMostDescribedNodes);
      if (const int32_t order = Compare(treeA, 0, treeB, 0); order != 0) return order;
    }
    return 0;
  }

  // Z or E for a double bond from the node's atom to one of its children
  // outside any ring of fewer than eight atoms (there only one geometry
  // fits), read on the highest-ranked neighbour at each end; ' ' when there
  // is none or either end holds two neighbours that tie. The children are
  // described already.
  char DoubleBondDescriptor(int32_t index) {
    const PathNode& node = nodes_[static_cast<size_t>(index)];
    if (node.atom->neighbourCount < 2 || node.atom->neighbourCount > 3) return ' ';
    for (int32_t child : node.children) {
      const PathNode& far = nodes_[static_cast<size_t>(child)];
      if (far.duplicate || far.atom->neighbourCount < 2 || far.atom->neighbourCount > 3) continue;
      if (GetBondOrder(node.atom, far.atom) != kBondDouble || InSmallRing(node.atom, far.atom)) continue;
      // The far end: its highest-ranked neighbour other than this atom.
      std::vector<int32_t> farSide;
      for (int32_t c : far.ranked)
        if (nodes_[static_cast<size_t>(c)].ligand) farSide.push_back(c);
      if (farSide.empty()) return ' ';
      if (farSide.size() > 1 && CompareFully(*this, farSide[0], *this, farSide[1]) == 0) return ' ';
      // This end: the branch back towards the labelled centre against the
      // other neighbour, by their atoms as seen from this atom.
      AtomNode* back = node.parent >= 0 ? nodes_[static_cast<size_t>(node.parent)].atom : centre_;
      AtomNode* near = back;
      for (int32_t c : node.children) {
        const PathNode& other = nodes_[static_cast<size_t>(c)];
        if (c == child || !other.ligand) continue;
        const int32_t order = SeenFrom(node.atom, other.atom, back);
        if (order == 0) return ' ';
        if (order > 0) near = other.atom;
      }
      const Vector3 p[4] = {PositionOf(near), PositionOf(node.atom), PositionOf(far.atom),
                            PositionOf(nodes_[static_cast<size_t>(farSide[0])].atom)};
      if (IsStraight(p[0], p[1], p[2]) || IsStraight(p[1], p[2], p[3])) return ' ';  // an allene's middle
      const double c = std::cos(TorsionAngle(p[0], p[1], p[2], p[3]));
      if (std::fabs(c) < 0.2) return ' ';  // twisted across: no side to read
      return c > 0.0 ? 'Z' : 'E';
    }
    return ' ';
  }

  // Whether the angle a-b-c lies within 10 degrees of a straight line (or
  // two of the points coincide).
  static bool IsStraight(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 u = a - b, v = c - b;
    const double lengths = Length(u) * Length(v);
    if (lengths < 1e-8) return true;
    return Dot(u, v) / lengths < -0.985;
  }

  // The double-bond descriptors of the two subtrees in hierarchical order:
  // at the first place where both hold one and they differ, Z ranks above E.
  static int32_t CompareByDoubleBonds(const PathTree& ta, int32_t a, const PathTree& tb, int32_t b) {
    const std::vector<char> da = ta.InOrder(a, &PathNode::bondDescriptor);
    const std::vector<char> db = tb.InOrder(b, &PathNode::bondDescriptor);
    if (da.size() != db.size()) return 0;
    for (size_t i = 0; i < da.size(); ++i)
      if (da[i] != ' ' && db[i] != ' ' && da[i] != db[i]) return da[i] == 'Z' ? 1 : -1;
    return 0;
  }

  // The labels of the subtree below `node` in hierarchical order: sphere by
  // sphere, each node's children in their rank.
  std::vector<char> LabelsInOrder(int32_t node) const { return InOrder(node, &PathNode::descriptor); }

  std::vector<char> InOrder(int32_t node, char PathNode::*field) const {
    std::vector<char> labels;
    std::vector<int32_t> sphere{node};
    while (!sphere.empty()) {
      std::vector<int32_t> next;
      for (int32_t n : sphere) {
        const PathNode& here = nodes_[static_cast<size_t>(n)];
        labels.push_back(here.*field);
        next.insert(next.end(), here.ranked.begin(), here.ranked.end());
      }
      sphere = std::move(next);
    }
    return labels;
  }

  static int32_t Kind(char label) {
    if (label == 'R' || label == 'S') return 2;
    if (label == 'r' || label == 's') return 1;
    return 0;
  }

  // Like ('l') or unlike ('u') to the first centre of the list, for each
  // R/S centre in order.
  static std::vector<char> Pairs(const std::vector<char>& labels) {
    std::vector<char> pairs;
    char reference = 0;
    for (char label : labels) {
      if (Kind(label) != 2) continue;
      if (reference == 0) reference = label;
      pairs.push_back(label == reference ? 'l' : 'u');
    }
    return pairs;
  }

  static int32_t CompareByCentres(const PathTree& ta, int32_t a, const PathTree& tb, int32_t b) {
    const std::vector<char> la = ta.LabelsInOrder(a), lb = tb.LabelsInOrder(b);
    if (la.size() != lb.size()) return 0;
    // Centres before no centres, R/S before r/s.
    for (size_t i = 0; i < la.size(); ++i)
      if (Kind(la[i]) != Kind(lb[i])) return (Kind(la[i]) > Kind(lb[i]) ? 1 : -1) * kByConstitution;
    // Like pairs before unlike ones.
    const std::vector<char> pa = Pairs(la), pb = Pairs(lb);
    for (size_t i = 0; i < pa.size() && i < pb.size(); ++i)
      if (pa[i] != pb[i]) return (pa[i] == 'l' ? 1 : -1) * kByConstitution;
    // r before s.
    for (size_t i = 0; i < la.size(); ++i)
      if (Kind(la[i]) == 1 && la[i] != lb[i]) return (la[i] == 'r' ? 1 : -1) * kByConstitution;
    // R before S.
    for (size_t i = 0; i < la.size(); ++i)
      if (Kind(la[i]) == 2 && la[i] != lb[i]) return (la[i] == 'R' ? 1 : -1) * kByHandAlone;
    return 0;
  }

  // One node against another: atomic number; then, when the trees rank by
  // distance, two duplicates by the distance of the atoms they stand for;
  // then, when they rank by mass, the heavier atom first.
  static int32_t CompareNodes(const PathTree& ta, int32_t a, const PathTree& tb, int32_t b) {
    const PathNode &x = ta[a], &y = tb[b];
    if (x.atom->element != y.atom->element) return x.atom->element > y.atom->element ? 1 : -1;
    if (ta.rule_ == NodeRule::kAtomicNumber) return 0;
    if (x.duplicate && y.duplicate && x.distance != y.distance) return x.distance < y.distance ? 1 : -1;
    if (ta.rule_ == NodeRule::kMass && std::fabs(x.atom->mass - y.atom->mass) > kSameMass)
      return x.atom->mass > y.atom->mass ? 1 : -1;
    return 0;
  }

  static void CheckSphere(const PathTree& tree, const std::vector<int32_t>& sphere) {
    std::vector<const AtomNode*> distinct;
    for (int32_t n : sphere) {
      const AtomNode* atom = tree[n].atom;
      if (std::find(distinct.begin(), distinct.end(), atom) != distinct.end()) continue;
      if (static_cast<int32_t>(distinct.size()) >= kMaxSphereAtoms) RaiseError(kErrStereoSphereTooLarge, kMaxSphereAtoms);
      distinct.push_back(atom);
    }
  }

  AtomNode* centre_;
  NodeRule rule_;
  size_t mostNodes_;
  std::vector<PathNode> nodes_;
};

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

namespace {

// ComparePriority, also telling whether R against S alone decided.
int32_t CompareBranches(AtomNode* centre, AtomNode* a, AtomNode* b) {
  // Each branch is explored as the tree of its paths, sphere by sphere; at
  // each sphere the sets of the nodes are compared in the order their
  // parents ranked, so that the branch through the higher-ranked atom
  // decides first.
  // Atomic numbers first; only when they tie throughout do the duplicates'
  // distances from the centre count, and only then the isotopes' masses.
  for (const NodeRule rule : {NodeRule::kAtomicNumber, NodeRule::kDuplicateDistance, NodeRule::kMass}) {
    PathTree treeA(centre, a, rule), treeB(centre, b, rule);
    if (const int32_t order = PathTree::Compare(treeA, 0, treeB, 0); order != 0) return order * kByConstitution;
  }
  // Branches alike in their atoms: the geometry of their double bonds, then
  // the configuration of the centres in them decides.
  PathTree treeA(centre, a, NodeRule::kMass), treeB(centre, b, NodeRule::kMass);
  if (!treeA.Describe() || !treeB.Describe()) return 0;
  return PathTree::CompareFully(treeA, 0, treeB, 0);
}

// Sorts in ascending rank; false when two neighbours tie. `byHandAlone` is
// set when two neighbours next in rank are told apart only by R against S.
bool SortByPriority(AtomNode* centre, AtomNode** list, int32_t count, bool* byHandAlone) {
  std::vector<AtomNode*> sorted;
  if (count > 0) sorted.push_back(list[0]);
  for (int32_t i = 1; i < count; ++i) {
    AtomNode* p = list[i];
    size_t position = sorted.size();
    for (size_t j = 0; j < sorted.size(); ++j) {
      const int32_t order = CompareBranches(centre, p, sorted[j]);
      if (order > 0) continue;
      if (order == 0) return false;
      position = j;
      break;
    }
    sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(position), p);
  }
  std::copy(sorted.begin(), sorted.end(), list);
  if (byHandAlone != nullptr) {
    *byHandAlone = false;
    for (int32_t i = 1; i < count; ++i)
      if (CompareBranches(centre, list[i], list[i - 1]) == kByHandAlone) *byHandAlone = true;
  }
  return true;
}

}  // namespace

int32_t ComparePriority(AtomNode* centre, AtomNode* a, AtomNode* b) {
  const int32_t order = CompareBranches(centre, a, b);
  return order > 0 ? 1 : order < 0 ? -1 : 0;
}

bool SortNeighboursByPriority(AtomNode* centre, AtomNode** list, int32_t count) {
  return SortByPriority(centre, list, count, nullptr);
}

namespace {

// Carbon and nitrogen with a double, triple or aromatic bond are flat (the
// carbons of an indole ring), and a nitrogen with three neighbours turns
// inside out at room temperature (an amine, the ring nitrogen of proline):
// none of them is a stereo centre, whatever the coordinates show, unless
// the nitrogen is the bridgehead of a small cage that holds it (below).
// Sulfur and phosphorus keep their sense with a double bond to oxygen
// (sulfoxides, phosphine oxides).
bool CanBeStereoCentre(const AtomNode* atom) {
  constexpr int32_t kCarbon = 6, kNitrogen = 7;
  if (atom->element != kCarbon && atom->element != kNitrogen) return true;
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (IsCovalentOrder(atom->bondOrders[i]) && atom->bondOrders[i] != kBondSingle) return false;
  if (atom->element == kNitrogen && atom->neighbourCount == 3) return IsCagedBridgehead(atom);
  return true;
}

// Two hydrogens of different isotopes (a CHD group) can still be told apart.
bool HydrogensDifferInMass(int32_t count, AtomNode* const* list) {
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = i + 1; j < count; ++j)
      if (list[i]->element == kElementHydrogen && list[j]->element == kElementHydrogen &&
          std::fabs(list[i]->mass - list[j]->mass) > kSameMass)
        return true;
  return false;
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
  if (HasSeveralHydrogens(count, list) && !HydrogensDifferInMass(count, list)) return ' ';
  bool byHandAlone = false;
  if (!SortByPriority(atom, list, count, &byHandAlone)) return ' ';
  Vector3 points[5];
  points[0] = PositionOf(atom);
  for (int32_t i = 0; i < count; ++i) points[i + 1] = PositionOf(list[i]);
  const char label = HandednessFromPoints(count + 1, points, true);
  // A centre between two branches that are mirror images of each other.
  if (byHandAlone && (label == 'R' || label == 'S')) return static_cast<char>(label - 'A' + 'a');
  return label;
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

}  // namespace building
