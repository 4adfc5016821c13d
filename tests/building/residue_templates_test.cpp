// Residue templates: the format read by the parser (names, references,
// coordinate entries, errors), the cache, the palettes, and the shipped template files:
// what the tool makes from the Debian data, every section loads against the
// shipped atom-type tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "building/residue_templates.h"
#include "core/string_pool.h"
#include "forcefield/forcefield_fixture.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace {

namespace fs = std::filesystem;
using forcefield_test::RaisedBy;
using forcefield_test::ReadFile;

// Climbs two levels from the test data folder, so it holds only while that folder sits two levels
// below the one with tools/ and data/templates/.
std::string SourceRoot() { return std::string(QUELMAR_TEST_DATA) + "/../.."; }

// Texts of the messages shown, in order.
std::vector<std::string>& TemplateMessages() {
  // The recording handler captures nothing and reaches the list through this function. The list
  // outlives a single test, so SetUp and the tests clear it before they judge what was shown.
  static std::vector<std::string> texts;
  return texts;
}

// Fixture for the template tests: SetUp routes shown messages into TemplateMessages(), and
// TearDown empties the template cache, which is shared by the whole process.
class TemplateTest : public forcefield_test::ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    TemplateMessages().clear();
    // The text is copied into a std::string here, so the list does not depend on the reporter's
    // buffer after the handler returns.
    test_support::RecordErrorReports([](MessageKind, int32_t, const char* text) { TemplateMessages().push_back(text); });
  }
  void TearDown() override {
    // Without this, a later test could be answered from sections cached here, even though it reads
    // another user copy of the file.
    FreeResidueTemplateCache();
    ForceFieldTest::TearDown();
  }

  // Parses `text` and answers the section `name` (owned by the test).
  std::unique_ptr<ResidueTemplate> Parse(const std::string& text, const char* name) {
    ParsedTemplateSection section;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. Callers check the pointer for null themselves.
    EXPECT_TRUE(ParseResidueTemplateText(text, "test.tpl", name, &section)) << name;
    return std::unique_ptr<ResidueTemplate>(section.parsed);
  }
};

// Finds an atom by any of its names, comparing string pool ids. The reference points into `t` and
// lasts no longer than the template does.
const ResidueTemplateAtom& AtomNamed(const ResidueTemplate& t, const char* name) {
  // The `n != 0` test below keeps the unused name slots of an atom from matching when this id is
  // 0.
  const uint32_t id = FindPooledString(name);
  for (const ResidueTemplateAtom& a : t.atoms)
    for (uint32_t n : a.names)
      if (n != 0 && n == id) return a;
  ADD_FAILURE() << "no atom " << name;
  // Something must be returned after the failure is recorded, so the first atom stands in. The
  // template must therefore have at least one atom.
  return t.atoms.front();
}

