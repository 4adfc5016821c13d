/*
 * Sends and receives framed messages over one socket, a fixed-size header followed by its payload.
 * Receive checks the header before it sizes the payload buffer, and after any status but Ok the
 * stream may stand in the middle of a message, so no further message can be read from it.
 */
#include "protocol/wire/channel.h"

namespace protocol::wire {

using platform::net::IoResult;

platform::net::IoResult Channel::Send(const MessageHeader& header, std::span<const uint8_t> payload, int timeoutMs,
                                      const platform::net::WaitHook& hook, std::string* error) {
  // The header is sent as given, so its length must already equal the payload's size. The buffer
  // is a member and keeps its capacity between calls; two Sends on one Channel must not overlap.
  auto head = EncodeHeader(header);
  sendBuffer_.assign(head.begin(), head.end());
  sendBuffer_.insert(sendBuffer_.end(), payload.begin(), payload.end());
  return platform::net::SendAll(socket_, sendBuffer_.data(), sendBuffer_.size(), timeoutMs, hook, error);
}

namespace {
ReceiveStatus StatusOf(IoResult r) {
  switch (r) {
    case IoResult::Ok: return ReceiveStatus::Ok;
    case IoResult::Closed: return ReceiveStatus::Closed;
    case IoResult::TimedOut: return ReceiveStatus::TimedOut;
    case IoResult::Cancelled: return ReceiveStatus::Cancelled;
    case IoResult::Failed: return ReceiveStatus::Failed;
  }
  return ReceiveStatus::Failed;
}
}  // namespace

ReceiveStatus Channel::Receive(Message& out, int32_t maxPayload, int timeoutMs, const platform::net::WaitHook& hook,
                               std::string* reason) {
  std::array<uint8_t, kHeaderSize> head{};
  size_t got = 0;
  IoResult r = platform::net::ReceiveExact(socket_, head.data(), head.size(), timeoutMs, hook, &got, reason);
  if (r != IoResult::Ok) {
    // `got` tells a close between messages from one that cuts a header short.
    if (r == IoResult::Closed && reason != nullptr)
      *reason = got == 0 ? "the connection was closed" : "the connection was closed inside a message header";
    return StatusOf(r);
  }
  out.header = DecodeHeader(head);
  std::string bad = CheckHeader(out.header);
  if (bad.empty() && out.header.length > maxPayload)
    bad = "a message of " + std::to_string(out.header.length) + " bytes came where at most " +
          std::to_string(maxPayload) + " were due";
  if (!bad.empty()) {
    // The payload is left unread, and out.payload keeps its former contents.
    if (reason != nullptr) *reason = bad;
    return ReceiveStatus::Refused;
  }
  out.payload.resize(static_cast<size_t>(out.header.length));
  if (out.header.length == 0) return ReceiveStatus::Ok;
  // The payload gets the full timeoutMs again, so one Receive can wait up to about twice that.
  r = platform::net::ReceiveExact(socket_, out.payload.data(), out.payload.size(), timeoutMs, hook, &got, reason);
  if (r == IoResult::Closed && reason != nullptr)
    *reason = "the connection was closed after " + std::to_string(got) + " of " +
              std::to_string(out.header.length) + " bytes of a message";
  return StatusOf(r);
}

}  // namespace protocol::wire
