/*
 * Reads residue templates from text files, parses the section asked for and keeps the result in a
 * cache with a fixed number of slots. LoadResidueTemplate turns a name into its upper-cased pool
 * offset, finds a slot, and on a miss runs the file's lines through SectionParser. The cache, its
 * index and the file texts share one static TemplateState, so they have to change together.
 * Returned templates belong to the cache and last until their slot is reused, which
 * AcquireResidueTemplate prevents, or the cache is freed. The remaining functions look up atoms
 * through template names and list the names for palettes.
 */
#include "building/residue_templates.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>

#include "command/ui_helpers.h"
#include "core/checked_files.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"

namespace building {

namespace {

// Template files give angles in degrees and the atoms store radians: 109.5 in a file becomes about
// 1.911.
constexpr double kDegrees = 3.14159265358979323846 / 180.0;
// Limits how many names may be awaiting their atom at one time, not how many a section may use: a
// slot is free again once its name is defined.
constexpr int kPendingNames = 30;

// A nameCount of 0 means the slot is empty. The names are upper-cased pool offsets, all of one
// section and one variant. Among filled entries, hits decides which is replaced first, and a
// useCount above 0 rules replacement out.
struct CacheEntry {
  std::array<uint32_t, kTemplateSectionNames + 1> names{};
  int32_t nameCount = 0;
  std::unique_ptr<ResidueTemplate> parsed;
  uint32_t hits = 0;
  int32_t variant = 0;
  int32_t useCount = 0;
};

// A set of cache slots, one bit a slot.
struct SlotSet {
  // Rounds up to whole words: 100 slots would take (100 + 63) / 64 = 2 of them.
  static constexpr int kWords = (kTemplateCacheSize + 63) / 64;
  std::array<uint64_t, kWords> bits{};

  // Slot 70 is bit 6 of word 1. The slot must lie within the cache, as nothing is checked here.
  void Set(int32_t slot) { bits[static_cast<size_t>(slot) / 64] |= uint64_t{1} << (slot % 64); }
  void Clear(int32_t slot) { bits[static_cast<size_t>(slot) / 64] &= ~(uint64_t{1} << (slot % 64)); }
  bool Empty() const {
    for (uint64_t w : bits)
      if (w != 0) return false;
    return true;
  }
  // Answers -1 for an empty set. The test for a nonzero word is needed because __builtin_ctzll is
  // undefined for 0. With only bit 6 of word 1 set, the result is 64 + 6 = 70.
  int32_t Lowest() const {
    for (int i = 0; i < kWords; ++i)
      if (bits[static_cast<size_t>(i)] != 0) return i * 64 + __builtin_ctzll(bits[static_cast<size_t>(i)]);
    return -1;
  }
  // The mirror of Lowest, again with -1 for an empty set: bit 6 of word 1 has 57 zeros above it,
  // giving 64 + 63 - 57 = 70.
  int32_t Highest() const {
    for (int i = kWords - 1; i >= 0; --i)
      if (bits[static_cast<size_t>(i)] != 0) return i * 64 + 63 - __builtin_clzll(bits[static_cast<size_t>(i)]);
    return -1;
  }
};

SlotSet AllSlots() {
  SlotSet all;
  // Sets bits for existing slots only; filling whole words could make Highest answer a slot past
  // the end of the cache.
  for (int32_t i = 0; i < kTemplateCacheSize; ++i) all.Set(i);
  return all;
}

// The key of an upper-cased name in a variant.
uint64_t CacheKey(uint32_t upperName, int32_t variant) {
  // The variants -1, 0 and 1 become 0, 1 and 2 in the two low bits, so the forms of one name never
  // collide: offset 5 gives the keys 20, 21 and 22.
  return (static_cast<uint64_t>(upperName) << 2) | static_cast<uint64_t>(variant + 1);
}

struct TemplateState {
  std::array<CacheEntry, kTemplateCacheSize> cache;
  // The slots holding each (name, variant): every name of a filled entry,
  // kept in step with the entries, so a lookup goes straight to its slot.
  std::unordered_map<uint64_t, SlotSet> slotsOf;
  // The slots never used or emptied again (no hits).
  SlotSet freeSlots = AllSlots();
  // The upper-cased pool offset of each name looked up.
  std::unordered_map<uint32_t, uint32_t> upperOf;
  // The text of each template file read, so that loading many templates
  // reads each file once (dropped with the cache).
  std::map<std::string, std::vector<std::string>> fileLines;
  // The names each of those files holds no section for: a residue without a
  // template (every water of a box) looks through the file once, not once a
  // residue.
  std::set<std::pair<std::string, std::string>> missing;
};

TemplateState& ResidueTemplatesState() {
  static TemplateState state;
  return state;
}

std::string Upper(std::string text) {
  // The cast matters, since toupper is undefined for negative values and a plain char above 127
  // may be negative.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A nucleotide's name in messages: its first letter lower case, the rest
// upper case (after a leading "-", the letter after it).
std::string MessageName(const std::string& name, int32_t kind) {
  std::string text = Upper(name);
  if (kind == kTemplateNucleotide) {
    // As a nucleotide, "ade" comes out as "aDE" and "-ade" as "-aDE".
    size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (first < text.size()) text[first] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[first])));
  }
  return text;
}

