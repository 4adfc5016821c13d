/*
 * Keeps the user-interface state that the command layer shares and the operations on it. A redraw
 * is first requested, which only invalidates the main window, and painted later by a refresh that
 * does nothing when no request is pending. Boxes and modal dialogs disable the modeless dialogs
 * while they are up, and a scope object enables them again and restores the earlier bookkeeping.
 * Modeless dialogs enter the registry when created and have to be taken out when they are
 * destroyed. The dialog field readers check text for form and range before they report success.
 */
#include "command/ui_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "command/busy_rules.h"
#include "command/change_delivery.h"
#include "command/command_roles.h"
#include "command/item_values.h"
#include "command/main_loop.h"
#include "command/message_sink.h"
#include "command/page_help.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "core/error_frames.h"
#include "core/settings_codecs.h"
#include "core/string_library.h"
#include "core/view_matrix.h"
#include "core/value_buffer.h"
#include "platform/text/format_text.h"
#include "platform/win/common_controls.h"
#include "platform/win/dialogs.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"

namespace command {

namespace win = platform::win;

namespace {

constexpr double kPi = 3.141592653589793;
// Template numbers of the modeless dialogs that SetBusyMenuState disables during busy work. 95 is
// the report's text window; the script-running window, 96, is not in the list, so its Cancel
// button is not disabled by the busy state.
constexpr int kBusyDialogs[] = {95, 97, 98, 99, 100, 103, 148, 102};


// Window handles can outlive their windows, which is why the functions below test IsWindow before
// they work on one.
struct UiState {
  WindowHandle mainWindow = 0;
  WindowHandle statusBar = 0;
  bool redrawSuspended = false;
  // A redraw was asked for since the main window was last brought up to date.
  bool redrawPending = false;
  // The template number of the modal dialog on top, or the message box id while a box is up; 0
  // when neither is.
  int activeDialogId = 0;
  bool modalActive = false;
  std::vector<ModelessDialogRecord> registry;  // newest first
  // Filled from the front; a template number of 0 marks an unused slot.
  ModelessDialogRecord saved[kSavedModelessSlots] = {};
  // Kept at 0 or 1 by SetBusyMenuState. The variable table is given the address of this field.
  int32_t busy = 0;
};

// A reset assigns to this object and never replaces it, so the address of the busy field stays
// valid.
UiState& UiHelpersState() {
  static UiState state;
  return state;
}

// A negative count from the loader gives an empty text. Going through c_str() at the end cuts the
// text at its first NUL, so no padding is left in the string.
std::string NumberedText(int32_t id, int size) {
  std::string text(static_cast<size_t>(size), '\0');
  int n = LoadNumberedString(static_cast<uint32_t>(id), text.data(), size);
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return std::string(text.c_str());
}

// Restores the bookkeeping of a box or modal dialog on every way out.
class ModalScope {
 public:
  // Saves the old values before it changes anything, so scopes nest: a message box over dialog 120
  // sets its own id, and 120 is the active id again when the box closes. The modal flag is left to
  // the caller, which sets it once the owner window is known.
  explicit ModalScope(int activeId) : savedId_(UiHelpersState().activeDialogId), savedModal_(UiHelpersState().modalActive) {
    UiHelpersState().activeDialogId = activeId;
  }
  ~ModalScope() {
    UiHelpersState().modalActive = savedModal_;
    EnableModelessDialogs(true, 0);
    UiHelpersState().activeDialogId = savedId_;
  }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  int savedId_;
  bool savedModal_;
};

// The message sink's boxes through ShowMessageBox; a box never raises there.
class ShellBoxPresenter : public MessageBoxPresenter {
 public:
  // The default answer is worked out before the attempt, so there is one to return when the box
  // fails. Force is 1, so a system-modal box gets no owner.
  int32_t Show(const char* text, const char* title, uint32_t style) override {
    int32_t answer = DefaultBoxAnswer(style);
    try {
      answer = ShowMessageBox(1, title, text, style);
    } catch (...) {
      // The error has been shown already; the sink's caller goes on.
    }
    return answer;
  }
};


// ---- Window variables --------------------------------------------------------------------

int32_t ReadWindowSize(int32_t item, ValueBuffer* arguments) {
  bool parenthesised = OpenArgumentList(arguments);
  int32_t value = 0;
  if (!ReadValueLong(arguments, &value)) RaiseError(kErrCompileInteger, 1, GetItemName(item).c_str());
  EndArgumentList(arguments, parenthesised);
  // Sizes are clamped, not refused: 0 and negative values become 1, and values above 32767 become
  // 32767.
  return std::clamp(value, 1, 32767);
}

// The argument is read before the window is looked for, so a malformed size raises its error in a
// headless run too. The dimension that is not being set keeps its present outer size.
void SetWindowSizeVariable(int32_t item, ValueBuffer* arguments) {
  int32_t value = ReadWindowSize(item, arguments);
  WindowHandle main = UiHelpersState().mainWindow;
  if (!win::IsWindow(main)) return;
  win::Rect outer = win::GetWindowRect(main);
  win::Rect client = win::GetClientRect(main);
  int width = outer.Width();
  int height = outer.Height();
  switch (item) {
    case kItemWindowOuterHeight: height = value; break;
    case kItemWindowOuterWidth: width = value; break;
    // The window is resized by its outer rectangle, so the space between outer and client size is
    // added. With an outer height of 640 and a client height of 600, asking for a view height of
    // 500 gives an outer height of 540.
    case kItemWindowViewHeight: height = value + (outer.Height() - client.Height()); break;
    case kItemWindowViewWidth: width = value + (outer.Width() - client.Width()); break;
    default: return;
  }
  ResizeMainWindow(std::max(width, 1), std::max(height, 1));
}

// A number is appended in every case, so the reply has a value even without a main window.
void GetWindowSizeVariable(int32_t item, ValueBuffer* output) {
  WindowHandle main = UiHelpersState().mainWindow;
  win::Rect outer = win::IsWindow(main) ? win::GetWindowRect(main) : win::Rect{};
  win::Rect client = win::IsWindow(main) ? win::GetClientRect(main) : win::Rect{};
  int32_t value = 0;
  switch (item) {
    case kItemWindowOuterHeight: value = outer.Height(); break;
    case kItemWindowOuterWidth: value = outer.Width(); break;
    case kItemWindowViewHeight: value = client.Height(); break;
    case kItemWindowViewWidth: value = client.Width() - ViewWindowRole()->SidePanelWidth(); break;
    default: break;
  }
  AppendValueLong(output, value);
}

}  // namespace

// ---- Shell handles ----------------------------------------------------------------------------

void SetMainWindowHandle(WindowHandle window) { UiHelpersState().mainWindow = window; }
WindowHandle GetMainWindowHandle() { return UiHelpersState().mainWindow; }
void SetStatusBarHandle(WindowHandle bar) { UiHelpersState().statusBar = bar; }
WindowHandle GetStatusBarHandle() { return UiHelpersState().statusBar; }

// ---- Redraw and status ----------------------------------------------------------------------

void SetRedrawSuspended(bool suspended) { UiHelpersState().redrawSuspended = suspended; }
bool IsRedrawSuspended() { return UiHelpersState().redrawSuspended; }

// A request made while redrawing is suspended is dropped, not remembered, and ending the
// suspension does not repaint by itself: the caller has to ask again then. The view's paint mark
// is set even when there is no window to invalidate.
void RequestRedraw() {
  UiState& s = UiHelpersState();
  if (s.redrawSuspended) return;
  ViewWindowRole()->MarkPaintPending();
  if (!ViewWindowRole()->IsRedisplayInhibited() && win::IsWindow(s.mainWindow)) {
    win::InvalidateWindow(s.mainWindow);
    s.redrawPending = true;
  }
}

void RefreshMainWindow() {
  UiState& s = UiHelpersState();
  if (!s.redrawPending) return;
  // Cleared before painting, so a request that arises during the paint stays pending for the next
  // refresh. Several requests in a row cost one update.
  s.redrawPending = false;
  if (win::IsWindow(s.mainWindow)) win::UpdateWindow(s.mainWindow);
}

// The client area less the toolbar, side panel and status bar. A client of 1000 by 700 with a
// toolbar of 30, a panel of 200 and a status bar of 20 gives top 30, width 800 and height 650.
// Sizes stop at 0 when the window is too small, and callers have to expect that.
ViewArea GetViewArea() {
  UiState& s = UiHelpersState();
  ViewArea area;
  if (!win::IsWindow(s.mainWindow)) return area;
  win::Rect client = win::GetClientRect(s.mainWindow);
  area.top = ViewWindowRole()->ToolbarHeight();
  area.width = std::max(client.Width() - ViewWindowRole()->SidePanelWidth(), 0);
  area.height = std::max(client.Height() - area.top - ViewWindowRole()->StatusBarHeight(), 0);
  return area;
}

void OnMainWindowResized(int sizeKind) {
  UiState& s = UiHelpersState();
  if (!win::IsWindow(s.mainWindow)) return;
  bool gl = ViewWindowRole()->IsOpenGlView();
  // A GL view handles every kind of size change; otherwise kinds other than 0 and 2 are passed
  // over.
  if (!gl && sizeKind != 0 && sizeKind != 2) return;
  // The view re-reads the client area rather than trusting the notified size,
  // so a notification of zero size never leaves an empty viewport behind.
  ViewArea area = GetViewArea();
  if (area.width <= 0 || area.height <= 0) return;
  if (gl) {
    ViewWindowRole()->SetGlViewport(area.width, area.height);
  } else {
    ViewWindowRole()->ReleaseViewDrawingObjects();
  }
  // The rectangle holds edges, not sizes, so the area's offset goes into both corners.
  ViewRect rect{area.left, area.top, area.left + area.width, area.top + area.height};
  SetViewport(rect, 1.0, true);
  RequestRedraw();
  // Paints at once instead of waiting for the next refresh after a statement.
  win::UpdateWindow(s.mainWindow);
}

// The id selects the source of the text. Above 0x7FFF the low 15 bits pick a custom menu's
// caption, so 0x8003 asks for number 3; 0 clears the status; any other id names a format whose
// conversions the further arguments must match in type and order.
void ShowStatusText(int32_t id, ...) {
  std::string text;
  if (id > 0x7FFF) {
    text = ViewWindowRole()->CustomMenuCaption(id & 0x7FFF);
  } else if (id != 0) {
    std::string format = NumberedText(id, 256);
    va_list args;
    va_start(args, id);
    text = platform::FormatTextV(format.c_str(), args, 400);
    va_end(args);
  }
  SetStatusBarText(text.c_str());
  SetStatusText(text.c_str());
}

// The text is not a format, so percent signs in it are shown as they are.
void ShowStatusLine(const char* text) {
  SetStatusBarText(text);
  SetStatusText(text);
}

void SetStatusBarText(const char* text) {
  WindowHandle bar = UiHelpersState().statusBar;
  if (!win::IsWindow(bar)) return;
  win::StatusBarSetText(bar, 0, text ? text : "");
  // Painted right away, so the text appears even during work that handles no messages.
  win::UpdateWindow(bar);
}

// ---- Message boxes ---------------------------------------------------------------------------

int32_t ShowMessageBox(int force, const char* caption, const char* text, uint32_t style) {
  ModalScope scope(kMessageBoxDialogId);
  WindowHandle owner = 0;
  // Two cases leave the box without an owner: a system-modal style together with force, and a
  // style with bit 0x2. Any other box belongs to the window that GetDialogOwnerWindow finds.
  if (((style & kBoxSystemModal) && force) || (style & 0x2)) {
    style &= ~kBoxSystemModal;
  } else {
    owner = GetDialogOwnerWindow();
  }
  UiHelpersState().modalActive = true;
  // The scope's destructor enables them again, also when the box is left by an exception.
  EnableModelessDialogs(false, 0);
  std::string shown(text ? text : "");
  if (shown.size() > kMaxBoxText) shown.resize(kMaxBoxText);
  // A box without a caption of its own carries the program's name as the
  // user knows it, not the toolkit's name of the process.
  const std::string title = caption != nullptr && *caption != '\0' ? std::string(caption) : GetApplicationName();
  return win::MessageBox(owner, shown, title, style);
}

// Text comes before caption here, the reverse of ShowMessageBox. Both are plain strings, so the
// compiler does not notice when they are mixed up.
int32_t ShowMessageBoxText(int force, const char* text, const char* caption, uint32_t style) {
  return ShowMessageBox(force, caption, text, style);
}

// Here force only decides whether a box appears while a script writes to an output file. It is not
// handed on: ShowMessageBox gets 0. The further arguments must match the conversions in the
// numbered text.
int32_t ShowMessageBoxById(int force, int32_t captionId, int32_t textId, uint32_t style, ...) {
  std::string caption = NumberedText(captionId, 256);
  std::string format = NumberedText(textId, 400);
  va_list args;
  va_start(args, style);
  std::string text = platform::FormatTextV(format.c_str(), args, 399);
  va_end(args);
  if (!force && GetContextDestination(GetCurrentContext()) == kDestinationOutputFile) {
    // A script writing an output file has no one to answer: the question goes
    // to the file and takes the answer that lets the script go on.
    ValueBuffer reply(true);
    AppendValueString(&reply, text.c_str());
    DeliverToContext(kItemMessage, &reply);
    uint32_t buttons = style & kBoxButtonsMask;
    return (buttons == kBoxYesNoCancel || buttons == kBoxYesNo) ? kAnswerYes : kAnswerOk;
  }
  return ShowMessageBox(0, caption.c_str(), text.c_str(), style);
}

// The third string is a format, so text that may hold percent signs has to be passed as an
// argument to it, for example through "%s".
int32_t ShowFormattedMessageBox(const char* caption, uint32_t style, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args, 1024);
  va_end(args);
  return ShowMessageBox(0, caption, text.c_str(), style);
}

