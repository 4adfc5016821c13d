/*
 * Keeps the items of the command language: a fixed table, indexed by item number, for built-in
 * variables and commands, and a growing list of user variables numbered from kFirstUserVariable.
 * AllocateStateVariableTable has to run first; modules then fill their entries through the
 * Register functions, which blank an entry and set its type, flags, storage and callbacks. Names
 * resolve through cached indexes of numbered texts, and GetItemEntry turns the number found into
 * an entry. The factory restore, the attribute queries and the help listing read these same
 * entries, and restored values go back through AssignItem. The state sits in one function-local
 * TableState.
 */
#include "command/state_variable_table.h"
#include "command/statement_executor.h"

#include "command/busy_rules.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <numbers>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "core/checked_files.h"
#include "core/built_word_lists.h"
#include "core/error_frames.h"
#include "core/settings_codecs.h"
#include "core/string_library.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "platform/text/format_text.h"

namespace command {

namespace {


// Longest name, help text and names list that a lookup or listing reads.
constexpr size_t kNameLength = 127;
constexpr size_t kHelpLength = 399;
constexpr size_t kEnumValuesLength = 511;

// Storage holds angles in radians and users see degrees: pi / 2 becomes 90.
constexpr double kRadiansToDegrees = 180.0 / std::numbers::pi;

// Folded name -> number, for one range of numbered strings.
using NameIndex = std::unordered_map<std::string, int32_t>;

std::string DefaultTextSource(int32_t number) {
  // The test also keeps a negative number from turning into a large unsigned one in the cast
  // below.
  if (number <= 0) return std::string();
  return LoadNumberedString(static_cast<uint32_t>(number));
}

struct TableState {
  std::vector<StateVariableEntry> table;  // the 604 entries while allocated
  bool allocated = false;
  // User variables; a deque keeps entries in place when one is added.
  std::deque<StateVariableEntry> userEntries;
  // Runs in step with userEntries: one index gives both the name and the entry of a variable.
  std::vector<std::string> userNames;
  // True while RestoreFactorySettings runs; it opens the items flagged
  // kItemWritableWhileRestoring.
  bool restoring = false;
  bool interpreterBusy = false;
  int32_t okFlag = 0;
  // The item that the info queries describe. Until a statement chooses another, it is the query
  // item itself, with an empty queriedName.
  int32_t queriedItem = kItemInfoVariable;
  std::string queriedName;
  CommandTextSource textSource = DefaultTextSource;
  // Keyed by the range [low, high). Emptied when the table is allocated or reset and when the text
  // source changes, since the names inside come from the texts.
  std::map<std::pair<int32_t, int32_t>, NameIndex> nameIndexes;
};

TableState& StateVariableTableState() {
  static TableState state;
  return state;
}

// Folds ASCII letters only, so matching does not depend on the locale; other bytes pass unchanged.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string FoldName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = Fold(c);
  return out;
}

std::string Cut(std::string text, size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

// Builds the index of a range on its first lookup and reuses it afterwards. The reference stays
// valid until nameIndexes is cleared, because a map does not move its elements when others are
// added.
const NameIndex& IndexOf(int32_t low, int32_t high) {
  auto key = std::make_pair(low, high);
  auto it = StateVariableTableState().nameIndexes.find(key);
  if (it != StateVariableTableState().nameIndexes.end()) return it->second;
  NameIndex index;
  for (int32_t n = low; n < high; ++n) {
    // Cut to the same length as in GetItemName, so a name that was shown can also be looked up.
    std::string name = Cut(LoadCommandText(n), kNameLength);
    if (name.empty()) continue;
    index.emplace(FoldName(name), n);  // the lowest number keeps a name given twice
  }
  return StateVariableTableState().nameIndexes.emplace(key, std::move(index)).first->second;
}

// A user integer or real keeps its value in its own entry.
void BindOwnStorage(StateVariableEntry* entry) {
  // The pointer leads into the entry itself, so a copy of the entry would still point at the
  // original. Entries of other types are left as they are.
  if (entry->type == kTypeLongInteger) entry->word = &entry->factoryWord;
  if (entry->type == kTypeDouble) entry->real = &entry->factoryDouble;
}

// Both ends belong to the table: kLastTableItem is its last entry, not one past it.
bool IsTableNumber(int32_t item) { return item >= kFirstTableItem && item <= kLastTableItem; }

[[noreturn]] void RaiseUnregistered(int32_t item) {
  std::string name = GetItemName(item);
  RaiseError(kErrUnregisteredItem, name.empty() ? "<unknown>" : name.c_str());
}

// The entry that a registration fills; raises for a number that has none.
StateVariableEntry& EntryToRegister(int32_t item) {
  // Accepts user variables as well as table numbers. A table number has no entry until the table
  // is allocated, so registering too early ends in this error.
  StateVariableEntry* entry = GetItemEntry(item);
  if (!entry) RaiseUnregistered(item);
  return *entry;
}

std::string NameForMessages(int32_t item) {
  std::string name = GetItemName(item);
  return name.empty() ? std::string("<unknown>") : name;
}

// The settings codecs name items as the table does (user variables too), and
// a failed registry write is shown in a box; the caller goes on.
class TableCodecReports : public SettingsCodecReports {
 public:
  std::string ItemName(int32_t item) override { return NameForMessages(item); }
  void WriteFailed(const char* text, const char* reason) override {
    // The colon is added only together with a reason; a null or empty one leaves the text alone.
    std::string shown = std::string(text) + (reason != nullptr && *reason != '\0' ? std::string(": ") + reason : "");
    ShowSinkBox(shown.c_str(), GetApplicationName().c_str(), kBoxOk | kBoxIconWarning);
  }
};

// The words of a names list: runs of commas, blanks and tabs separate them.
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t') {
      // Empty words are not stored, so "a,, b" gives just "a" and "b".
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value; clearing it makes it fit for the next word.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Common part of the boolean, integer and enumeration registrations. What the storage holds at
// this moment becomes the factory value, so the owner must set its default before registering.
void RegisterWord(int32_t item, int32_t type, int32_t* storage, uint16_t flags, WordSetCallback setCallback) {
  InitStateVariableEntry(item, type, flags);
  StateVariableEntry& e = EntryToRegister(item);
  e.word = storage;
  e.setWord = setCallback;
  e.hasSetCallback = setCallback != nullptr;
  e.factorySize = 4;
  e.factoryWord = storage ? *storage : 0;
  // Without storage there is no value to copy, so the flag alone does not give the item a factory
  // setting.
  e.hasFactoryCopy = (flags & kItemFactoryValue) && storage;
}

void RegisterReal(int32_t item, int32_t type, bool isAngle, double* storage, double minimum, double maximum,
                  uint16_t flags, int32_t rangeKind, DoubleSetCallback setCallback) {
  InitStateVariableEntry(item, type, flags);
  StateVariableEntry& e = EntryToRegister(item);
  // Only the factory value is converted for an angle: a stored pi / 2 gives 90. The two limits are
  // kept exactly as passed.
  e.isAngle = isAngle;
  e.minimum = minimum;
  e.maximum = maximum;
  e.rangeKind = rangeKind;
  e.real = storage;
  e.setDouble = setCallback;
  e.hasSetCallback = setCallback != nullptr;
  e.factorySize = 8;
  double value = storage ? *storage : 0.0;
  // Users read and write angles in degrees; so does the factory value.
  e.factoryDouble = isAngle ? value * kRadiansToDegrees : value;
  e.hasFactoryCopy = (flags & kItemFactoryValue) && storage;
}

void RegisterIntegral(int32_t item, int32_t type, int32_t* storage, std::optional<int32_t> minimum,
                      std::optional<int32_t> maximum, uint16_t flags, WordSetCallback setCallback) {
  RegisterWord(item, type, storage, flags, setCallback);
  StateVariableEntry& e = EntryToRegister(item);
  e.hasMinimum = minimum.has_value();
  e.hasMaximum = maximum.has_value();
  // An absent limit is stored as 0 with its flag off, so hasMinimum and hasMaximum must be tested
  // before the words are used.
  e.minimumWord = minimum.value_or(0);
  e.maximumWord = maximum.value_or(0);
}

void RegisterEnum(int32_t item, int32_t type, int32_t* storage, int32_t first, uint16_t flags,
                  WordSetCallback setCallback, int32_t namesTextId) {
  RegisterWord(item, type, storage, flags, setCallback);
  StateVariableEntry& e = EntryToRegister(item);
  e.first = first;
  e.last = first - 1;  // counted when an assignment first needs it
  e.namesTextId = namesTextId;
  // Kept as a position in the names list, counted from 0: with first 1 and a stored 3 it is 2, the
  // third name.
  e.factoryWord = storage ? *storage - first : 0;
}

// Assigns a 4-byte word in binary form to an item that another module owns,
// when that module has registered it.
bool IsRegistered(int32_t item) {
  // Each table number has an entry once the table is allocated, so a non-null entry alone proves
  // nothing; the type does.
  StateVariableEntry* e = GetItemEntry(item);
  return e && e->type != kTypeUnknown;
}

void AssignWord(int32_t item, int32_t value) {
  ValueBuffer buffer(false);
  AppendValueLong(&buffer, value);
  AssignItem(item, &buffer);
}

// A scalar's factory copy was recorded as text and goes back as text. The other types are sent in
// binary form, as a double for the two real types and as a 4-byte word for the rest.
void AssignFactoryValue(int32_t item, const StateVariableEntry& e) {
  if (e.type == kTypeScalar) {
    ValueBuffer buffer(true);
    AppendValueString(&buffer, e.factoryText.c_str());
    AssignItem(item, &buffer);
    return;
  }
  ValueBuffer buffer(false);
  if (e.type == kTypeDouble || e.type == kTypeReal) AppendValueDouble(&buffer, e.factoryDouble);
  else AppendValueLong(&buffer, e.factoryWord);
  AssignItem(item, &buffer);
}

const char* TypeName(int32_t type) {
  // Indexed by the type number, so the order has to follow the kType constants up to kTypeText.
  static const char* const names[] = {"unknown", "boolean",          "long boolean",          "double",
                                      "double",  "string",           "integer",               "long integer",
                                      "enumerated value",            "long enumerated value", "array",
                                      "vector",  "scalar",           "none",                  "variable sized string"};
  if (type < 0 || type > kTypeText) return names[0];
  return names[type];
}

std::string NamesListWord(int32_t namesTextId, int32_t index) {
  std::vector<std::string> words = SplitNames(LoadCommandText(namesTextId));
  // The position counts from 0; one outside the list gives an empty text, not an error.
  if (index < 0 || static_cast<size_t>(index) >= words.size()) return std::string();
  return words[static_cast<size_t>(index)];
}

// The answer can change with time: an item flagged only kItemWritableWhileRestoring passes during
// a restore and fails outside it, because IsWritableItem takes part in the test.
bool HasFactorySettingNow(int32_t item, const StateVariableEntry& e) {
  return e.type != kTypeUnknown && IsWritableItem(item) && (e.flags & kItemFactoryValue) && e.hasFactoryCopy;
}

// The attribute lets the compiler check the arguments against the format. It stands on a separate
// declaration because GCC does not accept it in this place on a definition.
std::string FormatEntryText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatEntryText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args, 511);
  va_end(args);
  return text;
}