int32_t MessageIdOfVariant(int32_t variant) {
  return variant > 0 ? kTemplateFileNTerminal : variant < 0 ? kTemplateFileCTerminal : kTemplateFilePlain;
}

const char* SuffixOfVariant(int32_t variant) { return variant > 0 ? "+" : variant < 0 ? "-" : ""; }

// ---- The parser ----------------------------------------------------------------------------------

// Reads a section's atoms from logical lines.
class SectionParser {
 public:
  // The template is not owned and must outlive the parser. Atom lines go in by file order through
  // ParseAtomLine, and Finish follows once after the last, since only then is it known which names
  // stay undefined.
  SectionParser(ResidueTemplate* t, std::string name, std::string path, int32_t kind)
      : t_(t), name_(MessageName(name, kind)), path_(std::move(path)) {}

  void ParseAtomLine(const std::string& line, int32_t lineNumber);
  void Finish();

 private:
  // Reports line_, which is why ParseAtomLine stores the line number before it checks anything.
  [[noreturn]] void Fail(int32_t id) const { RaiseError(id, name_.c_str(), line_, path_.c_str()); }

  // The reference of a word; `inKeywordFields` turns a full pending table into none
  // instead of an error.
  uint32_t Reference(const std::string& word, bool inKeywordFields, bool* linkNext, bool* linkPrevious);
  void ResolvePending(uint32_t nameOffset, uint32_t index);

