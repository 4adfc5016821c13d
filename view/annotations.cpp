// The annotation layer. Nothing is drawn while there are no annotations.
#include "view/annotations.h"

bool IsAnnotationLayerInFront() { return false; }
void DrawAnnotationsGl() {}
void DrawAnnotationsGdi(platform::gdi::Dc&) {}
