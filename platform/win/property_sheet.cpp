/*
 * Runs a modal window of dialog pages on a message loop of its own, with one record per open
 * sheet, keyed by window handle. PropertySheet creates both, shows the start page and loops until
 * End marks the record or the window is gone; Return, Escape and PropSheetPressButton lead to End
 * through the pages' answers. Pages are told of each step by SendMessage, so their code runs
 * inside these functions and may destroy the sheet there. A record pointer is therefore good only
 * until the next call that can run page code; FindSheet gets a fresh one or null.
 */
#include "platform/win/property_sheet.h"

#include <map>

#include "platform/win/dialog_help.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_internal.h"
#include "platform/win/window_system.h"

namespace platform::win {
namespace {

// `pages` runs parallel to `header.pages` and has the same size, so one index serves both.
// `current` is -1 until the first page is activated.
struct SheetRecord {
  PropertySheetHeader header;
  std::vector<WindowHandle> pages;  // 0 until made
  int current = -1;
  bool ended = false;
  intptr_t result = 0;
};

struct PropertySheetData {
  // A map keeps its other records in place when a sheet is added or erased, so a sheet opened from
  // a page does not move the outer one's record.
  std::map<WindowHandle, SheetRecord> sheets;
};

PropertySheetData& PropertySheetState() {
  static PropertySheetData state;
  return state;
}

// A record whose window is no longer alive counts as gone, even if it has not been erased yet.
SheetRecord* FindSheet(WindowHandle sheet) {
  auto it = PropertySheetState().sheets.find(sheet);
  return it == PropertySheetState().sheets.end() || !IsWindow(sheet) ? nullptr : &it->second;
}

// Serves as a window destroy listener; a handle that is not a sheet erases nothing.
void ForgetSheet(WindowHandle window) { PropertySheetState().sheets.erase(window); }

// Sends a notification to a page and returns its answer.
LResult NotifyPage(WindowHandle sheet, WindowHandle page, int code) {
  // A dead page answers 0, which callers read as consent: no veto, and nothing invalid.
  if (!IsWindow(page)) return 0;
  // Lives on the stack for the length of the call, so a page must not keep the pointer.
  NotifyHeader header{sheet, 0, code};
  return SendMessage(page, WM_NOTIFY, 0, reinterpret_cast<LParam>(&header));
}

// Returns the existing window or creates the page on first use. The index must already be in
// range; callers check it.
WindowHandle MakePage(WindowHandle sheet, int index) {
  SheetRecord* record = FindSheet(sheet);
  if (!record) return 0;
  size_t i = static_cast<size_t>(index);
  if (record->pages[i] != 0 && IsWindow(record->pages[i])) return record->pages[i];
  const PropertySheetPage& page = record->header.pages[i];
  DialogProc proc = page.proc;
  WindowHandle window = detail::CreateChildDialog(page.templateNumber, sheet, proc, page.param);
  // Creating the dialog runs the page's WM_INITDIALOG code, which may have destroyed the sheet and
  // its record.
  record = FindSheet(sheet);
  if (!record) return 0;
  record->pages[i] = window;
  return window;
}

// Makes the page current without asking the old one.
bool Activate(WindowHandle sheet, int index) {
  // Made before the old page is hidden, so a page that cannot be created leaves the old one on
  // show.
  WindowHandle page = MakePage(sheet, index);
  SheetRecord* record = FindSheet(sheet);
  if (!page || !record) return false;
  if (record->current >= 0 && record->current != index)
    if (WindowHandle old = record->pages[static_cast<size_t>(record->current)]) ShowWindow(old, SW_HIDE);
  record->current = index;
  ShowWindow(page, SW_SHOW);
  NotifyControlChanged(sheet);
  // Sent last, when `current` already names this page, so its procedure sees itself as the current
  // one.
  NotifyPage(sheet, page, PSN_SETACTIVE);
  return true;
}

// Asks the current page to let go, then sends PSN_APPLY to the made pages in index order and stops
// at the first refusal. If page 2 refuses while page 0 is shown, page 2 is brought up and false
// returned; pages 0 and 1 have already applied by then.
bool Apply(WindowHandle sheet) {
  SheetRecord* record = FindSheet(sheet);
  if (!record) return false;
  if (record->current >= 0) {
    WindowHandle current = record->pages[static_cast<size_t>(record->current)];
    if (NotifyPage(sheet, current, PSN_KILLACTIVE) != 0) return false;
  }
  record = FindSheet(sheet);
  if (!record) return false;
  // A copy, because a page's answer may come from code that destroys the sheet and with it the
  // record's list.
  std::vector<WindowHandle> pages = record->pages;
  for (size_t i = 0; i < pages.size(); ++i) {
    // A page that was never shown has no window and nothing to apply.
    if (pages[i] == 0) continue;
    LResult answer = NotifyPage(sheet, pages[i], PSN_APPLY);
    if (answer == PSNRET_INVALID_NOCHANGEPAGE || answer == PSNRET_INVALID) {
      if (SheetRecord* r = FindSheet(sheet); r && r->current != static_cast<int>(i))
        Activate(sheet, static_cast<int>(i));
      return false;
    }
  }
  return true;
}

// Only marks the record; the loop in PropertySheet sees the mark on its next turn and destroys the
// window.
void End(WindowHandle sheet, intptr_t result) {
  if (SheetRecord* record = FindSheet(sheet)) {
    record->ended = true;
    record->result = result;
    // A fetch may be waiting for input in the toolkit: give it something to return.
    PostMessage(sheet, WM_NULL, 0, 0);
  }
}

// Lets Return reach a multi-line edit as a key instead of pressing OK. The walk up the parents
// makes sure that the edit belongs to this sheet.
bool IsMultiLineEditFocused(WindowHandle sheet) {
  const ControlModel* model = FindControlModel(GetFocus());
  if (!model || !model->multiLine) return false;
  for (WindowHandle w = GetFocus(); w; w = GetParent(w))
    if (w == sheet) return true;
  return false;
}

// The window itself counts as inside. The loop also passes a page as the second argument, to tell
// the page's controls from the sheet's own parts.
bool IsInsideSheet(WindowHandle window, WindowHandle sheet) {
  for (WindowHandle w = window; w; w = GetParent(w))
    if (w == sheet) return true;
  return false;
}

}  // namespace

intptr_t PropertySheet(const PropertySheetHeader& header) {
  if (header.pages.empty()) return -1;
  // Checked before anything is created, so a return of -1 from here leaves the owner untouched.
  for (const PropertySheetPage& page : header.pages)
    if (!FindDialogTemplate(page.templateNumber)) return -1;
  AddWindowDestroyListener(&ForgetSheet);
  WindowHandle owner = IsWindow(header.owner) ? header.owner : 0;
  // An owner that was already disabled, for instance by an outer modal window, must stay so
  // afterwards.
  bool reEnable = owner != 0 && IsWindowEnabled(owner);
  WindowDesc desc;
  desc.className = "PropertySheet";
  desc.text = header.caption;
  desc.style = WS_POPUP;
  desc.owner = owner;
  desc.rect = Rect{0, 0, 520, 420};
  WindowHandle sheet = CreateAppWindow(desc);
  if (!sheet) return -1;
  SheetRecord& record = PropertySheetState().sheets[sheet];
  record.header = header;
  record.pages.assign(header.pages.size(), 0);
  if (WindowBackend* backend = GetWindowBackend()) backend->WindowChanged(sheet, WindowChange::Control);
  intptr_t result = 0;
  try {
    if (owner) EnableWindow(owner, false);
    // An index out of range falls back to the first page: with three pages, a startPage of 3 gives
    // 0.
    int start = header.startPage >= 0 && header.startPage < static_cast<int>(header.pages.size())
                    ? header.startPage
                    : 0;
    Activate(sheet, start);
    ShowWindow(sheet, SW_SHOW);
    // The driver may end the sheet before the loop starts; the check at the top of the loop then
    // leaves at once.
    if (ModalDialogDriver driver = detail::CurrentModalDialogDriver(); driver && FindSheet(sheet) &&
                                                                      !FindSheet(sheet)->ended)
      driver(sheet, kPropertySheetTemplate);
    for (;;) {
      SheetRecord* r = FindSheet(sheet);
      // If the window was destroyed without a button, no record is left and the result stays 0, as
      // after Cancel.
      if (!r || r->ended) break;
      Message m;
      if (!GetMessage(&m)) {
        // GetMessage has consumed the quit message, so it is posted again with the same exit code
        // for the loop outside this one.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      if (CallMessageFilter(m, MSGF_DIALOGBOX)) continue;
      if (m.message == WM_KEYDOWN && IsInsideSheet(m.window, sheet)) {
        if (m.wParam == static_cast<WParam>(VK_RETURN) && !IsMultiLineEditFocused(sheet)) {
          // The key is used up even when a page refuses; the sheet then simply stays open.
          PropSheetPressButton(sheet, PSBTN_OK);
          continue;
        }
        if (m.wParam == static_cast<WParam>(VK_ESCAPE)) {
          PropSheetPressButton(sheet, PSBTN_CANCEL);
          continue;
        }
      }
      // Looked up again because the filter hooks above may have changed the page or closed the
      // sheet.
      r = FindSheet(sheet);
      WindowHandle page = r && r->current >= 0 ? r->pages[static_cast<size_t>(r->current)] : 0;
      // F1 on the sheet's own parts (its tabs, its buttons) asks the page on
      // show for its help, as F1 on one of the page's controls does.
      if (page && m.message == WM_KEYDOWN && m.wParam == static_cast<WParam>(VK_F1) && IsInsideSheet(m.window, sheet) &&
          !IsInsideSheet(m.window, page)) {
        HelpInfo info;
        info.control = page;
        SendMessage(page, WM_HELP, 0, reinterpret_cast<LParam>(&info));
        continue;
      }
      if (page && IsDialogMessage(page, m)) continue;
      TranslateMessage(m);
      DispatchMessage(m);
    }
    if (SheetRecord* r = FindSheet(sheet); r && r->ended) result = r->result;
  } catch (...) {
    // The same steps as on the normal way out, so an error raised in the loop does not leave the
    // owner disabled.
    if (reEnable) EnableWindow(owner, true);
    if (IsWindow(sheet)) DestroyWindow(sheet);
    if (reEnable) SetActiveWindow(owner);
    throw;
  }
  // The owner is enabled before the sheet goes, since a disabled window could not take over the
  // activation.
  if (reEnable) EnableWindow(owner, true);
  if (IsWindow(sheet)) DestroyWindow(sheet);
  if (reEnable) SetActiveWindow(owner);
  return result;
}

bool PropSheetSetCurrentPage(WindowHandle sheet, int index) {
  SheetRecord* record = FindSheet(sheet);
  if (!record || index < 0 || index >= static_cast<int>(record->pages.size())) return false;
  // Choosing the page already on show succeeds without any notification.
  if (record->current == index) return true;
  if (record->current >= 0) {
    WindowHandle current = record->pages[static_cast<size_t>(record->current)];
    if (NotifyPage(sheet, current, PSN_KILLACTIVE) != 0) {
      NotifyControlChanged(sheet);  // the backend shows the page that stays
      return false;
    }
  }
  return Activate(sheet, index);
}

int PropSheetGetCurrentPage(WindowHandle sheet) {
  SheetRecord* record = FindSheet(sheet);
  return record ? record->current : -1;
}

int PropSheetGetPageCount(WindowHandle sheet) {
  SheetRecord* record = FindSheet(sheet);
  return record ? static_cast<int>(record->pages.size()) : 0;
}

WindowHandle PropSheetGetPageWindow(WindowHandle sheet, int index) {
  SheetRecord* record = FindSheet(sheet);
  if (!record || index < 0 || index >= static_cast<int>(record->pages.size())) return 0;
  WindowHandle page = record->pages[static_cast<size_t>(index)];
  return IsWindow(page) ? page : 0;
}

std::string PropSheetGetPageTitle(WindowHandle sheet, int index) {
  SheetRecord* record = FindSheet(sheet);
  if (!record || index < 0 || index >= static_cast<int>(record->pages.size())) return {};
  const PropertySheetPage& page = record->header.pages[static_cast<size_t>(index)];
  if (!page.title.empty()) return page.title;
  const DialogTemplate* tpl = FindDialogTemplate(page.templateNumber);
  return tpl ? tpl->caption : std::string();
}

WindowHandle PropSheetFromPage(WindowHandle page) {
  WindowHandle parent = GetParent(page);
  return FindSheet(parent) ? parent : 0;
}

bool IsPropertySheet(WindowHandle window) { return FindSheet(window) != nullptr; }

bool PropSheetHasApplyButton(WindowHandle sheet) {
  SheetRecord* record = FindSheet(sheet);
  return record && record->header.hasApplyButton;
}

bool PropSheetHasHelpButton(WindowHandle sheet) {
  SheetRecord* record = FindSheet(sheet);
  return record && record->header.hasHelpButton;
}

bool PropSheetPressButton(WindowHandle sheet, int button) {
  SheetRecord* record = FindSheet(sheet);
  // An ended sheet takes no further presses, so a second OK before the loop has turned does not
  // apply the pages twice.
  if (!record || record->ended) return false;
  switch (button) {
    case PSBTN_OK:
      // A refusal leaves the sheet open and unmarked, so the user can correct the page and try
      // again.
      if (!Apply(sheet)) return false;
      End(sheet, 1);
      return true;
    case PSBTN_APPLYNOW:
      return Apply(sheet);
    case PSBTN_CANCEL: {
      // Copied for the same reason as in Apply. Cancel cannot be vetoed: the answers to PSN_RESET
      // are ignored.
      std::vector<WindowHandle> pages = record->pages;
      for (WindowHandle page : pages)
        if (page) NotifyPage(sheet, page, PSN_RESET);
      End(sheet, 0);
      return true;
    }
    // True even when no page is current; the page's answer is not looked at.
    case PSBTN_HELP:
      if (record->current >= 0) NotifyPage(sheet, record->pages[static_cast<size_t>(record->current)], PSN_HELP);
      return true;
    default:
      return false;
  }
}

// Forgets the records only and destroys no window; a sheet still running finds no record on its
// next turn and leaves its loop.
void ResetPropertySheets() { PropertySheetState() = PropertySheetData{}; }

}  // namespace platform::win
