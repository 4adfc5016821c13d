// Nucleic-acid strands grown one nucleotide at a time from residue
// templates: the backbone from the seven torsions alpha to zeta and chi, the
// sugar ring from the table of its pucker (2' endo, 3' endo or the two Z
// forms), the rest from the template's internal coordinates, every base's
// glycosidic nitrogen seated alike on its sugar (A and B forms); with a
// second strand, each complementary nucleotide is the image of its partner
// about the base pair's two-fold axis (in the Z form, which repeats every two
// nucleotides, the image of its partner's strand neighbour about the two-fold
// axis between their pairs), its base hung from its own glycosidic bond and
// turned a few degrees about C1' to meet its partner's.
#pragma once

#include <cstdint>
#include <vector>

#include "building/residue_templates.h"
#include "core/vector_math.h"
#include "building/building_namespace.h"

namespace core { struct AtomNode; }
namespace core { struct ResidueNode; }

namespace building {

// Torsion slots of a nucleotide residue (ResidueNode::torsions).
inline constexpr int kNucleicAlpha = 1;
inline constexpr int kNucleicBeta = 2;
inline constexpr int kNucleicGamma = 3;
inline constexpr int kNucleicDelta = 4;
inline constexpr int kNucleicEpsilon = 5;
inline constexpr int kNucleicZeta = 6;
inline constexpr int kNucleicChi = 7;

// Residue flag of a 2' endo sugar.
inline constexpr uint32_t kResidueTwoEndo = 0x20;

// Adds nucleotide `nameOffset` at the open 3' end of the strand whose end
// atom `*chainEnd` holds (a new strand when there is none), with the seven
// torsions alpha..chi (radians) and the sugar form (0 2' endo, 1 3' endo).
// Build flags: kGrowZForm picks the Z sugar rows by the sign of chi;
// kGrowDoubleStrand adds the complementary nucleotide to the partner strand
// and pairs it. A nucleotide takes the chain letter of the strand it joins;
// the two strands of a double strand each take one of their own (the first
// letters no residue of the workspace carries), so that their residues,
// numbered from 1 on each strand, stay apart in a written file. Answers the
// new residue; null when the template cannot start or continue a strand
// (status 5504).
ResidueNode* AddNucleotideFromTemplate(uint32_t nameOffset, AtomNode** chainEnd, int32_t sugarForm, uint32_t buildFlags,
                                       const double* torsions, std::vector<ResidueButtonEntry>* palette);

// Moves the partner residue so that its base pairs with the strand
// residue's: the purine N1 and pyrimidine N3 2.9 A apart on the line of the
// strand base's C4 (or C6) through its N1 (or N3), the two base frames
// turned onto each other. Warning 16176 for a base letter that is not A, C,
// G, T or U.
void PlacePairedBase(ResidueNode* strand, ResidueNode* partner);

// Measures the residue's seven torsions into its torsion slots, alpha across
// the link to the residue before it, epsilon and zeta across the link to the
// one after it, chi about its glycosidic bond (0 where an atom is missing).
void MeasureNucleotideTorsions(ResidueNode* residue);
// Turns the residue's base about its glycosidic bond until chi (radians).
void TurnBaseToChi(ResidueNode* residue, double chi);

// Where a nucleotide's base lies: its glycosidic nitrogen and the two ring
// atoms beside it (N9, C4, C8 of a purine; N1, C2, C6 of a pyrimidine).
struct BaseAnchor {
  bool valid = false;
  Vector3 points[3];
};
BaseAnchor MeasureBaseAnchor(ResidueNode* residue);
// Moves the residue's base whole (the atoms beyond C1') so that its three
// anchor atoms lie where the anchor says: a new base in the old one's place.
// False when the residue or the anchor lacks them.
bool PutBaseOnAnchor(ResidueNode* residue, const BaseAnchor& anchor);

// The base letter of a nucleotide name ("dA" and "DA" give 'A'; "A" gives
// 'A'); 0 when there is none.
char NucleotideBaseLetter(const char* name);

}  // namespace building
