/*
 * Carries the job exchange over a DDE conversation: Start joins a running server or launches one,
 * sends go out as pokes, and NextBlock fetches the answers one at a time for SendPaced, Receive
 * and Release. Two flags tie the calls together. endMarkerSeen_ is set by whichever of Receive and
 * SendPaced reads an end marker, and the next paced send uses it up. alive_ falls when the
 * conversation dies or the server hands out its final block, after which sends and reads return
 * Closed.
 */
#include "protocol/link/dde_link.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "protocol/wire/dde_blocks.h"
#include "protocol/wire/framing.h"
#include "platform/dde/dde.h"

namespace protocol::link {

using namespace protocol::wire;
namespace dde = platform::dde;
using Clock = std::chrono::steady_clock;

namespace {
void Set(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}
// Goes negative once the deadline has passed, so callers that pass it on as a timeout raise it to
// at least 1.
int MsLeft(Clock::time_point deadline) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}
}  // namespace

// Defined here, as the destructor is, because the header only declares Instance and unique_ptr
// needs the complete type.
ConversationLink::ConversationLink() = default;
ConversationLink::~ConversationLink() { Kill(); }

bool ConversationLink::IsConnected() const { return instance_ && conversation_ != 0 && alive_; }

// The answer rests on the conversation and not on the child process, so it also holds for a server
// this link joined without starting it.
bool ConversationLink::ServerRunning() {
  ServerProcessRuns(server_);
  if (!instance_ || conversation_ == 0) return false;
  dde::ConversationInfo info;
  return instance_->QueryConversation(conversation_, &info) && info.alive;
}

// Needs instance_ and serverName_ to be set. A new conversation starts with no end marker seen, so
// its first paced send waits for one.
LinkStatus ConversationLink::Connect(const std::string& topic, std::string* error) {
  dde::ConnectOutcome outcome;
  conversation_ = instance_->Connect(serverName_, topic, &outcome, 2000);
  if (conversation_ == 0) {
    Set(error, "no computation server " + serverName_ + " answers");
    return outcome == dde::ConnectOutcome::Failed ? LinkStatus::Failed : LinkStatus::Closed;
  }
  alive_ = true;
  endMarkerSeen_ = false;
  return LinkStatus::Ok;
}

