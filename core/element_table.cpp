/*
 * Keeps the current element table, the default element and the atom-name preference in one shared
 * state, and answers lookups from it. Rows are scanned from numbered strings into a fresh memory
 * block, which becomes current only when it is installed; the previous block is freed at that
 * moment, so row pointers and symbols handed out earlier do not survive a reload. Lookups by
 * symbol or atom name search the installed rows, while the texts for the properties dialog come
 * from the separate compiled data and work without a table.
 */
#include "core/element_table.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/error_frames.h"
#include "core/item_changes.h"
#include "core/memory_blocks.h"
#include "core/string_library.h"
#include "core/view_requests.h"
#include "platform/files/program_folders.h"
#include "lexory/ids.h"

namespace core {

namespace {

// A new workbench draws carbon until the settings say otherwise.
constexpr int32_t kInitialDefaultElement = 6;
// Variable, factory value, writable.

struct ElementTableData {
  // Owned here: installing another table or resetting frees this block. It is null until the first
  // install.
  ElementRecord* table = nullptr;  // ElementTable
  int32_t defaultElement = kInitialDefaultElement;  // DefaultElement
  bool noTwoLetterFirst = false;
};

ElementTableData& ElementTableState() {
  static ElementTableData state;
  return state;
}

bool SymbolEquals(const char* a, const char* b, bool ignoreCase) {
  if (!ignoreCase) return std::strcmp(a, b) == 0;
  // Both terminators must be reached together, so "C" does not equal "Cl": the end of the first
  // meets the letter l.
  for (;; ++a, ++b) {
    int ca = std::toupper(static_cast<unsigned char>(*a));
    int cb = std::toupper(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Going through the symbol search means that the letters D and T also give hydrogen here.
int32_t FindOneCharacter(char c, bool ignoreCase) {
  char text[2] = {c, '\0'};
  return FindElementBySymbol(text, ignoreCase);
}

}  // namespace

// The numbers are scanned into plain ints and narrowed afterwards, because the scan format writes
// whole ints and the row holds some of them in single bytes.
int ParseElementText(const char* text, ElementRecord* row) {
  std::memset(row, 0, sizeof *row);
  int maxValence = 0, bank = 0, red = 0, green = 0, blue = 0, normal = 0, electrons = 0;
  double mass = 0, radius = 0, bondRadius = 0;
  int read = std::sscanf(text, kElementRowFormat, &maxValence, &bank, &red, &green, &blue, &mass, &radius,
                         &bondRadius, &normal, &electrons, row->symbol, row->name);
  // An empty text makes sscanf return EOF, which is negative; callers get it as 0 fields read.
  if (read < 0) read = 0;
  row->maxValence = static_cast<int8_t>(maxValence);
  // Each colour part counts as on from 128 upwards. Bank 0 with 255, 128, 0 gives 4 + 2 = 6, and
  // the same colour in bank 1 gives 22.
  row->colour = bank * 16 + (red >= 128 ? 4 : 0) + (green >= 128 ? 2 : 0) + (blue >= 128 ? 1 : 0);
  row->mass = mass;
  row->radius = radius;
  row->covalentRadius = bondRadius;
  row->normalValence = static_cast<uint8_t>(normal);
  row->valenceElectrons = static_cast<uint8_t>(electrons);
  row->reserved = 0;
  return read;
}

void ParseElementRecord(uint32_t stringNumber, ElementRecord* row) {
  char text[256];
  LoadNumberedString(stringNumber, text, sizeof text);
  ParseElementText(text, row);
}

ElementRecord* BuildElementTable(bool registerVariable) {
  auto* table = static_cast<ElementRecord*>(AllocateMemory(sizeof(ElementRecord) * kElementCount));
  if (table == nullptr) return nullptr;  // out of memory with its error id 0
  // The string number follows the element index, so carbon, element 6, is read from string 22.
  for (int32_t i = 0; i < kElementCount; ++i) ParseElementRecord(kFirstElementString + i, &table[i]);
  (void)registerVariable;  // the command language registers default-element itself
  return table;
}

void InstallElementTable(ElementRecord* table) {
  ElementTableData& s = ElementTableState();
  // Installing the current table again must do nothing; going on would free the block and then
  // keep a pointer to it.
  if (table == s.table) return;
  FreeMemory(s.table);
  s.table = table;
}

// The new table is built before the old one is given up, so a failed allocation leaves the old one
// in use. Colours set by SetElementColour are replaced by those of the strings.
void ReloadElementTable() {
  ElementRecord* fresh = BuildElementTable(false);
  if (fresh == nullptr) return;
  InstallElementTable(fresh);
  ViewRequestsRole()->RequestRedraw();
}

// If only elements 1 and 6 differ, their current rows land in places 0 and 1 and the count is 2.
// The rows after the count are leftovers of the fresh table and carry no result. Without a current
// table the count is 0.
ElementRecord* CompareElementTable(int32_t* count) {
  ElementRecord* fresh = BuildElementTable(false);
  int32_t changed = 0;
  const ElementRecord* current = ElementTableState().table;
  if (fresh != nullptr && current != nullptr) {
    // Rows are compacted in index order; a changed row is never written past
    // the row it is compared with, so the fresh rows still unread stay intact.
    for (int32_t i = 0; i < kElementCount; ++i)
      if (fresh[i].colour != current[i].colour) fresh[changed++] = current[i];
  }
  if (count != nullptr) *count = changed;
  return fresh;
}

const ElementRecord* GetElementTable() { return ElementTableState().table; }

// Changes the installed row in place and neither redraws nor announces; that is left to the
// caller.
bool SetElementColour(int32_t index, int32_t colour) {
  if (ElementTableState().table == nullptr || index < 0 || index >= kElementCount) return false;
  if (colour < 0 || colour > kLastElementColour) return false;
  ElementTableState().table[index].colour = colour;
  return true;
}

const ElementRecord* GetElementRecord(int32_t index) {
  if (ElementTableState().table == nullptr || index < 0 || index >= kElementCount) return nullptr;
  return &ElementTableState().table[index];
}

int32_t FindElementBySymbol(const char* symbol, bool ignoreCase) {
  if (symbol == nullptr) return -1;
  if (const ElementRecord* table = ElementTableState().table) {
    for (int32_t i = 0; i < kElementCount; ++i)
      if (SymbolEquals(table[i].symbol, symbol, ignoreCase)) return i;
  }
  // Deuterium and tritium are hydrogen to the workbench.
  if (SymbolEquals(symbol, "D", ignoreCase) || SymbolEquals(symbol, "T", ignoreCase)) return 1;
  return -1;
}

// The upper bound is tested first because GetElementRecord gives null on both sides of the range,
// and the two sides have different texts here.
const char* GetElementSymbol(int32_t index) {
  if (index >= kElementCount) return "**";
  const ElementRecord* row = GetElementRecord(index);
  return row != nullptr ? row->symbol : "";
}

double GetElementRadius(int32_t index) {
  const ElementRecord* row = GetElementRecord(index);
  return row != nullptr ? row->radius : 0.0;
}

// Works through ordered rules on the first two characters, and the first match wins. A name
// shorter than four characters is padded with terminators, and a null name behaves like an empty
// one.
int32_t ElementFromAtomName(const char* name) {
  char n[5] = {};
  for (int i = 0; i < 4 && name != nullptr && name[i] != '\0'; ++i) n[i] = name[i];
  // 1. Unknown atoms.
  if (std::strcmp(n, " UNK") == 0) return 0;
  // 2. The first two characters decide from here on.
  char two[3] = {n[0], n[1], '\0'};
  // These two prefixes are settled before the symbol search, which could otherwise take them for
  // actinium and polonium.
  if (SymbolEquals(two, "AC", true)) return 6;
  if (SymbolEquals(two, "PO", true)) return 8;
  // 3. A two-letter symbol written as in the file's element column.
  two[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(two[0])));
  two[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(two[1])));
  if (IsLetter(two[0]) && IsLetter(two[1])) {
    // The case was just normalised to a capital and a small letter, so "CL" is searched as "Cl"
    // and an exact comparison is enough.
    int32_t found = FindElementBySymbol(two, false);
    if (found >= 0) return found;
  }
  // 4. The first character alone, when the user prefers it.
  two[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(two[1])));
  if (ElementTableState().noTwoLetterFirst) {
    int32_t found = FindOneCharacter(two[0], true);
    if (found >= 0) return found;
  }
  // 5. A name that begins with a blank or a digit carries its element second.
  if (IsLetter(two[1])) {
    // For "1HB " the second character H is looked up and gives hydrogen; " CA " gives carbon in
    // the same way.
    int32_t found = FindOneCharacter(two[1], false);
    if (found >= 0) return found;
  }
  // 6. Deuterium named after a digit or blank.
  if ((std::isdigit(static_cast<unsigned char>(two[0])) || two[0] == ' ') && two[1] == 'D') return 1;
  // 7. The first character alone.
  int32_t found = FindOneCharacter(two[0], true);
  return found >= 0 ? found : 0;
}

int32_t GetDefaultElement() { return ElementTableState().defaultElement; }

void SetDefaultElement(int32_t index) {
  ElementTableData& s = ElementTableState();
  if (index < 0 || index >= kElementCount) {
    std::string path = platform::ProgramFolder() + "/" + LoadNumberedString(kSettingsFileNameId);
    RaiseError(kErrDefaultElementRange, path.c_str(), static_cast<int>(index), 0, kElementCount - 1);
  }
  // Setting the value already held stops here, so listeners hear only of real changes.
  if (index == s.defaultElement) return;
  s.defaultElement = index;
  // The value is stored first, so that a listener reading it back during the announcement gets the
  // new element.
  AnnounceItemChange(kItemDefaultElement);
}

// Carbon, element 6, goes to the dialog as command 22. When the dialog accepts it, nothing is
// stored here.
void DefaultElementCallback(int32_t value) {
  // The open element dialog takes the element as a click on its button.
  if (ElementDialogRole()->SendCommand(value + 16)) return;
  SetDefaultElement(value);
}

// The address stays valid through ResetElementTable, which assigns to the same static object. A
// write through it bypasses the range check and the announcement of SetDefaultElement.
int32_t* GetDefaultElementStorage() { return &ElementTableState().defaultElement; }
bool GetNoTwoLetterFirst() { return ElementTableState().noTwoLetterFirst; }
void SetNoTwoLetterFirst(bool on) { ElementTableState().noTwoLetterFirst = on; }
bool* GetNoTwoLetterFirstStorage() { return &ElementTableState().noTwoLetterFirst; }

void ResetElementTable() {
  ElementTableData& s = ElementTableState();
  // The block is freed before the assignment below overwrites the pointer to it.
  FreeMemory(s.table);
  s = ElementTableData{};
}

const ElementDataRecord* GetElementDataRow(int32_t element) {
  // The lone pair (the default element may be 0) has no physical data.
  if (element < 1 || element > kElementCount - 1) return nullptr;
  // The data has no row for element 0, so carbon, element 6, is at index 5.
  return &ElementDataTable[element - 1];
}

std::vector<std::pair<int32_t, std::string>> FormatElementProperties(int32_t element) {
  std::vector<std::pair<int32_t, std::string>> fields;
  const ElementDataRecord* row = GetElementDataRow(element);
  if (row == nullptr) return fields;
  auto number = [](const char* format, auto value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  // A value that is not present becomes "n/a" without its unit, because the unit is part of the
  // format.
  auto value = [&](ElementDataField field, const char* format) {
    const ElementValue& v = row->values[field];
    return v.present ? number(format, v.value) : std::string("n/a");
  };
  char weightFormat[16];
  // Builds a format from the row's own number of decimals: 3 gives "%4.3f", so 12.011 keeps all
  // its digits. The doubled percent sign leaves one for the second formatting.
  std::snprintf(weightFormat, sizeof weightFormat, "%%4.%df", static_cast<int>(row->weightDecimals));
  fields.emplace_back(4096, number("%d", static_cast<int>(row->atomicNumber)));
  fields.emplace_back(4116, row->symbol);
  fields.emplace_back(4115, row->name);
  fields.emplace_back(4097, number(weightFormat, row->atomicWeight));
  fields.emplace_back(4102, value(kElectronegativity, "%2.2f"));
  fields.emplace_back(4099, row->configuration);
  fields.emplace_back(4108, value(kAtomicRadius, "%2.2f \u00C5"));
  fields.emplace_back(4103, value(kIonization1, "%3.3f V"));
  fields.emplace_back(4104, value(kIonization2, "%3.3f V"));
  fields.emplace_back(4105, value(kIonization3, "%3.3f V"));
  fields.emplace_back(4100, value(kMeltingPoint, "%.2f \u00B0C"));
  fields.emplace_back(4101, value(kBoilingPoint, "%.2f \u00B0C"));
  fields.emplace_back(4114, value(kHeatOfFusion, "%4.2f kJ/mol"));
  fields.emplace_back(4113, value(kHeatOfVaporization, "%4.2f kJ/mol"));
  fields.emplace_back(4111, value(kDensity, "%2.2f g/cm\u00B3"));
  fields.emplace_back(4112, value(kSpecificHeat, "%2.2f J/gK"));
  return fields;
}

}  // namespace core
