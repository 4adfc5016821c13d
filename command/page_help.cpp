/*
 * Wraps a dialog procedure in a closure that owns it and answers help requests itself, passing on
 * the rest.
 */
#include "command/page_help.h"

#include <utility>

#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "platform/win/help_display.h"
#include "platform/win/message_queue.h"
#include "platform/win/property_sheet.h"
#include "platform/win/window_system.h"

namespace command {

namespace win = platform::win;

win::DialogProc WithPageHelp(win::DialogProc procedure, int32_t context) {
  return [procedure = std::move(procedure), context](win::WindowHandle page, uint32_t message, win::WParam w,
                                                     win::LParam l) -> intptr_t {
    if (message == win::WM_HELP) {
      const win::WindowHandle main = GetMainWindowHandle();
      // Posted rather than sent, so this page returns from F1 before the main window handles the
      // request; with no main window the key is still answered.
      if (win::IsWindow(main)) win::PostMessage(main, kMsgContextHelp, static_cast<win::WParam>(context), 0);
      return 1;
    }
    // Read only after the message proves to be WM_NOTIFY.
    const auto* header = reinterpret_cast<const win::NotifyHeader*>(l);
    if (message == win::WM_NOTIFY && header != nullptr && header->code == win::PSN_HELP) {
      ShowHelp(win::HELP_CONTENTS, 0);
      return 1;
    }
    return procedure ? procedure(page, message, w, l) : 0;
  };
}

}  // namespace command
