/*
 * Keeps the last error, warning, status and script texts in one shared MessageSinkData and passes
 * them on to boxes, registered variables, the log and subscribers. Once InstallMessageSink has
 * run, raised errors arrive through SinkReports at ReportMessage, which stores the text, shows it
 * and then announces it. Messages of the computation server take their own way through
 * ReportEngineMessage, which may raise an error in turn. Replies go through DeliverToContext,
 * which picks the way out by the destination of the current script context; ShowScriptMessage uses
 * it too, except in a DDE context.
 */
#include "command/message_sink.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/log_file.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "protocol/wire/framing.h"
#include "platform/files/atomic_file.h"

namespace command {

namespace {

class StandardErrorPresenter : public MessageBoxPresenter {
 public:
  int32_t Show(const char* text, const char* title, uint32_t style) override {
    std::fprintf(stderr, "%s: %s\n", title, text);
    return DefaultBoxAnswer(style);
  }
};

// Lives as long as the program, so the sink can point at it whenever no other presenter is
// installed.
StandardErrorPresenter g_standardErrorPresenter;

// A line for the log, when it is on.
void ToTheLog(const std::string& line) {
  if (IsLogOpen()) AppendLogLine(line.c_str());
}

// The presenter pointer is never null, so ShowSinkBox calls it unchecked. The script message is a
// fixed array because RegisterMessageVariable hands out its address as the storage of the
// variable.
struct MessageSinkData {
  MessageBoxPresenter* presenter = &g_standardErrorPresenter;
  std::string errorText;
  std::string warningText;
  std::string statusText;
  char scriptMessage[kMaxScriptMessage + 1] = {};
  bool engineWarningBoxes = true;
};

// Built on first use, so a message reported during static initialisation already finds a complete
// state.
MessageSinkData& MessageSinkState() {
  static MessageSinkData state;
  return state;
}

// The limit counts bytes without the terminator, and a null text gives an empty string.
std::string CutMessage(const char* text, size_t limit) {
  std::string s = text ? text : "";
  if (s.size() > limit) s.resize(limit);
  return s;
}

// Formats numbered message `id` with printf arguments.
std::string FormatNumbered(int32_t id, ...) {
  char text[1000];
  va_list args;
  va_start(args, id);
  FormatMessageV(id, text, args);
  va_end(args);
  return text;
}

std::string LoadTitle(int32_t id) {
  char title[256];
  LoadNumberedString(static_cast<uint32_t>(id), title, sizeof title);
  return title;
}

// Copies the text into the storage of a registered string variable (the
// view owns error-message, warning-message and status-message), without
// running its set callback.
void FillStringVariable(int32_t item, const std::string& text) {
  // A message can be reported before the variable table exists; the text is then kept in the sink
  // alone.
  if (!IsStateVariableTableAllocated()) return;
  StateVariableEntry* entry = GetItemEntry(item);
  if (entry == nullptr || entry->type != kTypeString || entry->buffer == nullptr || entry->factorySize <= 0) return;
  // The size includes the terminator, so one byte is set aside: a variable of size 400 holds a
  // reported text of 399 characters in full, a smaller one gets its beginning.
  size_t room = static_cast<size_t>(entry->factorySize) - 1;
  size_t n = text.size() < room ? text.size() : room;
  std::memcpy(entry->buffer, text.data(), n);
  entry->buffer[n] = '\0';
}

// Raised errors and warnings of every layer reach the sink through core's role.
class SinkReports : public ErrorReports {
 public:
  // The id is dropped because ReportMessage asks GetLastErrorId itself. A kind other than Error is
  // handled as a warning.
  void Report(MessageKind kind, int32_t, const char* text) override { ReportMessage(kind == MessageKind::Error, text); }
};

// The text runs from data up to write, but ends at the first NUL: the three bytes 'a', 'b', NUL
// give "ab". A missing or empty buffer gives an empty text.
std::string BufferText(const ValueBuffer* buffer) {
  if (buffer == nullptr || buffer->data == nullptr || buffer->write <= buffer->data) return std::string();
  std::string s(buffer->data, static_cast<size_t>(buffer->write - buffer->data));
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

}  // namespace

// ---- Boxes ---------------------------------------------------------------------------------------

void SetMessageBoxPresenter(MessageBoxPresenter* presenter) {
  MessageSinkState().presenter = presenter ? presenter : &g_standardErrorPresenter;
}

// The low four bits choose the row of buttons, and the default-button bits choose the place in it.
// Style 0x132 has buttons 0x2 (abort, retry, ignore) and the second button as default, so the
// answer is kAnswerRetry, 4. An unknown button set counts as a lone OK.
int32_t DefaultBoxAnswer(uint32_t style) {
  static const int32_t kOk[] = {kAnswerOk};
  static const int32_t kOkCancel[] = {kAnswerOk, kAnswerCancel};
  static const int32_t kAbortRetryIgnore[] = {kAnswerAbort, kAnswerRetry, kAnswerIgnore};
  static const int32_t kYesNoCancel[] = {kAnswerYes, kAnswerNo, kAnswerCancel};
  static const int32_t kYesNo[] = {kAnswerYes, kAnswerNo};
  static const int32_t kRetryCancel[] = {kAnswerRetry, kAnswerCancel};
  const int32_t* buttons = kOk;
  size_t count = 1;
  switch (style & kBoxButtonsMask) {
    case kBoxOkCancel: buttons = kOkCancel, count = 2; break;
    case kBoxAbortRetryIgnore: buttons = kAbortRetryIgnore, count = 3; break;
    case kBoxYesNoCancel: buttons = kYesNoCancel, count = 3; break;
    case kBoxYesNo: buttons = kYesNo, count = 2; break;
    case 0x5: buttons = kRetryCancel, count = 2; break;
    default: break;
  }
  size_t chosen = (style & kBoxDefaultButton3) ? 2 : (style & kBoxDefaultButton2) ? 1 : 0;
  // A default button that the box does not have falls back to the first: OK and Cancel with
  // kBoxDefaultButton3 answers OK.
  if (chosen >= count) chosen = 0;
  return buttons[chosen];
}

// The boxes of the sink all pass here, so a presenter gets neither a null pointer nor a text over
// the limit.
int32_t ShowSinkBox(const char* text, const char* title, uint32_t style) {
  std::string shown = CutMessage(text, kMaxBoxText);
  return MessageSinkState().presenter->Show(shown.c_str(), title ? title : "", style);
}

void ShowTextMessageBox(const char* title, const char* text) { ShowSinkBox(text, title, kBoxOk); }

// ---- Texts -----------------------------------------------------------------------------------------

const std::string& GetErrorMessageText() { return MessageSinkState().errorText; }
const std::string& GetWarningMessageText() { return MessageSinkState().warningText; }
const std::string& GetStatusMessageText() { return MessageSinkState().statusText; }
const char* GetScriptMessageText() { return MessageSinkState().scriptMessage; }

// ---- The sink -----------------------------------------------------------------------------------------

void InstallMessageSink() {
  // Static because the role is given its address and uses it after this function has returned.
  static SinkReports reports;
  ErrorReportsRole().Install(&reports);
}

void ReportMessage(bool isError, const char* text) {
  MessageSinkData& s = MessageSinkState();
  // This one value decides about the location prefix, the box and the announcement below.
  int32_t lastError = GetLastErrorId();
  std::string shown;
  if (lastError == kErrAlwaysShown || (isError && IsScriptLocationPrefixed())) shown = FormatScriptLocation();
  shown += text ? text : "";
  // Cut after the prefix is added, so the script location counts towards the limit: a location of
  // 50 characters leaves 349 for the message.
  if (shown.size() > kMaxReportedText) shown.resize(kMaxReportedText);

  if (isError) {
    // Stored before the box and the announcement, so that a subscriber who reads error-message on
    // the notice gets this text and not the one before.
    s.errorText = shown;
    FillStringVariable(kItemErrorMessage, shown);
    // Hiding errors suppresses the box alone; the text is still kept and, memory permitting,
    // announced. kErrAlwaysShown overrides the hiding.
    if (!AreErrorBoxesSuppressed() || lastError == kErrAlwaysShown) {
      std::string title = LoadTitle(kApplicationNameText);
      ShowSinkBox(shown.c_str(), title.c_str(), kBoxOk | kBoxIconError | kBoxSystemModal);
    }
    // Out of memory or resources: announcing could need what is missing.
    if (lastError == kErrOutOfMemory || lastError == kErrResources) return;
    NotifyStateVariableChanged(kItemErrorMessage);
  } else {
    s.warningText = shown;
    FillStringVariable(kItemWarningMessage, shown);
    if (!AreWarningBoxesSuppressed()) {
      std::string title = LoadTitle(kWarningTitleText);
      ShowSinkBox(shown.c_str(), title.c_str(), kBoxOk | kBoxIconWarning | kBoxSystemModal);
    }
    NotifyStateVariableChanged(kItemWarningMessage);
  }
}

// Null texts count as empty, and a type without a case here is ignored.
void ReportEngineMessage(int32_t type, const char* text, const char* sender) {
  MessageSinkData& s = MessageSinkState();
  const char* t = text ? text : "";
  const char* from = sender ? sender : "";
  switch (type) {
    case protocol::wire::kTypeLogText:
      ToTheLog(FormatNumbered(kEngineLogText, t));
      break;
    case protocol::wire::kTypeWarning: {
      int32_t handling = IsStateVariableTableAllocated() ? GetIntVariable(kItemEngineWarningHandling) : 0;
      // Handling 1 writes the warning to the log, 2 also shows a box, and other values drop it.
      // Without a variable table the value is 0, so the warning is dropped.
      if (handling != 1 && handling != 2) break;
      std::string line = FormatNumbered(kEngineWarningText, from, t);
      ToTheLog(line);
      // After Ignore the warnings still reach the log; just the boxes stay away until
      // EnableWarningBoxes or a reset.
      if (handling != 2 || !s.engineWarningBoxes) break;
      std::string title = LoadTitle(kWarningTitleText);
      // Retry is the default button, so under the standard error presenter a warning neither
      // aborts the computation nor switches off later boxes.
      int32_t answer =
          ShowSinkBox(line.c_str(), title.c_str(), kBoxAbortRetryIgnore | kBoxIconWarning | kBoxDefaultButton2);
      if (answer == kAnswerAbort) {
        // Stops the computation without a further message.
        SetErrorReporting(0);
        RaiseError(kErrEngineAbort);
      }
      if (answer == kAnswerIgnore) s.engineWarningBoxes = false;
      break;
    }
    case protocol::wire::kTypeError: {
      std::string line = FormatNumbered(kErrEngineError, from, t);
      // Logged first, because raising the error leaves this function.
      ToTheLog(line);
      RaiseError(kErrEngineError, from, t);
    }
    default:
      break;
  }
}

void EnableWarningBoxes() { MessageSinkState().engineWarningBoxes = true; }
bool AreEngineWarningBoxesEnabled() { return MessageSinkState().engineWarningBoxes; }

// ---- Delivery ----------------------------------------------------------------------------------------

void DeliverToContext(int32_t item, ValueBuffer* buffer) {
  int32_t index = GetCurrentContext();
  ScriptContext* c = GetScriptContext(index);
  // A context slot can exist without being in use, so both are checked before its destination is
  // read.
  if (c == nullptr || (c->options & kContextInUse) == 0) RaiseError(kErrNoCurrentContext);

  switch (c->destination) {
    case kDestinationMessageBox: {
      if (buffer != nullptr && !IsTextValueBuffer(buffer)) return;  // a binary reply has no text to show
      std::string name = GetItemName(item);
      ShowTextMessageBox(name.c_str(), BufferText(buffer).c_str());
      break;
    }
    case kDestinationOutputFile: {
      if (buffer != nullptr && !IsTextValueBuffer(buffer)) return;
      std::string path = c->output;
      // One write of the whole line: a line that cannot be written whole
      // leaves the file as it was, and fails the statement.
      std::string why;
      // Tells a file that could not be opened from one that could not be written, which have
      // different error ids. Where the current id is 0, the start-up id takes its place.
      bool opened = false;
      if (!platform::AppendToFile(path, BufferText(buffer) + "\n", &why, &opened)) {
        const FileErrorIds& ids = GetFileErrorIds();
        const int32_t id = opened ? ids.write : ids.open;
        RaiseError(id != 0 ? id : opened ? kStartupFileErrorIds.write : kStartupFileErrorIds.open, path.c_str());
      }
      break;
    }
    case kDestinationConversation: {
      uintptr_t itemString = 0;
      bool posted = false;
      // A numbered error raised while preparing or posting ends in the catch below, so the cleanup
      // still runs and the caller goes on as after a delivery.
      ErrorFrame frame;
      try {
        if (!IsAnsweringRequest()) {
          itemString = PrepareAdviseData(index, item, buffer, true);
          // Set after PrepareAdviseData has returned, so the data is freed even if posting raises,
          // but not if preparing did.
          posted = true;
          if (itemString != 0) PostAdviseBothTopics(itemString);
        } else {
          // Left for the DDE server to hand out as the request's reply.
          itemString = PrepareAdviseData(index, item, buffer, false);
        }
      } catch (const NumberedError&) {
      }
      if (itemString != 0) FreeAdviseItemString(itemString);
      // While a request is being answered, posted stays false and the data survives this call for
      // the server to hand out.
      if (posted) FreeAdviseData();
      PopErrorFrame(0);
      break;
    }
    default:
      break;
  }
}

void SetStatusText(const char* text) {
  MessageSinkData& s = MessageSinkState();
  s.statusText = CutMessage(text, kMaxReportedText);
  FillStringVariable(kItemStatusMessage, s.statusText);
  NotifyStateVariableChanged(kItemStatusMessage);
}

// Wraps the text in a numbered message for display and does not itself store it; the kept status
// text is set by SetStatusText.
void ShowAssignedStatusText(int32_t, const char* text) {
  std::string line = FormatNumbered(kStatusTextMessage, text ? text : "");
  ShowStatusLine(line.c_str());
}

void ShowScriptMessage(int32_t item, const char* text) {
  MessageSinkData& s = MessageSinkState();
  // Copied before the storage is written, so a text that points into scriptMessage itself does no
  // harm. At most 511 characters and the terminator fill the 512 bytes exactly.
  std::string value = CutMessage(text, kMaxScriptMessage);
  std::memcpy(s.scriptMessage, value.c_str(), value.size() + 1);
  // Hiding messages skips the display alone; the value is kept and announced all the same.
  if (!AreScriptMessagesSuppressed()) {
    // In a DDE context the message becomes a box, not DDE data. Other contexts get it as a reply:
    // a box titled with the item name or a line in the output file.
    if (GetContextDestination(GetCurrentContext()) == kDestinationConversation) {
      ShowSinkBox(value.c_str(), "Message", kBoxOk);
    } else {
      ValueBuffer reply(true);
      AppendValueString(&reply, value.c_str());
      DeliverToContext(item, &reply);
    }
  }
  NotifyStateVariableChanged(item);
}

void RegisterMessageVariable() {
  RegisterStringVariable(kItemMessage, MessageSinkState().scriptMessage, static_cast<int32_t>(sizeof MessageSinkState().scriptMessage), 0xA00,
                         ShowScriptMessage);
}

void WriteTextLine(const char* text, std::FILE* stream, const char* fileName) {
  // The flush belongs to the check, since a full disk may show up only when buffered bytes are
  // written out. A null text writes an empty line.
  bool ok = std::fputs(text ? text : "", stream) >= 0 && std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
  if (!ok) {
    int32_t id = GetFileErrorIds().write != 0 ? GetFileErrorIds().write : kStartupFileErrorIds.write;
    RaiseError(id, fileName ? fileName : "");
  }
}

// Assigns into the existing object, so the address of scriptMessage registered for the variable
// stays valid. Engine warning boxes are on again afterwards.
void ResetMessageSink() { MessageSinkState() = MessageSinkData{}; }

}  // namespace command
