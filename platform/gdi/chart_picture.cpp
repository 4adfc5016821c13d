/*
 * Builds a chart from the caller's points and renders it off screen into a plain pixel buffer. One
 * pass over the lines and marked points both fills the series and gathers the bounds of the finite
 * points. Those bounds then set the axis ranges, the series are tied to the axes, and a temporary
 * scene paints the chart into an image whose rows are copied out.
 */
#include "platform/gdi/chart_picture.h"

#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/gdi/gdi_qt.h"

namespace platform::gdi {

bool DrawChartPicture(const ChartPicture& picture, int width, int height, std::vector<uint32_t>* pixels) {
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
  EnsureGuiApplication();
  auto* chart = new QChart;
  chart->setTitle(QString::fromStdString(picture.title));
  chart->legend()->hide();
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setGeometry(0, 0, width, height);
  double yLow = 0, yHigh = 0, xLow = 0, xHigh = 0;
  bool any = false;
  // A point with a NaN or infinite coordinate is refused and left out of both bounds and series,
  // so the line joins its neighbours directly.
  auto extend = [&](double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (!any) {
      xLow = xHigh = x;
      yLow = yHigh = y;
      any = true;
    }
    xLow = std::min(xLow, x);
    xHigh = std::max(xHigh, x);
    yLow = std::min(yLow, y);
    yHigh = std::max(yHigh, y);
    return true;
  };
  for (const auto& points : picture.lines) {
    auto* series = new QLineSeries;
    for (const auto& [x, y] : points)
      if (extend(x, y)) series->append(x, y);
    chart->addSeries(series);
  }
  if (!picture.marked.empty()) {
    auto* marks = new QScatterSeries;
    marks->setColor(Qt::red);
    marks->setMarkerSize(8);
    for (const auto& [x, y] : picture.marked)
      if (extend(x, y)) marks->append(x, y);
    chart->addSeries(marks);
  }
  auto* xAxis = new QValueAxis;
  auto* yAxis = new QValueAxis;
  yAxis->setTitleText(QString::fromStdString(picture.axisText));
  if (any) {
    // A flat range gets 1 on each side so that it has some width: x from 2 to 2 becomes 1 to 3.
    // Otherwise only y is widened, by 5 percent: 0 to 10 becomes -0.5 to 10.5.
    const double xPad = xHigh > xLow ? 0 : 1, yPad = yHigh > yLow ? (yHigh - yLow) * 0.05 : 1;
    xAxis->setRange(xLow - xPad, xHigh + xPad);
    yAxis->setRange(yLow - yPad, yHigh + yPad);
  }
  chart->addAxis(xAxis, Qt::AlignBottom);
  chart->addAxis(yAxis, Qt::AlignLeft);
  // Runs after addAxis, since a series can attach only an axis its chart already holds.
  for (QAbstractSeries* s : chart->series()) {
    s->attachAxis(xAxis);
    s->attachAxis(yAxis);
  }
  QGraphicsScene scene;
  scene.addItem(chart);  // the scene owns the chart from here
  scene.setSceneRect(0, 0, width, height);
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
  }
  pixels->resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    std::copy(line, line + width, pixels->begin() + static_cast<ptrdiff_t>(y) * width);
  }
  return true;
}

}  // namespace platform::gdi
