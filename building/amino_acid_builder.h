// The Amino Acids builder: the backbone torsions and isomer of the next
// residue, the conformation presets, and adding residues by name from the
// command language (add-amino-acid, amino-alpha-helix, amino-beta-sheet).
#pragma once

#include <cstdint>
#include "building/building_namespace.h"

namespace core { struct ResidueNode; }

namespace building {

// The conformation radio buttons of the builder's dialog.
inline constexpr int32_t kRadioAlphaHelix = 4096;
inline constexpr int32_t kRadioBetaSheet = 4097;
inline constexpr int32_t kRadioBetaTurn = 4098;
inline constexpr int32_t kRadioBetaTurnSecond = 4099;
inline constexpr int32_t kRadioParallelBeta = 4100;
inline constexpr int32_t kRadioAntiparallelBeta = 4101;
inline constexpr int32_t kRadioLeftAlpha = 4102;
inline constexpr int32_t kRadio310Helix = 4103;
inline constexpr int32_t kRadioPiHelix = 4104;
inline constexpr int32_t kRadioOther = 4105;

// Dialog 99, the modeless Amino Acids builder: the conformation radios above
// (no control for the beta turn's second residue), the angle fields, the
// isomer radios and one button per amino-acid template from the first
// button on (36 at most).
inline constexpr int32_t kAminoAcidsDialog = 99;
inline constexpr int32_t kAminoPhiField = 4112;
inline constexpr int32_t kAminoPsiField = 4113;
inline constexpr int32_t kAminoOmegaField = 4114;
inline constexpr int32_t kAminoIsomerL = 4115;
inline constexpr int32_t kAminoIsomerD = 4116;
inline constexpr int32_t kAminoPhiLabel = 4118;
inline constexpr int32_t kAminoPsiLabel = 4119;
inline constexpr int32_t kAminoFirstButton = 4120;

// The preset whose phi and psi lie within 1e-4 radians of the angles (omega
// 180 degrees), else kRadioOther.
int32_t ClassifyAminoAcidAngles(double phi, double psi, double omega);

// The alpha-helix and beta-sheet presets (phi and psi only).
void SelectAlphaHelixConformation();
void SelectBetaSheetConformation();

// Adds the amino acid `name` (any case, at most 10 characters) at the open
// end of the current chain with the current angles and isomer; 13408 for a
// name that is no amino-acid template. Answers the residue added.
ResidueNode* AddAminoAcidResidue(const char* name);
void ClearAminoChainEnd();

// phi, psi, omega (radians) and the isomer (0 L, 1 D) of the next residue.
double* AminoAcidTorsions();
int32_t* AminoAcidIsomer();

// The Amino Acids command (menu): opens dialog 99; 14976 when it is open.
void OpenAminoAcidsDialog();
void RegisterAminoAcidsDialog();

// amino-isomer, amino-phi, amino-psi, amino-omega and the commands.
void RegisterAminoAcidVariables();
void ResetAminoAcidBuilder();

}  // namespace building
