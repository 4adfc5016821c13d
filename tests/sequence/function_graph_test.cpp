// The function graph: runs, colour classes, band geometry, picks by mouse,
// what it paints; the projection onto the molecule by the command lines it
// runs; the option dialog and the data-source chooser through the control
// model.
#include "platform/gdi/dc.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "sequence/data_source_choosers.h"
#include "sequence/function_graph.h"
#include "sequence/option_sets.h"
#include "sequence/structure_projection.h"
#include "sequence/tree_sources.h"
#include "sequence/workspace_services.h"
#include "sequence_test_support.h"

// Text drawn through the toolkit loads the font configuration, whose caches
// live until the process ends; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using namespace sequence;
namespace win = platform::win;
namespace gdi = platform::gdi;
using seqtest::WorkspaceTest;

class GraphTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    win::ClearDialogTemplates();
    RegisterChooserDialogs();
    SetCommandTextRunner([this](const std::string& line) {
      lines_.push_back(line);
      return true;
    });
  }
  void TearDown() override {
    SetCommandTextRunner(nullptr);
    win::SetModalDialogDriver(nullptr);
    win::ResetWindowSystem();
    FreeAllDataSources();
    win::ClearDialogTemplates();
    WorkspaceTest::TearDown();
  }

  // An alignment whose columns are the given texts (one character per row);
  // becomes the current alignment.
  MSA* AlignmentOfColumns(const std::vector<std::string>& columns, bool linkFirst = false) {
    size_t rows = columns.empty() ? 0 : columns[0].size();
    std::vector<std::pair<Sequence*, std::string>> texts(rows);
    for (size_t r = 0; r < rows; ++r) {
      std::string row;
      for (const std::string& column : columns) row += column[r];
      std::string plain = row;
      std::erase(plain, '-');
      texts[r] = {AddSequence("s" + std::to_string(SequenceList().Count()), plain), row};
    }
    if (linkFirst) texts[0].first->structureLink = std::make_unique<StructureLink>();
    MSA* msa = AddMsa("m" + std::to_string(MsaList().Count()), texts);
    Workspace().currentMsa = msa;
    return msa;
  }
  // A graph window as the workspace makes one.
  FunctionGraph* OpenGraph(int width = 400, int height = 200) {
    win::WindowDesc desc;
    desc.className = "MyChildWndClass";
    desc.rect = {0, 0, width, height};
    desc.proc = FunctionGraphWndProc;
    window_ = win::CreateAppWindow(desc);
    AddBroadcastWindow(window_);
    return GraphOfWindow(window_);
  }
  // Gives the graph another function over its set.
  void UseFunction(FunctionGraph* graph, DataSource_SeqFunction* next) {
    DataSource_AlignedSet* set = graph->function()->Source();
    set->AddRef(1);
    graph->function()->ForgetListener(reinterpret_cast<const void*>(static_cast<uintptr_t>(window_)));
    graph->function()->Release();
    next->SetSource(set);
    set->AddRef(-1);
    graph->SetFunction(next);
    next->Recompute();
  }

  std::vector<std::string> lines_;
  win::WindowHandle window_ = 0;
};

TEST_F(GraphTest, OpensOnTheVariabilityOfTheCurrentAlignment) {
  AlignmentOfColumns({"AAA", "ACA", "ACD"});
  FunctionGraph* graph = OpenGraph();
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(win::GetWindowText(window_), "Graph: Current MSA");
  EXPECT_NE(dynamic_cast<DataSource_SeqFunction_KWIndex*>(graph->function()), nullptr);
  EXPECT_EQ(graph->function()->ListenerWindow(), window_);
  EXPECT_EQ(graph->state().runs.size(), 3u);
  EXPECT_EQ(graph->state().selStart, -1);
  // A new current alignment: the graph follows it through code 9.
  AlignmentOfColumns({"AA", "AA"});
  NotifyDataSourcesNow(kCodeCurrentMsaChanged, 0);
  ASSERT_EQ(graph->state().runs.size(), 1u);
  EXPECT_EQ(graph->state().runs[0].count, 2);
  // Closing the window lets go of the function and its set.
  DataSource_SeqFunction* function = graph->function();
  win::DestroyWindow(window_);
  EXPECT_FALSE(IsLiveDataSource(function));
}

