/*
 * Keeps dialogs and their controls as models in maps keyed by window handle and drives them with
 * window messages. A registered template becomes a dialog window with a child window per control;
 * dialog messages go to the DialogProc first, and many control messages are mapped to the item
 * functions that callers also use directly. Those functions change the model and notify the
 * backend, while the ones that imitate the user also send the dialog its command or scroll
 * message. A modal run pumps messages until EndDialog marks the record. Templates must be
 * registered before use and, like saved positions, outlive ResetDialogs.
 */
#include "platform/win/dialogs.h"
#include "platform/win/dialog_template_numbers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "platform/win/dialog_help.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_internal.h"
#include "platform/win/window_system.h"

namespace platform::win {
namespace {

// Grid cell size and margin of the model's layout (the backend lays out itself).
constexpr int kCellWidth = 120;
constexpr int kCellHeight = 28;
constexpr int kMargin = 10;

// State of one live dialog. Setting `ended` destroys nothing by itself: the modal loop sees it and
// leaves, while a modeless dialog is just hidden. `messageResult` is what the window procedure
// returns for a message that the DialogProc handled.
struct DialogRecord {
  int templateNumber = 0;
  DialogProc proc;
  bool modal = false;
  bool ended = false;
  intptr_t result = 0;
  LResult messageResult = 0;
  // The id of the first default button, or 0 when the template has none; Return then falls back to
  // IDOK.
  int defaultId = 0;
};

struct DialogsData {
  std::map<WindowHandle, DialogRecord> dialogs;
  std::map<WindowHandle, ControlModel> controls;
  std::vector<WindowHandle> modeless;  // newest first
  WindowHandle current = 0;
  ModalDialogDriver driver;
};

// Templates and positions sit outside DialogsData so that ResetDialogs can clear the running state
// without losing them.
struct DialogModule {
  DialogsData state;
  std::map<int, DialogTemplate> templates;              // resources
  std::vector<Point> positions;                         // lives for the run
};

DialogModule& DialogsModule() {
  static DialogModule module;
  return module;
}
DialogsData& DialogsState() { return DialogsModule().state; }

// Null both for an unknown handle and for a window that no longer exists. The pointer leads into a
// map: it survives the adding of other dialogs but not the removal of this one, so look it up
// again after running a callback.
DialogRecord* FindDialog(WindowHandle dialog) {
  auto it = DialogsState().dialogs.find(dialog);
  return it == DialogsState().dialogs.end() || !IsWindow(dialog) ? nullptr : &it->second;
}

ControlModel* FindControl(WindowHandle control) {
  auto it = DialogsState().controls.find(control);
  return it == DialogsState().controls.end() || !IsWindow(control) ? nullptr : &it->second;
}

// The control with `id` of `dialog` and its model.
ControlModel* Control(WindowHandle dialog, int id, WindowHandle* window = nullptr) {
  // `window` is left untouched when the dialog is unknown, but is set even when the control has no
  // model.
  if (!FindDialog(dialog)) return nullptr;
  WindowHandle control = GetDlgItem(dialog, id);
  if (window) *window = control;
  return control ? FindControl(control) : nullptr;
}

// Listens for destroyed windows of any kind, so most of its work is erasing keys that may not be
// there. The modeless list and the current dialog are touched only when the window had a dialog
// record.
void ForgetWindow(WindowHandle window) {
  DialogsState().controls.erase(window);
  if (DialogsState().dialogs.erase(window)) {
    auto& list = DialogsState().modeless;
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
    if (DialogsState().current == window) DialogsState().current = 0;
  }
}

const char* ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::StaticText:
    case ControlKind::Picture: return "Static";
    case ControlKind::Edit: return "Edit";
    case ControlKind::Button:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::GroupBox:
    case ControlKind::OwnerDrawnButton: return "Button";
    case ControlKind::ListBox: return "ListBox";
    case ControlKind::ComboBox: return "ComboBox";
    case ControlKind::TrackBar: return "TrackBar";
    case ControlKind::UpDown: return "UpDown";
    case ControlKind::ScrollBar: return "ScrollBar";
    case ControlKind::TreeView: return "TreeView";
    case ControlKind::RichText: return "RichEdit";
  }
  return "Static";
}

bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::StaticText && kind != ControlKind::GroupBox && kind != ControlKind::Picture;
}

bool IsList(ControlKind kind) { return kind == ControlKind::ListBox || kind == ControlKind::ComboBox; }

bool IsRanged(ControlKind kind) {
  return kind == ControlKind::TrackBar || kind == ControlKind::ScrollBar || kind == ControlKind::UpDown;
}

bool IsTextEdit(ControlKind kind) {
  return kind == ControlKind::Edit || kind == ControlKind::RichText || kind == ControlKind::ComboBox;
}

// The controls of a dialog that the user can reach, in template order.
std::vector<WindowHandle> Reachable(WindowHandle dialog) {
  std::vector<WindowHandle> out;
  for (WindowHandle child : GetChildWindows(dialog)) {
    ControlModel* model = FindControl(child);
    if (model && TakesFocus(model->kind) && IsWindowEnabled(child) && IsWindowVisible(child))
      out.push_back(child);
  }
  return out;
}

// The dialog counts as inside itself; handle 0 is inside nothing.
bool IsInside(WindowHandle window, WindowHandle dialog) {
  for (WindowHandle w = window; w != 0; w = GetParent(w))
    if (w == dialog) return true;
  return false;
}

