// The paint paths of the molecule view and the 2-D overlays over an OpenGL
// frame.
#include "view/view_settings.h"
#include "view/gl_paint.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "core/error_frames.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "platform/gl/gl_context.h"
#include "softrender/gl_scene_record.h"
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"
#include "softrender/shading_palette.h"
#include "view/display_state.h"
#include "view/dot_surfaces.h"
#include "view/gl_lines.h"
#include "view/gl_meshes.h"
#include "view/gl_scene.h"
#include "view/image_capture.h"
#include "view/ring_overlays.h"
#include "view/scale_to_fit.h"
#include "view/annotations.h"
#include "view/gdi_molecule.h"
#include "view/software_renderer.h"
#include "view/view_roles.h"
#include "view/display_dialogs.h"
#include "view/rendering_sheet.h"
#include "view/view_overlays.h"
#include "platform/win/input_state.h"
#include "lexory/ids.h"

namespace view {

namespace gdi = platform::gdi;

namespace {

constexpr double kOverlayPi = 3.14159267;
constexpr int kSmallSystemAtoms = 100;

// The off-screen view of a headless run. Its context and the OpenGL scene
// are made when something first draws into it or reads it (a paint, a
// capture, a script's picture), not at start-up: the software renderer behind
// the context holds some 14 MiB from the moment it is made, and a run that
// draws nothing never needs it. Until then it keeps only its size. When no
// context can be made the view goes over to drawing without OpenGL, as a
// start-up that could not make one leaves it.
class LazyOffscreenView : public platform::gl::GlSurface {
 public:
  LazyOffscreenView(int width, int height) : width_(width), height_(height) {}

  bool MakeCurrent() override { return Make() && context_->MakeCurrent(); }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::vector<std::uint8_t> ReadPixels() override {
    if (!Make()) return {};
    return context_->ReadPixels();
  }
  void SwapBuffers() override {
    if (context_ != nullptr) context_->SwapBuffers();
  }

  // A new size; the context, once made, takes it at once.
  void Resize(int width, int height) {
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) return;
    width_ = width;
    height_ = height;
    if (context_ != nullptr) context_->Resize(width, height);
  }
  bool IsMade() const { return context_ != nullptr; }
  // Frees the scene with the context.
  void Free() {
    if (context_ == nullptr) return;
    context_->MakeCurrent();
    FreeGlScene();
    context_.reset();
  }

 private:
  static constexpr int kLargestSide = 16384;

  bool Make() {
    if (context_ != nullptr) return true;
    if (failed_ || making_) return false;
    making_ = true;
    std::string error;
    context_ = platform::gl::OffscreenGlContext::Create(width_, height_, &error);
    if (context_ == nullptr || !context_->MakeCurrent()) {
      context_.reset();
      failed_ = true;
      making_ = false;
      std::fprintf(stderr, "quelmar: no off-screen view, images cannot be captured: %s\n", error.c_str());
      SetOpenGlRendering(false);
      SetViewGlSurface(nullptr);
      return false;
    }
    CreateGlScene();
    // What the scene would have taken since start-up had it been there: the
    // stereo switch and the user colours' materials (their start colours are
    // the materials' own, so an unchanged colour compiles the same material).
    SetGlStereo(IsStereo() ? 1 : 0);
    for (int colour = kFirstUserMaterial; colour < kMaterialCount; ++colour)
      RecompileUserColorMaterial(colour, GetGlColorTable()[colour]);
    SetGlViewport(static_cast<int16_t>(width_), static_cast<int16_t>(height_));
    InvalidateView();
    making_ = false;
    return true;
  }

