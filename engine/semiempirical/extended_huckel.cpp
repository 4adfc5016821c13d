#include "engine/semiempirical/extended_huckel.h"

#include <Eigen/Dense>
#include <cmath>
#include <numbers>

#include "engine/semiempirical/units.h"
#include "engine/semiempirical/valence_overlaps.h"

namespace engine::se {
namespace {

constexpr double kDebyePerElectronAngstrom = 4.80320471;
// Beyond this distance (bohr) the valence overlaps are taken as zero.
constexpr double kHuckelOverlapRange = 30.0;

// One shell of an atom: its principal and angular numbers and exponent.
struct Shell {
  int32_t n = 1, l = 0;
  double zeta = 1, h = 0;
};

struct HuckelAtom {
  std::vector<Shell> shells;
  int32_t first = 0;  // its first basis function
  int32_t functions = 0;
};

AxisOverlaps Integrals(const HuckelAtom& a, const HuckelAtom& b, double r) {
  AxisOverlaps p;
  const Shell& sa = a.shells[0];
  const Shell& sb = b.shells[0];
  p.ss = SlaterOverlap(sa.n, 0, sa.zeta, sb.n, 0, sb.zeta, r);
  const bool pa = a.shells.size() > 1, pb = b.shells.size() > 1;
  if (pb) p.sp = SlaterOverlap(sa.n, 0, sa.zeta, b.shells[1].n, 1, b.shells[1].zeta, r);
  if (pa) p.ps = SlaterOverlap(a.shells[1].n, 1, a.shells[1].zeta, sb.n, 0, sb.zeta, r);
  if (pa && pb) {
    p.ppSigma = SlaterOverlap(a.shells[1].n, 1, a.shells[1].zeta, b.shells[1].n, 1, b.shells[1].zeta, r);
    p.ppPi = SlaterOverlap(a.shells[1].n, 1, a.shells[1].zeta, b.shells[1].n, 1, b.shells[1].zeta, r, true);
  }
  return p;
}

}  // namespace

GaussRule GaussLegendre(int n) {
  Eigen::MatrixXd j = Eigen::MatrixXd::Zero(n, n);
  for (int i = 1; i < n; ++i) j(i, i - 1) = j(i - 1, i) = i / std::sqrt(4.0 * i * i - 1.0);
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> s(j);
  GaussRule r;
  for (int i = 0; i < n; ++i) {
    r.nodes.push_back(s.eigenvalues()(i));
    r.weights.push_back(2.0 * s.eigenvectors()(0, i) * s.eigenvectors()(0, i));
  }
  return r;
}

GaussRule GaussLaguerre(int n) {
  Eigen::MatrixXd j = Eigen::MatrixXd::Zero(n, n);
  for (int i = 0; i < n; ++i) j(i, i) = 2.0 * i + 1.0;
  for (int i = 1; i < n; ++i) j(i, i - 1) = j(i - 1, i) = i;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> s(j);
  GaussRule r;
  for (int i = 0; i < n; ++i) {
    r.nodes.push_back(s.eigenvalues()(i));
    r.weights.push_back(s.eigenvectors()(0, i) * s.eigenvectors()(0, i));
  }
  return r;
}

double Factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

void OverlapBlock(const AxisOverlaps& p, const Vec3& u, double out[4][4]) {
  // The p function of B in the axis integrals points away from A (along u),
  // that of A towards B (along u as well).
  out[0][0] = p.ss;
  for (int i = 0; i < 3; ++i) {
    out[0][1 + i] = u[i] * p.sp;
    out[1 + i][0] = u[i] * p.ps;
    for (int j = 0; j < 3; ++j) out[1 + i][1 + j] = u[i] * u[j] * (p.ppSigma - p.ppPi) + (i == j ? p.ppPi : 0.0);
  }
}

double SlaterOverlap(int32_t nA, int32_t lA, double zetaA, int32_t nB, int32_t lB, double zetaB, double distance,
                     bool pi) {
  return SlaterAxisOverlap(nA, lA, zetaA, nB, lB, zetaB, distance, pi ? 1 : 0);
}

QuantumResult ComputeExtendedHuckel(const MethodParameters& parameters, const QuantumSystem& system,
                                    const std::vector<Vec3>& positions, bool withGradient) {
  QuantumResult result;
  const size_t n = positions.size();
  std::vector<HuckelAtom> atoms(n);
  int32_t count = 0;
  int32_t valence = 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t z = system.atomicNumbers[i];
    if (z <= 0 || static_cast<size_t>(z) >= parameters.huckel.size() || !parameters.huckel[size_t(z)].Present()) {
      result.error = "the element " + (ElementSymbol(z).empty() ? std::to_string(z) : ElementSymbol(z)) + " (atom " +
                     std::to_string(i + 1) + ") has no extended Hueckel parameters";
      return result;
    }
    const HuckelElement& e = parameters.huckel[size_t(z)];
    atoms[i].shells.push_back({e.principal, 0, e.zetaS, e.hss});
    if (e.zetaP != 0) atoms[i].shells.push_back({e.principal, 1, e.zetaP, e.hpp});
    atoms[i].first = count;
    atoms[i].functions = atoms[i].shells.size() > 1 ? 4 : 1;
    count += atoms[i].functions;
    valence += e.valence;
  }
  const int32_t electrons = valence - system.charge;
  const int32_t unpaired = system.multiplicity - 1;
  if (!system.uhf && (electrons % 2 != 0 || unpaired != 0)) {
    result.error = electrons % 2 != 0 ? "the system has an odd number of electrons (" + std::to_string(electrons) +
                                            "), which a closed-shell (RHF) computation cannot hold; choose UHF"
                                      : "a closed-shell (RHF) computation needs the multiplicity 1";
    return result;
  }

