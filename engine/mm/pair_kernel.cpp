#include "engine/mm/pair_kernel.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QUELMAR_PAIR_LANES 1
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace engine::mm {

PairKernel::PairKernel(PairKernelSetup setup) : s_(std::move(setup)) {
  const double half = 0.5 * std::min({s_.box[0], s_.box[1], s_.box[2]});
  everyPair_ = s_.cutoff == 0 && !s_.periodic;
  reach_ = everyPair_ ? std::numeric_limits<double>::infinity() : s_.cutoff == 0 ? half * 0.999 : s_.outer;
  // A skin of 1 Å: water at room temperature moves that far in some tens of
  // femtoseconds. In a periodic box whose cut-off is half the edge (as a
  // solvated box is made) a pair may have two images within the reach and
  // the skin; the list then holds both, and at most one of them comes within
  // the reach itself.
  skin_ = 1.0;
  vanDerWaalsRow_.assign(s_.typeCount, false);
  for (int32_t t = 0; t < s_.typeCount; ++t) {
    for (int32_t u = 0; u < s_.typeCount; ++u) {
      const size_t at = static_cast<size_t>(t) * s_.typeCount + u;
      if (s_.a[at] != 0 || s_.b[at] != 0) vanDerWaalsRow_[t] = true;
    }
  }
  // The switched cut-off switches the Coulomb force; the distance-dependent
  // dielectric keeps the energy switch (electrostatic_switch.h).
  if (s_.cutoff == 1 && !s_.charge.empty() && !s_.distanceDependent) {
    elSwitch_ = std::make_shared<const ElectrostaticSwitch>(s_.inner, s_.outer, 0.0);
  }
#ifdef QUELMAR_PAIR_LANES
  if (s_.widestLanes >= 4 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) lanes_ = 4;
  if (s_.widestLanes >= 8 && lanes_ == 4 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq")) {
    lanes_ = 8;
  }
#endif
  if (everyPair_) ListEveryPair();
}

void PairKernel::ListEveryPair() {
  const int32_t n = static_cast<int32_t>(s_.typeOf.size());
  // Partner j of a run is entry j of the list: the list is the atoms in
  // order, and a run a range of them.
  neighbours_.resize(n);
  for (int32_t j = 0; j < n; ++j) neighbours_[j] = j;
  neighbours_.insert(neighbours_.end(), 8, 0);
  neighbourTypes_.resize(neighbours_.size());
  for (size_t k = 0; k < neighbours_.size(); ++k) neighbourTypes_[k] = s_.typeOf[neighbours_[k]];
  runs_.clear();
  std::vector<int32_t> after;
  for (int32_t i = 0; i < n; ++i) {
    after.clear();
    for (int32_t j : s_.excluded[i]) {
      if (j > i) after.push_back(j);
    }
    std::sort(after.begin(), after.end());
    int32_t from = i + 1;
    for (int32_t j : after) {
      if (j > from) runs_.push_back({i, from, j, 0, 0, 0});
      from = std::max(from, j + 1);
    }
    if (from < n) runs_.push_back({i, from, n, 0, 0, 0});
  }
  offset_.assign(3 * static_cast<size_t>(n), 0.0);
  built_ = true;
}

void PairKernel::AddPairs14(const std::vector<double>& xyz, std::vector<double>* gradient, PairSums* sums) const {
  double* g = gradient != nullptr ? gradient->data() : nullptr;
  const bool distanceDependent = s_.distanceDependent;
  for (const PairKernelSetup::Pair14& p : s_.pairs14) {
    double d[3];
    for (int k = 0; k < 3; ++k) {
      d[k] = xyz[3 * p.i + k] - xyz[3 * p.j + k];
      if (s_.periodic) d[k] -= s_.box[k] * std::round(d[k] / s_.box[k]);
    }
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double ir2 = 1.0 / r2, ir6 = ir2 * ir2 * ir2;
    const double vdw = p.a * ir6 * ir6 - p.b * ir6;
    const double el = distanceDependent ? p.kqq * ir2 : p.kqq * std::sqrt(ir2);
    sums->vanDerWaals += vdw;
    sums->electrostatic += el;
    if (g == nullptr) continue;
    // (r dE/dr) / r²
    const double f = (-12.0 * p.a * ir6 * ir6 + 6.0 * p.b * ir6 - (distanceDependent ? 2.0 : 1.0) * el) * ir2;
    for (int k = 0; k < 3; ++k) {
      g[3 * p.i + k] += f * d[k];
      g[3 * p.j + k] -= f * d[k];
    }
  }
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


// What every pair of an evaluation shares, and where the atoms' data lie.
struct PairForm {
  bool hbond, charged, distanceDependent;
  int32_t cutoff;
  double ro2, ri2, switchDenominator, inverseRo2;
  double reach2;  // listed pairs beyond the reach count nothing
  // The switched cut-off switches the electrostatic force (electrostatic_switch.h).
  const ElectrostaticSwitch* elSwitch;
  double elInside;                      // below the inner distance E / qq = 1/r + elInside
  std::array<double, 5> elShell;        // between the distances: h0/r + h1 r + h2 r³ + h3 r⁵ + h4
  int32_t typeCount;
  const double* atom;  // per atom x, y, z (wrapped as at the list's build) and charge (0 without electrostatics)
  const int32_t* typeOf;
  double* grad;          // null without the gradient
};

// The listed pairs of one atom `i` at one image, its parameters' rows of
// the type tables given.
struct PairRun {
  int32_t i;
  double xi, yi, zi, qi;  // qi: the Coulomb constant times the charge
  const int32_t* js;
  int32_t count;
  const double *rowA, *rowB, *rowC, *rowD;
};

// One pair at squared distance r2: adds its energies to the sums and
// returns (r dE/dr) / r², 0 beyond the reach.
inline double PairNarrowTerms(const PairForm& form, double r2, double a, double b, double c, double d, double qq,
                              PairSums* sums) {
  if (!(r2 < form.reach2)) return 0.0;
  const double ir2 = 1.0 / r2;
  const double ir6 = ir2 * ir2 * ir2;
  const double vdw = a * ir6 * ir6 - b * ir6;
  const double vdwR = -12.0 * a * ir6 * ir6 + 6.0 * b * ir6;
  double hb = 0, hbR = 0;
  if (form.hbond) {
    const double ir10 = ir6 * ir2 * ir2;
    hb = c * ir6 * ir6 - d * ir10;
    hbR = -12.0 * c * ir6 * ir6 + 10.0 * d * ir10;
  }
  double el = 0, elR = 0;
  if (form.charged) {
    el = form.distanceDependent ? qq * ir2 : qq / std::sqrt(r2);
    elR = form.distanceDependent ? -2.0 * el : -el;
  }
  if (form.charged && form.elSwitch != nullptr) {
    // The force switched: its energy from the switch's own antiderivative.
    const double r = std::sqrt(r2);
    el = qq * form.elSwitch->Energy(r);
    elR = qq * form.elSwitch->RadialDerivative(r);
  }
  double sw = 1, swR = 0;
  if (form.cutoff == 1) {
    if (r2 > form.ri2) {
      const double out = form.ro2 - r2;
      sw = out * out * (form.ro2 + 2.0 * r2 - 3.0 * form.ri2) * form.switchDenominator;
      swR = -12.0 * r2 * out * (r2 - form.ri2) * form.switchDenominator;
    }
  } else if (form.cutoff == 2) {
    const double f = 1.0 - r2 * form.inverseRo2;
    sw = f * f;
    swR = -4.0 * f * r2 * form.inverseRo2;
  }
  sums->vanDerWaals += sw * vdw;
  sums->hydrogenBond += sw * hb;
  if (form.elSwitch != nullptr) {
    sums->electrostatic += el;
    return (swR * (vdw + hb) + sw * (vdwR + hbR) + elR) * ir2;
  }
  sums->electrostatic += sw * el;
  return (swR * (vdw + hb + el) + sw * (vdwR + hbR + elR)) * ir2;
}

// A run's pairs one at a time.
void PairRunNarrow(const PairForm& form, const PairRun& run, PairSums* sums) {
  double gx = 0, gy = 0, gz = 0;
  for (int32_t k = 0; k < run.count; ++k) {
    const int32_t j = run.js[k];
    const double* at = form.atom + 4 * static_cast<size_t>(j);
    const double dx = run.xi - at[0], dy = run.yi - at[1], dz = run.zi - at[2];
    const int32_t tj = form.typeOf[j];
    const double f =
        PairNarrowTerms(form, dx * dx + dy * dy + dz * dz, run.rowA[tj], run.rowB[tj], form.hbond ? run.rowC[tj] : 0.0,
                        form.hbond ? run.rowD[tj] : 0.0, run.qi * at[3], sums);
    if (form.grad != nullptr) {
      const double fx = f * dx, fy = f * dy, fz = f * dz;
      gx += fx, gy += fy, gz += fz;
      form.grad[3 * j] -= fx, form.grad[3 * j + 1] -= fy, form.grad[3 * j + 2] -= fz;
    }
  }
  if (form.grad != nullptr) form.grad[3 * run.i] += gx, form.grad[3 * run.i + 1] += gy, form.grad[3 * run.i + 2] += gz;
}

#ifdef QUELMAR_PAIR_LANES
__attribute__((target("avx2,fma"))) inline double PairLaneSum(__m256d v) {
  alignas(32) double lane[4];
  _mm256_store_pd(lane, v);
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// A type table row's values for four partners' types.
__attribute__((target("avx2,fma"))) inline __m256d PairRowLanes(const double* row, const int32_t (&type)[4]) {
  return _mm256_setr_pd(row[type[0]], row[type[1]], row[type[2]], row[type[3]]);
}

// The same, four pairs at a time: each partner's coordinates and charge
// one load, the lanes past the run's end masked.
template <bool kVanDerWaals>
__attribute__((target("avx2,fma"))) void PairRunWide(const PairForm& form, const PairRun& run, PairSums* sums) {
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0), three = _mm256_set1_pd(3.0);
  const __m256d six = _mm256_set1_pd(6.0), ten = _mm256_set1_pd(10.0);
  const __m256d minusFour = _mm256_set1_pd(-4.0), minusTwelve = _mm256_set1_pd(-12.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d ro2 = _mm256_set1_pd(form.ro2), ri2 = _mm256_set1_pd(form.ri2);
  const __m256d den = _mm256_set1_pd(form.switchDenominator), iro2 = _mm256_set1_pd(form.inverseRo2);
  const __m256d reach2 = _mm256_set1_pd(form.reach2);
  const __m256d xi = _mm256_set1_pd(run.xi), yi = _mm256_set1_pd(run.yi), zi = _mm256_set1_pd(run.zi);
  const __m256d qi = _mm256_set1_pd(run.qi);
  const __m128i laneNumber = _mm_setr_epi32(0, 1, 2, 3);
  __m256d sumVdw = zero, sumHb = zero, sumEl = zero, gx = zero, gy = zero, gz = zero;
  alignas(32) double fx[4], fy[4], fz[4];
  for (int32_t k = 0; k < run.count; k += 4) {
    const int32_t left = run.count - k;
    // Four partners (the last again past the run's end, masked below),
    // their x y z q rows turned into lanes.
    int32_t j[4];
    for (int l = 0; l < 4; ++l) j[l] = run.js[k + std::min(l, left - 1)];
    const __m256d r0 = _mm256_loadu_pd(form.atom + 4 * static_cast<size_t>(j[0]));
    const __m256d r1 = _mm256_loadu_pd(form.atom + 4 * static_cast<size_t>(j[1]));
    const __m256d r2a = _mm256_loadu_pd(form.atom + 4 * static_cast<size_t>(j[2]));
    const __m256d r3 = _mm256_loadu_pd(form.atom + 4 * static_cast<size_t>(j[3]));
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2a, r3), t3 = _mm256_unpackhi_pd(r2a, r3);
    const __m256d live = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmplt_epi32(laneNumber, _mm_set1_epi32(left))));
    const __m256d dx = _mm256_sub_pd(xi, _mm256_permute2f128_pd(t0, t2, 0x20));
    const __m256d dy = _mm256_sub_pd(yi, _mm256_permute2f128_pd(t1, t3, 0x20));
    const __m256d dz = _mm256_sub_pd(zi, _mm256_permute2f128_pd(t0, t2, 0x31));
    const __m256d qj = _mm256_permute2f128_pd(t1, t3, 0x31);
    const __m256d r2 = _mm256_fmadd_pd(dx, dx, _mm256_fmadd_pd(dy, dy, _mm256_mul_pd(dz, dz)));
    const int32_t type[4] = {form.typeOf[j[0]], form.typeOf[j[1]], form.typeOf[j[2]], form.typeOf[j[3]]};
    __m256d ir2, ir = zero;
    if (form.charged && !form.distanceDependent) {
      ir = _mm256_div_pd(one, _mm256_sqrt_pd(r2));
      ir2 = _mm256_mul_pd(ir, ir);
    } else {
      ir2 = _mm256_div_pd(one, r2);
    }
    const __m256d ir6 = _mm256_mul_pd(_mm256_mul_pd(ir2, ir2), ir2);
    const __m256d ir12 = _mm256_mul_pd(ir6, ir6);
    __m256d vdw = zero, rDeriv = zero;
    if constexpr (kVanDerWaals) {
      const __m256d a12 = _mm256_mul_pd(PairRowLanes(run.rowA, type), ir12);
      const __m256d b6 = _mm256_mul_pd(PairRowLanes(run.rowB, type), ir6);
      vdw = _mm256_sub_pd(a12, b6);
      rDeriv = _mm256_fmadd_pd(six, b6, _mm256_mul_pd(minusTwelve, a12));
    }
    __m256d energy = vdw;
    __m256d hb = zero, el = zero;
    if (form.hbond) {
      const __m256d c12 = _mm256_mul_pd(PairRowLanes(run.rowC, type), ir12);
      const __m256d d10 =
          _mm256_mul_pd(PairRowLanes(run.rowD, type), _mm256_mul_pd(_mm256_mul_pd(ir6, ir2), ir2));
      hb = _mm256_sub_pd(c12, d10);
      energy = _mm256_add_pd(energy, hb);
      rDeriv = _mm256_add_pd(rDeriv, _mm256_fmadd_pd(ten, d10, _mm256_mul_pd(minusTwelve, c12)));
    }
    if (form.charged) {
      const __m256d qq = _mm256_mul_pd(qi, qj);
      el = _mm256_mul_pd(qq, form.distanceDependent ? ir2 : ir);
      rDeriv = _mm256_sub_pd(rDeriv, form.distanceDependent ? _mm256_mul_pd(two, el) : el);
      if (form.elSwitch != nullptr) {
        // The force switched: the energy below the inner distance, or the
        // switch's polynomial between the distances.
        const __m256d r = _mm256_mul_pd(r2, ir);
        const __m256d poly = _mm256_fmadd_pd(
            _mm256_fmadd_pd(_mm256_fmadd_pd(_mm256_set1_pd(form.elShell[3]), r2, _mm256_set1_pd(form.elShell[2])), r2,
                            _mm256_set1_pd(form.elShell[1])),
            r, _mm256_fmadd_pd(_mm256_set1_pd(form.elShell[0]), ir, _mm256_set1_pd(form.elShell[4])));
        const __m256d inside = _mm256_add_pd(ir, _mm256_set1_pd(form.elInside));
        el = _mm256_mul_pd(qq, _mm256_blendv_pd(inside, poly, _mm256_cmp_pd(r2, ri2, _CMP_GT_OQ)));
      } else {
        energy = _mm256_add_pd(energy, el);
      }
    }
    __m256d sw = one, swR = zero;
    if (form.cutoff == 1) {
      const __m256d out = _mm256_sub_pd(ro2, r2);
      const __m256d poly = _mm256_sub_pd(_mm256_fmadd_pd(two, r2, ro2), _mm256_mul_pd(three, ri2));
      const __m256d s = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(out, out), poly), den);
      const __m256d sR =
          _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(minusTwelve, r2), out), _mm256_sub_pd(r2, ri2)), den);
      const __m256d switched = _mm256_cmp_pd(r2, ri2, _CMP_GT_OQ);
      sw = _mm256_blendv_pd(one, s, switched);
      swR = _mm256_blendv_pd(zero, sR, switched);
    } else if (form.cutoff == 2) {
      const __m256d f = _mm256_sub_pd(one, _mm256_mul_pd(r2, iro2));
      sw = _mm256_mul_pd(f, f);
      swR = _mm256_mul_pd(_mm256_mul_pd(minusFour, f), _mm256_mul_pd(r2, iro2));
    }
    const __m256d counted = _mm256_and_pd(live, _mm256_cmp_pd(r2, reach2, _CMP_LT_OQ));
    sw = _mm256_and_pd(sw, counted);
    swR = _mm256_and_pd(swR, counted);
    sumVdw = _mm256_fmadd_pd(sw, vdw, sumVdw);
    sumHb = _mm256_fmadd_pd(sw, hb, sumHb);
    sumEl = form.elSwitch != nullptr ? _mm256_add_pd(sumEl, _mm256_and_pd(counted, el)) : _mm256_fmadd_pd(sw, el, sumEl);
    if (form.grad != nullptr) {
      const __m256d f = _mm256_mul_pd(_mm256_fmadd_pd(swR, energy, _mm256_mul_pd(sw, rDeriv)), ir2);
      const __m256d fxv = _mm256_mul_pd(f, dx), fyv = _mm256_mul_pd(f, dy), fzv = _mm256_mul_pd(f, dz);
      gx = _mm256_add_pd(gx, fxv), gy = _mm256_add_pd(gy, fyv), gz = _mm256_add_pd(gz, fzv);
      _mm256_store_pd(fx, fxv), _mm256_store_pd(fy, fyv), _mm256_store_pd(fz, fzv);
      const int32_t lanes = std::min(left, 4);
      for (int32_t l = 0; l < lanes; ++l) {
        double* g = form.grad + 3 * static_cast<size_t>(j[l]);
        g[0] -= fx[l], g[1] -= fy[l], g[2] -= fz[l];
      }
    }
  }
  sums->vanDerWaals += PairLaneSum(sumVdw);
  sums->hydrogenBond += PairLaneSum(sumHb);
  sums->electrostatic += PairLaneSum(sumEl);
  if (form.grad != nullptr) {
    double* g = form.grad + 3 * static_cast<size_t>(run.i);
    g[0] += PairLaneSum(gx), g[1] += PairLaneSum(gy), g[2] += PairLaneSum(gz);
  }
}

