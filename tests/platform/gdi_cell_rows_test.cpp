// Rows of character cells: each cell's background and letter in its own
// colours, at its place on the grid, inside the clip and moved by the origin.
#include <gtest/gtest.h>

#include <string>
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

// A row drawn at once shows the very pixels of the same cells drawn one by
// one (backgrounds first, then each letter with a text call), also when its
// letters come from what earlier rows drew and when the clip cuts a letter.
TEST(GdiCellRows, RowMatchesCellsDrawnOneByOne) {
  const std::string letters = "ACDEFGHIKLMNPQRSTVWY-acgtwmj|.*X? ";
  const gdi::ColorRef palette[] = {Rgb(0, 0, 0),       Rgb(255, 0, 0),   Rgb(0, 160, 0), Rgb(20, 40, 250),
                                   Rgb(255, 255, 100), Rgb(255, 255, 255), Rgb(128, 0, 128)};
  struct Case {
    int fontHeight;  // as in a logical font
    int weight;
    int cellWidth, cellHeight, textTop;
    gdi::Rect clip;  // an empty clip: none
  } cases[] = {
      {-13, gdi::FW_NORMAL, 8, 16, 1, {}},
      {-13, gdi::FW_NORMAL, 8, 16, 1, {}},  // again: every letter from the cache
      {-20, gdi::FW_BOLD, 12, 24, 2, {}},
      {-7, gdi::FW_NORMAL, 4, 9, 0, {}},
      {-16, gdi::FW_NORMAL, 10, 19, 3, {13, 0, 157, 30}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(letters.size());
    std::vector<gdi::ColorRef> texts(letters.size()), backs(letters.size());
    for (int i = 0; i < n; ++i) {
      // Letters in red, green and blue; grounds black, yellow, white or purple.
      texts[static_cast<size_t>(i)] = palette[i % 3 + 1];
      backs[static_cast<size_t>(i)] = palette[(i / 2) % 4 == 0 ? 0 : (i / 2) % 4 + 3];
    }
    const int width = 10 + n * c.cellWidth + 10, height = c.cellHeight + 20;
    gdi::DcHandle row = gdi::CreateImageDc(width, height), cells = gdi::CreateImageDc(width, height);
    for (gdi::Dc* dc : {row.get(), cells.get()}) {
      gdi::SelectObject(*dc, gdi::CreateFont(c.fontHeight, "Lucida Console", c.weight));
      if (c.clip.right > c.clip.left) gdi::IntersectClipRect(*dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    }
    ASSERT_TRUE(gdi::DrawCellRow(*row, 10, 10, c.cellWidth, c.cellHeight, c.textTop, letters, texts.data(), backs.data()));
    gdi::SetBkMode(*cells, gdi::TRANSPARENT);
    for (int i = 0; i < n; ++i) {
      const int left = 10 + i * c.cellWidth;
      gdi::FillRect(*cells, gdi::Rect{left, 10, left + c.cellWidth, 10 + c.cellHeight},
                    gdi::CreateSolidBrush(backs[static_cast<size_t>(i)]));
    }
    for (int i = 0; i < n; ++i) {
      gdi::SetTextColor(*cells, texts[static_cast<size_t>(i)]);
      gdi::TextOut(*cells, 10 + i * c.cellWidth, 10 + c.textTop, letters.substr(static_cast<size_t>(i), 1));
    }
    int differing = 0, letterPixels = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const gdi::ColorRef p = gdi::GetPixel(*row, x, y);
        differing += p != gdi::GetPixel(*cells, x, y) ? 1 : 0;
        letterPixels += p == palette[1] || p == palette[2] || p == palette[3] ? 1 : 0;
      }
    EXPECT_EQ(differing, 0) << "font " << c.fontHeight << " cell " << c.cellWidth;
    EXPECT_GT(letterPixels, 20) << "font " << c.fontHeight;
  }
}

}  // namespace
