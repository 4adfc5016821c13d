// The Perl bridge and the Scripter: every extension function called from
// Perl, the start-up definitions, errors, dies and warnings shown without
// harm to the workspace, name completion, and the Perl sequence function.
#include <cstring>
#include <stdexcept>

#include "core/string_library.h"
#include "sequence/data_sources.h"
#include "sequence/output_text.h"
#include "sequence/perl_bridge.h"
#include "sequence/scripter_window.h"
#include "sequence/workspace_services.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
using seqtest::WorkspaceTest;

// Runs Perl code against a small workspace and checks what reaches the host program and what comes
// back. The fixture replaces the command and query runners with recorders, so a test sees the
// exact texts that the extension functions send out, and it sets a two-row alignment as the
// Scripter's data source. Perl results return as lists of texts through List, while failures and
// alerts are read from the recorded message boxes. The completion test needs none of this and
// works on the string library instead.
class PerlBridge : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // Both runners capture this fixture, so TearDown has to take them out again before the fixture
    // goes away.
    SetCommandTextRunner([this](const std::string& text) {
      commands_.push_back(text);
      // This one command throws, so that a test can send a C++ exception through an extension
      // function called from Perl.
      if (text == "explode") throw std::runtime_error("inside the command language");
      return true;
    });
    SetVariableQueryRunner([this](const std::string& query) -> std::optional<std::string> {
      queries_.push_back(query);
      // Coordinates arrive as a single text with commas and blanks; the bridge has to split it
      // into three values for Perl.
      if (query.rfind("coordinates(", 0) == 0) return std::string("1.500, 2.250, -3.000");
      return std::string("value of ") + query;
    });
    Sequence* a = AddSequence("a", "ACD");
    Sequence* b = AddSequence("b", "AWD");
    // The rows have their gaps in different columns: read downwards, the four columns are AA, -W,
    // C- and DD.
    msa_ = AddMsa("pair", {{a, "A-CD"}, {b, "AW-D"}});
    source_ = new DataSource_AlignedSet_MSA(msa_, 0);
    SetPerlDataSource(source_);
    SetPerlWindow(0);
    ClearOutputText();
  }
  void TearDown() override {
    // The bridge lets go of the source and the runners first, while the alignment and the
    // workspace they refer to still exist.
    SetPerlDataSource(nullptr);
    SetCommandTextRunner(nullptr);
    SetVariableQueryRunner(nullptr);
    ClearOutputText();
    WorkspaceTest::TearDown();
  }
  // A body that does not run fails the test here and names the last box; tests that expect a
  // failure call CallPerlForList directly.
  std::vector<std::string> List(const std::string& body) {
    std::vector<std::string> out;
    EXPECT_TRUE(CallPerlForList(body, &out)) << body << ": " << LastBox();
    return out;
  }
  static std::string LastBox() { return Boxes().empty() ? "" : Boxes().back().caption + ": " + Boxes().back().text; }

  MSA* msa_ = nullptr;
  DataSource_AlignedSet_MSA* source_ = nullptr;
  std::vector<std::string> commands_;
  std::vector<std::string> queries_;
};

using Texts = std::vector<std::string>;

TEST_F(PerlBridge, ExtensionFunctionsReachTheWorkbench) {
  EXPECT_EQ(List("return tvGet('residue-count');"), Texts{"value of residue-count"});
  EXPECT_EQ(queries_, Texts{"residue-count"});
  // tvSet has no runner of its own: it joins name and value with a blank and sends them as a
  // command, just like tvExec.
  EXPECT_EQ(List("tvExec('select-none'); tvSet('amino-phi', 3); return ();"), Texts{});
  EXPECT_EQ(commands_, (Texts{"select-none", "amino-phi 3"}));
  EXPECT_EQ(List("return tvGetSeqs();"), (Texts{"A-CD", "AW-D"}));
  EXPECT_EQ(List("return ColsToRows(tvGetSeqs());"), (Texts{"AA", "-W", "C-", "DD"}));
  // A row that has ended adds nothing to later columns, so they get shorter instead of being
  // padded.
  EXPECT_EQ(List("return ColsToRows('ABC', 'D');"), (Texts{"AD", "B", "C"}));
  ASSERT_TRUE(EvalPerl("output('one ', 'two');"));
  EXPECT_EQ(OutputText(), "one two");
  EXPECT_EQ(List("alert('careful'); return 1;"), Texts{"1"});
  EXPECT_EQ(LastBox(), "Perl Alert: careful");
}

