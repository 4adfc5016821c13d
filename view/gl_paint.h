// How one paint of the molecule view is produced. With OpenGL on the frame is
// built and drawn into the view's GL surface and the 2-D overlays are drawn
// over it in window pixels; with OpenGL off the GDI path draws into a back
// buffer (or straight into the window) through the GDI draw dispatcher.
// Both leave the view marked clean.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_objects.h"
#include "view/view_namespace.h"

namespace platform::gl {
class GlSurface;
}

namespace view {

// The rubber bands of the mouse tools, in window pixels (two end points per
// shape): draw-tool line, rectangle, annotation line, annotation rectangle,
// annotation ellipse, select-tool line, select-tool sphere (its box).
enum RubberBand : int {
  kRubberDrawLine = 0,
  kRubberRect = 1,
  kRubberAnnotationLine = 2,
  kRubberAnnotationRect = 3,
  kRubberAnnotationEllipse = 4,
  kRubberSelectLine = 5,
  kRubberSphere = 6,
  kRubberBandCount = 7,
};
struct RubberBandOverlay {
  bool shown[kRubberBandCount];
  int32_t x1[kRubberBandCount], y1[kRubberBandCount], x2[kRubberBandCount], y2[kRubberBandCount];
};
RubberBandOverlay& GetRubberBandOverlay();

// The GL surface the view paints into (the on-screen view or an off-screen
// context); null: none.
void SetViewGlSurface(platform::gl::GlSurface* surface);
platform::gl::GlSurface* GetViewGlSurface();
// Gives the view a size: the view rectangle of the view transform and, when
// a scene exists, its GL viewport.
void ResizeViewSurface(int width, int height);

// The paint of the view area, as the main window's paint asks for it: nothing
// while a script freezes the display or a print is being made; with OpenGL on
// the OpenGL paint; with OpenGL off the GDI paint into the window's pixels,
// which are then shown on the view's surface. A paint asked for inside a
// paint is not started.
void PaintView();
void PaintViewGl();
// With a palette display the paint also selects and realises the palette the
// shaded renderers need (the highlighted or plain shading palette, or the
// plain colour cube).
void PaintViewGdi(platform::gdi::Dc& windowDc);
// The window's pixels of the GDI paint (made to the surface's size).
platform::gdi::Dc* GetViewWindowDc();
// The palette last selected into the window by a GDI paint, or null.
platform::gdi::PaletteHandle GetWindowViewPalette();
void BuildGlFrame();
// Whether the last BuildGlFrame compiled the scene lists again (tests).
bool DidLastFrameRebuild();

platform::gdi::Dc& CreateViewBackBuffer(platform::gdi::Dc& windowDc);
void FreeViewGdiObjects();
void FillViewBackground(platform::gdi::Dc& dc, bool setBackgroundColour);
// The GDI-forced switch of the ClipView panel.
void SetGdiForced(bool forced);
// The settings value "OlderDrawingMethod".
void SetOlderDrawingMethod(bool on);
bool IsOlderDrawingMethod();

// 2-D drawing over the OpenGL frame in window pixels (y down). Colours are
// COLORREFs; stipple 0 solid, 1 0xFFF8, 2 0xF0F0, 3 0xF33F, 4 0xF333.
void DrawOverlayLine(int x1, int y1, int x2, int y2, uint32_t colour, int width, int stipple);
void DrawOverlayRect(int x1, int y1, int x2, int y2, uint32_t colour, int width, int stipple, bool filled);
void DrawOverlayEllipse(int x1, int y1, int x2, int y2, uint32_t colour, int width, int stipple, bool filled);
// At most 255 characters are drawn; a longer text is cut there.
void DrawOverlayTextGl(int x, int y, std::string_view text, uint32_t colour, const platform::gdi::LogFont* font);
inline constexpr int kMaxOverlayText = 255;

// Draws the view into a capture DC: the molecule by GDI (OpenGL off or
// forced), or the picture of a freshly drawn OpenGL frame.
void DrawViewIntoDc(int originX, int originY, int32_t mode, platform::gdi::Dc& dc, bool forceGdi);
// The picture of a freshly drawn OpenGL frame as a colour bitmap; null
// without a surface.
platform::gdi::BitmapHandle RenderViewBitmapGl();

// Evaluates a math function 3,000,000 times with OpenGL on.
void BusyWaitDelay();

// The view's part of start-up: the image variables and their file name, the
// Copy Image, Scale to Fit and Recompute H Bonds menu commands, and the view's
// role slots. Once, after the item table and the menu dispatcher exist.
void RegisterViewPaintModule();
// Teardown: the F9 filter, the back buffer and the window's pixels.
void FreeViewPaintModule();
// Scale to Fit as reading a molecule file or building asks for it (flags 5).
void ScaleToFitAfterRead();
// An off-screen OpenGL view of the size (headless runs): its surface at once,
// its context and scene when something first draws or reads it (a message on
// standard error then if no context can be made); false with the reason in
// `error` for a size no context can take.
bool StartOffscreenView(int width, int height, std::string* error);
void StopOffscreenView();
// Whether the off-screen view's context has been made.
bool IsOffscreenViewMade();

// State back to the start (tests).
void ResetGlPaint();

}  // namespace view
