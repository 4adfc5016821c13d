// The writer of the native molecule text: the whole system, or only the atoms
// of a selection (split into the bonded fragments they form), to a file or to
// the memory stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/node_records.h"
#include "files/files_namespace.h"

namespace files {

// Writes the system (or with `selection` only its atoms) to `stream`, which is
// ignored in memory mode. `fileName` names the target in messages. Raises
// 12848 with the file name when the stream reports an error.
void WriteKvnFile(std::FILE* stream, NamedSelection* selection, const char* fileName);

// The text in memory, as the clipboard and the converters take it: the
// caller owns the result and frees it with FreeMemory. A buffer left behind by
// an earlier failure is dropped first.
char* WriteKvnToMemory(NamedSelection* selection, const char* name);

// Writes the text into a temporary file beside `path`, checks every write and
// the close, and renames it over `path`, so that a failed write leaves the
// old file as it was. Raises 12928 when the temporary file cannot be made and
// 12848 for a failed write, close or rename.
void SaveKvnFile(const char* path, NamedSelection* selection);

// Puts the writer's running state back to its start (tests).
void ResetKvnWriter();

}  // namespace files
