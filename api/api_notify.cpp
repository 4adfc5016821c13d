// Notifications: callback mode on the caller's conversation, and queue mode
// through the advise agent, a thread with a conversation of its own that runs
// the advise loops and queues every notification for the caller to poll.
//
// The two locks of the agent are locks of this process only: one lets one
// request at a time reach the agent, the other guards the queue. Neither is
// ever held by a thread that did not take it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/api_internal.h"

namespace qlapi {

namespace {

// Longer variable names are cut to this many characters before they enter the request slot.
constexpr size_t kMaxRequestName = 255;
constexpr size_t kLogHistory = 19;

// One notification waiting for tvGetNotifyData. Both strings carry their own length, so a variable
// id or binary data may contain zero bytes.
struct NotificationEntry {
  std::string item;  // a name, or the 4 bytes of a variable id
  std::string data;
};

// State shared by the agent's thread and the threads that call the library. A request travels
// through the slot: AgentRequest fills it under slotLock, AgentMain takes it and runs Serve, and
// the answer returns the same way. Notifications travel through the queue: AgentDdeCallback
// appends them and tvGetNotifyData takes them from the front. slotLock and queueLock are not held
// together, so they need no order between them.
struct Agent {
  std::thread thread;
  // Lets StartAdvAgent and StopAdvAgent recognise a call made on the agent's own thread, which
  // cannot join itself.
  std::thread::id threadId;
  std::atomic<bool> started{false};
  // Becomes true when the creation step has ended, whether or not it connected; the connected flag
  // tells which.
  std::atomic<bool> setUp{false};
  std::atomic<bool> connected{false};
  // Set while the agent sets itself up or serves a request. The error handler tests it before it
  // disconnects, because disconnecting stops the agent.
  std::atomic<bool> busy{false};

  // One request at a time.
  std::mutex requestLock;
  // The request slot and the hand-over between the caller and the agent.
  std::mutex slotLock;
  // Serves three different waits: for the end of the creation step, for a request when the agent
  // has no instance, and for an answer. That is why the code notifies all waiters and each wait
  // tests its own condition.
  std::condition_variable slotChanged;
  int message = 0;  // 0: none waiting
  std::string slot;
  bool answered = false;
  int32_t answer = 0;
  bool quit = false;
  dde::Instance* instance = nullptr;  // valid while slotLock is held

  // The queue.
  std::mutex queueLock;
  std::deque<NotificationEntry> queue;
  // Sum over the queued entries of the struct size, both strings and one zero byte for each
  // string. Queue adds and tvGetNotifyData subtracts by the same formula, so the two must change
  // together.
  size_t byteTotal = 0;

  // Agent thread only.
  dde::ConversationHandle conversation = 0;
  uint32_t binaryFormat = 0;
  std::map<std::string, uint32_t> loopFormats;  // the format each loop was started in

