// Whole runs through the entry: the files a run leaves, their layout, and
// every way a run fails.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "ml_test_support.h"
#include "../support/engine_reports_recorder.h"

namespace {

using namespace mlphylo;
using mltest::ReadFixture;
using mltest::ReadWorkFile;
using mltest::WorkFileExists;
using mltest::WriteWorkFile;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The log likelihood of the "lnL(ntime:  0  np:  0)" line a run that
// estimates nothing writes into its main output file.
double ReportedFixedTreeLnL(const std::string& out) {
  std::smatch m;
  std::regex line(R"(\nlnL\(ntime:  0  np:  0\):\s+(-?[0-9.]+)\s+\+0\.000000\n)");
  if (!std::regex_search(out, m, line)) return 0;
  return std::stod(m[1]);
}

class MLRun : public mltest::EngineTest {};

TEST_F(MLRun, RunLeavesTheReportsAndName5) {
  ASSERT_EQ(RunWith(ReadFixture("six.aln"), ReadFixture("six.tree")), 0) << LastRunFailure();
  EXPECT_TRUE(boxes.empty());
  for (const char* name : {"out", "ancestor2.out", "branches.out", "name5", "lnf", "rst1", "rub"})
    EXPECT_TRUE(WorkFileExists(name)) << name;

  // The main output in its order.
  const std::string out = ReadWorkFile("out");
  const char* inOrder[] = {"\nseed used = ",
                           "AAML (in paml 3.14, January 2004)    treeinput   Model: Poisson \nns = 6  \tls = 24",
                           "\n# site patterns = 22\n",
                           "\nFrequencies..",
                           "\n# constant sites:      9 (37.50%)",
                           "\nAA distances (raw proportions of different sites)\n",
                           "\nbeta             0.0417\n",
                           "\n\nTREE #  1:  (((1, 2), 3), (4, (5, 6)));   MP score: 18",
                           "\nThis is a rooted tree.  Please check!",
                           "\nlnL(ntime:  0  np:  0):",
                           "\ntree length =   0.72000\n",
                           "\n(((alpha: 0.050000, beta: 0.040000): 0.100000, gamma: 0.120000): 0.080000, "
                           "(delta: 0.090000, (epsilon: 0.030000, zeta: 0.060000): 0.070000): 0.080000);\n"};
  size_t at = 0;
  for (const char* text : inOrder) {
    size_t found = out.find(text, at);
    EXPECT_NE(found, std::string::npos) << text;
    if (found != std::string::npos) at = found;
  }

  // The reported lnL is the plain reference value.
  ReferenceTree tree;
  tree.father = {8, 8, 7, 9, 10, 10, -1, 6, 7, 6, 9};
  tree.branch = {0.05, 0.04, 0.12, 0.09, 0.03, 0.06, 0, 0.08, 0.1, 0.08, 0.07};
  tree.root = 6;
  std::vector<std::string> rows = {"MKVLAAGIVGLLLAWSPEQRDNLK", "MKVLAAGIVGLALAWSPEQRDNLK", "MKILAAGLVGLALSWSPEQKDNLK",
                                   "MRILSAGLVGAALTWAPEHKENIK", "MRILSAGLIGAALTWAPDHKENVK", "MRVLSAGLIGAALTWAPDHKENVR"};
  EXPECT_NEAR(ReportedFixedTreeLnL(out), ReferenceLogLikelihood(rows, tree), 2e-6);

  // "name5": CLUSTAL, one row per sequence, then the inner nodes in the
  // order of their opening parentheses, residues from column 19.
  const std::vector<std::string> name5 = Lines(ReadWorkFile("name5"));
  ASSERT_EQ(name5.size(), 15u);
  EXPECT_EQ(name5[0], "CLUSTAL");
  EXPECT_EQ(name5[1], "");
  EXPECT_EQ(name5[2], "alpha             MKVLAAGIVGLLLAWSPEQRDNLK");
  const char* innerRows[] = {"node#7 ", "node#8 ", "node#9 ", "node#10", "node#11"};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(name5[8 + i].substr(0, 7), innerRows[i]);
    EXPECT_EQ(name5[8 + i].size(), 18u + 24u);
    EXPECT_EQ(name5[8 + i].find_first_not_of("ARNDCQEGHILKMFPSTWYV", 18), std::string::npos);
  }
  // (a,b) is node 9 and (e,f) node 11: their reconstructions follow their sons.
  EXPECT_EQ(name5[10].substr(18), "MKVLAAGIVGLALAWSPEQRDNLK");
  EXPECT_EQ(name5[12].substr(18), "MRILSAGLIGAALTWAPDHKENVK");
  EXPECT_EQ(name5[13], "");
  EXPECT_EQ(name5[14], "");