// A single kind in the flags gives a fixed phrase. With kElementArgumentList the kinds are listed
// one by one up to the first 0, so an integer followed by a string reads "integer, string.".
std::string ElementPart(const StateVariableEntry& e) {
  switch (e.flags & kItemElementKindMask) {
    case kElementInteger: return "integer. ";
    case kElementBoolean: return "boolean. ";
    case kElementReal: return "double. ";
    case kElementString: return "string. ";
    case kElementRealList: return "double-list. ";
    case kElementArgumentList: break;
    default: return "(unknown). ";
  }
  std::string out;
  for (int k = 0; k < kMaxElementKinds && e.elementKinds[k] != 0; ++k) {
    const char* separator = k == 0 ? "" : ", ";
    switch (e.elementKinds[k]) {
      case kElementInteger: out += FormatEntryText("%sinteger", separator); break;
      case kElementBoolean: out += FormatEntryText("%sboolean", separator); break;
      case kElementReal: out += FormatEntryText("%sfloat", separator); break;
      case kElementString: out += FormatEntryText("%sstring", separator); break;
      case kElementEnum:
        out += FormatEntryText("%senum(", separator);
        out += LoadCommandText(e.elementNamesLists[k]);
        out += ")";
        break;
      case kElementRealList: out += FormatEntryText("%svariable list of double", separator); break;
      default: break;
    }
  }
  return out + ".";
}

