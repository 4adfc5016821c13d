#include "engine/semiempirical/zindo.h"

#include <Eigen/Dense>
#include <cmath>

#include "engine/semiempirical/extended_huckel.h"
#include "engine/semiempirical/scf.h"

namespace engine::se {
namespace {

constexpr double kBohrPerAngstrom = 1.0 / 0.529177210903;
constexpr double kEvPerHartree = 27.211386245988;
constexpr double kKcalPerEv = 23.060547830619;
constexpr double kDebyePerAu = 2.541746473;
// e^2 in eV Å, and the Mataga-Nishimoto factor of ZINDO/S.
constexpr double kCoulombEvAngstrom = kEvPerHartree * 0.529177210903;
constexpr double kMatagaNishimotoFactor = 1.2;
constexpr double kOverlapRange = 30.0;  // bohr

std::string Symbol(int32_t z) { return ElementSymbol(z).empty() ? std::to_string(z) : ElementSymbol(z); }

}  // namespace

double MatagaNishimoto(double gammaA, double gammaB, double distance) {
  const double f = kMatagaNishimotoFactor * kCoulombEvAngstrom;
  return f / (distance + 2 * f / (gammaA + gammaB));
}

QuantumResult ComputeZindoS(const MethodParameters& parameters, const QuantumSystem& system,
                            const std::vector<Vec3>& positions, const CiWindow& ci) {
  QuantumResult result;
  const size_t n = positions.size();
  std::vector<ZdoAtom> atoms(n);
  std::vector<ZindoElement> values(n);
  std::vector<double> u[2];  // one-centre energies of s and p, eV
  u[0].resize(n), u[1].resize(n);
  int32_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t z = system.atomicNumbers[i];
    if (z <= 0 || size_t(z) >= parameters.zindo.size() || !parameters.zindo[size_t(z)].Present()) {
      result.error = "the element " + Symbol(z) + " (atom " + std::to_string(i + 1) + ") has no ZINDO/S parameters";
      return result;
    }
    const ZindoElement& e = values[i] = parameters.zindo[size_t(z)];
    if (e.zetaD1 != 0) {
      result.error = "ZINDO/S with d functions is not computed yet: the element " + Symbol(z) + " (atom " +
                     std::to_string(i + 1) + ")";
      return result;
    }
    ZdoAtom& a = atoms[i];
    PlaceValenceShell(z, e.zetaS, e.zetaP, &count, &a, e.principal);
    a.core = e.valence > 0 ? e.valence : a.core;
    const double f0 = e.f0ss, g1 = e.g1sp, f2 = e.f2pp;
    SetOneCentreIntegrals(f0, g1, f2, &a);
    // The valence state s^2 p^(n-2): removing an s electron leaves the other
    // s electron and n-2 p electrons; removing a p electron the two s and
    // n-3 p electrons.
    const double zc = a.core;
    if (a.functions == 1) {
      u[0][i] = -e.is - (zc - 1) * f0;
    } else {
      u[0][i] = -e.is - (zc - 1) * f0 + (zc - 2) * g1 / 6;
      u[1][i] = -e.ip - (zc - 1) * f0 + g1 / 3 + (zc - 3) * 2 * f2 / 25;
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

  Eigen::MatrixXd gamma(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
  Eigen::MatrixXd h = Eigen::MatrixXd::Zero(count, count);
  double coreRepulsion = 0;  // eV
  for (size_t a = 0; a < n; ++a) {
    gamma(Eigen::Index(a), Eigen::Index(a)) = values[a].f0ss;
    for (size_t b = a + 1; b < n; ++b) {
      double r = 0;
      Vec3 unit{};
      if (std::string why = SeparationOf(bohr, a, b, &r, &unit); !why.empty()) {
        result.error = why;
        return result;
      }
      const double g = MatagaNishimoto(values[a].f0ss, values[b].f0ss, r / kBohrPerAngstrom);
      gamma(Eigen::Index(a), Eigen::Index(b)) = gamma(Eigen::Index(b), Eigen::Index(a)) = g;
      coreRepulsion += atoms[a].core * atoms[b].core / r * kEvPerHartree;
      if (r > kOverlapRange) continue;
      AxisOverlaps axis = ValenceAxisOverlaps(atoms[a], atoms[b], r);
      axis.ppSigma *= system.overlapSigma;
      axis.ppPi *= system.overlapPi;
      double block[4][4];
      OverlapBlock(axis, unit, block);
      for (int32_t i = 0; i < atoms[a].functions; ++i)
        for (int32_t j = 0; j < atoms[b].functions; ++j) {
          const double betaA = i == 0 ? values[a].spectroscopicBetaS : values[a].spectroscopicBetaP;
          const double betaB = j == 0 ? values[b].spectroscopicBetaS : values[b].spectroscopicBetaP;
          const int32_t p = atoms[a].first + i, q = atoms[b].first + j;
          h(p, q) = h(q, p) = (betaA + betaB) / 2 * block[i][j];
        }
    }
  }
  for (size_t a = 0; a < n; ++a) {
    double attraction = 0;
    for (size_t b = 0; b < n; ++b)
      if (b != a) attraction += atoms[b].core * gamma(Eigen::Index(a), Eigen::Index(b));
    for (int32_t f = 0; f < atoms[a].functions; ++f)
      h(atoms[a].first + f, atoms[a].first + f) += u[f == 0 ? 0 : 1][a] - attraction;
  }

  const ScfSolution solved = SolveScf(ZdoFock(h, gamma, atoms), atoms, count, scf);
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
  if (ci.occupied > 0 && ci.unoccupied > 0) {
    if (scf.unrestricted || scf.alpha != scf.beta) {
      result.error = "configuration interaction needs a closed-shell (RHF) ground state";
      return result;
    }
    SinglesCi(atoms, gamma, solved.orbitalsAlpha, solved.energiesAlpha, scf.alpha, count, bohr, ci, &result);
  }
  return result;
}

}  // namespace engine::se
