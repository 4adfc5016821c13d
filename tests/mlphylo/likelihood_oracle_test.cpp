// The engine's log likelihood of a given tree with its own branch lengths,
// judged by IQ-TREE on the same alignment, tree and model (Poisson: equal
// exchange rates and equal amino-acid frequencies, one rate for all sites),
// with the branch lengths held fixed: the whole, every site's, and the
// reconstructed characters of the inner nodes with their probabilities. Real
// protein families, with gaps, up to one large enough that the engine
// rescales its conditional probabilities.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ml_test_support.h"
#include "../support/newick_graph.h"
#include "../support/oracle_program.h"

namespace {

namespace fs = std::filesystem;
using mltest::AlignmentText;
using mltest::EngineTest;
using mltest::ReadWorkFile;

const char kIqtree[] = "/usr/bin/iqtree2";

struct Alignment {
  std::vector<std::string> names, rows;
};

std::string FamilyPath(const std::string& name) { return std::string(QUELMAR_TEST_DATA) + "/align/families/" + name; }

// A CLUSTAL file as the alignment engine writes it: blocks of name and row,
// each followed by a consensus line that starts with blanks.
Alignment ReadClustal(const std::string& text) {
  Alignment a;
  std::map<std::string, size_t> rowOf;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;
    std::istringstream fields(line);
    std::string name, residues;
    fields >> name >> residues;
    auto [it, added] = rowOf.emplace(name, a.names.size());
    if (added) {
      a.names.push_back(name);
      a.rows.emplace_back();
    }
    a.rows[it->second] += residues;
  }
  return a;
}

// Gives the sequences short plain names (s1, s2, ...) in the alignment and in
// the tree, so that neither program has a character of a name to complain of.
std::string RenameInTree(const std::string& tree, const std::map<std::string, std::string>& newName) {
  std::string out, token;
  bool afterColon = false;
  auto flush = [&] {
    if (!token.empty()) out += afterColon ? token : newName.at(token);
    token.clear();
  };
  for (char c : tree) {
    if (std::string("(),:;").find(c) != std::string::npos || std::isspace(static_cast<unsigned char>(c))) {
      flush();
      if (!std::isspace(static_cast<unsigned char>(c))) out += c;
      if (c != ':' && !std::isspace(static_cast<unsigned char>(c))) afterColon = false;
      if (c == ':') afterColon = true;
    } else {
      token += c;
    }
  }
  flush();
  return out + "\n";
}

struct Case {
  const char* label;
  std::string alignment;  // as the sequence workspace writes it
  std::string tree;       // Newick on one line
};

Case FamilyCase(const char* stem) {
  Alignment a = ReadClustal(test_support::ReadOracleFile(FamilyPath(std::string(stem) + ".aln")));
  std::map<std::string, std::string> newName;
  for (size_t i = 0; i < a.names.size(); ++i) newName[a.names[i]] = std::string(1, 's').append(std::to_string(i + 1));
  std::vector<std::string> names;
  for (const auto& n : a.names) names.push_back(newName[n]);
  return {stem, AlignmentText(names, a.rows),
          RenameInTree(test_support::ReadOracleFile(FamilyPath(std::string(stem) + ".dnd")), newName)};
}

Case FixtureCase(const char* stem) {
  std::string tree;
  for (char c : mltest::ReadFixture(std::string(stem) + ".tree"))
    if (!std::isspace(static_cast<unsigned char>(c))) tree += c;
  return {stem, mltest::ReadFixture(std::string(stem) + ".aln"), tree + "\n"};
}

// Branches of length 0 and branches so long that their ends are all but
// unrelated.
Case ExtremeBranchesCase() {
  return {"zero and long branches", mltest::ReadFixture("six.aln"),
          "((alpha:0,beta:0.04):25,gamma:0.12,(delta:40,(epsilon:0,zeta:0.06):0):0.3);\n"};
}

// The log likelihood in the main output file's "lnL(ntime: ..." line.
double ReportedLnL(const std::string& out) {
  const size_t at = out.find("\nlnL(ntime:");
  if (at == std::string::npos) return NAN;
  const size_t colon = out.find("):", at);
  return std::stod(out.substr(colon + 2));
}

