// The colour legend of a mapped plot: a vertical colour ramp near the
// top-left corner of the view, the range's end values beside it and a "0"
// where the colour of zero lies when the range spans zero.
#include <cstdio>
#include <string>

#include "core/error_frames.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_geometry.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// Where the legend draws: a device context, or the OpenGL window.
class LegendTarget {
 public:
  explicit LegendTarget(gdi::Dc* dc) : dc_(dc) {
    gdi::Size size{8, 16};
    if (dc_ != nullptr) {
      gdi::GetTextExtentPoint32(*dc_, "0", &size);
    } else if (gdi::DcHandle probe = gdi::CreateImageDc(1, 1)) {
      gdi::GetTextExtentPoint32(*probe, "0", &size);
    }
    hx_ = size.cx / 2;
    hy_ = size.cy / 2;
    textColour_ = MapColorIndex(7, GetRenderingSettings().backgroundColor);
  }

  int32_t HalfWidth() const { return hx_; }
  int32_t HalfHeight() const { return hy_; }

  void Label(int32_t x, int32_t y, const std::string& text) {
    if (dc_ == nullptr) {
      SoftViewDrawingRole()->DrawOverlayText(x, y, text, textColour_);
      return;
    }
    const gdi::ColorRef previous = gdi::SetTextColor(*dc_, textColour_);
    gdi::TextOut(*dc_, x, y - hy_, text);
    gdi::SetTextColor(*dc_, previous);
  }

  void RampLine(int32_t x0, int32_t x1, int32_t y, double value) {
    const uint32_t colour = MapValueToColor(value);
    if (dc_ == nullptr) {
      DrawGlOverlayLine(x0, y, x1, y, colour);
      return;
    }
    gdi::PenHandle pen = gdi::CreatePen(gdi::PS_SOLID, 1, colour);
    if (!pen) RaiseError(kErrResources);
    const gdi::GdiHandle previous = gdi::SelectObject(*dc_, pen);
    gdi::MoveToEx(*dc_, x0, y, nullptr);
    gdi::LineTo(*dc_, x1, y);
    if (previous) gdi::SelectObject(*dc_, previous);
  }

  void SelectNullPen() {
    if (dc_ != nullptr) gdi::SelectObject(*dc_, gdi::GetStockObject(gdi::NULL_PEN));
  }

 private:
  gdi::Dc* dc_;
  int32_t hx_ = 4;
  int32_t hy_ = 8;
  uint32_t textColour_ = 0;
};

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// u * end / parts; a view too small to hold the ramp gives 0.
double RampValue(int32_t u, double end, int32_t parts) { return parts != 0 ? u * end / parts : 0.0; }

}  // namespace

void DrawColorLegend(gdi::Dc* dc) {
  const PlotGridSettings& p = GetPlotGridSettings();
  const double minimum = p.mappedRange[0], maximum = p.mappedRange[1];
  if (p.showRangeLegend == 0 || maximum - minimum == 0.0) return;
  const ViewRect& r = GetViewRect();
  const int32_t w = (r.right - r.left) / 50;
  const int32_t x0 = w, x1 = 2 * w;
  const int32_t h = (r.bottom - r.top) / 4;
  const int32_t y0 = h / 7 + 25;
  LegendTarget target(dc);
  const int32_t labelX = x1 + target.HalfWidth();
  int32_t y = y0;
  if (maximum * minimum < 0.0) {
    const auto positive = static_cast<int32_t>(h * maximum / (maximum - minimum));
    const int32_t negative = h - positive;
    target.Label(labelX, y0, Format("+%6.3f", maximum));
    // The zero label sits half a line higher on both paths.
    target.Label(labelX, y0 + positive - (dc == nullptr ? target.HalfHeight() : 0), "0");
    target.Label(labelX, y0 + h, Format("%6.3f", minimum));
    target.SelectNullPen();
    for (int32_t u = positive; u >= 1; --u) target.RampLine(x0, x1, y++, RampValue(u, maximum, positive));
    for (int32_t u = 0; u <= negative; ++u) target.RampLine(x0, x1, y++, RampValue(u, minimum, negative));
    return;
  }
  target.Label(labelX, y0, Format("%6.3f", maximum));
  target.Label(labelX, y0 + h / 2, Format("%6.3f", minimum));
  const int32_t s = h / 2;
  if (maximum > 0.0) {
    for (int32_t u = s; u >= 0; --u) target.RampLine(x0, x1, y++, RampValue(u, maximum, s));
  } else {
    for (int32_t u = 0; u <= s; ++u) target.RampLine(x0, x1, y++, RampValue(u, minimum, s));
  }
}

}  // namespace softrender
