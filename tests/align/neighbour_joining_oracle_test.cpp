// The neighbour-joining guide tree judged by PHYLIP's neighbor on the very
// same distances: the same splits of the sequences with the same branch
// lengths to the five printed decimals. Hand-made matrices (additive, with a
// negative branch, non-additive, with identical sequences) and the distances
// the pairwise alignment gives real families of 4 to 98 sequences.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "align/neighbour_joining.h"
#include "align/pairwise_alignment.h"
#include "test_support.h"
#include "../support/newick_graph.h"
#include "../support/oracle_program.h"

namespace {

namespace fs = std::filesystem;
using Matrix = std::vector<std::vector<double>>;

const char kNeighbor[] = "/usr/lib/phylip/bin/neighbor";

class NeighbourJoiningOracleTest : public align_test::EngineTest {
 protected:
  void Put(const std::vector<std::string>& rows) {
    const int n = static_cast<int>(rows.size());
    for (int i = 0; i < n; ++i) {
      const std::string name = Name(i);
      align::PutClustalSequence(i, static_cast<int>(rows[static_cast<size_t>(i)].size()), n,
                                rows[static_cast<size_t>(i)].c_str(), name.c_str());
    }
    align::PutClustalSequence(0, 0, n, nullptr);
    align::SetAllGapPenalties();
  }
  static std::string Name(int i) { return std::string(1, 's').append(std::to_string(i + 1)); }

  // Both programs get the distances as PHYLIP's input file spells them.
  void UseDistances(Matrix d) {
    const size_t n = d.size();
    std::string infile = "    " + std::to_string(n) + "\n";
    for (size_t i = 0; i < n; ++i) {
      std::string name = Name(static_cast<int>(i));
      infile += name + std::string(10 - name.size(), ' ');
      for (size_t j = 0; j < n; ++j) {
        char value[32];
        std::snprintf(value, sizeof value, " %.10f", i < j ? d[i][j] : d[j][i]);
        d[i][j] = std::stod(value);
        infile += value;
      }
      infile += "\n";
    }
    fs::create_directories(Work("oracle"));
    // neighbor asks before it overwrites its output.
    fs::remove(Work("oracle/outfile"));
    fs::remove(Work("oracle/outtree"));
    WriteWork("oracle/infile", infile);
    align::EnsureDistanceMatrix();
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) align::Engine().tmat[i + 1][j + 1] = i < j ? d[i][j] : d[j][i];
  }

  std::string OurTree(int n) {
    const std::string path = Work("tree.dnd");
    align::WriteGuideTree(std::fopen(path.c_str(), "w"), 1, n);
    return align_test::ReadFile(path);
  }

  // neighbor's menu answered with its defaults: neighbour-joining, input
  // order, square matrix.
  std::string OracleTree() {
    const fs::path here = Work("oracle");
    EXPECT_EQ(test_support::RunOracle(here, {kNeighbor}, "Y\n"), 0)
        << test_support::ReadOracleFile(here / "stderr.txt");
    return test_support::ReadOracleFile(here / "outtree");
  }

  void ExpectSameTree(const std::string& label, int n) {
    SCOPED_TRACE(label);
    const std::string ours = OurTree(n);
    const std::string theirs = OracleTree();
    const auto mine = test_support::SplitLengths(test_support::ParseNewick(ours));
    const auto judged = test_support::SplitLengths(test_support::ParseNewick(theirs));
    ASSERT_EQ(mine.size(), judged.size()) << ours << "\n" << theirs;
    for (const auto& [split, length] : judged) {
      const auto found = mine.find(split);
      ASSERT_NE(found, mine.end()) << "split " << split << " missing from\n" << ours << "\nneighbor:\n" << theirs;
      // Both print five decimals. This engine writes a branch shorter than
      // 0.0001 either way as 0.
      if (std::fabs(length) < 1e-4 && found->second == 0.0) continue;
      EXPECT_NEAR(found->second, length, 1.1e-5) << "split " << split << "\n" << ours << "\nneighbor:\n" << theirs;
    }
  }
};

TEST_F(NeighbourJoiningOracleTest, HandMadeDistancesGiveNeighborsTree) {
  if (!test_support::OracleInstalled(kNeighbor)) GTEST_SKIP() << "PHYLIP's neighbor is not installed";
  // Distances of a pseudo-random kind, free of ties.
  auto scattered = [](int n, unsigned seed) {
    Matrix d(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        seed = seed * 1103515245u + 12345u;
        d[static_cast<size_t>(i)][static_cast<size_t>(j)] = 0.1 + 0.8 * ((seed >> 8) % 100000) / 100000.0;
      }
    return d;
  };
  struct Case {
    const char* label;
    Matrix d;  // upper triangle read
  };
  const std::vector<Case> cases = {
      {"three", {{0, 0.3, 0.4}, {0, 0, 0.5}, {0, 0, 0}}},
      {"additive", {{0, 0.3, 0.45, 0.55}, {0, 0, 0.55, 0.65}, {0, 0, 0, 0.7}, {0, 0, 0, 0}}},
      {"a negative branch", {{0, 0.3, 0.45, 0.25}, {0, 0, 0.55, 0.65}, {0, 0, 0, 0.7}, {0, 0, 0, 0}}},
      {"two identical sequences",
       {{0, 0, 0.31, 0.42, 0.57}, {0, 0, 0.31, 0.42, 0.57}, {0, 0, 0, 0.36, 0.49}, {0, 0, 0, 0, 0.27},
        {0, 0, 0, 0, 0}}},
      {"scattered 7", scattered(7, 17)},
      {"scattered 12", scattered(12, 4242)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rows(c.d.size(), "ACDEFGHIK");
    align::ResetAlignmentEngine();
    align::Engine().workFolder = folder_.string();
    align::InitClustalOnce();
    Put(rows);
    UseDistances(c.d);
    ExpectSameTree(c.label, static_cast<int>(c.d.size()));
  }
}

TEST_F(NeighbourJoiningOracleTest, DistancesOfRealFamiliesGiveNeighborsTree) {
  if (!test_support::OracleInstalled(kNeighbor)) GTEST_SKIP() << "PHYLIP's neighbor is not installed";
  for (const char* family : {"globins4", "Caudal_act", "LuxC", "Pkinase", "RRM_1", "fn3"}) {
    std::vector<std::string> rows;
    std::istringstream fasta(align_test::ReadFile(align_test::DataPath(std::string("families/") + family + ".fasta")));
    for (std::string line; std::getline(fasta, line);) {
      if (line.empty()) continue;
      if (line[0] == '>')
        rows.emplace_back();
      else
        rows.back() += line;
    }
    align::ResetAlignmentEngine();
    align::Engine().workFolder = folder_.string();
    align::InitClustalOnce();
    Put(rows);
    const int n = static_cast<int>(rows.size());
    align::PairwiseAlign(0, n, 0, n);
    Matrix d(rows.size(), std::vector<double>(rows.size(), 0.0));
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        d[static_cast<size_t>(i)][static_cast<size_t>(j)] = align::Engine().tmat[i + 1][j + 1];
    UseDistances(d);
    ExpectSameTree(family, n);
  }
}

}  // namespace
