// Time per frame of the GDI renderers and of the software scene on a 512 x
// 512 image, for 1,000, 10,000 and 100,000 atoms (chains of ten carbons on a
// cubic lattice); and the isosurface extraction on 64^3 and 128^3 grids, by
// marching tetrahedra (OpenGL view) and by marching cubes (software scene).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/view_matrix.h"
#include "platform/gdi/dc.h"
#include "softrender/atom_grid.h"
#include "softrender/gdi_balls.h"
#include "softrender/gdi_spheres.h"
#include "softrender/marching_tetrahedra.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_geometry.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"
#include "softrender/scene_lists.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_scene.h"
#include "softrender/sphere_sprites.h"
#include "../../tests/support/recorded_error_reports.h"

// Fills the global workspace with a synthetic carbon lattice and times the code that draws or
// searches it, then times two surface extractors on a computed grid. BuildSystem resets the shared
// settings and the scene, so it must run before a caller changes settings, picks styles or builds
// the atom table. Setup stands ahead of the state loop and goes untimed; clearing the image stands
// inside it and is counted. The isosurface pair needs no atoms and shares SphereGrid and the level
// 0.6, so its two counters describe the same surface.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n";
}

namespace {

constexpr int kSize = 512;

// Finds the library beside the executable: /opt/b/render gives /opt/b. readlink adds no
// terminator, so its count n bounds the string; on failure the path becomes ".", which has no
// slash and passes through substr whole. The flag is set even after a failed open, so the message
// appears once per process.
void OpenStrings() {
  static bool ready = false;
  if (ready) return;
  char exe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
  dir = dir.substr(0, dir.find_last_of('/'));
  std::string error;
  if (!OpenStringLibrary(dir + "/" + kStringLibraryFileName, &error)) std::fprintf(stderr, "%s\n", error.c_str());
  ready = true;
}

// Chains of ten carbons 1.5 Angstrom apart on a cubic lattice, the view
// zoomed so that the system fills it.
void BuildSystem(int atoms) {
  OpenStrings();
  ResetErrorFrames();
  test_support::RecordErrorReports([](MessageKind, int32_t, const char*) {});
  ResetObjectHeapState();
  ResetNodeRecords();
  InitStringPool();
  ResetElementTable();
  InstallElementTable(BuildElementTable(false));
  WorkspaceNode* workspace = NewWorkspace();
  SetWorkspace(workspace);
  // The smallest cube side that holds the atoms: 10,000 has a cube root of about 21.5, so side is
  // 22 and its 10,648 places suffice.
  const int side = static_cast<int>(std::ceil(std::cbrt(atoms)));
  MoleculeNode* molecule = nullptr;
  AtomNode* previous = nullptr;
  for (int i = 0; i < atoms; ++i) {
    // Atoms 0 to 9 form the first molecule, 10 to 19 the next. Clearing previous keeps atom 10
    // from being bonded to atom 9 across the boundary.
    if (i % 10 == 0) {
      molecule = NewMolecule(workspace, nullptr);
      previous = nullptr;
    }
    AtomNode* atom = NewAtom(molecule, 6);
    // Integer division centres the lattice to within one step: with side 22 the x index runs from
    // -11 to 10, which is -16.5 to 15 Angstrom.
    atom->point.x = 1.5 * (i % side - side / 2);
    atom->point.y = 1.5 * ((i / side) % side - side / 2);
    atom->point.z = 1.5 * (i / (side * side) - side / 2);
    atom->point.colourWord = static_cast<uint32_t>(1 + i % 7) | kProjectAgain;
    if (previous != nullptr) SetBondOrder(previous, atom, 1, true, false, false, true);
    previous = atom;
  }
  ResetViewState();
  SetViewport({0, 0, kSize, kSize}, 1.0, false);
  ResetView();
  SetClipSlab(-1000, 1000, false);
  ZoomView(1.0 / (1.6 * side), 0);
  MarkViewChanged(false);
  ResetRenderingSettings();
  ResetShadingState();
  ResetPenPalette();
  ResetSoftScene();
  ResetSphereSprites();
  CreatePenPalette();
  SetCpkNumberOfRings(16);
  CreateViewPalette(0);
}

using Renderer = void (*)(platform::gdi::Dc&);

void DrawFrames(benchmark::State& state, Renderer draw, bool shaded) {
  BuildSystem(static_cast<int>(state.range(0)));
  // Set after BuildSystem, whose ResetRenderingSettings call would otherwise undo these values.
  RenderingSettings& r = GetRenderingSettings();
  r.shadedBalls = r.shadedCpk = shaded ? 1 : 0;
  r.ballsRadius = 0.5;
  r.ballsCylindersRadius = 0.25;
  r.cylindersRadius = 0.7;
  platform::gdi::DcHandle dc = platform::gdi::CreateImageDc(kSize, kSize);
  for (auto _ : state) {
    platform::gdi::PatBlt(*dc, 0, 0, kSize, kSize, platform::gdi::WHITENESS);
    MarkViewChanged(false);
    draw(*dc);
  }
  state.counters["atoms"] = static_cast<double>(state.range(0));
}

void DrawSceneFrames(benchmark::State& state, int32_t atomStyle, int32_t bondStyle, double scale) {
  BuildSystem(static_cast<int>(state.range(0)));
  // A plot around the system's centre: a sphere of radius 4 on a 33^3 grid.
  static std::vector<double> values;
  // The field is 8 at the centre point (16, 16, 16) and drops 0.5 per grid step, so the level 4.0
  // lies 8 steps out, a radius of 4 at a step of 0.5. Beyond 16 steps std::max holds it at zero.
  const int n = 33;
  values.resize(static_cast<size_t>(n) * n * n);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        values[static_cast<size_t>(i + n * (j + n * k))] =
            std::max(0.0, 8.0 - std::sqrt(double((i - 16) * (i - 16) + (j - 16) * (j - 16) + (k - 16) * (k - 16))) * 0.5);
  SoftSceneGrid grid;
  // The grid carries a bare pointer to the values. The vector is static, so its storage outlives
  // this call.
  grid.values = values.data();
  grid.origin = {-8, -8, -8};
  grid.step = 0.5;
  grid.pointsX = grid.pointsY = grid.pointsZ = n;
  GetPlotGridSettings().renderType = kRenderFlatSurface;
  AttachGridToSoftScene(grid, kRenderFlatSurface, 0, 4.0);
  BuildSoftAtomTable();
  SetSoftSceneStyles(atomStyle, bondStyle, 0, scale);
  platform::gdi::DcHandle dc = platform::gdi::CreateImageDc(kSize, kSize);
  for (auto _ : state) {
    platform::gdi::PatBlt(*dc, 0, 0, kSize, kSize, platform::gdi::WHITENESS);
    DrawSoftwareScene(dc.get());
  }
  state.counters["atoms"] = static_cast<double>(state.range(0));
  state.counters["polygons"] = GetSoftScene()->polygonCount;
}

// The plain and shaded variants of a renderer differ in one flag, so the gap between their times
// is the cost of shading.
void BM_BallsPlain(benchmark::State& s) { DrawFrames(s, DrawBallsGdi, false); }
void BM_BallsShaded(benchmark::State& s) { DrawFrames(s, DrawBallsGdi, true); }
void BM_BallsCylindersPlain(benchmark::State& s) { DrawFrames(s, DrawBallsCylindersGdi, false); }
void BM_BallsCylindersShaded(benchmark::State& s) { DrawFrames(s, DrawBallsCylindersGdi, true); }
void BM_SpheresPlain(benchmark::State& s) { DrawFrames(s, DrawSpheresGdi, false); }
void BM_SpheresShaded(benchmark::State& s) { DrawFrames(s, DrawSpheresGdi, true); }
void BM_SpheresSoftware(benchmark::State& s) { DrawFrames(s, DrawSoftwareSceneSpheres, false); }
void BM_SceneSticksWithPlot(benchmark::State& s) { DrawSceneFrames(s, kSoftAtomSticks, kSoftBondLines, 1.0); }
void BM_SceneShadedBallsWithPlot(benchmark::State& s) {
  DrawSceneFrames(s, kSoftAtomShadedBalls, kSoftBondShadedCylinders, 0.25);
}

// ---- Isosurfaces ----------------------------------------------------------------------------

std::vector<double> SphereGrid(int n) {
  std::vector<double> v(static_cast<size_t>(n) * n * n);
  // The centre in grid steps, 31.5 for n = 64, so it falls between points when n is even. Dividing
  // by c gives 1 at the middle of a face; the level 0.6 is then a sphere of 18.9 steps, well
  // inside the grid.
  const double c = (n - 1) / 2.0;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i + n * (j + n * k))] =
            std::sqrt((i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c)) / c;
  return v;
}

