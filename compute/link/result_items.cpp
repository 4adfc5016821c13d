/*
 * Takes a results record from a finished step into the computation state and makes its fields
 * readable as command-language items. Registration builds a table that ties item numbers to
 * addresses inside the state's one results record, so a new record is copied over the old one in
 * place and the items answer the new values at once. The two Take functions store the record, mark
 * results as delivered, notify the items, carry the server's seed into the run options and write
 * the status and log texts. Registration has to come first: until then the table is empty and
 * lookups find nothing.
 */
#include "compute/link/result_items.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/log_file.h"
#include "command/registry_settings.h"
#include "command/state_variable_table.h"
#include "compute/compute_state.h"
#include "compute/link/engine_link.h"
#include "compute/quantum/quantum_results.h"
#include "compute/status_report.h"
#include "core/error_frames.h"
#include "core/numbered_text.h"
#include "core/value_buffer.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"
#include "protocol/catalogue.h"

namespace compute {

namespace {

using protocol::wire::CalculationType;
namespace wire = protocol::wire;

// Announced after single-point and dynamics records alike; the dynamics path adds its own items
// before these.
constexpr int32_t kResultItems[] = {kItemTotalEnergy,         kItemStretchEnergy, kItemBendEnergy,
                                    kItemTorsionEnergy,       kItemNonbondEnergy, kItemHydrogenBondEnergy,
                                    kItemElectrostaticEnergy, kItemRmsGradient,   kItemGradientX,
                                    kItemGradientY,           kItemGradientZ,     kItemOptimConverged};

// The real result items: the record's field each answers and its range. They
// refuse while no run has delivered results since the system was new, rather
// than answer the record's starting zeros as if computed.
struct ResultReal {
  int32_t item;
  // Points into `Compute().results`, not to a copy, so it stays valid only while that record is
  // overwritten in place.
  double* storage;
  double minimum;
  double maximum;
};

std::vector<ResultReal>& ResultReals() {
  static std::vector<ResultReal> reals;
  return reals;
}

// True only while RegisterResultVariables registers the real items, so that GetResultReal answers
// the record's starting values then instead of refusing because no run has delivered.
bool g_registeringResults = false;

// Null for an item not in the table, which the getter and setter take as nothing to do.
const ResultReal* FindResultReal(int32_t item) {
  for (const ResultReal& r : ResultReals())
    if (r.item == item) return &r;
  return nullptr;
}

void GetResultReal(int32_t item, ValueBuffer* out) {
  const ResultReal* r = FindResultReal(item);
  if (r == nullptr) return;
  if (!g_registeringResults && !Compute().resultsDelivered) RaiseError(kErrNoQuantumResult, GetItemName(item).c_str());
  AppendValueDouble(out, *r->storage);
}

// A value assigned from outside a run (a property file read back) is a
// result the record now holds.
void SetResultReal(int32_t item, ValueBuffer* in) {
  const ResultReal* r = FindResultReal(item);
  if (r == nullptr) return;
  const bool opened = OpenArgumentList(in);
  // The value is read and the argument list closed before the record is touched, so text left over
  // raises its error with the old result still in place.
  const double value = ReadDoubleArgument(item, in, r->minimum, r->maximum, 0);
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, GetItemName(item).c_str());
  *r->storage = value;
  // Restoring factory settings also assigns values, but these are no results: the flag stays as it
  // was, and without delivered results reads go on being refused.
  if (!IsRestoringFactorySettings()) Compute().resultsDelivered = true;
  NotifyStateVariableChanged(item);
}

}  // namespace

namespace {

// The seed the server continues with, as the run record's integer: a value
// that is not a number or lies beyond the integer's range keeps the seed the
// run was sent with.
void TakeServerSeed(double value, int32_t* seed) {
  // Converting a double outside the integer's range is undefined in C++, hence the test first. The
  // upper bound is exclusive at 2147483648, so 2147483647.5 still passes and is cut to 2147483647.
  if (std::isfinite(value) && value >= static_cast<double>(INT32_MIN) && value < static_cast<double>(INT32_MAX) + 1.0)
    *seed = static_cast<int32_t>(value);
}

}  // namespace

void TakeSinglePointResults(RunOptions& options, const wire::ComputationResults& r) {
  ComputeState& s = Compute();
  // Record and delivered flag are set before any notification, so a listener that reads an item at
  // once gets the new value and no refusal.
  s.results = r;
  s.resultsDelivered = true;
  s.optimConverged = r.converged;
  for (int32_t item : kResultItems) NotifyStateVariableChanged(item);
  // The conversion cuts off the fraction; the added 0.1 keeps a positive seed that arrives a
  // little low, so 41.99999 becomes 42 and not 41.
  TakeServerSeed(r.randomSeed + 0.1, &options.run.randomSeed);
  AnnounceQuantumResults(options.calculationMethod);
  // A quantum run's status text comes from its server (ReportRunStatus, by
  // the link).
  if (protocol::catalogue::IsQuantum(options.calculationMethod)) return;
  // Only the low byte names the kind of calculation; higher bits are ignored here.
  CalculationType t = CalculationType(options.run.calculationType & 0xFF);
  bool terms = false;
  if (t == CalculationType::SinglePoint || t == CalculationType::Vibrations) {
    ReportRunStatus(NumberedText(kMsgSinglePointStatus, r.totalEnergy, r.rmsGradient),
                    NumberedText(kMsgSinglePointLog, r.totalEnergy, r.rmsGradient));
    terms = true;
  } else if (t == CalculationType::Optimization) {
    // An optimisation reports its status at each step, but the energy terms are logged only with
    // the record that says the run has finished.
    const char* yes = r.converged ? "YES" : "NO";
    const std::string step = NumberedText(kMsgOptimizationStep, r.totalEnergy, r.rmsGradient, yes, r.countA, r.countB);
    ReportRunStatus(step, step);
    terms = r.runFinished != 0;
  }
  if (terms)
    LogMessage(GetCurrentForceField() == 0 ? kMsgOrvelTerms : kMsgMechanicsTerms, r.stretchEnergy, r.bendEnergy,
               r.torsionEnergy, r.nonbondEnergy, r.hydrogenBondEnergy, r.electrostaticEnergy);
}

