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
#include <cstdint>
#include <map>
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

// One entry table: type-index columns, then value columns, and for the Fourier
// torsion tables the term counts and periodicities.
struct EntryTable {
  int32_t typeColumns = 0;
  int32_t valueColumns = 0;
  bool fourier = false;
  std::vector<std::array<int32_t, 4>> types;  // unused columns hold -1
  std::vector<int32_t> termCounts;            // Fourier tables only
  std::vector<std::vector<double>> values;    // values[entry][column]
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
// `error` (the record's tag and what is wrong with it).
std::optional<ParameterFile> ReadParameterFile(std::span<const uint8_t> bytes, std::string* error);

}  // namespace engine::mm