TEST_F(TemplateTest, AtomLinesGiveNamesElementsMarkersBondsAndKeywordFields) {
  // Atoms are numbered in the order of their lines: N 0, CA 1, C 2, O 3, HX 4. The reference
  // values expected below are these indices, or a marker number added to a base for the residue
  // before or after.
  const char* text =
      "; a comment\n"
      "[GLY GLX]A\n"
      "N HN1: N 1 (-2 s CA s)\n"
      "CA: C (N s C s) amber CT 0.025 \\\n"
      "   internal N 1.45 -2 121.9\n"
      "C: C 23 (CA s O d +1 s) internal CA 1.52 N 111 . 0 amber C 0.5 improper CA +1 C O\n"
      "O: O (C d) amber O -0.5 internal C 1.23 CA 120.5 N 180\n"
      "HX: H (CA s) amber NONE ; absorbed into CA in united atoms\n";
  // Asks in lower case for the second name of the header, so this also covers aliases and case.
  auto t = Parse(text, "glx");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, kTemplateAminoAcid);
  EXPECT_EQ(t->AtomCount(), 5);
  // N's `-2` sets the link to the previous residue and C's `+1` the link to the next one.
  EXPECT_EQ(t->linkFlags, kTemplateLinksNext | kTemplateLinksPrevious);
  const ResidueTemplateAtom& n = AtomNamed(*t, "HN1");
  EXPECT_EQ(&n, &AtomNamed(*t, "N")) << "two names before the colon are one atom";
  EXPECT_EQ(n.element, 7);
  // The digits after the element are markers: `N 1` gives marker 1 to atom 0, and `C 23` gives
  // both markers 2 and 3 to atom 2.
  EXPECT_EQ(t->markers[1], 0);
  EXPECT_EQ(t->markers[2], 2);
  EXPECT_EQ(t->markers[3], 2);
  EXPECT_EQ(n.neighbours[0], kTemplateRefPrevious + 2);
  const ResidueTemplateAtom& ca = AtomNamed(*t, "CA");
  EXPECT_EQ(ca.neighbours[1], 2u) << "a reference to a later atom resolves when it is read";
  EXPECT_EQ(ca.bondRefs[0], 0u);
  EXPECT_NEAR(ca.bondLengths[0], 1.45, 1e-12);
  // The `internal` keyword takes references in the same form as the bond list, so `-2` again means
  // marker 2 of the previous residue.
  EXPECT_EQ(ca.angleRefs[0], kTemplateRefPrevious + 2);
  // Angles are written in degrees and kept in radians: 121.9 becomes about 2.1276.
  EXPECT_NEAR(ca.bondAngles[0], 121.9 * M_PI / 180, 1e-12);
  EXPECT_EQ(ca.torsionRefs[0], kTemplateRefNone) << "a continued line whose entry ends early";
  EXPECT_EQ(ca.typeIndex[kForceFieldAmber], FindAtomTypeIndex(kForceFieldAmber, "CT"));
  EXPECT_NEAR(ca.charges[kForceFieldAmber], 0.025, 1e-12);
  const ResidueTemplateAtom& c = AtomNamed(*t, "C");
  EXPECT_EQ(c.bondKinds[1], 2) << "double";
  EXPECT_EQ(c.neighbours[2], kTemplateRefNext + 1);
  EXPECT_TRUE(c.forceFieldFlags[kForceFieldAmber] & kTemplateFieldImproper);
  // The atom's own name third: the others in the order a, b, d.
  EXPECT_EQ(c.improperRefs[kForceFieldAmber][0], 1u);
  EXPECT_EQ(c.improperRefs[kForceFieldAmber][1], kTemplateRefNext + 1);
  // With C itself left out of `CA +1 C O`, the three slots hold index 1, marker 1 of the next
  // residue and index 3.
  EXPECT_EQ(c.improperRefs[kForceFieldAmber][2], 3u);
  const ResidueTemplateAtom& o = AtomNamed(*t, "O");
  EXPECT_NEAR(o.torsions[0], M_PI, 1e-12);
  // NONE stands in the place of a type and needs no charge after it. The rest of that line, from
  // the semicolon on, is a comment.
  EXPECT_TRUE(AtomNamed(*t, "HX").forceFieldFlags[kForceFieldAmber] & kTemplateFieldNone);
}

// Files written on other systems: carriage returns anywhere are dropped, and
// a last line without its newline is read like the others.
TEST_F(TemplateTest, LineEndingsDoNotChangeTheSection) {
  const char* texts[] = {
      "[Q]A\nA: C ()\nB: C (A s)\n",
      "[Q]A\r\nA: C ()\r\nB: C (A s)\r\n",
      "[Q]A\nA: C ()\nB: C (A s)",
      "[Q]A\r\nA: C ()\r\n\r\nB: C (A s)\r",
      "[Q]A\nA: C \r()\nB: C (A s)\n\n",
  };
  for (const char* text : texts) {
    auto t = Parse(text, "Q");
    ASSERT_NE(t, nullptr) << text;
    // The blank lines in the fourth and fifth texts must not count as atoms. The assertion is
    // fatal because atoms[1] is read next.
    ASSERT_EQ(t->AtomCount(), 2) << text;
    EXPECT_EQ(t->atoms[1].neighbourCount, 1) << text;
    EXPECT_EQ(t->atoms[1].neighbours[0], 0u) << text;
  }
}