  ResidueTemplate* t_;
  std::string name_;
  std::string path_;
  int32_t line_ = 0;
  std::array<uint32_t, kPendingNames> pending_{};  // name offsets of the pending slots
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Calls `f` on every reference word of the atom: neighbours, the partners of
// its internal coordinates and of its impropers.
template <class F>
void ForEachReference(ResidueTemplateAtom& a, F f) {
  // Visits unused places as well as filled ones, so a callback must cope with kTemplateRefNone.
  for (uint32_t& r : a.neighbours) f(r);
  for (int i = 0; i < kTemplateInternals; ++i) {
    f(a.bondRefs[i]);
    f(a.angleRefs[i]);
    f(a.torsionRefs[i]);
  }
  for (auto& triple : a.improperRefs)
    for (uint32_t& r : triple) f(r);
}

// Splits at blanks and tabs.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (IsBlank(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

constexpr double kMaxTemplateCharge = 100.0;

// The whole word has to be a finite number: "1.5x" fails at the x, and "inf" and "nan" fail
// although strtod reads them. The value may have been written even when the answer is false.
bool ParseNumber(const std::string& word, double* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(word.c_str(), &end);
  return end != nullptr && *end == '\0' && std::isfinite(*value);
}

// Tries the meanings of a word in a fixed order: none, an atom of the next or previous residue, an
// earlier atom of this section, a name already pending, and last a new pending slot. An atom found
// is answered by its index, so names may be used before the line that defines them.
uint32_t SectionParser::Reference(const std::string& word, bool inKeywordFields, bool* linkNext, bool* linkPrevious) {
  if (word == ".") return kTemplateRefNone;
  if (word.size() == 2 && (word[0] == '+' || word[0] == '-') && std::isdigit(static_cast<unsigned char>(word[1]))) {
    const uint32_t digit = static_cast<uint32_t>(word[1] - '0');
    if (word[0] == '+') {
      if (linkNext != nullptr) *linkNext = true;
      return kTemplateRefNext + digit;
    }
    if (linkPrevious != nullptr) *linkPrevious = true;
    return kTemplateRefPrevious + digit;
  }
  // Atom names are stored in pieces of at most four characters, so a longer word could match none
  // of them.
  if (word.size() > 4) {
    if (inKeywordFields) return kTemplateRefNone;
    Fail(kErrTemplateSyntax);
  }
  // Atom names are interned in upper case too, so comparing offsets is enough to compare names
  // without regard to case.
  const uint32_t id = InternString(Upper(word).c_str());
  const int32_t count = t_->AtomCount();
  // The current atom (the last entry) may not refer to itself by name through
  // its own names: earlier atoms only, then pending.
  for (int32_t i = 0; i + 1 < count; ++i) {
    for (uint32_t n : t_->atoms[static_cast<size_t>(i)].names)
      if (n == id) return static_cast<uint32_t>(i);
  }
  // Repeated uses of an undefined name share one slot and are therefore all resolved together.
  for (int s = 0; s < kPendingNames; ++s)
    if (pending_[static_cast<size_t>(s)] == id) return kTemplateRefPending + static_cast<uint32_t>(s);
  for (int s = 0; s < kPendingNames; ++s) {
    if (pending_[static_cast<size_t>(s)] == 0) {
      pending_[static_cast<size_t>(s)] = id;
      return kTemplateRefPending + static_cast<uint32_t>(s);
    }
  }
  if (inKeywordFields) return kTemplateRefNone;
  Fail(kErrTemplateSyntax);
}

// Replaces the pending word wherever it occurs with the atom's index. If "CB" waits in slot 2 and
// atom 4 turns out to be CB, each reference equal to kTemplateRefPending + 2 becomes 4. The slot
// is released only after that, since its number may next stand for another name.
void SectionParser::ResolvePending(uint32_t nameOffset, uint32_t index) {
  for (int s = 0; s < kPendingNames; ++s) {
    if (pending_[static_cast<size_t>(s)] != nameOffset) continue;
    const uint32_t word = kTemplateRefPending + static_cast<uint32_t>(s);
    for (ResidueTemplateAtom& a : t_->atoms)
      ForEachReference(a, [&](uint32_t& ref) {
        if (ref == word) ref = index;
      });
    pending_[static_cast<size_t>(s)] = 0;
  }
}

// Takes one logical line, for example "CA: C 1 (N s CB s) in N 1.46": the names, the element with
// optional flags, neighbours paired with bond letters, then keyword fields. This one makes the
// atom marker 1 with two single bonds and one internal coordinate. The parts must come in this
// order, as each delimiter is searched for from the one before.
void SectionParser::ParseAtomLine(const std::string& line, int32_t lineNumber) {
  line_ = lineNumber;
  t_->atoms.emplace_back();
  // The reference stays valid to the end of the call because no further atom is appended before
  // then.
  ResidueTemplateAtom& atom = t_->atoms.back();
  std::memset(&atom, 0, sizeof atom);
  // After the memset a reference of 0 would mean the first atom, so each one is set to none.
  ForEachReference(atom, [](uint32_t& ref) { ref = kTemplateRefNone; });
  const uint32_t index = static_cast<uint32_t>(t_->AtomCount() - 1);

  // Names up to the colon; a name of more than four characters runs on into
  // the next slot.
  const size_t colon = line.find(':');
  if (colon == std::string::npos) Fail(kErrTemplateSyntax);
  int slot = 0;
  for (const std::string& word : Words(line.substr(0, colon))) {
    for (size_t from = 0; from < word.size(); from += 4) {
      // Pieces count, not words: "HG11A" fills two slots, "HG11" and "A".
      if (slot >= kTemplateNames) Fail(kErrTemplateSyntax);
      atom.names[slot++] = InternString(Upper(word.substr(from, 4)).c_str());
    }
  }
  if (slot == 0) Fail(kErrTemplateSyntax);

  // Element and flags up to the parenthesis.
  const size_t open = line.find('(', colon);
  if (open == std::string::npos) Fail(kErrTemplateSyntax);
  std::vector<std::string> head = Words(line.substr(colon + 1, open - colon - 1));
  if (head.empty() || head.size() > 2) Fail(kErrTemplateSyntax);
  const int32_t element = FindElementBySymbol(head[0].c_str(), true);
  if (element < 0) Fail(kErrTemplateSyntax);
  atom.element = static_cast<uint8_t>(element);
  if (head.size() == 2) {
    // Digits and letters may be mixed in one word, and characters other than digits, o and x are
    // passed over. When two atoms carry the same digit, the later one keeps the marker.
    for (char c : head[1]) {
      if (std::isdigit(static_cast<unsigned char>(c))) {
        t_->markers[c - '0'] = static_cast<int32_t>(index);
        atom.atomFlags |= kTemplateAtomMarker;
      } else if (c == 'o' || c == 'O') {
        atom.atomFlags |= kTemplateAtomO;
      } else if (c == 'x' || c == 'X') {
        atom.atomFlags |= kTemplateAtomUnited;
      }
    }
  }

  // The neighbour list: reference and bond letter pairs; ")" right after the
  // last letter (or right after "(" for none).
  const size_t close = line.find(')', open);
  if (close == std::string::npos) Fail(kErrTemplateSyntax);
  const std::string inner = line.substr(open + 1, close - open - 1);
  if (!inner.empty() && IsBlank(inner.back())) Fail(kErrTemplateSyntax);
  std::vector<std::string> list = Words(inner);
  // Besides requiring whole pairs, this keeps the writes below inside the atom's fixed neighbour
  // arrays.
  if (list.size() % 2 != 0 || list.size() / 2 > kTemplateNeighbours) Fail(kErrTemplateSyntax);
  for (size_t k = 0; k < list.size(); k += 2) {
    bool next = false, previous = false;
    const uint32_t ref = Reference(list[k], false, &next, &previous);
    if (ref == kTemplateRefNone) Fail(kErrTemplateSyntax);
    static const char kLetters[] = "hsdta";
    // Only the first letter counts, in either case, and its place in "hsdta" is the stored kind:
    // "s" gives 1 and "a" gives 4. The extra test for '\0' is there because strchr also finds the
    // terminator.
    const char* found = std::strchr(kLetters, std::tolower(static_cast<unsigned char>(list[k + 1][0])));
    if (found == nullptr || list[k + 1][0] == '\0') Fail(kErrTemplateSyntax);
    // Links to other residues are noted from bonds alone; the keyword fields pass null pointers,
    // so an internal coordinate that mentions "+1" sets no link flag.
    if (next) t_->linkFlags |= kTemplateLinksNext;
    if (previous) t_->linkFlags |= kTemplateLinksPrevious;
    const size_t n = static_cast<size_t>(atom.neighbourCount);
    atom.neighbours[n] = ref;
    atom.bondKinds[n] = static_cast<uint8_t>(found - kLetters);
    atom.neighbourCount = static_cast<int8_t>(n + 1);
  }

  // The names are known: earlier references to them resolve now.
  for (uint32_t n : atom.names)
    if (n != 0) ResolvePending(n, index);

  // Keyword fields up to ";" or the end of the line.
  std::string rest = line.substr(close + 1);
  const size_t semicolon = rest.find(';');
  if (semicolon != std::string::npos) rest.resize(semicolon);
  std::vector<std::string> fields = Words(rest);
  size_t k = 0;
  int32_t lastField = -1;
  auto nextWord = [&]() -> const std::string* { return k < fields.size() ? &fields[k++] : nullptr; };
  while (k < fields.size()) {
    const std::string keyword = fields[k++];
    // Two letters decide, so "cart" and "ca" are the same keyword. An abbreviated force-field name
    // that begins with ca, in or im would be taken for the keyword instead.
    std::string key = keyword.substr(0, keyword.size() == 1 ? 1 : 2);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "ca") {
      for (int i = 0; i < 3; ++i) {
        const std::string* w = nextWord();
        if (w == nullptr || !ParseNumber(*w, &atom.position[i])) Fail(kErrTemplateSyntax);
      }
      atom.atomFlags |= kTemplateAtomCartesian;
    } else if (key == "in") {
      // A line may hold several sets of internal coordinates; each "in" fills the next one, up to
      // kTemplateInternals.
      if (atom.internalCount >= kTemplateInternals) Fail(kErrTemplateSyntax);
      const int i = atom.internalCount++;
      atom.atomFlags |= kTemplateAtomInternal;
      double value = 0;
      const std::string* w = nextWord();
      // The line may end before a partner but not between a partner and its value. "in N 1.46" is
      // complete and leaves angle and torsion partners at none, while "in N 1.46 C" fails for want
      // of an angle.
      if (w == nullptr) break;
      atom.bondRefs[i] = Reference(*w, true, nullptr, nullptr);
      if ((w = nextWord()) == nullptr || !ParseNumber(*w, &value)) Fail(kErrTemplateNoLength);
      atom.bondLengths[i] = value;
      if ((w = nextWord()) == nullptr) break;
      atom.angleRefs[i] = Reference(*w, true, nullptr, nullptr);
      if ((w = nextWord()) == nullptr || !ParseNumber(*w, &value)) Fail(kErrTemplateNoAngle);
      atom.bondAngles[i] = value * kDegrees;
      if ((w = nextWord()) == nullptr) break;
      atom.torsionRefs[i] = Reference(*w, true, nullptr, nullptr);
      if ((w = nextWord()) == nullptr || !ParseNumber(*w, &value)) Fail(kErrTemplateNoTorsion);
      atom.torsions[i] = value * kDegrees;
    } else if (key == "im") {
      std::string words[4];
      int own = -1;
      for (int i = 0; i < 4; ++i) {
        const std::string* w = nextWord();
        if (w == nullptr) Fail(kErrTemplateImproper);
        words[i] = *w;
        // Looks the word up to see whether it is one of this atom's names; exactly one of the four
        // words must be.
        const uint32_t id = FindPooledString(Upper(*w).c_str());
        bool mine = false;
        for (uint32_t n : atom.names)
          if (n != 0 && n == id) mine = true;
        if (mine) {
          if (own >= 0) Fail(kErrTemplateImproper);
          own = i;
        }
      }
      if (own < 0) Fail(kErrTemplateImproper);
      // Improper data belongs to the force field named before it on the line.
      if (lastField < 0) Fail(kErrTemplateSyntax);
      // Lists the other three atoms by the place of this one. For places 1 and 3 the four are read
      // backwards, which leaves a torsion angle unchanged, so this atom ends up first or third:
      // with B the own atom in A B C D, the order D C B A stores D, C and A.
      static const int kOrder[4][3] = {{1, 2, 3}, {3, 2, 0}, {0, 1, 3}, {2, 1, 0}};
      for (int i = 0; i < 3; ++i)
        atom.improperRefs[lastField][i] = Reference(words[kOrder[own][i]], true, nullptr, nullptr);
      atom.forceFieldFlags[lastField] |= kTemplateFieldImproper;
    } else {
      // A force-field name: a prefix of one of the seven names, first in order.
      int32_t field = -1;
      for (int32_t f = 0; f < kTemplateForceFields && field < 0; ++f) {
        const std::string name = GetForceFieldName(f);
        if (!name.empty() && keyword.size() <= name.size() && strncasecmp(name.c_str(), keyword.c_str(), keyword.size()) == 0)
          field = f;
      }
      if (field < 0) Fail(kErrTemplateSyntax);
      lastField = field;
      const std::string* w = nextWord();
      if (w == nullptr) Fail(kErrTemplateSyntax);
      // NONE stands alone: no charge follows, so the next word is already a new keyword.
      if (strcasecmp(w->c_str(), "NONE") == 0) {
        atom.forceFieldFlags[field] |= kTemplateFieldNone;
        continue;
      }
      const int32_t type = FindAtomTypeIndex(field, Upper(*w).c_str());
      // The index is stored in one byte, hence the limit of 255.
      if (type < 0 || type > 255) Fail(kErrTemplateSyntax);
      atom.typeIndex[field] = static_cast<uint8_t>(type);
      double charge = 0;
      const std::string* q = nextWord();
      // A partial charge beyond any atom's is a damaged field.
      if (q == nullptr || !ParseNumber(*q, &charge) || std::fabs(charge) > kMaxTemplateCharge) Fail(kErrTemplateSyntax);
      atom.charges[field] = charge;
    }
  }
}

