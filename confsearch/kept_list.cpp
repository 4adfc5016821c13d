#include "confsearch/kept_list.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace confsearch {

namespace {

constexpr double kGasConstant = 0.001987191682600382;  // kcal/(mol K)

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

void UniformRandom::Reseed(float seed) {
  uint32_t bits = 0;
  std::memcpy(&bits, &seed, sizeof bits);
  uint64_t x = bits;
  state_ = SplitMix(x);
  if (state_ == 0) state_ = 1;
}

float UniformRandom::Next() {
  // xorshift64*; the top 24 bits make a single in [0, 1).
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  uint64_t r = state_ * 0x2545f4914f6cdd1dull;
  last_ = static_cast<float>(r >> 40) / 16777216.0f;
  return last_;
}

int32_t RandomInteger(UniformRandom& random, int32_t low, int32_t high) {
  float r = random.Next();
  double value = std::floor((double(high) - low + 1) * r + low);
  if (value > high) value = high;  // r just below 1 in single precision
  return static_cast<int32_t>(value);
}

float RandomReal(UniformRandom& random, float low, float high, bool randomSign) {
  bool negative = false;
  if (randomSign) negative = random.Next() < 0.5f;
  float value = low + (high - low) * random.Next();
  return negative ? -value : value;
}

void KeptList::Clear() {
  slots.clear();
  order.clear();
  lowestEnergy = highestEnergy = 0;
  lowestIndex = highestIndex = newestIndex = 0;
  keptLast = false;
}

void KeptList::KeepFirst(const NewConformation& c) {
  Clear();
  KeptSlot slot;
  slot.energy = c.energy;
  slot.gradient = c.gradient;
  slot.found = 1;
  slot.torsions = c.torsions;
  slot.coordinates = c.coordinates;
  slots.push_back(std::move(slot));
  order = {0};
  lowestEnergy = highestEnergy = c.energy;
  keptLast = true;
  p_.ConfsKept = 1;
}

void KeptList::Load(const std::vector<KeptConformation>& kept, int32_t newest) {
  Clear();
  for (const KeptConformation& k : kept) {
    KeptSlot slot;
    slot.energy = k.energy;
    slot.gradient = k.gradient;
    slot.found = k.found;
    slot.used = k.used;
    slot.usedThisPass = k.usedThisPass != 0;
    slot.torsions = k.torsions;
    slot.coordinates = k.coordinates;
    order.push_back(static_cast<int32_t>(slots.size()));
    slots.push_back(std::move(slot));
  }
  p_.ConfsKept = static_cast<int32_t>(slots.size());
  if (slots.empty()) return;
  lowestEnergy = slots.front().energy;
  highestEnergy = slots.back().energy;
  highestIndex = static_cast<int32_t>(slots.size()) - 1;
  newestIndex = newest >= 0 && newest < static_cast<int32_t>(slots.size()) ? newest : 0;
  keptLast = false;  // the workbench holds some other structure
}

void KeptList::Store(std::vector<KeptConformation>* kept, int32_t* newest) const {
  kept->clear();
  *newest = 0;
  for (int32_t s : order) {
    if (s < 0) continue;
    const KeptSlot& slot = slots[static_cast<size_t>(s)];
    if (s == newestIndex) *newest = static_cast<int32_t>(kept->size());
    KeptConformation k;
    k.energy = slot.energy;
    k.gradient = slot.gradient;
    k.found = slot.found;
    k.used = slot.used;
    k.usedThisPass = slot.usedThisPass ? -1 : 0;
    k.torsions = slot.torsions;
    k.coordinates = slot.coordinates;
    kept->push_back(std::move(k));
  }
}

bool KeptList::SameAsPreviousTorsions(const std::vector<float>& torsions) const {
  for (const KeptSlot& slot : slots) {
    if (slot.dropped) continue;
    bool same = true;
    for (size_t t = 0; t < torsions.size() && t < slot.torsions.size() && same; ++t)
      same = AngleDistance(torsions[t], slot.torsions[t]) <= s_.PreviousTorsionsCriterion;
    if (same) return true;
  }
  return false;
}

bool KeptList::TooClose(const std::vector<Point>& xyz, const std::vector<ContactAtom>& atoms) const {
  const float c = s_.TooCloseCriterion;
  const float c2 = c * c;
  const size_t n = std::min(xyz.size(), atoms.size());
  for (size_t a = 0; a + 1 < n; ++a) {
    if (atoms[a].skip) continue;
    for (size_t b = a + 1; b < n; ++b) {
      if (atoms[b].skip) continue;
      float dx = std::fabs(xyz[a][0] - xyz[b][0]), dy = std::fabs(xyz[a][1] - xyz[b][1]),
            dz = std::fabs(xyz[a][2] - xyz[b][2]);
      if (dx > c || dy > c || dz > c) continue;
      if (dx * dx + dy * dy + dz * dz >= c2) continue;
      bool bonded = false;
      for (int32_t other : atoms[a].bondedAfter) bonded = bonded || other == static_cast<int32_t>(b);
      if (!bonded) return true;
    }
  }
  return false;
}

bool KeptList::CheckNewMinimum(float energy, int32_t excluded) {
  if (energy >= lowestEnergy) return false;
  if (s_.Acceptance != 0) return true;
  // The window is measured from the previous lowest energy: the callers
  // store the new one afterwards.
  const float limit = lowestEnergy + s_.MaxEnergy;
  for (int32_t k = static_cast<int32_t>(order.size()) - 1; k >= 0; --k) {
    int32_t s = order[static_cast<size_t>(k)];
    if (s < 0 || s == excluded) continue;
    KeptSlot& slot = slots[static_cast<size_t>(s)];
    if (slot.energy <= limit) break;
    slot.dropped = true;
    order[static_cast<size_t>(k)] = -1;
    --p_.ConfsKept;
    p_.TooHigh += slot.found;
  }
  // Keep the order list packed: the kept slots first.
  std::vector<int32_t> packed;
  for (int32_t s : order)
    if (s >= 0) packed.push_back(s);
  packed.resize(order.size(), -1);
  order = std::move(packed);
  return true;
}

bool KeptList::IsDuplicate(NewConformation& c, int32_t* slotOut, const RmsSameTest& rms) {
  const bool anyTest = s_.CompareEnergy || s_.CompareTorsions || s_.CompareRMS;
  if (!anyTest) return false;
  for (size_t i = 0; i < order.size(); ++i) {
    int32_t d = order[i];
    if (d < 0) continue;
    KeptSlot& slot = slots[static_cast<size_t>(d)];
    if (s_.CompareEnergy && std::fabs(c.energy - slot.energy) > s_.CompareEnergyCriterion) continue;
    if (s_.CompareTorsions) {
      bool differ = false;
      for (size_t t = 0; t < c.torsions.size() && t < slot.torsions.size() && !differ; ++t)
        differ = AngleDistance(c.torsions[t], slot.torsions[t]) > s_.CompareTorsionsCriterion;
      if (differ) continue;
    }
    if (s_.CompareRMS && rms && !rms(slot, &c.coordinates)) continue;
    ++slot.found;
    if (c.energy < slot.energy) {
      if (CheckNewMinimum(c.energy, d)) {
        lowestEnergy = c.energy;
        lowestIndex = d;
      }
      Keep(d, false, c);
    }
    *slotOut = d;
    return true;
  }
  return false;
}

bool KeptList::Accept(NewConformation& c, bool chiralityKept, UniformRandom& random, const RmsSameTest& rms) {
  if (!chiralityKept) {
    ++p_.ChangedChirality;
    return false;
  }
  int32_t d = -1;
  bool dup = IsDuplicate(c, &d, rms);
  if (dup && d == newestIndex)
    ++p_.ConsecutiveSame;
  else
    p_.ConsecutiveSame = 0;
  if (!dup && static_cast<int64_t>(slots.size()) >= s_.MaxConfs && c.energy >= highestEnergy) {
    ++p_.TooHigh;
    return false;
  }
  bool accepted = false;
  if (s_.Acceptance == 0) {
    accepted = lowestEnergy + s_.MaxEnergy >= c.energy;
  } else if (s_.Acceptance == 1) {
    float dE = c.energy - slots[static_cast<size_t>(newestIndex)].energy;
    if (dE <= 0) {
      accepted = true;
    } else {
      float t = p_.ConsecutiveSame < s_.StuckSameMax && p_.ConsecutiveReject < s_.StuckRejectMax ? s_.NormalTemperature
                                                                                                 : s_.StuckTemperature;
      if (!(t > 0)) throw std::runtime_error("The Metropolis temperature must be above 0 K.");
      double p = std::exp(-double(dE) / (double(t) * kGasConstant));
      accepted = static_cast<float>(p) > random.Next();
    }
  } else {
    throw std::runtime_error("Unknown test type for energy acceptance.");
  }
  if (!accepted) {
    ++p_.ConsecutiveReject;
    ++p_.TooHigh;
    return false;
  }
  p_.ConsecutiveReject = 0;
  if (dup) {
    newestIndex = d;
    if (s_.ChooseInitial == 1) keptLast = true;
  }
  return !dup;
}

void KeptList::Add(const NewConformation& c) {
  bool minimum = CheckNewMinimum(c.energy, -1);
  if (minimum) lowestEnergy = c.energy;
  int32_t s = -1;
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].dropped) {
      s = static_cast<int32_t>(i);
      slots[i] = KeptSlot{};
      ++p_.ConfsKept;
      break;
    }
  if (s < 0 && static_cast<int64_t>(slots.size()) < s_.MaxConfs) {
    s = static_cast<int32_t>(slots.size());
    slots.emplace_back();
    order.push_back(-1);
    ++p_.ConfsKept;
  } else if (s < 0) {
    // A full list: the conformation of highest energy gives up its slot.
    s = order[static_cast<size_t>(p_.ConfsKept - 1)];
    order[static_cast<size_t>(p_.ConfsKept - 1)] = -1;
  }
  if (minimum) lowestIndex = s;
  Keep(s, true, c);
  newestIndex = s;
  keptLast = true;
}

