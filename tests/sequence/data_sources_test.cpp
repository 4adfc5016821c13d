// Data sources: counting holders, one listener, the registry and the
// workspace's broadcast; the sequence and aligned sets over the global
// lists; tree sources and node views; the sequence functions' values.
#include "platform/win/window_system.h"
#include "sequence/data_sources.h"
#include "sequence/sequence_functions.h"
#include "sequence/tree_sources.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
namespace win = platform::win;
using seqtest::FindNode;
using seqtest::WorkspaceTest;

// A source that records what it hears.
class RecordingSource : public DataSourceBase {
 public:
  explicit RecordingSource(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void OnSourceNotify(int32_t code, intptr_t) override { log_->push_back(name_ + ":" + std::to_string(code)); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class DataSources : public WorkspaceTest {
 protected:
  void TearDown() override {
    FreeAllDataSources();
    win::ResetWindowSystem();
    WorkspaceTest::TearDown();
  }
  // A window that records the notification codes it is sent.
  win::WindowHandle RecordingWindow(const std::string& name) {
    win::WindowDesc desc;
    desc.className = "Recorder";
    desc.proc = [this, name](win::WindowHandle w, uint32_t message, win::WParam wp, win::LParam lp) -> win::LResult {
      if (message == kWorkspaceNotifyMessage) log_.push_back(name + ":" + std::to_string(wp & 0xFFFF));
      return win::DefWindowProc(w, message, wp, lp);
    };
    return win::CreateAppWindow(desc);
  }
  std::vector<std::string> log_;
};

TEST_F(DataSources, ANewSourceIsLiveWithoutListener) {
  auto* source = new DataSource_SequenceSet_All(0);
  DataSourceBase plain;
  EXPECT_EQ(plain.GetName(), "DataSource");
  EXPECT_EQ(plain.refCount(), 0);
  EXPECT_FALSE(plain.HasListener());
  EXPECT_TRUE(IsLiveDataSource(&plain));
  EXPECT_EQ(source->GetName(), "All Sequences");
  ASSERT_EQ(DataSourceRegistry().size(), 2u);
  EXPECT_EQ(DataSourceRegistry()[0], source);  // construction order
  source->AddRef(1);
  source->Release();
}

TEST_F(DataSources, HoldersListenersAndTheEnd) {
  win::WindowHandle first = RecordingWindow("first");
  win::WindowHandle second = RecordingWindow("second");
  auto* source = new DataSourceBase;
  source->ListenWindow(first);
  source->ListenWindow(second);
  EXPECT_EQ(source->refCount(), 2);
  EXPECT_EQ(source->ListenerWindow(), second);
  source->NotifyChanged();
  EXPECT_EQ(log_, (std::vector<std::string>{"second:12"}));
  // Two holders: a release only lowers the count.
  source->Release();
  EXPECT_EQ(source->refCount(), 1);
  EXPECT_EQ(log_.size(), 1u);
  // The last holder lets go below one: the listener hears 17 and the source
  // leaves the registry.
  source->AddRef(-1);
  EXPECT_EQ(source->refCount(), -1);
  EXPECT_EQ(log_.back(), "second:17");
  EXPECT_FALSE(source->HasListener());
  EXPECT_FALSE(IsLiveDataSource(source));
  // It is no longer notified, and is freed when the next broadcast starts.
  NotifyDataSourcesNow(kCodeSequencesChanged, 0);
  EXPECT_EQ(log_.back(), "second:17");
}

TEST_F(DataSources, BroadcastReachesWindowsThenSourcesInOrder) {
  win::WindowHandle a = RecordingWindow("winA");
  win::WindowHandle b = RecordingWindow("winB");
  AddBroadcastWindow(a);
  AddBroadcastWindow(b);
  new RecordingSource(&log_, "src1");
  new RecordingSource(&log_, "src2");
  EXPECT_EQ(NotifyDataSourcesNow(kCodeCurrentMsaChanged, 0), 2);
  EXPECT_EQ(log_, (std::vector<std::string>{"winA:9", "winB:9", "src1:9", "src2:9"}));
  log_.clear();
  NotifyDataSources(kCodeMsaListChanged, 0, a);
  EXPECT_EQ(log_, (std::vector<std::string>{"winB:8", "src1:8", "src2:8"}));
  // A destroyed window is no longer reached.
  win::DestroyWindow(b);
  log_.clear();
  NotifyDataSourcesNow(kCodeTreeListChanged, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"winA:4", "src1:4", "src2:4"}));
}

TEST_F(DataSources, SourcesMadeOrFinishedDuringABroadcast) {
  // The first source's reaction finishes the second and makes a new one;
  // the walk re-reads the registry.
  struct Reacting : DataSourceBase {
    std::vector<std::string>* log;
    DataSourceBase* victim = nullptr;
    void OnSourceNotify(int32_t code, intptr_t) override {
      log->push_back("react:" + std::to_string(code));
      if (victim) {
        victim->AddRef(-1);
        victim = nullptr;
        new RecordingSource(log, "late");
      }
    }
  };
  auto* reacting = new Reacting;
  reacting->log = &log_;
  reacting->victim = new RecordingSource(&log_, "victim");
  new RecordingSource(&log_, "last");
  NotifyDataSourcesNow(kCodeSequencesChanged, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"react:1", "last:1", "late:1"}));
  // A source that finishes one before it in the registry: none after it is
  // passed over.
  log_.clear();
  struct FinishingEarlier : DataSourceBase {
    DataSourceBase* earlier = nullptr;
    void OnSourceNotify(int32_t, intptr_t) override {
      if (earlier) earlier->AddRef(-1);
      earlier = nullptr;
    }
  };
  FreeAllDataSources();
  auto* first = new RecordingSource(&log_, "first");
  auto* finishing = new FinishingEarlier;
  finishing->earlier = first;
  new RecordingSource(&log_, "after");
  NotifyDataSourcesNow(kCodeActivityChanged, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"first:3", "after:3"}));
}

