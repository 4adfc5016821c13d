// Drawing the chirality marks of bonds (building/chirality_marks.h) in the two
// paths of the view: OpenGL and device contexts.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "view/view_namespace.h"

namespace platform::gdi {
class Dc;
}

namespace view {

// The wedge view flag is set and one end of the bond a-b has a chirality
// constraint with the other end as its reference: the bond is drawn as the
// mark, nothing else.
bool HasChiralityMarkOnBond(const AtomNode* a, const AtomNode* b);

// The mark of the bond in OpenGL: a cone from the base at the reference to the
// point at the centre (a solid wedge) or cross lines growing towards the base
// (a hashed one), a sixth of the bond length wide; with two colours the
// centre's half is a twelfth wide. " ! " at the middle when the 3-D structure
// disagrees.
void DrawChiralityMarkGl(const AtomNode* a, const AtomNode* b, int pass);

// The mark on a device context, at the atoms' projected screen positions:
// colours are colour indices; black-and-white output draws in the foreground
// colour.
void DrawChiralityMarkGdi(platform::gdi::Dc& dc, const AtomNode* a, int32_t colourA, const AtomNode* b,
                          int32_t colourB);

}  // namespace view
