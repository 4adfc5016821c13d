// The sequence viewer: the row layout its commands rely on, the zoom, the
// colour schemes, the highlighting, what it paints (into an image and onto
// its window's surface), the choice of its source and the edits typed into
// the "All Sequences" view.
#include "platform/gdi/dc.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"
#include "sequence/amino_colors.h"
#include "sequence/data_source_choosers.h"
#include "sequence/data_sources.h"
#include "sequence/docking.h"
#include "sequence/sequence_viewer.h"
#include "sequence/sequence_viewer_commands.h"
#include "sequence/workspace_services.h"
#include "sequence/workspace_windows.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
namespace win = platform::win;
namespace gdi = platform::gdi;
using seqtest::WorkspaceTest;

constexpr gdi::ColorRef Hex(uint32_t rrggbb) { return gdi::Rgb((rrggbb >> 16) & 255, (rrggbb >> 8) & 255, rrggbb & 255); }

class ViewerTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    win::ClearDialogTemplates();
    RegisterChooserDialogs();
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    win::ResetWindowSystem();
    ResetSequenceViewers();
    FreeAllDataSources();
    win::ClearDialogTemplates();
    SetCommandTextRunner(nullptr);
    WorkspaceTest::TearDown();
  }

  // A viewer window as the workspace makes one; it becomes the current window.
  SequenceViewer* OpenViewer(int width = 400, int height = 200) {
    win::WindowDesc desc;
    desc.className = kChildWindowClass;
    desc.rect = {0, 0, width, height};
    desc.proc = SequenceViewerWndProc;
    window_ = win::CreateAppWindow(desc);
    AddBroadcastWindow(window_);
    SetCurrentChildWindow(window_);
    return ViewerOfWindow(window_);
  }
  // Three sequences and an alignment of the first two, current.
  void SmallProject() {
    Sequence* a = AddSequence("alpha", "ACDEF");
    Sequence* b = AddSequence("betasheets", "ACDEFGH");
    AddSequence("gamma", "WY");
    Workspace().currentMsa = AddMsa("m0", {{a, "AC--DEF"}, {b, "ACDEFGH"}});
  }
  static void Select(SequenceViewer* viewer, int64_t start, int64_t end) { viewer->text().SetSelection(start, end); }

  win::WindowHandle window_ = 0;
};

// ---- Row layout -------------------------------------------------------------------------------------

TEST(ViewerLayout, NameFieldsAreEightCharacters) {
  struct Case {
    const char* label;
    const char* field;
  } cases[] = {{"abc", "abc     "}, {"abcdefghijkl", "abcdefgh"}, {"abcdefgh", "abcdefgh"}, {"", "        "}};
  for (const Case& c : cases) EXPECT_EQ(NameField(c.label), c.field) << c.label;
}

TEST_F(ViewerTest, RowsAreLaidOutAsTheCommandsCountThem) {
  AddSequence("abc", "ACDEF");
  AddSequence("abcdefghijkl", "GHIKLMN");
  AddSequence("z", "");
  SequenceViewer* viewer = OpenViewer();
  DataSource_SequenceSet& set = *viewer->source();
  EXPECT_EQ(win::GetWindowText(window_), "Seqs: All Sequences");
  ASSERT_EQ(viewer->text().LineCount(), 3);
  EXPECT_EQ(viewer->text().Line(0), "abc     : ACDEF");
  EXPECT_EQ(viewer->text().Line(1), "abcdefgh: GHIKLMN");
  EXPECT_EQ(viewer->text().Line(2), "z       : ");
  // Rows of lengths 5 and 7: residues at 10..14 and 26..32; the empty row at 44.
  struct Case {
    int row;
    int64_t start;
  } starts[] = {{0, 10}, {1, 26}, {2, 44}};
  for (const Case& c : starts) {
    EXPECT_EQ(RowStart(set, c.row), c.start) << c.row;
    EXPECT_EQ(viewer->text().LineStart(c.row) + kRowPrefix, c.start) << c.row;
  }
  EXPECT_EQ(viewer->text().CharAt(10), 'A');
  EXPECT_EQ(viewer->text().CharAt(14), 'F');
  EXPECT_EQ(viewer->text().CharAt(15), '\n');
  EXPECT_EQ(viewer->text().CharAt(26), 'G');
  EXPECT_EQ(viewer->text().CharAt(32), 'N');
}