TEST_F(DataSources, AllSequencesSet) {
  Sequence* a = AddSequence("a", "MKV");
  AddSequence("b", "MR", false);
  Sequence* c = AddSequence("c", "MKVLA");
  DataSource_SequenceSet_All all(0), active(1);
  EXPECT_EQ(all.SequenceCount(), 3);
  EXPECT_EQ(active.SequenceCount(), 2);
  EXPECT_EQ(active.SequenceAt(1), c);
  EXPECT_EQ(active.Length(2), 0);
  EXPECT_EQ(active.SequenceAt(2), nullptr);
  EXPECT_EQ(*active.Residues(1), "MKVLA");
  EXPECT_EQ(active.Get("seqs", 0), FormatObjectHandle(a));
  EXPECT_EQ(active.Count("seqs"), 2);
  EXPECT_STREQ(active.AttrName(0), "seqs");
  // Re-notifies its listener on codes 1 and 3 only.
  RecordingSource listener(&log_, "listener");
  active.ListenSource(&listener);
  for (int32_t code : {1, 2, 3, 9}) active.OnSourceNotify(code, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"listener:12", "listener:12"}));
  active.ForgetListener(&listener);
}

TEST_F(DataSources, AlignedSetsOverAnAlignment) {
  Sequence* a = AddSequence("a", "MK");
  Sequence* b = AddSequence("b", "MR", false);
  MSA* msa = AddMsa("m", {{a, "MK-"}, {b, "M-R"}, {nullptr, "MKR"}});
  msa->Set("weights", 0, "1");
  DataSource_AlignedSet_MSA all(msa, 0), active(msa, 1);
  EXPECT_EQ(active.SequenceCount(), 2);  // a row without a sequence is a member
  EXPECT_EQ(active.Count("seqs"), 3);    // while "seqs" lists every row
  EXPECT_EQ(active.RowAt(1), msa->rows[2]);
  EXPECT_EQ(active.SequenceAt(1), nullptr);
  EXPECT_EQ(active.Get("seqs", 1), FormatObjectHandle(msa->rows[1]));
  EXPECT_EQ(active.Get("seqs", 7), TextValue::Of(""));
  EXPECT_EQ(active.Length(0), 3);
  EXPECT_EQ(active.ColumnCount(), 3);
  EXPECT_STREQ(all.AttrName(0), "seqs");
  EXPECT_STREQ(all.AttrName(1), "weights");
  EXPECT_EQ(all.FindAttr("weights"), 1);
  EXPECT_EQ(all.FindAttr("nothing"), -1);
  EXPECT_EQ(all.AttrCount(), 2);
  EXPECT_EQ(all.Get("weights", 0), TextValue::Of("1"));
  all.Set("seqs", 0, "x");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "TODO!");
  EXPECT_EQ(msa->Get("seqs", 0), TextValue::Of("x"));
  // An alignment that goes leaves its sets empty.
  MsaList().RemoveAt(0);
  EXPECT_EQ(all.msa, nullptr);
  EXPECT_EQ(all.SequenceCount(), 0);
  EXPECT_EQ(all.ColumnCount(), 0);
}