void KeptList::Keep(int32_t s, bool isNew, const NewConformation& c) {
  KeptSlot& slot = slots[static_cast<size_t>(s)];
  const int32_t kept = p_.ConfsKept;
  if (isNew) {
    // Insert after kept ones of equal energy. The slot's entry is not in the
    // order list yet; its place is among the first `kept` entries.
    int32_t j = kept - 2;
    while (j >= 0 && slots[static_cast<size_t>(order[static_cast<size_t>(j)])].energy > c.energy) {
      order[static_cast<size_t>(j + 1)] = order[static_cast<size_t>(j)];
      --j;
    }
    order[static_cast<size_t>(j + 1)] = s;
    slot.energy = c.energy;
    slot.gradient = c.gradient;
    slot.found = 1;
    slot.used = 0;
    slot.usedThisPass = false;
    slot.dropped = false;
  } else {
    slot.energy = c.energy;
    slot.gradient = c.gradient;
    // The lowered conformation moves up to its place.
    for (int32_t j = kept - 2; j >= 0; --j) {
      int32_t& a = order[static_cast<size_t>(j)];
      int32_t& b = order[static_cast<size_t>(j + 1)];
      if (a >= 0 && b >= 0 && slots[static_cast<size_t>(b)].energy < slots[static_cast<size_t>(a)].energy)
        std::swap(a, b);
    }
  }
  slot.torsions = c.torsions;
  slot.coordinates = c.coordinates;
  for (int32_t k = static_cast<int32_t>(order.size()) - 1; k >= 0; --k) {
    int32_t t = order[static_cast<size_t>(k)];
    if (t >= 0 || k == 0) {
      if (t >= 0) {
        highestEnergy = slots[static_cast<size_t>(t)].energy;
        highestIndex = t;
      }
      break;
    }
  }
  for (size_t k = 0; k + 1 < order.size(); ++k)
    if (order[k] >= 0 && order[k] == order[k + 1]) throw std::runtime_error("Duplicates created!");
}

int32_t KeptList::ChooseInitial(bool* send) {
  int32_t candidate = newestIndex;
  if (s_.ChooseInitial == 1) {
    *send = !keptLast;
  } else {
    candidate = -1;
    for (int32_t s : order)
      if (s >= 0 && !slots[static_cast<size_t>(s)].usedThisPass) {
        candidate = s;
        break;
      }
    if (candidate < 0) {
      for (KeptSlot& slot : slots) slot.usedThisPass = false;
      candidate = order.empty() ? 0 : order[0];
    }
    *send = !(candidate == newestIndex && keptLast);
  }
  KeptSlot& slot = slots[static_cast<size_t>(candidate)];
  slot.usedThisPass = true;
  ++slot.used;
  return candidate;
}

}  // namespace confsearch
