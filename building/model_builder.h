// The model builder: turns a molecule whose atoms and bonds are known but
// whose coordinates are a flat sketch (or partly wrong) into a 3-D model. It
// states every atom's geometry and every bond's length as temporary
// constraints, lets the fragment pass lay out ring systems and crowded
// centres, and then places the remaining atoms one by one from placed ones,
// always taking next the atom whose best usable constraint has the highest
// priority. Atoms that keep their position (kAtomKeepPosition) stay.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "building/building_namespace.h"

namespace core { struct NamedSelection; }

namespace building {

// Builds one molecule; answers the number of atoms placed. The temporary
// constraints are deleted when it ends, also after an error, which passes on.
int32_t BuildMoleculeModel(MoleculeNode* molecule);

// The builder's default constraints for every atom and bond under the node.
void AddBuildConstraints(TreeNode* node, bool showProgress, bool withChirality);
// A temporary constraint that keeps the atom's present sense, for an atom with
// three or four single bonds and at most one hydrogen.
void AddKeepChiralityConstraint(AtomNode* atom);

// Places a connected set of atoms from a seed (null: the builder chooses);
// answers how many it placed.
int32_t PlaceFromSeed(MoleculeNode* molecule, AtomNode* seed, uint32_t buildStamp);
// Places one atom from its constraints; whether it did. Relaxed placement
// also accepts weaker combinations and, failing, keeps the old coordinates and
// marks the atom placed.
bool PlaceAtom(AtomNode* atom, uint32_t buildStamp, bool relaxed);
// Places the listed atoms of a node; every other atom of the node stays.
void PlaceListedAtoms(NamedSelection* list, TreeNode* node);
// Places one newly added atom (a hydrogen) next to its first neighbour,
// which stays where it is.
void PlaceAddedAtom(AtomNode* atom, uint32_t buildStamp);

// build-option and its registration (factory value on).
bool IsKeepChiralityOn();
void SetKeepChirality(bool on);
void RegisterKeepChiralityVariable();
// Puts the builder's settings back to their start (tests).
void ResetModelBuilder();

}  // namespace building
