#include "engine/mm/pair_kernel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine::mm {

PairKernel::PairKernel(PairKernelSetup setup) : s_(std::move(setup)) {
  reach_ = s_.cutoff == 0 && s_.periodic ? 0.5 * std::min({s_.box[0], s_.box[1], s_.box[2]}) * 0.999 : s_.outer;
}

namespace {

// The grid of cells no narrower than the pairs' reach divided by `reachCells`:
// a pair lies in one cell or in two at most `reachCells` apart along each axis.
// The atoms are kept by cell, their coordinates (wrapped into a periodic box)
// in cell order.
struct PairCellGrid {
  std::array<int32_t, 3> count{1, 1, 1};
  std::array<double, 3> origin{0, 0, 0}, width{1, 1, 1};
  int32_t reachCells = 1;
  std::vector<int32_t> start;   // atoms of cell c: start[c] .. start[c + 1]
  std::vector<int32_t> atoms;   // atom index by cell order
  std::vector<double> x, y, z;  // by cell order

  int32_t Index(int32_t a, int32_t b, int32_t c) const { return (c * count[1] + b) * count[0] + a; }
};

PairCellGrid MakePairCellGrid(const std::vector<double>& xyz, double reach, bool periodic,
                              const std::array<double, 3>& box) {
  PairCellGrid g;
  const size_t n = xyz.size() / 3;
  std::vector<double> w(xyz);
  std::array<double, 3> lo{0, 0, 0}, hi{0, 0, 0};
  if (periodic) {
    hi = box;
    for (size_t i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) {
        double& v = w[3 * i + k];
        v -= box[k] * std::floor(v / box[k]);
        if (v >= box[k]) v = 0;  // rounding at the upper face
      }
    }
  } else {
    lo = hi = {xyz[0], xyz[1], xyz[2]};
    for (size_t i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], xyz[3 * i + k]);
        hi[k] = std::max(hi[k], xyz[3 * i + k]);
      }
    }
  }
  // Cells of half the reach where the box has five of them a side (fewer
  // pairs looked at in vain), else of the whole reach.
  for (int32_t split : {2, 1}) {
    g.reachCells = split;
    bool enough = true;
    for (int k = 0; k < 3; ++k) {
      const double extent = std::max(hi[k] - lo[k], 1e-9);
      // At most 512 cells along an axis keeps a far-flung atom from making
      // a huge grid; cells then only grow wider.
      g.count[k] = std::clamp(static_cast<int32_t>(std::floor(extent * split / reach)), 1, 512);
      g.origin[k] = lo[k];
      g.width[k] = extent / g.count[k];
      if (g.count[k] < 2 * split + 1) enough = false;
    }
    if (enough || !periodic) break;
  }
  const int32_t cells = g.count[0] * g.count[1] * g.count[2];
  std::vector<int32_t> cellOf(n);
  g.start.assign(cells + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    int32_t c[3];
    for (int k = 0; k < 3; ++k) {
      c[k] = std::clamp(static_cast<int32_t>((w[3 * i + k] - g.origin[k]) / g.width[k]), 0, g.count[k] - 1);
    }
    cellOf[i] = g.Index(c[0], c[1], c[2]);
    ++g.start[cellOf[i] + 1];
  }
  for (int32_t c = 0; c < cells; ++c) g.start[c + 1] += g.start[c];
  g.atoms.resize(n);
  g.x.resize(n), g.y.resize(n), g.z.resize(n);
  std::vector<int32_t> fill(g.start.begin(), g.start.end() - 1);
  for (size_t i = 0; i < n; ++i) {
    const int32_t at = fill[cellOf[i]]++;
    g.atoms[at] = static_cast<int32_t>(i);
    g.x[at] = w[3 * i], g.y[at] = w[3 * i + 1], g.z[at] = w[3 * i + 2];
  }
  return g;
}

}  // namespace

