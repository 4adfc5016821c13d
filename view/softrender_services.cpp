// The display state and drawing helpers the software renderer reaches.
#include "view/softrender_services.h"

#include "softrender/render_mode.h"
#include "softrender/view_services.h"
#include "view/display_state.h"
#include "view/gdi_molecule.h"
#include "view/gl_paint.h"
#include "view/printing.h"

namespace view {

namespace {

// Each getter reads the view's state at the time of the call, so the renderer holds no copy that
// could become outdated.
class ViewStateForRenderer : public SoftViewState {
 public:
  int32_t OutputFlags() override { return GetRenderOutputFlags(); }
  int32_t PositiveIsoColor() override { return GetPositiveIsoColor(); }
  int32_t NegativeIsoColor() override { return GetNegativeIsoColor(); }
  // The leading colons matter: without them the name would find this member and the call would
  // recurse without end.
  void SetPositiveIsoColor(int32_t color) override { ::SetPositiveIsoColor(color); }
  void SetNegativeIsoColor(int32_t color) override { ::SetNegativeIsoColor(color); }
  bool HydrogensShown() override { return GetDisplayState().showHydrogens != 0; }
  bool HydrogenBondsShown() override { return GetDisplayState().showHydrogenBonds != 0; }
  LabelMarkSizes LabelMarks() override {
    // Atoms get the small mark sizes and selected atoms the larger-named pair, copied into the
    // renderer's own structure.
    const LabelMetrics& metrics = GetLabelMetrics();
    LabelMarkSizes sizes;
    sizes.atomX = metrics.smallMarkX;
    sizes.atomY = metrics.smallMarkY;
    sizes.selectionX = metrics.markX;
    sizes.selectionY = metrics.markY;
    return sizes;
  }
};

// Passes the renderer's requests on to the view's own drawing functions, adding the arguments that
// its interface leaves out.
class ViewDrawingForRenderer : public SoftViewDrawing {
 public:
  void FillViewBackground(platform::gdi::Dc& dc) override { ::FillViewBackground(dc, true); }
  void DrawSticksGdi(platform::gdi::Dc& dc) override { ::DrawSticksGdi(dc); }
  void MultipleBondOffset(int32_t dx, int32_t dy, int32_t* ox, int32_t* oy) override {
    const PixelOffset offset = GetMultipleBondOffset(dx, dy);
    *ox = offset.x;
    *oy = offset.y;
  }
  bool IsPrintCancelled() override { return ::IsPrintCancelled(); }
  void SwitchPerspectiveOff() override {
    // Does nothing when perspective is already off.
    if (IsPerspective()) SetPerspectiveBit(false, false);
  }
  void FallBackToSticks() override { SetRenderingMethodRedraw(kMethodSticks, 1); }
  void InvalidateView() override { ::InvalidateView(); }
  void DrawOverlayText(int32_t x, int32_t y, std::string_view text, uint32_t colour) override {
    DrawOverlayTextGl(x, y, text, colour, nullptr);
  }
};

}  // namespace

void InstallSoftRendererServices() {
  // Static objects last until the program ends, so the pointers handed to the roles stay valid.
  // Calling this again installs the same two objects.
  static ViewStateForRenderer state;
  static ViewDrawingForRenderer drawing;
  SoftViewStateRole().Install(&state);
  SoftViewDrawingRole().Install(&drawing);
}

}  // namespace view
