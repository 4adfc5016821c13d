/*
 * Converts between packed DIBs (header, colour table and rows in one block), bitmap objects and
 * BMP files. ParseDib is the common gate: it checks a block and yields a view of its rows, from
 * which DibPixelRgb reads single pixels. CreateBitmapFromDib uses the two to fill a bitmap, and
 * PackBitmapAsDib goes the other way. The file functions put the file header in front of a packed
 * DIB or take it off again. Failures are told by the return value, with a text in the optional
 * error string.
 */
#include "platform/gdi/dib.h"

#include <QImage>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/files/atomic_file.h"
#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

namespace {

// These helpers store and load the low byte first whatever the machine's own order, and work at
// any address.
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

// Writes exactly 40 bytes at fixed offsets, so out must have room for them. Fields are copied as
// they are, with no check that they agree with each other.
void WriteInfoHeader(const BitmapInfoHeader& h, std::uint8_t* out) {
  Put32(out + 0, h.size);
  Put32(out + 4, static_cast<std::uint32_t>(h.width));
  Put32(out + 8, static_cast<std::uint32_t>(h.height));
  Put16(out + 12, h.planes);
  Put16(out + 14, h.bitCount);
  Put32(out + 16, h.compression);
  Put32(out + 20, h.sizeImage);
  Put32(out + 24, static_cast<std::uint32_t>(h.xPelsPerMeter));
  Put32(out + 28, static_cast<std::uint32_t>(h.yPelsPerMeter));
  Put32(out + 32, h.clrUsed);
  Put32(out + 36, h.clrImportant);
}

// Reads 40 bytes without checking, so the caller must know they are there. Width and height become
// signed again, since a negative height marks top-down rows.
BitmapInfoHeader ReadInfoHeader(const std::uint8_t* in) {
  BitmapInfoHeader h;
  h.size = Get32(in + 0);
  h.width = static_cast<std::int32_t>(Get32(in + 4));
  h.height = static_cast<std::int32_t>(Get32(in + 8));
  h.planes = Get16(in + 12);
  h.bitCount = Get16(in + 14);
  h.compression = Get32(in + 16);
  h.sizeImage = Get32(in + 20);
  h.xPelsPerMeter = static_cast<std::int32_t>(Get32(in + 24));
  h.yPelsPerMeter = static_cast<std::int32_t>(Get32(in + 28));
  h.clrUsed = Get32(in + 32);
  h.clrImportant = Get32(in + 36);
  return h;
}

// The 14 bytes have no padding: the 32-bit size sits at offset 2, which is why the fields are
// placed one by one instead of copying the struct.
void WriteFileHeader(const BitmapFileHeader& h, std::uint8_t* out) {
  Put16(out + 0, h.type);
  Put32(out + 2, h.size);
  Put16(out + 6, h.reserved1);
  Put16(out + 8, h.reserved2);
  Put32(out + 10, h.offBits);
}

BitmapFileHeader ReadFileHeader(const std::uint8_t* in) {
  BitmapFileHeader h;
  h.type = Get16(in + 0);
  h.size = Get32(in + 2);
  h.reserved1 = Get16(in + 6);
  h.reserved2 = Get16(in + 8);
  h.offBits = Get32(in + 10);
  return h;
}

// Rows are padded to a multiple of 4 bytes: 33 pixels at 1 bit need 8 bytes, 10 pixels at 24 bits
// need 32. The product is formed in 64 bits so that a large width does not overflow before the
// division. Sizes of zero or less give 0.
std::int32_t DibStride(std::int32_t width, int bitCount) {
  if (width <= 0 || bitCount <= 0) return 0;
  return static_cast<std::int32_t>(((static_cast<std::int64_t>(width) * bitCount + 31) / 32) * 4);
}

// Checks every length before reading the part it covers. The view is written only on success, and
// its bits point into dib, so the block must outlive the view; the colours are copied. Both view
// and error may be null.
bool ParseDib(std::span<const std::uint8_t> dib, DibView* view, std::string* error) {
  if (dib.size() < 12) {
    SetError(error, "the bitmap is shorter than its header");
    return false;
  }
  // The first field is the header's own size and decides which layout follows.
  const std::uint32_t headerSize = Get32(dib.data());
  DibView v;
  std::size_t tableBytes = 0;
  if (headerSize == 12) {
    // The old core header: 16-bit sizes and 3-byte colour entries.
    v.header.size = 12;
    v.header.width = Get16(dib.data() + 4);
    // Read as signed 16 bits, so a short header can also describe top-down rows.
    v.header.height = static_cast<std::int16_t>(Get16(dib.data() + 6));
    v.header.planes = Get16(dib.data() + 8);
    v.header.bitCount = Get16(dib.data() + 10);
    const std::size_t entries = v.header.bitCount <= 8 ? (std::size_t(1) << v.header.bitCount) : 0;
    tableBytes = entries * 3;
    if (dib.size() < 12 + tableBytes) {
      SetError(error, "the colour table is cut short");
      return false;
    }
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = dib.data() + 12 + 3 * i;
      v.colors.push_back({e[0], e[1], e[2], 0});
    }
  } else if (headerSize >= 40) {
    // Headers longer than 40 bytes are accepted: the first 40 are interpreted, the rest is
    // skipped, and the colour table is taken to start after the full stated size.
    if (dib.size() < headerSize) {
      SetError(error, "the bitmap is shorter than its header");
      return false;
    }
    v.header = ReadInfoHeader(dib.data());
    if (v.header.compression != BI_RGB) {
      SetError(error, "compressed bitmaps are not supported");
      return false;
    }
    std::size_t entries = 0;
    if (v.header.bitCount <= 8) {
      // A clrUsed of 0 stands for a full table, 16 entries at 4 bits. A smaller table is allowed;
      // a larger one is refused below.
      entries = v.header.clrUsed ? v.header.clrUsed : (std::size_t(1) << v.header.bitCount);
      if (entries > (std::size_t(1) << v.header.bitCount)) {
        SetError(error, "the colour table is larger than the depth allows");
        return false;
      }
    }
    tableBytes = entries * 4;
    if (dib.size() < headerSize + tableBytes) {
      SetError(error, "the colour table is cut short");
      return false;
    }
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = dib.data() + headerSize + 4 * i;
      v.colors.push_back({e[0], e[1], e[2], e[3]});
    }
  } else {
    SetError(error, "unknown bitmap header size " + std::to_string(headerSize));
    return false;
  }
  const int bits = v.header.bitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    SetError(error, "unsupported bit count " + std::to_string(bits));
    return false;
  }
  if (v.header.planes != 1) {
    SetError(error, "bitmaps must have one plane");
    return false;
  }
  // Widened before negating, because the lowest 32-bit value has no positive counterpart.
  const std::int64_t rows = v.header.height < 0 ? -std::int64_t(v.header.height) : v.header.height;
  // The limit also lets later code negate the height and multiply stride by rows without overflow.
  if (v.header.width <= 0 || rows == 0 || v.header.width > 32767 || rows > 32767) {
    SetError(error, "bad bitmap size " + std::to_string(v.header.width) + " x " +
                        std::to_string(v.header.height));
    return false;
  }
  v.stride = DibStride(v.header.width, bits);
  const std::size_t offset = (headerSize == 12 ? 12 : headerSize) + tableBytes;
  const std::size_t need = static_cast<std::size_t>(v.stride) * static_cast<std::size_t>(rows);
  // Extra bytes after the rows are tolerated; the view is cut to exactly the bytes the rows need.
  if (dib.size() < offset + need) {
    SetError(error, "the pixel rows are cut short");
    return false;
  }
  v.bits = dib.subspan(offset, need);
  if (view) *view = std::move(v);
  return true;
}

