/*
 * Computes densities, orbital values and the electrostatic potential at points in space from
 * contracted Gaussian shells, and bond orders from the same orbitals. State goes in as atoms, then
 * basis, then orbitals: SetOrbitals refuses to work without a basis, and new atoms clear the
 * orbitals. Density and orbital kinds run through BasisValues and then ValueFromBasis, while the
 * potential sums over primitive pairs expanded in Hermite Gaussians. Density matrices, pairs and
 * bond products are built on first use under one mutex and dropped when the orbitals or basis
 * change. The evaluators read the state without that mutex, so no setter may run while values are
 * being computed.
 */
#include "tvqmart/quantum_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "tvqmart/boys.h"

namespace tvqmart {
namespace {

using protocol::wire::BasisFunction;
using protocol::wire::BasisLayout;
using protocol::wire::ContractedShell;

// Highest angular momentum of a product of two shells.
constexpr int kMaxPairAngular = 2 * protocol::wire::kMaxBasisAngular;
// Values below this share of a shell's largest coefficient are not computed.
constexpr double kNegligible = 1e-14;

// Hermite expansion coefficients of one axis (McMurchie-Davidson):
// E[i][j][t] for x_A^i x_B^j = sum_t E[i][j][t] Lambda_t.
struct HermiteAxis {
  // Only i <= la and j <= lb of the last Build are filled; the factor exp(-ab/p R^2) is not in
  // here, the callers multiply it in themselves.
  double e[protocol::wire::kMaxBasisAngular + 1][protocol::wire::kMaxBasisAngular + 1][kMaxPairAngular + 1];
  // p is the sum of the two exponents; pa and pb are the product centre less the centre of A and
  // of B on this axis.
  void Build(int la, int lb, double p, double pa, double pb) {
    // The recursion reads prev[t] and prev[t + 1] past the last term of the lower entry and relies
    // on finding 0 there. The object is reused for pair after pair, so old values must go first.
    for (auto& row : e)
      for (auto& col : row)
        for (double& v : col) v = 0;
    const double half = 0.5 / p;
    e[0][0][0] = 1;
    for (int i = 0; i <= la; ++i) {
      for (int j = 0; j <= lb; ++j) {
        if (i == 0 && j == 0) continue;
        // Raise i from (i-1, j), or j from (i, j-1).
        const bool raiseA = i > 0;
        const auto& prev = raiseA ? e[i - 1][j] : e[i][j - 1];
        const double x = raiseA ? pa : pb;
        // A product of powers i and j has terms up to t = i + j. From e[0][0][0] = 1, raising i
        // once gives e[1][0][0] = pa and e[1][0][1] = 1 / (2p).
        for (int t = 0; t <= i + j; ++t) {
          double v = x * prev[t];
          if (t > 0) v += half * prev[t - 1];
          // The bound only keeps the read inside the array; a term that high would be 0 anyway.
          if (t + 1 <= kMaxPairAngular) v += (t + 1) * prev[t + 1];
          e[i][j][t] = v;
        }
      }
    }
  }
};

// Row-major index into a cube of side l + 1: with l = 2, (1, 0, 1) gives (1 * 3 + 0) * 3 + 1 = 10.
// Writer and reader must pass the same l.
int HermiteIndex(int t, int u, int v, int l) { return (t * (l + 1) + u) * (l + 1) + v; }

// Stamps of positions and bases, never 0, never given twice in a process.
uint64_t NextStamp() {
  static std::atomic<uint64_t> next{0};
  // Incrementing before the read makes the first stamp 1, which leaves 0 free to mean "nothing
  // cached" in Evaluate.
  return ++next;
}

}  // namespace

QuantumGrid::QuantumGrid() { Restamp(); }

void QuantumGrid::Restamp() { stamp_ = NextStamp(); }

int32_t GridThreads() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may answer 0 when the count is unknown; the clamp turns that into 1
  // thread.
  return static_cast<int32_t>(std::clamp(n, 1u, 16u));
}

void QuantumGrid::SetSystem(std::vector<GridAtom> atoms, bool uhf, int32_t calculationMethod) {
  ClearOrbitals();
  atoms_ = std::move(atoms);
  uhf_ = uhf;
  calculationMethod_ = calculationMethod;
  hasSystem_ = true;
  Restamp();
}

// The atom counts from 0 here, unlike in BondOrder. A charge set to 0 comes back only with a new
// SetSystem. No new stamp is needed, since basis values depend on positions and not on charges.
void QuantumGrid::SetGhost(int32_t atom, bool ghost) {
  if (atom >= 0 && size_t(atom) < atoms_.size() && ghost) atoms_[atom].charge = 0;
  DropDerived();
}

