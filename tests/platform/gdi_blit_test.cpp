// Block transfers, bitmaps, DIBs and BMP files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"

namespace gdi = platform::gdi;
using gdi::ColorRef;
using gdi::Rgb;

namespace {

constexpr ColorRef kW = Rgb(255, 255, 255);
constexpr ColorRef kB = Rgb(0, 0, 0);

// A memory DC holding a colour bitmap with the given 2 x 2 pixels.
gdi::DcHandle TwoByTwo(ColorRef a, ColorRef b, ColorRef c, ColorRef d) {
  auto dc = gdi::CreateCompatibleDC(nullptr);
  auto screen = gdi::CreateImageDc(1, 1);
  gdi::SelectObject(*dc, gdi::CreateCompatibleBitmap(*screen, 2, 2));
  gdi::SetPixel(*dc, 0, 0, a);
  gdi::SetPixel(*dc, 1, 0, b);
  gdi::SetPixel(*dc, 0, 1, c);
  gdi::SetPixel(*dc, 1, 1, d);
  return dc;
}

std::vector<ColorRef> Pixels(gdi::Dc& dc) {
  return {gdi::GetPixel(dc, 0, 0), gdi::GetPixel(dc, 1, 0), gdi::GetPixel(dc, 0, 1), gdi::GetPixel(dc, 1, 1)};
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("ql-gdi-" + std::to_string(::getpid()) + "-" + name)).string();
}

}  // namespace

TEST(GdiBlit, RasterOperationTruthTables) {
  // Source 0 0 1 1 against destination 0 1 0 1: every operation's table.
  struct Case {
    const char* name;
    std::uint32_t rop;
    std::vector<ColorRef> expected;
  } cases[] = {
      {"SRCCOPY", gdi::SRCCOPY, {kB, kB, kW, kW}},
      {"SRCAND", gdi::SRCAND, {kB, kB, kB, kW}},
      {"SRCPAINT", gdi::SRCPAINT, {kB, kW, kW, kW}},
      {"SRCINVERT", gdi::SRCINVERT, {kB, kW, kW, kB}},
      {"DSTINVERT", gdi::DSTINVERT, {kW, kB, kW, kB}},
      {"BLACKNESS", gdi::BLACKNESS, {kB, kB, kB, kB}},
      {"WHITENESS", gdi::WHITENESS, {kW, kW, kW, kW}},
      {"PATCOPY", gdi::PATCOPY, {Rgb(9, 8, 7), Rgb(9, 8, 7), Rgb(9, 8, 7), Rgb(9, 8, 7)}},
      {"dest AND NOT source", gdi::DSNA, {kB, kW, kB, kB}},
  };
  auto source = TwoByTwo(kB, kB, kW, kW);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dest = TwoByTwo(kB, kW, kB, kW);
    gdi::SelectObject(*dest, gdi::CreateSolidBrush(Rgb(9, 8, 7)));
    ASSERT_TRUE(gdi::BitBlt(*dest, 0, 0, 2, 2, source.get(), 0, 0, c.rop));
    EXPECT_EQ(Pixels(*dest), c.expected);
  }
  // The operations work bit by bit on colours.
  auto dest = TwoByTwo(Rgb(0x12, 0x34, 0x56), kB, kB, kB);
  auto colour = TwoByTwo(Rgb(0x0F, 0xF0, 0x3C), kB, kB, kB);
  gdi::BitBlt(*dest, 0, 0, 1, 1, colour.get(), 0, 0, gdi::SRCAND);
  EXPECT_EQ(gdi::GetPixel(*dest, 0, 0), Rgb(0x02, 0x30, 0x14));
  gdi::BitBlt(*dest, 0, 0, 1, 1, colour.get(), 0, 0, gdi::SRCINVERT);
  EXPECT_EQ(gdi::GetPixel(*dest, 0, 0), Rgb(0x0D, 0xC0, 0x28));
  // Operations without a source need none; those with one fail without it.
  EXPECT_TRUE(gdi::PatBlt(*dest, 0, 0, 2, 2, gdi::WHITENESS));
  EXPECT_FALSE(gdi::BitBlt(*dest, 0, 0, 2, 2, nullptr, 0, 0, gdi::SRCCOPY));
}

