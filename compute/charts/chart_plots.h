// The plot dialog ("Potential Energy Plot") and what it tells its chart: a
// one-coordinate series (a 1-D potential scan, reaction energies, rate or
// equilibrium constants over temperature) or a two-coordinate grid (a 2-D
// potential scan).
#pragma once

#include <cstdint>
#include <vector>

#include "compute/charts/chart_host.h"
#include "compute/compute_namespace.h"

namespace compute {

namespace charts {

inline constexpr int kPotentialPlotDialog = 133;
inline constexpr int kPlotPicture = 4200;  // the chart's drawing area

enum class PlotKind { Scan, Reaction, Equilibrium };

struct OneCoordinateSeries {
  double start = 0, end = 0, step = 1;
  std::vector<double> values;
  double outlierMargin = 300;  // kcal/mol above the minimum
};

struct TwoCoordinateGrid {
  double start1 = 0, end1 = 0, step1 = 1;
  double start2 = 0, end2 = 0, step2 = 1;
  std::vector<std::vector<double>> values;  // [point of the first][point of the second]
  double outlierMargin = 300;
};

struct PlotPreferences {
  bool outliersEliminated = false;
  int32_t interpolationPoints = 0;  // 0..10
};
// "PlotOutliersEliminated" and "PlotInterpPoints" of the preferences (0 when
// absent; interpolation outside 0..10 counts as 0).
PlotPreferences ReadPlotPreferences();

// The number of points from start to end by step, to the nearest integer.
int32_t PointCount(double start, double end, double step);

// The calls of a one-coordinate chart. `constants`: rate or equilibrium
// constants rather than energies (no outlier marks).
void FillOneCoordinateChart(ChartControl& chart, PlotKind kind, const OneCoordinateSeries& series, bool constants,
                            const PlotPreferences& preferences);
// The calls of a two-coordinate chart; `quantum` for semi-empirical, ab
// initio and density-functional energies. False, with nothing sent, when the
// two coordinates have different numbers of points or the values do not
// cover them.
bool FillTwoCoordinateChart(ChartControl& chart, const TwoCoordinateGrid& grid, bool quantum,
                            const PlotPreferences& preferences);

// Run the plot dialog modally on the main window. The two-coordinate form
// refuses an unequal grid with a message and shows nothing.
void ShowOneCoordinatePlot(PlotKind kind, const OneCoordinateSeries& series, bool constants = false);
void ShowTwoCoordinatePlot(const TwoCoordinateGrid& grid, bool quantum);

// The chart of the plot dialog last opened (for the checks of a run).
const ChartHost& LastPlotChart();

// Registers the dialog template.
void RegisterChartDialogs();

}  // namespace charts

}  // namespace compute