// One item's lines of the help listing.
std::string HelpLines(int32_t item, const std::string& name, const StateVariableEntry& e) {
  std::string out = "\n" + name + ": ";
  if (e.flags & kItemVariable) out += FormatEntryText("Variable, %s.\n\tType: ", IsWritableItem(item) ? "Read/Write" : "Readonly");
  else out += "Command.\n\tArg list: ";
  switch (e.type) {
    case kTypeUnknown: out += "unregistered. "; break;
    case kTypeBoolean:
    case kTypeLongBoolean: out += "boolean. "; break;
    case kTypeDouble:
    case kTypeReal:
      out += e.isAngle ? "double angle " : "double ";
      // The limits print as stored, without trailing zeros: 0 and 360 read "in range (0 .. 360).
      // ".
      out += FormatEntryText("in range (%.7g ", e.minimum);
      out += FormatEntryText(".. %.7g). ", e.maximum);
      break;
    case kTypeString: out += "string. "; break;
    case kTypeInteger:
    case kTypeLongInteger:
      out += "integer in range ";
      // Each end is open unless its flag is set: a minimum of 1 alone reads "(1 .. +Inf). ".
      out += e.hasMinimum ? FormatEntryText("(%d ", e.minimumWord) : std::string("(-Inf ");
      out += e.hasMaximum ? FormatEntryText(".. %d). ", e.maximumWord) : std::string(".. +Inf). ");
      break;
    case kTypeEnum:
    case kTypeLongEnum: out += "enum(" + LoadCommandText(e.namesTextId) + ")."; break;
    case kTypeArray: out += "array of " + ElementPart(e); break;
    case kTypeVector: out += "vector of " + ElementPart(e); break;
    case kTypeScalar: out += ElementPart(e); break;
    case kTypeCommand: out += "(void). "; break;
    default: break;
  }
  // The help text has the item's own number with kHelpTextBit set. An item without one still ends
  // its line, so the next item starts cleanly.
  std::string help = Cut(LoadCommandText(item | kHelpTextBit), kHelpLength);
  out += help.empty() ? std::string("\n") : "\n\t" + help + "\n";
  return out;
}

}  // namespace

// ---- Seams ------------------------------------------------------------------------------------

void SetCommandTextSource(CommandTextSource source) {
  StateVariableTableState().textSource = source ? source : DefaultTextSource;
  // The cached names came from the old source; the next lookup builds them again from the new one.
  StateVariableTableState().nameIndexes.clear();
}

// The word lists their owner builds come from it, whatever the source of the
// other texts.
std::string LoadCommandText(int32_t number) {
  if (std::string built; number > 0 && BuiltWordListsRole()->ListText(number, &built)) return built;
  // A replacement source also receives zero and negative numbers; the filter for them is in
  // DefaultTextSource.
  return StateVariableTableState().textSource(number);
}

// ---- Table lifetime ---------------------------------------------------------------------------

