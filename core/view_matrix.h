// The view of the molecule window: one matrix from model coordinates
// (Angstrom) straight to screen pixels and depth, with the screen scale folded
// in; the zoom; the clipping slab; and the projection of projected points,
// redone lazily through the project-again bit and the view-changed flag.
//
// The screen scale is s = half viewport size * zoom (* 40 in perspective
// mode); x is multiplied by s, y by -s / aspect (screen y grows downwards) and
// z by -1, so that depth grows away from the viewer.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "core/core_namespace.h"

namespace core {

struct ViewRect {
  int32_t left, top, right, bottom;
};

// Formats message `id` with the arguments and shows it on the status line.
void ShowViewStatus(int32_t id, ...);

// The matrix and what surrounds it.
const AffineMatrix& GetViewMatrix();
void SetViewMatrix(const AffineMatrix& view);  // marks nothing
double GetZoomFactor();
double GetScreenScale();  // s above
const ViewRect& GetViewRect();
double GetViewAspect();
int32_t GetViewCentreX();
int32_t GetViewCentreY();
// The perspective switch of the display state, which owns it and keeps this
// copy current.
void SetPerspectiveMode(bool on);
bool IsPerspectiveMode();

// Fold the screen scale into M or take it out: (s, -s/aspect, -1), or
// (s, -s/aspect, -s) with the depth flag.
void ApplyViewScale(AffineMatrix* m, bool depth);
void RemoveViewScale(AffineMatrix* m, bool depth);

// point * view; in perspective mode x and y divided by z when z is not 0.
Vector3 ProjectPoint(const Vector3& point);
// Screen position and depth (tenths) of the point's model coordinates.
void ProjectToScreen(ProjectedPoint* point);
// The model coordinates of the point's screen position and depth.
void UnprojectFromScreen(ProjectedPoint* point);
// Projects when the view changed or the point asks for it, clearing its bit.
void ProjectIfNeeded(ProjectedPoint* point);

// Sets the view-changed flags; with `discard` also drops the rendered views.
void MarkViewChanged(bool discard);
void ClearViewChanged();
bool IsViewChanged();
// Whether the view changed since the last call; the second of the flags that
// MarkViewChanged sets, read by the rotation of a fragment about its bond.
bool TakeViewChangeForBondFrame();

// Identity moved 40 units back, slab 25 to 55, the screen scale applied.
void ResetView();
// Nothing for an empty rectangle (or an aspect that is not positive).
void SetViewport(const ViewRect& rect, double aspect, bool mark);
// Flags: 1 mark the view changed and redraw, 2 scale depth too. A factor that
// is not a positive finite number changes nothing.
void ZoomView(double factor, int32_t flags);
void PanView(const Vector3& vector);
void TranslateViewByModelVector(const Vector3& vector);
void RotateViewAboutPoint(const AffineMatrix& rotation, const Vector3& centre, bool redraw);

// Three saved matrices and two saved zoom values. A push beyond the depth or a
// pop of an empty stack does nothing.
void PushViewMatrix();
void PopViewMatrix();
void PushZoom();
void PopZoom();

// The clipping slab, in depth units (Angstrom along the view axis).
void SetClipSlab(double nearPlane, double farPlane, bool message);
void GetClipSlab(double* nearPlane, double* farPlane);
void SetClippingEnabled(bool on);
bool IsClippingEnabled();
// With clipping on: depth (tenths) before the near or beyond the far plane,
// or nearer than 1 unit in perspective mode.
bool IsPointClipped(const ProjectedPoint& point);
// The slab test on a depth in units, regardless of the switch.
bool IsDepthOutsideSlab(double depth);
// Both projected points' depth range meets the slab and their screen box
// overlaps the view rectangle.
bool IsSegmentVisible(const ProjectedPoint& p, const ProjectedPoint& q);

// Puts the view back to its start state (tests).
void ResetViewState();

}  // namespace core