#define QUELMAR_WIDE8 __attribute__((target("avx512f,avx512vl,avx512dq,avx2,fma")))
// GCC 12 takes the 512-bit intrinsics' undefined starting values for
// uninitialised reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Two partners' x y z q rows in one register: (j[l] | j[l + 4]).
QUELMAR_WIDE8 inline __m512d PairRowPair8(const double* atom, const int32_t* j, int l) {
  return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(atom + 4 * static_cast<size_t>(j[l]))),
                            _mm256_loadu_pd(atom + 4 * static_cast<size_t>(j[l + 4])), 1);
}

// A type table row's values for eight partners' types: from the row in a
// register where the table has up to eight types, else gathered.
QUELMAR_WIDE8 inline __m512d PairTypeLanes8(bool smallTable, __m256i type, __m512d rowVector, const double* row) {
  return smallTable ? _mm512_permutexvar_pd(_mm512_cvtepi32_epi64(type), rowVector) : _mm512_i32gather_pd(type, row, 8);
}

// Takes a partner's force (x y z 0) off its entry of `force4`.
QUELMAR_WIDE8 inline void PairPutForce8(double* force4, int32_t j, __m256d v) {
  double* g = force4 + 4 * static_cast<size_t>(j);
  _mm256_storeu_pd(g, _mm256_sub_pd(_mm256_loadu_pd(g), v));
}