TEST(GdiBlit, FillsThatNeedOnlyTheBrushCoverExactlyTheirRectangle) {
  // An 8 x 6 surface of grey, filled in (left, top, width, height); the
  // pixels inside the expected box change to the colour, the rest stay.
  const ColorRef grey = Rgb(100, 100, 100), brush = Rgb(0x12, 0x34, 0x56);
  struct Case {
    const char* name;
    std::uint32_t rop;
    int left, top, width, height;
    gdi::Rect clip;  // empty: none
    bool mono;
    gdi::Rect box;  // what changes
    ColorRef colour;
  } cases[] = {
      {"PATCOPY", gdi::PATCOPY, 2, 1, 3, 4, {}, false, {2, 1, 5, 5}, brush},
      {"negative width", gdi::PATCOPY, 5, 1, -3, 2, {}, false, {2, 1, 5, 3}, brush},
      {"clipped", gdi::PATCOPY, 0, 0, 8, 6, {3, 2, 6, 4}, false, {3, 2, 6, 4}, brush},
      {"past the edges", gdi::PATCOPY, -3, 4, 20, 9, {}, false, {0, 4, 8, 6}, brush},
      {"inverse of the brush", 0x000F0001u, 1, 1, 2, 2, {}, false, {1, 1, 3, 3}, Rgb(0xED, 0xCB, 0xA9)},
      {"BLACKNESS", gdi::BLACKNESS, 6, 0, 2, 6, {}, false, {6, 0, 8, 6}, Rgb(0, 0, 0)},
      {"WHITENESS on a mask", gdi::WHITENESS, 0, 0, 4, 1, {}, true, {0, 0, 4, 1}, Rgb(255, 255, 255)},
      {"dark brush on a mask", gdi::PATCOPY, 1, 2, 3, 3, {}, true, {1, 2, 4, 5}, Rgb(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gdi::DcHandle dc;
    if (c.mono) {
      dc = gdi::CreateCompatibleDC(nullptr);
      gdi::SelectObject(*dc, gdi::CreateBitmap(8, 6, 1, 1, nullptr));
    } else {
      dc = gdi::CreateImageDc(8, 6);
    }
    const ColorRef ground = c.mono ? Rgb(255, 255, 255) : grey;
    gdi::FillRect(*dc, gdi::Rect{0, 0, 8, 6}, gdi::CreateSolidBrush(ground));
    gdi::SelectObject(*dc, gdi::CreateSolidBrush(brush));
    if (c.clip.right > c.clip.left) gdi::IntersectClipRect(*dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    ASSERT_TRUE(gdi::PatBlt(*dc, c.left, c.top, c.width, c.height, c.rop));
    gdi::ResetClip(*dc);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= c.box.left && x < c.box.right && y >= c.box.top && y < c.box.bottom;
        EXPECT_EQ(gdi::GetPixel(*dc, x, y), inside ? c.colour : ground) << x << "," << y;
      }
  }
}

TEST(GdiBlit, MonochromeMasksMeetColourBitmaps) {
  // A 3 x 2 mask: rows padded to 16 bits, leftmost pixel in the high bit.
  const std::uint8_t bits[] = {0xA0, 0x00, 0x40, 0x00};  // 1 0 1 / 0 1 0
  auto mask = gdi::CreateBitmap(3, 2, 1, 1, bits);
  ASSERT_TRUE(mask);
  const gdi::BitmapInfo info = gdi::GetBitmapInfo(*mask);
  EXPECT_EQ(info.bitsPixel, 1);
  EXPECT_EQ(info.widthBytes, 2);
  std::uint8_t back[4] = {};
  EXPECT_EQ(gdi::GetBitmapBits(*mask, 4, back), 4);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), std::vector<std::uint8_t>(bits, bits + 4));

  auto maskDc = gdi::CreateCompatibleDC(nullptr);
  gdi::SelectObject(*maskDc, mask);
  // Monochrome to colour: 0 bits take the text colour, 1 bits the background.
  auto view = gdi::CreateImageDc(3, 2);
  gdi::SetTextColor(*view, Rgb(255, 0, 0));
  gdi::SetBkColor(*view, Rgb(0, 0, 255));
  gdi::BitBlt(*view, 0, 0, 3, 2, maskDc.get(), 0, 0, gdi::SRCCOPY);
  EXPECT_EQ(gdi::GetPixel(*view, 0, 0), Rgb(0, 0, 255));
  EXPECT_EQ(gdi::GetPixel(*view, 1, 0), Rgb(255, 0, 0));
  EXPECT_EQ(gdi::GetPixel(*view, 1, 1), Rgb(0, 0, 255));

  // Colour to monochrome: pixels equal to the source's background become 1.
  auto picture = gdi::CreateImageDc(3, 2);
  gdi::SetPixel(*picture, 0, 0, Rgb(10, 20, 30));
  gdi::SetBkColor(*picture, Rgb(10, 20, 30));
  auto newMask = gdi::CreateBitmap(3, 2, 1, 1, nullptr);
  auto newMaskDc = gdi::CreateCompatibleDC(nullptr);
  gdi::SelectObject(*newMaskDc, newMask);
  gdi::BitBlt(*newMaskDc, 0, 0, 3, 2, picture.get(), 0, 0, gdi::SRCCOPY);
  EXPECT_EQ(gdi::GetPixel(*newMaskDc, 0, 0), kW);
  EXPECT_EQ(gdi::GetPixel(*newMaskDc, 1, 0), kB);  // white picture pixel, not the background

  // Drawing on a monochrome bitmap maps colours to black or white.
  gdi::SetPixel(*newMaskDc, 2, 1, Rgb(250, 240, 230));
  EXPECT_EQ(gdi::GetPixel(*newMaskDc, 2, 1), kW);
  // A bitmap compatible with a DC holding a monochrome bitmap is monochrome.
  EXPECT_EQ(gdi::GetBitmapInfo(*gdi::CreateCompatibleBitmap(*newMaskDc, 4, 4)).bitsPixel, 1);
  EXPECT_EQ(gdi::GetBitmapInfo(*gdi::CreateCompatibleBitmap(*view, 4, 4)).bitsPixel, 24);
  // A bitmap cannot be selected into anything but a memory DC.
  EXPECT_FALSE(gdi::SelectObject(*view, gdi::CreateBitmap(2, 2, 1, 1, nullptr)));
}