TEST_F(GraphTest, CategoricalClassesAndRuns) {
  AlignmentOfColumns({"AAA", "AAA", "A-A", "ACA", "---"});
  FunctionGraph* graph = OpenGraph();
  UseFunction(graph, new DataSource_SeqFunction_Simple);
  const auto& runs = graph->state().runs;
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].start, 0);
  EXPECT_EQ(runs[0].count, 2);
  EXPECT_EQ(runs[3].value, 2.0f);
  // One residue throughout: class 4 (red); gaps and residues: class 3
  // (cyan); different residues: class 6 (yellow).
  EXPECT_EQ(graph->ColorClassOfColumn(0), 4);
  EXPECT_EQ(graph->ColorClassOfColumn(2), 3);
  EXPECT_EQ(graph->ColorClassOfColumn(3), 6);
  EXPECT_STREQ(ClassColorName(4), "red");
  EXPECT_EQ(graph->ColumnColor(0), gdi::Rgb(255, 50, 50));
}

TEST_F(GraphTest, MeasuredClassesFollowTheRange) {
  // Consistency values 0, 1/3, 1 over three columns.
  AlignmentOfColumns({"ACDE", "AACD", "AAAA"});
  FunctionGraph* graph = OpenGraph();
  UseFunction(graph, new DataSource_SeqFunction_Consistency);
  gdi::DcHandle dc = gdi::CreateImageDc(400, 200);
  graph->Paint(*dc, 400, 200);
  EXPECT_FLOAT_EQ(graph->state().minValue, 0.0f);
  EXPECT_FLOAT_EQ(graph->state().maxValue, 1.0f);
  EXPECT_EQ(graph->ColorClassOfColumn(0), 2);  // the lowest twelfth: green
  EXPECT_EQ(graph->ColorClassOfColumn(1), 6);  // k = 4
  EXPECT_EQ(graph->ColorClassOfColumn(2), 1);  // the top: blue
  EXPECT_EQ(graph->ColumnColor(0), gdi::Rgb(255, 0, 0));
  EXPECT_EQ(graph->ColumnColor(2), gdi::Rgb(0, 255, 0));
  // All values equal: no division by zero, the lowest class.
  for (MSAString* row : MsaList().At(0)->rows) row->SetResidues("AAA");
  graph->function()->Recompute();
  graph->Paint(*dc, 400, 200);
  EXPECT_EQ(graph->ColorClassOfColumn(0), 2);
  EXPECT_EQ(graph->ColumnColor(1), gdi::Rgb(255, 0, 0));
}

TEST_F(GraphTest, BandGeometry) {
  struct Case {
    int height, overview, marker, detail;
  } cases[] = {{200, 50, 38, 75}, {100, 25, 19, 38}, {7, 1, 1, 3}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    GraphBands b = GraphBandsFor(c.height);
    EXPECT_EQ(b.overviewBottom, c.overview) << c.height;
    EXPECT_EQ(b.markerTop, c.marker) << c.height;
    EXPECT_EQ(b.detailTop, c.detail) << c.height;
  }
  struct Span {
    int start, count, columns, width, x0, x1;
  } spans[] = {{0, 1, 4, 400, 0, 101}, {3, 1, 4, 400, 300, 401}, {1, 2, 3, 100, 33, 101}, {0, 5, 0, 100, 0, 0}};
  for (const Span& s : spans) {
    auto [x0, x1] = OverviewSpan(s.start, s.count, s.columns, s.width);
    EXPECT_EQ(x0, s.x0);
    EXPECT_EQ(x1, s.x1);
  }
}

