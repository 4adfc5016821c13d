// The common dialogs over the toolkit's own (non-native) QColorDialog,
// QFontDialog and QPrintDialog. Each runs Qt's modal loop, during which our
// queue and timers keep being serviced; an error that one of our callbacks
// raised meanwhile reaches the operation that opened the dialog.
#include "platform/win/qt/qt_common_dialogs.h"

#include <QColor>
#include <QColorDialog>
#include <QFont>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/gdi/gdi_qt.h"
#include "platform/win/callback_errors.h"
#include "platform/win/message_queue.h"
#include "platform/win/qt/qt_internal.h"

namespace platform::win {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QWidget* OwnerWidget(WindowHandle owner) { return owner != 0 ? qt::TopLevelOf(owner) : nullptr; }

QColor ToQColor(ColorRef color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

ColorRef FromQColor(const QColor& color) { return MakeColorRef(color.red(), color.green(), color.blue()); }

// Logical units of the screen are its pixels.
double ScreenDpi() {
  QScreen* screen = QGuiApplication::primaryScreen();
  double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 0.0;
  return dpi > 0 ? dpi : 96.0;
}

QFont ToQFont(const FontDescription& font) {
  QFont result = QGuiApplication::font();
  // A style name would win over the weight and slant set below.
  result.setStyleName(QString());
  if (!font.faceName.empty()) result.setFamily(Q(font.faceName));
  int height = std::abs(font.height);
  if (height > 0) {
    int pixels = height;
    // A positive height is the cell height: the character height is what is
    // left of it once the font's own leading is taken off.
    if (font.height > 0) {
      QFont probe = result;
      probe.setPixelSize(height);
      int cell = QFontMetrics(probe).height();
      if (cell > height) pixels = std::max(1, height * height / cell);
    }
    result.setPointSizeF(pixels * 72.0 / ScreenDpi());
  }
  int weight = font.weight == 0 ? 400 : std::clamp(font.weight, 1, 1000);
  result.setWeight(static_cast<QFont::Weight>(weight));
  result.setItalic(font.italic);
  result.setUnderline(font.underline);
  result.setStrikeOut(font.strikeOut);
  return result;
}

FontDescription FromQFont(const QFont& font, ColorRef color) {
  FontDescription result;
  result.faceName = font.family().toStdString();
  double points = font.pointSizeF();
  int pixels = points > 0 ? static_cast<int>(std::lround(points * ScreenDpi() / 72.0)) : font.pixelSize();
  result.height = pixels > 0 ? -pixels : 0;
  result.weight = static_cast<int>(font.weight());
  result.italic = font.italic();
  result.underline = font.underline();
  result.strikeOut = font.strikeOut();
  // The toolkit's font dialog has no colour: the caller's colour stays.
  result.color = color;
  return result;
}

// Runs the dialog's own loop; the queue is serviced from it meanwhile.
int RunModal(QDialog& dialog) {
  int answer = QDialog::Rejected;
  {
    ToolkitModalScope scope;
    answer = dialog.exec();
  }
  RethrowStoredCallbackError();
  return answer;
}

void ApplySettings(QPrinter& printer, const PrintSettings& settings) {
  if (!settings.printerName.empty()) printer.setPrinterName(Q(settings.printerName));
  if (!settings.toFile.empty()) printer.setOutputFileName(Q(settings.toFile));
  printer.setCopyCount(std::max(settings.copies, 1));
  if (settings.pageRange) {
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(settings.fromPage, settings.toPage);
  } else {
    printer.setPrintRange(QPrinter::AllPages);
  }
}

class QtCommonDialogPresenter : public CommonDialogPresenter {
 public:
  bool PresentColor(ColorChoice& choice) override {
    for (int i = 0; i < static_cast<int>(choice.customColors.size()) && i < QColorDialog::customCount(); ++i) {
      QColorDialog::setCustomColor(i, ToQColor(choice.customColors[static_cast<size_t>(i)]));
    }
    QColorDialog dialog(ToQColor(choice.color), OwnerWidget(choice.owner));
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    if (RunModal(dialog) != QDialog::Accepted) return false;
    choice.color = FromQColor(dialog.selectedColor());
    // The user may have edited the custom colours before confirming.
    for (int i = 0; i < static_cast<int>(choice.customColors.size()) && i < QColorDialog::customCount(); ++i) {
      choice.customColors[static_cast<size_t>(i)] = FromQColor(QColorDialog::customColor(i));
    }
    return true;
  }

  bool PresentFont(FontChoice& choice) override {
    QFontDialog dialog(ToQFont(choice.font), OwnerWidget(choice.owner));
    dialog.setOption(QFontDialog::DontUseNativeDialog, true);
    if (RunModal(dialog) != QDialog::Accepted) return false;
    choice.font = FromQFont(dialog.selectedFont(), choice.font.color);
    return true;
  }

  bool PresentPrint(PrintChoice& choice) override {
    const PrintSettings& in = choice.settings;
    QPrinter printer;
    ApplySettings(printer, in);
    QPrintDialog dialog(&printer, OwnerWidget(choice.owner));
    dialog.setMinMax(in.minPage, in.maxPage);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    if (in.pageRange) dialog.setPrintRange(QAbstractPrintDialog::PageRange);
    if (RunModal(dialog) != QDialog::Accepted) return false;
    PrintSettings out = in;
    out.copies = printer.copyCount();
    out.pageRange = printer.printRange() == QPrinter::PageRange;
    if (out.pageRange) {
      out.fromPage = printer.fromPage();
      out.toPage = printer.toPage();
    }
    out.toFile = printer.outputFileName().toStdString();
    out.printerName = out.toFile.empty() ? printer.printerName().toStdString() : std::string();
    choice.settings = out;
    return true;
  }
};

}  // namespace

void InstallQtCommonDialogPresenters() {
  static QtCommonDialogPresenter presenter;
  SetCommonDialogPresenter(&presenter);
}

platform::gdi::DcHandle CreatePrinterDcForSettings(const PrintSettings& settings) {
  auto printer = std::make_unique<QPrinter>();
  ApplySettings(*printer, settings);
  return platform::gdi::CreatePrinterDcFor(std::move(printer));
}

}  // namespace platform::win
