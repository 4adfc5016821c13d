// Windows: the tree of top-level windows, dialogs and controls, each with its
// window procedure, and the backend that shows them.
//
// Windows live on the one user-interface thread. A window is a record in this
// model; a backend (the Qt one in platform/win/qt, none in model tests) is told
// of every change and shows what it can. Everything that the workbench's code
// reads back (text, enabled, visible, places, sizes) comes from the model, so a
// test without any display sees exactly what a user would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/window_types.h"

namespace platform::win {

// Pixels read back from the screen: top-down rows of 32-bit 0x00RRGGBB.
struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// What changed about a window, for the backend.
enum class WindowChange { Text, Enabled, Visible, Place, Menu, Cursor, Control, Focus, Activate, Redraw, PaintNow };

// The backend that shows windows and runs the toolkit's event loop. Every
// member has a do-nothing default, so a model test installs none at all.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  // Runs the toolkit's pending events without waiting.
  virtual void ProcessPendingEvents() {}
  // Waits until the toolkit has events, something is posted (WakeUp) or
  // `timeoutMs` milliseconds have passed (-1: no limit), and processes them.
  virtual void WaitForEvents(int /*timeoutMs*/) {}
  // Something was posted to the queue or a timer was set: the toolkit's loop
  // must come back to service it.
  virtual void WakeUp() {}
  // The same, called from a thread other than the user-interface thread: may
  // only do what is safe there (post an event to the toolkit's loop).
  virtual void WakeUpFromAnyThread() {}
  virtual void WindowCreated(WindowHandle /*window*/) {}
  virtual void WindowDestroyed(WindowHandle /*window*/) {}
  virtual void WindowChanged(WindowHandle /*window*/, WindowChange /*what*/) {}
  // A dialog and all its controls exist (before WM_INITDIALOG): the backend
  // builds its form of the dialog now.
  virtual void DialogCreated(WindowHandle /*dialog*/) {}
  // The work area of the screen (top-level windows are kept inside it).
  virtual Rect ScreenArea() { return Rect{0, 0, 1024, 768}; }
  // The live state of a key when the toolkit knows it; false when it does not.
  virtual bool QueryKeyState(int /*virtualKey*/, bool* /*down*/) { return false; }
  // The cursor to show now changed.
  virtual void CursorChanged(int /*cursorId*/) {}
  // Mouse capture moved to `window` (0: released).
  virtual void CaptureChanged(WindowHandle /*window*/) {}
  // A model menu bar changed (items, states, texts) and must be rebuilt.
  virtual void MenuBarChanged(WindowHandle /*window*/) {}
  // Gives a beep (MessageBeep).
  virtual void Beep(int /*type*/) {}
  // A descriptor watch (descriptor_watch.h) was added, changed or removed:
  // the toolkit's loop must watch what DescriptorWatches() lists.
  virtual void DescriptorWatchChanged(int /*id*/) {}
  // The pixels of a window as it shows (a top-level window with its frame);
  // false when the toolkit cannot draw it.
  virtual bool GrabWindow(WindowHandle /*window*/, ScreenImage* /*out*/) { return false; }
  // The pixels of the whole screen; false with the reason when the display
  // server does not let a program read them.
  virtual bool GrabScreen(ScreenImage* /*out*/, std::string* why) {
    if (why != nullptr) *why = "no display";
    return false;
  }
  // The mouse pointer's place relative to what GrabWindow(window) shows, or
  // to the window's client area with `client`, or on the screen for window
  // 0; false when it is not known.
  virtual bool QueryCursorPosition(WindowHandle /*window*/, bool /*client*/, Point* /*at*/) { return false; }
};

// Installs the backend (null: none). The caller keeps it alive while installed.
void SetWindowBackend(WindowBackend* backend);
WindowBackend* GetWindowBackend();
// Tells the backend, when there is one, that the control's content changed.
void NotifyControlChanged(WindowHandle control);

// Window styles that the model understands.
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;

struct WindowDesc {
  std::string className;
  std::string text;
  uint32_t style = 0;
  Rect rect;                 // screen place of a top-level window; client place of a child
  WindowHandle parent = 0;   // for a child window (WS_CHILD)
  WindowHandle owner = 0;    // for a top-level window (kept above, disabled by modal runs)
  int controlId = 0;         // a child's id (GetDlgCtrlID)
  WindowProc proc;           // none: DefWindowProc
  LParam createParam = 0;    // the lParam of WM_CREATE
};