TEST_F(ViewerTest, SelectionRowIsTheRowHoldingTheWholeRange) {
  AddSequence("one", "ACDEF");
  AddSequence("two", "GHIKLMN");
  SequenceViewer* viewer = OpenViewer();
  struct Case {
    int64_t start, end;
    int row, column, width;  // row -1: no row
  } cases[] = {
      {10, 15, 0, 0, 5},   // the whole first row
      {12, 14, 0, 2, 2},   // inside it
      {15, 15, 0, 5, 0},   // the caret at its end
      {26, 29, 1, 0, 3},   // the second row
      {13, 28, -1, 0, 0},  // the end of one row and the start of the next
      {3, 5, -1, 0, 0},    // inside the name prefix
      {8, 12, -1, 0, 0},   // from the prefix into the residues
      {30, 34, -1, 0, 0},  // past the last residue
  };
  for (const Case& c : cases) {
    std::optional<SelectionRow> row = FindSelectionRow(*viewer->source(), c.start, c.end);
    if (c.row < 0) {
      EXPECT_FALSE(row.has_value()) << c.start << ".." << c.end;
      continue;
    }
    ASSERT_TRUE(row.has_value()) << c.start << ".." << c.end;
    EXPECT_EQ(row->row, c.row);
    EXPECT_EQ(row->column, c.column);
    EXPECT_EQ(row->width, c.width);
  }
}

TEST_F(ViewerTest, EmptySourceAndAncestralRows) {
  SequenceViewer* viewer = OpenViewer();
  ASSERT_EQ(viewer->text().LineCount(), 1);
  EXPECT_EQ(viewer->text().Line(0), "No Alignments");
  // A row without a sequence behind it is named "ancestral".
  Sequence* a = AddSequence("alpha", "AC");
  MSA* msa = AddMsa("m0", {{a, "AC"}, {nullptr, "A-"}});
  Workspace().currentMsa = msa;
  ShowCurrentMsaInViewer(window_);
  EXPECT_EQ(viewer->source()->kind, kKindAlignmentView);
  ASSERT_EQ(viewer->text().LineCount(), 2);
  EXPECT_EQ(viewer->text().Line(1), "ancestra: A-");  // the name field keeps 8 characters
}

// The height of a line is known from the last paint and kept while colours
// change; any change of height in part of the line must show.
TEST(ViewerText, LineHeightFollowsEveryChangeOfHeight) {
  struct Step {
    bool size;  // a size format, else a full one
    int64_t start, end;
    int32_t twips;
    int32_t lineTwips;  // of line 0 afterwards
    bool uniform;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"colour at the same height", {{false, 2, 4, 200, 200, true}, {false, 0, 6, 200, 200, true}}},
      {"part of the line taller", {{false, 2, 4, 200, 200, true}, {false, 3, 4, 260, 260, false}}},
      {"part of the line smaller", {{false, 0, 6, 200, 200, true}, {true, 1, 2, 180, 200, false}}},
      {"then the whole line at one height",
       {{false, 3, 4, 260, 260, false}, {false, 0, 6, 260, 260, true}, {false, 0, 6, 200, 200, true}}},
      {"the line break too", {{false, 0, 5, 200, 200, true}, {false, 5, 6, 300, 300, false}}},
  };
  for (const Case& c : cases) {
    SequenceText text;
    text.SetText({"ACDEF", "GH"}, TextFormat{});
    for (const Step& step : c.steps) {
      if (step.size) text.ApplySize(step.start, step.end, step.twips);
      else text.ApplyFull(step.start, step.end, TextFormat{gdi::Rgb(255, 0, 0), gdi::Rgb(0, 0, 0), step.twips});
      EXPECT_EQ(text.LineTwips(0), step.lineTwips) << c.what;
      EXPECT_EQ(text.LineIsUniform(0), step.uniform) << c.what;
      EXPECT_EQ(text.LineTwips(1), 200) << c.what;
    }
  }
}

// ---- Zoom --------------------------------------------------------------------------------------------

