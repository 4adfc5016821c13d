/*
 * Converts message headers to and from their wire bytes, fills them in for either sending side,
 * and packs text as zero-terminated payloads. DecodeHeader accepts whatever the words hold;
 * CheckHeader is the separate step that judges them, and its answer is needed before the length is
 * used to size a read.
 */
#include "protocol/wire/framing.h"

#include <algorithm>
#include <cstring>

#include "protocol/wire/little_endian.h"

namespace protocol::wire {

std::array<uint8_t, kHeaderSize> EncodeHeader(const MessageHeader& h) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  // This list sets the wire order and must match the reads in DecodeHeader; eight words of four
  // bytes fill the 32 copied below.
  for (int32_t v : {h.magic, h.type, h.length, h.argument1, h.argument2, h.sender, h.peer, h.last}) w.i32(v);
  std::array<uint8_t, kHeaderSize> bytes{};
  std::memcpy(bytes.data(), out.data(), kHeaderSize);
  return bytes;
}

MessageHeader DecodeHeader(std::span<const uint8_t, kHeaderSize> bytes) {
  ByteReader r(bytes);
  MessageHeader h;
  h.magic = r.i32();
  h.type = r.i32();
  h.length = r.i32();
  h.argument1 = r.i32();
  h.argument2 = r.i32();
  h.sender = r.i32();
  h.peer = r.i32();
  h.last = r.i32();
  return h;
}

std::string CheckHeader(const MessageHeader& h) {
  if (h.magic != kHeaderMagic) return "the message does not start with the link's mark";
  if (h.length < 0) return "the message gives a negative length";
  // A length of exactly kMaxPayload still passes, as does zero.
  if (h.length > kMaxPayload) return "the message is longer than any the link carries";
  return {};
}

MessageHeader WorkbenchHeader(int32_t type, int32_t length, int32_t argument1, int32_t argument2) {
  MessageHeader h;
  h.type = type;
  h.length = length;
  h.argument1 = argument1;
  h.argument2 = argument2;
  h.sender = kWorkbenchSender;
  h.peer = 0;
  h.last = -1;
  return h;
}

MessageHeader ServerHeader(int32_t type, int32_t length, int32_t number) {
  MessageHeader h;
  h.type = type;
  h.length = length;
  h.argument1 = number;
  h.argument2 = 1;
  h.sender = number;
  h.peer = 0;
  h.last = 0;
  return h;
}

std::string MessageText(std::span<const uint8_t> payload) {
  size_t n = std::min<size_t>(payload.size(), kMaxTextPayload);
  // With no zero byte among the first n, `end` lands on n and all n bytes become the text.
  const uint8_t* end = std::find(payload.data(), payload.data() + n, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(payload.data()), static_cast<size_t>(end - payload.data()));
}

std::vector<uint8_t> TextPayload(const std::string& text) {
  // One byte is kept for the terminator: 5000 bytes of text become 4095 plus the zero, 4096 in
  // all.
  std::string t = text.substr(0, kMaxTextPayload - 1);
  std::vector<uint8_t> out(t.begin(), t.end());
  out.push_back(0);
  return out;
}

}  // namespace protocol::wire
