#include "shell/tcl_bridge.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command/item_values.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/script_commands.h"
#include "command/script_contexts.h"
#include "command/statement_executor.h"
#include "command/text_windows.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/value_buffer.h"
#include "command/script_files.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"
#include "platform/files/stop_request.h"
#include "platform/win/window_system.h"
#include "shell/tcl_library.h"
#include "shell/tcl_notifier.h"
#include "platform/text/format_text.h"

namespace shell {

namespace win = platform::win;

namespace {

// The bridge's own texts, as scripts and users have always seen them.
constexpr const char* kExecNeedsCommand = "ERROR: tvExec requires TVL command as its parameter";
constexpr const char* kNoMemory = "ERROR: memory allocation problem";
constexpr const char* kExecFailed = "ERROR: incorrect execution of Taviro script";
constexpr const char* kQueryNeedsName = "ERROR: tvQuery requires QSV name as the parameter";
constexpr const char* kQueryFailed = "ERROR: incorrect query of Taviro variable";
constexpr const char* kCopyNeedsNames = "ERROR: copyfile requires source and destination filenames";
constexpr const char* kCopyFailed = "ERROR: can not copy file ";
constexpr const char* kWrongExitText = "'tcl_wrong_exit' has been called. Please contact technical support";
constexpr const char* kPanicText = "'TclTkPanic' called. Please contact technical support";
constexpr const char* kUnexpectedCaption = "Unexpected error occured";
constexpr const char* kUnstableText = "Warning: next Tcl/Tk run may be unstable !";
constexpr const char* kUnstableCaption = "execute tcl tk";

// The console's own exit (its File menu) ends the run of the interpreter it
// serves, as that interpreter's exit does.
constexpr const char* kConsoleExit = "console eval {proc exit args {catch {consoleinterp eval [linsert $args 0 exit]}}}";

// One script (or the console) being run.
struct Run {
  Tcl_Interp* interp = nullptr;
  std::string script;  // empty for the console
  int32_t context = 0;
  bool exitRequested = false;
};

struct BridgeState {
  std::vector<Run*> runs;  // the runs under way, innermost last
  // Runs whose interpreter was left when Tcl's frames were unwound under it:
  // kept, since its commands may still name them.
  std::vector<std::unique_ptr<Run>> abandoned;
};

BridgeState& Bridge() {
  static BridgeState state;
  return state;
}

// Set once for the process: Tcl's hooks are installed and Tcl started.
bool g_tclStarted = false;

[[noreturn]] void RaiseQuietly(int32_t id) {
  SetErrorReporting(0);
  RaiseError(id);
}

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string ProgramPath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "quelmar";
  path[n] = '\0';
  return path;
}

std::string BufferText(const ValueBuffer& buffer) {
  if (buffer.data == nullptr || buffer.write <= buffer.data) return std::string();
  std::string text(buffer.data, static_cast<size_t>(buffer.write - buffer.data));
  size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

// The words after the command's name, joined by single blanks.
std::string JoinWords(int argc, const char* argv[]) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

void SetResult(Tcl_Interp* interp, const std::string& a, const std::string& b = {}, const std::string& c = {},
               const std::string& d = {}) {
  const TclLibrary& t = Tcl();
  t.resetResult(interp);
  t.appendResult(interp, a.c_str(), b.c_str(), c.c_str(), d.c_str(), static_cast<char*>(nullptr));
}

// Makes the run's context current while a command of its script runs.
class RunContextScope {
 public:
  explicit RunContextScope(const Run& run) : saved_(GetCurrentContext()) {
    if (IsContextInUse(run.context)) SetCurrentContext(run.context);
  }
  ~RunContextScope() { SetCurrentContext(saved_); }
  RunContextScope(const RunContextScope&) = delete;
  RunContextScope& operator=(const RunContextScope&) = delete;

 private:
  int32_t saved_;
};

// ---- The handlers Tcl calls instead of ending the process ----------------------------------------

// Where Tcl would end the process (an exit other than a script's own, such
// as one in an interpreter a script made): Tcl does not let this return.
void WrongExit(ClientData) {
  ShowSinkBox(kWrongExitText, kUnexpectedCaption, kBoxOk | kBoxIconError);
  if (IsInsideTclCall()) throw TclUnwind{};
  // Nothing of ours called Tcl here: Tcl ends the process as it would have.
}

void TclTkPanic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = platform::FormatTextV(format, args, 999);
  va_end(args);
  std::fprintf(stderr, "quelmar: Tcl panic: %s\n", text.c_str());
  ShowSinkBox(kPanicText, kUnexpectedCaption, kBoxOk | kBoxIconError);
  if (IsInsideTclCall()) throw TclUnwind{};
}

// ---- The commands of every interpreter -----------------------------------------------------------------

int ExecCommand(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
  const TclLibrary& t = Tcl();
  int code = TCL_ERROR;
  ErrorFrame frame;
  try {
    t.resetResult(interp);
    if (argc < 2) {
      SetResult(interp, kExecNeedsCommand);
    } else {
      std::string text = JoinWords(argc, argv);
      RunContextScope context(*static_cast<Run*>(data));
      ValueBuffer statements(true);
      AppendValueBytes(&statements, text.data(), text.size());
      RewindValueBuffer(&statements);
      ExecuteStatements(&statements);
      code = TCL_OK;
    }
  } catch (const NumberedError&) {
    SetResult(interp, kExecFailed);
  } catch (const std::bad_alloc&) {
    SetResult(interp, kNoMemory);
  } catch (...) {
    AbandonTclWaits(std::current_exception());
    SetResult(interp, kExecFailed);
  }
  PopErrorFrame(1);
  return code;
}

int QueryCommand(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
  const TclLibrary& t = Tcl();
  int code = TCL_ERROR;
  ErrorFrame frame;
  try {
    t.resetResult(interp);
    if (argc < 2) {
      SetResult(interp, kQueryNeedsName);
    } else {
      std::string text = JoinWords(argc, argv);
      RunContextScope context(*static_cast<Run*>(data));
      ValueBuffer arguments(true);
      AppendValueBytes(&arguments, text.data(), text.size());
      RewindValueBuffer(&arguments);
      int32_t item = ParseItemNameArgument(kItemQueryValue, &arguments);
      ValueBuffer reply(true);
      PrintItemAssignment(item, &arguments, &reply);
      SetResult(interp, BufferText(reply));
      code = TCL_OK;
    }
  } catch (const NumberedError&) {
    SetResult(interp, kQueryFailed);
  } catch (const std::bad_alloc&) {
    SetResult(interp, kNoMemory);
  } catch (...) {
    AbandonTclWaits(std::current_exception());
    SetResult(interp, kQueryFailed);
  }
  PopErrorFrame(1);
  return code;
}

// Reads the whole source and replaces the destination in one step, so that
// a failed copy leaves the old destination as it was.
bool CopyFile(const char* source, const char* destination) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return false;
  return platform::WriteFileAtomically(destination, content.str());
}

int CopyFileCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  try {
    Tcl().resetResult(interp);
    if (argc != 3) {
      SetResult(interp, kCopyNeedsNames);
      return TCL_ERROR;
    }
    if (CopyFile(argv[1], argv[2])) return TCL_OK;
    SetResult(interp, kCopyFailed, argv[1], " into ", argv[2]);
  } catch (...) {
    SetResult(interp, kCopyFailed, argc > 1 ? argv[1] : "", " into ", argc > 2 ? argv[2] : "");
  }
  return TCL_ERROR;
}

// A script's exit: its evaluation unwinds (catch cannot stop it) and the run
// ends; the workbench then takes its Exit road.
int ExitCommand(ClientData data, Tcl_Interp* interp, int, const char*[]) {
  static_cast<Run*>(data)->exitRequested = true;
  Tcl().cancelEval(interp, nullptr, nullptr, TCL_CANCEL_UNWIND);
  return TCL_ERROR;
}

// ---- Stopping ------------------------------------------------------------------------------------------

// A script that computes without end (while {1} {}) never lets the event
// loop run, where the program hears of a signal asking it to stop. Its
// interpreter carries a time limit that is always moved on a little, except
// once a stop was asked for: then the limit stands, Tcl ends the evaluation
// (no catch can keep it), and the workbench ends as after its window closed.
constexpr long kStopCheckMicroseconds = 200000;

void MoveStopLimit(Tcl_Interp* interp) {
  const TclLibrary& t = Tcl();
  Tcl_Time limit;
  t.getTime(&limit);
  limit.usec += kStopCheckMicroseconds;
  limit.sec += limit.usec / 1000000;
  limit.usec %= 1000000;
  t.limitSetTime(interp, &limit);
}

void OnStopLimit(ClientData, Tcl_Interp* interp) {
  if (!platform::IsStopRequested()) MoveStopLimit(interp);
}

void WatchForStopRequests(Tcl_Interp* interp) {
  const TclLibrary& t = Tcl();
  MoveStopLimit(interp);
  t.limitAddHandler(interp, TCL_LIMIT_TIME, OnStopLimit, nullptr, nullptr);
  t.limitTypeSet(interp, TCL_LIMIT_TIME);
}

// ---- Runs --------------------------------------------------------------------------------------------------

// Stops every script: their evaluations unwind, so waits that were
// abandoned are not entered again by a script that catches their errors.
void StopAllRuns() {
  for (Run* run : Bridge().runs)
    if (!Tcl().interpDeleted(run->interp)) Tcl().cancelEval(run->interp, nullptr, nullptr, TCL_CANCEL_UNWIND);
}

