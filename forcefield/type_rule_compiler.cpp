// The compiler of the type-rules text: a filtered character reader with an
// 80-character look-ahead, token parsers, the pattern-list parser and the
// state machine over sections, element blocks and rules.
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/checked_files.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "forcefield/type_rule_building.h"
#include "forcefield/type_rules.h"
#include "platform/files/atomic_file.h"

namespace forcefield {

namespace {

// Turns the rules text into words of the compiled store in a single pass. Characters go through a
// filter into a short look-ahead; token parsers match at its front, and a keyword that does not
// match consumes nothing, so the state machine can try one construct after another. What is
// recognised goes straight to the building calls of the store, except that a pattern is first
// gathered as a tree. The parsers share one static reader state, which CompileTypeRules resets
// before the first read, so two compilations cannot overlap.
constexpr size_t kLookaheadSize = 80;
constexpr size_t kMaxTypeName = 4;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

struct ReaderState {
  std::FILE* file = nullptr;
  std::string fileName;
  // Line of the text consumed so far; the look-ahead may already hold later lines.
  int32_t line = 1;
  int32_t commentDepth = 0;
  std::string lookahead;  // never blanks, tabs or carriage returns; line feeds kept
  // Points at the caller's object for the length of CompileTypeRules; not owned.
  const TypeNameResolver* resolve = nullptr;
  const ForceFieldNameSource* forceFieldName = nullptr;
};

ReaderState& R() {
  static ReaderState state;
  return state;
}

// ---- Character reader and look-ahead ------------------------------------------------------------

char ReadRuleChar() {
  ReaderState& r = R();
  for (;;) {
    int c = std::fgetc(r.file);
    if (c == EOF) return '\0';
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (c == ';') {
      ++r.commentDepth;
      continue;
    }
    if (c == '\n') {
      if (r.commentDepth > 0) --r.commentDepth;
      return '\n';
    }
    // A 0 byte in the text would read as the end of it; it is dropped instead.
    if (c == 0) continue;
    if (r.commentDepth == 0) return static_cast<char>(c);
  }
}

// Tops the look-ahead up to 80 characters, line feeds included; it stays shorter only when the
// text runs out.
void FillRuleLookahead() {
  std::string& la = R().lookahead;
  while (la.size() < kLookaheadSize) {
    char c = ReadRuleChar();
    if (c == '\0') break;
    la.push_back(c);
  }
}

// Up to `count` characters that are not line feeds, from the front.
std::string PeekRuleText(size_t count) {
  std::string out;
  for (char c : R().lookahead) {
    if (out.size() == count) break;
    if (c != '\n') out.push_back(c);
  }
  return out;
}

// Stops right behind the last counted character. Line feeds after it stay in the look-ahead and
// are counted by the next consume, so an error names the line of the last token and not the line
// of the text after it.
void ConsumeRuleText(size_t count) {
  ReaderState& r = R();
  size_t i = 0;
  size_t taken = 0;
  while (i < r.lookahead.size() && taken < count) {
    if (r.lookahead[i] == '\n')
      ++r.line;
    else
      ++taken;
    ++i;
  }
  r.lookahead.erase(0, i);
  FillRuleLookahead();
}

// Ignores case and skips line feeds inside the word. On a mismatch nothing is consumed, which lets
// callers try alternatives in turn. No word boundary is checked, so a match can end in the middle
// of a longer word.
bool MatchRuleKeyword(const char* word) {
  const size_t n = std::strlen(word);
  std::string text = PeekRuleText(n);
  if (text.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  ConsumeRuleText(n);
  return true;
}

// The text up to `delimiter` (line feeds skipped), consumed with it; false when
// the look-ahead does not hold the delimiter.
bool ReadRuleTokenUntil(char delimiter, std::string* token) {
  const std::string& la = R().lookahead;
  // Only the look-ahead is searched: a delimiter beyond its 80 characters counts as not there.
  const size_t at = la.find(delimiter);
  if (at == std::string::npos) return false;
  token->clear();
  for (size_t i = 0; i < at; ++i)
    if (la[i] != '\n') token->push_back(la[i]);
  // The token's size leaves out line feeds, which ConsumeRuleText passes over by itself; the 1 is
  // the delimiter.
  ConsumeRuleText(token->size() + 1);
  return true;
}

[[noreturn]] void RaiseAtLine(int32_t id) { RaiseError(id, R().line, R().fileName.c_str()); }

// ---- Token parsers -----------------------------------------------------------------------------------

int32_t ParseRuleCount() {
  for (char d = '1'; d <= '9'; ++d) {
    const char text[2] = {d, '\0'};
    if (MatchRuleKeyword(text)) return d - '0';
  }
  return 0;
}

// The code is the table position plus one, so "=" gives 2; 0 means no bond was written and any
// will do.
int32_t ParseRuleBondToken() {
  static const char* const kBonds[] = {"-", "=", "#", "~"};
  for (int32_t i = 0; i < 4; ++i)
    if (MatchRuleKeyword(kBonds[i])) return i + 1;
  return 0;
}

// Answers a pattern atom code, or -1 with nothing consumed. The special codes go first, so "Hx"
// and "Nl" are not taken for H or N with a letter left over.
int32_t ParseRuleAtom() {
  struct Special {
    const char* text;
    int32_t code;
  };
  static const Special kSpecials[] = {{"R", kPatternNotHydrogen}, {"X", kPatternHalogen},
                                      {"Hx", kPatternUnitedHydrogen}, {"E", kPatternHeteroAtom},
                                      {"Nl", kPatternLowNitrogen}, {"*", kPatternAnyAtom}};
  for (const Special& s : kSpecials)
    if (MatchRuleKeyword(s.text)) return s.code;
  // Two characters are tried before one, so that "Cl" is looked up before "C".
  for (size_t length : {size_t{2}, size_t{1}}) {
    std::string text = PeekRuleText(length);
    if (text.size() != length) continue;
    int32_t element = FindElementBySymbol(text.c_str(), false);
    if (element >= 0) {
      ConsumeRuleText(length);
      return element;
    }
  }
  return -1;
}

// Answers 0 without a mark. Once the '@' is consumed, a digit from 1 to 9 must follow or the
// compilation fails.
int32_t ParseRuleRingMark() {
  if (!MatchRuleKeyword("@")) return 0;
  int32_t digit = ParseRuleCount();
  if (digit == 0) RaiseAtLine(kErrRulesRingDigit);
  return digit;
}

struct RuleTerm {
  int32_t bond = 0;
  int32_t atom = -1;
  int32_t ring = 0;
  int32_t count = 0;
};

// Ring and count are one digit each, so "=O@52" gives bond 2, ring 5 and count 2.
bool ParseRuleTerm(RuleTerm* term) {
  term->bond = ParseRuleBondToken();
  term->atom = ParseRuleAtom();
  if (term->atom < 0) return false;
  term->ring = ParseRuleRingMark();
  term->count = ParseRuleCount();
  return true;
}

// ---- Pattern trees ---------------------------------------------------------------------------------------

int32_t AddTypeRuleNode(TypeRulePatternTree* tree, const TypeRulePatternNode& source) {
  // Tested before each node is added, so repeat counts cannot push a tree past the limit either.
  if (static_cast<int32_t>(tree->nodes.size()) >= kMaxPatternNodes)
    RaiseError(kErrRulesPatternTooLarge, kMaxPatternNodes, R().line, R().fileName.c_str());
  // The links start at -1 because those of the source are indices into another node array.
  tree->nodes.push_back({source.atomCode, source.termCode, -1, -1});
  return static_cast<int32_t>(tree->nodes.size()) - 1;
}

// Copies `node` with its descendants; answers the copy's index.
int32_t CopyPatternNode(TypeRulePatternTree* tree, const TypeRulePatternTree& source, int32_t node) {
  // Indices and not references are kept across the recursion, since each added node may move the
  // array.
  const int32_t copy = AddTypeRuleNode(tree, source.nodes[static_cast<size_t>(node)]);
  int32_t last = -1;
  for (int32_t child = source.nodes[static_cast<size_t>(node)].firstChild; child != -1;
       child = source.nodes[static_cast<size_t>(child)].nextSibling) {
    const int32_t c = CopyPatternNode(tree, source, child);
    if (last == -1)
      tree->nodes[static_cast<size_t>(copy)].firstChild = c;
    else
      tree->nodes[static_cast<size_t>(last)].nextSibling = c;
    last = c;
  }
  return copy;
}

// Copies `node` of `source`, its following siblings and their descendants
// under `anchor` (-1: top level, prepended; an anchor without children: its
// first child; else right behind its first child). Answers the first copy.
int32_t AddTypeRuleSubtree(TypeRulePatternTree* tree, int32_t anchor, const TypeRulePatternTree& source,
                           int32_t node) {
  int32_t first = -1;
  int32_t last = -1;
  for (int32_t n = node; n != -1; n = source.nodes[static_cast<size_t>(n)].nextSibling) {
    const int32_t c = CopyPatternNode(tree, source, n);
    if (first == -1)
      first = c;
    else
      tree->nodes[static_cast<size_t>(last)].nextSibling = c;
    last = c;
  }
  if (first == -1) return -1;
  auto& nodes = tree->nodes;
  if (anchor == -1) {
    // Later additions come first at the top level: after "(N)(O)" the root is O and its sibling is
    // N.
    nodes[static_cast<size_t>(last)].nextSibling = tree->rootIndex;
    tree->rootIndex = first;
  } else if (nodes[static_cast<size_t>(anchor)].firstChild == -1) {
    nodes[static_cast<size_t>(anchor)].firstChild = first;
  } else {
    // No node is added from here on, so the reference stays valid. Adding a, b and c in turn under
    // one anchor leaves the order a, c, b.
    TypeRulePatternNode& head = nodes[static_cast<size_t>(nodes[static_cast<size_t>(anchor)].firstChild)];
    nodes[static_cast<size_t>(last)].nextSibling = head.nextSibling;
    head.nextSibling = first;
  }
  return first;
}

// `depth` counts the open groups: no pattern of the node limit needs more,
// and a deeper nesting is refused before it can exhaust the stack.
bool ParsePatternList(TypeRulePatternTree* tree, int32_t anchor, int32_t depth = 0) {
  // A term hangs under the term before it, while a group branches off without moving the anchor:
  // in "C(N)O" both N and O become children of C. The list ends with true at the first text that
  // is no term, and the caller then checks for ')' or '?'.
  TypeRulePatternTree scratch;
  for (;;) {
    if (MatchRuleKeyword("(")) {
      if (depth >= kMaxPatternNodes)
        RaiseError(kErrRulesPatternTooLarge, kMaxPatternNodes, R().line, R().fileName.c_str());
      scratch = TypeRulePatternTree{};
      // The group is built as a tree of its own and copied in afterwards, since its repeat count
      // is known only behind the bracket. "(CH3)2" adds two copies of 4 nodes; an empty group adds
      // nothing.
      if (!ParsePatternList(&scratch, -1, depth + 1)) return false;
      if (!MatchRuleKeyword(")")) return false;
      int32_t count = ParseRuleCount();
      if (count == 0) count = 1;
      for (int32_t i = 0; i < count; ++i) AddTypeRuleSubtree(tree, anchor, scratch, scratch.rootIndex);
      continue;
    }
    RuleTerm term;
    if (!ParseRuleTerm(&term)) return true;
    scratch = TypeRulePatternTree{};
    // The ring digit goes into the high 16 bits and the bond into the low ones: "=O@5" packs to 5
    // * 65536 + 2 = 327682.
    scratch.nodes.push_back({term.atom, (term.ring << 16) | term.bond, -1, -1});
    scratch.rootIndex = 0;
    const int32_t count = term.count == 0 ? 1 : term.count;
    int32_t firstCopy = -1;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t c = AddTypeRuleSubtree(tree, anchor, scratch, 0);
      if (i == 0) firstCopy = c;
    }
    // What follows hangs under the first copy alone: in "C2(N)" one of the two C nodes gets the N.
    anchor = firstCopy;
  }
}

// ---- Rules ------------------------------------------------------------------------------------------

bool ParseRuleElement() {
  std::string symbol;
  if (!ReadRuleTokenUntil(':', &symbol)) return false;
  const int32_t element = symbol.size() <= 2 ? FindElementBySymbol(symbol.c_str(), true) : -1;
  if (element < 0) RaiseError(kErrRulesUnknownElement, symbol.c_str(), R().line, R().fileName.c_str());
  // The order matters: BeginElementRules notes where the first rule will start, and OpenTypeRule
  // then puts it there.
  BeginElementRules(element);
  OpenTypeRule();
  return true;
}

// The force field of the header, or -1 when no header is next.
int32_t ParseForceFieldHeader() {
  if (!MatchRuleKeyword("forcefield(")) return -1;
  for (int32_t i = 0; i < kForceFieldKinds; ++i) {
    std::string keyword = (*R().forceFieldName)(i);
    // With an empty name the keyword would be a bare ")".
    if (keyword.empty()) continue;
    // The bracket is part of the match, so a name that merely begins a longer one is not accepted
    // for it.
    keyword += ")";
    if (MatchRuleKeyword(keyword.c_str())) {
      BeginForceFieldRules(i);
      return i;
    }
  }
  // The opening keyword is already consumed here, so -1 for "no header" is no longer possible.
  RaiseAtLine(kErrRulesUnknownForceField);
}

bool ParseRuleResult(int32_t forceField) {
  if (!MatchRuleKeyword("=")) return false;
  std::string name;
  if (!ReadRuleTokenUntil('.', &name)) return false;
  // A longer name would be cut by every reader of types: refuse it here.
  if (name.size() > kMaxTypeName)
    RaiseError(kErrRulesLongTypeName, name.c_str(), R().line, R().fileName.c_str());
  int32_t index = (*R().resolve)(forceField, name.c_str());
  // An unknown type does not stop the compilation; the rule gets index 0 after a warning.
  if (index < 0) {
    ShowWarning(kWarnRulesUnknownType);
    index = 0;
  }
  AppendTypeRuleEntry({kRuleEntryResult, index});
  // The next rule is opened before it is known whether one follows. If none does, its link of 0
  // makes it the end of the element's chain.
  OpenTypeRule();
  return true;
}

bool ParseRulePredicate() {
  struct Plain {
    const char* text;
    int32_t code;
  };
  // Each text includes its '?', so "isitsp?" cannot match the start of "isitsp2?".
  static const Plain kPlain[] = {{"isitsp?", kRuleIsSp},          {"isitsp2?", kRuleIsSp2},
                                 {"isitsp3?", kRuleIsSp3},        {"in5ring?", kRuleIn5Ring},
                                 {"in6ring?", kRuleIn6Ring},      {"hassinglebond?", kRuleHasSingleBond},
                                 {"hasdoublebond?", kRuleHasDoubleBond}, {"hastriplebond?", kRuleHasTripleBond},
                                 {"hasaromaticbond?", kRuleHasAromaticBond}};
  for (const Plain& p : kPlain) {
    if (MatchRuleKeyword(p.text)) {
      AppendTypeRuleEntry({p.code});
      return true;
    }
  }
  if (!MatchRuleKeyword("connectedto")) return false;
  TypeRulePatternTree tree;
  tree.boundSlot = ParseRuleRingMark();
  if (!ParsePatternList(&tree, -1)) return false;
  // The '?' has to close the pattern because '=' is also a bond token: without it the result
  // behind would be read as one more term.
  if (!MatchRuleKeyword("?")) return false;
  AppendTypeRuleEntry(MakePatternEntry(tree));
  return true;
}

bool AtEndOfText() { return std::feof(R().file) != 0 || R().lookahead.empty(); }

// State 2 wants an element, 3 is inside a rule and 4 follows a result. "H: connectedto (N) ? = H.
// = HC." goes through 2, 3, 3, 4, 4. State 3 is left only through a result, so no section or
// element can begin in the middle of a rule.
void ParseTypeRules() {
  int32_t forceField = ParseForceFieldHeader();
  if (forceField < 0) RaiseAtLine(kErrRulesNoHeader);
  int state = 2;
  for (;;) {
    if (state == 2) {
      if (!ParseRuleElement()) RaiseAtLine(kErrRulesNoElement);
      state = 3;
    } else if (state == 3) {
      if (ParseRulePredicate()) continue;
      if (ParseRuleResult(forceField)) {
        state = 4;
        continue;
      }
      RaiseAtLine(kErrRulesNoRule);
    } else {
      // The element comes after the other constructs because it takes everything up to the next
      // ':' as its symbol; tried earlier, it would swallow a rule standing before that colon and
      // raise an error.
      int32_t next = ParseForceFieldHeader();
      if (next >= 0) {
        forceField = next;
        state = 2;
      } else if (ParseRulePredicate()) {
        state = 3;
      } else if (ParseRuleResult(forceField)) {
        state = 4;
      } else if (ParseRuleElement()) {
        state = 3;
      } else if (AtEndOfText()) {
        return;
      } else {
        RaiseAtLine(kErrRulesTrailingText);
      }
    }
  }
}

}  // namespace

// Still answers after a compilation, until the next one resets the reader.
int32_t GetRuleLine() { return R().line; }
const std::string& GetRuleFileName() { return R().fileName; }

void CompileTypeRules(const std::string& textPath, const std::string& compiledPath,
                      const TypeNameResolver& resolveType, const ForceFieldNameSource& forceFieldName) {
  ReaderState& r = R();
  ErrorFrame frame;
  std::unique_ptr<std::FILE, FileCloser> file;
  try {
    // The state is static, so the line, comment depth and look-ahead of an earlier run must go
    // before the first read.
    r = ReaderState{};
    r.fileName = textPath;
    r.resolve = &resolveType;
    r.forceFieldName = &forceFieldName;
    // A regular file only: a pipe or a device would give rules without end.
    std::string why;
    file.reset(platform::OpenRegularFile(textPath, "r", &why));
    // EINVAL is taken to mean that the path is no regular file. Other failures go on to
    // OpenStreamChecked and end in kErrOpenFile if that gives no file either.
    if (!file && errno == EINVAL) RaiseError(kErrNotRegularFile, textPath.c_str(), why.c_str());
    if (!file) file.reset(OpenStreamChecked(textPath.c_str(), "r"));
    if (!file) RaiseError(kErrOpenFile, textPath.c_str());
    r.file = file.get();
    ResetTypeRuleStoreForCompile();
    FillRuleLookahead();
    ParseTypeRules();
    // The text is closed before the compiled file is written. r.file only borrows the handle, so
    // it is cleared along with it.
    file.reset();
    r.file = nullptr;
    EndTypeRuleCompile(true, compiledPath);
  } catch (const NumberedError&) {
    file.reset();
    r.file = nullptr;
    // A failed write of the compiled file lands here too; the store is then already free, and
    // freeing it again changes nothing.
    EndTypeRuleCompile(false, compiledPath);
  }
  r.resolve = nullptr;
  r.forceFieldName = nullptr;
  // Success and the handler both end here, so the frame is popped after the clean-up in either
  // case.
  PopErrorFrame(0);
}

}  // namespace forcefield
