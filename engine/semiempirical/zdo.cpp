/*
 * Computes the energy, gradient and excited states of a molecule by CNDO/2 or INDO, semiempirical
 * methods that neglect differential overlap. ComputeZdo is the trunk: it checks the elements,
 * builds gamma and the one-electron matrix in eV, runs the SCF, then derives energies, populations
 * and the gradient from the converged density. Its last step, when asked for, is a configuration
 * interaction over the SCF orbitals, either singles only or over all determinants of a window.
 * Both take their orbital integrals from OrbitalRepulsion, while the determinant route also moves
 * the energy to a chosen root and replaces the gradient by finite differences. Lengths are in bohr
 * inside and in Å at the interface, and energies leave in kcal/mol except the excitation energies,
 * which stay in eV.
 */
#include "engine/semiempirical/zdo.h"

#include <Eigen/Dense>
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <unordered_map>
#include <numbers>
#include <utility>

#include "engine/semiempirical/extended_huckel.h"
#include "engine/semiempirical/scf.h"
#include "engine/semiempirical/units.h"
#include "engine/semiempirical/valence_overlaps.h"

namespace engine::se {
namespace {

// Beyond this distance (bohr) the valence overlaps are taken as zero.
constexpr double kOverlapRange = 30.0;

// The potential (hartree) at distance r of the unit density of a normalised
// s-type Slater function.
double SlaterPotential(int32_t n, double zeta, double r) {
  // The loop builds sum over j < 2n of (1 - j/2n) x^j / j!, with `term` carrying x^j / j! from one
  // turn to the next. For n = 1 the sum is 1 + zeta r, which gives the known 1s potential (1 -
  // exp(-2 zeta r)(1 + zeta r)) / r.
  const double x = 2 * zeta * r;
  double sum = 0, term = 1;
  for (int32_t j = 0; j < 2 * n; ++j) {
    sum += (1.0 - j / (2.0 * n)) * term;
    term *= x / (j + 1);
  }
  // At the nucleus the quotient would be 0/0; its limit is zeta / n.
  if (r < 1e-12) return zeta / n;
  return (1.0 - std::exp(-x) * sum) / r;
}

// The one-centre integrals are F0, G1 and F2 over s, px, py, pz; the dipole
// length is in bohr.
struct ZdoCentre : ZdoAtom {
  int32_t z = 0;
  CndoElement e;
  double f0 = 0;    // gamma_AA, eV
  // Ordered as the functions of the shell: 0 is s, 1 to 3 are p, 4 to 8 are d.
  double u[9] = {};  // one-centre one-electron energies
};

// The resonance parameter of a pair: the mean of the two atoms' beta0,
// scaled by 0.75 when either atom is of the third shell or beyond (D. P.
// Santry, G. A. Segal, J. Chem. Phys. 47, 158 (1967)).
double PairBeta(const ZdoCentre& a, const ZdoCentre& b) {
  // One atom of the third shell is enough to scale the pair. The energy and the gradient both call
  // this function, so they cannot disagree on the parameter.
  const double k = a.shell >= 3 || b.shell >= 3 ? 0.75 : 1.0;
  return k * (a.e.betaS + b.e.betaS) / 2;
}

// The transition density of two orbitals summed per atom.
Eigen::VectorXd AtomDensity(const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& c, int p, int q) {
  // For p = q the entries are the orbital's population on each atom and sum to 1; for two
  // different orthonormal orbitals they sum to 0.
  Eigen::VectorXd out(static_cast<Eigen::Index>(atoms.size()));
  for (size_t a = 0; a < atoms.size(); ++a) {
    double s = 0;
    for (int32_t f = 0; f < atoms[a].functions; ++f) s += c(atoms[a].first + f, p) * c(atoms[a].first + f, q);
    out(static_cast<Eigen::Index>(a)) = s;
  }
  return out;
}

// Two-electron integrals over orbitals (eV), (pq|rs) = x_pq . y_rs: x holds
// each atom's summed density p q and its products C_up C_vq; y holds the
// same after the integrals (gamma to the other atoms, the one-centre
// integrals on the atom). Both are kept per orbital pair. The two-centre
// part sums over units: atoms, or functions when gamma is given per
// function. These are the integrals ZdoFock builds its matrices from.
class OrbitalRepulsion {
 public:
  // The atoms, gamma and the orbitals are held by reference, so they must outlive this object and
  // stay unchanged, since computed pairs are kept.
  OrbitalRepulsion(const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& gamma, const Eigen::MatrixXd& orbitals,
                   int32_t count)
      : atoms_(atoms), gamma_(gamma), c_(orbitals) {
    const size_t n = atoms.size();
    // The row count of gamma alone tells which form was given. When each atom carries a single
    // function the two forms have the same size and mean the same.
    perFunction_ = gamma.rows() != Eigen::Index(n);
    units_ = perFunction_ ? size_t(count) : n;
    atomOfUnit_.resize(units_);
    for (size_t a = 0; a < n; ++a)
      for (int32_t f = 0; f < atoms[a].functions; ++f) atomOfUnit_[perFunction_ ? size_t(atoms[a].first + f) : a] = a;
    // A vector starts with one entry per unit, followed by an m x m block for each atom of m
    // functions. With gamma per atom and atoms of 1 and 4 functions, the units take entries 0 and
    // 1, the blocks start at 2 and 3, and the width is 19.
    width_ = units_;
    offset_.resize(n);
    for (size_t a = 0; a < n; ++a) {
      offset_[a] = width_;
      width_ += size_t(atoms[a].functions * atoms[a].functions);
    }
  }

