// The Insert Symbols sheet: one page per symbol font, each a grid of the
// font's 224 characters (codes 32 to 255); OK places the chosen character of
// the page in view as a text annotation at the top left of the view.
#include <array>
#include <cstring>

#include "command/ui_helpers.h"
#include "core/node_records.h"
#include "platform/gdi/font_faces.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/win/dialogs.h"
#include "platform/win/property_sheet.h"
#include "view/annotation_tools.h"
#include "view/annotations.h"
#include "view/gl_paint.h"
#include "view/symbol_font_unicode.h"

namespace win = platform::win;
namespace gdi = platform::gdi;

namespace {

struct SymbolPage {
  int number;  // 0 Wingdings, 1 Wingdings 2, 2 Wingdings 3, 3 Webdings, 4 Symbol
  const char* face;
  int templateNumber;
  int control;
};
constexpr SymbolPage kPages[] = {
    {4, "Symbol", 128, 4102},      {0, "Wingdings", 124, 4098},   {3, "Webdings", 127, 4101},
    {1, "Wingdings 2", 125, 4099}, {2, "Wingdings 3", 126, 4100},
};

struct SheetState {
  int activePage = -1;
  // The chosen code of each page (by page number); the preview starts on
  // "1", as an unclicked page does.
  std::array<int, 5> chosen{'1', '1', '1', '1', '1'};
};

SheetState& S() {
  static SheetState state;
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

intptr_t PageProc(const SymbolPage& page, win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam l) {
  SheetState& s = S();
  if (message == win::WM_INITDIALOG) {
    for (int code = 32; code < 256; ++code) win::ListAddItem(dialog, page.control, SymbolCharacterText(page.face, code));
    win::ListSetSelection(dialog, page.control, s.chosen[static_cast<size_t>(page.number)] - 32);
    return 1;
  }
  if (message == win::WM_COMMAND && win::LowWord(w) == page.control) {
    const int index = win::ListGetSelection(dialog, page.control);
    if (index >= 0) s.chosen[static_cast<size_t>(page.number)] = 32 + index;
    return 1;
  }
  if (message != win::WM_NOTIFY || l == 0) return 0;
  const auto* header = reinterpret_cast<const win::NotifyHeader*>(l);
  if (header->code == win::PSN_SETACTIVE) {
    s.activePage = page.number;
  } else if (header->code == win::PSN_APPLY && s.activePage == page.number) {
    const char text[2] = {static_cast<char>(s.chosen[static_cast<size_t>(page.number)]), '\0'};
    AnnotationNode* a = NewTextAnnotation(text);
    AppendToWorkspace(a);
    a->x1 = 1;
    a->y1 = IsOlderDrawingMethod() ? 30 : 75;
    a->x2 = 67;
    a->y2 = a->y1 + 58;
    a->penStyle = 40;
    gdi::LogFont font;
    font.faceName = page.face;
    font.height = -53;
    font.weight = gdi::FW_NORMAL;
    font.charSet = gdi::SYMBOL_CHARSET;
    font.pitchAndFamily = 2;  // variable pitch
    a->font = AnnotationFontOf(font);
    a->colour = 0xFFFFFF;
    a->penWidth = 0;
    a->flags |= kAnnotationSelected;
    RequestRedraw();
  }
  win::SetDialogMessageResult(dialog, win::PSNRET_NOERROR);
  return 1;
}

bool HasFace(const std::vector<std::string>& faces, const char* face) {
  for (const std::string& f : faces)
    if (f == face) return true;
  return false;
}

}  // namespace

std::string SymbolCharacterText(const std::string& face, int code) {
  code &= 0xFF;
  // The Symbol face draws its own characters (Greek letters, mathematical
  // signs, arrows) at its codes; the other symbol faces show Latin-1.
  if (face == "Symbol" && code >= 32 && kSymbolFontUnicode[code - 32][0] != '\0') return kSymbolFontUnicode[code - 32];
  return Latin1(code);
}

void ShowInsertSymbolsSheet(win::WindowHandle owner) {
  const std::vector<std::string> faces = gdi::ListFontFaces();
  win::PropertySheetHeader header;
  header.owner = owner;
  header.caption = "Insert Symbols";
  for (const SymbolPage& page : kPages) {
    if (page.number == 1 || page.number == 2) {
      if (!HasFace(faces, page.face)) continue;  // the optional fonts
    }
    win::PropertySheetPage p;
    p.templateNumber = page.templateNumber;
    p.title = page.face;
    p.proc = [&page](win::WindowHandle d, uint32_t m, win::WParam w, win::LParam l) { return PageProc(page, d, m, w, l); };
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
    win::ControlTemplate grid;
    grid.id = page.control;
    grid.kind = win::ControlKind::ListBox;
    grid.rowSpan = 8;
    grid.columnSpan = 4;
    t.controls.push_back(grid);
    win::RegisterDialogTemplate(t);
  }
}

void ResetSymbolSheet() { S() = SheetState{}; }
