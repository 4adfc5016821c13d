// Sketch records: the byte stream in which two-dimensional sketch editors
// exchange drawings. A record is a tag byte, a 16-bit little-endian length
// that counts itself and the payload, then the payload; no record is longer
// than 100 bytes. A sketch file holds the bare stream; the clipboard carries
// it in chunks of at most 32000 bytes, each after a 7-byte header, where a
// record may be split between two chunks.
//
// Objects (atoms, bonds and the groups that close molecules) are numbered in
// stream order; bonds name their atoms by those numbers, positions are in
// sketch units (240 per Angstrom) with y growing downwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "files/files_namespace.h"

namespace core { class ReadMonitor; }

namespace files {

inline constexpr size_t kSketchChunkBytes = 32000;
inline constexpr int kSketchUnitsPerAngstrom = 240;
// Records beyond this size are refused, so a split record fits its buffer.
inline constexpr size_t kSketchMaxRecord = 100;
// Groups nest at most this deep.
inline constexpr int kSketchMaxDepth = 100;
// Object ids are 16 bits wide.
inline constexpr size_t kSketchMaxObjects = 65535;
// The clipboard carrier: metafile comments (escape 15), each chunk starting
// with "MDLSK" and two zero bytes.
inline constexpr uint16_t kSketchCommentEscape = 15;
inline constexpr size_t kSketchChunkHeaderBytes = 7;
inline constexpr char kSketchChunkHeader[kSketchChunkHeaderBytes + 1] = "MDLSK\0\0";

// The system (or only its selected atoms) as a complete record stream: the
// object count and every atom's group number are filled in. Positions are
// those of the current view, relative to the smallest x, y and z. Empty when
// the monitor reported Cancel; a system of more than 65535 objects raises
// the too-large error. A stereo centre's kept sense (its chirality
// constraint) travels as a wedge, solid or hashed as the picture needs, on
// the bond to its reference neighbour, the centre standing first.
std::vector<uint8_t> MakeSketchStream(bool selectedOnly, ReadMonitor& monitor);

// Reads a record stream given as chunks (a record may continue from one
// chunk into the next) into new molecules of the system, split by their
// bonds. Answers 1 when read, 0 on Cancel (the system unchanged). Errors pass
// on with nothing added: 16592 for a damaged stream (a record longer than
// 100 bytes, a payload too short for its tag, an attribute before its atom
// or bond, groups nested too deep), 17488 for a stream without objects, and
// the errors of setting a chirality when a wedge's centre has fewer than three
// or more than four neighbours. Each wedge sets the sense of the bond's first
// atom as the sketch's picture shows it. Comment records already read stay
// in the comment text.
int32_t ReadSketchChunks(const std::vector<std::string_view>& chunks, const char* name, ReadMonitor& monitor);

// A sketch file: the bare stream, read in chunks of 32000 bytes.
int32_t ReadSketchFile(const char* path, ReadMonitor& monitor);
// Writes the whole system as a sketch file through a temporary file that
// replaces `path` only when complete; false on Cancel (nothing written).
bool WriteSketchFile(const char* path, ReadMonitor& monitor);

// The stream as the chunks of the clipboard carrier: each begins with the
// 7-byte header and stays below 32000 bytes; records are never split.
std::vector<std::vector<uint8_t>> SplitSketchStream(const std::vector<uint8_t>& stream);
// Whether a metafile comment is a sketch chunk: escape 15, a record of more
// than 10 bytes (`recordWords` 16-bit words), and data longer than 6 bytes
// that begin with "MDLSK" and two zero bytes.
bool IsSketchChunk(uint16_t escape, uint32_t recordWords, const std::vector<uint8_t>& data);

}  // namespace files
