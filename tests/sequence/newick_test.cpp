// Newick text to trees and back: the accepted dialect, node numbers, quoted
// names, branch lengths, and the texts that are refused.
#include "sequence_test_support.h"

namespace {

using namespace sequence;
using seqtest::Shape;
using seqtest::WorkspaceTest;

class Newick : public WorkspaceTest {
 protected:
  std::string Written(PhyloTree* tree) {
    std::string text;
    WriteNewick(tree, tree->root, &text);
    return text + ";";
  }
};

// Text, stored shape, whether unrooted, and the text written back (tabs and
// line feeds removed).
TEST_F(Newick, TextTreeText) {
  struct Case {
    const char* text;
    const char* shape;
    bool unrooted;
    const char* written;
  } cases[] = {
      {"(A:1,B:2);", "(A,B)", false, "(A:1,B:2):0;"},
      {"((A:0.1,B:0.2):0.3,E:0.4);", "((A,B),E)", false, "((A:0.1,B:0.2):0.3,E:0.4):0;"},
      {"(P:0.1,Q:0.2,(R:0.3,S:0.4):0.5);", "(P,(Q,(R,S)))", true, "(P:0.1,Q:0.2,(R:0.3,S:0.4):0.5);"},
      {"((X:0.1,Y:0.2):.5,Z:-0.5);", "((X,Y),Z)", false, "((X:0.1,Y:0.2):0.5,Z:-0.5):0;"},
      {"((A:1,B:2):-0.5,C:3);", "((A,B),C)", false, "((A:1,B:2):-0.5,C:3):0;"},
      // Names with blanks, quotes and punctuation, quoted on the way out.
      {"('human beta':0.1,'it''s:(x)':0.2);", "(human beta,it's:(x))", false,
       "('human beta':0.1,'it''s:(x)':0.2):0;"},
      // A lone bracket or ';' inside a quoted name is part of the name.
      {"('globin (human':0.1,'a;b)''':0.2);", "(globin (human,a;b)')", false,
       "('globin (human':0.1,'a;b)''':0.2):0;"},
      // Support values after a bracket are read and dropped; comments skipped.
      {"((A:1,B:1)95:0.3,[comment]C:2);", "((A,B),C)", false, "((A:1,B:1):0.3,C:2):0;"},
      // Leaves without lengths, white space and line ends between items.
      {"(\r\n  A ,\n\tB\n);", "(A,B)", false, "(A:0,B:0):0;"},
      {"(seq-1:1,.x:2);", "(seq-1,.x)", false, "(seq-1:1,.x:2):0;"},
  };
  for (const Case& c : cases) {
    PhyloTree* tree = AddTree(c.text);
    EXPECT_EQ(Shape(tree->root), c.shape) << c.text;
    EXPECT_EQ(tree->unrooted, c.unrooted) << c.text;
    std::string written = Written(tree);
    std::erase(written, '\n');
    std::erase(written, '\t');
    EXPECT_EQ(written, c.written) << c.text;
    // What is written reads back into the same shape.
    PhyloTree* again = AddTree(Written(tree));
    EXPECT_EQ(Shape(again->root), c.shape) << c.text;
    EXPECT_EQ(again->unrooted, c.unrooted) << c.text;
  }
}

TEST_F(Newick, WrittenLayoutIsIndented) {
  PhyloTree* tree = AddTree("((P:0.1,Q:0.2):0.3,R:0.4);");
  EXPECT_EQ(Written(tree), "(\n\t(\n\t\tP:0.1,\n\t\tQ:0.2\n\t):0.3,\n\tR:0.4\n):0;");
  PhyloTree* unrooted = AddTree("(A:1,B:2,E:3);");
  EXPECT_EQ(Written(unrooted), "(\n\tA:1,\n\tB:2,\n\tE:3\n);");
}

TEST_F(Newick, NamesAndCountersOfTheNodes) {
  PhyloTree* tree = AddTree("(P:0.1,Q:0.2,(R:0.3,S:0.4):0.5);");
  PhyloNode* root = tree->root;
  EXPECT_EQ(root->name, "n2");
  EXPECT_TRUE(root->isRoot);
  EXPECT_EQ(root->secondChild->name, "n2");
  EXPECT_FALSE(root->secondChild->isRoot);
  EXPECT_EQ(root->secondChild->secondChild->name, "n1");
  EXPECT_FLOAT_EQ(root->secondChild->secondChild->branchLength, 0.5f);
  EXPECT_EQ(root->nodeIndex, 1);
  EXPECT_EQ(root->newIndex, 2);
  EXPECT_EQ(root->secondChild->newIndex, 1);
  PhyloNode* p = root->firstChild;
  EXPECT_TRUE(p->isLeaf);
  EXPECT_EQ(p->nodeIndex, 0);
  EXPECT_EQ(p->fame, 1);
  // Leaf numbers go on across trees; a leaf named like a sequence takes its
  // position in the list instead.
  AddSequence("other", "M");
  AddSequence("B", "K");
  PhyloTree* second = AddTree("(A:1,b:2);");
  EXPECT_EQ(second->root->firstChild->nodeIndex, 4);
  EXPECT_EQ(second->root->firstChild->fame, 5);
  EXPECT_EQ(second->root->secondChild->fame, 2);
  EXPECT_EQ(second->root->name, "n1");
  EXPECT_FLOAT_EQ(second->root->firstChild->branchLength, 1.0f);
  EXPECT_FLOAT_EQ(second->root->secondChild->branchLength, 2.0f);
}

TEST_F(Newick, RefusedTextsLeaveNoRoot) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"((A:0.1,B:0.2) ;", "There are no equal numbers of ( and )."},
      {"(A:1);", "The top of the tree has 1 branches"},
      {"();", "The tree text has \")\""},
      {"(A:0 );", "The top of the tree has 1 branches"},
      {"(A,B,C,D);", "The top of the tree has 4 branches"},
      {"((A,B,C):1,D);", "A node inside the tree has 3 branches"},
      {"A;", "The tree text has \"A\""},
      {"", "The tree text holds no tree."},
      {"('open:1,B:2);", "A quoted name of the tree has no closing quote."},
      {"(A:1,B:2", "There are no equal numbers"},
      {"(A:1,B:2)x(", "There are no equal numbers"},
      {"(A:1,B:2)):1;", "There are no equal numbers"},
  };
  for (const Case& c : cases) {
    PhyloTree tree;
    std::string error;
    EXPECT_FALSE(ParseNewick(&tree, c.text, &error)) << c.text;
    EXPECT_EQ(tree.root, nullptr) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
}

