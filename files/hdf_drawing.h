// The HDF drawing: the current two-dimensional picture of the molecules as
// text for drawing programs (atoms as screen points, bonds as lines, element
// labels). It is written only; opening one is refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include "files/files_namespace.h"

namespace core { class ReadMonitor; }

namespace files {

// Writes the drawing of the current view to `stream` (lines end in CR LF).
// Errors of the stream are the caller's to check. Cancel stops the walks over
// the atoms at once; the answer is then false and the drawing is incomplete,
// so the caller keeps it from replacing anything.
bool WriteHdfDrawing(std::FILE* stream, const char* path, ReadMonitor& monitor);

// A screen point pulled toward the origin until both coordinates lie within
// +-32767: x first, then y, each scaling both and truncating toward zero.
void ClampHdfPoint(int32_t* x, int32_t* y);

}  // namespace files
