// Tree input and output: node numbering, binding leaves to sequences,
// printing, rerooting and the reader's failures.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ml_test_support.h"

namespace {

using namespace mlphylo;
using mltest::AlignmentText;

std::string Written(int names, int option) {
  FILE* f = std::tmpfile();
  WriteNewickTreeCodeml(f, names, option);
  std::rewind(f);
  std::string text;
  int c;
  while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
  std::fclose(f);
  return text;
}

std::vector<std::array<int, 2>> Branches() { return Engine().tree.branches; }

class MLTreeIO : public mltest::EngineTest {
 protected:
  void Alignment(const std::vector<std::string>& names) {
    std::vector<std::string> rows(names.size(), "ARND");
    ASSERT_TRUE(ReadAlignment(AlignmentText(names, rows)));
  }
};

// The tree as the workspace writes it: sons on lines of their own, tabs.
const char kWorkspaceTree[] = "(\n\t(\n\t\ta:0.1,\n\t\tb:0.2\n\t):0.05,\n\tc:0.3\n):0;\n";

TEST_F(MLTreeIO, NumberingFollowsOpeningParenthesesAndSequenceOrder) {
  Alignment({"a", "b", "c"});
  ASSERT_EQ(ReadTree(kWorkspaceTree), 0);
  const MLTree& t = Engine().tree;
  EXPECT_EQ(t.root, 3);
  EXPECT_EQ(t.nnode, 5);
  EXPECT_EQ(Branches(), (std::vector<std::array<int, 2>>{{3, 4}, {4, 0}, {4, 1}, {3, 2}}));
  EXPECT_EQ(Written(0, 0), "((1, 2), 3);");
  EXPECT_EQ(Written(1, 1), "((a: 0.100000, b: 0.200000): 0.050000, c: 0.300000);");
  EXPECT_EQ(Written(1, 2), "((1_a: 0.100000, 2_b: 0.200000) 5 : 0.050000, 3_c: 0.300000) 4 ;");
}

TEST_F(MLTreeIO, LeavesAreSequencesInFileOrder) {
  Alignment({"c", "b", "a"});
  ASSERT_EQ(ReadTree(kWorkspaceTree), 0);
  EXPECT_EQ(Engine().tree.root, 3);
  EXPECT_EQ(Branches(), (std::vector<std::array<int, 2>>{{3, 4}, {4, 2}, {4, 1}, {3, 0}}));
}

TEST_F(MLTreeIO, InnerNodesInOrderOfParenthesesNotLevels) {
  Alignment({"a", "b", "c", "d", "e", "f"});
  ASSERT_EQ(ReadTree("(((a:1,b:1):1,c:1):1,(d:1,(e:1,f:1):1):1);"), 0);
  const MLTree& t = Engine().tree;
  // Printed numbers: 7 root, 8 ((a,b),c), 9 (a,b), 10 (d,(e,f)), 11 (e,f).
  EXPECT_EQ(t.root + 1, 7);
  EXPECT_EQ(t.nodes[0].father + 1, 9);
  EXPECT_EQ(t.nodes[2].father + 1, 8);
  EXPECT_EQ(t.nodes[3].father + 1, 10);
  EXPECT_EQ(t.nodes[4].father + 1, 11);
  EXPECT_EQ(t.nodes[7].father + 1, 7);
  EXPECT_EQ(t.nodes[8].father + 1, 8);
  EXPECT_EQ(t.nodes[9].father + 1, 7);
  EXPECT_EQ(t.nodes[10].father + 1, 10);
}

TEST_F(MLTreeIO, LabelsSelectSequencesByNameOrNumber) {
  Alignment({"abc", "Abc", "x", "y"});
  ASSERT_EQ(ReadTree("(Abc  :1,1:1,3_x:1,4:1);"), 0);  // trailing blanks are ignored
  const MLTree& t = Engine().tree;
  EXPECT_EQ(t.nodes[4].sons, (std::vector<int>{1, 0, 2, 3}));
  EXPECT_EQ(Engine().data.spname[2], "3_x");
  EXPECT_EQ(IsNameNumber("4"), 0);
  EXPECT_EQ(IsNameNumber("abc"), 1);
  EXPECT_EQ(IsNameNumber("2_x"), 2);
  EXPECT_THROW(IsNameNumber("_x"), RunFailure);  // a number of 0
  EXPECT_THROW(IsNameNumber("5"), RunFailure);
}

TEST_F(MLTreeIO, ReaderFailures) {
  struct Case {
    std::string tree;
    int result;
    std::string message;
  };
  const Case cases[] = {
      {"(a:1,b:1,zz:1);", -2, "\nSpecies zz?\n"},
      {"(a:1,b:1,12:1);", -2, "\nError: species number outside range..\n"},
      {"(a:1,b:1,a:1);", -2, "\nSeq #1 occurs more than once in the tree\n"},
      {"(a:1,b:1);", -1, "\nA Sequence labelled node#3 is not a leaf in the current tree\n"
                         "Active sequences should correspond to leaves of current tree"},
      {"((((a:1,b:1):1,c:1)));", -2, "\nError: check tree: perhaps too many '('?.\n"},
      {"(a:1,b:1;c:1);", -2, "\nError: ; in treefile.\n"},
      {"(a:1,b:1,c:1)$1;", -2, "\nError: why do you label the whole tree?.\n"},
      {"(a:1,b:1,a", -2, "\nSeq #1 occurs more than once in the tree\n"},
      {"(a:1,b:1,c:1", -1, ""},
      {"", -1, ""},
      {"a;", -2, "\nError: line 1: a tree must begin with '(' (found 'a').\n"},
      {"\n\n  [&U] a;", -2, "\nError: line 3: a tree must begin with '(' (found 'a').\n"},
      {"(a:1,b,c:1);", -2, "\nError: b on line 1 has no branch length.\n"},
      {"(\n\ta:1,\n\tb,\n\tc:1\n);", -2, "\nError: b on line 3 has no branch length.\n"},
      {"((a:1,b:1),c:1);", -2, "\nError: the group closed on line 1 has no branch length.\n"},
      {"(a:1,b:x,c:1);", -2, "\nError: line 1: no branch length after ':' (found 'x').\n"},
      {"[&U (a:1,b:1,c:1);", -2, "\nError: line 1: a comment '[' in the tree file is never closed.\n"},
      {"(a:1,b:1[x,c:1);", -2, "\nError: line 1: a comment '[' in the tree file is never closed.\n"},
      {"(abc:1,b:1,c:1);", -2, "\nSpecies abc?\n"},  // exact names only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    boxes.clear();
    mlphylo::ResetEngineForTests();
    Alignment({"a", "b", "c"});
    EXPECT_EQ(ReadTree(c.tree), c.result);
    if (c.message.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes.back().text, c.message);
    }
  }
}

