/*
 * Answers DDE clients by turning the instance's callbacks into work on script contexts.
 * InitializeDde makes the instance, registers the formats, installs the advise transport and then
 * registers the service; ShutdownDde takes these parts down again. A connection opens a context
 * that has no conversation yet, the confirmation binds the two, and later transactions find the
 * context through the conversation handle. Execute data becomes statements, while requests and
 * advises go through the change delivery, which leaves its bytes in ServerTransport for the
 * callback to copy out. One static ServerState joins these steps.
 */
#include "shell/dde_server.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/command_roles.h"
#include "command/item_values.h"
#include "command/message_sink.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "command/ui_helpers.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/value_buffer.h"
#include "platform/registry/registry.h"
#include "platform/win/descriptor_watch.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "shell/main_window.h"
#include "lexory/ids.h"

namespace shell {

namespace dde = platform::dde;

namespace {

constexpr const char* kSystemTopic = "System";
constexpr const char* kPreferencesKey = "SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences";
// Taken as soon as the Preferences key opens, whatever values the key holds; without the key the
// time-out stays infinite.
constexpr int32_t kTimeoutWithPreferences = 16384;
constexpr const char* kStartupFailureCaption = "Taviro";
constexpr const char* kStartupFailureText =
    "Error initializing DDEML.DLL.\nYou may find Taviro and other DDE applications unreliable until you restart "
    "Windows.";

// The advise transport of the change delivery over the instance: string and
// data handles are numbers that stand for names and byte blocks kept here.
class ServerTransport : public AdviseTransport {
 public:
  uint32_t BinaryFormat() override;
  // Gives 0 for a null or overlong name. Two calls with the same name give two handles, and each
  // has to be freed on its own.
  uintptr_t CreateItemString(const char* itemName) override {
    if (!itemName || std::strlen(itemName) > dde::kMaxNameLength) return 0;
    uintptr_t handle = next_++;
    strings_[handle] = itemName;
    return handle;
  }
  void FreeItemString(uintptr_t itemString) override { strings_.erase(itemString); }
  // Copies the bytes, so the caller keeps its own buffer. A size of 0 still yields a valid handle
  // to an empty block; a larger size needs a readable pointer. The last two arguments play no part
  // here.
  uintptr_t CreateData(const void* bytes, size_t size, uint32_t format, uintptr_t, bool) override {
    uintptr_t handle = next_++;
    Block& block = data_[handle];
    block.format = format;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (size) block.bytes.assign(p, p + size);
    return handle;
  }
  void FreeData(uintptr_t data) override { data_.erase(data); }
  void PostAdvise(const char* topic, uintptr_t itemString) override;

  // The bytes of a data handle, or null.
  const std::vector<uint8_t>* Bytes(uintptr_t data) const {
    // The pointer lasts until FreeData drops this handle or Clear empties the table; adding other
    // blocks does not move it, because map nodes stay in place.
    auto it = data_.find(data);
    return it == data_.end() ? nullptr : &it->second.bytes;
  }
  // next_ keeps counting here, so a handle held from before the clearing does not come to name a
  // newer entry.
  void Clear() {
    strings_.clear();
    data_.clear();
  }

