// One control of a dialog template, placed in the template's grid: how the
// dialogs of every folder write their templates.
#pragma once

#include <string>
#include <vector>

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

// A control of a fixed size in pixels (an owner-drawn button, say), placed
// in the template's grid.
inline ControlTemplate SizedTemplateControl(int id, ControlKind kind, const std::string& caption, int row,
                                            int column, int width, int height) {
  ControlTemplate c = TemplateControl(id, kind, caption, row, column);
  c.width = width;
  c.height = height;
  return c;
}

// A field with its label: the static text `label` at (row, column) and the
// field, empty, at (row, column + 1). The label's access key moves the focus
// to the field.
inline void AddLabelledField(std::vector<ControlTemplate>* controls, int id, ControlKind kind,
                             const std::string& label, int row, int column) {
  controls->push_back(TemplateControl(0, ControlKind::StaticText, label, row, column));
  controls->push_back(TemplateControl(id, kind, "", row, column + 1));
}

}  // namespace platform::win
