// Ribbons: the backbone chains drawn in the style of their residues. With
// OpenGL thin or thick ribbons ending in an arrowhead, ribbon lines, helix
// cylinders and random-coil tubes, inside the backbone display list; without
// it nine backbone lines per chain for the GDI drawing. The shapes are built
// as plain geometry first (control rows over a clamped knot vector) and
// drawn from it, so that the geometry can be checked on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/vector_math.h"
#include "view/backbone.h"
#include "view/view_namespace.h"

namespace view {

// The radius of a helix cylinder before the ribbon page's factor.
inline constexpr double kHelixCylinderRadius = 2.0;
// Points across one row of ribbon lines (and of every GDI chain).
inline constexpr int32_t kRibbonLineStrands = 9;

enum class RibbonKind { kThin, kThick, kLines, kTube };

struct RibbonShape {
  RibbonKind kind = RibbonKind::kThin;
  int32_t order = 0;           // spline order k = min(n, 4)
  std::vector<double> knots;   // n + k values (n rows)
  int32_t rowWidth = 2;        // points per row: 2 for ribbons, 9 for lines
  int32_t rows = 0;
  std::vector<Vector3> top;    // rows x rowWidth; the only rows but of thick ribbons
  std::vector<Vector3> bottom; // thick ribbons only
  // RGBA per control point; empty while the shape takes its default colour.
  std::vector<std::array<float, 4>> colours;
  bool arrowhead = false;
  Vector3 arrowStep;           // the step by which the arrow base rows were moved
};

// The clamped knot vector of n rows and order k: k zeros, 1 .. n-k, then k
// copies of n-k+1.
std::vector<double> BuildRibbonKnots(int32_t rows, int32_t order);
// Moves the edge points of a row apart (or together) about their midpoint.
void ScaleRowAboutCentre(Vector3* row, int32_t width, double factor);
// The control rows of a chain in its style (OpenGL), or as lines (GDI), with
// side flips and the arrowhead applied. Not for cylinders.
RibbonShape BuildRibbonShape(const BackboneChain& chain, bool openGl);

// The point on a helix axis next to the second of four consecutive centres;
// that second centre itself when the four are (nearly) collinear.
Vector3 ComputeHelixAxisPoint(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3);

struct HelixCylinder {
  Vector3 start;
  Vector3 end;
  int32_t bands = 1;
  double fraction1 = 0.0;
  double fraction2 = 0.0;
  int32_t colours[3] = {127, 127, 127};
};
// The cylinder of an Alpha Cylinder chain; none below 4 frames.
std::optional<HelixCylinder> BuildHelixCylinder(const BackboneChain& chain);

// Draws (OpenGL) or samples into backbone paths (GDI) every chain.
void BuildRibbons(const std::vector<BackboneChain>& chains, bool openGl);

}  // namespace view