// Members lists in one pass what looking each member up answers, for every
// kind of set: all and active sequences, all and active rows of an
// alignment (a row without a sequence included), and the rows of a tree.
TEST_F(DataSources, MembersMatchTheMemberLookups) {
  Sequence* a = AddSequence("a", "MK");
  Sequence* b = AddSequence("b", "MR", false);
  Sequence* c = AddSequence("c", "MKVL");
  MSA* msa = AddMsa("m", {{a, "MK--"}, {b, "M-R-"}, {nullptr, "MKR-"}, {c, "MKVL"}});
  MSA* treeMsa = AddMsa("t", {{a, "MK"}, {b, "MR"}, {c, "MV"}});
  PhyloTree* tree = AddTree("(a:1,(b:1,c:1):1);", treeMsa);
  DataSource_SequenceSet_All all(0), active(1);
  DataSource_AlignedSet_MSA rows(msa, 0), activeRows(msa, 1);
  DataSource_PhyloTree_Subtree leaves;
  leaves.SetRoot(tree->root);
  const std::vector<std::pair<const char*, const DataSource_SequenceSet*>> sets = {
      {"all", &all}, {"active", &active}, {"rows", &rows}, {"active rows", &activeRows}, {"tree", &leaves}};
  for (const auto& [name, set] : sets) {
    const std::vector<SetMember> members = set->Members();
    ASSERT_EQ(static_cast<int>(members.size()), set->SequenceCount()) << name;
    EXPECT_GT(members.size(), 1u) << name;
    for (int i = 0; i < set->SequenceCount(); ++i) {
      const SetMember& m = members[static_cast<size_t>(i)];
      EXPECT_EQ(m.sequence, set->SequenceAt(i)) << name << " " << i;
      EXPECT_EQ(m.residues, set->Residues(i)) << name << " " << i;
      EXPECT_EQ(m.length, set->Length(i)) << name << " " << i;
    }
  }
  EXPECT_EQ(activeRows.Members()[1].sequence, nullptr);  // the row without a sequence
  EXPECT_EQ(rows.RowAt(3), msa->rows[3]);
  EXPECT_EQ(rows.RowAt(4), nullptr);
}

TEST_F(DataSources, CurrentAlignmentSetFollowsCodeNine) {
  Sequence* a = AddSequence("a", "MK");
  MSA* first = AddMsa("first", {{a, "MK"}});
  Workspace().currentMsa = first;
  auto* current = new DataSource_AlignedSet_PrimaryMSA(1);
  EXPECT_EQ(current->GetName(), "Current MSA");
  EXPECT_EQ(current->msa, first);
  Workspace().currentMsa = nullptr;
  EXPECT_EQ(current->msa, first);  // until the broadcast
  NotifyDataSourcesNow(kCodeCurrentMsaChanged, 0);
  EXPECT_EQ(current->SequenceCount(), 0);
}

TEST_F(DataSources, FirstRowWithStructure) {
  Sequence* plain = AddSequence("plain", "MK");
  Sequence* linked = AddSequence("linked", "MK");
  linked->structureLink = std::make_unique<StructureLink>();
  MSA* msa = AddMsa("m", {{plain, "MK"}, {linked, "MK"}});
  DataSource_AlignedSet_MSA set(msa, 0);
  EXPECT_EQ(FirstRowWithStructure(&set), msa->rows[1]);
  // Active only: the linked row is no member, but stands in the alignment
  // behind the members' rows.
  linked->active = false;
  DataSource_AlignedSet_MSA active(msa, 1);
  EXPECT_EQ(FirstRowWithStructure(&active), msa->rows[1]);
  linked->structureLink.reset();
  EXPECT_EQ(FirstRowWithStructure(&set), nullptr);
}

// ---- Trees ----------------------------------------------------------------------------------------

