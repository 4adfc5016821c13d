// A likelihood run in the running program, as a user makes one: a family's
// sequences read from their file, aligned, a tree built from the alignment,
// and "Create Ancestral Sequences For Current Tree". The log likelihood the
// run reports must be IQ-TREE's for the same alignment and tree (Poisson
// model, the tree's branch lengths fixed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "lexory/ids.h"
#include "sequence/newick.h"
#include "sequence/phylo_tree.h"
#include "sequence/sequence_files.h"
#include "sequence/sequence_import.h"
#include "sequence/sequences.h"
#include "sequence/workspace_services.h"
#include "../support/oracle_program.h"

namespace {

namespace fs = std::filesystem;
using namespace sequence;

const char kIqtree[] = "/usr/bin/iqtree2";

struct LikelihoodRun {
  fs::path folder;
  std::string report;  // the run's main output
  bool treeMade = false;
  int ancestralNodes = 0;
};
LikelihoodRun g_run;

void CountAncestralNodes(const PhyloNode* node) {
  if (node == nullptr || !node->HasChildren()) return;
  if (node->row != nullptr) g_run.ancestralNodes++;
  CountAncestralNodes(node->firstChild);
  CountAncestralNodes(node->secondChild);
}

TEST(LikelihoodStartup, ReportedLogLikelihoodIsIqtreesInTheRunningProgram) {
  if (!test_support::OracleInstalled(kIqtree)) GTEST_SKIP() << "IQ-TREE (iqtree2) is not installed";
  g_run = LikelihoodRun{};
  g_run.folder = fs::temp_directory_path() / ("quelmar-likelihood-" + std::to_string(::getpid()));
  fs::create_directories(g_run.folder);
  const std::string script = (g_run.folder / "empty.scr").string();
  std::ofstream(script) << "\n";
  std::string path = script;
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  const int code = RunQuelmarApp(3, argv, [] {
    AddSequencesFromFile({std::string(QUELMAR_TEST_DATA) + "/align/families/Caudal_act.fasta"});
    DispatchMenuCommand(kMenuProjectCreateMsaFromActiveSequences);
    DispatchMenuCommand(kMenuProjectCreateClustalTreeFromCurrentMsa);
    PhyloTree* tree = Workspace().currentTree;
    if (tree == nullptr || tree->baseMsa == nullptr) return;
    g_run.treeMade = true;
    // The files the run reads, as the workspace writes them, for the judge.
    SaveNewick(tree, (g_run.folder / "tree.nwk").string());
    WriteMsaPhylip(tree->baseMsa, (g_run.folder / "aln.phy").string());
    DispatchMenuCommand(kMenuProjectCreateAncestralSequencesForCurrentTree);
    g_run.report = test_support::ReadOracleFile(WorkFilePath("ancestor1.out"));
    CountAncestralNodes(tree->root);
  });
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(g_run.treeMade);
  // Every inner node of the tree as written, one per opening parenthesis, is
  // given its sequence (the workspace holds a three-way root as two nodes).
  const std::string written = test_support::ReadOracleFile(g_run.folder / "tree.nwk");
  const int writtenInner = static_cast<int>(std::count(written.begin(), written.end(), '('));
  EXPECT_EQ(writtenInner, 7);
  EXPECT_EQ(g_run.ancestralNodes, writtenInner);
  const size_t at = g_run.report.find("\nlnL(ntime:");
  ASSERT_NE(at, std::string::npos) << g_run.report;
  const double ours = std::stod(g_run.report.substr(g_run.report.find("):", at) + 2));

  ASSERT_EQ(test_support::RunOracle(g_run.folder, {kIqtree, "-s", "aln.phy", "-te", "tree.nwk", "-blfix", "-m",
                                                    "Poisson", "-nt", "1", "-seed", "1", "-pre", "iq", "-redo",
                                                    "-quiet"}),
            0)
      << test_support::ReadOracleFile(g_run.folder / "stderr.txt");
  const std::string judged = test_support::ReadOracleFile(g_run.folder / "iq.iqtree");
  const std::string key = "Log-likelihood of the tree: ";
  const size_t found = judged.find(key);
  ASSERT_NE(found, std::string::npos) << judged;
  // IQ-TREE reports four decimals.
  EXPECT_NEAR(ours, std::stod(judged.substr(found + key.size())), 1e-4);
  if (!HasFailure()) fs::remove_all(g_run.folder);
}

}  // namespace
