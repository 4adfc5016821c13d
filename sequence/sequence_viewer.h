// The sequence viewer: a docked window that shows the rows of one sequence
// set (all sequences, an alignment, the rows of a tree) as text, one row a
// line: an 8-character name field, ": ", the residues with their gaps. The
// user scrolls, zooms, selects and (in the "All Sequences" view) types over
// the residues; the viewer's commands highlight and colour the text and act
// on the selection.
//
// The viewer paints its text itself and only the lines and columns that lie
// in the window, so that an alignment of hundreds of rows by thousands of
// columns scrolls and repaints at once. Its logic works on a window handle
// and paints into any device context, so that it is tested without a display.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/win/window_types.h"
#include "sequence/sequence_text.h"

namespace sequence {

inline constexpr platform::gdi::ColorRef kBlack = platform::gdi::Rgb(0, 0, 0);
inline constexpr platform::gdi::ColorRef kWhite = platform::gdi::Rgb(255, 255, 255);

class DataSource_SequenceSet;

// Menus of the viewer: the frame menu (on the main window's bar while a
// viewer is current) and the context menu of its tab.
inline constexpr int kSequenceViewerFrameMenu = 146;
inline constexpr int kSequenceViewerContextMenu = 152;
inline constexpr int kCtxSequencesDataSource = 32849;

// The kind given to the "All Sequences" source of a viewer, and to the
// current-alignment source of the workspace's first viewer.
inline constexpr int32_t kKindAllSequencesView = 3;
inline constexpr int32_t kKindAlignmentView = 4;

// ---- Row layout -------------------------------------------------------------------------------------

// Characters before the residues of a row: the name field, ":" and " ".
inline constexpr int kRowPrefix = 10;
// The name field of a label: its first 8 characters, padded with blanks.
std::string NameField(const std::string& label);
// The name field of row k of a set; a row without a sequence is "ancestral",
// cut to the field like every label.
std::string RowName(const DataSource_SequenceSet& set, int row);
// The position of the first residue of row k: 10 + the sum of
// (Length(j) + 11) over the rows j before it.
int64_t RowStart(const DataSource_SequenceSet& set, int row);
// The lines the viewer shows for a set (none for a set without rows).
std::vector<std::string> RowLines(const DataSource_SequenceSet& set);

struct SelectionRow {
  int row = 0;
  int column = 0;
  int width = 0;
};
// The first row whose residues hold the whole range [start, end], or nullopt.
std::optional<SelectionRow> FindSelectionRow(const DataSource_SequenceSet& set, int64_t start, int64_t end);

// The font height of a zoom step, in twips: 200 + 20 x step.
inline int32_t ZoomTwips(int32_t zoomStep) { return 200 + 20 * zoomStep; }
// The lowest step that Ctrl+Left reaches.
inline constexpr int32_t kMinKeyZoomStep = -9;
inline constexpr const char* kViewerFace = "Lucida Console";

// ---- The viewer --------------------------------------------------------------------------------------

// Pixel measures of the text at one height.
struct CellMetrics {
  int width = 1;   // advance of one character
  int height = 1;  // line height
  int ascent = 1;
  platform::gdi::FontHandle font;
};

class SequenceViewer {
 public:
  explicit SequenceViewer(platform::win::WindowHandle window);
  // Lets go of its source.
  ~SequenceViewer();

  // The window is made: the "All Sequences" source with the window as its
  // listener and the kind 3, then the text.
  void Create();
  // Rebuilds the title and the text from the source; every format and
  // colour goes.
  void Fill();
  // Takes a new source (a reference of its own), lets go of the old one and
  // fills itself through the source's change notice.
  void SetSource(DataSource_SequenceSet* source);
  DataSource_SequenceSet* source() const { return source_; }
  void OnNotify(int32_t code);

  // The zoom step of the source (0 without one) and the size format at its
  // height applied to all text.
  int32_t ZoomStep() const;
  void SetZoomStep(int32_t step);
  void ApplyZoomToAll();
  // The viewer's full format at the zoom step's height.
  TextFormat FullFormat(platform::gdi::ColorRef text, platform::gdi::ColorRef back) const;

  // Keys: answers false when the key goes no further (the zoom keys).
  bool OnKeyDown(int key, bool control, bool shift);
  void OnChar(char c);
  // The mouse, in client coordinates.
  void OnButtonDown(int x, int y, bool shift);
  void OnMouseMove(int x, int y, bool buttonDown);
  void OnButtonUp(int x, int y);
  void OnWheel(int delta, bool shift);

  // Paints the visible part of the text into a client of width x height.
  void Paint(platform::gdi::Dc& dc, int width, int height);
  // The position under a client point (the nearest character boundary).
  int64_t PositionAt(int x, int y) const;
  // The client point of the top-left corner of a position's character.
  platform::gdi::Point PointOf(int64_t position) const;
  CellMetrics MetricsOf(int32_t twips) const;

  SequenceText& text() { return text_; }
  const SequenceText& text() const { return text_; }
  platform::win::WindowHandle window() const { return window_; }
  int topLine() const { return topLine_; }
  int scrollX() const { return scrollX_; }
  void ScrollTo(int topLine, int scrollX);
  void Invalidate() const;

 private:
  struct Size {
    int width = 0;
    int height = 0;
  };
  Size Client() const;
  void KeepCaretVisible();
  void MoveCaret(int64_t caret, bool extend);
  int LineHeight(int line) const;
  // x of a column of a line, from the line's start, in pixels.
  int ColumnX(int line, int column) const;
  int ColumnAtX(int line, int x) const;
  int ContentWidth() const;
  int VisibleLines(int fromLine, int height) const;
  void PaintLine(platform::gdi::Dc& dc, int line, int y, int width);
  void PaintScrollBars(platform::gdi::Dc& dc, int width, int height);
  bool OnScrollBarPress(int x, int y);
  void CopySelection() const;
  void Paste();

  platform::win::WindowHandle window_;
  DataSource_SequenceSet* source_ = nullptr;
  SequenceText text_;
  int topLine_ = 0;
  int scrollX_ = 0;
  bool selecting_ = false;
  int draggingBar_ = 0;  // 1 vertical, 2 horizontal
  int dragOffset_ = 0;
  mutable std::map<int32_t, CellMetrics> metrics_;
  mutable platform::gdi::DcHandle measure_;
};

// The window procedure of a sequence viewer; the viewer lives with the window.
platform::win::LResult SequenceViewerWndProc(platform::win::WindowHandle window, uint32_t message,
                                             platform::win::WParam wParam, platform::win::LParam lParam);
// The viewer of a window, or null.
SequenceViewer* ViewerOfWindow(platform::win::WindowHandle window);
// The viewer of the current docked window, or null.
SequenceViewer* CurrentSequenceViewer();
// Gives a viewer the current alignment (the workspace's first viewer).
void ShowCurrentMsaInViewer(platform::win::WindowHandle window);

// The viewer's commands of the main menu (menu-sequences-..., and
// menu-project-create-profile-from-two-msas).
void OnSequenceViewerCommand(int32_t command);

// Registers the sequence and tree viewers' window kinds, menus and commands
// (start-up, before the workspace's windows).
void RegisterSequenceViewers();
// Forgets every viewer and the sequences that edits replaced (tests and exit).
void ResetSequenceViewers();
void ResetViewerWindows();

}  // namespace sequence
