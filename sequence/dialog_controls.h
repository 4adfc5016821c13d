// One control of a dialog template of the sequence workspace, placed in the
// template's grid.
#pragma once

#include <string>

#include "platform/win/dialogs.h"

namespace sequence {

inline platform::win::ControlTemplate DialogControl(int id, platform::win::ControlKind kind,
                                                    const std::string& caption, int row, int column,
                                                    int rowSpan = 1, int columnSpan = 1) {
  platform::win::ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.caption = caption;
  c.row = row;
  c.column = column;
  c.rowSpan = rowSpan;
  c.columnSpan = columnSpan;
  return c;
}

}  // namespace sequence
