// The window layer's pieces for docked windows, without a display: painting
// a window through a device context, popup menus, several files from one
// dialog, the tree-view control and the rich-text control.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/clipboard.h"
#include "platform/win/file_dialog.h"
#include "platform/win/input_state.h"
#include "platform/win/menus.h"
#include "platform/win/message_queue.h"
#include "platform/win/rich_edit.h"
#include "platform/win/tree_view.h"
#include "platform/win/window_system.h"

using namespace platform::win;
namespace gdi = platform::gdi;

namespace {

// A parent window that records what its children tell it; its answers to
// WM_NOTIFY come from `answer`.
class ControlsTest : public ::testing::Test {
 protected:
  // One message as the parent saw it. The meaning of code and item depends on message: for
  // WM_NOTIFY, code is the notification code and item is a tree item or the filtered message's
  // wParam. For WM_COMMAND they are the high and low words of wParam, and for WM_PARENTNOTIFY code
  // is the low word and item stays 0.
  struct Heard {
    uint32_t message;
    int code;
    uintptr_t item;
    std::string text;
    // Tells a null text pointer from an empty string, since text is empty in both cases. A
    // cancelled label edit is recognised by this being false.
    bool hasText;
    // The message a rich-text control asks about in EN_MSGFILTER; it stays 0 for tree-view
    // notifications.
    uint32_t filtered;
  };

  // Window and surface state is reset before the parent is created, so each test starts from the
  // same state with a fresh parent handle.
  void SetUp() override {
    ResetWindowLayer();
    gdi::ResetWindowSurfaces();
    WindowDesc desc;
    desc.className = "Parent";
    desc.rect = Rect{0, 0, 400, 300};
    // The procedure captures this and writes to heard, so the parent must not receive messages
    // after the fixture is gone.
    desc.proc = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
      if (m == WM_NOTIFY) {
        auto* header = reinterpret_cast<const NotifyHeader*>(lp);
        Heard h{m, header->code, 0, "", false, 0};
        // The sender decides which structure lParam points to, because both kinds begin with the
        // same header. Whatever is not a tree view is read as a rich-text notification, so another
        // kind of control that sends WM_NOTIFY would need its own branch here.
        if (IsTreeView(header->from)) {
          auto* n = reinterpret_cast<const TreeViewNotify*>(lp);
          h.item = n->item;
          h.hasText = n->text != nullptr;
          // The text is copied into the record, so the tests can look at it later without relying
          // on the sender's pointer.
          if (n->text) h.text = n->text;
        } else {
          auto* n = reinterpret_cast<const RichEditNotify*>(lp);
          h.filtered = n->message;
          h.item = static_cast<uintptr_t>(n->wParam);
        }
        // The record is stored before answer runs, and the value answer returns goes straight back
        // to the control. A test can therefore steer the control and still find the notification
        // in heard.
        heard.push_back(h);
        return answer(h);
      }
      // Commands and parent notifications are recorded and then still passed to DefWindowProc;
      // only WM_NOTIFY gets its result from the test.
      if (m == WM_COMMAND) heard.push_back({m, static_cast<int>(HighWord(wp)), LowWord(wp), "", false, 0});
      if (m == WM_PARENTNOTIFY) heard.push_back({m, static_cast<int>(LowWord(wp)), 0, "", false, 0});
      return DefWindowProc(w, m, wp, lp);
    };
    parent = CreateAppWindow(desc);
  }
  // The clipboard is reset as well, because the keyboard test leaves copied text on it.
  void TearDown() override {
    ResetWindowLayer();
    gdi::ResetWindowSurfaces();
    ResetClipboard();
  }

  // Picks the codes of one message kind out of heard in order of arrival, so a test can compare a
  // whole sequence without other messages mixed in.
  std::vector<int> Codes(uint32_t message) const {
    std::vector<int> codes;
    for (const Heard& h : heard)
      if (h.message == message) codes.push_back(h.code);
    return codes;
  }

  // Delivers posted messages (keys travel through the queue).
  static void Pump() { PumpPendingMessages(0); }

