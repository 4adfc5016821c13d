// The choice of the dynamics averages (dialog 45) and the modeless results
// window (dialog 101) whose "Graphing" control plots up to four of them
// against time while a run or a playback goes on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/dc.h"
#include "protocol/wire/option_records.h"
#include "platform/win/window_types.h"
#include "compute/compute_namespace.h"

namespace compute {

inline constexpr int kAveragesDialog = 45;
inline constexpr int kAvgAvailable = 4096;     // "&Selection:"
inline constexpr int kAvgAdd = 4097;           // "&Add ->"
inline constexpr int kAvgRemove = 4098;        // "<- De&l"
inline constexpr int kAvgAverageOnly = 4099;   // "A&verage only:"
inline constexpr int kAvgAddGraph = 4100;      // "A&dd ->"
inline constexpr int kAvgRemoveGraph = 4101;   // "<- D&el"
inline constexpr int kAvgGraphed = 4102;       // "Avg. && &graph:"
inline constexpr int kAvgPrevious = 4103;      // the previous run's value
inline constexpr int kAvgPeriod = 4104;

inline constexpr int kResultsWindow = 101;
inline constexpr int kResultsGraph = 4096;
inline constexpr int kResultsNameFirst = 4097;   // 4097-4100
inline constexpr int kResultsUpperFirst = 4101;  // 4101-4104
inline constexpr int kResultsLowerFirst = 4105;  // 4105-4108
inline constexpr int kResultsStart = 4109;
inline constexpr int kResultsEnd = 4110;
inline constexpr int kResultsRescale = 4111;

// The "Graphing" control: one series per graphed quantity, sampled into a
// column of pixels each; scaled to its own range once the onset number of
// points is in, and drawn as polylines.
class Graphing {
 public:
  static constexpr int kSlots = 4;
  struct Series {
    std::vector<double> values;  // one per pixel column and one more
    double halfRange = 0;
    double centre = 0;
  };

  // Size (and border) of the control; the counters start over.
  void Create(int width, int height, int border);
  // A new run: `series` graphed quantities (at most four), `expected`
  // samples over the width. No expected sample draws one per column.
  void Reset(int series, double expectedSamples);
  // One sample: the values in slot order. Answers the columns to repaint
  // (from, to), or false when none.
  bool AddSample(const std::vector<double>& values, int* fromColumn, int* toColumn);
  // Every slot scaled over all its points.
  void Rescale();
  void SetOnset(int onset) { onset_ = onset < 3 ? 3 : onset; }
  // Draws the series over a background of `background`.
  void Paint(platform::gdi::Dc& dc, uint32_t background) const;
  // The colour of a slot.
  static uint32_t Colour(int slot);

  const std::vector<Series>& series() const { return series_; }
  int pointCount() const { return pointCount_; }
  int sampleCount() const { return sampleCount_; }
  int lastX() const { return lastX_; }
  double samplesPerPixel() const { return samplesPerPixel_; }
  // The pixel of a value of a slot.
  int Y(int slot, double value) const;

 private:
  void Scale(int slot, int count);
  std::vector<Series> series_;
  int width_ = 0, height_ = 0, border_ = 0, halfPlot_ = 0;
  int pointCount_ = 0, sampleCount_ = 0, lastX_ = -1, previousX_ = -1;
  double samplesPerPixel_ = 1;
  int onset_ = 3;
};

// Dialog 45 for a run of `calculationType` (2, 7 or 8); true on OK.
bool RunAveragesDialog(int32_t calculationType);

// The results window: opened or closed at the start of a run or playback
// by the graphed entries, told of every sample, and its graph.
void PrepareResultsWindow(int32_t calculationType, bool playback, const protocol::wire::MechanicsRunRecord& run);
void AddResultsSample();
bool IsResultsWindowOpen();
platform::win::WindowHandle ResultsWindow();
const Graphing& ResultsGraph();
void CloseResultsWindow();
// "DynamicsGraphOnset" (at least 3).
int32_t GetDynamicsGraphOnset();
void SetDynamicsGraphOnset(int32_t onset);

// The "Graphing" window class of the results window's graph (registered
// at start-up with the averages windows), and the open window's graph.
inline constexpr const char* kGraphingClass = "Graphing";
void RegisterGraphingClass();
bool IsGraphingClassRegistered();
platform::win::WindowHandle ResultsGraphWindow();

void RegisterAveragesWindows();

}  // namespace compute
