// Dialogs: templates, the control model, dialog procedures, modal and
// modeless runs.
//
// A template gives a dialog number, a caption and its controls (id, kind,
// caption, place in a grid). A running dialog is a window whose controls are
// child windows; each control keeps its model here (checked, list items,
// selection, text limit, range and position; text, enabled and visible are
// the window's). The dialog procedure sees the messages of the dialog and
// works on the model through the functions by control id below. The backend
// renders the model and reports what the user does through the "user" calls
// at the end, which tests call directly.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/window_types.h"

namespace platform::win {

enum class ControlKind {
  StaticText,
  Edit,
  Button,
  DefaultButton,
  CheckBox,
  RadioButton,
  ListBox,
  ComboBox,
  GroupBox,
  TrackBar,
  UpDown,
  ScrollBar,
  TreeView,
  RichText,
  // A picture the dialog draws itself: when the control paints (WM_PAINT to
  // it), the dialog gets WM_PAINT and its procedure draws into the control
  // with BeginPaint / EndPaint on the control's window (platform/gdi).
  Picture,
  // A push button the dialog draws itself: clicked like a button (BN_CLICKED;
  // a double click also notifies BN_DOUBLECLICKED), and, when it paints, the
  // dialog gets WM_DRAWITEM (wParam the id, lParam a DrawItem) and draws into
  // the control as it draws a picture. It is painted again when it gains or
  // loses the focus.
  OwnerDrawnButton,
};

// The state bits of an owner-drawn control being drawn.
inline constexpr uint32_t ODS_DISABLED = 0x0004;
inline constexpr uint32_t ODS_FOCUS = 0x0010;

// What WM_DRAWITEM tells the dialog: the control to draw and its state.
struct DrawItem {
  int controlId = 0;
  WindowHandle control = 0;
  uint32_t state = 0;  // ODS_ bits
};

struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::StaticText;
  std::string caption;
  int row = 0;
  int column = 0;
  int rowSpan = 1;
  int columnSpan = 1;
  bool groupStart = false;  // the first radio button of a group
  bool multiLine = false;   // edit: Return makes a new line (rich text always does)
  bool readOnly = false;    // combo box: a drop-down list, chosen from and never typed into
  bool vertical = false;    // scroll bar and track bar
  bool disabled = false;
  bool hidden = false;
  int textLimit = 0;        // edit: 0 for none
  int width = 0;            // pixels; 0: the grid's cells (the toolkit may size it)
  int height = 0;
};

struct DialogTemplate {
  int number = 0;
  std::string caption;
  std::vector<ControlTemplate> controls;
};

// Templates by dialog number (a later registration replaces an earlier one).
void RegisterDialogTemplate(const DialogTemplate& dialogTemplate);
const DialogTemplate* FindDialogTemplate(int number);
void ClearDialogTemplates();

// Returns nonzero when it handled the message (for WM_INITDIALOG: nonzero
// gives the focus to the first control that takes it).
using DialogProc = std::function<intptr_t(WindowHandle dialog, uint32_t message, WParam, LParam)>;

// A modeless dialog owned by `owner`, registered until it is destroyed; it is
// shown at once. 0 when the template is unknown. An error thrown by the
// procedure during WM_INITDIALOG destroys the dialog and passes on.
WindowHandle CreateDialogParam(int templateNumber, WindowHandle owner, DialogProc proc, LParam param);

// Runs a modal dialog: the owner is disabled meanwhile and enabled again
// afterwards (also when an error passes through); returns the EndDialog
// result, or -1 when the template is unknown. A quit message met while it
// runs ends it with 0 and stays queued for the main loop.
intptr_t DialogBoxParam(int templateNumber, WindowHandle owner, DialogProc proc, LParam param);

// Ends a modal dialog with `result` (destroyed when its loop returns); a
// modeless dialog is hidden (its owner destroys it).
bool EndDialog(WindowHandle dialog, intptr_t result);
bool IsDialog(WindowHandle window);
bool IsModalDialog(WindowHandle dialog);
int GetDialogTemplateNumber(WindowHandle dialog);
// The value that a WM_NOTIFY handled by the procedure answers (a veto, say).
void SetDialogMessageResult(WindowHandle dialog, LResult result);

// Tests drive modal runs through a driver: it is called once the dialog is
// shown, before its loop waits for anything, and usually ends it.
using ModalDialogDriver = std::function<void(WindowHandle dialog, int templateNumber)>;
ModalDialogDriver SetModalDialogDriver(ModalDialogDriver driver);

