/*
 * Holds the mouse tools' shared state (current and previous tool, step sizes, drawing switches,
 * two handler tables) in one static object that every function here reaches through
 * MouseToolsState. A mouse message goes through DispatchToolMouse to the table entry of the
 * current tool, and errors raised there end the running gesture. Setters and the callbacks of the
 * registered variables meet in the same store helpers, which announce an item only after a real
 * change. RegisterMouseTools has to run before messages can reach a handler, because the tables
 * start out empty.
 */
#include "view/mouse_tools.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "command/busy_rules.h"
#include "command/command_roles.h"
#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/main_loop.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/status_line.h"
#include "core/view_matrix.h"
#include "files/file_roles.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "platform/win/window_system.h"
#include "view/annotation_tools.h"
#include "view/display_state.h"
#include "view/picking.h"
#include "view/scale_to_fit.h"
#include "view/tool_gestures.h"

namespace view {

namespace win = platform::win;

namespace {

constexpr uint16_t kPlain = 0xE00;       // writable variable with a factory value
constexpr uint16_t kZoomCommand = 0x803; // writable, one real
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// Angles are held in radians, so the factory 7.5 degrees is stored as about 0.1309 and a full turn
// as about 6.2832. The switches are int32_t holding 0 or 1 because their addresses are handed to
// the variable table.
struct Steps {
  double xyRotationStep = 7.5 * kDegree;
  double zRotationStep = 7.5 * kDegree;
  double xyRotationDrag = 360.0 * kDegree;
  double zRotationDrag = 360.0 * kDegree;
  double xyTranslationStep = 1.0;
  double zTranslationStep = 1.0;
  double zTranslationDrag = 10.0;
  double zoomStep = 2.0;
  double zoomDragStep = 10.0;
  double clipStep = 1.0;
  double clipDragStep = 10.0;
  int32_t translateMolecules = 1;
  int32_t explicitHydrogens = 0;
  int32_t constrainDrawing = 0;
  int32_t undoDisabled = 0;
  int32_t connectToolOption = 0;
};

// Both tables are indexed by tool number, and a null entry means the tool ignores mouse messages
// or has no button action. DispatchToolMouse indexes with `tool` directly, so it has to stay
// within 0 to kToolCount - 1.
struct MouseToolData {
  int32_t tool = kToolSelect;
  int32_t previous = kToolSelect;
  Steps steps;
  std::array<ToolMouseHandler, kToolCount> mouse{};
  std::array<ToolButtonAction, kToolCount> buttonAction{};
  bool cursorsDefined = false;
};

// Built on first use, so the order in which start-up code runs does not matter. The object never
// moves, which matters because RegisterMouseTools hands out pointers to its fields.
MouseToolData& MouseToolsState() {
  static MouseToolData state;
  return state;
}

void Announce(int32_t item) { NotifyStateVariableChanged(item); }

// The value is stored before the announcement, so a listener that reads it back sees the new one.
// Setting an equal value stays silent.
void StoreDouble(double* storage, int32_t item, double value) {
  if (*storage == value) return;
  *storage = value;
  Announce(item);
}

// Any non-zero value counts as 1 before the comparison: storing 5 over 1 changes nothing and
// announces nothing.
void StoreSwitch(int32_t* storage, int32_t item, int32_t value) {
  const int32_t on = value != 0 ? 1 : 0;
  if (*storage == on) return;
  *storage = on;
  Announce(item);
}

// Maps an item number to its field, for the variable callbacks and the public setters alike. A new
// step needs a case here, or OnStep ignores it.
double* StepStorage(int32_t item) {
  Steps& s = MouseToolsState().steps;
  switch (item) {
    case kItemXyRotationStep: return &s.xyRotationStep;
    case kItemZRotationStep: return &s.zRotationStep;
    case kItemXyRotationDrag: return &s.xyRotationDrag;
    case kItemZRotationDrag: return &s.zRotationDrag;
    case kItemXyTranslationStep: return &s.xyTranslationStep;
    case kItemZTranslationStep: return &s.zTranslationStep;
    case kItemZTranslationDrag: return &s.zTranslationDrag;
    case kItemZoomStep: return &s.zoomStep;
    case kItemZoomDragStep: return &s.zoomDragStep;
    case kItemClipStep: return &s.clipStep;
    case kItemClipDragStep: return &s.clipDragStep;
    default: return nullptr;
  }
}

void OnStep(int32_t item, double value) {
  if (double* storage = StepStorage(item)) StoreDouble(storage, item, value);
}

// The counterpart of StepStorage for the switches. RegisterMouseTools also takes the addresses it
// registers from here, so an item without a case would be registered with a null address.
int32_t* SwitchStorage(int32_t item) {
  Steps& s = MouseToolsState().steps;
  switch (item) {
    case kItemTranslateWholeMolecules: return &s.translateMolecules;
    case kItemExplicitHydrogens: return &s.explicitHydrogens;
    case kItemConstrainDrawing: return &s.constrainDrawing;
    case kItemUndoDisabled: return &s.undoDisabled;
    case kItemConnectToolOption: return &s.connectToolOption;
    default: return nullptr;
  }
}

// The open Default Element dialog shows the explicit-hydrogens switch.
void ShowExplicitHydrogensInDialog() {
  for (win::WindowHandle dialog : win::ModelessDialogs()) {
    // The loop goes on after a match, so each open copy of the dialog is brought up to date.
    if (win::GetDialogTemplateNumber(dialog) != kDefaultElementDialog) continue;
    win::CheckDlgButton(dialog, kExplicitHydrogensCheckBox,
                        MouseToolsState().steps.explicitHydrogens ? win::BST_CHECKED : win::BST_UNCHECKED);
  }
}

void OnSwitch(int32_t item, int32_t value) {
  int32_t* storage = SwitchStorage(item);
  if (storage == nullptr) return;
  StoreSwitch(storage, item, value);
  // Runs even when the value did not change, which also puts a check box that had drifted from the
  // switch back in step.
  if (item == kItemExplicitHydrogens) ShowExplicitHydrogensInDialog();
}

// A mode set through the variable acts like a single click: the old tool becomes the previous one
// and no button action runs.
void OnMouseMode(int32_t, int32_t value) { SetMouseTool(value, false); }

// zoom z: the zoom becomes z times the zoom at which the system fits.
void OnZoomCommand(int32_t item, ValueBuffer* arguments) {
  const double z = ReadDoubleArgument(item, arguments, 0.01, 50.0, 0);
  const double fit = ScaleToFit(0);
  // The request is relative to the fitting zoom, not to the present one: with a fit of 20, zoom
  // 1.5 gives 30 however often it is repeated.
  ZoomView(fit * z, 0);
  MarkViewChanged(false);
  RequestRedraw();
  InvalidateView();
}

// Zoom is a command with no value to report, so the buffer is left as it came.
void NoScalarValue(int32_t, ValueBuffer*) {}

// The cursors: a white-edged black glyph per tool on a transparent ground, the
// hot spot at the centre.
std::vector<uint32_t> ToolCursorPixels(int index) {
  constexpr int n = kToolCursorSize;
  std::vector<uint32_t> pixels(static_cast<size_t>(n) * n, 0);
  // Points outside the square are dropped, so a glyph drawn over the edge cannot write outside the
  // vector.
  auto dot = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= n || y >= n) return;
    pixels[static_cast<size_t>(y) * n + x] = 0xFF000000u;
  };
  // Takes one step per pixel along the longer axis, so the line has no gaps: (22,2) to (20,4)
  // takes 2 steps and sets (22,2), (21,3) and (20,4). A line of zero length has no steps; the test
  // avoids dividing by zero and sets the single point.
  auto line = [&](int x0, int y0, int x1, int y1) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i)
      dot(x0 + (steps ? (x1 - x0) * i / steps : 0), y0 + (steps ? (y1 - y0) * i / steps : 0));
  };
  auto box = [&](int x0, int y0, int x1, int y1) {
    line(x0, y0, x1, y0);
    line(x1, y0, x1, y1);
    line(x1, y1, x0, y1);
    line(x0, y1, x0, y0);
  };
  // A cross hair at the hot spot, and a mark of the tool in the corner.
  line(16, 8, 16, 24);
  // The arms cross at (16, 16), which is the hot spot DefineToolCursors sets as half of 32.
  // Changing the cursor size means moving them too.
  line(8, 16, 24, 16);
  switch (index) {
    case kToolDraw: line(22, 2, 30, 10); line(22, 2, 20, 4); break;
    case kToolSelect: line(2, 2, 10, 10); line(2, 2, 8, 2); line(2, 2, 2, 8); break;
    case kToolRotateXY: box(22, 2, 30, 10); line(22, 6, 30, 6); break;
    case kToolRotateZ: box(22, 2, 30, 10); dot(26, 6); break;
    case kToolTranslateXY: line(22, 6, 30, 6); line(26, 2, 26, 10); break;
    case kToolTranslateZ: line(26, 2, 26, 10); line(24, 8, 28, 8); break;
    case kToolZoom: box(22, 2, 28, 8); line(28, 8, 31, 11); break;
    case kToolClip: line(22, 3, 30, 3); line(22, 9, 30, 9); break;
    case kToolText: line(22, 2, 30, 2); line(26, 2, 26, 10); break;
    case kToolLine: line(22, 10, 30, 2); break;
    case kToolEllipse: box(23, 3, 29, 9); break;
    case kToolRectangle: box(22, 2, 30, 10); break;
    // Index 12, the context-help cursor, lands here and gets a question mark.
    default: line(24, 2, 28, 2); line(28, 2, 28, 6); line(28, 6, 26, 6); line(26, 6, 26, 8); dot(26, 10); break;
  }
  return pixels;
}

