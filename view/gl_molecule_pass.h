// The molecule pass: compiles the molecular system into the display lists of
// the scene slot being compiled. Pass 0 makes the moving molecule list, the
// label list, the dot list and the backbone list; pass 1 the resting
// molecule list. Bonds are drawn once (two-coloured bonds as two halves),
// atoms by the drawing kind of their display style.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "view/view_namespace.h"

namespace view {

// Atom drawing kinds.
inline constexpr int kAtomKindNone = 0;
inline constexpr int kAtomKindSphere = 1;
inline constexpr int kAtomKindTubeJoint = 2;
inline constexpr int kAtomKindMarker = 3;

// Bond (line) drawing kinds of DrawGlLine.
inline constexpr int kLineNone = 0;
inline constexpr int kLineSolid = 1;
inline constexpr int kLineDashed = 2;
inline constexpr int kLineCylinder = 3;
inline constexpr int kLineDashedCylinder = 4;
inline constexpr int kLineTube = 5;
inline constexpr int kLineCone = 6;
inline constexpr int kLineFrustum = 7;

void DrawMoleculeGl(int pass);
void DrawAtomGl(double x, double y, double z, int pen, double radius, int kind, int pass, int32_t style,
                const AtomNode* atom);
// The visibility rule of the pass.
bool IsAtomShownGl(const AtomNode* atom);

}  // namespace view
