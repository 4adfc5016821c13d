// Sequences, alignment rows, alignments, the project and the global lists;
// the owning array beneath them.
#include <cstring>

#include "sequence/owning_array.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
using seqtest::WorkspaceTest;

// Checks the sequence model from outside: values are read back as text attributes, objects are
// removed from the global lists, and the pointers left behind are inspected. The cases built on
// the fixture fill the shared workspace and keep raw pointers to what they added, while the lists
// own the objects, so removing an entry ends the life of the object behind its pointer. Links
// between sequences, rows, alignments, trees and the current selections are expected to become
// null or disappear at that moment. The last case needs no workspace and counts destructor calls
// to follow ownership through the array.
class Sequences : public WorkspaceTest {};

TEST_F(Sequences, SequenceAttributesComeFromItsFields) {
  Sequence* s = AppendNewSequence(SequenceList());
  EXPECT_EQ(s->Get("residues", 0), TextValue::Of(""));
  EXPECT_EQ(s->Count("res"), 0);
  s->SetResidues("MKV");
  // Attribute names match in any case and indexes start at 0, so index 1 of "MKV" is K, while 3
  // and -1 both give null.
  EXPECT_EQ(s->Get("RES", 1), TextValue::Of("K"));
  EXPECT_TRUE(s->Get("res", 3).IsNull());
  EXPECT_TRUE(s->Get("res", -1).IsNull());
  EXPECT_EQ(s->Count("res"), 3);
  // A label is a single value, so index 5 is ignored and the text is read back at index 0.
  s->Set("label", 5, "globin");
  EXPECT_EQ(s->label, "globin");
  EXPECT_EQ(s->Get("Label", 0), TextValue::Of("globin"));
  // The pseudo-attributes are listed, in their order, before any other.
  s->Set("color", 0, "red");
  ASSERT_EQ(s->AttrCount(), 4);
  EXPECT_STREQ(s->AttrName(0), "res");
  EXPECT_STREQ(s->AttrName(1), "residues");
  EXPECT_STREQ(s->AttrName(2), "label");
  EXPECT_STREQ(s->AttrName(3), "color");
  // Labels are not cut.
  std::string longLabel(1000, 'L');
  s->Set("label", 0, longLabel.c_str());
  EXPECT_EQ(s->label.size(), 1000u);
}

TEST_F(Sequences, SetLengthDropsThePredictionButKeepsTheLink) {
  Sequence* s = AppendNewSequence(SequenceList());
  s->SetResidues("MKV");
  s->secondaryStructure = "HHH";
  s->structureLink = std::make_unique<StructureLink>();
  s->structureLink->sequence = s;
  s->SetLength(4);
  EXPECT_EQ(s->length(), 4);
  EXPECT_FALSE(s->secondaryStructure.has_value());
  EXPECT_NE(s->structureLink, nullptr);
  // The length must be set first: this copies exactly four characters into the existing buffer,
  // with no terminator.
  std::memcpy(s->MutableResidues(), "ACDE", 4);
  // The count limits what is taken, so only "FG" of "FGXX" is added.
  s->AppendResidues("FGXX", 2);
  EXPECT_EQ(s->residues(), "ACDEFG");
}

TEST_F(Sequences, RowResidueNumbers) {
  MSAString row;
  row.SetResidues("--A-C");
  struct Case {
    int column;
    int number;
    // A residue's number is the count of residues before it: in "--A-C", column 4 holds C with
    // only A ahead, giving 1. Gaps and columns outside the row give -1.
    bool isResidue;
  } cases[] = {{4, 1, true}, {2, 0, true}, {3, -1, false}, {0, -1, false}, {5, -1, false}, {-1, -1, false}};
  for (const Case& c : cases) {
    // Starting from the opposite value proves that the call writes the flag in every case, even
    // for a column out of range.
    bool flag = !c.isResidue;
    EXPECT_EQ(row.ResidueNumberAt(c.column, &flag), c.number) << c.column;
    EXPECT_EQ(flag, c.isResidue) << c.column;
  }
}