// The bound is inclusive: twelve tools and the context-help cursor make 13 images, with ids 3000
// to 3012.
void DefineToolCursors() {
  for (int index = 0; index <= kContextHelpCursorIndex; ++index) {
    const std::vector<uint32_t> pixels = ToolCursorPixels(index);
    win::CursorImage image;
    image.width = image.height = kToolCursorSize;
    image.hotX = image.hotY = kToolCursorSize / 2;
    // The image only borrows the pixel vector, which has to stay alive until DefineCursorImage
    // returns.
    image.pixels = pixels.data();
    win::DefineCursorImage(kMouseToolCursorBase + index, image);
  }
  MouseToolsState().cursorsDefined = true;
}

// Undo snapshots are skipped while undo-disabled is set.
class ToolUndoPermission : public UndoPermission {
 public:
  // Reads the switch at each question, so a change takes effect without installing the role again.
  bool UndoDisabled() override { return MouseToolsState().steps.undoDisabled != 0; }
};

// Tools 8-11 are the annotation tools.
template <int32_t Tool>
void AnnotationMouse(uint32_t message, uint32_t keys, int x, int y) {
  // A ToolMouseHandler receives no tool number, so the template parameter carries it: each
  // annotation tool gets its own plain function.
  AnnotationToolMouse(Tool, message, keys, x, y, GetPickTolerance());
}

