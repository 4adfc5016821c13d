// The log file: a plain text file of the user's work. Computations write
// their lines into it, the user adds comments, and start and stop are
// stamped with the time. The log is off until the user starts it; every line
// is appended by opening the file, writing and closing it again, so the file
// is complete at all times.
//
// The log lives in the log folder of the settings (ChemLogPath; the per-user
// data folder by default): the default name "chem.log" and any relative name
// are taken in that folder, never in the program folder or in whatever the
// current folder happens to be.
#pragma once

#include <cstdint>
#include <string>

#include "platform/roles/role_slot.h"
#include "command/command_namespace.h"

namespace command {

inline constexpr const char* kDefaultLogName = "chem.log";

// File > Start Log: asks for the file (the chooser below) and starts the log
// with an opening line; a warning when a log is open already.
void StartLogCommand();
// start-log: raises 14832 when a log is open. Without `append` the file is
// emptied (replaced by an empty file; a failure leaves the old one and
// raises the create error); with it the name is only checked (12816). No
// opening line.
void StartLog(const char* name, bool append);
// File > Stop Log: the closing line, then off.
void StopLog();
// stop-log: 13088 when off; else off without a closing line.
void StopLogQuietly();
// File > Log Comments: 13088 as a warning when off; else asks for a comment
// (the prompt below) and appends it with carriage returns made blanks.
void LogCommentsCommand();

// Appends the text as one line when the log is on. A failed open or write
// raises 12848 with the file name (shown once), switches the log off and is
// absorbed here, so the caller goes on.
void AppendLogLine(const char* text);
// log-comment: as AppendLogLine, but 13088 when the log is off.
void AppendLogLineChecked(const char* text);
// Loads message `id`, formats it with the arguments (at most 400
// characters) and appends it; nothing when the log is off.
void LogMessage(int32_t id, ...);
void LogText(const char* format, ...);
// Logs message `id` with the local time ("Mon Dec 14 09:10:11 2026") as its
// only argument.
void LogTimeStamp(int32_t id);
// The local time as that 24-character text.
std::string FormatLogTime(long long secondsSinceEpoch);
bool IsLogOpen();
// The log's full path.
const std::string& GetLogFileName();
// Creates the file empty (replacing an existing one); raises the create
// error with the path when it cannot.
void CreateEmptyFile(const char* path);

// The dialogs of the menu commands: the file dialogs' log chooser and the
// Log Comments box, which start-up hands over.
class LogDialogs {
 public:
  virtual ~LogDialogs() = default;
  // Asks for the log file starting from `name`; true on OK with the chosen
  // path in `name`. The dialog itself deals with an existing file (keeps
  // it, or empties it after asking). Stand-in: Cancel.
  virtual bool ChooseLogFile(std::string* name) {
    (void)name;
    return false;
  }
  // The Log Comments dialog (at most 61440 characters); true on OK.
  // Stand-in: Cancel.
  virtual bool AskComment(std::string* text) {
    (void)text;
    return false;
  }
};
RoleSlot<LogDialogs>& LogDialogsRole();
// The Log Comments dialog: its template (registered with the log commands)
// and its modal run, the comment box the workbench hands over.
void RegisterLogCommentsDialog();
bool AskLogComment(std::string* text);

// Binds start-log, stop-log and log-comment, registers File > Start Log, Stop
// Log and Log Comments (Start Log enabled while the log is off, the others
// while it is on). The message sink writes the engine's lines to the log
// while it is on.
void RegisterLogCommands();

// Log off, the default name again (tests).
void ResetLogFile();

}  // namespace command
