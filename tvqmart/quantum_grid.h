// The grid module's state and evaluators: a copy of the quantum system, its
// basis (in the shared basis-function order), its orbitals and occupations,
// and the values in space of the five function kinds:
//   0 electrostatic potential of the nuclei and the electrons, hartree per e
//   1 total (electron) density, e / bohr^3
//   2 orbital value, bohr^(-3/2)
//   3 orbital squared, e / bohr^3
//   4 spin density (alpha less beta), e / bohr^3
// Points are given in angstrom. Orbitals count from 1; a beta orbital is
// given negated.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "protocol/wire/basis_functions.h"

namespace tvqmart {

inline constexpr double kBohrPerAngstrom = 1.889725985;

enum FunctionKind : int32_t {
  kElectrostaticPotential = 0,
  kTotalDensity = 1,
  kOrbitalValue = 2,
  kOrbitalSquared = 3,
  kSpinDensity = 4,
};

struct GridAtom {
  int32_t atomicNumber = 0;
  double charge = 0;      // nuclear charge seen by the potential (0 for a ghost)
  double position[3]{};   // bohr
};

// What the sheet loops report between rows; answering false stops them.
using RowProgress = std::function<bool(int32_t rowsDone)>;

class QuantumGrid {
 public:
  QuantumGrid();
  QuantumGrid(const QuantumGrid&) = delete;
  QuantumGrid& operator=(const QuantumGrid&) = delete;

  // ---- State ----
  void SetSystem(std::vector<GridAtom> atoms, bool uhf, int32_t calculationMethod);
  // The basis of the system; the atoms' indices in the layout are those of
  // SetSystem. Clears the orbitals when the count changes.
  void SetBasis(protocol::wire::BasisLayout layout);
  // Marks the ghosts of an ab initio system (no nuclear charge).
  void SetGhost(int32_t atom, bool ghost);
  // Coefficients [spin][orbital][function] and occupations (beta negated);
  // answers false (and keeps nothing) when the sizes disagree with the basis.
  bool SetOrbitals(int32_t orbitalsPerSpin, int32_t spins, std::span<const double> coefficients,
                   std::span<const double> occupancies);
  void ClearSystem();
  void ClearBasis();
  void ClearOrbitals();
  bool HasSystem() const { return hasSystem_; }
  bool HasBasis() const { return hasBasis_; }
  bool HasOrbitals() const { return hasOrbitals_; }
  int32_t BasisCount() const { return hasBasis_ ? layout_.Count() : 0; }
  const std::vector<GridAtom>& Atoms() const { return atoms_; }
  int32_t CalculationMethod() const { return calculationMethod_; }

  // ---- Values ----
  // One value at a point in angstrom; 0 for an unknown kind or orbital.
  // The basis functions' values at the last point asked for are kept (per
  // thread), so asking for every orbital at one point computes them once.
  double Evaluate(const double point[3], int32_t kind, int32_t orbital) const;
  // Values at `count` points (x, y, z in angstrom each), threaded.
  bool EvaluateList(const double* points, int32_t count, int32_t kind, int32_t orbital, double* out) const;
  // nA x nB values at origin + a stepA + b stepB, at out[b nA + a]; threaded
  // over rows; `progress` (may be empty) is asked between rows. False when
  // stopped or when the arguments are unusable.
  bool EvaluateSheet(const double origin[3], const double stepA[3], const double stepB[3], int32_t nA, int32_t nB,
                     int32_t kind, int32_t orbital, double* out, const RowProgress& progress = {}) const;
  // The alpha and beta densities at a point.
  void Densities(const double point[3], double* alpha, double* beta) const;
  // The Mayer bond index of two atoms (from 1); 0 without orbitals.
  double BondOrder(int32_t first, int32_t second) const;

  // The overlap matrix of the basis (row-major), for tests and bond orders.
  std::vector<double> Overlap() const;

  // What the module derives from the orbitals only when it is first asked
  // for (and keeps until the orbitals, the basis or the charges change):
  // the density matrices (for the potential and bond orders), the
  // primitive pairs of the potential, the products of the densities with
  // the overlap (bond orders). For tests.
  bool DensityMatricesBuilt() const { return densitiesBuilt_.load(std::memory_order_acquire); }
  bool PotentialPairsBuilt() const { return pairsBuilt_.load(std::memory_order_acquire); }
  bool BondProductsBuilt() const { return bondProductsBuilt_.load(std::memory_order_acquire); }

 private:
  // One pair of primitives of two shells with the density contracted into
  // its Hermite expansion: the electrons' potential at C is
  // 2 pi / p * sum_tuv d_tuv R_tuv(p, P - C).
  struct PrimitivePair {
    double p = 0;
    double centre[3]{};
    int32_t angular = 0;          // la + lb
    std::vector<double> hermite;  // (l+1)^3 entries
  };
  // The basis functions at one point and the indices of those not 0 there,
  // in order.
  struct BasisAtPoint {
    std::vector<double> phi;
    std::vector<int32_t> nonzero;
  };
  // The occupied orbitals weighted by their occupations (made with the
  // orbitals: the densities and spin densities in space read them).
  void BuildWeightedOrbitals();
  // The derived values, each built by whichever thread asks first, under
  // the one lock; the Locked form is called with the lock held.
  void BuildDensityMatricesLocked() const;
  void EnsureDensityMatrices() const;
  void EnsurePotentialPairs() const;
  void EnsureBondProducts() const;
  void DropDerived();
  // A new stamp for the positions and basis the basis values depend on.
  void Restamp();
  // All basis functions at one point (bohr).
  void BasisValues(const double r[3], BasisAtPoint& at) const;
  double Potential(const double r[3]) const;
  double ValueAtBohr(const double r[3], int32_t kind, int32_t orbital, BasisAtPoint& scratch) const;
  // A density, spin density or orbital kind from the basis values at a point.
  double ValueFromBasis(const BasisAtPoint& at, int32_t kind, int32_t orbital) const;
  // The orbital's coefficient vector, or null.
  const double* OrbitalVector(int32_t orbital) const;

  bool hasSystem_ = false, hasBasis_ = false, hasOrbitals_ = false;
  bool uhf_ = false;
  int32_t calculationMethod_ = 0;
  std::vector<GridAtom> atoms_;
  protocol::wire::BasisLayout layout_;
  std::vector<double> shellRadius2_;  // beyond it a shell's values are negligible
  int32_t orbitalsPerSpin_ = 0, spins_ = 0;
  std::vector<double> coefficients_;
  std::vector<double> occupancies_;
  // Occupied orbitals weighted by the square root of their occupation, per
  // spin: density = sum of squares.
  std::vector<double> weightedAlpha_, weightedBeta_;
  int32_t occupiedAlpha_ = 0, occupiedBeta_ = 0;
  mutable std::mutex derivedMutex_;
  mutable std::atomic<bool> densitiesBuilt_{false}, pairsBuilt_{false}, bondProductsBuilt_{false};
  mutable std::vector<double> densityAlpha_, densityBeta_;  // b x b
  mutable std::vector<PrimitivePair> pairs_;
  mutable std::vector<double> bondProductAlpha_, bondProductBeta_;  // P S, b x b
  // Names the positions and basis in force; the per-thread basis values of
  // the last point are reused only under the same stamp.
  uint64_t stamp_ = 0;
};

// The threads a sheet uses.
int32_t GridThreads();

}  // namespace tvqmart