  // "lnf": header, tree number, one line per pattern.
  const std::vector<std::string> lnf = Lines(ReadWorkFile("lnf"));
  EXPECT_EQ(lnf[0], "     1     24     22");
  EXPECT_EQ(lnf[3], " 1");
  ASSERT_EQ(lnf.size(), 5u + 22u);
  EXPECT_TRUE(std::regex_match(lnf[5], std::regex(R"(     1      1 +-[0-9]+\.[0-9]{10} +[0-9]+\.[0-9]{4}  MMMMMM)")))
      << lnf[5];

  const std::string ancestor2 = ReadWorkFile("ancestor2.out");
  EXPECT_EQ(ancestor2.rfind("Supplemental results for CODEML (seqf: treeinput  treef: seqinput)\n", 0), 0u);
  EXPECT_NE(ancestor2.find("\nNodes 7 to 11 are ancestral\n"), std::string::npos);
  EXPECT_NE(ancestor2.find("\n   2      1   KKKRRR: R("), std::string::npos);
  EXPECT_EQ(ancestor2.find("Unreliable"), std::string::npos);
  EXPECT_NE(ancestor2.find("\nnode #7           MRILSAGLVG "), std::string::npos);
  EXPECT_TRUE(std::regex_search(ancestor2, std::regex(R"(\n\nOverall accuracy of the 5 ancestral sequences:\n(  [01]\.[0-9]{5}){5}\nfor a site\.\n\n(  [01]\.[0-9]{5}){5}\nfor the sequence\.\n)")));
  EXPECT_NE(ancestor2.find("\n\nCounts of changes at sites\n\n   1  (0)\n   2  RK (1)\n"), std::string::npos);
  EXPECT_NE(ReadWorkFile("branches.out").find("\nBranch 3:    9..1  (alpha) \n\n"), std::string::npos);
  EXPECT_EQ(ReadWorkFile("rub"), "\n\nTREE # 1\n");
  EXPECT_EQ(ReadWorkFile("rst1"), "\n");
}

TEST_F(MLRun, GapsAndMissingData) {
  ASSERT_EQ(RunWith(ReadFixture("gapped.aln"), ReadFixture("gapped.tree")), 0) << LastRunFailure();
  const std::string out = ReadWorkFile("out");
  EXPECT_NE(out.find("   MP score: -1"), std::string::npos);
  EXPECT_EQ(out.find("This is a rooted tree"), std::string::npos);
  EXPECT_NE(ReadWorkFile("ancestor2.out").find("Unreliable at sites with alignment gaps\n"), std::string::npos);
  // Column 8 is missing in every sequence: nothing is known of its
  // ancestors, which show a gap, as the sequences do, and no probability.
  const std::string ancestor2 = ReadWorkFile("ancestor2.out");
  EXPECT_NE(ancestor2.find("\n   8      1   ?X--: -(     ) -(     ) \n"), std::string::npos);
  EXPECT_EQ(ancestor2.find("(0.050) "), std::string::npos);
  EXPECT_NE(ancestor2.find("\nnode #5           MKVLAAG-IV GL"), std::string::npos) << ancestor2;
  EXPECT_NE(ancestor2.find("\n   8  (0)\n"), std::string::npos);
  EXPECT_EQ(ReadWorkFile("branches.out").find("\t   8 "), std::string::npos);
  const std::vector<std::string> name5 = Lines(ReadWorkFile("name5"));
  EXPECT_EQ(name5[2], "human             MKV-AAG?IVGL");
  EXPECT_EQ(name5[6].substr(0, 18), "node#5            ");
  EXPECT_EQ(name5[6].find_first_not_of("ARNDCQEGHILKMFPSTWYV", 18), std::string::npos);
  EXPECT_EQ(name5[7].find_first_not_of("ARNDCQEGHILKMFPSTWYV", 18), std::string::npos);
  // A tip with a gap counts as a change in the per-site table.
  EXPECT_NE(ReadWorkFile("ancestor2.out").find("\n  12  L-"), std::string::npos);
}

