// Library state, the connection, time-outs, memory, the error handler and the
// caller's DDE callback.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "api/api_internal.h"

namespace qlapi {

namespace {

// Not owned; an installed presenter must outlive its use here.
BoxPresenter* g_presenter = nullptr;
// Null means that tvExit ends the process with std::exit.
ExitHandler g_exit = nullptr;

// Blocks of automation strings begin 4 bytes before the pointer handed out;
// tvFree must know them.
std::mutex g_stringsLock;
// Holds the pointers handed out, not the starts of their blocks, since tvFree is given the former.
std::set<void*> g_automationStrings;

std::string Cut(const std::string& text, size_t limit) {
  return text.size() > limit ? text.substr(0, limit) : text;
}

// Keeps one report, the latest, for tvLastError. The cut to 254 characters lets text and zero byte
// fit a buffer of 255.
void KeepError(int32_t type, const std::string& text) {
  ApiSession& s = Session();
  std::lock_guard<std::mutex> lock(s.errorLock);
  s.lastErrorType = type;
  s.lastErrorText = Cut(text, kMaxErrorText);
}

// tvDisconnect can itself report an error, which leads back here through Act; the flag stops that
// circle.
void Disconnect() {
  ApiSession& s = Session();
  if (!s.disconnecting) tvDisconnect();
}

// The action of the error-action code on a report of `type`.
int32_t Act(int32_t type, const std::string& text) {
  ApiSession& s = Session();
  // The action is copied and the lock released before anything else happens. Boxes and
  // disconnecting can take long or report errors of their own, and KeepError needs the same lock.
  int32_t action;
  {
    std::lock_guard<std::mutex> lock(s.errorLock);
    action = s.errorAction;
  }
  if (type == 0) return 0;
  if (type != kFatal && type != kWarning) {
    tvShowMessage(text.c_str());
    return 0;
  }
  int32_t answer = 0;
  // These three codes ask the user; 0, 32 and 64 act without a question.
  if (action == 16 || action == 48 || action == 80) {
    std::string caption = "Computational Chemistry API Error" + std::string(12, ' ');
    answer = ShowBox(text.c_str(), caption.c_str(), kBoxAbortRetryIgnore | kBoxIconError);
    // With the default presenter the default action 48 ends up here: the style is 0x12, its button
    // bits are 2 and not 0, ShowBox answers 0, and the report is handled as action 32.
    if (answer == 0) action = 32;  // no box can be shown
  }
  switch (action) {
    case 0:
      return 0;
    case 32:
      // tvDisconnect stops the agent, so it is not started from a report while the agent is at
      // work.
      if (!IsAgentBusy()) Disconnect();
      return 0;
    case 64:
      if (!IsAgentBusy()) Disconnect();
      tvExit();
      // Reached when an installed exit handler returns.
      return 0;
    default:
      break;
  }
  // The only path that answers 1. It comes before any disconnecting, so a caller that repeats its
  // step still has its instance.
  if (answer == kAnswerRetry) return 1;
  if (answer == kAnswerAbort) {
    // A fatal error asks whether the caller is connected, a warning whether the agent is idle.
    if (type == kFatal ? s.connected.load() : !IsAgentBusy()) Disconnect();
    tvExit();
    return 0;
  }
  if (type == kFatal) tvShowMessage("You should not ignore fatal errors !");
  return 0;
}

}  // namespace

// The first call creates the session, so it also works from the load hook, whatever the order of
// static initialisation.
ApiSession& Session() {
  // Never destroyed: the agent thread may still read it while the process ends.
  static ApiSession* session = new ApiSession;
  return *session;
}

void SetBoxPresenter(BoxPresenter* presenter) { g_presenter = presenter; }

int32_t ShowBox(const char* text, const char* caption, uint32_t style) {
  if (g_presenter) return g_presenter->Show(text ? text : "", caption ? caption : "", style);
  // The low four bits select the buttons. Without a presenter only a plain OK box can be answered;
  // 0 tells Act that the question was not put.
  if ((style & 0xF) != kBoxOk) return 0;
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  return kAnswerOk;
}

void SetExitHandler(ExitHandler handler) { g_exit = handler; }

// The text is stored before Act runs, so it is already kept while a box is open. "Cannot connect
// to Quelmar" from tvConnect becomes "Cannot connect to Quelmar new in (tvConnect)".
int32_t ReportError(int32_t type, const std::string& message, const char* function) {
  std::string text = Cut(message + " new in (" + (function ? function : "") + ")", 255);
  KeepError(type, text);
  return Act(type, text);
}

int32_t ReportErrorMessage(int32_t type, const std::string& message, const char* function,
                           const std::string& subject) {
  std::string text = message + " in (" + (function ? function : "") + ")\n message = " + subject +
                     "\n type = " + std::to_string(type);
  text = Cut(text, 255);
  KeepError(type, text);
  return Act(type, text);
}

// True only when there is no connection and the user answered Retry. After other answers it is
// false although nothing is connected, so callers still have to test the instance or the agent
// before using them.
bool ConnectionCheckFails(const char* function) {
  if (Session().connected) return false;
  return ReportError(kWarning, "Not yet connected to Quelmar", function) == 1;
}

void ShowDdeErrorMessage(dde::Instance* instance) {
  if (!instance) return;
  uint32_t code = instance->GetLastError();
  int32_t display;
  {
    std::lock_guard<std::mutex> lock(Session().errorLock);
    display = Session().displaySwitch;
  }
  const char* name = dde::DmlErrorName(code);
  // The name is shown only under display code 1; tvInitAPI sets 2, which keeps it silent.
  if (display == 1 && name) tvShowMessage((std::string(" ") + name).c_str());
}

size_t FindNoCase(const std::string& text, const std::string& marker) {
  // An empty marker counts as absent, and this test also keeps the loop from running on a text
  // shorter than the marker.
  if (marker.empty() || text.size() < marker.size()) return std::string::npos;
  for (size_t start = 0; start + marker.size() <= text.size(); ++start) {
    bool same = true;
    for (size_t k = 0; k < marker.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(text[start + k])) ==
             std::tolower(static_cast<unsigned char>(marker[k]));
    if (same) return start;
  }
  return std::string::npos;
}

std::string TopicOfConnectText(const char* text) {
  if (!text || !*text) return "System";
  std::string whole(text);
  size_t at = FindNoCase(whole, kTopicMarker);
  if (at == std::string::npos) return "System";
  // Takes everything behind the marker, spaces included. In "abc -HINST:42" the marker starts at 4
  // and is 7 long, so the topic is "42". A marker at the very end gives an empty topic, which
  // tvConnect reports as fatal.
  return whole.substr(at + std::strlen(kTopicMarker));
}

// ---- The caller's DDE callback ------------------------------------------------------------------

dde::CallbackResult ClientCallback(const dde::CallbackArgs& a) {
  ApiSession& s = Session();
  dde::CallbackResult result;
  if (a.type == dde::XTYP_DISCONNECT) {
    // The conversation is already gone, so tvDisconnect must not try to end it again.
    if (a.conversation == s.conversation) s.conversation = 0;
    return result;
  }
  // Data of another conversation, or without content, gets the default result with no
  // acknowledgement.
  if (a.type != dde::XTYP_ADVDATA || a.conversation != s.conversation || !a.hasData) return result;
  if (a.format == dde::CF_TEXT) {
    if (!s.textCallback) return result;
    if (a.string2.size() > 259) return result;
    std::string item(a.string2);
    // The data with a zero byte after it, whatever the server sent.
    std::string data(reinterpret_cast<const char*>(a.data.data()), a.data.size());
    s.textCallback(item.c_str(), data.c_str());
    result.value = dde::DDE_FACK;
  } else if (a.format == s.binaryFormat && s.binaryFormat != 0) {
    if (!s.binaryCallback) return result;
    // A record shorter than its header, or whose length word overstates it, is refused.
    if (a.data.size() < 8) return result;
    int32_t length;
    int32_t id;
    std::memcpy(&length, a.data.data(), 4);
    std::memcpy(&id, a.data.data() + 4, 4);
    if (length < 8 || static_cast<size_t>(length) > a.data.size()) return result;
    // The callback gets a pointer into the received record, not a copy. The length passed on
    // leaves out the header: a length word of 12 gives 4 bytes.
    s.binaryCallback(id, a.data.data() + 8, length - 8);
    result.value = dde::DDE_FACK;
  }
  return result;
}

}  // namespace qlapi

