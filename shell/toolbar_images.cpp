// The toolbar's 26 images, drawn here as small line pictures so that the
// program needs no image files: 16 x 16 pixels each, side by side in one strip.
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "shell/main_window.h"

namespace shell {

namespace {

constexpr int kSize = kToolbarImageSize;

// Draws into one square cell of the shared strip, in coordinates from 0 to kSize - 1. It keeps a
// reference, so the strip must outlive it and must not be replaced meanwhile.
class Canvas {
 public:
  Canvas(std::vector<uint32_t>& strip, int index) : strip_(strip), offset_(index * kSize) {}
  void Set(int x, int y, uint32_t colour) {
    // Every shape ends up here, so one that reaches past its cell is cut off instead of marking
    // the neighbouring image.
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
    // A row runs across all images: with 26 images of 16 pixels it has 416 entries, so pixel (3,
    // 1) of image 2 is at 416 + 32 + 3 = 451.
    strip_[static_cast<size_t>(y) * kSize * kToolbarImageCount + offset_ + x] = colour;
  }
  // Bresenham's line in whole numbers, both ends included. dy is kept negative, and err tells
  // which axis is due for a step.
  void Line(int x0, int y0, int x1, int y1, uint32_t c) {
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      Set(x0, y0, c);
      if (x0 == x1 && y0 == y1) break;
      // Taken once for both tests, so that one pass can step diagonally. From (0, 0) to (2, 1) the
      // pixels are (0, 0), (1, 1) and (2, 1).
      int e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
  }
  void Box(int x0, int y0, int x1, int y1, uint32_t c) {
    Line(x0, y0, x1, y0, c);
    Line(x1, y0, x1, y1, c);
    Line(x1, y1, x0, y1, c);
    Line(x0, y1, x0, y0, c);
  }
  // Both corners are included: Fill(7, 7, 8, 8) sets four pixels. Reversed corners draw nothing.
  void Fill(int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Set(x, y, c);
  }
  void Ellipse(int cx, int cy, int rx, int ry, uint32_t c) {
    // 120 points, 3 degrees apart, lie closer than a pixel at the radii used here, at most 6, so
    // the outline has no gaps.
    for (int a = 0; a < 360; a += 3) {
      double t = a * 3.14159265358979 / 180.0;
      // The cast cuts towards zero, so half a pixel is added away from zero to round evenly on
      // both sides: -5.7 becomes -6.2 and then -6, where the bare cast would give -5.
      Set(cx + static_cast<int>(rx * std::cos(t) + (rx * std::cos(t) >= 0 ? 0.5 : -0.5)),
          cy + static_cast<int>(ry * std::sin(t) + (ry * std::sin(t) >= 0 ? 0.5 : -0.5)), c);
    }
  }
  // A letter from a 5 x 7 pattern, one row a byte (bit 4 is the left column).
  void Glyph(const uint8_t rows[7], int x, int y, uint32_t c) {
    // Each pattern bit becomes a 2 x 2 block, so a letter takes 10 x 14 pixels; drawn at (3, 1) it
    // covers columns 3 to 12 and rows 1 to 14. A row of 0x11 marks only the outer columns, 3 to 4
    // and 11 to 12.
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 5; ++col)
        if (rows[r] & (0x10 >> col)) Fill(x + 2 * col, y + 2 * r, x + 2 * col + 1, y + 2 * r + 1, c);
  }

