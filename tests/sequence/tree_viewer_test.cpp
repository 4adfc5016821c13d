// The tree viewer: node views and their measures, the rectangular and radial
// layouts with their hit tests (tables over small trees), clicks, keys, the
// wheel and the toggles; the selection's services: activation, expansion,
// the subtree that follows the selection, branch differences on the
// structure and the Newick export of the shown subtree.
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/dialogs.h"
#include "platform/win/file_dialog.h"
#include "platform/win/input_state.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "sequence/data_source_choosers.h"
#include "sequence/docking.h"
#include "sequence/sequence_viewer.h"
#include "sequence/tree_viewer.h"
#include "sequence/workspace_services.h"
#include "sequence/workspace_windows.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
namespace win = platform::win;
namespace gdi = platform::gdi;
using seqtest::FindNode;
using seqtest::WorkspaceTest;

class TreeTest : public WorkspaceTest {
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
    ResetSequenceViewers();
    FreeAllDataSources();
    win::ClearDialogTemplates();
    WorkspaceTest::TearDown();
  }

  // A viewer of the current tree, current itself, with empty labels so that
  // the layout does not depend on the font.
  TreeViewState* OpenViewer(PhyloTree* tree, int width = 300, int height = 200) {
    Workspace().currentTree = tree;
    win::WindowDesc desc;
    desc.className = kChildWindowClass;
    desc.rect = {0, 0, width, height};
    desc.proc = TreeViewerWndProc;
    window_ = win::CreateAppWindow(desc);
    AddBroadcastWindow(window_);
    SetCurrentChildWindow(window_);
    TreeViewState* state = TreeStateOfWindow(window_);
    state->labelTemplate = "";
    client_ = gdi::Rect{0, 0, width, height};
    return state;
  }
  void Draw(TreeViewState* state) {
    dc_ = gdi::CreateImageDc(client_.right, client_.bottom);
    DrawTreeView(*state, *dc_, client_);
  }
  TreeNodeView* View(TreeViewState* state, PhyloTree* tree, const std::string& name) {
    return ViewOf(*state, state->source->NodeSourceFor(name.empty() ? tree->root : FindNode(tree, name)));
  }
  std::string NameOf(const TreeNodeView* view) const {
    if (view == nullptr) return "none";
    return view->node->Parent() == nullptr ? "root" : view->node->node->name;
  }
  void Click(TreeViewState* state, int x, int y) {
    OnTreeButtonDown(*state, x, y);
    OnTreeButtonUp(*state, x, y);
  }

  std::vector<std::string> lines_;
  win::WindowHandle window_ = 0;
  gdi::Rect client_;
  gdi::DcHandle dc_;
};

// ---- Measures -----------------------------------------------------------------------------------

