// The reader of the native molecule text. It builds the molecules into a
// private workspace, gathers the annotations, ring records, named selections,
// comment lines and settings of the text beside them, and moves everything
// into the current system only after the whole text has been read: a failed
// or cancelled read leaves the system as it was.
//
// The reader shows nothing itself: status texts, warnings, the question about
// atom types the force field lacks and Cancel go through the ReadMonitor the
// caller passes (core/read_monitor.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include "files/files_namespace.h"

namespace core { class ReadMonitor; }

namespace files {

// Reads the text from `stream` (ignored in memory mode); `fileName` names it
// in messages. With `hide` every atom read is hidden and none becomes
// selected. Answers 1 when the text was read and merged, 0 when the monitor
// reported Cancel (nothing changed). Errors pass on after the clean-up.
int32_t ReadKvnFile(std::FILE* stream, const char* fileName, int32_t hide, ReadMonitor& monitor);

// Reads a text held in memory through the memory stream (what the clipboard
// and the converters use). Any buffer left over is dropped first, and the
// buffer is freed afterwards whatever happens.
int32_t ReadKvnFromMemory(const char* text, const char* name, int32_t hide, ReadMonitor& monitor);

// Longest line the reader keeps; the rest of a longer line is dropped.
inline constexpr size_t kKvnLineLimit = 65536;

// The farthest an atom may lie from the origin along any axis, in
// angstroms: a thousand times the largest assemblies, and small enough that
// sums, squares and differences of coordinates stay finite. The readers
// refuse a file with a coordinate beyond it, naming the line.
inline constexpr double kMaxCoordinate = 1e6;

// Whether a coordinate is finite and within kMaxCoordinate.
bool IsUsableCoordinate(double value);

}  // namespace files
