// Triangle meshes of plotted grids in the OpenGL view: display lists of
// triangle strips and fans built over shared vertices (flat and smooth
// renderings), the translucent accumulation drawn back to front every frame,
// the colouring of a surface by a mapped second function, and the drawing of
// the plotted sheets with the scene.
//
// isosurface-rendering: 1-3 lines (the edge set draws them), 4 flat, 5
// smooth, 6 translucent.
#pragma once

#include <cstdint>
#include "view/view_namespace.h"

namespace view {

inline constexpr int32_t kIsoRenderFlat = 4;
inline constexpr int32_t kIsoRenderSmooth = 5;
inline constexpr int32_t kIsoRenderTranslucent = 6;
inline constexpr int kMeshHashBuckets = 9991;
inline constexpr int kMeshPoolBlock = 1000;

// What the plotted-grid settings tell the mesh drawing.
struct MeshSettings {
  int32_t rendering = kIsoRenderSmooth;  // isosurface-rendering
  bool showIsosurface = true;            // show-isosurface
  bool mappedFunction = false;           // a second function is mapped onto the surface
  int32_t colouringMode = 0;             // 1: the plot colour map; else red-green-blue
  double transparency = 0.7;             // isosurface-transparency
  double isoValue = 0.0;                 // the current isosurface value (its sign picks the lobe flags)
};
MeshSettings& GetMeshSettings();
bool IsMappedFunctionShown();

// A plotted grid sheet, as the grid list of the computations holds it (the
// fields read here).
struct PlotSheet {
  int32_t pointsX, pointsY, pointsZ;
  double originX, farX, originY, originZ;
  int32_t positiveList;  // GL list names, -1 for none
  int32_t negativeList;
  PlotSheet* next;
};

void SetMeshListHead(PlotSheet* sheet);
PlotSheet* GetMeshListHead();
void DrawMeshesGl(int slot);
void DrawIsosurfaceGl(int slot);
void DrawTransparentList(int32_t list);

// n = 0 releases the build's storage and resets the translucent accumulation.
uint32_t BuildMeshDisplayList(const float* vertices, const float* normals, const float* values, int32_t n,
                              int32_t flag);
void ResetMeshTable();
void SortMeshByDepth();
void AppendTranslucentMesh(const float* vertices, const float* normals, const float* values, int32_t n);

void ValueToGlColor(double value, float rgb[3]);
void ComputeValueRange(const float* values, int32_t n);
void GetValueRange(double* minimum, double* maximum);

// What the last strip build emitted (tests): primitives by kind, vertices
// sent, and the triangles left after removing degenerate and duplicate ones.
struct MeshBuildStats {
  int32_t triangles;
  int32_t strips;
  int32_t fans;
  int32_t loneTriangles;
  int32_t vertices;
  int32_t trianglesSent;  // triangles the primitives draw
  int32_t uniqueVertices;
};
MeshBuildStats GetMeshBuildStats();
// Triangles held by the translucent accumulation, and the order of the last
// translucent draw (triangle numbers, farthest first), for tests.
int32_t GetTranslucentTriangleCount();
const int32_t* GetTranslucentDrawOrder(int32_t* count);

// Everything back to the start (tests; GL objects die with their context).
void ResetGlMeshes();

}  // namespace view