// Eight pairs at a time in the 512-bit unit (AVX-512F/VL/DQ): the same
// arithmetic as four lanes. A partner's
// force goes back as one x y z 0 vector into `force4` (four per atom);
// lanes past the run's end read the entries after it (the list is padded)
// and count nothing. `types` are the partners' types beside the list.
template <bool kVanDerWaals>
QUELMAR_WIDE8 void PairRunWide8(const PairForm& form, const PairRun& run, const int32_t* types, double* force4,
                                PairSums* sums) {
  const __m512d one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0), three = _mm512_set1_pd(3.0);
  const __m512d six = _mm512_set1_pd(6.0), ten = _mm512_set1_pd(10.0);
  const __m512d minusFour = _mm512_set1_pd(-4.0), minusTwelve = _mm512_set1_pd(-12.0);
  const __m512d zero = _mm512_setzero_pd();
  const __m512d ro2 = _mm512_set1_pd(form.ro2), ri2 = _mm512_set1_pd(form.ri2);
  const __m512d den = _mm512_set1_pd(form.switchDenominator), iro2 = _mm512_set1_pd(form.inverseRo2);
  const __m512d reach2 = _mm512_set1_pd(form.reach2);
  const __m512d xi = _mm512_set1_pd(run.xi), yi = _mm512_set1_pd(run.yi), zi = _mm512_set1_pd(run.zi);
  const __m512d qi = _mm512_set1_pd(run.qi);
  // Lanes j0..j7 from rows (j0|j4), (j1|j5), (j2|j6), (j3|j7) after their
  // pairwise interleaving, and back.
  const __m512i evenPick = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
  const __m512i oddPick = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
  const __m512i lowBack = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i highBack = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  // Type tables of up to eight types are one register per row.
  const bool smallTable = form.typeCount <= 8;
  const __mmask8 typeLanes = static_cast<__mmask8>((1u << std::min(form.typeCount, 8)) - 1);
  const __m512d rowA = smallTable ? _mm512_maskz_loadu_pd(typeLanes, run.rowA) : zero;
  const __m512d rowB = smallTable ? _mm512_maskz_loadu_pd(typeLanes, run.rowB) : zero;
  const __m512d rowC = smallTable && form.hbond ? _mm512_maskz_loadu_pd(typeLanes, run.rowC) : zero;
  const __m512d rowD = smallTable && form.hbond ? _mm512_maskz_loadu_pd(typeLanes, run.rowD) : zero;
  const double* atom = form.atom;
  __m512d sumVdw = zero, sumHb = zero, sumEl = zero, gx = zero, gy = zero, gz = zero;
  for (int32_t k = 0; k < run.count; k += 8) {
    const int32_t left = run.count - k;
    const __mmask8 live = left >= 8 ? static_cast<__mmask8>(0xFF) : static_cast<__mmask8>((1u << left) - 1);
    const int32_t* j = run.js + k;
    const __m512d v0 = PairRowPair8(atom, j, 0), v1 = PairRowPair8(atom, j, 1);
    const __m512d v2 = PairRowPair8(atom, j, 2), v3 = PairRowPair8(atom, j, 3);
    const __m512d t0 = _mm512_unpacklo_pd(v0, v1), t1 = _mm512_unpackhi_pd(v0, v1);
    const __m512d t2 = _mm512_unpacklo_pd(v2, v3), t3 = _mm512_unpackhi_pd(v2, v3);
    const __m512d dx = _mm512_sub_pd(xi, _mm512_permutex2var_pd(t0, evenPick, t2));
    const __m512d dy = _mm512_sub_pd(yi, _mm512_permutex2var_pd(t1, evenPick, t3));
    const __m512d dz = _mm512_sub_pd(zi, _mm512_permutex2var_pd(t0, oddPick, t2));
    const __m512d qj = _mm512_permutex2var_pd(t1, oddPick, t3);
    // Dead lanes at 1 Å: no infinity there to mask.
    const __m512d r2 =
        _mm512_mask_blend_pd(live, one, _mm512_fmadd_pd(dx, dx, _mm512_fmadd_pd(dy, dy, _mm512_mul_pd(dz, dz))));
    const __m256i type = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(types + k));
    __m512d ir2, ir = zero;
    if (form.charged && !form.distanceDependent) {
      ir = _mm512_div_pd(one, _mm512_sqrt_pd(r2));
      ir2 = _mm512_mul_pd(ir, ir);
    } else {
      ir2 = _mm512_div_pd(one, r2);
    }
    const __m512d ir6 = _mm512_mul_pd(_mm512_mul_pd(ir2, ir2), ir2);
    const __m512d ir12 = _mm512_mul_pd(ir6, ir6);
    __m512d vdw = zero, rDeriv = zero;
    if constexpr (kVanDerWaals) {
      const __m512d a12 = _mm512_mul_pd(PairTypeLanes8(smallTable, type, rowA, run.rowA), ir12);
      const __m512d b6 = _mm512_mul_pd(PairTypeLanes8(smallTable, type, rowB, run.rowB), ir6);
      vdw = _mm512_sub_pd(a12, b6);
      rDeriv = _mm512_fmadd_pd(six, b6, _mm512_mul_pd(minusTwelve, a12));
    }
    __m512d energy = vdw;
    __m512d hb = zero, el = zero;
    if (form.hbond) {
      const __m512d c12 = _mm512_mul_pd(PairTypeLanes8(smallTable, type, rowC, run.rowC), ir12);
      const __m512d d10 = _mm512_mul_pd(PairTypeLanes8(smallTable, type, rowD, run.rowD), _mm512_mul_pd(_mm512_mul_pd(ir6, ir2), ir2));
      hb = _mm512_sub_pd(c12, d10);
      energy = _mm512_add_pd(energy, hb);
      rDeriv = _mm512_add_pd(rDeriv, _mm512_fmadd_pd(ten, d10, _mm512_mul_pd(minusTwelve, c12)));
    }
    if (form.charged) {
      const __m512d qq = _mm512_mul_pd(qi, qj);
      el = _mm512_mul_pd(qq, form.distanceDependent ? ir2 : ir);
      rDeriv = _mm512_sub_pd(rDeriv, form.distanceDependent ? _mm512_mul_pd(two, el) : el);
      if (form.elSwitch != nullptr) {
        // The force switched, as in four lanes.
        const __m512d r = _mm512_mul_pd(r2, ir);
        const __m512d poly = _mm512_fmadd_pd(
            _mm512_fmadd_pd(_mm512_fmadd_pd(_mm512_set1_pd(form.elShell[3]), r2, _mm512_set1_pd(form.elShell[2])), r2,
                            _mm512_set1_pd(form.elShell[1])),
            r, _mm512_fmadd_pd(_mm512_set1_pd(form.elShell[0]), ir, _mm512_set1_pd(form.elShell[4])));
        const __m512d inside = _mm512_add_pd(ir, _mm512_set1_pd(form.elInside));
        el = _mm512_mul_pd(qq, _mm512_mask_blend_pd(_mm512_cmp_pd_mask(r2, ri2, _CMP_GT_OQ), inside, poly));
      } else {
        energy = _mm512_add_pd(energy, el);
      }
    }
    __m512d sw = one, swR = zero;
    if (form.cutoff == 1) {
      const __m512d out = _mm512_sub_pd(ro2, r2);
      const __m512d poly = _mm512_sub_pd(_mm512_fmadd_pd(two, r2, ro2), _mm512_mul_pd(three, ri2));
      const __m512d s = _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(out, out), poly), den);
      const __m512d sR =
          _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(minusTwelve, r2), out), _mm512_sub_pd(r2, ri2)), den);
      const __mmask8 switched = _mm512_cmp_pd_mask(r2, ri2, _CMP_GT_OQ);
      sw = _mm512_mask_blend_pd(switched, one, s);
      swR = _mm512_maskz_mov_pd(switched, sR);
    } else if (form.cutoff == 2) {
      const __m512d f = _mm512_sub_pd(one, _mm512_mul_pd(r2, iro2));
      sw = _mm512_mul_pd(f, f);
      swR = _mm512_mul_pd(_mm512_mul_pd(minusFour, f), _mm512_mul_pd(r2, iro2));
    }
    const __mmask8 counted = live & _mm512_cmp_pd_mask(r2, reach2, _CMP_LT_OQ);
    sw = _mm512_maskz_mov_pd(counted, sw);
    swR = _mm512_maskz_mov_pd(counted, swR);
    sumVdw = _mm512_fmadd_pd(sw, vdw, sumVdw);
    sumHb = _mm512_fmadd_pd(sw, hb, sumHb);
    sumEl = form.elSwitch != nullptr ? _mm512_add_pd(sumEl, _mm512_maskz_mov_pd(counted, el)) : _mm512_fmadd_pd(sw, el, sumEl);
    if (force4 != nullptr) {
      const __m512d f = _mm512_mul_pd(_mm512_fmadd_pd(swR, energy, _mm512_mul_pd(sw, rDeriv)), ir2);
      const __m512d fx = _mm512_mul_pd(f, dx), fy = _mm512_mul_pd(f, dy), fz = _mm512_mul_pd(f, dz);
      gx = _mm512_add_pd(gx, fx), gy = _mm512_add_pd(gy, fy), gz = _mm512_add_pd(gz, fz);
      // Each partner's x y z 0, two partners a register: (j0 j2) (j4 j6) (j1 j3) (j5 j7).
      const __m512d xyEven = _mm512_unpacklo_pd(fx, fy), xyOdd = _mm512_unpackhi_pd(fx, fy);
      const __m512d zEven = _mm512_unpacklo_pd(fz, zero), zOdd = _mm512_unpackhi_pd(fz, zero);
      const __m512d p02 = _mm512_permutex2var_pd(xyEven, lowBack, zEven);
      const __m512d p46 = _mm512_permutex2var_pd(xyEven, highBack, zEven);
      const __m512d p13 = _mm512_permutex2var_pd(xyOdd, lowBack, zOdd);
      const __m512d p57 = _mm512_permutex2var_pd(xyOdd, highBack, zOdd);
      // Lanes past the run's end carry a force of 0: taking it off changes nothing.
      PairPutForce8(force4, j[0], _mm512_castpd512_pd256(p02));
      PairPutForce8(force4, j[2], _mm512_extractf64x4_pd(p02, 1));
      PairPutForce8(force4, j[1], _mm512_castpd512_pd256(p13));
      PairPutForce8(force4, j[3], _mm512_extractf64x4_pd(p13, 1));
      PairPutForce8(force4, j[4], _mm512_castpd512_pd256(p46));
      PairPutForce8(force4, j[6], _mm512_extractf64x4_pd(p46, 1));
      PairPutForce8(force4, j[5], _mm512_castpd512_pd256(p57));
      PairPutForce8(force4, j[7], _mm512_extractf64x4_pd(p57, 1));
    }
  }
  sums->vanDerWaals += _mm512_reduce_add_pd(sumVdw);
  sums->hydrogenBond += _mm512_reduce_add_pd(sumHb);
  sums->electrostatic += _mm512_reduce_add_pd(sumEl);
  if (force4 != nullptr) {
    double* g = force4 + 4 * static_cast<size_t>(run.i);
    g[0] += _mm512_reduce_add_pd(gx), g[1] += _mm512_reduce_add_pd(gy), g[2] += _mm512_reduce_add_pd(gz);
  }
}

