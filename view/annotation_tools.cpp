// The annotation mouse tools, the text dialog, the options dialog and the
// colour chooser for shapes.
#include "view/annotation_tools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font_faces.h"
#include "platform/win/common_dialogs.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "view/annotations.h"
#include "view/display_state.h"
#include "view/gl_paint.h"

namespace view {

namespace win = platform::win;
namespace gdi = platform::gdi;

namespace {

// The state of one shape tool between mouse messages: a press sets `dragging`, and the release
// that creates the shape clears it.
struct AnnotationDrag {
  bool dragging = false;
  int32_t lastX = 0, lastY = 0;
};

// What the tools and dialogs must remember from one message to the next, since their handlers are
// called afresh for each message.
struct AnnotationToolData {
  // Shared by the tools: the fixed end of a line or box being dragged, or the top left corner of
  // the next new text.
  int32_t anchorX = 0, anchorY = 0;  // AnnotationAnchor
  AnnotationDrag line, ellipse, rectangle;
  // The annotation the text dialog is changing, looked up when the dialog opens and used on OK. It
  // is a borrowed pointer, null when no annotation was found.
  AnnotationNode* edited = nullptr;
  // Options dialog.
  int32_t pendingWidth = 1, pendingStyle = 0;
  // The layer settings as they were when the dialog opened, so that OK can tell whether the view
  // has to be redrawn.
  int32_t openedInFront = 0, openedHidden = 0;
  win::CustomColors customColors{};
};

// Built on first use, and put back to its initial values by ResetAnnotationTools.
AnnotationToolData& AnnotationToolsState() {
  static AnnotationToolData state;
  return state;
}

// Point sizes are converted at this fixed resolution, not at that of the display, in both
// directions: FillTextDialog turns height into points, TakeTextDialog points into height.
constexpr int kScreenDpi = 96;
// One character of the annotation's text array is kept for the terminating zero.
constexpr int kMaxTextLength = kAnnotationTextSize - 1;

// The colours of the text dialog's list, in order.
struct NamedColor {
  const char* name;
  uint32_t colour;
};
// The values have blue in the high byte and red in the low one, so Red is 0x0000FF and Blue
// 0xFF0000. A text annotation stores its position in this list as well as the colour, so a new
// order would make existing texts open on another entry.
constexpr NamedColor kTextColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080}, {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080}, {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},    {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00}, {"White", 0xFFFFFF},
};
constexpr int kTextColorCount = static_cast<int>(std::size(kTextColors));

// True means the caller must drop the message. In stereo that holds for every message, but the
// status text and the beep come only with a button press, so that moving the mouse does not repeat
// them.
bool RefusedInStereo(uint32_t message) {
  if (!IsStereo()) return false;
  if (message == win::WM_LBUTTONDOWN || message == win::WM_RBUTTONDOWN) {
    ShowStatusText(kStatusNoAnnotationsInStereo);
    win::MessageBeep(0);
  }
  return true;
}

void ShowBand(RubberBand band, bool shown) { GetRubberBandOverlay().shown[band] = shown; }
// Sets the band's two corners without showing it; visibility is ShowBand's alone.
void SetBand(RubberBand band, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  RubberBandOverlay& o = GetRubberBandOverlay();
  o.x1[band] = x1;
  o.y1[band] = y1;
  o.x2[band] = x2;
  o.y2[band] = y2;
}

// The shared drag of the ellipse and rectangle tools; `drag`, `band` and `kind` tell them apart. A
// press fixes the anchor, moves stretch the band from it, and the release creates the shape from
// the anchor to the release point.
void BoxToolMouse(AnnotationDrag& drag, RubberBand band, int32_t kind, uint32_t message, int32_t x, int32_t y) {
  // Hidden on each message and shown again only by a move during a drag, so that no band is left
  // over after a release or a refusal in stereo.
  ShowBand(band, false);
  if (RefusedInStereo(message)) return;
  AnnotationToolData& t = AnnotationToolsState();
  RubberBandOverlay& o = GetRubberBandOverlay();
  switch (message) {
    case win::WM_LBUTTONDOWN:
      drag.dragging = true;
      t.anchorX = drag.lastX = x;
      t.anchorY = drag.lastY = y;
      SetBand(band, x, y, x, y);
      break;
    case win::WM_MOUSEMOVE:
      o.x2[band] = x;
      o.y2[band] = y;
      if (drag.dragging) {
        ShowBand(band, true);
        RequestRedraw();
      }
      drag.lastX = x;
      drag.lastY = y;
      break;
    case win::WM_LBUTTONUP:
      // A release without a press seen by this tool creates nothing.
      if (!drag.dragging) break;
      drag.dragging = false;
      AppendToWorkspace(NewShapeAnnotation(t.anchorX, t.anchorY, x, y, kind));
      RequestRedraw();
      break;
    default: break;
  }
}

