#include "confsearch/orderings.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace confsearch {

namespace {

int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

struct Graph {
  std::vector<std::vector<std::pair<int32_t, char>>> bonds;  // neighbour, bond letter
  std::vector<int32_t> colour;
};

// Colours that automorphisms must keep: the environment key, refined by the
// colours of the neighbours until the classes stop splitting.
Graph BuildGraph(const SystemRecord& system) {
  Graph g;
  const size_t n = system.systemAtoms.size();
  g.bonds.resize(n);
  g.colour.resize(n);
  std::map<std::string, int32_t> keys;
  for (size_t a = 0; a < n; ++a) {
    const SystemAtom& atom = system.systemAtoms[a];
    for (int k = 0; k < atom.coordination && k < kMaxNeighbours; ++k) {
      int32_t nb = atom.neighbourIndices[static_cast<size_t>(k)];
      if (nb >= 0 && static_cast<size_t>(nb) < n) g.bonds[a].push_back({nb, atom.bondTypes[static_cast<size_t>(k)]});
    }
    std::string key = atom.environmentKey.empty() ? std::to_string(atom.atomicNumber) : atom.environmentKey;
    g.colour[a] = keys.emplace(key, static_cast<int32_t>(keys.size())).first->second;
  }
  size_t classes = keys.size();
  for (;;) {
    std::map<std::vector<int32_t>, int32_t> signatures;
    std::vector<int32_t> next(n);
    for (size_t a = 0; a < n; ++a) {
      std::vector<int32_t> around;
      for (auto [nb, type] : g.bonds[a]) around.push_back(g.colour[static_cast<size_t>(nb)] * 256 + type);
      std::sort(around.begin(), around.end());
      around.insert(around.begin(), g.colour[a]);
      next[a] = signatures.emplace(std::move(around), static_cast<int32_t>(signatures.size())).first->second;
    }
    g.colour = std::move(next);
    if (signatures.size() == classes) break;
    classes = signatures.size();
  }
  return g;
}

}  // namespace

void GetAtomicEnvironments(SystemRecord* system) {
  auto& atoms = system->systemAtoms;
  for (SystemAtom& atom : atoms) {
    struct Entry {
      std::string key;
      int slot;
    };
    std::vector<Entry> sorted;
    int count = std::min<int>(atom.coordination, kMaxNeighbours);
    for (int k = 0; k < count; ++k) {
      int16_t nb = atom.neighbourIndices[static_cast<size_t>(k)];
      int element = nb >= 0 && static_cast<size_t>(nb) < atoms.size() ? atoms[static_cast<size_t>(nb)].atomicNumber : 0;
      Entry e{std::to_string(element) + " " + atom.bondTypes[static_cast<size_t>(k)], k};
      // A key equal to keys already listed goes before them.
      auto at = std::find_if(sorted.begin(), sorted.end(), [&](const Entry& s) { return CompareNoCase(e.key, s.key) <= 0; });
      sorted.insert(at, e);
    }
    std::string key = std::to_string(atom.atomicNumber) + " " + std::to_string(atom.coordination);
    SystemAtom old = atom;
    for (size_t k = 0; k < sorted.size(); ++k) {
      key += " " + sorted[k].key;
      atom.neighbours[k] = old.neighbours[static_cast<size_t>(sorted[k].slot)];
      atom.neighbourIndices[k] = old.neighbourIndices[static_cast<size_t>(sorted[k].slot)];
      atom.bondTypes[k] = old.bondTypes[static_cast<size_t>(sorted[k].slot)];
    }
    atom.environmentKey = key;
  }
}

