// Atom and bond drawing primitives of the software scene.
#include <algorithm>
#include <cmath>

#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_primitives.h"
#include "softrender/soft_rounding.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// Draws atoms, bonds and the periodic box onto a device context, from atoms whose pixel positions
// and radii are already projected. A typical primitive picks a colour, selects a pen or brush and
// draws, while a Keep guard puts the previous objects back. DrawBondSoft chooses the bond colours,
// splits multiple bonds into parallel DrawBondLine calls and adds selection marks, with an atom
// flag to stop it repeating a mark. The box takes two passes that share static edge flags, so the
// back pass must run before the front one.
constexpr int kBoxEdges = 12;
// Corners 0-3 and 4-7 form two rings, and edges 4, 9, 10 and 11 join corner i to corner i + 4.
// Entry e here pairs with entry e of kBoxEnd, so the two tables must change together.
constexpr int kBoxStart[kBoxEdges] = {0, 1, 2, 3, 0, 4, 5, 6, 7, 1, 2, 3};
constexpr int kBoxEnd[kBoxEdges] = {1, 2, 3, 0, 4, 5, 6, 7, 4, 5, 6, 7};
constexpr int kMaxStripPoints = 128;

// The flags outlive the call because the front pass has to know which edges the back pass already
// drew.
bool& BoxEdgeDrawn(int edge) {
  static bool drawn[kBoxEdges] = {};
  return drawn[edge];
}

int32_t Background() { return GetRenderingSettings().backgroundColor; }
int32_t SelectionColour() { return GetRenderingSettings().selectionColor; }

gdi::BrushHandle SolidBrush(uint32_t color) {
  gdi::BrushHandle brush = gdi::CreateSolidBrush(color);
  if (!brush) RaiseError(kErrResources);
  return brush;
}

gdi::PenHandle MakePen(int style, int width, uint32_t color) {
  gdi::PenHandle pen = gdi::CreatePen(style, width, color);
  if (!pen) RaiseError(kErrResources);
  return pen;
}

// Puts back the pen and brush a primitive found selected.
class Keep {
 public:
  // Records what is selected at this moment, so a primitive must build its Keep before its first
  // SelectObject.
  explicit Keep(gdi::Dc& dc)
      : dc_(dc),
        pen_(gdi::GetCurrentObject(dc, gdi::ObjectKind::Pen)),
        brush_(gdi::GetCurrentObject(dc, gdi::ObjectKind::Brush)) {}
  ~Keep() {
    if (pen_) gdi::SelectObject(dc_, pen_);
    if (brush_) gdi::SelectObject(dc_, brush_);
  }
  // A copy would restore the same objects a second time, possibly over a later selection.
  Keep(const Keep&) = delete;
  Keep& operator=(const Keep&) = delete;

 private:
  gdi::Dc& dc_;
  gdi::GdiHandle pen_;
  gdi::GdiHandle brush_;
};

void Line(gdi::Dc& dc, gdi::Point a, gdi::Point b) {
  gdi::MoveToEx(dc, a.x, a.y, nullptr);
  gdi::LineTo(dc, b.x, b.y);
}

// An ellipse drawn only when its box meets the view rectangle.
void EllipseInView(gdi::Dc& dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const SoftSceneContext* ctx = GetSoftScene();
  const int32_t* r = ctx->viewRect;
  // An empty view rectangle switches the test off, and the ellipse is then drawn wherever it lies.
  if (r[2] > r[0] && r[3] > r[1] && (right < r[0] || left > r[2] || bottom < r[1] || top > r[3])) return;
  gdi::Ellipse(dc, left, top, right, bottom);
}

int32_t ElementColour(const AtomNode* node) {
  const ElementRecord* row = GetElementRecord(node->element);
  return row != nullptr ? row->colour : 7;
}

