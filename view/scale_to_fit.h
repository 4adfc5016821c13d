// Scale to Fit, the perspective switch of settings load, and the GDI stereo
// pair: two half-width images of the sticks drawing whose atoms are shifted
// sideways in proportion to their depth.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "platform/gdi/dc.h"
#include "view/view_namespace.h"

namespace view {

// ScaleToFit flags.
inline constexpr int32_t kFitApply = 1;
inline constexpr int32_t kFitSelection = 2;
inline constexpr int32_t kFitDepth = 4;
inline constexpr int32_t kFitSlabMessage = 8;
// The front plane after a depth fit, and the farthest back plane.
inline constexpr double kFitFrontPlane = 40.0;
inline constexpr double kFitMaxBackPlane = 3200.0;

// Moves and zooms the view so that the selection (flag 2, when it has atoms)
// or the whole system fills three quarters of the view. Answers the zoom
// factor applied, 1.0 when there was nothing to fit.
double ScaleToFit(int32_t flags);
// Sets or clears the perspective bit (settings load); announces 25065 when it
// changed.
void SetPerspective(bool on);

struct BoundsBox {
  Vector3 min;
  Vector3 max;
  bool empty;
};
// The box of the shown atoms of the selection (of the workspace when the
// selection has no atoms), without radii.
BoundsBox GetSelectionBounds();
// The box of all atoms of the workspace.
BoundsBox GetWorkspaceBounds();

// ---- Stereo -------------------------------------------------------------------

struct StereoState {
  double nearDepth;
  double shiftFactor;  // pixels per depth unit, signed
  int32_t halfCentreX;
  int32_t centreY;
  int32_t left, right;  // the half image being drawn
};
const StereoState& GetStereoState();
void GetStereoDepthRange(double* nearDepth, double* farDepth);
void ProjectStereoPoint(ProjectedPoint* point);

void DrawStereoPairGdi(platform::gdi::Dc& dc);

// The sticks pass's visibility rule: not hidden, not a hidden united-atom
// hydrogen, hydrogens only while they are shown.
bool IsAtomShownForFit(const AtomNode* atom);

// State back to the start (tests).
void ResetScaleToFit();

}  // namespace view
