#include "engine/semiempirical/zdo.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "engine/semiempirical/extended_huckel.h"
#include "engine/semiempirical/scf.h"
#include "engine/semiempirical/valence_overlaps.h"

namespace engine::se {
namespace {

constexpr double kBohrPerAngstrom = 1.0 / 0.529177210903;
constexpr double kEvPerHartree = 27.211386245988;
constexpr double kKcalPerEv = 23.060547830619;
constexpr double kDebyePerAu = 2.541746473;
// Beyond this distance (bohr) the valence overlaps are taken as zero.
constexpr double kOverlapRange = 30.0;

// The potential (hartree) at distance r of the unit density of a normalised
// s-type Slater function.
double SlaterPotential(int32_t n, double zeta, double r) {
  const double x = 2 * zeta * r;
  double sum = 0, term = 1;
  for (int32_t j = 0; j < 2 * n; ++j) {
    sum += (1.0 - j / (2.0 * n)) * term;
    term *= x / (j + 1);
  }
  if (r < 1e-12) return zeta / n;
  return (1.0 - std::exp(-x) * sum) / r;
}

// The one-centre integrals are F0, G1 and F2 over s, px, py, pz; the dipole
// length is in bohr.
struct Atom : ZdoAtom {
  int32_t z = 0;
  CndoElement e;
  double f0 = 0;    // gamma_AA, eV
  double u[9] = {};  // one-centre one-electron energies
};

// The resonance parameter of a pair: the mean of the two atoms' beta0,
// scaled by 0.75 when either atom is of the third shell or beyond (D. P.
// Santry, G. A. Segal, J. Chem. Phys. 47, 158 (1967)).
double PairBeta(const Atom& a, const Atom& b) {
  const double k = a.shell >= 3 || b.shell >= 3 ? 0.75 : 1.0;
  return k * (a.e.betaS + b.e.betaS) / 2;
}

// The transition density of two orbitals summed per atom.
Eigen::VectorXd AtomDensity(const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& c, int p, int q) {
  Eigen::VectorXd out(static_cast<Eigen::Index>(atoms.size()));
  for (size_t a = 0; a < atoms.size(); ++a) {
    double s = 0;
    for (int32_t f = 0; f < atoms[a].functions; ++f) s += c(atoms[a].first + f, p) * c(atoms[a].first + f, q);
    out(static_cast<Eigen::Index>(a)) = s;
  }
  return out;
}

}  // namespace

double SlaterCoulomb(int32_t nA, double zetaA, int32_t nB, double zetaB, double distance) {
  const double normB = std::pow(2 * zetaB, 2 * nB + 1) / Factorial(2 * nB);
  // The potential of A is 1/r less exp(-2 zetaA r)/r times a polynomial with
  // coefficients c_j (2 zetaA)^j / j!.
  std::vector<double> c(static_cast<size_t>(2 * nA));
  for (int32_t j = 0; j < 2 * nA; ++j) c[size_t(j)] = (1.0 - j / (2.0 * nA)) / Factorial(j) * std::pow(2 * zetaA, j);
  if (distance < 1e-8) {
    double screened = 0;
    for (int32_t j = 0; j < 2 * nA; ++j)
      screened += c[size_t(j)] * Factorial(2 * nB - 1 + j) / std::pow(2 * zetaA + 2 * zetaB, 2 * nB + j);
    return normB * (Factorial(2 * nB - 1) / std::pow(2 * zetaB, 2 * nB) - screened);
  }
  static const GaussRule mu = GaussLegendre(32);
  static const GaussRule lambda = GaussLaguerre(24);
  const double h = distance / 2;
  const double a = distance * (zetaA + zetaB), b = distance * (zetaA - zetaB);
  double sum = 0;
  for (size_t i = 0; i < lambda.nodes.size(); ++i) {
    const double l = 1 + lambda.nodes[i] / a;
    for (size_t k = 0; k < mu.nodes.size(); ++k) {
      const double m = mu.nodes[k];
      const double ra = h * (l + m), rb = h * (l - m);
      double poly = 0, power = 1;
      for (int32_t j = 0; j < 2 * nA; ++j) {
        poly += c[size_t(j)] * power;
        power *= ra;
      }
      // rho_B exp(-2 zetaA ra)/ra times the volume h^3 (l^2 - m^2) = h^2 rb ra ... over 4 pi, times 2 pi.
      const double value = 0.5 * h * h * (l - m) * std::pow(rb, 2 * nB - 2) * poly;
      sum += lambda.weights[i] * mu.weights[k] * value * std::exp(-b * m);
    }
  }
  const double screened = normB * sum * std::exp(-a) / a;
  return SlaterPotential(nB, zetaB, distance) - screened;
}

void SinglesCi(const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& gamma, const Eigen::MatrixXd& ca,
               const Eigen::VectorXd& ea, int32_t nAlpha, int32_t count, const std::vector<Vec3>& bohr,
               const CiWindow& ci, QuantumResult* out) {
  QuantumResult& result = *out;
  const size_t n = atoms.size();
  const int32_t occ = std::min(ci.occupied, nAlpha), virt = std::min(ci.unoccupied, count - nAlpha);
  if (occ > 0 && virt > 0) {
    constexpr size_t kMaxConfigurations = 400;
    // Two-electron integrals over orbitals: the two-centre part through the
    // per-atom densities, the one-centre part through each atom's integrals.
    // Two-electron integrals over orbitals, (pq|rs) = x_pq . y_rs: x holds
    // each atom's summed density p q and its products C_up C_vq; y holds the
    // same after the integrals (gamma to the other atoms, the one-centre
    // integrals on the atom). Both are kept per orbital pair.
    // The two-centre part sums over units: atoms, or functions when gamma
    // is given per function.
    const bool perFunction = gamma.rows() != Eigen::Index(n);
    const size_t units = perFunction ? size_t(count) : n;
    std::vector<size_t> atomOfUnit(units);
    for (size_t a = 0; a < n; ++a)
      for (int32_t f = 0; f < atoms[a].functions; ++f)
        atomOfUnit[perFunction ? size_t(atoms[a].first + f) : a] = a;
    size_t width = units;
    std::vector<size_t> offset(n);
    for (size_t a = 0; a < n; ++a) {
      offset[a] = width;
      width += size_t(atoms[a].functions * atoms[a].functions);
    }
    std::map<std::pair<int, int>, std::pair<Eigen::VectorXd, Eigen::VectorXd>> pairs;
    auto pairOf = [&](int p, int q) -> const std::pair<Eigen::VectorXd, Eigen::VectorXd>& {
      auto it = pairs.find({p, q});
      if (it != pairs.end()) return it->second;
      Eigen::VectorXd x = Eigen::VectorXd::Zero(Eigen::Index(width)), y = x;
      const Eigen::VectorXd summed =
          perFunction ? Eigen::VectorXd(ca.col(p).cwiseProduct(ca.col(q))) : AtomDensity(atoms, ca, p, q);
      x.head(Eigen::Index(units)) = summed;
      for (size_t u = 0; u < units; ++u) {
        double other = 0;
        for (size_t v = 0; v < units; ++v)
          if (atomOfUnit[v] != atomOfUnit[u]) other += gamma(Eigen::Index(u), Eigen::Index(v)) * summed(Eigen::Index(v));
        y(Eigen::Index(u)) = other;
      }
      for (size_t a = 0; a < n; ++a) {
        const ZdoAtom& A = atoms[a];
        const int32_t m = A.functions, o = A.first;
        for (int32_t i = 0; i < m; ++i)
          for (int32_t j = 0; j < m; ++j)
            x(Eigen::Index(offset[a] + size_t(i * m + j))) = ca(o + i, p) * ca(o + j, q);
        for (int32_t k = 0; k < m; ++k)
          for (int32_t l = 0; l < m; ++l) {
            double v = 0;
            for (int32_t i = 0; i < m; ++i)
              for (int32_t j = 0; j < m; ++j)
                v += x(Eigen::Index(offset[a] + size_t(i * m + j))) * A.OneCentre(i, j, k, l);
            y(Eigen::Index(offset[a] + size_t(k * m + l))) = v;
          }
      }
      return pairs.emplace(std::make_pair(p, q), std::make_pair(std::move(x), std::move(y))).first->second;
    };
    auto eri = [&](int p, int q, int r, int t) { return pairOf(p, q).first.dot(pairOf(r, t).second); };
    // The configurations: excitations from the window, those whose orbital
    // gap is within the energy limit when there is one, at most
    // kMaxConfigurations of the smallest gaps.
    std::vector<std::pair<int, int>> configurations;
    for (int32_t i = nAlpha - occ; i < nAlpha; ++i)
      for (int32_t av = nAlpha; av < nAlpha + virt; ++av)
        if (ci.maxEnergy <= 0 || ea(av) - ea(i) <= ci.maxEnergy) configurations.emplace_back(i, av);
    std::stable_sort(configurations.begin(), configurations.end(), [&](const auto& x, const auto& y) {
      return ea(x.second) - ea(x.first) < ea(y.second) - ea(y.first);
    });
    if (configurations.size() > kMaxConfigurations) configurations.resize(kMaxConfigurations);
    const int32_t dim = static_cast<int32_t>(configurations.size());
    auto occupiedOf = [&](int32_t x) { return configurations[size_t(x)].first; };
    auto virtualOf = [&](int32_t x) { return configurations[size_t(x)].second; };
    Eigen::MatrixXd coulombPart(dim, dim), exchangePart(dim, dim);
    for (int32_t x = 0; x < dim; ++x)
      for (int32_t y = 0; y < dim; ++y) {
        const int i = occupiedOf(x), av = virtualOf(x), j = occupiedOf(y), bv = virtualOf(y);
        coulombPart(x, y) = eri(i, av, j, bv);
        exchangePart(x, y) = eri(i, j, av, bv);
      }
    Eigen::VectorXd gaps(dim);
    for (int32_t x = 0; x < dim; ++x) gaps(x) = ea(virtualOf(x)) - ea(occupiedOf(x));
    // <i|r|a> in bohr.
    auto dipoleOf = [&](int i, int av) {
      Vec3 m{0, 0, 0};
      for (size_t a = 0; a < n; ++a) {
        const ZdoAtom& A = atoms[a];
        double q = 0;
        for (int32_t f = 0; f < A.functions; ++f) q += ca(A.first + f, i) * ca(A.first + f, av);
        for (int k = 0; k < 3; ++k) {
          m[k] += q * bohr[a][k];
          for (int32_t u = 0; u < A.functions; ++u)
            for (int32_t v = u + 1; v < A.functions; ++v)
              m[k] += (ca(A.first + u, i) * ca(A.first + v, av) + ca(A.first + v, i) * ca(A.first + u, av)) *
                      OneCentreDipole(A, u, v, k);
        }
      }
      return m;
    };
    for (int spin = 0; spin < 2 && dim > 0; ++spin) {
      Eigen::MatrixXd am =
          spin == 0 ? Eigen::MatrixXd(2 * coulombPart - exchangePart) : Eigen::MatrixXd(-exchangePart);
      am.diagonal() += gaps;
      Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(am);
      for (int32_t st = 0; st < dim; ++st) {
        ExcitedState state;
        state.energy = solver.eigenvalues()(st);
        state.spin = spin;
        if (spin == 0) {
          Vec3 m{0, 0, 0};
          for (int32_t x = 0; x < dim; ++x) {
            const Vec3 part = dipoleOf(occupiedOf(x), virtualOf(x));
            for (int k = 0; k < 3; ++k) m[k] += std::sqrt(2.0) * solver.eigenvectors()(x, st) * part[k];
          }
          const double m2 = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
          state.oscillator = 2.0 / 3.0 * state.energy / kEvPerHartree * m2;
          for (int k = 0; k < 3; ++k) state.dipole[k] = m[k] * kDebyePerAu;
        }
        result.excitedStates.push_back(state);
      }
    }
    std::stable_sort(result.excitedStates.begin(), result.excitedStates.end(),
                     [](const ExcitedState& x, const ExcitedState& y) { return x.energy < y.energy; });
  }
}

std::string CheckZdoSystem(const MethodParameters& parameters, const std::vector<int32_t>& atomicNumbers) {
  if (!WithIndoTerms(parameters)) return "";
  // The INDO exchange integrals are known for the s-p shells of the second
  // period; an atom with d functions, or with p functions and neither G1 nor
  // F2, has none.
  for (size_t i = 0; i < atomicNumbers.size(); ++i) {
    const int32_t z = atomicNumbers[i];
    if (z <= 0 || size_t(z) >= parameters.cndo.size()) continue;
    const CndoElement& e = parameters.cndo[size_t(z)];
    if (e.zetaP != 0 && (e.zetaD != 0 || (e.g1 == 0 && e.f2 == 0)))
      return MethodName(parameters.method) + " has no one-centre exchange integrals for " + ElementSymbol(z) +
             " (atom " + std::to_string(i + 1) + ")";
  }
  return "";
}

QuantumResult ComputeZdo(const MethodParameters& parameters, const QuantumSystem& system,
                         const std::vector<Vec3>& positions, bool withGradient, const CiWindow& ci) {
  QuantumResult result;
  if (std::string why = CheckZdoSystem(parameters, system.atomicNumbers); !why.empty()) {
    result.error = why;
    return result;
  }
  const bool indo = WithIndoTerms(parameters);
  const size_t n = positions.size();
  std::vector<Atom> atoms(n);
  int32_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    Atom& a = atoms[i];
    a.z = system.atomicNumbers[i];
    if (a.z <= 0 || static_cast<size_t>(a.z) >= parameters.cndo.size() || !parameters.cndo[size_t(a.z)].Present()) {
      result.error = "the element " + (ElementSymbol(a.z).empty() ? std::to_string(a.z) : ElementSymbol(a.z)) +
                     " (atom " + std::to_string(i + 1) + ") has no " + MethodName(parameters.method) + " parameters";
      return result;
    }
    a.e = parameters.cndo[size_t(a.z)];
    PlaceValenceShell(a.z, a.e.zetaS, a.e.zetaP, &count, &a, 0, a.e.zetaD);
    a.f0 = SlaterCoulomb(a.shell, a.e.zetaS, a.shell, a.e.zetaS, 0) * kEvPerHartree;
    const double f0 = a.f0, g1 = indo ? a.e.g1 : 0, f2 = indo ? a.e.f2 : 0;
    SetOneCentreIntegrals(f0, g1, f2, &a);
    const double zc = a.core;
    a.u[0] = a.e.us - (zc - 0.5) * f0 + (zc - 1.5) * g1 / 6;
    for (int p = 1; p < 4; ++p) a.u[p] = a.e.up - (zc - 0.5) * f0 + g1 / 3 + 2 * (zc - 2.5) * f2 / 25;
    for (int d = 4; d < 9; ++d) a.u[d] = a.e.ud - (zc - 0.5) * f0;
  }