// ---- Text dialog ----

std::string Trimmed(std::string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

// Reads the digits at the start and ignores what follows: "12 pt" gives 12, and an empty or
// non-numeric text gives 0.
int32_t LeadingNumber(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

// Fills the lists before selecting in them, since a selection needs its entry to exist. For an
// existing annotation, TextDialogProc then replaces the text and the selected colour.
void FillTextDialog(win::WindowHandle dialog) {
  const AnnotationState& s = GetAnnotationState();
  for (const std::string& face : gdi::ListFontFaces()) win::ListAddItem(dialog, kFontFaceBox, face);
  for (const char* style : {"Regular", "Italic", "Bold", "Bold Italic"}) win::ListAddItem(dialog, kFontStyleBox, style);
  for (int i = 0; i < kTextColorCount; ++i) {
    win::ListAddItem(dialog, kFontColorBox, kTextColors[i].name);
    // The colour travels with its entry, and TakeTextDialog reads it back from there instead of
    // from the table.
    win::ListSetItemData(dialog, kFontColorBox, i, static_cast<intptr_t>(kTextColors[i].colour));
  }
  win::ListAddItem(dialog, kFontScriptBox, "Western");
  win::ListSetSelection(dialog, kFontScriptBox, 0);
  // The dialog opens on the remembered font, colour and size.
  const int faces = win::ListGetCount(dialog, kFontFaceBox);
  for (int i = 0; i < faces; ++i)
    if (win::ListGetItemText(dialog, kFontFaceBox, i) == s.logFont.faceName) win::ListSetSelection(dialog, kFontFaceBox, i);
  // Set as text too, so that a remembered face that is not in the list is still shown and kept on
  // OK.
  win::SetDlgItemText(dialog, kFontFaceBox, s.logFont.faceName);
  // The position in the style list is a pair of bits, 1 for italic and 2 for bold, so bold italic
  // is 3. The four entries above must stay in that order, as TakeTextDialog takes the bits apart
  // again.
  const int style = (s.logFont.italic ? 1 : 0) + (s.logFont.weight >= gdi::FW_BOLD ? 2 : 0);
  win::ListSetSelection(dialog, kFontStyleBox, style);
  // A negative height is a character height in pixels: -16 gives 16 * 72 / 96 = 12 points. A
  // height of zero or above has no such reading here and shows 12.
  const int points = s.logFont.height < 0 ? static_cast<int>(-s.logFont.height * 72 / kScreenDpi) : 12;
  win::SetDlgItemText(dialog, kFontSizeBox, std::to_string(points));
  // A remembered colour that is not in the list falls back to the first entry, Black.
  int position = 0;
  for (int i = 0; i < kTextColorCount; ++i)
    if (kTextColors[i].colour == s.textColor) position = i;
  win::ListSetSelection(dialog, kFontColorBox, position);
  win::CheckDlgButton(dialog, kFontUnderlineBox, s.logFont.underline ? 1 : 0);
  win::CheckDlgButton(dialog, kFontStrikeOutBox, s.logFont.strikeOut ? 1 : 0);
  win::LimitDlgItemText(dialog, kAnnotationTextBox, kAnnotationTextSize);
  win::CheckDlgButton(dialog, kAnnotationCentreBox, s.centreText ? 1 : 0);
  win::FocusDlgItem(dialog, kAnnotationTextBox);
}

// Takes the dialog's text, colour, size, face and centring into `a`; the
// font starts from AnnotationLogFont. A new text also takes the face's
// character set.
void TakeTextDialog(win::WindowHandle dialog, AnnotationNode* a, bool newText) {
  AnnotationState& s = GetAnnotationState();
  const std::string text = AnnotationTextFromEdit(win::GetDlgItemText(dialog, kAnnotationTextBox));
  // Clearing the whole array first supplies the terminating zero, as the copy stops at least one
  // character before the end.
  std::memset(a->text, 0, sizeof a->text);
  std::memcpy(a->text, text.data(), std::min(text.size(), static_cast<size_t>(kMaxTextLength)));
  int position = win::ListGetSelection(dialog, kFontColorBox);
  if (position < 0) position = 0;
  s.textColor = static_cast<uint32_t>(win::ListGetItemData(dialog, kFontColorBox, position));
  a->colour = s.textColor;
  // Text annotations reuse the pen fields: `penWidth` holds the position in the colour list, which
  // the dialog selects when the text is edited, and `penStyle` the size in points.
  a->penWidth = position;
  a->penStyle = LeadingNumber(win::GetDlgItemText(dialog, kFontSizeBox));
  const int style = win::ListGetSelection(dialog, kFontStyleBox);
  // Cut so that the face name and its terminating zero fit the annotation's font record.
  const std::string face = Trimmed(win::GetDlgItemText(dialog, kFontFaceBox), kAnnotationFaceSize - 1);
  // A copy: the colour and the centring chosen here are remembered for the next text, while the
  // remembered font itself is not assigned.
  gdi::LogFont font = s.logFont;
  // Points to pixels, with half of 72 added before the division for rounding: 12 points give
  // -(1152 + 36) / 72 = -16. The minus sign asks for character height rather than cell height.
  font.height = -(a->penStyle * kScreenDpi + 36) / 72;
  font.width = 0;
  font.faceName = face;
  font.underline = win::IsDlgButtonChecked(dialog, kFontUnderlineBox) ? 1 : 0;
  font.strikeOut = win::IsDlgButtonChecked(dialog, kFontStrikeOutBox) ? 1 : 0;
  // With no style selected, the italic and weight of the starting font stay.
  if (style >= 0) {
    font.italic = (style & 1) ? 1 : 0;
    font.weight = (style & 2) ? gdi::FW_BOLD : gdi::FW_NORMAL;
  }
  // An edited text keeps the character set it came with, which EditAnnotationText loaded into the
  // starting font.
  if (newText) font.charSet = CharsetForFace(face);
  a->font = AnnotationFontOf(font);
  s.centreText = win::IsDlgButtonChecked(dialog, kAnnotationCentreBox) != 0;
  a->flags &= ~kAnnotationSelected;
  if (s.centreText) a->flags |= kAnnotationCentred;
  else a->flags &= ~kAnnotationCentred;
  // The box is as large as the text in its font.
  gdi::DcHandle dc = gdi::CreateImageDc(1, 1);
  // Measuring needs a drawing context with the font selected, and a 1 x 1 image is enough for
  // that. The box grows from x1, y1, so the caller must have placed the annotation first. Without
  // a context the old corners stay.
  if (dc != nullptr) {
    gdi::FontHandle handle = gdi::CreateFontIndirect(font);
    gdi::SelectObject(*dc, handle);
    int32_t width = 0, height = 0;
    MeasureAnnotationText(*dc, a->text, &width, &height);
    a->x2 = a->x1 + width;
    a->y2 = a->y1 + height;
  }
}

// Serves both text dialogs: with `newText` OK creates an annotation at the anchor, otherwise it
// changes the one found when the dialog opened. A numbered error is caught here so that it does
// not pass through the dialog code; the dialog then ends with -1.
intptr_t TextDialogProc(win::WindowHandle dialog, uint32_t message, win::WParam w, bool newText) {
  ErrorFrame frame;
  intptr_t handled = 0;
  bool failed = false;
  try {
    if (message == win::WM_INITDIALOG) {
      PlaceWindow(dialog, false, true, kAnnotationTextDialog);
      FillTextDialog(dialog);
      if (!newText) {
        char text[kAnnotationTextSize] = {};
        // Cleared first, so that a pointer from an earlier dialog cannot be taken for the current
        // selection.
        AnnotationToolsState().edited = nullptr;
        GetSelectedAnnotationText(text, &AnnotationToolsState().edited);
        std::string shown;
        // The stored text breaks lines with "\r\n" and the edit box is given "\n" alone;
        // AnnotationTextFromEdit puts the "\r" back on OK.
        for (const char* p = text; *p != '\0'; ++p)
          if (*p != '\r') shown += *p;
        win::SetDlgItemText(dialog, kAnnotationTextBox, shown);
        if (AnnotationToolsState().edited != nullptr) win::ListSetSelection(dialog, kFontColorBox, AnnotationToolsState().edited->penWidth);
      }
      // Zero tells the dialog manager to leave the focus alone, which FillTextDialog has put on
      // the text box.
      handled = 0;
    } else if (message == win::WM_COMMAND && (win::LowWord(w) == win::IDOK || win::LowWord(w) == win::IDCANCEL)) {
      PlaceWindow(dialog, false, false, kAnnotationTextDialog);
      if (win::LowWord(w) == win::IDOK) {
        AnnotationNode* a = nullptr;
        if (newText) {
          a = NewTextAnnotation("");
          AppendToWorkspace(a);
          // Placed before TakeTextDialog runs, which works out the opposite corner from these two.
          a->x1 = AnnotationToolsState().anchorX;
          a->y1 = AnnotationToolsState().anchorY;
        } else {
          a = AnnotationToolsState().edited;
        }
        if (a != nullptr) TakeTextDialog(dialog, a, newText);
        win::EndDialog(dialog, win::IDOK);
        RequestRedraw();
      } else {
        win::EndDialog(dialog, 0);
      }
      handled = 1;
    }
  } catch (const NumberedError&) {
    failed = true;
  }
  PopErrorFrame(1);
  if (failed) win::EndDialog(dialog, -1);
  return handled;
}

// ---- Options dialog ----

void ShowLineStyles(win::WindowHandle dialog, bool enable, int32_t style) {
  for (int id = kLineSolidButton; id < kLineSolidButton + 5; ++id) win::EnableDlgItem(dialog, id, enable);
  if (enable) win::CheckRadioButton(dialog, kLineSolidButton, kLineSolidButton + 4, kLineSolidButton + style);
}

// Line width and style are held as pending values while the dialog is open and become the defaults
// on OK, when they are also applied to the selected shapes. Cancel leaves the defaults alone.
intptr_t OptionsProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  AnnotationToolData& t = AnnotationToolsState();
  AnnotationState& s = GetAnnotationState();
  AnnotationDefaults& d = GetAnnotationDefaults();
  if (message == win::WM_INITDIALOG) {
    PlaceWindow(dialog, false, true, kAnnotationOptionsDialog);
    win::CheckDlgButton(dialog, kLayerInFrontBox, s.inFront ? 1 : 0);
    win::CheckDlgButton(dialog, kLayerHiddenBox, s.hidden ? 1 : 0);
    win::CheckDlgButton(dialog, kFillShapesBox, d.filled ? 1 : 0);
    win::CheckDlgButton(dialog, kGravityBox, s.gravity ? 1 : 0);
    t.pendingWidth = d.penWidth;
    t.pendingStyle = d.penStyle;
    t.openedInFront = s.inFront;
    t.openedHidden = s.hidden;
    win::SetDlgItemText(dialog, kLineWidthEdit, std::to_string(d.penWidth));
    ShowLineStyles(dialog, d.penWidth < 2, d.penStyle);
    // With OpenGL rendering the layer is shown as in front and the choice is locked. OK still
    // reads the box, so it then stores "in front".
    if (IsOpenGlRendering()) {
      win::CheckDlgButton(dialog, kLayerInFrontBox, 1);
      win::EnableDlgItem(dialog, kLayerInFrontBox, false);
    }
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = win::LowWord(w);
  if (id == kLineWidthEdit) {
    // Nine characters hold at most 999999999, which fits 32 bits, so a long entry cannot overflow
    // the number.
    t.pendingWidth = LeadingNumber(Trimmed(win::GetDlgItemText(dialog, kLineWidthEdit), 9));
    // Line styles are offered at width 1, as simple Windows pens draw dashes and dots only at that
    // width. The pending style is kept meanwhile: typing 3 disables the buttons, and going back to
    // 1 checks the same one again.
    ShowLineStyles(dialog, t.pendingWidth == 1, t.pendingStyle);
    return 1;
  }
  if (id >= kLineSolidButton && id < kLineSolidButton + 5) {
    win::CheckRadioButton(dialog, kLineSolidButton, kLineSolidButton + 4, id);
    t.pendingStyle = id - kLineSolidButton;
    return 1;
  }
  if (id == win::IDOK) {
    s.inFront = win::IsDlgButtonChecked(dialog, kLayerInFrontBox) ? 1 : 0;
    s.hidden = win::IsDlgButtonChecked(dialog, kLayerHiddenBox) ? 1 : 0;
    SetAnnotationFilled(win::IsDlgButtonChecked(dialog, kFillShapesBox) != 0);
    s.gravity = win::IsDlgButtonChecked(dialog, kGravityBox) != 0;
    long width = 0;
    // The field is read again with the limits 1 and 10, as the pending width follows the typing
    // unchecked. On failure the dialog stays open and the pen defaults keep their values.
    if (!GetDialogItemLong(dialog, &width, kLineWidthEdit, 1, 10)) return 1;
    d.penStyle = t.pendingStyle;
    d.penWidth = static_cast<int32_t>(width);
    SetSelectedShapesFill(d.filled, d.penStyle, d.penWidth);
    PlaceWindow(dialog, false, false, kAnnotationOptionsDialog);
    win::EndDialog(dialog, win::IDOK);
    // Compared with the values at opening, so that OK without a layer change asks for no redraw
    // here.
    if (s.inFront != t.openedInFront || s.hidden != t.openedHidden) RequestRedraw();
    return 1;
  }
  if (id == win::IDCANCEL) {
    PlaceWindow(dialog, false, false, kAnnotationOptionsDialog);
    win::EndDialog(dialog, 0);
    return 1;
  }
  return 0;
}

}  // namespace

// Symbol fonts have their own character set in Windows; asked for under another one, the font
// mapper may pick a different face. The name must match exactly, including case, and other faces
// get the default set.
uint8_t CharsetForFace(const std::string& face) {
  for (const char* symbol : {"Wingdings", "Wingdings 2", "Wingdings 3", "Webdings", "Symbol"})
    if (face == symbol) return gdi::SYMBOL_CHARSET;
  return gdi::DEFAULT_CHARSET;
}

// Brings line ends to "\r\n" and limits the length to what an annotation holds. Existing "\r" are
// dropped and one is added before each "\n", so "a\nb" and "a\r\nb" both give the same four
// characters.
std::string AnnotationTextFromEdit(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < static_cast<size_t>(kMaxTextLength); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n') {
      // A line end goes in whole or not at all: with room for one more character, the text stops
      // here rather than ending in a lone "\r".
      if (out.size() + 2 > static_cast<size_t>(kMaxTextLength)) break;
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Hands a mouse message to the annotation tool in use. False means that `tool` is not one of them
// and the message was not handled. The pick tolerance matters to the line tool alone, for
// snapping.
bool AnnotationToolMouse(int32_t tool, uint32_t message, uint32_t keys, int32_t x, int32_t y, int32_t pickTolerance) {
  switch (tool) {
    case kToolAnnotationText: TextAnnotationToolMouse(message, keys, x, y); return true;
    case kToolAnnotationLine: LineAnnotationToolMouse(message, keys, x, y, pickTolerance); return true;
    case kToolAnnotationEllipse: EllipseAnnotationToolMouse(message, keys, x, y); return true;
    case kToolAnnotationRectangle: RectangleAnnotationToolMouse(message, keys, x, y); return true;
    default: return false;
  }
}

void TextAnnotationToolMouse(uint32_t message, uint32_t, int32_t x, int32_t y) {
  if (RefusedInStereo(message)) return;
  if (message != win::WM_LBUTTONDOWN) return;
  // Stored before the dialog opens, because TextDialogProc places the new annotation there on OK.
  AnnotationToolsState().anchorX = x;
  AnnotationToolsState().anchorY = y;
  ShowNewTextDialog(GetMainWindowHandle());
}

// Works like BoxToolMouse, with gravity added: when it is on, both ends of the line are passed
// through SnapAnnotationPoint.
void LineAnnotationToolMouse(uint32_t message, uint32_t, int32_t x, int32_t y, int32_t pickTolerance) {
  ShowBand(kRubberAnnotationLine, false);
  if (RefusedInStereo(message)) return;
  AnnotationToolData& t = AnnotationToolsState();
  AnnotationDrag& drag = t.line;
  const bool gravity = GetAnnotationState().gravity;
  RubberBandOverlay& o = GetRubberBandOverlay();
  switch (message) {
    case win::WM_LBUTTONDOWN:
      t.anchorX = x;
      t.anchorY = y;
      // Snapped before the band is set, so that the band starts where the finished line will.
      if (gravity) SnapAnnotationPoint(&t.anchorX, &t.anchorY, pickTolerance);
      SetBand(kRubberAnnotationLine, t.anchorX, t.anchorY, x, y);
      drag.lastX = t.anchorX;
      drag.lastY = t.anchorY;
      drag.dragging = true;
      break;
    case win::WM_MOUSEMOVE:
      o.x2[kRubberAnnotationLine] = x;
      o.y2[kRubberAnnotationLine] = y;
      if (!drag.dragging) {
        drag.lastX = x;
        drag.lastY = y;
        break;
      }
      // `x` and `y` are this function's own copies, so snapping moves the band's end and not the
      // mouse position of the caller.
      if (gravity) SnapAnnotationPoint(&x, &y, pickTolerance);
      SetBand(kRubberAnnotationLine, t.anchorX, t.anchorY, x, y);
      ShowBand(kRubberAnnotationLine, true);
      RequestRedraw();
      drag.lastX = x;
      drag.lastY = y;
      break;
    case win::WM_LBUTTONUP:
      if (!drag.dragging) break;
      drag.dragging = false;
      // The release brings the raw mouse position, so it is snapped again; otherwise the line
      // could end beside the point the band had shown.
      if (gravity) SnapAnnotationPoint(&x, &y, pickTolerance);
      AppendToWorkspace(NewShapeAnnotation(t.anchorX, t.anchorY, x, y, kAnnotationLine));
      RequestRedraw();
      break;
    default: break;
  }
}

void EllipseAnnotationToolMouse(uint32_t message, uint32_t, int32_t x, int32_t y) {
  BoxToolMouse(AnnotationToolsState().ellipse, kRubberAnnotationEllipse, kAnnotationEllipse, message, x, y);
}

void RectangleAnnotationToolMouse(uint32_t message, uint32_t, int32_t x, int32_t y) {
  BoxToolMouse(AnnotationToolsState().rectangle, kRubberAnnotationRect, kAnnotationRectangle, message, x, y);
}

// The range test relies on the shape tools having neighbouring numbers, from line to rectangle; a
// tool number placed between them would open the colour chooser too.
void AnnotationToolButtonDoubleClicked(int32_t tool) {
  if (tool == kToolAnnotationText) ShowAnnotationOptions();
  else if (tool >= kToolAnnotationLine && tool <= kToolAnnotationRectangle) ChooseAnnotationColor();
}

void ShowNewTextDialog(win::WindowHandle) {
  RunModalDialog(kAnnotationTextDialog,
                 [](win::WindowHandle d, uint32_t m, win::WParam w, win::LParam) { return TextDialogProc(d, m, w, true); },
                 0);
}

void EditAnnotationText(win::WindowHandle) {
  AnnotationNode* a = nullptr;
  GetFirstSelectedAnnotation(&a);
  if (a == nullptr) return;
  // Loaded before the dialog opens, since FillTextDialog shows this font and TakeTextDialog starts
  // from it. It remains the remembered font afterwards, so the next new text opens on it as well.
  GetAnnotationState().logFont = AnnotationLogFontOf(a->font);
  RunModalDialog(kAnnotationTextDialog,
                 [](win::WindowHandle d, uint32_t m, win::WParam w, win::LParam) { return TextDialogProc(d, m, w, false); },
                 0);
}

void ShowAnnotationOptions() { RunModalDialog(kAnnotationOptionsDialog, OptionsProc, 0); }

// The chosen colour becomes the default for shapes and is also given to the selected annotations.
// The custom colours live in the tools' state, so they last from one opening to the next.
void ChooseAnnotationColor() {
  AnnotationDefaults& d = GetAnnotationDefaults();
  win::ColorRef colour = d.shapeColour;
  win::ChooseColorDialog(0, colour, AnnotationToolsState().customColors);
  d.shapeColour = colour;
  SetSelectedAnnotationsColor(colour);
}

// Describes both dialogs to the dialog system, and the symbol sheet's pages with them. It has to
// run before any of these is opened by its number.
void RegisterAnnotationDialogs() {
  using K = win::ControlKind;
  win::DialogTemplate text;
  text.number = kAnnotationTextDialog;
  text.caption = "Annotation Text";
  // Each font field under its label.
  text.controls = {win::TemplateControl(0, K::StaticText, "&Font:", 0, 0),
                   win::TemplateControl(kFontFaceBox, K::ComboBox, "", 1, 0),
                   win::TemplateControl(0, K::StaticText, "Font st&yle:", 0, 1),
                   win::TemplateControl(kFontStyleBox, K::ComboBox, "", 1, 1),
                   win::TemplateControl(0, K::StaticText, "&Size:", 0, 2),
                   win::TemplateControl(kFontSizeBox, K::Edit, "", 1, 2),
                   win::TemplateControl(kFontStrikeOutBox, K::CheckBox, "Stri&keout", 2, 0),
                   win::TemplateControl(kFontUnderlineBox, K::CheckBox, "&Underline", 3, 0),
                   win::TemplateControl(0, K::StaticText, "&Color:", 4, 0),
                   win::TemplateControl(kFontColorBox, K::ComboBox, "", 5, 0),
                   win::TemplateControl(0, K::StaticText, "Sc&ript:", 4, 1),
                   win::TemplateControl(kFontScriptBox, K::ComboBox, "", 5, 1),
                   win::TemplateControl(kAnnotationTextLabel, K::StaticText, "Text:", 6, 0),
                   win::TemplateControl(kAnnotationTextBox, K::Edit, "", 7, 0),
                   win::TemplateControl(kAnnotationCentreBox, K::CheckBox, "Center Text", 8, 0),
                   win::TemplateControl(win::IDOK, K::Button, "OK", 9, 1),
                   win::TemplateControl(win::IDCANCEL, K::Button, "Cancel", 9, 2)};
  // Index 13 is the text edit box in the list above; a control added or removed before it changes
  // the index.
  win::ControlTemplate& textBox = text.controls[13];
  textBox.multiLine = true;
  textBox.columnSpan = 3;
  win::RegisterDialogTemplate(text);

  win::DialogTemplate options;
  options.number = kAnnotationOptionsDialog;
  options.caption = "Annotation Options";
  options.controls = {win::TemplateControl(kLayerInFrontBox, K::CheckBox, "Annotation Layer in &Front", 0, 0),
                      win::TemplateControl(kLayerHiddenBox, K::CheckBox, "&Hide Annotation layer", 1, 0),
                      win::TemplateControl(kFillShapesBox, K::CheckBox, "Fill Circles and Rectangles", 2, 0),
                      win::TemplateControl(kGravityBox, K::CheckBox, "Use Gravity on Lines", 3, 0),
                      win::TemplateControl(0, K::StaticText, "Line Width:", 4, 0),
                      win::TemplateControl(kLineWidthEdit, K::Edit, "", 5, 0),
                      win::TemplateControl(0, K::GroupBox, "Line Type", 0, 1)};
  // The order is that of the pen style numbers, 0 for solid to 4, because OptionsProc takes the
  // style from the button's offset.
  const char* const styles[] = {"Solid", "Dashed", "Dotted", "DashDotted", "DashDotDotted"};
  for (int i = 0; i < 5; ++i)
    options.controls.push_back(win::TemplateControl(kLineSolidButton + i, K::RadioButton, styles[i], i + 1, 1, i == 0));
  options.controls.push_back(win::TemplateControl(win::IDOK, K::Button, "OK", 6, 0));
  options.controls.push_back(win::TemplateControl(win::IDCANCEL, K::Button, "Cancel", 6, 1));
  win::RegisterDialogTemplate(options);
  RegisterSymbolSheetPages();
}

// Ends a drag in progress, forgets the edited annotation and the custom colours, and resets the
// symbol sheet. The annotations themselves and their defaults are not touched.
void ResetAnnotationTools() {
  AnnotationToolsState() = AnnotationToolData{};
  ResetSymbolSheet();
}

}  // namespace view
