/*
 * Assigns values to the command language's items, formats their values as replies and compiles
 * statement text into binary records. A ValueBuffer carries the arguments in text or binary form,
 * and most readers branch on that form first. AssignItem picks a function by the item's type,
 * which reads the arguments, checks them and then calls the entry's set callback or writes its
 * storage. Replies run from AnswerRequest or a "?" statement through SendVariableValue and
 * PrintItemAssignment to the context. CompileStatementArguments uses the same argument grammar,
 * and its records follow the layout that the binary branches read. Errors are raised as numbered
 * errors and caught where an ErrorFrame stands.
 */
#include "command/item_values.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "command/change_delivery.h"
#include "command/main_loop.h"
#include "command/message_sink.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "core/error_frames.h"
#include "core/settings_codecs.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "platform/text/format_text.h"

namespace command {

namespace {

constexpr size_t kWordSize = 128;       // a real, an enumeration word or an item name: 127 characters
constexpr size_t kStringSize = kMaxStringArgument + 1;
constexpr size_t kNamesListInMessage = 1024;
// ReadDoubleArgument narrows its limits to plus or minus this value, whatever wider limits an
// entry or caller gives.
constexpr double kUnboundedLimit = 1e10;
constexpr int32_t kPumpPerElement = 10;
// Angle items are held in radians but assigned and replied in degrees: 180 is stored as pi and
// replied as 180 again.
constexpr double kDegreesToRadians = std::numbers::pi / 180.0;
constexpr double kItemDegreesPerRadian = 180.0 / std::numbers::pi;

struct ItemValuesData {
  // Not zero while SendVariableValue runs with a nonzero argument; IsAnsweringRequest reports it.
  int32_t answering = 0;
};

ItemValuesData& ItemValuesState() {
  static ItemValuesData state;
  return state;
}

// Error messages are built from this, so an id without a name still gives some text.
std::string Name(int32_t item) {
  std::string name = GetItemName(item);
  return name.empty() ? std::string("<unknown>") : name;
}

// A null buffer counts as not text, so helpers that test this first leave it alone.
bool IsText(const ValueBuffer* buffer) { return buffer && IsTextValueBuffer(buffer); }

void SkipBlanks(ValueBuffer* buffer) {
  if (IsText(buffer)) ValueBufferSkipBlanks(buffer);
}

// Takes `c` when it is the next character (text form).
bool TakeChar(ValueBuffer* buffer, char c) {
  if (!IsText(buffer) || ValueBufferPeekChar(buffer) != c) return false;
  ValueBufferNextChar(buffer);
  return true;
}

void SkipOptionalEquals(ValueBuffer* buffer) {
  SkipBlanks(buffer);
  TakeChar(buffer, '=');
}

bool AtEnd(const ValueBuffer* buffer) { return IsValueBufferAtEnd(buffer); }

// The end of a list of elements: the end of the arguments, or the closing
// parenthesis of a parenthesised list.
bool AtListEnd(ValueBuffer* buffer) {
  // This looks at the parenthesis without taking it; EndArgumentList takes it later.
  SkipBlanks(buffer);
  return AtEnd(buffer) || (IsText(buffer) && ValueBufferPeekChar(buffer) == ')');
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args, 511);
  va_end(args);
  return text;
}

[[noreturn]] void RaiseWithName(int32_t id, int32_t item) { RaiseError(id, Name(item).c_str()); }

StateVariableEntry& RegisteredEntry(int32_t item) {
  StateVariableEntry* e = GetItemEntry(item);
  // An entry of unknown type counts as unregistered just like a missing one, so callers may switch
  // on the type without testing for null.
  if (!e || e->type == kTypeUnknown) RaiseWithName(kErrUnregisteredItem, item);
  return *e;
}

bool IsStoringType(int32_t type) {
  // This relies on the order of the type constants: a new type placed between kTypeBoolean and
  // kTypeLongEnum would be announced by AssignItem as a stored value too.
  return (type >= kTypeBoolean && type <= kTypeLongEnum) || type == kTypeText;
}

void AppendWord32(ValueBuffer* output, int32_t value) {
  // Lowest byte first, on any processor: 0x01020304 is appended as 04 03 02 01.
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  AppendValueBytes(output, bytes, 4);
}

// The total length at the start of a binary record.
void StoreRecordLength(ValueBuffer* output) {
  // The output must already start with four bytes kept free for the length, which are overwritten
  // here. The length counts them too: an enumeration reply of length, item number and index stores
  // 12.
  size_t size = GetValueBufferSize(output);
  int32_t length = static_cast<int32_t>(size);
  uint8_t bytes[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                      static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  std::memcpy(output->data, bytes, 4);
}

// A 16-bit integer item replies its low 16 bits as the signed value they
// hold, so that a reply assigned back gives the same value.
int32_t SixteenBitValue(int32_t word) { return static_cast<int16_t>(static_cast<uint16_t>(word & 0xFFFF)); }

// Splits the list at commas, blanks and tabs and returns the word at `index`, counted from 0. A
// run of separators counts as one, so "red, green" has green at index 1. A negative index or one
// past the last word gives an empty string.
std::string NamedChoiceWord(int32_t namesTextId, int32_t index) {
  std::string text = LoadCommandText(namesTextId);
  int32_t n = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ',' || text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ',' && text[i] != ' ' && text[i] != '\t') ++i;
    // The count moves on only when a word was found, so separators at the end of the list add no
    // empty word.
    if (i > start && n++ == index) return text.substr(start, i - start);
  }
  return std::string();
}

// Restores the interpreter-busy flag on every way out of a listing.
class BusyKeeper {
 public:
  BusyKeeper() : kept_(IsInterpreterBusy()) {}
  ~BusyKeeper() {
    if (IsInterpreterBusy() != kept_) SetInterpreterBusy(kept_);
  }
  BusyKeeper(const BusyKeeper&) = delete;
  BusyKeeper& operator=(const BusyKeeper&) = delete;

 private:
  bool kept_;
};