TEST_F(ViewerTest, ZoomKeysAndCommands) {
  AddSequence("one", "ACDEF");
  SequenceViewer* viewer = OpenViewer();
  auto twips = [&] { return viewer->text().FormatAt(12).twips; };
  EXPECT_EQ(twips(), 200);
  // Ctrl+Left stops at step -9 (one point); the key goes no further.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(viewer->OnKeyDown(win::VK_LEFT, true, false));
  EXPECT_EQ(viewer->ZoomStep(), -9);
  EXPECT_EQ(twips(), 20);
  // Escape returns to ten points and reaches the text.
  EXPECT_TRUE(viewer->OnKeyDown(win::VK_ESCAPE, false, false));
  EXPECT_EQ(twips(), 200);
  for (int i = 0; i < 12; ++i) viewer->OnKeyDown(win::VK_RIGHT, true, false);
  EXPECT_EQ(twips(), 440);  // no upper bound
  // The menu's Zoom Out has no lower bound.
  OnSequenceViewerCommand(kMenuSequencesZoomDefaultValue);
  for (int i = 0; i < 11; ++i) OnSequenceViewerCommand(kMenuSequencesZoomOut);
  EXPECT_EQ(viewer->ZoomStep(), -11);
  OnSequenceViewerCommand(kMenuSequencesZoomIn);
  EXPECT_EQ(twips(), ZoomTwips(-10));
  // The size format keeps the colours.
  OnSequenceViewerCommand(kMenuSequencesColorTaylor);
  OnSequenceViewerCommand(kMenuSequencesZoomDefaultValue);
  EXPECT_EQ(viewer->text().FormatAt(10).text, Hex(0xCCFF00));
  EXPECT_EQ(twips(), 200);
}

// ---- Colour schemes ----------------------------------------------------------------------------------