// Offers each message to the DialogProc and supplies the defaults for what it leaves unhandled (a
// result of 0). For a handled message the sender gets the value set with SetDialogMessageResult,
// or 0 if none was set.
LResult DialogWindowProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) {
  DialogRecord* record = FindDialog(dialog);
  if (!record) return DefWindowProc(dialog, message, wParam, lParam);
  // A copy, because the procedure may destroy its own dialog and with it the record that holds the
  // function.
  DialogProc proc = record->proc;
  // Cleared so that the result of an earlier message cannot leak into this one. A message sent to
  // the same dialog from within the procedure clears it too, so a procedure should set its result
  // after such sends.
  record->messageResult = 0;
  intptr_t handled = proc ? proc(dialog, message, wParam, lParam) : 0;
  // The old pointer may dangle if the procedure destroyed the dialog.
  record = FindDialog(dialog);
  if (handled) {
    // For this message the return value is itself the answer: non-zero asks for the focus to be
    // set on the first control.
    if (message == WM_INITDIALOG) return handled;
    return record ? record->messageResult : 0;
  }
  switch (message) {
    case WM_CLOSE:
      // The close box of a dialog means Cancel.
      SendMessage(dialog, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED),
                  static_cast<LParam>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case WM_INITDIALOG:
      return 0;
    default:
      return DefWindowProc(dialog, message, wParam, lParam);
  }
}

// Notifies the dialog of a control event: WM_COMMAND (id, code), the control.
void NotifyCommand(WindowHandle dialog, WindowHandle control, uint32_t code) {
  SendMessage(dialog, WM_COMMAND, MakeWParam(static_cast<uint32_t>(GetDlgCtrlID(control)), code),
              static_cast<LParam>(control));
}

LResult ControlWindowProc(WindowHandle control, uint32_t message, WParam wParam, LParam lParam);

// Builds the window, the record and the control models, then sends WM_INITDIALOG. With a parent
// the dialog becomes a child window, otherwise a popup with an owner. Returns 0 for an unknown
// template or when the window cannot be created. It does not show the dialog; that is left to the
// callers.
WindowHandle CreateDialogWindow(int templateNumber, WindowHandle owner, DialogProc proc, LParam param,
                                bool modal, WindowHandle parent = 0) {
  const DialogTemplate* tpl = FindDialogTemplate(templateNumber);
  if (!tpl) return 0;
  // In place before the first window exists, so records are dropped however early a dialog is
  // destroyed.
  AddWindowDestroyListener(&ForgetWindow);
  int rows = 1;
  int columns = 1;
  // The grid is as large as its furthest control: one at row 3 with a span of 2 needs 5 rows. A
  // span of 0 counts as 1.
  for (const ControlTemplate& c : tpl->controls) {
    rows = std::max(rows, c.row + std::max(1, c.rowSpan));
    columns = std::max(columns, c.column + std::max(1, c.columnSpan));
  }
  WindowDesc desc;
  desc.className = "Dialog";
  desc.text = tpl->caption;
  desc.style = parent ? WS_CHILD : WS_POPUP;
  desc.owner = owner;
  desc.parent = parent;
  // Two columns and five rows give 2 * 120 + 20 = 260 by 5 * 28 + 20 = 160.
  desc.rect = Rect{0, 0, columns * kCellWidth + 2 * kMargin, rows * kCellHeight + 2 * kMargin};
  desc.proc = &DialogWindowProc;
  WindowHandle dialog = CreateAppWindow(desc);
  if (!dialog) return 0;
  // The record exists only from here on, so messages that arrive during the creation above go to
  // DefWindowProc. The reference stays good while controls are added, as map entries do not move.
  DialogRecord& record = DialogsState().dialogs[dialog];
  record.templateNumber = templateNumber;
  record.proc = std::move(proc);
  record.modal = modal;
  for (const ControlTemplate& c : tpl->controls) {
    WindowDesc cd;
    cd.className = ClassOf(c.kind);
    cd.text = c.caption;
    cd.style = WS_CHILD | (c.hidden ? 0 : WS_VISIBLE) | (c.disabled ? WS_DISABLED : 0);
    cd.parent = dialog;
    cd.controlId = c.id;
    cd.proc = &ControlWindowProc;
    // Column 1, row 2 starts at (130, 66). A width or height given in the template takes
    // precedence over the span.
    int left = kMargin + c.column * kCellWidth;
    int top = kMargin + c.row * kCellHeight;
    cd.rect = Rect{left, top, left + (c.width > 0 ? c.width : std::max(1, c.columnSpan) * kCellWidth),
                   top + (c.height > 0 ? c.height : std::max(1, c.rowSpan) * kCellHeight)};
    WindowHandle control = CreateAppWindow(cd);
    // A control that cannot be created is left out and the dialog goes on without it.
    if (!control) continue;
    ControlModel model;
    model.id = c.id;
    model.kind = c.kind;
    model.row = c.row;
    model.column = c.column;
    model.rowSpan = std::max(1, c.rowSpan);
    model.columnSpan = std::max(1, c.columnSpan);
    model.groupStart = c.groupStart;
    // Rich text always counts as multi-line, which keeps Return as input for it in
    // IsDialogMessage.
    model.multiLine = c.multiLine || c.kind == ControlKind::RichText;
    model.readOnly = c.readOnly;
    model.vertical = c.vertical;
    model.textLimit = std::max(0, c.textLimit);
    DialogsState().controls[control] = std::move(model);
    if (c.kind == ControlKind::DefaultButton && record.defaultId == 0) record.defaultId = c.id;
  }
  // Told once all controls have models and before WM_INITDIALOG, so what the procedure changes
  // there reaches a dialog that the backend already knows.
  if (WindowBackend* backend = GetWindowBackend()) backend->DialogCreated(dialog);
  std::vector<WindowHandle> reachable = Reachable(dialog);
  WindowHandle first = reachable.empty() ? 0 : reachable.front();
  try {
    // The first reachable control travels as wParam. A procedure that returns 0 has taken care of
    // the focus itself, so it is left alone.
    if (SendMessage(dialog, WM_INITDIALOG, first, param) != 0 && first) SetFocus(first);
  } catch (...) {
    // A dialog whose set-up threw is not left behind; destroying it also drops its records through
    // ForgetWindow.
    DestroyWindow(dialog);
    throw;
  }
  return dialog;
}

