// The type-rule compiler and the compiled store: accepted and refused texts,
// the words a text compiles to, the file round trip and damaged files.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "lexory/ids.h"
#include "forcefield/type_rules.h"
#include "forcefield_fixture.h"

namespace {

using forcefield_test::ForceFieldTest;
using test_molecules::ShownMessages;
using forcefield_test::ReadFile;
using forcefield_test::WriteFile;

// Checks the type-rule compiler by the words it produces, not by typing molecules. Compile writes
// a rule text to a file, runs the compiler on it and returns the error raised; after a success the
// tests read the loaded store's words directly, read the binary file back, or walk the rules with
// a cursor. The word positions written into the tests therefore have to follow any change of the
// layout. Loaded rules are shared state that the next compilation or read replaces, so tests copy
// what they need first.
constexpr auto ResolveRuleType = forcefield_test::ResolveStandInType;
constexpr auto RuleForceFieldName = forcefield_test::StandInForceFieldName;

class TypeRuleCompilerTest : public ForceFieldTest {
 protected:
  // Compiles `text`; answers the error raised (0 when none).
  int32_t Compile(const std::string& text) {
    // The source and the compiled file keep the same two names, so a second Compile in one test
    // works over the first one's rules.bin.
    WriteFile(Path("rules.txt"), text);
    ShownMessages().clear();
    return forcefield_test::RaisedBy([&] { CompileTypeRules(Path("rules.txt"), Path("rules.bin"), ResolveRuleType, RuleForceFieldName); });
  }

