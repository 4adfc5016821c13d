// The basis-set library: the table of the basis sets the workbench knows (a
// name and the file that describes it), the reader of those files, and the
// assignment of a set to the quantum atoms.
//
// A basis-set file is text, one item a line (LF or CRLF ends a line; the last
// line may lack its end; lines may be of any length):
//
//   ; comment                 ignored, as is an empty line
//   C:                        an element: its symbol before the first ':'
//   shells = 3                its number of shells (a blank must stand between
//                             "shells" and "="; "shells=3" declares nothing)
//   shell 1 [sp 3 1.00]       the next shell: its type (s, p, d, sp, spd, any
//                             case), its number of primitives, its scale factor
//   1 2.94124940 -0.09996723 0.15591627
//                             a primitive: its number (not kept), the exponent,
//                             then the coefficients the type carries (s, p, d)
//
// The shipped files (data/basis/) are made by tools/basis_sets from psi4-data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "compute/compute_namespace.h"

namespace core { class ReadMonitor; }

namespace compute {

// Shell types.
inline constexpr int32_t kShellS = 0;
inline constexpr int32_t kShellP = 1;
inline constexpr int32_t kShellD = 2;
inline constexpr int32_t kShellSP = 3;
inline constexpr int32_t kShellSPD = 4;

// The type of a shell word ("s", "p", "d", "sp", "spd", any case); -1 for
// any other word.
int32_t ParseShellType(std::string_view word);

struct BasisPrimitive {
  double exponent = 0;
  double s = 0;  // coefficients the shell type does not carry are 0
  double p = 0;
  double d = 0;
};

struct BasisShell {
  int32_t type = kShellS;
  int32_t declaredPrimitives = 0;
  double scale = 1;
  std::vector<BasisPrimitive> primitives;  // the lines read, at most the declared number
};

struct BasisElement {
  int32_t element = 0;  // row of the element table
  int32_t declaredShells = 0;
  std::vector<BasisShell> shells;
};

// A parsed file: its elements sorted by element index.
struct ParsedBasisSet {
  std::vector<BasisElement> elements;
  // The element's entry, or null.
  const BasisElement* Find(int32_t element) const;
};

// Parses the text of a basis-set file; `path` names it in the messages.
// Errors are raised (17889-17893, 17895, 17898, 17899) with the line number;
// nothing is kept of a text that fails.
std::unique_ptr<ParsedBasisSet> ParseBasisSetText(std::string_view text, const char* path);

// Where a basis-set file of the table is read from: an absolute path as it
// stands; a relative one in the parameter folder, or, when it is not there,
// among the workbench's shipped basis sets.
std::string BasisSetFilePath(const std::string& fileName);

// Reads and parses the file of `fileName` (resolved by BasisSetFilePath). A
// file that cannot be opened raises 17894 with the path.
std::unique_ptr<ParsedBasisSet> ReadBasisSetFile(const std::string& fileName);

// A fuzz entry point: parses the bytes under an error frame, answers the
// error number (0 when the text reads).
int32_t FuzzBasisSetText(const uint8_t* data, size_t size);

// ---- The table ------------------------------------------------------------------------------

inline constexpr int32_t kMaxBasisSets = 1092;

struct BasisSetRecord {
  std::string name;
  std::string fileName;
  std::unique_ptr<ParsedBasisSet> cachedData;  // null while the file is not read
};

// Appends a set; with the table full (kMaxBasisSets) it shows status 17896
// with the count, beeps and answers false.
bool AppendBasisSet(const std::string& name, const std::string& fileName);
int32_t GetBasisSetCount();
// The name of entry `index`; "None" for -1; 17888 is raised for any other
// index outside the table.
std::string GetBasisSetName(int32_t index);
std::string GetBasisSetFileName(int32_t index);
// The entry whose name equals `name` ignoring case; -1 when none.
int32_t FindBasisSetByName(std::string_view name);
// The parsed data kept with an entry (null for -1 and for an entry not read);
// 17888 for other bad indices. Setting frees what was kept; -1 keeps nothing.
const ParsedBasisSet* GetBasisSetData(int32_t index);
void SetBasisSetData(int32_t index, std::unique_ptr<ParsedBasisSet> data);
void FreeBasisSets();

// Gives entry `index` (or -1, none) to the quantum atoms: the selected atoms
// when any is selected, else every atom. Announces atom-basis-set and marks the
// structure changed; redraws when an atom shows its basis set as label.
// Answers the number of atoms changed.
int32_t ApplyBasisSetToAtoms(int32_t index);

// Start-up: the table from the settings' "BasisSet" list, the file role, the
// atom items' names, and the command that applies a set by name. The table
// goes back to the settings list when the settings are written.
void RegisterBasisSets();
// The table emptied and the roles and hooks back to their stand-ins (tests).
void ResetBasisSets();

}  // namespace compute