  static constexpr int kFirstUserMaterial = 8;
  std::unique_ptr<platform::gl::OffscreenGlContext> context_;
  int width_;
  int height_;
  bool failed_ = false;
  bool making_ = false;
};

struct PaintModule {
  RubberBandOverlay bands{};
  platform::gl::GlSurface* surface = nullptr;
  gdi::DcHandle backDc;
  gdi::BitmapHandle backBitmap;
  gdi::GdiHandle replaced;
  bool gdiForced = false;
  bool olderDrawing = false;
  bool lastRebuild = false;
  // A paint runs: a paint asked for meanwhile (a message pumped by a long
  // drawing) is not started inside it.
  bool painting = false;
  // The palette last selected into the window, and whether the current paint
  // wants the plain one.
  gdi::PaletteHandle windowPalette;
  bool plainPalette = true;
  // The window's own pixels while OpenGL is off: the GDI paint draws into
  // them, and they are shown on the view's surface after each paint.
  gdi::DcHandle windowDc;
  std::unique_ptr<LazyOffscreenView> offscreen;
  // A frame is being read for a picture (a print): the surface may draw it
  // afresh while it is read, in the picture's colours.
  bool readingFrame = false;
};

PaintModule& GlPaintState() {
  static PaintModule module;
  return module;
}

struct ClientRect {
  int width, height;
};

ClientRect GetClientSize() {
  if (GlPaintState().surface != nullptr) return {GlPaintState().surface->Width(), GlPaintState().surface->Height()};
  const ViewRect& r = GetViewRect();
  return {r.right, r.bottom};
}

int32_t CountAtomNodes() {
  int32_t n = 0;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (NextWalkNode(&w) != nullptr) ++n;
  return n;
}

// Large shaded systems are drawn straight to the window; answers the value
// to restore.
int32_t ApplyDoubleBufferRule() {
  DisplayState& s = GetDisplayState();
  const int32_t saved = s.doubleBuffered;
  const RenderingSettings& r = GetRenderingSettings();
  const int32_t method = r.renderMethod;
  const bool shaded = ((method == kMethodBalls || method == kMethodBallsAndCylinders) && r.shadedBalls != 0) ||
                      (method == kMethodOverlappingSpheres && r.shadedCpk != 0);
  if (shaded && CountAtomNodes() > s.cpkMaxDoubleBufferAtoms) s.doubleBuffered = 0;
  return saved;
}

void EndPaint(int32_t savedDoubleBuffer) {
  GetDisplayState().doubleBuffered = savedDoubleBuffer;
  MarkViewPainted();
  ClearViewChanged();
}

void SetOverlayColour(uint32_t colour) {
  glColor3f(gdi::RedOf(colour) / 255.0f, gdi::GreenOf(colour) / 255.0f, gdi::BlueOf(colour) / 255.0f);
}

void BeginOverlay(uint32_t colour, int width, int stipple) {
  const ClientRect c = GetClientSize();
  glViewport(0, 0, c.width, c.height);
  glLineWidth(static_cast<GLfloat>(width <= 0 ? 1 : width));
  SetOverlayColour(colour);
  static const uint16_t kStipples[5] = {0, 0xFFF8, 0xF0F0, 0xF33F, 0xF333};
  if (stipple >= 1 && stipple <= 4) {
    glLineStipple(1, kStipples[stipple]);
    glEnable(GL_LINE_STIPPLE);
  } else {
    glDisable(GL_LINE_STIPPLE);
  }
}

void EndOverlay(bool restoreWidth) {
  glDisable(GL_LINE_STIPPLE);
  if (restoreWidth) glLineWidth(static_cast<GLfloat>(GetStickPixelWidth() + 1));
  // The surface is the view area itself: the docked panels lie beside it.
  const ClientRect c = GetClientSize();
  glViewport(0, 0, c.width, c.height);
}

// Window pixels: x right, y down, z 0..1.
void SetWindowPixelProjection() {
  const ClientRect c = GetClientSize();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, c.width, c.height, 0, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
}

void DrawRubberBands() {
  RubberBandOverlay& b = GlPaintState().bands;
  const uint32_t colour = MapColorIndex(7, GetBackgroundColor());
  for (int i = 0; i < kRubberBandCount; ++i) {
    if (!b.shown[i]) continue;
    switch (i) {
      case kRubberDrawLine:
      case kRubberAnnotationLine:
      case kRubberSelectLine:
        DrawOverlayLine(b.x1[i], b.y1[i], b.x2[i], b.y2[i], colour, 1, 0);
        break;
      case kRubberRect:
      case kRubberAnnotationRect:
        DrawOverlayRect(b.x1[i], b.y1[i], b.x2[i], b.y2[i], colour, 1, 0, false);
        break;
      default:
        DrawOverlayEllipse(b.x1[i], b.y1[i], b.x2[i], b.y2[i], colour, 1, 0, false);
        break;
    }
  }
}

void BusyLoop(int count) {
  volatile double sink = 0.0;
  for (int i = 0; i < count; ++i) sink = sink + std::sin(static_cast<double>(i));
}

// Top-down RGBA rows to a colour bitmap.
gdi::BitmapHandle BitmapFromRgba(const std::vector<uint8_t>& rgba, int width, int height) {
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return nullptr;
  std::vector<uint8_t> bgrx(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    bgrx[4 * i] = rgba[4 * i + 2];
    bgrx[4 * i + 1] = rgba[4 * i + 1];
    bgrx[4 * i + 2] = rgba[4 * i];
    bgrx[4 * i + 3] = 0;
  }
  return gdi::CreateBitmap(width, height, 1, 32, bgrx.data());
}

}  // namespace

