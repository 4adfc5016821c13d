// The computed guides the view can show over the molecule: the principal
// axes of inertia, the dipole arrow, the POINT, LINE and PLANE markers and
// the periodic box, drawn with GDI (from the markers pass) and with OpenGL
// (from the molecule pass); the bond labels of the OpenGL view; and the
// recomputation of the hydrogen bonds by distance and angle.
//
// The guides keep model-space end points, recomputed lazily at the next
// drawing once marked stale. Their length is the view's length scale: the
// model length that spans min(view width, view height) / 2.5 pixels.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "platform/gdi/dc.h"
#include "view/ring_overlays.h"
#include "view/view_namespace.h"

namespace view {

// The principal moments of inertia of the current selection's atoms (of the
// workspace when the selection holds none), ascending, as the principal axes
// are sorted; hidden united-atom hydrogens left out, and atoms without mass
// weigh alike.
void ComputePrincipalMoments(double moments[3]);

// The model length spanning `pixels` on screen at depth 40, and the guides'
// length scale.
double GetModelLengthForPixels(double pixels);
double GetViewPixelScale();

// Recompute the guides' points now.
void ComputeInertialAxesDisplay();
void ComputeDipoleDisplay();
void ComputePointLinePlaneDisplay();
// With `rebuild` the 8 corners of the periodic box from the computation's box
// size, centred on the origin, and show-periodic-box switched on; without it
// the corners are dropped and the switch goes off (announced when it changes).
void SetPeriodicBoxGeometry(bool rebuild);
bool HasPeriodicBoxGeometry();
// The 8 corners (null without a box).
const ProjectedPoint* GetPeriodicBoxCorners();

// The guides' model-space points as last computed (tests, the OpenGL pass).
struct OverlayGeometry {
  Vector3 axes[6];    // per axis k: start 2k, end 2k + 1 (labelled)
  Vector3 dipole[2];  // positive end, negative end (the centre)
  bool hasPoint = false, hasLine = false, hasPlane = false;
  Vector3 point;
  Vector3 line[2];
  Vector3 plane[4];  // c + s, c - s, c + k, c - k
};
OverlayGeometry GetOverlayGeometry();

// Marks a guide's points for recomputation at the next drawing.
void InvalidateInertialAxes();
void InvalidatePointLinePlane();
// New results: with a dipole available it is recomputed, and redrawn when shown.
void InvalidateDipoleDisplay();
bool IsDipoleAvailable();
// Clearing it also hides the dipole (without announcement).
void SetDipoleAvailable(bool available);
// Any of POINT, LINE and PLANE exists.
bool HasPointLinePlane();

// GDI drawing with the pen the markers pass chose and its projection.
void DrawPeriodicBoxGdi(platform::gdi::Dc& dc, ProjectionCallback project);
void DrawInertialAxesGdi(platform::gdi::Dc& dc, ProjectionCallback project);
void DrawDipoleGdi(platform::gdi::Dc& dc, ProjectionCallback project);

// OpenGL drawing from the molecule pass (pen, pass 0 or 1, text pass).
void DrawPeriodicBoxGl(int pen, int pass);
void DrawInertialAxesGl(int pen, int pass, bool text);
void DrawPointLinePlaneGl(int pen, int pass, bool text);
void DrawDipoleGl(int pen, int pass);
void DrawBondLabelsGl();

// The hydrogen-bond criterion: hydrogen-acceptor distance below the limit and
// the donor-hydrogen-acceptor angle above it.
bool IsHydrogenBond(const AtomNode* acceptor, const AtomNode* hydrogen, const AtomNode* donor);
// Recomputes the hydrogen bonds of the selection (of the workspace when it
// holds no atom): stale entries go, new ones are made; covalent bonds are
// never touched.
void RecomputeHBonds();

// State back to the start (tests).
void ResetViewOverlays();

}  // namespace view
