// The self-consistent field of the methods that neglect differential overlap
// (CNDO/2, INDO, MINDO/3): closed-shell (RHF) and unrestricted (UHF)
// iterations with DIIS or damping, a level shift, the convergence test, and
// what every such method reads off the converged densities (Mulliken charges,
// spin populations, the dipole, the orbitals in the shared order).
//
// A method supplies the Fock matrix of one spin from the densities and the
// electronic energy (FockBuilder); ZdoFock is the one they all use today: a
// core Hamiltonian, one-centre repulsion and exchange blocks per atom, and one
// two-centre repulsion gamma_AB per pair of atoms.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/semiempirical/extended_huckel.h"
#include "engine/semiempirical/quantum_system.h"

namespace engine::se {

// One atom's valence functions (s; or s px py pz; or those and the five d,
// from `first` on): their Slater exponents (bohr^-1) and one-centre
// two-electron integrals (eV).
struct ZdoAtom {
  int32_t first = 0, functions = 1;
  int32_t shell = 1;  // principal quantum number
  double zetaS = 0, zetaP = 0, zetaD = 0;
  // The d functions may lie in another shell (3d beside 4s 4p: `shellD`, 0
  // for `shell`) and be two Slater functions, coefD1 exp(-zetaD r) +
  // coefD2 exp(-zetaD2 r).
  int32_t shellD = 0;
  double zetaD2 = 0, coefD1 = 1, coefD2 = 0;
  double core = 0;  // core charge
  // Coulomb J(u, v) = (uu|vv) and exchange K(u, v) = (uv|uv).
  double j[9][9] = {}, k[9][9] = {};
  // <s|x|px> in the length unit the method measures positions in, and the
  // radial integral <p| r |d> (the angles give the rest).
  double dipoleLength = 0, pdDipoleLength = 0;

  // (ab|cd) over the atom's own functions.
  double OneCentre(int a, int b, int c, int d) const {
    if (a == b && c == d) return j[a][c];
    if (a != b && ((a == c && b == d) || (a == d && b == c))) return k[a][b];
    return 0;
  }
};

// Fills in the valence shell of an atom of element `z` with these exponents
// (no p functions when `zetaP` is 0, no d functions when `zetaD` is 0), its
// functions from `*count` on, which moves past them; the dipole lengths in
// bohr. The shell's principal quantum number is `shell`, or the period's
// when that is 0.
void PlaceValenceShell(int32_t z, double zetaS, double zetaP, int32_t* count, ZdoAtom* atom, int32_t shell = 0,
                       double zetaD = 0);

// The one-centre integrals of an atom from the Slater-Condon F0, and the
// raw G1(s,p) and F2(p,p) (0 for CNDO): Coulomb and exchange over s, px, py,
// pz; the d functions, where the atom has them, in the CNDO form (every
// Coulomb integral F0, no exchange between different functions).
void SetOneCentreIntegrals(double f0, double g1, double f2, ZdoAtom* atom);

// The overlaps of two atoms' valence functions along their axis, `distance`
// bohr long.
AxisOverlaps ValenceAxisOverlaps(const ZdoAtom& a, const ZdoAtom& b, double distance);

// The distance (bohr) from atom `a` to atom `b` at `bohr` and the unit
// vector along it; an error text naming both when they lie on one another.
std::string SeparationOf(const std::vector<Vec3>& bohr, size_t a, size_t b, double* distance, Vec3* unit);

// What the iterations need of a method, in eV.
class FockBuilder {
 public:
  virtual ~FockBuilder() = default;
  // The Fock matrix of one spin from the total density and that spin's own.
  virtual Eigen::MatrixXd Fock(const Eigen::MatrixXd& total, const Eigen::MatrixXd& own) const = 0;
  // The electronic energy of the densities and their Fock matrices.
  virtual double ElectronicEnergy(const Eigen::MatrixXd& total, const Eigen::MatrixXd& alpha,
                                  const Eigen::MatrixXd& beta, const Eigen::MatrixXd& fockAlpha,
                                  const Eigen::MatrixXd& fockBeta) const = 0;
};

// F = h + the one-centre blocks + gamma times the other atoms' populations on
// the diagonal - gamma times the own-spin density off the atom. `gamma` is
// one value per pair of atoms (atoms x atoms), or one per pair of functions
// (functions x functions) for a method whose two-centre repulsion depends on
// the shells; the two agree when every atom has one function.
class ZdoFock : public FockBuilder {
 public:
  ZdoFock(Eigen::MatrixXd core, Eigen::MatrixXd gamma, std::vector<ZdoAtom> atoms)
      : h_(std::move(core)), gamma_(std::move(gamma)), atoms_(std::move(atoms)) {}
  Eigen::MatrixXd Fock(const Eigen::MatrixXd& total, const Eigen::MatrixXd& own) const override;
  double ElectronicEnergy(const Eigen::MatrixXd& total, const Eigen::MatrixXd& alpha, const Eigen::MatrixXd& beta,
                          const Eigen::MatrixXd& fockAlpha, const Eigen::MatrixXd& fockBeta) const override;

 private:
  Eigen::MatrixXd h_, gamma_;
  std::vector<ZdoAtom> atoms_;
};

struct ScfOptions {
  int32_t electrons = 0, alpha = 0, beta = 0;
  bool unrestricted = false;
  bool accelerate = true;  // DIIS; without it the density is damped while the energy rises
  double levelShift = 0;   // eV
  double tolerance = 0;    // change of the energy between iterations, eV
  int32_t iterations = 1;
};

// The electron counts and SCF settings of `system` over `functions` basis
// functions, the record's convergence limit (kcal/mol) turned into eV with the
// method's own `kcalPerEv`. Answers an empty text, or why the system cannot be
// computed (electron count or spin, or more electrons than orbitals).
std::string PrepareScf(const QuantumSystem& system, int32_t functions, double kcalPerEv, ScfOptions* options);

struct ScfSolution {
  std::string error;  // empty when converged
  double energy = 0;  // electronic, eV
  Eigen::MatrixXd alpha, beta;          // densities
  Eigen::MatrixXd fockAlpha, fockBeta;  // Fock matrices of those densities
  Eigen::MatrixXd orbitalsAlpha, orbitalsBeta;  // their eigenvectors, columns
  Eigen::VectorXd energiesAlpha, energiesBeta;  // and eigenvalues, eV
};

// Iterates from the neutral atoms, each atom's electrons spread evenly over
// its functions, to self-consistency. A run that does not converge, or whose
// energy is not a number, answers the error and nothing else.
ScfSolution SolveScf(const FockBuilder& builder, const std::vector<ZdoAtom>& atoms, int32_t functions,
                     const ScfOptions& options);

// Mulliken charges, spin populations (UHF only) and the dipole (positions in
// the method's length unit; `debyePerUnit` turns charge times length into
// debye) into `result`.
void FillPopulations(const std::vector<ZdoAtom>& atoms, const std::vector<Vec3>& positions, double debyePerUnit,
                     const ScfSolution& solution, bool unrestricted, QuantumResult* result);

// What multiplies gamma_AB in the energy, whose slope in R_AB it weighs in
// the gradient: P_AA P_BB - Z_B P_AA - Z_A P_BB less the squares of the
// spin densities between the two atoms.
double GammaWeight(const ZdoAtom& a, const ZdoAtom& b, const ScfSolution& solution);

// The orbitals, per spin, in the shared layout.
void FillOrbitals(const ScfSolution& solution, const ScfOptions& options, int32_t functions, Orbitals* orbitals);

}  // namespace engine::se