RubberBandOverlay& GetRubberBandOverlay() { return GlPaintState().bands; }
void SetViewGlSurface(platform::gl::GlSurface* surface) { GlPaintState().surface = surface; }
platform::gl::GlSurface* GetViewGlSurface() { return GlPaintState().surface; }
void SetGdiForced(bool forced) { GlPaintState().gdiForced = forced; }
void SetOlderDrawingMethod(bool on) { GlPaintState().olderDrawing = on; }
bool IsOlderDrawingMethod() { return GlPaintState().olderDrawing; }
bool DidLastFrameRebuild() { return GlPaintState().lastRebuild; }

void ResizeViewSurface(int width, int height) {
  if (width <= 0 || height <= 0) return;
  PaintModule& p = GlPaintState();
  if (p.offscreen != nullptr && p.surface == p.offscreen.get()) p.offscreen->Resize(width, height);
  SetViewport({0, 0, width, height}, 1.0, true);
  if (GetGlScene() != nullptr) SetGlViewport(static_cast<int16_t>(width), static_cast<int16_t>(height));
}

void BuildGlFrame() {
  GlScene* scene = GetGlScene();
  GlPaintState().lastRebuild = false;
  if (scene == nullptr) return;
  SetCurrentListKind(-1);
  const int changed = SetRenderMode(static_cast<int16_t>(GetBackgroundColor()));
  if (changed != 0 || IsViewInvalid() || IsSceneChanged() || scene->listsValid == 0) {
    const bool small = CountAtomNodes() <= kSmallSystemAtoms && GetRenderMethod() == kMethodSticks;
    const bool cursor = !small && !ComputationStateRole()->IsComputing();
    const int previous = cursor ? platform::win::SetCursor(platform::win::IDC_WAIT) : 0;
    BuildGlScene();
    GlPaintState().lastRebuild = true;
    if (cursor) platform::win::SetCursor(previous);
  }
  double nearPlane = 0.0, farPlane = 0.0;
  GetClipSlab(&nearPlane, &farPlane);
  SetGlDepthRange(0.0, nearPlane, farPlane);
  // The eye matrix follows the eye distance just passed.
  SetGlRotation();
  // The zoom is the screen scale that the view matrix carries; it is read
  // from the scale itself, which stays defined whatever the rotation.
  AffineMatrix unscaled = GetViewMatrix();
  RemoveViewScale(&unscaled, false);
  SetGlModelMatrix(unscaled, 0);
  SetGlPerspective(IsPerspective() ? 1 : 0);
  SetGlZoom(GetScreenScale());
  DrawGlScene();
}

void PaintViewGl() {
  PaintModule& p = GlPaintState();
  if (p.painting) return;
  p.painting = true;
  const int32_t saved = ApplyDoubleBufferRule();
  ErrorFrame frame;
  try {
    if (p.surface != nullptr) p.surface->MakeCurrent();
    BuildGlFrame();
    if (!p.olderDrawing) {
      SetWindowPixelProjection();
    } else if (p.surface != nullptr) {
      p.surface->SwapBuffers();
    }
    DrawRubberBands();
    if (!p.olderDrawing) {
      software_renderer::DrawColorLegendOverGl();
      software_renderer::DrawSoftwareSceneOverGl();
    }
    if (IsAnnotationLayerInFront()) {
      if (p.olderDrawing) BusyLoop(10000);
      DrawAnnotationsGl();
    }
    if (!p.olderDrawing) {
      glMatrixMode(GL_MODELVIEW);
      glFlush();
      if (p.surface != nullptr) p.surface->SwapBuffers();
    } else {
      software_renderer::DrawSoftwareSceneOverGl();
    }
    DrawSticksGdiForGl(nullptr);
    if (p.olderDrawing) software_renderer::DrawColorLegendOverGl();
  } catch (const NumberedError&) {
  }
  EndPaint(saved);
  p.painting = false;
  PopErrorFrame(1);
}