void QuantumGrid::SetBasis(BasisLayout layout) {
  // Coefficients are stored in rows of Count() entries, so they cannot be read under another
  // count. With an equal count they are kept and apply to the new functions in the same order.
  if (layout.Count() != layout_.Count()) ClearOrbitals();
  layout_ = std::move(layout);
  shellRadius2_.clear();
  for (const ContractedShell& s : layout_.shells) {
    // The smallest exponent decides the reach: |c| r^l exp(-a r^2) < negligible.
    double reach = 0;
    for (size_t k = 0; k < s.exponents.size(); ++k) {
      // The tiny addend keeps the logarithm finite for a zero coefficient; its r2 then comes out
      // negative and loses against the starting reach of 0.
      double c = std::abs(s.coefficients[k]) + 1e-300;
      // Solve a r^2 - l ln r = ln(c / negligible) roughly, with room for r^l.
      double r2 = (std::log(c / kNegligible) + s.angular * 2.5) / s.exponents[k];
      // The farthest-reaching primitive sets the squared radius of the whole shell. For c = 1, a =
      // 1 and angular 0, r2 = ln(1e14), about 32.2 bohr^2, so the shell is cut at about 5.7 bohr.
      reach = std::max(reach, r2);
    }
    shellRadius2_.push_back(reach);
  }
  hasBasis_ = true;
  Restamp();
  DropDerived();
  if (hasOrbitals_) BuildWeightedOrbitals();
}

bool QuantumGrid::SetOrbitals(int32_t orbitalsPerSpin, int32_t spins, std::span<const double> coefficients,
                              std::span<const double> occupancies) {
  // Clearing before the checks means that a refused call leaves the grid without orbitals, not
  // with the earlier ones.
  ClearOrbitals();
  const int32_t b = BasisCount();
  if (!hasBasis_ || b <= 0 || orbitalsPerSpin <= 0 || (spins != 1 && spins != 2) || orbitalsPerSpin > b)
    return false;
  // Longer inputs are accepted and the surplus is ignored. The size_t cast comes first so that the
  // product is formed in the wide type.
  if (coefficients.size() < size_t(spins) * orbitalsPerSpin * b ||
      occupancies.size() < size_t(spins) * orbitalsPerSpin)
    return false;
  orbitalsPerSpin_ = orbitalsPerSpin;
  spins_ = spins;
  coefficients_.assign(coefficients.begin(), coefficients.begin() + size_t(spins) * orbitalsPerSpin * b);
  occupancies_.assign(occupancies.begin(), occupancies.begin() + size_t(spins) * orbitalsPerSpin);
  hasOrbitals_ = true;
  BuildWeightedOrbitals();
  return true;
}

void QuantumGrid::ClearSystem() {
  ClearOrbitals();
  atoms_.clear();
  hasSystem_ = false;
  Restamp();
}

void QuantumGrid::ClearBasis() {
  ClearOrbitals();
  layout_ = {};
  shellRadius2_.clear();
  hasBasis_ = false;
  Restamp();
}

// The stamp stays as it is: cached basis values do not depend on the orbitals and remain usable
// for the next set.
void QuantumGrid::ClearOrbitals() {
  hasOrbitals_ = false;
  orbitalsPerSpin_ = spins_ = 0;
  coefficients_.clear();
  occupancies_.clear();
  weightedAlpha_.clear();
  weightedBeta_.clear();
  occupiedAlpha_ = occupiedBeta_ = 0;
  DropDerived();
}

void QuantumGrid::DropDerived() {
  // Taken by this method itself, so it must not be called with derivedMutex_ already held; the
  // mutex is not recursive.
  std::lock_guard<std::mutex> lock(derivedMutex_);
  densitiesBuilt_.store(false, std::memory_order_release);
  densityAlpha_.clear();
  densityBeta_.clear();
  pairsBuilt_.store(false, std::memory_order_release);
  pairs_.clear();
  bondProductsBuilt_.store(false, std::memory_order_release);
  bondProductAlpha_.clear();
  bondProductBeta_.clear();
}

