// The computed guides the view can show over the molecule: the principal
// axes of inertia, the dipole arrow, the POINT, LINE and PLANE markers and
// the periodic box, drawn with GDI (from the markers pass) and with OpenGL
// (from the molecule pass); and the bond labels of the OpenGL view.
#pragma once

#include <cstdint>

#include "platform/gdi/dc.h"
#include "view/ring_overlays.h"

// The principal moments of inertia of the current selection's atoms (of the
// workspace when the selection holds none), ascending, as the principal axes
// are sorted; hidden united-atom hydrogens are left out, and atoms without
// mass weigh alike.
void ComputePrincipalMoments(double moments[3]);

// Marks a guide's points for recomputation at the next drawing.
void InvalidateInertialAxes();
void InvalidatePointLinePlane();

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

// State back to the start (tests).
void ResetViewOverlays();
