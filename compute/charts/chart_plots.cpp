/*
 * Translates energy series and grids into the numbered calls of a chart control, and shows the
 * result in a modal dialog. A show function clears the one shared chart host, fills it under the
 * user's plot preferences and runs the dialog, whose paint handler renders the host's model.
 * Styling and counts go out first, then the data point by point, then the draw call that completes
 * the chart. Failed points are sent without a value, so they appear as gaps. The host outlives the
 * dialog, so the last chart can still be read afterwards.
 */
#include "compute/charts/chart_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/window_paint.h"
#include "platform/registry/registry.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "platform/text/format_text.h"

namespace compute {

namespace charts {
namespace {

namespace win = platform::win;
namespace gdi = platform::gdi;

constexpr const char* kPreferencesKey = "SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences";

struct PlotState {
  ChartHost last;
};
PlotState& ChartPlotsState() {
  static PlotState s;
  return s;
}

// Takes a DWORD if there is one, else the leading decimal number of a text value, so "7 points"
// reads as 7. Anything else gives 0.
int32_t ReadPreference(const platform::RegistryKey& key, const char* name) {
  uint32_t number = 0;
  if (key.QueryDword(name, &number)) return static_cast<int32_t>(number);
  std::string text;
  if (key.QueryString(name, &text)) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str()) return static_cast<int32_t>(v);
  }
  return 0;
}

// Selects an item, then sets its state, so the order matters. Member 101 is also the host's point
// index, which is left at the last item; the data loops set their own index before sending data.
void Switch(ChartControl& c, int item, bool on) {
  c.Invoke(101, ChartArg::I2(item));
  c.Invoke(106, ChartArg::I4(on ? 1 : 0));
}

}  // namespace

PlotPreferences ReadPlotPreferences() {
  PlotPreferences p;
  const platform::RegistryKey key = platform::RegistryKey::Open(platform::RegistryRoot::CurrentUser, kPreferencesKey);
  if (!key.IsOpen()) return p;
  p.outliersEliminated = ReadPreference(key, "PlotOutliersEliminated") != 0;
  const int32_t points = ReadPreference(key, "PlotInterpPoints");
  // Out of range falls back to no interpolation instead of the nearest bound: 12 gives 0, not 10.
  p.interpolationPoints = points >= 0 && points <= 10 ? points : 0;
  return p;
}

// Adds one for the starting point and rounds: 0 to 10 by 3 gives floor(3.33 + 1.5) = 4. A step
// leading away from the end gives 1, as do a zero step and non-finite input; the upper bound is
// 100000. A negative step works when the end lies below the start.
int32_t PointCount(double start, double end, double step) {
  if (!(step != 0) || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step)) return 1;
  const double n = std::floor((end - start) / step + 1 + 0.5);
  return n < 1 ? 1 : n > 100000 ? 100000 : static_cast<int32_t>(n);
}

