// Frames per second of the cartoon of a 10,000-residue protein, off screen,
// to set beside the sticks figures of render_bench.cpp: one hundred chains of
// one hundred residues, in runs of ten of helix cylinders, thick ribbons with
// arrowheads and tubes. Each frame replays the display lists (the backbone
// list among them); building the backbone (chains, shapes, NURBS and tubes
// into the list) is measured apart.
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
#include "view/backbone.h"
#include "view/display_state.h"
#include "view/gl_scene.h"
#include "../../tests/support/recorded_error_reports.h"

namespace {

// Builds an artificial protein in the global workspace, then times either the replay of its
// display lists or their rebuilding. Scene carries the setup: its constructor makes the OpenGL
// context, sets the display state, fills the workspace through BuildProtein, compiles the lists
// and draws one frame, in that order, and its destructor releases the scene. Both benchmarks hold
// a Scene for their whole run, so this work stays out of the timed loops, and their passes end in
// glFinish so that the time covers finished drawing rather than queued commands.
constexpr int kSize = 512;
constexpr int kChainLength = 100;
constexpr double kPi = 3.14159265358979323846;

AtomNode* Atom(ResidueNode* residue, int element, const char* name, double x, double y, double z) {
  AtomNode* atom = NewAtom(residue, element);
  atom->nameOffset = InternString(name);
  atom->point.x = x;
  atom->point.y = y;
  atom->point.z = z;
  atom->renderMethod = kMethodSticks;
  return atom;
}

// Chains of residues whose N, CA and C climb a helix of 1.5 A steps, with the
// carbonyl O pointing out from the axis; chains side by side on a grid.
void BuildProtein(int residues) {
  static bool ready = false;
  if (!ready) {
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
  // 10,000 residues give 100 chains on a 10 by 10 grid; a remainder below 100 residues is dropped
  // by the integer division.
  const int chains = residues / kChainLength;
  const int side = static_cast<int>(std::ceil(std::sqrt(chains)));
  const int32_t styles[3] = {kRibbonAlphaCylinder, kRibbonThick, kRibbonRandomCoil};
  for (int c = 0; c < chains; ++c) {
    MoleculeNode* molecule = NewMolecule(workspace, nullptr);
    const double ox = 12.0 * (c % side - side / 2), oy = 12.0 * (c / side - side / 2);
    // Null at the start of a chain, so its first N gets no bond to the chain before.
    AtomNode* previousC = nullptr;
    for (int r = 0; r < kChainLength; ++r) {
      auto* residue = AllocateNodeOf<ResidueNode>(kResidueNodeType);
      LinkNode(residue, molecule, kLinkAppend);
      residue->residueKind = kResidueAminoAcid;
      residue->sequenceNumber = r + 1;
      // Residues 0 to 9 take the cylinder, 10 to 19 the thick ribbon, 20 to 29 the coil, then the
      // cycle repeats; 90 to 99 are cylinders again.
      residue->ribbonStyle = styles[(r / 10) % 3];
      residue->point.colourWord = kColourByElement;
      AtomNode* backbone[3];
      const char* names[3] = {"N", "CA", "C"};
      for (int k = 0; k < 3; ++k) {
        // Counts backbone atoms along the chain, 0 to 299. Each one turns 100 degrees and climbs
        // 0.5, so a residue climbs 1.5 and z runs from -75 to 74.5, centred near zero.
        const int i = 3 * r + k;
        const double a = i * 100.0 * kPi / 180.0;
        backbone[k] = Atom(residue, k == 0 ? 7 : 6, names[k], ox + 1.6 * std::cos(a), oy + 1.6 * std::sin(a),
                           -75.0 + 0.5 * i);
      }
      // Same angle and height as the residue's C (k = 2), but at radius 2.8 instead of 1.6, so the
      // O sits 1.2 straight outwards from it.
      const double a = (3 * r + 2) * 100.0 * kPi / 180.0;
      AtomNode* o = Atom(residue, 8, "O", ox + 2.8 * std::cos(a), oy + 2.8 * std::sin(a), -75.0 + 0.5 * (3 * r + 2));
      SetBondOrder(backbone[0], backbone[1], 1, true, false, false, true);
      SetBondOrder(backbone[1], backbone[2], 1, true, false, false, true);
      SetBondOrder(backbone[2], o, 2, true, false, false, true);
      if (previousC != nullptr) SetBondOrder(previousC, backbone[0], 1, true, false, false, true);
      previousC = backbone[2];
    }
  }
}

struct Scene {
  std::unique_ptr<platform::gl::OffscreenGlContext> context;
  explicit Scene(int residues) {
    context = platform::gl::OffscreenGlContext::Create(kSize, kSize);
    ResetDisplayState();
    SetOpenGlRendering(true);
    GetDisplayState().dontShowAtoms = 1;
    BuildProtein(residues);
    ResetBackbone();
    ResetGlRenderer();
    CreateGlScene();
    SetGlViewport(kSize - 1, kSize - 1);
    SetGlZoom(kSize / 160.0);
    SetGlDepthRange(400, 1, 800);
    SetGlRotation();
    BuildGlScene();
    // Drawn once here so that work done on first use falls outside the timed loops.
    DrawGlScene();
    glFinish();
  }
  // The context is a member and is destroyed after this body, so it still exists while the scene
  // is freed.
  ~Scene() {
    FreeGlScene();
    ResetGlRenderer();
    ResetBackbone();
  }
};

void BM_FrameCartoon(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  if (!scene.context) {
    state.SkipWithError("no off-screen OpenGL context");
    return;
  }
  for (auto _ : state) {
    DrawGlScene();
    glFinish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["residues"] = static_cast<double>(state.range(0));
}

void BM_BuildCartoon(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  if (!scene.context) {
    state.SkipWithError("no off-screen OpenGL context");
    return;
  }
  for (auto _ : state) {
    // Marks the backbone stale, so that BuildGlScene makes it again and does not reuse the list
    // from the pass before.
    InvalidateBackbone();
    BuildGlScene();
    glFinish();
  }
}

}  // namespace

BENCHMARK(BM_FrameCartoon)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildCartoon)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
