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
  // Writes the cells into the view.
  void Show() const;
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
