// The process-wide state of the automation library and the helpers its parts
// share. Nothing here is exported from the shared library.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "api/qlapi.h"
#include "platform/dde/dde.h"

namespace qlapi {

namespace dde = platform::dde;

inline constexpr int32_t kFatal = 1;
inline constexpr int32_t kWarning = 2;
inline constexpr int32_t kDefaultTimeout = 65520;
inline constexpr int32_t kDefaultErrorAction = 48;
inline constexpr size_t kMaxErrorText = 254;
inline constexpr size_t kMaxSavedConnectText = 255;
inline constexpr const char* kNoErrorText = "So far - no error !";
inline constexpr const char* kServiceName = "Quelmar";
inline constexpr const char* kBinaryFormatName = "Quelmar Binary";
inline constexpr const char* kTopicMarker = "-hinst:";

// Message boxes of the library. Show answers the button pressed (1 OK,
// 3 Abort, 4 Retry, 5 Ignore), or 0 when no box can be shown.
class BoxPresenter {
 public:
  virtual ~BoxPresenter() = default;
  virtual int32_t Show(const char* text, const char* caption, uint32_t style) = 0;
};
inline constexpr uint32_t kBoxOk = 0x0;
inline constexpr uint32_t kBoxAbortRetryIgnore = 0x2;
inline constexpr uint32_t kBoxIconError = 0x10;
inline constexpr int32_t kAnswerOk = 1;
inline constexpr int32_t kAnswerAbort = 3;
inline constexpr int32_t kAnswerRetry = 4;
inline constexpr int32_t kAnswerIgnore = 5;
// Installs the presenter (null: the default, which shows no box: OK boxes are
// written to standard error and answered OK, question boxes cannot be shown).
void SetBoxPresenter(BoxPresenter* presenter);
int32_t ShowBox(const char* text, const char* caption, uint32_t style);

// How the process is ended (tvExit, and the Abort answers). Tests replace it.
using ExitHandler = void (*)();
void SetExitHandler(ExitHandler handler);

struct ApiSession {
  // The caller's conversation (owned by the thread that connected).
  std::unique_ptr<dde::Instance> instance;
  bool serviceHandle = false;  // the service and topic names are made
  bool topicHandle = false;
  std::string topic;
  dde::ConversationHandle conversation = 0;
  uint32_t binaryFormat = 0;
  std::atomic<bool> connected{false};
  // The topic an agent connects to.
  std::string savedConnectText;
  bool agentAtConnect = true;
  std::atomic<int32_t> executeTimeout{kDefaultTimeout};
  std::atomic<int32_t> requestTimeout{kDefaultTimeout};
  std::atomic<int32_t> adviseTimeout{kDefaultTimeout};
  bool disconnecting = false;  // tvDisconnect runs: reports do not disconnect again

  // Errors (written by the caller's thread and the agent's).
  std::mutex errorLock;
  int32_t errorAction = kDefaultErrorAction;
  int32_t displaySwitch = 2;
  std::string lastErrorText = kNoErrorText;
  int32_t lastErrorType = 0;

  // Notifications.
  bool queueMode = true;
  int32_t callbackTextFlag = 1;
  std::atomic<int32_t> queueTextFlag{1};
  tvTextNotifyCallback textCallback = nullptr;
  tvBinaryNotifyCallback binaryCallback = nullptr;
};

ApiSession& Session();

// The error handler: keeps the text "%s new in (%s)" and acts by the error
// action; 1 when the failed step is to be repeated.
int32_t ReportError(int32_t type, const std::string& message, const char* function);
// The same for failed transactions: "%s in (%s)\n message = %s\n type = %d".
int32_t ReportErrorMessage(int32_t type, const std::string& message, const char* function,
                           const std::string& subject);
// The connection check: true when the operation must give up at once.
bool ConnectionCheckFails(const char* function);
// Shows the name of the last transport error of `instance` when that display is on.
void ShowDdeErrorMessage(dde::Instance* instance);

// The DDE callback of the caller's conversation.
dde::CallbackResult ClientCallback(const dde::CallbackArgs& args);

// ---- The advise agent ---------------------------------------------------------------------------

// Starts the agent when none runs and waits until it has set itself up
// (connected or not). False when it could not connect.
bool StartAdvAgent(const std::string& topic);
// Ends the agent and waits for its thread (not from the agent's own thread).
void StopAdvAgent();
bool IsAgentConnected();
bool IsAgentBusy();
bool IsAgentStarted();
// Requests to the agent: start a text or binary loop, end a loop.
int32_t AgentRequest(int message, const char* name, const char* function);
inline constexpr int kAdvText = 1025;
inline constexpr int kAdvBinary = 1026;
inline constexpr int kAdvStop = 1027;
// Forgets the agent's state flags (tvInitAPI).
void ResetAgentFlags();

// ---- Helpers --------------------------------------------------------------------------------------

// An automation string of the bytes (freed by tvFree); null without memory.
char* MakeAutomationString(const char* bytes, size_t length);
// Case-insensitive search; npos when absent.
size_t FindNoCase(const std::string& text, const std::string& marker);
// The topic named after "-hinst:", or "System".
std::string TopicOfConnectText(const char* text);

}  // namespace qlapi
