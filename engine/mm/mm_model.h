// The molecular-mechanics energy model: the atoms of a job with their types,
// the parameter tables of the force field and the force-field options become an
// OpenMM system, whose energy (per term) and gradient the drivers ask for.
//
// The model refuses a system it cannot compute before any run: atoms without a
// type, bonds, bends and torsions without parameters (each named with its atoms
// and types), overlapping atoms, options out of range.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/mm/parameter_file.h"

namespace OpenMM {
class Context;
class Integrator;
}  // namespace OpenMM

namespace engine::mm {

struct MmAtom {
  int32_t atomicNumber = 0;
  int32_t type = 0;  // type index of the parameter file, 0 untyped
  double charge = 0;
  std::array<double, 3> position{0, 0, 0};  // Å
  double mass = 0;                           // 0: the type's mass
  std::vector<int32_t> neighbours;          // atom indexes (0-based)
  // The bond order to each neighbour (1 single, 2 double, 3 triple, 4
  // aromatic), beside `neighbours`; empty or 0 when not known.
  std::vector<int32_t> bondOrders;
  bool fixed = false;
};

enum class CutoffKind : int32_t { None = 0, Switched = 1, Shifted = 2 };

inline constexpr int32_t kAllComponents = 0x3F;
// The component bits of a run record: none of the six set means that no
// choice was made, and every component is included.
inline int32_t ComponentsOfRunFlags(int32_t flags) { return (flags & kAllComponents) == 0 ? kAllComponents : flags; }

struct MmOptions {
  bool distanceDependentDielectric = false;
  double inverseDielectricScale = 1.0;
  double vdw14Scale = 0.5;
  double electrostatic14Scale = 0.5;
  CutoffKind cutoff = CutoffKind::None;
  double innerCutoff = 10;
  double outerCutoff = 14;
  bool periodic = false;
  std::array<double, 3> box{0, 0, 0};  // Å
  int32_t orvelElectrostatics = 2;     // 0, 1 bond dipoles, 2 atomic charges, 3 none
  // The energy components included, as the run record's component bits:
  // 0x1 stretch, 0x2 bend, 0x4 torsion, 0x8 van der Waals, 0x10
  // electrostatic, 0x20 hydrogen bond. Restraints are always included.
  int32_t components = kAllComponents;
  int32_t threads = 0;                 // OpenMM CPU threads, 0 all cores
  // The OpenMM platform: the double-precision reference one for small systems
  // (where exact gradients matter more than speed: Hessians, convergence), the
  // mixed-precision CPU one for large systems.
  enum class Platform : int32_t { Automatic, Reference, Cpu } platform = Platform::Automatic;
  // The non-bonded pairs (and so every term) by OpenMM's forces instead of
  // our own kernels: the same energies, slower; for comparisons.
  bool openMmPairs = false;
};

// Systems up to this many atoms compute on the reference platform by default.
inline constexpr int32_t kReferencePlatformAtoms = 1000;
// Systems up to this many atoms without a cut-off have their non-bonded pairs
// computed pair by pair, all of them, by our own kernel of small systems
// (every force field's forms); larger ones of the force fields other than
// Orvel+ by our pair kernel, every pair in its vector lanes.
inline constexpr int32_t kAllPairsAtoms = kReferencePlatformAtoms;

enum class RestraintKind : int32_t { Tether = 0, Distance = 1, Angle = 2, Torsion = 3 };

struct MmRestraint {
  RestraintKind kind = RestraintKind::Distance;
  std::array<int32_t, 4> atoms{0, 0, 0, 0};
  double forceConstant = 0;                 // kcal/mol per Å² or rad²
  std::array<double, 3> target{0, 0, 0};    // tether point (Å), or the target in [0] (Å or rad)
};

// The energy terms, in the order of the results record, then the restraints.
enum class Term : int32_t {
  Stretch = 0,
  Bend = 1,
  Torsion = 2,
  VanDerWaals = 3,
  HydrogenBond = 4,
  Electrostatic = 5,
  Restraint = 6,
};
inline constexpr int kTermCount = 7;
// The OpenMM force group of the force that holds every non-bonded pair term
// at once, for totals; the system holds each pair term on its own as well,
// for the energies by term.
inline constexpr int kCombinedPairGroup = kTermCount;
using TermEnergies = std::array<double, kTermCount>;

class MmModel {
 public:
  ~MmModel();
  MmModel(const MmModel&) = delete;
  MmModel& operator=(const MmModel&) = delete;

  // Builds the model; on refusal answers null and says why in `error`.
  static std::unique_ptr<MmModel> Build(const ParameterFile& parameters, const std::vector<MmAtom>& atoms,
                                        const MmOptions& options, const std::vector<MmRestraint>& restraints,
                                        std::string* error);

  // The model of the server's last job when this job differs from it only
  // in its coordinates (atoms, types, charges, bonds, the parameter file,
  // the options and the restraints the same), at this job's positions; else
  // a model built anew and kept for the next job. The answer computes
  // exactly as a new model would. Null, with the reason in `error`, on
  // refusal; `reused` says whether the kept model was taken.
  static std::shared_ptr<MmModel> BuildOrReuse(const std::shared_ptr<const ParameterFile>& parameters,
                                               const std::vector<MmAtom>& atoms, const MmOptions& options,
                                               const std::vector<MmRestraint>& restraints, std::string* error,
                                               bool* reused = nullptr);

  // A model of its own over the same system (for evaluations on other threads).
  std::unique_ptr<MmModel> Clone(int32_t threads) const;

  int32_t atomCount() const;
  // Masses in amu, by atom.
  const std::vector<double>& masses() const;
  const std::vector<bool>& fixed() const;
  const std::vector<double>& charges() const;

  // Energy (kcal/mol) at `xyz` (Å, x y z per atom); with `gradient`, also
  // dE/dx (kcal/mol/Å); with `terms`, the energy of each term. Answers false
  // with a message when the energy or gradient is not finite.
  bool Evaluate(const std::vector<double>& xyz, double* energy, std::vector<double>* gradient, TermEnergies* terms,
                std::string* error);

  // The OpenMM system (for dynamics on OpenMM's own integrators and for tests).
  const void* system() const;

  // A context of its own over the system, on the model's platform, whose
  // integrator moves the atoms by the forces of the total energy (the
  // included terms, the pair terms at once). Null with the reason in `error`.
  std::unique_ptr<OpenMM::Context> NewContext(OpenMM::Integrator& integrator, std::string* error) const;
  // The force groups of the total energy.
  int totalGroups() const;
  // Whether OpenMM computes the non-bonded pairs (else our kernels compute
  // them beside it, and OpenMM holds the other terms only, or nothing).
  bool pairsOnOpenMm() const;
  // Whether evaluations take the non-bonded pairs (and, without restraints,
  // every term) from our own kernels of small systems without a cut-off.
  bool smallSystemKernels() const;
  // Whether evaluations ask OpenMM nothing (our kernels compute every term).
  bool evaluatesWithoutOpenMm() const;

 private:
  struct Impl;
  explicit MmModel(std::unique_ptr<Impl> impl);
  // Build over a parameter file that the model shares instead of copying.
  static std::unique_ptr<MmModel> BuildShared(const std::shared_ptr<const ParameterFile>& parameters,
                                              const std::vector<MmAtom>& atoms, const MmOptions& options,
                                              const std::vector<MmRestraint>& restraints, std::string* error);
  // Takes the positions of `atoms` (the same system) for a new job; false,
  // with the reason, when they cannot be computed.
  bool TakeNewPositions(const std::vector<MmAtom>& atoms, std::string* error);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::mm
