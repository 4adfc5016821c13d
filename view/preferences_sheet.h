// The Preferences property sheet: the window, bond, selection, isosurface
// and secondary-structure colours, the dragging and button steps of the
// mouse tools, the image-capture set-up and the program's folders. Each page
// keeps the values shown when it opened and the values chosen; OK writes the
// chosen ones through their setters, Cancel changes nothing.
#pragma once

#include <cstdint>

#include "platform/win/window_types.h"
#include "view/view_namespace.h"

namespace view {

// Page templates.
inline constexpr int kWindowColorPage = 74;
inline constexpr int kBondColorPage = 75;
inline constexpr int kSelectionColorPage = 76;
inline constexpr int kIsosurfaceColorPage = 77;
inline constexpr int kToolStepsPage = 78;
inline constexpr int kButtonStepsPage = 79;
inline constexpr int kSetupImagePage = 80;
inline constexpr int kPathsPage = 81;
inline constexpr int kSecondaryColorPage = 159;

// Controls of the colour pages: the first radio button of each group.
inline constexpr int kWindowBlack = 4097;        // 4097-4108: indexes 0-11
inline constexpr int kBondByElement = 4105;      // 4105: -1, 4106-4117: 0-11
inline constexpr int kSelectionThickLine = 4114; // 4114: -1, 4115-4126: 0-11
inline constexpr int kPositiveBlack = 4129;      // 4129-4140
inline constexpr int kNegativeBlack = 4145;      // 4145-4156
inline constexpr int kIsoDefault = 4160;
inline constexpr int kHelixBlack = 4129;         // 4129-4140
inline constexpr int kSheetBlack = 4161;         // 4161-4172
inline constexpr int kTurnBlack = 4193;          // 4193-4204
inline constexpr int kCoilBlack = 4225;          // 4225-4236
inline constexpr int kSecondaryDefault = 4096;
// Steps pages.
inline constexpr int kDragXyRotationField = 4096;  // 4096-4100: xy, z rotation, z translation, zoom, clip
inline constexpr int kFastTranslationBox = 4101;
inline constexpr int kWholeMoleculeBox = 4102;
inline constexpr int kButtonXyRotationField = 4103;  // 4103-4108: xy, z rotation, xy, z translation, zoom, clip
// Paths page: 4096-4101 executable, parameter, log, script, integrals, temporary folders.
inline constexpr int kExecutableFolderField = 4096;

// Runs the sheet over `parent`: 1 after OK, 0 after Cancel.
intptr_t ShowPreferencesSheet(platform::win::WindowHandle parent);
// File > Preferences: the sheet, then the black-and-white drawing bit set
// exactly when the atoms are black on white.
void OpenPreferences();

// The templates and the two menu commands (start-up).
void RegisterPreferencesSheet();
void ResetPreferencesSheet();

}  // namespace view
