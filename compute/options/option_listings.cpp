// What the next run would send, as read-only values of the command language:
// the system as its atom records, the run options (with four words of the
// quantum options) and the force-field options of the current force field.
// Each listing is made afresh at every read: integers and reals in record
// order, ", " between two values in text form, raw words in binary form.
#include <cstring>
#include <vector>

#include "command/state_variable_table.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/engine_atoms.h"
#include "compute/options/option_state.h"
#include "core/value_buffer.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"

namespace compute {

namespace {

namespace wire = protocol::wire;

// Writes the values one after another with a separator between two.
class Listing {
 public:
  explicit Listing(ValueBuffer* out) : out_(out) {}
  void Whole(int32_t value) {
    Separate();
    AppendValueLong(out_, value);
  }
  void Real(double value) {
    Separate();
    AppendValueDouble(out_, value);
  }

 private:
  void Separate() {
    if (!first_) AppendValueSeparator(out_);
    first_ = false;
  }
  ValueBuffer* out_;
  bool first_ = true;
};

// The system as the run's atom records: the atoms are numbered again, and the
// counts and the selection-only switch of the run are those the system
// message would carry.
void WriteSystemData(int32_t, ValueBuffer* out) {
  const int32_t method = Options().calculationMethod;
  const std::vector<AtomNode*> atoms = EngineAtoms(method);
  int32_t selected = 0;
  for (const AtomNode* a : atoms)
    if (a->flags & kAtomSelected) ++selected;
  ComputeState& s = Compute();
  s.totalAtoms = static_cast<int32_t>(atoms.size());
  s.computedCount = selected == 0 ? s.totalAtoms : selected;
  Options().run.selectionOnly = selected == 0 ? 0 : 1;
  Listing list(out);
  for (const wire::EngineAtomRecord& r : BuildEngineAtomRecords(atoms, method)) {
    for (int32_t word : {r.atomNumber, r.atomicNumber, r.typeIndex, r.flags, r.fixed, r.quantumRegion, r.reserved24,
                         r.neighbourCount})
      list.Whole(word);
    for (int32_t neighbour : r.neighbours) list.Whole(neighbour);
    list.Real(r.charge);
    for (double x : r.position) list.Real(x);
    list.Real(r.mass);
  }
}

// The run options, every field once but the two reserved words at offsets
// 20 and 68; then the polarizability field and axis and the field strength
// and direction of the quantum options, all four as whole numbers.
void WriteMechanicsOptions(int32_t, ValueBuffer* out) {
  const wire::MechanicsRunRecord& r = Options().run;
  const wire::QuantumOptionRecord& q = Options().quantum;
  Listing list(out);
  for (int32_t w : {r.calculationType, r.restraintsActive, r.optimizer, r.reserved12, r.maxCycles}) list.Whole(w);
  list.Real(r.rmsGradient);
  for (int32_t w : {r.reserved32, r.selectionOnly, r.periodicBoundaries, r.constantTemperature}) list.Whole(w);
  list.Real(r.bathRelaxationTime);
  for (int32_t w : {r.reserved56, r.restart, r.randomSeed}) list.Whole(w);
  for (double x : r.boxSize) list.Real(x);
  for (double x : r.reserved96) list.Real(x);
  for (double x : {r.startingTemperature, r.simulationTemperature, r.finalTemperature, r.heatTime, r.runTime,
                   r.coolTime, r.timeStep, r.temperatureStep, r.friction, r.fixedValue1})
    list.Real(x);
  list.Whole(r.mechanicsComponentFlags);
  list.Real(r.fixedValue2);
  list.Real(r.fixedValue3);
  list.Whole(r.fixedCount);
  list.Real(r.fixedValue4);
  list.Real(r.fixedValue5);
  list.Whole(r.dataFrequency);
  list.Whole(r.warningType);
  list.Whole(static_cast<int32_t>(q.polarizabilityField));
  list.Whole(q.polarizabilityAxis);
  list.Whole(static_cast<int32_t>(q.fieldStrength));
  list.Whole(q.fieldDirection);
}

// The force-field options as the current force field fills them.
void WriteForceFieldOptions(int32_t, ValueBuffer* out) {
  wire::ForceFieldOptionRecord f = Options().forceField;
  FillForceFieldRecord(&f, GetCurrentForceField());
  int32_t word12 = 0;
  double real16 = 0;
  std::memcpy(&word12, f.reserved12.data(), sizeof word12);
  std::memcpy(&real16, f.reserved12.data() + 4, sizeof real16);
  (void)word12;  // the word at offset 12 is not listed
  Listing list(out);
  for (int32_t w : {f.reserved0, f.reserved4, f.presetWord}) list.Whole(w);
  list.Real(real16);
  for (int32_t w : {f.distanceDependentDielectric, f.reserved28, f.orvelElectrostatics}) list.Whole(w);
  for (double x : {f.inverseDielectricScale, f.reserved48, f.presetValue0, f.vdw14Scale, f.electrostatic14Scale})
    list.Real(x);
  list.Whole(f.cutoffType);
  list.Real(f.innerCutoff);
  list.Real(f.outerCutoff);
  list.Whole(f.reserved104);
  list.Real(f.presetValue1);
  list.Real(f.presetValue2);
  for (double x : f.reserved128) list.Real(x);
  list.Whole(f.reserved152);
  list.Real(f.presetValue3);
  list.Whole(f.mechanicsPrintLevel);
}

}  // namespace

void RegisterOptionListings() {
  constexpr uint16_t kReadOnlyScalar = kItemVariable | kElementRealList;
  RegisterScalarItem(kItemEngineSystemData, kReadOnlyScalar, nullptr, WriteSystemData);
  RegisterScalarItem(kItemMechanicsInfoB, kReadOnlyScalar, nullptr, WriteForceFieldOptions);
  RegisterScalarItem(kItemMechanicsInfoA, kReadOnlyScalar, nullptr, WriteMechanicsOptions);
}

}  // namespace compute
