// The tree viewer: a docked window that draws one phylogenetic tree of the
// workspace, either as a rectangular cladogram or phylogram growing from the
// left or as a radial graph around the window's centre. The user pans,
// zooms, collapses and expands subtrees, selects nodes and marks branches;
// the selection activates sequences and offers the subtree under it to the
// other windows, and the marked branches show their differences on the
// structure.
//
// Layout and drawing are recomputed on every paint over the visible nodes;
// the hit tests use the boxes and positions of the last paint. The logic
// works on a view record and draws into any device context, so that it is
// tested without a display.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/gdi/dc.h"
#include "platform/win/window_types.h"
#include "sequence/sequences.h"
#include "sequence/tree_sources.h"

namespace sequence {

// Menus of the viewer: the frame menu and the context menu with its own ids.
inline constexpr int kTreeViewerFrameMenu = 141;
inline constexpr int kTreeViewerContextMenu = 151;
inline constexpr int kCtxTreeExport = 32869;
inline constexpr int kCtxTreeDataSource = 32859;
inline constexpr int kCtxTreeToggleFreeGraph = 32817;
inline constexpr int kCtxTreeToggleSquareEdges = 32819;
inline constexpr int kCtxTreeToggleUniformBranchLength = 32862;
inline constexpr int kCtxTreeToggleAlignLeaves = 32860;
inline constexpr int kCtxTreeToggleSpreadAdjustment = 32864;
inline constexpr int kCtxTreeNodeLabel = 32867;
inline constexpr int kCtxTreeSortByWeights = 32808;
inline constexpr int kCtxTreeActivateOnlySelectedLeaves = 32810;
inline constexpr int kCtxTreeExpandOnlyActive = 32812;
inline constexpr int kCtxTreeShowBranchDifferences = 32848;
// The kind given to a tree viewer's source.
inline constexpr int32_t kKindTreeView = 7;

// Flags of a node view.
inline constexpr uint32_t kNodeExpanded = 1;
inline constexpr uint32_t kNodeLeaf = 2;
inline constexpr uint32_t kNodeSelected = 4;
inline constexpr uint32_t kNodeMarked = 8;  // the branch from the parent to the node

struct TreeViewState;

struct TreeNodeView {
  DataSource_PhyloNode* node = nullptr;
  TreeViewState* view = nullptr;
  platform::gdi::Rect box;  // the slot (rectangular) or the marker box (radial)
  uint32_t flags = kNodeExpanded;
  int x = 0;
  int y = 0;

