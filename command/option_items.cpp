/*
 * Gives scripts and clients access to the option bits and the output file of the current script
 * context. RegisterContextOptionItems ties the items to their set and get callbacks; the switches
 * share one pair, which finds its bit through GetContextOptionBit. The setters read their argument
 * to the end before they touch the context, so a malformed statement changes nothing. The
 * destination and path left by SetOutputFileName are what DeliverToContext in the message sink
 * goes by.
 */
#include "command/option_items.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"

namespace command {

namespace {

constexpr uint16_t kOptionSwitchFlags = 0xE02;  // writable scalar boolean with a factory value
constexpr uint16_t kOutputFileFlags = 0xE04;  // writable scalar text with a factory value

// The setters need a context in use and raise without one; the getters look the context up
// themselves and do not raise.
ScriptContext* CurrentOrRaise() {
  ScriptContext* c = GetScriptContext(GetCurrentContext());
  if (c == nullptr || (c->options & kContextInUse) == 0) RaiseError(kErrNoCurrentContext);
  return c;
}

// Reads the file name argument of ofile into `name`; a name longer than a
// context keeps is refused rather than cut, since a cut name is another file.
void ReadOutputFileArgument(ValueBuffer* arguments, std::string* name) {
  bool parenthesised = OpenArgumentList(arguments);
  char text[kMaxStringArgument + 1];
  // When no name can be read, the name is empty, which sends output back to message boxes.
  if (!ReadValueString(arguments, text, sizeof text)) {
    name->clear();
    return;
  }
  *name = text;
  if (!EndArgumentList(arguments, parenthesised)) RaiseError(kErrTextLeftOver, name->c_str());
}

}  // namespace

void RegisterContextOptionItems() {
  // An item added here also needs a case in GetContextOptionBit; without one, setting it does
  // nothing and reading it answers false.
  static constexpr int32_t kSwitches[] = {kItemHideErrors,           kItemHideMessages,      kItemHideWarnings,
                                          kItemIgnoreErrors,         kItemInhibitRedisplay,  kItemNotifyWithText,
                                          kItemQueryResponseHasTag,  kItemScriptPositionPrefix};
  for (int32_t item : kSwitches) RegisterScalarItem(item, kOptionSwitchFlags, SetContextOption, GetContextOption);
  RegisterScalarItem(kItemOfile, kOutputFileFlags, SetOutputFile, GetOutputFileName);
}

uint16_t GetContextOptionBit(int32_t item) {
  switch (item) {
    case kItemHideErrors: return kContextHideErrors;
    case kItemHideMessages: return kContextHideMessages;
    case kItemHideWarnings: return kContextHideWarnings;
    case kItemIgnoreErrors: return kContextIgnoreErrors;
    case kItemInhibitRedisplay: return kContextInhibitRedisplay;
    case kItemNotifyWithText: return kContextNotifyWithText;
    case kItemQueryResponseHasTag: return kContextTaggedReplies;
    case kItemScriptPositionPrefix: return kContextScriptPositionPrefix;
    default: return 0;
  }
}

void SetContextOption(int32_t item, ValueBuffer* arguments) {
  std::string name = GetItemName(item);
  bool parenthesised = OpenArgumentList(arguments);
  int32_t value = 0;
  if (!ReadValueBool(arguments, &value)) RaiseError(kErrCompileBoolean, 1, name.c_str());
  if (!EndArgumentList(arguments, parenthesised)) RaiseError(kErrTextLeftOver, name.c_str());
  uint16_t bit = GetContextOptionBit(item);
  if (bit == 0) return;
  ScriptContext* c = CurrentOrRaise();
  // Outside a DDE conversation notify-with-text cannot be switched off. The test comes before the
  // comparison with the old value, so it raises even when the switch is off already.
  if (item == kItemNotifyWithText && value == 0 && c->destination != kDestinationConversation)
    RaiseError(kErrNotifyWithTextOutsideDde);

  bool was = (c->options & bit) != 0;
  bool now = value != 0;
  // Setting a switch to the value it has ends here, without an announcement.
  if (was == now) return;
  if (now)
    c->options |= bit;
  else
    c->options &= static_cast<uint16_t>(~bit);
  // Only a change steps the view's redisplay inhibition.
  if (item == kItemInhibitRedisplay) StepContextRedisplayInhibit(now);
  NotifyStateVariableChanged(item);
}

void GetContextOption(int32_t item, ValueBuffer* output) {
  ScriptContext* c = GetScriptContext(GetCurrentContext());
  uint16_t bit = GetContextOptionBit(item);
  AppendValueBool(output, c != nullptr && (c->options & bit) != 0 ? 1 : 0);
}

void CheckOutputFileAllowed(const char* name) {
  ScriptContext* c = CurrentOrRaise();
  bool empty = name == nullptr || name[0] == '\0';
  if (c->destination == kDestinationConversation && !empty) RaiseError(kErrDdeOutputFile);
  if (!empty && std::string(name).size() > kMaxContextPath) RaiseError(kErrOutputFileNameTooLong, name);
}

void SetOutputFileName(const char* name) {
  CheckOutputFileAllowed(name);
  ScriptContext* c = CurrentOrRaise();
  bool empty = name == nullptr || name[0] == '\0';
  // CheckOutputFileAllowed has raised for a non-empty name in a DDE context, so the name is empty
  // here.
  if (c->destination == kDestinationConversation) return;  // an empty name leaves it unchanged
  // The old file is given up first: if a later step raises, the context is left on message boxes
  // with no path.
  c->destination = kDestinationMessageBox;
  c->output.clear();
  if (empty) return;

  std::error_code error;
  // DeliverToContext opens the file by this path for each reply, so a relative name is fixed now
  // and a later change of the working directory does not move the output. If it cannot be
  // resolved, the name is used as given.
  std::filesystem::path absolute = std::filesystem::absolute(name, error);
  std::string path = error ? std::string(name) : absolute.lexically_normal().string();
  // Checked again because resolving can lengthen the name: 20 characters in a directory of 250
  // make 271 with the separator, over the limit of 259.
  if (path.size() > kMaxContextPath) RaiseError(kErrOutputFileNameTooLong, name);

  // Created when missing, never emptied: open for appending and close.
  std::FILE* f = OpenStreamChecked(path.c_str(), "a");
  if (f == nullptr) RaiseError(kStartupFileErrorIds.open, path.c_str());
  std::fclose(f);
  c->output = path;
  // Set last, so the destination names a file only once that file has been opened and its path
  // stored.
  c->destination = kDestinationOutputFile;
}

void SetOutputFile(int32_t, ValueBuffer* arguments) {
  std::string name;
  ReadOutputFileArgument(arguments, &name);
  SetOutputFileName(name.c_str());
  // A change of ofile is not announced.
}

void GetOutputFileName(int32_t, ValueBuffer* output) {
  ScriptContext* c = GetScriptContext(GetCurrentContext());
  // For other destinations nothing is appended, so the value reads as empty.
  if (c != nullptr && c->destination == kDestinationOutputFile) AppendValueString(output, c->output.c_str());
}

}  // namespace command
