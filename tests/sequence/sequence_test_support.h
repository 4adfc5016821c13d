// Shared set-up of the sequence workspace tests: an empty workspace and
// registry, fresh tree counters, recorded message boxes, and small builders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/message_box.h"
#include "sequence/newick.h"
#include "sequence/object_model.h"
#include "sequence/phylo_tree.h"
#include "sequence/sequences.h"
#include "sequence/workspace_startup.h"

namespace seqtest {

using namespace sequence;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string DataPath(const std::string& name) { return std::string(QUELMAR_TEST_DATA) + "/" + name; }

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSequenceWorkspace();
    platform::win::ResetMessageBoxes();
    static int counter = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("sequence-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    ResetSequenceWorkspace();
    platform::win::ResetMessageBoxes();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  static const std::vector<platform::win::MessageBoxRequest>& Boxes() {
    return platform::win::DefaultMessageBoxPresenter().Shown();
  }

  static Sequence* AddSequence(const std::string& label, const std::string& residues, bool active = true) {
    Sequence* s = AppendNewSequence(SequenceList());
    s->label = label;
    s->header = label + " description";
    s->SetResidues(residues);
    s->active = active;
    return s;
  }
  // An alignment whose rows align the given sequences.
  static MSA* AddMsa(const std::string& label, const std::vector<std::pair<Sequence*, std::string>>& rows) {
    MSA* msa = AppendNewMSA(MsaList());
    msa->label = label;
    for (const auto& [sequence, text] : rows) {
      auto* row = new MSAString;
      row->baseSequence = sequence;
      row->baseMsa = msa;
      row->SetResidues(text);
      msa->rows.push_back(row);
    }
    msa->width = rows.empty() ? 0 : static_cast<int32_t>(rows[0].second.size());
    return msa;
  }
  // A tree read from Newick text and loaded as the workspace loads a file.
  static PhyloTree* AddTree(const std::string& text, MSA* baseMsa = nullptr) {
    PhyloTree* tree = AppendNewPhyloTree(TreeList());
    tree->baseMsa = baseMsa;
    std::string error;
    EXPECT_TRUE(ParseNewick(tree, text.c_str(), &error)) << error;
    if (tree->baseMsa) LinkTreeSequences(tree);
    LinkParents(tree->root, nullptr);
    SetNodeTrees(tree);
    return tree;
  }

  std::filesystem::path folder_;
};

// The stored shape of a subtree: names, and brackets around the two children.
inline std::string Shape(const PhyloNode* node) {
  if (node == nullptr) return "-";
  if (!node->HasChildren()) return node->name;
  return "(" + Shape(node->firstChild) + "," + Shape(node->secondChild) + ")";
}

inline PhyloNode* FindNode(PhyloTree* tree, const std::string& name) {
  for (NodeIterator it(tree); it.Valid(); it.Advance())
    if (it.Node()->name == name) return it.Node();
  return nullptr;
}

}  // namespace seqtest