// The functions from here to AssignText keep one order: the argument is read and the list is
// closed before the value is stored. A statement with text left over therefore raises while the
// item still has its old value.
void AssignBoolean(int32_t item, StateVariableEntry& e, ValueBuffer* arguments) {
  bool parenthesised = OpenArgumentList(arguments);
  if (AtEnd(arguments)) RaiseWithName(kErrArgumentMissing, item);
  int32_t value;
  if (!ReadValueBool(arguments, &value)) RaiseWithName(kErrBadBoolean, item);
  if (!EndArgumentList(arguments, parenthesised)) RaiseWithName(kErrTextLeftOver, item);
  value = value != 0;
  // A set callback goes before direct storage, and then nothing is written here. An item with
  // neither is reported as read-only.
  if (e.setWord) e.setWord(item, value);
  else if (e.word) *e.word = value;
  else RaiseWithName(kErrReadOnly, item);
}

void AssignReal(int32_t item, StateVariableEntry& e, ValueBuffer* arguments) {
  bool parenthesised = OpenArgumentList(arguments);
  if (AtEnd(arguments)) RaiseWithName(kErrArgumentMissing, item);
  double value = ReadDoubleArgument(item, arguments, e.minimum, e.maximum, e.rangeKind);
  if (!EndArgumentList(arguments, parenthesised)) RaiseWithName(kErrTextLeftOver, item);
  // The limits were applied to the number as given, so an angle item's minimum and maximum are in
  // degrees, while its callback and storage get radians. With limits 0 and 180, 90 passes and is
  // stored as about 1.5708.
  if (e.isAngle) value *= kDegreesToRadians;
  if (e.setDouble) e.setDouble(item, value);
  else if (e.real) *e.real = value;
  else RaiseWithName(kErrReadOnly, item);
}

void AssignString(int32_t item, StateVariableEntry& e, ValueBuffer* arguments) {
  bool parenthesised = OpenArgumentList(arguments);
  char text[kStringSize];
  if (!ReadValueString(arguments, text, sizeof text)) RaiseWithName(kErrArgumentMissing, item);
  if (!EndArgumentList(arguments, parenthesised)) RaiseWithName(kErrTextLeftOver, item);
  if (e.setText) {
    e.setText(item, text);
  } else if (e.buffer && e.factorySize > 0) {
    // The stored text is cut to the buffer's length - 1 characters.
    size_t length = static_cast<size_t>(e.factorySize);
    // Clearing the whole buffer first supplies the closing zero and removes the rest of a longer
    // old text. With a length of 8, "abcdefghij" is kept as "abcdefg" and a zero.
    std::memset(e.buffer, 0, length);
    std::memcpy(e.buffer, text, std::min(std::strlen(text), length - 1));
  } else {
    RaiseWithName(kErrReadOnly, item);
  }
}

void AssignIntegral(int32_t item, StateVariableEntry& e, ValueBuffer* arguments) {
  bool parenthesised = OpenArgumentList(arguments);
  if (AtEnd(arguments)) RaiseWithName(kErrArgumentMissing, item);
  int32_t value;
  if (!ReadValueListLong(arguments, &value)) RaiseWithName(kErrBadInteger, item);
  if (!EndArgumentList(arguments, parenthesised)) RaiseWithName(kErrTextLeftOver, item);
  // The type picks the message ids here and nothing else: both integer types store the full 32-bit
  // value, and the cut to 16 bits happens in replies.
  bool isShort = e.type == kTypeInteger;
  if (e.hasMinimum && value < e.minimumWord)
    RaiseError(isShort ? kErrIntegerBelowMinimum : kErrLongBelowMinimum, Name(item).c_str(), value, e.minimumWord);
  if (e.hasMaximum && value > e.maximumWord)
    RaiseError(isShort ? kErrIntegerAboveMaximum : kErrLongAboveMaximum, Name(item).c_str(), value, e.maximumWord);
  if (e.setWord) e.setWord(item, value);
  else if (e.word) *e.word = value;
  else RaiseWithName(kErrReadOnly, item);
}

void AssignEnum(int32_t item, StateVariableEntry& e, ValueBuffer* arguments) {
  bool parenthesised = OpenArgumentList(arguments);
  // A last value one below the first marks an entry whose words are not counted yet. The result is
  // kept in the entry, so later assignments skip the count once it is filled in.
  if (e.last == e.first - 1) e.last = CountEnumNames(e.namesTextId, e.first);
  int32_t index;
  if (IsText(arguments)) {
    index = ParseEnumName(arguments, item, e.namesTextId);
  } else if (!ReadValueLong(arguments, &index)) {
    RaiseWithName(kErrBadInteger, item);
  }
  if (!EndArgumentList(arguments, parenthesised)) RaiseWithName(kErrTextLeftOver, item);
  // Arguments count the words from 0, the stored value from e.first: with a first value of 2, the
  // third word has index 2 and is stored as 4. A binary argument can hold any number, such as -1,
  // which gives 1 here and is refused by the next test.
  int32_t value = index + e.first;
  if (value < e.first) RaiseError(kErrIntegerBelowMinimum, Name(item).c_str(), value, e.first);
  if (value > e.last) RaiseError(kErrIntegerAboveMaximum, Name(item).c_str(), value, e.last);
  if (e.setWord) e.setWord(item, value);
  else if (e.word) *e.word = value;
  else RaiseWithName(kErrReadOnly, item);
}

void AssignText(int32_t item, StateVariableEntry& e, ValueBuffer* arguments) {
  bool parenthesised = OpenArgumentList(arguments);
  ValueBuffer text(true);
  if (!CopyValueString(arguments, &text)) RaiseWithName(kErrArgumentMissing, item);
  if (!EndArgumentList(arguments, parenthesised)) RaiseWithName(kErrTextLeftOver, item);
  // The size comes from the buffer and not from a search for a closing zero. Text items have no
  // set callback and no fixed storage, so the entry's own string is replaced.
  e.text.assign(text.data, GetValueBufferSize(&text));
}

