// Copy Image: the view written as BMP files that an independent reader opens
// with the frame's pixels, the clipboard bitmap and metafile, and the image
// settings' exclusion rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command/menu_dispatcher.h"
#include "core/error_frames.h"
#include "core/read_monitor.h"
#include "files/file_roles.h"
#include "view/document_view.h"
#include "files/kvn_reader.h"
#include "files/kvn_records.h"
#include "files/text_stream.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/metafile.h"
#include "platform/gl/gl_context.h"
#include "platform/win/clipboard.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "softrender/unit_sphere_lists.h"
#include "softrender/render_mode.h"
#include "view/gl_paint.h"
#include "view/gl_primitives.h"
#include "view/gl_scene.h"
#include "view/image_capture.h"
#include "view/scale_to_fit.h"
#include "view/view_fixture.h"
#include "lexory/ids.h"

namespace {

namespace gdi = platform::gdi;
namespace win = platform::win;
using test_molecules::Place;

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// Runs `f`; answers the number of the error it raised, 0 for none.
template <typename F>
int32_t RaisedBy(F f) {
  int32_t raised = 0;
  ErrorFrame frame;
  try {
    f();
  } catch (const NumberedError& e) {
    raised = e.id;
  }
  PopErrorFrame(1);
  return raised;
}

class CaptureTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ResetImageCapture();
    win::ResetClipboard();
    folder_ = std::filesystem::temp_directory_path() / ("quelmar-capture-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::string base = (folder_ / "view").string();
    std::snprintf(GetImageCaptureSettings().fileName, sizeof GetImageCaptureSettings().fileName, "%s", base.c_str());
  }
  void TearDown() override {
    ResetGlPaint();
    FreeGlScene();
    ResetGlRenderer();
    ResetGlPrimitives();
    ResetUnitSphereLists();
    SetOpenGlRendering(false);
    ResetImageCapture();
    ResetFileRoles();
    win::ResetClipboard();
    std::filesystem::remove_all(folder_);
    ViewTest::TearDown();
  }

  void StartGlView() {
    std::string error;
    context_ = platform::gl::OffscreenGlContext::Create(kWidth, kHeight, &error);
    ASSERT_NE(context_, nullptr) << error;
    ASSERT_TRUE(context_->MakeCurrent());
    ResetGlPaint();
    ResetGlRenderer();
    ResetGlPrimitives();
    ResetUnitSphereLists();
    SetOpenGlRendering(true);
    CreateGlScene();
    SetViewGlSurface(context_.get());
    ResizeViewSurface(kWidth, kHeight);
    ResetView();
    std::vector<AtomNode*> atoms = Chain(3);
    Place(atoms[0], -1.2, -0.5, 0);
    Place(atoms[1], 0, 0.5, 0);
    Place(atoms[2], 1.2, -0.5, 0);
    ScaleToFit(kFitApply | kFitDepth);
  }

  // Every pixel of the DIB against the frame left in the context.
  void ExpectFramePixels(const gdi::PackedDib& dib) {
    gdi::DibView view;
    std::string error;
    ASSERT_TRUE(gdi::ParseDib(dib, &view, &error)) << error;
    ASSERT_EQ(view.header.width, kWidth);
    ASSERT_EQ(std::abs(view.header.height), kHeight);
    std::vector<uint8_t> frame = context_->ReadPixels();
    int lit = 0, mismatched = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* p = &frame[(y * kWidth + x) * 4];
        const uint32_t expected = gdi::Rgb(p[0], p[1], p[2]);
        const uint32_t got = gdi::DibPixelRgb(view, x, y);
        const uint32_t gotRgb = gdi::Rgb((got >> 16) & 0xFF, (got >> 8) & 0xFF, got & 0xFF);
        mismatched += gotRgb != expected ? 1 : 0;
        lit += expected != 0 ? 1 : 0;
      }
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(lit, 20);  // the molecule is in the picture
  }

  std::filesystem::path folder_;
  std::unique_ptr<platform::gl::OffscreenGlContext> context_;
};

