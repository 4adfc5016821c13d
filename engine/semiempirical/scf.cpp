/*
 * Runs the self-consistent field for methods with a ZDO Fock matrix and turns the result into
 * charges, dipole and orbitals. Atoms are placed one after another, each taking the next block of
 * basis functions, and their one-centre integrals come after that because they depend on the
 * number of functions. PrepareScf checks the system and fills the options; SolveScf then
 * alternates between building Fock matrices from the densities and new densities from their lowest
 * eigenvectors. The population, gamma weight and orbital routines read the solution's matrices,
 * which stay empty when it carries an error.
 */
#include "engine/semiempirical/scf.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "engine/semiempirical/valence_overlaps.h"
#include "engine/semiempirical/zdo.h"
#include "protocol/valence_shell.h"

namespace engine::se {
namespace {

// DIIS keeps this many of the last Fock matrices.
constexpr size_t kDiisDepth = 8;
// The largest element of F P - P F that still counts as converged.
constexpr double kCommutatorLimit = 1e-6;
// The largest share of the last density kept in the next, and the factor
// the share shrinks by after an iteration that lowered the energy.
constexpr double kMostDamping = 0.9;
constexpr double kEaseDamping = 0.7;

Eigen::Index Index(size_t i) { return static_cast<Eigen::Index>(i); }

}  // namespace

void PlaceValenceShell(int32_t z, double zetaS, double zetaP, int32_t* count, ZdoAtom* atom, int32_t shell,
                       double zetaD) {
  ZdoAtom& a = *atom;
  a.core = ValenceElectrons(z);
  a.shell = shell > 0 ? shell : protocol::ValencePrincipalNumber(z);
  a.zetaS = zetaS;
  a.zetaP = zetaP;
  // The d exponent is dropped when there is no p, because functions are laid out as s, then p,
  // then d, and only the sizes 1, 4 and 9 exist.
  a.zetaD = zetaP != 0 ? zetaD : 0;
  a.first = *count;
  a.functions = a.zetaD != 0 ? 9 : zetaP != 0 ? 4 : 1;
  *count += a.functions;
  a.dipoleLength = a.pdDipoleLength = 0;
  // The radial integral of r between two functions of the shell.
  const int32_t s = a.shell;
  // Both functions are normalised Slater functions r^(s-1) exp(-zeta r), so the integral has the
  // closed form (2s+1)! / (zetaU+zetaV)^(2s+2) times the two norms. For shell 1 with both
  // exponents 1 the norms are 2 and 2, giving 4 * 6 / 16 = 1.5.
  auto radial = [s](double zetaU, double zetaV) {
    const double nu = std::pow(2 * zetaU, s + 0.5) / std::sqrt(Factorial(2 * s));
    const double nv = std::pow(2 * zetaV, s + 0.5) / std::sqrt(Factorial(2 * s));
    return nu * nv * Factorial(2 * s + 1) / std::pow(zetaU + zetaV, 2 * s + 2);
  };
  // <ns| x |npx>, with 1/sqrt(3) from the angles.
  if (a.functions > 1) a.dipoleLength = radial(zetaS, zetaP) / std::sqrt(3.0);
  if (a.functions > 4) a.pdDipoleLength = radial(zetaP, a.zetaD);
}

// Needs `functions` already set by PlaceValenceShell. For p functions the values keep J(p,p) -
// J(p,q) = 2 K(p,q), which makes the energy independent of how the axes are turned: f2 = 25 gives
// f0 + 4, f0 - 2 and 3, and 6 = 2 * 3.
void SetOneCentreIntegrals(double f0, double g1, double f2, ZdoAtom* atom) {
  ZdoAtom& a = *atom;
  for (int p = 0; p < a.functions; ++p)
    for (int q = 0; q < a.functions; ++q) {
      if (p >= 4 || q >= 4) {
        a.j[p][q] = f0;
        a.k[p][q] = p == q ? f0 : 0.0;
      } else if (p == 0 || q == 0) {
        a.j[p][q] = f0;
        a.k[p][q] = p != q ? g1 / 3 : f0;
      } else if (p == q) {
        a.j[p][q] = a.k[p][q] = f0 + 4 * f2 / 25;
      } else {
        a.j[p][q] = f0 - 2 * f2 / 25;
        a.k[p][q] = 3 * f2 / 25;
      }
    }
}

std::string SeparationOf(const std::vector<Vec3>& bohr, size_t a, size_t b, double* distance, Vec3* unit) {
  Vec3 d{};
  double r2 = 0;
  for (int k = 0; k < 3; ++k) {
    d[k] = bohr[b][k] - bohr[a][k];
    r2 += d[k] * d[k];
  }
  const double r = std::sqrt(r2);
  // The outputs are left untouched here, which also avoids dividing by a vanishing distance; the
  // atoms are numbered from 1 in the text.
  if (r < 1e-3) return "atoms " + std::to_string(a + 1) + " and " + std::to_string(b + 1) + " lie on one another";
  *distance = r;
  *unit = Vec3{d[0] / r, d[1] / r, d[2] / r};
  return {};
}

// The first letter of each overlap belongs to `a`, the second to `b`, so sp and ps differ unless
// the atoms match. Overlaps needing p functions an atom lacks keep their default, and d functions
// are not covered.
AxisOverlaps ValenceAxisOverlaps(const ZdoAtom& a, const ZdoAtom& b, double r) {
  AxisOverlaps p;
  const bool pa = a.functions > 1, pb = b.functions > 1;
  p.ss = SlaterOverlap(a.shell, 0, a.zetaS, b.shell, 0, b.zetaS, r);
  if (pb) p.sp = SlaterOverlap(a.shell, 0, a.zetaS, b.shell, 1, b.zetaP, r);
  if (pa) p.ps = SlaterOverlap(a.shell, 1, a.zetaP, b.shell, 0, b.zetaS, r);
  if (pa && pb) {
    p.ppSigma = SlaterOverlap(a.shell, 1, a.zetaP, b.shell, 1, b.zetaP, r);
    p.ppPi = SlaterOverlap(a.shell, 1, a.zetaP, b.shell, 1, b.zetaP, r, true);
  }
  return p;
}

Eigen::MatrixXd ZdoFock::Fock(const Eigen::MatrixXd& total, const Eigen::MatrixXd& own) const {
  const size_t n = atoms_.size();
  // Only the shape of gamma_ tells which of its two layouts it holds.
  const bool perFunction = gamma_.rows() != Index(n);
  Eigen::MatrixXd f = h_;
  Eigen::VectorXd atomTotal(Index(n));
  for (size_t a = 0; a < n; ++a) {
    double t = 0;
    for (int32_t i = 0; i < atoms_[a].functions; ++i) t += total(atoms_[a].first + i, atoms_[a].first + i);
    atomTotal(Index(a)) = t;
  }
  for (size_t a = 0; a < n; ++a) {
    const ZdoAtom& A = atoms_[a];
    const int32_t m = A.functions, o = A.first;
    for (int32_t p = 0; p < m; ++p)
      for (int32_t q = 0; q < m; ++q) {
        double v = 0;
        // Repulsion acts on the total density, exchange on the own spin alone. With l = t = p = q
        // both terms read the same J, so a lone electron in a function does not repel itself.
        for (int32_t l = 0; l < m; ++l)
          for (int32_t t = 0; t < m; ++t)
            v += total(o + l, o + t) * A.OneCentre(p, q, l, t) - own(o + l, o + t) * A.OneCentre(p, l, q, t);
        f(o + p, o + q) += v;
      }
    if (perFunction) {
      for (size_t b = 0; b < n; ++b) {
        if (b == a) continue;
        const int32_t ob = atoms_[b].first;
        for (int32_t p = 0; p < m; ++p)
          for (int32_t q = 0; q < atoms_[b].functions; ++q) {
            const double g = gamma_(o + p, ob + q);
            f(o + p, o + p) += total(ob + q, ob + q) * g;
            f(o + p, ob + q) -= own(o + p, ob + q) * g;
          }
      }
      continue;
    }
    // Every function of the atom gets the same shift, from whole-atom populations, so turning the
    // axes does not change the result.
    double coulomb = 0;
    for (size_t b = 0; b < n; ++b)
      if (b != a) coulomb += atomTotal(Index(b)) * gamma_(Index(a), Index(b));
    for (int32_t p = 0; p < m; ++p) f(o + p, o + p) += coulomb;
    for (size_t b = 0; b < n; ++b) {
      if (b == a) continue;
      const double g = gamma_(Index(a), Index(b));
      for (int32_t p = 0; p < m; ++p)
        for (int32_t q = 0; q < atoms_[b].functions; ++q) f(o + p, atoms_[b].first + q) -= own(o + p, atoms_[b].first + q) * g;
    }
  }
  return f;
}

double ZdoFock::ElectronicEnergy(const Eigen::MatrixXd& total, const Eigen::MatrixXd& alpha,
                                 const Eigen::MatrixXd& beta, const Eigen::MatrixXd& fockAlpha,
                                 const Eigen::MatrixXd& fockBeta) const {
  // The half corrects for each electron pair appearing twice in the Fock terms. Those terms also
  // contain h_, so adding the total density times h_ before halving brings the core energy back to
  // its full weight.
  return 0.5 * ((total.cwiseProduct(h_)).sum() + (alpha.cwiseProduct(fockAlpha)).sum() +
                (beta.cwiseProduct(fockBeta)).sum());
}

std::string PrepareScf(const QuantumSystem& system, int32_t functions, double kcalPerEv, ScfOptions* options) {
  int32_t electrons = 0;
  if (std::string why = CheckElectrons(system, &electrons); !why.empty()) return why;
  const int32_t unpaired = system.multiplicity - 1;
  options->electrons = electrons;
  // CheckElectrons has ensured that both halves are whole: 9 electrons with multiplicity 2 give 5
  // alpha and 4 beta. Alpha is never the smaller, so comparing it alone with the number of
  // functions is enough.
  options->alpha = (electrons + unpaired) / 2;
  options->beta = (electrons - unpaired) / 2;
  if (options->alpha > functions)
    return std::to_string(electrons) + " electrons do not fit in " + std::to_string(functions) + " valence orbitals";
  options->unrestricted = system.uhf;
  options->accelerate = system.accelerate;
  options->levelShift = system.levelShift;
  // The floor keeps a zero or negative limit from making convergence unreachable.
  options->tolerance = std::max(system.scfConvergence, 1e-9) / kcalPerEv;
  options->iterations = std::max(system.scfIterations, 1);
  return "";
}

ScfSolution SolveScf(const FockBuilder& builder, const std::vector<ZdoAtom>& atoms, int32_t count,
                     const ScfOptions& options) {
  ScfSolution out;
  const int32_t nAlpha = options.alpha, nBeta = options.beta, electrons = options.electrons;
  const bool unrestricted = options.unrestricted;
  Eigen::MatrixXd pa = Eigen::MatrixXd::Zero(count, count), pb = pa;
  // Without electrons the densities stay zero and the division below is avoided.
  if (electrons > 0)
    for (const ZdoAtom& a : atoms)
      for (int32_t f = 0; f < a.functions; ++f) {
        // An atom with core 6 and four functions starts with 1.5 per function; 4 alpha and 2 beta
        // electrons split that into 1.0 and 0.5.
        const double share = a.core / a.functions;
        pa(a.first + f, a.first + f) = share * nAlpha / electrons;
        pb(a.first + f, a.first + f) = share * nBeta / electrons;
      }
  Eigen::MatrixXd ca, cb, fa, fb;
  double energy = 0;
  bool converged = false;
  // Without the accelerator the new density is mixed with the last one, by
  // a share that grows each time the energy goes up (the iterations
  // overshoot) and shrinks again while it goes down.
  double damping = 0;
  std::deque<std::pair<Eigen::MatrixXd, Eigen::MatrixXd>> history;  // (Fock, error), alpha and beta side by side
  for (int32_t iteration = 0; iteration < options.iterations; ++iteration) {
    const Eigen::MatrixXd total = pa + pb;
    fa = builder.Fock(total, pa);
    // In the closed shell both spins have the same density, so one Fock matrix serves both.
    fb = unrestricted ? builder.Fock(total, pb) : fa;
    const double e = builder.ElectronicEnergy(total, pa, pb, fa, fb);
    // DIIS over the commutators F P - P F of both spins.
    Eigen::MatrixXd stackedF(count, 2 * count), stackedE(count, 2 * count);
    stackedF << fa, fb;
    // The commutator vanishes when F and P share eigenvectors, which is self-consistency in an
    // orthogonal basis.
    stackedE << fa * pa - pa * fa, fb * pb - pb * fb;
    const double errorSize = stackedE.cwiseAbs().maxCoeff();
    history.emplace_back(stackedF, stackedE);
    if (history.size() > kDiisDepth) history.pop_front();
    // Needs a second iteration, as the first has no earlier energy to compare. The commutator is
    // tested too, since the energy can stall while the density still changes. Leaving before the
    // update keeps pa and pb the very densities fa and fb were built from.
    if (iteration > 0 && std::abs(e - energy) < options.tolerance && errorSize < kCommutatorLimit) {
      energy = e;
      converged = true;
      break;
    }
    if (!options.accelerate && iteration > 0)
      damping = e > energy ? std::min(kMostDamping, std::max(0.5, 0.5 * (1 + damping))) : kEaseDamping * damping;
    energy = e;
    Eigen::MatrixXd useA = fa, useB = fb;
    if (options.accelerate && history.size() >= 2) {
      const int m = static_cast<int>(history.size());
      // Finds the weights that make the combined error smallest; the border of -1 forces them to
      // sum to 1. Two orthogonal errors with squared norms 1 and 3 get the weights 0.75 and 0.25.
      // Both spins share one set of weights.
      Eigen::MatrixXd bm = Eigen::MatrixXd::Zero(m + 1, m + 1);
      Eigen::VectorXd rhs = Eigen::VectorXd::Zero(m + 1);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) bm(i, j) = history[size_t(i)].second.cwiseProduct(history[size_t(j)].second).sum();
      for (int i = 0; i < m; ++i) bm(i, m) = bm(m, i) = -1;
      rhs(m) = -1;
      const Eigen::VectorXd w = bm.colPivHouseholderQr().solve(rhs);
      // If the solve yields no finite weights, the plain Fock matrices are used.
      if (w.allFinite()) {
        Eigen::MatrixXd mixed = Eigen::MatrixXd::Zero(count, 2 * count);
        for (int i = 0; i < m; ++i) mixed += w(i) * history[size_t(i)].first;
        useA = mixed.leftCols(count);
        useB = mixed.rightCols(count);
      }
    }
    // An undamped P projects on the occupied orbitals, so (1 - P) leaves them alone. The starting
    // density is no such projector, hence no shift in the first iteration. fa, fb and the history
    // stay unshifted.
    if (options.levelShift > 0 && iteration > 0) {
      // Raise the empty orbitals of the last density: (1 - P) shift.
      const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(count, count);
      useA += options.levelShift * (identity - pa);
      useB += options.levelShift * (identity - pb);
    }
    const Eigen::MatrixXd oldA = pa, oldB = pb;
    // Eigenvalues come in increasing order, so the left columns are the lowest orbitals.
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> sa(useA);
    ca = sa.eigenvectors();
    pa = ca.leftCols(nAlpha) * ca.leftCols(nAlpha).transpose();
    if (unrestricted) {
      Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> sb(useB);
      cb = sb.eigenvectors();
    } else {
      cb = ca;
    }
    pb = cb.leftCols(nBeta) * cb.leftCols(nBeta).transpose();
    // The shares sum to 1, so the mix keeps the electron count. Damping is still 0 in the first
    // iteration, so the neutral-atom start, whose count may differ in an ion, is never mixed in.
    if (damping > 0) {
      pa = (1 - damping) * pa + damping * oldA;
      pb = (1 - damping) * pb + damping * oldB;
    }
  }
  if (!converged || !std::isfinite(energy)) {
    out.error = "the SCF did not converge in " + std::to_string(options.iterations) + " iterations";
    return out;
  }
  out.energy = energy;
  // Orbitals of the converged Fock matrices.
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> sa(fa);
  out.orbitalsAlpha = sa.eigenvectors();
  out.energiesAlpha = sa.eigenvalues();
  if (unrestricted) {
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> sb(fb);
    out.orbitalsBeta = sb.eigenvectors();
    out.energiesBeta = sb.eigenvalues();
  } else {
    out.orbitalsBeta = out.orbitalsAlpha;
    out.energiesBeta = out.energiesAlpha;
  }
  out.alpha = std::move(pa);
  out.beta = std::move(pb);
  out.fockAlpha = std::move(fa);
  out.fockBeta = std::move(fb);
  return out;
}

