#include "engine/semiempirical/zindo.h"

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/semiempirical/extended_huckel.h"
#include "engine/semiempirical/scf.h"
#include "engine/semiempirical/units.h"
#include "engine/semiempirical/valence_overlaps.h"

namespace engine::se {
namespace {

// e^2 in eV Å, and the Mataga-Nishimoto factor of ZINDO/S.
constexpr double kCoulombEvAngstrom = kEvPerHartree * 0.529177210903;
constexpr double kMatagaNishimotoFactor = 1.2;
constexpr double kZindoOverlapRange = 30.0;  // bohr

std::string Symbol(int32_t z) { return ElementSymbol(z).empty() ? std::to_string(z) : ElementSymbol(z); }

constexpr int32_t kMaxMultipole = 4;

int32_t ShellOfFunction(int32_t f) { return f == 0 ? 0 : f < 4 ? 1 : 2; }

// The normalised real harmonic of function `f` (shared order) at the point
// (x, y, z) of the unit sphere.
double AngularPartOf(int32_t f, double x, double y, double z) {
  const double pi = std::numbers::pi;
  switch (f) {
    case 0: return std::sqrt(1 / (4 * pi));
    case 1: return std::sqrt(3 / (4 * pi)) * x;
    case 2: return std::sqrt(3 / (4 * pi)) * y;
    case 3: return std::sqrt(3 / (4 * pi)) * z;
    case 4: return std::sqrt(5 / (16 * pi)) * (2 * z * z - x * x - y * y);
    case 5: return std::sqrt(15 / (4 * pi)) * x * z;
    case 6: return std::sqrt(15 / (4 * pi)) * y * z;
    case 7: return std::sqrt(15 / (16 * pi)) * (x * x - y * y);
    default: return std::sqrt(15 / (4 * pi)) * x * y;
  }
}

// An orthonormal real harmonic of degree k and order m (|m| <= k) at polar
// angle cos(theta) = `t` and azimuth `phi`; the sum over m of products of two
// does not depend on which orthonormal set is taken.
double MultipoleHarmonic(int32_t k, int32_t m, double t, double phi) {
  const int32_t am = std::abs(m);
  const double norm = std::sqrt((2 * k + 1) / (4 * std::numbers::pi) * Factorial(k - am) / Factorial(k + am));
  const double legendre = std::assoc_legendre(unsigned(k), unsigned(am), t) * norm;
  if (m == 0) return legendre;
  return std::sqrt(2.0) * legendre * (m > 0 ? std::cos(am * phi) : std::sin(am * phi));
}

// The raw radial integral R^k of the distributions (ab| and |cd) by the
// shells of their functions; 0 where the parameters hold none.
double RadialIntegral(const SlaterCondonParameters& p, int32_t la, int32_t lb, int32_t lc, int32_t ld, int32_t k) {
  if (la > lb) std::swap(la, lb);
  if (lc > ld) std::swap(lc, ld);
  if (la == lb && lc == ld) {  // Coulomb: F^k(l, l')
    const int32_t l = std::min(la, lc), m = std::max(la, lc);
    if (k == 0) return m < 2 ? p.f0ss : l < 2 ? p.f0sd : p.f0dd;
    if (k == 2 && l == 1 && m == 1) return p.f2pp;
    if (k == 2 && l == 1 && m == 2) return p.f2pd;
    if (l == 2 && k == 2) return p.f2dd;
    if (l == 2 && k == 4) return p.f4dd;
    return 0;
  }
  if (la == lc && lb == ld) {  // exchange: G^k(l, l')
    if (la == 0 && lb == 1 && k == 1) return p.g1sp;
    if (la == 0 && lb == 2 && k == 2) return p.g2sd;
    if (la == 1 && lb == 2) return k == 1 ? p.g1pd : k == 3 ? p.g3pd : 0;
  }
  return 0;
}


}  // namespace

double MatagaNishimoto(double gammaA, double gammaB, double distance) {
  const double f = kMatagaNishimotoFactor * kCoulombEvAngstrom;
  return f / (distance + 2 * f / (gammaA + gammaB));
}

namespace {

// The degree (0 s, 1 p, 2 d) of a valence function in the shared order.
int32_t DegreeOfZindoFunction(int32_t f) { return f == 0 ? 0 : f < 4 ? 1 : 2; }

// The one-centre repulsion a shell brings to the Mataga-Nishimoto formula:
// F0(s,s) for s and p, F0(d,d) for d.
double ZindoShellF0(const ZindoElement& e, int32_t degree) { return degree < 2 ? e.f0ss : e.f0dd; }

// <R_a| r |R_b> (bohr) of two normalised Slater radial functions.
double SlaterRadialMoment(int32_t na, double za, int32_t nb, double zb) {
  const double norm = std::pow(2 * za, na + 0.5) / std::sqrt(Factorial(2 * na)) * std::pow(2 * zb, nb + 0.5) /
                      std::sqrt(Factorial(2 * nb));
  return norm * Factorial(na + nb + 1) / std::pow(za + zb, na + nb + 2);
}

// The s electrons of the element's valence state: 2 in d^(n-2)s^2, 1 in
// d^(n-1)s^1, 0 in d^n, by the weights of the three configurations as the
// parameters give them.
double ValenceStateSElectrons(const ZindoElement& e) {
  const auto& w = e.configurationWeights;
  return 2 * w[0] + w[1];
}

// The one-centre energies U_s, U_p, U_d (eV) of an element with a d shell:
// the valence-state ionisation energy less the repulsion of the ionised
// electron with the other electrons of its configuration, over the
// configurations d^(n-2)s^2, d^(n-1)s^1 and d^n of the valence state. U_s
// and U_p average over the configurations with an s electron (a p electron
// is ionised from the configuration with one s electron moved into p; where
// d^(n-2)s^2 holds no d electron, as calcium's s^2, with one d electron moved
// into p instead, which leaves d^-1 s^2 p and d^0 s^1 p); U_d takes all three
// with their weights as they stand (they need not add up to 1), an empty d
// shell counting as d^-1 once its electron is ionised.
std::array<double, 3> DShellOneCentreEnergies(const ZindoElement& e, const OneCentreRepulsion& g, double valence) {
  const auto& w = e.configurationWeights;
  auto repulsion = [&](int32_t l, const double occupied[3]) {
    double r = 0;
    for (int32_t m = 0; m < 3; ++m) r += (occupied[m] - (m == l ? 1 : 0)) * g.AveragePair(l, m);
    return r;
  };
  const bool pFromD = valence < 3;
  std::array<double, 3> u{};
  for (int32_t l = 0; l < 2; ++l) {
    double sum = 0, weights = 0;
    for (int32_t c = 0; c < 2; ++c) {
      if (w[size_t(c)] == 0) continue;
      double occupied[3] = {double(2 - c), 0, valence - 2 + c};  // s, p, d
      if (l == 1) occupied[pFromD ? 2 : 0] -= 1, occupied[1] += 1;
      sum += w[size_t(c)] * repulsion(l, occupied), weights += w[size_t(c)];
    }
    u[size_t(l)] = -(l == 0 ? e.is : e.ip) - (weights > 0 ? sum / weights : 0);
  }
  double sum = 0;
  for (int32_t c = 0; c < 3; ++c) {
    const double occupied[3] = {double(2 - c), 0, valence - 2 + c};
    sum += w[size_t(c)] * repulsion(2, occupied);
  }
  u[2] = -e.id * (w[0] + w[1] + w[2]) - sum;
  return u;
}

// Places an atom with a d shell: the 3d (4d, 5d) functions of two Slater
// exponents beside the s and p of the next shell; the one-centre Coulomb and
// exchange integrals from its Slater-Condon parameters; U_s, U_p, U_d.
std::array<double, 3> PlaceDShellAtom(const ZindoElement& e, ZdoAtom* atom) {
  ZdoAtom& a = *atom;
  a.shellD = e.principalD > 0 ? e.principalD : e.principal;
  a.zetaD2 = e.zetaD2;
  a.coefD1 = e.zetaD2 != 0 ? e.coefD1 : 1.0;
  a.coefD2 = e.zetaD2 != 0 ? e.coefD2 : 0.0;
  a.pdDipoleLength = a.coefD1 * SlaterRadialMoment(a.shell, a.zetaP, a.shellD, a.zetaD);
  if (a.coefD2 != 0) a.pdDipoleLength += a.coefD2 * SlaterRadialMoment(a.shell, a.zetaP, a.shellD, a.zetaD2);
  // The integrals of three and four different real d functions are left
  // out, as INDO/S leaves them: the atom keeps (uu|vv) and (uv|uv).
  const OneCentreRepulsion g(SlaterCondonOf(e), 9);
  for (int32_t p = 0; p < 9; ++p)
    for (int32_t q = 0; q < 9; ++q) {
      a.j[p][q] = g(p, p, q, q);
      a.k[p][q] = g(p, q, p, q);
    }
  return DShellOneCentreEnergies(e, g, a.core);
}

}  // namespace

QuantumResult ComputeZindoS(const MethodParameters& parameters, const QuantumSystem& system,
                            const std::vector<Vec3>& positions, const CiWindow& ci) {
  QuantumResult result;
  const size_t n = positions.size();
  std::vector<ZdoAtom> atoms(n);
  std::vector<ZindoElement> values(n);
  std::vector<std::array<double, 3>> u(n);  // one-centre energies of s, p and d, eV
  int32_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t z = system.atomicNumbers[i];
    if (z <= 0 || size_t(z) >= parameters.zindo.size() || !parameters.zindo[size_t(z)].Present()) {
      result.error = "the element " + Symbol(z) + " (atom " + std::to_string(i + 1) + ") has no ZINDO/S parameters";
      return result;
    }
    const ZindoElement& e = values[i] = parameters.zindo[size_t(z)];
    ZdoAtom& a = atoms[i];
    PlaceValenceShell(z, e.zetaS, e.zetaP, &count, &a, e.principal, e.zetaD1);
    a.core = e.valence > 0 ? e.valence : a.core;
    if (a.functions == 9) {
      u[i] = PlaceDShellAtom(e, &a);
      continue;
    }
    const double zc = a.core;
    const double f0 = e.f0ss, g1 = e.g1sp, f2 = e.f2pp;
    SetOneCentreIntegrals(f0, g1, f2, &a);
    // The valence state s^2 p^(n-2): removing an s electron leaves the other
    // s electron and n-2 p electrons; removing a p electron the two s and
    // n-3 p electrons.
    if (a.functions == 1) {
      u[i][0] = -e.is - (zc - 1) * f0;
    } else {
      u[i][0] = -e.is - (zc - 1) * f0 + (zc - 2) * g1 / 6;
      u[i][1] = -e.ip - (zc - 1) * f0 + g1 / 3 + (zc - 3) * 2 * f2 / 25;
    }
  }