// The selection mark of an atom: thick in its own colour without a
// selection colour, else thin in the selection colour.
void DrawSelectionMark(gdi::Dc& dc, const SoftAtom& atom) {
  Keep keep(dc);
  const int32_t selection = SelectionColour();
  gdi::SelectObject(dc, selection == -1 ? MakePen(gdi::PS_SOLID, 3, MapColorIndex(GetAtomColour(atom.node, true), Background()))
                                        : MakePen(gdi::PS_SOLID, 1, MapColorIndex(selection, Background())));
  gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
  const LabelMarkSizes marks = SoftViewStateRole()->LabelMarks();
  EllipseInView(dc, atom.pixelX - marks.selectionX, atom.pixelY - marks.selectionY, atom.pixelX + marks.selectionX,
                atom.pixelY + marks.selectionY);
}

bool IsSelected(const AtomNode* node) { return (node->flags & kAtomSelected) != 0; }

// Skips null slots and stops at kMaxNeighbours even if the stored count is larger.
bool AnyNeighbourSelected(const AtomNode* node) {
  for (int k = 0; k < node->neighbourCount && k < kMaxNeighbours; ++k)
    if (node->neighbours[k] != nullptr && IsSelected(node->neighbours[k])) return true;
  return false;
}

// Marks a selected atom that has no selected neighbour; with one, the bond between the two shows
// the selection instead. The flag keeps an atom with several bonds from being marked once for
// each.
void MaybeMarkSelected(gdi::Dc& dc, SoftAtom& atom) {
  if (!IsSelected(atom.node) || (atom.flags & kSoftSelectionMarkDrawn) != 0 || AnyNeighbourSelected(atom.node))
    return;
  DrawSelectionMark(dc, atom);
  atom.flags |= kSoftSelectionMarkDrawn;
}

gdi::Point Shifted(gdi::Point p, int32_t dx, int32_t dy) { return {p.x + dx, p.y + dy}; }

}  // namespace

// Only the brush is set here, so the rim is drawn with whatever pen the caller has selected.
void FillDisk(gdi::Dc& dc, const SoftAtom& atom, double radius, uint32_t color) {
  Keep keep(dc);
  gdi::SelectObject(dc, SolidBrush(color));
  const int32_t r = RoundHalfAway(radius);
  gdi::Ellipse(dc, atom.pixelX - r, atom.pixelY - r, atom.pixelX + r, atom.pixelY + r);
}

void DrawAtomDisk(gdi::Dc& dc, const SoftAtom& atom) {
  Keep keep(dc);
  const int32_t c = GetAtomColour(atom.node, true);
  if (c == 0)
    gdi::SelectObject(dc, MakePen(gdi::PS_SOLID, 1, MapColorIndex(0, 0)));
  else
    gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
  gdi::SelectObject(dc, SolidBrush(ColorIndexToRgb(c)));
  const int32_t r = atom.pixelRadius;
  // GDI leaves out the right and bottom edges of the box, hence the + 1: with r = 3 the disk spans
  // pixelX - 3 to pixelX + 3 and stays centred on the atom.
  gdi::Ellipse(dc, atom.pixelX - r, atom.pixelY - r, atom.pixelX + r + 1, atom.pixelY + r + 1);
}

// Paints the bands in ramp order, each over the last, so the ramp has to run from the rim inwards
// for the earlier bands to stay visible. The null pen keeps outlines from separating the bands.
void DrawShadedDisk(gdi::Dc& dc, const SoftAtom& atom, int bands) {
  Keep keep(dc);
  gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN));
  const int32_t colour = GetAtomColour(atom.node, true);
  const ShadingState& shading = GetShadingState();
  for (int i = 0; i < std::min(bands, kMaxShadingBands); ++i) {
    gdi::SelectObject(dc, SolidBrush(GetShadingBandColor(i, colour)));
    const int32_t r = RoundHalfAway(shading.ramp[i].radiusFraction * atom.screenRadius);
    gdi::Ellipse(dc, atom.pixelX - r, atom.pixelY - r, atom.pixelX + r + 1, atom.pixelY + r + 1);
  }
}

