/*
 * Turns orbital energies and occupancies into a pixel layout that can be zoomed, scrolled, clicked
 * and painted. Build copies the record, finds the energy range and runs Layout, which fixes the
 * scale, each level's height and the degenerate groups. Painting, picking and scrolling only read
 * those results, so Build has to come first. Zoom stores an energy band and runs Layout again,
 * while the scroll methods move nothing but the offset. Bars and clicks share one mapping, pixel
 * row = height - 20 + offset - level, so a change to it must be made in both directions.
 */
#include "compute/orbitals/orbital_diagram.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/gdi/gdi_objects.h"

namespace compute {

namespace gdi = platform::gdi;

void OrbitalDiagram::Build(const OrbitalRecord& orbitals, int32_t width, int32_t height) {
  energies_ = orbitals.energies;
  occupancies_ = orbitals.occupancies;
  uhf_ = orbitals.spins == 2;
  frontier_ = FindFrontierOrbitals(orbitals);
  width_ = width;
  height_ = height;
  scaleClamped_ = false;
  zoomed_ = false;
  levels_.assign(energies_.size(), OrbitalLevel{});
  const size_t n = energies_.size();
  if (n == 0) return;
  lowest_ = highest_ = energies_[0];
  spacing_ = n > 1 ? std::abs(energies_[0] - energies_[1]) : 0.0;
  // With one orbital, or a first pair closer than 0.01, the search for the smallest gap starts
  // from the size of the first energy instead.
  if (spacing_ < 0.01) spacing_ = std::abs(energies_[0]);
  for (size_t i = 1; i < n; ++i) {
    const double gap = energies_[i] - energies_[i - 1];
    // Near-degenerate neighbours are ignored, and so is the negative step from the last alpha to
    // the first beta energy.
    if (gap > 0.01 && gap < spacing_) spacing_ = gap;
    lowest_ = std::min(lowest_, energies_[i]);
    highest_ = std::max(highest_, energies_[i]);
  }
  // 0 eV is always shown.
  if (highest_ < 0) highest_ = 0;
  // Zero now lies within lowest_..highest_, so the levels computed in Layout are never negative
  // and the integer casts round down.
  if (lowest_ > 0) lowest_ = 0;
  Layout(false);
}

void OrbitalDiagram::Layout(bool zoomed) {
  zoomed_ = zoomed;
  // Leaves 20 pixels free at the top and at the bottom. With height 440, 400 pixels remain;
  // energies from -20 to 5 then give 0.0625 per pixel, zero at level 320 and a scroll maximum of
  // 400.
  const int32_t usable = std::max(1, height_ - 40);
  const double full = highest_ - lowest_;
  if (!scaleClamped_) {
    const double range = zoomed ? zoomHigh_ - zoomLow_ : full;
    // The smallest gap is the least span shown, so a very narrow band cannot magnify without
    // limit. If both are zero, as for a single orbital at 0, the next line supplies a usable
    // scale.
    energyPerUnit_ = std::max(range, spacing_) / usable;
    if (!(energyPerUnit_ > 0)) energyPerUnit_ = 1.0 / usable;
    // Caps the whole diagram at about 16383 pixels of height. Zoom refuses further bands once this
    // flag is set.
    if (full / energyPerUnit_ >= 16384) {
      energyPerUnit_ = full / 16383;
      scaleClamped_ = true;
    }
  }
  const size_t n = energies_.size();
  const bool alone = uhf_ && n <= 2;
  for (size_t i = 0; i < n;) {
    // A group never spans the alpha/beta boundary: the two spins have columns of their own.
    const size_t end = uhf_ && frontier_.firstBeta > static_cast<int32_t>(i) ? size_t(frontier_.firstBeta) : n;
    size_t j = i + 1;
    if (!alone)
      while (j < end && std::abs(energies_[j] - energies_[i]) <= 0.001) ++j;
    // Members are compared with the group's first energy, not with their neighbour, so a chain
    // cannot drift: 0, 0.0008 and 0.0016 give a group of two and a separate third.
    for (size_t k = i; k < j; ++k) {
      levels_[k].levelY = static_cast<int32_t>((energies_[k] - lowest_) / energyPerUnit_);
      levels_[k].groupSize = static_cast<int32_t>(j - i);
      levels_[k].groupFirst = static_cast<int32_t>(i);
    }
    i = j;
  }
  zeroLevel_ = static_cast<int32_t>((0 - lowest_) / energyPerUnit_);
  scrollMaximum_ = static_cast<int32_t>(full / energyPerUnit_);
  // Puts the lower edge of the zoomed band on the baseline.
  offset_ = zoomed ? static_cast<int32_t>((zoomLow_ - lowest_) / energyPerUnit_) : 0;
}

bool OrbitalDiagram::Zoom(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  (void)x0;
  if (x1 < 0 || x1 > width_ || y1 < 0 || y1 > height_ || scaleClamped_ || energies_.empty()) return false;
  // Inverse of DeviceY under the current offset and scale, so a band can also be dragged inside a
  // zoomed view. Rows grow downward, hence the larger y gives the lower energy.
  auto energyAt = [&](int32_t y) { return lowest_ + (height_ - 20 + offset_ - y) * energyPerUnit_; };
  double low = energyAt(std::max(y0, y1)), high = energyAt(std::min(y0, y1));
  if ((low < lowest_ && high < lowest_) || (low > highest_ && high > highest_)) return false;
  low = std::max(low, lowest_);
  high = std::min(high, highest_);
  const double scale = std::max(high - low, spacing_) / std::max(1, height_ - 40);
  // An empty band is refused, as is one whose scale would stay the same, for example when the old
  // and new bands are both narrower than the smallest gap.
  if (!(high > low) || std::abs(scale - energyPerUnit_) <= 1e-12 * energyPerUnit_) return false;
  zoomLow_ = low;
  zoomHigh_ = high;
  Layout(true);
  return true;
}

// For width 720 the single column starts at 195 and is 330 wide; the alpha and beta columns start
// at 70 and 400 and are 165 wide. The middle, where Pick separates the spins, falls between them.
void OrbitalDiagram::Column(bool beta, int32_t* left, int32_t* width) const {
  if (!uhf_) {
    *left = 13 * width_ / 48;
    *width = 11 * width_ / 24;
    return;
  }
  *left = 7 * width_ / 72 + (beta ? 11 * width_ / 24 : 0);
  *width = 11 * width_ / 48;
}

DiagramRect OrbitalDiagram::BarRect(int32_t orbital) const {
  const OrbitalLevel& l = levels_[static_cast<size_t>(orbital)];
  int32_t left = 0, column = 0;
  Column(uhf_ && orbital >= frontier_.firstBeta, &left, &column);
  const int32_t g = std::max(1, l.groupSize);
  // Shares the column among g bars with 5 pixels between them: 330 pixels and three bars give (330
  // - 15 + 5) / 3 = 106 each. The floor of 1 keeps bars of a crowded group from vanishing.
  const int32_t bar = std::max(1, (column - 5 * g + 5) / g);
  const int32_t x = left + (orbital - l.groupFirst) * (bar + 5);
  const int32_t y = DeviceY(l.levelY);
  return {x, y, x + bar, y + 1};
}

int32_t OrbitalDiagram::ZeroLineY() const { return DeviceY(zeroLevel_); }

// Works in two steps: the nearest level in the clicked spin's column, at most 10 pixels away,
// selects a group, then x selects the bar within it. A click in the gap between two bars gives -1.
int32_t OrbitalDiagram::Pick(int32_t x, int32_t y) const {
  const int32_t n = static_cast<int32_t>(levels_.size());
  if (n == 0) return -1;
  const int32_t height = height_ - 20 + offset_ - y;
  const bool beta = uhf_ && x >= width_ / 2;
  const int32_t first = beta ? frontier_.firstBeta : 0;
  const int32_t last = uhf_ && !beta ? frontier_.firstBeta : n;
  int32_t nearest = -1, distance = 0;
  for (int32_t i = first; i < last; ++i) {
    const int32_t d = std::abs(levels_[static_cast<size_t>(i)].levelY - height);
    if (nearest < 0 || d < distance) nearest = i, distance = d;
  }
  if (nearest < 0 || distance > 10) return -1;
  const OrbitalLevel& l = levels_[static_cast<size_t>(nearest)];
  for (int32_t k = l.groupFirst; k < l.groupFirst + l.groupSize; ++k) {
    const DiagramRect r = BarRect(k);
    if (x >= r.left && x < r.right) return k;
  }
  return -1;
}

void OrbitalDiagram::SetScrollPosition(int32_t position) {
  // Clamping first keeps the offset within 0..scrollMaximum_.
  offset_ = scrollMaximum_ - std::clamp(position, 0, scrollMaximum_);
}

void OrbitalDiagram::BringIntoView(int32_t orbital) {
  if (orbital < 0 || orbital >= static_cast<int32_t>(levels_.size())) return;
  const int32_t y = DeviceY(levels_[static_cast<size_t>(orbital)].levelY);
  if (y >= 10 && y <= height_ - 30) return;
  // Centres the level: with height 440 it lands on row 220. Near either end of the range the clamp
  // wins and the bar stays off centre.
  offset_ = std::clamp(levels_[static_cast<size_t>(orbital)].levelY - (height_ - 40) / 2, 0, scrollMaximum_);
}

namespace {

// The occupancy mark of a bar: an arrow up per alpha electron, down per beta.
void DrawArrow(gdi::Dc& dc, int32_t x, int32_t y, bool up) {
  const int32_t tip = up ? y - 7 : y + 7, tail = up ? y + 7 : y - 7, head = up ? 3 : -3;
  gdi::MoveToEx(dc, x, tail, nullptr);
  gdi::LineTo(dc, x, tip);
  gdi::MoveToEx(dc, x - 3, tip + head, nullptr);
  gdi::LineTo(dc, x, tip);
  // LineTo leaves out its end point, so the stroke runs one pixel further to make both halves of
  // the head equal.
  gdi::LineTo(dc, x + 4, tip + head + (up ? 1 : -1));
}

}  // namespace

void OrbitalDiagram::Paint(gdi::Dc& dc, int32_t selected, const DiagramColours& c, bool labels) const {
  gdi::FillRect(dc, {0, 0, width_, height_}, gdi::CreateSolidBrush(c.background));
  gdi::GdiHandle oldPen = gdi::SelectObject(dc, gdi::CreatePen(gdi::PS_SOLID, 1, c.zeroLine));
  gdi::SetTextColor(dc, c.text);
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::TextMetrics metrics{};
  gdi::GetTextMetrics(dc, &metrics);
  const int32_t line = std::max(1, static_cast<int32_t>(metrics.height));
  const int32_t zeroY = ZeroLineY();
  const int32_t zeroEnd = width_ - 4 * static_cast<int32_t>(metrics.averageCharWidth) - width_ / 24;
  gdi::MoveToEx(dc, width_ / 24, zeroY, nullptr);
  gdi::LineTo(dc, zeroEnd, zeroY);
  gdi::TextOut(dc, zeroEnd + 2, zeroY - line / 2, "0 eV");

  const int32_t n = static_cast<int32_t>(levels_.size());
  auto fill = [&](int32_t i, uint32_t colour) {
    const DiagramRect r = BarRect(i);
    gdi::FillRect(dc, {r.left, r.top, r.right, r.bottom}, gdi::CreateSolidBrush(colour));
  };
  // The selected bar is left for the end, so no other bar can cover it. The absolute value is
  // needed because beta electrons are stored as negative occupancies.
  for (int32_t i = 0; i < n; ++i)
    if (i != selected) fill(i, std::abs(occupancies_[static_cast<size_t>(i)]) > 0.5 ? c.occupied : c.empty);
  if (labels) {
    gdi::SelectObject(dc, gdi::CreatePen(gdi::PS_SOLID, 1, c.text));
    // Where the last energy label of each column (alpha, beta) stands: a
    // level closer to it than a line of text gets no label of its own, so
    // close levels never print their energies over each other.
    int32_t lastLabelY[2] = {INT32_MIN / 2, INT32_MIN / 2};
    // The HOMO's and the LUMO's energies are always shown: a level near them
    // gives its label up to them, never the other way round.
    struct Kept {
      int32_t group, side, y;
    };
    std::vector<Kept> kept;
    for (int32_t f : {frontier_.alphaHomo, frontier_.alphaLumo, frontier_.betaHomo, frontier_.betaLumo})
      if (f >= 0 && f < n)
        kept.push_back({levels_[static_cast<size_t>(f)].groupFirst, uhf_ && f >= frontier_.firstBeta ? 1 : 0,
                        BarRect(f).top});
    for (int32_t i = 0; i < n; ++i) {
      const DiagramRect r = BarRect(i);
      const int32_t x = (r.left + r.right) / 2;
      const double o = occupancies_[static_cast<size_t>(i)];
      if (o >= 1.5) {
        DrawArrow(dc, x - 3, r.top, true);
        DrawArrow(dc, x + 3, r.top, false);
      } else if (o > 0.5) {
        DrawArrow(dc, x, r.top, true);
      } else if (o < -0.5) {
        DrawArrow(dc, x, r.top, false);
      }
      const OrbitalLevel& l = levels_[static_cast<size_t>(i)];
      const int32_t side = uhf_ && i >= frontier_.firstBeta ? 1 : 0;
      bool frontier = false, crowdsFrontier = false;
      for (const Kept& k : kept) {
        if (k.side != side) continue;
        if (k.group == l.groupFirst) frontier = true;
        else if (std::abs(r.top - k.y) < line) crowdsFrontier = true;
      }
      // The starting value is half of INT32_MIN so that this subtraction cannot overflow before a
      // column has its first label.
      const bool roomy = std::abs(r.top - lastLabelY[side]) >= line && !crowdsFrontier;
      // Only the last bar of a group writes the energy, giving one label per group to the right of
      // the column. A group holding a frontier orbital skips the distance test.
      if (i == l.groupFirst + l.groupSize - 1 && (frontier || roomy)) {
        lastLabelY[side] = r.top;
        int32_t left = 0, column = 0;
        Column(side == 1, &left, &column);
        char text[32];
        std::snprintf(text, sizeof text, "%.4g", energies_[static_cast<size_t>(i)]);
        gdi::TextOut(dc, left + column + 2, r.top - line / 2, text);
      }
    }
  }
  // An index outside the range, such as -1, highlights nothing.
  if (selected >= 0 && selected < n) {
    fill(selected, c.selected);
    // Without colours to tell it apart, the selected bar gets an underline, one blank row below
    // it.
    if (c.monochrome) {
      const DiagramRect r = BarRect(selected);
      gdi::SelectObject(dc, gdi::CreatePen(gdi::PS_SOLID, 1, c.text));
      gdi::MoveToEx(dc, r.left, r.bottom + 1, nullptr);
      gdi::LineTo(dc, r.right, r.bottom + 1);
    }
  }
  gdi::SelectObject(dc, oldPen);
}

}  // namespace compute
