// Script files: text files of command-language statements, one per line, and
// compiled scripts, files of binary statements that run the same way without
// the parsing of names. Also the current-folder variable `path`.
//
// Text script: a line whose first character is ';' is a comment and is
// skipped when lines are read (but counted); an empty line does nothing. A
// carriage return before a line end is dropped. Lines are counted from 1 for
// the "File %s, line %d: " prefix of error texts.
//
// Compiled script: records, nothing before the first and nothing after the
// last (32-bit little-endian):
//   0   n, the byte count of the statement that follows (> 0)
//   4   the statement: item or menu-command name number (4 bytes), then the
//       arguments as CompileStatementArguments writes them
// A count of 0 is followed by one further word and stands for an empty
// statement. A record whose bytes end before its count is complete fails as
// its statement would (15401, 15402), so that a damaged file, or a text
// script run as a compiled one, is reported rather than passed over. Each
// record counts as one line.
//
// A script runs in a script context of its own, with the script-running
// window offering Cancel where someone can press it. Scripts nest: each run
// saves and restores the current script path and line counter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include "command/command_namespace.h"

namespace core { struct ValueBuffer; }

namespace command {

inline constexpr size_t kMaxCurrentDirectory = 260;

// How deep scripts may nest (a script that starts itself, directly, through
// another script or through a Tcl script, stops there).
inline constexpr int32_t kMaxScriptNesting = 32;

// One level of script nesting while it lives: Enter raises
// kErrScriptsNestedTooDeep with the path when the limit is reached, and that
// error ends every script of the chain. Text, compiled and Tcl scripts share
// the count, and so do the statements execute-variable runs (a variable that
// runs itself), which raise kErrVariablesNestedTooDeep with the variable's
// name instead.
class ScriptNesting {
 public:
  enum class Kind { Script, Variable };
  explicit ScriptNesting(const char* path, Kind kind = Kind::Script) : path_(path ? path : ""), kind_(kind) {}
  ~ScriptNesting();
  ScriptNesting(const ScriptNesting&) = delete;
  ScriptNesting& operator=(const ScriptNesting&) = delete;
  void Enter();

 private:
  std::string path_;
  Kind kind_;
  bool entered_ = false;
};

// Whether an error is the one that ends a whole chain of nested scripts and
// variables without a question at each level.
bool IsNestingError(int32_t id);

// Runs a text (`text` true) or compiled script file; errors pass on.
void RunScriptFile(const char* path, bool text);
// Set callback of read-script (text) and read-compiled-script (compiled).
void RunScriptFileCommand(int32_t item, const char* path);
// The statement loop over an open stream; `window` is the script-running
// window's handle from the hooks.
void RunScriptLines(std::FILE* stream, const char* path, intptr_t window, bool text);
// The next line that does not begin with ';' as a new text buffer (empty at
// the end of the stream); every line read, comments included, adds 1 to
// `counter`. The caller frees the buffer.
ValueBuffer* ReadLogicalLine(std::FILE* stream, int32_t* counter);
// The next record of a compiled script as a new binary buffer (empty at the
// end and for a count of 0); a record cut short raises 15401 or 15402.
ValueBuffer* ReadCompiledRecord(std::FILE* stream);
// compile-script: every statement of the input as one record of the output.
// An output that is the input itself is refused before anything is written.
// A statement that cannot be compiled stops with its error; the records
// written before it stay.
void CompileScriptFile(const char* input, const char* output);
// Opens the path as given; when that fails, the path in the run-files folder
// (the parameter folder of the settings); when that fails too, raises 12592
// with the path.
std::FILE* OpenScriptRelativeFile(const char* mode, const char* path);
// True when the two files hold the same bytes (open errors are raised).
bool CompareFiles(const char* first, const char* second);

// The current-folder variable path (24943).
void StoreCurrentDirectory();
void SetCurrentDirectoryVariable(int32_t item, const char* text);
void RefreshCurrentDirectoryVariable();
const char* GetCurrentDirectoryText();

// The path of the script being run and its line counter (empty and 0
// outside scripts).
const std::string& GetCurrentScriptPath();
int32_t GetScriptLineCounter();


// Binds read-script, read-compiled-script and compile-script and registers
// path (reading the current folder).
void RegisterScriptFileCommands();

// Forgets the path, counter and hooks (tests).
void ResetScriptFiles();

}  // namespace command