TEST(AminoColors, ColoursOfResiduesByScheme) {
  struct Case {
    int scheme;
    char letter;
    uint32_t rrggbb;
  } cases[] = {
      {4, 'A', 0xCCFF00}, {4, 'W', 0x00CCFF}, {4, 'a', 0x000000},  // Taylor; lower case takes "other"
      {1, 'D', 0x0000FF}, {1, 'X', 0xFFFFFF},                      // Hydrophobicity
      {3, 'K', 0x6464FF}, {3, 'C', 0xFFFF00},                      // Zappo
      {5, 'F', 0xD06D52}, {6, 'H', 0x00FF00}, {7, 'C', 0xEA1648},  // Structural, Functional, Dayhoff
      {8, 'Z', 0xFFFFFF}, {9, 'S', 0x197D4B}, {10, 'E', 0x96194B},  // Stanfel, Chemical, Charge
      {2, 'Y', 0xFF0000}, {2, 'B', 0x000000}, {0, 'Q', 0x000000}, {0, '?', 0xFFFFFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AminoColorScheme(c.scheme).ColorOf(c.letter), Hex(c.rrggbb)) << c.scheme << " " << c.letter;
  // A gap is black in every scheme.
  for (int s = 0; s < kAminoSchemeCount; ++s) EXPECT_EQ(AminoColorScheme(s).ColorOf('-'), Hex(0)) << s;
  EXPECT_EQ(AminoColorScheme(4).name, "Taylor");
  EXPECT_EQ(AminoColorScheme(0).name, "Black and White");
  EXPECT_EQ(SchemeIndexOfCommand(kMenuSequencesColorCharge), 10);
  EXPECT_EQ(SchemeIndexOfCommand(kMenuSequencesColorNone), -1);
}

TEST_F(ViewerTest, SchemeColoursResiduesOnBlackAndARefillRemovesIt) {
  SmallProject();
  SequenceViewer* viewer = OpenViewer();
  OnSequenceViewerCommand(kMenuSequencesColorHydrophobicity);
  const SequenceText& text = viewer->text();
  EXPECT_EQ(text.FormatAt(12).text, Hex(0x0000FF));  // D
  EXPECT_EQ(text.FormatAt(12).back, Hex(0));
  EXPECT_EQ(text.FormatAt(10).text, Hex(0xFF0000));  // A
  // The name prefix keeps its format.
  EXPECT_EQ(text.FormatAt(3).text, Hex(0));
  EXPECT_EQ(text.FormatAt(3).back, Hex(0xFFFFFF));
  // A refill (the source's data changed) removes every colour.
  NotifyDataSourcesNow(kCodeSequencesChanged, 0);
  EXPECT_EQ(viewer->text().FormatAt(12).back, Hex(0xFFFFFF));
  EXPECT_EQ(viewer->text().FormatAt(12).text, Hex(0));
}

TEST_F(ViewerTest, SecondaryStructureColoursOnlyPredictedRows) {
  Sequence* a = AddSequence("alpha", "ACDEF");
  AddSequence("beta", "GHIKL");
  a->secondaryStructure = "HHEC-";
  SequenceViewer* viewer = OpenViewer();
  OnSequenceViewerCommand(kMenuSequencesColorTaylor);
  OnSequenceViewerCommand(kMenuSequencesColorSecondaryStructure);
  const SequenceText& text = viewer->text();
  EXPECT_EQ(text.FormatAt(10).text, gdi::Rgb(255, 0, 0));
  EXPECT_EQ(text.FormatAt(12).text, gdi::Rgb(0, 255, 0));
  EXPECT_EQ(text.FormatAt(13).text, gdi::Rgb(0, 0, 0));
  EXPECT_EQ(text.FormatAt(13).back, gdi::Rgb(255, 255, 255));
  // The row without a prediction keeps its Taylor colours on black.
  EXPECT_EQ(text.FormatAt(26).text, Hex(0xFF9900));  // G
  EXPECT_EQ(text.FormatAt(26).back, Hex(0));
}

// In an alignment the prediction follows the residues: the gaps take no
// letter and stay black, and each residue after a gap shows its own letter.
TEST_F(ViewerTest, SecondaryStructureOfAnAlignedRowSkipsItsGaps) {
  SmallProject();  // alpha "ACDEF" shown as "AC--DEF"
  SequenceList().At(0)->secondaryStructure = "HECHE";
  SequenceViewer* viewer = OpenViewer();
  ShowCurrentMsaInViewer(window_);
  ASSERT_EQ(viewer->text().Line(0), "alpha   : AC--DEF");
  OnSequenceViewerCommand(kMenuSequencesColorSecondaryStructure);
  const gdi::ColorRef red = gdi::Rgb(255, 0, 0), green = gdi::Rgb(0, 255, 0), black = gdi::Rgb(0, 0, 0);
  const gdi::ColorRef expected[] = {red, green, black, black, black, red, green};  // A C - - D E F
  for (int column = 0; column < 7; ++column)
    EXPECT_EQ(viewer->text().FormatAt(10 + column).text, expected[column]) << "column " << column;
}

// ---- Highlighting ------------------------------------------------------------------------------------

TEST_F(ViewerTest, HighlightSelectionRowAndColumns) {
  AddSequence("one", "ACDEFGH");
  AddSequence("two", "ACDEFGH");
  AddSequence("three", "ACDEFGH");
  SequenceViewer* viewer = OpenViewer();
  const gdi::ColorRef yellow = gdi::Rgb(255, 255, 100), white = Hex(0xFFFFFF);
  auto back = [&](int row, int column) { return viewer->text().FormatAt(RowStart(*viewer->source(), row) + column).back; };
  // Columns 3 to 5 of the second row: columns 3 to 5 of every row.
  Select(viewer, 18 + 10 + 3, 18 + 10 + 6);
  OnSequenceViewerCommand(kMenuSequencesHighlightColumns);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(back(row, 2), white) << row;
    EXPECT_EQ(back(row, 3), yellow) << row;
    EXPECT_EQ(back(row, 5), yellow) << row;
    EXPECT_EQ(back(row, 6), white) << row;
  }
  EXPECT_EQ(viewer->text().SelectionStart(), viewer->text().SelectionEnd());  // cleared
  OnSequenceViewerCommand(kMenuSequencesNoHighlighting);
  EXPECT_EQ(back(1, 3), white);
  // The row, then the selection alone.
  Select(viewer, 11, 12);
  OnSequenceViewerCommand(kMenuSequencesHighlightRow);
  EXPECT_EQ(back(0, 0), yellow);
  EXPECT_EQ(back(0, 6), yellow);
  EXPECT_EQ(back(1, 1), white);
  OnSequenceViewerCommand(kMenuSequencesNoHighlighting);
  Select(viewer, 11, 13);
  OnSequenceViewerCommand(kMenuSequencesHighlightSelection);
  EXPECT_EQ(back(0, 0), white);
  EXPECT_EQ(back(0, 1), yellow);
  EXPECT_EQ(back(0, 2), yellow);
  EXPECT_EQ(back(0, 3), white);
  // Highlighting resets the zoom step, but only the highlighted text changes height.
  OnSequenceViewerCommand(kMenuSequencesZoomIn);
  Select(viewer, 11, 12);
  OnSequenceViewerCommand(kMenuSequencesHighlightSelection);
  EXPECT_EQ(viewer->ZoomStep(), 0);
  EXPECT_EQ(viewer->text().FormatAt(11).twips, 200);
  EXPECT_EQ(viewer->text().FormatAt(13).twips, 220);
}