using namespace qlapi;

namespace {

// The library resets its state when it is loaded.
__attribute__((constructor)) void LoadLibrary() { tvInitAPI(); }

// Only checks that the service name fits and records that in the flag; Connect is given the name
// itself.
bool CreateNames(ApiSession& s, const char* function) {
  while (!s.serviceHandle) {
    s.serviceHandle = std::strlen(kServiceName) <= dde::kMaxNameLength;
    if (!s.serviceHandle && ReportError(kFatal, "Cannot create string handle", function) != 1) return false;
  }
  return true;
}

}  // namespace

extern "C" {

int32_t tvInitAPI(void) {
  ApiSession& s = Session();
  // A live connection is left alone, because the reset would take away the callbacks it delivers
  // to.
  if (s.connected) return 0;
  {
    std::lock_guard<std::mutex> lock(s.errorLock);
    s.errorAction = kDefaultErrorAction;
    s.displaySwitch = 2;
    s.lastErrorText = kNoErrorText;
    s.lastErrorType = 0;
  }
  ResetAgentFlags();
  s.textCallback = nullptr;
  s.binaryCallback = nullptr;
  // Every process has a standard input handle in the sense that mattered:
  // the agent starts with the connection.
  s.agentAtConnect = true;
  return 1;
}

// Builds the connection in steps: agent, binary format, instance, names, conversation. A step that
// fails is repeated as long as ReportError answers 1; otherwise the call gives up with 0.
int32_t tvConnect(const char* connectText) {
  ApiSession& s = Session();
  const char* function = "tvConnect";
  // The caller's text is only read; the topic is taken from a copy.
  std::string topic = TopicOfConnectText(connectText);
  // Only the saved copy for the agent is cut; the caller's own conversation uses the whole topic,
  // checked against the name limit below.
  s.savedConnectText = topic.size() > kMaxSavedConnectText ? topic.substr(0, kMaxSavedConnectText) : topic;

  // The agent comes first and its outcome is not used here, so the caller can connect even if the
  // agent could not.
  if (s.agentAtConnect) StartAdvAgent(s.savedConnectText);

  while ((s.binaryFormat = dde::RegisterFormat(kBinaryFormatName)) == 0)
    if (ReportError(kFatal, "Cannot register Quelmar Binary clipboard format", function) != 1) return 0;

  // An instance left by an earlier attempt is used again.
  while (!s.instance) {
    uint32_t error = 0;
    s.instance = dde::Instance::Create(ClientCallback, dde::APPCMD_CLIENTONLY, &error);
    if (!s.instance) {
      int32_t display;
      {
        std::lock_guard<std::mutex> lock(s.errorLock);
        display = s.displaySwitch;
      }
      // The code returned by Create is used, since there is no instance to ask for its last error.
      if (display == 1 && dde::DmlErrorName(error)) tvShowMessage((std::string(" ") + dde::DmlErrorName(error)).c_str());
      if (ReportError(kFatal, "Cannot initialize DDE communication", function) != 1) return 0;
    }
  }
  if (!CreateNames(s, function)) return 0;
  s.topicHandle = false;
  while (!s.topicHandle) {
    s.topicHandle = !topic.empty() && topic.size() <= dde::kMaxNameLength;
    if (s.topicHandle) s.topic = topic;
    else if (ReportError(kFatal, "Cannot create string handle", function) != 1) return 0;
  }
  for (;;) {
    dde::ConnectOutcome outcome;
    s.conversation = s.instance->Connect(kServiceName, s.topic, &outcome);
    if (s.conversation) break;
    ShowDdeErrorMessage(s.instance.get());
    // Under some actions the report has already run tvDisconnect and destroyed the instance, so
    // s.instance must not be touched after an answer other than 1.
    if (ReportError(kWarning, "Cannot connect to Quelmar", function) != 1) return 0;
  }
  s.connected = true;
  return 1;
}

// Takes everything down in order: the agent's thread, the conversation, the flags, then the
// instance. Answers 1 only if there was an instance to release.
int32_t tvDisconnect(void) {
  ApiSession& s = Session();
  const char* function = "tvDisconnect";
  if (s.disconnecting) return 0;
  // Must be cleared on each way out below, or later calls would return 0 at once.
  s.disconnecting = true;
  if (IsAgentStarted()) StopAdvAgent();
  while (s.conversation && s.instance) {
    if (s.instance->Disconnect(s.conversation)) {
      s.conversation = 0;
      break;
    }
    // A conversation that its partner ended meanwhile is gone all the same.
    dde::ConversationInfo info;
    if (!s.instance->QueryConversation(s.conversation, &info) || !info.alive) {
      s.conversation = 0;
      break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Cannot disconnect from conversation 0x%x", s.conversation);
    // Giving up keeps the conversation and the connected flag, so the call can be made again; the
    // agent is already stopped.
    if (ReportError(kWarning, text, function) != 1) {
      s.disconnecting = false;
      return 0;
    }
  }
  s.connected = false;
  s.serviceHandle = false;
  s.topicHandle = false;
  int32_t result = 0;
  if (s.instance) {
    s.instance.reset();
    result = 1;
  }
  s.disconnecting = false;
  return result;
}

int32_t tvSetTimeouts(int32_t executeMs, int32_t requestMs, int32_t adviseMs) {
  ApiSession& s = Session();
  // These values are atomic because the agent's thread reads the execute and advise limits for its
  // own transactions.
  s.executeTimeout = executeMs;
  s.requestTimeout = requestMs;
  s.adviseTimeout = adviseMs;
  return adviseMs;
}

void* tvAlloc(int32_t size) {
  if (size < 0) return nullptr;
  // Size 0 still yields a block of one byte, so null always means a negative size or lack of
  // memory.
  return std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
}

// Takes blocks of tvAlloc as well as automation strings. The latter start 4 bytes before the
// pointer, so freeing them without the lookup would pass malloc's heap an address it never gave
// out.
void tvFree(void* block) {
  if (!block) return;
  {
    std::lock_guard<std::mutex> lock(g_stringsLock);
    auto it = g_automationStrings.find(block);
    if (it != g_automationStrings.end()) {
      // Removed first, because malloc may hand out the same address again for a plain block.
      g_automationStrings.erase(it);
      std::free(static_cast<char*>(block) - 4);
      return;
    }
  }
  std::free(block);
}

void tvExit(void) {
  // An installed handler replaces the exit and may return, so code after tvExit can still run.
  if (g_exit) {
    g_exit();
    return;
  }
  std::exit(1);
}

// One call sets two separate things: the codes 0 to 80 in steps of 16 set the error action, 1 and
// 2 the display of transport errors.
int32_t tvSetErrorAction(int32_t code) {
  ApiSession& s = Session();
  switch (code) {
    case 0: case 16: case 32: case 48: case 64: case 80: {
      std::lock_guard<std::mutex> lock(s.errorLock);
      s.errorAction = code;
      return code;
    }
    case 1: case 2: {
      std::lock_guard<std::mutex> lock(s.errorLock);
      s.displaySwitch = code;
      return code;
    }
    default:
      // Reported outside the lock, which KeepError takes; the settings stay as they were.
      return ReportError(kWarning, "Illegal error action code", "tvSetErrorAction");
  }
}

int32_t tvGetErrorAction(void) {
  std::lock_guard<std::mutex> lock(Session().errorLock);
  return Session().errorAction;
}

// Reading resets the stored error, so a second call answers 0 with the no-error text. The buffer
// must hold 255 bytes; with null only the type is returned.
int32_t tvLastError(char* buffer) {
  ApiSession& s = Session();
  std::lock_guard<std::mutex> lock(s.errorLock);
  if (buffer) {
    size_t n = std::min(s.lastErrorText.size(), kMaxErrorText);
    std::memcpy(buffer, s.lastErrorText.data(), n);
    buffer[n] = '\0';
  }
  int32_t type = s.lastErrorType;
  s.lastErrorText = kNoErrorText;
  s.lastErrorType = 0;
  return type;
}

int32_t tvShowMessage(const char* text) { return ShowBox(text ? text : "", "Computational Chemistry API", kBoxOk); }

}  // extern "C"

namespace qlapi {

// An automation string of the bytes: a 32-bit length, the bytes, two zero
// bytes; the pointer handed out points at the bytes.
char* MakeAutomationString(const char* bytes, size_t length) {
  // Four bytes of length, the bytes, two zeros: 5 bytes need a block of 11, with the zeros at
  // offsets 9 and 10.
  char* block = static_cast<char*>(std::malloc(length + 6));
  if (!block) return nullptr;
  // Counts the bytes only, without the two zeros.
  uint32_t size = static_cast<uint32_t>(length);
  std::memcpy(block, &size, 4);
  if (length) std::memcpy(block + 4, bytes, length);
  block[4 + length] = '\0';
  block[5 + length] = '\0';
  std::lock_guard<std::mutex> lock(g_stringsLock);
  // Without this entry tvFree would treat the pointer as the start of a plain block.
  g_automationStrings.insert(block + 4);
  return block + 4;
}

}  // namespace qlapi