TEST_F(TreeTest, MeasuresOfNodeViews) {
  PhyloTree* tree = AddTree("((A:1,B:2):0.5,C:-1);");
  TreeViewState* state = OpenViewer(tree);
  ASSERT_TRUE(state->ready);
  EXPECT_FLOAT_EQ(state->minBranchLength, -1);
  EXPECT_FLOAT_EQ(state->maxBranchLength, 2);
  TreeNodeView* root = RootView(*state);
  TreeNodeView* inner = ViewOf(*state, root->node->ChildAt(0));
  // Negative lengths are shifted by the smallest, so no branch runs backwards.
  state->branchScale = 10;
  EXPECT_FLOAT_EQ(BranchPixels(*state, View(state, tree, "C")), 0);
  EXPECT_FLOAT_EQ(BranchPixels(*state, View(state, tree, "B")), 30);
  EXPECT_FLOAT_EQ(BranchPixels(*state, root), 0);
  EXPECT_FLOAT_EQ(BranchPixels(*state, nullptr), 15);
  EXPECT_FLOAT_EQ(MaxDepth(*state, root), 15 + 30);
  EXPECT_EQ(VisibleNodeCount(*state, root), 5);
  EXPECT_EQ(VisibleLeafCount(*state, root), 3);
  // Uniform branches: one unit each.
  state->uniformBranchLength = true;
  EXPECT_FLOAT_EQ(MaxDepth(*state, root), 20);
  state->uniformBranchLength = false;
  // A collapsed node is one row and has no depth.
  inner->flags &= ~kNodeExpanded;
  EXPECT_EQ(VisibleNodeCount(*state, root), 3);
  EXPECT_EQ(VisibleLeafCount(*state, root), 2);
  EXPECT_FLOAT_EQ(MaxDepth(*state, inner), 0);
  // Selection reaches down the subtree.
  inner->flags |= kNodeSelected;
  EXPECT_TRUE(IsSelectedOrUnder(*state, View(state, tree, "A")));
  EXPECT_FALSE(IsSelectedOrUnder(*state, View(state, tree, "C")));
  // A rebuild makes the leaves' views anew; inner nodes keep theirs.
  View(state, tree, "C")->flags |= kNodeSelected;
  RebuildNodeViews(*state);
  EXPECT_FALSE(View(state, tree, "C")->Selected());
  EXPECT_TRUE(ViewOf(*state, root->node->ChildAt(0))->Selected());
  EXPECT_FALSE(ViewOf(*state, root->node->ChildAt(0))->Expanded());
}

// ---- Rectangular layout -------------------------------------------------------------------------

TEST_F(TreeTest, RectangularLayoutPlacesNodesAndHitTests) {
  PhyloTree* tree = AddTree("(A:2,B:4);");
  TreeViewState* state = OpenViewer(tree);
  Draw(state);
  // The area starts at 7 (half a marker); the deepest leaf reaches alignX.
  EXPECT_EQ(state->alignX, 280);
  EXPECT_FLOAT_EQ(state->branchScale, 70);
  struct Place {
    const char* name;
    int x, y;
  } places[] = {{"", 7, 99}, {"B", 287, 33}, {"A", 147, 165}};
  for (const Place& p : places) {
    TreeNodeView* v = View(state, tree, p.name);
    EXPECT_EQ(v->x, p.x) << p.name;
    EXPECT_EQ(v->y, p.y) << p.name;
  }
  struct Hit {
    int x, y;
    const char* slot;  // the slot test: node name, or "branch:" and the child
    const char* node;  // the marker test
  } hits[] = {
      {290, 33, "B", "B"},          {200, 33, "branch:B", "none"}, {200, 165, "A", "none"},
      {150, 165, "A", "A"},         {100, 165, "branch:A", "none"}, {7, 99, "root", "root"},
      {100, 99, "root", "none"},    {100, 120, "none", "none"},   {310, 99, "none", "none"},
  };
  for (const Hit& h : hits) {
    SlotHit slot = HitTestSlot(*state, RootView(*state), h.x, h.y);
    std::string got = slot.view ? (slot.branch ? "branch:" : "") + NameOf(slot.view) : "none";
    EXPECT_EQ(got, h.slot) << h.x << "," << h.y;
    EXPECT_EQ(NameOf(HitTestNode(*state, RootView(*state), h.x, h.y)), h.node) << h.x << "," << h.y;
  }
  // What it painted: the markers in their brushes.
  EXPECT_EQ(gdi::GetPixel(*dc_, 294, 33), gdi::Rgb(100, 100, 255));  // leaf B
  EXPECT_EQ(gdi::GetPixel(*dc_, 7, 99), gdi::Rgb(255, 100, 0));      // the expanded root
  EXPECT_EQ(gdi::GetPixel(*dc_, 200, 33), gdi::Rgb(0, 0, 0));        // B's branch
  EXPECT_EQ(gdi::GetPixel(*dc_, 200, 120), gdi::Rgb(255, 255, 255));
}