// The radio buttons of the group that holds `control`, in template order.
std::vector<WindowHandle> RadioGroup(WindowHandle dialog, WindowHandle control) {
  // Walks back to the nearest control that starts a group, or to the first child, then forward
  // until the next group starts. If children 1 and 4 start groups, asking for child 3 covers
  // children 1 to 3, of which only the radio buttons are returned.
  std::vector<WindowHandle> children = GetChildWindows(dialog);
  auto at = std::find(children.begin(), children.end(), control);
  if (at == children.end()) return {};
  auto begin = at;
  while (begin != children.begin()) {
    ControlModel* m = FindControl(*begin);
    if (m && m->groupStart) break;
    --begin;
  }
  std::vector<WindowHandle> group;
  for (auto it = begin; it != children.end(); ++it) {
    ControlModel* m = FindControl(*it);
    // The first one is exempt, since it is normally a group start itself.
    if (it != begin && m && m->groupStart) break;
    if (m && m->kind == ControlKind::RadioButton) group.push_back(*it);
  }
  return group;
}

// The control, when the user can act on it now.
ControlModel* Actionable(WindowHandle dialog, int id, WindowHandle* control) {
  // `control` must not be null; it is read only once a model was found, which means it has been
  // set.
  ControlModel* model = Control(dialog, id, control);
  if (!model || !IsWindowEnabled(*control) || !IsWindowVisible(*control)) return nullptr;
  return model;
}

// Moves the focus to the next or previous reachable control, wrapping at both ends. When the focus
// is on none of them, it goes to the first, or to the last when moving backward.
void MoveFocus(WindowHandle dialog, bool backward) {
  std::vector<WindowHandle> reachable = Reachable(dialog);
  if (reachable.empty()) return;
  auto at = std::find(reachable.begin(), reachable.end(), GetFocus());
  size_t index = at == reachable.end() ? 0 : static_cast<size_t>(at - reachable.begin());
  size_t n = reachable.size();
  // Adding n before the modulo keeps the index from going below zero: with 3 controls, backward
  // from 0 gives (0 + 3 - 1) % 3 = 2.
  size_t next = at == reachable.end() ? (backward ? n - 1 : 0) : (backward ? (index + n - 1) % n : (index + 1) % n);
  SetFocus(reachable[next]);
  if (ControlModel* model = FindControl(reachable[next]); model && IsTextEdit(model->kind)) {
    // Tabbing into a text field selects all of its text; an end of -1 stands for the end of the
    // text, whatever its length.
    model->selectionStart = 0;
    model->selectionEnd = -1;
    NotifyControlChanged(reachable[next]);
  }
}

// Takes a pointer to zero-terminated text from lParam; null reads as an empty string.
const char* TextOf(LParam lParam) { return lParam ? reinterpret_cast<const char*>(lParam) : ""; }

// An owner-drawn button asks its dialog to draw it, with its state.
void DrawOwnerDrawnButton(WindowHandle dialog, WindowHandle control, int id) {
  // Lives on the stack, so the dialog may use it only while it handles the message.
  DrawItem item;
  item.controlId = id;
  item.control = control;
  if (!IsWindowEnabled(control)) item.state |= ODS_DISABLED;
  if (GetFocus() == control) item.state |= ODS_FOCUS;
  SendMessage(dialog, WM_DRAWITEM, static_cast<WParam>(id), reinterpret_cast<LParam>(&item));
}

// Answers control messages in three steps: those not tied to lists or ranges, then list messages,
// then range messages. What no step takes goes to DefWindowProc. Most cases call the public item
// function, so a message and a direct call have the same checks and notifications.
LResult ControlWindowProc(WindowHandle control, uint32_t message, WParam wParam, LParam lParam) {
  ControlModel* model = FindControl(control);
  WindowHandle dialog = GetParent(control);
  if (!model) return DefWindowProc(control, message, wParam, lParam);
  int id = model->id;
  // Goes through a signed type so that an index of -1 sent as wParam arrives as -1.
  int index = static_cast<int>(static_cast<intptr_t>(wParam));
  bool list = model->kind == ControlKind::ListBox;
  bool combo = model->kind == ControlKind::ComboBox;
  bool ranged = IsRanged(model->kind);
  switch (message) {
    case WM_PAINT:
      if (model->kind == ControlKind::OwnerDrawnButton) {
        DrawOwnerDrawnButton(dialog, control, id);
        return 0;
      }
      if (model->kind != ControlKind::Picture) break;
      // A picture has its dialog do the painting; the other kinds take the default.
      SendMessage(dialog, WM_PAINT, 0, 0);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus rectangle of an owner-drawn button comes or goes.
      if (model->kind == ControlKind::OwnerDrawnButton) InvalidateWindow(control);
      break;
    case WM_SETREDRAW:
      SetDlgItemRedraw(dialog, id, wParam != 0);
      return 0;
    case BM_GETCHECK:
      return model->checked;
    case BM_SETCHECK:
      CheckDlgButton(dialog, id, static_cast<int>(wParam));
      return 0;
    case BM_CLICK:
      ClickDialogItem(dialog, id);
      return 0;
    case EM_LIMITTEXT:
    case CB_LIMITTEXT:
      LimitDlgItemText(dialog, id, static_cast<int>(wParam));
      return 1;
    case EM_SETSEL:
      SetDlgItemSelection(dialog, id, static_cast<int>(static_cast<intptr_t>(wParam)),
                          static_cast<int>(lParam));
      return 0;
    case EM_GETSEL: {
      int start = 0, end = 0;
      GetDlgItemSelection(dialog, id, &start, &end);
      // Start in the low word, end in the high word.
      return static_cast<LResult>(MakeWParam(static_cast<uint32_t>(start), static_cast<uint32_t>(end)));
    }
  }
  if (list || combo) {
    // List boxes and combo boxes share their meanings under different numbers.
    auto is = [&](uint32_t lb, uint32_t cb) { return message == (list ? lb : cb); };
    if (is(LB_ADDSTRING, CB_ADDSTRING)) return ListAddItem(dialog, id, TextOf(lParam));
    if (is(LB_INSERTSTRING, CB_INSERTSTRING)) return ListInsertItem(dialog, id, index, TextOf(lParam));
    if (is(LB_DELETESTRING, CB_DELETESTRING)) return ListDeleteItem(dialog, id, index);
    if (is(LB_RESETCONTENT, CB_RESETCONTENT)) return ListReset(dialog, id) ? 0 : -1;
    if (is(LB_GETCOUNT, CB_GETCOUNT)) return ListGetCount(dialog, id);
    if (is(LB_GETCURSEL, CB_GETCURSEL)) return ListGetSelection(dialog, id);
    // Index -1 clears the selection and still answers -1, so that result alone does not mean
    // failure.
    if (is(LB_SETCURSEL, CB_SETCURSEL)) return ListSetSelection(dialog, id, index) && index >= 0 ? index : -1;
    if (is(LB_GETITEMDATA, CB_GETITEMDATA)) return ListGetItemData(dialog, id, index);
    if (is(LB_SETITEMDATA, CB_SETITEMDATA)) return ListSetItemData(dialog, id, index, lParam) ? 0 : -1;
    if (is(LB_GETTEXTLEN, CB_GETLBTEXTLEN)) {
      if (index < 0 || index >= static_cast<int>(model->items.size())) return -1;
      // Length in bytes, without a terminator.
      return static_cast<LResult>(model->items[static_cast<size_t>(index)].size());
    }
  }
  if (ranged) {
    switch (message) {
      case TBM_GETPOS:
      case SBM_GETPOS:
      case UDM_GETPOS:
        return model->position;
      case TBM_SETPOS:
        // The track bar takes its position from lParam, whereas the scroll bar below takes it from
        // wParam.
        SetDlgItemPosition(dialog, id, static_cast<int>(lParam));
        return 0;
      case SBM_SETPOS:
      case UDM_SETPOS: {
        // Read before the change, because these two messages answer with the previous position.
        int old = model->position;
        SetDlgItemPosition(dialog, id, static_cast<int>(message == SBM_SETPOS ? index : lParam));
        return old;
      }
      case TBM_SETRANGE:
        // Minimum in the low word, maximum in the high word.
        SetDlgItemRange(dialog, id, SignedLowWord(lParam), SignedHighWord(lParam));
        return 0;
      case UDM_SETRANGE:
        // The up-down control packs them the other way round: low word 100 and high word 0 mean 0
        // to 100.
        SetDlgItemRange(dialog, id, SignedHighWord(lParam), SignedLowWord(lParam));
        return 0;
      case SBM_SETRANGE:
        SetDlgItemRange(dialog, id, index, static_cast<int>(lParam));
        return 1;
    }
  }
  return DefWindowProc(control, message, wParam, lParam);
}

}  // namespace