void AllocateStateVariableTable() {
  TableState& s = StateVariableTableState();
  // Starting over also drops the user variables, since this call clears them with the table.
  FreeStateVariableTable();
  // The vector gets its full size here and does not grow later, so pointers to its entries hold
  // until the table is freed.
  s.table.assign(kTableItemCount, StateVariableEntry{});
  s.allocated = true;
  s.okFlag = 0;
  s.queriedItem = kItemInfoVariable;
  s.queriedName.clear();
  s.nameIndexes.clear();  // the names are read afresh from the string library
  // Static because its address is installed below and has to outlive this call.
  static TableCodecReports codecReports;
  SettingsCodecReportsRole().Install(&codecReports);

  RegisterBooleanVariable(kItemOkFlag, &s.okFlag, 0xE00);
  RegisterCommand(kItemFactorySettings, 0x800, RestoreFactorySettings);
  // These items have no set callback. One get callback answers them all and tells them apart by
  // the item number it receives.
  for (int32_t item : {kItemInfoAccess, kItemInfoEnumId, kItemInfoEnumValues, kItemInfoFactorySetting, kItemInfoType,
                       kItemInfoValue})
    RegisterScalarItem(item, 0x204, nullptr, AnswerItemAttributeQuery);
  RegisterScalarItem(kItemInfoId, 0x201, nullptr, AnswerItemAttributeQuery);
  RegisterScalarItem(kItemInfoVariable, 0xA04, SetQueriedItem, AnswerItemAttributeQuery);
  // The declaring items have no buffer of their own, hence the null and the length 0; the set
  // callback receives the name to declare.
  RegisterStringVariable(kItemDeclareDouble, nullptr, 0, 0x800, DeclareUserRealVariable);
  RegisterStringVariable(kItemDeclareInteger, nullptr, 0, 0x800, DeclareUserIntegerVariable);
  RegisterStringVariable(kItemDeclareText, nullptr, 0, 0x800, DeclareUserTextVariable);
}

// Ends the life of each pointer that GetItemEntry gave out. The cached names, the queried item and
// the text source stay; ResetStateVariableTable clears those too.
void FreeStateVariableTable() {
  TableState& s = StateVariableTableState();
  s.table.clear();
  // clear keeps the capacity; this asks the vector to give the memory back.
  s.table.shrink_to_fit();
  s.allocated = false;
  s.userEntries.clear();
  s.userNames.clear();
}

bool IsStateVariableTableAllocated() { return StateVariableTableState().allocated; }

// Goes further than freeing: the flags, the query state and the text source return to their first
// values, and the codec reports installed by the allocation are taken out.
void ResetStateVariableTable() {
  FreeStateVariableTable();
  TableState& s = StateVariableTableState();
  s.restoring = false;
  s.interpreterBusy = false;
  s.okFlag = 0;
  s.queriedItem = kItemInfoVariable;
  s.queriedName.clear();
  s.textSource = DefaultTextSource;
  s.nameIndexes.clear();
  SettingsCodecReportsRole().Install(nullptr);
}

// ---- Lookup ------------------------------------------------------------------------------------

int32_t FindResourceIdByName(const char* name, int32_t low, int32_t high) {
  // The upper end is exclusive and 0 means not found. A missing name or an empty range gives 0
  // without building an index.
  if (!name || !*name || low >= high) return 0;
  const NameIndex& index = IndexOf(low, high);
  auto it = index.find(FoldName(name));
  return it == index.end() ? 0 : it->second;
}

int32_t FindTableItemByName(const char* name) {
  // One past the last item, since the range leaves out its upper end and kLastTableItem has to be
  // found as well.
  return FindResourceIdByName(name, kFirstTableItem, kLastTableItem + 1);
}

int32_t FindMenuCommandByName(const char* name) {
  return FindResourceIdByName(name, kFirstMenuCommandName, kMenuCommandNameEnd);
}

int32_t LookupItemId(const char* name) {
  if (!name || !*name) return 0;
  // Built-in names win and ignore case. User names have to match exactly, so "Count" does not find
  // a user variable called "count".
  int32_t item = FindTableItemByName(name);
  if (item) return item;
  const std::vector<std::string>& names = StateVariableTableState().userNames;
  for (size_t n = 0; n < names.size(); ++n)
    if (names[n] == name) return kFirstUserVariable + static_cast<int32_t>(n);
  return 0;
}

std::string GetItemName(int32_t item) {
  const TableState& s = StateVariableTableState();
  // User numbers give the declared name, other numbers the numbered text. The table need not be
  // allocated for this.
  int32_t n = item - kFirstUserVariable;
  if (n >= 0 && static_cast<size_t>(n) < s.userNames.size()) return s.userNames[static_cast<size_t>(n)];
  return Cut(LoadCommandText(item), kNameLength);
}

std::string LoadResourceText(int32_t number) { return Cut(LoadCommandText(number), kNameLength); }

// Gives null for a table number while the table is not allocated and for a number outside both
// ranges, so callers have to test the result.
StateVariableEntry* GetItemEntry(int32_t item) {
  TableState& s = StateVariableTableState();
  if (IsTableNumber(item)) return s.allocated ? &s.table[static_cast<size_t>(item - kFirstTableItem)] : nullptr;
  int32_t n = item - kFirstUserVariable;
  if (n >= 0 && static_cast<size_t>(n) < s.userEntries.size()) {
    StateVariableEntry* entry = &s.userEntries[static_cast<size_t>(n)];
    // Binding on each access sets the pointers again after InitStateVariableEntry has blanked
    // them.
    BindOwnStorage(entry);
    return entry;
  }
  return nullptr;
}

bool IsValidItemId(int32_t item) { return GetItemEntry(item) != nullptr; }

bool IsWritableItem(int32_t item) {
  const StateVariableEntry* e = GetItemEntry(item);
  if (!e) return false;
  // An item flagged for the restore alone is writable only while the restore runs, so the result
  // should not be kept for later.
  return (e->flags & kItemWritable) || ((e->flags & kItemWritableWhileRestoring) && StateVariableTableState().restoring);
}