  ScfOptions scf;
  if (std::string why = PrepareScf(system, count, kKcalPerEv, &scf); !why.empty()) {
    result.error = why;
    return result;
  }
  std::vector<Vec3> bohr(n);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) bohr[i][k] = positions[i][k] * kBohrPerAngstrom;

  // The two-centre repulsion per pair of functions: Mataga-Nishimoto on the
  // one-centre repulsions of their shells.
  Eigen::MatrixXd gamma = Eigen::MatrixXd::Zero(count, count);
  Eigen::MatrixXd h = Eigen::MatrixXd::Zero(count, count);
  double coreRepulsion = 0;  // eV
  std::vector<double> attraction(size_t(count), 0.0);
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = a + 1; b < n; ++b) {
      double r = 0;
      Vec3 unit{};
      if (std::string why = SeparationOf(bohr, a, b, &r, &unit); !why.empty()) {
        result.error = why;
        return result;
      }
      const double angstrom = r / kBohrPerAngstrom;
      for (int32_t i = 0; i < atoms[a].functions; ++i)
        for (int32_t j = 0; j < atoms[b].functions; ++j) {
          const int32_t p = atoms[a].first + i, q = atoms[b].first + j;
          gamma(p, q) = gamma(q, p) = MatagaNishimoto(ZindoShellF0(values[a], DegreeOfZindoFunction(i)),
                                                      ZindoShellF0(values[b], DegreeOfZindoFunction(j)), angstrom);
        }
      // The core of atom y attracts a function of x as the electrons of the
      // neutral atom y would repel it: its valence state's s electrons
      // through the s repulsion, the rest through the d one.
      auto attract = [&](size_t x, size_t y) {
        const double sElectrons = atoms[y].functions == 9 ? ValenceStateSElectrons(values[y]) : atoms[y].core;
        for (int32_t i = 0; i < atoms[x].functions; ++i) {
          const int32_t p = atoms[x].first + i;
          double v = sElectrons * gamma(p, atoms[y].first);
          if (atoms[y].functions == 9) v += (atoms[y].core - sElectrons) * gamma(p, atoms[y].first + 4);
          attraction[size_t(p)] += v;
        }
      };
      attract(a, b), attract(b, a);
      coreRepulsion += atoms[a].core * atoms[b].core / r * kEvPerHartree;
      if (r > kZindoOverlapRange) continue;
      // Resonance: (beta_u + beta_v)/2 times the overlap, whose p-p sigma
      // and pi parts carry the overlap weights of the options.
      ValenceAxisSet axis = ValenceAxisOverlapSet(atoms[a], atoms[b], r);
      axis.v[1][1][0] *= system.overlapSigma;
      axis.v[1][1][1] *= system.overlapPi;
      const ValenceBlock block = RotateValenceBlock(axis, unit, atoms[a].functions, atoms[b].functions);
      auto betaOf = [&](size_t atom, int32_t f) {
        const int32_t l = DegreeOfZindoFunction(f);
        return l == 0 ? values[atom].spectroscopicBetaS
                      : l == 1 ? values[atom].spectroscopicBetaP : values[atom].spectroscopicBetaD;
      };
      for (int32_t i = 0; i < atoms[a].functions; ++i)
        for (int32_t j = 0; j < atoms[b].functions; ++j) {
          const int32_t p = atoms[a].first + i, q = atoms[b].first + j;
          h(p, q) = h(q, p) = (betaOf(a, i) + betaOf(b, j)) / 2 * block[size_t(i)][size_t(j)];
        }
    }
  }
  for (size_t a = 0; a < n; ++a)
    for (int32_t f = 0; f < atoms[a].functions; ++f)
      h(atoms[a].first + f, atoms[a].first + f) +=
          u[a][size_t(DegreeOfZindoFunction(f))] - attraction[size_t(atoms[a].first + f)];

  const ZdoFock fock(h, gamma, atoms);
  const ScfSolution solved = SolveScf(fock, atoms, count, scf);
  if (!solved.error.empty()) {
    result.error = solved.error;
    return result;
  }
  result.electronicEnergy = solved.energy * kKcalPerEv;
  result.nuclearEnergy = coreRepulsion * kKcalPerEv;
  result.energy = (solved.energy + coreRepulsion) * kKcalPerEv;
  result.bindingEnergy = result.energy;
  FillPopulations(atoms, bohr, kDebyePerAu, solved, scf.unrestricted, &result);
  FillOrbitals(solved, scf, count, &result.orbitals);
  if (ci.microstates) {
    if (std::string why = TakeMicrostateEnergy(fock, atoms, gamma, solved, scf, count, ci, kKcalPerEv, false, &result);
        !why.empty())
      result.error = why;
  } else if (ci.occupied > 0 && ci.unoccupied > 0) {
    if (scf.unrestricted || scf.alpha != scf.beta) {
      result.error = "configuration interaction needs a closed-shell (RHF) ground state";
      return result;
    }
    SinglesCi(atoms, gamma, solved.orbitalsAlpha, solved.energiesAlpha, scf.alpha, count, bohr, ci, &result);
  }
  return result;
}

