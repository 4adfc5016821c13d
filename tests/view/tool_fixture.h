// A bench for the mouse tools: the view fixture with the tools registered, a
// 400 x 400 view at 20 pixels per Angstrom, and helpers that send mouse
// messages in client pixels and read where atoms are on the screen.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "command/menu_dispatcher.h"
#include "core/selections.h"
#include "core/view_matrix.h"
#include "files/undo_redo.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "platform/win/window_types.h"
#include "tests/support/core_roles_recorder.h"
#include "view/colour_commands.h"
#include "view/gl_paint.h"
#include "view/mouse_tools.h"
#include "view/view_fixture.h"

namespace tool_test {

namespace win = platform::win;

struct Pixel {
  int x, y;
};

class ToolTest : public view_test::ViewTest {
 protected:
  static constexpr int kViewSize = 400;
  static constexpr double kPixelsPerAngstrom = 20.0;

  void SetUp() override {
    ViewTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ResetInputState();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetMouseTools();
    ResetColourCommands();
    ResetUndoRedo();
    InitSelections();
    RegisterMouseTools();
    SetViewport({0, 0, kViewSize, kViewSize}, 1.0, false);
    ResetView();
    ZoomView(kPixelsPerAngstrom / GetScreenScale(), 0);
    GetRubberBandOverlay() = RubberBandOverlay{};
  }

  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    ResetMouseTools();
    ResetColourCommands();
    ResetUndoRedo();
    ResetMenuDispatcher();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    win::ResetInputState();
    win::ResetWindowLayer();
    GetRubberBandOverlay() = RubberBandOverlay{};
    ViewTest::TearDown();
  }

  static test_support::CoreRolesRecorder& Roles() { return test_support::CoreRoles(); }

  static void Send(uint32_t message, Pixel p, uint32_t keys = 0) { DispatchToolMouse(message, keys, p.x, p.y); }
  static void Click(Pixel p, uint32_t keys = 0) {
    Send(win::WM_LBUTTONDOWN, p, keys | win::MK_LBUTTON);
    Send(win::WM_LBUTTONUP, p, keys);
  }
  static void RightClick(Pixel p) {
    Send(win::WM_RBUTTONDOWN, p, win::MK_RBUTTON);
    Send(win::WM_RBUTTONUP, p, 0);
  }
  // Press, moves in `steps` equal parts, release: a drag of the left (or right) button.
  static void Drag(Pixel from, Pixel to, bool right = false, int steps = 4, uint32_t keys = 0) {
    const uint32_t down = right ? win::WM_RBUTTONDOWN : win::WM_LBUTTONDOWN;
    const uint32_t up = right ? win::WM_RBUTTONUP : win::WM_LBUTTONUP;
    const uint32_t held = keys | (right ? win::MK_RBUTTON : win::MK_LBUTTON);
    Send(down, from, held);
    for (int i = 1; i <= steps; ++i)
      Send(win::WM_MOUSEMOVE, {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}, held);
    Send(up, to, keys);
  }

  static Pixel ScreenOf(AtomNode* atom) {
    ProjectToScreen(&atom->point);
    return {atom->point.screenX, atom->point.screenY};
  }
  static Pixel Offset(Pixel p, int dx, int dy) { return {p.x + dx, p.y + dy}; }

  static int32_t LastStatusId() { return Roles().statuses.empty() ? 0 : Roles().statuses.back().first; }
  static bool StatusShown(int32_t id) {
    for (const auto& s : Roles().statuses)
      if (s.first == id) return true;
    return false;
  }

  static std::vector<AtomNode*> Selected() {
    std::vector<AtomNode*> atoms;
    const NamedSelection* list = GetCurrentSelection();
    if (list == nullptr) return atoms;
    for (int32_t i = 0; i < list->count; ++i) atoms.push_back(list->atoms[i]);
    return atoms;
  }
};

}  // namespace tool_test
