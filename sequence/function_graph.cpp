#include "sequence/function_graph.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/menus.h"
#include "platform/win/input_state.h"
#include "platform/win/window_system.h"
#include "sequence/data_source_choosers.h"
#include "sequence/docking.h"
#include "sequence/structure_projection.h"
#include "sequence/workspace_services.h"

namespace sequence {

namespace gdi = platform::gdi;
namespace win = platform::win;

namespace {

constexpr gdi::ColorRef kClassColors[kColorClasses] = {
    gdi::Rgb(100, 100, 100), gdi::Rgb(100, 100, 255), gdi::Rgb(100, 255, 100), gdi::Rgb(0, 221, 221),
    gdi::Rgb(255, 50, 50),   gdi::Rgb(204, 50, 153),  gdi::Rgb(255, 255, 0),   gdi::Rgb(255, 255, 255),
    gdi::Rgb(150, 150, 150), gdi::Rgb(92, 64, 51),    gdi::Rgb(255, 127, 0),   gdi::Rgb(192, 217, 217)};
const char* const kClassNames[kColorClasses] = {"black", "blue",  "green", "cyan",  "red",   "violet",
                                                "yellow", "white", "user1", "user2", "user3", "user4"};
constexpr gdi::ColorRef kBackground = gdi::Rgb(200, 200, 200);

struct GraphWindows {
  std::map<win::WindowHandle, std::unique_ptr<FunctionGraph>> graphs;
  win::WindowHandle current = 0;
};

GraphWindows& Windows() {
  static GraphWindows windows;
  return windows;
}

void Fill(gdi::Dc& dc, int left, int top, int right, int bottom, gdi::ColorRef color) {
  gdi::BrushHandle brush = gdi::CreateSolidBrush(color);
  gdi::FillRect(dc, gdi::Rect{left, top, right, bottom}, brush);
}

void BlackPolygon(gdi::Dc& dc, const std::vector<gdi::Point>& points) {
  gdi::BrushHandle brush = gdi::CreateSolidBrush(gdi::Rgb(0, 0, 0));
  gdi::GdiHandle oldBrush = gdi::SelectObject(dc, brush);
  gdi::GdiHandle oldPen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
  gdi::Polygon(dc, points.data(), static_cast<int>(points.size()));
  gdi::SelectObject(dc, oldPen);
  gdi::SelectObject(dc, oldBrush);
}

}  // namespace

gdi::ColorRef ClassColor(int colorClass) { return kClassColors[((colorClass % kColorClasses) + kColorClasses) % kColorClasses]; }

const char* ClassColorName(int colorClass) {
  return kClassNames[((colorClass % kColorClasses) + kColorClasses) % kColorClasses];
}

GraphBands GraphBandsFor(int height) { return {height / 4, height / 4 - height / 16, height / 2 - height / 8}; }

std::pair<int, int> OverviewSpan(int start, int count, int columns, int width) {
  if (columns <= 0) return {0, 0};
  int x0 = static_cast<int>(static_cast<double>(width) * start / columns);
  int x1 = static_cast<int>(static_cast<double>(width) * (start + count) / columns) + 1;
  return {x0, x1};
}

// ---- FunctionGraph -------------------------------------------------------------------------------

FunctionGraph::FunctionGraph(win::WindowHandle window) { state_.window = window; }

FunctionGraph::~FunctionGraph() {
  // The graph lets go of its function (and the function of its set).
  if (function_ && IsLiveDataSource(function_)) {
    function_->ForgetListener(reinterpret_cast<const void*>(static_cast<uintptr_t>(state_.window)));
    function_->Release();
  }
}

void FunctionGraph::Create() {
  SetFunction(static_cast<DataSource_SeqFunction*>(CreateDataSource(kSourceDefaultFunction)));
  OnNotify(kCodeDataChanged);
  std::string setName = function_ && function_->Source() ? function_->Source()->GetName() : "";
  win::SetWindowText(state_.window, "Graph: " + setName);
}

void FunctionGraph::SetFunction(DataSource_SeqFunction* function) {
  function_ = function;
  if (function_) function_->ListenWindow(state_.window);
}

void FunctionGraph::Invalidate() const {
  if (win::IsWindow(state_.window)) win::InvalidateWindow(state_.window);
}

void FunctionGraph::OnNotify(int32_t code) {
  if (code == kCodeFinished) return;
  if (code != kCodeColumnPickChanged && code != kCodeDataChanged) return;
  if (code == kCodeDataChanged) {
    state_.selStart = -1;
    state_.selLength = 0;
  }
  RebuildRuns();
  Invalidate();
}

int FunctionGraph::ColumnCount() const { return state_.sourceSet ? state_.sourceSet->ColumnCount() : 0; }

void FunctionGraph::RebuildRuns() {
  state_.runs.clear();
  state_.function = function_;
  state_.sourceSet = function_ ? function_->Source() : nullptr;
  if (state_.sourceSet == nullptr || state_.sourceSet->SequenceCount() == 0) return;
  const std::vector<float>& values = function_->Values();
  if (values.empty()) return;
  state_.minValue = state_.maxValue = values[0];
  int columns = std::min(ColumnCount(), static_cast<int>(values.size()));
  for (int i = 0; i < columns; ++i) {
    float v = values[static_cast<size_t>(i)];
    if (!state_.runs.empty() && state_.runs.back().value == v) {
      state_.runs.back().count += 1;
      continue;
    }
    state_.runs.push_back({i, 1, 0, v});
    if (v < state_.minValue) state_.minValue = v;
    else if (v > state_.maxValue) state_.maxValue = v;
  }
}

float FunctionGraph::Fraction(float value) const {
  float span = state_.maxValue - state_.minValue;
  // All values equal: every bar is full and takes the lowest class.
  if (span <= 0) return 1.0f;
  return (value - state_.minValue) / span;
}

int FunctionGraph::ColorClassOfColumn(int column) const {
  const DataSource_SeqFunction* f = state_.function ? state_.function : function_;
  if (f == nullptr) return 2;
  bool categorical = false;
  const std::vector<float>& values = f->Values(&categorical);
  if (column < 0 || static_cast<size_t>(column) >= values.size()) return 2;
  float v = values[static_cast<size_t>(column)];
  if (categorical) return ((static_cast<int>(v) + 2) % kColorClasses + kColorClasses) % kColorClasses;
  float span = state_.maxValue - state_.minValue;
  int k = span > 0 ? static_cast<int>(12.0f * ((v - state_.minValue) / span)) : 0;
  k = std::clamp(k, 0, 11);
  return (k + 2) % kColorClasses;
}

gdi::ColorRef FunctionGraph::ColumnColor(int column) const {
  bool categorical = false;
  const std::vector<float>& values = function_->Values(&categorical);
  if (categorical || state_.projected) return ClassColor(ColorClassOfColumn(column));
  float v = column >= 0 && static_cast<size_t>(column) < values.size() ? values[static_cast<size_t>(column)] : 0;
  float span = state_.maxValue - state_.minValue;
  int k = span > 0 ? static_cast<int>(255.0f * ((v - state_.minValue) / span)) : 0;
  k = std::clamp(k, 0, 255);
  return gdi::Rgb(255 - k, k, 0);
}

void FunctionGraph::Paint(gdi::Dc& dc, int width, int height) {
  Fill(dc, 0, 0, width, height, kBackground);
  if (function_ == nullptr || state_.sourceSet == nullptr || state_.sourceSet->SequenceCount() == 0) return;
  bool categorical = false;
  const std::vector<float>& values = function_->Values(&categorical);
  state_.categorical = categorical;
  int columns = std::min(ColumnCount(), static_cast<int>(values.size()));
  if (columns == 0) return;
  state_.minValue = *std::min_element(values.begin(), values.begin() + columns);
  state_.maxValue = *std::max_element(values.begin(), values.begin() + columns);
  GraphBands bands = GraphBandsFor(height);
  // The overview: one bar per run.
  for (const ColumnRun& run : state_.runs) {
    auto [x0, x1] = OverviewSpan(run.start, run.count, columns, width);
    int top = categorical ? 0 : static_cast<int>(bands.overviewBottom * (1.0f - Fraction(run.value)));
    Fill(dc, x0, top, x1, bands.overviewBottom, ColumnColor(run.start));
  }
  if (state_.selStart < 0 || state_.selLength <= 0) return;
  auto [x0, x1] = OverviewSpan(state_.selStart, state_.selLength, columns, width);
  if (categorical) Fill(dc, x0, bands.markerTop, x1, bands.overviewBottom, gdi::Rgb(0, 0, 0));
  else BlackPolygon(dc, {{x0, bands.overviewBottom}, {(x0 + x1) / 2, bands.markerTop}, {x1, bands.overviewBottom}});
  BlackPolygon(dc, {{x0, bands.overviewBottom}, {0, bands.detailTop}, {width, bands.detailTop}, {x1, bands.overviewBottom}});
  // The detail band: the picked columns share the width.
  int rows = state_.sourceSet->SequenceCount();
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  for (int r = 0; r < state_.selLength; ++r) {
    int column = state_.selStart + r;
    int left = static_cast<int>(static_cast<long long>(width) * r / state_.selLength);
    int right = static_cast<int>(static_cast<long long>(width) * (r + 1) / state_.selLength);
    float v = column < columns ? values[static_cast<size_t>(column)] : 0;
    int top = categorical ? bands.detailTop
                          : bands.detailTop + static_cast<int>((height - bands.detailTop) * (1.0f - Fraction(v)));
    Fill(dc, left, top, right, height, ColumnColor(column));
    std::string text = function_->ValueText(column).Text() + "\r\n";
    for (int j = 0; j < rows; ++j) {
      const std::string* row = state_.sourceSet->Residues(j);
      text += row && static_cast<size_t>(column) < row->size() ? (*row)[static_cast<size_t>(column)] : ' ';
      text += "\r\n";
    }
    gdi::SetTextColor(dc, r % 2 == 0 ? gdi::Rgb(0, 0, 0) : gdi::Rgb(255, 255, 255));
    gdi::Rect box{left, bands.detailTop, right, height};
    gdi::DrawText(dc, text, &box, gdi::DT_CENTER);
  }
}

// ---- Mouse and pick ------------------------------------------------------------------------------

int FunctionGraph::ColumnAt(int x, int width) const {
  if (width <= 0) return 0;
  return static_cast<int>(static_cast<long long>(ColumnCount()) * x / width);
}

void FunctionGraph::Pick(int start, int length) {
  state_.selStart = start;
  state_.selLength = length;
  NotifyDataSourcesNow(kCodeColumnPickChanged, 0);
}

void FunctionGraph::ShowPickText() const { PostStatusText(PickText()); }

void FunctionGraph::OnButtonDown(int x, int, int width, int) {
  if (!state_.runs.empty()) state_.anchor = ColumnAt(x, width);
}

void FunctionGraph::OnMouseMove(int x, int, int width, int) {
  win::SetCursor(win::IDC_ARROW);
  if (state_.anchor < 0 || state_.runs.empty() || width <= 0) return;
  double fraction = std::clamp(static_cast<double>(x) / width, 0.0, 1.0);
  int column = std::min(static_cast<int>(ColumnCount() * fraction), ColumnCount() - 1);
  int first = std::min(state_.anchor, column);
  int last = std::max(state_.anchor, column);
  Pick(first, last - first + 1);
  ShowPickText();
}

void FunctionGraph::OnButtonUp(int x, int y, int width, int height) {
  if (state_.runs.empty()) return;
  if (y > GraphBandsFor(height).overviewBottom) {
    state_.anchor = -1;
    Pick(-1, 0);
    return;
  }
  int column = ColumnAt(x, width);
  if (column == state_.anchor) {
    for (const ColumnRun& run : state_.runs) {
      if (column >= run.start && column < run.start + run.count) {
        state_.anchor = -1;
        Pick(run.start, run.count);
        break;
      }
    }
  }
  state_.anchor = -1;
  ShowPickText();
}

std::string FunctionGraph::PickText() const {
  if (state_.selStart < 0 || state_.selLength <= 0 || function_ == nullptr) return "";
  if (state_.selLength == 1)
    return "Column " + std::to_string(state_.selStart) + " is " + function_->ValueText(state_.selStart).Text();
  std::string text = "Columns " + std::to_string(state_.selStart) + " to " +
                     std::to_string(state_.selStart + state_.selLength - 1) + " = ";
  for (int i = 0; i < state_.selLength; ++i) {
    if (i > 0) text += ", ";
    text += function_->ValueText(state_.selStart + i).Text();
  }
  return text;
}

// ---- Commands ------------------------------------------------------------------------------------

void FunctionGraph::ClearMoleculeCommand() {
  if (FindStructureLink(*this).link == nullptr) return;
  ClearMolecule();
  state_.projected = false;
  Invalidate();
}

void FunctionGraph::ChooseDataSourceCommand() {
  DataSourceBase* chosen = ChooseDataSource(kSourceCurrentMsa, nullptr);
  auto* set = dynamic_cast<DataSource_AlignedSet*>(chosen);
  if (set == nullptr || function_ == nullptr) {
    if (chosen) chosen->AddRef(0);  // nobody holds it: it is finished
    return;
  }
  function_->SetSource(set);
  win::SetWindowText(state_.window, "Graph: " + set->GetName());
  Invalidate();
}

void FunctionGraph::ChooseFunctionCommand(bool fromFrameMenu) {
  if (function_ == nullptr) return;
  if (fromFrameMenu && function_->Values().empty()) {
    ShowWorkspaceMessage("No function values avalable", "Warning");
    return;
  }
  DataSourceBase* chosen = ChooseDataSource(kSourceDefaultFunction, function_->Source());
  auto* next = dynamic_cast<DataSource_SeqFunction*>(chosen);
  if (next == nullptr) {
    if (chosen) chosen->AddRef(0);
    return;
  }
  DataSource_AlignedSet* set = function_->Source();
  if (set) set->AddRef(1);
  function_->ForgetListener(reinterpret_cast<const void*>(static_cast<uintptr_t>(state_.window)));
  function_->Release();
  next->SetSource(set);
  if (set) set->AddRef(-1);
  SetFunction(next);
  next->Recompute();
}

bool FunctionGraph::OnCommand(int id, bool fromFrameMenu) {
  switch (id) {
    case kMenuGraphClearMolecule:
    case kCtxGraphClearMolecule: ClearMoleculeCommand(); return true;
    case kMenuGraphDataSource:
    case kCtxGraphDataSource: ChooseDataSourceCommand(); return true;
    case kMenuGraphSequenceFunction:
    case kCtxGraphFunction: ChooseFunctionCommand(fromFrameMenu); return true;
    case kMenuGraphProjectSequenceFunctionOntoMolecule:
    case kCtxGraphProject: ProjectFunctionOntoMolecule(*this); return true;
    case kMenuGraphProjectionOptions:
    case kCtxGraphProjectionOptions: ShowProjectionOptions(*this); return true;
    default: return false;
  }
}

// ---- The window ----------------------------------------------------------------------------------

FunctionGraph* GraphOfWindow(win::WindowHandle window) {
  auto it = Windows().graphs.find(window);
  return it == Windows().graphs.end() ? nullptr : it->second.get();
}

void SetCurrentGraphWindow(win::WindowHandle window) { Windows().current = window; }

win::WindowHandle CurrentGraphWindow() { return Windows().current; }

bool OnFunctionGraphCommand(int id) {
  if (id < kMenuGraphClearMolecule || id > kMenuGraphProjectionOptions) return false;
  FunctionGraph* graph = GraphOfWindow(Windows().current);
  if (graph == nullptr) return true;
  graph->OnCommand(id, true);
  return true;
}

win::LResult FunctionGraphWndProc(win::WindowHandle window, uint32_t message, win::WParam wParam, win::LParam lParam) {
  FunctionGraph* graph = GraphOfWindow(window);
  win::Rect client = win::GetClientRect(window);
  int width = client.right - client.left, height = client.bottom - client.top;
  switch (message) {
    case win::WM_CREATE: {
      auto made = std::make_unique<FunctionGraph>(window);
      graph = made.get();
      Windows().graphs[window] = std::move(made);
      graph->Create();
      if (ChildControl* control = FindChildControl(window); control && control->contextMenu == 0)
        control->contextMenu = win::LoadMenuResource(kGraphContextMenu);
      return 0;
    }
    case win::WM_PAINT: {
      gdi::PaintStruct paint;
      if (gdi::Dc* dc = gdi::BeginPaint(window, &paint)) {
        if (graph) graph->Paint(*dc, width, height);
        gdi::EndPaint(window, &paint);
      }
      return 0;
    }
    case win::WM_RBUTTONUP:
      if (ChildControl* control = FindChildControl(window); control && control->contextMenu != 0)
        win::TrackPopupMenu(win::GetSubMenu(control->contextMenu, 0), win::TPM_LEFTBUTTON, win::SignedLowWord(lParam),
                            win::SignedHighWord(lParam), window);
      return 0;
    case win::WM_DESTROY:
      if (Windows().current == window) Windows().current = 0;
      Windows().graphs.erase(window);
      return 0;
    case win::WM_ERASEBKGND: return 1;
    case win::WM_SETFOCUS:
      SetCurrentGraphWindow(window);
      BecomeCurrentChildWindow(window, kGraphMenu);
      return 0;
    case win::WM_PARENTNOTIFY: SetCurrentGraphWindow(window); return 0;
    case win::WM_KEYDOWN:
      if (graph) graph->Invalidate();
      return 0;
    case win::WM_LBUTTONDOWN:
      if (graph) graph->OnButtonDown(win::SignedLowWord(lParam), win::SignedHighWord(lParam), width, height);
      return 0;
    case win::WM_MOUSEMOVE:
      if (graph) graph->OnMouseMove(win::SignedLowWord(lParam), win::SignedHighWord(lParam), width, height);
      return 0;
    case win::WM_LBUTTONUP:
      if (graph) graph->OnButtonUp(win::SignedLowWord(lParam), win::SignedHighWord(lParam), width, height);
      return 0;
    case win::WM_COMMAND:
      if (graph && graph->OnCommand(static_cast<int>(wParam & 0xFFFF), false)) return 0;
      break;
    default:
      if (message == kWorkspaceNotifyMessage) {
        if (graph) graph->OnNotify(static_cast<int32_t>(wParam & 0xFFFF));
        return 0;
      }
  }
  return win::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace sequence
