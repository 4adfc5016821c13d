// How annotations are made and edited: the text, line, ellipse and rectangle
// mouse tools, the text dialog (new and edit), the Insert Symbols sheet, the
// Annotation Options dialog and the colour chooser for shapes.
//
// The mouse tools are driven by the view's tool dispatcher: it passes every
// view mouse message of tools 8 to 11 to AnnotationToolMouse with the client
// pixel and the pick tolerance, and a double click on the tool buttons to
// AnnotationToolButtonDoubleClicked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/window_types.h"
#include "view/view_namespace.h"

namespace view {

// Tool numbers.
inline constexpr int32_t kToolAnnotationText = 8;
inline constexpr int32_t kToolAnnotationLine = 9;
inline constexpr int32_t kToolAnnotationEllipse = 10;
inline constexpr int32_t kToolAnnotationRectangle = 11;

// Dialog templates and controls.
inline constexpr int kAnnotationTextDialog = 123;
inline constexpr int kAnnotationOptionsDialog = 129;
inline constexpr int kFontFaceBox = 1136;
inline constexpr int kFontStyleBox = 1137;
inline constexpr int kFontSizeBox = 1138;
inline constexpr int kFontColorBox = 1139;
inline constexpr int kFontScriptBox = 1140;
inline constexpr int kFontStrikeOutBox = 1040;
inline constexpr int kFontUnderlineBox = 1041;
inline constexpr int kAnnotationTextLabel = 4096;
inline constexpr int kAnnotationTextBox = 4097;
inline constexpr int kAnnotationCentreBox = 4105;
inline constexpr int kLayerInFrontBox = 4103;
inline constexpr int kLayerHiddenBox = 4104;
inline constexpr int kFillShapesBox = 4113;
inline constexpr int kGravityBox = 4114;
inline constexpr int kLineWidthEdit = 4106;
inline constexpr int kLineSolidButton = 4108;  // 4108 - 4112: solid .. dash-dot-dot

// The mouse message of an annotation tool (WM_MOUSEMOVE, WM_LBUTTONDOWN,
// WM_LBUTTONUP, WM_RBUTTONDOWN) at client pixel (x, y). Answers false for a
// tool that is not an annotation tool. Line ends snap within `pickTolerance`.
bool AnnotationToolMouse(int32_t tool, uint32_t message, uint32_t keys, int32_t x, int32_t y, int32_t pickTolerance);
void TextAnnotationToolMouse(uint32_t message, uint32_t keys, int32_t x, int32_t y);
void LineAnnotationToolMouse(uint32_t message, uint32_t keys, int32_t x, int32_t y, int32_t pickTolerance);
void EllipseAnnotationToolMouse(uint32_t message, uint32_t keys, int32_t x, int32_t y);
void RectangleAnnotationToolMouse(uint32_t message, uint32_t keys, int32_t x, int32_t y);
// A double click on a tool button: the options for the text tool, the colour
// chooser for the shape tools.
void AnnotationToolButtonDoubleClicked(int32_t tool);

// The text dialog at the anchor of the text tool, and on the one selected text.
void ShowNewTextDialog(platform::win::WindowHandle owner);
void EditAnnotationText(platform::win::WindowHandle owner);
void ShowSymbolsSheet();
void ShowInsertSymbolsSheet(platform::win::WindowHandle owner);
void ShowAnnotationOptions();
void ChooseAnnotationColor();

// The character set a face needs: symbol for the symbol fonts, else default.
uint8_t CharsetForFace(const std::string& face);
// The annotation text of an edit's text: line breaks as CR LF, at most 199
// characters.
std::string AnnotationTextFromEdit(const std::string& text);

// The display text of a symbol font's character: what the Symbol face draws
// at the code, as Unicode; the other faces' codes (and codes the Symbol face
// leaves empty) as Latin-1.
std::string SymbolCharacterText(const std::string& face, int code);

// What a click at page point (x, y) of a symbol page picks: the character
// code and the point the page keeps. The grid's cells lie 10 pixels into the
// page, 15 wide and 20 high from page row 1; a click off the grid picks "1"
// and moves to that character's cell, (265, 40).
struct SymbolPick {
  int code;
  int x;
  int y;
};
SymbolPick PickSymbolCell(int x, int y);

// Whether the machine has a font of `face`: the face that draws for it is
// the face itself, not one put in its place.
bool IsFontFacePresent(const std::string& face);
// The Insert Symbols sheet asks `probe` which of the optional faces the
// machine has (tests); null: the machine's fonts. Reset by ResetSymbolSheet.
using FontFaceProbe = std::function<bool(const std::string& face)>;
void SetSymbolFontProbe(FontFaceProbe probe);

// The dialog templates (start-up and tests).
void RegisterAnnotationDialogs();
void RegisterSymbolSheetPages();
void ResetSymbolSheet();
void ResetAnnotationTools();

}  // namespace view