TEST_F(ViewerTest, HighlightNeedsASelectionInOneRow) {
  AddSequence("one", "ACDEF");
  AddSequence("two", "ACDEF");
  SequenceViewer* viewer = OpenViewer();
  for (auto [start, end] : {std::pair<int64_t, int64_t>{13, 28}, {2, 4}}) {
    win::ResetMessageBoxes();
    Select(viewer, start, end);
    OnSequenceViewerCommand(kMenuSequencesHighlightRow);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Please select only in one sequence");
    EXPECT_EQ(Boxes()[0].caption, "Error");
    EXPECT_EQ(viewer->text().FormatAt(12).back, Hex(0xFFFFFF));
  }
}

// ---- Painting ----------------------------------------------------------------------------------------

TEST_F(ViewerTest, PaintsTheFormatsOfTheVisibleText) {
  SmallProject();
  SequenceViewer* viewer = OpenViewer(300, 120);
  Select(viewer, 12, 13);
  OnSequenceViewerCommand(kMenuSequencesHighlightSelection);
  OnSequenceViewerCommand(kMenuSequencesColorZappo);
  gdi::DcHandle dc = gdi::CreateImageDc(300, 120);
  viewer->Paint(*dc, 300, 120);
  CellMetrics m = viewer->MetricsOf(200);
  auto cellPixel = [&](int64_t position) {
    gdi::Point p = viewer->PointOf(position);
    return gdi::GetPixel(*dc, p.x + 1, p.y + 1);
  };
  // Zappo paints on black: the corner of a residue cell is black; the name
  // field stays white.
  EXPECT_EQ(cellPixel(10), Hex(0));
  EXPECT_EQ(cellPixel(2), Hex(0xFFFFFF));
  // Columns keep one width: row 1's residues start under row 0's.
  EXPECT_EQ(viewer->PointOf(10 + 16).x, viewer->PointOf(10).x);
  EXPECT_EQ(viewer->PointOf(10 + 16).y, m.height);
  // Scrolled down one line, the second row is at the top.
  viewer->ScrollTo(1, 0);
  viewer->Paint(*dc, 300, 120);
  EXPECT_EQ(viewer->PointOf(26).y, 0);
  EXPECT_EQ(viewer->PositionAt(viewer->PointOf(28).x, 2), 28);
  // Scrolled right, the residues move left under the point.
  viewer->ScrollTo(0, 3 * m.width);
  EXPECT_EQ(viewer->PositionAt(1, 1), 3);
  // The highlight shows once the colours go.
  OnSequenceViewerCommand(kMenuSequencesNoHighlighting);
  viewer->ScrollTo(0, 0);
  Select(viewer, 12, 13);
  OnSequenceViewerCommand(kMenuSequencesHighlightSelection);
  viewer->Paint(*dc, 300, 120);
  EXPECT_EQ(cellPixel(12), gdi::Rgb(255, 255, 100));
}

TEST_F(ViewerTest, WindowPaintsItsSurfaceHeadless) {
  SmallProject();
  SequenceViewer* viewer = OpenViewer(300, 120);
  OnSequenceViewerCommand(kMenuSequencesColorTaylor);
  win::SendMessage(window_, win::WM_PAINT, 0, 0);
  ASSERT_TRUE(gdi::HasWindowSurface(window_));
  gdi::Point p = viewer->PointOf(10);
  EXPECT_EQ(gdi::GetWindowSurfacePixel(window_, p.x + 1, p.y + 1), Hex(0));
  EXPECT_EQ(gdi::GetWindowSurfacePixel(window_, 1, 1), Hex(0xFFFFFF));
}

// ---- Mouse, keys and edits ---------------------------------------------------------------------------