// Returns 0 when there is no such control, which looks the same as a control that answered 0.
LResult SendDlgItemMessage(WindowHandle dialog, int id, uint32_t message, WParam wParam, LParam lParam) {
  WindowHandle control = GetDlgItem(dialog, id);
  return control ? SendMessage(control, message, wParam, lParam) : 0;
}

namespace detail {
// A child dialog is neither shown nor entered in the modeless list; both are up to the caller.
WindowHandle CreateChildDialog(int templateNumber, WindowHandle parent, DialogProc proc, LParam param) {
  return CreateDialogWindow(templateNumber, 0, std::move(proc), param, false, parent);
}
ModalDialogDriver CurrentModalDialogDriver() { return DialogsState().driver; }
}  // namespace detail

void RegisterDialogTemplate(const DialogTemplate& dialogTemplate) {
  // Registering a number again replaces the earlier template.
  DialogsModule().templates[dialogTemplate.number] = dialogTemplate;
}

// The pointer leads into the registry: it is good until ClearDialogTemplates, and registering the
// same number again changes what it points to.
const DialogTemplate* FindDialogTemplate(int number) {
  auto it = DialogsModule().templates.find(number);
  return it == DialogsModule().templates.end() ? nullptr : &it->second;
}

std::vector<int> DialogTemplateNumbers() {
  std::vector<int> numbers;
  for (const auto& entry : DialogsModule().templates) numbers.push_back(entry.first);
  return numbers;
}

void ClearDialogTemplates() { DialogsModule().templates.clear(); }

WindowHandle CreateDialogParam(int templateNumber, WindowHandle owner, DialogProc proc, LParam param) {
  WindowHandle dialog = CreateDialogWindow(templateNumber, owner, std::move(proc), param, false);
  if (!dialog) return 0;
  // The procedure may have destroyed the dialog during WM_INITDIALOG.
  if (!IsWindow(dialog)) return 0;
  // Inserted at the front, which keeps the list newest first.
  DialogsState().modeless.insert(DialogsState().modeless.begin(), dialog);
  ShowWindow(dialog, SW_SHOW);
  return dialog;
}

