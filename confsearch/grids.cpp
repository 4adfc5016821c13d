/*
 * Keeps two tables of text, the search progress and the conformations found, and draws them as
 * padded fixed-pitch lines in rich edit views. Cells are changed in memory first and appear when
 * Show lays out the columns and replaces the view's text. The column starts that Show records are
 * what PositionOf and CellAt use to turn cells into character positions and back. SetupGrids puts
 * both tables in their starting state, AddTorsionColumns widens the second, and UpdateResults
 * refills both from the shared search data.
 */
#include "confsearch/grids.h"

#include <algorithm>

#include "confsearch/helpers.h"
#include "confsearch/host_link.h"
#include "confsearch/numbers.h"
#include "confsearch/program.h"
#include "confsearch/search_data.h"
#include "platform/win/rich_edit.h"

namespace win = platform::win;

namespace confsearch {

// Cells that still fit keep their text and widths, so callers blank what they do not want carried
// over. Cells outside the new size are dropped, and added columns get a width of 1200. The view is
// unchanged until Show.
void Grid::Resize(int rowCount, int columnCount) {
  rows = rowCount;
  columns = columnCount;
  cells.resize(static_cast<size_t>(rows));
  for (auto& line : cells) line.resize(static_cast<size_t>(columns));
  widths.resize(static_cast<size_t>(columns), 1200);
}

// A cell outside the grid is ignored, and Get answers an empty string for one, so callers may
// overrun the edges.
void Grid::Set(int r, int c, const std::string& text) {
  if (r < 0 || c < 0 || r >= rows || c >= columns) return;
  cells[static_cast<size_t>(r)][static_cast<size_t>(c)] = text;
}

std::string Grid::Get(int r, int c) const {
  if (r < 0 || c < 0 || r >= rows || c >= columns) return std::string();
  return cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
}

// The grids' fixed-pitch face takes about 8 pixels, 120 twips, a character.
constexpr int kGridTwipsPerChar = 120;

void Grid::Show() {
  if (view == 0) return;
  firstLine_ = heading.empty() ? 0 : 1;
  columnStarts_.assign(static_cast<size_t>(columns), 0);
  std::vector<size_t> chars(static_cast<size_t>(columns), 0);
  for (int c = 0; c < columns; ++c) {
    size_t longest = 0;
    for (int r = 0; r < rows; ++r) longest = std::max(longest, Get(r, c).size());
    // Widths are in twips: 1200 gives 10 characters and 600 gives 5.
    const int design = c < static_cast<int>(widths.size()) ? widths[static_cast<size_t>(c)] / kGridTwipsPerChar : 0;
    // The design width is a minimum. The longest text plus one blank can exceed it, so
    // neighbouring columns never touch: a 12-character text makes a 10-character column 13 wide.
    chars[static_cast<size_t>(c)] = std::max(static_cast<size_t>(std::max(design, 1)), longest + 1);
    if (c + 1 < columns)
      columnStarts_[static_cast<size_t>(c) + 1] =
          columnStarts_[static_cast<size_t>(c)] + static_cast<int>(chars[static_cast<size_t>(c)]);
  }
  shownTwips_ = columns > 0 ? (columnStarts_.back() + static_cast<int>(chars.back())) * kGridTwipsPerChar : 0;
  std::string text = heading.empty() ? std::string() : heading + "\n";
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      std::string cell = Get(r, c);
      // The last column needs no padding. Trailing blanks are stripped afterwards, so a line can
      // end before the start of its later columns.
      if (c + 1 < columns) cell.resize(chars[static_cast<size_t>(c)], ' ');
      line += cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  // While this is set, FollowViewSelection ignores selection changes, so replacing the text cannot
  // overwrite the stored selection before the next lines put it back.
  showing_ = true;
  win::RichEditSetText(view, text);
  win::RichEditSetSelection(view, PositionOf(selectionRow, selectionColumn), PositionOf(row, column));
  showing_ = false;
}

int Grid::PositionOf(int r, int c) const {
  if (view == 0 || r < 0 || c < 0 || r >= rows || c >= columns) return 0;
  const int lineStart = win::RichEditLineIndex(view, firstLine_ + r);
  const int lineLength = static_cast<int>(win::RichEditGetLine(view, firstLine_ + r).size());
  // A stripped line may be shorter than the column start. With starts 0, 6 and 16, column 2 of a
  // row holding just "1" is placed at offset 1, not on the next line.
  return lineStart + std::min(columnStarts_[static_cast<size_t>(c)], lineLength);
}

// Positions on the heading line count as row 0, and positions past the end as the last row. The
// column is the last one starting at or before the offset: with starts 0, 6 and 16, offset 10 is
// column 1.
void Grid::CellAt(int position, int* r, int* c) const {
  const int line = win::RichEditLineFromChar(view, position);
  const int offset = position - win::RichEditLineIndex(view, line);
  *r = std::clamp(line - firstLine_, 0, std::max(rows - 1, 0));
  *c = 0;
  while (*c + 1 < columns && offset >= columnStarts_[static_cast<size_t>(*c) + 1]) ++*c;
}

// Takes the view's selection back into the grid. The size test matters because Resize changes the
// column count before Show has rebuilt the starts that CellAt reads.
void Grid::FollowViewSelection() {
  if (view == 0 || showing_ || rows == 0 || columns == 0 ||
      columnStarts_.size() != static_cast<size_t>(columns))
    return;
  int start = 0, end = 0;
  if (!win::RichEditGetSelection(view, &start, &end)) return;
  CellAt(start, &selectionRow, &selectionColumn);
  CellAt(end, &row, &column);
}

Grid& ProgressGrid() {
  // One instance lives for the whole run, built on the first call. Callers share it by reference.
  static Grid grid;
  return grid;
}

Grid& ConformationsGrid() {
  static Grid grid;
  return grid;
}

namespace {

const char* const kProgressLabels[4][3] = {
    {" Conformations:", " Iterations:", " Close contacts:"},
    {" Lowest found:", " Optimizations:", " Torsion tests:"},
    {" Highest kept:", " Energies:", " Wrong chirality:"},
    {" Accept rate:", " Unconverged:", " High energy:"},
};

// With empty set, the energies and the rate stay "n/a" and the kept list is not read. The rate
// comes from the shared progress rather than from p, so p should be that same record when empty is
// false.
void FillProgress(const SearchProgress& p, bool empty) {
  Grid& g = ProgressGrid();
  const SearchData& d = Search();
  std::string lowest = "n/a", highest = "n/a", rate = "n/a";
  if (!empty && !d.kept.empty()) {
    lowest = GeneralText(d.kept.front().energy);
    // Front and last kept entry serve as lowest and highest, which relies on the list being
    // ordered by rising energy. ConfsKept must not exceed the list's length; a count of zero falls
    // back to the first entry.
    highest = GeneralText(d.kept[static_cast<size_t>(std::max<int>(0, p.ConfsKept - 1))].energy);
  }
  if (!empty) rate = GeneralText(AcceptRate());
  const std::string values[4][3] = {
      {std::to_string(p.ConfsKept), std::to_string(p.Tries), std::to_string(p.TooClose)},
      {lowest, std::to_string(p.Optimizations), std::to_string(p.SameAsPreviousTorsions)},
      {highest, std::to_string(p.Points), std::to_string(p.ChangedChirality)},
      {rate, std::to_string(p.Unconverged), std::to_string(p.TooHigh)},
  };
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) {
      // Labels go in the even columns and their values in the odd ones beside them.
      g.Set(r, c * 2, kProgressLabels[r][c]);
      g.Set(r, c * 2 + 1, values[r][c]);
    }
}

}  // namespace