  WindowHandle parent = 0;
  std::vector<Heard> heard;
  // Replaced by tests that need to refuse or swallow something. The default of 0 refuses no label
  // edit and filters no key, but it also does not accept a finished label edit, which needs a
  // nonzero answer.
  std::function<LResult(const Heard&)> answer = [](const Heard&) { return LResult{0}; };
};

// ---- Painting --------------------------------------------------------------------------------

TEST_F(ControlsTest, WmPaintDrawsOntoTheWindowsSurfaceWhichKeepsItsPicture) {
  // The window procedure below captures fill and paints by reference, so the window must be
  // destroyed before these locals go out of scope.
  gdi::ColorRef fill = gdi::Rgb(200, 0, 0);
  int paints = 0;
  WindowDesc desc;
  desc.className = "Painted";
  desc.style = WS_CHILD;
  desc.parent = parent;
  // The rectangle holds edges, not a size: 110 - 10 by 60 - 10 gives a 100 by 50 client area.
  // Painting uses client coordinates that start at 0, 0 whatever the window's position in its
  // parent.
  desc.rect = Rect{10, 10, 110, 60};
  desc.proc = [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
    if (m != WM_PAINT) return DefWindowProc(w, m, wp, lp);
    gdi::PaintStruct ps;
    gdi::Dc* dc = gdi::BeginPaint(w, &ps);
    if (!dc) return 0;
    ++paints;
    EXPECT_EQ(ps.paint, (gdi::Rect{0, 0, 100, 50}));
    // The first paint fills everything and the second draws one line only, so a filled pixel seen
    // after the second paint must have been kept from the first.
    if (paints == 1) {
      gdi::FillRect(*dc, gdi::Rect{0, 0, 100, 50}, gdi::CreateSolidBrush(fill));
      // Objects selected during a paint do not outlive it.
      gdi::SelectObject(*dc, gdi::CreatePen(gdi::PS_SOLID, 3, gdi::Rgb(0, 0, 255)));
    } else {
      gdi::MoveToEx(*dc, 0, 0, nullptr);
      gdi::LineTo(*dc, 99, 0);  // the default pen: black, one pixel
    }
    gdi::EndPaint(w, &ps);
    return 0;
  };
  WindowHandle window = CreateAppWindow(desc);
  // Creating the window gives it no surface yet; the first paint does. Until then a pixel read
  // gives CLR_INVALID.
  EXPECT_FALSE(gdi::HasWindowSurface(window));
  EXPECT_EQ(gdi::GetWindowSurfacePixel(window, 5, 5), gdi::CLR_INVALID);
  SendMessage(window, WM_PAINT, 0, 0);
  EXPECT_EQ(gdi::GetWindowSurfacePixel(window, 5, 5), fill);
  EXPECT_EQ(gdi::GetWindowSurfacePixel(window, 99, 49), fill);
  // Valid columns are 0 to 99, so x = 100 is the first one outside the surface.
  EXPECT_EQ(gdi::GetWindowSurfacePixel(window, 100, 10), gdi::CLR_INVALID);
  SendMessage(window, WM_PAINT, 0, 0);
  // Black here shows that the second paint started with the default pen. Had the blue pen from the
  // first paint still been selected, this pixel would be blue.
  EXPECT_EQ(gdi::GetWindowSurfacePixel(window, 5, 0), gdi::Rgb(0, 0, 0));  // thin default pen
  EXPECT_EQ(gdi::GetWindowSurfacePixel(window, 5, 2), fill);               // what was not drawn stays
  DestroyWindow(window);
  EXPECT_FALSE(gdi::HasWindowSurface(window));
  gdi::PaintStruct ps;
  // A destroyed window's handle yields no device context, which is the null case the window
  // procedure above checks for.
  EXPECT_EQ(gdi::BeginPaint(window, &ps), nullptr);
}

