// Parameter tables (one file per kind of term, text or dBASE) and the binary
// parameter file "<set>.par" into which the current set is compiled for the
// computation engine.
//
// A text table's first line is a heading; every further line is an entry
// whose fields are separated by blanks; what follows the fields a table reads
// is a remark. Type names are at most four characters; "**" is the wildcard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forcefield/dbf_table.h"
#include "forcefield/forcefield_namespace.h"

namespace forcefield {

struct ParameterSetSettings;

// One open table: its entries one by one as fields of text.
class ParameterTable {
 public:
  // Opens `path` as dBASE (`dbf`) or text. Text: a byte that is neither
  // printable nor white space raises 14080 (line, path); dBASE: a bad header
  // raises 12592 (path). Missing files raise the open error.
  void Open(const std::string& path, bool dbf);
  int32_t EntryCount() const { return entryCount_; }
  const std::string& Path() const { return path_; }
  const std::string& Heading() const { return heading_; }
  // The next entry's fields and, for text, its line (the remark follows the
  // fields read); false after the last entry. `line` is the entry's line
  // number counting the heading as 1 (so the first entry is 2).
  bool NextEntry(std::vector<std::string>* fields, std::string* rawLine = nullptr, int32_t* line = nullptr);

 private:
  std::string path_;
  bool dbf_ = false;
  std::vector<std::string> lines_;  // text: the entry lines
  std::string heading_;
  DbfTable table_;
  int32_t entryCount_ = 0;
  int32_t next_ = 0;
};

// Reads a number field; false when the text is not wholly one number.
bool ParseTableNumber(const std::string& text, double* value);

// Index of `name` among the names, ignoring case; -1 when absent.
int32_t FindTypeIndexNoCase(const std::vector<std::string>& names, const std::string& name);

// ---- The binary parameter file --------------------------------------------------------------------

// Record tags (value id - 9645) and the fixed ones.
inline constexpr int32_t kParStart = 0;
inline constexpr int32_t kParEnd = 1;
inline constexpr int32_t kParKind = 2;
inline constexpr int32_t kParAtomTypes = 4;
inline constexpr int32_t kParAtomVdwFormat = 9;
inline constexpr int32_t kParPairVdwFormat = 10;
// Orvel+ out-of-plane constants by the centre's and all three neighbours'
// types, written after the kind-0 tables from the out-of-plane table's lines
// that name the two further neighbour types behind the constant.
inline constexpr int32_t kParOrvOutOfPlaneByNeighbours = 33;
// Orvel+ torsions of four atoms in one five-membered ring, written after the
// kind-0 tables from the torsion table's lines with the ring size 5 behind
// the constants.
inline constexpr int32_t kParOrvTorsionRing5 = 34;
// Orvel+ formal charges and their sharing factors by type (two columns as the
// atom van der Waals record), from the atom table's lines that carry them
// behind their two values.
inline constexpr int32_t kParOrvFormalCharges = 35;
// Orvel+ stretches of single bonds between two atoms of conjugated systems
// (bond class 1), from the stretch table's lines with the class 1 behind the
// values; the same columns as the stretch record.
inline constexpr int32_t kParOrvConjugatedStretch = 36;
// Orvel+ bends with a bond of class 1, from the bend table's lines with the
// classes behind the values as one code (1 the bond to the first type, 2 to
// the last, 3 both): the bend record's columns, then the code.
inline constexpr int32_t kParOrvConjugatedBend = 37;
// Orvel+ torsions with a bond of class 1, from the torsion table's lines with
// the torsion class behind the constants (1 the middle bond, 2 only an outer
// one): the torsion record's columns, then the class.
inline constexpr int32_t kParOrvConjugatedTorsion = 38;
// The bonded equivalent of each type of an AMBER, CHARMM or OPLS set, from the
// atom-type lines that name a type of the set behind their mass ("TYPE MASS
// BASE"): the type takes BASE's stretch, bend, torsion and improper lines
// where it has none of its own. Written after the tables when any line names one.
inline constexpr int32_t kParBondedEquivalents = 39;

// Compiles the set into "<set name>.par" in the per-user data folder, through
// a temporary file: an error leaves the previous file as it was. Raises the
// table errors (16192, 12592, 14080, 14432, 12864, 14416).
void CompileParameterFile(const ParameterSetSettings& record);
// The bytes that CompileParameterFile writes (the atom-type table of the
// record's kind and its tables, read from their files).
std::string BuildParameterFileBytes(const ParameterSetSettings& record);
// The Compile Parameter File command: the current set of the current force field.
void CompileCurrentParameterSet();

// A record of a ".par" file as read back (tests and the engine link).
struct ParRecord {
  int32_t tag = 0;
  std::string payload;
};
// Splits a ".par" image into records, checking every length against the
// file; raises 14442 (file, fault) for a damaged file.
std::vector<ParRecord> ReadParameterFileRecords(const std::string& bytes, const std::string& fileName);

}  // namespace forcefield
