// Metafile recording, the placeable file and printing to PDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/printer.h"

namespace gdi = platform::gdi;
using gdi::Rgb;

namespace {

std::string MetafileTempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("ql-gdi-" + std::to_string(::getpid()) + "-" + name)).string();
}

std::vector<std::uint16_t> Functions(const gdi::ParsedMetafile& parsed) {
  std::vector<std::uint16_t> out;
  for (const auto& r : parsed.records) out.push_back(r.function);
  return out;
}

}  // namespace

TEST(GdiMetafile, RecordsTheCallsInOrderWithAValidHeader) {
  auto dc = gdi::CreateMetafileDc();
  ASSERT_TRUE(dc);
  EXPECT_EQ(gdi::GetDeviceCaps(*dc, gdi::TECHNOLOGY), gdi::DT_METAFILE);
  gdi::SetWindowExtEx(*dc, 400, 300, nullptr);
  auto pen = gdi::CreatePen(gdi::PS_DOT, 1, Rgb(255, 0, 0));
  auto oldPen = gdi::SelectObject(*dc, pen);
  gdi::MoveToEx(*dc, 10, 20, nullptr);
  gdi::LineTo(*dc, 30, 40);
  gdi::Ellipse(*dc, 1, 2, 3, 4);
  gdi::SelectObject(*dc, oldPen);  // the dotted pen leaves the object table
  gdi::SetBkMode(*dc, gdi::TRANSPARENT);
  gdi::TextOut(*dc, 5, 6, "Hi");
  const std::vector<std::uint8_t> comment{'M', 'D', 'L', 'S', 'K', 0, 1};
  ASSERT_TRUE(gdi::RecordMetafileComment(*dc, comment));
  const std::vector<std::uint8_t> bytes = gdi::CloseMetafile(std::move(dc));
  ASSERT_FALSE(bytes.empty());

  gdi::ParsedMetafile parsed;
  std::string error;
  ASSERT_TRUE(gdi::ParseMetafile(bytes, &parsed, &error)) << error;
  EXPECT_FALSE(parsed.placeable);
  EXPECT_EQ(parsed.header.type, 1);
  EXPECT_EQ(parsed.header.version, 0x0300);
  EXPECT_EQ(parsed.header.sizeWords * 2, bytes.size());
  EXPECT_EQ(parsed.header.objects, 2);
  std::uint32_t largest = 0;
  for (const auto& r : parsed.records) largest = std::max<std::uint32_t>(largest, 3 + r.params.size());
  EXPECT_EQ(parsed.header.maxRecordWords, largest);

  const std::vector<std::uint16_t> expected{
      gdi::META_SETWINDOWEXT,     gdi::META_CREATEPENINDIRECT, gdi::META_SELECTOBJECT,
      gdi::META_MOVETO,           gdi::META_LINETO,            gdi::META_ELLIPSE,
      gdi::META_CREATEPENINDIRECT, gdi::META_SELECTOBJECT,     gdi::META_DELETEOBJECT,
      gdi::META_SETBKMODE,        gdi::META_TEXTOUT,           gdi::META_ESCAPE,
      gdi::META_EOF};
  EXPECT_EQ(Functions(parsed), expected);
  const auto& r = parsed.records;
  EXPECT_EQ(r[0].params, (std::vector<std::uint16_t>{300, 400}));            // y extent first
  EXPECT_EQ(r[1].params, (std::vector<std::uint16_t>{2, 1, 0, 0x00FF, 0}));  // style, width, colour
  EXPECT_EQ(r[2].params, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(r[3].params, (std::vector<std::uint16_t>{20, 10}));
  EXPECT_EQ(r[5].params, (std::vector<std::uint16_t>{4, 3, 2, 1}));  // bottom, right, top, left
  EXPECT_EQ(r[7].params, (std::vector<std::uint16_t>{1}));           // the stock pen takes slot 1
  EXPECT_EQ(r[8].params, (std::vector<std::uint16_t>{0}));           // and the dotted one goes
  EXPECT_EQ(r[10].params, (std::vector<std::uint16_t>{2, 'H' | ('i' << 8), 6, 5}));
  std::uint16_t escape = 0;
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(gdi::MetaEscapeData(r[11], &escape, &data));
  EXPECT_EQ(escape, gdi::MFCOMMENT);
  EXPECT_EQ(data, comment);
}

TEST(GdiMetafile, SavedStatesKeepTheirObjectsAndBlitsBecomeDibs) {
  auto dc = gdi::CreateMetafileDc();
  gdi::SelectObject(*dc, gdi::CreateSolidBrush(Rgb(1, 2, 3)));
  gdi::SaveDC(*dc);
  gdi::SelectObject(*dc, gdi::CreateSolidBrush(Rgb(4, 5, 6)));
  gdi::RestoreDC(*dc, -1);
  // The saved brush was not deleted while a saved state held it.
  auto source = gdi::CreateImageDc(3, 2);
  gdi::SetPixel(*source, 0, 0, Rgb(9, 9, 9));
  ASSERT_TRUE(gdi::BitBlt(*dc, 10, 10, 3, 2, source.get(), 0, 0, gdi::SRCCOPY));
  gdi::PatBlt(*dc, 0, 0, 5, 5, gdi::PATCOPY);
  const auto bytes = gdi::CloseMetafile(std::move(dc));
  gdi::ParsedMetafile parsed;
  ASSERT_TRUE(gdi::ParseMetafile(bytes, &parsed, nullptr));
  int deletesOfSlot0 = 0;
  for (const auto& r : parsed.records)
    if (r.function == gdi::META_DELETEOBJECT && r.params[0] == 0) ++deletesOfSlot0;
  EXPECT_EQ(deletesOfSlot0, 0);
  const auto functions = Functions(parsed);
  // Without a frame set by the caller the metafile frames what was drawn.
  EXPECT_EQ(functions[0], gdi::META_SETWINDOWORG);
  EXPECT_EQ(functions[1], gdi::META_SETWINDOWEXT);
  auto blit = std::find(functions.begin(), functions.end(), gdi::META_STRETCHDIB);
  ASSERT_NE(blit, functions.end());
  const auto& record = parsed.records[static_cast<std::size_t>(blit - functions.begin())];
  EXPECT_EQ(record.params[0] | (record.params[1] << 16), gdi::SRCCOPY);
  EXPECT_EQ(record.params[3], 2);   // source height
  EXPECT_EQ(record.params[4], 3);   // source width
  EXPECT_EQ(record.params[9], 10);  // y
  EXPECT_EQ(record.params[10], 10); // x
  EXPECT_EQ(record.params[11], 40); // the DIB's header size
}

TEST(GdiMetafile, PlaceableFileHasKeyBoundsAndChecksum) {
  auto dc = gdi::CreateMetafileDc();
  gdi::Rectangle(*dc, 0, 0, 400, 300);
  const auto bytes = gdi::CloseMetafile(std::move(dc));
  const std::string path = MetafileTempPath("image.wmf");
  std::string error;
  ASSERT_TRUE(gdi::WritePlaceableMetafile(path, bytes, {0, 0, 400, 300}, 96, &error)) << error;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 22 + bytes.size());
  const gdi::PlaceableHeader h = gdi::ReadPlaceableHeader(file.data());
  EXPECT_EQ(h.key, 0x9AC6CDD7u);
  EXPECT_EQ(h.right, 400);
  EXPECT_EQ(h.bottom, 300);
  EXPECT_EQ(h.unitsPerInch, 96);
  std::uint16_t sum = 0;
  for (int i = 0; i < 10; ++i) sum ^= static_cast<std::uint16_t>(file[2 * i] | (file[2 * i + 1] << 8));
  EXPECT_EQ(h.checksum, sum);
  gdi::ParsedMetafile parsed;
  ASSERT_TRUE(gdi::ParseMetafile(file, &parsed, &error)) << error;
  EXPECT_TRUE(parsed.placeable);

  // Damage is refused: a wrong checksum, a record running past the end.
  auto bad = file;
  bad[20] ^= 1;
  EXPECT_FALSE(gdi::ParseMetafile(bad, nullptr, &error));
  bad = file;
  bad[22 + 18] = 0xFF;  // first record's size
  bad[22 + 19] = 0x7F;
  EXPECT_FALSE(gdi::ParseMetafile(bad, nullptr, &error));
  EXPECT_FALSE(gdi::ParseMetafile(std::vector<std::uint8_t>(file.begin(), file.end() - 6), nullptr, &error));
  // A file is never written from a metafile that does not parse.
  EXPECT_FALSE(gdi::WritePlaceableMetafile(path + "x", std::vector<std::uint8_t>(5, 0), {0, 0, 1, 1}, 96, &error));
  std::remove(path.c_str());
}

