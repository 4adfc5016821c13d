// Peptide chains grown one residue at a time from residue templates: the
// open end of a chain, the dummy residue a new chain starts from, the link of
// a new residue to the chain with the backbone torsions the user chose, and
// the measured torsions of residues already in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "building/residue_templates.h"
#include "building/building_namespace.h"

namespace core { struct AtomNode; }
namespace core { struct ResidueNode; }

namespace building {

// Build flags of chain growth.
inline constexpr uint32_t kGrowZForm = 1;
inline constexpr uint32_t kGrowDoubleStrand = 2;
inline constexpr uint32_t kGrowBackwards = 4;
inline constexpr uint32_t kGrowKeepBackbone = 8;

// Conformation classes: the residue's secondary structure is class + 1.
inline constexpr int32_t kClassHelix = 0;
inline constexpr int32_t kClassSheet = 1;
inline constexpr int32_t kClassOther = 2;
inline constexpr int32_t kClassTurn = 5;  // secondary structure 6, a turn

// Adds residue `nameOffset` at the open end of the chain whose end atom
// `*chainEnd` holds (a new chain when there is none, or with `newChain`),
// with the torsions (phi, psi, omega in radians for amino acids) and the
// isomer (1 = D). Updates `*chainEnd` to the new open end and answers the new
// residue (null when the template cannot start or continue a chain: status
// 5504).
ResidueNode* AddResidueFromTemplate(uint32_t nameOffset, AtomNode** chainEnd, int32_t isomer, uint32_t buildFlags,
                                    int32_t kind, const double* torsions, std::vector<ResidueButtonEntry>* palette,
                                    int32_t conformationClass, bool newChain);

// The remembered end when it is still an open end of that kind, else the
// open end of the selected molecules, else of all molecules; null when none.
AtomNode* FindChainEndAtom(AtomNode* chainEnd, int32_t kind, uint32_t buildFlags);
bool IsOpenChainEnd(AtomNode* atom, int32_t kind, uint32_t buildFlags);

// Places the residue's atoms against the previous residue: peptide geometry
// and the residue's phi, psi and omega (plain mode); or, keeping the
// backbone, only the side chain with CB on the side `measuredTorsion` (the
// old prev C-N-CA-CB torsion) and the isomer say. Answers the atoms placed.
int32_t LinkAminoAcidResidue(ResidueNode* residue, bool keepBackbone, bool useMeasured, double measuredTorsion,
                             bool changeIsomer);

// phi, psi (measured), omega 180 degrees; torsionsValid 1.
void MeasureAminoAcidTorsions(ResidueNode* residue);

// The base-paired name: DA-DT, DC-DG, RA-RU...; "3CAP" and "5CAP" swap; "" when
// the name has no complement.
std::string ComplementaryResidueName(const std::string& name);

}  // namespace building
