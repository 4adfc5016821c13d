// Orbital plots in the running program: the real start-up binds the grid
// module from the program folder; a water result is handed over as a quantum
// run leaves it, and the HOMO and the potential mapped on the density are
// plotted as isosurfaces and captured from the view.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "apps/workbench_app.h"
#include "command/ui_helpers.h"
#include "compute/compute_state.h"
#include "compute/orbitals/orbital_plots.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/plot_grids.h"
#include "compute/orbitals/quantum_module.h"
#include "platform/gl/gl_context.h"
#include "platform/win/message_queue.h"
#include "shell/main_window.h"
#include "softrender/plot_settings.h"
#include "view/display_state.h"
#include "view/gl_paint.h"
#include "../tvqmart/orbital_fixture.h"

#include "script_answers.h"

namespace orbital_plots_startup_test {

using namespace shell;

namespace {

namespace win = platform::win;

struct Seen {
  bool bound = false;
  int32_t handed = -1;
  int32_t homo = -1, potential = -1;
  int litBefore = -1, litHomo = -1, litPotential = -1;
  int differing = -1;
  double largest = 0;
  bool mapped = false;
};
Seen g_seen;

using startup_scripts::Capture;
using startup_scripts::Lit;

void Probe() {
  g_seen.bound = QuantumModule() != nullptr;
  fixture::Molecule m = fixture::Read("water");
  fixture::Records r = fixture::Encode(m, false);
  QuantumSystemRecords records;
  records.atoms = *protocol::wire::DecodeAtomBlock(r.atoms);
  records.abInitio = *protocol::wire::DecodeAbInitioOptionRecord(r.abInitio);
  records.calculationMethod = 2;
  records.pathBlock = r.path;
  records.basisBlocks = r.blocks;
  records.atomBasis = *protocol::wire::DecodeQuantumAtoms(r.atomBasis);
  OrbitalRecord orbitals;
  orbitals.energies = m.energies;
  orbitals.occupancies = m.occupancies;
  orbitals.coefficients = m.coefficients;
  orbitals.basisFunctions = m.functions;
  g_seen.handed = HandOverQuantumResults(records, orbitals);

  SetOpenGlRendering(true);
  g_seen.litBefore = Lit(Capture());
  PlotGridSettings& p = GetPlotGridSettings();
  p.pointsX = p.pointsY = p.pointsZ = 36;
  p.gridStep = 0.15;
  p.origin = {-2.6, -2.6, -2.6};
  p.farCorner = {2.65, 2.65, 2.65};
  p.gridChosen = 1;
  p.renderType = kRenderShadedSurface;
  p.isoValue = 0.05;
  ComputeState& s = Compute();
  Options().quantum.graphKind = 2;       // the HOMO, counted down from the HOMO
  Options().quantum.graphOrbitalKind = 1;
  Options().quantum.graphOrbitalNumber = 0;
  g_seen.homo = ComputeOrbitalIsosurfaceGrid();
  const std::vector<uint8_t> homo = Capture();
  g_seen.litHomo = Lit(homo);
  g_seen.largest = PlotGridSourceRole()->PlottedGridLargestMagnitude();

  // The potential coloured on the density surface.
  Options().quantum.graphKind = 0;
  p.mappedIsosurface = 1;
  p.isoValue = 0.02;
  g_seen.potential = ComputeOrbitalIsosurfaceGrid();
  const std::vector<uint8_t> potential = Capture();
  g_seen.litPotential = Lit(potential);
  g_seen.mapped = PlotGridSourceRole()->NewestSheet() && PlotGridSourceRole()->NewestSheet()->mappedValues;
  g_seen.differing = 0;
  for (size_t i = 0; i + 3 < homo.size() && i + 3 < potential.size(); i += 4)
    g_seen.differing += homo[i] != potential[i] || homo[i + 1] != potential[i + 1] || homo[i + 2] != potential[i + 2];
}

TEST(OrbitalPlotsStartup, HomoAndMappedPotentialAreDrawn) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quelmar-orbital-plots-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path script = folder / "orbitals.scr";
  std::ofstream(script) << "open-file \"" << QUELMAR_BIN_DIR << "/data/samples/water.kvn\"\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  g_seen = Seen{};
  ASSERT_EQ(RunQuelmarApp(3, argv, Probe), 0);
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(g_seen.bound);
  EXPECT_EQ(g_seen.handed, 1);
  EXPECT_EQ(g_seen.homo, 1);
  EXPECT_EQ(g_seen.potential, 1);
  EXPECT_GT(g_seen.largest, 0.1);  // the HOMO's largest value on the grid
  EXPECT_TRUE(g_seen.mapped);
  // The surfaces cover the view well beyond the bare molecule, and the two
  // plots differ.
  EXPECT_GT(g_seen.litHomo, g_seen.litBefore + 500) << g_seen.litBefore;
  EXPECT_GT(g_seen.litPotential, g_seen.litBefore + 500);
  EXPECT_GT(g_seen.differing, 500);
}

}  // namespace

}  // namespace orbital_plots_startup_test