TEST_F(TreeTest, LoneRootAndCollapsedNodes) {
  PhyloTree* lone = AddTree("(A:0,B:0);");
  TreeViewState* state = OpenViewer(lone);
  Draw(state);
  // No depth: every node stays at the root's x.
  EXPECT_EQ(View(state, lone, "A")->x, View(state, lone, "")->x);
  EXPECT_EQ(gdi::GetPixel(*dc_, View(state, lone, "")->x, View(state, lone, "")->y), gdi::Rgb(255, 100, 0));
  // Collapsing the inner node hides its subtree: one row, a yellow ellipse.
  PhyloTree* tree = AddTree("((A:1,B:1):1,C:1);");
  Workspace().currentTree = tree;
  NotifyDataSourcesNow(kCodeCurrentTreeChanged, 0);
  TreeNodeView* inner = ViewOf(*state, RootView(*state)->node->ChildAt(0));
  ASSERT_NE(inner, nullptr);
  Draw(state);
  // A double click on the inner node collapses it (its selection stays as before the clicks).
  OnTreeDoubleClick(*state, inner->x, inner->y);
  EXPECT_FALSE(inner->Expanded());
  EXPECT_TRUE(inner->Selected());
  inner->flags &= ~kNodeSelected;
  Draw(state);
  EXPECT_EQ(VisibleNodeCount(*state, RootView(*state)), 3);
  EXPECT_EQ(gdi::GetPixel(*dc_, inner->x + 7, inner->y), gdi::Rgb(255, 255, 100));
  // A double click on a leaf does nothing.
  TreeNodeView* c = View(state, tree, "C");
  OnTreeDoubleClick(*state, c->x + 3, c->y);
  EXPECT_TRUE(c->Expanded());
  EXPECT_FALSE(c->Selected());
}

TEST_F(TreeTest, AlignedLeavesEndTogether) {
  PhyloTree* tree = AddTree("((A:1,B:3):1,C:1);");
  TreeViewState* state = OpenViewer(tree);
  state->alignLeaves = true;
  Draw(state);
  EXPECT_EQ(View(state, tree, "A")->x, state->alignX);
  EXPECT_EQ(View(state, tree, "B")->x, state->alignX);
  EXPECT_EQ(View(state, tree, "C")->x, state->alignX);
  // Uniform branches make a cladogram whose deepest leaf reaches alignX.
  state->alignLeaves = false;
  state->uniformBranchLength = true;
  Draw(state);
  EXPECT_EQ(View(state, tree, "B")->x, 7 + state->alignX);
  EXPECT_EQ(View(state, tree, "C")->x, 7 + state->alignX / 2);
}

// ---- Radial layout -------------------------------------------------------------------------------

TEST_F(TreeTest, RadialLayoutPlacesNodesAroundTheCentre) {
  PhyloTree* tree = AddTree("(A:1,B:1);");
  TreeViewState* state = OpenViewer(tree);
  state->freeGraph = true;
  Draw(state);
  struct Place {
    const char* name;
    int left, top;
  } places[] = {{"", 146, 93}, {"A", 146, 183}, {"B", 146, 3}};
  for (const Place& p : places) {
    TreeNodeView* v = View(state, tree, p.name);
    EXPECT_EQ(v->box.left, p.left) << p.name;
    EXPECT_EQ(v->box.top, p.top) << p.name;
    EXPECT_EQ(v->box.right - v->box.left, 14) << p.name;
  }
  struct Hit {
    int x, y;
    const char* slot;
    const char* node;
  } hits[] = {{153, 190, "A", "A"}, {135, 190, "A", "none"}, {153, 100, "root", "root"}, {50, 50, "none", "none"}};
  for (const Hit& h : hits) {
    SlotHit slot = HitTestSlot(*state, RootView(*state), h.x, h.y);
    EXPECT_EQ(slot.view ? NameOf(slot.view) : "none", h.slot) << h.x << "," << h.y;
    EXPECT_FALSE(slot.branch);
    EXPECT_EQ(NameOf(HitTestNode(*state, RootView(*state), h.x, h.y)), h.node) << h.x << "," << h.y;
  }
  EXPECT_EQ(gdi::GetPixel(*dc_, 153, 190), gdi::Rgb(100, 100, 255));
  EXPECT_EQ(gdi::GetPixel(*dc_, 153, 150), gdi::Rgb(0, 0, 0));  // the branch to A
}