// Unlike IsWritableItem, this ignores whether a restore is running: it tells whether the item can
// be assigned at some time at all.
bool IsAssignableItem(int32_t item) {
  const StateVariableEntry* e = GetItemEntry(item);
  return e && (e->flags & (kItemWritable | kItemWritableWhileRestoring));
}

bool IsTextVariable(int32_t item) {
  const StateVariableEntry* e = GetItemEntry(item);
  return e && (e->type == kTypeString || e->type == kTypeText);
}

bool IsRestoringFactorySettings() { return StateVariableTableState().restoring; }

void SetInterpreterBusy(bool busy) {
  StateVariableTableState().interpreterBusy = busy;
  // The tool buttons follow the busy rules at once.
  EnableToolbarItems();
}

bool IsInterpreterBusy() { return StateVariableTableState().interpreterBusy; }

// ---- Registration --------------------------------------------------------------------------------

void InitStateVariableEntry(int32_t item, int32_t type, uint16_t flags) {
  StateVariableEntry& e = EntryToRegister(item);
  // The change callbacks are taken out and put back around the reset, so registering an item again
  // does not lose its subscribers. The other fields start blank, which is why type, storage and
  // limits are set after this call.
  std::vector<ChangeCallback> callbacks = std::move(e.changeCallbacks);
  e = StateVariableEntry{};
  e.changeCallbacks = std::move(callbacks);
  e.type = type;
  e.flags = flags;
}

void RegisterBooleanVariable(int32_t item, int32_t* storage, uint16_t flags, WordSetCallback setCallback) {
  RegisterWord(item, kTypeBoolean, storage, flags, setCallback);
}

// Differs from the plain boolean in the type number alone; both keep an int32_t.
void RegisterLongBooleanVariable(int32_t item, int32_t* storage, uint16_t flags, WordSetCallback setCallback) {
  RegisterWord(item, kTypeLongBoolean, storage, flags, setCallback);
}

void RegisterDoubleVariable(int32_t item, double* storage, double minimum, double maximum, uint16_t flags,
                            int32_t rangeKind, DoubleSetCallback setCallback) {
  RegisterReal(item, kTypeDouble, false, storage, minimum, maximum, flags, rangeKind, setCallback);
}

// Differs from RegisterDoubleVariable in the type number alone; the storage is a double in both.
void RegisterRealVariable(int32_t item, double* storage, double minimum, double maximum, uint16_t flags,
                          int32_t rangeKind, DoubleSetCallback setCallback) {
  RegisterReal(item, kTypeReal, false, storage, minimum, maximum, flags, rangeKind, setCallback);
}

// The storage holds radians, and the factory value taken from it is kept in degrees.
void RegisterDoubleAngleVariable(int32_t item, double* storage, double minimum, double maximum, uint16_t flags,
                                 int32_t rangeKind, DoubleSetCallback setCallback) {
  RegisterReal(item, kTypeDouble, true, storage, minimum, maximum, flags, rangeKind, setCallback);
}

void RegisterRealAngleVariable(int32_t item, double* storage, double minimum, double maximum, uint16_t flags,
                               int32_t rangeKind, DoubleSetCallback setCallback) {
  RegisterReal(item, kTypeReal, true, storage, minimum, maximum, flags, rangeKind, setCallback);
}

void RegisterStringVariable(int32_t item, char* buffer, int32_t length, uint16_t flags, TextSetCallback setCallback) {
  InitStateVariableEntry(item, kTypeString, flags);
  StateVariableEntry& e = EntryToRegister(item);
  // A length of 0 or less means no buffer, even when a pointer is given. factorySize holds the
  // buffer's length and is 0 without one.
  e.buffer = length > 0 ? buffer : nullptr;
  e.factorySize = e.buffer ? length : 0;
  e.setText = setCallback;
  e.hasSetCallback = setCallback != nullptr;
}

void RegisterIntegerVariable(int32_t item, int32_t* storage, std::optional<int32_t> minimum,
                             std::optional<int32_t> maximum, uint16_t flags, WordSetCallback setCallback) {
  RegisterIntegral(item, kTypeInteger, storage, minimum, maximum, flags, setCallback);
}

void RegisterLongIntegerVariable(int32_t item, int32_t* storage, std::optional<int32_t> minimum,
                                 std::optional<int32_t> maximum, uint16_t flags, WordSetCallback setCallback) {
  RegisterIntegral(item, kTypeLongInteger, storage, minimum, maximum, flags, setCallback);
}

void RegisterEnumVariable(int32_t item, int32_t* storage, int32_t first, uint16_t flags, WordSetCallback setCallback,
                          int32_t namesTextId) {
  RegisterEnum(item, kTypeEnum, storage, first, flags, setCallback, namesTextId);
}

void RegisterLongEnumVariable(int32_t item, int32_t* storage, int32_t first, uint16_t flags,
                              WordSetCallback setCallback, int32_t namesTextId) {
  RegisterEnum(item, kTypeLongEnum, storage, first, flags, setCallback, namesTextId);
}

void RegisterArrayItem(int32_t item, uint16_t flags, ArraySetCallback setCallback, ArrayGetCallback getCallback) {
  InitStateVariableEntry(item, kTypeArray, flags);
  StateVariableEntry& e = EntryToRegister(item);
  e.setArray = setCallback;
  e.getArray = getCallback;
  e.hasSetCallback = true;
}