// Appends `text` of a get callback to `output` only when the element exists.
bool ListElementText(int32_t item, const std::string& prefix, bool first, ValueBuffer* output,
                     bool (*get)(int32_t, const StateVariableEntry&, int32_t, int32_t, ValueBuffer*),
                     const StateVariableEntry& e, int32_t i, int32_t j) {
  // Separator, prefix and value are gathered apart because the callback tells only afterwards
  // whether the element exists; on false the output has gained nothing.
  ValueBuffer temporary(true);
  // The line break goes before an element and not after it, so a listing does not end with an
  // empty line.
  if (!first) AppendValueString(&temporary, "\n");
  if (AreRepliesTagged()) AppendValueString(&temporary, prefix.c_str());
  if (!get(item, e, i, j, &temporary)) return false;
  AppendValueBytes(output, temporary.data, GetValueBufferSize(&temporary));
  return true;
}

// The unnamed fourth parameter gives this the same signature as GetArrayElement, so
// ListElementText can take either. An entry without the callback answers as if the element were
// missing.
bool GetVectorElement(int32_t item, const StateVariableEntry& e, int32_t i, int32_t, ValueBuffer* output) {
  return e.getVector && e.getVector(item, i, output);
}

bool GetArrayElement(int32_t item, const StateVariableEntry& e, int32_t i, int32_t j, ValueBuffer* output) {
  return e.getArray && e.getArray(item, i, j, output);
}

}  // namespace

// ---- The argument-list grammar -----------------------------------------------------------------

bool OpenArgumentList(ValueBuffer* buffer) {
  // Accepts "= (5", "(5", "= 5" and "5", and answers true for the first two. An equals sign is
  // taken even when no parenthesis follows, so a caller that must know about it has to look
  // beforehand. Binary buffers have no such marks and are left untouched.
  if (!IsText(buffer)) return false;
  ValueBufferSkipBlanks(buffer);
  if (TakeChar(buffer, '=')) ValueBufferSkipBlanks(buffer);
  if (TakeChar(buffer, '(')) {
    ValueBufferSkipBlanks(buffer);
    return true;
  }
  return false;
}

void SkipArgumentSeparator(ValueBuffer* buffer) {
  // The comma is optional, so "1, 2" and "1 2" read alike. One comma at most is taken; a second
  // stays for the next reader.
  if (!IsText(buffer)) return;
  ValueBufferSkipBlanks(buffer);
  TakeChar(buffer, ',');
  ValueBufferSkipBlanks(buffer);
}

bool EndArgumentList(ValueBuffer* buffer, bool parenthesised) {
  if (!IsText(buffer)) return AtEnd(buffer);
  ValueBufferSkipBlanks(buffer);
  // The closing parenthesis is taken if it is there, so "(5" ends like "(5)". Without an opening
  // one, a ")" stays in the buffer and the answer is false.
  if (parenthesised) TakeChar(buffer, ')');
  ValueBufferSkipBlanks(buffer);
  return AtEnd(buffer);
}

bool ReadItemIndex(ValueBuffer* buffer, int32_t* index, int32_t item, bool numberWithoutParentheses) {
  // Answers whether one element is named; false stands for the whole vector, with -1 as the index.
  // A binary record holds the index as its first number, with -1 for the whole. In text, "(3)"
  // names element 3.
  if (!IsText(buffer)) {
    if (!ReadValueLong(buffer, index)) RaiseWithName(kErrBadIndex, item);
    return *index != -1;
  }
  bool named;
  if (OpenArgumentList(buffer)) {
    if (!ReadValueListLong(buffer, index)) RaiseWithName(kErrBadIndex, item);
    ValueBufferSkipBlanks(buffer);
    if (!TakeChar(buffer, ')')) RaiseWithName(kErrBadIndex, item);
    named = true;
  } else if (!numberWithoutParentheses) {
    *index = -1;
    named = false;
  } else {
    // ListVectorItem allows this form, so a query may give the index as a bare 3.
    // SetVectorElements does not, because there a bare number is the first value to assign.
    if (!ReadValueListLong(buffer, index)) RaiseWithName(kErrBadIndex, item);
    named = *index != -1;
  }
  // In "(2) = 5" the equals sign after the index is taken here, so the caller goes on at the 5.
  SkipOptionalEquals(buffer);
  return named;
}

bool ReadItemIndexPair(ValueBuffer* buffer, int32_t* i, int32_t item, int32_t* j) {
  if (!IsText(buffer)) {
    if (!ReadValueLong(buffer, i) || !ReadValueLong(buffer, j)) RaiseWithName(kErrBadIndex, item);
    return *i != -1;
  }
  ValueBufferSkipBlanks(buffer);
  // Noted before OpenArgumentList, which takes an equals sign even without a parenthesis. It tells
  // indices from values: "1 2 5" names element (1, 2) and leaves 5, while "= 1 2 5" names no
  // element and leaves all three numbers as values.
  char noted = ValueBufferPeekChar(buffer);
  bool named;
  if (OpenArgumentList(buffer)) {
    if (!ReadValueListLong(buffer, i)) RaiseWithName(kErrBadIndex, item);
    SkipArgumentSeparator(buffer);
    if (!ReadValueListLong(buffer, j)) RaiseWithName(kErrBadIndex, item);
    ValueBufferSkipBlanks(buffer);
    if (!TakeChar(buffer, ')')) RaiseWithName(kErrBadIndex, item);
    named = true;
  } else if (noted != '=' && IsNextValueLong(buffer)) {
    ReadValueListLong(buffer, i);
    SkipArgumentSeparator(buffer);
    if (!ReadValueListLong(buffer, j)) RaiseWithName(kErrBadIndex, item);
    SkipArgumentSeparator(buffer);
    named = *i != -1 && *j != -1;
  } else {
    *i = *j = -1;
    named = false;
  }
  SkipOptionalEquals(buffer);
  return named;
}

// ---- Typed arguments ---------------------------------------------------------------------------

int32_t ParseEnumName(ValueBuffer* buffer, int32_t item, int32_t namesTextId) {
  char word[kWordSize];
  if (!ReadValueWord(buffer, word, sizeof word)) RaiseWithName(kErrArgumentMissing, item);
  int32_t index = FindEnumName(namesTextId, word);
  if (index < 0) {
    std::string names = LoadCommandText(namesTextId);
    // The message lists the known words; the cut keeps a long list from making it unbounded.
    if (names.size() > kNamesListInMessage) names.resize(kNamesListInMessage);
    RaiseError(kErrEnumWordUnknown, Name(item).c_str(), word, names.c_str());
  }
  // The index leaves out the entry's first value. AssignEnum adds that, and compiled records keep
  // the bare index.
  return index;
}

