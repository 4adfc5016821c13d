// AVI recording: movies written frame by frame and checked with ffprobe and
// ffmpeg (frame count, size, rate, key frames, the pixels of a decoded frame
// against the BMP capture of the same frame).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "view/avi_recording.h"
#include "view/image_capture.h"
#include "view/view_fixture.h"

namespace {

namespace gdi = platform::gdi;
namespace win = platform::win;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
    pclose(pipe);
  }
  return out;
}

bool HasTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AviRecordingTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    if (!HasTool("ffprobe") || !HasTool("ffmpeg")) GTEST_SKIP() << "ffprobe and ffmpeg (package ffmpeg) are needed";
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetAviRecording();
    RegisterAviRecording();
    char pattern[] = "/tmp/avi-test-XXXXXX";
    folder_ = mkdtemp(pattern);
    SetAviFileName(folder_ + "/movie.avi");
    SetAviFrameRate(10);
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    ResetAviRecording();
    win::ResetMessageBoxes();
    win::ClearDialogTemplates();
    win::ResetWindowLayer();
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
    ViewTest::TearDown();
  }

  // The compression dialog answers with `codec` (-1: Cancel).
  static void ChooseCodec(int codec) {
    win::SetModalDialogDriver([codec](win::WindowHandle dialog, int number) {
      EXPECT_EQ(number, kAviCompressionDialog);
      if (codec < 0) {
        win::ClickDialogItem(dialog, win::IDCANCEL);
        return;
      }
      win::SelectDialogListItem(dialog, kAviCodecList, codec);
      win::ClickDialogItem(dialog, win::IDOK);
    });
  }

  // A picture of its own for each frame: bands whose colours follow `k`.
  struct Frame {
    gdi::DcHandle dc;
    gdi::BitmapHandle bitmap;
  };
  static Frame Picture(int width, int height, int k) {
    Frame f;
    f.dc = gdi::CreateImageDc(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        gdi::SetPixelV(*f.dc, x, y, (x < width / 2 ? 0x0000FF * (k + 1) / 5 : 0x00FF00) | (y < height / 3 ? 0xFF0000 : 0));
    f.bitmap = gdi::GetSelectedBitmap(*f.dc);
    return f;
  }

  std::string Probe(const std::string& entries) const {
    return Shell("ffprobe -v error -select_streams v:0 -count_frames -show_entries " + entries +
               " -of default=noprint_wrappers=1:nokey=1 '" + folder_ + "/movie.avi'");
  }

  std::string folder_;
};

TEST_F(AviRecordingTest, AnUncompressedMovieKeepsItsFramesSizeAndRate) {
  ChooseCodec(0);
  SetAviRecording(1);
  std::vector<Frame> frames;
  for (int k = 0; k < 4; ++k) frames.push_back(Picture(64, 48, k));
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(AddAviFrame(*frames[static_cast<size_t>(k)].bitmap, k));
  EXPECT_TRUE(IsAviStreamOpen());
  // The side panel changed the view: a frame of another size is scaled.
  Frame other = Picture(80, 40, 2);
  ASSERT_TRUE(AddAviFrame(*other.bitmap, 4));
  StopAviRecording();
  EXPECT_FALSE(IsAviRecording());
  EXPECT_FALSE(IsAviStreamOpen());
  EXPECT_EQ(Probe("stream=codec_name,width,height,r_frame_rate,nb_read_frames"), "rawvideo\n64\n48\n10/1\n5\n");
  EXPECT_EQ(Probe("frame=key_frame"), "1\n1\n1\n1\n1\n");

  // Frame 2 decoded equals the BMP capture of the same picture.
  size_t dibSize = 0;
  const gdi::PackedDib dib = CaptureDib(*frames[2].bitmap, &dibSize);
  WriteBmpFile(dib, folder_ + "/capture.bmp", dib.size());
  Shell("ffmpeg -v error -i '" + folder_ + "/movie.avi' -vf 'select=eq(n\\,2)' -frames:v 1 -pix_fmt bgr24 -y '" +
      folder_ + "/decoded.bmp'");
  const std::vector<uint8_t> captured = ReadFile(folder_ + "/capture.bmp");
  const std::vector<uint8_t> decoded = ReadFile(folder_ + "/decoded.bmp");
  ASSERT_GT(captured.size(), 14u);
  ASSERT_GT(decoded.size(), 14u);
  gdi::DibView a, b;
  std::string error;
  ASSERT_TRUE(gdi::ParseDib(std::span<const uint8_t>(captured).subspan(14), &a, &error)) << error;
  ASSERT_TRUE(gdi::ParseDib(std::span<const uint8_t>(decoded).subspan(14), &b, &error)) << error;
  ASSERT_EQ(b.header.width, 64);
  int differing = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) differing += gdi::DibPixelRgb(a, x, y) != gdi::DibPixelRgb(b, x, y) ? 1 : 0;
  EXPECT_EQ(differing, 0);
}

TEST_F(AviRecordingTest, AMotionJpegMovieHasOnlyKeyFrames) {
  ChooseCodec(1);
  SetAviRecording(1);
  for (int k = 0; k < 3; ++k) {
    Frame f = Picture(64, 48, k);
    ASSERT_TRUE(AddAviFrame(*f.bitmap, k));
  }
  StopAviRecording();
  EXPECT_EQ(Probe("stream=codec_name,width,height,r_frame_rate,nb_read_frames"), "mjpeg\n64\n48\n10/1\n3\n");
  EXPECT_EQ(Probe("frame=key_frame"), "1\n1\n1\n");
}

TEST_F(AviRecordingTest, ANewRecordingStartsAgainAndReplacesTheMovie) {
  ChooseCodec(0);
  SetAviRecording(1);
  for (int k = 0; k < 3; ++k) {
    Frame f = Picture(32, 32, k);
    AddAviFrame(*f.bitmap, k);
  }
  StopAviRecording();
  SetAviRecording(1);
  Frame f = Picture(16, 16, 0);
  AddAviFrame(*f.bitmap, 0);
  StopAviRecording();
  EXPECT_EQ(Probe("stream=width,nb_read_frames"), "16\n1\n");
}

TEST_F(AviRecordingTest, CancellingTheCompressionEndsTheRecordingAndAsks) {
  ChooseCodec(-1);
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDOK);
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDNO);
  SetAviRecording(1);
  Frame f = Picture(16, 16, 0);
  EXPECT_FALSE(AddAviFrame(*f.bitmap, 0));
  EXPECT_FALSE(IsAviRecording());
  EXPECT_FALSE(IsAviStreamOpen());
  const auto& shown = win::DefaultMessageBoxPresenter().Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "AVISaveOptions failed.");
  EXPECT_EQ(shown[1].text, "Error recording .AVI file.\nDo you wish to continue the playback?");
}

TEST_F(AviRecordingTest, TheFileNamePacksWithItsZero) {
  char buffer[300] = {};
  SetAviFileName("dynamics.avi");
  EXPECT_EQ(PackAviFileName(buffer), buffer + 13);
  SetAviFileName("other");
  EXPECT_EQ(UnpackAviFileName(buffer), buffer + 13);
  EXPECT_EQ(GetAviFileName(), "dynamics.avi");
}

}  // namespace
