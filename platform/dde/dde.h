// Conversations between programs: a client opens a conversation with a server
// by service and topic name and executes commands, requests and pokes items
// and holds advise loops on them; the server answers from its event loop.
//
// One design serves every conversation of the system: the workbench's server,
// the automation library, the conformational-search program's links and the
// engine link. Transaction kinds, answer words and error codes keep the
// numbers and meanings of the DDE management library the programs were written
// against. Conversations run over Unix-domain stream sockets in the per-user
// folder of runtime_folder.h; the peer's user id is checked on every
// connection, and connections from other users are refused.
//
// Threads: an Instance belongs to the thread that created it. Its callback runs
// on that thread only, while the thread waits in a transaction of any instance
// of the thread or pumps (ProcessPending, WaitAndProcess, Connect, PostAdvise).
// Dispatch nests: a callback may itself make transactions or pump. Several
// instances may live on different threads of one process (each thread its own
// instances); Wake is the only member that another thread may call.
//
// Errors: failed calls set the instance's last error (a DMLERR_ code) and a
// sentence (LastErrorText). No exception crosses the transport: what a
// callback throws is caught and kept, and the public call that dispatched it
// throws it again once its own work is done (the first one kept wins).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dde/formats.h"

namespace platform::dde {

// Transaction kinds, as the callback sees them.
inline constexpr uint32_t XTYPF_NODATA = 0x0004;
inline constexpr uint32_t XTYP_ERROR = 0x8002;
inline constexpr uint32_t XTYP_ADVDATA = 0x4010;
inline constexpr uint32_t XTYP_ADVREQ = 0x2022;
inline constexpr uint32_t XTYP_ADVSTART = 0x1030;
inline constexpr uint32_t XTYP_ADVSTOP = 0x8040;
inline constexpr uint32_t XTYP_EXECUTE = 0x4050;
inline constexpr uint32_t XTYP_CONNECT = 0x1062;
inline constexpr uint32_t XTYP_CONNECT_CONFIRM = 0x8072;
inline constexpr uint32_t XTYP_POKE = 0x4090;
inline constexpr uint32_t XTYP_REQUEST = 0x20B0;
inline constexpr uint32_t XTYP_DISCONNECT = 0x80C2;
inline constexpr uint32_t XTYP_XACT_COMPLETE = 0x8080;

// Answer words of execute, poke and advise data.
inline constexpr uint32_t DDE_FACK = 0x8000;
inline constexpr uint32_t DDE_FBUSY = 0x4000;
inline constexpr uint32_t DDE_FNOTPROCESSED = 0x0000;

// Instance flags.
inline constexpr uint32_t APPCMD_CLIENTONLY = 0x00000010;       // may not register services
inline constexpr uint32_t CBF_FAIL_SELFCONNECTIONS = 0x00001000;  // refuse this instance's own connects
inline constexpr uint32_t CBF_FAIL_POKES = 0x00010000;            // refuse pokes without a callback
inline constexpr uint32_t CBF_SKIP_REGISTRATIONS = 0x00080000;    // accepted; there are no such notices
inline constexpr uint32_t CBF_SKIP_UNREGISTRATIONS = 0x00100000;  // accepted; there are no such notices

// Error codes.
inline constexpr uint32_t DMLERR_NO_ERROR = 0;
inline constexpr uint32_t DMLERR_ADVACKTIMEOUT = 0x4000;
inline constexpr uint32_t DMLERR_BUSY = 0x4001;
inline constexpr uint32_t DMLERR_DATAACKTIMEOUT = 0x4002;
inline constexpr uint32_t DMLERR_DLL_NOT_INITIALIZED = 0x4003;
inline constexpr uint32_t DMLERR_DLL_USAGE = 0x4004;
inline constexpr uint32_t DMLERR_EXECACKTIMEOUT = 0x4005;
inline constexpr uint32_t DMLERR_INVALIDPARAMETER = 0x4006;
inline constexpr uint32_t DMLERR_LOW_MEMORY = 0x4007;
inline constexpr uint32_t DMLERR_MEMORY_ERROR = 0x4008;
inline constexpr uint32_t DMLERR_NOTPROCESSED = 0x4009;
inline constexpr uint32_t DMLERR_NO_CONV_ESTABLISHED = 0x400a;
inline constexpr uint32_t DMLERR_POKEACKTIMEOUT = 0x400b;
inline constexpr uint32_t DMLERR_POSTMSG_FAILED = 0x400c;
inline constexpr uint32_t DMLERR_REENTRANCY = 0x400d;
inline constexpr uint32_t DMLERR_SERVER_DIED = 0x400e;
inline constexpr uint32_t DMLERR_SYS_ERROR = 0x400f;
inline constexpr uint32_t DMLERR_UNADVACKTIMEOUT = 0x4010;
inline constexpr uint32_t DMLERR_UNFOUND_QUEUE_ID = 0x4011;

// "DMLERR_BUSY" and so on for the codes 0x4000 to 0x4011; null for others.
const char* DmlErrorName(uint32_t code);

// Time-outs of transactions, in milliseconds:
//   positive   wait at most that long (kTimeoutInfinite, 0x7FFFFFFF, is about
//              25 days: in practice without limit);
//   0          do not wait: the transaction is sent and reported as timed out
//              at once; its answer is discarded when it comes;
//   negative   wait without limit.
// A transaction that times out leaves the conversation usable; its late answer
// is recognised by its transaction id and discarded.
inline constexpr int32_t kTimeoutInfinite = 0x7FFFFFFF;
// How long Connect waits for each server's answer by default.
inline constexpr int32_t kDefaultConnectTimeoutMs = 10000;
// The longest service, topic and item name.
inline constexpr size_t kMaxNameLength = 255;
// Callbacks nested deeper than this make transactions fail with DMLERR_REENTRANCY.
inline constexpr int kMaxCallbackNesting = 32;

using ConversationHandle = uint32_t;  // 0: none

// What the callback is told. string1 is the topic; string2 is the service
// (connect, connect confirm, execute) or the item (request, poke, advise).
// data1 of XTYP_ADVSTART is XTYPF_NODATA for a loop that notifies without
// data; data1 of XTYP_ADVREQ is the number of loops still to be asked for this
// change, this one included; data2 of XTYP_CONNECT is 1 when the connection
// comes from this same instance. XTYP_XACT_COMPLETE brings the answer of an
// asynchronous request: data1 is its transaction id, data2 the server's answer
// word, the data (when hasData) the reply.
struct CallbackArgs {
  uint32_t type = 0;
  uint32_t format = 0;
  ConversationHandle conversation = 0;  // 0 for XTYP_CONNECT: not yet confirmed
  std::string_view string1;
  std::string_view string2;
  bool hasData = false;
  std::span<const uint8_t> data;  // valid only during the call
  uint32_t data1 = 0;
  uint32_t data2 = 0;
};

// The callback's answer: `value` is TRUE (1) or FALSE (0) for XTYP_CONNECT and
// XTYP_ADVSTART, an answer word (DDE_FACK, DDE_FBUSY, 0) for XTYP_EXECUTE,
// XTYP_POKE and XTYP_ADVDATA; `data` answers XTYP_REQUEST and XTYP_ADVREQ (no
// data: the request fails, the loop gets nothing for this change).
struct CallbackResult {
  uint32_t value = 0;
  std::optional<std::vector<uint8_t>> data;
};

using Callback = std::function<CallbackResult(const CallbackArgs&)>;

// The result of a client transaction: `ok` when the server acknowledged it
// (execute, poke), sent data (request) or accepted it (advise start, stop);
// otherwise `error` tells why: a DMLERR_*ACKTIMEOUT code, DMLERR_BUSY (the
// server answered busy), DMLERR_NOTPROCESSED (refused), DMLERR_SERVER_DIED
// (the conversation ended while the transaction waited),
// DMLERR_NO_CONV_ESTABLISHED (no such conversation, or it had ended).
struct TransactionResult {
  bool ok = false;
  uint32_t error = DMLERR_NO_ERROR;
  uint32_t answer = 0;        // the server's answer word
  std::vector<uint8_t> data;  // a request's reply
};

// How a Connect ended.
enum class ConnectOutcome {
  Connected,
  NoServer,  // no live server of the service answered
  Refused,   // at least one server answered, and every one refused
  Failed,    // a local fault: bad name, unusable conversation folder, ...
};

struct ConversationInfo {
  std::string service;
  std::string topic;
  bool serverSide = false;  // this instance is the server of the conversation
  bool alive = false;       // not yet ended by the partner
  int peerPid = 0;
};

class Instance {
 public:
  // Makes an instance for the calling thread. Null when the system refuses
  // the resources it needs; `error` and `errorText` then say why.
  static std::unique_ptr<Instance> Create(Callback callback, uint32_t flags, uint32_t* error = nullptr,
                                          std::string* errorText = nullptr);
  // Ends every conversation (the partners get disconnect notices) and removes
  // the instance's services. Destroy it on its owner thread, never inside its
  // own callback.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // --- Servers -------------------------------------------------------------
  // Offers `service` to clients. With `topics` given, connects to other topics
  // are refused without asking the callback; with none, the callback decides
  // (XTYP_CONNECT). A service may be registered once per instance.
  bool RegisterService(std::string_view service, const std::vector<std::string>& topics = {});
  bool UnregisterService(std::string_view service);