TEST_F(PerlBridge, CoordinatesOfAColumnComeFromTheLinkedStructure) {
  EXPECT_EQ(List("return tvGetCoords(2);"), Texts{});
  EXPECT_EQ(LastBox(), "Perl Error: No structure available");
  msa_->rows[0]->baseSequence->structureLink = std::make_unique<StructureLink>();
  msa_->rows[0]->baseSequence->structureLink->sequence = msa_->rows[0]->baseSequence;
  msa_->rows[0]->baseSequence->structureLink->fileName = "/data/model.kvn";
  // Column 2 of "A-CD" is the second residue; a gap column gives nothing.
  EXPECT_EQ(List("return tvGetCoords(2);"), (Texts{"1.500", "2.250", "-3.000"}));
  EXPECT_EQ(queries_.back(), "coordinates(2,1)");
  // Columns count from 0, so column 1 of A-CD is the gap. It has no residue to ask coordinates
  // for, and the result is an empty list.
  EXPECT_EQ(List("return tvGetCoords(1);"), Texts{});
  SetPerlDataSource(nullptr);
  EXPECT_EQ(List("return tvGetSeqs();"), Texts{});
  EXPECT_EQ(LastBox(), "Perl Error: No data");
}

TEST_F(PerlBridge, ObjectPathsThroughHandlesAndTheDefaultObject) {
  Sequence* a = msa_->rows[0]->baseSequence;
  std::string handle = FormatObjectHandle(a).Text();
  EXPECT_EQ(List("return qlGet('" + handle + "', 'label');"), Texts{"a"});
  EXPECT_EQ(List("qlSet('" + handle + "', 'label', 'renamed'); return ();"), Texts{});
  EXPECT_EQ(a->label, "renamed");
  // Without arguments, or with an unknown handle, qlGet still returns one empty text, whereas
  // qlMembers returns an empty list for an unknown handle.
  EXPECT_EQ(List("return qlGet();"), Texts{""});
  EXPECT_EQ(List("return qlGet('obj999999', 'label');"), Texts{""});
  Texts members = List("return qlMembers('" + handle + "');");
  EXPECT_NE(std::find(members.begin(), members.end(), "label"), members.end());
  EXPECT_EQ(List("return qlMembers('obj999999');"), Texts{});
}

TEST_F(PerlBridge, DiesErrorsAndWarningsAreShownAndTheWorkspaceGoesOn) {
  // Perl appends the script position to a die text unless it ends in a line feed. This text can
  // therefore be compared whole, while the next one is only searched for.
  EXPECT_FALSE(EvalPerl("die \"boom\\n\";"));
  EXPECT_EQ(LastBox(), "Perl Error: boom\n");
  std::vector<std::string> out;
  EXPECT_FALSE(CallPerlForList("die 'inside the body';", &out));
  EXPECT_TRUE(out.empty());
  EXPECT_NE(LastBox().find("inside the body"), std::string::npos);
  EXPECT_FALSE(CallPerlForList("return (1;", &out));
  EXPECT_EQ(Boxes().back().caption, "Perl Error");
  // A command-language failure inside an extension function stays a box.
  EXPECT_TRUE(EvalPerl("tvExec('explode');"));
  EXPECT_EQ(Boxes().back().caption, "Perl Error");
  // A warning is shown once; the next call is clean again.
  EXPECT_TRUE(EvalPerl("warn \"careful\\n\";"));
  EXPECT_EQ(LastBox(), "Perl Warning: careful\n");
  EXPECT_EQ(List("return (1, 2, 3);"), (Texts{"1", "2", "3"}));
  // An undefined function ends in the alert that names it.
  EXPECT_TRUE(EvalPerl("foo();"));
  EXPECT_EQ(LastBox(), "Perl Alert: Attempt to call main::foo failed.\n");
  EXPECT_EQ(List("return 'still here';"), Texts{"still here"});
}

