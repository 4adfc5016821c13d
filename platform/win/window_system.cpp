/*
 * Keeps the model of windows as records in a map keyed by handle, and passes changes to the
 * installed backend and to the window procedures. A call usually looks up the record, changes the
 * model, notifies the backend, then sends a message. Because a procedure may destroy windows while
 * it handles a message, record pointers taken before SendMessage must be looked up again
 * afterwards. Creation attaches a record to its parent or to the top-level list before WM_CREATE,
 * and destruction takes owned windows and children away with it. There is no locking, so the state
 * belongs to one thread.
 */
#include "platform/win/window_system.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/win/callback_errors.h"
#include "platform/win/clipboard.h"
#include "platform/win/common_controls.h"
#include "platform/win/dialogs.h"
#include "platform/win/help_display.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/property_sheet.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_internal.h"

namespace platform::win {
namespace {

// One window of the model. A child has a parent and no owner; a top-level window has parent 0 and
// perhaps an owner. The two links are never both set.
struct WindowRecord {
  WindowHandle handle = 0;
  std::string className;
  std::string text;
  uint32_t style = 0;
  Rect rect;
  // Total space that the frame takes from the width of rect, both sides together; GetClientRect
  // subtracts it.
  int frameWidth = 0;
  int frameHeight = 0;
  WindowHandle parent = 0;
  WindowHandle owner = 0;
  int controlId = 0;
  WindowProc proc;
  bool enabled = true;
  bool visible = false;
  // Set once WM_DESTROY has been handled. From then on FindWindowRecord hides the record, although
  // it stays in the map until its children are gone.
  bool destroying = false;
  intptr_t userData = 0;
  // Value of the global activation counter when this window was last activated; 0 means never. A
  // larger stamp means more recent.
  uint64_t activeStamp = 0;
  std::vector<WindowHandle> children;
};

struct WindowSystemData {
  std::map<WindowHandle, WindowRecord> windows;
  std::vector<WindowHandle> topLevel;  // creation order
  // Starts at 1 because 0 means no window. Handles only count up, so a stale one cannot name a
  // newer window until a reset starts the count again.
  WindowHandle nextHandle = 1;
  WindowHandle focus = 0;
  WindowHandle active = 0;
  uint64_t activeStamp = 0;
};

// Separates what a reset discards (state) from what outlives it, so that ResetWindowSystem can
// simply assign a fresh WindowSystemData.
struct WindowModule {
  WindowSystemData state;
  WindowBackend* backend = nullptr;               // kept across resets
  std::vector<WindowDestroyListener> listeners;   // kept across resets
};

// The static is built on first use, so a module may register a listener during static
// initialisation, whatever the order of the source files.
WindowModule& WindowSystemModule() {
  static WindowModule module;
  return module;
}
WindowSystemData& WindowSystemState() { return WindowSystemModule().state; }

// The lookup that decides whether a handle is live: unknown handles and windows already being
// destroyed both give null. Map nodes do not move, so the pointer survives the creation of other
// windows, but not the erasure of its own record.
WindowRecord* FindWindowRecord(WindowHandle window) {
  auto it = WindowSystemState().windows.find(window);
  if (it == WindowSystemState().windows.end() || it->second.destroying) return nullptr;
  return &it->second;
}

void Notify(WindowHandle window, WindowChange what) {
  if (WindowSystemModule().backend) WindowSystemModule().backend->WindowChanged(window, what);
}

void Erase(std::vector<WindowHandle>& list, WindowHandle window) {
  list.erase(std::remove(list.begin(), list.end(), window), list.end());
}

// Removes a window with all that depends on it: owned top-level windows first, then WM_DESTROY to
// the window itself, then its children, then the record. The lists are copied before the loops
// because each recursive call erases entries from the originals.
void DestroyTree(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  if (!record) return;
  // Owned top-level windows go before their owner.
  for (WindowHandle other : std::vector<WindowHandle>(WindowSystemState().topLevel))
    if (WindowRecord* owned = FindWindowRecord(other); owned && owned->owner == window) DestroyTree(other);
  // Destroying the owned windows ran their procedures, which may have destroyed this window too.
  record = FindWindowRecord(window);
  if (!record) return;
  // Sent while the record is still live, so the handler can read the window's text, its children
  // and its user data.
  SendMessage(window, WM_DESTROY, 0, 0);
  record = FindWindowRecord(window);
  if (!record) return;
  // From here IsWindow is false and a nested DestroyWindow for this handle does nothing, so the
  // steps below are not entered twice.
  record->destroying = true;
  for (WindowHandle child : std::vector<WindowHandle>(record->children)) DestroyTree(child);
  // Listeners run after the children are gone and while the record is still in the map, yet
  // lookups such as GetWindowText already treat the window as dead. They can use the handle only
  // as a key to their own data.
  for (WindowDestroyListener listener : WindowSystemModule().listeners) listener(window);
  detail::QueueForgetWindow(window);
  detail::InputForgetWindow(window);
  detail::WindowsForgetWindow(window);
  if (WindowSystemModule().backend) WindowSystemModule().backend->WindowDestroyed(window);
  // Searches the map directly, since FindWindowRecord would hide this record now that it is
  // marked.
  auto it = WindowSystemState().windows.find(window);
  if (it == WindowSystemState().windows.end()) return;
  WindowHandle parent = it->second.parent;
  WindowSystemState().windows.erase(it);
  // The parent may itself be marked as destroying, so it too is found directly in the map.
  if (auto p = WindowSystemState().windows.find(parent); p != WindowSystemState().windows.end()) Erase(p->second.children, window);
  Erase(WindowSystemState().topLevel, window);
}

}  // namespace

namespace detail {
// Clears the pointers without sending WM_KILLFOCUS or WM_ACTIVATE, and picks no successor: focus
// and activation stay 0 until someone sets them.
void WindowsForgetWindow(WindowHandle window) {
  if (WindowSystemState().focus == window) WindowSystemState().focus = 0;
  if (WindowSystemState().active == window) WindowSystemState().active = 0;
}
}  // namespace detail

// Only the pointer is stored. Windows that exist already are not announced to a new backend, so it
// should be installed before the first window is created.
void SetWindowBackend(WindowBackend* backend) { WindowSystemModule().backend = backend; }
WindowBackend* GetWindowBackend() { return WindowSystemModule().backend; }

void NotifyControlChanged(WindowHandle control) {
  if (WindowBackend* backend = GetWindowBackend()) backend->WindowChanged(control, WindowChange::Control);
}

WindowHandle CreateAppWindow(const WindowDesc& desc) {
  WindowSystemData& s = WindowSystemState();
  bool child = (desc.style & WS_CHILD) != 0;
  // A child needs a live parent, whereas a dead owner of a top-level window is merely dropped to 0
  // below.
  if (child && !FindWindowRecord(desc.parent)) return 0;
  WindowHandle handle = s.nextHandle++;
  WindowRecord record;
  record.handle = handle;
  record.className = desc.className;
  record.text = desc.text;
  record.style = desc.style;
  record.rect = desc.rect;
  record.parent = child ? desc.parent : 0;
  record.owner = child ? 0 : (FindWindowRecord(desc.owner) ? desc.owner : 0);
  record.controlId = desc.controlId;
  record.proc = desc.proc;
  record.enabled = (desc.style & WS_DISABLED) == 0;
  // Hidden at first even with WS_VISIBLE, so that the ShowWindow call at the end sees a real
  // change and sends its notification and WM_SHOWWINDOW, and activates a top-level window.
  record.visible = false;
  s.windows.emplace(handle, std::move(record));
  if (child)
    FindWindowRecord(desc.parent)->children.push_back(handle);
  else
    s.topLevel.push_back(handle);
  // The backend hears of the window before WM_CREATE, so changes made by the handler reach a
  // backend that already knows the handle.
  if (WindowSystemModule().backend) WindowSystemModule().backend->WindowCreated(handle);
  if (SendMessage(handle, WM_CREATE, 0, desc.createParam) == -1) {
    DestroyWindow(handle);
    return 0;
  }
  // The procedure may have destroyed the window during WM_CREATE without returning -1.
  if (!FindWindowRecord(handle)) return 0;
  if (desc.style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  return handle;
}

bool DestroyWindow(WindowHandle window) {
  if (!FindWindowRecord(window)) return false;
  DestroyTree(window);
  return true;
}

bool IsWindow(WindowHandle window) { return FindWindowRecord(window) != nullptr; }

LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SETTEXT:
      return SetWindowText(window, lParam ? reinterpret_cast<const char*>(lParam) : "") ? 1 : 0;
    case WM_GETTEXT: {
      // Also keeps wParam - 1 below from wrapping round to a huge size.
      if (wParam == 0 || lParam == 0) return 0;
      std::string text = GetWindowText(window);
      // wParam is the buffer size including the terminator. With the text "Hello" and wParam 4, n
      // is min(5, 3) = 3: the buffer gets "Hel" and a zero byte, and the result is 3.
      size_t n = std::min<size_t>(text.size(), wParam - 1);
      char* out = reinterpret_cast<char*>(lParam);
      std::memcpy(out, text.data(), n);
      out[n] = '\0';
      return static_cast<LResult>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LResult>(GetWindowText(window).size());
    default:
      return 0;
  }
}

WindowProc SetWindowProc(WindowHandle window, WindowProc proc) {
  WindowRecord* record = FindWindowRecord(window);
  if (!record) return {};
  // After the swap the parameter holds the old procedure, which a caller can keep and call to
  // extend the window's behaviour.
  std::swap(record->proc, proc);
  return proc;
}

namespace detail {
// The procedure to call for a window, or an empty one for a dead window.
WindowProc ProcOf(WindowHandle window, bool* alive) {
  WindowRecord* record = FindWindowRecord(window);
  *alive = record != nullptr;
  // Returned as a copy, so a running procedure stays valid when its window is destroyed or given
  // another one. An empty result with *alive true means a live window without a procedure of its
  // own.
  return record ? record->proc : WindowProc{};
}
}  // namespace detail

// Changes the model directly and sends no WM_SETTEXT, which lets DefWindowProc call it for that
// message without recursion. Setting equal text succeeds but does not notify the backend.
bool SetWindowText(WindowHandle window, const std::string& text) {
  WindowRecord* record = FindWindowRecord(window);
  if (!record) return false;
  if (record->text != text) {
    record->text = text;
    Notify(window, WindowChange::Text);
  }
  return true;
}

std::string GetWindowText(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  return record ? record->text : std::string();
}

std::string GetClassName(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  return record ? record->className : std::string();
}

bool EnableWindow(WindowHandle window, bool enable) {
  WindowRecord* record = FindWindowRecord(window);
  if (!record) return false;
  // Read before the messages go out, because the record may be gone by the return.
  bool wasDisabled = !record->enabled;
  if (record->enabled != enable) {
    record->enabled = enable;
    // A disabled window cannot hold the focus. It is dropped without WM_KILLFOCUS, before the
    // backend is told.
    if (!enable && WindowSystemState().focus == window) WindowSystemState().focus = 0;
    Notify(window, WindowChange::Enabled);
    SendMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
  }
  return wasDisabled;
}

// Looks at the window's own flag only; a disabled parent does not count, unlike hidden parents in
// IsWindowVisible.
bool IsWindowEnabled(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  return record && record->enabled;
}

bool ShowWindow(WindowHandle window, int command) {
  WindowRecord* record = FindWindowRecord(window);
  if (!record) return false;
  bool wasVisible = record->visible;
  // All commands other than SW_HIDE just show the window; the minimized and maximized ones do not
  // change its rectangle.
  bool show = command != SW_HIDE;
  if (record->visible != show) {
    record->visible = show;
    Notify(window, WindowChange::Visible);
    SendMessage(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
  }
  record = FindWindowRecord(window);
  // Runs even when the window was visible already, so showing it again activates it.
  if (record && show && record->parent == 0 && command != SW_SHOWNOACTIVATE) SetActiveWindow(window);
  return wasVisible;
}

bool IsWindowVisible(WindowHandle window) {
  // A child is visible only when its parents are.
  for (WindowRecord* record = FindWindowRecord(window); record; record = FindWindowRecord(record->parent)) {
    if (!record->visible) return false;
    if (record->parent == 0) return true;
  }
  // Reached for a dead handle, or when a parent up the chain is being destroyed.
  return false;
}

bool IsWindowShownFlag(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  return record && record->visible;
}

bool MoveWindow(WindowHandle window, const Rect& rect, bool repaint) {
  WindowRecord* record = FindWindowRecord(window);
  if (!record) return false;
  // WM_SIZE depends on the size alone; a pure move only notifies the backend.
  bool resized = rect.Width() != record->rect.Width() || rect.Height() != record->rect.Height();
  record->rect = rect;
  Notify(window, WindowChange::Place);
  if (resized) {
    // Computed after the notification, so a frame size that the backend sets while placing the
    // window is counted. A 200 by 100 window with a frame of 8 and 30 sends 192 in the low half
    // and 70 in the high half.
    Rect client = GetClientRect(window);
    SendMessage(window, WM_SIZE, 0, MakeLParam(client.right, client.bottom));
  }
  if (repaint) InvalidateWindow(window);
  return true;
}

Rect GetWindowRect(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  return record ? record->rect : Rect{};
}

Rect GetClientRect(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  if (!record) return Rect{};
  // The origin is 0, 0, so right and bottom are also the client size. A frame larger than the
  // window gives 0, not a negative size.
  return Rect{0, 0, std::max(0, record->rect.Width() - record->frameWidth),
              std::max(0, record->rect.Height() - record->frameHeight)};
}

// Sends neither WM_SIZE nor a notification; the new client size shows at the next GetClientRect.
void SetWindowFrame(WindowHandle window, int extraWidth, int extraHeight) {
  if (WindowRecord* record = FindWindowRecord(window)) {
    record->frameWidth = std::max(0, extraWidth);
    record->frameHeight = std::max(0, extraHeight);
  }
}

WindowHandle GetParent(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  return record ? record->parent : 0;
}

WindowHandle GetOwner(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  return record ? record->owner : 0;
}

int GetDlgCtrlID(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  return record ? record->controlId : 0;
}

std::vector<WindowHandle> GetChildWindows(WindowHandle parent) {
  WindowRecord* record = FindWindowRecord(parent);
  // A copy, so the caller may destroy children while looping over it.
  return record ? record->children : std::vector<WindowHandle>{};
}

// Searches direct children only. When ids are repeated, the child created first wins.
WindowHandle GetDlgItem(WindowHandle parent, int controlId) {
  WindowRecord* record = FindWindowRecord(parent);
  if (!record) return 0;
  for (WindowHandle child : record->children)
    if (WindowRecord* c = FindWindowRecord(child); c && c->controlId == controlId) return child;
  return 0;
}

WindowHandle CreateWindowOverItem(WindowHandle dialog, int controlId, const std::string& className, WindowProc proc) {
  const WindowHandle area = GetDlgItem(dialog, controlId);
  if (area == 0) return 0;
  const Rect r = GetClientRect(area);
  WindowDesc desc;
  desc.className = className;
  desc.style = WS_CHILD | WS_VISIBLE;
  // The parent is the control, not the dialog. GetDlgItem on the dialog therefore still finds the
  // control despite the shared id, and the new window is destroyed along with it.
  desc.parent = area;
  desc.rect = Rect{0, 0, r.right - r.left, r.bottom - r.top};
  desc.controlId = controlId;
  desc.proc = std::move(proc);
  return CreateAppWindow(desc);
}

std::vector<WindowHandle> FindWindowsOfClass(const std::string& className) {
  std::vector<WindowHandle> found;
  for (WindowHandle window : WindowSystemState().topLevel)
    if (WindowRecord* record = FindWindowRecord(window); record && record->className == className)
      found.push_back(window);
  return found;
}

std::vector<WindowHandle> TopLevelWindows() {
  std::vector<WindowHandle> live;
  for (WindowHandle window : WindowSystemState().topLevel)
    if (FindWindowRecord(window)) live.push_back(window);
  return live;
}

void SetWindowUserData(WindowHandle window, intptr_t value) {
  if (WindowRecord* record = FindWindowRecord(window)) record->userData = value;
}

intptr_t GetWindowUserData(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  return record ? record->userData : 0;
}

// Returns the previous focus whether or not the change was accepted, so callers must ask GetFocus
// to learn the outcome. Window 0 clears the focus.
WindowHandle SetFocus(WindowHandle window) {
  WindowHandle old = WindowSystemState().focus;
  if (window != 0 && (!FindWindowRecord(window) || !IsWindowEnabled(window))) return old;
  if (old == window) return old;
  // Set before the messages, so a WM_KILLFOCUS handler that calls GetFocus already sees the new
  // window.
  WindowSystemState().focus = window;
  if (FindWindowRecord(old)) SendMessage(old, WM_KILLFOCUS, window, 0);
  // The WM_KILLFOCUS handler may have destroyed the window that was to get the focus.
  if (window != 0 && FindWindowRecord(window)) {
    SendMessage(window, WM_SETFOCUS, old, 0);
    Notify(window, WindowChange::Focus);
  }
  return old;
}

WindowHandle GetFocus() { return WindowSystemState().focus; }

WindowHandle SetActiveWindow(WindowHandle window) {
  WindowHandle old = WindowSystemState().active;
  WindowRecord* record = FindWindowRecord(window);
  // Refuses children, dead handles and 0, so activation cannot be cleared through this call.
  if (!record || record->parent != 0) return old;
  // Stamped before the equality test, so activating the active window again still refreshes its
  // rank for GetLastActivePopup.
  record->activeStamp = ++WindowSystemState().activeStamp;
  if (old == window) return old;
  WindowSystemState().active = window;
  Notify(window, WindowChange::Activate);
  if (FindWindowRecord(old)) SendMessage(old, WM_ACTIVATE, 0, static_cast<LParam>(window));
  SendMessage(window, WM_ACTIVATE, 1, static_cast<LParam>(old));
  return old;
}

WindowHandle GetActiveWindow() { return WindowSystemState().active; }

WindowHandle GetLastActivePopup(WindowHandle window) {
  WindowRecord* self = FindWindowRecord(window);
  if (!self) return 0;
  WindowHandle best = window;
  // Starting from the window's own stamp means a popup must have been active later to win. With
  // the window at 3, an enabled popup at 5 and a disabled one at 7, the popup at 5 is chosen.
  uint64_t bestStamp = self->activeStamp;
  for (WindowHandle other : WindowSystemState().topLevel) {
    WindowRecord* record = FindWindowRecord(other);
    if (!record || record->owner != window || !record->enabled || !record->visible) continue;
    if (record->activeStamp > bestStamp) {
      best = other;
      bestStamp = record->activeStamp;
    }
  }
  return best;
}

void InvalidateWindow(WindowHandle window) {
  if (FindWindowRecord(window)) Notify(window, WindowChange::Redraw);
}

void UpdateWindow(WindowHandle window) {
  if (FindWindowRecord(window)) Notify(window, WindowChange::PaintNow);
}

void MessageBeep(int type) {
  if (WindowSystemModule().backend) WindowSystemModule().backend->Beep(type);
}

bool CaptureWindowImage(WindowHandle window, ScreenImage* out) {
  if (!FindWindowRecord(window) || WindowSystemModule().backend == nullptr) return false;
  // An empty picture counts as failure even when the backend reports success.
  return WindowSystemModule().backend->GrabWindow(window, out) && out->width > 0 && out->height > 0;
}

bool CaptureScreenImage(ScreenImage* out, std::string* why) {
  if (WindowSystemModule().backend == nullptr) {
    if (why != nullptr) *why = "no display";
    return false;
  }
  return WindowSystemModule().backend->GrabScreen(out, why) && out->width > 0 && out->height > 0;
}

bool GetCursorPos(WindowHandle window, bool client, Point* at) {
  if (window != 0 && !FindWindowRecord(window)) return false;
  return WindowSystemModule().backend != nullptr && WindowSystemModule().backend->QueryCursorPosition(window, client, at);
}

void AddWindowDestroyListener(WindowDestroyListener listener) {
  auto& listeners = WindowSystemModule().listeners;
  // The list survives resets, so a module may register again after each one without being called
  // twice.
  if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
    listeners.push_back(listener);
}

void ResetWindowSystem() {
  // Newest first, so that owners outlive what they own.
  std::vector<WindowHandle> windows = WindowSystemState().topLevel;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    // An earlier step may have destroyed this window already, as something owned by another.
    if (IsWindow(*it)) {
      // A procedure that throws while being torn down must not stop the reset.
      try {
        DestroyWindow(*it);
      } catch (...) {
      }
    }
  }
  // Drops whatever a throwing procedure left half destroyed, and starts the handles from 1 again.
  WindowSystemState() = WindowSystemData{};
  ResetMessageQueue();
  ResetInputState();
  ClearStoredCallbackError();
}

void ResetWindowLayer() {
  // Windows go first, so their procedures and destroy listeners run before the other modules are
  // reset.
  ResetWindowSystem();
  ResetMenus();
  ResetDialogs();
  ResetCommonControls();
  ResetPropertySheets();
  ResetMessageBoxes();
  ResetClipboard();
  ResetHelpDisplay();
}

}  // namespace platform::win