void FillPopulations(const std::vector<ZdoAtom>& atoms, const std::vector<Vec3>& positions, double debyePerUnit,
                     const ScfSolution& solution, bool unrestricted, QuantumResult* result) {
  const size_t n = atoms.size();
  const Eigen::MatrixXd& pa = solution.alpha;
  const Eigen::MatrixXd& pb = solution.beta;
  const Eigen::MatrixXd total = pa + pb;
  result->charges.resize(n);
  result->spinPopulations.assign(n, 0);
  for (size_t a = 0; a < n; ++a) {
    const ZdoAtom& A = atoms[a];
    double population = 0, spin = 0;
    for (int32_t f = 0; f < A.functions; ++f) {
      population += total(A.first + f, A.first + f);
      spin += pa(A.first + f, A.first + f) - pb(A.first + f, A.first + f);
    }
    // A core of 6 with a population of 6.4 gives a charge of -0.4.
    result->charges[a] = A.core - population;
    result->spinPopulations[a] = spin;
    for (size_t k = 0; k < 3; ++k) {
      // The one-centre s-p and p-d products of the density.
      double polarisation = 0;
      for (int32_t u = 0; u < A.functions; ++u)
        for (int32_t v = u + 1; v < A.functions; ++v)
          polarisation -= 2 * total(A.first + u, A.first + v) * OneCentreDipole(A, u, v, int32_t(k));
      // Adds to the dipole, so `result` must come in with it at zero. When the charges do not sum
      // to zero, the value depends on the origin of the positions.
      result->dipole[k] += (result->charges[a] * positions[a][k] + polarisation) * debyePerUnit;
    }
  }
  if (!unrestricted) result->spinPopulations.clear();
}

