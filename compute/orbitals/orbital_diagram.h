// The energy-level diagram of the Orbitals dialog: one bar per orbital at
// the height of its energy, degenerate orbitals side by side, alpha and beta
// orbitals in two columns of an unrestricted result; zoom to a band of
// energies, scrolling, picking a bar by a click, and painting.
//
// Diagram units are pixels of the control. Heights grow upward from the
// baseline 20 pixels above the bottom edge; the scroll offset moves the
// baseline to the lowest energy of the zoomed band.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compute/orbitals/orbital_results.h"
#include "platform/gdi/dc.h"
#include "compute/compute_namespace.h"

namespace compute {

struct OrbitalLevel {
  int32_t levelY = 0;      // above the lowest shown energy
  int32_t groupSize = 1;   // orbitals in its degenerate group
  int32_t groupFirst = 0;  // index of the group's first orbital
};

struct DiagramColours {
  uint32_t background = 0, text = 0, zeroLine = 0;
  uint32_t occupied = 0, empty = 0, selected = 0;
  bool monochrome = false;
};

struct DiagramRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class OrbitalDiagram {
 public:
  // The levels of `orbitals` for a control of width x height (full view).
  void Build(const OrbitalRecord& orbitals, int32_t width, int32_t height);
  // Lays the levels out over the full range, or over the zoom window.
  void Layout(bool zoomed);
  // A band dragged from (x0, y0) to (x1, y1) (control pixels, y down):
  // false when refused (end outside the control, clamped scale, both edges
  // beyond the same end of the range, or no change of scale).
  bool Zoom(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  void ZoomOut() { Layout(false); }
  // The orbital whose bar is under (x, y), or -1.
  int32_t Pick(int32_t x, int32_t y) const;
  // The scroll bar: 0..ScrollMaximum(); the offset is maximum - position.
  int32_t ScrollMaximum() const { return scrollMaximum_; }
  int32_t ScrollPosition() const { return scrollMaximum_ - offset_; }
  void SetScrollPosition(int32_t position);
  // Scrolls so that the orbital's bar lies within -30..height-30 of the baseline.
  void BringIntoView(int32_t orbital);

  // The control pixels of an orbital's bar (one unit high).
  DiagramRect BarRect(int32_t orbital) const;
  int32_t ZeroLineY() const;  // control pixel row of 0 eV
  void Paint(platform::gdi::Dc& dc, int32_t selected, const DiagramColours& colours, bool labels) const;

  const FrontierOrbitals& Frontier() const { return frontier_; }
  const std::vector<OrbitalLevel>& Levels() const { return levels_; }
  double Lowest() const { return lowest_; }
  double Highest() const { return highest_; }
  double EnergyPerUnit() const { return energyPerUnit_; }
  bool ScaleClamped() const { return scaleClamped_; }
  bool Zoomed() const { return zoomed_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

 private:
  int32_t DeviceY(int32_t levelY) const { return height_ - 20 + offset_ - levelY; }
  // Column left edge and width of a spin.
  void Column(bool beta, int32_t* left, int32_t* width) const;

  std::vector<double> energies_, occupancies_;
  std::vector<OrbitalLevel> levels_;
  FrontierOrbitals frontier_;
  bool uhf_ = false;
  double lowest_ = 0, highest_ = 0, spacing_ = 0;
  double zoomLow_ = 0, zoomHigh_ = 0;
  bool zoomed_ = false;
  double energyPerUnit_ = 1;
  bool scaleClamped_ = false;
  int32_t zeroLevel_ = 0;
  int32_t offset_ = 0, scrollMaximum_ = 0;
  int32_t width_ = 0, height_ = 0;
};

}  // namespace compute