TEST_F(DataSources, NodeViewsOfAnUnrootedTree) {
  PhyloTree* tree = AddTree("(A:1,B:2,E:3);");
  auto* source = new DataSource_PhyloTree_Subtree;
  source->SetRoot(tree->root);
  DataSource_PhyloNode* root = source->RootNode();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->shownAsRoot);
  EXPECT_EQ(root->ChildCount(), 3);
  EXPECT_EQ(root->ChildAt(2)->node->name, "E");
  EXPECT_EQ(root->ChildAt(3), nullptr);
  EXPECT_EQ(root->ChildAt(1)->Parent(), root);  // the hidden node is not shown
  EXPECT_EQ(root->ChildAt(2)->Parent(), root);
  EXPECT_EQ(root->Get("parent", 0), TextValue::Of(""));
  EXPECT_EQ(root->Count("children"), 3);
  EXPECT_EQ(root->ChildAt(0)->Get("parent", 0), FormatObjectHandle(root));
  EXPECT_STREQ(root->AttrName(1), "children");
  EXPECT_STREQ(root->AttrName(2), "label");
  EXPECT_EQ(root->FindAttr("branchlength"), 5);
  EXPECT_EQ(root->FindAttr("nothing"), -1);
  EXPECT_EQ(root->ChildAt(1)->Get("label", 0), TextValue::Of("B"));
  // One view per node and source; another source gets its own.
  EXPECT_EQ(source->NodeSourceFor(tree->root), root);
  DataSource_PhyloTree_Subtree other;
  other.SetRoot(tree->root);
  EXPECT_NE(other.RootNode(), root);
  EXPECT_EQ(tree->root->nodeViews.Count(), 2);
}

TEST_F(DataSources, TreeSourceMembersAndCursors) {
  Sequence* a = AddSequence("A", "MK");
  Sequence* b1 = AddSequence("B1", "MR");
  Sequence* b2 = AddSequence("B2", "MV");
  MSA* msa = AddMsa("m", {{a, "MK"}, {b1, "MR"}, {b2, "MV"}});
  PhyloTree* tree = AddTree("(A:1,(B1:1,B2:1):1);", msa);
  DataSource_PhyloTree_Subtree source;
  source.SetRoot(tree->root);
  EXPECT_EQ(source.SequenceCount(), 3);
  EXPECT_EQ(source.RowAt(0), msa->rows[2]);  // B2, the last leaf
  EXPECT_EQ(source.RowAt(1), msa->rows[1]);
  EXPECT_EQ(source.RowAt(2), msa->rows[0]);
  EXPECT_EQ(source.RowAt(3), nullptr);
  EXPECT_EQ(source.ColumnCount(), 2);
  EXPECT_EQ(source.SequenceAt(0), b2);
  auto names = [&](bool leaves) {
    std::vector<std::string> visited;
    NodeViewCursor cursor;
    if (leaves) cursor.StartLeavesFromFirst(&source);
    else cursor.StartAllFromLast(&source);
    for (; cursor.Valid(); cursor.Advance()) visited.push_back(cursor.Current()->node->name);
    return visited;
  };
  EXPECT_EQ(names(false), (std::vector<std::string>{"B2", "n1", "B1", "n2", "A"}));
  EXPECT_EQ(names(true), (std::vector<std::string>{"A", "B1", "B2"}));
  // ForEach stops at the first false.
  int visits = 0;
  source.RootNode()->ForEach([&](DataSource_PhyloNode*) { return ++visits < 2; });
  EXPECT_EQ(visits, 2);
}