// Names never defined are no error: one warning lists them all, and their references become none
// so that no pending word leaves the parser.
void SectionParser::Finish() {
  std::string names;
  for (uint32_t id : pending_) {
    if (id == 0) continue;
    names += ' ';
    names += GetPooledString(id);
  }
  if (!names.empty()) ShowWarning(kWarnTemplateUnresolved, name_.c_str(), names.c_str());
  // Pending words that never resolved stay unresolvable.
  for (ResidueTemplateAtom& a : t_->atoms)
    ForEachReference(a, [](uint32_t& ref) {
      // The slot number sits in the low bits, so masking them off catches the pending words of all
      // slots in one test.
      if ((ref & 0xC000) == kTemplateRefPending) ref = kTemplateRefNone;
    });
}

// Physical lines with their numbers.
// Carriage returns are dropped wherever they stand; a last line without its
// newline counts when something is left of it.
std::vector<std::string> SplitLines(const std::string& text) {
  // Empty lines inside the text are kept, since a line's index plus one is the number shown in
  // errors: "a\n\nb" gives three lines.
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    const size_t stop = end == std::string::npos ? text.size() : end;
    std::string line(text, from, stop - from);
    if (line.find('\r') != std::string::npos) line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (end != std::string::npos || !line.empty()) lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

void TrimRight(std::string* s) {
  while (!s->empty() && (IsBlank(s->back()) || s->back() == '\r')) s->pop_back();
}

bool IsSectionHeader(const std::string& line) { return !line.empty() && line[0] == '[' && line.find(']') != std::string::npos; }

}  // namespace