TEST_F(TemplateTest, BadAtomLinesRaiseWithTheirLineNumber) {
  struct Case {
    const char* line;
    int32_t error;
  };
  // The three `internal` cases stop one value later each time, and each has its own code. In the
  // first improper case N is not among the names; in the second it stands third as required but is
  // also first, which is refused too.
  const Case cases[] = {
      {"N N (CA s)", kErrTemplateSyntax},                     // no colon
      {"N: N CA s", kErrTemplateSyntax},                      // no parenthesis
      {"N: Qq (CA s)", kErrTemplateSyntax},                   // no such element
      {"N: N (CA s )", kErrTemplateSyntax},                   // blank before ")"
      {"N: N (CA q)", kErrTemplateSyntax},                    // bond letter
      {"A B C D E F G H I J K: N ()", kErrTemplateSyntax},    // eleven names
      {"N: N () amber XX9 0.1", kErrTemplateSyntax},          // type not in the table
      {"N: N () amber CT", kErrTemplateSyntax},               // no charge
      {"N: N () amber CT 1e308", kErrTemplateSyntax},         // a charge beyond any atom's
      {"N: N () amber CT -101", kErrTemplateSyntax},
      {"N: N () amber CT nan", kErrTemplateSyntax},
      {"N: N () bogus CT 0.1", kErrTemplateSyntax},           // neither keyword nor force field
      {"N: N () internal CA", kErrTemplateNoLength},
      {"N: N () internal CA 1.4 C", kErrTemplateNoAngle},
      {"N: N () internal CA 1.4 C 110 O", kErrTemplateNoTorsion},
      {"N: N () amber N 0.1 improper A B C D", kErrTemplateImproper},
      {"N: N () amber N 0.1 improper N B N D", kErrTemplateImproper},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("[BAD]A\n; first\n") + c.line + "\n";
    TemplateMessages().clear();
    ParsedTemplateSection section;
    EXPECT_EQ(RaisedBy([&] { ParseResidueTemplateText(text, "bad.tpl", "BAD", &section); }), c.error) << c.line;
    // Fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(TemplateMessages().empty()) << c.line;
    EXPECT_NE(TemplateMessages().back().find("line 3 of bad.tpl"), std::string::npos) << TemplateMessages().back();
  }
  ParsedTemplateSection section;
  // Seven names in a header are too many and have their own code, while eleven names on an atom
  // line above give the general syntax error.
  EXPECT_EQ(RaisedBy([&] { ParseResidueTemplateText("[A B C D E F G]A\n", "x", "A", &section); }),
            kErrTemplateTooManyNames);
}

TEST_F(TemplateTest, NamesNeverDefinedAreReportedAndStayUnresolved) {
  TemplateMessages().clear();
  // B has no line of its own, so the bond of A stays unresolved. This is only reported: parsing
  // still succeeds and yields the template.
  auto t = Parse("[XYZ]\nA: C (B s)\nC: C (A s)\n", "XYZ");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->atoms[0].neighbours[0], kTemplateRefNone);
  ASSERT_FALSE(TemplateMessages().empty());
  EXPECT_NE(TemplateMessages().back().find("XYZ names atoms it does not define: B"), std::string::npos);
}

