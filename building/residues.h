// Residues: their creation, numbering and labels, and the operations that tie
// a residue to its template: pairing its atoms with the template's, deciding
// whether it matches and which end form it has, and building or completing it
// from the template (missing atoms added and placed, names, elements, types,
// charges and bonds set, the improper order of a centre's neighbours fixed).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "building/constraints.h"
#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

struct ResidueTemplate;
class AtomSurroundings;

// Ribbon shape codes.
inline constexpr int32_t kResidueRibbonNone = 4128;
inline constexpr int32_t kResidueRibbonTurn = 4130;
inline constexpr int32_t kResidueRibbonSheet = 4131;
inline constexpr int32_t kResidueRibbonHelix = 4134;
inline constexpr int32_t kResidueRibbonCoil = 4135;

// Residue flag bits beyond those of core/node_records.h.
inline constexpr uint32_t kResidueTerminusFlags = 0x18;
inline constexpr uint32_t kResidueDForm = 0x20;

// Atom flag bits used by residue building.
// kAtomKeepPosition (0x10) is the structure building's, in building/constraints.h.
inline constexpr uint32_t kAtomImproperCentre = 0x100;

// Build flags of BuildResidueFromTemplate.
inline constexpr uint32_t kBuildPlace = 1;
inline constexpr uint32_t kBuildCentre = 2;
inline constexpr uint32_t kBuildHidden = 4;
inline constexpr uint32_t kBuildKeepCharges = 8;

// A residue node under `molecule`, first child with `front` (the molecule's
// residues and atoms are renumbered and every sequence number becomes its
// position + 1), else last child (numbered after the others; sequence number
// the given one, or position + 1 for 0). Flags: the default label mode and
// the modified bit; ribbon style none, colour by element.
ResidueNode* CreateResidue(MoleculeNode* molecule, uint32_t nameOffset, int32_t sequenceNumber,
                           char insertionCode, char chainId, int32_t secondaryStructure, bool front);
// Every residue under a molecule (or under every molecule of a workspace)
// takes position + 1 as its sequence number.
void RenumberResidues(TreeNode* node);

// The default label mode of new residues (variable residue-labels).
int32_t GetResidueLabelMode();
void SetResidueLabelMode(int32_t mode);
// The residue's label by its label mode; empty for modes 0, 6 and 7.
std::string FormatResidueLabel(const ResidueNode* residue);
// Appends " NAME N" (name cut to five characters, position + 1) while the
// text stays within capacity - 7 characters (false); else " (...)" (true: the
// list is full).
bool AppendResidueLabel(std::string* text, size_t capacity, const ResidueNode* residue);

bool IsResidueFullySelected(const ResidueNode* residue);

// Whether atoms of the element bind their ligands as a metal does (through
// lone pairs the ligand keeps): the alkali and alkaline-earth metals,
// aluminium, the transition metals, the lanthanides and actinides, and
// gallium to bismuth.
bool IsMetalElement(int32_t element);

// The first atom of the residue named by any of the names (so that "O5'"
// and "O5*", "H" and "HN" are one atom), or null.
AtomNode* FindResidueAtom(const ResidueNode* residue, std::initializer_list<const char*> names);

// Pairs residue atoms with template atoms (builtAtom of each template atom);
// answers the number paired. MatchResidueAtoms draws a fresh stamp.
int32_t MatchTemplateAtoms(ResidueNode* residue, ResidueTemplate* t, uint32_t stamp);
int32_t MatchResidueAtoms(ResidueNode* residue, ResidueTemplate* t);
// Every template atom paired and no other atom in the residue.
bool MatchResidueToTemplate(ResidueNode* residue, ResidueTemplate* t);
// Tries the plain, the "-" and the "+" template; sets flag 16 or 8 for the
// form that matched. Without any form: status 4272.
bool ClassifyResidueTerminus(ResidueNode* residue);

// Builds or completes the residue from the template (null: the residue is
// only marked modified and retyped). Answers the number of atoms added.
// `around`, when given, holds the atoms around the residue (a whole file
// being read): hydrogens that turn about their bond keep away from them, and
// the residue's new atoms join them.
int32_t BuildResidueFromTemplate(ResidueNode* residue, ResidueTemplate* t, uint32_t buildFlags,
                                 AtomSurroundings* around = nullptr);

// The atom a template reference means for the residue: a template atom's
// built atom, or the marked atom of the next or previous residue.
AtomNode* ResolveTemplateRef(uint32_t ref, ResidueNode* residue, ResidueTemplate* t, ResidueNode* previous);

// -1 when the atom is no template atom's built atom; else its surplus of
// neighbours over the template's (a disulfide bond of a CYX or MPR SG is
// allowed), never below 0.
int32_t CountSurplusNeighbours(ResidueTemplate* t, AtomNode* atom);

// A residue marked as matching no template (0x100) whose atoms, after edits
// that trimmed and joined it, are now exactly its template's (with its
// terminus flags) loses the mark, so that a file writes it as the chain's
// own residue, not as a ligand.
void ClearModifiedMarksOfMatchingResidues(TreeNode* node);

// Before a calculation with another method or force field: every residue
// under the node that was not changed by hand is built again from its
// template, so that its atoms take the types and charges of the force field
// in use. Charges the user set are kept when `withoutQuestions` (else the
// user is asked, message 1200). Residues without a template or that do not
// match it are listed with status 5632. Answers the number listed.
int32_t CheckResidueTemplates(TreeNode* node, bool withoutQuestions);

// The residue before or after in the same molecule (adjacent siblings that
// are residues), or null.
ResidueNode* PreviousResidueOf(ResidueNode* residue);
ResidueNode* NextResidueOf(ResidueNode* residue);

// Forgets the module's state (tests).
void ResetResidues();

}  // namespace building