LinkStatus ConversationLink::Start(const std::string& programPath, const std::string& serverName,
                                   std::string* error) {
  Kill();
  serverName_ = serverName;
  std::string text;
  instance_ = dde::Instance::Create([](const dde::CallbackArgs&) { return dde::CallbackResult{}; },
                                    dde::APPCMD_CLIENTONLY, nullptr, &text);
  if (!instance_) {
    Set(error, text);
    return LinkStatus::Failed;
  }
  format_ = dde::RegisterFormat(kEngineItem);
  // A server that already runs is tried first under the common topic. Its absence is normal, so no
  // error text is asked for.
  if (Connect(kEngineTopic, nullptr) == LinkStatus::Ok) return LinkStatus::Ok;
  std::vector<std::string> argv = {programPath, kConversationStartWord, std::to_string(getpid()),
                                   kConversationVersion};
  if (!StartServerProcess(server_, argv, {}, "", error)) return LinkStatus::Failed;
  char topic[32];
  // The topic is this process's id in hexadecimal, while the command line above carries it in
  // decimal: id 4660 is passed as "4660" and the topic is "1234".
  std::snprintf(topic, sizeof topic, "%lx", static_cast<unsigned long>(getpid()));
  auto deadline = Clock::now() + std::chrono::milliseconds(connectTimeoutMs);
  // The deadline is looked at only between attempts, so the last attempt may run past it.
  while (MsLeft(deadline) > 0) {
    if (Connect(topic, nullptr) == LinkStatus::Ok) return LinkStatus::Ok;
    if (!ServerProcessRuns(server_)) {
      Set(error, "the computation server ended before it answered");
      return LinkStatus::Closed;
    }
    if (waitHook && !waitHook()) {
      Set(error, "the start of the computation server was cancelled");
      Kill();
      return LinkStatus::Cancelled;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Set(error, "the computation server did not answer in time");
  Kill();
  return LinkStatus::TimedOut;
}

LinkStatus ConversationLink::Reset(std::string* error) {
  if (!IsConnected()) return LinkStatus::Closed;
  std::string command = kResetCommand;
  std::vector<uint8_t> bytes(command.begin(), command.end());
  bytes.push_back(0);
  dde::TransactionResult r = instance_->Execute(conversation_, format_, bytes, replyTimeoutMs);
  if (!r.ok) {
    Set(error, instance_->LastErrorText());
    return LinkStatus::Failed;
  }
  // A marker left from the old exchange would let the first paced send of the new one go out
  // without waiting.
  endMarkerSeen_ = false;
  return LinkStatus::Ok;
}

LinkStatus ConversationLink::SendUnpaced(int32_t type, std::span<const uint8_t> payload, int32_t argument1,
                                         int32_t argument2, std::string* error) {
  if (!IsConnected()) {
    Set(error, "the conversation with the computation server is gone");
    return LinkStatus::Closed;
  }
  Block b;
  b.type = type;
  b.word2 = argument1;
  b.word3 = nodes;
  b.word4 = argument2;
  b.payload.assign(payload.begin(), payload.end());
  dde::TransactionResult r = instance_->Poke(conversation_, kEngineItem, format_, EncodeBlock(b), replyTimeoutMs);
  if (r.ok) return LinkStatus::Ok;
  Set(error, "the server took no block: " + std::string(dde::DmlErrorName(r.error)));
  // Only these two errors mean the conversation is gone. After any other the link stays connected
  // and the caller gets Failed. conversation_ keeps its value so that Stop can still disconnect
  // it.
  if (r.error == dde::DMLERR_SERVER_DIED || r.error == dde::DMLERR_NO_CONV_ESTABLISHED) {
    alive_ = false;
    return LinkStatus::Closed;
  }
  return LinkStatus::Failed;
}

// Each round first asks whether a block is ready and only then requests it. Both requests draw on
// one deadline, so the rounds together share replyTimeoutMs.
LinkStatus ConversationLink::NextBlock(Message& out, std::string* error, bool onlyWaiting) {
  auto deadline = Clock::now() + std::chrono::milliseconds(replyTimeoutMs);
  for (;;) {
    if (!IsConnected()) {
      Set(error, "the conversation with the computation server is gone");
      return LinkStatus::Closed;
    }
    dde::TransactionResult ready =
        instance_->Request(conversation_, kReadySendItem, dde::CF_TEXT, std::max(1, MsLeft(deadline)));
    if (!ready.ok && (ready.error == dde::DMLERR_SERVER_DIED || ready.error == dde::DMLERR_NO_CONV_ESTABLISHED)) {
      alive_ = false;
      // The check at the top of the loop then reports the loss, with its error text.
      continue;
    }
    if (ready.ok && !ready.data.empty() && ready.data[0] == 'g') {
      dde::TransactionResult r = instance_->Request(conversation_, kEngineItem, format_, std::max(1, MsLeft(deadline)));
      if (r.ok) {
        std::string why;
        std::optional<Block> b = DecodeBlock(r.data, &why);
        if (!b || b->length > kMaxPayload) {
          Set(error, b ? "a block longer than any the link carries" : why);
          return LinkStatus::Refused;
        }
        // A zero word4 marks the server's last block. This block is still delivered, and the next
        // call returns Closed.
        if (b->word4 == 0) alive_ = false;
        out.header = ServerHeader(b->type, b->length, b->word3);
        out.payload = std::move(b->payload);
        return LinkStatus::Ok;
      }
    }
    // Also reached when the readiness request itself failed. The error text stays untouched, as
    // finding nothing is an ordinary outcome for this caller.
    if (onlyWaiting) return LinkStatus::TimedOut;
    if (MsLeft(deadline) <= 0) {
      Set(error, "the computation server did not answer in time");
      return LinkStatus::TimedOut;
    }
    if (waitHook && !waitHook()) {
      Set(error, "the wait for the computation server was cancelled");
      return LinkStatus::Cancelled;
    }
    instance_->WaitAndProcess(5);
  }
}

// Reads answers until an end marker allows the send. Data blocks met on the way are dropped, so a
// caller that wants them must call Receive before the next paced send.
LinkStatus ConversationLink::SendPaced(int32_t type, std::span<const uint8_t> payload, int32_t argument1,
                                       int32_t argument2, std::string* error) {
  while (!endMarkerSeen_) {
    Message m;
    LinkStatus s = NextBlock(m, error);
    if (s != LinkStatus::Ok) return s;
    ServerBlock kind = ClassifyServerBlock(m, messages, error);
    if (kind == ServerBlock::EndMarker) endMarkerSeen_ = true;
    if (kind == ServerBlock::Error) return LinkStatus::ServerError;
    if (!endMarkerSeen_ && !HookBetweenMessages(error)) return LinkStatus::Cancelled;
  }
  // One marker pays for one send. It is spent before the poke, even if the poke then fails.
  endMarkerSeen_ = false;
  return SendUnpaced(type, payload, argument1, argument2, error);
}

// Skips messages, end markers and data of other types until a block of wantedType comes; -1
// accepts any type. out is overwritten by each block read, so its content is the wanted one only
// on Ok.
LinkStatus ConversationLink::Receive(int32_t wantedType, int32_t length, bool exact, Message& out,
                                     std::string* error) {
  for (;;) {
    LinkStatus s = NextBlock(out, error);
    if (s != LinkStatus::Ok) return s;
    ServerBlock kind = ClassifyServerBlock(out, messages, error);
    if (kind == ServerBlock::EndMarker) endMarkerSeen_ = true;
    if (kind == ServerBlock::Error) return LinkStatus::ServerError;
    if (kind != ServerBlock::Data || (wantedType != -1 && out.header.type != wantedType)) {
      if (!HookBetweenMessages(error)) return LinkStatus::Cancelled;
      continue;
    }
    // Without exact, length is an upper limit: with 24 due, a block of 16 bytes passes, but with
    // exact it is refused.
    if (out.header.length > length || (exact && out.header.length != length)) {
      Set(error, "the computation server sent " + std::to_string(out.header.length) + " bytes where " +
                     std::to_string(length) + " were due");
      return LinkStatus::Refused;
    }
    return LinkStatus::Ok;
  }
}

void ConversationLink::Stop(int graceMs) {
  if (instance_ && conversation_ != 0) instance_->Disconnect(conversation_);
  conversation_ = 0;
  alive_ = false;
  EndServerProcess(server_, graceMs);
}

LinkStatus ConversationLink::Release(std::string* error) {
  // Every block went as a poke the server took before answering it, so the
  // job has arrived whole and every answer to it waits already: the server
  // queues them (a refusal of the job among them, before the end marker of
  // its last block) before it acknowledges the poke. They are read to the
  // last one before the conversation ends; the answers to earlier blocks
  // that no paced send had to read come first.
  LinkStatus result = LinkStatus::Ok;
  while (IsConnected()) {
    Message m;
    std::string why;
    // Asks only for blocks that already wait, so an empty queue ends the loop at once. Data and
    // end markers read here are discarded; only an error block changes the result.
    if (NextBlock(m, &why, true) != LinkStatus::Ok) break;
    if (ClassifyServerBlock(m, messages, &why) == ServerBlock::Error) {
      Set(error, why);
      result = LinkStatus::ServerError;
      break;
    }
  }
  if (instance_ && conversation_ != 0) instance_->Disconnect(conversation_);
  conversation_ = 0;
  alive_ = false;
  // The child is detached here, where Stop would end it, so the job can go on without this link.
  server_.Detach();
  return result;
}

void ConversationLink::Kill() {
  // Stop must come first, since it disconnects through instance_.
  Stop(0);
  instance_.reset();
}

}  // namespace protocol::link
