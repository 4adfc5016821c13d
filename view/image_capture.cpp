// Copy Image and its settings.
#include "view/image_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/view_matrix.h"
#include "platform/files/program_folders.h"
#include "platform/gdi/metafile.h"
#include "platform/win/clipboard.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "softrender/render_mode.h"
#include "softrender/shading_palette.h"
#include "view/avi_recording.h"
#include "view/display_state.h"
#include "view/gl_meshes.h"
#include "view/gl_paint.h"
#include "lexory/ids.h"

namespace view {

namespace gdi = platform::gdi;
namespace win = platform::win;

namespace {

constexpr uint16_t kImageFlags = 0xE00;
constexpr uint16_t kImageTextFlags = 0xA00;
constexpr int kDefaultDpi = 96;
constexpr int32_t kMetafileMappingMode = 8;  // anisotropic

// The state variable table is given pointers into `settings`, so this object has to stay at one
// address for the whole run. That is why it is a function's static and why a reset assigns to it
// in place.
struct CaptureModule {
  ImageCaptureSettings settings;
  int32_t aviFrame = 0;
  // The window of the key that asked for the last capture.
  platform::win::WindowHandle messageWindow = 0;
  // The message-filter hook of F9, and whether F9 went down through it.
  int keyHook = 0;
  bool f9Down = false;
};

CaptureModule& ImageCaptureModule() {
  static CaptureModule module;
  return module;
}

ImageCaptureSettings& ImageCaptureState() { return ImageCaptureModule().settings; }

// The top-level window of `window` (itself when it has no parent).
win::WindowHandle TopLevelOf(win::WindowHandle window) {
  while (win::IsWindow(window) && win::GetParent(window) != 0) window = win::GetParent(window);
  return window;
}


// An unchanged value is not announced. The new value is stored before the notice goes out, so
// whoever is told reads the new one.
void StoreAndAnnounce(int32_t* storage, int32_t item, int32_t value) {
  if (*storage == value) return;
  *storage = value;
  NotifyStateVariableChanged(item);
}

// While the factory settings are restored the options arrive one by one and may pass through a
// state with everything off, so the setters skip their check then. The table is tested first
// because the flag has meaning only with it.
bool Restoring() { return IsStateVariableTableAllocated() && IsRestoringFactorySettings(); }

// Sends a change made through the state variable table to the same setters the program calls, so
// the rule against switching off the last choice holds for both ways in.
void OnFormatOrDestination(int32_t item, int32_t value) {
  switch (item) {
    case kItemImageFormatBitmap: SetImageFormatBitmap(value); break;
    case kItemImageFormatBitmapRgb: SetImageFormatBitmapRgb(value); break;
    case kItemImageFormatMetafile: SetImageFormatMetafile(value); break;
    case kItemImageDestinationFile: SetImageDestinationFile(value); break;
    case kItemImageDestinationClipboard: SetImageDestinationClipboard(value); break;
    default: break;
  }
}

// All four conditions are needed: a mesh exists, the isosurface is shown, OpenGL draws it, and the
// rendering number is above 4.
bool PlotHoldsTransparency() {
  const MeshSettings& m = GetMeshSettings();
  return GetMeshListHead() != nullptr && m.showIsosurface && IsOpenGlRendering() && m.rendering > 4;
}

// Writes the lowest byte first whatever the machine's own order: 8 becomes 08 00 00 00. The value
// goes through an unsigned type so that the shifts are defined for negative numbers too.
void PutLittleEndian32(std::vector<uint8_t>* out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(double value) { return static_cast<int32_t>(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5)); }

std::string BaseName() { return std::string(ImageCaptureState().fileName); }

// Colours switched for a black-and-white capture of the view, put back after.
struct SavedColours {
  bool saved = false;
  int32_t selection = 0, atom = 0, background = 0;
};

// The whole picture as black and white: white where the background is, black
// elsewhere (or the reverse on a white background).
gdi::BitmapHandle ToMonochrome(gdi::Dc& source, int width, int height) {
  // The depth of one bit per pixel makes the copy below turn colours into black and white. The DC
  // is released on return; the bitmap goes to the caller.
  gdi::BitmapHandle mono = gdi::CreateBitmap(width, height, 1, 1, nullptr);
  gdi::DcHandle dc = gdi::CreateCompatibleDC(nullptr);
  if (mono == nullptr || dc == nullptr) RaiseError(kErrResources);
  gdi::SelectObject(*dc, mono);
  gdi::BitBlt(*dc, 0, 0, width, height, &source, 0, 0, gdi::SRCCOPY);
  return mono;
}

}  // namespace

ImageCaptureSettings& GetImageCaptureSettings() { return ImageCaptureState(); }

bool IsMetafileUnfitForView() { return PlotHoldsTransparency(); }

// Checked against the metafile option, which has to be on before this one can go off. RaiseError
// throws before the store, so a refused change leaves the old value and announces nothing. Any
// nonzero value is stored as 1.
void SetImageFormatBitmap(int32_t on) {
  if (on == 0 && ImageCaptureState().formatMetafile == 0 && !Restoring()) RaiseError(kErrNoImageFormat);
  StoreAndAnnounce(&ImageCaptureState().formatBitmap, kItemImageFormatBitmap, on != 0 ? 1 : 0);
}
void SetImageFormatBitmapRgb(int32_t on) {
  if (on == 0 && ImageCaptureState().formatMetafile == 0 && !Restoring()) RaiseError(kErrNoImageFormat);
  StoreAndAnnounce(&ImageCaptureState().formatBitmapRgb, kItemImageFormatBitmapRgb, on != 0 ? 1 : 0);
}
void SetImageFormatMetafile(int32_t on) {
  if (on == 0 && ImageCaptureState().formatBitmap == 0 && !Restoring()) RaiseError(kErrNoImageFormat);
  StoreAndAnnounce(&ImageCaptureState().formatMetafile, kItemImageFormatMetafile, on != 0 ? 1 : 0);
}
// File and clipboard may both be on, but the setters refuse to switch off the one that is left,
// except while factory settings are restored.
void SetImageDestinationFile(int32_t on) {
  if (on == 0 && ImageCaptureState().destinationClipboard == 0 && !Restoring()) RaiseError(kErrNoImageDestination);
  StoreAndAnnounce(&ImageCaptureState().destinationFile, kItemImageDestinationFile, on != 0 ? 1 : 0);
}
void SetImageDestinationClipboard(int32_t on) {
  if (on == 0 && ImageCaptureState().destinationFile == 0 && !Restoring()) RaiseError(kErrNoImageDestination);
  StoreAndAnnounce(&ImageCaptureState().destinationClipboard, kItemImageDestinationClipboard, on != 0 ? 1 : 0);
}

void SetAviFrameCounter(int32_t frame) { ImageCaptureModule().aviFrame = frame; }

// Writes the fields directly, so there is no check and no notice to the state variable table. The
// window choice, colour, pointer and file name keep their values.
void ResetImageOptions() {
  ImageCaptureModule().aviFrame = 0;
  FreeAviStreams();
  ImageCaptureSettings& s = ImageCaptureState();
  s.formatBitmapRgb = 0;
  s.formatMetafile = 0;
  s.destinationClipboard = 0;
  s.formatBitmap = 1;
  s.destinationFile = 1;
}

namespace {

// F9 copies the image from anywhere: the main window, dialogs and menus all
// offer their messages to the filter. The key goes down and comes up through
// it; the copy runs at the release.
bool FilterCaptureKey(int code, const win::Message& message) {
  (void)code;
  // Returns true for the F9 messages it has dealt with and false for everything else. The press
  // just sets a flag, so a held key that repeats still gives one capture.
  if (message.message != win::WM_KEYDOWN && message.message != win::WM_KEYUP) return false;
  if (static_cast<int>(message.wParam) != win::VK_F9) return false;
  CaptureModule& c = ImageCaptureModule();
  if (message.message == win::WM_KEYDOWN) {
    c.f9Down = true;
    return true;
  }
  // A release whose press did not come through here is not answered with a capture.
  if (!c.f9Down) return false;
  c.f9Down = false;
  // Stored before the copy because MessageOwnerWindow reads it there to find the window to
  // capture.
  c.messageWindow = message.window;
  // A numbered error from the capture ends here, so it does not travel on through the message loop
  // that called the filter.
  ErrorFrame frame;
  try {
    CopyImage(0);
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
  const win::WindowHandle top = TopLevelOf(message.window);
  if (win::IsWindow(top)) {
    win::InvalidateWindow(top);
    win::UpdateWindow(top);
  }
  return true;
}

}  // namespace

void InitImageCapture() {
  // A hook number of 0 means none is installed, so calling this twice does not install a second
  // hook and F9 does not copy twice.
  if (ImageCaptureModule().keyHook == 0) ImageCaptureModule().keyHook = win::SetMessageFilterHook(FilterCaptureKey);
  if (ImageCaptureState().fileName[0] == '\0') {
    // The pictures go to the user's own folder: the program folder is not
    // the user's to write.
    std::string base = platform::UserDataFolder();
    // The name has no extension, as the writers add .bmp or .wmf. A folder of /home/a gives
    // /home/a/chem; with no folder the name is plain chem.
    if (!base.empty() && base.back() != '/') base += '/';
    base += "chem";
    // A path too long for the field is cut short and still ends in a zero byte.
    std::snprintf(ImageCaptureState().fileName, sizeof ImageCaptureState().fileName, "%s", base.c_str());
    if (IsStateVariableTableAllocated()) NotifyStateVariableChanged(kItemImageFileName);
  }
}

// Hands the table the addresses of the settings themselves. Formats and destinations also get a
// handler, since they depend on one another; window, colour, pointer and file name are free of
// such rules and have none.
void RegisterImageCaptureVariables() {
  ImageCaptureSettings& s = ImageCaptureState();
  RegisterEnumVariable(kItemImageWindow, &s.window, kImageTopLevel, kImageFlags, nullptr, kImageWindowNames);
  RegisterBooleanVariable(kItemImageFormatBitmap, &s.formatBitmap, kImageFlags, OnFormatOrDestination);
  RegisterBooleanVariable(kItemImageFormatBitmapRgb, &s.formatBitmapRgb, kImageFlags, OnFormatOrDestination);
  RegisterBooleanVariable(kItemImageFormatMetafile, &s.formatMetafile, kImageFlags, OnFormatOrDestination);
  RegisterBooleanVariable(kItemImageDestinationFile, &s.destinationFile, kImageFlags, OnFormatOrDestination);
  RegisterBooleanVariable(kItemImageDestinationClipboard, &s.destinationClipboard, kImageFlags,
                          OnFormatOrDestination);
  RegisterBooleanVariable(kItemImageColor, &s.color, kImageFlags);
  RegisterBooleanVariable(kItemImageIncludeCursor, &s.includeCursor, kImageFlags);
  RegisterStringVariable(kItemImageFileName, s.fileName, kMaxImageFileName, kImageTextFlags);
}

// Counts the palette entries of a packed bitmap, reading the header byte by byte so that alignment
// and byte order do not matter. The short 12-byte header has its bit count at offset 10, the
// longer one at offset 14. Data too short for its header gives 0.
int DibColorCount(std::span<const uint8_t> dib) {
  if (dib.size() < 12) return 0;
  const uint32_t size = dib[0] | (dib[1] << 8) | (dib[2] << 16) | (static_cast<uint32_t>(dib[3]) << 24);
  int bits = 0;
  if (size == 12) {
    bits = dib[10] | (dib[11] << 8);
  } else {
    if (dib.size() < gdi::kBitmapInfoHeaderBytes) return 0;
    const uint32_t used = dib[32] | (dib[33] << 8) | (dib[34] << 16) | (static_cast<uint32_t>(dib[35]) << 24);
    // A count stated in the header wins over the one implied by the depth: 8 bits with 16 colours
    // used gives 16, and with 0 gives 256. Larger counts are held at 256.
    if (used != 0) return static_cast<int>(std::min<uint32_t>(used, 256));
    bits = dib[14] | (dib[15] << 8);
  }
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// The palette's size in bytes. The short header has three bytes for each colour and the longer one
// four, so 256 colours take 768 or 1024 bytes.
int DibPaletteSize(std::span<const uint8_t> dib) {
  if (dib.size() < 4) return 0;
  const bool core = dib[0] == 12 && dib[1] == 0 && dib[2] == 0 && dib[3] == 0;
  return DibColorCount(dib) * (core ? 3 : 4);
}

// Packs the bitmap with its header in front. Pass null for `size` when the length is not wanted.
gdi::PackedDib CaptureDib(const gdi::Bitmap& bitmap, size_t* size) {
  gdi::PackedDib dib = gdi::PackBitmapAsDib(bitmap, 0);
  // Also makes sure that bytes 20 to 23, cleared next, lie inside the block.
  if (dib.size() < gdi::kBitmapInfoHeaderBytes) RaiseError(kErrResources);
  // The header answers image size 0, as the rows follow it in the block.
  std::memset(&dib[20], 0, 4);
  if (size != nullptr) *size = dib.size();
  return dib;
}

void WriteBmpFile(const gdi::PackedDib& dib, const std::string& fileName, size_t dibSize) {
  std::string error;
  (void)dibSize;
  // A picture that cannot be written says which file and why.
  if (!gdi::WriteBmpFile(fileName, dib, &error))
    RaiseError(kErrCannotSave, fileName.c_str(), error.empty() ? "it could not be written" : error.c_str());
}

// There are 2540 hundredths of a millimetre to the inch, so 960 pixels at 96 dots per inch give
// 25400, or 254 mm. A resolution of zero or less counts as 96, which also avoids a division by
// zero.
void MetafilePictureExtent(int width, int height, int dpiX, int dpiY, int32_t* x, int32_t* y) {
  if (dpiX <= 0) dpiX = kDefaultDpi;
  if (dpiY <= 0) dpiY = kDefaultDpi;
  *x = RoundHalfAway(width * 2540.0 / dpiX);
  *y = RoundHalfAway(height * 2540.0 / dpiY);
}

// The bounds are in pixels and unitsPerInch tells a reader their scale: 960 units at 96 to the
// inch make a picture 10 inches wide. The status text is reached only after the file has been
// written.
void WriteMetafileImage(std::span<const uint8_t> metafile, int width, int height, int unitsPerInch) {
  const std::string name = BaseName() + ".wmf";
  std::string error;
  const gdi::Rect bounds{0, 0, width, height};
  if (!gdi::WritePlaceableMetafile(name, metafile, bounds, static_cast<uint16_t>(unitsPerInch), &error))
    RaiseError(kErrCannotSave, name.c_str(), error.empty() ? "it could not be written" : error.c_str());
  ShowStatusText(kStatusImageFileWritten, name.c_str());
}

namespace {

// What a capture copies: the view drawn afresh, a window as the screen shows
// it, or the whole screen.
enum class CaptureSource { View, Window, Screen };

// The top-level window that owns the message being handled: the window of
// the key that asked for the capture, else the active one, else the main window.
win::WindowHandle MessageOwnerWindow() {
  // The stored window may be 0 or closed by now, so each candidate is tested before the next is
  // tried. The main window comes last and is returned untested.
  win::WindowHandle owner = TopLevelOf(ImageCaptureModule().messageWindow);
  if (!win::IsWindow(owner)) owner = TopLevelOf(win::GetActiveWindow());
  if (!win::IsWindow(owner)) owner = GetMainWindowHandle();
  return owner;
}

// The grabbed pixels as a colour bitmap.
gdi::BitmapHandle BitmapFromScreenImage(const win::ScreenImage& image) {
  return gdi::CreateBitmap(image.width, image.height, 1, 32, image.pixels.data());
}

// A plain arrow, white with a black edge, its tip at the point.
void DrawArrowCursor(gdi::Dc& dc, int x, int y) {
  // Offsets from the tip at (0, 0). The count 7 is repeated in the array, the loop and the Polygon
  // call, so another corner means changing all of them.
  static const gdi::Point kArrow[] = {{0, 0}, {0, 16}, {4, 12}, {7, 19}, {10, 18}, {7, 11}, {12, 11}};
  gdi::Point points[7];
  for (int i = 0; i < 7; ++i) points[i] = {x + kArrow[i].x, y + kArrow[i].y};
  // The former brush and pen are kept and selected again at the end, so the caller's DC comes back
  // as it was.
  gdi::GdiHandle brush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::WHITE_BRUSH));
  gdi::GdiHandle pen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
  gdi::Polygon(dc, points, 7);
  if (brush != nullptr) gdi::SelectObject(dc, brush);
  if (pen != nullptr) gdi::SelectObject(dc, pen);
}

}  // namespace

void DrawCursorIntoImage(gdi::Dc& dc, int x, int y) {
  const win::CursorImage* image = win::FindCursorImage(win::GetCursor());
  // Without pixels of its own to copy, the pointer is drawn as the plain arrow.
  if (image == nullptr || image->pixels == nullptr) {
    DrawArrowCursor(dc, x, y);
    return;
  }
  // The program's own cursors: their opaque pixels, the hot spot at the point.
  for (int row = 0; row < image->height; ++row)
    for (int column = 0; column < image->width; ++column) {
      const uint32_t argb = image->pixels[static_cast<size_t>(row) * image->width + column];
      // The top byte is the opacity. Pixels below half are skipped and the rest are drawn solid,
      // as nothing is blended.
      if ((argb >> 24) < 0x80) continue;
      // Taking off the hot spot puts that pixel on the pointer's place: with hotX 4 and x 100,
      // column 0 lands at 96.
      gdi::SetPixelV(dc, x - image->hotX + column, y - image->hotY + row, gdi::Rgb((argb >> 16) & 0xFF,
                                                                                   (argb >> 8) & 0xFF, argb & 0xFF));
    }
}

// The window stays set for later captures until it is replaced here or by F9.
void SetCaptureMessageWindow(win::WindowHandle window) { ImageCaptureModule().messageWindow = window; }

// Picks a source, reads or draws it, and sends it to the chosen formats and destinations, or to
// the recording when one runs. Numbered errors are caught inside and the clean-up after the catch
// runs either way, so the caller is not told of a failure by an exception.
void CopyImage(win::WindowHandle window) {
  CaptureModule& c = ImageCaptureModule();
  ImageCaptureSettings& s = ImageCaptureState();
  const int savedCursor = win::SetCursor(win::IDC_WAIT);
  // Kept because the formats may be changed for the length of this capture.
  const int32_t savedBitmap = s.formatBitmap;
  const int32_t savedMetafile = s.formatMetafile;
  const bool recording = IsAviRecording();
  const bool blackWhite = s.color == 0;
  const int32_t outputMode = blackWhite ? kOutputBlackWhite : 0;

  // The source: the window given, else as image-window says.
  CaptureSource source = CaptureSource::View;
  win::WindowHandle target = window;
  if (window != 0) {
    source = CaptureSource::Window;
  } else if (s.window == kImageTopLevel) {
    source = CaptureSource::Window;
    target = MessageOwnerWindow();
  } else if (s.window == kImageMainWindow) {
    source = CaptureSource::Window;
    target = GetMainWindowHandle();
  } else if (s.window == kImageFullScreen) {
    source = CaptureSource::Screen;
  }
  const bool viewMode = source == CaptureSource::View;

  // A metafile cannot hold a translucent OpenGL surface: take a bitmap.
  bool metafile = s.formatMetafile != 0;
  // Happens when the metafile is the sole format chosen. With a bitmap format also on, both
  // pictures are made. The field is written directly and put back at the end, so the state
  // variable table is not told of the passing change.
  if (metafile && PlotHoldsTransparency() && s.formatBitmap == 0 && s.formatBitmapRgb == 0) {
    metafile = false;
    s.formatBitmap = 1;
  }
  // The 24-bit picture is made only for the view, with RGB as the one format and the file as the
  // one destination. In any other mix the RGB option gives the same picture as the plain bitmap
  // option.
  const bool rgbPath = viewMode && s.formatBitmapRgb != 0 && s.formatBitmap == 0 && !metafile &&
                       s.destinationFile != 0 && s.destinationClipboard == 0;

  // Declared outside the try so that the clean-up below can reach them after an error.
  SavedColours colours;
  bool clipboardOpen = false;
  gdi::DcHandle memoryDc;
  gdi::BitmapHandle bitmap;
  ErrorFrame frame;
  try {
    // The screen's pixels are read first, before anything changes on it.
    win::ScreenImage grabbed;
    if (source == CaptureSource::Window && !win::CaptureWindowImage(target, &grabbed))
      RaiseError(kErrWindowCapture);
    if (source == CaptureSource::Screen) {
      std::string why;
      if (!win::CaptureScreenImage(&grabbed, &why)) RaiseError(kErrScreenCapture, why.c_str());
    }
    const ViewRect& rect = GetViewRect();
    // A view with no width or height still gives a picture of at least 1 by 1, so that a bitmap
    // can be created.
    const int width = viewMode ? std::max(1, rect.right - rect.left) : grabbed.width;
    const int height = viewMode ? std::max(1, rect.bottom - rect.top) : grabbed.height;

    // The pointer's place in the picture, when it is wanted and known.
    bool drawCursor = false;
    win::Point cursor{0, 0};
    if (s.includeCursor != 0) {
      if (viewMode) {
        drawCursor = win::GetCursorPos(GetMainWindowHandle(), true, &cursor);
        const ViewArea area = GetViewArea();
        // Moves the pointer from the window's coordinates to those of the picture, whose corner is
        // the corner of the view area.
        cursor.x -= area.left;
        cursor.y -= area.top;
      } else {
        drawCursor = win::GetCursorPos(source == CaptureSource::Screen ? 0 : target, false, &cursor);
      }
    }

    if (blackWhite && viewMode) {
      const RenderingSettings& r = GetRenderingSettings();
      // The present colours are noted before they are switched, and `saved` tells the clean-up
      // that there is something to put back. Captures of a window or the screen are already
      // grabbed, so they skip this.
      colours = {true, r.selectionColor, r.atomColor, r.backgroundColor};
      const int32_t method = r.renderMethod;
      const bool spheres = method == kMethodBalls || method == kMethodBallsAndCylinders ||
                           method == kMethodOverlappingSpheres;
      // The methods that draw balls get atom colour 7, the others 0; the background becomes 7 for
      // both.
      SetDisplayColors(-1, spheres ? 7 : 0, 7, 1);
    }

    // The clipboard is opened before anything is written, so a busy one stops the capture with no
    // file made. While recording it is left alone and keeps its contents.
    if (s.destinationClipboard != 0 && !recording) {
      if (!win::OpenClipboard(GetMainWindowHandle())) RaiseError(kErrClipboardBusy);
      clipboardOpen = true;
      win::EmptyClipboard();
    }

    gdi::BitmapHandle screenCopy;
    if (!viewMode) {
      screenCopy = BitmapFromScreenImage(grabbed);
      if (screenCopy == nullptr) RaiseError(kErrResources);
    }

    if (metafile && !recording) {
      // The metafile has its own frame and catch, so its failure does not keep the bitmap below
      // from being made.
      ErrorFrame metaFrame;
      try {
        gdi::DcHandle meta = gdi::CreateMetafileDc();
        if (meta == nullptr) RaiseError(kErrResources);
        // One unit is one pixel, so the drawing calls below use the same coordinates as for a
        // bitmap.
        gdi::SetWindowExtEx(*meta, width, height, nullptr);
        if (viewMode) {
          DrawViewIntoDc(rect.left, rect.top, kOutputMetafile | outputMode, *meta, false);
        } else {
          // A grabbed window or screen exists just as pixels, so the metafile holds it as one
          // stretched bitmap, while the view is drawn into it afresh.
          const gdi::PackedDib dib = gdi::PackBitmapAsDib(*screenCopy, 0);
          gdi::StretchPackedDib(*meta, 0, 0, width, height, 0, 0, width, height, dib, gdi::SRCCOPY);
        }
        if (drawCursor) DrawCursorIntoImage(*meta, cursor.x, cursor.y);
        // The metafile has no bytes until it is closed, so the pointer has to be drawn before
        // this. The DC is given up here and must not be used again.
        std::vector<uint8_t> bytes = gdi::CloseMetafile(std::move(meta));
        if (bytes.empty()) RaiseError(kErrResources);
        if (s.destinationFile != 0) WriteMetafileImage(bytes, width, height, kDefaultDpi);
        if (clipboardOpen) {
          int32_t x = 0, y = 0;
          MetafilePictureExtent(width, height, kDefaultDpi, kDefaultDpi, &x, &y);
          // The picture record: mapping mode, extents in hundredths of a
          // millimetre and a reserved word, then the metafile itself.
          win::ClipboardBytes pict;
          PutLittleEndian32(&pict, kMetafileMappingMode);
          PutLittleEndian32(&pict, x);
          PutLittleEndian32(&pict, y);
          PutLittleEndian32(&pict, 0);
          // The four words above take 16 bytes, so the metafile's own bytes start at offset 16.
          pict.insert(pict.end(), bytes.begin(), bytes.end());
          win::SetClipboardData(win::CF_METAFILEPICT, std::move(pict));
          ShowStatusText(kStatusMetafileCopied);
        }
      } catch (const NumberedError&) {
      }
      PopErrorFrame(0);
    }

    // One bitmap serves both bitmap options; with both on, it is still drawn and written once.
    if (s.formatBitmap != 0 || s.formatBitmapRgb != 0) {
      memoryDc = gdi::CreateCompatibleDC(nullptr);
      if (memoryDc == nullptr) RaiseError(kErrResources);
      if (rgbPath) {
        gdi::BitmapInfoHeader header;
        header.width = width;
        header.height = height;
        header.bitCount = 24;
        bitmap = gdi::CreateDIBSection(memoryDc.get(), header);
      } else if (viewMode) {
        bitmap = gdi::CreateBitmap(width, height, 1, 32, nullptr);
      } else {
        // Takes the grabbed picture itself, and the pointer is then drawn into it. The metafile
        // was packed from it earlier, so the pointer does not appear there twice.
        bitmap = screenCopy;
      }
      if (bitmap == nullptr) RaiseError(kErrResources);
      // Has to come before the drawing calls, which go to whatever bitmap the DC holds.
      gdi::SelectObject(*memoryDc, bitmap);
      if (viewMode) DrawViewIntoDc(rect.left, rect.top, outputMode, *memoryDc, false);
      if (drawCursor) DrawCursorIntoImage(*memoryDc, cursor.x, cursor.y);
      // The 24-bit picture keeps its depth even in black and white, where the switched colours do
      // the work. Other pictures are reduced to one bit after the pointer is drawn, so it is
      // converted with the rest.
      if (blackWhite && !rgbPath) {
        gdi::BitmapHandle mono = ToMonochrome(*memoryDc, width, height);
        bitmap = mono;
        gdi::SelectObject(*memoryDc, bitmap);
      }
      if (recording) {
        // A recorded frame goes to neither file nor clipboard. The counter moves on after the
        // call, so an error in adding the frame leaves the number to be used again.
        AddAviFrame(*bitmap, c.aviFrame);
        ++c.aviFrame;
      } else {
        size_t dibSize = 0;
        gdi::PackedDib dib = rgbPath ? gdi::PackBitmapAsDib(*bitmap, 24) : CaptureDib(*bitmap, &dibSize);
        if (s.destinationFile != 0) {
          const std::string name = BaseName() + ".bmp";
          WriteBmpFile(dib, name, dib.size());
          ShowStatusText(kStatusImageFileWritten, name.c_str());
        }
        if (clipboardOpen && !rgbPath) {
          win::SetClipboardData(win::CF_BITMAP, dib);
          ShowStatusText(kStatusBitmapCopied);
        }
      }
    }
  } catch (const NumberedError&) {
  }
  // From here on everything runs after success and failure alike. The colours are put back only if
  // they were switched.
  if (colours.saved) SetDisplayColors(colours.selection, colours.atom, colours.background, 0);
  s.formatBitmap = savedBitmap;
  s.formatMetafile = savedMetafile;
  // The DC goes first because the bitmap is still selected into it.
  memoryDc.reset();
  bitmap.reset();
  // An open clipboard would shut out other programs, so it is closed even after an error.
  if (clipboardOpen) win::CloseClipboard();
  win::SetCursor(savedCursor);
  PopErrorFrame(0);
}

// Can be called twice, since a hook number of 0 is skipped. The F9 flag is cleared so that a press
// seen before cannot pair with a release after a new hook is installed.
void FreeImageCapture() {
  if (ImageCaptureModule().keyHook != 0) win::RemoveMessageFilterHook(ImageCaptureModule().keyHook);
  ImageCaptureModule().keyHook = 0;
  ImageCaptureModule().f9Down = false;
}

void ResetImageCapture() {
  // The hook has to be removed first, as the assignment below wipes its number and it could not be
  // removed afterwards.
  if (ImageCaptureModule().keyHook != 0) win::RemoveMessageFilterHook(ImageCaptureModule().keyHook);
  ImageCaptureModule() = CaptureModule{};
}

}  // namespace view
