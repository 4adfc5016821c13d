// The triangle mesh buffer.
#include "view/mesh_buffers.h"

#include <GL/gl.h>

#include <cstring>

#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "view/gl_lines.h"
#include "view/gl_meshes.h"
#include "lexory/ids.h"

namespace view {

namespace {


// Starts with no arrays and a capacity of 0, so the first triangle appended causes the first
// allocation.
TriangleMeshBuffer& MeshBuffersState() {
  static TriangleMeshBuffer buffer{nullptr, nullptr, nullptr, 0, 0, kMeshGrowthStep, true};
  return buffer;
}

void* GrowBlock(void* block, size_t bytes) {
  // A null block means first use; otherwise the content is kept and the block may move.
  void* grown = block == nullptr ? AllocateMemory(bytes) : ReallocateMemory(block, bytes);
  if (grown == nullptr) RaiseError(kErrOutOfMemory);
  return grown;
}

void DeleteIfList(uint32_t list) {
  if (list != 0 && glIsList(list)) glDeleteLists(list, 1);
}

}  // namespace

const TriangleMeshBuffer& GetMeshBuffer() { return MeshBuffersState(); }

int32_t AllocateMeshBuffers(int64_t colourBytes) {
  TriangleMeshBuffer& b = MeshBuffersState();
  // Checked before the cast, where a negative size would turn into a huge one.
  if (colourBytes < 0 || colourBytes / 4 > kMaxMeshVertices) RaiseError(kErrOutOfMemory);
  const size_t bytes = static_cast<size_t>(colourBytes);
  // Positions and normals take three floats for each colour value: 80000 colour bytes serve 20000
  // vertices and need 240000 bytes in each of these arrays. The capacity field is left to the
  // caller.
  b.vertices = static_cast<float*>(GrowBlock(b.vertices, bytes * 3));
  b.normals = static_cast<float*>(GrowBlock(b.normals, bytes * 3));
  b.colours = static_cast<float*>(GrowBlock(b.colours, bytes));
  b.firstUse = false;
  return 0;
}

int32_t AppendMeshTriangle(const float v0[3], const float v1[3], const float v2[3], const float n0[3],
                           const float n1[3], const float n2[3], float c0, float c1, float c2) {
  TriangleMeshBuffer& b = MeshBuffersState();
  // With capacity 0 the test is 0 >= -3, so the arrays grow to 20000. The next growth comes at
  // count 19998, where only two places are left.
  if (b.count >= b.capacity - 3) {
    const int32_t capacity = b.capacity + b.growthStep;
    if (capacity > kMaxMeshVertices) RaiseError(kErrOutOfMemory);
    AllocateMeshBuffers(static_cast<int64_t>(capacity) * 4);
    // Set only after the arrays have grown, so it does not claim room that a failed allocation
    // never gave.
    b.capacity = capacity;
  }
  // Taken after any growth, since reallocation can move the arrays.
  float* v = b.vertices + 3 * static_cast<size_t>(b.count);
  float* n = b.normals + 3 * static_cast<size_t>(b.count);
  std::memcpy(v, v0, 3 * sizeof(float));
  std::memcpy(v + 3, v1, 3 * sizeof(float));
  std::memcpy(v + 6, v2, 3 * sizeof(float));
  std::memcpy(n, n0, 3 * sizeof(float));
  std::memcpy(n + 3, n1, 3 * sizeof(float));
  std::memcpy(n + 6, n2, 3 * sizeof(float));
  b.colours[b.count] = c0;
  b.colours[b.count + 1] = c1;
  b.colours[b.count + 2] = c2;
  b.count += 3;
  return 0;
}

void FreeMeshBuffers() {
  TriangleMeshBuffer& b = MeshBuffersState();
  FreeMemory(b.vertices);
  FreeMemory(b.normals);
  FreeMemory(b.colours);
  // Null pointers and zero counts make the next surface start from a first allocation.
  b = TriangleMeshBuffer{nullptr, nullptr, nullptr, 0, 0, kMeshGrowthStep, true};
}

// The old list is deleted before the new one is built, so after a failure it is gone too. The
// caller must replace its handle with the answer, even when that is 0.
uint32_t CompileMeshList(uint32_t oldList) {
  TriangleMeshBuffer& b = MeshBuffersState();
  uint32_t list = 0;
  ErrorFrame frame;
  try {
    DeleteIfList(oldList);
    ResetMeshTable();
    list = BuildMeshDisplayList(b.vertices, b.normals, b.colours, b.count, 1);
  } catch (const NumberedError&) {
    list = 0;
  }
  // Reached after success and after a caught error alike; the buffer must outlive the build above,
  // which reads its arrays.
  BuildMeshDisplayList(nullptr, nullptr, nullptr, 0, 0);
  FreeMeshBuffers();
  PopErrorFrame(0);
  return list;
}

// Follows the same course as CompileMeshList, but the edge builder takes no normals.
uint32_t CompileMeshEdgeList(uint32_t oldList) {
  TriangleMeshBuffer& b = MeshBuffersState();
  uint32_t list = 0;
  ErrorFrame frame;
  try {
    DeleteIfList(oldList);
    ClearEdgeSet();
    list = CompileEdgeSetList(b.vertices, b.colours, b.count);
  } catch (const NumberedError&) {
    list = 0;
  }
  CompileEdgeSetList(nullptr, nullptr, 0);
  FreeMeshBuffers();
  PopErrorFrame(0);
  return list;
}

}  // namespace view
