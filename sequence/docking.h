// The docking framework of the sequence workspace: every window of the
// workspace (sequence viewers, tree viewers, the function graph, the Scripter,
// the project and output windows) is docked in one container window at the
// right edge of the main window. How they are arranged is a tree of controls:
// a leaf is a docked window; an inner node is a layout node with no window of
// its own (a sizer with the 12-pixel grip that widens or collapses the whole
// workspace, a splitter that divides its area at a ratio, a tab group that
// shows one of several children under a tab strip).
//
// The tree is laid out, painted and hit-tested on behalf of the container
// window, whose procedure routes the mouse on the strips and bars to the
// controls. Controls are kept in one list in creation order; a destroyed
// control stays there until the container's next paint frees it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/dc.h"
#include "platform/win/window_types.h"
#include "sequence/owning_array.h"

namespace sequence {

class ChildControl_Tabs;
class DataSourceBase;

namespace dock {
using platform::win::LParam;
using platform::win::LResult;
using platform::win::Rect;
using platform::win::WindowHandle;
using platform::win::WindowProc;
using platform::win::WParam;
}  // namespace dock

// TypeCode values of the family.
inline constexpr int kControlDocked = 0;
inline constexpr int kControlSizer = 1;
inline constexpr int kControlSplitter = 2;
inline constexpr int kControlTabs = 100;

inline constexpr int kSizerGrip = 12;
inline constexpr int kSplitterHalfBar = 3;
inline constexpr int kTabStripHeight = 24;
inline constexpr int kStartContainerWidth = 700;
// The rows of the workspace window's toolbar above its panes and of its
// status bar below them.
inline constexpr int kToolbarRows = 27;
inline constexpr int kStatusRows = 20;

// Window classes of the workspace.
inline constexpr const char* kChildWindowClass = "MyChildWndClass";
inline constexpr const char* kContainerWindowClass = "MyChildControlContainerClass";

// Menu 142, the tab menu, and its commands.
inline constexpr int kTabsMenu = 142;
inline constexpr int kCmdSplitVertical = 32815;
inline constexpr int kCmdSplitHorizontal = 32814;
inline constexpr int kCmdAddProjectWindow = 32839;
inline constexpr int kCmdAddSequenceViewer = 32840;
inline constexpr int kCmdAddFunctionGraph = 32841;
inline constexpr int kCmdAddTreeViewer = 32843;
inline constexpr int kCmdAddScripter = 32861;

class ChildControl {
 public:
  ChildControl() = default;
  ChildControl(const ChildControl&) = delete;
  ChildControl& operator=(const ChildControl&) = delete;
  virtual ~ChildControl();

  // The rectangle in the container's client coordinates.
  virtual dock::Rect GetRect() const;
  // The first call creates the docked window (then sends it WM_CREATE with
  // both parameters 0); later calls move it.
  virtual void Place(const dock::Rect& rect);
  virtual void OnMouse(uint32_t message, dock::WParam wParam, dock::LParam lParam);
  virtual void Move(const dock::Rect& rect);
  virtual void Paint(platform::gdi::Dc& dc);
  // NextChild(null) is the first child, NextChild(c) the one after c; null ends.
  virtual ChildControl* NextChild(ChildControl* previous);
  // The deepest control at a point of the container, null outside.
  virtual ChildControl* ControlAt(int x, int y);
  virtual platform::gdi::Size MinimumSize() const;
  virtual void ReplaceChild(ChildControl* old, ChildControl* replacement);
  virtual void Destroy();
  virtual void OnMenuCommand(int command, dock::LParam lParam);
  virtual void Show(bool flag);
  // Adds a child; false when the node takes none (AddChild(null) tells).
  virtual bool AddChild(ChildControl* control);
  virtual int TypeCode() const { return kControlDocked; }
  virtual std::string GetTitle() const;

  // A docked window has a window of its own; a layout node holds the container's.
  bool HasOwnWindow() const { return window != 0 && window != container; }
  bool IsLayoutNode() const { return TypeCode() > kControlDocked; }