// Runs a dialog until it ends and returns the value given to EndDialog. Returns -1 when the dialog
// cannot be created, and 0 when the run stops without EndDialog, because the window was destroyed
// or a quit message arrived.
intptr_t DialogBoxParam(int templateNumber, WindowHandle owner, DialogProc proc, LParam param) {
  if (!FindDialogTemplate(templateNumber)) return -1;
  owner = IsWindow(owner) ? owner : 0;
  // An owner that was already disabled, say by an outer modal dialog, must still be disabled after
  // this run.
  bool reEnable = owner != 0 && IsWindowEnabled(owner);
  WindowHandle dialog = 0;
  intptr_t result = 0;
  try {
    dialog = CreateDialogWindow(templateNumber, owner, std::move(proc), param, true);
    if (!dialog) {
      return -1;
    }
    // Done after creation, so the owner is still enabled while WM_INITDIALOG runs.
    if (owner) EnableWindow(owner, false);
    DialogRecord* record = FindDialog(dialog);
    // EndDialog from WM_INITDIALOG ends the run before the dialog is shown.
    if (record && !record->ended) ShowWindow(dialog, SW_SHOW);
    // The driver runs before the first fetch; if it ends the dialog, the loop leaves at once
    // without waiting for a message.
    if (DialogsState().driver && FindDialog(dialog) && !FindDialog(dialog)->ended) {
      // A copy, since the driver may install another one while it runs.
      ModalDialogDriver driver = DialogsState().driver;
      driver(dialog, templateNumber);
    }
    for (;;) {
      // Looked up on every turn because any dispatched message can end or destroy the dialog.
      record = FindDialog(dialog);
      if (!record || record->ended) break;
      Message m;
      if (!GetMessage(&m)) {
        // Leave the quit message for the loop that ends the program.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      // The filter sees a message first; one that it takes goes no further.
      if (CallMessageFilter(m, MSGF_DIALOGBOX)) continue;
      // Messages for windows outside the dialog are dispatched here, so those windows keep working
      // during the run.
      if (!IsDialogMessage(dialog, m)) {
        TranslateMessage(m);
        DispatchMessage(m);
      }
    }
    // Must come before DestroyWindow, which removes the record holding the result.
    if (DialogRecord* done = FindDialog(dialog); done && done->ended) result = done->result;
  } catch (...) {
    // The same clean-up as on the normal path, so an exception does not leave the owner disabled
    // or the dialog open.
    if (reEnable) EnableWindow(owner, true);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (reEnable) SetActiveWindow(owner);
    throw;
  }
  // The owner is enabled before the dialog goes away, so that a window able to take the activation
  // is there.
  if (reEnable) EnableWindow(owner, true);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (reEnable) SetActiveWindow(owner);
  return result;
}

// Marks the dialog as ended without destroying it, so a procedure may call it while handling a
// message. DialogBoxParam destroys a modal dialog afterwards; a modeless one is hidden and remains
// for its creator to destroy. A second call before that replaces the result.
bool EndDialog(WindowHandle dialog, intptr_t result) {
  DialogRecord* record = FindDialog(dialog);
  if (!record) return false;
  record->ended = true;
  record->result = result;
  if (!record->modal) ShowWindow(dialog, SW_HIDE);
  // A fetch may be waiting for input in the toolkit: give it something to return.
  PostMessage(dialog, WM_NULL, 0, 0);
  return true;
}

bool IsDialog(WindowHandle window) { return FindDialog(window) != nullptr; }

bool IsModalDialog(WindowHandle dialog) {
  DialogRecord* record = FindDialog(dialog);
  return record && record->modal;
}

int GetDialogTemplateNumber(WindowHandle dialog) {
  DialogRecord* record = FindDialog(dialog);
  return record ? record->templateNumber : 0;
}

void SetDialogMessageResult(WindowHandle dialog, LResult result) {
  // Has an effect only while the dialog's procedure is handling a message, since DialogWindowProc
  // clears the value before each call and reads it afterwards.
  if (DialogRecord* record = FindDialog(dialog)) record->messageResult = result;
}

ModalDialogDriver SetModalDialogDriver(ModalDialogDriver driver) {
  // After the swap the parameter holds the previous driver, which is returned so that the caller
  // can restore it.
  std::swap(DialogsState().driver, driver);
  return driver;
}

std::vector<WindowHandle> ModelessDialogs() {
  std::vector<WindowHandle> live;
  for (WindowHandle dialog : DialogsState().modeless)
    if (IsWindow(dialog)) live.push_back(dialog);
  return live;
}

void SetCurrentDialogWindow(WindowHandle dialog) { DialogsState().current = dialog; }

// The handle is stored unchecked, so whether the window still exists is tested here.
WindowHandle GetCurrentDialogWindow() { return IsWindow(DialogsState().current) ? DialogsState().current : 0; }

// Handles the dialog keys and dispatches everything else meant for the dialog or a window inside
// it. True means that the message is fully dealt with and must not be dispatched again; false
// means that it belongs elsewhere.
bool IsDialogMessage(WindowHandle dialog, const Message& message) {
  DialogRecord* record = FindDialog(dialog);
  if (!record || message.window == 0 || !IsInside(message.window, dialog)) return false;
  if (message.message == WM_KEYDOWN) {
    int key = static_cast<int>(message.wParam);
    if (key == VK_RETURN) {
      ControlModel* focused = FindControl(GetFocus());
      bool inDialog = IsInside(GetFocus(), dialog);
      // In a multi-line field Return is text, so it falls through to the normal dispatch below.
      if (!(inDialog && focused && focused->multiLine)) {
        int id = record->defaultId ? record->defaultId : IDOK;
        // A focused push button is the one that Return presses.
        if (inDialog && focused &&
            (focused->kind == ControlKind::Button || focused->kind == ControlKind::DefaultButton))
          id = focused->id;
        WindowHandle button = GetDlgItem(dialog, id);
        // A dialog without such a button still gets the command, with 0 as the control. A disabled
        // button gets none, yet the key is consumed.
        if (button == 0 || IsWindowEnabled(button))
          SendMessage(dialog, WM_COMMAND, MakeWParam(static_cast<uint32_t>(id), BN_CLICKED),
                      static_cast<LParam>(button));
        return true;
      }
    } else if (key == VK_ESCAPE) {
      // Sent whether or not the dialog has a Cancel button, so a procedure should handle IDCANCEL
      // in either case.
      SendMessage(dialog, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED),
                  static_cast<LParam>(GetDlgItem(dialog, IDCANCEL)));
      return true;
    } else if (key == VK_TAB) {
      // A negative key state means that Shift is down, which reverses the direction.
      MoveFocus(dialog, GetKeyState(VK_SHIFT) < 0);
      return true;
    } else if (key == VK_F1) {
      // F1 asks the dialog for help on the control that has the focus.
      HelpInfo info;
      WindowHandle focus = GetFocus();
      if (IsInside(focus, dialog)) {
        ControlModel* focused = FindControl(focus);
        info.controlId = focused ? focused->id : 0;
        info.control = focus;
      } else {
        info.control = dialog;
      }
      SendMessage(dialog, WM_HELP, 0, reinterpret_cast<LParam>(&info));
      return true;
    }
  }
  TranslateMessage(message);
  DispatchMessage(message);
  return true;
}

bool RouteToCurrentDialog(const Message& message) {
  WindowHandle current = GetCurrentDialogWindow();
  return current != 0 && IsDialogMessage(current, message);
}

bool SetDlgItemText(WindowHandle dialog, int id, const std::string& text) {
  WindowHandle control = 0;
  if (!Control(dialog, id, &control)) return false;
  return SetWindowText(control, text);
}