// ---- Clicks, keys, wheel and toggles --------------------------------------------------------------

TEST_F(TreeTest, ClicksSelectNodesAndMarkBranches) {
  PhyloTree* tree = AddTree("(A:2,B:4);");
  TreeViewState* state = OpenViewer(tree);
  auto* follower = static_cast<DataSource_PhyloTree_Subtree*>(CreateSelectedSubtreeSource(state, 0));
  follower->AddRef(1);
  EXPECT_EQ(follower->root, nullptr);  // nothing selected yet
  Draw(state);
  // A press and release on A's marker selects it and tells the follower.
  Click(state, 150, 165);
  EXPECT_TRUE(View(state, tree, "A")->Selected());
  EXPECT_EQ(follower->root, FindNode(tree, "A"));
  // A press on one node and a release on another is no click.
  OnTreeButtonDown(*state, 7, 99);
  OnTreeButtonUp(*state, 290, 33);
  EXPECT_FALSE(View(state, tree, "B")->Selected());
  EXPECT_FALSE(View(state, tree, "")->Selected());
  // A click on B's branch marks it.
  Click(state, 200, 33);
  EXPECT_TRUE(View(state, tree, "B")->Marked());
  // A click on the root first brings the marks up to date (a branch is
  // marked where the selection stops), then selects it.
  Click(state, 7, 99);
  EXPECT_TRUE(View(state, tree, "")->Selected());
  EXPECT_TRUE(View(state, tree, "A")->Marked());
  EXPECT_FALSE(View(state, tree, "B")->Marked());
  // The copy stays where it was made.
  DataSourceBase* copy = CreateSelectedSubtreeSource(state, kChoiceCopyOf);
  EXPECT_EQ(dynamic_cast<DataSource_PhyloTree_SelectedSubtree*>(copy), nullptr);
  follower->Release();
}

