// Fuzz entry points of the readers of this folder: each takes any bytes,
// reads them with a monitor that shows and asks nothing, and then empties the
// system again, so that one process can read input after input. None raises;
// each answers 1 when the bytes were read as a whole, else 0. The tests run
// them over damaged inputs; tests/fuzz builds them into fuzzers where the
// compiler offers one.
#pragma once

#include <cstddef>
#include <cstdint>
#include "files/files_namespace.h"

namespace files {

// The native molecule text (up to a first zero byte).
int32_t FuzzKvnText(const uint8_t* data, size_t size);

// Coordinate text (the whole buffer, zero bytes included).
int32_t FuzzCoordinateText(const uint8_t* data, size_t size);

// A sketch record stream (the whole buffer as one chunk).
int32_t FuzzSketchStream(const uint8_t* data, size_t size);

// Empties the system the way the fuzz entry points do after each input: every
// molecule, annotation and ring record, every constraint, and every named
// selection.
void EmptySystemAfterFuzzInput();

}  // namespace files
