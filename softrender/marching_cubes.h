// The software renderer's isosurface: every cube of the plot grid that the
// surface value = +isovalue or -isovalue crosses becomes one to three flat
// polygons. The cases are reduced by rule rather than by a 256-row table:
// the corners of one side of the surface are split into components joined by
// cube edges, and each component shape has its own polygon routine.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "softrender/soft_scene.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

// One cube of the grid for one level. Corner c of the cube whose lowest
// point is (i, j, k) is grid point (i + bit 2 of c, j + bit 1, k + bit 0).
struct PlotCube {
  double level;
  Vector3 cornerPosition[8];
  Vector3 cornerNormal[8];
  double cornerValue[8];
  double cornerMapped[8];
  int cornerInside[8];
  int edgesReady;
  Vector3 edgePoint[8][8];
  Vector3 edgeNormal[8][8];
  double edgeMapped[8][8];
};

// Builds the mask of the cube and stores its polygons.
void ClassifyMarchingCube(PlotCube* cube, SoftSceneContext* ctx);
void ComputeCubeEdgePoints(PlotCube* cube, int withNormals);
void ComputeCubeEdgePointsMapped(PlotCube* cube, int withNormals);

void AddCornerTriangle(int a, PlotCube* cube, SoftSceneContext* ctx);
void AddEdgeQuad(int a, int b, PlotCube* cube, SoftSceneContext* ctx);
void AddFaceDiagonalPolygons(int a, int b, PlotCube* cube, SoftSceneContext* ctx);
void AddLPentagon(int a, int b, int c, PlotCube* cube, SoftSceneContext* ctx);
void AddFaceQuad(int a, int b, int c, int d, PlotCube* cube, SoftSceneContext* ctx);
void AddTripodHexagon(int a, int b, int c, int d, PlotCube* cube, SoftSceneContext* ctx);
void AddChainQuads(int a, int b, int c, int d, PlotCube* cube, SoftSceneContext* ctx);

// Whether four corners form one chain whose three links run along three
// different axes (in chain order when they do).
bool FindZigzagChain(const int corners[4], int chain[4]);

}  // namespace softrender
