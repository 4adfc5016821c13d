#include <algorithm>
#include <cstdio>
#include <map>

#include "command/ui_helpers.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "sequence/docking.h"

namespace sequence {

namespace win = platform::win;
namespace gdi = platform::gdi;

namespace {

constexpr win::WParam kSizeRestored = 0;

std::map<int, win::WindowProc>& AddWindowProcs() {
  static std::map<int, win::WindowProc> procs;
  return procs;
}

bool IsContainerMouseMessage(uint32_t message) {
  switch (message) {
    case win::WM_MOUSEMOVE:
    case win::WM_LBUTTONDOWN:
    case win::WM_LBUTTONUP:
    case win::WM_LBUTTONDBLCLK:
    case win::WM_RBUTTONDOWN:
    case win::WM_RBUTTONUP:
    case win::WM_RBUTTONDBLCLK:
    case win::WM_MOUSELEAVE: return true;
    default: return false;
  }
}

}  // namespace

win::WindowProc WindowProcForAddCommand(int command) {
  auto it = AddWindowProcs().find(command);
  return it == AddWindowProcs().end() ? win::WindowProc() : it->second;
}

void SetAddWindowProc(int command, win::WindowProc proc) { AddWindowProcs()[command] = std::move(proc); }

win::LResult ChildContainerWndProc(win::WindowHandle window, uint32_t message, win::WParam wParam, win::LParam lParam) {
  DockingState& s = Docking();
  switch (message) {
    case win::WM_COMMAND:
      if (s.menuTarget != nullptr && IsLiveControl(s.menuTarget))
        s.menuTarget->OnMenuCommand(static_cast<int>(win::LowWord(wParam)), lParam);
      break;
    case win::WM_SIZE:
      if (ChildControl* root = FindRootControl(window)) root->Move(win::GetClientRect(window));
      win::InvalidateWindow(window);
      break;
    case win::WM_PAINT: {
      PurgeDestroyedControls();
      gdi::PaintStruct paint;
      if (gdi::Dc* dc = gdi::BeginPaint(window, &paint)) {
        // The surface keeps its old picture: what the tree no longer covers is cleared.
        static gdi::BrushHandle background = gdi::CreateSolidBrush(kBarColor);
        gdi::FillRect(*dc, gdi::Rect{paint.paint.left, paint.paint.top, paint.paint.right, paint.paint.bottom},
                      background);
        PaintControlTree(window, *dc);
        gdi::EndPaint(window, &paint);
      }
      return 0;
    }
    case win::WM_ERASEBKGND: return 1;
    default:
      if (IsContainerMouseMessage(message)) {
        ChildControl* target = s.captureOwner;
        if (target == nullptr) {
          if (ChildControl* root = FindRootControl(window))
            target = root->ControlAt(win::SignedLowWord(lParam), win::SignedHighWord(lParam));
        }
        if (target != nullptr) target->OnMouse(message, wParam, lParam);
      }
      break;
  }
  return win::DefWindowProc(window, message, wParam, lParam);
}

void ResizeChildContainer(win::WindowHandle mainWindow, uint32_t message) {
  if (message != win::WM_SIZE || ChildContainerWindow() == 0) return;
  win::Rect client = win::GetClientRect(mainWindow);
  win::Rect place{client.right - ContainerWidth(), client.top + kToolbarRows, client.right, client.bottom - kStatusRows};
  // The status bar stays whole when it is taller than the usual rows.
  win::WindowHandle status = GetStatusBarHandle();
  if (status != 0 && win::IsWindow(status) && win::GetParent(status) == mainWindow)
    place.bottom = std::min(place.bottom, win::GetWindowRect(status).top);
  win::MoveWindow(ChildContainerWindow(), place, true);
  // The model moves without telling the window; its tree follows the new size.
  win::SendMessage(ChildContainerWindow(), win::WM_SIZE, kSizeRestored, win::MakeLParam(place.Width(), place.Height()));
}

void RelayoutMainWindow() {
  win::WindowHandle main = GetMainWindowHandle();
  if (main == 0 || !win::IsWindow(main)) {
    // No main window (a test): the container is placed on its own.
    if (ChildContainerWindow() != 0) {
      win::Rect r = win::GetWindowRect(ChildContainerWindow());
      r.left = r.right - ContainerWidth();
      win::MoveWindow(ChildContainerWindow(), r, false);
      win::SendMessage(ChildContainerWindow(), win::WM_SIZE, kSizeRestored, win::MakeLParam(r.Width(), r.Height()));
    }
    return;
  }
  win::Rect client = win::GetClientRect(main);
  win::SendMessage(main, win::WM_SIZE, kSizeRestored, win::MakeLParam(client.Width(), client.Height()));
}

void ActivateChildControl(win::WindowHandle window) {
  win::WindowHandle previousContainer = 0;
  for (ChildControl* c : ChildControlList()) {
    if (c->active) previousContainer = c->container;
    c->active = false;
  }
  ChildControl* control = FindChildControl(window);
  if (control == nullptr || control->destroyed) return;
  control->active = true;
  if (win::IsWindow(window) && win::GetFocus() != window) win::SetFocus(window);
  Docking().currentChildWindow = window;
  if (previousContainer != 0) win::InvalidateWindow(previousContainer);
  if (control->container != 0) win::InvalidateWindow(control->container);
}

int BroadcastToChildWindows(uint32_t message, win::WParam wParam, win::LParam lParam, win::WindowHandle exceptWindow) {
  std::vector<win::WindowHandle> targets;
  for (ChildControl* c : ChildControlList())
    if (c->HasOwnWindow() && !c->destroyed && c->window != exceptWindow) targets.push_back(c->window);
  int sent = 0;
  for (win::WindowHandle w : targets) {
    if (!win::IsWindow(w)) continue;
    win::SendMessage(w, message, wParam, lParam);
    ++sent;
  }
  return sent;
}

void ShowTodoBox(const char* sourceFile, int line) {
  char text[1000];
  std::snprintf(text, sizeof text, "TODO: In %s on line %d", sourceFile, line);
  win::MessageBox(0, text, "TODO!", 0);
}

void SetCurrentChildWindow(win::WindowHandle window) { Docking().currentChildWindow = window; }

void BecomeCurrentChildWindow(win::WindowHandle window, int frameMenu) {
  if (CurrentChildWindow() == window) return;
  // Marked current first: the focus that activation gives comes back here.
  SetCurrentChildWindow(window);
  ActivateChildControl(window);
  win::WindowHandle main = GetMainWindowHandle();
  if (main != 0 && win::IsWindow(main) && frameMenu != 0) {
    if (win::MenuHandle menu = win::LoadMenuResource(frameMenu)) {
      win::MenuHandle old = win::GetMenu(main);
      win::SetMenu(main, menu);
      if (old != 0 && old != menu) win::DestroyMenu(old);
      win::DrawMenuBar(main);
    }
  }
}

}  // namespace sequence
