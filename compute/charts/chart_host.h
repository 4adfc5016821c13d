// The chart host: the plots of potential scans and of rate and equilibrium
// tables are built as a sequence of calls on a chart control, one member
// number and one typed argument each. The host takes the calls in order and
// turns them into a chart (title, axis text, a series of points or a 2-D
// grid, the outlier cap), which it draws; it can also record the calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "compute/compute_namespace.h"

namespace compute {

namespace charts {

enum class ArgKind { I2, I4, R4, R8, Text };

struct ChartArg {
  ArgKind kind = ArgKind::I4;
  double number = 0;  // I2, I4, R4 and R8 (an R4 holds the float's value)
  std::string text;

  static ChartArg I2(int v) { return {ArgKind::I2, static_cast<double>(static_cast<int16_t>(v)), {}}; }
  static ChartArg I4(int32_t v) { return {ArgKind::I4, static_cast<double>(v), {}}; }
  static ChartArg R4(double v) { return {ArgKind::R4, static_cast<double>(static_cast<float>(v)), {}}; }
  static ChartArg R8(double v) { return {ArgKind::R8, v, {}}; }
  static ChartArg Text(std::string v) { return {ArgKind::Text, 0, std::move(v)}; }
  bool operator==(const ChartArg&) const = default;
};

struct ChartCall {
  int32_t member = 0;
  ChartArg arg;
  bool operator==(const ChartCall&) const = default;
};

// What a chart shows once its calls are in.
struct ChartModel {
  std::string title;
  std::string axisText;
  // One-coordinate charts: the points in order (x, y) and which are outliers.
  struct Point {
    double x = 0, y = 0;
    bool outlier = false;
    bool valued = false;  // a point without a value is a gap
  };
  std::vector<Point> points;
  int32_t pointCount = 0;
  // The cap of outliers, when set.
  bool capped = false;
  double capHigh = 0, capLow = 0;
  // Two-coordinate charts: rows x columns values, labels of the axes.
  bool grid = false;
  int32_t rows = 0, columns = 0;
  std::vector<std::vector<double>> values;  // [row][column]
  std::vector<std::string> columnLabels, rowLabels, levelLabels;
  bool complete = false;  // the final draw call came
};

// The control the plots talk to.
class ChartControl {
 public:
  virtual ~ChartControl() = default;
  virtual void Invoke(int32_t member, const ChartArg& arg) = 0;
  // The control's own property pages ("Properties"). Stand-in: nothing.
  virtual void ShowPropertyPages() {}
};

// Takes the calls, keeps them in order and builds the model from them.
class ChartHost : public ChartControl {
 public:
  void Invoke(int32_t member, const ChartArg& arg) override;
  const std::vector<ChartCall>& Calls() const { return calls_; }
  const ChartModel& Model() const { return model_; }
  void Clear();

 private:
  ChartModel::Point& PointAt(int32_t index);
  std::vector<ChartCall> calls_;
  ChartModel model_;
  int32_t index_ = 0;  // the point or column the data calls address (1-based)
  int32_t row_ = 0;    // the row of a 2-D chart (1-based)
};

// Draws the model into a w x h picture of 0xAARRGGBB words, row by row from
// the top. False when nothing can be drawn (no size).
bool RenderChart(const ChartModel& model, int width, int height, std::vector<uint32_t>* pixels);

}  // namespace charts

}  // namespace compute
