/*
 * Draws the wedge mark of a bond, through OpenGL in model coordinates or through a device context
 * in screen pixels. Both routes first ask FindChiralityMark under the current screen projection;
 * it tells which atom is the centre, whether the wedge is solid and whether it agrees with the
 * structure, and without a mark they draw nothing. Each half of the bond then gets its own colour,
 * and the disagreement text goes on last, over the finished mark.
 */
#include "view/chirality_mark_drawing.h"

#include <cmath>

#include "building/chirality_marks.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "platform/gdi/dc.h"
#include "softrender/pen_palette.h"
#include "view/display_state.h"
#include "view/gl_lines.h"
#include "view/gl_molecule_pass.h"
#include "view/gl_primitives.h"

namespace view {

namespace gdi = platform::gdi;

namespace {

// The blanks matter on a device context: the text is drawn opaque, so they clear a margin on both
// sides of the sign.
constexpr const char* kDisagreeText = " ! ";

Vector3 MarkPositionOf(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

Vector3 LerpPoint(const Vector3& a, const Vector3& b, double t) {
  return AddVectors(a, ScaleVector(SubtractVectors(b, a), t));
}

// The model direction across the bond as the screen shows it.
Vector3 ScreenAcross(const Vector3& from, const Vector3& to) {
  const AffineMatrix& view = GetViewMatrix();
  // The third column of the matrix holds the model direction along which screen depth grows. Its
  // cross product with the bond is perpendicular to both, so the hash lines lie flat in the screen
  // plane.
  const Vector3 depth{view.m[0][2], view.m[1][2], view.m[2][2]};
  return NormalizeVector(CrossProduct(SubtractVectors(to, from), depth));
}

bool BlackAndWhite() { return (GetRenderOutputFlags() & 1) != 0; }

gdi::Point ToPoint(ScreenPoint p) {
  return gdi::Point{static_cast<int32_t>(std::lround(p.x)), static_cast<int32_t>(std::lround(p.y))};
}

// The corner buffer holds four points, so count may be 3 or 4 at most. The pen takes the fill
// colour, otherwise the outline would show in whatever pen the context had selected.
void FillPolygon(gdi::Dc& dc, const ScreenPoint* points, int count, int32_t colour) {
  gdi::Point corners[4];
  for (int i = 0; i < count; ++i) corners[i] = ToPoint(points[i]);
  const uint32_t rgb = ColorIndexToRgb(colour);
  gdi::BrushHandle brush = gdi::CreateSolidBrush(rgb);
  gdi::PenHandle pen = gdi::CreatePen(0, 1, rgb);
  gdi::GdiHandle oldBrush = gdi::SelectObject(dc, brush);
  gdi::GdiHandle oldPen = gdi::SelectObject(dc, pen);
  gdi::Polygon(dc, corners, count);
  if (oldBrush) gdi::SelectObject(dc, oldBrush);
  if (oldPen) gdi::SelectObject(dc, oldPen);
}

void MarkLine(gdi::Dc& dc, ScreenPoint from, ScreenPoint to) {
  const gdi::Point a = ToPoint(from), b = ToPoint(to);
  gdi::MoveToEx(dc, a.x, a.y, nullptr);
  gdi::LineTo(dc, b.x, b.y);
}

}  // namespace

bool HasChiralityMarkOnBond(const AtomNode* a, const AtomNode* b) {
  return IsWedgesShown() && HasChiralityMark(const_cast<AtomNode*>(a), const_cast<AtomNode*>(b));
}

void DrawChiralityMarkGl(const AtomNode* a, const AtomNode* b, int pass) {
  ChiralityMark mark;
  if (!FindChiralityMark(const_cast<AtomNode*>(a), const_cast<AtomNode*>(b), CurrentScreenProjection(), &mark))
    return;
  const BondColorPair colours = GetBondColorPair(mark.centre, mark.reference);
  int32_t centrePen = colours.first, referencePen = colours.second;
  if (BlackAndWhite()) centrePen = referencePen = GetForegroundColor();
  const Vector3 c = MarkPositionOf(mark.centre), r = MarkPositionOf(mark.reference);
  const double length = Distance(c, r);
  const Vector3 middle = LerpPoint(c, r, 0.5);
  if (mark.solid) {
    if (centrePen == referencePen) {
      DrawGlLine(r, c, referencePen, length / 6.0, kLineCone, pass, 1);
    } else {
      DrawGlLine(r, c, referencePen, length / 6.0, kLineFrustum, pass, 1);
      // A cone that starts length / 6 wide has shrunk to length / 12 halfway, so the centre's cone
      // starts at the middle with that width and the slope carries on. For a bond of 1.5 that is
      // 0.25 at the reference and 0.125 at the middle.
      DrawGlLine(middle, c, centrePen, length / 12.0, kLineCone, pass, 1);
    }
  } else {
    const Vector3 across = ScreenAcross(c, r);
    const int lines = 8;
    for (int k = 1; k <= lines; ++k) {
      const double t = static_cast<double>(k) / lines;
      const Vector3 p = LerpPoint(c, r, t);
      const Vector3 half = ScaleVector(across, t * length / 12.0);
      DrawGlLine(SubtractVectors(p, half), AddVectors(p, half), t <= 0.5 ? centrePen : referencePen, 0.0, kLineSolid,
                 pass, 1);
    }
  }
  if (!mark.agrees) DrawGlText(kDisagreeText, middle.x, middle.y, middle.z);
}

void DrawChiralityMarkGdi(gdi::Dc& dc, const AtomNode* a, int32_t colourA, const AtomNode* b, int32_t colourB) {
  ChiralityMark mark;
  if (!FindChiralityMark(const_cast<AtomNode*>(a), const_cast<AtomNode*>(b), CurrentScreenProjection(), &mark))
    return;
  // The caller's colours follow the order a, b, while the mark may have its centre at either end,
  // so they are reassigned here. If b is the centre, the inner half takes colourB.
  int32_t centreColour = mark.centre == a ? colourA : colourB;
  int32_t referenceColour = mark.centre == a ? colourB : colourA;
  if (BlackAndWhite()) centreColour = referenceColour = GetForegroundColor();
  // Reads the stored screen positions, so both atoms must already be projected for the current
  // view.
  const ScreenPoint centre{static_cast<double>(mark.centre->point.screenX),
                           static_cast<double>(mark.centre->point.screenY)};
  const ScreenPoint reference{static_cast<double>(mark.reference->point.screenX),
                              static_cast<double>(mark.reference->point.screenY)};
  const WedgeOutline outline = ComputeWedgeOutline(centre, reference);
  if (mark.solid) {
    FillPolygon(dc, outline.innerTriangle, 3, centreColour);
    FillPolygon(dc, outline.outerQuad, 4, referenceColour);
  } else {
    for (size_t k = 0; k < outline.hashFrom.size(); ++k) {
      PushPen(dc, k < outline.firstOuterHash ? centreColour : referenceColour);
      MarkLine(dc, outline.hashFrom[k], outline.hashTo[k]);
      PopPen(dc);
    }
  }
  if (!mark.agrees) {
    gdi::SetBkMode(dc, gdi::OPAQUE);
    gdi::SetBkColor(dc, ColorIndexToRgb(GetBackgroundColor()));
    gdi::SetTextColor(dc, ColorIndexToRgb(GetForegroundColor()));
    gdi::SetTextAlign(dc, gdi::TA_CENTER | gdi::TA_BASELINE);
    gdi::TextOut(dc, static_cast<int>(std::lround(outline.middle.x)), static_cast<int>(std::lround(outline.middle.y)),
                 kDisagreeText);
  }
}

}  // namespace view