void ShowErrorText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args, 1024);
  va_end(args);
  std::string title = NumberedText(kApplicationNameText, 64);
  ShowMessageBox(0, title.c_str(), text.c_str(), kBoxOk);
}

void InstallShellMessageBoxes() {
  // Static because the sink is given its address, which must stay valid after this function
  // returns.
  static ShellBoxPresenter presenter;
  SetMessageBoxPresenter(&presenter);
}

// ---- Dialogs --------------------------------------------------------------------------------

WindowHandle GetDialogOwnerWindow() {
  WindowHandle main = UiHelpersState().mainWindow;
  // This is the main window itself when no popup is open. Otherwise a box raised from a dialog
  // belongs to that dialog and not to the window beneath it.
  if (win::IsWindow(main)) return win::GetLastActivePopup(main);
  return win::GetActiveWindow();
}

namespace {

// F1 in a dialog, and its Help button, open the help of the dialog by its
// template number, unless the dialog answers them itself: every dialog has
// help, not only those that ask for it.
DialogProc WithDialogHelp(DialogProc procedure, int templateNumber) {
  // The procedure is moved into the returned function because the dialog goes on calling it after
  // WithDialogHelp has returned.
  return [procedure = std::move(procedure), templateNumber](WindowHandle dialog, uint32_t message, win::WParam w,
                                                            LParam l) -> intptr_t {
    const intptr_t answer = procedure ? procedure(dialog, message, w, l) : 0;
    const bool help = message == win::WM_HELP ||
                      (message == win::WM_COMMAND && win::LowWord(w) == static_cast<uint32_t>(win::IDHELP));
    if (!help || answer != 0) return answer;
    const WindowHandle main = UiHelpersState().mainWindow;
    // Posted, not sent, so the help opens from the main window's message handling once this
    // procedure has returned.
    if (win::IsWindow(main)) win::PostMessage(main, kMsgContextHelp, static_cast<win::WParam>(templateNumber), 0);
    return 1;
  };
}

}  // namespace