TEST_F(Sequences, RowLabelIsItsSequencesOrTheBags) {
  Sequence* s = AddSequence("alpha", "MKV");
  MSA* msa = AddMsa("aln", {{s, "MK-V"}, {nullptr, "MKAV"}});
  EXPECT_EQ(msa->rows[0]->Get("label", 0), TextValue::Of("alpha"));
  EXPECT_EQ(msa->rows[1]->Get("label", 0), TextValue::Of(""));
  EXPECT_EQ(msa->rows[0]->Get("residues", 0), TextValue::Of("MK-V"));
  EXPECT_EQ(msa->rows[0]->Get("res", 2), TextValue::Of("-"));
  EXPECT_EQ(msa->rows[0]->Count("res"), 4);
  EXPECT_EQ(msa->RowOfSequence(s), msa->rows[0]);
  // Row 1 has no sequence, yet a null lookup must not match it.
  EXPECT_EQ(msa->RowOfSequence(nullptr), nullptr);
}

TEST_F(Sequences, ProjectListsTheWorkspace) {
  ProjectObject* project = EnsureCurrentProject();
  EXPECT_EQ(project->kind, 1);
  EXPECT_EQ(project->name, "New Project");
  std::vector<std::unique_ptr<QLObject>> hold;
  // The project takes id 1 and these five objects take 2 to 6, so the first sequence gets 7; one
  // more filler takes 8 and the second sequence gets 9. The vector keeps the fillers alive
  // meanwhile.
  for (int i = 0; i < 5; ++i) hold.push_back(std::make_unique<QLObject>());
  Sequence* first = AddSequence("a", "M");
  hold.push_back(std::make_unique<QLObject>());
  Sequence* second = AddSequence("b", "K");
  EXPECT_EQ(project->Get("seqs", 0), FormatObjectHandle(first));
  EXPECT_EQ(project->Get("seqs", 1), FormatObjectHandle(second));
  EXPECT_EQ(first->id(), 7);
  EXPECT_EQ(second->id(), 9);
  EXPECT_EQ(project->Get("seqs", 0), TextValue::Of("obj7"));
  EXPECT_EQ(project->Count("seqs"), 2);
  EXPECT_TRUE(project->Get("seqs", 2).IsNull());
  EXPECT_EQ(project->Count("msas"), 0);
  EXPECT_EQ(project->Count("trees"), 0);
  EXPECT_EQ(EnsureCurrentProject(), project);
}

TEST_F(Sequences, FindSequenceByLabelIsExact) {
  AddSequence("abc", "M");
  Sequence* upper = AddSequence("ABC", "K");
  // "abc" was added first, so a search that ignored case would return the wrong sequence here.
  EXPECT_EQ(FindSequenceByLabel("ABC"), upper);
  EXPECT_EQ(FindSequenceByLabel("Abc"), nullptr);
  EXPECT_EQ(FindSequenceByLabel(nullptr), nullptr);
}

TEST_F(Sequences, DestroyingObjectsClearsTheReferencesToThem) {
  Sequence* s = AddSequence("a", "MK");
  Sequence* t = AddSequence("b", "MR");
  MSA* msa = AddMsa("aln", {{s, "MK"}, {t, "MR"}});
  PhyloTree* tree = AddTree("(a:1,b:2);", msa);
  Workspace().currentMsa = msa;
  Workspace().currentTree = tree;
  // The node must be linked to the row beforehand, or the null check after the removal would prove
  // nothing.
  ASSERT_EQ(seqtest::FindNode(tree, "a")->row, msa->rows[0]);
  // A removed sequence: its rows stay, without the sequence.
  RemoveSequenceAt(SequenceList(), 0);
  EXPECT_EQ(msa->rows[0]->baseSequence, nullptr);
  EXPECT_EQ(msa->rows[1]->baseSequence, t);
  // A removed alignment: the tree forgets it and its rows.
  MsaList().RemoveAt(0);
  EXPECT_EQ(Workspace().currentMsa, nullptr);
  EXPECT_EQ(tree->baseMsa, nullptr);
  EXPECT_EQ(seqtest::FindNode(tree, "a")->row, nullptr);
  TreeList().RemoveAt(0);
  EXPECT_EQ(Workspace().currentTree, nullptr);
}