// Loads the libraries and, the first time, starts Tcl with the workbench's
// hooks. False when the libraries cannot be had (the error has been shown).
bool StartTcl() {
  bool started = false;
  ErrorFrame frame;
  try {
    const TclLibrary& t = LoadTclLibraries();
    if (!g_tclStarted) {
      t.setPanicProc(TclTkPanic);
      t.setExitProc(WrongExit);
      InstallTclNotifier(t, StopAllRuns);
      t.findExecutable(ProgramPath().c_str());
      t.staticPackage(nullptr, "Tk", t.tkInit, t.tkSafeInit);
      g_tclStarted = true;
    }
    started = true;
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
  return started;
}

bool HasTk(Tcl_Interp* interp) {
  const TclLibrary& t = Tcl();
  return !t.interpDeleted(interp) && t.pkgPresentEx(interp, "Tk", nullptr, 0, nullptr) != nullptr;
}

// What went wrong in a run, raised once Tcl has returned.
struct RunFailure {
  int32_t id = 0;  // 0: none
  std::string text;
  int line = 0;
};

void SetGlobal(Tcl_Interp* interp, const char* name, const std::string& value) {
  Tcl().setVar2(interp, name, nullptr, value.c_str(), TCL_GLOBAL_ONLY);
}

// Tcl, the workbench's commands, Tk when it is wanted, the console.
bool PrepareInterpreter(Run& run, const std::string& program, RunFailure* failure) {
  const TclLibrary& t = Tcl();
  Tcl_Interp* interp = run.interp;
  bool console = run.script.empty();
  SetGlobal(interp, "argv0", console ? program : run.script);
  SetGlobal(interp, "argv", "");
  SetGlobal(interp, "argc", "0");
  SetGlobal(interp, "tcl_interactive", console ? "1" : "0");
  if (t.init(interp) != TCL_OK) {
    *failure = RunFailure{kErrTclNotStarted, t.getStringResult(interp)};
    return false;
  }
  WatchForStopRequests(interp);
  t.createCommand(interp, "tvExec", ExecCommand, &run, nullptr);
  t.createCommand(interp, "tvQuery", QueryCommand, &run, nullptr);
  t.createCommand(interp, "copyfile", CopyFileCommand, &run, nullptr);
  t.createCommand(interp, "exit", ExitCommand, &run, nullptr);
  if (console || IsInteractiveSession()) {
    if (t.tkInit(interp) != TCL_OK) {
      std::string why = t.getStringResult(interp);
      if (console) {
        *failure = RunFailure{kErrTclConsoleNotOpened, why};
        return false;
      }
      std::fprintf(stderr, "quelmar: the Tcl script \"%s\" runs without Tk: %s\n", run.script.c_str(), why.c_str());
      t.resetResult(interp);
    } else {
      t.staticPackage(interp, "Tk", t.tkInit, t.tkSafeInit);
    }
  }
  if (console) {
    if (t.tkCreateConsoleWindow(interp) != TCL_OK ||
        t.evalEx(interp, kConsoleExit, -1, TCL_EVAL_GLOBAL) != TCL_OK) {
      *failure = RunFailure{kErrTclConsoleNotOpened, t.getStringResult(interp)};
      return false;
    }
  }
  return true;
}

// Serves the run's Tk windows (and everything else) until its main window
// has gone, it exited, or the waits were abandoned.
void ServeTkWindows(Run& run) {
  const TclLibrary& t = Tcl();
  while (!run.exitRequested && !AreTclWaitsAbandoned() && !platform::IsStopRequested() && HasTk(run.interp) &&
         t.tkMainWindow(run.interp) != nullptr)
    t.doOneEvent(TCL_ALL_EVENTS);
}

void CloseInterpreter(Run& run, bool unwound) {
  const TclLibrary& t = Tcl();
  Tcl_Interp* interp = run.interp;
  try {
    if (HasTk(interp))
      if (TkWindowPointer main = t.tkMainWindow(interp)) t.tkDestroyWindow(main);
    // An interpreter whose frames were unwound without Tcl's own clean-up is
    // left as it is: deleting it could touch what the unwinding left half done.
    if (unwound) return;
    if (!t.interpDeleted(interp)) t.deleteInterp(interp);
    t.release(interp);
  } catch (const TclUnwind&) {
  }
}

void RemoveRun(Run* run) {
  auto& runs = Bridge().runs;
  for (auto it = runs.begin(); it != runs.end(); ++it)
    if (*it == run) {
      runs.erase(it);
      return;
    }
}

// The workbench's Exit road after a script's exit: the save question (whose
// Cancel keeps the workbench running), then the end of the program.
void QuitAfterScriptExit(const Run& run) {
  // Said first, so that the end of the program has its reason in the log.
  const std::string format = LoadNumberedString(kNoteTclScriptExit);
  const std::string script = run.script.empty() ? "console" : run.script;
  std::vector<char> text(format.size() + script.size() + 1);
  std::snprintf(text.data(), text.size(), format.c_str(), script.c_str());
  const std::string note = text.data();
  std::fprintf(stderr, "%s\n", note.c_str());
  ReportMessage(false, note.c_str());
  if (!win::IsWindow(GetMainWindowHandle())) RaiseQuietly(kQuitRequest);
  {
    RunContextScope context(run);
    DispatchMenuCommand(kMenuFileExit);
  }
  if (!win::IsWindow(GetMainWindowHandle())) RaiseQuietly(kQuitRequest);
}

void RaiseLoopError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const NumberedError& e) {
    // Shown when it was raised: passed on without a second message.
    RaiseQuietly(e.id);
  }
}

