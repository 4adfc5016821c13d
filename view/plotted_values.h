// The plotted grid of values of a plane plot (an orbital, the density, the
// electrostatic potential) and its contour map over the view, drawn with GDI
// and as OpenGL lines in the screen plane through the plot's reference point.
#pragma once

#include "platform/gdi/dc.h"

// Drops the plotted grid.
void ClearPlottedValues();
bool HasPlottedValues();
// The contour map on `dc` (GDI) or as OpenGL lines (pass 0 or 1; pass 2
// computes without drawing); nothing without a grid.
void DrawPlottedValuesGdi(platform::gdi::Dc& dc);
void DrawPlottedValuesGl(int pass);