  // The log: the status line and the newest lines, newest first.
  std::mutex logLock;
  std::vector<std::string> history;
};

// Created on first use and never destroyed, so the exit hook and an agent thread that is still
// running find it intact.
Agent& A() {
  static Agent* agent = new Agent;
  return *agent;
}

// Takes logLock by itself; the callers here release queueLock before they log.
void Log(const std::string& line) {
  Agent& a = A();
  std::lock_guard<std::mutex> lock(a.logLock);
  std::string cut = line.size() > 255 ? line.substr(0, 255) : line;
  // Only the newest line is compared, so a line repeated in a row is kept once but may appear
  // again after a different one.
  if (!a.history.empty() && a.history.front() == cut) return;
  a.history.insert(a.history.begin(), cut);
  // The newest line is at the front, so shrinking the vector drops the oldest.
  if (a.history.size() > kLogHistory) a.history.resize(kLogHistory);
}

// The caller must hold queueLock. It is not taken here because the callers already own it and the
// mutex is not recursive.
std::string Counts() {
  Agent& a = A();
  return " [Buff:" + std::to_string(a.queue.size()) + "(" + std::to_string(a.byteTotal) + ")]";
}

// Appends one notification. The name for the log comes separately because item is moved into the
// queue and a binary item is not readable text.
void Queue(std::string item, std::string data, const std::string& logName) {
  Agent& a = A();
  std::string line;
  {
    std::lock_guard<std::mutex> lock(a.queueLock);
    // The sizes must be added before the strings are moved from on the next line.
    a.byteTotal += sizeof(NotificationEntry) + item.size() + 1 + data.size() + 1;
    a.queue.push_back({std::move(item), std::move(data)});
    line = "Buffer on: " + logName + Counts();
  }
  Log(line);
}

// Turns advise data into queue entries. The acknowledgement is set only after an entry was queued;
// a refused record returns the default result.
dde::CallbackResult AgentDdeCallback(const dde::CallbackArgs& c) {
  Agent& a = A();
  dde::CallbackResult result;
  if (c.type == dde::XTYP_DISCONNECT) {
    if (c.conversation == a.conversation) a.conversation = 0;
    return result;
  }
  if (c.type != dde::XTYP_ADVDATA || c.conversation != a.conversation || !c.hasData) return result;
  if (c.format == dde::CF_TEXT) {
    // Together with the zero byte that tvGetNotifyData adds, a text item therefore needs at most
    // 260 bytes in the caller's buffer.
    if (c.string2.size() > 259) return result;
    std::string data(reinterpret_cast<const char*>(c.data.data()), c.data.size());
    // Text ends at its first zero byte; whatever the record carries behind it is dropped, and a
    // record without a zero byte is kept whole.
    data.resize(strnlen(data.c_str(), data.size()));
    Queue(std::string(c.string2), std::move(data), std::string(c.string2));
    result.value = dde::DDE_FACK;
  } else if (c.format == a.binaryFormat) {
    if (c.data.size() < 8) return result;
    int32_t length;
    int32_t id;
    std::memcpy(&length, c.data.data(), 4);
    std::memcpy(&id, c.data.data() + 4, 4);
    // The length word counts the 8 header bytes too. A record with length 20 holds 12 bytes of
    // data, while a length of 7, or one greater than the bytes received, is refused.
    if (length < 8 || static_cast<size_t>(length) > c.data.size()) return result;
    char name[16];
    std::snprintf(name, sizeof name, "0x%x", static_cast<unsigned>(id));
    // The item is the raw id, bytes 4 to 7 of the record, and not the hexadecimal name, which only
    // goes to the log.
    Queue(std::string(reinterpret_cast<const char*>(c.data.data()) + 4, 4),
          std::string(reinterpret_cast<const char*>(c.data.data()) + 8, static_cast<size_t>(length) - 8), name);
    result.value = dde::DDE_FACK;
  }
  return result;
}

// The creation step: the agent's instance and conversation.
void SetUpAgent(std::unique_ptr<dde::Instance>* instance, const std::string& topic) {
  Agent& a = A();
  const char* function = "AdvExWndProc";
  // This must come before the connection, since AgentDdeCallback compares incoming formats with
  // this value. Each failing step reports and returns with connected still false.
  a.binaryFormat = dde::RegisterFormat(kBinaryFormatName);
  if (!a.binaryFormat) {
    ReportError(kFatal, "Cannot register Quelmar Binary clipboard format", function);
    return;
  }
  uint32_t error = 0;
  *instance = dde::Instance::Create(AgentDdeCallback, dde::APPCMD_CLIENTONLY, &error);
  if (!*instance) {
    ReportError(kFatal, "Cannot initialize special advise DDE communication ", function);
    return;
  }
  // An empty topic arises when the connect text ends right after the marker.
  if (topic.empty() || topic.size() > dde::kMaxNameLength) {
    ReportError(kFatal, "Cannot create string handle", function);
    return;
  }
  a.conversation = (*instance)->Connect(kServiceName, topic);
  if (!a.conversation) {
    ShowDdeErrorMessage(instance->get());
    ReportError(kWarning, "Cannot connect to Quelmar", function);
    return;
  }
  a.connected = true;
  Log("Service started");
}

// The workbench sends this conversation's advise data in the loop's form.
void SetNotifyForm(dde::Instance* instance, bool text) {
  Agent& a = A();
  std::string statement = text ? "notify-with-text yes" : "notify-with-text no";
  std::vector<uint8_t> bytes(statement.begin(), statement.end());
  // The statement is sent with its closing zero byte.
  bytes.push_back(0);
  instance->Execute(a.conversation, dde::CF_TEXT, bytes, Session().executeTimeout);
}

// Runs one request on the agent's thread and answers 1 for success, 0 otherwise. An agent that
// failed to connect still answers, with 0, so AgentRequest does not wait in vain.
int32_t Serve(dde::Instance* instance, int message, const std::string& name) {
  Agent& a = A();
  const char* function = "AdvExWndProc";
  if (!instance || !a.conversation) return 0;
  if (message == kAdvText || message == kAdvBinary) {
    bool text = message == kAdvText;
    uint32_t format = text ? dde::CF_TEXT : a.binaryFormat;
    dde::TransactionResult r = instance->AdviseStart(a.conversation, name, format, true, Session().adviseTimeout);
    if (!r.ok) {
      // Retry does not repeat the transaction here. It only brings up the hint, and the caller has
      // to send a new request with a corrected name.
      if (ReportError(kWarning, "Wrong text advise (WM_ADVTXT) on  '" + name + "'", function) == 1)
        tvShowMessage("Correct the variable name and try again");
      return 0;
    }
    SetNotifyForm(instance, text);
    // Remembered per name so that kAdvStop can use the same format even after loops of the other
    // form were started.
    a.loopFormats[name] = format;
    // The form of the latest loop becomes the current one, which tvNotifyStart uses for its next
    // request and the stop branch uses for names it has no record of.
    Session().queueTextFlag = text ? 1 : 0;
    std::string line;
    {
      std::lock_guard<std::mutex> lock(a.queueLock);
      line = std::string(text ? "Start TXT Advice for: " : "Start BIN Advice for: ") + name + Counts();
    }
    Log(line);
    return 1;
  }
  if (message == kAdvStop) {
    // A loop ends in the format it was started in.
    auto it = a.loopFormats.find(name);
    uint32_t format = it != a.loopFormats.end() ? it->second
                      : Session().queueTextFlag ? dde::CF_TEXT
                                                : a.binaryFormat;
    dde::TransactionResult r = instance->AdviseStop(a.conversation, name, format, Session().adviseTimeout);
    if (!r.ok) {
      if (ReportError(kWarning, "Wrong text unadvise (WM_ADVSTOP) on  '" + name + "'", function) == 1)
        tvShowMessage("Correct the variable name and try again");
      return 0;
    }
    // Erased only after the stop succeeded, so a failed stop can be tried again in the right
    // format.
    if (it != a.loopFormats.end()) a.loopFormats.erase(it);
    std::string line;
    {
      std::lock_guard<std::mutex> lock(a.queueLock);
      line = "Stop TXT Advice for: " + name + Counts();
    }
    Log(line);
    return 1;
  }
  return 0;
}

// The agent's thread from start to end: empty the queue, set up, announce the result, then
// alternate between requests and DDE work until quit is set. The conversation and the instance are
// created, used and released on this thread.
void AgentMain(std::string topic) {
  Agent& a = A();
  std::unique_ptr<dde::Instance> instance;
  {
    std::lock_guard<std::mutex> lock(a.queueLock);
    a.queue.clear();
    a.byteTotal = 0;
  }
  a.loopFormats.clear();
  // Covers the creation step as well, so that an error reported there under action 32 or 64 does
  // not make the agent's thread disconnect the caller.
  a.busy = true;
  SetUpAgent(&instance, topic);
  a.busy = false;
  {
    // The pointer and the flag are published under slotLock, so a thread woken in StartAdvAgent
    // sees both.
    std::lock_guard<std::mutex> lock(a.slotLock);
    a.instance = instance.get();
    a.setUp = true;
  }
  a.slotChanged.notify_all();

  for (;;) {
    int message = 0;
    std::string name;
    {
      std::unique_lock<std::mutex> lock(a.slotLock);
      if (a.quit) break;
      // Without an instance there is no DDE work to wait for, so the thread sleeps here until a
      // request or quit arrives. With one, the waiting happens in WaitAndProcess, outside the
      // lock.
      if (!instance) a.slotChanged.wait(lock, [&] { return a.quit || a.message != 0; });
      if (a.quit) break;
      message = a.message;
      name = a.slot;
      // Marks the slot as taken; otherwise the next round would serve the same request again.
      a.message = 0;
    }
    if (message != 0) {
      a.busy = true;
      int32_t answer = Serve(instance.get(), message, name);
      a.busy = false;
      {
        std::lock_guard<std::mutex> lock(a.slotLock);
        a.answer = answer;
        a.answered = true;
      }
      a.slotChanged.notify_all();
      // Looks for quit and further requests before going back to DDE work.
      continue;
    }
    if (instance) instance->WaitAndProcess(200);
  }

  if (instance && a.conversation) instance->Disconnect(a.conversation);
  a.conversation = 0;
  {
    // The shared pointer is cleared under slotLock before the instance is destroyed. StopAdvAgent
    // and AgentRequest call Wake under the same lock, so they see either a live instance or null.
    std::lock_guard<std::mutex> lock(a.slotLock);
    a.instance = nullptr;
  }
  instance.reset();
  a.connected = false;
}

}  // namespace

bool StartAdvAgent(const std::string& topic) {
  Agent& a = A();
  // From another thread, a connected agent is kept and one that failed to connect is replaced,
  // whatever topic was asked for.
  if (a.started && std::this_thread::get_id() != a.threadId) {
    if (a.connected) return true;
    StopAdvAgent();  // a former agent that could not connect
  }
  // Still started here means that the call came from the agent's own thread, which can neither
  // stop nor replace itself.
  if (a.started) return a.connected;
  {
    // quit is still true after a former stop and would end the new thread at once; a leftover
    // setUp would end the wait below too early.
    std::lock_guard<std::mutex> lock(a.slotLock);
    a.quit = false;
    a.message = 0;
    a.answered = false;
    a.setUp = false;
  }
  {
    std::lock_guard<std::mutex> lock(a.logLock);
    a.history.clear();
  }
  a.started = true;
  a.thread = std::thread(AgentMain, topic);
  a.threadId = a.thread.get_id();
  // The creation step always ends: the connect has its own time limit.
  std::unique_lock<std::mutex> lock(a.slotLock);
  a.slotChanged.wait(lock, [&] { return a.setUp.load(); });
  return a.connected;
}

void StopAdvAgent() {
  Agent& a = A();
  if (!a.started || std::this_thread::get_id() == a.threadId) return;
  {
    // Setting quit under slotLock keeps a waiter from missing it between testing its condition and
    // going to sleep.
    std::lock_guard<std::mutex> lock(a.slotLock);
    a.quit = true;
    if (a.instance) a.instance->Wake();
  }
  a.slotChanged.notify_all();
  // started is cleared only after the join, so a new agent cannot be launched while the old thread
  // is running.
  if (a.thread.joinable()) a.thread.join();
  a.started = false;
}

bool IsAgentConnected() { return A().connected; }
bool IsAgentBusy() { return A().busy; }
bool IsAgentStarted() { return A().started; }

void ResetAgentFlags() {
  // The flags of a running agent are its own; only a stopped agent is reset.
  if (!A().started) {
    A().connected = false;
    A().busy = false;
  }
}

// Hands one request to the agent and blocks until it is served or the agent is told to quit.
// requestLock is taken first and held throughout, so a second caller cannot overwrite the slot or
// take the wrong answer.
int32_t AgentRequest(int message, const char* name, const char* function) {
  Agent& a = A();
  if (!a.started) {
    ReportError(kFatal, "Blocking error ", function);
    return 0;
  }
  std::lock_guard<std::mutex> request(a.requestLock);
  std::unique_lock<std::mutex> lock(a.slotLock);
  if (a.quit || !a.setUp) return 0;
  std::string slot = name ? name : "";
  a.slot = slot.size() > kMaxRequestName ? slot.substr(0, kMaxRequestName) : slot;
  a.message = message;
  a.answered = false;
  if (a.instance) a.instance->Wake();
  a.slotChanged.notify_all();
  // The wait releases slotLock, which the agent needs both to take the request and to store the
  // answer.
  a.slotChanged.wait(lock, [&] { return a.answered || a.quit; });
  int32_t answer = a.answered ? a.answer : 0;
  a.answered = false;
  return answer;
}

}  // namespace qlapi