  bool Expanded() const { return (flags & kNodeExpanded) != 0; }
  bool Leaf() const { return (flags & kNodeLeaf) != 0; }
  bool Selected() const { return (flags & kNodeSelected) != 0; }
  bool Marked() const { return (flags & kNodeMarked) != 0; }
  // A leaf or a collapsed node: drawn as one row, its subtree hidden.
  bool ShownAsLeaf() const { return Leaf() || !Expanded(); }
};

struct TreeViewState {
  DataSource_PhyloTree* source = nullptr;
  platform::win::WindowHandle window = 0;
  bool ready = false;
  bool freeGraph = false;
  bool squareEdges = true;
  bool uniformBranchLength = false;
  bool alignLeaves = false;
  bool spreadAdjustment = true;
  float minBranchLength = 0;
  float maxBranchLength = 0;
  float branchScale = 40.0f;
  int32_t alignX = 0;
  int32_t leafSpacing = 15;
  std::string labelTemplate = "$label$ : $branchlength$";
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t verticalMargin = 0;
  int32_t rightMargin = 0;
  int32_t fontHeight = 16;
  DataSource_PhyloNode* pressedNode = nullptr;
  // What the last press hit with the slot test, so that a release on the
  // same branch marks it.
  DataSource_PhyloNode* pressedSlot = nullptr;
  bool pressedBranch = false;
  // The node views, one per node of the source that has been shown.
  std::map<const DataSource_PhyloNode*, std::unique_ptr<TreeNodeView>> views;
};

// ---- Node views and measures --------------------------------------------------------------------

TreeNodeView* ViewOf(const TreeViewState& state, const DataSource_PhyloNode* node);
// Gives every node of the source a view (new views are expanded; leaves are
// marked as leaves), finds the extremes of the branch lengths and sets
// `ready`; views of nodes no longer in the source go.
void AttachNodeViews(TreeViewState& state);
// The leaves' views go (inner nodes keep theirs).
void DetachNodeViews(TreeViewState& state);
void RebuildNodeViews(TreeViewState& state);

float BranchPixels(const TreeViewState& state, const TreeNodeView* view);
float MaxDepth(const TreeViewState& state, const TreeNodeView* view);
int VisibleNodeCount(const TreeViewState& state, const TreeNodeView* view);
int VisibleLeafCount(const TreeViewState& state, const TreeNodeView* view);
bool IsSelectedOrUnder(const TreeViewState& state, const TreeNodeView* view);
// Pre-order over the views; a callback answering false keeps the walk out of
// that node's subtree.
template <typename Callback>
void ForEachView(const TreeViewState& state, TreeNodeView* view, Callback&& callback) {
  if (view == nullptr || !callback(view)) return;
  for (int i = 0; i < view->node->ChildCount(); ++i) ForEachView(state, ViewOf(state, view->node->ChildAt(i)), callback);
}
TreeNodeView* RootView(const TreeViewState& state);
// The label of a node: the template with every "$name$" replaced by the
// node's attribute, "..." after it when the node is collapsed.
std::string NodeLabel(const TreeViewState& state, const TreeNodeView* view, bool withEllipsis);

// ---- Drawing and hit tests --------------------------------------------------------------------

// Draws the tree in a client rectangle.
void DrawTreeView(TreeViewState& state, platform::gdi::Dc& dc, const platform::gdi::Rect& client);

struct SlotHit {
  TreeNodeView* view = nullptr;
  bool branch = false;  // the branch from the view's parent to the view
};
SlotHit HitTestSlot(const TreeViewState& state, TreeNodeView* view, int x, int y);
TreeNodeView* HitTestNode(const TreeViewState& state, TreeNodeView* view, int x, int y);

// The mouse, in client coordinates.
void OnTreeButtonDown(TreeViewState& state, int x, int y);
void OnTreeButtonUp(TreeViewState& state, int x, int y);
void OnTreeDoubleClick(TreeViewState& state, int x, int y);
// Keys and the wheel; answer whether the view changed.
bool OnTreeKey(TreeViewState& state, int key);
bool OnTreeWheel(TreeViewState& state, int delta);

// ---- Selection, structure links and export ----------------------------------------------------

// The first leaf (from the first) whose row's sequence is linked to a
// structure, with the link; null when none is.
std::pair<StructureLink*, DataSource_PhyloNode*> FindLinkedNode(const TreeViewState& state);
// Compares the rows at both ends of every marked branch at and below the
// node and selects and colours on the structure the residues that differ.
void ShowBranchDifferences(TreeViewState& state, TreeNodeView* view);
void ShowBranchDifferencesFromRoot(TreeViewState& state);
// The tree node of the first selected node view (pre-order from the root).
PhyloNode* FirstSelectedNode(const TreeViewState& state);
// The colour index of the next compared branch (1 to 11).
int& BranchColorIndex();

// A subtree that follows the selection of one tree viewer.
class DataSource_PhyloTree_SelectedSubtree : public DataSource_PhyloTree_Subtree {
 public:
  void OnSourceNotify(int32_t code, intptr_t arg) override;
  const TreeViewState* followedView = nullptr;
};
// "Subtree Of ...": with the "Copy Of" flag a subtree that stays where it
// is, else one that follows the viewer's selection.
DataSourceBase* CreateSelectedSubtreeSource(const TreeViewState* state, uint32_t flags);

// The indented Newick text of the source's tree, ended by ";".
std::string ShownSubtreeNewick(const DataSource_PhyloTree& source);
// Asks for a tree file and writes the shown subtree to it.
void ExportShownSubtree(const TreeViewState& state);

// ---- The window ------------------------------------------------------------------------------------

platform::win::LResult TreeViewerWndProc(platform::win::WindowHandle window, uint32_t message,
                                         platform::win::WParam wParam, platform::win::LParam lParam);
TreeViewState* TreeStateOfWindow(platform::win::WindowHandle window);
// The frame menu's commands (menu-tree-...) on the current viewer.
void OnTreeViewerCommand(int32_t command);
// A command of either menu on one viewer; false for another id.
bool RunTreeCommand(TreeViewState& state, int command);
// The viewer lets go of its source (and a subtree held by nobody else of its
// node views, while its tree still lives).
void LetGoOfTreeSource(DataSourceBase* source, platform::win::WindowHandle window);

void RegisterTreeViewers();
void ResetTreeViewers();

}  // namespace sequence
