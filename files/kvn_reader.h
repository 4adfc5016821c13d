// The reader of the native molecule text. It builds the molecules into a
// private workspace, gathers the annotations, ring records, named selections,
// comment lines and settings of the text beside them, and moves everything
// into the current system only after the whole text has been read: a failed
// or cancelled read leaves the system as it was.
#pragma once

#include <cstdint>
#include <cstdio>

// Reads the text from `stream` (ignored in memory mode); `fileName` names it
// in messages. With `hide` every atom read is hidden and none becomes
// selected. Answers 1 when the text was read and merged, 0 when the user
// broke the read off (nothing changed). Errors pass on after the clean-up.
int32_t ReadKvnFile(std::FILE* stream, const char* fileName, int32_t hide);

// Reads a text held in memory through the memory stream (what the clipboard
// and the converters use). Any buffer left over is dropped first, and the
// buffer is freed afterwards whatever happens.
int32_t ReadKvnFromMemory(const char* text, const char* name, int32_t hide);

// The Cancel handler the reader installs: asks the running read to stop.
void SetKvnReadBreak();

// Longest line the reader keeps; the rest of a longer line is dropped.
inline constexpr size_t kKvnLineLimit = 65536;
