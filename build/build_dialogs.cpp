#include "build/build_dialogs.h"

#include <cstdio>

#include "command/ui_helpers.h"

namespace win = platform::win;

win::ControlTemplate DialogControl(int id, win::ControlKind kind, const std::string& caption, int row, int column,
                                   bool groupStart) {
  win::ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.caption = caption;
  c.row = row;
  c.column = column;
  c.groupStart = groupStart;
  return c;
}

void AddOkCancel(win::DialogTemplate* t, int column) {
  t->controls.push_back(DialogControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 0, column));
  t->controls.push_back(DialogControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 1, column));
}

win::ControlTemplate NumberField(int id, int row, int column) {
  win::ControlTemplate c = DialogControl(id, win::ControlKind::Edit, "", row, column);
  c.textLimit = 13;
  return c;
}

void OpenBuildDialog(win::WindowHandle dialog, int number) {
  win::PlaceWindow(dialog, number, true, GetMainWindowHandle());
}

void CloseBuildDialog(win::WindowHandle dialog, int number, intptr_t result) {
  win::PlaceWindow(dialog, number, false, 0);
  win::EndDialog(dialog, result);
}

std::string FormatShortNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}