TEST_F(MLRun, SecondRunGivesTheSameResultsAndTheNoticeOnlyOnce) {
  ASSERT_EQ(RunWith(ReadFixture("six.aln"), ReadFixture("six.tree")), 0);
  std::string firstOut = ReadWorkFile("out"), firstName5 = ReadWorkFile("name5"), firstLnf = ReadWorkFile("lnf");
  EXPECT_NE(output.find("\nBranch lengths in tree are fixed.\n"), std::string::npos);
  output.clear();
  WriteWorkFile("in.codeml", "1.0 2.0\n");  // changes nothing
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(output.find("Branch lengths in tree are fixed."), std::string::npos);
  auto withoutSeed = [](std::string text) { return text.substr(text.find('\n', 1)); };
  EXPECT_EQ(withoutSeed(ReadWorkFile("out")), withoutSeed(firstOut));
  EXPECT_EQ(ReadWorkFile("name5"), firstName5);
  EXPECT_EQ(ReadWorkFile("lnf"), firstLnf);
}

TEST_F(MLRun, FailedRunsReportAndLeaveNoName5) {
  const std::string aln = ReadFixture("six.aln");
  const std::string tree = ReadFixture("six.tree");
  struct Case {
    std::string name;
    std::string alignment, tree;  // "" leaves the file absent
    std::string message, caption;
  };
  const Case cases[] = {
      {"no alignment", "", tree, "\n\nSequence file treeinput not found!\n", "Error"},
      {"no tree file", aln, "", "\ntree file seqinput not found.\n", "Error"},
      {"empty tree file", aln, "\n", "End of tree encountered", "Warning"},
      {"missing leaf", aln, "((alpha:1,beta:1):1,gamma:1,delta:1,epsilon:1);",
       "\nA Sequence labelled node#6 is not a leaf in the current tree\n"
       "Active sequences should correspond to leaves of current tree",
       "Error"},  // followed by the warning of an empty tree file
      {"no branch lengths", aln, "(((alpha,beta),gamma),(delta,(epsilon,zeta)));", "\nError: no branch lengths in tree.\n",
       "Error"},
      {"negative branch", aln, "(((alpha:0.1,beta:-0.25):0.1,gamma:0.1):0.1,(delta:0.1,(epsilon:0.1,zeta:0.1):0.1):0.1);",
       "\nError: negative or invalid branch length -0.25 above node 2; branch lengths must be 0 or more.\n", "Error"},
      {"nan branch", aln, "(((alpha:0.1,beta:nan):0.1,gamma:0.1):0.1,(delta:0.1,(epsilon:0.1,zeta:0.1):0.1):0.1);",
       "\nError: negative or invalid branch length nan above node 2; branch lengths must be 0 or more.\n", "Error"},
      {"empty parentheses", aln, "((alpha:0.1,beta:0.1):0.1,gamma:0.1,(delta:0.1,(epsilon:0.1,zeta:0.1):0.1):0.1,():0.1);",
       "\nError: empty parentheses in tree (node 11).\n", "Error"},
      {"unknown name", aln, "(((alpha:0.1,BETA:0.1):0.1,gamma:0.1),(delta:0.1,(epsilon:0.1,zeta:0.1):0.1));",
       "\nSpecies BETA?\n", "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : mltest::kRunFiles) std::remove(mltest::WorkPath(name).c_str());
    boxes.clear();
    WriteWorkFile("name5", "CLUSTAL\n\nleft over from an earlier run\n");
    if (!c.alignment.empty()) WriteWorkFile("treeinput", c.alignment);
    if (!c.tree.empty()) WriteWorkFile("seqinput", c.tree);
    EXPECT_EQ(Run(), -1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front().text, c.message);
    EXPECT_EQ(boxes.front().caption, c.caption);
    if (c.name == "missing leaf") {
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[1].text, "End of tree encountered");
    } else {
      EXPECT_EQ(boxes.size(), 1u);  // one failure, one box
    }
    EXPECT_FALSE(LastRunFailure().empty());
    EXPECT_FALSE(WorkFileExists("name5"));
  }
  // The run after a failure succeeds again.
  WriteWorkFile("treeinput", aln);
  WriteWorkFile("seqinput", tree);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(LastRunFailure().empty());
}

TEST_F(MLRun, UnsupportedOptionsAndLongPathsAreRefused) {
  WriteWorkFile("treeinput", ReadFixture("six.aln"));
  WriteWorkFile("seqinput", ReadFixture("six.tree"));
  EXPECT_EQ(RunCodeml("treeinput", "seqinput", "out", 1, 2, 0, 2, 0, 2), -1);
  EXPECT_NE(boxes.back().text.find("unsupported options"), std::string::npos);
  EXPECT_EQ(RunCodeml(std::string(200, 'p'), "seqinput", "out", 0, 2, 0, 2, 0, 2), -1);
  EXPECT_NE(boxes.back().text.find("path longer than 95 characters"), std::string::npos);
  EXPECT_LE(boxes.back().text.size(), 260u);
}