// ---- Templates -------------------------------------------------------------------------------------

const ResidueTemplateAtom* ResidueTemplate::MarkedAtom(int n) const {
  // A digit that no atom carried still holds the parser's kTemplateRefNone, which the range test
  // turns away, so callers must expect null.
  if (n < 0 || n > 9 || markers[n] < 0 || markers[n] >= AtomCount()) return nullptr;
  return &atoms[static_cast<size_t>(markers[n])];
}

ResidueTemplateAtom* ResidueTemplate::MarkedAtom(int n) {
  return const_cast<ResidueTemplateAtom*>(static_cast<const ResidueTemplate*>(this)->MarkedAtom(n));
}

// The plus bit wins when both are set. Other bits are ignored, so a residue's whole flag word may
// be passed.
int32_t TemplateVariantOf(uint32_t terminusFlags) {
  if ((terminusFlags & kTerminusPlus) != 0) return 1;
  if ((terminusFlags & kTerminusMinus) != 0) return -1;
  return 0;
}

std::string ResidueTemplateFilePath(int32_t variant) {
  // An empty user copy holds no template and must not hide the shipped file.
  return platform::DataFilePath("templates/" + LoadNumberedString(static_cast<uint32_t>(MessageIdOfVariant(variant))),
                                false);
}

bool ParseResidueTemplateText(const std::string& text, const std::string& path, const char* name,
                              ParsedTemplateSection* out) {
  return ParseResidueTemplateLines(SplitLines(text), path, name, out);
}