template <int32_t Tool>
void AnnotationButton() {
  AnnotationToolButtonDoubleClicked(Tool);
}

bool IsComputationBusy() { return ComputationActivityRole()->IsRunning(); }

}  // namespace

// The arguments after `id` must fit the text of that message, since the compiler cannot check a
// variadic call against it.
void ShowToolStatus(int32_t id, ...) {
  char text[1000];
  va_list args;
  va_start(args, id);
  FormatMessageV(id, text, args);
  va_end(args);
  StatusLineRole()->ShowStatus(id, text);
}

// The formatting is repeated because a variadic function cannot hand its arguments on to
// ShowToolStatus.
void ShowStatusAndBeep(int32_t id, ...) {
  char text[1000];
  va_list args;
  va_start(args, id);
  FormatMessageV(id, text, args);
  va_end(args);
  StatusLineRole()->ShowStatus(id, text);
  StatusLineRole()->Beep();
}

// Never returns null, so the result can go straight into a formatted message. The atom itself must
// not be null.
const char* AtomSymbol(const AtomNode* atom) {
  const char* symbol = GetElementSymbol(atom->element);
  return symbol != nullptr && *symbol != '\0' ? symbol : "?";
}

// Both entries are replaced together, so a caller that changes one has to pass the other again.
// Numbers outside the table are ignored.
void SetToolHandlers(int32_t tool, ToolMouseHandler mouse, ToolButtonAction doubleClick) {
  if (tool < 0 || tool >= kToolCount) return;
  MouseToolsState().mouse[static_cast<size_t>(tool)] = mouse;
  MouseToolsState().buttonAction[static_cast<size_t>(tool)] = doubleClick;
}

// The tool is looked up for each message, so after a change of tool in mid-drag the next message
// goes to another handler. That is why SetMouseTool abandons running gestures first.
void DispatchToolMouse(uint32_t message, uint32_t keys, int x, int y) {
  const int32_t tool = MouseToolsState().tool;
  ToolMouseHandler handler = MouseToolsState().mouse[static_cast<size_t>(tool)];
  if (handler == nullptr) return;
  ErrorFrame frame;
  try {
    handler(message, keys, x, y);
  } catch (const NumberedError&) {
    // The message has been shown; a drag that failed half-way ends here.
    AbandonToolGestures();
  }
  // Reached after a normal return and after a caught error alike, so that one frame is popped for
  // each message handled. A return from inside the try block would break that balance.
  PopErrorFrame(1);
}

int32_t GetMouseTool() { return MouseToolsState().tool; }
int32_t GetPreviousMouseTool() { return MouseToolsState().previous; }