// Tcl parses and compiles a command substitution, and a braced script, by
// calling itself once per level: a script nested deeper than Tcl's own limit
// of nested evaluations is refused before Tcl sees it, where a hundred
// thousand levels would end the process. Brackets and braces count alike (a
// braced body is compiled when it runs); a backslash escapes the next
// character. The line where the limit is passed, 0 when it never is.
constexpr int kMaxTclNesting = 1000;

int LineBeyondTclNesting(const std::string& script) {
  int depth = 0;
  int line = 1;
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '\n') {
      ++line;
    } else if (c == '\\') {
      if (i + 1 < script.size() && script[i + 1] == '\n') ++line;
      ++i;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxTclNesting) return line;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return 0;
}

}  // namespace

void RunTclScript(const char* argument) {
  std::string text = argument ? argument : "";
  bool console = EqualsNoCase(text, "console:");
  if (!console) {
    std::string script;
    if (text.empty() || !platform::ReadRegularFile(text, &script)) RaiseError(kErrOpenFile, text.c_str());
    if (const int line = LineBeyondTclNesting(script))
      RaiseError(kErrTclNestedTooDeep, text.c_str(), kMaxTclNesting, line);
  }
  // A Tcl script that starts itself, at once or through other scripts,
  // counts with the text scripts toward their nesting limit.
  ScriptNesting nesting(text.c_str());
  nesting.Enter();
  if (!StartTcl()) return;
  const TclLibrary& t = Tcl();
  BridgeState& s = Bridge();
  // An error left by waits that ended when no script ran is of no one's concern now.
  if (s.runs.empty()) TakeTclLoopError();

  auto run = std::make_unique<Run>();
  run->script = console ? std::string() : text;
  run->context = GetCurrentContext();
  std::string program = ProgramPath();
  RunFailure failure;
  bool unwound = false;
  {
    TclCallScope call;
    try {
      run->interp = t.createInterp();
      t.preserve(run->interp);
      s.runs.push_back(run.get());
      if (PrepareInterpreter(*run, program, &failure) && !console) {
        // A run ended because the program was asked to stop is no failure
        // of the script.
        if (t.evalFile(run->interp, run->script.c_str()) == TCL_ERROR && !run->exitRequested &&
            !AreTclWaitsAbandoned() && !platform::IsStopRequested())
          failure = RunFailure{kErrTclScriptFailed, t.getStringResult(run->interp), t.getErrorLine(run->interp)};
      }
      if (failure.id == 0) ServeTkWindows(*run);
    } catch (const TclUnwind&) {
      unwound = true;
    }
    RemoveRun(run.get());
    if (run->interp != nullptr) CloseInterpreter(*run, unwound);
  }
  std::exception_ptr error;
  if (s.runs.empty()) {
    error = TakeTclLoopError();
  } else if (AreTclWaitsAbandoned()) {
    return;  // the run around this one ends too and passes the error on
  }
  if (!unwound && error) {
    try {
      std::rethrow_exception(error);
    } catch (const TclUnwind&) {
      unwound = true;
      error = nullptr;
    } catch (...) {
    }
  }
  if (unwound) {
    s.abandoned.push_back(std::move(run));
    ShowSinkBox(kUnstableText, kUnstableCaption, kBoxOk | kBoxIconWarning);
    return;
  }
  if (error) RaiseLoopError(error);
  if (failure.id == kErrTclScriptFailed) RaiseError(failure.id, text.c_str(), failure.line, failure.text.c_str());
  if (failure.id != 0) RaiseError(failure.id, failure.text.c_str());
  if (run->exitRequested) QuitAfterScriptExit(*run);
}

void RegisterTclBridge() {
  BindStringArgCommand(kItemReadTclScript, [](int32_t, const char* text) { RunTclScript(text); });
}

bool IsTclScriptRunning() { return !Bridge().runs.empty(); }

void ResetTclBridge() {
  Bridge().runs.clear();
  ResetTclLibrarySettings();
  if (g_tclStarted) ResetTclNotifierState();
}

}  // namespace shell
