// Residue order along the backbone: the residue that follows or precedes a
// residue through its peptide or phosphodiester bond, the residues of a
// molecule put into backbone order, and the ends of a secondary-structure run.
//
// Amino acids link through "C" (to the next residue) and "N" (to the one
// before), nucleotides through "O3'" and "P". Nucleotide names are taken in
// both spellings, the prime of current files and the star of older ones.
#pragma once

#include <cstdint>
#include "core/core_namespace.h"

namespace core {

struct AtomNode;
struct ResidueNode;
struct TreeNode;

// Polymer kinds of ResidueNode::residueKind that have a backbone.
bool IsAminoAcidResidue(const ResidueNode* residue);
bool IsNucleotideResidue(const ResidueNode* residue);

// The residue's atom of that name (exact), or null. For the nucleotide names
// "O3*" and "O3'" (and any other star or prime name) the other spelling is
// taken as well.
AtomNode* FindResidueAtom(const ResidueNode* residue, const char* name);

// The first residue bonded to the link atom ("C" or "O3'") that is not this
// residue; null without the atom, without such a neighbour, or for a residue
// that is neither amino acid nor nucleotide.
ResidueNode* FindFollowingResidue(const ResidueNode* residue);
// The same through "N" or "P".
ResidueNode* FindPrecedingResidue(const ResidueNode* residue);

// Reorders the residues of a molecule (or, given the workspace, of every
// molecule) so that each chain runs from its head along FindFollowingResidue.
// Residues of cyclic chains keep their order; so do residues outside chains.
void SortResiduesByBackbone(TreeNode* moleculeOrWorkspace);
// Moves the residues of the chain that starts at `head` directly behind one
// another (within the head's molecule), head first.
void MoveChainIntoOrder(ResidueNode* head);

// The first atom of the first (or last) residue of the secondary-structure
// run of the atom's residue, searched along the residue's own chain. An atom
// outside residues, or a residue without atoms on the way, answers the atom
// itself: never null for a non-null atom.
AtomNode* FindRunStartAtom(AtomNode* atom);
AtomNode* FindRunEndAtom(AtomNode* atom);

}  // namespace core