  // Two references from PairOf are alive at once here, and the second call may insert. This holds
  // because inserting into a std::map leaves references to its other elements valid; a container
  // that moves its elements would break it.
  double operator()(int p, int q, int r, int t) { return PairOf(p, q).first.dot(PairOf(r, t).second); }

 private:
  const std::pair<Eigen::VectorXd, Eigen::VectorXd>& PairOf(int p, int q) {
    // The key is ordered: (p, q) and (q, p) are computed and stored separately, as their
    // one-centre products are transposed.
    auto it = pairs_.find({p, q});
    if (it != pairs_.end()) return it->second;
    const size_t n = atoms_.size();
    const Eigen::MatrixXd& ca = c_;
    Eigen::VectorXd x = Eigen::VectorXd::Zero(Eigen::Index(width_)), y = x;
    const Eigen::VectorXd summed =
        perFunction_ ? Eigen::VectorXd(ca.col(p).cwiseProduct(ca.col(q))) : AtomDensity(atoms_, ca, p, q);
    x.head(Eigen::Index(units_)) = summed;
    // Units on the same atom are left out of the sum because the one-centre block below covers
    // that repulsion in full; including them would count it twice.
    for (size_t u = 0; u < units_; ++u) {
      double other = 0;
      for (size_t v = 0; v < units_; ++v)
        if (atomOfUnit_[v] != atomOfUnit_[u]) other += gamma_(Eigen::Index(u), Eigen::Index(v)) * summed(Eigen::Index(v));
      y(Eigen::Index(u)) = other;
    }
    for (size_t a = 0; a < n; ++a) {
      const ZdoAtom& A = atoms_[a];
      const int32_t m = A.functions, o = A.first;
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < m; ++j) x(Eigen::Index(offset_[a] + size_t(i * m + j))) = ca(o + i, p) * ca(o + j, q);
      // Contracts the atom's products with its integrals, y_kl = sum over ij of x_ij (ij|kl). The
      // dot product with another pair's x then completes the one-centre part.
      for (int32_t k = 0; k < m; ++k)
        for (int32_t l = 0; l < m; ++l) {
          double v = 0;
          for (int32_t i = 0; i < m; ++i)
            for (int32_t j = 0; j < m; ++j) v += x(Eigen::Index(offset_[a] + size_t(i * m + j))) * A.OneCentre(i, j, k, l);
          y(Eigen::Index(offset_[a] + size_t(k * m + l))) = v;
        }
    }
    return pairs_.emplace(std::make_pair(p, q), std::make_pair(std::move(x), std::move(y))).first->second;
  }

  const std::vector<ZdoAtom>& atoms_;
  const Eigen::MatrixXd& gamma_;
  const Eigen::MatrixXd& c_;
  bool perFunction_ = false;
  size_t units_ = 0, width_ = 0;
  std::vector<size_t> atomOfUnit_, offset_;
  std::map<std::pair<int, int>, std::pair<Eigen::VectorXd, Eigen::VectorXd>> pairs_;
};

// A determinant as the set of its occupied spin orbitals, bit p: alpha
// orbital p of the window for p below its size m, beta orbital p - m above.
using Determinant = uint64_t;

// The sign of moving an operator on spin orbital p past the electrons of
// `d` before it.
int PassSign(Determinant d, int p) { return std::popcount(d & ((Determinant(1) << p) - 1)) % 2 == 0 ? 1 : -1; }

// Every set of `electrons` orbitals out of `orbitals`, as bit masks.
std::vector<Determinant> Strings(int orbitals, int electrons) {
  std::vector<Determinant> out;
  // With no electrons there is one string, the empty one. The loop cannot produce it: it would
  // start from d = 0, where `low` is 0 and the division fails.
  if (electrons == 0) return {0};
  // Each next set of as many bits, in increasing order.
  for (Determinant d = (Determinant(1) << electrons) - 1; d < (Determinant(1) << orbitals);) {
    out.push_back(d);
    // Adding the lowest set bit carries the lowest run of ones upward, and the next line puts the
    // rest of that run back at the bottom. From 0011, `low` is 0001 and `ripple` 0100; the xor
    // 0111 shifted by 2 gives 0001, so the next mask is 0101. Two electrons in four orbitals give
    // 0011, 0101, 0110, 1001, 1010, 1100.
    const Determinant low = d & (~d + 1), ripple = d + low;
    d = ripple | (((d ^ ripple) >> 2) / low);
  }
  return out;
}

}  // namespace