void FillOneCoordinateChart(ChartControl& c, PlotKind kind, const OneCoordinateSeries& series, bool constants,
                            const PlotPreferences& preferences) {
  // A series never plots more points than it holds values.
  const int32_t n = std::min<int32_t>(PointCount(series.start, series.end, series.step),
                                      static_cast<int32_t>(series.values.size()));
  const char* title = "1D Potential";
  const char* axis = "kcal/mol";
  if (kind == PlotKind::Reaction) {
    title = constants ? "Rate Constants" : "Reaction Energies";
    axis = constants ? "log k" : "kcal/mol";
  } else if (kind == PlotKind::Equilibrium) {
    title = constants ? "Equilibrium Constants" : "Equilibrium Energies";
    axis = constants ? "log K" : "kcal/mol";
  }
  for (auto [item, on] : {std::pair{1, true}, {2, true}, {18, true}, {12, true}, {11, true}, {4, false}, {3, true},
                          {8, false}, {7, true}})
    Switch(c, item, on);
  c.Invoke(88, ChartArg::I2(0));
  c.Invoke(44, ChartArg::I4(6));
  c.Invoke(5, ChartArg::I4(15));
  c.Invoke(43, ChartArg::Text(title));
  c.Invoke(57, ChartArg::Text(axis));
  c.Invoke(58, ChartArg::I4(1));
  c.Invoke(7, ChartArg::I4(3));
  c.Invoke(5, ChartArg::I2(7));
  c.Invoke(7, ChartArg::I4(2));
  c.Invoke(6, ChartArg::I4(2));
  c.Invoke(5, ChartArg::I2(7));
  c.Invoke(42, ChartArg::I4(1));
  c.Invoke(98, ChartArg::I4(kind == PlotKind::Scan ? 1 : 7));
  c.Invoke(100, ChartArg::I4(0));
  c.Invoke(48, ChartArg::I4(0));
  c.Invoke(92, ChartArg::I4(0));
  c.Invoke(64, ChartArg::I4(3));
  c.Invoke(115, ChartArg::I4(1));
  c.Invoke(122, ChartArg::I4(1));
  c.Invoke(2, ChartArg::I4(0));
  c.Invoke(17, ChartArg::I4(10));
  c.Invoke(63, ChartArg::I4(16));
  c.Invoke(66, ChartArg::I4(n));
  // One more for each ten points: 37 points give 4.
  c.Invoke(116, ChartArg::I2(n / 10 + 1));
  c.Invoke(123, ChartArg::I2(n / 10 + 1));
  // An odd count from 5 up gives n - 2, other counts n - 1, with 9 as the ceiling: 7 gives 5, 6
  // gives 5, 12 gives 9.
  c.Invoke(15, ChartArg::I2(std::min(9, (n % 2 == 1 && n >= 5) ? n - 2 : n - 1)));

  // The minimum of the values themselves (a fixed starting guess would stand
  // for every series whose values all lie above it).
  // A value that is not a number (a point that failed) is left out: a gap.
  double minimum = 0;
  bool any = false;
  for (int32_t i = 0; i < n; ++i) {
    const double v = series.values[static_cast<size_t>(i)];
    if (!std::isfinite(v)) continue;
    minimum = any ? std::min(minimum, v) : v;
    any = true;
  }
  // A minimum of -120 with a margin of 300 puts the cap at 180. Without a finite value the minimum
  // stays 0.
  const double cap = minimum + series.outlierMargin;
  // The cap is set, and outliers are marked below, while the preference is off; when it is on,
  // values go out with neither.
  if (!preferences.outliersEliminated) {
    c.Invoke(148, ChartArg::I4(1));
    c.Invoke(146, ChartArg::R4(cap));
    c.Invoke(150, ChartArg::R4(-cap));
    c.Invoke(147, ChartArg::I2(2));
  }
  for (int32_t i = 1; i <= n; ++i) {
    const double value = series.values[static_cast<size_t>(i - 1)];
    c.Invoke(101, ChartArg::I2(i));
    // Computed from the start each time, so rounding errors do not add up along the series. It is
    // sent even for a failed point, which gives the host an entry without a value and so breaks
    // the curve there.
    c.Invoke(117, ChartArg::R4(series.start + (i - 1) * series.step));
    if (!std::isfinite(value)) continue;
    // The value itself still goes out uncut; the renderer draws a marked point at the cap.
    if (!constants && !preferences.outliersEliminated && value > cap) c.Invoke(32, ChartArg::I2(1));
    c.Invoke(41, ChartArg::R4(value));
  }
  c.Invoke(21, ChartArg::I4(2));
}