using namespace qlapi;

extern "C" {

// Chooses the mode for later tvNotifyStart and tvNotifyStop calls. A callback selects callback
// mode and replaces only the pointer of its own form; null selects queue mode and starts an agent
// if none is connected.
int32_t tvNotifySetup(void* callback, int32_t textFlag) {
  ApiSession& s = Session();
  if (callback) {
    s.queueMode = false;
    if (textFlag)
      s.textCallback = reinterpret_cast<tvTextNotifyCallback>(callback);
    else
      s.binaryCallback = reinterpret_cast<tvBinaryNotifyCallback>(callback);
    s.callbackTextFlag = textFlag;
    return 1;
  }
  if (!IsAgentConnected()) StartAdvAgent(s.savedConnectText.empty() ? std::string("System") : s.savedConnectText);
  s.queueMode = true;
  s.queueTextFlag = textFlag ? 1 : 0;
  return 1;
}

int32_t tvNotifyStart(const char* variableName) {
  ApiSession& s = Session();
  std::string name = variableName ? variableName : "";
  // Queue mode leaves the work to the agent's conversation, so the check of the caller's
  // connection below applies to callback mode only.
  if (s.queueMode)
    return AgentRequest(s.queueTextFlag ? kAdvText : kAdvBinary, name.c_str(),
                        s.queueTextFlag ? "_ExAdviseTxt" : "_ExAdviseBin");
  const char* function = "tvNotifyStart";
  if (ConnectionCheckFails(function)) return 0;
  while (name.size() > dde::kMaxNameLength)
    if (ReportError(kFatal, "Cannot create string handle", function) != 1) return 0;
  bool text = s.callbackTextFlag != 0;
  if ((text && !s.textCallback) || (!text && !s.binaryCallback)) {
    if (ReportError(kWarning, "User CallBack function not defined for the notification request", function) == 1)
      return 0;
  }
  uint32_t format = text ? dde::CF_TEXT : s.binaryFormat;
  dde::TransactionResult r;
  if (s.instance) r = s.instance->AdviseStart(s.conversation, name, format, true, s.adviseTimeout);
  if (!r.ok) {
    std::string what = (text ? "Wrong text advise on '" : "Wrong binary advise on '") + name + "'";
    if (ReportError(kWarning, what, function) == 1) tvShowMessage("Correct the variable name and try again");
    return 0;
  }
  // The counterpart of SetNotifyForm in callback mode; the form is set after the loop has started.
  if (!tvExecTxt(text ? "notify-with-text yes" : "notify-with-text no")) {
    if (ReportError(kWarning, text ? "Cannot set notification format to text" : "Cannot set notification format to binary",
                    function) == 1)
      return 0;
  }
  return 1;
}

int32_t tvNotifyStop(const char* variableName) {
  ApiSession& s = Session();
  std::string name = variableName ? variableName : "";
  if (s.queueMode)
    return AgentRequest(kAdvStop, name.c_str(), s.queueTextFlag ? "_ExUnadviseTxt" : "_ExUnadviseBin");
  const char* function = "tvNotifyStop";
  while (name.size() > dde::kMaxNameLength)
    if (ReportError(kFatal, "Cannot create string handle", function) != 1) return 0;
  // Callback mode keeps no record per loop. The format follows the flag last given to
  // tvNotifySetup, so a loop should be stopped under the form it was started in.
  bool text = s.callbackTextFlag != 0;
  dde::TransactionResult r;
  if (s.instance)
    r = s.instance->AdviseStop(s.conversation, name, text ? dde::CF_TEXT : s.binaryFormat, s.adviseTimeout);
  if (!r.ok) {
    std::string what = (text ? "Wrong unadvise (text) on '" : "Wrong unadvise (binary) on '") + name + "'";
    if (ReportError(kWarning, what, function) == 1) tvShowMessage("Correct the variable name and try again");
    return 0;
  }
  return 1;
}

// Answers the number of queued notifications and stores the data length of the oldest. The length
// leaves out the closing zero byte, so a buffer for the whole data needs one byte more.
int32_t tvNotifyDataAvail(int32_t* dataLength) {
  const char* function = "tvNotifyDataAvail";
  ApiSession& s = Session();
  if (ConnectionCheckFails(function)) return 0;
  // Callback mode's notifications come while the caller's thread processes.
  if (s.instance) s.instance->ProcessPending(0);
  if (!IsAgentConnected()) return 0;
  Agent& a = A();
  std::lock_guard<std::mutex> lock(a.queueLock);
  if (dataLength) *dataLength = a.queue.empty() ? 0 : static_cast<int32_t>(a.queue.front().data.size());
  return static_cast<int32_t>(a.queue.size());
}

// Takes the oldest notification and answers the number of data bytes copied. The entry is removed
// even if its data was cut or no buffer was given. Empty data also gives 0, so tvNotifyDataAvail
// is what tells it from an empty queue.
int32_t tvGetNotifyData(char* item, char* data, int32_t dataSize) {
  if (ConnectionCheckFails("tvGetNotifyData")) return 0;
  if (!IsAgentConnected()) return 0;
  Agent& a = A();
  std::string line;
  int32_t copied = 0;
  {
    std::lock_guard<std::mutex> lock(a.queueLock);
    if (a.queue.empty()) return 0;
    NotificationEntry& e = a.queue.front();
    if (item) {
      // No size is passed for item: a binary entry writes 5 bytes, a text entry the name and a
      // zero byte.
      std::memcpy(item, e.item.data(), e.item.size());
      item[e.item.size()] = '\0';
    }
    if (data && dataSize > 0) {
      // One byte is kept for the closing zero: with data "12.5" a size of 5 copies all four
      // characters, a size of 4 copies "12.".
      size_t n = std::min(e.data.size(), static_cast<size_t>(dataSize) - 1);
      std::memcpy(data, e.data.data(), n);
      data[n] = '\0';
      copied = static_cast<int32_t>(n);
    }
    // Copied because e refers into the queue and is gone after pop_front.
    std::string name = e.item;
    // The minimum keeps the unsigned total from wrapping below zero.
    a.byteTotal -= std::min(a.byteTotal, sizeof(NotificationEntry) + e.item.size() + 1 + e.data.size() + 1);
    a.queue.pop_front();
    line = "Free buff: " + name + Counts();
  }
  Log(line);
  return copied;
}

}  // extern "C"

namespace {

// An agent still running when the process ends is stopped first, so that it
// never works on state that the end of the process takes down.
__attribute__((destructor)) void StopAgentAtExit() { qlapi::StopAdvAgent(); }

}  // namespace
