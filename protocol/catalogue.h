// The catalogue of the computations: one row per method with everything the
// workbench and the computation server must agree on, and for each kind of
// run the blocks the server sends back, in order. Both sides read it: the
// workbench chooses the server, writes the job and reads the results by it;
// the server reads the job, makes the method's energy model and streams the
// results by it. The server's factories of the energy models are keyed by
// a row's `model`; the workbench sees only the data.
//
// Adding a semi-empirical method: its row in kMethods (number, name, server,
// parameter files, what it offers, the model that computes it) and, on the
// server, that model (docs/computations.md).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "protocol/wire/option_records.h"

namespace engine::catalogue {

using wire::CalculationType;

// The calculation methods, as the calculation-method item numbers them.
inline constexpr int32_t kMechanics = 0;
inline constexpr int32_t kSemiEmpirical = 1;
inline constexpr int32_t kAbInitio = 2;
inline constexpr int32_t kDensityFunctional = 3;

// A computation server program: the names it is started by (a link to
// quelmar-engine in the program folder) on this machine and on a remote
// host, and the numbered strings that hold those names for the workbench.
struct Server {
  const char* local;
  const char* remote;
  int32_t localText;
  int32_t remoteText;
  int32_t calculationMethod;
};

// One parameter file of a semi-empirical method in the parameter folder:
// `entries` entries of `lines` lines of an index and `values` numbers. The
// pair file instead holds lines of two atomic numbers and two values up to
// its end, at most `entries` of them, sent apart as four doubles each.
struct ParameterFile {
  int32_t nameText;  // numbered string of the file name
  int32_t values;
  int32_t lines;
  int32_t entries;
  bool pairs = false;