float AcceptRate() {
  const SearchProgress& p = Search().progress;
  // Runs that changed chirality or did not converge are left out of the base. With 50
  // optimizations, 5 of each of those and 10 too high, n is 40 and the rate 30 / 40 = 0.75. An
  // empty base gives 0.
  int32_t n = p.Optimizations - p.ChangedChirality - p.Unconverged;
  if (n <= 0) return 0;
  return static_cast<float>(n - p.TooHigh) / static_cast<float>(n);
}

void SetupGrids() {
  Grid& g = ProgressGrid();
  g.heading = "Search Progress:";
  g.Resize(4, 6);
  g.widths = {1500, 1200, 1500, 1200, 1500, 1200};
  SearchProgress zero;
  FillProgress(zero, true);
  for (int r = 0; r < 4; ++r)
    for (int c = 1; c < 6; c += 2)
      if (g.Get(r, c) != "n/a") g.Set(r, c, "0");
  g.Select(0, 0);
  g.Show();
  Grid& k = ConformationsGrid();
  k.heading = "Conformations Found:";
  k.fixedRows = 1;
  // Torsion columns added earlier survive, and their titles are put back below; there are never
  // fewer than the five fixed columns.
  int columns = std::max(5, k.columns);
  std::vector<std::string> header = k.rows > 0 ? k.cells[0] : std::vector<std::string>{};
  k.Resize(2, columns);
  k.widths[0] = 600;
  const char* titles[] = {"Index", "Energy", "Gradient", "Found", "Used"};
  for (int c = 0; c < 5; ++c) k.Set(0, c, titles[c]);
  for (int c = 5; c < columns && c < static_cast<int>(header.size()); ++c) k.Set(0, c, header[static_cast<size_t>(c)]);
  // Resize keeps old text, so the one remaining data row has to be blanked by hand.
  for (int c = 0; c < columns; ++c) k.Set(1, c, "");
  k.Set(1, 0, "1");
  k.Select(1, 2);
  k.Show();
  HostLink::Get().CheckCancel();
}

