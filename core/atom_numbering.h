// Numbering of atoms and residues, and the lookups by (molecule number, atom
// or residue number) that the command language and the molecule files use.
//
// An atom's number is its 0-based position among the atoms of its molecule in
// pre-order; residue numbers likewise among the molecule's residues. Molecule
// numbers are not stored: molecule n (1-based) is the n-th child molecule of
// the workspace that has children.
//
// Lookups go through position indexes (one per molecule, one per workspace)
// that are rebuilt when numbering changes, so that a lookup does not scan the
// molecule. The operations of this module and of the atom, bond and molecule
// operations keep the indexes current; code that moves atoms, residues or
// molecules with LinkNode directly must renumber the molecules it touched
// (RenumberMolecule) or call ClearAtomCache afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "core/core_namespace.h"

namespace core {

// Lookup status values.
inline constexpr int32_t kLookupFound = 0;
inline constexpr int32_t kLookupNoMolecule = 1;
inline constexpr int32_t kLookupNoMember = 2;

// Numbers the residues (0, 1, ...) and the atoms (0, 1, ...) of a molecule in
// pre-order and stores the residue count in its residueCount. A workspace has
// each of its molecules renumbered; any other node the molecule it lies in
// (or, outside any molecule, the nodes under it from 0).
void RenumberMolecule(TreeNode* node);
// RenumberMolecule of one molecule that also appends its atoms carrying
// kAtomMark to `marked`, in pre-order, in the same walk (a read hands over
// every atom of a large file).
void RenumberMoleculeCollectingMarked(MoleculeNode* molecule, std::vector<AtomNode*>* marked);

// Whether every atom and residue of the molecule carries its 0-based pre-order
// position as its number and residueCount counts its residues: the state
// RenumberMolecule leaves.
bool IsNumberedByPosition(const MoleculeNode* molecule);

// atomNumber = number + 1; moleculeNumber = 1-based position of the atom's
// molecule among the current workspace's molecules that have children.
// Either output may be null.
void GetAtomNumbers(const AtomNode* atom, int32_t* atomNumber, int32_t* moleculeNumber);

// Molecule n (1-based) of the workspace; null for n below 1 or beyond the last.
MoleculeNode* GetMoleculeByNumber(int32_t n, WorkspaceNode* workspace);

// The residue whose number + 1 is `residueNumber` in molecule `moleculeNumber`;
// status 1 when there is no such molecule, 2 when there is no such residue.
ResidueNode* FindResidueByNumbers(int32_t moleculeNumber, int32_t residueNumber,
                                  WorkspaceNode* workspace, int32_t* status);

// The atom whose number + 1 is `atomNumber` in molecule `moleculeNumber`;
// status 1 when there is no such molecule, 2 when there is no such atom. Uses
// and refreshes the lookup cache.
AtomNode* FindAtomByNumbers(int32_t moleculeNumber, int32_t atomNumber, WorkspaceNode* workspace,
                            int32_t* status);

// The cache step of FindAtomByNumbers: answers only for the atom right after
// the last one found in the same molecule, when that one still has its number.
AtomNode* LookupAtomCache(int32_t moleculeNumber, int32_t atomNumber, WorkspaceNode* workspace);

// Forgets the lookup cache and the position indexes. Returns -1. Runs as the
// change callback of the atom, residue and molecule counts and whenever an
// atom is freed.
int32_t ClearAtomCache();

// Writes 0, 1, 2 ... into the walkLevel of each atom under the node in
// pre-order, skipping hidden united-atom hydrogens.
void IndexShownAtoms(TreeNode* node);

// Writes one line per atom of the current workspace in pre-order (hidden
// united-atom hydrogens skipped): the running index from 1, the atom number + 1
// and the molecule number. The file is written whole or not at all; errors
// pass on.
void WriteAtomIndexFile(const char* path);

// ---------------------------------------------------------------------------
// Index upkeep for the editing operations of this subsystem.

// 0-based position of the molecule among the workspace's molecules that have
// children, or -1 when it is not among them.
int32_t FindMoleculePosition(const MoleculeNode* molecule, WorkspaceNode* workspace);
// Number of the workspace's molecules that have children.
int32_t CountMoleculesWithChildren(WorkspaceNode* workspace);

// Gives `atom`, just appended as the last atom of `molecule` in pre-order, its
// number (the molecule's atom count - 1) and adds it to the molecule's index.
void NumberAppendedAtom(MoleculeNode* molecule, AtomNode* atom);

// Whether `molecule` has a current index (numbering an appended atom then
// costs nothing).
bool HasMoleculeIndex(const MoleculeNode* molecule);

// Drop the index of one molecule or one workspace after an edit changed its
// numbering or its set of molecules.
void ForgetMoleculeIndex(const MoleculeNode* molecule);
void ForgetWorkspaceIndex(const WorkspaceNode* workspace);

// Puts the module back to its start state (tests).
void ResetAtomNumbering();

}  // namespace core
