/*
 * Converts settings between stored text and typed variables, for an INI-style settings file and
 * for the registry, and checks numbers given as text for command-language items. Both stores share
 * one path: a reader fetches the text into a fixed buffer and an Apply function parses it and
 * assigns the variable, so the caller must put the default there beforehand. Text that does not
 * parse is collected in the module state until TakeRefusedStoredValues hands it over. Item values
 * go the stricter way through ParseDouble, which raises an error instead of keeping the old value.
 * Choices are stored as words and translated through numbered word lists, with a caller-given base
 * for the first word.
 */
#include "core/settings_codecs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/built_word_lists.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "platform/files/program_folders.h"
#include "platform/registry/profile_ini.h"
#include "platform/registry/registry.h"
#include "lexory/ids.h"

namespace core {

namespace {

// Largest finite single-precision magnitude, rounded in its last digit. IsInRange applies it to
// doubles, so values that would overflow a float are turned down even where the item's own limits
// are wider.
constexpr double kLargestSingle = 3.4028235e38;
constexpr int kListTextSize = 256;
constexpr int kItemNameSize = 128;

// The module's state.
struct SettingsCodecsData {
  // Empty means not determined yet: SettingsFilePath then builds the default path and keeps it
  // here.
  std::string settingsFile;
  // Backs the pointer that FormatDoubleText returns, so it has to outlive the call.
  char doubleText[64] = {};
  std::vector<std::string> refused;  // "Name = "text"" of stored values refused
};

// The function-local static is built on first use, so the codecs also work when called during
// another module's static initialisation.
SettingsCodecsData& SettingsCodecsState() {
  static SettingsCodecsData state;
  return state;
}

// Folds ASCII letters only and ignores the locale, so stored words compare the same on every
// system; other bytes must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsListSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

// Calls `visit` with each word and its position until it answers true;
// returns the position of that word or -1.
template <typename Visit>
int32_t ForEachListWord(std::string_view list, Visit visit) {
  // A run of separators counts as one, so there are no empty words and positions stay dense: in
  // "Red,  Green" the word Green has position 1. It also means that a list word cannot contain a
  // blank. The views passed to `visit` point into `list` and live no longer than it does.
  int32_t position = 0;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsListSeparator(list[i])) ++i;
    if (i >= list.size()) break;
    size_t start = i;
    while (i < list.size() && !IsListSeparator(list[i])) ++i;
    if (visit(list.substr(start, i - start), position)) return position;
    ++position;
  }
  return -1;
}

