// Shared helpers of the engine's tests: captured message boxes and progress
// text, files in the work folder, and a run prepared step by step up to the
// first likelihood evaluation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mlphylo/aa_model.h"
#include "mlphylo/engine_state.h"
#include "mlphylo/likelihood.h"
#include "mlphylo/reference_likelihood.h"
#include "mlphylo/run_entry.h"
#include "mlphylo/run_report.h"
#include "mlphylo/sequence_input.h"
#include "mlphylo/tree_io.h"
#include "platform/files/program_folders.h"
#include "../support/engine_reports_recorder.h"

namespace mltest {

struct Box {
  std::string text, caption;
};

inline const char* kRunFiles[] = {"rub",   "ancestor2.out", "rst1",      "branches.out", "lnf",     "name5",
                                  "out",   "ancestor1.out", "treeinput", "seqinput",     "in.codeml"};

inline std::string WorkPath(const std::string& name) { return platform::WorkFolder() + "/" + name; }

inline void WriteWorkFile(const std::string& name, const std::string& content) {
  std::ofstream(WorkPath(name), std::ios::binary) << content;
}

inline bool WorkFileExists(const std::string& name) { return std::ifstream(WorkPath(name)).good(); }

inline std::string ReadWorkFile(const std::string& name) {
  std::ifstream in(WorkPath(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(QUELMAR_TEST_DATA) + "/mlphylo/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The alignment file as the sequence workspace writes it.
inline std::string AlignmentText(const std::vector<std::string>& names, const std::vector<std::string>& rows) {
  size_t width = 0;
  for (const auto& n : names) width = std::max(width, n.size());
  std::string text = std::to_string(rows.size()) + " " + std::to_string(rows.empty() ? 0 : rows[0].size()) + "\n";
  for (size_t i = 0; i < rows.size(); i++) text += names[i] + std::string(width + 2 - names[i].size(), ' ') + rows[i] + "\n";
  return text + "\n\n";
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mlphylo::ResetEngineForTests();
    boxes.clear();
    output.clear();
    test_support::RecordLikelihoodBoxes([this](const std::string& text, const std::string& caption) {
      boxes.push_back({text, caption});
    });
    test_support::RecordLikelihoodOutput([this](const std::string& text) { output += text; });
    for (const char* name : kRunFiles) std::remove(WorkPath(name).c_str());
    echo = std::tmpfile();
  }
  void TearDown() override {
    if (echo) std::fclose(echo);
    test_support::RecordLikelihoodBoxes(nullptr);
    test_support::RecordLikelihoodOutput(nullptr);
    mlphylo::ResetEngineForTests();
    for (const char* name : kRunFiles) std::remove(WorkPath(name).c_str());
  }

  int Run() { return mlphylo::RunCodeml("treeinput", "seqinput", "out", 0, 2, 0, 2, 0, 2); }

  int RunWith(const std::string& alignment, const std::string& tree) {
    WriteWorkFile("treeinput", alignment);
    WriteWorkFile("seqinput", tree);
    return Run();
  }

  // Options and the alignment, as a run sets them up. False when a step failed.
  bool ReadAlignment(const std::string& alignment) {
    try {
      mlphylo::ReadCodemlOptions("treeinput", "seqinput", "out", 0, 2, 0, 2, 0, 2);
      mlphylo::AllocateTransitionWorkspace(mlphylo::kStates);
      WriteWorkFile("treeinput", alignment);
      FILE* f = std::fopen(WorkPath("treeinput").c_str(), "r");
      mlphylo::FilePtr owner(f);
      mlphylo::ReadSeq(echo, f);
      auto& e = mlphylo::Engine();
      e.tree.nodes.assign(static_cast<size_t>(2 * e.data.ns - 1), mlphylo::MLNode{});
      mlphylo::EstimateFrequencies(echo);
      return true;
    } catch (const mlphylo::RunFailure&) {
      return false;
    }
  }

  // Reads the tree into the prepared alignment; the reader's result, or -2
  // when the run failed.
  int ReadTree(const std::string& tree) {
    try {
      WriteWorkFile("seqinput", tree);
      FILE* f = std::fopen(WorkPath("seqinput").c_str(), "r");
      mlphylo::FilePtr owner(f);
      int hasLengths = 0, hasLabels = 0;
      return mlphylo::ReadNewickTree(f, hasLengths, hasLabels, 0, 1);
    } catch (const mlphylo::RunFailure&) {
      return -2;
    }
  }

  // The whole set-up up to the first evaluation; returns lnL.
  double PrepareAndEvaluate(const std::string& alignment, const std::string& tree) {
    EXPECT_TRUE(ReadAlignment(alignment));
    auto& e = mlphylo::Engine();
    const size_t block = static_cast<size_t>(mlphylo::kStates) * e.data.npatt;
    if (!e.data.cleandata) e.lk.conP0.assign(e.data.ns * block, 0.0);
    e.lk.conP1.resize(2 * block);
    if (!e.data.cleandata) mlphylo::InitconP();
    EXPECT_EQ(ReadTree(tree), 0);
    int fromFile = 0;
    double x[1] = {0};
    mlphylo::PrepareModelParameters(x, fromFile);
    mlphylo::AssignInternalConditionals();
    return -mlphylo::lfun(x, 0);
  }

  // The engine's tree as father links, for the reference calculation.
  static mlphylo::ReferenceTree CurrentTree() {
    const auto& t = mlphylo::Engine().tree;
    mlphylo::ReferenceTree r;
    r.root = t.root;
    for (int i = 0; i < t.nnode; i++) {
      r.father.push_back(t.nodes[i].father);
      r.branch.push_back(t.nodes[i].branch);
    }
    return r;
  }

  std::vector<Box> boxes;
  std::string output;
  FILE* echo = nullptr;
};

}  // namespace mltest