// The owner, its enabled state and the current dialog are noted before anything changes, because
// the dialog affects all three. They are put back after a normal return and after a NumberedError
// alike.
intptr_t RunModalDialog(int templateNumber, DialogProc procedure, LParam parameter) {
  UiState& s = UiHelpersState();
  WindowHandle owner = GetDialogOwnerWindow();
  bool ownerEnabled = owner != 0 && win::IsWindowEnabled(owner);
  WindowHandle savedCurrent = win::GetCurrentDialogWindow();
  intptr_t result = 0;
  {
    ModalScope scope(templateNumber);
    ErrorFrame frame;
    try {
      // A modeless dialog that was current must not go on receiving routed messages while the
      // modal one is up.
      win::SetCurrentDialogWindow(0);
      if (win::IsWindow(s.mainWindow)) win::UpdateWindow(s.mainWindow);
      s.modalActive = true;
      EnableModelessDialogs(false, 0);
      // This template opens no dialog. The procedure is called once, with 0 for window and
      // message, and its return value is the result, so work without a window gets the same modal
      // bookkeeping.
      if (templateNumber == kModalWorkTemplate) {
        result = procedure ? procedure(0, 0, 0, parameter) : 0;
      } else {
        result = win::DialogBoxParam(templateNumber, owner, WithDialogHelp(std::move(procedure), templateNumber),
                                     parameter);
        if (result < 0) RaiseError(kErrResources);
      }
    } catch (const NumberedError&) {
    }
    // Whatever window is still the current dialog was left over from this run, since the field was
    // set to 0 at the start. It is destroyed before the earlier one is put back.
    WindowHandle current = win::GetCurrentDialogWindow();
    if (current != 0 && win::IsWindow(current)) win::DestroyWindow(current);
    win::SetCurrentDialogWindow(savedCurrent);
    if (owner != 0 && win::IsWindow(owner)) {
      // The owner gets its former state back and is not simply enabled: in nested dialogs it may
      // have been disabled already.
      win::EnableWindow(owner, ownerEnabled);
      win::SetActiveWindow(owner);
    }
    PopErrorFrame(0);
  }
  return result;
}

