// Mouse capture, cursors by id and the keyboard state.
#pragma once

#include <cstdint>

#include "platform/win/window_types.h"

namespace platform::win {

// Mouse capture: while a window holds it, every mouse message that the backend
// delivers goes to that window. Returns the previous holder.
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();

// Delivers a mouse message from the backend (or a test): to the capture window
// when one holds the capture, else to `window`; the key state of the message
// comes from the keyboard state. Posted, as input is.
void PostMouseMessage(WindowHandle window, uint32_t message, int x, int y, uint32_t buttons);

// Delivers a key message from the backend (or a test): records the key as down
// or up and posts WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN / WM_SYSKEYUP with Alt,
// and the Alt bit in lParam) to `window`, with Shift and Ctrl of that moment
// (kKeyShiftDown, kKeyControlDown).
void PostKeyMessage(WindowHandle window, int virtualKey, bool down);

// The state of a key: negative (high bit set) while it is down. The backend's
// live state is used when it has one, else what the key messages recorded.
int16_t GetKeyState(int virtualKey);
// Sets a key's recorded state (backend and tests).
void SetKeyDown(int virtualKey, bool down);

// Cursors by id: a standard id (IDC_ARROW ...) or one of the program's own.
// SetCursor shows it now and returns the previous one.
int SetCursor(int cursorId);
int GetCursor();
// The cursor that a window shows when the mouse enters it (its class cursor).
void SetWindowCursor(WindowHandle window, int cursorId);
int GetWindowCursor(WindowHandle window);

// A bitmap for one of the program's own cursor ids: 32-bit ARGB rows, top first.
struct CursorImage {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  const uint32_t* pixels = nullptr;  // copied
};
void DefineCursorImage(int cursorId, const CursorImage& image);
// The defined image, or nullptr (pixels point into the model's copy).
const CursorImage* FindCursorImage(int cursorId);

void ResetInputState();

}  // namespace platform::win