TEST_F(ViewerTest, MouseSelectsAndKeysEditTheText) {
  AddSequence("one", "ACDEF");
  AddSequence("two", "GHIKL");
  SequenceViewer* viewer = OpenViewer();
  gdi::Point from = viewer->PointOf(11), to = viewer->PointOf(14);
  win::SendMessage(window_, win::WM_LBUTTONDOWN, win::MK_LBUTTON, (from.y + 2) << 16 | (from.x + 1));
  win::SendMessage(window_, win::WM_MOUSEMOVE, win::MK_LBUTTON, (to.y + 2) << 16 | (to.x + 1));
  win::SendMessage(window_, win::WM_LBUTTONUP, 0, (to.y + 2) << 16 | (to.x + 1));
  EXPECT_EQ(viewer->text().SelectionStart(), 11);
  EXPECT_EQ(viewer->text().SelectionEnd(), 14);
  // Typing replaces the selection; Backspace takes the letter before the caret.
  win::SendMessage(window_, win::WM_CHAR, 'W', 1);
  EXPECT_EQ(viewer->text().Line(0), "one     : AWF");
  viewer->OnKeyDown(win::VK_BACK, false, false);
  viewer->OnChar('Y');
  viewer->OnChar('Y');
  EXPECT_EQ(viewer->text().Line(0), "one     : AYYF");
  // Shift+Down extends the selection to the same column of the next row.
  viewer->OnKeyDown(win::VK_DOWN, false, true);
  EXPECT_EQ(viewer->text().SelectionStart(), 13);
  EXPECT_EQ(viewer->text().SelectionEnd(), 15 + 13);
  EXPECT_EQ(viewer->text().TextRange(13, 28), "F\r\ntwo     : GHI");
}

TEST_F(ViewerTest, PropagateEditsReplacesTheSequencesInPlace) {
  Sequence* a = AddSequence("alpha", "ACDEF");
  AddSequence("off", "KKK", false);
  Sequence* c = AddSequence("longlabel12", "GHIKL");
  MSA* msa = AddMsa("m0", {{a, "ACDEF"}});
  SequenceViewer* viewer = OpenViewer();
  // Type over the residues of both shown rows and rename the second.
  Select(viewer, 11, 13);
  viewer->OnChar('W');
  Select(viewer, 15, 23);
  viewer->text().ReplaceSelection("b       ");
  Select(viewer, 29, 30);
  viewer->OnChar('Q');
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDOK);
  OnSequenceViewerCommand(kMenuSequencesPropagateSequenceEdits);
  ASSERT_EQ(SequenceList().Count(), 3);
  EXPECT_EQ(SequenceList().At(0)->label, "alpha");  // the untouched name field keeps the label
  EXPECT_EQ(SequenceList().At(0)->residues(), "AWEF");
  EXPECT_EQ(SequenceList().At(1)->label, "off");
  EXPECT_EQ(SequenceList().At(2)->label, "b");
  EXPECT_EQ(SequenceList().At(2)->residues(), "GHIKQ");
  EXPECT_NE(SequenceList().At(0), a);
  // The alignment still shows the old sequence; the other old one has gone.
  EXPECT_EQ(msa->rows[0]->baseSequence, a);
  EXPECT_EQ(a->residues(), "ACDEF");
  (void)c;
  EXPECT_EQ(viewer->text().Line(0), "alpha   : AWEF");
}

TEST_F(ViewerTest, PropagateEditsRefusals) {
  AddSequence("alpha", "ACDEF");
  AddSequence("beta", "GHIKL");
  SequenceViewer* viewer = OpenViewer();
  // Cancel changes nothing.
  Sequence* first = SequenceList().At(0);
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDCANCEL);
  OnSequenceViewerCommand(kMenuSequencesPropagateSequenceEdits);
  EXPECT_EQ(SequenceList().At(0), first);
  // A line break typed into the text would shift rows onto other sequences.
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDOK);
  Select(viewer, 12, 12);
  viewer->OnChar('\n');
  win::ResetMessageBoxes();
  OnSequenceViewerCommand(kMenuSequencesPropagateSequenceEdits);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].caption, "Warning");
  EXPECT_EQ(SequenceList().At(0), first);
  // Another source than "All Sequences" takes no edits.
  Workspace().currentMsa = AddMsa("m0", {{first, "ACDEF"}});
  ShowCurrentMsaInViewer(window_);
  win::ResetMessageBoxes();
  OnSequenceViewerCommand(kMenuSequencesPropagateSequenceEdits);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, "Edits only allowed for \"All Sequences\" Window");
}

