#include "command/statement_executor.h"

#include <cstring>
#include <memory>
#include <string>

#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/script_files.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/atom_numbering.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"

namespace command {

namespace {

struct BufferDeleter {
  void operator()(ValueBuffer* b) const { FreeValueBuffer(b); }
};
using OwnedBuffer = std::unique_ptr<ValueBuffer, BufferDeleter>;

// A text statement over its own copy of `text` (the executor may change the
// text in place, as the compiler does with a query's "?").
OwnedBuffer TextStatement(const char* text, size_t length) {
  OwnedBuffer b(new ValueBuffer(true));
  AppendValueBytes(b.get(), text, length);
  return b;
}

std::string StatementText(const ValueBuffer* statement) {
  if (statement->data == nullptr || statement->write <= statement->data) return std::string();
  std::string s(statement->data, static_cast<size_t>(statement->write - statement->data));
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

bool IsMenuCommandNumber(int32_t number) {
  return number >= kFirstMenuCommandName && number <= kMenuCommandNameLast;
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsSeparatorChar(char c) { return c == ';' || c == '\r' || c == '\n'; }

// The first word of a text statement: a quoted string, or a bare word ended
// by a blank, one of ( ) , = or the "?" of a query ("name?"). At most
// size - 1 characters are kept; the rest of the word is passed over.
bool ReadFirstWord(ValueBuffer* statement, char* out, size_t size) {
  ValueBufferSkipBlanks(statement);
  if (ValueBufferPeekChar(statement) == '"') return ReadValueWord(statement, out, size);
  size_t n = 0;
  bool any = false;
  for (char c = ValueBufferPeekChar(statement); c != '\0'; c = ValueBufferPeekChar(statement)) {
    if (IsBlankChar(c) || c == '(' || c == ')' || c == ',' || c == '=' || c == '?') break;
    ValueBufferNextChar(statement);
    any = true;
    if (n + 1 < size) out[n++] = c;
  }
  if (size > 0) out[n] = '\0';
  return any;
}

}  // namespace

int32_t ExecuteStatement(ValueBuffer* statement) {
  int32_t item = 0;
  char word[kMaxStatementWord + 1] = {};
  bool text = IsTextValueBuffer(statement);
  if (text) {
    CheckBalancedParentheses(statement);
    if (!ReadFirstWord(statement, word, sizeof word)) return 1;
    ValueBufferSkipBlanks(statement);
    if (word[0] == '\0' || word[0] == ';') return 1;
    item = LookupItemId(word);
  } else {
    int32_t number = 0;
    if (!ReadValueLong(statement, &number) || (number & 0xFFFF) == 0) RaiseError(kErrBinaryItemMissing);
    item = number & 0xFFFF;
  }

  if (IsValidItemId(item)) {
    if (item == kItemExit) return 0;  // nothing runs; a script ends here
    AssignItem(item, statement);
    RefreshMainWindow();
    return 1;
  }

  int32_t menu = text ? FindMenuCommandByName(word) : item;
  if (menu == 0 || !IsMenuCommandNumber(menu)) {
    if (text) {
      std::string whole = StatementText(statement);
      RaiseError(kErrUnknownStatement, whole.c_str());
    }
    RaiseError(kErrBinaryItemMissing);
  }
  // Words after a menu command's name are ignored.
  DispatchMenuCommand(menu & ~kMenuCommandBit);
  RefreshMainWindow();
  return 1;
}

void ExecuteStatements(ValueBuffer* statements) {
  ErrorFrame frame;
  ValueBuffer* piece = nullptr;
  try {
    while ((piece = ReadValueItem(statements)) != nullptr) {
      // The result is not looked at: exit does not stop the statements after it.
      ExecuteStatement(piece);
      FreeValueBuffer(piece);
      piece = nullptr;
    }
  } catch (const NumberedError&) {
    FreeValueBuffer(piece);
  }
  PopErrorFrame(0);
}

int32_t ExecuteCommandText(const char* text) {
  const char* t = text ? text : "";
  OwnedBuffer statement = TextStatement(t, std::strlen(t));
  return ExecuteStatement(statement.get());
}

void ExecuteTextVariable(int32_t item, const char* name) {
  int32_t variable = LookupItemId(name);
  std::string command = GetItemName(item);
  if (variable == 0) RaiseError(kErrNoSuchItem, command.c_str(), name);
  StateVariableEntry* entry = GetItemEntry(variable);
  if (entry == nullptr || !IsTextVariable(variable)) RaiseError(kErrNotTextVariable, command.c_str(), name);
  // A copy: the statements may change the variable while they run.
  std::string value;
  if (entry->type == kTypeString) {
    if (entry->buffer != nullptr) value.assign(entry->buffer, strnlen(entry->buffer, static_cast<size_t>(entry->factorySize)));
  } else {
    value = entry->text;
  }
  OwnedBuffer statements = TextStatement(value.data(), value.size());
  // A variable whose statements run it again (at once or through other
  // variables and scripts) stops at the nesting limit, not at the end of the
  // stack.
  ScriptNesting nesting(name, ScriptNesting::Kind::Variable);
  nesting.Enter();
  ExecuteStatements(statements.get());
}

void CompileStatement(ValueBuffer* output, ValueBuffer* statement) {
  char* start = statement->read;
  char word[kMaxStatementWord + 1] = {};
  if (!ReadFirstWord(statement, word, sizeof word)) return;
  ValueBufferSkipBlanks(statement);
  if (word[0] == '\0' || word[0] == ';') return;

  int32_t item = LookupItemId(word);
  bool isMenu = false;
  if (!IsValidItemId(item)) {
    item = FindMenuCommandByName(word);
    isMenu = item != 0;
    if (!isMenu) {
      std::string whole = StatementText(statement);
      RaiseError(kErrUnknownStatement, whole.c_str());
    }
  }

  if (!isMenu && ValueBufferPeekChar(statement) == '?') {
    // A query compiles as query-value, which reads the name again.
    *statement->read = ' ';
    statement->read = start;
    AppendValueLong(output, kItemQueryValue);
    CompileStatementArguments(kItemQueryValue, statement, output);
    return;
  }
  AppendValueLong(output, item);
  if (isMenu) return;  // a menu command's arguments are dropped
  if (!IsAssignableItem(item)) {
    std::string name = GetItemName(item);
    RaiseError(kErrReadOnlyCompiled, name.c_str());
  }
  CompileStatementArguments(item, statement, output);
}

int32_t ExecuteBinaryBlock(const void* bytes, size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  // The length word itself must be there before it is read.
  if (p == nullptr || count < 4) RaiseError(kErrBinaryItemMissing);
  uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                  static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  if ((word & 0x80000000u) == 0) RaiseError(kErrBinaryItemMissing);
  uint32_t length = word & 0x7FFFFFFFu;
  if (length <= 4 || length > count) RaiseError(kErrBinaryItemMissing);

  // A copy of exactly the stated record: nothing beyond it can be read.
  OwnedBuffer statement(new ValueBuffer(false));
  AppendValueBytes(statement.get(), p + 4, length - 4);
  ExecuteStatement(statement.get());
  return 1;
}

bool RunCommandFragment(const char* text, size_t length) {
  bool onlyBlanks = true;
  for (size_t i = 0; i < length && onlyBlanks; ++i) onlyBlanks = IsBlankChar(text[i]);
  if (onlyBlanks) return true;
  OwnedBuffer statement = TextStatement(text, length);
  bool ok = false;
  ErrorFrame frame;
  try {
    ok = ExecuteStatement(statement.get()) != 0;
  } catch (const NumberedError&) {
    ok = false;  // shown already
  }
  PopErrorFrame(1);
  return ok;
}

bool RunCommandText(const char* text) {
  if (text == nullptr) return true;
  const char* pieceStart = text;
  const char* p = text;
  for (; *p != '\0'; ++p) {
    if (!IsSeparatorChar(*p)) continue;
    size_t length = static_cast<size_t>(p - pieceStart);
    if (length >= 3 && !RunCommandFragment(pieceStart, length)) return false;
    pieceStart = p + 1;
  }
  size_t last = static_cast<size_t>(p - pieceStart);
  if (last > 0 && !RunCommandFragment(pieceStart, last)) return false;
  return true;
}

char* DuplicateText(const char* text) {
  const char* t = text ? text : "";
  size_t n = std::strlen(t);
  char* copy = new char[n + 3]();
  std::memcpy(copy, t, n);
  return copy;
}

char* TextAfterEquals(const char* text) {
  const char* t = text ? text : "";
  const char* equals = std::strchr(t, '=');
  if (equals == nullptr) return DuplicateText(t);
  const char* rest = equals + 1;
  if (*rest != '\0') ++rest;  // the blank after "=", never past the end
  return DuplicateText(rest);
}

void FreeText(char* text) { delete[] text; }

char* QueryVariableText(const char* query) {
  const char* q = query ? query : "";
  OwnedBuffer arguments = TextStatement(q, std::strlen(q));
  int32_t item = ParseItemNameArgument(kItemQueryValue, arguments.get());
  OwnedBuffer reply(new ValueBuffer(true));
  PrintItemAssignment(item, arguments.get(), reply.get());
  std::string text = StatementText(reply.get());
  return TextAfterEquals(text.c_str());
}

void CheckBalancedParentheses(ValueBuffer* statement) {
  const char* p = statement->read;
  const char* end = statement->write;
  int32_t depth = 0;
  bool inString = false;
  for (; p != nullptr && p < end && *p != '\0'; ++p) {
    if (*p == '"')
      inString = !inString;
    else if (!inString && *p == '(')
      ++depth;
    else if (!inString && *p == ')')
      --depth;
  }
  if (depth != 0) RaiseError(kErrUnbalancedParentheses);
  if (inString) RaiseError(kErrOpenString);
}

AtomNode* ReadAtomArgument(const char* commandName, int32_t position, ValueBuffer* arguments) {
  int32_t atomNumber = 0;
  int32_t moleculeNumber = 0;
  if (!ReadValueLong(arguments, &atomNumber)) RaiseError(kErrCompileInteger, position, commandName);
  SkipArgumentSeparator(arguments);
  if (!ReadValueLong(arguments, &moleculeNumber)) RaiseError(kErrCompileInteger, position + 1, commandName);
  int32_t status = 0;
  AtomNode* atom = FindAtomByNumbers(moleculeNumber, atomNumber, GetWorkspace(), &status);
  if (status == 1 || (atom == nullptr && status != 2)) RaiseError(kErrNoMoleculeNumber, moleculeNumber);
  if (atom == nullptr) RaiseError(kErrNoAtomNumber, atomNumber);
  return atom;
}

}  // namespace command
