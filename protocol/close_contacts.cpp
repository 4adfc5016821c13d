/*
 * Sorts atoms into cells at least as wide as the larger limit and measures only pairs from the
 * same or touching cells, which is enough to meet every closer pair of finite positions. Positions
 * are folded into the periodic box first, if there is one. The bond lists are consulted only for
 * pairs already found close, and a final sort makes the result independent of the hash map's
 * order.
 */
#include "protocol/close_contacts.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace protocol::mm {
namespace {

struct Cell {
  int64_t x, y, z;
  bool operator==(const Cell&) const = default;
};

struct CellHash {
  size_t operator()(const Cell& c) const {
    return static_cast<size_t>(c.x * 73856093 ^ c.y * 19349663 ^ c.z * 83492791);
  }
};

// Whether a and b are bonded or bonded to a common atom.
bool WithinTwoBonds(const std::vector<std::vector<int32_t>>& neighbours, int32_t a, int32_t b) {
  const size_t n = neighbours.size();
  // A negative index turns into a huge size_t and fails here too, so an atom without a neighbour
  // list counts as unbonded.
  if (static_cast<size_t>(a) >= n || static_cast<size_t>(b) >= n) return false;
  for (int32_t k : neighbours[a]) {
    if (k == b) return true;
    if (k < 0 || static_cast<size_t>(k) >= n) continue;
    for (int32_t l : neighbours[k]) {
      if (l == b) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<CloseContact> FindOverlappingAtoms(const std::vector<std::array<double, 3>>& positions,
                                               const std::vector<std::vector<int32_t>>& neighbours,
                                               const std::array<double, 3>* box) {
  const double edge = kOverlapDistance;
  const bool periodic = box != nullptr && (*box)[0] > 0 && (*box)[1] > 0 && (*box)[2] > 0;
  // Cells per axis of a periodic box; the search wraps around them.
  std::array<int64_t, 3> wrap{0, 0, 0};
  if (periodic) {
    // Rounding down leaves the remainder to the last cell: a 10.3 Å edge gives 20 cells, the last
    // 0.8 Å wide. A 21st cell of 0.3 Å would put atoms at 9.95 and 0.1, only 0.45 Å apart, two
    // cells from each other and the pair would be missed.
    for (int k = 0; k < 3; ++k) wrap[k] = std::max<int64_t>(1, static_cast<int64_t>(std::floor((*box)[k] / edge)));
  }
  auto cellOf = [&](const std::array<double, 3>& r) {
    std::array<int64_t, 3> c{};
    for (int k = 0; k < 3; ++k) {
      double v = r[k];
      if (periodic) v -= (*box)[k] * std::floor(v / (*box)[k]);
      // Positions far outside any system are clamped; their cells only need
      // to be consistent.
      c[k] = static_cast<int64_t>(std::floor(std::clamp(v, -1e9, 1e9) / edge));
      if (periodic) c[k] = std::clamp<int64_t>(c[k], 0, wrap[k] - 1);
    }
    return c;
  };
  auto separation = [&](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    double d2 = 0;
    for (int k = 0; k < 3; ++k) {
      double d = a[k] - b[k];
      // Takes the nearest image: in a 10 Å box, 9.9 and 0.1 differ by 9.8, which becomes -0.2.
      if (periodic) d -= (*box)[k] * std::round(d / (*box)[k]);
      d2 += d * d;
    }
    return std::sqrt(d2);
  };

  const int32_t n = static_cast<int32_t>(positions.size());
  std::unordered_map<Cell, std::vector<int32_t>, CellHash> cells;
  std::vector<std::array<int64_t, 3>> cellOfAtom(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    // NaN and infinity have no cell, so such atoms enter no pair.
    if (!std::isfinite(positions[i][0]) || !std::isfinite(positions[i][1]) || !std::isfinite(positions[i][2])) continue;
    cellOfAtom[i] = cellOf(positions[i]);
    cells[Cell{cellOfAtom[i][0], cellOfAtom[i][1], cellOfAtom[i][2]}].push_back(i);
  }
  // The neighbouring cells along one axis, each once (a periodic box of one
  // or two cells wraps onto itself).
  auto around = [&](int k, int64_t c) {
    std::vector<int64_t> out;
    for (int64_t d = -1; d <= 1; ++d) {
      int64_t v = c + d;
      if (periodic) v = ((v % wrap[k]) + wrap[k]) % wrap[k];
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
    return out;
  };
  std::vector<CloseContact> found;
  for (const auto& [cell, members] : cells) {
    for (int64_t x : around(0, cell.x)) {
      for (int64_t y : around(1, cell.y)) {
        for (int64_t z : around(2, cell.z)) {
          auto other = cells.find(Cell{x, y, z});
          if (other == cells.end()) continue;
          for (int32_t i : members) {
            for (int32_t j : other->second) {
              // Also drops an atom's pairing with itself, since a cell is searched against itself.
              if (j <= i) continue;  // each pair once
              const double d = separation(positions[i], positions[j]);
              if (d >= kOverlapDistance) continue;
              if (d >= kBondedOverlapDistance && WithinTwoBonds(neighbours, i, j)) continue;
              found.push_back({i, j, d});
            }
          }
        }
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const CloseContact& a, const CloseContact& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  return found;
}

}  // namespace protocol::mm