TEST_F(ViewerTest, SetNameRenamesTheSequenceOfTheSelectedRow) {
  RegisterEnterTextDialog();
  SmallProject();
  Sequence* beta = SequenceList().At(1);
  SequenceViewer* alignment = OpenViewer();
  ShowCurrentMsaInViewer(window_);
  SequenceViewer* viewer = OpenViewer();  // "All Sequences", current
  struct Case {
    int64_t start, end;
    const char* typed;  // null: Cancel
    const char* label;  // the second sequence's label afterwards
    bool asked;
    const char* box;
  } cases[] = {
      {28, 28, "beta2", "beta2", true, nullptr},       // the caret in the second row
      {26, 33, nullptr, "betasheets", true, nullptr},  // cancelled
      {28, 28, "", "betasheets", true, nullptr},       // an empty name is no name
      {13, 28, "x", "betasheets", false, "Please select only in one sequence"},
  };
  for (const Case& c : cases) {
    beta->label = "betasheets";
    viewer->Fill();
    Select(viewer, c.start, c.end);
    win::ResetMessageBoxes();
    bool asked = false;
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
      asked = true;
      EXPECT_EQ(number, kEnterTextDialog);
      EXPECT_EQ(win::GetWindowText(dialog), "Set Name");
      EXPECT_EQ(win::GetDlgItemText(dialog, kEnterTextPrompt), "Enter the sequence name:");
      EXPECT_EQ(win::GetDlgItemText(dialog, kEnterTextField), "betasheets");
      if (c.typed) win::SetDlgItemText(dialog, kEnterTextField, c.typed);
      win::SendMessage(dialog, win::WM_COMMAND, c.typed ? win::IDOK : win::IDCANCEL, 0);
    });
    OnSequenceViewerCommand(kMenuSequencesSetName);
    EXPECT_EQ(asked, c.asked) << c.start;
    EXPECT_EQ(beta->label, c.label) << c.start;
    ASSERT_EQ(Boxes().size(), c.box ? 1u : 0u) << c.start;
    if (c.box) EXPECT_EQ(Boxes()[0].text, c.box);
  }
  // The renamed sequence shows its new name in both viewers.
  EXPECT_EQ(viewer->text().Line(1), "betashee: ACDEFGH");
  beta->label = "b";
  Select(viewer, 28, 28);
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
    win::SetDlgItemText(dialog, kEnterTextField, "beta2");
    win::SendMessage(dialog, win::WM_COMMAND, win::IDOK, 0);
  });
  OnSequenceViewerCommand(kMenuSequencesSetName);
  EXPECT_EQ(viewer->text().Line(1), "beta2   : ACDEFGH");
  EXPECT_EQ(alignment->text().Line(1), "beta2   : ACDEFGH");
  // A row with no sequence behind it has nothing to rename.
  Workspace().currentMsa = AddMsa("m1", {{nullptr, "A-"}});
  ShowCurrentMsaInViewer(window_);
  Select(viewer, 10, 10);
  win::ResetMessageBoxes();
  OnSequenceViewerCommand(kMenuSequencesSetName);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "An ancestral row has no sequence to name");
}

TEST_F(ViewerTest, DataSourceCommandsShowTheChosenSet) {
  SmallProject();
  SequenceViewer* viewer = OpenViewer();
  DataSourceBase* old = viewer->source();
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
    EXPECT_EQ(number, kSelectDataSourceDialog);
    win::SelectDialogListItem(dialog, kChoiceList, 2);  // "MSA: m0"
    win::ClickDialogItem(dialog, win::IDOK);
  });
  win::SendMessage(window_, win::WM_COMMAND, kCtxSequencesDataSource, 0);
  EXPECT_FALSE(IsLiveDataSource(old));
  EXPECT_EQ(win::GetWindowText(window_), "Seqs: MSA: m0");
  ASSERT_EQ(viewer->text().LineCount(), 2);
  EXPECT_EQ(viewer->text().Line(0), "alpha   : AC--DEF");
  // The menu command does the same for the current viewer.
  OnSequenceViewerCommand(kMenuSequencesDataSource);
  EXPECT_EQ(win::GetWindowText(window_), "Seqs: MSA: m0");
}

// ---- Operations handed to the prediction and the builders ---------------------------------------------

