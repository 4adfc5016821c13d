/*
 * Marks the free N and C ends of a molecule's amino acid chains and completes each end residue
 * from the template for that end. MakeZwitterionOfMolecule walks the direct children, asks
 * IsTerminalAtomName about both ends, and refreshes centre of mass and numbering once, after the
 * walk.
 */
#include "build/residue_ends.h"

#include "build/residue_templates.h"
#include "build/residues.h"
#include "command/ui_helpers.h"
#include "core/atom_numbering.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/string_pool.h"
#include "lexory/ids.h"

// A missing atom is not an end; an atom without neighbours is. One neighbour in another residue
// rules it out, so a closed ring of residues has no ends.
bool IsTerminalAtomName(ResidueNode* residue, const char* name) {
  AtomNode* atom = FindResidueAtom(residue, {name});
  if (atom == nullptr) return false;
  for (int i = 0; i < atom->neighbourCount; ++i)
    if (atom->neighbours[i]->parent != residue) return false;
  return true;
}

bool MakeZwitterionOfMolecule(MoleculeNode* molecule) {
  bool changed = false;
  for (TreeNode* child = molecule->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind != kResidueNodeType) continue;
    auto* residue = static_cast<ResidueNode*>(child);
    if (residue->residueKind != kResidueAminoAcid && residue->residueKind != kResidueAminoAcidUnmatched) continue;
    // 1. Which ends are free.
    uint32_t ends = 0;
    if (IsTerminalAtomName(residue, "N")) ends |= kTerminusPlus;
    if (IsTerminalAtomName(residue, "C")) ends |= kTerminusMinus;
    if (ends == 0) continue;
    const char* name = GetPooledString(residue->nameOffset);
    // 2. Residues the user changed by hand, and chains of one residue.
    if ((residue->flags & kResidueModified) != 0) {
      ShowWarning(kWarnZwitterionModified, name);
      continue;
    }
    if (ends == (kTerminusPlus | kTerminusMinus)) {
      ShowWarning(kWarnZwitterionOneResidue);
      continue;
    }
    // 3. The atoms there stay where they are.
    changed = true;
    // One end bit is left here, hence the two signs in the message below. A missing template still
    // leaves this flag set and counts as a change.
    residue->flags |= ends;
    // Set on the atoms present before the build, and cleared afterwards from all atoms of the
    // residue.
    for (TreeNode* a = residue->firstChild; a != nullptr; a = a->nextSibling)
      if (a->kind == kAtomNodeType) static_cast<AtomNode*>(a)->flags |= kAtomKeepPosition;
    // 4. The end's template completes the residue.
    ResidueTemplate* t = LoadResidueTemplate(residue->nameOffset, ends, true);
    if (t != nullptr) BuildResidueFromTemplate(residue, t, kBuildPlace | kBuildCentre);
    else ShowStatusText(kStatusNoTemplate, name, ends == kTerminusPlus ? "+" : "-");
    for (TreeNode* a = residue->firstChild; a != nullptr; a = a->nextSibling)
      if (a->kind == kAtomNodeType) static_cast<AtomNode*>(a)->flags &= ~kAtomKeepPosition;
  }
  if (changed) {
    UpdateCentreOfMass(molecule, false);
    RenumberMolecule(molecule);
  }
  return changed;
}
