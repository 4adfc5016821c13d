// What the dialogs of the building commands share: their templates' controls,
// opening at the remembered place and closing with the place saved, and
// running a step whose refusal keeps a dialog open.
#pragma once

#include <cstdint>
#include <string>

#include "core/error_frames.h"
#include "platform/win/dialogs.h"
#include "building/building_namespace.h"

namespace building {

// OK and Cancel in the given column, rows 0 and 1.
void AddOkCancel(platform::win::DialogTemplate* t, int column);
// A ChemEdit-like number field limited to 13 characters.
platform::win::ControlTemplate NumberField(int id, int row, int column);

// The dialog at its remembered place (centred on the main window the first time).
void OpenBuildDialog(platform::win::WindowHandle dialog, int number);
// Saves the place and ends the modal dialog with `result`.
void CloseBuildDialog(platform::win::WindowHandle dialog, int number, intptr_t result);

// Runs `body` in an error frame; the raised error (already shown) is absorbed
// and its number answered, 0 when none.
template <typename Body>
int32_t RaisedInFrame(Body body) {
  int32_t raised = 0;
  ErrorFrame frame;
  try {
    body();
  } catch (const NumberedError& e) {
    raised = e.id;
  }
  PopErrorFrame(1);
  return raised;
}

// "%.7g".
std::string FormatShortNumber(double value);

}  // namespace building