TEST_F(Newick, DeepTreesReadUpToTheLimitAndDeeperOnesAreRefused) {
  // A comb of `depth` nested pairs: (a0,(a1,(...,b))); up to 5000 levels read.
  auto comb = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "(a" + std::to_string(i) + ":1,";
    text += "b:1";
    for (int i = 0; i < depth; ++i) text += "):1";
    return text + ";";
  };
  PhyloTree deep;
  std::string error;
  ASSERT_TRUE(ParseNewick(&deep, comb(2000).c_str(), &error)) << error;
  LinkParents(deep.root, nullptr);
  SetNodeTrees(&deep);
  std::string written;
  WriteNewick(&deep, deep.root, &written);
  PhyloTree again;
  EXPECT_TRUE(ParseNewick(&again, (written + ";").c_str(), &error)) << error;
  // Deeper nesting is refused before the parser runs out of stack.
  PhyloTree tooDeep;
  EXPECT_FALSE(ParseNewick(&tooDeep, comb(20000).c_str(), &error));
  EXPECT_EQ(tooDeep.root, nullptr);
  EXPECT_EQ(error, "The tree is nested too deeply.");
}

TEST_F(Newick, SaveWritesTheFileOrSaysThereIsNoTree) {
  PhyloTree* tree = AddTree("(A:1,B:2);");
  ASSERT_TRUE(SaveNewick(tree, Path("tree.dnd")));
  EXPECT_EQ(seqtest::ReadFile(Path("tree.dnd")), "(\n\tA:1,\n\tB:2\n):0;");
  EXPECT_FALSE(SaveNewick(nullptr, Path("none.dnd")));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "No data to write");
  EXPECT_EQ(Boxes()[0].caption, "Error");
  EXPECT_FALSE(std::filesystem::exists(Path("none.dnd")));
}

TEST_F(Newick, CheckBracketsStopsAtTheFirstSemicolonOutsideNames) {
  EXPECT_TRUE(CheckBrackets("(a,b);)"));
  EXPECT_FALSE(CheckBrackets("((a,b);"));
  EXPECT_TRUE(CheckBrackets(""));
  // Quoted names and comments are passed over, ';' inside them too.
  EXPECT_TRUE(CheckBrackets("('a(;':1,[)]b);"));
  EXPECT_TRUE(CheckBrackets("('it''s (':1,b);"));
  EXPECT_FALSE(CheckBrackets("(('a)',b);"));
}

}  // namespace
