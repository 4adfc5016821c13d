// The catalogue of the computations: one row per method with everything the
// workbench and the computation server must agree on, and for each kind of
// run the blocks the server sends back, in order. Both sides read it: the
// workbench chooses the server, builds the method's word, its button, its
// options and its job, and reads the results by it; the server reads the
// job, makes the method's energy model and streams the results by it; the
// grid module builds the method's valence basis by it. The server's
// factories of the energy models are keyed by a row's `model`; the
// workbench sees only the data.
//
// Adding a semi-empirical method: its row in kBuiltInMethods (number, name,
// word, caption, server, parameter files, valence basis, what it offers, the
// model that computes it) and, on the server, that model
// (docs/computations.md).
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "protocol/wire/option_records.h"

namespace protocol::catalogue {

using wire::CalculationType;

// The calculation methods, as the calculation-method item numbers them.
inline constexpr int32_t kMechanics = 0;
inline constexpr int32_t kSemiEmpirical = 1;
inline constexpr int32_t kAbInitio = 2;
inline constexpr int32_t kDensityFunctional = 3;

// What the workbench sends a server once per connection: the compiled
// parameter file of the force field, the values of the semi-empirical
// parameter files, or the basis sets of the atoms.
enum class Parameters : uint8_t { ForceFieldFile, SemiEmpiricalFiles, BasisSets };

// What every method of one calculation method shares.
struct Family {
  int32_t calculationMethod;
  Parameters parameters;
  // A wave function: orbitals, the quantum options record in every job,
  // charges and spins from the electrons.
  bool quantum;
  // The ab initio options record travels with the job.
  bool abInitioOptions;
  // The exchange and correlation functionals choose the energy.
  bool functionals;
  // A potential-energy scan plots the binding energy (else the total energy).
  bool scansBindingEnergy;
};

// The family of a calculation method; nullptr for a number that is none.
const Family* FindFamily(int32_t calculationMethod);
// The questions the workbench and the server ask of a calculation method
// (false for a number that is none).
bool IsQuantum(int32_t calculationMethod);
bool TakesBasisSets(int32_t calculationMethod);
bool TakesSemiEmpiricalFiles(int32_t calculationMethod);
bool TakesAbInitioOptions(int32_t calculationMethod);
bool TakesFunctionals(int32_t calculationMethod);
bool ScansBindingEnergy(int32_t calculationMethod);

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
  // A self-consistent field: an unrestricted (UHF) form with its beta
  // orbitals, and convergence aids. Extended Hueckel diagonalises once.
  bool selfConsistent = true;
  // Its density and nuclei give an electrostatic potential to plot.
  bool potential = true;
};

// Where a semi-empirical method's values of one element (the element's
// entry of each of its files in turn, file after file) hold its Slater-type
// valence basis: the columns counted from 0, -1 where there is none. The
// grid module builds every atom's shells from them, as the server does:
//   an s shell of exponent zetaS (an element without one has no basis);
//   a p shell where zetaP is above 0, from the second period on;
//   a d shell where zetaD is above 0 (and the p shell is there), from the
//   third period on, or of the principal number of column principalD
//   (below 3: no basis); with a second exponent and the two coefficients
//   where zetaD2 is above 0 and coefficientD2 not 0.
// The principal number of the s and p shells is the element's own where
// column `principal` holds one (1 or more), else its period.
struct BasisColumns {
  int16_t zetaS = -1, zetaP = -1, zetaD = -1;
  int16_t principal = -1;
  int16_t principalD = -1, zetaD2 = -1, coefficientD1 = -1, coefficientD2 = -1;
  // The grid module knows the method's basis.
  bool Known() const { return zetaS >= 0; }
};

// A semi-empirical method's own weights of the sigma-sigma and pi-pi parts
// of the p-p overlaps: the items that hold them, their names in the
// settings and their defaults. The method in use has them in the quantum
// options record.
struct OverlapWeights {
  int32_t sigmaItem;
  int32_t piItem;
  const char* sigmaSetting;
  const char* piSetting;
  double sigma;
  double pi;
};

