// The seams through which the command table and the item interpreter reach
// parts of the workbench that are built on top of them or beside them: the
// script contexts and their message sink, the menu command dispatcher, the
// toolbar and the message pump. Each owner installs its functions at start-up;
// until then the defaults below stand in and do nothing harmful.
#pragma once

#include <cstdint>

struct ValueBuffer;

// Destinations of a script context: where its replies and messages go.
inline constexpr int32_t kDestinationMessageBox = 1;
inline constexpr int32_t kDestinationOutputFile = 2;
inline constexpr int32_t kDestinationConversation = 3;

// The script contexts. A null member keeps its default:
//   currentContext      0 (the interactive top level)
//   setCurrentContext   ignored
//   contextDestination  kDestinationMessageBox for any index but -1, 0 for -1
//   areRepliesTagged    true (replies carry "name = ")
//   isNotifyWithText    true (advise data in text form)
//   deliverToContext    drops the reply
struct CommandContextHooks {
  int32_t (*currentContext)() = nullptr;
  void (*setCurrentContext)(int32_t index) = nullptr;
  int32_t (*contextDestination)(int32_t index) = nullptr;
  bool (*areRepliesTagged)() = nullptr;
  bool (*isNotifyWithText)() = nullptr;
  // Hands a reply or a value to the current context's destination; may raise.
  void (*deliverToContext)(int32_t item, ValueBuffer* buffer) = nullptr;
};

void SetCommandContextHooks(const CommandContextHooks& hooks);

// Calls through the installed hooks (or the defaults).
int32_t HookCurrentContext();
void HookSetCurrentContext(int32_t index);
int32_t HookContextDestination(int32_t index);
bool HookAreRepliesTagged();
bool HookIsNotifyWithText();
void HookDeliverToContext(int32_t item, ValueBuffer* buffer);

// Runs a menu command through the menu command dispatcher (factory-settings
// runs File New, 20618). Default: nothing happens.
using MenuCommandRunner = void (*)(int32_t menuId);
void SetMenuCommandRunner(MenuCommandRunner runner);
void HookRunMenuCommand(int32_t menuId);

// Processes up to `maxMessages` pending window messages (listing a whole
// vector or array keeps the interface alive). May raise. Default: nothing.
using MessagePump = void (*)(int32_t maxMessages);
void SetMessagePump(MessagePump pump);
void HookPumpMessages(int32_t maxMessages);

// Puts every hook back to its default (tests, teardown).
void ResetCommandHooks();
