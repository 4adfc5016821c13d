// The tree viewer's window, its commands, and the services that reach
// beyond it: the sequences under the selection, the differences along the
// marked branches shown on the structure, the subtree that follows the
// selection, and the export of the shown subtree.
#include <cstdio>
#include <map>
#include <memory>

#include "command/menu_dispatcher.h"
#include "lexory/ids.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/input_state.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "sequence/data_source_choosers.h"
#include "sequence/docking.h"
#include "sequence/newick.h"
#include "sequence/phylo_tree.h"
#include "sequence/sequence_import.h"
#include "sequence/sequences.h"
#include "sequence/structure_projection.h"
#include "sequence/tree_viewer.h"
#include "sequence/window_menus.h"
#include "sequence/workspace_services.h"
#include "sequence/workspace_windows.h"

namespace sequence {

namespace gdi = platform::gdi;
namespace win = platform::win;

namespace {

struct TreeWindows {
  std::map<win::WindowHandle, std::unique_ptr<TreeViewState>> states;
  int branchColor = 1;
};

TreeWindows& Trees() {
  static TreeWindows windows;
  return windows;
}

Sequence* BaseSequenceOf(const DataSource_PhyloNode* node) {
  MSAString* row = node && node->node ? node->node->row : nullptr;
  return row ? row->baseSequence : nullptr;
}

void RepaintTreeWindow(const TreeViewState& state) {
  if (state.window != 0 && win::IsWindow(state.window)) win::InvalidateWindow(state.window);
}

}  // namespace

// ---- Selection, structure links and export ----------------------------------------------------

int& BranchColorIndex() { return Trees().branchColor; }

std::pair<StructureLink*, DataSource_PhyloNode*> FindLinkedNode(const TreeViewState& state) {
  NodeViewCursor cursor;
  for (cursor.StartLeavesFromFirst(state.source); cursor.Valid(); cursor.Advance()) {
    Sequence* s = BaseSequenceOf(cursor.Current());
    if (s && s->structureLink) return {s->structureLink.get(), cursor.Current()};
  }
  return {nullptr, nullptr};
}

namespace {

void CompareBranch(TreeNodeView* view, const MSAString* linkedRow) {
  PhyloNode* node = view->node->node;
  MSAString* lower = node ? node->row : nullptr;
  MSAString* upper = nullptr;
  if (node && node->parent) {
    PhyloNode* parent = node->parent;
    upper = parent->row;
    // An unrooted tree's root has no row of its own: its second child's stands in.
    if (upper == nullptr && parent->isRoot && parent->secondChild) upper = parent->secondChild->row;
  }
  if (lower == nullptr || upper == nullptr) {
    ShowWorkspaceMessage("No sequence/inner sequence for given branch", "Error");
  } else {
    SuspendStructureRedraw();
    SelectNone();
    const std::string& a = lower->residues();
    const std::string& b = upper->residues();
    for (size_t j = 0; j < a.size() && j < b.size(); ++j) {
      if (a[j] == '-' || b[j] == '-' || a[j] == b[j]) continue;
      bool isResidue = false;
      int32_t index = linkedRow->ResidueNumberAt(static_cast<int32_t>(j), &isResidue);
      if (isResidue) SelectResidues(index, 1);
    }
    ColorSelection(BranchColorIndex());
    ResumeStructureRedraw();
  }
  BranchColorIndex() = BranchColorIndex() % 11 + 1;
}

void CompareMarked(TreeViewState& state, TreeNodeView* view, const MSAString* linkedRow) {
  if (view == nullptr) return;
  if (view->Marked()) CompareBranch(view, linkedRow);
  if (view->ShownAsLeaf()) return;
  for (int i = view->node->ChildCount() - 1; i >= 0; --i)
    CompareMarked(state, ViewOf(state, view->node->ChildAt(i)), linkedRow);
}

}  // namespace

void ShowBranchDifferences(TreeViewState& state, TreeNodeView* view) {
  auto [link, linked] = FindLinkedNode(state);
  if (link == nullptr) {
    ShowWorkspaceMessage("No tree node has an associated structure", "Error");
    return;
  }
  CompareMarked(state, view, linked->node->row);
}

void ShowBranchDifferencesFromRoot(TreeViewState& state) { ShowBranchDifferences(state, RootView(state)); }

PhyloNode* FirstSelectedNode(const TreeViewState& state) {
  DataSource_PhyloNode* root = state.source ? state.source->RootNode() : nullptr;
  PhyloNode* found = nullptr;
  if (root == nullptr) return nullptr;
  root->ForEach([&](DataSource_PhyloNode* node) {
    TreeNodeView* view = ViewOf(state, node);
    if (view == nullptr) return false;
    if (view->Selected()) {
      found = node->node;
      return false;
    }
    return true;
  });
  return found;
}

void DataSource_PhyloTree_SelectedSubtree::OnSourceNotify(int32_t code, intptr_t arg) {
  if ((code == kCodeTreeDrawingChanged || code == kCodeNodeSelectionChanged) && followedView != nullptr &&
      arg == reinterpret_cast<intptr_t>(followedView)) {
    SetRoot(FirstSelectedNode(*followedView));
    NotifyChanged();
  }
  DataSource_PhyloTree_Subtree::OnSourceNotify(code, arg);
}

DataSourceBase* CreateSelectedSubtreeSource(const TreeViewState* state, uint32_t flags) {
  PhyloNode* root = state ? FirstSelectedNode(*state) : nullptr;
  if (flags & kChoiceCopyOf) {
    auto* copy = new DataSource_PhyloTree_Subtree;
    copy->SetRoot(root);
    return copy;
  }
  auto* following = new DataSource_PhyloTree_SelectedSubtree;
  following->followedView = state;
  following->SetRoot(root);
  return following;
}

namespace {

int SourceDepth(const DataSource_PhyloNode* node) {
  int depth = 0;
  for (const DataSource_PhyloNode* p = node->Parent(); p != nullptr; p = p->Parent()) ++depth;
  return depth;
}

void WriteShownNode(const DataSource_PhyloNode* node, std::string* out) {
  int depth = SourceDepth(node);
  out->append(static_cast<size_t>(depth), '\t');
  int children = node->ChildCount();
  if (children > 0) {
    *out += "(\n";
    for (int i = 0; i < children; ++i) {
      WriteShownNode(node->ChildAt(i), out);
      if (i + 1 < children) *out += ", ";
      *out += '\n';
    }
    out->append(static_cast<size_t>(depth), '\t');
    *out += ')';
  } else {
    // Names that Newick gives a meaning are quoted, so the file reads back.
    *out += NewickName(node->node ? node->node->name : "");
  }
  if (node->Parent() != nullptr) {
    char length[64];
    std::snprintf(length, sizeof length, ":%g", static_cast<double>(node->node ? node->node->branchLength : 0.0f));
    *out += length;
  }
}

}  // namespace

std::string ShownSubtreeNewick(const DataSource_PhyloTree& source) {
  std::string text;
  if (DataSource_PhyloNode* root = source.RootNode()) WriteShownNode(root, &text);
  return text + ";";
}

void ExportShownSubtree(const TreeViewState& state) {
  if (state.source == nullptr) return;
  std::vector<std::string> paths = ChooseSequenceFile(kFileTree, false, true);
  if (paths.empty()) return;
  WriteUserFile(paths.front(), ShownSubtreeNewick(*state.source));
}

// ---- Commands -----------------------------------------------------------------------------------

namespace {

}  // namespace

// The viewer lets go of its source. A subtree that nobody else holds drops
// its node views now, while its tree still lives: a finished source is freed
// later, perhaps after its tree.
void LetGoOfTreeSource(DataSourceBase* source, platform::win::WindowHandle window) {
  if (source == nullptr || !IsLiveDataSource(source)) return;
  source->ForgetListener(reinterpret_cast<const void*>(static_cast<uintptr_t>(window)));
  if (auto* subtree = dynamic_cast<DataSource_PhyloTree_Subtree*>(source); subtree && source->refCount() <= 1)
    subtree->SetRoot(nullptr);
  source->Release();
}

namespace {

void SetViewerSource(TreeViewState& state, DataSource_PhyloTree* source) {
  ChildControl* control = FindChildControl(state.window);
  LetGoOfTreeSource(control ? control->dataSource : state.source, state.window);
  DetachNodeViews(state);
  state.views.clear();
  state.source = source;
  if (control) control->dataSource = source;
  source->kind = kKindTreeView;
  source->ListenWindow(state.window);
  source->NotifyChanged();
  win::SetWindowText(state.window, "Tree: " + source->GetName());
}

void ActivateOnlySelectedLeaves(TreeViewState& state) {
  for (Sequence* s : SequenceList()) s->active = false;
  if (state.source && state.ready) {
    ForEachView(state, RootView(state), [&](TreeNodeView* view) {
      Sequence* s = BaseSequenceOf(view->node);
      if (s && IsSelectedOrUnder(state, view)) s->active = true;
      return true;
    });
  }
  NotifyDataSourcesNow(kCodeActivityChanged, 0);
}

void ExpandOnlyActive(TreeViewState& state) {
  if (!state.source || !state.ready) return;
  ForEachView(state, RootView(state), [&](TreeNodeView* view) {
    bool found = false;
    view->node->ForEach([&](DataSource_PhyloNode* node) {
      Sequence* s = BaseSequenceOf(node);
      found = s && s->active;
      return !found;
    });
    if (!view->Leaf()) view->flags = found ? view->flags | kNodeExpanded : view->flags & ~kNodeExpanded;
    return found;
  });
  RepaintTreeWindow(state);
}

void NodeLabelCommand(TreeViewState& state) {
  std::optional<std::string> answer = PromptForText("Node label", "Enter the node label:", state.labelTemplate);
  if (!answer) return;
  // The template holds 99 characters; a longer answer is cut there.
  state.labelTemplate = answer->substr(0, 99);
  RepaintTreeWindow(state);
}

}  // namespace

bool RunTreeCommand(TreeViewState& state, int command) {
  auto toggle = [&](bool& flag) {
    flag = !flag;
    RepaintTreeWindow(state);
    return true;
  };
  switch (command) {
    case kMenuTreeToggleFreeGraph:
    case kCtxTreeToggleFreeGraph: return toggle(state.freeGraph);
    case kMenuTreeToggleSquareEdges:
    case kCtxTreeToggleSquareEdges: return toggle(state.squareEdges);
    case kMenuTreeToggleUniformBranchLength:
    case kCtxTreeToggleUniformBranchLength: return toggle(state.uniformBranchLength);
    case kMenuTreeToggleAlignLeaves:
    case kCtxTreeToggleAlignLeaves: return toggle(state.alignLeaves);
    case kMenuTreeToggleSpreadAdjustment:
    case kCtxTreeToggleSpreadAdjustment: return toggle(state.spreadAdjustment);
    case kMenuTreeDataSource:
    case kCtxTreeDataSource: {
      auto* chosen = dynamic_cast<DataSource_PhyloTree*>(ChooseDataSource(kSourceCurrentTree, nullptr));
      if (chosen) SetViewerSource(state, chosen);
      return true;
    }
    case kMenuTreeNodeLabel:
    case kCtxTreeNodeLabel: NodeLabelCommand(state); return true;
    case kMenuTreeActivateOnlySelectedLeaves:
    case kCtxTreeActivateOnlySelectedLeaves: ActivateOnlySelectedLeaves(state); return true;
    case kMenuTreeExpandOnlyActive:
    case kCtxTreeExpandOnlyActive: ExpandOnlyActive(state); return true;
    case kMenuTreeShowBranchDifferences:
    case kCtxTreeShowBranchDifferences: ShowBranchDifferencesFromRoot(state); return true;
    case kCtxTreeExport: ExportShownSubtree(state); return true;
    case kMenuTreeSortByWeights:
    case kCtxTreeSortByWeights:
      // Nothing sorts the tree yet.
      if (state.source && state.ready) {
        if (command == kMenuTreeSortByWeights) ShowWorkspaceMessage("Not Yet Implemented", "Error");
        else ShowTodoBox("PhyloTreeViewer", __LINE__);
        NotifyDataSourcesNow(kCodeTreeDrawingChanged, 0);
      }
      return true;
    case kMenuTreeUnused: return true;
    default: return false;
  }
}

TreeViewState* TreeStateOfWindow(win::WindowHandle window) {
  auto it = Trees().states.find(window);
  return it == Trees().states.end() ? nullptr : it->second.get();
}

void OnTreeViewerCommand(int32_t command) {
  if (CurrentChildWindow() != 0) ActivateChildControl(CurrentChildWindow());
  if (TreeViewState* state = TreeStateOfWindow(CurrentChildWindow())) RunTreeCommand(*state, command);
}

// ---- The window ------------------------------------------------------------------------------------

namespace {

void OnTreeNotify(TreeViewState& state, int32_t code, intptr_t arg) {
  ChildControl* control = FindChildControl(state.window);
  switch (code) {
    case kCodeCurrentTreeChanged:
    case kCodeStructureLinksChanged:
      if (state.source) state.source->OnSourceNotify(kCodeCurrentTreeChanged, 0);
      RebuildNodeViews(state);
      RepaintTreeWindow(state);
      return;
    case kCodeTreeDrawingChanged:
    case kCodeNodeSelectionChanged:
      if (arg == reinterpret_cast<intptr_t>(&state)) RepaintTreeWindow(state);
      return;
    case kCodeDataChanged:
      if (control && control->dataSource) state.source = dynamic_cast<DataSource_PhyloTree*>(control->dataSource);
      RebuildNodeViews(state);
      RepaintTreeWindow(state);
      if (state.source) win::SetWindowText(state.window, "Tree: " + state.source->GetName());
      return;
    case kCodeChoicesFilling: {
      auto* list = reinterpret_cast<DataSourceChoiceList*>(arg);
      if (list == nullptr || (list->kind & ~0x17) != 0 || RootView(state) == nullptr) return;
      char text[200];
      std::snprintf(text, sizeof text, "Subtree Of %s", state.source->GetName().c_str());
      const TreeViewState* followed = &state;
      list->Add(text, [followed](uint32_t flags) { return CreateSelectedSubtreeSource(followed, flags); });
      return;
    }
    case kCodeFinished:
      DetachNodeViews(state);
      state.views.clear();
      state.source = nullptr;
      if (control) control->dataSource = nullptr;
      state.ready = false;
      return;
    default: return;
  }
}

void CreateTreeViewer(win::WindowHandle window) {
  auto& slot = Trees().states[window];
  if (!slot) slot = std::make_unique<TreeViewState>();
  TreeViewState& state = *slot;
  state.window = window;
  ChildControl* control = FindChildControl(window);
  if (control && control->contextMenu == 0) control->contextMenu = win::LoadMenuResource(kTreeViewerContextMenu);
  auto* source = static_cast<DataSource_PhyloTree*>(CreateDataSource(kSourceCurrentTree));
  source->ListenWindow(window);
  source->kind = kKindTreeView;
  state.source = source;
  if (control) control->viewState = &state, control->dataSource = source;
  OnTreeNotify(state, kCodeDataChanged, 0);
  win::SetWindowText(window, "Tree: " + source->GetName());
}

void DestroyTreeViewer(win::WindowHandle window) {
  auto it = Trees().states.find(window);
  if (it == Trees().states.end()) return;
  TreeViewState& state = *it->second;
  // Subtrees that followed this viewer's selection stay where they are.
  for (DataSourceBase* source : DataSourceRegistry())
    if (auto* follower = dynamic_cast<DataSource_PhyloTree_SelectedSubtree*>(source); follower && follower->followedView == &state)
      follower->followedView = nullptr;
  DetachNodeViews(state);
  state.views.clear();
  LetGoOfTreeSource(state.source, window);
  if (ChildControl* control = FindChildControl(window)) {
    control->viewState = nullptr;
    control->dataSource = nullptr;
  }
  Trees().states.erase(it);
}

// The viewer becomes the current window and puts its frame menu into the
// main window; a frame menu that cannot be loaded is said first.
void MakeCurrentTreeViewer(win::WindowHandle window) {
  if (win::MenuHandle probe = win::LoadMenuResource(kTreeViewerFrameMenu)) win::DestroyMenu(probe);
  else win::MessageBox(0, "no menu", "", 0);
  BecomeCurrentChildWindow(window, kTreeViewerFrameMenu);
}

}  // namespace

win::LResult TreeViewerWndProc(win::WindowHandle window, uint32_t message, win::WParam wParam, win::LParam lParam) {
  TreeViewState* state = TreeStateOfWindow(window);
  switch (message) {
    case win::WM_CREATE: CreateTreeViewer(window); return 0;
    case win::WM_DESTROY: DestroyTreeViewer(window); return 0;
    case win::WM_PAINT: {
      gdi::PaintStruct paint;
      if (gdi::Dc* dc = gdi::BeginPaint(window, &paint)) {
        if (state) {
          win::Rect client = win::GetClientRect(window);
          DrawTreeView(*state, *dc, gdi::Rect{client.left, client.top, client.right, client.bottom});
        }
        gdi::EndPaint(window, &paint);
      }
      return 0;
    }
    case win::WM_ERASEBKGND: return 1;
    case win::WM_SETFOCUS:
      if (CurrentChildWindow() != window) MakeCurrentTreeViewer(window);
      return 0;
    case win::WM_MOUSEACTIVATE:
      // A click makes the viewer current again even when it already is.
      SetCurrentChildWindow(0);
      MakeCurrentTreeViewer(window);
      return 0;
    case win::WM_MOUSEMOVE:
    case win::WM_MOUSELEAVE: win::SetCursor(win::IDC_ARROW); return 0;
    case win::WM_LBUTTONDOWN:
      win::SetFocus(window);
      if (state) OnTreeButtonDown(*state, win::SignedLowWord(lParam), win::SignedHighWord(lParam));
      return 0;
    case win::WM_LBUTTONUP:
      win::SetFocus(window);
      if (state) OnTreeButtonUp(*state, win::SignedLowWord(lParam), win::SignedHighWord(lParam));
      return 0;
    case win::WM_LBUTTONDBLCLK:
      if (state) OnTreeDoubleClick(*state, win::SignedLowWord(lParam), win::SignedHighWord(lParam));
      return 0;
    case win::WM_MOUSEWHEEL:
      if (state) OnTreeWheel(*state, static_cast<int16_t>((wParam >> 16) & 0xFFFF));
      return 0;
    case win::WM_RBUTTONUP:
      win::SetFocus(window);
      if (ChildControl* control = FindChildControl(window); control && control->contextMenu != 0) {
        win::Rect at = win::GetWindowRect(window);
        win::TrackPopupMenu(win::GetSubMenu(control->contextMenu, 0), win::TPM_LEFTBUTTON, at.left + win::SignedLowWord(lParam),
                            at.top + win::SignedHighWord(lParam), window);
      }
      return 0;
    case win::WM_KEYDOWN:
      if (state) OnTreeKey(*state, static_cast<int>(wParam));
      return 0;
    case win::WM_COMMAND:
      if (state && RunTreeCommand(*state, static_cast<int>(wParam & 0xFFFF))) return 0;
      break;
    default:
      if (message == kWorkspaceNotifyMessage) {
        if (state) OnTreeNotify(*state, static_cast<int32_t>(wParam & 0xFFFF), static_cast<intptr_t>(lParam));
        return 0;
      }
      break;
  }
  return win::DefWindowProc(window, message, wParam, lParam);
}

void RegisterTreeViewers() {
  win::RegisterMenuResource(kTreeViewerFrameMenu, [] {
    return FrameMenu(
        {{"File(Trees)", Popup({{kMenuProjectExportCurrentTree, "Export..."}, {kMenuTreeDataSource, "Data Source..."}})},
         {"View", Popup({{kMenuTreeToggleFreeGraph, "Toggle Free Graph"},
                         {kMenuTreeToggleSquareEdges, "Toggle Square Edges"},
                         {kMenuTreeToggleUniformBranchLength, "Toggle Uniform Branch Length"},
                         {kMenuTreeToggleAlignLeaves, "Toggle Align Leaves"},
                         {kMenuTreeToggleSpreadAdjustment, "Toggle Spread Adjustment"},
                         {0, ""},
                         {kMenuTreeNodeLabel, "Node Label..."}})},
         {"Operation", Popup({{kMenuTreeSortByWeights, "Sort By Weights"},
                              {kMenuTreeActivateOnlySelectedLeaves, "Activate Only Selected Leaves"},
                              {kMenuTreeExpandOnlyActive, "Expand Only Active"},
                              {kMenuTreeShowBranchDifferences, "Show Branch Differences"}})}});
  });
  win::RegisterMenuResource(kTreeViewerContextMenu, [] {
    return ContextMenu("Tree", {{kCtxTreeExport, "Export Shown Subtree..."},
                                {kCtxTreeDataSource, "Data Source..."},
                                {0, ""},
                                {kCtxTreeToggleFreeGraph, "Toggle Free Graph"},
                                {kCtxTreeToggleSquareEdges, "Toggle Square Edges"},
                                {kCtxTreeToggleUniformBranchLength, "Toggle Uniform Branch Length"},
                                {kCtxTreeToggleAlignLeaves, "Toggle Align Leaves"},
                                {kCtxTreeToggleSpreadAdjustment, "Toggle Spread Adjustment"},
                                {kCtxTreeNodeLabel, "Node Label..."},
                                {0, ""},
                                {kCtxTreeSortByWeights, "Sort By Weights"},
                                {kCtxTreeActivateOnlySelectedLeaves, "Activate Only Selected Leaves"},
                                {kCtxTreeExpandOnlyActive, "Expand Only Active"},
                                {kCtxTreeShowBranchDifferences, "Show Branch Differences"}});
  });
  SetAddWindowProc(kCmdAddTreeViewer, TreeViewerWndProc);
  for (int id = kMenuTreeActivateOnlySelectedLeaves; id <= kMenuTreeToggleFreeGraph; ++id)
    if (id != kMenuProjectExportCurrentTree) SetMenuCommandHandler(id, OnTreeViewerCommand);
}

void ResetTreeViewers() {
  Trees().states.clear();
  Trees().branchColor = 1;
}

}  // namespace sequence
