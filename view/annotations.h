// The annotation layer of the view: texts, lines, ellipses and rectangles
// drawn over (or under) the molecule.
#pragma once

#include "platform/gdi/dc.h"

// annotation-layer-in-front.
bool IsAnnotationLayerInFront();
// The annotations over an OpenGL frame, in window pixels.
void DrawAnnotationsGl();
// The annotations on a device context.
void DrawAnnotationsGdi(platform::gdi::Dc& dc);
