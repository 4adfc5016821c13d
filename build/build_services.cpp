#include "build/build_services.h"

#include "build/chirality_constraints.h"
#include "build/constraints.h"
#include "build/stereochemistry.h"
#include "core/structure_hooks.h"

namespace {

void InvertCentre(AtomNode* atom) { InvertStereoCentre(atom, true); }

}  // namespace

void InstallBuildServices() {
  StructureHooks hooks{};
  hooks.deleteAtomConstraints = DeleteAtomConstraints;
  hooks.updateChiralityAfterBondChange = UpdateChiralityAfterBondChange;
  hooks.updateCentreChiralityAfterBondChange = UpdateCentreChiralityAfterBondChange;
  hooks.getAtomChirality = GetAtomChirality;
  hooks.isStereoCentreCandidate = IsStereoCentreCandidate;
  hooks.invertStereoCentre = InvertCentre;
  SetStructureHooks(hooks);
}

void ResetBuildServices() {
  ResetStructureHooks();
  ResetConstraints();
}
