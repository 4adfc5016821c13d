/*
 * Answers the object tree's requests by forwarding them to the free functions of structure
 * building. InstallBuildServices puts one static object into the role, and ResetBuildServices
 * takes it out again.
 */
#include "building/build_services.h"

#include "building/chirality_constraints.h"
#include "building/constraints.h"
#include "building/residues.h"
#include "building/stereochemistry.h"
#include "core/residue_order.h"
#include "core/structure_building.h"

namespace building {

namespace {

// What editing the object tree asks of the structure building.
class BuildingOfTheStructure : public StructureBuilding {
 public:
  // The leading :: matters in the overrides that share a name with the function they forward to:
  // without it the name would find the member itself, which would call itself without end.
  void DeleteAtomConstraints(AtomNode* atom) override { ::DeleteAtomConstraints(atom); }
  void UpdateChiralityAfterBondChange(AtomNode* atom) override { ::UpdateChiralityAfterBondChange(atom); }
  void UpdateCentreChiralityAfterBondChange(AtomNode* atom) override {
    ::UpdateCentreChiralityAfterBondChange(atom);
  }
  char AtomChirality(AtomNode* atom) override { return GetAtomChirality(atom); }
  bool IsStereoCentreCandidate(AtomNode* atom) override { return ::IsStereoCentreCandidate(atom); }
  void InvertStereoCentre(AtomNode* atom) override { ::InvertStereoCentre(atom, true); }
  const ConstraintRecord* FindConstraint(int32_t kind, AtomNode* const* atoms, int32_t count) override {
    // FindConstraint takes four separate atoms, so the array is spread over four slots. A bond
    // with count 2 is looked up as a, b, null, null; atoms past the fourth are ignored.
    AtomNode* slots[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int32_t i = 0; i < count && i < 4; ++i) slots[i] = atoms[i];
    return ::FindConstraint(static_cast<uint32_t>(kind), slots[0], slots[1], slots[2], slots[3]);
  }
  const char* GeometryName(int32_t code) override { return GetGeometryName(code); }
  // Bonds between residues changed: the residues in backbone order again,
  // numbered by their places.
  void RenumberResidues(MoleculeNode* molecule) override { ::RenumberResidues(molecule); }
  void SortResiduesByBackbone(MoleculeNode* molecule) override { ::SortResiduesByBackbone(molecule); }
};

}  // namespace

void InstallBuildServices() {
  // Static, since the role holds its address after this function has returned.
  static BuildingOfTheStructure building;
  StructureBuildingRole().Install(&building);
}

void ResetBuildServices() {
  StructureBuildingRole().Install(nullptr);
  ResetConstraints();
}

}  // namespace building
