// Labels of the view: the text of an atom's label in its own label mode, and
// the bond labels (length or order at the bond's middle) that the Labels
// dialog sets per bond end. The atom record has no room for the bond label
// bits, so the view keeps them by atom (bit i for the atom's neighbour i).
#pragma once

#include "building/residues.h"  // FormatResidueLabel

#include <cstdint>
#include <string>

#include "core/node_records.h"
#include "platform/gdi/dc.h"
#include "view/view_namespace.h"

namespace view {

struct BondLabelMasks {
  uint16_t length = 0;
  uint16_t order = 0;
};
BondLabelMasks GetBondLabelMasks(const AtomNode* atom);
void SetBondLabelMasks(const AtomNode* atom, BondLabelMasks masks);

// The atom's label in its label mode with the current force field's type
// names; empty for mode 0.
std::string FormatViewAtomLabel(const AtomNode* atom);
// Makes sure the type-name table of the current parameter set exists, so
// type labels can be drawn; errors reading it are absorbed (the labels then
// show no types).
void EnsureAtomTypeTable();


// Residue labels (by each residue's label mode) at the residues' screen
// points on `dc`, or as OpenGL text at their 3-D points (draw false: the walk
// only projects).
void DrawResidueLabelsGdi(platform::gdi::Dc& dc);
void DrawResidueLabelsGl(bool draw);

// Bond labels back to none (tests, New).
void ResetViewLabels();

}  // namespace view