// Repulsion (hartree) of two spherical s-type Slater densities, found by integrating the potential
// of A over the density of B. The 1/r part of that potential gives B's own potential at A in
// closed form; only the screened remainder needs quadrature, or a radial formula when the centres
// coincide.
double SlaterCoulomb(int32_t nA, double zetaA, int32_t nB, double zetaB, double distance) {
  // Normalises the radial density r^(2n-2) exp(-2 zeta r) of B to one electron under the weight
  // r^2.
  const double normB = std::pow(2 * zetaB, 2 * nB + 1) / Factorial(2 * nB);
  // The potential of A is 1/r less exp(-2 zetaA r)/r times a polynomial with
  // coefficients c_j (2 zetaA)^j / j!.
  std::vector<double> c(static_cast<size_t>(2 * nA));
  for (int32_t j = 0; j < 2 * nA; ++j) c[size_t(j)] = (1.0 - j / (2.0 * nA)) / Factorial(j) * std::pow(2 * zetaA, j);
  // With both densities on one centre the integral is radial, each power of r giving a factorial.
  // Two 1s functions of equal zeta give 4 zeta^3 (1/(4 zeta^2) - 3/(32 zeta^2)) = 5/8 zeta. The
  // spheroidal coordinates below cannot serve here, since `a` would go to 0 and is divided by.
  if (distance < 1e-8) {
    double screened = 0;
    for (int32_t j = 0; j < 2 * nA; ++j)
      screened += c[size_t(j)] * Factorial(2 * nB - 1 + j) / std::pow(2 * zetaA + 2 * zetaB, 2 * nB + j);
    return normB * (Factorial(2 * nB - 1) / std::pow(2 * zetaB, 2 * nB) - screened);
  }
  // The rules are built on the first call that gets here and shared by later ones.
  static const GaussRule mu = GaussLegendre(32);
  static const GaussRule lambda = GaussLaguerre(24);
  const double h = distance / 2;
  // In spheroidal coordinates l and m the product of both exponentials is exp(-a l - b m).
  const double a = distance * (zetaA + zetaB), b = distance * (zetaA - zetaB);
  double sum = 0;
  for (size_t i = 0; i < lambda.nodes.size(); ++i) {
    // Putting l = 1 + t/a maps the range from 1 to infinity onto the Laguerre range and turns
    // exp(-a l) into exp(-a) exp(-t). The weights contain exp(-t); the factor exp(-a)/a is applied
    // once after the loops.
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
      // Only exp(-b m) is left to evaluate at the nodes; for equal exponents b is 0 and it is 1.
      sum += lambda.weights[i] * mu.weights[k] * value * std::exp(-b * m);
    }
  }
  const double screened = normB * sum * std::exp(-a) / a;
  return SlaterPotential(nB, zetaB, distance) - screened;
}

// Excited states from single excitations out of a closed shell. It diagonalises one matrix for
// singlets and one for triplets over the same configurations and appends the states to `out`,
// leaving the ground state's energy as it was. Energies of `ea` and `gamma` are in eV, `bohr` in
// bohr.
void SinglesCi(const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& gamma, const Eigen::MatrixXd& ca,
               const Eigen::VectorXd& ea, int32_t nAlpha, int32_t count, const std::vector<Vec3>& bohr,
               const CiWindow& ci, QuantumResult* out) {
  QuantumResult& result = *out;
  const size_t n = atoms.size();
  // The window lies around the gap: the highest `occ` occupied and the lowest `virt` empty
  // orbitals. A request larger than what exists is cut down, and an empty side skips the whole
  // calculation.
  const int32_t occ = std::min(ci.occupied, nAlpha), virt = std::min(ci.unoccupied, count - nAlpha);
  if (occ > 0 && virt > 0) {
    constexpr size_t kMaxConfigurations = 400;
    OrbitalRepulsion repulsion(atoms, gamma, ca, count);
    auto eri = [&](int p, int q, int r, int t) { return repulsion(p, q, r, t); };
    // The configurations: excitations from the window, those whose orbital
    // gap is within the energy limit when there is one, at most
    // kMaxConfigurations of the smallest gaps.
    std::vector<std::pair<int, int>> configurations;
    for (int32_t i = nAlpha - occ; i < nAlpha; ++i)
      for (int32_t av = nAlpha; av < nAlpha + virt; ++av)
        if (ci.maxEnergy <= 0 || ea(av) - ea(i) <= ci.maxEnergy) configurations.emplace_back(i, av);
    // A stable sort keeps the window's order among equal gaps, so the cut that follows picks the
    // same configurations on each run.
    std::stable_sort(configurations.begin(), configurations.end(), [&](const auto& x, const auto& y) {
      return ea(x.second) - ea(x.first) < ea(y.second) - ea(y.first);
    });
    if (configurations.size() > kMaxConfigurations) configurations.resize(kMaxConfigurations);
    const int32_t dim = static_cast<int32_t>(configurations.size());
    auto occupiedOf = [&](int32_t x) { return configurations[size_t(x)].first; };
    auto virtualOf = [&](int32_t x) { return configurations[size_t(x)].second; };
    Eigen::MatrixXd coulombPart(dim, dim), exchangePart(dim, dim);
    // For excitations i to a and j to b these are (ia|jb) and (ij|ab). Despite the names, the
    // first is the one that enters doubled and only for singlets.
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
    // Singlets use gap + 2(ia|jb) - (ij|ab), triplets gap - (ij|ab). For a single configuration
    // with a gap of 10 eV, (ia|jb) = 0.5 and (ij|ab) = 8, the singlet lies at 3 eV and the triplet
    // at 2 eV.
    for (int spin = 0; spin < 2 && dim > 0; ++spin) {
      Eigen::MatrixXd am =
          spin == 0 ? Eigen::MatrixXd(2 * coulombPart - exchangePart) : Eigen::MatrixXd(-exchangePart);
      am.diagonal() += gaps;
      Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(am);
      for (int32_t st = 0; st < dim; ++st) {
        ExcitedState state;
        state.energy = solver.eigenvalues()(st);
        state.spin = spin;
        // A triplet has no transition dipole from a singlet ground state, so its dipole and
        // oscillator strength are not set.
        if (spin == 0) {
          Vec3 m{0, 0, 0};
          for (int32_t x = 0; x < dim; ++x) {
            const Vec3 part = dipoleOf(occupiedOf(x), virtualOf(x));
            // The factor sqrt(2) comes from the singlet being the normalised sum of an alpha and a
            // beta excitation, each contributing the same dipole.
            for (int k = 0; k < 3; ++k) m[k] += std::sqrt(2.0) * solver.eigenvectors()(x, st) * part[k];
          }
          const double m2 = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
          // f = 2/3 E |m|^2 holds in atomic units, hence the energy is turned from eV into hartree
          // while m is still in bohr. The stored dipole is converted afterwards.
          state.oscillator = 2.0 / 3.0 * state.energy / kEvPerHartree * m2;
          for (int k = 0; k < 3; ++k) state.dipole[k] = m[k] * kDebyePerAu;
        }
        result.excitedStates.push_back(state);
      }
    }
    // Merges the two runs; a singlet stays ahead of a triplet of the same energy, having been
    // added first.
    std::stable_sort(result.excitedStates.begin(), result.excitedStates.end(),
                     [](const ExcitedState& x, const ExcitedState& y) { return x.energy < y.energy; });
  }
}