// False means that no section has the name, and out is then left unchanged; bad syntax raises an
// error instead. On success the caller owns out->parsed.
bool ParseResidueTemplateLines(const std::vector<std::string>& lines, const std::string& path, const char* name,
                               ParsedTemplateSection* out) {
  size_t i = 0;
  int32_t kind = kTemplateOther;
  bool found = false;
  // The increment still runs after the match, so i then stands on the first line below the header.
  for (; i < lines.size() && !found; ++i) {
    std::string line = lines[i].substr(0, kTemplateLineLimit);
    if (!IsSectionHeader(line)) continue;
    const size_t close = line.find(']');
    // The kind letter must follow the bracket directly: "[ALA]A" is an amino acid, while "[ALA] A"
    // counts as kTemplateOther.
    const char letter = close + 1 < line.size() ? line[close + 1] : '\0';
    std::vector<std::string> names = Words(line.substr(1, close - 1));
    // Checked for headers passed on the way too, not just the one sought. The cache entry relies
    // on this limit for its fixed name array.
    if (names.size() > kTemplateSectionNames)
      RaiseError(kErrTemplateTooManyNames, kTemplateSectionNames + 1, names[0].c_str());
    for (const std::string& n : names) {
      if (strcasecmp(n.c_str(), name) != 0) continue;
      found = true;
      kind = letter == 'A' ? kTemplateAminoAcid : letter == 'N' ? kTemplateNucleotide : kTemplateOther;
      out->sectionNames.clear();
      for (const std::string& m : names) out->sectionNames.push_back(InternString(m.c_str()));
    }
  }
  if (!found) return false;
  auto t = std::make_unique<ResidueTemplate>();
  t->kind = kind;
  // Marks all ten digits as unset, because 0 would point at the first atom.
  for (int32_t& m : t->markers) m = static_cast<int32_t>(kTemplateRefNone);
  SectionParser parser(t.get(), name, path, kind);
  while (i < lines.size()) {
    // A logical line: a last non-blank backslash joins the next line.
    std::string logical;
    int32_t number = 0;
    while (i < lines.size()) {
      std::string physical = lines[i];
      number = static_cast<int32_t>(i + 1);
      ++i;
      TrimRight(&physical);
      const bool more = !physical.empty() && physical.back() == '\\';
      // The backslash becomes a blank, so the last word of one line does not run into the first
      // word of the next.
      if (more) physical.back() = ' ';
      logical += physical;
      if (logical.size() > kTemplateLineLimit) logical.resize(kTemplateLineLimit);
      if (!more) break;
    }
    TrimRight(&logical);
    // A bracket in the first column starts the next section and ends this one; with a blank before
    // it, the line would go to the atom parser.
    if (!logical.empty() && logical[0] == '[') break;
    size_t first = 0;
    while (first < logical.size() && IsBlank(logical[first])) ++first;
    if (first == logical.size() || logical[first] == ';') continue;
    parser.ParseAtomLine(logical.substr(first), number);
  }
  parser.Finish();
  // Ownership passes on only after Finish; an error raised earlier frees the unfinished template
  // through the unique_ptr.
  out->parsed = t.release();
  return true;
}

// ---- The cache --------------------------------------------------------------------------------------

bool TemplateCacheEntryMatches(int32_t slot, uint32_t nameOffset, int32_t variant) {
  // Expects an offset of the upper-cased name, as entries hold no other spelling. Unlike a lookup
  // for loading, it counts no hit.
  if (slot < 0 || slot >= kTemplateCacheSize) return false;
  const CacheEntry& e = ResidueTemplatesState().cache[static_cast<size_t>(slot)];
  if (e.nameCount == 0 || e.variant != variant) return false;
  for (int32_t i = 0; i < e.nameCount; ++i)
    if (e.names[static_cast<size_t>(i)] == nameOffset) return true;
  return false;
}

namespace {

// Empties a slot and drops its names from the index.
void EmptyCacheSlot(int32_t slot) {
  TemplateState& s = ResidueTemplatesState();
  CacheEntry& e = s.cache[static_cast<size_t>(slot)];
  // The index is cleaned first because its keys are built from the entry's names and variant,
  // which the reset below wipes out along with the template.
  for (int32_t i = 0; i < e.nameCount; ++i) {
    auto it = s.slotsOf.find(CacheKey(e.names[static_cast<size_t>(i)], e.variant));
    if (it == s.slotsOf.end()) continue;
    it->second.Clear(slot);
    if (it->second.Empty()) s.slotsOf.erase(it);
  }
  e = CacheEntry{};
  s.freeSlots.Set(slot);
}

// The slot of a name: a matching entry (the first slot that has it), else the
// entry to replace (the last free one, else the first of the least used ones
// that no one holds). Every slot held: 12648.
int32_t FindTemplateCacheSlot(uint32_t upperName, int32_t variant) {
  // The answer is either a filled slot that matches, counted as a hit, or an emptied one. An
  // emptied slot remains in the free set until LoadResidueTemplate fills it.
  TemplateState& s = ResidueTemplatesState();
  auto found = s.slotsOf.find(CacheKey(upperName, variant));
  if (found != s.slotsOf.end() && !found->second.Empty()) {
    const int32_t slot = found->second.Lowest();
    CacheEntry& e = s.cache[static_cast<size_t>(slot)];
    if (++e.hits == 0) s.freeSlots.Set(slot);
    return slot;
  }
  int32_t candidate = s.freeSlots.Highest();
  if (candidate < 0) {
    for (int32_t i = 0; i < kTemplateCacheSize; ++i) {
      const CacheEntry& e = s.cache[static_cast<size_t>(i)];
      // The strict comparison keeps the lowest slot on a tie: unheld entries with 4, 2 and 2 hits
      // give the second.
      if (e.useCount == 0 && (candidate < 0 || e.hits < s.cache[static_cast<size_t>(candidate)].hits)) candidate = i;
    }
  }
  if (candidate < 0) RaiseError(kErrTemplateCacheFull, kTemplateCacheSize);
  EmptyCacheSlot(candidate);
  return candidate;
}

// The pool offset of the name in upper case; 0 for the empty name. Names
// already seen are answered from a table, checked against the pool's text.
uint32_t UpperNameOf(uint32_t nameOffset) {
  TemplateState& s = ResidueTemplatesState();
  const char* text = GetPooledString(nameOffset);
  if (text[0] == '\0') return 0;
  // An offset may stand for another text once the pool has begun anew, so the remembered answer
  // counts only if it still matches. The comparison stops at the first difference, which includes
  // the end of a shorter text.
  auto known = s.upperOf.find(nameOffset);
  if (known != s.upperOf.end()) {
    const char* upper = GetPooledString(known->second);
    size_t i = 0;
    while (text[i] != '\0' &&
           upper[i] == static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))))
      ++i;
    if (text[i] == '\0' && upper[i] == '\0') return known->second;
  }
  const uint32_t upper = InternString(Upper(text).c_str());
  s.upperOf[nameOffset] = upper;
  return upper;
}

}  // namespace