TEST_F(TreeTest, KeysWheelAndToggles) {
  PhyloTree* tree = AddTree("(A:2,B:4);");
  TreeViewState* state = OpenViewer(tree);
  struct Key {
    int key;
    int TreeViewState::*field;
    int change;
  } keys[] = {{win::VK_PRIOR, &TreeViewState::verticalMargin, -5}, {win::VK_NEXT, &TreeViewState::verticalMargin, 5},
              {win::VK_END, &TreeViewState::rightMargin, 5},       {win::VK_HOME, &TreeViewState::rightMargin, -5},
              {win::VK_LEFT, &TreeViewState::offsetX, -5},         {win::VK_RIGHT, &TreeViewState::offsetX, 5},
              {win::VK_UP, &TreeViewState::offsetY, 5},            {win::VK_DOWN, &TreeViewState::offsetY, -5}};
  for (const Key& k : keys) {
    int before = state->*k.field;
    win::SendMessage(window_, win::WM_KEYDOWN, static_cast<win::WParam>(k.key), 0);
    EXPECT_EQ(state->*k.field, before + k.change) << k.key;
  }
  // The wheel grows the markers and the font; a step that would reach 0 is not taken.
  win::SendMessage(window_, win::WM_MOUSEWHEEL, static_cast<win::WParam>(static_cast<uint16_t>(240)) << 16, 0);
  EXPECT_EQ(state->leafSpacing, 17);
  EXPECT_EQ(state->fontHeight, 18);
  state->leafSpacing = 1;
  win::SendMessage(window_, win::WM_MOUSEWHEEL, static_cast<win::WParam>(static_cast<uint16_t>(-120)) << 16, 0);
  EXPECT_EQ(state->leafSpacing, 1);
  EXPECT_EQ(state->fontHeight, 17);
  // Toggles, from the frame menu and from the context menu.
  OnTreeViewerCommand(kMenuTreeToggleFreeGraph);
  win::SendMessage(window_, win::WM_COMMAND, kCtxTreeToggleSquareEdges, 0);
  OnTreeViewerCommand(kMenuTreeToggleAlignLeaves);
  OnTreeViewerCommand(kMenuTreeToggleSpreadAdjustment);
  OnTreeViewerCommand(kMenuTreeToggleUniformBranchLength);
  EXPECT_TRUE(state->freeGraph);
  EXPECT_FALSE(state->squareEdges);
  EXPECT_TRUE(state->alignLeaves);
  EXPECT_FALSE(state->spreadAdjustment);
  EXPECT_TRUE(state->uniformBranchLength);
  // Escape restores the first view, but not the switches.
  win::SendMessage(window_, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
  EXPECT_EQ(state->offsetX, 0);
  EXPECT_EQ(state->offsetY, 0);
  EXPECT_EQ(state->verticalMargin, 0);
  EXPECT_EQ(state->rightMargin, 0);
  EXPECT_EQ(state->fontHeight, 16);
  EXPECT_TRUE(state->freeGraph);
  EXPECT_EQ(win::GetWindowText(window_), "Tree: Current PhyloTree");
}

TEST_F(TreeTest, ActivationSaysWhenTheFrameMenuIsMissing) {
  PhyloTree* tree = AddTree("(A:2,B:4);");
  OpenViewer(tree);
  win::WindowHandle other = win::CreateAppWindow(win::WindowDesc{});
  // Focus makes the viewer current only when it is not; a click always does.
  struct Case {
    bool menuRegistered;
    bool current;  // the viewer is current before the message
    uint32_t message;
    size_t boxes;
  } cases[] = {{false, false, win::WM_SETFOCUS, 1}, {false, true, win::WM_SETFOCUS, 0},
               {false, true, win::WM_MOUSEACTIVATE, 1}, {true, false, win::WM_SETFOCUS, 0},
               {true, true, win::WM_MOUSEACTIVATE, 0}};
  for (const Case& c : cases) {
    win::ResetMenus();
    if (c.menuRegistered) RegisterTreeViewers();
    SetCurrentChildWindow(c.current ? window_ : other);
    win::ResetMessageBoxes();
    win::SendMessage(window_, c.message, 0, 0);
    ASSERT_EQ(Boxes().size(), c.boxes) << c.message << " menu " << c.menuRegistered;
    if (c.boxes > 0) {
      EXPECT_EQ(Boxes()[0].text, "no menu");
      EXPECT_EQ(Boxes()[0].caption, "");
      EXPECT_EQ(Boxes()[0].owner, 0u);
    }
    EXPECT_EQ(CurrentChildWindow(), window_);
  }
  win::ResetMenus();
}

TEST_F(TreeTest, NodeLabelAndSortByWeightsCommands) {
  RegisterEnterTextDialog();
  TreeViewState* state = OpenViewer(AddTree("(A:2,B:4);"));
  // Node Label: an answer replaces the template (up to 99 characters).
  struct Label {
    const char* typed;  // null: Cancel
    std::string templateAfter;
  } labels[] = {{"$name$", "$name$"}, {nullptr, "$name$"}, {"", ""}, {nullptr, ""}};
  state->labelTemplate = "old";
  for (const Label& l : labels) {
    std::string shown;
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
      shown = win::GetWindowText(dialog) + "|" + win::GetDlgItemText(dialog, kEnterTextPrompt) + "|" +
              win::GetDlgItemText(dialog, kEnterTextField);
      if (l.typed) win::SetDlgItemText(dialog, kEnterTextField, l.typed);
      win::SendMessage(dialog, win::WM_COMMAND, l.typed ? win::IDOK : win::IDCANCEL, 0);
    });
    std::string before = state->labelTemplate;
    OnTreeViewerCommand(kMenuTreeNodeLabel);
    EXPECT_EQ(shown, "Node label|Enter the node label:|" + before);
    EXPECT_EQ(state->labelTemplate, l.templateAfter) << (l.typed ? l.typed : "cancel");
  }
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
    win::SetDlgItemText(dialog, kEnterTextField, std::string(150, 'x'));
    win::SendMessage(dialog, win::WM_COMMAND, win::IDOK, 0);
  });
  win::SendMessage(window_, win::WM_COMMAND, kCtxTreeNodeLabel, 0);
  EXPECT_EQ(state->labelTemplate, std::string(99, 'x'));
  // Sort By Weights sorts nothing yet and says so, each menu in its own words.
  struct Sort {
    bool frameMenu;
    const char* caption;
    const char* textStart;
  } sorts[] = {{true, "Error", "Not Yet Implemented"}, {false, "TODO!", "TODO: In PhyloTreeViewer on line "}};
  for (const Sort& c : sorts) {
    win::ResetMessageBoxes();
    if (c.frameMenu) OnTreeViewerCommand(kMenuTreeSortByWeights);
    else win::SendMessage(window_, win::WM_COMMAND, kCtxTreeSortByWeights, 0);
    ASSERT_EQ(Boxes().size(), 1u) << c.caption;
    EXPECT_EQ(Boxes()[0].caption, c.caption);
    EXPECT_EQ(Boxes()[0].text.rfind(c.textStart, 0), 0u) << Boxes()[0].text;
  }
}