void QuantumGrid::BuildWeightedOrbitals() {
  const int32_t b = BasisCount(), n = orbitalsPerSpin_;
  weightedAlpha_.clear();
  weightedBeta_.clear();
  auto add = [&](std::vector<double>& to, const double* vector, double weight) {
    // Empty orbitals are left out altogether, so rows in the weighted vectors no longer match
    // orbital numbers; OrbitalVector therefore reads coefficients_ instead.
    if (weight <= 1e-12) return;
    const double w = std::sqrt(weight);
    for (int32_t m = 0; m < b; ++m) to.push_back(w * vector[m]);
  };
  for (int32_t k = 0; k < n; ++k) {
    // Beta occupations arrive negated, so only the magnitude counts.
    const double v = std::abs(occupancies_[k]);
    const double* c = &coefficients_[size_t(k) * b];
    if (spins_ == 2) {
      add(weightedAlpha_, c, v);
    } else {
      // A closed-shell record: up to one electron of each spin per orbital.
      const double beta = std::max(v - 1.0, 0.0);
      add(weightedAlpha_, c, v - beta);
      add(weightedBeta_, c, beta);
    }
  }
  if (spins_ == 2)
    for (int32_t k = 0; k < n; ++k) add(weightedBeta_, &coefficients_[size_t(n + k) * b], std::abs(occupancies_[n + k]));
  // The number of kept orbitals follows from the length, as each adds exactly b values; max avoids
  // a division by 0 with no basis.
  occupiedAlpha_ = static_cast<int32_t>(weightedAlpha_.size() / std::max(b, 1));
  occupiedBeta_ = static_cast<int32_t>(weightedBeta_.size() / std::max(b, 1));
}

void QuantumGrid::BuildDensityMatricesLocked() const {
  // A relaxed load is enough because the caller holds derivedMutex_, which already orders this
  // read after the builder's writes.
  if (densitiesBuilt_.load(std::memory_order_relaxed)) return;
  const int32_t b = BasisCount();
  auto density = [b](const std::vector<double>& w, int32_t occupied) {
    std::vector<double> d(size_t(b) * b, 0.0);
    for (int32_t k = 0; k < occupied; ++k) {
      const double* c = &w[size_t(k) * b];
      // The square root of the occupation is already in c, so the plain outer product adds
      // occupation times c_i c_j.
      for (int32_t i = 0; i < b; ++i)
        for (int32_t j = 0; j < b; ++j) d[size_t(i) * b + j] += c[i] * c[j];
    }
    return d;
  };
  densityAlpha_ = density(weightedAlpha_, occupiedAlpha_);
  densityBeta_ = density(weightedBeta_, occupiedBeta_);
  densitiesBuilt_.store(true, std::memory_order_release);
}