TEST_F(ControlsTest, ASurfaceFollowsTheClientSize) {
  WindowDesc desc;
  desc.className = "Painted";
  desc.style = WS_CHILD;
  desc.parent = parent;
  desc.rect = Rect{0, 0, 40, 30};
  WindowHandle window = CreateAppWindow(desc);
  gdi::PaintStruct ps;
  ASSERT_NE(gdi::BeginPaint(window, &ps), nullptr);
  gdi::EndPaint(window, &ps);
  // The new size is wider but shorter, 40 by 30 to 80 by 10, so one move tests growth in one
  // direction and shrinkage in the other.
  MoveWindow(window, Rect{0, 0, 80, 10});
  ASSERT_NE(gdi::BeginPaint(window, &ps), nullptr);
  EXPECT_EQ(ps.paint, (gdi::Rect{0, 0, 80, 10}));
  gdi::EndPaint(window, &ps);
  // Column 79 exists only in the new size. The pixel at 10, 20 was inside the old 30 rows and lies
  // outside the new 10.
  EXPECT_NE(gdi::GetWindowSurfacePixel(window, 79, 9), gdi::CLR_INVALID);
  EXPECT_EQ(gdi::GetWindowSurfacePixel(window, 10, 20), gdi::CLR_INVALID);
  // A width of 0 leaves an empty client area even though the height is not 0, and BeginPaint then
  // returns null.
  MoveWindow(window, Rect{0, 0, 0, 10});
  EXPECT_EQ(gdi::BeginPaint(window, &ps), nullptr);  // nothing to paint on
}

// ---- Popup menus -------------------------------------------------------------------------------

TEST_F(ControlsTest, APopupMenuPostsTheChosenCommandOrAnswersIt) {
  MenuHandle menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, 32815, "Split Vertical");
  AppendMenu(menu, MF_STRING | MF_GRAYED, 32814, "Split Horizontal");
  ScriptedPopupMenuPresenter& presenter = DefaultPopupMenuPresenter();
  // Without TPM_RETURNCMD a valid choice is posted to the owner and the call returns 1. With it
  // the call returns the command itself, here 32815, and posts nothing. A choice that cannot be
  // made gives 0 and no post in either mode.
  struct Case {
    int queued;          // 0: nothing queued
    uint32_t flags;
    int answer;
    std::vector<int> posted;
  } cases[] = {
      {32815, TPM_LEFTBUTTON, 1, {32815}},
      {32815, TPM_RETURNCMD, 32815, {}},
      {32814, TPM_LEFTBUTTON, 0, {}},  // greyed
      {12345, TPM_RETURNCMD, 0, {}},   // not in the menu
      {0, TPM_LEFTBUTTON, 0, {}},      // dismissed
  };
  for (const Case& c : cases) {
    // Records pile up over the whole test, so commands from the previous case must be cleared
    // before the next one is counted.
    heard.clear();
    if (c.queued) presenter.QueueChoice(c.queued);
    EXPECT_EQ(TrackPopupMenu(menu, c.flags, 30, 40, parent), c.answer) << c.queued;
    // The chosen command is posted rather than sent, so it reaches the parent only once the queue
    // is pumped.
    Pump();
    std::vector<int> posted;
    for (const Heard& h : heard)
      if (h.message == WM_COMMAND) posted.push_back(static_cast<int>(h.item));
    EXPECT_EQ(posted, c.posted) << c.queued;
  }
  // All five menus count as shown, including those where the choice was greyed, unknown or
  // dismissed.
  ASSERT_EQ(presenter.Shown().size(), 5u);
  EXPECT_EQ(presenter.Shown()[0].point.x, 30);
  EXPECT_EQ(presenter.Shown()[0].owner, parent);
  EXPECT_EQ(TrackPopupMenu(menu, 0, 0, 0, 9999), 0);  // no owner: nothing shown
  EXPECT_EQ(presenter.Shown().size(), 5u);
}

// ---- File dialogs ------------------------------------------------------------------------------

