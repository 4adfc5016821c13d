// Molecules are the connected fragments of the bond graph: these operations
// find the fragments and split or merge molecules as bonds come and go.
#pragma once

#include <cstdint>

#include "core/node_records.h"

// Stamps every atom joined to `atom` through bonds of non-zero order with
// `stamp` (the stack runs through queueLink); a residue reached gets the stamp
// and counts its reached atoms in walkLevel. Answers the number of atoms
// reached, the start included (0 when the atom carries the stamp already).
int32_t FloodFillConnected(AtomNode* atom, uint32_t stamp);

// Moves every connected fragment but the first into a new unnamed molecule of
// the same workspace, in pre-order of their first atoms: whole residues when
// all their atoms are reached, else the reached atoms alone (the residue is
// marked modified). Renumbers every molecule touched; with `recompute` also
// their centres; with `report` shows the progress on the status line.
// Answers 0.
int32_t SplitMoleculeByConnectivity(MoleculeNode* molecule, bool recompute, bool report);

// Moves every child of `source` to the end of `target`, frees `source` and
// renumbers `target`. Nothing when they are the same.
void MergeMolecules(MoleculeNode* target, MoleculeNode* source);