// Full configuration interaction within a window of orbitals: it lists all determinants with the
// window's alpha and beta electrons, fills their matrix by the Slater-Condon rules, diagonalises
// it and finds each state's spin. The energies are electronic energies in eV, frozen electrons
// included. It needs one set of orbitals for both spins and nAlpha >= nBeta.
MicrostateSpectrum MicrostateCi(const ZdoFock& fock, const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& gamma,
                                const Eigen::MatrixXd& c, int32_t nAlpha, int32_t nBeta, int32_t count,
                                const CiWindow& ci, int32_t wanted) {
  MicrostateSpectrum out;
  // The window: at least the singly occupied orbitals, the rest below it
  // doubly occupied and frozen.
  const int32_t occupied = std::clamp(ci.occupied, nAlpha - nBeta, nAlpha);
  const int32_t empty = std::clamp(ci.unoccupied, 0, count - nAlpha);
  const int32_t frozen = nAlpha - occupied;
  const int m = occupied + empty;
  const int na = nAlpha - frozen, nb = nBeta - frozen;
  if (m <= 0) {
    out.error = "the configuration interaction's window holds no orbital";
    return out;
  }
  // Binomials in floating point, so a huge count reaches the limit check below instead of
  // overflowing an integer. Each partial product is itself a binomial, so the division leaves no
  // fraction.
  auto choose = [](int n, int k) {
    double v = 1;
    for (int i = 1; i <= k; ++i) v = v * (n - k + i) / i;
    return v;
  };
  // Four orbitals with two electrons of each spin give 6 * 6 = 36 determinants.
  const double size = choose(m, na) * choose(m, nb);
  // Both limits apply before anything large is allocated. With m at most 30 the 2m spin orbitals
  // fit the 64 bits of a Determinant and the shifts stay in range; the count bounds the dense
  // matrix.
  if (m > 30 || size > kMostMicrostates) {
    out.error = "the configuration interaction over " + std::to_string(m) + " orbitals has " +
                std::to_string(static_cast<long long>(size)) + " microstates, more than the " +
                std::to_string(kMostMicrostates) + " this server computes: choose fewer orbitals";
    return out;
  }

  // The frozen orbitals' field: h + 2J - K of their density, the core
  // energy, and the window's one-electron matrix in it.
  const Eigen::MatrixXd own = c.leftCols(frozen) * c.leftCols(frozen).transpose();
  const Eigen::MatrixXd total = 2 * own;
  const Eigen::MatrixXd coreFock = fock.Fock(total, own);
  const double coreEnergy = frozen > 0 ? fock.ElectronicEnergy(total, own, own, coreFock, coreFock) : 0.0;
  // A named copy, because `repulsion` keeps a reference to it. From here on orbital indices count
  // from the start of the window.
  const Eigen::MatrixXd window = c.middleCols(frozen, m);
  const Eigen::MatrixXd h = window.transpose() * coreFock * window;
  OrbitalRepulsion repulsion(atoms, gamma, window, count);
  // At the limit of 30 orbitals this holds 810000 values, so the index arithmetic fits an int.
  std::vector<double> g(size_t(m * m * m * m));
  auto at = [m](int p, int q, int r, int t) { return size_t(((p * m + q) * m + r) * m + t); };
  // Real orbitals allow p and q, or r and t, to be swapped, so only q <= p and t <= r are computed
  // and the rest copied: 9 of 16 integrals for m = 2.
  for (int p = 0; p < m; ++p)
    for (int q = 0; q <= p; ++q)
      for (int r = 0; r < m; ++r)
        for (int t = 0; t <= r; ++t) {
          const double v = repulsion(p, q, r, t);
          g[at(p, q, r, t)] = g[at(q, p, r, t)] = g[at(p, q, t, r)] = g[at(q, p, t, r)] = v;
        }
  // Over spin orbitals: alpha p < m, beta p - m.
  auto one = [&](int p, int q) { return (p < m) == (q < m) ? h(p % m, q % m) : 0.0; };
  // The integral (pq|rt) with p and q on the first electron; it vanishes unless the spins agree
  // within each electron.
  auto two = [&](int p, int q, int r, int t) {
    return (p < m) == (q < m) && (r < m) == (t < m) ? g[at(p % m, q % m, r % m, t % m)] : 0.0;
  };

  std::vector<Determinant> dets;
  for (Determinant a : Strings(m, na))
    for (Determinant b : Strings(m, nb)) dets.push_back(a | (b << m));
  const int dim = static_cast<int>(dets.size());
  out.microstates = dim;
  auto occupiedOf = [&](Determinant d) {
    std::vector<int> list;
    for (int p = 0; p < 2 * m; ++p)
      if ((d >> p) & 1) list.push_back(p);
    return list;
  };
  Eigen::MatrixXd hm = Eigen::MatrixXd::Zero(dim, dim);
  for (int x = 0; x < dim; ++x) {
    const Determinant dx = dets[size_t(x)];
    const std::vector<int> in = occupiedOf(dx);
    // The double sum meets each pair of electrons twice, hence the half, and the term k = l
    // cancels itself.
    double e = coreEnergy;
    for (int k : in) {
      e += one(k, k);
      for (int l : in) e += 0.5 * (two(k, k, l, l) - two(k, l, l, k));
    }
    hm(x, x) = e;
    for (int y = 0; y < x; ++y) {
      const Determinant dy = dets[size_t(y)];
      // Orbitals occupied only in dx, and only in dy. Both sets have the same size because the
      // determinants hold equal numbers of electrons. Beyond two differences the element is 0, as
      // the Hamiltonian moves at most two electrons.
      const Determinant holes = dx & ~dy, particles = dy & ~dx;
      const int level = std::popcount(holes);
      double v = 0;
      if (level == 1) {
        const int i = std::countr_zero(holes), a = std::countr_zero(particles);
        Determinant t = dx;
        // The sign counts electrons passed when i is removed and then when a is put in, so i must
        // leave `t` before the second count. From 0011 with i = 0 and a = 2, removing passes none,
        // inserting passes the electron in 1, and the sign is -1.
        int sign = PassSign(t, i);
        t &= ~(Determinant(1) << i);
        sign *= PassSign(t, a);
        v = one(a, i);
        // The sum may include k = i, since its two terms are then equal and cancel.
        for (int k : in) v += two(a, i, k, k) - two(a, k, k, i);
        v *= sign;
      } else if (level == 2) {
        // With exactly two bits set, the lowest and the highest are both of them, so i < j and a <
        // b.
        const int i = std::countr_zero(holes), j = 63 - std::countl_zero(holes);
        const int a = std::countr_zero(particles), b = 63 - std::countl_zero(particles);
        // a+_a a+_b a_j a_i applied to dx, in that order from the right.
        Determinant t = dx;
        int sign = PassSign(t, i);
        t &= ~(Determinant(1) << i);
        sign *= PassSign(t, j);
        t &= ~(Determinant(1) << j);
        sign *= PassSign(t, b);
        t |= Determinant(1) << b;
        sign *= PassSign(t, a);
        // Direct less exchange; when the spins rule out one pairing, `two` returns 0 for it.
        v = sign * (two(a, i, b, j) - two(a, j, b, i));
      }
      hm(x, y) = hm(y, x) = v;
    }
  }
  // The ground determinant: the lowest orbitals of each spin.
  const Determinant ground = ((Determinant(1) << na) - 1) | (((Determinant(1) << nb) - 1) << m);
  for (int x = 0; x < dim; ++x)
    if (dets[size_t(x)] == ground) out.reference = hm(x, x);

  // The eigenvalues come in increasing order, which the search for the wanted root relies on.
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(hm);
  // S^2 = S-S+ + Sz(Sz + 1): the norm of S+ applied to the state, with
  // S+ = sum_p a+_(p alpha) a_(p beta).
  const double sz = 0.5 * (na - nb);
  const double groundSpin = sz;
  int32_t found = 0;
  // States of other spins met on the way are recorded too, so the lists may be longer than
  // `wanted`; they are shorter when the matrix runs out of states.
  for (int st = 0; st < dim && found < wanted; ++st) {
    // Several determinants can be raised to the same one, so their signed amplitudes are added
    // here first and squared only once complete.
    std::unordered_map<Determinant, double> raised;
    for (int x = 0; x < dim; ++x) {
      const double w = solver.eigenvectors()(x, st);
      if (w == 0) continue;
      const Determinant d = dets[size_t(x)];
      for (int p = 0; p < m; ++p) {
        const int beta = p + m;
        // S+ turns the beta electron of orbital p into alpha, which needs the beta one present and
        // the alpha place free.
        if (!((d >> beta) & 1) || ((d >> p) & 1)) continue;
        Determinant t = d;
        int sign = PassSign(t, beta);
        t &= ~(Determinant(1) << beta);
        sign *= PassSign(t, p);
        t |= Determinant(1) << p;
        raised[t] += sign * w;
      }
    }
    double s2 = sz * (sz + 1);
    for (const auto& [d, w] : raised) s2 += w * w;
    // Solves S(S + 1) = s2 for S: 0 gives 0, 0.75 gives 1/2 and 2 gives 1. The floor at 0 guards
    // the root against rounding.
    const double spin = 0.5 * (std::sqrt(1 + 4 * std::max(s2, 0.0)) - 1);
    out.energies.push_back(solver.eigenvalues()(st));
    out.spins.push_back(spin);
    // At a fixed Sz the possible spins lie 1 apart, so a margin of 0.25 absorbs numerical noise
    // without confusing neighbours.
    if (std::abs(spin - groundSpin) < 0.25) ++found;
  }
  return out;
}

