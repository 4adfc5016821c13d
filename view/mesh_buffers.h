// The triangle mesh buffer: the triangles of one surface collected while it
// is extracted from a grid, then handed in one piece to a display-list
// builder, as shaded triangles or as the wire frame of their unique edges.
// One global buffer, used for one surface at a time and freed as soon as a
// list has been compiled from it.
#pragma once

#include <cstdint>
#include "view/view_namespace.h"

namespace view {

inline constexpr int32_t kMeshGrowthStep = 20000;
// The most vertices the buffer holds; a surface that needs more is refused
// with the out-of-memory error rather than overflowing a count.
inline constexpr int32_t kMaxMeshVertices = 60000000;

struct TriangleMeshBuffer {
  float* vertices;  // three floats per vertex, three vertices per triangle
  float* normals;
  float* colours;   // one value per vertex
  int32_t count;    // vertices stored
  int32_t capacity;
  int32_t growthStep;
  bool firstUse;
};
const TriangleMeshBuffer& GetMeshBuffer();

// Allocates (first use) or resizes the arrays, keeping their content; the
// argument is the byte size of the colour array (capacity x 4).
int32_t AllocateMeshBuffers(int64_t colourBytes);
int32_t AppendMeshTriangle(const float v0[3], const float v1[3], const float v2[3], const float n0[3],
                           const float n1[3], const float n2[3], float c0, float c1, float c2);
void FreeMeshBuffers();
// Deletes the old list (when it is one), compiles the buffered triangles into
// a new list and frees the buffers on both paths. 0 for an empty buffer.
uint32_t CompileMeshList(uint32_t oldList);
uint32_t CompileMeshEdgeList(uint32_t oldList);

}  // namespace view
