// Molecules are the connected fragments of the bond graph: these operations
// find the fragments and split or merge molecules as bonds come and go.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "core/core_namespace.h"

namespace core {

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

// The splits of a run of deletions (DeleteAtoms), made once at the end.
// While one is live and taking part, DeleteAtom reports each atom it deletes
// (NoteDeferredSplitDeletion) instead of splitting the molecule it cuts, and
// Finish then leaves the molecules, residues and loose atoms that splitting at
// each cut would have left: the piece with the molecule's first atom keeps the
// molecule, the other pieces become new unnamed molecules at the end of the
// workspace in the order the cuts would have made them, a residue cut between
// pieces stays with the piece that would have kept it and its other atoms go
// loose (the residue marked modified). The pieces are found by searching from
// the cut atom's neighbours side by side until all but one side are used up,
// so a cut costs the smaller pieces, not the molecule.
// It takes part only when every molecule of the listed atoms is in the
// current workspace, numbered by position, connected, holds only residues of
// atoms and atoms, and has covalent bonds within itself alone; otherwise
// DeleteAtom splits at each cut as it always does.
class DeferredSplits {
 public:
  explicit DeferredSplits(const std::vector<AtomNode*>& atoms);
  ~DeferredSplits();
  DeferredSplits(const DeferredSplits&) = delete;
  DeferredSplits& operator=(const DeferredSplits&) = delete;

  bool TakesPart() const { return state_ != nullptr; }
  // Makes the molecules; later deletions split at once again.
  void Finish();

  struct State;

 private:
  State* state_ = nullptr;
};

// Called by DeleteAtom before it deletes `atom`: true when a live
// DeferredSplits takes the atom's cut, and DeleteAtom must not split.
bool NoteDeferredSplitDeletion(AtomNode* atom);

}  // namespace core
