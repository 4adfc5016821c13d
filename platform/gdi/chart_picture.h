// Charts drawn with the toolkit's chart library, off screen, into a picture:
// lines through points, some points marked, a title and the text of the
// value axis. The axes span the finite points with a small margin.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::gdi {

struct ChartPicture {
  std::string title;
  std::string axisText;
  // Each line is drawn through its points in order.
  std::vector<std::vector<std::pair<double, double>>> lines;
  // Points drawn with a red mark.
  std::vector<std::pair<double, double>> marked;
};

// Draws into a width x height picture of 0xAARRGGBB words, row by row from
// the top. False when nothing can be drawn (no size, or a size beyond 8192).
bool DrawChartPicture(const ChartPicture& chart, int width, int height, std::vector<uint32_t>* pixels);

}  // namespace platform::gdi