TEST_F(CaptureTest, RgbBitmapAloneWritesAFileWithTheFramePixels) {
  StartGlView();
  ImageCaptureSettings& s = GetImageCaptureSettings();
  s.formatBitmap = 0;
  s.formatBitmapRgb = 1;
  s.destinationFile = 1;
  s.destinationClipboard = 0;
  CopyImage(0);
  const std::string path = (folder_ / "view.bmp").string();
  ASSERT_TRUE(std::filesystem::exists(path));
  gdi::PackedDib dib;
  gdi::BitmapFileHeader header;
  std::string error;
  // The reader checks the header's file size against the file's length.
  ASSERT_TRUE(gdi::ReadBmpFile(path, &dib, &header, &error)) << error;
  EXPECT_EQ(header.size, std::filesystem::file_size(path));
  EXPECT_EQ(header.offBits, 54u);
  ExpectFramePixels(dib);
  // Nothing went to the clipboard; the settings are as they were.
  EXPECT_FALSE(win::IsClipboardFormatAvailable(win::CF_BITMAP));
  EXPECT_EQ(s.formatBitmap, 0);
}

TEST_F(CaptureTest, BitmapToFileAndClipboard) {
  StartGlView();
  ImageCaptureSettings& s = GetImageCaptureSettings();
  s.destinationFile = 1;
  s.destinationClipboard = 1;
  CopyImage(0);
  std::optional<win::ClipboardBytes> clip = win::GetClipboardData(win::CF_BITMAP);
  ASSERT_TRUE(clip.has_value());
  ExpectFramePixels(*clip);
  gdi::PackedDib dib;
  ASSERT_TRUE(gdi::ReadBmpFile((folder_ / "view.bmp").string(), &dib, nullptr, nullptr));
  ExpectFramePixels(dib);
  EXPECT_TRUE(win::CloseClipboard() == false);  // the capture closed it
}

