// One control of a dialog template, placed in the template's grid: how the
// dialogs of every folder write their templates.
#pragma once

#include <string>

#include "platform/win/dialogs.h"

namespace platform::win {

inline ControlTemplate TemplateControl(int id, ControlKind kind, const std::string& caption, int row, int column,
                                       bool groupStart = false) {
  ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.caption = caption;
  c.row = row;
  c.column = column;
  c.groupStart = groupStart;
  return c;
}

}  // namespace platform::win
