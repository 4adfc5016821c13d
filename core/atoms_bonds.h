// Atoms and bonds: creating and deleting atoms, making, changing and breaking
// bonds under the neighbour limit and the valence rules, keeping molecules
// equal to connected fragments (splitting and merging them as bonds come and
// go), valence sums, shown-atom counts, colours and the chirality request.
//
// Bonds live in the atoms: each atom has up to 12 neighbour slots filled from
// slot 0, and every bond stands in both atoms' lists with the same order byte
// (0 hydrogen bond, 1 single, 2 double, 3 triple, 4 aromatic).
//
// Whole-molecule mark: while a caller deletes every atom of a molecule, it may
// set the molecule's walkLevel to 1; DeleteAtom and DeleteAtomNode with
// recompute off then leave the molecule's inner bonds and numbering alone.
// Callers reset it to 0 afterwards.
#pragma once

#include <cstdint>

#include "core/fragments.h"
#include "core/node_records.h"
#include "core/core_namespace.h"

namespace core {

struct ValueBuffer;

// Bond order values beyond the stored ones.
inline constexpr uint8_t kNoBond = 255;   // the answer of GetBondOrder; a removal request
inline constexpr int32_t kRaiseBond = 5;  // SetBondOrder request: one step up
inline constexpr int32_t kLowerBond = 6;  // SetBondOrder request: one step down

// Messages.

// Appends a zeroed atom under a residue or molecule. With `number` it is
// numbered at its pre-order position (the atoms after it move up by one),
// else its number is -1. Marks a residue parent modified.
AtomNode* NewAtomNode(TreeNode* parent, bool number);
// NewAtomNode with numbering and the defaults of a new atom of `element`.
AtomNode* NewAtom(TreeNode* parent, int32_t element);

// While one lives, NewAtomNode and DeleteAtomNode leave the numbers of the
// atoms after a new or deleted atom alone in the molecules of `node` (a
// workspace: all of its molecules; else the molecule it lies in), and those
// molecules are renumbered once when it ends. Completing a whole chain so
// costs one pass instead of one per atom added. Within the scope a new
// atom's number is only provisional; the numbers at its end are those the
// atom-by-atom renumbering gives. Molecules whose atoms and residues are not
// numbered by position at the start keep the atom-by-atom renumbering, as
// does everything when another scope is already live.
class DeferredAtomNumbering {
 public:
  explicit DeferredAtomNumbering(TreeNode* node);
  // The form for a caller that numbers every molecule of `workspace` itself
  // right after the scope (a reader): every molecule is deferred as it
  // stands, without looking at its numbers, and none is renumbered at the
  // end. Within the scope the numbers are only provisional.
  struct NumberedByCaller {};
  DeferredAtomNumbering(WorkspaceNode* workspace, NumberedByCaller);
  ~DeferredAtomNumbering();
  DeferredAtomNumbering(const DeferredAtomNumbering&) = delete;
  DeferredAtomNumbering& operator=(const DeferredAtomNumbering&) = delete;

 private:
  bool active_ = false;
  bool renumber_ = true;
};

// While a DeferredAtomNumbering lives: takes `molecule`, made during it and
// numbered by position, into the deferred numbering (it is renumbered when the
// deferral ends, if its atoms change) and answers true; else answers false.
bool DeferNumberingOf(MoleculeNode* molecule);
// While a DeferredAtomNumbering lives and holds `molecule`: notes that its
// atoms or residues changed, so that it is renumbered when the deferral ends,
// and answers true; else answers false (the caller numbers as it goes).
bool NoteDeferredNumberingChange(MoleculeNode* molecule);


// Frees the atom node (and anything under it) without touching bonds; lowers
// the numbers after it and deletes a parent left without atoms.
void DeleteAtomNode(AtomNode* atom, bool recompute);
// Undoes the atom's bonds, deletes it, splits its molecule when that broke it
// apart, and deletes the hidden hydrogens it carried.
void DeleteAtom(AtomNode* atom, bool recompute);

// Sets (0-4), removes (255), raises (5) or lowers (6) the bond between a and
// b. Answers false when nothing could be done; a 13th neighbour and an
// exceeded valence on a new bond are reported as warnings.
bool SetBondOrder(AtomNode* a, AtomNode* b, int32_t request, bool ignoreValence, bool markResidues,
                  bool orderOnly, bool keepLoneAtoms);
// The order of the bond to `neighbour`, 255 when not bonded.
uint8_t GetBondOrder(const AtomNode* atom, const AtomNode* neighbour);
int32_t CountHydrogenBonds(const AtomNode* atom);
int32_t CountElementZeroNeighbours(const AtomNode* atom);
// Bond orders summed, with k aromatic bonds counted as k + 1 once, plus one
// per neighbour of element 0.
int32_t GetValenceSum(const AtomNode* atom);
// The same with slot `slot` at `order` (slot -1: one more bond of that order),
// without the element-0 term.
int32_t GetValenceSumWith(const AtomNode* atom, int32_t slot, int32_t order);

// With `all`: the number of live atom nodes. Else the atoms of the current
// workspace that are shown: not hidden, not hidden united-atom hydrogens, and
// hydrogens are shown, or the element is above 1, or hydrogen bonds are shown
// and the atom has more than one neighbour.
int32_t CountShownAtoms(bool all);
// Atoms of the current workspace other than hidden united-atom hydrogens;
// without `all` only those CountShownAtoms counts.
int32_t CountAtoms(bool all);
// Sets or clears the mark flag of every atom under the node.
void SetAtomMarks(TreeNode* node, bool on);
// Marks the atom's residue modified and answers it (null without one).
ResidueNode* MarkResidueModified(AtomNode* atom);
// The first atom vector set under the atom, or null.
AtomVectorSetNode* GetFirstAtomVectors(AtomNode* atom);
// The colour index to show the atom in (`drawing`: for the view).
int32_t GetAtomColour(const AtomNode* atom, bool drawing);

// Reads a chirality request ("R", "S", "?" or "A" for none) from the value
// buffer and inverts the centre when it differs from its R or S label. A
// buffer without a text raises `errorId` with the name of item `itemIndex`.
void SetAtomChiralityFromText(AtomNode* atom, int32_t itemIndex, ValueBuffer* buffer,
                              int32_t errorId);
// The same for a text already read.
void ApplyChiralityText(AtomNode* atom, const char* text);

}  // namespace core