TEST(GdiBlit, StretchBltScalesAndMirrors) {
  auto source = TwoByTwo(Rgb(1, 0, 0), Rgb(2, 0, 0), Rgb(3, 0, 0), Rgb(4, 0, 0));
  auto dest = gdi::CreateImageDc(4, 4);
  ASSERT_TRUE(gdi::StretchBlt(*dest, 0, 0, 4, 4, source.get(), 0, 0, 2, 2, gdi::SRCCOPY));
  EXPECT_EQ(gdi::GetPixel(*dest, 1, 1), Rgb(1, 0, 0));
  EXPECT_EQ(gdi::GetPixel(*dest, 2, 1), Rgb(2, 0, 0));
  EXPECT_EQ(gdi::GetPixel(*dest, 3, 3), Rgb(4, 0, 0));
  // A negative destination width mirrors left and right.
  ASSERT_TRUE(gdi::StretchBlt(*dest, 2, 0, -2, 2, source.get(), 0, 0, 2, 2, gdi::SRCCOPY));
  EXPECT_EQ(gdi::GetPixel(*dest, 0, 0), Rgb(2, 0, 0));
  EXPECT_EQ(gdi::GetPixel(*dest, 1, 0), Rgb(1, 0, 0));
}

TEST(GdiBlit, StretchDibitsDrawsBottomUpRows) {
  // 2 x 2, 24 bits: rows of 6 bytes padded to 8, the bottom row first.
  gdi::BitmapInfoHeader header;
  header.width = 2;
  header.height = 2;
  std::uint8_t info[40];
  gdi::WriteInfoHeader(header, info);
  const std::uint8_t rows[] = {
      0, 0, 255, 0, 255, 0, 0xEE, 0xEE,  // bottom: red, green, padding
      255, 0, 0, 255, 255, 255, 0xEE, 0xEE,  // top: blue, white, padding
  };
  auto dc = gdi::CreateImageDc(6, 6);
  EXPECT_EQ(gdi::StretchDIBits(*dc, 0, 0, 2, 2, 0, 0, 2, 2, rows, info, gdi::DIB_RGB_COLORS, gdi::SRCCOPY), 2);
  EXPECT_EQ(gdi::GetPixel(*dc, 0, 0), Rgb(0, 0, 255));
  EXPECT_EQ(gdi::GetPixel(*dc, 1, 0), kW);
  EXPECT_EQ(gdi::GetPixel(*dc, 0, 1), Rgb(255, 0, 0));
  EXPECT_EQ(gdi::GetPixel(*dc, 1, 1), Rgb(0, 255, 0));
  // Scaled to 4 x 4 at (2, 2).
  gdi::StretchDIBits(*dc, 2, 2, 4, 4, 0, 0, 2, 2, rows, info, gdi::DIB_RGB_COLORS, gdi::SRCCOPY);
  EXPECT_EQ(gdi::GetPixel(*dc, 3, 3), Rgb(0, 0, 255));
  EXPECT_EQ(gdi::GetPixel(*dc, 5, 5), Rgb(0, 255, 0));
  // The source rectangle of a bottom-up DIB counts from the bottom row.
  auto bottom = gdi::CreateImageDc(2, 1);
  gdi::StretchDIBits(*bottom, 0, 0, 2, 1, 0, 0, 2, 1, rows, info, gdi::DIB_RGB_COLORS, gdi::SRCCOPY);
  EXPECT_EQ(gdi::GetPixel(*bottom, 0, 0), Rgb(255, 0, 0));
  // A header claiming an impossible depth draws nothing.
  header.bitCount = 7;
  gdi::WriteInfoHeader(header, info);
  EXPECT_EQ(gdi::StretchDIBits(*dc, 0, 0, 2, 2, 0, 0, 2, 2, rows, info, gdi::DIB_RGB_COLORS, gdi::SRCCOPY), 0);
}

