// The tools and keys that turn, move, zoom and clip the view, or move the
// selection as a rigid body: rotate (tools 2 and 3), translate (4 and 5),
// zoom (6) and clip (7); the key steps; the Zoom and Z Clip dialogs; and the
// one-value dialog of the system value.
//
// The left button works on the view, the right button on the selection
// (zoom: both the same; clip: left the front plane, right the back plane).
// The mouse is captured for a drag, so that the drag goes on when the mouse
// leaves the view; the cursor is not confined to the view (the window layer
// cannot confine it), so a translation keeps following the mouse beyond the
// view's edge.
#pragma once

#include <cstdint>
#include "view/view_namespace.h"

namespace view {

// Dialog templates and controls.
inline constexpr int kZoomDialog = 35;
inline constexpr int kZClipDialog = 36;
inline constexpr int kSysValueDialog = 168;
inline constexpr int kValueEdit = 4096;
inline constexpr int kZClipFrontLabel = 4096;
inline constexpr int kZClipBackLabel = 4097;
inline constexpr int kZClipFrontBar = 4100;
inline constexpr int kZClipBackBar = 4101;
inline constexpr int kZClipFrontEdit = 4102;
inline constexpr int kZClipBackEdit = 4103;
inline constexpr int kZClipPanel = 4104;
inline constexpr double kMaxClipPlane = 3200.0;

// Mouse handlers (message, key state, client point).
void RotateToolMouse(uint32_t message, uint32_t keys, int x, int y);
void TranslateToolMouse(uint32_t message, uint32_t keys, int x, int y);
void ZoomToolMouse(uint32_t message, uint32_t keys, int x, int y);
void ClipToolMouse(uint32_t message, uint32_t keys, int x, int y);

// Key steps: the commands 16546-16551, 16554-16559 and 16560-16561 (units
// are thousandths of a step). With `selection` the rotation and translation
// move the selected atoms instead of the view; with `backPlane` the clip step
// moves the back plane.
void StepRotateKey(int32_t command);
void StepTranslateKey(int32_t command);
void StepClipKey(int32_t command);
int32_t RotateByUnits(bool selection, int32_t h, int32_t v, bool xy);
void TranslateByUnits(bool selection, int32_t h, int32_t v, bool xy);
void ClipByUnits(int32_t a, int32_t b, bool backPlane);

// Dialogs.
void ShowZoomDialog();
void ShowZClipDialog();
// Edits the workspace's system value (a real in [0, 999999]); false on Cancel.
bool EditSysValue();
// The smallest and largest projected depth (tenths) over the shown atoms;
// false when there is none.
bool GetShownAtomDepthRange(int32_t* minimum, int32_t* maximum);

void RegisterViewTools();
void AbandonViewToolDrag();

}  // namespace view