TEST_F(Sequences, AnAlignmentThatDoesNotOwnItsRowsLeavesThem) {
  Sequence* s = AddSequence("a", "MK");
  MSA* owner = AddMsa("owner", {{s, "MK"}});
  MSA* view = AppendNewMSA(MsaList());
  view->isBaseMsa = false;
  view->rows.push_back(owner->rows[0]);
  MSAString* row = owner->rows[0];
  // Index 1 is the view, since the owner was appended first.
  MsaList().RemoveAt(1);
  ASSERT_EQ(owner->rows.size(), 1u);
  EXPECT_EQ(owner->rows[0], row);
  EXPECT_EQ(row->Get("residues", 0), TextValue::Of("MK"));
  // The other way round: the view forgets a row its owner destroyed.
  view = AppendNewMSA(MsaList());
  view->isBaseMsa = false;
  view->rows.push_back(row);
  // The owner is still at index 0, and its removal destroys the row, so the local pointer to it
  // must not be used afterwards.
  MsaList().RemoveAt(0);
  EXPECT_TRUE(view->rows.empty());
}

TEST_F(Sequences, DestroyProjectEmptiesEverything) {
  EnsureCurrentProject();
  Sequence* s = AddSequence("a", "MK");
  MSA* msa = AddMsa("aln", {{s, "MK"}});
  Workspace().currentMsa = msa;
  Workspace().currentTree = AddTree("(a:1,b:2);", msa);
  DestroyProject();
  EXPECT_EQ(SequenceList().Count(), 0);
  EXPECT_EQ(MsaList().Count(), 0);
  EXPECT_EQ(TreeList().Count(), 0);
  EXPECT_EQ(Workspace().currentMsa, nullptr);
  EXPECT_EQ(Workspace().currentTree, nullptr);
  EXPECT_EQ(Workspace().currentProject, nullptr);
  // Ids start at 1, so the upper bound is included; any object that outlived the project would
  // still be found by its id.
  for (int id = 1; id <= RegistryUsed(); ++id) EXPECT_EQ(FindObjectById(id), nullptr) << id;
}

TEST(OwningArrayTest, OwnsDetachesAndReorders) {
  struct Cell {
    int value = 0;
    int* destroyed = nullptr;
    // Cells without a counter, such as the one outside the array, are destroyed uncounted.
    ~Cell() {
      if (destroyed) *destroyed += 1;
    }
  };
  int destroyed = 0;
  std::unique_ptr<Cell> kept;
  {
    OwningArray<Cell> array;
    for (int i = 0; i < 4; ++i) {
      Cell* c = array.AddNew();
      EXPECT_EQ(c->value, 0);  // a new element starts zero-filled
      c->value = i;
      c->destroyed = &destroyed;
    }
    Cell outside;
    EXPECT_EQ(array.IndexOf(&outside), -1);
    EXPECT_EQ(array.IndexOf(array.At(2)), 2);
    // Detaching hands ownership to the caller and closes the gap: values 0, 1, 2, 3 become 0, 2,
    // 3, so the next removal at index 2 destroys value 3.
    kept = array.DetachAt(1);
    EXPECT_EQ(array.Count(), 3);
    EXPECT_EQ(destroyed, 0);
    array.RemoveAt(2);  // the last one: the others keep their order
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(array.Count(), 2);
    EXPECT_EQ(array.At(0)->value, 0);
    EXPECT_EQ(array.At(1)->value, 2);
    array.Swap(0, 1);
    EXPECT_EQ(array.At(0)->value, 2);
  }
  // One cell was destroyed by the removal and two with the array, which makes 3.
  EXPECT_EQ(destroyed, 3);  // the detached element is not freed with the array
  EXPECT_EQ(kept->value, 1);
  kept->destroyed = nullptr;
}

}  // namespace