// The registry entry is made after the window exists, so FindModelessDialogByWindow does not find
// it yet during WM_INITDIALOG. A procedure that places its window there has to give the template
// number, as TextWindowDlgProc does. On failure a window already made is destroyed and the handle
// is set to 0.
WindowHandle CreateModelessDialog(int templateNumber, DialogProc procedure, LParam parameter) {
  WindowHandle window = 0;
  ErrorFrame frame;
  try {
    window = win::CreateDialogParam(templateNumber, UiHelpersState().mainWindow, std::move(procedure), parameter);
    if (window == 0) RaiseError(kErrResources);
    UiHelpersState().registry.insert(UiHelpersState().registry.begin(), ModelessDialogRecord{window, templateNumber});
  } catch (const NumberedError&) {
    if (window != 0 && win::IsWindow(window)) win::DestroyWindow(window);
    window = 0;
  }
  PopErrorFrame(0);
  return window;
}

// Finds the newest dialog with this number, or null. The pointer leads into the registry's vector,
// so it must not be kept across creating, forgetting or restoring dialogs.
const ModelessDialogRecord* FindModelessDialog(int templateNumber) {
  for (const ModelessDialogRecord& r : UiHelpersState().registry)
    if (r.templateNumber == templateNumber) return &r;
  return nullptr;
}