double IqtreeLnL(const fs::path& folder) {
  const std::string report = test_support::ReadOracleFile(folder / "iq.iqtree");
  const std::string key = "Log-likelihood of the tree: ";
  const size_t at = report.find(key);
  return at == std::string::npos ? NAN : std::stod(report.substr(at + key.size()));
}

class LikelihoodOracleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    static int counter = 0;
    folder = fs::temp_directory_path() / ("ml-oracle-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
    EngineTest::TearDown();
  }
  // IQ-TREE on the same files: the tree as given, branch lengths fixed.
  double OracleLnL(const Case& c, const std::vector<std::string>& extra = {}) {
    const fs::path here = folder / c.label;
    fs::create_directories(here);
    std::ofstream(here / "aln.phy", std::ios::binary) << c.alignment;
    std::ofstream(here / "tree.nwk", std::ios::binary) << c.tree;
    std::vector<std::string> args = {kIqtree, "-s", "aln.phy", "-te", "tree.nwk", "-blfix", "-m", "Poisson",
                                     "-nt", "1", "-seed", "1", "-pre", "iq", "-redo", "-quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const int status = test_support::RunOracle(here, args);
    EXPECT_EQ(status, 0) << c.label << ": " << test_support::ReadOracleFile(here / "stderr.txt");
    return IqtreeLnL(here);
  }
  fs::path folder;
};

// The rows of an alignment file as the sequence workspace writes it: a line
// of counts, then one name and its whole row per line.
std::vector<std::string> PhylipRows(const std::string& text) {
  std::istringstream in(text);
  int count = 0, width = 0;
  in >> count >> width;
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) {
    std::string name, row;
    in >> name >> row;
    rows.push_back(row);
  }
  return rows;
}

// The site log likelihoods of "lnf", by the characters of their pattern.
std::map<std::string, double> SiteLogLikelihoods(const std::string& lnf) {
  std::map<std::string, double> byPattern;
  std::istringstream in(lnf);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int h = 0;
    double weight = 0, lnL = 0, expected = 0;
    std::string characters;
    if (fields >> h >> weight >> lnL >> expected >> characters) byPattern[characters] = lnL;
  }
  return byPattern;
}

TEST_F(LikelihoodOracleTest, LogLikelihoodOfAGivenTreeEqualsIqtrees) {
  if (!test_support::OracleInstalled(kIqtree)) GTEST_SKIP() << "IQ-TREE (iqtree2) is not installed";
  // Clean and gapped hand-made alignments with rooted and unrooted trees;
  // real families of 4 to 79 sequences on this engine's own guide trees; and
  // 98 sequences, where nodes with more than 50 leaves below them are
  // rescaled; extreme branch lengths. The whole and every site's log
  // likelihood.
  const std::vector<Case> cases = {FixtureCase("six"),       FixtureCase("gapped"), ExtremeBranchesCase(),
                                   FamilyCase("globins4"),   FamilyCase("Caudal_act"), FamilyCase("LuxC"),
                                   FamilyCase("Pkinase"),    FamilyCase("RRM_1"),      FamilyCase("fn3")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    output.clear();
    ASSERT_EQ(RunWith(c.alignment, c.tree), 0) << mlphylo::LastRunFailure();
    const double ours = ReportedLnL(ReadWorkFile("out"));
    const double theirs = OracleLnL(c, {"-wsl"});
    // IQ-TREE reports four decimals.
    EXPECT_NEAR(ours, theirs, 1e-4) << c.label;
    if (std::string(c.label) == "fn3") {
      EXPECT_NE(output.find("node(s) used for scaling"), std::string::npos);
    }

    // IQ-TREE's site values carry six significant digits.
    const auto byPattern = SiteLogLikelihoods(ReadWorkFile("lnf"));
    const std::vector<std::string> rows = PhylipRows(c.alignment);
    std::istringstream sites(test_support::ReadOracleFile(folder / c.label / "iq.sitelh"));
    std::string skip;
    std::getline(sites, skip);
    sites >> skip;  // "Site_Lh"
    for (size_t s = 0; s < rows[0].size(); ++s) {
      std::string column;
      for (const std::string& row : rows) column += row[s];
      double judged = 0;
      ASSERT_TRUE(sites >> judged) << "site " << s + 1;
      const auto found = byPattern.find(column);
      ASSERT_NE(found, byPattern.end()) << "site " << s + 1 << " " << column;
      EXPECT_NEAR(found->second, judged, 1e-5 * std::fabs(judged) + 1e-5) << "site " << s + 1;
    }
  }
}

