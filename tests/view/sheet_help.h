// Help on the pages of a property sheet, asked for as a user would: F1 on
// each page, then the sheet's Help button.
#pragma once

#include <vector>

#include "command/page_help.h"
#include "command/ui_helpers.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/property_sheet.h"
#include "platform/win/window_system.h"

namespace view_test {

// A main window for the help requests to go to (the shell's opens help).
inline platform::win::WindowHandle MakeHelpMainWindow() {
  platform::win::WindowDesc desc;
  desc.className = "HelpMain";
  platform::win::WindowHandle main = platform::win::CreateAppWindow(desc);
  SetMainWindowHandle(main);
  return main;
}

// The contexts of the help requests posted to `main` so far, taken from the queue.
inline std::vector<int> TakeContextHelpRequests(platform::win::WindowHandle main) {
  std::vector<int> contexts;
  platform::win::Message m;
  while (platform::win::PeekMessage(&m, platform::win::PM_REMOVE))
    if (m.window == main && m.message == kMsgContextHelp) contexts.push_back(static_cast<int>(m.wParam));
  return contexts;
}

// Shows every page of the running sheet in turn and presses F1 on it, then
// presses the sheet's Help button; answers the contexts the pages asked for.
inline std::vector<int> PressF1OnEveryPage(platform::win::WindowHandle sheet, platform::win::WindowHandle main) {
  namespace win = platform::win;
  std::vector<int> contexts;
  for (int i = 0; i < win::PropSheetGetPageCount(sheet); ++i) {
    EXPECT_TRUE(win::PropSheetSetCurrentPage(sheet, i));
    EXPECT_TRUE(win::PressDialogKey(win::PropSheetGetPageWindow(sheet, i), win::VK_F1));
    for (int context : TakeContextHelpRequests(main)) contexts.push_back(context);
  }
  EXPECT_TRUE(win::PropSheetPressButton(sheet, win::PSBTN_HELP));
  return contexts;
}

}  // namespace view_test
