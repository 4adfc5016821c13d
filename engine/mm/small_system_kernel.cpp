/*
 * Computes energies and gradients of a molecule from a flat coordinate array, with no cutoff and
 * no neighbour list. The constructors do the work that does not depend on the coordinates:
 * AllPairsKernel turns type tables, charges and exclusions into a list of pairs with ready
 * coefficients, and SmallBondedKernel stores the cosine and sine of the torsion phases. Compute
 * then walks those lists and leaves the kernel unchanged. Both versions of Compute add to the
 * gradient they are given and never clear it, so the caller must size it to three values an atom
 * and zero it before the first call.
 */
#include "engine/mm/small_system_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace engine::mm {
namespace {

struct SkVec {
  double x, y, z;
};
inline SkVec operator-(const SkVec& a, const SkVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline SkVec operator+(const SkVec& a, const SkVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline SkVec operator*(double s, const SkVec& a) { return {s * a.x, s * a.y, s * a.z}; }
inline double SkDot(const SkVec& a, const SkVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline SkVec SkCross(const SkVec& a, const SkVec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Coordinates and gradients are packed as x, y, z by atom, so atom 2 holds elements 6 to 8.
inline SkVec SkAt(const double* x, int32_t i) { return {x[3 * i], x[3 * i + 1], x[3 * i + 2]}; }
inline void SkAdd(double* g, int32_t i, const SkVec& v) {
  g[3 * i] += v.x, g[3 * i + 1] += v.y, g[3 * i + 2] += v.z;
}

constexpr double kSkPi = 3.14159265358979323846;

// The angle at j of i-j-k, and its derivatives by i and by k (by j their
// negative sum).
double SkAngle(const SkVec& u, const SkVec& v, SkVec* dI, SkVec* dK) {
  const double uu = SkDot(u, u), vv = SkDot(v, v), uv = SkDot(u, v);
  const SkVec c = SkCross(u, v);
  const double cn = std::sqrt(SkDot(c, c));
  // Taking atan2 of |u × v| and u·v gives 0 to π and stays accurate near both ends, where an arc
  // cosine loses digits. Perpendicular unit vectors give atan2(1, 0) = π/2.
  const double theta = std::atan2(cn, uv);
  // A null dI switches off both derivatives; when dI is given, dK must be valid too.
  if (dI != nullptr) {
    // dθ/du = (u (u·v)/|u|² - v) / |u × v|, likewise for v; at a straight or
    // folded angle the direction is undefined and the derivative taken 0.
    if (cn > 1e-300) {
      *dI = (1 / cn) * ((uv / uu) * u - v);
      *dK = (1 / cn) * ((uv / vv) * v - u);
    } else {
      *dI = {0, 0, 0}, *dK = {0, 0, 0};
    }
  }
  return theta;
}

// The IUPAC dihedral φ of a-b-c-d as its cosine and sine, and the
// derivatives of φ by each atom (Blondel and Karplus's forms).
void SkDihedral(const SkVec& a, const SkVec& b, const SkVec& c, const SkVec& d, double* cosPhi, double* sinPhi,
                SkVec* g) {
  // m and n are the normals of the planes a-b-c and b-c-d. With a and d on the same side in one
  // plane they point the same way and φ is 0; on opposite sides φ is π. If three neighbouring
  // atoms lie on a line a normal vanishes, and the angle is set to 0.
  const SkVec f = a - b, gv = b - c, h = d - c;
  const SkVec m = SkCross(f, gv), n = SkCross(h, gv);
  const double mm = SkDot(m, m), nn = SkDot(n, n), gl = std::sqrt(SkDot(gv, gv));
  // cos φ = m·n / |m||n|, sin φ = -|g| f·n / |m||n|.
  const double y = -gl * SkDot(f, n), x = SkDot(m, n), norm = std::sqrt(x * x + y * y);
  *cosPhi = norm > 0 ? x / norm : 1.0;
  *sinPhi = norm > 0 ? y / norm : 0.0;
  if (g != nullptr) {
    // The formulas divide by both squared normals and by the length of the middle bond, so the
    // derivatives are taken as 0 where one of these vanishes.
    if (mm > 1e-300 && nn > 1e-300 && gl > 1e-300) {
      const double fg = SkDot(f, gv), hg = SkDot(h, gv);
      const SkVec da = (-gl / mm) * m;
      const SkVec dd = (gl / nn) * n;
      // The terms in fg and hg enter db and dc with opposite signs, so the four derivatives add up
      // to zero and moving the whole molecule leaves φ unchanged.
      const SkVec db = (gl / mm) * m + (fg / (mm * gl)) * m - (hg / (nn * gl)) * n;
      const SkVec dc = (-gl / nn) * n - (fg / (mm * gl)) * m + (hg / (nn * gl)) * n;
      g[0] = da, g[1] = db, g[2] = dc, g[3] = dd;
    } else {
      g[0] = g[1] = g[2] = g[3] = {0, 0, 0};
    }
  }
}

}  // namespace

AllPairsKernel::AllPairsKernel(const AllPairsSetup& s)
    : buffered147_(s.buffered147),
      distanceDependent_(s.distanceDependent),
      coulombBuffer_(s.coulombBuffer),
      vanDerWaals_(s.vanDerWaals),
      electrostatics_(s.electrostatics && !s.charge.empty()) {
  const int32_t n = static_cast<int32_t>(s.typeOf.size());
  const int32_t m = s.typeCount;
  const bool hydrogenBonds = s.hydrogenBonds && !s.c.empty();
  // Marks the partners excluded for the current atom i and is unmarked after its row, so it need
  // not be cleared in full each time. Only the list of the lower-numbered atom decides about a
  // pair, so an exclusion must be listed there.
  std::vector<char> excludedRow(n, 0);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j : s.excluded[i]) excludedRow[j] = 1;
    for (int32_t j = i + 1; j < n; ++j) {
      if (excludedRow[j]) continue;
      // The tables are square, row by row: with 5 types, types 2 and 3 meet at element 13.
      const size_t t = static_cast<size_t>(s.typeOf[i] * m + s.typeOf[j]);
      const double kqq = electrostatics_ ? s.coulomb * s.charge[i] * s.charge[j] : 0.0;
      const double a = vanDerWaals_ ? s.a[t] : 0.0, b = vanDerWaals_ ? s.b[t] : 0.0;
      // Pairs that contribute nothing are left out of the list. In the buffered form `a` is a
      // distance and `b` the depth, so a zero `b` alone removes the van der Waals part.
      if (kqq != 0 || (buffered147_ ? b != 0 : a != 0 || b != 0)) pairs_.push_back({i, j, a, b, kqq});
      // Independent of the test above: a pair can stand in both lists, and its energies then add
      // up.
      if (hydrogenBonds && (s.c[t] != 0 || s.d[t] != 0)) hydrogenBonds_.push_back({i, j, s.c[t], s.d[t]});
    }
    for (int32_t j : s.excluded[i]) excludedRow[j] = 0;
  }
  // These pairs are appended without looking at the exclusions, so they must be excluded above or
  // they would count twice. The charges are scaled here, while a14 and b14 are used as they stand.
  for (const auto& p : s.pairs14) {
    const size_t t = static_cast<size_t>(s.typeOf[p[0]] * m + s.typeOf[p[1]]);
    const double kqq =
        electrostatics_ ? s.coulomb * s.charge[p[0]] * s.charge[p[1]] * s.electrostatic14Scale : 0.0;
    const double a = vanDerWaals_ ? s.a14[t] : 0.0, b = vanDerWaals_ ? s.b14[t] : 0.0;
    if (kqq != 0 || (buffered147_ ? b != 0 : a != 0 || b != 0)) pairs_.push_back({p[0], p[1], a, b, kqq});
  }
}

AllPairsSums AllPairsKernel::Compute(const std::vector<double>& xyz, std::vector<double>* gradient) const {
  AllPairsSums sums;
  double* g = gradient != nullptr ? gradient->data() : nullptr;
  const double* x = xyz.data();
  double vdw = 0, elec = 0;
  for (const Pair& p : pairs_) {
    const double dx = x[3 * p.i] - x[3 * p.j], dy = x[3 * p.i + 1] - x[3 * p.j + 1], dz = x[3 * p.i + 2] - x[3 * p.j + 2];
    const double r2 = dx * dx + dy * dy + dz * dz;
    // dE/dr over r, for the gradient.
    double dEdrOverR = 0;
    if (buffered147_) {
      const double r = std::sqrt(r2);
      if (p.b != 0) {
        // At r equal to `a`, u is 1.07 / 1.07 = 1 and v is 1.12 / 1.12 - 2 = -1, so the energy is
        // -b.
        const double rs = p.a, rs7 = rs * rs * rs * rs * rs * rs * rs;
        const double buffer = r + 0.07 * rs;
        const double u = 1.07 * rs / buffer, u2 = u * u, u7 = u2 * u2 * u2 * u;
        const double r6 = r2 * r2 * r2, r7 = r6 * r;
        const double denominator = r7 + 0.12 * rs7;
        const double v = 1.12 * rs7 / denominator - 2;
        vdw += p.b * u7 * v;
        // The product rule on u⁷ and v; the final division by r lets the result multiply dx, dy
        // and dz directly.
        dEdrOverR += p.b * u7 * (-7 * v / buffer - 7 * 1.12 * rs7 * r6 / (denominator * denominator)) / r;
      }
      if (p.kqq != 0) {
        const double e = p.kqq / (r + coulombBuffer_);
        elec += e;
        dEdrOverR -= e / (r + coulombBuffer_) / r;
      }
    } else {
      // Needs even powers of r only, so no square root is taken. With a = 1, b = 2 and r = 1 the
      // energy is -1 and the slope -12 + 12 = 0, the minimum.
      const double ir2 = 1 / r2, ir6 = ir2 * ir2 * ir2;
      vdw += (p.a * ir6 - p.b) * ir6;
      dEdrOverR += (-12 * p.a * ir6 + 6 * p.b) * ir6 * ir2;
      if (p.kqq != 0) {
        if (distanceDependent_) {
          // With a dielectric proportional to distance the energy falls as 1/r², which gives the
          // factor 2 in the slope.
          const double e = p.kqq * ir2;
          elec += e;
          dEdrOverR -= 2 * e * ir2;
        } else {
          const double e = p.kqq * std::sqrt(ir2);
          elec += e;
          dEdrOverR -= e * ir2;
        }
      }
    }
    if (g != nullptr) {
      // dx points from j to i, so i takes the gradient with a plus sign and j the exact opposite.
      const double gx = dEdrOverR * dx, gy = dEdrOverR * dy, gz = dEdrOverR * dz;
      g[3 * p.i] += gx, g[3 * p.i + 1] += gy, g[3 * p.i + 2] += gz;
      g[3 * p.j] -= gx, g[3 * p.j + 1] -= gy, g[3 * p.j + 2] -= gz;
    }
  }
  double hb = 0;
  for (const HydrogenBondPair& p : hydrogenBonds_) {
    const double dx = x[3 * p.i] - x[3 * p.j], dy = x[3 * p.i + 1] - x[3 * p.j + 1], dz = x[3 * p.i + 2] - x[3 * p.j + 2];
    const double ir2 = 1 / (dx * dx + dy * dy + dz * dz), ir4 = ir2 * ir2, ir10 = ir4 * ir4 * ir2;
    // A 12-10 form: c = 5, d = 6 and r = 1 give the energy -1 and, below, the slope -60 + 60 = 0.
    hb += (p.c * ir2 - p.d) * ir10;
    if (g != nullptr) {
      const double dEdrOverR = (-12 * p.c * ir2 + 10 * p.d) * ir10 * ir2;
      const double gx = dEdrOverR * dx, gy = dEdrOverR * dy, gz = dEdrOverR * dz;
      g[3 * p.i] += gx, g[3 * p.i + 1] += gy, g[3 * p.i + 2] += gz;
      g[3 * p.j] -= gx, g[3 * p.j + 1] -= gy, g[3 * p.j + 2] -= gz;
    }
  }
  sums.vanDerWaals = vdw;
  sums.hydrogenBond = hb;
  sums.electrostatic = elec;
  return sums;
}

// phaseCos_ and phaseSin_ run parallel to t_.torsions by index, so the order of the torsions must
// not change afterwards.
SmallBondedKernel::SmallBondedKernel(SmallBondedTerms terms) : t_(std::move(terms)) {
  for (const auto& t : t_.torsions) {
    phaseCos_.push_back(std::cos(t.phase));
    phaseSin_.push_back(std::sin(t.phase));
  }
}

std::array<double, 3> SmallBondedKernel::Compute(const std::vector<double>& xyz, std::vector<double>* gradient,
                                                 const std::array<bool, 3>& counted) const {
  std::array<double, 3> e{0, 0, 0};
  const double* x = xyz.data();
  double* g = gradient != nullptr ? gradient->data() : nullptr;
  for (const auto& s : t_.stretches) {
    // A stretch term names the group its energy belongs to, so the switch is tested term by term
    // and not once for the loop.
    if (!counted[s.group]) continue;
    const SkVec d = SkAt(x, s.i) - SkAt(x, s.j);
    const double r = std::sqrt(SkDot(d, d)), dr = r - s.r0;
    const double cs = s.cs, q = 7.0 / 12.0;
    // With cs = 0 this is k·dr², without a factor of one half. For k = 300, dr = 0.1 and cs = -2
    // it is 3 · (1 - 0.2 + 0.0233) = 2.47.
    e[s.group] += s.k * dr * dr * (1 + cs * dr + q * cs * cs * dr * dr);
    if (g != nullptr && r > 0) {
      const double dEdr = s.k * dr * (2 + 3 * cs * dr + 4 * q * cs * cs * dr * dr);
      const SkVec v = (dEdr / r) * d;
      SkAdd(g, s.i, v), SkAdd(g, s.j, -1.0 * v);
    }
  }
  if (counted[1]) {
    for (const auto& b : t_.bends) {
      const SkVec xj = SkAt(x, b.j);
      SkVec dI, dK;
      const double theta = SkAngle(SkAt(x, b.i) - xj, SkAt(x, b.k) - xj, g != nullptr ? &dI : nullptr, &dK);
      const double d = theta - b.t0;
      e[1] += b.kb * d * d * (1 + b.cb * d);
      if (g != nullptr) {
        const double dEdt = b.kb * d * (2 + 3 * b.cb * d);
        SkAdd(g, b.i, dEdt * dI), SkAdd(g, b.k, dEdt * dK), SkAdd(g, b.j, -dEdt * (dI + dK));
      }
    }
    // The energy kb(1 + cos θ) is 0 at a straight angle and kb at a right one. Working with the
    // cosine keeps the gradient defined at 180 degrees, where SkAngle has to set its derivatives
    // to 0.
    for (const auto& b : t_.straightBends) {
      const SkVec xj = SkAt(x, b.j);
      const SkVec u = SkAt(x, b.i) - xj, v = SkAt(x, b.k) - xj;
      const double lu = std::sqrt(SkDot(u, u)), lv = std::sqrt(SkDot(v, v)), c = SkDot(u, v) / (lu * lv);
      e[1] += b.kb * (1 + c);
      if (g != nullptr) {
        const SkVec dI = b.kb * ((1 / (lu * lv)) * v - (c / (lu * lu)) * u);
        const SkVec dK = b.kb * ((1 / (lu * lv)) * u - (c / (lv * lv)) * v);
        SkAdd(g, b.i, dI), SkAdd(g, b.k, dK), SkAdd(g, b.j, -1.0 * (dI + dK));
      }
    }
    for (const auto& b : t_.stretchBends) {
      const SkVec xj = SkAt(x, b.j);
      const SkVec u = SkAt(x, b.i) - xj, v = SkAt(x, b.k) - xj;
      SkVec dI, dK;
      const double theta = SkAngle(u, v, g != nullptr ? &dI : nullptr, &dK);
      const double lu = std::sqrt(SkDot(u, u)), lv = std::sqrt(SkDot(v, v));
      // Two bonds each 0.1 too long with k1 = k2 = 1 give 0.2; an angle 0.2 radians too small then
      // makes the energy -0.04 times the scale.
      const double stretch = b.k1 * (lu - b.r1) + b.k2 * (lv - b.r2), dt = theta - b.t0;
      e[1] += t_.stretchBendScale * stretch * dt;
      if (g != nullptr) {
        // By the stretches (along each bond) and by the angle.
        const SkVec gi = t_.stretchBendScale * ((dt * b.k1 / lu) * u + stretch * dI);
        const SkVec gk = t_.stretchBendScale * ((dt * b.k2 / lv) * v + stretch * dK);
        SkAdd(g, b.i, gi), SkAdd(g, b.k, gk), SkAdd(g, b.j, -1.0 * (gi + gk));
      }
    }
  }
  if (counted[2]) {
    SkVec dg[4];
    for (size_t k = 0; k < t_.torsions.size(); ++k) {
      const auto& t = t_.torsions[k];
      double c1 = 0, s1 = 0;
      SkDihedral(SkAt(x, t.i), SkAt(x, t.j), SkAt(x, t.k), SkAt(x, t.l), &c1, &s1, g != nullptr ? dg : nullptr);
      // cos nφ and sin nφ by the angle-addition recurrence, then
      // cos(nφ - γ) and sin(nφ - γ).
      double cn = 1, sn = 0;
      for (int32_t step = 0; step < std::abs(t.n); ++step) {
        // The new cosine waits in `c` because the next line still needs the old one.
        const double c = cn * c1 - sn * s1;
        sn = sn * c1 + cn * s1;
        cn = c;
      }
      // The loop ran |n| steps; a negative n flips the sine and leaves the cosine. For n = 0 the
      // energy is constant and the gradient 0.
      if (t.n < 0) sn = -sn;
      const double cosA = cn * phaseCos_[k] + sn * phaseSin_[k], sinA = sn * phaseCos_[k] - cn * phaseSin_[k];
      e[2] += t.v * (1 + cosA);
      if (g != nullptr) {
        const double dEdphi = -t.v * t.n * sinA;
        SkAdd(g, t.i, dEdphi * dg[0]), SkAdd(g, t.j, dEdphi * dg[1]);
        SkAdd(g, t.k, dEdphi * dg[2]), SkAdd(g, t.l, dEdphi * dg[3]);
      }
    }
    for (const auto& t : t_.impropers) {
      double c1 = 0, s1 = 0;
      SkDihedral(SkAt(x, t.i), SkAt(x, t.j), SkAt(x, t.k), SkAt(x, t.l), &c1, &s1, g != nullptr ? dg : nullptr);
      const double phi = std::atan2(s1, c1);
      const double dt = phi - t.psi0;
      // Wraps the difference into -π to π, so angles on either side of the seam count as close: φ
      // = -179° against 180° gives -359°, which becomes 1°.
      const double d = dt - 2 * kSkPi * std::floor((dt + kSkPi) / (2 * kSkPi));
      e[2] += t.kq * d * d;
      if (g != nullptr) {
        const double dEdphi = 2 * t.kq * d;
        SkAdd(g, t.i, dEdphi * dg[0]), SkAdd(g, t.j, dEdphi * dg[1]);
        SkAdd(g, t.k, dEdphi * dg[2]), SkAdd(g, t.l, dEdphi * dg[3]);
      }
    }
    for (const auto& w : t_.wilsons) {
      const SkVec xc = SkAt(x, w.c);
      const SkVec a = SkAt(x, w.i) - xc, b = SkAt(x, w.j) - xc, l = SkAt(x, w.l) - xc;
      const SkVec n = SkCross(a, b);
      const double nn = SkDot(n, n), ll = SkDot(l, l), nl = std::sqrt(nn * ll);
      // s is the sine of the angle between the bond to l and the plane of i, c and j. Rounding can
      // push it just past 1, where asin would return NaN, hence the clamp.
      const double s = std::clamp(SkDot(n, l) / nl, -1.0, 1.0);
      const double chi = std::asin(s);
      e[2] += w.kw * chi * chi;
      if (g != nullptr) {
        const double c = std::sqrt(std::max(0.0, 1 - s * s));
        // dχ/ds is 1 / cos χ, which has no finite value when the bond stands upright on the plane,
        // so the gradient is taken as 0 there.
        const double dEds = c > 0 ? 2 * w.kw * chi / c : 0.0;
        // ds/dn and ds/dl; n = a × b passes ds/dn on to a and b.
        const SkVec dn = (1 / nl) * l - (s / nn) * n;
        const SkVec dl = (1 / nl) * n - (s / ll) * l;
        // The order of the factors carries the sign: a change of a turns n by da × b, which gives
        // b × dn, while a change of b gives dn × a. The centre takes the negative sum, so the term
        // exerts no net force.
        const SkVec gi = dEds * SkCross(b, dn), gj = dEds * SkCross(dn, a), gl = dEds * dl;
        SkAdd(g, w.i, gi), SkAdd(g, w.j, gj), SkAdd(g, w.l, gl), SkAdd(g, w.c, -1.0 * (gi + gj + gl));
      }
    }
  }
  return e;
}

}  // namespace engine::mm
