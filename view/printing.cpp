// Printing the view.
#include "view/printing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/settings_items.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/string_library.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/gdi/printer.h"
#include "platform/win/common_dialogs.h"
#include "platform/win/dialogs.h"
#include "platform/win/file_dialog.h"
#include "platform/win/message_queue.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "softrender/render_mode.h"
#include "softrender/soft_scene.h"
#include "view/annotations.h"
#include "view/display_state.h"
#include "view/gdi_molecule.h"
#include "view/gl_paint.h"

namespace view {

namespace gdi = platform::gdi;
namespace win = platform::win;

namespace {

// Prints the view on one page, either redrawn through GDI band by band or drawn into an image that
// is stretched onto the page. PrintView drives the job: it saves the display settings, gets a
// printer DC, adapts colours, stick width and viewport, and hands the drawing to PrintDirect or
// PrintViewAsBitmap. Failures are raised as numbered errors and caught there, so the restoring
// code after the try block runs for them too. The "Printing..." dialog, the abort procedure and
// the band loop communicate through one static state that holds the cancel flag and the dialog's
// handle.
struct PrintState {
  bool cancelled = false;
  win::WindowHandle abortWindow = 0;
};

PrintState& PrintingState() {
  static PrintState state;
  return state;
}

// Saving, inverting and restoring share this row count, so the saved copy covers each row that
// InvertElementColor can change.
constexpr int kPrintedElements = 104;
constexpr int32_t kColourPrintingCap = 0x2000;

// What one print changes and puts back.
struct SavedDisplay {
  // SaveDisplay fills these fields by position, so their order must match its initializer list.
  int32_t method, atom, selection, background, output, stickWidth;
  ViewRect viewRect;
  double aspect;
};

SavedDisplay SaveDisplay() {
  return {GetRenderMethod(),      GetAtomColor(),
          GetSelectionColor(),    GetBackgroundColor(),
          GetRenderOutputFlags(), GetRenderingSettings().stickPixelWidth,
          GetViewRect(),          GetViewAspect()};
}

// Solid methods keep their element colours on a white page and their atom colour on a monochrome
// printer.
bool IsSolidMethod(int32_t method) {
  return method == kMethodBalls || method == kMethodBallsAndCylinders || method == kMethodOverlappingSpheres;
}

// The shaded renderers (and the OpenGL view, which has no GDI form of its
// own) print as a picture of the view.
bool WantsBitmapPrinting() {
  // OpenGL is tested first because it needs a picture whatever the shading switches say. Otherwise
  // the switch must belong to the current method: Balls with shadedBalls at 0 is redrawn directly,
  // even if shadedCpk is set.
  if (IsOpenGlRendering()) return true;
  const RenderingSettings& r = GetRenderingSettings();
  const int32_t method = r.renderMethod;
  return ((method == kMethodBalls || method == kMethodBallsAndCylinders) && r.shadedBalls != 0) ||
         (method == kMethodOverlappingSpheres && r.shadedCpk != 0);
}

ElementRecord* MutableElements() { return const_cast<ElementRecord*>(GetElementTable()); }

// Without an element table the result is empty, which PrintView also reads as "no colours to
// restore".
std::vector<int32_t> SaveElementColors() {
  std::vector<int32_t> colours;
  if (ElementRecord* table = MutableElements())
    for (int i = 0; i < kPrintedElements; ++i) colours.push_back(table[i].colour);
  return colours;
}

void RestoreElementColors(const std::vector<int32_t>& colours) {
  ElementRecord* table = MutableElements();
  if (table == nullptr) return;
  for (size_t i = 0; i < colours.size() && i < static_cast<size_t>(kPrintedElements); ++i) table[i].colour = colours[i];
}

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char above 127 can have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

intptr_t AbortDialogProc(win::WindowHandle dialog, uint32_t message, win::WParam, win::LParam) {
  if (message == win::WM_INITDIALOG) {
    PlaceWindow(dialog, false, true, kPrintingDialog);
    win::FocusDlgItem(dialog, win::IDCANCEL);
    // As in Win32, returning 0 here keeps the focus just put on Cancel; a nonzero result would let
    // the dialog manager choose the control.
    return 0;
  }
  // The command id is not examined: Cancel is the one button in the template, so a command means
  // cancel.
  if (message == win::WM_COMMAND) {
    win::EnableWindow(GetMainWindowHandle(), true);
    PlaceWindow(dialog, false, false, kPrintingDialog);
    ForgetModelessDialog(kPrintingDialog);
    PrintingState().cancelled = true;
    // Clearing the handle ends the message loop of the abort procedure and tells PrintView that
    // the dialog is already gone, so it is not destroyed twice.
    PrintingState().abortWindow = 0;
    win::DestroyWindow(dialog);
    return 1;
  }
  return 0;
}

// The page's picture of the view: the view drawn into an image of its own
// size and stretched onto the destination.
void PrintViewAsBitmap(gdi::Dc& printer, const PrintRect& destination, int32_t mode, bool colour) {
  FreeViewGdiObjects();
  const ViewRect& r = GetViewRect();
  // A view without an area still gets a 1 by 1 image, so the image DC is not asked for a zero
  // size.
  const int width = std::max(1, r.right - r.left), height = std::max(1, r.bottom - r.top);
  gdi::DcHandle image = gdi::CreateImageDc(width, height);
  if (image == nullptr) RaiseError(kErrResources);
  // The image is finished before the page starts, so a failure to create it raises its error with
  // no page open.
  DrawViewIntoDc(r.left, r.top, mode | (colour ? 0 : kOutputBlackWhite), *image, false);
  if (gdi::StartPage(printer) <= 0) RaiseError(kErrPrintNotStarted);
  gdi::StretchBlt(printer, destination.left, destination.top, destination.width, destination.height, image.get(), 0,
                  0, width, height, gdi::SRCCOPY);
  gdi::EndPage(printer);
}

// The whole molecule is drawn again for each band the device hands out. The loop ends on a cancel,
// when NextBand reports no more, or on an empty band rectangle; the page is closed in all three
// cases.
void PrintDirect(gdi::Dc& printer) {
  if (gdi::StartPage(printer) <= 0) RaiseError(kErrPrintNotStarted);
  while (!IsPrintCancelled()) {
    gdi::Rect band{};
    if (gdi::NextBand(printer, &band) <= 0) break;
    if (band.right <= band.left || band.bottom <= band.top) break;
    DrawMoleculeGdi(printer);
  }
  gdi::EndPage(printer);
}

gdi::DcHandle PdfDc(const std::string& path, std::string* name) {
  gdi::PrinterOptions options;
  options.toPdf = true;
  options.pdfPath = path;
  gdi::DcHandle dc = gdi::CreatePrinterDc(options);
  if (dc != nullptr && name != nullptr) *name = gdi::GetPrinterDeviceName(*dc);
  return dc;
}

void PrintCommand(int32_t) { PrintView(true); }
// Without molecules there is nothing to print: a warning says so.
void PrintMenu(int32_t) {
  if (CountMolecules() == 0) {
    ShowWarning(kWarnNothingToPrint);
    return;
  }
  PrintView(false);
}

}  // namespace

// PrintDirect polls this between bands, so a cancel takes effect before the next band is drawn.
bool IsPrintCancelled() { return PrintingState().cancelled; }
void SetPrintCancelled(bool cancelled) { PrintingState().cancelled = cancelled; }

// The view is scaled by the tighter of the two page limits and then corrected for the pixel
// aspect. With a 600 by 800 page, f 0.5, a 300 by 200 view and viewAspect 1, usableWidth is 300,
// scale is 1, width is 300 / 0.5 = 600 and height 200, which gives left 0 and top 300.
PrintRect ComputePrintRect(int pageWidth, int pageHeight, double f, int viewWidth, int viewHeight,
                           double viewAspect) {
  PrintRect r{0, 0, pageWidth, pageHeight};
  // The whole page is returned for an empty view or a nonpositive f, which would otherwise be
  // divided by below.
  if (viewWidth <= 0 || viewHeight <= 0 || f <= 0) return r;
  double usableWidth = pageWidth, usableHeight = pageHeight;
  if (f > 1) usableHeight = pageHeight / f;
  else usableWidth = f * pageWidth;
  const double w = viewWidth * viewAspect, h = viewHeight;
  double scale = usableWidth / w;
  if (h * scale > usableHeight) scale = usableHeight / h;
  const double width = w * scale / f, height = h * scale;
  r.width = static_cast<int32_t>(std::lround(width));
  r.height = static_cast<int32_t>(std::lround(height));
  r.left = (pageWidth - r.width) / 2;
  r.top = (pageHeight - r.height) / 2;
  return r;
}

// The result is truncated, not rounded: a page 4800 wide, a view 800 wide and width 2 give 12,
// while 1000, 800 and 1 give 1.
int32_t PrintStickWidth(int pageWidth, int viewWidth, int32_t stickWidth) {
  // A view without a width yet keeps the stick width as it is.
  if (viewWidth <= 0) return stickWidth;
  return static_cast<int32_t>(static_cast<double>(pageWidth) / viewWidth * stickWidth);
}

// With colour 7, a row holding 0x17 becomes 0x10. PrintView uses this so that elements coloured
// like the page background stay visible on it. The single pass changes a row at most once.
void InvertElementColor(int32_t colour) {
  ElementRecord* table = MutableElements();
  if (table == nullptr) return;
  for (int i = 0; i < kPrintedElements; ++i)
    if ((table[i].colour & 7) == (colour & 7)) table[i].colour = (table[i].colour & ~7) | (~colour & 7);
}

gdi::DcHandle GetPrinterDcFromDialog(std::string* name) {
  win::PrintSettings settings;
  settings.maxPage = 1;
  if (!win::PrintDialog(GetMainWindowHandle(), settings)) return nullptr;
  if (!settings.toFile.empty()) return PdfDc(settings.toFile, name);
  if (settings.printerName.empty() && gdi::GetDefaultPrinterName().empty()) {
    // No printer on this machine: the page goes to a PDF file the user names.
    win::FileDialogRequest request;
    request.save = true;
    request.owner = GetMainWindowHandle();
    request.title = "Print to File";
    request.filters = {{"PDF document (*.pdf)", "*.pdf"}};
    request.defaultExtension = "pdf";
    const win::FileDialogResult result = win::RunFileDialog(request);
    if (!result.ok) return nullptr;
    return PdfDc(result.path, name);
  }
  // An empty printer name reaches this point only if a default printer exists.
  gdi::PrinterOptions options;
  options.printerName = settings.printerName;
  gdi::DcHandle dc = gdi::CreatePrinterDc(options);
  if (dc != nullptr && name != nullptr) *name = gdi::GetPrinterDeviceName(*dc);
  return dc;
}

gdi::DcHandle GetDefaultPrinterDc(std::string* name) {
  gdi::DcHandle dc = gdi::CreatePrinterDc(gdi::PrinterOptions{});
  if (dc != nullptr && name != nullptr) *name = gdi::GetPrinterDeviceName(*dc);
  return dc;
}

void PrintView(bool useDefaultPrinter) {
  PrintState& p = PrintingState();
  const SavedDisplay saved = SaveDisplay();
  // Decided before the print alters any display setting.
  const bool bitmap = WantsBitmapPrinting();
  std::vector<int32_t> elementColours;
  gdi::DcHandle dc;
  // These record how far the job got, so the cleanup undoes only the steps that were reached.
  bool docStarted = false, direct = false, mainDisabled = false;
  std::string pdfFile;  // where the page went when no printer took it
  ErrorFrame frame;
  try {
    std::string name;
    // A null DC, for instance after the user cancels the dialog, skips the drawing but still
    // passes through the restoring code.
    dc = useDefaultPrinter ? GetDefaultPrinterDc(&name) : GetPrinterDcFromDialog(&name);
    if (dc != nullptr) {
      const int32_t background = GetPrinterBackgroundWhite() != 0 ? 7 : saved.background;
      if (GetPrinterBackgroundWhite() != 0 && !IsSolidMethod(saved.method)) {
        // The copy must be taken before the inversion, since it is what the cleanup writes back.
        elementColours = SaveElementColors();
        InvertElementColor(background);
      }
      int32_t extra = Lower(name) == "postscript" ? kOutputPostScript : 0;
      const int pageWidth = gdi::GetDeviceCaps(*dc, gdi::HORZRES), pageHeight = gdi::GetDeviceCaps(*dc, gdi::VERTRES);
      const int viewWidth = saved.viewRect.right - saved.viewRect.left;
      const int viewHeight = saved.viewRect.bottom - saved.viewRect.top;
      if ((saved.method == kMethodSticks || saved.method == kMethodSticksAndDots) && saved.stickWidth != 0)
        GetRenderingSettings().stickPixelWidth = PrintStickWidth(pageWidth, viewWidth, saved.stickWidth);
      if (bitmap) {
        extra |= kOutputBitmapPrinting;
        const int technology = gdi::GetDeviceCaps(*dc, gdi::TECHNOLOGY);
        if (technology != gdi::DT_RASPRINTER && technology != 11) RaiseError(kErrNotRasterPrinter);
      }
      // Label metrics now follow the printer; the cleanup measures them again for the screen.
      InitLabelMetrics(*dc);
      p.cancelled = false;
      p.abortWindow = CreateModelessDialog(kPrintingDialog, AbortDialogProc, 0);
      // Messages are pumped here while the print runs, otherwise the Cancel button could not
      // react. PeekMessage does not wait, and the loop stops once the dialog is closed. Returning
      // false asks GDI to abort the job.
      gdi::SetAbortProc(*dc, [](gdi::Dc&, int) {
        win::Message message;
        while (PrintingState().abortWindow != 0 && win::PeekMessage(&message, win::PM_REMOVE)) {
          if (IsModelessDialogMessage(message)) continue;
          win::TranslateMessage(message);
          win::DispatchMessage(message);
        }
        return !PrintingState().cancelled;
      });
      win::EnableWindow(GetMainWindowHandle(), false);
      mainDisabled = true;
      if (gdi::StartDoc(*dc, gdi::DocInfo{"Taviro: Printing"}) < 1) RaiseError(kErrPrintNotStarted);
      docStarted = true;
      double f = static_cast<double>(gdi::GetDeviceCaps(*dc, gdi::ASPECTY)) /
                 std::max(1, gdi::GetDeviceCaps(*dc, gdi::ASPECTX));
      if (bitmap) f = 1.0 / f;
      const PrintRect rect = ComputePrintRect(pageWidth, pageHeight, f, viewWidth, viewHeight, saved.aspect);
      AnnotationPrintMapping& mapping = GetAnnotationState().printMapping;
      // Annotations follow the same mapping as the view. For a 300 wide view printed 600 wide with
      // f 0.5, scaleX is 2 and scaleY is 1.
      mapping.offsetX = rect.left;
      mapping.offsetY = rect.top;
      mapping.printWidth = rect.width;
      mapping.scaleX = viewWidth > 0 ? static_cast<double>(rect.width) / viewWidth : 1.0;
      mapping.scaleY = mapping.scaleX * f;
      if (!bitmap) {
        // Only direct printing moves the viewport; the bitmap path reads the view's own rectangle
        // for its image size.
        SetViewport({rect.left, rect.top, rect.left + rect.width, rect.top + rect.height}, f, true);
        direct = true;
      }
      const int32_t mode = saved.output | kOutputPrinter | extra;
      SetRenderOutputFlags(mode);
      MarkSoftSceneDirty();
      const bool colour = bitmap ? (gdi::GetDeviceCaps(*dc, gdi::RASTERCAPS) & kColourPrintingCap) != 0
                                 : gdi::GetDeviceCaps(*dc, gdi::NUMCOLORS) > 2;
      if (colour) {
        SetDisplayColors(saved.selection, saved.atom, background, 0);
      } else {
        int32_t atom = IsSolidMethod(saved.method) ? saved.atom : 0;
        // On a monochrome page the atoms must differ from the background: colour 0 on background 0
        // becomes 7, and colour 7 on background 7 becomes 0.
        if (atom == background) atom = background == 0 ? 7 : 0;
        SetDisplayColors(-1, atom, background, 1);
      }
      if (bitmap) PrintViewAsBitmap(*dc, rect, mode, colour);
      else PrintDirect(*dc);
      GetRenderingSettings().stickPixelWidth = saved.stickWidth;
    }
  } catch (const NumberedError&) {
  }
  // Whatever happened, the display is put back as it was.
  GetRenderingSettings().stickPixelWidth = saved.stickWidth;
  SetDisplayColors(saved.selection, saved.atom, saved.background, saved.output & kOutputBlackWhite);
  SetRenderOutputFlags(saved.output);
  MarkSoftSceneDirty();
  if (!elementColours.empty()) RestoreElementColors(elementColours);
  if (dc != nullptr) {
    if (docStarted) {
      gdi::EndDoc(*dc);
      // The file name is read before the DC is released below, because the DC is what supplies it.
      pdfFile = gdi::GetPrinterOutputFile(*dc);
    }
    dc.reset();
  }
  if (mainDisabled) win::EnableWindow(GetMainWindowHandle(), true);
  if (gdi::Dc* screen = GetViewWindowDc()) InitLabelMetrics(*screen);
  // A handle still set means that Cancel did not close the dialog, so it is closed here.
  if (p.abortWindow != 0) {
    ForgetModelessDialog(kPrintingDialog);
    win::DestroyWindow(p.abortWindow);
    p.abortWindow = 0;
  }
  GetAnnotationState().printMapping = AnnotationPrintMapping{};
  p.cancelled = false;
  if (direct) SetViewport(saved.viewRect, saved.aspect, true);
  SetPaintPending(true);
  RequestRedraw();
  PopErrorFrame(1);
  if (!pdfFile.empty()) {
    // Without a printer the page went to a file: say which.
    std::string text = LoadNumberedString(kInfoPrintedToPdf);
    // The path is inserted by plain replacement, so percent signs in it have no effect; a text
    // without the placeholder is shown unchanged.
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, pdfFile);
    ShowSinkBox(text.c_str(), LoadNumberedString(kApplicationNameText).c_str(), kBoxOk | kBoxIconInformation);
  }
}

// The template must be registered before a print starts, since PrintView creates its dialog by
// this number.
void RegisterPrinting() {
  win::DialogTemplate t;
  t.number = kPrintingDialog;
  t.caption = "Printing...";
  t.controls = {win::TemplateControl(0, win::ControlKind::StaticText, "Printing the view.", 0, 0),
                win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 1, 0)};
  win::RegisterDialogTemplate(t);
  RegisterCommand(kItemPrint, 0x800, PrintCommand);
  RegisterMenuCommand({.id = kMenuFilePrint,
                       .caption = "&Print...\tCtrl+P",
                       .place = {MenuBarMenu::File, 3, 0},
                       .handler = PrintMenu,
                       .enabled = [] { return CountMolecules() > 0; }});
}

void ResetPrinting() { PrintingState() = PrintState{}; }

}  // namespace view