int32_t ReadEnumArgument(ValueBuffer* buffer, int32_t item, int32_t namesTextId) {
  if (IsText(buffer)) return ParseEnumName(buffer, item, namesTextId);
  int32_t index;
  if (!ReadValueLong(buffer, &index)) RaiseWithName(kErrArgumentMissing, item);
  // A binary index is not compared with the word list here, so checking its range is up to the
  // caller.
  return index;
}

void FormatEnumValue(const StateVariableEntry* entry, ValueBuffer* output) {
  // The reverse of AssignEnum: with a first value of 1, a stored 3 gives index 2, the third word.
  // Missing storage counts as 0. In text form a value outside the list comes out as an empty word.
  int32_t index = (entry->word ? *entry->word : 0) - entry->first;
  if (IsText(output)) AppendValueString(output, NamedChoiceWord(entry->namesTextId, index).c_str());
  else AppendWord32(output, index);
}

double ReadDoubleArgument(int32_t item, ValueBuffer* buffer, double minimum, double maximum, int32_t rangeKind) {
  if (minimum < -kUnboundedLimit) minimum = -kUnboundedLimit;
  if (maximum > kUnboundedLimit) maximum = kUnboundedLimit;
  if (AtEnd(buffer)) RaiseWithName(kErrArgumentMissing, item);
  if (IsText(buffer)) {
    char word[kWordSize];
    if (!ReadValueWord(buffer, word, sizeof word)) RaiseWithName(kErrBadReal, item);
    return ParseVariableDouble(item, word, minimum, maximum, rangeKind);
  }
  double value;
  if (!ReadValueDouble(buffer, &value)) RaiseWithName(kErrBadReal, item);
  // In text form ParseVariableDouble was given the limits together with the word; a number from a
  // binary record is checked here.
  CheckVariableRange(item, value, minimum, maximum, rangeKind);
  return value;
}

double ReadUnboundedDoubleArgument(int32_t item, ValueBuffer* buffer) {
  return ReadDoubleArgument(item, buffer, -kUnboundedLimit, kUnboundedLimit, 0);
}

int32_t ParseItemNameArgument(int32_t item, ValueBuffer* buffer) {
  if (!IsText(buffer)) {
    int32_t number;
    if (!ReadValueLong(buffer, &number)) RaiseError(kErrItemNameMissing, 1, Name(item).c_str());
    // The low 16 bits are the item number. Unlike a name, it is not looked up here, so it may
    // belong to no item.
    return number & 0xFFFF;
  }
  char name[kWordSize];
  if (!ReadValueString(buffer, name, sizeof name)) RaiseError(kErrItemNameMissing, 1, Name(item).c_str());
  int32_t found = LookupItemId(name);
  // LookupItemId answers 0 for a name it does not find, so 0 cannot serve as the id of an item.
  if (!found) RaiseError(kErrNoSuchItem, Name(item).c_str(), name);
  return found;
}

// ---- Assignment ------------------------------------------------------------------------------

bool IsQueryStatement(int32_t item, ValueBuffer* arguments) {
  if (!IsText(arguments)) return false;
  // Looking for the "?" moves the read position, so it is put back on both outcomes; an assignment
  // then still finds its whole statement.
  char* mark = arguments->read;
  bool parenthesised = OpenArgumentList(arguments);
  if (TakeChar(arguments, '?') && EndArgumentList(arguments, parenthesised)) {
    arguments->read = mark;
    return true;
  }
  arguments->read = mark;
  // "name(2) ?" and "name 2 3 ?": a query after indices. Only vectors and
  // arrays take indices; for any other item a statement that merely ends in
  // "?" (a text, a message) is an assignment or a command.
  const StateVariableEntry* e = GetItemEntry(item);
  if (!e || (e->type != kTypeVector && e->type != kTypeArray)) return false;
  // The text has to end with a zero for strlen; the next line keeps the end from passing the write
  // position.
  char* end = arguments->read + std::strlen(arguments->read);
  if (end > arguments->write) end = arguments->write;
  char* last = end;
  while (last > arguments->read && (last[-1] == ' ' || last[-1] == '\t' || last[-1] == '\r' || last[-1] == '\n'))
    --last;
  if (last == arguments->read || last[-1] != '?') return false;
  // Remove the "?" and the blanks before it; the indices stay readable.
  char* cut = last - 1;
  while (cut > arguments->read && (cut[-1] == ' ' || cut[-1] == '\t')) --cut;
  *cut = '\0';
  // The write position follows the new closing zero, so that the buffer's end and the text's end
  // agree: "(2) ?" has become "(2)".
  arguments->write = cut;
  return true;
}

