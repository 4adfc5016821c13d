// The binary parameter file the workbench uploads before a molecular-mechanics
// run: a sequence of records {int32 tag, int32 length, payload}, little-endian,
// from the start record (tag 0) to the end record (tag 1). The server keeps the
// tables as they arrive; which energy term a table feeds, and with what
// functional form, is written in force_field_forms.h.
//
// Every count and length is checked against the payload before it is trusted:
// a damaged file gives a message naming the record, never a read past its end.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::mm {

// Tags of the tables the server understands.
enum ParameterTag : int32_t {
  kTagStart = 0,
  kTagEnd = 1,
  kTagKind = 2,
  kTagAtomTypes = 4,
  kTagAtomVdwFormat = 9,
  kTagPairVdwFormat = 10,
  kTagStretch = 11,
  kTagBend = 12,
  kTagTorsion = 13,
  kTagFourierImproper = 14,
  kTagQuadraticImproper = 15,
  kTagAtomVdw = 16,
  kTagPairVdw = 17,
  kTagAtomVdw14 = 18,
  kTagHydrogenBond = 19,
  kTagOrvStretch = 21,
  kTagOrvBend = 22,
  kTagOrvBendRing4 = 23,
  kTagOrvBendRing3 = 24,
  kTagOrvOutOfPlane = 25,
  kTagOrvTorsion = 27,
  kTagOrvTorsionRing4 = 28,
  kTagOrvAtomVdw = 29,
  kTagOrvPairVdw = 30,
  kTagOrvCubicStretch = 31,
  kTagUreyBradley = 32,
  // Orvel+ out-of-plane constants by the centre's type and all three
  // neighbours' types (written after the kind-0 tables; see docs/mm-forms.md).
  kTagOrvOutOfPlaneByNeighbours = 33,
  // Orvel+ torsions of four atoms in one five-membered ring (the same).
  kTagOrvTorsionRing5 = 34,
  // Orvel+ formal charges and their sharing factors by type (the same).
  kTagOrvFormalCharges = 35,
  // Orvel+ terms across single bonds between two atoms of conjugated systems
  // (bond class 1; the same): stretches with the class behind their columns,
  // bends with the classes of their two bonds as a code (1 the bond to the
  // first type, 2 to the last, 3 both), torsions with their class (1 the
  // middle bond, 2 only an outer one).
  kTagOrvConjugatedStretch = 36,
  kTagOrvConjugatedBend = 37,
  kTagOrvConjugatedTorsion = 38,
  // The bonded equivalent of each type (AMBER, CHARMM and OPLS sets): a type
  // that has a line of its own in a stretch, bend, torsion or improper table
  // takes that line; where it has none, the line of its equivalent. OPLS
  // types apart an atom whose van der Waals values or residue-specific
  // torsions differ from its bond type's this way (see docs/mm-forms.md).
  kTagBondedEquivalents = 39,
};

// Van der Waals formats of the atom and pair tables (the format records).
enum VdwFormat : int32_t {
  kVdwRStarEpsilon = 3,
  kVdwSigmaEpsilon = 4,
  kVdwSlaterKirkwood = 5,
  kVdwAijBij = 6,
};

// The value columns of an entry table, values[entry][column]. A table read
// from a file reads its values where the file holds them (column after
// column, little-endian) and keeps the file's bytes alive: the Orvel+ tables
// run to hundreds of thousands of lines, of which a job uses a handful, and
// decoding them all into rows cost more than a small molecule's optimisation.
// A table built in code holds its rows itself (push_back).
class EntryValues {
 public:
  // One entry's values.
  class Row {
   public:
    Row(const uint8_t* first, size_t columnStride, int32_t columns)
        : first_(first), stride_(columnStride), columns_(columns) {}
    double operator[](size_t column) const {
      double v;
      std::memcpy(&v, first_ + column * stride_, sizeof v);
      return v;
    }
    double at(size_t column) const;
    size_t size() const { return static_cast<size_t>(columns_); }
    operator std::vector<double>() const;  // NOLINT: a row reads as its values

   private:
    const uint8_t* first_;
    size_t stride_;
    int32_t columns_;
  };

  EntryValues() = default;
  // `count` entries of `columns` values, read in place from `columnMajor`
  // (8-byte little-endian reals, all of column 0 first), which `owner` keeps.
  EntryValues(std::shared_ptr<const void> owner, const uint8_t* columnMajor, size_t count, int32_t columns);

  Row operator[](size_t entry) const {
    if (file_ != nullptr) return Row(file_ + 8 * entry, 8 * count_, columns_);
    return Row(reinterpret_cast<const uint8_t*>(rows_.data() + entry * static_cast<size_t>(columns_)), 8, columns_);
  }
  Row at(size_t entry) const;
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Adds a row; every row of a table built in code has the first row's width.
  void push_back(const std::vector<double>& row);

 private:
  std::shared_ptr<const void> owner_;
  const uint8_t* file_ = nullptr;
  std::vector<double> rows_;  // rows of a table built in code, entry after entry
  size_t count_ = 0;
  int32_t columns_ = 0;
};

// One entry table: type-index columns, then value columns, and for the Fourier
// torsion tables the term counts and periodicities.
struct EntryTable {
  int32_t typeColumns = 0;
  int32_t valueColumns = 0;
  bool fourier = false;
  std::vector<std::array<int32_t, 4>> types;  // unused columns hold -1
  std::vector<int32_t> termCounts;            // Fourier tables only
  EntryValues values;                         // values[entry][column]
  std::vector<int32_t> periodicity;           // Fourier tables only
  size_t size() const { return types.size(); }
};

// A table by type: value columns indexed by type index.
struct TypeTable {
  std::vector<std::vector<double>> columns;  // columns[column][type]
};

struct ParameterFile {
  int32_t kind = -1;
  std::vector<double> masses;           // by type index, index 0 the wildcard
  std::vector<std::string> typeNames;   // by type index, "**" first
  int32_t atomVdwFormat = 0;            // 0 when the file names none
  int32_t pairVdwFormat = 0;
  std::map<int32_t, EntryTable> entries;  // by tag
  std::map<int32_t, TypeTable> byType;    // tags 16, 18, 29, 35
  std::optional<double> cubicStretch;     // tag 31
  // By type index, the type whose bonded lines it takes where it has none of
  // its own (itself when none); empty when the file names no equivalents.
  std::vector<int32_t> bondedAs;           // tag 39

  int32_t typeCount() const { return static_cast<int32_t>(masses.size()); }
  const EntryTable* Entries(int32_t tag) const;
  const TypeTable* ByType(int32_t tag) const;
  // The type's name, or "#n" for an index outside the table.
  std::string TypeName(int32_t type) const;
};

// Reads a whole parameter file. On failure answers nothing and says why in
// `error` (the record's tag and what is wrong with it). The entry tables'
// values stay in a copy of `bytes`.
std::optional<ParameterFile> ReadParameterFile(std::span<const uint8_t> bytes, std::string* error);
// The same without the copy: the entry tables' values are read where `bytes`
// holds them, and `owner` keeps those bytes alive as long as the tables.
std::optional<ParameterFile> ReadParameterFile(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes,
                                               std::string* error);

}  // namespace engine::mm
