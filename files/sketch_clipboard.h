// Sketches on the clipboard: Copy ISIS Sketch puts the selected atoms there as
// a picture whose metafile carries the sketch records in comment chunks,
// beside the 16 zero bytes of the "MDLSK" format that tells sketch editors it
// is theirs; Paste reads such a picture when the clipboard holds no text. On
// this platform both travel as the program's private clipboard formats.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "files/files_namespace.h"

namespace files {

// The picture block of a record stream: mapping mode 8 (anisotropic), width
// and height 0, a reserved word, then a metafile that holds nothing but the
// stream's comment chunks.
std::vector<uint8_t> MakeSketchPicture(const std::vector<uint8_t>& stream);

// The record data of every sketch chunk of a picture block (or of a bare or
// placeable metafile), without the chunk headers, in order. Empty for a
// picture without sketch chunks or one that is no metafile.
std::vector<std::string> SketchChunksOfPicture(std::span<const uint8_t> picture);

// Copy ISIS Sketch: 14800 without a selected atom, 12896 when the clipboard
// cannot be opened; the clipboard is left as it was on an error or Cancel.
void CopySketchToClipboard();

// Whether the clipboard's picture carries a sketch chunk (false also when
// there is no picture).
bool ClipboardHasSketch();

// Reads the clipboard's picture as a sketch, named `name` in messages; a
// picture without sketch chunks fails with 17488 and changes nothing.
void PasteSketchFromClipboard(const char* name);

}  // namespace files