// Replaces the SCF energy in `result` by that of the requested root among states of the ground
// state's spin. Returns an empty string on success, otherwise the reason, with `result` untouched.
std::string TakeMicrostateEnergy(const ZdoFock& fock, const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& gamma,
                                 const ScfSolution& solved, const ScfOptions& options, int32_t count,
                                 const CiWindow& ci, double kcalPerEv, bool heatOfFormation, QuantumResult* result) {
  if (options.unrestricted)
    return "configuration interaction by microstates needs restricted (RHF) orbitals";
  // A root of 0 or below means the lowest state.
  const int32_t root = std::max(ci.root, 1);
  const MicrostateSpectrum spectrum =
      MicrostateCi(fock, atoms, gamma, solved.orbitalsAlpha, options.alpha, options.beta, count, ci, root);
  if (!spectrum.error.empty()) return spectrum.error;
  const double groundSpin = 0.5 * (options.alpha - options.beta);
  int32_t seen = 0;
  for (size_t st = 0; st < spectrum.energies.size(); ++st) {
    // The order of the two tests matters: `seen` grows only for states that pass the spin test.
    // With root 2 and spins 0, 1, 0 over a singlet, the first state makes it 1, the triplet is
    // passed over, and the third makes it 2 and is taken.
    if (std::abs(spectrum.spins[st] - groundSpin) >= 0.25 || ++seen < root) continue;
    // Both energies are electronic, so the core repulsion drops out and the same shift fits each
    // total.
    const double shift = (spectrum.energies[st] - solved.energy) * kcalPerEv;
    result->energy += shift;
    result->electronicEnergy += shift;
    result->bindingEnergy += shift;
    if (heatOfFormation) result->heatOfFormation += shift;
    return "";
  }
  return "the configuration interaction has " + std::to_string(seen) + " states of the ground state's spin, not " +
         std::to_string(root);
}