gdi::Dc& CreateViewBackBuffer(gdi::Dc& windowDc) {
  PaintModule& p = GlPaintState();
  if (GetDisplayState().doubleBuffered == 0) {
    SetPaintPending(true);
    return windowDc;
  }
  const ViewRect& r = GetViewRect();
  if (p.backDc == nullptr) {
    p.backDc = gdi::CreateCompatibleDC(&windowDc);
    if (p.backDc != nullptr)
      p.backBitmap = gdi::CreateCompatibleBitmap(windowDc, std::max(1, r.right - r.left), std::max(1, r.bottom - r.top));
    if (p.backDc == nullptr || p.backBitmap == nullptr) {
      FreeViewGdiObjects();
      RaiseError(kErrResources);
    }
    p.replaced = gdi::SelectObject(*p.backDc, p.backBitmap);
    SetPaintPending(true);
  }
  gdi::SetWindowOrgEx(*p.backDc, r.left, r.top, nullptr);
  return *p.backDc;
}

void FreeViewGdiObjects() {
  PaintModule& p = GlPaintState();
  if (p.backDc != nullptr && p.replaced != nullptr) gdi::SelectObject(*p.backDc, p.replaced);
  p.replaced.reset();
  p.backBitmap.reset();
  p.backDc.reset();
}

void FillViewBackground(gdi::Dc& dc, bool setBackgroundColour) {
  const ViewRect& r = GetViewRect();
  const gdi::Rect rect{r.left, r.top, r.right, r.bottom};
  if (!IsSlowErase() && (GetRenderOutputFlags() & kOutputPrinter) == 0) {
    if (setBackgroundColour) gdi::SetBkColor(dc, ColorIndexToRgb(GetBackgroundColor()));
    gdi::ExtTextOut(dc, r.left, r.top, gdi::ETO_OPAQUE, &rect, "");
    return;
  }
  gdi::BrushHandle brush = GetBackgroundBrush();
  gdi::GdiHandle previous;
  if (brush != nullptr) previous = gdi::SelectObject(dc, brush);
  gdi::PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, gdi::PATCOPY);
  if (previous != nullptr && (GetRenderOutputFlags() & kOutputMetafile) == 0) gdi::SelectObject(dc, previous);
}

gdi::PaletteHandle WantedViewPalette() {
  PaintModule& p = GlPaintState();
  const RenderingSettings& r = GetRenderingSettings();
  bool needed = false;
  bool plain = true;
  bool decided = false;
  if (PlottedGridsRole()->IsSurfaceShown()) {
    // A shown surface: its rendering decides, from flat shading on; lines
    // leave the choice to the method.
    const int32_t type = software_renderer::IsosurfaceRendering();
    if (software_renderer::SceneMapsValues()) {
      needed = decided = true;
    } else if (type >= 4) {
      needed = decided = true;
      plain = type == 6;
    }
  }
  if (!decided) {
    const int32_t method = r.renderMethod;
    if ((method == kMethodBalls || method == kMethodBallsAndCylinders) && r.shadedBalls != 0) {
      needed = true;
      plain = false;
    } else if (method == kMethodOverlappingSpheres && r.shadedCpk != 0) {
      needed = true;
      plain = false;
    }
  }
  p.plainPalette = plain;
  if (!needed) return nullptr;
  const ShadingState& shading = GetShadingState();
  if (plain) return shading.ditherPalette;
  return GetShadingHighlight() != 0 ? shading.highlightPalette : shading.plainShadingPalette;
}