// atoi and atol without their undefined overflow: saturates to 32 bits.
int32_t TextToInt32(const char* text) {
  errno = 0;
  // strtoll itself stops at the 64-bit limits, so longer digit strings still end in the clamps
  // below: "3000000000" gives 2147483647.
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The boolean words of stored settings (not the command-language lists).
bool ParseStoredBool(const char* text, int32_t* out) {
  // Compared without regard to case, so the "Yes" and "No" that the bool writers store are read
  // back here.
  static const char* const yes[] = {"1", "yes", "y", "true", "t"};
  static const char* const no[] = {"0", "no", "n", "false", "f"};
  for (const char* w : yes)
    if (EqualNoCase(text, w)) return (*out = 1), true;
  for (const char* w : no)
    if (EqualNoCase(text, w)) return (*out = 0), true;
  return false;
}

// The shared step of every typed reader: a stored, non-empty text updates the
// variable by its type; a missing or empty one leaves it exactly as it was.
// A stored text its setting cannot take ("abc" for a number, "nan", "inf",
// "maybe" for a yes/no) leaves the variable as it was and is kept for the
// report the settings reader gives once it has read everything.
void Refuse(const char* name, const char* text) {
  // The text is cut to 40 characters to keep the report readable. An entry looks like: Width =
  // "abc".
  SettingsCodecsState().refused.push_back(std::string(name ? name : "") + " = \"" + std::string(text).substr(0, 40) + "\"");
}

// The whole text is one number (blanks after it allowed).
bool ParseWholeDouble(const char* text, double* out) {
  char* end = nullptr;
  // strtod also accepts "nan" and "inf" and turns "1e999" into infinity; the finite test below
  // rejects all three.
  const double v = std::strtod(text, &end);
  if (end == text) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Checks the form only, not the size: "2.5" fails at the point, while "99999999999" passes and is
// later clamped by TextToInt32.
bool IsWholeInteger(const char* text) {
  char* end = nullptr;
  errno = 0;
  (void)std::strtoll(text, &end, 10);
  if (end == text) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0';
}

void ApplyDouble(const char* name, const char* text, double* variable, double scale) {
  if (!*text) return;
  double v = 0;
  // The product is tested as well, because a finite text can overflow through the scale: "1e308"
  // with scale 100 is refused rather than stored as infinity.
  if (!ParseWholeDouble(text, &v) || !std::isfinite(v * scale)) return Refuse(name, text);
  *variable = v * scale;
}
void ApplyInt(const char* name, const char* text, int32_t* variable) {
  if (!*text) return;
  if (!IsWholeInteger(text)) return Refuse(name, text);
  *variable = TextToInt32(text);
}
void ApplyBool(const char* name, const char* text, int32_t* variable) {
  // Stays uninitialised until ParseStoredBool succeeds, so it must not be read on the refusal
  // path.
  int32_t v;
  if (!*text) return;
  if (!ParseStoredBool(text, &v)) return Refuse(name, text);
  *variable = v;
}
void ApplyChoice(const char* name, const char* text, int32_t* variable, int32_t listId, int32_t base) {
  if (!*text) return;
  // A leading digit means the stored number is the value itself and `base` is not added. With base
  // 1, the text "2" and the second word of the list both give 2. A text such as "-1" does not
  // start with a digit and is looked up as a word.
  if (IsDigit(text[0])) {
    if (!IsWholeInteger(text)) return Refuse(name, text);
    *variable = TextToInt32(text);
    return;
  }
  int32_t position = FindListWord(listId, text);
  if (position < 0) return Refuse(name, text);
  *variable = position + base;
}

void CopyCut(std::string_view text, char* buffer, int size) {
  // With no room even for the terminator the buffer stays untouched. Otherwise the result is
  // always terminated: "abcdef" into size 4 becomes "abc".
  if (size <= 0) return;
  size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
  // The guard keeps memcpy away from an empty view, whose data pointer may be null.
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Reads a stored text into a settings buffer; empty when missing.
void ReadIniText(const char* section, const char* key, const char* file, char (&text)[kSettingsTextSize]) {
  ReadIniString(section, key, "", text, kSettingsTextSize, file);
}

void ReadRegistryText(const platform::RegistryKey& key, const char* valueName, char (&text)[kSettingsTextSize]) {
  // ReadRegistryString wants the capacity here and overwrites it with the used size, which is not
  // needed. A closed key or missing value leaves `text` empty, which the Apply functions take as
  // "keep the variable".
  int size = kSettingsTextSize;
  ReadRegistryString(key, valueName, "", text, &size);
}

std::string FormatWith(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

int32_t CheckPrecision(const char* text, double* value, int32_t warn, const char* valueFormat) {
  // 2 to the power -125, about 2.35e-38. Zero is exempt from the test below because it is
  // represented exactly.
  const double tiny = std::ldexp(1.0, -125);
  int32_t lost = 0;
  if (*value != 0.0 && std::fabs(*value) < tiny) {
    // Below what single precision keeps: use the smallest value it does keep.
    *value = std::copysign(tiny, *value);
    lost = 1;
  } else {
    // Tests by experiment whether the last significant digit still matters. "0.25" becomes "0.26",
    // a different double, so nothing is lost. In "0.12345678901234567891" the changed last digit
    // gives the same double, so digits were lost.
    double first = std::strtod(text, nullptr);
    std::string changed(text);
    int last = FindLastSignificantDigit(changed.c_str());
    // Text without digits, such as "inf", has nothing to test; `*value` stays as the caller passed
    // it and the range check deals with it.
    if (last < 0) return 0;
    char& digit = changed[static_cast<size_t>(last)];
    // A 9 steps down instead of up, so the change never carries and the text keeps its length.
    digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
    double second = std::strtod(changed.c_str(), nullptr);
    *value = first;
    // When changing the last typed digit changes the double, every typed digit counts.
    if (first != second) return 0;
    lost = 1;
  }
  if (warn) ShowWarning(kDigitsLost, text, FormatWith(valueFormat, *value).c_str());
  return lost;
}

[[noreturn]] void RaiseRange(int32_t item, const char* valueText, double min, double max, int32_t kind) {
  // Copied into a local string because the error call takes a plain character pointer.
  std::string name = ItemNameForMessage(item);
  // Kinds 0 to 3 select consecutive messages that quote both limits. With other kinds IsInRange
  // can fail only on the single-precision limit, so the message below names no limits. Both calls
  // must not return, as the function is declared noreturn.
  if (kind >= 0 && kind <= 3) RaiseError(kRangeErrorBase + kind, name.c_str(), valueText, min, max);
  RaiseError(kBeyondSinglePrecision, name.c_str(), valueText);
}

double ParseDouble(int32_t item, const char* text, double min, double max, int32_t kind, bool full) {
  if (!text) text = "";
  // Exactly one number and nothing after it but blanks.
  char* end = nullptr;
  double value = std::strtod(text, &end);
  bool ok = end != text;
  for (const char* p = end; ok && *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) ok = false;
  if (!ok) RaiseError(kNotANumber, ItemNameForMessage(item).c_str(), text);
  // Runs before the range test because it may replace the value: "1e-40" becomes about 2.35e-38,
  // and that is what is tested and returned. A digit warning can therefore appear before a range
  // error.
  if (full) CheckDoublePrecisionFull(text, &value, 1);
  else CheckDoublePrecision(text, &value, 1);
  // Also stops "inf" and "nan", which strtod accepts as numbers above.
  if (!IsInRange(value, min, max, kind)) RaiseRange(item, text, min, max, kind);
  return value;
}

}  // namespace

// ---- The settings file ------------------------------------------------------------

int ReadIniString(const char* section, const char* key, const char* defaultText, char* buffer, int size,
                  const char* file) {
  if (!buffer || size <= 0) return 0;
  // The platform call gets an empty default and the real one is applied below, so a key that is
  // present but empty gets the default too.
  uint32_t n = platform::GetPrivateProfileString(section, key, "", buffer, static_cast<uint32_t>(size), file);
  if (n == 0 && defaultText && *defaultText) {
    CopyCut(defaultText, buffer, size);
    return static_cast<int>(std::strlen(buffer));
  }
  return static_cast<int>(n);
}

// `variable` must already hold its default, since a missing, empty or refused text leaves it
// alone. The stored text is multiplied by `scale`: "2.5" with scale 10 gives 25.
void ReadIniDouble(const char* section, const char* key, double* variable, double scale, const char* file) {
  char text[kSettingsTextSize];
  ReadIniText(section, key, file, text);
  ApplyDouble(key, text, variable, scale);
}

void ReadIniInt(const char* section, const char* key, int32_t* variable, const char* file) {
  char text[kSettingsTextSize];
  ReadIniText(section, key, file, text);
  ApplyInt(key, text, variable);
}

void ReadIniLong(const char* section, const char* key, int32_t* variable, const char* file) {
  ReadIniInt(section, key, variable, file);
}

void ReadIniBool(const char* section, const char* key, int32_t* variable, const char* file) {
  char text[kSettingsTextSize];
  ReadIniText(section, key, file, text);
  ApplyBool(key, text, variable);
}

void ReadIniChoice(const char* section, const char* key, int32_t* variable, int32_t listId, int32_t base,
                   const char* file) {
  char text[kSettingsTextSize];
  ReadIniText(section, key, file, text);
  ApplyChoice(key, text, variable, listId, base);
}

void NoteRefusedStoredValue(const char* name, const char* text) { Refuse(name, text ? text : ""); }

std::vector<std::string> TakeRefusedStoredValues() {
  std::vector<std::string> refused;
  // Swapping empties the shared list, so a refusal is handed over once and a second call returns
  // only what was refused since.
  refused.swap(SettingsCodecsState().refused);
  return refused;
}

const std::string& SettingsFilePath() {
  SettingsCodecsData& s = SettingsCodecsState();
  if (s.settingsFile.empty()) {
    // If the name cannot be loaded the path stays empty and the lookup is tried again on the next
    // call; WriteIniString returns false meanwhile.
    std::string name = LoadNumberedString(kSettingsFileNameId);
    if (!name.empty()) s.settingsFile = platform::UserDataFolder() + "/" + name;
  }
  return s.settingsFile;
}

// An empty path brings back the default, which SettingsFilePath builds at its next call.
void SetSettingsFilePath(const std::string& path) { SettingsCodecsState().settingsFile = path; }

// The parameter order is key, text, section, while WriteIniValue takes section, text, key. All
// three are character pointers, so the compiler does not notice a swap.
bool WriteIniString(const char* key, const char* text, const char* section) {
  const std::string& file = SettingsFilePath();
  if (file.empty() || !section || !key) return false;
  return platform::WritePrivateProfileString(section, key, text, file.c_str());
}

bool WriteIniValue(const char* section, const char* text, const char* key) {
  return WriteIniString(key, text, section);
}

void WriteIniDouble(const char* section, double value, const char* key) {
  // Keeps seven significant digits, about what single precision holds: 0.123456789 is stored as
  // 0.1234568. No scale is applied here, so a caller that reads with a scale has to divide by it
  // before writing.
  WriteIniString(key, FormatWith("%.7g", value).c_str(), section);
}

void WriteIniInt(const char* section, int32_t value, const char* key) {
  WriteIniString(key, std::to_string(value).c_str(), section);
}

void WriteIniLong(const char* section, int32_t value, const char* key) { WriteIniInt(section, value, key); }

void WriteIniBool(const char* section, int32_t value, const char* key) {
  WriteIniString(key, value ? "Yes" : "No", section);
}

void WriteIniChoice(const char* section, int32_t value, int32_t listId, int32_t base, const char* key) {
  std::string word;
  LoadListWord(&word, value, listId, base);
  // An index outside the list gives an empty word; nothing is written then and the earlier entry
  // stays in the file.
  if (!word.empty()) WriteIniString(key, word.c_str(), section);
}

// ---- The registry ---------------------------------------------------------------

bool ReadRegistryString(const platform::RegistryKey& key, const char* valueName, const char* defaultText,
                        char* buffer, int* size) {
  if (!buffer || !size || *size <= 0) return false;
  std::string text;
  // An empty stored value counts as missing, so the default is copied and the answer is false.
  bool used = key.IsOpen() && key.QueryString(valueName ? valueName : "", &text) && !text.empty();
  CopyCut(used ? std::string_view(text) : std::string_view(defaultText ? defaultText : ""), buffer, *size);
  *size = static_cast<int>(std::strlen(buffer)) + 1;
  return used;
}

void ReadRegistryDouble(const platform::RegistryKey& key, const char* valueName, double* variable, double scale) {
  char text[kSettingsTextSize];
  ReadRegistryText(key, valueName, text);
  ApplyDouble(valueName, text, variable, scale);
}

void ReadRegistryInt(const platform::RegistryKey& key, const char* valueName, int32_t* variable) {
  char text[kSettingsTextSize];
  ReadRegistryText(key, valueName, text);
  ApplyInt(valueName, text, variable);
}

void ReadRegistryLong(const platform::RegistryKey& key, const char* valueName, int32_t* variable) {
  ReadRegistryInt(key, valueName, variable);
}

void ReadRegistryBool(const platform::RegistryKey& key, const char* valueName, int32_t* variable) {
  char text[kSettingsTextSize];
  ReadRegistryText(key, valueName, text);
  ApplyBool(valueName, text, variable);
}

void ReadRegistryChoice(const platform::RegistryKey& key, const char* valueName, int32_t* variable,
                        int32_t listId, int32_t base) {
  char text[kSettingsTextSize];
  ReadRegistryText(key, valueName, text);
  ApplyChoice(valueName, text, variable, listId, base);
}

bool WriteRegistryString(const char* text, platform::RegistryKey& key, const char* valueName) {
  std::string reason;
  // The typed registry writers ignore the result, so for them the report below is the only sign of
  // a failed write.
  if (key.SetString(valueName ? valueName : "", text ? text : "", &reason)) return true;
  SettingsCodecReportsRole()->WriteFailed("Error on RegSetValue", reason.c_str());
  return false;
}

bool WriteRegistryValue(platform::RegistryKey& key, const char* text, const char* valueName) {
  return WriteRegistryString(text, key, valueName);
}

void WriteRegistryDouble(platform::RegistryKey& key, double value, const char* valueName) {
  WriteRegistryString(FormatWith("%.7g", value).c_str(), key, valueName);
}

void WriteRegistryInt(platform::RegistryKey& key, int32_t value, const char* valueName) {
  WriteRegistryString(std::to_string(value).c_str(), key, valueName);
}

void WriteRegistryLong(platform::RegistryKey& key, int32_t value, const char* valueName) {
  WriteRegistryInt(key, value, valueName);
}

void WriteRegistryBool(platform::RegistryKey& key, int32_t value, const char* valueName) {
  WriteRegistryString(value ? "Yes" : "No", key, valueName);
}

void WriteRegistryChoice(platform::RegistryKey& key, int32_t value, int32_t listId, int32_t base,
                         const char* valueName) {
  std::string word;
  LoadListWord(&word, value, listId, base);
  // As in WriteIniChoice, an index without a word leaves the stored value alone.
  if (!word.empty()) WriteRegistryString(word.c_str(), key, valueName);
}

// ---- Word lists -------------------------------------------------------------------

void GetListWord(std::string* output, int32_t index, std::string_view listText, int32_t base) {
  // Clearing first makes an empty output the sign for "no such word". For the same reason
  // `listText` must not be a view of `output`.
  output->clear();
  // Computed in 64 bits so that an extreme index minus the base cannot overflow. Index 3 with base
  // 1 wants position 2, the third word.
  int64_t wanted = static_cast<int64_t>(index) - base;
  if (wanted < 0) return;
  ForEachListWord(listText, [&](std::string_view word, int32_t position) {
    if (position != wanted) return false;
    output->assign(word);
    return true;
  });
}

std::string LoadListText(int32_t listId) {
  char text[kListTextSize];
  if (listId <= 0) return std::string();
  // A built list takes precedence over the numbered string of the same id, and is not bound by the
  // buffer size below.
  if (std::string built; BuiltWordListsRole()->ListText(listId, &built)) return built;
  LoadNumberedString(static_cast<uint32_t>(listId), text, kListTextSize);
  return text;
}

void LoadListWord(std::string* output, int32_t index, int32_t listId, int32_t base) {
  // The temporary list text lives until the call ends, and GetListWord copies the word out of it
  // before that.
  GetListWord(output, index, LoadListText(listId), base);
}

// Answers the position counted from 0, or -1; adding the list's base is left to the caller, as
// ApplyChoice does.
int32_t FindWordInList(std::string_view listText, std::string_view word) {
  return ForEachListWord(listText, [&](std::string_view w, int32_t) { return EqualNoCase(w, word); });
}

int32_t FindListWord(int32_t listId, std::string_view word) { return FindWordInList(LoadListText(listId), word); }

// ---- Ranges and number checks ---------------------------------------------------------

bool IsInRange(double x, double min, double max, int32_t kind) {
  // Written so that a NaN fails too.
  if (!(std::fabs(x) <= kLargestSingle)) return false;
  switch (kind) {
    case 0: return min <= x && x <= max;
    case 1: return min <= x && x < max;
    case 2: return min < x && x <= max;
    case 3: return min < x && x < max;
    default: return true;
  }
}

int32_t CheckVariableRange(int32_t item, double x, double min, double max, int32_t kind) {
  // No return follows the failure path because RaiseRange does not come back.
  if (IsInRange(x, min, max, kind)) return 1;
  RaiseRange(item, FormatWith("%g", x).c_str(), min, max, kind);
}

double ParseVariableDouble(int32_t item, const char* text, double min, double max, int32_t kind) {
  return ParseDouble(item, text, min, max, kind, false);
}

double ParseVariableDoubleFull(int32_t item, const char* text, double min, double max, int32_t kind) {
  return ParseDouble(item, text, min, max, kind, true);
}

// Applies the same test as the full variant; the two differ in how many digits of the kept value
// the warning shows, 7 here and 17 there.
int32_t CheckDoublePrecision(const char* text, double* value, int32_t warn) {
  return CheckPrecision(text ? text : "", value, warn, "%.7g");
}

int32_t CheckDoublePrecisionFull(const char* text, double* value, int32_t warn) {
  return CheckPrecision(text ? text : "", value, warn, "%.17g");
}

// Looks at the first run of digits and points, so an exponent is left out. Trailing zeros and
// points are skipped: "1.50" gives index 2, the 5, and "100" gives index 0. The search stops at
// the first digit, so "0" still gives 0; text without a digit gives -1.
int FindLastSignificantDigit(const char* text) {
  if (!text) return -1;
  int first = 0;
  while (text[first] && !IsDigit(text[first])) ++first;
  if (!text[first]) return -1;
  int end = first;
  while (IsDigit(text[end]) || text[end] == '.') ++end;
  int last = end - 1;
  while (last > first && (text[last] == '0' || text[last] == '.')) --last;
  return last;
}

// Each call overwrites the same buffer, so copy the text before formatting a second number; two
// calls within one print statement would show the same text.
const char* FormatDoubleText(double x) {
  char* buffer = SettingsCodecsState().doubleText;
  std::snprintf(buffer, sizeof SettingsCodecsState().doubleText, "%g", x);
  return buffer;
}

bool DiffersRelatively(double a, double b) {
  if (a == b) return false;
  double difference;
  // The difference is measured against `a`: 1 and 1.00000005 differ by 5e-8 and count as equal.
  // When one side is zero there is nothing to divide by, so the size of the other is held against
  // the same 1e-7 as an absolute limit.
  if (a != 0.0 && b != 0.0) difference = std::fabs((a - b) / a);
  else if (b == 0.0) difference = std::fabs(a);
  else difference = std::fabs(b);
  return difference > 1e-7;
}

// ---- What the codecs ask of the command language ----------------------------------

std::string SettingsCodecReports::ItemName(int32_t item) {
  char name[kItemNameSize];
  // An id of 0 or below is caught before the cast to unsigned, which would turn a negative one
  // into a huge string number.
  if (item <= 0 || LoadNumberedString(static_cast<uint32_t>(item), name, kItemNameSize) == 0) return "<unknown>";
  return name;
}

void SettingsCodecReports::WriteFailed(const char* text, const char* reason) {
  std::fprintf(stderr, "%s: %s\n", text, reason ? reason : "");
}

std::string ItemNameForMessage(int32_t item) { return SettingsCodecReportsRole()->ItemName(item); }

void ResetSettingsCodecs() {
  SettingsCodecsData& s = SettingsCodecsState();
  // With the path emptied, the next SettingsFilePath call works out the default again, dropping a
  // path set by SetSettingsFilePath.
  s.settingsFile.clear();
  s.doubleText[0] = '\0';
}

}  // namespace core