// Creates a window and sends it WM_CREATE; a result of -1 from WM_CREATE
// destroys it again and gives 0.
WindowHandle CreateAppWindow(const WindowDesc& desc);

// Sends WM_DESTROY to the window and then to its children (deepest last),
// removes them, and frees their timers, capture and focus. False for a dead handle.
bool DestroyWindow(WindowHandle window);

bool IsWindow(WindowHandle window);

// The default processing: WM_CLOSE destroys the window; WM_SETTEXT,
// WM_GETTEXT and WM_GETTEXTLENGTH work on the window's text; all else gives 0.
LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Replaces the window procedure; returns the old one.
WindowProc SetWindowProc(WindowHandle window, WindowProc proc);

bool SetWindowText(WindowHandle window, const std::string& text);
std::string GetWindowText(WindowHandle window);
// A window's class name, empty for a dead handle.
std::string GetClassName(WindowHandle window);

// Enables or disables; returns true when the window was disabled before.
// Sends WM_ENABLE when the state changes.
bool EnableWindow(WindowHandle window, bool enable);
bool IsWindowEnabled(WindowHandle window);

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
// Shows or hides; returns true when the window was visible before.
bool ShowWindow(WindowHandle window, int command);
bool IsWindowVisible(WindowHandle window);
// The window's own shown flag, whatever its parents (for the backend).
bool IsWindowShownFlag(WindowHandle window);

// Places: top-level windows in screen coordinates, children in their parent's
// client coordinates. The client area is the window's rectangle less the
// frame that the backend reports (none in the model).
bool MoveWindow(WindowHandle window, const Rect& rect, bool repaint = true);
Rect GetWindowRect(WindowHandle window);
Rect GetClientRect(WindowHandle window);
// Sets the size of the frame around the client area (the backend knows it).
void SetWindowFrame(WindowHandle window, int extraWidth, int extraHeight);

WindowHandle GetParent(WindowHandle window);
WindowHandle GetOwner(WindowHandle window);
int GetDlgCtrlID(WindowHandle window);
// Children in creation order.
std::vector<WindowHandle> GetChildWindows(WindowHandle parent);
// The child with a control id, or 0.
WindowHandle GetDlgItem(WindowHandle parent, int controlId);
// A visible child window of a registered class laid over the control
// `controlId` of `dialog`, filling its client area and taking its id (a
// picture area that a window of its own paints); 0 when it cannot be made.
WindowHandle CreateWindowOverItem(WindowHandle dialog, int controlId, const std::string& className, WindowProc proc);
// Every top-level window of a class, oldest first.
std::vector<WindowHandle> FindWindowsOfClass(const std::string& className);
std::vector<WindowHandle> TopLevelWindows();

// Per-window value for the code that owns the window (a pointer or an index).
void SetWindowUserData(WindowHandle window, intptr_t value);
intptr_t GetWindowUserData(WindowHandle window);

// Focus and activation (the model's; the backend follows).
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
WindowHandle SetActiveWindow(WindowHandle window);
WindowHandle GetActiveWindow();
// The enabled, visible top-level window owned by `window` that was active
// last, or `window` itself.
WindowHandle GetLastActivePopup(WindowHandle window);

// Asks the backend to repaint (InvalidateRect without a rectangle) or to paint now.
void InvalidateWindow(WindowHandle window);
void UpdateWindow(WindowHandle window);
void MessageBeep(int type);

// Screen capture through the backend: a window as it shows, the whole screen
// (false with the reason where the display server forbids reading it), and
// the mouse pointer's place relative to a captured window (`client`: to its
// client area; window 0: on the screen).
bool CaptureWindowImage(WindowHandle window, ScreenImage* out);
bool CaptureScreenImage(ScreenImage* out, std::string* why);
bool GetCursorPos(WindowHandle window, bool client, Point* at);

// Called when a window is destroyed, before its record is removed; the
// modules that keep per-window data (dialogs, menus, controls) register one.
using WindowDestroyListener = void (*)(WindowHandle window);
void AddWindowDestroyListener(WindowDestroyListener listener);

// Destroys every window and forgets all window state, with the queue, the
// timers and the input state (for tests and program end).
void ResetWindowSystem();

// ResetWindowSystem and the resets of every other module of the window layer:
// menus, dialogs (not templates or remembered places), common controls,
// property sheets, message boxes, clipboard and help. Installed backends,
// presenters and stores are removed too, except the window backend.
void ResetWindowLayer();

}  // namespace platform::win
