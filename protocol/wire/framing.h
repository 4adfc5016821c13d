// The framing of every message between the workbench and the computation
// server over the socket link: a 32-byte header of eight little-endian int32
// followed directly by the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace protocol::wire {

inline constexpr int32_t kHeaderMagic = 0x5A5A;
inline constexpr size_t kHeaderSize = 32;

// The workbench's own sender id: a message that carries it in its sender or
// last word came back from the workbench and is skipped.
inline constexpr int32_t kWorkbenchSender = -3;

// Message types.
inline constexpr int32_t kTypeData = 10;
inline constexpr int32_t kTypeControl = 11;
inline constexpr int32_t kTypeActivation = 12;
inline constexpr int32_t kTypeCharges = 20;
inline constexpr int32_t kTypeSpin = 21;
inline constexpr int32_t kTypeLogText = 9994;
inline constexpr int32_t kTypeStatusText = 9995;
inline constexpr int32_t kTypeWarning = 9996;
inline constexpr int32_t kTypeError = 9997;
inline constexpr int32_t kTypeEndMarker = 9999;
// The greeting a server sends first on each of its two connections: the
// one-time key the workbench handed it, so that no other program can take
// the job's place.
inline constexpr int32_t kTypeGreeting = 9990;
inline constexpr size_t kKeyLength = 64;  // hex digits

// The byte on the control connection that tells the server to quit.
inline constexpr uint8_t kQuitByte = 9;

// The largest payload either side accepts in one message. Job and result
// blocks are at most 16,384 bytes except the record-sized ones; a whole
// orbital block or coefficient matrix may be larger when sent in one piece,
// so the bound leaves room for large systems while refusing lengths that
// could only come from a damaged or hostile peer.
inline constexpr int32_t kMaxPayload = 64 * 1024 * 1024;
// The longest text a message block may carry.
inline constexpr int32_t kMaxTextPayload = 4096;

struct MessageHeader {
  int32_t magic = kHeaderMagic;
  int32_t type = 0;
  int32_t length = 0;
  int32_t argument1 = -1;
  int32_t argument2 = 1;
  int32_t sender = 0;
  int32_t peer = 0;
  int32_t last = 0;

  bool operator==(const MessageHeader&) const = default;
};

std::array<uint8_t, kHeaderSize> EncodeHeader(const MessageHeader& h);
MessageHeader DecodeHeader(std::span<const uint8_t, kHeaderSize> bytes);

// Why a received header cannot be trusted, or empty when it can: a wrong
// magic, a negative length, or a length above the bound.
std::string CheckHeader(const MessageHeader& h);

// A header as the workbench sends it: sender -3, peer 0, last word -1.
MessageHeader WorkbenchHeader(int32_t type, int32_t length, int32_t argument1, int32_t argument2);
// A header as the server sends it: its own sender id and the message's
// number (shown with warnings and errors) in the argument word.
MessageHeader ServerHeader(int32_t type, int32_t length, int32_t number = 0);

// A message block's text: up to the first zero byte, at most
// kMaxTextPayload bytes, never read beyond the payload.
std::string MessageText(std::span<const uint8_t> payload);
// The payload of a message block: the text and its terminating zero.
std::vector<uint8_t> TextPayload(const std::string& text);

}  // namespace protocol::wire