void DrawIsolatedAtomMark(gdi::Dc& dc, const SoftAtom& atom) {
  Keep keep(dc);
  // A configured stick width of 0 still gives a one-pixel mark.
  const int width = std::max(1, GetRenderingSettings().stickPixelWidth);
  gdi::SelectObject(dc, MakePen(gdi::PS_SOLID, width, MapColorIndex(ElementColour(atom.node), Background())));
  gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
  const LabelMarkSizes marks = SoftViewStateRole()->LabelMarks();
  EllipseInView(dc, atom.pixelX - marks.atomX, atom.pixelY - marks.atomY, atom.pixelX + marks.atomX,
                atom.pixelY + marks.atomY);
  if (IsSelected(atom.node)) DrawSelectionMark(dc, atom);
}

void FillPolygonSolid(gdi::Dc& dc, const gdi::Point* points, int count, uint32_t color) {
  Keep keep(dc);
  gdi::SelectObject(dc, SolidBrush(color));
  gdi::Polygon(dc, points, count);
}

// Searches only the list of a, by table index, and gives 0 when b is not among its neighbours.
int GetBondOrderSoft(const SoftAtom& a, const SoftAtom& b) {
  for (int k = 0; k < a.neighbourCount; ++k)
    if (a.neighbours[k] == b.index) return a.bondOrders[k];
  return 0;
}

// Compares unprojected positions with the scaled radii that ProjectSoftAtoms sets, so that must
// have run first. Spheres that just touch do not count as overlapping.
int SpheresOverlap(const SoftAtom& a, const SoftAtom& b) {
  return Distance(a.position, b.position) < a.scaledRadius + b.scaledRadius ? 1 : 0;
}

// Both ends are included: from 2 to 5 copies four points and returns 4. An empty range copies
// nothing and returns 0, so callers can append at dst plus the returned count.
int CopyPointRange(gdi::Point* dst, const gdi::Point* src, int from, int to) {
  if (to < from) return 0;
  std::copy(src + from, src + to + 1, dst);
  return to - from + 1;
}

void DrawBondLine(gdi::Dc& dc, gdi::Point p, gdi::Point q, uint32_t colorP, uint32_t colorQ, int dotted,
                  int selected) {
  Keep keep(dc);
  const int style = dotted != 0 ? gdi::PS_DOT : gdi::PS_SOLID;
  // GDI draws dotted pens only at width 1, so the stick width applies to solid lines alone.
  const int width = dotted != 0 ? 1 : std::max(1, GetRenderingSettings().stickPixelWidth);
  const int32_t selection = SelectionColour();
  auto penFor = [&](uint32_t color) {
    // Without a selection colour, a selected bond shows by thickness instead, and this solid pen
    // also overrides the dotted style.
    if (selected != 0 && selection == -1) return MakePen(gdi::PS_SOLID, 3, color);
    return MakePen(style, width, selected != 0 ? ColorIndexToRgb(selection) : color);
  };
  gdi::SelectObject(dc, penFor(colorP));
  if (colorP == colorQ) {
    Line(dc, p, q);
    return;
  }
  // Both halves share this one rounded midpoint, so they meet exactly.
  const gdi::Point middle{(p.x + q.x) >> 1, (p.y + q.y) >> 1};
  Line(dc, p, middle);
  gdi::SelectObject(dc, penFor(colorQ));
  Line(dc, middle, q);
}

