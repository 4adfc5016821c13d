// The interpreter of one item: it reads an item's new value out of the rest
// of a statement and stores it (or runs the command, or answers a query), and
// it writes an item's value into a reply. Arguments and replies travel in
// ValueBuffers, in text form (words of a statement) or in binary form (raw
// little-endian fields); every reader and writer here handles both.
//
// Text statements after the item's name:
//   name value | name = value | name (value) | name = (value)     assign
//   name ? | name = ? | name (?)                                   query
//   name(i) = value                                                element i of a vector
//   name(i, j) = value | name i j = value                          element (i, j) of an array
//   name argument, argument ...                                    command with arguments
//
// Reply in binary form (BinaryValueRecord, little-endian):
//   0  total length in bytes, this field included
//   4  item number (low 16 bits; high 16 bits 0)
//   8  vectors: index word -1; arrays: i and j of the element asked for, or -1, -1
//   .. the value, or the elements one after another
#pragma once

#include <cstdint>
#include "command/command_namespace.h"

namespace core { struct ValueBuffer; }

namespace command {

struct StateVariableEntry;

// Message numbers raised by the readers and writers of item values.

// ---- Assignment and queries ----------------------------------------------------------

// Assigns, queries or runs `item` with the rest of a statement. A failed
// assignment leaves the value unchanged. Errors are raised.
void AssignItem(int32_t item, ValueBuffer* arguments);
// Wraps the text as a text buffer and runs AssignItem; errors pass on.
void AssignItemFromText(int32_t item, const char* text);
// Wrap the value in a binary buffer and run AssignItem under a frame that
// absorbs the error (it has been shown); 1 on success, 0 after an error.
int32_t SetVariableFromShort(int32_t item, uint16_t value);
int32_t SetVariableFromInteger(int32_t item, int32_t value);
int32_t SetVariableFromBoolean(int32_t item, int32_t value);
int32_t SetVariableFromDouble(int32_t item, double value);
int32_t SetVariableFromText(int32_t item, const char* text);

// True when the text statement at the read cursor is a query (the cursor
// then stays where it was). Only vectors and arrays take a query written
// after indices ("name(2) ?").
bool IsQueryStatement(int32_t item, ValueBuffer* arguments);

// ---- Replies ------------------------------------------------------------------------------

// Formats the value of `item` (text or binary reply) and hands it to the
// current script context. `answering` is set while a request is answered;
// `arguments` (or null) may name one element of a vector or array.
void SendVariableValue(int32_t item, int32_t answering, ValueBuffer* arguments, bool textForm);
// True while SendVariableValue answers a request.
bool IsAnsweringRequest();
// Answers a DDE request: `request` holds the item string, a name (text form)
// or a hexadecimal number (binary form), optionally followed by indices.
void AnswerRequest(ValueBuffer* request, bool textForm);
// The reply body: the item number (binary), the tag (tagged text) and the value.
void PrintItemAssignment(int32_t item, ValueBuffer* arguments, ValueBuffer* output);
// Appends the bare value of any item but a vector or an array.
void FormatItemValue(int32_t item, ValueBuffer* output);
// The value text in a new text buffer, which the caller frees (FreeValueBuffer).
ValueBuffer* GetItemValueText(int32_t item);

void ListVectorItem(int32_t item, StateVariableEntry* entry, ValueBuffer* arguments, ValueBuffer* output);
void ListArrayItem(int32_t item, StateVariableEntry* entry, ValueBuffer* arguments, ValueBuffer* output);
bool ListVectorElement(int32_t item, StateVariableEntry* entry, int32_t index, ValueBuffer* output, bool first);
bool ListArrayElement(int32_t item, StateVariableEntry* entry, int32_t i, int32_t j, ValueBuffer* output,
                      bool first);
void SetVectorElements(StateVariableEntry* entry, ValueBuffer* arguments, int32_t item);
void SetArrayElements(StateVariableEntry* entry, ValueBuffer* arguments, int32_t item);

// ---- The argument-list grammar -----------------------------------------------------------------
// In binary form Open and Skip do nothing and End is true when nothing is left.

// Skips blanks and an optional "="; true when a "(" opened a parenthesised list.
bool OpenArgumentList(ValueBuffer* buffer);
// Skips blanks, one ",", blanks.
void SkipArgumentSeparator(ValueBuffer* buffer);
// Takes the closing ")" of a parenthesised list; true when nothing is left.
bool EndArgumentList(ValueBuffer* buffer, bool parenthesised);
// An index in parentheses (or bare with `numberWithoutParentheses`) and an
// optional "="; true when an element is named (index not -1).
bool ReadItemIndex(ValueBuffer* buffer, int32_t* index, int32_t item, bool numberWithoutParentheses);
// Two indices "(i, j)" or "i j", and an optional "="; true when an element is named.
bool ReadItemIndexPair(ValueBuffer* buffer, int32_t* i, int32_t item, int32_t* j);

// ---- Typed arguments ---------------------------------------------------------------------------

// A word of the names list: its zero-based index (13680 when missing, 15824
// when not in the list).
int32_t ParseEnumName(ValueBuffer* buffer, int32_t item, int32_t namesTextId);
// Text: ParseEnumName; binary: a 4-byte index.
int32_t ReadEnumArgument(ValueBuffer* buffer, int32_t item, int32_t namesTextId);
// Appends the enumeration's word (text) or zero-based index (binary).
void FormatEnumValue(const StateVariableEntry* entry, ValueBuffer* output);
// A real within the limits and range kind (limits clamped to +-1e10).
double ReadDoubleArgument(int32_t item, ValueBuffer* buffer, double minimum, double maximum, int32_t rangeKind);
double ReadUnboundedDoubleArgument(int32_t item, ValueBuffer* buffer);
// An item given by name (text) or by 4-byte number (binary); `item` names
// the taker in messages.
int32_t ParseItemNameArgument(int32_t item, ValueBuffer* buffer);

// ---- Reading values directly ----------------------------------------------------------------------

// The stored word of a boolean, or the one boolean of a scalar whose element
// kind is boolean; anything else raises 17840.
int32_t GetBooleanItemValue(int32_t item, ValueBuffer* arguments);
int32_t GetBooleanVariable(int32_t item);
// The stored word of types 6 and 7, else 0.
int32_t GetIntegerVariable(int32_t item);
// The double of types 3 and 4 (radians for angles), the word of 6 and 7, else 0.
double GetDoubleVariable(int32_t item);
// The word at the item's storage, whatever its type (0 when it has none).
int32_t GetIntVariable(int32_t item);

// ---- Compiled statements -------------------------------------------------------------------------

// The binary form of a text statement's arguments (compiled scripts).
void CompileStatementArguments(int32_t item, ValueBuffer* input, ValueBuffer* output);
// The binary form of query-value's arguments: item number and indices.
void CompileQueryArguments(ValueBuffer* input, ValueBuffer* output);
// Copies one argument element from text into binary form; false when a
// long, boolean or string is missing.
bool ReadRecordElement(int32_t item, ValueBuffer* input, int32_t kind, const uint8_t* kinds,
                       const int32_t* namesLists, ValueBuffer* output);

// Puts the answering flag back to its start state (tests).
void ResetItemValues();

}  // namespace command
