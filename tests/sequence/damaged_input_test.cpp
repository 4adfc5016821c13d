// Damaged input never crashes a reader: mutated Newick texts and project
// files, read over and over (small deterministic fuzz runs).
#include <cstring>

#include "sequence/project_file.h"
#include "sequence/sequence_files.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
using seqtest::WorkspaceTest;

class DamagedInput : public WorkspaceTest {
 protected:
  uint32_t Next() { return state_ = state_ * 1103515245u + 12345u; }
  std::string Mutate(std::string text, const char* alphabet) {
    size_t letters = std::strlen(alphabet);
    int edits = 1 + static_cast<int>(Next() % 5);
    for (int e = 0; e < edits; ++e) {
      size_t at = Next() % (text.size() + 1);
      switch (Next() % 4) {
        case 0: text.insert(at, 1, alphabet[Next() % letters]); break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        case 2:
          if (at < text.size()) text[at] = alphabet[Next() % letters];
          break;
        default: text.resize(at); break;
      }
    }
    return text;
  }
  uint32_t state_ = 2024;
};

TEST_F(DamagedInput, NewickTexts) {
  const std::string seed = "(('a b':0.1,B:0.2)90:0.3,C:0.4,[x](D:.5,E:-1):0.6);";
  for (int round = 0; round < 3000; ++round) {
    std::string text = Mutate(seed, "(),:;'[] aB0.-");
    PhyloTree tree;
    std::string error;
    if (ParseNewick(&tree, text.c_str(), &error)) {
      ASSERT_NE(tree.root, nullptr) << text;
      // What was read is a binary tree the writer can write and read again.
      std::vector<PhyloNode*> nodes;
      CollectNodes(tree.root, &nodes);
      for (PhyloNode* n : nodes) ASSERT_EQ(n->firstChild == nullptr, n->secondChild == nullptr) << text;
      std::string written;
      LinkParents(tree.root, nullptr);
      SetNodeTrees(&tree);
      WriteNewick(&tree, tree.root, &written);
      PhyloTree again;
      EXPECT_TRUE(ParseNewick(&again, (written + ";").c_str(), &error)) << text << " -> " << written << ": " << error;
    } else {
      EXPECT_EQ(tree.root, nullptr);
      EXPECT_FALSE(error.empty()) << text;
    }
  }
}

TEST_F(DamagedInput, ProjectFiles) {
  Sequence* a = AddSequence("a", "MKV");
  Sequence* b = AddSequence("b", "MRV");
  MSA* msa = AddMsa("m", {{a, "MKV"}, {b, "MRV"}});
  a->Set("note", 1, "x/y");
  Workspace().currentMsa = msa;
  PhyloTree* tree = AddTree("(a:1,b:2,(c:3,d:4):5);", msa);
  Workspace().currentTree = tree;
  const std::string seed = ProjectText();
  for (int round = 0; round < 600; ++round) {
    std::string text = Mutate(seed, "<>/=\"'&; 0123456789abPSM");
    OpenProjectText(text);
    // Whatever was read holds together: rows, trees and links point to live
    // objects of the right kinds.
    for (MSA* m : MsaList())
      for (MSAString* row : m->rows) {
        if (row->baseSequence) {
          ASSERT_GE(SequenceList().IndexOf(row->baseSequence), 0);
        }
        if (row->baseMsa) {
          ASSERT_GE(MsaList().IndexOf(row->baseMsa), 0);
        }
      }
    for (PhyloTree* t : TreeList()) {
      std::vector<PhyloNode*> nodes;
      CollectNodes(t->root, &nodes);
      for (PhyloNode* n : nodes) ASSERT_EQ(n->firstChild == nullptr, n->secondChild == nullptr);
      ProjectText();  // writing it back must not fail either
    }
    MergeProjectText(text);
  }
}

TEST_F(DamagedInput, AlignmentFiles) {
  const std::string seed = "CLUSTAL\n\n\nalpha   MKV-LA 5\nbeta    MRVQLA 6\n        * * **\n\nalpha   GG\nbeta    -G\n";
  for (int round = 0; round < 1000; ++round) {
    DestroyProject();
    MSA* msa = AppendNewMSA(MsaList());
    ReadMsaText(msa, Mutate(seed, " \n\r-*ab"));
    for (MSAString* row : msa->rows) ASSERT_NE(row->baseSequence, nullptr);
    // As wide as the longest row: no row is cut when it is written.
    int32_t longest = 0;
    for (MSAString* row : msa->rows) longest = std::max(longest, row->length());
    EXPECT_EQ(msa->width, longest);
  }
}

}  // namespace
