/*
 * Packs a Block into a header of five int32 and its payload, and unpacks it again, refusing bytes
 * whose stated length disagrees with their number.
 */
#include "protocol/wire/dde_blocks.h"

#include "protocol/wire/little_endian.h"

namespace protocol::wire {

std::vector<uint8_t> EncodeBlock(const Block& b) {
  std::vector<uint8_t> out;
  out.reserve(kBlockHeaderSize + b.payload.size());
  ByteWriter w(out);
  // The length comes from the payload; b.length is ignored.
  for (int32_t v : {static_cast<int32_t>(b.payload.size()), b.type, b.word2, b.word3, b.word4}) w.i32(v);
  w.bytes(b.payload);
  return out;
}

std::optional<Block> DecodeBlock(std::span<const uint8_t> bytes, std::string* reason) {
  if (bytes.size() <= kBlockHeaderSize) {
    if (reason) *reason = "a block of " + std::to_string(bytes.size()) + " bytes holds no payload";
    return std::nullopt;
  }
  ByteReader r(bytes);
  Block b;
  b.length = r.i32();
  b.type = r.i32();
  b.word2 = r.i32();
  b.word3 = r.i32();
  b.word4 = r.i32();
  // The sign is tested before the cast, which would make a negative length huge. A block of 25
  // bytes must state 5.
  if (b.length < 0 || static_cast<size_t>(b.length) != bytes.size() - kBlockHeaderSize) {
    if (reason) *reason = "a block gives a length of " + std::to_string(b.length) + " for " +
                          std::to_string(bytes.size() - kBlockHeaderSize) + " bytes";
    return std::nullopt;
  }
  auto p = r.bytes(static_cast<size_t>(b.length));
  b.payload.assign(p.begin(), p.end());
  return b;
}

}  // namespace protocol::wire