// An entry is identified by its section and its terminus variant, not by the name asked for. ALA,
// HIS (also reached as HIE) and ALA with kTerminusPlus make the three entries counted below.
TEST_F(TemplateTest, CacheKeepsOneEntryPerSectionAndVariant) {
  ResidueTemplate* ala = LoadResidueTemplateNamed("ALA", 0, false);
  ASSERT_NE(ala, nullptr);
  EXPECT_EQ(LoadResidueTemplateNamed("ala", 0, false), ala) << "names compare without case";
  ResidueTemplate* his = LoadResidueTemplateNamed("HIS", 0, false);
  EXPECT_EQ(LoadResidueTemplateNamed("HIE", 0, false), his) << "both names of a section share its entry";
  ResidueTemplate* plus = LoadResidueTemplateNamed("ALA", kTerminusPlus, false);
  ASSERT_NE(plus, nullptr);
  EXPECT_NE(plus, ala);
  EXPECT_EQ(CountCachedResidueTemplates(), 3);
  // The last argument decides what a missing name does: true answers null, false raises
  // kErrNoTemplate.
  EXPECT_EQ(LoadResidueTemplateNamed("NOPE", 0, true), nullptr);
  EXPECT_EQ(RaisedBy([] { LoadResidueTemplateNamed("NOPE", 0, false); }), kErrNoTemplate);
  EXPECT_EQ(RaisedBy([] { LoadResidueTemplateNamed("nope", 0, false); }), kErrNoTemplate)
      << "a name found missing before is refused again";
  EXPECT_EQ(LoadResidueTemplateNamed("NOPE", kTerminusPlus, true), nullptr);
  EXPECT_EQ(CountCachedResidueTemplates(), 3) << "a failed load leaves no entry";
  EXPECT_EQ(LoadResidueTemplateNamed("ALA", 0, false), ala) << "misses leave the entries found";
}

// More sections than the cache holds: every load answers its own section,
// before and after the entries it replaced, held templates stay where they
// are, and a cache whose every entry is held refuses the next load.
TEST_F(TemplateTest, CacheAnswersEachSectionThroughEvictions) {
  // Asked before the user copy exists, so this is the shipped path. The tail from "templates/" on
  // is repeated under the test's own data folder: /x/templates/f.tpl gives templates/f.tpl.
  const std::string shipped = ResidueTemplateFilePath(0);
  const std::string user = folder_ + "/data/quelmar/" + shipped.substr(shipped.rfind("/templates/") + 1);
  std::filesystem::create_directories(std::filesystem::path(user).parent_path());
  constexpr int kSections = kTemplateCacheSize + 50;
  {
    std::ofstream out(user);
    // Section i has two names, Ti and Ui, and a single atom Ai, so the atom's name tells which
    // section a load really answered. The enclosing block closes the stream before anything is
    // loaded.
    for (int i = 0; i < kSections; ++i) out << "[T" << i << " U" << i << "]A\nA" << i << ": C ()\n";
  }
  FreeResidueTemplateCache();
  auto load = [](const std::string& name) { return LoadResidueTemplateNamed(name.c_str(), 0, true); };
  auto isSection = [](const ResidueTemplate* t, int i) {
    return t != nullptr && t->AtomCount() == 1 && GetPooledString(t->atoms[0].names[0]) == "A" + std::to_string(i);
  };
  ResidueTemplate* held = load("T0");
  ASSERT_TRUE(isSection(held, 0));
  AcquireResidueTemplate(held);
  // The first pass fills the cache and starts replacing entries; the second asks again for
  // sections that were replaced meanwhile.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kSections; ++i) {
      EXPECT_TRUE(isSection(load("T" + std::to_string(i)), i)) << "pass " << pass << " T" << i;
      // The lower-case alias, asked right after the T name, must lead to the same section.
      EXPECT_TRUE(isSection(load("u" + std::to_string(i)), i)) << "pass " << pass << " U" << i;
    }
  }
  // Once full, the cache replaces entries instead of growing.
  EXPECT_EQ(CountCachedResidueTemplates(), kTemplateCacheSize);
  EXPECT_EQ(load("T0"), held) << "a held template is never replaced";
  ReleaseResidueTemplate(held);

  std::vector<ResidueTemplate*> all;
  for (int i = 0; i < kTemplateCacheSize; ++i) {
    all.push_back(load("T" + std::to_string(i)));
    ASSERT_TRUE(isSection(all.back(), i)) << i;
    // Taken right after the load, before the next load could replace this entry. Each hold is
    // given back below.
    AcquireResidueTemplate(all.back());
  }
  // T140 must exist in the file but not be among the held sections, so kTemplateCacheSize has to
  // lie between 91 and 140. The quiet flag covers missing names only: a full cache still raises.
  EXPECT_EQ(RaisedBy([] { LoadResidueTemplateNamed("T140", 0, true); }), kErrTemplateCacheFull);
  for (ResidueTemplate* t : all) ReleaseResidueTemplate(t);
  // The same name loads once the holds are gone, so a refusal for lack of room is not remembered
  // as a missing section.
  EXPECT_TRUE(isSection(load("T140"), 140));
  EXPECT_TRUE(isSection(load("T1"), 1));
}

