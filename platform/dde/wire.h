// The frames that conversations exchange over their sockets.
//
// Every frame is a 16-byte header and a body, all fields little-endian with
// fixed widths:
//
//   header  u32 magic "QDDE" (0x45444451)  u32 body length  u16 kind
//           u16 flags  u32 transaction id
//
// Body fields by kind (str = u16 length + bytes, at most 255 bytes, no zero
// byte; fmt = u32 format number + str name, the name given exactly when the
// number is a registered format (0xC000 and up), the receiver going by the
// name; data = u32 length + bytes):
//
//   Connect       u32 protocol version, u64 instance token, str service, str topic
//   ConnectReply  u32 accepted (1) or refused (0)
//   Execute       fmt, data
//   Request       str item, fmt
//   Poke          str item, fmt, data
//   AdviseStart   str item, fmt              (flag kFlagNoData: notify only)
//   AdviseStop    str item, fmt
//   Reply         u32 answer word, u8 has data, data when it has
//   AdviseData    str item, fmt, u8 has data, data when it has
//
// A client numbers its transactions; the server's Reply carries the number of
// the transaction it answers. A body must be used up exactly by its fields.
// Every length is checked against the limits below and against the bytes at
// hand before it is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::dde::wire {

inline constexpr uint32_t kMagic = 0x45444451;  // "QDDE" read as little-endian bytes
inline constexpr uint32_t kProtocolVersion = 1;
inline constexpr size_t kHeaderSize = 16;
static_assert(kHeaderSize == sizeof(uint32_t) + sizeof(uint32_t) + sizeof(uint16_t) + sizeof(uint16_t) +
                                 sizeof(uint32_t),
              "the header is magic, length, kind, flags and transaction id");
// The largest body: larger ones close the conversation.
inline constexpr uint32_t kMaxBody = 64u << 20;
// The longest service, topic and item name.
inline constexpr size_t kMaxName = 255;

enum class FrameKind : uint16_t {
  Connect = 1,
  ConnectReply = 2,
  Execute = 3,
  Request = 4,
  Poke = 5,
  AdviseStart = 6,
  AdviseStop = 7,
  Reply = 8,
  AdviseData = 9,
};
inline constexpr uint16_t kLastFrameKind = 9;

// Flag of AdviseStart: the loop notifies without data.
inline constexpr uint16_t kFlagNoData = 1;

struct FrameHeader {
  uint32_t magic = kMagic;
  uint32_t bodyLength = 0;
  uint16_t kind = 0;
  uint16_t flags = 0;
  uint32_t transaction = 0;
};

// A decoded frame; only the fields of its kind are meaningful.
struct Frame {
  FrameKind kind = FrameKind::Reply;
  uint16_t flags = 0;
  uint32_t transaction = 0;
  uint32_t version = 0;       // Connect
  uint64_t token = 0;         // Connect
  std::string service;        // Connect
  std::string topic;          // Connect
  uint32_t status = 0;        // ConnectReply, Reply
  std::string item;           // Request, Poke, AdviseStart, AdviseStop, AdviseData
  uint32_t formatNumber = 0;  // Execute, Request, Poke, AdviseStart, AdviseStop, AdviseData
  std::string formatName;     // the same, for registered formats
  bool hasData = false;       // Execute, Poke (always), Reply, AdviseData
  std::vector<uint8_t> data;
};

// The header and body of `frame`. Names and data longer than the limits are
// the caller's fault: the caller checks them first.
std::vector<uint8_t> Encode(const Frame& frame);

// Reads a header from kHeaderSize bytes; false with a sentence when the magic,
// the kind or the body length is wrong.
bool DecodeHeader(const uint8_t* bytes, FrameHeader* header, std::string* error);

// Reads the body of a frame whose header was accepted; false with a sentence
// naming the field when the body is damaged.
bool DecodeBody(const FrameHeader& header, const uint8_t* body, Frame* frame, std::string* error);

// Name of a frame kind for error texts ("execute", "reply", ...).
const char* FrameKindName(uint16_t kind);

}  // namespace platform::dde::wire