TEST_F(CaptureTest, MetafileGoesToFileAndClipboardInHundredthsOfAMillimetre) {
  StartGlView();
  ImageCaptureSettings& s = GetImageCaptureSettings();
  s.formatBitmap = 0;
  s.formatMetafile = 1;
  s.destinationFile = 1;
  s.destinationClipboard = 1;
  CopyImage(0);
  std::vector<uint8_t> bytes;
  {
    FILE* f = std::fopen((folder_ / "view.wmf").string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  gdi::ParsedMetafile parsed;
  std::string error;
  ASSERT_TRUE(gdi::ParseMetafile(bytes, &parsed, &error)) << error;
  EXPECT_TRUE(parsed.placeable);
  EXPECT_EQ(parsed.placeableHeader.right, kWidth);
  EXPECT_EQ(parsed.placeableHeader.bottom, kHeight);
  EXPECT_EQ(parsed.placeableHeader.checksum, gdi::PlaceableChecksum(parsed.placeableHeader));
  EXPECT_TRUE(win::IsClipboardFormatAvailable(win::CF_METAFILEPICT));
  int32_t x = 0, y = 0;
  MetafilePictureExtent(400, 300, 96, 96, &x, &y);
  EXPECT_EQ(x, 10583);
  EXPECT_EQ(y, 7938);
}

TEST_F(CaptureTest, BlackAndWhiteSwitchesTheColoursOnlyForTheCapture) {
  StartGlView();
  ImageCaptureSettings& s = GetImageCaptureSettings();
  s.color = 0;
  s.destinationFile = 1;
  s.destinationClipboard = 0;
  const RenderingSettings before = GetRenderingSettings();
  CopyImage(0);
  EXPECT_EQ(GetRenderingSettings().backgroundColor, before.backgroundColor);
  EXPECT_EQ(GetRenderingSettings().atomColor, before.atomColor);
  EXPECT_EQ(GetRenderingSettings().selectionColor, before.selectionColor);
  gdi::PackedDib dib;
  ASSERT_TRUE(gdi::ReadBmpFile((folder_ / "view.bmp").string(), &dib, nullptr, nullptr));
  gdi::DibView view;
  ASSERT_TRUE(gdi::ParseDib(dib, &view, nullptr));
  EXPECT_EQ(view.header.bitCount, 1);
}

TEST_F(CaptureTest, FormatAndDestinationRules) {
  struct Case {
    const char* name;
    void (*set)(int32_t);
    int32_t value;
    int32_t raised;
  };
  const Case cases[] = {
      // With the initial settings (metafile off) turning RGB off is refused,
      // although it is already off.
      {"rgb off", SetImageFormatBitmapRgb, 0, kErrNoImageFormat},
      {"bitmap off", SetImageFormatBitmap, 0, kErrNoImageFormat},
      {"metafile off", SetImageFormatMetafile, 0, 0},
      {"clipboard off", SetImageDestinationClipboard, 0, kErrNoImageDestination},
      {"file on", SetImageDestinationFile, 1, 0},
      {"clipboard off with file on", SetImageDestinationClipboard, 0, 0},
      {"file off, the last destination", SetImageDestinationFile, 0, kErrNoImageDestination},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RaisedBy([&] { c.set(c.value); }), c.raised);
  }
  EXPECT_EQ(GetImageCaptureSettings().destinationFile, 1);
  EXPECT_EQ(GetImageCaptureSettings().destinationClipboard, 0);
  ResetImageOptions();
  EXPECT_EQ(GetImageCaptureSettings().formatBitmap, 1);
  EXPECT_EQ(GetImageCaptureSettings().destinationFile, 1);
  EXPECT_EQ(GetImageCaptureSettings().destinationClipboard, 0);
}

// What a headless script does: read a molecule file, choose the rendering
// method and the image settings through the command language, and run Copy
// Image; the off-screen view gives the picture.
TEST_F(CaptureTest, ReadMoleculeSetMethodAndCaptureTheOffscreenView) {
  std::string error;
  ASSERT_TRUE(StartOffscreenView(kWidth, kHeight, &error)) << error;
  ResetKvnRecords();
  ResetTextStream();
  ResetFileRoles();
  InstallDocumentView();
  RegisterViewPaintModule();

  const std::string sample = std::string(QUELMAR_BIN_DIR) + "/data/samples/water.kvn";
  std::FILE* f = std::fopen(sample.c_str(), "r");
  ASSERT_NE(f, nullptr) << sample;
  EXPECT_EQ(ReadKvnFile(f, sample.c_str(), 0, SilentReadMonitor()), 1);
  std::fclose(f);
  ASSERT_FALSE(test_molecules::AtomsOf(GetWorkspace()).empty());

  const std::string base = "\"" + (folder_ / "water").string() + "\"";
  EXPECT_EQ(Assign(kItemRenderMethod, "balls"), 0);
  EXPECT_EQ(Assign(kItemImageDestinationFile, "true"), 0);
  EXPECT_EQ(Assign(kItemImageDestinationClipboard, "false"), 0);
  EXPECT_EQ(Assign(kItemImageFileName, base.c_str()), 0);
  // Both destinations off is refused and leaves the file on.
  EXPECT_EQ(Assign(kItemImageDestinationFile, "false"), kErrNoImageDestination);
  MenuCommandHandler copy = GetMenuCommandHandler(kMenuEditCopyImage);
  ASSERT_NE(copy, nullptr);
  copy(kMenuEditCopyImage);

  gdi::PackedDib dib;
  ASSERT_TRUE(gdi::ReadBmpFile((folder_ / "water.bmp").string(), &dib, nullptr, &error)) << error;
  gdi::DibView view;
  ASSERT_TRUE(gdi::ParseDib(dib, &view, &error)) << error;
  int lit = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) lit += gdi::DibPixelRgb(view, x, y) != 0 ? 1 : 0;
  EXPECT_EQ(GetRenderMethod(), kMethodBalls);
  EXPECT_GT(lit, 100);
  // A picture that cannot be written is refused naming the file and why.
  const std::string nowhere = "\"" + (folder_ / "no-such-folder" / "water").string() + "\"";
  EXPECT_EQ(Assign(kItemImageFileName, nowhere.c_str()), 0);
  EXPECT_EQ(RaisedBy([&] { copy(kMenuEditCopyImage); }), kErrCannotSave);
  StopOffscreenView();
  ResetKvnRecords();
  ResetTextStream();
}

