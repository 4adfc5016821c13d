// What the builders of the molecular-mechanics model share before any OpenMM
// force exists: the topology of the job's atoms (bonds, bends, torsions, 1-4
// pairs and excluded partners), the look-up of each term's line in the
// parameter tables (best fit, wildcards, bonded equivalents, Orvel+'s bond
// classes), the refusal of terms without a line, the atoms' charges and the
// van der Waals values by pair of types. Internal to engine/mm.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/mm/mm_model.h"
#include "engine/mm/parameter_file.h"

namespace engine::mm::build {

inline constexpr double kPi = 3.14159265358979323846;

// The OpenMM force group a family of terms is evaluated in.
inline int GroupOf(Term t) { return static_cast<int>(t); }

struct Topology {
  std::vector<std::array<int32_t, 2>> bonds;
  std::vector<std::array<int32_t, 3>> angles;    // centre in the middle
  std::vector<std::array<int32_t, 4>> torsions;  // about the middle bond
  std::vector<std::array<int32_t, 2>> pairs14;   // i < j, neither 1-2 nor 1-3
  std::vector<std::set<int32_t>> excluded;       // 1-2, 1-3 and 1-4 partners
};

bool Bonded(const std::vector<MmAtom>& atoms, int32_t a, int32_t b);
// False, with the reason, when the neighbour lists are not mutual.
bool MakeTopology(const std::vector<MmAtom>& atoms, Topology* top, std::string* error);
// Smallest ring size (3 or 4) that an angle closes, 0 otherwise.
int32_t AngleRing(const std::vector<MmAtom>& atoms, const std::array<int32_t, 3>& a);
// Whether the ends of a torsion path a-b-c-d close a five-membered ring
// through one more atom.
bool TorsionInFiveRing(const std::vector<MmAtom>& atoms, const std::array<int32_t, 4>& d);

// How well an entry's types fit the atoms' types: -1 no fit, else a score,
// lower the better: wildcards count most, then types matched through their
// bonded equivalent (`bondedAs`, by type index; null when the set has none).
int32_t Fit(const std::array<int32_t, 4>& entry, const int32_t* types, int32_t count, bool reversed,
            const std::vector<int32_t>* bondedAs = nullptr);
// The best entry for the types in either direction: the best fit, then the
// first in table order. -1 when none fits.
int32_t FindEntry(const EntryTable* table, const int32_t* types, int32_t count, bool bothWays, bool* reversed,
                  const std::vector<int32_t>* bondedAs = nullptr);
// The entry for the types whose class column `column` holds `code` as
// written, or `reversedCode` read backwards; -1 when none fits.
int32_t FindWithClass(const EntryTable* table, const int32_t* types, int32_t count, size_t column, int32_t code,
                      int32_t reversedCode, bool* reversed);

// Type-keyed caches of the searches above, so that a protein's thousands of
// equal terms look their entry up once.
struct LookupCache {
  const std::vector<int32_t>* bondedAs = nullptr;  // the set's bonded equivalents, null when none
  std::map<std::array<int32_t, 5>, int32_t> found;
  int32_t Get(int32_t tag, const EntryTable* table, const int32_t* types, int32_t count, bool bothWays);
};

// The terms without a line, for the refusal that names them.
class MissingReport {
 public:
  MissingReport(const ParameterFile& p, const std::vector<MmAtom>& atoms) : p_(p), atoms_(atoms) {}
  void Add(const char* term, std::initializer_list<int32_t> ids);
  bool empty() const { return count_ == 0; }
  std::string Text() const;

 private:
  const ParameterFile& p_;
  const std::vector<MmAtom>& atoms_;
  size_t count_ = 0;
  std::vector<std::string> lines_;
};

// The look-up of the bonded terms' lines of one job: the force field's
// tables, the cache, and Orvel+'s bond classes (a single bond between two
// atoms of conjugated systems is of class 1, and its stretch, its charge
// increment and the bends and torsions across it take the records of that
// class).
class TermLookup {
 public:
  TermLookup(const ParameterFile& p, const std::vector<MmAtom>& atoms);
  // Orvel+ reads the bonds written aromatic as single and double bonds where
  // MMFF94 counts them so, and classes the bonds; false, with the reason,
  // when no Kekule structure exists.
  bool ClassifyBonds(const Topology& top, std::string* error);

  const ParameterFile& parameters() const { return p_; }
  const std::vector<MmAtom>& atoms() const { return atoms_; }
  bool orvel() const { return orvel_; }
  const std::vector<int32_t>* bondedAs() const { return cache_.bondedAs; }
  int32_t BondClass(int32_t a, int32_t b) const;
  // The stretch line of a bond (-1 none) and the table that holds it.
  int32_t StretchLine(int32_t a, int32_t b, const EntryTable** table);
  int32_t Cached(int32_t tag, const EntryTable* table, const int32_t* types, int32_t count, bool bothWays) {
    return cache_.Get(tag, table, types, count, bothWays);
  }
  void Types(std::initializer_list<int32_t> ids, int32_t* out) const;

 private:
  const ParameterFile& p_;
  const std::vector<MmAtom>& atoms_;
  bool orvel_;
  LookupCache cache_;
  std::map<std::pair<int32_t, int32_t>, int32_t> classOfBond_;
};

// The atoms' charges: their own, or for Orvel+ with bond dipoles the sums of
// the bond charge increments and the shared formal charges.
std::vector<double> AtomCharges(TermLookup& lookup, const Topology& top, const MmOptions& o);

// ---- Van der Waals values by pair of types ----

struct PairValues {
  double a = 0, b = 0;  // A/r^12 - B/r^6, kcal/mol with r in Å (Orvel+: R* and ε)
};

double Col(const TypeTable* t, size_t column, int32_t type);
PairValues Combine(int32_t format, const TypeTable* table, int32_t i, int32_t j);
PairValues FromPairLine(int32_t format, const std::vector<double>& values);

// The pair values of the types present (compact indexes, m x m).
struct PairTables {
  std::vector<int32_t> present;    // compact index -> type index
  std::vector<int32_t> compactOf;  // type index -> compact index, -1 absent
  int32_t m = 0;
  int32_t atomFormat = kVdwRStarEpsilon;
  const TypeTable* atomTable = nullptr;
  std::vector<PairValues> vdw, vdw14, hbond;
  bool anyHbond = false;
};
PairTables MakePairTables(const ParameterFile& p, const std::vector<MmAtom>& atoms);

}  // namespace engine::mm::build