SlaterCondonParameters SlaterCondonOf(const ZindoElement& e) {
  SlaterCondonParameters p;
  p.f0ss = e.f0ss, p.f0sd = e.f0sd, p.f0dd = e.f0dd;
  p.g1sp = e.g1sp, p.f2pp = e.f2pp;
  p.g2sd = e.g2sd, p.g1pd = e.g1pd, p.f2pd = e.f2pd, p.g3pd = e.g3pd, p.f2dd = e.f2dd, p.f4dd = e.f4dd;
  return p;
}

OneCentreRepulsion::OneCentreRepulsion(const SlaterCondonParameters& parameters, int32_t functions)
    : functions_(functions), values_(size_t(functions) * functions * functions * functions, 0.0) {
  // <a|Y_kq|b> by a product rule exact for these polynomials: Gauss-Legendre
  // in cos(theta), equally spaced azimuths.
  static const GaussRule polar = GaussLegendre(32);
  constexpr int32_t kAzimuths = 24;
  const int32_t n = functions;
  const size_t pairs = size_t(n) * n;
  // gaunt[k][q + k][a * n + b]
  std::array<std::vector<std::vector<double>>, kMaxMultipole + 1> gaunt;
  for (int32_t k = 0; k <= kMaxMultipole; ++k) gaunt[size_t(k)].assign(size_t(2 * k + 1), std::vector<double>(pairs));
  for (size_t i = 0; i < polar.nodes.size(); ++i) {
    const double t = polar.nodes[i], sine = std::sqrt(std::max(0.0, 1 - t * t));
    for (int32_t j = 0; j < kAzimuths; ++j) {
      const double phi = 2 * std::numbers::pi * j / kAzimuths;
      const double weight = polar.weights[i] * 2 * std::numbers::pi / kAzimuths;
      const double x = sine * std::cos(phi), y = sine * std::sin(phi);
      std::array<double, 9> angular{};
      for (int32_t f = 0; f < n; ++f) angular[size_t(f)] = AngularPartOf(f, x, y, t);
      for (int32_t k = 0; k <= kMaxMultipole; ++k)
        for (int32_t q = -k; q <= k; ++q) {
          const double harmonic = MultipoleHarmonic(k, q, t, phi) * weight;
          std::vector<double>& g = gaunt[size_t(k)][size_t(q + k)];
          for (int32_t a = 0; a < n; ++a)
            for (int32_t b = 0; b < n; ++b) g[size_t(a * n + b)] += angular[size_t(a)] * angular[size_t(b)] * harmonic;
        }
    }
  }
  for (int32_t a = 0; a < n; ++a)
    for (int32_t b = 0; b < n; ++b)
      for (int32_t c = 0; c < n; ++c)
        for (int32_t d = 0; d < n; ++d) {
          double sum = 0;
          for (int32_t k = 0; k <= kMaxMultipole; ++k) {
            const double radial = RadialIntegral(parameters, ShellOfFunction(a), ShellOfFunction(b),
                                                 ShellOfFunction(c), ShellOfFunction(d), k);
            if (radial == 0) continue;
            double angular = 0;
            for (const std::vector<double>& g : gaunt[size_t(k)]) angular += g[size_t(a * n + b)] * g[size_t(c * n + d)];
            sum += radial * 4 * std::numbers::pi / (2 * k + 1) * angular;
          }
          // Rounding of the quadrature is far below the parameters' digits.
          values_[size_t(((a * n + b) * n + c) * n + d)] = std::abs(sum) < 1e-12 ? 0.0 : sum;
        }
}

double OneCentreRepulsion::AveragePair(int32_t l, int32_t m) const {
  const int32_t firstOf[3] = {0, 1, 4}, countOf[3] = {1, 3, 5};
  const int32_t fl = firstOf[l], nl = countOf[l], fm = firstOf[m], nm = countOf[m];
  const OneCentreRepulsion& g = *this;
  if (l != m) {
    // One electron in each shell: Coulomb less half the exchange, over every
    // pair of their functions.
    double sum = 0;
    for (int32_t a = fl; a < fl + nl; ++a)
      for (int32_t b = fm; b < fm + nm; ++b) sum += g(a, a, b, b) - g(a, b, a, b) / 2;
    return sum / (nl * nm);
  }
  // Two electrons of one shell over its 2n spin orbitals: a function twice
  // (opposite spins), or two functions with parallel (J - K) or opposite (J)
  // spins.
  double sum = 0;
  for (int32_t a = fl; a < fl + nl; ++a) {
    sum += g(a, a, a, a);
    for (int32_t b = a + 1; b < fl + nl; ++b) sum += 4 * g(a, a, b, b) - 2 * g(a, b, a, b);
  }
  return sum / (nl * (2 * nl - 1));
}

}  // namespace engine::se
