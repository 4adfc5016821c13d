/*
 * Keeps one shared record of mouse capture, pressed keys and cursors, and turns raw mouse and key
 * input into posted window messages. Both post functions record a key or button change before they
 * post, and take Shift and Ctrl from GetKeyState, which prefers the backend's live answer to the
 * record. The capture holder replaces the target of mouse messages but not of key messages. A
 * change of capture or cursor is stored before the backend, if there is one, hears of it.
 */
#include "platform/win/input_state.h"

#include <map>
#include <set>
#include <vector>

#include "platform/win/message_queue.h"
#include "platform/win/window_internal.h"
#include "platform/win/window_system.h"

namespace platform::win {
namespace {

struct StoredCursorImage {
  CursorImage image;
  std::vector<uint32_t> pixels;
};

struct InputState {
  WindowHandle capture = 0;
  std::set<int> keysDown;
  int cursor = IDC_ARROW;
  std::map<WindowHandle, int> windowCursors;
};

struct InputModule {
  InputState state;
  std::map<int, StoredCursorImage> cursorImages;  // resources: kept across resets
};

InputModule& InputStateModule() {
  static InputModule module;
  return module;
}
InputState& CurrentInputState() { return InputStateModule().state; }

// Relies on the left and right button messages being consecutive numbers, left ones first;
// PostMouseMessage tells the two buttons apart by the same order.
bool IsMouseButtonMessage(uint32_t message) {
  return message >= WM_LBUTTONDOWN && message <= WM_RBUTTONDBLCLK;
}

}  // namespace

namespace detail {
// Also removes the cursor entry, so a later window with the same handle starts from IDC_ARROW
// again.
void InputForgetWindow(WindowHandle window) {
  if (CurrentInputState().capture == window) {
    CurrentInputState().capture = 0;
    if (WindowBackend* backend = GetWindowBackend()) backend->CaptureChanged(0);
  }
  CurrentInputState().windowCursors.erase(window);
}
}  // namespace detail

WindowHandle SetCapture(WindowHandle window) {
  WindowHandle old = CurrentInputState().capture;
  // A handle that IsWindow rejects leaves the capture untouched and still returns the holder, so
  // the result does not tell success from failure.
  if (!IsWindow(window)) return old;
  CurrentInputState().capture = window;
  if (WindowBackend* backend = GetWindowBackend()) backend->CaptureChanged(window);
  return old;
}

bool ReleaseCapture() {
  if (CurrentInputState().capture == 0) return true;
  CurrentInputState().capture = 0;
  if (WindowBackend* backend = GetWindowBackend()) backend->CaptureChanged(0);
  return true;
}

WindowHandle GetCapture() { return CurrentInputState().capture; }

void PostMouseMessage(WindowHandle window, uint32_t message, int x, int y, uint32_t buttons) {
  WindowHandle target = CurrentInputState().capture != 0 ? CurrentInputState().capture : window;
  uint32_t keys = buttons & (MK_LBUTTON | MK_RBUTTON);
  if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
  if (IsMouseButtonMessage(message)) {
    // Keep the recorded button state in step, for GetKeyState(VK_LBUTTON).
    bool down = message != WM_LBUTTONUP && message != WM_RBUTTONUP;
    bool left = message <= WM_LBUTTONDBLCLK;
    // A double-click message counts as a press, so the button stays recorded as down until its up
    // message.
    SetKeyDown(left ? VK_LBUTTON : VK_RBUTTON, down);
  }
  PostMessage(target, message, keys, MakeLParam(x, y));
}

void PostKeyMessage(WindowHandle window, int virtualKey, bool down) {
  // Recorded before Alt is read: when the key is Alt itself and no live state overrides the
  // record, its press goes out as WM_SYSKEYDOWN and its release as WM_KEYUP.
  SetKeyDown(virtualKey, down);
  bool alt = GetKeyState(VK_MENU) < 0;
  uint32_t message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  // kKeyStateKnown makes TranslateAccelerator use the Shift and Ctrl bits set here instead of the
  // keys as they are when the message is handled.
  LParam lParam = 1 | kKeyStateKnown | (alt ? kKeyAltDown : 0);
  if (GetKeyState(VK_SHIFT) < 0) lParam |= kKeyShiftDown;
  if (GetKeyState(VK_CONTROL) < 0) lParam |= kKeyControlDown;
  PostMessage(window, message, static_cast<WParam>(virtualKey), lParam);
}

int16_t GetKeyState(int virtualKey) {
  bool down = false;
  WindowBackend* backend = GetWindowBackend();
  // When the backend gives no answer, whatever it left in down is replaced by the record.
  if (!(backend && backend->QueryKeyState(virtualKey, &down))) down = CurrentInputState().keysDown.count(virtualKey) > 0;
  // 0x8000 as int16_t is -32768, which is why callers test for a value below 0.
  return down ? static_cast<int16_t>(0x8000) : 0;
}

void SetKeyDown(int virtualKey, bool down) {
  if (down)
    CurrentInputState().keysDown.insert(virtualKey);
  else
    CurrentInputState().keysDown.erase(virtualKey);
}

int SetCursor(int cursorId) {
  int old = CurrentInputState().cursor;
  CurrentInputState().cursor = cursorId;
  if (WindowBackend* backend = GetWindowBackend()) backend->CursorChanged(cursorId);
  return old;
}

int GetCursor() { return CurrentInputState().cursor; }

void SetWindowCursor(WindowHandle window, int cursorId) {
  if (!IsWindow(window)) return;
  CurrentInputState().windowCursors[window] = cursorId;
  if (WindowBackend* backend = GetWindowBackend()) backend->WindowChanged(window, WindowChange::Cursor);
}

int GetWindowCursor(WindowHandle window) {
  auto it = CurrentInputState().windowCursors.find(window);
  return it == CurrentInputState().windowCursors.end() ? IDC_ARROW : it->second;
}

void DefineCursorImage(int cursorId, const CursorImage& image) {
  StoredCursorImage stored;
  stored.image = image;
  // Missing pixels or an empty size store a 0 by 0 image, so FindCursorImage still finds the id,
  // with null pixels.
  if (image.pixels && image.width > 0 && image.height > 0)
    stored.pixels.assign(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height);
  else
    stored.image.width = stored.image.height = 0;
  auto& slot = InputStateModule().cursorImages[cursorId];
  slot = std::move(stored);
  // The copied image still points at the caller's pixels, so aim it at the slot's own buffer once
  // the move has put that in place.
  slot.image.pixels = slot.pixels.empty() ? nullptr : slot.pixels.data();
}

const CursorImage* FindCursorImage(int cursorId) {
  auto it = InputStateModule().cursorImages.find(cursorId);
  return it == InputStateModule().cursorImages.end() ? nullptr : &it->second.image;
}

void ResetInputState() { CurrentInputState() = InputState{}; }

}  // namespace platform::win
