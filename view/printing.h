// Printing the view on one page: drawn again for the printer (band by band)
// or, for the shaded renderers and the OpenGL view, drawn as a picture of the
// view stretched onto the page; the display colours adapted to the printer
// for the print and put back after. Without a printer the page goes to a PDF
// file that the user names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/dc.h"
#include "view/view_namespace.h"

namespace view {

// True once the user cancelled the print being made.
bool IsPrintCancelled();
void SetPrintCancelled(bool cancelled);

inline constexpr int kPrintingDialog = 97;

// File > Print (the print dialog) and the print statement (the default
// printer, no dialog). Errors are shown and end the print; the display is
// always put back as it was.
void PrintView(bool useDefaultPrinter);

// The printer the user chooses (or a PDF file the user names when there is
// no printer); null when the user cancels.
platform::gdi::DcHandle GetPrinterDcFromDialog(std::string* name);
// The default printer, or a PDF file in the documents folder without one.
platform::gdi::DcHandle GetDefaultPrinterDc(std::string* name);

// Where the view lands on the page: the view's proportions (its width times
// `viewAspect` by its height) fitted into the page's usable size for the
// pixel aspect `f` (ASPECTY / ASPECTX), centred on the page.
struct PrintRect {
  int32_t left, top, width, height;
};
PrintRect ComputePrintRect(int pageWidth, int pageHeight, double f, int viewWidth, int viewHeight, double viewAspect);
// The stick width on the page: as wide relative to the page as on the view.
int32_t PrintStickWidth(int pageWidth, int viewWidth, int32_t stickWidth);

// Every element whose colour (low 3 bits) equals `colour` takes the
// complementary colour; the other bits stay.
void InvertElementColor(int32_t colour);

// The print statement, File > Print and the "Printing..." window.
void RegisterPrinting();
void ResetPrinting();

}  // namespace view
