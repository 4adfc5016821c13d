// Lines of the OpenGL view and the edge set of wire-frame meshes.
//
// DrawGlLine is the one primitive for everything that joins two points:
// bonds, hydrogen bonds, axes, box edges, vectors, arrows and wedges are
// lines, dashed lines, cylinders, dashed cylinders, tube segments, cones or
// truncated cones drawn through it in the colour of a pen index (the 64-pen
// convention: colour index in the low four bits, 16-31 dashed, 32-47 thick,
// 48-63 of the stick width).
//
// The edge set turns a triangle mesh into a display list of line strips in
// which every edge shared by two triangles is drawn once.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "view/view_namespace.h"

namespace view {

// The stipple of dashed lines.
inline constexpr uint16_t kDashedLineStipple = 0xF0F0;
// Dashed cylinders: a segment of this length starts every kDashPeriod.
inline constexpr double kDashSegmentLength = 1.2;
inline constexpr double kDashPeriod = 2.4;
// Buckets of the edge set and record pairs per pool block.
inline constexpr int kEdgeSetBuckets = 9967;
inline constexpr int kEdgePairsPerBlock = 500;

// Draws the line of `kind` (kLine* of the molecule pass) from p1 to p2 into
// whatever the current matrix, material and list being compiled are. `pass`
// 0 takes the moving primitives, others the resting ones; `width` in pixels
// (0 means 1). An unknown kind draws nothing and says so on standard error.
void DrawGlLine(const Vector3& p1, const Vector3& p2, int pen, double radius, int kind, int pass, int width);
// Blending and line and point smoothing on (source alpha) or off (one, zero).
void SetLineSmoothing(bool on);

// Line batching. Between BeginGlLineBatch and EndGlLineBatch, plain and
// dashed lines are gathered into vertex arrays and drawn with one call per
// run of lines of one kind and width, in the order they came; every other
// kind of DrawGlLine draws the gathered lines first. Code that draws anything
// else while a batch is open calls FlushGlLineBatch before it, so that the
// picture and the state it leaves are those of drawing each line at once.
void BeginGlLineBatch();
void FlushGlLineBatch();
void EndGlLineBatch();
// Whether BeginGlLineBatch opens a batch (on unless turned off); with it off
// every line is drawn at once, which tests compare pictures against.
void SetGlLineBatching(bool on);

// The orientation of the solids: azimuth about z and tilt about y, degrees.
struct LineOrientation {
  double azimuth;
  double tilt;
  double length;
};
LineOrientation ComputeLineOrientation(const Vector3& p1, const Vector3& p2);
// The dashed cylinder's segments along [0, length): starts and lengths, at
// most `capacity` of them; answers how many.
int ComputeDashSegments(double length, double* starts, double* lengths, int capacity);

// ---- Edge set ----------------------------------------------------------------

void ClearEdgeSet();
// 1 when the edge p-q is already in the set; else adds it and answers 0.
int AddEdgeToSet(const float* p, const float* q, const float* pv, const float* qv);
// `edges` holds `count` vertex pointers (count / 2 edges as pairs) followed by
// `count` value pointers in the same order. Adds the edges and compiles them
// into a new list of line strips; answers its name.
uint32_t AddMeshEdgesToSet(const float* const* edges, int32_t count);
// Vertices are three floats per vertex, three vertices per triangle; values
// one float per vertex. Answers the new list's name, or 0 for an empty mesh
// (count 0, which also empties the set). Errors pass on after clean-up.
uint32_t CompileEdgeSetList(const float* vertices, const float* values, int32_t vertexCount);

// What the last AddMeshEdgesToSet did (tests): edges added, duplicates found,
// strips drawn and vertices emitted.
struct EdgeSetStats {
  int32_t edgesAdded;
  int32_t duplicates;
  int32_t strips;
  int32_t verticesEmitted;
};
EdgeSetStats GetEdgeSetStats();
// Distinct vertices stored in the set now (tests).
int32_t CountEdgeSetVertices();

}  // namespace view
