// Isosurface extraction by marching tetrahedra for the OpenGL view: every
// grid cube is cut into five tetrahedra (the cut alternating between
// neighbouring cubes so that shared faces match) and each tetrahedron gives
// zero, one or two triangles. Every vertex carries a normal from the grid's
// gradient and, when a second function is mapped onto the surface, that
// function's value.
//
// Positions are in grid-index units shifted by half the point count on each
// axis: grid point (i, j, k) lies at (i - nx/2, j - ny/2, k - nz/2).
#pragma once

#include <cstdint>
#include <functional>
#include "softrender/softrender_namespace.h"

namespace softrender {

struct MeshTriangle {
  float position[3][3];
  float normal[3][3];
  float value[3];
};
// Takes one triangle; answers 0, or -1 when it could not be kept.
using MeshTriangleSink = std::function<int32_t(const MeshTriangle&)>;
// The form of the view's mesh buffer (AppendMeshTriangle).
using MeshTriangleAppender = int32_t (*)(const float v0[3], const float v1[3], const float v2[3], const float n0[3],
                                         const float n1[3], const float n2[3], float c0, float c1, float c2);
MeshTriangleSink SinkFromAppender(MeshTriangleAppender append);

// The triangles of the surface value = level of an nx * ny * nz grid (x
// fastest), handed to the sink. With `mapped` the mapped values are read and
// interpolated to the vertices. Nothing for null values or an axis of fewer
// than two points. Answers the number of triangles the sink could not keep
// (the extraction goes on regardless).
int64_t ExtractIsosurface(int mapped, const double* values, const double* mappedValues, int32_t nx, int32_t ny,
                          int32_t nz, double level, const MeshTriangleSink& sink);

// The byte-order hooks of the computation-server link: the low 16 bits, and
// the value unchanged (the link's fields travel in the machine's own
// little-endian order).
int16_t TruncateToShort(int32_t value);
int32_t PassThroughInt(int32_t value);

}  // namespace softrender