TEST_F(TreeTest, MouseOverTheViewerShowsTheArrow) {
  OpenViewer(AddTree("(A:2,B:4);"));
  for (uint32_t message : {win::WM_MOUSEMOVE, win::WM_MOUSELEAVE}) {
    win::SetCursor(win::IDC_WAIT);
    win::SendMessage(window_, message, 0, 0);
    EXPECT_EQ(win::GetCursor(), win::IDC_ARROW) << message;
  }
}

// ---- Selection services ------------------------------------------------------------------------------

TEST_F(TreeTest, ActivationAndExpansionFollowTheSelection) {
  Sequence* a = AddSequence("A", "AC");
  Sequence* b = AddSequence("B", "AC");
  Sequence* c = AddSequence("C", "AC");
  MSA* msa = AddMsa("m", {{a, "AC"}, {b, "AC"}, {c, "AC"}});
  PhyloTree* tree = AddTree("((A:1,B:1):1,C:1);", msa);
  TreeViewState* state = OpenViewer(tree);
  Draw(state);
  // Nothing selected: every sequence inactive.
  OnTreeViewerCommand(kMenuTreeActivateOnlySelectedLeaves);
  EXPECT_FALSE(a->active || b->active || c->active);
  // The inner node selected: the leaves under it.
  TreeNodeView* inner = ViewOf(*state, RootView(*state)->node->ChildAt(0));
  inner->flags |= kNodeSelected;
  OnTreeViewerCommand(kMenuTreeActivateOnlySelectedLeaves);
  EXPECT_TRUE(a->active);
  EXPECT_TRUE(b->active);
  EXPECT_FALSE(c->active);
  // Expand only active: the inner node stays open; with A and B inactive it closes.
  OnTreeViewerCommand(kMenuTreeExpandOnlyActive);
  EXPECT_TRUE(inner->Expanded());
  a->active = b->active = false;
  c->active = true;
  OnTreeViewerCommand(kMenuTreeExpandOnlyActive);
  EXPECT_FALSE(inner->Expanded());
  EXPECT_TRUE(RootView(*state)->Expanded());
}