void RegisterVectorItem(int32_t item, uint16_t flags, VectorSetCallback setCallback, VectorGetCallback getCallback) {
  InitStateVariableEntry(item, kTypeVector, flags);
  StateVariableEntry& e = EntryToRegister(item);
  e.setVector = setCallback;
  e.getVector = getCallback;
  e.hasSetCallback = true;
}

void RegisterScalarItem(int32_t item, uint16_t flags, ScalarSetCallback setCallback, ScalarGetCallback getCallback) {
  InitStateVariableEntry(item, kTypeScalar, flags);
  StateVariableEntry& e = EntryToRegister(item);
  // A callback that the flags do not allow is dropped: the setter needs a writable item, the
  // getter a variable.
  e.setScalar = (flags & (kItemWritable | kItemWritableWhileRestoring)) ? setCallback : nullptr;
  e.getScalar = (flags & kItemVariable) ? getCallback : nullptr;
  e.hasSetCallback = true;
  if ((flags & kItemFactoryValue) && e.getScalar) {
    ValueBuffer text(true);
    // A scalar has no storage to copy, so its getter is asked right now and the text it writes
    // becomes the factory value. The module behind it must hold its defaults by then.
    e.getScalar(item, &text);
    // The callback may have registered or declared something: find the entry again.
    StateVariableEntry& again = EntryToRegister(item);
    // The length comes from the buffer, so the copy does not rely on a terminator.
    again.factoryText.assign(text.data, GetValueBufferSize(&text));
    again.hasFactoryCopy = true;
  }
}

void RegisterCommand(int32_t item, uint16_t flags, CommandHandler handler) {
  InitStateVariableEntry(item, kTypeCommand, flags);
  StateVariableEntry& e = EntryToRegister(item);
  e.handler = handler;
  e.hasSetCallback = handler != nullptr;
}

// Reads the kinds in order up to the first 0 or until kMaxElementKinds are taken. An enumeration
// takes the value after it as the number of its names list: {kElementInteger, kElementEnum, 500}
// fills two kinds, with the lists 0 and 500.
void SetItemArgumentKinds(int32_t item, std::initializer_list<int32_t> kinds) {
  StateVariableEntry& e = EntryToRegister(item);
  // Other types have no elements to describe, so the call does nothing for them. It has to follow
  // the registration, which sets the type and blanks these fields.
  if (e.type != kTypeArray && e.type != kTypeVector && e.type != kTypeScalar) return;
  // Cleared first, because ElementPart stops at the first 0 and a shorter list must not run on
  // into older kinds.
  for (int k = 0; k < kMaxElementKinds; ++k) {
    e.elementKinds[k] = 0;
    e.elementNamesLists[k] = 0;
  }
  int taken = 0;
  for (auto it = kinds.begin(); it != kinds.end() && *it != 0 && taken < kMaxElementKinds; ++it) {
    int32_t kind = *it;
    int32_t names = 0;
    if (kind == kElementEnum && it + 1 != kinds.end()) names = *++it;
    e.elementKinds[taken] = static_cast<uint8_t>(kind);
    e.elementNamesLists[taken] = names;
    ++taken;
  }
}

void SetItemElementKinds(int32_t item, const uint8_t kinds[kMaxElementKinds],
                         const int32_t namesLists[kMaxElementKinds]) {
  // Takes the names lists as a second array in step with the kinds, not mixed in with them; both
  // are copied whole and need kMaxElementKinds elements.
  StateVariableEntry& e = EntryToRegister(item);
  if (e.type != kTypeArray && e.type != kTypeVector && e.type != kTypeScalar) return;
  for (int k = 0; k < kMaxElementKinds; ++k) {
    e.elementKinds[k] = kinds[k];
    e.elementNamesLists[k] = namesLists[k];
  }
}

// ---- User variables -------------------------------------------------------------------------------

namespace {

// The entry for a new declaration, or null when the name is declared already.
StateVariableEntry* DeclareUserVariable(int32_t item, const char* name, int32_t type) {
  // The item is the declaring command; it serves only to name that command in this message.
  if (!name || !*name) RaiseError(kErrArgumentMissing, NameForMessages(item).c_str());
  // A name no statement can spell whole would be declared and never reached.
  if (std::strlen(name) > kMaxStatementWord)
    RaiseError(kErrVariableNameTooLong, std::string(name, 40).c_str(), static_cast<int>(kMaxStatementWord));
  int32_t found = LookupItemId(name);
  // Built-in names ignore case, so a user name that differs from one only by case is refused too.
  if (IsTableNumber(found)) RaiseError(kErrNameIsBuiltIn, NameForMessages(found).c_str(), name);
  if (found) return nullptr;  // declared before: kept as it is, whatever its type
  // The entry has to exist before it is initialised, since InitStateVariableEntry raises for a
  // number without one.
  int32_t id = AddUserVariable(name);
  InitStateVariableEntry(id, type, 0xA00);
  // Looking the entry up again also binds its own storage for the type just set.
  return GetItemEntry(id);
}

}  // namespace

void DeclareUserIntegerVariable(int32_t item, const char* name) {
  StateVariableEntry* e = DeclareUserVariable(item, name, kTypeLongInteger);
  // A name declared before keeps its entry, so repeating a declaration does not reset the value.
  if (!e) return;
  // This is the live value and not only a copy: the entry's word pointer leads here.
  e->factoryWord = 0;
  e->factorySize = 4;
  RebindUserVariableStorage(e);
}

