// A chart model as the picture the plot dialog copies into its drawing area.
#include <cmath>

#include "compute/charts/chart_host.h"
#include "platform/gdi/chart_picture.h"

namespace compute {

namespace charts {

bool RenderChart(const ChartModel& model, int width, int height, std::vector<uint32_t>* pixels) {
  platform::gdi::ChartPicture picture;
  picture.title = model.title;
  picture.axisText = model.axisText;
  if (model.grid) {
    // One curve per row of the grid, over the columns; a value that is not
    // a number (a failed point) breaks its row's curve.
    for (const std::vector<double>& row : model.values) {
      picture.lines.emplace_back();
      for (size_t c = 0; c < row.size(); ++c) {
        if (std::isnan(row[c])) {
          if (!picture.lines.back().empty()) picture.lines.emplace_back();
          continue;
        }
        picture.lines.back().emplace_back(static_cast<double>(c + 1), row[c]);
      }
      if (picture.lines.back().empty()) picture.lines.pop_back();
    }
  } else {
    // A point without a value breaks the curve.
    picture.lines.emplace_back();
    for (const ChartModel::Point& p : model.points) {
      if (!p.valued) {
        if (!picture.lines.back().empty()) picture.lines.emplace_back();
        continue;
      }
      // An outlier is drawn at the cap, marked.
      const double y = p.outlier && model.capped ? model.capHigh : p.y;
      picture.lines.back().emplace_back(p.x, y);
      if (p.outlier) picture.marked.emplace_back(p.x, y);
    }
    if (picture.lines.size() > 1 && picture.lines.back().empty()) picture.lines.pop_back();
  }
  return platform::gdi::DrawChartPicture(picture, width, height, pixels);
}

}  // namespace charts

}  // namespace compute
