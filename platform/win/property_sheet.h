// Property sheets: a modal window of pages, each page a dialog template with
// its own procedure.
//
// Pages are made when first shown (WM_INITDIALOG then). The sheet tells its
// pages what happens through WM_NOTIFY, whose lParam points to a NotifyHeader:
// PSN_SETACTIVE when a page is shown, PSN_KILLACTIVE before it is left (a page
// vetoes by answering TRUE through SetDialogMessageResult), PSN_APPLY to every
// made page on OK (PSNRET_INVALID_NOCHANGEPAGE keeps the sheet open on that
// page), PSN_RESET to every made page on Cancel, PSN_HELP on Help. F1 in a
// page reaches it as WM_HELP (see IsDialogMessage).
#pragma once

#include <string>
#include <vector>

#include "platform/win/dialogs.h"
#include "platform/win/window_types.h"

namespace platform::win {

inline constexpr int PSN_SETACTIVE = -200;
inline constexpr int PSN_KILLACTIVE = -201;
inline constexpr int PSN_APPLY = -202;
inline constexpr int PSN_RESET = -203;
inline constexpr int PSN_HELP = -205;
inline constexpr LResult PSNRET_NOERROR = 0;
inline constexpr LResult PSNRET_INVALID = 1;
inline constexpr LResult PSNRET_INVALID_NOCHANGEPAGE = 2;

inline constexpr int PSBTN_OK = 3;
inline constexpr int PSBTN_APPLYNOW = 4;
inline constexpr int PSBTN_CANCEL = 5;
inline constexpr int PSBTN_HELP = 6;

// The template number under which a sheet's run is offered to the modal driver.
inline constexpr int kPropertySheetTemplate = -1;

struct PropertySheetPage {
  int templateNumber = 0;
  std::string title;   // the tab text; empty: the template's caption
  DialogProc proc;
  LParam param = 0;
};

struct PropertySheetHeader {
  WindowHandle owner = 0;
  std::string caption;
  std::vector<PropertySheetPage> pages;
  int startPage = 0;
  bool hasApplyButton = false;
  bool hasHelpButton = false;
};

// Runs the sheet modally (owner disabled meanwhile): 1 after OK, 0 after
// Cancel, -1 when it has no pages or a page template is unknown.
intptr_t PropertySheet(const PropertySheetHeader& header);

// Shows page `index`: the current page may veto leaving it. False on a veto
// or a bad index.
bool PropSheetSetCurrentPage(WindowHandle sheet, int index);
int PropSheetGetCurrentPage(WindowHandle sheet);
int PropSheetGetPageCount(WindowHandle sheet);
// The page's dialog, 0 while it has not been shown yet.
WindowHandle PropSheetGetPageWindow(WindowHandle sheet, int index);
std::string PropSheetGetPageTitle(WindowHandle sheet, int index);
// The sheet that holds a page (its parent), or 0.
WindowHandle PropSheetFromPage(WindowHandle page);
bool IsPropertySheet(WindowHandle window);
bool PropSheetHasApplyButton(WindowHandle sheet);
bool PropSheetHasHelpButton(WindowHandle sheet);
// Presses a button of the sheet (also from a page's procedure); false when
// a page refused (OK and Apply) or the sheet is unknown.
bool PropSheetPressButton(WindowHandle sheet, int button);

void ResetPropertySheets();

}  // namespace platform::win
