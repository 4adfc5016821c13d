// The docking tree: layout rectangles of sizers, splitters and tab groups,
// the surgery of destroy, replace, split, lift and drag, and the container
// window's routing of the mouse and of broadcasts.
#include <gtest/gtest.h>

#include <map>

#include "platform/win/input_state.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "sequence/docking.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
namespace win = platform::win;
using win::Rect;

// What the docked test windows received.
struct Received {
  std::map<win::WindowHandle, int> creates;
  std::map<win::WindowHandle, std::vector<uint32_t>> messages;
};
Received& Got() {
  static Received r;
  return r;
}

win::WindowProc TitledProc(const std::string& title) {
  return [title](win::WindowHandle w, uint32_t message, win::WParam wParam, win::LParam lParam) -> win::LResult {
    if (message == win::WM_CREATE) {
      Got().creates[w] += 1;
      win::SetWindowText(w, title);
      return 0;
    }
    Got().messages[w].push_back(message);
    return win::DefWindowProc(w, message, wParam, lParam);
  };
}

class DockingTest : public seqtest::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    Got() = Received{};
    win::WindowDesc desc;
    desc.className = kContainerWindowClass;
    desc.text = "More";
    desc.rect = Rect{0, 0, 700, 600};
    desc.proc = ChildContainerWndProc;
    container_ = win::CreateAppWindow(desc);
    win::ShowWindow(container_, win::SW_SHOWNORMAL);
    Docking().containerWindow = container_;
  }
  void TearDown() override {
    ResetDocking();
    win::ResetWindowSystem();
    WorkspaceTest::TearDown();
  }

  ChildControl* Docked(const std::string& title) { return NewChildControl(TitledProc(title)); }

  void PlaceRoot(ChildControl* root) {
    root->container = container_;
    root->Place(win::GetClientRect(container_));
  }

  static std::string Tree(ChildControl* root) {
    std::string text;
    DescribeControlTree(root, text, 0);
    std::string compact;
    for (char c : text)
      if (c != '\r' && c != '\n' && c != '\t' && c != ' ') compact += c;
    return compact;
  }

  // A paint of the container lays out the tab headers.
  void Paint() { win::SendMessage(container_, win::WM_PAINT, 0, 0); }

  void Mouse(uint32_t message, int x, int y) {
    win::SendMessage(container_, message, 0, win::MakeLParam(x, y));
  }

  win::WindowHandle container_ = 0;
};

TEST_F(DockingTest, SplitterPartsAndMinimumSizes) {
  struct Case {
    bool sideBySide;
    float ratio;
    Rect area;
    Rect first;
    Rect second;
  };
  const Case cases[] = {
      {true, 0.5f, {0, 0, 200, 100}, {0, 0, 97, 100}, {103, 0, 200, 100}},
      {false, 0.5f, {0, 0, 200, 100}, {0, 0, 200, 47}, {0, 53, 200, 100}},
      {true, 0.65f, {12, 0, 700, 553}, {12, 0, 456, 553}, {462, 0, 700, 553}},
      {false, 0.35f, {10, 20, 110, 220}, {10, 20, 110, 87}, {10, 93, 110, 220}},
  };
  for (const Case& c : cases) {
    ChildControl_Splitter* s = NewSplitter(Docked("a"), Docked("b"), c.sideBySide, c.ratio);
    auto [a, b] = s->Parts(c.area);
    EXPECT_EQ(a, c.first) << c.ratio;
    EXPECT_EQ(b, c.second) << c.ratio;
  }
  ChildControl_Splitter* s = NewSplitter(Docked("a"), Docked("b"), true, 0.5f);
  EXPECT_EQ(s->MinimumSize(), (platform::gdi::Size{23, 10}));
  ChildControl_Tabs* tabs = NewTabsWith(Docked("c"));
  tabs->current = tabs->entries.At(0);
  EXPECT_EQ(tabs->MinimumSize(), (platform::gdi::Size{72, 34}));
  ChildControl_Sizer* sizer = NewSizer(tabs);
  EXPECT_EQ(sizer->MinimumSize(), (platform::gdi::Size{84, 34}));
}