void AddTorsionColumns() {
  Grid& k = ConformationsGrid();
  const auto& names = Search().torsionsToVary;
  // Keeps room for the title row and one data row, even before anything is found.
  k.Resize(std::max(k.rows, 2), 5 + static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    // Set explicitly, because Resize gives the default width to new columns and leaves existing
    // ones alone.
    k.widths[5 + i] = 1200;
    k.Set(0, 5 + static_cast<int>(i), names[i]);
  }
  k.Select(1, 2);
  k.Show();
}

void UpdateResults(bool autoSave) {
  Step("Error while updating results:", [&] {
    SearchFile().changed = true;
    const SearchData& d = Search();
    FillProgress(d.progress, false);
    ProgressGrid().Show();
    Grid& k = ConformationsGrid();
    int keptRows = d.progress.ConfsKept;
    // Row 0 holds the titles, hence the extra row. Resize leaves them in place and nothing here
    // rewrites them, so AddTorsionColumns has to have named the torsion columns before.
    k.Resize(keptRows + 1, 5 + static_cast<int>(d.torsionsToVary.size()));
    // Bounded by both the count and the list, so a count ahead of the list leaves rows unfilled
    // instead of reading past its end.
    for (int i = 1; i <= keptRows && i <= static_cast<int>(d.kept.size()); ++i) {
      const KeptConformation& c = d.kept[static_cast<size_t>(i - 1)];
      k.Set(i, 0, std::to_string(i));
      k.Set(i, 1, GeneralText(c.energy));
      k.Set(i, 2, GeneralText(c.gradient));
      k.Set(i, 3, std::to_string(c.found));
      k.Set(i, 4, std::to_string(c.used));
      for (size_t t = 0; t < c.torsions.size() && t < d.torsionsToVary.size(); ++t)
        k.Set(i, 5 + static_cast<int>(t), GeneralText(c.torsions[t]));
    }
    k.Show();
  });
  // Saving comes after the grids are refreshed and outside the step above. A failed save shows its
  // message and then throws CancelError, so callers that pass autoSave must let that end the run.
  if (autoSave && !SaveSearchFile(SearchFile().fileName)) {
    ShowError("Error writing " + SearchFile().fileName + " - run has been cancelled.");
    throw CancelError();
  }
}

}  // namespace confsearch