const ModelessDialogRecord* FindModelessDialogByWindow(WindowHandle window) {
  for (const ModelessDialogRecord& r : UiHelpersState().registry)
    if (r.window == window) return &r;
  return nullptr;
}

WindowHandle GetModelessDialogWindow(int templateNumber) {
  const ModelessDialogRecord* r = FindModelessDialog(templateNumber);
  return r ? r->window : 0;
}

// Removes the newest entry with this number and leaves older ones. The window itself is not
// destroyed, and an unknown number changes nothing.
void ForgetModelessDialog(int templateNumber) {
  auto& reg = UiHelpersState().registry;
  auto it = std::find_if(reg.begin(), reg.end(),
                         [&](const ModelessDialogRecord& r) { return r.templateNumber == templateNumber; });
  if (it != reg.end()) reg.erase(it);
}

// Template number 0 stands for the whole registry; any other number limits the change to its own
// dialogs. Entries whose window is gone are skipped, and without a main window nothing happens.
void EnableModelessDialogs(bool enable, int templateNumber) {
  if (!win::IsWindow(UiHelpersState().mainWindow)) return;
  for (const ModelessDialogRecord& r : UiHelpersState().registry) {
    if (templateNumber != 0 && r.templateNumber != templateNumber) continue;
    if (win::IsWindow(r.window)) win::EnableWindow(r.window, enable);
  }
}

// The slots are emptied first, so a shorter list leaves no entries of an earlier save behind. When
// the registry is longer than the slots, the oldest dialogs are left out.
void SaveModelessDialogList() {
  UiState& s = UiHelpersState();
  for (ModelessDialogRecord& r : s.saved) r = ModelessDialogRecord{};
  size_t n = 0;
  for (const ModelessDialogRecord& r : s.registry) {
    if (n == kSavedModelessSlots) break;
    s.saved[n++] = r;
  }
}