// A user copy of a template file that is empty (cut to nothing by a save
// that died, or by hand) holds no template: the shipped file is read instead
// of every residue becoming loose atoms. A user copy with content wins.
TEST_F(TemplateTest, AnEmptyUserCopyDoesNotHideTheShippedTemplates) {
  const std::string shipped = ResidueTemplateFilePath(0);
  const std::string relative = shipped.substr(shipped.rfind("/templates/") + 1);
  const std::string user = folder_ + "/data/quelmar/" + relative;
  std::filesystem::create_directories(std::filesystem::path(user).parent_path());
  { std::ofstream empty(user); }
  EXPECT_EQ(ResidueTemplateFilePath(0), shipped);
  EXPECT_NE(LoadResidueTemplateNamed("ALA", 0, true), nullptr);
  // ALA from the shipped file is still cached, so it is dropped before the user copy gets content.
  FreeResidueTemplateCache();
  // The temporary stream is destroyed at the end of this statement, so the text is in the file
  // before the path is asked for.
  std::ofstream(user) << "[ALA]A\nN: N ()\n";
  EXPECT_EQ(ResidueTemplateFilePath(0), user);
}

TEST_F(TemplateTest, PalettesListVisibleSectionsOfTheirKind) {
  std::FILE* file = std::fopen(ResidueTemplateFilePath(0).c_str(), "r");
  ASSERT_NE(file, nullptr);
  // 36 is the most entries wanted, and 'A' is the kind letter that follows the closing bracket of
  // a header.
  std::vector<ResidueButtonEntry> amino = ReadResidueTemplateIndex(file, 36, 'A');
  // The index is read from the current position of the file, so each further reading needs a
  // rewind.
  std::rewind(file);
  std::vector<ResidueButtonEntry> nucleic = ReadResidueTemplateIndex(file, 24, 'N');
  std::rewind(file);
  // Cleared here so that the warning checked below can only come from the reading limited to three
  // entries.
  TemplateMessages().clear();
  std::vector<ResidueButtonEntry> few = ReadResidueTemplateIndex(file, 3, 'A');
  std::fclose(file);
  std::set<std::string> names;
  for (const auto& e : amino) names.insert(GetPooledString(e.name));
  EXPECT_TRUE(names.count("ALA") && names.count("HIS") && names.count("ACE"));
  EXPECT_FALSE(names.count("DUM")) << "hidden";
  std::set<std::string> bases;
  for (const auto& e : nucleic) bases.insert(GetPooledString(e.name));
  EXPECT_TRUE(bases.count("dA") && bases.count("rU")) << "lower first letter";
  EXPECT_EQ(few.size(), 3u);
  EXPECT_FALSE(TemplateMessages().empty()) << "a full palette warns";
  std::vector<std::string> listed;
  // The callback captures nothing, so the vector travels through the data pointer.
  GetResidueTemplateNames('A', [](const char* name, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(name);
    return int32_t{1};
  }, &listed);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), "Ala");
}