void PaintViewGdi(gdi::Dc& windowDc) {
  PaintModule& p = GlPaintState();
  if (p.painting) return;
  p.painting = true;
  const int32_t saved = ApplyDoubleBufferRule();
  ErrorFrame frame;
  try {
    // The palette: only on a display that draws through one.
    const gdi::PaletteHandle wanted = GetViewPalette() != nullptr ? WantedViewPalette() : nullptr;
    const bool change = wanted != nullptr && wanted != p.windowPalette;
    if (IsOpenGlRendering() && !p.gdiForced) {
      BuildGlFrame();
    } else {
      gdi::Dc& dc = CreateViewBackBuffer(windowDc);
      const bool direct = &dc == &windowDc;
      if (change) SetPaintPending(true);
      gdi::SetBkMode(dc, gdi::TRANSPARENT);
      gdi::SetTextColor(dc, ColorIndexToRgb(GetBackgroundColor() ^ 7));
      gdi::SetBkColor(dc, ColorIndexToRgb(GetBackgroundColor()));
      if (direct || IsPaintPending()) {
        if (change) {
          FillViewBackground(windowDc, true);
          if (p.windowPalette != nullptr) gdi::UnrealizeObject(p.windowPalette);
          gdi::SelectPalette(windowDc, wanted, false);
          gdi::RealizePalette(windowDc);
          p.windowPalette = wanted;
        }
        FillViewBackground(dc, true);
        DrawMoleculeGdi(dc);
      }
      if (!direct) {
        SetPaintPending(false);
        const ViewRect& r = GetViewRect();
        gdi::BitBlt(windowDc, r.left, r.top, r.right - r.left, r.bottom - r.top, &dc, r.left, r.top, gdi::SRCCOPY);
      }
    }
  } catch (const NumberedError&) {
  }
  EndPaint(saved);
  p.painting = false;
  PopErrorFrame(1);
}

gdi::PaletteHandle GetWindowViewPalette() { return GlPaintState().windowPalette; }

gdi::Dc* GetViewWindowDc() {
  PaintModule& p = GlPaintState();
  ClientRect size = GetClientSize();
  size.width = std::max(1, size.width);
  size.height = std::max(1, size.height);
  if (p.windowDc == nullptr) {
    p.windowDc = gdi::CreateImageDc(size.width, size.height);
  } else {
    const gdi::BitmapInfo info = gdi::GetBitmapInfo(*gdi::GetSelectedBitmap(*p.windowDc));
    if (info.width != size.width || info.height != size.height) gdi::ResizeImageDc(*p.windowDc, size.width, size.height);
  }
  return p.windowDc.get();
}

namespace {

// Shows the window's pixels on the view's surface.
void PresentViewWindowDc() {
  PaintModule& p = GlPaintState();
  if (p.surface == nullptr || p.windowDc == nullptr || !p.surface->MakeCurrent()) return;
  gdi::BitmapHandle bitmap = gdi::GetSelectedBitmap(*p.windowDc);
  if (bitmap == nullptr) return;
  const gdi::BitmapInfo info = gdi::GetBitmapInfo(*bitmap);
  const int width = info.width, height = info.height;
  if (width <= 0 || height <= 0 || (info.bitsPixel != 24 && info.bitsPixel != 32)) return;
  // Rows of blue, green, red (and unused) bytes, top first, as the bitmap
  // keeps them; OpenGL takes red, green, blue rows from the bottom.
  const int bytesPerPixel = info.bitsPixel / 8;
  std::vector<uint8_t> rows(static_cast<size_t>(info.widthBytes) * height);
  gdi::GetBitmapBits(*bitmap, static_cast<int32_t>(rows.size()), rows.data());
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = &rows[static_cast<size_t>(height - 1 - y) * info.widthBytes];
    uint8_t* to = &rgba[static_cast<size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x, from += bytesPerPixel) {
      to[4 * x] = from[2];
      to[4 * x + 1] = from[1];
      to[4 * x + 2] = from[0];
      to[4 * x + 3] = 255;
    }
  }
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glViewport(0, 0, p.surface->Width(), p.surface->Height());
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, p.surface->Width(), 0, p.surface->Height(), -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glRasterPos2i(0, std::max(0, p.surface->Height() - height));
  glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
  glFlush();
  p.surface->SwapBuffers();
}

}  // namespace