  dock::WindowHandle window = 0;
  dock::WindowHandle container = 0;
  ChildControl* parent = nullptr;
  ChildControl_Tabs* homeTabs = nullptr;
  DataSourceBase* dataSource = nullptr;
  std::string className;  // empty: the docked-window class
  uint32_t style = 0;
  uint32_t contextMenu = 0;
  dock::WindowProc subclassProc;
  dock::WindowProc previousProc;
  bool visible = true;
  bool destroyed = false;
  void* viewState = nullptr;
  dock::WindowHandle clientWindow = 0;
  bool active = false;
};

class ChildControl_Sizer : public ChildControl {
 public:
  dock::Rect GetRect() const override { return rect; }
  void Place(const dock::Rect& r) override;
  void OnMouse(uint32_t message, dock::WParam wParam, dock::LParam lParam) override;
  void Move(const dock::Rect& r) override;
  void Paint(platform::gdi::Dc& dc) override;
  ChildControl* NextChild(ChildControl* previous) override;
  platform::gdi::Size MinimumSize() const override;
  void ReplaceChild(ChildControl* old, ChildControl* replacement) override;
  int TypeCode() const override { return kControlSizer; }
  std::string GetTitle() const override { return "Sizer"; }

  dock::Rect rect;
  ChildControl* child = nullptr;
  int dragX = -1;
  int savedWidth = 0;
  bool expanded = true;
};

class ChildControl_Splitter : public ChildControl {
 public:
  dock::Rect GetRect() const override { return rect; }
  void Place(const dock::Rect& r) override;
  void OnMouse(uint32_t message, dock::WParam wParam, dock::LParam lParam) override;
  void Move(const dock::Rect& r) override;
  void Paint(platform::gdi::Dc& dc) override;
  ChildControl* NextChild(ChildControl* previous) override;
  platform::gdi::Size MinimumSize() const override;
  void ReplaceChild(ChildControl* old, ChildControl* replacement) override;
  int TypeCode() const override { return kControlSplitter; }
  std::string GetTitle() const override { return "Splitter"; }

  // The parts of the two children in a rectangle: the bar of 6 pixels sits
  // at truncate(ratio x extent + start).
  std::pair<dock::Rect, dock::Rect> Parts(const dock::Rect& r) const;

  dock::Rect rect;
  ChildControl* first = nullptr;
  ChildControl* second = nullptr;
  int dragPos = -1;
  float ratio = 0.5f;
  bool sideBySide = false;
};

struct TabEntry {
  ChildControl* control = nullptr;
  dock::Rect tabRect;
  bool shown = false;
};

class ChildControl_Tabs : public ChildControl {
 public:
  ChildControl_Tabs();
  ~ChildControl_Tabs() override;
  dock::Rect GetRect() const override { return rect; }
  void Place(const dock::Rect& r) override;
  void OnMouse(uint32_t message, dock::WParam wParam, dock::LParam lParam) override;
  void Move(const dock::Rect& r) override;
  void Paint(platform::gdi::Dc& dc) override;
  ChildControl* NextChild(ChildControl* previous) override;
  ChildControl* ControlAt(int x, int y) override;
  platform::gdi::Size MinimumSize() const override;
  void ReplaceChild(ChildControl* old, ChildControl* replacement) override;
  void OnMenuCommand(int command, dock::LParam lParam) override;
  void Show(bool flag) override;
  bool AddChild(ChildControl* control) override;
  int TypeCode() const override { return kControlTabs; }
  std::string GetTitle() const override { return "Tabs"; }

  void AddTab(ChildControl* control);
  TabEntry* HitTab(int x, int y) const;
  void ShowCurrentTab();
  void SelectTab(ChildControl* control);
  // The area below the strip.
  dock::Rect ChildArea() const;
  // Lays out the headers as the strip paints them (text widths in the tab
  // font), without drawing; Paint does the same and draws.
  void LayoutHeaders(platform::gdi::Dc& dc);
  TabEntry* EntryOf(const ChildControl* control) const;
  int EntryCount() const { return entries.Count(); }
  ChildControl* ControlAtTab(int i) const { return entries.At(i)->control; }
  ChildControl* CurrentControl() const { return current ? current->control : nullptr; }

  // The three mouse actions, also for tests.
  void OnClick(int x, int y);
  void OnDoubleClick(int x, int y);
  void OnRelease(int x, int y);

