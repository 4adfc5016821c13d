#include "engine/semiempirical/valence_overlaps.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "engine/semiempirical/extended_huckel.h"

namespace engine::se {
namespace {

double SlaterNorm(int32_t n, double zeta) { return std::pow(2 * zeta, n + 0.5) / std::sqrt(Factorial(2 * n)); }

double IntegerPower(double x, int32_t n) {
  double p = 1;
  for (int32_t i = 0; i < n; ++i) p *= x;
  return p;
}

// r^l times the real harmonic of degree l and order m, without its phi
// factor, from the height z above the centre and the distance rho from the
// axis.
double SolidHarmonic(int32_t l, int32_t m, double z, double rho) {
  const double pi4 = 4 * std::numbers::pi;
  if (l == 0) return 1 / std::sqrt(pi4);
  if (l == 1) return std::sqrt(3 / pi4) * (m == 0 ? z : rho);
  if (m == 0) return std::sqrt(5 / (4 * pi4)) * (2 * z * z - rho * rho);
  if (m == 1) return std::sqrt(15 / pi4) * z * rho;
  return std::sqrt(15 / (4 * pi4)) * rho * rho;
}

// Each local function: its degree, order and whether its phi factor is the
// cosine (or sine) one.
struct LocalFunction {
  int32_t l, m;
  bool cosine;
};
constexpr LocalFunction kLocal[kMaxValenceFunctions] = {
    {0, 0, true}, {1, 1, true}, {1, 1, false}, {1, 0, true}, {2, 0, true},
    {2, 1, true}, {2, 1, false}, {2, 2, true}, {2, 2, false}};

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The symmetric matrices M of the d functions, r^T M r, all of one norm.
Matrix3 DMatrix(int32_t k) {
  const double c = 1 / (2 * std::sqrt(3.0));
  switch (k) {
    case 0:
      return {{{-c, 0, 0}, {0, -c, 0}, {0, 0, 2 * c}}};
    case 1:
      return {{{0, 0, 0.5}, {0, 0, 0}, {0.5, 0, 0}}};
    case 2:
      return {{{0, 0, 0}, {0, 0, 0.5}, {0, 0.5, 0}}};
    case 3:
      return {{{0.5, 0, 0}, {0, -0.5, 0}, {0, 0, 0}}};
    default:
      return {{{0, 0.5, 0}, {0.5, 0, 0}, {0, 0, 0}}};
  }
}

// T[u][u'] with molecular function u = sum over u' of T[u][u'] local
// function u', for the frame whose z axis is `unit`.
ValenceBlock FrameTransform(const Vec3& unit) {
  // Rows of the rotation: the local x, y and z axes in molecular coordinates.
  const Vec3 helper = std::abs(unit[2]) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  const double along = helper[0] * unit[0] + helper[1] * unit[1] + helper[2] * unit[2];
  Vec3 ex{helper[0] - along * unit[0], helper[1] - along * unit[1], helper[2] - along * unit[2]};
  const double length = std::sqrt(ex[0] * ex[0] + ex[1] * ex[1] + ex[2] * ex[2]);
  for (double& v : ex) v /= length;
  const Vec3 ey{unit[1] * ex[2] - unit[2] * ex[1], unit[2] * ex[0] - unit[0] * ex[2],
                unit[0] * ex[1] - unit[1] * ex[0]};
  const Matrix3 rot{{{ex[0], ex[1], ex[2]}, {ey[0], ey[1], ey[2]}, {unit[0], unit[1], unit[2]}}};
  ValenceBlock t{};
  t[0][0] = 1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[1 + size_t(i)][1 + size_t(j)] = rot[size_t(j)][size_t(i)];
  // A d function r^T M r becomes r'^T (R M R^T) r' in the local frame; its
  // share of local function j is 2 <R M R^T, M_j> (every M_j has norm^2 1/2).
  for (int32_t k = 0; k < 5; ++k) {
    const Matrix3 m = DMatrix(k);
    Matrix3 turned{};
    for (size_t a = 0; a < 3; ++a)
      for (size_t b = 0; b < 3; ++b) {
        double v = 0;
        for (size_t c = 0; c < 3; ++c)
          for (size_t d = 0; d < 3; ++d) v += rot[a][c] * m[c][d] * rot[b][d];
        turned[a][b] = v;
      }
    for (int32_t j = 0; j < 5; ++j) {
      const Matrix3 mj = DMatrix(j);
      double v = 0;
      for (size_t a = 0; a < 3; ++a)
        for (size_t b = 0; b < 3; ++b) v += turned[a][b] * mj[a][b];
      t[4 + size_t(k)][4 + size_t(j)] = 2 * v;
    }
  }
  return t;
}

int32_t DegreeOf(int32_t function) { return function == 0 ? 0 : function < 4 ? 1 : 2; }

// The Slater functions a shell of degree l is made of: principal quantum
// number, exponent and coefficient; the d shell may be two.
struct SlaterTerm {
  int32_t n;
  double zeta, coefficient;
};
int32_t TermsOf(const ZdoAtom& atom, int32_t l, SlaterTerm out[2]) {
  if (l < 2) {
    out[0] = {atom.shell, l == 0 ? atom.zetaS : atom.zetaP, 1.0};
    return 1;
  }
  const int32_t n = atom.shellD > 0 ? atom.shellD : atom.shell;
  out[0] = {n, atom.zetaD, atom.coefD1};
  out[1] = {n, atom.zetaD2, atom.coefD2};
  return atom.coefD2 != 0 && atom.zetaD2 != 0 ? 2 : 1;
}

}  // namespace

double SlaterAxisOverlap(int32_t nA, int32_t lA, double zetaA, int32_t nB, int32_t lB, double zetaB,
                         double distance, int32_t m) {
  if (m > lA || m > lB) return 0;
  if (distance < 1e-10) {
    if (lA != lB) return 0;
    return SlaterNorm(nA, zetaA) * SlaterNorm(nB, zetaB) * Factorial(nA + nB) / std::pow(zetaA + zetaB, nA + nB + 1);
  }
  static const GaussRule mu = GaussLegendre(32);
  static const GaussRule lambda = GaussLaguerre(24);
  const double half = distance / 2;
  const double alpha = distance * (zetaA + zetaB) / 2, beta = distance * (zetaA - zetaB) / 2;
  const double phi = m == 0 ? 2 * std::numbers::pi : std::numbers::pi;
  double sum = 0;
  for (size_t i = 0; i < lambda.nodes.size(); ++i) {
    const double l = 1 + lambda.nodes[i] / alpha;
    for (size_t k = 0; k < mu.nodes.size(); ++k) {
      const double t = mu.nodes[k];
      const double ra = half * (l + t), rb = half * (l - t);
      const double za = half * (l * t + 1), zb = half * (l * t - 1);
      const double rho = half * std::sqrt(std::max(0.0, (l * l - 1) * (1 - t * t)));
      const double value = IntegerPower(ra, nA - 1 - lA) * IntegerPower(rb, nB - 1 - lB) *
                           SolidHarmonic(lA, m, za, rho) * SolidHarmonic(lB, m, zb, rho) * phi * half * half * half *
                           (l * l - t * t);
      sum += lambda.weights[i] * mu.weights[k] * value * std::exp(-beta * t);
    }
  }
  return SlaterNorm(nA, zetaA) * SlaterNorm(nB, zetaB) * sum * std::exp(-alpha) / alpha;
}

double ContractedAxisOverlap(const ZdoAtom& a, int32_t la, const ZdoAtom& b, int32_t lb, double distance,
                             int32_t m) {
  SlaterTerm ta[2], tb[2];
  const int32_t na = TermsOf(a, la, ta), nb = TermsOf(b, lb, tb);
  double sum = 0;
  for (int32_t i = 0; i < na; ++i)
    for (int32_t j = 0; j < nb; ++j)
      sum += ta[i].coefficient * tb[j].coefficient *
             SlaterAxisOverlap(ta[i].n, la, ta[i].zeta, tb[j].n, lb, tb[j].zeta, distance, m);
  return sum;
}

ValenceAxisSet ValenceAxisOverlapSet(const ZdoAtom& a, const ZdoAtom& b, double distance) {
  ValenceAxisSet set;
  const int32_t topA = DegreeOf(a.functions - 1), topB = DegreeOf(b.functions - 1);
  for (int32_t la = 0; la <= topA; ++la)
    for (int32_t lb = 0; lb <= topB; ++lb)
      for (int32_t m = 0; m <= std::min(la, lb); ++m)
        set.v[la][lb][m] = ContractedAxisOverlap(a, la, b, lb, distance, m);
  return set;
}

ValenceBlock RotateValenceBlock(const ValenceAxisSet& axis, const Vec3& unit, int32_t functionsA,
                                int32_t functionsB) {
  const ValenceBlock t = FrameTransform(unit);
  // The local block is diagonal in the order and the phi factor.
  auto local = [&](int32_t u, int32_t v) {
    const LocalFunction& x = kLocal[u];
    const LocalFunction& y = kLocal[v];
    return x.m == y.m && x.cosine == y.cosine ? axis.v[x.l][y.l][x.m] : 0.0;
  };
  ValenceBlock out{};
  for (int32_t u = 0; u < functionsA; ++u)
    for (int32_t v = 0; v < functionsB; ++v) {
      double s = 0;
      for (int32_t x = 0; x < functionsA; ++x) {
        const double tu = t[size_t(u)][size_t(x)];
        if (tu == 0) continue;
        for (int32_t y = 0; y < functionsB; ++y) s += tu * local(x, y) * t[size_t(v)][size_t(y)];
      }
      out[size_t(u)][size_t(v)] = s;
    }
  return out;
}

ValenceBlock ValenceOverlapBlock(const ZdoAtom& a, const ZdoAtom& b, const Vec3& separation) {
  const double r = std::sqrt(separation[0] * separation[0] + separation[1] * separation[1] +
                             separation[2] * separation[2]);
  const Vec3 unit{separation[0] / r, separation[1] / r, separation[2] / r};
  return RotateValenceBlock(ValenceAxisOverlapSet(a, b, r), unit, a.functions, b.functions);
}

std::array<ValenceBlock, 3> ValenceOverlapDerivatives(const ZdoAtom& a, const ZdoAtom& b, const Vec3& separation) {
  // The axis integrals at r and their slope in r (central differences), then
  // the block at b moved by +-h along each axis, the integrals taken to first
  // order in the change of r and the frame turned exactly; the second-order
  // terms cancel in the central difference.
  constexpr double h = 1e-4;
  const double r = std::sqrt(separation[0] * separation[0] + separation[1] * separation[1] +
                             separation[2] * separation[2]);
  const ValenceAxisSet at = ValenceAxisOverlapSet(a, b, r);
  const ValenceAxisSet up = ValenceAxisOverlapSet(a, b, r + h), down = ValenceAxisOverlapSet(a, b, r - h);
  std::array<ValenceBlock, 3> out{};
  for (int k = 0; k < 3; ++k) {
    ValenceBlock moved[2];
    for (int side = 0; side < 2; ++side) {
      Vec3 d = separation;
      d[size_t(k)] += side == 0 ? h : -h;
      const double rm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      ValenceAxisSet set;
      for (int la = 0; la < 3; ++la)
        for (int lb = 0; lb < 3; ++lb)
          for (int m = 0; m < 3; ++m)
            set.v[la][lb][m] = at.v[la][lb][m] + (up.v[la][lb][m] - down.v[la][lb][m]) / (2 * h) * (rm - r);
      moved[side] = RotateValenceBlock(set, Vec3{d[0] / rm, d[1] / rm, d[2] / rm}, a.functions, b.functions);
    }
    for (size_t u = 0; u < size_t(kMaxValenceFunctions); ++u)
      for (size_t v = 0; v < size_t(kMaxValenceFunctions); ++v)
        out[size_t(k)][u][v] = (moved[0][u][v] - moved[1][u][v]) / (2 * h);
  }
  return out;
}

double OneCentreDipole(const ZdoAtom& atom, int32_t u, int32_t v, int32_t k) {
  if (u > v) std::swap(u, v);
  if (v >= atom.functions) return 0;
  const int32_t lu = DegreeOf(u), lv = DegreeOf(v);
  if (lu == 0 && lv == 1) return v - 1 == k ? atom.dipoleLength : 0.0;
  if (lu == 1 && lv == 2) {
    // <p_i| r_k |d_j> = radial * (2 / sqrt 5) * M_j[i][k].
    return atom.pdDipoleLength * 2 / std::sqrt(5.0) * DMatrix(v - 4)[size_t(u - 1)][size_t(k)];
  }
  return 0;
}

}  // namespace engine::se
