// The settings that the command language names. Most values of the settings
// record are the values of items: "HydrogenShown" is show-hydrogens,
// "StickPixelWidth" is stick-pixel-width, "ButtonRotationAngle" is
// xy-rotation-step. The item owner collects them from the items and applies
// them back through the items, so every change is checked, stored and
// announced the way a script's assignment is. An item that its module has
// not registered yet is passed over: its field keeps the value last read.
//
// RegisterSettingsVariables registers the switches that have no other home:
// default-element and no-two-letter-first (the element table's), and
// printer-background-white (read by printing).
#pragma once

#include <cstdint>
#include "command/command_namespace.h"

namespace command {

// Adds the owner that carries the item-backed fields (call once at start-up,
// after the items are registered).
void InstallItemSettingsOwner();

void RegisterSettingsVariables();
int32_t GetPrinterBackgroundWhite();

// Forgets the switches' values (tests).
void ResetSettingsItems();

}  // namespace command