// The off-screen view is there at once with its size, but its context and
// scene only once something draws or reads it; a size given meanwhile is the
// one it is made with, and a size no context takes is refused at the start.
TEST_F(CaptureTest, TheOffscreenViewIsMadeWhenFirstDrawnInto) {
  std::string error;
  EXPECT_FALSE(StartOffscreenView(0, kHeight, &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(StartOffscreenView(kWidth, kHeight, &error)) << error;
  platform::gl::GlSurface* surface = GetViewGlSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_FALSE(IsOffscreenViewMade());
  EXPECT_EQ(GetGlScene(), nullptr);
  ResizeViewSurface(kWidth / 2, kHeight);
  EXPECT_FALSE(IsOffscreenViewMade());
  EXPECT_EQ(surface->Width(), kWidth / 2);

  ResetView();
  std::vector<AtomNode*> atoms = Chain(3);
  Place(atoms[0], -1.2, -0.5, 0);
  Place(atoms[1], 0, 0.5, 0);
  Place(atoms[2], 1.2, -0.5, 0);
  ScaleToFit(kFitApply | kFitDepth);
  gdi::BitmapHandle frame = RenderViewBitmapGl();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(IsOffscreenViewMade());
  EXPECT_NE(GetGlScene(), nullptr);
  const std::vector<uint8_t> pixels = surface->ReadPixels();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth / 2) * kHeight * 4);
  int lit = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] + pixels[i + 1] + pixels[i + 2] != 0 ? 1 : 0;
  EXPECT_GT(lit, 5);  // the molecule is drawn

  StopOffscreenView();
  EXPECT_FALSE(IsOffscreenViewMade());
  EXPECT_EQ(GetViewGlSurface(), nullptr);
}

// A screen that shows every window as a small known picture and keeps the
// pointer at a known place; the full screen may be refused.
class FakeScreen : public win::WindowBackend {
 public:
  bool GrabWindow(win::WindowHandle window, win::ScreenImage* out) override {
    grabbed = window;
    *out = Picture(10, 8);
    return true;
  }
  bool GrabScreen(win::ScreenImage* out, std::string* why) override {
    if (!screenReadable) {
      *why = "the test's display keeps the screen to itself";
      return false;
    }
    *out = Picture(16, 12);
    return true;
  }
  bool QueryCursorPosition(win::WindowHandle, bool, win::Point* at) override {
    *at = cursor;
    return true;
  }
  // A dark blue picture with a red top-left pixel.
  static win::ScreenImage Picture(int width, int height) {
    win::ScreenImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, 0x000040u);
    image.pixels[0] = 0xFF0000u;
    return image;
  }
  win::WindowHandle grabbed = 0;
  bool screenReadable = true;
  win::Point cursor{3, 2};
};

class ScreenCaptureTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    win::SetWindowBackend(&screen_);
    ImageCaptureSettings& s = GetImageCaptureSettings();
    s.destinationFile = 1;
    s.destinationClipboard = 0;
  }
  void TearDown() override {
    win::ResetWindowSystem();
    win::SetWindowBackend(nullptr);
    CaptureTest::TearDown();
  }
  win::WindowHandle TopWindow() {
    win::WindowDesc desc;
    desc.className = "test frame";
    desc.rect = {0, 0, 200, 100};
    return win::CreateAppWindow(desc);
  }
  // The written picture; false when there is none.
  bool Written(gdi::DibView* view, gdi::PackedDib* dib) {
    return gdi::ReadBmpFile((folder_ / "view.bmp").string(), dib, nullptr, nullptr) &&
           gdi::ParseDib(*dib, view, nullptr);
  }
  FakeScreen screen_;
};

TEST_F(ScreenCaptureTest, AWindowIsCopiedAsTheScreenShowsIt) {
  const win::WindowHandle top = TopWindow();
  CopyImage(top);
  EXPECT_EQ(screen_.grabbed, top);
  gdi::PackedDib dib;
  gdi::DibView view;
  ASSERT_TRUE(Written(&view, &dib));
  EXPECT_EQ(view.header.width, 10);
  EXPECT_EQ(std::abs(view.header.height), 8);
  EXPECT_EQ(gdi::DibPixelRgb(view, 0, 0), 0xFF0000u);
  EXPECT_EQ(gdi::DibPixelRgb(view, 5, 5), 0x000040u);
}

