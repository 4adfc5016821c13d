// The two grids of the main window: the progress counters and the kept
// conformations. A grid keeps its cells, column widths (twips), current cell
// and the other corner of its selection, and shows itself in a read-only text
// view of the window, one line per row with the cells separated by tabs.
#pragma once

#include <string>
#include <vector>

#include "platform/win/window_types.h"

namespace confsearch {

struct Grid {
  int rows = 0;
  int columns = 0;
  int fixedRows = 0;
  std::vector<std::vector<std::string>> cells;
  std::vector<int> widths;  // twips
  int row = 0, column = 0;              // current cell
  int selectionRow = 0, selectionColumn = 0;  // the other corner
  platform::win::WindowHandle view = 0;
  std::string heading;

  void Resize(int rowCount, int columnCount);
  void Set(int r, int c, const std::string& text);
  std::string Get(int r, int c) const;
  void Select(int r, int c) { row = selectionRow = r, column = selectionColumn = c; }
  // Writes the cells into the view, each column as wide as its design width
  // or its longest text and a blank, whichever is more, so that every value
  // stands under its title; the view's selection is put on the current cell.
  void Show();
  // The user's selection in the view becomes the current cell (where the
  // caret is) and the other corner (where the selection begins).
  void FollowViewSelection();
  // The width the view's columns take, in twips, as last shown.
  int ShownTwips() const { return shownTwips_; }

 private:
  // Where the view shows the cells: the first character of each column in
  // its line, and the lines before row 0 (the heading).
  std::vector<int> columnStarts_;
  int firstLine_ = 0;
  bool showing_ = false;
  int shownTwips_ = 0;
  void CellAt(int position, int* r, int* c) const;
  int PositionOf(int r, int c) const;
};

Grid& ProgressGrid();
Grid& ConformationsGrid();

// Both grids in their empty state (lets pending messages run afterwards).
void SetupGrids();
// The torsion columns after the torsions to vary changed.
void AddTorsionColumns();
// Marks the results changed, keeps the counters for roll-back and fills both
// grids; with `autoSave` also saves the search file (a failure is told and
// raises the cancel).
void UpdateResults(bool autoSave);
// The accept rate of the progress counters.
float AcceptRate();

}  // namespace confsearch
