// The table of command-language items: one entry per item number that says
// what the item is (a variable of some type, or a command), where its value
// lives (the owner's storage, or the owner's callbacks) and who listens to
// its changes. Each module keeps its own values; the table only points at
// them, so the owner reads its variables directly and the command language
// reads and writes them through the entry.
//
// Item numbers (16-bit):
//   24576 to 25179   the 604 table items; name = numbered string of the
//                    number, help text = string of number | 0x800
//   4660 + n         user-declared variables, in order of declaration
//   20992 to 21279   menu commands of the command language (menu id | 0x200)
//   0                no item
//
// Names: built-in names compare without letter case (ASCII letters folded)
// and win over user variables; user variable names compare exactly. Lookup
// goes through an index of the folded names, built from the string library
// the first time it is needed, so it does not depend on the order of the
// names.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>
#include "command/command_namespace.h"

namespace core { struct ValueBuffer; }

namespace command {

// ---- Item numbers -------------------------------------------------------------------

inline constexpr int32_t kFirstTableItem = 24576;
inline constexpr int32_t kLastTableItem = 25179;
inline constexpr int32_t kTableItemCount = 604;
inline constexpr int32_t kFirstUserVariable = 4660;
inline constexpr int32_t kFirstMenuCommandName = 20992;
// One past the last menu command name; the search never answers it.
inline constexpr int32_t kMenuCommandNameEnd = 21279;
inline constexpr int32_t kMenuCommandBit = 0x200;
inline constexpr int32_t kHelpTextBit = 0x800;
// User variables stop below the menu-command names, so that their numbers
// never run into another range.
inline constexpr int32_t kMaxUserVariables = kFirstMenuCommandName - kFirstUserVariable;

// Items registered by the table itself.
// Items of other modules that the table touches.

// ---- Type codes -----------------------------------------------------------------------

inline constexpr int32_t kTypeUnknown = 0;
inline constexpr int32_t kTypeBoolean = 1;
inline constexpr int32_t kTypeLongBoolean = 2;
inline constexpr int32_t kTypeDouble = 3;
inline constexpr int32_t kTypeReal = 4;
inline constexpr int32_t kTypeString = 5;
inline constexpr int32_t kTypeInteger = 6;      // 16-bit value held in a 32-bit word
inline constexpr int32_t kTypeLongInteger = 7;
inline constexpr int32_t kTypeEnum = 8;
inline constexpr int32_t kTypeLongEnum = 9;
inline constexpr int32_t kTypeArray = 10;
inline constexpr int32_t kTypeVector = 11;
inline constexpr int32_t kTypeScalar = 12;
inline constexpr int32_t kTypeCommand = 13;
inline constexpr int32_t kTypeText = 14;        // variable sized text of a user variable

// ---- Flags ------------------------------------------------------------------------------

inline constexpr uint16_t kItemElementKindMask = 0x000F;
inline constexpr uint16_t kItemVariable = 0x0200;
inline constexpr uint16_t kItemFactoryValue = 0x0400;
inline constexpr uint16_t kItemWritable = 0x0800;
inline constexpr uint16_t kItemWritableWhileRestoring = 0x1000;

// Element kinds (low four bits of the flags of an array, vector, scalar or
// command, and the six kind bytes of the entry).
inline constexpr int32_t kElementInteger = 1;
inline constexpr int32_t kElementBoolean = 2;
inline constexpr int32_t kElementReal = 3;
inline constexpr int32_t kElementString = 4;
inline constexpr int32_t kElementEnum = 5;          // goes with a names list number
inline constexpr int32_t kElementArgumentList = 6;  // up to six elements of the kind bytes
inline constexpr int32_t kElementRealList = 7;      // reals to the end of the arguments
inline constexpr int kMaxElementKinds = 6;

// Longest text a set callback of a string variable receives.
inline constexpr int kMaxStringArgument = 1024;

// ---- Callbacks ----------------------------------------------------------------------------

using WordSetCallback = void (*)(int32_t item, int32_t value);       // types 1, 2, 6 to 9
using DoubleSetCallback = void (*)(int32_t item, double value);      // types 3, 4 (radians for angles)
using TextSetCallback = void (*)(int32_t item, const char* text);    // type 5 (at most 1024 characters)
// index -1 means the whole vector; answers success.
using VectorSetCallback = bool (*)(int32_t item, int32_t index, ValueBuffer* arguments);
// Appends element `index`; false when there is no such element.
using VectorGetCallback = bool (*)(int32_t item, int32_t index, ValueBuffer* output);
using ArraySetCallback = bool (*)(int32_t item, int32_t i, int32_t j, ValueBuffer* arguments);
using ArrayGetCallback = bool (*)(int32_t item, int32_t i, int32_t j, ValueBuffer* output);
using ScalarSetCallback = void (*)(int32_t item, ValueBuffer* arguments);
using ScalarGetCallback = void (*)(int32_t item, ValueBuffer* output);
using CommandHandler = void (*)(int32_t item);
using ChangeCallback = void (*)(int32_t item);

// ---- The entry ------------------------------------------------------------------------------

struct StateVariableEntry {
  int32_t type = kTypeUnknown;                 // 0 while unregistered
  std::vector<int32_t> adviseContexts;          // subscribed script contexts, in order of subscription
  uint16_t flags = 0;
  bool hasSetCallback = false;                  // the set callback announces the item's changes
  std::vector<ChangeCallback> changeCallbacks;  // run on every delivered change, in order of addition
  int32_t factorySize = 0;                      // 4 or 8; a string variable's buffer length
  bool hasFactoryCopy = false;                  // a factory value was taken at registration

