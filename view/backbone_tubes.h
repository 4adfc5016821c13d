// Backbone curves: the uniform cubic B-spline sampled five points per span
// into the current backbone path, and the tubes (GLE poly-cylinders) drawn
// along tube paths.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/vector_math.h"
#include "view/backbone.h"
#include "view/view_namespace.h"

namespace view {

// One coordinate of the uniform cubic B-spline segment at t (0 to 1).
double EvaluateUniformBSpline(double t, double c0, double c1, double c2, double c3);
// Appends the segment's points at t = 0, 0.25, 0.5, 0.75 and 1 to the
// current path; nothing without one.
void AppendSplineSpan(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3);
// The clamped curve through m = knotCount - order control points: m + 1
// spans, 5 m + 5 points, from the first control point to the last.
void SampleSplineThroughPoints(int32_t knotCount, const Vector3* points, int32_t order);
// The same over control points `strideBytes` apart (one strand of a
// row-major array of Vector3).
void SampleSplineThroughStridedPoints(int32_t strideBytes, int32_t knotCount, const Vector3* first, int32_t order);

// The tube of one chain: its centres sampled into a new tube path, which is
// drawn at once (OpenGL) and dropped again.
void DrawChainTube(const BackboneChain& chain);

// The tube's radius: 0.3 x the Random Coil Radius factor.
double TubeRadius();
// The residue whose colour point `index` of a tube path takes, as an index
// into the path's residues.
int32_t TubePointResidueIndex(int32_t index, int32_t residueCount);
// The RGB of every point of a tube path (the residue's colour row, colour 127
// taking the random-coil colour).
std::vector<std::array<float, 3>> TubePointColours(const BackbonePath& path);
// The points a tube is extruded along: the path without repeated points.
std::vector<Vector3> TubeSpine(const BackbonePath& path);
// Draws every path of the list as a tube (OpenGL).
void DrawBackboneTubes();

}  // namespace view