TEST(ScripterCompletion, NamesMatchTheirPrefix) {
  // The command-language names come from the string library.
  bool opened = false;
  // The library may already have been opened elsewhere in the process; it is closed at the end
  // only if this test opened it.
  if (!IsStringLibraryLoaded()) {
    std::string error;
    ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    opened = true;
  }
  // Drops a name list built earlier, perhaps without the library's names.
  FreeNameList();
  struct Case {
    const char* prefix;
    const char* name;
    bool differs;
  };
  const Case cases[] = {{"select_a", "select-atom", false}, {"select-a", "select_atom", false},
                        {"tv", "tvGet", false},             {"TV", "tvGet", true},
                        {"tvGetX", "tvGet", true},          {"ab", "ab", false}};
  // Hyphen and underscore count as the same character, but case matters. A prefix longer than the
  // name differs: tvGetX runs past the end of tvGet.
  for (const Case& c : cases) EXPECT_EQ(NamePrefixDiffers(c.prefix, c.name, std::strlen(c.prefix)), c.differs) << c.prefix;
  for (char ch : std::string("aZ-_")) EXPECT_TRUE(IsNameChar(ch));
  for (char ch : std::string(" 1(.")) EXPECT_FALSE(IsNameChar(ch));
  std::string tv = CompletionText("tv");
  EXPECT_NE(tv.find("tvGet, tvSet, tvGetSeqs, tvGetCoords, tvExec, "), std::string::npos) << tv;
  std::string select = CompletionText("select_a");
  ASSERT_FALSE(select.empty());
  // The prefix was typed with an underscore, yet the completion comes back in the library's hyphen
  // spelling.
  EXPECT_EQ(select.rfind("select-a", 0), 0u) << select;
  EXPECT_EQ(CompletionText("zzzz-no-such"), "");
  FreeNameList();
  if (opened) CloseStringLibrary();
}

class PerlFunctionTest : public PerlBridge {};

TEST_F(PerlFunctionTest, ValuesComeFromTheScriptOrStayZero) {
  platform::win::ResetMessageBoxes();
  auto* function = new DataSource_SeqFunction_PerlScript(
      "my @v; foreach (ColsToRows(tvGetSeqs())) { push @v, ($_ =~ tr/-//); } return @v;");
  auto* set = new DataSource_AlignedSet_MSA(msa_, 0);
  function->SetSource(set);
  // The tr/-// in the script counts the gaps of each column: AA 0, -W 1, C- 1, DD 0.
  EXPECT_EQ(function->Values(), (std::vector<float>{0, 1, 1, 0}));
  auto* short_ = new DataSource_SeqFunction_PerlScript("return (1, 2);");
  short_->SetSource(new DataSource_AlignedSet_MSA(msa_, 0));
  // A list of the wrong length is dropped as a whole; the two values returned do not fill the
  // first two of the four columns.
  EXPECT_EQ(short_->Values(), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(LastBox(), "Function Error: Script returned 2 values, but there are 4 residues");
  auto* failing = new DataSource_SeqFunction_PerlScript("die 'no';");
  failing->SetSource(new DataSource_AlignedSet_MSA(msa_, 0));
  EXPECT_EQ(failing->Values(), (std::vector<float>{0, 0, 0, 0}));
  // The last box is the function's general message, not the text given to die.
  EXPECT_EQ(LastBox(), "Perl Error: Errors with the Perl Script, wouldn't evaluate");
  // The Scripter's own source is back after the function ran.
  EXPECT_EQ(PerlDataSource(), source_);
}

}  // namespace