// Differentiates `energyAt` numerically, in its energy unit per Å, with two evaluations per
// coordinate, so 18 for three atoms. It stops at the first failed evaluation and returns its
// error; the gradient is then only partly filled.
std::string CentralDifferenceGradient(const std::function<QuantumResult(const std::vector<Vec3>&)>& energyAt,
                                      const std::vector<Vec3>& positions, std::vector<Vec3>* gradient) {
  // The step (Å): small beside a bond, large beside the SCF's noise.
  constexpr double kStep = 1e-3;
  gradient->assign(positions.size(), Vec3{0, 0, 0});
  for (size_t a = 0; a < positions.size(); ++a)
    for (size_t k = 0; k < 3; ++k) {
      // Fresh copies for each coordinate keep earlier displacements from building up.
      std::vector<Vec3> plus = positions, minus = positions;
      plus[a][k] += kStep;
      minus[a][k] -= kStep;
      const QuantumResult up = energyAt(plus);
      if (!up.error.empty()) return up.error;
      const QuantumResult down = energyAt(minus);
      if (!down.error.empty()) return down.error;
      (*gradient)[a][k] = (up.energy - down.energy) / (2 * kStep);
    }
  return "";
}

// Applies the root's energy and, if asked, its gradient. False means the energy failed; a failed
// gradient still returns true with result->error set, so the error must be read as well as the
// return value.
bool FinishMicrostateCi(
    const ZdoFock& fock, const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& gamma, const ScfSolution& solved,
    const ScfOptions& options, int32_t functions, const CiWindow& ci, double kcalPerEv, bool heatOfFormation,
    const QuantumSystem& system, const std::vector<Vec3>& positions, bool withGradient,
    const std::function<QuantumResult(const QuantumSystem& tight, const std::vector<Vec3>& at)>& energyAt,
    QuantumResult* result) {
  if (std::string why = TakeMicrostateEnergy(fock, atoms, gamma, solved, options, functions, ci, kcalPerEv,
                                             heatOfFormation, result);
      !why.empty()) {
    result->error = why;
    return false;
  }
  if (withGradient) {
    // The difference of two energies is divided by 0.002 Å, which magnifies SCF noise 500 times,
    // so the displaced points converge more tightly. A caller's stricter settings are kept.
    QuantumSystem tight = system;
    tight.scfConvergence = std::min(system.scfConvergence, 1e-8);
    tight.scfIterations = std::max(system.scfIterations, 200);
    if (std::string why = CentralDifferenceGradient(
            [&](const std::vector<Vec3>& at) { return energyAt(tight, at); }, positions, &result->gradient);
        !why.empty())
      result->error = why;
  }
  return true;
}