// A double click arrives after its own single click. With Select (1) current, double-clicking
// Rotate XY (2) first gives tool 2, previous 1; the second call swaps them back to tool 1,
// previous 2, and then runs the action of tool 2.
void SetMouseTool(int32_t tool, bool doubleClick) {
  if (tool < 0 || tool >= kToolCount) return;
  MouseToolData& t = MouseToolsState();
  if (t.tool != tool || doubleClick) AbandonToolGestures();
  if (doubleClick) {
    std::swap(t.tool, t.previous);
  } else {
    // Choosing the current tool again makes both equal, so the swap of a following double click
    // leaves that tool current.
    t.previous = t.tool;
    t.tool = tool;
  }
  Announce(kItemMouseMode);
  SetToolCursor(t.tool, true);
  if (!doubleClick) return;
  const bool computing = IsComputationBusy();
  const bool reading = IsReadingBusy() != 0;
  // The swap, the announcement and the cursor are already done here; a refusal skips only the
  // button action. When both conditions hold, both messages are shown but there is one beep.
  if (computing || reading) {
    if (computing) ShowToolStatus(kMsgBusyComputing);
    if (reading) ShowToolStatus(kMsgBusyReading);
    StatusLineRole()->Beep();
    return;
  }
  // Uses the clicked `tool`, not t.tool, which after the swap is the tool that was current before.
  if (ToolButtonAction action = t.buttonAction[static_cast<size_t>(tool)]) action();
}

void SetToolCursor(int32_t index, bool toWindow) {
  if (index < 0 || index > kContextHelpCursorIndex) return;
  // Covers a call that comes before registration or after ResetMouseTools.
  if (!MouseToolsState().cursorsDefined) DefineToolCursors();
  const int cursor = kMouseToolCursorBase + index;
  win::WindowHandle main = GetMainWindowHandle();
  // The window is checked because a tool can be set while no main window exists; the visible
  // cursor changes all the same.
  if (toWindow && win::IsWindow(main)) win::SetWindowCursor(main, cursor);
  win::SetCursor(cursor);
}

int GetToolCursor() {
  return kMouseToolCursorBase + (IsContextHelpMode() ? kContextHelpCursorIndex : MouseToolsState().tool);
}

// With 32-pixel cursors this is 16 pixels.
int32_t GetPickTolerance() { return (kToolCursorSize + kToolCursorSize) / 4; }

void SetRotationStep(double radians, int32_t kind) {
  static constexpr int32_t kItems[] = {kItemXyRotationStep, kItemZRotationStep, kItemXyRotationDrag,
                                       kItemZRotationDrag};
  // Kinds count from 1 and the array from 0, so kind 3 takes kItems[2], the x-y dragging angle.
  // Other kinds are ignored.
  if (kind >= 1 && kind <= 4) OnStep(kItems[kind - 1], radians);
}

double GetRotationStep(int32_t kind) {
  const Steps& s = MouseToolsState().steps;
  switch (kind) {
    case 1: return s.xyRotationStep;
    case 2: return s.zRotationStep;
    case 3: return s.xyRotationDrag;
    case 4: return s.zRotationDrag;
    default: return 0.0;
  }
}

// Kind 3 does not exist for translation: setting it does nothing and reading it gives 0.
void SetTranslationStep(double value, int32_t kind) {
  if (kind == 1) OnStep(kItemXyTranslationStep, value);
  if (kind == 2) OnStep(kItemZTranslationStep, value);
  if (kind == 4) OnStep(kItemZTranslationDrag, value);
}

double GetTranslationStep(int32_t kind) {
  const Steps& s = MouseToolsState().steps;
  switch (kind) {
    case 1: return s.xyTranslationStep;
    case 2: return s.zTranslationStep;
    case 4: return s.zTranslationDrag;
    default: return 0.0;
  }
}

void SetZoomStep(double value, int32_t button) { OnStep(button ? kItemZoomStep : kItemZoomDragStep, value); }
double GetZoomStep(int32_t button) { return button ? MouseToolsState().steps.zoomStep : MouseToolsState().steps.zoomDragStep; }
void SetClipStep(double value, int32_t button) { OnStep(button ? kItemClipStep : kItemClipDragStep, value); }
double GetClipStep(int32_t button) { return button ? MouseToolsState().steps.clipStep : MouseToolsState().steps.clipDragStep; }
void SetTranslateMolecules(bool on) { OnSwitch(kItemTranslateWholeMolecules, on ? 1 : 0); }
bool GetTranslateMolecules() { return MouseToolsState().steps.translateMolecules != 0; }
namespace {
// The building registers these two switches too (after the tools, at
// start-up): the drawing reads whichever variable holds them.
bool SwitchOn(int32_t item, int32_t own) {
  // Falls back on this module's own value while the item has no entry, no known type or no
  // storage. The tests run in this order so that no null pointer is followed.
  const StateVariableEntry* e = GetItemEntry(item);
  if (e == nullptr || e->type == kTypeUnknown || e->word == nullptr) return own != 0;
  return *e->word != 0;
}
}  // namespace

