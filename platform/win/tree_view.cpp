/*
 * Keeps the model of every tree-view window in one process-wide map and edits it through free
 * functions that take a window handle. A call looks up the tree's model, then the item's node, and
 * yields 0, false, -1 or an empty result when either is missing. Edits go through a common step
 * that raises the tree's revision and tells the backend to show it again. User actions also send
 * notifications to the parent window, whose handler may change or destroy the tree, so model
 * pointers are not reused after one.
 */
#include "platform/win/tree_view.h"

#include <algorithm>
#include <map>

#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

namespace platform::win {
namespace {

// Links are item ids, not pointers: an item's id stands in its parent's `children`, or in the
// model's `roots` when `parent` is 0. Both directions must agree, because the walks look ids up
// with `at`, which throws for an id that has no node.
struct Node {
  TreeItemData data;
  TreeItem parent = 0;
  std::vector<TreeItem> children;
};

struct TreeModel {
  std::map<TreeItem, Node> nodes;
  std::vector<TreeItem> roots;
  TreeItem selection = 0;
  uint64_t revision = 0;
  int imageWidth = 0;
  int imageHeight = 0;
  int imageCount = 0;
  // The strip's pixels row by row, with the pictures side by side, so a row holds imageWidth *
  // imageCount values.
  std::vector<uint32_t> images;
};

// A std::map keeps a model's address stable while other trees are created or destroyed, so a
// TreeModel pointer stays good until its own tree is forgotten.
struct TreeViewData {
  std::map<WindowHandle, TreeModel> trees;
  // Shared by all trees and never reset, so an id is not reused after a delete and an id from one
  // tree is not found in another. Starting at 1 keeps 0 free for "none".
  TreeItem nextItem = 1;
  bool listening = false;
};

TreeViewData& TreeViewState() {
  static TreeViewData state;
  return state;
}

void ForgetTree(WindowHandle window) { TreeViewState().trees.erase(window); }

// Null for a handle without a model and also for one whose window no longer exists.
TreeModel* TreeModelOf(WindowHandle tree) {
  auto it = TreeViewState().trees.find(tree);
  return it == TreeViewState().trees.end() || !IsWindow(tree) ? nullptr : &it->second;
}

// Accepts a null model, so callers can pass the result of TreeModelOf straight in and test only
// the node.
Node* NodeOf(TreeModel* model, TreeItem item) {
  if (!model) return nullptr;
  auto it = model->nodes.find(item);
  return it == model->nodes.end() ? nullptr : &it->second;
}

void Changed(WindowHandle tree, TreeModel* model) {
  ++model->revision;
  if (WindowBackend* backend = GetWindowBackend()) backend->WindowChanged(tree, WindowChange::Control);
}

// The notification lives on this stack frame and `text` is borrowed, so the parent must copy what
// it wants to keep. Without a live parent the answer is 0, which lets a label edit begin but
// discards its text at the end.
LResult NotifyTreeParent(WindowHandle tree, int code, TreeItem item, Point point, const char* text = nullptr) {
  TreeViewNotify notify;
  notify.header = NotifyHeader{tree, static_cast<uintptr_t>(GetDlgCtrlID(tree)), code};
  notify.item = item;
  notify.point = point;
  notify.text = text;
  WindowHandle parent = GetParent(tree);
  if (!IsWindow(parent)) return 0;
  return SendMessage(parent, WM_NOTIFY, notify.header.idFrom, reinterpret_cast<LParam>(&notify));
}

LResult TreeViewProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == WM_SETFOCUS) {
    NotifyTreeParent(window, NM_SETFOCUS, 0, Point{});
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Erases the item's descendants first, then the item, and clears the selection if it was among
// them. The id stays in the parent's child list; the caller has to take it out.
void RemoveTree(TreeModel* model, TreeItem item) {
  Node* node = NodeOf(model, item);
  if (!node) return;
  for (TreeItem child : std::vector<TreeItem>(node->children)) RemoveTree(model, child);
  if (model->selection == item) model->selection = 0;
  model->nodes.erase(item);
}

// Puts each item before its children: roots 1 and 2 with item 3 under 1 give 1, 3, 2. The expanded
// state is ignored, so children of collapsed items are listed too.
void Collect(const TreeModel& model, const std::vector<TreeItem>& level, std::vector<TreeItem>* out) {
  for (TreeItem item : level) {
    out->push_back(item);
    Collect(model, model.nodes.at(item).children, out);
  }
}

}  // namespace

WindowHandle CreateTreeView(WindowHandle parent, int id, const Rect& rect) {
  // The destroy listener is registered once, with the first tree, and serves all of them.
  if (!TreeViewState().listening) {
    AddWindowDestroyListener(&ForgetTree);
    TreeViewState().listening = true;
  }
  WindowDesc desc;
  desc.className = kTreeViewClass;
  desc.style = WS_CHILD | WS_VISIBLE;
  desc.rect = rect;
  desc.parent = parent;
  desc.controlId = id;
  desc.proc = &TreeViewProc;
  WindowHandle tree = CreateAppWindow(desc);
  if (tree == 0) return 0;
  // The model exists only from here on; messages that arrive during window creation find none.
  TreeViewState().trees[tree] = TreeModel{};
  ShowWindow(tree, SW_SHOW);
  Changed(tree, &TreeViewState().trees[tree]);
  return tree;
}

bool IsTreeView(WindowHandle window) { return TreeModelOf(window) != nullptr; }

TreeItem TreeViewInsertItem(WindowHandle tree, TreeItem parent, const TreeItemData& data) {
  TreeModel* model = TreeModelOf(tree);
  if (!model) return 0;
  // The pointer stays valid across the emplace below, since inserting into a std::map does not
  // move its other nodes.
  Node* holder = parent == 0 ? nullptr : NodeOf(model, parent);
  if (parent != 0 && !holder) return 0;
  TreeItem item = TreeViewState().nextItem++;
  Node node;
  node.data = data;
  node.parent = parent;
  model->nodes.emplace(item, std::move(node));
  (holder ? holder->children : model->roots).push_back(item);
  Changed(tree, model);
  return item;
}

bool TreeViewDeleteItem(WindowHandle tree, TreeItem item) {
  TreeModel* model = TreeModelOf(tree);
  Node* node = NodeOf(model, item);
  if (!node) return false;
  // Read before RemoveTree, which destroys the node.
  TreeItem parent = node->parent;
  RemoveTree(model, item);
  // Only the top item needs unlinking, as the lists that held its descendants went with their
  // nodes. A selection lost this way sends no TVN_SELCHANGED.
  std::vector<TreeItem>& level = parent == 0 ? model->roots : model->nodes.at(parent).children;
  level.erase(std::remove(level.begin(), level.end(), item), level.end());
  Changed(tree, model);
  return true;
}

bool TreeViewDeleteAllItems(WindowHandle tree) {
  TreeModel* model = TreeModelOf(tree);
  if (!model) return false;
  model->nodes.clear();
  model->roots.clear();
  model->selection = 0;
  Changed(tree, model);
  return true;
}

TreeItem TreeViewGetChild(WindowHandle tree, TreeItem item) {
  TreeModel* model = TreeModelOf(tree);
  if (!model) return 0;
  if (item == 0) return model->roots.empty() ? 0 : model->roots.front();
  Node* node = NodeOf(model, item);
  return node && !node->children.empty() ? node->children.front() : 0;
}

// Searches the item's level: in 4, 7, 9 the answer for 7 is 9 and for 9 it is 0.
TreeItem TreeViewGetNextSibling(WindowHandle tree, TreeItem item) {
  TreeModel* model = TreeModelOf(tree);
  Node* node = NodeOf(model, item);
  if (!node) return 0;
  const std::vector<TreeItem>& level = node->parent == 0 ? model->roots : model->nodes.at(node->parent).children;
  auto it = std::find(level.begin(), level.end(), item);
  return it == level.end() || it + 1 == level.end() ? 0 : *(it + 1);
}

TreeItem TreeViewGetParent(WindowHandle tree, TreeItem item) {
  Node* node = NodeOf(TreeModelOf(tree), item);
  return node ? node->parent : 0;
}

std::optional<TreeItemData> TreeViewGetItem(WindowHandle tree, TreeItem item) {
  Node* node = NodeOf(TreeModelOf(tree), item);
  if (!node) return std::nullopt;
  return node->data;
}

bool TreeViewSetItemText(WindowHandle tree, TreeItem item, const std::string& text) {
  TreeModel* model = TreeModelOf(tree);
  Node* node = NodeOf(model, item);
  if (!node) return false;
  node->data.text = text;
  Changed(tree, model);
  return true;
}

bool TreeViewSetItemImages(WindowHandle tree, TreeItem item, int image, int selectedImage) {
  TreeModel* model = TreeModelOf(tree);
  Node* node = NodeOf(model, item);
  if (!node) return false;
  node->data.image = image;
  node->data.selectedImage = selectedImage;
  Changed(tree, model);
  return true;
}

bool TreeViewExpand(WindowHandle tree, TreeItem item, bool expanded) {
  TreeModel* model = TreeModelOf(tree);
  Node* node = NodeOf(model, item);
  if (!node) return false;
  node->data.expanded = expanded;
  Changed(tree, model);
  return true;
}

TreeItem TreeViewGetSelection(WindowHandle tree) {
  TreeModel* model = TreeModelOf(tree);
  return model ? model->selection : 0;
}

bool TreeViewSelectItem(WindowHandle tree, TreeItem item) {
  TreeModel* model = TreeModelOf(tree);
  if (!model || (item != 0 && !NodeOf(model, item))) return false;
  // Selecting the current item again succeeds without a notification or a new revision.
  if (model->selection == item) return true;
  model->selection = item;
  Changed(tree, model);
  // Sent last, so that the parent's handler already reads the new selection.
  NotifyTreeParent(tree, TVN_SELCHANGED, item, Point{});
  return true;
}

std::vector<TreeItem> TreeViewItemsInOrder(WindowHandle tree) {
  std::vector<TreeItem> out;
  if (TreeModel* model = TreeModelOf(tree)) Collect(*model, model->roots, &out);
  return out;
}

// Counts steps up to the root level: a root item has depth 0, its child 1, and an unknown item -1.
// The walk ends because no node has id 0.
int TreeViewDepth(WindowHandle tree, TreeItem item) {
  TreeModel* model = TreeModelOf(tree);
  int depth = -1;
  for (Node* node = NodeOf(model, item); node; node = NodeOf(model, node->parent)) ++depth;
  return depth;
}

uint64_t TreeViewRevision(WindowHandle tree) {
  TreeModel* model = TreeModelOf(tree);
  return model ? model->revision : 0;
}

bool TreeViewSetImages(WindowHandle tree, int width, int height, int count, const uint32_t* pixels) {
  TreeModel* model = TreeModelOf(tree);
  if (!model || width <= 0 || height <= 0 || count <= 0 || !pixels) return false;
  model->imageWidth = width;
  model->imageHeight = height;
  model->imageCount = count;
  // The pixels are copied; three 16 x 16 pictures take 16 * 3 * 16 = 768 values.
  model->images.assign(pixels, pixels + static_cast<size_t>(width) * count * height);
  Changed(tree, model);
  return true;
}

std::vector<uint32_t> TreeViewGetImage(WindowHandle tree, int index, int* width, int* height) {
  TreeModel* model = TreeModelOf(tree);
  // Also covers a tree without a strip, whose count is 0, and the default image index of -1.
  if (!model || index < 0 || index >= model->imageCount) return {};
  std::vector<uint32_t> image(static_cast<size_t>(model->imageWidth) * model->imageHeight);
  // Picture 1 of three that are 16 wide has a stride of 48, so its pixel x = 2, y = 1 comes from 1
  // * 48 + 1 * 16 + 2 = 66.
  int stride = model->imageWidth * model->imageCount;
  for (int y = 0; y < model->imageHeight; ++y)
    for (int x = 0; x < model->imageWidth; ++x)
      image[static_cast<size_t>(y) * model->imageWidth + x] =
          model->images[static_cast<size_t>(y) * stride + index * model->imageWidth + x];
  if (width) *width = model->imageWidth;
  if (height) *height = model->imageHeight;
  return image;
}

bool ClickTreeView(WindowHandle tree, TreeItem item, Point point) {
  if (!TreeModelOf(tree)) return false;
  // Selecting first means the parent gets TVN_SELCHANGED, if the selection changes, before
  // NM_CLICK.
  if (item != 0) TreeViewSelectItem(tree, item);
  NotifyTreeParent(tree, NM_CLICK, item, point);
  return true;
}

bool DoubleClickTreeView(WindowHandle tree, TreeItem item, Point point) {
  if (!TreeModelOf(tree)) return false;
  if (item != 0) TreeViewSelectItem(tree, item);
  NotifyTreeParent(tree, NM_DBLCLK, item, point);
  return true;
}

// Leaves the selection alone; the parent learns the item from the notification.
bool RightClickTreeView(WindowHandle tree, TreeItem item, Point point) {
  if (!TreeModelOf(tree)) return false;
  NotifyTreeParent(tree, NM_RCLICK, item, point);
  return true;
}

bool BeginTreeViewLabelEdit(WindowHandle tree, TreeItem item) {
  if (!NodeOf(TreeModelOf(tree), item)) return false;
  return NotifyTreeParent(tree, TVN_BEGINLABELEDIT, item, Point{}) == 0;
}

bool EndTreeViewLabelEdit(WindowHandle tree, TreeItem item, const std::optional<std::string>& text) {
  if (!NodeOf(TreeModelOf(tree), item)) return false;
  LResult accepted = NotifyTreeParent(tree, TVN_ENDLABELEDIT, item, Point{}, text ? text->c_str() : nullptr);
  // The node is looked up again because the parent may have deleted the item, or the whole tree,
  // while answering.
  if (accepted == 0 || !text || !NodeOf(TreeModelOf(tree), item)) return false;
  TreeViewSetItemText(tree, item, *text);
  return true;
}

// True means the edit was allowed to begin, even if it was then cancelled or its text refused.
bool EditTreeViewLabel(WindowHandle tree, TreeItem item, const std::optional<std::string>& text) {
  if (!BeginTreeViewLabelEdit(tree, item)) return false;
  EndTreeViewLabelEdit(tree, item, text);
  return true;
}

}  // namespace platform::win