#pragma GCC diagnostic pop
#undef QUELMAR_WIDE8
#endif

}  // namespace

bool PairKernel::ListHolds(const std::vector<double>& xyz) const {
  if (everyPair_) return true;
  if (!built_) return false;
  // A pair comes closer by at most the sum of its two atoms' moves: the
  // list holds while the two largest moves together stay within the skin.
  double first = 0, second = 0;  // squared
  const size_t n = xyz.size();
  for (size_t k = 0; k < n; k += 3) {
    const double dx = xyz[k] - builtAt_[k], dy = xyz[k + 1] - builtAt_[k + 1], dz = xyz[k + 2] - builtAt_[k + 2];
    const double d2 = dx * dx + dy * dy + dz * dz;
    if (d2 > second) {
      second = std::min(d2, first);
      first = std::max(d2, first);
    }
  }
  return std::sqrt(first) + std::sqrt(second) <= skin_;
}

void PairKernel::BuildList(const std::vector<double>& xyz) const {
  const int32_t n = static_cast<int32_t>(s_.typeOf.size());
  const double listReach = reach_ + skin_;
  const double listReach2 = listReach * listReach;
  const std::array<double, 3>& box = s_.box;
  runs_.clear();
  neighbours_.clear();
  builtAt_ = xyz;
  auto add = [&](int32_t i, int32_t j, double sx, double sy, double sz) {
    const int32_t at = static_cast<int32_t>(neighbours_.size());
    neighbours_.push_back(j);
    if (!runs_.empty()) {
      Run& r = runs_.back();
      if (r.i == i && r.end == at && r.sx == sx && r.sy == sy && r.sz == sz) {
        r.end = at + 1;
        return;
      }
    }
    runs_.push_back({i, at, at + 1, sx, sy, sz});
  };
  // Excluded partners of the current first atom, by stamp.
  std::vector<int32_t> stamp(n, -1);
  auto markExcluded = [&](int32_t i) {
    for (int32_t j : s_.excluded[i]) stamp[j] = i;
  };

  const PairCellGrid g = MakePairCellGrid(xyz, listReach, s_.periodic, box);
  offset_.assign(3 * n, 0.0);
  for (int32_t a = 0; a < n; ++a) {
    const int32_t i = g.atoms[a];
    offset_[3 * i] = g.x[a] - xyz[3 * i];
    offset_[3 * i + 1] = g.y[a] - xyz[3 * i + 1];
    offset_[3 * i + 2] = g.z[a] - xyz[3 * i + 2];
  }
  built_ = true;
  const int32_t d = g.reachCells;
  const bool allPairs = s_.periodic && (g.count[0] < 2 * d + 1 || g.count[1] < 2 * d + 1 || g.count[2] < 2 * d + 1);
  if (allPairs) {
    // A box too small for the grid: every pair, at each image within the
    // list's reach (the nearest, and along an axis the next one where the
    // reach and the skin pass half the edge).
    const double halfBox[3] = {0.5 * box[0], 0.5 * box[1], 0.5 * box[2]};
    // An atom's partners gathered by image (the shift along each axis, -2
    // to 2 edges), in order of the shifts, then listed: a run each.
    std::vector<double> w(3 * static_cast<size_t>(n));
    for (size_t k = 0; k < w.size(); ++k) w[k] = xyz[k] + offset_[k];
    std::array<std::vector<int32_t>, 125> byImage;
    std::vector<int32_t> images;  // the images with partners, for this atom
    auto put = [&](int32_t image, int32_t j) {
      if (byImage[image].empty()) images.push_back(image);
      byImage[image].push_back(j);
    };
    // Where the list's reach stays below half of every edge, only the
    // nearest image of a pair can lie within it.
    const bool nearestOnly = listReach < std::min({halfBox[0], halfBox[1], halfBox[2]});
    for (int32_t i = 0; i < n; ++i) {
      markExcluded(i);
      const double* ri = &w[3 * static_cast<size_t>(i)];
      for (int32_t j = i + 1; j < n; ++j) {
        if (stamp[j] == i) continue;
        const double* rj = &w[3 * static_cast<size_t>(j)];
        // Per axis the images within the reach along it: the nearest (both
        // wrapped into the box: at most one edge away), and the next one
        // where the reach and the skin pass half the edge.
        int32_t shift[3][2];
        double along[3][2];
        int32_t count[3] = {1, 1, 1};
        for (int k = 0; k < 3; ++k) {
          const double dk = ri[k] - rj[k];
          const int32_t nearest = dk > halfBox[k] ? 1 : dk < -halfBox[k] ? -1 : 0;
          const double e = dk - nearest * box[k];
          shift[k][0] = nearest, along[k][0] = e;
          if (nearestOnly) continue;
          const int32_t next = e > 0 ? nearest + 1 : nearest - 1;
          if (std::fabs(dk - next * box[k]) < listReach) {
            shift[k][1] = next, along[k][1] = dk - next * box[k], count[k] = 2;
          }
        }
        for (int32_t a = 0; a < count[0]; ++a) {
          for (int32_t b = 0; b < count[1]; ++b) {
            for (int32_t c = 0; c < count[2]; ++c) {
              const double ex = along[0][a], ey = along[1][b], ez = along[2][c];
              if (ex * ex + ey * ey + ez * ez < listReach2) {
                put(25 * (shift[0][a] + 2) + 5 * (shift[1][b] + 2) + (shift[2][c] + 2), j);
              }
            }
          }
        }
      }
      std::sort(images.begin(), images.end());
      for (int32_t image : images) {
        const double sx = (image / 25 - 2) * box[0], sy = (image / 5 % 5 - 2) * box[1], sz = (image % 5 - 2) * box[2];
        for (int32_t j : byImage[image]) add(i, j, sx, sy, sz);
        byImage[image].clear();
      }
      images.clear();
    }
    return;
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
    double lo[3];  // the cell's lower corner, shifted
  };
  std::vector<Neighbour> others;
  int32_t used = 0;  // entries of neighbours_ made
  neighbours_.resize(std::max<size_t>(neighbours_.capacity(), 4096));
  const double cellReach2 = (listReach + 1e-6) * (listReach + 1e-6);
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
          if (!inside) continue;
          const int32_t cell = g.Index(p[0], p[1], p[2]);
          if (g.start[cell] == g.start[cell + 1]) continue;
          Neighbour nb{cell, shift[0], shift[1], shift[2], {0, 0, 0}};
          for (int k = 0; k < 3; ++k) nb.lo[k] = g.origin[k] + p[k] * g.width[k] + shift[k];
          others.push_back(nb);
        }
        // Neighbour cells of the same shift one after the other, so that
        // their pairs make one run.
        std::stable_sort(others.begin(), others.end(), [](const Neighbour& l, const Neighbour& r) {
          return std::tie(l.sx, l.sy, l.sz) < std::tie(r.sx, r.sy, r.sz);
        });
        for (int32_t a = g.start[c]; a < g.start[c + 1]; ++a) {
          const int32_t i = g.atoms[a];
          const double xi = g.x[a], yi = g.y[a], zi = g.z[a];
          markExcluded(i);
          // Appends the atoms of [from, to) within the list's reach to the
          // run of i at shift s (opened when the last run is another).
          auto visitRange = [&](int32_t from, int32_t to, double sx, double sy, double sz) {
            const int32_t before = used;
            if (neighbours_.size() < static_cast<size_t>(used) + (to - from)) {
              neighbours_.resize(2 * neighbours_.size() + (to - from));
            }
            // Every atom written, the next one over it unless it counts: no
            // branch on the distance (most atoms of the cells are beyond it).
            int32_t* out = neighbours_.data();
            const double x0 = xi - sx, y0 = yi - sy, z0 = zi - sz;
            for (int32_t b = from; b < to; ++b) {
              const double dx = x0 - g.x[b], dy = y0 - g.y[b], dz = z0 - g.z[b];
              const int32_t atom = g.atoms[b];
              out[used] = atom;
              used += static_cast<int32_t>((dx * dx + dy * dy + dz * dz < listReach2) & (stamp[atom] != i));
            }
            const int32_t after = used;
            if (after == before) return;
            if (!runs_.empty()) {
              Run& r = runs_.back();
              if (r.i == i && r.end == before && r.sx == sx && r.sy == sy && r.sz == sz) {
                r.end = after;
                return;
              }
            }
            runs_.push_back({i, before, after, sx, sy, sz});
          };
          visitRange(a + 1, g.start[c + 1], 0, 0, 0);
          for (const Neighbour& o : others) {
            // Cells wholly beyond the list's reach from this atom are passed
            // over (with a margin for the rounding of the cells' corners).
            const double gap[3] = {std::max({o.lo[0] - xi, xi - (o.lo[0] + g.width[0]), 0.0}),
                                   std::max({o.lo[1] - yi, yi - (o.lo[1] + g.width[1]), 0.0}),
                                   std::max({o.lo[2] - zi, zi - (o.lo[2] + g.width[2]), 0.0})};
            if (gap[0] * gap[0] + gap[1] * gap[1] + gap[2] * gap[2] >= cellReach2) continue;
            visitRange(g.start[o.cell], g.start[o.cell + 1], o.sx, o.sy, o.sz);
          }
        }
      }
    }
  }
  neighbours_.resize(used);
}

