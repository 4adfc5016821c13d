// The Nucleic Acids builder: the seven backbone torsions, the sugar form, the
// growth direction and strandedness of the next nucleotide, the A, B and Z
// form presets, and adding nucleotides by name from the command language
// (add-nucleic-acid, nucleic-a-form, nucleic-b-form, nucleic-z-form).
#pragma once

#include <cstdint>
#include "building/building_namespace.h"

namespace core { struct ResidueNode; }

namespace building {

// The helix-form radio buttons of the builder's dialog.
inline constexpr int32_t kRadioAForm = 4096;
inline constexpr int32_t kRadioBForm = 4097;
inline constexpr int32_t kRadioZForm = 4098;
inline constexpr int32_t kRadioOtherForm = 4099;

// Dialog 98, the modeless Nucleic Acids builder: the helix-form radios
// above, the seven torsion fields (alpha first) with their labels, the sugar
// form radios, the two check boxes and one button per nucleotide template
// from the first button on (24 at most).
inline constexpr int32_t kNucleicAcidsDialog = 98;
inline constexpr int32_t kNucleicFirstField = 4100;
inline constexpr int32_t kNucleicTwoEndo = 4107;
inline constexpr int32_t kNucleicThreeEndo = 4108;
inline constexpr int32_t kNucleicDoubleStrandedBox = 4110;
inline constexpr int32_t kNucleicBackwardBox = 4111;
inline constexpr int32_t kNucleicFirstLabel = 4112;
inline constexpr int32_t kNucleicFirstButton = 4119;

// The Nucleic Acids command (menu): opens dialog 98; 14992 when it is open.
void OpenNucleicAcidsDialog();
void RegisterNucleicAcidsDialog();

// Stores a torsion (index 0 alpha .. 6 chi, radians) and announces its
// variable when it changed; the same for the sugar form (0 2' endo, 1 3' endo).
void SetNucleicTorsion(int32_t index, double radians);
void SetNucleicSugarForm(int32_t form);

// The form presets: the seven torsions of the A, B or (first) Z set, the
// sugar form of A (3' endo) and B (2' endo); Z keeps the sugar form.
void SelectNucleicForm(int32_t radio);

// Adds the nucleotide `name` (any case, at most 10 characters) at the open
// end of the current strand with the current torsions and choices; 13424 for
// a name that is no nucleotide template. In Z form successive nucleotides
// take the two Z sets in turn. Answers the residue added.
ResidueNode* AddNucleotideResidue(const char* name);
void ClearNucleicChainEnd();

// alpha..chi (radians), and the current choices.
const double* NucleicTorsions();
int32_t NucleicSugarForm();
int32_t NucleicHelixForm();
// nucleic-double-stranded and nucleic-backward.
void SetNucleicDoubleStranded(bool on);
void SetNucleicBackward(bool on);

// The nucleic-* variables and commands.
void RegisterNucleicAcidVariables();
void ResetNucleicAcidBuilder();

}  // namespace building