// All checks come before the first call, so a refused grid leaves the control untouched. The first
// coordinate runs along the columns, the second along the rows.
bool FillTwoCoordinateChart(ChartControl& c, const TwoCoordinateGrid& grid, bool quantum,
                            const PlotPreferences& preferences) {
  const int32_t n1 = PointCount(grid.start1, grid.end1, grid.step1);
  const int32_t n2 = PointCount(grid.start2, grid.end2, grid.step2);
  // An unequal grid is refused rather than cut to its smaller side.
  if (n1 != n2 || static_cast<int32_t>(grid.values.size()) < n1) return false;
  for (int32_t i = 0; i < n1; ++i)
    if (static_cast<int32_t>(grid.values[static_cast<size_t>(i)].size()) < n2) return false;
  // Each grid interval is split into k steps: 2 interpolation points make k = 3, and 5 grid points
  // then give 3 * 4 + 1 = 13 columns.
  const int32_t k = preferences.interpolationPoints + 1;
  const int32_t rows = k * (n2 - 1) + 1;
  const int32_t columns = k * (n1 - 1) + 1;

  for (auto [item, on] : {std::pair{1, true}, {2, true}, {4, quantum}, {18, true}, {9, true}, {10, true}, {12, true},
                          {11, true}})
    Switch(c, item, on);
  c.Invoke(44, ChartArg::I4(20));
  c.Invoke(107, ChartArg::I4(1));
  c.Invoke(42, ChartArg::I2(0));
  c.Invoke(5, ChartArg::I4(15));
  c.Invoke(79, ChartArg::I4(6));
  c.Invoke(58, ChartArg::I4(1));
  c.Invoke(7, ChartArg::I4(3));
  c.Invoke(5, ChartArg::I2(7));
  c.Invoke(7, ChartArg::I4(2));
  c.Invoke(6, ChartArg::I4(2));
  c.Invoke(5, ChartArg::I2(7));
  c.Invoke(43, ChartArg::Text("2D Potential"));
  c.Invoke(57, ChartArg::Text("kcal/mol"));
  c.Invoke(79, ChartArg::I4(6));
  c.Invoke(96, ChartArg::I2(32));
  c.Invoke(95, ChartArg::I2(79));
  c.Invoke(10, ChartArg::I4(1));
  c.Invoke(46, ChartArg::I4(3));
  c.Invoke(115, ChartArg::I4(1));
  c.Invoke(122, ChartArg::I4(1));
  c.Invoke(123, ChartArg::I2(4));
  c.Invoke(128, ChartArg::I4(1));
  c.Invoke(2, ChartArg::I4(0));
  c.Invoke(66, ChartArg::I4(rows));
  c.Invoke(116, ChartArg::I2(n2 / 10 + 1));
  c.Invoke(123, ChartArg::I2(n2 / 10 + 1));
  c.Invoke(67, ChartArg::I2(columns));
  c.Invoke(88, ChartArg::I2(0));

  // Extrema of the values themselves; a point without a value (a failed
  // single point) is a gap and takes no part.
  double minimum = 0, maximum = 0;
  bool any = false;
  for (int32_t i = 0; i < n1; ++i)
    for (int32_t j = 0; j < n2; ++j) {
      const double v = grid.values[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (std::isnan(v)) continue;
      minimum = any ? std::min(minimum, v) : v;
      maximum = any ? std::max(maximum, v) : v;
      any = true;
    }
  const double cap = minimum + grid.outlierMargin;
  // With the cap in force the level labels below run up to it rather than to the largest value.
  if (!preferences.outliersEliminated) maximum = cap;
  // Quantum energies are shown above their minimum; the cap moves with them.
  const double shift = quantum ? std::fabs(minimum) : 0.0;
  // Starts at the grid point below and adds the slope along each axis separately; the diagonal
  // neighbour takes no part. With k = 3, s = 1, t = 2, a base of 10 and neighbours 16 and 13, the
  // result is 10 + 2 + 2 = 14.
  auto value = [&](int32_t column, int32_t row) {
    const int32_t i = std::min(column / k, n1 - 1), s = column - i * k;
    const int32_t j = std::min(row / k, n2 - 1), t = row - j * k;
    const auto& v = grid.values;
    const double base = v[static_cast<size_t>(i)][static_cast<size_t>(j)];
    double out = base;
    // A neighbour is read just when the position lies between points. That keeps i + 1 inside the
    // grid at the last column, where s is 0, and keeps a failed neighbour from spoiling a real
    // point.
    if (s > 0) out += (v[static_cast<size_t>(i + 1)][static_cast<size_t>(j)] - base) * s / k;
    if (t > 0) out += (v[static_cast<size_t>(i)][static_cast<size_t>(j + 1)] - base) * t / k;
    // The argument order matters: std::min returns its first argument when the comparison fails,
    // so a NaN stays NaN and remains a gap instead of becoming the cap.
    if (!preferences.outliersEliminated) out = std::min(out, cap);
    return shift + out;
  };
  const double low2 = std::min(grid.start2, grid.end2);
  for (int32_t r = 1; r <= rows; ++r) {
    c.Invoke(102, ChartArg::I2(r));
    for (int32_t col = 1; col <= columns; ++col) {
      const int32_t c0 = col - 1;
      c.Invoke(101, ChartArg::I2(col));
      // Three of four labels are empty texts, which keep the later ones at their column. With
      // start 0, step 30 and k = 3, the fifth column reads 40.00.
      if (r == 1)
        c.Invoke(56, ChartArg::Text(c0 % 4 == 0 ? platform::FormatText("%.2f", grid.start1 + c0 * grid.step1 / k) : ""));
      // The column counter can walk the second coordinate because equal point counts make rows and
      // columns equal.
      c.Invoke(130, ChartArg::Text(c0 % 4 == 0 ? platform::FormatText("%.2f", low2 + c0 * grid.step2 / k) : ""));
      if (r == 1 && quantum)
        c.Invoke(125, ChartArg::Text(platform::FormatText("%.3f", std::trunc(minimum + (maximum - minimum) * col / columns))));
      // A gap (a failed point, or an interpolation next to one) sends no value.
      const double v = value(c0, r - 1);
      if (!std::isnan(v)) c.Invoke(41, ChartArg::R8(v));
    }
  }
  c.Invoke(21, ChartArg::I4(2));
  return true;
}

namespace {

// The picture of the chart in its control.
void PaintChart(win::WindowHandle dialog) {
  const win::WindowHandle control = win::GetDlgItem(dialog, kPlotPicture);
  gdi::PaintStruct paint;
  if (control == 0 || gdi::BeginPaint(control, &paint) == nullptr) return;
  const win::Rect r = win::GetClientRect(control);
  const int width = r.right - r.left, height = r.bottom - r.top;
  std::vector<uint32_t> pixels;
  // EndPaint must follow a successful BeginPaint, so a failed rendering skips just the copying.
  if (RenderChart(ChartPlotsState().last.Model(), width, height, &pixels)) {
    gdi::BitmapInfoHeader info{};
    info.size = sizeof info;
    info.width = width;
    info.height = -height;  // top-down rows
    info.planes = 1;
    info.bitCount = 32;
    gdi::StretchDIBits(*paint.dc, 0, 0, width, height, 0, 0, width, height, pixels.data(), &info,
                       gdi::DIB_RGB_COLORS, gdi::SRCCOPY);
  }
  gdi::EndPaint(control, &paint);
}

// OK opens the property pages and leaves the dialog running; Cancel is what ends it.
intptr_t PlotDialogProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  switch (message) {
    case win::WM_INITDIALOG: PlaceWindow(dialog, false, true, kPotentialPlotDialog); return 1;
    case win::WM_PAINT: PaintChart(dialog); return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(w & 0xFFFF);
      if (id == win::IDOK) {
        ChartPlotsState().last.ShowPropertyPages();
        return 1;
      }
      if (id == win::IDCANCEL) {
        PlaceWindow(dialog, false, false, kPotentialPlotDialog);
        win::EndDialog(dialog, win::IDCANCEL);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

void ShowOneCoordinatePlot(PlotKind kind, const OneCoordinateSeries& series, bool constants) {
  // The host appends calls and labels, so without this the previous chart would mix into the new
  // one.
  ChartPlotsState().last.Clear();
  FillOneCoordinateChart(ChartPlotsState().last, kind, series, constants, ReadPlotPreferences());
  RunModalDialog(kPotentialPlotDialog, PlotDialogProc, 0);
}

void ShowTwoCoordinatePlot(const TwoCoordinateGrid& grid, bool quantum) {
  ChartPlotsState().last.Clear();
  // Values that do not cover the grid are refused with the same error, so the two counts it
  // reports can be equal. The shared chart has been cleared by then and stays empty.
  if (!FillTwoCoordinateChart(ChartPlotsState().last, grid, quantum, ReadPlotPreferences()))
    RaiseError(kErrUnequalPlotGrid, PointCount(grid.start1, grid.end1, grid.step1),
               PointCount(grid.start2, grid.end2, grid.step2));
  RunModalDialog(kPotentialPlotDialog, PlotDialogProc, 0);
}

// Refers to the shared host, so its content changes with the next plot shown.
const ChartHost& LastPlotChart() { return ChartPlotsState().last; }

void RegisterChartDialogs() {
  win::DialogTemplate t{kPotentialPlotDialog, "Potential Energy Plot", {}};
  t.controls.push_back(win::SizedTemplateControl(kPlotPicture, win::ControlKind::Picture, "", 0, 0, 480, 320));
  t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "Properties", 1, 0));
  win::RegisterDialogTemplate(t);
}

}  // namespace charts

}  // namespace compute