TEST_F(DockingTest, PlacingCreatesEveryDockedWindowOnceAndLaysOutTheTree) {
  ChildControl* v1 = Docked("Seqs: 1");
  ChildControl* v2 = Docked("Seqs: 2");
  ChildControl* project = Docked("Project");
  ChildControl_Tabs* top = NewTabsPair(v1, v2);
  ChildControl_Tabs* right = NewTabsWith(project);
  ChildControl_Splitter* whole = NewSplitter(top, right, true, 0.65f);
  ChildControl_Sizer* root = NewSizer(whole);
  PlaceRoot(root);

  EXPECT_EQ(FindRootControl(container_), root);
  EXPECT_EQ(ContainerWidth(), 700);
  // Every window of a group is made, whether current or not, once.
  for (ChildControl* c : {v1, v2, project}) {
    ASSERT_TRUE(win::IsWindow(c->window));
    EXPECT_EQ(Got().creates[c->window], 1);
    EXPECT_EQ(win::GetParent(c->window), container_);
    EXPECT_EQ(FindChildControl(c->window), c);
  }
  // Grip 12, bar at 0.65 of 688 + 12 = 459, strips of 24 above each group.
  EXPECT_EQ(top->rect, (Rect{12, 0, 456, 600}));
  EXPECT_EQ(right->rect, (Rect{462, 0, 700, 600}));
  EXPECT_EQ(v1->GetRect(), (Rect{12, 24, 456, 600}));
  EXPECT_EQ(project->GetRect(), (Rect{462, 24, 700, 600}));
  EXPECT_TRUE(win::IsWindowVisible(v1->window));
  EXPECT_FALSE(win::IsWindowVisible(v2->window));
  EXPECT_EQ(Tree(root), "[Sizer[Splitter[Tabs[Seqs:1][Seqs:2]][Tabs[Project]]]]");

  // The container's size notification moves the tree (no new windows).
  win::MoveWindow(container_, Rect{0, 0, 400, 300}, false);
  win::SendMessage(container_, win::WM_SIZE, 0, win::MakeLParam(400, 300));
  EXPECT_EQ(ContainerWidth(), 400);
  EXPECT_EQ(v1->GetRect(), (Rect{12, 24, 261, 300}));
  EXPECT_EQ(Got().creates[v1->window], 1);
}

TEST_F(DockingTest, DestroyRefusesTheLastWindowAndCollapsesSplitters) {
  ChildControl* a = Docked("A");
  ChildControl* b = Docked("B");
  ChildControl_Tabs* ta = NewTabsWith(a);
  ChildControl_Tabs* tb = NewTabsWith(b);
  ChildControl_Splitter* split = NewSplitter(ta, tb, false, 0.5f);
  ChildControl_Sizer* root = NewSizer(split);
  PlaceRoot(root);

  // The root's child may not go.
  split->Destroy();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Can't Destroy Last Window");
  EXPECT_EQ(Boxes()[0].caption, "Warning");
  EXPECT_FALSE(split->destroyed);

  // Closing B's last tab removes its group; the splitter gives A's group its place.
  win::WindowHandle bWindow = b->window;
  tb->OnClick(tb->rect.right - 12, tb->rect.top + 12);
  EXPECT_TRUE(b->destroyed && tb->destroyed && split->destroyed);
  EXPECT_FALSE(win::IsWindow(bWindow));
  EXPECT_EQ(b->window, 0u);
  EXPECT_EQ(root->child, ta);
  EXPECT_EQ(ta->parent, root);
  EXPECT_EQ(ta->rect, (Rect{12, 0, 700, 600}));
  EXPECT_EQ(Tree(root), "[Sizer[Tabs[A]]]");
  // Destroyed controls stay listed until the container paints.
  int before = ChildControlList().Count();
  EXPECT_EQ(PurgeDestroyedControls(), before - 3);
  EXPECT_EQ(FindChildControl(bWindow), nullptr);
}

TEST_F(DockingTest, SizerCollapseAndExpandKeepTheWidth) {
  ChildControl_Sizer* root = NewSizer(NewTabsWith(Docked("A")));
  PlaceRoot(root);
  ContainerWidth() = 500;
  root->OnMouse(win::WM_LBUTTONDBLCLK, 0, win::MakeLParam(4, 100));
  EXPECT_FALSE(root->expanded);
  EXPECT_EQ(ContainerWidth(), 12);
  root->OnMouse(win::WM_LBUTTONDBLCLK, 0, win::MakeLParam(4, 100));
  EXPECT_TRUE(root->expanded);
  EXPECT_EQ(ContainerWidth(), 500);
}

