/*
 * Prints by letting the caller draw on a page-sized bitmap and painting that bitmap to a QPrinter
 * when the page ends. The printer is set up first, because its resolution and paper decide the
 * size of the bitmap; without a usable printer the output goes to a PDF file. A document then runs
 * from StartDoc through pairs of StartPage and EndPage to EndDoc or AbortDoc. The active painter
 * marks an open document, and a callback can cancel at each band and page end. The free functions
 * answer an error or an empty string for a DC of another kind.
 */
#include <QDir>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <cmath>

#include "platform/gdi/gdi_qt.h"
#include "platform/gdi/printer.h"
#include "platform/gdi/raster_dc.h"

namespace platform::gdi {

namespace {

class PrinterDc : public RasterDc {
 public:
  PrinterDc(std::unique_ptr<QPrinter> printer, BitmapHandle page, bool color)
      : RasterDc(DcKind::Printer, std::move(page)), printer_(std::move(printer)), color_(color) {}

  // Ends a document left open, while the printer that the painter draws on still exists.
  ~PrinterDc() override {
    if (painter_.isActive()) painter_.end();
  }

  int DeviceCaps(int index) override {
    const int dpi = printer_->resolution();
    switch (index) {
      case TECHNOLOGY: return DT_RASPRINTER;
      // Page sizes in millimetres come from pixels: 2550 pixels at 300 dots per inch are 215.9 mm,
      // reported as 216.
      case HORZSIZE: return static_cast<int>(std::lround(page_.width() * 25.4 / dpi));
      case VERTSIZE: return static_cast<int>(std::lround(page_.height() * 25.4 / dpi));
      case NUMCOLORS: return color_ ? 256 : 2;
      case RASTERCAPS: return RasterDc::DeviceCaps(RASTERCAPS) | RC_BANDING;
      case ASPECTX: case ASPECTY: return dpi;
      case ASPECTXY: return static_cast<int>(std::lround(dpi * std::sqrt(2.0)));
      case LOGPIXELSX: case LOGPIXELSY: return dpi;
      default: return RasterDc::DeviceCaps(index);
    }
  }

  int StartDocument(const std::string& name) {
    if (painter_.isActive()) return SP_ERROR;
    printer_->setDocName(QString::fromStdString(name));
    if (!painter_.begin(printer_.get())) return SP_ERROR;
    pages_ = 0;
    return 1;
  }

  int StartPageNow() {
    if (!painter_.isActive()) return SP_ERROR;
    // The bitmap is reused from page to page, so the previous page must be wiped first.
    if (QImage* image = SurfaceImage(*this)) image->fill(0xFFFFFFFFu);
    inPage_ = true;
    band_ = 0;
    return 1;
  }

  // Asks the abort procedure before anything is painted, so a cancelled page does not reach the
  // printer.
  int EndPageNow() {
    if (!painter_.isActive() || !inPage_) return SP_ERROR;
    if (!Continue()) return SP_APPABORT;
    // The painter's begin already opened the first page, so a new one is requested from the second
    // page on. Three pages need two calls, and no blank page trails the document.
    if (pages_ > 0 && !printer_->newPage()) return SP_ERROR;
    QImage* image = SurfaceImage(*this);
    // Going through grey removes the colour; converting back to RGB32 leaves the surface in a
    // colour format for the next page.
    if (!color_) *image = image->convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    painter_.drawImage(QRect(QPoint(0, 0), image->size()), *image);
    ++pages_;
    inPage_ = false;
    return 1;
  }

  int EndDocument() {
    if (!painter_.isActive()) return SP_ERROR;
    if (inPage_) EndPageNow();
    return painter_.end() ? 1 : SP_ERROR;
  }

  int Abort() {
    if (!painter_.isActive()) return SP_ERROR;
    // The printer has to be told to abort while the job is still active; ending the painter first
    // would finish the job normally.
    printer_->abort();
    painter_.end();
    inPage_ = false;
    return 1;
  }

  // The first call after StartPage gives the whole page and later ones an empty rectangle, which
  // ends a caller's banding loop.
  int Band(Rect* band) {
    if (!inPage_) return SP_ERROR;
    if (!Continue()) return SP_APPABORT;
    if (band) *band = band_ == 0 ? Rect{0, 0, page_.width(), page_.height()} : Rect{};
    ++band_;
    return 1;
  }

  bool Continue() { return !abortProc || abortProc(*this, 0); }

  void SetPageSize(QSize size) { page_ = size; }

  AbortProc abortProc;
  std::string name;
  std::string file;

