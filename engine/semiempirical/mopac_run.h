// The NDDO methods (MNDO, AM1, PM3, MNDO/d) computed by MOPAC: one process per
// evaluation in a private folder, started with an argument vector (never a
// shell), given the workbench's parameters through its external-parameter
// input, its results read from its auxiliary output.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/semiempirical/quantum_system.h"
#include "engine/semiempirical/se_parameters.h"
#include "engine/semiempirical/zdo.h"

namespace engine::se {

// The MOPAC program: $QUELMAR_MOPAC when set, else "mopac" on the PATH.
std::string MopacProgram();

// The input MOPAC reads for one evaluation: its keywords and geometry, and
// the external-parameter text of the system's elements. Public for tests.
struct MopacInput {
  std::string job;         // the .mop file
  std::string parameters;  // the EXTERNAL= file
};
MopacInput MakeMopacInput(const MethodParameters& parameters, const QuantumSystem& system,
                          const std::vector<Vec3>& positions);

// A geometry optimisation that MOPAC runs with its own optimiser: the
// optimiser's keyword (empty for MOPAC's default quasi-Newton minimiser), the
// gradient norm at which it stops (kcal/(mol Å), over the moving atoms'
// coordinates), its largest number of cycles, and which atoms move.
struct MopacOptimisation {
  std::string optimiser;
  double gradientNorm = 1.0;
  int32_t cycles = 200;
  std::vector<bool> moving;
  // MOPAC also gives the results at the last point (the atoms' gradients,
  // charges and every orbital); only whole when every atom moves, as MOPAC
  // gives the gradients of the coordinates it moves.
  bool results = false;
};
MopacInput MakeMopacOptimisationInput(const MethodParameters& parameters, const QuantumSystem& system,
                                      const std::vector<Vec3>& positions, const MopacOptimisation& optimisation);

// One point of MOPAC's optimisation as its auxiliary output gives it while
// it runs: the geometry, its heat of formation and the gradient's norm.
struct MopacCycle {
  std::vector<Vec3> positions;
  double heatOfFormation = 0;
  double gradientNorm = 0;
};
// Reads the complete points of `aux` (of `atoms` atoms) from its start,
// appending them to `cycles`; answers how many characters they took, so that
// the rest can be read again when more has been written.
size_t ReadMopacCycles(std::string_view aux, size_t atoms, std::vector<MopacCycle>* cycles);

// Runs MOPAC's optimisation from `positions`, handing each point to `point`
// as MOPAC writes it. Answers the last geometry it reached (empty, with
// `why`, when MOPAC failed or was stopped), and in `results` those of MOPAC's
// evaluation there when the optimisation asked for them (left as they were
// when MOPAC did not come to that evaluation).
std::vector<Vec3> RunMopacOptimisation(const MethodParameters& parameters, const QuantumSystem& system,
                                       const std::vector<Vec3>& positions, const MopacOptimisation& optimisation,
                                       const std::function<bool()>& stop,
                                       const std::function<void(const MopacCycle&)>& point, std::string* why,
                                       QuantumResult* results = nullptr);

// MOPAC's keyword of a uniform electric field of `field` atomic units
// (the force on a unit positive charge, as QuantumSystem::field): FIELD in
// V/Å, whose components MOPAC takes the other way round (with a positive one
// the dipole turns against it and the energy of a dipole along it rises).
// Empty without a field.
std::string MopacFieldKeyword(const Vec3& field);

// The electronic energy and the core-core repulsion (eV) of the last
// evaluation MOPAC's printout `out` gives them for (its DISP keyword prints
// them; with a field the cores' part of it is in the repulsion); false when
// it gives none.
bool ReadMopacEnergyTerms(const std::string& out, double* electronic, double* coreCore);

// The window of a singles CI whose configurations are chosen by energy:
// the occupied orbitals within `maxEnergy` eV below the lowest empty one
// and the empty ones within `maxEnergy` above the highest occupied one,
// which hold every single excitation whose orbital gap is at most
// `maxEnergy` (MOPAC takes every excitation of a window). Every orbital for
// a `maxEnergy` of 0; a count of 0 where no gap is that small.
CiWindow MopacEnergyWindow(const Orbitals& orbitals, double maxEnergy);

// The input of a single point with MOPAC's configuration interaction over
// every microstate (its C.I.=(n,m)) of the `occupied` highest doubly
// occupied and the `unoccupied` lowest empty orbitals, its energy that of
// state `root` (ROOT=, from 1, of the ground state's spin).
MopacInput MakeMopacMicrostateInput(const MethodParameters& parameters, const QuantumSystem& system,
                                    const std::vector<Vec3>& positions, int32_t occupied, int32_t unoccupied,
                                    int32_t root);

// The results of MOPAC's auxiliary output; `error` says what went wrong
// (MOPAC's own message when it gave one).
QuantumResult ReadMopacOutput(const std::string& aux, const std::string& out, const MethodParameters& parameters,
                              const QuantumSystem& system);

// Runs MOPAC once. `stop` is asked while it runs; when it answers true the
// process is ended and the result says so. With a window of `ci` whose
// counts are both above 0 it also computes the singly excited states of the
// closed-shell ground state (MopacSinglesCi), over the window of
// MopacEnergyWindow when `ci` gives a largest excitation energy; with
// `ci.microstates` the results are instead those of MOPAC's configuration
// interaction over the microstates of the window (MakeMopacMicrostateInput),
// the window cut to the orbitals the ground state has.
QuantumResult RunMopac(const MethodParameters& parameters, const QuantumSystem& system,
                       const std::vector<Vec3>& positions, const std::function<bool()>& stop,
                       const CiWindow& ci = {});

// Singles CI through MOPAC: its keywords CIS and C.I.=(n,m) over the
// `occupied` highest doubly occupied and `unoccupied` lowest empty orbitals
// (cut to those the system has), MECI for the table of states, NOSYM (the
// symmetry labels of many states take MOPAC far longer than the CI).
//
// MOPAC prints, per state, its energy above the SCF ground state (eV), its
// spin and, as "POLARIZATION", the squares of the components of the
// transition dipole from the ground state (e^2 Å^2; nothing where they are
// all below its printed digits). The squares lose the components' relative
// signs, so the same job runs twice more on the atoms turned by
// `kMopacCiTurns`: the squares in the turned frames give the products of the
// components, whose signs fix the dipole's direction (its overall sign is
// free). Degenerate states may come out mixed differently in each frame;
// for those the frames give the sum of the products over the set, whose
// principal axes are dipoles of the set (any mixture of degenerate states is
// as good as MOPAC's own). Public for tests.
struct MopacCiState {
  double energy = 0;  // eV above the SCF ground state
  int32_t spin = 0;   // S: 0 singlet, 1 triplet, 2 quintet
  Vec3 squares{0, 0, 0};
  bool root = false;  // the state MOPAC follows: the ground state
};
// The turns of the second and third jobs: their positions are turn * positions.
extern const std::array<std::array<Vec3, 3>, 2> kMopacCiTurns;
// The input of the three jobs over `occupied` and `unoccupied` orbitals
// (both at least 1 and no more than the system has).
MopacInput MakeMopacCiInput(const MethodParameters& parameters, const QuantumSystem& system,
                            const std::vector<Vec3>& positions, int32_t occupied, int32_t unoccupied);
// The tables of states of MOPAC's printout `out`, one per job, in order.
std::vector<std::vector<MopacCiState>> ReadMopacCiStates(const std::string& out);
// The excited states (energies, spins, transition dipoles in debye and
// oscillator strengths) from the tables of the three jobs; empty, with the
// reason, when they do not fix them.
std::string MopacExcitedStates(const std::vector<std::vector<MopacCiState>>& tables,
                               std::vector<ExcitedState>* excited);

// MINDO/3 as MOPAC 7 (Debian mopac7-bin) computes it: the reference the
// server's own MINDO/3 (mindo3.h) is checked against in the tests; the server
// does not run it. One process per evaluation in a private folder, its input
// from FOR005 and its printout on its standard output. MOPAC 7 takes no
// external MINDO/3 parameters: it computes with its own (Bingham, Dewar and
// Lo, J. Am. Chem. Soc. 97, 1285 (1975)); the workbench's values give only the
// atoms' heats for the binding energy.
//
// MOPAC 7 reads the geometry as internal coordinates and computes in the
// frame they define (atom 1 at the origin, atom 2 on +x, atom 3 in the xy
// plane), printing the 3N-6 gradients of that frame. The run therefore orders
// the atoms so that the first three are not on a line, sends their internal
// coordinates, checks the coordinates MOPAC 7 prints against the frame, and
// completes the six missing gradients from the vanishing total force and
// torque before turning them back into the workbench's axes.

// The MOPAC 7 program: $QUELMAR_MOPAC7 when set, else Debian's
// /usr/lib/mopac7/mopac7.
std::string Mopac7Program();

// The input of one MINDO/3 evaluation and the frame it puts the atoms in.
// `error` is set when the atoms cannot be given to MOPAC 7 (a linear chain of
// more than two atoms, two atoms in one place). Public for tests.
struct Mopac7Input {
  std::string error;
  std::string job;
  std::vector<size_t> order;     // MOPAC 7's atom k is the system's atom order[k]
  std::vector<Vec3> frame;       // positions in MOPAC 7's frame, in its order (Å)
  std::array<Vec3, 3> axes{};    // the frame's axes in the workbench's axes
};
Mopac7Input MakeMopac7Input(const QuantumSystem& system, const std::vector<Vec3>& positions);

// The results of MOPAC 7's printout `out` for `input`.
QuantumResult ReadMopac7Output(const std::string& out, const Mopac7Input& input, const MethodParameters& parameters,
                               const QuantumSystem& system);

// Runs MOPAC 7 once (MINDO/3); `stop` as for RunMopac.
QuantumResult RunMopac7(const MethodParameters& parameters, const QuantumSystem& system,
                        const std::vector<Vec3>& positions, const std::function<bool()>& stop);

}  // namespace engine::se
