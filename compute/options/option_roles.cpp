// What the molecule files and the typing ask of the computation options:
// the charge and multiplicity a file carries, the options its dialogs show,
// and the method and force field with their switch.
#include "compute/options/option_roles.h"

#include <iterator>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/registry_settings.h"
#include "command/state_variable_table.h"
#include "compute/options/option_state.h"
#include "files/file_roles.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"

namespace compute {

namespace {

void Store(int32_t* field, int32_t value, int32_t item, bool announce) {
  if (*field == value) return;
  *field = value;
  if (announce) NotifyStateVariableChanged(item);
}

// A file stores what it carries without the checks of a script's assignment
// (it was checked when it was saved); the reader says whether to announce.
class OptionCharge : public ChargeAndMultiplicity {
 public:
  int32_t TotalCharge() override { return Options().quantum.totalCharge; }
  int32_t Multiplicity() override { return Options().quantum.multiplicity; }
  void SetTotalCharge(int32_t charge, bool announce) override {
    Store(&Options().quantum.totalCharge, charge, kItemQuantumTotalCharge, announce);
  }
  void SetMultiplicity(int32_t multiplicity, bool announce) override {
    Store(&Options().quantum.multiplicity, multiplicity, kItemMultiplicity, announce);
  }
};

// The rate calculation's ten file slots: the property files of A, B and the
// transition state, their molecule files, then those of the products C and D.
// The equilibrium's eight: the property files of A to D, then their molecule
// files.
const char* const kRateSlots[] = {"ReactionDataFileA", "ReactionDataFileB", "ReactionDataFileTS",
                                  "ReactionKVNFileA",  "ReactionKVNFileB",  "ReactionKVNFileTS",
                                  "ReactionDataFileC", "ReactionDataFileD", "ReactionKVNFileC",
                                  "ReactionKVNFileD"};
const char* const kEquilibriumSlots[] = {"EquilibriumDataFileA", "EquilibriumDataFileB", "EquilibriumDataFileC",
                                         "EquilibriumDataFileD", "EquilibriumKVNFileA",  "EquilibriumKVNFileB",
                                         "EquilibriumKVNFileC",  "EquilibriumKVNFileD"};

class OptionDialogValues : public FileDialogOptions {
 public:
  int32_t MechanicsPrintLevel() override { return Options().forceField.mechanicsPrintLevel; }
  void SetMechanicsPrintLevel(int32_t level) override { ::SetMechanicsPrintLevel(level); }
  int32_t QuantumPrintLevel() override { return Options().quantum.printLevel; }
  void SetQuantumPrintLevel(int32_t level) override { ::SetQuantumPrintLevel(level); }
  // The period belongs to the snapshot recording; its variable checks it.
  int32_t SnapshotPeriod() override { return GetIntVariable(kItemDynamicsSnapshotPeriod); }
  void SetSnapshotPeriod(int32_t period) override { SetVariableFromInteger(kItemDynamicsSnapshotPeriod, period); }
  int32_t DynamicsRunKind() override { return Options().run.calculationType; }
  void SetRateDataFile(int32_t slot, const char* path) override {
    if (slot >= 1 && slot <= static_cast<int32_t>(std::size(kRateSlots))) SetPathFile(kRateSlots[slot - 1], path);
  }
  void SetEquilibriumDataFile(int32_t slot, const char* path) override {
    if (slot >= 1 && slot <= static_cast<int32_t>(std::size(kEquilibriumSlots)))
      SetPathFile(kEquilibriumSlots[slot - 1], path);
  }
};

// The force field itself stays where the typing keeps it; the method and the
// restart flag are the options'.
class OptionMethods : public ComputationSettings {
 public:
  int32_t CalculationMethod() override { return Options().calculationMethod; }
  int32_t SemiEmpiricalMethod() override { return Options().semiEmpiricalMethod; }
  // An assignment of molecular-mechanics-method: no question, the method kept.
  bool SwitchForceField(int32_t kind) override {
    const bool changed = kind != CurrentForceField();
    SwitchForceFieldAndRetype(kind);
    if (changed) RequestEngineRestart();
    KeepOptimizerValid();
    UpdateMethodStatusText();
    return true;
  }
  void RequestEngineRestart() override { SetEngineRestartNeeded(); }
  void UpdateMethodCaption() override { UpdateMethodStatusText(); }
};

}  // namespace

void SetEngineRestartNeeded() {
  Store(&Options().engineRestartNeeded, 1, kItemEngineRestartNeeded, true);
}

void KeepOptimizerValid() {
  auto& run = Options().run;
  if (run.optimizer == kOptimizerNewtonRaphson &&
      (Options().calculationMethod != kMethodMechanics || GetCurrentForceField() != kForceFieldOrvel))
    Store(&run.optimizer, 2, kItemOptimAlgorithm, true);
}

void InstallOptionRoles() {
  static OptionCharge charge;
  static OptionDialogValues dialogValues;
  static OptionMethods methods;
  SystemCharge().Install(&charge);
  DialogOptions().Install(&dialogValues);
  ComputationSettingsRole().Install(&methods);
}

void RemoveOptionRoles() {
  SystemCharge().Install(nullptr);
  DialogOptions().Install(nullptr);
  ComputationSettingsRole().Install(nullptr);
}

}  // namespace compute