// Open modeless dialogs, newest first.
std::vector<WindowHandle> ModelessDialogs();
// The dialog whose keyboard messages the main loop routes to it.
void SetCurrentDialogWindow(WindowHandle dialog);
WindowHandle GetCurrentDialogWindow();
// Handles a message meant for `dialog` or one of its controls: Return clicks
// the default button (IDOK when none; not in a multi-line edit), Escape sends
// IDCANCEL, Tab moves the focus; everything else for the dialog is dispatched.
// False when the message is not for the dialog.
bool IsDialogMessage(WindowHandle dialog, const Message& message);
// IsDialogMessage for the current dialog window, when there is one.
bool RouteToCurrentDialog(const Message& message);

// Controls by id. All return false / -1 / empty for an unknown dialog or id.
bool SetDlgItemText(WindowHandle dialog, int id, const std::string& text);
// The text; with a buffer size, at most bufferSize - 1 characters, as a
// fixed buffer of that size would hold.
std::string GetDlgItemText(WindowHandle dialog, int id, size_t bufferSize = 0);
bool SetDlgItemInt(WindowHandle dialog, int id, long value);
// The text as a whole number (leading and trailing blanks allowed).
long GetDlgItemInt(WindowHandle dialog, int id, bool* ok);

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
bool CheckDlgButton(WindowHandle dialog, int id, int check);
int IsDlgButtonChecked(WindowHandle dialog, int id);
// Checks `check` and unchecks every other button with an id in [first, last].
bool CheckRadioButton(WindowHandle dialog, int first, int last, int check);
bool EnableDlgItem(WindowHandle dialog, int id, bool enable);
bool ShowDlgItem(WindowHandle dialog, int id, bool show);
// Gives the control the focus and selects all its text.
bool FocusDlgItem(WindowHandle dialog, int id);
bool SetDlgItemSelection(WindowHandle dialog, int id, int start, int end);
// The selected range of an edit's text: end -1 means to the end.
bool GetDlgItemSelection(WindowHandle dialog, int id, int* start, int* end);
bool LimitDlgItemText(WindowHandle dialog, int id, int limit);
// Turns redrawing of a control off while it is filled, and on again.
bool SetDlgItemRedraw(WindowHandle dialog, int id, bool redraw);

// List box and combo box items.
int ListAddItem(WindowHandle dialog, int id, const std::string& text);  // the index, or -1
int ListInsertItem(WindowHandle dialog, int id, int index, const std::string& text);
int ListDeleteItem(WindowHandle dialog, int id, int index);  // the count left, or -1
bool ListReset(WindowHandle dialog, int id);
int ListGetCount(WindowHandle dialog, int id);
std::string ListGetItemText(WindowHandle dialog, int id, int index);
int ListGetSelection(WindowHandle dialog, int id);  // -1 for none
bool ListSetSelection(WindowHandle dialog, int id, int index);  // -1 clears
bool ListSetItemData(WindowHandle dialog, int id, int index, intptr_t data);
intptr_t ListGetItemData(WindowHandle dialog, int id, int index);

// Track bars, up-down controls and scroll bars: a range and a position inside it.
bool SetDlgItemRange(WindowHandle dialog, int id, int minimum, int maximum);
bool SetDlgItemPosition(WindowHandle dialog, int id, int position);  // clamped to the range
int GetDlgItemPosition(WindowHandle dialog, int id);

// Control messages: a control window also answers the messages of its kind,
// for code that works through SendDlgItemMessage. Text goes in as a
// zero-terminated string; text comes out only through WM_GETTEXT, whose
// wParam gives the size of the caller's buffer.
inline constexpr uint32_t EM_GETSEL = 0x00B0;
inline constexpr uint32_t EM_SETSEL = 0x00B1;
inline constexpr uint32_t EM_LIMITTEXT = 0x00C5;
inline constexpr uint32_t SBM_SETPOS = 0x00E0;
inline constexpr uint32_t SBM_GETPOS = 0x00E1;
inline constexpr uint32_t SBM_SETRANGE = 0x00E2;
inline constexpr uint32_t BM_GETCHECK = 0x00F0;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;
inline constexpr uint32_t BM_CLICK = 0x00F5;
inline constexpr uint32_t CB_LIMITTEXT = 0x0141;
inline constexpr uint32_t CB_ADDSTRING = 0x0143;
inline constexpr uint32_t CB_DELETESTRING = 0x0144;
inline constexpr uint32_t CB_GETCOUNT = 0x0146;
inline constexpr uint32_t CB_GETCURSEL = 0x0147;
inline constexpr uint32_t CB_GETLBTEXTLEN = 0x0149;
inline constexpr uint32_t CB_INSERTSTRING = 0x014A;
inline constexpr uint32_t CB_RESETCONTENT = 0x014B;
inline constexpr uint32_t CB_SETCURSEL = 0x014E;
inline constexpr uint32_t CB_GETITEMDATA = 0x0150;
inline constexpr uint32_t CB_SETITEMDATA = 0x0151;
inline constexpr uint32_t LB_ADDSTRING = 0x0180;
inline constexpr uint32_t LB_INSERTSTRING = 0x0181;
inline constexpr uint32_t LB_DELETESTRING = 0x0182;
inline constexpr uint32_t LB_RESETCONTENT = 0x0184;
inline constexpr uint32_t LB_SETCURSEL = 0x0186;
inline constexpr uint32_t LB_GETCURSEL = 0x0188;
inline constexpr uint32_t LB_GETTEXTLEN = 0x018A;
inline constexpr uint32_t LB_GETCOUNT = 0x018B;
inline constexpr uint32_t LB_GETITEMDATA = 0x0199;
inline constexpr uint32_t LB_SETITEMDATA = 0x019A;
inline constexpr uint32_t TBM_GETPOS = 0x0400;
inline constexpr uint32_t TBM_SETPOS = 0x0405;
inline constexpr uint32_t TBM_SETRANGE = 0x0406;  // lParam: minimum low, maximum high
inline constexpr uint32_t UDM_SETRANGE = 0x0465;  // lParam: maximum low, minimum high
inline constexpr uint32_t UDM_SETPOS = 0x0467;
inline constexpr uint32_t UDM_GETPOS = 0x0468;
inline constexpr LResult LB_ERR = -1;
inline constexpr LResult CB_ERR = -1;

