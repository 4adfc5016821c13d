// The Insert Symbols sheet: one page per symbol font, each drawing the
// font's 224 characters (codes 32 to 255) as a grid of 8 rows of 28 with a
// large preview of the clicked one; OK places the chosen character of the
// page in view as a text annotation at the top left of the view.
#include <array>
#include <string>
#include <utility>

#include "command/page_help.h"
#include "command/ui_helpers.h"
#include "core/node_records.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/dialogs.h"
#include "platform/win/property_sheet.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "view/annotation_tools.h"
#include "view/annotations.h"
#include "view/gl_paint.h"
#include "view/symbol_font_unicode.h"

namespace view {

namespace win = platform::win;
namespace gdi = platform::gdi;

namespace {

struct SymbolPage {
  int number;  // 0 Wingdings, 1 Wingdings 2, 2 Wingdings 3, 3 Webdings, 4 Symbol
  const char* face;
  int templateNumber;
  int control;
  bool optional;  // shown only when the machine has the font
};
// In the order of the sheet's tabs.
constexpr SymbolPage kPages[] = {
    {4, "Symbol", 128, 4102, false},     {0, "Wingdings", 124, 4098, false},  {3, "Webdings", 127, 4101, false},
    {1, "Wingdings 2", 125, 4099, true}, {2, "Wingdings 3", 126, 4100, true},
};

// The grid: rows of 28 characters from code 32, a cell 15 wide and 20 high,
// the first row 20 below the top of the drawing.
constexpr int kGridColumns = 28;
constexpr int kGridRows = 8;
constexpr int kCellWidth = 15;
constexpr int kCellHeight = 20;
// The drawing lies 10 pixels into the page, so page row 1 is grid row 0.
constexpr int kDrawingInset = 10;
constexpr gdi::Rect kPreviewBox{140, 180, 250, 260};
constexpr int kGridPoints = 12;
constexpr int kPreviewPoints = 40;
// The page's own ground, which a click paints over the old preview.
constexpr gdi::ColorRef kPageGround = gdi::Rgb(212, 208, 200);
// A click off the grid picks "1"; this is its cell.
constexpr int kFallbackX = 265;
constexpr int kFallbackY = 40;

struct ClickPoint {
  int x = 0;
  int y = 0;
};

struct AnnotationSymbolsData {
  int activePage = -1;
  // The last click on each page (by page number), kept until the program
  // ends; (0, 0) is off the grid and so shows "1".
  std::array<ClickPoint, 5> clicks{};
  FontFaceProbe probe;
};

AnnotationSymbolsData& AnnotationSymbolsState() {
  static AnnotationSymbolsData state;
  return state;
}

std::string Latin1(int code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// a * b / c rounded half away from zero, for positive numbers.
int ScaleRounded(int a, int b, int c) { return (a * b + c / 2) / c; }

// The page's face at `height` (LOGFONT units), as the pages draw it.
gdi::LogFont SymbolFont(const char* face, int height) {
  gdi::LogFont font;
  font.faceName = face;
  font.height = height;
  font.width = 0;
  font.weight = gdi::FW_NORMAL;
  font.charSet = gdi::SYMBOL_CHARSET;
  font.pitchAndFamily = gdi::VARIABLE_PITCH;
  return font;
}

gdi::LogFont PagePointFont(gdi::Dc& dc, const char* face, int points) {
  return SymbolFont(face, -ScaleRounded(points, gdi::GetDeviceCaps(dc, gdi::LOGPIXELSY), 72));
}

void DrawGrid(gdi::Dc& dc, const SymbolPage& page) {
  gdi::GdiHandle old = gdi::SelectObject(dc, gdi::CreateFontIndirect(PagePointFont(dc, page.face, kGridPoints)));
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < kGridColumns; ++c)
      gdi::TextOut(dc, kCellWidth * c, kCellHeight + kCellHeight * r,
                   SymbolCharacterText(page.face, 32 + kGridColumns * r + c));
  gdi::SelectObject(dc, old);
}

void DrawPreview(gdi::Dc& dc, const SymbolPage& page, int code) {
  gdi::GdiHandle old = gdi::SelectObject(dc, gdi::CreateFontIndirect(PagePointFont(dc, page.face, kPreviewPoints)));
  gdi::Rect box = kPreviewBox;
  gdi::DrawText(dc, SymbolCharacterText(page.face, code), &box, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  gdi::SelectObject(dc, old);
}

// The page's drawing: the page's ground, the grid and the preview of the
// last click (a click off the grid moves to the cell of "1").
void PaintPage(const SymbolPage& page, win::WindowHandle dialog) {
  const win::WindowHandle control = win::GetDlgItem(dialog, page.control);
  gdi::PaintStruct paint;
  gdi::Dc* dc = control == 0 ? nullptr : gdi::BeginPaint(control, &paint);
  if (dc == nullptr) return;
  gdi::FillRect(*dc, paint.paint, gdi::CreateSolidBrush(kPageGround));
  gdi::SetBkMode(*dc, gdi::TRANSPARENT);
  DrawGrid(*dc, page);
  ClickPoint& click = AnnotationSymbolsState().clicks[static_cast<size_t>(page.number)];
  const SymbolPick pick = PickSymbolCell(click.x, click.y);
  click = {pick.x, pick.y};
  DrawPreview(*dc, page, pick.code);
  gdi::EndPaint(control, &paint);
}

// A click: remembered, the old preview cleared, the page drawn again.
void ClickPage(const SymbolPage& page, win::WindowHandle dialog, win::LParam l) {
  AnnotationSymbolsState().clicks[static_cast<size_t>(page.number)] = {static_cast<int>(win::LowWord(static_cast<uintptr_t>(l))),
                                                  static_cast<int>(win::HighWord(static_cast<uintptr_t>(l)))};
  const win::WindowHandle control = win::GetDlgItem(dialog, page.control);
  gdi::PaintStruct paint;
  gdi::Dc* dc = control == 0 ? nullptr : gdi::BeginPaint(control, &paint);
  if (dc == nullptr) return;
  gdi::GdiHandle oldPen = gdi::SelectObject(*dc, gdi::GetStockObject(gdi::NULL_PEN));
  gdi::GdiHandle oldBrush = gdi::SelectObject(*dc, gdi::CreateSolidBrush(kPageGround));
  gdi::Rectangle(*dc, kPreviewBox.left, kPreviewBox.top, kPreviewBox.right, kPreviewBox.bottom);
  gdi::SelectObject(*dc, oldBrush);
  gdi::SelectObject(*dc, oldPen);
  gdi::EndPaint(control, &paint);
  win::InvalidateWindow(control);
}

// OK: the page's character as a white 40-point text, selected so that it
// can be dragged at once.
void InsertPageSymbol(const SymbolPage& page) {
  const ClickPoint click = AnnotationSymbolsState().clicks[static_cast<size_t>(page.number)];
  const char text[2] = {static_cast<char>(PickSymbolCell(click.x, click.y).code), '\0'};
  AnnotationNode* a = NewTextAnnotation(text);
  AppendToWorkspace(a);
  a->x1 = 1;
  a->y1 = IsOlderDrawingMethod() ? 30 : 75;
  a->x2 = 67;
  a->y2 = a->y1 + 58;
  a->penStyle = kPreviewPoints;
  a->font = AnnotationFontOf(SymbolFont(page.face, -53));
  a->colour = gdi::Rgb(255, 255, 255);
  a->penWidth = 0;
  a->flags |= kAnnotationSelected;
  RequestRedraw();
}

intptr_t PageProc(const SymbolPage& page, win::WindowHandle dialog, uint32_t message, win::WParam, win::LParam l) {
  AnnotationSymbolsData& s = AnnotationSymbolsState();
  if (message == win::WM_PAINT) {
    PaintPage(page, dialog);
    return 1;
  }
  if (message == win::WM_LBUTTONDOWN) {
    ClickPage(page, dialog, l);
    return 1;
  }
  if (message != win::WM_NOTIFY || l == 0) return 0;
  const auto* header = reinterpret_cast<const win::NotifyHeader*>(l);
  if (header->code == win::PSN_SETACTIVE) {
    s.activePage = page.number;
  } else if (header->code == win::PSN_APPLY && s.activePage == page.number) {
    InsertPageSymbol(page);
  }
  win::SetDialogMessageResult(dialog, win::PSNRET_NOERROR);
  return 1;
}

bool HasFace(const std::string& face) { return AnnotationSymbolsState().probe ? AnnotationSymbolsState().probe(face) : IsFontFacePresent(face); }

}  // namespace

std::string SymbolCharacterText(const std::string& face, int code) {
  code &= 0xFF;
  // The Symbol face draws its own characters (Greek letters, mathematical
  // signs, arrows) at its codes; the other symbol faces show Latin-1.
  if (face == "Symbol" && code >= 32 && kSymbolFontUnicode[code - 32][0] != '\0') return kSymbolFontUnicode[code - 32];
  return Latin1(code);
}

SymbolPick PickSymbolCell(int x, int y) {
  const int column = (x - kDrawingInset) / kCellWidth;
  const int row = (y - kDrawingInset) / kCellHeight;
  if (column > kGridColumns - 1 || row < 1 || row > kGridRows) return {'1', kFallbackX, kFallbackY};
  return {kGridColumns * row + column + 4, x, y};
}

bool IsFontFacePresent(const std::string& face) {
  gdi::DcHandle dc = gdi::CreateImageDc(1, 1);
  if (dc == nullptr) return false;
  gdi::LogFont font = SymbolFont(face.c_str(), -16);
  gdi::GdiHandle old = gdi::SelectObject(*dc, gdi::CreateFontIndirect(font));
  const bool present = gdi::GetTextFace(*dc, 31) == face;
  gdi::SelectObject(*dc, old);
  return present;
}

void SetSymbolFontProbe(FontFaceProbe probe) { AnnotationSymbolsState().probe = std::move(probe); }

void ShowInsertSymbolsSheet(win::WindowHandle owner) {
  const bool optional[] = {HasFace("Wingdings 2"), HasFace("Wingdings 3")};
  win::PropertySheetHeader header;
  header.owner = owner;
  header.caption = "Insert Symbols";
  header.hasHelpButton = true;
  for (const SymbolPage& page : kPages) {
    if (page.optional && !optional[page.number - 1]) continue;
    win::PropertySheetPage p;
    p.templateNumber = page.templateNumber;
    p.title = page.face;
    // F1 opens the help of the page's dialog; the Help button the contents.
    p.proc = WithPageHelp(
        [&page](win::WindowHandle d, uint32_t m, win::WParam w, win::LParam l) { return PageProc(page, d, m, w, l); },
        page.templateNumber);
    header.pages.push_back(std::move(p));
  }
  win::PropertySheet(header);
}

void ShowSymbolsSheet() { ShowInsertSymbolsSheet(GetMainWindowHandle()); }

void RegisterSymbolSheetPages() {
  for (const SymbolPage& page : kPages) {
    win::DialogTemplate t;
    t.number = page.templateNumber;
    t.caption = page.face;
    // One drawing 10 pixels into the page, 480 x 280 pixels: room for the
    // grid (28 cells of 15) and the preview box (to 250, 260).
    win::ControlTemplate drawing = win::TemplateControl(page.control, win::ControlKind::Picture, "", 0, 0);
    drawing.columnSpan = 4;
    drawing.rowSpan = 10;
    t.controls.push_back(drawing);
    win::RegisterDialogTemplate(t);
  }
}

void ResetSymbolSheet() { AnnotationSymbolsState() = AnnotationSymbolsData{}; }

}  // namespace view
