// AVI recording of playback captures.
#include "view/avi_recording.h"

#include <cstring>
#include <memory>
#include <vector>

#include "command/main_loop.h"
#include "command/ui_helpers.h"
#include "lexory/ids.h"
#include "platform/gdi/dib.h"
#include "platform/video/avi_writer.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "view/image_capture.h"

namespace view {

namespace gdi = platform::gdi;
namespace win = platform::win;
namespace video = platform::video;

namespace {

// The single instance behind A() is shared by every function here. A non-null writer is what
// counts as an open movie, and the recording switch is separate from it. File name, frame rate and
// codec are read when a movie is opened, so a later change affects the next movie, not the open
// one.
struct AviState {
  std::string fileName = "dynamics.avi";
  int32_t frameRate = 15;
  int32_t recording = 0;
  int codec = 0;  // the last choice of the compression dialog
  std::unique_ptr<video::AviWriter> writer;
};

AviState& A() {
  static AviState state;
  return state;
}

// A name's position in the list is stored as the codec and later cast to video::AviCodec, so this
// order has to match the values of that enum.
const char* const kCodecNames[] = {"Full Frames (Uncompressed)", "Motion JPEG"};

intptr_t CompressionProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  if (message == win::WM_INITDIALOG) {
    for (const char* name : kCodecNames) win::ListAddItem(dialog, kAviCodecList, name);
    win::ListSetSelection(dialog, kAviCodecList, A().codec);
    return 1;
  }
  if (message == win::WM_COMMAND && win::LowWord(w) == win::IDOK) {
    const int chosen = win::ListGetSelection(dialog, kAviCodecList);
    // With nothing selected the earlier codec stays and the dialog ends with 0, the same result as
    // Cancel, which OpenAviStream treats as a failure.
    if (chosen >= 0) A().codec = chosen;
    win::EndDialog(dialog, chosen >= 0 ? win::IDOK : 0);
    return 1;
  }
  if (message == win::WM_COMMAND && win::LowWord(w) == win::IDCANCEL) {
    win::EndDialog(dialog, 0);
    return 1;
  }
  return 0;
}

void ShowFailure(const char* text) { ShowMessageBoxText(1, text, GetApplicationName().c_str(), win::MB_OK | win::MB_ICONERROR); }

// A failed frame: the recording ends with the frames written so far, and the
// user says whether the playback goes on.
void FailFrame() {
  const int32_t answer =
      ShowMessageBoxText(1, "Error recording .AVI file.\nDo you wish to continue the playback?", "Error",
                         win::MB_YESNO | win::MB_ICONERROR);
  StopAviRecording();
  // The command is posted, not sent, so the message loop handles it after this call has returned.
  if (answer == win::IDNO) win::PostMessage(GetMainWindowHandle(), win::WM_COMMAND, kMenuCancel, 0);
}

// The capture's pixels as 24-bit BGR rows from the top.
bool FramePixels(const gdi::Bitmap& bitmap, std::vector<uint8_t>* pixels, int* width, int* height) {
  const gdi::PackedDib dib = gdi::PackBitmapAsDib(bitmap, 0);
  gdi::DibView view;
  std::string error;
  if (!gdi::ParseDib(dib, &view, &error)) return false;
  *width = view.header.width;
  *height = view.header.height < 0 ? -view.header.height : view.header.height;
  if (*width < 1 || *height < 1) return false;
  // Rows are packed without padding, matching the width * 3 stride that AddAviFrame passes on: a
  // row of 5 pixels takes 15 bytes. Widening to size_t first keeps the product from overflowing
  // int.
  pixels->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3);
  uint8_t* out = pixels->data();
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      // The low byte goes out first, so 0x112233 becomes the bytes 33 22 11.
      const uint32_t rgb = gdi::DibPixelRgb(view, x, y);
      *out++ = static_cast<uint8_t>(rgb & 0xFF);
      *out++ = static_cast<uint8_t>((rgb >> 8) & 0xFF);
      *out++ = static_cast<uint8_t>((rgb >> 16) & 0xFF);
    }
  }
  return true;
}

}  // namespace

