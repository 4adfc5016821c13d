#include "engine/semiempirical/mindo3.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/semiempirical/extended_huckel.h"
#include "engine/semiempirical/scf.h"
#include "engine/semiempirical/valence_overlaps.h"
#include "engine/semiempirical/zdo.h"

namespace engine::se {
namespace {

// The constants of the method's own definition: e^2 in eV Å, the bohr the
// overlaps are measured in, and eV to kcal/mol of its heats of formation.
constexpr double kE2 = 14.399;
constexpr double kBohr = 0.529167;
constexpr double kMindoKcalPerEv = 23.061;
constexpr double kDebyePerEAngstrom = 4.803;
// Beyond this distance (Å) the valence overlaps are taken as zero.
constexpr double kMindoOverlapRange = 16.0;
// The step (Å) of the central differences of the overlaps.
constexpr double kStep = 1e-5;
// A field arrives in atomic units (hartree per electron charge and bohr):
// its energy, in eV, of a unit charge moved by one Å.
constexpr double kFieldEvPerAngstrom = 27.211386245988 / 0.529177210903;

// The one-centre integrals are the element's GSS, GSP, GPP, GP2 and HSP; the
// dipole length is in Å.
struct MindoAtom : ZdoAtom {
  int32_t z = 0;
  Mindo3Element e;
  double rho = 0;  // e^2 / (2 GAV), Å
  double Ionisation(int f) const { return f == 0 ? e.is : e.ip; }
};

std::string Name(int32_t z) {
  const std::string symbol = ElementSymbol(z);
  return symbol.empty() ? "atomic number " + std::to_string(z) : symbol;
}

// The overlap block (s, px, py, pz of each atom) of atoms a and b for the
// vector d = B - A in Å.
void Overlaps(const MindoAtom& a, const MindoAtom& b, const Vec3& d, double out[4][4]) {
  const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double rb = r / kBohr;
  OverlapBlock(ValenceAxisOverlaps(a, b, rb), Vec3{d[0] / r, d[1] / r, d[2] / r}, out);
}

// The core-core screening of a pair and its slope in R (Å).
struct Screening {
  double value, slope;
};
Screening ScreeningOf(int32_t za, int32_t zb, double alpha, double r) {
  const int32_t lo = std::min(za, zb), hi = std::max(za, zb);
  if (lo == 1 && (hi == 7 || hi == 8)) return {alpha * std::exp(-r), -alpha * std::exp(-r)};
  const double f = std::exp(-alpha * r);
  return {f, -alpha * f};
}

}  // namespace

std::string CheckMindo3Parameters(const MethodParameters& parameters, const std::vector<int32_t>& atomicNumbers) {
  std::vector<int32_t> seen;
  for (size_t i = 0; i < atomicNumbers.size(); ++i) {
    const int32_t z = atomicNumbers[i];
    if (z <= 0 || size_t(z) >= parameters.mindo3.size() || !parameters.mindo3[size_t(z)].Present())
      return "MINDO/3 has no parameters for " + Name(z) + " (atom " + std::to_string(i + 1) + ")";
    if (std::find(seen.begin(), seen.end(), z) == seen.end()) seen.push_back(z);
  }
  if (atomicNumbers.size() < 2) return "";
  for (size_t x = 0; x < seen.size(); ++x)
    for (size_t y = x; y < seen.size(); ++y) {
      if (y == x && std::count(atomicNumbers.begin(), atomicNumbers.end(), seen[x]) < 2) continue;
      if (Mindo3PairOf(parameters, seen[x], seen[y]) == nullptr)
        return "MINDO/3 has no parameters for the pair " + Name(std::min(seen[x], seen[y])) + "-" +
               Name(std::max(seen[x], seen[y]));
    }
  return "";
}

QuantumResult ComputeMindo3(const MethodParameters& parameters, const QuantumSystem& system,
                            const std::vector<Vec3>& positions, bool withGradient, const CiWindow& ci) {
  QuantumResult result;
  const size_t n = positions.size();
  if (n != system.atomicNumbers.size()) {
    result.error = "the positions do not match the atoms";
    return result;
  }
  if (std::string why = CheckMindo3Parameters(parameters, system.atomicNumbers); !why.empty()) {
    result.error = why;
    return result;
  }
  std::vector<MindoAtom> atoms(n);
  int32_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    MindoAtom& a = atoms[i];
    a.z = system.atomicNumbers[i];
    a.e = parameters.mindo3[size_t(a.z)];
    PlaceValenceShell(a.z, a.e.zs, a.e.zp, &count, &a);
    a.dipoleLength *= kBohr;  // in Å
    if (!(a.e.gav > 0)) {
      result.error = "the MINDO/3 value GAV of " + Name(a.z) + " is not above 0";
      return result;
    }
    a.rho = kE2 / (2 * a.e.gav);
    const double hpp = 0.5 * (a.e.gpp - a.e.gp2);
    for (int p = 0; p < 4; ++p)
      for (int q = 0; q < 4; ++q) {
        if (p == 0 && q == 0) {
          a.j[p][q] = a.k[p][q] = a.e.gss;
        } else if (p == 0 || q == 0) {
          a.j[p][q] = a.e.gsp;
          a.k[p][q] = a.e.hsp;
        } else if (p == q) {
          a.j[p][q] = a.k[p][q] = a.e.gpp;
        } else {
          a.j[p][q] = a.e.gp2;
          a.k[p][q] = hpp;
        }
      }
  }
  ScfOptions scf;
  if (std::string why = PrepareScf(system, count, kMindoKcalPerEv, &scf); !why.empty()) {
    result.error = why;
    return result;
  }
  for (const Vec3& p : positions)
    for (double x : p)
      if (!std::isfinite(x)) {
        result.error = "a position is not a number";
        return result;
      }