TEST_F(GraphTest, PicksByMouse) {
  // Twenty columns: five equal ones (a run) at 5 to 9.
  std::vector<std::string> columns;
  for (int i = 0; i < 20; ++i) columns.push_back(i >= 5 && i < 10 ? "AA" : i % 2 ? "AC" : "A-");
  AlignmentOfColumns(columns);
  FunctionGraph* graph = OpenGraph(400, 200);
  UseFunction(graph, new DataSource_SeqFunction_Simple);
  // A click inside the run picks the run.
  graph->OnButtonDown(130, 10, 400, 200);  // column 6
  graph->OnButtonUp(130, 10, 400, 200);
  EXPECT_EQ(graph->state().selStart, 5);
  EXPECT_EQ(graph->state().selLength, 5);
  EXPECT_EQ(graph->PickText(), "Columns 5 to 9 = 2, 2, 2, 2, 2");
  // A drag from column 10 back to column 3.
  graph->OnButtonDown(200, 10, 400, 200);
  graph->OnMouseMove(60, 10, 400, 200);
  graph->OnButtonUp(60, 10, 400, 200);
  EXPECT_EQ(graph->state().selStart, 3);
  EXPECT_EQ(graph->state().selLength, 8);
  EXPECT_EQ(graph->PickText().rfind("Columns 3 to 10 = ", 0), 0u);
  // Dragging past the window's edge stops at the last column.
  graph->OnButtonDown(390, 10, 400, 200);
  graph->OnMouseMove(900, 10, 400, 200);
  EXPECT_EQ(graph->state().selStart + graph->state().selLength, 20);
  graph->OnButtonUp(900, 10, 400, 200);
  // One column.
  graph->OnButtonDown(0, 10, 400, 200);
  graph->OnMouseMove(5, 10, 400, 200);
  EXPECT_EQ(graph->PickText(), "Column 0 is 1");
  graph->OnButtonUp(5, 10, 400, 200);
  // A click below the overview band clears the pick.
  graph->OnButtonDown(100, 150, 400, 200);
  graph->OnButtonUp(100, 150, 400, 200);
  EXPECT_EQ(graph->state().selStart, -1);
  EXPECT_EQ(graph->PickText(), "");
  // The same through the window's messages.
  win::SendMessage(window_, win::WM_LBUTTONDOWN, 0, 10 << 16 | 130);
  win::SendMessage(window_, win::WM_LBUTTONUP, 0, 10 << 16 | 130);
  EXPECT_EQ(graph->state().selLength, 5);
}

TEST_F(GraphTest, PaintsBarsMarkerAndDetail) {
  AlignmentOfColumns({"AAAA", "A-AA", "ACAA", "AAAA"});
  FunctionGraph* graph = OpenGraph();
  UseFunction(graph, new DataSource_SeqFunction_Simple);
  gdi::DcHandle dc = gdi::CreateImageDc(400, 200);
  graph->Paint(*dc, 400, 200);
  // Categorical bars fill the overview band in their class colours.
  EXPECT_EQ(gdi::GetPixel(*dc, 50, 2), gdi::Rgb(255, 50, 50));
  EXPECT_EQ(gdi::GetPixel(*dc, 150, 48), gdi::Rgb(0, 221, 221));
  EXPECT_EQ(gdi::GetPixel(*dc, 250, 25), gdi::Rgb(255, 255, 0));
  EXPECT_EQ(gdi::GetPixel(*dc, 200, 120), gdi::Rgb(200, 200, 200));  // no pick: no detail
  graph->OnButtonDown(150, 10, 400, 200);
  graph->OnButtonUp(150, 10, 400, 200);
  graph->Paint(*dc, 400, 200);
  EXPECT_EQ(gdi::GetPixel(*dc, 150, 45), gdi::Rgb(0, 0, 0));  // the marker
  EXPECT_EQ(gdi::GetPixel(*dc, 200, 60), gdi::Rgb(0, 0, 0));  // the funnel
  EXPECT_EQ(gdi::GetPixel(*dc, 2, 198), gdi::Rgb(0, 221, 221));  // the detail bar
  // Measured bars: their height follows the value.
  UseFunction(graph, new DataSource_SeqFunction_Consistency);
  graph->Paint(*dc, 400, 200);
  EXPECT_EQ(gdi::GetPixel(*dc, 50, 2), gdi::Rgb(0, 255, 0));     // the maximum: full and green
  EXPECT_EQ(gdi::GetPixel(*dc, 250, 2), gdi::Rgb(200, 200, 200));  // the minimum: no height
  // A set without members paints the background only.
  MsaList().RemoveAt(0);
  graph->RebuildRuns();
  graph->Paint(*dc, 400, 200);
  EXPECT_EQ(gdi::GetPixel(*dc, 50, 2), gdi::Rgb(200, 200, 200));
}

