#include "building/ring_conformations.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "building/chirality_constraints.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "core/vector_math.h"

namespace building {

using namespace build_geometry;

namespace {

constexpr int32_t kRingLevel = 2;
constexpr int32_t kRingSublevel = 3;

enum RingKind : uint8_t { kNoTemplate = 0, kPlanar = 1, kChair = 2, kMixed = 3 };

constexpr uint32_t kFused = 0x1;
constexpr uint32_t kOpposite = 0x2;
// The two chairs meet cis: the fusion atoms' chirality asks for it.
constexpr uint32_t kCis = 0x4;

struct Fusion {
  int32_t sharedCount = 0;
  int32_t position = 0;
  uint32_t flags = 0;
  int32_t partner = -1;
};

struct RingTemplateEntry {
  AtomNode* atoms[6] = {};
  Fusion fusions[6];
  uint8_t kind = kNoTemplate;
  uint8_t fusionCount = 0;
  bool phase = false;
  bool phaseAssigned = false;

  AtomNode* At(int32_t i) const { return atoms[((i % 6) + 6) % 6]; }
  int32_t PositionOf(const AtomNode* atom) const {
    for (int32_t i = 0; i < 6; ++i)
      if (atoms[i] == atom) return i;
    return -1;
  }
  Fusion* SlotFor(int32_t partner) {
    for (Fusion& f : fusions)
      if (f.partner == partner) return &f;
    return nullptr;
  }
  Fusion* FreeSlot() { return SlotFor(-1); }
};

uint8_t RingKindOf(const RingTemplateEntry& entry) {
  int32_t firstCode = -1;
  bool levelFour = false;
  int32_t same = 0;
  for (AtomNode* atom : entry.atoms) {
    ConstraintRecord* geometry = FindConstraint(kGeometryConstraint, atom);
    if (geometry == nullptr) break;
    const int32_t code = geometry->value.words[0];
    if (firstCode < 0) firstCode = code;
    if (code != firstCode) break;
    if (ConstraintLevel(geometry->key) == 4) levelFour = true;
    ++same;
  }
  if (same == 6 && firstCode == kGeometryTrigonal) return kPlanar;
  if (same == 6 && firstCode == kGeometryTetrahedral) return kChair;
  return levelFour ? kMixed : kNoTemplate;
}

// The torsion of ring `e` about the bond from its atom j to j+1 in the
// chair of phase p: -1 or +1 for -60 or +60 degrees.
int ChairSign(int32_t j, bool phase) { return ((j - 1 + (phase ? 1 : 0)) % 6 + 6) % 2 == 0 ? -1 : 1; }

// What the chirality records of the two atoms X, Y of a shared bond ask of
// the chairs about it: the fusion cis or trans, and the sense of the first
// ring's torsion about the bond when only one sense will do. a, a2 are the
// first ring's atoms beside X and Y, b, b2 the second ring's. Every
// arrangement of two chairs about the bond (each atom's two ring bonds on
// either side, either sense of the first ring's torsion) is laid out in a
// local frame and the records are asked which of them hold.
struct FusionSense {
  bool known = false;
  bool cis = false;
  int firstSign = 0;  // 0 when either sense will do
};

FusionSense SenseOfFusion(AtomNode* x, AtomNode* y, AtomNode* a, AtomNode* a2, AtomNode* b, AtomNode* b2) {
  FusionSense sense;
  ConstraintRecord* recordX = FindChiralityConstraint(x);
  ConstraintRecord* recordY = FindChiralityConstraint(y);
  if (recordX == nullptr && recordY == nullptr) return sense;
  // The third neighbour of each (a hydrogen or substituent), if any.
  auto thirdOf = [](AtomNode* centre, AtomNode* p, AtomNode* q, AtomNode* r, AtomNode** third) {
    *third = nullptr;
    int32_t count = 0;
    for (int32_t i = 0; i < centre->neighbourCount; ++i) {
      AtomNode* n = centre->neighbours[i];
      if (n == p || n == q || n == r) continue;
      *third = n;
      ++count;
    }
    return count <= 1;
  };
  AtomNode *thirdX = nullptr, *thirdY = nullptr;
  if (!thirdOf(x, y, a, b, &thirdX) || !thirdOf(y, x, a2, b2, &thirdY)) return sense;
  std::vector<AtomNode*> moved = {x, y, a, a2, b, b2};
  if (thirdX != nullptr) moved.push_back(thirdX);
  if (thirdY != nullptr) moved.push_back(thirdY);
  std::vector<Vector3> kept;
  for (AtomNode* atom : moved) kept.push_back(PositionOf(atom));
  auto put = [](AtomNode* atom, const Vector3& p) {
    if (atom == nullptr) return;
    atom->point.x = p.x;
    atom->point.y = p.y;
    atom->point.z = p.z;
  };
  constexpr double kBond = 1.53;
  const double third = 1.0 / 3.0, side = std::sqrt(8.0) / 3.0, turn = 2.0 * kPi / 3.0;
  auto around = [&](const Vector3& origin, double angle, double up) {
    return Vector3{origin.x + kBond * side * std::cos(angle), origin.y + kBond * side * std::sin(angle),
                   origin.z + kBond * third * up};
  };
  bool seen[2][2] = {};  // [first ring's sign is +][second's is +]
  const Vector3 px{0, 0, 0}, py{0, 0, kBond};
  for (int sx : {1, -1})
    for (int sy : {1, -1})
      for (double t : {kPi / 3.0, -kPi / 3.0}) {
        put(x, px);
        put(y, py);
        put(a, around(px, 0, -1));
        put(b, around(px, sx * turn, -1));
        put(thirdX, around(px, -sx * turn, -1));
        put(a2, around(py, t, 1));
        put(b2, around(py, t + sy * turn, 1));
        put(thirdY, around(py, t - sy * turn, 1));
        if ((recordX != nullptr && !ChiralityAgreesIn3D(recordX)) ||
            (recordY != nullptr && !ChiralityAgreesIn3D(recordY)))
          continue;
        const double first = TorsionAngle(PositionOf(a), px, py, PositionOf(a2));
        const double second = TorsionAngle(PositionOf(b), px, py, PositionOf(b2));
        // Only the two ring torsions of a chair's size count.
        if (std::fabs(std::fabs(first) - kPi / 3.0) > 0.1 || std::fabs(std::fabs(second) - kPi / 3.0) > 0.1) continue;
        seen[first > 0][second > 0] = true;
      }
  for (size_t i = 0; i < moved.size(); ++i) put(moved[i], kept[i]);
  const bool cis = seen[0][0] || seen[1][1], trans = seen[0][1] || seen[1][0];
  if (cis == trans) return sense;
  sense.known = true;
  sense.cis = cis;
  const bool negative = seen[0][0] || seen[0][1], positive = seen[1][0] || seen[1][1];
  if (negative != positive) sense.firstSign = positive ? 1 : -1;
  return sense;
}

// A sense that the first ring of a fusion must take about its shared bond
// (ring index, the position of the bond's first atom, -1 or +1).
struct WantedSense {
  int32_t ring;
  int32_t position;
  int sign;
};

void FindFusions(std::vector<RingTemplateEntry>* entries, const std::unordered_map<const AtomNode*, int32_t>& rings,
                 std::vector<WantedSense>* wanted) {
  const int32_t count = static_cast<int32_t>(entries->size());
  for (int32_t e = 0; e < count; ++e) {
    for (int32_t l = e + 1; l < count; ++l) {
      RingTemplateEntry& early = (*entries)[static_cast<size_t>(e)];
      RingTemplateEntry& late = (*entries)[static_cast<size_t>(l)];
      int32_t shared = 0;
      Fusion* earlySlot = nullptr;
      Fusion* lateSlot = nullptr;
      int32_t atJ = 0, atK = 0;
      bool reversed = false;
      for (int32_t j = 0; j < 6; ++j) {
        AtomNode* atom = early.atoms[j];
        auto it = rings.find(atom);
        if (it == rings.end() || it->second <= 1) continue;
        const int32_t k = late.PositionOf(atom);
        if (k < 0) continue;
        ++shared;
        if (earlySlot != nullptr) continue;
        const bool same = early.At(j + 1) == late.At(k + 1);
        const bool opposite = early.At(j + 1) == late.At(k + 5);
        if (!same && !opposite) continue;
        earlySlot = early.FreeSlot();
        lateSlot = late.FreeSlot();
        if (earlySlot == nullptr || lateSlot == nullptr) {
          earlySlot = lateSlot = nullptr;
          continue;
        }
        *earlySlot = Fusion{0, j, kFused, l};
        *lateSlot = Fusion{0, k, kFused | (opposite && !same ? kOpposite : 0u), e};
        atJ = j;
        atK = k;
        reversed = opposite && !same;
      }
      if (shared >= 2 && earlySlot != nullptr) {
        earlySlot->sharedCount = shared;
        lateSlot->sharedCount = shared;
        // Chairs fused at one bond: the drawn chirality of its two atoms
        // decides cis or trans and may fix the sense of the chairs.
        if (shared == 2 && early.kind == kChair && late.kind == kChair) {
          AtomNode* b = reversed ? late.At(atK + 1) : late.At(atK - 1);
          AtomNode* b2 = reversed ? late.At(atK - 2) : late.At(atK + 2);
          const FusionSense sense =
              SenseOfFusion(early.At(atJ), early.At(atJ + 1), early.At(atJ - 1), early.At(atJ + 2), b, b2);
          if (sense.known && sense.cis) {
            earlySlot->flags |= kCis;
            lateSlot->flags |= kCis;
          }
          if (sense.known && sense.firstSign != 0) wanted->push_back({e, atJ, sense.firstSign});
        }
        early.fusionCount += 1;
        late.fusionCount += 1;
      }
    }
  }
}

// The phase of ring t from its fused partner f.
void DerivePhase(std::vector<RingTemplateEntry>* entries, int32_t t, int32_t f) {
  RingTemplateEntry& target = (*entries)[static_cast<size_t>(t)];
  RingTemplateEntry& from = (*entries)[static_cast<size_t>(f)];
  const Fusion* st = target.SlotFor(f);
  const Fusion* sf = from.SlotFor(t);
  if (st == nullptr || sf == nullptr) return;
  const int32_t n = sf->position + st->position + ((st->flags & kOpposite) != 0 ? 1 : 0) +
                    ((sf->flags & kOpposite) != 0 ? 1 : 0);
  target.phase = !(from.phase != (n % 2 == 1));
  // The rule above puts the two rings' torsions about the shared bond in
  // opposite senses (trans); a cis fusion has them in the same sense.
  if ((st->flags & kCis) != 0) target.phase = !target.phase;
  target.phaseAssigned = true;
}

void AssignPhases(std::vector<RingTemplateEntry>* entries) {
  for (size_t i = 0; i < entries->size(); ++i) {
    RingTemplateEntry& entry = (*entries)[i];
    if (entry.fusionCount == 0) {
      entry.phase = false;
      entry.phaseAssigned = true;
      continue;
    }
    if (!entry.phaseAssigned) {
      for (const Fusion& f : entry.fusions) {
        if (f.partner < 0 || f.sharedCount <= 1) continue;
        if ((*entries)[static_cast<size_t>(f.partner)].phaseAssigned) {
          DerivePhase(entries, static_cast<int32_t>(i), f.partner);
          break;
        }
      }
      if (!entry.phaseAssigned) {
        entry.phase = false;
        entry.phaseAssigned = true;
      }
    }
    for (const Fusion& f : entry.fusions) {
      if (f.partner < 0 || f.sharedCount <= 1) continue;
      if (!(*entries)[static_cast<size_t>(f.partner)].phaseAssigned)
        DerivePhase(entries, f.partner, static_cast<int32_t>(i));
    }
  }
}

// The phases give a ring system's chairs or their mirror image; where the
// chirality of a fusion fixes the sense, a system whose chairs have the
// other sense has every phase turned (the first wish of a system decides).
void TurnChairsToTheirChirality(std::vector<RingTemplateEntry>* entries, const std::vector<WantedSense>& wanted) {
  std::vector<bool> decided(entries->size(), false);
  for (const WantedSense& w : wanted) {
    if (decided[static_cast<size_t>(w.ring)]) continue;
    const bool turn = ChairSign(w.position, (*entries)[static_cast<size_t>(w.ring)].phase) != w.sign;
    // The ring system: every ring reached through fusions of a shared bond.
    std::vector<int32_t> system = {w.ring};
    decided[static_cast<size_t>(w.ring)] = true;
    for (size_t i = 0; i < system.size(); ++i) {
      RingTemplateEntry& entry = (*entries)[static_cast<size_t>(system[i])];
      if (turn) entry.phase = !entry.phase;
      for (const Fusion& f : entry.fusions) {
        if (f.partner < 0 || f.sharedCount <= 1 || decided[static_cast<size_t>(f.partner)]) continue;
        decided[static_cast<size_t>(f.partner)] = true;
        system.push_back(f.partner);
      }
    }
  }
}

void Torsion(AtomNode* a, AtomNode* b, AtomNode* c, AtomNode* d, double value) {
  CreateConstraint(kRingLevel, kRingSublevel, kTorsionConstraint, kConstraintTemporary, RealConstraintValue(value), a,
                   b, c, d);
}

void AddRingTorsions(const RingTemplateEntry& entry) {
  if (entry.kind != kPlanar && entry.kind != kChair) return;
  const int32_t p = entry.phase ? 1 : 0;
  for (int32_t i = 0; i < 6; ++i) {
    double value = 0.0;
    if (entry.kind == kChair) value = (i + p) % 2 == 0 ? -kPi / 3.0 : kPi / 3.0;
    Torsion(entry.At(i), entry.At(i + 1), entry.At(i + 2), entry.At(i + 3), value);
  }
}

void AddTransFusions(std::vector<RingTemplateEntry>* entries) {
  const int32_t count = static_cast<int32_t>(entries->size());
  for (int32_t k = 0; k < count; ++k) {
    for (int32_t t = k + 1; t < count; ++t) {
      RingTemplateEntry& ring = (*entries)[static_cast<size_t>(k)];
      RingTemplateEntry& other = (*entries)[static_cast<size_t>(t)];
      const Fusion* s = ring.SlotFor(t);
      const Fusion* s2 = other.SlotFor(k);
      if (s == nullptr || s2 == nullptr) continue;
      if (s->sharedCount != 2 || (s->flags & kFused) == 0 || (s->flags & kCis) != 0) continue;
      if (ring.kind != kNoTemplate && other.kind != kNoTemplate && ring.kind != other.kind) continue;
      const int32_t pos = s->position, pos2 = s2->position;
      AtomNode* a[4] = {ring.At(pos - 1), ring.At(pos), ring.At(pos + 1), ring.At(pos + 2)};
      AtomNode* b[4];
      if ((s2->flags & kOpposite) == 0) {
        b[0] = other.At(pos2 - 1), b[1] = other.At(pos2), b[2] = other.At(pos2 + 1), b[3] = other.At(pos2 + 2);
      } else {
        b[0] = other.At(pos2 + 1), b[1] = other.At(pos2), b[2] = other.At(pos2 - 1), b[3] = other.At(pos2 - 2);
      }
      if (a[0] == b[0] || a[3] == b[3]) continue;
      if (FindConstraint(kTorsionConstraint, a[0], a[1], a[2], b[3]) != nullptr) continue;
      if (FindConstraint(kTorsionConstraint, b[0], b[1], b[2], a[3]) != nullptr) continue;
      Torsion(a[0], a[1], a[2], b[3], kPi);
      Torsion(b[0], b[1], b[2], a[3], kPi);
    }
  }
}

}  // namespace

void AddRingConformationConstraints(const std::vector<AtomNode*>& fragment, int32_t fragmentIndex,
                                    const std::vector<RingClosureRecord>& records) {
  for (AtomNode* atom : fragment) atom->flags |= kAtomMark;
  std::vector<RingTemplateEntry> entries;
  std::unordered_map<const AtomNode*, int32_t> rings;
  for (const RingClosureRecord& record : records) {
    if (record.fragment != fragmentIndex || record.isSixRing == 0) continue;
    RingTemplateEntry entry;
    for (int32_t i = 0; i < 6; ++i) {
      entry.atoms[i] = record.ring[i];
      rings[record.ring[i]] += 1;
    }
    entries.push_back(entry);
  }
  for (RingTemplateEntry& entry : entries) entry.kind = RingKindOf(entry);
  std::vector<WantedSense> wanted;
  FindFusions(&entries, rings, &wanted);
  AssignPhases(&entries);
  TurnChairsToTheirChirality(&entries, wanted);
  for (const RingTemplateEntry& entry : entries) AddRingTorsions(entry);
  AddTransFusions(&entries);
}

}  // namespace building