TEST_F(ControlsTest, AnOpenDialogMayGiveSeveralFilesInTheirOrder) {
  ScriptedFileDialogPresenter& presenter = DefaultFileDialogPresenter();
  FileDialogRequest request;
  // This flag alone decides whether more than one path comes back. With it cleared further down,
  // the same kind of queued list is cut to its first entry.
  request.flags = OFN_ALLOWMULTISELECT;
  presenter.QueuePaths({"/d/a.seq", "/d/b.seq", "/d/c.seq"});
  FileDialogResult result = RunFileDialog(request);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.path, "/d/a.seq");
  EXPECT_EQ(result.paths, (std::vector<std::string>{"/d/a.seq", "/d/b.seq", "/d/c.seq"}));
  request.flags = 0;
  presenter.QueuePaths({"/d/a.seq", "/d/b.seq"});
  result = RunFileDialog(request);
  EXPECT_EQ(result.paths, (std::vector<std::string>{"/d/a.seq"}));
  presenter.QueuePath("/d/x");
  // The extension is added because the queued path has none: /d/x becomes /d/x.aln.
  request.defaultExtension = "aln";
  result = RunFileDialog(request);
  EXPECT_EQ(result.paths, (std::vector<std::string>{"/d/x.aln"}));
  // TearDown does not reset the dialogs, so this test has to do it itself.
  ResetFileDialogs();
}

// ---- Tree view ---------------------------------------------------------------------------------

TEST_F(ControlsTest, TreeViewItemsAreInsertedWalkedAndDeleted) {
  WindowHandle tree = CreateTreeView(parent, 7, Rect{0, 0, 100, 100});
  ASSERT_TRUE(IsTreeView(tree));
  EXPECT_TRUE(IsWindowShownFlag(tree));
  // Parent 0 means the top level. The initialiser gives the text, the normal image, the selected
  // image and the caller's value in that order, so b below carries the value 12.
  TreeItem root = TreeViewInsertItem(tree, 0, {"Project", 0, 0, 0, true});
  TreeItem folder = TreeViewInsertItem(tree, root, {"Sequences", 0, 0, 0, true});
  TreeItem a = TreeViewInsertItem(tree, folder, {"a", 1, 1, 11, false});
  TreeItem b = TreeViewInsertItem(tree, folder, {"b", 2, 2, 12, false});
  TreeItem other = TreeViewInsertItem(tree, root, {"Trees", 0, 0, 0, true});
  // An unknown parent inserts nothing and returns 0, the same value that means "no item" in the
  // walking calls.
  EXPECT_EQ(TreeViewInsertItem(tree, 424242, {"x"}), 0u);
  // The order is depth first with parents before children, so a and b come before other although
  // other is a sibling of their folder.
  EXPECT_EQ(TreeViewItemsInOrder(tree), (std::vector<TreeItem>{root, folder, a, b, other}));
  EXPECT_EQ(TreeViewGetChild(tree, 0), root);
  EXPECT_EQ(TreeViewGetChild(tree, folder), a);
  EXPECT_EQ(TreeViewGetNextSibling(tree, a), b);
  EXPECT_EQ(TreeViewGetNextSibling(tree, b), 0u);
  EXPECT_EQ(TreeViewGetParent(tree, b), folder);
  // Depth counts from 0 at the top level: root is 0, folder 1 and b 2.
  EXPECT_EQ(TreeViewDepth(tree, b), 2);
  EXPECT_EQ(TreeViewGetItem(tree, b)->value, 12);
  TreeViewSetItemText(tree, b, "b - MOLECULE");
  TreeViewSetItemImages(tree, b, 3, 4);
  EXPECT_EQ(TreeViewGetItem(tree, b)->text, "b - MOLECULE");
  EXPECT_EQ(TreeViewGetItem(tree, b)->selectedImage, 4);
  // Selecting an item that is about to be deleted checks that the selection does not keep a handle
  // to a deleted item.
  TreeViewSelectItem(tree, a);
  // Deleting children one by one, as a refill does, empties the folder.
  while (TreeItem child = TreeViewGetChild(tree, folder)) TreeViewDeleteItem(tree, child);
  EXPECT_EQ(TreeViewGetSelection(tree), 0u);
  EXPECT_FALSE(TreeViewGetItem(tree, a).has_value());
  EXPECT_EQ(TreeViewItemsInOrder(tree), (std::vector<TreeItem>{root, folder, other}));
  // Deleting an item takes its whole subtree along, so folder and other go with root.
  TreeViewDeleteItem(tree, root);
  EXPECT_TRUE(TreeViewItemsInOrder(tree).empty());
  DestroyWindow(tree);
  EXPECT_FALSE(IsTreeView(tree));
}

