// The annotation layer: the operations on the annotations of the workspace,
// their drawing with GDI and over OpenGL, and their items.
#include "view/annotations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "command/change_delivery.h"
#include "command/menu_dispatcher.h"
#include "command/settings_record.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/win/window_system.h"
#include "softrender/pen_palette.h"
#include "view/annotation_tools.h"
#include "view/display_state.h"
#include "view/gl_paint.h"

namespace view {

namespace gdi = platform::gdi;

namespace {

constexpr uint16_t kAnnotationItemFlags = 0xE00;

// The function-local static is built on first use and lives until the program ends.
// RegisterAnnotations hands out addresses of its fields, so the object must stay in place.
AnnotationState& AnnotationsState() {
  static AnnotationState state;
  return state;
}

// Anything that is not one of the three shapes counts as text, so a node of an unknown kind is
// drawn and measured as text. The Edit Text menu query is narrower: it accepts kind 0 alone.
bool IsText(const AnnotationNode* a) {
  return a->kind != kAnnotationLine && a->kind != kAnnotationEllipse && a->kind != kAnnotationRectangle;
}
bool IsSelected(const AnnotationNode* a) { return (a->flags & kAnnotationSelected) != 0; }
void Select(AnnotationNode* a, bool on) {
  if (on) a->flags |= kAnnotationSelected;
  else a->flags &= ~kAnnotationSelected;
}

// The index of the first selected annotation, -1 for none.
int FirstSelected(const std::vector<AnnotationNode*>& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (IsSelected(list[i])) return static_cast<int>(i);
  return -1;
}

// Exchanges every field after the node head.
void SwapContents(AnnotationNode* a, AnnotationNode* b) {
  // Copying starts behind the TreeNode base, so the sibling links stay as they are and the list
  // order of the nodes does not change. A raw byte copy demands that the fields of AnnotationNode
  // remain plain data; a std::string or other owning member would break this.
  constexpr size_t head = sizeof(TreeNode);
  unsigned char buffer[sizeof(AnnotationNode) - head];
  auto* pa = reinterpret_cast<unsigned char*>(a) + head;
  auto* pb = reinterpret_cast<unsigned char*>(b) + head;
  std::memcpy(buffer, pa, sizeof buffer);
  std::memcpy(pa, pb, sizeof buffer);
  std::memcpy(pb, buffer, sizeof buffer);
}

int32_t Trunc(double value) { return static_cast<int32_t>(value); }

// ---- Drawing helpers ----

struct MappedPoints {
  int32_t x1, y1, x2, y2;
};

// With offsetX 100 and scaleX 2.0, a stored x of 30 lands at 160. The node itself is not changed,
// so printing leaves the stored window pixels intact.
MappedPoints Map(const AnnotationNode* a) {
  const AnnotationPrintMapping& m = AnnotationsState().printMapping;
  return {Trunc(m.offsetX + a->x1 * m.scaleX), Trunc(m.offsetY + a->y1 * m.scaleY),
          Trunc(m.offsetX + a->x2 * m.scaleX), Trunc(m.offsetY + a->y2 * m.scaleY)};
}

uint32_t SelectionRgb() {
  const int32_t background = GetBackgroundColor();
  const int32_t selection = GetSelectionColor();
  // The thick-line selection (-1) has no colour of its own: it is drawn in
  // the colour that stands out against the background.
  return MapColorIndex(selection < 0 ? 7 : selection, background);
}

// The point size of a text as a font height on a device of `dpi` pixels per
// inch (negative: the character height).
int32_t HeightForPoints(int32_t points, int dpi) {
  // 12 points give -16 at 96 dpi and -100 at 600 dpi.
  return -static_cast<int32_t>(std::lround(static_cast<double>(points) * dpi / 72.0));
}

// Stands in for the device resolution in the OpenGL paint, which has no device context to ask.
constexpr int kAnnotationDpi = 96;

// The font height of the k-th text for the device. On the screen the height
// comes from the point size and is remembered with the view's width; on any
// other device the remembered height is scaled by print width / view width,
// so that a printed text keeps its size relative to the view. A text never
// drawn on the screen, or a view that has no width yet, takes its height
// from the point size at the device's resolution instead of dividing by 0.
int32_t TextHeightFor(AnnotationNode* a, size_t k, bool screen, int dpi) {
  // `k` counts texts only, not all annotations, and must be counted alike in every paint, because
  // the heights stored by one screen paint are looked up by a later print. For example, a stored
  // height of -16 with a view 800 wide and a print width of 4000 gives -80.
  AnnotationState& s = AnnotationsState();
  if (screen) {
    s.viewWidth = GetViewRect().right - GetViewRect().left;
    // For a text, penStyle holds the point size, not a pen style.
    const int32_t height = HeightForPoints(a->penStyle, dpi);
    // New slots are filled with 0, which the lookup below takes as "never drawn on the screen".
    if (s.fontHeights.size() <= k) s.fontHeights.resize(k + 1, 0);
    s.fontHeights[k] = height;
    // A width of 0 lets the font mapper choose the character width that fits the height.
    a->font.width = 0;
    return height;
  }
  // The product is formed in 64 bits, since a height times a printer page width could overflow 32
  // bits before the division.
  if (s.viewWidth > 0 && k < s.fontHeights.size() && s.fontHeights[k] != 0)
    return static_cast<int32_t>(static_cast<int64_t>(s.fontHeights[k]) * s.printMapping.printWidth / s.viewWidth);
  return HeightForPoints(a->penStyle, dpi);
}

void DrawShapeGdi(gdi::Dc& dc, const AnnotationNode* a, const MappedPoints& p, uint32_t selection) {
  const bool selected = IsSelected(a);
  const bool filled = (a->flags & kAnnotationFilled) != 0 && a->kind != kAnnotationLine;
  gdi::PenHandle pen;
  // A selected shape loses its own pen and gets a solid one 5 wide in the selection colour. An
  // unselected filled shape gets no pen at all, so it shows as a plain area without an outline.
  if (selected) pen = gdi::CreatePen(gdi::PS_SOLID, 5, selection);
  else if (!filled || a->kind == kAnnotationLine) pen = gdi::CreatePen(a->penStyle, a->penWidth, a->colour);
  // A null pen or brush is replaced by the stock null object; otherwise the shape would be drawn
  // with whatever the device context had selected before.
  gdi::GdiHandle oldPen =
      gdi::SelectObject(dc, pen != nullptr ? gdi::GdiHandle(pen) : gdi::GetStockObject(gdi::NULL_PEN));
  gdi::BrushHandle brush;
  if (filled) brush = gdi::CreateSolidBrush(a->colour);
  gdi::GdiHandle oldBrush =
      gdi::SelectObject(dc, brush != nullptr ? gdi::GdiHandle(brush) : gdi::GetStockObject(gdi::NULL_BRUSH));
  switch (a->kind) {
    case kAnnotationLine:
      gdi::MoveToEx(dc, p.x1, p.y1, nullptr);
      gdi::LineTo(dc, p.x2, p.y2);
      break;
    case kAnnotationEllipse:
      // An ellipse stores its centre in (x1, y1) and one corner of its bounding box in (x2, y2).
      // The opposite corner is mirrored through the centre: centre (50, 40) and corner (80, 60)
      // give (20, 20).
      gdi::Ellipse(dc, 2 * p.x1 - p.x2, 2 * p.y1 - p.y2, p.x2, p.y2);
      break;
    default:
      gdi::Rectangle(dc, p.x1, p.y1, p.x2, p.y2);
      break;
  }
  // The previous objects go back before `pen` and `brush` leave scope, so the device context does
  // not keep objects that belong to this call.
  gdi::SelectObject(dc, oldBrush);
  gdi::SelectObject(dc, oldPen);
}

// The text as drawn: a symbol face's codes as the characters they show.
std::string DisplayText(const AnnotationNode* a) {
  // Other character sets are shown as stored; only symbol texts need translating, as their codes
  // stand for glyphs of the face.
  if (a->font.charSet != kSymbolCharset) return a->text;
  const std::string face(a->font.faceName, strnlen(a->font.faceName, kAnnotationFaceSize));
  std::string out;
  for (const char* p = a->text; *p != '\0'; ++p) {
    // Line breaks pass through untranslated, otherwise the drawing call would no longer see
    // separate lines.
    if (*p == '\r' || *p == '\n') out += *p;
    else out += SymbolCharacterText(face, static_cast<unsigned char>(*p));
  }
  return out;
}

void DrawTextGdi(gdi::Dc& dc, AnnotationNode* a, const MappedPoints& p, uint32_t selection) {
  // The caller must have put the height for this device into a->font already, as
  // DrawAnnotationsGdi does just before the call.
  gdi::FontHandle font = gdi::CreateFontIndirect(AnnotationLogFontOf(a->font));
  gdi::GdiHandle oldFont = gdi::SelectObject(dc, font);
  gdi::SetTextColor(dc, a->colour);
  gdi::Rect box{p.x1, p.y1, p.x2, p.y2};
  // With DT_NOCLIP the box only places and centres the text; a text larger than its box is still
  // drawn in full.
  gdi::DrawText(dc, DisplayText(a), &box, gdi::DT_NOCLIP | ((a->flags & kAnnotationCentred) ? gdi::DT_CENTER : 0));
  gdi::SelectObject(dc, oldFont);
  if (IsSelected(a)) {
    gdi::PenHandle pen = gdi::CreatePen(gdi::PS_SOLID, 1, selection);
    gdi::GdiHandle oldPen = gdi::SelectObject(dc, pen);
    gdi::GdiHandle oldBrush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
    gdi::Rectangle(dc, p.x1, p.y1, p.x2, p.y2);
    gdi::SelectObject(dc, oldBrush);
    gdi::SelectObject(dc, oldPen);
  }
}

void DrawAnnotationGl(const AnnotationNode* a, const MappedPoints& p, uint32_t selection) {
  const bool selected = IsSelected(a);
  const bool filled = (a->flags & kAnnotationFilled) != 0;
  // Lines are finished here, before the fill flag can matter. SetSelectedShapesFill may set that
  // flag on a line too.
  if (a->kind == kAnnotationLine) {
    if (selected) DrawOverlayLine(p.x1, p.y1, p.x2, p.y2, selection, a->penWidth + 5, a->penStyle);
    else DrawOverlayLine(p.x1, p.y1, p.x2, p.y2, a->colour, a->penWidth, a->penStyle);
    return;
  }
  // The ellipse is passed on as centre and corner, without the mirroring that the GDI drawing does
  // itself.
  auto draw = [&](uint32_t colour, int width, bool fill) {
    if (a->kind == kAnnotationEllipse) DrawOverlayEllipse(p.x1, p.y1, p.x2, p.y2, colour, width, a->penStyle, fill);
    else DrawOverlayRect(p.x1, p.y1, p.x2, p.y2, colour, width, a->penStyle, fill);
  };
  // The selection outline is 5 wider than the shape's own pen and is drawn first, so a fill
  // painted afterwards lies over it. An unfilled selected shape shows the selection outline alone.
  if (selected) draw(selection, a->penWidth + 5, false);
  if (filled) draw(a->colour, a->penWidth, true);
  else if (!selected) draw(a->colour, a->penWidth, false);
}

void DrawTextGl(const AnnotationNode* a, const MappedPoints& p, uint32_t selection) {
  const gdi::LogFont font = AnnotationLogFontOf(a->font);
  DrawOverlayTextGl(p.x1, p.y1, DisplayText(a), a->colour, &font);
  if (IsSelected(a)) {
    // The frame sits three quarters of the box height above the stored box: y from 100 to 120
    // gives d = 15 and a frame from 85 to 105.
    const double d = 0.75 * (p.y2 - p.y1);
    DrawOverlayRect(p.x1, Trunc(p.y1 - d), p.x2, Trunc(p.y2 - d), selection, 1, 0, false);
  }
}

// ---- Items ----

void HiddenChanged(int32_t, int32_t value) { SetHideAnnotations(value); }
void FilledChanged(int32_t item, int32_t value) {
  // The old state has to be compared before SetAnnotationFilled overwrites it. Only on and off
  // count, so going from 1 to 2 sends no notification.
  const bool changed = (value != 0) != (AnnotationsState().filled != 0);
  SetAnnotationFilled(value != 0);
  if (changed) NotifyStateVariableChanged(item);
}
void ColorChanged(int32_t, const char* text) { SetAnnotationColorText(text); }

void CollectSettings(SettingsRecord& record) { record.SetText("AnnotationColor", AnnotationsState().colorText); }
void ApplySettings(const SettingsRecord& record, bool) {
  // A record without the value leaves the current colour alone. Going through the setter keeps the
  // text, the colour of new shapes and the listeners in step.
  if (record.IsKnown("AnnotationColor")) SetAnnotationColorText(record.GetText("AnnotationColor").c_str());
}

int32_t SelectedKind() {
  AnnotationNode* a = nullptr;
  // Relies on the callee leaving `a` null when nothing is selected, which yields -1 and so matches
  // no kind.
  GetFirstSelectedAnnotation(&a);
  return a == nullptr ? -1 : a->kind;
}

void AnnotationMenuCommand(int32_t id) {
  switch (id) {
    case kMenuAnnotationsDelete: DeleteSelectedAnnotations(); break;
    case kMenuAnnotationsSelectAll: SelectAllAnnotations(); break;
    case kMenuAnnotationsSelectNext: SelectNextAnnotation(); break;
    case kMenuAnnotationsSelectPrevious: SelectPreviousAnnotation(); break;
    case kMenuAnnotationsMoveBackward: MoveAnnotationBackward(); break;
    case kMenuAnnotationsMoveForward: MoveAnnotationForward(); break;
    case kMenuAnnotationsEditText: EditAnnotationText(GetMainWindowHandle()); break;
    case kMenuAnnotationsSymbols: ShowSymbolsSheet(); break;
    case kMenuAnnotationsOptions: ShowAnnotationOptions(); break;
    case kMenuAnnotationsColor: ChooseAnnotationColor(); break;
    default: break;
  }
}

}  // namespace

AnnotationState& GetAnnotationState() { return AnnotationsState(); }

// Looks only at the direct children of the workspace and answers a fresh vector of pointers to
// nodes the tree still owns. The pointers go stale once a node is freed, so callers build the list
// anew for each operation. Without a workspace the list is empty.
std::vector<AnnotationNode*> ListAnnotations() {
  std::vector<AnnotationNode*> list;
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return list;
  // Through a TreeNode pointer `kind` is the node type; once cast to AnnotationNode the same name
  // gives the kind of annotation.
  for (TreeNode* n = workspace->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kAnnotationNodeType) list.push_back(static_cast<AnnotationNode*>(n));
  return list;
}

int32_t CountAnnotations() { return static_cast<int32_t>(ListAnnotations().size()); }

int32_t CountSelectedAnnotations() {
  int32_t count = 0;
  for (AnnotationNode* a : ListAnnotations()) count += IsSelected(a) ? 1 : 0;
  return count;
}

void GetFirstSelectedAnnotation(AnnotationNode** node) {
  const std::vector<AnnotationNode*> list = ListAnnotations();
  const int i = FirstSelected(list);
  if (i >= 0) *node = list[static_cast<size_t>(i)];
}

void GetSelectedAnnotationText(char* text, AnnotationNode** node) {
  AnnotationNode* a = nullptr;
  GetFirstSelectedAnnotation(&a);
  // With no selection neither output is written, so the caller has to set both beforehand.
  if (a == nullptr) return;
  // The whole array is copied, not just the string, so `text` must have room for
  // kAnnotationTextSize bytes.
  std::memcpy(text, a->text, kAnnotationTextSize);
  text[kAnnotationTextSize - 1] = '\0';
  *node = a;
}

void SelectAllAnnotations() {
  for (AnnotationNode* a : ListAnnotations()) Select(a, true);
  RequestRedraw();
}

void SelectNextAnnotation() {
  const std::vector<AnnotationNode*> list = ListAnnotations();
  const int i = FirstSelected(list);
  if (i < 0) return;
  Select(list[static_cast<size_t>(i)], false);
  // The modulo wraps from the last annotation to the first: in a list of 3, index 2 leads to 0.
  // With a single annotation this selects again what was just deselected.
  Select(list[(static_cast<size_t>(i) + 1) % list.size()], true);
  RequestRedraw();
}

void SelectPreviousAnnotation() {
  const std::vector<AnnotationNode*> list = ListAnnotations();
  if (list.empty()) return;
  // If the first annotation is selected it is deselected and the search goes on: with 0 and 2
  // selected, both are cleared and 1 is selected. If the loop runs out, the last annotation is
  // selected, which gives the wrap-around. That also happens when nothing was selected, where
  // SelectNextAnnotation does nothing.
  for (size_t i = 0; i < list.size(); ++i) {
    if (!IsSelected(list[i])) continue;
    Select(list[i], false);
    if (i > 0) {
      Select(list[i - 1], true);
      RequestRedraw();
      return;
    }
  }
  Select(list.back(), true);
  RequestRedraw();
}

int32_t DeleteSelectedAnnotations() {
  // Looping over the separate list lets nodes be freed on the way; following nextSibling would
  // read from a node already gone. The answer is 1 even if nothing was selected.
  for (AnnotationNode* a : ListAnnotations())
    if (IsSelected(a)) FreeNode(a);
  RequestRedraw();
  return 1;
}

int32_t DeleteAllAnnotations() {
  for (AnnotationNode* a : ListAnnotations()) FreeNode(a);
  RequestRedraw();
  return 1;
}

void MoveAnnotationBackward() {
  const std::vector<AnnotationNode*> list = ListAnnotations();
  const int i = FirstSelected(list);
  // Covers both no selection (-1) and the first annotation (0), which has nothing before it.
  // Moving backward means being drawn earlier, so later annotations cover it.
  if (i <= 0) return;
  SwapContents(list[static_cast<size_t>(i)], list[static_cast<size_t>(i) - 1]);
  RequestRedraw();
}

void MoveAnnotationForward() {
  const std::vector<AnnotationNode*> list = ListAnnotations();
  const int i = FirstSelected(list);
  if (i < 0 || static_cast<size_t>(i) + 1 >= list.size()) return;
  SwapContents(list[static_cast<size_t>(i)], list[static_cast<size_t>(i) + 1]);
  RequestRedraw();
}

void MoveSelectedAnnotations(int32_t newX, int32_t newY, int32_t oldX, int32_t oldY) {
  // Both stored points shift by the same amount, so the size stays, for ellipses too. A move from
  // (10, 10) to (15, 8) adds 5 to x and takes 2 from y. Asking for a redraw is left to the caller.
  for (AnnotationNode* a : ListAnnotations()) {
    if (!IsSelected(a)) continue;
    a->x1 += newX - oldX;
    a->x2 += newX - oldX;
    a->y1 += newY - oldY;
    a->y2 += newY - oldY;
  }
}

void ScaleAnnotationsForZoom(double factor) {
  const std::vector<AnnotationNode*> list = ListAnnotations();
  for (AnnotationNode* a : list) {
    if (IsSelected(a) && IsText(a)) {
      // The break limits the message to one beep, however many texts are selected. The shapes in
      // the same selection are still resized below.
      platform::win::MessageBeep(1);
      ShowStatusText(kStatusTextsNotScaled);
      break;
    }
  }
  for (AnnotationNode* a : list) {
    if (!IsSelected(a) || IsText(a)) continue;
    const bool ellipse = a->kind == kAnnotationEllipse;
    // (p, q) is the corner opposite (x2, y2). For an ellipse it has to be worked out from the
    // centre, so that both forms can be scaled as a box.
    const int32_t p = ellipse ? 2 * a->x1 - a->x2 : a->x1;
    const int32_t q = ellipse ? 2 * a->y1 - a->y2 : a->y1;
    const double cx = (p + a->x2) * 0.5;
    const double cy = (q + a->y2) * 0.5;
    // The limits are tested on the centre: no growing above 5000 and no shrinking below 2. The
    // return ends the whole pass, so shapes earlier in the list have already been resized.
    if (((cx > 5000 || cy > 5000) && factor > 1) || ((cx < 2 || cy < 2) && factor < 1)) return;
    // The centre and p, q were taken before x2 and y2 change, so the order of these assignments is
    // harmless. With x from 100 to 200 and factor 2, cx is 150 and the new ends are 250 and 50.
    a->x2 = Trunc(cx + factor * (a->x2 - cx) + 0.5);
    a->y2 = Trunc(cy + factor * (a->y2 - cy) + 0.5);
    const int32_t p2 = Trunc(cx + factor * (p - cx) + 0.5);
    const int32_t q2 = Trunc(cy + factor * (q - cy) + 0.5);
    if (ellipse) {
      // Turns the scaled box back into centre and corner. Centre 50 and corner 80 with factor 1.5
      // give x2 = 95 and p2 = 5, so the centre stays 50.
      a->x1 = (a->x2 + p2) / 2;
      a->y1 = (a->y2 + q2) / 2;
    } else {
      a->x1 = p2;
      a->y1 = q2;
    }
  }
}

void SetSelectedAnnotationsColor(uint32_t colour) {
  for (AnnotationNode* a : ListAnnotations())
    if (IsSelected(a) && !IsText(a)) a->colour = colour;
}

void SetSelectedShapesFill(bool filled, int32_t penStyle, int32_t penWidth) {
  for (AnnotationNode* a : ListAnnotations()) {
    // Texts must be skipped here, because their penStyle is the point size and would be
    // overwritten.
    if (!IsSelected(a) || IsText(a)) continue;
    if (filled) a->flags |= kAnnotationFilled;
    else a->flags &= ~kAnnotationFilled;
    a->penStyle = penStyle;
    a->penWidth = penWidth;
  }
}

void SnapAnnotationPoint(int32_t* x, int32_t* y, int32_t tolerance) {
  bool found = false;
  int32_t best = 0, bestX = 0, bestY = 0;
  for (AnnotationNode* a : ListAnnotations()) {
    if (a->kind != kAnnotationLine) continue;
    const int32_t ends[2][2] = {{a->x1, a->y1}, {a->x2, a->y2}};
    for (const auto& end : ends) {
      // Every end is measured from the point as it came in; *x and *y change only after the loop.
      // On equal distances the earlier line in drawing order wins.
      const int32_t d = Distance2DRounded(*x, *y, end[0], end[1]);
      if (!found || d < best) {
        found = true;
        best = d;
        bestX = end[0];
        bestY = end[1];
      }
    }
  }
  // The comparison is strict: with a tolerance of 5, an end at distance 5 does not attract the
  // point.
  if (found && best < tolerance) {
    *x = bestX;
    *y = bestY;
  }
}

void MeasureAnnotationText(gdi::Dc& dc, const char* text, int32_t* width, int32_t* height) {
  // A line measured with height 0 is counted as empty and given the average height of the others
  // at the end. Heights 16, 0 and 16 give 3 * 32 / (3 - 1) = 48. If all lines are empty the plain
  // sum is used, which avoids dividing by 0.
  int32_t lines = 0, empty = 0, sum = 0, widest = 0;
  const char* start = text;
  for (;;) {
    const char* end = start;
    while (*end != '\0' && *end != '\r') ++end;
    gdi::Size size{};
    gdi::GetTextExtentPoint32(dc, std::string_view(start, static_cast<size_t>(end - start)), &size);
    ++lines;
    if (size.cy == 0) ++empty;
    sum += size.cy;
    widest = std::max(widest, static_cast<int32_t>(size.cx));
    if (*end == '\0') break;
    // Steps over CR LF as one break, and over a lone CR as well. A lone LF does not end a line
    // here.
    start = end + (end[1] == '\n' ? 2 : 1);
  }
  *width = widest;
  *height = lines == empty ? sum : lines * sum / (lines - empty);
}

gdi::LogFont AnnotationLogFontOf(const AnnotationFont& f) {
  gdi::LogFont log;
  log.height = f.height;
  log.width = f.width;
  log.escapement = f.escapement;
  log.orientation = f.orientation;
  log.weight = f.weight;
  log.italic = f.italic;
  log.underline = f.underline;
  log.strikeOut = f.strikeOut;
  log.charSet = f.charSet;
  log.outPrecision = f.outPrecision;
  log.clipPrecision = f.clipPrecision;
  log.quality = f.quality;
  log.pitchAndFamily = f.pitchAndFamily;
  // The length is bounded because a face name that fills the array has no terminating zero.
  log.faceName.assign(f.faceName, strnlen(f.faceName, kAnnotationFaceSize));
  return log;
}

AnnotationFont AnnotationFontOf(const gdi::LogFont& log) {
  AnnotationFont f{};
  f.height = log.height;
  f.width = log.width;
  f.escapement = log.escapement;
  f.orientation = log.orientation;
  f.weight = log.weight;
  f.italic = log.italic;
  f.underline = log.underline;
  f.strikeOut = log.strikeOut;
  f.charSet = log.charSet;
  f.outPrecision = log.outPrecision;
  f.clipPrecision = log.clipPrecision;
  f.quality = log.quality;
  f.pitchAndFamily = log.pitchAndFamily;
  // At most size - 1 characters are copied into a zeroed record, so the name stays terminated; a
  // longer one is cut.
  std::strncpy(f.faceName, log.faceName.c_str(), kAnnotationFaceSize - 1);
  return f;
}

// The OpenGL paint draws the layer only in front of the molecule, so with
// OpenGL rendering on the layer is in front whatever the switch says.
bool IsAnnotationLayerInFront() { return AnnotationsState().inFront != 0 || IsOpenGlRendering(); }
bool IsAnnotationLayerHidden() { return AnnotationsState().hidden != 0; }

void DrawAnnotationsGdi(gdi::Dc& dc) {
  if (AnnotationsState().hidden != 0) return;
  gdi::SetBkColor(dc, ColorIndexToRgb(GetBackgroundColor()));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  // Only a raster display counts as the screen and refreshes the remembered text heights; a
  // printer reads them instead.
  const bool screen = gdi::GetDeviceCaps(dc, gdi::TECHNOLOGY) == gdi::DT_RASDISPLAY;
  const int dpi = gdi::GetDeviceCaps(dc, gdi::LOGPIXELSY);
  const uint32_t selection = SelectionRgb();
  size_t k = 0;
  for (AnnotationNode* a : ListAnnotations()) {
    const MappedPoints p = Map(a);
    if (!IsText(a)) {
      DrawShapeGdi(dc, a, p, selection);
      continue;
    }
    // The height is written into the node itself, so after printing it holds the printer's height
    // until the next screen paint sets it again.
    a->font.height = TextHeightFor(a, k, screen, dpi);
    DrawTextGdi(dc, a, p, selection);
    // Shapes do not advance `k`; the slots in fontHeights belong to texts alone, here and in
    // DrawAnnotationsGl.
    ++k;
  }
}

void DrawAnnotationsGl() {
  if (AnnotationsState().hidden != 0) return;
  const uint32_t selection = SelectionRgb();
  size_t k = 0;
  for (AnnotationNode* a : ListAnnotations()) {
    const MappedPoints p = Map(a);
    if (!IsText(a)) {
      DrawAnnotationGl(a, p, selection);
      continue;
    }
    // Always treated as a screen paint, so a print after OpenGL rendering scales from the heights
    // stored here.
    a->font.height = TextHeightFor(a, k, true, kAnnotationDpi);
    DrawTextGl(a, p, selection);
    ++k;
  }
}

void SetAnnotationFilled(bool filled) {
  // The flag is held twice, as the number behind the item and as the default that new shapes read.
  // Setting it here keeps the two equal.
  AnnotationsState().filled = filled ? 1 : 0;
  GetAnnotationDefaults().filled = filled;
}

void SetHideAnnotations(int32_t value) {
  // Any nonzero value is stored as 1, and listeners hear only of a real change. The view is
  // repainted in either case.
  if ((value != 0) != (AnnotationsState().hidden != 0)) {
    AnnotationsState().hidden = value != 0 ? 1 : 0;
    NotifyStateVariableChanged(kItemAnnotationLayerHidden);
  }
  InvalidateView();
  RequestRedraw();
}

void SetAnnotationColorText(const char* text) {
  int red = 0, green = 0, blue = 0;
  // Three numbers are needed, otherwise the shape colour stays as it was, though the text is still
  // stored and announced. Each part keeps its low 8 bits, with red lowest: "255 128 0" gives
  // 0x0080FF.
  if (std::sscanf(text, "%d %d %d", &red, &green, &blue) == 3)
    GetAnnotationDefaults().shapeColour = static_cast<uint32_t>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
  // The caller may pass the state's own buffer, and snprintf must not copy a buffer onto itself.
  // Longer texts are cut to 31 characters.
  if (text != AnnotationsState().colorText) std::snprintf(AnnotationsState().colorText, sizeof AnnotationsState().colorText, "%s", text);
  NotifyStateVariableChanged(kItemAnnotationColor);
}

void CreateAnnotationFont() {
  AnnotationState& s = AnnotationsState();
  s.logFont = gdi::LogFont{};
  // -16 is what HeightForPoints gives for 12 points at 96 dpi.
  s.logFont.height = -16;
  s.logFont.weight = gdi::FW_NORMAL;
  s.logFont.faceName = "DejaVu Sans";
  // Besides the font, this call puts the print mapping back to the identity and resets the
  // centring and gravity choices, so it discards what the user set for those two.
  s.printMapping = AnnotationPrintMapping{};
  s.centreText = false;
  s.gravity = true;
}

void RegisterAnnotations() {
  AnnotationState& s = AnnotationsState();
  // One byte of the buffer is held back for the terminating zero, leaving 31 characters.
  RegisterStringVariable(kItemAnnotationColor, s.colorText, static_cast<int32_t>(sizeof s.colorText) - 1,
                         kAnnotationItemFlags, ColorChanged);
  // The item takes its starting value from the defaults of new shapes, so the two agree from the
  // beginning.
  s.filled = GetAnnotationDefaults().filled ? 1 : 0;
  RegisterBooleanVariable(kItemAnnotationFilled, &s.filled, kAnnotationItemFlags, FilledChanged);
  RegisterBooleanVariable(kItemAnnotationLayerHidden, &s.hidden, kAnnotationItemFlags, HiddenChanged);
  RegisterBooleanVariable(kItemAnnotationLayerInFront, &s.inFront, kAnnotationItemFlags);
  class AnnotationSettingsOwner : public SettingsOwner {
   public:
    void Collect(SettingsRecord& record) override { CollectSettings(record); }
    void Apply(const SettingsRecord& record, bool fromSnapshot) override { ApplySettings(record, fromSnapshot); }
  };
  // Static because AddSettingsOwner is given its address, which has to stay valid after this
  // function returns.
  static AnnotationSettingsOwner owner;
  AddSettingsOwner(&owner);
  constexpr MenuBarMenu kAnnotations = MenuBarMenu::Annotations;
  // Selecting next or previous and moving start from the first selected annotation, so these
  // commands are offered only when exactly one is selected.
  auto one = [] { return CountSelectedAnnotations() == 1; };
  RegisterMenuCommand(
      {.id = kMenuAnnotationsOptions, .caption = "&Options...", .place = {kAnnotations, 0, 0}, .handler = AnnotationMenuCommand});
  RegisterMenuCommand(
      {.id = kMenuAnnotationsSymbols, .caption = "&Symbols...", .place = {kAnnotations, 0, 1}, .handler = AnnotationMenuCommand});
  RegisterMenuCommand(
      {.id = kMenuAnnotationsColor, .caption = "&Color...", .place = {kAnnotations, 0, 2}, .handler = AnnotationMenuCommand});
  // Edit Text needs one selected text; moving and stepping need one selected annotation.
  RegisterMenuCommand({.id = kMenuAnnotationsEditText,
                       .caption = "&Edit Text...",
                       .place = {kAnnotations, 0, 3},
                       .handler = AnnotationMenuCommand,
                       .enabled = [] { return CountSelectedAnnotations() == 1 && SelectedKind() == 0; }});
  RegisterMenuCommand({.id = kMenuAnnotationsSelectAll,
                       .caption = "Select &All",
                       .place = {kAnnotations, 1, 0},
                       .handler = AnnotationMenuCommand});
  RegisterMenuCommand({.id = kMenuAnnotationsSelectNext,
                       .caption = "Select &Next\tCtrl+K",
                       .place = {kAnnotations, 1, 1},
                       .handler = AnnotationMenuCommand,
                       .enabled = one});
  RegisterMenuCommand({.id = kMenuAnnotationsSelectPrevious,
                       .caption = "Select &Previous\tCtrl+L",
                       .place = {kAnnotations, 1, 2},
                       .handler = AnnotationMenuCommand,
                       .enabled = one});
  RegisterMenuCommand({.id = kMenuAnnotationsMoveForward,
                       .caption = "Move &Forward\tCtrl+F",
                       .place = {kAnnotations, 2, 0},
                       .handler = AnnotationMenuCommand,
                       .enabled = one});
  RegisterMenuCommand({.id = kMenuAnnotationsMoveBackward,
                       .caption = "Move &Backward\tCtrl+B",
                       .place = {kAnnotations, 2, 1},
                       .handler = AnnotationMenuCommand,
                       .enabled = one});
  RegisterMenuCommand(
      {.id = kMenuAnnotationsDelete, .caption = "&Delete\tCtrl+D", .place = {kAnnotations, 2, 2}, .handler = AnnotationMenuCommand});
  RegisterAnnotationDialogs();
  CreateAnnotationFont();
}

void ResetAnnotations() {
  // Assigns into the existing object, so the addresses given to the registered items stay valid.
  // The dialog font becomes a default LogFont; the one for the text dialogs is set by
  // CreateAnnotationFont.
  AnnotationsState() = AnnotationState{};
  ResetAnnotationTools();
}

}  // namespace view