TEST_F(ViewerTest, HomologyNeedsTwoRowsAndOneStructure) {
  Sequence* a = AddSequence("alpha", "ACDEF");
  Sequence* b = AddSequence("beta", "ACDEG");
  Sequence* c = AddSequence("gamma", "ACD");
  MSA* msa = AddMsa("m0", {{a, "ACDEF"}, {b, "ACDEG"}});
  Workspace().currentMsa = msa;
  OpenViewer();
  // The "All Sequences" view has three rows.
  OnSequenceViewerCommand(kMenuSequencesPutHomologousToStructure);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "must have two and only two active sequences!");
  ShowCurrentMsaInViewer(window_);
  // Neither row has a structure; then both have.
  OnSequenceViewerCommand(kMenuSequencesPutHomologousToStructure);
  EXPECT_EQ(Boxes().back().text, "One and only one sequence should have a structure!");
  for (Sequence* s : {a, b}) {
    s->structureLink = std::make_unique<StructureLink>();
    s->structureLink->fileName = "/data/protein.kvn";
  }
  OnSequenceViewerCommand(kMenuSequencesPutHomologousToStructure);
  EXPECT_EQ(Boxes().size(), 3u);
  // Only the second is linked: the builder gets the rows and looks for the
  // single molecule to model, which this workspace lacks.
  a->structureLink.reset();
  OnSequenceViewerCommand(kMenuSequencesPutHomologousToStructure);
  ASSERT_EQ(Boxes().size(), 4u);
  EXPECT_EQ(Boxes().back().text, "Must only have a single molecule in workspace - try again.");
  (void)c;
}

TEST_F(ViewerTest, PredictionAndPeptideBuildingOfTheSelection) {
  Sequence* a = AddSequence("alpha", "ACDEFGH");
  Sequence* b = AddSequence("beta", "KLM", false);
  a->structureLink = std::make_unique<StructureLink>();
  a->structureLink->fileName = "/data/protein.kvn";
  SequenceViewer* viewer = OpenViewer();
  // The prediction of the shipped network (ViewerPrediction) leaves a helix here.
  a->secondaryStructure = std::string(static_cast<size_t>(a->length()), 'H');
  // Put Selection to 3D builds the selected columns of the selected row: one
  // residue after another, with the helix's angles.
  std::vector<std::string> lines;
  SetCommandTextRunner([&lines](const std::string& line) {
    lines.push_back(line);
    return true;
  });
  Select(viewer, 12, 15);
  OnSequenceViewerCommand(kMenuSequencesPutSelectionTo3d);
  const std::vector<std::string> built = {"amino-phi -58", "amino-psi -47", "add-amino-acid Asp",
                                          "amino-phi -58", "amino-psi -47", "add-amino-acid Glu",
                                          "amino-phi -58", "amino-psi -47", "add-amino-acid Phe"};
  EXPECT_EQ(lines, built);
  EXPECT_EQ(a->structureLink->sequence, a);
  EXPECT_TRUE(a->structureLink->fileName.empty());
  EXPECT_FALSE(b->secondaryStructure.has_value());
  // A row without a prediction is refused.
  b->active = true;
  NotifyDataSourcesNow(kCodeActivityChanged, 0);
  Select(viewer, 28, 29);
  OnSequenceViewerCommand(kMenuSequencesPutSelectionTo3d);
  EXPECT_EQ(Boxes().back().text, "No secondary structure is yet available");
  EXPECT_EQ(lines.size(), built.size());
}

TEST_F(ViewerTest, ProfileOfTwoChosenAlignments) {
  SmallProject();
  AddMsa("m1", {{SequenceList().At(2), "WY"}});
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
    EXPECT_EQ(number, kSelectProfileSourcesDialog);
    win::SelectDialogListItem(dialog, kChoiceList, 1);        // "MSA: m0"
    win::SelectDialogListItem(dialog, kSecondChoiceList, 2);  // "MSA: m1"
    win::ClickDialogItem(dialog, win::IDOK);
  });
  OnSequenceViewerCommand(kMenuProjectCreateProfileFromTwoMsas);
  // The engine aligned the two profiles: the new current alignment holds the
  // rows of both.
  ASSERT_EQ(MsaList().Count(), 3);
  ASSERT_NE(Workspace().currentMsa, nullptr);
  EXPECT_EQ(Workspace().currentMsa->RowCount(), 3);
}

}  // namespace