int CompareEnvironments(const SystemRecord& system, int a, int b) {
  int c = system.systemAtoms[static_cast<size_t>(a)].environmentKey.compare(
      system.systemAtoms[static_cast<size_t>(b)].environmentKey);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

EquivalentOrders FindEquivalentOrders(const SystemRecord& system, const std::vector<int32_t>& compared,
                                      int32_t maxOrders, int64_t stepBudget,
                                      const std::function<void()>& checkCancel) {
  EquivalentOrders result;
  result.orders.push_back(compared);
  const size_t atomCount = system.systemAtoms.size();
  if (compared.empty() || maxOrders <= 1) return result;
  result.orders.clear();
  Graph g = BuildGraph(system);
  std::vector<bool> isCompared(atomCount, false);
  for (int32_t a : compared) isCompared[static_cast<size_t>(a)] = true;

  // The compared atoms first, in breadth-first order from each in turn, so
  // that most of them meet an atom already placed; then every other atom
  // their molecules hold. Molecules without a compared atom stay in place.
  std::vector<int32_t> sequence, rest;
  std::vector<bool> seen(atomCount, false);
  for (int32_t start : compared) {
    if (seen[static_cast<size_t>(start)]) continue;
    std::vector<int32_t> queue{start};
    seen[static_cast<size_t>(start)] = true;
    for (size_t q = 0; q < queue.size(); ++q) {
      int32_t a = queue[q];
      (isCompared[static_cast<size_t>(a)] ? sequence : rest).push_back(a);
      for (auto [nb, type] : g.bonds[static_cast<size_t>(a)])
        if (!seen[static_cast<size_t>(nb)]) {
          seen[static_cast<size_t>(nb)] = true;
          queue.push_back(nb);
        }
    }
  }
  const size_t placedCompared = sequence.size();
  sequence.insert(sequence.end(), rest.begin(), rest.end());
  const size_t total = sequence.size();

  std::vector<int32_t> image(atomCount, -1), preimage(atomCount, -1);
  std::vector<std::vector<int32_t>> byColour;
  for (size_t a = 0; a < atomCount; ++a) {
    size_t c = static_cast<size_t>(g.colour[a]);
    if (byColour.size() <= c) byColour.resize(c + 1);
    byColour[c].push_back(static_cast<int32_t>(a));
  }

  auto candidates = [&](size_t position) {
    int32_t a = sequence[position];
    std::vector<int32_t> list;
    int32_t anchor = -1;
    for (auto [nb, type] : g.bonds[static_cast<size_t>(a)])
      if (image[static_cast<size_t>(nb)] >= 0) {
        anchor = nb;
        break;
      }
    if (anchor >= 0) {
      for (auto [nb, type] : g.bonds[static_cast<size_t>(image[static_cast<size_t>(anchor)])]) list.push_back(nb);
    } else {
      list = byColour[static_cast<size_t>(g.colour[static_cast<size_t>(a)])];
    }
    // The atom itself first: the first renumbering found is the identity.
    auto self = std::find(list.begin(), list.end(), a);
    if (self != list.end()) std::rotate(list.begin(), self, self + 1);
    return list;
  };
  auto fits = [&](int32_t a, int32_t b, bool comparedPlace) {
    if (g.colour[static_cast<size_t>(a)] != g.colour[static_cast<size_t>(b)]) return false;
    if (preimage[static_cast<size_t>(b)] >= 0) return false;
    if (comparedPlace != isCompared[static_cast<size_t>(b)]) return false;
    int placedA = 0, placedB = 0;
    for (auto [nb, type] : g.bonds[static_cast<size_t>(a)]) {
      int32_t m = image[static_cast<size_t>(nb)];
      if (m < 0) continue;
      ++placedA;
      bool bonded = false;
      for (auto [nb2, type2] : g.bonds[static_cast<size_t>(b)])
        if (nb2 == m && type2 == type) bonded = true;
      if (!bonded) return false;
    }
    for (auto [nb, type] : g.bonds[static_cast<size_t>(b)])
      if (preimage[static_cast<size_t>(nb)] >= 0) ++placedB;
    return placedA == placedB;
  };

  struct Frame {
    std::vector<int32_t> list;
    size_t next = 0;
  };
  std::vector<Frame> frames(total);
  frames[0].list = candidates(0);
  int64_t steps = 0;
  int64_t sinceCheck = 0;
  size_t position = 0;
  auto unplace = [&](size_t p) {
    int32_t a = sequence[p];
    preimage[static_cast<size_t>(image[static_cast<size_t>(a)])] = -1;
    image[static_cast<size_t>(a)] = -1;
  };
  for (;;) {
    if (position == total) {
      std::vector<int32_t> order;
      order.reserve(compared.size());
      for (int32_t a : compared) order.push_back(image[static_cast<size_t>(a)]);
      result.orders.push_back(std::move(order));
      if (static_cast<int32_t>(result.orders.size()) >= maxOrders) {
        result.limitText = "Too many equivalent atom orderings. Only first " + std::to_string(maxOrders) +
                           " will be used.";
        break;
      }
      // One way to place the other atoms is enough: go back to the last
      // compared atom for its next choice.
      while (position > placedCompared - 1) unplace(--position);
      continue;
    }
    Frame& f = frames[position];
    if (f.next < f.list.size()) {
      int32_t a = sequence[position];
      int32_t b = f.list[f.next++];
      if (++steps > stepBudget) {
        result.limitText = "The search for equivalent atom orderings stopped after " + std::to_string(stepBudget) +
                           " steps. Only the " + std::to_string(result.orders.size()) +
                           " orderings found so far will be used.";
        break;
      }
      if (++sinceCheck == 128) {
        sinceCheck = 0;
        if (checkCancel) checkCancel();
      }
      if (!fits(a, b, position < placedCompared)) continue;
      image[static_cast<size_t>(a)] = b;
      preimage[static_cast<size_t>(b)] = a;
      ++position;
      if (position < total) {
        frames[position].list = candidates(position);
        frames[position].next = 0;
      }
      continue;
    }
    if (position == 0) break;
    unplace(--position);
  }
  if (result.orders.empty()) result.orders.push_back(compared);
  return result;
}

}  // namespace confsearch
