// The compiled type-rule store: building, the file, checking a loaded file,
// and the cursor that typing walks the rules with.
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/checked_files.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "forcefield/type_rule_building.h"
#include "forcefield/type_rules.h"
#include "platform/files/atomic_file.h"

namespace forcefield {

namespace {

// Keeps one array of 32-bit words that a compilation or a file fills and that typing then walks
// rule by rule. Building appends at the end and goes back only to patch element slots and rule
// links. The compiled file is this array behind a short header; its links are checked before it
// replaces the store, so the cursor can follow them untested. Building, loading and walking share
// one static state, and SelectTypeRules must come before a walk because it loads the store if
// needed and sets the table the cursor starts from.
constexpr int32_t kInitialCapacity = 2000;
constexpr int32_t kGrowth = 1000;
// Seven offsets and the word count, 4 bytes each.
constexpr size_t kFileHeaderBytes = 32;

struct TypeRuleStoreData {
  bool loaded = false;
  CompiledTypeRules rules{};
  // Word index of the element table in use, set by a compilation as well as by SelectTypeRules.
  int32_t currentElementTable = 0;
  // Compile cursor.
  int32_t ruleStart = 0;
  // True between BeginElementRules and OpenTypeRule: the next rule is the first of its chain and
  // has no predecessor to link from.
  bool elementStarted = false;
  // True once entries have been appended since the last close.
  bool chainOpen = false;
};

TypeRuleStoreData& TypeRuleStoreState() {
  static TypeRuleStoreData state;
  return state;
}

void ClearOffsets(CompiledTypeRules* rules) {
  for (int32_t& o : rules->forceFieldOffsets) o = -1;
}

int32_t Count() { return static_cast<int32_t>(TypeRuleStoreState().rules.words.size()); }

// A full array gets room for at least 1001 more words. That can move it, so no reference into the
// words may be held across a call.
void Append(int32_t word) {
  std::vector<int32_t>& w = TypeRuleStoreState().rules.words;
  if (w.size() == w.capacity()) w.reserve(w.size() + 1 + kGrowth);
  w.push_back(word);
}

// Shifting the unsigned copy gives the same bytes on every platform; -1 becomes four bytes of
// 0xFF.
void PutLE32(std::string* out, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The caller makes sure that 4 bytes exist at `at`. The step through unsigned char keeps a byte of
// 0x80 or more from spreading its sign over the higher bytes.
int32_t GetLE32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

// ---- Checking a loaded store ------------------------------------------------------------------

[[noreturn]] void Damaged(const std::string& fileName, const char* what) {
  RaiseError(kErrRulesFileDamaged, fileName.c_str(), what);
}

// Checks the pattern tree whose header starts at word `at`; answers its size in
// words.
int32_t CheckPattern(const std::vector<int32_t>& w, int32_t at, int32_t limit, const std::string& file) {
  // The three header words may be read only after this test.
  if (at + 3 > limit) Damaged(file, "a pattern runs past its rule");
  const int32_t n = w[at];
  const int32_t root = w[at + 1];
  const int32_t bound = w[at + 2];
  // The count is bounded before it is multiplied, so 4 * n below cannot overflow.
  if (n < 0 || n > kMaxPatternNodes) Damaged(file, "a pattern has an impossible node count");
  if (at + 3 + 4 * n > limit) Damaged(file, "a pattern runs past its rule");
  if (root < -1 || root >= n || (n == 0 && root != -1)) Damaged(file, "a pattern root is out of range");
  if (bound < 0 || bound > 9) Damaged(file, "a pattern ring digit is out of range");
  std::vector<char> seen(static_cast<size_t>(n), 0);
  // Every node must be reached once from the root through child and sibling
  // links: no cycles, no shared nodes, no link out of range.
  std::vector<int32_t> stack;
  if (root >= 0) stack.push_back(root);
  while (!stack.empty()) {
    int32_t i = stack.back();
    stack.pop_back();
    // A second visit raises, so the walk ends even when the links form a cycle.
    if (seen[static_cast<size_t>(i)]) Damaged(file, "a pattern links a node twice");
    seen[static_cast<size_t>(i)] = 1;
    // Nodes follow the three header words with 4 words each: atom code, term code, next sibling,
    // first child.
    const int32_t* node = &w[static_cast<size_t>(at + 3 + 4 * i)];
    const int32_t code = node[0];
    if (!((code >= 0 && code < kElementTableWords) || (code >= 200 && code <= 205)))
      Damaged(file, "a pattern atom code is unknown");
    const int32_t bond = node[1] & 0xFFFF;
    const int32_t digit = (node[1] >> 16) & 0xFFFF;
    if (bond > 4 || digit > 9) Damaged(file, "a pattern bond or ring digit is out of range");
    for (int32_t link : {node[2], node[3]}) {
      if (link < -1 || link >= n) Damaged(file, "a pattern link is out of range");
      if (link >= 0) stack.push_back(link);
    }
  }
  return 3 + 4 * n;
}

// Checks one rule whose link word is at `at`; answers the link.
int32_t CheckRule(const std::vector<int32_t>& w, int32_t at, const std::string& file) {
  const int32_t n = static_cast<int32_t>(w.size());
  // Index 0 means "no rules" in an element table, so no rule can start there. The link and the
  // word behind it must both exist, as both are read below.
  if (at <= 0 || at + 1 >= n) Damaged(file, "a rule lies outside the words");
  const int32_t link = w[at];
  if (link < 0) Damaged(file, "a rule link points backwards");
  if (link == 0) {
    // The rule that ends a chain has no entries, just its link of 0 and a terminator.
    if (w[at + 1] != 0) Damaged(file, "a chain end is not terminated");
    return 0;
  }
  // Comparing with n - at avoids overflow in at + link. The smallest rule has 2 words, a link and
  // a terminator.
  if (link >= n - at || link < 2) Damaged(file, "a rule link is out of range");
  const int32_t end = at + link;  // the next rule's link word
  int32_t i = at + 1;
  for (;;) {
    if (i >= end) Damaged(file, "a rule is not terminated");
    const int32_t kind = w[i];
    if (kind == kRuleEntryEnd) break;
    if (kind == kRuleEntryResult) {
      if (i + 2 > end) Damaged(file, "a result runs past its rule");
      if (w[i + 1] < 0 || w[i + 1] > 255) Damaged(file, "a type index is out of range");
      i += 2;
    } else if (kind == kRuleConnectedTo) {
      // Kind 7 lies inside the range of one-word kinds tested next, so it has to be handled before
      // them. The 1 is the kind word itself.
      i += 1 + CheckPattern(w, i + 1, end, file);
    } else if (kind >= kRuleIsSp && kind <= kRuleHasAromaticBond) {
      i += 1;
    } else {
      Damaged(file, "a rule entry is of an unknown kind");
    }
  }
  // With a link of 5 at word 104 the next rule starts at 109, so the terminator has to be word
  // 108.
  if (i + 1 != end) Damaged(file, "a rule's link does not end behind its terminator");
  return link;
}

void CheckStore(const CompiledTypeRules& rules, const std::string& file) {
  const std::vector<int32_t>& w = rules.words;
  const int32_t n = static_cast<int32_t>(w.size());
  for (int32_t ff = 0; ff < kForceFieldKinds; ++ff) {
    const int32_t offset = rules.forceFieldOffsets[ff];
    if (offset == -1) continue;
    // With fewer words than one table the upper bound is negative, and no offset passes.
    if (offset < 0 || offset > n - kElementTableWords) Damaged(file, "a force-field offset is out of range");
    for (int32_t e = 0; e < kElementTableWords; ++e) {
      int32_t at = w[static_cast<size_t>(offset + e)];
      if (at == 0) continue;
      // Links only go forward, so every chain ends within the words.
      for (int32_t link = CheckRule(w, at, file); link != 0; link = CheckRule(w, at, file)) at += link;
    }
  }
}

}  // namespace

// ---- Building ------------------------------------------------------------------------------------

void ResetTypeRuleStoreForCompile() {
  TypeRuleStoreData& s = TypeRuleStoreState();
  s.rules.words.clear();
  s.rules.words.reserve(kInitialCapacity);
  ClearOffsets(&s.rules);
  // Counts as loaded from the start, so GetLoadedTypeRules also shows a store that is still being
  // built.
  s.loaded = true;
  s.chainOpen = false;
  s.elementStarted = false;
  s.ruleStart = 0;
  s.currentElementTable = 0;
}

// Adds a 0 behind the empty rule that the last result opened. Sections, elements and the end of
// the compilation all call this; the flag lets only the first call after an entry append.
void CloseTypeRuleChain() {
  if (!TypeRuleStoreState().chainOpen) return;
  Append(0);
  TypeRuleStoreState().chainOpen = false;
}

// `forceField` must be 0 to 6, as it is used as an index unchecked. The table of the first section
// fills words 0 to 103, so the earliest rule starts at word 104 and 0 stays free to mean "no
// rules".
void BeginForceFieldRules(int32_t forceField) {
  CloseTypeRuleChain();
  TypeRuleStoreData& s = TypeRuleStoreState();
  if (s.rules.forceFieldOffsets[forceField] != -1)
    RaiseError(kErrRulesSecondSection, GetRuleLine(), GetRuleFileName().c_str());
  s.rules.forceFieldOffsets[forceField] = Count();
  s.currentElementTable = Count();
  for (int32_t i = 0; i < kElementTableWords; ++i) Append(0);
}

void BeginElementRules(int32_t element) {
  CloseTypeRuleChain();
  TypeRuleStoreData& s = TypeRuleStoreState();
  // Taken after the chain is closed, because closing appends a word and could move the array under
  // the reference.
  int32_t& slot = s.rules.words[static_cast<size_t>(s.currentElementTable + element)];
  if (slot != 0) RaiseError(kErrRulesSecondElement, GetRuleLine(), GetRuleFileName().c_str());
  slot = Count();
  s.elementStarted = true;
}

// Links the previous rule to the new one, then appends an empty rule, a link of 0 and a
// terminator. The first rule of an element skips the linking; otherwise the chain of the element
// before would run on into this one.
void OpenTypeRule() {
  TypeRuleStoreData& s = TypeRuleStoreState();
  if (!s.elementStarted) s.rules.words[static_cast<size_t>(s.ruleStart)] = Count() - s.ruleStart;
  s.ruleStart = Count();
  s.elementStarted = false;
  Append(0);
  Append(0);
}

// Needs an open rule. The entry takes the place of the terminator, a new one follows and the link
// is measured again, so the rule is complete after each call. "C: isitsp3? = CT." starting at word
// 104 gives link 5, then 4, 1, the type index and 0; the next rule opens at 109.
void AppendTypeRuleEntry(const std::vector<int32_t>& entry) {
  TypeRuleStoreData& s = TypeRuleStoreState();
  s.rules.words.pop_back();  // over the terminator
  for (int32_t word : entry) Append(word);
  Append(0);
  s.rules.words[static_cast<size_t>(s.ruleStart)] = Count() - s.ruleStart;
  s.chainOpen = true;
}

// The node words keep the order of TypeRulePatternNode, sibling before child. A single N without a
// bond becomes 7, 1, 0, 0, 7, 0, -1, -1: the kind, one node, root 0, no ring digit, then the node.
std::vector<int32_t> MakePatternEntry(const TypeRulePatternTree& tree) {
  std::vector<int32_t> entry;
  entry.reserve(4 + 4 * tree.nodes.size());
  entry.push_back(kRuleConnectedTo);
  entry.push_back(static_cast<int32_t>(tree.nodes.size()));
  entry.push_back(tree.rootIndex);
  entry.push_back(tree.boundSlot);
  for (const TypeRulePatternNode& n : tree.nodes) {
    entry.push_back(n.atomCode);
    entry.push_back(n.termCode);
    entry.push_back(n.nextSibling);
    entry.push_back(n.firstChild);
  }
  return entry;
}

void EndTypeRuleCompile(bool success, const std::string& compiledPath) {
  CloseTypeRuleChain();
  if (!success) {
    FreeTypeRuleStore();
    return;
  }
  std::string error;
  if (!platform::WriteFileAtomically(compiledPath, SerializeCompiledTypeRules(TypeRuleStoreState().rules), &error)) {
    // Freed before raising, so a failed write leaves no rules in memory that the file does not
    // hold.
    FreeTypeRuleStore();
    RaiseError(GetFileErrorIds().create, compiledPath.c_str());
  }
}

// ---- The file ----------------------------------------------------------------------------------------

std::string SerializeCompiledTypeRules(const CompiledTypeRules& rules) {
  std::string out;
  out.reserve(kFileHeaderBytes + 4 * rules.words.size());
  for (int32_t o : rules.forceFieldOffsets) PutLE32(&out, o);
  PutLE32(&out, static_cast<int32_t>(rules.words.size()));
  for (int32_t w : rules.words) PutLE32(&out, w);
  return out;
}

CompiledTypeRules ParseCompiledTypeRules(const std::string& bytes, const std::string& fileName) {
  if (bytes.size() < kFileHeaderBytes) Damaged(fileName, "the file is shorter than its header");
  CompiledTypeRules rules{};
  for (int i = 0; i < kForceFieldKinds; ++i) rules.forceFieldOffsets[i] = GetLE32(bytes, 4 * static_cast<size_t>(i));
  const int32_t n = GetLE32(bytes, 28);
  // The sign is tested before the conversion to size_t. The length must match exactly: 3 words
  // need 44 bytes, and one byte more or less is refused.
  if (n < 0 || bytes.size() != kFileHeaderBytes + 4 * static_cast<size_t>(n))
    Damaged(fileName, "the word count does not match the file's length");
  rules.words.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) rules.words[static_cast<size_t>(i)] = GetLE32(bytes, kFileHeaderBytes + 4 * static_cast<size_t>(i));
  CheckStore(rules, fileName);
  return rules;
}

int32_t ReadCompiledTypeRules(const std::string& compiledPath) {
  // Freed first, so an error in reading or checking leaves no store instead of the earlier one.
  FreeTypeRuleStore();
  std::string bytes;
  std::string why;
  if (!platform::ReadRegularFile(compiledPath, &bytes, &why))
    RaiseError(GetFileErrorIds().open != 0 ? GetFileErrorIds().open : kErrRulesFileDamaged, compiledPath.c_str(),
               why.c_str());
  // Parsed and checked in a local object; the store takes it over only when nothing was raised.
  CompiledTypeRules rules = ParseCompiledTypeRules(bytes, compiledPath);
  TypeRuleStoreData& s = TypeRuleStoreState();
  s.rules = std::move(rules);
  s.loaded = true;
  return Count();
}

// ---- Loading and reading -------------------------------------------------------------------------

const CompiledTypeRules* GetLoadedTypeRules() { return TypeRuleStoreState().loaded ? &TypeRuleStoreState().rules : nullptr; }
bool IsTypeRuleStoreLoaded() { return TypeRuleStoreState().loaded; }

// Pattern pointers handed out by ReadTypeRuleEntry point into these words and must not be used
// afterwards.
void FreeTypeRuleStore() {
  TypeRuleStoreData& s = TypeRuleStoreState();
  s.loaded = false;
  s.rules.words.clear();
  s.rules.words.shrink_to_fit();
  ClearOffsets(&s.rules);
  s.chainOpen = false;
}

void SelectTypeRules(int32_t forceField, const std::string& compiledPath, const std::string& forceFieldName) {
  TypeRuleStoreData& s = TypeRuleStoreState();
  // A store already in memory is used as it is, whatever path is given.
  if (!s.loaded) ReadCompiledTypeRules(compiledPath);
  if (s.rules.words.empty()) RaiseError(kErrRulesNoForceField, forceFieldName.c_str());
  const int32_t offset =
      forceField >= 0 && forceField < kForceFieldKinds ? s.rules.forceFieldOffsets[forceField] : -1;
  if (offset == -1) RaiseError(kErrRulesNoForceField, forceFieldName.c_str());
  s.currentElementTable = offset;
}

void InitTypeRuleCursor(TypeRuleCursor* cursor, int32_t element) {
  cursor->element = element;
  // 0 marks the place before the first rule; no rule can have that index.
  cursor->linkIndex = 0;
  cursor->entryIndex = 0;
}

// The first call takes the start from the selected table, later ones add the link, so entries left
// unread are skipped. A chain at 104 with link 5 moves to 109, whose link of 0 answers false. The
// cursor stays there, and further calls answer false again.
bool NextTypeRule(TypeRuleCursor* cursor) {
  const std::vector<int32_t>& w = TypeRuleStoreState().rules.words;
  if (cursor->element < 0 || cursor->element >= kElementTableWords) return false;
  if (cursor->linkIndex == 0) {
    cursor->linkIndex = w[static_cast<size_t>(TypeRuleStoreState().currentElementTable + cursor->element)];
    if (cursor->linkIndex == 0) return false;
  } else {
    const int32_t link = w[static_cast<size_t>(cursor->linkIndex)];
    if (link == 0) return false;
    cursor->linkIndex += link;
  }
  cursor->entryIndex = cursor->linkIndex + 1;
  return w[static_cast<size_t>(cursor->linkIndex)] != 0;
}

// At the end of a rule the cursor does not move, so reading on keeps answering kind 0 until
// NextTypeRule is called.
TypeRuleEntry ReadTypeRuleEntry(TypeRuleCursor* cursor) {
  const std::vector<int32_t>& w = TypeRuleStoreState().rules.words;
  TypeRuleEntry entry;
  const size_t at = static_cast<size_t>(cursor->entryIndex);
  entry.kind = w[at];
  switch (entry.kind) {
    case kRuleEntryEnd: return entry;
    case kRuleEntryResult:
      entry.typeIndex = w[at + 1];
      cursor->entryIndex += 2;
      break;
    case kRuleConnectedTo:
      entry.pattern = &w[at + 1];
      // The kind, three header words and 4 words per node: a pattern of one node takes 8.
      cursor->entryIndex += 4 + 4 * w[at + 1];
      break;
    default: cursor->entryIndex += 1; break;
  }
  return entry;
}

// Goes further than FreeTypeRuleStore: the selected table and the compile cursor are cleared as
// well.
void ResetTypeRuleStore() {
  FreeTypeRuleStore();
  TypeRuleStoreState() = TypeRuleStoreData{};
}

}  // namespace forcefield
