// The function graph: a window of the sequence workspace that plots a
// sequence function over the columns of an alignment. An overview band shows
// a coloured bar per column (drawn per run of equal values); a column range
// picked with the mouse is magnified in a detail band below, with the values
// and the residues of the picked columns. From the graph the user changes
// the alignment or the function, and projects the values onto the molecule.
//
// The graph's logic works on a window handle and draws into any device
// context, so that it is tested without a display; the docked window that
// shows it on screen routes its messages to FunctionGraphWndProc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/win/window_types.h"
#include "sequence/sequence_functions.h"

namespace sequence {

// Menu commands of the graph: the frame menu's (kMenuGraph..., lexory/ids.h)
// and the context menu's.
inline constexpr int kGraphMenu = 144;
inline constexpr int kGraphContextMenu = 150;
inline constexpr int kCtxGraphProject = 32846;
inline constexpr int kCtxGraphClearMolecule = 32847;
inline constexpr int kCtxGraphDataSource = 32850;
inline constexpr int kCtxGraphFunction = 32851;
inline constexpr int kCtxGraphProjectionOptions = 32877;

// Consecutive columns of one value.
struct ColumnRun {
  int32_t start = 0;
  int32_t count = 0;
  int32_t reserved = 0;
  float value = 0;
};

// The twelve colour classes shared by the graph and the projection.
inline constexpr int kColorClasses = 12;
platform::gdi::ColorRef ClassColor(int colorClass);
const char* ClassColorName(int colorClass);

struct FunctionGraphState {
  platform::win::WindowHandle window = 0;
  int32_t selStart = -1;
  int32_t selLength = 0;
  DataSource_AlignedSet* sourceSet = nullptr;
  DataSource_SeqFunction* function = nullptr;
  std::vector<ColumnRun> runs;
  int32_t anchor = -1;
  float minValue = 0;
  float maxValue = 0;
  bool projected = false;
  bool categorical = false;
  bool colorSecondary = true;
  bool makeSpheres = false;
};

class FunctionGraph {
 public:
  explicit FunctionGraph(platform::win::WindowHandle window);
  // Lets go of its function.
  ~FunctionGraph();

  // The window is made: the default function (the variability of the
  // current alignment) with the window as its listener, the runs, the title.
  void Create();
  // The workspace's notification: 11 and 12 rebuild the runs (12 clears the
  // pick first).
  void OnNotify(int32_t code);
  void RebuildRuns();

  // The colour class of a column, as the projection colours it.
  int ColorClassOfColumn(int column) const;
  // The brush colour of a column.
  platform::gdi::ColorRef ColumnColor(int column) const;

  void Paint(platform::gdi::Dc& dc, int width, int height);

  // The mouse, in client coordinates of a client of width x height.
  void OnButtonDown(int x, int y, int width, int height);
  void OnMouseMove(int x, int y, int width, int height);
  void OnButtonUp(int x, int y, int width, int height);
  // The column under x (N x / W, truncated).
  int ColumnAt(int x, int width) const;
  // The text of the pick for the status line.
  std::string PickText() const;

  // The commands of the frame and the context menu; false for another id.
  bool OnCommand(int id, bool fromFrameMenu);
  void ClearMoleculeCommand();
  void ChooseDataSourceCommand();
  void ChooseFunctionCommand(bool fromFrameMenu);

  FunctionGraphState& state() { return state_; }
  const FunctionGraphState& state() const { return state_; }
  DataSource_SeqFunction* function() const { return function_; }
  // Makes a function the graph's own (the graph becomes its listener).
  void SetFunction(DataSource_SeqFunction* function);
  // Repaints the window.
  void Invalidate() const;

 private:
  void Pick(int start, int length);
  void ShowPickText() const;
  int ColumnCount() const;
  // t of a value in the range, 0 when the range is empty.
  float Fraction(float value) const;

  FunctionGraphState state_;
  DataSource_SeqFunction* function_ = nullptr;
};

// Band geometry of a client of W x H (integer divisions as drawn).
struct GraphBands {
  int overviewBottom;  // H / 4
  int markerTop;       // H / 4 - H / 16
  int detailTop;       // H / 2 - H / 8
};
GraphBands GraphBandsFor(int height);
// The overview's x range of columns [start, start + count) of N: W start / N
// to W (start + count) / N + 1.
std::pair<int, int> OverviewSpan(int start, int count, int columns, int width);

// The window procedure of a graph window; the graph lives with the window.
platform::win::LResult FunctionGraphWndProc(platform::win::WindowHandle window, uint32_t message,
                                            platform::win::WParam wParam, platform::win::LParam lParam);
// The graph of a window, or null.
FunctionGraph* GraphOfWindow(platform::win::WindowHandle window);
// The graph window that had the focus last: the frame menu's commands act on
// it. Answers whether the command was the graph's.
bool OnFunctionGraphCommand(int id);
void SetCurrentGraphWindow(platform::win::WindowHandle window);
platform::win::WindowHandle CurrentGraphWindow();

}  // namespace sequence