TEST_F(DataSources, CursorsOverAThreeWayRoot) {
  PhyloTree* tree = AddTree("((A:1,B:1):1,C:1,(D:1,E:1):1);");
  DataSource_PhyloTree_Subtree source;
  source.SetRoot(tree->root);
  std::vector<std::string> all, leaves;
  NodeViewCursor cursor;
  for (cursor.StartAllFromLast(&source); cursor.Valid(); cursor.Advance()) all.push_back(cursor.Current()->node->name);
  for (cursor.StartLeavesFromFirst(&source); cursor.Valid(); cursor.Advance())
    leaves.push_back(cursor.Current()->node->name);
  EXPECT_EQ(all, (std::vector<std::string>{"E", "n2", "D", "n3", "C", "B", "n1", "A"}));
  EXPECT_EQ(leaves, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST_F(DataSources, CurrentTreeSourceAndDestroyedTrees) {
  PhyloTree* first = AddTree("(A:1,B:1);");
  Workspace().currentTree = first;
  auto* current = new DataSource_PhyloTree_PrimaryPhyloTree;
  EXPECT_EQ(current->GetName(), "Current PhyloTree");
  ASSERT_NE(current->RootNode(), nullptr);
  EXPECT_EQ(current->RootNode()->node, first->root);
  DataSource_PhyloNode* leafView = current->RootNode()->ChildAt(0);
  ASSERT_NE(leafView, nullptr);
  PhyloTree* second = AddTree("(C:1,D:1);");
  Workspace().currentTree = second;
  NotifyDataSourcesNow(kCodeCurrentTreeChanged, 0);
  EXPECT_EQ(current->RootNode()->node, second->root);
  // The tree shown goes: the source shows nothing, and no view is left
  // pointing at a freed node.
  TreeList().RemoveAt(1);
  EXPECT_EQ(current->RootNode(), nullptr);
  EXPECT_EQ(current->SequenceCount(), 0);
  // The source goes while the first tree still carries a view it made there:
  // the view goes with it, and the tree can go later.
  EXPECT_EQ(first->root->firstChild->nodeViews.Count(), 1);
  FreeAllDataSources();
  EXPECT_EQ(first->root->firstChild->nodeViews.Count(), 0);
  TreeList().RemoveAt(0);
}

TEST_F(DataSources, NodeViewMapKeepsOrder) {
  NodeViewMap map;
  DataSourceBase k1, k2, k3, v1, v2, v3;
  map.Put(&k1, &v1);
  map.Put(&k2, &v2);
  map.Put(&k3, &v3);
  map.Put(&k2, &v1);  // replaces
  EXPECT_EQ(map.Count(), 3);
  EXPECT_EQ(map.Find(&k2), &v1);
  map.RemoveAt(0);
  EXPECT_EQ(map.Find(&k1), nullptr);
  EXPECT_EQ(map.Find(&k2), &v1);
  EXPECT_EQ(map.Find(&k3), &v3);
  EXPECT_EQ(map.KeyAt(0), &k2);
  map.Put(&k3, nullptr);
  EXPECT_EQ(map.Count(), 1);
  map.Put(&k1, nullptr);  // absent: nothing
  EXPECT_EQ(map.Count(), 1);
}

// ---- Sequence functions ---------------------------------------------------------------------------

class SequenceFunctions : public DataSources {
 protected:
  // A set over the columns given as texts, one text per column.
  DataSource_AlignedSet* SetOfColumns(const std::vector<std::string>& columns) {
    size_t rows = columns.empty() ? 0 : columns[0].size();
    std::vector<std::pair<Sequence*, std::string>> texts(rows);
    for (size_t r = 0; r < rows; ++r) {
      std::string row;
      for (const std::string& column : columns) row += column[r];
      texts[r] = {AddSequence("s" + std::to_string(SequenceList().Count()), row), row};
    }
    MSA* msa = AddMsa("m", texts);
    return new DataSource_AlignedSet_MSA(msa, 0);
  }
  std::vector<float> ValuesOf(DataSource_SeqFunction* function, const std::vector<std::string>& columns) {
    function->SetSource(SetOfColumns(columns));
    return function->Values();
  }
};

TEST_F(SequenceFunctions, SimpleMatching) {
  auto* f = new DataSource_SeqFunction_Simple;
  // Columns of three rows: one residue, residues and a gap, two residues,
  // gaps only, a gap below residues, lower case counts apart.
  EXPECT_EQ(ValuesOf(f, {"AAA", "A-A", "ACA", "---", "AC-", "Aaa", "-AA"}),
            (std::vector<float>{2, 1, 4, 2, 1, 4, 1}));
  bool categorical = false;
  f->Values(&categorical);
  EXPECT_TRUE(categorical);
}

TEST_F(SequenceFunctions, VariabilityAndConsistency) {
  std::vector<std::string> columns = {"AAC-", "AAAA", "ACDE", "----", "A---", "XXBA"};
  auto* kw = new DataSource_SeqFunction_KWIndex;
  std::vector<float> v = ValuesOf(kw, columns);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0], 1.0f / 3.0f);  // k 2, m 2, n 3
  EXPECT_FLOAT_EQ(v[1], 1.0f / 16.0f);
  EXPECT_FLOAT_EQ(v[2], 4.0f / 1.0f / 4.0f);
  EXPECT_FLOAT_EQ(v[3], 0.0f);  // nothing but gaps
  EXPECT_FLOAT_EQ(v[4], 1.0f);
  EXPECT_FLOAT_EQ(v[5], 3.0f / 2.0f / 4.0f);  // X and B join the symbols
  EXPECT_NE(SymbolTable().find('X'), std::string::npos);
  EXPECT_EQ(kw->ValueText(0), TextValue::Of("0.333"));
  EXPECT_EQ(kw->ValueText(-1), TextValue::Of(""));
  EXPECT_EQ(kw->ValueText(6), TextValue::Of(""));
  EXPECT_FALSE(kw->IsCategorical());
  auto* consistency = new DataSource_SeqFunction_Consistency;
  v = ValuesOf(consistency, columns);
  EXPECT_FLOAT_EQ(v[0], 0.5f);  // (2 - 1) / (3 - 1)
  EXPECT_FLOAT_EQ(v[1], 1.0f);
  EXPECT_FLOAT_EQ(v[2], 0.0f);
  EXPECT_FLOAT_EQ(v[3], 1.0f);  // {-, -}: below two residues
  EXPECT_FLOAT_EQ(v[4], 1.0f);  // {A}
  EXPECT_FLOAT_EQ(v[5], 1.0f / 3.0f);
}