// SendMessage to the control with `id`; 0 when there is none.
LResult SendDlgItemMessage(WindowHandle dialog, int id, uint32_t message, WParam wParam, LParam lParam);

// The model of a control window, for the backend.
struct ControlModel {
  int id = 0;
  ControlKind kind = ControlKind::StaticText;
  int row = 0;
  int column = 0;
  int rowSpan = 1;
  int columnSpan = 1;
  bool groupStart = false;
  bool multiLine = false;
  bool readOnly = false;
  bool vertical = false;
  int checked = BST_UNCHECKED;
  std::vector<std::string> items;
  std::vector<intptr_t> itemData;
  int selection = -1;
  int textLimit = 0;
  int selectionStart = 0;
  int selectionEnd = 0;
  int minimum = 0;
  int maximum = 100;
  int position = 0;
  bool redraw = true;
};
const ControlModel* FindControlModel(WindowHandle control);

// What the user does (the backend calls these; so do tests). Each acts only
// on an enabled, visible control and returns false otherwise.
// Replaces the text as typing would (cut to the text limit) and notifies
// EN_CHANGE (CBN_EDITCHANGE for a combo box).
bool TypeDialogItemText(WindowHandle dialog, int id, const std::string& text);
// Buttons notify BN_CLICKED; a check box toggles first; a radio button is
// checked and the other radio buttons of its group are unchecked first.
bool ClickDialogItem(WindowHandle dialog, int id);
// A radio button or owner-drawn button: click, then BN_DOUBLECLICKED; a
// list: LBN_DBLCLK.
bool DoubleClickDialogItem(WindowHandle dialog, int id);
// Selects a list or combo item and notifies LBN_SELCHANGE / CBN_SELCHANGE.
bool SelectDialogListItem(WindowHandle dialog, int id, int index);
// Moves a track bar, scroll bar or up-down control and notifies the dialog
// with WM_HSCROLL (WM_VSCROLL when vertical): (code, position), the control.
bool MoveDialogItem(WindowHandle dialog, int id, int position, uint32_t code = SB_THUMBPOSITION);
// A key pressed in the dialog (Return, Escape, Tab ...), through IsDialogMessage.
bool PressDialogKey(WindowHandle dialog, int virtualKey);
// The window's close box: WM_CLOSE (by default IDCANCEL).
bool CloseDialogWindow(WindowHandle dialog);

// Remembered places of dialogs by template number (1 - 176).
inline constexpr int kDialogPositionSlots = 177;
bool SaveDialogPosition(int templateNumber, int x, int y);
// The saved place; (-1, -1) when unsaved or out of range. Only both -1 count as unsaved.
Point GetDialogPosition(int templateNumber);
void ClearDialogPositions();
// Centres a window over another (over 0: the screen) so that its left and
// top stay at least at 1 and its right and bottom at most 2 pixels inside the screen.
void CentreWindowOver(WindowHandle window, WindowHandle over);
// restore false: saves the window's left and top for the template; restore
// true: moves it to the saved place, or centres it over `centreOver` when
// unsaved. Templates outside 1 - 176 are always centred.
void PlaceWindow(WindowHandle window, int templateNumber, bool restore, WindowHandle centreOver);

// Forgets dialog state (not templates, not positions).
void ResetDialogs();

}  // namespace platform::win
