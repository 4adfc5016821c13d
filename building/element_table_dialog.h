// The Element Table: the modeless dialog from which the user picks the
// element the drawing tool draws (the default element), with the
// allow-ions and explicit-hydrogens switches and the element properties.
// At most one is open; it follows default-element, allow-ions and
// explicit-hydrogens when a script or the menu changes them.
#pragma once

#include <cstdint>

#include "platform/win/window_types.h"
#include "building/building_namespace.h"

namespace building {

inline constexpr int kElementTableDialog = 102;
inline constexpr int kElementPropertiesDialog = 72;
inline constexpr int kLonePairButton = 16;  // 16 + element: the element's button
inline constexpr int kLastElementButton = 119;
inline constexpr int kElementAllowIonsBox = 4096;
inline constexpr int kElementExplicitHydrogensBox = 4097;
inline constexpr int kElementNameText = 4099;
inline constexpr int kElementPropertiesButton = 4100;
// The size of an element's button in pixels.
inline constexpr int kElementButtonWidth = 28;
inline constexpr int kElementButtonHeight = 24;

// Menu "Default Element...": opens the table, or brings the open one up.
void OpenDefaultElementDialog();
platform::win::WindowHandle GetElementTableWindow();
// The boxes of the open table follow their variables (nothing when closed).
void ShowAllowIonsInElementTable(bool on);
void ShowExplicitHydrogensInElementTable(bool on);
// The properties dialog of an element (1-103).
void OpenElementPropertiesDialog(int32_t element);

// Start-up: the templates and the element dialog role.
void RegisterElementTableDialog();
// Closes an open table and puts the role's stand-in back (tests).
void ResetElementTableDialog();

}  // namespace building
