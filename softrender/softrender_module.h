// The software renderer's part of the program's start-up and teardown.
#pragma once

#include "softrender/softrender_namespace.h"

namespace softrender {

// The view palette and shading ramp (a true-colour display), the plot grid
// variables and Display > Show Isosurface. Once, after the item table, the
// menu dispatcher and the display variables exist.
void RegisterSoftRenderer();
// The sprite cache and the palettes, the software scene's table and lists.
void FreeSoftRenderer();

}  // namespace softrender