PairSums PairKernel::Compute(const std::vector<double>& xyz, std::vector<double>* gradient) const {
  PairSums sums;
  const int32_t n = static_cast<int32_t>(s_.typeOf.size());
  if (n == 0 || static_cast<int32_t>(xyz.size()) != 3 * n) return sums;
  if (!ListHolds(xyz)) {
    BuildList(xyz);
    // Eight lanes read up to seven entries past a run's end.
    neighbours_.insert(neighbours_.end(), 8, 0);
    if (lanes_ == 8) {
      neighbourTypes_.resize(neighbours_.size());
      for (size_t k = 0; k < neighbours_.size(); ++k) neighbourTypes_[k] = s_.typeOf[neighbours_[k]];
    }
  }
  const int32_t m = s_.typeCount;
  const bool charged = !s_.charge.empty();
  atom_.resize(4 * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) atom_[4 * i + k] = xyz[3 * i + k] + offset_[3 * i + k];
    atom_[4 * i + 3] = charged ? s_.charge[i] : 0.0;
  }
  PairForm form;
  form.hbond = !s_.c.empty();
  form.charged = !s_.charge.empty();
  form.distanceDependent = s_.distanceDependent;
  form.cutoff = s_.cutoff;
  form.ro2 = s_.outer * s_.outer, form.ri2 = s_.inner * s_.inner;
  form.switchDenominator = 1.0 / std::pow(form.ro2 - form.ri2, 3);
  form.inverseRo2 = form.ro2 > 0 ? 1.0 / form.ro2 : 0.0;
  form.reach2 = reach_ * reach_;
  form.elSwitch = elSwitch_.get();
  form.elInside = elSwitch_ ? elSwitch_->insideShift() : 0.0;
  form.elShell = elSwitch_ ? elSwitch_->plainCoefficients() : std::array<double, 5>{};
  form.atom = atom_.data();
  form.typeOf = s_.typeOf.data();
  form.typeCount = m;
  form.grad = gradient != nullptr ? gradient->data() : nullptr;
  double* force4 = nullptr;
  if (lanes_ == 8 && gradient != nullptr) {
    force4_.assign(4 * static_cast<size_t>(n), 0.0);
    force4 = force4_.data();
  }
  for (const Run& r : runs_) {
    PairRun run;
    run.i = r.i;
    const double* at = atom_.data() + 4 * static_cast<size_t>(r.i);
    run.xi = at[0] - r.sx, run.yi = at[1] - r.sy, run.zi = at[2] - r.sz;
    run.qi = form.charged ? s_.coulomb * s_.charge[r.i] : 0.0;
    run.js = neighbours_.data() + r.begin;
    run.count = r.end - r.begin;
    const size_t row = static_cast<size_t>(s_.typeOf[r.i]) * m;
    run.rowA = s_.a.data() + row, run.rowB = s_.b.data() + row;
    run.rowC = form.hbond ? s_.c.data() + row : nullptr;
    run.rowD = form.hbond ? s_.d.data() + row : nullptr;
#ifdef QUELMAR_PAIR_LANES
    // Most atoms of water (its hydrogens) have no van der Waals partner.
    const bool vanDerWaals = vanDerWaalsRow_[s_.typeOf[r.i]];
    if (lanes_ == 8) {
      if (vanDerWaals) {
        PairRunWide8<true>(form, run, neighbourTypes_.data() + r.begin, force4, &sums);
      } else {
        PairRunWide8<false>(form, run, neighbourTypes_.data() + r.begin, force4, &sums);
      }
      continue;
    }
    if (lanes_ == 4) {
      if (vanDerWaals) {
        PairRunWide<true>(form, run, &sums);
      } else {
        PairRunWide<false>(form, run, &sums);
      }
      continue;
    }
#endif
    PairRunNarrow(form, run, &sums);
  }
  if (force4 != nullptr) {
    double* g = gradient->data();
    for (int32_t i = 0; i < n; ++i) {
      g[3 * i] += force4[4 * i], g[3 * i + 1] += force4[4 * i + 1], g[3 * i + 2] += force4[4 * i + 2];
    }
  }
  AddPairs14(xyz, gradient, &sums);
  return sums;
}

}  // namespace engine::mm
