// The mouse tools of the molecule view: which tool is current, its cursor,
// the step sizes that the keys and the dragging tools use, the drawing
// switches kept beside them, and the hand-over of the main window's mouse
// messages (client pixels, the key-state word with Shift and Ctrl) to the
// handler of the current tool.
//
// Tools 0-7 are handled here (view/select_draw_tools, view/view_tools);
// tools 8-11 by the annotation tools (view/annotation_tools).
#pragma once

#include <cstdint>
#include "view/view_namespace.h"

namespace core { struct AtomNode; }

namespace view {

enum MouseTool : int32_t {
  kToolDraw = 0,
  kToolSelect = 1,
  kToolRotateXY = 2,
  kToolRotateZ = 3,
  kToolTranslateXY = 4,
  kToolTranslateZ = 5,
  kToolZoom = 6,
  kToolClip = 7,
  kToolText = 8,
  kToolLine = 9,
  kToolEllipse = 10,
  kToolRectangle = 11,
};
inline constexpr int32_t kToolCount = 12;
// Cursor ids: 3000 + tool; 3012 the context-help cursor (index 12).
inline constexpr int kMouseToolCursorBase = 3000;
inline constexpr int kContextHelpCursorIndex = 12;
inline constexpr int kToolCursorSize = 32;
// The modeless Default Element dialog and its explicit-hydrogens check box.
inline constexpr int kDefaultElementDialog = 102;
inline constexpr int kExplicitHydrogensCheckBox = 4097;

// A tool's mouse handler: the window message, its key-state word (MK_*), the
// client point.
using ToolMouseHandler = void (*)(uint32_t message, uint32_t keys, int x, int y);
// The action of a double click on the tool's toolbar button.
using ToolButtonAction = void (*)();
// Installs (or with nulls removes) the handlers of a tool.
void SetToolHandlers(int32_t tool, ToolMouseHandler mouse, ToolButtonAction doubleClick);

// Hands a mouse message to the current tool's handler. An error raised by a
// handler is shown and absorbed here, so that a drag never unwinds into the
// window layer.
void DispatchToolMouse(uint32_t message, uint32_t keys, int x, int y);

int32_t GetMouseTool();
int32_t GetPreviousMouseTool();
// A single click (doubleClick false) makes `tool` current and the old tool the
// previous one; a double click swaps the two back and runs the tool's button
// action (refused with 4704 / 4720 and a beep while a computation runs or a
// file is read). Both announce mouse-mode and set the cursor.
void SetMouseTool(int32_t tool, bool doubleClick);

// Cursor `index` (0-11 the tools, 12 context help) becomes the main window's
// class cursor with `toWindow`, and is shown at once.
void SetToolCursor(int32_t index, bool toWindow);
// The context-help cursor in context-help mode, else the current tool's.
int GetToolCursor();
// (cursor height + cursor width) / 4 pixels.
int32_t GetPickTolerance();

// Steps. Rotation kinds: 1 button x-y, 2 button z, 3 dragging x-y, 4 dragging z
// (radians). Translation kinds: 1 button x-y, 2 button z, 4 dragging z. Zoom
// and clip: button 1 the key step, 0 the dragging step. Setters announce the
// item only when the value differs.
void SetRotationStep(double radians, int32_t kind);
double GetRotationStep(int32_t kind);
void SetTranslationStep(double value, int32_t kind);
double GetTranslationStep(int32_t kind);
void SetZoomStep(double value, int32_t button);
double GetZoomStep(int32_t button);
void SetClipStep(double value, int32_t button);
double GetClipStep(int32_t button);
void SetTranslateMolecules(bool on);
bool GetTranslateMolecules();
bool DrawsExplicitHydrogens();
bool DrawsConstrained();

// 1 when atoms are selected and the selection touches the rest of the system
// at no atom (`wholeMoleculesOnly`) or at most one; else status 5600, a beep
// and 0.
int32_t CheckSelectionMovable(bool wholeMoleculesOnly);

// The status line with message `id`; and with a beep.
void ShowToolStatus(int32_t id, ...);
void ShowStatusAndBeep(int32_t id, ...);
// The symbol of an atom's element ("?" outside the table).
const char* AtomSymbol(const AtomNode* atom);

// Registers mouse-mode, the steps and switches, the zoom command, the tool
// cursors and the handlers of tools 0-7; the settings then set them.
void RegisterMouseTools();
// State back to the start (tests).
void ResetMouseTools();

}  // namespace view