// ---- Projection -----------------------------------------------------------------------------------

TEST_F(GraphTest, ProjectionLinesPerRunOfAClass) {
  // Simple matching classes 4, 4, 3, 3, 6 over the columns; the linked row
  // has a gap in column 3, which is skipped without breaking the run.
  AlignmentOfColumns({"AA", "AA", "A-", "-A", "AC"}, true);
  FunctionGraph* graph = OpenGraph();
  UseFunction(graph, new DataSource_SeqFunction_Simple);
  ProjectFunctionOntoMolecule(*graph);
  EXPECT_EQ(lines_, (std::vector<std::string>{"select-residue 1 1", "select-residue 2 1",
                                              "color-secondary-selection red", "select-none", "select-residue 3 1",
                                              "color-secondary-selection cyan", "select-none", "select-residue 4 1",
                                              "color-secondary-selection yellow", "select-none"}));
  EXPECT_FALSE(graph->state().projected);  // categorical: the bars keep their colours
  // Options: spheres, and atoms rather than the secondary structure.
  lines_.clear();
  graph->state().makeSpheres = true;
  graph->state().colorSecondary = false;
  graph->OnButtonDown(300, 10, 400, 200);  // pick column 3 (a gap in the linked row) and 4
  graph->OnMouseMove(399, 10, 400, 200);
  graph->OnButtonUp(399, 10, 400, 200);
  ProjectFunctionOntoMolecule(*graph);
  EXPECT_EQ(lines_, (std::vector<std::string>{"select-residue 4 1", "render-method spheres",
                                              "menu-display-unhide-selection", "color-selection yellow",
                                              "select-none"}));
}

TEST_F(GraphTest, ProjectingMeasuredValuesRecoloursTheBars) {
  AlignmentOfColumns({"ACDE", "AACD", "AAAA"}, true);
  FunctionGraph* graph = OpenGraph();
  UseFunction(graph, new DataSource_SeqFunction_Consistency);
  gdi::DcHandle dc = gdi::CreateImageDc(300, 200);
  graph->Paint(*dc, 300, 200);
  ProjectFunctionOntoMolecule(*graph);
  EXPECT_TRUE(graph->state().projected);
  EXPECT_EQ(lines_.front(), "select-residue 1 1");
  EXPECT_EQ(lines_[1], "color-secondary-selection green");
  EXPECT_EQ(graph->ColumnColor(2), ClassColor(1));
  // Clear Molecule: four lines, and the bars go back to their range colours.
  lines_.clear();
  win::SendMessage(window_, win::WM_COMMAND, kCtxGraphClearMolecule, 0);
  EXPECT_EQ(lines_, (std::vector<std::string>{"menu-select-select-all", "menu-display-hide-selection",
                                              "color-secondary-selection white", "select-none"}));
  EXPECT_FALSE(graph->state().projected);
}