TEST_F(ControlsTest, TreeViewTellsItsParentOfClicksFocusAndLabelEdits) {
  WindowHandle tree = CreateTreeView(parent, 7, Rect{0, 0, 100, 100});
  TreeItem fixed = TreeViewInsertItem(tree, 0, {"Project"});
  TreeItem item = TreeViewInsertItem(tree, fixed, {"seq1"});
  // This click moves the selection, so TVN_SELCHANGED arrives before NM_CLICK. The double click on
  // the same item changes no selection and adds only NM_DBLCLK, and the right click on item 0
  // leaves the selection alone.
  ClickTreeView(tree, item);
  DoubleClickTreeView(tree, item);
  RightClickTreeView(tree, 0, Point{5, 6});
  SetFocus(tree);
  EXPECT_EQ(Codes(WM_NOTIFY), (std::vector<int>{TVN_SELCHANGED, NM_CLICK, NM_DBLCLK, NM_RCLICK, NM_SETFOCUS}));
  EXPECT_EQ(TreeViewGetSelection(tree), item);

  // The parent refuses edits of the fixed item and accepts the others.
  answer = [&](const Heard& h) -> LResult {
    // The two answers have opposite senses: nonzero at the beginning refuses the edit, while
    // nonzero at the end accepts the new text.
    if (h.code == TVN_BEGINLABELEDIT) return h.item == fixed ? 1 : 0;
    if (h.code == TVN_ENDLABELEDIT) return h.item == fixed ? 0 : 1;
    return 0;
  };
  heard.clear();
  EXPECT_FALSE(EditTreeViewLabel(tree, fixed, std::string("Renamed")));
  EXPECT_EQ(TreeViewGetItem(tree, fixed)->text, "Project");
  EXPECT_TRUE(EditTreeViewLabel(tree, item, std::string("alpha")));
  EXPECT_EQ(TreeViewGetItem(tree, item)->text, "alpha");
  // The result says whether the edit was allowed to begin, not whether the text changed, so a
  // cancelled edit still returns true. The parent's accepting answer has no effect when there is
  // no text.
  EXPECT_TRUE(EditTreeViewLabel(tree, item, std::nullopt));  // cancelled: no text
  EXPECT_EQ(TreeViewGetItem(tree, item)->text, "alpha");
  // The refused edit sends only its begin notification, and the other two send a begin and an end
  // each: 1 + 2 + 2 = 5. Index 2 is thus the end of the "alpha" edit and index 4 the end of the
  // cancelled one.
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard[2].text, "alpha");
  EXPECT_FALSE(heard[4].hasText);
}

TEST_F(ControlsTest, TreeViewImagesAreCutFromTheStrip) {
  WindowHandle tree = CreateTreeView(parent, 7, Rect{0, 0, 100, 100});
  // Three 2 by 2 images side by side form a strip 6 pixels wide and 2 high, stored row by row.
  std::vector<uint32_t> strip(3 * 2 * 2);
  // Each pixel names its image and row: the rows are 0 0 1 1 2 2 and 10 10 11 11 12 12. Image 1
  // covers columns 2 and 3, which gives 1, 1, 11, 11.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) strip[static_cast<size_t>(y * 6 + x)] = static_cast<uint32_t>(x / 2 + 10 * y);
  ASSERT_TRUE(TreeViewSetImages(tree, 2, 2, 3, strip.data()));
  int w = 0, h = 0;
  EXPECT_EQ(TreeViewGetImage(tree, 1, &w, &h), (std::vector<uint32_t>{1, 1, 11, 11}));
  EXPECT_EQ(w, 2);
  // Image indices run from 0 to 2, so 3 gives an empty result.
  EXPECT_TRUE(TreeViewGetImage(tree, 3, &w, &h).empty());
}

// ---- Rich text ---------------------------------------------------------------------------------

