// The Qt presenters of the Colour, Font and Print dialogs.
#pragma once

#include "platform/gdi/dc.h"
#include "platform/win/common_dialogs.h"

namespace platform::win {

// Installs the Qt presenters of the common dialogs (a QApplication must exist).
void InstallQtCommonDialogPresenters();

// A printer DC for the settings a print dialog chose: the named printer (or
// the default one), or the file when one was chosen. Null when the printer
// cannot be used.
platform::gdi::DcHandle CreatePrinterDcForSettings(const PrintSettings& settings);

}  // namespace platform::win
