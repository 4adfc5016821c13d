// The blocks of the conversation transport to a computation server: a 20-byte
// header of five little-endian int32 in front of every payload. Outgoing
// (workbench to server): payload length, type, argument 1, node count,
// argument 2. Incoming: payload length, type, a word, the message's number,
// the alive word (0: the server ends the conversation). A block must be
// longer than its header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace protocol::wire {

inline constexpr size_t kBlockHeaderSize = 20;
// The conversation's topic, its item and data format, and the item that
// says whether a reply may be requested.
inline constexpr const char* kEngineTopic = "Computation";
inline constexpr const char* kEngineItem = "Quelmar Engine";
inline constexpr const char* kReadySendItem = "READYSEND: ";
inline constexpr const char* kResetCommand = "[reset]";
// The argument the workbench starts a conversation server with.
inline constexpr const char* kConversationStartWord = "Taviro";
inline constexpr const char* kConversationVersion = "8.0.4";

struct Block {
  int32_t length = 0;
  int32_t type = 0;
  int32_t word2 = 0;   // argument 1 outgoing
  int32_t word3 = 0;   // node count outgoing; message number incoming
  int32_t word4 = 0;   // argument 2 outgoing; alive word incoming
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> EncodeBlock(const Block& b);
// The block of `bytes`, or nothing (with the reason) when it is not longer
// than its header or its length does not match what follows it.
std::optional<Block> DecodeBlock(std::span<const uint8_t> bytes, std::string* reason);

}  // namespace protocol::wire