  // Geometry-dependent integrals: gamma (eV), the core Hamiltonian, the core
  // repulsion.
  const auto idx = [](size_t i) { return static_cast<Eigen::Index>(i); };
  Eigen::MatrixXd gamma = Eigen::MatrixXd::Zero(idx(n), idx(n));
  Eigen::MatrixXd h = Eigen::MatrixXd::Zero(count, count);
  double coreRepulsion = 0;
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = a + 1; b < n; ++b) {
      const Vec3 d{positions[b][0] - positions[a][0], positions[b][1] - positions[a][1],
                   positions[b][2] - positions[a][2]};
      const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      if (r < 0.05) {
        result.error = "atoms " + std::to_string(a + 1) + " and " + std::to_string(b + 1) + " lie in one place";
        return result;
      }
      const MindoAtom& A = atoms[a];
      const MindoAtom& B = atoms[b];
      const double sum = A.rho + B.rho;
      const double g = kE2 / std::sqrt(r * r + sum * sum);
      gamma(idx(a), idx(b)) = gamma(idx(b), idx(a)) = g;
      const Mindo3Pair& pair = *Mindo3PairOf(parameters, A.z, B.z);
      const Screening f = ScreeningOf(A.z, B.z, pair.alpha, r);
      coreRepulsion += A.core * B.core * (g + (kE2 / r - g) * f.value);
      if (r > kMindoOverlapRange) continue;
      double block[4][4];
      Overlaps(A, B, d, block);
      for (int32_t i = 0; i < A.functions; ++i)
        for (int32_t j = 0; j < B.functions; ++j) {
          const int32_t p = A.first + i, q = B.first + j;
          h(p, q) = h(q, p) = -pair.b * block[i][j] * (A.Ionisation(i) + B.Ionisation(j));
        }
    }
  }
  for (size_t a = 0; a < n; ++a) {
    double attraction = 0;
    for (size_t b = 0; b < n; ++b)
      if (b != a) attraction += atoms[b].core * gamma(idx(a), idx(b));
    for (int32_t f = 0; f < atoms[a].functions; ++f)
      h(atoms[a].first + f, atoms[a].first + f) = (f == 0 ? atoms[a].e.uss : atoms[a].e.upp) - attraction;
  }

  // A uniform field F: -Z F.R for each core, +F.<u|r|v> for the electrons
  // (the one-centre s-p term through the dipole length).
  const Vec3& field = system.field;
  for (size_t a = 0; a < n; ++a) {
    const MindoAtom& A = atoms[a];
    for (int k = 0; k < 3; ++k) {
      if (field[size_t(k)] == 0) continue;
      const double strength = field[size_t(k)] * kFieldEvPerAngstrom;
      coreRepulsion -= A.core * strength * positions[a][size_t(k)];
      for (int32_t f = 0; f < A.functions; ++f) h(A.first + f, A.first + f) += strength * positions[a][size_t(k)];
      for (int32_t u = 0; u < A.functions; ++u)
        for (int32_t v = u + 1; v < A.functions; ++v) {
          const double term = strength * OneCentreDipole(A, u, v, k);
          h(A.first + u, A.first + v) += term;
          h(A.first + v, A.first + u) += term;
        }
    }
  }

  const std::vector<ZdoAtom> blocks(atoms.begin(), atoms.end());
  const ZdoFock fock(std::move(h), gamma, blocks);
  const ScfSolution solved = SolveScf(fock, blocks, count, scf);
  if (!solved.error.empty()) {
    result.error = solved.error;
    return result;
  }
  const double energy = solved.energy;
  const Eigen::MatrixXd& pa = solved.alpha;
  const Eigen::MatrixXd& pb = solved.beta;
  const Eigen::MatrixXd total = pa + pb;
  double isolated = 0, atomHeats = 0;
  for (const MindoAtom& a : atoms) {
    isolated += a.e.eisol;
    atomHeats += a.e.eheat;
  }
  result.electronicEnergy = energy * kMindoKcalPerEv;
  result.nuclearEnergy = coreRepulsion * kMindoKcalPerEv;
  result.heatOfFormation = (energy + coreRepulsion - isolated) * kMindoKcalPerEv + atomHeats;
  result.energy = result.heatOfFormation;
  result.bindingEnergy = result.heatOfFormation - atomHeats;

  FillPopulations(blocks, positions, kDebyePerEAngstrom, solved, scf.unrestricted, &result);
  FillOrbitals(solved, scf, count, &result.orbitals);

  if (withGradient) {
    result.gradient.assign(n, Vec3{0, 0, 0});
    // The field pulls each atom with its net charge: dE/dR_A = -q_A F.
    for (size_t a = 0; a < n; ++a)
      for (size_t k = 0; k < 3; ++k)
        result.gradient[a][k] -= result.charges[a] * field[k] * kFieldEvPerAngstrom * kMindoKcalPerEv;
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = a + 1; b < n; ++b) {
        const MindoAtom& A = atoms[a];
        const MindoAtom& B = atoms[b];
        const Vec3 d{positions[b][0] - positions[a][0], positions[b][1] - positions[a][1],
                     positions[b][2] - positions[a][2]};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const Mindo3Pair& pair = *Mindo3PairOf(parameters, A.z, B.z);
        // Radial part: gamma through the electrons and the cores, and the
        // core repulsion.
        const double sum = A.rho + B.rho;
        const double root = std::sqrt(r * r + sum * sum);
        const double g = kE2 / root, gSlope = -kE2 * r / (root * root * root);
        const Screening f = ScreeningOf(A.z, B.z, pair.alpha, r);
        const double coreSlope =
            A.core * B.core * (gSlope + (-kE2 / (r * r) - gSlope) * f.value + (kE2 / r - g) * f.slope);
        const double radial = GammaWeight(A, B, solved) * gSlope + coreSlope;
        Vec3 grad{};
        for (int k = 0; k < 3; ++k) grad[size_t(k)] = radial * d[size_t(k)] / r;
        if (r <= kMindoOverlapRange) {
          for (int k = 0; k < 3; ++k) {
            Vec3 up = d, down = d;
            up[size_t(k)] += kStep;
            down[size_t(k)] -= kStep;
            double plus[4][4], minus[4][4];
            Overlaps(A, B, up, plus);
            Overlaps(A, B, down, minus);
            for (int32_t i = 0; i < A.functions; ++i)
              for (int32_t j = 0; j < B.functions; ++j) {
                const double slope = (plus[i][j] - minus[i][j]) / (2 * kStep);
                grad[size_t(k)] += 2 * total(A.first + i, B.first + j) * -pair.b *
                                   (A.Ionisation(i) + B.Ionisation(j)) * slope;
              }
          }
        }
        for (int k = 0; k < 3; ++k) {
          const double v = grad[size_t(k)] * kMindoKcalPerEv;
          result.gradient[b][size_t(k)] += v;
          result.gradient[a][size_t(k)] -= v;
        }
      }
    }
  }

  if (ci.microstates) {
    const auto rerun = [&](const QuantumSystem& tight, const std::vector<Vec3>& at) {
      return ComputeMindo3(parameters, tight, at, false, ci);
    };
    if (!FinishMicrostateCi(fock, blocks, gamma, solved, scf, count, ci, kMindoKcalPerEv, true, system, positions,
                            withGradient, rerun, &result))
      return result;
  } else if (ci.occupied > 0 && ci.unoccupied > 0) {
    if (scf.unrestricted || scf.alpha != scf.beta) {
      result.error = "configuration interaction needs a closed-shell (RHF) ground state";
      return result;
    }
    // The transition dipoles are taken in bohr: the positions and the s-p
    // dipole lengths in the unit of the Slater exponents.
    std::vector<ZdoAtom> inBohr = blocks;
    for (ZdoAtom& a : inBohr) a.dipoleLength /= kBohr;
    std::vector<Vec3> bohr(n);
    for (size_t i = 0; i < n; ++i)
      for (size_t k = 0; k < 3; ++k) bohr[i][k] = positions[i][k] / kBohr;
    SinglesCi(inBohr, gamma, solved.orbitalsAlpha, solved.energiesAlpha, scf.alpha, count, bohr, ci, &result);
  }
  return result;
}

}  // namespace engine::se