 private:
  std::unique_ptr<QPrinter> printer_;
  bool color_;
  QPainter painter_;
  QSize page_;
  bool inPage_ = false;
  int band_ = 0;
  int pages_ = 0;
};

PrinterDc* AsPrinter(Dc& dc) { return dynamic_cast<PrinterDc*>(&dc); }

QString FreshPdfPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  // Never print over an existing file.
  QString path = folder + "/print.pdf";
  for (int i = 2; QFileInfo::exists(path) && i < 10000; ++i) path = folder + QString("/print-%1.pdf").arg(i);
  return path;
}

}  // namespace

std::string GetDefaultPrinterName() {
  EnsureGuiApplication();
  return QPrinterInfo::defaultPrinterName().toStdString();
}

// Name, file and page size are read before the printer is moved into the DC. The bitmap covers the
// full paper: 8.5 by 11 inches at 300 dots per inch make 2550 by 3300 pixels.
DcHandle CreatePrinterDcFor(std::unique_ptr<QPrinter> printer) {
  if (!printer || !printer->isValid()) return nullptr;
  const QRect pageRect = printer->pageLayout().fullRectPixels(printer->resolution());
  BitmapHandle page = MakeBitmap(pageRect.width(), pageRect.height(), false);
  if (!page) return nullptr;
  const bool color = printer->colorMode() == QPrinter::Color;
  const std::string name = printer->outputFormat() == QPrinter::PdfFormat ? "PDF" : printer->printerName().toStdString();
  const std::string file = printer->outputFileName().toStdString();
  auto dc = std::make_unique<PrinterDc>(std::move(printer), std::move(page), color);
  dc->SetPageSize(pageRect.size());
  dc->name = name;
  dc->file = file;
  return dc;
}

DcHandle CreatePrinterDc(const PrinterOptions& options, std::string* error) {
  EnsureGuiApplication();
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QString printerName = QString::fromStdString(options.printerName);
  if (!options.toPdf) {
    if (printerName.isEmpty()) printerName = QPrinterInfo::defaultPrinterName();
    if (!printerName.isEmpty()) printer->setPrinterName(printerName);
  }
  if (options.toPdf || printerName.isEmpty() || !printer->isValid() ||
      printer->outputFormat() == QPrinter::PdfFormat) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(options.pdfPath.empty() ? FreshPdfPath()
                                                       : QString::fromStdString(options.pdfPath));
  }
  // Resolution and page layout must be settled before CreatePrinterDcFor measures the page.
  // Full-page mode with zero margins puts the painter's origin at the paper's corner, where the
  // bitmap's origin belongs.
  printer->setResolution(options.dotsPerInch > 0 ? options.dotsPerInch : 300);
  printer->setColorMode(options.color ? QPrinter::Color : QPrinter::GrayScale);
  printer->setFullPage(true);
  printer->setPageMargins(QMarginsF(0, 0, 0, 0));
  DcHandle dc = CreatePrinterDcFor(std::move(printer));
  if (!dc && error) *error = "the printer cannot be used";
  return dc;
}

std::string GetPrinterDeviceName(Dc& dc) {
  PrinterDc* p = AsPrinter(dc);
  return p ? p->name : std::string();
}

std::string GetPrinterOutputFile(Dc& dc) {
  PrinterDc* p = AsPrinter(dc);
  return p ? p->file : std::string();
}

int StartDoc(Dc& dc, const DocInfo& info) {
  PrinterDc* p = AsPrinter(dc);
  return p ? p->StartDocument(info.docName) : SP_ERROR;
}

int StartPage(Dc& dc) {
  PrinterDc* p = AsPrinter(dc);
  return p ? p->StartPageNow() : SP_ERROR;
}

int EndPage(Dc& dc) {
  PrinterDc* p = AsPrinter(dc);
  return p ? p->EndPageNow() : SP_ERROR;
}

int EndDoc(Dc& dc) {
  PrinterDc* p = AsPrinter(dc);
  return p ? p->EndDocument() : SP_ERROR;
}

int AbortDoc(Dc& dc) {
  PrinterDc* p = AsPrinter(dc);
  return p ? p->Abort() : SP_ERROR;
}

// An empty procedure removes the current one, and printing then goes on without asking.
int SetAbortProc(Dc& dc, AbortProc proc) {
  PrinterDc* p = AsPrinter(dc);
  if (!p) return SP_ERROR;
  p->abortProc = std::move(proc);
  return 1;
}

int NextBand(Dc& dc, Rect* band) {
  PrinterDc* p = AsPrinter(dc);
  return p ? p->Band(band) : SP_ERROR;
}

}  // namespace platform::gdi
