// The plotted grid of values and its contour map.
#include "view/plotted_values.h"

void ClearPlottedValues() {}
bool HasPlottedValues() { return false; }
void DrawPlottedValuesGdi(platform::gdi::Dc&) {}
void DrawPlottedValuesGl(int) {}
