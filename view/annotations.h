// The annotation layer of the view: texts, lines, ellipses and rectangles in
// window pixels, drawn behind or over the molecule. The nodes (kind 9) live
// among the children of the workspace, in drawing order; their record, the
// two constructors and the escaping of texts are in files/kvn_records.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/kvn_records.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_objects.h"
#include "view/view_namespace.h"

namespace view {

// Maps stored points to a drawing device: X = trunc(offsetX + x * scaleX).
// The identity except while a page is printed.
struct AnnotationPrintMapping {
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  double scaleX = 1.0;
  double scaleY = 1.0;
  int32_t printWidth = 0;
};

// The program-wide annotation state besides the defaults of new shapes
// (GetAnnotationDefaults: colour, pen width and style, filled).
struct AnnotationState {
  int32_t hidden = 0;   // annotation-layer-hidden
  int32_t inFront = 0;  // annotation-layer-in-front
  int32_t filled = 0;   // annotation-filled (new shapes read GetAnnotationDefaults)
  char colorText[32] = "255 255 255";  // annotation-color
  bool gravity = true;                 // line ends snap to existing line ends
  bool centreText = false;             // last "Center Text" choice
  uint32_t textColor = 0xFFFFFF;       // last text colour chosen
  int32_t textColorPosition = 7;       // its place in the text dialog's list
  platform::gdi::LogFont logFont;      // the font the text dialogs open with
  AnnotationPrintMapping printMapping;
  // The screen font height of each text in drawing order, from the last
  // screen drawing; grows with the number of texts.
  std::vector<int32_t> fontHeights;
  int32_t viewWidth = 0;  // view width at the last screen drawing of a text
};
AnnotationState& GetAnnotationState();

// The annotations of the current workspace in drawing order.
std::vector<AnnotationNode*> ListAnnotations();

int32_t CountAnnotations();
int32_t CountSelectedAnnotations();
// Leaves `node` untouched when none is selected.
void GetFirstSelectedAnnotation(AnnotationNode** node);
// Copies the first selected annotation's text (200 characters) and answers it.
void GetSelectedAnnotationText(char* text, AnnotationNode** node);
void SelectAllAnnotations();
void SelectNextAnnotation();
void SelectPreviousAnnotation();
int32_t DeleteSelectedAnnotations();
int32_t DeleteAllAnnotations();
// The selected annotation changes places with the one before (after) it:
// the contents move, the nodes stay.
void MoveAnnotationBackward();
void MoveAnnotationForward();
void MoveSelectedAnnotations(int32_t newX, int32_t newY, int32_t oldX, int32_t oldY);
// Resizes the selected shapes about their centres; texts are refused with a
// beep and a status line. Stops at the size limits. No redraw.
void ScaleAnnotationsForZoom(double factor);
void SetSelectedAnnotationsColor(uint32_t colour);
void SetSelectedShapesFill(bool filled, int32_t penStyle, int32_t penWidth);
// Moves the point onto the nearest line end closer than `tolerance` pixels.
void SnapAnnotationPoint(int32_t* x, int32_t* y, int32_t tolerance);

// Width and height of a text (CR LF between lines) in the DC's font.
void MeasureAnnotationText(platform::gdi::Dc& dc, const char* text, int32_t* width, int32_t* height);
// The logical font of a node as the drawing layer takes it, and back.
platform::gdi::LogFont AnnotationLogFontOf(const AnnotationFont& font);
AnnotationFont AnnotationFontOf(const platform::gdi::LogFont& font);

// annotation-layer-in-front.
bool IsAnnotationLayerInFront();
bool IsAnnotationLayerHidden();
// The layer drawn with GDI on the device context (screen, image, metafile or
// printer page).
void DrawAnnotationsGdi(platform::gdi::Dc& dc);
// The layer drawn over the current OpenGL frame in window pixels.
void DrawAnnotationsGl();

// annotation-filled, for the item and for new shapes.
void SetAnnotationFilled(bool filled);
// Change handlers of annotation-layer-hidden and annotation-color.
void SetHideAnnotations(int32_t value);
void SetAnnotationColorText(const char* text);

// Start-up: the four items, the settings value "AnnotationColor", the
// Annotations menu commands and the menu state queries.
void RegisterAnnotations();
// The font the text dialogs open with (the system font).
void CreateAnnotationFont();
void ResetAnnotations();

}  // namespace view