void DeclareUserRealVariable(int32_t item, const char* name) {
  StateVariableEntry* e = DeclareUserVariable(item, name, kTypeDouble);
  if (!e) return;
  e->factoryDouble = 0.0;
  e->factorySize = 8;
  e->minimum = -1e10;
  e->maximum = 1e10;
  e->rangeKind = 0;
  RebindUserVariableStorage(e);
}

void DeclareUserTextVariable(int32_t item, const char* name) {
  StateVariableEntry* e = DeclareUserVariable(item, name, kTypeText);
  if (!e) return;
  // The text lives in the entry itself, so there is no storage pointer to bind.
  e->text.clear();
}

int32_t AddUserVariable(const char* name) {
  TableState& s = StateVariableTableState();
  // Tested before either list grows, so a refusal leaves entries and names in step.
  if (s.userEntries.size() >= static_cast<size_t>(kMaxUserVariables)) RaiseError(kErrResources);
  s.userEntries.emplace_back();
  s.userNames.emplace_back(name ? name : "");
  // The first variable gets kFirstUserVariable itself, the third that number plus 2. The new entry
  // has no type until the caller initialises it.
  return kFirstUserVariable + static_cast<int32_t>(s.userEntries.size() - 1);
}

void RebindUserVariableStorage(StateVariableEntry* entry) {
  if (!entry) return;
  // Only user entries keep their value inside themselves.
  for (const StateVariableEntry& e : StateVariableTableState().userEntries)
    if (&e == entry) {
      // The entry is recognised by its address; a table entry, whose storage belongs to a module,
      // or a copy passes through the loop unchanged.
      BindOwnStorage(entry);
      return;
    }
}

int32_t GetUserVariableCount() { return static_cast<int32_t>(StateVariableTableState().userEntries.size()); }

// ---- Enumeration names ---------------------------------------------------------------------------

int32_t CountEnumNames(int32_t namesTextId, int32_t first) {
  // Gives the value of the last name, not the count: first 1 with three names gives 1 + 3 - 1 = 3.
  // An empty list gives first - 1, the value RegisterEnum starts with.
  return first + static_cast<int32_t>(SplitNames(LoadCommandText(namesTextId)).size()) - 1;
}

// Returns the position in the list, counted from 0, or -1. The spelling as typed is tried against
// the whole list before hyphens are dropped, so a list word that has hyphens can still match; case
// never matters.
int32_t FindEnumName(int32_t namesTextId, const char* name) {
  if (!name) return -1;
  std::vector<std::string> words = SplitNames(LoadCommandText(namesTextId));
  for (size_t i = 0; i < words.size(); ++i)
    if (EqualNoCase(words[i], name)) return static_cast<int32_t>(i);
  // A word typed with hyphens matches the list word spelled without them.
  std::string plain;
  for (const char* p = name; *p; ++p)
    if (*p != '-') plain += *p;
  for (size_t i = 0; i < words.size(); ++i)
    if (EqualNoCase(words[i], plain)) return static_cast<int32_t>(i);
  return -1;
}

// ---- Factory values -----------------------------------------------------------------------------

void RestoreFactorySettings(int32_t) {
  TableState& s = StateVariableTableState();
  ErrorFrame frame;
  try {
    // Set before the first assignment, because HasFactorySettingNow accepts the restore-only items
    // only while this is true.
    s.restoring = true;
    // Cleared before the menu command below runs, so that command finds no unsaved changes
    // recorded.
    if (IsRegistered(kItemFileNeedsSaved)) AssignWord(kItemFileNeedsSaved, 0);
    DispatchMenuCommand(kMenuFileNew);
    if (IsRegistered(kItemInhibitRedisplay)) AssignWord(kItemInhibitRedisplay, 1);
    for (int32_t item = kFirstTableItem; item <= kLastTableItem; ++item) {
      // Restoring this item could lift the setting made just above while the loop is still
      // running.
      if (item == kItemInhibitRedisplay) continue;
      const StateVariableEntry* e = GetItemEntry(item);
      if (!e || !HasFactorySettingNow(item, *e)) continue;
      // A copy: the assignment may run callbacks that register items.
      StateVariableEntry copy;
      // Only the fields that AssignFactoryValue reads are copied.
      copy.type = e->type;
      copy.factoryWord = e->factoryWord;
      copy.factoryDouble = e->factoryDouble;
      copy.factoryText = e->factoryText;
      AssignFactoryValue(item, copy);
    }
  } catch (const NumberedError&) {
    // The restore stops at the failing item; the way out below still runs.
  }
  // Whatever happened, the display is live again and the system counts as
  // unchanged: the reset values are not edits of the user.
  if (IsRegistered(kItemInhibitRedisplay)) SetVariableFromInteger(kItemInhibitRedisplay, 0);
  if (IsRegistered(kItemFileNeedsSaved)) SetVariableFromInteger(kItemFileNeedsSaved, 0);
  // Cleared after the two assignments above, so they still run under the restore's wider write
  // rules.
  s.restoring = false;
  PopErrorFrame(0);
}

// ---- Attributes ---------------------------------------------------------------------------------

int32_t GetQueriedItem() { return StateVariableTableState().queriedItem; }

