// Frames per second of the OpenGL molecule view, off screen: 10,000 and
// 100,000 atoms as sticks and as balls. Each frame replays the compiled
// display lists with DrawGlScene (what every paint does); compiling the
// lists (what a change of the system costs) is measured apart.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "platform/gl/gl_context.h"
#include "softrender/render_mode.h"
#include "view/display_state.h"
#include "view/gl_lines.h"
#include "view/gl_scene.h"

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n";
}

namespace {

constexpr int kSize = 512;

// A system of chains of ten carbons on a cubic lattice, 1.5 Angstrom apart,
// every atom in the given style.
void BuildSystem(int atoms, int32_t style) {
  static bool ready = false;
  if (!ready) {
    // The string library sits beside the program.
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
    dir = dir.substr(0, dir.find_last_of('/'));
    std::string error;
    if (!OpenStringLibrary(dir + "/" + kStringLibraryFileName, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    ready = true;
  }
  ResetErrorFrames();
  SetErrorMessageSink([](MessageKind, int32_t, const char*) {});
  ResetObjectHeapState();
  ResetNodeRecords();
  InitStringPool();
  ResetElementTable();
  InstallElementTable(BuildElementTable(false));
  WorkspaceNode* workspace = NewWorkspace();
  SetWorkspace(workspace);
  const int side = static_cast<int>(std::ceil(std::cbrt(atoms)));
  MoleculeNode* molecule = nullptr;
  AtomNode* previous = nullptr;
  for (int i = 0; i < atoms; ++i) {
    if (i % 10 == 0) {
      molecule = NewMolecule(workspace, nullptr);
      previous = nullptr;
    }
    AtomNode* atom = NewAtom(molecule, 6);
    atom->point.x = 1.5 * (i % side - side / 2);
    atom->point.y = 1.5 * ((i / side) % side - side / 2);
    atom->point.z = 1.5 * (i / (side * side) - side / 2);
    atom->point.colourWord = static_cast<uint32_t>(1 + i % 7);
    atom->renderMethod = style;
    if (previous != nullptr) SetBondOrder(previous, atom, 1, true, false, false, true);
    previous = atom;
  }
}

struct Scene {
  std::unique_ptr<platform::gl::OffscreenGlContext> context;
  explicit Scene(int atoms, int32_t style) {
    context = platform::gl::OffscreenGlContext::Create(kSize, kSize);
    ResetDisplayState();
    SetOpenGlRendering(true);
    GetRenderingSettings().ballsRadius = 0.5;
    BuildSystem(atoms, style);
    ResetGlRenderer();
    CreateGlScene();
    SetGlViewport(kSize - 1, kSize - 1);
    SetGlZoom(kSize / (1.6 * std::cbrt(atoms)));
    SetGlDepthRange(400, 1, 800);
    SetGlRotation();
    BuildGlScene();
    // One frame first: the renderer compiles its shaders on first use.
    DrawGlScene();
    glFinish();
  }
  ~Scene() {
    FreeGlScene();
    ResetGlRenderer();
  }
};

void DrawFrames(benchmark::State& state, int32_t style) {
  Scene scene(static_cast<int>(state.range(0)), style);
  if (!scene.context) {
    state.SkipWithError("no off-screen OpenGL context");
    return;
  }
  for (auto _ : state) {
    DrawGlScene();
    glFinish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["atoms"] = static_cast<double>(state.range(0));
}

void CompileScene(benchmark::State& state, int32_t style) {
  Scene scene(static_cast<int>(state.range(0)), style);
  for (auto _ : state) {
    BuildGlScene();
    glFinish();
  }
}

void BM_FrameSticks(benchmark::State& state) { DrawFrames(state, kMethodSticks); }
void BM_FrameBalls(benchmark::State& state) { DrawFrames(state, kMethodBalls); }
void BM_CompileSticks(benchmark::State& state) { CompileScene(state, kMethodSticks); }
void BM_CompileBalls(benchmark::State& state) { CompileScene(state, kMethodBalls); }

}  // namespace

BENCHMARK(BM_FrameSticks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameBalls)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompileSticks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CompileBalls)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
