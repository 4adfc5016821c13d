// Marks drawn over the molecule: a circle inside every aromatic ring record,
// and per-atom arrows showing the displacement of the selected normal mode
// (IR-vectors view flag) or the energy gradient (gradients view flag). Each
// in a GDI form and an OpenGL form.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "platform/gdi/dc.h"
#include "view/view_namespace.h"

namespace view {

inline constexpr double kRingCircleStep = 0.01;
inline constexpr double kRingCircleEnd = 6.283184;
// Vectors shorter than this give no scale: the arrows collapse onto their atoms.
inline constexpr double kMinVectorLength = 1e-5;

// Fills the point's screen position and depth.
using ProjectionCallback = void (*)(ProjectedPoint* point);

void DrawRingCirclesGl();
void DrawRingCircleGl(const Vector3& centre, const Vector3& first, const Vector3& second, double radius,
                      int colorIndex);
void DrawRingCirclesGdi(platform::gdi::Dc& dc);
// The outline switch of the rotate tool: rings drawn as two Bezier curves.
void SetRingOutlineSwitch(bool on);

// The two Bezier curves of a ring outline (3 to 6 screen points): seven
// points, S then the two inner controls of the first curve, E, the two inner
// controls of the second. False for another size.
bool ComputeRingOutline(const platform::gdi::Point* atoms, int count, platform::gdi::Point out[7]);
// The GDI circle's box for a ring of 3 to 6 points; false for another size.
bool ComputeRingCircleBox(const platform::gdi::Point* atoms, int count, platform::gdi::Rect* box);

void DrawModeVectorsGdi(platform::gdi::Dc& dc, ProjectionCallback project);
void DrawGradientVectorsGdi(platform::gdi::Dc& dc, ProjectionCallback project);
void DrawModeVectorsGl(int lineStyle);
void DrawGradientVectorsGl(int lineStyle);
void DrawArrowGdi(platform::gdi::Dc& dc, platform::gdi::Point start, platform::gdi::Point end);
void DrawArrow3D(const Vector3& start, const Vector3& end);

// The head polyline of a screen arrow (three points); false for an arrow of
// zero length, which has no direction and gets no head.
bool ComputeArrowHead(platform::gdi::Point start, platform::gdi::Point end, int hitMargin,
                      platform::gdi::Point head[3]);

// The selected normal mode comes from the computation state (view_roles.h);
// the arrow heads use the hit margin of the atom items (command/atom_items.h).

// The scale that makes the longest arrow span the view's pixel scale; 0 when
// all vectors are shorter than kMinVectorLength (tests).
double ComputeVectorScale(bool gradients);

void ResetRingOverlays();

}  // namespace view
