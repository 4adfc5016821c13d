/*
 * Moves the user's element colours between the element table and two stores, a registry key and an
 * INI section, and lets a script statement change one element. Reading walks the table and asks
 * the store for the symbol of each element through a lookup the caller supplies, so both stores
 * share one loop. Writing empties the store first and then puts down the changed elements alone.
 * Colours are stored as words, and a word's place in the list is one above its colour number.
 */
#include "command/element_colours.h"

#include <utility>
#include <vector>

#include "command/item_values.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/settings_codecs.h"
#include "core/value_buffer.h"
#include "core/checked_files.h"
#include "lexory/ids.h"
#include "platform/registry/profile_ini.h"
#include "platform/registry/registry.h"

namespace command {

namespace {

constexpr const char* kColoursSection = "Colors";
constexpr int32_t kWordBase = -1;  // word 0 ("none") is colour -1

// The colour a stored text names: a word of the list or a number; -1 when
// it names none.
int32_t ColourOfText(const std::string& text) {
  if (text.empty()) return -1;
  // Up to three digits are the colour number itself, without kWordBase: "7" is colour 7, while the
  // word at place 7 is colour 6. The length test keeps stoi from overflowing; "1234" goes to the
  // word search.
  if (text.find_first_not_of("0123456789") == std::string::npos && text.size() < 4) return std::stoi(text);
  int32_t position = FindListWord(kElementColourWords, text);
  return position < 0 ? -1 : position + kWordBase;
}

// (symbol, colour word) of every element whose colour differs from the
// built-in table, in element order.
std::vector<std::pair<std::string, std::string>> ChangedColourWords() {
  std::vector<std::pair<std::string, std::string>> words;
  int32_t count = 0;
  // The returned array belongs to this function and is freed after the loop; a null one leaves the
  // list empty.
  ElementRecord* changed = CompareElementTable(&count);
  for (int32_t i = 0; changed != nullptr && i < count; ++i) {
    std::string word;
    LoadListWord(&word, changed[i].colour, kElementColourWords, kWordBase);
    // An element with no symbol would have no value name, and a colour with no word nothing to
    // store.
    if (!word.empty() && changed[i].symbol[0] != '\0') words.emplace_back(changed[i].symbol, word);
  }
  FreeMemory(changed);
  return words;
}

template <typename Lookup>
void ApplyStoredColours(Lookup lookup) {
  bool any = false;
  for (int32_t element = 0; element < kElementCount; ++element) {
    const ElementRecord* row = GetElementRecord(element);
    if (row == nullptr || row->symbol[0] == '\0') continue;
    std::string text;
    if (!lookup(row->symbol, &text)) continue;
    any |= SetElementColour(element, ColourOfText(text));
  }
  // One redraw after the loop serves all the changed elements.
  if (any) RequestScriptRedraw();
}

// color-element n word: element n (0-103) takes the word's colour.
void ColorElementCommand(int32_t item, ValueBuffer* arguments) {
  std::string name = GetItemName(item);
  int32_t element = 0;
  if (!ReadValueLong(arguments, &element)) RaiseError(kErrCompileInteger, 1, name.c_str());
  if (element < 0) RaiseError(kErrIntegerBelowMinimum, name.c_str(), element, 0);
  if (element >= kElementCount) RaiseError(kErrIntegerAboveMaximum, name.c_str(), element, kElementCount - 1);
  SkipArgumentSeparator(arguments);
  int32_t word = ReadEnumArgument(arguments, item, kElementColourWords);
  // Word 1 becomes colour 0; word 0 becomes -1 and is refused below.
  int32_t colour = word + kWordBase;
  if (colour < 0) RaiseError(kErrElementColourNone, name.c_str());
  if (!SetElementColour(element, colour))
    RaiseError(kErrIntegerAboveMaximum, name.c_str(), word, kLastElementColour - kWordBase);
  RequestScriptRedraw();
}

}  // namespace

void ReadElementColours(const platform::RegistryKey& key) {
  ApplyStoredColours([&key](const char* symbol, std::string* text) { return key.QueryString(symbol, text); });
}

void WriteElementColours(platform::RegistryKey& key) {
  std::vector<platform::RegistryValue> old;
  // Old values have to go: an element back at its built-in colour is not written again, and its
  // old value would colour it at the next read.
  if (key.ListValues(&old))
    for (const platform::RegistryValue& value : old) key.DeleteValue(value.name);
  for (const auto& [symbol, word] : ChangedColourWords()) WriteRegistryString(word.c_str(), key, symbol.c_str());
}

void ReadElementColoursFromIni(const std::string& iniPath) {
  const platform::ProfileSection entries(iniPath, kColoursSection);
  ApplyStoredColours([&entries](const char* symbol, std::string* text) { return entries.Read(symbol, text); });
}

void WriteElementColoursToIni(const std::string& iniPath) {
  std::string error;
  if (!platform::DeleteProfileSection(iniPath, kColoursSection, &error))
    RaiseError(kStartupFileErrorIds.create, iniPath.c_str());
  for (const auto& [symbol, word] : ChangedColourWords())
    if (!platform::WriteProfileString(iniPath, kColoursSection, symbol, word, &error))
      RaiseError(kStartupFileErrorIds.create, iniPath.c_str());
}

void RegisterElementColourCommand() {
  // The kinds stand in the order in which ColorElementCommand reads its arguments.
  BindRecordArgCommand(kItemColorElement, ColorElementCommand,
                       {kElementInteger, kElementEnum, kElementColourWords, 0});
}

}  // namespace command
