/*
 * Runs the dialog that chooses which quantities are averaged or graphed, and the modeless results
 * window that plots the graphed ones as a run or playback goes on. The dialog hands its lists to
 * BuildAverages on OK. PrepareResultsWindow opens or reuses the results window and resets the
 * graph, then each AddResultsSample passes the current values to Graphing, which keeps at most one
 * point per pixel column and scales each series by itself. One WindowState holds the handles, the
 * graph and the onset. A series takes its slot, and so its label and colour, from its order among
 * the graphed entries.
 */
#include "compute/runs/averages_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "command/change_delivery.h"
#include "command/settings_record.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/compute_state.h"
#include "compute/runs/averages.h"
#include "compute/runs/compute_runs.h"
#include "core/error_frames.h"
#include "core/named_selections.h"
#include "core/node_records.h"
#include "lexory/ids.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"

namespace compute {

namespace {

namespace win = platform::win;
namespace gdi = platform::gdi;
using win::ControlKind;

constexpr int kGraphWidth = 400;
constexpr int kGraphHeight = 160;
constexpr int kGraphBorder = 2;

// The handles can outlive their windows, so users of `window` also ask IsWindow. The graph sits
// here rather than in the dialog and stays readable through ResultsGraph after the window closes.
struct WindowState {
  win::WindowHandle window = 0;
  win::WindowHandle graphWindow = 0;  // the "Graphing" window over the picture
  Graphing graph;
  int32_t onset = 3;
  bool classRegistered = false;
};
WindowState& W() {
  static WindowState s;
  return s;
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

std::string Format(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.7g", v);
  return text;
}

std::string Cut(std::string text) {
  if (text.size() > static_cast<size_t>(kMaxAverageName)) text.resize(static_cast<size_t>(kMaxAverageName));
  return text;
}

const char* AveragesCaption(int32_t type) {
  return type == 7 ? "Langevin Dynamics Averages" : type == 8 ? "Monte Carlo Averages" : "Molecular Dynamics Averages";
}

// ---- Dialog 45 ----------------------------------------------------------------------------------

void AddItem(win::WindowHandle dialog, int list, const std::string& text) {
  if (win::ListAddItem(dialog, list, text) < 0) RaiseError(kErrResources);
}

// Moves the selected item of `from` to the end of `to`.
void MoveSelectedQuantity(win::WindowHandle dialog, int from, int to) {
  const int index = win::ListGetSelection(dialog, from);
  if (index < 0) return;
  // The text is read before the item is deleted, since the index then no longer refers to it.
  const std::string text = win::ListGetItemText(dialog, from, index);
  win::ListDeleteItem(dialog, from, index);
  AddItem(dialog, to, text);
  win::ListSetSelection(dialog, to, win::ListGetCount(dialog, to) - 1);
}

void FillAverages(win::WindowHandle dialog, int32_t type) {
  for (int32_t i = 1; i <= CountNamedSelections(); ++i) {
    const NamedSelection* s = GetNamedSelectionByIndex(i);
    if (s == nullptr || s->count < 2 || s->count > 4) continue;
    const std::string name = s->name;
    AddItem(dialog, kAvgAvailable, Cut("  " + name));
    AddItem(dialog, kAvgAvailable, Cut("D " + name));
  }
  // Text 256 + 4, the acceptance ratio, is offered for Monte Carlo (type 8) only; the other types
  // stop at text 259.
  for (int k = 0; k < (type == 8 ? 5 : 4); ++k) {
    const std::string name = LoadResourceText(kFirstStepResultText + k);
    AddItem(dialog, kAvgAvailable, Cut("  " + name));
    AddItem(dialog, kAvgAvailable, Cut("D " + name));
  }
  // The current entries move to their lists.
  PruneAverages(type);
  for (const AverageEntry& e : Averages().list) {
    const int count = win::ListGetCount(dialog, kAvgAvailable);
    for (int i = 0; i < count; ++i) {
      if (win::ListGetItemText(dialog, kAvgAvailable, i).rfind(Cut(e.name), 0) != 0) continue;
      win::ListDeleteItem(dialog, kAvgAvailable, i);
      AddItem(dialog, e.graphed ? kAvgGraphed : kAvgAverageOnly, Cut(e.name));
      // Deleting an item shifts those after it and makes `count` stale, so the search has to end
      // here.
      break;
    }
  }
}

void ShowPrevious(win::WindowHandle dialog, int list) {
  const int index = win::ListGetSelection(dialog, list);
  // "na" stays when nothing is chosen, when the quantity has just been moved in and is not in the
  // stored list yet, or when its entry has no valid value.
  std::string shown = "na";
  if (index >= 0) {
    const std::string name = win::ListGetItemText(dialog, list, index);
    for (AverageEntry& e : Averages().list)
      if (e.name == name && e.valid) shown = Format(ComputeAverageValue(e, true, true, Compute().results));
  }
  win::SetDlgItemText(dialog, kAvgPrevious, shown);
}

bool ConfirmAverages(win::WindowHandle dialog) {
  unsigned long period = 0;
  // The period is checked before anything is stored, so a refused number leaves the list and the
  // frequency as they were and the dialog open.
  if (!GetDialogItemULong(dialog, &period, kAvgPeriod, 1, 65535)) return false;
  std::vector<std::pair<std::string, bool>> chosen;
  // Average-only entries are stored before the graphed ones. Within the graphed list the order on
  // screen becomes the slot order of the graph.
  for (auto [list, graphed] : {std::pair{kAvgAverageOnly, false}, {kAvgGraphed, true}})
    for (int i = 0; i < win::ListGetCount(dialog, list); ++i)
      chosen.emplace_back(win::ListGetItemText(dialog, list, i), graphed);
  BuildAverages(chosen);
  if (Averages().frequency != static_cast<int32_t>(period)) {
    Averages().frequency = static_cast<int32_t>(period);
    NotifyStateVariableChanged(kItemDynamicsAveragesFrequency);
  }
  return true;
}

intptr_t AveragesProc(int32_t type, win::WindowHandle dialog, uint32_t message, win::WParam w) {
  if (message == win::WM_INITDIALOG) {
    PlaceWindow(dialog, false, true, kAveragesDialog);
    win::SetWindowText(dialog, AveragesCaption(type));
    FillAverages(dialog, type);
    win::SetDlgItemInt(dialog, kAvgPeriod, Averages().frequency);
    LimitDialogItemText(dialog, kAvgPeriod, 5);
    win::SetDlgItemText(dialog, kAvgPrevious, "na");
    FocusDialogItem(dialog, kAvgAdd);
    return 0;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  const uint32_t code = win::HighWord(w);
  switch (id) {
    case kAvgAvailable:
      if (code == win::LBN_DBLCLK) win::ClickDialogItem(dialog, win::IDOK);
      return 1;
    case kAvgAverageOnly:
    case kAvgGraphed:
      if (code == win::LBN_SELCHANGE) ShowPrevious(dialog, id);
      return 1;
    case kAvgAdd: MoveSelectedQuantity(dialog, kAvgAvailable, kAvgAverageOnly); return 1;
    case kAvgRemove: MoveSelectedQuantity(dialog, kAvgAverageOnly, kAvgAvailable); return 1;
    case kAvgAddGraph:
      // Without a selection nothing would move, so this comes before the limit test and no warning
      // is shown for an idle click.
      if (win::ListGetSelection(dialog, kAvgAverageOnly) < 0) return 1;
      // With three quantities graphed, 3 + 1 passes; with four, 4 + 1 reaches 5 and the move is
      // refused.
      if (win::ListGetCount(dialog, kAvgGraphed) + 1 >= 5) {
        ShowWarning(kWarnTooManyGraphed, Graphing::kSlots);
        FocusDialogItem(dialog, kAvgAverageOnly);
        return 1;
      }
      MoveSelectedQuantity(dialog, kAvgAverageOnly, kAvgGraphed);
      return 1;
    case kAvgRemoveGraph: MoveSelectedQuantity(dialog, kAvgGraphed, kAvgAverageOnly); return 1;
    case win::IDOK:
      if (!ConfirmAverages(dialog)) return 1;
      PlaceWindow(dialog, false, false, kAveragesDialog);
      win::EndDialog(dialog, win::IDOK);
      return 1;
    case win::IDCANCEL:
      PlaceWindow(dialog, false, false, kAveragesDialog);
      win::EndDialog(dialog, win::IDCANCEL);
      return 1;
    default: return 0;
  }
}

// ---- Dialog 101 ---------------------------------------------------------------------------------

std::vector<AverageEntry*> GraphedEntries() {
  std::vector<AverageEntry*> graphed;
  for (AverageEntry& e : Averages().list)
    if (e.graphed && graphed.size() < static_cast<size_t>(Graphing::kSlots)) graphed.push_back(&e);
  return graphed;
}

void ShowScale(win::WindowHandle dialog) {
  const std::vector<Graphing::Series>& series = W().graph.series();
  for (size_t k = 0; k < series.size(); ++k) {
    // A half range of 0 means not scaled yet or all values equal; its labels are left as they are.
    // Otherwise a centre of 4 and a half range of 2 show 6 above and 2 below.
    if (series[k].halfRange == 0) continue;
    win::SetDlgItemText(dialog, kResultsUpperFirst + static_cast<int>(k), Format(series[k].centre + series[k].halfRange));
    win::SetDlgItemText(dialog, kResultsLowerFirst + static_cast<int>(k), Format(series[k].centre - series[k].halfRange));
  }
}

void PaintGraph(win::WindowHandle window) {
  gdi::PaintStruct paint;
  if (window == 0 || gdi::BeginPaint(window, &paint) == nullptr) return;
  W().graph.Paint(*paint.dc, gdi::Rgb(255, 255, 255));
  gdi::EndPaint(window, &paint);
}

// The "Graphing" window: the averages against time.
win::LResult GraphingProc(win::WindowHandle window, uint32_t message, win::WParam w, win::LParam l) {
  // Only the current graph window is painted from the shared graph. CloseResultsWindow clears
  // graphWindow first, so a paint message arriving during the teardown goes to the default
  // handler.
  if (message == win::WM_PAINT && window == W().graphWindow) {
    PaintGraph(window);
    return 0;
  }
  return win::DefWindowProc(window, message, w, l);
}

// The graph window over the dialog's picture area, filling it.
win::WindowHandle CreateGraphingWindow(win::WindowHandle dialog) {
  if (!W().classRegistered) RaiseError(kErrResources);
  const win::WindowHandle window = win::CreateWindowOverItem(dialog, kResultsGraph, kGraphingClass, GraphingProc);
  if (window == 0) RaiseError(kErrResources);
  return window;
}

void InvalidateGraph() {
  if (W().graphWindow != 0) win::InvalidateWindow(W().graphWindow);
}

// The reset of a run or playback: the step width, the labels and the graph.
void ResetResults(win::WindowHandle dialog, int32_t type, bool playback,
                  const protocol::wire::MechanicsRunRecord& run) {
  const SnapshotState& st = ComputeRuns().snapshots;
  // The width of one playback frame in the units of the labels. With 10 steps per frame and a time
  // step of 0.001, frame 5 is labelled 0.05; Monte Carlo counts steps, so there it is 50.
  double width = run.timeStep;
  if (type == 8) width = playback ? st.header.stepsPerFrame : 1;
  else if (playback) width = st.header.stepsPerFrame * st.run.timeStep;
  if (playback) {
    win::SetDlgItemText(dialog, kResultsStart, Format(width * st.playbackStart));
    win::SetDlgItemText(dialog, kResultsEnd, Format(width * st.playbackEnd));
  } else {
    // A run goes from its start to the end of its heating, run and cooling
    // (in ps; Monte Carlo in steps), not over a playback's frames.
    const double total = run.heatTime + run.runTime + run.coolTime;
    // Rounded because the quotient of two decimal fractions can fall just below a whole number of
    // steps. A total of 1 with a step of 0.001 gives 1000.
    const double steps = run.timeStep > 0 ? static_cast<double>(std::llround(total / run.timeStep)) : 0;
    win::SetDlgItemText(dialog, kResultsStart, Format(0));
    win::SetDlgItemText(dialog, kResultsEnd, Format(type == 8 ? steps : total));
  }
  // There is nothing to rescale yet; AddResultsSample enables the button at its first sample.
  win::EnableDlgItem(dialog, kResultsRescale, false);
  const std::vector<AverageEntry*> graphed = GraphedEntries();
  // Goes through all slots, not just those in use, so the names and figures of an earlier run with
  // more series are wiped.
  for (int k = 0; k < Graphing::kSlots; ++k) {
    win::SetDlgItemText(dialog, kResultsNameFirst + k, k < static_cast<int>(graphed.size()) ? graphed[k]->name : "");
    win::SetDlgItemText(dialog, kResultsUpperFirst + k, "");
    win::SetDlgItemText(dialog, kResultsLowerFirst + k, "");
  }
  // Samples expected: the frames of a playback, or the steps of a run, over
  // the averaging period.
  const int32_t period = std::max(1, playback ? st.run.dataFrequency : run.dataFrequency);
  double expected = 0;
  if (playback) {
    // Both end frames count, hence the 1: frames 0 to 20 at a period of 5 give 5 samples.
    expected = static_cast<double>(st.playbackEnd - st.playbackStart) / period + 1;
  } else if (run.timeStep > 0) {
    const double steps = std::llround((run.heatTime + run.runTime + run.coolTime) / run.timeStep);
    // 1000 steps with a data period of 1 and an averaging frequency of 10 give 100 expected
    // samples. A playback leaves the frequency out, because AccumulateAverages ignores it there.
    expected = steps / period / std::max(1, Averages().frequency);
  }
  W().graph.SetOnset(W().onset);
  W().graph.Reset(static_cast<int>(graphed.size()), expected);
  InvalidateGraph();
}

intptr_t ResultsProc(int32_t type, win::WindowHandle dialog, uint32_t message, win::WParam w) {
  switch (message) {
    case win::WM_INITDIALOG: {
      PlaceWindow(dialog, false, true, kResultsWindow);
      win::SetWindowText(dialog, type == 7   ? "Langevin Dynamics Results"
                                 : type == 8 ? "Monte Carlo Results"
                                             : "Molecular Dynamics Results");
      const win::Rect r = win::GetClientRect(win::GetDlgItem(dialog, kResultsGraph));
      // The graph takes the real size of the picture area, not the template's figures, and at
      // least one pixel each way. It is created before the window that paints it.
      W().graph.Create(std::max(1, r.right - r.left), std::max(1, r.bottom - r.top), kGraphBorder);
      W().graphWindow = CreateGraphingWindow(dialog);
      FocusDialogItem(dialog, win::IDOK);
      return 0;
    }
    case win::WM_ACTIVATE:
      // A nonzero low word means the window is being activated; on deactivation nothing is done.
      if (win::LowWord(w) != 0) {
        win::SetWindowText(dialog, AveragesCaption(type));
        SetActiveDialogWindow(dialog);
      }
      return 0;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      if (id == kResultsRescale) {
        // ShowScale reads the centres and half ranges that Rescale computes, so it has to follow
        // it.
        W().graph.Rescale();
        ShowScale(dialog);
        InvalidateGraph();
        return 1;
      }
      if (id == win::IDOK || id == win::IDCANCEL) {
        CloseResultsWindow();
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

void RegisterAveragesTemplates() {
  {
    win::DialogTemplate t{kAveragesDialog, "Molecular Dynamics Averages", {}};
    t.controls.push_back(win::TemplateControl(0, ControlKind::StaticText, "&Selection:", 0, 0));
    t.controls.push_back(win::TemplateControl(0, ControlKind::StaticText, "A&verage only:", 0, 2));
    t.controls.push_back(win::TemplateControl(0, ControlKind::StaticText, "Avg. && &graph:", 0, 4));
    t.controls.push_back(win::SizedTemplateControl(kAvgAvailable, ControlKind::ListBox, "", 1, 0, 160, 160));
    t.controls.push_back(win::SizedTemplateControl(kAvgAverageOnly, ControlKind::ListBox, "", 1, 2, 160, 160));
    t.controls.push_back(win::SizedTemplateControl(kAvgGraphed, ControlKind::ListBox, "", 1, 4, 160, 160));
    t.controls.push_back(win::TemplateControl(kAvgAdd, ControlKind::Button, "&Add ->", 2, 1));
    t.controls.push_back(win::TemplateControl(kAvgRemove, ControlKind::Button, "<- De&l", 3, 1));
    t.controls.push_back(win::TemplateControl(kAvgAddGraph, ControlKind::Button, "A&dd ->", 2, 3));
    t.controls.push_back(win::TemplateControl(kAvgRemoveGraph, ControlKind::Button, "<- D&el", 3, 3));
    win::AddLabelledField(&t.controls, kAvgPrevious, ControlKind::StaticText, "Previous value:", 4, 0);
    win::AddLabelledField(&t.controls, kAvgPeriod, ControlKind::Edit, "Averaging &period:", 5, 0);
    t.controls.push_back(win::TemplateControl(win::IDOK, ControlKind::DefaultButton, "OK", 6, 0));
    t.controls.push_back(win::TemplateControl(win::IDCANCEL, ControlKind::Button, "Cancel", 6, 1));
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kResultsWindow, "Molecular Dynamics Results", {}};
    t.controls.push_back(
        win::SizedTemplateControl(kResultsGraph, ControlKind::Picture, "", 0, 0, kGraphWidth, kGraphHeight));
    // Applies to the picture just added, so no other control may be pushed in between.
    t.controls.back().columnSpan = 6;
    // One row per slot: its name, upper and lower figure. ResetResults and ShowScale find them by
    // adding the slot to the first id, so the ids of each column must be consecutive.
    for (int k = 0; k < Graphing::kSlots; ++k) {
      t.controls.push_back(win::TemplateControl(kResultsNameFirst + k, ControlKind::StaticText, "", 1 + k, 0));
      t.controls.push_back(win::TemplateControl(kResultsUpperFirst + k, ControlKind::StaticText, "", 1 + k, 1));
      t.controls.push_back(win::TemplateControl(kResultsLowerFirst + k, ControlKind::StaticText, "", 1 + k, 2));
    }
    win::AddLabelledField(&t.controls, kResultsStart, ControlKind::StaticText, "Start:", 5, 0);
    win::AddLabelledField(&t.controls, kResultsEnd, ControlKind::StaticText, "End:", 5, 2);
    t.controls.push_back(win::TemplateControl(win::IDOK, ControlKind::DefaultButton, "&Done", 6, 0));
    t.controls.push_back(win::TemplateControl(kResultsRescale, ControlKind::Button, "&Rescale", 6, 1));
    win::RegisterDialogTemplate(t);
  }
}

}  // namespace

// ---- The graph ----------------------------------------------------------------------------------

uint32_t Graphing::Colour(int slot) {
  static const uint32_t colours[kSlots] = {gdi::Rgb(255, 0, 0), gdi::Rgb(0, 127, 0), gdi::Rgb(0, 0, 255),
                                           gdi::Rgb(0, 0, 0)};
  return colours[std::clamp(slot, 0, kSlots - 1)];
}

// halfPlot_ is half the height inside the borders: 160 high with a border of 2 gives 78. Only the
// size and the counters are set here; Reset must follow to allocate the series for this width.
void Graphing::Create(int width, int height, int border) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  border_ = std::max(0, border);
  halfPlot_ = std::max(0, height_ - 2 * border_) / 2;
  lastX_ = previousX_ = -1;
  pointCount_ = sampleCount_ = 0;
}

void Graphing::Reset(int series, double expectedSamples) {
  series_.assign(static_cast<size_t>(std::clamp(series, 0, kSlots)), Series{});
  // One value per column from 0 to width_, hence the extra element that AddSample's limit relies
  // on.
  for (Series& s : series_) s.values.assign(static_cast<size_t>(width_) + 1, 0.0);
  // Without expected samples (a run of no step, say) a sample takes a column.
  samplesPerPixel_ = expectedSamples > 0 && std::isfinite(expectedSamples) ? expectedSamples / width_ : 1.0;
  lastX_ = previousX_ = -1;
  pointCount_ = sampleCount_ = 0;
}

void Graphing::Scale(int slot, int count) {
  Series& s = series_[static_cast<size_t>(slot)];
  // With no points minmax_element would return the end of the range, which must not be read.
  if (count <= 0) return;
  const auto [low, high] = std::minmax_element(s.values.begin(), s.values.begin() + count);
  s.centre = (*low + *high) / 2;
  s.halfRange = std::fabs(*high - *low) / 2;
}

bool Graphing::AddSample(const std::vector<double>& values, int* fromColumn, int* toColumn) {
  // At 2 samples per column, samples 0 to 3 fall on columns 0, 1, 1 and 2, so sample 2 is left out
  // of the graph. At 0.25 they fall on 0, 4, 8 and 12.
  const int x = Round(sampleCount_ / samplesPerPixel_);
  ++sampleCount_;
  if (x == lastX_) return false;
  // The values arrays hold a point per column: samples beyond the expected
  // ones still count in the averages but are not drawn.
  if (pointCount_ > width_) return false;
  for (size_t k = 0; k < series_.size(); ++k)
    series_[k].values[static_cast<size_t>(pointCount_)] = k < values.size() ? values[k] : 0.0;
  // The first scaling waits until there are enough points to show a range. The new point is stored
  // but not yet counted, hence the + 1: an onset of 3 scales over four points.
  if (pointCount_ == onset_)
    for (size_t k = 0; k < series_.size(); ++k) Scale(static_cast<int>(k), pointCount_ + 1);
  bool repaint = false;
  // At the onset the whole curve appears at once, so the range starts at column 0; later it starts
  // at the column before the last one. The outputs are set only when the result is true.
  if (pointCount_ >= onset_) {
    *fromColumn = pointCount_ == onset_ ? 0 : std::max(0, previousX_);
    *toColumn = std::max(lastX_ + 1, x);
    repaint = true;
  }
  ++pointCount_;
  // previousX_ must take the old lastX_ before it is overwritten.
  previousX_ = lastX_;
  lastX_ = x;
  return repaint;
}

void Graphing::Rescale() {
  for (size_t k = 0; k < series_.size(); ++k) Scale(static_cast<int>(k), pointCount_);
}

// Maps the top of the range to the border and the bottom to the far end: with halfPlot_ 78 and
// border_ 2, the upper limit lands on 2, the centre on 80 and the lower limit on 158. The caller
// must leave out a half range of 0, which would divide by zero.
int Graphing::Y(int slot, double value) const {
  const Series& s = series_[static_cast<size_t>(slot)];
  return Round((1 - (value - s.centre) / s.halfRange) * halfPlot_) + border_;
}

void Graphing::Paint(gdi::Dc& dc, uint32_t background) const {
  gdi::BrushHandle brush = gdi::CreateSolidBrush(background);
  gdi::FillRect(dc, gdi::Rect{0, 0, width_, height_}, brush);
  // The background is filled before this return, so a reset graph shows as blank instead of
  // keeping the old curves.
  if (pointCount_ <= 0) return;
  // Points are numbered by column used, not by sample. At one or more samples per column point j
  // lies at x = j; at 0.25 the points spread out and point 3 lies at x = 12.
  const double s = std::min(samplesPerPixel_, 1.0);
  for (size_t k = 0; k < series_.size(); ++k) {
    // Skips a flat series, and before the onset every series, since Reset leaves the half ranges
    // at 0.
    if (series_[k].halfRange == 0) continue;
    std::vector<gdi::Point> points;
    for (int j = 0; j < pointCount_; ++j)
      points.push_back({Round(j / s), Y(static_cast<int>(k), series_[k].values[static_cast<size_t>(j)])});
    gdi::PenHandle pen = gdi::CreatePen(gdi::PS_SOLID, 1, Colour(static_cast<int>(k)));
    gdi::GdiHandle old = gdi::SelectObject(dc, pen);
    // A line needs two points, so a single one is doubled.
    if (points.size() == 1) points.push_back(points.front());
    gdi::Polyline(dc, points.data(), static_cast<int>(points.size()));
    // The old pen goes back before `pen` leaves its scope, so the device context does not keep one
    // that is about to go.
    gdi::SelectObject(dc, old);
  }
}

// ---- The windows --------------------------------------------------------------------------------

bool RunAveragesDialog(int32_t calculationType) {
  // True only for OK, and by then ConfirmAverages has stored the choice; any other ending gives
  // false.
  return RunModalDialog(kAveragesDialog,
                        [calculationType](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
                          return AveragesProc(calculationType, dialog, message, w);
                        },
                        0) == win::IDOK;
}

void PrepareResultsWindow(int32_t calculationType, bool playback, const protocol::wire::MechanicsRunRecord& run) {
  WindowState& s = W();
  if (win::FindDialogTemplate(kResultsWindow) == nullptr) return;
  if (GraphedEntries().empty()) {
    CloseResultsWindow();
    return;
  }
  // An open window is kept and only reset, so it stays where the user put it. A handle whose
  // window has gone is replaced by a new window.
  if (s.window == 0 || !win::IsWindow(s.window)) {
    s.window = CreateModelessDialog(kResultsWindow,
                                    [calculationType](win::WindowHandle dialog, uint32_t message, win::WParam w,
                                                      win::LParam) {
                                      return ResultsProc(calculationType, dialog, message, w);
                                    },
                                    0);
    if (s.window == 0) return;
  }
  ResetResults(s.window, calculationType, playback, run);
}

void AddResultsSample() {
  WindowState& s = W();
  if (s.window == 0 || !win::IsWindow(s.window)) return;
  std::vector<double> values;
  for (AverageEntry* e : GraphedEntries()) values.push_back(ComputeAverageValue(*e, false, true, Compute().results));
  int from = 0, to = 0;
  // Read before AddSample, which increases the point count.
  const bool onset = s.graph.pointCount() == s.onset;
  // False when the sample shares a column with the last one, lies beyond the last column or comes
  // before the onset; then the picture stays as it is.
  if (s.graph.AddSample(values, &from, &to)) {
    // A value past the range shown: the scale (and its figures) follows the
    // run instead of keeping the first points' range.
    bool outside = false;
    const std::vector<Graphing::Series>& series = s.graph.series();
    // At the onset the scale has just been computed, so the test is skipped. Later, with centre 4
    // and half range 2, a value of 7 is 3 away and rescales all series over the points so far. The
    // small factor keeps rounding from treating a value on the limit as outside.
    for (size_t k = 0; k < series.size() && k < values.size() && !onset; ++k)
      outside = outside || std::fabs(values[k] - series[k].centre) > series[k].halfRange * (1 + 1e-9);
    if (outside) s.graph.Rescale();
    if (onset || outside) ShowScale(s.window);
    InvalidateGraph();
  }
  // Done only while the button is still disabled, so the focus moves once per reset and not at
  // every sample.
  if (!win::IsWindowEnabled(win::GetDlgItem(s.window, kResultsRescale))) {
    win::EnableDlgItem(s.window, kResultsRescale, true);
    FocusDialogItem(s.window, kResultsRescale);
  }
}

bool IsResultsWindowOpen() { return W().window != 0 && win::IsWindow(W().window); }
win::WindowHandle ResultsWindow() { return IsResultsWindowOpen() ? W().window : 0; }

const Graphing& ResultsGraph() { return W().graph; }

void CloseResultsWindow() {
  WindowState& s = W();
  const win::WindowHandle window = s.window;
  // The handles are cleared before the window is destroyed, so messages sent during the teardown,
  // or a second call, find it already closed.
  s.window = 0;
  s.graphWindow = 0;
  if (window == 0 || !win::IsWindow(window)) return;
  PlaceWindow(window, false, false, kResultsWindow);
  ForgetModelessDialog(kResultsWindow);
  win::DestroyWindow(window);
}

int32_t GetDynamicsGraphOnset() { return W().onset; }
// Less than 3 is raised to 3, so the first scaling has at least four points to work from.
void SetDynamicsGraphOnset(int32_t onset) { W().onset = std::max(3, onset); }

namespace {

// "DynamicsGraphOnset" of the settings carries the onset between sessions.
void CollectOnset(SettingsRecord& record) { record.SetInt("DynamicsGraphOnset", W().onset); }
void ApplyOnset(const SettingsRecord& record, bool) {
  // Settings without this entry leave the present onset alone.
  if (record.IsKnown("DynamicsGraphOnset")) SetDynamicsGraphOnset(record.GetInt("DynamicsGraphOnset"));
}

}  // namespace

// Only sets a flag, but CreateGraphingWindow raises an error without it, so it must run before the
// results window is opened.
void RegisterGraphingClass() { W().classRegistered = true; }
bool IsGraphingClassRegistered() { return W().classRegistered; }
win::WindowHandle ResultsGraphWindow() { return IsResultsWindowOpen() ? W().graphWindow : 0; }

void RegisterAveragesWindows() {
  // An open results window is closed before its template is registered again, so none stays open
  // that was built from the earlier one.
  CloseResultsWindow();
  W().onset = 3;
  RegisterAveragesTemplates();
  RegisterGraphingClass();
  // The shell keeps its owners for the life of the process.
  class OnsetOwner : public SettingsOwner {
   public:
    void Collect(SettingsRecord& record) override { CollectOnset(record); }
    void Apply(const SettingsRecord& record, bool fromSnapshot) override { ApplyOnset(record, fromSnapshot); }
  };
  static OnsetOwner owner;
  AddSettingsOwner(&owner);
}

}  // namespace compute