  // Needs a successful Compile before it, because the store pointer is dereferenced unchecked. It
  // returns a copy, which stays valid when the store is freed or replaced.
  std::vector<int32_t> Words() const { return GetLoadedTypeRules()->words; }
};

TEST_F(TypeRuleCompilerTest, RefusedTextsRaiseTheirMessageAndLeaveNoRules) {
  struct Case {
    const char* text;
    int32_t error;
  };
  // Several texts are one token short of valid: "connectedto O = CT." lacks the question mark that
  // ends a predicate, and two predicates without "= type." make no rule. A ring digit of 0 is
  // refused just like a letter.
  const Case cases[] = {
      {"", kErrRulesNoHeader},
      {"C: = CT.", kErrRulesNoHeader},
      {"forcefield(nosuch) C: = CT.", kErrRulesUnknownForceField},
      {"forcefield(amber) = CT.", kErrRulesNoElement},
      {"forcefield(amber) Qq: = CT.", kErrRulesUnknownElement},
      {"forcefield(amber) C: isitsp3? isitsp3?", kErrRulesNoRule},
      {"forcefield(amber) C: connectedto O = CT.", kErrRulesNoRule},
      {"forcefield(amber) C: connectedto O@x ? = CT.", kErrRulesRingDigit},
      {"forcefield(amber) C: connectedto O@0 ? = CT.", kErrRulesRingDigit},
      {"forcefield(amber) C: = CT. forcefield(amber) H: = HC.", kErrRulesSecondSection},
      {"forcefield(amber) C: = CT. H: = HC. C: = C.", kErrRulesSecondElement},
      {"forcefield(amber) C: = CTXYZ.", kErrRulesLongTypeName},
      // Text that fits nothing, with 80 characters still to come, is an error.
      {"forcefield(amber) C: = CT. !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!",
       kErrRulesTrailingText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compile(c.text), c.error) << c.text;
    EXPECT_FALSE(IsTypeRuleStoreLoaded()) << c.text;
    // No text in this table compiles, so a rules.bin found here could only have been written by a
    // refused one.
    EXPECT_FALSE(FileExists(Path("rules.bin").c_str())) << c.text;
  }
}

TEST_F(TypeRuleCompilerTest, AcceptedTextsCompile) {
  const char* texts[] = {
      "FORCEFIELD ( AMBER ) c : = CT .",  // blanks and letter case
      "forcefield(amber)\nC: i n 5 r i n g ? = CT.",
      "forcefield(amber)\nC: connectedto ? = CT.",  // an empty pattern
      "forcefield(amber)\nC: = CT. ;; a comment\nthis line is a comment too\nH: = HC.",
      "forcefield(amber)\nC: = CT. trailing words at the end",  // fewer than 80 characters left
      "forcefield(amber)\nC: connectedto@1 C-C-C-C-C@1 ? = CT. = C.\nforcefield(opls)\nO: = OH.",
  };
  for (const char* text : texts) EXPECT_EQ(Compile(text), 0) << text;
}

TEST_F(TypeRuleCompilerTest, AResultAloneCompilesToItsLinkEntryAndTerminator) {
  ASSERT_EQ(Compile("forcefield(amber)\nC: = CT."), 0);
  const std::vector<int32_t> w = Words();
  const CompiledTypeRules* rules = GetLoadedTypeRules();
  EXPECT_EQ(rules->forceFieldOffsets[1], 0);
  // Force fields without a section hold -1, since 0 is a valid offset: amber's section starts at
  // word 0.
  for (int k : {0, 2, 3, 4, 5, 6}) EXPECT_EQ(rules->forceFieldOffsets[k], -1);
  // The section opens with a table indexed by atomic number, so carbon is word 6. The table takes
  // 104 words, which puts the first rule at word 104.
  const int32_t first = w[6];  // carbon's word of the element table
  ASSERT_EQ(first, 104);
  // Link 4 is the distance to the next link, 1 marks a result, the next 1 is CT's type index and 0
  // closes the rule. Four words on, a link of 0 ends carbon's chain.
  EXPECT_EQ((std::vector<int32_t>(w.begin() + first, w.end())), (std::vector<int32_t>{4, 1, 1, 0, 0, 0, 0}));
}

TEST_F(TypeRuleCompilerTest, PredicatesAndAResultFollowTheLayoutOfARule) {
  ASSERT_EQ(Compile("forcefield(amber) C: isitsp3? in6ring? = OH. = CT."), 0);
  const std::vector<int32_t> w = Words();
  const int32_t l = w[6];
  // The first rule spans six words: link 6, the predicate kinds 4 and 6, result 1 with type index
  // 8, and the closing 0. Adding the link to the rule's start lands on the second rule's own link,
  // 4.
  EXPECT_EQ((std::vector<int32_t>(w.begin() + l, w.begin() + l + 12)),
            (std::vector<int32_t>{6, 4, 6, 1, 8, 0, 4, 1, 1, 0, 0, 0}));
}

TEST_F(TypeRuleCompilerTest, PatternListsBuildChainsBranchesAndCounts) {
  struct Case {
    const char* pattern;
    // atom code, bond, ring digit, sibling, child per node
    std::vector<std::vector<int32_t>> nodes;
    int32_t root;
  };
  // Siblings are not stored in text order. In C3 each copy points back to the one before, so the
  // root is the last node, 2. In C(H)2O the carbon's child list runs 1, 3, 2: the oxygen is linked
  // in directly behind the first hydrogen.
  const Case cases[] = {
      {"C3", {{6, 0, 0, -1, -1}, {6, 0, 0, 0, -1}, {6, 0, 0, 1, -1}}, 2},
      {"C(H)2O", {{6, 0, 0, -1, 1}, {1, 0, 0, 3, -1}, {1, 0, 0, -1, -1}, {8, 0, 0, 2, -1}}, 0},
      {"(C)(N)", {{6, 0, 0, -1, -1}, {7, 0, 0, 0, -1}}, 1},
      {"C-C=O", {{6, 0, 0, -1, 1}, {6, 1, 0, -1, 2}, {8, 2, 0, -1, -1}}, 0},
      {"C@2~N", {{6, 0, 2, -1, 1}, {7, 4, 0, -1, -1}}, 0},
      // H directly followed by X is the special "Hx"; C followed by o is cobalt.
      {"HX", {{203, 0, 0, -1, -1}}, 0},
      {"Co", {{27, 0, 0, -1, -1}}, 0},
      {"CO", {{6, 0, 0, -1, 1}, {8, 0, 0, -1, -1}}, 0},
      {"Re", {{200, 0, 0, -1, 1}, {204, 0, 0, -1, -1}}, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Compile(std::string("forcefield(amber) C: connectedto ") + c.pattern + " ? = CT."), 0) << c.pattern;
    const std::vector<int32_t> w = Words();
    // Offsets from the rule's link: 1 is the entry kind, 2 the node count, 3 the root node, and
    // from 5 on each node takes four words.
    const int32_t l = w[6];
    ASSERT_EQ(w[l + 1], kRuleConnectedTo) << c.pattern;
    ASSERT_EQ(w[l + 2], static_cast<int32_t>(c.nodes.size())) << c.pattern;
    EXPECT_EQ(w[l + 3], c.root) << c.pattern;
    for (size_t i = 0; i < c.nodes.size(); ++i) {
      const int32_t* n = &w[l + 5 + 4 * i];
      // The second word of a node packs two values, the bond in the low 16 bits and the ring digit
      // above them. For C@2~N node 0 holds 2 << 16 = 131072 and node 1 holds plain 4.
      EXPECT_EQ((std::vector<int32_t>{n[0], n[1] & 0xFFFF, n[1] >> 16, n[2], n[3]}), c.nodes[i])
          << c.pattern << " node " << i;
    }
  }
}

TEST_F(TypeRuleCompilerTest, AnUnknownTypeWarnsAndUsesTheUntypedEntry) {
  // Type names are matched with their letter case, unlike the keywords, so "ct" is not CT. The
  // compilation still succeeds and stores type index 0.
  ASSERT_EQ(Compile("forcefield(amber) C: = ct."), 0);
  EXPECT_TRUE(Shown(kWarnRulesUnknownType));
  const std::vector<int32_t> w = Words();
  EXPECT_EQ(w[w[6] + 2], 0);
}

TEST_F(TypeRuleCompilerTest, APatternOverTheNodeLimitIsRefusedNamingItsLine) {
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "(C9)";  // 270 nodes
  EXPECT_EQ(Compile("forcefield(amber)\n\nC: connectedto " + pattern + " ? = CT."), kErrRulesPatternTooLarge);
  // Two line breaks come before the carbon rule, so the count starts at 1 and blank lines are
  // included.
  EXPECT_EQ(GetRuleLine(), 3);
  std::string fits;
  for (int i = 0; i < 28; ++i) fits += "(C9)";  // 252 nodes
  EXPECT_EQ(Compile("forcefield(amber) C: connectedto " + fits + " ? = CT."), 0);
  // Groups nested deeper than that are refused too, before they exhaust the stack.
  const std::string nested = std::string(200, '(') + "C" + std::string(200, ')');
  // 200 nested groups around a single atom make only one node, so this exercises nesting depth
  // apart from the node count.
  EXPECT_EQ(Compile("forcefield(amber) C: connectedto " + nested + " ? = CT."), 0);
  EXPECT_EQ(Compile("forcefield(amber) C: connectedto " + std::string(50000, '(') + "C ? = CT."),
            kErrRulesPatternTooLarge);
}

TEST_F(TypeRuleCompilerTest, AFailedCompilationKeepsThePreviousFile) {
  ASSERT_EQ(Compile("forcefield(amber) C: = CT."), 0);
  const std::string before = ReadFile(Path("rules.bin"));
  // The file is a header of eight 4-byte words, seven force field offsets and the word count,
  // followed by the words themselves.
  EXPECT_EQ(before.size(), 32 + 4 * GetLoadedTypeRules()->words.size());
  EXPECT_EQ(Compile("forcefield(amber) C: = CT. forcefield(amber)"), kErrRulesSecondSection);
  EXPECT_EQ(ReadFile(Path("rules.bin")), before);
}

TEST_F(TypeRuleCompilerTest, TheCompiledFileReadsBackWordForWord) {
  ASSERT_EQ(Compile("forcefield(amber) C: connectedto@1 C-C-C-C-C@1 ? = CT. isitsp2? = C.\nH: connectedto (O) ? = "
                    "OH. = HC.\nforcefield(zandor) O: = O."),
            0);
  // A copy, because the store is freed below before the file is read back.
  const CompiledTypeRules compiled = *GetLoadedTypeRules();
  const std::string bytes = ReadFile(Path("rules.bin"));
  EXPECT_EQ(SerializeCompiledTypeRules(compiled), bytes);
  FreeTypeRuleStore();
  EXPECT_EQ(ReadCompiledTypeRules(Path("rules.bin")), static_cast<int32_t>(compiled.words.size()));
  EXPECT_EQ(GetLoadedTypeRules()->words, compiled.words);
  EXPECT_EQ(SerializeCompiledTypeRules(*GetLoadedTypeRules()), bytes);
}

TEST_F(TypeRuleCompilerTest, DamagedCompiledFilesAreRefusedNamingTheFile) {
  ASSERT_EQ(Compile("forcefield(amber) C: connectedto C(H)2O ? = CT. = C."), 0);
  const std::string good = ReadFile(Path("rules.bin"));
  // Takes the bytes by value, so each case damages its own copy of the good file. The value is
  // written low byte first, and the word index counts from the start of the file, header included.
  auto put = [](std::string bytes, size_t word, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[4 * word + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
    return bytes;
  };
  const CompiledTypeRules rules = *GetLoadedTypeRules();
  const size_t carbon = 8 + 6;                      // file word of carbon's table entry
  const size_t first = 8 + static_cast<size_t>(rules.words[6]);  // file word of the first link
  const size_t pattern = first + 2;                 // the pattern's node count
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case breaks one thing. The largest 32-bit values catch bounds checks that would overflow
  // when adding to them. A count of 40 is within the node limit but needs 160 words, more than the
  // rule has; root 9 exceeds the last node, 3; and the child word of node 0, at pattern + 3 + 3,
  // is set to 0 to form a loop.
  const Case cases[] = {
      {"short header", good.substr(0, 20)},
      {"cut words", good.substr(0, good.size() - 4)},
      {"negative count", put(good, 7, -5)},
      {"offset past the end", put(good, 1, 100000)},
      {"offset at the largest word", put(good, 1, 2147483647)},
      {"element word past the end", put(good, carbon, 99999)},
      {"link past the end", put(good, first, 50000)},
      {"link of the largest word", put(good, first, 2147483647)},
      {"backward link", put(good, first, -3)},
      {"node count too large", put(good, pattern, 300)},
      {"node count past the rule", put(good, pattern, 40)},
      {"root out of range", put(good, pattern + 1, 9)},
      {"child link to itself", put(good, pattern + 3 + 3, 0)},
      {"unknown entry kind", put(good, first + 1, 77)},
  };
  for (const Case& c : cases) {
    WriteFile(Path("damaged.bin"), c.bytes);
    ShownMessages().clear();
    const int32_t error = forcefield_test::RaisedBy([&] { ReadCompiledTypeRules(Path("damaged.bin")); });
    EXPECT_EQ(error, kErrRulesFileDamaged) << c.what;
    // The good rules compiled above are still loaded when the first damaged file is read, so a
    // refused read has to drop them too.
    EXPECT_FALSE(IsTypeRuleStoreLoaded()) << c.what;
  }
}

TEST_F(TypeRuleCompilerTest, TypingUnderAForceFieldWithoutASectionRaisesTheNoRulesMessage) {
  ASSERT_EQ(Compile("forcefield(amber) C: = CT."), 0);
  // The file has an amber section only, so the request for opls finds no offset to start from.
  const int32_t error = forcefield_test::RaisedBy([&] { SelectTypeRules(3, Path("rules.bin"), "opls"); });
  EXPECT_EQ(error, kErrRulesNoForceField);
}

TEST_F(TypeRuleCompilerTest, TheCursorWalksAnElementsRulesInTextOrder) {
  ASSERT_EQ(Compile("forcefield(amber) C: isitsp3? = CT. connectedto O ? = C. = CA. H: = HC."), 0);
  SelectTypeRules(1, Path("rules.bin"), "amber");
  TypeRuleCursor cursor;
  InitTypeRuleCursor(&cursor, 6);
  std::vector<std::vector<int32_t>> kinds;
  while (NextTypeRule(&cursor)) {
    std::vector<int32_t> rule;
    for (TypeRuleEntry e = ReadTypeRuleEntry(&cursor); e.kind != 0; e = ReadTypeRuleEntry(&cursor))
      rule.push_back(e.kind == kRuleEntryResult ? 100 + e.typeIndex : e.kind);
    kinds.push_back(rule);
  }
  // The connectedto rule shows up as one entry although its pattern fills several words, so
  // reading an entry also steps over its nodes. Hydrogen's rule is absent because the cursor was
  // set to element 6.
  EXPECT_EQ(kinds, (std::vector<std::vector<int32_t>>{{4, 101}, {7, 102}, {107}}));
  InitTypeRuleCursor(&cursor, 8);
  EXPECT_FALSE(NextTypeRule(&cursor)) << "oxygen has no rules";
}

TEST_F(TypeRuleCompilerTest, GrowingPastTheFirstCapacityKeepsEveryWord) {
  std::string text = "forcefield(amber) C:";
  // Each rule takes six words, so 600 of them add 3600 to the 104 of the element table.
  for (int i = 0; i < 600; ++i) text += " isitsp3? in5ring? = CT.";
  ASSERT_EQ(Compile(text), 0);
  EXPECT_GT(Words().size(), 2000u);
  int32_t rulesSeen = 0;
  SelectTypeRules(1, Path("rules.bin"), "amber");
  TypeRuleCursor cursor;
  InitTypeRuleCursor(&cursor, 6);
  while (NextTypeRule(&cursor)) ++rulesSeen;
  EXPECT_EQ(rulesSeen, 600);
}

}  // namespace
