// Typed settings in the registry and in the settings file, word lists, the
// range test and the checks that a typed number survives conversion.
//
// Every setting is stored as text:
//   string      the text; a missing or empty value reads as the default
//   double      "%.7g"; read with atof, times the caller's scale factor
//   int, long   "%d", "%ld"; read with atoi, atol (a non-numeric text gives 0)
//   boolean     "Yes" or "No"; reads 1/yes/y/true/t and 0/no/n/false/f in any
//               case, any other text keeps the current value
//   enumerated  the word at position value - base of a word list; reads a
//               text that starts with a digit as the number itself, else the
//               word's position plus base (an unknown word keeps the value)
// Every reader passes the current value as the default, so a missing value
// leaves the variable as it was. Readers never raise.
#pragma once

#include <cstdint>
#include <string>

#include "platform/roles/role_slot.h"
#include <vector>
#include <string_view>
#include "core/core_namespace.h"

namespace platform {
class RegistryKey;
}

namespace core {

// Stored texts are read into buffers of this many characters.
inline constexpr int kSettingsTextSize = 260;

// ---- The settings file (private-profile INI) --------------------------------

// Reads a value; when the result is empty and the default is not, the default
// (cut to size - 1). Returns the length of the text in `buffer`.
int ReadIniString(const char* section, const char* key, const char* defaultText, char* buffer, int size,
                  const char* file);
void ReadIniDouble(const char* section, const char* key, double* variable, double scale, const char* file);
void ReadIniInt(const char* section, const char* key, int32_t* variable, const char* file);
void ReadIniLong(const char* section, const char* key, int32_t* variable, const char* file);
void ReadIniBool(const char* section, const char* key, int32_t* variable, const char* file);
void ReadIniChoice(const char* section, const char* key, int32_t* variable, int32_t listId, int32_t base,
                   const char* file);

// The typed readers (INI and registry) leave a variable as it was when its
// stored text is no value of its type ("abc" or "nan" for a number); they
// keep "Name = "text"" of each such value until it is taken here, so the
// settings reader can say which settings kept their defaults.
std::vector<std::string> TakeRefusedStoredValues();
// Notes a stored value its setting cannot take, read by a reader of its own
// (a parameter set's factors), for the same report.
void NoteRefusedStoredValue(const char* name, const char* text);

// Writes into the program's settings file (SettingsFilePath()). False when it
// cannot be written (or no settings file is known).
bool WriteIniString(const char* key, const char* text, const char* section);
bool WriteIniValue(const char* section, const char* text, const char* key);
void WriteIniDouble(const char* section, double value, const char* key);
void WriteIniInt(const char* section, int32_t value, const char* key);
void WriteIniLong(const char* section, int32_t value, const char* key);
void WriteIniBool(const char* section, int32_t value, const char* key);
// A value outside the list writes nothing.
void WriteIniChoice(const char* section, int32_t value, int32_t listId, int32_t base, const char* key);

// The program's settings file: the file name of string 9168 in the per-user
// data folder (the program folder is not writable), unless set here.
const std::string& SettingsFilePath();
void SetSettingsFilePath(const std::string& path);

// ---- The registry -----------------------------------------------------------

// Reads a string value into `buffer`; `size` holds the buffer size on entry and
// the bytes stored, terminator included, on return. On failure (missing, not a
// text) or an empty value, the default. True when the stored value was used.
bool ReadRegistryString(const platform::RegistryKey& key, const char* valueName, const char* defaultText,
                        char* buffer, int* size);
void ReadRegistryDouble(const platform::RegistryKey& key, const char* valueName, double* variable, double scale);
void ReadRegistryInt(const platform::RegistryKey& key, const char* valueName, int32_t* variable);
void ReadRegistryLong(const platform::RegistryKey& key, const char* valueName, int32_t* variable);
void ReadRegistryBool(const platform::RegistryKey& key, const char* valueName, int32_t* variable);
void ReadRegistryChoice(const platform::RegistryKey& key, const char* valueName, int32_t* variable,
                        int32_t listId, int32_t base);

// Sets a text value. On failure reports "Error on RegSetValue" (through the
// failure reporter below) and returns false; callers go on.
bool WriteRegistryString(const char* text, platform::RegistryKey& key, const char* valueName);
bool WriteRegistryValue(platform::RegistryKey& key, const char* text, const char* valueName);
void WriteRegistryDouble(platform::RegistryKey& key, double value, const char* valueName);
void WriteRegistryInt(platform::RegistryKey& key, int32_t value, const char* valueName);
void WriteRegistryLong(platform::RegistryKey& key, int32_t value, const char* valueName);
void WriteRegistryBool(platform::RegistryKey& key, int32_t value, const char* valueName);
void WriteRegistryChoice(platform::RegistryKey& key, int32_t value, int32_t listId, int32_t base,
                         const char* valueName);

// ---- Word lists ---------------------------------------------------------------
// A word list is a text (a numbered string of at most 255 characters) of
// words separated by runs of commas, blanks and tabs, counted from 0 and
// compared without letter case.

// Word number index - base of the list text; empty when there is none.
void GetListWord(std::string* output, int32_t index, std::string_view listText, int32_t base);
// The same for the numbered list string `listId`.
void LoadListWord(std::string* output, int32_t index, int32_t listId, int32_t base);
// 0-based position of `word` in the numbered list, -1 when absent.
int32_t FindListWord(int32_t listId, std::string_view word);
// The same over a list text.
int32_t FindWordInList(std::string_view listText, std::string_view word);
// The numbered list string (at most 255 characters).
std::string LoadListText(int32_t listId);

// ---- Ranges and number checks -------------------------------------------------

// Range kinds: 0 min <= x <= max, 1 min <= x < max, 2 min < x <= max,
// 3 min < x < max, any other kind no range. A value of magnitude above
// 3.4028235e38, or not a number, fails every kind.
bool IsInRange(double x, double min, double max, int32_t kind);

// 1 when in range; else raises 12336 + kind (kinds 0 to 3) with the item's
// name, x as "%lg", min and max, or 12340 with the name and x for other kinds.
int32_t CheckVariableRange(int32_t item, double x, double min, double max, int32_t kind);

// Reads a number typed for an item: exactly one number and nothing after it
// (else 13280 with the item's name and the text), checked for lost digits
// (warning 15392) and against the range (as CheckVariableRange, with the text).
double ParseVariableDouble(int32_t item, const char* text, double min, double max, int32_t kind);
double ParseVariableDoubleFull(int32_t item, const char* text, double min, double max, int32_t kind);

// 1 when the digits typed in `text` are not all kept by the double `*value`
// (a value too small for single precision is raised to +-2^-125); with `warn`
// set a loss shows warning 15392 with the text and the value ("%.7g"; the Full
// variant "%.17lg").
int32_t CheckDoublePrecision(const char* text, double* value, int32_t warn);
int32_t CheckDoublePrecisionFull(const char* text, double* value, int32_t warn);

// Position of the last significant digit of the first number in `text`
// (trailing zeros and points not counted, but never before its first digit);
// -1 when the text holds no digit.
int FindLastSignificantDigit(const char* text);

// "%lg" of x, in a buffer shared by all calls.
const char* FormatDoubleText(double x);

// True when a and b differ by more than 1e-7 relatively.
bool DiffersRelatively(double a, double b);

// ---- What the codecs ask of the command language ----------------------------------

// The names the codecs' messages give items, and the report of a registry
// write that failed. The command language installs its own (the item table's
// names, user variables included; a message box); the stand-in names an item
// by its numbered string, or "<unknown>", and writes a failure to standard
// error.
class SettingsCodecReports {
 public:
  virtual ~SettingsCodecReports() = default;
  virtual std::string ItemName(int32_t item);
  virtual void WriteFailed(const char* text, const char* reason);
};
RoleSlot<SettingsCodecReports>& SettingsCodecReportsRole();
std::string ItemNameForMessage(int32_t item);

// Puts the module back to its start state (tests).
void ResetSettingsCodecs();

}  // namespace core