// The options a semi-empirical method takes beyond those of every method.
struct MethodOptions {
  // Extended Hueckel's own options (the Hueckel constant, its weighting,
  // d orbitals on Si-Cl, the scale of the classical/quantum interaction)
  // take the place of the SCF options.
  bool huckel = false;
  const OverlapWeights* overlapWeights = nullptr;
  // The "Add INDO Terms" switch: version 2 of the method (zandorVersion).
  bool indoTerms = false;
  // The force field whose atom types key the method's values, made current
  // with the method (-1: none; 1 is AMBER).
  int32_t typedWith = -1;
  // The kind of parameter set (the typing's numbering; 6: the ".abp" sets of
  // forcefield/semiempirical_files.h) whose current set gives the method's
  // values, sent in the layout of its files, instead of the files
  // themselves; -1: the files.
  int32_t parameterSets = -1;
};

// What the columns of a semi-empirical method's files hold
// (docs/semiempirical-parameters.md), as the dialog that edits an element's
// values names them: the NDDO form (USS ... ZS ZP ZD ALP EISOL EHEAT and
// the one-centre integrals; extended Hueckel and TNDO are shown so too),
// CNDO/INDO's one file, MINDO/3's two files, the ZINDO files with their
// d shells.
enum class ValueLayout : uint8_t { Nddo, Cndo, Mindo3, Zindo };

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
  // A semi-empirical method's word in the list of `semi-empirical-method`
  // (its place there is its number), its button in Setup > Semi-empirical,
  // and the text of the status bar's method pane (the word when null).
  const char* word = nullptr;
  const char* caption = nullptr;
  const char* status = nullptr;
  ValueLayout layout = ValueLayout::Nddo;
  BasisColumns basis{};
  MethodOptions options{};
};

// Every server and every method.
std::span<const Server> Servers();
const std::deque<MethodRow>& Methods();

// A method added to the catalogue while the program runs (a test's own),
// with its row copied in (the spans it holds must outlive it); false, and
// nothing added, for a row whose number the catalogue holds, or a
// semi-empirical row whose number is not the next after the last (the
// numbers are the places of the words in the list) or that has no word.
// RemoveMethod drops such a row again (the rows of the program stay).
// Neither may run while another thread reads the catalogue.
bool AddMethod(const MethodRow& row);
void RemoveMethod(int32_t calculationMethod, int32_t variant);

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

// The semi-empirical parameter files of a method (empty for a number the
// catalogue does not hold), and the value bytes of its parameter block
// (pairs apart; -1 for such a number).
std::span<const ParameterFile> SemiEmpiricalFiles(int32_t method);
int64_t SemiEmpiricalValueBytes(int32_t method);
bool SemiEmpiricalHasPairs(int32_t method);
inline constexpr int32_t kMaxPairs = 1000000;

// The values per element of a semi-empirical method's block (each file's
// values times its lines, the pair file apart), and the elements it holds
// (its files' entries); 0 for a number the catalogue does not hold.
int32_t SemiEmpiricalValuesPerElement(int32_t method);
int32_t SemiEmpiricalElements(int32_t method);

// The word list of `semi-empirical-method`: the rows' words in the order of
// their numbers, separated by blanks.
std::string SemiEmpiricalMethodWords();

// ---- The density functionals ------------------------------------------------------------------

// A functional of the exchange or the correlation list, as the
// exchange-functional and correlation-functional items name it; its place in
// its list is the number the options store and the job carries. The server
// computes it by its LibXC name (psi4's `x_functionals` and
// `c_functionals`), or, for a whole exchange-correlation functional, by
// psi4's own name of the whole.
struct Functional {
  const char* word;
  const char* libxc;
  // Names a whole exchange-correlation functional (the hybrids); the
  // correlation the options hold then does not count.
  const char* whole = nullptr;
  // One fitted exchange-correlation form: its exchange half goes with its
  // correlation half of the same word only (HCTH), computed as `whole`.
  bool pairedOnly = false;
};
std::span<const Functional> ExchangeFunctionals();
std::span<const Functional> CorrelationFunctionals();
// The word lists of the two items.
std::string ExchangeFunctionalWords();
std::string CorrelationFunctionalWords();
// The functionals of a pair of numbers, or why the pair is not computed
// (a number outside its list; one half of a paired form without the other).
// `exchange` and `correlation` are set when the answer is empty;
// `correlation` is nullptr for a hybrid (a whole functional that takes no
// correlation).
std::string ChooseFunctionals(int32_t exchangeNumber, int32_t correlationNumber, const Functional** exchange,
                              const Functional** correlation);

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

}  // namespace protocol::catalogue