TEST_F(GraphTest, ProjectionNeedsAStructure) {
  AlignmentOfColumns({"AA", "AC"});
  FunctionGraph* graph = OpenGraph();
  SetCurrentGraphWindow(window_);
  EXPECT_TRUE(OnFunctionGraphCommand(kMenuGraphProjectSequenceFunctionOntoMolecule));
  EXPECT_TRUE(lines_.empty());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "No sequence has a molecular structure in this MSA");
  EXPECT_EQ(Boxes()[0].caption, "Error");
  graph->ClearMoleculeCommand();  // no structure: nothing
  EXPECT_TRUE(lines_.empty());
  EXPECT_FALSE(OnFunctionGraphCommand(kMenuComputeMolecularDynamicsAlt));
}

TEST_F(GraphTest, ProjectionOptionsDialog) {
  AlignmentOfColumns({"AA"});
  FunctionGraph* graph = OpenGraph();
  int runs = 0;
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
    ++runs;
    EXPECT_EQ(number, kOptionsDialog);
    EXPECT_EQ(win::GetWindowText(dialog), "Projection Options");
    // The enumeration shows "Secondary Structure", the flag is clear.
    EXPECT_EQ(win::ListGetSelection(dialog, 1002), 1);
    EXPECT_EQ(win::ListGetItemText(dialog, 1002, 0), "Atoms");
    EXPECT_EQ(win::IsDlgButtonChecked(dialog, 1003), win::BST_UNCHECKED);
    win::SelectDialogListItem(dialog, 1002, 0);
    win::ClickDialogItem(dialog, 1003);
    win::ClickDialogItem(dialog, runs == 1 ? win::IDOK : win::IDCANCEL);
  });
  win::SendMessage(window_, win::WM_COMMAND, kCtxGraphProjectionOptions, 0);
  EXPECT_FALSE(graph->state().colorSecondary);
  EXPECT_TRUE(graph->state().makeSpheres);
  graph->state().colorSecondary = true;
  graph->state().makeSpheres = false;
  win::SendMessage(window_, win::WM_COMMAND, kCtxGraphProjectionOptions, 0);  // cancelled
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(graph->state().colorSecondary);
  EXPECT_FALSE(graph->state().makeSpheres);
}

// ---- Option sets ----------------------------------------------------------------------------------

TEST_F(GraphTest, OptionSetLayoutAndValues) {
  int32_t method = 7;
  bool flag = true;
  OptionSet options("Alignment Options");
  OptionItemEnum* e = options.AddEnum("algorithm:", &method);
  e->AddChoice("UPGMA", 0);
  e->AddChoice("Neighbor Joining", 1);
  EXPECT_EQ(e->IndexOfValue(1), 1);
  EXPECT_EQ(e->IndexOfValue(7), -1);
  options.AddBool("Use active sequences", &flag);
  win::DialogTemplate t = options.BuildDialogTemplate();
  EXPECT_EQ(options.laidOutHeight, 20 + 2 * 28 + 5);
  EXPECT_EQ(options.ClientHeight(), 131);
  EXPECT_EQ(t.number, kOptionsDialog);
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
    // No choice matches 7: none is selected, and OK keeps the value.
    EXPECT_EQ(win::ListGetSelection(dialog, e->control), -1);
    EXPECT_EQ(win::IsDlgButtonChecked(dialog, 1003), win::BST_CHECKED);
    win::ClickDialogItem(dialog, 1003);  // unchecked
    win::ClickDialogItem(dialog, win::IDOK);
  });
  EXPECT_TRUE(options.ShowModal());
  EXPECT_EQ(method, 7);
  EXPECT_FALSE(flag);
  // Cancel after a change puts the values saved at construction back.
  OptionSet again("Again");
  again.AddBool("flag", &flag);
  flag = true;
  OptionSet third("Third");
  bool other = true;
  third.AddBool("flag", &other);
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
    win::ClickDialogItem(dialog, 1001);
    win::CloseDialogWindow(dialog);
  });
  EXPECT_FALSE(third.ShowModal());
  EXPECT_TRUE(other);
}