// Two one-function atoms with core 1 and all density elements 0.5 per spin give 1 - 1 - 1 - 0.5 =
// -1.5. The repulsion between the cores is not included.
double GammaWeight(const ZdoAtom& A, const ZdoAtom& B, const ScfSolution& solution) {
  const Eigen::MatrixXd& pa = solution.alpha;
  const Eigen::MatrixXd& pb = solution.beta;
  double paa = 0, pbb = 0, exchange = 0;
  for (int32_t i = 0; i < A.functions; ++i) paa += pa(A.first + i, A.first + i) + pb(A.first + i, A.first + i);
  for (int32_t j = 0; j < B.functions; ++j) pbb += pa(B.first + j, B.first + j) + pb(B.first + j, B.first + j);
  for (int32_t i = 0; i < A.functions; ++i)
    for (int32_t j = 0; j < B.functions; ++j) {
      const double x = pa(A.first + i, B.first + j), y = pb(A.first + i, B.first + j);
      exchange += x * x + y * y;
    }
  return paa * pbb - B.core * paa - A.core * pbb - exchange;
}

// Values are appended, so the vectors of `o` must be empty on entry.
void FillOrbitals(const ScfSolution& solution, const ScfOptions& options, int32_t count, Orbitals* o) {
  const bool unrestricted = options.unrestricted;
  o->basisFunctions = count;
  o->spins = unrestricted ? 2 : 1;
  for (int32_t spin = 0; spin < o->spins; ++spin) {
    const Eigen::MatrixXd& c = spin == 0 ? solution.orbitalsAlpha : solution.orbitalsBeta;
    const Eigen::VectorXd& e = spin == 0 ? solution.energiesAlpha : solution.energiesBeta;
    for (int32_t k = 0; k < count; ++k) {
      o->energies.push_back(e(k));
      double occ = 0;
      // A closed shell has one set of orbitals for both spins, so an orbital filled in both counts
      // 2.
      if (!unrestricted)
        occ = (k < options.alpha ? 1.0 : 0.0) + (k < options.beta ? 1.0 : 0.0);
      else
        occ = k < (spin == 0 ? options.alpha : options.beta) ? 1.0 : 0.0;
      o->occupancies.push_back(occ);
      for (int32_t f = 0; f < count; ++f) o->coefficients.push_back(c(f, k));
    }
  }
}

}  // namespace engine::se