TEST_F(SequenceFunctions, PropertyValuesAndClasses) {
  DataSource_AlignedSet* set = SetOfColumns({"AA", "CC", "DD"});
  MSA* msa = static_cast<DataSource_AlignedSet_MSA*>(set)->msa;
  for (int i = 0; i < 3; ++i) msa->Set("numbers", i, std::to_string(i + 1).c_str());
  msa->Set("mixed", 0, "1.5");
  msa->Set("mixed", 1, "2");
  msa->Set("mixed", 2, "x");
  msa->Set("labels", 0, "a");
  msa->Set("labels", 1, "b");
  msa->Set("labels", 2, "a");
  auto property = [&](const char* name) {
    auto* f = new DataSource_SeqFunction_Property(set, set->FindAttr(name));
    set->AddRef(1);  // the test keeps the set for the next function
    f->SetSource(set);
    return f;
  };
  auto* numbers = property("numbers");
  EXPECT_EQ(numbers->attribute, "numbers");
  EXPECT_EQ(numbers->Values(), (std::vector<float>{1, 2, 3}));
  EXPECT_FALSE(numbers->IsCategorical());
  auto* mixed = property("mixed");
  EXPECT_EQ(mixed->Values(), (std::vector<float>{0, 1, 2}));
  EXPECT_TRUE(mixed->IsCategorical());
  EXPECT_EQ(mixed->ValueText(0), TextValue::Of("1.5"));
  EXPECT_EQ(mixed->ValueText(3), TextValue::Of(""));
  auto* labels = property("labels");
  EXPECT_EQ(labels->Values(), (std::vector<float>{0, 1, 0}));
}

TEST_F(SequenceFunctions, FunctionsFollowTheirSetAndLetGoOfIt) {
  DataSource_AlignedSet* first = SetOfColumns({"AA", "AC"});
  DataSource_AlignedSet* second = SetOfColumns({"AA"});
  auto* f = new DataSource_SeqFunction_Simple;
  f->SetSource(first);
  EXPECT_EQ(first->refCount(), 1);
  EXPECT_EQ(first->ListenerSource(), f);
  f->SetSource(second);
  EXPECT_EQ(first->refCount(), 0);
  EXPECT_FALSE(IsLiveDataSource(first));
  EXPECT_EQ(second->refCount(), 1);
  EXPECT_EQ(second->ListenerSource(), f);
  // A change of the set recomputes and tells the function's listener.
  RecordingSource graph(&log_, "graph");
  f->ListenSource(&graph);
  MSA* msa = static_cast<DataSource_AlignedSet_MSA*>(second)->msa;
  msa->rows[0]->SetResidues("AC");
  msa->rows[1]->SetResidues("AD");
  msa->width = 2;
  second->NotifyChanged();
  EXPECT_EQ(f->Values(), (std::vector<float>{2, 4}));
  EXPECT_EQ(log_, (std::vector<std::string>{"graph:12"}));
  // Two holders: one release keeps the set working.
  f->AddRef(1);
  f->Release();
  EXPECT_TRUE(IsLiveDataSource(second));
  EXPECT_EQ(f->Source(), second);
  f->ForgetListener(&graph);
  f->Release();
  EXPECT_FALSE(IsLiveDataSource(second));
  EXPECT_FALSE(IsLiveDataSource(f));
}

TEST_F(SequenceFunctions, AFunctionWithoutColumnsHasNoValues) {
  MSA* empty = AppendNewMSA(MsaList());
  auto* f = new DataSource_SeqFunction_KWIndex;
  f->SetSource(new DataSource_AlignedSet_MSA(empty, 0));
  EXPECT_TRUE(f->Values().empty());
  EXPECT_EQ(f->ColumnCount(), 0);
}

}  // namespace