// Changes the switch alone: turning it off here leaves an open movie open, while StopAviRecording
// also closes it.
void SetAviRecording(int32_t on) { A().recording = on != 0 ? 1 : 0; }
bool IsAviRecording() { return A().recording != 0; }
void SetAviFrameRate(int32_t framesPerSecond) { A().frameRate = framesPerSecond > 0 ? framesPerSecond : 15; }
int32_t GetAviFrameRate() { return A().frameRate; }
void SetAviFileName(const std::string& name) { A().fileName = name.substr(0, kMaxAviFileName); }
const std::string& GetAviFileName() { return A().fileName; }

// The destination needs room for up to kMaxAviFileName + 1 = 261 bytes, because both ways of
// setting the name cut it at 260 characters.
char* PackAviFileName(char* destination) {
  const std::string& name = A().fileName;
  std::memcpy(destination, name.c_str(), name.size() + 1);
  return destination + name.size() + 1;
}

const char* UnpackAviFileName(const char* source) {
  // The scan is bounded, so a buffer without a terminating zero yields at most 260 characters. The
  // extra 1 in the result steps over the zero that PackAviFileName wrote.
  const size_t length = strnlen(source, kMaxAviFileName);
  A().fileName.assign(source, length);
  return source + length + 1;
}

void StopAviRecording() {
  A().recording = 0;
  // Frame 0 is what makes AddAviFrame open a new movie, so the counter goes back along with the
  // switch.
  SetAviFrameCounter(0);
  FreeAviStreams();
}

bool IsAviStreamOpen() { return A().writer != nullptr; }

bool OpenAviStream(int width, int height) {
  // An earlier movie is closed before the dialog appears, so it is finished even if the user then
  // cancels.
  FreeAviStreams();
  if (RunModalDialog(kAviCompressionDialog, CompressionProc, 0) != win::IDOK) {
    ShowFailure("AVISaveOptions failed.");
    return false;
  }
  video::AviOptions options;
  options.path = A().fileName;
  options.width = width;
  options.height = height;
  options.framesPerSecond = A().frameRate;
  options.codec = static_cast<video::AviCodec>(A().codec);
  std::string error;
  A().writer = video::AviWriter::Open(options, &error);
  if (A().writer == nullptr) {
    ShowFailure("AVIFileOpen failed.");
    return false;
  }
  return true;
}

bool AddAviFrame(const gdi::Bitmap& bitmap, int32_t frame) {
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  bool ok = FramePixels(bitmap, &pixels, &width, &height);
  // A missing writer opens a movie at any frame number, so the AddFrame call below is reached only
  // with an open one.
  if (ok && (frame == 0 || A().writer == nullptr)) ok = OpenAviStream(width, height);
  std::string error;
  if (ok) ok = A().writer->AddFrame(pixels.data(), width, height, width * 3, &error);
  if (!ok) FailFrame();
  return ok;
}

void FreeAviStreams() {
  // Calling this with no open movie does nothing, which lets the stop, open and reset paths call
  // it unconditionally.
  if (A().writer == nullptr) return;
  std::string error;
  A().writer->Close(&error);
  A().writer.reset();
}

// Has to run before the first OpenAviStream, which starts this dialog by its number.
void RegisterAviRecording() {
  win::DialogTemplate t;
  t.number = kAviCompressionDialog;
  t.caption = "Video Compression";
  win::ControlTemplate list;
  list.id = kAviCodecList;
  list.kind = win::ControlKind::ListBox;
  list.caption = "Compressor:";
  win::ControlTemplate ok;
  ok.id = win::IDOK;
  ok.kind = win::ControlKind::Button;
  ok.caption = "OK";
  ok.row = 1;
  // Copying the OK button carries over its kind and row 1, so only the id, caption and column
  // differ.
  win::ControlTemplate cancel = ok;
  cancel.id = win::IDCANCEL;
  cancel.caption = "Cancel";
  cancel.column = 1;
  t.controls = {list, ok, cancel};
  win::RegisterDialogTemplate(t);
}

void ResetAviRecording() {
  // The movie is closed explicitly first, since the assignment below destroys the writer.
  FreeAviStreams();
  A() = AviState{};
}

}  // namespace view
