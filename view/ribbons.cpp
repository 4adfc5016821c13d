// Ribbons, ribbon lines, helix cylinders and tubes of the backbone chains.
#include "view/ribbons.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "softrender/pen_palette.h"
#include "view/backbone_tubes.h"
#include "view/display_state.h"
#include "view/gl_backbone_helpers.h"

namespace view {

namespace {

// Turns the peptide frames of backbone chains into OpenGL surfaces, curves, cylinders and tubes,
// or, with OpenGL off, into sampled paths of ribbon lines. BuildRibbons picks the route for a
// chain: helix cylinders and coil tubes are drawn directly, while the rest pass through
// BuildRibbonShape and then DrawShapeGl or SampleShapeLines. A RibbonShape holds its points row by
// row, one row per frame and rowWidth points per row, and its knot vector must match its row
// count, so a step that adds rows also rebuilds the knots. Sizes and colour switches come from the
// shared backbone settings at the time of the call.
constexpr double kRightAngle = 1.5707963267948966;
// The strands of ribbon lines across the width, as fractions of the half-width.
constexpr double kStrandOffsets[kRibbonLineStrands] = {-1.0, 0.75, 0.5, 0.25, 0.0, -0.25, -0.5, -0.75, 1.0};
// Below this a vector or an angle term counts as zero.
constexpr double kTiny = 1e-9;

// This and the next test rely on the numeric order of the style constants. A style inserted
// between the two bounds would gain an arrowhead here without further change.
bool IsArrowStyle(int32_t style) { return style >= kRibbonThin && style <= kRibbonSheetMinus; }
bool IsThickStyle(int32_t style) { return style >= kRibbonThick && style <= kRibbonSheetMinus; }

// The residue is dereferenced unchecked, so a frame whose colour is read must have one.
int32_t ColourByteOf(const ResidueNode* residue) {
  return static_cast<int32_t>(residue->point.colourWord & kColourIndexMask);
}

// An index outside the table takes the fallback, and the clamp then keeps even an out-of-range
// fallback inside the table. Alpha is fixed at opaque.
std::array<float, 4> ColourRowOf(int32_t colour, int32_t fallback) {
  if (colour < 0 || colour >= kGlColorCount) colour = fallback;
  colour = std::clamp(colour, 0, kGlColorCount - 1);
  const float* c = GetGlColorTable()[colour];
  return {c[0], c[1], c[2], 1.0f};
}

Vector3 Negated(const Vector3& v) { return ScaleVector(v, -1.0); }

bool IsZero(const Vector3& v) { return VectorLength(v) < kTiny; }

std::vector<float> ToFloats(const std::vector<Vector3>& points) {
  std::vector<float> out;
  out.reserve(points.size() * 3);
  for (const Vector3& p : points) {
    out.push_back(static_cast<float>(p.x));
    out.push_back(static_cast<float>(p.y));
    out.push_back(static_cast<float>(p.z));
  }
  return out;
}

std::vector<float> ToFloats(const std::vector<std::array<float, 4>>& colours) {
  std::vector<float> out;
  out.reserve(colours.size() * 4);
  for (const auto& c : colours) out.insert(out.end(), c.begin(), c.end());
  return out;
}

std::vector<float> ToFloats(const std::vector<double>& values) { return {values.begin(), values.end()}; }

// One NURBS surface over `rows` x `width` points (row-major), colours
// alongside when there are any.
void DrawSurface(std::vector<float> uKnots, int32_t uOrder, const std::vector<Vector3>& points,
                 const std::vector<std::array<float, 4>>& colours, int32_t width) {
  // These float copies own the memory whose pointers go into the call below, so they have to
  // outlive it.
  std::vector<float> control = ToFloats(points);
  std::vector<float> colour = ToFloats(colours);
  // Four knots at order 2 describe exactly two control points, so the surface runs straight from
  // one edge to the other. The callers therefore all pass a width of 2.
  float vKnots[4] = {0, 0, 1, 1};
  const int32_t bytes = static_cast<int32_t>(sizeof(float));
  // Strides are in bytes: with a width of 2 and four-byte floats, 24 from row to row and 12 from
  // point to point. Without colours a null pointer goes in their place.
  DrawNurbsSurface(static_cast<int32_t>(uKnots.size()), uKnots.data(), 4, vKnots, width * 3 * bytes, 3 * bytes,
                   control.data(), colour.empty() ? nullptr : colour.data(), uOrder, 2, GL_MAP2_VERTEX_3);
}

// The points (and colours) of edge `edge` of every row, top then bottom: a
// side wall of a thick ribbon.
void DrawSideWall(const RibbonShape& shape, int32_t edge) {
  std::vector<Vector3> points;
  std::vector<std::array<float, 4>> colours;
  for (int32_t r = 0; r < shape.rows; ++r) {
    // Row-major index: with two points per row, row 3 and edge 1 give point 7.
    const size_t i = static_cast<size_t>(r * shape.rowWidth + edge);
    points.push_back(shape.top[i]);
    points.push_back(shape.bottom[i]);
    if (!shape.colours.empty()) {
      // Top and bottom share one colour row, so the colour is pushed twice to stay in step with
      // the two points.
      colours.push_back(shape.colours[i]);
      colours.push_back(shape.colours[i]);
    }
  }
  DrawSurface(ToFloats(shape.knots), shape.order, points, colours, 2);
}

// The 2 x 2 patch closing a thick ribbon at row `r`.
void DrawEndCap(const RibbonShape& shape, int32_t r) {
  const size_t i = static_cast<size_t>(r * shape.rowWidth);
  const std::vector<Vector3> points = {shape.top[i], shape.top[i + 1], shape.bottom[i], shape.bottom[i + 1]};
  std::vector<std::array<float, 4>> colours;
  if (!shape.colours.empty())
    colours = {shape.colours[i], shape.colours[i + 1], shape.colours[i], shape.colours[i + 1]};
  // The cap is a patch of its own with order 2 both ways, whatever order the ribbon has along its
  // length.
  DrawSurface({0, 0, 1, 1}, 2, points, colours, 2);
}

void DrawShapeGl(const RibbonShape& shape) {
  switch (shape.kind) {
    case RibbonKind::kThin:
      DrawSurface(ToFloats(shape.knots), shape.order, shape.top, shape.colours, shape.rowWidth);
      break;
    case RibbonKind::kThick:
      DrawSurface(ToFloats(shape.knots), shape.order, shape.top, shape.colours, shape.rowWidth);
      DrawSurface(ToFloats(shape.knots), shape.order, shape.bottom, shape.colours, shape.rowWidth);
      DrawEndCap(shape, 0);
      DrawEndCap(shape, shape.rows - 1);
      DrawSideWall(shape, 0);
      DrawSideWall(shape, 1);
      break;
    case RibbonKind::kLines: {
      std::vector<float> knots = ToFloats(shape.knots);
      std::vector<float> control = ToFloats(shape.top);
      // The stride skips a whole row, so a curve picks up one point per row. Strand s starts s * 3
      // floats into the first row.
      const int32_t stride = shape.rowWidth * 3 * static_cast<int32_t>(sizeof(float));
      for (int32_t strand = 0; strand < shape.rowWidth; ++strand)
        DrawNurbsCurve(static_cast<int32_t>(knots.size()), knots.data(), stride, control.data() + strand * 3,
                       shape.order, GL_MAP1_VERTEX_3);
      break;
    }
    // Nothing to draw: BuildRibbons hands coil chains to DrawChainTube before a shape is built.
    case RibbonKind::kTube:
      break;
  }
}

void SampleShapeLines(const RibbonShape& shape) {
  // The points are read in place here, so the stride counts whole Vector3 values, unlike the
  // packed floats of the OpenGL route.
  const int32_t stride = shape.rowWidth * static_cast<int32_t>(sizeof(Vector3));
  for (int32_t strand = 0; strand < shape.rowWidth; ++strand) {
    // Each strand opens its own path before it is sampled, which keeps the strands from running
    // into one another.
    NewBackbonePath(shape.rows);
    SampleSplineThroughStridedPoints(stride, static_cast<int32_t>(shape.knots.size()), shape.top.data() + strand,
                                     shape.order);
  }
}

// The arrowhead: four copies of the last row, all but the new last one
// moved back by `step`, then the base widened and the tip narrowed.
void AddArrowhead(RibbonShape* shape, const Vector3& step) {
  const int32_t w = shape->rowWidth;
  auto grow = [&](std::vector<Vector3>& rows) {
    if (rows.empty()) return;
    for (int rep = 0; rep < 4; ++rep) {
      // Recomputed on each pass, because the row to copy and then move is the newest one. With the
      // last centres at 0 and 4 the step is -2, and the four passes leave four rows at 2 and the
      // tip at 4.
      const size_t last = rows.size() - static_cast<size_t>(w);
      for (int32_t j = 0; j < w; ++j) rows.push_back(rows[last + j]);
      for (int32_t j = 0; j < w; ++j) rows[last + j] = AddVectors(rows[last + j], step);
    }
  };
  grow(shape->top);
  grow(shape->bottom);
  if (!shape->colours.empty()) {
    const size_t last = shape->colours.size() - static_cast<size_t>(w);
    for (int rep = 0; rep < 4; ++rep)
      for (int32_t j = 0; j < w; ++j) shape->colours.push_back(shape->colours[last + j]);
  }
  // The row count must grow before the knots are rebuilt and before n is read below, since both
  // depend on the lengthened shape.
  shape->rows += 4;
  shape->knots = BuildRibbonKnots(shape->rows, shape->order);
  const int32_t n = shape->rows;
  auto shapeRows = [&](std::vector<Vector3>& rows) {
    if (rows.empty()) return;
    Vector3* base = rows.data() + static_cast<size_t>((n - 2) * w);
    const Vector3* tip = rows.data() + static_cast<size_t>((n - 1) * w);
    // The order matters. Row n - 2 is widened to 1.5 and then mixed with a tenth of the tip, still
    // at full width, giving 0.9 * 1.5 + 0.1 = 1.45, the same as row n - 3. Narrowing the tip first
    // would spoil that match. The two copies before these keep the ribbon's width, which makes the
    // shoulder of the arrow abrupt.
    ScaleRowAboutCentre(base, w, 1.5);
    for (int32_t j = 0; j < w; ++j) base[j] = AddVectors(ScaleVector(tip[j], 0.1), ScaleVector(base[j], 0.9));
    ScaleRowAboutCentre(rows.data() + static_cast<size_t>((n - 3) * w), w, 1.45);
    ScaleRowAboutCentre(rows.data() + static_cast<size_t>((n - 1) * w), w, 0.01);
  };
  shapeRows(shape->top);
  shapeRows(shape->bottom);
  shape->arrowhead = true;
  shape->arrowStep = step;
}

}  // namespace

// Repeats the end knots `order` times so the curve starts on the first control point and ends on
// the last. Six rows at order 4 give 0 0 0 0 1 2 3 3 3 3, which is rows + order = 10 knots. The
// order must not exceed the rows; BuildRibbonShape sees to that by taking the smaller of the two.
std::vector<double> BuildRibbonKnots(int32_t rows, int32_t order) {
  std::vector<double> knots;
  if (rows <= 0 || order <= 0) return knots;
  knots.reserve(static_cast<size_t>(rows + order));
  for (int32_t i = 0; i < order; ++i) knots.push_back(0.0);
  for (int32_t i = 1; i <= rows - order; ++i) knots.push_back(i);
  for (int32_t i = 0; i < order; ++i) knots.push_back(rows - order + 1);
  return knots;
}

void ScaleRowAboutCentre(Vector3* row, int32_t width, double factor) {
  if (width < 2) return;
  // The centre is taken from the two outermost points, which is why a row keeps its edges first
  // and last. It is computed before the loop overwrites them.
  const Vector3 mid = ScaleVector(AddVectors(row[0], row[width - 1]), 0.5);
  for (int32_t j = 0; j < width; ++j) row[j] = AddVectors(mid, ScaleVector(SubtractVectors(row[j], mid), factor));
}

RibbonShape BuildRibbonShape(const BackboneChain& chain, bool openGl) {
  const BackboneDrawSettings& settings = GetBackboneDrawSettings();
  const int32_t style = openGl ? chain.style : kRibbonLines;
  const bool arrow = openGl && IsArrowStyle(style);
  const bool thick = openGl && IsThickStyle(style);
  const int32_t n = static_cast<int32_t>(chain.frames.size());
  RibbonShape shape;
  shape.kind = !openGl || style == kRibbonLines ? RibbonKind::kLines
               : style == kRibbonRandomCoil     ? RibbonKind::kTube
               : thick                          ? RibbonKind::kThick
                                                : RibbonKind::kThin;
  // Cubic from four frames on; shorter chains drop to as many as they have, so two frames make a
  // straight piece.
  shape.order = std::min(n, 4);
  shape.knots = BuildRibbonKnots(n, shape.order);
  shape.rows = n;
  shape.rowWidth = shape.kind == RibbonKind::kLines ? kRibbonLineStrands : 2;
  // Leaves before frames[0] is read, which an empty chain does not have. A tube shape returns with
  // knots and a row count but no points.
  if (shape.kind == RibbonKind::kTube || n == 0) return shape;

  const bool coloured = shape.kind == RibbonKind::kThin    ? !settings.defaultColourThinRibbons
                        : shape.kind == RibbonKind::kThick ? !settings.defaultColourThickRibbons
                                                           : false;
  const int32_t fallback = shape.kind == RibbonKind::kThin ? GetBetaTurnColor() : GetBetaSheetColor();
  const double halfWidth = 1.5 * settings.betaSheetWidth;
  const double thickness = settings.betaSheetThickness;

  // A working copy, since the sides and normals are changed below and the chain must stay as it
  // was.
  std::vector<PeptideFrame> frames = chain.frames;
  Vector3 step{0, 0, 0};
  Vector3 previousSide = frames[0].side, previousNormal = frames[0].normal;
  for (int32_t i = 0; i < n; ++i) {
    PeptideFrame& f = frames[static_cast<size_t>(i)];
    // Done one frame early so that the last frame's new side is in place when the loop reaches it.
    // The step leads halfway back from the last centre, and the side is set square to the final
    // direction so the arrowhead points along it. If that direction runs along the normal, the
    // product vanishes and the old side stays.
    if (arrow && n > 2 && i == n - 2) {
      const Vector3 ahead = SubtractVectors(frames[static_cast<size_t>(n - 1)].centre, f.centre);
      step = ScaleVector(ahead, -0.5);
      const Vector3 side = NormalizeVector(CrossProduct(f.normal, ahead));
      if (!IsZero(side)) frames[static_cast<size_t>(n - 1)].side = side;
    }
    Vector3 side = f.side, normal = f.normal;
    if (IsZero(side)) {
      // C, CA and O in a line: the plane of the frame before stands in.
      side = previousSide;
      normal = previousNormal;
    }
    // Sides of neighbouring peptides can point opposite ways, which would twist the ribbon. A side
    // 170 degrees from the one before is reversed and ends up 10 degrees from it. The comparison
    // uses the side already corrected, so one orientation carries down the chain.
    if (AngleBetween(previousSide, side) > kRightAngle) {
      side = Negated(side);
      normal = Negated(normal);
    }
    // The last row borrows the normal of the row before, so it has to be picked before
    // previousNormal is overwritten.
    const Vector3 rowNormal = i == n - 1 && i > 0 ? previousNormal : normal;
    previousSide = side;
    previousNormal = normal;
    f.side = side;
    f.normal = normal;

    const Vector3& c = f.centre;
    if (shape.kind == RibbonKind::kLines) {
      for (double offset : kStrandOffsets) shape.top.push_back(AddVectors(c, ScaleVector(side, offset * halfWidth)));
    } else {
      const Vector3 left = SubtractVectors(c, ScaleVector(side, halfWidth));
      const Vector3 right = AddVectors(c, ScaleVector(side, halfWidth));
      if (thick) {
        // Half the thickness goes each way, so the frame's centre stays midway between the two
        // faces.
        const Vector3 lift = ScaleVector(rowNormal, 0.5 * thickness);
        shape.top.push_back(SubtractVectors(left, lift));
        shape.top.push_back(SubtractVectors(right, lift));
        shape.bottom.push_back(AddVectors(left, lift));
        shape.bottom.push_back(AddVectors(right, lift));
      } else {
        shape.top.push_back(left);
        shape.top.push_back(right);
      }
    }
    if (coloured) {
      const std::array<float, 4> row = ColourRowOf(ColourByteOf(f.residue), fallback);
      for (int32_t j = 0; j < shape.rowWidth; ++j) shape.colours.push_back(row);
    }
  }
  // The last row takes the colour of the row before it. This must precede AddArrowhead, which
  // copies that last row, so that the whole head has one colour.
  if (arrow && n >= 2 && !shape.colours.empty()) {
    const size_t w = static_cast<size_t>(shape.rowWidth), last = static_cast<size_t>(n - 1) * w;
    for (size_t j = 0; j < w; ++j) shape.colours[last + j] = shape.colours[last - w + j];
  }
  if (arrow && n > 2) AddArrowhead(&shape, step);
  return shape;
}

// Estimates the axis point level with p1 from four successive centres. The second differences a
// and b point outward from the axis, and the angle between them is the turn per residue. For
// radius 2 and quarter turns, a has length 4 and the cosine is 0, so the radius is 4 / (2 * 1) =
// 2, and stepping back by it from p1 lands on the axis. An even rise along the helix cancels out.
Vector3 ComputeHelixAxisPoint(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
  const Vector3 a = SubtractVectors(SubtractVectors(ScaleVector(p1, 2.0), p0), p2);
  const Vector3 b = SubtractVectors(SubtractVectors(ScaleVector(p2, 2.0), p1), p3);
  const double la = VectorLength(a), lb = VectorLength(b);
  if (la < kTiny || lb < kTiny) return p1;  // straight: the centres lie on the axis
  const double cosine = DotProduct(a, b) / (la * lb);
  const double bend = 1.0 - cosine;
  // Parallel differences mean no measurable turn, and the division below would blow up.
  if (bend < kTiny) return p1;
  const double radius = std::sqrt(la * lb) / (2.0 * bend);
  return SubtractVectors(p1, ScaleVector(a, radius / la));
}

std::optional<HelixCylinder> BuildHelixCylinder(const BackboneChain& chain) {
  const int32_t n = static_cast<int32_t>(chain.frames.size());
  if (n < 4) return std::nullopt;
  auto centre = [&](int32_t i) { return chain.frames[static_cast<size_t>(i)].centre; };
  HelixCylinder cylinder;
  if (!GetBackboneDrawSettings().defaultColourCylinders) {
    int32_t k1 = 0, k2 = 0;
    cylinder.colours[0] = ColourByteOf(chain.frames[0].residue);
    // Counts residues from 1 and records where the colour changes, up to three bands; later
    // changes are ignored. A change at the very last residue does not open a second band, though
    // it can open a third.
    for (int32_t i = 1; i <= n; ++i) {
      const int32_t colour = ColourByteOf(chain.frames[static_cast<size_t>(i - 1)].residue);
      if (cylinder.bands == 1 && colour != cylinder.colours[0] && i != n) {
        cylinder.bands = 2;
        cylinder.colours[1] = colour;
        k1 = i;
      } else if (cylinder.bands == 2 && colour != cylinder.colours[1]) {
        cylinder.bands = 3;
        cylinder.colours[2] = colour;
        k2 = i;
      }
    }
    // A fraction is the share of residues before the change: in a helix of 10 with a new colour at
    // the fourth, 3 / 10. The first has meaning only from two bands on, the second only with
    // three.
    cylinder.fraction1 = static_cast<double>(k1 - 1) / n;
    cylinder.fraction2 = static_cast<double>(k2 - 1) / n;
  }
  // The two axis points lie beside the second and the third-last centres, short of the ends of the
  // helix. The push therefore lengthens the cylinder both ways: with 10 residues they are six
  // steps apart, and each end gains a seventh of that distance.
  Vector3 start = ComputeHelixAxisPoint(centre(0), centre(1), centre(2), centre(3));
  Vector3 end = ComputeHelixAxisPoint(centre(n - 4), centre(n - 3), centre(n - 2), centre(n - 1));
  const Vector3 push = ScaleVector(SubtractVectors(start, end), 1.0 / (n - 3));
  cylinder.start = AddVectors(start, push);
  cylinder.end = SubtractVectors(end, push);
  return cylinder;
}

void BuildRibbons(const std::vector<BackboneChain>& chains, bool openGl) {
  for (const BackboneChain& chain : chains) {
    if (openGl && chain.style == kRibbonAlphaCylinder) {
      // A helix of fewer than four frames yields no cylinder and is left undrawn; it does not fall
      // back to a ribbon.
      if (std::optional<HelixCylinder> c = BuildHelixCylinder(chain)) {
        DrawColoredCylinder(c->start, c->end, c->bands, c->fraction1, c->fraction2, c->colours[0], c->colours[1],
                            c->colours[2], kHelixCylinderRadius);
        if (GetBackboneDrawSettings().closeHelixCylinders)
          DrawCylinderCaps(c->start, c->end, c->bands, c->fraction1, c->fraction2, c->colours[0], c->colours[1],
                           c->colours[2], kHelixCylinderRadius);
      }
      continue;
    }
    if (openGl && chain.style == kRibbonRandomCoil) {
      DrawChainTube(chain);
      continue;
    }
    // With OpenGL off, chains of every style arrive here and become ribbon lines.
    const RibbonShape shape = BuildRibbonShape(chain, openGl);
    if (openGl)
      DrawShapeGl(shape);
    else
      SampleShapeLines(shape);
  }
}

}  // namespace view