void PaintView() {
  PaintModule& p = GlPaintState();
  if (p.painting || IsRedisplayInhibited()) return;
  if ((GetRenderOutputFlags() & (kOutputPrinter | kOutputBitmapPrinting)) != 0 && !p.readingFrame) return;
  if (IsOpenGlRendering()) {
    if (p.surface != nullptr) PaintViewGl();
    return;
  }
  if (gdi::Dc* dc = GetViewWindowDc()) {
    PaintViewGdi(*dc);
    PresentViewWindowDc();
  }
}

void DrawOverlayLine(int x1, int y1, int x2, int y2, uint32_t colour, int width, int stipple) {
  BeginOverlay(colour, width, stipple);
  glBegin(GL_LINES);
  glVertex2f(x1 + 0.5f, y1 + 0.5f);
  glVertex2f(x2 + 0.5f, y2 + 0.5f);
  glEnd();
  EndOverlay(true);
}

void DrawOverlayRect(int x1, int y1, int x2, int y2, uint32_t colour, int width, int stipple, bool filled) {
  BeginOverlay(colour, width, stipple);
  if (filled) {
    glRectf(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2));
  } else {
    glBegin(GL_LINE_LOOP);
    glVertex2f(x1 + 0.5f, y1 + 0.5f);
    glVertex2f(x2 + 0.5f, y1 + 0.5f);
    glVertex2f(x2 + 0.5f, y2 + 0.5f);
    glVertex2f(x1 + 0.5f, y2 + 0.5f);
    glEnd();
  }
  EndOverlay(!filled);
}

void DrawOverlayEllipse(int x1, int y1, int x2, int y2, uint32_t colour, int width, int stipple, bool filled) {
  BeginOverlay(colour, width, stipple);
  const double rx = x2 - x1, ry = y2 - y1;
  if (filled) {
    glBegin(GL_TRIANGLE_FAN);
    glVertex2d(x1, y1);
    for (int deg = 0; deg <= 360; deg += 2) {
      const double a = deg * kOverlayPi / 180.0;
      glVertex2d(x1 + rx * std::cos(a), y1 + ry * std::sin(a));
    }
    glEnd();
  } else {
    glBegin(GL_LINE_LOOP);
    for (int deg = 0; deg < 360; deg += 2) {
      const double a = deg * kOverlayPi / 180.0;
      glVertex2d(x1 + 0.5 + rx * std::cos(a), y1 + 0.5 + ry * std::sin(a));
    }
    glEnd();
  }
  EndOverlay(!filled);
}

void DrawOverlayTextGl(int x, int y, std::string_view text, uint32_t colour, const gdi::LogFont* font) {
  if (text.size() > static_cast<size_t>(kMaxOverlayText)) text = text.substr(0, kMaxOverlayText);
  gdi::LogFont use;
  if (font != nullptr) use = *font;
  else use.height = -12;
  glPushAttrib(GL_LIST_BIT | GL_CURRENT_BIT);
  // The 256 glyph lists of the overlay text get names of their own, apart
  // from the label fonts' lists; one retry when the first attempt fails.
  unsigned base = platform::gl::CreateGlyphLists(0, 256, use);
  if (base == 0) base = platform::gl::CreateGlyphLists(0, 256, use);
  if (base != 0) {
    glListBase(base);
    SetOverlayColour(colour);
    glRasterPos2i(x, y);
    glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_BYTE, text.data());
    glDeleteLists(base, 256);
  }
  glPopAttrib();
}

gdi::BitmapHandle RenderViewBitmapGl() {
  PaintModule& p = GlPaintState();
  if (p.surface == nullptr || !p.surface->MakeCurrent()) return nullptr;
  PaintViewGl();
  glFinish();
  // Reading the window's surface may draw its frame again (the toolkit's
  // widget renders afresh to read): that paint is the picture's, printer
  // colours and all, and must not be skipped as a screen paint during a print.
  p.readingFrame = true;
  std::vector<std::uint8_t> pixels = p.surface->ReadPixels();
  p.readingFrame = false;
  return BitmapFromRgba(std::move(pixels), p.surface->Width(), p.surface->Height());
}

