/*
 * Keeps a table of script contexts and the index of the current one, on which the switch queries
 * and the saved-value stack work. A slot is allocated, initialised or copied from its starter,
 * marked in use, and later closed and reused. A script started by another script or by a
 * conversation takes over the starter's saved values, and closing it moves them back together with
 * a set of switches. Opening a context does not make it current: the caller does that with
 * SetCurrentContext, and must set one again after the current context closes.
 */
#include "command/script_contexts.h"

#include <cstdio>
#include <utility>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/message_sink.h"
#include "command/option_items.h"
#include "command/state_variable_table.h"
#include "core/error_frames.h"
#include "lexory/ids.h"

namespace command {

namespace {

struct ScriptContextState {
  // A context's index is its position here. Growing the vector can move the records, so keep the
  // index, not a pointer, across a call that may allocate a context.
  std::vector<ScriptContext> table;
  // -1 means that no context is current, as before start-up or after the current one was closed.
  int32_t current = -1;
};

ScriptContextState& ScriptContextsState() {
  static ScriptContextState state;
  return state;
}

// The switches that a nested script gives back to a starter that is itself a
// script or a conversation.
constexpr uint16_t kHandedBackBits = kContextHideErrors | kContextHideWarnings | kContextHideMessages |
                                     kContextInhibitRedisplay | kContextScriptPositionPrefix |
                                     kContextTaggedReplies;

ScriptContext* Current() { return GetScriptContext(ScriptContextsState().current); }

// Without a current context each switch reads as off, so the queries below can be used at any
// time.
bool CurrentHas(uint16_t bit) {
  ScriptContext* c = Current();
  return c != nullptr && (c->options & bit) != 0;
}

// A null path becomes the empty text; a longer one keeps its first 259 characters.
std::string CutContextPath(const char* path) {
  std::string s = path ? path : "";
  if (s.size() > kMaxContextPath) s.resize(kMaxContextPath);
  return s;
}

}  // namespace

RoleSlot<RedisplayInhibition>& RedisplayInhibitionRole() {
  // Declared before the slot that stores its address: statics are destroyed in reverse order, so
  // the object outlives the slot.
  static RedisplayInhibition standIn;
  static RoleSlot<RedisplayInhibition> slot("redisplay inhibition", "shell", &standIn);
  return slot;
}

RoleSlot<ConversationEnding>& ConversationEndingRole() {
  static ConversationEnding standIn;
  static RoleSlot<ConversationEnding> slot("conversation ending", "shell", &standIn);
  return slot;
}

void StepContextRedisplayInhibit(bool increase) { RedisplayInhibitionRole()->Step(increase); }

// ---- The table ----------------------------------------------------------------------------

void InitScriptContexts() {
  ScriptContextState& s = ScriptContextsState();
  try {
    s.table.clear();
    s.table.emplace_back();
  } catch (const std::bad_alloc&) {
    RaiseError(kErrResources);
  }
  // Resets the source to none, so the interactive source has to be set after this call.
  InitScriptContext(0);
  s.table[0].source = kSourceInteractive;
  s.current = 0;

  // Contexts can be set up without the item table; their option items are then left unregistered.
  if (IsStateVariableTableAllocated()) RegisterContextOptionItems();
}

void InitScriptContext(int32_t index) {
  ScriptContext* c = GetScriptContext(index);
  if (c == nullptr) return;
  c->destination = kDestinationMessageBox;
  c->source = kSourceNone;
  // Bits named neither here nor in the next statement, such as ignore-errors, keep their value. A
  // fresh slot goes from 0 to 0x0432: in use, position prefix, tagged replies and notify with
  // text.
  c->options &= static_cast<uint16_t>(
      ~(kContextHideErrors | kContextInhibitRedisplay | kContextHideMessages | kContextHideWarnings));
  c->options |= kContextInUse | kContextScriptPositionPrefix | kContextTaggedReplies | kContextNotifyWithText;
  c->savedValues.clear();
  c->child = -1;
}

// The slot is not marked in use here. Until the caller sets that bit, a second call would hand out
// the same slot.
int32_t AllocateScriptContext() {
  ScriptContextState& s = ScriptContextsState();
  for (size_t i = 0; i < s.table.size(); ++i) {
    if ((s.table[i].options & kContextInUse) == 0) {
      // A reused slot starts as a new one would: a switch such as
      // ignore-errors left by an earlier script must not carry over to an
      // unrelated one.
      s.table[i] = ScriptContext{};
      return static_cast<int32_t>(i);
    }
  }
  try {
    s.table.emplace_back();
  } catch (const std::bad_alloc&) {
    RaiseError(kErrResources);
  }
  // With three slots all in use the new one gets index 3.
  return static_cast<int32_t>(s.table.size() - 1);
}

int32_t GetCurrentContext() { return ScriptContextsState().current; }
// Any index is accepted; whether it names a usable context is tested where it is used.
void SetCurrentContext(int32_t index) { ScriptContextsState().current = index; }

ScriptContext* GetScriptContext(int32_t index) {
  ScriptContextState& s = ScriptContextsState();
  // The negative test comes first, because -1 converted to size_t would be a huge number. The
  // returned pointer holds until the table grows.
  if (index < 0 || static_cast<size_t>(index) >= s.table.size()) return nullptr;
  return &s.table[static_cast<size_t>(index)];
}

int32_t GetScriptContextCount() { return static_cast<int32_t>(ScriptContextsState().table.size()); }

bool IsContextInUse(int32_t index) {
  ScriptContext* c = GetScriptContext(index);
  return c != nullptr && (c->options & kContextInUse) != 0;
}

int32_t GetContextDestination(int32_t index) {
  ScriptContext* c = GetScriptContext(index);
  return c ? c->destination : 0;
}

// The 0 for an index outside the table equals kSourceNone, so such an index reads like a freshly
// initialised slot.
int32_t GetContextSource(int32_t index) {
  ScriptContext* c = GetScriptContext(index);
  return c ? c->source : 0;
}

// ---- Scripts and conversations ----------------------------------------------------------------

int32_t PushScriptContext(void* stream, const char* path) {
  ScriptContextState& s = ScriptContextsState();
  // Must precede fetching the starter's record, since allocating may move the table and leave that
  // pointer dangling.
  int32_t index = AllocateScriptContext();
  int32_t starter = s.current;
  ScriptContext* current = GetScriptContext(starter);
  if (current == nullptr || current->source == kSourceInteractive) {
    InitScriptContext(index);
  } else {
    ScriptContext copy = *current;
    // The stack is moved, not shared: while the nested script runs, the saved values belong to it
    // alone, and CloseScriptContext returns what is left of them.
    copy.savedValues = std::move(current->savedValues);
    current->savedValues.clear();
    s.table[static_cast<size_t>(index)] = std::move(copy);
    // Only a script's subscriptions pass to the nested script; a conversation keeps its own.
    if (current->source == kSourceScriptFile) ReplaceAdviseSubscriber(index, starter);
    // Set on this path only: a script started from the top level is not recorded as a child of its
    // starter.
    current->child = index;
  }
  ScriptContext& c = s.table[static_cast<size_t>(index)];
  c.options |= kContextNotTopLevel | kContextInUse;
  c.source = kSourceScriptFile;
  c.scriptFile = stream;
  c.parent = starter;
  // A copied record brings along the starter's old child link, which does not apply to the new
  // context.
  c.child = -1;
  c.scriptPath = CutContextPath(path);
  c.scriptLine = 0;
  return index;
}

void SetContextScriptLine(int32_t index, int32_t line) {
  if (ScriptContext* c = GetScriptContext(index)) c->scriptLine = line;
}

int32_t OpenConversationContext(uintptr_t conversation) {
  int32_t index = AllocateScriptContext();
  InitScriptContext(index);
  ScriptContext& c = ScriptContextsState().table[static_cast<size_t>(index)];
  c.options |= kContextNotTopLevel;
  c.source = kSourceConversation;
  c.destination = kDestinationConversation;
  c.scriptFile = reinterpret_cast<void*>(conversation);
  c.conversation = conversation;
  return index;
}

// Supplies the handle of a context opened with handle 0. The source is left alone, so
// FindConversationContext finds the slot only if OpenConversationContext set it up.
void BindConversationContext(int32_t index, uintptr_t conversation) {
  ScriptContext* c = GetScriptContext(index);
  if (c == nullptr) return;
  c->options |= kContextInUse;
  c->destination = kDestinationConversation;
  c->conversation = conversation;
}

int32_t FindConversationContext(uintptr_t conversation) {
  ScriptContextState& s = ScriptContextsState();
  for (size_t i = 0; i < s.table.size(); ++i) {
    const ScriptContext& c = s.table[i];
    // A script started by a client copies the client's destination and
    // handle; only the conversation's own context answers for it.
    if ((c.options & kContextInUse) != 0 && c.destination == kDestinationConversation &&
        c.source == kSourceConversation && c.conversation == conversation)
      return static_cast<int32_t>(i);
  }
  return -1;
}

void CloseScriptContext(int32_t index) {
  ScriptContextState& s = ScriptContextsState();
  // Makes a second close of the same context harmless, which CloseAllScriptContexts and the
  // recursion below rely on.
  if (!IsContextInUse(index)) return;
  if (s.current == index) s.current = -1;

  int32_t child = s.table[static_cast<size_t>(index)].child;
  // Innermost first: if context 1 started script 2 and that started script 3, closing 2 first lets
  // 3 hand back to 2, and then 2 hands the result to 1. The test against the own index prevents
  // endless recursion.
  if (child != index && IsContextInUse(child)) CloseScriptContext(child);

  ScriptContext& c = s.table[static_cast<size_t>(index)];
  ScriptContext* parent = GetScriptContext(c.parent);
  // Only a script whose starter is still open and not the interactive top level hands anything
  // back; other contexts release what they hold.
  bool handsBack = c.source == kSourceScriptFile && parent != nullptr &&
                   (parent->options & kContextInUse) != 0 && parent->source != kSourceInteractive;
  if (handsBack) {
    parent->savedValues = std::move(c.savedValues);
    c.savedValues.clear();
    // Takes the listed switches from the script and the rest from the starter. Starter 0x0112 and
    // script 0x000B give 0x010A: the starter's ignore-errors stays, its position prefix goes, and
    // hide-errors arrives.
    parent->options = static_cast<uint16_t>((parent->options & ~kHandedBackBits) | (c.options & kHandedBackBits));
    ReplaceAdviseSubscriber(c.parent, index);
    parent->child = -1;
    // A conversation keeps its own destination, so its replies still go to the client even if the
    // nested script redirected its output.
    if (parent->source == kSourceScriptFile) {
      parent->destination = c.destination;
      parent->output = c.output;
    }
    // The starter holds the redisplay step now.
    c.options &= static_cast<uint16_t>(~kContextInhibitRedisplay);
    // Subscriptions that cannot be handed back (user variables) must not
    // stay with a slot that another context may take.
    RemoveContextSubscriptions(index);
  } else {
    // Each inhibiting context holds one counted step; clearing the bit together with the step down
    // keeps the view's count balanced.
    if ((c.options & kContextInhibitRedisplay) != 0) {
      c.options &= static_cast<uint16_t>(~kContextInhibitRedisplay);
      StepContextRedisplayInhibit(false);
    }
    FreeSavedValues(c.savedValues);
    RemoveContextSubscriptions(index);
  }

  ScriptContext& closed = s.table[static_cast<size_t>(index)];
  closed.options &= static_cast<uint16_t>(~kContextInUse);
  if (closed.source == kSourceConversation && closed.conversation != 0) {
    // The slot is already free and the handle cleared before the server is told, so a call back
    // into this table during the disconnect no longer finds the conversation.
    uintptr_t handle = closed.conversation;
    closed.conversation = 0;
    ConversationEndingRole()->Disconnect(handle);
  }
}

void CloseAllScriptContexts() {
  // The test is repeated for each index because closing one context may have closed its child as
  // well.
  for (int32_t i = 0; i < GetScriptContextCount(); ++i)
    if (IsContextInUse(i)) CloseScriptContext(i);
}

// ---- Switches ----------------------------------------------------------------------------------

bool IsScriptLocationPrefixed() { return CurrentHas(kContextScriptPositionPrefix); }
bool IsErrorPromptSuppressed() { return CurrentHas(kContextIgnoreErrors); }
bool AreRepliesTagged() { return CurrentHas(kContextTaggedReplies); }
bool AreErrorBoxesSuppressed() { return CurrentHas(kContextHideErrors); }
bool AreWarningBoxesSuppressed() { return CurrentHas(kContextHideWarnings); }
bool AreScriptMessagesSuppressed() { return CurrentHas(kContextHideMessages); }
bool IsNotifyWithText() { return CurrentHas(kContextNotifyWithText); }

void SetCurrentContextOption(uint16_t bit, bool on) {
  ScriptContext* c = Current();
  // Unlike the queries, which read as off, a change without a current context raises.
  if (c == nullptr) RaiseError(kErrNoCurrentContext);
  if (on)
    c->options |= bit;
  else
    c->options &= static_cast<uint16_t>(~bit);
}

std::string FormatScriptLocation() {
  ScriptContext* c = Current();
  if (c == nullptr || c->source != kSourceScriptFile) return std::string();
  // Large enough: a path of 259 characters, 14 fixed ones and at most 11 for the line number make
  // 284.
  char text[400];
  std::snprintf(text, sizeof text, "File %s, line %d: ", c->scriptPath.c_str(), static_cast<int>(c->scriptLine));
  return text;
}

// ---- Saved values --------------------------------------------------------------------------------

void PushSavedValue(std::string text, int32_t item) {
  ScriptContext* c = Current();
  if (c == nullptr) RaiseError(kErrNoCurrentContext);
  c->savedValues.push_back(SavedValue{std::move(text), item});
}

void PopSavedValue(int32_t item, bool assignBack) {
  ErrorFrame frame;
  try {
    ScriptContext* c = Current();
    if (c == nullptr) RaiseError(kErrNoCurrentContext);
    if (c->savedValues.empty()) RaiseError(kErrNoSavedValue);
    SavedValue top = std::move(c->savedValues.back());
    // Removed before the item is compared. After saving A and then B, popping A raises and drops
    // B; popping A once more succeeds.
    c->savedValues.pop_back();
    if (top.item != item) {
      std::string requested = GetItemName(item);
      std::string saved = GetItemName(top.item);
      RaiseError(kErrSavedForOtherItem, requested.c_str(), saved.c_str());
    }
    if (assignBack) {
      if (IsTextVariable(item))
        SetVariableFromText(item, top.text.c_str());
      else
        AssignItemFromText(item, top.text.c_str());
    }
  } catch (const NumberedError&) {
  }
  // Numbered errors raised above are caught first, so the frame is popped on the failing path as
  // well as on success.
  PopErrorFrame(0);
}

void FreeSavedValues(std::vector<SavedValue>& stack) {
  stack.clear();
  // clear() alone keeps the capacity; this asks for the memory to be given back too.
  stack.shrink_to_fit();
}

// Replaces the table without closing anything: no conversation is disconnected and no redisplay
// step is released.
void ResetScriptContexts() {
  ScriptContextsState() = ScriptContextState{};
}

}  // namespace command
