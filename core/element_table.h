// The element table: one row per atomic number 0-103 (0 is the lone-pair
// pseudo element), parsed at start-up from the numbered strings 16-119 so that
// colours, radii, masses and valences can be changed without rebuilding; the
// lookups by symbol and by a structure file's atom name; the default element
// used for drawing; and the compiled physical data of the properties dialog.
#pragma once

#include <cstdint>

#include "platform/roles/role_slot.h"
#include <string>
#include <utility>
#include <vector>
#include "core/core_namespace.h"

namespace core {

inline constexpr int32_t kElementCount = 104;
inline constexpr uint32_t kFirstElementString = 16;  // string of element 0
inline constexpr int32_t kNoTwoLetterFirstItem = 24913;   // no-two-letter-first

struct ElementRecord {
  int32_t colour;          // colour index: bank * 16 + red 4, green 2, blue 1
  double radius;           // display and contact radius, Angstrom
  double covalentRadius;   // bond radius, Angstrom
  double mass;             // standard atomic mass
  int32_t reserved;        // always 0
  int8_t maxValence;       // largest allowed bond-order sum
  char symbol[3];
  char name[19];
  uint8_t normalValence;
  uint8_t valenceElectrons;
};

// The scan format of an element row. The widths keep an edited string from
// overrunning the symbol and name fields.
inline constexpr const char* kElementRowFormat = "%d %d %d %d %d %lf %lf %lf %d %d %2s %18[^;]";

// Scans one row text into `row` (zeroed first; fields not read stay 0).
// Returns the number of fields read, 12 for a complete row.
int ParseElementText(const char* text, ElementRecord* row);

// Loads string `stringNumber` (256 characters) and scans it into `row`.
void ParseElementRecord(uint32_t stringNumber, ElementRecord* row);

// A new table of 104 rows from strings 16-119, in a memory block (free it with
// FreeMemory or hand it to InstallElementTable). With `registerVariable` it
// also registers default-element through the hooks.
ElementRecord* BuildElementTable(bool registerVariable);

// Makes `table` (from BuildElementTable) the current table, freeing the old.
void InstallElementTable(ElementRecord* table);

// Builds a fresh table, installs it in place of the current one and requests
// a redraw.
void ReloadElementTable();

// A fresh table whose first `*count` rows are copies, in index order, of the
// current rows whose colour differs from the fresh strings (the colours the
// user changed). Free the result with FreeMemory.
ElementRecord* CompareElementTable(int32_t* count);

// Display colours an element may take: the colour indices 0-11 (black to the
// fourth user colour).
inline constexpr int32_t kLastElementColour = 11;

// Gives element `index` the display colour `colour`; false (nothing changed)
// for an element outside 0-103, a colour outside 0-11 or no table.
bool SetElementColour(int32_t index, int32_t colour);

// The current table (null before one is installed) and one row of it (null
// outside 0-103 or without a table).
const ElementRecord* GetElementTable();
const ElementRecord* GetElementRecord(int32_t index);

// The first row whose symbol equals `symbol` (exactly, or ignoring case);
// "D" and "T" give hydrogen; else -1.
int32_t FindElementBySymbol(const char* symbol, bool ignoreCase);

// The row's symbol; "**" for an index above 103 (and "" below 0).
const char* GetElementSymbol(int32_t index);

double GetElementRadius(int32_t index);

// The element of a structure file's 4-character atom name; 0 when nothing
// matches.
int32_t ElementFromAtomName(const char* name);

int32_t GetDefaultElement();

// Raises 15520 (settings file path, value, 0, 103) outside 0-103; an equal
// value does nothing; else stores it and announces default-element.
void SetDefaultElement(int32_t index);

// The change callback of default-element: an open element dialog selects the
// element itself (command element + 16); else SetDefaultElement.
void DefaultElementCallback(int32_t value);

// The modeless default-element dialog, which takes a new default element as
// a click on its button. Structure building owns the dialog.
class ElementDialog {
 public:
  virtual ~ElementDialog() = default;
  // Sends `command` to the open dialog; false when it is not open.
  // Stand-in: false.
  virtual bool SendCommand(int32_t command) {
    (void)command;
    return false;
  }
};
RoleSlot<ElementDialog>& ElementDialogRole();

// The storage of default-element, which the command language registers with
// DefaultElementCallback as its change callback.
int32_t* GetDefaultElementStorage();
inline constexpr uint32_t kDefaultElementFlags = 0xE00;

// no-two-letter-first: an element name of a file whose first letter alone is
// an element takes that element before a two-letter one.
bool GetNoTwoLetterFirst();
void SetNoTwoLetterFirst(bool on);
bool* GetNoTwoLetterFirstStorage();

// Frees the table and puts the default element and hooks back (tests, exit).
void ResetElementTable();

// Physical data of the properties dialog.
struct ElementValue {
  double value;
  bool present;
};

struct ElementDataRecord {
  const char* name;
  const char* symbol;
  int32_t atomicNumber;
  double atomicWeight;
  int32_t weightDecimals;
  const char* configuration;
  // Melting and boiling point (degrees C), atomic radius (A), electronegativity,
  // first, second and third ionization potential (V), density at 298 K
  // (g/cm3), specific heat (J/gK), heat of vaporization and of fusion (kJ/mol).
  ElementValue values[11];
};

enum ElementDataField {
  kMeltingPoint, kBoilingPoint, kAtomicRadius, kElectronegativity, kIonization1, kIonization2,
  kIonization3, kDensity, kSpecificHeat, kHeatOfVaporization, kHeatOfFusion
};

// Rows 0-102 describe elements 1-103; the last row is empty.
extern const ElementDataRecord ElementDataTable[kElementCount];

// The data row of `element` (1-103); null for the lone pair (element 0, which
// has no row) and outside the table.
const ElementDataRecord* GetElementDataRow(int32_t element);

// The texts of the properties dialog's static fields by control id, as the
// dialog shows them ("n/a" for an absent value); empty without a row.
std::vector<std::pair<int32_t, std::string>> FormatElementProperties(int32_t element);

}  // namespace core
