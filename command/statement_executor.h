// The statement executor: runs statements of the command language in text
// form (a script line, the text of a DDE execute, a Tcl or Perl call, a menu
// item) and in binary form (a statement from a DDE client or a compiled
// script), and turns text statements into their binary form.
//
// A text statement names an item by its first word (a bare word or a quoted
// string, at most 255 characters) and gives it arguments; a first word that
// is empty or begins with ";" makes the line a comment. The item is a table
// item or a user variable (assigned, queried or run through the item
// interpreter) or a menu command (run through the menu command dispatcher;
// words after its name are ignored).
//
// Binary statement as a DDE client sends it (32-bit little-endian):
//   0   record length with bit 31 set (this field included; > 4, <= bytes received)
//   4   item number (low 16 bits; 0 is refused)
//   8   the arguments in binary form
// Compiled scripts store each statement as a byte count and the item number
// and arguments, without the length word with bit 31.
#pragma once

#include <cstddef>
#include <cstdint>
#include "command/command_namespace.h"

namespace core { struct ValueBuffer; }
namespace core { struct AtomNode; }

namespace command {

inline constexpr int32_t kMenuCommandNameLast = 21279;
inline constexpr size_t kMaxStatementWord = 255;


// Runs one statement; 1 when it ran or was a comment, 0 for exit. Errors pass
// on to the caller's frame; what the statement changed before stays changed.
int32_t ExecuteStatement(ValueBuffer* statement);
// Runs statement after statement (text: one per line; binary: records of a
// 32-bit length that counts itself and a statement). The first error stops
// the rest and passes on; exit does not stop the statements after it.
void ExecuteStatements(ValueBuffer* statements);
// Wraps the text as one text statement and runs it.
int32_t ExecuteCommandText(const char* text);
// Set callback of execute-variable: runs the value of the named text variable.
void ExecuteTextVariable(int32_t item, const char* name);
// Appends the binary form of one text statement (nothing for a comment).
void CompileStatement(ValueBuffer* output, ValueBuffer* statement);
// Runs one binary statement of `count` bytes that begins with its length
// word; 1 when it ran. A malformed record raises 14594 without being read.
int32_t ExecuteBinaryBlock(const void* bytes, size_t count);

// The entry of the sequence workspace and the Perl bridge: runs the pieces of
// the text between ";", carriage returns and line ends; false after the first
// failure (its error has been shown).
bool RunCommandText(const char* text);
bool RunCommandFragment(const char* text, size_t length);

// The value text of a query ("name" or "name(i)"): the reply after its "= ",
// or the whole reply when it has no "=". The caller frees it with FreeText.
char* QueryVariableText(const char* query);
char* DuplicateText(const char* text);
char* TextAfterEquals(const char* text);
void FreeText(char* text);

// Raises 17728 for unbalanced parentheses and 17744 for an open string in the
// rest of a text statement; the read position is left where it was.
void CheckBalancedParentheses(ValueBuffer* statement);

// Reads an atom number and a molecule number (both 1-based) at argument
// `position` of `commandName`'s arguments and finds the atom.
AtomNode* ReadAtomArgument(const char* commandName, int32_t position, ValueBuffer* arguments);

}  // namespace command