PairSums PairKernel::Compute(const std::vector<double>& xyz, std::vector<double>* gradient) const {
  PairSums sums;
  const int32_t n = static_cast<int32_t>(s_.typeOf.size());
  if (n == 0 || static_cast<int32_t>(xyz.size()) != 3 * n) return sums;
  const int32_t m = s_.typeCount;
  const bool hbond = !s_.c.empty();
  const bool charged = !s_.charge.empty();
  const double reach2 = reach_ * reach_;
  const double ro2 = s_.outer * s_.outer, ri2 = s_.inner * s_.inner;
  const double switchDenominator = 1.0 / std::pow(ro2 - ri2, 3);
  const std::array<double, 3>& box = s_.box;
  double* grad = gradient != nullptr ? gradient->data() : nullptr;

  // The pair i-j at squared distance r2 along (dx, dy, dz) = xi - xj.
  auto pair = [&](int32_t i, int32_t j, double dx, double dy, double dz, double r2) {
    const double ir2 = 1.0 / r2;
    const double ir6 = ir2 * ir2 * ir2;
    const int32_t t = s_.typeOf[i] * m + s_.typeOf[j];
    // Energies and r dE/dr of each term before the switch.
    const double vdw = s_.a[t] * ir6 * ir6 - s_.b[t] * ir6;
    const double vdwR = -12.0 * s_.a[t] * ir6 * ir6 + 6.0 * s_.b[t] * ir6;
    double hb = 0, hbR = 0;
    if (hbond) {
      const double ir10 = ir6 * ir2 * ir2;
      hb = s_.c[t] * ir6 * ir6 - s_.d[t] * ir10;
      hbR = -12.0 * s_.c[t] * ir6 * ir6 + 10.0 * s_.d[t] * ir10;
    }
    double el = 0, elR = 0;
    if (charged) {
      const double qq = s_.coulomb * s_.charge[i] * s_.charge[j];
      el = s_.distanceDependent ? qq * ir2 : qq / std::sqrt(r2);
      elR = s_.distanceDependent ? -2.0 * el : -el;
    }
    // The switch and r dS/dr.
    double sw = 1, swR = 0;
    if (s_.cutoff == 1) {
      if (r2 > ri2) {
        const double out = ro2 - r2;
        sw = out * out * (ro2 + 2.0 * r2 - 3.0 * ri2) * switchDenominator;
        swR = -12.0 * r2 * out * (r2 - ri2) * switchDenominator;
      }
    } else if (s_.cutoff == 2) {
      const double f = 1.0 - r2 / ro2;
      sw = f * f;
      swR = -4.0 * f * r2 / ro2;
    }
    sums.vanDerWaals += sw * vdw;
    sums.hydrogenBond += sw * hb;
    sums.electrostatic += sw * el;
    if (grad != nullptr) {
      // dE/dx_i = (r dE/dr) / r² (x_i - x_j).
      const double f = (swR * (vdw + hb + el) + sw * (vdwR + hbR + elR)) * ir2;
      grad[3 * i] += f * dx, grad[3 * i + 1] += f * dy, grad[3 * i + 2] += f * dz;
      grad[3 * j] -= f * dx, grad[3 * j + 1] -= f * dy, grad[3 * j + 2] -= f * dz;
    }
  };
  // Excluded partners of the current first atom, by stamp.
  std::vector<int32_t> stamp(n, -1);
  auto markExcluded = [&](int32_t i) {
    for (int32_t j : s_.excluded[i]) stamp[j] = i;
  };

  const PairCellGrid g = MakePairCellGrid(xyz, reach_, s_.periodic, box);
  const int32_t d = g.reachCells;
  const bool allPairs = s_.periodic && (g.count[0] < 2 * d + 1 || g.count[1] < 2 * d + 1 || g.count[2] < 2 * d + 1);
  if (allPairs) {
    // A box too small for the grid: every pair once, the nearest image.
    for (int32_t i = 0; i < n; ++i) {
      markExcluded(i);
      for (int32_t j = i + 1; j < n; ++j) {
        if (stamp[j] == i) continue;
        double dx = xyz[3 * i] - xyz[3 * j], dy = xyz[3 * i + 1] - xyz[3 * j + 1], dz = xyz[3 * i + 2] - xyz[3 * j + 2];
        dx -= box[0] * std::nearbyint(dx / box[0]);
        dy -= box[1] * std::nearbyint(dy / box[1]);
        dz -= box[2] * std::nearbyint(dz / box[2]);
        const double r2 = dx * dx + dy * dy + dz * dz;
        if (r2 < reach2) pair(i, j, dx, dy, dz, r2);
      }
    }
    return sums;
  }
  // Each cell with itself and with the half of its neighbours that come
  // after it (the other half meet it from their side); across a face of a
  // periodic box the neighbour's atoms are shifted by the box edge.
  std::vector<std::array<int32_t, 3>> halfShell;
  for (int32_t c = 0; c <= d; ++c) {
    for (int32_t b = -d; b <= d; ++b) {
      for (int32_t a = -d; a <= d; ++a) {
        if (c > 0 || b > 0 || (b == 0 && a > 0)) halfShell.push_back({a, b, c});
      }
    }
  }
  struct Neighbour {
    int32_t cell;
    double sx, sy, sz;
  };
  std::vector<Neighbour> others;
  for (int32_t cz = 0; cz < g.count[2]; ++cz) {
    for (int32_t cy = 0; cy < g.count[1]; ++cy) {
      for (int32_t cx = 0; cx < g.count[0]; ++cx) {
        const int32_t c = g.Index(cx, cy, cz);
        if (g.start[c] == g.start[c + 1]) continue;
        others.clear();
        for (const auto& o : halfShell) {
          int32_t p[3] = {cx + o[0], cy + o[1], cz + o[2]};
          double shift[3] = {0, 0, 0};
          bool inside = true;
          for (int k = 0; k < 3; ++k) {
            if (p[k] >= 0 && p[k] < g.count[k]) continue;
            if (!s_.periodic) {
              inside = false;
            } else if (p[k] < 0) {
              p[k] += g.count[k], shift[k] = -box[k];
            } else {
              p[k] -= g.count[k], shift[k] = box[k];
            }
          }
          if (inside) others.push_back({g.Index(p[0], p[1], p[2]), shift[0], shift[1], shift[2]});
        }
        for (int32_t a = g.start[c]; a < g.start[c + 1]; ++a) {
          const int32_t i = g.atoms[a];
          const double xi = g.x[a], yi = g.y[a], zi = g.z[a];
          markExcluded(i);
          auto visitRange = [&](int32_t from, int32_t to, double sx, double sy, double sz) {
            for (int32_t b = from; b < to; ++b) {
              const double dx = xi - (g.x[b] + sx), dy = yi - (g.y[b] + sy), dz = zi - (g.z[b] + sz);
              const double r2 = dx * dx + dy * dy + dz * dz;
              if (r2 < reach2 && stamp[g.atoms[b]] != i) pair(i, g.atoms[b], dx, dy, dz, r2);
            }
          };
          visitRange(a + 1, g.start[c + 1], 0, 0, 0);
          for (const Neighbour& o : others) visitRange(g.start[o.cell], g.start[o.cell + 1], o.sx, o.sy, o.sz);
        }
      }
    }
  }
  return sums;
}

}  // namespace engine::mm