TEST(GdiPrinter, PrintsPagesIntoAPdfAndReportsItsCaps) {
  const std::string path = MetafileTempPath("print.pdf");
  gdi::PrinterOptions options;
  options.toPdf = true;
  options.pdfPath = path;
  options.dotsPerInch = 100;
  std::string error;
  auto dc = gdi::CreatePrinterDc(options, &error);
  ASSERT_TRUE(dc) << error;
  EXPECT_EQ(gdi::GetDeviceCaps(*dc, gdi::TECHNOLOGY), gdi::DT_RASPRINTER);
  const int width = gdi::GetDeviceCaps(*dc, gdi::HORZRES);
  const int height = gdi::GetDeviceCaps(*dc, gdi::VERTRES);
  EXPECT_GT(width, 700);  // a letter or A4 page at 100 dots per inch
  EXPECT_GT(height, width);
  EXPECT_EQ(gdi::GetDeviceCaps(*dc, gdi::ASPECTX), gdi::GetDeviceCaps(*dc, gdi::ASPECTY));
  EXPECT_NE(gdi::GetDeviceCaps(*dc, gdi::RASTERCAPS) & gdi::RC_STRETCHDIB, 0);
  EXPECT_GT(gdi::GetDeviceCaps(*dc, gdi::NUMCOLORS), 2);
  EXPECT_EQ(gdi::GetPrinterDeviceName(*dc), "PDF");

  int polls = 0;
  gdi::SetAbortProc(*dc, [&](gdi::Dc&, int) { return ++polls < 100; });
  ASSERT_GT(gdi::StartDoc(*dc, {"Taviro: Printing"}), 0);
  ASSERT_GT(gdi::StartPage(*dc), 0);
  gdi::Rect band;
  ASSERT_GT(gdi::NextBand(*dc, &band), 0);
  EXPECT_EQ(band, (gdi::Rect{0, 0, width, height}));
  gdi::Ellipse(*dc, 100, 100, 400, 300);
  ASSERT_GT(gdi::NextBand(*dc, &band), 0);
  EXPECT_TRUE(band.IsEmpty());
  ASSERT_GT(gdi::EndPage(*dc), 0);
  ASSERT_GT(gdi::EndDoc(*dc), 0);
  EXPECT_GT(polls, 0);
  dc.reset();
  std::ifstream in(path, std::ios::binary);
  char magic[5] = {};
  in.read(magic, 4);
  EXPECT_STREQ(magic, "%PDF");
  std::remove(path.c_str());

  // A cancelling abort procedure stops the band loop.
  auto cancelled = gdi::CreatePrinterDc(options, &error);
  ASSERT_TRUE(cancelled);
  gdi::SetAbortProc(*cancelled, [](gdi::Dc&, int) { return false; });
  ASSERT_GT(gdi::StartDoc(*cancelled, {"x"}), 0);
  gdi::StartPage(*cancelled);
  EXPECT_EQ(gdi::NextBand(*cancelled, &band), gdi::SP_APPABORT);
  gdi::AbortDoc(*cancelled);
  std::remove(path.c_str());
  // Page calls on a DC that is not a printer fail.
  auto screen = gdi::CreateImageDc(2, 2);
  EXPECT_LT(gdi::StartDoc(*screen, {"x"}), 1);
}