void AssignItem(int32_t item, ValueBuffer* arguments) {
  std::unique_ptr<ValueBuffer> empty;
  if (!arguments) {
    // A missing argument buffer becomes an empty binary one, so the code below never meets null.
    // That is enough for a command, while most value types report a missing argument.
    empty = std::make_unique<ValueBuffer>(false);
    arguments = empty.get();
  }
  if (IsText(arguments) && IsQueryStatement(item, arguments)) {
    // Queries are answered by DDE request, never over DDE execute.
    if (GetContextDestination(GetCurrentContext()) == kDestinationConversation) RaiseError(kErrQueryOverExecute);
    SendVariableValue(item, 1, nullptr, true);
    return;
  }
  StateVariableEntry* found = GetItemEntry(item);
  if (!found) RaiseWithName(kErrUnregisteredItem, item);
  StateVariableEntry& e = *found;
  // An entry of unknown type is let through here so that the switch reports it as unregistered
  // instead of read-only. RaiseWithName does not return, so that case needs no break.
  if (e.type != kTypeUnknown && !IsWritableItem(item)) RaiseWithName(kErrReadOnly, item);
  switch (e.type) {
    case kTypeUnknown: RaiseWithName(kErrUnregisteredItem, item);
    case kTypeBoolean:
    case kTypeLongBoolean: AssignBoolean(item, e, arguments); break;
    case kTypeDouble:
    case kTypeReal: AssignReal(item, e, arguments); break;
    case kTypeString: AssignString(item, e, arguments); break;
    case kTypeInteger:
    case kTypeLongInteger: AssignIntegral(item, e, arguments); break;
    case kTypeEnum:
    case kTypeLongEnum: AssignEnum(item, e, arguments); break;
    case kTypeArray: SetArrayElements(&e, arguments, item); break;
    case kTypeVector: SetVectorElements(&e, arguments, item); break;
    case kTypeScalar:
      if (!e.setScalar) RaiseWithName(kErrReadOnly, item);
      e.setScalar(item, arguments);
      break;
    case kTypeCommand:
      if (!AtEnd(arguments)) RaiseWithName(kErrUnexpectedArguments, item);
      // A command without a handler is accepted and does nothing.
      if (e.handler) e.handler(item);
      break;
    case kTypeText: AssignText(item, e, arguments); break;
    default: RaiseWithName(kErrUnregisteredItem, item);
  }
  // A stored value is announced here; a set callback announces its own
  // changes. Every stored change is delivered, so that the change callbacks
  // of the item run also when no script context subscribed to it.
  StateVariableEntry* after = GetItemEntry(item);
  // Delivery follows the store, so a change callback that reads the item finds the new value.
  if (after && !after->hasSetCallback && IsStoringType(after->type)) DeliverVariableChange(item);
}

void AssignItemFromText(int32_t item, const char* text) {
  // A null text becomes an empty statement. As the buffer is in text form, a text of "?" sends the
  // item's value instead of assigning it.
  ValueBuffer buffer(true);
  AppendValueString(&buffer, text ? text : "");
  AssignItem(item, &buffer);
}

namespace {

// Runs one assignment from program code and answers 1, or 0 when a numbered error stopped it. The
// value travels in binary form, which IsQueryStatement never takes for a query, so a text of "?"
// is assigned as it stands.
template <typename Fill>
int32_t AssignAbsorbing(int32_t item, Fill fill) {
  int32_t ok = 0;
  ErrorFrame frame;
  try {
    ValueBuffer buffer(false);
    fill(&buffer);
    AssignItem(item, &buffer);
    // Reached only when AssignItem returned without raising.
    ok = 1;
  } catch (const NumberedError&) {
    // Shown already.
  }
  PopErrorFrame(1);
  return ok;
}

}  // namespace

int32_t SetVariableFromShort(int32_t item, uint16_t value) {
  // The value is widened without a sign: 0xFFFF arrives as 65535 and not as -1.
  return AssignAbsorbing(item, [&](ValueBuffer* b) { AppendWord32(b, static_cast<int32_t>(value)); });
}

int32_t SetVariableFromInteger(int32_t item, int32_t value) {
  return AssignAbsorbing(item, [&](ValueBuffer* b) { AppendWord32(b, value); });
}

int32_t SetVariableFromBoolean(int32_t item, int32_t value) {
  return AssignAbsorbing(item, [&](ValueBuffer* b) { AppendWord32(b, value); });
}

int32_t SetVariableFromDouble(int32_t item, double value) {
  return AssignAbsorbing(item, [&](ValueBuffer* b) { AppendValueDouble(b, value); });
}

int32_t SetVariableFromText(int32_t item, const char* text) {
  // The length takes in the closing zero, so the string in the record carries its own end.
  return AssignAbsorbing(item, [&](ValueBuffer* b) { AppendValueBytes(b, text ? text : "", TextLength(text) + 1); });
}

void SetVectorElements(StateVariableEntry* entry, ValueBuffer* arguments, int32_t item) {
  int32_t index;
  bool named = ReadItemIndex(arguments, &index, item, false);
  // Elements count from 1. When no element was named the index is -1 and goes to the callback,
  // which then reads values for the whole vector.
  if (named && index < 1) RaiseWithName(kErrBadIndex, item);
  if (!entry->setVector) RaiseWithName(kErrElementsNotAssignable, item);
  if (!entry->setVector(item, index, arguments)) RaiseWithName(kErrBadIndex, item);
  // The callback has to consume all its values. This test comes after it has run, so what it
  // stored by then is not taken back here when left-over text raises.
  if (!AtEnd(arguments)) RaiseWithName(kErrTextLeftOver, item);
}

void SetArrayElements(StateVariableEntry* entry, ValueBuffer* arguments, int32_t item) {
  int32_t i, j;
  bool named = ReadItemIndexPair(arguments, &i, item, &j);
  // The first index alone is tested here; the second is for setArray to judge, whose false is
  // reported as a bad index.
  if (named && i < 1) RaiseWithName(kErrBadIndex, item);
  if (!entry->setArray) RaiseWithName(kErrElementsNotAssignable, item);
  if (!entry->setArray(item, i, j, arguments)) RaiseWithName(kErrBadIndex, item);
  if (!AtEnd(arguments)) RaiseWithName(kErrTextLeftOver, item);
}

// ---- Replies ------------------------------------------------------------------------------

bool IsAnsweringRequest() { return ItemValuesState().answering != 0; }

void SendVariableValue(int32_t item, int32_t answering, ValueBuffer* arguments, bool textForm) {
  ItemValuesData& s = ItemValuesState();
  // The earlier value is kept and put back instead of a plain 0, so a value sent while another is
  // being answered does not end the outer answer's state.
  int32_t kept = s.answering;
  s.answering = answering;
  ErrorFrame frame;
  try {
    const StateVariableEntry* e = GetItemEntry(item);
    if (!e || e->type == kTypeUnknown) RaiseWithName(kErrQueryUnknownItem, item);
    if (!(e->flags & kItemVariable)) RaiseWithName(kErrCommandQueried, item);
    ValueBuffer output(textForm);
    if (!textForm) AppendWord32(&output, 0);  // the total length, written below
    PrintItemAssignment(item, arguments, &output);
    if (!textForm) StoreRecordLength(&output);
    // Delivery waits until the reply is complete, so an error during formatting sends no partial
    // reply.
    DeliverToContext(item, &output);
  } catch (const NumberedError&) {
    // Passed on below.
  }
  // This has to come before PopErrorFrame, which passes a caught error on and may not return here.
  s.answering = kept;
  PopErrorFrame(0);
}

