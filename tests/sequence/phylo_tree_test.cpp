// The tree model: node attributes, the three walks, leaf linking.
#include "sequence_test_support.h"

namespace {

using namespace sequence;
using seqtest::FindNode;
using seqtest::WorkspaceTest;

// Checks how trees are walked, how node fields show up as attributes, and how leaves find their
// alignment rows. The trees are parsed from Newick text, so the first and second child follow the
// order of the text. The walks differ in which child they take first and in when they report the
// parent, and the expected lists fix these orders.
class PhyloTrees : public WorkspaceTest {};

std::vector<std::string> Names(const std::vector<PhyloNode*>& nodes) {
  std::vector<std::string> names;
  for (PhyloNode* n : nodes) names.push_back(n->name);
  return names;
}

TEST_F(PhyloTrees, ThreeWalks) {
  // root{A, B{B1, B2}}, named by hand.
  PhyloTree* tree = AddTree("(A:1,(B1:1,B2:1):1);");
  // Inner nodes get generated names such as n1 from the parser, so they are renamed for readable
  // lists.
  tree->root->name = "root";
  FindNode(tree, "B1")->parent->name = "B";
  std::vector<PhyloNode*> order;
  // In-order with the second child first: the subtree of B, then the root, then A.
  for (NodeIterator it(tree); it.Valid(); it.Advance()) order.push_back(it.Node());
  EXPECT_EQ(Names(order), (std::vector<std::string>{"B2", "B", "B1", "root", "A"}));
  order.clear();
  // Here a node comes before its children, again with the second child first.
  ForEachNode(tree->root, [&](PhyloNode* n) {
    order.push_back(n);
    return true;
  });
  EXPECT_EQ(Names(order), (std::vector<std::string>{"root", "B", "B2", "B1", "A"}));
  // A callback answering false keeps the walk out of that subtree.
  order.clear();
  ForEachNode(tree->root, [&](PhyloNode* n) {
    order.push_back(n);
    return n->name != "B";
  });
  EXPECT_EQ(Names(order), (std::vector<std::string>{"root", "B", "A"}));
  order.clear();
  // In-order with the first child first, which is exactly the reverse of the NodeIterator order.
  CollectNodes(tree->root, &order);
  EXPECT_EQ(Names(order), (std::vector<std::string>{"A", "root", "B1", "B", "B2"}));
  // Depth counts the steps up to the root: B2 to B to root makes 2.
  EXPECT_EQ(NodeDepth(FindNode(tree, "B2")), 2);
  EXPECT_EQ(NodeDepth(tree->root), 0);
}

TEST_F(PhyloTrees, NodeAttributes) {
  PhyloTree* tree = AddTree("(A:0.25,B:2);");
  PhyloNode* root = tree->root;
  PhyloNode* a = FindNode(tree, "A");
  // The attribute lists the second child at index 0, the opposite of the order in the text.
  EXPECT_EQ(root->Get("children", 0), FormatObjectHandle(root->secondChild));
  EXPECT_EQ(root->Get("children", 1), FormatObjectHandle(root->firstChild));
  EXPECT_EQ(root->Count("children"), 2);
  EXPECT_EQ(a->Count("children"), 0);
  EXPECT_TRUE(a->Get("children", 0).IsNull());
  EXPECT_TRUE(root->Get("parent", 0).IsNull());
  EXPECT_EQ(root->Count("parent"), 0);
  EXPECT_EQ(a->Get("parent", 0), FormatObjectHandle(root));
  EXPECT_EQ(a->Get("branchlength", 0), TextValue::Of("0.25"));
  EXPECT_EQ(a->Get("original", 0), TextValue::Of("0"));
  EXPECT_EQ(a->Get("fame", 0), TextValue::Of("1"));
  // Setting label writes the name field itself, and reading it back ignores case.
  a->Set("label", 0, "renamed");
  EXPECT_EQ(a->name, "renamed");
  EXPECT_EQ(a->Get("LABEL", 0), TextValue::Of("renamed"));
  ASSERT_EQ(a->AttrCount(), 7);
  EXPECT_STREQ(a->AttrName(6), "new");
  // The tree: "root" from the field, "label" set only in the bag.
  EXPECT_EQ(tree->Get("root", 0), FormatObjectHandle(root));
  tree->label = "field";
  // The bag accepts the value, but reading prefers the field once that is filled.
  tree->Set("label", 0, "bag");
  EXPECT_EQ(tree->Get("label", 0), TextValue::Of("field"));
  PhyloTree empty;
  EXPECT_TRUE(empty.Get("root", 0).IsNull());
}

TEST_F(PhyloTrees, LeavesLinkToRowsByLabelWithoutRegardToCase) {
  Sequence* a = AddSequence("alpha", "MK");
  Sequence* b = AddSequence("beta", "MR");
  // Differs from beta only in case, so the leaf Beta matches both row 1 and row 2.
  Sequence* other = AddSequence("BETA", "MV");
  MSA* msa = AddMsa("m", {{a, "MK"}, {b, "MR"}, {other, "MV"}});
  PhyloTree* tree = AddTree("(ALPHA:1,Beta:1);", msa);
  EXPECT_EQ(FindNode(tree, "ALPHA")->row, msa->rows[0]);
  EXPECT_EQ(FindNode(tree, "Beta")->row, msa->rows[2]);  // the last match decides
  // Without a base alignment nothing is linked.
  PhyloTree* loose = AddTree("(alpha:1,beta:1);");
  EXPECT_EQ(FindNode(loose, "alpha")->row, nullptr);
}

}  // namespace