TEST_F(ControlsTest, RichTextCountsALineBreakAsOnePosition) {
  WindowHandle edit = CreateRichEdit(parent, 9, Rect{0, 0, 200, 100});
  RichEditSetText(edit, "abc     : ACDEF\r\nlonger  : GHIKLMN\r\n");
  EXPECT_EQ(RichEditGetText(edit), "abc     : ACDEF\nlonger  : GHIKLMN\n");
  // The first line has 15 characters and the second 17, each plus one position for its break.
  // Counting "\r\n" as two would give 36 and shift every position after the first line.
  EXPECT_EQ(RichEditTextLength(edit), 16 + 18);
  // The break at the end of the text opens a third, empty line.
  EXPECT_EQ(RichEditLineCount(edit), 3);
  EXPECT_EQ(RichEditLineIndex(edit, 1), 16);
  EXPECT_EQ(RichEditLineFromChar(edit, 26), 1);
  EXPECT_EQ(RichEditGetLine(edit, 1), "longer  : GHIKLMN");
  EXPECT_EQ(RichEditGetLine(edit, 1, 8), "longer  ");
  EXPECT_EQ(RichEditGetLine(edit, 3), "");
  EXPECT_EQ(RichEditGetText(edit, 3), "abc");
  // The window's own text messages see the same text.
  char buffer[8];
  // The buffer size includes the terminating zero, so 8 bytes hold 7 characters, and the result
  // counts only those 7.
  EXPECT_EQ(SendMessage(edit, WM_GETTEXT, sizeof buffer, reinterpret_cast<LParam>(buffer)), 7);
  EXPECT_STREQ(buffer, "abc    ");
  EXPECT_EQ(SendMessage(edit, WM_GETTEXTLENGTH, 0, 0), 34);
  // A lone carriage return is a line break too, just like "\r\n" and "\n".
  RichEditSetText(edit, "one\rtwo");
  EXPECT_EQ(RichEditGetLine(edit, 1), "two");
}

TEST_F(ControlsTest, RichTextFormatsCharactersRangesAndTheDefault) {
  WindowHandle edit = CreateRichEdit(parent, 9, Rect{0, 0, 200, 100});
  CharFormat face;
  face.mask = CFM_FACE;
  face.face = "Lucida Console";
  RichEditSetFormat(edit, false, face);  // on an empty text: the default
  RichEditSetText(edit, "name    : ACDE\n");
  EXPECT_EQ(RichEditGetFormat(edit, 12).face, "Lucida Console");
  CharFormat red;
  red.mask = CFM_COLOR | CFM_BACKCOLOR;
  red.textColor = 0x0000FF;
  red.backColor = 0;
  // The end of a selection is exclusive: 10 to 12 formats positions 10 and 11, and position 12
  // keeps its colour, as checked below.
  RichEditSetSelection(edit, 10, 12);
  RichEditSetFormat(edit, true, red);
  EXPECT_EQ(RichEditGetFormat(edit, 11).textColor, 0x0000FFu);
  EXPECT_EQ(RichEditGetFormat(edit, 11).face, "Lucida Console");  // only the masked members change
  EXPECT_EQ(RichEditGetFormat(edit, 12).textColor, 0u);
  CharFormat size;
  size.mask = CFM_SIZE;
  size.height = 240;
  // A range is a start and a length, not a start and an end. The first covers positions 0 and 1;
  // the second runs far past the 15 characters of the text and is cut off at its end.
  RichEditSetFormatRanges(edit, {{0, 2, size}, {13, 99, size}});
  EXPECT_EQ(RichEditGetFormat(edit, 1).height, 240);
  EXPECT_EQ(RichEditGetFormat(edit, 2).height, 200);
  EXPECT_EQ(RichEditGetFormat(edit, 14).height, 240);
  EXPECT_EQ(RichEditGetFormat(edit, 11).textColor, 0x0000FFu);
  // Typed or inserted text takes the format before it.
  RichEditSetSelection(edit, 12, 12);
  // The two characters go in at position 12, right after the red character at 11, and turn red.
  // The caret ends behind them at 12 + 2 = 14.
  RichEditReplaceSelection(edit, "xy");
  EXPECT_EQ(RichEditGetFormat(edit, 13).textColor, 0x0000FFu);
  int start = 0, end = 0;
  RichEditGetSelection(edit, &start, &end);
  EXPECT_EQ(start, 14);
  // New text drops the colours but keeps what "all text" set.
  size.height = 260;
  // With false the format applies to the whole text and also becomes the default for later text,
  // which is why the height of 260 survives the next RichEditSetText.
  RichEditSetFormat(edit, false, size);
  RichEditSetText(edit, "fresh");
  EXPECT_EQ(RichEditGetFormat(edit, 2).textColor, 0u);
  EXPECT_EQ(RichEditGetFormat(edit, 2).height, 260);
  EXPECT_EQ(RichEditGetFormat(edit, 2).face, "Lucida Console");
}