std::string GetDlgItemText(WindowHandle dialog, int id, size_t bufferSize) {
  WindowHandle control = 0;
  if (!Control(dialog, id, &control)) return {};
  std::string text = GetWindowText(control);
  // The size includes room for a terminator, as with a C buffer: 10 keeps at most 9 bytes. 0 means
  // no limit.
  if (bufferSize > 0 && text.size() > bufferSize - 1) text.resize(bufferSize - 1);
  return text;
}

bool SetDlgItemInt(WindowHandle dialog, int id, long value) {
  return SetDlgItemText(dialog, id, std::to_string(value));
}

// The whole text must be a decimal number, with blanks allowed around it: " 42 " gives 42, while
// "42px", an empty text and an overflowing number give 0. Only `ok` tells these failures from a
// real 0.
long GetDlgItemInt(WindowHandle dialog, int id, bool* ok) {
  if (ok) *ok = false;
  WindowHandle control = 0;
  if (!Control(dialog, id, &control)) return 0;
  std::string text = GetWindowText(control);
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would be
  // mistaken for a new one.
  errno = 0;
  long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return 0;
  if (ok) *ok = true;
  return value;
}

bool CheckDlgButton(WindowHandle dialog, int id, int check) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model) return false;
  // Stored as given for any kind of control; other radio buttons of a group are not cleared here.
  model->checked = check;
  NotifyControlChanged(control);
  return true;
}

int IsDlgButtonChecked(WindowHandle dialog, int id) {
  ControlModel* model = Control(dialog, id);
  return model ? model->checked : BST_UNCHECKED;
}

// Works by id range, not by the groups of the template. If `check` lies outside first..last, all
// controls in the range are unchecked. Only controls whose state changes are reported to the
// backend.
bool CheckRadioButton(WindowHandle dialog, int first, int last, int check) {
  if (!FindDialog(dialog)) return false;
  for (WindowHandle child : GetChildWindows(dialog)) {
    int id = GetDlgCtrlID(child);
    if (id < first || id > last) continue;
    if (ControlModel* model = FindControl(child)) {
      int state = id == check ? BST_CHECKED : BST_UNCHECKED;
      if (model->checked != state) {
        model->checked = state;
        NotifyControlChanged(child);
      }
    }
  }
  return true;
}

bool EnableDlgItem(WindowHandle dialog, int id, bool enable) {
  WindowHandle control = 0;
  if (!Control(dialog, id, &control)) return false;
  EnableWindow(control, enable);
  return true;
}

bool ShowDlgItem(WindowHandle dialog, int id, bool show) {
  WindowHandle control = 0;
  if (!Control(dialog, id, &control)) return false;
  ShowWindow(control, show ? SW_SHOW : SW_HIDE);
  return true;
}

bool FocusDlgItem(WindowHandle dialog, int id) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model) return false;
  SetFocus(control);
  // Looked up again because code that reacts to the focus change may have destroyed the control.
  model = FindControl(control);
  if (!model) return false;
  model->selectionStart = 0;
  model->selectionEnd = -1;
  NotifyControlChanged(control);
  return true;
}

bool SetDlgItemSelection(WindowHandle dialog, int id, int start, int end) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model) return false;
  model->selectionStart = std::max(0, start);
  model->selectionEnd = end;
  NotifyControlChanged(control);
  return true;
}

// Fits the stored selection to the present text without changing what is stored. With 5 bytes of
// text, a stored 2 to -1 reads as 2 to 5, and a stored 8 to 3 reads as 5 to 5, so the end never
// precedes the start.
bool GetDlgItemSelection(WindowHandle dialog, int id, int* start, int* end) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model) return false;
  int length = static_cast<int>(GetWindowText(control).size());
  int s = std::min(model->selectionStart, length);
  int e = model->selectionEnd < 0 ? length : std::min(model->selectionEnd, length);
  if (start) *start = s;
  if (end) *end = std::max(s, e);
  return true;
}

bool LimitDlgItemText(WindowHandle dialog, int id, int limit) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model) return false;
  // 0 means no limit. Text already in the control is not shortened; the limit is applied in
  // TypeDialogItemText.
  model->textLimit = std::max(0, limit);
  NotifyControlChanged(control);
  return true;
}

bool SetDlgItemRedraw(WindowHandle dialog, int id, bool redraw) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model) return false;
  model->redraw = redraw;
  // Inserting, deleting and resetting stay silent while redraw is off, so this single notification
  // stands for all of them.
  if (redraw) NotifyControlChanged(control);
  return true;
}

int ListAddItem(WindowHandle dialog, int id, const std::string& text) {
  ControlModel* model = Control(dialog, id);
  if (!model || !IsList(model->kind)) return -1;
  // An index of -1 means append.
  return ListInsertItem(dialog, id, -1, text);
}

// Inserts before `index`, or at the end when the index is out of range, and returns where the item
// landed.
int ListInsertItem(WindowHandle dialog, int id, int index, const std::string& text) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model || !IsList(model->kind)) return -1;
  int count = static_cast<int>(model->items.size());
  if (index < 0 || index > count) index = count;
  model->items.insert(model->items.begin() + index, text);
  // Both vectors must change together: item data is found by the same index as its text.
  model->itemData.insert(model->itemData.begin() + index, 0);
  // Keeps the same item selected: with selection 2, inserting at 1 makes it 3. No selection (-1)
  // stays as it is, since index is never negative here.
  if (model->selection >= index) ++model->selection;
  if (model->redraw) NotifyControlChanged(control);
  return index;
}

int ListDeleteItem(WindowHandle dialog, int id, int index) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model || !IsList(model->kind)) return -1;
  if (index < 0 || index >= static_cast<int>(model->items.size())) return -1;
  model->items.erase(model->items.begin() + index);
  model->itemData.erase(model->itemData.begin() + index);
  // Deleting the selected item leaves none selected; deleting an earlier one shifts the selection,
  // so 3 becomes 2 after item 1 goes.
  if (model->selection == index)
    model->selection = -1;
  else if (model->selection > index)
    --model->selection;
  if (model->redraw) NotifyControlChanged(control);
  return static_cast<int>(model->items.size());
}