TEST_F(DockingTest, SplittingThreeTabsGivesEachAThird) {
  ChildControl* a = Docked("A");
  ChildControl* b = Docked("B");
  ChildControl* c = Docked("C");
  ChildControl_Tabs* tabs = NewTabsPair(a, b);
  tabs->AddTab(c);
  ChildControl_Sizer* root = NewSizer(tabs);
  PlaceRoot(root);
  // The root's child splits too: the sizer takes the chain.
  tabs->OnMenuCommand(kCmdSplitHorizontal, 0);
  EXPECT_TRUE(tabs->destroyed);
  auto* outer = dynamic_cast<ChildControl_Splitter*>(root->child);
  ASSERT_NE(outer, nullptr);
  EXPECT_FLOAT_EQ(outer->ratio, 2.0f / 3.0f);
  auto* inner = dynamic_cast<ChildControl_Splitter*>(outer->first);
  ASSERT_NE(inner, nullptr);
  EXPECT_FLOAT_EQ(inner->ratio, 0.5f);
  EXPECT_EQ(Tree(root), "[Sizer[Splitter[Splitter[Tabs[A]][Tabs[B]]][Tabs[C]]]]");
  // Panes of about 200 pixels each (less the bars and strips).
  EXPECT_EQ(a->GetRect(), (Rect{12, 24, 700, 195}));
  EXPECT_EQ(b->GetRect(), (Rect{12, 225, 700, 396}));
  EXPECT_EQ(c->GetRect(), (Rect{12, 426, 700, 600}));
  for (ChildControl* d : {a, b, c}) EXPECT_TRUE(win::IsWindowVisible(d->window));
  // A group with fewer than two tabs does not split.
  auto* alone = dynamic_cast<ChildControl_Tabs*>(inner->first);
  alone->OnMenuCommand(kCmdSplitVertical, 0);
  EXPECT_FALSE(alone->destroyed);
}

TEST_F(DockingTest, TabClicksSelectRotateAndClose) {
  ChildControl* a = Docked("Alpha");
  ChildControl* b = Docked("Beta");
  ChildControl* c = Docked("Gamma");
  ChildControl_Tabs* tabs = NewTabsPair(a, b);
  tabs->AddTab(c);
  ChildControl_Tabs* other = NewTabsWith(Docked("Other"));
  ChildControl_Sizer* root = NewSizer(NewSplitter(tabs, other, true, 0.5f));
  PlaceRoot(root);
  Paint();  // paints: the headers get their places
  ASSERT_TRUE(tabs->entries.At(1)->shown);
  Rect beta = tabs->entries.At(1)->tabRect;
  EXPECT_EQ(beta.top, 2);
  EXPECT_GT(beta.left, tabs->entries.At(0)->tabRect.right);

  // A press and release on a header is a click through the container.
  Mouse(win::WM_LBUTTONDOWN, beta.left + 3, 10);
  EXPECT_EQ(Docking().captureOwner, tabs);
  Mouse(win::WM_LBUTTONUP, beta.left + 3, 10);
  EXPECT_EQ(Docking().captureOwner, nullptr);
  EXPECT_EQ(tabs->CurrentControl(), b);
  EXPECT_TRUE(win::IsWindowVisible(b->window));
  EXPECT_FALSE(win::IsWindowVisible(a->window));

  // The chevron rotates the controls forward; the same control stays current.
  int right = tabs->rect.right;
  tabs->OnClick(right - 30, 12);
  EXPECT_EQ(tabs->ControlAtTab(0), b);
  EXPECT_EQ(tabs->ControlAtTab(2), a);
  EXPECT_EQ(tabs->CurrentControl(), b);

  // The cross closes the current tab only.
  tabs->OnClick(right - 12, 12);
  EXPECT_TRUE(b->destroyed);
  EXPECT_EQ(tabs->EntryCount(), 2);
  EXPECT_FALSE(tabs->destroyed);
}

