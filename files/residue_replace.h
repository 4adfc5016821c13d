// Replace Protein Residues: a run of selected amino-acid residues exchanged
// for a peptide fragment held on the clipboard as native text, fitted into
// the gap along the chain axis (dialog 121), or deleted with the gap closed
// when the clipboard holds no text.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "core/vector_math.h"

inline constexpr int kReplaceResiduesDialog = 121;
inline constexpr int kReplaceLengthPreview = 4096;
inline constexpr int kReplacePositionControl = 4097;
inline constexpr int kReplaceOrientationPreview = 4098;
inline constexpr int kReplaceRotationControl = 4099;
inline constexpr int kReplaceOldLength = 4100;
inline constexpr int kReplaceNewLength = 4101;
inline constexpr int kReplaceOldOrientation = 4102;
inline constexpr int kReplaceNewOrientation = 4103;
inline constexpr int kReplaceOffset = 4104;

// What is measured of the old stretch and of the fragment: the start ("N")
// and end ("C") atoms, the length between them, the unit axis from start to
// end, and the orientation of the atoms across that axis (radians).
struct ResidueStretch {
  AtomNode* start = nullptr;
  AtomNode* end = nullptr;
  double length = 0;
  Vector3 axis{0, 0, 1};
  double orientation = 0;
  std::vector<AtomNode*> atoms;
};

// The principal direction of `atoms` projected on the plane across `axis`,
// measured from the start point: atan2(2 Sxy, Sxx - Syy) / 2; 0 when the
// spread is the same in every direction across the axis.
double OrientationAcrossAxis(const std::vector<AtomNode*>& atoms, const Vector3& start, const Vector3& axis);

// Moves the fragment so that its start lies on the old start plus `shift`
// along the old axis, its axis along the old one, turned by `rotation` about
// it; the fragment's atoms are shown.
void FitFragment(const ResidueStretch& fragment, const ResidueStretch& old, double shift, double rotation);

// The Replace command (menu).
void ReplaceResidueCommand();
void RegisterResidueReplace();