// Draws one bond between two projected atoms. If both ends are selected the lines themselves show
// it; otherwise each end may get its own mark after the lines, on top of them.
void DrawBondSoft(gdi::Dc& dc, SoftSceneContext* ctx, SoftAtom* /*atoms*/, SoftAtom& a, SoftAtom& b) {
  const int order = GetBondOrderSoft(a, b);
  const bool selected = IsSelected(a.node) && IsSelected(b.node);
  // With no selection colour, a selected bond becomes a single three-pixel line, even if its order
  // is 2 or more.
  const bool thick = selected && SelectionColour() == -1;
  const int32_t background = Background();
  uint32_t colorA = 0, colorB = 0;
  // Colour is settled in this order: the own colour of atom a for the whole bond, then the global
  // atom colour, then the element colour of each end, which gives a two-colour line.
  const uint32_t ownColour = a.node->point.colourWord & kColourIndexMask;
  if (ownColour != kColourByElement) {
    colorA = colorB = MapColorIndex(static_cast<int32_t>(ownColour), background);
  } else if (GetRenderingSettings().atomColor != -1) {
    colorA = colorB = MapColorIndex(GetRenderingSettings().atomColor, background);
  } else {
    colorA = MapColorIndex(ElementColour(a.node), background);
    colorB = MapColorIndex(ElementColour(b.node), background);
  }
  gdi::Point p{a.pixelX, a.pixelY}, q{b.pixelX, b.pixelY};
  if (a.node->element != 0 && b.node->element != 0) {
    if (!thick && ctx->showMultipleBonds != 0 && order >= 2) {
      // Always measuring from the higher index to the lower keeps the offset on the same side,
      // whichever way round the caller passes the atoms.
      const SoftAtom& from = a.index > b.index ? a : b;
      const SoftAtom& to = a.index > b.index ? b : a;
      int32_t ox = 0, oy = 0;
      SoftViewDrawingRole()->MultipleBondOffset(to.pixelX - from.pixelX, to.pixelY - from.pixelY, &ox, &oy);
      if (order == kBondDouble) {
        // Moves the first line back by half the offset and the second forward by the rest, so the
        // pair straddles the axis: ox = 5 gives shifts of -2 and +3, still 5 apart.
        p = Shifted(p, -(ox >> 1), -(oy >> 1));
        q = Shifted(q, -(ox >> 1), -(oy >> 1));
        DrawBondLine(dc, p, q, colorA, colorB, 0, selected);
        DrawBondLine(dc, Shifted(p, ox, oy), Shifted(q, ox, oy), colorA, colorB, 0, selected);
      } else if (order == kBondAromatic) {
        // The solid line stays on the axis and the dotted one lies a full offset to the side.
        DrawBondLine(dc, p, q, colorA, colorB, 0, selected);
        DrawBondLine(dc, Shifted(p, ox, oy), Shifted(q, ox, oy), colorA, colorB, 1, selected);
      } else {
        for (int i = 0; i < order; ++i) {
          // Fans the lines out from the axis in alternating steps: order 3 gives k = 0, 1, -1.
          const int32_t k = i == 0 ? 0 : (i % 2 == 1 ? (i + 1) / 2 : -(i / 2));
          DrawBondLine(dc, Shifted(p, k * ox, k * oy), Shifted(q, k * ox, k * oy), colorA, colorB, 0, selected);
        }
      }
    } else {
      DrawBondLine(dc, p, q, colorA, colorB, 0, selected);
    }
  } else {
    int32_t pa = GetAtomColour(a.node, true), pb = GetAtomColour(b.node, true);
    // With a non-zero stick width, indices below 16 move up by 48, so 7 becomes 55; higher indices
    // stay as they are.
    if (GetRenderingSettings().stickPixelWidth != 0) {
      if (pa < 16) pa += 48;
      if (pb < 16) pb += 48;
    }
    const gdi::Point middle{(p.x + q.x) >> 1, (p.y + q.y) >> 1};
    ResetPenStack();
    PushPen(dc, pa);
    Line(dc, p, middle);
    PopPen(dc);
    PushPen(dc, pb);
    Line(dc, q, middle);
    PopPen(dc);
  }
  if (!selected) {
    MaybeMarkSelected(dc, a);
    MaybeMarkSelected(dc, b);
  }
}

// Brightness falls from full at x = 0 to ambient at x = 1. Without dimming or highlight, a channel
// of 255 stays 255 at x = 0 and drops to about 76 at x = 1. Dimming narrows the range to
// 0.39-0.78, and only for colours with all three channels non-zero.
uint32_t ComputeShadedColor(double x, int red, int green, int blue, int dim, int specular) {
  const bool dimmed = dim != 0 && red != 0 && green != 0 && blue != 0;
  const double ambient = dimmed ? 0.39 : 0.3;
  const double full = dimmed ? 0.78 : 1.0;
  // The 16th power keeps the highlight tight: s is 1 at x = 0 but only about 0.000015 at x = 0.5.
  // The limit near the square root of one half stops the term from rising again towards x = 1.
  const double s = specular != 0 && x < 0.707107 ? std::pow(std::fabs(1.0 - 2.0 * x * x), 16) : 0.0;
  const double intensity = ambient + (full - ambient) * (std::fabs(1.0 - x * x) + s);
  auto channel = [&](int c) {
    // A zero channel takes the highlight alone, so pure red turns white at x = 0 instead of
    // staying red. The clamp is needed because intensity can reach 1.7 there.
    const int32_t v = c != 0 ? TruncateHeld(c * intensity) : TruncateHeld(s * 256.0);
    return static_cast<uint32_t>(std::clamp(v, 0, 255));
  };
  uint32_t color = channel(red) | (channel(green) << 8) | (channel(blue) << 16);
  if (IsDrawingOnPalette()) color |= kPaletteRelativeFlag;
  return color;
}