TEST_F(DockingTest, DraggingATabMovesItOrExchangesAndKeepsATree) {
  ChildControl* a = Docked("A");
  ChildControl* b = Docked("B");
  ChildControl* c = Docked("C");
  ChildControl_Tabs* left = NewTabsPair(a, b);
  ChildControl_Tabs* right = NewTabsWith(c);
  ChildControl_Splitter* split = NewSplitter(left, right, true, 0.5f);
  ChildControl_Sizer* root = NewSizer(split);
  PlaceRoot(root);
  Paint();
  Rect bHeader = left->entries.At(1)->tabRect;

  // B dropped on C's window: the two change places.
  Mouse(win::WM_LBUTTONDOWN, bHeader.left + 2, 10);
  Mouse(win::WM_LBUTTONUP, 600, 300);
  EXPECT_EQ(Tree(root), "[Sizer[Splitter[Tabs[A][C]][Tabs[B]]]]");
  EXPECT_EQ(c->parent, left);
  EXPECT_EQ(b->parent, right);

  // C dropped on the other group's strip joins that group.
  Paint();
  Rect cHeader = left->entries.At(1)->tabRect;
  Mouse(win::WM_LBUTTONDOWN, cHeader.left + 2, 10);
  Mouse(win::WM_LBUTTONUP, 600, 10);
  EXPECT_EQ(Tree(root), "[Sizer[Splitter[Tabs[A]][Tabs[B][C]]]]");
  EXPECT_EQ(right->CurrentControl(), b);

  // A drop on the splitter bar above the group changes nothing (it would
  // make the tree hold itself).
  Paint();
  Rect aHeader = left->entries.At(0)->tabRect;
  int bar = left->rect.right + 2;
  Mouse(win::WM_LBUTTONDOWN, aHeader.left + 2, 10);
  Mouse(win::WM_LBUTTONUP, bar, 300);
  EXPECT_EQ(Tree(root), "[Sizer[Splitter[Tabs[A]][Tabs[B][C]]]]");
  EXPECT_EQ(Docking().captureOwner, nullptr);

  // Headers dropped on each other within a group change places.
  Paint();
  Rect first = right->entries.At(0)->tabRect;
  Rect second = right->entries.At(1)->tabRect;
  Mouse(win::WM_LBUTTONDOWN, first.left + 2, 10);
  Mouse(win::WM_LBUTTONUP, second.left + 2, 10);
  EXPECT_EQ(Tree(root), "[Sizer[Splitter[Tabs[A]][Tabs[C][B]]]]");
}

TEST_F(DockingTest, LiftAndPutBack) {
  ChildControl* a = Docked("A");
  ChildControl* b = Docked("B");
  ChildControl* c = Docked("C");
  ChildControl_Tabs* nested = NewTabsPair(a, b);
  ChildControl_Tabs* other = NewTabsWith(c);
  ChildControl_Sizer* root = NewSizer(NewSplitter(nested, other, false, 0.5f));
  PlaceRoot(root);
  Paint();
  Rect bHeader = nested->entries.At(1)->tabRect;

  // A double click in a nested group lifts its window into a new top-level group.
  nested->OnClick(bHeader.left + 2, 10);
  nested->OnDoubleClick(bHeader.left + 2, 10);
  auto* top = dynamic_cast<ChildControl_Tabs*>(root->child);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(b->homeTabs, nested);
  EXPECT_EQ(top->ControlAtTab(1), b);
  EXPECT_EQ(top->CurrentControl(), b);
  EXPECT_EQ(Tree(root), "[Sizer[Tabs[Splitter[Tabs[A]][Tabs[C]]][B]]]");

  // Back: the home group takes it again; the lone layout node dissolves the top group.
  Paint();
  Rect liftedHeader = top->entries.At(1)->tabRect;
  top->OnDoubleClick(liftedHeader.left + 2, 10);
  EXPECT_EQ(Tree(root), "[Sizer[Splitter[Tabs[A][B]][Tabs[C]]]]");

  // A window without a home, and one whose home has gone.
  top = nullptr;
  auto* split = dynamic_cast<ChildControl_Splitter*>(root->child);
  ASSERT_NE(split, nullptr);
  Paint();
  nested->OnClick(nested->entries.At(1)->tabRect.left + 2, 10);
  nested->OnDoubleClick(nested->entries.At(1)->tabRect.left + 2, 10);  // B lifted again
  c->Destroy();                                                        // its group goes
  auto* top2 = dynamic_cast<ChildControl_Tabs*>(root->child);
  ASSERT_NE(top2, nullptr);
  a->homeTabs = nullptr;
  Paint();
  ChildControl* layout = top2->ControlAtTab(0);
  ASSERT_TRUE(layout->IsLayoutNode());
  // B's home (nested) still lives; the other group had C.
  b->homeTabs = other;
  top2->OnDoubleClick(top2->entries.At(1)->tabRect.left + 2, 10);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().text, "That tabs old parent could not be found");
  EXPECT_EQ(Boxes().back().caption, "Sorry");
  b->homeTabs = nullptr;
  top2->OnDoubleClick(top2->entries.At(1)->tabRect.left + 2, 10);
  EXPECT_EQ(Boxes().back().text, "Cannot put back tab");
}

