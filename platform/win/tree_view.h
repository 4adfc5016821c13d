// The tree-view control: a child window that lists items in a tree, each
// with a text, a picture from the control's image strip (one for the item,
// one when it is selected), a value for its owner and an expanded state.
//
// The model lives here; the backend shows it and reports what the user does
// through the "user" calls at the end (tests call them directly). The
// control tells its parent through WM_NOTIFY, whose lParam points to a
// TreeViewNotify (valid only during the call).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/window_types.h"

namespace platform::win {

inline constexpr const char* kTreeViewClass = "SysTreeView32";

// An item; 0 is none (and, as a parent, the root level).
using TreeItem = uintptr_t;

// Notification codes (NM_CLICK ... in window_types.h).
inline constexpr int TVN_SELCHANGED = -402;
inline constexpr int TVN_BEGINLABELEDIT = -410;
inline constexpr int TVN_ENDLABELEDIT = -411;

struct TreeViewNotify {
  NotifyHeader header;
  TreeItem item = 0;
  // TVN_ENDLABELEDIT: the new text, null when the edit was cancelled.
  const char* text = nullptr;
  // NM_RCLICK, NM_CLICK, NM_DBLCLK: the point in the control's client area.
  Point point;
};

// Creates the control as a visible child of `parent`.
WindowHandle CreateTreeView(WindowHandle parent, int id, const Rect& rect);
bool IsTreeView(WindowHandle window);

struct TreeItemData {
  std::string text;
  int image = -1;
  int selectedImage = -1;
  intptr_t value = 0;  // the owner's value (a pointer or an index)
  bool expanded = false;
};

// Inserts an item last under `parent` (0: at the root level); 0 when the
// control or the parent does not exist.
TreeItem TreeViewInsertItem(WindowHandle tree, TreeItem parent, const TreeItemData& data);
// Deletes an item with everything under it.
bool TreeViewDeleteItem(WindowHandle tree, TreeItem item);
bool TreeViewDeleteAllItems(WindowHandle tree);
// Walking: the first child (of 0: the first root item), the next sibling, the parent.
TreeItem TreeViewGetChild(WindowHandle tree, TreeItem item);
TreeItem TreeViewGetNextSibling(WindowHandle tree, TreeItem item);
TreeItem TreeViewGetParent(WindowHandle tree, TreeItem item);
// The item's data; nullopt for an item that does not exist.
std::optional<TreeItemData> TreeViewGetItem(WindowHandle tree, TreeItem item);
bool TreeViewSetItemText(WindowHandle tree, TreeItem item, const std::string& text);
bool TreeViewSetItemImages(WindowHandle tree, TreeItem item, int image, int selectedImage);
bool TreeViewExpand(WindowHandle tree, TreeItem item, bool expanded);
TreeItem TreeViewGetSelection(WindowHandle tree);
// Selects an item (0: none), sending TVN_SELCHANGED when it changes.
bool TreeViewSelectItem(WindowHandle tree, TreeItem item);
// Every item in display order (depth first), for the backend and tests.
std::vector<TreeItem> TreeViewItemsInOrder(WindowHandle tree);
int TreeViewDepth(WindowHandle tree, TreeItem item);
// Changes since the backend last showed the model (cleared by it).
uint64_t TreeViewRevision(WindowHandle tree);

// The image strip: `count` pictures of width x height, 32-bit ARGB rows of
// the whole strip, top first (copied).
bool TreeViewSetImages(WindowHandle tree, int width, int height, int count, const uint32_t* pixels);
// One picture as ARGB rows; empty when the index is outside the strip.
std::vector<uint32_t> TreeViewGetImage(WindowHandle tree, int index, int* width, int* height);

// What the user does (the backend calls these; so do tests). A click
// selects the item under the point first (none: the selection stays).
bool ClickTreeView(WindowHandle tree, TreeItem item, Point point = {});
bool DoubleClickTreeView(WindowHandle tree, TreeItem item, Point point = {});
bool RightClickTreeView(WindowHandle tree, TreeItem item, Point point = {});
// A label edit: TVN_BEGINLABELEDIT (a nonzero answer refuses the edit:
// false), then TVN_ENDLABELEDIT with the new text (nullopt: cancelled); a
// nonzero answer to the end takes the text into the item.
bool EditTreeViewLabel(WindowHandle tree, TreeItem item, const std::optional<std::string>& text);
// The two halves of an edit, for a backend whose editor opens in between:
// false when the parent refuses the edit; the end answers whether the text was taken.
bool BeginTreeViewLabelEdit(WindowHandle tree, TreeItem item);
bool EndTreeViewLabelEdit(WindowHandle tree, TreeItem item, const std::optional<std::string>& text);

}  // namespace platform::win
