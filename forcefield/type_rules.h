// Type rules: the text language that says which force-field type an atom
// gets, its compiler, and the compiled store that typing walks.
//
// One rules text holds a section per force field:
//
//   forcefield(amber)
//   C: isitsp3? = CT.
//      connectedto O ? = C.
//   H: connectedto (N) ? = H.  = HC.
//
// Blanks, tabs and carriage returns are ignored everywhere; ';' starts a
// comment to the end of the line. The compiled store is one array of 32-bit
// words: per force field a table of 104 words by atomic number, each the
// index of the element's first rule; a rule is a link word (distance to the
// next rule), its entries and a 0 terminator; an element's chain ends with a
// rule whose link is 0. The compiled rules file is the store as it is:
// seven force-field offsets, the word count and the words, little-endian.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "forcefield/forcefield_namespace.h"

namespace forcefield {

// ---- Pattern trees -----------------------------------------------------------------------------

inline constexpr int32_t kMaxPatternNodes = 254;
inline constexpr int32_t kPatternTreeBytes = 4076;  // 3 header words + 254 nodes of 4 words

// Atom codes of a pattern node besides atomic numbers 0-103.
inline constexpr int32_t kPatternNotHydrogen = 200;   // "R"
inline constexpr int32_t kPatternHalogen = 201;       // "X"
inline constexpr int32_t kPatternAnyAtom = 202;       // "*"
inline constexpr int32_t kPatternUnitedHydrogen = 203;  // "Hx"
inline constexpr int32_t kPatternHeteroAtom = 204;    // "E"
inline constexpr int32_t kPatternLowNitrogen = 205;   // "Nl"

struct TypeRulePatternNode {
  int32_t atomCode;
  int32_t termCode;     // low 16 bits bond code (0 any), high 16 bits ring digit (0 none)
  int32_t nextSibling;  // -1 none
  int32_t firstChild;   // -1 none
};

struct TypeRulePatternTree {
  int32_t rootIndex = -1;
  int32_t boundSlot = 0;  // ring digit written right after "connectedto", 0 none
  std::vector<TypeRulePatternNode> nodes;
};

// ---- Entries -------------------------------------------------------------------------------------

inline constexpr int32_t kRuleEntryEnd = 0;
inline constexpr int32_t kRuleEntryResult = 1;
inline constexpr int32_t kRuleIsSp = 2;
inline constexpr int32_t kRuleIsSp2 = 3;
inline constexpr int32_t kRuleIsSp3 = 4;
inline constexpr int32_t kRuleIn5Ring = 5;
inline constexpr int32_t kRuleIn6Ring = 6;
inline constexpr int32_t kRuleConnectedTo = 7;
inline constexpr int32_t kRuleHasSingleBond = 8;
inline constexpr int32_t kRuleHasDoubleBond = 9;
inline constexpr int32_t kRuleHasTripleBond = 10;
inline constexpr int32_t kRuleHasAromaticBond = 11;

inline constexpr int32_t kForceFieldKinds = 7;
inline constexpr int32_t kElementTableWords = 104;

// ---- The compiler -----------------------------------------------------------------------------

// How the compiler turns a type name of a result into an index: the index of
// the name (compared with case) in the current atom-type table of the force
// field, or -1 when the table lacks it. Errors reading the table pass on.
using TypeNameResolver = std::function<int32_t(int32_t forceField, const char* name)>;

// The names of the force fields as the headers write them (list 8528).
using ForceFieldNameSource = std::function<std::string(int32_t forceField)>;

// Compiles the rules text at `textPath` into the store and, when nothing went
// wrong, writes the compiled rules to `compiledPath` (through a temporary file,
// so a failure keeps the old file). Any error is raised after the store is
// freed; the old compiled file then stays as it was.
void CompileTypeRules(const std::string& textPath, const std::string& compiledPath,
                      const TypeNameResolver& resolveType, const ForceFieldNameSource& forceFieldName);

// The line and file of the compilation under way, for messages.
int32_t GetRuleLine();
const std::string& GetRuleFileName();

// ---- The store ------------------------------------------------------------------------------------

struct CompiledTypeRules {
  int32_t forceFieldOffsets[kForceFieldKinds];
  std::vector<int32_t> words;
};

// The words as the store holds them now (tests and tools); empty when freed.
const CompiledTypeRules* GetLoadedTypeRules();
bool IsTypeRuleStoreLoaded();
void FreeTypeRuleStore();

// The bytes of the compiled rules file for a store, and the store of such
// bytes. Reading checks every count, offset, link, entry size and pattern
// index before the store is used, and raises kErrRulesFileDamaged naming the
// file and the fault.
std::string SerializeCompiledTypeRules(const CompiledTypeRules& rules);
CompiledTypeRules ParseCompiledTypeRules(const std::string& bytes, const std::string& fileName);

// Loads `compiledPath` into the store (replacing it); raises the open error,
// or kErrRulesFileDamaged, and leaves no store on any error. Answers N.
int32_t ReadCompiledTypeRules(const std::string& compiledPath);

// Selects the element table of force field `forceField` for typing, loading
// the compiled file first when no store is loaded. No words at all, or no
// section for the force field, raises 13376 with `forceFieldName`.
void SelectTypeRules(int32_t forceField, const std::string& compiledPath, const std::string& forceFieldName);

// Walking the rules of one element in the selected table.
struct TypeRuleCursor {
  int32_t element = 0;
  int32_t linkIndex = 0;   // word index of the current rule's link word, 0 before the first
  int32_t entryIndex = 0;  // word index of the next entry
};
void InitTypeRuleCursor(TypeRuleCursor* cursor, int32_t element);
// Moves to the next rule of the element; false at the end.
bool NextTypeRule(TypeRuleCursor* cursor);
// The next entry of the current rule: its kind (0 at the end of the rule)
// and, for kind 1, the type index; for kind 7 the pattern tree, read in place.
struct TypeRuleEntry {
  int32_t kind = 0;
  int32_t typeIndex = 0;
  const int32_t* pattern = nullptr;  // header words then nodes, inside the store
};
TypeRuleEntry ReadTypeRuleEntry(TypeRuleCursor* cursor);

// The store back to its start (tests).
void ResetTypeRuleStore();

}  // namespace forcefield