TEST(GdiBlit, DibSectionBitsAndDrawingSeeEachOther) {
  gdi::BitmapInfoHeader header;
  header.width = 3;
  header.height = 2;
  auto section = gdi::CreateDIBSection(nullptr, header);
  ASSERT_TRUE(section);
  EXPECT_EQ(gdi::DibSectionStride(*section), 12);
  std::uint8_t* bits = gdi::DibSectionBits(*section);
  ASSERT_NE(bits, nullptr);
  // Bottom row, first pixel: blue, green, red bytes.
  bits[0] = 30;
  bits[1] = 20;
  bits[2] = 10;
  auto dc = gdi::CreateCompatibleDC(nullptr);
  gdi::SelectObject(*dc, section);
  EXPECT_EQ(gdi::GetPixel(*dc, 0, 1), Rgb(10, 20, 30));
  gdi::SetPixel(*dc, 2, 0, Rgb(1, 2, 3));
  bits = gdi::DibSectionBits(*section);
  EXPECT_EQ(bits[12 + 6], 3);
  EXPECT_EQ(bits[12 + 8], 1);
}

TEST(GdiBlit, BmpFilesRoundTripWithCorrectHeaders) {
  auto dc = gdi::CreateImageDc(5, 3);
  gdi::SetPixel(*dc, 0, 0, Rgb(255, 0, 0));
  gdi::SetPixel(*dc, 4, 2, Rgb(0, 0, 255));
  const gdi::PackedDib dib = gdi::PackBitmapAsDib(*gdi::GetSelectedBitmap(*dc));
  const std::string path = TempPath("round.bmp");
  std::string error;
  ASSERT_TRUE(gdi::WriteBmpFile(path, dib, &error)) << error;

  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 14u + 40u + 16u * 3u);  // rows of 15 bytes padded to 16
  const gdi::BitmapFileHeader fh = gdi::ReadFileHeader(file.data());
  EXPECT_EQ(fh.type, 0x4D42);
  EXPECT_EQ(fh.size, file.size());
  EXPECT_EQ(fh.offBits, 54u);
  const gdi::BitmapInfoHeader ih = gdi::ReadInfoHeader(file.data() + 14);
  EXPECT_EQ(ih.size, 40u);
  EXPECT_EQ(ih.width, 5);
  EXPECT_EQ(ih.height, 3);
  EXPECT_EQ(ih.bitCount, 24);
  EXPECT_EQ(ih.sizeImage, 48u);
  // The first row in the file is the bottom one: its last pixel is blue.
  EXPECT_EQ(file[54 + 12], 255);

  gdi::PackedDib back;
  gdi::BitmapFileHeader readHeader;
  ASSERT_TRUE(gdi::ReadBmpFile(path, &back, &readHeader, &error)) << error;
  EXPECT_EQ(back, dib);
  auto bitmap = gdi::CreateBitmapFromDib(back);
  ASSERT_TRUE(bitmap);
  auto view = gdi::CreateCompatibleDC(nullptr);
  gdi::SelectObject(*view, bitmap);
  EXPECT_EQ(gdi::GetPixel(*view, 0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(gdi::GetPixel(*view, 4, 2), Rgb(0, 0, 255));

  // Damaged files are refused with a reason.
  struct Damage {
    const char* what;
    std::size_t keep;
    std::size_t at;
    std::uint8_t value;
  } damages[] = {{"cut short", 60, 0, 'B'}, {"no magic", file.size(), 0, 'X'},
                 {"huge width", file.size(), 14 + 7, 0x7F}, {"offset outside", file.size(), 13, 0x7F}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<std::uint8_t> bad(file.begin(), file.begin() + static_cast<long>(d.keep));
    bad[d.at] = d.value;
    const std::string badPath = TempPath("bad.bmp");
    std::ofstream(badPath, std::ios::binary).write(reinterpret_cast<const char*>(bad.data()),
                                                   static_cast<std::streamsize>(bad.size()));
    error.clear();
    EXPECT_FALSE(gdi::ReadBmpFile(badPath, &back, nullptr, &error));
    EXPECT_FALSE(error.empty());
    std::remove(badPath.c_str());
  }
  std::remove(path.c_str());

  // A monochrome bitmap packs to 1 bit with a black and white colour table.
  const gdi::PackedDib mono = gdi::PackBitmapAsDib(*gdi::CreateBitmap(3, 2, 1, 1, nullptr));
  gdi::DibView parsed;
  ASSERT_TRUE(gdi::ParseDib(mono, &parsed, &error)) << error;
  EXPECT_EQ(parsed.header.bitCount, 1);
  ASSERT_EQ(parsed.colors.size(), 2u);
  EXPECT_EQ(parsed.colors[1].red, 255);
}

TEST(GdiBlit, MaskedSpriteKeepsTheBackgroundAroundADisc) {
  // The shaded renderers' sprite: a monochrome mask with a white disc, an
  // image ANDed with it, then dest AND NOT mask, then dest OR image.
  auto view = gdi::CreateImageDc(20, 20);
  gdi::PatBlt(*view, 0, 0, 20, 20, gdi::PATCOPY);  // white stock brush
  gdi::SelectObject(*view, gdi::CreateSolidBrush(Rgb(0, 0, 128)));
  gdi::PatBlt(*view, 0, 0, 20, 20, gdi::PATCOPY);
  gdi::SetTextColor(*view, kB);
  gdi::SetBkColor(*view, kW);

  auto maskDc = gdi::CreateCompatibleDC(view.get());
  gdi::SelectObject(*maskDc, gdi::CreateBitmap(10, 10, 1, 1, nullptr));
  gdi::SelectObject(*maskDc, gdi::GetStockObject(gdi::WHITE_BRUSH));
  gdi::SelectObject(*maskDc, gdi::GetStockObject(gdi::WHITE_PEN));
  gdi::PatBlt(*maskDc, 0, 0, 10, 10, gdi::BLACKNESS);
  gdi::Ellipse(*maskDc, 0, 0, 10, 10);

  auto imageDc = gdi::CreateCompatibleDC(view.get());
  gdi::SelectObject(*imageDc, gdi::CreateCompatibleBitmap(*view, 10, 10));
  gdi::SetTextColor(*imageDc, kB);
  gdi::SetBkColor(*imageDc, kW);
  gdi::SelectObject(*imageDc, gdi::CreateSolidBrush(Rgb(255, 200, 0)));
  gdi::PatBlt(*imageDc, 0, 0, 10, 10, gdi::PATCOPY);
  gdi::BitBlt(*imageDc, 0, 0, 10, 10, maskDc.get(), 0, 0, gdi::SRCAND);

  gdi::BitBlt(*view, 5, 5, 10, 10, maskDc.get(), 0, 0, gdi::DSNA);
  gdi::BitBlt(*view, 5, 5, 10, 10, imageDc.get(), 0, 0, gdi::SRCPAINT);
  EXPECT_EQ(gdi::GetPixel(*view, 10, 10), Rgb(255, 200, 0));  // the disc
  EXPECT_EQ(gdi::GetPixel(*view, 5, 5), Rgb(0, 0, 128));      // its corner shows the view
  EXPECT_EQ(gdi::GetPixel(*view, 2, 2), Rgb(0, 0, 128));      // outside the sprite
}

TEST(GdiBlit, ReadsBmpFilesOfOtherLayouts) {
  // Files not written by us: an 8-bit file with a three-colour table, and a
  // top-down 24-bit file (negative height).
  struct Case {
    const char* file;
    int width, height;
    std::vector<ColorRef> topRowThenBottomRow;
  } cases[] = {
      {"palette8_3x2.bmp", 3, 2,
       {Rgb(0, 0, 255), Rgb(0, 0, 255), Rgb(255, 0, 0), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)}},
      {"topdown24_2x2.bmp", 2, 2, {kW, kB, Rgb(255, 0, 0), Rgb(0, 0, 255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    gdi::PackedDib dib;
    std::string error;
    ASSERT_TRUE(gdi::ReadBmpFile(std::string(QUELMAR_TEST_DATA) + "/platform/" + c.file, &dib, nullptr, &error))
        << error;
    auto bitmap = gdi::CreateBitmapFromDib(dib, &error);
    ASSERT_TRUE(bitmap) << error;
    auto dc = gdi::CreateCompatibleDC(nullptr);
    gdi::SelectObject(*dc, bitmap);
    std::vector<ColorRef> seen;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) seen.push_back(gdi::GetPixel(*dc, x, y));
    EXPECT_EQ(seen, c.topRowThenBottomRow);
    // The same DIB drawn with StretchPackedDib gives the same picture.
    auto view = gdi::CreateImageDc(c.width, c.height);
    EXPECT_EQ(gdi::StretchPackedDib(*view, 0, 0, c.width, c.height, 0, 0, c.width, c.height, dib, gdi::SRCCOPY),
              c.height);
    EXPECT_EQ(gdi::GetPixel(*view, 0, 0), c.topRowThenBottomRow[0]);
  }
}