TEST_F(MLRun, OutputFileThatCannotBeCreatedFailsTheRun) {
  WriteWorkFile("treeinput", ReadFixture("six.aln"));
  WriteWorkFile("seqinput", ReadFixture("six.tree"));
  EXPECT_EQ(RunCodeml("treeinput", "seqinput", "no-such-folder/out", 0, 2, 0, 2, 0, 2), -1);
  EXPECT_EQ(boxes.back().text, "\nerror when opening file no-such-folder/out\n");
}

TEST_F(MLRun, UnrootedTreeHasOneInnerRowFewer) {
  std::string tree = "((alpha:0.05,beta:0.04):0.1,gamma:0.12,(delta:0.09,(epsilon:0.03,zeta:0.06):0.07):0.16);";
  ASSERT_EQ(RunWith(ReadFixture("six.aln"), tree), 0);
  const std::vector<std::string> name5 = Lines(ReadWorkFile("name5"));
  EXPECT_EQ(name5.size(), 14u);  // 6 sequences and 4 inner nodes
  EXPECT_EQ(ReadWorkFile("out").find("This is a rooted tree"), std::string::npos);
  // Rooting does not change the likelihood under this reversible model.
  double unrooted = ReportedFixedTreeLnL(ReadWorkFile("out"));
  ASSERT_EQ(RunWith(ReadFixture("six.aln"), ReadFixture("six.tree")), 0);
  EXPECT_NEAR(unrooted, ReportedFixedTreeLnL(ReadWorkFile("out")), 2e-6);
}

}  // namespace

namespace {

class MLRunNesting : public mltest::EngineTest {};

TEST_F(MLRunNesting, RunStartedWhileOneIsUnderWayIsRefused) {
  WriteWorkFile("treeinput", ReadFixture("six.aln"));
  WriteWorkFile("seqinput", "(alpha:1,beta:1);");  // missing sequences: boxes are shown
  int nested = 0;
  test_support::RecordLikelihoodBoxes([&](const std::string&, const std::string&) { nested = Run(); });
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(nested, -1);
  EXPECT_EQ(LastRunFailure(), "End of tree encountered");
  test_support::RecordLikelihoodBoxes(nullptr);
  // Afterwards runs go ahead again.
  WriteWorkFile("seqinput", ReadFixture("six.tree"));
  EXPECT_EQ(Run(), 0);
}

}  // namespace

namespace {

class MLRunImpossibleSites : public mltest::EngineTest {};

TEST_F(MLRunImpossibleSites, ZeroLengthBranchesBetweenDifferentResiduesFailTheRun) {
  // At column 3 no state explains R and N joined by branches of length 0:
  // the log likelihood is minus infinity, and the run fails naming the
  // column instead of reporting a number.
  const char* expected =
      "\nError: column 3 has probability 0 on this tree (different residues joined by branches of length 0): "
      "the log likelihood is minus infinity.\n";
  struct Case {
    const char* name;
    std::string tree;
  };
  const Case cases[] = {{"small tree", "(a:0,b:0,c:0.1);"},
                        {"below a crowded node", "((a:0,b:0," + [] {
                           std::string more;
                           for (int i = 0; i < 60; i++) more += (i ? ",x" : "x") + std::to_string(i) + ":0.2";
                           return more;
                         }() + "):0.1,c:0.1);"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    std::vector<std::string> names = {"a", "b", "c"}, rows = {"AWR", "AWN", "AWN"};
    if (c.tree.find("x0") != std::string::npos)
      for (int i = 0; i < 60; i++) {
        names.push_back("x" + std::to_string(i));
        rows.push_back("AWN");
      }
    EXPECT_EQ(RunWith(mltest::AlignmentText(names, rows), c.tree), -1);
    EXPECT_NE(output.find("\alfun: h="), std::string::npos);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_FALSE(WorkFileExists("name5"));
  }
}

}  // namespace

namespace {

class MLRunManySequences : public mltest::EngineTest {};

TEST_F(MLRunManySequences, FortySequencesKeepTheTreeLineOffTheStandardOutput) {
  std::vector<std::string> names, rows;
  std::string tree = "(";
  for (int i = 0; i < 40; i++) {
    names.push_back("s" + std::to_string(i));
    rows.push_back(i % 3 ? "ARNDC" : "ARNDW");
    tree += (i ? ",s" : "s") + std::to_string(i) + ":0.1";
  }
  tree += ");";
  ASSERT_EQ(RunWith(mltest::AlignmentText(names, rows), tree), 0) << LastRunFailure();
  EXPECT_EQ(output.find("MP score"), std::string::npos);
  EXPECT_NE(ReadWorkFile("out").find("   MP score: 14"), std::string::npos);
}

}  // namespace