TEST_F(ControlsTest, RichTextTakesAColourPerCharacterAndDropsFormatsNoLongerUsed) {
  WindowHandle edit = CreateRichEdit(parent, 9, Rect{0, 0, 200, 100});
  RichEditSetText(edit, std::string(20000, 'A'));
  std::vector<FormatRange> ranges;
  for (int i = 0; i < 20000; ++i) {
    CharFormat f;
    f.mask = CFM_COLOR;
    f.textColor = static_cast<uint32_t>(i);
    // Each range is one character long and has its own colour, so no two neighbours can share a
    // format.
    ranges.push_back({i, 1, f});
  }
  RichEditSetFormatRanges(edit, ranges);
  EXPECT_EQ(RichEditGetFormat(edit, 0).textColor, 0u);
  EXPECT_EQ(RichEditGetFormat(edit, 19999).textColor, 19999u);
  EXPECT_EQ(RichEditGetFormat(edit, 7777).textColor, 7777u);
  CharFormat white;
  white.mask = CFM_COLOR;
  white.textColor = 0xFFFFFF;
  RichEditSetFormat(edit, false, white);
  RichEditSetSelection(edit, 0, 1);
  RichEditSetFormat(edit, true, white);  // the next change drops the unused ones
  // An upper bound is checked, not an exact count: the point is that thousands of formats are
  // gone, not how many the control keeps for itself.
  EXPECT_LE(GetRichEditView(edit).formats->size(), 3u);
  EXPECT_EQ(RichEditGetFormat(edit, 7777).textColor, 0xFFFFFFu);
}

TEST_F(ControlsTest, RichTextEditsFromTheKeyboard) {
  WindowHandle edit = CreateRichEdit(parent, 9, Rect{0, 0, 200, 100});
  RichEditSetEventMask(edit, ENM_SELCHANGE | ENM_CHANGE);
  RichEditSetText(edit, "ab\ncd");
  RichEditSetSelection(edit, 1, 1);
  // Presses and releases one key. Shift is not part of the posted message but separate key state,
  // so it is set before the key is posted and released only after the key-down has been pumped.
  auto key = [&](int vk, bool shift = false) {
    if (shift) SetKeyDown(VK_SHIFT, true);
    PostKeyMessage(edit, vk, true);
    Pump();
    PostKeyMessage(edit, vk, false);
    if (shift) SetKeyDown(VK_SHIFT, false);
    Pump();
  };
  // Posts the character directly as WM_CHAR, so no key-down takes part in typing.
  auto type = [&](char c) {
    PostMessage(edit, WM_CHAR, static_cast<WParam>(c), 1);
    Pump();
  };
  type('X');
  EXPECT_EQ(RichEditGetText(edit), "aXb\ncd");
  key(VK_DOWN);  // column 2 of the next line
  type('!');
  EXPECT_EQ(RichEditGetText(edit), "aXb\ncd!");
  // Home goes to the start of the caret's own line, position 4 after "aXb" and its break.
  // Shift+Right then extends the selection over "c", from 4 to 5.
  key(VK_HOME);
  key(VK_RIGHT, true);
  int start = 0, end = 0;
  RichEditGetSelection(edit, &start, &end);
  EXPECT_EQ(start, 4);
  EXPECT_EQ(end, 5);
  // With a selection, Backspace deletes just the selected text. The next press finds an empty
  // selection at the start of the line and removes the break before it.
  key(VK_BACK);
  EXPECT_EQ(RichEditGetText(edit), "aXb\nd!");
  key(VK_BACK);  // joins the lines
  EXPECT_EQ(RichEditGetText(edit), "aXbd!");
  type('\r');
  EXPECT_EQ(RichEditGetText(edit), "aXb\nd!");
  EXPECT_FALSE(Codes(WM_NOTIFY).empty());  // EN_SELCHANGE
  std::vector<int> commands = Codes(WM_COMMAND);
  // Five edits: "X", "!", two Backspaces and the carriage return. The RichEditSetText call above
  // adds none, although ENM_CHANGE was already set.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), static_cast<int>(EN_CHANGE)), 5);
  // Copy and paste through the clipboard.
  RichEditSetSelection(edit, 0, 3);
  // Ctrl+Insert copies and Shift+Insert pastes. Control is held around the whole key call because
  // the helper handles only Shift.
  SetKeyDown(VK_CONTROL, true);
  key(VK_INSERT);
  SetKeyDown(VK_CONTROL, false);
  // A start of -1 puts the caret at the end of the text, so the paste is appended and does not
  // replace the copied characters.
  RichEditSetSelection(edit, -1, 0);
  key(VK_INSERT, true);
  EXPECT_EQ(RichEditGetText(edit), "aXb\nd!aXb");
}

