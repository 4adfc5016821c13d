// The frame of one software drawing of the scene: colours and the device
// context, the atoms projected and sorted by depth, the plot geometry rebuilt
// when the scene is dirty and interleaved with the atoms and bonds from far
// to near, the legend and the periodic box, and on palette displays the
// reduction of an off-screen image to the 216-colour palette.
#include <cmath>
#include <vector>

#include "command/change_delivery.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/node_transforms.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "softrender/dither.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_geometry.h"
#include "softrender/plot_grid_source.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"
#include "softrender/scene_lists.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_primitives.h"
#include "softrender/soft_scene.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// Draws one frame of the scene from far to near. The atoms are projected and ranked by depth, the
// plot lists are rebuilt if the context is dirty, and the walk over the ranked atoms lets
// DrawPlotToDepth put down the plot geometry behind each atom before the atom itself. All steps
// share the one SoftSceneContext and the SoftFrameState, whose sceneDc says where the drawing
// goes: the caller's DC, an off-screen image that is dithered and copied at the end, or null for
// the OpenGL window. Temporary changes to colours and hideMolecule are undone after the drawing
// block.
bool ShouldSkipFrame(const SoftSceneContext* ctx) {
  if (GetRenderingSettings().renderUsingOpenGl != 0) {
    if (GetPlotGridSettings().renderType == kRenderTranslucentSurface) return true;
    PlotGridSource& source = PlotGridSourceRole().Get();
    const PlotGridSheet* sheet = source.NewestSheet();
    if (sheet == nullptr || sheet->values == nullptr || !source.Is3dPlot()) return true;
    if (GetPlotGridSettings().plotGridValid == 0) return true;
  }
  return ctx->gridValues == nullptr;
}

// The mapped range after a rebuild: an empty range takes the stored values,
// held to -1 .. 1 when they reach far beyond.
void ChooseMappedRange(const SoftSceneContext* ctx) {
  StoredValueRange& stored = GetStoredValueRange();
  // An inverted range, minimum above maximum, is collapsed to 0 so that the choices below give 0
  // .. 0.
  if (stored.minimum > stored.maximum) stored.minimum = stored.maximum = 0.0;
  PlotGridSettings& p = GetPlotGridSettings();
  // A range that already has a width is kept; only an empty one is filled in.
  if (ctx->mapping == 0 || std::fabs(p.mappedRange[1] - p.mappedRange[0]) >= 1e-8) return;
  // The result reaches from at most 0 to at least 0. Stored values of -0.03 .. 7 give -0.03 .. 1,
  // and a minimum of 0.2 gives 0.
  p.mappedRange[0] = stored.minimum < -5.0 ? -1.0 : (stored.minimum < 0.0 ? stored.minimum : 0.0);
  p.mappedRange[1] = stored.maximum > 5.0 ? 1.0 : (stored.maximum > 0.0 ? stored.maximum : 0.0);
  NotifyStateVariableChanged(kItemIsosurfaceRange);
}

// The off-screen 24-bit image of a frame on a palette display.
struct OffscreenImage {
  gdi::DcHandle dc;
  gdi::BitmapHandle bitmap;
  gdi::BitmapInfoHeader header;
};

}  // namespace

