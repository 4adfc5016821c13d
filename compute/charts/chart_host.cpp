/*
 * Builds a chart model from a stream of numbered calls. Index and row calls move a cursor, and the
 * x, value and outlier calls that follow write at that position, so the position must come before
 * the data and the grid's counts before its values. Each call is recorded first, even one whose
 * number has no meaning here or whose position is out of range. Clear empties record, model and
 * cursor together, ready for the next chart.
 */
#include "compute/charts/chart_host.h"

#include <cmath>
#include <limits>

namespace compute {

namespace charts {
namespace {

// A grid cell that no data call filled: a gap.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Member numbers whose meaning the host draws.
constexpr int32_t kMemberTitle = 43;
constexpr int32_t kMemberAxisText = 57;
constexpr int32_t kMemberCount = 66;
constexpr int32_t kMemberColumns = 67;
constexpr int32_t kMemberIndex = 101;
constexpr int32_t kMemberRow = 102;
constexpr int32_t kMemberX = 117;
constexpr int32_t kMemberValue = 41;
constexpr int32_t kMemberOutlier = 32;
constexpr int32_t kMemberCapOn = 148;
constexpr int32_t kMemberCapHigh = 146;
constexpr int32_t kMemberCapLow = 150;
constexpr int32_t kMemberColumnLabel = 56;
constexpr int32_t kMemberRowLabel = 130;
constexpr int32_t kMemberLevelLabel = 125;
constexpr int32_t kMemberDraw = 21;
// Bounds of what a chart may hold; a call beyond them is recorded, not drawn.
constexpr int32_t kMaxPoints = 100000;
constexpr int32_t kMaxCells = 1000000;

int32_t Whole(const ChartArg& a) { return static_cast<int32_t>(std::lround(a.number)); }

}  // namespace

// Grows the list up to a 1-based index and returns that point; callers check index >= 1 first.
// Asking for 5 when 2 exist adds 3 empty points, which stay gaps until a value arrives. Later
// growth can move the list, so the reference must not be kept.
ChartModel::Point& ChartHost::PointAt(int32_t index) {
  if (static_cast<int32_t>(model_.points.size()) < index) model_.points.resize(static_cast<size_t>(index));
  return model_.points[static_cast<size_t>(index - 1)];
}

void ChartHost::Clear() {
  calls_.clear();
  model_ = ChartModel{};
  index_ = row_ = 0;
}

void ChartHost::Invoke(int32_t member, const ChartArg& arg) {
  calls_.push_back({member, arg});
  ChartModel& m = model_;
  switch (member) {
    case kMemberTitle: m.title = arg.text; break;
    case kMemberAxisText: m.axisText = arg.text; break;
    case kMemberCount:
      m.pointCount = Whole(arg);
      m.rows = m.pointCount;
      break;
    case kMemberColumns:
      m.grid = true;
      m.columns = Whole(arg);
      break;
    case kMemberIndex: index_ = Whole(arg); break;
    case kMemberRow:
      m.grid = true;
      row_ = Whole(arg);
      break;
    case kMemberX:
      if (index_ >= 1 && index_ <= kMaxPoints) PointAt(index_).x = arg.number;
      break;
    case kMemberOutlier:
      if (index_ >= 1 && index_ <= kMaxPoints) PointAt(index_).outlier = Whole(arg) != 0;
      break;
    case kMemberValue:
      // The product is taken in 64 bits so that large counts cannot overflow it; 1000 x 1000 is
      // just accepted.
      if (m.grid && row_ >= 1 && index_ >= 1 && m.rows >= row_ && m.columns >= index_ &&
          static_cast<int64_t>(m.rows) * m.columns <= kMaxCells) {
        // The first value allocates the table with all cells as gaps. A changed row count starts
        // it afresh and drops the values so far.
        if (m.values.size() != static_cast<size_t>(m.rows))
          m.values.assign(static_cast<size_t>(m.rows), std::vector<double>(static_cast<size_t>(m.columns), kNoValue));
        m.values[static_cast<size_t>(row_ - 1)][static_cast<size_t>(index_ - 1)] = arg.number;
      } else if (!m.grid && index_ >= 1 && index_ <= kMaxPoints) {
        PointAt(index_).y = arg.number;
        PointAt(index_).valued = true;
      }
      break;
    case kMemberCapOn: m.capped = Whole(arg) != 0; break;
    case kMemberCapHigh: m.capHigh = arg.number; break;
    case kMemberCapLow: m.capLow = arg.number; break;
    case kMemberColumnLabel: m.columnLabels.push_back(arg.text); break;
    case kMemberRowLabel: m.rowLabels.push_back(arg.text); break;
    case kMemberLevelLabel: m.levelLabels.push_back(arg.text); break;
    case kMemberDraw: m.complete = Whole(arg) == 2; break;
    default: break;  // settings whose look is the host's own choice
  }
}

}  // namespace charts

}  // namespace compute