void AnswerRequest(ValueBuffer* request, bool textForm) {
  int32_t item;
  if (textForm) {
    item = ParseItemNameArgument(kItemQueryValue, request);
  } else {
    int32_t number = 0;
    // A request for a binary reply names its item by a hexadecimal number whose low 16 bits count.
    // 10000 is refused as well as 0, because its low 16 bits are zero.
    if (!ReadValueHex(request, &number) || (number & 0xFFFF) == 0) RaiseError(kErrBinaryItemMissing);
    item = number & 0xFFFF;
  }
  // What follows the item stays in the request, and the vector and array listings read their
  // indices from there.
  SendVariableValue(item, 1, request, textForm);
}

void PrintItemAssignment(int32_t item, ValueBuffer* arguments, ValueBuffer* output) {
  StateVariableEntry* e = GetItemEntry(item);
  if (!e || e->type == kTypeUnknown) RaiseWithName(kErrQueryUnknownItem, item);
  // A binary reply names its item by number in all cases; a text reply gives the name only when
  // replies are tagged. Vectors and arrays put the name before each element themselves, so it is
  // not written for them here. Other types do not look at the arguments.
  if (!IsText(output)) AppendWord32(output, item & 0xFFFF);
  if (e->type == kTypeVector) {
    ListVectorItem(item, e, arguments, output);
  } else if (e->type == kTypeArray) {
    ListArrayItem(item, e, arguments, output);
  } else {
    if (IsText(output) && AreRepliesTagged()) {
      AppendValueString(output, Name(item).c_str());
      AppendValueString(output, " = ");
    }
    FormatItemValue(item, output);
  }
}

void FormatItemValue(int32_t item, ValueBuffer* output) {
  const StateVariableEntry* e = GetItemEntry(item);
  // An unknown item adds nothing and raises nothing. For the stored types below, missing storage
  // is formatted as 0 or as an empty text.
  if (!e) return;
  switch (e->type) {
    case kTypeBoolean:
    case kTypeLongBoolean: AppendValueBool(output, e->word ? *e->word : 0); break;
    case kTypeDouble:
    case kTypeReal: {
      double value = e->real ? *e->real : 0.0;
      AppendValueDouble(output, e->isAngle ? value * kItemDegreesPerRadian : value);
      break;
    }
    case kTypeString: {
      std::string text;
      // strnlen keeps the read inside the buffer even when no closing zero stands within its
      // length.
      if (e->buffer) text.assign(e->buffer, strnlen(e->buffer, static_cast<size_t>(e->factorySize)));
      AppendValueString(output, text.c_str());
      break;
    }
    case kTypeInteger: AppendValueLong(output, SixteenBitValue(e->word ? *e->word : 0)); break;
    case kTypeLongInteger: AppendValueLong(output, e->word ? *e->word : 0); break;
    case kTypeEnum:
    case kTypeLongEnum: FormatEnumValue(e, output); break;
    case kTypeScalar:
      if (e->getScalar) e->getScalar(item, output);
      break;
    case kTypeText: AppendValueString(output, e->text.c_str()); break;
    default: break;  // arrays, vectors and commands have no bare value
  }
}

ValueBuffer* GetItemValueText(int32_t item) {
  // The unique_ptr frees the buffer if formatting raises; on success the caller owns it and has to
  // delete it.
  auto buffer = std::make_unique<ValueBuffer>(true);
  FormatItemValue(item, buffer.get());
  return buffer.release();
}

bool ListVectorElement(int32_t item, StateVariableEntry* entry, int32_t index, ValueBuffer* output, bool first) {
  // Binary elements go straight to the output, since no separator or prefix precedes them that
  // would have to be withdrawn for a missing element.
  if (!IsText(output)) return entry->getVector && entry->getVector(item, index, output);
  std::string prefix = Format("%s(%ld) = ", Name(item).c_str(), static_cast<long>(index));
  return ListElementText(item, prefix, first, output, GetVectorElement, *entry, index, 0);
}

bool ListArrayElement(int32_t item, StateVariableEntry* entry, int32_t i, int32_t j, ValueBuffer* output,
                      bool first) {
  if (!IsText(output)) return entry->getArray && entry->getArray(item, i, j, output);
  std::string prefix = Format("%s(%ld, %ld) = ", Name(item).c_str(), static_cast<long>(i), static_cast<long>(j));
  return ListElementText(item, prefix, first, output, GetArrayElement, *entry, i, j);
}

void ListVectorItem(int32_t item, StateVariableEntry* entry, ValueBuffer* arguments, ValueBuffer* output) {
  BusyKeeper busy;
  int32_t index;
  // Without arguments, or with an index of -1, the code below lists the whole vector; otherwise
  // one element is answered, and its absence is an error.
  if (arguments && !AtEnd(arguments) && ReadItemIndex(arguments, &index, item, true)) {
    if (!AtEnd(arguments)) RaiseWithName(kErrUnexpectedArguments, item);
    if (!IsText(output)) AppendWord32(output, -1);
    if (!ListVectorElement(item, entry, index, output, true)) RaiseWithName(kErrNoSuchElement, item);
    return;
  }
  if (arguments && !AtEnd(arguments)) RaiseWithName(kErrUnexpectedArguments, item);
  if (!IsText(output)) AppendWord32(output, -1);
  // PumpMessages runs between the elements, so the interpreter is marked busy for the whole
  // listing; BusyKeeper puts the earlier state back, also after an error.
  SetInterpreterBusy(true);
  int32_t n = 1;
  // No element count is kept: the listing stops at the first index the callback refuses. With
  // elements 1, 2 and 4, just 1 and 2 are listed.
  while (n < INT32_MAX && ListVectorElement(item, entry, n, output, n == 1)) {
    PumpMessages(kPumpPerElement);
    ++n;
  }
  // An empty vector answers its name with "(0)" in tagged text, so the reply still says which item
  // it is about.
  if (n == 1 && IsText(output) && AreRepliesTagged()) {
    AppendValueString(output, Name(item).c_str());
    AppendValueString(output, "(0)");
  }
}