TEST_F(TreeTest, BranchDifferencesSelectDifferingResiduesOfTheLinkedRow) {
  Sequence* a = AddSequence("A", "ACD");
  Sequence* b = AddSequence("B", "AGE");
  Sequence* l = AddSequence("L", "ACGD");
  MSA* msa = AddMsa("m", {{a, "AC-D"}, {b, "AG-E"}, {l, "ACGD"}});
  PhyloTree* tree = AddTree("((A:1,B:1):1,L:1);", msa);
  // The inner node carries an ancestral row equal to B's.
  PhyloNode* inner = tree->root->firstChild;
  auto* ancestral = new MSAString;
  ancestral->SetResidues("AG-E");
  ancestral->baseMsa = msa;
  msa->rows.push_back(ancestral);
  inner->row = ancestral;
  TreeViewState* state = OpenViewer(tree);
  Draw(state);
  // No linked leaf: refused.
  OnTreeViewerCommand(kMenuTreeShowBranchDifferences);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "No tree node has an associated structure");
  l->structureLink = std::make_unique<StructureLink>();
  View(state, tree, "A")->flags |= kNodeMarked;
  BranchColorIndex() = 1;
  OnTreeViewerCommand(kMenuTreeShowBranchDifferences);
  std::vector<std::string> expected = {"select-none", "select-residue 2 1", "select-residue 4 1",
                                       "menu-display-unhide-selection", "color-selection blue"};
  EXPECT_EQ(lines_, expected);
  EXPECT_EQ(BranchColorIndex(), 2);
  // The root's branch has no row above it: refused, and the colour moves on; eleven wrap to 1.
  lines_.clear();
  View(state, tree, "L")->flags |= kNodeMarked;
  inner->row = nullptr;
  BranchColorIndex() = 11;
  OnTreeViewerCommand(kMenuTreeShowBranchDifferences);
  EXPECT_EQ(Boxes().back().text, "No sequence/inner sequence for given branch");
  EXPECT_EQ(BranchColorIndex(), 2);
}

TEST_F(TreeTest, NewickExportOfTheShownSubtree) {
  PhyloTree* tree = AddTree("(A:0.1,B:0.25);");
  TreeViewState* state = OpenViewer(tree);
  EXPECT_EQ(ShownSubtreeNewick(*state->source), "(\n\tA:0.1, \n\tB:0.25\n);");
  // A subtree starts at depth 0 and names that need it are quoted.
  PhyloTree* deeper = AddTree("((A:1,'x y':2):0.5,C:1);");
  DataSource_PhyloTree_Subtree sub;
  sub.SetRoot(deeper->root->firstChild);
  EXPECT_EQ(ShownSubtreeNewick(sub), "(\n\tA:1, \n\t'x y':2\n);");
  // Through the context menu into a file.
  std::string path = Path("shown.dnd");
  win::DefaultFileDialogPresenter().QueuePath(path);
  win::SendMessage(window_, win::WM_COMMAND, kCtxTreeExport, 0);
  win::ResetFileDialogs();
  EXPECT_EQ(seqtest::ReadFile(path), "(\n\tA:0.1, \n\tB:0.25\n);");
}

TEST_F(TreeTest, ViewerOffersTheSubtreeOfItsSelection) {
  PhyloTree* tree = AddTree("((A:1,B:1):1,C:1);");
  TreeViewState* state = OpenViewer(tree);
  Draw(state);
  DataSourceChoiceList list;
  BuildDataSourceChoices(&list, 7, nullptr);
  auto it = std::find_if(list.choices.begin(), list.choices.end(),
                         [](const DataSourceChoice& c) { return c.text == "Subtree Of Current PhyloTree"; });
  ASSERT_NE(it, list.choices.end());
  ViewOf(*state, RootView(*state)->node->ChildAt(0))->flags |= kNodeSelected;
  auto* made = static_cast<DataSource_PhyloTree_Subtree*>(it->factory(0));
  EXPECT_EQ(made->root, tree->root->firstChild);
  made->AddRef(1);
  made->Release();
  // Sequence windows are not offered trees' subtrees.
  DataSourceChoiceList forSequences;
  BuildDataSourceChoices(&forSequences, 8, nullptr);
  for (const DataSourceChoice& c : forSequences.choices) EXPECT_NE(c.text.rfind("Subtree Of", 0), 0u);
}

}  // namespace
