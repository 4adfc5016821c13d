// A bench for the software renderer's tests: a fresh object tree and element
// table, a 200 x 200 view at 10 pixels per Angstrom looking down -z (model
// z = 0 at depth 40), the pens and a plain shading ramp, recording stand-ins
// for the view, the progress bar and the plotted grids, and image DCs to draw
// on and probe.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/test_molecules.h"
#include "core/view_matrix.h"
#include "platform/gdi/dc.h"
#include "softrender/cylinder_outlines.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_grid_source.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"
#include "softrender/scene_lists.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_scene.h"
#include "softrender/sphere_sprites.h"
#include "softrender/view_services.h"

namespace soft_test {

namespace gdi = platform::gdi;

inline constexpr int kViewSize = 200;
inline constexpr double kPixelsPerAngstrom = 10.0;

// The view's display state as the tests set it.
class FakeViewState : public SoftViewState {
 public:
  int32_t outputFlags = 0;
  int32_t positive = 2;
  int32_t negative = 5;
  bool hydrogens = true;
  bool hydrogenBonds = false;
  bool older = false;
  ProjectedPoint* box = nullptr;
  int32_t OutputFlags() override { return outputFlags; }
  int32_t PositiveIsoColor() override { return positive; }
  int32_t NegativeIsoColor() override { return negative; }
  void SetPositiveIsoColor(int32_t c) override { positive = c; }
  void SetNegativeIsoColor(int32_t c) override { negative = c; }
  bool HydrogensShown() override { return hydrogens; }
  bool HydrogenBondsShown() override { return hydrogenBonds; }
  ProjectedPoint* PeriodicBoxCorners() override { return box; }
  bool OlderDrawingMethod() override { return older; }
};

class FakeViewDrawing : public SoftViewDrawing {
 public:
  // The offset between multiple-bond lines (-1: the stand-in's rule).
  int32_t offsetX = -1, offsetY = -1;
  int fallbacks = 0;
  int sticks = 0;
  int perspectiveOff = 0;
  int invalidations = 0;
  std::vector<std::string> texts;
  void FillViewBackground(gdi::Dc& dc) override {
    gdi::PatBlt(dc, 0, 0, kViewSize, kViewSize, gdi::WHITENESS);
  }
  void DrawSticksGdi(gdi::Dc&) override { ++sticks; }
  void MultipleBondOffset(int32_t dx, int32_t dy, int32_t* ox, int32_t* oy) override {
    if (offsetX < 0) return SoftViewDrawing::MultipleBondOffset(dx, dy, ox, oy);
    *ox = offsetX;
    *oy = offsetY;
  }
  void SwitchPerspectiveOff() override {
    ++perspectiveOff;
    SetPerspectiveMode(false);
  }
  void FallBackToSticks() override { ++fallbacks; }
  void InvalidateView() override { ++invalidations; }
  void DrawOverlayText(int32_t, int32_t, std::string_view text, uint32_t) override { texts.emplace_back(text); }
};

class FakeProgress : public DrawingProgress {
 public:
  int32_t range = -1;
  int32_t position = -1;
  void SetRange(int32_t maximum) override { range = maximum; }
  void SetPosition(int32_t p) override { position = p; }
};

// A grid of values f(x, y, z) at origin + step * (i, j, k), x fastest.
struct AnalyticGrid {
  std::vector<double> values;
  std::vector<double> mapped;
  PlotGridSheet sheet;
  AnalyticGrid(int n, const Vector3& origin, double step, const std::function<double(const Vector3&)>& f,
               const std::function<double(const Vector3&)>& g = nullptr) {
    values.resize(static_cast<size_t>(n) * n * n);
    if (g) mapped.resize(values.size());
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const Vector3 p{origin.x + step * i, origin.y + step * j, origin.z + step * k};
          const size_t at = static_cast<size_t>(i + n * (j + n * k));
          values[at] = f(p);
          if (g) mapped[at] = g(p);
        }
    sheet.values = values.data();
    sheet.mappedValues = g ? mapped.data() : nullptr;
    sheet.pointsX = sheet.pointsY = sheet.pointsZ = n;
    sheet.origin = origin;
    sheet.step = step;
  }
};

