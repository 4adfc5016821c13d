// Copy Image: the molecule view (or a window) as a bitmap, a 24-bit RGB BMP
// file and/or a placeable metafile, to the clipboard and/or to files, in
// colour or in black and white; the image state variables with their
// exclusion rules; the packed-DIB helpers and the BMP and metafile writers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/win/window_types.h"
#include "view/view_namespace.h"

namespace view {

// image-window values.
inline constexpr int32_t kImageTopLevel = 14002;
inline constexpr int32_t kImageWorkspace = 14003;
inline constexpr int32_t kImageMainWindow = 14004;
inline constexpr int32_t kImageFullScreen = 14005;

inline constexpr int kMaxImageFileName = 260;

struct ImageCaptureSettings {
  int32_t window = kImageWorkspace;
  int32_t formatBitmap = 1;
  int32_t formatBitmapRgb = 0;
  int32_t formatMetafile = 0;
  int32_t destinationFile = 0;
  int32_t destinationClipboard = 1;
  int32_t color = 1;
  int32_t includeCursor = 0;
  char fileName[kMaxImageFileName + 1] = {};
};
ImageCaptureSettings& GetImageCaptureSettings();
// A shown OpenGL isosurface that a metafile cannot hold: captures take a
// bitmap instead.
bool IsMetafileUnfitForView();

// Start-up: the F9 key (a message filter that copies the image on its
// release wherever it is pressed), the file name (program folder + "chem"
// when empty) and the nine variables with their setters.
void InitImageCapture();
void RegisterImageCaptureVariables();
// The setters with their exclusion rules (13312, 13328).
void SetImageFormatBitmap(int32_t on);
void SetImageFormatBitmapRgb(int32_t on);
void SetImageFormatMetafile(int32_t on);
void SetImageDestinationFile(int32_t on);
void SetImageDestinationClipboard(int32_t on);
// The index of the next AVI frame (the recording sets it back to 0).
void SetAviFrameCounter(int32_t frame);
// A dynamics run's settings: bitmap and file on, RGB, metafile and clipboard off.
void ResetImageOptions();

// Runs Copy Image on the window (none: as image-window says): the view drawn
// afresh, or a window or the whole screen as the screen shows them, with the
// mouse pointer drawn in when image-include-cursor is on. A window the
// toolkit cannot show raises 33153; a screen the display server keeps to
// itself raises 33154 with the reason.
void CopyImage(platform::win::WindowHandle window);
// The window whose message asked for the capture (top-level: its owner).
void SetCaptureMessageWindow(platform::win::WindowHandle window);
// Draws the current cursor with its hot spot at (x, y).
void DrawCursorIntoImage(platform::gdi::Dc& dc, int x, int y);

// The bitmap as a packed DIB (40-byte header, colour table, rows; image size
// 0 in the header); answers its total size through `size`.
platform::gdi::PackedDib CaptureDib(const platform::gdi::Bitmap& bitmap, size_t* size);
// BITMAPFILEHEADER then the packed DIB; errors through the checked writers.
void WriteBmpFile(const platform::gdi::PackedDib& dib, const std::string& fileName, size_t dibSize);
// The placeable metafile "<base>.wmf".
void WriteMetafileImage(std::span<const uint8_t> metafile, int width, int height, int unitsPerInch);
// HIMETRIC extents of a capture (rounded half away from zero).
void MetafilePictureExtent(int width, int height, int dpiX, int dpiY, int32_t* x, int32_t* y);

int DibColorCount(std::span<const uint8_t> dib);
int DibPaletteSize(std::span<const uint8_t> dib);

// Teardown: the F9 filter goes.
void FreeImageCapture();
void ResetImageCapture();

}  // namespace view