void ListArrayItem(int32_t item, StateVariableEntry* entry, ValueBuffer* arguments, ValueBuffer* output) {
  BusyKeeper busy;
  int32_t i = -1, j = -1;
  if (arguments && !AtEnd(arguments)) ReadItemIndexPair(arguments, &i, item, &j);
  // The indices decide here, not the answer of ReadItemIndexPair: a -1 in either place, as in "(1,
  // -1)", lists the whole array.
  if (i != -1 && j != -1) {
    if (!AtEnd(arguments)) RaiseWithName(kErrUnexpectedArguments, item);
    if (!IsText(output)) {
      AppendWord32(output, i);
      AppendWord32(output, j);
    }
    if (!ListArrayElement(item, entry, i, j, output, true)) RaiseWithName(kErrNoSuchElement, item);
    return;
  }
  if (arguments && !AtEnd(arguments)) RaiseWithName(kErrUnexpectedArguments, item);
  if (!IsText(output)) {
    AppendWord32(output, -1);
    AppendWord32(output, -1);
  }
  SetInterpreterBusy(true);
  bool any = false;
  // The first index runs fastest; the listing ends at the first second index
  // whose element 1 is missing.
  for (int32_t second = 1; second < INT32_MAX; ++second) {
    int32_t firstIndex = 1;
    // A 2 by 2 array comes out as (1, 1), (2, 1), (1, 2), (2, 2); then (1, 3) is missing and the
    // outer loop ends. Each second index runs until its own first gap, so the lengths may differ.
    // `any` is still false for the very first element, which therefore gets no line break.
    while (firstIndex < INT32_MAX && ListArrayElement(item, entry, firstIndex, second, output, !any)) {
      any = true;
      PumpMessages(kPumpPerElement);
      ++firstIndex;
    }
    if (firstIndex == 1) break;
  }
  if (!any && IsText(output) && AreRepliesTagged()) {
    AppendValueString(output, Name(item).c_str());
    AppendValueString(output, "(0,0)");
  }
}

// ---- Reading values directly ----------------------------------------------------------------------

int32_t GetBooleanItemValue(int32_t item, ValueBuffer* arguments) {
  const StateVariableEntry* e = GetItemEntry(item);
  if (e && (e->type == kTypeBoolean || e->type == kTypeLongBoolean)) return e->word ? *e->word : 0;
  // A scalar whose element is a boolean answers the one boolean of its
  // binary reply; vectors and arrays carry index words and never do.
  if (e && e->type == kTypeScalar && (e->flags & kItemElementKindMask) == kElementBoolean) {
    ValueBuffer reply(false);
    // Called directly, this writes no length word; SendVariableValue adds that. The reply thus
    // starts with the item number, followed by the value.
    PrintItemAssignment(item, arguments, &reply);
    int32_t number, value;
    // The item number is read to get past it. Anything after the one value means the reply was not
    // a single boolean, and the error below is raised.
    if (ReadValueLong(&reply, &number) && ReadValueLong(&reply, &value) && AtEnd(&reply)) return value;
  }
  RaiseWithName(kErrBadBoolean, item);
}

int32_t GetBooleanVariable(int32_t item) { return GetBooleanItemValue(item, nullptr); }

int32_t GetIntegerVariable(int32_t item) {
  const StateVariableEntry* e = GetItemEntry(item);
  // The whole word is returned, without the cut to 16 bits that replies make. Other types and
  // missing storage give 0 without an error, so a caller cannot tell them from a stored 0.
  if (e && (e->type == kTypeInteger || e->type == kTypeLongInteger) && e->word) return *e->word;
  return 0;
}

double GetDoubleVariable(int32_t item) {
  const StateVariableEntry* e = GetItemEntry(item);
  if (!e) return 0.0;
  // An angle is returned in radians as it is stored, while a reply for the same item gives
  // degrees.
  if ((e->type == kTypeDouble || e->type == kTypeReal) && e->real) return *e->real;
  if ((e->type == kTypeInteger || e->type == kTypeLongInteger) && e->word) return *e->word;
  return 0.0;
}

int32_t GetIntVariable(int32_t item) {
  const StateVariableEntry* e = GetItemEntry(item);
  // The type is not tested, so this also serves booleans and enumerations. For an enumeration it
  // gives the stored value with the first value included, not the word's index.
  return e && e->word ? *e->word : 0;
}

// ---- Compiled statements -------------------------------------------------------------------------

bool ReadRecordElement(int32_t item, ValueBuffer* input, int32_t kind, const uint8_t* kinds,
                       const int32_t* namesLists, ValueBuffer* output) {
  // Moves one argument from the input to the record. False means that it could not be read, and
  // the caller picks the message; reals and enumeration words raise errors of their own.
  switch (kind) {
    case kElementInteger: {
      int32_t value;
      if (!ReadValueListLong(input, &value)) return false;
      AppendWord32(output, value);
      return true;
    }
    case kElementBoolean: {
      int32_t value;
      if (!ReadValueBool(input, &value)) return false;
      AppendWord32(output, value);
      return true;
    }
    case kElementReal: AppendValueDouble(output, ReadUnboundedDoubleArgument(item, input)); return true;
    case kElementString: {
      char text[kStringSize];
      if (!ReadValueString(input, text, sizeof text)) return false;
      AppendValueString(output, text);
      return true;
    }
    case kElementEnum:
      AppendWord32(output, ReadEnumArgument(input, item, namesLists ? namesLists[0] : 0));
      return true;
    case kElementArgumentList:
      // The kinds end at a 0 or after kMaxElementKinds. namesLists runs beside them: the pointer
      // is moved to place k, so the nested call finds its word list at place 0.
      for (int k = 0; kinds && k < kMaxElementKinds && kinds[k] != 0; ++k) {
        int32_t elementKind = kinds[k];
        // A missing real is caught before it is read, because ReadUnboundedDoubleArgument would
        // raise its own message instead of the one below that counts the argument.
        bool ok = !(elementKind == kElementReal && AtListEnd(input)) &&
                  ReadRecordElement(item, input, elementKind, nullptr, namesLists ? &namesLists[k] : nullptr, output);
        if (!ok) {
          int32_t id = elementKind == kElementBoolean ? kErrCompileBoolean
                       : elementKind == kElementReal  ? kErrCompileReal
                       : elementKind == kElementString ? kErrCompileString
                                                       : kErrCompileInteger;
          RaiseError(id, k + 1, Name(item).c_str());  // counted from 1, as a single value is
        }
        SkipArgumentSeparator(input);
      }
      return true;
    case kElementRealList:
      // No count is written before the numbers; they run on to the end of the arguments or a
      // closing parenthesis.
      while (!AtListEnd(input)) {
        AppendValueDouble(output, ReadUnboundedDoubleArgument(item, input));
        SkipArgumentSeparator(input);
      }
      return true;
    default: return false;
  }
}

