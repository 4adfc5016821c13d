// What editing the object tree needs of structure building: constraints and
// chirality kept in step with bonds and atoms, stereo labels, residue order
// and numbering, and the geometry names of constraint records. Structure
// building owns the role.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "platform/roles/role_slot.h"
#include "core/core_namespace.h"

namespace core {

struct AtomNode;
struct ConstraintRecord;
struct MoleculeNode;
struct NamedSelection;

class StructureBuilding {
 public:
  virtual ~StructureBuilding() = default;
  // The atom is being deleted: its constraints go. Stand-in: nothing.
  virtual void DeleteAtomConstraints(AtomNode* atom) { (void)atom; }
  // A bond of the atom changed (as a neighbour, or as a centre). Stand-ins: nothing.
  virtual void UpdateChiralityAfterBondChange(AtomNode* atom) { (void)atom; }
  virtual void UpdateCentreChiralityAfterBondChange(AtomNode* atom) { (void)atom; }
  // 'R', 'S' or a blank. Stand-in: a blank.
  virtual char AtomChirality(AtomNode* atom) {
    (void)atom;
    return ' ';
  }
  // Stand-in: no centre can carry a stereo label; nothing.
  virtual bool IsStereoCentreCandidate(AtomNode* atom) {
    (void)atom;
    return false;
  }
  virtual void InvertStereoCentre(AtomNode* atom) { (void)atom; }
  // Residue sequence numbers by position, and residues in backbone order
  // after bonds between residues changed. Stand-ins: nothing.
  virtual void RenumberResidues(MoleculeNode* molecule) { (void)molecule; }
  virtual void SortResiduesByBackbone(MoleculeNode* molecule) { (void)molecule; }
  // The constraint of a kind on exactly these atoms, or null. Stand-in: null.
  virtual const ConstraintRecord* FindConstraint(int32_t kind, AtomNode* const* atoms, int32_t count) {
    (void)kind;
    (void)atoms;
    (void)count;
    return nullptr;
  }
  // The name of a geometry code of a constraint. Stand-in: "".
  virtual const char* GeometryName(int32_t code) {
    (void)code;
    return "";
  }
  // The principal axes and centre of the atoms of a list. Stand-in: the
  // inertial axes of the atoms (core/measurements).
  virtual void ComputePrincipalAxes(Vector3 axes[3], Vector3* centre, NamedSelection* list);
};

RoleSlot<StructureBuilding>& StructureBuildingRole();

}  // namespace core
