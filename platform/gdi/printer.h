// Printing: a device context over one printer page at a time. The page is
// drawn like any raster surface and sent to the printer when it ends; with no
// printer installed the document goes to a PDF file.
#pragma once

#include <functional>
#include <string>

#include "platform/gdi/dc.h"

namespace platform::gdi {

struct PrinterOptions {
  std::string printerName;  // empty: the default printer
  // Where the document goes when no printer can be had (or `toPdf`); empty:
  // a new "print.pdf" (then "print-2.pdf", ...) in the user's documents folder.
  std::string pdfPath;
  bool toPdf = false;
  int dotsPerInch = 300;
  bool color = true;
};

// The default printer's name, or empty when there is none.
std::string GetDefaultPrinterName();
// Null (with the reason in `error`) when neither the printer nor a PDF file
// can be used.
DcHandle CreatePrinterDc(const PrinterOptions& options, std::string* error = nullptr);
// The printer's name ("PDF" for a PDF file) and the file written, if any.
std::string GetPrinterDeviceName(Dc& dc);
std::string GetPrinterOutputFile(Dc& dc);

struct DocInfo {
  std::string docName;
};

// Answers a positive job number, or a value below 1 on failure.
int StartDoc(Dc& dc, const DocInfo& info);
// Clears the page to white. Answers > 0 on success.
int StartPage(Dc& dc);
// Sends the page to the printer. Answers > 0 on success.
int EndPage(Dc& dc);
int EndDoc(Dc& dc);
int AbortDoc(Dc& dc);

// Called with the DC and 0 while printing goes on; answering false cancels.
using AbortProc = std::function<bool(Dc&, int)>;
int SetAbortProc(Dc& dc, AbortProc proc);

// Bands of the page: the whole page first, then an empty band that ends the
// page's drawing. Answers > 0, or SP_APPABORT when the abort procedure
// cancelled, SP_ERROR outside a page.
int NextBand(Dc& dc, Rect* band);

}  // namespace platform::gdi