TEST_F(ControlsTest, RichTextLetsItsParentFilterKeysAndMouse) {
  WindowHandle edit = CreateRichEdit(parent, 9, Rect{0, 0, 200, 100});
  RichEditSetEventMask(edit, ENM_KEYEVENTS | ENM_MOUSEEVENTS);
  RichEditSetText(edit, "hello world");
  // The parent swallows Escape and lets the rest through.
  answer = [](const Heard& h) -> LResult { return h.code == EN_MSGFILTER && h.filtered == WM_KEYDOWN && h.item == VK_ESCAPE; };
  RichEditSetSelection(edit, 11, 11);
  PostKeyMessage(edit, VK_ESCAPE, true);
  PostKeyMessage(edit, VK_LEFT, true);
  Pump();
  int start = 0, end = 0;
  RichEditGetSelection(edit, &start, &end);
  // Left was let through and moved the caret from 11 to 10.
  EXPECT_EQ(end, 10);
  heard.clear();
  // Position 8 is the "r" in "world", so the double click selects that word, from 6 to 11.
  RichEditUserMouse(edit, WM_LBUTTONDBLCLK, MK_LBUTTON, 8);
  RichEditGetSelection(edit, &start, &end);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 11);
  EXPECT_EQ(GetFocus(), edit);
  ASSERT_GE(heard.size(), 2u);
  // The parent is asked through the filter before it gets WM_PARENTNOTIFY.
  EXPECT_EQ(heard[0].code, EN_MSGFILTER);
  EXPECT_EQ(heard[0].filtered, WM_LBUTTONDBLCLK);
  EXPECT_EQ(heard[1].message, WM_PARENTNOTIFY);
  EXPECT_EQ(heard[1].code, static_cast<int>(WM_LBUTTONDBLCLK));
  // EN_SETFOCUS arrives although the event mask names only key and mouse events. It is the only
  // command, as selecting a word changes no text.
  EXPECT_EQ(Codes(WM_COMMAND), (std::vector<int>{static_cast<int>(EN_SETFOCUS)}));
  // A read-only text takes no typing.
  WindowHandle shown = CreateRichEdit(parent, 10, Rect{0, 0, 10, 10}, ES_READONLY);
  // ES_READONLY blocks typed characters and Backspace, but the program can still set the text.
  RichEditSetText(shown, "fixed");
  PostMessage(shown, WM_CHAR, 'x', 1);
  PostKeyMessage(shown, VK_BACK, true);
  Pump();
  EXPECT_EQ(RichEditGetText(shown), "fixed");
}

}  // namespace
