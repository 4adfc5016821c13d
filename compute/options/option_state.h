// The computation options as program-wide state: the four option records
// the computation server is sent, the method choices beside them, and the
// command-language variables bound to their fields, with the checks that
// refuse a value which does not go with the others.
//
// Assignments from scripts and dialogs pass through the variables (their
// change handlers check, store and announce); the settings readers store
// straight into the records, unchecked, as the values were saved.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/wire/option_records.h"
#include "compute/compute_namespace.h"

namespace compute {

// What one run is handed: the option records and the method as the options
// hold them when its command starts, with the words the command sets for
// its own run (a vibration's, a transition-state search's, a Monte Carlo
// run's step counts). The run sends this record and reads its results by it;
// the options themselves take back only the seed the run continues with.
struct RunOptions {
  protocol::wire::MechanicsRunRecord run;
  protocol::wire::QuantumOptionRecord quantum;
  protocol::wire::AbInitioOptionRecord abInitio;
  protocol::wire::ForceFieldOptionRecord forceField;
  // 0 molecular mechanics, 1 semi-empirical, 2 ab initio, 3 density functional.
  int32_t calculationMethod = 0;
  // The semi-empirical method: the number of its catalogue row.
  int32_t semiEmpiricalMethod = 0;
};

// The semi-empirical methods the options hold values of their own for, by
// number (the Setup > Semi-empirical dialog has a button for each of them).
inline constexpr int32_t kSemiEmpiricalMethodLimit = 16;

// The weights of the sigma-sigma and pi-pi parts of the p-p overlaps.
struct OverlapWeightPair {
  double sigma = 1;
  double pi = 1;
};
// The overlap weights of every method whose catalogue row has its own: the
// row's defaults ({1, 1} for the others).
std::array<OverlapWeightPair, kSemiEmpiricalMethodLimit> DefaultOverlapWeights();

// The options: what every run starts from, and what is kept beside.
struct OptionState : RunOptions {
  int32_t engineRestartNeeded = 0;
  // The overlap weights of each semi-empirical method whose catalogue row
  // has its own, by number; the quantum record holds those of the method in
  // use.
  using OverlapWeights = OverlapWeightPair;
  std::array<OverlapWeights, kSemiEmpiricalMethodLimit> overlapWeights = DefaultOverlapWeights();
  char integralPath[128] = {};
  // Which plot the next quantum run computes: a contour map or a 3-D grid
  // (at most one; the quantum record's plotRequested follows the last switch).
  int32_t contourPlotRequested = 0;
  int32_t gridPlotRequested = 0;
  // The four user colours: "red green blue" (0-255) as assigned, and whether
  // a script set it this session (only those are written back to the settings).
  char userColors[4][32] = {"255 255 255", "255 255 0", "255 255 255", "255 255 255"};
  bool userColorAssigned[4] = {};
};

inline constexpr int32_t kMethodMechanics = 0;
inline constexpr int32_t kMethodSemiEmpirical = 1;
inline constexpr int32_t kMethodAbInitio = 2;
inline constexpr int32_t kMethodDensityFunctional = 3;
inline constexpr int32_t kOptimizerNewtonRaphson = 3;

OptionState& Options();

// False for a semi-empirical method the computation server has no energy
// model for (its name then in `name`); assigning it is refused with 17902.
bool IsSemiEmpiricalMethodComputed(int32_t method, std::string* name);

// False for a kind of configuration interaction (the list of
// `configuration-interaction`: 1 singles, 2 microstates) that no method of the computation server computes;
// assigning it is refused with 17903.
bool IsConfigurationInteractionComputed(int32_t kind);

// Raises the refusal of options the server would not compute as asked, before
// anything is sent: a configuration interaction the method does not offer
// beyond singles (17903), an exchange and correlation pair the catalogue's
// functionals do not compute (17906: one that splits a paired form).
void RefuseUncomputedOptions(const RunOptions& options);

// The options as they stand, for a run.
RunOptions TakeRunOptions();
// Fills the dielectric and 1-4 fields of the force-field record from the
// current set of force field `kind` (0 Orvel+, 1-5 the others; nothing for
// the rest).
void FillForceFieldRecord(protocol::wire::ForceFieldOptionRecord* record, int32_t kind);
// The catalogue row of a run's method: what it offers (the runs, orbitals,
// configuration interaction), its server and its parameter files. The
// current force field chooses between the rows of molecular mechanics;
// nullptr for a number the catalogue does not hold.
const protocol::catalogue::MethodRow* FindMethodRow(const RunOptions& options);
// The rows of the semi-empirical methods with overlap weights of their own
// (of the numbers the options keep values for).
std::vector<const protocol::catalogue::MethodRow*> RowsWithOverlapWeights();
// The row of a semi-empirical method, nullptr for a number the catalogue
// does not hold.
const protocol::catalogue::MethodRow* SemiEmpiricalRow(int32_t method);
// The method's word in the command language: the semi-empirical method's,
// else the calculation method's (its word in the calculation-method list).
std::string MethodWord(int32_t calculationMethod, int32_t semiEmpiricalMethod);

// The setters of the print levels and cut-offs (the file readers, the
// dialogs and the water box use them): each stores and announces only a
// change. A print level outside 0..9 raises 15408 and keeps the old one.
void SetMechanicsPrintLevel(int32_t level);
void SetQuantumPrintLevel(int32_t level);
void SetCutoffType(int32_t type);
// The periodic box's edges (0 0 0: none) and the periodic-boundaries switch,
// each announced when it changes; no check.
void SetPeriodicBox(const double box[3], bool periodic);
void SetInnerCutoff(double distance);
void SetOuterCutoff(double distance);

// The method caption of the status bar: the force field (or its parameter
// set) under molecular mechanics, the semi-empirical method's status text
// (its row's, else its word), "Ab Initio" or "Density Functional"; and its
// writing
// into the bar's third part, which every change of method or force field
// does.
std::string MethodStatusText();
void UpdateMethodStatusText();

// Copies the overlap weights of the semi-empirical method in use (where its
// row has its own) into the quantum record; settings read back at start-up
// store the method without its handler and call this once they are in.
void TakeMethodOverlapWeights();

// Registers every option variable, the run-settings role of the molecule
// files and the settings readers and writers of "Compute" and "AbInitio".
void RegisterOptionVariables();
// The read-only listings of what a run sends (engine-system-data,
// mechanics-info-a, mechanics-info-b).
void RegisterOptionListings();
// The records back to their start values and the role to its stand-in.
void ResetOptionState();

}  // namespace compute