bool ListReset(WindowHandle dialog, int id) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model || !IsList(model->kind)) return false;
  model->items.clear();
  model->itemData.clear();
  model->selection = -1;
  if (model->redraw) NotifyControlChanged(control);
  return true;
}

int ListGetCount(WindowHandle dialog, int id) {
  ControlModel* model = Control(dialog, id);
  // An empty list answers 0; -1 means there is no such list.
  return model && IsList(model->kind) ? static_cast<int>(model->items.size()) : -1;
}

std::string ListGetItemText(WindowHandle dialog, int id, int index) {
  ControlModel* model = Control(dialog, id);
  // No check of the kind is needed: items are only ever added to lists, so other controls fail the
  // range test.
  if (!model || index < 0 || index >= static_cast<int>(model->items.size())) return {};
  return model->items[static_cast<size_t>(index)];
}

int ListGetSelection(WindowHandle dialog, int id) {
  ControlModel* model = Control(dialog, id);
  return model && IsList(model->kind) ? model->selection : -1;
}

// Selects from code, without sending the dialog a command. Any negative index clears the
// selection, which leaves the edit text of a combo box unchanged.
bool ListSetSelection(WindowHandle dialog, int id, int index) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model || !IsList(model->kind)) return false;
  if (index >= static_cast<int>(model->items.size())) return false;
  model->selection = index < 0 ? -1 : index;
  // A combo box shows the chosen item in its edit field.
  if (model->kind == ControlKind::ComboBox && index >= 0)
    SetWindowText(control, model->items[static_cast<size_t>(index)]);
  NotifyControlChanged(control);
  return true;
}

bool ListSetItemData(WindowHandle dialog, int id, int index, intptr_t data) {
  ControlModel* model = Control(dialog, id);
  if (!model || index < 0 || index >= static_cast<int>(model->itemData.size())) return false;
  model->itemData[static_cast<size_t>(index)] = data;
  return true;
}

intptr_t ListGetItemData(WindowHandle dialog, int id, int index) {
  ControlModel* model = Control(dialog, id);
  // The same -1 is returned if -1 was stored as data, so callers that store it cannot detect a bad
  // index this way.
  if (!model || index < 0 || index >= static_cast<int>(model->itemData.size())) return -1;
  return model->itemData[static_cast<size_t>(index)];
}

bool SetDlgItemRange(WindowHandle dialog, int id, int minimum, int maximum) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model || !IsRanged(model->kind)) return false;
  // std::clamp below needs ordered bounds, so reversed ones are accepted and swapped.
  if (minimum > maximum) std::swap(minimum, maximum);
  model->minimum = minimum;
  model->maximum = maximum;
  // Pulls the position into the new range: 80 becomes 50 when the range shrinks from 0..100 to
  // 0..50.
  model->position = std::clamp(model->position, minimum, maximum);
  NotifyControlChanged(control);
  return true;
}

bool SetDlgItemPosition(WindowHandle dialog, int id, int position) {
  WindowHandle control = 0;
  ControlModel* model = Control(dialog, id, &control);
  if (!model || !IsRanged(model->kind)) return false;
  model->position = std::clamp(position, model->minimum, model->maximum);
  NotifyControlChanged(control);
  return true;
}

int GetDlgItemPosition(WindowHandle dialog, int id) {
  ControlModel* model = Control(dialog, id);
  return model && IsRanged(model->kind) ? model->position : 0;
}

const ControlModel* FindControlModel(WindowHandle control) { return FindControl(control); }

// Acts as a user who replaces the whole text: it refuses hidden, disabled and read-only controls,
// applies the text limit in bytes and sends the dialog a change command.
bool TypeDialogItemText(WindowHandle dialog, int id, const std::string& text) {
  WindowHandle control = 0;
  ControlModel* model = Actionable(dialog, id, &control);
  if (!model || !IsTextEdit(model->kind) || model->readOnly) return false;
  std::string typed = text;
  if (model->textLimit > 0 && typed.size() > static_cast<size_t>(model->textLimit))
    typed.resize(static_cast<size_t>(model->textLimit));
  // Unchanged text counts as success but sends no command.
  if (GetWindowText(control) == typed) return true;
  SetWindowText(control, typed);
  if (model->kind == ControlKind::ComboBox) {
    // Typed text no longer stands for a list item; the selection is cleared before the handler can
    // ask for it.
    model->selection = -1;
    NotifyCommand(dialog, control, CBN_EDITCHANGE);
  } else {
    NotifyCommand(dialog, control, EN_CHANGE);
  }
  return true;
}

// Acts as a user's click. The checked state changes before the command is sent, so the handler
// already reads the new state. Kinds that are not clickable answer false and send nothing.
bool ClickDialogItem(WindowHandle dialog, int id) {
  WindowHandle control = 0;
  ControlModel* model = Actionable(dialog, id, &control);
  if (!model) return false;
  switch (model->kind) {
    case ControlKind::CheckBox:
      // Any state other than checked turns into checked, so a third state does not take part in
      // the cycle.
      model->checked = model->checked == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      NotifyControlChanged(control);
      break;
    case ControlKind::RadioButton:
      for (WindowHandle other : RadioGroup(dialog, control)) {
        if (ControlModel* m = FindControl(other)) {
          int state = other == control ? BST_CHECKED : BST_UNCHECKED;
          if (m->checked != state) {
            m->checked = state;
            NotifyControlChanged(other);
          }
        }
      }
      break;
    case ControlKind::Button:
    case ControlKind::DefaultButton:
    case ControlKind::OwnerDrawnButton:
      break;
    default:
      return false;
  }
  NotifyCommand(dialog, control, BN_CLICKED);
  return true;
}

