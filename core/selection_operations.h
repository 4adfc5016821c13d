// Selections built from the structure rather than atom by atom: everything,
// the complement, a residue by number, the atoms in a sphere or a screen
// rectangle, the shortest bonded path between two atoms, the ring or side
// chain of a selected bond, the extension to sp3 atoms, and the protein and
// nucleic-acid backbone with disulfide bridges.
//
// Walks over bonds follow bonds of order above 0 only (hydrogen bonds join
// nothing); a breadth-first walk visits each atom once, so paths are
// shortest in bond count, the first in neighbour order winning among equals.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "core/core_namespace.h"

namespace core {

// Messages.

// Every atom of the workspace in pre-order, hidden ones included, becomes
// selected. The caller notifies.
void SelectAllAtoms();
// Every atom but hidden united-atom hydrogens changes side; notifies and
// redraws.
void ComplementSelection();
// Selects (or with `select` 0 deselects) the residue with sequence number n
// (`bySequenceNumber`) or at position n of molecule `moleculeNumber`; raises
// 13872 (command name, molecule number) or 13888 (command name, molecule
// number, n). Notifies and redraws.
void SelectResidueByNumber(const char* commandName, int32_t n, int32_t moleculeNumber, int32_t select,
                           bool bySequenceNumber);

// Geometric passes: each molecule or residue is taken once per pass at levels
// 1 and 2; none of them notifies.
void SelectAtomsInSphere(int32_t select, int32_t level, const Vector3& centre, double radius);
void SelectAtomsInRectangle(int32_t select, int32_t level, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void SelectShortestPath(int32_t select, int32_t level, AtomNode* atom1, AtomNode* atom2);

// Collects into `list` the ring through the bond a-b (answer 0) or b and the
// side of a (answer 1: the bond is in no ring). The bond is set aside for the
// walk and given back on every path, errors included.
int32_t SelectBondSide(NamedSelection* list, int32_t select, int32_t level, AtomNode* atomA, AtomNode* atomB);
// A scratch list holding the ring through the bond, or null.
NamedSelection* FindRingThroughBond(AtomNode* atomA, AtomNode* atomB);
// Menu commands: each shows its message and leaves the selection as it was
// when the selection does not fit (13440, 13456); notifies and redraws.
void ExtendRingSelection();
void ExtendSideChainSelection();
// Adds every "SG"-"SG" bridge with the "CB" atoms of both residues.
void SelectDisulfideBridges(NamedSelection* list);
void SelectBackbone();
void ExtendSelectionToSp3();
// Element 3 to 8 with no bond of order above 1.
bool IsSaturatedAtom(const AtomNode* atom);
// The shown-atom rule of the view: not hidden, no hidden united-atom
// hydrogen, and hydrogens shown, or element above 1, or hydrogen bonds shown
// and more than one neighbour.
bool IsShownAtom(const AtomNode* atom);

}  // namespace core
