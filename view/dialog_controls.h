// One control of a dialog template, laid out on the template's grid.
#pragma once

#include <string>

#include "platform/win/dialogs.h"

inline platform::win::ControlTemplate DialogControl(int id, platform::win::ControlKind kind,
                                                     const std::string& caption, int row, int column,
                                                     bool groupStart = false) {
  platform::win::ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.caption = caption;
  c.row = row;
  c.column = column;
  c.groupStart = groupStart;
  return c;
}