// Adds to the registry and does not replace it, so NewModelessDialogRegistry has to run between
// save and restore or entries appear twice. With A newer than B saved, B goes in front first and
// then A, which gives A, B again.
void RestoreModelessDialogList() {
  UiState& s = UiHelpersState();
  // The saved list is newest first; linking each first keeps that order.
  for (size_t i = kSavedModelessSlots; i-- > 0;) {
    if (s.saved[i].templateNumber != 0) s.registry.insert(s.registry.begin(), s.saved[i]);
  }
}

// Forgets the entries without closing their windows.
void NewModelessDialogRegistry() { UiHelpersState().registry.clear(); }

// The registry lives in this module's state rather than in the object heap,
// so a reset of the heap leaves nothing dangling; the save and restore steps
// stay so that a reset keeps the same protocol.
void RegisterDialogRegistryPointer() {}

// A copy, so the caller can open or close dialogs while going through it.
std::vector<ModelessDialogRecord> ListModelessDialogs() { return UiHelpersState().registry; }

bool IsModelessDialogMessage(const platform::win::Message& message) { return win::RouteToCurrentDialog(message); }

// This sets the current dialog for message routing. The active dialog id is a separate value,
// which ModalScope keeps.
void SetActiveDialogWindow(WindowHandle window) { win::SetCurrentDialogWindow(window); }
int GetActiveDialogId() { return UiHelpersState().activeDialogId; }
void SetModalActive(bool active) { UiHelpersState().modalActive = active; }
bool IsModalActive() { return UiHelpersState().modalActive; }

void CentreWindowOnMain(WindowHandle window, bool remember) {
  win::CentreWindowOver(window, win::IsWindow(UiHelpersState().mainWindow) ? UiHelpersState().mainWindow : 0);
  if (remember) win::SetCurrentDialogWindow(window);
}

// The slot number comes from the active dialog id when that is asked for, otherwise from the
// argument, and when the result is 0 from the registry entry of the window. The position is then
// saved or restored under that number.
void PlaceWindow(WindowHandle window, bool useActiveId, bool restore, int templateNumber) {
  if (useActiveId) templateNumber = UiHelpersState().activeDialogId;
  if (templateNumber == 0) {
    const ModelessDialogRecord* r = FindModelessDialogByWindow(window);
    if (!r) {
      CentreWindowOnMain(window, false);
      return;
    }
    templateNumber = r->templateNumber;
  }
  // The position table has a fixed number of slots, so a number outside it must not reach the save
  // or the lookup.
  if (templateNumber < 1 || templateNumber >= platform::win::kDialogPositionSlots) {
    CentreWindowOnMain(window, false);
    return;
  }
  if (!restore) {
    win::Rect r = win::GetWindowRect(window);
    win::SaveDialogPosition(templateNumber, r.left, r.top);
    return;
  }
  win::Point p = win::GetDialogPosition(templateNumber);
  // Both coordinates at -1 mean that no position is stored. One alone does not, since a window
  // partly off screen can have it.
  if (p.x == -1 && p.y == -1) {
    CentreWindowOnMain(window, false);
    return;
  }
  win::Rect r = win::GetWindowRect(window);
  // Only the corner is remembered; the size stays the one the dialog has now.
  win::MoveWindow(window, win::Rect{p.x, p.y, p.x + r.Width(), p.y + r.Height()});
  if (useActiveId) win::SetCurrentDialogWindow(window);
}

// ---- Busy state and window variables ------------------------------------------------------------