// Answers null for an empty name, for a name without a section, and after a NumberedError raised
// while reading or parsing. A full cache is reported outside the try, so that error reaches the
// caller. The pointer is only borrowed: hold it with AcquireResidueTemplate if other templates may
// be loaded meanwhile.
ResidueTemplate* LoadResidueTemplate(uint32_t nameOffset, uint32_t terminusFlags, bool quiet) {
  const uint32_t upper = UpperNameOf(nameOffset);
  if (upper == 0) return nullptr;
  const int32_t variant = TemplateVariantOf(terminusFlags);
  const int32_t slot = FindTemplateCacheSlot(upper, variant);
  CacheEntry& entry = ResidueTemplatesState().cache[static_cast<size_t>(slot)];
  // A matching slot has names and an emptied one has none, so this tells a hit from a miss.
  if (entry.nameCount != 0) return entry.parsed.get();

  const std::string name = GetPooledString(upper);
  const std::string path = ResidueTemplateFilePath(variant);
  ParsedTemplateSection section;
  ErrorFrame frame;
  try {
    // Keyed by path, so the variants keep separate texts. An edit to a file on disk goes unnoticed
    // until the cache is freed.
    auto cached = ResidueTemplatesState().fileLines.find(path);
    if (cached == ResidueTemplatesState().fileLines.end()) {
      std::FILE* file = OpenStreamChecked(path.c_str(), "r");
      std::string read;
      char buffer[65536];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) read.append(buffer, n);
      std::fclose(file);
      cached = ResidueTemplatesState().fileLines.emplace(path, SplitLines(read)).first;
    }
    ShowStatusText(kStatusReadingTemplate, name.c_str(), SuffixOfVariant(variant));
    // A name known to be absent skips the search through the lines, but still raises the error
    // unless quiet is set.
    const bool known = ResidueTemplatesState().missing.count({path, name}) != 0;
    if (known || !ParseResidueTemplateLines(cached->second, path, name.c_str(), &section)) {
      if (!known) ResidueTemplatesState().missing.emplace(path, name);
      if (!quiet) RaiseError(kErrNoTemplate, name.c_str());
    }
  } catch (const NumberedError&) {
    delete section.parsed;
    section.parsed = nullptr;
    EmptyCacheSlot(slot);
  }
  PopErrorFrame(0);
  if (section.parsed == nullptr) {
    EmptyCacheSlot(slot);
    return nullptr;
  }
  TemplateState& s = ResidueTemplatesState();
  entry.parsed.reset(section.parsed);
  entry.parsed->cacheSlot = slot;
  entry.nameCount = 0;
  entry.variant = variant;
  // All names of the section lead to this slot: after [HIS HID] was loaded for "his", a request
  // for "HID" in the same variant is a hit.
  for (uint32_t id : section.sectionNames) {
    // Lookups use upper-cased names: the entry keeps them so.
    const uint32_t entryName = InternString(Upper(GetPooledString(id)).c_str());
    entry.names[static_cast<size_t>(entry.nameCount++)] = entryName;
    s.slotsOf[CacheKey(entryName, variant)].Set(slot);
  }
  // Starting at 1 and leaving the free set go together; a filled slot left in that set would be
  // overwritten by a later miss.
  entry.hits = 1;
  s.freeSlots.Clear(slot);
  return entry.parsed.get();
}

ResidueTemplate* LoadResidueTemplateNamed(const char* name, uint32_t terminusFlags, bool quiet) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  return LoadResidueTemplate(InternString(name), terminusFlags, quiet);
}

// Calls must be paired with ReleaseResidueTemplate, or the slot can never be replaced. Templates
// with a negative cacheSlot are not counted.
void AcquireResidueTemplate(ResidueTemplate* t) {
  if (t != nullptr && t->cacheSlot >= 0) ++ResidueTemplatesState().cache[static_cast<size_t>(t->cacheSlot)].useCount;
}