 private:
  std::vector<uint32_t>& strip_;
  int offset_;
};

// Each colour has FF in its top byte, so even black differs from the 0 of pixels that were not
// drawn.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kBlue = 0xFF2050C0u;
constexpr uint32_t kRed = 0xFFC02020u;
constexpr uint32_t kGreen = 0xFF208040u;
constexpr uint32_t kGrey = 0xFF808080u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFE0C040u;

constexpr uint8_t kLetterC[7] = {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E};
constexpr uint8_t kLetterN[7] = {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11};
constexpr uint8_t kLetterO[7] = {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E};
constexpr uint8_t kLetterT[7] = {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04};
constexpr uint8_t kQuestion[7] = {0x0E, 0x11, 0x01, 0x06, 0x04, 0x00, 0x04};

// The white fill hides whatever was drawn beneath, so pages can overlap. With no shift it covers
// columns 3 to 11 and rows 1 to 14, which leaves little room for dx and dy.
void Page(Canvas& c, int dx, int dy) {
  c.Fill(3 + dx, 1 + dy, 11 + dx, 14 + dy, kWhite);
  c.Box(3 + dx, 1 + dy, 11 + dx, 14 + dy, kBlack);
}

// The index is the image's place in the strip, so changing a case number moves its picture to
// another place. Within a case, later shapes cover earlier ones.
void Draw(Canvas& c, int index) {
  switch (index) {
    case 0:  // draw: a pencil stroke ending in a bond
      c.Line(2, 13, 12, 3, kBlack);
      c.Line(3, 13, 13, 3, kBlack);
      c.Fill(11, 1, 14, 4, kYellow);
      break;
    case 1:  // select: an arrow
      c.Line(3, 2, 3, 13, kBlack);
      c.Line(3, 2, 11, 10, kBlack);
      c.Line(3, 13, 6, 10, kBlack);
      c.Line(6, 10, 11, 10, kBlack);
      c.Line(6, 10, 9, 15, kBlack);
      break;
    case 2:  // rotate about x and y
      c.Ellipse(8, 8, 6, 6, kBlue);
      c.Ellipse(8, 8, 2, 6, kBlue);
      break;
    case 3:  // rotate about z
      c.Ellipse(8, 8, 6, 6, kBlue);
      c.Fill(7, 7, 8, 8, kBlack);
      break;
    case 4:  // translate in the plane
      c.Line(1, 8, 14, 8, kGreen);
      c.Line(8, 1, 8, 14, kGreen);
      c.Line(1, 8, 3, 6, kGreen);
      c.Line(14, 8, 12, 6, kGreen);
      c.Line(8, 1, 6, 3, kGreen);
      c.Line(8, 14, 6, 12, kGreen);
      break;
    case 5:  // translate along z
      c.Line(3, 13, 12, 4, kGreen);
      c.Line(12, 4, 8, 4, kGreen);
      c.Line(12, 4, 12, 8, kGreen);
      break;
    case 6:  // zoom: a magnifier
      c.Ellipse(6, 6, 4, 4, kBlack);
      c.Line(9, 9, 14, 14, kBlack);
      c.Line(10, 9, 14, 13, kBlack);
      break;
    case 7:  // clip: two planes
      c.Line(2, 5, 13, 5, kRed);
      c.Line(2, 11, 13, 11, kRed);
      c.Line(8, 1, 8, 15, kGrey);
      break;
    case 8: c.Glyph(kLetterT, 3, 1, kBlack); break;  // text annotation
    case 9: c.Line(2, 13, 13, 2, kBlack); break;     // line annotation
    case 10: c.Ellipse(8, 8, 6, 4, kBlack); break;   // ellipse annotation
    case 11: c.Box(2, 4, 13, 11, kBlack); break;     // rectangle annotation
    case 12: c.Glyph(kLetterC, 3, 1, kBlack); break;  // carbon
    case 13: c.Glyph(kLetterN, 3, 1, kBlue); break;   // nitrogen
    case 14: c.Glyph(kLetterO, 3, 1, kRed); break;    // oxygen
    case 15:  // model build: a ring
      c.Line(8, 2, 13, 5, kBlack);
      c.Line(13, 5, 13, 11, kBlack);
      c.Line(13, 11, 8, 14, kBlack);
      c.Line(8, 14, 3, 11, kBlack);
      c.Line(3, 11, 3, 5, kBlack);
      c.Line(3, 5, 8, 2, kBlack);
      break;
    case 16: Page(c, 0, 0); break;  // new
    case 17:                        // open: a folder
      c.Fill(1, 5, 14, 13, kYellow);
      c.Box(1, 5, 14, 13, kBlack);
      c.Line(1, 4, 6, 4, kBlack);
      break;
    case 18:  // save: a disk
      c.Fill(2, 2, 13, 13, kBlue);
      c.Fill(4, 2, 11, 6, kWhite);
      // The outline comes last because the white area starts on the disk's top row and would
      // otherwise break the edge.
      c.Box(2, 2, 13, 13, kBlack);
      break;
    case 19:  // cut: scissors
      c.Line(4, 2, 11, 11, kBlack);
      c.Line(11, 2, 4, 11, kBlack);
      c.Ellipse(3, 13, 2, 2, kBlack);
      c.Ellipse(12, 13, 2, 2, kBlack);
      break;
    case 20:  // copy: two pages
      // The second page is drawn over the first and hides their overlap. The shifts give columns 1
      // to 9 and 5 to 13, rows 0 to 13 and 2 to 15, just inside the cell.
      Page(c, -2, -1);
      Page(c, 2, 1);
      break;
    case 21:  // paste: a clipboard
      c.Fill(2, 3, 12, 14, kYellow);
      c.Box(2, 3, 12, 14, kBlack);
      Page(c, 3, 1);
      break;
    case 22:  // print: a printer
      c.Fill(1, 6, 14, 11, kGrey);
      c.Box(1, 6, 14, 11, kBlack);
      c.Fill(4, 2, 11, 6, kWhite);
      c.Box(4, 2, 11, 6, kBlack);
      c.Fill(4, 11, 11, 14, kWhite);
      break;
    case 24: c.Glyph(kQuestion, 3, 1, kBlue); break;  // help
    default: break;
  }
}

}  // namespace

std::vector<uint32_t> MainToolbarImages() {
  // Starts at 0 throughout, and Draw touches only the pixels of its shapes, so the background of
  // each image stays 0.
  std::vector<uint32_t> strip(static_cast<size_t>(kSize) * kSize * kToolbarImageCount, 0u);
  for (int i = 0; i < kToolbarImageCount; ++i) {
    Canvas canvas(strip, i);
    Draw(canvas, i);
  }
  return strip;
}

}  // namespace shell
