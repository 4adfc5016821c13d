// The Orbitals dialog and the molecular graph sheet in the running program:
// after the real start-up a water result is handed over as a quantum run
// leaves it; Compute > Orbitals plots the HOMO as an isosurface and then as
// a contour map, and Compute > Plot Molecular Graphs plots the potential
// mapped on the density from its sheet; the view capture shows each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "compute/bands/bands_module.h"
#include "compute/compute_state.h"
#include "compute/orbitals/graph_sheets.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/orbitals_dialog.h"
#include "compute/orbitals/plot_grids.h"
#include "compute/runs/averages_window.h"
#include "lexory/ids.h"
#include "platform/gl/gl_context.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/property_sheet.h"
#include "platform/win/window_system.h"
#include "shell/main_window.h"
#include "softrender/plot_grid_source.h"
#include "softrender/plot_settings.h"
#include "view/display_state.h"
#include "view/gl_paint.h"
#include "view/plotted_values.h"
#include "../tvqmart/orbital_fixture.h"

#include "script_answers.h"

namespace orbital_dialogs_startup_test {

using namespace shell;

namespace {

namespace win = platform::win;

struct Seen {
  int32_t handed = -1;
  int litBefore = -1, litHomo = -1, litContour = -1, litPotential = -1;
  bool homoGrid = false, contourValues = false, mappedGrid = false;
  int32_t orbitalNumber = -1, graphKind = -1;
  bool classesAtStartUp = false;
  std::string diagramClass;
  int32_t afterKey = -1, beforeKey = -1;
};
Seen g_seen;

using startup_scripts::Capture;
using startup_scripts::Lit;

void Probe() {
  // The three window classes of the computations are registered at start-up.
  g_seen.classesAtStartUp =
      IsOrbitalDisplayClassRegistered() && bands::IsModeGraphClassRegistered() && IsGraphingClassRegistered();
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
  Compute().computedWith.calculationMethod = 2;
  g_seen.handed = HandOverQuantumResults(records, orbitals);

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
    // The diagram is an "OrbitalDisp" window, and Up in it steps up a level.
    const win::WindowHandle display = OrbitalDisplayWindow();
    g_seen.diagramClass = win::GetClassName(display);
    g_seen.beforeKey = OrbitalDialogSelection();
    win::SendMessage(display, win::WM_KEYDOWN, win::VK_UP, 0);
    g_seen.afterKey = OrbitalDialogSelection();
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
}

TEST(OrbitalDialogsStartup, OrbitalsDialogAndGraphSheetDrawTheirPlots) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quelmar-orbital-dialogs-" + std::to_string(::getpid()));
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
  EXPECT_EQ(g_seen.handed, 1);
  EXPECT_TRUE(g_seen.classesAtStartUp);
  EXPECT_EQ(g_seen.diagramClass, kOrbitalDisplayClass);
  EXPECT_EQ(g_seen.afterKey, g_seen.beforeKey + 1);
  EXPECT_TRUE(g_seen.homoGrid);
  EXPECT_EQ(g_seen.orbitalNumber, 0);
  EXPECT_GT(g_seen.litHomo, g_seen.litBefore + 500) << g_seen.litBefore;
  EXPECT_TRUE(g_seen.contourValues);
  EXPECT_GT(g_seen.litContour, g_seen.litBefore + 50);
  EXPECT_EQ(g_seen.graphKind, 0);
  EXPECT_TRUE(g_seen.mappedGrid);
  EXPECT_GT(g_seen.litPotential, g_seen.litBefore + 500);
}

}  // namespace

}  // namespace orbital_dialogs_startup_test
