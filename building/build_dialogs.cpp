/*
 * Gives the building dialogs their shared controls and one way to open and close, in which the
 * same `number` must go to OpenBuildDialog and CloseBuildDialog for a dialog to find its own place
 * again.
 */
#include "building/build_dialogs.h"

#include <cstdio>

#include "command/ui_helpers.h"
#include "platform/win/template_controls.h"

namespace building {

namespace win = platform::win;

void AddOkCancel(win::DialogTemplate* t, int column) {
  t->controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 0, column));
  t->controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 1, column));
}

win::ControlTemplate NumberField(int id, int row, int column) {
  win::ControlTemplate c = win::TemplateControl(id, win::ControlKind::Edit, "", row, column);
  c.textLimit = 13;
  return c;
}

void OpenBuildDialog(win::WindowHandle dialog, int number) {
  win::PlaceWindow(dialog, number, true, GetMainWindowHandle());
}

void CloseBuildDialog(win::WindowHandle dialog, int number, intptr_t result) {
  // Done before EndDialog, while the dialog is still open and has a place to save.
  win::PlaceWindow(dialog, number, false, 0);
  win::EndDialog(dialog, result);
}

// Seven significant digits, without trailing zeros: 1.50 gives "1.5" and 12345678 gives
// "1.234568e+07".
std::string FormatShortNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

}  // namespace building
