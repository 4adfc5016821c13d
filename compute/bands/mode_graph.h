// The "ModeGraph" control of the spectrum dialogs: a line spectrum with a
// scalable, scrollable axis (wave numbers decrease to the right for modes,
// wavelengths increase for transitions), one selectable line, picking by
// click and stepping by arrow keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "compute/compute_namespace.h"

namespace compute {

namespace bands {

struct BandLine {
  double position = 0;   // frequency, or the transition's spectrum position
  double intensity = 0;  // infrared intensity, or oscillator strength
};

class ModeGraph {
 public:
  // Kind 0: modes; 1: transitions.
  void SetKind(int32_t kind) { kind_ = kind; }
  int32_t Kind() const { return kind_; }
  void SetSize(int32_t width, int32_t height);
  // Axis range, intensity scale, zoom 1, no scroll. Without lines the
  // previous range stays.
  void Rescale(const std::vector<BandLine>& lines);

  // The pixel column of a value, and whether it is on the graph.
  int32_t Pixel(double value) const;
  bool Visible(int32_t pixel) const { return pixel >= 0 && pixel < width_; }
  std::string LeftLabel() const;
  std::string RightLabel() const;
  std::string TopLabel() const;

  // The scroll bars: shown only for a range above 100; positions 0..1000.
  bool ScrollBarsShown() const { return axisMax_ - axisMin_ > 100; }
  void SetZoom(int32_t position);
  void SetPan(int32_t position);
  int32_t PanThumb() const;
  // Pans so that `value` comes to the middle when it is off the graph.
  void BringIntoView(double value);

  // The visible line nearest to x within half the tolerance, or -1.
  int32_t Pick(const std::vector<BandLine>& lines, int32_t x, int32_t tolerance) const;
  // Lines drawn at the selected line's pixel column.
  int32_t Degeneracy(const std::vector<BandLine>& lines, int32_t selected) const;

  // Background white (else black), lines in `lineColour`, the selected line
  // in `selectedColour`, and a dotted focus frame.
  void Paint(platform::gdi::Dc& dc, const std::vector<BandLine>& lines, int32_t selected, bool whiteBackground,
             uint32_t lineColour, uint32_t selectedColour, bool focus) const;

  double axisMin() const { return axisMin_; }
  double axisMax() const { return axisMax_; }
  double intensityMax() const { return intensityMax_; }
  double pixelsPerUnit() const { return pixelsPerUnit_; }
  double heightScale() const { return heightScale_; }
  int32_t scrollOffset() const { return scrollOffset_; }

 private:
  int32_t kind_ = 0;
  double axisMin_ = 0, axisMax_ = 0, intensityMax_ = 0;
  double pixelsPerUnit_ = 1, heightScale_ = 0;
  int32_t scrollOffset_ = 0;
  int32_t width_ = 0, height_ = 0;
};

// Arrow keys: Right and Down select the previous line (the last after the
// first), Left and Up the next (the first after the last).
int32_t StepSelection(int32_t selected, int32_t count, bool forward);

}  // namespace bands

}  // namespace compute
