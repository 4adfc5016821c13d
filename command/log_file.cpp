/*
 * Keeps one text log that menu commands or script items start and stop, and appends lines to it. A
 * single shared state holds the file name and an open flag, and nothing is appended while the flag
 * is clear. Formatted messages, time stamps and comments all end in AppendLogLine, which closes
 * the log when a write fails. The menu route shows warnings and writes time stamps, while the
 * script route raises errors and writes none. RegisterLogCommands binds both routes and registers
 * the comment dialog.
 */
#include "command/log_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/registry_settings.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/value_buffer.h"
#include "platform/files/atomic_file.h"
#include "platform/files/program_folders.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"
#include "platform/text/format_text.h"

namespace command {

namespace {

constexpr size_t kMaxLogPath = 260;
constexpr size_t kMaxLogLine = 400;
constexpr size_t kMaxComment = 61440;

// There is no file handle here: each append names the file again, so "open" only means that lines
// are accepted. The name outlives a stop, and the menu command then offers it for the next start.
struct LogState {
  std::string fileName;  // empty until first used: then the log folder's chem.log
  bool open = false;
};

LogState& LogFileState() {
  static LogState state;
  return state;
}

std::string LogFolder() {
  std::string folder = GetProgramPaths().logFolder;
  // The user data folder stands in when no log folder is set. The slash added below lets callers
  // append a bare file name.
  if (folder.empty()) folder = platform::UserDataFolder();
  if (folder.back() != '/') folder += '/';
  return folder;
}

// A relative name is taken in the log folder.
std::string InLogFolder(const char* name) {
  // An empty or null name yields the folder itself with its final slash, which IsUsableLogPath
  // then refuses.
  std::string n = name ? name : "";
  if (!n.empty() && n[0] == '/') return n;
  return LogFolder() + n;
}

// A relative name given to start-log is taken in the current folder, as a
// script's other file names are; kept whole, so that a later change of
// folder does not move the log.
std::string InCurrentFolder(const char* name) {
  std::string n = name ? name : "";
  if (n.empty() || n[0] == '/') return n;
  char folder[4096];
  // Without a current folder the name stays relative; a bare one such as "a.log" then fails
  // IsUsableLogPath.
  if (::getcwd(folder, sizeof folder) == nullptr) return n;
  std::string path = folder;
  if (path.back() != '/') path += '/';
  return path + n;
}

// An id of 0 counts as not set, and the startup id takes its place, so the error raised has a
// number. CreateErrorId works the same way.
int32_t WriteErrorId() {
  int32_t id = GetFileErrorIds().write;
  return id != 0 ? id : kStartupFileErrorIds.write;
}

int32_t CreateErrorId() {
  int32_t id = GetFileErrorIds().create;
  return id != 0 ? id : kStartupFileErrorIds.create;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name the log can use: not empty, not a folder, in a folder that exists.
bool IsUsableLogPath(const std::string& path) {
  // A path of 260 bytes passes and one of 261 does not. The empty test must come first, because
  // back() needs at least one character.
  if (path.empty() || path.size() > kMaxLogPath || path.back() == '/' || IsFolder(path)) return false;
  size_t slash = path.find_last_of('/');
  // For "/chem.log" the slash is at 0 and substr would give an empty folder, hence the explicit
  // "/". With no slash at all, substr returns the whole name, already known not to be a folder, so
  // the result is false.
  std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  return IsFolder(folder);
}

// Reads the name, then the append flag, in the order of the element list given in
// RegisterLogCommands. Both are read before StartLog runs, so a missing argument leaves the log
// state alone.
void StartLogRecord(int32_t item, ValueBuffer* arguments) {
  char name[kMaxStringArgument + 1];
  int32_t append = 0;
  std::string command = GetItemName(item);
  if (!ReadValueString(arguments, name, sizeof name)) RaiseError(kErrCompileString, 1, command.c_str());
  SkipArgumentSeparator(arguments);
  if (!ReadValueBool(arguments, &append)) RaiseError(kErrCompileBoolean, 2, command.c_str());
  StartLog(name, append != 0);
}

void StopLogCommandHandler(int32_t) { StopLogQuietly(); }

void LogCommentHandler(int32_t, const char* text) { AppendLogLineChecked(text); }

}  // namespace

const std::string& GetLogFileName() {
  LogState& s = LogFileState();
  // The default is worked out once and kept, so a later change of log folder does not move it
  // until ResetLogFile clears the name.
  if (s.fileName.empty()) s.fileName = InLogFolder(kDefaultLogName);
  return s.fileName;
}

bool IsLogOpen() { return LogFileState().open; }

void CreateEmptyFile(const char* path) {
  if (!platform::WriteFileAtomically(path ? path : "", "")) RaiseError(CreateErrorId(), path ? path : "");
}

// Does nothing when the log is closed. A null text writes an empty line.
void AppendLogLine(const char* text) {
  LogState& s = LogFileState();
  if (!s.open) return;
  std::string name = GetLogFileName();
  ErrorFrame frame;
  try {
    // A line that cannot be written whole leaves the log as it was.
    if (!platform::AppendToFile(name, std::string(text ? text : "") + "\n")) RaiseError(WriteErrorId(), name.c_str());
  } catch (const NumberedError&) {
    // Closing the log here makes later calls return at the first test instead of failing again on
    // every line. The error goes no further than this function.
    s.open = false;
  }
  // Reached after a good write and after a caught error alike, so the frame is taken off on both
  // paths.
  PopErrorFrame(1);
}

// Raises only for a closed log; a failed write is absorbed by AppendLogLine and does not reach the
// caller.
void AppendLogLineChecked(const char* text) {
  if (!LogFileState().open) RaiseError(kErrLogNotOpen);
  AppendLogLine(text);
}

void LogMessage(int32_t id, ...) {
  if (!LogFileState().open) return;
  char format[257];
  LoadNumberedString(static_cast<uint32_t>(id), format, sizeof format);
  va_list args;
  va_start(args, id);
  const std::string line = platform::FormatTextV(format, args, kMaxLogLine);
  va_end(args);
  AppendLogLine(line.c_str());
}

void LogText(const char* format, ...) {
  if (!LogFileState().open) return;
  va_list args;
  va_start(args, format);
  const std::string line = platform::FormatTextV(format, args, kMaxLogLine);
  va_end(args);
  AppendLogLine(line.c_str());
}

std::string FormatLogTime(long long secondsSinceEpoch) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm local{};
  localtime_r(&t, &local);
  // English names whatever the locale, as the log has always shown them.
  char text[64];
  // The day is padded to two places, so day 5 prints with an extra blank and the columns line up.
  // tm_year counts from 1900: 100 prints as 2000.
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %04d", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_year + 1900);
  return text;
}

void LogTimeStamp(int32_t id) {
  std::string now = FormatLogTime(static_cast<long long>(std::time(nullptr)));
  LogMessage(id, now.c_str());
}

void StartLog(const char* name, bool append) {
  LogState& s = LogFileState();
  if (s.open) RaiseError(kErrLogAlreadyOpen);
  std::string path = InCurrentFolder(name);
  if (!IsUsableLogPath(path)) RaiseError(kErrBadFileName, name ? name : "");
  // Emptying the file comes before the state changes, so if it raises an error the log stays
  // closed and keeps its former name.
  if (!append) CreateEmptyFile(path.c_str());
  s.fileName = path;
  s.open = true;
}

void StartLogCommand() {
  LogState& s = LogFileState();
  if (s.open) {
    ShowWarning(kErrLogAlreadyOpen);
    return;
  }
  // A copy goes to the dialog, so cancelling or choosing an unusable name leaves the stored one
  // unchanged.
  std::string name = GetLogFileName();
  if (!LogDialogsRole()->ChooseLogFile(&name)) return;
  std::string path = InLogFolder(name.c_str());
  if (!IsUsableLogPath(path)) {
    ShowWarning(kErrBadFileName, name.c_str());
    return;
  }
  s.fileName = path;
  // The flag must be set before the time stamp, since LogMessage drops text while the log is
  // closed. Unlike StartLog without append, this route never empties an existing file.
  s.open = true;
  LogTimeStamp(kLogOpenedText);
}

void StopLog() {
  if (!LogFileState().open) return;
  // The closing stamp has to be written while the flag is still set.
  LogTimeStamp(kLogClosedText);
  LogFileState().open = false;
}

void StopLogQuietly() {
  if (!LogFileState().open) RaiseError(kErrLogNotOpen);
  LogFileState().open = false;
}

void LogCommentsCommand() {
  LogState& s = LogFileState();
  if (!s.open) {
    ShowWarning(kErrLogNotOpen);
    return;
  }
  std::string text;
  if (!LogDialogsRole()->AskComment(&text)) return;
  if (text.size() > kMaxComment) text.resize(kMaxComment);
  // Carriage returns become blanks, so each line feed ends one log line.
  for (char& c : text)
    if (c == '\r') c = ' ';
  // "a\r\nb" arrives here as "a \nb" and, with the line feed added by AppendLogLine, makes two log
  // lines.
  AppendLogLine(text.c_str());
}

RoleSlot<LogDialogs>& LogDialogsRole() {
  // Declared before the slot, which takes its address.
  static LogDialogs standIn;
  static RoleSlot<LogDialogs> slot("log dialogs", "shell", &standIn);
  return slot;
}

// ---- The Log Comments dialog --------------------------------------------------------------------

namespace {

namespace win = platform::win;

constexpr int kLogCommentsDialog = 27;
constexpr int kLogCommentsText = 4096;

struct CommentRun {
  std::string text;
};

intptr_t LogCommentsProc(WindowHandle dialog, uint32_t message, win::WParam w, win::LParam parameter) {
  // The parameter comes only with WM_INITDIALOG, so the pointer is kept for the later button
  // message. It points to a local of AskLogComment, valid while the modal dialog runs.
  static CommentRun* run = nullptr;
  switch (message) {
    case win::WM_INITDIALOG:
      run = reinterpret_cast<CommentRun*>(parameter);
      win::PlaceWindow(dialog, kLogCommentsDialog, true, GetMainWindowHandle());
      return 1;
    case win::WM_COMMAND: {
      // The low 16 bits of WM_COMMAND's parameter hold the control id; the high bits carry the
      // notification code.
      const int id = static_cast<int>(w & 0xFFFF);
      if (id != win::IDOK && id != win::IDCANCEL) return 0;
      // The text is fetched before EndDialog, while the edit control still exists.
      if (id == win::IDOK && run != nullptr) run->text = win::GetDlgItemText(dialog, kLogCommentsText);
      win::PlaceWindow(dialog, kLogCommentsDialog, false, 0);
      win::EndDialog(dialog, id);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

void RegisterLogCommentsDialog() {
  win::DialogTemplate t;
  t.number = kLogCommentsDialog;
  t.caption = "Log Comments";
  win::ControlTemplate text;
  text.id = kLogCommentsText;
  text.kind = win::ControlKind::Edit;
  text.multiLine = true;
  text.textLimit = static_cast<int>(kMaxComment);
  text.rowSpan = 6;
  text.columnSpan = 2;
  t.controls.push_back(text);
  win::ControlTemplate ok;
  ok.id = win::IDOK;
  ok.kind = win::ControlKind::DefaultButton;
  ok.caption = "OK";
  ok.row = 6;
  t.controls.push_back(ok);
  // Copying OK carries over row 6, just below the six-row edit field; only what differs is set
  // again.
  win::ControlTemplate cancel = ok;
  cancel.id = win::IDCANCEL;
  cancel.kind = win::ControlKind::Button;
  cancel.caption = "Cancel";
  cancel.column = 1;
  t.controls.push_back(cancel);
  win::RegisterDialogTemplate(t);
}

// Leaves the caller's text untouched unless OK was pressed.
bool AskLogComment(std::string* text) {
  CommentRun run;
  if (RunModalDialog(kLogCommentsDialog, LogCommentsProc, reinterpret_cast<win::LParam>(&run)) != win::IDOK)
    return false;
  *text = run.text;
  return true;
}

void RegisterLogCommands() {
  BindRecordArgCommand(kItemStartLog, StartLogRecord, {kElementString, kElementBoolean, 0});
  BindArglessCommand(kItemStopLog, StopLogCommandHandler);
  BindStringArgCommand(kItemLogComment, LogCommentHandler);
  RegisterLogCommentsDialog();
  // The enabled tests read the open flag, so Start is offered only while the log is closed, and
  // Stop and Comments only while it is open.
  RegisterMenuCommand({.id = kMenuFileStartLog,
                       .caption = "Start &Log...",
                       .place = {MenuBarMenu::File, 2, 0},
                       .handler = [](int32_t) { StartLogCommand(); },
                       .enabled = [] { return !IsLogOpen(); }});
  RegisterMenuCommand({.id = kMenuFileStopLog,
                       .caption = "Stop Lo&g",
                       .place = {MenuBarMenu::File, 2, 1},
                       .handler = [](int32_t) { StopLog(); },
                       .enabled = IsLogOpen});
  RegisterMenuCommand({.id = kMenuFileLogComments,
                       .caption = "Log &Comments...",
                       .place = {MenuBarMenu::File, 2, 2},
                       .handler = [](int32_t) { LogCommentsCommand(); },
                       .enabled = IsLogOpen});
}

// Forgets the name as well as the flag, and writes no closing line.
void ResetLogFile() { LogFileState() = LogState{}; }

}  // namespace command
