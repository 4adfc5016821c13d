// Windows metafiles (WMF): a device context that records the drawing calls,
// the placeable file that standard viewers open, and a reader of records.
//
// The recorder writes what it is told: attribute changes, object creation and
// selection, and the drawing calls in logical coordinates. Block transfers
// become stretched DIBs, Bezier curves polylines. Pens, brushes, fonts and
// palettes live in the metafile's object table only while they are selected
// (or kept by a saved state), so the table stays small.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"

namespace platform::gdi {

// Record functions.
constexpr std::uint16_t META_EOF = 0x0000;
constexpr std::uint16_t META_REALIZEPALETTE = 0x0035;
constexpr std::uint16_t META_SETPALENTRIES = 0x0037;
constexpr std::uint16_t META_SAVEDC = 0x001E;
constexpr std::uint16_t META_SETBKMODE = 0x0102;
constexpr std::uint16_t META_SETMAPMODE = 0x0103;
constexpr std::uint16_t META_SETROP2 = 0x0104;
constexpr std::uint16_t META_SETPOLYFILLMODE = 0x0106;
constexpr std::uint16_t META_RESTOREDC = 0x0127;
constexpr std::uint16_t META_SELECTOBJECT = 0x012D;
constexpr std::uint16_t META_SETTEXTALIGN = 0x012E;
constexpr std::uint16_t META_DELETEOBJECT = 0x01F0;
constexpr std::uint16_t META_SETBKCOLOR = 0x0201;
constexpr std::uint16_t META_SETTEXTCOLOR = 0x0209;
constexpr std::uint16_t META_SETWINDOWORG = 0x020B;
constexpr std::uint16_t META_SETWINDOWEXT = 0x020C;
constexpr std::uint16_t META_SETVIEWPORTORG = 0x020D;
constexpr std::uint16_t META_LINETO = 0x0213;
constexpr std::uint16_t META_MOVETO = 0x0214;
constexpr std::uint16_t META_SELECTPALETTE = 0x0234;
constexpr std::uint16_t META_CREATEPALETTE = 0x00F7;
constexpr std::uint16_t META_CREATEPENINDIRECT = 0x02FA;
constexpr std::uint16_t META_CREATEFONTINDIRECT = 0x02FB;
constexpr std::uint16_t META_CREATEBRUSHINDIRECT = 0x02FC;
constexpr std::uint16_t META_POLYGON = 0x0324;
constexpr std::uint16_t META_POLYLINE = 0x0325;
constexpr std::uint16_t META_OFFSETCLIPRGN = 0x0220;
constexpr std::uint16_t META_INTERSECTCLIPRECT = 0x0416;
constexpr std::uint16_t META_ELLIPSE = 0x0418;
constexpr std::uint16_t META_RECTANGLE = 0x041B;
constexpr std::uint16_t META_SETPIXEL = 0x041F;
constexpr std::uint16_t META_TEXTOUT = 0x0521;
constexpr std::uint16_t META_PATBLT = 0x061D;
constexpr std::uint16_t META_ESCAPE = 0x0626;
constexpr std::uint16_t META_ARC = 0x0817;
constexpr std::uint16_t META_PIE = 0x081A;
constexpr std::uint16_t META_CHORD = 0x0830;
constexpr std::uint16_t META_EXTTEXTOUT = 0x0A32;
constexpr std::uint16_t META_STRETCHDIB = 0x0F43;

// The escape that carries application data in a metafile.
constexpr std::uint16_t MFCOMMENT = 15;

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableHeaderBytes = 22;
constexpr std::size_t kMetaHeaderBytes = 18;

// A new metafile DC; it draws nothing, it records.
DcHandle CreateMetafileDc();
// Ends the recording: answers the metafile (header, records, end record).
// Answers an empty block for a DC that is not a recording metafile DC.
std::vector<std::uint8_t> CloseMetafile(DcHandle dc);
// Records an application data block as an MFCOMMENT escape (at most 32000
// bytes per record).
bool RecordMetafileComment(Dc& dc, std::span<const std::uint8_t> data);

struct PlaceableHeader {
  std::uint32_t key = kPlaceableKey;
  std::uint16_t handle = 0;
  std::int16_t left = 0;
  std::int16_t top = 0;
  std::int16_t right = 0;
  std::int16_t bottom = 0;
  std::uint16_t unitsPerInch = 96;
  std::uint32_t reserved = 0;
  std::uint16_t checksum = 0;  // XOR of the ten 16-bit words before it
};

void WritePlaceableHeader(const PlaceableHeader& header, std::uint8_t* out22);
PlaceableHeader ReadPlaceableHeader(const std::uint8_t* in22);
std::uint16_t PlaceableChecksum(const PlaceableHeader& header);

// Writes a placeable metafile file: the 22-byte header (bounding box in
// logical units, units per inch, checksum) and then the metafile, atomically.
bool WritePlaceableMetafile(const std::string& path, std::span<const std::uint8_t> metafile,
                            const Rect& bounds, std::uint16_t unitsPerInch,
                            std::string* error = nullptr);

struct MetaHeader {
  std::uint16_t type = 1;
  std::uint16_t headerWords = 9;
  std::uint16_t version = 0x0300;
  std::uint32_t sizeWords = 0;
  std::uint16_t objects = 0;
  std::uint32_t maxRecordWords = 0;
  std::uint16_t parameters = 0;
};

struct MetaRecord {
  std::uint16_t function = 0;
  std::vector<std::uint16_t> params;  // the words after the function
};

struct ParsedMetafile {
  bool placeable = false;
  PlaceableHeader placeableHeader;
  MetaHeader header;
  std::vector<MetaRecord> records;  // up to and including the end record
};

// Reads a metafile (with or without a placeable header), checking every size
// against the data before trusting it.
bool ParseMetafile(std::span<const std::uint8_t> data, ParsedMetafile* out, std::string* error);
// The data of an escape record: escape number and its bytes.
bool MetaEscapeData(const MetaRecord& record, std::uint16_t* escape, std::vector<std::uint8_t>* bytes);

}  // namespace platform::gdi