  if (electrons < 0 || electrons > 2 * count || unpaired > electrons || (electrons - unpaired) % 2 != 0) {
    result.error =
        std::to_string(electrons) + " electrons cannot have the multiplicity " + std::to_string(system.multiplicity);
    return result;
  }

  // Diagonal energies of every function.
  std::vector<double> h(static_cast<size_t>(count));
  for (const HuckelAtom& a : atoms) {
    h[size_t(a.first)] = a.shells[0].h;
    for (int32_t f = 1; f < a.functions; ++f) h[size_t(a.first + f)] = a.shells[1].h;
  }
  auto kFactor = [&](double hi, double hj) {
    const double k = system.huckelConstant;
    if (!system.huckelWeighted || hi + hj == 0) return k;
    const double d = (hi - hj) / (hi + hj);
    return k + d * d + d * d * d * d * (1 - k);
  };

  Eigen::MatrixXd s = Eigen::MatrixXd::Identity(count, count);
  Eigen::MatrixXd hm = Eigen::MatrixXd::Zero(count, count);
  for (int32_t i = 0; i < count; ++i) hm(i, i) = h[size_t(i)];
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = a + 1; b < n; ++b) {
      Vec3 d{};
      double r2 = 0;
      for (int k = 0; k < 3; ++k) {
        d[k] = (positions[b][k] - positions[a][k]) * kBohrPerAngstrom;
        r2 += d[k] * d[k];
      }
      const double r = std::sqrt(r2);
      if (r > kHuckelOverlapRange) continue;
      if (r < 1e-6) {
        result.error = "atoms " + std::to_string(a + 1) + " and " + std::to_string(b + 1) + " lie on one another";
        return result;
      }
      const Vec3 u{d[0] / r, d[1] / r, d[2] / r};
      double block[4][4];
      OverlapBlock(Integrals(atoms[a], atoms[b], r), u, block);
      for (int32_t i = 0; i < atoms[a].functions; ++i)
        for (int32_t j = 0; j < atoms[b].functions; ++j) {
          const int32_t p = atoms[a].first + i, q = atoms[b].first + j;
          s(p, q) = s(q, p) = block[i][j];
          const double hij = kFactor(h[size_t(p)], h[size_t(q)]) * block[i][j] * (h[size_t(p)] + h[size_t(q)]) / 2;
          hm(p, q) = hm(q, p) = hij;
        }
    }
  }
  Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(hm, s);
  if (solver.info() != Eigen::Success) {
    result.error = "the overlap matrix is not positive definite (atoms too close together)";
    return result;
  }
  const Eigen::VectorXd& e = solver.eigenvalues();
  const Eigen::MatrixXd& c = solver.eigenvectors();

  // Occupancies per spin (one set of orbitals for both spins).
  const int32_t spins = system.uhf ? 2 : 1;
  const int32_t alpha = (electrons + unpaired) / 2, beta = (electrons - unpaired) / 2;
  std::vector<double> occupied(static_cast<size_t>(count), 0);  // electrons per orbital
  for (int32_t k = 0; k < count; ++k) occupied[size_t(k)] = (k < alpha ? 1.0 : 0.0) + (k < beta ? 1.0 : 0.0);

  double energy = 0;
  for (int32_t k = 0; k < count; ++k) energy += occupied[size_t(k)] * e(k);
  Eigen::VectorXd weights(count), energyWeights(count);
  for (int32_t k = 0; k < count; ++k) {
    weights(k) = occupied[size_t(k)];
    energyWeights(k) = occupied[size_t(k)] * e(k);
  }
  const Eigen::MatrixXd p = c * weights.asDiagonal() * c.transpose();
  const Eigen::MatrixXd w = c * energyWeights.asDiagonal() * c.transpose();
  result.energy = energy * kKcalPerEv;
  result.electronicEnergy = result.energy;
  result.bindingEnergy = result.energy;

  // Mulliken charges and the dipole of the point charges.
  const Eigen::MatrixXd ps = p * s;
  result.charges.resize(n);
  for (size_t a = 0; a < n; ++a) {
    double population = 0;
    for (int32_t f = 0; f < atoms[a].functions; ++f) population += ps(atoms[a].first + f, atoms[a].first + f);
    const int32_t z = system.atomicNumbers[a];
    result.charges[a] = parameters.huckel[size_t(z)].valence - population;
    for (int k = 0; k < 3; ++k) result.dipole[k] += result.charges[a] * positions[a][k] * kDebyePerElectronAngstrom;
  }

  // Orbitals: the functions of each atom are s, px, py, pz, as the shared order has them.
  Orbitals& o = result.orbitals;
  o.basisFunctions = count;
  o.spins = spins;
  for (int32_t spin = 0; spin < spins; ++spin) {
    const int32_t filled = spins == 1 ? -1 : (spin == 0 ? alpha : beta);
    for (int32_t k = 0; k < count; ++k) {
      o.energies.push_back(e(k));
      o.occupancies.push_back(spins == 1 ? occupied[size_t(k)] : (k < filled ? 1.0 : 0.0));
      for (int32_t f = 0; f < count; ++f) o.coefficients.push_back(c(f, k));
    }
  }

  if (!withGradient) return result;
  // dE/dX_A = sum over the pairs of A's functions with those of other atoms of
  // 2 (P_pq dH_pq/dX - W_pq dS_pq/dX), with dH_pq = K' (h_p + h_q)/2 dS_pq.
  result.gradient.assign(n, Vec3{0, 0, 0});
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = a + 1; b < n; ++b) {
      Vec3 d{};
      double r2 = 0;
      for (int k = 0; k < 3; ++k) {
        d[k] = (positions[b][k] - positions[a][k]) * kBohrPerAngstrom;
        r2 += d[k] * d[k];
      }
      const double r = std::sqrt(r2);
      if (r > kHuckelOverlapRange) continue;
      const Vec3 u{d[0] / r, d[1] / r, d[2] / r};
      const double step = 1e-4;
      const AxisOverlaps at = Integrals(atoms[a], atoms[b], r);
      const AxisOverlaps up = Integrals(atoms[a], atoms[b], r + step);
      const AxisOverlaps down = Integrals(atoms[a], atoms[b], r - step);
      const AxisOverlaps slope{(up.ss - down.ss) / (2 * step), (up.sp - down.sp) / (2 * step),
                               (up.ps - down.ps) / (2 * step), (up.ppSigma - down.ppSigma) / (2 * step),
                               (up.ppPi - down.ppPi) / (2 * step)};
      // The weight of each overlap element in the energy.
      double weight[4][4] = {};
      for (int32_t i = 0; i < atoms[a].functions; ++i)
        for (int32_t j = 0; j < atoms[b].functions; ++j) {
          const int32_t pi = atoms[a].first + i, qj = atoms[b].first + j;
          const double hp = h[size_t(pi)], hq = h[size_t(qj)];
          weight[i][j] = 2 * (p(pi, qj) * kFactor(hp, hq) * (hp + hq) / 2 - w(pi, qj));
        }
      // d block / d d_k (d = B - A in bohr) = radial part + angular part.
      double radial[4][4];
      OverlapBlock(slope, u, radial);
      for (int k = 0; k < 3; ++k) {
        // Derivative of u with respect to d_k: (e_k - u u_k) / r.
        Vec3 du{};
        for (int m = 0; m < 3; ++m) du[m] = ((m == k ? 1.0 : 0.0) - u[m] * u[k]) / r;
        double dBlock = 0;
        for (int32_t i = 0; i < atoms[a].functions; ++i)
          for (int32_t j = 0; j < atoms[b].functions; ++j) {
            double value = radial[i][j] * u[k];
            // Angular part: differentiate the assembly with respect to u along du.
            if (i == 0 && j > 0) value += du[j - 1] * at.sp;
            if (i > 0 && j == 0) value += du[i - 1] * at.ps;
            if (i > 0 && j > 0) value += (du[i - 1] * u[j - 1] + u[i - 1] * du[j - 1]) * (at.ppSigma - at.ppPi);
            dBlock += weight[i][j] * value;
          }
        // In kcal/(mol Å): d/dB = +d/dd, d/dA = -d/dd; bohr per Å.
        const double g = dBlock * kKcalPerEv * kBohrPerAngstrom;
        result.gradient[b][k] += g;
        result.gradient[a][k] -= g;
      }
    }
  }
  return result;
}

}  // namespace engine::se