// The computations as the tests stand in for them: one sheet, handed to the
// software scene when the meshes are rebuilt.
class FakeGridSource : public PlotGridSource {
 public:
  const PlotGridSheet* sheet = nullptr;
  int32_t property = kPlotOrbital;
  double magnitude = 0.0;
  int rebuilds = 0;
  const PlotGridSheet* NewestSheet() override { return sheet; }
  bool Is3dPlot() override { return sheet != nullptr; }
  double PlottedGridLargestMagnitude() override { return magnitude; }
  int32_t PlotPropertyType() override { return property; }
  void RebuildIsosurfaceMeshes(int32_t) override {
    ++rebuilds;
    Attach();
  }
  void AttachGridToIsosurfaceRenderer() override { Attach(); }
  void Attach() {
    if (sheet == nullptr) return;
    const PlotGridSettings& p = GetPlotGridSettings();
    SoftSceneGrid grid;
    grid.values = sheet->values;
    grid.mappedValues = p.mappedIsosurface != 0 ? sheet->mappedValues : nullptr;
    grid.origin = sheet->origin;
    grid.step = sheet->step;
    grid.pointsX = sheet->pointsX;
    grid.pointsY = sheet->pointsY;
    grid.pointsZ = sheet->pointsZ;
    AttachGridToSoftScene(grid, p.renderType, p.mappedIsosurface, p.isoValue);
  }
};

class SoftTest : public test_molecules::StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    ResetViewState();
    SetViewport({0, 0, kViewSize, kViewSize}, 1.0, false);
    ResetView();
    ZoomView(kPixelsPerAngstrom / (kViewSize / 2.0), 0);
    MarkViewChanged(false);
    ResetRenderingSettings();
    ResetShadingState();
    ResetPenPalette();
    ResetSoftScene();
    ResetSphereSprites();
    ResetCylinderDrawState();
    ResetPlotGridSettings();
    SoftViewStateRole().Install(&state_);
    SoftViewDrawingRole().Install(&drawing_);
    DrawingProgressRole().Install(&progress_);
    PlotGridSourceRole().Install(&grids_);
    GetRenderingSettings().backgroundColor = 7;
    GetRenderingSettings().selectionColor = -1;
    ASSERT_EQ(CreatePenPalette(), 1);
    SetCpkNumberOfRings(8);
    CreateViewPalette(0);
    dc_ = gdi::CreateImageDc(kViewSize, kViewSize);
    ASSERT_TRUE(dc_);
  }

  void TearDown() override {
    dc_.reset();
    SoftViewStateRole().Install(nullptr);
    SoftViewDrawingRole().Install(nullptr);
    DrawingProgressRole().Install(nullptr);
    PlotGridSourceRole().Install(nullptr);
    ResetSoftScene();
    ResetSphereSprites();
    ResetCylinderDrawState();
    ResetPlotGridSettings();
    ResetPenPalette();
    ResetShadingState();
    ResetRenderingSettings();
    ResetViewState();
    StructureTest::TearDown();
  }

  // An atom of the element at model (x, y, z): screen (100 + 10x, 100 - 10y).
  AtomNode* AtomAt(MoleculeNode* molecule, int element, double x, double y, double z) {
    AtomNode* atom = NewAtom(molecule, element);
    test_molecules::Place(atom, x, y, z);
    atom->point.colourWord = kColourByElement | kProjectAgain;
    return atom;
  }

  // The scene's atom table projected as a frame projects it.
  SoftSceneContext* ProjectScene(int32_t atomStyle, int32_t bondStyle, double radiusScale) {
    SoftSceneContext* ctx = GetSoftScene();
    BuildSoftAtomTable();
    SetSoftSceneStyles(atomStyle, bondStyle, 1, radiusScale);
    CopyViewToSoftScene();
    CopyAffineMatrix(&ctx->viewMatrix, GetViewMatrix());
    RemoveSoftScreenScale(ctx, 0);
    FitSoftSceneToRect(ctx);
    ApplySoftScreenScale(ctx, 1);
    PrepareSoftProjection(ctx);
    ProjectSoftAtoms(ctx->atoms, ctx->atomCount, ctx->radiusScale);
    GetSoftFrame().sceneDc = dc_.get();
    return ctx;
  }

  gdi::ColorRef Pixel(int x, int y) { return gdi::GetPixel(*dc_, x, y) & 0xFFFFFF; }
  // How many pixels of the image differ from white.
  int Painted() {
    int n = 0;
    for (int y = 0; y < kViewSize; ++y)
      for (int x = 0; x < kViewSize; ++x)
        if (Pixel(x, y) != 0xFFFFFF) ++n;
    return n;
  }
  static gdi::ColorRef Rgb(uint32_t color) { return color & 0xFFFFFF; }

  FakeViewState state_;
  FakeViewDrawing drawing_;
  FakeProgress progress_;
  FakeGridSource grids_;
  gdi::DcHandle dc_;
};

}  // namespace soft_test
