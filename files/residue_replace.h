// Replace Protein Residues: a run of selected amino-acid residues exchanged
// for a peptide fragment held on the clipboard as native text, fitted into
// the gap along the chain axis (dialog 121), or deleted with the gap closed
// when the clipboard holds no text.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "platform/gdi/dc.h"
#include "files/files_namespace.h"

namespace files {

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
  // The atoms' offsets from the start, turned so that the axis is z and then
  // by minus the orientation about it: their least and greatest x and y.
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  std::vector<AtomNode*> atoms;
};

// The colours of the old stretch and of the fragment in the previews.
inline constexpr platform::gdi::ColorRef kReplaceOldColour = 65280;  // green
inline constexpr platform::gdi::ColorRef kReplaceNewColour = 255;    // red

// The lengths preview in `area`: the old length as a green line above the
// new one in red, the longer 100 pixels wide and centred, the shorter moved
// right by `shift` (angstrom, at the same scale).
void DrawReplacePreview(platform::gdi::Dc& dc, const platform::gdi::Rect& area, const ResidueStretch& old,
                        const ResidueStretch& fragment, double shift);
// The orientations preview in `area`: the extents across the axis of the old
// stretch (green) and of the fragment (red) as rectangles turned by their
// orientations (the fragment's plus `rotation`), the largest side 75 pixels,
// the whole centred, with a "+" where the chain axis passes.
void DrawReplacePreviewText(platform::gdi::Dc& dc, const platform::gdi::Rect& area, const ResidueStretch& old,
                            const ResidueStretch& fragment, double rotation);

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

}  // namespace files