void ReleaseResidueTemplate(ResidueTemplate* t) {
  if (t == nullptr || t->cacheSlot < 0) return;
  int32_t& count = ResidueTemplatesState().cache[static_cast<size_t>(t->cacheSlot)].useCount;
  if (count > 0) --count;
}

// Use counts are not consulted: even acquired templates are destroyed, and pointers to them must
// not be used afterwards. File texts and the list of absent names go too, so the next load reads
// from disk.
void FreeResidueTemplateCache() { ResidueTemplatesState() = TemplateState{}; }

int32_t CountCachedResidueTemplates() {
  int32_t count = 0;
  for (const CacheEntry& e : ResidueTemplatesState().cache)
    if (e.nameCount != 0) ++count;
  return count;
}

// Searches depth first in child order and compares pool offsets, so the spelling must match
// exactly, case included.
AtomNode* FindAtomByName(TreeNode* node, uint32_t nameOffset) {
  if (node == nullptr || nameOffset == 0) return nullptr;
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind == kAtomNodeType) {
      auto* atom = static_cast<AtomNode*>(child);
      if (atom->nameOffset == nameOffset) return atom;
    } else if (child->kind == kResidueNodeType) {
      if (AtomNode* found = FindAtomByName(child, nameOffset)) return found;
    }
  }
  return nullptr;
}

AtomNode* FindMarkedAtom(ResidueNode* residue, int n) {
  if (residue == nullptr) return nullptr;
  // The residue's flags choose the variant, so a marker is looked up in the template of its
  // charged form when a terminus bit is set.
  ResidueTemplate* t = LoadResidueTemplate(residue->nameOffset, residue->flags, true);
  if (t == nullptr) return nullptr;
  const ResidueTemplateAtom* marked = t->MarkedAtom(n);
  if (marked == nullptr) return nullptr;
  // Any of the atom's names serves: files spell some atoms in more than one way.
  for (uint32_t name : marked->names) {
    // Names fill the slots from the front, so the first 0 ends the list.
    if (name == 0) break;
    if (AtomNode* atom = FindAtomByName(residue, name)) return atom;
  }
  return nullptr;
}

// ---- Palettes -----------------------------------------------------------------------------------------

std::vector<ResidueButtonEntry> ReadResidueTemplateIndex(std::FILE* file, int32_t maximum, char kindLetter) {
  std::vector<ResidueButtonEntry> entries;
  std::string line;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (static_cast<int32_t>(entries.size()) >= maximum) {
      ShowWarning(kWarnPaletteFull, maximum, line.size() > 1 ? line.c_str() + 1 : "");
      break;
    }
    if (!IsSectionHeader(line)) continue;
    const size_t close = line.find(']');
    const std::string after = line.substr(close + 1);
    // Here the letter may stand anywhere after the bracket, and a '*' there keeps the section out
    // of the list.
    if (after.find(kindLetter) == std::string::npos || after.find('*') != std::string::npos) continue;
    // Only the first name of a header is listed; its alternatives are left out.
    size_t end = 1;
    while (end < close && !IsBlank(line[end])) ++end;
    std::string name = line.substr(1, end - 1);
    if (name.empty()) continue;
    if (name.size() > 4) {
      ShowStatusText(kStatusPaletteNameCut, name.c_str());
      name.resize(4);
    }
    name = Upper(name);
    if (kindLetter != 'A') {
      // Kinds other than 'A' get a small first letter and capitals after it: "ADE" becomes "aDE".
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (size_t i = 1; i < name.size(); ++i) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    }
    ResidueButtonEntry entry;
    entry.name = InternString(name.c_str());
    entries.push_back(entry);
  }
  return entries;
}

// Calls back once for each listed section, in file order, with its first name uncut: "Ala" for
// kind 'A', "aDE" style for others. The text is valid only during the call. A callback that
// answers 0 stops the listing and makes the result 0; the file is closed either way.
int32_t GetResidueTemplateNames(char kindLetter, TemplateNameCallback callback, void* data) {
  const std::string path = ResidueTemplateFilePath(0);
  std::FILE* file = OpenStreamChecked(path.c_str(), "r");
  int32_t result = 1;
  char buffer[kTemplateLineLimit + 2];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    std::string line = buffer;
    if (!IsSectionHeader(line)) continue;
    const size_t close = line.find(']');
    const std::string after = line.substr(close + 1);
    if (after.find(kindLetter) == std::string::npos || after.find('*') != std::string::npos) continue;
    size_t end = 1;
    while (end < close && !IsBlank(line[end])) ++end;
    std::string name = line.substr(1, end - 1);
    if (name.empty()) continue;
    for (size_t i = 0; i < name.size(); ++i) {
      const bool upper = kindLetter == 'A' ? i == 0 : i != 0;
      name[i] = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(name[i]))
                                        : std::tolower(static_cast<unsigned char>(name[i])));
    }
    if (callback(name.c_str(), data) == 0) {
      result = 0;
      break;
    }
  }
  std::fclose(file);
  return result;
}

}  // namespace building
