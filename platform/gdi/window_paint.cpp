/*
 * Keeps one image-backed device context per window in a map shared by the whole module. BeginPaint
 * finds or creates the window's entry, fits it to the client area and saves the context's state;
 * EndPaint restores that state, and the picture stays in the entry. The pixel and image readers
 * look at the same entries and create none. An entry goes when its window is destroyed, through
 * the listener added at the first paint, or when all are reset.
 */
#include "platform/gdi/window_paint.h"

#include <map>

#include "platform/gdi/gdi_qt.h"
#include "platform/win/window_system.h"

namespace platform::gdi {
namespace {

struct Surface {
  DcHandle dc;
  int saved = 0;  // the SaveDC level of a paint under way, 0 when none
};

struct SurfaceState {
  std::map<platform::win::WindowHandle, Surface> surfaces;
  bool listening = false;
};

SurfaceState& WindowPaintState() {
  static SurfaceState state;
  return state;
}

void ForgetSurface(platform::win::WindowHandle window) { WindowPaintState().surfaces.erase(window); }

}  // namespace

Dc* BeginPaint(platform::win::WindowHandle window, PaintStruct* paint) {
  if (!platform::win::IsWindow(window)) return nullptr;
  platform::win::Rect client = platform::win::GetClientRect(window);
  if (client.Width() < 1 || client.Height() < 1) return nullptr;
  // ResetWindowSurfaces leaves this flag set, so the listener is added once and not again after a
  // reset.
  if (!WindowPaintState().listening) {
    platform::win::AddWindowDestroyListener(&ForgetSurface);
    WindowPaintState().listening = true;
  }
  Surface& surface = WindowPaintState().surfaces[window];
  if (!surface.dc) {
    surface.dc = CreateImageDc(client.Width(), client.Height());
    if (!surface.dc) {
      // The lookup above has already inserted an empty entry. Left there, it would make
      // HasWindowSurface answer true and the readers dereference a null context.
      WindowPaintState().surfaces.erase(window);
      return nullptr;
    }
  } else {
    QImage* image = SurfaceImage(*surface.dc);
    // A level other than 0 means that the last paint was begun but not ended. Its selections are
    // undone here so that they do not leak into this paint.
    if (surface.saved != 0) RestoreDC(*surface.dc, surface.saved);
    if (!image || image->width() != client.Width() || image->height() != client.Height())
      ResizeImageDc(*surface.dc, client.Width(), client.Height());
  }
  surface.saved = SaveDC(*surface.dc);
  if (paint) {
    paint->dc = surface.dc.get();
    paint->paint = Rect{0, 0, client.Width(), client.Height()};
  }
  return surface.dc.get();
}

void EndPaint(platform::win::WindowHandle window, PaintStruct* paint) {
  auto it = WindowPaintState().surfaces.find(window);
  if (it != WindowPaintState().surfaces.end() && it->second.saved != 0) {
    RestoreDC(*it->second.dc, it->second.saved);
    it->second.saved = 0;
  }
  if (paint) paint->dc = nullptr;
}

ColorRef GetWindowSurfacePixel(platform::win::WindowHandle window, int x, int y) {
  auto it = WindowPaintState().surfaces.find(window);
  if (it == WindowPaintState().surfaces.end()) return CLR_INVALID;
  QImage* image = SurfaceImage(*it->second.dc);
  // In an image 200 wide, x = 199 is the last valid column and 200 gives CLR_INVALID.
  if (!image || x < 0 || y < 0 || x >= image->width() || y >= image->height()) return CLR_INVALID;
  QRgb rgb = image->pixel(x, y);
  return Rgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

bool HasWindowSurface(platform::win::WindowHandle window) { return WindowPaintState().surfaces.count(window) != 0; }

const QImage* WindowSurfaceImage(platform::win::WindowHandle window) {
  auto it = WindowPaintState().surfaces.find(window);
  return it == WindowPaintState().surfaces.end() ? nullptr : SurfaceImage(*it->second.dc);
}

void ResetWindowSurfaces() { WindowPaintState().surfaces.clear(); }

}  // namespace platform::gdi