// Answers the pixel as 0xRRGGBB, with y counted from the top for both row orders. Neither
// coordinate is checked, so the caller must stay inside the width and height that ParseDib
// accepted.
std::uint32_t DibPixelRgb(const DibView& view, std::int32_t x, std::int32_t y) {
  const std::int32_t rows = view.header.height < 0 ? -view.header.height : view.header.height;
  // Bottom-up images store the last row first: with 10 rows, y 0 is stored row 9.
  const std::int32_t stored = view.header.height < 0 ? y : rows - 1 - y;
  const std::uint8_t* row = view.bits.data() + static_cast<std::size_t>(stored) * view.stride;
  auto fromTable = [&](std::uint32_t index) -> std::uint32_t {
    // Pixels may name an entry beyond a shortened table; they come out black.
    if (index >= view.colors.size()) return 0;
    const RgbQuad& q = view.colors[index];
    return (std::uint32_t(q.red) << 16) | (std::uint32_t(q.green) << 8) | q.blue;
  };
  switch (view.header.bitCount) {
    // The leftmost pixel is the highest bit: x 10 lies in byte 1, shifted down by 5.
    case 1: return fromTable((row[x >> 3] >> (7 - (x & 7))) & 1);
    // Even x takes the high half of the byte, odd x the low half.
    case 4: return fromTable((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
    case 8: return fromTable(row[x]);
    case 24: {
      const std::uint8_t* p = row + 3 * x;
      return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
    case 32: {
      // The fourth byte of each pixel is ignored.
      const std::uint8_t* p = row + 4 * x;
      return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
    default: return 0;
  }
}

// Produces a bottom-up DIB with a 40-byte header. A bitCount of 0 picks 1 for a monochrome bitmap
// and 24 otherwise; any depth but 1, 24 or 32 gives an empty block. The image rows are read as
// 32-bit pixels, whichever depth is written.
PackedDib PackBitmapAsDib(const Bitmap& bitmap, int bitCount) {
  auto& impl = const_cast<Bitmap&>(bitmap).impl();
  SurfaceAccess access(&impl);
  const QImage& image = impl.image;
  if (bitCount == 0) bitCount = impl.mono ? 1 : 24;
  if (bitCount != 1 && bitCount != 24 && bitCount != 32) return {};
  BitmapInfoHeader h;
  h.width = image.width();
  h.height = image.height();
  h.bitCount = static_cast<std::uint16_t>(bitCount);
  const std::int32_t stride = DibStride(h.width, bitCount);
  h.sizeImage = static_cast<std::uint32_t>(stride) * static_cast<std::uint32_t>(h.height);
  h.xPelsPerMeter = h.yPelsPerMeter = 3780;  // 96 per inch
  const std::size_t tableBytes = bitCount == 1 ? 8 : 0;
  if (bitCount == 1) h.clrUsed = 2;
  // The zero fill matters: row padding and the fourth byte of 32-bit pixels are never written, and
  // the 1-bit rows are built by setting bits only.
  PackedDib dib(kBitmapInfoHeaderBytes + tableBytes + h.sizeImage, 0);
  WriteInfoHeader(h, dib.data());
  if (bitCount == 1) {
    // Entry 0 black, entry 1 white.
    std::uint8_t* table = dib.data() + kBitmapInfoHeaderBytes;
    table[4] = table[5] = table[6] = 0xFF;
  }
  std::uint8_t* rows = dib.data() + kBitmapInfoHeaderBytes + tableBytes;
  for (int y = 0; y < h.height; ++y) {
    // The height is stored positive, which means the top image row goes to the end of the block.
    std::uint8_t* row = rows + static_cast<std::size_t>(h.height - 1 - y) * stride;
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < h.width; ++x) {
      if (bitCount == 1) {
        const QRgb c = in[x];
        // Weighted brightness against a middle threshold, the weights adding up to 1000. Pure
        // green gives 255 * 587 = 149685 and turns white; pure red gives 76245 and stays black.
        const bool white = (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) >= 128000;
        if (white) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      } else {
        const int step = bitCount / 8;
        row[step * x] = static_cast<std::uint8_t>(qBlue(in[x]));
        row[step * x + 1] = static_cast<std::uint8_t>(qGreen(in[x]));
        row[step * x + 2] = static_cast<std::uint8_t>(qRed(in[x]));
      }
    }
  }
  return dib;
}

// Goes through DibPixelRgb for each pixel, so every depth and row order that ParseDib accepts ends
// up as the same 32-bit, top-down rows. Answers null on failure.
BitmapHandle CreateBitmapFromDib(std::span<const std::uint8_t> dib, std::string* error) {
  DibView view;
  if (!ParseDib(dib, &view, error)) return nullptr;
  const int rows = std::abs(view.header.height);
  BitmapHandle bitmap = MakeBitmap(view.header.width, rows, false);
  if (!bitmap) {
    SetError(error, "out of memory for the bitmap");
    return nullptr;
  }
  QImage& image = bitmap->impl().image;
  for (int y = 0; y < rows; ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Alpha is forced to opaque, since DibPixelRgb leaves the top byte zero.
    for (int x = 0; x < view.header.width; ++x) out[x] = 0xFF000000u | DibPixelRgb(view, x, y);
  }
  return bitmap;
}

// Parses before anything is written, so a malformed block fails without touching the file at path.
bool WriteBmpFile(const std::string& path, std::span<const std::uint8_t> packedDib,
                  std::string* error) {
  DibView view;
  if (!ParseDib(packedDib, &view, error)) return false;
  BitmapFileHeader fh;
  fh.size = static_cast<std::uint32_t>(kBitmapFileHeaderBytes + packedDib.size());
  fh.offBits = static_cast<std::uint32_t>(kBitmapFileHeaderBytes + packedDib.size() - view.bits.size());
  // Anything after the rows does not belong in the file.
  fh.size = fh.offBits + static_cast<std::uint32_t>(view.bits.size());
  std::string content(fh.size, '\0');
  WriteFileHeader(fh, reinterpret_cast<std::uint8_t*>(content.data()));
  std::memcpy(content.data() + kBitmapFileHeaderBytes, packedDib.data(), fh.size - kBitmapFileHeaderBytes);
  return platform::WriteFileAtomically(path, content, error);
}

// Loads the whole file, checks the file header, then hands the remainder to ParseDib. The result
// is packed again, without gaps or trailing bytes. Outputs are filled only on success, and either
// may be null.
bool ReadBmpFile(const std::string& path, PackedDib* dib, BitmapFileHeader* fileHeader,
                 std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, "cannot open " + path);
    return false;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    SetError(error, "cannot read " + path);
    return false;
  }
  // Room for the file header and the shortest info header, so the header reads below stay inside
  // the buffer.
  if (bytes.size() < kBitmapFileHeaderBytes + 12) {
    SetError(error, path + " is too short for a bitmap file");
    return false;
  }
  const BitmapFileHeader fh = ReadFileHeader(bytes.data());
  // The bytes "B" (0x42) and "M" (0x4D) read low byte first.
  if (fh.type != 0x4D42) {
    SetError(error, path + " is not a bitmap file (no \"BM\")");
    return false;
  }
  if (fh.offBits < kBitmapFileHeaderBytes + 12 || fh.offBits > bytes.size()) {
    SetError(error, path + ": the offset of the pixel rows lies outside the file");
    return false;
  }
  const std::span<const std::uint8_t> body(bytes.data() + kBitmapFileHeaderBytes,
                                           bytes.size() - kBitmapFileHeaderBytes);
  DibView view;
  // Collected separately so that the path can be put in front of the parser's message.
  std::string why;
  if (!ParseDib(body, &view, &why)) {
    SetError(error, path + ": " + why);
    return false;
  }
  // Where the rows would start if they followed the colour table directly: 14 + 40 = 54 for a
  // 24-bit image with a 40-byte header and no table.
  const std::size_t rowsAt = static_cast<std::size_t>(view.bits.data() - bytes.data());
  if (rowsAt != fh.offBits) {
    // Some writers leave a gap before the rows: trust the file header's
    // offset once it is known to leave room for the rows.
    const std::size_t need = view.bits.size();
    if (fh.offBits + need > bytes.size()) {
      SetError(error, path + ": the pixel rows are cut short");
      return false;
    }
    // Header and colour table without the file header. The rows are then appended straight after
    // them, which closes the gap and gives the layout ParseDib expects.
    const std::size_t prefix = rowsAt - kBitmapFileHeaderBytes;
    PackedDib out(bytes.begin() + kBitmapFileHeaderBytes, bytes.begin() + kBitmapFileHeaderBytes + prefix);
    out.insert(out.end(), bytes.begin() + fh.offBits, bytes.begin() + fh.offBits + need);
    if (dib) *dib = std::move(out);
  } else if (dib) {
    dib->assign(body.begin(), body.begin() + (rowsAt - kBitmapFileHeaderBytes) + view.bits.size());
  }
  if (fileHeader) *fileHeader = fh;
  return true;
}

}  // namespace platform::gdi