bool DrawsExplicitHydrogens() { return SwitchOn(kItemExplicitHydrogens, MouseToolsState().steps.explicitHydrogens); }
bool DrawsConstrained() { return SwitchOn(kItemConstrainDrawing, MouseToolsState().steps.constrainDrawing); }

// A missing boundary counts as no contact. With one touching atom, the call passes when
// wholeMoleculesOnly is false (1 <= 1) and is refused when it is true (1 > 0).
int32_t CheckSelectionMovable(bool wholeMoleculesOnly) {
  const NamedSelection* boundary = GetSelectionBoundary();
  const int32_t touching = boundary != nullptr ? boundary->count : 0;
  if (CountSelectedAtoms(true) > 0 && touching <= (wholeMoleculesOnly ? 0 : 1)) return 1;
  ShowStatusAndBeep(kFragmentRotationRefused);
  return 0;
}

void RegisterMouseTools() {
  MouseToolData& t = MouseToolsState();
  Steps& s = t.steps;
  RegisterEnumVariable(kItemMouseMode, &t.tool, 0, kPlain, OnMouseMode, kMouseToolWords);
  RegisterDoubleAngleVariable(kItemXyRotationStep, &s.xyRotationStep, 0, 3600, kPlain, 2, OnStep);
  RegisterDoubleAngleVariable(kItemZRotationStep, &s.zRotationStep, 0, 3600, kPlain, 2, OnStep);
  RegisterDoubleAngleVariable(kItemXyRotationDrag, &s.xyRotationDrag, 0, 3600, kPlain, 2, OnStep);
  RegisterDoubleAngleVariable(kItemZRotationDrag, &s.zRotationDrag, 0, 3600, kPlain, 2, OnStep);
  RegisterDoubleVariable(kItemXyTranslationStep, &s.xyTranslationStep, 0, 1000, kPlain, 2, OnStep);
  RegisterDoubleVariable(kItemZTranslationStep, &s.zTranslationStep, 0, 1000, kPlain, 2, OnStep);
  RegisterDoubleVariable(kItemZTranslationDrag, &s.zTranslationDrag, 0, 1000, kPlain, 2, OnStep);
  RegisterDoubleVariable(kItemZoomStep, &s.zoomStep, 1, 1000, kPlain, 2, OnStep);
  RegisterDoubleVariable(kItemZoomDragStep, &s.zoomDragStep, 1, 1000, kPlain, 2, OnStep);
  RegisterDoubleVariable(kItemClipStep, &s.clipStep, 0, 1000, kPlain, 2, OnStep);
  RegisterDoubleVariable(kItemClipDragStep, &s.clipDragStep, 0, 1000, kPlain, 2, OnStep);
  for (int32_t item : {kItemTranslateWholeMolecules, kItemExplicitHydrogens, kItemConstrainDrawing,
                       kItemConnectToolOption})
    RegisterBooleanVariable(item, SwitchStorage(item), kPlain, OnSwitch);
  RegisterBooleanVariable(kItemUndoDisabled, &s.undoDisabled, kPlain, OnSwitch);
  RegisterScalarItem(kItemZoom, kZoomCommand, OnZoomCommand, NoScalarValue);
  // Static because the role keeps a pointer to it after this function returns.
  static ToolUndoPermission undo;
  UndoAllowed().Install(&undo);
  DefineToolCursors();
  RegisterToolGestures();
  SetToolHandlers(kToolText, AnnotationMouse<kToolText>, AnnotationButton<kToolText>);
  SetToolHandlers(kToolLine, AnnotationMouse<kToolLine>, AnnotationButton<kToolLine>);
  SetToolHandlers(kToolEllipse, AnnotationMouse<kToolEllipse>, AnnotationButton<kToolEllipse>);
  SetToolHandlers(kToolRectangle, AnnotationMouse<kToolRectangle>, AnnotationButton<kToolRectangle>);
}

// Gestures are abandoned before the state they may rely on is replaced. The state is assigned in
// place, so registered addresses stay valid, but the handler tables are empty again and nothing is
// announced.
void ResetMouseTools() {
  AbandonToolGestures();
  MouseToolsState() = MouseToolData{};
  ResetPicking();
  UndoAllowed().Install(nullptr);
}

}  // namespace view