void DrawViewIntoDc(int originX, int originY, int32_t mode, gdi::Dc& dc, bool forceGdi) {
  const int32_t savedMode = GetRenderOutputFlags();
  gdi::Point savedOrigin{0, 0};
  if ((mode & kOutputMetafile) == 0) gdi::GetWindowOrgEx(dc, &savedOrigin);
  gdi::SetWindowOrgEx(dc, originX, originY, nullptr);
  SetRenderOutputFlags(mode);
  const ViewRect& r = GetViewRect();
  if ((mode & kOutputBlackWhite) != 0)
    gdi::PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top,
                GetBackgroundColor() == 7 ? gdi::WHITENESS : gdi::BLACKNESS);
  else
    FillViewBackground(dc, true);
  if (!IsOpenGlRendering() || forceGdi) {
    DrawMoleculeGdi(dc);
  } else if (gdi::BitmapHandle frame = RenderViewBitmapGl()) {
    // The view's own frame, drawn afresh, rather than whatever covers the
    // window on the screen.
    gdi::DcHandle source = gdi::CreateCompatibleDC(&dc);
    if (source != nullptr) {
      gdi::SelectObject(*source, frame);
      gdi::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, source.get(), 0, 0, gdi::SRCCOPY);
    }
  }
  SetRenderOutputFlags(savedMode);
  gdi::SetWindowOrgEx(dc, savedOrigin.x, savedOrigin.y, nullptr);
}

void BusyWaitDelay() {
  if (IsOpenGlRendering()) BusyLoop(3000000);
}

void RegisterViewPaintModule() {
  InitImageCapture();
  RegisterImageCaptureVariables();
  RegisterMenuCommand({.id = kMenuEditCopyImage,
                       .caption = "Copy &Image",
                       .place = {MenuBarMenu::Edit, 2, 0},
                       .handler = [](int32_t) { CopyImage(0); }});
  RegisterMenuCommand({.id = kMenuDisplayScaleToFit,
                       .caption = "&Scale to Fit",
                       .place = {MenuBarMenu::Display, 0, 0},
                       .handler = [](int32_t) { ScaleToFit(kFitApply | kFitSelection | kFitDepth | kFitSlabMessage); }});
  // There is nothing to recompute while the hydrogen bonds are not shown.
  RegisterMenuCommand({.id = kMenuDisplayRecomputeHBonds,
                       .caption = "Recompute H Bonds",
                       .place = {MenuBarMenu::Display, 3, 4},
                       .handler = [](int32_t) { RecomputeHBonds(); },
                       .enabled = [] { return GetBooleanVariable(kItemShowHydrogenBonds) != 0; }});
  RegisterDisplayDialogs();
  RegisterRenderingSheet();
  InstallViewSettingsOwner();
  DeclareViewRoles();
}

void FreeViewPaintModule() {
  FreeImageCapture();
  FreeViewGdiObjects();
  GlPaintState().windowDc.reset();
  GlPaintState().windowPalette.reset();
}

void ScaleToFitAfterRead() { ScaleToFit(kFitApply | kFitDepth); }

bool StartOffscreenView(int width, int height, std::string* error) {
  PaintModule& p = GlPaintState();
  if (width < 1 || height < 1 || width > 16384 || height > 16384) {
    if (error != nullptr) *error = "bad off-screen size " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  StopOffscreenView();
  p.offscreen = std::make_unique<LazyOffscreenView>(width, height);
  SetOpenGlRendering(true);
  SetViewGlSurface(p.offscreen.get());
  ResizeViewSurface(width, height);
  InvalidateView();
  return true;
}

bool IsOffscreenViewMade() { return GlPaintState().offscreen != nullptr && GlPaintState().offscreen->IsMade(); }

void StopOffscreenView() {
  PaintModule& p = GlPaintState();
  if (p.offscreen == nullptr) return;
  p.offscreen->Free();
  if (p.surface == p.offscreen.get()) p.surface = nullptr;
  p.offscreen.reset();
}

void ResetGlPaint() {
  FreeViewGdiObjects();
  StopOffscreenView();
  GlPaintState() = PaintModule{};
}

}  // namespace view
