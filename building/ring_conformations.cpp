#include "building/ring_conformations.h"

#include <cstdint>
#include <unordered_map>

#include "building/constraints.h"
#include "building/geometry.h"

using namespace build_geometry;

namespace {

constexpr int32_t kRingLevel = 2;
constexpr int32_t kRingSublevel = 3;

enum RingKind : uint8_t { kNoTemplate = 0, kPlanar = 1, kChair = 2, kMixed = 3 };

constexpr uint32_t kFused = 0x1;
constexpr uint32_t kOpposite = 0x2;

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

void FindFusions(std::vector<RingTemplateEntry>* entries, const std::unordered_map<const AtomNode*, int32_t>& rings) {
  const int32_t count = static_cast<int32_t>(entries->size());
  for (int32_t e = 0; e < count; ++e) {
    for (int32_t l = e + 1; l < count; ++l) {
      RingTemplateEntry& early = (*entries)[static_cast<size_t>(e)];
      RingTemplateEntry& late = (*entries)[static_cast<size_t>(l)];
      int32_t shared = 0;
      Fusion* earlySlot = nullptr;
      Fusion* lateSlot = nullptr;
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
      }
      if (shared >= 2 && earlySlot != nullptr) {
        earlySlot->sharedCount = shared;
        lateSlot->sharedCount = shared;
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
      if (s->sharedCount != 2 || (s->flags & kFused) == 0) continue;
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
  FindFusions(&entries, rings);
  AssignPhases(&entries);
  for (const RingTemplateEntry& entry : entries) AddRingTorsions(entry);
  AddTransFusions(&entries);
}