// One callback serves all the info items: the item number says which attribute is asked, and
// queriedItem says whose. Name, number and type are answered even when the described item has no
// entry; the other attributes then stay empty.
void AnswerItemAttributeQuery(int32_t item, ValueBuffer* output) {
  TableState& s = StateVariableTableState();
  int32_t described = s.queriedItem;
  const StateVariableEntry* e = GetItemEntry(described);
  if (item == kItemInfoVariable) {
    // The name as the statement spelled it, which may differ in case from the built-in spelling.
    AppendValueString(output, s.queriedName.c_str());
    return;
  }
  if (item == kItemInfoId) {
    AppendValueLong(output, described);
    return;
  }
  if (item == kItemInfoType) {
    AppendValueString(output, TypeName(e ? e->type : kTypeUnknown));
    return;
  }
  if (!e) return;
  switch (item) {
    case kItemInfoAccess:
      if (e->type == kTypeUnknown) break;
      // A variable reads "RW" or "R" according to what may be written at this moment; an item that
      // is not a variable, such as a command, reads "W".
      if (e->flags & kItemVariable) AppendValueString(output, IsWritableItem(described) ? "RW" : "R");
      else AppendValueString(output, "W");
      break;
    case kItemInfoEnumId:
      if (e->type == kTypeEnum) AppendValueLong(output, e->namesTextId);
      break;
    case kItemInfoEnumValues:
      if (e->type == kTypeEnum) AppendValueString(output, Cut(LoadCommandText(e->namesTextId), kEnumValuesLength).c_str());
      break;
    case kItemInfoFactorySetting:
      if (!HasFactorySettingNow(described, *e)) {
        AppendValueString(output, "no factory setting");
        break;
      }
      switch (e->type) {
        case kTypeBoolean:
        case kTypeLongBoolean: AppendValueBool(output, e->factoryWord); break;
        case kTypeDouble:
        case kTypeReal: AppendValueDouble(output, e->factoryDouble); break;
        case kTypeInteger:
        case kTypeLongInteger: AppendValueLong(output, e->factoryWord); break;
        case kTypeEnum:
        // factoryWord already counts from 0, as RegisterEnum stored it, so it picks the word
        // directly.
        case kTypeLongEnum: AppendValueString(output, NamesListWord(e->namesTextId, e->factoryWord).c_str()); break;
        case kTypeScalar: AppendValueString(output, e->factoryText.c_str()); break;
        default: AppendValueString(output, "no factory setting"); break;
      }
      break;
    default:  // info-value and anything else: nothing
      break;
  }
}

void SetQueriedItem(int32_t item, ValueBuffer* arguments) {
  // The list may come with or without parentheses; the result is handed to EndArgumentList so that
  // the end is checked in the same form.
  bool parenthesised = OpenArgumentList(arguments);
  char name[kNameLength + 1];
  if (!ReadValueString(arguments, name, sizeof name)) RaiseError(kErrItemNameMissing, 1, NameForMessages(item).c_str());
  int32_t found = LookupItemId(name);
  if (!found) RaiseError(kErrNoSuchItem, NameForMessages(item).c_str(), name);
  if (!EndArgumentList(arguments, parenthesised)) RaiseError(kErrTextLeftOver, NameForMessages(item).c_str());
  // Changed only after all the checks, so a failing statement leaves the earlier query in place.
  // Both fields change together, as the name and the number are answered separately.
  StateVariableTableState().queriedItem = found;
  StateVariableTableState().queriedName = name;
  NotifyStateVariableChanged(item);
}

// ---- The help listing ---------------------------------------------------------------------------

void WriteItemHelpFile(const char* fileName) {
  // An empty name is refused before the side file's name is built from it.
  if (!fileName || !*fileName) RaiseError(kErrOpenFile, "");
  // The listing goes to a side file first, so that a failed write never
  // destroys an earlier listing of the same name.
  std::string temporary = std::string(fileName) + ".tmp";
  std::FILE* file = OpenStreamChecked(temporary.c_str(), "w");
  if (!file) RaiseError(kErrOpenFile, fileName);
  ErrorFrame frame;
  try {
    for (int32_t item = kFirstTableItem; item <= kLastTableItem; ++item) {
      std::string name = Cut(LoadCommandText(item), kHelpLength);
      if (name.empty()) continue;
      // Used when the table is not allocated: the names come from the texts, so items can be
      // listed without entries.
      StateVariableEntry unregistered;
      const StateVariableEntry* e = GetItemEntry(item);
      std::string lines = HelpLines(item, name, e ? *e : unregistered);
      // A short write raises inside the try block, so the catch below cleans up.
      if (std::fwrite(lines.data(), 1, lines.size(), file) != lines.size()) RaiseError(kErrWriteFile, fileName);
    }
    // Closing writes out the last buffered data, so its result counts as much as that of fwrite.
    // The stream is gone even when this fails, hence the null before the raise: the catch must not
    // close it twice.
    if (std::fclose(file) != 0) {
      file = nullptr;
      RaiseError(kErrWriteFile, fileName);
    }
    file = nullptr;
    std::error_code error;
    // Replaces an earlier listing only now, when the side file is complete and closed.
    std::filesystem::rename(temporary, fileName, error);
    if (error) RaiseError(kErrWriteFile, fileName);
  } catch (const NumberedError&) {
    // Still open only when the failure came before the close above.
    if (file) std::fclose(file);
    std::error_code ignored;
    // Removes the side file after a failed write, close or rename; an error here is ignored, since
    // the first one is what counts.
    std::filesystem::remove(temporary, ignored);
  }
  PopErrorFrame(0);
}

}  // namespace command
