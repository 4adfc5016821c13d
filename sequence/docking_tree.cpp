#include <algorithm>
#include <vector>

#include "command/ui_helpers.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/win/input_state.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "sequence/data_sources.h"
#include "sequence/docking.h"

namespace sequence {

namespace win = platform::win;
namespace gdi = platform::gdi;

namespace {

constexpr int kCursorSizeWestEast = 32644;
constexpr int kCursorSizeNorthSouth = 32645;

int MouseX(win::LParam lParam) { return win::SignedLowWord(lParam); }
int MouseY(win::LParam lParam) { return win::SignedHighWord(lParam); }

// The x of a client point of `window` on the screen, up to a constant that
// is the same for every window of the program (a drag only uses differences).
int ScreenX(win::WindowHandle window, int x) {
  for (win::WindowHandle w = window; w != 0; w = win::GetParent(w)) x += win::GetWindowRect(w).left;
  return x;
}

const gdi::BrushHandle& BarBrush() {
  static gdi::BrushHandle brush = gdi::CreateSolidBrush(kBarColor);
  return brush;
}

void InvalidateContainer(win::WindowHandle container) {
  if (container != 0) win::InvalidateWindow(container);
}

void StartCapture(ChildControl& control) {
  win::SetCapture(control.window);
  Docking().captureOwner = &control;
}

void EndCapture() {
  Docking().captureOwner = nullptr;
  win::ReleaseCapture();
}

}  // namespace

// ---- The list and its state -----------------------------------------------------------------------

DockingState& Docking() {
  static DockingState state;
  return state;
}

OwningArray<ChildControl>& ChildControlList() { return Docking().controls; }

bool IsLiveControl(const ChildControl* control) {
  return control != nullptr && ChildControlList().IndexOf(control) >= 0 && !control->destroyed;
}

void ResetDocking() {
  DockingState& s = Docking();
  // Windows first (their procedures may still look at their controls).
  std::vector<win::WindowHandle> windows;
  for (ChildControl* c : s.controls)
    if (c->HasOwnWindow()) windows.push_back(c->window);
  for (win::WindowHandle w : windows) win::DestroyWindow(w);
  if (s.containerWindow != 0 && win::IsWindow(s.containerWindow)) win::DestroyWindow(s.containerWindow);
  s.controls.Clear();
  s.captureOwner = nullptr;
  s.containerWidth = kStartContainerWidth;
  s.containerWindow = 0;
  s.currentChildWindow = 0;
  s.menuTarget = nullptr;
}

ChildControl* FindChildControl(win::WindowHandle window) {
  if (window == 0) return nullptr;
  for (ChildControl* c : ChildControlList())
    if (c->window == window) return c;
  return nullptr;
}

ChildControl* FindRootControl(win::WindowHandle containerWindow) {
  for (ChildControl* c : ChildControlList())
    if (c->container == containerWindow && c->parent == nullptr && !c->destroyed) return c;
  return nullptr;
}

int PurgeDestroyedControls() {
  DockingState& s = Docking();
  for (int i = 0; i < s.controls.Count();) {
    ChildControl* c = s.controls.At(i);
    if (!c->destroyed) {
      ++i;
      continue;
    }
    if (s.captureOwner == c) s.captureOwner = nullptr;
    if (s.menuTarget == c) s.menuTarget = nullptr;
    // A control lifted out of a group that goes no longer has a home.
    for (ChildControl* other : s.controls)
      if (other->homeTabs == c) other->homeTabs = nullptr;
    s.controls.RemoveAt(i);
  }
  return s.controls.Count();
}

bool PointInRect(const win::Rect& rect, int x, int y) {
  return rect.left <= x && x <= rect.right && rect.top <= y && y <= rect.bottom;
}

bool IsWithin(const ChildControl* node, const ChildControl* ancestor) {
  for (const ChildControl* c = node; c != nullptr; c = c->parent)
    if (c == ancestor) return true;
  return false;
}

ChildControl* NewChildControl(win::WindowProc subclassProc) {
  ChildControl* control = ChildControlList().AddNew<ChildControl>();
  control->subclassProc = std::move(subclassProc);
  return control;
}

ChildControl_Sizer* NewSizer(ChildControl* child) {
  auto* sizer = ChildControlList().AddNew<ChildControl_Sizer>();
  sizer->child = child;
  if (child) child->parent = sizer;
  return sizer;
}

ChildControl_Splitter* NewSplitter(ChildControl* first, ChildControl* second, bool sideBySide, float ratio) {
  auto* splitter = ChildControlList().AddNew<ChildControl_Splitter>();
  splitter->first = first;
  splitter->second = second;
  splitter->sideBySide = sideBySide;
  splitter->ratio = ratio;
  if (first) first->parent = splitter;
  if (second) second->parent = splitter;
  return splitter;
}

void CreateChildWindow(ChildControl& control, const win::Rect& rect, const std::string& className) {
  win::WindowDesc desc;
  desc.className = className.empty() ? kChildWindowClass : className;
  desc.text = "MyChild";
  desc.style = control.style | win::WS_CHILD;
  desc.rect = rect;
  desc.parent = control.container;
  control.window = win::CreateAppWindow(desc);
  if (control.window == 0) return;
  if (control.subclassProc) control.previousProc = win::SetWindowProc(control.window, control.subclassProc);
  AddBroadcastWindow(control.window);
  win::ShowWindow(control.window, win::SW_SHOWNORMAL);
}

void DescribeControlTree(const ChildControl* control, std::string& out, int depth) {
  out += " \r\n";
  out.append(static_cast<size_t>(depth), '\t');
  out += "[" + control->GetTitle();
  auto* self = const_cast<ChildControl*>(control);
  for (ChildControl* c = self->NextChild(nullptr); c != nullptr; c = self->NextChild(c))
    DescribeControlTree(c, out, depth + 1);
  out += "]";
}

void ShowControlTree(win::WindowHandle containerWindow) {
  ChildControl* root = FindRootControl(containerWindow);
  if (!root) return;
  std::string text;
  DescribeControlTree(root, text, 0);
  win::MessageBox(containerWindow, text, "Structure", 0);
}

// ---- The base control -----------------------------------------------------------------------------

ChildControl::~ChildControl() = default;

win::Rect ChildControl::GetRect() const {
  if (window == 0) return {};
  return win::GetWindowRect(window);
}

void ChildControl::Place(const win::Rect& rect) {
  if (window != 0) {
    Move(rect);
    return;
  }
  CreateChildWindow(*this, rect, className);
  // The window was made under its class's procedure; this is the WM_CREATE
  // that its own procedure sees, without creation data.
  if (window != 0) win::SendMessage(window, win::WM_CREATE, 0, 0);
}

void ChildControl::OnMouse(uint32_t, win::WParam, win::LParam) {}

void ChildControl::Move(const win::Rect& rect) {
  if (HasOwnWindow()) win::MoveWindow(window, rect, true);
}

void ChildControl::Paint(gdi::Dc&) {}

ChildControl* ChildControl::NextChild(ChildControl*) { return nullptr; }

ChildControl* ChildControl::ControlAt(int x, int y) {
  if (!PointInRect(GetRect(), x, y)) return nullptr;
  for (ChildControl* c = NextChild(nullptr); c != nullptr; c = NextChild(c))
    if (ChildControl* hit = c->ControlAt(x, y)) return hit;
  return this;
}

gdi::Size ChildControl::MinimumSize() const { return gdi::Size{10, 10}; }

void ChildControl::ReplaceChild(ChildControl*, ChildControl*) {}

void ChildControl::Destroy() {
  if (destroyed) return;
  if (parent != nullptr && parent->parent == nullptr) {
    win::MessageBox(0, "Can't Destroy Last Window", "Warning", 0);
    return;
  }
  if (parent != nullptr) {
    ChildControl* old = parent;
    parent = nullptr;
    old->ReplaceChild(this, nullptr);
  }
  std::vector<ChildControl*> children;
  for (ChildControl* c = NextChild(nullptr); c != nullptr; c = NextChild(c)) children.push_back(c);
  for (ChildControl* c : children) {
    if (c->parent != this) continue;
    c->parent = nullptr;
    c->Destroy();
  }
  if (HasOwnWindow()) {
    win::WindowHandle own = window;
    RemoveBroadcastWindow(own);
    win::DestroyWindow(own);
  }
  window = 0;
  container = 0;
  destroyed = true;
}

void ChildControl::OnMenuCommand(int, win::LParam) {}

void ChildControl::Show(bool flag) {
  visible = flag;
  if (HasOwnWindow()) win::ShowWindow(window, flag ? win::SW_SHOWNORMAL : win::SW_HIDE);
  for (ChildControl* c = NextChild(nullptr); c != nullptr; c = NextChild(c)) c->Show(flag);
}

bool ChildControl::AddChild(ChildControl*) { return false; }

std::string ChildControl::GetTitle() const {
  std::string text = window != 0 ? win::GetWindowText(window) : std::string();
  if (text.size() > 300) text.resize(300);
  return text;
}

// ---- Sizer ----------------------------------------------------------------------------------------

void ChildControl_Sizer::Place(const win::Rect& r) {
  window = container;
  rect = r;
  ContainerWidth() = r.right - r.left;
  if (child) {
    child->parent = this;
    child->container = window;
    child->Show(expanded);
    child->Place(win::Rect{r.left + kSizerGrip, r.top, r.right, r.bottom});
  }
  InvalidateContainer(container);
}

void ChildControl_Sizer::Move(const win::Rect& r) {
  rect = r;
  ContainerWidth() = r.right - r.left;
  if (!child) return;
  if (expanded) {
    child->Show(true);
    child->Move(win::Rect{r.left + kSizerGrip, r.top, r.right, r.bottom});
  } else {
    child->Show(false);
  }
}

gdi::Size ChildControl_Sizer::MinimumSize() const {
  if (!expanded || !child) return gdi::Size{kSizerGrip, kSizerGrip};
  gdi::Size inner = child->MinimumSize();
  return gdi::Size{inner.cx + kSizerGrip, inner.cy};
}

ChildControl* ChildControl_Sizer::NextChild(ChildControl* previous) { return previous == nullptr ? child : nullptr; }

void ChildControl_Sizer::ReplaceChild(ChildControl* old, ChildControl* replacement) {
  if (replacement == nullptr || (old != child && old != nullptr)) return;
  child = replacement;
  replacement->parent = this;
  Place(rect);
}

void ChildControl_Sizer::Paint(gdi::Dc& dc) {
  gdi::Rect strip{rect.left, rect.top, rect.left + kSizerGrip, rect.bottom};
  gdi::FillRect(dc, strip, BarBrush());
  int m = (rect.top + rect.bottom) / 2;
  for (int x : {rect.left + 2, rect.left + 6}) {
    gdi::MoveToEx(dc, x + 3, m - 3, nullptr);
    gdi::LineTo(dc, x, m);
    gdi::LineTo(dc, x + 4, m + 4);
  }
  if (expanded && child) child->Paint(dc);
}

void ChildControl_Sizer::OnMouse(uint32_t message, win::WParam, win::LParam lParam) {
  win::SetCursor(kCursorSizeWestEast);
  switch (message) {
    case win::WM_LBUTTONDOWN:
      dragX = ScreenX(container, MouseX(lParam));
      StartCapture(*this);
      break;
    case win::WM_MOUSEMOVE:
      if (dragX != -1) {
        int x = ScreenX(container, MouseX(lParam));
        int width = ContainerWidth() + dragX - x;
        // The workspace stays between its grip and the main window's width.
        win::WindowHandle main = GetMainWindowHandle();
        int most = main != 0 ? win::GetClientRect(main).Width() : width;
        ContainerWidth() = std::clamp(width, kSizerGrip, std::max(kSizerGrip, most));
        dragX = x;
        RelayoutMainWindow();
      }
      break;
    case win::WM_LBUTTONUP:
    case win::WM_MOUSELEAVE:
      if (dragX != -1) EndCapture();
      dragX = -1;
      break;
    case win::WM_LBUTTONDBLCLK:
      expanded = !expanded;
      if (!expanded) {
        savedWidth = ContainerWidth();
        ContainerWidth() = kSizerGrip;
      } else {
        ContainerWidth() = savedWidth;
      }
      RelayoutMainWindow();
      break;
    default: break;
  }
}

// ---- Splitter -------------------------------------------------------------------------------------

std::pair<win::Rect, win::Rect> ChildControl_Splitter::Parts(const win::Rect& r) const {
  win::Rect a = r, b = r;
  if (sideBySide) {
    int p = static_cast<int>(ratio * static_cast<float>(r.right - r.left) + static_cast<float>(r.left));
    a.right = p - kSplitterHalfBar;
    b.left = p + kSplitterHalfBar;
  } else {
    int p = static_cast<int>(ratio * static_cast<float>(r.bottom - r.top) + static_cast<float>(r.top));
    a.bottom = p - kSplitterHalfBar;
    b.top = p + kSplitterHalfBar;
  }
  return {a, b};
}

void ChildControl_Splitter::Place(const win::Rect& r) {
  rect = r;
  window = container;
  auto [a, b] = Parts(r);
  for (auto [c, part] : {std::pair{first, a}, std::pair{second, b}}) {
    if (!c) continue;
    c->parent = this;
    c->container = container;
    c->Place(part);
  }
  InvalidateContainer(container);
}

void ChildControl_Splitter::Move(const win::Rect& r) {
  rect = r;
  auto [a, b] = Parts(r);
  if (first) first->Move(a);
  if (second) second->Move(b);
}

gdi::Size ChildControl_Splitter::MinimumSize() const {
  gdi::Size m1 = first ? first->MinimumSize() : gdi::Size{};
  gdi::Size m2 = second ? second->MinimumSize() : gdi::Size{};
  if (sideBySide) return gdi::Size{m1.cx + m2.cx + kSplitterHalfBar, std::max(m1.cy, m2.cy)};
  return gdi::Size{std::max(m1.cx, m2.cx), m1.cy + m2.cy + kSplitterHalfBar};
}

ChildControl* ChildControl_Splitter::NextChild(ChildControl* previous) {
  if (previous == nullptr) return first;
  if (previous == first) return second;
  return nullptr;
}

void ChildControl_Splitter::ReplaceChild(ChildControl* old, ChildControl* replacement) {
  if (old == nullptr || (old != first && old != second)) return;
  ChildControl* other = old == first ? second : first;
  if (replacement != nullptr) {
    (old == first ? first : second) = replacement;
    replacement->parent = this;
    Place(rect);
    return;
  }
  if (parent != nullptr) {
    ChildControl* above = parent;
    first = second = nullptr;
    parent = nullptr;
    above->ReplaceChild(this, other);
    Destroy();
    return;
  }
  // The splitter was the root: the survivor takes its place.
  win::WindowHandle host = window;
  first = second = nullptr;
  if (other) {
    other->parent = nullptr;
    other->container = host;
  }
  window = 0;
  container = 0;
  if (other) other->Place(win::GetClientRect(host));
  Destroy();
  ShowControlTree(host);
}

void ChildControl_Splitter::Paint(gdi::Dc& dc) {
  if (first) {
    win::Rect r = first->GetRect();
    gdi::Rect bar = sideBySide ? gdi::Rect{r.right, r.top, r.right + 2 * kSplitterHalfBar, r.bottom}
                               : gdi::Rect{r.left, r.bottom, r.right, r.bottom + 2 * kSplitterHalfBar};
    gdi::FillRect(dc, bar, BarBrush());
    first->Paint(dc);
  }
  if (second) second->Paint(dc);
}

void ChildControl_Splitter::OnMouse(uint32_t message, win::WParam, win::LParam lParam) {
  win::SetCursor(sideBySide ? kCursorSizeWestEast : kCursorSizeNorthSouth);
  int c = sideBySide ? MouseX(lParam) : MouseY(lParam);
  switch (message) {
    case win::WM_LBUTTONDOWN:
      dragPos = c;
      StartCapture(*this);
      break;
    case win::WM_MOUSEMOVE: {
      if (dragPos == -1) break;
      int extent = sideBySide ? rect.Width() : rect.Height();
      if (extent <= 0) break;
      float saved = ratio;
      ratio += static_cast<float>(c - dragPos) / static_cast<float>(extent);
      // A step that would leave a part smaller than its child's minimum is refused.
      auto [a, b] = Parts(rect);
      gdi::Size m1 = first ? first->MinimumSize() : gdi::Size{};
      gdi::Size m2 = second ? second->MinimumSize() : gdi::Size{};
      bool tooSmall = sideBySide ? (a.Width() < m1.cx || b.Width() < m2.cx) : (a.Height() < m1.cy || b.Height() < m2.cy);
      if (tooSmall) {
        ratio = saved;
        break;
      }
      dragPos = c;
      if (first) first->Move(a);
      if (second) second->Move(b);
      InvalidateContainer(container);
      break;
    }
    case win::WM_LBUTTONUP:
    case win::WM_MOUSELEAVE:
      if (dragPos != -1) EndCapture();
      dragPos = -1;
      break;
    case win::WM_RBUTTONUP:
      if (dragPos != -1) break;
      sideBySide = !sideBySide;
      if (!sideBySide) std::swap(first, second);
      Place(rect);
      break;
    default: break;
  }
}

// ---- Container window and activation ---------------------------------------------------------------

void PaintControlTree(win::WindowHandle containerWindow, gdi::Dc& dc) {
  if (ChildControl* root = FindRootControl(containerWindow)) root->Paint(dc);
}

}  // namespace sequence