  // Sends the current value of `item` to every advise loop on it, in the
  // server conversations of `topic` (every topic when empty): for each loop the
  // callback is asked for the data (XTYP_ADVREQ in the loop's format); a loop
  // for which it gives data gets one advise message, with the data or, for a
  // notify-only loop, without. Messages of one conversation arrive in the
  // order they were posted, one per change, never merged.
  bool PostAdvise(std::string_view topic, std::string_view item);

  // --- Clients -------------------------------------------------------------
  // Opens a conversation with a server of `service` (any letter case) on
  // `topic`. Servers are asked from the most recently registered to the oldest
  // and the first that accepts wins; sockets of dead servers are removed on
  // the way. 0 on failure, with `outcome` telling no server from refusal.
  ConversationHandle Connect(std::string_view service, std::string_view topic,
                             ConnectOutcome* outcome = nullptr, int32_t timeoutMs = kDefaultConnectTimeoutMs);

  TransactionResult Execute(ConversationHandle conversation, uint32_t format, std::span<const uint8_t> data,
                            int32_t timeoutMs);
  TransactionResult Request(ConversationHandle conversation, std::string_view item, uint32_t format,
                            int32_t timeoutMs);
  // Sends a request without waiting and returns its transaction id (0 on
  // failure). The answer comes to the callback as XTYP_XACT_COMPLETE while the
  // owner pumps or waits; a conversation that ends first never completes it.
  uint32_t RequestAsync(ConversationHandle conversation, std::string_view item, uint32_t format);
  // Forgets an asynchronous transaction; its answer is then discarded.
  // False (DMLERR_UNFOUND_QUEUE_ID) when none such waits.
  bool AbandonTransaction(ConversationHandle conversation, uint32_t transaction);
  TransactionResult Poke(ConversationHandle conversation, std::string_view item, uint32_t format,
                         std::span<const uint8_t> data, int32_t timeoutMs);
  // `withData`: a hot loop that brings the data of every change; otherwise a
  // warm loop that only tells that the item changed.
  TransactionResult AdviseStart(ConversationHandle conversation, std::string_view item, uint32_t format,
                                bool withData, int32_t timeoutMs);
  TransactionResult AdviseStop(ConversationHandle conversation, std::string_view item, uint32_t format,
                               int32_t timeoutMs);

