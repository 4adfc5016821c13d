// Operations on whole molecules and residues: counts, centres of mass and
// masses, moving between residues, deleting molecules and residues with the
// renumbering they imply, moving molecules between workspaces, rebuilding the
// molecules from the bonds, and placing a molecule beside the others.
//
// Molecules counted or numbered by position are the workspace's child
// molecules that have children: an empty molecule is skipped by counts,
// positions and numbers (but not by GetNodeCount).
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/core_namespace.h"

namespace core {

// Molecules with children of the current workspace.
int32_t CountMolecules();

// Atoms under a node: a workspace counts over its molecules with children, a
// molecule over its children (a residue child by its childCount, an atom
// child 1), a residue its childCount, an atom 1, any other kind 0.
int32_t CountAtomsInNode(const TreeNode* node);

int32_t GetResidueCount(const MoleculeNode* molecule);

// Makes a node's x, y, z the mass-weighted mean of its molecule, residue and
// atom children (hidden united-atom hydrogens left out) and stores the total
// mass in a molecule or residue; with `upwards` repeats for every ancestor.
void UpdateCentreOfMass(TreeNode* node, bool upwards);
// Every residue of the current workspace, then every molecule, then the
// workspace.
void UpdateAllCentresOfMass();
// The same where the residues under the workspace's children from
// `residuesCurrentFrom` on are up to date already (a reader that has just
// centred them hands them over): their atoms are not visited again.
void UpdateAllCentresOfMass(const TreeNode* residuesCurrentFrom);
// Each residue under the node in order; the last one also upwards.
void UpdateResidueCentres(TreeNode* node);

// The next residue of the same molecule (atoms directly under the molecule
// are skipped), or null.
ResidueNode* GetNextResidue(ResidueNode* residue);
// The child before the node in its parent's list, of any kind; null for a
// first child.
TreeNode* GetPreviousSibling(TreeNode* node);
TreeNode* GetAdjacentResidue(ResidueNode* residue, bool forward);
TreeNode* GetAdjacentResidueReversed(ResidueNode* residue, bool forward);

// x + the element's radius (x - radius): the first call (first set) takes the
// value and clears `first`, later calls keep the maximum (minimum).
void MaxAtomRightEdge(const AtomNode* atom, double* maximum, bool* first);
void MinAtomLeftEdge(const AtomNode* atom, double* minimum, bool* first);

// Calls `function` on the projected point of each atom under the node in
// pre-order, stopping after the first atom that is neither hidden nor a hidden
// united-atom hydrogen nor cut away by the depth slab. True when it stopped
// so, false when the atoms ran out.
using PointFunction = void (*)(ProjectedPoint* point, void* context);
bool ForEachAtomUntilShown(TreeNode* node, PointFunction function, void* context = nullptr);

// Residues of the current workspace with that name offset.
int32_t CountResiduesNamed(uint32_t nameOffset);

// 0-based position among the current workspace's molecules with children;
// when it is not among them, their number.
int32_t GetMoleculeIndex(const MoleculeNode* molecule);

double SumCharges(TreeNode* node);
// Hidden hydrogens included.
double SumMasses(TreeNode* node);

// Moves each molecule with children of `source`, in order, to the end of
// `target` and renumbers it; atoms that carry the mark flag lose it and join
// the current selection.
void AppendMoleculesFrom(WorkspaceNode* target, WorkspaceNode* source);
// The same for molecules whose residues and atoms are numbered by position
// and none of whose atoms is marked (a structure a reader has just built and
// numbered): nothing under the molecules is visited. Answers the first
// molecule appended (null when none was).
TreeNode* AppendNumberedMoleculesFrom(WorkspaceNode* target, WorkspaceNode* source);

// 0 when the selection boundary holds any atom; else the number of distinct
// molecules of the current selection.
int32_t CountWholeSelectedMolecules();

// Frees a molecule (or any node) with its subtree; with `recompute` the
// current workspace's centre is recomputed. Atoms of the subtree leave the
// selections, ring records and bonds from outside first.
void DeleteMolecule(TreeNode* node, bool recompute);

// Frees a residue, lowers the numbers after it, and deletes the molecule when
// that was its only content.
void DeleteResidue(ResidueNode* residue, bool recompute);

// Moves the node along x so that its left edge lies `gap` beyond the right
// edge of the other molecules of the current workspace. False (and nothing
// moved) when the node has no children or there is no other atom.
bool PlaceBesideOtherMolecules(TreeNode* node, double gap);

// Splits every molecule of the workspace into its connected fragments,
// keeping their order; errors pass on after the scratch space is freed.
void RebuildMolecules(WorkspaceNode* workspace);

// DeleteMolecule (recompute on) of the last molecule with children of the
// current workspace; nothing when there is none.
void DeleteLastMolecule();

// ---------------------------------------------------------------------------
// Shared with the atom and bond operations.

// Before a subtree is freed as a whole: every atom under `node` has its
// constraints deleted and leaves the current selection (notified when
// `notify` is set and one was selected) and the named selections; bonds from
// atoms outside the subtree to atoms inside are removed from the outside
// atoms; ring records that hold an atom of the subtree are freed.
void ReleaseSubtreeAtoms(TreeNode* node, bool notify);

}  // namespace core
