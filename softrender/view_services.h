// What the software renderer needs of the layers above it. The molecule view
// owns the display state the renderers read (plot colours, output mode,
// label marks, the periodic box) and the drawing helpers they call (the
// background, the sticks drawing, the multiple-bond offset, the fall-back
// to Sticks); the shell owns the main window's progress bar. Each owner
// installs its object at start-up; until then the stand-ins below answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/node_records.h"
#include "platform/gdi/dc.h"
#include "platform/roles/role_slot.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

// Output mode word bits of the view.
inline constexpr int32_t kSoftOutputBlackWhite = 0x01;
inline constexpr int32_t kSoftOutputPrinterOrMetafile = 0x02;

// The half sizes of the atom mark and of the selection mark, in pixels.
struct LabelMarkSizes {
  int32_t atomX = 4;
  int32_t atomY = 4;
  int32_t selectionX = 8;
  int32_t selectionY = 8;
};

// The view's display state as the renderers read it each pass.
class SoftViewState {
 public:
  virtual ~SoftViewState() = default;
  // Bit 0 black-and-white output, bit 1 a printer or metafile target.
  // Stand-in: 0.
  virtual int32_t OutputFlags() { return 0; }
  // The colour indices of positive and negative plot values and lobes.
  // Stand-in: green and magenta, not settable.
  virtual int32_t PositiveIsoColor() { return 2; }
  virtual int32_t NegativeIsoColor() { return 5; }
  virtual void SetPositiveIsoColor(int32_t color) { (void)color; }
  virtual void SetNegativeIsoColor(int32_t color) { (void)color; }
  // The hydrogens-shown and hydrogen-bonds switches. Stand-in: hydrogens
  // shown, hydrogen bonds not.
  virtual bool HydrogensShown() { return true; }
  virtual bool HydrogenBondsShown() { return false; }
  // Stand-in: the sizes a 96-dpi display gives.
  virtual LabelMarkSizes LabelMarks() { return LabelMarkSizes{}; }
  // The eight corners of the periodic box when it is shown, else null.
  // Stand-in: no box.
  virtual ProjectedPoint* PeriodicBoxCorners() { return nullptr; }
  // 2-D overlays drawn with GDI calls (on) or through OpenGL (off). Stand-in: off.
  virtual bool OlderDrawingMethod() { return false; }
};
RoleSlot<SoftViewState>& SoftViewStateRole();

// The view's drawing helpers and the changes the renderers ask of it.
class SoftViewDrawing {
 public:
  virtual ~SoftViewDrawing() = default;
  // Clears the view rectangle in the background colour. Stand-in: nothing.
  virtual void FillViewBackground(platform::gdi::Dc& dc) { (void)dc; }
  // The molecule as sticks. Stand-in: nothing.
  virtual void DrawSticksGdi(platform::gdi::Dc& dc) { (void)dc; }
  // The pixel offset between the parallel lines of a multiple bond drawn in
  // the direction (dx, dy). Stand-in: the screen spacing 3 straight and 2
  // diagonal.
  virtual void MultipleBondOffset(int32_t dx, int32_t dy, int32_t* ox, int32_t* oy);
  // A print job was cancelled. Stand-in: never.
  virtual bool IsPrintCancelled() { return false; }
  // Switches perspective off (the software pictures are parallel
  // projections). Stand-in: nothing.
  virtual void SwitchPerspectiveOff() {}
  // After an error in a shaded renderer: the view is drawn as Sticks from now
  // on. Stand-in: nothing.
  virtual void FallBackToSticks() {}
  // Marks the view for rebuilding. Stand-in: nothing.
  virtual void InvalidateView() {}
  // A text at a window position over the OpenGL view. Stand-in: nothing.
  virtual void DrawOverlayText(int32_t x, int32_t y, std::string_view text, uint32_t colour) {
    (void)x, (void)y, (void)text, (void)colour;
  }
};
RoleSlot<SoftViewDrawing>& SoftViewDrawingRole();

// The main window's progress bar, which long drawing passes move.
class DrawingProgress {
 public:
  virtual ~DrawingProgress() = default;
  // Stand-in: nothing.
  virtual void SetRange(int32_t maximum) { (void)maximum; }
  virtual void SetPosition(int32_t position) { (void)position; }
};
RoleSlot<DrawingProgress>& DrawingProgressRole();

}  // namespace softrender
