// The Setup Image page: what Copy Image captures, in which formats, to which
// destinations, in colour or not, with or without the cursor, and the base
// name of image files. A page of the Preferences sheet, or a dialog of its own.
#pragma once

#include <cstdint>

#include "platform/win/property_sheet.h"
#include "view/view_namespace.h"

namespace view {

inline constexpr int kImageSetupTemplate = 80;
// Controls: the window radio buttons carry the image-window values 14002-14005.
inline constexpr int kImageBitmapBox = 14007;
inline constexpr int kImageRgbBox = 14008;
inline constexpr int kImageMetafileBox = 14009;
inline constexpr int kImageFileBox = 14011;
inline constexpr int kImageClipboardBox = 14012;
inline constexpr int kImageColorBox = 14013;
inline constexpr int kImageCursorBox = 14014;
inline constexpr int kImageFileNameField = 14019;

platform::win::PropertySheetPage MakeImageSetupPage();
// The page as a modal dialog: OK closes only with a format and a destination.
intptr_t RunImageSetupDialog();
void RegisterImageSetupTemplate();

}  // namespace view