void TakeDynamicsResults(RunOptions& options, const wire::ComputationResults& r) {
  ComputeState& s = Compute();
  s.results = r;
  s.resultsDelivered = true;
  // The workspace may be absent; the temperature is then kept in the results record alone.
  if (WorkspaceNode* w = GetWorkspace()) w->sysValue = r.temperature;
  CalculationType t = CalculationType(options.run.calculationType & 0xFF);
  if (t == CalculationType::MonteCarlo) {
    ReportRunStatus(NumberedText(kMsgMonteCarloStatus, r.simulationTime, r.potentialEnergy, r.temperature),
                    NumberedText(kMsgMonteCarloLog, r.simulationTime, r.potentialEnergy, r.temperature));
  } else {
    ReportRunStatus(NumberedText(kMsgDynamicsStatus, r.simulationTime, r.totalEnergy, r.temperature),
                    NumberedText(kMsgDynamicsLog, r.simulationTime, r.potentialEnergy, r.kineticEnergy, r.totalEnergy,
                                 r.temperature));
  }
  for (int32_t item : {kItemDynamicsInfoTemperature, kItemDynamicsInfoTotalEnergy, kItemDynamicsInfoPotentialEnergy,
                       kItemDynamicsInfoKineticEnergy, kItemMonteCarloAcceptance, kItemTotalEnergy,
                       kItemDynamicsInfoElapsedTime, kItemDynamicsInfoLastStep})
    NotifyStateVariableChanged(item);
  for (int32_t item : kResultItems) NotifyStateVariableChanged(item);
  TakeServerSeed(r.randomSeed, &options.run.randomSeed);
}

void ResetComputationResults() {
  ComputeState& s = Compute();
  // Assigned in place, so the addresses held by the item table stay good; with the flag cleared,
  // the real items refuse again until new results arrive.
  s.results = wire::ComputationResults{};
  s.resultsDelivered = false;
  s.optimConverged = 0;
  s.gradientCount = 0;
}

void RegisterResultVariables() {
  ComputeState& s = Compute();
  constexpr uint16_t kResult = 0x1600;
  wire::ComputationResults& r = s.results;
  // Filled before the loop below, because the getter and setter find their field through this
  // table. Assignment replaces earlier rows, so registering again leaves no duplicates. Two items
  // may share a field: the total energy and the dynamics total energy both answer `totalEnergy`.
  ResultReals() = {
      {kItemTotalEnergy, &r.totalEnergy, -1e10, 1e10},
      {kItemStretchEnergy, &r.stretchEnergy, -1e10, 1e10},
      {kItemBendEnergy, &r.bendEnergy, -1e10, 1e10},
      {kItemTorsionEnergy, &r.torsionEnergy, -1e10, 1e10},
      {kItemNonbondEnergy, &r.nonbondEnergy, -1e10, 1e10},
      {kItemHydrogenBondEnergy, &r.hydrogenBondEnergy, -1e10, 1e10},
      {kItemElectrostaticEnergy, &r.electrostaticEnergy, -1e10, 1e10},
      {kItemRmsGradient, &r.rmsGradient, -1e10, 1e10},
      {kItemGradientX, &r.gradientComponents[0], -1e10, 1e10},
      {kItemGradientY, &r.gradientComponents[1], -1e10, 1e10},
      {kItemGradientZ, &r.gradientComponents[2], -1e10, 1e10},
      // What the last dynamics or Monte Carlo step reported.
      {kItemDynamicsInfoTemperature, &r.temperature, 0, 1e10},
      {kItemDynamicsInfoTotalEnergy, &r.totalEnergy, -1e10, 1e10},
      {kItemDynamicsInfoPotentialEnergy, &r.potentialEnergy, -1e10, 1e10},
      {kItemDynamicsInfoKineticEnergy, &r.kineticEnergy, -1e10, 1e10},
      {kItemMonteCarloAcceptance, &r.monteCarloAcceptance, 0, 1},
      {kItemDynamicsInfoElapsedTime, &r.simulationTime, 0, 1e10},
  };
  g_registeringResults = true;  // the factory values are the record's zeros
  for (const ResultReal& real : ResultReals()) {
    RegisterScalarItem(real.item, kResult, SetResultReal, GetResultReal);
    SetItemArgumentKinds(real.item, {kElementReal, 0});
  }
  g_registeringResults = false;
  // These two are bound straight to the record's fields and bypass GetResultReal, so its refusal
  // before the first results does not cover them.
  RegisterLongBooleanVariable(kItemOptimConverged, &r.converged, kResult);
  RegisterLongBooleanVariable(kItemDynamicsInfoLastStep, &r.runFinished, kResult);
  // Read only: programs that start a computation watch it for the end.
  *BackendActiveStorage() = s.busy ? 1 : 0;
  RegisterLongBooleanVariable(kItemBackendActive, BackendActiveStorage(), kResult);
  RegisterQuantumResultItems();
}

}  // namespace compute