// Returns an empty string if the method can treat all the elements, otherwise a message naming the
// first atom it cannot.
std::string CheckZdoSystem(const MethodParameters& parameters, const std::vector<int32_t>& atomicNumbers) {
  if (!WithIndoTerms(parameters)) return "";
  // The INDO exchange integrals are known for the s-p shells of the second
  // period; an atom with d functions, or with p functions and neither G1 nor
  // F2, has none.
  for (size_t i = 0; i < atomicNumbers.size(); ++i) {
    const int32_t z = atomicNumbers[i];
    // Numbers outside the table are passed over here; ComputeZdo reports them with its own
    // message.
    if (z <= 0 || size_t(z) >= parameters.cndo.size()) continue;
    const CndoElement& e = parameters.cndo[size_t(z)];
    if (e.zetaP != 0 && (e.zetaD != 0 || (e.g1 == 0 && e.f2 == 0)))
      return MethodName(parameters.method) + " has no one-centre exchange integrals for " + ElementSymbol(z) +
             " (atom " + std::to_string(i + 1) + ")";
  }
  return "";
}

// Runs one calculation at fixed positions (Å). It calls itself for free atoms and for displaced
// geometries. Failures are returned in result.error, possibly beside fields already filled, so
// that must be checked first.
QuantumResult ComputeZdo(const MethodParameters& parameters, const QuantumSystem& system,
                         const std::vector<Vec3>& positions, bool withGradient, const CiWindow& ci) {
  QuantumResult result;
  if (std::string why = CheckZdoSystem(parameters, system.atomicNumbers); !why.empty()) {
    result.error = why;
    return result;
  }
  const bool indo = WithIndoTerms(parameters);
  const size_t n = positions.size();
  std::vector<ZdoCentre> atoms(n);
  int32_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    ZdoCentre& a = atoms[i];
    a.z = system.atomicNumbers[i];
    // The range tests come first because Present() is asked of a table entry.
    if (a.z <= 0 || static_cast<size_t>(a.z) >= parameters.cndo.size() || !parameters.cndo[size_t(a.z)].Present()) {
      result.error = "the element " + (ElementSymbol(a.z).empty() ? std::to_string(a.z) : ElementSymbol(a.z)) +
                     " (atom " + std::to_string(i + 1) + ") has no " + MethodName(parameters.method) + " parameters";
      return result;
    }
    a.e = parameters.cndo[size_t(a.z)];
    // `count` runs on through the loop and ends as the number of basis functions, the size of the
    // matrices below.
    PlaceValenceShell(a.z, a.e.zetaS, a.e.zetaP, &count, &a, 0, a.e.zetaD);
    a.f0 = SlaterCoulomb(a.shell, a.e.zetaS, a.shell, a.e.zetaS, 0) * kEvPerHartree;
    // CNDO/2 sets G1 and F2 to 0, which removes the exchange terms from the formulas below, so one
    // code path serves both methods.
    const double f0 = a.f0, g1 = indo ? a.e.g1 : 0, f2 = indo ? a.e.f2 : 0;
    SetOneCentreIntegrals(f0, g1, f2, &a);
    const double zc = a.core;
    // Takes the repulsion of the atom's own valence electrons back out of the tabulated energy.
    // For a core charge of 4 the s term is us - 3.5 F0 + 2.5 G1/6 and the p term up - 3.5 F0 +
    // G1/3 + 3 F2/25.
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
      // Gamma and the core repulsion are computed at any distance, before the range test: they
      // fall off only as 1/r, while overlaps die exponentially.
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
    const ZdoCentre& A = atoms[a];
    for (int k = 0; k < 3; ++k) {
      // Without a field along this axis there is nothing to add.
      if (field[k] == 0) continue;
      for (int32_t f = 0; f < A.functions; ++f) h(A.first + f, A.first + f) += field[k] * bohr[a][k] * kEvPerHartree;
      // Within an atom the field also mixes different functions that have a dipole between them,
      // which keeps the matrix symmetric when added on both sides.
      for (int32_t u = 0; u < A.functions; ++u)
        for (int32_t v = u + 1; v < A.functions; ++v) {
          const double term = field[k] * OneCentreDipole(A, u, v, k) * kEvPerHartree;
          h(A.first + u, A.first + v) += term;
          h(A.first + v, A.first + u) += term;
        }
    }
  }
  // The other cores attract an electron through gamma, not as 1/r, so that neutral atoms far apart
  // neither attract nor repel. The terms are added since the diagonal may already hold the field's
  // part.
  for (size_t a = 0; a < n; ++a) {
    double attraction = 0;
    for (size_t b = 0; b < n; ++b)
      if (b != a) attraction += atoms[b].core * gamma(Eigen::Index(a), Eigen::Index(b));
    for (int32_t f = 0; f < atoms[a].functions; ++f)
      h(atoms[a].first + f, atoms[a].first + f) += atoms[a].u[f] - attraction;
  }

  // Copies the ZdoAtom part of each centre, since the shared SCF and CI code takes a vector of
  // that base type.
  const std::vector<ZdoAtom> blocks(atoms.begin(), atoms.end());
  // The matrix h is given up here and must not be read afterwards.
  const ZdoFock fock(std::move(h), gamma, blocks);
  const ScfSolution solved = SolveScf(fock, blocks, count, scf);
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
    // Set while free atoms are computed, so that the nested ComputeZdo does not start on free
    // atoms again and recurse without end. It is per thread, so parallel calculations do not
    // disturb one another.
    static thread_local bool inAtom = false;
    if (!inAtom) {
      inAtom = true;
      std::map<int32_t, double> atomEnergy;
      bool all = true;
      for (int32_t z : system.atomicNumbers) {
        // Each element is solved once, but its energy is subtracted for each atom: water takes
        // hydrogen's off twice.
        if (atomEnergy.count(z) == 0) {
          QuantumSystem free;
          free.atomicNumbers = {z};
          const int32_t v = ValenceElectrons(z), p = std::max(v - 2, 0);
          // Hund's rule for p electrons outside a filled s: carbon has p = 2 and multiplicity 3,
          // nitrogen p = 3 and 4, oxygen p = 4 and 3 again. A single valence electron gives a
          // doublet.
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
      // One failed atom makes the sum meaningless, so all subtractions are dropped and the total
      // energy stands in.
      if (!all) result.bindingEnergy = result.energy;
      inAtom = false;
    }
  }

  // This must come before the gradient, which reads result.charges for the field's force.
  FillPopulations(blocks, bohr, kDebyePerAu, solved, unrestricted, &result);
  FillOrbitals(solved, scf, count, &result.orbitals);

  if (withGradient) {
    result.gradient.assign(n, Vec3{0, 0, 0});
    // The field pulls each atom with its net charge: dE/dR_A = -q_A F.
    for (size_t a = 0; a < n; ++a)
      for (int k = 0; k < 3; ++k)
        result.gradient[a][k] -= result.charges[a] * field[k] * kEvPerHartree * kKcalPerEv * kBohrPerAngstrom;
    // Each pair's derivative is taken for b and given to a with the opposite sign, so the pair
    // terms add no net force. The density itself need not be differentiated, because the SCF
    // energy is stationary in it and the basis is treated as orthonormal.
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = a + 1; b < n; ++b) {
        const ZdoCentre& A = atoms[a];
        const ZdoCentre& B = atoms[b];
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
        // The same range as for the energy; a different one would make the gradient disagree with
        // it.
        if (r <= kOverlapRange) {
          const std::array<ValenceBlock, 3> slopes = ValenceOverlapDerivatives(A, B, d);
          const double beta = PairBeta(A, B);
          // The factor 2 stands for the mirrored element (q, p) of the symmetric density and
          // one-electron matrices.
          for (int k = 0; k < 3; ++k)
            for (int32_t i = 0; i < A.functions; ++i)
              for (int32_t j = 0; j < B.functions; ++j)
                g[k] += 2 * total(A.first + i, B.first + j) * beta * slopes[size_t(k)][size_t(i)][size_t(j)];
        }
        // A derivative per bohr becomes one per Å by multiplying with the bohr in an Å.
        for (int k = 0; k < 3; ++k) {
          const double v = g[k] * kKcalPerEv * kBohrPerAngstrom;
          result.gradient[b][k] += v;
          result.gradient[a][k] -= v;
        }
      }
    }
  }

  if (ci.microstates) {
    // Passing `ci` on makes each displaced energy that of the same root, and asking for no
    // gradient there ends the recursion.
    const auto rerun = [&](const QuantumSystem& tight, const std::vector<Vec3>& at) {
      return ComputeZdo(parameters, tight, at, false, ci);
    };
    if (!FinishMicrostateCi(fock, blocks, gamma, solved, scf, count, ci, kKcalPerEv, false, system, positions,
                            withGradient, rerun, &result))
      return result;
  } else if (ci.occupied > 0 && ci.unoccupied > 0) {
    // The singles formulas assume doubly occupied orbitals, so an open shell is refused. The
    // ground state's results stay in `result` beside the error.
    if (unrestricted || nAlpha != nBeta) {
      result.error = "configuration interaction needs a closed-shell (RHF) ground state";
      return result;
    }
    SinglesCi(blocks, gamma, ca, ea, nAlpha, count, bohr, ci, &result);
  }
  return result;
}

}  // namespace engine::se