// Fills the area between two outlines with nested polygons, each dropping one point at both ends
// and painted over the wider one before. For n = 6 there are three, shaded at x = 1, 0.5 and 0, so
// the middle is brightest. Each polygon runs along a and then along b, so b must start near the
// end of a for the outline not to cross itself.
void FillShadedStrips(gdi::Dc& dc, const gdi::Point* a, const gdi::Point* b, int n, uint32_t color) {
  n = std::min(n, kMaxStripPoints);
  Keep keep(dc);
  gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN));
  const int h = n / 2;
  // These values serve a single strip, which is then drawn at full brightness; they also avoid
  // dividing by h - 1 = 0.
  double step = 1.0, t = 1.0;
  if (h > 1) {
    step = 1.0 / (h - 1);
    t = 0.0;
  }
  const int red = static_cast<int>(color & 0xFF), green = static_cast<int>((color >> 8) & 0xFF),
            blue = static_cast<int>((color >> 16) & 0xFF);
  gdi::Point polygon[2 * kMaxStripPoints];
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    const int count = CopyPointRange(polygon, a, i, j);
    CopyPointRange(polygon + count, b, i, j);
    gdi::SelectObject(dc, SolidBrush(ComputeShadedColor(1.0 - t, red, green, blue, 0, 0)));
    gdi::Polygon(dc, polygon, 2 * count);
    t += step;
  }
}

// The back pass projects the corners, clears the flags and draws each unclipped edge with at least
// one end at or beyond the mean depth. The front pass draws what is left and relies on those
// projected corners. With four corners at depth 10 and four at 20 the mean is 15, so only the
// edges between two corners at 10 wait.
void DrawBoxEdgesSoft(gdi::Dc& dc, int backPass) {
  ProjectedPoint* corners = SoftViewStateRole()->PeriodicBoxCorners();
  if (corners == nullptr) return;
  auto draw = [&](int e) {
    const ProjectedPoint& p = corners[kBoxStart[e]];
    const ProjectedPoint& q = corners[kBoxEnd[e]];
    PushPen(dc, 2);
    Line(dc, {RoundToDevice(p.screenX), RoundToDevice(p.screenY)}, {RoundToDevice(q.screenX), RoundToDevice(q.screenY)});
    PopPen(dc);
    BoxEdgeDrawn(e) = true;
  };
  if (backPass != 0) {
    // Summed in 64 bits so that eight large depths cannot overflow.
    int64_t sum = 0;
    for (int i = 0; i < 8; ++i) {
      ProjectIfNeeded(&corners[i]);
      sum += corners[i].depth;
    }
    const int64_t mean = sum / 8;
    for (int e = 0; e < kBoxEdges; ++e) {
      BoxEdgeDrawn(e) = false;
      const ProjectedPoint& p = corners[kBoxStart[e]];
      const ProjectedPoint& q = corners[kBoxEnd[e]];
      if (p.depth < mean && q.depth < mean) continue;
      if (IsPointClipped(p) || IsPointClipped(q)) continue;
      draw(e);
    }
    return;
  }
  for (int e = 0; e < kBoxEdges; ++e) {
    if (BoxEdgeDrawn(e)) continue;
    if (IsPointClipped(corners[kBoxStart[e]]) || IsPointClipped(corners[kBoxEnd[e]])) continue;
    draw(e);
  }
}

}  // namespace softrender