  ScfOptions scf;
  if (std::string why = PrepareScf(system, count, kKcalPerEv, &scf); !why.empty()) {
    result.error = why;
    return result;
  }
  const int32_t nAlpha = scf.alpha, nBeta = scf.beta;

  std::vector<Vec3> bohr(n);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) bohr[i][k] = positions[i][k] * kBohrPerAngstrom;

  // Geometry-dependent integrals: gamma (eV), the overlap, the core.
  Eigen::MatrixXd gamma(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
  Eigen::MatrixXd s = Eigen::MatrixXd::Zero(count, count);
  Eigen::MatrixXd h = Eigen::MatrixXd::Zero(count, count);
  double coreRepulsion = 0;  // eV
  for (size_t a = 0; a < n; ++a) {
    gamma(Eigen::Index(a), Eigen::Index(a)) = atoms[a].f0;
    for (size_t b = a + 1; b < n; ++b) {
      double r = 0;
      Vec3 unit{};
      if (std::string why = SeparationOf(bohr, a, b, &r, &unit); !why.empty()) {
        result.error = why;
        return result;
      }
      const double g =
          SlaterCoulomb(atoms[a].shell, atoms[a].e.zetaS, atoms[b].shell, atoms[b].e.zetaS, r) * kEvPerHartree;
      gamma(Eigen::Index(a), Eigen::Index(b)) = gamma(Eigen::Index(b), Eigen::Index(a)) = g;
      coreRepulsion += atoms[a].core * atoms[b].core / r * kEvPerHartree;
      if (r > kOverlapRange) continue;
      const ValenceBlock block = ValenceOverlapBlock(atoms[a], atoms[b], Vec3{unit[0] * r, unit[1] * r, unit[2] * r});
      const double beta = PairBeta(atoms[a], atoms[b]);
      for (int32_t i = 0; i < atoms[a].functions; ++i)
        for (int32_t j = 0; j < atoms[b].functions; ++j) {
          const int32_t p = atoms[a].first + i, q = atoms[b].first + j;
          s(p, q) = s(q, p) = block[size_t(i)][size_t(j)];
          h(p, q) = h(q, p) = beta * block[size_t(i)][size_t(j)];
        }
    }
  }
  // A uniform field F: -Z F.R for each core, +F.<u|r|v> for the electrons.
  const Vec3& field = system.field;
  for (size_t a = 0; a < n; ++a)
    for (int k = 0; k < 3; ++k) coreRepulsion -= atoms[a].core * field[k] * bohr[a][k] * kEvPerHartree;
  for (size_t a = 0; a < n; ++a) {
    const Atom& A = atoms[a];
    for (int k = 0; k < 3; ++k) {
      if (field[k] == 0) continue;
      for (int32_t f = 0; f < A.functions; ++f) h(A.first + f, A.first + f) += field[k] * bohr[a][k] * kEvPerHartree;
      for (int32_t u = 0; u < A.functions; ++u)
        for (int32_t v = u + 1; v < A.functions; ++v) {
          const double term = field[k] * OneCentreDipole(A, u, v, k) * kEvPerHartree;
          h(A.first + u, A.first + v) += term;
          h(A.first + v, A.first + u) += term;
        }
    }
  }
  for (size_t a = 0; a < n; ++a) {
    double attraction = 0;
    for (size_t b = 0; b < n; ++b)
      if (b != a) attraction += atoms[b].core * gamma(Eigen::Index(a), Eigen::Index(b));
    for (int32_t f = 0; f < atoms[a].functions; ++f)
      h(atoms[a].first + f, atoms[a].first + f) += atoms[a].u[f] - attraction;
  }

  const std::vector<ZdoAtom> blocks(atoms.begin(), atoms.end());
  const ScfSolution solved = SolveScf(ZdoFock(std::move(h), gamma, blocks), blocks, count, scf);
  if (!solved.error.empty()) {
    result.error = solved.error;
    return result;
  }
  const bool unrestricted = scf.unrestricted;
  const double energy = solved.energy;
  const Eigen::MatrixXd& pa = solved.alpha;
  const Eigen::MatrixXd& pb = solved.beta;
  const Eigen::MatrixXd& ca = solved.orbitalsAlpha;
  const Eigen::VectorXd& ea = solved.energiesAlpha;
  const Eigen::MatrixXd total = pa + pb;
  result.electronicEnergy = energy * kKcalPerEv;
  result.nuclearEnergy = coreRepulsion * kKcalPerEv;
  result.energy = (energy + coreRepulsion) * kKcalPerEv;
  result.bindingEnergy = result.energy;
  // The binding energy: the energy less that of the free atoms in their
  // ground states (high spin, UHF), computed by the same method. CNDO/2 and
  // INDO define no heat of formation, so none is given.
  {
    static thread_local bool inAtom = false;
    if (!inAtom) {
      inAtom = true;
      std::map<int32_t, double> atomEnergy;
      bool all = true;
      for (int32_t z : system.atomicNumbers) {
        if (atomEnergy.count(z) == 0) {
          QuantumSystem free;
          free.atomicNumbers = {z};
          const int32_t v = ValenceElectrons(z), p = std::max(v - 2, 0);
          free.multiplicity = 1 + (v == 1 ? 1 : p <= 3 ? p : 6 - p);
          free.uhf = true;
          free.scfConvergence = system.scfConvergence;
          free.scfIterations = std::max(system.scfIterations, 200);
          free.accelerate = true;
          const QuantumResult r = ComputeZdo(parameters, free, {Vec3{0, 0, 0}}, false);
          all = all && r.error.empty();
          atomEnergy[z] = r.energy;
        }
        result.bindingEnergy -= atomEnergy[z];
      }
      if (!all) result.bindingEnergy = result.energy;
      inAtom = false;
    }
  }

  FillPopulations(blocks, bohr, kDebyePerAu, solved, unrestricted, &result);
  FillOrbitals(solved, scf, count, &result.orbitals);

  if (withGradient) {
    result.gradient.assign(n, Vec3{0, 0, 0});
    // The field pulls each atom with its net charge: dE/dR_A = -q_A F.
    for (size_t a = 0; a < n; ++a)
      for (int k = 0; k < 3; ++k)
        result.gradient[a][k] -= result.charges[a] * field[k] * kEvPerHartree * kKcalPerEv * kBohrPerAngstrom;
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = a + 1; b < n; ++b) {
        const Atom& A = atoms[a];
        const Atom& B = atoms[b];
        Vec3 d{};
        double r2 = 0;
        for (int k = 0; k < 3; ++k) {
          d[k] = bohr[b][k] - bohr[a][k];
          r2 += d[k] * d[k];
        }
        const double r = std::sqrt(r2);
        const Vec3 u{d[0] / r, d[1] / r, d[2] / r};
        // Radial part: gamma and the core repulsion.
        const double step = 1e-4;
        const double slope = (SlaterCoulomb(A.shell, A.e.zetaS, B.shell, B.e.zetaS, r + step) -
                              SlaterCoulomb(A.shell, A.e.zetaS, B.shell, B.e.zetaS, r - step)) /
                             (2 * step) * kEvPerHartree;
        const double radial =
            GammaWeight(A, B, solved) * slope - A.core * B.core / r2 * kEvPerHartree;
        Vec3 g{};
        for (int k = 0; k < 3; ++k) g[k] = radial * u[k];
        if (r <= kOverlapRange) {
          const std::array<ValenceBlock, 3> slopes = ValenceOverlapDerivatives(A, B, d);
          const double beta = PairBeta(A, B);
          for (int k = 0; k < 3; ++k)
            for (int32_t i = 0; i < A.functions; ++i)
              for (int32_t j = 0; j < B.functions; ++j)
                g[k] += 2 * total(A.first + i, B.first + j) * beta * slopes[size_t(k)][size_t(i)][size_t(j)];
        }
        for (int k = 0; k < 3; ++k) {
          const double v = g[k] * kKcalPerEv * kBohrPerAngstrom;
          result.gradient[b][k] += v;
          result.gradient[a][k] -= v;
        }
      }
    }
  }

  if (ci.occupied > 0 && ci.unoccupied > 0) {
    if (unrestricted || nAlpha != nBeta) {
      result.error = "configuration interaction needs a closed-shell (RHF) ground state";
      return result;
    }
    SinglesCi(blocks, gamma, ca, ea, nAlpha, count, bohr, ci, &result);
  }
  return result;
}

}  // namespace engine::se