void QuantumGrid::EnsureDensityMatrices() const {
  // The acquire load pairs with the release store at the end of the build: a thread that sees true
  // also sees the finished matrices and can skip the lock.
  if (densitiesBuilt_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(derivedMutex_);
  BuildDensityMatricesLocked();
}

// Turns the total density matrix into a list of Gaussian charge clouds, one per surviving pair of
// primitives, so that Potential needs no basis function or matrix at each point.
void QuantumGrid::EnsurePotentialPairs() const {
  if (pairsBuilt_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(derivedMutex_);
  // Another thread may have finished the list while this one waited for the lock.
  if (pairsBuilt_.load(std::memory_order_relaxed)) return;
  std::vector<PrimitivePair> pairs;
  const int32_t b = BasisCount();
  // The Locked form is required here; EnsureDensityMatrices would try to take the mutex this
  // thread already holds.
  if (b > 0 && hasOrbitals_) BuildDensityMatricesLocked();
  if (b == 0 || densityAlpha_.empty()) {
    pairs_.clear();
    // An empty list counts as built, so later calls return at once and the potential is that of
    // the nuclei alone.
    pairsBuilt_.store(true, std::memory_order_release);
    return;
  }
  const auto& shells = layout_.shells;
  HermiteAxis ex, ey, ez;
  for (size_t sa = 0; sa < shells.size(); ++sa) {
    // Starting at sa visits each unordered shell pair once; the factor 2 below stands for the
    // mirrored block, as density and products are symmetric. A shell with itself is one full block
    // and keeps factor 1.
    for (size_t sb = sa; sb < shells.size(); ++sb) {
      const ContractedShell& A = shells[sa];
      const ContractedShell& B = shells[sb];
      const double* ra = atoms_[A.atom].position;
      const double* rb = atoms_[B.atom].position;
      const double ab2 = (ra[0] - rb[0]) * (ra[0] - rb[0]) + (ra[1] - rb[1]) * (ra[1] - rb[1]) +
                         (ra[2] - rb[2]) * (ra[2] - rb[2]);
      const int32_t na = protocol::wire::ShellComponents(A.angular, A.pure);
      const int32_t nb = protocol::wire::ShellComponents(B.angular, B.pure);
      // The total density block of the two shells (twice for distinct shells).
      std::vector<double> block(size_t(na) * nb);
      double largest = 0;
      for (int32_t i = 0; i < na; ++i)
        for (int32_t j = 0; j < nb; ++j) {
          size_t m = size_t(A.firstFunction + i) * b + (B.firstFunction + j);
          double v = (densityAlpha_[m] + densityBeta_[m]) * (sa == sb ? 1.0 : 2.0);
          block[size_t(i) * nb + j] = v;
          largest = std::max(largest, std::abs(v));
        }
      if (largest < 1e-14) continue;
      const int32_t l = A.angular + B.angular;
      for (size_t ka = 0; ka < A.exponents.size(); ++ka) {
        for (size_t kb = 0; kb < B.exponents.size(); ++kb) {
          const double a = A.exponents[ka], bb = B.exponents[kb], p = a + bb;
          // The product of two Gaussians is one Gaussian, shrunk by the distance of the centres:
          // with a = bb = 1 and 2 bohr between them the factor is exp(-1/2 * 4) = exp(-2), about
          // 0.135.
          const double k = std::exp(-a * bb / p * ab2) * A.coefficients[ka] * B.coefficients[kb];
          // Estimates the size of the pair's share with the same 2 pi / p that Potential applies,
          // and skips the costly expansion where it is negligible.
          if (std::abs(k) * largest * 2 * std::numbers::pi / p < 1e-15) continue;
          PrimitivePair pair;
          pair.p = p;
          // The centre lies on the line between the atoms, nearer to the tighter primitive: with a
          // = 3 and bb = 1 it is a quarter of the way from A to B.
          for (int x = 0; x < 3; ++x) pair.centre[x] = (a * ra[x] + bb * rb[x]) / p;
          pair.angular = l;
          ex.Build(A.angular, B.angular, p, pair.centre[0] - ra[0], pair.centre[0] - rb[0]);
          ey.Build(A.angular, B.angular, p, pair.centre[1] - ra[1], pair.centre[1] - rb[1]);
          ez.Build(A.angular, B.angular, p, pair.centre[2] - ra[2], pair.centre[2] - rb[2]);
          // The full cube is stored for simple indexing, although Potential reads only entries
          // with t + u + v <= l.
          pair.hermite.assign(size_t(l + 1) * (l + 1) * (l + 1), 0.0);
          for (int32_t i = 0; i < na; ++i) {
            const BasisFunction& fa = layout_.functions[A.firstFunction + i];
            for (int32_t j = 0; j < nb; ++j) {
              const double d = block[size_t(i) * nb + j] * k;
              if (d == 0) continue;
              const BasisFunction& fb = layout_.functions[B.firstFunction + j];
              // Each function is a sum of Cartesian terms, so each pair of terms factors into one
              // expansion per axis; all function pairs of the two shells accumulate into the same
              // cube.
              for (const auto& ta : fa.terms)
                for (const auto& tb : fb.terms) {
                  const double f = d * ta.factor * tb.factor;
                  const auto* exs = ex.e[ta.powers[0]][tb.powers[0]];
                  const auto* eys = ey.e[ta.powers[1]][tb.powers[1]];
                  const auto* ezs = ez.e[ta.powers[2]][tb.powers[2]];
                  const int tx = ta.powers[0] + tb.powers[0], ty = ta.powers[1] + tb.powers[1],
                            tz = ta.powers[2] + tb.powers[2];
                  for (int t = 0; t <= tx; ++t)
                    for (int u = 0; u <= ty; ++u)
                      for (int v = 0; v <= tz; ++v)
                        pair.hermite[HermiteIndex(t, u, v, l)] += f * exs[t] * eys[u] * ezs[v];
                }
            }
          }
          pairs.push_back(std::move(pair));
        }
      }
    }
  }
  pairs_ = std::move(pairs);
  // Set only after the list is in place, since other threads read pairs_ without the lock once
  // they see this flag.
  pairsBuilt_.store(true, std::memory_order_release);
}

// Takes r in bohr. Nuclei count as point charges, and the electrons come from the pairs by the
// McMurchie-Davidson recursion.
double QuantumGrid::Potential(const double r[3]) const {
  EnsurePotentialPairs();
  double nuclear = 0;
  for (const GridAtom& a : atoms_) {
    if (a.charge == 0) continue;
    const double dx = r[0] - a.position[0], dy = r[1] - a.position[1], dz = r[2] - a.position[2];
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < 1e-10) continue;  // on a nucleus: its own charge is left out
    nuclear += a.charge / d;
  }
  // R^n_tuv, n from the top down: r[n][t][u][v].
  constexpr int L = kMaxPairAngular;
  // One table per thread, reused for each pair and never cleared: a pair with angular l writes and
  // reads only entries with n + t + u + v <= l, so leftovers of a larger pair are not seen.
  thread_local double R[L + 1][L + 1][L + 1][L + 1];
  double boys[L + 1];
  double electronic = 0;
  for (const PrimitivePair& pp : pairs_) {
    const double x = pp.centre[0] - r[0], y = pp.centre[1] - r[1], z = pp.centre[2] - r[2];
    const int l = pp.angular;
    const double t = pp.p * (x * x + y * y + z * z);
    BoysFunction(l, t, boys);
    double factor = 1;
    for (int n = 0; n <= l; ++n) {
      // The starting values are R^n_000 = (-2p)^n F_n(t), so the factor runs 1, -2p, 4p^2 and so
      // on.
      R[n][0][0][0] = factor * boys[n];
      factor *= -2 * pp.p;
    }
    // Level n is made from level n + 1 only, hence the downward order. For l = 2, R^1_100 = x
    // R^2_000 comes first, and then R^0_200 = x R^1_100 + R^1_000.
    for (int n = l - 1; n >= 0; --n) {
      const int top = l - n;
      for (int tt = 0; tt <= top; ++tt)
        for (int uu = 0; uu <= top - tt; ++uu)
          for (int vv = 0; vv <= top - tt - uu; ++vv) {
            if (tt + uu + vv == 0) continue;
            double v;
            if (tt > 0) {
              v = x * R[n + 1][tt - 1][uu][vv];
              if (tt > 1) v += (tt - 1) * R[n + 1][tt - 2][uu][vv];
            } else if (uu > 0) {
              v = y * R[n + 1][tt][uu - 1][vv];
              if (uu > 1) v += (uu - 1) * R[n + 1][tt][uu - 2][vv];
            } else {
              v = z * R[n + 1][tt][uu][vv - 1];
              if (vv > 1) v += (vv - 1) * R[n + 1][tt][uu][vv - 2];
            }
            R[n][tt][uu][vv] = v;
          }
    }
    double sum = 0;
    for (int tt = 0; tt <= l; ++tt)
      for (int uu = 0; uu <= l - tt; ++uu)
        for (int vv = 0; vv <= l - tt - uu; ++vv) sum += pp.hermite[HermiteIndex(tt, uu, vv, l)] * R[0][tt][uu][vv];
    electronic += 2 * std::numbers::pi / pp.p * sum;
  }
  // The pairs hold electron density as a positive number; the electron's negative charge enters
  // through this minus sign.
  return nuclear - electronic;
}

void QuantumGrid::BasisValues(const double r[3], BasisAtPoint& at) const {
  const auto& shells = layout_.shells;
  // resize does not clear old values; that is fine because the loop writes the range of every
  // shell, with zeros for those out of reach.
  at.phi.resize(BasisCount());
  at.nonzero.clear();
  double* values = at.phi.data();
  for (size_t s = 0; s < shells.size(); ++s) {
    const ContractedShell& shell = shells[s];
    const double* c = atoms_[shell.atom].position;
    const double x = r[0] - c[0], y = r[1] - c[1], z = r[2] - c[2];
    const double r2 = x * x + y * y + z * z;
    const int32_t count = protocol::wire::ShellComponents(shell.angular, shell.pure);
    if (r2 > shellRadius2_[s]) {
      std::fill(values + shell.firstFunction, values + shell.firstFunction + count, 0.0);
      continue;
    }
    // The contracted exponential part is common to all components of the shell, so it is summed
    // once and multiplied by each angular polynomial.
    double radial = 0;
    for (size_t k = 0; k < shell.exponents.size(); ++k) {
      // Beyond 750 the exponential is 0 to the last bit (and its
      // underflow is slow): the term adds nothing.
      const double e = shell.exponents[k] * r2;
      if (e > 750) continue;
      radial += shell.coefficients[k] * std::exp(-e);
    }
    // The tables end at the third power; a basis with higher angular momentum needs them longer.
    double px[4] = {1, x, x * x, x * x * x}, py[4] = {1, y, y * y, y * y * y}, pz[4] = {1, z, z * z, z * z * z};
    for (int32_t i = 0; i < count; ++i) {
      const BasisFunction& f = layout_.functions[shell.firstFunction + i];
      double a = 0;
      for (const auto& t : f.terms) a += t.factor * px[t.powers[0]] * py[t.powers[1]] * pz[t.powers[2]];
      values[shell.firstFunction + i] = a * radial;
    }
  }
  // The functions that are not 0 here, in order: the sums below skip the
  // others (whose terms add nothing).
  for (int32_t m = 0, b = BasisCount(); m < b; ++m)
    if (values[m] != 0) at.nonzero.push_back(m);
}

const double* QuantumGrid::OrbitalVector(int32_t orbital) const {
  if (!hasOrbitals_ || orbital == 0) return nullptr;
  const int32_t k = std::abs(orbital);
  if (k > orbitalsPerSpin_) return nullptr;
  int32_t spin = orbital < 0 ? 1 : 0;
  if (spin == 1 && spins_ < 2) spin = 0;  // a closed-shell record: beta orbitals are the alpha ones
  // Alpha rows come first, then beta rows. With two spins and 5 orbitals each, orbital -3 is row 5
  // + 3 - 1 = 7, counted from 0. The pointer goes into coefficients_ and lasts only until the
  // orbitals change.
  return &coefficients_[(size_t(spin) * orbitalsPerSpin_ + k - 1) * BasisCount()];
}

// The scratch belongs to the caller, so a loop over points reuses its buffers; it must not be
// shared between threads.
double QuantumGrid::ValueAtBohr(const double r[3], int32_t kind, int32_t orbital, BasisAtPoint& scratch) const {
  if (!hasOrbitals_) return 0;
  if (kind == kElectrostaticPotential) return Potential(r);
  BasisValues(r, scratch);
  return ValueFromBasis(scratch, kind, orbital);
}

double QuantumGrid::ValueFromBasis(const BasisAtPoint& at, int32_t kind, int32_t orbital) const {
  const int32_t b = BasisCount();
  const double* phi = at.phi.data();
  const int32_t* nonzero = at.nonzero.data();
  const size_t count = at.nonzero.size();
  // The sum over the basis of c phi, in the order of the functions.
  auto dot = [&](const double* c) {
    double v = 0;
    for (size_t i = 0; i < count; ++i) v += c[nonzero[i]] * phi[nonzero[i]];
    return v;
  };
  // Costs one dot product per occupied orbital over the functions that reach the point, with no
  // need for the density matrix.
  auto sumSquares = [&](const std::vector<double>& w, int32_t occupied) {
    double s = 0;
    for (int32_t k = 0; k < occupied; ++k) {
      const double v = dot(&w[size_t(k) * b]);
      s += v * v;
    }
    return s;
  };
  switch (kind) {
    case kTotalDensity: return sumSquares(weightedAlpha_, occupiedAlpha_) + sumSquares(weightedBeta_, occupiedBeta_);
    case kSpinDensity: return sumSquares(weightedAlpha_, occupiedAlpha_) - sumSquares(weightedBeta_, occupiedBeta_);
    case kOrbitalValue:
    case kOrbitalSquared: {
      const double* c = OrbitalVector(orbital);
      if (!c) return 0;
      const double v = dot(c);
      // The square carries no occupation, so it works for empty orbitals as well.
      return kind == kOrbitalValue ? v : v * v;
    }
  }
  return 0;
}

double QuantumGrid::Evaluate(const double point[3], int32_t kind, int32_t orbital) const {
  const double r[3] = {point[0] * kBohrPerAngstrom, point[1] * kBohrPerAngstrom, point[2] * kBohrPerAngstrom};
  if (!hasOrbitals_) return 0;
  if (kind == kElectrostaticPotential) return Potential(r);
  // The basis values of the last point asked for on this thread, under the
  // positions and basis they were computed with.
  struct LastPoint {
    uint64_t stamp = 0;
    double r[3]{};
    BasisAtPoint at;
  };
  // All grids used on a thread share this one entry; stamps are unique in the process, so one grid
  // cannot pick up another's values.
  thread_local LastPoint last;
  // The same bits only: a point given as -0 is not taken for +0.
  if (last.stamp != stamp_ || std::memcmp(last.r, r, sizeof last.r) != 0) {
    // Marks the entry invalid while it is rewritten: if BasisValues throws on an allocation,
    // half-filled values are not taken for good ones later.
    last.stamp = 0;
    BasisValues(r, last.at);
    std::copy(r, r + 3, last.r);
    last.stamp = stamp_;
  }
  return ValueFromBasis(last.at, kind, orbital);
}

void QuantumGrid::Densities(const double point[3], double* alpha, double* beta) const {
  *alpha = *beta = 0;
  if (!hasOrbitals_) return;
  // The second call finds the basis values of the first still cached. A total of 3 and a spin
  // density of 1 give alpha 2 and beta 1.
  double total = Evaluate(point, kTotalDensity, 0), spin = Evaluate(point, kSpinDensity, 0);
  *alpha = 0.5 * (total + spin);
  *beta = 0.5 * (total - spin);
}

namespace {

// Runs rows 0..rows-1 on the grid threads; `row` answers nothing; stops early
// when `progress` says so (asked on the calling thread as rows finish).
bool RunRows(int32_t rows, int64_t pointsPerRow, const std::function<void(int32_t)>& row, const RowProgress& progress) {
  // Grants one thread per 256 points up to GridThreads(), so work below 512 points stays on the
  // calling thread, where starting others would not pay.
  const int32_t threads = static_cast<int32_t>(
      std::min<int64_t>(GridThreads(), std::max<int64_t>(1, int64_t(rows) * pointsPerRow / 256)));
  // next hands out rows and done counts finished ones; they differ because rows end out of order.
  // Rows run concurrently, so a row may write only to its own part of the output.
  std::atomic<int32_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  auto work = [&] {
    for (int32_t i; !stop && (i = next++) < rows;) {
      row(i);
      ++done;
    }
  };
  if (threads <= 1) {
    for (int32_t i = 0; i < rows; ++i) {
      row(i);
      if (progress && !progress(i + 1)) return false;
    }
    return true;
  }
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is one of the number.
  for (int32_t t = 1; t < threads; ++t) pool.emplace_back(work);
  // The calling thread works too, and reports between its rows.
  int32_t reported = 0;
  for (int32_t i; !stop && (i = next++) < rows;) {
    row(i);
    ++done;
    // Other threads may have finished several rows since the last report, so the reported count
    // can jump, for instance from 3 to 7.
    int32_t d = done;
    if (progress && d != reported) {
      reported = d;
      // Rows already under way are still completed; stop only keeps new ones from being taken.
      if (!progress(d)) stop = true;
    }
  }
  for (auto& t : pool) t.join();
  // The last rows may have finished on other threads after the caller's last report, so the full
  // count is reported here once. A refusal at this point still makes the answer false.
  if (!stop && progress && reported != rows && !progress(rows)) stop = true;
  return !stop;
}

}  // namespace

bool QuantumGrid::EvaluateList(const double* points, int32_t count, int32_t kind, int32_t orbital, double* out) const {
  if (count < 0 || (count > 0 && (!points || !out))) return false;
  constexpr int32_t kChunk = 64;
  // Rounds up so that a remainder gets its own chunk: 130 points make 3 chunks of 64, 64 and 2.
  const int32_t chunks = (count + kChunk - 1) / kChunk;
  return RunRows(chunks, kChunk, [&](int32_t c) {
    BasisAtPoint scratch;
    for (int32_t i = c * kChunk; i < std::min(count, (c + 1) * kChunk); ++i) {
      const double r[3] = {points[3 * i] * kBohrPerAngstrom, points[3 * i + 1] * kBohrPerAngstrom,
                           points[3 * i + 2] * kBohrPerAngstrom};
      out[i] = ValueAtBohr(r, kind, orbital, scratch);
    }
  }, {});
}

bool QuantumGrid::EvaluateSheet(const double origin[3], const double stepA[3], const double stepB[3], int32_t nA,
                                int32_t nB, int32_t kind, int32_t orbital, double* out,
                                const RowProgress& progress) const {
  // The product is formed in 64 bits; an empty sheet is valid even without an output buffer.
  if (nA < 0 || nB < 0 || (int64_t(nA) * nB > 0 && !out)) return false;
  return RunRows(nB, nA, [&](int32_t bRow) {
    BasisAtPoint scratch;
    for (int32_t a = 0; a < nA; ++a) {
      double r[3];
      // Each point is computed from its indices and not by adding steps, so rounding does not
      // build up along a row and the result does not depend on which thread takes it.
      for (int x = 0; x < 3; ++x) r[x] = (origin[x] + a * stepA[x] + bRow * stepB[x]) * kBohrPerAngstrom;
      out[size_t(bRow) * nA + a] = ValueAtBohr(r, kind, orbital, scratch);
    }
  }, progress);
}

std::vector<double> QuantumGrid::Overlap() const {
  const int32_t b = BasisCount();
  std::vector<double> s(size_t(b) * b, 0.0);
  const auto& shells = layout_.shells;
  HermiteAxis ex, ey, ez;
  // Visits both orders of each shell pair, so the whole matrix is filled without a mirroring step.
  for (const ContractedShell& A : shells)
    for (const ContractedShell& B : shells) {
      const double* ra = atoms_[A.atom].position;
      const double* rb = atoms_[B.atom].position;
      double ab2 = 0;
      for (int x = 0; x < 3; ++x) ab2 += (ra[x] - rb[x]) * (ra[x] - rb[x]);
      const int32_t na = protocol::wire::ShellComponents(A.angular, A.pure);
      const int32_t nb = protocol::wire::ShellComponents(B.angular, B.pure);
      for (size_t ka = 0; ka < A.exponents.size(); ++ka)
        for (size_t kb = 0; kb < B.exponents.size(); ++kb) {
          const double a = A.exponents[ka], bb = B.exponents[kb], p = a + bb;
          // Integrated over all space, only the t = 0 Hermite term survives, and each axis gives
          // sqrt(pi / p); the three together are the power 1.5.
          const double k = std::exp(-a * bb / p * ab2) * A.coefficients[ka] * B.coefficients[kb] *
                           std::pow(std::numbers::pi / p, 1.5);
          double P[3];
          for (int x = 0; x < 3; ++x) P[x] = (a * ra[x] + bb * rb[x]) / p;
          ex.Build(A.angular, B.angular, p, P[0] - ra[0], P[0] - rb[0]);
          ey.Build(A.angular, B.angular, p, P[1] - ra[1], P[1] - rb[1]);
          ez.Build(A.angular, B.angular, p, P[2] - ra[2], P[2] - rb[2]);
          for (int32_t i = 0; i < na; ++i)
            for (int32_t j = 0; j < nb; ++j) {
              const BasisFunction& fa = layout_.functions[A.firstFunction + i];
              const BasisFunction& fb = layout_.functions[B.firstFunction + j];
              double v = 0;
              for (const auto& ta : fa.terms)
                for (const auto& tb : fb.terms)
                  v += ta.factor * tb.factor * ex.e[ta.powers[0]][tb.powers[0]][0] *
                       ey.e[ta.powers[1]][tb.powers[1]][0] * ez.e[ta.powers[2]][tb.powers[2]][0];
              s[size_t(A.firstFunction + i) * b + (B.firstFunction + j)] += k * v;
            }
        }
    }
  return s;
}

void QuantumGrid::EnsureBondProducts() const {
  if (bondProductsBuilt_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(derivedMutex_);
  if (bondProductsBuilt_.load(std::memory_order_relaxed)) return;
  BuildDensityMatricesLocked();
  const int32_t b = BasisCount();
  // Runs with derivedMutex_ held, which works because Overlap takes no lock.
  const std::vector<double> s = Overlap();
  // The products P S of each spin's density with the overlap.
  auto ps = [&](const std::vector<double>& d) {
    std::vector<double> out(size_t(b) * b, 0.0);
    for (int32_t i = 0; i < b; ++i)
      for (int32_t k = 0; k < b; ++k) {
        const double v = d[size_t(i) * b + k];
        if (v == 0) continue;
        // With j innermost the loop walks along rows of both matrices, which keeps memory access
        // sequential.
        for (int32_t j = 0; j < b; ++j) out[size_t(i) * b + j] += v * s[size_t(k) * b + j];
      }
    return out;
  };
  bondProductAlpha_ = ps(densityAlpha_);
  bondProductBeta_ = ps(densityBeta_);
  bondProductsBuilt_.store(true, std::memory_order_release);
}

double QuantumGrid::BondOrder(int32_t first, int32_t second) const {
  if (!hasOrbitals_ || first < 1 || second < 1 || size_t(first) > atoms_.size() || size_t(second) > atoms_.size() ||
      first == second)
    return 0;
  // The products are made when the first bond order is asked for and kept
  // for the others of the same orbitals.
  EnsureBondProducts();
  const int32_t b = BasisCount();
  const std::vector<double>& pa = bondProductAlpha_;
  const std::vector<double>& pb = bondProductBeta_;
  // B_AB = 2 sum over mu on A, nu on B of (Pa S)_mu,nu (Pa S)_nu,mu + the same for beta.
  double order = 0;
  for (const BasisFunction& f : layout_.functions) {
    // Atoms count from 1 in the arguments but from 0 in the basis functions.
    if (f.atom != first - 1) continue;
    // The function's index is its distance from the start of the vector, so the loops must bind by
    // reference; a copy would have no place in it.
    const int32_t mu = static_cast<int32_t>(&f - layout_.functions.data());
    for (const BasisFunction& g : layout_.functions) {
      if (g.atom != second - 1) continue;
      const int32_t nu = static_cast<int32_t>(&g - layout_.functions.data());
      order += pa[size_t(mu) * b + nu] * pa[size_t(nu) * b + mu] + pb[size_t(mu) * b + nu] * pb[size_t(nu) * b + mu];
    }
  }
  // For two identical s functions sharing one doubly occupied bonding orbital, each off-diagonal P
  // S element is 1/2 per spin; alpha and beta then give 1/4 + 1/4, and doubling yields a bond
  // order of 1.
  return 2 * order;
}

}  // namespace tvqmart
