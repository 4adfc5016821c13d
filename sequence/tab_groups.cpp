/*
 * Implements a group of tabbed controls as a node in the docking tree, next to sizers and
 * splitters. The group has no window of its own: it draws its strip in the container's window and
 * gives the rest of its rectangle to the current tab's control. Painting computes the tab
 * rectangles that mouse handling later tests, and a press is remembered in `pressed` until the
 * release decides between a click, a reorder and a move through the tree. Moves relink parents and
 * slots first and lay out afterwards with Place, which also hands the container down to the
 * children. Removing a tab can dissolve the group, so callers save what they need from it
 * beforehand.
 */
#include <algorithm>
#include <vector>

#include "platform/gdi/gdi_objects.h"
#include "platform/win/input_state.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "sequence/docking.h"

namespace sequence {

namespace win = platform::win;
namespace gdi = platform::gdi;

namespace {

constexpr int kButtonsRoom = 37;     // the strip's right part for the two buttons
constexpr int kCrossRoom = 16;       // right - x below this is the cross
constexpr int kMenuRoom = 32;        // right clicks this near the right open the tab menu
constexpr int kMinimumTabsWidth = 72;
constexpr gdi::ColorRef kStripColor = gdi::Rgb(255, 251, 233);
constexpr gdi::ColorRef kOutlineColor = gdi::Rgb(172, 168, 153);
constexpr gdi::ColorRef kButtonColor = gdi::Rgb(129, 126, 115);
constexpr gdi::ColorRef kOtherTabText = gdi::Rgb(172, 172, 172);

// Drawing objects shared by the tab groups. The band and the current tab have the same colour, so
// the current tab runs into the band below it.
struct StripObjects {
  gdi::BrushHandle band = gdi::CreateSolidBrush(kBarColor);
  gdi::BrushHandle currentTab = gdi::CreateSolidBrush(kBarColor);
  gdi::BrushHandle strip = gdi::CreateSolidBrush(kStripColor);
  gdi::PenHandle outline = gdi::CreatePen(gdi::PS_SOLID, 1, kOutlineColor);
  gdi::PenHandle buttons = gdi::CreatePen(gdi::PS_SOLID, 2, kButtonColor);
  gdi::FontHandle font = gdi::CreateFont(16, "Tahoma");
};

// The objects are created at the first call rather than at program start, and later calls reuse
// them.
StripObjects& Strip() {
  static StripObjects objects;
  return objects;
}

ChildControl* RootOf(ChildControl* control) {
  while (control->parent != nullptr) control = control->parent;
  return control;
}

// A control without a window gets an empty caption, and longer captions are cut to 2000 characters
// before they are measured or drawn.
std::string HeaderText(const ChildControl* control) {
  std::string text = control->window != 0 ? win::GetWindowText(control->window) : std::string();
  if (text.size() > 2000) text.resize(2000);
  return text;
}

// A node can be put in another's place without making the tree refer to itself.
bool SafeExchange(const ChildControl* a, const ChildControl* b) {
  // Exchanging a node with its own ancestor would make one of them its own descendant, and walks
  // such as RootOf might not end.
  return a != b && !IsWithin(a, b) && !IsWithin(b, a);
}

// The slot of `child` in its parent (a sizer, a splitter or a tab group).
ChildControl** SlotInParent(ChildControl* child) {
  // The result is the address of the pointer that holds the child, so a caller can put another
  // node there without knowing the parent's type. It is null when the node has no parent or the
  // parent does not hold it.
  ChildControl* p = child->parent;
  if (auto* sizer = dynamic_cast<ChildControl_Sizer*>(p)) return sizer->child == child ? &sizer->child : nullptr;
  if (auto* split = dynamic_cast<ChildControl_Splitter*>(p)) {
    if (split->first == child) return &split->first;
    if (split->second == child) return &split->second;
    return nullptr;
  }
  if (auto* tabs = dynamic_cast<ChildControl_Tabs*>(p))
    if (TabEntry* e = tabs->EntryOf(child)) return &e->control;
  return nullptr;
}

// Two nodes, neither above the other, change places; the caller lays out.
void ExchangePlaces(ChildControl* a, ChildControl* b) {
  // Both slots are looked up before either is written, because the lookup goes by the pointers
  // about to change. If one is missing, the tree stays untouched.
  ChildControl** slotA = SlotInParent(a);
  ChildControl** slotB = SlotInParent(b);
  if (slotA == nullptr || slotB == nullptr) return;
  *slotA = b;
  *slotB = a;
  // If a was in a tab entry and b in a splitter half, each now sits in the other's slot, and this
  // makes the upward links agree.
  std::swap(a->parent, b->parent);
}

}  // namespace

ChildControl_Tabs::ChildControl_Tabs() { contextMenu = win::LoadMenuResource(kTabsMenu); }

ChildControl_Tabs::~ChildControl_Tabs() {
  // The IsMenu test skips a handle whose menu has already been destroyed.
  if (contextMenu != 0 && win::IsMenu(contextMenu)) win::DestroyMenu(contextMenu);
}

// The new group is not yet linked under a parent or placed; the caller does both.
ChildControl_Tabs* NewTabsWith(ChildControl* control) {
  auto* tabs = ChildControlList().AddNew<ChildControl_Tabs>();
  if (control) tabs->AddTab(control);
  return tabs;
}

ChildControl_Tabs* NewTabsPair(ChildControl* a, ChildControl* b) {
  auto* tabs = NewTabsWith(a);
  if (b) tabs->AddTab(b);
  return tabs;
}

// Appends without selecting or laying out. It does not take the control out of an earlier group,
// so callers that move a control detach it first. The control must not be null.
void ChildControl_Tabs::AddTab(ChildControl* control) {
  TabEntry* entry = entries.AddNew();
  entry->control = control;
  control->parent = this;
}

TabEntry* ChildControl_Tabs::EntryOf(const ChildControl* control) const {
  for (TabEntry* e : entries)
    if (e->control == control) return e;
  return nullptr;
}

// Tests the rectangles of the last LayoutHeaders run; tabs that found no room on the strip cannot
// be hit.
TabEntry* ChildControl_Tabs::HitTab(int x, int y) const {
  for (TabEntry* e : entries)
    if (e->shown && PointInRect(e->tabRect, x, y)) return e;
  return nullptr;
}

win::Rect ChildControl_Tabs::ChildArea() const {
  return win::Rect{rect.left, rect.top + kTabStripHeight, rect.right, rect.bottom};
}

// Brings the group in line with `current`, taking the first tab if none is set. Move comes before
// Show because it may have to place a control that has no window yet.
void ChildControl_Tabs::ShowCurrentTab() {
  if (current == nullptr) {
    if (entries.Empty()) return;
    current = entries.At(0);
  }
  Move(rect);
  Show(visible);
  ChildControl* c = current->control;
  // Focus goes to the child only if its window is really visible, so a tab change inside a hidden
  // group does not take the focus.
  if (c->HasOwnWindow() && win::IsWindowVisible(c->window)) win::SetFocus(c->window);
  if (container != 0) win::InvalidateWindow(container);
}

// Changes only the choice; the caller must lay out afterwards to make it visible. A control from
// outside the group leaves the choice as it was.
void ChildControl_Tabs::SelectTab(ChildControl* control) {
  if (TabEntry* e = EntryOf(control)) current = e;
}

void ChildControl_Tabs::Place(const win::Rect& r) {
  // With no window of its own, the group stands in with the container's handle.
  window = container;
  rect = r;
  // Hidden tabs are placed too, and the parent and container links are renewed here, which is why
  // moved controls need a Place after relinking.
  for (TabEntry* e : entries) {
    e->control->parent = this;
    e->control->container = container;
    e->control->Place(ChildArea());
  }
  // An entry that has left the list must not stay current; the first tab takes over.
  if (current != nullptr && entries.IndexOf(current) < 0) current = nullptr;
  if (current == nullptr && !entries.Empty()) current = entries.At(0);
  ShowCurrentTab();
}

// Moves the current control alone. The others get the new rectangle when they are chosen, through
// ShowCurrentTab.
void ChildControl_Tabs::Move(const win::Rect& r) {
  rect = r;
  if (current == nullptr) return;
  ChildControl* c = current->control;
  // A control that came in without being placed is placed now.
  if (c->window == 0 && container != 0) {
    c->container = container;
    c->Place(ChildArea());
  } else {
    c->Move(ChildArea());
  }
}

void ChildControl_Tabs::Show(bool flag) {
  // The flag is kept so that ShowCurrentTab can later switch tabs without revealing a hidden
  // group.
  visible = flag;
  for (TabEntry* e : entries) e->control->Show(flag && e == current);
}

// The deepest control under the point answers first. The group names itself for its strip, which
// is how OnRelease recognises a drop on a tab strip.
ChildControl* ChildControl_Tabs::ControlAt(int x, int y) {
  if (!PointInRect(rect, x, y)) return nullptr;
  if (current != nullptr)
    if (ChildControl* hit = current->control->ControlAt(x, y)) return hit;
  return this;
}

// Steps through the children: null asks for the first, and the last or an unknown child yields
// null.
ChildControl* ChildControl_Tabs::NextChild(ChildControl* previous) {
  if (previous == nullptr) return entries.Empty() ? nullptr : entries.At(0)->control;
  for (int i = 0; i + 1 < entries.Count(); ++i)
    if (entries.At(i)->control == previous) return entries.At(i + 1)->control;
  return nullptr;
}

// Only the current tab counts. A control needing 50 by 100 gives a width of 72 and a height of 100
// plus the strip.
gdi::Size ChildControl_Tabs::MinimumSize() const {
  gdi::Size inner = current != nullptr ? current->control->MinimumSize() : gdi::Size{};
  return gdi::Size{std::max(inner.cx, kMinimumTabsWidth), inner.cy + kTabStripHeight};
}

// A null control adds nothing and still returns true: OnRelease uses that call to ask whether a
// drop target takes children.
bool ChildControl_Tabs::AddChild(ChildControl* control) {
  if (control != nullptr) {
    AddTab(control);
    ShowCurrentTab();
  }
  return true;
}

// Handles three requests: a null `old` appends without layout, a replacement takes over the entry
// of `old`, and a null replacement removes the tab. The choice is reset in the last two, so the
// first tab becomes current when layout follows.
void ChildControl_Tabs::ReplaceChild(ChildControl* old, ChildControl* replacement) {
  if (old == nullptr) {
    if (replacement) AddTab(replacement);
    return;
  }
  current = nullptr;
  TabEntry* entry = EntryOf(old);
  if (entry == nullptr) return;
  if (replacement != nullptr) {
    entry->control = replacement;
    replacement->parent = this;
    Place(rect);
    return;
  }
  // A drag must not go on with an entry that is about to be removed.
  if (pressed == entry) pressed = nullptr;
  entries.RemoveAt(entries.IndexOf(entry));
  if (entries.Empty()) {
    Destroy();
  } else if (entries.Count() == 1 && entries.At(0)->control->IsLayoutNode() && parent != nullptr) {
    // A group left with one layout node is a needless level, so the node takes its place in the
    // parent. The entry and the parent link are cleared first, so that the group refers to neither
    // when it is destroyed.
    ChildControl* node = entries.At(0)->control;
    entries.RemoveAt(0);
    ChildControl* above = parent;
    parent = nullptr;
    above->ReplaceChild(this, node);
    Destroy();
    return;
  }
  ShowCurrentTab();
}

// Gives each tab its text width plus 6, cut at the room for the buttons. With the strip from 0 to
// 200 the limit is 163: texts of 50, 60 and 70 give 2-58, 60-126 and 128-163, and a fourth tab
// would start at 165 and is not shown.
void ChildControl_Tabs::LayoutHeaders(gdi::Dc& dc) {
  gdi::GdiHandle oldFont = gdi::SelectObject(dc, Strip().font);
  int limit = rect.right - kButtonsRoom;
  int left = rect.left + 2;
  for (TabEntry* e : entries) {
    gdi::Size size;
    gdi::GetTextExtentPoint32(dc, HeaderText(e->control), &size);
    int right = std::min(left + size.cx + 6, limit);
    e->tabRect = win::Rect{left, rect.top + 2, right, rect.top + 22};
    e->shown = left < right;
    left = right + 2;
  }
  gdi::SelectObject(dc, oldFont);
}

void ChildControl_Tabs::Paint(gdi::Dc& dc) {
  if (entries.Empty()) {
    gdi::FillRect(dc, gdi::Rect{rect.left, rect.top, rect.right, rect.bottom},
                  std::static_pointer_cast<gdi::Brush>(gdi::GetStockObject(gdi::LTGRAY_BRUSH)));
    gdi::MoveToEx(dc, rect.left, rect.top, nullptr);
    gdi::LineTo(dc, rect.right, rect.bottom);
    return;
  }
  if (current == nullptr) {
    current = entries.At(0);
    ShowCurrentTab();
  }
  StripObjects& objects = Strip();
  int top = rect.top;
  gdi::FillRect(dc, gdi::Rect{rect.left, top, rect.right, top + kTabStripHeight}, objects.strip);
  // The band begins one pixel above the tabs' bottom edge at 22, so it meets the current tab
  // without a gap.
  gdi::FillRect(dc, gdi::Rect{rect.left, top + 21, rect.right, top + kTabStripHeight}, objects.band);
  // Must run before the loop, which reads the `shown` flags and rectangles it sets.
  LayoutHeaders(dc);
  gdi::GdiHandle oldFont = gdi::SelectObject(dc, objects.font);
  gdi::GdiHandle oldPen = gdi::SelectObject(dc, objects.outline);
  int oldMode = gdi::SetBkMode(dc, gdi::TRANSPARENT);
  for (TabEntry* e : entries) {
    if (!e->shown) continue;
    const win::Rect& t = e->tabRect;
    if (e == current) gdi::FillRect(dc, gdi::Rect{t.left - 1, t.top, t.right + 1, t.bottom}, objects.currentTab);
    // The outline runs up the left side, across the top and down the right, leaving the bottom
    // open towards the band.
    gdi::MoveToEx(dc, t.left, t.bottom, nullptr);
    gdi::LineTo(dc, t.left, t.top);
    gdi::LineTo(dc, t.right, t.top);
    gdi::LineTo(dc, t.right, t.bottom);
    gdi::SetTextColor(dc, e == current ? gdi::Rgb(0, 0, 0) : kOtherTabText);
    gdi::Rect box{t.left + 4, t.top, t.right, t.bottom};
    gdi::DrawText(dc, HeaderText(e->control), &box, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_LEFT);
  }
  gdi::SelectObject(dc, objects.buttons);
  int r = rect.right;
  // The cross spans right - 16 to right - 8, inside the zone that OnClick tests with kCrossRoom.
  gdi::MoveToEx(dc, r - 16, top + 8, nullptr);
  gdi::LineTo(dc, r - 8, top + 16);
  gdi::MoveToEx(dc, r - 8, top + 8, nullptr);
  gdi::LineTo(dc, r - 16, top + 16);
  // Two strokes pointing left form the rotate button.
  for (int x : {r - 22, r - 27}) {
    gdi::MoveToEx(dc, x, top + 8, nullptr);
    gdi::LineTo(dc, x - 4, top + 12);
    gdi::LineTo(dc, x, top + 16);
  }
  // The shared pen and font are taken out of the device context before the child paints with it.
  gdi::SetBkMode(dc, oldMode);
  gdi::SelectObject(dc, oldPen);
  gdi::SelectObject(dc, oldFont);
  if (current != nullptr) current->control->Paint(dc);
}

// ---- Mouse ------------------------------------------------------------------------------------------

void ChildControl_Tabs::OnMouse(uint32_t message, win::WParam, win::LParam lParam) {
  win::SetCursor(win::IDC_ARROW);
  // The coordinates are signed because, under capture, the pointer can be left of or above the
  // container, where they are negative.
  int x = win::SignedLowWord(lParam), y = win::SignedHighWord(lParam);
  switch (message) {
    case win::WM_LBUTTONDOWN:
      // A null result is kept as well: it marks a drag that began off the tabs and may move the
      // whole group.
      pressed = HitTab(x, y);
      win::SetCapture(container);
      Docking().captureOwner = this;
      break;
    case win::WM_LBUTTONUP:
      if (Docking().captureOwner == this) {
        OnRelease(x, y);
      } else {
        OnClick(x, y);
      }
      break;
    case win::WM_LBUTTONDBLCLK: OnDoubleClick(x, y); break;
    case win::WM_RBUTTONUP: {
      // Close to the right edge no tab is tested, so the group's own menu opens there even over a
      // tab.
      TabEntry* hit = x < rect.right - kMenuRoom ? HitTab(x, y) : nullptr;
      ChildControl* c = hit ? hit->control : nullptr;
      win::MenuHandle popup = 0;
      win::WindowHandle owner = container;
      // The tab's control supplies the menu only if it has both a menu and a window to receive the
      // commands; otherwise the group's menu is used. menuTarget records which of them was chosen.
      if (c != nullptr && c->contextMenu != 0 && c->HasOwnWindow()) {
        popup = win::GetSubMenu(c->contextMenu, 0);
        owner = c->window;
        Docking().menuTarget = c;
      } else if (contextMenu != 0) {
        popup = win::GetSubMenu(contextMenu, 0);
        Docking().menuTarget = this;
      }
      if (popup != 0) {
        // The owner's client coordinates: the container's point less the owner's place.
        win::Rect o = owner == container ? win::Rect{} : win::GetWindowRect(owner);
        win::TrackPopupMenu(popup, win::TPM_LEFTBUTTON, x - o.left, y - o.top, owner);
      }
      break;
    }
    default: break;
  }
}

void ChildControl_Tabs::OnRelease(int x, int y) {
  ChildControl* root = RootOf(this);
  ChildControl* target = root->ControlAt(x, y);
  // The capture ends before the drop is handled, since handling it can destroy this group.
  Docking().captureOwner = nullptr;
  win::ReleaseCapture();
  if (target == nullptr) {
    pressed = nullptr;
    return;
  }
  if (target == this) {
    TabEntry* hit = HitTab(x, y);
    if (hit == nullptr) {
      pressed = nullptr;
      return;
    }
    // Dropping on another tab of the same strip swaps the two entries and leaves the current tab
    // current.
    if (pressed != nullptr && hit != pressed) {
      entries.Swap(entries.IndexOf(hit), entries.IndexOf(pressed));
      pressed = nullptr;
      if (container != 0) win::InvalidateWindow(container);
      return;
    }
    pressed = nullptr;
    OnClick(x, y);
    return;
  }
  // Saved before the tree changes, so the final layout fills the same area.
  win::Rect rootRect = root->GetRect();
  if (pressed != nullptr) {
    // A tab dragged away: into a group, or exchanged with the node there.
    ChildControl* c = pressed->control;
    pressed = nullptr;
    if (IsWithin(target, c) || IsWithin(this, target)) return;  // the tree must stay a tree
    if (target->AddChild(nullptr)) {
      // The control leaves before it joins the target, because joining overwrites its parent. The
      // removal may dissolve this group, so the next step uses locals only.
      ReplaceChild(c, nullptr);
      target->AddChild(c);
    } else if (target->parent != nullptr && SafeExchange(c, target)) {
      ExchangePlaces(c, target);
      root->Place(rootRect);
    }
    return;
  }
  // The empty part of the strip was dragged: the whole group moves. The
  // root sizer's only child stays where it is.
  if (IsWithin(target, this) || IsWithin(this, target) || parent == nullptr || parent->parent == nullptr) return;
  // Targets with a type code below 3 exchange places with the group; others take it in as a child.
  if (target->TypeCode() < 3) {
    if (target->parent == nullptr) return;
    ExchangePlaces(this, target);
  } else {
    ChildControl* above = parent;
    parent = nullptr;
    above->ReplaceChild(this, nullptr);
    target->AddChild(this);
  }
  root->Place(rootRect);
}

void ChildControl_Tabs::OnClick(int x, int y) {
  int limit = rect.right - kButtonsRoom;
  // With the right edge at 200, x from 185 on is the cross, 164 to 184 the rotate button, and
  // anything up to 163 the tabs.
  if (x > limit && rect.right - x < kCrossRoom) {
    // The last remaining tab closes together with its group; otherwise just the current control
    // goes.
    if (entries.Count() < 2) {
      Destroy();
    } else if (current != nullptr) {
      current->control->Destroy();
    }
    return;
  }
  if (x > limit) {
    if (entries.Count() >= 2) {
      int n = entries.Count();
      ChildControl* firstControl = entries.At(0)->control;
      // The controls move one entry to the left and the first goes to the end, while `current`
      // steps back to follow its control. A, B, C with B current becomes B, C, A with B still
      // current, now in entry 0.
      for (int i = 0; i + 1 < n; ++i) entries.At(i)->control = entries.At(i + 1)->control;
      entries.At(n - 1)->control = firstControl;
      int at = current ? entries.IndexOf(current) : 0;
      current = entries.At(at == 0 ? n - 1 : at - 1);
      Place(rect);
    }
    return;
  }
  if (TabEntry* hit = HitTab(x, y)) current = hit;
  ShowCurrentTab();
  if (container != 0) win::InvalidateWindow(container);
}

void ChildControl_Tabs::OnDoubleClick(int x, int y) {
  TabEntry* hit = HitTab(x, y);
  if (hit == nullptr) return;
  // A parent without a parent is the root, so this group is at the top. There a double click sends
  // a tab back; deeper down it lifts one up.
  bool topLevel = parent != nullptr && parent->parent == nullptr;
  if (topLevel) {
    PutBack(hit->control);
  } else if (current != nullptr) {
    Lift(current->control);
  }
}

void ChildControl_Tabs::PutBack(ChildControl* control) {
  if (control->homeTabs == nullptr) {
    win::MessageBox(container, "Cannot put back tab", "Sorry", 0);
    return;
  }
  // homeTabs was stored by Lift and the group may have been destroyed since, so the pointer is
  // checked before it is followed.
  if (!IsLiveControl(control->homeTabs)) {
    win::MessageBox(container, "That tabs old parent could not be found", "Sorry", 0);
    return;
  }
  ChildControl_Tabs* home = control->homeTabs;
  // Read before the removal, which may clear this group's parent.
  ChildControl* above = parent;
  ReplaceChild(control, nullptr);
  home->AddTab(control);
  if (above != nullptr) above->Place(above->GetRect());
}

void ChildControl_Tabs::Lift(ChildControl* control) {
  ChildControl* root = RootOf(this);
  auto* sizer = dynamic_cast<ChildControl_Sizer*>(root);
  if (sizer == nullptr || sizer->child == nullptr) return;
  control->homeTabs = this;
  ReplaceChild(control, nullptr);
  // Read after the removal, because dissolving this group can change the root's child.
  ChildControl* top = sizer->child;
  if (auto* topTabs = dynamic_cast<ChildControl_Tabs*>(top)) {
    topTabs->AddTab(control);
    topTabs->SelectTab(control);
    topTabs->Place(topTabs->rect);
    return;
  }
  ChildControl_Tabs* group = NewTabsWith(control);
  sizer->child = group;
  group->parent = sizer;
  group->AddTab(top);
  // The former top node comes first and the lifted control second: V, S becomes S, V. The control
  // is selected after the swap because selection goes by entry.
  std::swap(group->entries.At(0)->control, group->entries.At(1)->control);
  group->SelectTab(control);
  sizer->Place(sizer->rect);
}

// ---- Tab menu -----------------------------------------------------------------------------------------

void ChildControl_Tabs::OnMenuCommand(int command, win::LParam) {
  switch (command) {
    case kCmdSplitVertical: SplitInto(true); return;
    case kCmdSplitHorizontal: SplitInto(false); return;
    case kCmdAddProjectWindow:
    case kCmdAddSequenceViewer:
    case kCmdAddFunctionGraph:
    case kCmdAddTreeViewer:
    case kCmdAddScripter: AddWindowOfKind(command); return;
    default: return;
  }
}

void ChildControl_Tabs::SplitInto(bool sideBySide) {
  if (entries.Count() < 2 || parent == nullptr) return;
  std::vector<ChildControl*> controls;
  for (TabEntry* e : entries) controls.push_back(e->control);
  entries.Clear();
  // Both pointed at entries that have just been cleared.
  current = pressed = nullptr;
  std::vector<ChildControl*> pieces;
  for (ChildControl* c : controls) {
    // A layout node can stand in a splitter directly; any other control first gets a tab group of
    // its own.
    if (c->IsLayoutNode()) {
      c->parent = nullptr;
      pieces.push_back(c);
    } else {
      pieces.push_back(NewTabsWith(c));
    }
  }
  // The fraction grows as pieces join: 1/2 for the second, 2/3 for the third, 3/4 for the fourth.
  // Read as the share of the chain so far, that leaves each piece an equal part.
  ChildControl* chain = pieces[0];
  for (size_t j = 1; j < pieces.size(); ++j)
    chain = NewSplitter(chain, pieces[j], sideBySide, 1.0f - 1.0f / static_cast<float>(j + 1));
  ChildControl* above = parent;
  // The links to the parent and the controls are cut before Destroy, so the group goes alone.
  parent = nullptr;
  above->ReplaceChild(this, chain);
  Destroy();
}

void ChildControl_Tabs::AddWindowOfKind(int command) {
  win::WindowProc proc = WindowProcForAddCommand(command);
  if (!proc) return;
  ChildControl* control = NewChildControl(std::move(proc));
  // A null `old` appends the control as a new tab, and Place then creates its layout while the
  // current tab stays chosen.
  ReplaceChild(nullptr, control);
  Place(rect);
}

}  // namespace sequence
