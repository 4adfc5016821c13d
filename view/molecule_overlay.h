// Display > Overlay: three selected atoms of one molecule and three of
// another define a rigid motion that puts the first molecule's triple onto
// the other's (each triple's first atom onto the other's first, its first
// two atoms' direction onto the other's, its plane onto the other's).
#pragma once

#include "view/view_namespace.h"

namespace core { struct AtomNode; }

namespace view {

// True when the selection holds exactly six atoms, three in each of two
// molecules; `six` gets the triple of the molecule that comes first in the
// system, then the other, each put into bonded order when it can be.
bool IsOverlaySelection(AtomNode* six[6]);
// The menu command: raises 16432 when the selection is not two triples;
// a triple whose atoms coincide or lie on one line moves nothing (status 5520
// and a beep).
void OverlaySelection();

void RegisterMoleculeOverlay();

}  // namespace view
