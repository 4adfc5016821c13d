// Script contexts: every command of the command language runs on behalf of a
// source (the user at the top level, a running script file, or one DDE
// conversation of a client program). A context says where that source's
// replies and messages go (message boxes, lines appended to an output file,
// or DDE data for the client), carries the switches that change how errors,
// warnings, messages and replies appear, and a stack of saved values.
//
// One context is current at a time; whoever runs statements (the script
// runner, the DDE server, the Tcl bridge) makes the right one current first
// and puts the previous one back when it is done. Context 0 is the
// interactive top level and lives from start-up to teardown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/roles/role_slot.h"
#include "command/command_namespace.h"

namespace command {

// Destinations of a context: where its replies and messages go.
inline constexpr int32_t kDestinationMessageBox = 1;
inline constexpr int32_t kDestinationOutputFile = 2;
inline constexpr int32_t kDestinationConversation = 3;

// Sources of a context.
inline constexpr int32_t kSourceNone = 0;  // a freshly initialised slot
inline constexpr int32_t kSourceInteractive = 1;
inline constexpr int32_t kSourceScriptFile = 2;
inline constexpr int32_t kSourceConversation = 3;

// Option bits of a context.
inline constexpr uint16_t kContextNotTopLevel = 0x0001;
inline constexpr uint16_t kContextInUse = 0x0002;
inline constexpr uint16_t kContextHideErrors = 0x0008;
inline constexpr uint16_t kContextScriptPositionPrefix = 0x0010;
inline constexpr uint16_t kContextTaggedReplies = 0x0020;
inline constexpr uint16_t kContextInhibitRedisplay = 0x0040;
inline constexpr uint16_t kContextIgnoreErrors = 0x0100;
inline constexpr uint16_t kContextHideMessages = 0x0200;
inline constexpr uint16_t kContextNotifyWithText = 0x0400;
inline constexpr uint16_t kContextHideWarnings = 0x0800;

// Longest script path and output path a context keeps.
inline constexpr size_t kMaxContextPath = 259;

// Message numbers of the contexts and their items.

// One saved value of a context's stack.
struct SavedValue {
  std::string text;
  int32_t item = 0;
};

struct ScriptContext {
  int32_t destination = kDestinationMessageBox;  // 1 message box, 2 output file, 3 DDE conversation
  int32_t source = kSourceNone;
  uint16_t options = 0;
  std::vector<SavedValue> savedValues;  // the top is the last element
  int32_t child = -1;                   // the nested script context running for this one
  void* scriptFile = nullptr;           // the open script stream (owned by the script runner)
  uintptr_t conversation = 0;           // a DDE context's conversation handle (0 until confirmed)
  int32_t parent = -1;                  // the context that started this script
  std::string scriptPath;               // at most kMaxContextPath characters
  int32_t scriptLine = 0;               // the line the script runner is at
  std::string output;                   // absolute path of the output file (destination 2)
};

// A context that inhibits redisplay holds one step of the view's inhibition
// while it does (the view counts the steps).
class RedisplayInhibition {
 public:
  virtual ~RedisplayInhibition() = default;
  // One step up (true) or down. Stand-in: nothing (no view).
  virtual void Step(bool increase) { (void)increase; }
};
RoleSlot<RedisplayInhibition>& RedisplayInhibitionRole();
// Steps the view's redisplay inhibition.
void StepContextRedisplayInhibit(bool increase);

// A conversation's context closes: the conversation server ends the
// conversation.
class ConversationEnding {
 public:
  virtual ~ConversationEnding() = default;
  // Ends the conversation with this handle. Stand-in: nothing (no server).
  virtual void Disconnect(uintptr_t conversation) { (void)conversation; }
};
RoleSlot<ConversationEnding>& ConversationEndingRole();

// ---- The table ----------------------------------------------------------------------------

// Start-up: the table with context 0 (interactive, message boxes, current),
// and the nine context items.
void InitScriptContexts();
// Destination 1, source 0, the default switches, no saved values, no child.
void InitScriptContext(int32_t index);
// The first slot not in use, or a new one at the end.
int32_t AllocateScriptContext();
int32_t GetCurrentContext();
void SetCurrentContext(int32_t index);
// The context record, or null for an index outside the table.
ScriptContext* GetScriptContext(int32_t index);
int32_t GetScriptContextCount();
// True for an index of a slot in use.
bool IsContextInUse(int32_t index);
// 0 for index -1 (or any index outside the table).
int32_t GetContextDestination(int32_t index);
int32_t GetContextSource(int32_t index);

// ---- Scripts and conversations ----------------------------------------------------------------

// Opens a context for a script file run by the current context. A script
// started from the top level starts with the default switches; one started
// by a script or a DDE client inherits its starter's switches, destination
// and saved values (and a script's subscriptions) until it ends.
int32_t PushScriptContext(void* stream, const char* path);
// The script runner's line, for the location prefix of error texts.
void SetContextScriptLine(int32_t index, int32_t line);
// A new DDE context (source and destination 3).
int32_t OpenConversationContext(uintptr_t conversation);
// Marks the slot in use as a DDE context with its conversation handle.
void BindConversationContext(int32_t index, uintptr_t conversation);
// The DDE context of the conversation, or -1.
int32_t FindConversationContext(uintptr_t conversation);
// Closes the context and its children; a nested script hands its switches,
// saved values and subscriptions back to its starter.
void CloseScriptContext(int32_t index);
void CloseAllScriptContexts();

// ---- Switches of the current context ------------------------------------------------------------

bool IsScriptLocationPrefixed();    // script-position-prefix
bool IsErrorPromptSuppressed();     // ignore-errors
bool AreRepliesTagged();            // query-response-has-tag
bool AreErrorBoxesSuppressed();     // hide-errors
bool AreWarningBoxesSuppressed();   // hide-warnings
bool AreScriptMessagesSuppressed(); // hide-messages
bool IsNotifyWithText();            // notify-with-text
// Sets or clears option bits of the current context directly (the commands
// errors-to-notify and the like); nothing is announced.
void SetCurrentContextOption(uint16_t bit, bool on);

// "File %s, line %d: " with the current script's path and line when the
// current context runs a script file, else the empty text.
std::string FormatScriptLocation();

// ---- Saved values -----------------------------------------------------------------------------------

// Pushes the text saved for `item` on the current context's stack.
void PushSavedValue(std::string text, int32_t item);
// Pops the top value, which must have been saved for `item` (17664 on an
// empty stack, 17648 when it was saved for another item: it is dropped all
// the same); with `assignBack` the item gets the value again.
void PopSavedValue(int32_t item, bool assignBack);
// Frees a whole stack.
void FreeSavedValues(std::vector<SavedValue>& stack);

// Forgets every context (tests).
void ResetScriptContexts();

}  // namespace command
