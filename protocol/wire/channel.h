// One connection of the link as a stream of framed messages. Every received
// header is checked before its payload is read or any buffer allocated: a
// wrong mark, a negative length or one longer than the receiver allows ends
// the receive with a reason, and the connection is not read further.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/wire/framing.h"
#include "platform/net/tcp.h"

namespace protocol::wire {

struct Message {
  MessageHeader header;
  std::vector<uint8_t> payload;
};

enum class ReceiveStatus {
  Ok,
  Closed,     // the peer closed the connection (a truncated message counts here)
  TimedOut,
  Cancelled,
  Refused,    // the header cannot be trusted; `reason` says why
  Failed,     // socket error
};

class Channel {
 public:
  Channel() = default;
  explicit Channel(platform::net::Socket socket) : socket_(std::move(socket)) {}

  bool IsOpen() const { return socket_.IsOpen(); }
  void Close() { socket_.Close(); }
  platform::net::Socket& socket() { return socket_; }

  // Header and payload in one write.
  platform::net::IoResult Send(const MessageHeader& header, std::span<const uint8_t> payload, int timeoutMs,
                               const platform::net::WaitHook& hook, std::string* error);

  // Reads one message whose payload is at most `maxPayload` bytes. A header
  // that arrives only in part, or a payload cut short, is `Closed`.
  ReceiveStatus Receive(Message& out, int32_t maxPayload, int timeoutMs, const platform::net::WaitHook& hook,
                        std::string* reason);

 private:
  platform::net::Socket socket_;
  std::vector<uint8_t> sendBuffer_;
};

}  // namespace protocol::wire