  // Types 1, 2, 6 to 9: the owner's word. A user integer points at its own
  // factoryWord.
  int32_t* word = nullptr;
  int32_t factoryWord = 0;                      // types 1, 2, 6, 7; the zero-based index for 8, 9
  // Types 3, 4: the owner's double (radians for angles). A user real points
  // at its own factoryDouble.
  double* real = nullptr;
  double factoryDouble = 0.0;                   // degrees for angles
  bool isAngle = false;
  double minimum = 0.0;
  double maximum = 0.0;
  int32_t rangeKind = 0;
  // Type 5: the owner's buffer of factorySize characters, or none.
  char* buffer = nullptr;
  // Types 6, 7.
  bool hasMinimum = false;
  bool hasMaximum = false;
  int32_t minimumWord = 0;
  int32_t maximumWord = 0;
  // Types 8, 9: word i of the names list stands for first + i; last is
  // first - 1 until the list has been counted.
  int32_t first = 0;
  int32_t last = -1;
  int32_t namesTextId = 0;

  // Callbacks by type; only the one of the entry's type is set.
  WordSetCallback setWord = nullptr;
  DoubleSetCallback setDouble = nullptr;
  TextSetCallback setText = nullptr;
  VectorSetCallback setVector = nullptr;
  VectorGetCallback getVector = nullptr;
  ArraySetCallback setArray = nullptr;
  ArrayGetCallback getArray = nullptr;
  ScalarSetCallback setScalar = nullptr;
  ScalarGetCallback getScalar = nullptr;
  CommandHandler handler = nullptr;

  // Types 10 to 12: element kinds and the names list of each kind-5 element.
  uint8_t elementKinds[kMaxElementKinds] = {};
  int32_t elementNamesLists[kMaxElementKinds] = {};