  // --- Both ----------------------------------------------------------------
  // Ends a conversation (client or server side). The partner gets
  // XTYP_DISCONNECT; this side's callback hears nothing more of it.
  bool Disconnect(ConversationHandle conversation);
  bool QueryConversation(ConversationHandle conversation, ConversationInfo* info) const;

  // --- Pumping -------------------------------------------------------------
  // A descriptor that becomes readable when the instance has something to
  // process; the owner's event loop watches it and then calls ProcessPending.
  int FileDescriptor() const;
  // Processes what is pending now without waiting: at most `maxCount`
  // callbacks when positive, else all that were pending. Returns how many ran.
  int ProcessPending(int maxCount);
  // For owners without an event loop: waits up to `timeoutMs` (negative:
  // without limit; 0: not at all) until something is pending for this
  // instance, or Wake is called, then processes it. Waiting also serves the
  // other instances of the thread. Returns how many callbacks of this
  // instance ran (it may return early with 0).
  int WaitAndProcess(int32_t timeoutMs);
  bool HasPending() const;
  // Makes a WaitAndProcess of the owner return; safe from any thread.
  void Wake();

  // --- Errors --------------------------------------------------------------
  // The code of the last failure, which is then cleared.
  uint32_t GetLastError();
  // A sentence about the last failure or the last conversation ended for a
  // fault (damaged frames, a peer of another user, ...); kept until replaced.
  const std::string& LastErrorText() const;

  struct Impl;

 private:
  explicit Instance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::dde