TEST_F(GraphTest, DataSourceItemChoosesAndLetsGo) {
  AlignmentOfColumns({"AA"});
  AddMsa("second", {});
  DataSourceBase* bound = nullptr;
  OptionSet options("Alignment Options");
  OptionItemDataSource* item = options.AddDataSource("Data Source", &bound, kSourceCurrentMsa);
  std::vector<DataSourceBase*> chosen;
  int round = 0;
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
    if (number == kOptionsDialog) {
      EXPECT_EQ(win::GetDlgItemText(dialog, item->control), "NULL");
      win::ClickDialogItem(dialog, item->control);  // chooses "MSA: m0"
      chosen.push_back(bound);
      win::ClickDialogItem(dialog, item->control);  // chooses again: the first goes
      chosen.push_back(bound);
      EXPECT_EQ(win::GetDlgItemText(dialog, item->control), "MSA: second");
      win::ClickDialogItem(dialog, win::IDOK);
      return;
    }
    EXPECT_EQ(number, kSelectDataSourceDialog);
    win::SelectDialogListItem(dialog, kChoiceList, round++ == 0 ? 1 : 2);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  EXPECT_TRUE(options.ShowModal());
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_FALSE(IsLiveDataSource(chosen[0]));
  EXPECT_EQ(bound, chosen[1]);
  EXPECT_EQ(bound->GetName(), "MSA: second");
}

// ---- Choosers -------------------------------------------------------------------------------------

TEST_F(GraphTest, ChoiceListsByKind) {
  Sequence* s = AddSequence("a", "MK");
  MSA* first = AddMsa("one", {{s, "MK"}});
  AddMsa("two", {{s, "MK"}});
  AddTree("(a:1,b:1);")->label = "t";
  auto texts = [](int kind, DataSource_AlignedSet* object = nullptr) {
    DataSourceChoiceList list;
    BuildDataSourceChoices(&list, kind, object);
    std::vector<std::string> out;
    for (const auto& c : list.choices) out.push_back(c.text);
    return out;
  };
  EXPECT_EQ(texts(3), (std::vector<std::string>{"All Sequences", "Current MSA", "MSA: one", "MSA: two",
                                                "Current PhyloTree", "PhyloTree: t"}));
  EXPECT_EQ(texts(7), (std::vector<std::string>{"Current MSA", "MSA: one", "MSA: two", "Current PhyloTree",
                                                "PhyloTree: t"}));
  EXPECT_EQ(texts(23), (std::vector<std::string>{"Current PhyloTree", "PhyloTree: t"}));
  // Properties: an attribute with a value per column is offered.
  first->Set("weights", 0, "1");
  first->Set("weights", 1, "2");
  first->Set("short", 0, "1");
  DataSource_AlignedSet_MSA set(first, 0);
  EXPECT_EQ(texts(8, &set), (std::vector<std::string>{"Simple Matching", "Kabat-Wu Index", "Consistency",
                                                      "MSA Property: weights"}));
  // "seqs" lists the rows: offered only while there are as many rows as columns.
  first->width = 3;
  EXPECT_EQ(texts(8, &set).size(), 3u);
  // Empty lists leave their "Current" entries out; listeners may add theirs.
  MsaList().Clear();
  TreeList().Clear();
  struct Adding : DataSourceBase {
    void OnSourceNotify(int32_t code, intptr_t arg) override {
      if (code == kCodeChoicesFilling)
        reinterpret_cast<DataSourceChoiceList*>(arg)->Add("Subtree Of x", [](uint32_t) { return nullptr; });
    }
  };
  new Adding;
  EXPECT_EQ(texts(3), (std::vector<std::string>{"All Sequences", "Subtree Of x"}));
}

