// Frames per second of the OpenGL molecule view, off screen: 10,000 and
// 100,000 atoms as sticks and as balls. Each frame replays the compiled
// display lists with DrawGlScene (what every paint does); compiling the
// lists (what a change of the system costs) is measured apart.
//
// The sticks frame is set beside a minimal OpenGL program that draws the
// same half-bond lines, coloured per vertex, from one vertex buffer with one
// call: the counter "ratio" is our frame rate over that program's on the
// same context.
#include <GL/gl.h>
#include <GL/osmesa.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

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
#include "core/tree_walker.h"
#include "platform/gl/gl_context.h"
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"
#include "view/display_state.h"
#include "view/gl_lines.h"
#include "view/gl_scene.h"
#include "../../tests/support/recorded_error_reports.h"

namespace render_bench {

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
  test_support::RecordErrorReports([](MessageKind, int32_t, const char*) {});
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

// The buffer-object entry points of OpenGL 1.5, looked up on the context.
using GenBuffersFn = void (*)(GLsizei, GLuint*);
using BindBufferFn = void (*)(GLenum, GLuint);
using BufferDataFn = void (*)(GLenum, std::ptrdiff_t, const void*, GLenum);
using DeleteBuffersFn = void (*)(GLsizei, const GLuint*);
constexpr GLenum kArrayBuffer = 0x8892;
constexpr GLenum kStaticDraw = 0x88E4;

// Frames per second of the minimal program: every bond of the workspace as
// two half lines in its atoms' colours, positions and colours interleaved in
// one buffer object, one glDrawArrays per frame under the scene's projection.
double MinimalProgramFps() {
  auto genBuffers = reinterpret_cast<GenBuffersFn>(OSMesaGetProcAddress("glGenBuffers"));
  auto bindBuffer = reinterpret_cast<BindBufferFn>(OSMesaGetProcAddress("glBindBuffer"));
  auto bufferData = reinterpret_cast<BufferDataFn>(OSMesaGetProcAddress("glBufferData"));
  auto deleteBuffers = reinterpret_cast<DeleteBuffersFn>(OSMesaGetProcAddress("glDeleteBuffers"));
  if (genBuffers == nullptr || bindBuffer == nullptr || bufferData == nullptr || deleteBuffers == nullptr) return 0;
  std::vector<float> vertices;  // x, y, z, r, g, b, a
  const auto put = [&vertices](const AtomNode* atom, double x, double y, double z) {
    const float* c = GetGlColorTable()[atom->point.colourWord % kGlColorCount];
    vertices.insert(vertices.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), c[0], c[1],
                                     c[2], c[3]});
  };
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    const auto* a = static_cast<const AtomNode*>(node);
    for (int i = 0; i < a->neighbourCount; ++i) {
      const AtomNode* b = a->neighbours[i];
      const double mx = (a->point.x + b->point.x) / 2, my = (a->point.y + b->point.y) / 2,
                   mz = (a->point.z + b->point.z) / 2;
      put(a, a->point.x, a->point.y, a->point.z);
      put(a, mx, my, mz);
    }
  }
  GLuint buffer = 0;
  genBuffers(1, &buffer);
  bindBuffer(kArrayBuffer, buffer);
  bufferData(kArrayBuffer, static_cast<std::ptrdiff_t>(vertices.size() * sizeof(float)), vertices.data(), kStaticDraw);
  const auto stride = static_cast<GLsizei>(7 * sizeof(float));
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, stride, nullptr);
  glColorPointer(4, GL_FLOAT, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
  const auto count = static_cast<GLsizei>(vertices.size() / 7);
  const auto frame = [count]() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(0, 0, -400);
    glDrawArrays(GL_LINES, 0, count);
    glFinish();
  };
  frame();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int frames = 0;
  double seconds = 0;
  while (frames < 5 || seconds < 1.0) {
    frame();
    ++frames;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  bindBuffer(kArrayBuffer, 0);
  deleteBuffers(1, &buffer);
  return frames / seconds;
}

void DrawFrames(benchmark::State& state, int32_t style) {
  Scene scene(static_cast<int>(state.range(0)), style);
  if (!scene.context) {
    state.SkipWithError("no off-screen OpenGL context");
    return;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    DrawGlScene();
    glFinish();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double fps = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
  state.counters["fps"] = fps;
  state.counters["atoms"] = static_cast<double>(state.range(0));
  if (style == kMethodSticks) {
    const double minimal = MinimalProgramFps();
    state.counters["minimal_fps"] = minimal;
    state.counters["ratio"] = minimal > 0 ? fps / minimal : 0;
  }
}

void CompileScene(benchmark::State& state, int32_t style) {
  Scene scene(static_cast<int>(state.range(0)), style);
  for (auto _ : state) {
    BuildGlScene();
    glFinish();
  }
}

void BM_FrameSticks(benchmark::State& state) { DrawFrames(state, kMethodSticks); }
// The sticks with every line drawn at once, as the view drew them before it
// gathered lines into arrays.
void BM_FrameSticksLineByLine(benchmark::State& state) {
  SetGlLineBatching(false);
  DrawFrames(state, kMethodSticks);
  SetGlLineBatching(true);
}
void BM_CompileSticksLineByLine(benchmark::State& state) {
  SetGlLineBatching(false);
  CompileScene(state, kMethodSticks);
  SetGlLineBatching(true);
}
void BM_FrameBalls(benchmark::State& state) { DrawFrames(state, kMethodBalls); }
void BM_CompileSticks(benchmark::State& state) { CompileScene(state, kMethodSticks); }
void BM_CompileBalls(benchmark::State& state) { CompileScene(state, kMethodBalls); }

}  // namespace

BENCHMARK(BM_FrameSticks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameSticksLineByLine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameBalls)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompileSticks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CompileSticksLineByLine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CompileBalls)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace render_bench