void SetBusyMenuState(int32_t busy) {
  UiState& s = UiHelpersState();
  WindowHandle main = s.mainWindow;
  win::MenuHandle menu = win::IsWindow(main) ? win::GetMenu(main) : 0;
  if (menu != 0) {
    for (int id : kBusyDialogs) EnableModelessDialogs(!busy, id);
    int count = win::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
      // The top level of the menu flips as a whole: while busy only the Cancel entry is enabled,
      // and when idle everything but that entry.
      bool enable = win::GetMenuItemID(menu, i) == kMenuCancel ? busy != 0 : busy == 0;
      win::EnableMenuItem(menu, static_cast<uint32_t>(i),
                          win::MF_BYPOSITION | (enable ? win::MF_ENABLED : win::MF_GRAYED));
    }
    win::DrawMenuBar(main);
  }
  // The state is kept even without a window, so a headless run reads back
  // what a script set.
  bool changed = (s.busy != 0) != (busy != 0);
  // Any nonzero value counts as busy, so going from 1 to 5 is no change and notifies no one. The
  // value is stored before the notification, so a listener that asks gets the new state.
  s.busy = busy != 0 ? 1 : 0;
  if (changed) NotifyStateVariableChanged(kItemCalculationRunning);
  // The toolbar's buttons follow the menus.
  EnableToolbarItems();
}

// Setting the variable takes this path, so menus, dialogs and toolbar follow a script's assignment
// too.
void BusyStateCallback(int32_t, int32_t value) { SetBusyMenuState(value); }
int32_t GetBusyState() { return UiHelpersState().busy; }

// The four sizes share one setter and one getter that switch on the item number, so another size
// needs a case in both.
void RegisterWindowVariables() {
  RegisterBooleanVariable(kItemCalculationRunning, &UiHelpersState().busy, kItemVariable | kItemWritable, BusyStateCallback);
  for (int32_t item : {kItemWindowOuterHeight, kItemWindowOuterWidth, kItemWindowViewHeight, kItemWindowViewWidth}) {
    RegisterScalarItem(item, kItemVariable | kItemWritable, SetWindowSizeVariable, GetWindowSizeVariable);
    SetItemArgumentKinds(item, {kElementInteger, 0});
  }
}

// Takes outer sizes and keeps the top-left corner where it is.
void ResizeMainWindow(int width, int height) {
  WindowHandle main = UiHelpersState().mainWindow;
  if (!win::IsWindow(main)) return;
  win::Rect r = win::GetWindowRect(main);
  win::MoveWindow(main, win::Rect{r.left, r.top, r.left + width, r.top + height});
}

// ---- Dialog fields -----------------------------------------------------------------------------

namespace {

// Exactly one value and nothing after it.
template <class T>
bool ScanOne(const std::string& text, const char* format, T* value) {
  char rest[256];
  // The format must end in %255s, which catches whatever follows the number: "12" converts one
  // item and passes, "12 x" converts two and is refused, and an empty field converts none. The
  // width of 255 leaves room for the terminator in the buffer.
  return std::sscanf(text.c_str(), format, value, rest) == 1;
}

}  // namespace

// Checks form, range and precision in that order. The output is untouched when one of the first
// two fails, but it is written before the precision check, so a caller must not use it after a
// false result.
bool GetDialogItemDouble(WindowHandle dialog, double* out, int item, double minimum, double maximum,
                         int32_t rangeKind, bool warn) {
  std::string text = win::GetDlgItemText(dialog, item, 256);
  double value = 0.0;
  if (!ScanOne(text, "%lf%255s", &value)) {
    if (warn) {
      ShowWarning(kWarnNotANumber, text.c_str());
      FocusDialogItem(dialog, item);
    }
    return false;
  }
  if (!IsInRange(value, minimum, maximum, rangeKind)) {
    if (warn) {
      // The warnings for range kinds 0 to 3 lie in order from kWarnValueRange, and any other kind
      // takes the one after them: kind 2 gives an offset of 2, kind 7 an offset of 4.
      int32_t kind = (rangeKind >= 0 && rangeKind <= 3) ? rangeKind : 4;
      ShowWarning(kWarnValueRange + kind, text.c_str(), minimum, maximum);
      FocusDialogItem(dialog, item);
    }
    return false;
  }
  *out = value;
  if (CheckDoublePrecision(text.c_str(), out, warn ? 1 : 0) == 0) return true;
  if (warn) {
    char shown[64];
    // The field is rewritten with seven significant digits, so 1.23456789 would be shown as
    // 1.234568. The result is still false: the user sees the changed number and has to confirm it.
    std::snprintf(shown, sizeof shown, "%.7g", *out);
    win::SetDlgItemText(dialog, item, shown);
    FocusDialogItem(dialog, item);
  }
  return false;
}