TEST_F(ScreenCaptureTest, TopLevelTakesTheWindowThatOwnsTheMessage) {
  const win::WindowHandle top = TopWindow();
  win::WindowDesc child;
  child.className = "test child";
  child.style = win::WS_CHILD;
  child.parent = top;
  child.rect = {0, 0, 20, 20};
  SetCaptureMessageWindow(win::CreateAppWindow(child));
  GetImageCaptureSettings().window = kImageTopLevel;
  CopyImage(0);
  EXPECT_EQ(screen_.grabbed, top);
  gdi::PackedDib dib;
  gdi::DibView view;
  EXPECT_TRUE(Written(&view, &dib));
}

TEST_F(ScreenCaptureTest, TheCursorIsDrawnInWhenAsked) {
  const win::WindowHandle top = TopWindow();
  GetImageCaptureSettings().includeCursor = 1;
  CopyImage(top);
  gdi::PackedDib dib;
  gdi::DibView view;
  ASSERT_TRUE(Written(&view, &dib));
  // The arrow's tip is black at the pointer; its body is white below it.
  EXPECT_EQ(gdi::DibPixelRgb(view, 3, 2), 0x000000u);
  EXPECT_EQ(gdi::DibPixelRgb(view, 4, 7), 0xFFFFFFu);
  EXPECT_EQ(gdi::DibPixelRgb(view, 9, 3), 0x000040u);
}

TEST_F(ScreenCaptureTest, FullScreenIsCopiedOrClearlyRefused) {
  GetImageCaptureSettings().window = kImageFullScreen;
  CopyImage(0);
  gdi::PackedDib dib;
  gdi::DibView view;
  ASSERT_TRUE(Written(&view, &dib));
  EXPECT_EQ(view.header.width, 16);
  std::filesystem::remove(folder_ / "view.bmp");
  // A display server that forbids reading the screen: the copy stops with
  // a message that says why, and writes nothing.
  screen_.screenReadable = false;
  EXPECT_EQ(RaisedBy([] { CopyImage(0); }), kErrScreenCapture);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "view.bmp"));
  // A window the display cannot show is refused as well.
  win::SetWindowBackend(nullptr);
  EXPECT_EQ(RaisedBy([this] { CopyImage(TopWindow()); }), kErrWindowCapture);
}

TEST_F(ScreenCaptureTest, F9CopiesOnItsReleaseWhereverItIsPressed) {
  const win::WindowHandle top = TopWindow();
  InitImageCapture();
  GetImageCaptureSettings().window = kImageTopLevel;
  win::Message down{top, win::WM_KEYDOWN, static_cast<win::WParam>(win::VK_F9), 0};
  win::Message up{top, win::WM_KEYUP, static_cast<win::WParam>(win::VK_F9), 0};
  EXPECT_TRUE(win::CallMessageFilter(down, win::MSGF_DIALOGBOX));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "view.bmp"));
  EXPECT_TRUE(win::CallMessageFilter(up, win::MSGF_MENU));
  EXPECT_EQ(screen_.grabbed, top);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "view.bmp"));
  // Other keys pass; a release without its press is not taken.
  win::Message other{top, win::WM_KEYDOWN, static_cast<win::WParam>(win::VK_F11), 0};
  EXPECT_FALSE(win::CallMessageFilter(other, 0));
  EXPECT_FALSE(win::CallMessageFilter(up, 0));
  FreeImageCapture();
  EXPECT_FALSE(win::CallMessageFilter(down, 0));
}

TEST(CaptureDibHelpers, ColourCountsAndPaletteSizes) {
  std::vector<uint8_t> info(40, 0);
  info[0] = 40;
  info[14] = 8;
  EXPECT_EQ(DibColorCount(info), 256);
  EXPECT_EQ(DibPaletteSize(info), 1024);
  info[32] = 16;  // colours used
  EXPECT_EQ(DibColorCount(info), 16);
  info[32] = 0;
  info[14] = 24;
  EXPECT_EQ(DibColorCount(info), 0);
  std::vector<uint8_t> core(12, 0);
  core[0] = 12;
  core[10] = 4;
  EXPECT_EQ(DibColorCount(core), 16);
  EXPECT_EQ(DibPaletteSize(core), 48);
}

}  // namespace
