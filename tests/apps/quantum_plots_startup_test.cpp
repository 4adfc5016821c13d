// The orbitals of a real quantum run plotted in the running program: after
// the real start-up a script runs a Hartree-Fock single point of water on
// the computation server; Compute > Orbitals plots its HOMO as an isosurface
// and as a contour map, and Compute > Plot Molecular Graphs the electrostatic
// potential mapped on the density; the view capture shows each, and the
// plot items name what was plotted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "command/script_files.h"
#include "command/ui_helpers.h"
#include "compute/compute_state.h"
#include "compute/orbitals/graph_sheets.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/orbitals_dialog.h"
#include "compute/orbitals/plot_grids.h"
#include "lexory/ids.h"
#include "platform/gl/gl_context.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/property_sheet.h"
#include "shell/main_window.h"
#include "softrender/plot_grid_source.h"
#include "softrender/plot_settings.h"
#include "view/display_state.h"
#include "view/gl_paint.h"
#include "view/plotted_values.h"

#include "script_answers.h"

namespace quantum_plots_startup_test {

using namespace shell;

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

struct Seen {
  size_t stored = 0;
  int litBefore = -1, litHomo = -1, litContour = -1, litPotential = -1;
  bool homoGrid = false, contourValues = false, mappedGrid = false;
  int32_t orbitalNumber = -1, graphKind = -1;
  std::map<std::string, std::string> items, densitySums;
};
Seen g_seen;

using startup_scripts::Capture;
using startup_scripts::Folder;
using startup_scripts::Lit;
using startup_scripts::Script;

void Probe() {
  g_seen.densitySums = Script("calculation-method = ab-initio\nassociate-basis-set sto-3g\ndo-single-point\n"
                              "atom-parameter-a?\n");
  g_seen.stored = StoredOrbitals().coefficients.size();

  SetOpenGlRendering(true);
  g_seen.litBefore = Lit(Capture());
  PlotGridSettings& p = GetPlotGridSettings();
  p.pointsX = p.pointsY = p.pointsZ = 28;
  p.gridStep = 0.2;
  p.origin = {-2.7, -2.7, -2.7};
  p.gridChosen = 1;
  p.renderType = kRenderShadedSurface;

  // Compute > Orbitals: the HOMO as an isosurface, then as a contour map.
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    if (number != kOrbitalsDialog) return;
    win::ClickDialogItem(dialog, kOrbitalHomoMinus);
    win::TypeDialogItemText(dialog, kOrbitalNumber, "0");
    win::ClickDialogItem(dialog, kOrbitalIsosurface);
    win::ClickDialogItem(dialog, kOrbitalPlot);
    g_seen.homoGrid = HasPlottedGrids();
    g_seen.litHomo = Lit(Capture());
    win::ClickDialogItem(dialog, kOrbitalContours);
    win::ClickDialogItem(dialog, kOrbitalPlot);
    g_seen.contourValues = HasPlottedValues();
    g_seen.litContour = Lit(Capture());
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  DispatchMenuCommand(kMenuComputeOrbitals);
  g_seen.orbitalNumber = Options().quantum.graphOrbitalNumber;

  // Compute > Plot Molecular Graphs: the potential mapped on the density.
  startup_scripts::AnswerPlotSheetWith(kPropertyPotential, kShowMappedIsosurface);
  DispatchMenuCommand(kMenuComputePlotMolecularGraphs);
  win::SetModalDialogDriver(nullptr);
  g_seen.graphKind = Options().quantum.graphKind;
  g_seen.mappedGrid = PlotGridSourceRole()->NewestSheet() && PlotGridSourceRole()->NewestSheet()->mappedValues;
  g_seen.litPotential = Lit(Capture());
  g_seen.items = Script("graph-kind?\ngraph-orbital?\ngraph-orbital-number?\ngraph-plane-offset?\n");
}

TEST(QuantumPlotsStartup, TheHomoAndThePotentialOfARealRunArePlotted) {
  if (std::system("command -v psi4 >/dev/null 2>&1") != 0) GTEST_SKIP() << "psi4 is not installed";
  unsetenv("QUELMAR_ENGINE_BACKEND");
  Folder() = fs::temp_directory_path() / ("quelmar-quantum-plots-" + std::to_string(::getpid()));
  fs::create_directories(Folder());
  const fs::path script = Folder() / "start.scr";
  std::ofstream(script) << "open-file \"" << QUELMAR_BIN_DIR << "/data/samples/water.kvn\"\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  g_seen = Seen{};
  ASSERT_EQ(RunQuelmarApp(3, argv, Probe), 0);
  fs::remove_all(Folder());
  EXPECT_EQ(g_seen.stored, 49u) << "seven orbitals of seven functions from the run";
  EXPECT_TRUE(g_seen.homoGrid);
  EXPECT_EQ(g_seen.orbitalNumber, 0);
  EXPECT_GT(g_seen.litHomo, g_seen.litBefore + 500) << g_seen.litBefore;
  EXPECT_TRUE(g_seen.contourValues);
  EXPECT_GT(g_seen.litContour, g_seen.litBefore + 50);
  EXPECT_EQ(g_seen.graphKind, 0);
  EXPECT_TRUE(g_seen.mappedGrid);
  EXPECT_GT(g_seen.litPotential, g_seen.litBefore + 500);
  EXPECT_EQ(g_seen.items["graph-kind"], "electrostatic-potential");
  EXPECT_EQ(g_seen.items["graph-orbital"], "homo");
  EXPECT_EQ(g_seen.items["graph-orbital-number"], "0");
  // Each nucleus's sum of the squared orbitals: the oxygen's core orbital
  // makes its own far larger than a hydrogen's.
  const double oxygen = std::strtod(g_seen.densitySums["atom-parameter-a(1, 1)"].c_str(), nullptr);
  const double hydrogen = std::strtod(g_seen.densitySums["atom-parameter-a(2, 1)"].c_str(), nullptr);
  std::string answered;
  for (const auto& [name, value] : g_seen.densitySums) answered += name + " = " + value + "\n";
  EXPECT_GT(hydrogen, 0.1) << "e/bohr^3\n" << answered;
  EXPECT_GT(oxygen, 10 * hydrogen);
}

}  // namespace

}  // namespace quantum_plots_startup_test
