/*
 * Maps spectrum lines, each a position and an intensity, onto the pixels of a graph, draws them
 * and finds the line under a given x. Rescale derives the axis range and both scales from the
 * lines and the size given to SetSize, so the size has to come first. Zoom and pan then change
 * only the horizontal scale and the scroll offset, which is held in pixels. Drawing, picking and
 * degeneracy counting all go through Pixel, so they agree on a line's column.
 */
#include "compute/bands/mode_graph.h"
#include "platform/text/format_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace compute {

namespace bands {
namespace {

namespace gdi = platform::gdi;

}  // namespace

// Leaves both scales as they were; the height scale follows a new height only at the next Rescale.
void ModeGraph::SetSize(int32_t width, int32_t height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

void ModeGraph::Rescale(const std::vector<BandLine>& lines) {
  if (!lines.empty()) {
    axisMin_ = axisMax_ = lines[0].position;
    intensityMax_ = lines[0].intensity;
    for (const BandLine& l : lines) {
      axisMin_ = std::min(axisMin_, l.position);
      axisMax_ = std::max(axisMax_, l.position);
      intensityMax_ = std::max(intensityMax_, l.intensity);
    }
  }
  double margin = (axisMax_ - axisMin_) / 20;
  // Lines from 1000 to 3000 get a margin of 100 and an axis of 900 to 3100; a single line would
  // give a zero range, so it gets 20 on each side.
  if (margin < 1) margin = 20;
  axisMin_ -= margin;
  axisMax_ += margin;
  pixelsPerUnit_ = axisMax_ - axisMin_ != 0 ? width_ / (axisMax_ - axisMin_) : 1;
  scrollOffset_ = 0;
  // The headroom keeps the strongest line at two thirds of the height, below the ticks Paint draws
  // along the top.
  intensityMax_ *= 1.5;
  heightScale_ = intensityMax_ > 0.001 ? height_ / intensityMax_ : 0;
}

// Kind 1 rises from left to right, any other kind falls. The limits keep the conversion to int32_t
// in range for far-off values.
int32_t ModeGraph::Pixel(double value) const {
  const double d = kind_ == 1 ? value - axisMin_ : axisMax_ - value;
  const double p = std::trunc(d * pixelsPerUnit_ - scrollOffset_);
  return p < -1e9 ? -1000000000 : p > 1e9 ? 1000000000 : static_cast<int32_t>(p);
}

std::string ModeGraph::LeftLabel() const {
  const double shift = pixelsPerUnit_ != 0 ? scrollOffset_ / pixelsPerUnit_ : 0;
  return platform::FormatText("%.2f", kind_ == 1 ? axisMin_ + shift : axisMax_ - shift);
}

std::string ModeGraph::RightLabel() const {
  const double shift = pixelsPerUnit_ != 0 ? scrollOffset_ / pixelsPerUnit_ : 0;
  const double span = pixelsPerUnit_ != 0 ? width_ / pixelsPerUnit_ : 0;
  return platform::FormatText("%.2f", kind_ == 1 ? axisMin_ + shift + span : axisMax_ - shift - span);
}

std::string ModeGraph::TopLabel() const { return platform::FormatText("%.3f", intensityMax_); }

void ModeGraph::SetZoom(int32_t position) {
  position = std::clamp(position, 0, 1000);
  const double range = axisMax_ - axisMin_;
  if (!(range > 0) || width_ <= 0) return;
  const double old = pixelsPerUnit_;
  // Position 0 fits the whole axis, 1000 leaves 100 units across the width: a range of 2200 gives
  // a zoom of 22.
  const double zoom = (range / 100 - 1) * position / 1000.0 + 1;
  pixelsPerUnit_ = zoom * width_ / range;
  // Scaling the offset with the zoom keeps the value at the left edge in place, up to truncation.
  scrollOffset_ = static_cast<int32_t>(std::trunc(scrollOffset_ * pixelsPerUnit_ / old));
}

void ModeGraph::SetPan(int32_t position) {
  position = std::clamp(position, 0, 1000);
  scrollOffset_ = static_cast<int32_t>(std::trunc(position * (axisMax_ - axisMin_) * pixelsPerUnit_ / 1000));
}

int32_t ModeGraph::PanThumb() const {
  const double whole = pixelsPerUnit_ * (axisMax_ - axisMin_);
  return whole > 0 ? std::clamp(static_cast<int32_t>(scrollOffset_ * 1000 / whole), 0, 1000) : 0;
}

void ModeGraph::BringIntoView(double value) {
  if (Visible(Pixel(value))) return;
  const double d = kind_ == 1 ? value - axisMin_ : axisMax_ - value;
  const double whole = pixelsPerUnit_ * (axisMax_ - axisMin_);
  if (!(whole > 0)) return;
  const double offset = d * pixelsPerUnit_ - width_ / 2.0;
  // Going through SetPan rounds the centred offset to a thousandth of the axis, matching the pan
  // positions.
  SetPan(static_cast<int32_t>(std::lround(std::clamp(offset, 0.0, whole) * 1000 / whole)));
}

int32_t ModeGraph::Pick(const std::vector<BandLine>& lines, int32_t x, int32_t tolerance) const {
  int32_t best = -1, bestDistance = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int32_t p = Pixel(lines[i].position);
    if (!Visible(p)) continue;
    const int32_t d = std::abs(p - x);
    if (best < 0 || d < bestDistance) {
      best = static_cast<int32_t>(i);
      bestDistance = d;
    }
  }
  // The tolerance is a full width centred on the line: 6 accepts a distance of up to 3 pixels. On
  // a tie the lower index wins.
  return best >= 0 && 2 * bestDistance <= tolerance ? best : -1;
}

// Counts the selected line itself, and the result can change with zoom as columns merge or
// separate.
int32_t ModeGraph::Degeneracy(const std::vector<BandLine>& lines, int32_t selected) const {
  if (selected < 0 || selected >= static_cast<int32_t>(lines.size())) return 0;
  const int32_t column = Pixel(lines[static_cast<size_t>(selected)].position);
  return static_cast<int32_t>(
      std::count_if(lines.begin(), lines.end(), [&](const BandLine& l) { return Pixel(l.position) == column; }));
}

void ModeGraph::Paint(gdi::Dc& dc, const std::vector<BandLine>& lines, int32_t selected, bool whiteBackground,
                      uint32_t lineColour, uint32_t selectedColour, bool focus) const {
  gdi::FillRect(dc, {0, 0, width_, height_},
                gdi::CreateSolidBrush(whiteBackground ? gdi::Rgb(255, 255, 255) : gdi::Rgb(0, 0, 0)));
  auto draw = [&](const BandLine& l) {
    const int32_t x = Pixel(l.position);
    if (!Visible(x)) return;
    const int32_t top = height_ - static_cast<int32_t>(std::trunc(l.intensity * heightScale_));
    gdi::MoveToEx(dc, x, height_, nullptr);
    // A negative intensity would put the top below the graph, so it is held at the base line.
    gdi::LineTo(dc, x, std::min(top, height_));
    gdi::MoveToEx(dc, x, 0, nullptr);
    gdi::LineTo(dc, x, height_ / 8);
  };
  gdi::GdiHandle old = gdi::SelectObject(dc, gdi::CreatePen(gdi::PS_SOLID, 1, lineColour));
  for (const BandLine& l : lines) draw(l);
  gdi::SelectObject(dc, gdi::CreatePen(gdi::PS_SOLID, 1, selectedColour));
  // Drawn again last so that its colour covers lines sharing the column.
  if (selected >= 0 && selected < static_cast<int32_t>(lines.size())) draw(lines[static_cast<size_t>(selected)]);
  if (focus) {
    gdi::SelectObject(dc, gdi::CreatePen(gdi::PS_DOT, 1, whiteBackground ? gdi::Rgb(0, 0, 0) : gdi::Rgb(255, 255, 255)));
    // Without the null brush the focus rectangle would fill over the lines.
    gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
    gdi::Rectangle(dc, 0, 0, width_, height_);
  }
  gdi::SelectObject(dc, old);
}

// Wraps at both ends; with nothing selected (-1), forward gives the first line and backward the
// last.
int32_t StepSelection(int32_t selected, int32_t count, bool forward) {
  if (count <= 0) return -1;
  if (forward) return selected + 1 >= count ? 0 : selected + 1;
  return selected - 1 < 0 ? count - 1 : selected - 1;
}

}  // namespace bands

}  // namespace compute
