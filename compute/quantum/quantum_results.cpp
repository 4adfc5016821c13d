#include "compute/quantum/quantum_results.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/state_variable_table.h"
#include "compute/compute_state.h"
#include "compute/options/option_state.h"
#include "compute/quantum/quantum_job.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/value_buffer.h"
#include "protocol/wire/little_endian.h"
#include "lexory/ids.h"
#include "protocol/catalogue.h"

namespace compute {

namespace wire = protocol::wire;

namespace {

// The longest orbital list a run may send (both spins).
constexpr int32_t kMaxOrbitals = 2 * 32766;

std::vector<double>& Couplings() {
  static std::vector<double> couplings;
  return couplings;
}

}  // namespace

std::optional<ReceivedOrbitals> DecodeOrbitalBlock(std::span<const uint8_t> bytes, int32_t count, int32_t spins) {
  if (count < 0 || count > kMaxOrbitals || spins < 1 || spins > 2 || count % spins != 0) return std::nullopt;
  const size_t n = static_cast<size_t>(count);
  if (bytes.size() != 36 * n + 4) return std::nullopt;
  wire::ByteReader in(bytes);
  ReceivedOrbitals out;
  OrbitalRecord& r = out.record;
  r.spins = spins;
  r.energies.resize(n);
  r.occupancies.resize(n);
  r.symmetryNumbers.resize(n);
  r.symmetryLabels.resize(n);
  for (double& e : r.energies) e = in.f64();
  for (double& o : r.occupancies) o = in.f64();
  for (size_t k = 0; k < n; ++k) (void)in.i32();  // carried, not read by the workbench
  for (size_t k = 0; k < n; ++k) (void)in.f64();
  for (int32_t& s : r.symmetryNumbers) s = in.i32();
  for (auto& label : r.symmetryLabels)
    for (char& c : label) c = static_cast<char>(in.u8());
  for (char& c : out.molecularSymmetry) c = static_cast<char>(in.u8());
  r.basisFunctions = count / spins;
  return out;
}

int64_t CoefficientBytes(int32_t count, int32_t spins) {
  if (count < 0 || count > kMaxOrbitals || spins < 1 || spins > 2 || count % spins != 0) return -1;
  const int64_t b = count / spins;
  return b * b * spins * 8;
}

void PutAtomCharges(const std::vector<AtomNode*>& atoms, const std::vector<double>& charges) {
  for (size_t i = 0; i < atoms.size() && i < charges.size(); ++i) atoms[i]->charge = charges[i];
  SetChargesPresent(1);
  AddChangeFlags(0x100, 1);
}

void PutAtomSpins(const std::vector<AtomNode*>& atoms, const std::vector<double>& populations,
                  const std::vector<double>& couplings) {
  for (size_t i = 0; i < atoms.size() && i < populations.size(); ++i) atoms[i]->computedValue = populations[i];
  Couplings() = couplings;
  Couplings().resize(atoms.size(), 0.0);
  SetAtomResultsPresent(1);
  AddChangeFlags(0x20000, 1);
}

const std::vector<double>& AtomSpinCouplings() { return Couplings(); }

double ReceivedGradientScale(int32_t calculationMethod, int32_t m) {
  const protocol::catalogue::MethodRow* row = protocol::catalogue::FindMethod(calculationMethod, m);
  return row != nullptr && row->offers.gradientPerBohr ? protocol::catalogue::kBohrPerAngstrom : 1.0;
}

QuantumSystemRecords CurrentQuantumRecords() {
  const RunOptions& s = Compute().computedWith;
  if (protocol::catalogue::TakesBasisSets(s.calculationMethod)) return BuildAbInitioRecords(Options().integralPath);
  // The semi-empirical records carry the method's parameter block already.
  return BuildQuantumSystemRecords();
}

int32_t KeepQuantumOrbitals(OrbitalRecord orbitals) {
  return HandOverQuantumResults(CurrentQuantumRecords(), std::move(orbitals));
}

// ---- The items ----------------------------------------------------------------------------------

namespace {

constexpr uint16_t kResultFlags = kItemVariable | kItemFactoryValue | kItemWritable | kItemWritableWhileRestoring;

void AppendReals(ValueBuffer* out, const double* values, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) AppendValueSeparator(out);
    AppendValueDouble(out, values[k]);
  }
}

// While no run has delivered results since the system was new (a first run
// that failed or was refused among them), the items have none to answer with.
bool g_registering = false;

void RefuseWithoutResults(int32_t item) {
  if (!g_registering && !Compute().resultsDelivered) RaiseError(kErrNoQuantumResult, GetItemName(item).c_str());
}

// A value assigned from outside a run (a property file read back) is a
// result the record now holds.
void MarkResultAssigned() {
  if (!IsRestoringFactorySettings()) Compute().resultsDelivered = true;
}

void GetDipoleMoment(int32_t item, ValueBuffer* out) {
  RefuseWithoutResults(item);
  AppendValueDouble(out, Compute().results.dipoleMoment);
}