  dock::Rect rect;
  OwningArray<TabEntry> entries;
  TabEntry* current = nullptr;
  TabEntry* pressed = nullptr;

 private:
  void SplitInto(bool sideBySide);
  void Lift(ChildControl* control);
  void PutBack(ChildControl* control);
  void AddWindowOfKind(int command);
};

// ---- Construction and the list of controls --------------------------------------------------------

ChildControl* NewChildControl(dock::WindowProc subclassProc);
ChildControl_Sizer* NewSizer(ChildControl* child);
ChildControl_Splitter* NewSplitter(ChildControl* first, ChildControl* second, bool sideBySide, float ratio);
ChildControl_Tabs* NewTabsWith(ChildControl* control);
ChildControl_Tabs* NewTabsPair(ChildControl* a, ChildControl* b);

OwningArray<ChildControl>& ChildControlList();
bool IsLiveControl(const ChildControl* control);
ChildControl* FindChildControl(dock::WindowHandle window);
ChildControl* FindRootControl(dock::WindowHandle containerWindow);
// Frees every control marked destroyed; answers how many are left.
int PurgeDestroyedControls();
void CreateChildWindow(ChildControl& control, const dock::Rect& rect, const std::string& className);
// The bracketed text of a subtree, as ShowControlTree shows it.
void DescribeControlTree(const ChildControl* control, std::string& out, int depth);
void ShowControlTree(dock::WindowHandle containerWindow);
bool PointInRect(const dock::Rect& rect, int x, int y);
// True when `node` is `ancestor` or lies below it.
bool IsWithin(const ChildControl* node, const ChildControl* ancestor);

// ---- Container and activation ---------------------------------------------------------------------

struct DockingState {
  OwningArray<ChildControl> controls;
  ChildControl* captureOwner = nullptr;
  int containerWidth = kStartContainerWidth;
  dock::WindowHandle containerWindow = 0;
  dock::WindowHandle currentChildWindow = 0;
  ChildControl* menuTarget = nullptr;
  bool classesRegistered = false;
};
DockingState& Docking();
// Destroys every control and its window and starts again (tests and exit).
void ResetDocking();

inline int& ContainerWidth() { return Docking().containerWidth; }
inline dock::WindowHandle ChildContainerWindow() { return Docking().containerWindow; }
inline dock::WindowHandle CurrentChildWindow() { return Docking().currentChildWindow; }

// The container window's procedure and its helpers.
dock::LResult ChildContainerWndProc(dock::WindowHandle window, uint32_t message, dock::WParam wParam,
                                    dock::LParam lParam);
// Places the container against the main window's right edge, 27 pixels below
// the client top and 20 above its bottom, `ContainerWidth` wide (WM_SIZE only).
void ResizeChildContainer(dock::WindowHandle mainWindow, uint32_t message);
// Sends the main window WM_SIZE so that the container is placed again.
void RelayoutMainWindow();
void ActivateChildControl(dock::WindowHandle window);
// Sends a message to every docked window but `exceptWindow`; answers how many got it.
int BroadcastToChildWindows(uint32_t message, dock::WParam wParam, dock::LParam lParam,
                            dock::WindowHandle exceptWindow);
void ShowTodoBox(const char* sourceFile, int line);
void PaintControlTree(dock::WindowHandle containerWindow, platform::gdi::Dc& dc);
// Makes a docked window current: activation, its frame menu on the main
// window's bar, and `CurrentChildWindow`. Nothing when it already is.
void BecomeCurrentChildWindow(dock::WindowHandle window, int frameMenu);
// Sets `CurrentChildWindow` alone (no menu change).
void SetCurrentChildWindow(dock::WindowHandle window);

// The window procedure of a kind of docked window that the tab menu's "Add
// Window" makes (the workspace registers them); null when none is known.
dock::WindowProc WindowProcForAddCommand(int command);
void SetAddWindowProc(int command, dock::WindowProc proc);

// Drawing colours of the strips and bars.
inline constexpr platform::gdi::ColorRef kBarColor = 0x00D8E9EC;  // RGB(236, 233, 216)

}  // namespace sequence