// The engine's best character and its probability at every site and inner
// node, from the ancestral report: one row per site, one "X(0.953) " per
// node; "-(     )" where no sequence shows an amino acid.
std::vector<std::vector<std::pair<char, double>>> ReportedBest(const std::string& report) {
  std::vector<std::vector<std::pair<char, double>>> sites;
  size_t at = report.find("Prob of best character at each node, listed by site");
  at = report.find("Data: \n", at);
  std::istringstream in(report.substr(at + 7));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (!sites.empty()) break;
      continue;
    }
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) break;
    std::vector<std::pair<char, double>> row;
    for (size_t p = colon + 2; p + 8 <= line.size(); p += 9)
      row.emplace_back(line[p], line[p + 2] == ' ' ? -1.0 : std::stod(line.substr(p + 2, 5)));
    sites.push_back(row);
  }
  return sites;
}

TEST_F(LikelihoodOracleTest, AncestralCharactersAndTheirProbabilitiesEqualIqtrees) {
  if (!test_support::OracleInstalled(kIqtree)) GTEST_SKIP() << "IQ-TREE (iqtree2) is not installed";
  // Marginal reconstruction at every inner node: the most probable amino
  // acid and its probability. The nodes are matched by the leaves they part,
  // as IQ-TREE numbers its nodes its own way. A rooted tree's root has no
  // counterpart in IQ-TREE's unrooted tree and is left out. Families of up
  // to 98 sequences, the largest with rescaled nodes.
  const std::vector<Case> cases = {FixtureCase("six"),        FixtureCase("gapped"), ExtremeBranchesCase(),
                                   FamilyCase("globins4"),   FamilyCase("Caudal_act"), FamilyCase("LuxC"),
                                   FamilyCase("Pkinase"),    FamilyCase("fn3")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(RunWith(c.alignment, c.tree), 0) << mlphylo::LastRunFailure();
    const auto ours = ReportedBest(ReadWorkFile("ancestor2.out"));
    OracleLnL(c, {"-asr"});
    const fs::path here = folder / c.label;
    const test_support::TreeGraph mine = test_support::ParseNewick(c.tree);
    const test_support::TreeGraph theirs = test_support::ParseNewick(test_support::ReadOracleFile(here / "iq.treefile"));
    std::map<std::string, std::string> nameOfKey;
    for (int v : theirs.inner) nameOfKey[test_support::NodeKey(theirs, v)] = theirs.label[v];
    // IQ-TREE's most probable character and its probability, by node and site.
    std::map<std::pair<std::string, int>, std::pair<char, std::vector<double>>> state;
    std::istringstream rows(test_support::ReadOracleFile(here / "iq.state"));
    std::string line;
    while (std::getline(rows, line)) {
      if (line.empty() || line[0] == '#' || line.rfind("Node\t", 0) == 0) continue;
      std::istringstream f(line);
      std::string node;
      int site = 0;
      char best = 0;
      f >> node >> site >> best;
      std::vector<double> p(20);
      for (double& x : p) f >> x;
      state[{node, site}] = {best, p};
    }
    ASSERT_FALSE(ours.empty());
    int compared = 0;
    for (size_t k = 0; k < mine.inner.size(); ++k) {
      const int v = mine.inner[k];
      if (mine.next[v].size() < 3) continue;  // the root of a rooted tree
      const auto named = nameOfKey.find(test_support::NodeKey(mine, v));
      ASSERT_NE(named, nameOfKey.end()) << "node " << k + 1 << " has no counterpart";
      for (size_t s = 0; s < ours.size(); ++s) {
        const auto [letter, probability] = ours.at(s).at(k);
        if (probability < 0) continue;  // nothing known at the site
        const auto& [best, p] = state.at({named->second, static_cast<int>(s + 1)});
        std::vector<double> sorted = p;
        std::sort(sorted.rbegin(), sorted.rend());
        EXPECT_NEAR(probability, sorted[0], 6e-4) << "node " << k + 1 << " site " << s + 1;
        // Two characters equally likely: either may be shown.
        if (sorted[0] - sorted[1] > 2e-3) {
          EXPECT_EQ(letter, best) << "node " << k + 1 << " site " << s + 1;
        }
        ++compared;
      }
    }
    EXPECT_GT(compared, 0);
  }
}

}  // namespace
