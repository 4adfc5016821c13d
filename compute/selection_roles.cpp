#include "compute/selection_roles.h"

#include "command/selection_dialogs.h"
#include "compute/basis/basis_sets.h"
#include "compute/compute_state.h"
#include "compute/transition_endpoints.h"
#include "core/node_records.h"
#include "forcefield/force_fields.h"

namespace compute {

namespace {

class SelectionAnswers : public SelectionComputations {
 public:
  int32_t BasisSetCount() override { return GetBasisSetCount(); }
  // An atom without a set of its own is listed as "None", as the atom items
  // name it.
  std::string AtomBasisSetName(const AtomNode* atom) override {
    if (atom->basisSet < 0 || atom->basisSet >= GetBasisSetCount()) return "None";
    return GetBasisSetName(atom->basisSet);
  }
  int32_t CalculationMethod() override { return Compute().computedWith.calculationMethod; }
  double ResultEnergy() override { return Compute().results.totalEnergy; }
  int32_t ForceFieldKind() override { return GetCurrentForceField(); }
  // A quantum run leaves each atom's spin population in its computed value.
  double SpinPopulation(const AtomNode* atom) override { return atom->computedValue; }
};

class KeptReactionEnds : public ReactionEnds {
 public:
  void Keep(const std::vector<AtomNode*>& reactant, const std::vector<AtomNode*>& product) override {
    KeepReactionEnds(reactant, product);
  }
};

}  // namespace

void InstallSelectionDialogRoles() {
  static SelectionAnswers answers;
  static KeptReactionEnds ends;
  SelectionComputationsRole().Install(&answers);
  ReactionEndsRole().Install(&ends);
}

}  // namespace compute
