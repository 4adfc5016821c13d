// Rows of character cells: each cell's background and letter in its own
// colours, at its place on the grid, inside the clip and moved by the origin.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/cell_rows.h"
#include "platform/gdi/dc.h"

namespace gdi = platform::gdi;
using gdi::Rgb;

namespace {

// Pixels of a colour inside one cell box.
int Count(gdi::Dc& dc, int left, int top, int right, int bottom, gdi::ColorRef color) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += gdi::GetPixel(dc, x, y) == color ? 1 : 0;
  return n;
}

TEST(GdiCellRows, CellsTakeTheirOwnColoursOnTheGrid) {
  gdi::DcHandle dc = gdi::CreateImageDc(100, 40);
  gdi::SelectObject(*dc, gdi::CreateFont(-12, "Lucida Console"));
  const gdi::ColorRef red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255), black = Rgb(0, 0, 0), yellow = Rgb(255, 255, 0);
  std::vector<gdi::ColorRef> texts = {red, blue, black, yellow};
  std::vector<gdi::ColorRef> backs = {black, black, yellow, black};
  ASSERT_TRUE(gdi::DrawCellRow(*dc, 10, 5, 10, 16, 1, "AW-M", texts.data(), backs.data()));
  struct Cell {
    int index;
    gdi::ColorRef back, text;
  } cells[] = {{0, black, red}, {1, black, blue}, {3, black, yellow}};
  for (const Cell& c : cells) {
    int left = 10 + 10 * c.index;
    EXPECT_EQ(gdi::GetPixel(*dc, left, 5), c.back) << c.index;              // the box's corner
    EXPECT_GT(Count(*dc, left, 5, left + 10, 21, c.text), 3) << c.index;    // the letter
    EXPECT_EQ(Count(*dc, left, 5, left + 10, 21, Rgb(255, 255, 255)), 0) << c.index;
  }
  // The gap cell: black "-" on yellow.
  EXPECT_EQ(gdi::GetPixel(*dc, 30, 5), yellow);
  EXPECT_GT(Count(*dc, 30, 5, 40, 21, black), 0);
  // Outside the row nothing changes.
  EXPECT_EQ(gdi::GetPixel(*dc, 9, 10), Rgb(255, 255, 255));
  EXPECT_EQ(gdi::GetPixel(*dc, 50, 10), Rgb(255, 255, 255));
  EXPECT_EQ(gdi::GetPixel(*dc, 15, 21), Rgb(255, 255, 255));
}

TEST(GdiCellRows, ClipAndOriginHold) {
  gdi::DcHandle dc = gdi::CreateImageDc(60, 30);
  gdi::SelectObject(*dc, gdi::CreateFont(-10, "Lucida Console"));
  std::vector<gdi::ColorRef> texts(5, Rgb(0, 0, 0)), backs(5, Rgb(0, 128, 0));
  gdi::IntersectClipRect(*dc, 0, 0, 25, 30);
  gdi::SetViewportOrgEx(*dc, 5, 2, nullptr);
  ASSERT_TRUE(gdi::DrawCellRow(*dc, 0, 0, 8, 12, 0, "     ", texts.data(), backs.data()));
  gdi::SetViewportOrgEx(*dc, 0, 0, nullptr);
  gdi::ResetClip(*dc);
  EXPECT_EQ(gdi::GetPixel(*dc, 5, 2), Rgb(0, 128, 0));
  EXPECT_EQ(gdi::GetPixel(*dc, 24, 13), Rgb(0, 128, 0));
  EXPECT_EQ(gdi::GetPixel(*dc, 30, 5), Rgb(255, 255, 255));  // clipped
  EXPECT_EQ(gdi::GetPixel(*dc, 5, 14), Rgb(255, 255, 255));  // below the cells
  // Bad cells draw nothing and say so; an empty row is drawn.
  EXPECT_FALSE(gdi::DrawCellRow(*dc, 0, 0, 0, 12, 0, "A", texts.data(), backs.data()));
  EXPECT_TRUE(gdi::DrawCellRow(*dc, 0, 0, 8, 12, 0, "", texts.data(), backs.data()));
}

}  // namespace