TEST_F(GraphTest, ChooserDialogMakesAndNamesTheSource) {
  AlignmentOfColumns({"AA"});
  int step = 0;
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
    EXPECT_EQ(number, kSelectDataSourceDialog);
    EXPECT_EQ(win::IsDlgButtonChecked(dialog, kActiveOnlyCheck), win::BST_CHECKED);
    if (step == 0) win::SelectDialogListItem(dialog, kChoiceList, 1);  // "Kabat-Wu Index"
    if (step == 2) win::ClickDialogItem(dialog, win::IDCANCEL);
    else win::ClickDialogItem(dialog, win::IDOK);
    step += 1;
  });
  DataSourceBase* made = ChooseDataSource(8, nullptr);
  ASSERT_NE(dynamic_cast<DataSource_SeqFunction_KWIndex*>(made), nullptr);
  EXPECT_EQ(made->GetName(), "Kabat-Wu Index");
  EXPECT_EQ(made->refCount(), 0);
  EXPECT_EQ(ChooseDataSource(8, nullptr), nullptr);  // OK without a selection
  EXPECT_EQ(ChooseDataSource(8, nullptr), nullptr);  // Cancel
  // The default function of a new graph keeps its plain name.
  DataSourceBase* plain = CreateDataSource(kSourceDefaultFunction);
  EXPECT_EQ(plain->GetName(), "DataSource");
  EXPECT_EQ(CreateDataSource(5), nullptr);
  EXPECT_EQ(CreateDataSource(kSourceAllSequences)->GetName(), "All Sequences");
}

TEST_F(GraphTest, ProfileChooserNeedsBothLists) {
  AlignmentOfColumns({"AA"});
  int step = 0;
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
    EXPECT_EQ(number, kSelectProfileSourcesDialog);
    win::SelectDialogListItem(dialog, kChoiceList, 0);
    if (step++ == 1) win::SelectDialogListItem(dialog, kSecondChoiceList, 1);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  auto none = ChooseProfileSources(7, nullptr);
  EXPECT_EQ(none.first, nullptr);
  EXPECT_EQ(none.second, nullptr);
  auto both = ChooseProfileSources(7, nullptr);
  ASSERT_NE(both.first, nullptr);
  EXPECT_EQ(both.first->GetName(), "Current MSA");
  EXPECT_EQ(both.second->GetName(), "MSA: m0");
}

TEST_F(GraphTest, GraphCommandsChangeSetAndFunction) {
  AlignmentOfColumns({"AA", "AC"});
  MSA* other = AlignmentOfColumns({"AAA", "CCC", "DDD"});
  Workspace().currentMsa = MsaList().At(0);
  FunctionGraph* graph = OpenGraph();
  SetCurrentGraphWindow(window_);
  DataSource_SeqFunction* before = graph->function();
  DataSource_AlignedSet* set = before->Source();
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
    int count = win::ListGetCount(dialog, kChoiceList);
    for (int i = 0; i < count; ++i) {
      std::string text = win::ListGetItemText(dialog, kChoiceList, i);
      if (text == "Consistency" || text == "MSA: " + other->label) win::SelectDialogListItem(dialog, kChoiceList, i);
    }
    win::ClickDialogItem(dialog, win::IDOK);
  });
  // Another function over the same set.
  EXPECT_TRUE(OnFunctionGraphCommand(kMenuGraphSequenceFunction));
  EXPECT_NE(dynamic_cast<DataSource_SeqFunction_Consistency*>(graph->function()), nullptr);
  EXPECT_FALSE(IsLiveDataSource(before));
  EXPECT_EQ(graph->function()->Source(), set);
  EXPECT_EQ(set->refCount(), 1);
  EXPECT_EQ(graph->function()->ListenerWindow(), window_);
  // Another set for the function.
  EXPECT_TRUE(OnFunctionGraphCommand(kMenuGraphDataSource));
  EXPECT_EQ(win::GetWindowText(window_), "Graph: MSA: " + other->label);
  EXPECT_EQ(graph->state().runs.size(), 1u);
  EXPECT_EQ(graph->state().runs[0].count, 3);
  // Without values, the frame menu's command refuses.
  MsaList().Clear();
  graph->function()->Recompute();
  EXPECT_TRUE(OnFunctionGraphCommand(kMenuGraphSequenceFunction));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "No function values avalable");
  EXPECT_EQ(Boxes()[0].caption, "Warning");
}

}  // namespace