TEST_F(MLTreeIO, CommentsAndGroupLabelsAreRead) {
  // Comments in square brackets anywhere, support values and names after a
  // closing parenthesis: labels of the group, never sequences.
  struct Case {
    std::string tree;
    double innerLabel;
  };
  const Case cases[] = {
      {"[&U] ((a:0.1,b:0.2)95:0.05,c:0.3)100;", 95},
      {"((a:0.1[&&NHX:S=x],b:0.2)2:0.05[95],c:0.3);", 2},  // 2 is not sequence 2
      {"((a:0.1,b:0.2)0.87:0.05,c:0.3)root;", 0.87},
      {"((a:0.1,b:0.2)clade_one:0.05,c:0.3);", 0},
      {"[first line]\n(\n\t(\n\t\ta:0.1,\n\t\tb:0.2\n\t)'x':0.05,\n\tc:0.3\n);", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    boxes.clear();
    mlphylo::ResetEngineForTests();
    Alignment({"a", "b", "c"});
    ASSERT_EQ(ReadTree(c.tree), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Branches(), (std::vector<std::array<int, 2>>{{3, 4}, {4, 0}, {4, 1}, {3, 2}}));
    const MLTree& t = Engine().tree;
    EXPECT_DOUBLE_EQ(t.nodes[0].branch, 0.1);
    EXPECT_DOUBLE_EQ(t.nodes[4].branch, 0.05);
    EXPECT_DOUBLE_EQ(t.nodes[2].branch, 0.3);
    EXPECT_DOUBLE_EQ(t.nodes[4].label, c.innerLabel);
  }
}

TEST_F(MLTreeIO, OverlongLabelIsBoundedAndRefused) {
  Alignment({"a", "b", "c"});
  std::string label(40000, 'q');
  EXPECT_EQ(ReadTree("(a:1,b:1," + label + ":1);"), -2);
  ASSERT_FALSE(boxes.empty());
  EXPECT_LE(boxes.back().text.size(), 250u);
}

TEST_F(MLTreeIO, MarksAfterNodesAndTheRoot) {
  Alignment({"a", "b", "c"});
  ASSERT_EQ(ReadTree("((a:0.1,b>0.2)#3@2:0.05,c:0.3):0.7;"), 0);
  const MLTree& t = Engine().tree;
  EXPECT_DOUBLE_EQ(t.nodes[4].label, 3);
  EXPECT_DOUBLE_EQ(t.nodes[4].age, 2);
  EXPECT_DOUBLE_EQ(t.nodes[4].branch, 0.05);
  EXPECT_DOUBLE_EQ(t.nodes[1].branch, 0.2);
  EXPECT_DOUBLE_EQ(t.nodes[3].branch, 0.7);
  EXPECT_EQ(Written(0, 1), "((1: 0.100000, 2: 0.200000): 0.050000, 3: 0.300000): 0.700000;");
}

TEST_F(MLTreeIO, RerootAndBackRestoresTheTree) {
  Alignment({"a", "b", "c", "d", "e"});
  ASSERT_EQ(ReadTree("((a:0.1,b:0.2):0.05,(c:0.3,(d:0.4,e:0.5):0.06):0.07,f);" + std::string()), -2);
  mlphylo::ResetEngineForTests();
  Alignment({"a", "b", "c", "d", "e"});
  ASSERT_EQ(ReadTree("((a:0.1,b:0.2):0.05,(c:0.3,(d:0.4,e:0.5):0.06):0.07);"), 0);
  const MLTree before = Engine().tree;
  const int inner = 8;  // (d,e)
  RerootTree(inner);
  const MLTree& t = Engine().tree;
  EXPECT_EQ(t.root, inner);
  EXPECT_EQ(t.nodes[inner].father, -1);
  EXPECT_EQ(t.nodes[7].father, inner);     // (c,(d,e)) hangs below its old son
  EXPECT_DOUBLE_EQ(t.nodes[7].branch, 0.06);
  EXPECT_EQ(t.nodes[5].father, 7);         // the old root
  EXPECT_DOUBLE_EQ(t.nodes[5].branch, 0.07);
  EXPECT_EQ(t.nodes[5].sons.size(), 1u);
  RerootTree(before.root);
  const MLTree& back = Engine().tree;
  EXPECT_EQ(back.branches, before.branches);
  for (int i = 0; i < back.nnode; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.nodes[i].father, before.nodes[i].father);
    EXPECT_EQ(back.nodes[i].sons, before.nodes[i].sons);
    if (i != back.root) {
      EXPECT_DOUBLE_EQ(back.nodes[i].branch, before.nodes[i].branch);
    }
  }
  EXPECT_EQ(back.nodes[back.root].branch, -1);
  EXPECT_EQ(back.nodes[back.root].label, -1);
}

TEST_F(MLTreeIO, BranchList) {
  Alignment({"a", "b", "c"});
  ASSERT_EQ(ReadTree(kWorkspaceTree), 0);
  FILE* f = std::tmpfile();
  WriteBranchList(f);
  std::rewind(f);
  char buffer[200] = {};
  ASSERT_NE(std::fgets(buffer, sizeof buffer, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(buffer, "   4..5     5..1     5..2     4..3  ");
}

}  // namespace
