// Paths through the object model as scripts and tree labels use them.
#include "sequence/object_paths.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
using seqtest::WorkspaceTest;

// Reads and sets attributes by walking from a start object along a list of path elements. An
// element is an attribute name or an index; a handle text found on the way leads to the next
// object, and slashes inside a path element split it further. ExpandObjectPaths fills the $...$
// places of a text with the values such paths lead to. The tests build their objects in the
// workspace fixture, except the last one, which checks the text helpers alone.
class ObjectPaths : public WorkspaceTest {};

TEST_F(ObjectPaths, ListsSingleValuesAndIndexes) {
  ProjectObject* project = EnsureCurrentProject();
  Sequence* a = AddSequence("first", "MK");
  std::optional<std::vector<TextValue>> list;
  // One sequence: its handle, a single value.
  EXPECT_EQ(GetObjectPath(project, {"seqs"}, &list), FormatObjectHandle(a));
  EXPECT_FALSE(list.has_value());
  Sequence* b = AddSequence("second", "MR");
  // With two sequences the return value is only their count; the handles themselves go to the
  // list.
  EXPECT_EQ(GetObjectPath(project, {"seqs"}, &list), TextValue::Of("2"));
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1], FormatObjectHandle(b));
  EXPECT_TRUE(GetObjectPath(project, {"seqs"}).IsNull());  // a list, but no list wanted
  EXPECT_EQ(GetObjectPath(project, {"seqs", "1", "label"}), TextValue::Of("second"));
  EXPECT_EQ(GetObjectPath(project, {"seqs/1/label"}), TextValue::Of("second"));
  EXPECT_EQ(GetObjectPath(a, {"project", "seqs", "0", "label"}), TextValue::Of("first"));
  // A value that is no handle ends the walk, even with elements left.
  EXPECT_EQ(GetObjectPath(a, {"label", "residues"}), TextValue::Of("first"));
  // Indexes count from 0, so 1 picks K out of MK.
  EXPECT_EQ(GetObjectPath(a, {"res", "1"}), TextValue::Of("K"));
  EXPECT_TRUE(GetObjectPath(a, {"res", "9"}).IsNull());
  EXPECT_TRUE(GetObjectPath(project, {"seqs", "5", "label"}).IsNull());
  EXPECT_EQ(GetObjectPath(a, {}), FormatObjectHandle(a));
}

TEST_F(ObjectPaths, WalksThroughTreeNodes) {
  PhyloTree* tree = AddTree("((A:1,B:2):3,C:4);");
  PhyloNode* leaf = seqtest::FindNode(tree, "A");
  // The grandparent of A is the root, whose children are listed second child first, so index 0 is
  // C.
  EXPECT_EQ(GetObjectPath(leaf, {"parent/parent/children/0/label"}), TextValue::Of("C"));
  EXPECT_EQ(GetObjectPath(leaf, {"parent", "branchlength"}), TextValue::Of("3"));
  EXPECT_EQ(ExpandObjectPaths("Leaf $label$ of $parent/label$", leaf), "Leaf A of n1");
  EXPECT_EQ(ExpandObjectPaths("$nothing$ here", leaf), " here");
  EXPECT_EQ(ExpandObjectPaths("no paths", leaf), "no paths");
  // Setting index 2 first creates values 0 and 1 as empty texts, which the next two calls fill.
  leaf->Set("tags", 2, "c");
  leaf->Set("tags", 0, "a");
  leaf->Set("tags", 1, "b");
  EXPECT_EQ(ExpandObjectPaths("[$tags$]", leaf), "[a b c]");
}

TEST_F(ObjectPaths, SettingAlongAPath) {
  ProjectObject* project = EnsureCurrentProject();
  Sequence* a = AddSequence("first", "MK");
  EXPECT_TRUE(SetObjectPath(a, {"label", "x"}));
  EXPECT_EQ(a->label, "x");
  // The last element is the value; before it stands the attribute name, or the name and an index.
  // What comes earlier is walked.
  EXPECT_TRUE(SetObjectPath(project, {"seqs", "0", "color", "red"}));
  EXPECT_EQ(a->Get("color", 0), TextValue::Of("red"));
  EXPECT_TRUE(SetObjectPath(a, {"project/seqs/0/tags", "2", "z"}));
  EXPECT_EQ(a->Get("tags", 2), TextValue::Of("z"));
  EXPECT_TRUE(SetObjectPath(a, {"project", "v"}));  // no name: nothing stored
  EXPECT_FALSE(SetObjectPath(a, {"x"}));
  EXPECT_TRUE(Boxes().empty());
  // The label is plain text, so there is no object to look up foo in, and foo is no index either.
  EXPECT_FALSE(SetObjectPath(a, {"label", "foo", "x"}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Too many arguements");
  EXPECT_EQ(Boxes()[0].caption, "ComplexSet Error");
  // The value is not split at "/".
  EXPECT_TRUE(SetObjectPath(a, {"note", "a/b"}));
  EXPECT_EQ(a->Get("note", 0), TextValue::Of("a/b"));
  DestroyProject();
  EXPECT_TRUE(GetObjectPath(nullptr, {"project", "seqs"}).IsNull());
}

TEST(ObjectPathTexts, IntegerTextsAndSplitting) {
  struct Case {
    const char* text;
    bool integer;
  } cases[] = {{"", false}, {"-", false}, {"1a", false}, {"12", true}, {"-3", true}, {" 1", false}, {"+1", false}};
  for (const Case& c : cases) EXPECT_EQ(IsIntegerText(c.text), c.integer) << c.text;
  EXPECT_FALSE(IsIntegerText(nullptr));
  std::vector<TextValue> parts = SplitPathArguments({"a/b/", "c"});
  std::vector<std::string> texts;
  for (const TextValue& p : parts) texts.push_back(p.Text());
  // A trailing slash yields an empty last part, unlike TextValue::Split, which drops it.
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "", "c"}));
}

}  // namespace