  // The bytes of the file's values in the parameter block (0 for the pair file).
  int64_t ValueBytes() const { return pairs ? 0 : int64_t(values) * lines * entries * 8; }
};

// Bit sets over calculation types and configuration-interaction kinds.
constexpr uint32_t Bit(CalculationType t) {
  const auto n = static_cast<uint32_t>(t);
  return n < 32 ? 1u << n : 0;
}
inline constexpr uint32_t kEveryRun =
    Bit(CalculationType::SinglePoint) | Bit(CalculationType::Optimization) | Bit(CalculationType::Vibrations) |
    Bit(CalculationType::TransitionStateEigenvector) | Bit(CalculationType::TransitionStateSynchronous) |
    Bit(CalculationType::MolecularDynamics) | Bit(CalculationType::LangevinDynamics) |
    Bit(CalculationType::MonteCarlo);
inline constexpr uint32_t kSinglePointOnly = Bit(CalculationType::SinglePoint);
// Molecular mechanics searches no transition states.
inline constexpr uint32_t kMechanicsRuns =
    kEveryRun & ~(Bit(CalculationType::TransitionStateEigenvector) | Bit(CalculationType::TransitionStateSynchronous));

// Bohr per Å, as the gradients of the methods whose tables are in bohr travel.
inline constexpr double kBohrPerAngstrom = 1.889726;

// What a method computes.
struct MethodOffers {
  // Energy gradients: the spin results and gradients of quantum runs, and
  // every run that moves atoms or needs a Hessian.
  bool gradient = true;
  // Molecular orbitals (every quantum method).
  bool orbitals = false;
  // Bit k: configuration interaction of kind k (word list of
  // `configuration-interaction`; kind 1 gives the electronic transitions).
  uint32_t ciKinds = 0;
  // Bit t: runs of calculation type t.
  uint32_t runs = kEveryRun;
  // The energy the method reports is a heat of formation.
  bool heatOfFormation = false;
  // The method's atom gradients travel per bohr: the server divides them by
  // kBohrPerAngstrom, the workbench multiplies them back to per Å.
  bool gradientPerBohr = false;
};

// One method. Molecular mechanics has a row for Orvel+ (force field 0) and
// one for every other force field; each semi-empirical method its own row.
struct MethodRow {
  int32_t calculationMethod;
  // The semi-empirical method (25042) of a semi-empirical row; the force
  // field of the Orvel+ row; -1 for the rows that stand for any.
  int32_t variant;
  // The method's name in the server's messages ("AM1", "extended Hueckel").
  const char* name;
  const Server* server;
  std::span<const ParameterFile> files;
  MethodOffers offers;
  // The energy model the server makes for it; empty when the server
  // computes the method not yet (its jobs are refused by the method's name).
  const char* model;
};

// Every server and every method.
std::span<const Server> Servers();
std::span<const MethodRow> Methods();

// The row of a method: the semi-empirical method for method 1, the force
// field for method 0 (the other argument is not read). Nullptr for a
// number the catalogue does not hold.
const MethodRow* FindMethod(int32_t calculationMethod, int32_t semiEmpiricalMethod, int32_t forceField = 0);
// The row of a job as the server knows it: the semi-empirical method the
// parameters were sent for; under molecular mechanics the first row of the
// server (both share one model).
const MethodRow* FindServedMethod(const Server& server, int32_t semiEmpiricalMethod);
// The server a program is started as (its local or remote name).
const Server* FindServer(const std::string& name);
// The name of a row's server (a remote host's or this machine's).
const char* ServerName(const MethodRow& row, bool remote);

// The questions the menus and the runs ask of a method.
bool Offers(const MethodRow& row, CalculationType run);
bool OffersConfigurationInteraction(const MethodRow& row, int32_t ciKind);
// The name of a run for messages and reports ("single point", "vibrations").
const char* RunName(CalculationType run);
// Why a method does not offer a run, naming both; empty when it does.
std::string WhyNotOffered(const MethodRow& row, CalculationType run);

// The semi-empirical parameter files of method 0-11 (empty outside), and the
// value bytes of its parameter block (pairs apart; -1 outside).
std::span<const ParameterFile> SemiEmpiricalFiles(int32_t method);
int64_t SemiEmpiricalValueBytes(int32_t method);
bool SemiEmpiricalHasPairs(int32_t method);
inline constexpr int32_t kSemiEmpiricalMethods = 12;
inline constexpr int32_t kMaxPairs = 1000000;

// ---- The blocks of each run ---------------------------------------------------------------------

// The blocks the server sends back (all data messages, type 10, unless
// stated):
enum class Block : uint8_t {
  Results,       // the 424-byte results record
  Coordinates,   // three doubles per atom, in messages of 682 atoms
  Velocities,    // the same
  Gradients,     // the same, negated
  Charges,       // one double per atom, type 20
  Spins,         // the spin populations, then the coupling values: two blocks like the charges
  Orbitals,      // the orbital count, then the orbital block in pieces
  Transitions,   // the transition count, then 112-byte rows in pieces
  Modes,         // the mode count, the 56-byte rows, then the displacements
  Coefficients,  // the orbital coefficients, b x b doubles per spin, in pieces
};

// When a block of a run goes.
enum class When : uint8_t {
  Always,
  Gradient,      // the method computes gradients
  Transitions,   // a configuration interaction of kind 1 was asked for
  Coefficients,  // the quantum options ask for the coefficients (`runControlWord`)
};

struct StreamBlock {
  Block block;
  When when = When::Always;
};

// The blocks of a run: those of each reported step, repeated until a
// results record says the run has finished when `loop` is set (else sent
// once), then the tail.
struct RunStream {
  std::span<const StreamBlock> step;
  bool loop = false;
  std::span<const StreamBlock> tail;
};

// The stream of a run of `type` under `calculationMethod`. Quantum runs
// read two words of the quantum options: a vibration run begins with the
// energy at the geometry when `vibrationControl1` is set, and eigenvector
// following with `tsControl2` clear takes a first look (the energy and the
// modes at the geometry) instead of searching.
const RunStream& StreamOf(int32_t calculationMethod, CalculationType type,
                          const wire::QuantumOptionRecord* quantum);
// Whether a block of the stream goes for this method and these options.
bool Sends(const StreamBlock& block, const MethodRow& row, const wire::QuantumOptionRecord* quantum);

}  // namespace engine::catalogue
