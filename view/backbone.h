// The backbone chains of the view (tubes, ribbons and backbone lines), as the
// rest of the view asks for them.
#pragma once

#include "platform/gdi/dc.h"

// Drops the backbone chains; they are found again at the next drawing.
void InvalidateBackbone();
// Rebuilds the backbone list of the OpenGL scene when it is stale.
void UpdateBackbone();
// The backbone polylines of the GDI markers pass.
void DrawBackboneGdi(platform::gdi::Dc& dc);