void SetDipoleMoment(int32_t item, ValueBuffer* in) {
  const bool opened = OpenArgumentList(in);
  const double value = ReadDoubleArgument(item, in, -1e10, 1e10, 0);
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, GetItemName(item).c_str());
  Compute().results.dipoleMoment = value;
  MarkResultAssigned();
  NotifyStateVariableChanged(item);
}

void GetDipoleComponents(int32_t item, ValueBuffer* out) {
  RefuseWithoutResults(item);
  const auto& d = Compute().results.dipoleVector;
  AppendReals(out, d.data(), 3);
}

void SetDipoleComponents(int32_t item, ValueBuffer* in) {
  const bool opened = OpenArgumentList(in);
  std::array<double, 3> d{};
  for (size_t k = 0; k < 3; ++k) {
    if (k > 0) SkipArgumentSeparator(in);
    d[k] = ReadDoubleArgument(item, in, -1e10, 1e10, 0);
  }
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, GetItemName(item).c_str());
  wire::ComputationResults& r = Compute().results;
  r.dipoleVector = d;
  r.dipoleMoment = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  MarkResultAssigned();
  NotifyStateVariableChanged(kItemDipoleMomentComponents);
  NotifyStateVariableChanged(kItemDipoleMoment);
}

// The heat of formation: a real as the results record holds it, but read only
// where the method of the last computation defines one (its catalogue row
// says so). The other semi-empirical methods compute total valence energies,
// molecular mechanics and the ab initio methods total energies; the record's
// field is 0 under them, and a query answering that 0 would pass for a heat
// of formation.

// Answers for the method of the last computation (the one whose results the
// record holds), whatever the options have been changed to since.
void GetHeatOfFormation(int32_t item, ValueBuffer* out) {
  const ComputeState& c = Compute();
  const RunOptions& s = c.computedWith;
  if (!g_registering && !MethodDefinesHeatOfFormation(s.calculationMethod, s.semiEmpiricalMethod)) {
    RaiseError(kErrNoHeatOfFormation, GetItemName(item).c_str(),
               MethodWord(s.calculationMethod, s.semiEmpiricalMethod).c_str());
  }
  RefuseWithoutResults(item);
  AppendValueDouble(out, c.results.heatOfFormation);
}

void SetHeatOfFormation(int32_t item, ValueBuffer* in) {
  const bool opened = OpenArgumentList(in);
  const double value = ReadDoubleArgument(item, in, -1e10, 1e10, 0);
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, GetItemName(item).c_str());
  Compute().results.heatOfFormation = value;
  MarkResultAssigned();
  NotifyStateVariableChanged(item);
}

}  // namespace

bool MethodDefinesHeatOfFormation(int32_t calculationMethod, int32_t semiEmpiricalMethod) {
  const protocol::catalogue::MethodRow* row = protocol::catalogue::FindMethod(calculationMethod, semiEmpiricalMethod);
  return row != nullptr && row->offers.heatOfFormation;
}

void AnnounceQuantumResults(int32_t calculationMethod) {
  NotifyStateVariableChanged(kItemDipoleMoment);
  NotifyStateVariableChanged(kItemDipoleMomentComponents);
  if (!protocol::catalogue::IsQuantum(calculationMethod)) return;
  for (int32_t item : {kItemScfEnergyA, kItemBindingEnergy, kItemNuclearEnergy, kItemElectronicEnergy,
                       kItemHeatOfFormation, kItemMp2Energy})
    NotifyStateVariableChanged(item);
}

void RegisterQuantumResultItems() {
  wire::ComputationResults& r = Compute().results;
  const std::pair<int32_t, double*> reals[] = {
      {kItemMp2Energy, &r.mp2Energy},
      {kItemScfEnergyA, &r.scfEnergyA},       {kItemBindingEnergy, &r.bindingEnergy},
      {kItemNuclearEnergy, &r.nuclearEnergy}, {kItemElectronicEnergy, &r.electronicEnergy},
  };
  for (const auto& [item, storage] : reals) RegisterRealVariable(item, storage, -1e10, 1e10, kResultFlags, 0);
  g_registering = true;  // the factory values are the record's zeros, whatever the method
  RegisterScalarItem(kItemDipoleMoment, kResultFlags, SetDipoleMoment, GetDipoleMoment);
  SetItemArgumentKinds(kItemDipoleMoment, {kElementReal, 0});
  RegisterScalarItem(kItemHeatOfFormation, kResultFlags, SetHeatOfFormation, GetHeatOfFormation);
  SetItemArgumentKinds(kItemHeatOfFormation, {kElementReal, 0});
  RegisterScalarItem(kItemDipoleMomentComponents, kResultFlags | kElementArgumentList, SetDipoleComponents,
                     GetDipoleComponents);
  g_registering = false;
  SetItemArgumentKinds(kItemDipoleMomentComponents, {kElementReal, kElementReal, kElementReal, 0});
  // The orbital items themselves are the orbital store's (compute/orbitals).
}

}  // namespace compute