void BM_MarchingTetrahedra(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> v = SphereGrid(n);
  int64_t triangles = 0;
  for (auto _ : state) {
    // Reset per pass, so the counter reports one extraction and not the sum over the iterations.
    triangles = 0;
    ExtractIsosurface(0, v.data(), nullptr, n, n, n, 0.6, [&](const MeshTriangle&) {
      ++triangles;
      return 0;
    });
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_MarchingCubes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // BuildSystem is not called here, so the strings and the scene are prepared directly.
  OpenStrings();
  ResetSoftScene();
  const std::vector<double> v = SphereGrid(n);
  SoftSceneGrid grid;
  grid.values = v.data();
  grid.step = 1.0;
  grid.pointsX = grid.pointsY = grid.pointsZ = n;
  for (auto _ : state) {
    AttachGridToSoftScene(grid, kRenderShadedSurface, 0, 0.6);
    BuildPlotPolygons(GetSoftScene());
  }
  state.counters["polygons"] = GetSoftScene()->polygonCount;
}

// Cutting plot vertices at the atom spheres: the grid lookup against the
// plain scan of the table.
void ClipVertices(benchmark::State& state, bool plain) {
  BuildSystem(static_cast<int>(state.range(0)));
  BuildSoftAtomTable();
  SoftSceneContext* ctx = GetSoftScene();
  // No scene style is set in this benchmark, so the radii are written by hand before the lookups
  // run.
  for (int32_t i = 0; i < ctx->atomCount; ++i) ctx->atoms[i].scaledRadius = 0.5;
  std::vector<Vector3> points;
  // Sines and cosines give a repeatable scatter within 10 of the origin on each axis, so both
  // variants test the same 2,000 points.
  for (int i = 0; i < 2000; ++i) points.push_back({std::sin(i) * 10, std::cos(i * 1.3) * 10, std::sin(i * 0.7) * 10});
  int64_t found = 0;
  for (auto _ : state) {
    if (plain) {
      for (const Vector3& p : points) found += FirstContainingAtomPlain(ctx->atoms, ctx->atomCount, p) >= 0 ? 1 : 0;
    } else {
      // Built inside the loop, so the grid's setup cost is charged against the scans it saves,
      // once per 2,000 lookups.
      const AtomGrid atomGrid(ctx->atoms, ctx->atomCount);
      for (const Vector3& p : points) found += atomGrid.FirstContaining(p) >= 0 ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(found);
}

void BM_ClipAtAtomsPlainScan(benchmark::State& s) { ClipVertices(s, true); }
void BM_ClipAtAtomsGrid(benchmark::State& s) { ClipVertices(s, false); }

}  // namespace

// Spliced after BENCHMARK(...), whose result takes the chained calls. UseRealTime reports
// wall-clock time, which also covers work done on other threads.
#define ATOMS ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_BallsPlain) ATOMS;
BENCHMARK(BM_BallsShaded) ATOMS;
BENCHMARK(BM_BallsCylindersPlain) ATOMS;
BENCHMARK(BM_BallsCylindersShaded) ATOMS;
BENCHMARK(BM_SpheresPlain) ATOMS;
BENCHMARK(BM_SpheresShaded) ATOMS;
BENCHMARK(BM_SpheresSoftware) ATOMS;
BENCHMARK(BM_SceneSticksWithPlot) ATOMS;
BENCHMARK(BM_SceneShadedBallsWithPlot) ATOMS;
BENCHMARK(BM_MarchingTetrahedra)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MarchingCubes)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipAtAtomsPlainScan)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipAtAtomsGrid)->Arg(10000)->Unit(benchmark::kMillisecond);