  std::string factoryText;                      // type 12: the value text at registration
  std::string text;                             // type 14: the value of a user text variable
};

// ---- Table lifetime ---------------------------------------------------------------------------

// Makes the 604 empty entries and registers the table's own items (ok-flag,
// factory-settings, the info-* items, declare-*). Also makes GetItemName the
// name source of numbered messages.
void AllocateStateVariableTable();
// Frees every entry and forgets the user variables.
void FreeStateVariableTable();
bool IsStateVariableTableAllocated();
// FreeStateVariableTable, and every flag and hook of the table back to its
// start state (tests).
void ResetStateVariableTable();

// ---- Lookup ------------------------------------------------------------------------------------

// 24576 to 25179 for a built-in name (letter case ignored), or 0.
int32_t FindTableItemByName(const char* name);
// The number from low up to high - 1 whose numbered string equals the name
// (letter case ignored), or 0; high is never answered.
int32_t FindResourceIdByName(const char* name, int32_t low, int32_t high);
// 20992 to 21278, or 0.
int32_t FindMenuCommandByName(const char* name);
// A table item first, then a user variable (exact spelling); 0 when neither.
int32_t LookupItemId(const char* name);
// A user variable's name, or the numbered string of the number (at most 127
// characters); empty when there is none.
std::string GetItemName(int32_t item);
// Any numbered string, at most 127 characters.
std::string LoadResourceText(int32_t number);
// The entry of a table item or of a user variable, else null. A user entry
// may move when another variable is declared: look it up again every time.
StateVariableEntry* GetItemEntry(int32_t item);
// 24576 to 25179, or a declared user variable.
bool IsValidItemId(int32_t item);
// Flag 0x800, or 0x1000 while the factory settings are restored.
bool IsWritableItem(int32_t item);
// Flag 0x800 or 0x1000.
bool IsAssignableItem(int32_t item);
// Type 5 or 14.
bool IsTextVariable(int32_t item);
bool IsRestoringFactorySettings();
// The interpreter-busy flag; setting it refreshes the toolbar.
void SetInterpreterBusy(bool busy);
bool IsInterpreterBusy();

// ---- Registration --------------------------------------------------------------------------------
// Each call fills the entry of `item` (a table item or a declared user
// variable), replacing whatever a previous registration left; the change
// callbacks of the entry are kept. A factory value (flag 0x400) is the
// value at registration. Registering a number outside the table raises 15808.

void InitStateVariableEntry(int32_t item, int32_t type, uint16_t flags);
void RegisterBooleanVariable(int32_t item, int32_t* storage, uint16_t flags, WordSetCallback setCallback = nullptr);
void RegisterLongBooleanVariable(int32_t item, int32_t* storage, uint16_t flags,
                                 WordSetCallback setCallback = nullptr);
void RegisterDoubleVariable(int32_t item, double* storage, double minimum, double maximum, uint16_t flags,
                            int32_t rangeKind, DoubleSetCallback setCallback = nullptr);
void RegisterRealVariable(int32_t item, double* storage, double minimum, double maximum, uint16_t flags,
                          int32_t rangeKind, DoubleSetCallback setCallback = nullptr);
// Storage in radians, limits in degrees.
void RegisterDoubleAngleVariable(int32_t item, double* storage, double minimum, double maximum, uint16_t flags,
                                 int32_t rangeKind, DoubleSetCallback setCallback = nullptr);
void RegisterRealAngleVariable(int32_t item, double* storage, double minimum, double maximum, uint16_t flags,
                               int32_t rangeKind, DoubleSetCallback setCallback = nullptr);
// `buffer` of `length` characters, or null with a set callback.
void RegisterStringVariable(int32_t item, char* buffer, int32_t length, uint16_t flags,
                            TextSetCallback setCallback = nullptr);
void RegisterIntegerVariable(int32_t item, int32_t* storage, std::optional<int32_t> minimum,
                             std::optional<int32_t> maximum, uint16_t flags, WordSetCallback setCallback = nullptr);
void RegisterLongIntegerVariable(int32_t item, int32_t* storage, std::optional<int32_t> minimum,
                                 std::optional<int32_t> maximum, uint16_t flags,
                                 WordSetCallback setCallback = nullptr);
// The word holds first + the index of a word of the names list `namesTextId`.
void RegisterEnumVariable(int32_t item, int32_t* storage, int32_t first, uint16_t flags, WordSetCallback setCallback,
                          int32_t namesTextId);
void RegisterLongEnumVariable(int32_t item, int32_t* storage, int32_t first, uint16_t flags,
                              WordSetCallback setCallback, int32_t namesTextId);
void RegisterArrayItem(int32_t item, uint16_t flags, ArraySetCallback setCallback, ArrayGetCallback getCallback);
void RegisterVectorItem(int32_t item, uint16_t flags, VectorSetCallback setCallback, VectorGetCallback getCallback);
// The set callback is kept only with flag 0x800 or 0x1000, the get callback
// only with 0x200; with 0x400 the get callback's text at registration is the
// factory value.
void RegisterScalarItem(int32_t item, uint16_t flags, ScalarSetCallback setCallback, ScalarGetCallback getCallback);
void RegisterCommand(int32_t item, uint16_t flags, CommandHandler handler);
// Element kinds of an array, vector or scalar in order, each kEnum followed
// by its names list number; a 0 (or the end of the list) ends them; at most
// six are kept. Example: {kElementInteger, kElementEnum, 8960, 0}.
void SetItemArgumentKinds(int32_t item, std::initializer_list<int32_t> kinds);
void SetItemElementKinds(int32_t item, const uint8_t kinds[kMaxElementKinds],
                         const int32_t namesLists[kMaxElementKinds]);

// ---- User variables -------------------------------------------------------------------------------
// The set callbacks of declare-integer, declare-double and declare-text: the
// text is the new name. A built-in name raises 17872; a name already declared
// is left as it is, whatever its type; an empty name raises 13680.

void DeclareUserIntegerVariable(int32_t item, const char* name);
void DeclareUserRealVariable(int32_t item, const char* name);
void DeclareUserTextVariable(int32_t item, const char* name);
// Appends an empty entry with the name (raises 12784 past kMaxUserVariables);
// returns its item number.
int32_t AddUserVariable(const char* name);
// Points a user integer's or real's storage at its own value field.
void RebindUserVariableStorage(StateVariableEntry* entry);
int32_t GetUserVariableCount();

// ---- Enumeration names ---------------------------------------------------------------------------

// first + the number of words of the names list - 1.
int32_t CountEnumNames(int32_t namesTextId, int32_t first);
// Zero-based index of the word (letter case ignored; on a second pass the
// hyphens of `name` are ignored), or -1.
int32_t FindEnumName(int32_t namesTextId, const char* name);

// ---- Factory values, attributes and the help listing ---------------------------------------------

// The handler of factory-settings: every writable item with a factory value
// gets it back, in ascending order (inhibit-redisplay excepted).
void RestoreFactorySettings(int32_t item);
// The get callback of the info-* items: an attribute of the described item.
void AnswerItemAttributeQuery(int32_t item, ValueBuffer* output);
// The set callback of info-variable: names the described item.
void SetQueriedItem(int32_t item, ValueBuffer* arguments);
// The item the info-* items describe (initially info-variable itself).
int32_t GetQueriedItem();
// Writes the help listing of every table item into `fileName` (created or
// truncated); raises the file errors.
void WriteItemHelpFile(const char* fileName);

// ---- Seams ------------------------------------------------------------------------------------------

// Where numbered texts are read from (names, help texts, names lists). The
// default reads the string library; tests install their own. Installing a
// source drops the name indexes. The word lists their owner builds (the role
// "word lists", core/built_word_lists.h) come from the owner whatever the
// source.
using CommandTextSource = std::string (*)(int32_t number);
void SetCommandTextSource(CommandTextSource source);
std::string LoadCommandText(int32_t number);

}  // namespace command
