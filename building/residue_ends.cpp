/*
 * Converts the free ends of amino-acid chains to their charged forms and back by editing terminus
 * flags and end atoms and letting a residue template supply the rest. Both commands take their
 * molecules from TargetMolecules, change the residues one by one, then bring the molecule's centre
 * of mass and atom numbers up to date once. Finish does the same for the workspace and asks for a
 * redraw, but only after a real change.
 */
#include "building/residue_ends.h"

#include "building/residue_templates.h"
#include "building/residues.h"
#include "command/ui_helpers.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/selections.h"
#include <vector>
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/string_pool.h"
#include "lexory/ids.h"

namespace building {

// A missing atom answers false, while an atom without neighbours answers true. In a chain, the N
// of residue 5 bonded to the C of residue 4 has a neighbour with another parent, so it is no end.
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
    // One residue takes one template: with both bits set, TemplateVariantOf would choose the "+"
    // form and the C end would be lost, so such a residue is left out. Below this point exactly
    // one bit is set.
    if (ends == (kTerminusPlus | kTerminusMinus)) {
      ShowWarning(kWarnZwitterionOneResidue);
      continue;
    }
    // 3. The atoms there stay where they are.
    changed = true;
    residue->flags |= ends;
    for (TreeNode* a = residue->firstChild; a != nullptr; a = a->nextSibling)
      if (a->kind == kAtomNodeType) static_cast<AtomNode*>(a)->flags |= kAtomKeepPosition;
    // 4. The end's template completes the residue.
    ResidueTemplate* t = LoadResidueTemplate(residue->nameOffset, ends, true);
    if (t != nullptr) BuildResidueFromTemplate(residue, t, kBuildPlace | kBuildCentre);
    else ShowStatusText(kStatusNoTemplate, name, ends == kTerminusPlus ? "+" : "-");
    // The flag comes off all atoms of the residue, those the template has just added included.
    for (TreeNode* a = residue->firstChild; a != nullptr; a = a->nextSibling)
      if (a->kind == kAtomNodeType) static_cast<AtomNode*>(a)->flags &= ~kAtomKeepPosition;
  }
  if (changed) {
    UpdateCentreOfMass(molecule, false);
    RenumberMolecule(molecule);
  }
  return changed;
}

namespace {

// Recursion enters residues, so atoms directly under a molecule and atoms inside its residues both
// count; the first selected one ends the search.
bool HoldsSelectedAtom(TreeNode* node) {
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind == kAtomNodeType && (static_cast<AtomNode*>(child)->flags & kAtomSelected) != 0) return true;
    if (child->kind == kResidueNodeType && HoldsSelectedAtom(child)) return true;
  }
  return false;
}

// The molecules a command works on.
std::vector<MoleculeNode*> TargetMolecules() {
  std::vector<MoleculeNode*> out;
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return out;
  // Asked once for the whole workspace: if one atom of the second molecule is selected, the result
  // is that molecule alone.
  const bool selection = IsAnythingSelected();
  for (TreeNode* m = workspace->firstChild; m != nullptr; m = m->nextSibling)
    if (m->kind == kMoleculeNodeType && (!selection || HoldsSelectedAtom(m))) out.push_back(static_cast<MoleculeNode*>(m));
  return out;
}

void Finish(bool changed) {
  if (!changed) return;
  AddTreeChangeFlags(0x4 | 0x20 | 0x80 | 0x100 | 0x4000, 1);
  UpdateCentreOfMass(GetWorkspace(), false);
  RequestRedraw();
}

}  // namespace

void MakeZwitterionCommand() {
  bool changed = false;
  // The call stands left of the ||; the other way round, the first changed molecule would keep the
  // rest from being converted.
  for (MoleculeNode* m : TargetMolecules()) changed = MakeZwitterionOfMolecule(m) || changed;
  Finish(changed);
}

void RemoveIonicEndsCommand() {
  bool any = false;
  for (MoleculeNode* molecule : TargetMolecules()) {
    bool changed = false;
    for (TreeNode* child = molecule->firstChild; child != nullptr;) {
      TreeNode* next = child->nextSibling;
      if (child->kind != kResidueNodeType) {
        child = next;
        continue;
      }
      auto* residue = static_cast<ResidueNode*>(child);
      // Residues without a template (ligands, modified residues, water) are
      // passed over: their "N" or "C" is no chain end.
      ResidueTemplate* plain = LoadResidueTemplate(residue->nameOffset, 0, true);
      if (plain == nullptr || plain->kind != kTemplateAminoAcid) {
        child = next;
        continue;
      }
      if (IsTerminalAtomName(residue, "N")) {
        if ((residue->flags & kResidueModified) != 0) {
          ShowWarning(kWarnIonicEndsModified, GetPooledString(residue->nameOffset));
          child = next;
          continue;
        }
        residue->flags &= ~kTerminusPlus;
        std::vector<AtomNode*> hydrogens;
        // Each hydrogen is sought under two spellings: for "H2" the character name[1] is '2', so
        // "2H" serves as well. They are gathered first and deleted afterwards, last one first.
        for (const char* name : {"H1", "H2", "H3"})
          if (AtomNode* h = FindResidueAtom(residue, {name, name[1] == '1' ? "1H" : name[1] == '2' ? "2H" : "3H"}))
            hydrogens.push_back(h);
        for (auto it = hydrogens.rbegin(); it != hydrogens.rend(); ++it) DeleteAtom(*it, false);
        // Fetched anew because a template pointer that was not acquired lasts only until its cache
        // slot is reused.
        BuildResidueFromTemplate(residue, LoadResidueTemplate(residue->nameOffset, 0, true), kBuildPlace | kBuildCentre);
        changed = true;
      }
      // OXT marks the "-" form here; a free C end without it is left alone.
      if (IsTerminalAtomName(residue, "C") && FindResidueAtom(residue, {"OXT"}) != nullptr) {
        residue->flags &= ~kTerminusMinus;
        DeleteAtom(FindResidueAtom(residue, {"OXT"}), false);
        BuildResidueFromTemplate(residue, LoadResidueTemplate(residue->nameOffset, 0, true), kBuildPlace | kBuildCentre);
        changed = true;
      }
      child = next;
    }
    if (changed) {
      UpdateCentreOfMass(molecule, false);
      RenumberMolecule(molecule);
      any = true;
    }
  }
  Finish(any);
}

}  // namespace building