TEST_F(DockingTest, ContainerRoutesMouseToCaptureOwnerAndSplitterDrags) {
  ChildControl* a = Docked("A");
  ChildControl* b = Docked("B");
  ChildControl_Tabs* ta = NewTabsWith(a);
  ChildControl_Tabs* tb = NewTabsWith(b);
  ChildControl_Splitter* split = NewSplitter(ta, tb, true, 0.5f);
  ChildControl_Sizer* root = NewSizer(split);
  PlaceRoot(root);
  int barX = ta->rect.right + 3;  // 356: the bar's middle
  EXPECT_EQ(root->ControlAt(barX, 300), split);
  EXPECT_EQ(root->ControlAt(5, 300), root);
  EXPECT_EQ(root->ControlAt(100, 10), ta);
  EXPECT_EQ(root->ControlAt(800, 10), nullptr);

  Mouse(win::WM_LBUTTONDOWN, barX, 300);
  EXPECT_EQ(Docking().captureOwner, split);
  // Over a tab strip, the drag still goes to the splitter.
  Mouse(win::WM_MOUSEMOVE, barX + 69, 10);
  float moved = split->ratio;
  EXPECT_NEAR(moved, 0.5f + 69.0f / 688.0f, 1e-5);
  EXPECT_EQ(ta->rect.right, static_cast<int>(moved * 688 + 12) - 3);
  // A step that would crush a pane below its minimum is refused.
  Mouse(win::WM_MOUSEMOVE, 699, 10);
  EXPECT_EQ(split->ratio, moved);
  Mouse(win::WM_LBUTTONUP, barX + 69, 10);
  EXPECT_EQ(Docking().captureOwner, nullptr);
  EXPECT_EQ(split->dragPos, -1);

  // A right click flips the splitter; stacked, the former second is on top.
  Mouse(win::WM_RBUTTONUP, ta->rect.right + 3, 300);
  EXPECT_FALSE(split->sideBySide);
  EXPECT_EQ(split->first, tb);
  EXPECT_LT(b->GetRect().top, a->GetRect().top);
}

TEST_F(DockingTest, BroadcastActivationAndPurgeOnPaint) {
  ChildControl* a = Docked("A");
  ChildControl* b = Docked("B");
  ChildControl* c = Docked("C");
  ChildControl_Tabs* tabs = NewTabsPair(a, b);
  tabs->AddTab(c);
  ChildControl_Sizer* root = NewSizer(tabs);
  PlaceRoot(root);
  c->Destroy();
  Got().messages.clear();
  constexpr uint32_t kNotify = 0x8001;
  EXPECT_EQ(BroadcastToChildWindows(kNotify, 3, 0, b->window), 1);
  EXPECT_EQ(Got().messages[a->window], (std::vector<uint32_t>{kNotify}));
  EXPECT_TRUE(Got().messages[b->window].empty());

  ActivateChildControl(a->window);
  EXPECT_TRUE(a->active);
  EXPECT_EQ(CurrentChildWindow(), a->window);
  ActivateChildControl(b->window);
  EXPECT_FALSE(a->active);
  EXPECT_TRUE(b->active);
  EXPECT_EQ(CurrentChildWindow(), b->window);

  int listed = ChildControlList().Count();
  win::SendMessage(container_, win::WM_PAINT, 0, 0);
  EXPECT_EQ(ChildControlList().Count(), listed - 1);
}

}  // namespace