void DrawSoftwareScene(gdi::Dc* hdc) {
  SoftSceneContext* ctx = GetSoftScene();
  SoftViewState& state = SoftViewStateRole().Get();
  SoftViewDrawing& view = SoftViewDrawingRole().Get();
  DrawingProgress& progress = DrawingProgressRole().Get();
  const int32_t flags = state.OutputFlags();
  if (ShouldSkipFrame(ctx)) return;
  // An isovalue of exactly 0 counts as not chosen yet and is replaced before anything is built
  // from it.
  if (ctx->isoValue == 0.0) {
    AutoSetIsoValue();
    ctx->isoValue = GetIsoValue();
  }
  ctx->arcPointLimit = 51;
  ctx->outlinePointLimit = 83;
  const RenderingSettings& rendering = GetRenderingSettings();
  const int32_t background = rendering.backgroundColor;
  const bool blackWhiteColours = (flags & kSoftOutputBlackWhite) != 0 || (background == 7 && rendering.atomColor == 0);
  const int32_t savedPositive = state.PositiveIsoColor(), savedNegative = state.NegativeIsoColor();
  // The two isosurface colours are replaced for this frame only. This has to come before the lobe
  // colours are mapped below, and the dirty mark makes the geometry be built again under the
  // replaced colours.
  if (blackWhiteColours) {
    state.SetPositiveIsoColor(7);
    state.SetNegativeIsoColor(0);
    ctx->dirty = 1;
  }
  SoftFrameState& frame = GetSoftFrame();
  frame.positiveLobeColor = MapColorIndex(state.PositiveIsoColor(), background);
  frame.negativeLobeColor = MapColorIndex(state.NegativeIsoColor(), background);
  if (IsPerspectiveMode()) view.SwitchPerspectiveOff();
  CopyViewToSoftScene();

  PlotGridSettings& plot = GetPlotGridSettings();
  const int32_t savedHide = plot.hideMolecule;
  bool rebuilt = false;
  OffscreenImage offscreen;
  ErrorFrame errors;
  try {
    frame.usePalette = hdc != nullptr && GetViewPalette() != nullptr &&
                               ((flags & kSoftOutputBlackWhite) == 0 || ctx->renderType >= 5 || ctx->mapping != 0)
                           ? 1
                           : 0;
    if (frame.usePalette != 0 && (flags & kSoftOutputPrinterOrMetafile) == 0)
      gdi::SelectPalette(*hdc, GetViewPalette(), false);
    // Only render types from 5 up, or a mapped plot, take the detour through the image; other
    // palette drawing goes straight into the DC.
    frame.offscreenDib = frame.usePalette != 0 && (ctx->renderType >= 5 || ctx->mapping != 0) ? 1 : 0;
    if (frame.offscreenDib != 0) {
      InitDibHeader(&offscreen.header, ctx->viewRect);
      if (frame.hasOffscreenBitmap) frame.hasOffscreenBitmap = false;
      offscreen.dc = gdi::CreateCompatibleDC(hdc);
      offscreen.bitmap = gdi::CreateDIBSection(hdc, offscreen.header);
      if (!offscreen.dc || !offscreen.bitmap) RaiseError(kErrResources);
      frame.hasOffscreenBitmap = true;
      gdi::SelectObject(*offscreen.dc, offscreen.bitmap);
      view.FillViewBackground(*offscreen.dc);
      frame.sceneDc = offscreen.dc.get();
    } else {
      frame.sceneDc = hdc;
    }
    gdi::Dc* scene = frame.sceneDc;
    if (scene != nullptr) {
      gdi::SetTextColor(*scene, ColorIndexToRgb(background ^ 7));
      gdi::SetBkColor(*scene, ColorIndexToRgb(background));
      gdi::SetBkMode(*scene, gdi::TRANSPARENT);
    }
    // With hidden lines the walk over the atoms draws plot geometry alone, and the molecule is
    // added afterwards as sticks on top.
    if (ctx->renderType == kRenderHiddenLines) plot.hideMolecule = 1;
    // Over the OpenGL window the molecule is the OpenGL view's own.
    const bool drawMolecule = scene != nullptr;

    std::vector<int32_t> order(static_cast<size_t>(ctx->atomCount));
    // The order matters: the scale is taken out of the fresh view matrix before the fit and put
    // back, now with depth, after it. The projection is prepared from that result, and the sort
    // further down needs the projected atoms.
    CopyAffineMatrix(&ctx->viewMatrix, GetViewMatrix());
    RemoveSoftScreenScale(ctx, 0);
    FitSoftSceneToRect(ctx);
    ApplySoftScreenScale(ctx, 1);
    PrepareSoftProjection(ctx);
    ProjectSoftAtoms(ctx->atoms, ctx->atomCount, ctx->radiusScale);
    // Only this rank list is sorted. The atoms keep their places in the table, so an index into it
    // stays valid.
    for (int32_t i = 0; i < ctx->atomCount; ++i) order[static_cast<size_t>(i)] = i;
    SortAtomsByDepth(ctx->atoms, order.data(), ctx->atomCount);
    // The drawn marks hold for one frame; left over from the last one, they would make the walk
    // below pass over atoms.
    for (int32_t i = 0; i < ctx->atomCount; ++i) ctx->atoms[i].flags = 0;

    if (ctx->dirty != 0) {
      ShowStatusText(kStatusBuildingPlot);
      BuildPlotGeometry(ctx);
      ChooseMappedRange(ctx);
      ctx->dirty = 0;
      rebuilt = true;
    }
    ShowStatusText(kStatusDrawingPlot);
    PreparePlotLists(ctx);
    progress.SetRange(ctx->renderType > 0 ? ctx->polygonCount : ctx->primitiveCount);
    ProjectedPoint* box = state.PeriodicBoxCorners();
    // This part of the box is drawn first, so that the plot and atoms can cover it; the call with
    // 0 after the walk draws over them.
    if (box != nullptr && scene != nullptr) DrawBoxEdgesSoft(*scene, 1);

    int first = 1;
    for (int32_t i = 0; i < ctx->atomCount; ++i) {
      SoftAtom& atom = ctx->atoms[order[static_cast<size_t>(i)]];
      if (!IsAtomInSlab(atom.node, false)) continue;
      // This is also true without a DC, which keeps the scene pointer from being dereferenced when
      // it is null.
      const bool hide = plot.hideMolecule != 0 || !drawMolecule;
      // An atom already marked here was drawn along with an earlier one in the ranking. Its sphere
      // is skipped, but its bonds are still drawn at its own turn.
      if ((atom.flags & kSoftAtomDrawn) == 0) {
        DrawPlotToDepth(ctx, scene, ctx->atoms, order.data(), i, ctx->atomCount);
        if (!hide) {
          DrawSphereGroup(*scene, ctx, i, ctx->atomCount, ctx->atoms, order.data(), first);
          first = 0;
        }
      }
      if (!hide) {
        DrawAtomBondsSoft(*scene, ctx, atom, ctx->atoms);
        atom.flags |= kSoftBondsDrawn;
      }
    }
    // The rank past the last atom brings out the geometry in front of the nearest atom, or the
    // whole plot if no atom was in the slab.
    DrawPlotToDepth(ctx, scene, ctx->atoms, order.data(), ctx->atomCount, ctx->atomCount);
    if (ctx->renderType == kRenderHiddenLines) {
      if (scene != nullptr) view.DrawSticksGdi(*scene);
      plot.hideMolecule = savedHide;
    }
    if (ctx->mapping != 0) {
      if (plot.showRangeLegend != 0) DrawColorLegend(scene);
      ShowStatusText(kStatusMappedRange, plot.mappedRange[0], plot.mappedRange[1]);
    }
    if (box != nullptr && scene != nullptr) DrawBoxEdgesSoft(*scene, 0);
    progress.SetPosition(0);
    if (frame.offscreenDib != 0 && hdc != nullptr) {
      DitherImageTo216(gdi::DibSectionBits(*offscreen.bitmap), offscreen.header.width, offscreen.header.height);
      if (GetViewPalette()) {
        gdi::SelectPalette(*hdc, GetViewPalette(), false);
        gdi::RealizePalette(*hdc);
      }
      gdi::BitBlt(*hdc, 0, 0, ctx->viewRect[2] - ctx->viewRect[0], ctx->viewRect[3] - ctx->viewRect[1],
                  offscreen.dc.get(), 0, 0, gdi::SRCCOPY);
    }
  } catch (const NumberedError&) {
  }
  // From here on the code runs after a finished frame and after a NumberedError alike. The DC goes
  // before the bitmap, because GDI does not delete a bitmap that is still selected into a DC.
  offscreen.dc.reset();
  offscreen.bitmap.reset();
  frame.hasOffscreenBitmap = false;
  frame.sceneDc = nullptr;
  UnlockPlotLists(ctx);
  progress.SetPosition(0);
  plot.hideMolecule = savedHide;
  if (rebuilt && ctx->mapping == 0) PlotGridSourceRole()->ShowPlottedOrbitalStatus();
  if (blackWhiteColours) {
    state.SetPositiveIsoColor(savedPositive);
    state.SetNegativeIsoColor(savedNegative);
    // The lists were built under the temporary colours, so the next frame must rebuild them with
    // the restored ones.
    ctx->dirty = 1;
  }
  PopErrorFrame(0);
}

}  // namespace softrender
