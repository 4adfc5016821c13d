// The commands that make a drawn or imported structure chemically complete:
// Model Build (hydrogens completed unless the user draws them, then every
// chosen molecule built into 3-D and typed), Add Hydrogens (the missing
// hydrogens of existing atoms, only they placed), and bond perception
// (every bond thrown away and found again from the atom distances).
//
// Each leaves the structure as it was when it fails or is cancelled.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

// Atom flag: added by the hydrogen completion of the running build.
inline constexpr uint32_t kAtomBuilderAdded = 0x10000;

// Build > Model Build (and the drawing tool's double-click): the
// selected molecules (all without a selection); status 4832 with the number
// of atoms placed.
void ModelBuildCommand();
// Build > Add Hydrogens: the selected molecules (all without a
// selection); no existing atom moves.
void AddHydrogensCommand();
// What the check after a build finds wrong: a bond far from its ideal length
// (`bonded`), or two atoms that no bond joins sitting on top of each other.
struct BuiltGeometryFault {
  const AtomNode* a;
  const AtomNode* b;
  double distance;
  double ideal;  // the bond's ideal length; 0 for a contact
  bool bonded;
};
// Bonds more than 0.2 A from their ideal length; pairs that no bond joins
// closer than 1.7 A (two heavy atoms), 1.4 A (a heavy atom and a hydrogen) or
// 1.2 A (two hydrogens).
// Hidden united-atom hydrogens are left out.
std::vector<BuiltGeometryFault> FindBuiltGeometryFaults(const std::vector<AtomNode*>& atoms);
// Pairs three or more bonds apart closer than any real conformer puts them,
// as contacts. A molecule built whole has every pair inside its floor (two
// hydrogens, or a hydrogen and a carbon, 1.8 A; a hydrogen on carbon 2.0 A
// from a nitrogen or an oxygen, a hydrogen on N or O 1.6 A; two heavy atoms
// 2.5 A) turned and relaxed apart; the ones left more than 0.1 A inside it
// are faults of the build too.
std::vector<BuiltGeometryFault> FindCrowdedContacts(const std::vector<AtomNode*>& atoms);
// The atoms that the faults name, each once.
int32_t CountFaultyAtoms(const std::vector<BuiltGeometryFault>& faults);

// re-bond: bonds and bond orders from the distances alone.
void PerceiveBondsFromDistances();

// The hydrogens an atom takes in all: its element's valence with its formal
// charge (an ammonium nitrogen four, a carboxylate oxygen one, a carbanion
// or a carbocation three).
int32_t HydrogenValence(const AtomNode* atom);
// Adds the missing hydrogens of one molecule and places them; `count` runs
// over the molecules of one command.
void AddHydrogensToMolecule(MoleculeNode* molecule, int32_t* count, bool selectedOnly);
// Adds the missing hydrogens of a molecule before a build (selecting them
// when `selectNew`), marked as added by the builder.
void CompleteHydrogensForBuild(bool selectNew, MoleculeNode* molecule);
void ClearBuilderAddedMarks(MoleculeNode* molecule);
void DeleteBuilderAddedAtoms(MoleculeNode* molecule);

// The bond a distance gives two atoms of these elements: 255 none, else the
// order (1 single, 2 double, 3 triple, 4 aromatic).
int32_t BondOrderFromDistance(int32_t element1, int32_t element2, double distance);

}  // namespace building
