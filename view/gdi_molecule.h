// The molecule drawn with GDI pens on a device context: when OpenGL is off,
// into images and metafiles, and on printer pages. DrawMoleculeGdi chooses
// the renderer by the view-wide method (sticks here, the shaded methods in
// the software renderer), adds the markers and the plotted values and puts
// the annotation layer behind or in front. The sticks renderer projects each
// shown atom once per pass, strokes every bond once (or as two half bonds in
// the two atoms' colours), offsets the lines of multiple bonds by a
// screen-space rule, dashes hydrogen bonds and writes bond labels.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "platform/gdi/dc.h"
#include "view/view_namespace.h"

namespace view {

// The whole view content on `dc` (screen, back buffer, capture, printer).
void DrawMoleculeGdi(platform::gdi::Dc& dc);
// The sticks renderer.
void DrawSticksGdi(platform::gdi::Dc& dc);
// The sticks walk after an OpenGL frame: projects the shown atoms for
// picking. With OpenGL off and a DC given it also draws the selection and
// lone-atom marks of atoms drawn as sticks; with null it draws nothing.
void DrawSticksGdiForGl(platform::gdi::Dc* dc);
// The markers pass: periodic box, inertial axes, dipole, backbone, vectors.
void DrawMarkersGdi(platform::gdi::Dc& dc);

// The perpendicular pixel offset of parallel bond lines for a bond vector
// (dx, dy) in screen pixels, with the current bond spacing.
struct PixelOffset {
  int32_t x;
  int32_t y;
};
PixelOffset GetMultipleBondOffset(int32_t dx, int32_t dy);
// The straight and diagonal spacing of parallel bond lines for `dc`, as the
// sticks pass computes it at its start (and keeps it).
struct BondSpacing {
  int32_t straight;
  int32_t diagonal;
};
BondSpacing ComputeBondSpacing(platform::gdi::Dc& dc);
// The radii of atom marks from the DC's resolution (the main window's at its
// creation, the printer's while printing).
void InitLabelMetrics(platform::gdi::Dc& dc);
struct LabelMetrics {
  int32_t markX = 8, markY = 8;
  int32_t smallMarkX = 4, smallMarkY = 4;
};
const LabelMetrics& GetLabelMetrics();

// The sticks pass's visibility rule: not hidden, not a hidden united-atom
// hydrogen, and a hydrogen only while hydrogens are shown or it is the
// middle of a hydrogen bond that is shown.
bool IsAtomShownGdi(const AtomNode* atom);

// State back to the start (tests).
void ResetGdiMolecule();

}  // namespace view