void CompileQueryArguments(ValueBuffer* input, ValueBuffer* output) {
  char name[kWordSize];
  if (!ReadValueString(input, name, sizeof name)) RaiseError(kErrCompileString, 1, Name(kItemQueryValue).c_str());
  int32_t found = LookupItemId(name);
  if (!found) RaiseError(kErrNoSuchItem, Name(kItemQueryValue).c_str(), name);
  // The record starts with the item found. An array adds two indices and a vector one, written as
  // -1 for a query of the whole, so the length depends on the item's type alone: 12, 8 or 4 bytes.
  AppendWord32(output, found);
  const StateVariableEntry* e = GetItemEntry(found);
  if (e && e->type == kTypeArray) {
    int32_t i = -1, j = -1;
    // When no single element is named, both indices become -1, even if one of them held a number.
    if (!ReadItemIndexPair(input, &i, found, &j)) i = j = -1;
    AppendWord32(output, i);
    AppendWord32(output, j);
  } else if (e && e->type == kTypeVector) {
    int32_t index = -1;
    if (!ReadItemIndex(input, &index, found, false)) index = -1;
    AppendWord32(output, index);
  }
}

void CompileStatementArguments(int32_t item, ValueBuffer* input, ValueBuffer* output) {
  StateVariableEntry& e = RegisteredEntry(item);
  bool isList = e.type == kTypeVector || e.type == kTypeArray;
  bool parenthesised = false;
  // Vectors and arrays are left out because their first parenthesis holds an index: taken here,
  // "(2) = 5" would lose the mark that makes 2 an index. A query starts with an item name and
  // reads its own indices.
  if (item != kItemQueryValue && !isList) parenthesised = OpenArgumentList(input);
  auto element = [&](ValueBuffer* in) {
    // The low flag bits give the kind of the element, and the entry supplies the kinds and word
    // lists that an argument list needs.
    if (!ReadRecordElement(item, in, e.flags & kItemElementKindMask, e.elementKinds, e.elementNamesLists, output))
      RaiseWithName(kErrBadListElement, item);
  };
  switch (e.type) {
    case kTypeCommand: break;
    case kTypeBoolean:
    case kTypeLongBoolean: {
      int32_t value;
      if (!ReadValueBool(input, &value)) RaiseError(kErrCompileBoolean, 1, Name(item).c_str());
      AppendWord32(output, value);
      break;
    }
    case kTypeDouble:
    case kTypeReal: {
      // Range and angle are applied when the statement runs.
      double value;
      if (!ReadValueDouble(input, &value)) RaiseError(kErrCompileReal, 1, Name(item).c_str());
      AppendValueDouble(output, value);
      break;
    }
    case kTypeString:
    case kTypeText: {
      char text[kStringSize];
      if (!ReadValueString(input, text, sizeof text)) RaiseError(kErrCompileString, 1, Name(item).c_str());
      AppendValueString(output, text);
      break;
    }
    case kTypeInteger:
    case kTypeLongInteger: {
      int32_t value;
      // The entry's limits are not applied here; AssignIntegral tests them when it is given the
      // value.
      if (!ReadValueListLong(input, &value)) RaiseError(kErrCompileInteger, 1, Name(item).c_str());
      AppendWord32(output, value);
      break;
    }
    case kTypeEnum:
    // The record keeps the word's index without the entry's first value, which is what AssignEnum
    // expects from a binary buffer.
    case kTypeLongEnum: AppendWord32(output, ParseEnumName(input, item, e.namesTextId)); break;
    case kTypeArray:
    case kTypeVector: {
      int32_t i = -1, j = -1;
      bool named = e.type == kTypeArray ? ReadItemIndexPair(input, &i, item, &j) : ReadItemIndex(input, &i, item, false);
      if (!named) i = j = -1;
      // The indices go first, as the binary branches of ReadItemIndex and ReadItemIndexPair read
      // them, and -1 marks a statement for the whole item.
      AppendWord32(output, i);
      if (e.type == kTypeArray) AppendWord32(output, j);
      // Opens a second parenthesis, the one around the values, as in "(2) = (5)".
      parenthesised = OpenArgumentList(input);
      // A named element takes one value, and anything more is refused at the end. Otherwise values
      // are read until the list ends: "1 2 3" for a vector of integers compiles to -1, 1, 2, 3.
      if (named) {
        element(input);
      } else {
        while (!AtListEnd(input)) {
          element(input);
          SkipArgumentSeparator(input);
        }
      }
      break;
    }
    case kTypeScalar:
      if (item == kItemQueryValue) {
        CompileQueryArguments(input, output);
      } else {
        if (AtEnd(input)) RaiseWithName(kErrArgumentMissing, item);
        element(input);
      }
      break;
    default: RaiseWithName(kErrUnregisteredItem, item);
  }
  // Left-over text is refused while compiling, by the same test that assignments use, so it does
  // not wait for the statement to run.
  if (!EndArgumentList(input, parenthesised)) RaiseWithName(kErrTextLeftOver, item);
}

void ResetItemValues() { ItemValuesState() = ItemValuesData{}; }

}  // namespace command