// The three fields need consecutive ids. Reading stops at the first bad field, so one warning is
// shown at most, and the output is filled only when all three are good.
bool GetDialogItemVector(WindowHandle dialog, double out[3], double minimum, double maximum, int32_t rangeKind,
                         int firstItem, bool warn) {
  double values[3];
  for (int i = 0; i < 3; ++i)
    if (!GetDialogItemDouble(dialog, &values[i], firstItem + i, minimum, maximum, rangeKind, warn)) return false;
  for (int i = 0; i < 3; ++i) out[i] = values[i];
  return true;
}

// The field and both limits are in degrees, the output in radians: 90 gives about 1.5708. A bad
// field takes the focus even when warnings are off, unlike in GetDialogItemDouble.
bool GetDialogItemAngle(WindowHandle dialog, double* out, int item, double minimum, double maximum, bool warn) {
  std::string text = win::GetDlgItemText(dialog, item, 256);
  double value = 0.0;
  if (!ScanOne(text, "%lf%255s", &value)) {
    if (warn) ShowWarning(kWarnNotANumber, text.c_str());
    FocusDialogItem(dialog, item);
    return false;
  }
  // Written as a negated test so that "nan", which scans as a number, is refused as well.
  if (!(value >= minimum && value <= maximum)) {
    if (warn) ShowWarning(kWarnAngleOutOfRange, text.c_str(), minimum, maximum);
    FocusDialogItem(dialog, item);
    return false;
  }
  *out = value * kPi / 180.0;
  return true;
}

// Both limits are allowed values. There is no quiet mode: each failure warns, moves the focus to
// the field and leaves the output unchanged.
bool GetDialogItemLong(WindowHandle dialog, long* out, int item, long minimum, long maximum) {
  std::string text = win::GetDlgItemText(dialog, item, 256);
  long value = 0;
  if (!ScanOne(text, "%ld%255s", &value)) {
    ShowWarning(kWarnNotWholeNumber, text.c_str());
    FocusDialogItem(dialog, item);
    return false;
  }
  if (value < minimum || value > maximum) {
    ShowWarning(kWarnWholeNumberOutOfRange, text.c_str(), minimum, maximum);
    FocusDialogItem(dialog, item);
    return false;
  }
  *out = value;
  return true;
}

bool GetDialogItemULong(WindowHandle dialog, unsigned long* out, int item, unsigned long minimum,
                        unsigned long maximum) {
  std::string text = win::GetDlgItemText(dialog, item, 256);
  unsigned long value = 0;
  // A minus sign would wrap round to a huge number: refuse it as not a number.
  bool negative = text.find('-') != std::string::npos;
  if (negative || !ScanOne(text, "%lu%255s", &value)) {
    ShowWarning(kWarnNotWholeNumber, text.c_str());
    FocusDialogItem(dialog, item);
    return false;
  }
  if (value < minimum || value > maximum) {
    // The signed reader uses the same warning, so the limits are passed as long to suit its
    // format.
    ShowWarning(kWarnWholeNumberOutOfRange, text.c_str(), static_cast<long>(minimum), static_cast<long>(maximum));
    FocusDialogItem(dialog, item);
    return false;
  }
  *out = value;
  return true;
}

// Three decimals are kept, so 1.23456 becomes 1.235 and a vector read back from the fields can
// differ slightly from the one put in.
void SetDialogItemsVector(WindowHandle dialog, const double values[3], int firstItem) {
  for (int i = 0; i < 3; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", values[i]);
    win::SetDlgItemText(dialog, firstItem + i, text);
  }
}

void SetDialogItemLong(WindowHandle dialog, int item, long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  win::SetDlgItemText(dialog, item, text);
}

void FocusDialogItem(WindowHandle dialog, int item) { win::FocusDlgItem(dialog, item); }

// An end of -1 stands for the end of the text, whatever its length.
void SelectAllEditText(WindowHandle dialog, int item) { win::SetDlgItemSelection(dialog, item, 0, -1); }

void LimitDialogItemText(WindowHandle dialog, int item, int length) { win::LimitDlgItemText(dialog, item, length); }

// Handles and registry are cleared but no window is closed. The main window and status bar have to
// be set again before the functions that use them have any effect.
void ResetUiHelpers() { UiHelpersState() = UiState{}; }

}  // namespace command
