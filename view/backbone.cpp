// The backbone chains. Nothing is drawn until the chains are built.
#include "view/backbone.h"

void InvalidateBackbone() {}
void UpdateBackbone() {}
void DrawBackboneGdi(platform::gdi::Dc&) {}