 private:
  struct Block {
    uint32_t format = 0;
    std::vector<uint8_t> bytes;
  };
  // Shared by both tables, so a string and a data block do not get the same number. It starts at 1
  // because 0 stands for "no handle".
  uintptr_t next_ = 1;
  std::map<uintptr_t, std::string> strings_;
  std::map<uintptr_t, Block> data_;
};

struct ServerState {
  std::unique_ptr<dde::Instance> instance;
  std::string service;
  std::string topic;
  uint32_t binaryFormat = 0;
  uint32_t engineFormat = 0;
  // Tells ShutdownDde whether there is a service to unregister, since start-up can fail between
  // making the instance and registering.
  bool serviceRegistered = false;
  // The context accepted at XTYP_CONNECT, bound at its confirmation.
  int32_t connectingContext = -1;
  bool servingRequest = false;
  int32_t clientTimeout = dde::kTimeoutInfinite;
  bool useAsync = false;
  // SetAdviseTransport is given this member's address, which stays valid because the state is a
  // function-local static.
  ServerTransport transport;
  int watch = 0;  // the loop's watch on the instance's descriptor
};

ServerState& DdeServer() {
  static ServerState state;
  return state;
}

uint32_t ServerTransport::BinaryFormat() { return DdeServer().binaryFormat; }

// Without an instance, or for a handle already freed, nothing is posted. The name is copied out of
// the table first, so freeing the handle during the nested callbacks cannot pull the string away
// from the running call.
void ServerTransport::PostAdvise(const char* topic, uintptr_t itemString) {
  auto it = strings_.find(itemString);
  if (!DdeServer().instance || it == strings_.end()) return;
  // The instance asks for the data of every loop (XTYP_ADVREQ) during the call.
  std::string item = it->second;
  DdeServer().instance->PostAdvise(topic ? topic : "", item);
}

// Lengths are compared first, which keeps std::equal from reading past the end of b. The casts
// matter because tolower is undefined for negative char values.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A topic, service or item string as the callback got it; longer ones raise 17552.
std::string ReadName(std::string_view name) {
  if (name.size() > dde::kMaxNameLength) RaiseError(kErrDdeNameUnreadable);
  return std::string(name);
}

bool IsComputing() { return ComputationActivityRole()->IsRunning(); }

bool IsBusyForExecute() { return IsComputing() || IsInterpreterBusy() || IsModalActive(); }

void ShowStartupBox(const char* text, const char* caption) { ShowSinkBox(text, caption, kBoxOk | kBoxIconError); }

}  // namespace

// The handle may name a conversation that has already ended, so the instance is asked first and
// only a live one is disconnected.
void DisconnectDdeConversation(uintptr_t conversation) {
  ServerState& s = DdeServer();
  if (!s.instance || conversation == 0) return;
  dde::ConversationInfo info;
  if (s.instance->QueryConversation(static_cast<dde::ConversationHandle>(conversation), &info) && info.alive)
    s.instance->Disconnect(static_cast<dde::ConversationHandle>(conversation));
}

namespace {

// Needs four readable bytes, lowest first, at any alignment. For example FF FF FF FF gives -1 and
// 01 00 00 00 gives 1.
int32_t ReadInt32(const uint8_t* p) {
  uint32_t w = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(w);
}

// ---- Transactions ----------------------------------------------------------------------------------

// Whether an execute's text is nothing but menu-cancel, once or in
// brackets: the one statement a client may run while a run or a script
// keeps the workbench busy, to stop it as the window's Cancel does.
bool IsCancelOnly(std::span<const uint8_t> data) {
  std::string text(data.begin(), data.end());
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  const std::string cancel = GetItemName(kMenuCancel | kMenuCommandBit);
  auto isCancel = [&](std::string word) {
    const size_t first = word.find_first_not_of(" \t\r\n");
    const size_t last = word.find_last_not_of(" \t\r\n");
    word = first == std::string::npos ? std::string() : word.substr(first, last - first + 1);
    // If the command has no name nothing matches; otherwise an empty execute would count as a
    // cancel and get past the busy check.
    return !cancel.empty() && SameName(word, cancel);
  };
  // As ExecuteBracketedText reads it: groups only when the text begins with one.
  if (text.empty() || text[0] != '[') return isCancel(text);
  bool any = false;
  // Between groups only white space may stand. With a command named X, "[X] [x]" passes, while
  // "[X] y" fails at the y and "[X" fails for want of a closing bracket.
  for (size_t at = 0; at < text.size();) {
    const size_t open = text.find_first_not_of(" \t\r\n", at);
    if (open == std::string::npos) break;
    const size_t close = text.find(']', open);
    if (text[open] != '[' || close == std::string::npos || !isCancel(text.substr(open + 1, close - open - 1)))
      return false;
    any = true;
    at = close + 1;
  }
  return any;
}

uint32_t AnswerExecute(const dde::CallbackArgs& a, int32_t context) {
  if (IsBusyForExecute() && !IsCancelOnly(a.data)) return 0;
  bool ran = false;
  ErrorFrame frame;
  try {
    // A copy of its own with a zero byte after it, so that a text without its
    // terminator is never read past its end.
    std::vector<uint8_t> copy(a.data.begin(), a.data.end());
    // Taken before the zero byte is added, so binary blocks are passed on with the length the
    // client sent.
    size_t count = copy.size();
    copy.push_back(0);
    // Switches, replies and notifications follow the current context, so it is set before a
    // statement runs. DdeServerCallback puts the former one back.
    SetCurrentContext(context);
    // A leading -1 marks a binary block and is stripped: 16 bytes starting FF FF FF FF run as a
    // block of 12. This test has to precede IsTextExecuteData, which would call the same marker
    // text when fewer than 8 bytes arrive.
    if (count >= 4 && ReadInt32(copy.data()) == -1) {
      ExecuteBinaryBlock(copy.data() + 4, count - 4);
      ran = true;
    } else if (IsTextExecuteData(copy.data(), count)) {
      // Stays false when the text opens a bracket but closes no group, and the client then gets no
      // acknowledgement.
      ran = ExecuteBracketedText(reinterpret_cast<const char*>(copy.data()));
    } else {
      // Here the negative first word belongs to the block itself, as with F0 FF FF FF (-16), so
      // nothing is stripped.
      ExecuteBinaryBlock(copy.data(), count);
      ran = true;
    }
  } catch (const NumberedError&) {
    ran = false;
  }
  PopErrorFrame(1);
  // What the statements changed before any failure is announced all the same.
  FlushChangeNotifications();
  return ran ? dde::DDE_FACK : 0;
}

// No value means the request was refused or failed, which differs from an empty vector, an answer
// without bytes. The item name goes into a value buffer, AnswerRequest prepares the data, and
// TakeAdviseData fetches its handle.
std::optional<std::vector<uint8_t>> AnswerRequestTransaction(const dde::CallbackArgs& a, int32_t context) {
  ServerState& s = DdeServer();
  if ((a.format != dde::CF_TEXT && a.format != s.binaryFormat) || IsComputing()) return std::nullopt;
  std::optional<std::vector<uint8_t>> answer;
  ErrorFrame frame;
  // Set just before the try block and cleared after the catch, so a numbered error cannot leave it
  // standing.
  s.servingRequest = true;
  try {
    SetCurrentContext(context);
    std::string item = ReadName(a.string2);
    ValueBuffer request(true);
    AppendValueString(&request, item.c_str());
    ::AnswerRequest(&request, a.format == dde::CF_TEXT);
    uintptr_t data = TakeAdviseData(a.format, true);
    if (data) {
      // The bytes are copied before FreeData, because the pointer from Bytes ends with the block.
      if (const std::vector<uint8_t>* bytes = s.transport.Bytes(data)) answer = *bytes;
      s.transport.FreeData(data);
    }
  } catch (const NumberedError&) {
    answer.reset();
  }
  s.servingRequest = false;
  // Nothing prepared for this request may be handed to a later one.
  if (!answer) FreeAdviseData();
  PopErrorFrame(0);
  return answer;
}

}  // namespace

// ---- Names and helpers -------------------------------------------------------------------------

std::string GetServerTopicName() {
  // The prefix takes 11 characters and a 32-bit id at most 8 digits, so 20 bytes with the zero are
  // enough. Process 4660 gives "DevuRuvido-1234".
  char topic[32];
  std::snprintf(topic, sizeof topic, "DevuRuvido-%x", static_cast<unsigned>(::getpid()));
  return topic;
}

std::string GetServiceName() {
  std::string name = LoadNumberedString(kApplicationNameText);
  return name.empty() ? std::string("Quelmar") : name;
}

uint32_t GetBinaryFormat() { return DdeServer().binaryFormat; }
uint32_t GetEngineFormat() { return DdeServer().engineFormat; }

bool IsTextExecuteData(const uint8_t* bytes, size_t count) {
  // The sign test works for plain ASCII because the fourth byte holds the top bit: "[abc" reads as
  // 0x6362615B, which is positive.
  if (count < 8 || bytes == nullptr) return true;
  return ReadInt32(bytes) >= 0;
}

bool ExecuteBracketedText(const char* text) {
  if (text == nullptr) return false;
  // Looks at the very first character only: " [a]" with a leading space runs as one statement,
  // brackets included. Empty text also takes this way and counts as run.
  if (text[0] != '[') {
    ExecuteCommandText(text);
    return true;
  }
  std::string work(text);
  bool ranAny = false;
  bool quoted = false;
  size_t groupStart = std::string::npos;
  // Quotes hide a closing bracket, and an opening one inside a group is plain text. So [a
  // "x]y"][b] runs a "x]y" and then b. A group left open at the end is dropped: "[a][b" runs a
  // alone and still returns true.
  for (size_t i = 0; i < work.size(); ++i) {
    char c = work[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '[' && groupStart == std::string::npos) {
      groupStart = i + 1;
    } else if (c == ']' && !quoted && groupStart != std::string::npos) {
      std::string group = work.substr(groupStart, i - groupStart);
      groupStart = std::string::npos;
      ExecuteCommandText(group.c_str());
      ranAny = true;
    }
  }
  return ranAny;
}

bool IsServingRequest() { return DdeServer().servingRequest; }
int32_t GetDdeClientTimeout() { return DdeServer().clientTimeout; }
bool UseAsyncTransactions() { return DdeServer().useAsync; }

// ---- The callback ------------------------------------------------------------------------------------

dde::CallbackResult DdeServerCallback(const dde::CallbackArgs& a) {
  ServerState& s = DdeServer();
  dde::CallbackResult result;
  // A callback can arrive while a script of another context is pumping messages, and the execute
  // and request paths change the current context, so it is kept for the way out.
  int32_t remembered = GetCurrentContext();
  ErrorFrame frame;
  try {
    // Stays -1 when there is no conversation; the cases that need a context test for that and
    // leave the result untouched.
    int32_t context = a.conversation ? FindConversationContext(a.conversation) : -1;
    switch (a.type) {
      case dde::XTYP_CONNECT: {
        std::string topic = ReadName(a.string1);
        std::string service = ReadName(a.string2);
        if (SameName(service, s.service) && (SameName(topic, kSystemTopic) || SameName(topic, s.topic))) {
          // A context accepted earlier whose connection was never confirmed
          // (the client went away in between) is freed first.
          ScriptContext* stale = GetScriptContext(s.connectingContext);
          if (stale && stale->conversation == 0 && IsContextInUse(s.connectingContext))
            CloseScriptContext(s.connectingContext);
          // Cleared before the next call, so if opening raises an error the state does not keep
          // the index of a context just closed.
          s.connectingContext = -1;
          // Opened with conversation 0, since the context is tied to its handle only at
          // XTYP_CONNECT_CONFIRM.
          int32_t index = OpenConversationContext(0);
          s.connectingContext = index;
          result.value = index >= 0 ? 1 : 0;
        }
        break;
      }
      case dde::XTYP_CONNECT_CONFIRM:
        if (s.connectingContext >= 0) BindConversationContext(s.connectingContext, a.conversation);
        // Forgotten once bound, so a later connect does not look at this context as a leftover.
        s.connectingContext = -1;
        break;
      case dde::XTYP_EXECUTE:
        if (context >= 0) result.value = AnswerExecute(a, context);
        break;
      case dde::XTYP_REQUEST:
        if (context >= 0) result.data = AnswerRequestTransaction(a, context);
        break;
      case dde::XTYP_ADVSTART:
        if (context >= 0 && (a.format == dde::CF_TEXT || a.format == s.binaryFormat)) {
          std::string item = ReadName(a.string2);
          StartAdvise(item.c_str(), context);
          result.value = 1;
        }
        break;
      case dde::XTYP_ADVREQ: {
        // Needs no context: the data was prepared by the change delivery. Unlike a request, the
        // handle is not freed here; the bytes are just copied.
        uintptr_t data = TakeAdviseData(a.format, false);
        if (const std::vector<uint8_t>* bytes = data ? s.transport.Bytes(data) : nullptr) result.data = *bytes;
        break;
      }
      case dde::XTYP_ADVSTOP:
        if (context >= 0) {
          std::string item = ReadName(a.string2);
          StopAdvise(item.c_str(), context);
        }
        break;
      case dde::XTYP_DISCONNECT:
        if (context >= 0) CloseScriptContext(context);
        break;
      case dde::XTYP_XACT_COMPLETE:
        break;
      case dde::XTYP_ERROR:
        // Leaves the switch through the catch below, so the client side sees an ordinary return.
        RaiseError(kErrDdeInternal);
      default:
        break;
    }
  } catch (const NumberedError&) {
    // Reported through the sink of the conversation's context already.
  }
  // The context may have been closed meanwhile; the remembered one stays.
  SetCurrentContext(remembered);
  PopErrorFrame(1);
  return result;
}

// ---- Lifetime ------------------------------------------------------------------------------------------

void InitializeDde() {
  ServerState& s = DdeServer();
  if (s.instance) return;
  uint32_t error = 0;
  std::string errorText;
  s.instance = dde::Instance::Create(DdeServerCallback,
                                     dde::CBF_FAIL_POKES | dde::CBF_FAIL_SELFCONNECTIONS |
                                         dde::CBF_SKIP_REGISTRATIONS | dde::CBF_SKIP_UNREGISTRATIONS,
                                     &error, &errorText);
  if (!s.instance) {
    ShowStartupBox(kStartupFailureText, kStartupFailureCaption);
    return;
  }
  std::string engineName = LoadNumberedString(kTextEngineFormatName);
  std::string binaryName = LoadNumberedString(kTextBinaryFormatName);
  s.engineFormat = dde::RegisterFormat(engineName.empty() ? "Quelmar Engine" : engineName);
  s.binaryFormat = dde::RegisterFormat(binaryName.empty() ? "Quelmar Binary" : binaryName);
  s.service = GetServiceName();
  s.topic = GetServerTopicName();

  // Installed before the service is registered, so the first client to subscribe already finds a
  // transport.
  SetAdviseTransport(&s.transport);

  // An error raised here leaves the instance and the transport in place; InitDdeServer clears them
  // with ShutdownDde, and a direct caller has to do the same.
  if (!s.instance->RegisterService(s.service)) RaiseError(kErrResources);
  s.serviceRegistered = true;
  // From here on the loop wakes for clients, also while the start-up script
  // and the command line's script run: they are served in the main window's
  // message handling, inside its error frame.
  s.watch = platform::win::WatchDescriptor(s.instance->FileDescriptor(), platform::win::kDescriptorReadable,
                                           [](uint32_t) {
                                             // Looked up at each wake-up, because the window may
                                             // not exist yet or may be gone. Posting leaves the
                                             // callbacks to the window's own message handling.
                                             WindowHandle main = GetMainWindowHandle();
                                             if (platform::win::IsWindow(main))
                                               platform::win::PostMessage(main, kMsgServeConversations, 0, 0);
                                           });

  s.useAsync = false;
  s.clientTimeout = dde::kTimeoutInfinite;
  std::string ignored;
  platform::RegistryKey key =
      platform::RegistryKey::Open(platform::RegistryRoot::CurrentUser, kPreferencesKey, &ignored);
  if (key.IsOpen()) {
    std::string text;
    // The value is text: "1" switches it on, while "0" or a word without a leading number reads as
    // 0 and leaves it off.
    if (key.QueryString("UseAsyncTrans", &text, &ignored)) s.useAsync = std::atoi(text.c_str()) != 0;
    s.clientTimeout = kTimeoutWithPreferences;
  }
}

// Works after a half-finished start too, since the watch, the instance and the service each have
// their own mark. The watch goes first, while the descriptor still exists. Format numbers and
// client settings survive; ResetDdeServer clears those.
void ShutdownDde() {
  ServerState& s = DdeServer();
  if (s.watch != 0) platform::win::UnwatchDescriptor(s.watch);
  s.watch = 0;
  SetAdviseTransport(nullptr);
  if (s.instance) {
    if (s.serviceRegistered) s.instance->UnregisterService(s.service);
    s.instance.reset();  // ends every conversation
  }
  s.serviceRegistered = false;
  s.connectingContext = -1;
  s.servingRequest = false;
  s.transport.Clear();
}

bool InitDdeServer() {
  bool ok = false;
  ErrorFrame frame;
  try {
    InitializeDde();
    ok = DdeServer().instance != nullptr;
  } catch (const NumberedError&) {
    // The instance may already exist when the error comes, so it is taken down; GetDdeInstance
    // would otherwise still hand it out.
    ShutdownDde();
    ok = false;
  }
  PopErrorFrame(1);
  return ok;
}

void ShutdownDdeServer() { ShutdownDde(); }

int DdeServerFileDescriptor() { return DdeServer().instance ? DdeServer().instance->FileDescriptor() : -1; }

int ProcessDdeServer(int maxCount) { return DdeServer().instance ? DdeServer().instance->ProcessPending(maxCount) : 0; }

dde::Instance* GetDdeInstance() { return DdeServer().instance.get(); }

void ResetDdeServer() {
  ShutdownDde();
  ServerState& s = DdeServer();
  s.binaryFormat = 0;
  s.engineFormat = 0;
  s.clientTimeout = dde::kTimeoutInfinite;
  s.useAsync = false;
}

}  // namespace shell