bool DoubleClickDialogItem(WindowHandle dialog, int id) {
  WindowHandle control = 0;
  ControlModel* model = Actionable(dialog, id, &control);
  if (!model) return false;
  if (model->kind == ControlKind::RadioButton || model->kind == ControlKind::OwnerDrawnButton) {
    // A double click starts as an ordinary click, so the handler gets BN_CLICKED before
    // BN_DOUBLECLICKED.
    if (!ClickDialogItem(dialog, id)) return false;
    // The handler of the first click may have closed the dialog and destroyed the control.
    if (IsWindow(control)) NotifyCommand(dialog, control, BN_DOUBLECLICKED);
    return true;
  }
  if (model->kind == ControlKind::ListBox) {
    NotifyCommand(dialog, control, LBN_DBLCLK);
    return true;
  }
  return false;
}

// Acts as a user's choice: unlike ListSetSelection it needs a visible, enabled list and sends the
// selection command. Choosing the item already selected succeeds silently.
bool SelectDialogListItem(WindowHandle dialog, int id, int index) {
  WindowHandle control = 0;
  ControlModel* model = Actionable(dialog, id, &control);
  if (!model || !IsList(model->kind)) return false;
  if (index < -1 || index >= static_cast<int>(model->items.size())) return false;
  if (model->selection == index) return true;
  ListSetSelection(dialog, id, index);
  NotifyCommand(dialog, control, model->kind == ControlKind::ComboBox ? CBN_SELCHANGE : LBN_SELCHANGE);
  return true;
}

// Acts as a user moving a track bar, scroll bar or up-down control. The clamped position is stored
// first, then sent in the high word with `code` in the low word.
bool MoveDialogItem(WindowHandle dialog, int id, int position, uint32_t code) {
  WindowHandle control = 0;
  ControlModel* model = Actionable(dialog, id, &control);
  if (!model || !IsRanged(model->kind)) return false;
  model->position = std::clamp(position, model->minimum, model->maximum);
  NotifyControlChanged(control);
  uint32_t message = model->vertical ? WM_VSCROLL : WM_HSCROLL;
  SendMessage(dialog, message, MakeWParam(code, static_cast<uint32_t>(model->position)),
              static_cast<LParam>(control));
  return true;
}

// Hands a key press straight to IsDialogMessage without using the queue, so its effects have
// happened by the time it returns.
bool PressDialogKey(WindowHandle dialog, int virtualKey) {
  if (!FindDialog(dialog)) return false;
  Message m;
  WindowHandle focus = GetFocus();
  m.window = IsInside(focus, dialog) ? focus : dialog;
  m.message = WM_KEYDOWN;
  m.wParam = static_cast<WParam>(virtualKey);
  // A repeat count of one.
  m.lParam = 1;
  m.time = static_cast<uint32_t>(MessageClockNow());
  return IsDialogMessage(dialog, m);
}

// Acts as a click on the close box, which becomes IDCANCEL if the procedure leaves WM_CLOSE
// unhandled. True means that the message was sent, not that the dialog has closed.
bool CloseDialogWindow(WindowHandle dialog) {
  if (!FindDialog(dialog)) return false;
  SendMessage(dialog, WM_CLOSE, 0, 0);
  return true;
}

bool SaveDialogPosition(int templateNumber, int x, int y) {
  if (templateNumber < 1 || templateNumber >= kDialogPositionSlots) return false;
  auto& positions = DialogsModule().positions;
  // Filled at the first save; (-1, -1) marks a slot with nothing saved. Slot 0 is never used, as
  // numbers start at 1.
  if (positions.empty()) positions.assign(kDialogPositionSlots, Point{-1, -1});
  positions[static_cast<size_t>(templateNumber)] = Point{x, y};
  return true;
}

Point GetDialogPosition(int templateNumber) {
  const auto& positions = DialogsModule().positions;
  if (templateNumber < 1 || templateNumber >= kDialogPositionSlots || positions.empty())
    return Point{-1, -1};
  return positions[static_cast<size_t>(templateNumber)];
}

void ClearDialogPositions() { DialogsModule().positions.clear(); }

void CentreWindowOver(WindowHandle window, WindowHandle over) {
  if (!IsWindow(window)) return;
  // Without a backend, a plain WindowBackend object supplies the screen area.
  Rect screen = GetWindowBackend() ? GetWindowBackend()->ScreenArea() : WindowBackend().ScreenArea();
  Rect area = IsWindow(over) ? GetWindowRect(over) : screen;
  Rect r = GetWindowRect(window);
  int width = r.Width();
  int height = r.Height();
  // A window 300 wide over an area that starts at 100 and is 500 wide lands at 100 + 100 = 200.
  int left = area.left + (area.Width() - width) / 2;
  int top = area.top + (area.Height() - height) / 2;
  // Inside the screen: right and bottom 2 pixels in, then left and top at least 1.
  left = std::min(left, screen.right - 2 - width);
  top = std::min(top, screen.bottom - 2 - height);
  // Applied last, so a window larger than the screen keeps its top left corner in view and runs
  // over at the right or bottom.
  left = std::max(left, screen.left + 1);
  top = std::max(top, screen.top + 1);
  MoveWindow(window, Rect{left, top, left + width, top + height}, true);
}

// Saves the window's position when `restore` is false and otherwise moves the window to the saved
// one, keeping its size. A template number without a slot centres the window in both cases, as
// does a restore with nothing saved.
void PlaceWindow(WindowHandle window, int templateNumber, bool restore, WindowHandle centreOver) {
  if (!IsWindow(window)) return;
  if (templateNumber < 1 || templateNumber >= kDialogPositionSlots) {
    CentreWindowOver(window, centreOver);
    return;
  }
  Rect r = GetWindowRect(window);
  if (!restore) {
    SaveDialogPosition(templateNumber, r.left, r.top);
    return;
  }
  Point saved = GetDialogPosition(templateNumber);
  if (saved.x == -1 && saved.y == -1) {
    CentreWindowOver(window, centreOver);
    return;
  }
  MoveWindow(window, Rect{saved.x, saved.y, saved.x + r.Width(), saved.y + r.Height()}, true);
}

// Drops records without destroying windows, so a dialog still open afterwards is no longer known
// here and its messages go to DefWindowProc.
void ResetDialogs() {
  DialogsState().dialogs.clear();
  DialogsState().controls.clear();
  DialogsState().modeless.clear();
  DialogsState().current = 0;
  DialogsState().driver = nullptr;
}

}  // namespace platform::win