TEST_F(TemplateTest, EveryShippedSectionLoadsInEveryFile) {
  for (int32_t variant : {0, 1, -1}) {
    const std::string text = ReadFile(ResidueTemplateFilePath(variant));
    ASSERT_FALSE(text.empty()) << ResidueTemplateFilePath(variant);
    size_t at = 0;
    int sections = 0;
    // Matches a bracket only at the start of a line that follows a newline, so brackets inside a
    // line are not taken for headers.
    while ((at = text.find("\n[", at)) != std::string::npos) {
      const size_t close = text.find(']', at);
      // Skips the newline and the bracket: "\n[GLY GLX]A" gives "GLY GLX", which the next line
      // cuts to "GLY". With a single name there is no blank and the whole text stays.
      std::string name = text.substr(at + 2, close - at - 2);
      name = name.substr(0, name.find(' '));
      const uint32_t flags = variant > 0 ? kTerminusPlus : variant < 0 ? kTerminusMinus : 0;
      TemplateMessages().clear();
      ResidueTemplate* t = nullptr;
      EXPECT_EQ(RaisedBy([&] { t = LoadResidueTemplateNamed(name.c_str(), flags, false); }), 0) << name;
      ASSERT_NE(t, nullptr) << name;
      // The streamed back() is evaluated only when the check fails, and then the list has at least
      // one message.
      EXPECT_TRUE(TemplateMessages().empty() || TemplateMessages().back().find("does not define") == std::string::npos)
          << name << ": " << TemplateMessages().back();
      for (const ResidueTemplateAtom& a : t->atoms) {
        for (int i = 0; i < a.neighbourCount; ++i)
          EXPECT_NE(a.neighbours[i], kTemplateRefNone) << name;
        // A delocalised group (carboxylate, guanidinium, phosphate) is drawn
        // with one double bond: arginine's CZ once had two, which typed it as
        // an sp carbon and charged the residue +2.
        int doubles = 0;
        for (int i = 0; i < a.neighbourCount; ++i) doubles += a.bondKinds[i] == kBondDouble ? 1 : 0;
        EXPECT_LE(doubles, 1) << name << " variant " << variant << ": " << GetPooledString(a.names[0]);
        // An improper torsion sits on the atom bonded to its three others,
        // or a residue built from the template cannot order them.
        for (int f = 0; f < kTemplateForceFields; ++f) {
          if ((a.forceFieldFlags[f] & kTemplateFieldImproper) == 0) continue;
          // Partners and neighbours use the same encoding, so an atom of the next residue compares
          // like a local one: for C with `improper CA +1 C O`, the partners CA, +1 and O must all
          // be in its bond list.
          for (uint32_t partner : a.improperRefs[f]) {
            bool bonded = false;
            for (int i = 0; i < a.neighbourCount; ++i) bonded = bonded || a.neighbours[i] == partner;
            EXPECT_TRUE(bonded) << name << " variant " << variant << ": the improper of "
                                << GetPooledString(a.names[0]) << " in force field " << f;
          }
        }
      }
      ++sections;
      at = close;
    }
    // Guards against a search that matches few or no headers, which would let the loop pass
    // without testing much.
    EXPECT_GT(sections, 20) << variant;
    FreeResidueTemplateCache();
  }
}

TEST_F(TemplateTest, ShippedFilesAreWhatTheToolMakes) {
  for (const char* source : {"/usr/share/gromacs/top/amber94.ff", "/usr/share/pymol/test/dat/helix_amber.pdb",
                             "/usr/share/refmac/monomers"})
    if (!fs::exists(source)) GTEST_SKIP() << source << " is missing (deps/debian.txt lists its package)";
  const std::string out = Path("made");
  const std::string command =
      "python3 " + SourceRoot() + "/tools/templates/make_residue_templates.py " + out + " >/dev/null";
  // Fatal, because without a successful run there is no output to compare.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // Whole files are compared for equality inside EXPECT_TRUE, so that a difference prints the
  // file's name instead of both contents.
  for (const char* name : {"residues.tpl", "nterm.tpl", "cterm.tpl"})
    EXPECT_TRUE(ReadFile(out + "/" + name) == ReadFile(SourceRoot() + "/data/templates/" + name))
        << name << " differs from the tool's output";
}

}  // namespace
